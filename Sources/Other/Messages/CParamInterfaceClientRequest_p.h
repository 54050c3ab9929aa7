// One message from the editor to the audio side while it is written: the event
// name, then the fields in the host's (little-endian) order. The first failed
// write is kept, logged when the message is sent, and the message is sent all the
// same with what was written.
#pragma once

#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"
#include "Other/Messages/CParamInterfaceClient.h"

#include <cstdint>

namespace zun
{

class CParamInterfaceClient::CRequest
{
public:
    explicit CRequest(const char* event) { note(m_writer.writeString(CString(event))); }
    CRequest(const CRequest&) = delete;
    CRequest& operator=(const CRequest&) = delete;
    ~CRequest() { deleteError(m_error); }

    CRequest& u32(uint32_t value)
    {
        note(m_writer.write(&value, 4));
        return *this;
    }
    CRequest& f64(double value)
    {
        note(m_writer.write(&value, 8));
        return *this;
    }
    CRequest& str(const CString& text)
    {
        note(m_writer.writeString(text));
        return *this;
    }
    // For records that write themselves; pass their result to note().
    COutputStream& stream() noexcept { return m_writer; }
    void note(CError* e) noexcept
    {
        if (e && !m_error)
            m_error = e;
        else
            deleteError(e);
    }
    // The first write error, given up by this request.
    CError* takeError() noexcept
    {
        CError* e = m_error;
        m_error = nullptr;
        return e;
    }
    CWriteSeqBuffer& writer() noexcept { return m_writer; }

private:
    CWriteSeqBuffer m_writer;
    CError* m_error = nullptr;
};

} // namespace zun
