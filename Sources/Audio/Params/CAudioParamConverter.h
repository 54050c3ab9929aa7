// Value converters: for one value position of a parameter, between the plain
// value (what is stored and processed), the normalised value 0..1 (host,
// automation, controls), the text shown and typed, and a display value in the
// converter's own unit. One converter object of the shared tree serves every
// parameter that names it; the range comes from the information record passed
// in. After initialisation a converter never changes, so any thread may call it.
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CAudioParamData;
class CAudioParamInfo;

// The override sets a converter declares in its class body, each spelled once
// here: the text conversions every concrete converter provides, the normalised
// mapping and the display mapping.
#define ZUN_CONVERTER_TEXT_OVERRIDES()                                                                       \
    double textToValue(const CAudioParamInfo& info, int position, const CString& text, bool* ok)             \
        const override;                                                                                      \
    double parseValue(const CAudioParamInfo& info, int position, const CString& text, bool* ok)              \
        const override;                                                                                      \
    CString valueToText(const CAudioParamInfo& info, int position, const CAudioParamData& items,             \
                        int textStyle, double value) const override
#define ZUN_CONVERTER_NORMALIZED_OVERRIDES()                                                                 \
    double normalizedToPlain(const CAudioParamInfo& info, int position, double normalized) const override;   \
    double plainToNormalized(const CAudioParamInfo& info, int position, double plain) const override
#define ZUN_CONVERTER_DISPLAY_OVERRIDES()                                                                    \
    double normalizedToDisplay(const CAudioParamInfo& info, int position, double normalized) const override; \
    double displayToNormalized(const CAudioParamInfo& info, int position, double display) const override

class CAudioParamConverter : public CObject
{
public:
    // Text styles of valueToText; any other value acts as standard.
    enum TextStyle : int
    {
        kStandard = 0,
        kCompact = 1, // fewest digits, three-letter state names
        kShort = 2,   // the host's texts: numbers as standard, short state names
        kPrecise = 3, // more decimals, no abbreviating suffix
    };

    // Reads "label" and "is-discrete".
    [[nodiscard]] CError* initChilds() override;

    // \name Conversions (position: a valid value position of info; ok may be null
    // and is written on every path)
    // A typed text, clamped to the position's range; unreadable: the fallback.
    virtual double textToValue(const CAudioParamInfo& info, int position, const CString& text,
                               bool* ok) const = 0;
    // A text where no range applies yet (the record's own range texts); not clamped.
    virtual double parseValue(const CAudioParamInfo& info, int position, const CString& text,
                              bool* ok) const = 0;
    // Never fails. Only the text converter reads items.
    virtual CString valueToText(const CAudioParamInfo& info, int position, const CAudioParamData& items,
                                int textStyle, double value) const = 0;
    // Linear by default; no clamping.
    virtual double normalizedToPlain(const CAudioParamInfo& info, int position, double normalized) const;
    virtual double plainToNormalized(const CAudioParamInfo& info, int position, double plain) const;
    // The plain value by default.
    virtual double normalizedToDisplay(const CAudioParamInfo& info, int position, double normalized) const;
    // Clamps to the range, then plainToNormalized.
    virtual double displayToNormalized(const CAudioParamInfo& info, int position, double display) const;

    const CString& label() const noexcept { return m_label; }
    bool isDiscrete() const noexcept { return m_isDiscrete; }

    // \name Rules shared by the converters
    // Half away from zero.
    static double roundHalfAway(double x) noexcept;
    // round(x) as a signed integer, saturated (NaN gives 0).
    static int64_t round64(double x) noexcept;
    static int32_t round32(double x) noexcept;
    // The decimal text of round(x); infinities and NaN as "inf", "-inf", "nan".
    static CString integerText(double x);
    // round(x * 10^decimals) with a '.' before the last decimals digits; 0
    // decimals gives the integer text. Values too large for 64 bits are written
    // in full.
    static CString fixedText(double x, int decimals);
    // The whole text as a number: sign, digits, '.' or ',' and an exponent.
    static double parseNumber(const CString& text, bool* ok) noexcept;
    // The same, with fallback for an unreadable text.
    static double parseNumberOr(const CString& text, bool* ok, double fallback) noexcept;
    // The typed number clamped to the position's range; unreadable: the minimum.
    static double parseNumberInRange(const CAudioParamInfo& info, int position, const CString& text,
                                     bool* ok) noexcept;
    static double minOf(const CAudioParamInfo& info, int position) noexcept;
    static double maxOf(const CAudioParamInfo& info, int position) noexcept;
    // Limits to the range in either order; NaN stays NaN. A position whose range
    // is not set yet gives the value unchanged.
    static double clampToRange(const CAudioParamInfo& info, int position, double value) noexcept;

protected:
    // "decimals" from minimum to 10 into decimals; out of range: an error with
    // invalidText (one "%1" for the attribute's text) at the caller's location.
    [[nodiscard]] CError* readDecimals(int32_t& decimals, int32_t minimum, const CString& invalidText,
                                       CSourceLocation where = CSourceLocation::current());

    static void setOk(bool* ok, bool value) noexcept
    {
        if (ok)
            *ok = value;
    }

    CString m_label;
    bool m_isDiscrete = false;
};

} // namespace zun
