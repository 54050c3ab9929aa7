// State indices shown as state names: the converter's own names first, then the
// record's. State index i is the plain value round(min) + i.
#pragma once

#include "Audio/Params/Converters/CAudioParamConverterRound.h"
#include "Core/Containers/CArray.h"

namespace zun
{

class CAudioParamConverterEnum : public CAudioParamConverterRound
{
public:
    static void initHandlerTable(CClassDesc& desc);

    ZUN_CONVERTER_TEXT_OVERRIDES();

    // \name Attribute setters
    // "state-names": names separated by ';', each optionally "long|short".
    [[nodiscard]] virtual CError* attrStateNames(CAttrValue& value);

    // Looks a typed text up among the state names (trimmed, any case); a short
    // name also matches a longer text that begins with it. Writes base + position.
    bool findState(const CString& text, const CAudioParamInfo& info, int32_t base, int32_t& index) const;

    bool isBoolean() const noexcept { return m_isBoolean; }
    const CObjArray<CString>& stateNames() const noexcept { return m_stateNames; }
    const CObjArray<CString>& stateShortNames() const noexcept { return m_stateShortNames; }

private:
    // "is-boolean": false, 0, true and 1 read as states 0 and 1.
    bool m_isBoolean = false;
    CObjArray<CString> m_stateNames;
    CObjArray<CString> m_stateShortNames;
};

} // namespace zun
