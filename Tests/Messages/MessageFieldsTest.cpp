#include "Messages/MessageFields_p.h"

#include "Core/Containers/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "ParamTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace zun;
using zuntest::errorText;
using zuntest::str;

namespace
{

using Bytes = std::vector<uint8_t>;

// The wire format written out by hand: little-endian words, texts as a byte
// count then their UTF-8 bytes.
void putU32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

void putF64(Bytes& b, double v)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        b.push_back(uint8_t(bits >> (8 * i)));
}

void putText(Bytes& b, const std::string& utf8)
{
    putU32(b, uint32_t(utf8.size()));
    b.insert(b.end(), utf8.begin(), utf8.end());
}

Bytes bytesOf(CMessageFieldWriter& w)
{
    CByteBuffer data;
    w.buffer().getData(data);
    return Bytes(data.data(), data.data() + data.size());
}

// "ä" and "€" as UTF-8: one 8-bit and one wide character.
const std::string kWideName = "gain \xC3\xA4 \xE2\x82\xAC";

CString wideName()
{
    CString s;
    s.assignUtf8(kWideName.c_str());
    return s;
}

// Every kind of field, and a record that writes itself, in one message.
Bytes writeSample()
{
    CMessageFieldWriter w("update-registry");
    w.u32(0xA1B2C3D4u).i32(-5).f64(-0.1).str(wideName()).str(CString());
    w.record([](COutputStream& out) { return out.writeString(CString("rec")); });
    EXPECT_EQ(errorText(w.takeError()), "");
    return bytesOf(w);
}

Bytes expectedSample()
{
    Bytes b;
    putText(b, "update-registry");
    putU32(b, 0xA1B2C3D4u);
    putU32(b, uint32_t(-5));
    putF64(b, -0.1);
    putText(b, kWideName);
    putText(b, "");
    putText(b, "rec");
    return b;
}

struct Sample
{
    CString event;
    uint32_t word = 7;
    int32_t signedWord = 7;
    double real = 7.0;
    CString name = CString("unset");
    CString empty = CString("unset");
    CString record = CString("unset");
};

// Reads the sample's fields in order; returns the reader's error text.
std::string readSample(const Bytes& bytes, Sample& s)
{
    CMemoryReader stream(bytes.data(), int32_t(bytes.size()));
    CMessageFieldReader in(stream);
    in.str(s.event).u32(s.word).i32(s.signedWord).f64(s.real).str(s.name).str(s.empty);
    in.record([&](CInputStream& from) { return from.readString(s.record); });
    return errorText(in.takeError());
}

TEST(MessageFieldsTest, WriterMatchesTheWireFormatByteForByte)
{
    EXPECT_EQ(writeSample(), expectedSample());
}

TEST(MessageFieldsTest, ReaderGetsBackWhatTheWriterWrote)
{
    Sample s;
    ASSERT_EQ(readSample(writeSample(), s), "");
    EXPECT_EQ(str(s.event), "update-registry");
    EXPECT_EQ(s.word, 0xA1B2C3D4u);
    EXPECT_EQ(s.signedWord, -5);
    EXPECT_EQ(s.real, -0.1);
    EXPECT_EQ(str(s.name), kWideName);
    EXPECT_EQ(str(s.empty), "");
    EXPECT_EQ(str(s.record), "rec");
}

// Every cut of the message fails with a message that says why, never reads
// past the bytes (ASan watches), and leaves the fields after the cut untouched.
TEST(MessageFieldsTest, EveryTruncationGivesAClearErrorAndKeepsLaterFields)
{
    const Bytes full = writeSample();
    const size_t recordStart = full.size() - (4 + 3);
    for (size_t cut = 0; cut < full.size(); ++cut)
    {
        const Bytes part(full.begin(), full.begin() + std::ptrdiff_t(cut));
        Sample s;
        const std::string error = readSample(part, s);
        ASSERT_FALSE(error.empty()) << "cut at " << cut;
        const bool premature =
            error.find("Premature end of memory resource while reading") != std::string::npos;
        const bool beyond = error.find("bytes left in the stream") != std::string::npos;
        EXPECT_TRUE(premature || beyond) << "cut at " << cut << ": " << error;
        // The record is the last field: a cut before it leaves it unread.
        if (cut < recordStart)
        {
            EXPECT_EQ(str(s.record), "unset") << "cut at " << cut;
        }
    }
}

TEST(MessageFieldsTest, CutInsideAWordNamesThePosition)
{
    Bytes bytes;
    putText(bytes, "e");
    bytes.push_back(1);
    bytes.push_back(2);
    Sample s;
    const std::string error = readSample(bytes, s);
    EXPECT_NE(error.find("(pos 5, count 4, size 7)"), std::string::npos) << error;
    EXPECT_EQ(str(s.event), "e");
    EXPECT_EQ(s.word, 7u);
    EXPECT_EQ(s.signedWord, 7);
}

// A garbled length word claims more text than the message holds.
TEST(MessageFieldsTest, GarbledTextLengthIsRefusedBeforeReading)
{
    Bytes bytes;
    putText(bytes, "e");
    putU32(bytes, 1);
    putU32(bytes, 2);
    putF64(bytes, 3.0);
    putU32(bytes, 1000);
    bytes.push_back('x');
    Sample s;
    const std::string error = readSample(bytes, s);
    EXPECT_NE(error.find("String length 1000 exceeds the 1 bytes left in the stream."), std::string::npos)
        << error;
    EXPECT_EQ(s.real, 3.0);
    EXPECT_EQ(str(s.name), "");
    EXPECT_EQ(str(s.empty), "unset");
}

TEST(MessageFieldsTest, ReaderSkipsEverythingAfterTheFirstError)
{
    Bytes bytes;
    putU32(bytes, 9);
    CMemoryReader stream(bytes.data(), int32_t(bytes.size()));
    CMessageFieldReader in(stream);
    double real = 1.5;
    uint32_t word = 0;
    in.f64(real).u32(word);
    EXPECT_FALSE(in.ok());
    EXPECT_EQ(real, 1.5);
    EXPECT_EQ(word, 0u) << "a word after a failed field must not be read";
    EXPECT_NE(errorText(in.takeError()), "");
    EXPECT_TRUE(in.ok());
}

// A record that fails ends the message there: nothing after it is written, and
// its error is the one handed over.
TEST(MessageFieldsTest, WriterStopsAtTheFirstFailedRecord)
{
    CMessageFieldWriter w("x");
    w.u32(1);
    w.record([](COutputStream&) { return raiseError("@zunstr_Test_record Record refused."); });
    w.u32(2).str(CString("after"));
    Bytes expected;
    putText(expected, "x");
    putU32(expected, 1);
    EXPECT_EQ(bytesOf(w), expected);
    EXPECT_NE(errorText(w.takeError()).find("Record refused."), std::string::npos);
}

} // namespace
