/*
 * Gathers pairs of parameter names from the definition's attributes and children, then hands them
 * to a collector for the process path it is given. initChilds fills the pairs through readContent;
 * install and release later walk that list. Both resolve the names with resolveName at the time of
 * the call, so nothing about a process is stored here.
 */
#include "Audio/Params/CAudioParamRemapDef.h"

#include "Audio/Params/CAudioParamCollector.h"

namespace zun
{

CError* CAudioParamRemapDef::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    const CString& orig = getAttrString("orig");
    const CString& replacement = getAttrString("new");
    // A lone "orig" or "new" is dropped without an error of its own; it surfaces only when no
    // other pair turns up and the count below is zero.
    if (!orig.isEmpty() && !replacement.isEmpty())
        pairs.add(CPair{orig, replacement});
    for (int i = 0; i < childCount(); ++i)
    {
        CObject* c = child(i);
        if (!(c->creatorTag() == "content"))
            continue;
        const CString& value = c->getAttrString("value");
        if (value.isEmpty())
            continue;
        if (CError* e = readContent(value))
            return passError(e, getFullName());
    }
    if (pairs.count() == 0)
        return passError(
            raiseError("@zunstr_CAudioParamRemapDef_init_NoRemapsDefined No remappings defined."),
            getFullName());
    return nullptr;
}

CError* CAudioParamRemapDef::readContent(const CString& value)
{
    // A blank separates pairs only when no ';' does, so "a = b" needs ';'.
    const uint32_t separator = value.find(CString(";")) >= 0 ? ';' : ' ';
    CObjArray<CString> parts;
    value.split(parts, separator, true);
    for (int i = 0; i < parts.count(); ++i)
    {
        CObjArray<CString> pieces;
        parts[i].split(pieces, '=', true);
        // Both "a=b c=d" and "a = b; c = d" give two pairs. A part such as "a=b=c" fails, and the
        // message quotes the whole text, not the part.
        if (pieces.count() != 2)
            return raiseError("@zunstr_CAudioParamRemapDef_init_InvalidRemap Invalid remapping string '%1' "
                              "defined.",
                              {value});
        pairs.add(CPair{pieces[0].trimmed(), pieces[1].trimmed()});
    }
    return nullptr;
}

CString CAudioParamRemapDef::resolveName(const CString& processPath, const CString& name)
{
    if (name.charAt(0) == '/')
        return name.mid(1);
    CString base = processPath;
    int i = 0;
    const int n = name.length();
    // With the path "a.b.c", "^x" gives "a.b.x" and "^^.x" gives "a.x". Once the parts run out the
    // base is empty and the rest stands alone.
    for (; i < n && name.charAt(i) == '^'; ++i)
    {
        int dot = -1;
        for (int k = base.length() - 1; k >= 0; --k)
            if (base.charAt(k) == '.')
            {
                dot = k;
                break;
            }
        base = dot >= 0 ? base.mid(0, dot) : CString();
    }
    const CString rest = name.mid(i);
    if (rest.isEmpty())
        return base;
    if (base.isEmpty())
        return rest.charAt(0) == '.' ? rest.mid(1) : rest;
    return rest.charAt(0) == '.' ? base + rest : base + "." + rest;
}

void CAudioParamRemapDef::install(CAudioParamCollector& collector, const CString& processPath) const
{
    for (int i = 0; i < pairs.count(); ++i)
        collector.addRemap(resolveName(processPath, pairs[i].requested),
                           resolveName(processPath, pairs[i].replacement));
}

// The collector gets the requested name alone, so processPath must be the one given to install, or
// relative names resolve differently.
void CAudioParamRemapDef::release(CAudioParamCollector& collector, const CString& processPath) const
{
    for (int i = 0; i < pairs.count(); ++i)
        collector.releaseRemap(resolveName(processPath, pairs[i].requested));
}

} // namespace zun
