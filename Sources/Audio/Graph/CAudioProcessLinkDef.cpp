/*
 * Parses links, link states and bypass states from their attributes and evaluates the two kinds of
 * state against current parameter values. Each init checks its text once, so that the later tests
 * work on plain numbers. Those tests take a record that holds the parameter storages and the
 * group: evaluate rounds a value to a link state and reports a change, while isBypassed compares
 * one or two values with a range or a single number. Ranges are kept as whole numbers of steps,
 * and tested values are rounded to the same steps.
 */
#include "Audio/Graph/CAudioProcessLinkDef.h"

#include "Audio/Params/CAudioParamStorage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zun
{

namespace
{

// Splits "process/port"; false when the port is malformed or negative.
bool parseEnd(const CString& text, CString& process, int32_t& port)
{
    // The first slash divides the text: "mix/2" is port 2 of mix, and "mix" alone means port 0. An
    // empty process name, as in "/1", passes here and is left to the caller to refuse.
    const int slash = text.find("/");
    if (slash < 0)
    {
        process = text;
        port = 0;
        return true;
    }
    process = text.mid(0, slash);
    port = text.mid(slash + 1).toInt(-1);
    return port >= 0;
}

// Half away from zero, limited to the integer range.
int32_t roundSteps(double v) noexcept
{
    // 2.5 gives 3 and -2.5 gives -3.
    const double r = v >= 0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
    // Converting a double outside the integer range is undefined, so the limits come before the
    // cast. The negated comparison also catches a value that is not a number, which gives
    // INT32_MIN.
    if (!(r > double(INT32_MIN)))
        return INT32_MIN;
    if (!(r < double(INT32_MAX)))
        return INT32_MAX;
    return int32_t(r);
}

// An end of a range in steps; false for a bad number or one beyond the integer range.
bool parseRangeEnd(const CString& part, double step, int32_t& out, bool& open)
{
    const CString t = part.trimmed();
    // An open end leaves out unwritten, so its number must not be used.
    if (CString::compare(t, "*") == 0)
    {
        open = true;
        return true;
    }
    bool ok = true;
    const double v = t.toDouble(&ok);
    if (!ok || t.isEmpty())
        return false;
    // The end is stored in steps: 0.5 with a step of 0.01 becomes 50.
    const double steps = v / step;
    const double r = steps >= 0 ? std::floor(steps + 0.5) : -std::floor(0.5 - steps);
    // Unlike roundSteps, this refuses a value out of range, because a limited end would silently
    // change the range. A result that is not a number fails both comparisons and is refused too.
    if (!(r >= double(INT32_MIN) && r <= double(INT32_MAX)))
        return false;
    out = int32_t(r);
    return true;
}

// 0.1 in the parameter's own units, inclusive: 1.9 and 2.1 both hold for 2,
// although their distances in doubles are a hair above 0.1.
bool isNear(double a, double b) noexcept
{
    return std::fabs(a - b) <= 0.1 + 1e-12;
}

double valueOf(const CAudioParamStorage* storage, uint32_t group, uint32_t element, double fallback) noexcept
{
    // Without a storage the fallback stands in for the value, so callers need no null check.
    return storage ? storage->getValue(int(group), int(element), 0, fallback) : fallback;
}

} // namespace

// \name Links

CError* CAudioProcessLinkDef::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    const CString& src = getAttrString("src");
    const CString& dst = getAttrString("dst");
    if (src.isEmpty())
        return passError(raiseError("@zunstr_CAudioProcessLinkDef_init_NoSrc No 'src' attribute defined."),
                         getFullName());
    if (dst.isEmpty())
        return passError(raiseError("@zunstr_CAudioProcessLinkDef_init_NoDst No 'dst' attribute defined."),
                         getFullName());
    if (!parseEnd(src, srcProcess, srcPort))
        return passError(
            raiseError("@zunstr_CAudioProcessLinkDef_init_SrcPortError Invalid port in the 'src' "
                       "attribute value '%1' specified.",
                       {src}),
            getFullName());
    // A valid port says nothing about the name, so "/1" gets this far and is refused here.
    if (srcProcess.isEmpty())
        return passError(
            raiseError("@zunstr_CAudioProcessLinkDef_init_SrcNameError Invalid process in the 'src' "
                       "attribute value '%1' specified.",
                       {src}),
            getFullName());
    if (!parseEnd(dst, dstProcess, dstPort))
        return passError(
            raiseError("@zunstr_CAudioProcessLinkDef_init_DstPortError Invalid port in the 'dst' "
                       "attribute value '%1' specified.",
                       {dst}),
            getFullName());
    if (dstProcess.isEmpty())
        return passError(
            raiseError("@zunstr_CAudioProcessLinkDef_init_DstNameError Invalid process in the 'dst' "
                       "attribute value '%1' specified.",
                       {dst}),
            getFullName());
    const CString& state = getAttrString("state-id");
    // Kept only when valid: a failed definition never carries a state below -1.
    const int32_t parsedState = state.toInt(-1);
    // -1 stands for always active and is also the default for text that gives no number; lower
    // values are refused.
    if (parsedState < -1)
        return passError(
            raiseError("@zunstr_CAudioProcessLinkDef_init_StateError Invalid state identifier '%1' "
                       "specified.",
                       {state}),
            getFullName());
    stateId = parsedState;
    bypassIds.clear();
    CObjArray<CString> parts;
    getAttrString("bypass-state-id").split(parts, ' ', true);
    for (int i = 0; i < parts.count(); ++i)
    {
        bool ok = true;
        const int32_t id = parts[i].toInt(-1, &ok);
        // Entries that are not numbers, or are negative, are dropped without an error: "1 x 3"
        // keeps 1 and 3.
        if (ok && id >= 0)
            bypassIds.add(id);
    }
    return nullptr;
}

// \name Link states

CError* CAudioProcessLinkStateDef::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    param = &getAttrString("param");
    if (param->isEmpty())
        return passError(
            raiseError("@zunstr_CAudioProcessLinkStateDef_init Invalid parameter name specified."),
            getFullName());
    return nullptr;
}

bool CAudioProcessLinkStateDef::evaluate(CRecord& record) noexcept
{
    // The value is read at element 0 and rounded, so 1.6 selects state 2. Without a storage the
    // state becomes -99999, which matches no link group because link definitions refuse states
    // below -1.
    const int32_t state = roundSteps(valueOf(record.value, record.group, 0, -99999.0));
    // Returning true only on a change lets the caller act on the switch alone; the record keeps
    // the last state for the next call.
    if (state == record.state)
        return false;
    record.state = state;
    return true;
}

// \name Bypass states

bool CBypassRange::contains(double v) const noexcept
{
    // Comparing whole steps keeps small rounding errors from moving a value across an end. For
    // "[0;1)" with a step of 0.01, 0.994 becomes 99 and is inside, while 0.996 becomes 100 and is
    // outside.
    const int32_t n = roundSteps(v / step);
    const bool lowOk = lowOpen || (lowInclusive ? n >= low : n > low);
    const bool highOk = highOpen || (highInclusive ? n <= high : n < high);
    return lowOk && highOk;
}

bool CAudioProcessBypassStateDef::parseRange(CBypassRange& range, const CString& text)
{
    // Cleared first, so that each early return leaves the range marked invalid.
    range.valid = false;
    const int n = text.length();
    // The shortest form has five characters, as in "[0;1]".
    if (n < 5)
        return false;
    const uint32_t open = text.charAt(0);
    const uint32_t close = text.charAt(n - 1);
    if ((open != '[' && open != '(') || (close != ']' && close != ')'))
        return false;
    range.lowInclusive = open == '[';
    range.highInclusive = close == ']';
    CObjArray<CString> parts;
    text.mid(1, n - 2).split(parts, ';', true);
    if (parts.count() != 2 && parts.count() != 3)
        return false;
    // The step is optional and comes third: "[0;1;0.1]" counts in tenths. It must be known before
    // the ends are parsed, since they are stored in steps.
    range.step = 0.01;
    if (parts.count() == 3)
    {
        const CString t = parts[2].trimmed();
        bool ok = true;
        range.step = t.toDouble(&ok);
        // A step of zero or less would divide every test by nothing.
        if (!ok || t.isEmpty() || !(range.step > 0.0) || !std::isfinite(range.step))
            return false;
    }
    range.lowOpen = false;
    range.highOpen = false;
    if (!parseRangeEnd(parts[0], range.step, range.low, range.lowOpen))
        return false;
    if (!parseRangeEnd(parts[1], range.step, range.high, range.highOpen))
        return false;
    // The order of the ends matters only when both are numbers. "[2;1]" is refused; "(1;1)" is
    // accepted but contains nothing.
    range.valid = range.highOpen || range.lowOpen || range.low <= range.high;
    return range.valid;
}

CError* CAudioProcessBypassStateDef::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    id = getAttrInt("id");
    param = &getAttrString("param");
    if (param->isEmpty())
        return passError(raiseError("@zunstr_CAudioProcessBypassStateDef_init_InvalidParam Invalid parameter "
                                    "name specified."),
                         getFullName());
    const CString& rangeText = getAttrString("range");
    // A range takes precedence: the single value is read only when no range text is given. A
    // malformed range fails the definition and does not fall back to the value.
    if (rangeText.isEmpty())
        value = getAttrDouble("value");
    else if (!parseRange(range, rangeText))
        return passError(raiseError("@zunstr_CAudioProcessBypassStateDef_init_InvalidRange Invalid 'range' "
                                    "attribute value '%1' specified.",
                                    {rangeText}),
                         getFullName());
    // Parsed whether or not a second parameter is named, so a bad text here fails even a
    // definition that tests one parameter.
    const CString& andRangeText = getAttrString("and-range");
    if (andRangeText.isEmpty())
        andValue = getAttrDouble("and-value");
    else if (!parseRange(andRange, andRangeText))
        return passError(raiseError("@zunstr_CAudioProcessBypassStateDef_init_InvalidAndRange Invalid "
                                    "'and-range' attribute value '%1' specified.",
                                    {andRangeText}),
                         getFullName());
    // May be empty, unlike param; isBypassed then decides on the first condition alone.
    andParam = &getAttrString("and-param");
    isInverted = getAttrBool("is-inverted");
    // A negative length counts as zero.
    holdLength = std::max(getAttrDouble("hold-length"), 0.0);
    return nullptr;
}

bool CAudioProcessBypassStateDef::inRanges(double first, double second) const noexcept
{
    // Neither valid flag is looked at, so this is meant for a definition that was given both
    // ranges.
    return range.contains(first) && andRange.contains(second);
}

bool CAudioProcessBypassStateDef::firstHolds(double first) const noexcept
{
    // isNear allows 0.1 to either side, so a value of 2 accepts 1.95 but not 2.2.
    return range.valid ? range.contains(first) : isNear(first, value);
}

bool CAudioProcessBypassStateDef::isBypassed(const CRecord& record, uint32_t element) noexcept
{
    const CAudioProcessBypassStateDef& d = *record.def;
    // A missing storage reads as 0, so a definition with value 0, no range and no inversion counts
    // this condition as met.
    const bool first = d.firstHolds(valueOf(record.value, record.group, element, 0.0));
    // Comparing with isInverted flips the result when the flag is set and keeps it otherwise.
    if (!d.andParam || d.andParam->isEmpty())
        return first != d.isInverted;
    const double b = valueOf(record.andValue, record.group, element, 0.0);
    const bool second = d.andRange.valid ? d.andRange.contains(b) : isNear(b, d.andValue);
    // The inversion applies to the combined result, not to each condition: true and false make
    // false, which an inverted definition turns into bypassed.
    return (first && second) != d.isInverted;
}

} // namespace zun
