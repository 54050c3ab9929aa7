/*
 * Turns script text into a list of steps, or into one error that names the line and the step. Each
 * line loses its comment, is split into words, has its first word looked up in a table and its
 * operands checked for that kind of step. The ranges enforced here are what the runner builds on:
 * it shifts by button numbers and cuts ".png" off names without testing them again. Views into the
 * text are used while parsing, but the finished steps own their strings.
 */
#include "CSnapshotScript.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zun::snapshot
{

namespace
{

struct CKeyName
{
    const char* name;
    int code;
};

// Cocoa virtual key numbers, as the platform layer's edge keeps them.
constexpr CKeyName kKeyNames[] = {
    {"return", 36}, {"tab", 48},   {"space", 49}, {"delete", 51}, {"escape", 53}, {"left", 123},
    {"right", 124}, {"down", 125}, {"up", 126},   {"home", 115},  {"end", 119},
};

struct CStepName
{
    const char* name;
    CStepKind kind;
};

// Matched exactly, so "Move" is unknown. A new step needs a row here, a case in parseOperands and
// one in the runner.
constexpr CStepName kStepNames[] = {
    {"move", CStepKind::kMove},     {"press", CStepKind::kPress}, {"release", CStepKind::kRelease},
    {"drag", CStepKind::kDrag},     {"wheel", CStepKind::kWheel}, {"key", CStepKind::kKey},
    {"type", CStepKind::kType},     {"open", CStepKind::kOpen},   {"ticks", CStepKind::kTicks},
    {"blocks", CStepKind::kBlocks}, {"snap", CStepKind::kSnap},
};

// Carriage return counts as blank, so scripts with CRLF line ends parse alike.
bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The words are views into s and hold only while its text lives. Runs of blanks separate once: "
// key  tab" gives "key" and "tab".
std::vector<std::string_view> words(std::string_view s)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size())
    {
        while (i < s.size() && isBlank(s[i]))
            ++i;
        const size_t start = i;
        while (i < s.size() && !isBlank(s[i]))
            ++i;
        if (i > start)
            out.push_back(s.substr(start, i - start));
    }
    return out;
}

// The whole word has to be a number: "12px" stops early and fails, as do "+5" and values too big
// for int. On failure out may still have changed, to 12 for "12px".
bool toInt(std::string_view w, int& out) noexcept
{
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), out);
    return ec == std::errc() && end == w.data() + w.size();
}

// from_chars also accepts "inf" and "nan", hence the finite test. Both ends of the range, -100000
// and 100000, are allowed.
bool toDouble(std::string_view w, double& out) noexcept
{
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), out);
    return ec == std::errc() && end == w.data() + w.size() && std::isfinite(out) &&
           std::fabs(out) <= kMaxCoordinate;
}

// Spelled out as ASCII ranges so that the locale has no say and bytes above 0x7F are refused.
bool isNameChar(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A step's operands, or the reason they are wrong.
std::string parseOperands(CStep& step, const std::vector<std::string_view>& w, std::string_view rest)
{
    // The first word is the step itself, so w must not be empty; n counts the operands.
    const size_t n = w.size() - 1;
    switch (step.kind)
    {
    case CStepKind::kMove:
    case CStepKind::kDrag:
        // A single operand is always taken as a path, even a number: "move 5" looks for a view
        // named "5".
        if (n == 1)
        {
            if (!isObjectPath(w[1]))
                return "not a view path: '" + std::string(w[1]) + "'";
            step.atPath = true;
            step.text = std::string(w[1]);
            return "";
        }
        if (n != 2)
            return "expects X Y or a view path";
        if (!toDouble(w[1], step.x) || !toDouble(w[2], step.y))
            return "coordinates must be numbers within +-100000";
        return "";
    case CStepKind::kPress:
    case CStepKind::kRelease:
        if (n > 1)
            return "expects at most a button number";
        // Without an operand the number keeps its default, button 0.
        if (n == 1 && (!toInt(w[1], step.number) || step.number < 0 || step.number > 4))
            return "the button is a number from 0 to 4";
        return "";
    case CStepKind::kWheel:
        if (n != 1 || !toDouble(w[1], step.y))
            return "expects one number, the wheel's delta";
        return "";
    case CStepKind::kKey:
        if (n < 1 || n > 2)
            return "expects a key and optionally down or up";
        // -1 means that no name matched, and the word is then tried as a number. "key return" and
        // "key 36" give the same step.
        step.number = -1;
        for (const CKeyName& k : kKeyNames)
            if (w[1] == k.name)
                step.number = k.code;
        if (step.number < 0 && (!toInt(w[1], step.number) || step.number < 0 || step.number > 127))
            return "unknown key '" + std::string(w[1]) + "'";
        if (n == 2)
        {
            if (w[2] == "down")
                step.keyDirection = 1;
            else if (w[2] == "up")
                step.keyDirection = -1;
            else
                return "the direction is down or up";
        }
        return "";
    case CStepKind::kType:
        if (rest.empty())
            return "expects the text to type";
        // Counted in bytes, so UTF-8 text beyond ASCII reaches the limit with fewer characters.
        if (rest.size() > kMaxTextLength)
            return "the text is longer than 4096 bytes";
        step.text = std::string(rest);
        return "";
    case CStepKind::kOpen:
        if (n != 1 || !isObjectPath(w[1]))
            return "expects the opener's view path";
        step.text = std::string(w[1]);
        return "";
    case CStepKind::kTicks:
    case CStepKind::kBlocks:
        if (n != 1 || !toInt(w[1], step.number) || step.number < 1 || step.number > kMaxCount)
            return "expects a count from 1 to 100000";
        return "";
    case CStepKind::kSnap:
        if (n != 1 || !isSafeSnapName(w[1]))
            return "expects a file name of letters, digits, '.', '_' and '-' ending in .png";
        step.text = std::string(w[1]);
        return "";
    }
    return "unknown step";
}

} // namespace

bool isSafeSnapName(std::string_view name) noexcept
{
    constexpr std::string_view kSuffix = ".png";
    // The length test comes first, as it keeps front() and the suffix subtraction valid. It also
    // refuses a bare ".png", so there is a stem left for popup and difference names.
    if (name.size() <= kSuffix.size() || name.size() > 200 || name.front() == '.' ||
        name.substr(name.size() - kSuffix.size()) != kSuffix)
        return false;
    // No slash or backslash passes, so a name cannot lead into another folder.
    for (char c : name)
        if (!isNameChar(c) && c != '.')
            return false;
    return true;
}

bool isObjectPath(std::string_view path) noexcept
{
    // Emptiness is tested before front() and back(), which need a character. With the dot rule in
    // the loop, "ui.main" passes while ".ui", "ui." and "ui..main" do not.
    if (path.empty() || path.size() > 1000 || path.front() == '.' || path.back() == '.')
        return false;
    char previous = 0;
    for (char c : path)
    {
        if (c == '.' && previous == '.')
            return false;
        if (c != '.' && !isNameChar(c))
            return false;
        previous = c;
    }
    return true;
}

CScriptResult parseSnapshotScript(std::string_view text)
{
    CScriptResult result;
    int lineNumber = 0;
    size_t at = 0;
    // at ends up one past the text after the last line, which stops the loop. Text that is empty
    // or ends in a newline yields one more empty line, which is skipped.
    while (at <= text.size())
    {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // Blank and comment lines count too, so the number is the one an editor shows.
        ++lineNumber;
        // Cut before anything is split, so typed text cannot contain '#' either.
        if (const size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        const std::vector<std::string_view> w = words(line);
        if (w.empty())
            continue;
        // The step as the message shows it: short, and printable.
        std::string name(w[0].substr(0, 40));
        // Only messages use this copy; the lookup below compares the untouched word. Bytes above
        // 0x7E become '?' whether char is signed or not.
        for (char& c : name)
            if (c < 0x21 || c > 0x7e)
                c = '?';
        // Clears the steps already parsed, so a failed script never leaves a part that could be
        // run. It does not leave the loop; the caller has to return.
        const auto fail = [&](const std::string& what)
        {
            result.steps.clear();
            result.error = "line " + std::to_string(lineNumber) + ": " + name + ": " + what;
        };
        // New for each line, so operands left out keep their defaults: button 0, both key
        // directions.
        CStep step;
        step.line = lineNumber;
        bool known = false;
        for (const CStepName& s : kStepNames)
            if (w[0] == s.name)
            {
                step.kind = s.kind;
                known = true;
            }
        if (!known)
        {
            fail("unknown step");
            return result;
        }
        // type keeps its text as written after one separator.
        std::string_view rest = line.substr(size_t(w[0].data() + w[0].size() - line.data()));
        // Blanks go at both ends but stay inside: "type  a  b " types "a  b".
        while (!rest.empty() && isBlank(rest.front()))
            rest.remove_prefix(1);
        while (!rest.empty() && isBlank(rest.back()))
            rest.remove_suffix(1);
        if (std::string e = parseOperands(step, w, rest); !e.empty())
        {
            fail(e);
            return result;
        }
        result.steps.push_back(std::move(step));
    }
    return result;
}

} // namespace zun::snapshot
