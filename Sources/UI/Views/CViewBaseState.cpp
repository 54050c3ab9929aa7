/*
 * Keeps a view's set of active state names, turns it into attribute values and colours, moves
 * there over time, and runs the commands bound to events. A changed set goes through changeStates
 * to applyStates, which merges base values with the attributes of the active states, then sets
 * attributes directly, eases opacity, width and height, or passes a target to the colour morph.
 * The window's render event comes back as "timer" and steps both kinds of morph; state-ready
 * commands run when they end. States, morphs and command lists share one lazily created record.
 * Commands may destroy the view or themselves while running, so stack frames track that.
 */
#include "UI/Views/CViewBaseState.h"
#include "UI/Views/ViewText_p.h"

#include "Core/App/CSharedAttribute.h"
#include "Core/Objects/CAttrArgs.h"
#include "UI/Views/CViewCommand.h"
#include "UI/Views/CViewState.h"
#include "UI/Views/CViewStateData.h"

#include <cmath>
#include <cstdio>

namespace zun
{

namespace
{

// Used by the easing curve, which maps x in 0..1 through a sine from -pi/2 to pi/2.
constexpr double kPi = 3.141592653589793;

// The position is also the index into attrMorphs, so the order and count here must match that
// array. Other attributes jump to their new value.
const char* const kMorphNames[3] = {"opacity", "width", "height"};

// These names describe the state element itself. The two durations are also entries that
// addViewState writes on its own, so a listed attribute must not share their key.
bool isReserved(const CString& name)
{
    return name == "full-name" || name == "state-attrs" || name == "state-name" || name == "duration" ||
           name == "morph-duration";
}

// Text that is no number, and infinities and NaN, give 0, so the morph arithmetic never starts
// from a non-finite value.
double parseNumber(const CString& text)
{
    bool ok = true;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

double attrDoubleOr0(const CAttrMap& map, const char* name)
{
    CAttrValue* v = findAttr(map, name);
    if (!v)
        return 0.0;
    return parseNumber(v->getString());
}

// The command runs in flight on this thread, innermost first. Destroying a view
// or a command marks the frames that use it, so that the runner never goes on
// with freed memory.
struct CCommandFrame
{
    // A frame lives on the stack of runCommand and is linked through outer; it must be unlinked
    // before that function returns.
    CViewBaseState* view;
    CViewCommand* command;
    bool viewGone;
    bool commandGone;
    CCommandFrame* outer;
};

thread_local CCommandFrame* t_commandFrames = nullptr;
// Counts nested synchronous runEvent calls on this thread across all views, not per view, so a
// cycle between two views is stopped too.
thread_local int t_commandDepth = 0;

} // namespace

// To be called while the command is being destroyed, on the thread that runs it. It goes through
// the whole chain because one command can be in flight several times through nested events.
void markCommandGone(CViewCommand* command) noexcept
{
    for (CCommandFrame* f = t_commandFrames; f; f = f->outer)
        if (f->command == command)
            f->commandGone = true;
}

CViewBaseState::~CViewBaseState()
{
    // Nested events can put this view into several frames, so the search doesn't stop at the first
    // match.
    for (CCommandFrame* f = t_commandFrames; f; f = f->outer)
        if (f->view == this)
            f->viewGone = true;
    delete m_stateData;
}

void CViewBaseState::initHandlerTable(CClassDesc& desc)
{
    CViewBasePlacement::initHandlerTable(desc);
    using S = CViewBaseState;
    // The name "timer" must stay the same as the one listenRender passes to listenObject, or the
    // morphs get no steps.
    desc.addEventWithArgs<S, &S::onSetState>("set-state");
    desc.addEvent<S, &S::onTimer>("timer");
    desc.addEventWithArgs<S, &S::onUnsetState>("unset-state");
}

// Views without states or commands carry just a null pointer; the first registration or a state
// attribute seen in init creates the record.
CViewStateData& CViewBaseState::ensureStateData()
{
    if (!m_stateData)
        m_stateData = new CViewStateData;
    return *m_stateData;
}

// Reports the colour the morph is leaving, so during a morph this is still the old state until
// stepColorMorph hands over. The reference points into the state record.
const CString& CViewBaseState::colorStateName() const noexcept
{
    return m_stateData ? m_stateData->fromTarget.colorState : g_emptyString;
}

// Compares the text as one name; a list such as "a b" is not split here.
bool CViewBaseState::isStateActive(const CString& name) const
{
    return m_stateData && m_stateData->activeStates.contains(name);
}

bool CViewBaseState::isMorphing() const noexcept
{
    return m_stateData && (m_stateData->colorMorphActive || m_stateData->attrMorphActive);
}

// \name Lifecycle

CError* CViewBaseState::init()
{
    if (CError* e = CViewBasePlacement::init())
        return passError(e, getFullName());
    const CString& colorState = getAttrString("color-state");
    const CString& range = getAttrString("image-set-range");
    // With none of the three attributes init creates no record, and setState and toggleState then
    // return without effect unless a registered state or command has created one.
    if (colorState.isEmpty() && range.isEmpty() && !getAttrBool("has-view-states"))
        return nullptr;
    CViewStateData& d = ensureStateData();
    d.initialTarget.key.clear();
    d.initialTarget.colorState = colorState;
    d.initialTarget.imageSetRange = range;
    // All four targets start equal. Equal keys in fromTarget and toTarget are the mark for "no
    // colour morph under way" that startColorMorph and stepColorMorph test.
    d.fromTarget = d.initialTarget;
    d.toTarget = d.initialTarget;
    d.nextTarget = d.initialTarget;
    return nullptr;
}

CError* CViewBaseState::initChilds()
{
    if (CError* e = CViewBasePlacement::initChilds())
        return passError(e, getFullName());
    // Applies states that were activated too early for applyStates, which ignores calls before the
    // children are done but leaves the names in activeStates.
    return passError(applyStates(false), getFullName());
}

// \name States

CError* CViewBaseState::setState(const CString& names, bool immediate)
{
    return passError(changeStates(names, true, immediate), getFullName());
}

CError* CViewBaseState::unsetState(const CString& names, bool immediate)
{
    return passError(changeStates(names, false, immediate), getFullName());
}

// Changes the whole set first and applies once, so "a b" leads to one transition to the combined
// result, not to one for a and another for b.
CError* CViewBaseState::changeStates(const CString& names, bool add, bool immediate)
{
    if (!m_stateData || names.isEmpty())
        return nullptr;
    CObjArray<CString> parts;
    names.split(parts, ' ', true);
    for (int i = 0; i < parts.count(); ++i)
    {
        if (add)
            m_stateData->activeStates[parts[i]] = true;
        else
            m_stateData->activeStates.erase(parts[i]);
    }
    return applyStates(immediate);
}

// Takes a single name: the test for being active looks up the text as it stands.
CError* CViewBaseState::toggleState(const CString& name, bool immediate)
{
    if (!m_stateData || name.isEmpty())
        return nullptr;
    if (m_stateData->activeStates.contains(name))
        return unsetState(name, immediate);
    return setState(name, immediate);
}

// Besides storing the pointer, records the view's present value of every attribute the state
// lists, plus the two durations. Those base values are what the view returns to when the state
// ends, so they should be read before the state has altered them.
CError* CViewBaseState::registerViewState(const CString& name, CViewState* state)
{
    CViewStateData& d = ensureStateData();
    d.states[name] = state;
    CAttrMap set;
    if (CError* e = addViewState(state, set))
        return passError(e, getFullName());
    for (auto* a = set.first(); a; a = CAttrMap::next(a))
    {
        if (a->key == "state-name")
            continue;
        const CString key = a->key.toNarrow();
        d.baseValues[a->key].setText(getAttrString(key.c_str()));
    }
    return nullptr;
}

// Drops just the entry. The name stays in activeStates if it was active, where it still counts in
// the target key but no longer contributes attributes, and the recorded base values stay too.
void CViewBaseState::removeViewState(const CString& name)
{
    if (m_stateData)
        m_stateData->states.erase(name);
}

// Fills out with the values the state element gives for the names in its state-attrs, plus both
// durations. The element is read anew on each call, so a changed attribute takes effect at the
// next applyStates. On an error out may be partly filled.
CError* CViewBaseState::addViewState(CViewState* state, CAttrMap& out)
{
    out.clear();
    CObjArray<CString> parts;
    state->getAttrString("state-attrs").split(parts, ' ');
    if (parts.count() == 0)
        return passError(raiseError("@zunstr_CViewBaseState_addViewState_NoStateAttrs The state-attrs "
                                    "attribute is empty in %1",
                                    {state->getFullName()}),
                         getFullName());
    // Written even when the attribute is missing or malformed, in which case it is 0, so an active
    // state without a duration switches at once.
    out["duration"].setDouble(parseNumber(state->getAttrString("duration")));
    out["morph-duration"].setDouble(parseNumber(state->getAttrString("morph-duration")));
    for (int i = 0; i < parts.count(); ++i)
    {
        if (isReserved(parts[i]))
            return passError(raiseError("@zunstr_CViewBaseState_addViewState_ReservedStateName Reserved "
                                        "attribute name specified in state-attrs in %1",
                                        {state->getFullName()}),
                             getFullName());
        const CString key = parts[i].toNarrow();
        out[parts[i]].setText(state->getAttrString(key.c_str()));
    }
    return nullptr;
}

CError* CViewBaseState::applyStates(bool immediate)
{
    // Before the children are done nothing is applied; the active names are kept for a later call.
    if (!m_stateData || state() < kChildsDone)
        return nullptr;
    CViewStateData& d = *m_stateData;
    // Starting from the base values is what undoes an ended state. With a base width of "100" and
    // a state giving "200", activating it yields 200; after it is unset nothing overrides the base
    // and the width goes back to 100.
    CAttrMap combined = d.baseValues;
    double duration = attrDoubleOr0(d.baseValues, "duration");
    double morphDuration = attrDoubleOr0(d.baseValues, "morph-duration");
    CString key;
    for (auto* s = d.activeStates.first(); s; s = CTreeMap<CString, bool>::next(s))
    {
        // The key joins the active names with spaces, for example "hover selected". It includes
        // names without a registered state and identifies the target for the colour morph.
        if (!key.isEmpty())
            key.appendChar(' ');
        key.append(s->key);
        auto* found = d.states.find(s->key);
        if (!found)
            continue;
        CAttrMap set;
        if (CError* e = addViewState(found->value, set))
            return passError(e, getFullName());
        // The durations of the last registered state in the map's order win, even when they are 0;
        // they are not added up or compared.
        duration = attrDoubleOr0(set, "duration");
        morphDuration = attrDoubleOr0(set, "morph-duration");
        for (auto* a = set.first(); a; a = CAttrMap::next(a))
        {
            if (a->key == "duration" || a->key == "morph-duration")
                continue;
            // Colour state names are built up rather than replaced: base "a" with a state value
            // "b" gives "ab", while "/b" discards what came before and gives "b". Other attributes
            // are simply overwritten by the later state.
            if (a->key == "color-state")
            {
                const CString& text = a->value.getString();
                CAttrValue& c = combined[a->key];
                if (text.length() > 0 && text.charAt(0) == '/')
                    c.setText(text.mid(1));
                else
                    c.setText(c.getString() + text);
            }
            else
                combined[a->key] = a->value;
        }
    }
    if (immediate)
    {
        duration = 0.0;
        morphDuration = 0.0;
    }
    // Copying fromTarget keeps its colour state or image range when the merged attributes set just
    // one of them.
    CViewColorTarget target = d.fromTarget;
    target.key = key;
    bool targetRequested = false;
    // Iterates over the local copy, so setters that start further state changes can't disturb the
    // loop. Colour state and image range are collected and started together after it, as they form
    // one target.
    for (auto* a = combined.first(); a; a = CAttrMap::next(a))
    {
        if (a->key == "color-state")
        {
            target.colorState = a->value.getString();
            targetRequested = true;
            continue;
        }
        if (a->key == "image-set-range")
        {
            target.imageSetRange = a->value.getString();
            targetRequested = true;
            continue;
        }
        int morph = -1;
        for (int m = 0; m < 3; ++m)
            if (a->key == kMorphNames[m])
                morph = m;
        // The data may go while a setter runs (a view never drops it, but a
        // setter may start further state changes); re-read it each time.
        CError* e = morph >= 0 ? startAttrMorph(m_stateData->attrMorphs[morph], a->key, a->value.getString(),
                                                duration)
                               : setAttrValue(a->key, a->value, true);
        if (e)
            return passError(e, getFullName());
    }
    if (targetRequested)
        return passError(startColorMorph(target, morphDuration), getFullName());
    return nullptr;
}

// Begins at the attribute's current text, so a new target during a running morph continues from
// the value reached so far instead of jumping back. Empty or unreadable text counts as 0.
CError* CViewBaseState::startAttrMorph(CViewAttrMorph& morph, const CString& name, const CString& target,
                                       double duration)
{
    const double now = getCurrentTime();
    morph.name = name;
    morph.done = false;
    morph.startTime = now;
    morph.endTime = now + duration;
    const CString narrow = name.toNarrow();
    CString current = getAttrString(narrow.c_str());
    CString goal = target;
    // Percentages are handled by their written number: "50%" becomes 50 here, not 0.5, and gets
    // its sign back when written.
    morph.isPercent = endsWithPercent(current);
    morph.targetIsPercent = endsWithPercent(goal);
    if (morph.isPercent)
        current = current.mid(0, current.length() - 1);
    if (morph.targetIsPercent)
        goal = goal.mid(0, goal.length() - 1);
    morph.startValue = parseNumber(current);
    morph.endValue = parseNumber(goal);
    m_stateData->attrMorphActive = true;
    // Example: a width of "100" with the target "50%" is set to "50.0000%" at once and marked
    // done.
    if (morph.isPercent != morph.targetIsPercent)
    {
        // Between a percentage and a plain number there is nothing to interpolate.
        morph.isPercent = morph.targetIsPercent;
        morph.startValue = morph.endValue;
        morph.current = morph.endValue;
        morph.done = true;
        CError* e = morph.isPercent ? nullptr : setAttrDouble(name, morph.current, true);
        if (morph.isPercent)
        {
            char text[64];
            std::snprintf(text, sizeof text, "%.4f%%", std::round(morph.current * 10000.0) / 10000.0);
            e = setAttr(name, CString(text), true);
        }
        if (e)
            return passError(e, getFullName());
    }
    // Stepping at once writes the first value and recalculates attrMorphActive over all morphs. If
    // it stays off, as after a jump with nothing else moving, no render event is needed and
    // state-ready runs from here.
    if (CError* e = stepAttrMorphs())
        return passError(e, getFullName());
    if (!m_stateData->attrMorphActive)
        return passError(runCommand("state-ready", nullptr), getFullName());
    listenRender(true);
    return nullptr;
}

CError* CViewBaseState::stepAttrMorphs()
{
    // Cleared first; each morph that is still under way sets it again, so afterwards it tells
    // whether another step is needed.
    m_stateData->attrMorphActive = false;
    for (CViewAttrMorph& m : m_stateData->attrMorphs)
        if (CError* e = stepAttrMorph(m))
            return passError(e, getFullName());
    return nullptr;
}

CError* CViewBaseState::stepAttrMorph(CViewAttrMorph& morph)
{
    if (morph.done)
        return nullptr;
    const double now = getCurrentTime();
    const double span = morph.endTime - morph.startTime;
    // With a span of 0 the end value is used directly, which also avoids the division.
    double value = morph.endValue;
    if (span > 0.0)
    {
        double x = (now - morph.startTime) / span;
        x = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
        // Half a sine wave gives a slow start and end. From 0 to 100 at a quarter of the time:
        // sin(-pi/4) is about -0.707, plus 1 is 0.293, times 100 times 0.5 gives about 14.6; at
        // half time it is 50.
        value = (std::sin(x * kPi - kPi / 2.0) + 1.0) * (morph.endValue - morph.startValue) * 0.5 +
                morph.startValue;
    }
    // Eased both ways: the value stays between the end points whichever way it moves.
    const double lo = std::fmin(morph.startValue, morph.endValue);
    const double hi = std::fmax(morph.startValue, morph.endValue);
    morph.current = value < lo ? lo : (value > hi ? hi : value);
    // The comparison is strict: exactly at endTime the value is already the target, but the morph
    // stays active for one more step. This holds for a duration of 0 as well.
    if (now > morph.endTime)
    {
        morph.current = morph.endValue;
        morph.done = true;
    }
    else
        m_stateData->attrMorphActive = true;
    if (morph.isPercent)
    {
        char text[64];
        // Rounded to four decimals, so 33.333333 is written as "33.3333%".
        std::snprintf(text, sizeof text, "%.4f%%", std::round(morph.current * 10000.0) / 10000.0);
        return passError(setAttr(morph.name, CString(text), true), getFullName());
    }
    return passError(setAttrDouble(morph.name, morph.current, true), getFullName());
}

// Needs an existing state record. When idle, the target becomes toTarget and its time starts now.
// During a morph the current leg keeps its goal and end time, and the new target waits in
// nextTarget, replacing one that was waiting. Its duration applies to the following leg.
CError* CViewBaseState::startColorMorph(const CViewColorTarget& target, double duration)
{
    CViewStateData& d = *m_stateData;
    if (d.fromTarget.key == d.toTarget.key)
    {
        d.toTarget = target;
        d.colorStart = getCurrentTime();
        d.colorEnd = d.colorStart + duration;
    }
    d.nextTarget = target;
    d.colorDuration = duration;
    d.colorMorphActive = true;
    stepColorMorph();
    // Off already when the new key equals the current one, so there is nothing to blend and
    // state-ready runs without waiting for a render event.
    if (!d.colorMorphActive)
        return passError(runCommand("state-ready", nullptr), getFullName());
    listenRender(true);
    return nullptr;
}

void CViewBaseState::stepColorMorph()
{
    CViewStateData& d = *m_stateData;
    // This ends a morph one step after the hand-over below has made both keys equal, so even a
    // duration of 0 needs a second step.
    if (d.fromTarget.key == d.toTarget.key)
    {
        d.colorMorphActive = false;
        invalidate();
        return;
    }
    const double now = getCurrentTime();
    const double span = d.colorEnd - d.colorStart;
    double f = 1.0;
    if (span > 0.0)
    {
        double x = (now - d.colorStart) / span;
        x = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
        f = (std::sin(x * kPi - kPi / 2.0) + 1.0) * 0.5;
    }
    d.fraction = f;
    // The curve is nearly flat at its end, so the leg is closed early, at about 86 percent of the
    // span. Example: with A to B running and C waiting, B becomes the source and C the goal of a
    // new leg. Without a waiting target both become B and the next step stops.
    if (f > 0.95)
    {
        d.fromTarget = d.toTarget;
        d.toTarget = d.nextTarget;
        d.colorStart = now;
        d.colorEnd = now + d.colorDuration;
        d.fraction = 0.0;
    }
    invalidate();
}

// The window path is read from the root view, or from this view when it has no root. With no path
// or no such object the call does nothing, so no render events are requested.
void CViewBaseState::listenRender(bool on)
{
    const CViewBasePlacement* top = rootView() ? rootView() : this;
    const CString& path = top->getAttrString("window");
    if (path.isEmpty())
        return;
    CObject* window = findObject(path);
    if (!window)
        return;
    if (on)
        listenObject(window->getFullName(), "render", "timer");
    else
        unlistenObject(window->getFullName(), "render");
}

// \name Events

CError* CViewBaseState::onTimer()
{
    if (!m_stateData)
        return nullptr;
    // The colour step returns no error and runs no commands here, so the record can still be used
    // for the attribute step after it.
    if (m_stateData->colorMorphActive)
        stepColorMorph();
    if (m_stateData->attrMorphActive)
        if (CError* e = stepAttrMorphs())
            return passError(e, getFullName());
    // While either kind of morph is active state-ready has to wait, so a short colour morph
    // doesn't announce it ahead of a longer width morph.
    if (m_stateData->colorMorphActive || m_stateData->attrMorphActive)
        return nullptr;
    if (CError* e = runCommand("state-ready", nullptr))
        return passError(e, getFullName());
    listenRender(false);
    return nullptr;
}

CError* CViewBaseState::onSetState(CAttrMap& args)
{
    return passError(setState(argString(args, "state"), false), getFullName());
}

CError* CViewBaseState::onUnsetState(CAttrMap& args)
{
    return passError(unsetState(argString(args, "state"), false), getFullName());
}

// \name Commands

void CViewBaseState::addCommand(const CString& event, CViewCommand* command)
{
    CArray<CViewCommand*>& list = ensureStateData().commands[event];
    for (CViewCommand* c : list)
        if (c == command)
            return;
    list.add(command);
}

void CViewBaseState::removeCommand(const CString& event, CViewCommand* command)
{
    if (!m_stateData)
        return;
    auto* entry = m_stateData->commands.find(event);
    if (!entry)
        return;
    for (int i = 0; i < entry->value.count(); ++i)
        if (entry->value[i] == command)
        {
            entry->value.removeAt(i);
            break;
        }
    // Empty lists are erased, so the map holds events that have commands.
    if (entry->value.count() == 0)
        m_stateData->commands.eraseNode(entry);
}

// Runs the event's commands in list order. The record and list are looked up again on each pass
// because a command may change them, which would invalidate a pointer or iterator kept across the
// call.
CError* CViewBaseState::runCommand(const CString& event, CAttrMap* args)
{
    for (int i = 0;; ++i)
    {
        if (!m_stateData)
            return nullptr;
        auto* entry = m_stateData->commands.find(event);
        if (!entry || i >= entry->value.count())
            return nullptr;
        CViewCommand* command = entry->value[i];
        // Linked in before the command runs, so that a destructor reached from any nested call can
        // find and mark it.
        CCommandFrame frame{this, command, false, false, t_commandFrames};
        t_commandFrames = &frame;
        bool gone = false;
        CError* e = runOneCommand(command, event, args, gone);
        t_commandFrames = frame.outer;
        if (frame.viewGone)
            return e; // this object is gone: nothing of it may be touched
        if (e)
            return passError(e, getFullName());
        // Once the command has been destroyed the remaining ones for this event are not run, since
        // the list can no longer be matched to the index.
        if (gone)
            return nullptr;
    }
}

// Works through the command's actions in a fixed order: event, state changes, attribute, toggle,
// shared attribute. After each action that can run foreign code it asks released() before touching
// the command or this view again. It expects runCommand to have pushed the frame.
CError* CViewBaseState::runOneCommand(CViewCommand* command, const CString& event, CAttrMap* args, bool& gone)
{
    // Nested runs push and pop their own frames, so this reference must be taken now, while the
    // top frame is ours.
    CCommandFrame& frame = *t_commandFrames;
    auto released = [&]
    {
        gone = frame.viewGone || frame.commandGone;
        return gone;
    };
    const CString& set = command->getAttrString("condition-state-set");
    // A condition also fails during a morph, even if the state matches. A command that needs the
    // finished state can therefore be bound to state-ready.
    if (!set.isEmpty() && (!isStateActive(set) || isMorphing()))
        return nullptr;
    const CString& unset = command->getAttrString("condition-state-unset");
    if (!unset.isEmpty() && (isStateActive(unset) || isMorphing()))
        return nullptr;

    // Copies: the command's attributes go with it when a step releases it.
    const CString runEvent = command->getAttrString("run-event");
    if (!runEvent.isEmpty())
    {
        CObjArray<CString> targets;
        command->getAttrString("run-event-target").split(targets, ' ', true);
        const bool bridged = command->getAttrBool("is-run-event-bridged");
        const CString forward = command->getAttrString("run-event-forward-params");
        const CString paramsPath = command->getAttrString("run-event-params");
        const CString viewName = getFullName();
        for (int t = 0; t < targets.count(); ++t)
        {
            CObject* target = findObject(targets[t]);
            // Built anew for each target, so changes one receiver makes to its arguments don't
            // reach the next.
            CAttrMap eventArgs;
            // Resolved from the command, whereas targets are resolved from this view; relative
            // paths therefore start at different objects.
            CObject* container = paramsPath.isEmpty() ? nullptr : command->findObject(paramsPath);
            if (container)
            {
                for (int c = 0; c < container->childCount(); ++c)
                {
                    CObject* child = container->child(c);
                    if (!(child->creatorTag() == "ui:param-data"))
                        return raiseError(
                            "@zunstr_CViewBaseState_runCommand_NoParamData Unexpected tag '%1', "
                            "expected <param>.",
                            {child->creatorTag()});
                    eventArgs[child->getAttrString("attr")].setText(child->getAttrString("value"));
                }
                const CString& popupTag = container->getAttrString("popup-tag");
                if (!popupTag.isEmpty())
                    eventArgs["popup-tag"].setText(popupTag);
            }
            // Comes after the configured parameters, so a received value replaces a configured one
            // of the same name, including popup-tag. Names that weren't received are skipped.
            if (!forward.isEmpty() && args)
            {
                CObjArray<CString> names;
                forward.split(names, ' ', true);
                for (int n = 0; n < names.count(); ++n)
                    if (auto* received = args->find(names[n]))
                        eventArgs[names[n]] = received->value;
            }
            if (!target)
            {
                char line[1024];
                std::snprintf(line, sizeof line, "Target not found: '%s' (command %s)",
                              targets[t].toNarrow().c_str(), event.toNarrow().c_str());
                if (viewName.isEmpty())
                    logLine(line, true);
                else
                    logLineWithContext(line, viewName);
                // A missing target is logged and the others still get the event.
                continue;
            }
            // Posted events don't count towards the nesting depth.
            if (bridged)
            {
                target->postEvent(viewName, runEvent, eventArgs);
                continue;
            }
            if (t_commandDepth >= kMaxCommandDepth)
                return raiseError("@zunstr_CViewBaseState_runCommand_TooDeep Commands nested too deeply "
                                  "(event '%1').",
                                  {runEvent});
            ++t_commandDepth;
            CError* e = target->runEvent(runEvent, eventArgs);
            // Lowered before the error check, so the counter is balanced on failure as well.
            --t_commandDepth;
            if (e)
                return e;
            // The receiver may have closed this view. On an error this check is skipped, but
            // runCommand reads viewGone from the frame itself before it uses the view.
            if (released())
                return nullptr;
        }
    }

    // One command may carry several of these; they run in this order on the same state-target.
    // Here a missing target is skipped, without falling back to this view as the attribute actions
    // do.
    const char* const stateOps[3] = {"set-state", "unset-state", "toggle-state"};
    for (int op = 0; op < 3; ++op)
    {
        const CString names = command->getAttrString(stateOps[op]);
        if (names.isEmpty())
            continue;
        auto* target = dynamic_cast<CViewBaseState*>(findObject(command->getAttrString("state-target")));
        if (!target)
            continue;
        CError* e = op == 0   ? target->setState(names, false)
                    : op == 1 ? target->unsetState(names, false)
                              : target->toggleState(names, false);
        if (e)
            return e;
        if (released())
            return nullptr;
    }

    const CString setName = command->getAttrString("set-attr");
    if (!setName.isEmpty())
    {
        CObject* target = findObject(command->getAttrString("set-attr-target"));
        if (!target)
            target = this;
        if (CError* e = target->setAttr(setName, command->getAttrString("set-attr-value"), true))
            return e;
        if (released())
            return nullptr;
    }

    const CString toggleName = command->getAttrString("toggle-attr");
    if (!toggleName.isEmpty())
    {
        CObject* target = findObject(command->getAttrString("toggle-attr-target"));
        if (!target)
            target = this;
        const CString narrow = toggleName.toNarrow();
        // Reads the attribute as a boolean and writes back 0 or 1, so its original spelling is not
        // kept.
        const bool was = target->getAttrBool(narrow.c_str());
        if (CError* e = target->setAttrInt(toggleName, was ? 0 : 1, true))
            return e;
        if (released())
            return nullptr;
    }

    const CString& resetPath = command->getAttrString("reset-shared-attr");
    if (!resetPath.isEmpty())
        if (auto* shared = dynamic_cast<CSharedAttribute*>(findObject(resetPath)))
        {
            if (CError* e = shared->storeValue(shared->getAttrString("def-value")))
                return e;
            // Called for its effect on gone, which tells runCommand to stop if storing the value
            // released the command.
            released();
        }
    return nullptr;
}

} // namespace zun
