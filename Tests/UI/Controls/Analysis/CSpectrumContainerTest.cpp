// The spectrum container in the headless editor on the scripted audio side:
// slots and their spectra, parameter changes, "freeze", the static slots'
// settings, and the generated reference curves against the standard
// weighting tables.
#include "SpectrumViewFixture.h"

#include "Audio/Runtime/CAudioVizData.h"
#include "UI/Controls/Analysis/CSpectrumContainer.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Objects/CSenderListeners.h"
#include "UI/Controls/Analysis/CSpectrumData.h"

#include <cmath>
#include <complex>

namespace
{

using namespace spectest;

// The audio side's "export-slot-names": slot index and stored text.
std::vector<uint8_t> slotNamesMessage(const std::vector<std::pair<uint32_t, std::string>>& slots)
{
    // Layout: the tag as text, the number of slots, then index and name for each slot. A text is
    // its length followed by its characters with no terminator, so {2, "Plain"} adds 4 + 4 + 5 =
    // 13 bytes.
    std::vector<uint8_t> b;
    auto u32 = [&b](uint32_t v)
    {
        // Lowest byte first, whatever the byte order of the machine that runs the test.
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto text = [&](const std::string& s)
    {
        u32(uint32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    };
    text("export-slot-names");
    u32(uint32_t(slots.size()));
    for (const auto& [index, name] : slots)
    {
        u32(index);
        text(name);
    }
    return b;
}

// A spectrum that notes the order in which spectra receive "freeze".
class CLoggedSpectrum : public CSpectrum
{
public:
    // The class adds no events of its own, so its table is filled by the base class; "freeze" then
    // reaches the override below as a virtual call.
    static void initHandlerTable(CClassDesc& desc) { CSpectrum::initHandlerTable(desc); }
    CError* onFreeze(CAttrMap& args) override
    {
        // Noted before the base class runs, so the log gives the order of the calls even if one of
        // them returns an error.
        freezeLog().push_back(this);
        return CSpectrum::onFreeze(args);
    }
    static std::vector<CSpectrum*>& freezeLog()
    {
        // One log for all spectra and all tests in the process, so a test has to clear it before
        // the part it measures.
        static std::vector<CSpectrum*> log;
        return log;
    }
};

class ContainerTest : public SpectrumViewTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the templates below are loaded into the shared object
        // and name objects of its editor.
        SpectrumViewTest::SetUp();
        zuntest::XmlElement top = sdtest::element("", "");
        zuntest::XmlElement spectrum = sdtest::templateOf("spectrum-tpl", "ui:spectrum",
                                                          {{"viz-name", "spec"},
                                                           {"color-swatch", "ui.swatch"},
                                                           {"group-selector", "ui.selector"},
                                                           {"min-max", "ui.levels"},
                                                           {"min-max-freq", "ui.freqs"},
                                                           {"width", "400"},
                                                           {"height", "200"}});
        // The lists belong inside the templated spectrum, not beside it, so that each spectrum
        // made from the template gets its own channel and group lists.
        spectrum.templated[0].children = spectrumLists();
        top.children.push_back(spectrum);
        // SetUp() runs for each test but the creator table belongs to the whole process. The
        // initialiser of a local static runs once, so the class is registered a single time.
        static const bool registered = []
        {
            static const CCreatorEntry table[] = {
                creatorEntry<CLoggedSpectrum>("test:logged-spectrum"),
                kEndOfCreators,
            };
            EXPECT_EQ(registerCreatorTable(table), nullptr);
            return true;
        }();
        (void)registered;
        // Copied after the lists were put in, so the logging template differs from the plain one
        // just in its name and class.
        zuntest::XmlElement logged = spectrum;
        logged.name = "logged-spectrum-tpl";
        logged.templateTag = "test:logged-spectrum";
        top.children.push_back(logged);
        top.children.push_back(sdtest::templateOf("label-tpl", "core:object", {}));
        m_templates = zuntest::XmlDocBuilder().build(top);
        CString text;
        EXPECT_FALSE(takeErrorText(
            g_sharedObject->loadXMLMemory(m_templates.data(), uint32_t(m_templates.size()), true, false),
            text, true))
            << str(text);
    }

    static zuntest::XmlElement param(const std::string& name, const std::string& value)
    {
        // Such a parameter holds its value itself and needs no bridge or audio side. It has one
        // item, and that value is the same in every group.
        return node("ui:ui-param", name, {{"is-simple-attr", "true"}, {"shared-attribute-value", value}});
    }

    // A container "c" with the given attributes and simple-attribute parameters.
    CSpectrumContainer* make(Attrs more, std::vector<zuntest::XmlElement> params = {},
                             std::string* error = nullptr)
    {
        // Enough for a container with one live spectrum. What a test passes in "more" replaces the
        // attribute of the same name or is added at the end, so that no attribute is given twice.
        Attrs attrs = {{"color-swatch", "ui.swatch"},
                       {"spectrum-tag", "spectrum-tpl"},
                       {"export-label-tag", "label-tpl"},
                       {"export-specimport-list", "ui.root.import-list"},
                       {"export-specstatic-list", "ui.root.static-list"},
                       {"width", "400"},
                       {"height", "200"}};
        for (auto& m : more)
        {
            auto same =
                std::find_if(attrs.begin(), attrs.end(), [&m](const auto& a) { return a.first == m.first; });
            if (same != attrs.end())
                same->second = m.second;
            else
                attrs.push_back(m);
        }
        // The button is the source that the freeze test names, and the two views are the legend
        // lists from the attributes above; all three come before the container.
        const std::string e = load({node("test:active-view", "freeze-button"), node("ui:view", "import-list"),
                                    node("ui:view", "static-list"),
                                    node("ui:spectrum-container", "c", attrs, std::move(params))});
        // A caller that passes "error" judges the text itself; for the others any load error is a
        // failure.
        if (error)
            *error = e;
        else
            EXPECT_EQ(e, "");
        return find<CSpectrumContainer>("c");
    }

    static std::vector<CSpectrum*> spectra(CSpectrumContainer* c)
    {
        // The container's parameters are children too, so the cast picks out the spectra. A
        // released spectrum is still found until pump() has run.
        std::vector<CSpectrum*> out;
        for (int i = 0; i < c->childCount(); ++i)
            if (auto* s = dynamic_cast<CSpectrum*>(c->child(i)))
                out.push_back(s);
        return out;
    }

    void set(CSpectrumContainer* c, const char* name, const std::string& value)
    {
        modeltest::setSimple(c, name, value);
    }

    void slotNames(const std::vector<std::pair<uint32_t, std::string>>& slots)
    {
        // The message goes straight to the client, as if the audio side had sent it, so the names
        // are in place when this returns.
        std::vector<uint8_t> b = slotNamesMessage(slots);
        ASSERT_EQ(errorText(client->runMessage(b.data(), int32_t(b.size()), 0)), "");
    }

    // Lets the event bridge run posted releases.
    void pump() { editor->context->pumpEvents(); }

private:
    std::vector<uint8_t> m_templates;
};

TEST_F(ContainerTest, MainSlotGetsOneLiveSpectrumWithItsAttributes)
{
    CSpectrumContainer* c = make({});
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(spectra(c).size(), 1u);
    CSpectrum* s = c->mainSlot().primary;
    ASSERT_EQ(s, spectra(c)[0]);
    EXPECT_EQ(str(s->getName()), "spectrum");
    EXPECT_EQ(str(s->vizName()), "spec");
    // -1 stands for no export slot and no export group: this spectrum shows the live signal.
    EXPECT_EQ(s->exportSlot(), -1);
    EXPECT_EQ(s->exportGroup(), -1);
    EXPECT_FALSE(s->isImported());
    EXPECT_FALSE(s->isSecondary());
    EXPECT_EQ(str(s->getAttrString("z-index")), "100 ^");
    EXPECT_EQ(c->mainSlot().secondary, nullptr);
    EXPECT_FALSE(c->extraSlot().isEnabled);
    EXPECT_EQ(c->extraSlot().primary, nullptr);
}

TEST_F(ContainerTest, SecondaryAndExtraSpectraFollowTheirAttributes)
{
    CSpectrumContainer* c = make({{"viz-name-extra", "spec2"},
                                  {"group-selector-extra", "ui.selector"},
                                  {"static-spectrum-count-max", "2"}});
    ASSERT_NE(c, nullptr);
    // Main and extra slot, each primary and secondary; static slots wait for their parameters.
    EXPECT_EQ(spectra(c).size(), 4u);
    ASSERT_NE(c->mainSlot().secondary, nullptr);
    EXPECT_TRUE(c->mainSlot().secondary->isSecondary());
    EXPECT_EQ(str(c->mainSlot().secondary->vizName()), "spec2");
    ASSERT_NE(c->extraSlot().primary, nullptr);
    EXPECT_EQ(str(c->extraSlot().primary->getAttrString("group-selector")), "ui.selector");
    ASSERT_NE(c->extraSlot().secondary, nullptr);
    EXPECT_EQ(c->staticSlots().count(), 2);
    // Slot 0 exists but has no spectrum yet, while 2 and -1 lie outside the two slots. The caller
    // gets null in each case and cannot tell them apart.
    EXPECT_EQ(c->getStaticSpectrum(0), nullptr);
    EXPECT_EQ(c->getStaticSpectrum(2), nullptr);
    EXPECT_EQ(c->getStaticSpectrum(-1), nullptr);
}

TEST_F(ContainerTest, HasMainDataTakesOnlyZeroAndOne)
{
    CSpectrumContainer* c = make({{"viz-name-extra", "spec2"}});
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->hasMainData(0));
    // Without a channel in its list a spectrum has nothing to combine, so both get one before the
    // frames are sent.
    for (CSpectrum* s : {c->mainSlot().primary, c->mainSlot().secondary})
    {
        ASSERT_NE(s, nullptr);
        setList(s, "audio-channel-list", {"1"});
    }
    send({FrameSpec{}});
    // The secondary listens under its own name, so it needs a frame of its own; the one before
    // went to the primary.
    send({FrameSpec{}}, "spec2");
    // The combined spectrum is made at draw preparation.
    c->mainSlot().primary->prepareDraw();
    c->mainSlot().secondary->prepareDraw();
    EXPECT_TRUE(c->hasMainData(0));
    EXPECT_TRUE(c->hasMainData(1));
    // 2 and -1 are tested while both spectra have data, so the false comes from the index and not
    // from a lack of data.
    EXPECT_FALSE(c->hasMainData(2));
    EXPECT_FALSE(c->hasMainData(-1));
    c->clearSpectra();
    EXPECT_FALSE(c->hasMainData(0));
    EXPECT_FALSE(c->hasMainData(1));
}

TEST_F(ContainerTest, ImportSlotsGrowFromTheParameterAndShowTheirExportSlot)
{
    CSpectrumContainer* c = make({{"import-slot-count", "-1"}},
                                 {param("ui-param-import-slots", "0"), param("ui-param-import-color", "1")});
    ASSERT_NE(c, nullptr);
    // The attribute keeps its -1 although the array below has grown to one slot; the count to go
    // by is that of importSlots().
    EXPECT_EQ(c->importSlotCount(), -1);
    // One item (a simple parameter): the slots grow to it, and value 0 shows nothing.
    ASSERT_EQ(c->importSlots().count(), 1);
    EXPECT_FALSE(c->importSlots()[0].isEnabled);
    EXPECT_EQ(c->importSlots()[0].primary, nullptr);

    set(c, "ui-param-import-slots", "5");
    // The reference is kept over the changes below. That works because the parameter keeps its one
    // item, so the array has no reason to grow and move.
    CSpectrumSlot& slot = c->importSlots()[0];
    EXPECT_TRUE(slot.isEnabled);
    // The parameter counts from 1 because 0 means nothing shown: 5 is export slot 4, and 3 further
    // down is export slot 2.
    EXPECT_EQ(slot.exportSlot, 4);
    ASSERT_NE(slot.primary, nullptr);
    EXPECT_EQ(slot.primary->exportSlot(), 4);
    EXPECT_TRUE(slot.primary->isImported());
    EXPECT_EQ(str(slot.primary->getAttrString("z-index")), "1 ^");

    // The same export slot only updates the spectrum; another one re-creates it.
    CSpectrum* first = slot.primary;
    set(c, "ui-param-import-slots", "5");
    EXPECT_EQ(slot.primary, first);
    set(c, "ui-param-import-slots", "3");
    ASSERT_NE(slot.primary, nullptr);
    // The old spectrum stays alive until the bridge runs, so the new one cannot have been given
    // its address and comparing the pointers is enough.
    EXPECT_NE(slot.primary, first);
    EXPECT_EQ(slot.primary->exportSlot(), 2);

    // Value 0 releases the spectra; the object tree destroys them after the bridge runs.
    set(c, "ui-param-import-slots", "0");
    EXPECT_EQ(slot.primary, nullptr);
    pump();
    // What remains is the main slot's spectrum; before the pump the released ones would still be
    // counted.
    EXPECT_EQ(spectra(c).size(), 1u);
}

TEST_F(ContainerTest, ExportSlotOptionsGiveColourAndFilling)
{
    // Backticks part the options from the name: opt1 is the colour and opt2 the filled flag. The
    // names are sent before the container is built, so its first update already finds them.
    slotNames({{1, "Bass`opt1=3`opt2=0"}, {2, "Plain"}});
    CSpectrumContainer* c =
        make({}, {param("ui-param-import-slots", "2"), param("ui-param-import-color", "1")});
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->importSlots().count(), 1);
    CSpectrumSlot& slot = c->importSlots()[0];
    // Value 2 shows export slot 1, "Bass", whose opt1=3 wins over the import colour parameter's 1.
    EXPECT_EQ(slot.colorIndex, 3);
    EXPECT_EQ(slot.isFilled, 0);
    ASSERT_NE(slot.primary, nullptr);
    EXPECT_EQ(slot.primary->colorIndex(), 3);
    // A name without options keeps the colour and the filled flag.
    slot.isFilled = 1;
    set(c, "ui-param-import-slots", "3");
    // Export slot 2 has no options. The 3 is left over from "Bass"; had the colour been read again
    // from the parameter, it would be 1.
    EXPECT_EQ(slot.colorIndex, 3);
    EXPECT_EQ(slot.isFilled, 1);
    // The legend: one label for the shown import slot, titled by the export slot.
    auto* list = editor->ui->findObject(CString(".root.import-list"));
    ASSERT_NE(list, nullptr);
    // The label for "Bass" stays in the list until its release has run, so the count is taken
    // after the pump.
    pump();
    ASSERT_EQ(list->childCount(), 1);
    EXPECT_EQ(str(list->child(0)->getAttrString("title")), "Plain");
    EXPECT_EQ(list->child(0)->getAttrInt("is-filled"), 1);
}

// Labels waiting for their bridged release are still children: each later
// update hides them and asks again. Each release must still happen once, and
// only the newest labels stay.
TEST_F(ContainerTest, ImportUpdatesBeforeTheBridgeRunsLeaveOnlyTheNewestLabels)
{
    CSpectrumContainer* c =
        make({}, {param("ui-param-import-slots", "2"), param("ui-param-import-color", "1")});
    ASSERT_NE(c, nullptr);
    auto* list = editor->ui->findObject(CString(".root.import-list"));
    ASSERT_NE(list, nullptr);
    for (const char* v : {"0", "1", "0", "1"})
        set(c, "ui-param-import-color", v);
    // One more update without any change of a parameter: it too hides the labels there are and
    // adds a new one.
    ASSERT_EQ(errorText(c->updateImportList()), "");
    // Several labels have to be waiting here, or the test would not reach the case it is about.
    ASSERT_GT(list->childCount(), 1);
    int shown = 0;
    for (int i = 0; i < list->childCount(); ++i)
        shown += list->child(i)->getAttrInt("is-hidden") == 0 ? 1 : 0;
    EXPECT_EQ(shown, 1);
    // New labels go to the end of the list, so the last child is the one that has to stay.
    CObject* newest = list->child(list->childCount() - 1);
    pump();
    // The second pump would run a release that had been posted twice for one label.
    pump();
    ASSERT_EQ(list->childCount(), 1);
    EXPECT_EQ(list->child(0), newest);
    EXPECT_EQ(newest->getAttrInt("is-hidden"), 0);
}

TEST_F(ContainerTest, ImportColourSetsMainAndExtraColour)
{
    CSpectrumContainer* c =
        make({{"group-selector-extra", "ui.selector"}}, {param("ui-param-import-color", "1")});
    ASSERT_NE(c, nullptr);
    // The parameter's value is taken over as the container is built, before any change of it.
    EXPECT_EQ(c->mainSlot().colorIndex, 1);
    EXPECT_EQ(c->extraSlot().colorIndex, 1);
    ASSERT_NE(c->mainSlot().primary, nullptr);
    EXPECT_EQ(c->mainSlot().primary->colorIndex(), 1);
    set(c, "ui-param-import-color", "0");
    EXPECT_EQ(c->mainSlot().primary->colorIndex(), 0);
    EXPECT_EQ(c->extraSlot().primary->colorIndex(), 0);
}

struct UnderlayCase
{
    // The value of the underlay group parameter, as text.
    const char* group;
    int32_t extraColour;
};

class UnderlayTest : public ContainerTest, public testing::WithParamInterface<UnderlayCase>
{
};

TEST_P(UnderlayTest, UnderlayGroupPicksTheExtraColour)
{
    CSpectrumContainer* c =
        make({{"group-selector-extra", "ui.selector"}, {"use-underlay", "true"}},
             {param("ui-param-spec-underlay-group", GetParam().group), param("ui-param-import-color", "1")});
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->useUnderlay());
    // The main colour does not depend on the underlay group. The extra colour does: group 0 gives
    // 0, while group 2 gives the import colour as read in that group.
    EXPECT_EQ(c->mainSlot().colorIndex, 1);
    EXPECT_EQ(c->extraSlot().colorIndex, GetParam().extraColour);
}

// A simple parameter has one value in every group: group 2 reads 1 as group 0 does.
INSTANTIATE_TEST_SUITE_P(Groups, UnderlayTest, testing::Values(UnderlayCase{"0", 0}, UnderlayCase{"2", 1}));

TEST_F(ContainerTest, MissingUnderlayParameterFailsAfterTheMainColour)
{
    CSpectrumContainer* c = make({{"group-selector-extra", "ui.selector"}, {"use-underlay", "true"}});
    ASSERT_NE(c, nullptr);
    // A value that neither the parameter's 2 nor a reset to 0 could produce, so it shows whether
    // the extra slot was touched.
    c->extraSlot().colorIndex = 7;
    // The parameter's first change reaches the container as it attaches.
    const std::string e = modeltest::build(c, {"ui:ui-param",
                                               "ui-param-import-color",
                                               {{"is-simple-attr", "true"}, {"shared-attribute-value", "2"}},
                                               {}});
    EXPECT_NE(e.find("Unable to find underlay group UI parameter."), std::string::npos) << e;
    // The main colour is set before the underlay group is looked up, so it holds the new value
    // although the update failed; the extra slot keeps its 7.
    EXPECT_EQ(c->mainSlot().colorIndex, 2);
    EXPECT_EQ(c->extraSlot().colorIndex, 7);
    // The error belongs to every such update and not just to the moment of attaching, so a direct
    // call returns it again.
    const std::string again =
        errorText(c->updateParamState(c->uiParam(CSpectrumContainer::kParamImportColor)));
    EXPECT_NE(again.find("Unable to find underlay group UI parameter."), std::string::npos) << again;
}

TEST_F(ContainerTest, FreezeReachesLiveAndImportedSpectraButNotStaticOnes)
{
    // The static slot needs its five parameters before it gets a spectrum, so all of them are
    // given along with the two for the import slot.
    std::vector<zuntest::XmlElement> params = {
        param("ui-param-import-slots", "2"),  param("ui-param-import-color", "1"),
        param("ui-param-static-color", "0"),  param("ui-param-static-data", "0"),
        param("ui-param-static-enable", "1"), param("ui-param-static-name", "A"),
        param("ui-param-static-shift", "0")};
    CSpectrumContainer* c = make({{"viz-name-extra", "spec2"},
                                  {"group-selector-extra", "ui.selector"},
                                  {"static-spectrum-count-max", "1"},
                                  {"spectrum-tag", "logged-spectrum-tpl"}},
                                 std::move(params));
    ASSERT_NE(c, nullptr);
    // Drops what earlier tests may have left in the shared log.
    CLoggedSpectrum::freezeLog().clear();
    set(c, "ui-param-static-enable", "1");
    ASSERT_NE(c->getStaticSpectrum(0), nullptr);
    // Static slots have no secondary, although "viz-name-extra" gives one to the other slots.
    EXPECT_EQ(c->staticSlots()[0].secondary, nullptr);
    EXPECT_TRUE(c->getStaticSpectrum(0)->isStatic());

    CAttrMap args;
    args["source"].setText(CString("ui.root.freeze-button"));
    // The spectra end up frozen with the state false, so this argument must not be read as
    // "frozen".
    args["state"].setBool(false);
    ASSERT_EQ(errorText(c->runEvent(CString("freeze"), args)), "");
    for (CSpectrumSlot* slot : {&c->mainSlot(), &c->extraSlot(), &c->importSlots()[0]})
    {
        ASSERT_NE(slot->primary, nullptr);
        ASSERT_NE(slot->secondary, nullptr);
        EXPECT_TRUE(slot->primary->isFrozen());
        EXPECT_TRUE(slot->secondary->isFrozen());
    }
    EXPECT_FALSE(c->getStaticSpectrum(0)->isFrozen());
    // Main, extra, then the import slots, each primary before its secondary.
    std::vector<CSpectrumSlot*> slots = {&c->mainSlot(), &c->extraSlot()};
    for (int i = 0; i < c->importSlots().count(); ++i)
        slots.push_back(&c->importSlots()[i]);
    std::vector<CSpectrum*> order;
    for (CSpectrumSlot* slot : slots)
        for (CSpectrum* s : {slot->primary, slot->secondary})
            if (s)
                order.push_back(s);
    // Three slots with two spectra each. Without this check, a short list and an equally short log
    // would pass.
    ASSERT_GE(order.size(), 6u);
    // Comparing the whole log also shows that no spectrum was frozen twice and that the static one
    // was left out.
    EXPECT_EQ(CLoggedSpectrum::freezeLog(), order);
}

struct StaticCase
{
    // Both settings are texts, because the cases also cover values that do not convert cleanly.
    const char* enable;
    const char* shift;
    int hidden;
    double gainShift;
};

class StaticSettingsTest : public ContainerTest, public testing::WithParamInterface<StaticCase>
{
};

TEST_P(StaticSettingsTest, EnableAndShiftReachTheStaticSpectrum)
{
    const StaticCase& k = GetParam();
    std::vector<zuntest::XmlElement> params = {
        param("ui-param-static-color", "1"), param("ui-param-static-data", "0"),
        param("ui-param-static-enable", k.enable), param("ui-param-static-name", "Ref"),
        param("ui-param-static-shift", k.shift)};
    CSpectrumContainer* c = make({{"static-spectrum-count-max", "2"}}, std::move(params));
    ASSERT_NE(c, nullptr);
    // Asks for the static update once more through the event, as when the list appears after the
    // container.
    ASSERT_EQ(errorText(c->runEvent(CString("specstatic-list-ready"))), "");
    for (int i = 0; i < 2; ++i)
    {
        CSpectrum* s = c->getStaticSpectrum(i);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->isStatic());
        // A static spectrum has no source to listen to, so no live frame can replace what is
        // stored in it.
        EXPECT_EQ(str(s->vizName()), "");
        // A disabled slot keeps its spectrum and hides it; nothing has to be built again when it
        // is enabled.
        EXPECT_EQ(s->getAttrInt("is-hidden"), k.hidden);
        EXPECT_EQ(c->staticSlots()[i].gainShift, k.gainShift);
        EXPECT_EQ(s->colorIndex(), 1);
    }
    // Nothing stored: no label.
    auto* list = editor->ui->findObject(CString(".root.static-list"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->childCount(), 0);
}

// The switch turns on from 0.5, so 0.4 hides the spectrum. A shift that is no number counts as 0,
// and a comma is taken as the decimal point: "2,25" gives 2.25.
INSTANTIATE_TEST_SUITE_P(Cases, StaticSettingsTest,
                         testing::Values(StaticCase{"0.4", "-3.5", 1, -3.5}, StaticCase{"0.5", "x", 0, 0.0},
                                         StaticCase{"1", "2,25", 0, 2.25}));

TEST_F(ContainerTest, OutOfRangeStoresDoNothing)
{
    CSpectrumContainer* c = make({{"static-spectrum-count-max", "1"}});
    ASSERT_NE(c, nullptr);
    // Each call has one argument out of range: source 2, slot 5 of one, slot -1, and kind 8 of 0
    // to 7. All are ignored without an error, so a caller learns nothing from the result.
    EXPECT_EQ(errorText(c->storeStaticSpectrum(0, 2)), "");
    EXPECT_EQ(errorText(c->storeStaticSpectrum(5, 0)), "");
    EXPECT_EQ(errorText(c->setStaticReference(-1, 0)), "");
    EXPECT_EQ(errorText(c->setStaticReference(0, 8)), "");
}

TEST_F(ContainerTest, UnknownEventIsReported)
{
    CSpectrumContainer* c = make({});
    ASSERT_NE(c, nullptr);
    const std::string e = errorText(c->runEvent(CString("no-such-event")));
    EXPECT_NE(e.find("Unknown event 'no-such-event'."), std::string::npos) << e;
}

// \name Declaration

// Journals the handlers the container's events reach.
class CRecordingContainer : public CSpectrumContainer
{
public:
    static void initHandlerTable(CClassDesc& desc) { CSpectrumContainer::initHandlerTable(desc); }
    // The overrides do not call the base class, so an event leaves its entry in the log and has no
    // other effect.
    CError* onFreeze(CAttrMap&) override { return note("freeze"); }
    CError* onSpecimportListReady() override { return note("import"); }
    CError* onSpecstaticListReady() override { return note("static"); }
    CError* onUpdateSlotNames() override { return note("names"); }
    std::vector<std::string> log;

private:
    CError* note(const char* what)
    {
        log.push_back(what);
        return nullptr;
    }
};

int listenerCount(CObject* tree, const CString& sender)
{
    // An entry that was acquired has to be given back, so the counting below ends with
    // releaseSender(). With no entry there is nothing to give back and the count is 0.
    CSenderListeners* entry = tree->rootInfo()->acquireSender(sender);
    if (!entry)
        return 0;
    int n = 0;
    // Adds up the listeners over all events of this sender, not for one event name.
    for (const auto& event : entry->events)
        n += int(event.value.count());
    tree->rootInfo()->releaseSender(entry);
    return n;
}

class ContainerDeclaration : public ContainerTest
{
protected:
    void SetUp() override
    {
        ContainerTest::SetUp();
        static const bool once = []
        {
            static const CCreatorEntry table[] = {
                creatorEntry<CRecordingContainer>("test:recording-container"),
                kEndOfCreators,
            };
            EXPECT_EQ(registerCreatorTable(table), nullptr);
            return true;
        }();
        (void)once;
    }
};

TEST_F(ContainerDeclaration, FreshObjectHasTheDefaults)
{
    // Made without a tree or attributes, so these values come from the constructor alone.
    CSpectrumContainer c;
    EXPECT_EQ(c.importSlotCount(), 0);
    EXPECT_FALSE(c.useUnderlay());
    EXPECT_EQ(c.importSlots().count(), 0);
    EXPECT_EQ(c.staticSlots().count(), 0);
    for (int i = 0; i < CSpectrumContainer::kParamCount; ++i)
        EXPECT_EQ(c.uiParam(i), nullptr) << i;
    for (CSpectrumSlot* slot : {&c.mainSlot(), &c.extraSlot()})
    {
        EXPECT_EQ(slot->colorIndex, 0);
        EXPECT_EQ(slot->gainShift, 0.0);
        EXPECT_TRUE(slot->groupSelector.isEmpty());
        EXPECT_EQ(slot->isEnabled, 0);
        EXPECT_EQ(slot->isFilled, 0);
        EXPECT_EQ(slot->isImported, 0);
        EXPECT_EQ(slot->isStatic, 0);
        // The one flag that starts set; the others have to be switched on.
        EXPECT_EQ(slot->isVisible, 1);
        EXPECT_EQ(slot->primary, nullptr);
        EXPECT_EQ(slot->secondary, nullptr);
        // builtSlot starts at 0 and exportSlot at -1, so the two do not agree on a fresh slot.
        EXPECT_EQ(slot->builtSlot, 0);
        EXPECT_EQ(slot->exportSlot, -1);
        EXPECT_TRUE(slot->secondaryVizName.isEmpty());
    }
}

struct ReadAttrCase
{
    const char* attr;
    const char* value;
    // Each case states all three results, so an attribute that reached the wrong field would show
    // as well.
    int importSlots;
    int staticSlots;
    bool underlay;
};

class ContainerAttrTest : public ContainerTest, public testing::WithParamInterface<ReadAttrCase>
{
};

TEST_P(ContainerAttrTest, AttributeReachesItsField)
{
    const ReadAttrCase& k = GetParam();
    CSpectrumContainer* c = make({{k.attr, k.value}});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->importSlots().count(), k.importSlots);
    EXPECT_EQ(c->staticSlots().count(), k.staticSlots);
    EXPECT_EQ(c->useUnderlay(), k.underlay);
}

// An unconvertible value reads as 0 or false.
INSTANTIATE_TEST_SUITE_P(Attrs, ContainerAttrTest,
                         testing::Values(ReadAttrCase{"import-slot-count", "3", 3, 0, false},
                                         ReadAttrCase{"import-slot-count", "many", 0, 0, false},
                                         ReadAttrCase{"static-spectrum-count-max", "2", 0, 2, false},
                                         ReadAttrCase{"static-spectrum-count-max", "-4", 0, 0, false},
                                         ReadAttrCase{"use-underlay", "true", 0, 0, true},
                                         ReadAttrCase{"use-underlay", "maybe", 0, 0, false}));

TEST_F(ContainerDeclaration, EveryEventReachesItsHandler)
{
    // No lists and no label template are given; the recording handlers do not use them.
    ASSERT_EQ(load({node("test:recording-container", "c",
                         {{"color-swatch", "ui.swatch"}, {"spectrum-tag", "spectrum-tpl"}})}),
              "");
    auto* c = find<CRecordingContainer>("c");
    ASSERT_NE(c, nullptr);
    CAttrMap none;
    for (const char* event :
         {"freeze", "specimport-list-ready", "specstatic-list-ready", "update-slot-names"})
        EXPECT_EQ(errorText(c->runEvent(CString(event), none)), "") << event;
    // The log has to match in order and number, so an event that reached two handlers would fail
    // here.
    EXPECT_EQ(c->log, (std::vector<std::string>{"freeze", "import", "static", "names"}));
    const std::string e = errorText(c->runEvent(CString("no-such-event")));
    EXPECT_NE(e.find("Unknown event 'no-such-event'."), std::string::npos) << e;
}

TEST_F(ContainerDeclaration, ReleaseLeavesNoListener)
{
    // No objects exist under these two names, so the container has to go on listening for them to
    // appear.
    CSpectrumContainer* c = make({{"export-specimport-list", "ui.root.later-import"},
                                  {"export-specstatic-list", "ui.root.later-static"}});
    ASSERT_NE(c, nullptr);
    const CString senders[] = {CString("ui.root.later-import"), CString("ui.root.later-static"),
                               CString("ui.viz-exchange")};
    for (const CString& sender : senders)
        EXPECT_GE(listenerCount(editor->ui, sender), 1) << str(sender);
    // Other objects may listen to the exchange too, so the count is compared with its value before
    // and not with 0.
    const int exchangeBefore = listenerCount(editor->ui, CString("ui.viz-exchange"));
    // The pump lets a posted release run. The container may be gone afterwards, so the checks
    // below go by the senders' names and do not touch it.
    c->release();
    pump();
    EXPECT_EQ(listenerCount(editor->ui, senders[0]), 0);
    EXPECT_EQ(listenerCount(editor->ui, senders[1]), 0);
    EXPECT_EQ(listenerCount(editor->ui, senders[2]), exchangeBefore - 1);
}

// \name Reference curves

// Level of the frame at f, interpolated between bins in log frequency.
double levelAt(const CAudioVizDataSpectrum& frame, double f)
{
    // The bins are in dB here. For 1000 Hz, k is 92, between 990.5 and 1001.3 Hz, and t is 0.88. A
    // frequency below the first bin would put f0 at 0 and break the logarithm, and bin k + 1 has
    // to exist.
    const double binHz = frame.sampleRate / frame.fftLength;
    const int k = int(f / binHz);
    const double f0 = k * binHz, f1 = (k + 1) * binHz;
    const double t = std::log(f / f0) / std::log(f1 / f0);
    return frame.bins[k] + t * (frame.bins[k + 1] - frame.bins[k]);
}

struct TiltCase
{
    int kind;
    double perOctave;
};

class TiltTest : public testing::TestWithParam<TiltCase>
{
};

TEST_P(TiltTest, FallsByTheSlopePerOctaveThroughMinus45AtOneKilohertz)
{
    CAudioVizDataSpectrum frame;
    ASSERT_TRUE(CSpectrumContainer::makeReferenceFrame(GetParam().kind, frame));
    ASSERT_EQ(frame.bins.count(), 2049);
    EXPECT_EQ(frame.fftLength, 4096u);
    EXPECT_EQ(frame.sampleRate, 44100.0);
    EXPECT_EQ(frame.mode, 2u);
    EXPECT_EQ(frame.span, 60.0);
    // A tilt is a straight line over log frequency, so levelAt() adds no error of its own and the
    // tolerance can be small.
    EXPECT_NEAR(levelAt(frame, 1000.0), -45.0, 1e-3);
    // Bins of 1 and 2 kHz are not on the grid: take exact bins one octave apart.
    const double binHz = 44100.0 / 4096.0;
    EXPECT_NEAR(frame.bins[200] - frame.bins[100], GetParam().perOctave, 1e-9);
    EXPECT_NEAR(frame.bins[186] - frame.bins[93], GetParam().perOctave, 1e-9) << binHz;
    EXPECT_EQ(frame.bins[0], frame.bins[1]);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TiltTest,
                         testing::Values(TiltCase{0, 0.0}, TiltCase{1, -3.0}, TiltCase{2, -6.0},
                                         TiltCase{3, -4.5}));

struct WeightingCase
{
    int kind;
    double hz;
    // For kind 4 at 100 Hz, -19.1 stands for a level of about -64.1 dB in the frame, as the curves
    // pass 1 kHz near -45.
    double relative; // dB against 1 kHz, from the standard's table
};

class WeightingTest : public testing::TestWithParam<WeightingCase>
{
};

TEST_P(WeightingTest, MatchesTheStandardTable)
{
    CAudioVizDataSpectrum frame;
    ASSERT_TRUE(CSpectrumContainer::makeReferenceFrame(GetParam().kind, frame));
    const double at1k = levelAt(frame, 1000.0);
    // Not as close as for the tilts, because the weighting's gain at 1 kHz is made up by a rounded
    // constant.
    EXPECT_NEAR(at1k, -45.0, 0.05);
    // Measured against the curve's own level at 1 kHz, so its offset cancels out. The tolerance
    // covers the table's rounding and the interpolation, which is coarsest at the low end: 31.5 Hz
    // lies between bins at 21.5 and 32.3 Hz.
    EXPECT_NEAR(levelAt(frame, GetParam().hz) - at1k, GetParam().relative, 0.15);
}

// A, B and C weighting (IEC 61672 / IEC 651 tables, rounded to 0.1 dB).
INSTANTIATE_TEST_SUITE_P(Tables, WeightingTest,
                         testing::Values(WeightingCase{4, 63.0, -26.2}, WeightingCase{4, 100.0, -19.1},
                                         WeightingCase{4, 250.0, -8.6}, WeightingCase{4, 500.0, -3.2},
                                         WeightingCase{4, 2000.0, 1.2}, WeightingCase{4, 4000.0, 1.0},
                                         WeightingCase{4, 8000.0, -1.1}, WeightingCase{5, 31.5, -17.1},
                                         WeightingCase{5, 63.0, -9.3}, WeightingCase{5, 125.0, -4.2},
                                         WeightingCase{5, 250.0, -1.3}, WeightingCase{5, 4000.0, -0.7},
                                         WeightingCase{5, 8000.0, -2.9}, WeightingCase{6, 31.5, -3.0},
                                         WeightingCase{6, 63.0, -0.8}, WeightingCase{6, 125.0, -0.2},
                                         WeightingCase{6, 4000.0, -0.8}, WeightingCase{6, 8000.0, -3.0}));

TEST(ReferenceCurve, BandShapedTiltIsTwoSquaredFirstOrderSections)
{
    CAudioVizDataSpectrum frame;
    ASSERT_TRUE(CSpectrumContainer::makeReferenceFrame(7, frame));
    // The bins lie at about 10.8, 43, 1001, 5383 and 22050 Hz: below and near the 40 Hz corner, in
    // the middle, and above the 11500 Hz corner.
    for (int k : {1, 4, 93, 500, 2048})
    {
        const double f = k * 44100.0 / 4096.0;
        const std::complex<double> jf(0.0, f);
        // The two sections are worked out as complex responses, a different way from the real
        // closed form, so a slip in one does not repeat in the other.
        const double highPass = std::abs(jf / (40.0 + jf));
        const double lowPass = std::abs(11500.0 / (11500.0 + jf));
        // 40 and not 20 times the logarithm, because each section counts squared.
        const double expected = -4.5 * std::log2(f / 1000.0) - 44.94 + 40.0 * std::log10(highPass * lowPass);
        EXPECT_NEAR(frame.bins[k], expected, 1e-9) << k;
    }
}

TEST(ReferenceCurve, OtherKindsMakeNothing)
{
    CAudioVizDataSpectrum frame;
    EXPECT_FALSE(CSpectrumContainer::makeReferenceFrame(8, frame));
    EXPECT_FALSE(CSpectrumContainer::makeReferenceFrame(-1, frame));
    // A refused kind leaves the frame empty, so a caller that overlooks the result finds no bins.
    EXPECT_EQ(frame.bins.count(), 0);
}

TEST(ReferenceCurve, StoredRecordKeepsTheLevelsWithinHalfACodeStep)
{
    CAudioVizDataSpectrum frame;
    ASSERT_TRUE(CSpectrumContainer::makeReferenceFrame(4, frame));
    CSpectrumData record;
    record.setSpectrum(frame, CString("1"), CString("C"), false);
    CByteBuffer bytes;
    ASSERT_EQ(errorText(record.saveToBuffer(bytes)), "");
    // Read into a second record, so nothing left in the first can stand in for what the bytes
    // failed to carry.
    CSpectrumData back;
    ASSERT_EQ(errorText(back.loadFromBuffer(bytes)), "");
    CAudioVizDataSpectrum out;
    CString group, channels;
    back.getSpectrum(out, group, channels);
    EXPECT_EQ(str(group), "1");
    EXPECT_EQ(str(channels), "C");
    ASSERT_EQ(out.bins.count(), 2049);
    // The frame goes in with dB levels and comes out with linear amplitudes, hence the conversion.
    // Bin 0 merely repeats bin 1, and steps of 97 give 22 samples, from bin 1 to bin 2038.
    for (int k = 1; k < 2049; k += 97)
        EXPECT_NEAR(20.0 * std::log10(out.bins[k]), frame.bins[k], back.levelStep / 2 + 1e-9) << k;
}

} // namespace
