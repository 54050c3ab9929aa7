// The value axis of a ruler: maps values of a linear or logarithmic range (with
// an optional power curve) to pixel positions along the ruler, and generates the
// ruler's labelled marks and its hairlines by level. The ruler writes the
// inputs; views that line up with the ruler call valueToPosition, so that their
// drawing and the marks agree to the pixel. Main thread only.
//
// Hairline levels: 3 end and zero lines, 2 major, 1 minor, 0 fine; every line of
// a logarithmic scale has level 1; line-count mode gives level 1 to its first
// pass and 0 to its refinements.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CTarget.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CUIParam;
class CValueList;

struct CRulerMark
{
    double position = 0.0;
    CString text;
};

struct CRulerHairline
{
    double position = 0.0;
    uint8_t isFine = 0;
};

// One "ruler-stepping" entry; steps by index: 0 fine, 1 minor, 2 major. A
// relative step is a fraction of the value range, made absolute per pass.
struct CRulerStepping
{
    uint8_t isRelative[3] = {0, 0, 0};
    double step[3] = {0.0, 0.0, 0.0};
    double relativeStep[3] = {0.0, 0.0, 0.0};
};

class CRulerScale
{
public:
    // A stepped pass that would walk more candidates makes nothing: a step far
    // too small for the range would otherwise keep the main thread for good.
    static constexpr int32_t kMaxCandidates = 100000;

    CRulerScale() noexcept = default;
    CRulerScale(const CRulerScale&) = delete;
    CRulerScale& operator=(const CRulerScale&) = delete;

    // Pixel position of a value; relative (absolute false) measures from the
    // lower end of the covered pixel interval. Values are not clamped. An
    // exponent that is not above 0 (or not finite) means no power curve.
    double valueToPosition(bool invert, bool absolute, double value) const noexcept;
    // Rebuilds marks, hairlines and labelValues from the inputs.
    void generateMarks(bool vertical);
    CString getLabelText(double value);
    // The list's item nearest to value's place in lo..hi, or the value printed
    // with format (values above 999.9 of a logarithmic scale in thousands with
    // a "k"). A format that isValidLabelFormat refuses prints nothing.
    static CString formatLabel(bool isLog, const CString& format, CValueList* list, double value, double lo,
                               double hi);
    // At most one conversion, one of f F e E g G with flags, width and precision;
    // "%%" anywhere. Anything else could read an argument that is not there.
    static bool isValidLabelFormat(const CString& format) noexcept;

    // \name Inputs and outputs (see the ruler for who writes which)
    double startPos = 0.0;
    double endPos = 0.0;
    CTreeMap<int32_t, CArray<CRulerHairline>> hairlines;
    uint8_t hideOverlappingLabels = 0;
    uint8_t labelsLinear = 0;
    uint8_t isLog = 0;
    uint8_t isWaveform = 0;
    CString labelFormat;
    double labelSize = 0.0;
    CObjArray<CRulerMark> marks;
    int32_t lineCount = 0;
    CUIParam* lineCountParam = nullptr;
    CUIParam* scaleParam = nullptr;
    CArray<CRulerStepping> steppings;
    double minStepDistance = 0.0;
    double exponent = 1.0;
    CTarget<CValueList*> titles;
    double minValue = 0.0;
    double maxValue = 1.0;
    double visibleLo = 0.0;
    double visibleHi = 0.0;
    double pixelScale = 1.0;
    double lowerPos = 0.0;
    CArray<double> labelValues;
    double span = 0.0;

private:
    double normalised(double value) const noexcept;
    double curve(double t) const noexcept;
    double rel(double value) const noexcept { return valueToPosition(false, false, value); }
    void addLine(int32_t level, double position, uint8_t isFine);
    void addMark(double position, const CString& text);
    void addLineCountMarks();
    void addTitleMarks();
    void addSteppedMarks(bool vertical);
    void runPass(const CRulerStepping& stepping, int index, bool vertical);
    void dropDuplicateLabels(int keep);
};

} // namespace zun
