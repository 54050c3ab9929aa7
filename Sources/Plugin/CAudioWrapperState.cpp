// The host state (the master registry's preset or bank, with the sub-registries'
// presets after it), the programs and the routing after a program or preset.
#include "Plugin/CAudioWrapper.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <vector>

namespace zun
{

CError* CAudioWrapper::saveState(COutputStream& out)
{
    return passError(saveStateEx(out, false));
}

CError* CAudioWrapper::loadState(CInputStream& in)
{
    CHostRefreshScope refresh(*this);
    return passError(loadStateEx(in, false));
}

// After the master's preset, inside the same block: the sub-registries'
// current presets by registry id (compander, routing and the other enumerated
// groups that the master's preset leaves out). A reader that only loads the
// preset stops before it.
CError* CAudioWrapper::writeExtraSection(COutputStream& out)
{
    std::vector<CAudioParamRegistry*> others;
    for (CAudioParamRegistry* r : m_objects.paramCollector->registries())
        if (r != m_objects.registry && !r->isMaster() && !r->id().isEmpty())
            others.push_back(r);
    const uint32_t header[2] = {kExtraTag, uint32_t(others.size())};
    if (CError* e = out.write(header, 8))
        return passError(e);
    for (CAudioParamRegistry* r : others)
    {
        CWriteSeqBuffer preset;
        if (CError* e = r->acquirePreset(false, -1, -1, preset))
            return passError(e);
        CByteBuffer bytes;
        preset.getData(bytes);
        if (CError* e = out.writeString(r->id()))
            return passError(e);
        if (CError* e = out.writeData(bytes))
            return passError(e);
    }
    return nullptr;
}

CError* CAudioWrapper::saveStateEx(COutputStream& out, bool bank)
{
    if (!m_objects.registry)
        return raiseError("@zunstr_CAudioWrapper_saveState_NotInitialised The instance is not initialised.");
    publishAudioThreadWork();
    CWriteSeqBuffer buffer;
    CError* e = bank ? m_objects.registry->acquireBank(false, buffer)
                     : m_objects.registry->acquirePreset(false, -1, -1, buffer);
    if (!e && !bank)
        e = writeExtraSection(buffer);
    if (e)
        return passError(e);
    CByteBuffer bytes;
    buffer.getData(bytes);
    return passError(out.writeCompressedData(bytes, bank ? kBankTag : kStateTag));
}

namespace
{

struct CExtraPreset
{
    CAudioParamRegistry* registry = nullptr;
    CByteBuffer bytes;
};

// A preset that loads whole, fits the registry and whose every block would
// apply, so that no later part of the state can fail after a change.
CError* checkPreset(CAudioParamRegistry& registry, CInputStream& in)
{
    CAudioPreset preset;
    if (CError* e = preset.load(in))
        return passError(e, registry.getFullName());
    if (!registry.isPresetCompatible(preset))
        return raiseError("@zunstr_CAudioWrapper_loadState_Incompatible Incompatible preset for '%1'.",
                          {registry.getFullName()});
    return passError(registry.checkPresetBlocks(preset, true));
}

// Reads the extra section whole and checks every preset against its registry
// before anything changes; registries this version does not have are skipped.
CError* parseExtraSection(CInputStream& in, CAudioParamCollector& collector,
                          const CAudioParamRegistry* master, std::vector<CExtraPreset>& presets)
{
    uint32_t header[2] = {0, 0};
    if (CError* e = in.read(header, 8))
        return passError(e);
    if (header[0] != CAudioWrapper::kExtraTag)
        return raiseError(
            "@zunstr_CAudioWrapper_loadState_ExtraTag Unknown data after the preset in the state.");
    if (header[1] > 256)
        return raiseError(
            "@zunstr_CAudioWrapper_loadState_ExtraCount Invalid registry count %1 in the state.",
            {CString(int64_t(header[1]))});
    for (uint32_t i = 0; i < header[1]; ++i)
    {
        CString id;
        CExtraPreset entry;
        if (CError* e = in.readString(id))
            return passError(e);
        if (CError* e = in.readData(entry.bytes))
            return passError(e);
        for (CAudioParamRegistry* r : collector.registries())
            if (r != master && CString::compare(r->id(), id) == 0)
                entry.registry = r;
        if (!entry.registry)
            continue;
        CMemoryReader reader(entry.bytes.data(), entry.bytes.size());
        if (CError* e = checkPreset(*entry.registry, reader))
            return passError(e);
        presets.push_back(entry);
    }
    return nullptr;
}

} // namespace

CError* CAudioWrapper::loadStateEx(CInputStream& in, bool bank)
{
    if (!m_objects.registry)
        return raiseError("@zunstr_CAudioWrapper_loadState_NotInitialised The instance is not initialised.");
    publishAudioThreadWork();
    // The whole block is read and checked before the first change.
    CByteBuffer payload;
    if (CError* e = in.readCompressedData(payload, bank ? kBankTag : kStateTag))
        return passError(e);
    CMemoryReader reader(payload.data(), payload.size());
    if (bank)
        return passError(m_objects.registry->activateBank(reader, true));
    if (CError* e = checkPreset(*m_objects.registry, reader))
        return passError(e);
    int64_t presetEnd = 0;
    if (CError* e = reader.getPosition(presetEnd))
        return passError(e);
    std::vector<CExtraPreset> extra;
    if (presetEnd < payload.size())
        if (CError* e = parseExtraSection(reader, *m_objects.paramCollector, m_objects.registry, extra))
            return passError(e);
    CMemoryReader preset(payload.data(), int32_t(presetEnd));
    if (CError* e = m_objects.registry->activatePreset(preset, true, -1))
        return passError(e);
    for (CExtraPreset& entry : extra)
    {
        CMemoryReader own(entry.bytes.data(), entry.bytes.size());
        if (CError* e = entry.registry->activatePreset(own, true, -1))
            return passError(e);
    }
    return nullptr;
}

// \name Programs

int32_t CAudioWrapper::programCount() const
{
    return m_objects.registry ? m_objects.registry->getProgramCount() : 0;
}

int32_t CAudioWrapper::currentProgram() const
{
    return m_objects.registry ? m_objects.registry->getCurrentProgram() : 0;
}

void CAudioWrapper::setCurrentProgram(int32_t index)
{
    // This core as the source: the program listener does not call back.
    if (m_objects.registry && index >= 0 && index < programCount())
    {
        CHostRefreshScope refresh(*this);
        m_objects.registry->setCurrentProgram(index, this);
    }
}

CString CAudioWrapper::programName(int32_t index) const
{
    return m_objects.registry && index >= 0 && index < programCount()
               ? m_objects.registry->getProgramName(index)
               : CString();
}

void CAudioWrapper::CProgramChangeListener::onUpdate(const CUpdateRecord* update)
{
    CAudioWrapper* wrapper = owner();
    if ((!update || update->source != wrapper) && wrapper->m_hostLink.initialized)
    {
        // The program parameter moved with the program's values.
        wrapper->m_requests.raiseParamValuesChanged();
        wrapper->onHostProgramChange();
        wrapper->reportParamValuesChanged();
    }
}

// \name Reports to the host

CAudioWrapper::CHostRefreshScope::CHostRefreshScope(CAudioWrapper& owner) noexcept
    : m_owner(owner)
{
    ++m_owner.m_hostLink.refreshDepth;
}

CAudioWrapper::CHostRefreshScope::~CHostRefreshScope()
{
    if (--m_owner.m_hostLink.refreshDepth == 0 && m_owner.isMainThread())
        m_owner.prepareHostChanges();
    m_owner.reportParamValuesChanged();
}

void CAudioWrapper::reportParamValuesChanged()
{
    if (m_hostLink.refreshDepth > 0 || !m_hostLink.initialized || !isMainThread())
        return;
    if (m_requests.takeParamValuesChanged())
        onHostParamValuesChanged();
}

void CAudioWrapper::updateRouting(CAudioParamChangeContext& context)
{
    m_routing.updateRouting(context);
}

} // namespace zun
