/*
 * Keeps a sparse table of images with named index ranges and moves it to and from a stream.
 * Loading unpacks one compressed block into m_payload and parses it in place; the layers go on
 * using that memory, so it has to outlive the images. Saving writes the same fields in the same
 * order to a temporary buffer and compresses that. The table owns its images, and a slot may be
 * null.
 */
#include "Other/Graphics/CImageSet.h"

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/GraphicsStream_p.h"

namespace zun
{

namespace
{

// The payload reader offers its memory in place, so layers keep their pixels
// there; the set's payload buffer outlives them.
class CPayloadReader : public CMemoryReader
{
public:
    using CMemoryReader::CMemoryReader;
    const uint8_t* getDataPtr() noexcept override { return m_data + m_position; }
};

} // namespace

CImageSet::~CImageSet()
{
    // The images go here, in the destructor's body, because the members, m_payload among them, are
    // destroyed only afterwards.
    clear();
}

void CImageSet::clear() noexcept
{
    for (int i = m_images.count() - 1; i >= 0; --i)
        delete m_images[i];
    m_images.clear();
    m_ranges.clear();
}

void CImageSet::setImage(int32_t index, CImage* image) noexcept
{
    // Filling slot 5 of an empty set makes six slots; 0 to 4 must become null at once, since clear
    // and save read them all.
    if (index >= m_images.count())
    {
        const int old = m_images.count();
        m_images.setCountUninitialised(index + 1);
        for (int i = old; i <= index; ++i)
            m_images[i] = nullptr;
    }
    // The old image is deleted first, so the caller must not pass the image this slot already
    // holds.
    delete m_images[index];
    m_images[index] = image;
}

int32_t CImageSet::getRangeIndex(const CString& name) const noexcept
{
    if (name.isEmpty())
        return 0;
    if (const auto* node = m_ranges.find(name))
        return int32_t(node->value.first);
    CString line("Range not found <");
    line.append(name);
    line.append(">");
    CUTF8Buffer utf8(line);
    logLine(utf8.c_str());
    return 0;
}

CError* CImageSet::load(CInputStream& stream)
{
    // The old images must go before the payload their layers point into is reused.
    clear();
    m_payload.setSize(0);
    uint32_t version;
    if (CError* e = gfx::readU32(stream, version))
        return passError(e);
    if (version != 1)
        return nullptr;
    if (CError* e = stream.readCompressedDataLZKQ(m_payload, 0))
        return passError(e);

    CPayloadReader reader(m_payload.data(), m_payload.size());
    uint32_t rangeCount;
    if (CError* e = gfx::readU32(reader, rangeCount))
        return passError(e);
    for (uint32_t i = 0; i < rangeCount; ++i)
    {
        CString name;
        CImageRange range;
        if (CError* e = reader.readString(name))
            return passError(e);
        if (CError* e = gfx::readU32(reader, range.first))
            return passError(e);
        if (CError* e = gfx::readU32(reader, range.last))
            return passError(e);
        // A name that occurs twice keeps the later range.
        m_ranges[name] = range;
    }
    uint32_t imageCount;
    if (CError* e = gfx::readU32(reader, imageCount))
        return passError(e);
    for (uint32_t i = 0; i < imageCount; ++i)
    {
        uint32_t index;
        if (CError* e = gfx::readU32(reader, index))
            return passError(e);
        if (index > uint32_t(kMaxImageIndex))
            return raiseError("@zunstr_CImageSet_load_Index Image index %1 out of range.",
                              {CString(int64_t(index))});
        // Until setImage takes it over the image belongs to this loop, hence the delete on
        // failure. A repeated index replaces the earlier image.
        auto* image = new CImage;
        if (CError* e = image->load(reader))
        {
            delete image;
            return passError(e);
        }
        setImage(int32_t(index), image);
    }
    return nullptr;
}

CError* CImageSet::save(COutputStream& stream)
{
    if (CError* e = gfx::writeU32(stream, 1))
        return passError(e);
    CWriteSeqBuffer payload;
    if (CError* e = gfx::writeU32(payload, uint32_t(m_ranges.count())))
        return passError(e);
    for (const auto& node : m_ranges)
    {
        if (CError* e = payload.writeString(node.key))
            return passError(e);
        if (CError* e = gfx::writeU32(payload, node.value.first))
            return passError(e);
        if (CError* e = gfx::writeU32(payload, node.value.last))
            return passError(e);
    }
    // The count precedes the records, so filled slots are counted first: with only 0 and 3 filled
    // it is 2. Each record carries its index, which preserves the gaps.
    uint32_t stored = 0;
    for (const CImage* image : m_images)
        stored += image != nullptr;
    if (CError* e = gfx::writeU32(payload, stored))
        return passError(e);
    for (int i = 0; i < m_images.count(); ++i)
    {
        if (!m_images[i])
            continue;
        if (CError* e = gfx::writeU32(payload, uint32_t(i)))
            return passError(e);
        if (CError* e = m_images[i]->save(payload))
            return passError(e);
    }
    CByteBuffer bytes;
    payload.getData(bytes);
    return passError(stream.writeCompressedDataLZKQ(bytes, 0));
}

} // namespace zun
