// The system clipboard on X11: the CLIPBOARD selection, owned and read as
// UTF8_STRING on the editor's own display connection. Copying takes the
// selection and serves it to other programs from the connection's event
// dispatch; pasting asks the owner and waits for the answer at most
// kReadTimeoutMillis, handling nothing else meanwhile, so the host's thread is
// never held longer. Transfers in parts (INCR) are not taken or offered: texts
// above the server's request size give nothing. Main thread only (the editor's
// thread, which also runs the connection).
#pragma once

#include "Platform/CClipboardBackend.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zun::platform
{

class CX11Connection;

class CX11Clipboard final : public CClipboardBackend
{
public:
    static constexpr int kReadTimeoutMillis = 250;
    // What is taken from another program at most.
    static constexpr size_t kMaxReadBytes = size_t(4) << 20;

    // Makes the unmapped window that owns the selection and receives answers.
    explicit CX11Clipboard(CX11Connection& connection);
    ~CX11Clipboard() override;
    CX11Clipboard(const CX11Clipboard&) = delete;
    CX11Clipboard& operator=(const CX11Clipboard&) = delete;

    // One item with one text flavour when the clipboard holds text; reading the
    // count fetches the text from the selection's owner.
    bool itemCount(int& count) override;
    bool itemFlavours(int item, std::vector<std::string>& flavours) override;
    bool flavourData(int item, std::string_view flavour, std::vector<uint8_t>& data) override;
    bool clear() override;
    // UTF-8 (or plain) text of item 0 takes the selection.
    bool putFlavour(int item, std::string_view flavour, const uint8_t* data, size_t size) override;

    // Called by the connection for every event first; true when it was the
    // clipboard's (requests for the selection, its loss, answers).
    bool handleEvent(void* event);

    uint64_t window() const noexcept { return m_window; }
    bool ownsSelection() const noexcept { return m_owning; }

private:
    bool fetch(std::string& out);
    bool read(unsigned long target, std::string& out);
    void answer(void* request);

    CX11Connection& m_x;
    uint64_t m_window = 0;
    unsigned long m_clipboard = 0, m_utf8 = 0, m_targets = 0, m_property = 0, m_incr = 0;
    bool m_owning = false;
    std::string m_owned;  // what this editor copied
    std::string m_cached; // what the last count read
    bool m_hasCached = false;
};

} // namespace zun::platform
