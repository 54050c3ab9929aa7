// Byte-level helpers of the visualisation tests: frames written by hand from the
// documented layout (the reference the records are held against), a reader of
// the "viz-data" payload, and an output stream that fails after a byte budget.
#pragma once

#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zuntest
{

class PacketBytes
{
public:
    template <typename T>
    PacketBytes& put(T value)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        data.insert(data.end(), p, p + sizeof(T));
        return *this;
    }
    PacketBytes& text(const std::string& s)
    {
        put(uint32_t(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    PacketBytes& append(const PacketBytes& other)
    {
        data.insert(data.end(), other.data.begin(), other.data.end());
        return *this;
    }
    // The common part of a body.
    PacketBytes& common(uint32_t channel, uint32_t group, uint32_t element, double time, uint32_t slot)
    {
        return put(channel).put(group).put(element).put(time).put(slot);
    }
    // A whole frame around a body.
    static PacketBytes frame(uint32_t type, const PacketBytes& body)
    {
        PacketBytes f;
        f.put(type).put(uint32_t(body.data.size()));
        return f.append(body);
    }
    std::vector<uint8_t> data;
};

// Reads fixed-width values and strings from a payload, failing the test on overrun.
class Cursor
{
public:
    explicit Cursor(const std::vector<uint8_t>& bytes)
        : m_bytes(bytes)
    {
    }
    template <typename T>
    T get()
    {
        T value{};
        if (m_at + sizeof(T) > m_bytes.size())
        {
            overrun = true;
            return value;
        }
        std::memcpy(&value, m_bytes.data() + m_at, sizeof(T));
        m_at += sizeof(T);
        return value;
    }
    std::string text()
    {
        const uint32_t n = get<uint32_t>();
        if (m_at + n > m_bytes.size())
        {
            overrun = true;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(m_bytes.data() + m_at), n);
        m_at += n;
        return s;
    }
    size_t position() const { return m_at; }
    size_t left() const { return m_bytes.size() - m_at; }
    bool overrun = false;

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_at = 0;
};

// Accepts a budget of bytes, then fails every write.
class LimitedOutput : public zun::COutputStream
{
public:
    explicit LimitedOutput(size_t budget)
        : m_budget(budget)
    {
    }
    zun::CError* write(const void* data, uint32_t count) override
    {
        if (written.size() + count > m_budget)
            return zun::raiseError("Disk full.");
        const auto* p = static_cast<const uint8_t*>(data);
        written.insert(written.end(), p, p + count);
        return nullptr;
    }
    std::vector<uint8_t> written;

private:
    size_t m_budget;
};

} // namespace zuntest
