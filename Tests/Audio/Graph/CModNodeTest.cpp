#include "Audio/Graph/CModNode.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "ProcessTestSupport.h"

#include <memory>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

class NodeTest : public ProcessFixture, public testing::WithParamInterface<int>
{
};

// Every destination gets the arriving buffer itself, one reference each; with no
// link nothing is handed on and nothing leaks.
TEST_P(NodeTest, HandsTheSameBufferToEveryLink)
{
    const int links = GetParam();
    CError* e = loadShared(
        "<shared><core:object _name=\"audio\"><audio:modNode _name=\"n\"/></core:object></shared>");
    ASSERT_EQ(e, nullptr) << errorText(e);
    CString name("plugin.n");
    CAudioProcessBase* p = nullptr;
    e = find<CAudioProcessDefBase>("audio.n")->createInstance(&p, &name, &context, 0, 0, pool, false, false);
    ASSERT_EQ(e, nullptr) << errorText(e);
    std::unique_ptr<CAudioProcessBase> node(p);
    ASSERT_NE(dynamic_cast<CModNode*>(p), nullptr);
    std::unique_ptr<TestSource> source(make<TestSource>("plugin.src"));
    std::vector<std::unique_ptr<TestSink>> sinks;
    source->addInputLink(p, 0, 0);
    for (int i = 0; i < links; ++i)
    {
        sinks.emplace_back(make<TestSink>("plugin.sink"));
        p->addInputLink(sinks.back().get(), 0, 0);
    }
    source->setChannels({{1, 0, 7}, {0, 0, 7}}, 48000.0);
    source->signal = [](int ch, uint64_t n)
    {
        return double(ch) + 0.001 * double(n);
    };
    for (int b = 0; b < 3; ++b)
    {
        source->process();
        p->process();
        // The node's own reference is gone; one per destination remains (with none,
        // the buffer went back to the pool).
        for (int ch = 0; links > 0 && ch < 2; ++ch)
            EXPECT_EQ(CAudioBufferPool::refCount(source->lastBuffers[ch]), uint32_t(links)) << ch;
        for (auto& s : sinks)
            s->process();
        for (auto& s : sinks)
        {
            ASSERT_EQ(s->seen.size(), 2u);
            // Channels arrive by number: code 0 first.
            EXPECT_EQ(s->seen[0], source->lastBuffers[1]);
            EXPECT_EQ(s->seen[1], source->lastBuffers[0]);
            EXPECT_EQ(s->sampleRate, 48000.0);
            EXPECT_EQ(s->port0()->slots[0].latency, 7);
        }
    }
    source->unlink();
    p->unlink();
}

INSTANTIATE_TEST_SUITE_P(Links, NodeTest, testing::Values(0, 1, 3));

} // namespace
