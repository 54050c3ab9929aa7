// A data set of images addressed by index, with named ranges of indexes. The
// stored form is a u32 version (1) and one LZKQ block (tag 0) whose payload the
// set keeps for its whole life: the layers of its images point into it.
// Loaded and read on the main thread; drawing threads only read the images.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Files/CDataSet.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CImage;

struct CImageRange
{
    uint32_t first = 0;
    uint32_t last = 0; // inclusive
};

class CImageSet : public CDataSet
{
public:
    static constexpr uint32_t kTypeId = 0x73676D69; // "imgs"
    // Highest slot a record may name: far above any set we make, far below what
    // a corrupt index could make us allocate.
    static constexpr int32_t kMaxImageIndex = 65535;

    CImageSet() noexcept = default;
    ~CImageSet() override;

    uint32_t getTypeId() const override { return kTypeId; }
    // Replaces the content. A version other than 1 leaves the set empty without
    // an error; after a failure the set keeps what was read before it.
    [[nodiscard]] CError* load(CInputStream& stream) override;
    [[nodiscard]] CError* save(COutputStream& stream) override;

    void clear() noexcept;
    // Takes the image over, releasing what the slot held; index 0..kMaxImageIndex.
    void setImage(int32_t index, CImage* image) noexcept;

    int imageCount() const noexcept { return m_images.count(); }
    // Null for an empty or out-of-range slot.
    CImage* image(int index) const noexcept
    {
        return index >= 0 && index < m_images.count() ? m_images[index] : nullptr;
    }
    const CTreeMap<CString, CImageRange>& ranges() const noexcept { return m_ranges; }
    void setRange(const CString& name, CImageRange range) noexcept { m_ranges[name] = range; }
    // First image of the named range; 0 for an empty or unknown name (an unknown
    // name is also logged).
    int32_t getRangeIndex(const CString& name) const noexcept;

private:
    CArray<CImage*> m_images;
    CTreeMap<CString, CImageRange> m_ranges;
    CByteBuffer m_payload;
};

} // namespace zun
