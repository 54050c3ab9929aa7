// Pieces every fuzz target shares.
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Text/CError.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zunfuzz
{

// A broken property is a crash, so that libFuzzer keeps the input.
inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The input cut at newlines into the first n lines (missing ones empty).
inline std::vector<zun::CString> splitLines(const uint8_t* data, size_t size, size_t n)
{
    std::vector<std::string> lines(n);
    size_t line = 0;
    for (size_t i = 0; i < size && line < n; ++i)
    {
        if (data[i] == '\n')
            ++line;
        else
            lines[line].push_back(char(data[i]));
    }
    std::vector<zun::CString> texts(n);
    for (size_t i = 0; i < n; ++i)
        texts[i].assignUtf8(lines[i].data(), int(lines[i].size()));
    return texts;
}

// A child of parent made from its creator, given attributes and initialised as a
// document would; any failure is a crash (the fuzz set-up itself is broken).
inline zun::CObject* addObject(zun::CObject* parent, const char* tag, const char* name,
                               std::initializer_list<std::pair<const char*, const char*>> attrs = {})
{
    zun::CObject* child = nullptr;
    check(parent->addChild(child, zun::CString(tag), zun::CString(name), false) == nullptr);
    for (auto [n, v] : attrs)
        check(child->setAttr(zun::CString(n), zun::CString(v), false) == nullptr);
    check(child->init() == nullptr);
    check(child->initAttrs() == nullptr);
    check(child->initChilds() == nullptr);
    return child;
}

// A reader that cannot tell its size, so stored counts cannot be checked ahead.
// readAvailable hands out what is left, as a host's stream does (zlib's reader
// asks for a whole buffer at a time); with kWholeCountOnly it keeps the base
// class's rule (the whole count or an error).
class CBlindReader : public zun::CInputStream
{
public:
    enum Available
    {
        kWhatIsLeft,
        kWholeCountOnly,
    };

    CBlindReader(const uint8_t* data, size_t size, Available available = kWhatIsLeft)
        : m_data(data)
        , m_size(size)
        , m_available(available)
    {
    }

    zun::CError* read(void* data, uint32_t count) override
    {
        if (count > m_size - m_at)
            return zun::raiseError("@zunstr_CBlindReader_read End of input.");
        if (count > 0)
            std::memcpy(data, m_data + m_at, count);
        m_at += count;
        return nullptr;
    }

    zun::CError* readAvailable(void* data, uint32_t& count) override
    {
        if (m_available == kWholeCountOnly)
            return zun::CInputStream::readAvailable(data, count);
        if (count > m_size - m_at)
            count = uint32_t(m_size - m_at);
        return read(data, count);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    Available m_available;
};

// The folder for a target's temporary files: TMPDIR when set, else /dev/shm when
// it can be written (memory, where the fsync of every file written costs nothing),
// else /tmp.
inline std::string scratchFolder()
{
    const char* dir = std::getenv("TMPDIR");
    if (dir && *dir)
        return dir;
    return access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
}

// With ZUN_FUZZ_SEED_DIR set, writes a target's generated seeds there as a starting
// corpus for libFuzzer, which does not ask the target for them itself.
inline int writeSeedsFromEnv(void (*seeds)(void (*add)(const uint8_t* data, size_t size)))
{
    static const char* dir = std::getenv("ZUN_FUZZ_SEED_DIR");
    if (!dir)
        return 0;
    seeds(
        [](const uint8_t* data, size_t size)
        {
            static int n = 0;
            const std::string path = std::string(dir) + "/seed" + std::to_string(n++);
            if (FILE* f = std::fopen(path.c_str(), "wb"))
            {
                std::fwrite(data, 1, size, f);
                std::fclose(f);
            }
        });
    return 0;
}

} // namespace zunfuzz
