// An image set declared in the interface document ("imageset"), loaded from the
// resource its "file" attribute names: when the attribute is applied during
// initialisation and whenever it changes. Views find images through it by
// object path and range name.
#pragma once

#include "Core/Objects/CObject.h"

namespace zun
{

class CImage;
class CImageSet;

class CImageSetObject : public CObject
{
public:
    CImageSetObject() noexcept = default;
    ~CImageSetObject() override;

    // Setter of "file": nothing on a read-only object or for an empty name; a
    // failing load keeps the set loaded before.
    [[nodiscard]] virtual CError* loadImageSet(CAttrValue& value);

    static void initHandlerTable(CClassDesc& desc);

    // The image of the named range's first index in the set of the image-set
    // object at path (from the shared tree); null when any step misses, or slot 0
    // with fallbackToFirst.
    static CImage* findImage(const CString& path, const CString& imageName, bool fallbackToFirst);

    CImageSet* imageSet() const noexcept { return m_imageSet; }

private:
    CImageSet* m_imageSet = nullptr;
};

} // namespace zun
