// The base across threads: host automation on the audio thread reaching the
// editor's listeners while the editor works through messages, and program
// switches on a host thread while editor changes rename the program to "User"
// and registry listeners report the list. Run under ThreadSanitizer: no race and
// no lock inversion may be reported, and every thread finishes.
#include "BaseFixture.h"

#include "Audio/Params/CAudioPresetBank.h"

#include <cstdio>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace zuntest;

namespace
{

// Adds two helpers to the fixture: serveAudio plays the audio thread's part of a block, and
// masterWithBank writes a small preset file and returns the registry loaded from it.
class ThreadBaseTest : public BaseTest
{
protected:
    // The audio thread's part of the block loop: the pending changes.
    void serveAudio()
    {
        // A null list means nothing is pending. Otherwise the caller owns the list: it is applied
        // first, then its records are released, and the list object itself is deleted last.
        if (CAudioParamChangeList* list = pc->takePendingChanges())
        {
            pc->applyChanges(&list);
            CAudioParamChangeRecord::freeList(*list);
            delete list;
        }
    }
    // Builds the bank by driving the live gain parameter: each value is applied and then saved
    // into a preset entry. With count 3 the presets are qv:P0, qv:P1 and qv:P2 with gains 0, 1 and
    // 2. The fixture's own gain is left at the last value, here 2, and not at its default.
    CAudioParamRegistry* masterWithBank(int count)
    {
        CAudioPresetBank bank;
        bank.name = "Factory";
        for (int i = 0; i < count; ++i)
        {
            CAudioPreset& p = bank.presets.add();
            p.name = CString(("qv:P" + std::to_string(i)).c_str());
            CAudioParamChangeContext context;
            param("gain")->applyChange(numbers(0, 0, {double(i)}), nullptr, context);
            param("gain")->save(p.entries[CString("gain")], nullptr, -1);
        }
        const std::string path = m_folder.path() + "/factory.cbf";
        // The file must be complete before master() is given its path. SessionTest opens the same
        // file again for its second instance, so the file name is shared between the two places.
        EXPECT_EQ(errorText(bank.saveToFile(CString(path.c_str()))), "");
        return master(path);
    }
};

// One thread automates gain while the test thread edits bands in undo transactions. Each automated
// value must reach the listener exactly once and in order, however the two threads interleave.
TEST_F(ThreadBaseTest, HostAutomationReachesTheListenersWhileTheEditorWorks)
{
    CFakeProvider provider;
    ib->setDataProvider(&provider);
    ok(listenMsg("plugin.gain", 1));
    ok(listenMsg("plugin.bands", 2));
    // Drops the replies queued so far, so that gainSeen starts with the first automated value.
    take(0);
    constexpr int kAutomation = 2000;
    std::atomic<bool> audioDone{false};
    std::thread audio(
        [&]
        {
            CAudioParamChangeContext context;
            for (int i = 0; i < kAutomation; ++i)
            {
                // Runs from -50 to 49 and wraps: i = 99 gives 49 and i = 100 gives -50.
                // Neighbouring values always differ, so a lost, doubled or swapped update shows up
                // in the comparison at the end.
                const double v = double(i % 100) - 50;
                param("gain")->applyChange(numbers(0, 0, {v}), nullptr, context);
                serveAudio();
            }
            audioDone.store(true);
        });
    // The editor: transactions on another parameter, undo and redo, and the
    // mailbox collected as the client connector's timer would.
    std::vector<double> gainSeen;
    int bandsUpdates = 0;
    const auto collect = [&]
    {
        for (const Reply& r : take(0))
        {
            if (r.name != "update-param")
                continue;
            Fields f(r.body);
            const uint32_t id = f.u32();
            CAudioParamValueBuffer b;
            const CAudioParamChange c = f.change(b);
            // Inside a lambda a failed ASSERT only leaves the lambda. The editor loop goes on and
            // the audio thread is still joined.
            ASSERT_TRUE(f.ok());
            // Ids 1 and 2 are the ones given to listenMsg above. A change without values is
            // recorded as -999, which lies outside the automated range and so fails the final
            // check.
            if (id == 1)
                gainSeen.push_back(c.values ? c.values[0] : -999);
            else
                ++bandsUpdates;
        }
    };
    int round = 0;
    // Continues until the audio thread is done and at least 50 rounds have run, so a fast audio
    // thread cannot leave the editor side untested.
    while (!audioDone.load() || round < 50)
    {
        ok(createUndo(uint32_t(round + 1), "Bands"));
        ok(changeMsg(2, uint32_t(round + 1), numbers(0, 1, {double(round % 7)})));
        ok(submitUndo(uint32_t(round + 1)));
        // Every third round steps back one entry from the current position. The position can be
        // read just before the message because only this thread changes the history.
        if (round % 3 == 2)
            ok(Msg("set-undo-history-pos").i32(int32_t(ib->position()) - 1));
        collect();
        ++round;
    }
    audio.join();
    // The audio thread may queue its last values after the final collect in the loop, so the
    // mailbox is emptied once more after the join, when nothing can be added from that side.
    collect();
    ASSERT_EQ(gainSeen.size(), size_t(kAutomation));
    for (int i = 0; i < kAutomation; ++i)
        ASSERT_EQ(gainSeen[size_t(i)], double(i % 100) - 50) << i;
    // Each round changes bands once, and undo steps can add further updates, so the number of
    // rounds is only a lower bound.
    EXPECT_GE(bandsUpdates, round);
    EXPECT_EQ(provider.begins.size(), provider.ends.size());
}

// Three threads share one registry: the host switches programs, the editor edits, renames and
// undoes, and the audio thread serves changes. The interleaving is open, so the checks cover only
// what must hold in any order.
TEST_F(ThreadBaseTest, ProgramSwitchesOnTheHostAndEditorChangesRunTogether)
{
    CAudioParamRegistry* reg = masterWithBank(3);
    ok(Msg("listen-registry").str("param-registry").u32(1));
    ok(listenMsg("plugin.gain", 2));
    ok(listenMsg("ui.preset-name", 3));
    take(0);
    constexpr int kRounds = 150;
    // Counts the two working threads, the host and this one. The audio thread serves until both
    // have finished.
    std::atomic<int> running{2};
    std::thread host(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                // The index stays within 0 to 2, matching the three programs in the bank. The
                // editor's own switches below use the same range.
                reg->setCurrentProgram(i % 3, nullptr);
                if (i % 5 == 0)
                    ib->sendUpdateSampleRate();
            }
            running.fetch_sub(1);
        });
    std::thread audio(
        [&]
        {
            CAudioParamChangeContext context;
            int i = 0;
            while (running.load() > 0)
            {
                // Host automation of a parameter the editor also listens to.
                param("view")->applyChange(numbers(0, 0, {double(i++ % 10)}), nullptr, context);
                serveAudio();
                std::this_thread::yield();
            }
        });
    int registryUpdates = 0;
    for (int i = 0; i < kRounds; ++i)
    {
        // Undo id 1 is used again in every round, which works because the transaction is submitted
        // before the next one is created.
        ok(createUndo(1, "Gain"));
        ok(changeMsg(2, 1, numbers(0, 0, {double(i % 40)})));
        ok(submitUndo(1));
        // Typing the preset name renames the current program, which the registry
        // announces to its listeners under the name parameter's lock.
        char name[16]; // formatted: g++ 12 at -O3 reads "N" + to_string as an overflowing copy
        // The longest name is N149, which fits the buffer with its terminator.
        std::snprintf(name, sizeof name, "N%d", i);
        // 0xFFFFFFFF in place of an undo id makes the change outside any transaction.
        ok(changeMsg(3, 0xFFFFFFFFu, typed(name)));
        if (i % 4 == 0)
            ok(Msg("set-undo-history-pos").i32(0));
        if (i % 9 == 0)
            ok(Msg("request-preset").u32(1).u32(uint32_t(i)).u32(0).i32(-1).i32(-1));
        if (i % 11 == 0)
            ok(Msg("set-current-program").u32(1).i32(i % 3));
        for (const Reply& r : take(0))
            if (r.name == "update-registry")
            {
                // Fields are read in wire order, so each read has to stay even where its value
                // matters little. A report made in the middle of a switch must still give a
                // current index from 0 to 2 and a count of 3.
                Fields f(r.body);
                EXPECT_EQ(f.u32(), 1u);
                EXPECT_EQ(f.u32(), 0u);
                EXPECT_EQ(f.str(), "qv");
                const int32_t current = f.i32();
                EXPECT_TRUE(current >= 0 && current < 3) << current;
                EXPECT_EQ(f.u32(), 3u);
                ++registryUpdates;
            }
    }
    // Must come before audio.join(), since the audio loop ends only when the count reaches zero.
    running.fetch_sub(1);
    host.join();
    audio.join();
    EXPECT_GT(registryUpdates, 0);
    // Which thread acted last is not fixed, so only the prefix is checked: a switched and a
    // renamed program both keep "qv:" in front.
    const std::string name = str(reg->getCurrentProgramName());
    EXPECT_EQ(name.rfind("qv:", 0), 0u) << name;
}

} // namespace

namespace
{

// The same session as messages on the fixture's instance, with the audio thread
// serving it and automating another parameter, and as direct calls on a second
// instance: both end in the same values, program, history and captured preset.
class SessionTest : public ThreadBaseTest
{
protected:
    static std::vector<double> groupOf(CAudioParam* p)
    {
        // The lock is held until the values have been copied into the returned vector. A null
        // group gives an empty vector.
        CAudioParamLock lock(p);
        const double* v = p->values.groupValues(0);
        return v ? std::vector<double>(v, v + p->values.elementCount(0)) : std::vector<double>();
    }
    // Plain pointers into the second instance; nothing here deletes the objects.
    struct Direct
    {
        CAudioParamCollector* pc = nullptr;
        CAudioInterfaceBase* ib = nullptr;
        CAudioParamRegistry* reg = nullptr;
    };

    // Builds a second instance beside the fixture's, under ids of its own. Objects are added in
    // dependency order, as each refers to earlier ones by id, and the parameters get their
    // definitions before the registry is added and started.
    Direct second(const std::string& bankFile)
    {
        Direct d;
        CObject* o = nullptr;
        EXPECT_EQ(errorText(addObject(o, "test:base-env", "env2", {})), "");
        EXPECT_EQ(errorText(addObject(o, "audio:param-collector", "pc2", {{"env", "env2"}})), "");
        // The variable o is reused by each addObject call, so the pointer has to be taken before
        // the next one.
        d.pc = objectAs<CAudioParamCollector>(o);
        EXPECT_EQ(errorText(addObject(o, "audio:viz-collector", "viz2",
                                      {{"env", "env2"}, {"param-collector", "pc2"}})),
                  "");
        EXPECT_EQ(errorText(addObject(o, "other:param-interface-base-connector-uni", "conn2", {})), "");
        EXPECT_EQ(errorText(addObject(o, "audio:interface-base", "ib2",
                                      {{"base-connector", "conn2"},
                                       {"param-collector", "pc2"},
                                       {"viz-collector", "viz2"},
                                       {"undo-count-max", "100"}})),
                  "");
        d.ib = objectAs<CAudioInterfaceBase>(o);
        for (const char* n : {"gain", "bands", "label", "view"})
            d.pc->getParam(CString(full(n).c_str()))->setDef(def(n), nullptr, m_immediate);
        d.pc->getParam(CString("ui.preset-name"))->setDef(def("preset-name"), nullptr, m_immediate);
        d.reg = registry("param-registry2", {{"hierarchy", "plugin"},
                                             {"def-name-remap", "plugin.=regdefs."},
                                             {"is-master", "true"},
                                             {"id", "qv"},
                                             {"param-collector", "pc2"},
                                             {"param-undo", "ib2"},
                                             {"preset-naming", "Preset"},
                                             {"preset-name-param", "ui.preset-name"},
                                             {"file", bankFile.c_str()}});
        d.pc->startRegistries();
        return d;
    }

    // The end state of one instance in plain copies, so two instances can be compared member by
    // member.
    struct Snapshot
    {
        std::vector<Bytes> params;
        std::vector<std::string> history;
        int32_t position = 0;
        int current = 0;
        std::vector<std::string> programs;
        bool operator==(const Snapshot&) const = default;
    };
    static Snapshot snapshot(CAudioParamCollector* collector, CAudioParamUndo* undo, CAudioParamRegistry* r)
    {
        Snapshot s;
        // The view parameter is left out because only the fixture's instance has it automated, so
        // its value would differ.
        for (const char* n : {"plugin.gain", "plugin.bands", "plugin.label", "ui.preset-name"})
        {
            CByteBuffer b;
            collector->getParam(CString(n))->save(b, nullptr, -1);
            s.params.emplace_back(b.data(), b.data() + b.size());
        }
        CObjArray<CString> names;
        undo->getHistory(names, s.position);
        for (int i = 0; i < names.count(); ++i)
            s.history.push_back(str(names[i]));
        CObjArray<CString> programs;
        r->getProgramNames(false, programs, s.current);
        for (int i = 0; i < programs.count(); ++i)
            s.programs.push_back(str(programs[i]));
        return s;
    }
};

// Runs one editing session twice, first as messages and then as direct calls, and compares the
// results. The two sequences must be kept in step: a step added to one needs its counterpart in
// the other.
TEST_F(SessionTest, MessagesWithTheAudioThreadRunningEndWhereDirectCallsEnd)
{
    CAudioParamRegistry* reg = masterWithBank(3);
    const std::string bankFile = m_folder.path() + "/factory.cbf";
    std::atomic<bool> running{true};
    std::thread audio(
        [&]
        {
            CAudioParamChangeContext context;
            int i = 0;
            while (running.load())
            {
                param("view")->applyChange(numbers(0, 0, {double(i++ % 10)}), nullptr, context);
                serveAudio();
                std::this_thread::yield();
            }
        });
    ok(listenMsg("plugin.gain", 1));
    ok(listenMsg("plugin.bands", 2));
    ok(Msg("listen-registry").str("param-registry").u32(4));
    ok(createUndo(1, "A"));
    ok(changeMsg(1, 1, numbers(0, 0, {5})));
    ok(changeMsg(2, 1, numbers(0, 1, {8})));
    ok(submitUndo(1));
    ok(createUndo(2, "B"));
    ok(changeMsg(1, 2, numbers(0, 0, {6})));
    // The name given on submit replaces "B", so the direct run names its entry B2 from the start.
    ok(submitUndo(2, "B2"));
    // This reset belongs to no transaction and leaves no history entry, while the next one is
    // recorded under undo id 3 as part of C.
    ok(Msg("reset-param").u32(2).i32(0).i32(-1).u32(0xFFFFFFFFu).u32(0));
    ok(createUndo(3, "C"));
    ok(Msg("reset-param").u32(1).i32(0).i32(0).u32(3).u32(0));
    ok(submitUndo(3));
    // Position 0 is the start of the history, so 1 is the state after A, with gain 5, and 2 the
    // state after B2, with gain 6. C stays in the history, ahead of the position.
    ok(Msg("set-undo-history-pos").i32(1));
    ok(Msg("set-undo-history-pos").i32(2));
    ok(Msg("set-current-program").u32(4).i32(1));
    ok(changeMsg(1, 0xFFFFFFFFu, numbers(0, 0, {12})));
    ok(Msg("activate-factory-preset").u32(4).i32(2));
    ok(Msg("set-current-program").u32(4).i32(0));
    ok(Msg("request-preset").u32(4).u32(77).u32(0).i32(-1).i32(-1));
    running.store(false);
    audio.join();
    // Serves what was queued after the audio thread's last pass. This thread may do so now because
    // the other has been joined.
    serveAudio();
    Bytes viaMessages;
    for (const Reply& r : take(0))
        if (r.name == "registry-data")
            viaMessages.assign(r.body.begin() + 12, r.body.end());

    Direct d = second(bankFile);
    // A null entry makes a change outside any undo step, like 0xFFFFFFFF in the messages.
    const auto change = [&](const char* name, CAudioParamUndoData* entry, CAudioParamChange c)
    {
        CAudioParamChangeContext context{entry, nullptr, false};
        d.pc->getParam(CString(name))->applyChange(c, nullptr, context);
    };
    auto* a = new CAudioParamUndoData;
    a->name = "A";
    change("plugin.gain", a, numbers(0, 0, {5}));
    change("plugin.bands", a, numbers(0, 1, {8}));
    // The entry is filled first and pushed last; the test neither uses nor deletes it afterwards.
    d.ib->push(a);
    auto* b = new CAudioParamUndoData;
    b->name = "B2";
    change("plugin.gain", b, numbers(0, 0, {6}));
    d.ib->push(b);
    {
        CAudioParamChangeContext none;
        d.pc->getParam(CString("plugin.bands"))->reset(0, -1, nullptr, none, false);
    }
    auto* c = new CAudioParamUndoData;
    c->name = "C";
    {
        CAudioParamChangeContext context{c, nullptr, false};
        d.pc->getParam(CString("plugin.gain"))->reset(0, 0, nullptr, context, false);
    }
    d.ib->push(c);
    d.ib->setPosition(1, true);
    d.ib->setPosition(2, true);
    d.reg->setCurrentProgram(1, d.ib);
    change("plugin.gain", nullptr, numbers(0, 0, {12}));
    d.reg->activateFactoryPreset(2);
    d.reg->setCurrentProgram(0, d.ib);
    CWriteSeqBuffer direct;
    EXPECT_EQ(errorText(d.reg->acquirePreset(false, -1, -1, direct)), "");
    // No audio thread serves this instance, so its pending changes are freed without being
    // applied.
    if (CAudioParamChangeList* list = d.pc->takePendingChanges())
    {
        CAudioParamChangeRecord::freeList(*list);
        delete list;
    }

    const Snapshot got = snapshot(pc, ib, reg);
    const Snapshot want = snapshot(d.pc, d.ib, d.reg);
    EXPECT_TRUE(got == want);
    // The comparison above only says whether the snapshots differ; these checks also print the
    // values. The literal expectations catch both runs being wrong in the same way.
    EXPECT_EQ(got.history, want.history);
    EXPECT_EQ(got.position, want.position);
    EXPECT_EQ(got.current, 0);
    EXPECT_EQ(got.history, std::vector<std::string>({"Undo history start", "A", "B2", "C"}));
    EXPECT_EQ(got.position, 2);
    // Program 0 comes back with the edited 6, not the 0 stored in the bank or the 12 set after the
    // switch to program 1.
    EXPECT_EQ(get("gain"), 6);
    EXPECT_EQ(groupOf(param("bands")), std::vector<double>({1, 2, 3}));
    EXPECT_EQ(viaMessages, bytesOf(direct));
    // Without this, a missing reply and an empty direct capture would count as equal.
    EXPECT_FALSE(viaMessages.empty());
}

} // namespace
