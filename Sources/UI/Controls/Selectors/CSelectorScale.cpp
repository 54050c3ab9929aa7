/*
 * Shows the current interface scale on a dropdown button and applies a newly picked one. A pick
 * arrives as "select-scale" text, is parsed, and goes to applyScale, which checks its range,
 * lowers it if the main window would outgrow the screen, and stores it as text. Unless the root
 * has its own "VisualScale", the open windows are told before and after the store. updateTitle
 * works the other way, from the "scale" attribute to the button's title and selected item.
 */
#include "UI/Controls/Selectors/CSelectorScale.h"

#include "Core/App/CSharedAttribute.h"
#include "Core/App/CUIScale.h"
#include "Core/Objects/CAttrFields.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zun
{

void CSelectorScale::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    addHookAttr<&CSelectorScale::updateTitle>(desc, "scale");
    addHookAttr<&CSelectorScale::updateTitle>(desc, "scale2");
    // Applies the value of "scale", not of the attribute that was set, so "scale" has to be set
    // before this one.
    addHookAttr<[](CSelectorScale& s) -> CError*
                {
                    if (CError* e = s.updateTitle())
                        return e;
                    return s.applyScale(s.getAttrDouble("scale"));
                }>(desc, "scale-usesr");
    desc.addEventWithArgs<CSelectorScale, &CSelectorScale::onSelectScale>("select-scale");
}

bool CSelectorScale::isUsableScale(double scale) noexcept
{
    // Both limits are themselves allowed; NaN and the infinities fail.
    return std::isfinite(scale) && scale >= kMinUIScale && scale <= kMaxUIScale;
}

CError* CSelectorScale::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    // Bound before updateTitle, which does nothing without the dropdown.
    m_dropdown.init(this, CString(), CString(), this, CString("dropdown-button-path"));
    m_store.init(this, CString(), CString(), this, CString("shared-attribute"));
    m_store2.init(this, CString(), CString(), this, CString("shared-attribute2"));
    return passError(updateTitle(), getFullName());
}

CError* CSelectorScale::updateTitle()
{
    CButton* dropdown = m_dropdown.get();
    if (!dropdown)
        return nullptr;
    // Rounded half away from zero; a value beyond any percentage shows 0%.
    const double percent = std::round(getAttrDouble("scale") * 100.0);
    // The bound keeps the conversion to int32_t defined. NaN fails the comparison too and gives 0.
    // A scale of 1.5 gives 150 and the title "150%".
    const int32_t p = std::fabs(percent) < 1e9 ? int32_t(percent) : 0;
    const CString title = CString(p) + "%";
    if (CError* e = dropdown->setAttr(CString("title"), title, true))
        return passError(e, getFullName());

    auto* list = dynamic_cast<CValueList*>(findObject(CString(".ui-scale-titles")));
    if (!list)
        return nullptr;
    const CObjArray<CString>& items = list->fullTexts();
    for (int j = 0; j < items.count(); ++j)
    {
        const int at = CValueList::findLast(items[j], CString(";"));
        // Items read like "150%;1.5": the part before the last ';' is compared with the title.
        // Without a match the selected item stays as it was.
        if (at >= 0 && items[j].mid(0, at) == title)
            return passError(dropdown->setAttrInt(CString("selected-item"), j, true), getFullName());
    }
    return nullptr;
}

CError* CSelectorScale::onSelectScale(CAttrMap& args)
{
    CAttrValue* text = findAttr(args, "text");
    CObjArray<CString> parts;
    if (text)
        text->getString().split(parts, ';', false);
    // Expects exactly a title and a number, as in "150%;1.5"; any other shape, or a missing
    // "text", is ignored without a log line.
    if (parts.count() != 2)
        return nullptr;
    bool ok = false;
    const double scale = parts[1].toDouble(&ok);
    if (!ok)
    {
        char line[256];
        std::snprintf(line, sizeof line, "Scale refused: not a number: %s", parts[1].toNarrow().c_str());
        logLineWithContext(line, getFullName());
        return nullptr;
    }
    return passError(applyScale(scale), getFullName());
}

CError* CSelectorScale::tellWindows(int32_t mode)
{
    auto* shared = dynamic_cast<CWindowSharedData*>(windowSharedData());
    if (!shared)
        return nullptr;
    for (int i = 0; i < shared->openWindowCount(); ++i)
    {
        // Looked up by name for each turn; names that lead to no renderer window and windows about
        // to close are skipped. The first error ends the round, so later windows are not told.
        auto* window = dynamic_cast<CWindowRenderer*>(findObject(shared->openWindowName(i)));
        if (!window || window->isClosePending())
            continue;
        CAttrMap args;
        args["mode"].setInt(mode);
        if (CError* e = window->runEvent(CString("update-window-scale"), args))
            return passError(e, getFullName());
    }
    return nullptr;
}

double CSelectorScale::largestFittingScale() const
{
    auto* shared = dynamic_cast<CWindowSharedData*>(windowSharedData());
    auto* main = shared ? dynamic_cast<CWindowRenderer*>(shared->getMainWindow()) : nullptr;
    CView* view = main ? main->rootView() : nullptr;
    // 0.0 means that no limit is known, and fittingScale then lets the picked scale through.
    if (!view)
        return 0.0;
    const double minWidth = view->getAttrDouble("min-window-width");
    const double minHeight = view->getAttrDouble("min-window-height");
    platform::CSurfaceRect screen, shown;
    // The comparisons are negated so that NaN is rejected as well; sizes under 1 would make the
    // quotients below meaningless.
    if (!(minWidth >= 1.0 && minHeight >= 1.0) || !main->getScreenRects(screen, shown) ||
        !(screen.width >= 1.0 && screen.height >= 1.0))
        return 0.0;
    // The tighter direction decides: a 1920 by 1080 screen and a minimum of 1200 by 900 give 1.6
    // and 1.2, so 1.2.
    return std::min(screen.width / minWidth, screen.height / minHeight);
}

double CSelectorScale::fittingScale(double picked) const
{
    const double largest = largestFittingScale();
    // Rounding of whole pixels must not refuse a scale that just fits.
    if (!(largest > 0.0) || picked <= largest + 1e-9)
        return picked;
    // Looks for the largest listed scale within the limit, in whatever order the list has them.
    // With a limit of 1.2 and items for 1, 1.25 and 1.5, a pick of 1.5 becomes 1.
    double best = 0.0;
    if (auto* list = dynamic_cast<CValueList*>(findObject(CString(".ui-scale-titles"))))
    {
        const CObjArray<CString>& items = list->fullTexts();
        for (int j = 0; j < items.count(); ++j)
        {
            const int at = CValueList::findLast(items[j], CString(";"));
            bool ok = false;
            const double s = at >= 0 ? items[j].mid(at + 1).toDouble(&ok) : 0.0;
            if (ok && isUsableScale(s) && s <= largest + 1e-9 && s > best)
                best = s;
        }
    }
    // When no listed scale fits, or there is no list, the current scale is kept.
    return best > 0.0 ? best : getAttrDouble("scale");
}

CError* CSelectorScale::applyScale(double scale)
{
    CSharedAttribute* store = m_store.get();
    // Nothing is applied unless both shared attributes resolve, although only the first is written
    // here.
    if (!store || !m_store2.get())
        return nullptr;
    // A stored scale the renderer cannot take would only be replaced by 1.0 at
    // the next open: refuse it here, before any window hears of it.
    if (!isUsableScale(scale))
    {
        char line[256];
        std::snprintf(line, sizeof line, "Scale refused: %g is outside %g..%g", scale, kMinUIScale,
                      kMaxUIScale);
        logLineWithContext(line, getFullName());
        return nullptr;
    }
    CObject* uiRoot = root();
    // With a nonzero "VisualScale" on the root, the scale is still checked and stored, but the
    // windows get neither message.
    const bool hostScaled = uiRoot && uiRoot->getAttrDouble("VisualScale") != 0.0;
    // A window larger than its screen puts its far controls (this one among
    // them) out of reach, whoever follows the stored scale.
    const double fitting = fittingScale(scale);
    if (fitting != scale)
    {
        char line[256];
        std::snprintf(line, sizeof line, "Scale %g does not fit the screen; %g taken", scale, fitting);
        logLineWithContext(line, getFullName());
        scale = fitting;
    }
    // Mode 1 goes out before the store and mode 2 after it. An error in the first round returns
    // with the stored scale untouched.
    if (!hostScaled)
        if (CError* e = tellWindows(1))
            return passError(e, getFullName());
    // Rounded to four decimals before printing, so 1.23456 is stored as "1.2346".
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", std::round(scale * 10000.0) / 10000.0);
    if (CError* e = store->storeValue(CString(text)))
        return passError(e, getFullName());
    if (!hostScaled)
        return passError(tellWindows(2), getFullName());
    return nullptr;
}

} // namespace zun
