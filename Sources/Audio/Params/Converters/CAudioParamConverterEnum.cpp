/*
 * Converts between the integer values of a parameter and the names of its states. Names come from
 * the converter's own "state-names" attribute first and from the parameter info second; a state's
 * value is the range minimum plus its index. Reading text tries a number before it searches the
 * names through findState.
 */
#include "Audio/Params/Converters/CAudioParamConverterEnum.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Objects/CAttrFields.h"

namespace zun
{

void CAudioParamConverterEnum::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    addFieldAttr<&CAudioParamConverterEnum::m_isBoolean>(desc, "is-boolean");
    desc.addAttr<CAudioParamConverterEnum, &CAudioParamConverterEnum::attrStateNames>("state-names");
}

// Entries are separated by ';' and may carry a short name after '|': "Low Cut|LC;Bell" gives the
// names "Low Cut" and "Bell" with the short names "LC" and "Bell", each cut to kShortNameLength.
// One short name is added per state, so both lists share an index.
CError* CAudioParamConverterEnum::attrStateNames(CAttrValue& value)
{
    value.getString().split(m_stateNames, ';', true, true);
    m_stateShortNames.clear();
    CObjArray<CString> parts;
    for (int i = 0; i < m_stateNames.count(); ++i)
    {
        CString& name = m_stateNames[i];
        name.split(parts, '|', true, true);
        if (parts.count() >= 2)
        {
            const CString shortName = parts[1].mid(0, CAudioParamInfo::kShortNameLength);
            name = parts[0];
            m_stateShortNames.add(shortName);
        }
        else
        {
            m_stateShortNames.add(name.mid(0, CAudioParamInfo::kShortNameLength));
        }
    }
    return nullptr;
}

namespace
{

// wanted must already be in lower case, as only the names are lowered here.
int findLower(const CObjArray<CString>& names, const CString& wanted)
{
    for (int i = 0; i < names.count(); ++i)
        if (names[i].toLower() == wanted)
            return i;
    return -1;
}

} // namespace

bool CAudioParamConverterEnum::findState(const CString& text, const CAudioParamInfo& info, int32_t base,
                                         int32_t& index) const
{
    const CString t = text.trimmed().toLower();
    // These words give 0 or 1 whatever base is.
    if (m_isBoolean)
    {
        if (t == "false" || t == "0")
        {
            index = 0;
            return true;
        }
        if (t == "true" || t == "1")
        {
            index = 1;
            return true;
        }
    }
    int i = findLower(m_stateNames, t);
    if (i < 0)
        i = findLower(info.stateNames, t);
    if (i < 0)
    {
        // Long names in both lists go before any short name. The text is cut as the short names
        // were, so a longer text can match by its beginning.
        const CString s = t.mid(0, CAudioParamInfo::kShortNameLength);
        i = findLower(m_stateShortNames, s);
        if (i < 0)
            i = findLower(info.stateShortNames, s);
    }
    if (i < 0)
        return false;
    // Added in 64 bits, so a large base cannot overflow a signed sum. index stays untouched when
    // nothing matches.
    index = int32_t(int64_t(base) + i);
    return true;
}

double CAudioParamConverterEnum::textToValue(const CAudioParamInfo& info, int position, const CString& text,
                                             bool* ok) const
{
    const int32_t base = round32(minOf(info, position));
    bool good = false;
    // A number is the value itself, not a state index: with a minimum of 2, "3" means the second
    // state.
    int32_t k = text.toInt(base, &good);
    if (!good)
    {
        k = base;
        good = findState(text, info, base, k);
    }
    setOk(ok, good);
    // Text that matches nothing yields the minimum, with ok reporting the failure.
    return clampToRange(info, position, double(k));
}

double CAudioParamConverterEnum::parseValue(const CAudioParamInfo& info, int, const CString& text,
                                            bool* ok) const
{
    bool good = false;
    int32_t k = text.toInt(0, &good);
    if (!good)
    {
        k = 0;
        // With base 0 a name gives its bare index, and the result is not clamped.
        good = findState(text, info, 0, k);
    }
    setOk(ok, good);
    return double(k);
}

CString CAudioParamConverterEnum::valueToText(const CAudioParamInfo& info, int position,
                                              const CAudioParamData&, int textStyle, double value) const
{
    if (m_stateNames.count() == 0 && info.stateNames.count() == 0)
        return CString(round32(value));
    // With a minimum of 1, the value 3 has index 2, the third name. The 64-bit difference holds
    // for any two 32-bit values.
    const int64_t i = int64_t(round32(value)) - round32(minOf(info, position));
    const CObjArray<CString>* longNames = nullptr;
    const CObjArray<CString>* shortNames = nullptr;
    if (i >= 0 && i < m_stateNames.count())
    {
        longNames = &m_stateNames;
        shortNames = &m_stateShortNames;
    }
    else if (i >= 0 && i < info.stateNames.count())
    {
        longNames = &info.stateNames;
        shortNames = &info.stateShortNames;
    }
    if (!longNames)
        return CString(textStyle == kCompact ? "Rsv" : "Reserve");
    const int k = int(i);
    // A list with fewer short names than long ones gives an empty short name instead of reading
    // past its end.
    const CString& shortName = k < shortNames->count() ? (*shortNames)[k] : g_emptyString;
    if (textStyle == kShort)
        return shortName;
    if (textStyle == kCompact)
        return shortName.mid(0, 3);
    return (*longNames)[k];
}

} // namespace zun
