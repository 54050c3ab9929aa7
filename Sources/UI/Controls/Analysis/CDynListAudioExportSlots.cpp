/*
 * Lists the values of the export slot parameter, using the slot names held by the exchange. init()
 * registers the parameter and listens for name changes, which onUpdateSlotNames() passes on as a
 * list update. fillList() builds the items from the current range and names. Parameter value 0 is
 * the "---" item and value s stands for exchange slot s - 1.
 */
#include "UI/Controls/Analysis/CDynListAudioExportSlots.h"

#include "UI/Controls/Analysis/CVizExchange.h"
#include "UI/Lists/CColorSwatch.h"
#include "UI/Params/CUIParam.h"

#include <cmath>

namespace zun
{

void CDynListAudioExportSlots::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    desc.addEvent<CDynListAudioExportSlots, &CDynListAudioExportSlots::onUpdateSlotNames>(
        "update-slot-names");
}

CError* CDynListAudioExportSlots::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_colorSwatch.init(this, CString(), CString(), nullptr, CString("color-swatch"));
    m_colorSwatch.isRequired = true;
    m_isImport = getAttrBool("is-import");
    m_exchange.init(this, CString("ui.viz-exchange"), CString(), nullptr, CString());
    m_exchange.isRequired = true;
    m_exchange.listen(CString("export-slot-names-changed"), CString("update-slot-names"));
    // fillList() looks the parameter up under this same id 0.
    registerParam(0, CString("ui-param-export-slot"));
    return nullptr;
}

CError* CDynListAudioExportSlots::onUpdateSlotNames()
{
    return passError(notifyListUpdated(), getFullName());
}

void CDynListAudioExportSlots::fillList(int32_t listId, CObjArray<CString>& items)
{
    const CParamEntry* slotEntry = entry(0);
    if (!isListAvailable() || !slotEntry || !slotEntry->active || !slotEntry->param)
        return;
    CUIParam* param = slotEntry->param;
    const long lo = std::lround(param->getMinValue(0));
    const long hi = std::lround(param->getMaxValue(0));
    // Counts the items added, not the slots, so skipped slots leave no gap. For an import list
    // over 0 to 4 with only slot 3 named, item 0 is "---" and item 1 carries the value 3.
    int32_t k = -1;
    for (long s = lo; s <= hi; ++s)
    {
        if (s == 0)
        {
            recordItemValue(listId, ++k, 0);
            items.add("---");
            continue;
        }
        CVizExchange* exchange = m_exchange.get();
        // The s > 0 test keeps a negative value from turning into a huge unsigned slot number.
        const CString* stored = exchange && s > 0 ? exchange->exportSlotText(uint32_t(s - 1)) : nullptr;
        const bool named = stored && !stored->isEmpty();
        if (!named && m_isImport)
            continue;
        recordItemValue(listId, ++k, int32_t(s));
        // Short texts reduce a named slot to its number in export lists only; import lists keep
        // the name.
        if (!named || (shortTexts && !m_isImport))
        {
            items.add(CString(int64_t(s)));
            continue;
        }
        if (!m_isImport)
            recordItemFlag(listId, k, true);
        CString name;
        int32_t option1 = -1;
        getItemOptions(exchange, int32_t(s - 1), name, &option1, nullptr);
        // A negative option means no colour, and the name then stays without the image tag.
        if (option1 >= 0)
        {
            CColorSwatch* swatch = m_colorSwatch.get();
            name = name + " [IMG=is.button#Color:" + (swatch ? swatch->colorName(option1) : CString()) + "]";
        }
        items.add(name);
    }
}

} // namespace zun
