// Attributes of any text on a small tree of views, as documents can give them:
// one "view attribute value" per line. Then a layout pass, geometry updates with
// the sector map in place, and a dump of the tree. Nothing may crash or overflow,
// and every failure must come back as an error chain.
#include "FuzzSupport.h"

#include "Core/Objects/CRootObjectInfo.h"
#include "UI/Colours/CDynamicPalette.h"
#include "UI/Colours/UIColoursCreators.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Views/UIViewsCreators.h"

#include <cmath>

using namespace zun;
using zunfuzz::addObject;
using zunfuzz::check;

namespace
{

// The second character of an input line, modulo the table size, picks the entry, so inserting or
// reordering names changes what saved inputs test. With these 34 entries the line "0A50%" gives
// '0' = 48, 48 % 5 = 3, view "c", and 'A' = 65, 65 % 34 = 31, "offset-y", with the value "50%".
const char* const kAttrs[] = {"alignment-h",
                              "alignment-v",
                              "compact-width",
                              "compact-height",
                              "draw-opacity",
                              "inline-alignment-h",
                              "inner-border",
                              "is-disabled",
                              "is-hidden",
                              "is-visible",
                              "max-width",
                              "max-height",
                              "min-ratio-x",
                              "min-width",
                              "min-height",
                              "offset-x",
                              "opacity",
                              "opaque-border",
                              "outer-border",
                              "placement",
                              "placement-match",
                              "ratio-x",
                              "scroller-width",
                              "spread",
                              "width",
                              "height",
                              "z-index",
                              "is-click-through",
                              "color",
                              "debug-area",
                              "hint",
                              "offset-y",
                              "is-inline-vertical",
                              "is-new-inline-row"};

// Discards the dump's lines; formatting them is what is exercised.
class CNullConsole : public CConsole
{
public:
    void clear() override {}
    void writeLine(const char*) override {}
};

// Process-wide state that every input shares. It must be in place before the first tree is built,
// because addObject creates children by their registered tags.
void setUp()
{
    // The static's initialiser runs on the first call only, so the tables are registered once
    // however many inputs follow.
    static const bool once = []
    {
        // Plain objects stand behind these two tags, which is enough for the nodes that only have
        // to exist under a given name.
        static const CCreatorEntry table[] = {
            {"core:object", &CObject::createPlainObject, &CObject::initHandlerTable},
            {"ui:window-shared-data", &CObject::createPlainObject, &CObject::initHandlerTable},
            kEndOfCreators,
        };
        check(registerCreatorTable(table) == nullptr);
        check(registerCreatorTable(g_uiViewsCreators) == nullptr);
        check(registerCreatorTable(g_uiColoursCreators) == nullptr);
        g_sharedObject = CObject::createPlainObject();
        g_sharedObject->initRoot(nullptr);
        // Static because logging goes on through this pointer after the lambda has returned.
        static CNullConsole console;
        setLogConsole(&console);
        return true;
    }();
    (void)once;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUp();
    // Each input gets a new tree, so attributes set by one input cannot affect the next and a
    // failure can be replayed from its bytes alone.
    auto* info = new CRootObjectInfo;
    info->init();
    auto* root = new CObject;
    root->initRoot(info);
    CObject* ui = addObject(root, "core:object", "ui");
    addObject(ui, "ui:window-shared-data", "window-shared-data");
    addObject(ui, "ui:dynamic-palette", "palette");
    auto* top = static_cast<CView*>(
        addObject(root, "ui:view", "top", {{"is-root-view", "true"}, {"width", "300"}, {"height", "200"}}));
    // The position in this array is what a line's first character selects; the remaining slots
    // start null and must all be filled before the lines are read.
    CView* views[5] = {top};
    views[1] = static_cast<CView*>(
        addObject(top, "ui:view", "a",
                  {{"is-scrollable", "true"}, {"is-auto-ratio-x", "true"}, {"is-auto-ratio-y", "true"}}));
    views[2] = static_cast<CView*>(addObject(views[1], "ui:view", "b", {{"placement", "scroller-v"}}));
    views[3] = static_cast<CView*>(
        addObject(top, "ui:view", "c", {{"is-dynamic", "true"}, {"color-slots", "x|.|y"}}));
    // Refers to "c" by path and shares its colours, which the release near the end relies on.
    views[4] = static_cast<CView*>(addObject(top, "ui:view", "d", {{"shared-color", "top.c"}}));
    addObject(views[3], "core:object", "plain", {{"title", "t"}});
    check(views[1]->runEvent("request-view-area-updates") == nullptr);
    top->viewArea()->setWindowSize(2.0, 1.0);
    // Two sectors: views beyond them land in the edge sectors.
    top->sectorMap()->init(top, 480, 144, 1.0);

    const std::vector<CString> lines = zunfuzz::splitLines(data, size, 24);
    for (const CString& line : lines)
    {
        // Both selector characters are needed; a line of exactly two goes on with an empty value.
        if (line.length() < 2)
            continue;
        CView* v = views[line.charAt(0) % 5];
        const char* attr = kAttrs[line.charAt(1) % std::size(kAttrs)];
        // A refused value is an expected outcome: the error is checked and dropped, and later
        // lines work on the same tree.
        CError* e = v->setAttr(attr, line.mid(2), true);
        if (e)
            check(e->lines.count() >= 2);
        deleteError(e);
        // Left uninitialised, so parseBorder has to set all four even for text that is no border.
        // It gets every value, whichever attribute was picked.
        double l, t, r, b;
        v->parseBorder(line.mid(2), l, t, r, b, true, true);
        check(!std::isnan(l) && !std::isnan(t) && !std::isnan(r) && !std::isnan(b));
    }
    // Fuzzed attributes may make the layout fail, so its error is dropped, yet the clip sizes
    // below must hold either way.
    deleteError(top->updateLayout());
    for (CView* v : views)
    {
        const CPixelRect& c = v->clip(1)->visibleArea;
        check(c.width >= 0 && c.height >= 0);
    }
    check(top->dumpTree(nullptr, 0, nullptr) == nullptr);
    // The owner of the shared record goes first; the sharing view still holds it.
    views[3]->release();
    // "c" must have left its parent's children by now, as this walk starts at the top. views[3]
    // must not be used from here on.
    check(top->dumpTree(nullptr, 0, nullptr) == nullptr);
    root->release();
    return 0;
}
