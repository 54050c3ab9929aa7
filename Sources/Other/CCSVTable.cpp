/*
 * Turns delimited text into rows of fields and back, and reorders the rows by a numeric column.
 * load hands each line to addLine, which cuts it with a small quote state machine and appends one
 * row through addRow. write is the counterpart: it quotes what addLine would otherwise treat as
 * syntax. sortByColumn sorts a separate array of keys and then rebuilds the table from a copy.
 */
#include "Other/CCSVTable.h"

#include "Core/Text/CError.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Text/CTextReaderLine.h"

#include <cmath>
#include <cstdlib>

namespace zun
{

namespace
{

constexpr int32_t kReadBufferBytes = 16384;
constexpr int32_t kUtf8 = 0;

// These four characters are the ones addLine acts on outside quotes. A field holding one must be
// quoted, or it would be cut, shortened or lose its quotes when read back.
bool needsQuotes(const CString& field) noexcept
{
    for (int i = 0; i < field.length(); ++i)
    {
        const uint32_t c = field.charAt(i);
        if (c == '"' || c == ',' || c == ';' || c == '#')
            return true;
    }
    return false;
}

} // namespace

CError* CCSVTable::load(const CString& path)
{
    // Read as UTF-8, the form write gives, so that text beyond ASCII comes back as
    // it was written.
    CTextReaderLine reader;
    if (CError* e = reader.open(path, kUtf8, kReadBufferBytes))
        return passError(e);
    CString line;
    for (;;)
    {
        int32_t endChar = 0;
        if (CError* e = reader.getReader()->readLine(line, endChar))
            return passError(e);
        // An end character of 0 means that the text ran out rather than that a line ended, so this
        // is the loop's only exit without an error.
        if (endChar == 0)
        {
            // A last line that no line feed ends is a row as well.
            if (!line.isEmpty())
                addLine(line);
            return nullptr;
        }
        addLine(line);
    }
}

// Two flags carry the state: inQuote, and afterQuote for the character directly after a closing
// quote. The text a;"b;c"#x gives the fields a and b;c, and "a""b" gives a"b.
void CCSVTable::addLine(const CString& line)
{
    CObjArray<CString>* row = nullptr;
    CString field;
    const auto endField = [&]
    {
        // The row is created with its first field. As endField also runs after the loop, even an
        // empty line gives a row, with one empty field.
        if (!row)
            row = &addRow();
        row->add(field.trimmed());
        field.clear();
    };
    bool inQuote = false;
    bool afterQuote = false;
    for (int i = 0; i < line.length(); ++i)
    {
        const uint32_t c = line.charAt(i);
        if (c == '"')
        {
            if (inQuote)
            {
                inQuote = false;
                afterQuote = true;
                continue;
            }
            // A quote right after a closing one stands for itself and opens again.
            if (afterQuote)
            {
                field.appendChar('"');
                afterQuote = false;
            }
            inQuote = true;
            continue;
        }
        // Any character other than a quote ends the chance that a closing quote was the first half
        // of a doubled one.
        afterQuote = false;
        if (!inQuote)
        {
            if (c == '#')
                break;
            if (c == ';' || c == ',')
            {
                endField();
                continue;
            }
        }
        field.appendMid(line, i, 1);
    }
    endField();
}

CObjArray<CString>& CCSVTable::addRow()
{
    return add();
}

int CCSVTable::compareAscending(const void* a, const void* b)
{
    const double ka = static_cast<const CSortKey*>(a)->key;
    const double kb = static_cast<const CSortKey*>(b)->key;
    return ka > kb ? 1 : kb > ka ? -1 : 0;
}

int CCSVTable::compareDescending(const void* a, const void* b)
{
    // Swapping the arguments reverses the order, and equal keys still compare as 0.
    return compareAscending(b, a);
}

void CCSVTable::sortByColumn(int32_t column, bool ascending)
{
    const int rows = count();
    if (rows == 0)
        return;
    CArray<CSortKey> keys;
    keys.setCountUninitialised(rows);
    for (int i = 0; i < rows; ++i)
    {
        const CObjArray<CString>& row = (*this)[i];
        double key = 0.0;
        if (column >= 0 && column < row.count())
        {
            bool ok = false;
            key = row[column].toDouble(&ok);
            // A NaN compares neither greater nor less than any key, which would break the
            // consistent order qsort requires.
            if (!ok || std::isnan(key))
                key = 0.0;
        }
        keys[i] = CSortKey{int32_t(i), key};
    }
    std::qsort(keys.data(), size_t(rows), sizeof(CSortKey), ascending ? compareAscending : compareDescending);

    // The rows are fetched by their old indices, so they must be copied before clear empties the
    // table.
    const CObjArray<CObjArray<CString>> copy(*this);
    clear();
    for (const CSortKey& key : keys)
        add(copy[key.row]);
}

CError* CCSVTable::write(COutputStream& stream) const
{
    const CString quote("\"");
    const CString doubled("\"\"");
    for (int r = 0; r < count(); ++r)
    {
        const CObjArray<CString>& row = (*this)[r];
        CString text;
        for (int f = 0; f < row.count(); ++f)
        {
            // The separator goes before each field but the first, as a trailing one would read
            // back as an extra empty field.
            if (f > 0)
                text.appendChar(';');
            const CString& field = row[f];
            if (needsQuotes(field))
            {
                text.append(quote);
                text.append(field.replaced(quote, doubled));
                text.append(quote);
            }
            else
            {
                text.append(field);
            }
        }
        text.append("\r\n");
        CError* e =
            text.is32() ? stream.writeUTF8(text.data32(), false) : stream.writeUTF8(text.c_str(), false);
        if (e)
            return passError(e);
    }
    return nullptr;
}

} // namespace zun
