// A ruler's stepping text, as documents and UI parameters give it, parsed and
// laid out over fuzzed ranges, spans, line counts and flags. Every pass must end
// (a libFuzzer time-out is a failure), make a bounded number of marks and lines,
// and place them at finite positions; labels fit their 63 characters.
//
// Input: u8 flags, u8 line count, f64 minimum, f64 maximum, f64 start, f64 end,
// f64 label size, f64 exponent, f64 visible low, f64 visible high, then the
// stepping text and, after a newline, the label format.
#include "FuzzSupport.h"
#include "UI/Controls/Analysis/CRuler.h"
#include "UI/Controls/Analysis/CRulerScale.h"

#include <cmath>
#include <cstring>

using namespace zun;
using zunfuzz::check;

namespace
{

constexpr size_t kHeaderBytes = 2 + 8 * 8;

double take(const uint8_t*& at)
{
    double v;
    std::memcpy(&v, at, sizeof v);
    at += sizeof v;
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeaderBytes)
        return 0;
    const uint8_t flags = data[0];
    const uint8_t lineCount = data[1];
    const uint8_t* at = data + 2;
    CRulerScale s;
    s.minValue = take(at);
    s.maxValue = take(at);
    s.startPos = take(at);
    s.endPos = take(at);
    s.labelSize = take(at);
    s.exponent = take(at);
    s.visibleLo = take(at);
    s.visibleHi = take(at);
    s.minStepDistance = 1.6 * s.labelSize;
    s.isLog = flags & 1;
    s.isWaveform = (flags >> 1) & 1;
    s.hideOverlappingLabels = (flags >> 2) & 1;
    s.labelsLinear = (flags >> 3) & 1;
    s.pixelScale = (flags >> 4) & 1 ? 2.0 : 1.0;
    s.lineCount = (flags >> 5) & 1 ? lineCount : 0;
    const bool vertical = (flags >> 6) & 1;
    const std::vector<CString> texts = zunfuzz::splitLines(at, size - kHeaderBytes, 2);
    if (!CRuler::parseRulerStepping(texts[0], s.steppings))
        check(s.steppings.count() == 0);
    if (CRulerScale::isValidLabelFormat(texts[1]))
        s.labelFormat = texts[1];
    s.generateMarks(vertical);
    // Three passes of at most the candidate bound, twice for a waveform, plus
    // the end lines; line-count mode stops at its count.
    constexpr int kMaxLines = 2 * 3 * (CRulerScale::kMaxCandidates + 3) + 8;
    int lines = 0;
    for (const auto& level : s.hairlines)
    {
        check(level.key >= 0 && level.key <= 3);
        for (const CRulerHairline& h : level.value)
        {
            check(std::isfinite(h.position));
            ++lines;
        }
    }
    check(lines <= kMaxLines);
    check(s.marks.count() <= kMaxLines);
    if (s.lineCount >= 2)
        check(s.marks.count() <= s.lineCount);
    for (int i = 0; i < s.marks.count(); ++i)
    {
        check(std::isfinite(s.marks[i].position));
        check(s.marks[i].text.length() <= 64);
    }
    return 0;
}
