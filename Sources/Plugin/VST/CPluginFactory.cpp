/*
 * Holds a list of class entries and serves it to the host through the three generations of the
 * factory interface. Classes are added with registerClass; the information calls then read them by
 * index, and createInstance searches them by class id and runs the matching create function. The
 * reference count is atomic, but the list has no lock, so registration must not overlap with other
 * calls.
 */
#include "Plugin/VST/CPluginFactory.h"

#include <cstring>

namespace Steinberg
{

CPluginFactory::CPluginFactory(const PFactoryInfo& info)
    : m_factoryInfo(info)
{
}

CPluginFactory::~CPluginFactory() = default;

bool CPluginFactory::registerClass(const PClassInfo2& info, CreateFunction create, void* context)
{
    // Refusing a null function here lets createInstance call it untested, and refusing duplicates
    // means an id leads to one entry at most.
    if (!create || isClassRegistered(FUID::fromTUID(info.cid)))
        return false;
    m_classes.push_back(ClassEntry{info, create, context});
    return true;
}

bool CPluginFactory::isClassRegistered(const FUID& cid) const
{
    for (const ClassEntry& entry : m_classes)
        if (FUnknownPrivate::iidEqual(entry.info.cid, cid.toTUID()))
            return true;
    return false;
}

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID iid, void** obj)
{
    // Each macro returns from the method on a match, after adding a reference, so the lines after
    // them run only for an unknown interface.
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IPluginFactory)
    QUERY_INTERFACE(iid, obj, IPluginFactory::iid, IPluginFactory)
    QUERY_INTERFACE(iid, obj, IPluginFactory2::iid, IPluginFactory2)
    QUERY_INTERFACE(iid, obj, IPluginFactory3::iid, IPluginFactory3)
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API CPluginFactory::addRef()
{
    // Relaxed order is enough, since a caller must already hold a reference that keeps the object
    // alive.
    return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 PLUGIN_API CPluginFactory::release()
{
    // fetch_sub yields the count before the subtraction, so a 1 there means the last reference
    // went. Acquire-release order makes other threads' earlier writes visible before the delete;
    // left is a local and can still be returned after it.
    const uint32 left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (!info)
        return kInvalidArgument;
    std::memcpy(info, &m_factoryInfo, sizeof(PFactoryInfo));
    return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses()
{
    return static_cast<int32>(m_classes.size());
}

tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    if (!info || index < 0 || index >= countClasses())
        return kInvalidArgument;
    const PClassInfo2& c = m_classes[size_t(index)].info;
    *info = PClassInfo();
    // The class id is 16 raw bytes that may include zeros, so it is copied as memory and not as a
    // string.
    std::memcpy(info->cid, c.cid, sizeof(TUID));
    info->cardinality = c.cardinality;
    strncpy8(info->category, c.category, PClassInfo::kCategorySize);
    strncpy8(info->name, c.name, PClassInfo::kNameSize);
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    if (!info || index < 0 || index >= countClasses())
        return kInvalidArgument;
    std::memcpy(info, &m_classes[size_t(index)].info, sizeof(PClassInfo2));
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    if (!info || index < 0 || index >= countClasses())
        return kInvalidArgument;
    info->fromAscii(m_classes[size_t(index)].info);
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    // Must come first, because the next statement writes through obj; from there on, every failure
    // leaves the caller a null pointer.
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid)
        return kInvalidArgument;
    for (const ClassEntry& entry : m_classes)
    {
        if (!FUnknownPrivate::iidEqual(entry.info.cid, cid))
            continue;
        FUnknown* instance = entry.create(entry.context);
        if (!instance)
            return kOutOfMemory;
        const tresult result = instance->queryInterface(iid, obj);
        // On success the count goes from 1 to 2 and back to 1, which is the caller's. On failure
        // this drops the creation reference, so an instance with no other holder is destroyed.
        instance->release();
        if (result != kResultOk)
            *obj = nullptr;
        // Whatever error the instance gave, the host sees kNoInterface.
        return result == kResultOk ? kResultOk : kNoInterface;
    }
    return kNoInterface;
}

tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown*)
{
    return kNotImplemented;
}

} // namespace Steinberg
