// Sampled-sound files: reads RIFF WAVE (with the broadcast-wave extension), RF64,
// WAVE64, AIFF and AIFC, delivering f64 samples per channel from -1 to +1, with
// their texts, markers, sampler and broadcast-wave records; writes RIFF WAVE with
// the same metadata, dithering integer output and turning into RF64 when the file
// outgrows 32-bit sizes.
//
// File contents are untrusted: every size is checked against the size that
// encloses it and against the file before it moves the reader, texts are limited
// to kMaxTextBytes and loops and sampler data to their own limits, so a damaged
// file gives an error chain and never a crash, a loop or a large allocation.
//
// One thread at a time per object; no lock. The only shared state is the process
// random counter that seeds the dither. Not for the audio thread: reading and
// writing do file I/O.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Files/CFileReader.h"
#include "Core/Files/CFileWriter.h"
#include "Core/Text/CString.h"
#include "Other/Wave/CWaveFileBase.h"

#include <cstdint>

namespace zun
{

class CInputStream;
class COutputStream;
class CPosInputStream;

class CWaveFile : public CWaveFileBase
{
public:
    // Frames per buffered block, read or written.
    static constexpr int32_t kBufferFrames = 16384;
    // Longest text, label, broadcast-wave field or coding history read from a file.
    static constexpr uint32_t kMaxTextBytes = 131072;
    static constexpr uint32_t kMaxSampleLoops = 8192;
    static constexpr uint32_t kMaxSamplerDataBytes = 1048576;

    // 16 bytes in the file: data1, data2, data3 little-endian, then data4 as stored.
    struct CGUID
    {
        uint32_t data1;
        uint16_t data2;
        uint16_t data3;
        uint8_t data4[8];

        bool operator==(const CGUID& other) const noexcept = default;
    };

    // A cue point with an optional label and region length. blockStart and
    // sampleOffset are bytes while the headers are read and frames after opening.
    struct CMarker
    {
        uint64_t id = 0;
        int64_t position = 0; // frames
        uint32_t chunkId = 0; // four-character code; "data" for every kept marker
        int64_t blockStart = 0;
        int64_t sampleOffset = 0;
        int64_t length = 0; // region length in frames, 0 for a plain marker
        CString label;
    };

    struct CSampleLoop
    {
        uint64_t cuePointId = 0;
        uint64_t type = 0;
        uint64_t start = 0; // frames
        uint64_t end = 0;   // frames
        uint64_t fraction = 0;
        uint64_t playCount = 0;
    };

    struct CSamplerInfo : public CZunMemAllocator
    {
        CSamplerInfo() noexcept = default;
        CSamplerInfo(const CSamplerInfo& other) noexcept;
        CSamplerInfo& operator=(const CSamplerInfo&) = delete;

        uint64_t manufacturer = 0;
        uint64_t product = 0;
        uint64_t samplePeriod = 0;
        uint64_t midiUnityNote = 0;
        uint64_t midiPitchFraction = 0;
        uint64_t smpteFormat = 0;
        uint64_t smpteOffset = 0;
        CArray<CSampleLoop> loops;
        CByteBuffer samplerData;
    };

    struct CBWFInfo : public CZunMemAllocator
    {
        CString description;         // 256 bytes in the chunk
        CString originator;          // 32
        CString originatorReference; // 32
        CString originationDate;     // 10
        CString originationTime;     // 8
        uint64_t timeReference = 0;  // frames since midnight
        uint16_t version = 0;
        uint8_t umid[64] = {};
        uint8_t reserved[190] = {};
        CString codingHistory;
    };

    CWaveFile() noexcept = default;
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;
    // A file still being written is left as it is: only finalizeFile completes it.
    ~CWaveFile() override;

    // \name Reading
    // Opens the file and reads its headers; the object's own reader is used.
    [[nodiscard]] CError* openFile(const CString& path);
    // The same on a caller's stream at the file's first byte; the stream must
    // outlive every reading call. Markers of an earlier file stay in front of the
    // new ones until close.
    [[nodiscard]] CError* openFile(CPosInputStream& source);
    // Closes the object's own file (a caller's stream stays open) and drops the
    // texts, markers, sampler and broadcast-wave records.
    [[nodiscard]] CError* close();
    // Makes pos (0 to frameCount) the next frame to be delivered.
    [[nodiscard]] CError* setSamplePos(int64_t pos);
    // A null channel array is passed over (its samples are dropped).
    [[nodiscard]] CError* readSamples(double* const* channels, uint32_t frames,
                                      uint32_t* framesRead) override;
    // framesSkipped receives the frames passed over, or kEndOfData when none were left.
    [[nodiscard]] CError* skipSamples(int32_t frames, uint32_t* framesSkipped);

    // \name Writing
    // The format fields of another file; frameCount and the flags stay.
    void copyFormat(const CWaveFile& source) noexcept;
    // Markers, sampler and broadcast-wave records, their frame positions converted
    // to this object's sampleRate (set the format first).
    void copyMarkers(const CWaveFile& source);
    void copyTexts(const CWaveFile& source);
    // Creates or empties the file and writes the header up to the sample data.
    // The caller sets a consistent format first (any other is refused before the
    // file is touched): blockAlign = channelCount * physicalBits / 8; integers of
    // 8, 16, 24 or 32 bits with realBits from 1 to physicalBits; floats with both
    // bit counts 32 or 64.
    [[nodiscard]] CError* createFile(const CString& path);
    // frames from each of channelCount arrays; -1 to +1 is full scale, beyond it
    // integers are clipped. A null array and NaN samples are written as silence.
    [[nodiscard]] CError* writeSamples(const double* const* channels, int32_t frames);
    // Writes the rest of the samples, the metadata chunks and the sizes, and closes.
    [[nodiscard]] CError* finalizeFile();

    // \name Texts
    // "INAM", "IENG", "ICOP", "ICMT" and "ISFT" go to their fields, any other tag to infoTags.
    void setInfoText(const CString& tag, const CString& text);

    // \name Encodings shared with tests
    // An 80-bit big-endian extended float (10 bytes), as AIFF stores its rate.
    [[nodiscard]] static CError* readFloat80BE(CInputStream& in, double& value);
    // One "INFO" item: id, size, text and a 0 byte, a pad byte when needed; an empty
    // or 32-bit text writes nothing.
    [[nodiscard]] static CError* writeInfoText(COutputStream& out, const CString& tag, const CString& text);
    // The text cut to width bytes or padded with 0 bytes.
    [[nodiscard]] static CError* writeFixedString(COutputStream& out, const CString& text, int32_t width);
    // The noise of integer output: one generator state per channel.
    struct CDitherState
    {
        uint64_t s0 = 0, s1 = 0, s2 = 0;

        void seed(uint64_t k) noexcept;
        uint64_t next() noexcept;
    };

    // \name Format
    double sampleRate = 0.0;
    int32_t channelCount = 0;
    int64_t frameCount = 0;
    bool isFloat = false;
    int32_t blockAlign = 0;
    int32_t physicalBits = 0; // bits a sample occupies in the file
    int32_t realBits = 0;     // significant bits of a sample
    uint64_t channelMask = 0; // speaker mask of the extensible format, 0 without one

    // \name Metadata
    CString name;
    CString author;
    CString copyright;
    CString comment;
    CString software;
    CTreeMap<CString, CString> infoTags; // further four-character tags
    CObjArray<CMarker> markers;
    CSamplerInfo* samplerInfo = nullptr; // owned, null without a sampler chunk
    CBWFInfo* bwfInfo = nullptr;         // owned, null without a broadcast-wave chunk

    // \name State (read-only for callers)
    int64_t dataPos = 0;  // reading: first sample byte; writing: the data chunk header
    int64_t dataSize = 0; // reading: sample bytes
    bool isLittleEndian = true;
    bool isUnsigned8 = true; // 8-bit samples offset by 128 (WAVE family)
    bool formatFound = false;
    bool dataFound = false;
    bool isRF64 = false;
    bool sizesInDs64 = false;
    bool ds64Found = false;
    bool isWave64 = false;
    CFileReader fileReader;
    CPosInputStream* stream = nullptr; // not owned
    int64_t streamPos = 0;
    int64_t framePos = 0; // reading: frame at the stream's position; writing: frames in the file
    CByteBuffer buffer;
    uint32_t bufferFrames = 0;
    uint32_t bufferPos = 0;
    CFileWriter fileWriter;
    CBuffer<CDitherState> ditherStates;
    int32_t ditherStateCount = 0;
    double ditherScale = 0.0;
    int32_t packShift = 0;

private:
    // \name Containers
    [[nodiscard]] static CError* checkDataLeft(int64_t& remaining, int64_t required);
    // checkDataLeft for the field's size, then the little-endian field or the bytes.
    [[nodiscard]] CError* readField(int64_t& remaining, uint16_t& value);
    [[nodiscard]] CError* readField(int64_t& remaining, uint32_t& value);
    [[nodiscard]] CError* readField(int64_t& remaining, uint64_t& value);
    [[nodiscard]] CError* readBytes(int64_t& remaining, uint8_t* bytes, uint32_t count);
    [[nodiscard]] CError* readGUID(CGUID& guid);
    [[nodiscard]] CError* readWAVE(int64_t remaining);
    [[nodiscard]] CError* readAIFF(int64_t remaining);
    [[nodiscard]] CError* readWAVEChunkHeader(int64_t& remaining, uint32_t& id, int64_t& size,
                                              int64_t& nextPos, bool checkPad);
    [[nodiscard]] CError* readAIFFChunkHeader(int64_t& remaining, uint32_t& id, int64_t& size,
                                              int64_t& nextPos, bool checkPad);
    // Refuses a chunk other than the sample data whose payload lies past the file's end.
    [[nodiscard]] CError* checkChunkInFile(uint32_t id, int64_t size);
    [[nodiscard]] CError* seekTo(int64_t position);

    // \name Format chunks
    [[nodiscard]] CError* readWAVEFormat(int64_t remaining);
    [[nodiscard]] CError* readWAVEds64(int64_t remaining, uint64_t& riffSize, uint64_t& ds64DataSize);
    [[nodiscard]] CError* readAIFFFormat(int64_t remaining, uint32_t formType);
    [[nodiscard]] CError* checkFormat();

    // \name Texts
    [[nodiscard]] CError* readWAVELIST(int64_t remaining);
    [[nodiscard]] CError* readWAVE64SummaryList(int64_t remaining);
    [[nodiscard]] CError* readString(CString& text, uint32_t size);
    [[nodiscard]] CError* readUnicodeString(CString& text, uint32_t byteLength, int64_t& remaining);
    // An AIFF text chunk, bounded like every other text.
    [[nodiscard]] CError* readAIFFText(CString& text, int64_t size);

    // \name Markers, sampler and broadcast-wave records
    [[nodiscard]] CError* readWAVEcue(int64_t remaining);
    [[nodiscard]] CError* readWAVEListADTLlabl(int64_t remaining);
    [[nodiscard]] CError* readWAVEListADTLltxt(int64_t remaining);
    [[nodiscard]] CError* readWAVE64Markers(int64_t remaining);
    [[nodiscard]] CError* readWAVEsmpl(int64_t remaining);
    [[nodiscard]] CError* readWAVEbext(int64_t remaining);
    [[nodiscard]] CError* readBWFString(CString& text, uint32_t width, int64_t& remaining);

    // \name Writing
    [[nodiscard]] static CError* writeZeros(COutputStream& out, int64_t n);
    [[nodiscard]] CError* writeGUID(const CGUID& guid);
    [[nodiscard]] CError* writeWAVEFormat(bool forceExtensible);
    void appendCodingHistory(CBWFInfo& record) const;
    [[nodiscard]] static CError* writeBWF(COutputStream& out, const CBWFInfo& record);
    void initDither();
    void convertChannel(int32_t channel, const double* samples, uint8_t* frameBase, int32_t count) noexcept;
    [[nodiscard]] CError* writeMarkerChunks();
    [[nodiscard]] CError* writeTextChunk();
    [[nodiscard]] CError* writeSamplerChunk();
    [[nodiscard]] CError* writeSizes();

    // Whether the walk stands at the end of a stream that can tell its size.
    bool atEndOfStream() const noexcept { return m_streamSize >= 0 && streamPos >= m_streamSize; }
    // A chunk that ends past the stream (sample data cut short, a missing last pad
    // byte) moves the walk only to the end, where it stops.
    int64_t clampToStream(int64_t position) const noexcept
    {
        return m_streamSize >= 0 && position > m_streamSize ? m_streamSize : position;
    }
    // Makes the buffer hold a block of kBufferFrames frames.
    void sizeBuffer() noexcept;
    // Puts the samples of the loaded block into little-endian order.
    void swapBlockToLittleEndian(uint8_t* data, uint32_t frames) noexcept;
    void convertBlock(double* const* channels, uint32_t delivered, uint32_t count) noexcept;

    int64_t m_streamSize = -1; // of the stream being opened, -1 when it cannot tell
};

} // namespace zun
