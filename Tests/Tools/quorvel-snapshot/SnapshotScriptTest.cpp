// The snapshot script parser: each step's operands, comments and blank lines,
// and bad lines failing with their line number and step.
#include "CSnapshotScript.h"

#include <gtest/gtest.h>

#include <string>

using namespace zun::snapshot;

namespace
{

// One script uses every step keyword, so the parsed steps can be checked field by field, by index.
// The unusual spellings are deliberate: a comment after a path, a CRLF ending, doubled spaces and
// a last line without a newline.
TEST(SnapshotScriptTest, EveryStep)
{
    const CScriptResult r = parseSnapshotScript("# a comment\n"
                                                "move 10 20.5\n"
                                                "\n"
                                                "move ui.main-window.x   # the view's centre\n"
                                                "press\n"
                                                "drag -3 4\n"
                                                "release 1\n"
                                                "wheel -2.5\n"
                                                "key return\n"
                                                "key 12 up\r\n"
                                                "type  a b#\n"
                                                "open ui.popup-opener\n"
                                                "ticks 3\n"
                                                "blocks 100000\n"
                                                "snap out_1-2.x.png");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.steps.size(), 13u);
    const CStep& move = r.steps[0];
    EXPECT_EQ(move.kind, CStepKind::kMove);
    EXPECT_EQ(move.line, 2);
    EXPECT_EQ(move.x, 10.0);
    EXPECT_EQ(move.y, 20.5);
    EXPECT_FALSE(move.atPath);
    EXPECT_EQ(r.steps[1].line, 4);
    // A single operand is taken as a view path and kept in text; two operands are coordinates in x
    // and y.
    EXPECT_TRUE(r.steps[1].atPath);
    EXPECT_EQ(r.steps[1].text, "ui.main-window.x");
    EXPECT_EQ(r.steps[2].kind, CStepKind::kPress);
    // A press without an operand means button 0.
    EXPECT_EQ(r.steps[2].number, 0);
    EXPECT_EQ(r.steps[3].kind, CStepKind::kDrag);
    EXPECT_EQ(r.steps[3].x, -3.0);
    EXPECT_EQ(r.steps[4].kind, CStepKind::kRelease);
    EXPECT_EQ(r.steps[4].number, 1);
    // The wheel amount travels in y, the field that holds the vertical coordinate of a move or
    // drag.
    EXPECT_EQ(r.steps[5].y, -2.5);
    // A named key is turned into its number while parsing. Direction 0 means that none was given,
    // and "up" is -1.
    EXPECT_EQ(r.steps[6].number, 36);
    EXPECT_EQ(r.steps[6].keyDirection, 0);
    EXPECT_EQ(r.steps[7].number, 12);
    // This line ends in CRLF: had the \r stayed on the operand, "up\r" would not match a
    // direction.
    EXPECT_EQ(r.steps[7].keyDirection, -1);
    // The text runs to the comment, trimmed; spaces inside stay.
    EXPECT_EQ(r.steps[8].text, "a b");
    EXPECT_EQ(r.steps[9].kind, CStepKind::kOpen);
    EXPECT_EQ(r.steps[10].number, 3);
    EXPECT_EQ(r.steps[11].kind, CStepKind::kBlocks);
    // 100000 is the largest count accepted; the bad cases below refuse 100001.
    EXPECT_EQ(r.steps[11].number, 100000);
    EXPECT_EQ(r.steps[12].text, "out_1-2.x.png");
    EXPECT_EQ(r.steps[12].line, 15);
}

TEST(SnapshotScriptTest, EmptyScriptHasNoSteps)
{
    // No text, bare newlines, and a comment followed by a line of blanks and a tab: a script
    // without steps is valid, not an error.
    for (const char* text : {"", "\n\n", "# only\n  \t\n"})
    {
        const CScriptResult r = parseSnapshotScript(text);
        EXPECT_TRUE(r.ok()) << r.error;
        EXPECT_TRUE(r.steps.empty());
    }
}

struct BadCase
{
    const char* script;
    const char* error; // the message starts with this
};

class SnapshotScriptBadTest : public testing::TestWithParam<BadCase>
{
};

TEST_P(SnapshotScriptBadTest, FailsWithLineAndStep)
{
    const CScriptResult r = parseSnapshotScript(GetParam().script);
    EXPECT_FALSE(r.ok());
    // A failed parse hands back no partial script: in "ticks 1\nfly 3" the valid first step is
    // dropped too.
    EXPECT_TRUE(r.steps.empty());
    EXPECT_EQ(r.error.rfind(GetParam().error, 0), 0u) << r.error;
}

// Rows sit on the edges of each rule: step names are case-sensitive, 1e300 is refused though
// finite, and the twenty-digit count exceeds 64 bits. In "type   # nothing" the comment is cut
// first, which leaves no text.
const BadCase kBadCases[] = {
    {"ticks 1\nfly 3", "line 2: fly: unknown step"},
    {"MOVE 1 2", "line 1: MOVE: unknown step"},
    {"move", "line 1: move: expects X Y or a view path"},
    {"move 1 2 3", "line 1: move: expects X Y"},
    {"move 1 nan", "line 1: move: coordinates must be numbers"},
    {"move 1e300 0", "line 1: move: coordinates must be numbers"},
    {"move a..b", "line 1: move: not a view path"},
    {"move ../etc", "line 1: move: not a view path"},
    {"\n\ndrag 1 2 3", "line 3: drag: expects X Y"},
    {"press 5", "line 1: press: the button is a number from 0 to 4"},
    {"release -1", "line 1: release: the button is a number from 0 to 4"},
    {"press 1 2", "line 1: press: expects at most a button number"},
    {"wheel", "line 1: wheel: expects one number"},
    {"wheel up", "line 1: wheel: expects one number"},
    {"key", "line 1: key: expects a key"},
    {"key bogus", "line 1: key: unknown key 'bogus'"},
    {"key 128", "line 1: key: unknown key"},
    {"key 1 sideways", "line 1: key: the direction is down or up"},
    {"type", "line 1: type: expects the text"},
    {"type   # nothing", "line 1: type: expects the text"},
    {"open", "line 1: open: expects the opener's view path"},
    {"open a/b", "line 1: open: expects the opener's view path"},
    {"ticks 0", "line 1: ticks: expects a count from 1 to 100000"},
    {"ticks 100001", "line 1: ticks: expects a count"},
    {"blocks 2x", "line 1: blocks: expects a count"},
    {"blocks 99999999999999999999", "line 1: blocks: expects a count"},
    {"snap", "line 1: snap: expects a file name"},
    {"snap a.jpg", "line 1: snap: expects a file name"},
    {"snap ../a.png", "line 1: snap: expects a file name"},
    {"snap /tmp/a.png", "line 1: snap: expects a file name"},
    {"snap .png", "line 1: snap: expects a file name"},
    {"snap a b.png", "line 1: snap: expects a file name"},
};

// Without a name generator the tests are numbered by row, so a row inserted in the middle
// renumbers those after it; the failure output shows the actual error.
INSTANTIATE_TEST_SUITE_P(Cases, SnapshotScriptBadTest, testing::ValuesIn(kBadCases));

TEST(SnapshotScriptTest, LongTextIsRefused)
{
    // One byte over the limit. The message below spells out 4096, so a change to kMaxTextLength
    // must be made there too.
    const CScriptResult r = parseSnapshotScript("type " + std::string(kMaxTextLength + 1, 'a'));
    EXPECT_EQ(r.error, "line 1: type: the text is longer than 4096 bytes");
}

TEST(SnapshotScriptTest, LongStepNameIsShortenedInTheError)
{
    // An unknown step name is quoted in the error, so its length is bounded: of 1000 letters only
    // the first 40 appear.
    const CScriptResult r = parseSnapshotScript(std::string(1000, 'z'));
    EXPECT_EQ(r.error, "line 1: " + std::string(40, 'z') + ": unknown step");
}

TEST(SnapshotScriptTest, BinaryBytesFailCleanly)
{
    // The explicit length, 8 + 3 + 3 = 14 bytes, carries the text past its NUL. Built from the
    // pointer alone, the string would end after "ticks 1\n" and parse without error.
    const std::string bytes("ticks 1\n\x00\xff\x01 2\n", 14);
    const CScriptResult r = parseSnapshotScript(bytes);
    EXPECT_FALSE(r.ok());
    // Bytes that are no text show as '?' in the message.
    EXPECT_EQ(r.error, "line 2: ???: unknown step");
}

} // namespace
