// The base of dynamic lists whose items depend on UI parameters: a small
// registry of the parameters a list needs (by the subclass's ids, attached by
// object name), whether all of them are active, and "dynamic-list-updated" to
// the viewers whenever that changes or a parameter's value changes. Subclasses
// fill the items. No creator names these lists. Main thread only.
#pragma once

#include "Core/Containers/CTreeMap.h"
#include "UI/Lists/CDynList.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdint>

namespace zun
{

class CVizExchange;

class CDynListAudio : public CDynListObject, public CUIParamUpdateHandler
{
public:
    struct CParamEntry
    {
        bool active = false;
        bool countsForAvailability = true;
        bool required = true;
        CUIParam* param = nullptr;
        CString name;
    };

    // Fails when a required parameter has not attached.
    [[nodiscard]] CError* initChilds() override;

    void attachUIParam(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count) override;

    // An entry that is inactive, counts for availability and is required.
    void registerParam(int32_t id, const CString& name);
    bool isListAvailable() const noexcept { return m_listAvailable; }
    const CParamEntry* entry(int32_t id) const noexcept;

    // The name and options of an export slot: the exchange's getExportSlotName,
    // under the name the spectrum container uses.
    static void getItemOptions(const CVizExchange* exchange, int32_t slot, CString& name, int32_t* option1,
                               int32_t* option2);

private:
    bool everyCountingEntryActive() const noexcept;
    CError* setActivity(CUIParam* param, bool active);

    // Empty until the parameters report active.
    bool m_listAvailable = false;
    CTreeMap<int32_t, CParamEntry> m_uiParams;
};

} // namespace zun
