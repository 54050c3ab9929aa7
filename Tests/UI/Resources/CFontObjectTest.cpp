// Font objects: styles by child name from the embedded fonts, skipped children,
// unknown styles, failing resources.
#include "Other/Graphics/CFont.h"
#include "UI/Resources/CFontObject.h"

#include "ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using restest::errorText;
using zun::CFont;
using zun::CFontObject;

class FontObject : public restest::SharedTree
{
};

std::string style(const char* name, const char* file, const char* isStyle = "true")
{
    return std::string("<core:object _name=\"") + name + "\" is-font-style=\"" + isStyle +
           "\" file=\"../../../Gfx/Fonts/" + file + "\"/>";
}

// "regular" and "bold" fill slots 3 and 0 with the fonts their files name; the
// other three stay null.
TEST_F(FontObject, DeclaredStylesFillTheirSlots)
{
    ASSERT_EQ(errorText(loadShared("<shared><core:object _name=\"font\"><font _name=\"base\">" +
                                   style("regular", "base.fnt") + style("bold", "title.fnt") +
                                   "</font></core:object></shared>")),
              "");
    auto* object = find<CFontObject>("font.base");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->fontCount(), 5);
    ASSERT_NE(object->font(CFontObject::kRegular), nullptr);
    ASSERT_NE(object->font(CFontObject::kBold), nullptr);
    EXPECT_EQ(object->font(CFontObject::kBoldItalic), nullptr);
    EXPECT_EQ(object->font(CFontObject::kItalic), nullptr);
    EXPECT_EQ(object->font(CFontObject::kSuperscript), nullptr);
    EXPECT_EQ(object->font(CFontObject::kRegular)->ascent, 16.5);
    EXPECT_EQ(object->font(CFontObject::kBold)->ascent, 16.625); // title.fnt
    EXPECT_EQ(object->font(CFontObject::kRegular)->imageCount(), 8711);
    EXPECT_EQ(m_shared->findObject("shared::font.base"), object);
}

struct SkipCase
{
    const char* name;
    const char* isStyle; // nullptr: attribute absent
};

class FontObjectSkips : public FontObject, public testing::WithParamInterface<SkipCase>
{
};

// A child that is not a style entry is skipped, whatever its name.
TEST_P(FontObjectSkips, NonStyleChildIgnored)
{
    const SkipCase& tc = GetParam();
    std::string child = std::string("<core:object _name=\"") + tc.name + "\"";
    if (tc.isStyle)
        child += std::string(" is-font-style=\"") + tc.isStyle + "\"";
    child += " file=\"../../../Gfx/Fonts/missing.fnt\"/>";
    ASSERT_EQ(errorText(loadShared("<shared><font _name=\"f\">" + style("superscript", "small.fnt") + child +
                                   "</font></shared>")),
              "");
    auto* object = find<CFontObject>("f");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->font(CFontObject::kRegular), nullptr);
    ASSERT_NE(object->font(CFontObject::kSuperscript), nullptr);
    EXPECT_EQ(object->font(CFontObject::kSuperscript)->height, 12.0);
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontObjectSkips,
                         testing::Values(SkipCase{"regular", nullptr}, SkipCase{"regular", "false"},
                                         SkipCase{"oblique", "0"}));

// An unknown style name ends the pass with the error naming it; the styles
// before it are loaded, those after it are not.
TEST_F(FontObject, UnknownStyleStopsThePass)
{
    ASSERT_EQ(errorText(loadShared("<shared><font _name=\"f\">" + style("regular", "base.fnt") +
                                   "</font></shared>")),
              "");
    auto* object = find<CFontObject>("f");
    ASSERT_NE(object, nullptr);
    for (const char* name : {"oblique", "bold"})
    {
        zun::CObject* entry = nullptr;
        ASSERT_EQ(errorText(object->addChild(entry, "core:object", name, false)), "");
        ASSERT_EQ(errorText(entry->setAttr("is-font-style", "true", true)), "");
        ASSERT_EQ(errorText(entry->setAttr("file", "../../../Gfx/Fonts/base_b.fnt", true)), "");
    }
    const std::string text = errorText(object->initChilds());
    EXPECT_NE(text.find("Unknown font style 'oblique'."), std::string::npos) << text;
    EXPECT_NE(text.find("// f"), std::string::npos) << text;
    EXPECT_NE(object->font(CFontObject::kRegular), nullptr);
    EXPECT_EQ(object->font(CFontObject::kBold), nullptr);
}

// The same from a document: the load fails with the error.
TEST_F(FontObject, UnknownStyleFailsTheDocument)
{
    const std::string text = errorText(
        loadShared("<shared><font _name=\"f\">" + style("oblique", "base.fnt") + "</font></shared>"));
    EXPECT_NE(text.find("Unknown font style 'oblique'."), std::string::npos) << text;
}

// A missing resource is an error naming the object; a style declared twice
// keeps the later font.
TEST_F(FontObject, MissingResourceAndRepeatedStyle)
{
    const std::string text = errorText(
        loadShared("<shared><font _name=\"f\">" + style("italic", "nope.fnt") + "</font></shared>"));
    EXPECT_NE(text.find("f"), std::string::npos);
    EXPECT_FALSE(text.empty());
    ASSERT_EQ(errorText(loadShared("<shared><font _name=\"g\">" + style("regular", "base.fnt") +
                                   style("regular", "micro.fnt") + "</font></shared>")),
              "");
    auto* object = find<CFontObject>("g");
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->font(CFontObject::kRegular), nullptr);
    EXPECT_EQ(object->font(CFontObject::kRegular)->ascent, 15.5); // micro.fnt
}

TEST(FontObjectStyles, NamesToSlots)
{
    EXPECT_EQ(CFontObject::styleOf("bold"), 0);
    EXPECT_EQ(CFontObject::styleOf("bold-italic"), 1);
    EXPECT_EQ(CFontObject::styleOf("italic"), 2);
    EXPECT_EQ(CFontObject::styleOf("regular"), 3);
    EXPECT_EQ(CFontObject::styleOf("superscript"), 4);
    EXPECT_EQ(CFontObject::styleOf("Regular"), -1);
    EXPECT_EQ(CFontObject::styleOf(""), -1);
}

} // namespace
