// Growable arrays: CArray<T> of plain elements on a CBuffer<T>, and CObjArray<T>
// of owned, pool-allocated elements (CObjArray<CString> is the string list).
#pragma once

#include "Core/Containers/CBuffer.h"

#include <new>
#include <utility>

namespace zun
{

template <typename T>
class CArray : public CBuffer<T>
{
public:
    CArray() noexcept = default;

    // Appends one slot, not initialised, and returns it.
    T& add() noexcept
    {
        ensureRoomFor(m_count + 1);
        return this->m_data[m_count++];
    }
    T& add(const T& value) noexcept { return add() = value; }

    // Grows the capacity by the array step until n elements fit.
    void ensureRoomFor(int n) noexcept
    {
        if (n <= this->m_capacity)
            return;
        int capacity = this->m_capacity;
        while (capacity < n)
            capacity = growCapacity(capacity);
        this->setCapacity(capacity);
    }

    int count() const noexcept { return m_count; }
    void setCountUninitialised(int n) noexcept
    {
        ensureRoomFor(n);
        m_count = n;
    }
    void clear() noexcept { m_count = 0; }
    void removeAt(int i) noexcept
    {
        std::memmove(static_cast<void*>(this->m_data + i), this->m_data + i + 1,
                     size_t(m_count - i - 1) * sizeof(T));
        --m_count;
    }

    T& operator[](int i) noexcept { return this->m_data[i]; }
    const T& operator[](int i) const noexcept { return this->m_data[i]; }
    T* begin() noexcept { return this->m_data; }
    T* end() noexcept { return this->m_data + m_count; }
    const T* begin() const noexcept { return this->m_data; }
    const T* end() const noexcept { return this->m_data + m_count; }

protected:
    int m_count = 0;
};

template <typename T>
class CObjArray
{
public:
    CObjArray() noexcept = default;
    CObjArray(const CObjArray& other) noexcept
    {
        if (other.count() > 0)
            m_items.setCapacity(other.count());
        for (const T* item : other.m_items)
            add(*item);
    }
    CObjArray& operator=(const CObjArray& other) noexcept
    {
        if (this == &other)
            return *this;
        clear();
        for (const T* item : other.m_items)
            add(*item);
        return *this;
    }
    ~CObjArray() { deleteRange(count(), 0); }

    T& add(const T& value) { return *store(poolNew<T>(value)); }
    T& add() { return *store(poolNew<T>()); }
    template <typename U = T, typename = std::enable_if_t<std::is_constructible_v<U, const char*>>>
    T& add(const char* text)
    {
        return *store(poolNew<T>(text));
    }
    // Takes ownership of an element made with poolNew.
    T& adopt(T* item) noexcept { return *store(item); }

    void setCount(int n)
    {
        if (n > count())
        {
            m_items.ensureRoomFor(n);
            while (count() < n)
                add();
            return;
        }
        deleteRange(count(), n);
        m_items.setCountUninitialised(n);
    }

    void remove(int i) noexcept
    {
        poolDelete(m_items[i]);
        m_items.removeAt(i);
    }

    // A new default element at index, the later ones moving up one place.
    T& insert(int index)
    {
        T* item = poolNew<T>();
        m_items.add(item);
        for (int i = count() - 1; i > index; --i)
            m_items[i] = m_items[i - 1];
        m_items[index] = item;
        return *item;
    }

    // Takes over other's elements (no copies), deleting this array's own first.
    void takeFrom(CObjArray& other) noexcept
    {
        if (this == &other)
            return;
        clear();
        m_items.ensureRoomFor(other.count());
        for (T* item : other.m_items)
            m_items.add(item);
        other.m_items.clear();
    }

    // Deletes the elements at indices to .. from - 1, last first; the count is the caller's.
    void deleteRange(int from, int to) noexcept
    {
        for (int i = from - 1; i >= to; --i)
        {
            poolDelete(m_items[i]);
            m_items[i] = nullptr;
        }
    }

    void clear() noexcept
    {
        deleteRange(count(), 0);
        m_items.clear();
    }

    int count() const noexcept { return m_items.count(); }
    int capacity() const noexcept { return m_items.capacity(); }
    bool itemsOnHeap() const noexcept { return m_items.isOnHeap(); }
    T& operator[](int i) noexcept { return *m_items[i]; }
    const T& operator[](int i) const noexcept { return *m_items[i]; }
    T* at(int i) noexcept { return m_items[i]; }
    const T* at(int i) const noexcept { return m_items[i]; }

    // Overwrites out with the elements and separator (zero-terminated bytes)
    // between them. Defined for CObjArray<CString> only (CString.cpp).
    static void join(T& out, const CObjArray& list, const char* separator) noexcept;

private:
    T* store(T* item) noexcept
    {
        m_items.add(item);
        return item;
    }

    CArray<T*> m_items;
};

} // namespace zun
