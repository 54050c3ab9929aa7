// Test streams and helpers shared by the stream, file and data-set tests.
#pragma once

#include "Core/Text/CError.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CPosStream.h"
#include "Core/Text/CString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace zuntest
{

using Bytes = std::vector<uint8_t>;

inline std::string utf8Of(const zun::CString& s)
{
    zun::CUTF8Buffer utf8(s);
    return std::string(utf8.c_str());
}

// What a returned chain said: its first line (the message) and its line count.
// Takes the chain over.
struct ErrorInfo
{
    bool failed = false;
    std::string message;
    int lines = 0;
};

inline ErrorInfo takeError(zun::CError* e)
{
    ErrorInfo info;
    if (!e)
        return info;
    info.failed = true;
    info.lines = e->lines.count();
    if (info.lines > 0)
        info.message = utf8Of(e->lines[0]);
    zun::deleteError(e);
    return info;
}

// Stored byte by byte: g++ 12 at -O3 takes an insert of four bytes for an overflow.
inline void appendU32(Bytes& out, uint32_t v)
{
    const size_t at = out.size();
    out.resize(at + 4);
    for (size_t i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

// A sink that keeps every write call; it can be told to fail at one call.
class CRecordingStream : public zun::COutputStream
{
public:
    zun::CError* write(const void* data, uint32_t count) override
    {
        calls.push_back(count);
        if (int(calls.size()) - 1 == failAtCall)
            return zun::raiseError("@zunstr_Test_write Injected write failure.");
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + count);
        return nullptr;
    }

    Bytes bytes;
    std::vector<uint32_t> calls;
    int failAtCall = -1;
};

// A source that cannot tell its size (as a zip stream), recording its reads.
class CSequentialSource : public zun::CInputStream
{
public:
    explicit CSequentialSource(Bytes data)
        : bytes(std::move(data))
    {
    }

    zun::CError* read(void* data, uint32_t count) override
    {
        calls.push_back(count);
        if (count > bytes.size() - at)
            return zun::raiseError("@zunstr_Test_read End of test data.");
        if (count > 0)
            std::memcpy(data, bytes.data() + at, count);
        at += count;
        return nullptr;
    }

    uint32_t largestRead() const { return calls.empty() ? 0 : *std::max_element(calls.begin(), calls.end()); }

    Bytes bytes;
    size_t at = 0;
    std::vector<uint32_t> calls;
};

// A folder of its own under the system's temporary folder, removed afterwards.
class CTempFolder
{
public:
    CTempFolder()
    {
        std::string pattern = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        pattern += "/zun-test-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (!mkdtemp(buffer.data()))
            ADD_FAILURE() << "mkdtemp failed";
        m_path = buffer.data();
    }
    ~CTempFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline zun::CString cs(const std::string& s)
{
    return zun::CString(s.c_str());
}

inline Bytes readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeWholeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace zuntest
