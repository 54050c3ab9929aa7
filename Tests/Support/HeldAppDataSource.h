// A stored item's bytes made on the store's writer thread, held there until
// the test opens it: lets a test act while the writer is busy with another item,
// or while a read of this item waits for its bytes.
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
    {
        m_bytes.setSize(1);
        m_bytes.data()[0] = byte;
    }
    explicit HeldAppDataSource(const zun::CByteBuffer& bytes) { m_bytes.assign(bytes); }
    zun::CError* makeBytes(zun::CByteBuffer& out) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        out.assign(m_bytes);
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
    zun::CByteBuffer m_bytes;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

// Opens a held source once, at the latest when it goes (a failed assertion
// must not leave the writer held: the store's end waits for it). The store
// frees the source once its bytes are made: open it through this only.
struct HeldGate
{
    ~HeldGate() { open(); }
    void open()
    {
        if (source)
            source->open();
        source = nullptr;
    }
    HeldAppDataSource* source = nullptr;
};

} // namespace zuntest
