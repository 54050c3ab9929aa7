// The receiving end of the UI-audio messages, mixed into the audio side's base
// object and the editor side's client object. A message is one byte block: u32
// name length, the event name in UTF-8, then the event's fields; running it runs
// the event of that name on the owner, whose handler reads the fields from
// messageReader().
#pragma once

#include "Core/Streams/CMemoryReader.h"
#include "Core/Threads/CMutex.h"

#include <cstdint>

namespace zun
{

class CError;
class CObject;

// A memory reader that can be pointed at another block; it never owns the bytes.
class CMessageReader : public CMemoryReader
{
public:
    CMessageReader() noexcept
        : CMemoryReader(nullptr, 0)
    {
    }
    CMessageReader(const void* data, int32_t size) noexcept
        : CMemoryReader(data, size)
    {
    }

    // A negative size counts as 0; the position is held to 0..size.
    void point(const void* data, int32_t size, int32_t position) noexcept;
    const uint8_t* data() const noexcept { return m_data; }
    int32_t size() const noexcept { return m_size; }
    int32_t position() const noexcept { return m_position; }
};

class CMessageReceiver
{
public:
    explicit CMessageReceiver(CObject& owner) noexcept
        : m_owner(owner)
    {
    }
    CMessageReceiver(const CMessageReceiver&) = delete;
    CMessageReceiver& operator=(const CMessageReceiver&) = delete;
    virtual ~CMessageReceiver() = default;

    // Runs the message that starts at the given position of the block under the
    // message mutex: reads the event name and runs that event on the owner. The
    // bytes are not copied and must stay valid until it returns. A message run
    // from inside a handler of the same receiver leaves the outer reader as it was.
    // The owner's thread (the main thread); never on the audio thread.
    [[nodiscard]] CError* runMessage(const uint8_t* data, int32_t size, int32_t position);

    CObject& owner() const noexcept { return m_owner; }
    CMutex& messageMutex() noexcept ZUN_RETURN_CAPABILITY(m_messageMutex) { return m_messageMutex; }
    // Valid only inside a handler run by runMessage.
    CMessageReader& messageReader() noexcept { return m_messageReader; }

private:
    CObject& m_owner;
    CMutex m_messageMutex;
    CMessageReader m_messageReader;
};

} // namespace zun
