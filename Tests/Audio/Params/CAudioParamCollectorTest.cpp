#include "Audio/Params/CAudioParamCollector.h"

#include "Audio/Params/CAudioParamUndoData.h"
#include "CollectorFixture.h"
#include "Support/HeldLockCheck.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

// ---------------------------------------------------------------------------
// Registries

TEST_F(CollectorTest, ShortestAcceptingEnumeratedPrefixClaimsFirst)
{
    CAudioParamRegistry* deep = registry("deep", "plugin.a.b", true); // prefix length 11
    CAudioParamRegistry* mid = registry("mid", "plugin.a", true);     // 9
    CAudioParamRegistry* mid2 = registry("mid2", "plugin.c", true);   // 9, added later
    CAudioParamRegistry* top = registry("top", "plugin", false);      // 7
    CAudioParamRegistry* all = registry("all", "plugin.c", false);    // 9
    ASSERT_EQ(pc->registries().count(), 5);
    EXPECT_EQ(pc->registries()[0], top);
    EXPECT_EQ(pc->registries()[1], mid);
    EXPECT_EQ(pc->registries()[2], mid2);
    EXPECT_EQ(pc->registries()[3], all);
    EXPECT_EQ(pc->registries()[4], deep);

    CAudioParam* ab = pc->getParam(CString("plugin.a.b.x"));
    pc->getParam(CString("plugin.d.y"));
    pc->getParam(CString("other.z"));
    pc->getParam(CString("plugin.a")); // not longer than "plugin.a.", so the top one takes it
    EXPECT_EQ(mid->paramCount(), 0);   // nothing is offered before the start
    pc->startRegistries();
    pc->startRegistries();
    EXPECT_EQ(mid->paramCount(), 1);
    EXPECT_EQ(deep->paramCount(), 0);
    EXPECT_EQ(top->paramCount(), 2); // plugin.d.y and plugin.a; plugin.a.b.x went to an enumerated one
    EXPECT_EQ(all->paramCount(), 0);
    // Created after the start: offered at once, and only once.
    pc->getParam(CString("plugin.c.q"));
    EXPECT_EQ(mid2->paramCount(), 1);
    EXPECT_EQ(top->paramCount(), 2);
    EXPECT_EQ(pc->getParam(CString("plugin.a.b.x")), ab);
    EXPECT_EQ(mid->paramCount(), 1);
    EXPECT_EQ(pc->findRegistry(CString("deep")), deep);
    EXPECT_EQ(pc->findRegistry(CString("dee")), nullptr);
    deep->release();
    EXPECT_EQ(pc->registries().count(), 4);
}

// Names made before are found without the collector's lock (the graph binds by
// name on the audio thread), also after the index has grown several times, and
// whatever the width the text is stored in; a name never made is not made by it.
TEST_F(CollectorTest, MadeNamesAreFoundWithoutCreatingOthers)
{
    std::vector<CAudioParam*> made;
    for (int i = 0; i < 5000; ++i)
        made.push_back(pc->getParam(CString(("plugin.p" + std::to_string(i)).c_str())));
    const int count = pc->paramCount();
    for (int i = 0; i < 5000; i += 7)
    {
        const CString name(("plugin.p" + std::to_string(i)).c_str());
        EXPECT_EQ(pc->findParam(name), made[size_t(i)]);
        EXPECT_EQ(pc->getParam(name), made[size_t(i)]);
        CString wide = name;
        wide.makeWide(wide.length());
        ASSERT_TRUE(wide.is32());
        EXPECT_EQ(pc->findParam(wide), made[size_t(i)]);
    }
    EXPECT_EQ(pc->findParam(CString("plugin.p5000")), nullptr);
    EXPECT_EQ(pc->findParam(CString()), nullptr);
    EXPECT_EQ(pc->paramCount(), count);
}

// One thread makes names while another looks them up: a look-up gives the right
// parameter or, for a name not yet published, null; never another one
// (ThreadSanitizer watches the publication).
TEST_F(CollectorTest, LookUpsWhileNamesAreMadeSeeEachNameWhole)
{
    constexpr int kNames = 6000;
    std::vector<CString> names;
    for (int i = 0; i < kNames; ++i)
        names.emplace_back(("plugin.q" + std::to_string(i)).c_str());
    std::vector<std::atomic<CAudioParam*>> published(kNames);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread reader(
        [&]
        {
            while (!done.load())
                for (int i = 0; i < kNames; i += 13)
                {
                    CAudioParam* expected = published[size_t(i)].load(std::memory_order_acquire);
                    CAudioParam* found = pc->findParam(names[size_t(i)]);
                    if ((expected && found != expected) || (found && !(found->name() == names[size_t(i)])))
                        wrong.fetch_add(1);
                }
        });
    for (int i = 0; i < kNames; ++i)
        published[size_t(i)].store(pc->getParam(names[size_t(i)]), std::memory_order_release);
    done.store(true);
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    for (int i = 0; i < kNames; ++i)
        EXPECT_EQ(pc->findParam(names[size_t(i)]), published[size_t(i)].load());
}

TEST_F(CollectorTest, RemapsAreFollowedAndCyclesReported)
{
    pc->addRemap(CString("a"), CString("b"));
    pc->addRemap(CString("b"), CString("c"));
    pc->addRemap(CString("same"), CString("same"));
    EXPECT_EQ(pc->getParamRemapped(CString("a")), pc->getParam(CString("c")));
    EXPECT_TRUE(pc->isNameRemapped(CString("a")));
    EXPECT_FALSE(pc->isNameRemapped(CString("c")));
    EXPECT_FALSE(pc->isNameRemapped(CString("same")));

    pc->addRemap(CString("c"), CString("a"));
    CError* error = nullptr;
    EXPECT_EQ(pc->getParamRemapped(CString("a"), &error), nullptr);
    const std::string text = errorText(error);
    EXPECT_NE(text.find("remapping of 'a' comes back to 'a'"), std::string::npos) << text;
    EXPECT_EQ(pc->getParamRemapped(CString("same")), nullptr); // logged
    // Use counts: the entry goes with its last user.
    pc->addRemap(CString("b"), CString("c"));
    pc->releaseRemap(CString("b"));
    EXPECT_TRUE(pc->isNameRemapped(CString("b")));
    pc->releaseRemap(CString("b"));
    EXPECT_FALSE(pc->isNameRemapped(CString("b")));
}

// Where a walk of the remappings comes back decides the name the error reports:
// the first name met twice, after any run of names that leads into the loop.
TEST_F(CollectorTest, RemapCycleReportsTheNameTheWalkComesBackTo)
{
    struct Case
    {
        std::vector<std::pair<const char*, const char*>> remaps;
        const char* start;
        const char* backTo;
    };
    const Case cases[] = {
        {{{"a", "b"}, {"b", "c"}, {"c", "b"}}, "a", "b"},
        {{{"t", "a"}, {"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "b"}, {"x", "y"}, {"y", "z"}}, "t", "b"},
        {{{"t", "a"}, {"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "b"}}, "c", "c"},
        {{{"plugin.band-one.gain-in-decibels", "plugin.band-two.gain-in-decibels"},
          {"plugin.band-two.gain-in-decibels", "plugin.band-three.gain-in-decibels"},
          {"plugin.band-three.gain-in-decibels", "plugin.band-two.gain-in-decibels"}},
         "plugin.band-one.gain-in-decibels",
         "plugin.band-two.gain-in-decibels"},
    };
    for (const Case& c : cases)
    {
        for (const auto& [from, to] : c.remaps)
            pc->addRemap(CString(from), CString(to));
        CError* error = nullptr;
        EXPECT_EQ(pc->getParamRemapped(CString(c.start), &error), nullptr) << c.start;
        const std::string text = errorText(error);
        const std::string expected =
            std::string("remapping of '") + c.start + "' comes back to '" + c.backTo + "'";
        EXPECT_NE(text.find(expected), std::string::npos) << text;
        for (const auto& [from, to] : c.remaps)
            pc->releaseRemap(CString(from));
    }
}

// A remapping given again with another replacement takes it and counts one more
// use; long and wide names come out whole.
TEST_F(CollectorTest, RemapReplacedByANewTargetKeepsItsUses)
{
    const CString from("plugin.band-one.gain-in-decibels");
    const CString first("plugin.band-two.gain-in-decibels");
    CString wide("plugin.band-three.gain-in-decibels.as-wide-text");
    wide.makeWide(wide.length());
    pc->addRemap(from, first);
    EXPECT_EQ(pc->getParamRemapped(from), pc->getParam(first));
    pc->addRemap(from, wide);
    EXPECT_EQ(pc->getParamRemapped(from), pc->getParam(wide));
    EXPECT_EQ(pc->getParamRemapped(from)->name(), wide);
    pc->releaseRemap(from);
    EXPECT_EQ(pc->getParamRemapped(from), pc->getParam(wide));
    pc->releaseRemap(from);
    EXPECT_FALSE(pc->isNameRemapped(from));
    EXPECT_EQ(pc->getParamRemapped(from), pc->getParam(from));
}

// The audio thread takes the remap lock while it builds a graph, so nothing may
// be allocated, freed or reported while it is held: entries are made and freed
// outside it, names copied out into storage sized outside it, and a loop reported
// after it. Names longer than a string's own storage take pooled blocks, which
// the checker sees only where each pooled block is a system allocation.
TEST_F(CollectorTest, RemapLockIsHeldWithoutAllocatingOrReporting)
{
    if (!HeldLockCheck::available())
        GTEST_SKIP() << HeldLockCheck::kUnavailable;
    const CString head("plugin.band-one.output.gain-in-decibels");
    const CString middle("plugin.band-two.output.gain-in-decibels.renamed");
    const CString tail("plugin.band-three.output.gain-in-decibels.renamed.to.the.final.name");
    CString wideTail = tail + ".wide";
    wideTail.makeWide(wideTail.length());
    CAudioParam* tailParam = pc->getParam(tail);
    CAudioParam* wideParam = pc->getParam(wideTail);

    const auto work = [&]
    {
        pc->addRemap(head, middle);
        pc->addRemap(middle, tail);
        pc->addRemap(head, middle);
        EXPECT_EQ(pc->getParamRemapped(head), tailParam);
        EXPECT_TRUE(pc->isNameRemapped(middle));
        pc->addRemap(middle, wideTail);
        EXPECT_EQ(pc->getParamRemapped(head), wideParam);
        pc->addRemap(wideTail, head);
        CError* error = nullptr;
        EXPECT_EQ(pc->getParamRemapped(head, &error), nullptr);
        EXPECT_NE(error, nullptr);
        deleteError(error);
        EXPECT_EQ(pc->getParamRemapped(middle), nullptr); // reported
        pc->releaseRemap(wideTail);
        for (int i = 0; i < 2; ++i)
        {
            pc->releaseRemap(middle);
            pc->releaseRemap(head);
        }
        EXPECT_EQ(pc->getParamRemapped(head), pc->getParam(head));
    };
    HeldLockCheck::expectClean("remaps", {&pc->remapLock()}, work);
}

// One thread changes the remappings (a new entry, a new replacement of a longer
// or wider name, a loop) and resolves while another resolves: every answer is one
// the remappings gave at some moment (ThreadSanitizer watches the hand-over).
TEST_F(CollectorTest, RemapsChangeWhileAnotherThreadResolves)
{
    const CString start("plugin.race.start");
    const CString inlineEnd("plugin.race.end");
    const CString longEnd("plugin.race.end.with-a-longer-name-than-a-string-holds-inline");
    CString wideEnd = longEnd + ".and-wider";
    wideEnd.makeWide(wideEnd.length());
    const CAudioParam* ends[] = {pc->getParam(inlineEnd), pc->getParam(longEnd), pc->getParam(wideEnd)};
    pc->addRemap(start, inlineEnd);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> loops{0};
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                CError* error = nullptr;
                const CAudioParam* p = pc->getParamRemapped(start, &error);
                const std::string text = errorText(error);
                if (!p && text.find("comes back to 'plugin.race.start'") != std::string::npos)
                    loops.fetch_add(1);
                else if (std::find(std::begin(ends), std::end(ends), p) == std::end(ends))
                    wrong.fetch_add(1);
            }
        });
    for (int i = 0; i < 3000; ++i)
    {
        pc->addRemap(inlineEnd, longEnd);
        if (pc->getParamRemapped(start) != ends[1])
            wrong.fetch_add(1);
        pc->addRemap(inlineEnd, wideEnd);
        if (i % 4 == 0)
        {
            pc->addRemap(wideEnd, start);
            pc->releaseRemap(wideEnd);
        }
        pc->releaseRemap(inlineEnd);
        pc->releaseRemap(inlineEnd);
        if (pc->getParamRemapped(start) != ends[0])
            wrong.fetch_add(1);
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(wrong.load(), 0) << "loops seen: " << loops.load();
    pc->releaseRemap(start);
    EXPECT_FALSE(pc->isNameRemapped(start));
}

// ---------------------------------------------------------------------------
// Pending changes

TEST_F(CollectorTest, MergesWhileNotProcessingAndAppendsWhileProcessing)
{
    CAudioParam* p = bound("p", "num");
    CAudioParamChangeContext none;
    EXPECT_EQ(pendingShape(), (std::vector<std::pair<int, int>>{})); // setDef was immediate
    const std::vector<double> v = {5, 6};
    p->applyChange(numbers(0, 0, v), nullptr, none);
    p->applyChange(numbers(0, 2, v), nullptr, none);
    p->applyChange(numbers(0, 1, v), nullptr, none);
    p->applyChange(numbers(1, 0, v), nullptr, none);
    p->applyChange(numbers(0, 7, v), nullptr, none); // widened to 4..8: touches 0..3 and merges
    EXPECT_EQ(pendingShape(), (std::vector<std::pair<int, int>>{{0, 9}, {1, 2}}));

    p->applyChange(numbers(0, 0, v), nullptr, none);
    p->applyChange(numbers(9999, 0, v), nullptr, none);
    p->applyChange(numbers(0, 0, v), nullptr, none);
    EXPECT_EQ(pendingShape(), (std::vector<std::pair<int, int>>{{0, 2}, {9999, 2}, {0, 2}}));

    {
        CScopedLock<CSpinLock> guard(env->spinLock);
        env->isProcessing = true;
    }
    p->applyChange(numbers(0, 0, v), nullptr, none);
    p->applyChange(numbers(0, 0, v), nullptr, none);
    EXPECT_EQ(pendingShape(), (std::vector<std::pair<int, int>>{{0, 2}, {0, 2}}));

    // A batch list: appended while processing, merged otherwise.
    CAudioParamChangeList* batch = new CAudioParamChangeList;
    CAudioParamChangeContext collect{nullptr, batch, false};
    p->applyChange(numbers(0, 0, v), nullptr, collect);
    p->applyChange(numbers(0, 1, v), nullptr, collect);
    pc->queueChanges(&batch);
    EXPECT_EQ(batch, nullptr);
    EXPECT_EQ(pendingShape(), (std::vector<std::pair<int, int>>{{0, 2}, {0, 102}}));
}

// The audio thread takes the environment's spin lock every block to take the
// pending list: a change queued after that makes its new list outside the lock.
TEST_F(CollectorTest, QueuedChangesAllocateNothingUnderTheEnvironmentLock)
{
    if (!HeldLockCheck::available())
        GTEST_SKIP() << HeldLockCheck::kUnavailable;
    CAudioParam* p = bound("p", "num");
    {
        CScopedLock<CSpinLock> guard(env->spinLock);
        env->isProcessing = true;
    }
    CAudioParamChangeContext none;
    const std::vector<double> v = {5, 6};
    const auto work = [&]
    {
        for (int block = 0; block < 3; ++block)
        {
            p->applyChange(numbers(0, 0, v), nullptr, none);
            p->applyChange(numbers(1, 0, v), nullptr, none);
            CAudioParamChangeList* list = pc->takePendingChanges();
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->first->next->next, nullptr);
            CAudioParamChangeRecord::freeList(*list);
            delete list;
        }
    };
    HeldLockCheck::expectClean("queued changes", {&env->spinLock}, work);
}

// Bindings beyond one block of records come from further blocks; released ones
// are handed out again before any new block is made, and each is its own record.
TEST_F(CollectorTest, BindingsSpanSeveralBlocksAndAreReused)
{
    CAudioParam* p = bound("p", "num");
    constexpr int kCount = 700;
    std::vector<uint8_t> dirty(kCount, 0);
    std::vector<uint32_t> masks(kCount, 0);
    CAudioParamStorage* storage = nullptr;
    std::vector<CAudioParamBinding*> made;
    for (int i = 0; i < kCount; ++i)
        made.push_back(p->addBinding(&storage, &dirty[size_t(i)], &masks[size_t(i)], -1, -1));
    std::vector<CAudioParamBinding*> sorted = made;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    CAudioParamChangeContext immediate{nullptr, nullptr, true};
    const std::vector<double> v = {3};
    p->applyChange(numbers(0, 0, v), nullptr, immediate);
    EXPECT_EQ(std::count(dirty.begin(), dirty.end(), uint8_t(1)), kCount);
    for (CAudioParamBinding* b : made)
        p->removeBinding(b);
    for (int i = 0; i < kCount; ++i)
    {
        CAudioParamBinding* b = p->addBinding(&storage, &dirty[size_t(i)], &masks[size_t(i)], -1, -1);
        EXPECT_TRUE(std::binary_search(sorted.begin(), sorted.end(), b)) << i;
        made[size_t(i)] = b;
    }
    for (CAudioParamBinding* b : made)
        p->removeBinding(b);
}

TEST_F(CollectorTest, AppliedChangesMarkTheMatchingConsumers)
{
    CAudioParam* p = bound("p", "num");
    uint8_t dirty[4] = {};
    uint32_t masks[4] = {9, 9, 9, 9};
    CAudioParamStorage* storage = nullptr;
    CAudioParamBinding* all = p->addBinding(&storage, &dirty[0], &masks[0], -1, -1);
    CAudioParamBinding* g1 = p->addBinding(&storage, &dirty[1], &masks[1], 1, -1);
    CAudioParamBinding* e5 = p->addBinding(&storage, &dirty[2], &masks[2], 0, 5);
    CAudioParamBinding* g7 = p->addBinding(&storage, &dirty[3], &masks[3], 7, -1);
    EXPECT_EQ(storage, &p->audioValues);
    EXPECT_EQ(masks[0], 3u); // two groups of defaults
    EXPECT_EQ(masks[1], 2u);
    EXPECT_EQ(masks[3], 0u);

    CAudioParamChangeContext none;
    const std::vector<double> v = {42};
    p->applyChange(numbers(1, 0, v), nullptr, none);
    EXPECT_EQ(group(p->audioValues, 1), (std::vector<double>{7})); // not yet on the audio side
    CAudioParamChangeList* list = pc->takePendingChanges();
    pc->applyChanges(&list);
    CAudioParamChangeRecord::freeList(*list);
    delete list;
    EXPECT_EQ(group(p->audioValues, 1), (std::vector<double>{42}));
    EXPECT_EQ(std::vector<uint8_t>(dirty, dirty + 4), (std::vector<uint8_t>{1, 1, 0, 0}));
    EXPECT_EQ(masks[0], 2u);

    // Immediate changes mark at once; an ending change reaches elements behind it.
    std::fill(dirty, dirty + 4, 0);
    CAudioParamChangeContext immediate{nullptr, nullptr, true};
    p->applyChange(numbers(0, 2, v, true), nullptr, immediate);
    EXPECT_EQ(std::vector<uint8_t>(dirty, dirty + 4), (std::vector<uint8_t>{1, 0, 1, 0}));
    EXPECT_EQ(masks[2], 1u);
    for (CAudioParamBinding* b : {all, g1, e5, g7})
        p->removeBinding(b);
    EXPECT_EQ(p->firstBinding(), nullptr);
}

// ---------------------------------------------------------------------------
// Host notifications

TEST_F(CollectorTest, TheLastLockReleasedDeliversEveryNotification)
{
    CAudioParam* a = pc->getParam(CString("a"));
    CAudioParam* b = pc->getParam(CString("b"));
    CRecordingBridge bridge;
    {
        CAudioParamLock first(a);
        auto* second = new CAudioParamLock(b);
        pc->queueNotification(&bridge, 1, 0.5);
        bridge.onDeliver = [&]
        {
            if (bridge.delivered.size() == 1)
                pc->queueNotification(&bridge, 2, 0.25); // queued during the delivery
        };
        delete second;
        EXPECT_TRUE(bridge.delivered.empty());
    }
    EXPECT_EQ(bridge.delivered, (std::vector<std::pair<uint32_t, double>>{{1, 0.5}, {2, 0.25}}));

    // A hold keeps delivery back until it ends.
    bridge.onDeliver = nullptr;
    pc->holdNotifications();
    {
        CAudioParamLock lock(a);
        pc->queueNotification(&bridge, 3, 1.0);
    }
    EXPECT_EQ(bridge.delivered.size(), 2u);
    pc->flushNotifications(1);
    EXPECT_EQ(bridge.delivered.size(), 3u);
}

// ---------------------------------------------------------------------------
// The change path of a parameter

TEST_F(CollectorTest, GapsAreWidenedWithDefaults)
{
    CAudioParam* p = bound("p", "num"); // group 0 holds 1, 2, 3
    CUpdateLog log;
    log.setNotifier(pc, int64_t(reinterpret_cast<intptr_t>(p)));
    const std::vector<double> v = {50, 60};
    CAudioParamChangeContext none;
    p->applyChange(numbers(0, 5, v), nullptr, none);
    EXPECT_EQ(group(p->values, 0), (std::vector<double>{1, 2, 3, 1, 1, 50, 60}));
    // Listeners see the widened change only.
    EXPECT_EQ(log.changes, (std::vector<std::pair<int, int>>{{3, 4}}));
    p->applyChange(numbers(2, 1, v), nullptr, none); // an empty group: element 0 from the defaults
    EXPECT_EQ(group(p->values, 2), (std::vector<double>{1, 50, 60}));
    log.setNotifier(nullptr, 0);
}

TEST_F(CollectorTest, SettersKeepToTheirDataTypes)
{
    CAudioParam* unbound = pc->getParam(CString("u"));
    unbound->setValue(0, nullptr, nullptr, 3);
    EXPECT_FALSE(unbound->values.isFormatted());

    CAudioParam* p = bound("p", "num");
    CUpdateLog log;
    log.setNotifier(pc, int64_t(reinterpret_cast<intptr_t>(p)));
    p->setValue(0, nullptr, nullptr, 9);
    EXPECT_EQ(group(p->values, 0), std::vector<double>{9});
    EXPECT_EQ(log.senders.back(), p); // the parameter stands in for a missing sender
    CAudioParamChangeContext none;
    p->setString(0, 0, CString("x"), nullptr, nullptr, none);
    CByteBuffer bytes(100);
    p->setRawData(0, 0, bytes, nullptr, nullptr, none);
    EXPECT_EQ(bytes.size(), 0); // taken over even when nothing is stored
    EXPECT_EQ(group(p->values, 0), std::vector<double>{9});
    log.setNotifier(nullptr, 0);

    CAudioParam* t = bound("t", "txt");
    EXPECT_EQ(str(t->getString(0, 1)), "second");
    t->setString(0, 1, CString("changed"), nullptr, nullptr, none);
    EXPECT_EQ(str(t->getString(0, 1)), "changed");
    EXPECT_EQ(str(t->getString(3, 1)), "second"); // a missing group reads the defaults
    EXPECT_EQ(str(t->getString(0, 9)), "first");  // beyond the defaults: the first
    EXPECT_EQ(str(t->getString(0, -1)), "");
    EXPECT_EQ(str(t->getString(-1, 0)), "");
    t->setValue(0, nullptr, nullptr, 1);
    EXPECT_EQ(str(t->getString(0, 0)), "first");
}

TEST_F(CollectorTest, SetDefAppliesDefaultsOnceAndKeepsAResetCopy)
{
    CAudioParam* p = pc->getParam(CString("p"));
    CUpdateLog log;
    log.setNotifier(pc, int64_t(reinterpret_cast<intptr_t>(p)));
    CAudioParamChangeContext none;
    p->setDef(def("num"), nullptr, none);
    EXPECT_EQ(log.changes.size(), 2u); // all groups from default group 0, then group 1
    EXPECT_EQ(group(p->values, 1), std::vector<double>{7});
    EXPECT_EQ(group(p->resetValues, 0), (std::vector<double>{1, 2, 3}));
    p->setDef(def("num"), nullptr, none);
    EXPECT_EQ(log.changes.size(), 2u);
    log.setNotifier(nullptr, 0);
    // The audio side got both changes through the pending list.
    EXPECT_EQ(pendingShape(), (std::vector<std::pair<int, int>>{{9999, 3}, {1, 1}}));
}

TEST_F(CollectorTest, InitDefTriesThePrefixesInOrder)
{
    CAudioParam* p = pc->getParam(CString("plugin.x.num"));
    CObjArray<CString> prefixes, paths;
    for (auto [prefix, path] : {std::pair{"plugin.", "defs.missing."}, std::pair{"plugin.x.", "defs."},
                                std::pair{"plugin.", "defs."}})
    {
        prefixes.add(prefix);
        paths.add(path);
    }
    CAudioParamChangeContext none;
    EXPECT_TRUE(p->initDef(prefixes, paths, nullptr, none));
    EXPECT_EQ(p->info(), &def("num"));
    CAudioParam* q = pc->getParam(CString("elsewhere.num"));
    EXPECT_FALSE(q->initDef(prefixes, paths, nullptr, none));
}

TEST_F(CollectorTest, UndoRecordsStorableChanges)
{
    CAudioParam* p = bound("p", "num");
    CAudioParamUndoData undo;
    CAudioParamChangeContext context{&undo, nullptr, false};
    const std::vector<double> v = {11};
    p->applyChange(numbers(0, 1, v, true), nullptr, context);
    CArray<CAudioParamUndoData::CReplay> replay;
    undo.collectChanges(false, replay);
    ASSERT_EQ(replay.count(), 1);
    EXPECT_EQ(replay[0].change.count, 3);
    undo.collectChanges(true, replay);
    EXPECT_EQ(replay[0].change.count, 2);
}

TEST_F(CollectorTest, EditingAStoredParameterNamesThePresetUser)
{
    CAudioParam* presetName = bound("plugin.reg-name", "preset-name");
    CObject* o = nullptr;
    CError* e = addObject(
        o, "audio:param-registry", "reg",
        {{"hierarchy", "plugin.x"}, {"param-collector", "pc"}, {"preset-name-param", "plugin.reg-name"}});
    ASSERT_EQ(e, nullptr) << errorText(e);
    pc->startRegistries();
    CAudioParam* p = bound("plugin.x.num", "num");
    EXPECT_EQ(str(presetName->getString(0, 0)), "Factory");
    CAudioParamUndoData undo;
    p->setPresetNamesToUser(nullptr, 0, &undo);
    EXPECT_EQ(str(presetName->getString(0, 0)), "User");
    EXPECT_EQ(undo.params().count(), 0); // the name parameter is not storable
}

} // namespace
