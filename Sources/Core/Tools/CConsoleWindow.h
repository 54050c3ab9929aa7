// A console that keeps the last 250 log lines for a window to show (no window of
// this system shows them). Install it with setLogConsole and remove it (null)
// before destroying it. writeLine and clear may come from any thread; its own
// thread, when started, only waits for the stop.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"
#include "Core/Threads/CMutex.h"
#include "Core/Threads/CThread.h"

namespace zun
{

class CConsoleWindow : public CConsole, public CThread
{
public:
    static constexpr int kMaxLines = 250;

    // The thread is named "console" and not started.
    CConsoleWindow() noexcept;
    // Stops a started thread first.
    ~CConsoleWindow() override;

    // \name Any thread
    void clear() override;
    // Keeps the line's bytes (UTF-8 in 8-bit storage); the oldest line goes once
    // more than kMaxLines are kept.
    void writeLine(const char* text) override;
    // A copy of the kept lines, oldest first.
    void copyLines(CObjArray<CString>& out) const;

protected:
    [[nodiscard]] CError* run() override;

private:
    mutable CMutex m_mutex; // guards m_lines
    CObjArray<CString> m_lines;
};

} // namespace zun
