// Visualisation frames: one measurement that the audio side hands to the editor
// (a meter reading, a spectrum, ...), and the one byte form in which frames
// travel: u32 type code, u32 body size, then the body that save writes (the
// common part, then the class's own). Numbers are in the processor's byte order:
// frames never leave the process.
//
// Frames are made and posted on the audio thread, so records and their inline
// storage (8 bins, 16 cells) come from the pooled allocator. A reader (create,
// load) takes outside bytes: every count is checked before anything is
// allocated, and a record never points beyond the storage it holds.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CError;
class CInputStream;
class COutputStream;

class CAudioVizData : public CCheckedObject
{
public:
    enum Type : uint32_t
    {
        kTypeMeter = 0,
        kTypeInfo = 1,
        kTypePlain = 2, // a copy of a record whose class clone does not know
        kTypeSpectrum = 3,
        kTypeVScope = 4,
    };
    // The slot of frames of an instance's own sources.
    static constexpr uint32_t kOwnSlot = 0xFFFFFFFFu;
    // Bytes of the common part of every body.
    static constexpr uint32_t kCommonBytes = 24;

    CAudioVizData() noexcept
        : CAudioVizData(kTypePlain)
    {
    }
    CAudioVizData(const CAudioVizData&) = delete;
    CAudioVizData& operator=(const CAudioVizData&) = delete;
    ~CAudioVizData() override = default;

    // Writes the body, each field with one write of its exact width; the first
    // failing write ends it.
    [[nodiscard]] virtual CError* save(COutputStream& out) const;
    // Reads the body written by save; fields read before a failure keep their
    // new values.
    [[nodiscard]] virtual CError* load(CInputStream& in);

    // Reads one frame. A known type replaces out's record (destroyed) with the new
    // one; a frame of an unknown type (2, 5 and above) is skipped and leaves out
    // null; on an error out is left as it was.
    [[nodiscard]] static CError* create(CInputStream& in, CAudioVizData*& out);
    // A deep copy with refCount 1 and no link; an unknown class gives a plain
    // record of type 2.
    [[nodiscard]] static CAudioVizData* clone(const CAudioVizData& record);
    // Writes the whole frame: type, body size and body (the body is staged in a
    // scratch buffer to learn its size).
    [[nodiscard]] CError* writeFrame(COutputStream& out) const;

    uint32_t type;
    uint32_t channel = 0;
    uint32_t group = 0;   // channel group 0..7 of the producer; picks the export slot
    uint32_t element = 0; // parameter element of the producer (meters), 0 for spectra
    double time = 0.0;    // seconds on the audio time axis at the centre of the measured audio
    uint32_t slot = kOwnSlot;
    // Not stored in streams. refCount counts the holders of a frame shared by an
    // export slot; next chains frames that wait in a queue.
    int32_t refCount = 1;
    CAudioVizData* next = nullptr;

protected:
    explicit CAudioVizData(uint32_t typeCode) noexcept
        : type(typeCode)
    {
    }
    void copyCommon(const CAudioVizData& from) noexcept;
};

class CAudioVizDataMeter : public CAudioVizData
{
public:
    CAudioVizDataMeter() noexcept
        : CAudioVizData(kTypeMeter)
    {
    }
    [[nodiscard]] CError* save(COutputStream& out) const override;
    [[nodiscard]] CError* load(CInputStream& in) override;

    double level = 0.0; // linear amplitude, averaged over the interval
    double peak = 0.0;  // linear amplitude
};

class CAudioVizDataInfo : public CAudioVizData
{
public:
    CAudioVizDataInfo() noexcept
        : CAudioVizData(kTypeInfo)
    {
    }
    [[nodiscard]] CError* save(COutputStream& out) const override;
    [[nodiscard]] CError* load(CInputStream& in) override;

    CString text;
    uint32_t value = 0;
};

class CAudioVizDataSpectrum : public CAudioVizData
{
public:
    // Most bins a reader accepts: far above any analyser's FFT length / 2 + 1.
    static constexpr uint32_t kMaxBins = 1u << 20;

    CAudioVizDataSpectrum() noexcept
        : CAudioVizData(kTypeSpectrum)
    {
    }
    [[nodiscard]] CError* save(COutputStream& out) const override;
    [[nodiscard]] CError* load(CInputStream& in) override;
    // Takes over the selectors, settings and bins of another frame (a holder's
    // own copy: refCount 1, no link). Bins stay inline up to 8.
    void assign(const CAudioVizDataSpectrum& from) noexcept;

    // Sets the bin count; the values are undefined until written. Storage stays
    // inline up to 8 bins.
    void setBinCount(int count) noexcept
    {
        if (count > bins.capacity())
            bins.setCapacity(count);
        bins.setCountUninitialised(count);
    }

    CArray<double> bins; // bin 0 (DC) first
    double sampleRate = 0.0;
    uint32_t fftLength = 0;
    uint32_t mode = 0;
    double span = 0.0; // seconds
    uint32_t window = 0;
};

class CAudioVizDataVScope : public CAudioVizData
{
public:
    static constexpr uint32_t kMaxCells = 1u << 22;
    static constexpr uint32_t kMaxGrids = 1u << 12;

    CAudioVizDataVScope() noexcept
        : CAudioVizData(kTypeVScope)
    {
    }
    [[nodiscard]] CError* save(COutputStream& out) const override;
    [[nodiscard]] CError* load(CInputStream& in) override;

    // Recomputes layoutSizes and grids from gridSizes without touching cells.
    // Grid i starts at the sum of the squares of the sizes before it; a grid
    // that is negative or does not fit in the cells gets a null pointer.
    void layoutGrids() noexcept;

    CArray<uint32_t> cells; // all grids one after another
    CArray<int32_t> gridSizes;
    CArray<uint32_t*> grids;
    CArray<int32_t> layoutSizes;
};

} // namespace zun
