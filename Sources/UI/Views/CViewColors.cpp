/*
 * Keeps lists of colour names and turns them into tables of palette colours, one row per state.
 * The setters edit names and raise isChanged; resolve() rebuilds every table when that flag is set
 * or the root record's palette is another one. The getters call resolve() first and then index the
 * tables with the current row. That row is the thread's own t_drawRow inside a DrawRowScope, where
 * resolve() returns at once, so the rows and tables must be complete before a drawing pass begins.
 */
#include "UI/Views/CViewColors.h"

namespace zun
{

CViewColors::CViewColors(const CString& owner)
    : disabledColorName("Disabled")
    , disabledTextColorName("DisabledText")
    , ownerName(owner.toNarrow())
{
    // The empty state makes row 0 exist from the start, so stateIndex 0 is valid before any
    // selectState.
    colorEntries.add();
    slotNames.add();
    stateNames.add();
}

void CViewColors::releaseUser() noexcept
{
    // The creator counts as the first user, so it calls releaseUser without an addUser; the record
    // may be gone once this returns.
    if (--m_users <= 0)
        delete this;
}

void CViewColors::setColorName(const CString& name)
{
    if (colorName == name)
        return;
    colorName = name;
    isChanged = true;
}

void CViewColors::setPalette(CViewPalette* p) noexcept
{
    if (palette == p)
        return;
    palette = p;
    isChanged = true;
}

int32_t CViewColors::selectState(const CString& state)
{
    for (int i = 0; i < stateNames.count(); ++i)
        if (stateNames[i] == state)
        {
            // A known state already has its row in the tables, so switching to it needs no new
            // resolution.
            stateIndex = i;
            return i;
        }
    stateNames.add(state);
    stateIndex = stateNames.count() - 1;
    isChanged = true;
    return stateIndex;
}

void CViewColors::setSlotNames(const CString& text)
{
    CObjArray<CString> names;
    text.split(names, '|');
    for (int k = 0; k < names.count(); ++k)
    {
        const CString name = names[k] == "." ? CString() : names[k];
        if (k >= slotNames.count())
        {
            while (slotNames.count() < k + 1)
                slotNames.add();
            // Growth counts as a change even when the new names are empty, because the slot count
            // is the row length by which getSlotColor finds its place.
            isChanged = true;
        }
        if (!(slotNames[k] == name))
        {
            slotNames[k] = name;
            isChanged = true;
        }
    }
}

} // namespace zun

#include "Core/Text/CError.h"
#include "Platform/CClock.h"
#include "UI/Views/CViewPalette.h"

#include <cstdio>

namespace zun
{

namespace
{

// -1 outside a drawing pass.
thread_local int32_t t_drawRow = -1;

// name without its first character when that is "/", else prefix + name; then
// "_" + row when the row is not empty.
CString colourPath(const CString& prefix, const CString& name, const CString& row)
{
    // Prefix "Button", name "Text" and row "Hover" give "ButtonText_Hover"; the name "/Text" gives
    // "Text_Hover".
    CString path = name.length() > 0 && name.charAt(0) == '/' ? name.mid(1) : prefix + name;
    if (!row.isEmpty())
    {
        path.appendChar('_');
        path.append(row);
    }
    return path;
}

} // namespace

CViewColors::DrawRowScope::DrawRowScope(int32_t row) noexcept
    : m_outer(t_drawRow)
{
    t_drawRow = row;
}

CViewColors::DrawRowScope::~DrawRowScope()
{
    t_drawRow = m_outer;
}

void CViewColors::setSlotName(int32_t index, const CString& name)
{
    if (index >= slotNames.count())
    {
        while (slotNames.count() < index + 1)
            slotNames.add();
        isChanged = true;
    }
    if (!(slotNames[index] == name))
    {
        slotNames[index] = name;
        isChanged = true;
    }
}

void CViewColors::setRawColor(int32_t slot, CColor* colour)
{
    setSlotName(slot, CString("RAW"));
    while (rawColors.count() < slot + 1)
        rawColors.add(nullptr);
    rawColors[slot] = colour;
    // Needed when the slot is already "RAW": setSlotName then sees no difference, yet the tables
    // still hold the former colour.
    isChanged = true;
}

int32_t CViewColors::findState(const CString& state) const noexcept
{
    for (int i = 0; i < stateNames.count(); ++i)
        if (stateNames[i] == state)
            return i;
    return -1;
}

int32_t CViewColors::currentRow() const noexcept
{
    return t_drawRow >= 0 ? t_drawRow : stateIndex;
}

void CViewColors::resolve()
{
    if (t_drawRow >= 0)
        return;
    if (!rootColors)
    {
        logLine("RootColors IS NULL", true);
        return;
    }
    // Only a change in the record stamps the time; a new root palette alone does not.
    if (isChanged)
        resolveTime = double(platform::monotonicNanos()) * 1e-9;
    if (!isChanged && palette == rootColors->palette)
        return;
    // Cleared before the palette test, so a missing palette is logged once and not on each call,
    // until the record changes or the root gets a palette.
    isChanged = false;
    palette = rootColors->palette;
    if (!palette)
    {
        logLine("PALETTE IS NULL", true);
        return;
    }
    const int rows = stateNames.count();
    const int entries = colorEntries.count();
    resolvedColors.clear();
    resolvedColors.ensureRoomFor(rows * entries);
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < entries; ++i)
        {
            CColor* c = nullptr;
            if (colorEntries[i] == "RAW")
                // A raw entry without a raw colour has no colour.
                c = i < rawColors.count() ? rawColors[i] : nullptr;
            else
                c = palette->getColor(colourPath(colorName, colorEntries[i], stateNames[r]), gradientPhase);
            resolvedColors.add(c);
        }
    const int slots = slotNames.count();
    resolvedSlotColors.clear();
    resolvedSlotColors.ensureRoomFor(rows * slots);
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < slots; ++j)
            resolvedSlotColors.add(
                slotNames[j] == "RAW"
                    ? (j < rawColors.count() ? rawColors[j] : nullptr)
                    : palette->getColor(colourPath(colorName, slotNames[j], stateNames[r]), gradientPhase));
    // The disabled colours take neither the colour name nor a state suffix, and phase 0.0 keeps
    // them out of the gradient animation.
    disabledColor = palette->getColor(disabledColorName, 0.0);
    disabledTextColor = palette->getColor(disabledTextColorName, 0.0);
}

CColor* CViewColors::getColor(int32_t index)
{
    resolve();
    // Rows lie one after another: with 3 entries, entry 1 of row 2 is at 3 * 2 + 1 = 7.
    const int64_t i = int64_t(colorEntries.count()) * currentRow() + index;
    // An index outside the row would read another row's colour.
    if (index >= 0 && index < colorEntries.count() && i < resolvedColors.count())
        return resolvedColors[int(i)];
    char line[48];
    std::snprintf(line, sizeof line, "WRONG COLOR INDEX %i", int(index));
    logLine(line, true);
    return palette ? palette->getFallbackColor() : nullptr;
}

CColor* CViewColors::getSlotColor(int32_t slot)
{
    resolve();
    const int32_t row = currentRow();
    const int64_t i = int64_t(slotNames.count()) * row + slot;
    // A slot outside the row would read another row's colour.
    if (slot >= 0 && slot < slotNames.count() && i < resolvedSlotColors.count())
        return resolvedSlotColors[int(i)];
    char line[96];
    std::snprintf(line, sizeof line, "WRONG SLOT INDEX %i (state %i) // %p", int(slot), int(row),
                  static_cast<const void*>(this));
    logLine(line, true);
    return palette ? palette->getFallbackColor() : nullptr;
}

} // namespace zun
