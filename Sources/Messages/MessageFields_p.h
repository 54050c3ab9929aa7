// The fields of a message in the order they travel, for both sides of the
// message interface: 32-bit words and 64-bit floats in the host's
// (little-endian) order, texts as the streams write them, records as they save
// themselves. Reader and writer keep the first error and skip every field after
// it, so a handler reads or writes the whole list and checks once.
// Both are used by one thread at a time.
#pragma once

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

// The first error met along a list of fields; every step after it is skipped.
class CMessageFieldChain
{
public:
    CMessageFieldChain(const CMessageFieldChain&) = delete;
    CMessageFieldChain& operator=(const CMessageFieldChain&) = delete;

    bool ok() const noexcept { return !m_error; }
    // The first error (null when every step succeeded), given up by the chain.
    [[nodiscard]] CError* takeError() noexcept
    {
        CError* e = m_error;
        m_error = nullptr;
        return e;
    }

protected:
    CMessageFieldChain() noexcept = default;
    ~CMessageFieldChain() { deleteError(m_error); }

    // step() returns its error chain; it runs only while there is none.
    template <class Step>
    void run(Step&& step)
    {
        if (!m_error)
            m_error = step();
    }

private:
    CError* m_error = nullptr;
};

// Reads from a stream it does not own. Fields after a failed read keep the
// values they had; the ones read before it are already set.
class CMessageFieldReader : public CMessageFieldChain
{
public:
    explicit CMessageFieldReader(CInputStream& in) noexcept
        : m_in(in)
    {
    }

    CMessageFieldReader& u32(uint32_t& value) { return bytes(&value, 4); }
    CMessageFieldReader& i32(int32_t& value) { return bytes(&value, 4); }
    CMessageFieldReader& f64(double& value) { return bytes(&value, 8); }
    CMessageFieldReader& str(CString& text)
    {
        run([&] { return m_in.readString(text); });
        return *this;
    }
    // A record that reads itself: load(CInputStream&) returns its error chain.
    template <class Load>
    CMessageFieldReader& record(Load&& load)
    {
        run([&] { return load(m_in); });
        return *this;
    }

private:
    CMessageFieldReader& bytes(void* value, uint32_t size)
    {
        run([&] { return m_in.read(value, size); });
        return *this;
    }

    CInputStream& m_in;
};

// Writes a message into a buffer of its own, starting with the event name.
// After a failed write nothing more is written, so a receiver finds the message
// cut short rather than with a hole in it.
class CMessageFieldWriter : public CMessageFieldChain
{
public:
    explicit CMessageFieldWriter(const char* event) { str(CString(event)); }

    CMessageFieldWriter& u32(uint32_t value) { return bytes(&value, 4); }
    CMessageFieldWriter& i32(int32_t value) { return bytes(&value, 4); }
    CMessageFieldWriter& f64(double value) { return bytes(&value, 8); }
    CMessageFieldWriter& str(const CString& text)
    {
        run([&] { return m_out.writeString(text); });
        return *this;
    }
    // A record that writes itself: save(COutputStream&) returns its error chain.
    template <class Save>
    CMessageFieldWriter& record(Save&& save)
    {
        run([&] { return save(static_cast<COutputStream&>(m_out)); });
        return *this;
    }

    CWriteSeqBuffer& buffer() noexcept { return m_out; }

private:
    CMessageFieldWriter& bytes(const void* value, uint32_t size)
    {
        run([&] { return m_out.write(value, size); });
        return *this;
    }

    CWriteSeqBuffer m_out;
};

} // namespace zun
