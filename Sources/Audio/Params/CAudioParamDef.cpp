/*
 * Fills the information record of one parameter definition from its attributes, in an order where
 * later steps read what earlier ones stored. The element size and data type come first, because
 * the converters, limits and default values depend on them. Converters are resolved before the
 * limits, whose texts they parse, and the default values come last and are handed the whole
 * record. Each failure returns at once with the definition's full name attached.
 */
#include "Audio/Params/CAudioParamDef.h"

namespace zun
{

CError* CAudioParamDef::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    const CString& fullName = getFullName();

    info.elementSize = getAttrInt("element-size");
    if (info.elementSize < 1)
        return passError(raiseError("@zunstr_CAudioParamDef_init_InvalidElementSize Invalid element size %1 "
                                    "specified.",
                                    {getAttrString("element-size")}),
                         fullName);

    const CString& dataType = getAttrString("data-type");
    // Any text other than "string" or "raw", a blank one included, makes the parameter numeric.
    info.dataType = dataType == "string" ? int32_t(CAudioParamFormat::kString)
                    : dataType == "raw"  ? int32_t(CAudioParamFormat::kRaw)
                                         : int32_t(CAudioParamFormat::kNumeric);
    // Only numeric parameters may hold several values per element, so "string" with an element
    // size of 2 is refused.
    if (info.dataType != int32_t(CAudioParamFormat::kNumeric) && info.elementSize >= 2)
        return passError(raiseError("@zunstr_CAudioParamDef_init_ElementSizeStr Invalid element size %1 for "
                                    "non-float data specified.",
                                    {CString(info.elementSize)}),
                         fullName);

    info.isSingleGroup = getAttrBool("is-single-group");
    info.isSingleElement = getAttrBool("is-single-element");
    info.isPersistent = getAttrBool("is-persistent");
    // Persistent rules out storable, and either of them forces global. With is-persistent and
    // is-storable both set, the record ends up persistent, not storable, and global whatever
    // is-global says.
    info.isStorable = info.isPersistent ? false : getAttrBool("is-storable");
    info.isGlobal = (info.isPersistent || info.isStorable) ? true : getAttrBool("is-global");
    info.isUndoable = getAttrBool("is-undoable");

    info.visualName = getAttrString("visual-name");
    info.name = fullName;
    info.registryName = getAttrString("param-registry");

    info.converterNames.clear();
    info.converterNames.add(getAttrString("converter"));
    // Numbered attributes start at 2: an element size of 3 reads "converter", "converter2" and
    // "converter3".
    for (int p = 1; p < info.elementSize; ++p)
    {
        const CString attr = CString("converter") + CString(p + 1).c_str();
        info.converterNames.add(getAttrString(attr.c_str()));
    }
    // parseConverterNames appends to this list, so converters left from an earlier init would
    // otherwise stay in front.
    info.converters.clear();
    if (CError* e = info.parseConverterNames())
        return passError(e, fullName);
    if (CError* e = info.parseMinMaxValues(getAttrString("min-values"), getAttrString("max-values")))
        return passError(e, fullName);
    if (CError* e = info.parseStateNames(*this, getAttrString("state-names")))
        return passError(e, fullName);

    info.switchValues.clear();
    info.switchNames.clear();
    const CString& switchText = getAttrString("switch-values");
    if (!switchText.isEmpty())
    {
        CObjArray<CString> parts;
        switchText.split(parts, ',', true, true);
        for (int i = 0; i < parts.count(); ++i)
        {
            bool ok = false;
            const double v = parts[i].toDouble(&ok);
            if (!ok)
            {
                // One bad part discards every special value.
                info.switchValues.clear();
                break;
            }
            info.switchValues.add(v);
        }
    }
    if (info.switchValues.count() > 0)
    {
        getAttrString("switch-names").split(info.switchNames, ',', true, true);
        // Names are padded with blanks so that each switch value has one at its own index.
        while (info.switchNames.count() < info.switchValues.count())
            info.switchNames.add();
    }

    if (CError* e = info.defaults.parseDefValues(getAttrString("def-values"), info))
        return passError(e, fullName);
    if (info.defaults.groupCount() == 0)
        return passError(raiseError("@zunstr_CAudioParamDef_init_NoDefValues No default values specified."),
                         fullName);
    return nullptr;
}

} // namespace zun
