// The plug-in control against a real instance: A/B, copy and reset as the audio
// side carries them out, and the default preset from the product store.
#include "PresetControlsFixture.h"

using namespace presetstest;

namespace
{

// Fragment shared by the tests that need a listening control. The param-registry attribute makes
// it listen: the "silent" fragment below leaves it out and sends no message.
const char* const kControl =
    R"(<ui:plugin-control _name="plugin-control-2" interface-client="ui.interface-client"
                                                     param-registry="registry"/>)";

class PluginControlTest : public PresetControlsTest
{
protected:
    // Looks the control up again on each call, so no test holds a pointer to it across a release.
    CPluginControl* control(const char* name = "ui.plugin-control-2")
    {
        return objectAs<CPluginControl>(root->findObject(name));
    }
    // Runs one handler, then delivers twice before the caller checks the audio side. A failed
    // ASSERT here leaves only this helper, not the calling test.
    void run(const char* event, const char* name = "ui.plugin-control-2")
    {
        ASSERT_EQ(errorText(control(name)->runEvent(CString(event))), "");
        deliver();
        deliver();
    }
    // The preset record each "set-default-preset" carried, after the listener id.
    std::vector<std::vector<uint8_t>> sentDefaults()
    {
        std::vector<std::vector<uint8_t>> out;
        // Reads the whole message log, so a test that wants only later sends must clear messages
        // first.
        for (const Message& m : connector()->messages)
            if (m.event == "set-default-preset")
                out.emplace_back(m.fields.begin() + 4, m.fields.end());
        return out;
    }
    // Copies into a vector because EXPECT_EQ can then compare the contents and print both sides.
    static std::vector<uint8_t> bytesOf(const CByteBuffer& b) { return {b.data(), b.data() + b.size()}; }
};

TEST_F(PluginControlTest, AbKeepsTheValuesFirstThenSwapsTheStates)
{
    fragment(kControl);
    ASSERT_TRUE(control()->isListening());
    setValue("level", 0, 3.0);
    setValue("gain", 2, -4.0);

    // The first exchange must leave the live values alone, here 3 and -4, and the shadow state
    // ends up holding the same pair.
    run("on-ab");
    EXPECT_EQ(audioValue("level"), 3.0);
    EXPECT_EQ(audioValue("gain", 2), -4.0);

    // Only the live state changes now. The second exchange brings back 3 and -4 and puts 7 and 5
    // in the shadow; the third returns them.
    setValue("level", 0, 7.0);
    setValue("gain", 2, 5.0);
    run("on-ab");
    EXPECT_EQ(audioValue("level"), 3.0);
    EXPECT_EQ(audioValue("gain", 2), -4.0);
    run("on-ab");
    EXPECT_EQ(audioValue("level"), 7.0);
    EXPECT_EQ(audioValue("gain", 2), 5.0);
    EXPECT_EQ(countOf("exchange-shadow-preset"), 3);
}

// After the first A/B the shadow holds level 2 while the live level goes to 6. The copy makes the
// shadow 6 too, so the last A/B swaps 6 for 6; without it the level would fall back to 2.
TEST_F(PluginControlTest, CopyThenAbChangesNothing)
{
    fragment(kControl);
    setValue("level", 0, 2.0);
    run("on-ab");
    setValue("level", 0, 6.0);
    run("on-copy");
    run("on-ab");
    EXPECT_EQ(audioValue("level"), 6.0);
    // The whole log is compared in order, so an extra or missing message fails too. The two
    // "change-param" entries come from setValue.
    EXPECT_EQ(events(),
              (std::vector<std::string>{"listen-registry", "change-param", "exchange-shadow-preset",
                                        "change-param", "update-shadow-preset", "exchange-shadow-preset"}));
}

TEST_F(PluginControlTest, ResetRestoresTheDefaultsAsOneMasterResetEntry)
{
    fragment(kControl);
    // The fresh instance's values are the defaults.
    const std::vector<std::pair<const char*, int>> places = {
        {"level", 0}, {"gain", 0}, {"gain", 1}, {"freq", 2}};
    std::vector<std::pair<int, double>> fresh;
    // Item counts are kept beside the values, since a reset could restore a value and still leave
    // a different number of items.
    for (auto [name, group] : places)
        fresh.push_back({audioItemCount(name, group), audioValue(name, group)});
    setValue("level", 0, 4.0);
    setValue("gain", 0, -2.0);
    setValue("gain", 1, 9.0);
    setValue("freq", 2, 80.0);
    // Proves that an edit arrived; otherwise the reset could pass with nothing to undo.
    ASSERT_EQ(audioValue("gain", 1), 9.0);
    // Taken after the four edits, so that the difference of one below belongs to the reset alone.
    const size_t before = history().size();

    run("on-reset");
    for (size_t i = 0; i < places.size(); ++i)
    {
        auto [name, group] = places[i];
        EXPECT_EQ(audioItemCount(name, group), fresh[i].first) << name << " " << group;
        EXPECT_EQ(audioValue(name, group), fresh[i].second) << name << " " << group;
    }
    ASSERT_EQ(history().size(), before + 1);
    EXPECT_EQ(history().back(), "Master reset");
    // Without a default preset in the store nothing but the reset was sent.
    EXPECT_EQ(countOf("set-default-preset"), 0);
    EXPECT_EQ(countOf("activate-default-preset"), 1);
}

TEST_F(PluginControlTest, ItemWrittenWhileOpenIsSentOnceAfterThePostedEventAndResetUsesIt)
{
    fragment(kControl);
    setValue("level", 0, 5.0);
    setValue("gain", 1, -3.0);
    // The item captures 5 and -3, then the live values move to 1 and 0. A reset that ignored the
    // item or did nothing would therefore be noticed.
    const CByteBuffer item = currentStateItem();
    setValue("level", 0, 1.0);
    setValue("gain", 1, 0.0);
    connector()->messages.clear();

    writeDefaultItem(item);
    EXPECT_EQ(countOf("set-default-preset"), 0) << "the write only posts";
    context->pumpEvents();
    ASSERT_EQ(sentDefaults().size(), 1u);
    EXPECT_EQ(sentDefaults()[0], bytesOf(item));
    // A second pump finds nothing left to send: one write gives one message.
    context->pumpEvents();
    EXPECT_EQ(sentDefaults().size(), 1u);

    run("on-reset");
    EXPECT_EQ(audioValue("level"), 5.0);
    EXPECT_EQ(audioValue("gain", 1), -3.0);
    EXPECT_EQ(history().back(), "Master reset");
}

TEST_F(PluginControlTest, ItemPresentAtOpeningIsSentWhenListeningStarts)
{
    // No control exists yet, so the item can reach the audio side only through the opening.
    setValue("level", 0, 8.0);
    const CByteBuffer item = currentStateItem();
    writeDefaultItem(item);
    connector()->messages.clear();

    fragment(kControl);
    // Listening comes first and the default follows. The clear above removed the setValue message
    // from this list.
    EXPECT_EQ(events(), (std::vector<std::string>{"listen-registry", "set-default-preset"}));
    ASSERT_EQ(sentDefaults().size(), 1u);
    EXPECT_EQ(sentDefaults()[0], bytesOf(item));
    EXPECT_TRUE(control()->hasDefaultPreset());
}

// The user's file goes aside (one line says where), so that no new default
// lands on it unread; the default in hand stays.
TEST_F(PluginControlTest, UndecodableItemIsSetAsideAndTheOldDefaultSentAgain)
{
    fragment(kControl);
    setValue("level", 0, 5.0);
    const CByteBuffer item = currentStateItem();
    writeDefaultItem(item);
    context->pumpEvents();
    ASSERT_EQ(sentDefaults().size(), 1u);

    // Capture starts after the good item was handled, so the single expected line belongs to the
    // bad one.
    CLogCapture log;
    // A name that claims more bytes than follow, then an entry count far too big.
    const uint8_t junk[] = {0x40, 0, 0, 0, 'Q', 'Z', 0xFF, 0xFF, 0xFF, 0x7F};
    CByteBuffer bad(int(sizeof(junk)));
    std::memcpy(bad.data(), junk, sizeof(junk));
    writeDefaultItem(bad);
    context->pumpEvents();
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("'default-preset'"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find("set aside as '"), std::string::npos) << log.lines[0];
    CByteBuffer left;
    // A null result with no bytes is how a missing item reads, unlike a failed read.
    ASSERT_EQ(appDataLocal()->readData(CString("default-preset"), left, CAudioPreset::kTag, true), nullptr);
    EXPECT_EQ(left.size(), 0) << "the item goes on as never stored";
    CObjArray<CAppDataSetAside> copies;
    int dropped = 0;
    takeAppDataSetAside(copies, dropped);
    ASSERT_EQ(copies.count(), 1);
    // The first send was the good item; the second repeats its bytes, not the junk.
    ASSERT_EQ(sentDefaults().size(), 2u);
    EXPECT_EQ(sentDefaults()[1], bytesOf(item));
    EXPECT_TRUE(control()->hasDefaultPreset());
}

TEST_F(PluginControlTest, UndecodableItemWithoutAnEarlierDefaultSendsNothing)
{
    fragment(kControl);
    CByteBuffer bad(3);
    std::memset(bad.data(), 0x7F, 3);
    writeDefaultItem(bad);
    context->pumpEvents();
    // With no earlier good default to fall back on, there is nothing to send again.
    EXPECT_EQ(countOf("set-default-preset"), 0);
    EXPECT_FALSE(control()->hasDefaultPreset());
}

TEST_F(PluginControlTest, WithoutRegistryNameNoMessageAtAll)
{
    setValue("level", 0, 5.0);
    writeDefaultItem(currentStateItem());
    connector()->messages.clear();
    fragment(R"(<ui:plugin-control _name="silent" interface-client="ui.interface-client"/>)");
    EXPECT_FALSE(control("ui.silent")->isListening());
    // The item is still read at opening; only the sending depends on the registry name.
    EXPECT_TRUE(control("ui.silent")->hasDefaultPreset());
    for (const char* event : {"on-ab", "on-copy", "on-reset", "default-preset-update"})
        run(event, "ui.silent");
    // Covers the other route: a write while the control is open must also stay silent.
    writeDefaultItem(currentStateItem());
    context->pumpEvents();
    EXPECT_EQ(events(), std::vector<std::string>{});
    EXPECT_EQ(audioValue("level"), 5.0);
}

TEST_F(PluginControlTest, ReleasedControlStopsListeningAndAWriteAfterwardsReachesNothing)
{
    fragment(kControl);
    // Kept before the release, because the control cannot be asked for it afterwards.
    const uint32_t id = control()->listenerId();
    ASSERT_TRUE(client->isRegistryListener(id));
    control()->release();
    EXPECT_FALSE(client->isRegistryListener(id));
    EXPECT_EQ(countOf("unlisten-registry"), 1);
    // The pump runs whatever the write posted, so a notice still tied to the released control
    // would show up here.
    writeDefaultItem(currentStateItem());
    context->pumpEvents();
    EXPECT_EQ(countOf("set-default-preset"), 0);
}

} // namespace
