// "ui:spectrum-file-actions": the spectrum files as the analyser options offer
// them. "spectrum-import" asks for a spectrum data file (".aspc") or a CSV table
// and stores it in its "ui-param-static-data" item ("static-index"), where the
// container's stored spectra read it; "spectrum-export" asks for a file name and
// writes the main display's spectrum to it. The display is the main slot of the
// container named by "spectrum-container". A file that cannot be read or
// written runs the command "error-spectrum-import" or "error-spectrum-export"
// and changes nothing. Main thread only.
#pragma once

#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CSpectrum;

class CSpectrumFileActions : public CView, public CUIParamUpdateHandler
{
public:
    using CView::operator new;
    using CView::operator delete;

    CSpectrumFileActions() noexcept = default;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* initChilds() override;
    void attachUIParam(CUIParam* param) override;

    // \name Events
    // Open the file dialogs; export without a spectrum to write runs its error.
    [[nodiscard]] virtual CError* onImport();
    [[nodiscard]] virtual CError* onExport();
    // The dialogs' answers ("path" and "filename").
    [[nodiscard]] virtual CError* onPerformImport(CAttrMap& args);
    [[nodiscard]] virtual CError* onPerformExport(CAttrMap& args);

    // The main display's spectrum, or null.
    CSpectrum* mainSpectrum() const;
    // Whether it holds a frame to export (its first channel's).
    bool hasSpectrum() const;
    CUIParam* staticData() const noexcept { return m_staticData; }

private:
    // Runs an error command; the error itself is dropped, the window says it.
    [[nodiscard]] CError* fail(CError* error, const char* command);

    CUIParam* m_staticData = nullptr;
};

} // namespace zun
