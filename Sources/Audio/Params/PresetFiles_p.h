// What the preset and bank records share: bounded record counts and the zlib
// block files they are read from and written to.
#pragma once

#include "Audio/Params/AudioStream_p.h"
#include "Core/Files/CFileWriter.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"

namespace zun::presetfiles
{

using namespace audiostream;

// The least bytes an entry or a preset record takes: a string length and a count.
constexpr uint64_t kMinRecordBytes = 8;

// Reads a record's signed count: below 1 is none; above limit, or more records of
// at least kMinRecordBytes than the stream still holds, is a damaged record.
[[nodiscard]] inline CError* readRecordCount(CInputStream& in, int32_t limit, int32_t& count)
{
    if (CError* e = readI32(in, count))
        return passError(e);
    if (count < 1)
    {
        count = 0;
        return nullptr;
    }
    if (count > limit || !fitsInStream(in, uint64_t(count), kMinRecordBytes))
        return raiseError("@zunstr_CAudioPreset_load_CountError Invalid record count %1 in preset data.",
                          {CString(int64_t(count))});
    return nullptr;
}

// Writes one zlib block of the record through a temporary file renamed over path.
template <typename Record>
[[nodiscard]] CError* saveRecordToFile(const Record& record, const CString& path, uint32_t tag)
{
    CWriteSeqBuffer buffer;
    if (CError* e = record.save(buffer))
        return passError(e, path);
    CByteBuffer data;
    buffer.getData(data);
    return passError(CFileWriter::replaceFile(path, [&](CFileWriter& writer)
                                              { return writer.writeCompressedData(data, tag); }),
                     path);
}

template <typename Record>
[[nodiscard]] CError* loadRecordFromFile(Record& record, const CString& name, uint32_t tag)
{
    CResourceReader reader;
    if (CError* e = reader.open(name))
        return passError(e, name);
    CByteBuffer data;
    if (CError* e = reader.readCompressedData(data, tag))
        return passError(e, name);
    CMemoryReader memory(data.data(), data.size());
    return passError(record.load(memory), name);
}

} // namespace zun::presetfiles
