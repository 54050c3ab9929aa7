// One parameter changed from an editor thread and from the audio thread, which
// also takes and applies the pending changes, and its definition bound again
// while another thread rebinds it; run under ThreadSanitizer too.
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "ParamLockProbe.h"
#include "ParamTestSupport.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace zun;
using namespace zuntest;

namespace
{

class ParamThreadTest : public SharedTreeFixture
{
protected:
    void SetUp() override
    {
        SharedTreeFixture::SetUp();
        static bool registered = false;
        if (!registered)
        {
            registered = true;
            static const CCreatorEntry table[] = {creatorEntry<CAudioEnv>("test:audio-env"), kEndOfCreators};
            deleteError(registerCreatorTable(table));
        }
        CError* e = loadShared(R"(<shared>
            <audio:cvt-real _name="real" decimals="2"/>
            <audio:param _name="num" element-size="1" is-storable="true" converter="shared::real"
                         min-values="0" max-values="1000000" def-values="0;0"/>
            <audio:param _name="other" element-size="1" is-storable="true" converter="shared::real"
                         min-values="0" max-values="1000000" def-values="7;7"/>
          </shared>)");
        ASSERT_EQ(e, nullptr) << errorText(e);
        CObject* o = nullptr;
        ASSERT_EQ(errorText(addObject(o, "test:audio-env", "env", {})), "");
        env = objectAs<CAudioEnv>(o);
        ASSERT_EQ(errorText(addObject(o, "audio:param-collector", "pc", {{"env", "env"}})), "");
        pc = objectAs<CAudioParamCollector>(o);
    }

    CAudioEnv* env = nullptr;
    CAudioParamCollector* pc = nullptr;
};

CAudioParamChange oneValue(int group, const double& value)
{
    CAudioParamChange c;
    c.group = group;
    c.count = 1;
    c.endsList = true;
    c.valuesPerElement = 1;
    c.values = &value;
    return c;
}

TEST_F(ParamThreadTest, EveryChangeReachesTheAudioSideOnceInOrder)
{
    CAudioParam* p = pc->getParam(CString("p"));
    CAudioParamChangeContext immediate{nullptr, nullptr, true};
    p->setDef(find<CAudioParamDef>("num")->info, nullptr, immediate);
    {
        CScopedLock<CSpinLock> guard(env->spinLock);
        env->isProcessing = true;
    }
    constexpr int kEditorChanges = 3000;
    constexpr int kAutomation = 1000;
    std::atomic<bool> editorDone{false};
    std::vector<double> seen[2];
    uint8_t dirty = 0;
    uint32_t mask = 0;
    CAudioParamStorage* audio = nullptr;
    CAudioParamBinding* binding = p->addBinding(&audio, &dirty, &mask, -1, -1);

    const auto consume = [&]
    {
        CAudioParamChangeList* list = pc->takePendingChanges();
        if (!list)
            return;
        for (auto* r = list->first; r; r = r->next)
            if (r->param == p && r->count == 1)
                seen[r->group].push_back(r->values[0]);
        pc->applyChanges(&list);
        CAudioParamChangeRecord::freeList(*list);
        delete list;
    };
    std::thread audioThread(
        [&]
        {
            int automation = 0;
            while (!editorDone.load(std::memory_order_acquire) || automation < kAutomation)
            {
                if (automation < kAutomation)
                {
                    // Host automation: the same parameter, through its lock.
                    const double v = ++automation;
                    CAudioParamChangeContext none;
                    p->applyChange(oneValue(1, v), nullptr, none);
                }
                consume();
            }
            consume();
        });
    std::thread editorThread(
        [&]
        {
            for (int i = 1; i <= kEditorChanges; ++i)
            {
                const double v = i;
                CAudioParamChangeContext none;
                p->applyChange(oneValue(0, v), nullptr, none);
            }
            editorDone.store(true, std::memory_order_release);
        });
    editorThread.join();
    audioThread.join();
    consume();

    ASSERT_EQ(int(seen[0].size()), kEditorChanges);
    ASSERT_EQ(int(seen[1].size()), kAutomation);
    for (int i = 0; i < kEditorChanges; ++i)
        ASSERT_EQ(seen[0][size_t(i)], i + 1);
    for (int i = 0; i < kAutomation; ++i)
        ASSERT_EQ(seen[1][size_t(i)], i + 1);
    EXPECT_EQ(p->audioValues.getValue(0, 0, 0, -1), kEditorChanges);
    EXPECT_EQ(p->audioValues.getValue(1, 0, 0, -1), kAutomation);
    EXPECT_EQ(p->values.getValue(0, 0, 0, -1), kEditorChanges);
    EXPECT_EQ(dirty, 1);
    p->removeBinding(binding);
}

// The first default of a record, and the first value of group 0 as the parameter holds it.
double firstDefault(const CAudioParamInfo& info)
{
    return info.defaults.getValue(0, 0, 0, -1);
}

double firstValue(const CAudioParam& p)
{
    return p.values.getValue(0, 0, 0, -1);
}

// An audio-thread rebuild binds the definitions its parameters hold already: it
// must neither wait for the lock the main thread holds during an edit nor touch
// the values. Another record still goes through the lock and applies its defaults.
TEST_F(ParamThreadTest, BindingTheBoundRecordAgainNeedsNoLock)
{
    const CAudioParamInfo& num = find<CAudioParamDef>("num")->info;
    const CAudioParamInfo& other = find<CAudioParamDef>("other")->info;
    ASSERT_NE(firstDefault(num), firstDefault(other));
    CAudioParam* p = pc->getParam(CString("p"));
    CAudioParamChangeContext immediate{nullptr, nullptr, true};
    p->setDef(num, nullptr, immediate);
    p->setValue(0, nullptr, nullptr, 5.0);

    EXPECT_TRUE(runsWhileLocked({p},
                                [&]
                                {
                                    CAudioParamChangeContext context{nullptr, nullptr, true};
                                    p->setDef(num, nullptr, context);
                                }));
    EXPECT_EQ(p->info(), &num);
    EXPECT_EQ(firstValue(*p), 5.0);

    EXPECT_FALSE(runsWhileLocked(
        {p},
        [&]
        {
            CAudioParamChangeContext context{nullptr, nullptr, true};
            p->setDef(other, nullptr, context);
        },
        std::chrono::milliseconds(200)))
        << "a new record was bound without the lock";
    EXPECT_EQ(p->info(), &other);
    EXPECT_EQ(firstValue(*p), firstDefault(other));
}

// A rebuild that binds the record another thread is still binding returns only
// once that thread's defaults are in place, as it did when it always waited for
// the lock. A listener holds the binding thread inside its first change.
TEST_F(ParamThreadTest, BindingARecordStillBeingBoundWaitsForItsDefaults)
{
    struct Pause : CUpdateListener
    {
        void onUpdate(const CUpdateRecord*) override
        {
            inside.store(true);
            while (!resume.load())
                std::this_thread::yield();
        }
        std::atomic<bool> inside{false};
        std::atomic<bool> resume{false};
    };
    const CAudioParamInfo& num = find<CAudioParamDef>("num")->info;
    const CAudioParamInfo& other = find<CAudioParamDef>("other")->info;
    CAudioParam* p = pc->getParam(CString("p"));
    CAudioParamChangeContext immediate{nullptr, nullptr, true};
    p->setDef(num, nullptr, immediate);
    p->setValue(0, nullptr, nullptr, 5.0);
    Pause pause;
    pause.setNotifier(pc, int64_t(reinterpret_cast<intptr_t>(p)));
    const auto bindOther = [&]
    {
        CAudioParamChangeContext context{nullptr, nullptr, true};
        p->setDef(other, nullptr, context);
    };

    std::thread binder(bindOther);
    while (!pause.inside.load())
        std::this_thread::yield();
    EXPECT_EQ(p->info(), &other);
    std::future<void> second = std::async(std::launch::async, bindOther);
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "returned before the other thread's defaults were in place";
    pause.resume.store(true);
    binder.join();
    second.get();
    pause.setNotifier(nullptr, 0);
    EXPECT_EQ(firstValue(*p), firstDefault(other));
}

// One thread rebinds the parameter back and forth while another binds the first
// record again and again and reads the record it finds: every record read is
// whole, and under the lock the values are always the bound record's defaults.
// The rebinder goes on until the other thread has made its rounds; the count is
// relaxed so that it orders nothing ThreadSanitizer would otherwise see race.
TEST_F(ParamThreadTest, BindingTheBoundRecordRacesARebind)
{
    const CAudioParamInfo& num = find<CAudioParamDef>("num")->info;
    const CAudioParamInfo& other = find<CAudioParamDef>("other")->info;
    CAudioParam* p = pc->getParam(CString("p"));
    CAudioParamChangeContext immediate{nullptr, nullptr, true};
    p->setDef(num, nullptr, immediate);

    constexpr int kRounds = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    int unknown = 0;
    int mismatched = 0;
    std::thread rebuilder(
        [&]
        {
            for (int i = 0; !done.load(std::memory_order_relaxed); ++i)
            {
                CAudioParamChangeContext context{nullptr, nullptr, true};
                p->setDef(num, nullptr, context);
                const CAudioParamInfo* seen = p->info();
                unknown += seen != &num && seen != &other;
                unknown += !(seen->name == num.name) && !(seen->name == other.name);
                // Not every round: the lock would order the reads before the next rebind.
                if (i % 16 == 0)
                {
                    CAudioParamLock lock(p);
                    mismatched += firstValue(*p) != firstDefault(*p->info());
                }
                rounds.fetch_add(1, std::memory_order_relaxed);
            }
        });
    for (int i = 0; rounds.load(std::memory_order_relaxed) < kRounds; ++i)
    {
        CAudioParamChangeContext context{nullptr, nullptr, true};
        p->setDef(i % 2 ? num : other, nullptr, context);
    }
    done.store(true, std::memory_order_relaxed);
    rebuilder.join();
    CAudioParamChangeContext context{nullptr, nullptr, true};
    p->setDef(num, nullptr, context);

    EXPECT_EQ(unknown, 0);
    EXPECT_EQ(mismatched, 0);
    EXPECT_EQ(p->info(), &num);
    EXPECT_EQ(firstValue(*p), firstDefault(num));
}

} // namespace
