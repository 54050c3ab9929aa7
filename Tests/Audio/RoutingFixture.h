// The routing parameters of an instance ("plugin.modMain.io-params.*") in a small
// parameter tree with an undo history, a master registry on demand, a routing
// object over them, and an independent model of the automatic layout to compare
// against.
#pragma once

#include "Plugin/CAudioChannelRouting.h"
#include "Audio/Params/CAudioRoutingInfoProvider.h"
#include "RegistryFixture.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace zuntest
{

using namespace zun;

// The definitions as the product declares them, with defaults that are the
// automatic stereo layout of 16 channels.
inline const char* const kRoutingDefinitions = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="int" decimals="0" is-discrete="true"/>
    <audio:cvt-real _name="real" decimals="2"/>
    <audio:cvt-text _name="text"/>
  </core:object>
  <core:object _name="rdefs">
    <audio:param _name="gain" element-size="1" is-storable="true" converter="shared::cvt.real"
                 min-values="-100" max-values="100" def-values="0"/>
    <core:object _name="modMain">
      <core:object _name="io-params">
        <audio:param _name="in-channel-names" element-size="1" data-type="string" is-storable="true"
          is-single-group="true" converter="shared::cvt.text"
          def-values="L,R,IN3,IN4,IN5,IN6,IN7,IN8,IN9,IN10,IN11,IN12,IN13,IN14,IN15,IN16"/>
        <audio:param _name="group-names" element-size="1" data-type="string" is-storable="true"
          is-single-group="true" converter="shared::cvt.text" def-values="STEREO,G-2,G-3,G-4,G-5,G-6,G-7,G-8"/>
        <audio:param _name="in-routing" element-size="1" is-storable="true" is-single-group="true"
          converter="shared::cvt.int" min-values="0" max-values="32" def-values="1,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0"/>
        <audio:param _name="out-routing" element-size="1" is-storable="true" is-single-group="true"
          converter="shared::cvt.int" min-values="0" max-values="32" def-values="1,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0"/>
        <audio:param _name="grouping" element-size="1" is-storable="true" is-single-group="true"
          converter="shared::cvt.int" min-values="0" max-values="7" def-values="0,0,1,1,2,2,3,3,4,4,5,5,6,6,7,7"/>
        <audio:param _name="ms-pairs" element-size="1" is-storable="true" is-single-group="true"
          converter="shared::cvt.int" min-values="0" max-values="8" def-values="0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"/>
        <audio:param _name="sidechain" element-size="1" is-storable="true" is-single-group="true"
          converter="shared::cvt.int" min-values="0" max-values="32"
          def-values="0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"/>
        <audio:param _name="sidechain-mute" element-size="1" is-storable="true" is-single-group="true"
          converter="shared::cvt.int" min-values="0" max-values="1" def-values="0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"/>
      </core:object>
    </core:object>
  </core:object>
</shared>)";

// Binding, snapshots and presets all loop over this list, so a routing parameter added to the
// definitions above has to be added here to be covered by them.
inline const char* const kRoutingParams[] = {"in-channel-names", "group-names",   "in-routing",
                                             "out-routing",      "grouping",      "ms-pairs",
                                             "sidechain",        "sidechain-mute"};

// The automatic layout for nA main and nB sidechain inputs on n internal
// channels, written from what a user sees: every host input on its own channel
// in order, sidechain channels muted on the output and feeding the detectors of
// the main channels (main channel i takes sidechain channel i, or the only one).
struct CExpectedLayout
{
    // Main input names first, then sidechain names, with no padding: two main inputs and one
    // sidechain input give I1, I2, S1.
    std::vector<std::string> names;
    std::vector<std::string> groups;
    // One value per internal channel. Entries of in and out are host channel numbers counted from
    // 1, with 0 for no connection, while sidechain holds internal channel indices counted from 0.
    std::vector<double> in, out, grouping, sidechain, mute;

    // For nA 2, nB 1, present and n 16, in begins 1,2,3,0, out 1,2,0,0, grouping 0,0,0,1,
    // sidechain 2,2,2,0 and mute 0,0,1,0. The arguments must match what was given to initRouting
    // and setLabels for a comparison to mean anything.
    static CExpectedLayout of(int nA, int nB, bool present, int n)
    {
        CExpectedLayout l;
        for (int i = 0; i < nA; ++i)
            l.names.push_back("I" + std::to_string(i + 1));
        for (int j = 0; j < nB; ++j)
            l.names.push_back("S" + std::to_string(j + 1));
        // Any count other than 1 or 2 is named MULTI, zero included.
        l.groups.push_back(nA == 1 ? "MONO" : nA == 2 ? "STEREO" : "MULTI");
        for (int g = 2; g <= 8; ++g)
            l.groups.push_back("G-" + std::to_string(g));
        // Stays empty when the sidechain is not present, and then the sidechain inputs are laid
        // out like main ones, with an output and no mute. Channels from n upwards are cut off: nA
        // 2 and nB 2 give 2 and 3, but with n 3 only 2.
        std::vector<int> run; // internal channels that carry sidechain inputs
        if (present)
            for (int c = nA; c < nA + nB && c < n; ++c)
                run.push_back(c);
        for (int c = 0; c < n; ++c)
        {
            const bool hasInput = c < nA + nB;
            // The indices in run are consecutive, so comparing with both ends is enough. front()
            // and back() need a non-empty run, hence the test before them.
            const bool inRun = !run.empty() && c >= run.front() && c <= run.back();
            l.in.push_back(hasInput ? c + 1 : 0);
            l.out.push_back(hasInput && !inRun ? c + 1 : 0);
            // Channels with an input share group 0. The rest keep their default pair, so channel 5
            // without an input is in group 2.
            l.grouping.push_back(hasInput ? 0 : c / 2);
            l.mute.push_back(inRun ? 1 : 0);
            // Without a run each channel refers to itself, and a channel of the run does so too.
            // Of the others, those from nA upwards get 0 and the main channels take from the run.
            // With three main and two sidechain inputs the run is 3,4, so channels 0 and 1 take 3
            // and 4, while channel 2 finds no partner and keeps its own index 2.
            if (run.empty() || inRun)
                l.sidechain.push_back(c);
            else if (c >= nA)
                l.sidechain.push_back(0);
            else if (run.size() == 1)
                l.sidechain.push_back(run[0]);
            else
                l.sidechain.push_back(size_t(c) < run.size() ? run[size_t(c)] : c);
        }
        return l;
    }
};

// Forwards the registry's calls, as the plug-in core does, and counts them.
class CRoutingProvider : public CAudioRoutingInfoProvider
{
public:
    // Holds a reference only, so the routing object has to outlive the provider.
    explicit CRoutingProvider(CAudioChannelRouting& routing)
        : m_routing(routing)
    {
    }
    void updateRouting(CAudioParamChangeContext& context) override
    {
        // Counted before forwarding, so the count already includes the call in progress.
        ++calls;
        m_routing.updateRouting(context);
    }
    int calls = 0;

private:
    CAudioChannelRouting& m_routing;
};

// Reuses the helpers and the TearDown of the registry tests on a different definition tree. After
// SetUp a test calls initRouting, then setLabels and rebuild (or configure), and compares the
// parameters with a CExpectedLayout through differs(). numbers and setText hide the base versions
// of the same name and work on the routing parameters. The base's def(), bind() and master() refer
// to "regdefs", which is not loaded here; ioDef(), rdef() and routingMaster() take their place.
class RoutingTest : public RegistryTest
{
public:
    void SetUp() override
    {
        // Calls the grandparent's SetUp and leaves out RegistryTest's, which would load the other
        // definitions and bind parameters this tree does not define. The objects keep the names
        // "env", "pc" and "undo" and fill the same members, so the inherited TearDown works
        // unchanged.
        SharedTreeFixture::SetUp();
        registerInstanceCreators();
        registerUndoCreator();
        ASSERT_EQ(errorText(loadShared(kRoutingDefinitions)), "");
        CObject* o = nullptr;
        ASSERT_EQ(errorText(addObject(o, "audio:audio-env", "env", {})), "");
        ASSERT_EQ(errorText(addObject(o, "audio:param-collector", "pc", {{"env", "env"}})), "");
        pc = objectAs<CAudioParamCollector>(o);
        ASSERT_EQ(errorText(addObject(o, "test:param-undo", "undo", {{"param-collector", "pc"}})), "");
        undo = objectAs<CAudioParamUndo>(o);
        undo->setLimit(1000);
        // Every parameter gets its definition before a test can call initRouting, so the routing
        // object starts on parameters that already hold their defaults.
        for (const char* n : kRoutingParams)
            io(n)->setDef(ioDef(n), nullptr, m_immediate);
        pc->getParam(CString("plugin.gain"))->setDef(rdef("gain"), nullptr, m_immediate);
    }

    // Flags and channel count of the routing object (all on, 16 channels by default).
    void initRouting(int n = 16, bool useRouting = true, bool useMidSide = true, bool useSidechain = true)
    {
        // SetUp does not do this, so each test picks its configuration and has to call it before
        // setting labels or rebuilding. The fixture's own address is passed here and again in
        // rebuild().
        routing.init(pc, this,
                     CAudioChannelRouting::CConfig{.internalChannelCount = n,
                                                   .useRouting = useRouting,
                                                   .useMidSide = useMidSide,
                                                   .useSidechain = useSidechain});
    }
    // The host's buses: main inputs "I1".., sidechain inputs "S1"..
    void setLabels(int nA, int nB, bool present = true)
    {
        // Numbered from 1 in the same way as CExpectedLayout::of, so the names it predicts can be
        // compared directly.
        CObjArray<CString> a;
        CObjArray<CString> b;
        for (int i = 0; i < nA; ++i)
            a.add(CString(("I" + std::to_string(i + 1)).c_str()));
        for (int j = 0; j < nB; ++j)
            b.add(CString(("S" + std::to_string(j + 1)).c_str()));
        routing.setChannelLabels(a, b, present);
    }
    void rebuild(bool force = true)
    {
        // A default context, with no undo entry supplied by the test.
        CAudioParamChangeContext context;
        routing.rebuildRouting(force, this, context);
    }
    // Labels set and a forced rebuild, as the binding does on a new configuration.
    void configure(int nA, int nB, bool present = true)
    {
        // Labels come first, because the rebuild lays out the channels from them.
        setLabels(nA, nB, present);
        rebuild(true);
    }

    CAudioParam* io(const char* name)
    {
        return pc->getParam(CString((std::string("plugin.modMain.io-params.") + name).c_str()));
    }
    const CAudioParamInfo& ioDef(const char* name)
    {
        // The nested objects of the definitions are reached by a dotted path below "rdefs",
        // matching the "plugin.=rdefs." remapping that routingMaster uses.
        return find<CAudioParamDef>((std::string("rdefs.modMain.io-params.") + name).c_str())->info;
    }
    const CAudioParamInfo& rdef(const char* name)
    {
        return find<CAudioParamDef>((std::string("rdefs.") + name).c_str())->info;
    }
    // The first n stored values of group 0.
    std::vector<double> numbers(const char* name, int n = 16)
    {
        CAudioParam* p = io(name);
        CAudioParamLock lock(p);
        std::vector<double> out;
        // Stops at the stored length, so a shortened list gives fewer than n values, and comparing
        // whole vectors also catches a wrong length.
        for (int i = 0; i < n && i < p->values.elementCount(0); ++i)
            out.push_back(p->values.groupValues(0)[i]);
        return out;
    }
    std::vector<std::string> texts(const char* name, int n)
    {
        CAudioParam* p = io(name);
        CAudioParamLock lock(p);
        std::vector<std::string> out;
        for (int i = 0; i < n && i < p->values.elementCount(0); ++i)
            out.push_back(str(p->getString(0, i)));
        return out;
    }
    // Group 0 becomes exactly these values (the elements after them are removed).
    void setNumbers(const char* name, const std::vector<double>& v)
    {
        // Qualified because the numbers() of this class hides the static one that builds a change.
        // The final true marks the end of the list, which drops the elements after v; setNumber
        // passes false and leaves the other elements alone.
        CAudioParamChange c = RegistryTest::numbers(0, 0, v, true);
        // The change takes over the format of the parameter it is applied to.
        c.setFormat(io(name)->values.format());
        CAudioParamChangeContext context;
        io(name)->applyChange(c, nullptr, context);
    }
    void setNumber(const char* name, int element, double v)
    {
        // A named vector, because the change keeps a pointer to it and is used over several
        // statements; a temporary would be gone before applyChange.
        const std::vector<double> values = {v};
        CAudioParamChange c = RegistryTest::numbers(0, element, values, false);
        c.setFormat(io(name)->values.format());
        CAudioParamChangeContext context;
        io(name)->applyChange(c, nullptr, context);
    }
    void setText(const char* name, int element, const char* t)
    {
        CAudioParamChangeContext context;
        io(name)->setString(0, element, CString(t), nullptr, nullptr, context);
    }
    // Every routing parameter's group 0 as text (numbers with all digits, texts
    // as they read): equal snapshots, equal values, whatever the item ids.
    std::vector<std::string> ioSnapshot()
    {
        std::vector<std::string> out;
        for (const char* n : kRoutingParams)
        {
            CAudioParam* p = io(n);
            CAudioParamLock lock(p);
            // A parameter with one group holding 1, 2 and 0 reads "1:1,2,0,". Further groups show
            // only through the count in front, as their values are not listed.
            std::string s = std::to_string(p->values.groupCount()) + ":";
            const bool text = p->values.format().dataType == CAudioParamFormat::kString;
            for (int i = 0; i < p->values.elementCount(0); ++i)
            {
                if (text)
                    s += str(p->getString(0, i));
                else
                {
                    char number[40];
                    // Seventeen significant digits tell any two different doubles apart, and the
                    // longest such number fits well within 40 characters.
                    std::snprintf(number, sizeof number, "%.17g", p->values.groupValues(0)[i]);
                    s += number;
                }
                s += ',';
            }
            out.push_back(s);
        }
        return out;
    }
    // Compares the stored routing with the model; returns the first difference.
    std::string differs(const CExpectedLayout& l, int n)
    {
        // Used for the message alone; the comparisons below work on the vectors themselves.
        // Numbers print with six decimals, so a 1 appears as 1.000000.
        const auto join = [](const auto& v)
        {
            std::string s;
            for (const auto& x : v)
            {
                // The branch has to be chosen at compile time, since std::to_string does not
                // accept a std::string.
                if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::string>)
                    s += x;
                else
                    s += std::to_string(x);
                s += ' ';
            }
            return s;
        };
        const std::pair<const char*, const std::vector<double>*> checks[] = {{"in-routing", &l.in},
                                                                             {"out-routing", &l.out},
                                                                             {"grouping", &l.grouping},
                                                                             {"sidechain", &l.sidechain},
                                                                             {"sidechain-mute", &l.mute}};
        // n has to be the channel count the layout was made with, because vectors of different
        // length count as different.
        for (auto [name, expected] : checks)
            if (numbers(name, n) != *expected)
                return std::string(name) + ": " + join(numbers(name, n)) + "/ expected " + join(*expected);
        // Reads as many names as the layout predicts. Names stored beyond them are not compared.
        if (texts("in-channel-names", int(l.names.size())) != l.names)
            return "in-channel-names: " + join(texts("in-channel-names", int(l.names.size())));
        if (texts("group-names", 8) != l.groups)
            return "group-names: " + join(texts("group-names", 8));
        return "";
    }

    CAudioParamRegistry* routingMaster(const std::string& file = "")
    {
        // Differs from master() in the definition prefix and in having no preset-name-param, as
        // this fixture does not bind a preset name. The registries are started at once, without a
        // choice.
        std::vector<std::pair<const char*, const char*>> attrs = {
            {"hierarchy", "plugin"},    {"def-name-remap", "plugin.=rdefs."},
            {"is-master", "true"},      {"id", "qv"},
            {"param-collector", "pc"},  {"param-undo", "undo"},
            {"preset-naming", "Preset"}};
        if (!file.empty())
            attrs.push_back({"file", file.c_str()});
        CAudioParamRegistry* r = registry("param-registry", attrs);
        pc->startRegistries();
        return r;
    }
    // A preset of the current routing (and "gain") as the master captures it.
    CAudioPreset routingPreset(const char* name)
    {
        CAudioPreset p;
        p.name = name;
        // Entry keys are relative to the hierarchy "plugin", so the grouping parameter is stored
        // under "modMain.io-params.grouping" and the gain simply under "gain".
        for (const char* n : kRoutingParams)
            io(n)->save(p.entries[CString((std::string("modMain.io-params.") + n).c_str())], nullptr, -1);
        pc->getParam(CString("plugin.gain"))->save(p.entries[CString("gain")], nullptr, -1);
        return p;
    }
    Bytes presetBytes(const char* name)
    {
        const CAudioPreset p = routingPreset(name);
        // The lambda refers to the local preset, which is fine because written() calls it before
        // returning.
        return written([&](COutputStream& o) { return p.save(o); });
    }

    // Made anew with the fixture for each test, and without a collector until initRouting is
    // called.
    CAudioChannelRouting routing;
};

} // namespace zuntest
