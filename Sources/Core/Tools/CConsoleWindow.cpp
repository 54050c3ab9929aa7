/*
 * Holds the newest log lines in a list that a mutex guards, so writers and readers may be on
 * different threads.
 */
#include "Core/Tools/CConsoleWindow.h"

namespace zun
{

CConsoleWindow::CConsoleWindow() noexcept
    : CThread(CString("console"))
{
}

CConsoleWindow::~CConsoleWindow()
{
    // Must come before the members are destroyed, because run uses m_mutex.
    stopThread();
}

void CConsoleWindow::clear()
{
    CScopedLock<CMutex> guard(m_mutex);
    m_lines.clear();
}

void CConsoleWindow::writeLine(const char* text)
{
    CScopedLock<CMutex> guard(m_mutex);
    m_lines.add(text);
    if (m_lines.count() > kMaxLines)
        m_lines.remove(0);
}

void CConsoleWindow::copyLines(CObjArray<CString>& out) const
{
    CScopedLock<CMutex> guard(m_mutex);
    out = m_lines;
}

CError* CConsoleWindow::run()
{
    {
        CScopedLock<CMutex> guard(m_mutex);
    }
    while (waitEvent())
    {
    }
    return nullptr;
}

} // namespace zun
