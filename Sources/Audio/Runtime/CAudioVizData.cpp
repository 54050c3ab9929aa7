/*
 * Turns measurement records into bytes and back, and makes deep copies of them. Each save and load
 * handles the common fields through the base class first and then its own in the same fixed order,
 * so a change to one side needs the same change to the other. writeFrame puts a type code and size
 * before that body, and create reads them back to choose the class. Each chain of steps stops at
 * its first error and hands it up through passError.
 */
#include "Audio/Runtime/CAudioVizData.h"

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"

#include <cstring>
#include <new>

namespace zun
{

namespace
{

// Writes the value's own memory, so its declared type fixes the stored width: a uint32_t takes 4
// bytes and a double 8. Changing a field's type therefore changes the frame layout.
template <typename T>
CError* put(COutputStream& out, const T& value)
{
    return out.write(&value, sizeof(T));
}

template <typename T>
CError* get(CInputStream& in, T& value)
{
    return in.read(&value, sizeof(T));
}

// Gives the array back its inline storage (a heap block never returns inline by itself).
template <typename T>
void resetArray(CArray<T>& array) noexcept
{
    // The destructor frees any heap block before placement new builds an empty array at the same
    // address, so references to the array object stay usable while pointers to its elements do
    // not.
    array.~CArray<T>();
    new (&array) CArray<T>();
}

// A stored count of items of itemBytes each: refused above the limit or above
// what a stream that knows its size still holds, before anything is allocated.
CError* checkCount(CInputStream& in, uint32_t count, uint32_t limit, uint32_t itemBytes, const char* what)
{
    uint64_t remaining = 0;
    // The limit applies to every stream, the size test only to one that can tell what it has left.
    // For example, 1000 bins of 8 bytes need 8000 bytes and are refused when 4000 remain.
    if (count > limit || (in.getRemaining(remaining) && uint64_t(count) * itemBytes > remaining))
        return raiseError("Invalid visualisation frame (%1 count %2).",
                          {CString(what), CString(int64_t(count))});
    return nullptr;
}

// Sets the count with exactly that capacity, so that storage up to the inline
// room stays inline (the growth step would overshoot it).
template <typename T>
void setExactCount(CArray<T>& array, int count) noexcept
{
    // Capacity only grows here. A caller that wants a large block given up must call resetArray
    // first, as the loads do for bins and cells.
    if (count > array.capacity())
        array.setCapacity(count);
    array.setCountUninitialised(count);
}

// Copies raw bytes, so T must be trivially copyable. An empty source just sets the count to 0 and
// skips memcpy.
template <typename T>
void copyArray(CArray<T>& to, const CArray<T>& from) noexcept
{
    setExactCount(to, from.count());
    if (from.count() > 0)
        std::memcpy(static_cast<void*>(to.data()), from.data(), size_t(from.count()) * sizeof(T));
}

} // namespace

// Leaves out type, which the constructor has set, and refCount and next, which belong to whoever
// holds the target record.
void CAudioVizData::copyCommon(const CAudioVizData& from) noexcept
{
    channel = from.channel;
    group = from.group;
    element = from.element;
    time = from.time;
    slot = from.slot;
}

CError* CAudioVizData::save(COutputStream& out) const
{
    // The five fields take 4 + 4 + 4 + 8 + 4 = 24 bytes, which is kCommonBytes; a new field here
    // has to change that constant and load as well.
    CError* e = put(out, channel);
    if (!e)
        e = put(out, group);
    if (!e)
        e = put(out, element);
    if (!e)
        e = put(out, time);
    if (!e)
        e = put(out, slot);
    return passError(e);
}

CError* CAudioVizData::load(CInputStream& in)
{
    CError* e = get(in, channel);
    if (!e)
        e = get(in, group);
    if (!e)
        e = get(in, element);
    if (!e)
        e = get(in, time);
    if (!e)
        e = get(in, slot);
    return passError(e);
}

CError* CAudioVizData::writeFrame(COutputStream& out) const
{
    // The size precedes the body in the stream but is known only once save has run. A meter's body
    // is 24 + 16 = 40 bytes, so its whole frame is 48. A failing save returns before anything
    // reaches out.
    CWriteSeqBuffer body;
    if (CError* e = save(body))
        return passError(e);
    const uint32_t size = uint32_t(body.getSize());
    CError* e = put(out, type);
    if (!e)
        e = put(out, size);
    if (!e)
        e = body.writeTo(out);
    return passError(e);
}

CError* CAudioVizData::create(CInputStream& in, CAudioVizData*& out)
{
    uint32_t typeCode = 0;
    uint32_t size = 0;
    CError* e = get(in, typeCode);
    if (!e)
        e = get(in, size);
    if (e)
        return passError(e);

    // Stays null for a type without a case here, including kTypePlain; that null selects the
    // skipping branch below and is what out receives at the end.
    CAudioVizData* record = nullptr;
    switch (typeCode)
    {
    case kTypeMeter: record = new CAudioVizDataMeter; break;
    case kTypeInfo: record = new CAudioVizDataInfo; break;
    case kTypeSpectrum: record = new CAudioVizDataSpectrum; break;
    case kTypeVScope: record = new CAudioVizDataVScope; break;
    default: break;
    }
    if (record)
    {
        // The new record is filled before out is touched, so a failed load deletes only the new
        // one and the caller keeps the old.
        if ((e = record->load(in)))
        {
            delete record;
            return passError(e);
        }
    }
    else
    {
        // A body we cannot read is skipped whole, so the next frame reads normally.
        uint32_t left = size;
        while (left > 0 && !e)
        {
            // skip takes a signed 32-bit count while size is unsigned, so large bodies go in steps
            // of at most 2^30 bytes. A size of 3221225472 takes three steps.
            const uint32_t step = left > (1u << 30) ? (1u << 30) : left;
            e = in.skip(int32_t(step));
            left -= step;
        }
        if (e)
            return passError(e);
    }
    // Reached only on success. Deleting a null out does nothing, so a caller may start with an
    // empty pointer.
    delete out;
    out = record;
    return nullptr;
}

CAudioVizData* CAudioVizData::clone(const CAudioVizData& record)
{
    CAudioVizData* copy = nullptr;
    // The type code alone decides the static_cast, so it must match the record's real class.
    switch (record.type)
    {
    case kTypeMeter:
    {
        const auto& from = static_cast<const CAudioVizDataMeter&>(record);
        auto* to = new CAudioVizDataMeter;
        to->level = from.level;
        to->peak = from.peak;
        copy = to;
        break;
    }
    case kTypeInfo:
    {
        const auto& from = static_cast<const CAudioVizDataInfo&>(record);
        auto* to = new CAudioVizDataInfo;
        to->text = from.text;
        to->value = from.value;
        copy = to;
        break;
    }
    case kTypeSpectrum:
    {
        const auto& from = static_cast<const CAudioVizDataSpectrum&>(record);
        auto* to = new CAudioVizDataSpectrum;
        copyArray(to->bins, from.bins);
        to->sampleRate = from.sampleRate;
        to->fftLength = from.fftLength;
        to->mode = from.mode;
        to->span = from.span;
        to->window = from.window;
        copy = to;
        break;
    }
    case kTypeVScope:
    {
        const auto& from = static_cast<const CAudioVizDataVScope&>(record);
        auto* to = new CAudioVizDataVScope;
        copyArray(to->cells, from.cells);
        copyArray(to->gridSizes, from.gridSizes);
        // The grid pointers are rebuilt instead of copied, because the source's pointers lead into
        // the source's cells.
        to->layoutGrids();
        copy = to;
        break;
    }
    // Only the common part survives here, and the copy's type is kTypePlain whatever the source's
    // code was.
    default: copy = new CAudioVizData; break;
    }
    copy->copyCommon(record);
    return copy;
}

CError* CAudioVizDataMeter::save(COutputStream& out) const
{
    CError* e = CAudioVizData::save(out);
    if (!e)
        e = put(out, level);
    if (!e)
        e = put(out, peak);
    return passError(e);
}

CError* CAudioVizDataMeter::load(CInputStream& in)
{
    CError* e = CAudioVizData::load(in);
    if (!e)
        e = get(in, level);
    if (!e)
        e = get(in, peak);
    return passError(e);
}

CError* CAudioVizDataInfo::save(COutputStream& out) const
{
    CError* e = CAudioVizData::save(out);
    if (!e)
        e = out.writeString(text);
    if (!e)
        e = put(out, value);
    return passError(e);
}

CError* CAudioVizDataInfo::load(CInputStream& in)
{
    CError* e = CAudioVizData::load(in);
    if (!e)
        e = in.readString(text);
    if (!e)
        e = get(in, value);
    return passError(e);
}

CError* CAudioVizDataSpectrum::save(COutputStream& out) const
{
    // The count goes ahead of the bins so that load can check it before making room. With n bins
    // the body takes 56 + 8n bytes: 513 bins give 4160.
    const uint32_t count = uint32_t(bins.count());
    CError* e = CAudioVizData::save(out);
    if (!e)
        e = put(out, count);
    if (!e && count > 0)
        e = out.write(bins.data(), count * uint32_t(sizeof(double)));
    if (!e)
        e = put(out, sampleRate);
    if (!e)
        e = put(out, fftLength);
    if (!e)
        e = put(out, mode);
    if (!e)
        e = put(out, span);
    if (!e)
        e = put(out, window);
    return passError(e);
}

void CAudioVizDataSpectrum::assign(const CAudioVizDataSpectrum& from) noexcept
{
    copyCommon(from);
    // The target may already be shared or queued under its old contents; the copy starts with one
    // holder and outside any chain.
    refCount = 1;
    next = nullptr;
    copyArray(bins, from.bins);
    sampleRate = from.sampleRate;
    fftLength = from.fftLength;
    mode = from.mode;
    span = from.span;
    window = from.window;
}

CError* CAudioVizDataSpectrum::load(CInputStream& in)
{
    uint32_t count = 0;
    CError* e = CAudioVizData::load(in);
    if (!e)
        e = get(in, count);
    if (!e)
        e = checkCount(in, count, kMaxBins, sizeof(double), "bin");
    if (e)
        return passError(e);
    // Reached only with an accepted count. Dropping the old block lets a reused record that once
    // held a large spectrum return to inline storage for a small one.
    resetArray(bins);
    setExactCount(bins, int(count));
    if (count > 0)
    {
        if ((e = in.read(bins.data(), count * uint32_t(sizeof(double)))))
        {
            // Never leave undefined values behind a failed read.
            bins.clear();
            return passError(e);
        }
    }
    e = get(in, sampleRate);
    if (!e)
        e = get(in, fftLength);
    if (!e)
        e = get(in, mode);
    if (!e)
        e = get(in, span);
    if (!e)
        e = get(in, window);
    return passError(e);
}

CError* CAudioVizDataVScope::save(COutputStream& out) const
{
    // Cells and grid sizes are stored, but grids and layoutSizes are not: they can be derived, and
    // pointers would mean nothing to a reader.
    const uint32_t cellCount = uint32_t(cells.count());
    const uint32_t gridCount = uint32_t(gridSizes.count());
    CError* e = CAudioVizData::save(out);
    if (!e)
        e = put(out, cellCount);
    if (!e && cellCount > 0)
        e = out.write(cells.data(), cellCount * 4u);
    if (!e)
        e = put(out, gridCount);
    if (!e && gridCount > 0)
        e = out.write(gridSizes.data(), gridCount * 4u);
    return passError(e);
}

CError* CAudioVizDataVScope::load(CInputStream& in)
{
    uint32_t cellCount = 0;
    CError* e = CAudioVizData::load(in);
    if (!e)
        e = get(in, cellCount);
    if (!e)
        e = checkCount(in, cellCount, kMaxCells, 4, "cell");
    if (e)
        return passError(e);
    resetArray(cells);
    setExactCount(cells, int(cellCount));
    if (cellCount > 0 && (e = in.read(cells.data(), cellCount * 4u)))
    {
        cells.clear();
        // The old grid pointers led into storage that resetArray gave up, so they are recomputed
        // even on failure; with no cells left, every grid of positive size becomes null.
        layoutGrids();
        return passError(e);
    }
    uint32_t gridCount = 0;
    e = get(in, gridCount);
    if (!e)
        e = checkCount(in, gridCount, kMaxGrids, 4, "grid");
    if (!e)
    {
        setExactCount(gridSizes, int(gridCount));
        if (gridCount > 0 && (e = in.read(gridSizes.data(), gridCount * 4u)))
            gridSizes.clear();
    }
    // Runs on success and failure alike. If the grid count cannot be read or is refused, the
    // earlier gridSizes remain and are laid out against the new cells.
    layoutGrids();
    return passError(e);
}

void CAudioVizDataVScope::layoutGrids() noexcept
{
    const int count = gridSizes.count();
    // Keeps the sizes that the pointers were computed from, so a later change to gridSizes does
    // not alter what describes grids.
    copyArray(layoutSizes, gridSizes);
    setExactCount(grids, count);
    uint64_t offset = 0;
    for (int i = 0; i < count; ++i)
    {
        const int32_t side = gridSizes[i];
        // Squaring in 64 bits keeps a large side from overflowing. With 16 cells and sizes 2, 3,
        // 4, the grids start at 0 and 4, and the third is null because 13 + 16 exceeds 16.
        const uint64_t area = side > 0 ? uint64_t(side) * uint64_t(side) : 0;
        const bool fits = side >= 0 && offset + area <= uint64_t(cells.count());
        grids[i] = fits && cells.data() ? cells.data() + offset : nullptr;
        if (fits)
            offset += area;
        else
            offset = uint64_t(cells.count()) + 1; // later grids cannot start inside the cells either
    }
}

} // namespace zun
