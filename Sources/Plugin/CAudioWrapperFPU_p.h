// Flush-to-zero and denormals-are-zero for the length of a scope: switched on
// only when off, and the previous mode restored on every way out.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace zun
{

class CFlushToZeroScope
{
public:
#if defined(__x86_64__) || defined(__i386__)
    static constexpr uint32_t kBits = 0x8040; // FTZ | DAZ
    CFlushToZeroScope() noexcept
        : m_saved(_mm_getcsr())
    {
        if ((m_saved & kBits) != kBits)
            _mm_setcsr(m_saved | kBits);
    }
    ~CFlushToZeroScope()
    {
        if ((m_saved & kBits) != kBits)
            _mm_setcsr(m_saved);
    }
#elif defined(__aarch64__)
    static constexpr uint64_t kBits = uint64_t(1) << 24; // FZ
    CFlushToZeroScope() noexcept
    {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(m_saved));
        if ((m_saved & kBits) == 0)
            __asm__ __volatile__("msr fpcr, %0" : : "r"(m_saved | kBits));
    }
    ~CFlushToZeroScope()
    {
        if ((m_saved & kBits) == 0)
            __asm__ __volatile__("msr fpcr, %0" : : "r"(m_saved));
    }
#else
    CFlushToZeroScope() noexcept = default;
#endif
    CFlushToZeroScope(const CFlushToZeroScope&) = delete;
    CFlushToZeroScope& operator=(const CFlushToZeroScope&) = delete;

private:
#if defined(__x86_64__) || defined(__i386__)
    uint32_t m_saved = 0;
#elif defined(__aarch64__)
    uint64_t m_saved = 0;
#endif
};

} // namespace zun
