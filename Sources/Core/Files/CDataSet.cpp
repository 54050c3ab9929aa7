#include "Core/Files/CDataSet.h"

#include "Core/Text/CError.h"
#include "Core/Files/CFileWriter.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/COutputBufStream.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

namespace zun
{

namespace
{

// Writes the data set into the open writer through a buffer.
CError* writeBuffered(CDataSet& dataSet, CFileWriter& writer)
{
    COutputBufStream buffered;
    if (CError* e = buffered.open(writer))
        return passError(e);
    // After a failure the buffered stream still hands its bytes to the temporary
    // file, which is then removed.
    if (CError* e = dataSet.save(buffered))
        return passError(e);
    return passError(buffered.flush());
}

} // namespace

CError* CDataSet::loadFromResource(const CString& name)
{
    CResourceReader reader;
    if (CError* e = reader.open(name))
        return passError(e);
    return passError(load(reader));
}

CError* CDataSet::loadFromBuffer(const CByteBuffer& buffer)
{
    CMemoryReader reader(buffer.data(), buffer.size());
    return passError(load(reader));
}

CError* CDataSet::saveToFile(const CString& path)
{
    return passError(
        CFileWriter::replaceFile(path, [this](CFileWriter& writer) { return writeBuffered(*this, writer); }));
}

CError* CDataSet::saveToBuffer(CByteBuffer& out)
{
    CWriteSeqBuffer buffer;
    if (CError* e = save(buffer))
        return passError(e);
    buffer.getData(out);
    return nullptr;
}

} // namespace zun
