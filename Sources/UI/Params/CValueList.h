// "ui:value-list-manual": a named list of item texts that controls, group
// selectors and list adapters read and follow through "values-changed". The
// texts come from the document (text-view paragraphs under the list, and the
// empty value "---"), from code (setValues) or from a subclass's fillValues.
// Each text is kept whole and cut before the last separator: an item "Kick;3"
// shows "Kick" and has the value 3. Main thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CValueList : public CObject
{
public:
    CValueList() noexcept = default;
    ~CValueList() override = default;

    static void initHandlerTable(CClassDesc& desc);

    // Reads "add-empty-value", "is-add-manual-items" and "separator-char".
    [[nodiscard]] CError* init() override;
    // Builds the items, then sends "value-list-ready".
    [[nodiscard]] CError* initChilds() override;

    [[nodiscard]] virtual CError* onUpdateValues();
    // Appends generated texts to the list under construction.
    [[nodiscard]] virtual CError* fillValues(CObjArray<CString>& items);

    // Sends "values-changed" only when the texts changed; a failed fill keeps the
    // previous items.
    [[nodiscard]] CError* rebuild();
    // Replaces the items (no separator applied) and always sends "values-changed".
    [[nodiscard]] CError* setValues(const CObjArray<CString>& texts);
    // Appends the paragraph texts under element (any object).
    static void readTextElements(const CObject* element, CObjArray<CString>& list);

    // \name Items
    int count() const noexcept { return m_values.count(); }
    const CObjArray<CString>& values() const noexcept { return m_values; }
    const CObjArray<CString>& fullTexts() const noexcept { return m_fullTexts; }
    // The integer after the item's last separator (the whole text without one);
    // -1 when that is not a number or the index is outside the list.
    int32_t itemValue(int index) const noexcept;
    // Items the last rebuild placed before the filled ones ("---", manual texts).
    int32_t headCount() const noexcept { return m_headCount; }
    const CString& separator() const noexcept { return m_separator; }

    // The position of the last occurrence of separator in text, or -1.
    static int findLast(const CString& text, const CString& separator) noexcept;

private:
    int32_t m_headCount = 0;
    bool m_addEmptyValue = false;
    bool m_addManualItems = false;
    // "max-capacity": at most this many filled items (0: any number); a change rebuilds.
    int32_t m_maxCapacity = 0;
    CString m_separator;
    CObjArray<CString> m_values;
    CObjArray<CString> m_fullTexts;
};

} // namespace zun
