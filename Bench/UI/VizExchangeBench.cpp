// One "viz-data" message as the editor reads it up to 144 times a second on its
// main thread: 16 spectrum frames of 4097 bins (8192-point FFTs), all due, read
// from the payload and handed to the 16 listeners of their visualisation name.
// Each listener copies the bins it is lent, as a display does.
#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Messages/MessageCreators.h"
#include "UI/Controls/Analysis/CVizExchange.h"
#include "UI/Controls/Analysis/CVizListener.h"
#include "UI/Controls/Analysis/UIAnalysisCreators.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace zun;

namespace
{

// Builds a small object tree around a viz-exchange object, registers listeners with it, encodes
// one message and replays that message in the timed loop. The message is laid out as a time, a
// frame count, a name, the frames and a closing zero word. Encoding happens once, so an iteration
// covers only reading the payload and delivering it. A failure during set-up aborts the process,
// while a failed read ends the run with an error.
constexpr int kBins = 4097;
constexpr int kFrames = 16;
constexpr int kListeners = 16;

class CCopyingListener : public CVizListener
{
public:
    void onVizInactive() override {}
    void onVizData(const CString&, const CAudioVizData& frame) override
    {
        // The cast is unchecked and relies on the message below holding spectrum frames only.
        const auto& spectrum = static_cast<const CAudioVizDataSpectrum&>(frame);
        // Only the first delivery allocates; later frames have the same bin count, so the vector
        // keeps its storage and the copy dominates.
        kept.resize(size_t(spectrum.bins.count()));
        std::memcpy(kept.data(), spectrum.bins.data(), kept.size() * sizeof(double));
    }
    std::vector<double> kept;
};

// The attribute is set before init and initAttrs, and each step runs only if the one before gave
// no error. Aborting is simplest here, since later objects refer to earlier ones by name.
CObject* add(CObject* parent, const char* tag, const char* name, const char* attr, const char* value)
{
    CObject* child = nullptr;
    CError* e = parent->addChild(child, tag, name, false);
    if (!e && attr)
        e = child->setAttr(attr, value, false);
    if (!e)
        e = child->init();
    if (!e)
        e = child->initAttrs();
    if (e)
    {
        printErrors(e);
        deleteError(e);
        std::abort();
    }
    return child;
}

void BM_VizExchangeSpectrumMessage(benchmark::State& state)
{
    // Runs again whenever the library calls this function again; an error from registration is
    // dropped.
    deleteError(registerCreatorTable(g_messageCreators));
    deleteError(registerCreatorTable(g_uiAnalysisCreators));
    CObject* shared = new CObject;
    shared->initRoot(nullptr);
    g_sharedObject = shared;
    auto* info = new CRootObjectInfo;
    info->init();
    auto* root = new CObject;
    root->initRoot(info);
    add(root, "other:param-interface-base-connector-uni", "base-connector", nullptr, nullptr);
    add(root, "other:param-interface-client-connector-uni", "client-connector", "base-connector",
        "base-connector");
    add(root, "audio:interface-client", "client", "client-connector", "client-connector");
    auto* exchange =
        objectAs<CVizExchange>(add(root, "ui:viz-exchange", "viz-exchange", "interface-client", "client"));
    // Sized once and not grown afterwards, so the element addresses given to the exchange stay
    // valid.
    std::vector<CCopyingListener> listeners(kListeners);
    // Odd listeners pass -1 last and even ones i / 2: listener 6 passes 3, listener 7 passes -1.
    // The even ones thus cover 0 to 7, the same range as the frames' channel field.
    for (int i = 0; i < kListeners; ++i)
        exchange->addListener(&listeners[size_t(i)], CString("analyser"), -1, -1, i % 2 ? -1 : i / 2);

    CWriteSeqBuffer writer;
    const double now = 10.0;
    const uint32_t count = kFrames;
    const uint32_t end = 0;
    CError* e = writer.write(&now, 8);
    if (!e)
        e = writer.write(&count, 4);
    if (!e)
        e = writer.writeString(CString("analyser"));
    for (int f = 0; f < kFrames && !e; ++f)
    {
        CAudioVizDataSpectrum frame;
        frame.channel = uint32_t(f % 8);
        // Slightly earlier than the message time of 10.0, so the frame is already due when read.
        frame.time = 9.99;
        frame.sampleRate = 48000;
        frame.fftLength = 8192;
        frame.setBinCount(kBins);
        for (int k = 0; k < kBins; ++k)
            frame.bins[k] = 1.0 / (1 + k + f);
        e = frame.writeFrame(writer);
    }
    if (!e)
        e = writer.write(&end, 4);
    if (e)
    {
        printErrors(e);
        deleteError(e);
        std::abort();
    }
    std::vector<uint8_t> payload(size_t(writer.getSize()));
    writer.copyTo(payload.data());

    for (auto _ : state)
    {
        // A new reader per iteration starts again at the first byte of the same payload.
        CMemoryReader reader(payload.data(), int32_t(payload.size()));
        if (CError* error = exchange->onVizData(reader))
        {
            deleteError(error);
            state.SkipWithError("viz-data did not read");
            break;
        }
        benchmark::DoNotOptimize(listeners[0].kept.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
    // The tree goes before the shared object, and the global is cleared before that object's
    // release so that it does not dangle.
    root->release();
    g_sharedObject = nullptr;
    shared->release();
}

BENCHMARK(BM_VizExchangeSpectrumMessage)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
