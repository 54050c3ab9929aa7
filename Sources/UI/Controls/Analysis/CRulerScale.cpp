/*
 * Turns a value range and a pixel span into the hairlines and labelled marks of a ruler.
 * generateMarks empties the results, derives span and lowerPos, which the generators read, and
 * hands over to one of three: a fixed line count, a title list or a stepping list. The stepped
 * generator places the ends and zero first, then runs the major, minor and fine passes, which give
 * way to what is already there. It adds to labelValues in step with marks, because
 * dropDuplicateLabels pairs the two by index. The range, positions and label settings must be set
 * before generateMarks is called.
 */
#include "UI/Controls/Analysis/CRulerScale.h"
#include "UI/Controls/Analysis/AnalysisNumbers_p.h"
#include "Core/Tools/Numbers.h"

#include "Core/App/CSystem.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/ViewRounding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zun
{

namespace
{

// The number a label starts with, or -999 when it starts with none.
double labelLeadingNumber(const CString& text)
{
    const CString narrow = text.toNarrow();
    const char* s = narrow.c_str();
    char* end = nullptr;
    const double x = std::strtod(s, &end);
    // "12 dB" gives 12 and "1k" gives 1; an infinity or NaN that strtod accepts counts as no
    // number.
    return end == s || !std::isfinite(x) ? -999.0 : x;
}

} // namespace

// \name Mapping

double CRulerScale::normalised(double value) const noexcept
{
    // The result is not clamped: values outside the limits fall below 0 or above 1. For a log
    // range of 20 to 20000, 200 gives ln 10 / ln 1000 = 1/3.
    if (isLog)
    {
        // Both limits must be above 0 for the logarithm; the negated test also catches NaN limits.
        if (!(minValue > 0.0 && maxValue > 0.0))
            return 0.0;
        const double range = std::log(maxValue / minValue);
        return range != 0.0 ? std::log(value / minValue) / range : 0.0;
    }
    const double range = maxValue - minValue;
    return isZero(range) ? 0.0 : (value - minValue) / range;
}

double CRulerScale::curve(double t) const noexcept
{
    // A range object without "scale-power" holds 0, which would send every value
    // to one end: no power curve then, as for any exponent that is not above 0.
    if (std::fabs(exponent - 1.0) <= std::fabs(exponent) * kEpsilon + kEpsilon || !(exponent > 0.0) ||
        !std::isfinite(exponent))
        return t;
    // A negative base with a fractional exponent would give NaN, so values below the minimum stick
    // to the minimum's end. With exponent 0.5, t = 0.25 becomes 0.5.
    return t >= 0.0 ? std::pow(t, exponent) : 0.0;
}

double CRulerScale::valueToPosition(bool invert, bool absolute, double value) const noexcept
{
    // Without invert, u is 1 at the maximum, and the maximum lies at startPos. On a waveform scale
    // the mapping covers only the first half of the span.
    double u = curve(normalised(value));
    if (invert)
        u = 1.0 - u;
    const double length = (endPos - startPos) * (isWaveform ? 0.5 : 1.0);
    if (absolute)
        return startPos + length * (1.0 - u);
    // The relative result counts from the lower of the two ends. With u = 0.25, start 0 and end
    // 200 give 150; start 200 and end 0 give 50, the same point the absolute branch finds as 200 -
    // 200 * 0.75.
    return endPos > startPos ? length * (1.0 - u) : -length * u;
}

// \name Labels

bool CRulerScale::isValidLabelFormat(const CString& format) noexcept
{
    const CString narrow = format.toNarrow();
    const char* s = narrow.c_str();
    const int n = narrow.length();
    // The format later goes to snprintf with a single double, so at most one conversion may pass
    // and it must be a floating-point one. "%.1f dB" and plain text pass; "%d", "%s", "%*f" and a
    // lone "%" at the end do not.
    int conversions = 0;
    for (int i = 0; i < n; ++i)
    {
        if (s[i] != '%')
            continue;
        ++i;
        if (i < n && s[i] == '%')
            continue;
        // strchr also matches the terminating zero of its list, hence the extra test for '\0' here
        // and at the conversion letter.
        while (i < n && std::strchr("-+ #0", s[i]) && s[i] != '\0')
            ++i;
        // Three digits of width and of precision: wider fields only fill the
        // 63 characters a label keeps.
        int digits = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9' && digits < 4)
            ++i, ++digits;
        if (digits > 3)
            return false;
        if (i < n && s[i] == '.')
        {
            ++i;
            digits = 0;
            while (i < n && s[i] >= '0' && s[i] <= '9' && digits < 4)
                ++i, ++digits;
            if (digits > 3)
                return false;
        }
        if (i >= n || !std::strchr("fFeEgG", s[i]) || s[i] == '\0')
            return false;
        if (++conversions > 1)
            return false;
    }
    // A character code 0 inside the text would end the format early.
    for (int i = 0; i < n; ++i)
        if (s[i] == '\0')
            return false;
    return true;
}

CString CRulerScale::formatLabel(bool isLog, const CString& format, CValueList* list, double value, double lo,
                                 double hi)
{
    if (list)
    {
        const int n = list->count();
        const double range = hi - lo;
        // Titles are picked by the value's linear place between lo and hi, on log scales too. With
        // three titles and t = 0.3 the index is floor(0.6 + 0.5) = 1.
        double t = isZero(range) ? 0.0 : (value - lo) / range;
        t = std::clamp(t, 0.0, 1.0);
        // clamp lets NaN through, and converting a NaN index to int would be undefined.
        if (!(t == t))
            t = 0.0;
        const double index = std::floor(double(n - 1) * t + 0.5);
        // An empty list ends here too: with n = 0 the index is 0 or -1, and both fail this test.
        if (index < 0.0 || index >= double(n))
            return CString();
        return list->values()[int(index)];
    }
    if (!isValidLabelFormat(format))
        return CString();
    bool kilo = false;
    // Only log scales shorten to kilo, so 2000 prints as "2k" with "%.0f". The limit sits just
    // under 1000 so that a value such as 999.95 is shortened too.
    if (isLog && value > 999.9)
    {
        value *= 0.001;
        kilo = true;
    }
    const CString narrow = format.toNarrow();
    char buffer[64];
    buffer[0] = '\0';
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buffer, sizeof buffer, narrow.c_str(), value);
#pragma GCC diagnostic pop
    CString text(buffer);
    // "%.0f" prints -0.3 as "-0". Only this exact text is corrected; "-0.0" stays.
    if (text == "-0")
        text = "0";
    if (kilo)
        text.append("k");
    return text;
}

CString CRulerScale::getLabelText(double value)
{
    // Titles win over the parameter's display value, which wins over the raw value. The 0 and 1
    // passed with scaleParam have no effect, since formatLabel reads lo and hi only for a list.
    if (CValueList* list = titles.get())
        return formatLabel(isLog, labelFormat, list, value, minValue, maxValue);
    if (scaleParam)
        return formatLabel(isLog, labelFormat, nullptr, scaleParam->normToDisplay(0, normalised(value)), 0.0,
                           1.0);
    return formatLabel(isLog, labelFormat, nullptr, value, minValue, maxValue);
}

// \name Generation

void CRulerScale::addLine(int32_t level, double position, uint8_t isFine)
{
    hairlines[level].add(CRulerHairline{position, isFine});
}

void CRulerScale::addMark(double position, const CString& text)
{
    CRulerMark& m = marks.add();
    m.position = position;
    m.text = text;
}

void CRulerScale::generateMarks(bool vertical)
{
    hairlines.clear();
    marks.clear();
    labelValues.clear();
    // The span is signed: negative when endPos lies before startPos. lowerPos must be taken before
    // the waveform halving, so that it refers to the whole ruler.
    span = endPos - startPos;
    lowerPos = span > 0.0 ? startPos : endPos;
    if (isWaveform)
        span *= 0.5;
    // Limits or a span that are not numbers would place every mark at NaN.
    if (!std::isfinite(minValue) || !std::isfinite(maxValue) || !std::isfinite(span) ||
        !std::isfinite(startPos))
        return;
    if (isZero(minValue) && isZero(maxValue))
        return;
    // With no length, every mark would fall on one point, so only the maximum is labelled.
    if (isZero(span))
    {
        addMark(startPos, getLabelText(maxValue));
        return;
    }
    // At least two lines are needed because the spacing divides by lineCount - 1.
    if (lineCount >= 2)
        addLineCountMarks();
    else if (labelsLinear)
        addTitleMarks();
    else
        addSteppedMarks(vertical);
}

void CRulerScale::addLineCountMarks()
{
    bool first = true;
    double start = 0.0;
    // With lineCount 5 the first pass tries t = 0, 0.25, 0.5, 0.75 and 1. If too few are visible,
    // the next passes fill the midpoints: 0.125, 0.375 and so on, then 0.0625, 0.1875 and so on.
    double step = 1.0 / double(lineCount - 1);
    CParamBridge* bridge = lineCountParam ? lineCountParam->bridge() : nullptr;
    const int component = bridge && lineCountParam->getComponentCount() == 2 ? 1 : 0;
    CArray<double> pending;
    for (;;)
    {
        // A pass walks 1 / step candidates, visible or not.
        if (!(step * double(kMaxCandidates) >= 1.0))
            return;
        pending.clear();
        // The slack above 1 keeps the last line when repeated adding of step ends slightly over 1.
        for (double t = start; t < 1.0001; t += step)
        {
            const double p = (1.0 - t) * span + startPos;
            if (visibleLo - 0.1 <= p && p <= visibleHi + 0.1)
                pending.add(t);
            // A pass is added whole or not at all, which is why candidates wait in pending:
            // stopping halfway would leave uneven spacing.
            if (marks.count() + pending.count() > lineCount)
                return;
        }
        for (int i = 0; i < pending.count(); ++i)
        {
            const double t = pending[i];
            const double p = (1.0 - t) * span + startPos;
            addMark(p, bridge ? bridge->normToText(component, -1, t) : CString());
            addLine(first ? 1 : 0, p, 0);
        }
        if (marks.count() >= lineCount)
            return;
        // A pass that found nothing visible, or steps finer than a pixel, would
        // halve the step for ever.
        const double nextStart = (first ? step : start) * 0.5;
        const double nextStep = first ? step : step * 0.5;
        if (pending.count() == 0 || nextStep * std::fabs(span) < 1.0)
            return;
        first = false;
        start = nextStart;
        step = nextStep;
    }
}

void CRulerScale::addTitleMarks()
{
    CValueList* list = titles.get();
    const int n = list ? list->count() : 0;
    if (n <= 0)
        return;
    // A single title goes to the middle; the general case below would divide by n - 1 = 0.
    if (n == 1)
    {
        addMark(startPos + span * 0.5, getLabelText(minValue));
        return;
    }
    const double limit = pixelScale * labelSize;
    for (int i = 0; i < n; ++i)
    {
        const double f = double(i) / double(n - 1);
        const double p = startPos + span * f;
        // The first and last titles are kept regardless; one between them needs room to the last
        // kept mark and to both ends. With five titles over 100 pixels and a limit of 30, those at
        // 0, 50 and 100 remain.
        if (hideOverlappingLabels && i != 0 && i != n - 1 && marks.count() > 0)
        {
            const double last = marks[marks.count() - 1].position;
            if (std::fabs(last - p) < limit || std::fabs(span * f) < limit ||
                std::fabs(span - span * f) < limit)
                continue;
        }
        addMark(p, getLabelText(minValue + (maxValue - minValue) * f));
    }
}

void CRulerScale::addSteppedMarks(bool vertical)
{
    const int32_t endLevel = isLog ? 1 : 3;
    addLine(endLevel, startPos, 0);
    labelValues.add(maxValue);
    addMark(startPos, getLabelText(maxValue));
    // A waveform scale runs from the maximum at one end through the minimum in the middle to the
    // maximum at the other end.
    if (isWaveform)
    {
        addLine(endLevel, endPos, 0);
        labelValues.add(maxValue);
        addMark(endPos, getLabelText(maxValue));
    }
    addLine(endLevel, startPos + span, 0);
    labelValues.add(minValue);
    addMark(startPos + span, getLabelText(minValue));
    if (!isLog && std::min(minValue, maxValue) <= 0.0 && 0.0 <= std::max(minValue, maxValue))
    {
        const double zeroRel = rel(0.0);
        addLine(endLevel, lowerPos + zeroRel, 0);
        const double h = labelSize * 0.5 * pixelScale;
        // The zero line is drawn in any case, but its label only when it lies more than half a
        // label size from both limits. If a limit is 0 itself, its end mark already says so.
        if (std::fabs(rel(minValue) - zeroRel) > h && std::fabs(rel(maxValue) - zeroRel) > h)
        {
            labelValues.add(0.0);
            addMark(lowerPos + zeroRel, getLabelText(0.0));
        }
        if (isWaveform)
            addLine(endLevel, startPos + endPos - (lowerPos + zeroRel), 0);
    }
    // Marks below this index are the fixed ones (ends and zero), which duplicate removal must not
    // drop.
    const int keep = labelValues.count();
    if (steppings.count() > 0)
    {
        const double range = maxValue - minValue;
        for (CRulerStepping& s : steppings)
            for (int j = 0; j < 3; ++j)
                if (s.isRelative[j])
                    s.step[j] = s.relativeStep[j] * range;
        // Takes the first entry whose minor step spans more than distance pixels next to the
        // maximum, else the last, so the list should run from fine to coarse. With 0 to 100 on 200
        // pixels and a distance of 10, minor steps 1, 5 and 10 span 2, 10 and 20 pixels, and 10 is
        // chosen.
        const double distance = pixelScale * minStepDistance;
        const double maxRel = rel(maxValue);
        const CRulerStepping* chosen = &steppings[steppings.count() - 1];
        for (const CRulerStepping& s : steppings)
            if (std::fabs(maxRel - rel(maxValue - s.step[1])) > distance)
            {
                chosen = &s;
                break;
            }
        const CRulerStepping stepping = *chosen;
        // The major pass must come first: the later ones test their lines against the major lines,
        // and minor labels against the marks already set.
        runPass(stepping, 2, vertical);
        runPass(stepping, 1, vertical);
        runPass(stepping, 0, vertical);
    }
    // Formats without decimals round neighbouring values to the same text, so repeats are removed.
    if (!matchesWildcard(labelFormat, "*.*") || matchesWildcard(labelFormat, "*.0f"))
        dropDuplicateLabels(keep);
    if (isWaveform)
    {
        // The end is fixed before the loop because addMark grows marks. Mirroring must follow
        // dropDuplicateLabels, since it would otherwise add repeated texts that have no
        // labelValues entry. With start 0 and end 200, a mark at 30 gets a twin at 170.
        const int end = marks.count();
        for (int i = keep; i < end; ++i)
        {
            const CRulerMark copy = marks[i];
            addMark(startPos + endPos - copy.position, copy.text);
        }
    }
}

void CRulerScale::runPass(const CRulerStepping& stepping, int index, bool vertical)
{
    const int32_t level = isLog ? 1 : index;
    const uint8_t isFine = index == 0 ? 1 : 0;
    const bool labels = index != 0;
    const bool overlapTest = index == 1 && hideOverlappingLabels;
    const double lo = std::min(minValue, maxValue);
    const double hi = std::max(minValue, maxValue);
    const double minRel = rel(minValue);
    const double maxRel = rel(maxValue);
    // Far outside any ruler, so the distance tests against zero pass when zero is not in the
    // range.
    const double zeroRel = lo <= 0.0 && 0.0 <= hi ? rel(0.0) : -1e20;
    const double labelLimit = pixelScale * labelSize;
    double lastLineRel = 2.0 * span;
    double lastLabelRel = 2.0 * span;
    // Sorted copies of the major lines and of the marks, so that the overlap
    // tests of a long pass stay a binary search each.
    std::vector<double> majorLines;
    std::vector<double> markPositions;
    if (hideOverlappingLabels && index != 2)
        if (const auto* major = hairlines.find(2))
        {
            // Because of the shift by 1 and the distance of 2 used below, a major line at 50
            // blocks candidates between 49 and 53.
            for (const CRulerHairline& h : major->value)
                majorLines.push_back(h.position + 1.0);
            std::sort(majorLines.begin(), majorLines.end());
        }
    if (overlapTest)
    {
        for (int i = 0; i < marks.count(); ++i)
            markPositions.push_back(marks[i].position);
        std::sort(markPositions.begin(), markPositions.end());
    }
    // Whether a sorted list holds a value within distance of p (strictly).
    auto near = [](const std::vector<double>& sorted, double p, double distance)
    {
        // The first value above p - distance decides: if it is too far above p, so are all after
        // it.
        auto it = std::upper_bound(sorted.begin(), sorted.end(), p - distance);
        return it != sorted.end() && *it < p + distance && std::fabs(*it - p) < distance;
    };

    auto take = [&](double v)
    {
        // The limits and zero were placed by addSteppedMarks. A zero missed by rounding in the
        // walk is still caught by the distance to zeroRel.
        if (nearlyEqual(v, minValue) || nearlyEqual(v, maxValue) || v == 0.0 || v < lo || v > hi)
            return;
        const double r = rel(v);
        const double p = lowerPos + r;
        if (std::fabs(lastLineRel - r) > 2.0 && std::fabs(zeroRel - r) > 3.0 && std::fabs(minRel - r) > 3.0 &&
            std::fabs(maxRel - r) > 3.0)
        {
            bool blocked = vertical && p > startPos + span;
            if (!blocked && hideOverlappingLabels && index != 2)
                blocked = near(majorLines, p, 2.0);
            if (!blocked)
            {
                addLine(level, p, isFine);
                if (isWaveform)
                    addLine(level, startPos + endPos - p, isFine);
                lastLineRel = r;
            }
        }
        // Lines and labels are judged separately, so a value can get a label although its line was
        // refused.
        if (labels && std::fabs(lastLabelRel - r) > labelLimit && std::fabs(minRel - r) > labelLimit &&
            std::fabs(maxRel - r) > labelLimit && std::fabs(zeroRel - r) > labelLimit)
        {
            if (overlapTest)
            {
                if (near(markPositions, p, labelLimit))
                    return;
                // Inserting at the sorted place keeps the binary search in near valid for the next
                // candidate.
                markPositions.insert(std::lower_bound(markPositions.begin(), markPositions.end(), p), p);
            }
            labelValues.add(v);
            addMark(p, getLabelText(v));
            lastLabelRel = r;
        }
    };

    if (isLog)
    {
        // Log scales ignore the step sizes and walk 1000000 down to 10000 in steps of 10000, then
        // 9000 to 1000, 900 to 100, and on down to 2; take drops what lies outside the range.
        static constexpr double kDecades[] = {10000.0, 1000.0, 100.0, 10.0, 1.0};
        bool tested = false;
        bool previousAbove = false;
        for (double d : kDecades)
            for (int k = d == 10000.0 ? 100 : 9; k >= (d == 1.0 ? 2 : 1); --k)
            {
                const double v = double(k) * d;
                const bool above = v > maxValue;
                // Checks once, for the first candidate below the maximum, whether it is too close
                // to the maximum's label; if so, its line is left out as well.
                if (!tested && previousAbove && v < maxValue)
                {
                    tested = true;
                    previousAbove = above;
                    if (std::fabs(maxRel - rel(v)) <= labelLimit)
                        continue;
                }
                // A candidate equal to the maximum leaves the flag alone, so the next one down
                // still counts as the first below it.
                if (!nearlyEqual(v, maxValue))
                    previousAbove = above;
                take(v);
            }
        return;
    }
    double s = stepping.step[index];
    // On a reversed range the negative step makes v -= s climb from the maximum towards the
    // minimum.
    if (maxValue < minValue)
        s = -s;
    if (s == 0.0 || !std::isfinite(s))
        return;
    // Starting on a multiple of the step keeps the values round. With maximum 97 and step 10, v
    // starts at 120; take refuses 120, 110 and 100, and 90 is the first one used.
    double v = (roundHalfAway(maxValue / s) + 2.0) * s;
    // Candidates from two steps above the maximum down to the minimum.
    const double walk = (v - minValue) / s;
    // Written as a negation so that a NaN walk also ends the pass.
    if (!(walk <= double(kMaxCandidates)))
        return;
    // The count also ends the loop should s be too small to change v.
    for (int32_t n = 0; n <= kMaxCandidates + 2; ++n)
    {
        if (nearlyEqual(v, minValue) || (s > 0.0 ? v < minValue : v > minValue))
            return;
        take(v);
        v -= s;
    }
}

void CRulerScale::dropDuplicateLabels(int keep)
{
    // From here on marks[i] and labelValues[i] must describe the same value.
    keep = std::min(keep, marks.count());
    // The marks of each text, in order: every text is settled once, at its
    // first mark, instead of searching all marks for each one.
    std::map<std::string, std::vector<int>> groups;
    for (int i = keep; i < marks.count(); ++i)
        if (!marks[i].text.isEmpty())
            groups[CUTF8Buffer(marks[i].text).c_str()].push_back(i);
    std::set<std::string> endTexts;
    for (int i = 0; i < keep; ++i)
        endTexts.insert(CUTF8Buffer(marks[i].text).c_str());
    CObjArray<CRulerMark> kept;
    for (int i = 0; i < keep; ++i)
        kept.add(marks[i]);
    for (int i = keep; i < marks.count(); ++i)
    {
        if (marks[i].text.isEmpty())
            continue;
        const std::string key = CUTF8Buffer(marks[i].text).c_str();
        // Indices were collected in ascending order, so front() is the first mark with this text
        // and each text is handled once.
        auto group = groups.find(key);
        // Settled already (the text was emptied), or the text of an end mark.
        if (group == groups.end() || group->second.front() != i || endTexts.count(key))
            continue;
        const double x = labelLeadingNumber(marks[i].text);
        int chosen = i;
        // Keeps the mark whose value is nearest to the number shown: 2.5, 2 and 1.5 all print "2"
        // with "%.0f", and the mark at 2 stays. If no value is within 1000 of that number, the
        // first mark is kept.
        double best = 1000.0;
        for (int j : group->second)
            if (j < labelValues.count())
            {
                const double d = std::fabs(labelValues[j] - x);
                if (d < best)
                {
                    best = d;
                    chosen = j;
                }
            }
        kept.add(marks[chosen]);
    }
    marks.clear();
    for (int i = 0; i < kept.count(); ++i)
        marks.add(kept[i]);
}

} // namespace zun
