/*
 * Moves bytes between the framework and the host's IBStream in pieces an int32 can count, going on
 * after partial transfers. Reading rests on readAvailable, which reports how much arrived; read
 * turns a shortfall into an error, and write accepts nothing less than the whole block.
 */
#include "Plugin/VST/CVSTStreams.h"

#include "Core/Text/CError.h"

#include <climits>

using namespace Steinberg;

namespace
{

// The host's stream takes int32 counts: larger transfers go in pieces.
constexpr uint32_t kMaxPiece = uint32_t(INT32_MAX);

} // namespace

zun::CError* CInputStreamVST::read(void* data, uint32_t count)
{
    // got goes in as the wanted size and comes back as the delivered one, so count stays intact
    // for the comparison.
    uint32_t got = count;
    if (zun::CError* e = readAvailable(data, got))
        return zun::passError(e);
    if (got != count)
        return zun::raiseError(
            "@zunstr_CInputStreamVST_read_ShortRead The host's stream ended after %1 of %2 bytes.",
            {zun::CString(int64_t(got)), zun::CString(int64_t(count))});
    return nullptr;
}

zun::CError* CInputStreamVST::readAvailable(void* data, uint32_t& count)
{
    uint32_t total = 0;
    auto* bytes = static_cast<uint8_t*>(data);
    while (total < count)
    {
        // A null stream reads as an empty one: count becomes 0 without an error, and read then
        // reports a short read unless 0 bytes were asked for.
        if (!m_stream)
            break;
        // For 3,000,000,000 bytes the first piece is 2,147,483,647 and the second, if the first
        // arrives whole, 852,516,353.
        const uint32_t piece = count - total < kMaxPiece ? count - total : kMaxPiece;
        int32 read = 0;
        const tresult result = m_stream->read(bytes + total, int32(piece), &read);
        if (result != kResultOk)
        {
            // Counts the bytes of the earlier successful calls only; whatever the failing call
            // delivered is left out.
            count = total;
            return zun::raiseError(
                "@zunstr_CInputStreamVST_read_HostError The host's stream failed to read.");
        }
        if (read <= 0)
            break;
        // The cap keeps total from passing count, even if the host claims more than it was asked
        // for.
        total += uint32_t(read) < piece ? uint32_t(read) : piece;
    }
    count = total;
    return nullptr;
}

zun::CError* COutputStreamVST::write(const void* data, uint32_t count)
{
    uint32_t total = 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (total < count)
    {
        const uint32_t piece = count - total < kMaxPiece ? count - total : kMaxPiece;
        int32 written = 0;
        // Unlike reading, a null stream or a call that takes 0 bytes is an error here, which also
        // keeps the loop from spinning. Writing 0 bytes succeeds without touching the stream.
        if (!m_stream ||
            m_stream->write(const_cast<uint8_t*>(bytes + total), int32(piece), &written) != kResultOk ||
            written <= 0)
            return zun::raiseError(
                "@zunstr_COutputStreamVST_write_HostError The host's stream took %1 of %2 bytes.",
                {zun::CString(int64_t(total)), zun::CString(int64_t(count))});
        total += uint32_t(written) < piece ? uint32_t(written) : piece;
    }
    return nullptr;
}
