// The clipboard as items that each offer their content in one or more flavours
// (MIME types), read lazily flavour by flavour. The process keeps an in-process
// clipboard; a system clipboard can be installed in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zun::platform
{

inline constexpr const char* kFlavourUtf16Text = "text/plain;charset=utf-16"; // host byte order
inline constexpr const char* kFlavourUtf8Text = "text/plain;charset=utf-8";
inline constexpr const char* kFlavourPlainText = "text/plain";

// Whether data of the flavour may be read as the type: the same type (ASCII case
// ignored), or any "text/plain;..." flavour read as plain text.
bool flavourConformsTo(std::string_view flavour, std::string_view type);

class CClipboardBackend
{
public:
    virtual ~CClipboardBackend() = default;

    // Items are numbered from 0. A call that fails leaves its outputs undefined.
    [[nodiscard]] virtual bool itemCount(int& count) = 0;
    [[nodiscard]] virtual bool itemFlavours(int item, std::vector<std::string>& flavours) = 0;
    [[nodiscard]] virtual bool flavourData(int item, std::string_view flavour,
                                           std::vector<uint8_t>& data) = 0;
    // Empties the clipboard.
    [[nodiscard]] virtual bool clear() = 0;
    // Adds or replaces one flavour of an item; item == itemCount adds an item.
    [[nodiscard]] virtual bool putFlavour(int item, std::string_view flavour, const uint8_t* data,
                                          size_t size) = 0;
};

// Shared by every plug-in instance of the process; each call takes its lock.
class CLocalClipboard final : public CClipboardBackend
{
public:
    bool itemCount(int& count) override;
    bool itemFlavours(int item, std::vector<std::string>& flavours) override;
    bool flavourData(int item, std::string_view flavour, std::vector<uint8_t>& data) override;
    bool clear() override;
    bool putFlavour(int item, std::string_view flavour, const uint8_t* data, size_t size) override;

private:
    struct Flavour
    {
        std::string type;
        std::vector<uint8_t> data;
    };
    using Item = std::vector<Flavour>;

    std::mutex m_mutex;
    std::vector<Item> m_items;
};

// Any thread: the installed clipboard, else the process's in-process one.
CClipboardBackend& clipboardBackend() noexcept;
// Null goes back to the in-process clipboard. The installed one must outlive its use.
void setClipboardBackend(CClipboardBackend* backend) noexcept;

} // namespace zun::platform
