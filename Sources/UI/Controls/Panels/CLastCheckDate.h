// "ui:last-check-date": a text view that remembers the user's last update
// check. "check" asks the URL opener (the child "url-opener") to open its link,
// records today's date ("Mar 5, 2026", in local time) in the product's app-data
// item "last-check-date" and shows it in place of every "%date%" of the title
// the document configured. Without a stored date the title is empty. The store
// is read only at initChilds. Main thread.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Text/CTextView.h"

#include <ctime>

namespace zun
{

class CURLOpener;

class CLastCheckDate : public CTextView
{
public:
    CLastCheckDate() noexcept = default;
    ~CLastCheckDate() override = default;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] virtual CError* onCheck();

    const CString& lastCheckDate() const noexcept { return m_lastCheckDate; }

    // The wall clock that "check" reads (std::time when null); for tests.
    using WallClock = std::time_t (*)();
    static void setWallClock(WallClock clock) noexcept;

    // The date text of a ctime line ("Thu Mar  5 10:00:00 2026\n" gives
    // "Mar 5, 2026"); false, and text untouched, unless it has exactly 5 parts.
    static bool dateFromCTime(const CString& line, CString& text);

private:
    [[nodiscard]] CError* updateTitle();

    CString m_lastCheckDate;
    CString m_titleTemplate;
    CTarget<CURLOpener*> m_urlOpener;
};

} // namespace zun
