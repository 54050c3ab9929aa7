// UI parameters bound to bridges and plain attributes: knob-drag scripts against
// the audio side's undo history, change notifications, activity, plain-mode
// values and collected changes.
#include "ParamsFixture.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Containers/CBuffer.h"
#include "Messages/CParamInterfaceBaseConnectorUni.h"

#include <cmath>

using namespace paramtest;

namespace
{

// A drag script: 'b' begin, 's' set a value, 'e' end, 'k' end keeping the entry
// open, 'x' a stray end (no begin before it).
struct DragCase
{
    const char* name;
    // Run one character at a time by the UndoHistory test; each 's' sets a value 0.1 higher than
    // the one before.
    const char* script;
    std::vector<std::string> history;
    // Entries still open after the script, counted against the number open before it, so ids
    // opened by the fixture do not matter.
    int openEntries;
};

// A bracket gives one entry however many values it sets, and only if it sets one: "be" leaves
// nothing. In "bbssee" the inner end closes nothing and the outer one writes the entry. A lone "s"
// reaches the audio side without an entry.
const DragCase kDragCases[] = {
    {"BeginSetsEnd", "bssse", {"Gain change (2)"}, 0},
    {"NeverMoves", "be", {}, 0},
    {"Nested", "bbssee", {"Gain change (2)"}, 0},
    {"StrayEndThenDrag", "xbsse", {"Gain change (2)"}, 0},
    {"TwoStrayEndsThenNested", "xxbbssee", {"Gain change (2)"}, 0},
    {"EndKeepsOpen", "bssk", {}, 1},
    {"TwoDrags", "bsebse", {"Gain change (2)", "Gain change (2)"}, 0},
    {"SetOutsideBracket", "s", {}, 0},
};

class DragTest : public ParamsTest, public testing::WithParamInterface<DragCase>
{
};

TEST_P(DragTest, UndoHistory)
{
    // The selector's "1" is a zero-based group index, hence the "(2)" in the expected texts and
    // the group 1 read back at the end.
    CUIParam* p = paramOf(owner("knob", {{"bridge", "ui.gain"}, {"group-selector", "1"}}));
    ASSERT_TRUE(p->isActive());
    const int openBefore = base->openUndoCount();
    // Ends as the last normalized value set: "bssse" sets 0.2, 0.3 and 0.4. The final check turns
    // it into a real value with the bridge's own mapping, so the test does not depend on the
    // range.
    double v = 0.1;
    for (const char* c = GetParam().script; *c; ++c)
    {
        switch (*c)
        {
        case 'b': p->beginChange(false, CUIParam::kNoUndo, nullptr, false); break;
        case 's': p->setNormValue(0, -1, value(v += 0.1)); break;
        // Both letters make the same call; 'x' just marks in the script that no begin came before
        // it.
        case 'e':
        case 'x': p->endChange(false); break;
        case 'k': p->endChange(true); break;
        }
        // A stray end has to leave the nesting at zero. Below zero, the begin that follows would
        // not bring it to one, and the counts of later brackets would be off.
        EXPECT_GE(p->changeNesting(), 0);
    }
    deliver();
    EXPECT_EQ(history(), GetParam().history);
    // Only "bssk" leaves one open: its last end keeps the entry, so the history stays empty
    // although the values were set.
    EXPECT_EQ(base->openUndoCount() - openBefore, GetParam().openEntries);
    // The last value set reached the audio side.
    if (std::string(GetParam().script).find('s') != std::string::npos)
        EXPECT_NEAR(audioValue("gain", 1), bridge("gain")->normToValue(0, v), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Scripts, DragTest, testing::ValuesIn(kDragCases),
                         [](const testing::TestParamInfo<DragCase>& info) { return info.param.name; });

TEST_F(ParamsTest, GroupListNamesTheEntry)
{
    CUIParam* p = paramOf(owner("knob", {{"bridge", "ui.gain"}}));
    CArray<int32_t> groups;
    groups.add(0);
    groups.add(2);
    // The list passed here supplies the entry's suffix: indices 0 and 2 become "(1, 3)". The write
    // that follows uses -1, the parameter's own group, so the name does not depend on the groups
    // written.
    p->beginChange(false, CUIParam::kNoUndo, &groups, false);
    p->setNormValue(0, -1, value(0.7));
    p->endChange(false);
    // A single-group parameter takes no group suffix.
    CUIParam* m = paramOf(owner("switch", {{"bridge", "ui.mode"}, {"group-selector", "3"}}));
    // The selector holds group 3, but the mode's entry still reads plain "Mode change".
    m->beginChange(false, CUIParam::kNoUndo, nullptr, false);
    m->setValue(0, -1, value(2.0));
    m->endChange(false);
    EXPECT_EQ(history(), (std::vector<std::string>{"Gain change (1, 3)", "Mode change"}));
    EXPECT_EQ(audioValue("mode"), 2.0);
}

TEST_F(ParamsTest, EveryParameterHearsTheChangeBeforeTheAudioSideAnswers)
{
    auto* connector = objectAs<CParamInterfaceBaseConnectorUni>(root->findObject("base-connector"));
    // Three owners share one bridge. Each callback stores the value it reads and the number of
    // messages waiting for this client at that moment.
    std::vector<CRecordingOwner*> owners;
    std::vector<std::vector<std::pair<double, int>>> heard(3);
    for (int i = 0; i < 3; ++i)
    {
        owners.push_back(owner(("knob" + std::to_string(i)).c_str(), {{"bridge", "ui.gain"}}));
        // Set after owner() has returned, so the change reported while the parameter activates is
        // not recorded. The index is captured by value because the loop variable is gone when the
        // callback runs.
        owners.back()->onChange = [&, i](CUIParam* p)
        {
            heard[size_t(i)].emplace_back(p->getValue(0, -1).v[0],
                                          connector->getClientDataCount(client->clientId()));
        };
    }
    CUIParam* knob = paramOf(owners[0]);
    // One write on the first knob must reach the callbacks of all three, as they listen to the
    // same bridge.
    knob->setValue(0, -1, value(2.0));
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_FALSE(heard[size_t(i)].empty()) << i;
        // The first notification carries the new value while the audio side's
        // answer still waits in the editor's mailbox.
        EXPECT_DOUBLE_EQ(heard[size_t(i)].front().first, 2.0) << i;
        EXPECT_GT(heard[size_t(i)].front().second, 0) << i;
    }
    // No deliver() was called, so the audio side's answer was already taken from the mailbox by
    // the time setValue returned.
    EXPECT_EQ(connector->getClientDataCount(client->clientId()), 0);
    EXPECT_DOUBLE_EQ(audioValue("gain"), 2.0);
}

TEST_F(ParamsTest, ChangesReachTheParametersOfTheirGroup)
{
    CRecordingOwner* g0 = owner("g0", {{"bridge", "ui.gain"}});
    CRecordingOwner* g1 = owner("g1", {{"bridge", "ui.gain"}, {"group-selector", "1"}});
    CRecordingOwner* any = owner("any", {{"bridge", "ui.gain"}, {"is-update-on-any-group", "true"}});
    // Element -1 refers to no item. This owner is still told about the change of every group
    // further down.
    CRecordingOwner* off = owner("off", {{"bridge", "ui.gain"}, {"element", "-1"}});
    for (CRecordingOwner* o : {g0, g1, any, off})
        o->changes.clear();

    // Group 1 holds no items yet: item 0 comes with its default.
    paramOf(g1)->setValue(1, -1, value(1.5));
    // g0 follows group 0 and hears nothing of a write to group 1. g1 hears start 0 and count 2,
    // because writing item 1 of an empty group also creates item 0.
    EXPECT_TRUE(g0->changes.empty());
    EXPECT_EQ(g1->changes.front(), (std::pair<int32_t, int32_t>{0, 2}));
    // The created item 0 holds the gain's default of 1.0; item 1 holds the 1.5 that was written.
    EXPECT_DOUBLE_EQ(audioValue("gain", 1, 0), 1.0);
    EXPECT_DOUBLE_EQ(audioValue("gain", 1, 1), 1.5);
    // "is-update-on-any-group" lets this parameter hear a group that is not its own.
    EXPECT_FALSE(any->changes.empty());

    for (CRecordingOwner* o : {g0, g1, any, off})
        o->changes.clear();
    // A change of every group (the audio side's form of a whole new state).
    const double values[] = {1.0, 2.0};
    // Handed straight to the bridge, as if the audio side had sent it. The change holds a pointer
    // to the values, so the array has to live until the call returns.
    CAudioParamValueChange all;
    all.group = CParamBridge::kAllGroups;
    all.count = 2;
    all.endsList = true;
    all.setFormat(bridge("gain")->info()->format());
    all.values = values;
    // The change carries two items, yet the owners get (0, 0): start 0 and count 0 stand for
    // "everything may have changed", not for an empty range.
    bridge("gain")->onParamValue(all);
    for (CRecordingOwner* o : {g0, g1, any, off})
        EXPECT_EQ(o->changes, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}})) << str(o->getName());

    // Element -1: the parameter stays inactive and reads zeros.
    CUIParam* p = paramOf(off);
    EXPECT_FALSE(p->isActive());
    EXPECT_EQ(off->log.front(), "deactivate p");
    EXPECT_EQ(p->getValue(0, -1).v[0], 0.0);
    EXPECT_EQ(p->getItemCount(-1), 0);
}

TEST_F(ParamsTest, ParametersActivateWhenTheirBridgeLearnsItsParameter)
{
    // The bridge "ui.unknown" exists but refers to no parameter yet, so the first thing the owner
    // hears is a deactivation.
    CRecordingOwner* o = owner("late", {{"bridge", "ui.unknown"}});
    CUIParam* p = paramOf(o);
    EXPECT_FALSE(p->isActive());
    EXPECT_EQ(o->log.front(), "deactivate p");
    // Writes while inactive do nothing, and consume a pending bracket.
    p->beginChange(false, CUIParam::kNoUndo, nullptr, false);
    p->setNormValue(0, -1, value(0.5));
    p->endChange(false);
    EXPECT_TRUE(history().empty());

    CAttrValue name;
    name.setText("plugin.mode");
    // Naming a parameter on the bridge at run time is enough: the UI parameter activates after
    // delivery without being touched itself.
    ASSERT_EQ(errorText(bridge("unknown")->setAttr(CString("param"), CString("plugin.mode"), true)), "");
    deliver();
    EXPECT_TRUE(p->isActive());
    EXPECT_NE(std::find(o->log.begin(), o->log.end(), "activate p"), o->log.end());
    // The value is the mode's own current one; the 0.5 written while inactive has left no trace.
    EXPECT_EQ(p->getValue(0, -1).v[0], 1.0); // "Soft"
}

TEST_F(ParamsTest, TextAndDataComponents)
{
    CUIParam* text = paramOf(owner("name", {{"bridge", "ui.label"}}));
    // The text is read back twice: from the UI parameter at once, then from the audio side's
    // storage.
    text->setValueText(0, CString("Kick"), 0);
    EXPECT_EQ(str(text->getValueText(0, 0, -1, 0)), "Kick");
    {
        CAudioParam* p = audioParam("label");
        // The values are read under the parameter's lock; the braces end the lock before the blob
        // part starts.
        CAudioParamLock lock(p);
        // A text item is stored as a number that points into the string table: the group's double
        // is rounded to an integer and used as the index.
        EXPECT_EQ(
            str(p->values.items().getString(CAudioParamConverter::round32(p->values.groupValues(0)[0]))),
            "Kick");
    }
    CUIParam* blob = paramOf(owner("data", {{"bridge", "ui.blob"}}));
    CByteBuffer data(5);
    std::memcpy(data.data(), "bytes", 5);
    // The buffer's content is taken over, not copied: the caller's buffer is empty afterwards, and
    // the bytes are found in the parameter.
    blob->setValueData(0, 0, data);
    EXPECT_EQ(data.size(), 0);
    const CByteBuffer* held = blob->getValueData(0, 0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(held->data()), size_t(held->size())), "bytes");
    // Reading an item that was not written gives null instead of an empty buffer.
    EXPECT_EQ(blob->getValueData(3, 0), nullptr);
}

TEST_F(ParamsTest, PlainSimpleParameter)
{
    // Without a bridge the value lives in the parameter's own attribute. Normalized 0..1 is mapped
    // onto 0..10, so 0.25 is stored as the text "2.5000".
    CUIParam* p = paramOf(
        owner("plain", {{"is-simple-attr", "true"}, {"simple-min-value", "0"}, {"simple-max-value", "10"}}));
    ASSERT_TRUE(p->isActive());
    EXPECT_EQ(p->getItemCount(-1), 1);
    // The maximum stays 1.0 although "simple-max-value" is 10: it describes the normalized input,
    // not the mapped result.
    EXPECT_EQ(p->getMaxValue(0), 1.0);
    p->setNormValue(0, -1, value(0.25));
    EXPECT_EQ(str(p->valueText()), "2.5000");
    EXPECT_EQ(str(p->getAttrString("shared-attribute-value")), "2.5000");
    EXPECT_DOUBLE_EQ(p->getNormValue(0, -1).v[0], 0.25);
    EXPECT_DOUBLE_EQ(p->getValue(0, -1).v[0], 2.5);
    // On a plain parameter setValue takes a normalized value too: 0.25 gives 2.5 again, while
    // getValue returns the mapped 2.5. A value read with getValue can therefore not be written
    // back unchanged.
    p->setValue(0, -1, value(0.25));
    EXPECT_EQ(str(p->valueText()), "2.5000");
    // Clamped to 0..1 before the mapping; rounded to four decimals.
    p->setNormValue(0, -1, value(3.0));
    EXPECT_EQ(str(p->valueText()), "10.0000");
    // 0.123456 times 10 is 1.23456, which is stored as 1.2346.
    p->setNormValue(0, -1, value(0.123456));
    EXPECT_EQ(str(p->valueText()), "1.2346");

    // Text set through the attribute skips the mapping: "true" and "false" become "1" and "0", and
    // a text that is no number reads as 0.
    ASSERT_EQ(errorText(p->setAttr(CString("shared-attribute-value"), CString("true"), true)), "");
    EXPECT_EQ(str(p->valueText()), "1");
    EXPECT_DOUBLE_EQ(p->getValue(0, -1).v[0], 1.0);
    ASSERT_EQ(errorText(p->setAttr(CString("shared-attribute-value"), CString("false"), true)), "");
    EXPECT_EQ(str(p->valueText()), "0");
    ASSERT_EQ(errorText(p->setAttr(CString("shared-attribute-value"), CString("abc"), true)), "");
    EXPECT_EQ(p->getValue(0, -1).v[0], 0.0);
}

TEST_F(ParamsTest, CollectedChangesFlushAsRuns)
{
    CRecordingOwner* o = owner("editor", {{"bridge", "ui.gain"}});
    CUIParam* p = paramOf(o);
    o->changes.clear();
    // From here on changed items are gathered and not reported, until flushChangedItems sends them
    // as runs of start and count.
    p->collectChangedItems();
    // The gain holds items 0 to 2. Writing item 9 first creates 3 to 9; the later writes fall
    // inside that stretch, so one run remains: start 3, count 7.
    for (int item : {9, 3, 5, 4})
        p->setValue(item, -1, value(1.0));
    EXPECT_TRUE(o->changes.empty());
    ASSERT_EQ(errorText(p->flushChangedItems()), "");
    // Item 9 beyond the group's end carries items 3 to 8 as its gap.
    std::vector<std::pair<int32_t, int32_t>> expected = {{3, 7}};
    EXPECT_EQ(o->changes, expected);

    // Without a gap: items written from the audio side's copy directly.
    o->changes.clear();
    p->collectChangedItems();
    const double one = 1.0;
    CAudioParamValueChange c;
    c.count = 1;
    c.setFormat(bridge("gain")->info()->format());
    c.values = &one;
    // Items 3 to 9 exist by now, so no gap is filled: 3, 4 and 5 join into (3, 3), and 9 stands
    // alone as (9, 1).
    for (int item : {3, 4, 5, 9})
    {
        c.start = item;
        bridge("gain")->onParamValue(c);
    }
    ASSERT_EQ(errorText(p->flushChangedItems()), "");
    expected = {{3, 3}, {9, 1}};
    EXPECT_EQ(o->changes, expected);

    o->changes.clear();
    p->collectChangedItems();
    CAttrMap args;
    args["index"].setText("2");
    // A group change while collecting outweighs the single items: the flush reports (0, 0) once,
    // and item 4, written afterwards, adds no run of its own.
    ASSERT_EQ(errorText(p->runEvent(CString("group-change"), args)), "");
    c.start = 4;
    bridge("gain")->onParamValue(c);
    ASSERT_EQ(errorText(p->flushChangedItems()), "");
    expected = {{0, 0}};
    EXPECT_EQ(o->changes, expected);
    EXPECT_EQ(p->currentGroup(), 2);
    // Flushing again reports nothing.
    ASSERT_EQ(errorText(p->flushChangedItems()), "");
    // The list was not cleared before the second flush, so an unchanged list shows that the first
    // flush emptied the collection.
    EXPECT_EQ(o->changes, expected);
}

TEST_F(ParamsTest, ElementOffsetAndCopies)
{
    CRecordingOwner* o = owner("band", {{"bridge", "ui.gain"}, {"element", "1"}});
    CUIParam* p = paramOf(o);
    // "element" is added to the item index: item 0 of this parameter is item 1 of the gain, which
    // holds -6 dB, or about 0.501 as a factor.
    EXPECT_NEAR(p->getValue(0, -1).v[0], std::pow(10.0, -6.0 / 20.0), 1e-12);
    o->changes.clear();
    // Moving the element changes what the same item index reads, so the owner is told (0, 0).
    ASSERT_EQ(errorText(p->setAttr(CString("element"), CString("2"), true)), "");
    EXPECT_EQ(o->changes, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
    EXPECT_NEAR(p->getValue(0, -1).v[0], std::pow(10.0, 6.0 / 20.0), 1e-12);

    // Written through the offset, so it lands in item 2. It stands outside a bracket and makes no
    // entry; the one entry in the history comes from the copy.
    p->setValue(0, -1, value(3.0));
    p->copyGroupTo(1);
    deliver();
    EXPECT_EQ(history(), (std::vector<std::string>{"Gain change (2)"}));
    // The copy takes the whole group, not just the element this parameter shows: the item counts
    // match, and item 2 carries the 3.0.
    EXPECT_EQ(audioItemCount("gain", 1), audioItemCount("gain", 0));
    EXPECT_NEAR(audioValue("gain", 1, 2), 3.0, 1e-9);
}

TEST_F(ParamsTest, InitFailsUnderAnOwnerThatTakesNoParameters)
{
    CObject* plain = add(ui, "core:object", "plain");
    CObject* child = nullptr;
    ASSERT_EQ(errorText(plain->addChild(child, CString("ui:ui-param"), CString("p"), false)), "");
    // Adding the child succeeds; the refusal comes from init(), where the parameter looks for an
    // owner that can take it.
    const std::string text = errorText(child->init());
    EXPECT_NE(text.find("Parent object does not support ui-param."), std::string::npos) << text;
}

} // namespace
