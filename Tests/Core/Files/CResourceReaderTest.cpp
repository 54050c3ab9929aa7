/*
 * Checks reading of named resources built into the program, and the fallback to files on disk. A
 * table entry pairs a name with bytes that begin with a four-byte count; registering a table makes
 * its names available to a reader's open. Tests that need the built-in fixtures therefore register
 * them before opening, then compare sizes, contents and positions. Calls on the reader return null
 * for success and an error object otherwise.
 */
#include "Core/Files/CResourceReader.h"

#include "StreamTestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace zun
{
// Made at build time from the files in ResourceFixtures (Tests/Core/CMakeLists.txt).
extern const CResourceTableEntry testResources[];
} // namespace zun

namespace
{

using namespace zuntest;
using zun::CResourceReader;
using zun::CString;

void registerFixtures()
{
    // The static initialiser runs once per process, so each test can call this regardless of which
    // tests run. The comma expression turns the call into a value to store.
    static const bool once = (zun::registerResources(zun::testResources), true);
    (void)once;
}

Bytes readAll(CResourceReader& reader)
{
    int64_t size = 0;
    EXPECT_EQ(reader.getSize(size), nullptr);
    Bytes out(static_cast<size_t>(size));
    // An empty vector's data() may be null, so a zero size skips the read.
    if (size > 0)
    {
        EXPECT_EQ(reader.read(out.data(), uint32_t(size)), nullptr);
    }
    return out;
}

TEST(EmbeddedResourceTest, TableHoldsTheFilesInOrderWithTheirCounts)
{
    std::vector<std::string> names;
    std::vector<uint32_t> counts;
    // A null data pointer ends the table. An empty resource does not, since its data still points
    // at a count of 0.
    for (const zun::CResourceTableEntry* e = zun::testResources; e->data; ++e)
    {
        names.emplace_back(e->name);
        uint32_t count = 0;
        // Copied rather than cast, because the bytes need not be aligned for a uint32_t.
        std::memcpy(&count, e->data, 4);
        counts.push_back(count);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"hello.txt", "../../../Gfx/Fonts/bytes.fnt", "empty.dat"}));
    EXPECT_EQ(counts, (std::vector<uint32_t>{18, 256, 0}));
}

TEST(EmbeddedResourceTest, ResourceIsReadInPlaceByName)
{
    registerFixtures();
    CResourceReader reader;
    ASSERT_EQ(reader.open(CString("hello.txt")), nullptr);
    const zun::CResourceData& entry = zun::resourceRegistry()[CString("hello.txt")];
    EXPECT_EQ(reader.getDataPtr(), entry.data);
    EXPECT_EQ(entry.size, 18u);
    const Bytes text = readAll(reader);
    EXPECT_EQ(std::string(text.begin(), text.end()), "Hello, resources.\n");
    EXPECT_EQ(reader.getDataPtr(), nullptr);

    uint8_t extra = 0;
    EXPECT_EQ(takeError(reader.read(&extra, 1)).lines, 3); // message, reader, resource reader
    // Position 18 equals the size and is allowed as the end; 19 is past it and fails.
    ASSERT_EQ(reader.setPosition(18), nullptr);
    EXPECT_TRUE(takeError(reader.setPosition(19)).failed);
}

TEST(EmbeddedResourceTest, BinaryResourceUnderAPathName)
{
    registerFixtures();
    CResourceReader reader;
    ASSERT_EQ(reader.open(CString("../../../Gfx/Fonts/bytes.fnt")), nullptr);
    const Bytes bytes = readAll(reader);
    ASSERT_EQ(bytes.size(), 256u);
    // Byte i holds i, so every value from 0 to 255 must come through unchanged.
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], uint8_t(i)) << i;
}

TEST(EmbeddedResourceTest, EmptyResource)
{
    registerFixtures();
    CResourceReader reader;
    ASSERT_EQ(reader.open(CString("empty.dat")), nullptr);
    int64_t size = -1;
    ASSERT_EQ(reader.getSize(size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(reader.getDataPtr(), nullptr);
    // Goes in as the bytes wanted, 10, and comes back as the bytes read, 0, without an error.
    uint32_t count = 10;
    uint8_t buffer[10];
    ASSERT_EQ(reader.readAvailable(buffer, count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(ResourceRegistryTest, LaterRecordOfTheSameNameWins)
{
    // Count 3 in little-endian order, then three bytes of content. Static storage lets the arrays
    // outlive the test, as registry entries may still point at them.
    static const uint8_t first[] = {3, 0, 0, 0, 'o', 'n', 'e'};
    static const uint8_t second[] = {2, 0, 0, 0, 'i', 'i'};
    static const zun::CResourceTableEntry table[] = {
        {first, "registry-test-twice"}, {second, "registry-test-twice"}, {nullptr, nullptr}};
    zun::registerResources(table);
    CResourceReader reader;
    ASSERT_EQ(reader.open(CString("registry-test-twice")), nullptr);
    const Bytes bytes = readAll(reader);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ii");
}

TEST(ResourceReaderTest, MissingNameOpensAsAFile)
{
    CTempFolder folder;
    const std::string path = folder.file("plain.bin");
    writeWholeFile(path, Bytes{'f', 'i', 'l', 'e'});
    CResourceReader reader;
    // No resource has this temporary path as its name, so open falls back to the file.
    ASSERT_EQ(reader.open(cs(path)), nullptr);
    EXPECT_EQ(reader.getDataPtr(), nullptr);
    const Bytes bytes = readAll(reader);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "file");
    uint8_t extra = 0;
    EXPECT_EQ(takeError(reader.read(&extra, 1)).message,
              "Unable to read from file '" + path + "' (required 1 bytes, read 0 bytes).");
}

TEST(ResourceReaderTest, NeitherResourceNorFileFails)
{
    CTempFolder folder;
    const std::string path = folder.file("absent.bin");
    CResourceReader reader;
    // The message is that of the file attempt.
    const ErrorInfo e = takeError(reader.open(cs(path)));
    EXPECT_EQ(e.message,
              "Unable to open file '" + path + "' for reading (error " + std::to_string(ENOENT) + ").");
    EXPECT_EQ(e.lines, 3);
    uint8_t b = 0;
    // After a failed open, reading returns an error too.
    EXPECT_TRUE(takeError(reader.read(&b, 1)).failed);
}

TEST(ResourceReaderTest, UnopenedReaderFailsCleanly)
{
    CResourceReader reader;
    uint8_t b = 0;
    int64_t value = 0;
    EXPECT_EQ(reader.getDataPtr(), nullptr);
    EXPECT_TRUE(takeError(reader.read(&b, 1)).failed);
    EXPECT_TRUE(takeError(reader.skip(1)).failed);
    EXPECT_TRUE(takeError(reader.getSize(value)).failed);
}

} // namespace
