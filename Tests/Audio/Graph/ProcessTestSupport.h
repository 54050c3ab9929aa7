// Test processes of the graph tests: a source leaf that publishes channels with
// chosen latencies and fills fresh pooled buffers from a signal, a sink leaf that
// gathers its inputs and records port 0, the definition class that makes them,
// and a fixture holding one instance's context (pools, environment, collector).
#pragma once

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Params/CAudioParamChangeRecord.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "GraphTestSupport.h"

#include <functional>
#include <vector>

namespace zuntest
{

// Hands a buffer to every input format of a leaf's output links, as a producer does.
inline void publish(zun::CAudioProcessBase& p, int32_t code, double* b, uint32_t n)
{
    const auto& formats = p.outputFormats();
    if (formats.count() == 0)
    {
        zun::CAudioBufferPool::release(b);
        return;
    }
    for (int i = 1; i < formats.count(); ++i)
        zun::CAudioBufferPool::retain(b);
    for (zun::CAudioChannelFormat* f : formats)
    {
        f->publish(n, p.currentPass());
        zun::CAudioChannelDesc* d = f->descOf(code);
        if (!d)
        {
            zun::CAudioBufferPool::release(b);
            continue;
        }
        if (d->buffer)
            zun::CAudioBufferPool::release(d->buffer);
        d->buffer = b;
    }
}

class TestSource : public zun::CAudioProcessBase
{
public:
    // Publishes the layout into every existing output link.
    void setChannels(const std::vector<zun::CAudioChannelRecord>& records, double rate)
    {
        outChannelCount = uint32_t(records.size());
        for (size_t i = 0; i < records.size(); ++i)
            outChannels[i] = records[i];
        outSampleRate = rate;
        for (zun::CAudioChannelFormat* f : outputFormats())
            f->assign(outChannels, outChannelCount, outSampleRate);
    }
    void process() noexcept override
    {
        for (uint32_t i = 0; i < outChannelCount; ++i)
        {
            auto* b = static_cast<double*>(zun::CAudioBufferPool::acquire(pool, int32_t(block * 8)));
            for (uint32_t n = 0; n < block; ++n)
                b[n] = signal ? signal(int(i), position + n) : 0.0;
            lastBuffers[i] = b;
            publish(*this, outChannels[i].code, b, block);
        }
        position += block;
    }

    std::function<double(int, uint64_t)> signal;
    uint64_t position = 0;
    uint32_t block = 64;
    double* lastBuffers[32] = {};
};

class TestSink : public zun::CAudioProcessBase
{
public:
    zun::CError* init() override
    {
        if (definition && definition->getAttrBool("fail-init"))
            return zun::raiseError("@zunstr_TestSink_init_Failed Test sink refused.");
        return nullptr;
    }
    void registerParams() override
    {
        ++registerCalls;
        allocParamById(0, &value0, &mask0);
        allocParamById(1, &value1, &mask1);
        allocParamById(2, &value2, &mask2);
    }
    void update() noexcept override
    {
        ++updates;
        if (formatChanged)
            ++formatUpdates;
        lastMask0 = mask0;
    }
    void process() noexcept override
    {
        gatherInputs();
        zun::CAudioProcessPort* p = port0();
        if (record)
        {
            if (out.size() < p->channelCount)
                out.resize(p->channelCount);
            seen.assign(p->channelCount, nullptr);
            for (uint32_t k = 0; k < p->channelCount; ++k)
            {
                const double* b = p->buffer(int(k));
                seen[k] = b;
                if (b)
                    out[k].insert(out[k].end(), b, b + blockLength);
            }
        }
        releaseInputs();
    }
    ~TestSink() override { ++destroyed(); }
    static int& destroyed()
    {
        static int count = 0;
        return count;
    }

    bool record = true;
    int registerCalls = 0;
    int updates = 0;
    int formatUpdates = 0;
    const zun::CAudioParamStorage* value0 = nullptr;
    const zun::CAudioParamStorage* value1 = nullptr;
    const zun::CAudioParamStorage* value2 = nullptr;
    uint32_t mask0 = 0, mask1 = 0, mask2 = 0, lastMask0 = 0;
    std::vector<std::vector<double>> out;
    std::vector<const double*> seen;
};

// "test:process-def": makes a sink, or a source with kind="source".
class TestProcessDef : public zun::CAudioProcessDefBase
{
public:
    zun::CAudioProcessBase* createProcess() const override
    {
        if (zun::CString::compare(getAttrString("kind"), "source") == 0)
            return new TestSource;
        return new TestSink;
    }
};

inline void registerProcessTestCreators()
{
    registerGraphCreators();
    static bool done = false;
    if (done)
        return;
    done = true;
    static const zun::CCreatorEntry entries[] = {zun::creatorEntry<TestProcessDef>("test:process-def"),
                                                 zun::kEndOfCreators};
    zun::CError* e = zun::registerCreatorTable(entries);
    EXPECT_EQ(e, nullptr) << errorText(e);
}

// One instance: the context record with pools and collector, beside the definitions.
class ProcessFixture : public GraphTreeFixture
{
protected:
    void SetUp() override
    {
        GraphTreeFixture::SetUp();
        registerProcessTestCreators();
        makeCollector();
        context.pools = &pools;
        context.collector = collector;
        pool = pools.getPool(0);
    }
    void TearDown() override
    {
        GraphTreeFixture::TearDown();
        pools.clear();
    }
    // Delivers pending parameter changes as the audio side does at a sub-block start.
    void deliverChanges()
    {
        if (zun::CAudioParamChangeList* list = collector->takePendingChanges())
        {
            collector->applyChanges(&list);
            if (list)
            {
                zun::CAudioParamChangeRecord::freeList(*list);
                delete list;
            }
        }
    }
    // A sink made directly (not through the factory), tied to this instance.
    template <typename T>
    T* make(const char* processName = "plugin.p")
    {
        auto* p = new T;
        names.emplace_back(std::make_unique<zun::CString>(processName));
        p->name = names.back().get();
        p->pool = pool;
        p->context = &context;
        p->envLink = &pools;
        return p;
    }

    zun::CKORVAContextTable pools;
    zun::CAudioProcessContext context;
    zun::CAudioBufferPool* pool = nullptr;
    std::vector<std::unique_ptr<zun::CString>> names;
};

} // namespace zuntest
