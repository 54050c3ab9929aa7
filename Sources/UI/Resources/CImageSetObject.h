// An image set declared in the interface document ("imageset"), loaded from the
// resource its "file" attribute names. The first file is only checked when the
// document applies it and decoded when the set is first asked for: a process
// that loads the document without drawing (a host scanning plug-ins, instances
// without an editor) never holds the decoded images. A later change of the file
// loads it at once. Views find images through it by object path and range name.
#pragma once

#include "Core/Objects/CObject.h"

#include <atomic>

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
    // missing resource, or a failing load of a later file, keeps the set there
    // was before.
    [[nodiscard]] virtual CError* loadImageSet(CAttrValue& value);

    static void initHandlerTable(CClassDesc& desc);

    // The image of the named range's first index in the set of the image-set
    // object at path (from the shared tree); null when any step misses, or slot 0
    // with fallbackToFirst.
    static CImage* findImage(const CString& path, const CString& imageName, bool fallbackToFirst);

    // Decodes the first file on the first call (any thread; one decode wins);
    // null when there is none or its data fail to decode (logged).
    CImageSet* imageSet() const noexcept;

private:
    mutable std::atomic<CImageSet*> m_imageSet{nullptr};
    // The first file, not yet decoded (empty once decoded or replaced).
    CString m_deferred;
    mutable std::atomic<bool> m_deferredFailed{false};
};

} // namespace zun
