/*
 * Checks the byte layout of visualisation frames and the storage behind their records. A frame is
 * an eight-byte header, the type and then the body's size, followed by the common fields and those
 * of its class. Helpers build records with known values, writeFrame() turns them into bytes that
 * are compared with a layout put together by hand, and create() reads them back. create() has
 * three outcomes: a record, null for a type it does not know, or an error that leaves the caller's
 * pointer as it was. save() and load() handle the body alone, so tests using them start eight
 * bytes in.
 */
#include "Audio/Runtime/CAudioVizData.h"

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "ParamTestSupport.h"
#include "VizTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zun;
using namespace zuntest;

namespace
{

// Gives the whole frame, header included; callers that want only the body skip the first eight
// bytes.
std::vector<uint8_t> frameBytes(const CAudioVizData& record)
{
    CWriteSeqBuffer out;
    CError* e = record.writeFrame(out);
    EXPECT_EQ(e, nullptr) << errorText(e);
    return bytesOf(out);
}

// Reads one frame; out is the caller's and keeps its record on failure.
CError* readFrame(const std::vector<uint8_t>& bytes, CAudioVizData*& out)
{
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    return CAudioVizData::create(in, out);
}

// Frees whatever record the pointer holds at the end of the scope. create() takes the pointer by
// reference and may replace it or set it to null, so the pointer is looked at only on destruction.
struct Owned
{
    ~Owned() { delete record; }
    CAudioVizData* record = nullptr;
};

// Bin i holds 0.25 * i - 1.0, so bin 2 is -0.5 and bin 5 is 0.25, values that later tests rely on.
// The length follows from the bins: 8 give 14 and 9 give 16. For 0 bins the unsigned length wraps
// round, which does not matter where only the body's size is checked.
CAudioVizDataSpectrum* makeSpectrum(int bins)
{
    auto* s = new CAudioVizDataSpectrum;
    s->channel = 1;
    s->group = 3;
    s->time = 12.5;
    s->setBinCount(bins);
    for (int i = 0; i < bins; ++i)
        s->bins[i] = 0.25 * i - 1.0;
    s->sampleRate = 48000.0;
    s->fftLength = uint32_t(2 * (bins - 1));
    s->mode = 2;
    s->span = 0.3;
    s->window = 4;
    return s;
}

CAudioVizDataVScope* makeScope(std::vector<int32_t> sizes, int cells)
{
    auto* s = new CAudioVizDataVScope;
    // The cells start without values, so the loop has to fill each one. Cell i gets i * 7 + 1, for
    // example 8 in cell 1, which makes a shifted cell visible.
    s->cells.setCountUninitialised(cells);
    for (int i = 0; i < cells; ++i)
        s->cells[i] = uint32_t(i * 7 + 1);
    for (int32_t size : sizes)
        s->gridSizes.add(size);
    // Has to come last: the grid pointers are worked out from both the sizes and the cells'
    // storage, so both must be in place.
    s->layoutGrids();
    return s;
}

// Each class written against the layout built by hand, then read back.
struct FrameCase
{
    const char* name;
    // Plain function pointers, filled by lambdas without captures, so each call builds a new
    // record that the caller has to free.
    CAudioVizData* (*make)();
    PacketBytes (*expected)();
};

const FrameCase kFrames[] = {
    {"meter",
     []
     {
         auto* m = new CAudioVizDataMeter;
         m->channel = 1;
         m->group = 2;
         m->element = 5;
         m->time = 3.25;
         m->level = 0.5;
         m->peak = 0.875;
         return static_cast<CAudioVizData*>(m);
     },
     []
     {
         PacketBytes body;
         body.common(1, 2, 5, 3.25, CAudioVizData::kOwnSlot).put(0.5).put(0.875);
         return PacketBytes::frame(0, body);
     }},
    {"info",
     []
     {
         // Channel, group, element and time are left alone here, and the expected bytes therefore
         // also pin their defaults of zero. The slot is the one common field that is set.
         auto* i = new CAudioVizDataInfo;
         i->slot = 7;
         i->text = "abc";
         i->value = 99;
         return static_cast<CAudioVizData*>(i);
     },
     []
     {
         PacketBytes body;
         body.common(0, 0, 0, 0.0, 7).text("abc").put(uint32_t(99));
         return PacketBytes::frame(1, body);
     }},
    {"spectrum8", [] { return static_cast<CAudioVizData*>(makeSpectrum(8)); },
     []
     {
         // Eight and nine bins have the same layout in the stream; both rows are there because the
         // record stores them differently, inline up to eight and pooled above.
         PacketBytes body;
         body.common(1, 3, 0, 12.5, CAudioVizData::kOwnSlot).put(uint32_t(8));
         for (int i = 0; i < 8; ++i)
             body.put(0.25 * i - 1.0);
         body.put(48000.0).put(uint32_t(14)).put(uint32_t(2)).put(0.3).put(uint32_t(4));
         return PacketBytes::frame(3, body);
     }},
    {"spectrum9", [] { return static_cast<CAudioVizData*>(makeSpectrum(9)); },
     []
     {
         PacketBytes body;
         body.common(1, 3, 0, 12.5, CAudioVizData::kOwnSlot).put(uint32_t(9));
         for (int i = 0; i < 9; ++i)
             body.put(0.25 * i - 1.0);
         body.put(48000.0).put(uint32_t(16)).put(uint32_t(2)).put(0.3).put(uint32_t(4));
         return PacketBytes::frame(3, body);
     }},
    {"scope",
     [] {
         // Grids of 2, 3 and 1 need 4 + 9 + 1 = 14 cells, so this scope is filled exactly.
         return static_cast<CAudioVizData*>(makeScope({2, 3, 1}, 14));
     },
     []
     {
         PacketBytes body;
         body.common(0, 0, 0, 0.0, CAudioVizData::kOwnSlot).put(uint32_t(14));
         for (int i = 0; i < 14; ++i)
             body.put(uint32_t(i * 7 + 1));
         // Only the number of grids and their sizes follow the cells. The grid pointers are not in
         // the stream; a reader works them out again.
         body.put(uint32_t(3)).put(int32_t(2)).put(int32_t(3)).put(int32_t(1));
         return PacketBytes::frame(4, body);
     }},
};

class VizFrameTest : public testing::TestWithParam<FrameCase>
{
};

TEST_P(VizFrameTest, WritesTheLayoutAndReadsItBack)
{
    Owned original{GetParam().make()};
    const std::vector<uint8_t> bytes = frameBytes(*original.record);
    EXPECT_EQ(bytes, GetParam().expected().data);

    Owned read;
    CError* e = readFrame(bytes, read.record);
    ASSERT_EQ(e, nullptr) << errorText(e);
    ASSERT_NE(read.record, nullptr);
    // A record just read belongs to its reader alone: one reference, and no link to a next record.
    EXPECT_EQ(read.record->type, original.record->type);
    EXPECT_EQ(read.record->refCount, 1);
    EXPECT_EQ(read.record->next, nullptr);
    // Written again, the copy gives the same bytes: every stored field came back.
    EXPECT_EQ(frameBytes(*read.record), bytes);

    // Cloning is checked through the written bytes too, so a field that the clone forgot shows up
    // as a difference here.
    Owned copy{CAudioVizData::clone(*original.record)};
    EXPECT_EQ(copy.record->type, original.record->type);
    EXPECT_EQ(frameBytes(*copy.record), bytes);
}

INSTANTIATE_TEST_SUITE_P(Classes, VizFrameTest, testing::ValuesIn(kFrames),
                         [](const testing::TestParamInfo<FrameCase>& info)
                         { return std::string(info.param.name); });

TEST(VizFrameSizes, BodiesHaveTheDocumentedSizes)
{
    auto bodySize = [](const CAudioVizData& r)
    {
        const std::vector<uint8_t> bytes = frameBytes(r);
        uint32_t size = 0;
        // The size is the header's second word, at offset 4. It does not count the header itself,
        // hence the 8 added in the check.
        std::memcpy(&size, bytes.data() + 4, 4);
        EXPECT_EQ(size + 8, bytes.size());
        return size;
    };
    CAudioVizDataMeter meter;
    // The common part is 24 bytes: channel, group, element and slot at four each and the time at
    // eight. A meter adds two doubles, which makes 40.
    EXPECT_EQ(bodySize(meter), 40u);
    CAudioVizDataInfo info;
    info.text = "abc";
    // 24 common bytes, three letters and a four-byte value make 31; the other four go with the
    // text, whatever its length in letters.
    EXPECT_EQ(bodySize(info), 35u);
    CAudioVizData plain;
    EXPECT_EQ(bodySize(plain), 24u);
    for (int n : {0, 1, 8, 9, 1025})
    {
        Owned s{makeSpectrum(n)};
        // The fixed 56 bytes are 24 common, 4 for the count, 8 for the rate, 4 each for length and
        // mode, 8 for the span and 4 for the window. Nine bins thus give 128.
        EXPECT_EQ(bodySize(*s.record), 56u + 8u * uint32_t(n)) << n;
    }
    Owned scope{makeScope({2, 2}, 8)};
    // The fixed 32 bytes are the 24 common ones and the two counts. Eight cells and two grid sizes
    // of four bytes each bring it to 72.
    EXPECT_EQ(bodySize(*scope.record), 32u + 4u * 8u + 4u * 2u);
}

TEST(VizFrameStorage, EightBinsStayInlineNineTakePooledStorage)
{
    for (int n : {8, 9})
    {
        Owned original{makeSpectrum(n)};
        Owned read;
        CError* e = readFrame(frameBytes(*original.record), read.record);
        ASSERT_EQ(e, nullptr) << errorText(e);
        auto* s = static_cast<CAudioVizDataSpectrum*>(read.record);
        EXPECT_EQ(s->bins.isInline(), n <= 8) << n;
        EXPECT_EQ(static_cast<CAudioVizDataSpectrum*>(original.record)->bins.isInline(), n <= 8);
    }
    // A reader that had pooled storage goes back inline for a small spectrum.
    Owned big{makeSpectrum(100)};
    Owned small{makeSpectrum(3)};
    CAudioVizDataSpectrum target;
    const std::vector<uint8_t> bigBytes = frameBytes(*big.record);
    // load() expects the body, so the reader starts after the header and its length is shortened
    // by the same eight bytes.
    CMemoryReader bigIn(bigBytes.data() + 8, int32_t(bigBytes.size() - 8));
    ASSERT_EQ(target.load(bigIn), nullptr);
    EXPECT_FALSE(target.bins.isInline());
    const std::vector<uint8_t> smallBytes = frameBytes(*small.record);
    CMemoryReader smallIn(smallBytes.data() + 8, int32_t(smallBytes.size() - 8));
    // The same record is loaded a second time on purpose: going from 100 bins to 3 has to give up
    // the pooled storage, and the count and last bin show that no old values are left in use.
    ASSERT_EQ(target.load(smallIn), nullptr);
    EXPECT_TRUE(target.bins.isInline());
    EXPECT_EQ(target.bins.count(), 3);
    EXPECT_EQ(target.bins[2], -0.5);
}

TEST(VizFrameCreate, SkipsUnknownTypesAndReadsTheNextFrame)
{
    // None of these three types has a class to read it. 2 lies between known types, 7 is above
    // them, and the last is the largest value the field can hold.
    for (uint32_t type : {2u, 7u, 0xFFFFFFFFu})
    {
        PacketBytes stream;
        PacketBytes unknown;
        for (int i = 0; i < 100; ++i) // more than the 64 bytes of local room
            unknown.put(uint8_t(i));
        stream.append(PacketBytes::frame(type, unknown));
        CAudioVizDataMeter meter;
        meter.level = 0.125;
        PacketBytes meterFrame;
        meterFrame.data = frameBytes(meter);
        stream.append(meterFrame);

        CMemoryReader in(stream.data.data(), int32_t(stream.data.size()));
        // The pointer starts with a record, so the null expected below proves that create()
        // cleared it and did not merely leave it alone.
        Owned out{new CAudioVizDataMeter};
        CError* e = CAudioVizData::create(in, out.record);
        ASSERT_EQ(e, nullptr) << errorText(e);
        EXPECT_EQ(out.record, nullptr) << type;
        int64_t position = 0;
        ASSERT_EQ(in.getPosition(position), nullptr);
        // 8 header bytes and 100 body bytes: the skip must end exactly at the next frame, or the
        // meter behind it could not be read.
        EXPECT_EQ(position, 108);
        e = CAudioVizData::create(in, out.record);
        ASSERT_EQ(e, nullptr) << errorText(e);
        ASSERT_NE(out.record, nullptr);
        EXPECT_EQ(static_cast<CAudioVizDataMeter*>(out.record)->level, 0.125);
    }
}

TEST(VizFrameCreate, FailureKeepsThePreviousRecord)
{
    Owned spectrum{makeSpectrum(20)};
    const std::vector<uint8_t> whole = frameBytes(*spectrum.record);
    // Every cut: inside the header, the common part, the bins and the tail.
    for (size_t cut = 0; cut < whole.size(); ++cut)
    {
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
        auto* previous = new CAudioVizDataMeter;
        Owned out{previous};
        CError* e = readFrame(part, out.record);
        EXPECT_NE(e, nullptr) << cut;
        deleteError(e);
        EXPECT_EQ(out.record, previous) << cut;
    }
    // An unknown frame whose body is cut short is an error too.
    PacketBytes cutUnknown;
    // The header promises 50 bytes and only 8 follow, so skipping an unknown body has to check the
    // length as well.
    cutUnknown.put(uint32_t(9)).put(uint32_t(50)).put(uint64_t(0));
    auto* previous = new CAudioVizDataMeter;
    Owned out{previous};
    CError* e = readFrame(cutUnknown.data, out.record);
    EXPECT_NE(e, nullptr);
    deleteError(e);
    EXPECT_EQ(out.record, previous);
}

TEST(VizFrameCreate, RefusesCountsBeyondTheBytesBeforeAllocating)
{
    struct Bad
    {
        uint32_t type;
        uint32_t count;
    };
    // After the count only 128 bytes follow. 1000 bins would need 8000 bytes and 1000 cells 4000.
    // 0x40000000 cells of four bytes come to 2^32, which a 32-bit product would turn into 0 and
    // let through, and 0xFFFFFFFF would be -1 if taken as signed.
    for (Bad bad : {Bad{3, 1000}, Bad{3, 0xFFFFFFFFu}, Bad{3, CAudioVizDataSpectrum::kMaxBins + 1},
                    Bad{4, 0x40000000u}, Bad{4, 1000}})
    {
        PacketBytes body;
        body.common(0, 0, 0, 0.0, 0).put(bad.count);
        for (int i = 0; i < 16; ++i)
            body.put(uint64_t(0));
        const PacketBytes frame = PacketBytes::frame(bad.type, body);
        // Counted after the frame's bytes are built, so that a difference can only come from the
        // reading.
        const int64_t before = CZunMemAllocator::liveBlocks();
        Owned out;
        CError* e = readFrame(frame.data, out.record);
        EXPECT_NE(e, nullptr) << bad.type << " " << bad.count;
        EXPECT_NE(errorText(e).find("Invalid visualisation frame"), std::string::npos);
        EXPECT_EQ(out.record, nullptr);
        if (CZunMemAllocator::kCountsLiveBlocks)
        {
            EXPECT_EQ(CZunMemAllocator::liveBlocks(), before);
        }
    }
    // A grid count beyond the bytes.
    PacketBytes body;
    // One cell with the value 5, then a count of 1000 grids with no bytes left for their sizes.
    body.common(0, 0, 0, 0.0, 0).put(uint32_t(1)).put(uint32_t(5)).put(uint32_t(1000));
    Owned out;
    CError* e = readFrame(PacketBytes::frame(4, body).data, out.record);
    EXPECT_NE(e, nullptr);
    deleteError(e);
}

TEST(VizFrameClone, CopiesAreIndependent)
{
    Owned original{makeSpectrum(12)};
    // The original pretends to have three holders. The clone must start at one, because none of
    // them holds the copy.
    original.record->refCount = 3;
    Owned copy{CAudioVizData::clone(*original.record)};
    auto* s = static_cast<CAudioVizDataSpectrum*>(copy.record);
    auto* o = static_cast<CAudioVizDataSpectrum*>(original.record);
    EXPECT_NE(s->bins.data(), o->bins.data());
    s->bins[5] = 1000.0;
    EXPECT_EQ(o->bins[5], 0.25);
    EXPECT_EQ(copy.record->refCount, 1);

    Owned scope{makeScope({1, 2}, 5)};
    Owned scopeCopy{CAudioVizData::clone(*scope.record)};
    auto* sc = static_cast<CAudioVizDataVScope*>(scopeCopy.record);
    // The clone's pointers must lead into its own cells: the first grid has size 1, so the second
    // starts at cell 1. A pointer copied as it was would still refer to the original's storage.
    EXPECT_EQ(sc->grids[1], sc->cells.data() + 1);
    sc->cells[1] = 0;
    EXPECT_EQ(static_cast<CAudioVizDataVScope*>(scope.record)->cells[1], 8u);
}

TEST(VizFrameClone, AnUnknownClassBecomesAPlainRecord)
{
    // Stands for a class that clone() does not know. Only the common fields can be carried over,
    // so the copy must not keep type 9, which would promise fields it lacks.
    class CFutureFrame : public CAudioVizData
    {
    public:
        CFutureFrame()
            : CAudioVizData(9)
        {
        }
    };
    CFutureFrame future;
    future.channel = 4;
    future.time = 2.0;
    Owned copy{CAudioVizData::clone(future)};
    EXPECT_EQ(copy.record->type, uint32_t(CAudioVizData::kTypePlain));
    EXPECT_EQ(copy.record->channel, 4u);
    EXPECT_EQ(copy.record->time, 2.0);
    // Readers skip what a plain record writes.
    Owned read{new CAudioVizDataMeter};
    ASSERT_EQ(readFrame(frameBytes(*copy.record), read.record), nullptr);
    EXPECT_EQ(read.record, nullptr);
}

struct GridCase
{
    const char* name;
    std::vector<int32_t> sizes;
    int cells;
    std::vector<int> offsets; // -1: no grid
};

// A grid of size n takes n * n cells, so sizes 2, 3, 1 start at 0, 4 and 13, and an empty grid
// moves nothing. With 8 cells the second grid would end at 13 and gets none. After a negative or
// huge size the next grid has no known start, so it stays null although its single cell would fit.
const GridCase kGrids[] = {
    {"packed", {2, 3, 1}, 14, {0, 4, 13}}, {"spare cells", {1, 1}, 10, {0, 1}},
    {"empty grid", {0, 2}, 4, {0, 0}},     {"too few cells", {2, 3}, 8, {0, -1}},
    {"negative", {-2, 1}, 4, {-1, -1}},    {"huge", {0x7FFFFFFF, 1}, 4, {-1, -1}},
};

class VizScopeGridTest : public testing::TestWithParam<GridCase>
{
};

TEST_P(VizScopeGridTest, GridsStartAtTheSumOfTheSquaresBefore)
{
    const GridCase& c = GetParam();
    Owned scope{makeScope(c.sizes, c.cells)};
    // Through the stream, as a reader builds it.
    Owned read;
    ASSERT_EQ(readFrame(frameBytes(*scope.record), read.record), nullptr);
    for (CAudioVizData* r : {scope.record, read.record})
    {
        auto* s = static_cast<CAudioVizDataVScope*>(r);
        ASSERT_EQ(s->grids.count(), int(c.sizes.size()));
        ASSERT_EQ(s->layoutSizes.count(), int(c.sizes.size()));
        for (size_t i = 0; i < c.sizes.size(); ++i)
        {
            // Sizes are kept as given, even the negative and huge ones; only the pointer says
            // whether a grid can be used.
            EXPECT_EQ(s->layoutSizes[int(i)], c.sizes[i]);
            if (c.offsets[i] < 0)
                EXPECT_EQ(s->grids[int(i)], nullptr) << i;
            else
                EXPECT_EQ(s->grids[int(i)], s->cells.data() + c.offsets[i]) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, VizScopeGridTest, testing::ValuesIn(kGrids),
                         [](const testing::TestParamInfo<GridCase>& info)
                         {
                             // Some row names contain spaces, which GoogleTest does not accept in
                             // a test's name, so they become underscores.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (ch == ' ')
                                     ch = '_';
                             return n;
                         });

TEST(VizFrameSave, TheFirstFailingWriteEndsIt)
{
    Owned spectrum{makeSpectrum(4)};
    const std::vector<uint8_t> whole = frameBytes(*spectrum.record);
    // Four bins make a body of 88 bytes, so the budgets 0 to 84 all fall short. Steps of four also
    // end in the middle of eight-byte fields, which must then be missing completely.
    for (size_t budget = 0; budget < whole.size() - 8; budget += 4)
    {
        LimitedOutput out(budget);
        CError* e = spectrum.record->save(out);
        EXPECT_NE(e, nullptr) << budget;
        EXPECT_NE(errorText(e).find("Disk full."), std::string::npos);
        // Only whole fields, and exactly the ones that fitted.
        EXPECT_TRUE(std::equal(out.written.begin(), out.written.end(), whole.begin() + 8));
        EXPECT_LE(out.written.size(), budget);
    }
}

} // namespace
