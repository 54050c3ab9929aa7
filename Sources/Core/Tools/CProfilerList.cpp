/*
 * Keeps a two-way table of names and numeric ids, read from and saved to a text file of "id;name"
 * lines. open fills it, getId adds unknown names, and save writes it back. With a lock timeout of
 * zero or more, the locked file stays open after open, and save hands it to the writer.
 */
#include "Core/Tools/CProfilerList.h"

#include "Core/Files/CFileReader.h"
#include "Core/Text/CError.h"
#include "Core/Tools/CTextReader.h"
#include "Core/Tools/CTextWriter.h"

namespace zun
{

namespace
{

constexpr int32_t kLockRetryMs = 10;

} // namespace

CProfilerList::CProfilerList() noexcept = default;

CProfilerList::~CProfilerList()
{
    dropFile();
    clearEntries();
}

void CProfilerList::clearEntries() noexcept
{
    // m_byId points to keys inside m_byName, so it is emptied first. With -1 as the highest id,
    // the next new name gets 0.
    m_byId.clear();
    m_byName.clear();
    m_maxId = -1;
}

void CProfilerList::dropFile() noexcept
{
    if (!m_file)
        return;
    // A close error is only reported, as this also runs in the destructor and while open is
    // returning another error.
    if (CError* e = m_file->close())
    {
        reportAndDeleteErrors(e);
    }
    delete m_file;
    m_file = nullptr;
}

void CProfilerList::addEntry(const CString& name, int32_t id)
{
    auto* node = m_byName.findOrInsert(name);
    node->value = id;
    m_byId[id] = &node->key;
    if (id > m_maxId)
        m_maxId = id;
}

CError* CProfilerList::open(int32_t lockTimeoutMs, const CString& path)
{
    clearEntries();
    dropFile();
    m_file = new CFileReader;
    if (CError* e = m_file->open(path, true))
    {
        dropFile();
        return passError(e);
    }
    bool locked = false;
    if (CError* e = m_file->lock(locked, lockTimeoutMs, kLockRetryMs))
    {
        dropFile();
        return passError(e);
    }
    if (!locked)
    {
        dropFile();
        return raiseError("@zunstr_CProfilerList_open File was not locked.");
    }
    if (CError* e = readEntries())
    {
        clearEntries();
        dropFile();
        return passError(e);
    }
    // A negative timeout keeps no file after reading; save then opens one by its path.
    if (lockTimeoutMs < 0)
        dropFile();
    return nullptr;
}

CError* CProfilerList::readEntries()
{
    CTextReader reader;
    if (CError* e = reader.open(*m_file, false, CTextReader::kUTF8))
        return passError(e);
    reader.setSkipNewlines(false);
    CString token;
    CString name;
    int32_t id = 0;
    int field = 0;
    for (;;)
    {
        const uint32_t c = reader.getChar();
        if (c != ';' && c != 10 && c != 0)
        {
            CTextReader::appendCode(token, c);
            continue;
        }
        // For "12;draw" the ';' stores 12 as id and the line end stores "draw" as name. Further
        // fields are ignored, and a blank line leaves field at 0 and adds nothing.
        if (c == ';' || !token.isEmpty())
        {
            if (field == 0)
            {
                id = token.toInt(0);
                field = 1;
            }
            else if (++field == 2)
                name = token;
            token.clear();
        }
        if (c == ';')
            continue;
        if (field > 0)
            addEntry(name, id);
        field = 0;
        name.clear();
        if (c == 0)
            return nullptr;
    }
}

CError* CProfilerList::save(const CString& path)
{
    CTextWriter writer;
    if (m_file)
    {
        if (CError* e = writer.inherit(*m_file))
            return passError(e);
    }
    else if (CError* e = writer.open(path))
        return passError(e);
    for (const auto& entry : m_byId)
    {
        CString line(int(entry.key));
        line.append(";");
        line.append(*entry.value);
        if (CError* e = writer.writeLine(line, true))
            return passError(e);
    }
    return passError(writer.close(true));
}

int32_t CProfilerList::getId(const CString& name)
{
    if (const auto* node = m_byName.find(name))
        return node->value;
    // addEntry raises m_maxId to the new id, so that is the value to return: after ids 3 and 7 a
    // new name gets 8.
    addEntry(name, m_maxId + 1);
    return m_maxId;
}

} // namespace zun
