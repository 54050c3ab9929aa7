/*
 * Saves and loads a small data set by each route the base class offers: a memory buffer, a file
 * and an embedded resource. CTestDataSet supplies load and save, which must handle the same fields
 * in the same order, and the base class methods call them with a stream of their own. The round
 * trips compare the result with sameAs; the failure tests make a save or load break at a chosen
 * point, then check the error and that the folder holds just what it held before.
 */
#include "Core/Files/CDataSet.h"

#include "Core/Containers/CBuffer.h"
#include "Core/Text/CError.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Files/CResourceReader.h"

#include "StreamTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using namespace zuntest;
using zun::CByteBuffer;
using zun::CError;
using zun::CString;

// A small data set: a type tag, a name, a list of numbers and a blob. save can
// be told to fail after writing a number of its values.
class CTestDataSet : public zun::CDataSet
{
public:
    static constexpr uint32_t kTypeId = 0x74736574; // "test"

    uint32_t getTypeId() const override { return kTypeId; }

    CError* load(zun::CInputStream& in) override
    {
        uint32_t tag = 0;
        if (CError* e = in.read(&tag, 4))
            return zun::passError(e);
        // Checked before anything else is read, so foreign data fails here and leaves the members
        // untouched. A failure further down leaves the object partly loaded.
        if (tag != kTypeId)
            return zun::raiseError("@zunstr_CTestDataSet_load_BadTag Not a test data set.");
        if (CError* e = in.readString(name))
            return zun::passError(e);
        uint32_t count = 0;
        if (CError* e = in.read(&count, 4))
            return zun::passError(e);
        // Without this, loading into an object already in use would append to its old values.
        values.clear();
        // Values are read one at a time, so a count larger than the data ends in a read error at
        // the first missing value.
        for (uint32_t i = 0; i < count; ++i)
        {
            int32_t v = 0;
            if (CError* e = in.read(&v, 4))
                return zun::passError(e);
            values.push_back(v);
        }
        return zun::passError(in.readData(blob));
    }

    CError* save(zun::COutputStream& out) override
    {
        const uint32_t tag = kTypeId;
        if (CError* e = out.write(&tag, 4))
            return zun::passError(e);
        if (CError* e = out.writeString(name))
            return zun::passError(e);
        const auto count = uint32_t(values.size());
        if (CError* e = out.write(&count, 4))
            return zun::passError(e);
        for (size_t i = 0; i < values.size(); ++i)
        {
            // With failAfterValues = 2, values 0 and 1 are written and the third raises the error.
            // The default -1 matches no index, and a number not below the value count has no
            // effect either.
            if (int(i) == failAfterValues)
                return zun::raiseError("@zunstr_CTestDataSet_save Injected save failure.");
            if (CError* e = out.write(&values[i], 4))
                return zun::passError(e);
        }
        return zun::passError(out.writeData(blob));
    }

    bool sameAs(const CTestDataSet& other) const
    {
        // The size test keeps memcmp from being called for an empty blob, whose data pointer need
        // not be valid.
        return name == other.name && values == other.values && blob.size() == other.blob.size() &&
               (blob.size() == 0 || std::memcmp(blob.data(), other.blob.data(), size_t(blob.size())) == 0);
    }

    CString name;
    std::vector<int32_t> values;
    CByteBuffer blob;
    int failAfterValues = -1;
};

CTestDataSet makeSample(size_t valueCount)
{
    CTestDataSet d;
    d.name = CString("sample \xE9");
    // The product is cut to 32 bits, which spreads the values over the whole signed range: index 0
    // gives 0, index 1 gives -1640531535.
    for (size_t i = 0; i < valueCount; ++i)
        d.values.push_back(int32_t(i * 2654435761u));
    d.blob.setSize(300);
    for (int i = 0; i < 300; ++i)
        d.blob.data()[i] = uint8_t(i);
    return d;
}

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to compare with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DataSetTest, BufferRoundTrip)
{
    CTestDataSet original = makeSample(100);
    CByteBuffer bytes;
    ASSERT_EQ(original.saveToBuffer(bytes), nullptr);
    CTestDataSet copy;
    ASSERT_EQ(copy.loadFromBuffer(bytes), nullptr);
    EXPECT_TRUE(copy.sameAs(original));
}

TEST(DataSetTest, FileRoundTripThroughTheResourceFallback)
{
    CTempFolder folder;
    const std::string path = folder.file("set.bin");
    // Far more than one buffer of the buffered stream.
    CTestDataSet original = makeSample(50000);
    ASSERT_EQ(original.saveToFile(cs(path)), nullptr);
    // The listing must hold the target alone: a temporary file left by the save would show up as a
    // second name.
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"set.bin"}));

    CByteBuffer expected;
    ASSERT_EQ(original.saveToBuffer(expected), nullptr);
    EXPECT_EQ(readWholeFile(path), Bytes(expected.data(), expected.data() + expected.size()));

    CTestDataSet copy;
    // No resource is registered under this path, so the load has to fall back to the file.
    ASSERT_EQ(copy.loadFromResource(cs(path)), nullptr);
    EXPECT_TRUE(copy.sameAs(original));
}

TEST(DataSetTest, LoadsAnEmbeddedResource)
{
    CTestDataSet original = makeSample(10);
    CByteBuffer bytes;
    ASSERT_EQ(original.saveToBuffer(bytes), nullptr);
    // A resource record as the build makes it: the count, then the bytes.
    static std::vector<uint8_t> record;
    // The record gets its final size before its address goes into the table, since a later resize
    // could move the bytes. Record and table are static, so their addresses stay valid after the
    // test, whatever the registry keeps of them.
    record.resize(4 + size_t(bytes.size()));
    const auto count = uint32_t(bytes.size());
    std::memcpy(record.data(), &count, 4);
    std::memcpy(record.data() + 4, bytes.data(), size_t(bytes.size()));
    // The entry of two null pointers marks the end of the table.
    static zun::CResourceTableEntry table[] = {{nullptr, "DataSetTest.set"}, {nullptr, nullptr}};
    table[0].data = record.data();
    zun::registerResources(table);

    CTestDataSet copy;
    ASSERT_EQ(copy.loadFromResource(CString("DataSetTest.set")), nullptr);
    EXPECT_TRUE(copy.sameAs(original));
}

TEST(DataSetTest, FailedSaveLeavesTheOldFileIntact)
{
    CTempFolder folder;
    const std::string path = folder.file("keep.bin");
    CTestDataSet old = makeSample(5);
    ASSERT_EQ(old.saveToFile(cs(path)), nullptr);
    const Bytes before = readWholeFile(path);

    // The failure comes after more than one full buffer went to the disk.
    CTestDataSet failing = makeSample(30000);
    // 20000 values of 4 bytes make 80000 bytes that are written before the error is raised.
    failing.failAfterValues = 20000;
    const ErrorInfo e = takeError(failing.saveToFile(cs(path)));
    // The first word of the raised text, which starts with @, is not part of the message.
    EXPECT_EQ(e.message, "Injected save failure.");
    EXPECT_GE(e.lines, 3);
    EXPECT_EQ(readWholeFile(path), before);
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"keep.bin"}));
}

TEST(DataSetTest, SaveIntoAMissingFolderFails)
{
    CTempFolder folder;
    const std::string path = folder.file("missing/set.bin");
    CTestDataSet d = makeSample(3);
    const ErrorInfo e = takeError(d.saveToFile(cs(path)));
    EXPECT_TRUE(e.failed);
    EXPECT_NE(e.message.find("for rewriting"), std::string::npos);
    // The save must not create the missing folder on its way to failing.
    EXPECT_TRUE(folderEntries(folder.path()).empty());
}

TEST(DataSetTest, TargetThatCannotBeReplacedIsKept)
{
    CTempFolder folder;
    // A folder with a file in it cannot be replaced by a file.
    const std::string path = folder.file("occupied");
    std::filesystem::create_directory(path);
    writeWholeFile(path + "/inside", Bytes{1});
    CTestDataSet d = makeSample(3);
    const ErrorInfo e = takeError(d.saveToFile(cs(path)));
    // rfind with position 0 can match at the start alone, so this tests how the message begins and
    // leaves the rest open. The error concerns the replacing, so the data had been written by then
    // and its temporary file must be gone again.
    EXPECT_EQ(e.message.rfind("Unable to replace file '" + path + "'", 0), 0u);
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"occupied"}));
    EXPECT_EQ(readWholeFile(path + "/inside"), Bytes{1});
}

TEST(DataSetTest, LoadOfNothingFailsWithTheOpenError)
{
    CTempFolder folder;
    CTestDataSet d;
    const ErrorInfo e = takeError(d.loadFromResource(cs(folder.file("nothing"))));
    EXPECT_NE(e.message.find("for reading"), std::string::npos);
    EXPECT_GE(e.lines, 4);
}

TEST(DataSetTest, TruncatedBufferFails)
{
    CTestDataSet original = makeSample(20);
    CByteBuffer bytes;
    ASSERT_EQ(original.saveToBuffer(bytes), nullptr);
    // Each cut is shorter than the full data, so at least one byte is missing and the load must
    // fail. Steps of 7 let the cuts fall inside different fields, from the empty buffer to the
    // blob at the end.
    for (int cut = 0; cut < bytes.size(); cut += 7)
    {
        CByteBuffer part(cut);
        if (cut > 0)
            std::memcpy(part.data(), bytes.data(), size_t(cut));
        CTestDataSet copy;
        EXPECT_TRUE(takeError(copy.loadFromBuffer(part)).failed) << cut;
    }
}

} // namespace
