// Metadata read from files: texts ("LIST" "INFO", the WAVE64 summary list, the
// AIFF text chunks), markers ("cue ", "adtl" items, WAVE64 markers), the sampler
// chunk and the broadcast-wave chunk; and the copies of the records.
#include "Other/Wave/CWaveFile.h"

#include "Other/Wave/CWaveFile_p.h"

#include <cstring>

namespace zun
{

using namespace wave;

namespace
{

// The four id bytes as a text of four 8-bit characters, in file order.
CString tagText(uint32_t id)
{
    CString tag;
    tag.setLength(4, false);
    // The lowest byte of the id is the first character: 0x4D414E49 gives 0x49, 0x4E, 0x41, 0x4D,
    // which is "INAM".
    for (int i = 0; i < 4; ++i)
        tag.data8()[i] = char(uint8_t(id >> (8 * i)));
    return tag;
}

// A linear search in which the first match wins, so with duplicate ids the later markers get no
// label or length. Null means an unknown id, which the callers pass over without an error.
CWaveFile::CMarker* findMarker(CObjArray<CWaveFile::CMarker>& markers, uint64_t id)
{
    for (int i = 0; i < markers.count(); ++i)
    {
        if (markers[i].id == id)
            return &markers[i];
    }
    return nullptr;
}

// Appends one character code to a text of either width.
void appendCode(CString& text, uint32_t code)
{
    const int n = text.length();
    text.setLength(n + 1, true);
    // The text's width decides how much of the code survives: an 8-bit text keeps the low byte.
    // Callers therefore widen the text before they append a code of 256 or more.
    if (text.is32())
        text.data32()[n] = code;
    else
        text.data8()[n] = char(uint8_t(code));
}

} // namespace

CWaveFile::CSamplerInfo::CSamplerInfo(const CSamplerInfo& other) noexcept
    : CZunMemAllocator()
    , manufacturer(other.manufacturer)
    , product(other.product)
    , samplePeriod(other.samplePeriod)
    , midiUnityNote(other.midiUnityNote)
    , midiPitchFraction(other.midiPitchFraction)
    , smpteFormat(other.smpteFormat)
    , smpteOffset(other.smpteOffset)
{
    // The count comes first so that the elements exist; their values are undefined until the loop
    // has filled them.
    loops.setCountUninitialised(other.loops.count());
    for (int i = 0; i < other.loops.count(); ++i)
        loops[i] = other.loops[i];
    samplerData.assign(other.samplerData);
}

// \name Texts

void CWaveFile::setInfoText(const CString& tag, const CString& text)
{
    // A repeated tag overwrites the earlier text, in the fields as well as in infoTags, so the
    // last one in a file counts.
    if (tag == "ISFT")
        software = text;
    else if (tag == "ICMT")
        comment = text;
    else if (tag == "ICOP")
        copyright = text;
    else if (tag == "IENG")
        author = text;
    else if (tag == "INAM")
        name = text;
    else
        infoTags[tag] = text;
}

// Reads exactly size bytes straight into an 8-bit text and then cuts it at the first 0 byte: 10
// bytes holding "Demo" and six zeros give length 4. It has no limit of its own, so callers must
// bound size by kMaxTextBytes first.
CError* CWaveFile::readString(CString& text, uint32_t size)
{
    text = CString();
    text.setLength(int(size), false);
    if (CError* e = stream->read(text.data8(), size))
    {
        // Drops the partly filled characters, so a failed read leaves an empty text.
        text.setLength(0);
        return passError(e);
    }
    const void* zero = std::memchr(text.c_str(), 0, size);
    if (zero)
        text.setLength(int(static_cast<const char*>(zero) - text.c_str()));
    return nullptr;
}

// Turns little-endian 16-bit units into a text that stays 8-bit as long as each unit is below 256.
// byteLength counts bytes, not characters. It is taken off the caller's remaining, so a list of
// such texts keeps its count right.
CError* CWaveFile::readUnicodeString(CString& text, uint32_t byteLength, int64_t& remaining)
{
    if (byteLength > kMaxTextBytes)
        return raiseError(
            "@zunstr_CWaveFile_readUnicodeString_StringTooLong Invalid or unsupported textual string "
            "detected (l=%1).",
            {decimal(byteLength)});
    if (CError* e = checkDataLeft(remaining, byteLength))
        return passError(e);
    uint8_t local[64];
    CByteBuffer pooled;
    uint8_t* bytes = local;
    // Up to 64 bytes, or 32 units, fit the local array; longer texts need the heap buffer. Both
    // checks above have passed by then, so a false length cannot cause a large allocation.
    if (byteLength > sizeof(local))
    {
        pooled.setSize(int(byteLength));
        bytes = pooled.data();
    }
    if (CError* e = stream->read(bytes, byteLength))
        return passError(e);
    text.clear();
    // A last odd byte is not a whole unit and is dropped.
    for (uint32_t i = 0; i + 1 < byteLength; i += 2)
    {
        const uint32_t unit = loadU16(bytes + i, false);
        if (unit == 0)
            break;
        // Widening has to happen before the append. For the units 0x41 and 0x20AC the first is
        // stored in 8 bits, then the text is widened, as an 8-bit text would keep just 0xAC of the
        // second.
        if (!text.is32() && unit >= 256)
            text.makeWide(text.length());
        appendCode(text, unit);
    }
    return nullptr;
}

CError* CWaveFile::readAIFFText(CString& text, int64_t size)
{
    // Tested on the 64-bit size, before the cast below could cut 2^32 + 5 down to 5.
    if (size > int64_t(kMaxTextBytes))
        return raiseError(
            "@zunstr_CWaveFile_readAIFFText_StringTooLong Invalid or unsupported textual string "
            "detected (l=%1).",
            {decimal(size)});
    return passError(readString(text, uint32_t(size)));
}

CError* CWaveFile::readWAVELIST(int64_t remaining)
{
    uint32_t type = 0;
    if (CError* e = readField(remaining, type))
        return passError(e);
    // Other list types are no error; their contents are ignored.
    if (type != kINFO && type != kAdtl)
        return nullptr;
    // The list type has been read, but reading does not move streamPos; the walk has to count
    // these 4 bytes itself.
    streamPos += 4;
    // A RIFF item needs 8 bytes for id and size and at least one of content. A shorter rest ends
    // the list quietly.
    while (remaining >= 9)
    {
        uint32_t id = 0;
        int64_t size = 0;
        int64_t next = 0;
        if (CError* e = readWAVEChunkHeader(remaining, id, size, next, true))
            return passError(e);
        CError* e = nullptr;
        if (type == kINFO)
        {
            if (size > int64_t(kMaxTextBytes))
                return raiseError(
                    "@zunstr_CWaveFile_readWAVELIST_StringTooLong Invalid or unsupported textual "
                    "string detected (l=%1).",
                    {decimal(size)});
            CString text;
            e = readString(text, uint32_t(size));
            if (!e)
                setInfoText(tagText(id), text);
        }
        else if (id == kLabl)
            e = readWAVEListADTLlabl(size);
        else if (id == kLtxt)
            e = readWAVEListADTLltxt(size);
        if (e)
            return passError(e);
        // The item readers may stop early, for an unknown marker or an ignored id, for example.
        // Seeking to the position from the header puts the stream on the next item however much
        // was read.
        if (CError* s = seekTo(next))
            return passError(s);
        streamPos = next;
    }
    return nullptr;
}

CError* CWaveFile::readWAVE64SummaryList(int64_t remaining)
{
    uint32_t count = 0;
    if (CError* e = readField(remaining, count))
        return passError(e);
    // The count is not limited itself, but each item takes at least 8 bytes off remaining, so one
    // that is too high ends in an error when the chunk runs out.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (CError* e = checkDataLeft(remaining, 8))
            return passError(e);
        uint32_t tag = 0;
        uint32_t length = 0;
        if (CError* e = readU32(*stream, tag))
            return passError(e);
        if (CError* e = readU32(*stream, length))
            return passError(e);
        CString text;
        if (CError* e = readUnicodeString(text, length, remaining))
            return passError(e);
        setInfoText(tagText(tag), text);
    }
    return nullptr;
}

// \name Markers

// A counted list like the WAVE64 marker chunk's (readWAVE64Markers), read apart: a
// cue point is 24 bytes that name their chunk, a WAVE64 marker carries its label.
CError* CWaveFile::readWAVEcue(int64_t remaining)
{
    uint32_t count = 0;
    if (CError* e = readField(remaining, count))
        return passError(e);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t b[24];
        if (CError* e = readBytes(remaining, b, 24))
            return passError(e);
        // The 24 bytes are already consumed, so a cue point of another chunk can be skipped
        // without losing the place in the list.
        if (loadU32(b + 8, false) != kData)
            continue;
        CMarker& marker = markers.add();
        marker.id = loadU32(b, false);
        marker.position = loadU32(b + 4, false);
        marker.chunkId = kData;
        marker.blockStart = loadU32(b + 16, false);
        marker.sampleOffset = loadU32(b + 20, false);
    }
    return nullptr;
}

// remaining starts as the item's size; after the 4-byte id is taken off, the rest is the label. An
// item of 10 bytes thus has 6 for the text, such as "Verse" and its 0 byte. The marker must
// already be in the array, so cue points have to be read before their labels.
CError* CWaveFile::readWAVEListADTLlabl(int64_t remaining)
{
    if (CError* e = checkDataLeft(remaining, 4))
        return passError(e);
    if (remaining < 2)
        return nullptr;
    uint32_t id = 0;
    if (CError* e = readU32(*stream, id))
        return passError(e);
    CMarker* marker = findMarker(markers, id);
    if (!marker)
        return nullptr;
    // Comes after the marker lookup, so an overlong label of an unknown id is skipped rather than
    // refused.
    if (remaining > int64_t(kMaxTextBytes))
        return raiseError(
            "@zunstr_CWaveFile_readWAVEListADTLlabl_StringTooLong Invalid or unsupported textual "
            "string detected (l=%1).",
            {decimal(remaining)});
    return passError(readString(marker->label, uint32_t(remaining)));
}

// Gives a marker its region length. The 12 bytes are the marker id, the length and a purpose code;
// items with another purpose are ignored. As with labels, the marker must have been read before.
CError* CWaveFile::readWAVEListADTLltxt(int64_t remaining)
{
    if (CError* e = checkDataLeft(remaining, 12))
        return passError(e);
    if (remaining < 2)
        return nullptr;
    uint8_t b[12];
    if (CError* e = stream->read(b, 12))
        return passError(e);
    if (loadU32(b + 8, false) != kRgn)
        return nullptr;
    if (CMarker* marker = findMarker(markers, loadU32(b, false)))
        marker->length = loadU32(b + 4, false);
    return nullptr;
}

// Read apart from the cue list (readWAVEcue), whose entries have another layout.
CError* CWaveFile::readWAVE64Markers(int64_t remaining)
{
    uint32_t count = 0;
    if (CError* e = readField(remaining, count))
        return passError(e);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t b[32];
        if (CError* e = readBytes(remaining, b, 32))
            return passError(e);
        CString label;
        // The label follows its 32-byte entry directly, with its byte length at offset 24. Reading
        // it before the marker is added means that a failure here leaves no half-filled marker.
        if (CError* e = readUnicodeString(label, loadU32(b + 24, false), remaining))
            return passError(e);
        // The halves are joined low part first: 16 and 1 give 2^32 + 16. Unsigned arithmetic keeps
        // the shift well defined, and a value with the top bit set turns negative and becomes 0
        // below.
        const int64_t length =
            int64_t(uint64_t(loadU32(b + 16, false)) | uint64_t(loadU32(b + 20, false)) << 32);
        CMarker& marker = markers.add();
        marker.id = loadU32(b, false);
        marker.position = int64_t(uint64_t(loadU32(b + 8, false)) | uint64_t(loadU32(b + 12, false)) << 32);
        marker.chunkId = kData;
        marker.length = length > 0 ? length : 0;
        marker.label = label;
    }
    return nullptr;
}

// \name Sampler and broadcast-wave records

CError* CWaveFile::readWAVEsmpl(int64_t remaining)
{
    if (CError* e = checkDataLeft(remaining, 36))
        return passError(e);
    // A repeated chunk replaces the earlier record, while one too short for the 36 bytes has
    // failed before this and leaves it in place. The new record belongs to the object at once, so
    // later errors leave it partly filled but not leaked.
    delete samplerInfo;
    samplerInfo = new CSamplerInfo;
    uint8_t b[36];
    if (CError* e = stream->read(b, 36))
        return passError(e);
    CSamplerInfo& info = *samplerInfo;
    info.manufacturer = loadU32(b, false);
    info.product = loadU32(b + 4, false);
    info.samplePeriod = loadU32(b + 8, false);
    info.midiUnityNote = loadU32(b + 12, false);
    info.midiPitchFraction = loadU32(b + 16, false);
    info.smpteFormat = loadU32(b + 20, false);
    info.smpteOffset = loadU32(b + 24, false);
    const uint32_t loopCount = loadU32(b + 28, false);
    const uint32_t dataBytes = loadU32(b + 32, false);
    if (loopCount > kMaxSampleLoops)
        return raiseError(
            "@zunstr_CWaveFile_readWAVEsmpl_TooManyLoops Invalid or unsupported number of sample "
            "loops detected (c=%1).",
            {decimal(loopCount)});
    if (dataBytes > kMaxSamplerDataBytes)
        return raiseError(
            "@zunstr_CWaveFile_readWAVEsmpl_SamplerDataTooLong Invalid or unsupported sampler data "
            "detected (l=%1).",
            {decimal(dataBytes)});
    // One check covers the whole loop table, 24 bytes each, so 2 loops need 48. It stands before
    // the array is sized and is why the loop below reads without checks.
    if (CError* e = checkDataLeft(remaining, int64_t(loopCount) * 24))
        return passError(e);
    info.loops.setCountUninitialised(int(loopCount));
    for (uint32_t i = 0; i < loopCount; ++i)
    {
        uint8_t l[24];
        if (CError* e = stream->read(l, 24))
        {
            // Cuts off the entries that were never filled: a failure at index 3 keeps loops 0 to
            // 2.
            info.loops.setCountUninitialised(int(i));
            return passError(e);
        }
        CSampleLoop& loop = info.loops[int(i)];
        loop.cuePointId = loadU32(l, false);
        loop.type = loadU32(l + 4, false);
        loop.start = loadU32(l + 8, false);
        loop.end = loadU32(l + 12, false);
        loop.fraction = loadU32(l + 16, false);
        loop.playCount = loadU32(l + 20, false);
    }
    if (dataBytes > 0)
    {
        if (CError* e = checkDataLeft(remaining, dataBytes))
            return passError(e);
        info.samplerData.setSize(int(dataBytes));
        if (CError* e = stream->read(info.samplerData.data(), dataBytes))
        {
            info.samplerData.setSize(0);
            return passError(e);
        }
    }
    return nullptr;
}

CError* CWaveFile::readBWFString(CString& text, uint32_t width, int64_t& remaining)
{
    // A chunk that ends right after its fixed fields has no coding history, which gives an empty
    // text and no error.
    if (width == 0)
    {
        text = CString();
        return nullptr;
    }
    if (width > kMaxTextBytes)
        return raiseError(
            "@zunstr_CWaveFile_readBWFString_StringTooLong Invalid or unsupported textual string "
            "detected (l=%1).",
            {decimal(width)});
    if (CError* e = checkDataLeft(remaining, width))
        return passError(e);
    return passError(readString(text, width));
}

CError* CWaveFile::readWAVEbext(int64_t remaining)
{
    // The old record goes before anything is checked, so a damaged chunk leaves the new one with
    // the fields read so far.
    delete bwfInfo;
    bwfInfo = new CBWFInfo;
    CBWFInfo& info = *bwfInfo;
    // The fields have fixed widths and no separators, so their order is the layout. Texts take 338
    // bytes, the time reference 8, the version 2, and the last two blocks 64 and 190, 602 in all.
    // A chunk of 700 bytes leaves 98 for the history, and one below 602 fails.
    if (CError* e = readBWFString(info.description, 256, remaining))
        return passError(e);
    if (CError* e = readBWFString(info.originator, 32, remaining))
        return passError(e);
    if (CError* e = readBWFString(info.originatorReference, 32, remaining))
        return passError(e);
    if (CError* e = readBWFString(info.originationDate, 10, remaining))
        return passError(e);
    if (CError* e = readBWFString(info.originationTime, 8, remaining))
        return passError(e);
    if (CError* e = readField(remaining, info.timeReference))
        return passError(e);
    if (CError* e = readField(remaining, info.version))
        return passError(e);
    if (CError* e = readBytes(remaining, info.umid, 64))
        return passError(e);
    if (CError* e = readBytes(remaining, info.reserved, 190))
        return passError(e);
    // The coding history is the rest; beyond the text limit it is refused whole
    // (a WAVE64 chunk can leave more than a u32 can count).
    if (remaining > int64_t(kMaxTextBytes))
        return raiseError(
            "@zunstr_CWaveFile_readBWFString_StringTooLong Invalid or unsupported textual string "
            "detected (l=%1).",
            {decimal(remaining)});
    // The width is a converted copy of remaining, so it stays the same while the call takes those
    // bytes off the count.
    return passError(readBWFString(info.codingHistory, uint32_t(remaining), remaining));
}

} // namespace zun
