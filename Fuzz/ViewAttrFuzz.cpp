// Placement attributes of any text on a small view tree, as documents can give
// them: one "view attribute value" per line. Then a layout pass. Nothing may crash
// or overflow, and every failure must come back as an error chain.
#include "FuzzSupport.h"

#include "Core/Objects/CRootObjectInfo.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CViewBaseCtlEvents.h"

#include <cmath>

using namespace zun;
using zunfuzz::addObject;
using zunfuzz::check;

namespace
{

class CFuzzView : public CViewBaseCtlEvents
{
public:
    static void initHandlerTable(CClassDesc& desc) { CViewBaseCtlEvents::initHandlerTable(desc); }
    void invalidateChildArea(const CAreaRect&, CViewBasePlacement*) override {}
    CError* updateMouseHover() override { return nullptr; }
};

const char* const kAttrs[] = {"alignment-h",     "alignment-v",    "compact-width",
                              "compact-height",  "draw-opacity",   "inline-alignment-h",
                              "inner-border",    "is-disabled",    "is-hidden",
                              "is-visible",      "max-width",      "max-height",
                              "min-ratio-x",     "min-width",      "min-height",
                              "offset-x",        "opacity",        "opaque-border",
                              "outer-border",    "placement",      "placement-match",
                              "ratio-x",         "scroller-width", "spread",
                              "width",           "height",         "z-index",
                              "is-click-through"};

void setUp()
{
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            creatorEntry<CFuzzView>("fuzz:view"),
            {"core:object", &CObject::createPlainObject, &CObject::initHandlerTable},
            {"ui:window-shared-data", &CObject::createPlainObject, &CObject::initHandlerTable},
            kEndOfCreators,
        };
        check(registerCreatorTable(table) == nullptr);
        g_sharedObject = CObject::createPlainObject();
        g_sharedObject->initRoot(nullptr);
        return true;
    }();
    (void)once;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUp();
    auto* info = new CRootObjectInfo;
    info->init();
    auto* root = new CObject;
    root->initRoot(info);
    addObject(addObject(root, "core:object", "ui"), "ui:window-shared-data", "window-shared-data");
    auto* top = static_cast<CFuzzView*>(addObject(root, "fuzz:view", "top", {{"is-root-view", "true"}}));
    CFuzzView* views[4] = {top};
    views[1] = static_cast<CFuzzView*>(addObject(top, "fuzz:view", "a", {{"is-scrollable", "true"}}));
    views[2] = static_cast<CFuzzView*>(addObject(views[1], "fuzz:view", "b", {{"placement", "scroller-v"}}));
    views[3] = static_cast<CFuzzView*>(addObject(top, "fuzz:view", "c", {{"is-dynamic", "true"}}));
    top->viewArea()->setWindowSize(2.0, 1.0);

    const std::vector<CString> lines = zunfuzz::splitLines(data, size, 24);
    for (const CString& line : lines)
    {
        if (line.length() < 2)
            continue;
        CFuzzView* v = views[line.charAt(0) % 4];
        const char* attr = kAttrs[line.charAt(1) % std::size(kAttrs)];
        CError* e = v->setAttr(attr, line.mid(2), true);
        if (e)
            check(e->lines.count() >= 2);
        deleteError(e);
        double l, t, r, b;
        v->parseBorder(line.mid(2), l, t, r, b, true, true);
        check(!std::isnan(l) && !std::isnan(t) && !std::isnan(r) && !std::isnan(b));
    }
    deleteError(top->viewArea()->update());
    root->release();
    return 0;
}
