// The routing labels of "audio-routing-labels": which inputs feed each internal
// channel, or which groups have channels, as item texts.
#include "UI/Lists/CValueListAudio.h"
#include "Core/Tools/Numbers.h"

#include "Messages/CAudioInterfaceClient.h"
#include "UI/Lists/CDynListColorSwatch.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"

#include <cmath>

namespace zun
{

namespace
{

} // namespace

// Works in passes: it collects mutes, input names and routing first, then MS pairs and sidechains,
// which are checked against the routing, and last walks the channels to build labels. The two
// group modes add nothing during that walk; they only gather groups, and a closing loop turns
// these into items.
CError* CValueListAudio::fillRoutingLabels(CObjArray<CString>& items)
{
    const int32_t mode = m_routingLabelMode;
    auto count = [this](int32_t kind)
    {
        // A missing parameter counts as zero items, so the loops below simply don't run for it.
        CUIParam* param = kindParam(kind);
        return param ? param->getItemCount(-1) : 0;
    };
    auto rounded = [this](int32_t kind, int32_t item)
    {
        return roundToInt(slotValue(kind, item));
    };

    CTreeMap<int32_t, bool> muted;
    if (usedParam(kKindChannelMute))
        for (int32_t c = 0; c < count(kKindChannelMute); ++c)
            if (slotValue(kKindChannelMute, c) >= 0.5)
                muted[c] = true;

    CAudioInterfaceClient* client = m_client.get();
    const int32_t inputs = client ? int32_t(client->inputChannelCount()) : 0;
    CObjArray<CString> names;
    for (int32_t i = 0; i < inputs; ++i)
    {
        // An unnamed input still takes a place as "?", because names is indexed by input number
        // and skipping one would shift every later name.
        CString name = slotText(kKindInChannelNames, i, -1);
        names.add(name.isEmpty() ? CString("?") : name);
    }

    CTreeMap<int32_t, CArray<int32_t>> sources;
    const int32_t routed = std::min(count(kKindInRouting), names.count());
    for (int32_t i = 0; i < routed; ++i)
    {
        // Routing values are 1-based and 0 or less means not routed: input 4 with value 3 is added
        // to sources[2]. Several inputs may feed one channel, and they stay in input order.
        const int32_t r = rounded(kKindInRouting, i);
        if (r > 0)
            sources[r - 1].add(i);
    }

    CTreeMap<int32_t, CArray<int32_t>> pairs;
    if (usedParam(kKindMsPairs))
        for (int32_t c = 0; c < count(kKindMsPairs); ++c)
        {
            const int32_t p = rounded(kKindMsPairs, c);
            // A channel that no input feeds can't be half of a pair, so its partner falls back to
            // a plain label.
            if (p > 0 && sources.contains(c))
                pairs[p - 1].add(c);
        }
    // Channel -> its pair; only pairs of exactly two channels count.
    CTreeMap<int32_t, int32_t> pairOf;
    for (const auto& pair : pairs)
        if (pair.value.count() == 2)
        {
            pairOf[pair.value[0]] = pair.key;
            pairOf[pair.value[1]] = pair.key;
        }

    CTreeMap<int32_t, int32_t> sidechain;
    if (usedParam(kKindSidechain))
        for (int32_t c = 0; c < count(kKindSidechain); ++c)
        {
            const int32_t s = rounded(kKindSidechain, c);
            // Unlike routing and pair values, this one is a 0-based channel, so 0 is a real source
            // and only negatives mean none. A channel naming itself is ignored.
            if (s >= 0 && s != c && sources.contains(c))
                sidechain[c] = s;
        }

    auto joined = [&](int32_t channel)
    {
        CString text;
        const auto* node = sources.find(channel);
        if (!node)
            return text;
        // With inputs "L" and "R" on one channel this gives "L+R"; a channel without inputs gives
        // an empty text, which the caller uses to skip it.
        for (int k = 0; k < node->value.count(); ++k)
        {
            if (k > 0)
                text.append("+");
            const int32_t input = node->value[k];
            text.append(input < names.count() ? names[input] : CString("?"));
        }
        return text;
    };

    CTreeMap<int32_t, int32_t> groups;
    const int32_t channels = count(kKindGrouping);
    for (int32_t c = 0; c < channels; ++c)
    {
        const int32_t g = rounded(kKindGrouping, c);
        const auto* own = sources.find(c);
        const bool shown = g == m_currentGroup || m_showAllGroups;
        // This mode must add exactly one item per channel, so that the item index stays the
        // channel number. Muted, hidden or unfed channels therefore give "-1" instead of being
        // skipped.
        if (mode == kActiveGroupPerChannel)
        {
            const bool fed = own && own->value.count() > 0;
            items.add(!muted.contains(c) && shown && fed ? CString(int(g)) : CString("-1"));
            continue;
        }
        if (muted.contains(c))
            continue;
        if (mode == kActiveGroups || mode == kActiveGroupsWithChannels)
        {
            // The group is entered before the label is checked, so kActiveGroups also lists groups
            // whose channels have no input. The count stays 0 until a channel with a label raises
            // it.
            if (!groups.contains(g))
                groups[g] = 0;
        }
        else if (!shown)
        {
            continue;
        }

        if (mode == kActiveChannelNames || mode == kActiveInChannelLabels)
        {
            if (!own)
                continue;
            // Only the first named input stands for the channel, even when several are summed into
            // it.
            for (int32_t input : own->value)
            {
                if (input >= names.count())
                    continue;
                items.add(mode == kActiveChannelNames ? names[input]
                                                      : names[input] + ";" + channelCharacter(c));
                break;
            }
            continue;
        }

        CString label;
        bool combined = false;
        if (const auto* role = pairOf.find(c))
        {
            // Both channels show the same pair and differ only in the prefix: with inputs A and B
            // on channels 0 and 1, channel 0 gets "m(A & B)" and channel 1 "s(A & B)".
            const auto& pair = pairs.find(role->value)->value;
            label = (pair[0] == c ? "m(" : "s(") + joined(pair[0]) + " & " + joined(pair[1]) + ")";
        }
        else
        {
            label = joined(c);
            combined = own && own->value.count() >= 2;
        }
        if (label.isEmpty())
            continue;
        switch (mode)
        {
        case kFull:
        {
            // Brackets keep a sum together before a sidechain is added: channel 0 fed by A and B,
            // with a sidechain channel fed by C, ends as "(A+B)/C[SUP]1[/SUP]".
            if (combined)
                label = "(" + label + ")";
            if (const auto* from = sidechain.find(c))
            {
                const auto* feed = sources.find(from->value);
                if (feed && feed->value.count() > 0)
                    label = label + "/" + joined(from->value);
            }
            items.add(label + "[SUP]" + channelNumber(c) + "[/SUP]");
            break;
        }
        case kActiveChannels: items.add(channelCharacter(c)); break;
        case kActiveGroupsWithChannels: groups[g] = groups[g] + 1; break;
        default: break;
        }
    }

    if (mode != kActiveGroups && mode != kActiveGroupsWithChannels)
        return nullptr;

    if (getAttrBool("routing-label-disable-current") && !m_groupSelector.get())
        bindGroupSelector();

    CObjArray<CString> colours;
    CUIParam* colourParam = usedParam(kKindGroupColor);
    if (colourParam)
    {
        CDynListColorSwatch* swatch = nullptr;
        if (CError* e = findObjectByAttr(swatch, CString("group-color-swatch"), true))
            return passError(e, getFullName());
        swatch->clearItemInfo(0);
        swatch->fillList(0, colours);
    }
    for (const auto& group : groups)
    {
        const int32_t g = group.key;
        if (mode == kActiveGroupsWithChannels && group.value == 0)
            continue;
        CString text = slotText(kKindGroupNames, g, -1);
        if (text.isEmpty())
            text = "?";
        // Colours are only filled when colourParam is set, so a non-empty list also guards the
        // pointer used below.
        if (colours.count() > 0)
        {
            const int32_t ci = roundToInt(colourParam->getValue(0, g).v[0]);
            // An index outside the swatch gives no colour rather than reading past it.
            if (ci >= 0 && ci < colours.count())
                text = colours[ci] + " " + text;
        }
        // The number after the semicolon is 1-based: group 0 named "Drums" becomes "Drums;1".
        text = text + ";" + CString(int(g + 1));
        if (g == m_currentGroup)
            text = markNotAvailable(text, false);
        items.add(text);
    }
    return nullptr;
}

} // namespace zun
