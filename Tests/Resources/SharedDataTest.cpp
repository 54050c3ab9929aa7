// The product's shared document as the build compiles and embeds it: it loads
// without errors, every path the plug-in core and the modules look up holds an
// object of the expected class, every parameter definition binds in a collector
// and converts its values, and the generators design at the supported rates.
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamCreators.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/Converters/CAudioParamConverterEnum.h"
#include "Audio/Params/Converters/CAudioParamConverterFreq.h"
#include "Audio/Params/Converters/CAudioParamConverterText.h"
#include "Audio/Params/Converters/CAudioParamConverterTime.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Filters/AudioFilterCreators.h"
#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/Filters/CAudioFilterOstrelGen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CModProcessSwitch.h"
#include "Audio/Graph/MeasureModuleDefs.h"
#include "Audio/Graph/GraphCreators.h"
#include "Audio/Graph/ModuleCreators.h"
#include "Audio/Graph/ModuleCreators.h"
#include "Audio/Processes/CFIRPolyphaseConvolver.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Objects/CObject.h"
#include "SharedDataSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

using namespace zun;

namespace
{

// Takes over the error chain, so a call's result can be passed straight in and must not be used
// afterwards. Comparing the returned text with an empty string, as the tests below do, makes a
// failed step print its own message instead of a pointer.
std::string text(CError* e)
{
    return zuntest::errorString(e);
}

// Copies into a std::string so that gtest compares and prints the characters.
std::string str(const CString& s)
{
    return s.c_str();
}

// The root and the error text of one and the same load, kept together so that the tests can check
// the errors and then walk the tree without loading again.
struct CLoaded
{
    CObject* shared = nullptr;
    std::string error;
};

// The tree as the application loads it, with the product's creator tables.
const CLoaded& loaded()
{
    // A function-local static, filled on the first call. That call can come before any test body
    // runs, because gtest evaluates allDefinitions() when it registers the parameterised suites.
    // Both initialisers read the one load result held by sharedTreeLoad, so the pointer and the
    // error text belong together.
    static const CLoaded result{zuntest::sharedTree(), zuntest::sharedTreeErrors()};
    return result;
}

// Null when the load gave no root. LoadsWithoutErrors asserts on that, and allDefinitions tests
// for it because it runs outside a test body.
CObject* shared()
{
    return loaded().shared;
}

// Gives null both for a path that does not resolve and for an object of another class, so a single
// ASSERT_NE against nullptr covers the two. A test that has to tell them apart calls findObject
// itself, as ResolvesToExpectedClass does.
template <typename T>
T* at(const char* path)
{
    CObject* o = shared()->findObject(path);
    return o ? objectAs<T>(o) : nullptr;
}

// Takes a std::string because the parameterised suites carry their definitions as full names and
// look them up again here. Null means missing or not a parameter definition, as with at.
CAudioParamDef* def(const std::string& path)
{
    return at<CAudioParamDef>(path.c_str());
}

// Every parameter definition below an object, by full name.
void collectDefs(CObject* o, std::vector<CAudioParamDef*>& out)
{
    // The object handed in is not tested itself, just what lies below it. Order is parent before
    // child, in child order, which also fixes the index used in the generated test names.
    for (int i = 0; i < o->childCount(); ++i)
    {
        CObject* c = o->child(i);
        if (auto* d = objectAs<CAudioParamDef>(c))
            out.push_back(d);
        // Recurses into definitions as well as plain objects, so a definition nested below another
        // one is still found.
        collectDefs(c, out);
    }
}

} // namespace

// The error text is checked with EXPECT and the root with ASSERT, in this order, so that a failed
// load prints its messages before the missing root ends the test.
TEST(SharedDataTest, LoadsWithoutErrors)
{
    EXPECT_EQ(loaded().error, "");
    ASSERT_NE(shared(), nullptr);
    // The instance template is found from the shared object under the name the
    // core reads from "audio".
    CObject* audio = shared()->findObject("audio");
    ASSERT_NE(audio, nullptr);
    // The lookup takes two steps: "audio" holds just the tag, and the template is then searched
    // from the shared root by that tag. The empty check comes between them so that a missing
    // attribute is reported as such and not as a missing template.
    const CString& tag = audio->getAttrString("plugin-tag");
    ASSERT_FALSE(tag.isEmpty());
    EXPECT_NE(shared()->findTemplate(tag), nullptr) << str(tag);
}

// The project description the plug-in core validates at instance set-up and the
// factory reads.
TEST(SharedDataTest, ProjectDescriptionIsValid)
{
    CObject* p = shared()->findObject("project");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(str(p->getAttrString("app-name")), "Quorvel");
    EXPECT_EQ(str(p->getAttrString("app-vendor")), "Brelmont");

    CObjArray<CString> parts;
    p->getAttrString("app-version").split(parts, '.', false, false);
    ASSERT_GE(parts.count(), 2);
    ASSERT_LE(parts.count(), 3);
    for (int i = 0; i < parts.count(); ++i)
    {
        bool ok = false;
        // The sign check alone would not reveal text that is not a number, since the value
        // returned then need not be negative. The flag set by the same call is therefore tested
        // right after it.
        EXPECT_GE(parts[i].toInt(0, &ok), 0);
        EXPECT_TRUE(ok) << str(parts[i]);
    }

    const std::string uuid = str(p->getAttrString("plugin-uuid"));
    // At least 36 characters are needed before the loop indexes them. Longer text is accepted, and
    // what follows the first 36 characters is not looked at.
    ASSERT_GE(uuid.size(), 36u);
    for (size_t i = 0; i < 36; ++i)
    {
        // The dashes split the text into groups of 8, 4, 4, 4 and 12 hex digits, which puts them
        // at indexes 8, 13, 18 and 23. The cast to unsigned char in the other branch is required
        // because std::isxdigit is undefined for negative char values.
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(uuid[i], '-') << i;
        else
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(uuid[i]))) << i;
    }
    EXPECT_EQ(p->getAttrString("plugin-code").length(), 4);
    EXPECT_FALSE(p->getAttrString("plugin-category-vst3").isEmpty());
    // Routing and the export slots are sized for these two.
    EXPECT_EQ(p->getAttrInt("plugin-intchannel-count"), 16);
    // The two counts come back as element counts in the path cases below: 16 for the channel
    // names, routing, grouping, pair and sidechain parameters, and 8 for the group names. A change
    // here has to be carried through to those defaults and cases.
    EXPECT_EQ(p->getAttrInt("plugin-group-count"), 8);
    for (const char* flag :
         {"use-sidechain", "use-routing", "use-mid-side", "use-denorm", "use-window-resizing"})
        EXPECT_TRUE(p->getAttrBool(flag)) << flag;
    EXPECT_GE(p->getAttrInt("min-window-width"), 1);
    EXPECT_GE(p->getAttrInt("min-window-height"), 1);
    bool ok = false;
    // The tail is stored as text, so the call both converts it and sets ok. A tail of zero fails,
    // as the comparison is strict.
    EXPECT_GT(p->getAttrString("plugin-tail").toDouble(&ok), 0.0);
    EXPECT_TRUE(ok);
}

// --- Paths the core and the modules resolve -------------------------------

struct PathCase
{
    const char* path;
    // Called after the object is known to exist, so the predicates do not handle a missing path
    // themselves.
    std::function<bool(CObject*)> isExpected;
    // Used for the failure message alone; the predicate decides the result.
    const char* expected;
};

// Wraps the class check for T in a std::function, which lets cases for different classes sit in
// one testing::Values list. The name is not compared with T, so the two have to be kept in step by
// hand.
template <typename T>
PathCase typed(const char* path, const char* name)
{
    return {path, [](CObject* o) { return objectAs<T>(o) != nullptr; }, name};
}

// A parameter definition of the given data type (0 numeric, 1 string, 2 raw) and
// at least the given number of default elements in group 0.
PathCase param(const char* path, int dataType, int elements = 1)
{
    // The lambda captures by copy because it is stored in the case and runs long after this
    // function has returned. Data type, global flag and element count must all hold:
    // main-window-size, listed with 0 and 2, has to be numeric, global and carry at least two
    // defaults. Any of them failing is reported with the same class name, so look at the
    // definition's attributes too.
    return {path,
            [=](CObject* o)
            {
                auto* d = objectAs<CAudioParamDef>(o);
                return d && d->info.dataType == dataType && d->info.isGlobal &&
                       d->info.defaults.elementCount(0) >= elements;
            },
            "CAudioParamDef"};
}

// For paths where existence is the whole requirement; the null check in the test does the work and
// the predicate accepts whatever was found.
PathCase any(const char* path)
{
    return {path, [](CObject*) { return true; }, "an object"};
}

class SharedDataPathTest : public testing::TestWithParam<PathCase>
{
};

// Existence is asserted before the predicate runs, so a renamed path and an object of the wrong
// class give different failures.
TEST_P(SharedDataPathTest, ResolvesToExpectedClass)
{
    const PathCase& c = GetParam();
    CObject* o = shared()->findObject(c.path);
    ASSERT_NE(o, nullptr) << c.path;
    EXPECT_TRUE(c.isExpected(o)) << c.path << " is not " << c.expected;
}

// Each entry becomes a test of its own, so one missing path does not hide the state of the others.
// A path that code looks up by name belongs in this list, because renaming it in the document does
// not break the build.
INSTANTIATE_TEST_SUITE_P(
    Required, SharedDataPathTest,
    testing::Values(
        any("project"), any("audio"),
        typed<CAudioParamConverterFreq>("audio.paramcvt.freq", "freq converter"),
        typed<CAudioParamConverterEnum>("audio.paramcvt.enum-enable", "enum converter"),
        typed<CAudioParamConverterTime>("audio.paramcvt.time-sec", "time converter"),
        param("audio.param-enable-viz", 0), typed<CAudioProcessDef>("audio.modMain", "CAudioProcessDef"),
        any("audio.modOutput"), any("audio.modUpsamplerInterpolator"), any("audio.modDownsamplerDecimator"),
        typed<CModProcessSwitchDef>("audio.modUpsamplerFilterSteep", "CModProcessSwitchDef"),
        typed<CModProcessSwitchDef>("audio.modDownsamplerFilterSteep", "CModProcessSwitchDef"),
        typed<CModProcessSwitchDef>("audio.modResamplerFilterSoft", "CModProcessSwitchDef"),
        typed<CModProcessSwitchDef>("audio.modDownsamplerFilterSoft", "CModProcessSwitchDef"),
        typed<CModFilterIIRDef>("audio.modUpsamplerFilterSteepMin", "CModFilterIIRDef"),
        typed<CModFilterIIRDef>("audio.modDownsamplerFilterSteepMin", "CModFilterIIRDef"),
        typed<CModFilterIIRDef>("audio.modResamplerFilterSoftMin", "CModFilterIIRDef"),
        typed<CModFilterFIRDef>("audio.modResamplerFilterSteepLin", "CModFilterFIRDef"),
        typed<CModFilterFIRDef>("audio.modResamplerFilterSoftLin", "CModFilterFIRDef"),
        typed<CModFilterFIRDef>("audio.modDownsamplerFilterSteepLin", "CModFilterFIRDef"),
        typed<CModFilterFIRDef>("audio.modDownsamplerFilterSoftLin", "CModFilterFIRDef"),
        typed<CModProcessSwitchDef>("audio.modMain.modLatency", "CModProcessSwitchDef"),
        typed<CModLatencyUniformerDef>("audio.modLatencyMin", "latency table"),
        typed<CModLatencyUniformerDef>("audio.modLatencyLin", "latency table"),
        any("audio.modLatencyUniformer"),
        // The generators the editor and the filter modules name.
        typed<CAudioFilterRBJGen>("audio.flt.lp2_rbj", "RBJ"),
        typed<CAudioFilterRBJGen>("audio.flt.hp2_rbj2", "RBJ"),
        typed<CAudioFilterRBJGen>("audio.flt.ls_rbj2", "RBJ"),
        typed<CAudioFilterRBJGen>("audio.flt.hs_rbj2", "RBJ"),
        typed<CAudioFilterRBJGen>("audio.flt.notch_rbj2", "RBJ"),
        typed<CAudioFilterOstrelGen>("audio.flt.peak_ostrelB", "Ostrel"),
        typed<CAudioFilterOstrelGen>("audio.flt.peak_ostrelB_fixed", "Ostrel"),
        typed<CAudioFilterOstrelGen>("audio.flt.bp2_ostrelA", "Ostrel"),
        typed<CAudioFilterSerialGen>("audio.flt.lp4_lr_bw2", "serial"),
        typed<CAudioFilterSerialGen>("audio.flt.hp4_lr_bw2", "serial"),
        typed<CAudioFilterGenArray>("audio.flt.eq-bands", "array"),
        // Written and read by the core under "plugin.modMain.".
        param("audio.modMain.host-oversampling-mode", 0), param("audio.modMain.host-offline", 0),
        param("audio.modMain.host-latency-change", 0), param("audio.modMain.host-track-name", 1),
        param("audio.modMain.bypass-enable", 0), param("audio.modMain.main-window-size", 0, 2),
        param("audio.modMain.host-bpm", 0), param("audio.modMain.host-rec", 0),
        param("audio.modMain.instance-name", 1), param("audio.modMain.io-params.in-channel-names", 1, 16),
        param("audio.modMain.io-params.group-names", 1, 8),
        param("audio.modMain.io-params.in-routing", 0, 16),
        param("audio.modMain.io-params.out-routing", 0, 16), param("audio.modMain.io-params.grouping", 0, 16),
        param("audio.modMain.io-params.ms-pairs", 0, 16), param("audio.modMain.io-params.sidechain", 0, 16),
        param("audio.modMain.io-params.sidechain-mute", 0, 16),
        param("audio.modMain.io-params.show-all-channels", 0),
        // Relative names of the preset groups.
        param("audio.modMain.compander.comp1-threshold", 0), param("audio.modMain.compander.comp1-ratio", 0),
        param("audio.modMain.compander.comp1-knee", 0), param("audio.modMain.compander.comp1-attack", 0),
        param("audio.modMain.compander.comp1-release", 0), param("audio.modMain.compander.comp1-gain", 0),
        param("audio.modMain.compander.comp1-inverse", 0),
        param("audio.modMain.compander.comp2-threshold", 0), param("audio.modMain.compander.comp2-ratio", 0),
        param("audio.modMain.compander.comp2-knee", 0), param("audio.modMain.compander.comp2-attack", 0),
        param("audio.modMain.compander.comp2-release", 0), param("audio.modMain.compander.comp2-gain", 0),
        param("audio.modMain.compander.comp2-inverse", 0), param("audio.modMain.compander.disable", 0),
        param("audio.modMain.compander.mode-name", 1), param("audio.modMain.caldrix.auto-gain-point", 0),
        param("audio.modMain.caldrix.bias-I", 0), param("audio.modMain.caldrix.bias-V", 0),
        param("audio.modMain.caldrix.feed-freq", 0), param("audio.modMain.caldrix.feed-freq-inv", 0),
        param("audio.modMain.caldrix.gain-I", 0), param("audio.modMain.caldrix.gain-V", 0),
        param("audio.modMain.caldrix.knee-a", 0), param("audio.modMain.caldrix.knee-b", 0),
        param("audio.modMain.caldrix.makeup-gain", 0), param("audio.modMain.caldrix.ratio-a", 0),
        param("audio.modMain.caldrix.ratio-b", 0), param("audio.modMain.caldrix.mode-name", 1),
        param("audio.modMain.satev.bias-gain", 0), param("audio.modMain.satev.bias-gain2", 0),
        param("audio.modMain.satev.const-bias", 0), param("audio.modMain.satev.curvature", 0),
        param("audio.modMain.satev.curve-gain", 0), param("audio.modMain.satev.makeup-corr", 0),
        param("audio.modMain.satev.makeup-gain", 0), param("audio.modMain.satev.rms-time", 0),
        param("audio.modMain.satev.shift", 0), param("audio.modMain.satev.mode-name", 1),
        param("audio.modMain.spectrum.block-size", 0), param("audio.modMain.spectrum.window", 0),
        param("audio.modMain.spectrum.overlap", 0), param("audio.modMain.spectrum.avg-time", 0),
        param("audio.modMain.spectrum.type", 0), param("audio.modMain.spectrum.reset", 0),
        param("audio.modMain.spectrum.sec-type", 0), param("audio.modMain.spectrum.sec-enable", 0),
        param("audio.modMain.meter.peak-time", 0), param("audio.modMain.meter.rms-time", 0),
        param("audio.modMain.meter.release", 0),
        // The bands: the filter modules hand these names to the generators.
        param("audio.modMain.eq.freq", 0, 24), param("audio.modMain.eq.gain", 0),
        param("audio.modMain.eq.bw", 0), param("audio.modMain.eq.type", 0),
        param("audio.modMain.eq.prev-type", 0), param("audio.modMain.eq.dyn", 0),
        param("audio.modMain.eq.band-count", 0), param("audio.modMain.uicolor.uicolor-name", 1),
        param("audio.modMain.uicolor.palette", 2), param("audio.modMain.ui.static-data", 2)),
    [](const testing::TestParamInfo<PathCase>& i)
    {
        // gtest takes only letters, digits and underscores in a test name and wants the names
        // unique. Dots and dashes both turn into underscores, which could make two paths look
        // alike, so the index goes in front: the third entry, audio.paramcvt.freq, becomes
        // 2_audio_paramcvt_freq.
        std::string n = std::to_string(i.index) + "_";
        for (const char* p = i.param.path; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// The editor's colours take part in undo but stay out of presets and host state.
TEST(SharedDataTest, ThePaletteIsUndoableButNeverStored)
{
    CAudioParamDef* palette = def("audio.modMain.uicolor.palette");
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(palette->info.isUndoable);
    EXPECT_FALSE(palette->info.isStorable);
    EXPECT_FALSE(palette->info.isPersistent);
}

// Values the core and the routing rebuild rely on.
TEST(SharedDataTest, CoreParameterRanges)
{
    CAudioParamDef* os = def("audio.modMain.host-oversampling-mode");
    ASSERT_NE(os, nullptr);
    // Inequalities on both ends: the range may be wider than -3 to 3 but has to cover it.
    EXPECT_LE(CAudioParamConverter::minOf(os->info, 0), -3.0);
    EXPECT_GE(CAudioParamConverter::maxOf(os->info, 0), 3.0);

    // The automatic channel layout recognises the default group names.
    CAudioParamDef* names = def("audio.modMain.io-params.group-names");
    ASSERT_NE(names, nullptr);
    // For string data the stored default is not the text but a number, the index of the text in
    // the defaults' item list. The first element of group 0 is therefore cast to int and looked up
    // there.
    const CString first = names->info.defaults.items().getString(int(names->info.defaults.groupValues(0)[0]));
    EXPECT_TRUE(first == "STEREO" || first == "MONO" || first == "MULTI" || first == "1" || first == "G1")
        << str(first);

    // The band type has the twelve states, Off first; the count's maximum is the band limit.
    CAudioParamDef* type = def("audio.modMain.eq.type");
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(type->info.stateNames.count(), 12);
    EXPECT_EQ(str(type->info.stateNames[0]), "Off");
    // State values count from zero, so twelve states run from 0 to 11. The same numbers select the
    // generator slots that the band tests below walk through.
    EXPECT_EQ(CAudioParamConverter::maxOf(type->info, 0), 11.0);
    CAudioParamDef* count = def("audio.modMain.eq.band-count");
    CAudioParamDef* freq = def("audio.modMain.eq.freq");
    ASSERT_NE(count, nullptr);
    ASSERT_NE(freq, nullptr);
    EXPECT_GE(freq->info.defaults.elementCount(0), int(CAudioParamConverter::maxOf(count->info, 0)))
        << "every band up to the limit has its own default frequency";
}

// --- Every parameter definition -------------------------------------------

class SharedDataParamTest : public testing::TestWithParam<std::string>
{
};

// Returns names and not pointers, so a failing test shows which definition it was about and looks
// it up again through def. With no tree the list is empty, and DefinitionCount then fails instead
// of the walk dereferencing null.
std::vector<std::string> allDefinitions()
{
    std::vector<CAudioParamDef*> defs;
    if (shared())
        collectDefs(shared(), defs);
    std::vector<std::string> names;
    for (CAudioParamDef* d : defs)
        names.push_back(str(d->getFullName()));
    return names;
}

TEST(SharedDataTest, DefinitionCount)
{
    // Guards the parameterised suite below against an empty walk.
    EXPECT_GE(allDefinitions().size(), 100u);
}

// The defaults as written, each read without clamping: a default outside the
// range would otherwise be silently clamped at load.
TEST_P(SharedDataParamTest, DefaultsInsideRange)
{
    CAudioParamDef* d = def(GetParam());
    ASSERT_NE(d, nullptr);
    const CAudioParamInfo& info = d->info;
    // One converter is expected per position of an element, and each has to be present. Both are
    // asserted because the checks below use converter(0) without testing it again.
    ASSERT_EQ(info.converters.count(), info.elementSize);
    for (int p = 0; p < info.elementSize; ++p)
        ASSERT_NE(info.converter(p), nullptr) << p;
    // Text and raw data have no numeric range to compare with, so for them the test ends once the
    // converter's class is known.
    if (info.dataType != 0)
    {
        EXPECT_NE(objectAs<CAudioParamConverterText>(info.converter(0)), nullptr)
            << "string and raw data take the text converter";
        return;
    }
    // Minimum and maximum are sorted first, which lets a definition run downwards: bounds given as
    // 10 and -10 become lo = -10 and hi = 10. Equal bounds still fail the assertion that follows,
    // since such a range could hold just one value.
    const double lo = std::min(CAudioParamConverter::minOf(info, 0), CAudioParamConverter::maxOf(info, 0));
    const double hi = std::max(CAudioParamConverter::minOf(info, 0), CAudioParamConverter::maxOf(info, 0));
    ASSERT_LT(lo, hi);
    CObjArray<CString> groups;
    // The attribute is split as groups separated by semicolons, each with elements separated by
    // commas, so "1,2;3" is read as the groups "1,2" and "3".
    d->getAttrString("def-values").split(groups, ';', false, false);
    ASSERT_GE(groups.count(), 1);
    for (int g = 0; g < groups.count(); ++g)
    {
        CObjArray<CString> elements;
        groups[g].split(elements, ',', false, false);
        for (int e = 0; e < elements.count(); ++e)
        {
            bool ok = false;
            const CString token = elements[e].trimmed();
            // The token is tried as a plain value first. When that fails, textToValue gets its
            // turn and overwrites ok, so the expectation below fails only if neither reading
            // works.
            double v = info.converter(0)->parseValue(info, 0, token, &ok);
            if (!ok) // state names are read against the record
                v = info.converter(0)->textToValue(info, 0, token, &ok);
            EXPECT_TRUE(ok) << str(token);
            // The slack is relative to the bound and only absorbs rounding: for a bound of 20000
            // it is 2e-8, and for a bound of 0 it vanishes, so the comparison is then exact.
            EXPECT_GE(v, lo - 1e-12 * std::fabs(lo)) << "default " << str(token) << " below " << lo;
            EXPECT_LE(v, hi + 1e-12 * std::fabs(hi)) << "default " << str(token) << " above " << hi;
        }
    }
}

// value -> text -> value through the converter settles after one pass: the text
// read back is the same value's text, and normalised values map back.
TEST_P(SharedDataParamTest, ConverterRoundTrip)
{
    CAudioParamDef* d = def(GetParam());
    ASSERT_NE(d, nullptr);
    const CAudioParamInfo& info = d->info;
    if (info.dataType != 0)
        GTEST_SKIP() << "text data";
    const CAudioParamConverter* c = info.converter(0);
    ASSERT_NE(c, nullptr);
    // Stays empty. valueToText takes a data record, and only numeric definitions get this far.
    CAudioParamData noItems;
    std::vector<double> probes;
    // The probes cover both ends of the normalised range and points between them, mapped to plain
    // values by the converter under test. The definition's own defaults are added next, because
    // they need not fall on any of these positions.
    for (double n : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0})
        probes.push_back(c->normalizedToPlain(info, 0, n));
    for (int i = 0; i < info.defaults.elementCount(0); ++i)
        probes.push_back(info.defaults.groupValues(0)[i]);
    for (double v : probes)
    {
        for (int style : {CAudioParamConverter::kStandard, CAudioParamConverter::kShort})
        {
            const CString t = c->valueToText(info, 0, noItems, style, v);
            bool ok = false;
            const double back = c->textToValue(info, 0, t, &ok);
            EXPECT_TRUE(ok) << "'" << str(t) << "' from " << v;
            // Texts are compared, not values, because formatting may round. If 0.1234 prints as
            // 0.12, reading it back gives 0.12, which is not the probe but must print as 0.12
            // again.
            EXPECT_EQ(str(c->valueToText(info, 0, noItems, style, back)), str(t)) << v;
            // States and discrete values have no fraction to lose, so here the value itself must
            // come back exactly. A probe between two states is expected at the nearest one: 2.75
            // gives 3, and a half such as 2.5 rounds away from zero, also to 3.
            if (info.stateNames.count() > 0 || c->isDiscrete())
            {
                EXPECT_EQ(back, std::round(v)) << str(t);
            }
        }
        // Checks the mapping without text in between. The tolerance is 1e-9 for values up to 1 in
        // size and grows with the value beyond that, so a probe of 20000 may be off by 2e-5.
        const double n = c->plainToNormalized(info, 0, v);
        EXPECT_GE(n, -1e-12);
        EXPECT_LE(n, 1 + 1e-12);
        EXPECT_NEAR(c->normalizedToPlain(info, 0, n), v, 1e-9 * std::max(1.0, std::fabs(v))) << v;
    }
}

// Global definitions become collector parameters of the instance: the name
// "plugin." + the path below "audio." finds the definition and takes its defaults.
TEST_P(SharedDataParamTest, BindsInCollector)
{
    CAudioParamDef* d = def(GetParam());
    ASSERT_NE(d, nullptr);
    // The skip comes before the tree is built, so nothing has to be released on this path.
    if (!d->info.isGlobal)
        GTEST_SKIP() << "a module constant, never a collector parameter";
    const std::string full = GetParam();
    // rfind with position 0 tests whether the name starts with "audio.". The substr(6) further
    // down relies on it, as it cuts exactly those six characters: audio.modMain.eq.freq becomes
    // plugin.modMain.eq.freq.
    ASSERT_EQ(full.rfind("audio.", 0), 0u);

    // Builds the smallest tree the collector is used with here: a root, a plain "plugin" object,
    // and below it the environment and the collector as siblings. The environment is added and its
    // path set as the collector's "env" before init is called. Each step's error text is compared
    // with an empty string, so the first one that fails is named.
    CObject* root = CObject::createPlainObject();
    root->initRoot(nullptr);
    CObject* plugin = nullptr;
    ASSERT_EQ(text(root->addChild(plugin, "core:object", "plugin", false)), "");
    CObject* env = nullptr;
    ASSERT_EQ(text(plugin->addChild(env, "audio:audio-env", "audio-env", false)), "");
    CObject* o = nullptr;
    ASSERT_EQ(text(plugin->addChild(o, "audio:param-collector", "param-collector", false)), "");
    ASSERT_EQ(text(o->setAttr("env", "plugin.audio-env", false)), "");
    ASSERT_EQ(text(o->init()), "");
    auto* pc = objectAs<CAudioParamCollector>(o);
    ASSERT_NE(pc, nullptr);

    // The name lookup and the binding are separate steps: the parameter comes from the collector
    // here, and initDef below connects it to a definition.
    CAudioParam* p = pc->getParam(CString(("plugin." + full.substr(6)).c_str()));
    ASSERT_NE(p, nullptr);
    // Prefixes and paths are given as matching lists, here with one entry each: a name starting
    // with "plugin." is looked for below "audio.", which undoes the renaming done for getParam.
    CObjArray<CString> prefixes, paths;
    prefixes.add(CString("plugin."));
    paths.add(CString("audio."));
    CAudioParamChangeContext context{nullptr, nullptr, true};
    ASSERT_TRUE(p->initDef(prefixes, paths, nullptr, context));
    // Compares addresses, so the parameter has to refer to the very record of the shared
    // definition; an equal copy would fail.
    EXPECT_EQ(p->info(), &d->info);
    EXPECT_EQ(p->values.elementCount(0), d->info.defaults.elementCount(0));
    // Taking the list makes this test responsible for it. The records are freed first and the list
    // object after them, while the tree they came from still exists. There may be no list, hence
    // the null check.
    if (CAudioParamChangeList* list = pc->takePendingChanges())
    {
        CAudioParamChangeRecord::freeList(*list);
        delete list;
    }
    root->release();
}

// The name drops the common "audio." and keeps the index in front, so an entry
// audio.modMain.eq.freq at index 7 is shown as 7_modMain_eq_freq. The index also separates names
// that differ just in a dot or a dash.
INSTANTIATE_TEST_SUITE_P(Every, SharedDataParamTest, testing::ValuesIn(allDefinitions()),
                         [](const testing::TestParamInfo<std::string>& i)
                         {
                             std::string n = std::to_string(i.index) + "_";
                             for (char ch : i.param.substr(6))
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// --- Generators -----------------------------------------------------------

namespace
{

// Evaluates the cascade on the unit circle: z1 is one sample of delay at frequency f, and the
// stage responses are multiplied. At f = 0 z1 is 1, so a second-order stage gives (b0 + b1 + b2) /
// (1 + a1 + a2). At half the rate z1 is -1 and the odd coefficients change sign. A design without
// stages gives 1, the unchanged signal.
std::complex<double> response(const CAudioFilterDesign& d, double f, double fs)
{
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / fs);
    std::complex<double> h = 1;
    for (const CAudioFilterStage* s : d.stages)
    {
        std::complex<double> num = 0, den = 1, zk = 1;
        for (int i = 0; i < s->first.count(); ++i, zk *= z1)
            num += s->first[i] * zk;
        // The denominator list leaves out its leading 1, which den starts with, so its first entry
        // belongs to one sample of delay. Without this reset the powers would carry on from the
        // numerator's last one.
        zk = z1;
        for (int i = 0; i < s->second.count(); ++i, zk *= z1)
            den += s->second[i] * zk;
        h *= num / den;
    }
    return h;
}

// A response of exactly zero gives minus infinity, which still satisfies the "below -100 dB"
// checks.
double dB(std::complex<double> h)
{
    return 20 * std::log10(std::abs(h));
}

// Holds the three band parameters as a generator receives them: a map from name to index, and the
// values in that index order. The gain is a linear factor, not decibels. params() hands out the
// addresses of this object's members, so the object has to outlive the generate call that uses
// them.
struct CBandValues
{
    CBandValues(double freq, double gain, double bw)
    {
        names[CString("freq")] = 0;
        names[CString("gain")] = 1;
        names[CString("bw")] = 2;
        data[0] = freq, data[1] = gain, data[2] = bw;
        values = {3, data};
    }
    CAudioFilterGenParams params() const { return {&names, &values, nullptr}; }
    CTreeMap<CString, int> names;
    double data[3];
    CAudioFilterValues values;
};

// Where a band type's response is pinned: at DC, at the band frequency, or at
// half the sample rate (closed forms of the section types).
enum class Where
{
    kDC,
    kCentre,
    kNyquist,
};

struct SlotCheck
{
    Where where;
    double expectedDB; // for a band gain of +6 dB and the default bandwidth
    // Zero does not ask for an exact match. It marks an entry whose response merely has to lie
    // below -100 dB, and expectedDB is then not used.
    double tolerance;
};

// The slot number serves twice, as index into the generator array and as the value of the band
// type parameter. The state is the name expected for that value, and stages is the number of
// sections the design must have.
struct SlotCase
{
    int slot;
    const char* state;
    int stages;
    std::vector<SlotCheck> checks;
};

const double kGainDB = 6.0;

std::vector<SlotCase> slotCases()
{
    const double atten = -200; // "no more than": checked as an upper bound
    // Slot 0 is not listed because it has no generator to design with. The -6.02 dB at the corner
    // of the 24 dB types is twice the -3.01 dB of one section, since the decibels of cascaded
    // sections add up. The -3.0103 dB of the 6 dB low-pass is 20 log10(1 / sqrt(2)), the corner of
    // a first-order section.
    return {
        {1, "Peaking", 1, {{Where::kCentre, kGainDB, 0.01}, {Where::kDC, 0, 0.05}}},
        {2, "Lo-shelf", 1, {{Where::kDC, kGainDB, 0.01}, {Where::kNyquist, 0, 0.05}}},
        {3, "Hi-shelf", 1, {{Where::kNyquist, kGainDB, 0.01}, {Where::kDC, 0, 0.05}}},
        {4, "Lo-pass 12", 1, {{Where::kDC, 0, 1e-9}, {Where::kNyquist, atten, 0}}},
        {5, "Hi-pass 12", 1, {{Where::kNyquist, 0, 1e-9}, {Where::kDC, atten, 0}}},
        // Two Q = 0.707 sections: -6 dB at the corner.
        {6,
         "Lo-pass 24",
         2,
         {{Where::kDC, 0, 1e-9}, {Where::kCentre, -6.02, 0.3}, {Where::kNyquist, atten, 0}}},
        {7,
         "Hi-pass 24",
         2,
         {{Where::kNyquist, 0, 1e-9}, {Where::kCentre, -6.02, 0.3}, {Where::kDC, atten, 0}}},
        {8, "Notch", 1, {{Where::kCentre, atten, 0}, {Where::kDC, 0, 1e-9}}},
        {9, "Bandpass", 1, {{Where::kCentre, kGainDB, 0.01}, {Where::kDC, atten, 0}}},
        {10, "Lo-pass 6", 1, {{Where::kDC, 0, 1e-9}, {Where::kCentre, -3.0103, 0.001}}},
        {11, "Hi-pass 6", 1, {{Where::kDC, atten, 0}, {Where::kCentre, -3.0, 0.001}}},
    };
}

struct RateSlot
{
    double rate;
    SlotCase slot;
};

class SharedDataBandTest : public testing::TestWithParam<RateSlot>
{
};

} // namespace

TEST_P(SharedDataBandTest, DesignsItsBandType)
{
    const RateSlot& c = GetParam();
    auto* array = at<CAudioFilterGenArray>("audio.flt.eq-bands");
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->slotCount(), 12);
    // Callers of getGen have to expect null for this slot, while the slots from 1 to 11 must each
    // give a generator.
    EXPECT_EQ(array->getGen(0), nullptr) << "Off passes the signal through";
    CAudioFilterGen* gen = array->getGen(c.slot.slot);
    ASSERT_NE(gen, nullptr);

    // The band type's state name of this slot.
    CAudioParamDef* type = def("audio.modMain.eq.type");
    ASSERT_NE(type, nullptr);
    ASSERT_LT(c.slot.slot, type->info.stateNames.count());
    // Ties the order of the generator array to the order of the state names. Moving an entry in
    // one of them alone would let the user pick one type and hear another, and it shows up here.
    EXPECT_EQ(str(type->info.stateNames[c.slot.slot]), c.slot.state);

    // Design with the definitions' own defaults for the bandwidth.
    CAudioParamDef* bw = def("audio.modMain.eq.bw");
    ASSERT_NE(bw, nullptr);
    const double f0 = 1000;
    // The 6 dB are converted to a factor, 10^(6 / 20), about 1.995, while the expected values of
    // the checks stay in decibels.
    const CBandValues values(f0, std::pow(10.0, kGainDB / 20), bw->info.defaults.groupValues(0)[0]);
    CAudioFilterDesign d;
    gen->generate(d, values.params(), nullptr, c.rate);
    ASSERT_EQ(d.stages.count(), c.slot.stages);
    for (const CAudioFilterStage* s : d.stages)
    {
        for (int i = 0; i < s->first.count(); ++i)
            EXPECT_TRUE(std::isfinite(s->first[i]));
        // Stable: the poles of 1 + a1 z^-1 (+ a2 z^-2) lie inside the unit circle.
        ASSERT_GE(s->second.count(), 1);
        // A first-order section has one denominator coefficient. With a2 set to 0 the same formula
        // gives the poles -a1 and 0, so both kinds of section share the check.
        const double a1 = s->second[0], a2 = s->second.count() > 1 ? s->second[1] : 0;
        // The root is taken in complex numbers because the discriminant is negative for a resonant
        // section. With a1 = -1.8 and a2 = 0.82 it is 3.24 - 3.28 = -0.04, giving poles at 0.9 ±
        // 0.1i with magnitude 0.906, inside the circle.
        const std::complex<double> disc = std::sqrt(std::complex<double>(a1 * a1 - 4 * a2));
        EXPECT_LT(std::abs((-a1 + disc) / 2.0), 1.0);
        EXPECT_LT(std::abs((-a1 - disc) / 2.0), 1.0);
    }
    for (const SlotCheck& k : c.slot.checks)
    {
        // The centre stays at 1000 Hz at all rates, while the Nyquist point follows the rate under
        // test, for example 22050 Hz at 44.1 kHz.
        const double f = k.where == Where::kDC ? 0 : k.where == Where::kCentre ? f0 : c.rate / 2;
        const double got = dB(response(d, f, c.rate));
        if (k.tolerance == 0)
            EXPECT_LT(got, -100) << "at " << f << " Hz";
        else
            EXPECT_NEAR(got, k.expectedDB, k.tolerance) << "at " << f << " Hz";
    }
}

// Crosses the three rates with the eleven slot cases, which gives 33 tests.
std::vector<RateSlot> rateSlots()
{
    std::vector<RateSlot> out;
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (const SlotCase& s : slotCases())
            out.push_back({rate, s});
    return out;
}

// Rate and slot together are unique, so names such as 44100_slot1 need no index.
INSTANTIATE_TEST_SUITE_P(Rates, SharedDataBandTest, testing::ValuesIn(rateSlots()),
                         [](const testing::TestParamInfo<RateSlot>& i) {
                             return std::to_string(int(i.param.rate)) + "_slot" +
                                    std::to_string(i.param.slot.slot);
                         });

// The resampler filter definitions reach half-band designs strong enough for
// their stage: the steep pair at least 5 coefficients (≥ 129 dB), the soft pair
// at least 2 (≥ 125 dB).
struct ResamplerCase
{
    const char* definition;
    int minCoefficients;
    double minAttenuation;
};

class SharedDataResamplerTest : public testing::TestWithParam<ResamplerCase>
{
};

TEST_P(SharedDataResamplerTest, ResolvesToHalfBand)
{
    const ResamplerCase& c = GetParam();
    CObject* d = shared()->findObject(c.definition);
    ASSERT_NE(d, nullptr);
    // The definition does not contain its generator; its "gen-array" attribute holds the path of
    // an array, looked up from the shared root. The unresolved path is printed when the array is
    // missing or of another class.
    CObject* a = shared()->findObject(d->getAttrString("gen-array"));
    auto* array = a ? objectAs<CAudioFilterGenArray>(a) : nullptr;
    ASSERT_NE(array, nullptr) << str(d->getAttrString("gen-array"));
    // The filter module picks slot "index", a constant 0 of the definition.
    auto* index = at<CAudioParamDef>((std::string(c.definition) + ".index").c_str());
    ASSERT_NE(index, nullptr);
    EXPECT_FALSE(index->info.isGlobal);
    const int slot = int(index->info.defaults.groupValues(0)[0]);
    auto* hbf = objectAs<CAudioFilterHBFGen>(array->getGen(slot));
    ASSERT_NE(hbf, nullptr);
    CAudioFilterDesign design;
    // The design is requested with an empty parameter set: no named values are supplied, just the
    // rate.
    hbf->generate(design, CAudioFilterGenParams{}, nullptr, 88200);
    ASSERT_EQ(design.stages.count(), 1);
    EXPECT_GE(design.stages[0]->first.count(), c.minCoefficients);
    // With both lists equally long, the minimum checked above for the first holds for the second
    // as well.
    EXPECT_EQ(design.stages[0]->first.count(), design.stages[0]->second.count());
    EXPECT_GE(hbf->getAttrDouble("design-atten"), c.minAttenuation);
}

INSTANTIATE_TEST_SUITE_P(Definitions, SharedDataResamplerTest,
                         testing::Values(ResamplerCase{"audio.modUpsamplerFilterSteepMin", 5, 129},
                                         ResamplerCase{"audio.modDownsamplerFilterSteepMin", 5, 129},
                                         ResamplerCase{"audio.modResamplerFilterSoftMin", 2, 125}));

// The three filter names the resamplers resolve are switches on "filter-phase":
// 0 the minimum-phase filter, 1 the linear-phase one, minimum phase by default.
struct PhaseSwitchCase
{
    // The path of a switch, followed by the paths of the definitions it must select for phase 0
    // and phase 1.
    const char* name;
    const char* minimum;
    const char* linear;
};

class SharedDataPhaseSwitchTest : public testing::TestWithParam<PhaseSwitchCase>
{
};

TEST_P(SharedDataPhaseSwitchTest, ChoosesTheFilterByThePhase)
{
    const PhaseSwitchCase& c = GetParam();
    auto* sw = at<CModProcessSwitchDef>(c.name);
    ASSERT_NE(sw, nullptr);
    EXPECT_FALSE(sw->isAllpassBank);
    ASSERT_EQ(sw->alternatives().count(), 2);
    const CSwitchAlternative* minimum = sw->choose(0);
    const CSwitchAlternative* linear = sw->choose(1);
    ASSERT_NE(minimum, nullptr);
    ASSERT_NE(linear, nullptr);
    // Object identity is compared, so the switch must point at the same definition the path finds.
    // The filter tests elsewhere in this suite look definitions up by path and therefore cover
    // what the switch selects.
    EXPECT_EQ(minimum->definition, shared()->findObject(c.minimum));
    EXPECT_EQ(linear->definition, shared()->findObject(c.linear));
    EXPECT_EQ(sw->choose(7), minimum) << "an unknown phase falls back to minimum phase";
    // The selector (allocation 0) is the instance's "filter-phase", wherever the
    // switch stands in the graph.
    const CAudioParamAllocDef* selector = nullptr;
    const CAudioParamRemapDef* remap = nullptr;
    // objectAs gives null for a child of another class, so children that are neither kind are
    // passed over and their order does not matter. Both pointers are asserted after the loop, when
    // all children have been seen.
    for (int i = 0; i < sw->childCount(); ++i)
    {
        if (auto* a = objectAs<CAudioParamAllocDef>(sw->child(i)); a && a->index == 0)
            selector = a;
        if (auto* r = objectAs<CAudioParamRemapDef>(sw->child(i)))
            remap = r;
    }
    ASSERT_NE(selector, nullptr);
    ASSERT_NE(remap, nullptr);
    // The name plugin.modMain.x.y is a made-up position two levels below modMain. The replacement
    // has to lead from there back to the instance's own parameter.
    EXPECT_EQ(
        str(CAudioParamRemapDef::resolveName(CString("plugin.modMain.x.y"), remap->pairs[0].replacement)),
        "plugin.modMain.filter-phase");
    // The remap rewrites one requested name, so it has an effect on the selector just when that is
    // the name the selector asks for.
    EXPECT_EQ(str(remap->pairs[0].requested), str(selector->paramName));
    CAudioParamDef* phase = def("audio.modMain.filter-phase");
    ASSERT_NE(phase, nullptr);
    EXPECT_EQ(phase->info.defaults.groupValues(0)[0], 0.0);
}

// The last case switches the latency table by the same phase, so the reported table changes along
// with the filters. The soft minimum-phase filter appears for both directions, whereas the
// linear-phase ones are separate definitions, because a further test expects only the Downsampler
// variants to be decimating.
INSTANTIATE_TEST_SUITE_P(
    Filters, SharedDataPhaseSwitchTest,
    testing::Values(PhaseSwitchCase{"audio.modUpsamplerFilterSteep", "audio.modUpsamplerFilterSteepMin",
                                    "audio.modResamplerFilterSteepLin"},
                    PhaseSwitchCase{"audio.modDownsamplerFilterSteep", "audio.modDownsamplerFilterSteepMin",
                                    "audio.modDownsamplerFilterSteepLin"},
                    PhaseSwitchCase{"audio.modResamplerFilterSoft", "audio.modResamplerFilterSoftMin",
                                    "audio.modResamplerFilterSoftLin"},
                    PhaseSwitchCase{"audio.modDownsamplerFilterSoft", "audio.modResamplerFilterSoftMin",
                                    "audio.modDownsamplerFilterSoftLin"},
                    PhaseSwitchCase{"audio.modMain.modLatency", "audio.modLatencyMin",
                                    "audio.modLatencyLin"}));

// The linear-phase filters: the definition's values make the generator build the
// documented half-length at every rate ("fixsr"), the taps are the Kaiser-windowed
// sinc of their closed form, and the response stops at least as deep as the
// minimum-phase pair it replaces, with a pass band flat to its edge.
struct LinearDesignCase
{
    const char* linear;
    const char* minimum;
    // The number of taps on each side of the centre: 117 stands for 235 taps and 25 for 51.
    int halfLength;
    double passEdge; // fractions of the filter's rate
    // The two edges mirror each other around a quarter of the rate. At 88200 Hz a pass band up to
    // 20000 Hz goes with a stop band from 44100 - 20000 = 24100 Hz, and at 176400 Hz with one from
    // 88200 - 20000 = 68200 Hz. The checks skip what lies between the edges.
    double stopEdge;
};

class SharedDataLinearDesignTest : public testing::TestWithParam<LinearDesignCase>
{
};

TEST_P(SharedDataLinearDesignTest, MatchesItsClosedFormAndTheMinimumPhaseDepth)
{
    const LinearDesignCase& c = GetParam();
    const std::string lin = c.linear;
    auto* fir = at<CModFilterFIRDef>(c.linear);
    ASSERT_NE(fir, nullptr);
    // Polyphase, not zero-latency: a part from "long-part-taps" on would run in
    // the block convolver (its delay then in the latency table's round trip).
    EXPECT_TRUE(fir->getAttrBool("is-polyphase"));
    EXPECT_FALSE(fir->getAttrBool("is-zero-latency"));
    // The attribute is a path again. A missing array and one of another class both end in the null
    // check that follows.
    auto* array = at<CAudioFilterGenArray>(str(fir->getAttrString("gen-array")).c_str());
    ASSERT_NE(array, nullptr);
    ASSERT_DOUBLE_EQ(zuntest::paramDefault(lin + ".count"), 1.0);
    ASSERT_GE(zuntest::paramDefault(lin + ".fixsr"), 0.5) << "designed at one rate, scaled with the stream";
    const int index = int(zuntest::paramDefault(lin + ".index"));
    auto* gen = dynamic_cast<const CAudioFilterFIRLPGen*>(array->getGen(index));
    ASSERT_NE(gen, nullptr);

    const double length = zuntest::paramDefault(lin + ".length");
    const double fc = zuntest::paramDefault(lin + ".freq");
    const double beta = zuntest::paramDefault(lin + ".beta");
    CTreeMap<CString, int> names;
    // The indexes must match the order of the values array below: a swapped pair would hand the
    // generator a frequency as its length.
    names[CString("length")] = 0;
    names[CString("freq")] = 1;
    names[CString("beta")] = 2;
    double values[3] = {length, fc, beta};
    const CAudioFilterValues record{3, values};
    CAudioFilterDesign design;
    // The rate has to be 44100 Hz, because kaiserLowPassTaps has that rate built into its closed
    // form.
    gen->generate(design, CAudioFilterGenParams{&names, &record, nullptr}, nullptr, 44100.0);
    ASSERT_EQ(design.stages.count(), 1);
    // A symmetric filter delays by half its length, so the reported latency equals the
    // half-length, and the tap count is twice that plus the centre tap.
    ASSERT_EQ(design.latency, uint32_t(c.halfLength));
    const CArray<double>& taps = design.stages[0]->first;
    ASSERT_EQ(taps.count(), 2 * c.halfLength + 1);

    const std::vector<double> h = zuntest::kaiserLowPassTaps(length, fc, beta);
    // Asserted before the loop below, which indexes both arrays up to 2 * m.
    ASSERT_EQ(h.size(), size_t(taps.count())) << "the closed form's half-length";
    const int m = c.halfLength;
    std::vector<double> generated(taps.data(), taps.data() + taps.count());
    for (int i = 0; i <= 2 * m; ++i)
    {
        // The generator's I0 is a polynomial fit (relative error below 2e-7).
        EXPECT_NEAR(generated[size_t(i)], h[size_t(i)], 4e-7 * std::fabs(h[size_t(i)]) + 1e-15)
            << "tap " << i;
        // Exact equality is asked for here. zeroPhase reads just the centre tap and the upper half
        // and counts the latter twice, so its result describes the generated filter only if the
        // lower half is a true mirror image.
        EXPECT_EQ(generated[size_t(i)], generated[size_t(2 * m - i)]) << "tap " << i << " not mirrored";
    }

    auto* hbf = objectAs<CAudioFilterHBFGen>(
        at<CAudioFilterGenArray>(str(at<CObject>(c.minimum)->getAttrString("gen-array")).c_str())->getGen(0));
    ASSERT_NE(hbf, nullptr);
    // The depth comes from the half-band generator's "design-atten" attribute, so a deeper
    // minimum-phase design automatically raises what the linear filter must reach.
    const double minimumDepth = hbf->getAttrDouble("design-atten");
    double pass = 0, stop = 0;
    // Scans from 0 to half the rate in steps of 2.5e-5 of the rate, both ends included. The
    // largest deviation from 1 in the pass band and the largest magnitude in the stop band are
    // kept for the two checks after the loop.
    for (int k = 0; k <= 20000; ++k)
    {
        const double f = 0.5 * k / 20000;
        const double closed = zuntest::zeroPhase(h, 2 * M_PI * f);
        const double got = zuntest::zeroPhase(generated, 2 * M_PI * f);
        EXPECT_NEAR(got, closed, 1e-6) << "at " << f;
        if (f <= c.passEdge)
            pass = std::max(pass, std::fabs(got - 1));
        if (f >= c.stopEdge)
            stop = std::max(stop, std::fabs(got));
    }
    EXPECT_LT(pass, 1e-6) << "pass band not flat";
    // Turns the largest stop-band magnitude into a depth: 129 dB allows about 3.5e-7.
    EXPECT_GE(-20 * std::log10(stop), minimumDepth) << "shallower than the minimum-phase filter";
}

INSTANTIATE_TEST_SUITE_P(
    Filters, SharedDataLinearDesignTest,
    testing::Values(LinearDesignCase{"audio.modResamplerFilterSteepLin", "audio.modUpsamplerFilterSteepMin",
                                     117, 20000.0 / 88200, 24100.0 / 88200},
                    LinearDesignCase{"audio.modResamplerFilterSoftLin", "audio.modResamplerFilterSoftMin", 25,
                                     20000.0 / 176400, 68200.0 / 176400},
                    LinearDesignCase{"audio.modDownsamplerFilterSteepLin",
                                     "audio.modDownsamplerFilterSteepMin", 117, 20000.0 / 88200,
                                     24100.0 / 88200},
                    LinearDesignCase{"audio.modDownsamplerFilterSoftLin", "audio.modResamplerFilterSoftMin",
                                     25, 20000.0 / 176400, 68200.0 / 176400}));

// The linear-phase filters run in polyphase form; those before a decimator
// compute only what it keeps, those after an interpolator every output.
TEST(SharedDataTest, LinearFiltersKnowTheRateChangerBesideThem)
{
    for (const char* name : {"audio.modResamplerFilterSteepLin", "audio.modResamplerFilterSoftLin",
                             "audio.modDownsamplerFilterSteepLin", "audio.modDownsamplerFilterSoftLin"})
    {
        SCOPED_TRACE(name);
        CObject* d = shared()->findObject(name);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->getAttrBool("is-polyphase"));
        // The expected flag is derived from the name and compared both ways: the two Downsampler
        // definitions must have it set, and the two Resampler ones must not, because they have to
        // deliver every output.
        EXPECT_EQ(d->getAttrBool("is-decimating"),
                  std::string(name).find("Downsampler") != std::string::npos);
    }
}

namespace
{

// The latency table's entries as rate -> samples.
std::vector<std::pair<double, int>> latencyEntries(const char* path)
{
    // Reads entries of the form rate=samples separated by semicolons, such as 44100=136. A missing
    // object or a single malformed entry gives an empty list and not a partial one, so the
    // caller's size check catches both.
    std::vector<std::pair<double, int>> out;
    CObject* u = shared()->findObject(path);
    if (!u)
        return out;
    CObjArray<CString> entries;
    u->getAttrString("latencies").split(entries, ';', true, true);
    for (int i = 0; i < entries.count(); ++i)
    {
        CObjArray<CString> pair;
        entries[i].split(pair, '=', false, false);
        if (pair.count() != 2)
            return {};
        bool ok = false, ok2 = false;
        const double rate = pair[0].toDouble(&ok);
        const int samples = pair[1].toInt(0, &ok2);
        if (!ok || !ok2)
            return {};
        out.push_back({rate, samples});
    }
    return out;
}

} // namespace

// The linear-phase table is the longest round trip over the oversampling settings,
// from the filters' half-lengths with their convolvers' blocks and the rate
// changers' rules (doubling up, halving rounded up with a padding sample down), at
// every rate.
TEST(SharedDataTest, LinearLatencyTableIsTheLongestRoundTrip)
{
    // An odd tap count 2M + 1 divided by two in integers gives M, so 235 taps count as 117
    // samples. On top comes the delay of the block convolver, which is 0 when the definition's
    // parts are short enough to run directly.
    const auto delayOf = [](const char* path)
    {
        return int(zuntest::kaiserLowPassTaps(path).size() / 2 +
                   zuntest::linearFilterAddedDelay(path, CFIRPolyphaseConvolver::kLongPart));
    };
    const int steep = delayOf("audio.modResamplerFilterSteepLin");
    const int soft = delayOf("audio.modResamplerFilterSoftLin");
    // Up and down run the same designs and blocks.
    EXPECT_EQ(delayOf("audio.modDownsamplerFilterSteepLin"), steep);
    EXPECT_EQ(delayOf("audio.modDownsamplerFilterSoftLin"), soft);
    // The steep part's 118 taps run directly: no convolver block on top.
    EXPECT_EQ(steep, 117);
    EXPECT_EQ(soft, 25);
    int longest = 0;
    // Zero to three doublings, that is the plain rate up to eight times oversampling. Stage 1 is
    // next to the host's rate and uses the steep filter, while the stages above it use the soft
    // one.
    for (int stages = 0; stages <= 3; ++stages)
    {
        int l = 0;
        for (int s = 1; s <= stages; ++s)
            l = 2 * l + (s == 1 ? steep : soft);
        for (int s = stages; s >= 1; --s)
        {
            l += s == 1 ? steep : soft;
            // Halving rounds an odd delay up. Continuing with three stages: 543 + 25 = 568 gives
            // 284, 284 + 25 = 309 gives 155, and 155 + 117 = 272 gives 136. One stage ends at 117
            // and two at 130, so three stages are the longest.
            l = (l + l % 2) / 2;
        }
        longest = std::max(longest, l);
    }
    EXPECT_EQ(longest, 136);
    const auto entries = latencyEntries("audio.modLatencyLin");
    // The size is asserted first, since the loop would pass without checking anything on an empty
    // list. The same number is expected at each rate because the latency is counted in samples and
    // the filters have the same length in taps.
    ASSERT_EQ(entries.size(), 6u);
    for (const auto& [rate, samples] : entries)
        EXPECT_EQ(samples, longest) << rate;
}

namespace
{

// Kept as a void function because the ASSERT macros return from the function they stand in. A
// failure therefore ends the check of this one table, and the caller goes on to the next.
void checkLatencyTable(const char* path)
{
    CObject* u = shared()->findObject(path);
    ASSERT_NE(u, nullptr);
    CObjArray<CString> entries;
    u->getAttrString("latencies").split(entries, ';', true, true);
    ASSERT_GE(entries.count(), 6);
    // Starting at 0 makes the first rate positive, and the strict comparison in the loop rejects a
    // repeated rate as well as a falling one.
    double previous = 0;
    for (int i = 0; i < entries.count(); ++i)
    {
        CObjArray<CString> pair;
        entries[i].split(pair, '=', false, false);
        ASSERT_EQ(pair.count(), 2) << str(entries[i]);
        bool ok = false;
        const double rate = pair[0].toDouble(&ok);
        ASSERT_TRUE(ok);
        EXPECT_GT(rate, previous);
        previous = rate;
        EXPECT_GE(pair[1].toInt(0, &ok), 0);
        EXPECT_TRUE(ok);
    }
    // After the loop this is the last and therefore highest rate, which has to be 192 kHz exactly.
    EXPECT_EQ(previous, 192000.0);
}

} // namespace

// Latency targets: rates in increasing order, none negative.
TEST(SharedDataTest, LatencyTableIsOrdered)
{
    for (const char* path : {"audio.modLatencyUniformer", "audio.modLatencyMin", "audio.modLatencyLin"})
    {
        // The expectations sit in a shared helper, so a failure would point at the same place for
        // all three tables; the trace adds which one it was.
        SCOPED_TRACE(path);
        checkLatencyTable(path);
    }
}
