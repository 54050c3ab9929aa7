// Arbitrary bytes as a text file through the text reader: the first byte picks
// the encoding and the flags, the second seeds the order of the reads (raw
// characters, comment- and escape-resolved characters, pushback, identifiers,
// quoted and unquoted strings); the rest is the file. Every call must end, every
// error must name the file, and tokens must hold only what their parser allows.
#include "FuzzSupport.h"
#include "Core/Files/CFileReader.h"
#include "Core/Text/CError.h"
#include "Core/Tools/CTextReader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using zunfuzz::check;

using namespace zun;

namespace
{

// The file lives in memory: one descriptor for the whole run, reopened by path.
const std::string& memoryFilePath()
{
    static const std::string path = []
    {
        const int fd = memfd_create("fuzz_text_reader", 0);
        check(fd >= 0);
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

void writeMemoryFile(const uint8_t* data, size_t size)
{
    const std::string& path = memoryFilePath();
    const int fd = std::atoi(path.c_str() + std::strlen("/proc/self/fd/"));
    check(ftruncate(fd, 0) == 0);
    size_t written = 0;
    while (written < size)
    {
        const ssize_t n = pwrite(fd, data + written, size - written, off_t(written));
        check(n > 0);
        written += size_t(n);
    }
}

bool isLetter(uint32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(uint32_t c)
{
    return c >= '0' && c <= '9';
}

// An error names the reader's file in its message.
void checkError(CError* e, const CTextReader& reader)
{
    check(e != nullptr && e->lines.count() >= 2);
    check(e->lines[0].find(reader.fileName()) > 0);
    deleteError(e);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t setup = data[0];
    uint32_t order = data[1] * 2654435761u + 1;
    data += 2;
    size -= 2;
    writeMemoryFile(data, size);

    CFileReader file;
    check(file.open(CString(memoryFilePath().c_str())) == nullptr);
    CTextReader reader;
    static const uint32_t kEncodings[] = {0, 1, 2, 3, 9};
    check(reader.open(file, (setup & 8) != 0, kEncodings[(setup & 7) % 5]) == nullptr);
    reader.setSkipNewlines((setup & 16) != 0);
    const uint32_t extra1 = (setup & 32) ? '.' : 0;
    const uint32_t extra2 = (setup & 64) ? 0x4E2D : ':';

    // Every operation ends; the loop's bound only stops pushback of the same
    // character from going on for ever.
    const size_t steps = size * 4 + 64;
    uint32_t last = 0;
    int ends = 0;
    for (size_t step = 0; step < steps && ends < 3; ++step)
    {
        order = order * 1664525u + 1013904223u;
        CString token;
        CTextLocation start;
        CError* e = nullptr;
        switch (order >> 29)
        {
        case 0:
        case 1:
            last = reader.getChar();
            check(last != 13);
            break;
        case 2:
        case 3: e = reader.readChar(last); break;
        case 4: reader.ungetChar(last); break;
        case 5:
            e = reader.parseId(token, &start, extra1, extra2);
            if (!e)
            {
                check(!token.isEmpty() && !isDigit(token.charAt(0)));
                for (int i = 0; i < token.length(); ++i)
                {
                    const uint32_t c = token.charAt(i);
                    check(isLetter(c) || isDigit(c) || c == '_' || c == extra1 || c == extra2);
                }
                check(start.fileName == &reader.fileName() && start.line >= 1);
            }
            break;
        case 6: e = reader.parseStr(token, &start, (order & 1) != 0); break;
        default:
            e = reader.parseUnquotedStr(token, &start);
            if (!e)
            {
                for (int i = 0; i < token.length(); ++i)
                {
                    const uint32_t c = token.charAt(i);
                    check(isLetter(c) || isDigit(c) || c == '_' || c == '-');
                }
            }
            break;
        }
        if (e)
        {
            checkError(e, reader);
            break; // a reader is abandoned after an error
        }
        for (int i = 0; i < token.length(); ++i)
            check(token.charAt(i) != 0);
        check(reader.line() >= 1);
        if (last == 0 && (order >> 29) < 4)
            ++ends;
    }
    return 0;
}

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    static const char* const kTexts[] = {
        "\x00\x01name 'quoted' \"double\" // comment\n  next /* block */ word",
        "\x10\x07id.part:9 'a\\tb' 'c'\n\\x41z \\u0041 \\U0001F600 \\\n  joined",
        "\x00\x33/***/ //$directive\n\tx\ty\r\n'unfinished",
        "\x30\x05\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \x80\xFF word-with_dash 9abc",
        "\x08\x11\x61//b/*c 'x//y'",
    };
    for (const char* text : kTexts)
        add(reinterpret_cast<const uint8_t*>(text), 2 + std::strlen(text + 2));
    // The same text as 16-bit and 32-bit units, with a unit above 0x7FFF.
    static const uint8_t k16[] = {0x01, 0x42, '\'', 0, 'a', 0, 0x00, 0x80,
                                  '\'', 0,    ' ',  0, 'x', 0, 0x3D, 0xD8};
    static const uint8_t k32[] = {0x02, 0x99, 'i', 0,    0, 0, 'd', 0,   0, 0, 0x2D,
                                  0x4E, 0,    0,   '\n', 0, 0, 0,   '9', 0, 0};
    add(k16, sizeof k16);
    add(k32, sizeof k32);
}
