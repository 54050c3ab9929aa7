// One parameter changed from an editor thread and from the audio thread, which
// also takes and applies the pending changes; run under ThreadSanitizer too.
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "ParamTestSupport.h"

#include <atomic>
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

} // namespace
