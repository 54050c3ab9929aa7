// Every parameter of a real product instance, as its collector lists them, is
// either for the user, and then some control of the main window or of a window
// opened from it (following the openers) is bound to it, or stands in the table
// below with the reason the editor leaves it out. A new parameter that is
// neither fails by name.
#include "DialogsFixture.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/App/CSystem.h"
#include "UI/Params/CParamBridge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace
{

using namespace dialogtest;

constexpr const char* kPrefix = "plugin.modMain.";

// Parameters no control shows, by wildcard over the name after "plugin.modMain.".
struct NotForTheUser
{
    const char* pattern;
    const char* reason;
};

const NotForTheUser kNotForTheUser[] = {
    {"host-*", "written by the plug-in core from the host's state"},
    {"eq.solo-gain", "kept by the band-solo filter from the solo and the band count"},
    {"eq.solo-thru", "kept by the band-solo filter from the solo and the band count"},
    {"eq.solo-count", "kept by the band-solo filter from the solo and the band count"},
    {"eq.solo-active", "kept by the band-solo filter from the solo and the band count"},
    {"group-bypass", "kept by the group-solo filter"},
    {"os-bypass", "kept by the oversampling filter from the choice and the host's mode"},
    {"ms-bypass", "kept by the mid/side filter from the pairs"},
    {"eq.prev-type", "written by the curve editor beside the band type, for its type toggles"},
    {"eq.band-sel", "the curve editor's band selection, written by its layer as bands are picked"},
    {"satev.*", "the Embrovar stage's values: set by its mode presets only"},
    {"*mode-name", "a mode preset's name, which its quick selector shows"},
    {"mod*-enable", "bound by the visualisation collector to a viewer's presence"},
    {"ui.static-data", "the spectra the spectrum container keeps, written by the container"},
};

// For the user, but composed by the editor's other windows and panels, which
// land apart: each stands here until its control comes, and the test fails as
// soon as a control reaches one, so that the entry goes.
const std::vector<const char*> kAwaitingTheirControl{};

// Groups whose parameters the editor itself shows or sets.
const char* const kEditorGroups[] = {"io-params", "spectrum", "meter", "uicolor", "ui"};

std::string relativeName(const std::string& full)
{
    return full.rfind(kPrefix, 0) == 0 ? full.substr(std::strlen(kPrefix)) : full;
}

const NotForTheUser* excluded(const std::string& relative)
{
    for (const NotForTheUser& row : kNotForTheUser)
        if (matchesWildcard(CString(relative.c_str()), CString(row.pattern), 0))
            return &row;
    return nullptr;
}

struct Classified
{
    std::set<std::string> editable; // relative names
    std::vector<std::string> unclassified;
    std::set<std::string> usedRows; // patterns of the table that matched
};

Classified classify(Editor& e)
{
    Classified out;
    std::set<std::string> hostVisible;
    if (CObject* list = e.instance.root()->findObject(CString("plugin.ext-param-list")))
        for (int i = 0; i < list->childCount(); ++i)
            hostVisible.insert(str(list->child(i)->getAttrString("param-name")));
    CObjArray<CString> names;
    e.instance.paramCollector()->paramNames(names);
    for (int i = 0; i < names.count(); ++i)
    {
        const std::string full = str(names[i]);
        const std::string relative = relativeName(full);
        CAudioParam* p = e.instance.paramCollector()->findParam(names[i]);
        const CAudioParamInfo* info = p ? p->info() : nullptr;
        const std::string group =
            relative.find('.') == std::string::npos ? "" : relative.substr(0, relative.find('.'));
        // A preset list's index is chosen by the list's selector.
        bool editable = (info && (!info->visualName.isEmpty() || !info->registryName.isEmpty())) ||
                        hostVisible.count(full) > 0 || relative == "instance-name" ||
                        relative == "main-window-size";
        for (const char* g : kEditorGroups)
            editable = editable || group == g;
        if (const NotForTheUser* row = excluded(relative))
        {
            out.usedRows.insert(row->pattern);
            continue;
        }
        if (editable)
            out.editable.insert(relative);
        else
            out.unclassified.push_back(relative);
    }
    return out;
}

// The parameters that controls under root are bound to: through any bridge
// attribute ("bridge", "threshold-bridge", ...), and the preset parameters of
// the registries that a selector names.
void collectBound(CObject* root, std::set<std::string>& bound, std::set<std::string>& registries)
{
    walk(root,
         [&](CObject* o)
         {
             for (auto* n = o->attributes().first(); n; n = CAttrMap::next(n))
             {
                 const std::string name = str(n->key);
                 const CString& value = o->getAttrString(name.c_str());
                 if (value.isEmpty())
                     continue;
                 if (name == "bridge" ||
                     (name.size() > 7 && name.compare(name.size() - 7, 7, "-bridge") == 0))
                     if (auto* b = dynamic_cast<CParamBridge*>(o->findObject(value)))
                         bound.insert(relativeName(str(b->getAttrString("param"))));
                 if (name == "param-registry")
                     registries.insert(str(value));
             }
         });
}

// Windows whose content is a list of items, not controls of parameters.
bool isListPopup(const std::string& tag)
{
    return tag == "ui:window-app-popup-list" || tag == "opener-list-popup" || tag == "error-popup";
}

// Opens every window reachable from root through its openers' "popup-toggle"
// commands, depth first, and collects what each binds.
void followOpeners(Editor& e, CObject* root, std::set<std::string>& opened, std::set<std::string>& bound,
                   std::set<std::string>& registries)
{
    const std::vector<std::pair<CView*, std::string>> openers = popupOpeners(root);
    for (const auto& [view, tag] : openers)
    {
        if (isListPopup(tag) || !opened.insert(tag).second)
            continue;
        CAttrMap args;
        args["popup-tag"].setText(CString(tag.c_str()));
        EXPECT_EQ(chainText(view->runEvent(CString("popup-toggle"), args)), "") << tag;
        e.run();
        CView* window = e.windowOf(tag.c_str());
        EXPECT_NE(window, nullptr) << tag;
        if (!window)
            continue;
        collectBound(window, bound, registries);
        followOpeners(e, window, opened, bound, registries);
    }
}

TEST(ParameterCoverage, EveryParameterIsReachableOrLeftOutWithAReason)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    const Classified c = classify(e);
    EXPECT_GT(c.editable.size(), 50u);
    for (const std::string& name : c.unclassified)
        ADD_FAILURE() << name << ": neither for the user nor in the table of parameters left out";
    // A row that no parameter matches any more is stale.
    for (const NotForTheUser& row : kNotForTheUser)
        EXPECT_EQ(c.usedRows.count(row.pattern), 1u) << row.pattern << ": no parameter matches this row";

    std::set<std::string> opened, bound, registries;
    collectBound(e.mainView(), bound, registries);
    // The palette's own slot holds the colour setting.
    collectBound(e.find("ui.palette"), bound, registries);
    followOpeners(e, e.mainView(), opened, bound, registries);
    const std::set<std::string> awaiting(std::begin(kAwaitingTheirControl), std::end(kAwaitingTheirControl));
    for (const std::string& name : awaiting)
        EXPECT_EQ(c.editable.count(name), 1u) << name << ": awaits a control but is no longer for the user";
    for (const std::string& name : c.editable)
    {
        // A "*-preset" parameter is reached by a selector of its registry.
        CAudioParam* p = e.instance.param(name);
        const CAudioParamInfo* info = p ? p->info() : nullptr;
        const bool reached = bound.count(name) > 0 || (info && !info->registryName.isEmpty() &&
                                                       registries.count(str(info->registryName)));
        if (awaiting.count(name))
            EXPECT_FALSE(reached) << name << ": has its control now; take it out of the awaiting list";
        else
            EXPECT_TRUE(reached) << name << ": for the user, but no control of the editor is bound to it";
    }
    // Every window of the opener graph was opened from its opener.
    for (const char* tag : {"settings-window", "about-window", "preset-manager-window", "routing-window",
                            "analyser-options-window", "colour-editor-window"})
        EXPECT_EQ(opened.count(tag), 1u) << tag;
}

} // namespace
