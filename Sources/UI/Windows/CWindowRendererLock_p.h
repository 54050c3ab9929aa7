// The sector map's work lock as the renderer's drawing threads take it: a spin
// lock over the map's built word, taken by spinning on try. Used by the
// renderer's own files only.
#pragma once

#include "Core/Threads/CMutex.h"

#include <atomic>
#include <cstdint>

namespace zun
{

class CWorkLock
{
public:
    explicit CWorkLock(uint32_t& word) noexcept
        : m_word(word)
    {
        while (m_word.exchange(1, std::memory_order_acquire) != 0)
            while (m_word.load(std::memory_order_relaxed) != 0)
                spinPause();
    }
    ~CWorkLock() { m_word.store(0, std::memory_order_release); }
    CWorkLock(const CWorkLock&) = delete;
    CWorkLock& operator=(const CWorkLock&) = delete;

private:
    std::atomic_ref<uint32_t> m_word;
};

} // namespace zun
