/*
 * Mirrors one registry's program list and current program, and turns next, previous and rename
 * events into requests to the interface client. The registry update stores the names and the index
 * that step and onTextChanged later work from. Requests go through listeningClient, so they are
 * sent only while the registry is listened to. Listening begins in initChilds, once init has bound
 * the client, and ends in uninit before the base class is torn down.
 */
#include "UI/Presets/CInstancePresetSelector.h"

#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "Messages/CAudioInterfaceClient.h"
#include "UI/Controls/Readouts/CReadOut.h"
#include "UI/Presets/CPresetManager.h"

namespace zun
{

void CInstancePresetSelector::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    desc.addEvent<CInstancePresetSelector, &CInstancePresetSelector::onNextPreset>("next-preset");
    desc.addEvent<CInstancePresetSelector, &CInstancePresetSelector::onPrevPreset>("prev-preset");
    desc.addEvent<CInstancePresetSelector, &CInstancePresetSelector::onTextChanged>("text-changed");
}

CError* CInstancePresetSelector::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    m_client.init(this, CString(), CString(), nullptr, CString("interface-client"));
    m_client.isRequired = true;
    m_readout.init(this, CString(), CString(), nullptr, CString("preset-name-readout"));
    m_readout.isRequired = true;
    m_readout.listen(CString("text-changed"), CString("text-changed"));
    return nullptr;
}

CError* CInstancePresetSelector::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    listenRegistryWith(getAttrString("param-registry"), [this] { return m_client.operator->(); });
    return nullptr;
}

void CInstancePresetSelector::uninit()
{
    unlistenRegistryWith([this] { return m_client.operator->(); });
    CView::uninit();
}

void CInstancePresetSelector::onRegistryUpdate(bool isFactoryList, const CString& registryId,
                                               const CObjArray<CString>& names, uint32_t currentProgram)
{
    // The factory names would otherwise replace the list that m_currentIndex points into.
    if (isFactoryList)
        return;
    m_registryId = registryId;
    m_programNames = names;
    // A program number with all bits set becomes -1 here; the range test below rejects it and the
    // title is set to an empty text.
    m_currentIndex = int32_t(currentProgram);
    CString text;
    if (m_currentIndex >= 0 && m_currentIndex < m_programNames.count())
        text = CPresetManager::displayName(m_programNames[m_currentIndex]);
    CReadOut* readout = m_readout.operator->();
    if (!readout)
        return;
    if (CError* e = readout->setAttr(CString("title"), text, true))
    {
        reportAndDeleteErrors(e);
    }
}

CAudioInterfaceClient* CInstancePresetSelector::listeningClient()
{
    return isListening() ? m_client.operator->() : nullptr;
}

void CInstancePresetSelector::step(int32_t delta)
{
    const int32_t n = m_programNames.count();
    if (n == 0)
        return;
    CAudioInterfaceClient* client = listeningClient();
    if (!client)
        return;
    // Wraps at both ends: with 5 programs, next from 4 gives 0 and previous from 0 gives 4. From
    // the unknown index -1, next gives 0 and previous gives 4.
    int32_t next = m_currentIndex + delta;
    if (next < 0)
        next = n - 1;
    else if (next >= n)
        next = 0;
    client->setCurrentProgram(m_listenerId, uint32_t(next));
}

CError* CInstancePresetSelector::onNextPreset()
{
    step(1);
    return nullptr;
}

CError* CInstancePresetSelector::onPrevPreset()
{
    step(-1);
    return nullptr;
}

CError* CInstancePresetSelector::onTextChanged()
{
    CReadOut* readout = m_readout.operator->();
    if (!readout || m_currentIndex < 0)
        return nullptr;
    // The title holds the display form of the name, so the part that displayName cut off is not
    // sent.
    const CString name = readout->getAttrString("title");
    if (CAudioInterfaceClient* client = listeningClient())
        client->renamePreset(m_listenerId, uint32_t(m_currentIndex), name);
    return nullptr;
}

} // namespace zun
