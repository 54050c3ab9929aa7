// The real editor headless with the audio stopped (no block processed): once
// the spectrum and the meters have nothing new, nothing on the editor's loop
// ticks at the frame rate any more, the render timer takes no ticks at all, and
// a change (the host setting a parameter, the pointer moving) is drawn in the
// frame after it.
#include "CEditorHarness.h"

#include "Core/Threads/CTimerQueued.h"
#include "Platform/CHeadless.h"
#include "UI/Controls/Analysis/CVizExchange.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CUpdateTimerGroup.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <string>

using namespace zun::snapshot;

namespace
{

// Frames of the harness's clock (1/60 s each) the editor gets to come to rest:
// a generous bound, the rest itself needs about 3 s of them.
constexpr int kFramesToRest = 60 * 30;

// The editor's update-timer groups whose main-loop timer calls more often than
// every `seconds` ("member: interval" each); a group at rest without a poll
// has none.
std::string groupsFasterThan(zun::CObject* uiRoot, double seconds)
{
    std::string found;
    auto* shared = dynamic_cast<zun::CWindowSharedData*>(uiRoot->findObject("ui.window-shared-data"));
    if (!shared)
        return "no window shared data";
    for (int i = 0; i < shared->childCount(); ++i)
    {
        auto* group = dynamic_cast<zun::CUpdateTimerGroup*>(shared->child(i));
        if (!group || group->rate() == zun::CUpdateTimerGroup::Rate::kStopped)
            continue;
        auto* system = dynamic_cast<zun::CTimerQueued*>(group->systemTimer());
        if (!system || !system->isInstalled() || system->interval() >= seconds - 1e-9)
            continue;
        for (int k = 0; k < group->timerCount(); ++k)
            if (group->timer(k)->takesTicks())
                found += std::string(group->timer(k)->getFullName().c_str()) + ": " +
                         std::to_string(system->interval()) + " s; ";
    }
    return found;
}

class EditorIdleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CEditorOptions options;
        options.width = 1000;
        options.height = 600;
        ASSERT_EQ(harness.open(options), "");
        window = harness.mainRenderer();
        ASSERT_TRUE(window && window->renderTimer());
        exchange = dynamic_cast<zun::CVizExchange*>(harness.uiRoot()->findObject("ui.viz-exchange"));
        ASSERT_NE(exchange, nullptr);
        // The audio stopped: no block comes. Wait for both ends to rest.
        for (int i = 0; i < kFramesToRest && !(window->renderTimer()->isResting() && exchange->isResting());
             ++i)
            harness.tick();
        ASSERT_TRUE(window->renderTimer()->isResting()) << "the render timer never came to rest";
        ASSERT_TRUE(exchange->isResting()) << "the exchange never came to rest";
    }

    CEditorHarness harness;
    zun::CWindowRenderer* window = nullptr;
    zun::CVizExchange* exchange = nullptr;
};

TEST_F(EditorIdleTest, AtRestNoTimerTicksAtTheFrameRateAndTheRenderTimerNotAtAll)
{
    const int64_t renders = window->renderTickCount();
    const int paints = window->paintCount();
    harness.tick(60 * 5);
    EXPECT_EQ(window->renderTickCount(), renders) << "the render timer ticked with nothing to draw";
    EXPECT_EQ(window->paintCount(), paints);
    // The exchange's and the connector's polls are the fastest left.
    EXPECT_EQ(groupsFasterThan(harness.uiRoot(), zun::CVizExchange::kRestPoll), "");
}

TEST_F(EditorIdleTest, AHostParameterChangeAfterIdlingIsDrawnInTheNextFrame)
{
    const int paints = window->paintCount();
    ASSERT_TRUE(harness.setHostParameter("B1 Gain", 0.8));
    harness.tick();
    EXPECT_FALSE(window->renderTimer()->isResting());
    EXPECT_GT(window->paintCount(), paints) << "the change waited for more than a frame";
}

TEST_F(EditorIdleTest, APointerMoveAfterIdlingWakesTheRenderTimerAndAudioWakesTheExchange)
{
    double x = 0.0, y = 0.0;
    ASSERT_TRUE(harness.viewCentre("ui.main-window.curve.plot", x, y));
    const int64_t renders = window->renderTickCount();
    harness.injector().move(x, y);
    harness.tick();
    EXPECT_GT(window->renderTickCount(), renders);

    // Audio again: the exchange's next poll finds frames and the frame rate is back.
    for (int i = 0; i < 120 && exchange->isResting(); ++i)
    {
        harness.processBlocks(4);
        harness.tick();
    }
    EXPECT_FALSE(exchange->isResting()) << "new frames did not wake the exchange";
    EXPECT_FALSE(window->renderTimer()->isResting());
}

} // namespace
