// Solo pieces made on the main thread while the audio thread gives a parameter
// they bind groups its audio side did not hold: the bands edited channel group
// after channel group, then back to one group. Run under ThreadSanitizer, no
// report (the pieces' bindings count the audio side's groups in the binding
// lock's order); every edit reaches the audio side, and a band edited in a new
// group after the race marks every consumer the graph holds for it.
#include "HandOverSession.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CGraphPreparer.h"
#include "Audio/Graph/CModProcessSwitch.h"
#include "Audio/Params/CAudioParamChangeRecord.h"
#include "Audio/Params/CAudioParamCollector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <thread>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

constexpr double kRate = 48000;
constexpr int kBlock = 256;

// Elements 0 and 1 of one group (ending the list there), or, for kAllGroups, the
// values of group 0 as the only group.
void setBands(CAudioParam* p, int32_t group, double value)
{
    CAudioParamLock lock(p);
    std::vector<double> v(2, value);
    if (group == CAudioParamChange::kAllGroups)
        v.assign(p->values.groupValues(0), p->values.groupValues(0) + p->values.elementCount(0));
    CAudioParamChange c;
    c.group = group;
    c.count = int32_t(v.size());
    c.endsList = true;
    c.setFormat(p->values.format());
    c.values = v.data();
    CAudioParamChangeContext context;
    p->applyChange(c, &lock, context);
}

// Also a retired piece deleted on the main thread while the audio thread applies
// changes: its terminals and containers unbind before the fields their bindings
// write go (AddressSanitizer saw the write into freed memory about one run in four).
TEST(HandOverGroupsTest, PiecesPreparedWhileTheirParameterGainsGroups)
{
    ASSERT_EQ(productSharedErrors(), "");
    ProductInstance w;
    ASSERT_EQ(w.start(kRate), "");
    w.graphPreparer()->setInlineOnly(false);
    w.set("eq.band-count", 2);
    CAudioParam* freq = w.param("eq.freq");
    ASSERT_TRUE(freq->values.isFormatted());
    std::vector<std::vector<double>> x(2, std::vector<double>(kBlock)), y = x;
    for (size_t i = 0; i < size_t(kBlock); ++i)
        x[0][i] = x[1][i] = 0.5 * std::sin(2 * 3.14159265358979323846 * 1000 * double(i) / kRate);
    for (int b = 0; b < 4; ++b)
    {
        w.block(x, y, 0, kBlock);
        w.publishAudioThreadWork();
    }
    auto* main = dynamic_cast<CAudioProcess*>(w.mainProcess());
    const CAudioProcess::CChildEntry* entry = main ? main->child(CString("soloSwitch")) : nullptr;
    auto* solo = entry ? dynamic_cast<CModProcessSwitch*>(entry->process) : nullptr;
    ASSERT_NE(solo, nullptr);

    int mostGroups = 0; // the audio side's, as the audio thread saw it
    // The audio thread runs only the blocks this thread allows: it never gets
    // further ahead of the passes than a switch waits for its piece, however the
    // two are scheduled, so the pieces come from the main thread on a loaded
    // machine too.
    handover::RacingAudio audio(w, kBlock, 0,
                                [&] { mostGroups = std::max(mostGroups, freq->audioValues.groupCount()); });
    for (int round = 0; round < 64; ++round)
    {
        w.setAll("eq.solo", 2, round % 2);
        // The switch has asked for its piece by now: the edit reaches the audio
        // side with a block that may start while this thread's pass builds it.
        const int seen = audio.blocks();
        audio.allowUpTo(seen + 2);
        while (audio.blocks() < seen + 2)
            std::this_thread::yield();
        const int group = round % 8;
        setBands(freq, group == 0 ? CAudioParamChange::kAllGroups : group, 200 + round);
        // Some passes come while the switch fades, some while it waits.
        audio.passFor(w, 1 + round % 4, true);
    }
    audio.stop();
    // The last edit (solo on) waits for its piece and fades over before the
    // soloed regions, which bind the frequencies, are in.
    for (int b = 0; b < 6; ++b)
    {
        w.publishAudioThreadWork();
        w.block(x, y, 0, kBlock);
    }
    EXPECT_EQ(solo->currentIndex(), 1);
    std::printf("[hand-over] solo pieces: %d from the main thread, %d inline\n", solo->handedOverCount(),
                solo->inlineBuildCount());
    EXPECT_TRUE(audio.finite());
    EXPECT_GT(solo->handedOverCount(), 0);
    EXPECT_EQ(mostGroups, 8);
    ASSERT_EQ(freq->audioValues.groupCount(), freq->values.groupCount());
    for (int g = 0; g < freq->values.groupCount(); ++g)
        for (int e = 0; e < 2; ++e)
            EXPECT_EQ(freq->audioValues.getValue(g, e, 0, -1), freq->values.getValue(g, e, 0, -2))
                << "group " << g << " element " << e;

    // A group the audio side does not hold yet, applied here: every consumer of
    // that group or of every group is marked for it.
    const int fresh = freq->values.groupCount();
    setBands(freq, fresh, 5000);
    CAudioParamChangeList* list = w.paramCollector()->takePendingChanges();
    ASSERT_NE(list, nullptr);
    w.paramCollector()->applyChanges(&list);
    CAudioParamChangeRecord::freeList(*list);
    delete list;
    int consumers = 0;
    for (CAudioParamBinding* b = freq->firstBinding(); b; b = b->next)
        if (b->group == -1 || b->group == fresh)
        {
            ++consumers;
            EXPECT_EQ(*b->dirty, 1);
            EXPECT_EQ((*b->groupMask >> fresh) & 1, 1u);
        }
    EXPECT_GT(consumers, 0);
    w.block(x, y, 0, kBlock);
}

} // namespace
