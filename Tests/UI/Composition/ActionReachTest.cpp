// Every action the code registers is reachable by the user: each event some
// class handles (the generated catalogue of named joints lists them, with their
// handlers) is either a user action, and then a command of the composed main
// window or of a window opened from it (following the openers) runs it on an
// object that exists, or it stands in the table below with how it is reached
// otherwise or why no control runs it. A handler added to the code without
// either fails by name, as does a row that no handler matches any more.
#include "DialogsFixture.h"

#include "Core/App/CSystem.h"
#include "UI/Controls/Analysis/CSpectrumContainer.h"
#include "UI/Controls/Panels/CProgressBar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace dialogtest;

// Run by a command of the editor's document: a button, a list item or a menu
// entry the user clicks.
const char* const kUserActions[] = {
    // presets and the instance
    "activate-preset",
    "next-preset",
    "prev-preset",
    "on-copy",
    "on-reset",
    "load-preset",
    "save-preset",
    // the preset manager
    "bank-add",
    "bank-delete",
    "bank-load",
    "bank-save",
    "bank-sort",
    "preset-activate",
    "preset-add",
    "preset-delete",
    "preset-load",
    "preset-replace",
    "preset-save",
    "preset-set-default",
    // history
    "undo-clicked",
    "redo-clicked",
    // the curve editor and the analyser
    "csv-load",
    "csv-save",
    "sel-next",
    "sel-prev",
    "freeze",
    "spectrum-import",
    "spectrum-export",
    // windows, popups, pages and panels
    "popup-toggle",
    "popup-toggle-check-press",
    "popup-toggle-check-release",
    "popup-result",
    "close-window",
    "set-state",
    "unset-state",
    "select-scale",
    // whole channel groups
    "copy-group",
    "copy-group-from",
    "reset-group",
    // dialogs: the progress window, error messages
    "cancel",
    "pause-toggle",
    "copy-to-clipboard",
    // the path window of a desktop without a file chooser
    "confirm-path",
    "cancel-path",
};

// Handled events that no command of the document runs, by wildcard: how the
// user reaches them, or why none does.
struct Otherwise
{
    const char* pattern;
    const char* how;
};

const Otherwise kOtherwise[] = {
    // Input the window delivers from the pointer and the keyboard.
    {"mouse-*", "pointer input, delivered by the window to the view under the pointer"},
    {"button-*", "a selector's buttons report their pointer input to it"},
    {"key-*", "keyboard input, delivered to the focused view"},
    {"focus", "a click or tab on a focusable view"},
    {"blur", "focus moving away"},
    {"focus-lost", "focus moving away"},
    {"change-key-focus", "tab and clicks move the focus"},
    {"auto-click", "a held press repeats by itself"},
    {"reset-auto-click", "a held press repeats by itself"},
    {"move-mouse-cursor", "the pointer kept in place while a value is dragged"},
    {"wrap-around-mouse-cursor", "the pointer kept in place while a value is dragged"},
    {"virtual-keyboard-press", "the keys of the on-screen keyboard, which a text field's edit box opens"},
    {"copy", "Ctrl+C in a text field or read-out"},
    {"paste", "Ctrl+V in a text field or read-out"},
    {"adjust-value", "a knob steps by its drag and wheel; this entry steps it by a delta for scripts"},
    {"scale", "the readouts' and knobs' drag, through their controller"},
    {"start-*", "the readouts' and knobs' drag, through their controller"},
    {"advance-*", "the readouts' and knobs' drag, through their controller"},
    {"finish-*", "the readouts' and knobs' drag, through their controller"},
    {"change-ratio-by", "a scroll bar's zoom by its grips, right-drag and wheel"},
    {"scroll-start", "a scroll bar's arrows"},
    {"scroll-stop", "a scroll bar's arrows"},
    {"readout-enter", "the pointer over a knob's read-out"},
    {"readout-exit", "the pointer leaving a knob's read-out"},
    {"readout-editbox-*", "a ruler's read-out opening its edit box"},
    {"on-ab", "run by the header's A/B button itself"},
    {"reset", "a double click on a value or a band resets it"},
    // The second step of an action, run by its first after a file dialog or
    // a question.
    {"perform-*", "the second step of a load, save or close, after its dialog"},
    {"bank-can-rename", "asked by the preset manager before its in-place rename"},
    {"preset-can-rename", "asked by the preset manager before its in-place rename"},
    {"bank-rename", "the bank list's in-place edit (double click on a name)"},
    {"preset-rename", "the preset list's in-place edit (double click on a name)"},
    {"preset-update", "a new selection in the preset manager's lists"},
    {"confirm-close-window", "the close question's answer"},
    {"deny-close-window", "the close question's answer"},
    {"pre-close-window", "a window about to close"},
    // Timers and notifications between objects.
    {"*-timer", "a timer"},
    {"timer", "a timer"},
    {"on-timer", "a timer"},
    {"system-timer-tick", "a timer"},
    {"paint", "the window system's expose"},
    {"*-update", "a notification between objects"},
    {"*-updated", "a notification between objects"},
    {"update", "a notification between objects"},
    {"update-*", "a notification between objects"},
    {"*-change", "a notification between objects"},
    {"*-changed", "a notification between objects"},
    {"values-changed", "a notification between objects"},
    {"palette-updated-from-param", "a notification between objects"},
    {"*-ready", "a notification between objects"},
    {"lines-update", "a notification between objects"},
    {"history-change", "the parameter history changed"},
    {"shared-banks-*", "the user banks' store read or written off the main thread"},
    {"user-banks-read", "the preset manager's first read of the user banks, done on a worker"},
    {"bank-file-read", "a bank file the preset manager's Load read on a worker"},
    {"bank-file-written", "a bank file the preset manager's Save wrote on a worker"},
    {"rebuild-buttons", "a selector's item list changed"},
    {"release-child-bridged", "a removed child released later"},
    {"request-view-area-updates", "a view asking for its area's updates"},
    {"process-base-data", "the audio side's messages"},
    {"show-ruler-channels", "a meter's channel count changed"},
    {"hide-ok-title", "the OK button's title follows its dialog"},
    {"show-ok-title", "the OK button's title follows its dialog"},
    {"switch-snapshot", "a scroll bar's two zoom snapshots, switched by its own right click"},
    {"window-render", "the renderer's frame"},
    {"specimport-list-ready", "the spectrum import's list"},
    {"specstatic-list-ready", "the spectrum import's list"},
    // The window machinery of the host's editor.
    {"activate-window", "the host's window activation"},
    {"deactivate-window", "the host's window activation"},
    {"constrain-window", "the window's resizer"},
    {"content-ready", "the window's content built"},
    {"popup-changed", "a popup opened or closed"},
    {"popup-close", "a popup opened or closed"},
    {"popup-closed", "a popup opened or closed"},
    {"popup-created", "a popup opened or closed"},
    // Built for other documents than this product's, by the editor's decisions.
    {"toggle-freeform-drawing",
     "freeform curves need simple-XY layers; the product's curve editor has count-mode band layers"},
    {"disable-freeform-drawing",
     "freeform curves need simple-XY layers; the product's curve editor has count-mode band layers"},
    {"drop-files", "file drops are left out: no view of this editor acts on dropped files"},
    {"minimize-window",
     "a stand-alone application's window; the plug-in's editor lives in the host's window"},
    {"close-app", "a stand-alone application's window; the plug-in's editor lives in the host's window"},
    {"check", "the about box shows no update check: the product has no update service"},
    {"open-url", "run by the update check, which the product does not show"},
    {"shared-attr-toggle",
     "a button bound to a shared attribute; the product binds its buttons to parameters"},
    {"set-object-value-by-string",
     "a control array's element set from a text, for scripts; the product's arrays are set from their lists"},
    {"toggle-default-value",
     "a control array's element toggled to its default; the product's arrays choose from lists"},
};

// User actions whose control lands apart: each stands here until a control
// runs it, and the test fails as soon as one does, so that the entry goes.
const std::map<std::string, std::string> kAwaitingTheirControl = {};

std::set<std::string> handledEvents(std::string& error)
{
    std::set<std::string> events;
    std::ifstream in(ZUN_SOURCE_DIR "/docs/catalogue.md");
    if (!in)
    {
        error = "cannot read docs/catalogue.md";
        return events;
    }
    std::string line;
    bool inEvents = false;
    while (std::getline(in, line))
    {
        if (line.rfind("## ", 0) == 0)
            inEvents = line.rfind("## Events of the object tree", 0) == 0;
        if (!inEvents || line.rfind("| `", 0) != 0)
            continue;
        std::vector<std::string> cells;
        std::stringstream row(line);
        std::string cell;
        while (std::getline(row, cell, '|'))
            cells.push_back(cell);
        // "", event, sent by, run or posted by, listened for by, handled by, in the documents
        if (cells.size() < 7)
            continue;
        std::string name = cells[1];
        name.erase(0, name.find('`') + 1);
        name.erase(name.find('`'));
        if (cells[5].find_first_not_of(" –") != std::string::npos)
            events.insert(name);
    }
    if (events.empty())
        error = "no handled events in docs/catalogue.md";
    return events;
}

const Otherwise* otherwise(const std::string& event)
{
    for (const Otherwise& row : kOtherwise)
        if (matchesWildcard(CString(event.c_str()), CString(row.pattern), 0))
            return &row;
    return nullptr;
}

bool isUserAction(const std::string& event)
{
    for (const char* a : kUserActions)
        if (event == a)
            return true;
    return false;
}

TEST(ActionReach, EveryHandledEventIsAUserActionOrReachedOtherwise)
{
    std::string error;
    const std::set<std::string> handled = handledEvents(error);
    ASSERT_EQ(error, "");
    EXPECT_GT(handled.size(), 150u);
    std::set<std::string> usedPatterns;
    for (const std::string& event : handled)
    {
        const bool action = isUserAction(event) || kAwaitingTheirControl.count(event) > 0;
        const Otherwise* row = otherwise(event);
        for (const Otherwise& r : kOtherwise)
            if (matchesWildcard(CString(event.c_str()), CString(r.pattern), 0))
                usedPatterns.insert(r.pattern);
        EXPECT_TRUE(action || row) << event << ": handled, but neither a user action nor reached otherwise";
        EXPECT_FALSE(action && row) << event << ": a user action, and also matched by \""
                                    << (row ? row->pattern : "") << "\"";
    }
    for (const Otherwise& row : kOtherwise)
        EXPECT_EQ(usedPatterns.count(row.pattern), 1u)
            << row.pattern << ": no handled event matches this row";
    for (const char* a : kUserActions)
        EXPECT_EQ(handled.count(a), 1u) << a << ": no class handles this action any more";
}

// Every command under root that runs an event, with the object it runs it on
// (null when the target does not resolve).
void collectCommands(CObject* root, std::multimap<std::string, std::pair<CObject*, std::string>>& runs)
{
    walk(root,
         [&](CObject* o)
         {
             const CString& event = o->getAttrString("run-event");
             if (event.isEmpty())
                 return;
             // A command may name several targets; the first stands for them.
             std::string target = str(o->getAttrString("run-event-target"));
             target = target.substr(0, target.find(' '));
             // Targets are named from the view that holds the command.
             CObject* holder = o->parent();
             CObject* on = nullptr;
             if (!holder || target.empty() || target == ".")
                 on = holder;
             else
                 on = holder->findObject(CString(target.c_str()));
             runs.emplace(str(event), std::make_pair(on, str(o->getFullName()) + " -> " + target));
         });
}

void followOpeners(Editor& e, CObject* root, std::set<std::string>& opened,
                   std::multimap<std::string, std::pair<CObject*, std::string>>& runs)
{
    collectCommands(root, runs);
    const std::vector<std::pair<CView*, std::string>> openers = popupOpeners(root);
    for (const auto& opener : openers)
    {
        if (!opened.insert(opener.second).second)
            continue;
        CAttrMap args;
        args["popup-tag"].setText(CString(opener.second.c_str()));
        EXPECT_EQ(chainText(opener.first->runEvent(CString("popup-toggle"), args)), "") << opener.second;
        e.run();
        if (CView* window = e.windowOf(opener.second.c_str()))
            followOpeners(e, window, opened, runs);
    }
}

TEST(ActionReach, EveryUserActionIsRunByAControlOfTheComposedEditor)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    std::set<std::string> opened;
    std::multimap<std::string, std::pair<CObject*, std::string>> runs;
    followOpeners(e, e.mainView(), opened, runs);
    // The progress window opens from the analyser's spectrum import, not from
    // an opener: open it as the import does.
    CSpectrumContainer* container = nullptr;
    walk(e.root,
         [&](CObject* o)
         {
             if (!container)
                 container = dynamic_cast<CSpectrumContainer*>(o);
         });
    ASSERT_NE(container, nullptr);
    CProgressBar* bar = nullptr;
    ASSERT_EQ(chainText(CProgressBar::create(container, bar, CString("Analysing"), false, false)), "");
    ASSERT_NE(bar, nullptr);
    e.run();
    collectCommands(bar, runs);
    // The path window opens from a file request on a desktop without a file
    // chooser: open it as the request does, by the tag of the main window.
    CAttrMap pathArgs;
    pathArgs["popup-tag"].setText(e.mainView()->getAttrString("file-path-popup-tag"));
    pathArgs["is-popup-toggle-always-create"].setInt(1);
    ASSERT_EQ(chainText(e.mainView()->runEvent(CString("popup-toggle"), pathArgs)), "");
    e.run();
    CView* pathWindow = e.windowOf("file-path-popup");
    ASSERT_NE(pathWindow, nullptr);
    collectCommands(pathWindow, runs);
    for (const char* action : kUserActions)
    {
        const auto [first, last] = runs.equal_range(action);
        EXPECT_NE(first, last) << action << ": no control of the editor runs it";
        for (auto it = first; it != last; ++it)
            EXPECT_NE(it->second.first, nullptr)
                << action << ": a command runs it on an object that does not exist: " << it->second.second;
    }
    for (const auto& [action, what] : kAwaitingTheirControl)
        EXPECT_EQ(runs.count(action), 0u)
            << action << " (" << what << "): has its control now; take it out of the awaiting list";
    // The windows of the opener graph were opened from their openers.
    for (const char* tag : {"settings-window", "about-window", "preset-manager-window", "routing-window",
                            "analyser-options-window", "colour-editor-window"})
        EXPECT_EQ(opened.count(tag), 1u) << tag;
}

} // namespace
