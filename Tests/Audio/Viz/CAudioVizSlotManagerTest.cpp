/*
 * Checks the slot manager from three sides: which owner holds a slot and whose text is shown for
 * it, how listener changes net out, and when waiting frames are destroyed. Frames are TrackedFrame
 * objects, so their live count, compared with the count at the start, shows what the manager has
 * let go of. Shown texts are decoded from the stream of writeSlotNames and held against the change
 * counter. The allocation test runs the same calls under HeldLockCheck, naming the locks each step
 * is watched for.
 */
#include "Audio/Viz/CAudioVizSlotManager.h"

#include "Core/Streams/CWriteSeqBuffer.h"
#include "Support/HeldLockCheck.h"
#include "ParamTestSupport.h"
#include "VizTestSupport.h"
#include "VizSlotPeek.h"
#include "VizTrackedFrame.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

using namespace zun;
using namespace zuntest;

namespace
{

using Shown = std::vector<std::pair<uint32_t, std::string>>;

// Decodes a 32-bit count, then for each shown slot its 32-bit index and a length-prefixed text.
// Cursor returns zeros instead of reading past the end, so a short stream fails the overrun check,
// and left() catches surplus bytes.
Shown shownNames(CAudioVizSlotManager& manager)
{
    CWriteSeqBuffer out;
    CError* e = manager.writeSlotNames(out);
    EXPECT_EQ(e, nullptr) << errorText(e);
    const std::vector<uint8_t> bytes = bytesOf(out);
    Cursor in(bytes);
    Shown shown;
    const uint32_t count = in.get<uint32_t>();
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t slot = in.get<uint32_t>();
        shown.emplace_back(slot, in.text());
    }
    EXPECT_FALSE(in.overrun);
    EXPECT_EQ(in.left(), 0u);
    return shown;
}

// Builds an owner's whole set of texts for setSlotNames: a slot left out of it loses that owner's
// text, and an empty list withdraws them all.
CTreeMap<int32_t, CString> texts(std::initializer_list<std::pair<int, const char*>> items)
{
    CTreeMap<int32_t, CString> map;
    for (auto [slot, text] : items)
        map[slot] = text;
    return map;
}

class SlotManagerTest : public testing::Test
{
protected:
    void SetUp() override { liveAtStart = TrackedFrame::live; }
    void TearDown() override
    {
        // The manager goes first because its destructor destroys the frames still waiting in
        // slots; comparing before that would count them as leaked.
        manager.reset();
        EXPECT_EQ(TrackedFrame::live, liveAtStart);
    }
    TrackedFrame* frame() { return new TrackedFrame; }
    std::unique_ptr<CAudioVizSlotManager> manager = std::make_unique<CAudioVizSlotManager>();
    int liveAtStart = 0;
};

TEST_F(SlotManagerTest, TheFirstClaimWinsUntilReleased)
{
    CAudioVizSlotManager::CSlot* first = manager->claimSlot(5, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->index, 5);
    EXPECT_EQ(ownerOf(*first), 1u);
    EXPECT_EQ(manager->claimSlot(5, 2), nullptr);
    EXPECT_EQ(manager->claimSlot(5, 1), nullptr); // also for its own owner
    manager->releaseSlot(5, 2);                   // not the owner: nothing happens
    EXPECT_EQ(ownerOf(*first), 1u);
    manager->releaseSlot(5, 1);
    EXPECT_EQ(ownerOf(*first), CAudioVizSlotManager::kNoOwner);
    // A release clears the owner and leaves the record in place, so the next owner gets the same
    // CSlot address.
    EXPECT_EQ(manager->claimSlot(5, 2), first);
}

TEST_F(SlotManagerTest, NoNamesGiveACountOfZero)
{
    CWriteSeqBuffer out;
    ASSERT_EQ(manager->writeSlotNames(out), nullptr);
    EXPECT_EQ(bytesOf(out), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(SlotManagerTest, TheOwnersTextIsShownUntilItReleases)
{
    ASSERT_NE(manager->claimSlot(5, 1), nullptr);
    manager->setSlotNames(texts({{5, "6: A"}}), 1);
    const uint32_t afterA = manager->changeCounter();
    EXPECT_EQ(afterA, 1u);
    manager->setSlotNames(texts({{5, "6: B"}, {2, "3: B"}}), 2);
    EXPECT_EQ(manager->changeCounter(), afterA + 1); // slot 2's list was empty; slot 5 unchanged
    EXPECT_EQ(shownNames(*manager), (Shown{{2, "3: B"}, {5, "6: A"}}));

    // The release by itself uncovers owner 2's waiting text, with no further setSlotNames, so it
    // has to advance the counter too: 1 after A, 2 after B, 3 here.
    manager->releaseSlot(5, 1);
    EXPECT_EQ(manager->changeCounter(), afterA + 2);
    EXPECT_EQ(shownNames(*manager), (Shown{{2, "3: B"}, {5, "6: B"}}));
}

TEST_F(SlotManagerTest, SetSlotNamesAdvancesOnlyForWhatEditorsSee)
{
    // No slot is claimed here, so the order of arrival decides: owner 1 set slot 4 first, and its
    // text covers owner 2's until it is withdrawn.
    manager->setSlotNames(texts({{1, "A1"}, {4, "A4"}}), 1);
    manager->setSlotNames(texts({{4, "B4"}}), 2);
    uint32_t counter = manager->changeCounter();

    manager->setSlotNames(texts({{4, "B4 renamed"}}), 2); // behind A's: unseen
    EXPECT_EQ(manager->changeCounter(), counter);
    manager->setSlotNames(texts({{1, "A1"}, {4, "A4 renamed"}}), 1);
    EXPECT_EQ(manager->changeCounter(), ++counter);
    manager->setSlotNames(texts({{1, "A1"}, {4, "A4 renamed"}}), 1); // same texts
    EXPECT_EQ(manager->changeCounter(), counter);
    manager->setSlotNames(texts({{1, "A1"}}), 1); // A leaves slot 4: B's text shows
    EXPECT_EQ(manager->changeCounter(), ++counter);
    // The text uncovered is the renamed one: an update behind another owner's text is stored
    // although it leaves the counter alone.
    EXPECT_EQ(shownNames(*manager), (Shown{{1, "A1"}, {4, "B4 renamed"}}));
    manager->setSlotNames(texts({}), 1); // the last text of slot 1 goes
    EXPECT_EQ(manager->changeCounter(), ++counter);
    EXPECT_EQ(shownNames(*manager), (Shown{{4, "B4 renamed"}}));
}

TEST_F(SlotManagerTest, AClosedInstancesTextsGoAndOthersKeepTheirOrder)
{
    manager->setSlotNames(texts({{3, "A"}}), 1);
    manager->setSlotNames(texts({{3, "B"}, {7, "B7"}}), 2);
    manager->setSlotNames(texts({{3, "C"}}), 3);
    const uint32_t counter = manager->changeCounter();
    manager->removeOwnerNames(2); // behind A in slot 3, alone in slot 7
    EXPECT_EQ(manager->changeCounter(), counter + 1);
    EXPECT_EQ(shownNames(*manager), (Shown{{3, "A"}}));
    manager->removeOwnerNames(1);
    EXPECT_EQ(shownNames(*manager), (Shown{{3, "C"}}));
    // A single record shows that the texts of owners 1 and 2 were unlinked from the list, not
    // merely skipped when writing.
    const CAudioVizSlotManager::CNameRecord* left = manager->slot(3).names;
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->next, nullptr);
}

TEST_F(SlotManagerTest, ListenerChangesNet)
{
    const CString name("modSpectrum");
    // A listen adds one to the name's pending change and an unlisten takes one away. Here +1 and
    // -1 cancel, which removes the name but keeps the allocated map, hence the non-null check
    // before contains.
    manager->listenSlot(2, name);
    manager->unlistenSlot(2, name);
    CAudioVizSlotManager::CSlot& slot = manager->slot(2);
    ASSERT_NE(pendingListensOf(slot), nullptr);
    EXPECT_FALSE(pendingListensOf(slot)->contains(name));
    manager->unlistenSlot(2, name);
    manager->listenSlot(2, CString("meter"));
    manager->listenSlot(2, CString("meter"));
    // Taking detaches the whole map and leaves null in the slot, so the caller owns it and frees
    // it with poolDelete. It holds modSpectrum at -1 and meter at +2; a second take returns null.
    CAudioVizSlotManager::CListenMap* taken = manager->takePendingListens(slot);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(pendingListensOf(slot), nullptr);
    EXPECT_EQ(taken->count(), 2);
    EXPECT_EQ(taken->find(name)->value, -1);
    EXPECT_EQ(taken->find(CString("meter"))->value, 2);
    poolDelete(taken);
    EXPECT_EQ(manager->takePendingListens(slot), nullptr);
}

struct ExpiryCase
{
    double now;
    int left; // of the entries added at 10.0, 10.5 and 11.0
};

class SlotExpiryTest : public SlotManagerTest, public testing::WithParamInterface<ExpiryCase>
{
};

TEST_P(SlotExpiryTest, EntriesLiveThreeQuartersOfASecond)
{
    CAudioVizSlotManager::CSlot* slot = manager->claimSlot(0, 1);
    ASSERT_NE(slot, nullptr);
    const CString name("m");
    for (double t : {10.0, 10.5, 11.0})
        manager->addEntry(*slot, name, frame(), 1, t);
    EXPECT_EQ(TrackedFrame::live, liveAtStart + 3);
    manager->expireEntries(*slot, GetParam().now);
    EXPECT_EQ(TrackedFrame::live, liveAtStart + GetParam().left);
    int count = 0;
    // An expired entry must leave the list as well as the live count. The lookup is dereferenced
    // unchecked: even at 100.0, with all three entries gone, the name must keep its node with an
    // empty list.
    for (auto* e = entriesOf(*slot)->find(name)->value.head; e; e = e->next)
        ++count;
    EXPECT_EQ(count, GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(Times, SlotExpiryTest,
                         testing::Values(ExpiryCase{10.0, 3}, ExpiryCase{10.75, 3}, ExpiryCase{10.76, 2},
                                         ExpiryCase{11.25, 2}, ExpiryCase{11.2501, 1}, ExpiryCase{100.0, 0}));

TEST_F(SlotManagerTest, SharedFramesLoseOneReferencePerRelease)
{
    CAudioVizSlotManager::CSlot* slot = manager->claimSlot(9, 1);
    TrackedFrame* shared = frame();
    manager->addEntry(*slot, CString("a"), shared, 2, 0.0);
    manager->addEntry(*slot, CString("b"), frame(), 2, 0.0);
    // Two references: the waiting entry's and the consumer's. dropEntries gives up the first, so
    // the frame outlives its entry with a count of 1.
    shared->refCount = 2; // a consumer is still writing it
    {
        CScopedLock<CSpinLock> hold(slot->entryLock);
        manager->dropEntries(*slot, CString("a"));
    }
    EXPECT_EQ(shared->refCount, 1);
    EXPECT_EQ(TrackedFrame::live, liveAtStart + 2);
    EXPECT_FALSE(entriesOf(*slot)->contains(CString("a")));
    // The consumer lets go: the last reference destroys it.
    bool last = false;
    {
        CScopedLock<CSpinLock> hold(slot->entryLock);
        last = CAudioVizSlotManager::dropFrameRef(shared);
    }
    EXPECT_TRUE(last);
    delete shared;
    // Releasing the slot releases what waits in it.
    manager->releaseSlot(9, 1);
    EXPECT_EQ(entriesOf(*slot), nullptr);
    EXPECT_EQ(TrackedFrame::live, liveAtStart);
}

TEST_F(SlotManagerTest, DestructionReleasesEverything)
{
    CAudioVizSlotManager::CSlot* slot = manager->claimSlot(47, 1);
    manager->addEntry(*slot, CString("x"), frame(), 1, 0.0);
    manager->listenSlot(47, CString("x"));
    manager->setSlotNames(texts({{47, "t"}}), 1);
    // listenSlot fills the pending map, so the active one is put in place by hand. The slot owns
    // it from here, and the destructor has two listen maps to free.
    slot->activeListens = poolNew<CAudioVizSlotManager::CListenMap>();
    (*slot->activeListens)[CString("x")] = 1;
    // TearDown destroys the manager and checks the frame is gone; the sanitizer
    // build checks the maps and names.
}

// Editors listen, name and close instances on main threads while an owner's
// audio thread takes the same locks: none of that work allocates or frees while
// it holds the names lock or a slot's listen or entry lock. The texts are longer
// than a string's own storage, so copies of them take pooled blocks.
TEST_F(SlotManagerTest, MainThreadWorkAllocatesNothingUnderTheLocks)
{
    if (!HeldLockCheck::available())
        GTEST_SKIP() << HeldLockCheck::kUnavailable;
    CAudioVizSlotManager::CSlot* owned = manager->claimSlot(4, 1);
    ASSERT_NE(owned, nullptr);
    for (int i = 0; i < 6; ++i)
        manager->addEntry(*owned, CString("spectrum"), frame(), 2, 10.0 + 0.1 * i);
    CAudioVizSlotManager::CSlot& other = manager->slot(9);
    CSpinLock* names = &manager->namesLock();
    const CString spectrum("spectrum");
    const CString meter("meter-of-the-output-stage-left");

    // Leaves slot 4 with spectrum at +2 and no meter, and slot 9 with meter at -1 although nobody
    // has claimed slot 9. The end of the test reads these values back.
    HeldLockCheck::expectClean("listen and unlisten", {&owned->listenLock, &other.listenLock},
                               [&]
                               {
                                   manager->listenSlot(4, spectrum);
                                   manager->listenSlot(4, spectrum);
                                   manager->listenSlot(4, meter);
                                   manager->unlistenSlot(4, meter); // nets to zero: the node goes
                                   manager->unlistenSlot(9, meter);
                               });
    HeldLockCheck::expectClean(
        "set slot names", {names},
        [&]
        {
            manager->setSlotNames(texts({{4, "5: Instance A (Main group)`opt1=0`opt2=0"},
                                         {9, "10: Instance A (Side group)`opt1=0`opt2=0"}}),
                                  1);
            manager->setSlotNames(texts({{4, "5: Instance B (Main group)`opt1=1`opt2=0"}}), 2);
            // A new text for one slot, the same for none: one replaced, one removed.
            manager->setSlotNames(texts({{4, "5: Instance A renamed (Main group)`opt1=0`opt2=0"}}), 1);
        });
    Shown shown;
    HeldLockCheck::expectClean("write slot names", {names}, [&] { shown = shownNames(*manager); });
    EXPECT_EQ(shown, (Shown{{4, "5: Instance A renamed (Main group)`opt1=0`opt2=0"}}));
    HeldLockCheck::expectClean("remove an owner's names", {names}, [&] { manager->removeOwnerNames(1); });
    EXPECT_EQ(shownNames(*manager), (Shown{{4, "5: Instance B (Main group)`opt1=1`opt2=0"}}));
    // takeEntries detaches the map and releaseEntries then destroys its six frames, so the
    // deletions can happen outside entryLock. The live count is back at its start while the slot
    // is still claimed.
    HeldLockCheck::expectClean("release entries", {&owned->entryLock},
                               [&] { manager->releaseEntries(*owned, manager->takeEntries(*owned)); });
    EXPECT_EQ(TrackedFrame::live, liveAtStart);

    CAudioVizSlotManager::CListenMap* taken = manager->takePendingListens(*owned);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->count(), 1);
    EXPECT_EQ(taken->find(spectrum)->value, 2);
    poolDelete(taken);
    taken = manager->takePendingListens(other);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->find(meter)->value, -1);
    poolDelete(taken);
}

TEST(SlotManagerGlobal, OwnerIdsStartAtOneAndAreNeverReused)
{
    // Ids 1 and 2 are expected of a manager made anew, so a global one left by an earlier test is
    // dropped first.
    CAudioVizSlotManager::releaseGlobal();
    uint32_t a = 0;
    uint32_t b = 0;
    CAudioVizSlotManager* m1 = CAudioVizSlotManager::acquire(a);
    CAudioVizSlotManager* m2 = CAudioVizSlotManager::acquire(b);
    EXPECT_EQ(m1, m2);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    CAudioVizSlotManager::releaseGlobal();
}

} // namespace
