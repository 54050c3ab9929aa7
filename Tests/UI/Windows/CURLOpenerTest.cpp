/*
 * Checks which links the opener object hands to the desktop's launcher and in what form. Each
 * table row sets a link as the object's attribute, runs its "open-url" event and reads the
 * commands recorded by the headless launcher. Refused links leave that record empty, yet the event
 * still succeeds. A separate test covers an opener without a link and one without a platform
 * context.
 */
#include "WindowsTestSupport.h"

#include "UI/Windows/CURLOpener.h"

#include <string>
#include <vector>

using namespace zun;

namespace
{

struct LinkCase
{
    const char* name;
    const char* url;
    const char* argument; // what the launcher gets after "xdg-open"; null when refused
};

// Accepted rows use http, https or mailto in any letter case and need something after the scheme.
// Blanks are the only characters rewritten, one by one: "a b  c" becomes "a%20b%20%20c", while an
// existing "%20" keeps its percent sign.
const LinkCase kLinks[] = {
    {"PlainHttps", "https://example.org/manual", "https://example.org/manual"},
    {"EveryBlankBecomesPercent20", "https://example.org/a b  c", "https://example.org/a%20b%20%20c"},
    {"AmpersandStaysAsItIs", "http://example.org/?a=1&b=2", "http://example.org/?a=1&b=2"},
    {"BlanksAndAmpersands", "https://example.org/?q=a b&r=c", "https://example.org/?q=a%20b&r=c"},
    {"EncodedBlankIsNotEncodedTwice", "https://example.org/a%20b", "https://example.org/a%20b"},
    {"ShellCharactersAreJustText", "https://example.org/$(reboot);`id`|x",
     "https://example.org/$(reboot);`id`|x"},
    {"Mailto", "mailto:support@example.org?subject=Hi there",
     "mailto:support@example.org?subject=Hi%20there"},
    {"SchemeLetterCaseAside", "HTTPS://example.org", "HTTPS://example.org"},
    {"FileIsRefused", "file:///etc/passwd", nullptr},
    {"JavascriptIsRefused", "javascript:alert(1)", nullptr},
    {"OptionLookalikeIsRefused", "--help", nullptr},
    {"EmptyIsRefused", "", nullptr},
    {"SchemeAloneIsRefused", "https://", nullptr},
};

class URLOpenerTest : public wintest::SharedObjectTest, public testing::WithParamInterface<LinkCase>
{
};

TEST_P(URLOpenerTest, TheLauncherGetsTheLinkAsOneArgument)
{
    const LinkCase& c = GetParam();
    platform::CHeadlessPlatformContext context;
    wintest::EditorTree tree(&context);
    CObject* opener = tree.add(tree.root, "ui:url-opener", "site", {{"url", c.url}});
    CAttrMap args;
    // An unrelated argument shows that the event takes its link from the attribute and tolerates
    // extra input.
    args["ignored"].setInt(1);
    // Holds for refused links as well: a refusal shows only in the empty launch record, not as an
    // error.
    EXPECT_EQ(opener->runEvent(CString("open-url"), args), nullptr);
    if (!c.argument)
    {
        EXPECT_TRUE(context.launcher().launched.empty());
        return;
    }
    ASSERT_EQ(context.launcher().launched.size(), 1u);
    // Compares the whole argument list, so the link must be a single element after the program
    // name. A row such as "$(reboot);`id`|x" therefore has to arrive unsplit and unexpanded.
    EXPECT_EQ(context.launcher().launched[0], (std::vector<std::string>{"xdg-open", c.argument}));
}

// The row's name becomes part of the test name, so it must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Links, URLOpenerTest, testing::ValuesIn(kLinks),
                         [](const auto& info) { return std::string(info.param.name); });

class URLOpenerEdgeTest : public wintest::SharedObjectTest
{
};

TEST_F(URLOpenerEdgeTest, WithoutALinkOrAContextNothingIsLaunchedAndTheEventSucceeds)
{
    platform::CHeadlessPlatformContext context;
    wintest::EditorTree tree(&context);
    // No url attribute is given, so the event has nothing to open.
    CObject* opener = tree.add(tree.root, "ui:url-opener", "site");
    EXPECT_EQ(opener->runEvent(CString("open-url")), nullptr);
    EXPECT_TRUE(context.launcher().launched.empty());

    // With a null context there is no launcher to ask, so the event's result is all that can be
    // checked. The link is one the table accepts, which leaves the absent context as the only
    // obstacle.
    wintest::EditorTree bare(nullptr);
    CObject* lost = bare.add(bare.root, "ui:url-opener", "site", {{"url", "https://example.org"}});
    EXPECT_EQ(lost->runEvent(CString("open-url")), nullptr);
}

} // namespace
