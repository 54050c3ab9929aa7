/*
 * Gathers UTF-8 text in a stream in front of one file at a time. open and inherit flush before
 * they touch m_file, because the buffered bytes still belong to the earlier file, and then attach
 * the stream to the new one. Failures go back to the caller, except in the destructor, which can
 * only report them.
 */
#include "Core/Tools/CTextWriter.h"

#include "Core/Text/CError.h"

namespace zun
{

CTextWriter::CTextWriter() noexcept = default;

CTextWriter::~CTextWriter()
{
    if (CError* e = m_stream.flush())
    {
        reportAndDeleteErrors(e);
    }
}

CError* CTextWriter::open(const CString& path)
{
    if (CError* e = m_stream.flush())
        return passError(e);
    if (CError* e = m_file.open(path, false))
        return passError(e);
    return passError(m_stream.open(m_file));
}

CError* CTextWriter::inherit(CFileBase& source)
{
    if (CError* e = m_stream.flush())
        return passError(e);
    if (CError* e = m_file.inherit(source))
        return passError(e);
    return passError(m_stream.open(m_file));
}

CError* CTextWriter::close(bool truncate)
{
    // Must precede the cut: with 60 new bytes over 100 old ones, the end falls at 60 only once the
    // buffer is written out.
    if (CError* e = m_stream.flush())
        return passError(e);
    if (truncate)
    {
        if (CError* e = m_file.truncate())
            return passError(e);
    }
    return passError(m_file.close());
}

CError* CTextWriter::writeText(const CString& text)
{
    if (text.is32())
        return passError(m_stream.writeUTF8(text.data32(), false));
    return passError(m_stream.writeUTF8(text.c_str(), false));
}

CError* CTextWriter::writeLine(const CString& text, bool withLineEnd)
{
    if (CError* e = writeText(text))
        return passError(e);
    if (withLineEnd)
        return passError(writeText(m_lineEnd));
    return nullptr;
}

CError* CTextWriter::flush()
{
    return passError(m_stream.flush());
}

} // namespace zun
