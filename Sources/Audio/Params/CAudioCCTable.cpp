#include "Audio/Params/CAudioCCTable.h"

#include "Audio/Params/AudioStream_p.h"
#include "Audio/Params/CAudioParam.h"
#include "Core/Streams/CMemoryReader.h"

namespace zun
{

using namespace audiostream;

namespace
{

const CString& itemName()
{
    static const CString name("ccmap");
    return name;
}

} // namespace

CError* CAudioCCTable::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    followItem(appDataLocal(), itemName());
    if (CError* e = load())
    {
        reportAndDeleteErrors(e);
    }
    return nullptr;
}

void CAudioCCTable::uninit()
{
    setNotifier(nullptr, 0);
    CObject::uninit();
}

CError* CAudioCCTable::load()
{
    CScopedLock<CMutex> guard(m_mutex);
    for (CAudioParam*& p : m_controllerParams)
        p = nullptr;
    CByteBuffer data;
    if (CAppDataLocal* store = appDataLocal())
    {
        if (CError* e = store->readData(itemName(), data, CAppData::kTagData, false))
            return passError(e, getFullName());
    }
    if (data.size() == 0)
        return nullptr;
    CMemoryReader reader(data.data(), data.size());
    int32_t count = 0;
    if (CError* e = readI32(reader, count))
        return passError(e, getFullName());
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t controller = 0;
        CString path;
        if (CError* e = readI32(reader, controller))
            return passError(e, getFullName());
        if (CError* e = reader.readString(path))
            return passError(e, getFullName());
        // The stored number indexes the table: one outside it is skipped.
        if (controller < 0 || controller >= kControllerCount)
            continue;
        // Parameters live in the collector rather than in the object tree, so
        // today a path finds none and the entry stays empty.
        CObject* found = findObject(path);
        m_controllerParams[controller] = found ? dynamic_cast<CAudioParam*>(found) : nullptr;
    }
    return nullptr;
}

} // namespace zun
