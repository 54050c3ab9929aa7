/*
 * Runs one message by aiming the shared reader at its bytes, taking the event name off the front
 * and dispatching on it, so that the handler finds the reader at its first field.
 */
#include "Messages/CMessageReceiver.h"

#include "Core/Objects/CObject.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"

namespace zun
{

void CMessageReader::point(const void* data, int32_t size, int32_t position) noexcept
{
    m_data = static_cast<const uint8_t*>(data);
    m_size = size < 0 ? 0 : size;
    m_position = position < 0 ? 0 : (position > m_size ? m_size : position);
}

CError* CMessageReceiver::runMessage(const uint8_t* data, int32_t size, int32_t position)
{
    CScopedLock<CMutex> guard(m_messageMutex);
    const uint8_t* outerData = m_messageReader.data();
    const int32_t outerSize = m_messageReader.size();
    const int32_t outerPosition = m_messageReader.position();
    m_messageReader.point(data, size, position);
    CString name;
    CError* error = m_messageReader.readString(name);
    if (!error)
        error = m_owner.runEvent(name);
    // Put back after an error as well, so an outer handler goes on with its own next field.
    m_messageReader.point(outerData, outerSize, outerPosition);
    return error ? passError(error) : nullptr;
}

} // namespace zun
