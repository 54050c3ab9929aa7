// The product's parameters as a host lists them, held against the editor's own
// lists: step counts and value texts against the names the editor's controls and
// menus show, the units that group them, the order and the ids hosts stored.
#include "VSTTestHost.h"

#include "CEditorHarness.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CValueList.h"
#include "UI/Presets/CQuickPresetSelector.h"

#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;

namespace
{

constexpr ParamID kProgramId = 999;

std::string str(const zun::CString& s)
{
    return std::string(s.c_str());
}

void walk(zun::CObject* o, const std::function<void(zun::CObject*)>& f)
{
    f(o);
    for (int i = 0; i < o->childCount(); ++i)
        walk(o->child(i), f);
}

class VSTHostListsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // First: the harness points the process's settings at a folder of its own,
        // which the bundle then reads too.
        ASSERT_EQ(editor.open(zun::snapshot::CEditorOptions{}), "");
        bundle = std::make_unique<LoadedBundle>(ZUN_PRODUCT_BUNDLE);
        ASSERT_NE(bundle->handle, nullptr) << bundle->error;
        ASSERT_TRUE(bundle->entry(bundle->handle));
        factory = bundle->getFactory();
        ASSERT_NE(factory, nullptr);
        PClassInfo classInfo{};
        ASSERT_EQ(factory->getClassInfo(0, &classInfo), kResultOk);
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(classInfo.cid, IComponent::iid.toTUID(), &obj), kResultOk);
        component = static_cast<IComponent*>(obj);
        ASSERT_EQ(component->initialize(&host), kResultOk);
        controller = Ref<IEditController>(query<IEditController>(component));
        units = Ref<IUnitInfo>(query<IUnitInfo>(component));
        ASSERT_TRUE(controller && units);
        for (int32 k = 0; k < controller->getParameterCount(); ++k)
        {
            ParameterInfo info{};
            ASSERT_EQ(controller->getParameterInfo(k, info), kResultOk);
            listed.push_back(info);
        }
    }

    void TearDown() override
    {
        controller = {};
        units = {};
        EXPECT_TRUE(unloadPlugin(component, factory, bundle));
        editor.close();
    }

    const ParameterInfo* byTitle(const std::string& title) const
    {
        for (const ParameterInfo& info : listed)
            if (narrow(info.title) == title)
                return &info;
        return nullptr;
    }

    std::string text(const ParameterInfo& info, ParamValue normalized)
    {
        String128 shown{};
        EXPECT_EQ(controller->getParamStringByValue(info.id, normalized, shown), kResultOk);
        return narrow(shown);
    }

    // Every step's text, as a host's menu lists them.
    std::vector<std::string> hostList(const ParameterInfo& info)
    {
        std::vector<std::string> out;
        for (int32 k = 0; k <= info.stepCount; ++k)
            out.push_back(text(info, info.stepCount > 0 ? double(k) / info.stepCount : 0.0));
        return out;
    }

    zun::snapshot::CEditorHarness editor;
    HostApplication host;
    std::unique_ptr<LoadedBundle> bundle;
    IPluginFactory* factory = nullptr;
    IComponent* component = nullptr;
    Ref<IEditController> controller;
    Ref<IUnitInfo> units;
    std::vector<ParameterInfo> listed;
};

// A discrete value as the editor's controls name it: through the bridge they are
// bound to, over the parameter's range.
struct BridgeCase
{
    const char* title;
    const char* bridge; // below the UI root
};

const BridgeCase kBridgeCases[] = {
    {"Bypass", "ui.bypass-bridge"},
    {"Bands", "ui.band-count-bridge"},
    {"B1 Type", "ui.type-bridge"},
    {"B17 Type", "ui.type-bridge"},
    {"B3 Sidechain", "ui.dyn-sidechain-bridge"},
    {"B24 Solo", "ui.solo-bridge"},
    {"Oversampling", "ui.oversampling-bridge"},
    {"Resampling phase", "ui.filter-phase-bridge"},
    {"Comp 1 Inverse", "ui.comp1-inverse-bridge"},
    {"Comp 2 Inverse", "ui.comp2-inverse-bridge"},
    {"Compander bypass", "ui.compander-disable-bridge"},
    {"Tube", "ui.caldrix-enable-bridge"},
    {"Saturation", "ui.satev-enable-bridge"},
    {"Saturation mode", "ui.satev-mode-bridge"},
};

TEST_F(VSTHostListsTest, DiscreteValuesStepAndReadAsTheEditorNamesThem)
{
    for (const BridgeCase& c : kBridgeCases)
    {
        SCOPED_TRACE(c.title);
        const ParameterInfo* info = byTitle(c.title);
        ASSERT_NE(info, nullptr);
        auto* bridge = dynamic_cast<zun::CParamBridge*>(editor.uiRoot()->findObject(c.bridge));
        ASSERT_TRUE(bridge && bridge->info());
        const zun::CAudioParamConverter* converter = bridge->info()->converter(0);
        ASSERT_TRUE(converter && converter->isDiscrete());
        const double lo = zun::CAudioParamConverter::minOf(*bridge->info(), 0);
        const double hi = zun::CAudioParamConverter::maxOf(*bridge->info(), 0);
        ASSERT_EQ(info->stepCount, int32(hi - lo));
        const std::vector<std::string> shown = hostList(*info);
        for (int32 k = 0; k <= info->stepCount; ++k)
            EXPECT_EQ(shown[size_t(k)], str(bridge->valueToText(0, 0, lo + k))) << k;
    }
}

// The curve editor's type menu: its last entries are the types, which a host's
// list must show in the same words and order.
TEST_F(VSTHostListsTest, BandTypesReadAsTheCurveEditorsMenu)
{
    std::vector<std::string> menu;
    walk(editor.uiRoot(),
         [&](zun::CObject* o)
         {
             auto* list = dynamic_cast<zun::CValueList*>(o);
             if (!list || !menu.empty() || str(o->getAttrString("bridge")) != "ui.type-bridge")
                 return;
             const zun::CObjArray<zun::CString>& items = list->values();
             for (int i = 0; i < items.count(); ++i)
                 menu.push_back(str(items[i]));
         });
    for (const char* title : {"B1 Type", "B12 Type", "B24 Type"})
    {
        SCOPED_TRACE(title);
        const ParameterInfo* info = byTitle(title);
        ASSERT_NE(info, nullptr);
        const std::vector<std::string> shown = hostList(*info);
        ASSERT_GE(menu.size(), shown.size());
        EXPECT_EQ(shown, std::vector<std::string>(menu.end() - std::ptrdiff_t(shown.size()), menu.end()));
        EXPECT_NE(std::find(shown.begin(), shown.end(), "Hi-shelf"), shown.end());
    }
}

// A stage's preset choice lists what the stage's quick selector offers first:
// the presets of the list the index selects from.
TEST_F(VSTHostListsTest, PresetChoicesReadAsTheirSelectorsList)
{
    const std::pair<const char*, const char*> kChoices[] = {
        {"Compander", "plugin.param-registry-compander"},
        {"Tube mode", "plugin.param-registry-caldrix"},
        {"Saturation preset", "plugin.param-registry-satev"},
    };
    editor.settle();
    for (const auto& choice : kChoices)
    {
        // Named copies: a lambda may not capture a structured binding in C++20.
        const char* const title = choice.first;
        const char* const registry = choice.second;
        SCOPED_TRACE(title);
        const ParameterInfo* info = byTitle(title);
        ASSERT_NE(info, nullptr);
        std::vector<std::string> offered;
        walk(editor.uiRoot(),
             [&](zun::CObject* o)
             {
                 auto* selector = dynamic_cast<zun::CQuickPresetSelector*>(o);
                 if (!selector || !offered.empty() || str(o->getAttrString("param-registry")) != registry)
                     return;
                 zun::CObjArray<zun::CString> items;
                 selector->fillList(0, items);
                 for (int i = 0; i < items.count(); ++i)
                     offered.push_back(str(items[i]));
             });
        ASSERT_GT(info->stepCount, 0);
        const std::vector<std::string> shown = hostList(*info);
        ASSERT_GE(offered.size(), shown.size());
        EXPECT_EQ(shown,
                  std::vector<std::string>(offered.begin(), offered.begin() + std::ptrdiff_t(shown.size())));
        // A host that sets a name by text gets that entry.
        for (int32 k = 0; k <= info->stepCount; ++k)
        {
            String128 wide{};
            UString(wide, 128).fromAscii(shown[size_t(k)].c_str());
            ParamValue v = -1.0;
            ASSERT_EQ(controller->getParamValueByString(info->id, wide, v), kResultOk);
            EXPECT_NEAR(v, double(k) / info->stepCount, 1e-12) << shown[size_t(k)];
        }
    }
}

// The tube stage's knee widths are factors of full scale up to 60; hosts read
// and type them in decibels of full scale, as the editor shows them, while the
// stage keeps the plain factor (the default is the "Clean" mode's width).
struct KneeCase
{
    const char* title;
    double defaultFactor;
};

TEST_F(VSTHostListsTest, TheTubeKneeWidthsReadAndTypeInDecibels)
{
    for (const KneeCase& c :
         {KneeCase{"Tube knee A", 12.447275736629395}, KneeCase{"Tube knee B", 30.428407013230434}})
    {
        const ParameterInfo* info = byTitle(c.title);
        ASSERT_NE(info, nullptr) << c.title;
        EXPECT_EQ(narrow(info->units), "dB") << c.title;
        char want[32];
        std::snprintf(want, sizeof want, "%.1f", 20.0 * std::log10(c.defaultFactor));
        EXPECT_EQ(text(*info, info->defaultNormalizedValue), want) << c.title;
        // The range is -40 to +35.6 dB (factors 0.01 to 60) on a log scale:
        // 20 dB, a factor of 10, sits at log(10 / 0.01) / log(60 / 0.01).
        String128 wide{};
        UString(wide, 128).fromAscii("20");
        ParamValue v = -1.0;
        ASSERT_EQ(controller->getParamValueByString(info->id, wide, v), kResultOk);
        EXPECT_NEAR(v, std::log(1000.0) / std::log(6000.0), 1e-9) << c.title;
        EXPECT_EQ(text(*info, v), "20.0") << c.title;
        EXPECT_EQ(text(*info, 1.0), "35.6") << c.title;
        EXPECT_EQ(text(*info, 0.0), "-40.0") << c.title;
    }
}

// Every parameter has a short title of at most 8 characters and sits in a named
// unit; the units come global first, then band by band, then the stages, each
// unit's parameters together and in that order.
TEST_F(VSTHostListsTest, UnitsGroupEveryParameterInListOrder)
{
    std::vector<std::string> expected{"Root", "Global"};
    for (int band = 1; band <= 24; ++band)
        expected.push_back("Band " + std::to_string(band));
    for (const char* name : {"Compander", "Tube", "Saturation"})
        expected.push_back(name);
    std::vector<std::string> names;
    std::map<UnitID, size_t> position;
    for (int32 u = 0; u < units->getUnitCount(); ++u)
    {
        UnitInfo info{};
        ASSERT_EQ(units->getUnitInfo(u, info), kResultOk);
        EXPECT_EQ(info.parentUnitId, u == 0 ? kNoParentUnitId : kRootUnitId);
        position[info.id] = names.size();
        names.push_back(narrow(info.name));
    }
    ASSERT_EQ(names, expected);

    size_t lastUnit = 0;
    std::map<size_t, int> counts;
    for (const ParameterInfo& info : listed)
    {
        const std::string title = narrow(info.title);
        SCOPED_TRACE(title);
        const std::string shortTitle = narrow(info.shortTitle);
        EXPECT_FALSE(shortTitle.empty());
        EXPECT_LE(shortTitle.size(), 8u);
        if (info.id == kProgramId)
            continue;
        ASSERT_EQ(position.count(info.unitId), 1u);
        const size_t unit = position[info.unitId];
        EXPECT_GT(unit, 0u) << "in no unit";
        EXPECT_GE(unit, lastUnit) << "out of its unit's run";
        lastUnit = unit;
        ++counts[unit];
        const std::string& unitName = names[unit];
        if (unitName.rfind("Band ", 0) == 0)
            EXPECT_EQ(title.rfind("B" + unitName.substr(5) + " ", 0), 0u);
    }
    for (size_t u = 1; u < names.size(); ++u)
        EXPECT_GT(counts[u], 0) << names[u];
    // A band's settings, in the order its panel shows them.
    std::vector<std::string> band3;
    for (const ParameterInfo& info : listed)
        if (names[position[info.unitId]] == "Band 3")
            band3.push_back(narrow(info.title));
    EXPECT_EQ(band3, (std::vector<std::string>{"B3 Freq", "B3 Gain", "B3 BW", "B3 Type", "B3 Dyn",
                                               "B3 Threshold", "B3 Ratio", "B3 Knee", "B3 Attack",
                                               "B3 Release", "B3 Sidechain", "B3 Solo"}));
}

// Every audio value a control of the composed editor edits is a host
// parameter, but for what a host cannot ramp or has no business keeping: the
// view (window size, colours, analyser and meter display), the editor's own
// selection, names, and the channel routing's tables, whose shape changes with
// the groups. Each host parameter is set as a host's automation would, and the
// editor's bridges that follow it are the values it reaches.
TEST_F(VSTHostListsTest, EveryValueTheEditorEditsIsHostVisible)
{
    const char* const notForHosts[] = {
        "plugin.modMain.ui.", "plugin.modMain.uicolor.", "plugin.modMain.spectrum.", "plugin.modMain.meter.",
        "plugin.modMain.main-window-size", "plugin.modMain.eq.band-sel", "plugin.modMain.eq.prev-type",
        "plugin.modMain.io-params.", "plugin.modMain.group-solo",
        // The saturation's values come with its mode presets; the editor only
        // carries them along when it copies or resets a whole channel group.
        "plugin.modMain.satev."};
    editor.settle();
    std::vector<zun::CParamBridge*> bridges;
    walk(editor.uiRoot(),
         [&](zun::CObject* o)
         {
             if (auto* bridge = dynamic_cast<zun::CParamBridge*>(o))
                 bridges.push_back(bridge);
         });
    ASSERT_GT(bridges.size(), 40u);
    // What a bridge shows for each item of its first group.
    const auto shown = [](zun::CParamBridge* b)
    {
        std::vector<std::string> items;
        for (int item = 0; item < b->getItemCount(0); ++item)
            items.push_back(str(b->getValueText(0, item, 0, 0)));
        return items;
    };
    // The program list and the stages' preset choices load many values at once.
    const auto choosesPresets = [](const ParameterInfo& info)
    {
        const std::string title = narrow(info.title);
        return (info.flags & ParameterInfo::kIsProgramChange) || title == "Compander" ||
               title == "Tube mode" || title == "Saturation preset";
    };
    std::vector<std::vector<bool>> reached;
    for (zun::CParamBridge* b : bridges)
        reached.emplace_back(shown(b).size(), false);
    for (const ParameterInfo& info : listed)
    {
        if (choosesPresets(info))
            continue;
        for (double v : {0.0, 0.4, 1.0})
        {
            std::vector<std::vector<std::string>> before;
            for (zun::CParamBridge* b : bridges)
                before.push_back(shown(b));
            ASSERT_TRUE(editor.setHostParameter(narrow(info.title), v)) << narrow(info.title);
            editor.tick(2);
            for (size_t k = 0; k < bridges.size(); ++k)
            {
                const std::vector<std::string> after = shown(bridges[k]);
                for (size_t item = 0; item < reached[k].size() && item < after.size(); ++item)
                    if (item >= before[k].size() || after[item] != before[k][item])
                        reached[k][item] = true;
            }
        }
    }
    for (size_t k = 0; k < bridges.size(); ++k)
    {
        const std::string param = str(bridges[k]->getAttrString("param"));
        const bool text =
            bridges[k]->hasInfo() && uint32_t(bridges[k]->dataType()) == zun::CAudioParamFormat::kString;
        const bool exempt = std::any_of(std::begin(notForHosts), std::end(notForHosts),
                                        [&](const char* p) { return param.rfind(p, 0) == 0; });
        if (text || exempt)
            continue;
        for (size_t item = 0; item < reached[k].size(); ++item)
            EXPECT_TRUE(reached[k][item])
                << param << " item " << item << " is edited in the editor but no host parameter reaches it";
    }
}

// The ids hosts stored with sessions and automation before the list was
// ordered: the list as it was, id by id (the band settings, then the
// compander's and the tube's values, that came later each appended as a block).
std::vector<std::string> titlesByStoredId()
{
    std::vector<std::string> t{"Bypass", "Output", "Input", "Bands"};
    const auto band = [&](int first, int last, std::initializer_list<const char*> fields)
    {
        for (int b = first; b <= last; ++b)
            for (const char* f : fields)
            {
                // Formatted: g++ 12 at -O3 reads "B" + to_string as an overflowing copy.
                char title[64];
                std::snprintf(title, sizeof title, "B%d %s", b, f);
                t.push_back(title);
            }
    };
    band(1, 8, {"Freq", "Gain", "BW", "Type", "Dyn"});
    for (const char* title : {"Oversampling", "Resampling phase", "Compander", "Tube", "Tube mode",
                              "Saturation", "Saturation drive", "Saturation mode", "Saturation preset"})
        t.push_back(title);
    band(9, 24, {"Freq", "Gain", "BW", "Type", "Dyn"});
    band(1, 24, {"Threshold", "Ratio", "Knee", "Attack", "Release", "Sidechain"});
    band(1, 24, {"Solo"});
    for (int chain = 1; chain <= 2; ++chain)
        for (const char* f : {"Threshold", "Ratio", "Knee", "Attack", "Release", "Gain", "Inverse"})
            t.push_back("Comp " + std::to_string(chain) + " " + f);
    t.push_back("Compander bypass");
    for (const char* f : {"ratio A", "ratio B", "knee A", "knee B", "bias V", "bias I", "gain V", "gain I",
                          "auto gain point", "feedback frequency", "feedback invert", "makeup gain"})
        t.push_back(std::string("Tube ") + f);
    return t;
}

TEST_F(VSTHostListsTest, StoredIdsKeepTheirParameters)
{
    const std::vector<std::string> stored = titlesByStoredId();
    std::map<ParamID, std::string> byId;
    for (const ParameterInfo& info : listed)
        EXPECT_TRUE(byId.emplace(info.id, narrow(info.title)).second) << info.id;
    for (size_t id = 0; id < stored.size(); ++id)
        EXPECT_EQ(byId[ParamID(id)], stored[id]) << id;
}

} // namespace
