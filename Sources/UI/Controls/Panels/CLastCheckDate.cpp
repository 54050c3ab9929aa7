/*
 * Keeps the date of the last check in a member and in the app-data store, and builds the visible
 * title from it. initChilds saves the title as a template and loads the stored date; onCheck asks
 * the opener to open its link, takes a new date from the clock and stores it. Both end in
 * updateTitle, which starts from the untouched template each time.
 */
#include "UI/Controls/Panels/CLastCheckDate.h"

#include "Core/App/CAppData.h"
#include "Core/Containers/CArray.h"
#include "UI/Windows/CURLOpener.h"

namespace zun
{

namespace
{

constexpr const char* kItem = "last-check-date";
// Shared by all instances; null means the system clock.
CLastCheckDate::WallClock g_wallClock = nullptr;

} // namespace

void CLastCheckDate::setWallClock(WallClock clock) noexcept
{
    g_wallClock = clock;
}

void CLastCheckDate::initHandlerTable(CClassDesc& desc)
{
    CTextView::initHandlerTable(desc);
    desc.addEvent<CLastCheckDate, &CLastCheckDate::onCheck>("check");
}

CError* CLastCheckDate::initChilds()
{
    if (CError* e = CTextView::initChilds())
        return passError(e, getFullName());
    m_urlOpener.init(this, CString(".url-opener"), CString(), this, CString());
    m_urlOpener.isRequired = true;
    // Has to be read before the first updateTitle, which overwrites "title" and with it the
    // placeholders.
    m_titleTemplate = getAttrString("title");
    m_lastCheckDate.clear();
    if (CAppData* store = appDataLocal())
        if (CError* e = store->readString(CString(kItem), CString(), m_lastCheckDate))
            return passError(e, getFullName());
    return passError(updateTitle(), getFullName());
}

CError* CLastCheckDate::updateTitle()
{
    if (m_lastCheckDate.isEmpty())
        return passError(setAttr(CString("title"), CString(), true), getFullName());
    CString title = m_titleTemplate;
    const CString placeholder("%date%");
    for (int at = title.find(placeholder, 0); at >= 0;
         at = title.find(placeholder, at + m_lastCheckDate.length()))
        title.replace(at, placeholder.length(), m_lastCheckDate);
    return passError(setAttr(CString("title"), title, true), getFullName());
}

bool CLastCheckDate::dateFromCTime(const CString& line, CString& text)
{
    CObjArray<CString> parts;
    // A day below 10 is padded with a blank: skip the empty part.
    line.split(parts, ' ', true, true);
    if (parts.count() != 5)
        return false;
    text = parts[1];
    text.append(" ");
    text.append(CString(parts[2].toInt(0), 0, 10));
    text.append(", ");
    // The line break that ctime puts at the end sticks to the year, the last part, and is trimmed
    // off here.
    text.append(parts[4].trimmed());
    return true;
}

CError* CLastCheckDate::onCheck()
{
    // A missing opener only skips the link; the date is still recorded.
    if (CURLOpener* opener = m_urlOpener.operator->())
    {
        CAttrMap none;
        opener->postEvent(getFullName(), CString("open-url"), none);
    }
    const std::time_t now = g_wallClock ? g_wallClock() : std::time(nullptr);
    const char* line = std::ctime(&now);
    CString date;
    // If the time can't be converted or the line doesn't split as expected, the earlier date stays
    // in the member, the store and the title.
    if (line && dateFromCTime(CString(line), date))
    {
        m_lastCheckDate = date;
        if (CAppData* store = appDataLocal())
            if (CError* e = store->writeString(CString(kItem), m_lastCheckDate, this))
                return passError(e, getFullName());
    }
    return passError(updateTitle(), getFullName());
}

} // namespace zun
