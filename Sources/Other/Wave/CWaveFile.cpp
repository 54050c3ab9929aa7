/*
 * Opens RIFF, RF64, Wave64 and AIFF sound files and finds the format, sample data, markers and
 * texts in them. openFile picks the container by its first four bytes and starts readWAVE or
 * readAIFF, which walk the chunks: a header method yields id, size and next position, a handler
 * takes the content, and a seek leads to the next chunk. Two counts run along and must stay in
 * step with the reads: streamPos, the position in the file, and remaining, the bytes the container
 * still has to offer. The walks only note where the samples lie; openFile then turns byte counts
 * into frames.
 */
#include "Other/Wave/CWaveFile.h"

#include "Core/Streams/CPosStream.h"
#include "Other/Wave/CWaveFile_p.h"

namespace zun
{

using namespace wave;

CWaveFile::~CWaveFile()
{
    delete bwfInfo;
    delete samplerInfo;
}

CError* CWaveFile::openFile(const CString& path)
{
    if (CError* e = fileReader.open(path, false))
        return passError(e);
    // The cast selects the stream overload. It leaves stream pointing at fileReader, by which
    // close() later knows that the file is its own to close.
    return passError(openFile(static_cast<CPosInputStream&>(fileReader)));
}

CError* CWaveFile::openFile(CPosInputStream& source)
{
    // Only the address is kept, so the source must outlive all reading through this object.
    stream = &source;
    if (CError* e = stream->getSize(m_streamSize))
    {
        deleteError(e); // a stream that cannot tell its size is checked by its reads
        m_streamSize = -1;
    }
    isWave64 = false;
    formatFound = false;
    dataFound = false;
    isRF64 = false;
    sizesInDs64 = false;
    isLittleEndian = true;
    isUnsigned8 = true;
    // Markers of an earlier file are already in frames.
    const int firstMarker = markers.count();

    uint32_t id = 0;
    if (CError* e = readU32(*stream, id))
        return passError(e);
    if (id == kRIFF || id == kRF64)
    {
        uint32_t size = 0;
        if (CError* e = readU32(*stream, size))
            return passError(e);
        streamPos = 8;
        isRF64 = id == kRF64;
        // An RF64 size field of 0xFFFFFFFF says that the real sizes do not fit 32 bits and stand
        // in the ds64 chunk.
        sizesInDs64 = isRF64 && size == 0xFFFFFFFFu;
        ds64Found = false;
        if (CError* e = readWAVE(int64_t(size)))
            return passError(e);
    }
    else if (id == kFORM)
    {
        uint32_t size = 0;
        if (CError* e = readU32(*stream, size, true))
            return passError(e);
        streamPos = 8;
        // Turns the true set above into false, as AIFF samples are big-endian unless the format
        // says otherwise.
        isLittleEndian = !isLittleEndian;
        isUnsigned8 = false;
        if (CError* e = readAIFF(int64_t(size)))
            return passError(e);
    }
    else if (id == kriff)
    {
        // A Wave64 file starts with a 16-byte GUID whose first four bytes were just taken as the
        // id, so reading starts over to get it whole.
        if (CError* e = seekTo(0))
            return passError(e);
        CGUID guid{};
        if (CError* e = readGUID(guid))
            return passError(e);
        // With another GUID no walk takes place, both found flags stay false, and the check after
        // the branches reports the file as invalid.
        if (guid == kGuidRiff)
        {
            uint64_t size = 0;
            if (CError* e = readU64(*stream, size))
                return passError(e);
            streamPos = 24;
            isWave64 = true;
            // The size counts the 24 header bytes; a size below that (or beyond
            // 2^63) wraps to a negative count that the walk refuses.
            if (CError* e = readWAVE(int64_t(size - 24)))
                return passError(e);
        }
    }
    else
    {
        return raiseError("@zunstr_CWaveFile_openFile_UnrecognizedFileType Unrecognized file type '%1'.",
                          {decimal(id)});
    }

    if (!formatFound || !dataFound)
        return raiseError("@zunstr_CWaveFile_openFile_InvalidFile File lacks recognized PCM sound data.");
    // Done after the walk because a marker chunk may come before the format chunk that gives
    // blockAlign. With 4 bytes per frame, a byte offset of 400 becomes frame 100.
    for (int i = firstMarker; i < markers.count(); ++i)
    {
        markers[i].blockStart /= blockAlign;
        markers[i].sampleOffset /= blockAlign;
    }
    // The division drops an incomplete last frame: 1003 bytes at 4 per frame give 250 frames.
    frameCount = dataSize / blockAlign;
    return passError(setSamplePos(0));
}

CError* CWaveFile::close()
{
    // A stream handed in by the caller is not closed here. If closing the own file fails, the
    // texts and markers below are kept.
    if (stream == &fileReader)
    {
        if (CError* e = fileReader.close())
            return passError(e);
    }
    name.setLength(0);
    author.setLength(0);
    copyright.setLength(0);
    comment.setLength(0);
    software.setLength(0);
    infoTags.clear();
    markers.clear();
    delete samplerInfo;
    samplerInfo = nullptr;
    delete bwfInfo;
    bwfInfo = nullptr;
    return nullptr;
}

// \name Containers

CError* CWaveFile::checkDataLeft(int64_t& remaining, int64_t required)
{
    // A negative requirement is refused as well, since subtracting it would make remaining grow
    // and let later reads leave the chunk.
    if (required < 0 || remaining < required)
        return raiseError(
            "@zunstr_CWaveFile_checkDataLeft_DataError Data composition error (left %1, required %2).",
            {decimal(remaining), decimal(required)});
    remaining -= required;
    return nullptr;
}

// The readField overloads and readBytes charge remaining before they read, so a field that the
// chunk has no room for fails without touching the stream. They leave streamPos alone.
CError* CWaveFile::readField(int64_t& remaining, uint16_t& value)
{
    if (CError* e = checkDataLeft(remaining, 2))
        return passError(e);
    return passError(readU16(*stream, value));
}

CError* CWaveFile::readField(int64_t& remaining, uint32_t& value)
{
    if (CError* e = checkDataLeft(remaining, 4))
        return passError(e);
    return passError(readU32(*stream, value));
}

CError* CWaveFile::readField(int64_t& remaining, uint64_t& value)
{
    if (CError* e = checkDataLeft(remaining, 8))
        return passError(e);
    return passError(readU64(*stream, value));
}

CError* CWaveFile::readBytes(int64_t& remaining, uint8_t* bytes, uint32_t count)
{
    if (CError* e = checkDataLeft(remaining, count))
        return passError(e);
    return passError(stream->read(bytes, count));
}

CError* CWaveFile::seekTo(int64_t position)
{
    return passError(stream->setPosition(position));
}

CError* CWaveFile::readGUID(CGUID& guid)
{
    uint8_t b[16];
    if (CError* e = stream->read(b, 16))
        return passError(e);
    // The first three GUID fields are stored little-endian and the last eight bytes in plain
    // order, so they are put together one by one rather than copied as a block.
    guid.data1 = loadU32(b, false);
    guid.data2 = loadU16(b + 4, false);
    guid.data3 = loadU16(b + 6, false);
    for (int i = 0; i < 8; ++i)
        guid.data4[i] = b[8 + i];
    return nullptr;
}

CError* CWaveFile::checkChunkInFile(uint32_t id, int64_t size)
{
    // Sample data may be cut short (a file still being written, a sparse RF64
    // file): that shows as a read error of the block concerned, not here.
    if (id == kData || id == kSSND)
        return nullptr;
    // streamPos already stands behind the chunk header. In a file of 1000 bytes at position 900, a
    // chunk of 200 exceeds the 100 left and is refused; an unknown stream size (-1) skips the
    // test.
    if (m_streamSize >= 0 && size > m_streamSize - streamPos)
        return raiseError(
            "@zunstr_CWaveFile_checkChunkInFile_BeyondFile Chunk of %1 bytes at offset %2 runs past "
            "the end of the file (%3 bytes).",
            {decimal(size), decimal(streamPos), decimal(m_streamSize)});
    return nullptr;
}

namespace
{

CError* nextPosition(int64_t streamPos, int64_t size, int64_t& nextPos)
{
    // A 64-bit chunk size can push the sum past the int64_t range, which would give a negative
    // position to seek to.
    if (__builtin_add_overflow(streamPos, size, &nextPos))
        return raiseError("@zunstr_CWaveFile_readChunkHeader_InvalidSize Invalid chunk size %1 at offset %2.",
                          {decimal(size), decimal(streamPos)});
    return nullptr;
}

// Translates Wave64 GUIDs into the 32-bit ids that readWAVE switches on, so one switch serves both
// formats. An unknown GUID gives 0, which falls to the default case and is skipped.
uint32_t wave64ChunkId(const CGUID& guid) noexcept
{
    if (guid == kGuidFmt)
        return kFmt;
    if (guid == kGuidData)
        return kData;
    if (guid == kGuidBext)
        return kBext;
    if (guid == kGuidSummaryList)
        return kWave64SummaryList;
    if (guid == kGuidMarker)
        return kWave64Markers;
    return 0;
}

} // namespace

// On success the stream and streamPos stand on the first content byte, remaining is already
// reduced by header and content, and nextPos is where the next chunk starts. Handlers therefore
// need not report how much they read.
CError* CWaveFile::readWAVEChunkHeader(int64_t& remaining, uint32_t& id, int64_t& size, int64_t& nextPos,
                                       bool checkPad)
{
    if (isWave64)
    {
        if (CError* e = checkDataLeft(remaining, 24))
            return passError(e);
        CGUID guid{};
        if (CError* e = readGUID(guid))
            return passError(e);
        uint64_t size64 = 0;
        if (CError* e = readU64(*stream, size64))
            return passError(e);
        // The size counts the chunk header; a smaller one would move the walk back
        // onto this chunk, and one beyond 2^63 is negative as a count.
        if (size64 < 24 || size64 > uint64_t(INT64_MAX))
            return raiseError(
                "@zunstr_CWaveFile_readWAVEChunkHeader_InvalidSize Invalid chunk size %1 at offset %2.",
                {decimalU64(size64), decimal(streamPos)});
        streamPos += 24;
        size = int64_t(size64) - 24;
        id = wave64ChunkId(guid);
        if (CError* e = nextPosition(streamPos, size, nextPos))
            return passError(e);
        if (CError* e = checkDataLeft(remaining, size))
            return passError(e);
        // Wave64 chunks start on multiples of 8 bytes: a content of 13 bytes leaves 5 over and
        // takes 3 of padding.
        const int64_t pad = size % 8 != 0 ? 8 - size % 8 : 0;
        if (pad > 0)
        {
            // Writers leave out the padding after the last chunk of the file: at
            // the top level a pad that the container cannot hold ends it.
            if (!checkPad && remaining < pad)
                remaining = 0;
            else if (CError* e = checkDataLeft(remaining, pad))
                return passError(e);
            nextPos += pad;
        }
        return passError(checkChunkInFile(id, size));
    }

    if (CError* e = checkDataLeft(remaining, 8))
        return passError(e);
    uint32_t size32 = 0;
    if (CError* e = readU32(*stream, id))
        return passError(e);
    if (CError* e = readU32(*stream, size32))
        return passError(e);
    size = int64_t(size32);
    // The 32-bit size of such a data chunk is no use; dataSize holds the value from the ds64
    // chunk, which must therefore come first.
    if (sizesInDs64 && id == kData)
    {
        if (!ds64Found)
            return raiseError(
                "@zunstr_CWaveFile_readWAVE_DS64ChunkNotFound The required 'ds64' chunk not found "
                "when loading sample data.");
        size = dataSize;
    }
    streamPos += 8;
    if (CError* e = nextPosition(streamPos, size, nextPos))
        return passError(e);
    if (CError* e = checkDataLeft(remaining, size))
        return passError(e);
    if (size & 1)
    {
        // With checkPad false, a missing pad byte after an odd chunk is no error. The position
        // skips it either way: 5 bytes from offset 20 lead to 26.
        if (checkPad)
        {
            if (CError* e = checkDataLeft(remaining, 1))
                return passError(e);
        }
        nextPos += 1;
    }
    return passError(checkChunkInFile(id, size));
}

// Ids are read little-endian as in WAVE, to match the constants, while the size is big-endian. The
// position is added without an overflow test, since 32-bit sizes cannot fill a 64-bit count.
CError* CWaveFile::readAIFFChunkHeader(int64_t& remaining, uint32_t& id, int64_t& size, int64_t& nextPos,
                                       bool checkPad)
{
    if (CError* e = checkDataLeft(remaining, 8))
        return passError(e);
    uint32_t size32 = 0;
    if (CError* e = readU32(*stream, id))
        return passError(e);
    if (CError* e = readU32(*stream, size32, true))
        return passError(e);
    size = int64_t(size32);
    streamPos += 8;
    nextPos = streamPos + size;
    if (CError* e = checkDataLeft(remaining, size))
        return passError(e);
    if (size & 1)
    {
        if (checkPad)
        {
            if (CError* e = checkDataLeft(remaining, 1))
                return passError(e);
        }
        nextPos += 1;
    }
    return passError(checkChunkInFile(id, size));
}

CError* CWaveFile::readWAVE(int64_t remaining)
{
    // Kept so that the ds64 case can tell how much of the declared size has been used up.
    const int64_t headerSize = remaining;
    if (isWave64)
    {
        if (CError* e = checkDataLeft(remaining, 16))
            return passError(e);
        CGUID guid{};
        if (CError* e = readGUID(guid))
            return passError(e);
        if (!(guid == kGuidWave))
            return raiseError("@zunstr_CWaveFile_readWAVE_InvalidHeader Invalid WAVE64 header.");
        streamPos += 16;
    }
    else
    {
        uint32_t form = 0;
        if (CError* e = readField(remaining, form))
            return passError(e);
        if (form != kWAVE)
            return raiseError("@zunstr_CWaveFile_readWAVE_InvalidHeader Invalid WAVE header ('%1').",
                              {decimal(form)});
        streamPos += 4;
    }

    // The chunk walk has the AIFF walk's shape (readAIFF) and stays apart: a damaged
    // chunk header fails a WAVE read but ends an AIFF read with what came before, and
    // the two chunk tables share no id.
    // A container size beyond the file (a placeholder size, an RF64 file without
    // its ds64 chunk) ends the walk at the end of the file.
    while (remaining >= 9 && !atEndOfStream())
    {
        uint32_t id = 0;
        int64_t size = 0;
        int64_t next = 0;
        if (CError* e = readWAVEChunkHeader(remaining, id, size, next, false))
            return passError(e);
        CError* e = nullptr;
        switch (id)
        {
        case kFmt: e = readWAVEFormat(size); break;
        case kDs64:
        {
            uint64_t riffSize = 0;
            uint64_t ds64DataSize = 0;
            e = readWAVEds64(size, riffSize, ds64DataSize);
            if (e)
                break;
            // Stored for the header of the data chunk that follows, which takes its size from
            // here.
            dataSize = int64_t(ds64DataSize);
            // Only the first ds64 chunk corrects the count: a second one would
            // add the real size again.
            if (sizesInDs64 && !ds64Found)
                remaining = (remaining - headerSize) + int64_t(riffSize);
            ds64Found = true;
            break;
        }
        case kData:
            // The samples are passed over and only their place is noted, so chunks behind them are
            // still read. A later data chunk replaces an earlier one.
            dataPos = streamPos;
            dataSize = size;
            dataFound = true;
            break;
        case kLIST: e = readWAVELIST(size); break;
        case kCue: e = readWAVEcue(size); break;
        case kSmpl: e = readWAVEsmpl(size); break;
        case kBext: e = readWAVEbext(size); break;
        case kWave64SummaryList: e = readWAVE64SummaryList(size); break;
        case kWave64Markers: e = readWAVE64Markers(size); break;
        default: break;
        }
        if (e)
            return passError(e);
        // The target comes from the chunk header, so it does not matter how far the handler read.
        // streamPos takes the unclamped position.
        if (CError* s = seekTo(clampToStream(next)))
            return passError(s);
        streamPos = next;
    }
    // The walk leaves the last 8 bytes unvisited, but an empty "data" chunk there
    // is how writers end a file of no frames: without it such a file would fail.
    if (!isWave64 && remaining == 8 && !dataFound && !atEndOfStream())
    {
        uint32_t id = 0;
        uint32_t size32 = 0;
        // Read errors are dropped because this is a last try; if it finds nothing, openFile
        // reports the missing sound data.
        if (CError* e = readU32(*stream, id))
            deleteError(e);
        else if (CError* e2 = readU32(*stream, size32))
            deleteError(e2);
        else if (id == kData && size32 == 0)
        {
            streamPos += 8;
            dataPos = streamPos;
            dataSize = 0;
            dataFound = true;
        }
    }
    // Without its ds64 chunk the sizes of such a file are unknown; clearing the flag makes
    // openFile refuse it.
    if (sizesInDs64 && !ds64Found)
        formatFound = false;
    return nullptr;
}

CError* CWaveFile::readAIFF(int64_t remaining)
{
    uint32_t form = 0;
    if (CError* e = readField(remaining, form))
        return passError(e);
    if (form != kAIFF && form != kAIFC)
        return raiseError("@zunstr_CWaveFile_readAIFF_InvalidHeader Invalid AIFF header ('%1').",
                          {decimal(form)});
    streamPos += 4;

    // The walk of readWAVE, apart for the reasons given there.
    while (remaining >= 9 && !atEndOfStream())
    {
        uint32_t id = 0;
        int64_t size = 0;
        int64_t next = 0;
        if (CError* e = readAIFFChunkHeader(remaining, id, size, next, false))
        {
            // A damaged chunk ends the walk: what came before decides.
            deleteError(e);
            return nullptr;
        }
        CError* e = nullptr;
        switch (id)
        {
        case kCOMM: e = readAIFFFormat(size, form); break;
        case kSSND:
        {
            // The content starts with two 4-byte fields, offset and block size, of which only the
            // offset is read. A local count is used because remaining was already charged for the
            // whole chunk. With a size of 1008 and an offset of 16, the samples start 24 bytes in
            // and take 984 bytes.
            int64_t room = size;
            uint32_t offset = 0;
            e = checkDataLeft(room, 8);
            if (!e)
                e = readU32(*stream, offset, true);
            if (e)
                break;
            dataPos = streamPos + 8 + int64_t(offset);
            dataSize = size - 8 - int64_t(offset);
            dataFound = true;
            break;
        }
        case kNAME: e = readAIFFText(name, size); break;
        case kAUTH: e = readAIFFText(author, size); break;
        case kCopyright: e = readAIFFText(copyright, size); break;
        case kANNO: e = readAIFFText(comment, size); break;
        default: break;
        }
        // Unlike a damaged header, an error inside a known chunk fails the whole read.
        if (e)
            return passError(e);
        if (CError* s = seekTo(clampToStream(next)))
            return passError(s);
        streamPos = next;
    }
    return nullptr;
}

} // namespace zun
