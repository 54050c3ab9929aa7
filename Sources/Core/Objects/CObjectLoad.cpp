/*
 * Loads a document by name into the object: opens it through CResourceReader, has loadXMLMemory()
 * build the objects from its bytes, and logs the time taken if that succeeds.
 */
#include "Core/Objects/CObject.h"

#include "Core/Files/CResourceReader.h"
#include "Core/Threads/CTime.h"

#include <cstdio>

namespace zun
{

CError* CObject::loadXMLData(const CString& name, bool runInit)
{
    const uint64_t start = monotonicNanos();
    CResourceReader reader;
    if (CError* e = reader.open(name))
        return passError(e, getFullName());
    int64_t size = 0;
    if (CError* e = reader.getSize(size))
        return passError(e, getFullName());
    // Keeps the casts below exact: 2147483647 bytes still pass, while one more would turn negative
    // as the int given to allocate().
    if (size < 0 || size > 0x7FFFFFFF)
        return passError(
            raiseError("@zunstr_CObject_loadXMLData_TooLarge Document '%1' is too large.", {name}),
            getFullName());
    CError* result = nullptr;
    // Passing true lets the string table and stored elements point into these bytes, so they must
    // stay valid after the reader is gone.
    if (const uint8_t* direct = reader.getDataPtr())
        result = loadXMLMemory(direct, uint32_t(size), true, runInit);
    else
    {
        // A file: read whole, then parsed as a copy that no object points into.
        CByteBuffer bytes;
        bytes.allocate(int(size));
        result = reader.read(bytes.data(), uint32_t(size));
        if (!result)
            result = loadXMLMemory(bytes.data(), uint32_t(size), false, runInit);
    }
    if (result)
        return passError(result, getFullName());

    char line[1024];
    const CString narrowName = name.toNarrow();
    std::snprintf(line, sizeof line, "loadXMLData \"%s\" init time: %.4f s @ %.4f s", narrowName.c_str(),
                  double(monotonicNanos() - start) * 1e-9, secondsSinceStart());
    logLineWithContext(line, getFullName());
    return nullptr;
}

} // namespace zun
