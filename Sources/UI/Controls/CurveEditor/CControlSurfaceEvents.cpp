/*
 * Registers the curve editor's named attributes and events, and implements the handlers for
 * display modes, the update timer, copy and reset across layers, selection stepping, scroll
 * offsets and read-outs. An attribute or event reaches its handler through the table filled by
 * initHandlerTable. The handler then changes shared state such as modes and linkTargets, or writes
 * the layers' parameters, and passes errors from nested calls on with the view's full name. A
 * missing audio client or selection counts as success with nothing done. Read-out work is
 * deferred: handlers request it through scheduleExportedReadouts, and onUpdateExportedReadouts
 * carries it out.
 */
#include "UI/Controls/CurveEditor/CControlSurfaceEvents.h"

#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CMakeChild.h"
#include "Core/Text/CError.h"
#include "Messages/CAudioInterfaceClient.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"

#include <cstdlib>
#include <string>

namespace zun
{

void CControlSurfaceEvents::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    using E = CControlSurfaceEvents;
    desc.addAttr<E, &E::attrColorizedBandsEnable>("colorized-bands-enable");
    using M = CModes;
    addFieldAttrHook<attrMember<&E::modes, &M::isBandHidingEnabled>, &E::invalidate>(
        desc, "is-band-hiding-enabled");
    addFieldAttrHook<attrMember<&E::modes, &M::isCrosshairShown>, &E::invalidate, CAttrHookWhen::kOnChange>(
        desc, "is-crosshair-shown");
    desc.addAttr<E, &E::attrIsGluedMode>("is-glued-mode");
    // Slider mode needs the point views rebuilt as well as a repaint, so the hook is a lambda that
    // can hand back the error of updatePointViews.
    addFieldAttrHook<attrMember<&E::modes, &M::isSliderMode>, [](E& e)
                     {
                         e.invalidate();
                         return e.updatePointViews();
                     }>(desc, "is-slider-mode");
    addFieldAttrHook<attrMember<&E::modes, &M::uiStyleShadowHidden>, &E::invalidate>(
        desc, "ui-style-shadow-hidden");
    desc.addAttr<E, &E::attrUpdateFps>("update-fps");
    desc.addEvent<E, &E::onAutoScrollTimer>("auto-scroll-timer");
    // The registration form has to match the handler's signature: addEventWithArgs for those
    // taking the CAttrMap, addEvent for those without parameters.
    desc.addEventWithArgs<E, &E::onCopyGroup>("copy-group");
    desc.addEvent<E, &E::onCsvLoad>("csv-load");
    desc.addEvent<E, &E::onCsvSave>("csv-save");
    desc.addEvent<E, &E::onDisableFreeformDrawing>("disable-freeform-drawing");
    desc.addEvent<E, &E::onDynamicPaletteUpdated>("dynamic-palette-updated");
    desc.addEvent<E, &E::onFreqNotifyTimer>("freq-notify-timer");
    desc.addEventWithArgs<E, &E::onMinMaxUpdate>("min-max-update");
    desc.addEventWithArgs<E, &E::onPerformCsvLoad>("perform-csv-load");
    desc.addEventWithArgs<E, &E::onPerformCsvSave>("perform-csv-save");
    desc.addEventWithArgs<E, &E::onReset>("reset");
    desc.addEvent<E, &E::onSelNext>("sel-next");
    desc.addEvent<E, &E::onSelPrev>("sel-prev");
    desc.addEventWithArgs<E, &E::onToggleFreeformDrawing>("toggle-freeform-drawing");
    desc.addEvent<E, &E::onUnholdTimer>("unhold-timer");
    desc.addEvent<E, &E::onUpdateExportedReadouts>("update-exported-readouts");
    desc.addEvent<E, &E::onUpdateTimer>("update-timer");
}

// Returns early when the stored flag would not change, so the repaint and the
// "colorized-bands-enable-changed" event follow real changes. In simple XY mode the passed value
// is not read: the flag can only go from on to off.
CError* CControlSurfaceEvents::attrColorizedBandsEnable(CAttrValue& v)
{
    if (editSettings.isSimpleXyParamMode)
    {
        // A whole curve has no bands to colour.
        if (!modes.colorizedBandsEnable)
            return nullptr;
        modes.colorizedBandsEnable = false;
    }
    else
    {
        const bool enable = v.getBool();
        if (enable == modes.colorizedBandsEnable)
            return nullptr;
        modes.colorizedBandsEnable = enable;
        scheduleExportedReadouts();
    }
    // Before the children exist nobody listens yet.
    if (state() < 3)
    {
        invalidate();
        return nullptr;
    }
    if (CError* e = sendEvent(CString("colorized-bands-enable-changed"), false))
        return passError(e, getFullName());
    invalidate();
    return nullptr;
}

// The area update is requested only on a real change and while a view area exists, but the flag is
// stored in every case.
CError* CControlSurfaceEvents::attrIsGluedMode(CAttrValue& v)
{
    const bool glued = v.getBool();
    if (glued != modes.isGluedMode && viewArea())
        viewArea()->forceAreaUpdate();
    modes.isGluedMode = glued;
    // glueToGraph sets isGlueApplied once the points have their glue values; leaving the mode
    // withdraws that, so the flag does not outlive it.
    if (!modes.isGluedMode)
        modes.isGlueApplied = 0;
    return nullptr;
}

// Keeps the timer child in step with the rate. A positive rate updates the existing timer or
// creates one, while zero or a negative rate releases it.
CError* CControlSurfaceEvents::attrUpdateFps(CAttrValue& v)
{
    modes.updateFps = v.getInt();
    // The target is resolved only once it has an owner, which init below gives it; before that
    // there is no timer to look up.
    CObject* timer = linkTargets.updateTimer.owner ? linkTargets.updateTimer.get() : nullptr;
    if (modes.updateFps > 0 && timer)
        return passError(timer->setAttrInt(CString("fps"), modes.updateFps, true), getFullName());
    if (modes.updateFps > 0)
    {
        // The rate goes in with the creation scheme, so the new timer has its fps from the start
        // and needs no separate setAttrInt.
        CAttrMap scheme;
        scheme["fps"].setInt(modes.updateFps);
        CError* e = makeWholeChild(this, timer, getAttrString("timer-tag"), CString("update-timer"), &scheme);
        if (e)
            return passError(e, getFullName());
        // Links the target to the new child by its full name, so the next call finds this timer
        // instead of making a second one.
        linkTargets.updateTimer.init(this, timer->getFullName(), CString(), nullptr, CString());
        linkTargets.updateTimer.isRequired = true;
        // Heard only during drags (listenUpdateTimer): at rest until one starts.
        return passError(timer->setAttrDouble(CString("rest"), 0.0, true), getFullName());
    }
    if (timer)
    {
        // The child and the link to it are released together; keeping the link would leave a
        // target naming a timer that is gone.
        timer->release();
        linkTargets.updateTimer.release();
    }
    return nullptr;
}

// Copies the bands of each editable layer from the group its parameters show now to the group
// named in "text". Each layer gets its own undo entry. A missing or unreadable target leaves
// everything as it is.
CError* CControlSurfaceEvents::onCopyGroup(CAttrMap& args)
{
    int target = -1;
    if (CAttrValue* text = findAttr(args, "text"))
    {
        std::string t = text->getString().toNarrow().c_str();
        // The editor's group lists hand their items whole ("name;N"): the
        // number is what follows the last ';'.
        if (const size_t semicolon = t.rfind(';'); semicolon != std::string::npos)
            t.erase(0, semicolon + 1);
        // Group numbers in the text count from 1, indexes from 0: "Side;2" is cut to "2" and gives
        // target 1. Text with trailing characters such as "2x" fails the end check, and an empty
        // rest or "0" also ends as -1, which is rejected below.
        char* end = nullptr;
        const long n = t.empty() ? 0 : std::strtol(t.c_str(), &end, 10);
        if (!t.empty() && end && *end == '\0')
            target = int(n) - 1;
    }
    // A target the audio side does not have would make an entry that changes nothing.
    CAudioInterfaceClient* client =
        linkTargets.interfaceClient.owner ? linkTargets.interfaceClient.get() : nullptr;
    if (target < 0 || !client || uint32_t(target) >= client->groupCount())
        return nullptr;
    for (int i = 0; i < layerCount(); ++i)
    {
        CControlSurfaceLayerData& data = *layer(i);
        if (!data.isEditable || data.hasInactiveParam)
            continue;
        // The order matters twice: the first parameter with a bridge lends its name to the undo
        // entry, and the copy below runs in the same order, so the count is written before the
        // bands' values.
        CUIParam* const params[] = {
            data.UIParamCount, data.UIParamXY,  data.UIParamX,          data.UIParamY,
            data.UIParamBW,    data.UIParamDyn, data.UIParamFilterMode, data.UIParamPrevFilterMode};
        CUIParam* first = nullptr;
        for (CUIParam* p : params)
            if (p && p->bridge())
            {
                first = p;
                break;
            }
        if (!first)
            continue;
        // A band is the items of all these parameters: copying the count alone
        // would leave the target's bands as they were. All go, as one entry.
        const CString name = first->bridge()->undoName() + CString(" change (") +
                             client->getElementText(target) + CString(")");
        const uint32_t created = client->createUndoData(name, false, CUIParamChangeGroup::kNone);
        // An id of 0 means no entry was created. The values are still copied then, but under
        // kNone, and the submit at the end is left out.
        const uint32_t undoId = created ? created : CUIParamChangeGroup::kNone;
        for (CUIParam* p : params)
        {
            CParamBridge* bridge = p ? p->bridge() : nullptr;
            // Skips parameters that have no separate groups, are inactive, or already show the
            // target group, where source and target would be the same.
            if (!bridge || !p->isActive() || bridge->isSingleGroup() || p->currentGroup() == target)
                continue;
            const int source = p->currentGroup();
            const int count = bridge->getItemCount(source);
            // All items of the source group are read before the first write to the target.
            CArray<CUIParamValue> values;
            for (int item = 0; item < count; ++item)
            {
                CUIParamValue& v = values.add();
                v = CUIParamValue{};
                bridge->getNormValues(source, item, v.v);
            }
            bridge->setUndoGroup(undoId);
            // An empty source group is still written, with count 0 and a null pointer, because
            // begin() of an empty array is not relied on.
            bridge->setNormValues(target, 0, count, count ? values.begin() : nullptr, true);
            // The bridge goes back to no undo group at once, so later edits through it do not land
            // in this entry.
            bridge->setUndoGroup(CUIParamChangeGroup::kNone);
        }
        if (undoId != CUIParamChangeGroup::kNone)
            client->submitUndoData(undoId, name);
    }
    return nullptr;
}

// The read-outs are requested before the base class runs, so the request stands even if the base
// handler fails.
CError* CControlSurfaceEvents::onDynamicPaletteUpdated()
{
    scheduleExportedReadouts();
    return passError(CView::onDynamicPaletteUpdated(), getFullName());
}

// Finds the CMinMax named by "sender" and refreshes the layer parameters that use it as an axis.
// An empty or unknown name is logged and reported as success.
CError* CControlSurfaceEvents::onMinMaxUpdate(CAttrMap& args)
{
    CString sender;
    if (args.contains(CString("sender")))
        sender = args[CString("sender")].getString();
    CTarget<CMinMax*> changed;
    changed.init(this, sender, CString(), nullptr, CString());
    CMinMax* minMax = sender.isEmpty() ? nullptr : changed.get();
    if (!minMax)
    {
        const CString line = CString("Unable to find min/max object: ") + sender;
        logLineWithContext(line.toNarrow().c_str(), getFullName());
        return nullptr;
    }
    // Only the parameters whose axis changed are read again.
    for (int i = 0; i < layerCount(); ++i)
    {
        CControlSurfaceLayerData& data = *layer(i);
        const bool isX = data.minMaxX.get() == minMax;
        const bool isY = data.minMaxY.get() == minMax;
        // The XY parameter depends on both axes, so either one refreshes it, and only once even if
        // both axes share the same object. The single-axis parameters follow their own axis.
        CUIParam* const refresh[] = {(isX || isY) ? data.UIParamXY : nullptr, isX ? data.UIParamX : nullptr,
                                     isY ? data.UIParamY : nullptr};
        for (CUIParam* p : refresh)
            if (p)
                if (CError* e = onLayerUIParamChange(i, p, 0, 0))
                    return passError(e, getFullName());
    }
    return nullptr;
}

// Resets the editable layers without inactive parameters under one undo id, so a single undo
// brings all of them back.
CError* CControlSurfaceEvents::onReset(CAttrMap& args)
{
    CAudioInterfaceClient* client =
        linkTargets.interfaceClient.owner ? linkTargets.interfaceClient.get() : nullptr;
    if (!client)
        return nullptr;
    CAttrValue* title = findAttr(args, "title");
    CAttrValue* group = findAttr(args, "group");
    const CString text = title ? title->getString() : CString();
    // With the title "EQ" and a group whose element text is "Mid" the entry reads "EQ (Mid)
    // reset". A missing group falls back to index 0, a missing or empty title to the fixed name.
    const CString name =
        text.isEmpty()
            ? CString("Control surface reset")
            : text + CString(" (") + client->getElementText(group ? group->getInt() : 0) + CString(") reset");
    const uint32_t undoId = client->createUndoData(name, false, CUIParamChangeGroup::kNone);
    for (int i = 0; i < layerCount(); ++i)
    {
        CControlSurfaceLayerData& data = *layer(i);
        if (data.isEditable && !data.hasInactiveParam)
            data.resetParams(-1, int(undoId));
    }
    client->submitUndoData(undoId, name);
    return nullptr;
}

// Steps to the next neighbour in the selection. Simple XY mode has no separate bands to step
// through, so the event succeeds without effect there, as it does without a selection object.
CError* CControlSurfaceEvents::onSelNext()
{
    return selection && !editSettings.isSimpleXyParamMode
               ? passError(selection->selectNeighbour(1), getFullName())
               : nullptr;
}

CError* CControlSurfaceEvents::onSelPrev()
{
    return selection && !editSettings.isSimpleXyParamMode
               ? passError(selection->selectNeighbour(-1), getFullName())
               : nullptr;
}

void CControlSurfaceEvents::updateScrollOffsets()
{
    if (state() < 4)
        return;
    // Index 0 is the x axis and 1 the y axis in both arrays and in autoScrollTarget. An axis
    // without a base view keeps its earlier target.
    CView* const bases[2] = {linkTargets.scrollerBaseViewX.get(), linkTargets.scrollerBaseViewY.get()};
    const char* const names[2] = {"offset-x", "offset-y"};
    for (int axis = 0; axis < 2; ++axis)
        if (bases[axis])
            autoScroll.autoScrollTarget[axis] = bases[axis]->getAttrDouble(names[axis]);
    autoScroll.isAutoScrollPending = 1;
}

// Ends the parameter batch when the hold time has run out.
CError* CControlSurfaceEvents::onUnholdTimer()
{
    return passError(endParamBatch(), getFullName());
}

CError* CControlSurfaceEvents::onUpdateExportedReadouts()
{
    // Cleared first: a change during the update asks for another one.
    pointFocus.exportedReadoutsPending = 0;
    // An error here ends the update before the spectrum difference; the pending flag is already
    // cleared, so a later request can still be scheduled.
    if (CError* e = updateExportedReadouts())
        return passError(e, getFullName());
    // A move no longer repaints the view, whose frames also update this.
    return passError(updateSpectrumDifference(), getFullName());
}

// Each tick sends on the point edits collected since the last one, which ties the rate of
// parameter writes during a drag to update-fps.
CError* CControlSurfaceEvents::onUpdateTimer()
{
    return passError(flushPointEdits(), getFullName());
}

} // namespace zun
