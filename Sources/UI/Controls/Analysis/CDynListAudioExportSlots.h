// The choice of an export slot for visualisation data, as a dynamic list over
// the range of its UI parameter "ui-param-export-slot" (0 = no slot, s = the
// exchange's export slot s - 1). For exporting every slot of the range is
// listed and named ones are flagged; for importing ("is-import") only named
// slots are. Each item records its slot number. No creator names it. Main
// thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/Analysis/CDynListAudio.h"

namespace zun
{

class CColorSwatch;
class CVizExchange;

class CDynListAudioExportSlots : public CDynListAudio
{
public:
    static void initHandlerTable(CClassDesc& desc);

    // Binds the colour swatch ("color-swatch") and the exchange
    // ("ui.viz-exchange"), both required, and registers the parameter.
    [[nodiscard]] CError* init() override;
    [[nodiscard]] virtual CError* onUpdateSlotNames();
    void fillList(int32_t listId, CObjArray<CString>& items) override;

private:
    CTarget<CColorSwatch*> m_colorSwatch;
    bool m_isImport = false;
    CTarget<CVizExchange*> m_exchange;
};

} // namespace zun
