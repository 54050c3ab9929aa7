/*
 * Sorts a definition's parameter children into typed lists and works out the full names of their
 * parameters. initChilds stores each relevant child with a path that starts with a dot, and
 * createParams appends that path to a process name to reach the collector's parameter. The lists
 * hold plain pointers into the object tree, so they are valid only as long as the children are.
 * resolvePath uses none of this state and only works on the two names it is given.
 */
#include "Audio/Graph/CAudioProcessDefBaseInit.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamSharedStorage.h"

namespace zun
{

namespace
{

// The leading dot lets the result be appended straight to a process name: group "g" and name "p"
// give ".g.p", an empty group gives ".p".
CString dotted(const CString& group, const CString& name)
{
    CString path(".");
    if (!group.isEmpty())
    {
        path.append(group);
        path.append(".");
    }
    path.append(name);
    return path;
}

bool isPlainGroup(const CObject* child)
{
    // The tag is compared because the type cannot tell: every child is a CObject.
    return CString::compare(child->creatorTag(), "core:object") == 0;
}

} // namespace

CError* CAudioProcessDefBaseInit::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    // Emptied first, so that a repeated call does not list a child twice.
    m_allocs.clear();
    m_remaps.clear();
    m_shared.clear();
    m_filters.clear();
    m_paramDefs.clear();
    for (int i = 0; i < childCount(); ++i)
    {
        // The first matching type wins. Other kinds are skipped without an error and left to
        // derived classes, as CAudioProcessDef does with processes and links. A shared storage is
        // listed under its paramName, not its object name, and a filter directly below the
        // definition gets an empty path.
        CObject* c = child(i);
        if (CAudioParamAllocDef* alloc = objectAs<CAudioParamAllocDef>(c))
            m_allocs[alloc->index] = alloc;
        else if (CAudioParamRemapDef* remap = objectAs<CAudioParamRemapDef>(c))
            m_remaps.add(remap);
        else if (CAudioParamSharedStorage* shared = objectAs<CAudioParamSharedStorage>(c))
            m_shared.add(
                CDefChildRef<CAudioParamSharedStorage>{shared, dotted(CString(), shared->paramName)});
        else if (CAudioParamFilterDef* filter = objectAs<CAudioParamFilterDef>(c))
            m_filters.add(CDefChildRef<CAudioParamFilterDef>{filter, CString()});
        else if (CAudioParamDef* def = objectAs<CAudioParamDef>(c))
            m_paramDefs.add(CDefChildRef<CAudioParamDef>{def, dotted(CString(), def->getName())});
        else if (isPlainGroup(c))
        {
            const CString group = c->getName();
            for (int k = 0; k < c->childCount(); ++k)
            {
                // Only shared storages, parameters and filters count inside a group; allocations,
                // remappings and nested groups are ignored here. A filter gets the path of the
                // group itself, such as ".g".
                CObject* g = c->child(k);
                if (CAudioParamSharedStorage* shared = objectAs<CAudioParamSharedStorage>(g))
                    m_shared.add(
                        CDefChildRef<CAudioParamSharedStorage>{shared, dotted(group, shared->paramName)});
                else if (CAudioParamDef* def = objectAs<CAudioParamDef>(g))
                    m_paramDefs.add(CDefChildRef<CAudioParamDef>{def, dotted(group, def->getName())});
                else if (CAudioParamFilterDef* filter = objectAs<CAudioParamFilterDef>(g))
                    m_filters.add(CDefChildRef<CAudioParamFilterDef>{filter, dotted(CString(), group)});
            }
        }
    }
    return nullptr;
}

// Cuts one level off base for each '^', then appends the rest. From base "a.b.c", "^x" gives
// "a.b.x", "^^.x" gives "a.x" and "/m.v" gives "m.v".
CString CAudioProcessDefBaseInit::resolvePath(const CString& rel, const CString& base)
{
    if (rel.length() > 0 && rel.charAt(0) == '/')
        return rel.mid(1);
    CString cur = base;
    int at = 0;
    while (at < rel.length() && rel.charAt(at) == '^')
    {
        int dot = -1;
        for (int i = cur.length() - 1; i >= 0; --i)
            if (cur.charAt(i) == '.')
            {
                dot = i;
                break;
            }
        // A name without a dot has no parent and becomes empty; further '^' signs leave it empty.
        cur = dot < 0 ? CString() : cur.mid(0, dot);
        ++at;
    }
    // Nothing is left to append: "^" from "a.b" is "a", and an empty rel is base itself.
    if (at == rel.length())
        return cur;
    // The dot is added only when rel lacks one, so "x" and ".x" mean the same.
    if (rel.charAt(at) != '.')
        cur.append(".");
    cur.appendMid(rel, at);
    return cur;
}

void CAudioProcessDefBaseInit::createParams(const CString& prefix, CAudioParamCollector* collector) const
{
    for (int i = 0; i < m_paramDefs.count(); ++i)
    {
        const CDefChildRef<CAudioParamDef>& ref = m_paramDefs[i];
        const CAudioParamInfo& info = ref.child->info;
        // A parameter with none of these three flags is not created here.
        if (!info.isPersistent && !info.isStorable && !info.isGlobal)
            continue;
        CString name = prefix;
        name.append(ref.path);
        // This relies on the remappings being installed before the call, as createInstance does.
        if (collector->isNameRemapped(name))
            continue;
        CAudioParamChangeContext context{nullptr, nullptr, true};
        collector->getParam(name)->setDef(info, nullptr, context);
    }
    // Shared storages: one shared parameter per name and collector, however many
    // processes of the definition come and go.
    for (int i = 0; i < m_shared.count(); ++i)
    {
        CString name = prefix;
        name.append(m_shared[i].path);
        // An earlier process with the same name has already set this one up.
        if (collector->findSharedParam(name))
            continue;
        CAudioParamCollector::CSharedParam* shared = nullptr;
        if (CError* e = m_shared[i].child->createShared(*collector, name, shared))
        {
            // The method returns no error, so a failure is reported and freed here and the loop
            // goes on with the next storage.
            reportAndDeleteErrors(e);
        }
    }
}

} // namespace zun
