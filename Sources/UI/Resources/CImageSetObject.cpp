/*
 * Loads the image set named by "file", putting off the decoding of the first file until an image
 * is wanted. loadImageSet only checks that this file opens and keeps its name in m_deferred;
 * imageSet() decodes it on first use, and findImage goes through imageSet(). The object owns the
 * set in m_imageSet, which is atomic because several threads may ask for it at once.
 */
#include "UI/Resources/CImageSetObject.h"

#include "Core/Files/CResourceReader.h"
#include "Core/Text/CError.h"
#include "Other/Graphics/CImageSet.h"

namespace zun
{

namespace
{

// The "file" thunk: the error of a failing load gets this unit's location.
CError* attrFile(CObject* object, CAttrValue& value)
{
    return passError(static_cast<CImageSetObject*>(object)->loadImageSet(value));
}

} // namespace

CImageSetObject::~CImageSetObject()
{
    delete m_imageSet.load(std::memory_order_acquire);
}

void CImageSetObject::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    desc.attrSetters["file"] = &attrFile;
}

CError* CImageSetObject::loadImageSet(CAttrValue& value)
{
    if (isReadOnly())
        return nullptr;
    const CString name = value.getString();
    if (name.isEmpty())
        return nullptr;
    if (!m_imageSet.load(std::memory_order_acquire) && m_deferred.isEmpty())
    {
        // The first file: that it opens is checked now, the images wait.
        CResourceReader reader;
        if (CError* e = reader.open(name))
            return passError(e, getFullName());
        m_deferred = name;
        return nullptr;
    }
    // A later file is decoded at once, even if the first never was. Until it has loaded, the
    // earlier set or deferred name stays in place, so a failure here changes nothing.
    auto* set = new CImageSet;
    if (CError* e = set->loadFromResource(name))
    {
        delete set;
        return passError(e, getFullName());
    }
    m_deferred = CString();
    delete m_imageSet.exchange(set, std::memory_order_acq_rel);
    return nullptr;
}

CImageSet* CImageSetObject::imageSet() const noexcept
{
    if (CImageSet* set = m_imageSet.load(std::memory_order_acquire))
        return set;
    if (m_deferred.isEmpty() || m_deferredFailed.load(std::memory_order_relaxed))
        return nullptr;
    auto* set = new CImageSet;
    if (CError* e = set->loadFromResource(m_deferred))
    {
        delete set;
        // One failure settles it for the deferred name: later calls return null without decoding
        // or logging again.
        m_deferredFailed.store(true, std::memory_order_relaxed);
        CString text;
        takeErrorText(passError(e, getFullName()), text, true);
        logLine(text.c_str());
        return nullptr;
    }
    // When the exchange fails, it writes the pointer already stored into expected, so both threads
    // return the same set.
    CImageSet* expected = nullptr;
    if (!m_imageSet.compare_exchange_strong(expected, set, std::memory_order_acq_rel))
    {
        // Another thread decoded it first.
        delete set;
        return expected;
    }
    return set;
}

CImage* CImageSetObject::findImage(const CString& path, const CString& imageName, bool fallbackToFirst)
{
    CObject* found = g_sharedObject ? g_sharedObject->findObject(path) : nullptr;
    auto* object = found ? objectAs<CImageSetObject>(found) : nullptr;
    const CImageSet* set = object ? object->imageSet() : nullptr;
    if (!set)
        return nullptr;
    // With three images, an index of -1 or 3 gives image 0 if fallbackToFirst is set, and null
    // otherwise.
    const int32_t index = set->getRangeIndex(imageName);
    if (index >= 0 && index < set->imageCount() && set->image(index))
        return set->image(index);
    if (fallbackToFirst && set->imageCount() > 0)
        return set->image(0);
    return nullptr;
}

} // namespace zun
