// "ui:spectrum-container": owns the spectra of one display and keeps them in
// step with its UI parameters. The main slot is the template's live spectrum;
// the extra slot follows a second channel group (the underlay); import slots
// show spectra other instances export; static slots show stored spectra. Any
// slot but a static one may carry a secondary spectrum. The container fills the
// legends of the imported and the static spectra. Main thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CTarget.h"
#include "Core/Text/CString.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CAudioVizDataSpectrum;
class CColorSwatch;
class CSpectrum;
class CUIParam;
class CVizExchange;

struct CSpectrumSlot
{
    int32_t colorIndex = 0;
    double gainShift = 0.0;
    CString groupSelector;
    uint8_t isEnabled = 0;
    uint8_t isFilled = 0;
    uint8_t isImported = 0;
    uint8_t isStatic = 0;
    uint8_t isVisible = 1;
    // Children of the container, owned by the object tree.
    CSpectrum* primary = nullptr;
    CSpectrum* secondary = nullptr;
    // The exportSlot the spectra were made for: a change re-creates them.
    int32_t builtSlot = 0;
    int32_t exportSlot = -1;
    CString secondaryVizName;
};

class CSpectrumContainer : public CView, public CUIParamUpdateHandler
{
public:
    using CView::operator new;
    using CView::operator delete;

    CSpectrumContainer() noexcept = default;
    ~CSpectrumContainer() override;

    static void initHandlerTable(CClassDesc& desc);

    // \name Lifecycle
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    // \name UI parameters
    void attachUIParam(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count) override;
    [[nodiscard]] virtual CError* updateParamState(CUIParam* param);

    // \name Events
    [[nodiscard]] virtual CError* onFreeze(CAttrMap& args);
    [[nodiscard]] virtual CError* onSpecimportListReady();
    [[nodiscard]] virtual CError* onSpecstaticListReady();
    [[nodiscard]] virtual CError* onUpdateSlotNames();

    // \name Spectra
    [[nodiscard]] CError* createSpectra();
    [[nodiscard]] CError* syncSpectrumSlot(CSpectrumSlot& slot);
    [[nodiscard]] CError* createSpectrum(CSpectrum*& out, const CString& groupSelector,
                                         const CString& vizName, int32_t colorIndex, bool isFilled,
                                         bool isImported, int32_t exportSlot, int32_t exportGroup,
                                         bool isStatic, bool isVisible, double gainShift);
    void clearSpectra();
    CSpectrum* getStaticSpectrum(int32_t index);
    // which: 0 the main slot's primary, 1 its secondary spectrum; other values give false.
    bool hasMainData(int32_t which) const;

    // \name Legends and stored spectra
    [[nodiscard]] CError* updateImportList();
    // A stored item that does not load leaves its slot without data; the
    // other slots and the legend are still updated and the first error returned.
    [[nodiscard]] CError* updateStaticSpectra();
    // Out-of-range indices and other "which" values do nothing.
    [[nodiscard]] CError* storeStaticSpectrum(int32_t index, int32_t which);
    // Kinds 0..7 (tilts and weighting curves); other kinds store nothing.
    [[nodiscard]] CError* setStaticReference(int32_t index, int32_t kind);
    // The reference curve of a kind as levels in dB: 2049 bins of a 4096-point
    // analysis at 44100 Hz; false, and the frame untouched, for other kinds.
    static bool makeReferenceFrame(int32_t kind, CAudioVizDataSpectrum& frame);

    // \name State (other controls and tests read it)
    CSpectrumSlot& mainSlot() noexcept { return m_mainSlot; }
    CSpectrumSlot& extraSlot() noexcept { return m_extraSlot; }
    CObjArray<CSpectrumSlot>& importSlots() noexcept { return m_importSlots; }
    CObjArray<CSpectrumSlot>& staticSlots() noexcept { return m_staticSlots; }
    int32_t importSlotCount() const noexcept { return m_importSlotCount; }
    bool useUnderlay() const noexcept { return m_useUnderlay != 0; }

    enum Param : int
    {
        kParamImportSlots = 0,
        kParamImportColor,
        kParamUnderlayGroup,
        kParamStaticColor,
        kParamStaticData,
        kParamStaticEnable,
        kParamStaticName,
        kParamStaticShift,
        kParamCount
    };
    CUIParam* uiParam(int which) const noexcept { return m_params[which]; }

private:
    CTarget<CColorSwatch*> m_colorSwatch;
    CObjArray<CSpectrumSlot> m_importSlots;
    int32_t m_importSlotCount = 0;
    CSpectrumSlot m_mainSlot;
    CTarget<CObject*> m_importList;
    CTarget<CObject*> m_staticList;
    CObjArray<CSpectrumSlot> m_staticSlots;
    CUIParam* m_params[kParamCount] = {};
    CSpectrumSlot m_extraSlot;
    uint8_t m_useUnderlay = 0;
    CTarget<CVizExchange*> m_vizExchange;
};

} // namespace zun
