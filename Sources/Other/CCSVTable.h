// A table of text fields in rows, read from comma- or semicolon-separated text and
// written as semicolon-separated text. Rows may have different numbers of fields;
// the table owns its rows and the rows own their fields. Files are UTF-8 both
// ways, so any text survives a write and a read. Used by one thread at a time.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CError;
class COutputStream;

class CCSVTable : public CObjArray<CObjArray<CString>>
{
public:
    struct CSortKey
    {
        int32_t row;
        double key;
    };

    CCSVTable() noexcept = default;

    // Appends the rows of a file: one row per line, the last line too when no line
    // feed ends it. Fields are cut at ';' or ',' outside double quotes and trimmed;
    // a doubled quote right after a closing one stands for one quote character;
    // '#' outside quotes starts a comment. Malformed text is never an error. An
    // open failure adds no rows; after a read failure the rows read before stay.
    [[nodiscard]] CError* load(const CString& path);
    // One line of text (without its line end) as one row, appended.
    void addLine(const CString& line);
    // A new empty row at the end.
    CObjArray<CString>& addRow();

    // Reorders the rows by the number in one column; a row without that field or
    // with text that is not a number counts as 0. Rows of equal keys end up in
    // the order the C library's qsort leaves them.
    void sortByColumn(int32_t column, bool ascending);

    // Every row as one line: fields joined by ';', a field holding '"', ',', ';'
    // or '#' between double quotes with its quotes doubled, CR LF at the end, as
    // UTF-8. The first row that fails to write ends the write with its error:
    // going on would leave a file with a row missing that reads back as whole.
    [[nodiscard]] CError* write(COutputStream& stream) const;

    static int compareAscending(const void* a, const void* b);
    static int compareDescending(const void* a, const void* b);
};

} // namespace zun
