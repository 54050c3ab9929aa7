/*
 * Groups a container's children into lists by type and refuses links that would make the child
 * processes depend on each other in a circle. initChilds lets the base class sort the parameter
 * children, rebuilds the four lists, then runs checkCycles on them. The check numbers the children
 * that are not prototypes and adds edges one at a time to a CCycleCheck, starting from the
 * automatic chain and the always-active links. Errors pass upwards with the full name of each
 * definition they cross.
 */
#include "Audio/Graph/CAudioProcessDef.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"

namespace zun
{

namespace
{

// The children's dependency graph while links are added one by one.
class CCycleCheck
{
public:
    explicit CCycleCheck(int n)
        : m_n(n)
    {
        // A flat n by n table: the edge from a to b sits at a * n + b. The storage arrives
        // uninitialised, so it must be cleared before the first query.
        m_edges.setCountUninitialised(n * n);
        for (bool& e : m_edges)
            e = false;
    }
    // Whether from reaches to along the edges so far.
    bool reaches(int from, int to) const
    {
        CArray<int> stack;
        CArray<bool> seen;
        seen.setCountUninitialised(m_n);
        for (bool& s : seen)
            s = false;
        stack.add(from);
        while (stack.count() > 0)
        {
            // Takes the newest entry, so the search runs depth first. With edges 0-1 and 1-2,
            // reaches(0, 2) visits 0, 1, 2 and returns true.
            const int at = stack[stack.count() - 1];
            stack.removeAt(stack.count() - 1);
            if (at == to)
                return true;
            // A child can be stacked several times before it is visited; expanding it once bounds
            // the search.
            if (seen[at])
                continue;
            seen[at] = true;
            for (int k = 0; k < m_n; ++k)
                if (m_edges[at * m_n + k])
                    stack.add(k);
        }
        return false;
    }
    void add(int from, int to) { m_edges[from * m_n + to] = true; }

private:
    int m_n;
    CArray<bool> m_edges;
};

} // namespace

CAudioProcessBase* CAudioProcessDef::createProcess() const
{
    return new CAudioProcess;
}

CError* CAudioProcessDef::initChilds()
{
    if (CError* e = CAudioProcessDefBaseInit::initChilds())
        return passError(e, getFullName());
    isAutoLinks = getAttrBool("is-auto-links");
    // The lists are emptied first, so that a repeated call does not enter a child twice.
    subDefs.clear();
    linksByState.clear();
    linkStates.clear();
    bypassStates.clear();
    for (int i = 0; i < childCount(); ++i)
    {
        // The first matching type takes the child and other kinds are passed over. Grouping reads
        // the link's stateId, so the link's own init must have run before this.
        CObject* c = child(i);
        if (CAudioProcessDefBase* def = objectAs<CAudioProcessDefBase>(c))
            subDefs.add(def);
        else if (CAudioProcessLinkDef* link = objectAs<CAudioProcessLinkDef>(c))
            linksByState[link->stateId].add(link);
        else if (CAudioProcessLinkStateDef* state = objectAs<CAudioProcessLinkStateDef>(c))
            linkStates.add(state);
        else if (CAudioProcessBypassStateDef* bypass = objectAs<CAudioProcessBypassStateDef>(c))
            bypassStates.add(bypass);
    }
    return checkCycles();
}

CError* CAudioProcessDef::checkCycles() const
{
    // Children by name (prototypes get no process and are never linked).
    CTreeMap<CString, int> index;
    CArray<const CAudioProcessDefBase*> kids;
    for (const CAudioProcessDefBase* sub : subDefs)
        if (!sub->isPrototype)
        {
            // The number is the child's position in kids: A, a prototype and B give A = 0, B = 1.
            // When two children share a name, links find the later one.
            index[sub->getName()] = kids.count();
            kids.add(sub);
        }
    auto addLinks = [&](CCycleCheck& graph, const CArray<CAudioProcessLinkDef*>& links) -> CError*
    {
        for (const CAudioProcessLinkDef* link : links)
        {
            const auto* from = index.find(link->srcProcess);
            const auto* to = index.find(link->dstProcess);
            // An end that names no numbered child cannot be part of a cycle between children.
            if (!from || !to)
                continue;
            // A new edge closes a cycle exactly when its target already leads back to its source,
            // so this test must come before add.
            if (from->value == to->value || graph.reaches(to->value, from->value))
                return passError(raiseError("@zunstr_CAudioProcessDef_initChilds_LinkCycle Link from '%1' to "
                                            "'%2' closes a cycle of audio processes.",
                                            {link->srcProcess, link->dstProcess}),
                                 link->getFullName());
            graph.add(from->value, to->value);
        }
        return nullptr;
    };
    auto base = [&](CCycleCheck& graph) -> CError*
    {
        if (isAutoLinks)
        {
            int previous = -1;
            for (int i = 0; i < kids.count(); ++i)
            {
                // An out-of-order child leaves previous unchanged, so the chain passes over it: A,
                // B (out of order), C gives the single edge A to C.
                if (kids[i]->isOutOfOrder)
                    continue;
                if (previous >= 0)
                    graph.add(previous, i);
                previous = i;
            }
        }
        // These come after the chain, so a link from B back to A is refused when the chain already
        // runs from A to B.
        const CArray<CAudioProcessLinkDef*>* always = linksOfState(-1);
        return always ? addLinks(graph, *always) : nullptr;
    };
    {
        // Checked alone first, so a cycle is found even when no other state group exists.
        CCycleCheck graph(kids.count());
        if (CError* e = base(graph))
            return passError(e, getFullName());
    }
    for (const auto& group : linksByState)
    {
        if (group.key == -1)
            continue;
        // Each group starts from a fresh graph: A to B in state 1 and B to A in state 2 do not
        // clash.
        CCycleCheck graph(kids.count());
        CError* e = base(graph);
        if (!e)
            e = addLinks(graph, group.value);
        if (e)
            return passError(e, getFullName());
    }
    return nullptr;
}

const CArray<CAudioProcessLinkDef*>* CAudioProcessDef::linksOfState(int32_t stateId) const noexcept
{
    const auto* node = linksByState.find(stateId);
    return node ? &node->value : nullptr;
}

} // namespace zun
