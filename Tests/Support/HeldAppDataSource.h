// A stored item's bytes made on the store's writer thread, held there until
// the test opens it: lets a test act while the writer is busy with another item.
#pragma once

#include "Core/App/CAppData.h"
#include "Core/Containers/CBuffer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zuntest
{

class HeldAppDataSource : public zun::CAppDataSource
{
public:
    explicit HeldAppDataSource(uint8_t byte)
        : m_byte(byte)
    {
    }
    zun::CError* makeBytes(zun::CByteBuffer& out) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        out.setSize(1);
        out.data()[0] = m_byte;
        return nullptr;
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_entered; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    const uint8_t m_byte;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

} // namespace zuntest
