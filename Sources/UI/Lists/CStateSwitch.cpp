/*
 * Applies sets of attribute values according to the current values of parameters. initChilds links
 * the targets, picks the default bridge and lets registerState walk the subtree, which parses each
 * condition and asks ensureUIParam for a parameter on the bridge it names. attachUIParam files
 * parameters in m_uiParams, the map that holds reads. A parameter change runs update, which tests
 * the cases and hands the result to applyCase. The default bridge must be known before
 * registration, because parsing uses it, and the forced update comes last because it needs the
 * finished cases and parameters.
 */
#include "UI/Lists/CStateSwitch.h"

#include "Core/Objects/CMakeChild.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"

#include <cmath>
#include <cstdio>

namespace zun
{

namespace
{

// Map key for a parameter that has no bridge. With "is-simple-value" it also becomes the default
// bridge name, so such a parameter must be attached before registerState runs; otherwise
// ensureUIParam looks for an object of this name.
const char* const kSimpleValue = "*simple-value*";

bool isBlank(uint32_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The words of a text between blanks, tabs and line ends.
void splitWords(const CString& text, CObjArray<CString>& out)
{
    int start = -1;
    // Runs one step past the end so that the end of the text closes the last word. "a  bc" yields
    // the pieces (0, 1) and (3, 2); a text of blanks yields none.
    for (int i = 0; i <= text.length(); ++i)
    {
        const bool blank = i == text.length() || isBlank(text.charAt(i));
        if (!blank && start < 0)
            start = i;
        else if (blank && start >= 0)
        {
            out.add(text.mid(start, i - start));
            start = -1;
        }
    }
}

bool startsWithBang(const CString& text)
{
    return text.length() > 0 && text.charAt(0) == '!';
}

// Parses one condition: an optional name with element index, then a list of integers. "mode[2] !=
// 1 3" splits at "=" into "mode[2] !" and "1 3"; the "!" sets negate, the brackets give element 2,
// and the name left is "mode". On an error, out may already be partly filled.
CError* parseCondition(const CString& conditionText, const CString& defaultBridge, CStateSwitchCondition& out)
{
    CObjArray<CString> parts;
    conditionText.split(parts, '=', true);
    CString left;
    CString right;
    if (parts.count() == 2)
    {
        left = parts[0].trimmed();
        right = parts[1].trimmed();
    }
    else if (parts.count() == 1)
    {
        if (defaultBridge.isEmpty())
            return raiseError(
                "@zunstr_CStateSwitch_buildExpression_NoDefBridge Default bridge name is not set.");
        left = defaultBridge;
        right = parts[0].trimmed();
    }
    else
    {
        return raiseError("@zunstr_CStateSwitch_buildExpression_BadSyntax Invalid 'if' attribute syntax.");
    }
    // The "!" has to go before the brackets are looked at, since it stands after them in
    // "name[2]!=1".
    if (left.length() > 0 && left.charAt(left.length() - 1) == '!')
    {
        out.negate = true;
        left = left.mid(0, left.length() - 1).trimmed();
    }
    // A "[" without a "]" behind it is not taken as an index and stays part of the name.
    const int open = left.find(CString("["), 0);
    const int close = open >= 0 ? left.find(CString("]"), open + 1) : -1;
    if (close >= 0)
    {
        out.element = left.mid(open + 1, close - open - 1).trimmed().toInt(0);
        left = left.mid(0, open).trimmed();
    }
    // Both places for "!" set the same flag, so "a!=!1" is negated once and does not cancel out.
    if (startsWithBang(right))
    {
        out.negate = true;
        right = right.mid(1).trimmed();
    }
    out.name = left;
    CObjArray<CString> words;
    splitWords(right, words);
    // Also catches a list that held nothing but the sign, as in "a=!".
    if (words.count() == 0)
        return raiseError("@zunstr_CStateSwitch_buildExpression_ValuesEmpty Value list cannot be empty: '%1'",
                          {conditionText});
    for (int w = 0; w < words.count(); ++w)
    {
        const CString* word = words.at(w);
        // The one permitted sign was removed above, so "!1 !2" fails at its second word and "!!1"
        // at its first.
        if (startsWithBang(*word))
            return raiseError(
                "@zunstr_CStateSwitch_buildExpression_NotNotAllowed The '!' sign is only allowed "
                "before the list of values: '%1'",
                {right});
        bool ok = false;
        const int32_t v = word->toInt(0, &ok);
        if (!ok)
            return raiseError("@zunstr_CStateSwitch_buildExpression_InvalidValue Invalid integer value '%1'",
                              {*word});
        out.values.add(v);
    }
    return nullptr;
}

} // namespace

// "|" separates groups and "&" the conditions inside one, so "a=1&b=2|c=3" gives two groups, one
// with a and b and one with c. Groups go straight into out, which therefore keeps those parsed
// before an error.
CError* CStateSwitch::parseExpression(const CString& text, const CString& defaultBridge,
                                      CObjArray<CStateSwitchGroup>& out)
{
    CObjArray<CString> groups;
    text.split(groups, '|', true);
    if (groups.count() == 0)
        return raiseError(
            "@zunstr_CStateSwitch_buildExpression_CondGroupsEmpty Condition group list cannot be "
            "empty: '%1'",
            {text});
    for (int g = 0; g < groups.count(); ++g)
    {
        const CString* groupText = groups.at(g);
        CObjArray<CString> conditions;
        groupText->split(conditions, '&', true);
        if (conditions.count() == 0)
            return raiseError(
                "@zunstr_CStateSwitch_buildExpression_CondsEmpty Condition list cannot be empty: '%1'",
                {*groupText});
        CStateSwitchGroup& group = out.add();
        for (int c = 0; c < conditions.count(); ++c)
            if (CError* e = parseCondition(conditions[c], defaultBridge, group.add()))
                return e;
    }
    return nullptr;
}

// Parsing completes before parameters are created, so a syntax error in the text creates none for
// it.
CError* CStateSwitch::buildExpression(const CString& text, CObjArray<CStateSwitchGroup>& expression)
{
    if (CError* e = parseExpression(text, m_defaultBridge, expression))
        return passError(e, getFullName());
    for (int g = 0; g < expression.count(); ++g)
        for (int c = 0; c < expression[g].count(); ++c)
            if (CError* e = ensureUIParam(expression[g][c].name))
                return passError(e, getFullName());
    return nullptr;
}

CError* CStateSwitch::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    CObjArray<CString> names;
    splitWords(getAttrString("target"), names);
    for (int i = 0; i < names.count(); ++i)
    {
        CTarget<CObject*>& link = m_targets.add();
        link.init(this, names[i], CString(), nullptr, CString());
        link.isRequired = true;
    }
    // An explicit "bridge" wins; "is-simple-value" counts when that attribute is empty. If both
    // are missing, conditions must carry a name or parsing fails.
    m_defaultBridge = getAttrString("bridge");
    if (m_defaultBridge.isEmpty() && getAttrBool("is-simple-value"))
        m_defaultBridge = kSimpleValue;
    if (CError* e = registerState(this))
        return passError(e, getFullName());
    // Forced, because the switch is still loading here and an unforced update would return without
    // applying the initial state.
    return passError(update(true), getFullName());
}

// Visits a node before its children, which puts m_cases in document order; update relies on that
// order to let later cases win. Nodes with another tag are passed through, so state elements may
// be nested at any depth.
CError* CStateSwitch::registerState(CObject* node)
{
    if (node->creatorTag() == "ui:state-data")
    {
        const CString condition = node->getAttrString("if");
        const CString stateTag = node->getAttrString("state-tag");
        const CString stateTarget = node->getAttrString("state-target");
        CObjArray<CString> names;
        splitWords(node->getAttrString("state-attrs"), names);
        // An element with neither attributes nor a template would have no effect when its case
        // holds.
        if (names.count() == 0 && stateTag.isEmpty())
            return passError(
                raiseError("@zunstr_CStateSwitch_registerState_NoStateAttrs Both state-attrs and "
                           "state-tag are empty in %1",
                           {node->getFullName()}),
                getFullName());
        CAttrMap attrs;
        for (int n = 0; n < names.count(); ++n)
        {
            const CString* name = names.at(n);
            // These names control the element itself, apart from "full-name", so they cannot
            // double as values to hand to a target.
            for (const char* reserved : {"full-name", "if", "state-attrs", "state-tag", "state-target"})
                if (*name == reserved)
                    return passError(
                        raiseError("@zunstr_CStateSwitch_registerState_ReservedStateName Reserved "
                                   "attribute name specified in state-attrs in %1",
                                   {node->getFullName()}),
                        getFullName());
            // The values are read once, at registration; applyCase later uses these stored copies.
            attrs[*name].setText(node->getAttrString(name->c_str()));
        }
        // Elements without "if" share the default case, so several of them add up instead of
        // forming separate cases.
        CStateSwitchCase* target = &m_defaultCase;
        if (!condition.isEmpty())
        {
            target = &m_cases.add();
            if (CError* e = buildExpression(condition, target->expression))
                return passError(e, getFullName());
        }
        // An element without a template leaves one set by an earlier default element in place.
        if (!stateTag.isEmpty())
            target->stateTag = stateTag;
        // Merged key by key: if two default elements share a "state-target" and give a=1, b=2 and
        // then b=3, the result is a=1, b=3. Plain assignment of the map would lose a.
        CAttrMap& merged = target->targetAttrs[stateTarget];
        for (const auto& entry : attrs)
            merged[entry.key] = entry.value;
    }
    for (int i = 0; i < node->childCount(); ++i)
        if (CError* e = registerState(node->child(i)))
            return e;
    return nullptr;
}

CError* CStateSwitch::ensureUIParam(const CString& name)
{
    // One parameter serves all conditions on a bridge. The name must be the bridge's full name,
    // because attachUIParam uses that as the key and holds looks up the text of the condition.
    if (m_uiParams.contains(name))
        return nullptr;
    CParamBridge* bridge = nullptr;
    if (CError* e = findObjectChecked(bridge, name))
        return passError(e, getFullName());
    CAttrMap scheme;
    scheme["bridge"].setText(bridge->getFullName());
    scheme["element"].setText("{*/^ element}");
    scheme["group-selector"].setText(getAttrString("group-selector"));
    CObject* param = nullptr;
    CError* e = makeChild(this, param, CString("ui:ui-param"), CString("ui-param-dynamic"), &scheme, false);
    return passError(e, getFullName());
}

void CStateSwitch::attachUIParam(CUIParam* param)
{
    // A second parameter on the same bridge replaces the first in the map.
    CParamBridge* bridge = param->bridge();
    m_uiParams[bridge ? bridge->getFullName() : CString(kSimpleValue)] = param;
}

// Which parameter or element changed does not matter: the cases are evaluated again as a whole.
CError* CStateSwitch::onUIParamChange(CUIParam*, int32_t, int32_t)
{
    return passError(update(false), getFullName());
}

// True as soon as one group has all its conditions met. An empty expression gives false.
bool CStateSwitch::holds(const CStateSwitchCase& stateCase)
{
    for (int g = 0; g < stateCase.expression.count(); ++g)
    {
        const CStateSwitchGroup& group = stateCase.expression[g];
        bool all = true;
        for (int c = 0; c < group.count(); ++c)
        {
            const CStateSwitchCondition* condition = group.at(c);
            const auto* node = m_uiParams.find(condition->name);
            if (!node)
            {
                char line[1024];
                std::snprintf(line, sizeof line, "No UIParam for %s", CUTF8Buffer(condition->name).c_str());
                logLineWithContext(line, getFullName());
                continue;
            }
            // Rounded to the nearest integer, so a stored 1.9999 matches the listed value 2 where
            // truncation would give 1.
            const int32_t v = int32_t(std::lround(node->value->getValue(condition->element, -1).v[0]));
            bool found = false;
            for (int32_t accepted : condition->values)
                found = found || accepted == v;
            // The condition fails when the two flags agree: value not listed without negation, or
            // value listed with it.
            if (found == condition->negate)
            {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

CError* CStateSwitch::update(bool force)
{
    // Parameter changes that arrive during loading are dropped; the forced update in initChilds
    // covers them.
    if (!force && state() < kFinished)
        return nullptr;
    // All cases are tested before one is applied, so values set by an early case cannot change the
    // verdict on a later one in the same pass.
    CArray<CStateSwitchCase*> holding;
    for (int i = 0; i < m_cases.count(); ++i)
        if (holds(m_cases[i]))
            holding.add(m_cases.at(i));
    if (holding.count() == 0)
        return passError(applyCase(m_defaultCase), getFullName());
    for (CStateSwitchCase* stateCase : holding)
        if (CError* e = applyCase(*stateCase))
            return passError(e, getFullName());
    return nullptr;
}

CError* CStateSwitch::applyCase(CStateSwitchCase& stateCase)
{
    // The template goes first: it re-creates the targets, and attributes applied before that would
    // be lost with the released objects.
    if (!stateCase.stateTag.isEmpty())
        if (CError* e = setStateTag(stateCase.stateTag))
            return passError(e, getFullName());
    for (auto& entry : stateCase.targetAttrs)
    {
        CObjArray<CString> paths;
        // An empty "state-target" yields no paths, so its attributes are applied to nothing.
        splitWords(entry.key, paths);
        for (int p = 0; p < paths.count(); ++p)
        {
            CObject* object = nullptr;
            if (CError* e = findObjectChecked(object, paths[p]))
                return passError(e, getFullName());
            if (CError* e = object->applyScheme(entry.value, true))
                return passError(e, getFullName());
        }
    }
    return nullptr;
}

CError* CStateSwitch::setStateTag(const CString& tag)
{
    // Keeps the existing targets when the template stays the same, so repeated updates do not
    // rebuild them; applyCase still applies the attributes afterwards.
    if (tag == m_currentTag)
        return nullptr;
    // Releasing the switch or one of its ancestors would free this running
    // update: refused before any target goes.
    for (int i = 0; i < m_targets.count(); ++i)
        if (CObject* target = m_targets[i].get())
            for (const CObject* at = this; at; at = at->parent())
                if (at == target)
                    return passError(raiseError("@zunstr_CStateSwitch_setStateTag_TargetEnclosesSwitch State "
                                                "target '%1' is the state switch or encloses it.",
                                                {target->getFullName()}),
                                     getFullName());
    for (int i = 0; i < m_targets.count(); ++i)
    {
        CTarget<CObject*>* link = m_targets.at(i);
        // A target that does not resolve (the link logs it) is left alone.
        CObject* target = link->get();
        if (!target)
            continue;
        // Parent and name are read before the release, since the target may no longer be used
        // after it and both are needed to create its successor.
        CObject* parent = target->parent();
        const CString name = target->getName();
        target->release();
        CObject* made = nullptr;
        if (CError* e = parent->createChild(made, tag, name, true, nullptr))
            return passError(e, getFullName());
        // The link still refers to the released object, so it is bound again by the path of the
        // new one.
        link->init(this, made->getFullName(), CString(), nullptr, CString());
        link->isRequired = true;
    }
    // Set after the loop, so a failed creation leaves the old tag and the next update with this
    // template tries again.
    m_currentTag = tag;
    return nullptr;
}

} // namespace zun
