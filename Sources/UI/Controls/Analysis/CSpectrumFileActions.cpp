/*
 * Connects the import and export commands for spectrum files with the file dialog, the displayed
 * spectrum and the parameter item that stores spectra. Each command takes two steps: the first
 * handler opens a dialog and returns, and the dialog's result event later starts the perform
 * handler with the chosen path. Parsing and writing are left to the spectrum itself; failures
 * there end in an error command instead of an error passed to the caller.
 */
#include "UI/Controls/Analysis/CSpectrumFileActions.h"

#include "Core/App/CSystem.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Controls/Analysis/CSpectrumContainer.h"
#include "UI/Params/CUIParam.h"
#include "UI/Windows/CFileDialog.h"

namespace zun
{

namespace
{

const char* const kDataExtension = "aspc";
const char* const kDataDescription = "Spectrum data file";
// Remembers the folder of the last spectrum file, for both directions.
const char* const kFolderItem = "spectrum-files-folder";

} // namespace

// The event names form a chain: onImport gives the dialog "on-spectrum-import", initChilds maps
// that to "perform-spectrum-import", and this table maps that to onPerformImport. Export works
// alike, so a name changed in one place breaks the chain.
void CSpectrumFileActions::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    using A = CSpectrumFileActions;
    desc.addEvent<A, &A::onImport>("spectrum-import");
    desc.addEvent<A, &A::onExport>("spectrum-export");
    desc.addEventWithArgs<A, &A::onPerformImport>("perform-spectrum-import");
    desc.addEventWithArgs<A, &A::onPerformExport>("perform-spectrum-export");
}

CError* CSpectrumFileActions::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    // The file dialog answers on this object's behalf.
    listenObject(getFullName(), CString("on-spectrum-import"), CString("perform-spectrum-import"));
    listenObject(getFullName(), CString("on-spectrum-export"), CString("perform-spectrum-export"));
    return nullptr;
}

void CSpectrumFileActions::attachUIParam(CUIParam* param)
{
    if (param && param->getName() == "ui-param-static-data")
        m_staticData = param;
}

// Looks the container up again on each call instead of keeping a pointer. The cast gives null both
// for a missing object and for one of another type.
CSpectrum* CSpectrumFileActions::mainSpectrum() const
{
    auto* container = dynamic_cast<CSpectrumContainer*>(findObject(getAttrString("spectrum-container")));
    return container ? container->mainSlot().primary : nullptr;
}

bool CSpectrumFileActions::hasSpectrum() const
{
    CSpectrum* spectrum = mainSpectrum();
    if (!spectrum || spectrum->curveCount() < 1)
        return false;
    // The export writes channel slot 0; a slot is sized before any frame comes.
    const CSpectrumCurve& c = spectrum->curve(0);
    // The order matters: the size is tested before the first flag is read, and the frame count
    // before frames[0].
    return c.hasFrame.size() > 0 && c.hasFrame.data()[0] && c.frames.count() > 0 &&
           c.frames[0].bins.count() > 0;
}

CError* CSpectrumFileActions::fail(CError* error, const char* command)
{
    // The error ends here; the caller gets only what running the command returns, so a failed
    // import or export can still come back as null.
    deleteError(error);
    return passError(runCommand(CString(command), nullptr), getFullName());
}

CError* CSpectrumFileActions::onImport()
{
    CFileDialogParams params;
    params.mode = CFileDialogParams::kModeOpen;
    params.filters[CString(kDataExtension)] = CString(kDataDescription);
    params.filters[CString("csv")] = CString("Comma-separated values file");
    params.resultEvent = CString("on-spectrum-import");
    params.folderItem = CString(kFolderItem);
    return passError(CFileDialog::show(this, params), getFullName());
}

CError* CSpectrumFileActions::onExport()
{
    // Tested before the dialog opens, so the user is not asked for a file name when there is
    // nothing to write.
    if (!hasSpectrum())
        return fail(nullptr, "error-spectrum-export");
    CFileDialogParams params;
    params.mode = CFileDialogParams::kModeSave;
    params.fileName = CString("Spectrum.") + kDataExtension;
    params.filters[CString(kDataExtension)] = CString(kDataDescription);
    params.resultEvent = CString("on-spectrum-export");
    params.folderItem = CString(kFolderItem);
    return passError(CFileDialog::show(this, params), getFullName());
}

CError* CSpectrumFileActions::onPerformImport(CAttrMap& args)
{
    const CString path = CFileDialog::chosenPath(args);
    CSpectrum* spectrum = mainSpectrum();
    if (!spectrum || !m_staticData || !m_staticData->isActive())
        return fail(nullptr, "error-spectrum-import");
    // Read and checked whole before the item changes: a bad file stores nothing.
    CByteBuffer bytes;
    // Lower-casing lets "Table.CSV" count as a table. Any other extension is read as a spectrum
    // data file, whose own checks refuse foreign content.
    const bool isTable = CSystem::getFileExtension(path).toLower() == "csv";
    if (CError* e =
            isTable ? spectrum->readCSVSpectrum(path, bytes) : spectrum->readSpectrumFile(path, bytes))
        return fail(e, "error-spectrum-import");
    // One undo entry for the import.
    m_staticData->beginChange(false, CUIParam::kNoUndo, nullptr, false);
    m_staticData->setValueData(getAttrInt("static-index"), 0, bytes);
    m_staticData->endChange(false);
    return nullptr;
}

CError* CSpectrumFileActions::onPerformExport(CAttrMap& args)
{
    // The spectrum is tested again because the display may have changed while the dialog was open.
    // This test also covers the use of mainSpectrum() below without a null check.
    if (!hasSpectrum())
        return fail(nullptr, "error-spectrum-export");
    if (CError* e = mainSpectrum()->saveToFile(CFileDialog::chosenPath(args)))
        return fail(e, "error-spectrum-export");
    return nullptr;
}

} // namespace zun
