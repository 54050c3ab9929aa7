/*
 * Tests how collectors export frames to one another through a shared set of numbered slots. A
 * parameter write shows in the slot list without a serve(), whereas claiming a slot, releasing it
 * and taking over its listeners wait for the owner's next serve(). Hence the recurring sequence of
 * writing parameters, serving, posting frames and requesting them from a second instance.
 * Parameter values count slots from 1, with 0 for no slot, while the collector and the list count
 * from 0. The last cases run the same paths under allocation and lock probes and with a second
 * thread acting as the audio thread.
 */
#include "Audio/Viz/CAudioVizCollector.h"

#include "AllocationProbe.h"
#include "Support/HeldLockCheck.h"
#include "VizCollectorFixture.h"
#include "VizSlotPeek.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace zun;
using namespace zuntest;

namespace
{

using Shown = std::vector<std::pair<uint32_t, std::string>>;

// The paths given here are the ones exporter() binds and the tests write, so a changed path has to
// change in all of these places.
const VizInstance::Attrs kExporting = {{"env", "env"},
                                       {"param-collector", "pc"},
                                       {"export-slot-param", "plugin.modMain.export-slot"},
                                       {"export-opt-param1", "plugin.modMain.export-opt1"},
                                       {"export-opt-param2", "plugin.modMain.export-opt2"}};

// Instances from repeated exporter() calls meet in one set of slots: what one claims or names is
// visible through the shown() of another.
class VizExportTest : public VizFixture
{
protected:
    // An exporting instance with its parameters bound to definitions.
    VizInstance& exporter(const char* instanceName)
    {
        VizInstance& i = instance(kExporting);
        i.bound(m_shared, "plugin.modMain.export-slot", "slot");
        i.bound(m_shared, "plugin.modMain.export-opt1", "opt");
        i.bound(m_shared, "plugin.modMain.export-opt2", "opt");
        i.bound(m_shared, "plugin.modMain.io-params.group-names", "text");
        i.bound(m_shared, "plugin.modMain.instance-name", "text");
        i.bound(m_shared, "plugin.modMain.host-track-name", "text");
        // Set after the binding of the same parameter above. An empty name is allowed and lets the
        // host track name take its place in the slot's text.
        setText(i, "plugin.modMain.instance-name", 0, instanceName);
        return i;
    }
    static void setValue(VizInstance& i, const char* param, int group, double value)
    {
        // The value is in the parameter's own units, not normalised: 3 means the third slot, which
        // is index 2.
        i.param(param)->setValue(group, nullptr, nullptr, value);
    }
    static void setText(VizInstance& i, const char* param, int element, const char* text)
    {
        // The second index picks the element. For the group names it is the group number, so
        // element 2 names group 2; the instance and track names use element 0.
        CAudioParamChangeContext context;
        i.param(param)->setString(0, element, CString(text), nullptr, nullptr, context);
    }
    static Shown shown(VizInstance& i)
    {
        CWriteSeqBuffer out;
        CError* e = i.viz->writeExportSlotNames(out);
        EXPECT_EQ(e, nullptr) << errorText(e);
        const std::vector<uint8_t> bytes = bytesOf(out);
        Cursor in(bytes);
        Shown list;
        // The stream is a 32-bit count followed by that many pairs of 32-bit slot index and text.
        // The index counts from 0, while the number at the start of the text counts from 1.
        const uint32_t count = in.get<uint32_t>();
        for (uint32_t k = 0; k < count; ++k)
        {
            const uint32_t slot = in.get<uint32_t>();
            list.emplace_back(slot, in.text());
        }
        // Checked once after the loop: a count or text length that doesn't match the bytes written
        // shows up here.
        EXPECT_FALSE(in.overrun);
        return list;
    }
    static CAudioVizDataSpectrum* spectrum(double first, uint32_t group = 0)
    {
        auto* s = new CAudioVizDataSpectrum;
        s->group = group;
        // A time other than zero lets a test see that a frame arriving through a slot has had its
        // time reset. The first bin serves as a mark that tells frames apart.
        s->time = 5.0;
        s->setBinCount(3);
        s->bins[0] = first;
        s->bins[1] = s->bins[2] = 0.0;
        return s;
    }
};

// Slot value 3 becomes index 2 for the claim and the list entry, while the text keeps the 3. The
// second option is never written and still appears, as 0.
TEST_F(VizExportTest, AGroupClaimsItsSlotAndListsItsText)
{
    VizInstance& a = exporter("Drums");
    setText(a, "plugin.modMain.io-params.group-names", 0, "Main");
    setValue(a, "plugin.modMain.export-opt1", 0, 7);
    setValue(a, "plugin.modMain.export-slot", 0, 3);
    a.serve();
    ASSERT_NE(a.viz->claimedSlot(0), nullptr);
    EXPECT_EQ(a.viz->slotOfGroup(0), 2);
    EXPECT_EQ(ownerOf(*a.viz->claimedSlot(0)), a.viz->ownerId());
    EXPECT_EQ(shown(a), (Shown{{2, "3: Drums (Main)`opt1=7`opt2=0"}}));
}

// With an empty instance name the host track name is used, and an unnamed group leaves empty
// brackets. The backquote separates the fields of the text, so one inside a name has to be
// replaced or a reader would split the name there. No serve() is needed for the text to be listed.
TEST_F(VizExportTest, TheTrackNameStandsInWithApostrophesForBackquotes)
{
    VizInstance& a = exporter("");
    setText(a, "plugin.modMain.host-track-name", 0, "Bob`s bass");
    setValue(a, "plugin.modMain.export-slot", 1, 5);
    EXPECT_EQ(shown(a), (Shown{{4, "5: Bob's bass ()`opt1=0`opt2=0"}}));
}

// Both groups ask for value 10, index 9, and one slot can have only one claim, so the other stays
// pending. The list shows group 2, which is both the later write and the higher number; the case
// doesn't tell which of the two decides.
TEST_F(VizExportTest, TwoGroupsOnOneSlotLeaveOneClaimPending)
{
    VizInstance& a = exporter("X");
    setText(a, "plugin.modMain.io-params.group-names", 1, "one");
    setText(a, "plugin.modMain.io-params.group-names", 2, "two");
    setValue(a, "plugin.modMain.export-slot", 1, 10);
    setValue(a, "plugin.modMain.export-slot", 2, 10);
    a.serve();
    EXPECT_TRUE(a.viz->claimPending());
    EXPECT_EQ(a.viz->claimedCount(), 1);
    EXPECT_EQ(shown(a), (Shown{{9, "10: X (two)`opt1=0`opt2=0"}}));
}

TEST_F(VizExportTest, ASlotOfAnotherOwnerIsClaimedOnceItIsFree)
{
    VizInstance& a = exporter("A");
    VizInstance& b = exporter("B");
    setValue(a, "plugin.modMain.export-slot", 0, 4);
    a.serve();
    setValue(b, "plugin.modMain.export-slot", 0, 4);
    b.serve();
    EXPECT_TRUE(b.viz->claimPending());
    EXPECT_EQ(shown(b), (Shown{{3, "4: A ()`opt1=0`opt2=0"}}));
    b.serve(); // nothing moved: no new try
    EXPECT_EQ(b.viz->claimedSlot(0), nullptr);
    setValue(a, "plugin.modMain.export-slot", 0, 0);
    a.serve();
    // A's serve() has released the slot and taken its text away, so B's text is listed although B
    // hasn't claimed the slot yet. The release also makes B's next serve() try again, which the
    // idle serve() above did not.
    EXPECT_EQ(shown(b), (Shown{{3, "4: B ()`opt1=0`opt2=0"}}));
    b.serve();
    EXPECT_FALSE(b.viz->claimPending());
    ASSERT_NE(b.viz->claimedSlot(0), nullptr);
    EXPECT_EQ(ownerOf(*b.viz->claimedSlot(0)), b.viz->ownerId());
}

TEST_F(VizExportTest, OutOfRangeSlotValuesAddressNoSlot)
{
    VizInstance& a = exporter("A");
    // A definition with a wider range than the 48 slots.
    a.bound(m_shared, "plugin.modMain.export-slot", "opt");
    // 48.4 rounds to 48 and gives index 47, the last slot; 49 and 100 lie beyond it and give -1
    // with no claim. The valid value comes last so that the step after the loop starts from a
    // claimed slot.
    for (double v : {49.0, 100.0, 48.4})
    {
        setValue(a, "plugin.modMain.export-slot", 0, v);
        a.serve();
        EXPECT_EQ(a.viz->slotOfGroup(0), v < 48.5 ? 47 : -1) << v;
        EXPECT_EQ(a.viz->claimedCount(), v < 48.5 ? 1 : 0);
    }
    // Moving from slot 47 to a value outside the range must also withdraw the text that was listed
    // for it.
    setValue(a, "plugin.modMain.export-slot", 0, 60.0);
    a.serve();
    EXPECT_TRUE(shown(a).empty());
}

TEST_F(VizExportTest, AConsumerTakesEachFrameOnceNewestFirst)
{
    VizInstance& a = exporter("A");
    VizInstance& b = exporter("B");
    setValue(a, "plugin.modMain.export-slot", 0, 3);
    a.serve();
    CAudioVizCollector::CSource* source = a.viz->getSource(CString("modSpectrum"));

    // The listener is recorded with slot index 2, not with A's source. It reaches the source's
    // counts when A, the slot's owner, serves.
    b.viz->listen(2, CString("modSpectrum"));
    a.serve(); // the owner takes the slot's listener
    // One remote listener appears in three counts: the source's total, the part that comes from
    // slots, and the count of the group that owns the slot.
    EXPECT_EQ(source->listeners, 1);
    EXPECT_EQ(source->exportListeners, 1);
    EXPECT_EQ(source->groupListeners[0], 1);
    // The enable switch follows the total, so a listener in another instance is enough to turn A's
    // source on.
    a.viz->applyEnableSwitches();
    EXPECT_EQ(a.enableValue("modSpectrum"), 1.0);

    for (int i = 1; i <= 3; ++i)
        a.viz->postData(source, spectrum(i));
    // No own listener: the frames themselves went into the slot.
    EXPECT_TRUE(request(a.viz).blocks.empty());

    const VizPayload p = request(b.viz);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.blocks.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(p.blocks[size_t(i)].name, "modSpectrum");
        ASSERT_EQ(p.blocks[size_t(i)].frames.size(), 1u);
        auto* s = static_cast<CAudioVizDataSpectrum*>(p.blocks[size_t(i)].frames[0].get());
        // The frames were posted as 1, 2, 3 and come back as 3, 2, 1, each in a block of its own
        // although the source name is the same. The slot index is stamped on the frame, and the
        // time of 5.0 from spectrum() has become 0.0.
        EXPECT_EQ(s->bins[0], double(3 - i));
        EXPECT_EQ(s->slot, 2u);
        EXPECT_EQ(s->time, 0.0);
    }
    EXPECT_TRUE(request(b.viz).blocks.empty());
    EXPECT_EQ(TrackedFrame::live, liveAtStart);
}

TEST_F(VizExportTest, OwnListenersKeepTheFrameAndTheSlotGetsACopy)
{
    VizInstance& a = exporter("A");
    VizInstance& b = exporter("B");
    setValue(a, "plugin.modMain.export-slot", 0, 1);
    CAudioVizCollector::CSource* source = a.viz->getSource(CString("m"));
    a.viz->retainListener(source);
    b.viz->listen(0, CString("m"));
    a.serve();
    // One listener is A's own and one came through the slot. With both present a single posted
    // frame has to serve two destinations, so the own queue keeps it and the slot gets a copy.
    EXPECT_EQ(source->listeners, 2);
    a.viz->postData(source, meterFrame(0.5));
    EXPECT_EQ(TrackedFrame::live, liveAtStart + 1); // the copy is a plain meter

    const VizPayload own = request(a.viz);
    ASSERT_EQ(own.blocks.size(), 1u);
    // Index 0 is a real slot, as the other consumer's frame shows below, so frames from the own
    // queue carry a separate marker.
    EXPECT_EQ(own.blocks[0].frames[0]->slot, CAudioVizData::kOwnSlot);
    const VizPayload other = request(b.viz);
    ASSERT_EQ(other.blocks.size(), 1u);
    EXPECT_EQ(other.blocks[0].frames[0]->slot, 0u);
    EXPECT_EQ(static_cast<CAudioVizDataMeter*>(other.blocks[0].frames[0].get())->level, 0.5);
}

TEST_F(VizExportTest, ReleasingTheSlotDropsItsEntriesTextAndListenerCounts)
{
    VizInstance& a = exporter("A");
    VizInstance& b = exporter("B");
    setValue(a, "plugin.modMain.export-slot", 0, 3);
    CAudioVizCollector::CSource* source = a.viz->getSource(CString("s"));
    b.viz->listen(2, CString("s"));
    b.viz->listen(2, CString("s"));
    a.serve();
    EXPECT_EQ(source->groupListeners[0], 2);
    for (int i = 0; i < 4; ++i)
        a.viz->postData(source, meterFrame(i));
    // A has no listener of its own here, so all four frames sit in the slot and the live count
    // measures the slot's entries directly.
    EXPECT_EQ(TrackedFrame::live, liveAtStart + 4);
    const uint32_t counter = a.viz->slotManager()->changeCounter();

    setValue(a, "plugin.modMain.export-slot", 0, 0);
    a.serve();
    EXPECT_EQ(TrackedFrame::live, liveAtStart);
    EXPECT_EQ(source->listeners, 0);
    EXPECT_EQ(source->exportListeners, 0);
    EXPECT_EQ(source->groupListeners[0], 0);
    EXPECT_TRUE(shown(a).empty());
    // The counter must move on release as well, since consumers learn from it that the list has
    // changed.
    EXPECT_NE(a.viz->slotManager()->changeCounter(), counter);
    a.viz->applyEnableSwitches();
    EXPECT_EQ(a.enableValue("s"), 0.0);
    // The listeners stay with the slot for its next owner.
    setValue(b, "plugin.modMain.export-slot", 3, 3);
    b.serve();
    CAudioVizCollector::CSource* bs = b.viz->getSource(CString("s"));
    // The per-group counts are indexed by the claiming group, not by the slot: B claims through
    // group 3, so both listeners appear there.
    EXPECT_EQ(bs->groupListeners[3], 2);
}

// An entry waits for as many takes as the slot has listeners, here two. Both belong to B, which is
// given a frame only once, so the second take never comes and only the expiry frees the entry.
TEST_F(VizExportTest, TwoListenersOfOneConsumerTakeOnceAndTheEntryExpires)
{
    VizInstance& a = exporter("A");
    VizInstance& b = exporter("B");
    setValue(a, "plugin.modMain.export-slot", 0, 8);
    CAudioVizCollector::CSource* source = a.viz->getSource(CString("s"));
    b.viz->listen(7, CString("s"));
    b.viz->listen(7, CString("s"));
    a.serve();
    a.viz->postData(source, meterFrame(1));
    EXPECT_EQ(request(b.viz).blocks.size(), 1u);
    EXPECT_EQ(request(b.viz).blocks.size(), 0u);    // delivered to B already
    EXPECT_EQ(TrackedFrame::live, liveAtStart + 1); // waits for a second consumer
    a.serve(0.5);
    EXPECT_EQ(TrackedFrame::live, liveAtStart + 1);
    // Expiry advances with the durations passed to serve(). The entry is still there after 0.5 s
    // and must be gone after 0.5 + 0.5 + 0.01.
    a.serve(0.5); // 1.01 s after it was added
    a.serve(0.01);
    EXPECT_EQ(TrackedFrame::live, liveAtStart);
}

TEST_F(VizExportTest, TheNamesNotifierFiresWhenTheListMoved)
{
    struct Count : CUpdateListener
    {
        void onUpdate(const CUpdateRecord*) override { ++count; }
        int count = 0;
    };
    VizInstance& a = exporter("A");
    VizInstance& b = exporter("B");
    Count heard;
    heard.setNotifier(b.viz, 0);
    request(b.viz); // the first request sees a new counter
    EXPECT_EQ(heard.count, 1);
    request(b.viz);
    EXPECT_EQ(heard.count, 1);
    // Writing the parameter changes the list without a serve() by A, and B's next request then
    // notifies the listener once more.
    setValue(a, "plugin.modMain.export-slot", 0, 2);
    request(b.viz);
    EXPECT_EQ(heard.count, 2);
    // The listener is a local of this test while B comes from the fixture, so it is detached
    // before it goes out of scope.
    heard.setNotifier(nullptr, 0);
}

TEST_F(VizExportTest, AClosedInstancesSlotsAndTextsGo)
{
    VizInstance& a = exporter("A");
    VizInstance& b = exporter("B");
    setValue(a, "plugin.modMain.export-slot", 0, 6);
    a.serve();
    // Value 6 is already claimed by A, so B's text for it stays hidden behind A's; value 9 is free
    // and becomes B's own.
    setValue(b, "plugin.modMain.export-slot", 0, 6);
    setValue(b, "plugin.modMain.export-slot", 1, 9);
    b.serve();
    EXPECT_EQ(shown(a), (Shown{{5, "6: A ()`opt1=0`opt2=0"}, {8, "9: B ()`opt1=0`opt2=0"}}));
    b.release(); // B only wanted slot 5, and owned slot 8
    EXPECT_EQ(shown(a), (Shown{{5, "6: A ()`opt1=0`opt2=0"}}));
    EXPECT_EQ(ownerOf(a.viz->slotManager()->slot(8)), CAudioVizSlotManager::kNoOwner);
    // With both gone, a new exporter must not find texts left behind by earlier owners.
    a.release();
    VizInstance& c = exporter("C");
    EXPECT_TRUE(shown(c).empty());
}

TEST_F(VizExportTest, WithoutExportTheSlotListIsEmpty)
{
    VizInstance& a = instance();
    EXPECT_EQ(a.viz->slotManager(), nullptr);
    CWriteSeqBuffer out;
    ASSERT_EQ(a.viz->writeExportSlotNames(out), nullptr);
    // Even without slots the count is written, so a reader gets a valid empty list of four zero
    // bytes.
    EXPECT_EQ(bytesOf(out), (std::vector<uint8_t>{0, 0, 0, 0}));
    a.viz->listen(3, CString("x")); // recorded, never delivered
    EXPECT_TRUE(request(a.viz).blocks.empty());
}

// Served blocks, posts into the own queue and into an export slot, clones and
// expiry: pooled blocks only once the source, the queue and the slot exist.
TEST_F(VizExportTest, TheAudioThreadsWorkMakesNoSystemAllocation)
{
    if (!CAllocationProbe::available())
        GTEST_SKIP() << "no sanitizer allocation hooks";
    VizInstance& a = exporter("A");
    VizInstance& b = exporter("B");
    setValue(a, "plugin.modMain.export-slot", 0, 2);
    CAudioVizCollector::CSource* source = a.viz->getSource(CString("s"));
    a.viz->retainListener(source);
    b.viz->listen(1, CString("s"));
    auto run = [&]
    {
        // 200 blocks of 0.01 s make 2 s, longer than an entry lives in the slot, so expiry runs
        // within each round. Each posted frame also needs a clone, as A listens to its own source
        // and B listens through the slot.
        for (int block = 0; block < 200; ++block)
        {
            a.serve(0.01);
            for (int i = 0; i < 4; ++i)
                a.viz->postData(source, meterFrame(i));
        }
    };
    // The first round fills the pool's pages; the pool keeps them.
    run();
    request(a.viz);
    request(b.viz);
    size_t allocations = 0;
    {
        CAllocationProbe probe;
        run();
        // Read while the probe is in scope and before the requests below, whose payloads are main
        // thread work and may allocate.
        allocations = probe.allocationCount();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(request(a.viz).blocks.size(), 1u);
    EXPECT_FALSE(request(b.viz).blocks.empty());
}

// What an editor's requests do on the main thread allocates or frees nothing
// while it holds a lock the audio threads take: the environment's, the sources
// lock and the slot's listen and entry locks. The names are longer than a
// string's own storage, and the counts pass the lists' inline room.
TEST_F(VizExportTest, MainThreadRequestsAllocateNothingUnderAudioLocks)
{
    if (!HeldLockCheck::available())
        GTEST_SKIP() << HeldLockCheck::kUnavailable;
    VizInstance& a = exporter("A");
    VizInstance& b = exporter("B");
    setValue(a, "plugin.modMain.export-slot", 0, 3);
    a.serve();
    ASSERT_NE(a.viz->claimedSlot(0), nullptr);
    // Value 3 claims index 2. This is the slot whose locks are watched below, so it has to be the
    // same one that B listens to.
    CAudioVizSlotManager::CSlot& slot = a.viz->slotManager()->slot(2);
    const CString exported("spectrum-of-the-main-output-after-the-bands");
    std::vector<CAudioVizCollector::CSource*> sources;

    HeldLockCheck::expectClean(
        "new sources", {&a.viz->sourcesLock()},
        [&]
        {
            for (int i = 0; i < 10; ++i)
            {
                const std::string name = "band-" + std::to_string(i) + "-spectrum-after-the-gain";
                sources.push_back(a.viz->getSource(CString(name.c_str())));
            }
            // Asking for a known name must return the existing source, also once the list has
            // grown past its inline room.
            EXPECT_EQ(a.viz->getSource(CString("band-3-spectrum-after-the-gain")), sources[3]);
        });
    HeldLockCheck::expectClean("own listener changes", {&a.env->spinLock},
                               [&]
                               {
                                   for (CAudioVizCollector::CSource* source : sources)
                                       a.viz->retainListener(source);
                                   // The extra release and retain leave source 0 with no listener,
                                   // source 1 with two and the others with one, which is checked
                                   // after the next serve().
                                   a.viz->releaseListener(sources[0]);
                                   a.viz->retainListener(sources[1]);
                               });
    HeldLockCheck::expectClean("slot listener changes", {&slot.listenLock},
                               [&]
                               {
                                   b.viz->listen(2, exported);
                                   b.viz->listen(2, exported);
                               });
    // A takes over B's two slot listeners here. Without this serve() the exported source would
    // have none, and the frames posted below wouldn't reach the slot.
    a.serve();
    for (CAudioVizCollector::CSource* source : sources)
        EXPECT_EQ(source->listeners, source == sources[0] ? 0 : source == sources[1] ? 2 : 1);
    CAudioVizCollector::CSource* exportedSource = a.viz->getSource(exported);
    EXPECT_EQ(exportedSource->exportListeners, 2);
    for (int i = 0; i < 6; ++i)
        a.viz->postData(exportedSource, meterFrame(i));

    HeldLockCheck::expectClean("enable switches", {&a.viz->sourcesLock(), &a.env->spinLock},
                               [&] { request(a.viz); });
    EXPECT_EQ(a.enableValue("band-9-spectrum-after-the-gain"), 1.0);
    size_t taken = 0;
    HeldLockCheck::expectClean("slot frames taken", {&slot.entryLock, &slot.listenLock},
                               [&]
                               {
                                   for (const VizBlock& block : request(b.viz).blocks)
                                       taken += block.frames.size();
                               });
    // B listens twice but receives each of the six frames once.
    EXPECT_EQ(taken, 6u);
    // B's request made only one of the two takes each entry waits for, so the entries are still in
    // the slot and clearData() really has something to free.
    HeldLockCheck::expectClean("entries dropped", {&slot.entryLock}, [&] { a.viz->clearData(); });
    EXPECT_EQ(entriesOf(slot), nullptr);
}

// The owner's audio thread: serves and posts three frames a round until stopped.
struct OwnerAudioThread
{
    // The thread starts inside the constructor and keeps references to the instance and the
    // source, so both must outlive this object.
    OwnerAudioThread(VizInstance& a, CAudioVizCollector::CSource* source)
        : thread(
              [this, &a, source]
              {
                  while (!stopping.load())
                  {
                      a.serve(0.01);
                      for (int i = 0; i < 3; ++i)
                          a.viz->postData(source, meterFrame(i, 0));
                      // Raised after the posts, so the count may lag behind the frames already
                      // visible to a consumer. It is exact once stop() has joined the thread.
                      posted += 3;
                  }
              })
    {
    }
    // A failed ASSERT returns from the test early; joining here keeps the thread from running on
    // and std::thread from terminating the program.
    ~OwnerAudioThread() { stop(); }
    void stop()
    {
        stopping = true;
        // Lets the destructor call stop() again after a test has already done so.
        if (thread.joinable())
            thread.join();
    }

    // Members are initialised in this order, so both atomics have to stand before the thread,
    // which uses them as soon as it starts.
    std::atomic<bool> stopping{false};
    std::atomic<int> posted{0};
    std::thread thread;
};

// Owner audio thread posting and expiring, consumer main thread requesting and
// changing its listeners, the owner's main thread changing its slot: run under
// ThreadSanitizer as well.
TEST_F(VizExportTest, OwnerAndConsumerThreadsShareSlotsSafely)
{
    VizInstance& a = exporter("A");
    VizInstance& b = exporter("B");
    setValue(a, "plugin.modMain.export-slot", 0, 12);
    CAudioVizCollector::CSource* source = a.viz->getSource(CString("s"));
    OwnerAudioThread audio(a, source);
    int received = 0;
    // At least 300 rounds, and more until the audio thread has posted 3000 frames, so that the two
    // threads really overlap on a slow or busy machine.
    for (int round = 0; round < 300 || audio.posted.load() < 3000; ++round)
    {
        std::this_thread::yield();
        if (round % 7 == 0)
            b.viz->listen(11, CString("s"));
        if (round % 11 == 0)
            b.viz->unlisten(11, CString("s"));
        // Rounds 25, 125 and so on release the slot; rounds 75, 175 and so on ask for it again.
        // The audio thread carries out both in its serve().
        if (round % 50 == 25)
            setValue(a, "plugin.modMain.export-slot", 0, round % 100 == 25 ? 0 : 12);
        const VizPayload p = request(b.viz);
        ASSERT_TRUE(p.ok);
        received += int(p.blocks.size());
    }
    audio.stop();
    // Compared only after the join, when the posted count is final. A frame reaches B at most
    // once, so B can't receive more blocks than were posted.
    EXPECT_LE(received, audio.posted.load());
    a.viz->clearData();
    b.viz->clearData();
}

// The main thread makes sources, changes own and slot listeners past the lists'
// inline room, renames slots and asks for data and names while the owner's audio
// thread serves (taking listener changes, making sources for listened names,
// releasing and claiming its slot) and posts: every hand-over meets at the locks.
// Run under ThreadSanitizer as well.
TEST_F(VizExportTest, MainThreadChangesMeetTheAudioThreadAtTheLocks)
{
    VizInstance& a = exporter("A");
    VizInstance& b = exporter("B");
    setValue(a, "plugin.modMain.export-slot", 0, 6);
    CAudioVizSlotManager* manager = a.viz->slotManager();
    const CString exported("spectrum-of-the-main-output-after-the-bands");
    CAudioVizCollector::CSource* posting = a.viz->getSource(exported);
    OwnerAudioThread audio(a, posting);
    std::vector<CAudioVizCollector::CSource*> sources;
    for (int round = 0; round < 300 || audio.posted.load() < 3000; ++round)
    {
        std::this_thread::yield();
        // Twelve names repeat, so the first twelve rounds create sources while the audio thread is
        // running and later rounds look up existing ones.
        const std::string name = "band-" + std::to_string(round % 12) + "-spectrum-after-the-gain";
        CAudioVizCollector::CSource* source = a.viz->getSource(CString(name.c_str()));
        if (round < 12)
            sources.push_back(source);
        a.viz->retainListener(source);
        if (round % 3 == 0)
            for (CAudioVizCollector::CSource* s : sources)
                a.viz->releaseListener(s);
        // Odd rounds listen to the exported name and even rounds to a band's name, which the audio
        // thread may have to make a source for.
        b.viz->listen(5, round % 2 ? exported : CString(name.c_str()));
        if (round % 5 == 0)
            b.viz->unlisten(5, exported);
        // Such a round is even, so this removes the listener added just above. Bands from rounds
        // like 2, 6 and 10 keep theirs, and the slot's list goes on growing.
        if (round % 4 == 0)
            b.viz->unlisten(5, CString(name.c_str()));
        const std::string text =
            "6: Instance B renamed " + std::to_string(round % 3) + " (Main group)`opt1=0`opt2=0";
        CTreeMap<int32_t, CString> slotTexts;
        slotTexts[5] = CString(text.c_str());
        // Key 5 matches the 6 in the text. The text is entered under B's owner id while A competes
        // for the same slot, and it changes each round so that the stored strings are replaced
        // while both threads run.
        manager->setSlotNames(slotTexts, b.viz->ownerId());
        if (round % 50 == 25)
            setValue(a, "plugin.modMain.export-slot", 0, round % 100 == 25 ? 0 : 6);
        shown(b);
        ASSERT_TRUE(request(a.viz).ok);
        ASSERT_TRUE(request(b.viz).ok);
    }
    audio.stop();
    // These texts were put into the manager directly and not through B's parameters, so the test
    // removes them itself.
    manager->removeOwnerNames(b.viz->ownerId());
    a.viz->clearData();
    b.viz->clearData();
}

} // namespace
