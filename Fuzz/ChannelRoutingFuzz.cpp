// Routing values as presets and the editor leave them (any count, NaN, infinities,
// halves, huge numbers, any group names) meet a host configuration. A forced
// rebuild must either leave every value alone or write exactly the automatic
// layout of the configuration; a layout it wrote must be recognised as automatic
// again (the same configuration changes nothing, another one is written).
// Bytes: channel count, main inputs, sidechain inputs, flags, then per numeric
// parameter a count and that many value codes, then eight group-name codes.
#include "FuzzSupport.h"
#include "Plugin/CAudioChannelRouting.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChangeRecord.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamCreators.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Objects/CObject.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using zunfuzz::addObject;
using zunfuzz::check;

using namespace zun;

// Runs CAudioChannelRouting against eight real parameters in one collector that lives for the
// whole process. Each input overwrites the parameters, sets the host's labels and forces a
// rebuild; snapshots before and after show whether anything was written and whether it was the
// automatic layout. That layout is compared with a separate calculation in checkLayout, and
// repeated rebuilds must leave the state as it is, also after a change of host. The seeds are
// written in the byte order in which the input function reads them, so the two must change
// together.
extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    // The automatic stereo layout of 16 channels (value codes are value + 2) meeting
    // hosts with and without sidechains on 16, 5 and 3 channels.
    std::vector<std::vector<uint8_t>> maps = {{}, {}, {}, {}, {}, {}};
    for (int c = 0; c < 16; ++c)
    {
        // Channel 1 stores code 4, which valueOf turns back into 2; channel 5 stores code 2, which
        // reads as 0. The largest code here is 17, well below the ranges that valueOf treats
        // specially.
        maps[0].push_back(uint8_t((c < 2 ? c + 1 : 0) + 2)); // in-routing
        maps[1].push_back(uint8_t((c < 2 ? c + 1 : 0) + 2)); // out-routing
        maps[2].push_back(uint8_t(c / 2 + 2));               // grouping
        maps[3].push_back(2);                                // ms-pairs
        maps[4].push_back(uint8_t(c + 2));                   // sidechain
        maps[5].push_back(2);                                // sidechain-mute
    }
    for (int n : {16, 5, 3})
        for (int nA : {1, 2, 3})
            for (int nB : {0, 1, 2})
            {
                // The reader adds 1 after taking the remainder by 16, hence n - 1: 16 is stored as
                // 15. The flags 0x03 switch on both mid-side and sidechain.
                std::vector<uint8_t> seed = {uint8_t(n - 1), uint8_t(nA), uint8_t(nB), 0x03};
                for (const auto& m : maps)
                {
                    seed.push_back(uint8_t(m.size()));
                    seed.insert(seed.end(), m.begin(), m.end());
                }
                for (int g = 0; g < 8; ++g)
                    seed.push_back(uint8_t(g == 0 ? 4 : 8 + g));
                add(seed.data(), seed.size());
            }
    // Mono on 4 channels with odd values.
    const uint8_t odd[] = {3, 1, 1, 0x03, 3, 250, 251, 255, 2, 3, 4, 1, 253, 0, 1, 254, 2, 2, 9, 1, 252};
    // Decodes to NaN, infinity and 4294967297 for in-routing, 1 and 2 for out-routing, 1e300 for
    // grouping, nothing for ms-pairs, -1e300 for sidechain, and 0 and 7 for sidechain-mute. The
    // last two bytes become the group names "G1" and "1"; the other six names take their defaults.
    add(odd, sizeof odd);
}

namespace
{

// The order is that of the value lists in the input, so the seed maps have to follow it.
const char* const kNumeric[] = {"in-routing", "out-routing", "grouping",
                                "ms-pairs",   "sidechain",   "sidechain-mute"};
// Seeds and the fallback pick names by position; inserting an entry before the end would change
// what they mean.
const char* const kGroupNameCodes[] = {"1",      "G1",  "G-1", "MONO", "STEREO", "ALL CH", "MULTI",
                                       "Stereo", "",    "G-2", "G-3",  "G-4",    "G-5",    "G-6",
                                       "G-7",    "G-8", "2",   "G3",   "4",      "g-5",    "Mine"};

// Small integers around the channel range, halves, and values no channel has.
double valueOf(uint8_t code)
{
    switch (code)
    {
    case 250: return std::numeric_limits<double>::quiet_NaN();
    case 251: return std::numeric_limits<double>::infinity();
    case 252: return -std::numeric_limits<double>::infinity();
    case 253: return 1e300;
    case 254: return -1e300;
    // This is 2^32 + 1, whose low 32 bits are 1, so dropping the high bits would make it look like
    // a real channel number.
    case 255: return 4294967297.0;
    default: break;
    }
    // Gives -2 to 37. Code 203 becomes 1.5, and code 163 becomes 0.5001, just above a half, to
    // probe rounding on both sides.
    const double v = double(code % 40) - 2.0;
    return code >= 200 ? v + 0.5 : code >= 160 ? v - 0.4999 : v;
}

std::string full(const char* name)
{
    return std::string("plugin.modMain.io-params.") + name;
}

// Holds the parameters that all inputs share. The order of infos also fixes the indices of the
// vector that state() returns: 0 and 1 are the texts, 2 to 7 the numbers.
struct CInstance
{
    CAudioParamCollector* collector = nullptr;
    CAudioParamInfo infos[8];

    void build()
    {
        deleteError(registerCreatorTable(g_audioParamCreators));
        static const CCreatorEntry table[] = {creatorEntry<CAudioEnv>("audio:audio-env"), kEndOfCreators};
        deleteError(registerCreatorTable(table));
        g_sharedObject = CObject::createPlainObject();
        g_sharedObject->initRoot(nullptr);
        // Added before the collector, whose env attribute refers to it by name.
        addObject(g_sharedObject, "audio:audio-env", "env", {});
        collector = objectAs<CAudioParamCollector>(
            addObject(g_sharedObject, "audio:param-collector", "pc", {{"env", "env"}}));
        const char* names[8] = {"in-channel-names", "group-names", "in-routing", "out-routing",
                                "grouping",         "ms-pairs",    "sidechain",  "sidechain-mute"};
        for (int i = 0; i < 8; ++i)
        {
            CAudioParamInfo& info = infos[i];
            const bool text = i < 2;
            info.name = full(names[i]).c_str();
            info.elementSize = 1;
            info.dataType = text ? 1 : 0;
            info.isStorable = true;
            info.isSingleGroup = true;
            // Limits this wide take in the finite fuzz values, 1e300 included.
            info.minValues.add(text ? 0 : -1e308);
            info.maxValues.add(text ? CAudioParamInfo::kItemIdMax : 1e308);
            info.defaults.reset(info.format());
            CAudioParamChangeContext immediate{nullptr, nullptr, true};
            CAudioParam* p = collector->getParam(info.name);
            p->setDef(info, nullptr, immediate);
            // Without default values the definition leaves the values unformatted:
            // one change of every group gives them their format.
            CAudioParamData items;
            // A text element is stored as the id of a string in items, held as a double like any
            // other value.
            const double first = text ? double(items.addString(CString("x"))) : 0.0;
            CAudioParamChange c;
            c.group = CAudioParamChange::kAllGroups;
            c.count = 1;
            c.setFormat(info.format());
            c.values = &first;
            c.items = text ? &items : nullptr;
            p->applyChange(c, nullptr, immediate);
            check(p->values.isFormatted());
        }
    }

    CAudioParam* param(const char* name) { return collector->getParam(CString(full(name).c_str())); }

    // Every routing parameter's group 0, numbers bit for bit, texts as they read.
    std::vector<std::string> state()
    {
        std::vector<std::string> out;
        for (const CAudioParamInfo& info : infos)
        {
            CAudioParam* p = collector->getParam(info.name);
            CAudioParamLock lock(p);
            std::string s;
            for (int i = 0; i < p->values.elementCount(0); ++i)
            {
                if (info.dataType == 1)
                {
                    const CString t = p->getString(0, i).toNarrow();
                    s.append(t.c_str(), size_t(t.length()));
                }
                else
                {
                    const double v = p->values.groupValues(0)[i];
                    // Comparing bytes rather than doubles lets an unchanged NaN count as equal,
                    // which == would not.
                    s.append(reinterpret_cast<const char*>(&v), sizeof v);
                }
                // Marks the end of an element, so that the texts "G" and "1" do not read the same
                // as the single text "G1".
                s += '\x01';
            }
            out.push_back(s);
        }
        return out;
    }

    void drainPending()
    {
        // The caller owns the list it takes: the records are freed first, then the list itself.
        // Null means that nothing was pending.
        if (CAudioParamChangeList* list = collector->takePendingChanges())
        {
            CAudioParamChangeRecord::freeList(*list);
            delete list;
        }
    }
};

// Built on the first input and deliberately reused, since build() registers creators and sets the
// global shared object. It is not destroyed at exit.
CInstance& instance()
{
    static CInstance* made = nullptr;
    if (!made)
    {
        made = new CInstance;
        made->build();
    }
    return *made;
}

void setNumbers(CAudioParam* p, const std::vector<double>& v)
{
    CAudioParamChange c;
    c.group = 0;
    c.count = int(v.size());
    // Together with count this makes the change replace the whole list, so elements left from a
    // longer earlier input do not survive. An empty vector clears the parameter.
    c.endsList = true;
    c.setFormat(p->values.format());
    c.values = v.empty() ? nullptr : v.data();
    CAudioParamChangeContext context;
    p->applyChange(c, nullptr, context);
}

// The ids must come from addString on the same items object, because they only have meaning there.
void setTexts(CAudioParam* p, const std::vector<double>& ids, const CAudioParamData& items)
{
    CAudioParamChange c;
    c.group = 0;
    c.count = int(ids.size());
    c.endsList = true;
    c.setFormat(p->values.format());
    c.values = ids.empty() ? nullptr : ids.data();
    c.items = &items;
    CAudioParamChangeContext context;
    p->applyChange(c, nullptr, context);
}

struct CHost
{
    int nA;
    int nB;
};

// Main inputs are labelled from 1 and sidechain inputs from 100, so two of each give 1, 2, 100,
// 101. With at most 19 main inputs the two ranges cannot meet, and checkLayout can tell which list
// a name came from.
void setLabels(CAudioChannelRouting& routing, const CHost& host)
{
    CObjArray<CString> a;
    CObjArray<CString> b;
    for (int i = 0; i < host.nA; ++i)
        a.add(CString(i + 1));
    for (int j = 0; j < host.nB; ++j)
        b.add(CString(100 + j));
    routing.setChannelLabels(a, b, true);
}

double numberAt(CAudioParam* p, int i)
{
    CAudioParamLock lock(p);
    // The value for a missing element matches no expected one, so a list that is too short fails
    // the check.
    return i < p->values.elementCount(0) ? p->values.groupValues(0)[i] : -1e9;
}

// The stored values against the automatic layout of the host on n channels.
void checkLayout(CInstance& s, const CHost& host, int n, bool useSidechain)
{
    const int total = host.nA + host.nB;
    const int runStart = host.nA;
    // The run is the span of channels that carry sidechain inputs, cut off at n. Two main and two
    // sidechain inputs give channels 2 and 3 on 16 channels, but only channel 2 on 3 channels. It
    // is empty without sidechain use, without sidechain inputs or when the main inputs already
    // fill n.
    const int runEnd = useSidechain && host.nB > 0 && host.nA < n ? (total < n ? total : n) : runStart;
    const int runCount = runEnd - runStart;
    for (int c = 0; c < n; ++c)
    {
        const bool inRun = c >= runStart && c < runEnd;
        check(numberAt(s.param("in-routing"), c) == (c < total ? c + 1 : 0));
        // Run channels are fed from the host but not sent back, so their out-routing is 0.
        check(numberAt(s.param("out-routing"), c) == (c < total && !inRun ? c + 1 : 0));
        // Channels beyond the host's inputs fall into pairs by index: with three inputs, channels
        // 4 and 5 are in group 2.
        check(numberAt(s.param("grouping"), c) == (c < total ? 0 : c / 2));
        if (!useSidechain)
            continue;
        check(numberAt(s.param("sidechain-mute"), c) == (inRun ? 1 : 0));
        double source = c;
        // With a run, channels after it take 0. A single run channel serves all main channels:
        // inputs 2 + 1 give source 2 for channels 0 and 1. Otherwise they pair up in order: inputs
        // 3 + 2 give 3 and 4 for channels 0 and 1, while channel 2 has no partner and keeps
        // itself.
        if (runCount > 0 && !inRun)
            source = c >= host.nA ? 0 : runCount == 1 ? runStart : c < runCount ? runStart + c : c;
        check(numberAt(s.param("sidechain"), c) == source);
    }
    CAudioParam* names = s.param("in-channel-names");
    CAudioParamLock lock(names);
    // Runs over the host's inputs and not over n, so names are expected even for inputs that have
    // no channel.
    for (int i = 0; i < total; ++i)
        check(names->getString(0, i) == (i < host.nA ? CString(i + 1) : CString(100 + i - host.nA)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int seeds = zunfuzz::writeSeedsFromEnv(zunFuzzSeeds);
    (void)seeds;
    if (size < 4)
        return 0;
    CInstance& s = instance();
    const int n = 1 + data[0] % 16;
    // Up to 19 main and 4 sidechain inputs, so the host can have more inputs than there are
    // channels, or none.
    const CHost host{data[1] % 20, data[2] % 5};
    const bool useMidSide = data[3] & 1;
    const bool useSidechain = data[3] & 2;
    size_t at = 4;

    // Every parameter is set whole, so that no input depends on the one before.
    for (const char* name : kNumeric)
    {
        // Up to 40 values, more than the 16 channels at most; if the input ends early, the list is
        // just shorter.
        const int count = at < size ? data[at++] % 41 : 0;
        std::vector<double> values;
        for (int i = 0; i < count && at < size; ++i)
            values.push_back(valueOf(data[at++]));
        setNumbers(s.param(name), values);
    }
    {
        CAudioParamData items;
        std::vector<double> ids;
        for (int g = 0; g < 8; ++g)
        {
            const size_t codes = sizeof kGroupNameCodes / sizeof *kGroupNameCodes;
            const size_t code = at < size ? data[at++] % codes : size_t(g == 0 ? 4 : 8 + g);
            ids.push_back(double(items.addString(CString(kGroupNameCodes[code]))));
        }
        setTexts(s.param("group-names"), ids, items);
        CAudioParamData none;
        // Emptied so that an automatic layout with at least one host label shows up as a change in
        // element 0 of the snapshot.
        setTexts(s.param("in-channel-names"), {}, none);
    }

    CAudioChannelRouting routing;
    routing.init(s.collector, &s,
                 CAudioChannelRouting::CConfig{.internalChannelCount = n,
                                               .useRouting = true,
                                               .useMidSide = useMidSide,
                                               .useSidechain = useSidechain});
    const std::vector<std::string> before = s.state();
    setLabels(routing, host);
    CAudioParamChangeContext context;
    routing.rebuildRouting(true, &s, context);
    const std::vector<std::string> after = s.state();
    // The automatic layout writes the host's channel names; a routing the user
    // chose keeps them and may only give the host's unrouted channels a way
    // through (in, out and grouping).
    const bool automatic = after[0] != before[0];
    // Group names, ms-pairs, sidechain and sidechain-mute; elements 2 to 4 are the routing and
    // grouping that may still change.
    if (!automatic)
        for (size_t i : {size_t(1), size_t(5), size_t(6), size_t(7)})
            check(after[i] == before[i]);
    if (after != before)
    {
        if (automatic)
            checkLayout(s, host, n, useSidechain);
        // Written once, recognised ever after.
        routing.rebuildRouting(true, &s, context);
        check(s.state() == after);
        // The main count differs from the first host's in each case: 1 becomes 2, 2 becomes 3, 3
        // becomes 1, and other counts lie outside 1 to 3. There is also at least one sidechain
        // input.
        const CHost other{host.nA % 3 + 1, 2 - host.nB % 2};
        setLabels(routing, other);
        routing.rebuildRouting(true, &s, context);
        // A routing the user chose need not follow the new host; the last rebuild below only
        // requires it to have settled.
        if (automatic)
            checkLayout(s, other, n, useSidechain);
        const std::vector<std::string> again = s.state();
        routing.rebuildRouting(true, &s, context);
        check(s.state() == again);
    }
    // The collector outlives this input, so changes left pending would pile up from one input to
    // the next.
    s.drainPending();
    return 0;
}
