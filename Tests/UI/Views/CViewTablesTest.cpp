// The names every view understands, layer by layer, and the thunks between the
// names and the operations.
#include "ViewsTestSupport.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace zun;
using viewtest::CDerivedView;
using zuntest::str;

namespace
{

// The three groups hold 32, 1 and 5 names, which gives the 38 that the table test counts. The list
// is compared as a set, so its order is free, but a name added to a view class needs an entry here
// and a new count there.
const char* const kAttributes[] = {
    // placement
    "alignment-h", "alignment-v", "compact-width", "compact-height", "draw-opacity", "inline-alignment-h",
    "inline-alignment-v", "inner-border", "is-disabled", "is-hidden", "is-inline-vertical",
    "is-new-inline-row", "is-visible", "max-width", "max-height", "min-ratio-x", "min-ratio-y", "min-width",
    "min-height", "offset-x", "offset-y", "opacity", "opaque-border", "outer-border", "placement", "ratio-x",
    "ratio-y", "scroller-width", "scroller-height", "spread", "width", "height",
    // control
    "is-click-through",
    // view
    "color", "debug-area", "image-set", "image-set-range", "is-gradient-animated"};

// Name and whether the handler takes the parameters.
const std::pair<const char*, bool> kEvents[] = {
    // object
    {"release-child-bridged", true},
    // state
    {"set-state", true},
    {"timer", false},
    {"unset-state", true},
    // control
    {"blur", false},
    {"focus", true},
    {"key-press", true},
    {"key-release", true},
    {"mouse-cancel", false},
    {"mouse-cancel-r", false},
    {"mouse-enter", false},
    {"mouse-enter-top", false},
    {"mouse-exit", false},
    {"mouse-exit-top", false},
    {"mouse-top-exit", false},
    {"mouse-move", true},
    {"mouse-press", true},
    {"mouse-press-r", true},
    {"mouse-release", true},
    {"mouse-release-r", true},
    {"mouse-wheel", true},
    {"mouse-xbutton-press", true},
    {"mouse-xbutton-release", true},
    // view
    {"close-window", false},
    {"drop-files", true},
    {"dynamic-palette-updated", false},
    {"gradient-timer", false},
    {"minimize-window", false},
    {"pre-close-window", true},
    {"popup-closed", false},
    {"popup-created", true},
    {"popup-result", true},
    {"popup-toggle", true},
    {"request-view-area-updates", false}};

// The set drops the table's order and would fold a repeated key into one entry, so the table test
// checks count() as well.
std::set<std::string> attrNames(const CClassDesc& desc)
{
    std::set<std::string> out;
    for (auto& a : desc.attrSetters)
        out.insert(str(a.key));
    return out;
}

std::set<std::string> eventNames(const CClassDesc& desc)
{
    std::set<std::string> out;
    for (auto& e : desc.eventHandlers)
        out.insert(str(e.key));
    return out;
}

// Registration comes first because the lookup finds a creator by its registered name. The
// description is dereferenced straight after the check, so callers must pass a name that the
// registration provides.
const CClassDesc& descOf(const char* creator)
{
    viewtest::registerViewCreators();
    const CCreator* c = findCreator(creator);
    EXPECT_NE(c, nullptr) << creator;
    return *c->desc;
}

TEST(ViewTables, DerivedClassUnderstandsAll72Names)
{
    const CClassDesc& desc = descOf("test:derived-view");
    EXPECT_EQ(desc.attrSetters.count(), 38);
    // With the 38 attributes this makes the 72 of the test's name. The loop below finds 34
    // different names, so an equal count leaves no room for an extra event.
    EXPECT_EQ(desc.eventHandlers.count(), 34);
    EXPECT_EQ(attrNames(desc), std::set<std::string>(std::begin(kAttributes), std::end(kAttributes)));
    for (const auto& [name, takesArgs] : kEvents)
    {
        const auto* node = desc.eventHandlers.find(CString(name));
        ASSERT_NE(node, nullptr) << name;
        // The flag and the two function pointers must agree: a handler with parameters has
        // withArgs set and plain null, and one without has the reverse.
        EXPECT_EQ(node->value.takesArgs != 0, takesArgs) << name;
        EXPECT_EQ(node->value.plain != nullptr, !takesArgs) << name;
        EXPECT_EQ(node->value.withArgs != nullptr, takesArgs) << name;
    }
}

TEST(ViewTables, BothViewCreatorsGiveTheSameNames)
{
    const CClassDesc& view = descOf("ui:view");
    const CClassDesc& item = descOf("ui:multichange-display-item");
    EXPECT_EQ(attrNames(view), attrNames(item));
    EXPECT_EQ(eventNames(view), eventNames(item));
    // Comparing with the derived view ties both creators to kEvents, which the first test checks
    // against that same class.
    EXPECT_EQ(eventNames(view), eventNames(descOf("test:derived-view")));
}

TEST(ViewTables, CompanionsHaveTheObjectNamesOnly)
{
    for (const char* creator : {"ui:view-color-slot", "ui:view-command", "ui:view-state"})
    {
        const CClassDesc& desc = descOf(creator);
        EXPECT_EQ(desc.attrSetters.count(), 0) << creator;
        EXPECT_EQ(eventNames(desc), std::set<std::string>{"release-child-bridged"}) << creator;
    }
}

// Builds a small tree by hand instead of loading a document. The shared data and the palette go in
// before the root view, which fails its set-up when it can't find them.
class ViewThunkTest : public zuntest::ObjectTreeFixture
{
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        viewtest::registerViewCreators();
        CObject* ui = add(root, "core:object", "ui");
        add(ui, "ui:window-shared-data", "window-shared-data");
        add(ui, "test:palette", "palette");
        CObject* top = add(root, "ui:view", "top", {{"is-root-view", "true"}});
        view = dynamic_cast<CDerivedView*>(add(top, "test:derived-view", "a"));
        ASSERT_NE(view, nullptr);
        // Set only after the view has been added, so that set-up runs without the forced failure.
        view->fail = true;
    }

    static int lines(CError* e) { return e ? e->lines.count() : 0; }

    CDerivedView* view = nullptr;
};

// Calls the same override directly and then through its table entry, so the difference in line
// count is what the thunk adds. The direct call is the baseline, whatever number of lines it has
// itself.
TEST_F(ViewThunkTest, AFailureGainsOneLocationLinePerThunk)
{
    CAttrValue value;
    value.setText("Knob");
    CError* direct = view->attrColor(value);
    CError* viaAttr = view->attrSetterMap()->find(CString("color"))->value(view, value);
    ASSERT_NE(viaAttr, nullptr);
    EXPECT_EQ(lines(viaAttr), lines(direct) + 1);
    // The thunk's line is appended at the end and names the header the thunk lives in.
    EXPECT_NE(str(viaAttr->lines[viaAttr->lines.count() - 1]).find("CClassDesc.h"), std::string::npos);

    CAttrMap args;
    CError* directEvent = view->onCloseWindow();
    CError* viaEvent = view->eventHandlerMap()->find(CString("close-window"))->value.call(view, args);
    EXPECT_EQ(lines(viaEvent), lines(directEvent) + 1);
    // Each name appears twice, once for the direct call and once for the call through the table,
    // so both routes end in the same override.
    EXPECT_EQ(view->calls, (std::vector<std::string>{"color", "color", "close-window", "close-window"}));
    for (CError* e : {direct, viaAttr, directEvent, viaEvent})
        deleteError(e);
}

TEST_F(ViewThunkTest, AnOverrideChangesTheBehaviourBehindTheName)
{
    // The fixture makes the handlers fail, so this has to be switched off before expectOk can
    // pass.
    view->fail = false;
    view->calls.clear();
    expectOk(view->setAttr("color", "Knob", true));
    expectOk(view->runEvent("close-window"));
    EXPECT_EQ(view->calls, (std::vector<std::string>{"color", "close-window"}));
}

} // namespace
