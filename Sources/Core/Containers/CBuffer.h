// Raw storage that lives inside its owner while it is small (64 bytes), and the
// byte buffer of streams, files and compressed blocks. Elements are neither
// constructed nor destroyed here; owners copy buffers explicitly.
#pragma once

#include "Core/Memory/CZunMemAllocator.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zun
{

// n + n*10/16 + 1, the growth step of every array.
constexpr int growCapacity(int capacity) noexcept
{
    return capacity + capacity * 10 / 16 + 1;
}

template <typename T>
class CBuffer
{
    static_assert(std::is_trivially_copyable_v<T>, "CBuffer moves elements as bytes");

public:
    static constexpr int kInlineBytes = 64;

    CBuffer() noexcept = default;
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;
    ~CBuffer() { releaseHeap(); }

    // Keeps the contents; a heap block never goes back inline.
    void setCapacity(int n) noexcept
    {
        const size_t bytes = size_t(n) * sizeof(T);
        if (!m_data)
        {
            m_data = bytes <= kInlineBytes ? inlineData() : static_cast<T*>(CZunMemAllocator::alloc(bytes));
        }
        else if (isInline())
        {
            if (bytes > kInlineBytes)
            {
                T* block = static_cast<T*>(CZunMemAllocator::alloc(bytes));
                std::memcpy(static_cast<void*>(block), m_inline, size_t(m_capacity) * sizeof(T));
                m_data = block;
            }
        }
        else
        {
            m_data = static_cast<T*>(CZunMemAllocator::realloc(m_data, bytes));
        }
        m_capacity = n;
    }

    T* data() noexcept { return m_data; }
    const T* data() const noexcept { return m_data; }
    int capacity() const noexcept { return m_capacity; }
    bool isInline() const noexcept { return m_data == inlineData(); }
    bool isOnHeap() const noexcept { return m_data && !isInline(); }

protected:
    T* inlineData() noexcept { return reinterpret_cast<T*>(m_inline); }
    const T* inlineData() const noexcept { return reinterpret_cast<const T*>(m_inline); }
    void releaseHeap() noexcept
    {
        if (isOnHeap())
            CZunMemAllocator::free(m_data);
    }

    int m_capacity = 0;
    T* m_data = nullptr;
    alignas(16) uint8_t m_inline[kInlineBytes];
};

// A byte buffer whose capacity is its size in bytes.
class CByteBuffer : public CBuffer<uint8_t>
{
public:
    CByteBuffer() noexcept = default;
    explicit CByteBuffer(int size) noexcept { allocate(size); }
    CByteBuffer(const CByteBuffer& other) noexcept { assign(other); }
    CByteBuffer& operator=(const CByteBuffer& other) noexcept
    {
        if (this != &other)
            assign(other);
        return *this;
    }

    // Discards the contents.
    void setSize(int n) noexcept
    {
        releaseHeap();
        m_data = n <= kInlineBytes ? inlineData() : static_cast<uint8_t*>(CZunMemAllocator::alloc(size_t(n)));
        m_capacity = n;
    }
    void allocate(int n) noexcept { setSize(n); }
    void assign(const CByteBuffer& other) noexcept
    {
        setSize(other.size());
        if (other.size() > 0)
            std::memcpy(m_data, other.data(), size_t(other.size()));
    }

    // Exchanges the contents; heap blocks (and no block) change hands without a copy.
    void swap(CByteBuffer& other) noexcept
    {
        if (this == &other)
            return;
        if (!isInline() && !other.isInline())
        {
            uint8_t* block = m_data;
            m_data = other.m_data;
            other.m_data = block;
            const int size = m_capacity;
            m_capacity = other.m_capacity;
            other.m_capacity = size;
            return;
        }
        CByteBuffer held(*this);
        assign(other);
        other.assign(held);
    }

    int size() const noexcept { return m_capacity; }
};

} // namespace zun
