// Arbitrary bytes through a line reader (the first byte picks the encoding and the
// buffer size) into a CSV table, which is sorted, written and read back: lines
// never hold line ends or 0 characters, and the table reads back as it was
// written unless a field holds a code point that UTF-8 cannot carry.
#include "FuzzSupport.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Text/CError.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Text/CString.h"
#include "Core/Text/CTextReaderLine.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/CCSVTable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using zunfuzz::check;

namespace
{

using zun::CTextReaderLine;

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

// Reads every line into the table as load does.
void readTable(const uint8_t* data, size_t size, int encoding, int bufferSize, zun::CCSVTable& table)
{
    zun::CMemoryReader memory(data, int32_t(size));
    zun::CByteBuffer buffer(bufferSize);
    auto reader = makeReader(encoding);
    reader->init(memory, buffer);
    for (size_t guard = 0; guard <= size + 1; ++guard)
    {
        zun::CString line;
        int32_t endChar = -1;
        zun::CError* e = reader->readLine(line, endChar);
        check(e == nullptr); // a memory reader's readAvailable never fails
        check(endChar == 0 || endChar == 10);
        bool wide = false;
        for (int i = 0; i < line.length(); ++i)
        {
            const uint32_t c = line.charAt(i);
            check(c != 0 && c != 10 && c != 13);
            wide = wide || c >= 256;
        }
        check(line.is32() == wide);
        if (endChar == 0)
        {
            if (!line.isEmpty())
                table.addLine(line);
            return;
        }
        table.addLine(line);
    }
    check(false); // every call but the last consumes at least one byte
}

bool utf8CanCarry(const zun::CCSVTable& table)
{
    for (int r = 0; r < table.count(); ++r)
        for (int f = 0; f < table[r].count(); ++f)
            for (int i = 0; i < table[r][f].length(); ++i)
            {
                const uint32_t c = table[r][f].charAt(i);
                if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
                    return false;
            }
    return true;
}

} // namespace

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    const char text[] =
        "\x40"
        "a, b ;c\n\"x;y\",2\r\n\"say \"\"hi\"\"\"\n 1 ; 2 # note\n\n# comment\n\"a b\nab\"c;d\"e\n"
        "caf\xC3\xA9;\xE2\x82\xAC;\xF0\x9F\x98\x80\n3;x\n-1;y\nlast";
    add(reinterpret_cast<const uint8_t*>(text), sizeof text - 1);
    // 16-bit units, a buffer of 4 bytes, descending by column 0.
    const char16_t units[] = u"a;\x20AC\n\xD83D\xDE00;\"q\"\"\"\n1;\x00E9\n";
    std::string wide(1, '\x02');
    wide.append(reinterpret_cast<const char*>(units), sizeof units - sizeof(char16_t));
    add(reinterpret_cast<const uint8_t*>(wide.data()), wide.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 0x7FFFFFF)
        return 0;
    const int encoding = data[0] & 3;
    const int bufferSize = 4 + ((data[0] >> 2) & 15) * 3;
    const bool ascending = data[0] & 0x40;
    const int column = data[0] >> 7;

    zun::CCSVTable table;
    readTable(data + 1, size - 1, encoding, bufferSize, table);
    table.sortByColumn(column, ascending);

    zun::CWriteSeqBuffer out;
    if (zun::CError* e = table.write(out))
    {
        zun::deleteError(e);
        return 0;
    }
    zun::CByteBuffer bytes;
    out.getData(bytes);
    zun::CCSVTable back;
    readTable(bytes.data(), size_t(bytes.size()), 0, 16384, back);
    if (!utf8CanCarry(table))
        return 0;
    check(back.count() == table.count());
    for (int r = 0; r < table.count(); ++r)
    {
        check(back[r].count() == table[r].count());
        for (int f = 0; f < table[r].count(); ++f)
            check(back[r][f] == table[r][f]);
    }
    return 0;
}
