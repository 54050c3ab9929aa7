// The spectrum container on a running product instance: its static slots keep
// their spectra in the product's "ui.static-data" items (raw data on the real
// audio side, reached through the in-process connector pair), so a stored
// spectrum survives the instance's state, the generated reference curves arrive
// through the parameter, a damaged item spoils only its own slot, and import
// slots follow a parameter of several items.
#include "ProductSpectrumEditor.h"

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "UI/Controls/Analysis/CSpectrumContainer.h"
#include "UI/Controls/Analysis/CSpectrumCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace zun;
using namespace zuntest;
using namespace spectrumproduct;

namespace
{

// The instance runs at 48 kHz while the reference curves are made for 44100 Hz, so a curve that
// wrongly took over the instance's rate would fail the check of its frame.
constexpr double kRate = 48000.0;
// A stored level's code step: 4096 codes over the record's -300 .. 20 dB.
constexpr double kLevelStep = 320.0 / 4095;

// The std::string copies the characters before the return statement ends, so a temporary made by
// toNarrow() lives long enough.
std::string str(const CString& s)
{
    return s.toNarrow().c_str();
}

// The container's spectra and legend labels come from these run-time templates.
const char* const kTemplates = R"(
    <template _name="spec-tpl" _data="true"><ui:spectrum viz-name="plugin.modMain.modSpectrumOut"
        color-swatch="ui.swatch" group-selector="ui.selector" min-max="ui.levels" min-max-freq="ui.freqs"
        width="600" height="200">
      <ui:value-list-manual _name="audio-channel-list"/>
      <ui:value-list-manual _name="audio-channel-names"/>
      <ui:value-list-manual _name="audio-group-name"/>
    </ui:spectrum></template>
    <template _name="label-tpl" _data="true"><core:object/></template>)";

// The import slots read the band types, a parameter of several items.
const char* const kObjects = R"(
    <ui:param-bridge _name="type-bridge" interface-client="ui.interface-client" param="plugin.modMain.eq.type"/>)";

// The container is given its two lists by path, so they have to stand under these names. Import
// slots and static data go through bridges to product parameters. The other settings are simple
// attributes whose one value holds for every slot, so each of the three static slots starts
// disabled, unshifted and titled "Ref".
const char* const kViews = R"(
    <ui:view _name="import-list"/>
    <ui:view _name="static-list"/>
    <ui:spectrum-container _name="c" color-swatch="ui.swatch" spectrum-tag="spec-tpl" export-label-tag="label-tpl"
        export-specimport-list="ui.root.import-list" export-specstatic-list="ui.root.static-list"
        static-spectrum-count-max="3" width="600" height="200">
      <ui:ui-param _name="ui-param-import-slots" bridge="ui.type-bridge" group-selector="0"/>
      <ui:ui-param _name="ui-param-import-color" is-simple-attr="true" shared-attribute-value="0"/>
      <ui:ui-param _name="ui-param-static-data" bridge="ui.static-bridge" group-selector="0"/>
      <ui:ui-param _name="ui-param-static-color" is-simple-attr="true" shared-attribute-value="0"/>
      <ui:ui-param _name="ui-param-static-enable" is-simple-attr="true" shared-attribute-value="0"
          simple-min-value="0" simple-max-value="1"/>
      <ui:ui-param _name="ui-param-static-name" is-simple-attr="true" shared-attribute-value="Ref"/>
      <ui:ui-param _name="ui-param-static-shift" is-simple-attr="true" shared-attribute-value="0"/>
    </ui:spectrum-container>)";

// Holds a product instance and an editor opened on it, with one container. A test changes a slot
// or the state, calls settle(), and then reads spectra and labels, because these follow the
// parameter and not the call itself.
class ContainerProductTest : public testing::Test
{
protected:
    // A failed ASSERT in here also keeps the test body from running, so the tests can use the
    // pointers found below without checking them again.
    void SetUp() override
    {
        ASSERT_EQ(registerCreators(), "");
        ASSERT_EQ(instance.start(kRate), "");
        // Three band types before the editor opens: the import parameter has three items.
        instance.setAll("eq.type", 3, 0.0);
        ASSERT_EQ(editor.open(instance, "plugin.modMain.modSpectrumOut", kTemplates, kObjects, kViews), "");
        // The cast gives null for a missing object as well as for one of another class, so the
        // next check covers both.
        container = dynamic_cast<CSpectrumContainer*>(editor.root->findObject(CString("ui.root.c")));
        ASSERT_NE(container, nullptr);
        staticData = container->uiParam(CSpectrumContainer::kParamStaticData);
        ASSERT_NE(staticData, nullptr);
        ASSERT_TRUE(staticData->isActive());
        staticList = editor.root->findObject(CString("ui.root.static-list"));
        importList = editor.root->findObject(CString("ui.root.import-list"));
        ASSERT_NE(staticList, nullptr);
        ASSERT_NE(importList, nullptr);
    }

    // Lets what the audio side reports reach the editor, and bridged releases run.
    void settle()
    {
        // Delivery comes before the pump: the updates it brings can post releases of old labels
        // and spectra, and those have to run before a test counts children.
        for (int i = 0; i < 4; ++i)
            editor.deliver();
        editor.context->pumpEvents();
    }

    std::vector<uint8_t> saveState()
    {
        CWriteSeqBuffer out;
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
        // function has to return one.
        EXPECT_EQ(chainText(instance.saveState(out)), "");
        std::vector<uint8_t> bytes(size_t(out.getSize()));
        out.copyTo(bytes.data());
        return bytes;
    }
    std::string loadState(const std::vector<uint8_t>& state)
    {
        // The reader takes a signed 32-bit length, so a state has to stay below 2 GiB.
        CMemoryReader in(state.data(), int32_t(state.size()));
        return chainText(instance.loadState(in));
    }

    // Levels in dB of a static slot's stored frame; empty when it shows no data.
    std::vector<double> staticLevels(int slot)
    {
        // The size is tested before the flag, so that data()[0] is not read from an empty array. A
        // missing spectrum, a cleared flag and a missing frame all give the same empty vector.
        CSpectrum* s = container->getStaticSpectrum(slot);
        if (!s || s->curve(0).hasFrame.size() != 1 || s->curve(0).hasFrame.data()[0] != 1)
            return {};
        const CAudioVizDataSpectrum* frame = s->getStaticFrame();
        if (!frame)
            return {};
        std::vector<double> levels;
        // A static frame holds linear amplitudes: 0.1 becomes -20 dB and 1.0 becomes 0 dB. A bin
        // of 0 would become minus infinity, which expectLevelsNear() passes over only where the
        // wanted level is at the record's floor.
        for (int k = 0; k < frame->bins.count(); ++k)
            levels.push_back(20.0 * std::log10(frame->bins[k]));
        return levels;
    }

    std::vector<std::string> labelTitles(CObject* list)
    {
        // Hidden labels are counted too, and a label stays a child until its posted release has
        // run, so call settle() first or old titles turn up in the result.
        std::vector<std::string> titles;
        for (int i = 0; i < list->childCount(); ++i)
            titles.push_back(str(list->child(i)->getAttrString("title")));
        return titles;
    }

    // Declared before the editor and therefore destroyed after it, since members go in reverse
    // order and the editor was opened on this instance.
    ProductInstance instance;
    SpectrumEditor editor;
    // This pointer and the three after it lead into the editor's object tree; the fixture looks
    // them up and does not delete them.
    CSpectrumContainer* container = nullptr;
    CUIParam* staticData = nullptr;
    CObject* staticList = nullptr;
    CObject* importList = nullptr;
};

// Levels agree within half a code step (the record's quantisation).
void expectLevelsNear(const std::vector<double>& got, const std::vector<double>& want, const char* what)
{
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // statement.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); ++k)
        if (want[k] > -299.0)
        {
            // Rounding to the nearest code is off by at most half a step, 320 / 4095 / 2 = 0.039
            // dB; the 1e-9 leaves room for floating-point error.
            ASSERT_NEAR(got[k], want[k], kLevelStep / 2 + 1e-9) << what << " bin " << k;
        }
}

TEST_F(ContainerProductTest, StoredSpectrumSurvivesTheInstanceStateAndComesBackInItsSlot)
{
    CSpectrum* live = container->mainSlot().primary;
    ASSERT_NE(live, nullptr);
    auto* channels = dynamic_cast<CValueList*>(live->findChild(CString("audio-channel-list")));
    ASSERT_NE(channels, nullptr);
    // The stored curve is combined from the channels in this list, so both are chosen before the
    // sine plays and the draw is prepared.
    CObjArray<CString> items;
    items.add(CString("1"));
    items.add(CString("2"));
    ASSERT_EQ(chainText(channels->setValues(items)), "");
    editor.playSine(instance, 1000.0, kRate);
    // The combined curve is made while a draw is prepared. Without this call hasMainData(0) would
    // have nothing to report and there would be nothing to store.
    ASSERT_TRUE(live->prepareDraw());
    ASSERT_TRUE(container->hasMainData(0));
    const CAudioVizDataSpectrum& combined = *live->curve(0).combined;
    std::vector<double> stored;
    // The combined curve is already in dB, unlike the linear static frame that staticLevels()
    // converts, so its bins are copied as they are.
    for (int k = 0; k < combined.bins.count(); ++k)
        stored.push_back(combined.bins[k]);

    // The first argument is the static slot and the second picks the main spectrum, 0 for the
    // primary, as in hasMainData().
    ASSERT_EQ(chainText(container->storeStaticSpectrum(1, 0)), "");
    settle();
    CUIParam* enable = container->uiParam(CSpectrumContainer::kParamStaticEnable);
    // The parameter started at 0, so a 1 here shows that storing also switches the slot on.
    EXPECT_EQ(enable->getValue(1, enable->currentGroup()).v[0], 1.0);
    expectLevelsNear(staticLevels(1), stored, "stored");
    EXPECT_TRUE(staticLevels(0).empty());

    // The state is taken while the slot holds the sine. The slot is then overwritten, so that
    // loading the state has something to undo and the last comparison cannot pass by itself.
    const std::vector<uint8_t> state = saveState();
    // Another spectrum in the slot: the flat reference curve.
    ASSERT_EQ(chainText(container->setStaticReference(1, 0)), "");
    settle();
    const std::vector<double> flat = staticLevels(1);
    ASSERT_FALSE(flat.empty());
    // Kind 0 is -45 dB at each frequency, so the choice of bin does not matter; this one lies near
    // 5383 Hz.
    EXPECT_NEAR(flat[500], -45.0, kLevelStep);
    EXPECT_EQ(labelTitles(staticList), std::vector<std::string>{"Ref"});

    ASSERT_EQ(loadState(state), "");
    settle();
    const CByteBuffer* bytes = staticData->getValueData(1, 0);
    ASSERT_NE(bytes, nullptr);
    EXPECT_GT(bytes->size(), 1000);
    expectLevelsNear(staticLevels(1), stored, "after the state came back");
    EXPECT_EQ(labelTitles(staticList), std::vector<std::string>{"Ref"});
}

// The reference curves in dB at f Hz, as their definitions give them.
double tilt(double f, double perOctave, double at1k)
{
    // Counts octaves from 1 kHz: with -3 per octave and -45 at 1 kHz, 2000 Hz gives -48 dB. At 0
    // Hz the logarithm is infinite, so callers start at bin 1.
    return perOctave * std::log2(f / 1000.0) + at1k;
}
double pole(double f2, double p)
{
    // Takes the frequency already squared but the corner frequency p unsquared.
    return f2 + p * p;
}
// The index is the kind given to setStaticReference(), so the order matters: flat, three tilts, A,
// B and C weighting, and a band-limited tilt. The weightings' offsets are -45 plus the gain that
// brings each to 0 dB at 1 kHz: 2.00, 0.17 and 0.06 dB.
const std::function<double(double)> kCurves[8] = {
    [](double) { return -45.0; },
    [](double f) { return tilt(f, -3.0, -45.0); },
    [](double f) { return tilt(f, -6.0, -45.0); },
    [](double f) { return tilt(f, -4.5, -45.0); },
    [](double f)
    {
        const double f2 = f * f;
        return 20.0 * std::log10(12200.0 * 12200.0 * f2 * f2 /
                                 (pole(f2, 20.6) * std::sqrt(pole(f2, 107.7) * pole(f2, 737.9)) *
                                  pole(f2, 12200.0))) -
               43.0;
    },
    [](double f)
    {
        const double f2 = f * f;
        return 20.0 * std::log10(12200.0 * 12200.0 * f2 * f /
                                 (pole(f2, 20.6) * std::sqrt(pole(f2, 158.5)) * pole(f2, 12200.0))) -
               44.83;
    },
    [](double f)
    {
        const double f2 = f * f;
        return 20.0 * std::log10(12200.0 * 12200.0 * f2 / (pole(f2, 20.6) * pole(f2, 12200.0))) - 44.94;
    },
    [](double f)
    {
        const double f2 = f * f;
        // The fraction is a squared first-order high-pass at 40 Hz times a squared low-pass at
        // 11500 Hz. At 1 kHz they take off about 0.08 dB, so the curve passes there at about
        // -45.02 dB.
        return tilt(f, -4.5, -44.94) +
               20.0 * std::log10(11500.0 * 11500.0 * f2 / (pole(f2, 40.0) * pole(f2, 11500.0)));
    },
};

TEST_F(ContainerProductTest, ReferenceCurvesArriveThroughTheParameterAsTheirClosedForms)
{
    for (int kind = 0; kind < 8; ++kind)
    {
        SCOPED_TRACE(kind);
        ASSERT_EQ(chainText(container->setStaticReference(2, kind)), "");
        settle();
        const std::vector<double> levels = staticLevels(2);
        ASSERT_EQ(levels.size(), 2049u);
        std::vector<double> want(2049);
        // A transform of 4096 points has 4096 / 2 + 1 = 2049 bins, 44100 / 4096 = 10.77 Hz apart;
        // the instance's 48 kHz plays no part.
        for (int k = 1; k < 2049; ++k)
            want[size_t(k)] = kCurves[kind](k * 44100.0 / 4096.0);
        // Bin 0 lies at 0 Hz, where the tilts and weightings have no finite level, so the curve
        // repeats bin 1 there.
        want[0] = want[1];
        expectLevelsNear(levels, want, "reference");
        const CAudioVizDataSpectrum* frame = container->getStaticSpectrum(2)->getStaticFrame();
        EXPECT_EQ(frame->sampleRate, 44100.0);
        EXPECT_EQ(frame->fftLength, 4096u);
        EXPECT_EQ(str(container->getStaticSpectrum(2)->groupName()), "1");
    }
    // Kind 8 leaves the item as it was.
    const CByteBuffer* before = staticData->getValueData(2, 0);
    ASSERT_NE(before, nullptr);
    // The bytes are copied out before the next call, so the comparison does not depend on what the
    // parameter later does with the buffer behind the pointer.
    const std::vector<uint8_t> kept(before->data(), before->data() + before->size());
    ASSERT_EQ(chainText(container->setStaticReference(2, 8)), "");
    settle();
    const CByteBuffer* after = staticData->getValueData(2, 0);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(after->data(), after->data() + after->size()), kept);
}

TEST_F(ContainerProductTest, DamagedItemLeavesItsSlotEmptyAndTheOthersUpdate)
{
    ASSERT_EQ(chainText(container->setStaticReference(0, 0)), "");
    ASSERT_EQ(chainText(container->setStaticReference(1, 1)), "");
    ASSERT_EQ(chainText(container->setStaticReference(2, 2)), "");
    settle();
    // The extra parentheses keep the preprocessor from taking the commas between the braces as
    // separators of macro arguments.
    EXPECT_EQ(labelTitles(staticList), (std::vector<std::string>{"Ref", "Ref", "Ref"}));

    // Slot 1's item is damaged (a record cut short) on the audio side's copy
    // too: the next update meets it before slot 2.
    const CByteBuffer* whole = staticData->getValueData(1, 0);
    ASSERT_NE(whole, nullptr);
    // Makes sure that 40 bytes really are a shortened record and not the whole one.
    ASSERT_GT(whole->size(), 40);
    CByteBuffer cut(40);
    std::memcpy(cut.data(), whole->data(), 40);
    staticData->setValueData(1, 0, cut);
    settle();
    // Slot 2 changes after the damage: it must still follow.
    ASSERT_EQ(chainText(container->setStaticReference(2, 3)), "");
    settle();

    EXPECT_TRUE(staticLevels(1).empty()) << "the damaged slot shows no data";
    // The spectrum object stays in its damaged slot; what it loses is its data.
    ASSERT_NE(container->getStaticSpectrum(1), nullptr);
    EXPECT_FALSE(container->getStaticSpectrum(1)->hasData());
    const std::vector<double> first = staticLevels(0);
    const std::vector<double> last = staticLevels(2);
    ASSERT_EQ(first.size(), 2049u);
    ASSERT_EQ(last.size(), 2049u);
    // Bin 200 is one octave above bin 100, so the difference is the slope: 0 for kind 0, and -4.5
    // for kind 3, where slot 2's earlier kind 2 would give -6. Each level may be half a code step
    // off, so the difference may be a whole one.
    EXPECT_NEAR(first[200] - first[100], 0.0, kLevelStep);
    EXPECT_NEAR(last[200] - last[100], -4.5, kLevelStep) << "slot 2 took its new curve";
    // One label for each slot that shows data.
    EXPECT_EQ(labelTitles(staticList), (std::vector<std::string>{"Ref", "Ref"}));
    for (int i = 0; i < staticList->childCount(); ++i)
        EXPECT_EQ(str(staticList->child(i)->getAttrString("color")), "Curve");

    // The update itself returns the damaged slot's error after doing the rest.
    const std::string e = chainText(container->updateStaticSpectra());
    // The counts after this call match those before it, so the error does not cut the update
    // short.
    EXPECT_NE(e, "");
    EXPECT_EQ(staticList->childCount(), 2);
    EXPECT_EQ(staticLevels(2).size(), 2049u);
}

struct ImportCase
{
    // A value n above 0 asks for export slot n - 1, and 0 shows nothing: {2, 0, 5} gives slots 1,
    // none and 4.
    std::vector<double> types;       // the parameter's items
    std::vector<int32_t> exportSlot; // of each enabled slot, -1 for a disabled one
};

class ImportProductTest : public ContainerProductTest, public testing::WithParamInterface<ImportCase>
{
};

TEST_P(ImportProductTest, EachItemDrivesItsOwnImportSlot)
{
    const ImportCase& k = GetParam();
    CUIParam* slots = container->uiParam(CSpectrumContainer::kParamImportSlots);
    ASSERT_NE(slots, nullptr);
    ASSERT_TRUE(slots->isActive());
    // The three items come from SetUp(). The container has no import-slot-count attribute here, so
    // its number of slots has to come from the parameter.
    ASSERT_EQ(slots->getItemCount(slots->currentGroup()), int(k.types.size()));
    for (size_t i = 0; i < k.types.size(); ++i)
        slots->setValue(int(i), slots->currentGroup(), CUIParamValue{{k.types[i], 0.0, 0.0, 0.0}});
    settle();
    ASSERT_EQ(container->importSlots().count(), int(k.exportSlot.size()));
    int shown = 0;
    for (size_t i = 0; i < k.exportSlot.size(); ++i)
    {
        SCOPED_TRACE(i);
        const CSpectrumSlot& slot = container->importSlots()[int(i)];
        if (k.exportSlot[i] < 0)
        {
            EXPECT_FALSE(slot.isEnabled);
            EXPECT_EQ(slot.primary, nullptr);
            continue;
        }
        ++shown;
        EXPECT_TRUE(slot.isEnabled);
        EXPECT_EQ(slot.exportSlot, k.exportSlot[i]);
        ASSERT_NE(slot.primary, nullptr);
        EXPECT_EQ(slot.primary->exportSlot(), k.exportSlot[i]);
        EXPECT_TRUE(slot.primary->isImported());
    }
    // Disabled slots get no label: {2, 0, 5} leaves two children in the list and {0, 0, 0} leaves
    // none.
    EXPECT_EQ(importList->childCount(), shown);
}

INSTANTIATE_TEST_SUITE_P(Items, ImportProductTest,
                         testing::Values(ImportCase{{2, 0, 5}, {1, -1, 4}},
                                         ImportCase{{1, 3, 11}, {0, 2, 10}},
                                         ImportCase{{0, 0, 0}, {-1, -1, -1}}));

} // namespace
