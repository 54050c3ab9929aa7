// A knob drag on the main thread against a real product instance whose audio
// thread processes blocks all the while (run it under ThreadSanitizer): the
// values travel as messages, the audio side ends at the last value set, and the
// drag is one undo entry.
#include "ProductEditor.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Messages/CAudioInterfaceBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace zun;
using namespace zuntest;

namespace
{

TEST(ProductDragThreadTest, DragWhileTheAudioThreadProcesses)
{
    ASSERT_EQ(registerEditorCreators(), "");
    ProductInstance w;
    ASSERT_EQ(w.start(48000.0), "");
    ProductEditor editor;
    ASSERT_EQ(editor.open(w, 2), "");
    CUIParam* knob = editor.params[0];
    ASSERT_TRUE(knob->isActive());

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            std::vector<std::vector<double>> in(2, std::vector<double>(256, 0.25));
            std::vector<std::vector<double>> out(2, std::vector<double>(256));
            while (!stop.load())
            {
                w.block(in, out, 0, 256);
                blocks.fetch_add(1);
            }
        });

    double last = 0.0;
    knob->beginChange(false, CUIParam::kNoUndo, nullptr, false);
    for (int step = 0; step <= 200; ++step)
    {
        last = 0.2 + 0.003 * step;
        knob->setNormValue(0, -1, CUIParamValue{{last, 0.0, 0.0, 0.0}});
        if (step % 20 == 0)
            std::this_thread::yield();
    }
    knob->endChange(false);
    editor.deliver();

    // Let the audio thread run a few blocks after the last change.
    const int target = blocks.load() + 4;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (blocks.load() < target && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    audio.join();
    editor.deliver();

    const double expected = editor.bridge->normToValue(0, last);
    {
        CAudioParam* p = w.param("eq.gain");
        CAudioParamLock lock(p);
        ASSERT_GT(p->values.elementCount(0), 0);
        EXPECT_NEAR(p->values.groupValues(0)[0], expected, 1e-12);
    }
    double copy = 0.0;
    editor.bridge->getValues(0, 0, &copy);
    EXPECT_NEAR(copy, expected, 1e-12);
    EXPECT_GT(editor.owners[1]->changes, 200);

    CObjArray<CString> names;
    int32_t position = 0;
    w.interfaceBase()->getHistory(names, position);
    ASSERT_GE(names.count(), 2);
    EXPECT_EQ(std::string(CUTF8Buffer(names[names.count() - 1]).c_str()).rfind("Gain change", 0), 0u);
    editor.close();
}

} // namespace
