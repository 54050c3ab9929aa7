// The audio thread's share of visualisation: posting a frame into the own queue
// (taken by a request every 64 frames, as a display asks 30-60 times a second),
// and an export slot's entry added and expired. The main thread's share: one
// spectrum frame written into a "viz-data" message. Items are frames.
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Runtime/CAudioVizData.h"
#include "Audio/Viz/CAudioVizSlotManager.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <benchmark/benchmark.h>

namespace
{

using namespace zun;

void BM_VizPostOwnQueue(benchmark::State& state)
{
    auto* collector = new CAudioVizCollector;
    CAudioVizCollector::CSource* source = collector->getSource(CString("meter"));
    source->listeners = 1; // as the block loop leaves it after a listen
    int posted = 0;
    for (auto _ : state)
    {
        auto* frame = new CAudioVizDataMeter;
        frame->level = 0.5;
        collector->postData(source, frame);
        if (++posted % 64 == 0)
            collector->clearData();
    }
    collector->clearData();
    delete collector;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VizPostOwnQueue);

void BM_VizSlotEntry(benchmark::State& state)
{
    CAudioVizSlotManager manager;
    CAudioVizSlotManager::CSlot* slot = manager.claimSlot(0, 1);
    const CString name("modSpectrum");
    double now = 0.0;
    for (auto _ : state)
    {
        manager.addEntry(*slot, name, new CAudioVizDataMeter, 1, now);
        now += 0.01;
        manager.expireEntries(*slot, now);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VizSlotEntry);

void BM_VizWriteSpectrum(benchmark::State& state)
{
    CAudioVizDataSpectrum spectrum;
    spectrum.setBinCount(int(state.range(0)));
    for (int i = 0; i < spectrum.bins.count(); ++i)
        spectrum.bins[i] = 1.0 / (i + 1);
    CWriteSeqBuffer out;
    for (auto _ : state)
    {
        CError* e = spectrum.writeFrame(out);
        benchmark::DoNotOptimize(e);
        out.clear();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * (64 + 8 * state.range(0)));
}
BENCHMARK(BM_VizWriteSpectrum)->Arg(1025)->Arg(4097);

} // namespace
