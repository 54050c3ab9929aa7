// The read-out's editing keys as a table: length limit, accepted characters,
// word jumps and word deletes, the word-by-word history, selection keys, the
// clipboard keys and keys without a caret; then mouse placement at 59 % and
// 61 % of a glyph and the double click.
#include "ReadOutAltFixture.h"

#include "UI/Layout/CViewArea.h"

using namespace zun;
using namespace readoutalttest;

namespace
{

// These codes travel through the same int32_t as typed characters. They lie in Unicode's private
// use area from 0xE000, so none can collide with a character such as 'x' in the same key list.
enum : int32_t
{
    kDelete = 0xE003,
    kBackspace = 0xE004,
    kEnd = 0xE008,
    kLeft = 0xE00B,
    kRight = 0xE00C,
    kSelectAll = 0xE014,
    kCut = 0xE015,
    kCopy = 0xE016,
    kPaste = 0xE017,
    kUndo = 0xE018,
    kRedo = 0xE019,
};

// Left-out modifiers default to false, so {'x'} is a plain key, {kLeft, true} is Ctrl+Left and
// {kRight, false, true} is Shift+Right.
struct Key
{
    int32_t code;
    bool ctrl = false;
    bool shift = false;
};

// A row holds the starting state, the keys and the expected state. Rows are filled by position, so
// a field added or moved here shifts the meaning of every row below.
struct KeyCase
{
    const char* name;
    // Goes into the element's markup as it stands, so its quotes are written in the row itself.
    // The start text is instead wrapped in title="..." by the test and must not contain a double
    // quote.
    const char* attrs;
    const char* start;
    int32_t caret; // -1: the focus comes without a caret
    const char* clipboard;
    std::vector<Key> keys;
    const char* text;
    int32_t cursor;
    // -1 in both selection fields means that there is no selection.
    int32_t selStart;
    int32_t selEnd;
    // Null skips the clipboard check. A row sets it when the clipboard matters, as with "keep",
    // which shows that a cut without a selection leaves the old content alone.
    const char* clipboardAfter = nullptr;
};

// The blank belongs to the word before it, so in "abcd 12 xy" the words start at 0, 5 and 8.
// Ctrl+Right from 0 therefore stops at 5, 8 and then 10, the end of the text.
const char* const kWords = "word-break-chars=\" \"";

// At the limit a typed character is dropped even when a selection would make room, but a paste
// goes in and the result is cut: "XYZ" at 2 in "abcde" gives "abXYZcde", kept as "abXYZ". A
// filtered paste drops single characters and not the whole text, so "1,5 dB" becomes "15". An undo
// step ends after a blank: "ab cd" goes back to "ab " and then to the empty text.
const KeyCase kKeyCases[] = {
    {"limit ignores typing", "max-paragraph-length=\"5\"", "abcde", 2, "", {{'x'}}, "abcde", 2, -1, -1},
    {"limit ignores typing over a selection",
     "max-paragraph-length=\"5\"",
     "abcde",
     2,
     "",
     {{kSelectAll}, {'x'}},
     "abcde",
     5,
     0,
     5},
    {"limit cuts a paste", "max-paragraph-length=\"5\"", "abcde", 2, "XYZ", {{kPaste}}, "abXYZ", 5, -1, -1},
    {"accepted characters filter a paste",
     "accept-chars=\"0123456789.\"",
     "",
     0,
     "1,5 dB",
     {{kPaste}},
     "15",
     2,
     -1,
     -1},
    {"accepted characters filter typing",
     "accept-chars=\"0123456789.\"",
     "1",
     1,
     "",
     {{'a'}, {'2'}},
     "12",
     2,
     -1,
     -1},
    {"word left from 7", kWords, "abcd 12 xy", 7, "", {{kLeft, true}}, "abcd 12 xy", 5, -1, -1},
    {"word left twice from 7",
     kWords,
     "abcd 12 xy",
     7,
     "",
     {{kLeft, true}, {kLeft, true}},
     "abcd 12 xy",
     0,
     -1,
     -1},
    {"word right from 0", kWords, "abcd 12 xy", 0, "", {{kRight, true}}, "abcd 12 xy", 5, -1, -1},
    {"word right twice",
     kWords,
     "abcd 12 xy",
     0,
     "",
     {{kRight, true}, {kRight, true}},
     "abcd 12 xy",
     8,
     -1,
     -1},
    {"word right to the end",
     kWords,
     "abcd 12 xy",
     0,
     "",
     {{kRight, true}, {kRight, true}, {kRight, true}},
     "abcd 12 xy",
     10,
     -1,
     -1},
    {"undo after a b blank c d",
     kWords,
     "",
     0,
     "",
     {{'a'}, {'b'}, {' '}, {'c'}, {'d'}, {kUndo}},
     "ab ",
     3,
     -1,
     -1},
    {"undo twice", kWords, "", 0, "", {{'a'}, {'b'}, {' '}, {'c'}, {'d'}, {kUndo}, {kUndo}}, "", 0, -1, -1},
    {"undo twice and redo",
     kWords,
     "",
     0,
     "",
     {{'a'}, {'b'}, {' '}, {'c'}, {'d'}, {kUndo}, {kUndo}, {kRedo}},
     "ab ",
     3,
     -1,
     -1},
    {"redo back to the end",
     kWords,
     "",
     0,
     "",
     {{'a'}, {'b'}, {' '}, {'c'}, {'d'}, {kUndo}, {kUndo}, {kRedo}, {kRedo}},
     "ab cd",
     5,
     -1,
     -1},
    {"shift right three times",
     "",
     "abcdefg",
     2,
     "",
     {{kRight, false, true}, {kRight, false, true}, {kRight, false, true}},
     "abcdefg",
     5,
     2,
     5},
    {"left after a shift selection",
     "",
     "abcdefg",
     2,
     "",
     {{kRight, false, true}, {kRight, false, true}, {kRight, false, true}, {kLeft}},
     "abcdefg",
     2,
     -1,
     -1},
    {"ctrl backspace deletes the word",
     kWords,
     "abcd 12 xy",
     10,
     "",
     {{kBackspace, true}},
     "abcd 12 ",
     8,
     -1,
     -1},
    {"ctrl backspace then undo",
     kWords,
     "abcd 12 xy",
     10,
     "",
     {{kBackspace, true}, {kUndo}},
     "abcd 12 xy",
     10,
     -1,
     -1},
    {"ctrl delete deletes to the next word",
     kWords,
     "abcd 12 xy",
     0,
     "",
     {{kDelete, true}},
     "12 xy",
     0,
     -1,
     -1},
    {"backspace", "", "abc", 3, "", {{kBackspace}}, "ab", 2, -1, -1},
    {"backspace at the start", "", "abc", 0, "", {{kBackspace}}, "abc", 0, -1, -1},
    {"cut",
     "",
     "abcdef",
     0,
     "",
     {{kRight, false, true}, {kRight, false, true}, {kCut}},
     "cdef",
     0,
     -1,
     -1,
     "ab"},
    {"copy and paste at the end",
     "",
     "abcdef",
     0,
     "",
     {{kSelectAll}, {kCopy}, {kEnd}, {kPaste}},
     "abcdefabcdef",
     12,
     -1,
     -1,
     "abcdef"},
    {"cut without a selection", "", "abc", 1, "keep", {{kCut}}, "abc", 1, -1, -1, "keep"},
    {"typed without a caret goes to the end", "", "abc", -1, "", {{'x'}}, "abcx", 4, -1, -1},
    {"forward delete without a caret", "", "abc", -1, "", {{kDelete}}, "abc", 3, -1, -1},
};

class ReadOutAltKeysTest : public ReadOutAltTest, public testing::WithParamInterface<KeyCase>
{
};

TEST_P(ReadOutAltKeysTest, KeysEditTheTextAsTabled)
{
    const KeyCase& c = GetParam();
    // The false leaves out the parameter, so the text comes from the title alone and no value
    // formatting can change what the row expects.
    open(readOut("r", 20, 20, 200, 20, std::string(c.attrs) + " title=\"" + c.start + "\"", false));
    CReadOutAlt* r = find("r");
    ASSERT_TRUE(r);
    ASSERT_EQ(text(r->text()), c.start);
    // The focus is set directly because a click would also place a caret, and the rows with caret
    // -1 need a focused read-out that has none.
    ASSERT_EQ(shared()->setKeyFocus(r, false), nullptr);
    ASSERT_TRUE(r->isFocused());
    if (c.caret >= 0)
        r->setCursor(c.caret, -1, -1, false);
    // Checks the starting point for both kinds of row: the caret just set, or -1 left untouched by
    // the focus.
    ASSERT_EQ(r->cursorPos(), c.caret);
    // Set in every row, since the clipboard outlives a single test and a paste could otherwise
    // pick up text from an earlier row.
    setClipboardText(CString(c.clipboard));
    // A null result means that the key raised no error. A failing key ends the row here, before
    // the end state is compared.
    for (const Key& k : c.keys)
        ASSERT_EQ(key(k.code, k.ctrl, k.shift), nullptr);
    EXPECT_EQ(text(r->text()), c.text);
    EXPECT_EQ(r->cursorPos(), c.cursor);
    EXPECT_EQ(r->selStart(), c.selStart);
    EXPECT_EQ(r->selEnd(), c.selEnd);
    if (c.clipboardAfter)
    {
        CString clip;
        getClipboardText(clip);
        EXPECT_EQ(text(clip), c.clipboardAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOutAltKeysTest, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& info)
                         {
                             std::string n;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them to be unique, so two rows may not differ in
                             // punctuation alone. The cast is needed because std::isalnum is
                             // undefined for negative char values.
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// The Ctrl shortcuts arrive as the editing codes through the injector's keys:
// Ctrl+A, Ctrl+X, Ctrl+V.
TEST_F(ReadOutAltTest, ShortcutKeysReachTheReadOutAsEditingCodes)
{
    open(readOut("r", 20, 20, 200, 20, "title=\"abc\"", false));
    CReadOutAlt* r = find("r");
    ASSERT_EQ(shared()->setKeyFocus(r, false), nullptr);
    // Select all followed by cut empties the text only if both shortcuts arrive. The paste is sent
    // after that check, so the final "abc" can come only from the clipboard that the cut filled.
    ed.user().setModifiers(platform::kModCommand);
    ed.user().tap(0, "a");
    ed.user().tap(7, "x");
    ed.user().setModifiers(0);
    ed.deliver();
    EXPECT_TRUE(r->text().isEmpty());
    ed.user().setModifiers(platform::kModCommand);
    ed.user().tap(9, "v");
    ed.user().setModifiers(0);
    ed.deliver();
    EXPECT_EQ(text(r->text()), "abc");
}

// The press lands at this fraction of the glyph's width, and cursor is the expected character
// index: glyph for before it, glyph + 1 for after it.
struct ClickCase
{
    double fraction;
    int32_t glyph;
    int32_t cursor;
};

class ReadOutAltClickTest : public ReadOutAltTest, public testing::WithParamInterface<ClickCase>
{
};

// The fractions sit just on either side of the threshold. On glyph 1, 0.59 stays in front at 1 and
// 0.61 goes behind at 2; glyph 3 shows that the rule does not depend on the position in the line.
const ClickCase kClickCases[] = {{0.59, 1, 1}, {0.61, 1, 2}, {0.59, 3, 3}, {0.61, 3, 4}};

TEST_P(ReadOutAltClickTest, AClickLandsAfterAGlyphOnlyPastSixtyPercentOfIt)
{
    const ClickCase& c = GetParam();
    // Wide letters keep the two fractions apart in pixels: in a glyph 10 pixels wide they fall at
    // 5.9 and 6.1.
    open(readOut("r", 20, 20, 200, 20, "title=\"WMWMW\"", false));
    CReadOutAlt* r = find("r");
    ASSERT_TRUE(r);
    // charX has one entry more than there are characters, so glyph + 1 is valid even for the last
    // glyph, where it gives the end of the line.
    const double a = r->charX()[c.glyph], b = r->charX()[c.glyph + 1];
    ASSERT_GT(b - a, 4.0);
    // The event takes x relative to the read-out, so the area's origin is not added. Sending the
    // event directly also keeps the fraction of a pixel.
    const double x = r->textX() + a + c.fraction * (b - a);
    CAttrMap press;
    press["x"].setDouble(x);
    press["is-double-click"].setBool(false);
    ASSERT_EQ(r->runEvent(CString("mouse-press"), press), nullptr);
    EXPECT_EQ(r->cursorPos(), c.cursor);
    // A press leaves an empty selection at the caret instead of -1, which is the anchor that a
    // following drag extends from.
    EXPECT_EQ(r->selStart(), c.cursor);
    EXPECT_EQ(r->selEnd(), c.cursor);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOutAltClickTest, testing::ValuesIn(kClickCases));

TEST_F(ReadOutAltTest, ADoubleClickSelectsAll)
{
    open(readOut("r", 20, 20, 200, 20, "title=\"one two\"", false));
    CReadOutAlt* r = find("r");
    // The selection covers all seven characters, blank included, and not just the word under the
    // pointer. The caret ends up behind the last one.
    clickAt(30, 30, true);
    ASSERT_EQ(focus(), r);
    EXPECT_EQ(r->selStart(), 0);
    EXPECT_EQ(r->selEnd(), 7);
    EXPECT_EQ(r->cursorPos(), 7);
}

} // namespace
