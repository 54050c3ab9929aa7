// The spectrum end to end: a running product instance's output analyser reaches
// a spectrum view in a headless editor window through the in-process connector
// pair, the interface client and the visualisation exchange, and the curve it
// draws for a 1 kHz sine peaks in the pixel column of 1 kHz.
#include "ProductSpectrumEditor.h"

#include "Other/Graphics/CLinearBitmapDC.h"
#include "UI/Views/CViewClip.h"
#include "Support/PngFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace zun;
using namespace zuntest;
using namespace spectrumproduct;

namespace
{

void writePng(const CLinearBitmap& bitmap, const std::string& name)
{
    zuntest::writeBitmapPng(bitmap, name);
}

TEST(SpectrumProductTest, SineOfTheInstancePeaksInItsPixelColumn)
{
    ASSERT_EQ(registerCreators(), "");
    constexpr double kRate = 48000.0;
    ProductInstance w;
    ASSERT_EQ(w.start(kRate), "");
    SpectrumEditor editor;
    ASSERT_EQ(editor.open(w, "plugin.modMain.modSpectrumOut"), "");

    editor.playSine(w, 1000.0, kRate);

    CSpectrum* s = editor.spectrum;
    ASSERT_EQ(s->channelCount(), 2);
    EXPECT_TRUE(s->curve(0).hasFrame.data()[0] && s->curve(0).hasFrame.data()[1]) << "both channels arrived";
    ASSERT_TRUE(s->prepareFrame());
    ASSERT_TRUE(s->hasData());
    const CSpectrumCurve& c = s->curve(0);
    ASSERT_EQ(c.pointCount, kWidth);
    int peak = 0;
    for (int i = 1; i < c.pointCount; ++i)
        if (c.points.data()[i].y < c.points.data()[peak].y)
            peak = i;
    // The column of 1 kHz on the 20 Hz - 20 kHz log axis.
    const double column = (kWidth - 1) * std::log(1000.0 / 20.0) / std::log(1000.0);
    EXPECT_NEAR(double(peak), column, 1.0) << "peak at " << c.points.data()[peak].y;
    double level = 0.0;
    ASSERT_TRUE(s->getLevelAtColumn(peak, level));
    EXPECT_GT(level, -30.0) << "a half-scale sine stands well above the floor";

    CLinearBitmapDC picture;
    ASSERT_EQ(picture.setSize(kWidth, kHeight, true), nullptr);
    std::memset(picture.pixels(), 0, size_t(picture.stride()) * picture.height());
    CSector sector;
    sector.extentWidth = kWidth;
    sector.extentHeight = kHeight;
    sector.clipRect = CRectI{0, 0, kWidth, kHeight};
    CRectI clip;
    ASSERT_TRUE(getClipInSector(s->clip(1)->visibleArea, sector, clip));
    sector.clipRect = clip;
    sector.currentTarget = &picture;
    s->drawSector(sector);
    writePng(picture, "spectrum-sine-1k");
}

// The combined spectrum stored into an item of the product's static-data
// parameter comes back in a static spectrum: the same levels within half a code
// step, and the names of the group. A stored item that is no spectrum fails and
// leaves the shown data as it was.
TEST(SpectrumProductTest, StoredSpectrumComesBackInAStaticView)
{
    ASSERT_EQ(registerCreators(), "");
    constexpr double kRate = 48000.0;
    ProductInstance w;
    ASSERT_EQ(w.start(kRate), "");
    SpectrumEditor editor;
    ASSERT_EQ(editor.open(w, "plugin.modMain.modSpectrumOut"), "");
    editor.playSine(w, 1000.0, kRate);
    CSpectrum* s = editor.spectrum;
    CSpectrum* st = editor.stored;
    ASSERT_TRUE(s->prepareDraw());
    ASSERT_TRUE(s->hasData());
    ASSERT_TRUE(editor.staticData->isActive());

    // A spectrum without data stores nothing.
    ASSERT_EQ(chainText(st->storeStaticData(editor.staticData, 3)), "");
    editor.deliver();
    const CByteBuffer* untouched = editor.staticData->getValueData(3, 0);
    EXPECT_TRUE(!untouched || untouched->size() == 0);

    // An empty item shows one channel slot without data.
    const CByteBuffer* initial = editor.staticData->getValueData(0, 0);
    ASSERT_TRUE(!initial || initial->size() == 0);
    ASSERT_EQ(chainText(st->loadStaticData(editor.staticData, 0)), "");
    EXPECT_EQ(st->channelCount(), 1);
    EXPECT_EQ(st->curve(0).hasFrame.data()[0], 0);
    EXPECT_FALSE(st->hasData());

    // An item whose bytes are no spectrum fails.
    CByteBuffer junk(3);
    std::memcpy(junk.data(), "abc", 3);
    editor.staticData->setValueData(2, 0, junk);
    editor.deliver();
    EXPECT_NE(chainText(st->loadStaticData(editor.staticData, 2)), "");
    EXPECT_EQ(st->curve(0).hasFrame.data()[0], 0) << "nothing shown";

    ASSERT_EQ(chainText(s->storeStaticData(editor.staticData, 1)), "");
    editor.deliver();
    const CByteBuffer* bytes = editor.staticData->getValueData(1, 0);
    ASSERT_NE(bytes, nullptr);
    ASSERT_GT(bytes->size(), 1000);
    ASSERT_EQ(chainText(st->loadStaticData(editor.staticData, 1)), "");
    ASSERT_EQ(st->channelCount(), 1);
    EXPECT_EQ(st->curve(0).hasFrame.data()[0], 1);
    const CAudioVizDataSpectrum* frame = st->getStaticFrame();
    ASSERT_NE(frame, nullptr);
    const CAudioVizDataSpectrum& combined = *s->curve(0).combined;
    ASSERT_EQ(frame->bins.count(), combined.bins.count());
    EXPECT_EQ(frame->fftLength, combined.fftLength);
    EXPECT_EQ(frame->sampleRate, combined.sampleRate);
    const double step = 320.0 / 4095;
    for (int k = 0; k < frame->bins.count(); ++k)
    {
        // Levels below the packing floor come back as the floor.
        if (combined.bins[k] > -299.0)
        {
            ASSERT_NEAR(20 * std::log10(frame->bins[k]), combined.bins[k], step / 2 + 1e-9) << k;
        }
    }
    EXPECT_EQ(std::string(st->groupName().c_str()), std::string(s->groupName().c_str()));
    ASSERT_TRUE(st->prepareDraw());
    EXPECT_TRUE(st->hasData());

    // A failed load leaves the shown spectrum as it was.
    EXPECT_NE(chainText(st->loadStaticData(editor.staticData, 2)), "");
    EXPECT_EQ(st->curve(0).hasFrame.data()[0], 1);
    EXPECT_EQ(st->getStaticFrame()->bins.count(), combined.bins.count());
}

} // namespace
