// The colour record of a view: the names through which it asks the dynamic
// palette for colours (colour name, entries, slots, states, the disabled
// colours) and, once resolved, the colours themselves. A view creates its own or
// shares the record of the view named by "shared-color"; the users are counted,
// so the record lives until its last view lets go of it.
//
// Rows: every colour state the view has shown is a row, and each row resolves
// every name again with "_" and the state as a suffix. Resolution is lazy, on
// the main thread. Drawing threads only read: the frame's preparation appends
// the rows a frame draws with and resolves the record, and each drawing pass
// names its row through a DrawRowScope of its own thread, never through
// stateIndex.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Memory/CZunMemAllocator.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CColor;
class CViewPalette;

class CViewColors : public CZunMemAllocator
{
public:
    // One entry, one slot and one state, each the empty name; one user.
    explicit CViewColors(const CString& owner);
    CViewColors(const CViewColors&) = delete;
    CViewColors& operator=(const CViewColors&) = delete;

    // \name Users
    void addUser() noexcept { ++m_users; }
    // Deletes the record when the last user leaves.
    void releaseUser() noexcept;
    int32_t userCount() const noexcept { return m_users; }

    // \name Changes (each marks the record changed when the value differs)
    void setColorName(const CString& name);
    void setPalette(CViewPalette* palette) noexcept;
    // Index of the state name, appended when new.
    int32_t selectState(const CString& state);
    // "a|.|b": slots a, the empty name and b; slots beyond the text stay.
    void setSlotNames(const CString& text);
    // Grows the slot list to index + 1 when needed; index >= 0.
    void setSlotName(int32_t index, const CString& name);
    // Names the slot "RAW" and gives it the colour directly (the caller keeps it).
    void setRawColor(int32_t slot, CColor* colour);
    // Index of the state name, or -1; reads only.
    int32_t findState(const CString& state) const noexcept;

    // \name Resolution and colours
    // Brings the resolved colours up to date with the names and the root's palette.
    void resolve();
    // The colour of an entry or a slot in the current row (the pass's row on a
    // drawing thread, else stateIndex). An index outside the row, or a record
    // not resolved (no palette), gives the logged palette fallback (null
    // without a palette).
    CColor* getColor(int32_t index);
    CColor* getSlotColor(int32_t slot);
    int32_t currentRow() const noexcept;

    // While alive, the colour getters of this thread read that row and never
    // resolve: a drawing pass of one view, on any thread.
    class DrawRowScope
    {
    public:
        explicit DrawRowScope(int32_t row) noexcept;
        ~DrawRowScope();
        DrawRowScope(const DrawRowScope&) = delete;
        DrawRowScope& operator=(const DrawRowScope&) = delete;

    private:
        int32_t m_outer;
    };

    CString colorName;
    CArray<CColor*> resolvedColors;
    CObjArray<CString> colorEntries;
    CObjArray<CString> slotNames;
    CObjArray<CString> stateNames;
    int32_t stateIndex = 0;
    CColor* disabledColor = nullptr;
    CString disabledColorName;
    CColor* disabledTextColor = nullptr;
    CString disabledTextColorName;
    CViewPalette* palette = nullptr;
    double gradientPhase = 0.0;
    double resolveTime = 0.0;
    bool isChanged = true;
    CArray<CColor*> rawColors;
    CViewColors* rootColors = nullptr;
    CArray<CColor*> resolvedSlotColors;
    CString ownerName;

private:
    ~CViewColors() = default;

    int32_t m_users = 1;
};

} // namespace zun
