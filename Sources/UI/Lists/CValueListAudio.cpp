/*
 * Builds the texts of a value list from audio state: channel and group counts, names, routing
 * labels, or the range and choices of a parameter. init turns the mode attribute into m_mode,
 * binds the client or group selector, and creates the parameter children that the mode needs.
 * attachUIParam sorts these into m_slots by name, and their activity determines m_listActive;
 * while that is false, fillValues delivers an empty list. Changes of parameter, group or activity
 * call rebuild. m_requiredKinds must be filled before the children are created, because
 * updateActivity consults it.
 */
#include "UI/Lists/CValueListAudio.h"
#include "Core/Tools/Numbers.h"

#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CMakeChild.h"
#include "Messages/CAudioInterfaceClient.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"

#include <cmath>
#include <cstdio>

namespace zun
{

namespace
{

// One row of a table that lookUp searches; the attribute text must match exactly.
struct CModeName
{
    const char* text;
    int32_t mode;
};

constexpr CModeName kModes[] = {
    {"manual", CValueListAudio::kManual},
    {"audio-groups", CValueListAudio::kGroups},
    {"audio-curgroup", CValueListAudio::kCurrentGroup},
    {"audio-channels", CValueListAudio::kChannels},
    {"audio-ins", CValueListAudio::kInputs},
    {"audio-min-max", CValueListAudio::kMinMax},
    {"audio-outs", CValueListAudio::kOutputs},
    {"audio-routing-labels", CValueListAudio::kRoutingLabels},
    {"audio-enum-value", CValueListAudio::kEnumValue},
    {"audio-param-values", CValueListAudio::kParamValues},
};

constexpr CModeName kRoutingLabelModes[] = {
    {"full", CValueListAudio::kFull},
    {"active-channels", CValueListAudio::kActiveChannels},
    {"active-channel-names", CValueListAudio::kActiveChannelNames},
    {"active-in-channel-labels", CValueListAudio::kActiveInChannelLabels},
    {"active-groups", CValueListAudio::kActiveGroups},
    {"active-groups-with-channels", CValueListAudio::kActiveGroupsWithChannels},
    {"active-group-per-channel", CValueListAudio::kActiveGroupPerChannel},
};

struct CKindName
{
    const char* name;
    int32_t kind;
};

// The names must agree with those init passes to createParam: attachUIParam finds the slot by the
// child's name, and a child whose name is not listed here gets no slot.
constexpr CKindName kKinds[] = {
    {"ui-param-grouping", CValueListAudio::kKindGrouping},
    {"ui-param-group-names", CValueListAudio::kKindGroupNames},
    {"ui-param-in-channel-names", CValueListAudio::kKindInChannelNames},
    {"ui-param-in-routing", CValueListAudio::kKindInRouting},
    {"ui-param-ms-pairs", CValueListAudio::kKindMsPairs},
    {"ui-param-sidechain", CValueListAudio::kKindSidechain},
    {"ui-param-channel-mute", CValueListAudio::kKindChannelMute},
    {"ui-param-value", CValueListAudio::kKindValue},
    {"ui-param-group-color", CValueListAudio::kKindGroupColor},
};

// Returns -1 for an unknown text, so no mode in a table may be negative; init treats any negative
// result as an error.
template <size_t N>
int32_t lookUp(const CModeName (&table)[N], const CString& text)
{
    for (const CModeName& entry : table)
        if (text == entry.text)
            return entry.mode;
    return -1;
}

} // namespace

void CValueListAudio::initHandlerTable(CClassDesc& desc)
{
    CValueList::initHandlerTable(desc);
    using L = CValueListAudio;
    addFieldAttrHook<&L::m_showAllGroups, &L::rebuild, CAttrHookWhen::kOnChange>(
        desc, "routing-label-show-all-groups");
    addFieldAttrHook<&L::m_valueCount, &L::rebuild, CAttrHookWhen::kOnChange>(desc, "value-count");
    // Must be the same name that bindGroupSelector gives to listen as its handler.
    desc.addEventWithArgs<CValueListAudio, &CValueListAudio::onGroupChange>("group-change");
}

// Accepts a format that makes snprintf consume exactly one double. In "%5.2f%%" the width,
// precision and "f" count as one conversion and "%%" as none, so it passes; "%d" is refused at its
// letter, "%f %f" for its count of two, and an empty text for its count of zero.
bool CValueListAudio::isValidNumberFormat(const CString& format) noexcept
{
    int conversions = 0;
    const int n = format.length();
    for (int i = 0; i < n; ++i)
    {
        if (format.charAt(i) != '%')
            continue;
        // Steps onto the character after "%"; a "%" at the very end has none and is refused.
        if (++i >= n)
            return false;
        // The index rests on the second "%", and the loop's own increment moves past it, so that
        // sign does not start a new conversion.
        if (format.charAt(i) == '%')
            continue;
        while (i < n)
        {
            const uint32_t c = format.charAt(i);
            if (c != '-' && c != '+' && c != ' ' && c != '#' && c != '0')
                break;
            ++i;
        }
        // Digits only: a "*" width falls through to the switch and is refused, since snprintf
        // would read an additional int argument for it.
        while (i < n && format.charAt(i) >= '0' && format.charAt(i) <= '9')
            ++i;
        if (i < n && format.charAt(i) == '.')
        {
            ++i;
            while (i < n && format.charAt(i) >= '0' && format.charAt(i) <= '9')
                ++i;
        }
        if (i >= n)
            return false;
        // Length modifiers end up in the default branch too; "%Lf" would make snprintf read a long
        // double where a double is passed.
        switch (format.charAt(i))
        {
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': ++conversions; break;
        default: return false; // any other conversion would read or write what is not there
        }
    }
    return conversions == 1;
}

// Gives one character per channel, counting up from code 49: index 0 gives "1", 8 gives "9" and 9
// gives ":". Use channelNumber where a decimal number is wanted.
CString CValueListAudio::channelCharacter(int32_t index)
{
    const uint32_t code = uint32_t(49 + index);
    CString text;
    // A placeholder that gives the text its length of one; the real code overwrites it below.
    text.appendChar(' ');
    // Codes up to 255 fit the 8-bit storage. From index 207 on, 49 + 207 = 256 no longer fits, and
    // the text is widened first.
    if (code < 256)
    {
        text.data8()[0] = char(code);
    }
    else
    {
        text.makeWide(1);
        text.data32()[0] = code;
    }
    return text;
}

CString CValueListAudio::channelNumber(int32_t index)
{
    // Widened to 64 bits before adding 1, so the largest int32_t index does not overflow. Index 9
    // gives "10".
    return CString::fromFixedPoint(int64_t(index) + 1, 0);
}

// Works in two passes over the mode. The first notes the required kinds and binds client and
// selector, the second creates the parameter children; activity may be reported during creation,
// so the requirements have to be complete by then.
CError* CValueListAudio::init()
{
    if (CError* e = CValueList::init())
        return passError(e, getFullName());
    const CString& modeText = getAttrString("mode");
    m_mode = lookUp(kModes, modeText);
    if (m_mode < 0)
    {
        // Falls back to a valid mode before reporting, so m_mode does not keep the -1 from the
        // lookup.
        m_mode = kManual;
        return passError(
            raiseError("@zunstr_CValueListAudio_init_InvalidMode Invalid value list mode specified: %1",
                       {modeText}),
            getFullName());
    }
    m_hideReserve = getAttrBool("is-hide-reserve");
    switch (m_mode)
    {
    case kCurrentGroup:
        m_requiredKinds.add(kKindGroupNames);
        bindGroupSelector();
        break;
    case kMinMax:
    {
        // snprintf takes the format: only one floating conversion may reach it.
        m_format = getAttrString("format").toNarrow();
        // An empty format is accepted when a bridge is named, because fillMinMax then gets its
        // texts from the parameter. A format that is not empty must be valid in either case.
        if (!isValidNumberFormat(m_format) && (!m_format.isEmpty() || getAttrString("bridge").isEmpty()))
            return passError(raiseError("@zunstr_CValueListAudio_init_InvalidFormat Invalid number format "
                                        "specified: '%1' (one floating-point conversion expected).",
                                        {getAttrString("format")}),
                             getFullName());
        m_maxValue = getAttrDouble("max-value");
        m_minValue = getAttrDouble("min-value");
        // Ids 1 and 2 are passed to the bridge's normToText; -1 makes fillMinMax ask the parameter
        // for the text of each element instead.
        const CString& formatId = getAttrString("format-id");
        if (formatId == "knob-circle")
            m_formatId = 1;
        else if (formatId == "automation-string" || formatId == "normal")
            m_formatId = 2;
        else
            m_formatId = -1;
        break;
    }
    case kEnumValue:
    case kParamValues: m_requiredKinds.add(kKindValue); break;
    case kGroups:
    case kChannels:
    case kInputs:
    case kOutputs:
    case kRoutingLabels:
    {
        m_client.init(this, CString("ui.interface-client"), CString(), this, CString());
        m_client.isRequired = true;
        // The counts these modes show come from the client, so init fails here instead of leaving
        // a list that stays empty.
        if (!m_client.get())
            return passError(
                raiseError("@zunstr_CValueListAudio_updateValues_NoInterfaceClient Unable to locate "
                           "interface client."),
                getFullName());
        // Each mode subscribes to the event for the count it displays, with "update-values" as the
        // handler.
        if (m_mode == kGroups)
        {
            m_requiredKinds.add(kKindGroupNames);
            m_client.listen(CString("update-group-count"), CString("update-values"));
        }
        else if (m_mode == kChannels)
        {
            m_client.listen(CString("update-internal-channel-count"), CString("update-values"));
        }
        else if (m_mode == kInputs || m_mode == kOutputs)
        {
            m_client.listen(CString("update-io-channel-counts"), CString("update-values"));
        }
        else
        {
            // Routing labels need all four kinds: until each has a slot, updateActivity keeps the
            // list inactive.
            for (int32_t kind : {kKindInRouting, kKindGroupNames, kKindInChannelNames, kKindGrouping})
                m_requiredKinds.add(kind);
            const CString& labelMode = getAttrString("routing-label-mode");
            m_routingLabelMode = lookUp(kRoutingLabelModes, labelMode);
            if (m_routingLabelMode < 0)
            {
                m_routingLabelMode = kFull;
                return passError(
                    raiseError("@zunstr_CValueListAudio_init_InvalidRoutingLabelMode Invalid routing "
                               "label mode specified: %1",
                               {labelMode}),
                    getFullName());
            }
            if (m_routingLabelMode != kActiveGroups && m_routingLabelMode != kActiveGroupsWithChannels)
                bindGroupSelector();
            m_client.listen(CString("update-io-channel-counts"), CString("update-values"));
        }
        break;
    }
    default: break;
    }

    // The modes for channels and outputs get no parameter here, since their texts follow from the
    // client's counts alone.
    switch (m_mode)
    {
    case kGroups:
    case kCurrentGroup:
        return passError(createParam("ui-param-group-names", CString("ui.group-names-bridge"), false));
    case kInputs:
        return passError(
            createParam("ui-param-in-channel-names", CString("ui.in-channel-names-bridge"), false));
    case kMinMax:
    case kEnumValue:
    case kParamValues:
    {
        const CString& bridge = getAttrString("bridge");
        // Without a bridge no parameter exists: fillMinMax then formats the range between
        // "min-value" and "max-value" itself, and the two other modes yield no items.
        if (bridge.isEmpty())
            return nullptr;
        return passError(createParam("ui-param-value", bridge, true));
    }
    case kRoutingLabels:
    {
        const CKindName always[] = {
            {"ui-param-in-channel-names", 0},
            {"ui-param-group-names", 0},
            {"ui-param-grouping", 0},
            {"ui-param-in-routing", 0},
        };
        // Paired by position with the names above, so both arrays must keep the same order and
        // length.
        const char* const bridges[] = {"ui.in-channel-names-bridge", "ui.group-names-bridge",
                                       "ui.grouping-bridge", "ui.in-routing-bridge"};
        for (int i = 0; i < 4; ++i)
            if (CError* e = createParam(always[i].name, CString(bridges[i]), false))
                return passError(e);
        const char* const optional[][2] = {
            {"ui-param-ms-pairs", "ui.ms-pairs-bridge"},
            {"ui-param-sidechain", "ui.sidechain-bridge"},
            {"ui-param-channel-mute", "ui.sidechain-mute-bridge"},
        };
        // Created where the bridge exists. These kinds are not in m_requiredKinds, so their
        // absence does not hold the list back, but once attached, an inactive one does.
        for (const auto& entry : optional)
            if (findObject(CString(entry[1])))
                if (CError* e = createParam(entry[0], CString(entry[1]), false))
                    return passError(e);
        return nullptr;
    }
    default: return nullptr;
    }
}

// The name given here becomes the child's name, by which attachUIParam picks the slot. The group
// selector is handed on for "ui-param-value" alone.
CError* CValueListAudio::createParam(const char* name, const CString& bridge, bool withGroupSelector)
{
    CAttrMap scheme;
    scheme["bridge"].setText(bridge);
    if (withGroupSelector)
        scheme["group-selector"].setText(getAttrString("group-selector"));
    CObject* param = nullptr;
    CError* e = makeChild(this, param, getAttrString("ui-param-tag"), CString(name), &scheme);
    return passError(e, getFullName());
}

void CValueListAudio::bindGroupSelector()
{
    m_groupSelector.init(this, CString(), CString(), this, CString("group-selector"));
    m_groupSelector.isRequired = true;
    m_groupSelector.listen(CString("group-change"), CString("group-change"));
    // The link logs a missing selector; the current group then stays.
    if (CParamGroupSelector* selector = m_groupSelector.operator->())
        m_currentGroup = selector->getGroupIndex();
}

void CValueListAudio::attachUIParam(CUIParam* param)
{
    const CString name = param->getName();
    for (const CKindName& entry : kKinds)
    {
        if (!(name == entry.name))
            continue;
        // The parameter is stored before isActive is called, because a report arriving during that
        // call finds its slot by this pointer in updateActivity.
        CSlot& slot = m_slots[entry.kind];
        slot.param = param;
        const bool active = param->isActive();
        // The activity report may have run meanwhile; the slot is found again.
        if (auto* node = m_slots.find(entry.kind))
            node->value.active = active;
        return;
    }
}

// Rebuilds when the combined activity of the slots flips, not on each report. With four slots of
// which three are active, the report for the fourth turns the total from false to true and
// rebuilds once.
CError* CValueListAudio::updateActivity(CUIParam* param, bool active)
{
    // While a required kind has no slot, the list counts as inactive, whatever the others report.
    for (int32_t kind : m_requiredKinds)
        if (!m_slots.contains(kind))
        {
            m_listActive = false;
            return nullptr;
        }
    // Covers optional slots as well as required ones.
    auto allActive = [this]
    {
        for (const auto& slot : m_slots)
            if (!slot.value.active)
                return false;
        return true;
    };
    // Has to be taken before the new state is written below, or a change could not be seen.
    const bool before = allActive();
    for (auto& slot : m_slots)
        if (slot.value.param == param)
            slot.value.active = active;
    m_listActive = allActive();
    if (m_listActive != before)
        return passError(rebuild(), getFullName());
    return nullptr;
}

void CValueListAudio::onUIParamActivate(CUIParam* param)
{
    // The callback returns nothing, so an error has to be reported and freed here.
    reportAndDeleteErrors(updateActivity(param, true));
}

void CValueListAudio::onUIParamDeactivate(CUIParam* param)
{
    reportAndDeleteErrors(updateActivity(param, false));
}

CError* CValueListAudio::onUIParamChange(CUIParam*, int32_t, int32_t)
{
    return passError(rebuild(), getFullName());
}

CError* CValueListAudio::onGroupChange(CAttrMap& args)
{
    CAttrValue* index = findAttr(args, "index");
    // An event without an index counts as -1, "no group", which the current-group mode shows as
    // "?".
    const int32_t group = index ? index->getString().toInt(-1) : -1;
    // Spares a rebuild when the selector reports the group that is already current.
    if (group == m_currentGroup)
        return nullptr;
    m_currentGroup = group;
    return passError(rebuild(), getFullName());
}

CUIParam* CValueListAudio::kindParam(int32_t kind) const noexcept
{
    const auto* node = m_slots.find(kind);
    return node ? node->value.param : nullptr;
}

// Unlike kindParam, gives null for a slot that exists but is inactive, so a caller can treat both
// situations alike.
CUIParam* CValueListAudio::usedParam(int32_t kind) const noexcept
{
    const auto* node = m_slots.find(kind);
    return node && node->value.active ? node->value.param : nullptr;
}

// An absent parameter gives an empty text instead of an error; the name modes turn that into "?"
// in fillValues.
CString CValueListAudio::slotText(int32_t kind, int32_t item, int32_t format) const
{
    CUIParam* param = kindParam(kind);
    return param ? param->getValueText(item, format, -1, 0) : CString();
}

double CValueListAudio::slotValue(int32_t kind, int32_t item) const
{
    CUIParam* param = kindParam(kind);
    return param ? param->getValue(item, -1).v[0] : 0.0;
}

CError* CValueListAudio::fillValues(CObjArray<CString>& items)
{
    if (!m_listActive)
    {
        // An inactive list is a normal state, not an error: the items are emptied and the call
        // succeeds.
        items.clear();
        return nullptr;
    }
    // Null in the modes for which init binds no client; the count modes below read null as zero
    // items.
    CAudioInterfaceClient* client = m_client.get();
    // Keeps a line visible for a nameless group or channel, so item positions still match their
    // indices.
    auto orQuestion = [](CString text)
    {
        return text.isEmpty() ? CString("?") : text;
    };
    switch (m_mode)
    {
    case kManual: return passError(CValueList::fillValues(items));
    case kGroups:
    {
        const int32_t groups = client ? int32_t(client->groupCount()) : 0;
        for (int32_t g = 0; g < groups; ++g)
            items.add(orQuestion(slotText(kKindGroupNames, g, -1)));
        return nullptr;
    }
    case kCurrentGroup:
        items.add(
            orQuestion(m_currentGroup != -1 ? slotText(kKindGroupNames, m_currentGroup, -1) : CString()));
        return nullptr;
    case kChannels:
    {
        const int32_t channels = client ? int32_t(client->internalChannelCount()) : 0;
        // Titles and choices people read; the channel codes stay in the
        // active-channel lists.
        for (int32_t i = 0; i < channels; ++i)
            items.add(channelNumber(i));
        return nullptr;
    }
    case kInputs:
    {
        const int32_t inputs = client ? int32_t(client->inputChannelCount()) : 0;
        const int32_t sidechain = client ? int32_t(client->sidechainChannelCount()) : 0;
        for (int32_t i = 0; i < inputs; ++i)
        {
            CString text = orQuestion(slotText(kKindInChannelNames, i, -1));
            // The sidechain channels are the last inputs: with 4 inputs of which 2 are sidechain,
            // items 2 and 3 are put in parentheses.
            items.add(i >= inputs - sidechain ? "(" + text + ")" : text);
        }
        return nullptr;
    }
    case kMinMax: fillMinMax(items); return nullptr;
    case kOutputs:
    {
        const int32_t outputs = client ? int32_t(client->outputChannelCount()) : 0;
        // Labels count from 1, so two outputs give "OUT1" and "OUT2".
        for (int32_t i = 1; i <= outputs; ++i)
            items.add("OUT" + CString(int(i)));
        return nullptr;
    }
    case kRoutingLabels: return passError(fillRoutingLabels(items), getFullName());
    case kEnumValue: fillEnumValues(items); return nullptr;
    case kParamValues:
    {
        CUIParam* param = kindParam(kKindValue);
        if (!param)
            return nullptr;
        const int n = param->getItemCount(-1);
        for (int e = 0; e < n; ++e)
            items.add(slotText(kKindValue, e, 1));
        return nullptr;
    }
    default: return nullptr;
    }
}

// Produces m_valueCount texts spread evenly from minimum to maximum; zero or less gives none. They
// come from the format without a parameter, from the bridge for a known format id, or otherwise
// from the parameter's elements.
void CValueListAudio::fillMinMax(CObjArray<CString>& items)
{
    const int32_t n = m_valueCount;
    CUIParam* param = kindParam(kKindValue);
    for (int32_t k = 0; k < n; ++k)
    {
        // With 5 values, t runs 0, 0.25, 0.5, 0.75, 1. A single value takes the middle, which also
        // avoids dividing by zero.
        const double t = n == 1 ? 0.5 : double(k) / double(n - 1);
        if (!param)
        {
            // Checked at init to hold exactly one floating conversion.
            char buffer[128];
            // From -60 to 0, t = 0.25 gives -60 + 60 * 0.25 = -45.
            const double v = m_minValue + (m_maxValue - m_minValue) * t;
            // The size limit cuts a longer text to 127 characters and keeps it terminated.
            std::snprintf(buffer, sizeof buffer, m_format.c_str(), v);
            items.add(buffer);
        }
        else if (m_formatId != -1)
        {
            CParamBridge* bridge = param->bridge();
            items.add(bridge ? bridge->normToText(0, m_formatId, t) : CString());
        }
        else
        {
            // Here k is an element index of the parameter and t plays no part.
            items.add(slotText(kKindValue, k, -1));
        }
    }
}

// Lists the choices of a parameter. In index mode, the attributes bound a range of elements and
// each gives its text; otherwise, the rounded limits of element 0 bound a range of values and the
// bridge names each one.
void CValueListAudio::fillEnumValues(CObjArray<CString>& items)
{
    CUIParam* param = kindParam(kKindValue);
    if (!param)
        return;
    const bool indexMode = getAttrBool("is-enum-index-mode");
    int64_t lo = getAttrInt("enum-min-index");
    int64_t hi = getAttrInt("enum-max-index");
    if (!indexMode)
    {
        lo = roundToInt(param->getMinValue(0));
        hi = roundToInt(param->getMaxValue(0));
    }
    // A range with a single value gives no items either: lo 0 and hi 0 end here.
    if (hi == 8388608 || hi <= lo)
        return;
    const bool addEmpty = getAttrBool("add-empty-value");
    const CString& sep = separator();
    CParamBridge* bridge = param->bridge();
    // Once set, the remaining items are plain numbers instead of names from the bridge.
    bool numeric = false;
    for (int64_t k = lo; k <= hi; ++k)
    {
        if (indexMode)
        {
            items.add(slotText(kKindValue, int32_t(k), -1));
            continue;
        }
        // Runs at most twice for one k: the second round comes when the first text has switched
        // the list to numbers and the same k must be written again. With lo 0, hi 3, a first text
        // "Reserve", "add-empty-value" set and separator "=", value 0 is left out and the items
        // are "1=1", "2=2", "3=3".
        for (;;)
        {
            if (numeric && k == 0 && addEmpty)
                break; // "---" stands for it
            CString text;
            if (numeric)
            {
                text = CString(int64_t(k));
                // The number after the separator carries the value, because without the item for 0
                // the position no longer equals it. CDynListValueList splits "2=2" into label "2"
                // and value 2.
                if (!sep.isEmpty() && addEmpty)
                    text = text + sep + CString(int64_t(k));
            }
            else
            {
                text = bridge ? bridge->valueToText(0, 0, double(k)) : CString();
            }
            // The test is limited to the first value: a "Reserve" further on does not switch to
            // numbers.
            if (!numeric && k == lo && text == "Reserve")
            {
                numeric = true;
                continue;
            }
            // Ends the whole list at the first "Reserve" after lo, so any names behind it are left
            // out too.
            if (m_hideReserve && text == "Reserve")
                return;
            items.add(text);
            break;
        }
    }
}

} // namespace zun
