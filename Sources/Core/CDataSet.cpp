/*
 * Loads a data set from a named resource or a byte buffer, and saves it to a file or a buffer. A
 * file save writes a temporary file beside the target and renames it over the target only after a
 * complete write and close, so a failed write leaves the earlier file untouched.
 */
#include "Core/CDataSet.h"

#include "Core/CError.h"
#include "Core/CFileWriter.h"
#include "Core/CMemoryReader.h"
#include "Core/COutputBufStream.h"
#include "Core/CResourceReader.h"
#include "Core/CWriteSeqBuffer.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace zun
{

namespace
{

// A name beside the target that no other save of this or another process uses.
CString temporaryPathFor(const CString& path)
{
    // The process id separates processes and this counter separates saves within one. Relaxed
    // order is enough, since only distinct values matter.
    static std::atomic<uint32_t> counter{0};
    CString temporary = path.replaceChar('\\', '/');
    temporary.append(".~");
    temporary.append(CString(int64_t(getpid())));
    temporary.appendChar('-');
    temporary.append(CString(int64_t(counter.fetch_add(1, std::memory_order_relaxed))));
    temporary.append(".tmp");
    return temporary;
}

void removeFile(const CString& path)
{
    const CUTF8Buffer name(path);
    ::unlink(name.c_str());
}

// Writes the data set into the open writer and closes it.
CError* writeAndClose(CDataSet& dataSet, CFileWriter& writer)
{
    {
        // The inner scope ends the buffered stream before the writer beneath it is flushed and
        // closed.
        COutputBufStream buffered;
        if (CError* e = buffered.open(writer))
            return passError(e);
        // After a failure the buffered stream still hands its bytes to the
        // temporary file, which the caller removes.
        if (CError* e = dataSet.save(buffered))
            return passError(e);
        if (CError* e = buffered.flush())
            return passError(e);
    }
    if (CError* e = writer.flush())
        return passError(e);
    return passError(writer.close());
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
    const CString target = path.replaceChar('\\', '/');
    const CString temporary = temporaryPathFor(target);
    CFileWriter writer;
    if (CError* e = writer.open(temporary, false))
        return passError(e);
    if (CError* e = writeAndClose(*this, writer))
    {
        // Closes the file before it is removed. A second error from this close is dropped so that
        // the caller gets the first one.
        if (CError* closeError = writer.close())
            deleteError(closeError);
        removeFile(temporary);
        return passError(e);
    }
    const CUTF8Buffer from(temporary);
    const CUTF8Buffer to(target);
    // Both paths lie in the same folder, so the rename replaces the target in one step instead of
    // copying.
    if (std::rename(from.c_str(), to.c_str()) != 0)
    {
        // Taken before removeFile, whose unlink may overwrite errno.
        const int code = errno;
        removeFile(temporary);
        return raiseError("@zunstr_CDataSet_saveToFile_RenameError Unable to replace file '%1' (error %2).",
                          {target, CString(code)});
    }
    return nullptr;
}

CError* CDataSet::saveToBuffer(CByteBuffer& out)
{
    CWriteSeqBuffer buffer;
    if (CError* e = save(buffer))
        return passError(e);
    // Reached only after a complete save; on failure out keeps its old contents.
    buffer.getData(out);
    return nullptr;
}

} // namespace zun
