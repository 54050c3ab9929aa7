// The whole-group edits of the composed main window, driven as a user does:
// with the right input routed to a second channel group, the tab row's "Bands
// to", "Copy from" and "Reset group" change the groups they promise and no
// other, each as one step that the header's Undo takes back.
#include "MainWindowFixture.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "UI/Params/CParamGroupSelector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using namespace mainwindowtest;

constexpr const char* kTabs = "ui.main-window.bottom.tabs.";

// Group g of an instance parameter as the audio side holds it.
std::vector<double> groupValues(Editor& e, const char* relative, int group)
{
    CAudioParam* p = e.instance.param(relative);
    if (!p || group >= p->values.groupCount())
        return {};
    const int n = p->values.elementCount(group);
    const double* v = p->values.groupValues(group);
    return v ? std::vector<double>(v, v + n) : std::vector<double>{};
}

// The definition's defaults of a parameter: what a reset must bring back.
std::vector<double> defaults(Editor& e, const char* relative)
{
    CAudioParam* p = e.instance.param(relative);
    if (!p || !p->info())
        return {};
    const CAudioParamStorage& d = p->info()->defaults;
    const int n = d.elementCount(0);
    const double* v = d.groupValues(0);
    return v ? std::vector<double>(v, v + n) : std::vector<double>{};
}

// A value of the group's own: bands, their dynamics, the compander, the tube
// stage, the saturation (a value no control shows) and the gains. Each is set
// in group 0 to a value apart from its default.
struct GroupValue
{
    const char* param;
    std::vector<double> values;
    bool band; // copied by "Bands to" as well
};

const GroupValue kValues[] = {
    {"eq.band-count", {3.0}, true},
    {"eq.freq", {100.0, 1000.0, 5000.0}, true},
    {"eq.gain", {2.0, 0.5, 4.0}, true},
    {"eq.dyn-threshold", {-25.0, -20.0, -10.0}, false},
    {"compander.comp1-threshold", {-31.0}, false},
    {"caldrix.knee-a", {5.249379318309243}, false},
    {"satev.shift", {1234.0}, false},
    {"in-gain", {0.5}, false},
};

// Two groups: "STEREO" (the left input) and "G-2" (the right one), group 0
// holding the values above.
void twoGroups(zuntest::ProductInstance& w)
{
    for (const GroupValue& v : kValues)
        setList(w, v.param, v.values, 0);
    setList(w, "io-params.in-routing", {1, 3});
}

CView* tab(Editor& e, const char* name)
{
    return e.as<CView>((std::string(kTabs) + name).c_str());
}

void expectNear(const std::vector<double>& got, const std::vector<double>& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9 * std::max(1.0, std::fabs(want[i]))) << what << " [" << i << "]";
}

// Each element at its default; a definition that gives fewer defaults than
// the group holds elements stands its last one for the rest.
void expectDefaults(const std::vector<double>& got, const std::vector<double>& def, const std::string& what)
{
    ASSERT_FALSE(def.empty()) << what;
    ASSERT_FALSE(got.empty()) << what;
    for (size_t i = 0; i < got.size(); ++i)
    {
        const double want = def[std::min(i, def.size() - 1)];
        EXPECT_NEAR(got[i], want, 1e-9 * std::max(1.0, std::fabs(want))) << what << " [" << i << "]";
    }
}

TEST(MainWindowGroupEdits, BandsToCopiesTheShownGroupsBandsOnlyToThePickedGroup)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    e.before = twoGroups;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    std::vector<std::vector<double>> before1;
    for (const GroupValue& v : kValues)
    {
        ASSERT_NE(groupValues(e, v.param, 1), v.values) << v.param << ": group 2 must differ to begin with";
        before1.push_back(groupValues(e, v.param, 1));
    }

    std::vector<std::string> shown;
    chooseFromPopupList(e, tab(e, "bands-to"), "ui:window-app-popup-list", 1, &shown);
    EXPECT_EQ(shown, (std::vector<std::string>{"STEREO", "G-2"}));
    for (size_t i = 0; i < std::size(kValues); ++i)
    {
        const GroupValue& v = kValues[i];
        expectNear(groupValues(e, v.param, 0), v.values, std::string(v.param) + " (group 1)");
        if (v.band)
            expectNear(groupValues(e, v.param, 1), v.values, std::string(v.param) + " (group 2)");
        else
            EXPECT_EQ(groupValues(e, v.param, 1), before1[i]) << v.param << ": not a band value";
    }

    // One step: Undo gives group 2 its bands back.
    clickView(e, e.as<CView>("ui.main-window.header.history.button-undo"));
    EXPECT_EQ(groupValues(e, "eq.band-count", 1), before1[0]);

    // Picking the shown group itself changes nothing and files no step.
    clickView(e, e.as<CView>("ui.main-window.header.history.button-redo"));
    const std::vector<double> count1 = groupValues(e, "eq.band-count", 1);
    chooseFromPopupList(e, tab(e, "bands-to"), "ui:window-app-popup-list", 0, &shown);
    clickView(e, e.as<CView>("ui.main-window.header.history.button-undo"));
    EXPECT_EQ(groupValues(e, "eq.band-count", 1), before1[0]) << "the undone step was the copy";
    EXPECT_NE(count1, before1[0]);
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

TEST(MainWindowGroupEdits, CopyFromBringsEveryValueOfThePickedGroupIntoTheShownOne)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    e.before = twoGroups;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    auto* selector = e.as<CParamGroupSelector>("ui.group-selector");
    ASSERT_NE(selector, nullptr);
    ASSERT_EQ(chainText(selector->setGroupIndex(1)), "");
    settle(e);
    std::vector<std::vector<double>> before1;
    for (const GroupValue& v : kValues)
        before1.push_back(groupValues(e, v.param, 1));

    std::vector<std::string> shown;
    chooseFromPopupList(e, tab(e, "copy-from"), "ui:window-app-popup-list", 0, &shown);
    EXPECT_EQ(shown, (std::vector<std::string>{"STEREO", "G-2"}));
    for (const GroupValue& v : kValues)
    {
        expectNear(groupValues(e, v.param, 1), v.values, std::string(v.param) + " (group 2)");
        expectNear(groupValues(e, v.param, 0), v.values, std::string(v.param) + " (group 1, the source)");
    }

    // One step: Undo puts every value of group 2 back.
    clickView(e, e.as<CView>("ui.main-window.header.history.button-undo"));
    for (size_t i = 0; i < std::size(kValues); ++i)
        expectNear(groupValues(e, kValues[i].param, 1), before1[i],
                   std::string(kValues[i].param) + " undone");
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

TEST(MainWindowGroupEdits, ResetGroupReturnsTheShownGroupToItsDefaultsAndLeavesTheOther)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    e.before = [](zuntest::ProductInstance& w)
    {
        twoGroups(w);
        // Group 2 apart from its defaults too: the reset must leave it so.
        setList(w, "compander.comp1-threshold", {-12.0}, 1);
    };
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    for (const GroupValue& v : kValues)
    {
        ASSERT_FALSE(defaults(e, v.param).empty()) << v.param;
        ASSERT_NE(groupValues(e, v.param, 0), defaults(e, v.param)) << v.param;
    }

    clickView(e, tab(e, "reset-group"));
    for (const GroupValue& v : kValues)
        expectDefaults(groupValues(e, v.param, 0), defaults(e, v.param), std::string(v.param) + " reset");
    EXPECT_EQ(groupValues(e, "compander.comp1-threshold", 1), std::vector<double>{-12.0});

    clickView(e, e.as<CView>("ui.main-window.header.history.button-undo"));
    for (const GroupValue& v : kValues)
        expectNear(groupValues(e, v.param, 0), v.values, std::string(v.param) + " undone");
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

} // namespace
