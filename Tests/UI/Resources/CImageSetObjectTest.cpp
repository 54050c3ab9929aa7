// Image-set objects: loading by "file" (the document's first file when first
// asked for), keeping the set on empty or failing names, and finding images by
// object path and range name.
#include "Core/Containers/CBuffer.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "UI/Resources/CImageSetObject.h"

#include "ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace
{

using restest::errorText;
using zun::CImage;
using zun::CImageSet;
using zun::CImageSetObject;

// An image with one small raw layer whose advance tells the images apart.
CImage* makeImage(double tag)
{
    auto* layer = new zun::CImageLayer;
    const uint8_t pixels[4] = {0, 80, 160, 255};
    layer->init(0, 2, 2, 0, 0, 0, 0, 0, 1, -1, pixels, 8, 2.0, tag);
    layer->data.setSize(4);
    std::memcpy(layer->data.data(), pixels, 4);
    auto* image = new CImage;
    image->addLayer(layer);
    return image;
}

// Registers bytes under a resource name (the records stay for the process).
void registerBytes(const char* name, const uint8_t* data, uint32_t size)
{
    static std::deque<std::vector<uint8_t>> storage;
    static std::deque<zun::CResourceTableEntry> tables;
    std::vector<uint8_t> record(4 + size_t(size));
    std::memcpy(record.data(), &size, 4);
    std::memcpy(record.data() + 4, data, size);
    storage.push_back(std::move(record));
    tables.push_back({storage.back().data(), name});
    tables.push_back({nullptr, nullptr});
    zun::registerResources(&tables[tables.size() - 2]);
}

void registerSet(const char* name, CImageSet& set)
{
    zun::CByteBuffer bytes;
    ASSERT_EQ(set.saveToBuffer(bytes), nullptr);
    registerBytes(name, bytes.data(), uint32_t(bytes.size()));
}

class ImageSetObject : public restest::SharedTree
{
protected:
    void SetUp() override
    {
        SharedTree::SetUp();
        static const bool once = []
        {
            CImageSet a;
            a.setImage(0, makeImage(10));
            a.setImage(3, makeImage(13));
            a.setImage(5, makeImage(15));
            a.setRange("HR", {3, 4});
            a.setRange("Hole", {4, 4});
            a.setRange("Far", {9, 9});
            registerSet("test/a.is", a);
            CImageSet b; // slot 0 empty
            b.setImage(2, makeImage(22));
            b.setRange("two", {2, 2});
            registerSet("test/b.is", b);
            // A resource that opens but does not decode: a's first bytes.
            zun::CByteBuffer bytes;
            EXPECT_EQ(a.saveToBuffer(bytes), nullptr);
            registerBytes("test/junk.is", bytes.data(), std::min<uint32_t>(uint32_t(bytes.size()), 10));
            return true;
        }();
        (void)once;
    }

    static double tagOf(const CImage* image) { return image ? image->layer(0)->advance : -1.0; }
};

TEST_F(ImageSetObject, LoadsTheFileAttribute)
{
    ASSERT_EQ(errorText(loadShared(
                  "<shared><core:object _name=\"is\"><imageset _name=\"button\" file=\"test/a.is\"/>"
                  "</core:object></shared>")),
              "");
    auto* object = find<CImageSetObject>("is.button");
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->imageSet(), nullptr);
    EXPECT_EQ(object->imageSet()->imageCount(), 6);
}

// An empty name keeps the set; a missing resource is an error naming the object
// and keeps it too; a good name replaces it.
TEST_F(ImageSetObject, ChangesOfTheFile)
{
    ASSERT_EQ(errorText(loadShared("<shared><imageset _name=\"s\" file=\"test/a.is\"/></shared>")), "");
    auto* object = find<CImageSetObject>("s");
    ASSERT_NE(object, nullptr);
    const CImageSet* first = object->imageSet();
    ASSERT_NE(first, nullptr);

    EXPECT_EQ(errorText(object->setAttr("file", "", true)), "");
    EXPECT_EQ(object->imageSet(), first);

    const std::string text = errorText(object->setAttr("file", "test/missing.is", true));
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.find("CImageSetObject"), std::string::npos) << text;
    EXPECT_EQ(object->imageSet(), first);
    EXPECT_EQ(object->imageSet()->imageCount(), 6);

    EXPECT_EQ(errorText(object->setAttr("file", "test/b.is", true)), "");
    ASSERT_NE(object->imageSet(), nullptr);
    EXPECT_EQ(object->imageSet()->imageCount(), 3);
}

// The document's first file is decoded when the set is first asked for: a file
// that opens but does not decode passes the load and gives no set (the images of
// a process that never draws are never decoded); a later good file loads at once.
TEST_F(ImageSetObject, TheFirstFileDecodesWhenFirstAskedFor)
{
    ASSERT_EQ(errorText(loadShared("<shared><imageset _name=\"j\" file=\"test/junk.is\"/></shared>")), "");
    auto* object = find<CImageSetObject>("j");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->imageSet(), nullptr);
    EXPECT_EQ(object->imageSet(), nullptr);
    // A later file that does not decode is the setter's error.
    EXPECT_FALSE(errorText(object->setAttr("file", "test/junk.is", true)).empty());
    EXPECT_EQ(errorText(object->setAttr("file", "test/a.is", true)), "");
    ASSERT_NE(object->imageSet(), nullptr);
    EXPECT_EQ(object->imageSet()->imageCount(), 6);
}

// Threads that ask for a set not yet decoded at once all get the one set.
TEST_F(ImageSetObject, ConcurrentFirstRequestsShareOneSet)
{
    ASSERT_EQ(errorText(loadShared("<shared><imageset _name=\"c\" file=\"test/a.is\"/></shared>")), "");
    auto* object = find<CImageSetObject>("c");
    ASSERT_NE(object, nullptr);
    constexpr int kThreads = 4;
    const CImageSet* seen[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([object, &seen, t] { seen[t] = object->imageSet(); });
    for (std::thread& t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    for (const CImageSet* s : seen)
    {
        EXPECT_EQ(s, seen[0]);
    }
    EXPECT_EQ(object->imageSet(), seen[0]);
    EXPECT_EQ(seen[0]->imageCount(), 6);
}

// A failing file during loading is the document's error.
TEST_F(ImageSetObject, MissingFileFailsTheDocument)
{
    EXPECT_FALSE(
        errorText(loadShared("<shared><imageset _name=\"s\" file=\"test/none.is\"/></shared>")).empty());
}

struct FindCase
{
    const char* path;
    const char* name;
    bool fallback;
    double expectedTag; // -1: null
};

class FindImage : public ImageSetObject, public testing::WithParamInterface<FindCase>
{
};

TEST_P(FindImage, ByPathAndRange)
{
    ASSERT_EQ(
        errorText(loadShared("<shared><core:object _name=\"is\"><imageset _name=\"a\" file=\"test/a.is\"/>"
                             "<imageset _name=\"b\" file=\"test/b.is\"/><imageset _name=\"empty\"/>"
                             "</core:object><core:object _name=\"plain\"/></shared>")),
        "");
    const FindCase& tc = GetParam();
    EXPECT_EQ(tagOf(CImageSetObject::findImage(tc.path, tc.name, tc.fallback)), tc.expectedTag);
}

INSTANTIATE_TEST_SUITE_P(ImageSets, FindImage,
                         testing::Values(FindCase{"is.a", "HR", false, 13},
                                         FindCase{"shared::is.a", "HR", false, 13},
                                         FindCase{"is.a", "", false, 10},        // no name: index 0
                                         FindCase{"is.a", "unknown", false, 10}, // unknown range: index 0
                                         FindCase{"is.a", "Hole", false, -1},    // empty slot
                                         FindCase{"is.a", "Hole", true, 10},     // ... falls back to slot 0
                                         FindCase{"is.a", "Far", false, -1},     // beyond the count
                                         FindCase{"is.b", "unknown", false, -1}, // slot 0 empty
                                         FindCase{"is.b", "unknown", true, -1}, // fallback to an empty slot 0
                                         FindCase{"is.b", "two", false, 22},
                                         FindCase{"is.empty", "", true, -1},    // no set loaded
                                         FindCase{"plain", "", true, -1},       // not an image-set object
                                         FindCase{"is.none", "HR", true, -1})); // no object

TEST(ImageSetObjectNoShared, FindsNothingWithoutTheSharedTree)
{
    restest::registerOnce();
    EXPECT_EQ(CImageSetObject::findImage("is.a", "HR", true), nullptr);
}

} // namespace
