/*
 * Holds parameter values in groups of elements, an element being valuesPerElement doubles in a
 * row, plus a list of defaults that stands in where a group has no value. For item formats the
 * doubles are ids into m_items, so dropping or copying values also means releasing or copying
 * items. reset fixes the format before values go in; setValues applies changes under it, and
 * assignFrom and copyFrom fill the storage from another. parseDefValues builds it from text, while
 * save and load move it through a stream, load filling a spare storage first and swapping it in.
 */
#include "Audio/Params/CAudioParamStorage.h"

#include "Audio/Params/AudioStream_p.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"

#include <algorithm>
#include <cmath>

namespace zun
{

using namespace audiostream;

// ---------------------------------------------------------------------------
// Reading

int CAudioParamStorage::elementCount(int group) const noexcept
{
    // The check on valuesPerElement also keeps the division below from dividing by zero.
    if (group < 0 || group >= m_groups.count() || m_format.valuesPerElement < 1)
        return 0;
    return m_groups[group].count() / m_format.valuesPerElement;
}

// An empty group gives null just as a missing one does, so callers pair this with elementCount and
// read nothing when that is 0.
const double* CAudioParamStorage::groupValues(int group) const noexcept
{
    if (group < 0 || group >= m_groups.count() || m_groups[group].count() == 0)
        return nullptr;
    return m_groups[group].data();
}

// Looks in the group first, then in the defaults of the same element, then in the defaults of
// element 0, and last takes the fallback. With 2 values per element and defaults for 2 elements,
// position 1 of element 5 in a missing group reads m_defaults[1].
double CAudioParamStorage::getValue(int group, int element, int position, double fallback) const noexcept
{
    const int size = m_format.valuesPerElement;
    if (!m_formatted || position < 0 || position >= size)
        return fallback;
    // For single-group and single-element formats the caller's index is overridden, so even a
    // negative one reads index 0.
    if (m_format.singleGroup)
        group = 0;
    if (m_format.singleElement)
        element = 0;
    if (element < 0)
        return fallback;
    // A negative group is no error here: it skips the groups and reads the defaults.
    if (group >= 0 && group < m_groups.count() && element < elementCount(group))
        return m_groups[group][element * size + position];
    const int defaultElements = m_defaults.count() / size;
    if (element < defaultElements)
        return m_defaults[element * size + position];
    if (defaultElements > 0)
        return m_defaults[position];
    return fallback;
}

// ---------------------------------------------------------------------------
// Changing

void CAudioParamStorage::clear() noexcept
{
    // Values and items go together, because ids left in a group or in the defaults would point at
    // items that no longer exist. The format stays.
    m_groups.clear();
    m_items.clear();
    m_defaults.clear();
}

void CAudioParamStorage::reset(const CAudioParamFormat& format)
{
    clear();
    m_format = format;
    m_formatted = true;
}

// Returns the count reached, which differs from the request when that lies outside 0 to
// kMaxGroups. Added groups are empty, so getValue answers from the defaults for them.
int CAudioParamStorage::setGroupCount(int count)
{
    count = std::clamp(count, 0, int(kMaxGroups));
    while (m_groups.count() > count)
    {
        const int last = m_groups.count() - 1;
        // The ids are read from the group, so its items have to be released before the group is
        // removed.
        releaseItems(last, 0, elementCount(last));
        m_groups.remove(last);
    }
    while (m_groups.count() < count)
        m_groups.add();
    return m_groups.count();
}

// Releases the items of elements from up to, but not including, to. The element number is used
// directly as the value index, which relies on item formats having one value per element.
void CAudioParamStorage::releaseItems(int group, int from, int to)
{
    if (!m_format.hasItems())
        return;
    const CArray<double>& values = m_groups[group];
    for (int e = from; e < to; ++e)
        m_items.removeItem(valueToId(values[e]));
}

// The added values hold no meaningful content; the caller must write them all before anything
// reads them.
void CAudioParamStorage::growGroup(int group, int elements)
{
    m_groups[group].setCountUninitialised(elements * m_format.valuesPerElement);
}

// Stores the id that the copy has in m_items, not the id from the source, since ids belong to the
// list they came from. Without a source the value becomes 0.
void CAudioParamStorage::copyInValue(double* to, double from, const CAudioParamData* source)
{
    *to = source ? double(m_items.copyItem(valueToId(from), *source)) : 0.0;
}

// The old defaults' items are released while their ids are still at hand. The values passed in
// must not be m_defaults itself, which is cleared before they are read.
void CAudioParamStorage::setDefaults(const double* values, int count, const CAudioParamData* items)
{
    if (m_format.hasItems())
        for (double id : m_defaults)
            m_items.removeItem(valueToId(id));
    m_defaults.clear();
    if (count < 1 || !values)
        return;
    m_defaults.setCountUninitialised(count);
    for (int i = 0; i < count; ++i)
    {
        if (m_format.hasItems())
            copyInValue(&m_defaults[i], values[i], items);
        else
            m_defaults[i] = values[i];
    }
}

void CAudioParamStorage::setDefaults(const CArray<double>& values, const CAudioParamData* items)
{
    setDefaults(values.data(), values.count(), items);
}

// Group 0 alone supplies the defaults; later groups are ignored, and without groups the defaults
// end up empty.
void CAudioParamStorage::captureDefaults()
{
    m_defaults.clear();
    if (m_groups.count() == 0)
        return;
    const CArray<double>& first = m_groups[0];
    m_defaults.setCountUninitialised(first.count());
    for (int i = 0; i < first.count(); ++i)
        m_defaults[i] = first[i];
}

// Writes count elements from start on into one group, or with kAllGroups starts the storage
// afresh. A change that does not fit is dropped silently, leaving the storage as it was. The
// change's values must not point into this storage, whose arrays may be cleared or resized before
// they are read.
void CAudioParamStorage::setValues(const CAudioParamChange& change)
{
    // A local copy, because a change for all groups is turned into one for group 0 below.
    CAudioParamChange c = change;
    if (c.start < 0 || c.count < 0 || c.valuesPerElement < 1 || (c.count > 0 && !c.values))
        return;
    // A group never holds more than kMaxElements values.
    if (c.start > kMaxElements - c.count || int64_t(c.start + c.count) * c.valuesPerElement > kMaxElements)
        return;
    // The change brings its own format here, and its values serve twice: as the new defaults and,
    // further down, as the content of group 0. The other groups are gone and read as defaults.
    if (c.group == CAudioParamChange::kAllGroups)
    {
        reset(c.format());
        setDefaults(c.values, c.count * c.valuesPerElement, c.items);
        c.group = 0;
    }
    else if (!m_formatted || !(c.format() == m_format) || c.group < 0 || c.group >= kMaxGroups)
    {
        return;
    }
    const int size = m_format.valuesPerElement;
    const int end = c.start + c.count;

    // Writing to group 3 of an empty storage creates groups 0 to 2 as well, left empty.
    if (c.group >= m_groups.count())
        setGroupCount(c.group + 1);
    CArray<double>& values = m_groups[c.group];
    int elements = values.count() / size;

    // Elements before the change's start take their defaults.
    if (c.start > elements)
    {
        // With 2 elements present, a start of 5 and defaults for 3 elements, element 2 takes
        // default 2, while elements 3 and 4 take default 0.
        growGroup(c.group, c.start);
        const int defaultElements = m_defaults.count() / size;
        for (int e = elements; e < c.start; ++e)
        {
            const int from = e < defaultElements ? e : 0;
            for (int p = 0; p < size; ++p)
            {
                double& to = values[e * size + p];
                if (defaultElements == 0)
                    to = 0.0;
                else if (m_format.hasItems())
                    copyInValue(&to, m_defaults[from * size + p], &m_items);
                else
                    to = m_defaults[from * size + p];
            }
        }
        elements = c.start;
    }

    // Releases the items about to be overwritten or cut off, before the resize loses their ids.
    // For 10 elements, start 2 and count 3, that is elements 2 to 4, or 2 to 9 when the change
    // ends the list.
    releaseItems(c.group, c.start, c.endsList ? elements : std::min(end, elements));

    // The group shrinks only when the change ends the list; otherwise elements past its end are
    // kept.
    if (end > elements || c.endsList)
    {
        if (c.endsList && end < elements)
            values.setCountUninitialised(end * size);
        else
            growGroup(c.group, end);
    }

    for (int e = 0; e < c.count; ++e)
        for (int p = 0; p < size; ++p)
        {
            // With 2 values per element and start 4, position 1 of the change's element 1 goes
            // from index 3 to index 11.
            double& to = values[(c.start + e) * size + p];
            const double from = c.values[e * size + p];
            if (m_format.hasItems())
                copyInValue(&to, from, c.items);
            else
                to = from;
        }
}

// A negative group takes all groups and a negative lastElement sets no limit; a lastElement of 3
// takes at most 4 elements of a group. The defaults are copied whole in either case.
void CAudioParamStorage::assignFrom(const CAudioParamInfo& info, int32_t group, int32_t lastElement)
{
    // This must be a different storage from the target, since reset empties the target before the
    // source is read.
    const CAudioParamStorage& source = info.defaults;
    reset(info.format());
    setDefaults(source.m_defaults, &source.m_items);
    const int size = m_format.valuesPerElement;
    if (size < 1)
        return;
    // Going from the last group down, the first setValues call creates the groups below it too,
    // and later calls fill them. If one group is selected, those below it stay empty.
    for (int g = source.groupCount() - 1; g >= 0; --g)
    {
        if (group >= 0 && g != group)
            continue;
        int count = source.elementCount(g);
        if (lastElement >= 0)
            count = std::min(count, lastElement + 1);
        CAudioParamChange c;
        c.group = g;
        c.start = 0;
        c.count = count;
        c.endsList = true;
        c.setFormat(m_format);
        c.values = source.groupValues(g);
        c.items = &source.m_items;
        setValues(c);
    }
}

// Limits belong to a position within the element: with 2 values per element, index 5 is checked
// against limit 1. Positions lacking either limit are left alone, and so is a NaN, for which both
// comparisons are false. The defaults are not clamped.
void CAudioParamStorage::clampValues(const CAudioParamInfo& info)
{
    const int size = m_format.valuesPerElement;
    for (int g = 0; g < m_groups.count(); ++g)
    {
        CArray<double>& values = m_groups[g];
        for (int i = 0; i < values.count(); ++i)
        {
            const int p = i % size;
            if (p >= info.minValues.count() || p >= info.maxValues.count())
                continue;
            // Limits given in reverse work as well: a minimum of 1 and a maximum of 0 clamp to the
            // range 0 to 1.
            const double lo = std::min(info.minValues[p], info.maxValues[p]);
            const double hi = std::max(info.minValues[p], info.maxValues[p]);
            if (values[i] < lo)
                values[i] = lo;
            else if (values[i] > hi)
                values[i] = hi;
        }
    }
}

// Item formats hold ids rather than measured values, so there is nothing to test. The defaults are
// not looked at.
bool CAudioParamStorage::isFinite() const noexcept
{
    if (m_format.hasItems())
        return true;
    for (int g = 0; g < m_groups.count(); ++g)
        for (int i = 0; i < m_groups[g].count(); ++i)
            if (!std::isfinite(m_groups[g][i]))
                return false;
    return true;
}

void CAudioParamStorage::copyFrom(const CAudioParamStorage& other)
{
    // Without this check, clear would wipe the source of the copy.
    if (&other == this)
        return;
    clear();
    m_format = other.m_format;
    m_formatted = other.m_formatted;
    // Items keep their ids, so values and defaults copy unchanged.
    m_items.assign(other.m_items);
    for (int g = 0; g < other.m_groups.count(); ++g)
    {
        CArray<double>& to = m_groups.add();
        const CArray<double>& from = other.m_groups[g];
        to.setCountUninitialised(from.count());
        for (int i = 0; i < from.count(); ++i)
            to[i] = from[i];
    }
    m_defaults.setCountUninitialised(other.m_defaults.count());
    for (int i = 0; i < other.m_defaults.count(); ++i)
        m_defaults[i] = other.m_defaults[i];
}

void CAudioParamStorage::swap(CAudioParamStorage& other) noexcept
{
    std::swap(m_format, other.m_format);
    std::swap(m_formatted, other.m_formatted);
    m_items.swap(other.m_items);
    // Group arrays and defaults are exchanged value by value: the containers
    // keep inline storage and cannot trade places.
    CObjArray<CArray<double>> groups;
    auto moveGroups = [](CObjArray<CArray<double>>& to, CObjArray<CArray<double>>& from)
    {
        // Needed because add appends to what is there. moveArray below can do without, as it sets
        // the exact count and overwrites each value.
        to.clear();
        for (int g = 0; g < from.count(); ++g)
        {
            CArray<double>& a = to.add();
            a.setCountUninitialised(from[g].count());
            for (int i = 0; i < from[g].count(); ++i)
                a[i] = from[g][i];
        }
        from.clear();
    };
    // A three-step exchange through the temporary: each call empties its source, which the next
    // call then fills.
    moveGroups(groups, m_groups);
    moveGroups(m_groups, other.m_groups);
    moveGroups(other.m_groups, groups);
    CArray<double> defaults;
    auto moveArray = [](CArray<double>& to, CArray<double>& from)
    {
        to.setCountUninitialised(from.count());
        for (int i = 0; i < from.count(); ++i)
            to[i] = from[i];
        from.clear();
    };
    moveArray(defaults, m_defaults);
    moveArray(m_defaults, other.m_defaults);
    moveArray(other.m_defaults, defaults);
}

// ---------------------------------------------------------------------------
// Default texts

CError* CAudioParamStorage::parseDefValues(const CString& text, const CAudioParamInfo& info)
{
    // With 2 values per element, "0 1,0.5 1;2 3" gives group 0 the elements (0, 1) and (0.5, 1)
    // and group 1 the element (2, 3); group 0 then becomes the defaults. After an error the groups
    // parsed so far remain, but the defaults are empty.
    reset(info.format());
    const int size = m_format.valuesPerElement;
    if (size < 1)
        return raiseError("@zunstr_CAudioParamStorage_parseDefValues_Error Default values parsing error.");
    int g = 0, e = 0, c = 0, tokenStart = 0;
    const int length = text.length();
    for (int i = 0; i <= length; ++i)
    {
        // An imagined ';' past the end closes the last token. An empty text therefore still yields
        // one empty token, and "1;" yields an empty one in a second group.
        const uint32_t ch = i < length ? text.charAt(i) : uint32_t(';');
        // A blank separates positions only when an element has several; with one value per element
        // it stays part of the token.
        const bool isSeparator = ch == ';' || ch == ',' || (ch == ' ' && size >= 2);
        if (!isSeparator)
            continue;
        const CString token = text.mid(tokenStart, i - tokenStart);
        if (c >= size)
            return raiseError(
                "@zunstr_CAudioParamStorage_parseDefValues_Error Default values parsing error.");
        double value = 0.0;
        // A number without a converter for its position fails like unreadable text. For formats
        // neither numeric nor string the token's text is ignored and an empty raw item is added.
        if (m_format.dataType == CAudioParamFormat::kNumeric)
        {
            const CAudioParamConverter* converter = info.converter(c);
            bool ok = false;
            if (converter)
                value = converter->textToValue(info, c, token, &ok);
            if (!ok)
                return raiseError(
                    "@zunstr_CAudioParamStorage_parseDefValues_Error Default values parsing error.");
        }
        else if (m_format.dataType == CAudioParamFormat::kString)
            value = double(m_items.addString(token));
        else
            value = double(m_items.addEmptyRaw());
        if (g == m_groups.count())
        {
            if (g >= kMaxGroups)
                return raiseError(
                    "@zunstr_CAudioParamStorage_parseDefValues_Error Default values parsing error.");
            m_groups.add();
        }
        CArray<double>& values = m_groups[g];
        // The first token of an element makes room for all its positions, zeroed until their own
        // tokens arrive.
        if (e == values.count() / size)
        {
            const int old = values.count();
            values.setCountUninitialised(old + size);
            for (int k = old; k < old + size; ++k)
                values[k] = 0.0;
        }
        values[e * size + c] = value;
        // An element may not end early: with 2 values per element, "1;2 3" fails at position 1,
        // counted from 0.
        if ((ch == ',' || ch == ';') && c != size - 1)
            return raiseError("@zunstr_CAudioParamStorage_parseDefValues_NoElements Not enough default "
                              "elements at pos %1.",
                              {CString(i)});
        if (ch == ',')
        {
            ++e;
            c = 0;
        }
        else if (ch == ' ')
            ++c;
        else
        {
            ++g;
            e = 0;
            c = 0;
        }
        tokenStart = i + 1;
    }
    captureDefaults();
    return nullptr;
}

// ---------------------------------------------------------------------------
// Data sets

CError* CAudioParamStorage::save(COutputStream& stream, int group) const
{
    // A negative group saves them all. A group number past the end is written as one group with no
    // elements. The defaults are not part of the data set.
    const int from = group < 0 ? 0 : group;
    const int to = group < 0 ? m_groups.count() : group + 1;
    const uint32_t head[4] = {kDataSetVersion, uint32_t(m_format.valuesPerElement), m_format.dataType,
                              uint32_t(to - from)};
    for (uint32_t v : head)
        if (CError* e = writeU32(stream, v))
            return passError(e);
    if (!m_format.hasItems())
    {
        // Numeric groups follow the header directly, each as its element count and then its
        // doubles, the order in which load reads them.
        for (int g = from; g < to; ++g)
        {
            const int n = elementCount(g);
            if (CError* e = writeU32(stream, uint32_t(n)))
                return passError(e);
            const double* values = groupValues(g);
            for (int i = 0; i < n * m_format.valuesPerElement; ++i)
                if (CError* e = writeF64(stream, values[i]))
                    return passError(e);
        }
        return nullptr;
    }
    // Items are renumbered 1, 2, 3... in group and element order; the list goes
    // first, so the counts and ids wait in memory.
    CAudioParamData renumbered;
    CWriteSeqBuffer groups;
    CError* memoryError = nullptr;
    for (int g = from; g < to; ++g)
    {
        const int n = elementCount(g);
        // Keeps the first error and skips the writes after it, so one check after the loops is
        // enough.
        memoryError = memoryError ? memoryError : writeU32(groups, uint32_t(n));
        const double* values = groupValues(g);
        for (int i = 0; i < n; ++i)
        {
            const int32_t id = renumbered.copyItem(valueToId(values[i]), m_items);
            memoryError = memoryError ? memoryError : writeU32(groups, uint32_t(id));
        }
    }
    if (memoryError)
        return passError(memoryError);
    if (CError* e = renumbered.save(stream))
        return passError(e);
    return passError(groups.writeTo(stream));
}

// The storage must already have its format, which the data set has to match and does not change.
// Reading goes into a separate storage, so any error leaves this one untouched.
CError* CAudioParamStorage::load(CInputStream& stream)
{
    uint32_t version = 0, elementSize = 0, dataType = 0;
    int32_t groupCount = 0;
    if (CError* e = readU32(stream, version))
        return passError(e);
    if (version != kDataSetVersion)
        return raiseError("@zunstr_CAudioParamStorage_load_VersionError Unsupported data set version %1.",
                          {CString(int64_t(version))});
    if (CError* e = readU32(stream, elementSize))
        return passError(e);
    if (CError* e = readU32(stream, dataType))
        return passError(e);
    if (int64_t(elementSize) != m_format.valuesPerElement || dataType != m_format.dataType ||
        m_format.valuesPerElement < 1)
        return raiseError("@zunstr_CAudioParamStorage_load_FormatError Unsupported storage format (esize=%1, "
                          "dtype=%2; should be: esize=%3, dtype=%4).",
                          {CString(int64_t(elementSize)), CString(int64_t(dataType)),
                           CString(m_format.valuesPerElement), CString(int64_t(m_format.dataType))});
    if (CError* e = readI32(stream, groupCount))
        return passError(e);
    const bool items = m_format.hasItems();
    // Each group takes at least its count's four bytes.
    if (groupCount < 0 || groupCount > kMaxGroups || !fitsInStream(stream, uint64_t(groupCount), 4))
        return raiseError("@zunstr_CAudioParamStorage_load_GroupCount Invalid group count %1 in data set.",
                          {CString(groupCount)});

    CAudioParamStorage fresh;
    fresh.reset(m_format);
    fresh.setGroupCount(groupCount);
    CAudioParamData list;
    if (items)
        if (CError* e = list.load(stream))
            return passError(e);
    const int size = m_format.valuesPerElement;
    for (int g = 0; g < groupCount; ++g)
    {
        int32_t n = 0;
        if (CError* e = readI32(stream, n))
            return passError(e);
        // The product is formed in 64 bits with a negative count taken as 0, so it cannot wrap
        // before the limits are checked. The stream check then refuses a count larger than the
        // remaining data before memory is set aside for it.
        const uint64_t valueCount = uint64_t(n < 0 ? 0 : n) * uint64_t(size < 1 ? 1 : size);
        if (n < 0 || n > kMaxElements || valueCount > uint64_t(kMaxElements) ||
            !fitsInStream(stream, valueCount, items ? 4 : 8))
            return raiseError(
                "@zunstr_CAudioParamStorage_load_ElementCount Invalid element count %1 in group "
                "%2 of data set.",
                {CString(n), CString(g)});
        CArray<double>& values = fresh.m_groups[g];
        values.setCountUninitialised(int(valueCount));
        for (int i = 0; i < int(valueCount); ++i)
        {
            if (!items)
            {
                if (CError* e = readF64(stream, values[i]))
                    return passError(e);
                continue;
            }
            int32_t id = 0;
            if (CError* e = readI32(stream, id))
                return passError(e);
            // An id must exist in the list just read and have the type of the format, since a list
            // could hold items of another type.
            const CAudioParamDataItem* item = list.find(id);
            if (!item || item->getType() != m_format.dataType)
                return raiseError("@zunstr_CAudioParamStorage_load_MissingItem Data set refers to item %1, "
                                  "which its item list lacks.",
                                  {CString(id)});
            values[i] = double(fresh.m_items.copyItem(id, list));
        }
    }

    // Everything read cleanly: the new groups replace the old, the defaults stay.
    fresh.setDefaults(m_defaults, &m_items);
    swap(fresh);
    return nullptr;
}

} // namespace zun
