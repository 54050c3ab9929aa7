// Arbitrary bytes written to a temporary file and read back through the
// file-backed readers: CFileReader (reads, skips, repositioning and available
// reads chosen by the first bytes), CTextReaderLine::open in the encoding and
// buffer size the first byte picks, and CCSVTable::load. Each must give exactly
// what the same bytes give from memory.
#include "FuzzSupport.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Files/CFileReader.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"
#include "Core/Text/CTextReaderLine.h"
#include "Other/CCSVTable.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

using zunfuzz::check;

namespace
{

using zun::CTextReaderLine;

// One file per process, removed at exit.
const zun::CString& tempPath()
{
    static const zun::CString path = []
    {
        std::string name = zunfuzz::scratchFolder() + "/zun-fuzz-XXXXXX";
        const int fd = mkstemp(name.data());
        check(fd >= 0);
        close(fd);
        static std::string removeAtExit;
        removeAtExit = name;
        std::atexit([] { unlink(removeAtExit.c_str()); });
        return zun::CString(name.c_str());
    }();
    return path;
}

void writeFile(const uint8_t* data, size_t size)
{
    const zun::CUTF8Buffer path(tempPath());
    FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr);
    check(size == 0 || std::fwrite(data, 1, size, f) == size);
    check(std::fclose(f) == 0);
}

// Reads, skips and seeks as the script says; every byte read must be the file's.
void readFile(const uint8_t* script, size_t scriptSize, const uint8_t* body, size_t bodySize)
{
    zun::CFileReader file;
    check(file.open(tempPath()) == nullptr);
    int64_t size = -1;
    check(file.getSize(size) == nullptr && size == int64_t(bodySize));
    int64_t at = 0;
    uint8_t buffer[256];
    for (size_t i = 0; i < scriptSize; ++i)
    {
        // Seeking past the end is allowed; reading there is not.
        const uint64_t left = at >= 0 && uint64_t(at) <= bodySize ? bodySize - uint64_t(at) : 0;
        const uint8_t op = script[i];
        const uint32_t count = op >> 2;
        zun::CError* e = nullptr;
        switch (op & 3)
        {
        case 0:
            e = file.read(buffer, count);
            check((e != nullptr) == (count > left));
            if (!e)
            {
                check(count == 0 || std::memcmp(buffer, body + at, count) == 0);
                at += count;
            }
            break;
        case 1:
        {
            uint32_t got = count;
            e = file.readAvailable(buffer, got);
            check(e || (got <= count && got <= left));
            if (!e)
            {
                check(got == 0 || std::memcmp(buffer, body + at, got) == 0);
                at += got;
            }
            break;
        }
        case 2:
        {
            const int32_t by = int32_t(count) - 32;
            e = file.skip(by);
            if (!e)
                at += by;
            break;
        }
        default:
            e = file.setPosition(int64_t(count) * 4 - 16);
            if (!e)
                at = int64_t(count) * 4 - 16;
            break;
        }
        if (e)
        {
            zun::deleteError(e);
            // A failed step may leave the position anywhere inside the file.
            int64_t position = -1;
            check(file.getPosition(position) == nullptr && position >= 0);
            at = position;
        }
        int64_t position = -1;
        check(file.getPosition(position) == nullptr && position == at);
    }
}

std::unique_ptr<CTextReaderLine::CLineReaderBase> makeReader(int encoding)
{
    switch (encoding)
    {
    case 0: return std::unique_ptr<CTextReaderLine::CLineReaderBase>(new CTextReaderLine::CLineReaderUTF8);
    case 1: return std::unique_ptr<CTextReaderLine::CLineReaderBase>(new CTextReaderLine::CLineReaderASCII);
    case 2: return std::unique_ptr<CTextReaderLine::CLineReaderBase>(new CTextReaderLine::CLineReader16);
    default: return std::unique_ptr<CTextReaderLine::CLineReaderBase>(new CTextReaderLine::CLineReader32);
    }
}

// Every line with its end character, until the end of the input.
using Lines = std::vector<std::pair<zun::CString, int32_t>>;

void readLines(CTextReaderLine::CLineReaderBase& reader, size_t size, Lines& lines)
{
    for (size_t guard = 0; guard <= size + 1; ++guard)
    {
        zun::CString line;
        int32_t endChar = -1;
        check(reader.readLine(line, endChar) == nullptr);
        check(endChar == 0 || endChar == 10);
        lines.emplace_back(line, endChar);
        if (endChar == 0)
            return;
    }
    check(false);
}

void sameTable(const zun::CCSVTable& a, const zun::CCSVTable& b)
{
    check(a.count() == b.count());
    for (int r = 0; r < a.count(); ++r)
    {
        check(a[r].count() == b[r].count());
        for (int f = 0; f < a[r].count(); ++f)
            check(a[r][f] == b[r][f]);
    }
}

} // namespace

// UTF-8 and 16-bit text with line ends of each kind, behind a script that reads,
// skips back, repositions and reads what is available.
extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    const uint8_t script[] = {4 << 2 | 0, 40 << 2 | 1, 20 << 2 | 2, 6 << 2 | 3, 16 << 2 | 0};
    const char text[] = "a, b ;c\n\"x;y\",2\r\n\"say \"\"hi\"\"\"\n 1 ; 2 # note\n\n# comment\n"
                        "caf\xC3\xA9;\xE2\x82\xAC;\xF0\x9F\x98\x80\r3;x\nlast";
    std::string utf8(1, char(7 << 2 | 0));
    utf8.push_back(char(sizeof script));
    utf8.append(reinterpret_cast<const char*>(script), sizeof script);
    utf8.append(text, sizeof text - 1);
    add(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
    const char16_t units[] = u"a;\x20AC\r\n\xD83D\xDE00;\"q\"\"\"\n1;\x00E9\n";
    std::string wide(1, char(1 << 2 | 2));
    wide.push_back(0);
    wide.append(reinterpret_cast<const char*>(units), sizeof units - sizeof(char16_t));
    add(reinterpret_cast<const uint8_t*>(wide.data()), wide.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    const int encoding = data[0] & 3;
    const int32_t bufferSize = 1 + ((data[0] >> 2) & 63) * 5;
    const size_t scriptSize = data[1] % 16;
    if (size < 2 + scriptSize)
        return 0;
    const uint8_t* script = data + 2;
    const uint8_t* body = data + 2 + scriptSize;
    const size_t bodySize = size - 2 - scriptSize;
    writeFile(body, bodySize);

    readFile(script, scriptSize, body, bodySize);

    // Lines from the file against lines from memory.
    CTextReaderLine text;
    check(text.open(tempPath(), encoding, bufferSize) == nullptr);
    Lines fromFile;
    readLines(*text.getReader(), bodySize, fromFile);
    zun::CMemoryReader memory(body, int32_t(bodySize));
    zun::CByteBuffer buffer(bufferSize > CTextReaderLine::kMinBufferBytes ? bufferSize
                                                                          : CTextReaderLine::kMinBufferBytes);
    auto reader = makeReader(encoding);
    reader->init(memory, buffer);
    Lines fromMemory;
    readLines(*reader, bodySize, fromMemory);
    check(fromFile.size() == fromMemory.size());
    for (size_t i = 0; i < fromFile.size(); ++i)
        check(fromFile[i].first == fromMemory[i].first && fromFile[i].second == fromMemory[i].second);

    // The table as load reads it, against the UTF-8 lines added one by one.
    zun::CCSVTable loaded;
    check(loaded.load(tempPath()) == nullptr);
    zun::CCSVTable added;
    zun::CMemoryReader again(body, int32_t(bodySize));
    zun::CByteBuffer utf8Buffer(16384);
    auto utf8 = makeReader(0);
    utf8->init(again, utf8Buffer);
    Lines lines;
    readLines(*utf8, bodySize, lines);
    for (const auto& [line, endChar] : lines)
        if (endChar != 0 || !line.isEmpty())
            added.addLine(line);
    sameTable(loaded, added);

    // A missing file is an error that adds no rows.
    zun::CCSVTable missing;
    zun::CError* e = missing.load(tempPath() + zun::CString(".missing"));
    check(e != nullptr && missing.count() == 0);
    zun::deleteError(e);
    return 0;
}
