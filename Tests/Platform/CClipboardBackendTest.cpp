/*
 * Checks how flavour names match a requested type, how the in-memory clipboard stores items, and
 * how the active backend is swapped. The matching rules run from a table, one test per row. The
 * storage test drives a single board through a fixed sequence, so its later expectations rest on
 * the earlier puts. The last test changes state shared by the whole program and has to restore it.
 */
#include "Platform/CClipboardBackend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zun::platform;

namespace
{

struct ConformCase
{
    const char* flavour;
    const char* type;
    bool conforms;
};

class FlavourConformsTest : public testing::TestWithParam<ConformCase>
{
};

TEST_P(FlavourConformsTest, SameTypeOrAnyPlainTextAsPlainText)
{
    EXPECT_EQ(flavourConformsTo(GetParam().flavour, GetParam().type), GetParam().conforms);
}

// The relation runs one way: UTF-16 text conforms to plain text, but plain text does not conform
// to UTF-8. A shared prefix is not enough, as "text/plainx" shows; a parameter after a semicolon
// is accepted.
const ConformCase kConformCases[] = {
    {kFlavourUtf8Text, kFlavourUtf8Text, true},
    {"TEXT/PLAIN;CHARSET=UTF-8", kFlavourUtf8Text, true},
    {kFlavourUtf8Text, kFlavourUtf16Text, false},
    {kFlavourUtf16Text, kFlavourPlainText, true},
    {"text/plain;charset=iso-8859-1", kFlavourPlainText, true},
    {kFlavourPlainText, kFlavourPlainText, true},
    {kFlavourPlainText, kFlavourUtf8Text, false},
    {"text/plainx", kFlavourPlainText, false},
    {"text/html", kFlavourPlainText, false},
    {"image/png", kFlavourPlainText, false},
    {"", kFlavourPlainText, false},
};
INSTANTIATE_TEST_SUITE_P(Types, FlavourConformsTest, testing::ValuesIn(kConformCases));

std::vector<uint8_t> bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(LocalClipboardTest, ItemsKeepTheirFlavoursInOrder)
{
    CLocalClipboard board;
    int count = -1;
    ASSERT_TRUE(board.itemCount(count));
    EXPECT_EQ(count, 0);
    const std::string a = "first", b = "second", c = "again";
    ASSERT_TRUE(board.putFlavour(0, "image/png", reinterpret_cast<const uint8_t*>(a.data()), a.size()));
    ASSERT_TRUE(board.putFlavour(0, kFlavourUtf8Text, reinterpret_cast<const uint8_t*>(b.data()), b.size()));
    ASSERT_TRUE(board.putFlavour(1, kFlavourPlainText, nullptr, 0));
    // Putting a flavour that the item already has replaces its data but keeps its place, so
    // "image/png" is still listed first below.
    ASSERT_TRUE(board.putFlavour(0, "image/png", reinterpret_cast<const uint8_t*>(c.data()), c.size()));
    EXPECT_FALSE(board.putFlavour(3, kFlavourPlainText, nullptr, 0)); // beyond the next item
    EXPECT_FALSE(board.putFlavour(0, "", nullptr, 0));
    // A null pointer is accepted with length 0, as for item 1 above, but refused with a length.
    EXPECT_FALSE(board.putFlavour(0, kFlavourPlainText, nullptr, 4));

    ASSERT_TRUE(board.itemCount(count));
    EXPECT_EQ(count, 2);
    std::vector<std::string> flavours;
    ASSERT_TRUE(board.itemFlavours(0, flavours));
    EXPECT_EQ(flavours, (std::vector<std::string>{"image/png", kFlavourUtf8Text}));
    std::vector<uint8_t> data;
    ASSERT_TRUE(board.flavourData(0, "image/png", data));
    EXPECT_EQ(data, bytes(c));
    ASSERT_TRUE(board.flavourData(1, kFlavourPlainText, data));
    // The vector still held "again" from the previous call, so this also shows that old content is
    // cleared.
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(board.flavourData(1, kFlavourUtf8Text, data));
    EXPECT_FALSE(board.flavourData(2, kFlavourPlainText, data));
    EXPECT_FALSE(board.itemFlavours(-1, flavours));

    ASSERT_TRUE(board.clear());
    ASSERT_TRUE(board.itemCount(count));
    EXPECT_EQ(count, 0);
}

TEST(ClipboardBackendTest, InstalledBackendReplacesTheLocalOneUntilRemoved)
{
    CClipboardBackend& local = clipboardBackend();
    CLocalClipboard other;
    setClipboardBackend(&other);
    EXPECT_EQ(&clipboardBackend(), &other);
    // Must come before the test ends, because other is a local object and the installed pointer
    // would outlive it.
    setClipboardBackend(nullptr);
    EXPECT_EQ(&clipboardBackend(), &local);
}

} // namespace
