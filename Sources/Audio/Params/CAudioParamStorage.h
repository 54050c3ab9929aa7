// The values of one parameter: per channel group a list of elements of
// `valuesPerElement` doubles each, the defaults that fill elements a change adds,
// and, for string and raw parameters, the item set that the values refer to (one
// item per element, never shared). It reads and writes itself as a parameter data
// set, the form in which values travel in presets, banks, the host state and
// messages.
//
// No lock and no notification: the parameter that owns a storage guards it with
// its own mutex. The audio side's storage is changed and read on the audio thread;
// setValues and the readers use only pooled memory there.
#pragma once

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamData.h"
#include "Core/Containers/CArray.h"

#include <cstdint>

namespace zun
{

class CAudioParamInfo;
class CError;
class CInputStream;
class COutputStream;
class CString;

class CAudioParamStorage
{
public:
    static constexpr uint32_t kDataSetVersion = 1;
    static constexpr int32_t kMaxGroups = CAudioParamChange::kMaxGroups;
    static constexpr int32_t kMaxElements = CAudioParamChange::kMaxElements;

    CAudioParamStorage() noexcept = default;
    CAudioParamStorage(const CAudioParamStorage&) = delete;
    CAudioParamStorage& operator=(const CAudioParamStorage&) = delete;
    ~CAudioParamStorage() { clear(); }

    // \name Reading (audio thread too)
    bool isFormatted() const noexcept { return m_formatted; }
    const CAudioParamFormat& format() const noexcept { return m_format; }
    int valuesPerElement() const noexcept { return m_format.valuesPerElement; }
    int groupCount() const noexcept { return m_groups.count(); }
    // 0 for a group that does not exist.
    int elementCount(int group) const noexcept;
    // elementCount(group) x valuesPerElement doubles, element after element; null
    // for a missing or empty group.
    const double* groupValues(int group) const noexcept;
    int defaultValueCount() const noexcept { return m_defaults.count(); }
    const double* defaultValues() const noexcept { return m_defaults.data(); }
    // The read rule of every consumer: single-group and single-element formats read
    // group and element 0; a stored value when the group holds the element, else
    // that element of the defaults, else the first default element; fallback when
    // the storage has no format or no such default either.
    double getValue(int group, int element, int position, double fallback) const noexcept;
    const CAudioParamData& items() const noexcept { return m_items; }
    CAudioParamData& items() noexcept { return m_items; }

    // \name Changing
    // Removes every group, item and default and takes the format.
    void reset(const CAudioParamFormat& format);
    // The same but keeps format and format flag.
    void clear() noexcept;
    // Applies one change (see the source for the steps). A change of another
    // format, or with a negative group, start or count, is ignored.
    void setValues(const CAudioParamChange& change);
    // Grows with empty groups or removes groups from the last one; returns the count.
    int setGroupCount(int count);
    // count doubles; item ids are copied from items into this storage's set.
    void setDefaults(const double* values, int count, const CAudioParamData* items);
    void setDefaults(const CArray<double>& values, const CAudioParamData* items);
    // The defaults become a copy of group 0's values (none without a group).
    void captureDefaults();
    // The format and defaults of info, then its default groups from the last down to
    // group 0, or only the given group (-1: all); lastElement (-1: all) limits
    // the elements taken.
    void assignFrom(const CAudioParamInfo& info, int32_t group = -1, int32_t lastElement = -1);
    // Limits every stored value to its position's range in info (either order).
    void clampValues(const CAudioParamInfo& info);
    // False when a number (not an item id) is NaN or infinite: such a data set
    // has no place in any range and is refused rather than clamped.
    bool isFinite() const noexcept;
    // A deep copy of another storage: format, groups, defaults and items.
    void copyFrom(const CAudioParamStorage& other);
    // Exchanges the whole contents with another storage.
    void swap(CAudioParamStorage& other) noexcept;

    // \name Default texts
    // Fills the storage from a "def-values" text: ';' ends a group, ',' an element,
    // a blank a value (only with two or more values per element). Numbers are read
    // by the converter of their position in info.
    [[nodiscard]] CError* parseDefValues(const CString& text, const CAudioParamInfo& info);

    // \name Data sets
    // All groups (group -1) or the one group.
    [[nodiscard]] CError* save(COutputStream& stream, int group = -1) const;
    // Replaces the groups by those of a data set. The set is read and checked
    // whole (version, format, counts against the bytes left, every item id present)
    // before anything changes: after a failure the stored values are untouched.
    // Defaults and format stay.
    [[nodiscard]] CError* load(CInputStream& stream);

private:
    void releaseItems(int group, int from, int to);
    void growGroup(int group, int elements);
    void copyInValue(double* to, double from, const CAudioParamData* source);

    CAudioParamFormat m_format;
    CAudioParamData m_items;
    CObjArray<CArray<double>> m_groups;
    bool m_formatted = false;
    CArray<double> m_defaults;
};

} // namespace zun
