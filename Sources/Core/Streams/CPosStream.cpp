/*
 * Narrows the 64-bit position and size that a concrete stream reports to 32 bits, leaving the
 * caller's variable unchanged on failure.
 */
#include "Core/Streams/CPosStream.h"

#include "Core/Text/CError.h"

namespace zun
{

CError* CPosStream::getPositionInt(uint32_t& position)
{
    int64_t value = 0;
    if (CError* e = getPosition(value))
        return passError(e);
    // The cast turns a negative value into at least 2^63, so one test refuses it too; 0x7FFFFFFF
    // is the largest accepted.
    if (uint64_t(value) >= 0x80000000u)
        return raiseError(
            "@zunstr_CPosStream_getPositionInt_Greater2GB The size of the stream is above allowed 2 GB.");
    position = uint32_t(value);
    return nullptr;
}

CError* CPosStream::getSizeInt(uint32_t& size)
{
    int64_t value = 0;
    if (CError* e = getSize(value))
        return passError(e);
    if (uint64_t(value) >= 0x80000000u)
        return raiseError(
            "@zunstr_CPosStream_getSizeInt_Greater2GB The size of the stream is above allowed 2 GB.");
    size = uint32_t(value);
    return nullptr;
}

} // namespace zun
