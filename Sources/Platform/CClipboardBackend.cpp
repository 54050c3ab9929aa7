/*
 * Keeps copied clipboard data in process memory under one mutex and hands callers either that
 * store or an installed backend. A reader asks for the item count, then an item's flavours, then
 * the data of one flavour, and each step locks separately, so the content can change between
 * steps. Writers clear first and then add flavours item by item.
 */
#include "Platform/CClipboardBackend.h"

#include <atomic>

namespace zun::platform
{

namespace
{

// Independent of the locale; bytes outside A to Z, including those of UTF-8 sequences, pass
// through unchanged.
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool sameType(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

std::atomic<CClipboardBackend*> g_installed{nullptr};

} // namespace

bool flavourConformsTo(std::string_view flavour, std::string_view type)
{
    if (sameType(flavour, type))
        return true;
    const std::string_view plain = kFlavourPlainText;
    // The length test comes first so that the index is valid. "text/plain;charset=utf-8" conforms
    // to "text/plain", but "text/plainer" does not, since its character at index 10 is no
    // semicolon.
    return sameType(type, plain) && flavour.size() > plain.size() &&
           sameType(flavour.substr(0, plain.size()), plain) && flavour[plain.size()] == ';';
}

bool CLocalClipboard::itemCount(int& count)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    count = int(m_items.size());
    return true;
}

bool CLocalClipboard::itemFlavours(int item, std::vector<std::string>& flavours)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (item < 0 || size_t(item) >= m_items.size())
        return false;
    flavours.clear();
    for (const Flavour& f : m_items[size_t(item)])
        flavours.push_back(f.type);
    return true;
}

bool CLocalClipboard::flavourData(int item, std::string_view flavour, std::vector<uint8_t>& data)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (item < 0 || size_t(item) >= m_items.size())
        return false;
    for (const Flavour& f : m_items[size_t(item)])
    {
        // An exact, case-sensitive match, unlike flavourConformsTo, so pass the type as
        // itemFlavours gave it.
        if (f.type == flavour)
        {
            data = f.data;
            return true;
        }
    }
    return false;
}

bool CLocalClipboard::clear()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_items.clear();
    return true;
}

bool CLocalClipboard::putFlavour(int item, std::string_view flavour, const uint8_t* data, size_t size)
{
    // A null pointer is accepted with size 0 and stores an empty flavour.
    if (flavour.empty() || (size > 0 && !data))
        return false;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (item < 0 || size_t(item) > m_items.size())
        return false;
    // With two items, index 2 creates the third and index 3 has been refused above, so numbering
    // has no gaps.
    if (size_t(item) == m_items.size())
        m_items.emplace_back();
    Item& target = m_items[size_t(item)];
    std::vector<uint8_t> bytes(data, data + size);
    for (Flavour& f : target)
    {
        if (f.type == flavour)
        {
            // Replacing in place keeps the flavour's position in the order that itemFlavours
            // reports.
            f.data = std::move(bytes);
            return true;
        }
    }
    target.push_back(Flavour{std::string(flavour), std::move(bytes)});
    return true;
}

CClipboardBackend& clipboardBackend() noexcept
{
    static CLocalClipboard local;
    CClipboardBackend* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : local;
}

void setClipboardBackend(CClipboardBackend* backend) noexcept
{
    // Pairs with the acquire load in clipboardBackend, so a thread that sees the pointer also sees
    // the object's construction.
    g_installed.store(backend, std::memory_order_release);
}

} // namespace zun::platform
