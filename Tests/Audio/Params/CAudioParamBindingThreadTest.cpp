// Consumers bound on the main thread (a graph piece being prepared) while the
// audio thread changes the parameter's group count on the audio side; run under
// ThreadSanitizer too, where a read of the audio side's shape outside the
// binding lock's order is reported.
#include "CollectorFixture.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

struct GrowPath
{
    const char* name;
    // The audio thread stores the change at once (host automation), else it
    // takes it from the pending list the main thread queued it on.
    bool immediate;
};

const GrowPath kGrowPaths[] = {{"pending list", false}, {"host automation", true}};

// Every round starts from the defaults' two groups on the audio side; the audio
// thread then stores a value into a group it did not hold while the main thread
// binds one consumer of every group and one of that group. Whichever comes
// first, both end up marked for the new group and read its value: the binding
// made before the change is signalled by it, the one made after counts it in.
TEST_F(CollectorTest, ConsumersBoundWhileTheAudioSideGrowsAreMarkedForTheNewGroup)
{
    CAudioParam* p = bound("p", "num");
    constexpr int kRounds = 1500;
    for (const GrowPath& path : kGrowPaths)
    {
        SCOPED_TRACE(path.name);
        std::atomic<int> go{-1};
        std::atomic<int> done{-1};
        double grown[kRounds];
        const auto growth = [&](int round)
        {
            CAudioParamChange c = numbers(2 + round % 29, 0, {}, true);
            c.count = 1;
            c.values = &grown[round];
            c.setFormat(p->values.format());
            return c;
        };
        std::thread audio(
            [&]
            {
                for (int r = 0; r < kRounds; ++r)
                {
                    while (go.load(std::memory_order_acquire) != r)
                        std::this_thread::yield();
                    if (path.immediate)
                        pc->queueChange(p, growth(r), true);
                    else if (CAudioParamChangeList* list = pc->takePendingChanges())
                    {
                        pc->applyChanges(&list);
                        CAudioParamChangeRecord::freeList(*list);
                        delete list;
                    }
                    done.store(r, std::memory_order_release);
                }
            });
        int missed = 0;
        int firstMissed = -1;
        uint32_t firstMask = 0;
        for (int r = 0; r < kRounds; ++r)
        {
            const int g = 2 + r % 29;
            grown[r] = 100 + r;
            // Back to the defaults' groups, stored while the audio thread waits.
            const CAudioParamInfo& info = def("num");
            for (int dg = 0; dg < info.defaults.groupCount(); ++dg)
            {
                CAudioParamChange c = numbers(dg == 0 ? CAudioParamChange::kAllGroups : dg, 0, {}, true);
                c.count = info.defaults.elementCount(dg);
                c.values = info.defaults.groupValues(dg);
                c.setFormat(info.format());
                c.items = &info.defaults.items();
                pc->queueChange(p, c, true);
            }
            ASSERT_EQ(p->audioValues.groupCount(), 2);
            if (!path.immediate)
                pc->queueChange(p, growth(r), false);
            uint8_t dirty[2] = {};
            uint32_t masks[2] = {};
            CAudioParamStorage* storage[2] = {};
            go.store(r, std::memory_order_release);
            CAudioParamBinding* every = p->addBinding(&storage[0], &dirty[0], &masks[0], -1, -1);
            CAudioParamBinding* own = p->addBinding(&storage[1], &dirty[1], &masks[1], g, -1);
            while (done.load(std::memory_order_acquire) != r)
                std::this_thread::yield();
            for (int k = 0; k < 2; ++k)
            {
                const bool ok = ((masks[k] >> g) & 1) && storage[k]->getValue(g, 0, 0, -1.0) == 100 + r;
                if (!ok && missed++ == 0)
                {
                    firstMissed = r;
                    firstMask = masks[k];
                }
            }
            p->removeBinding(own);
            p->removeBinding(every);
        }
        audio.join();
        EXPECT_EQ(missed, 0) << "first in round " << firstMissed << ", mask " << firstMask;
        EXPECT_EQ(p->firstBinding(), nullptr);
    }
}

} // namespace
