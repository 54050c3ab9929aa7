#include "UI/Resources/CImageSetObject.h"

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
    delete m_imageSet;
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
    auto* set = new CImageSet;
    if (CError* e = set->loadFromResource(name))
    {
        delete set;
        return passError(e, getFullName());
    }
    delete m_imageSet;
    m_imageSet = set;
    return nullptr;
}

CImage* CImageSetObject::findImage(const CString& path, const CString& imageName, bool fallbackToFirst)
{
    CObject* found = g_sharedObject ? g_sharedObject->findObject(path) : nullptr;
    auto* object = found ? objectAs<CImageSetObject>(found) : nullptr;
    const CImageSet* set = object ? object->imageSet() : nullptr;
    if (!set)
        return nullptr;
    const int32_t index = set->getRangeIndex(imageName);
    if (index >= 0 && index < set->imageCount() && set->image(index))
        return set->image(index);
    if (fallbackToFirst && set->imageCount() > 0)
        return set->image(0);
    return nullptr;
}

} // namespace zun
