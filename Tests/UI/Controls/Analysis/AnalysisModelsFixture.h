// The editor of the visualisation-exchange tests (real interface client on a
// scripted audio side, window shared data, manual clock) with what the
// response and meter models need beside it: UI parameters, an exchange,
// a group selector, a recording listener owner and test filter generators.
// Objects are built as the document reader builds them: a parent's children
// exist before its initChilds runs.
#pragma once

#include "VizExchangeFixture.h"

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Text/CError.h"
#include "UI/Controls/Analysis/CLevelMeterListener.h"
#include "UI/Controls/Analysis/CLevelMeterListenerOwner.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/UIParamsCreators.h"
#include "Other/Graphics/CColor.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace modeltest
{

using sdtest::errorText;
using zuntest::str;

struct Node
{
    std::string tag;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<Node> children;
};

// Builds node under parent; "" on success, else the error chain's text.
inline std::string build(zun::CObject* parent, const Node& node, zun::CObject** out = nullptr)
{
    // The steps below run in a fixed order: create, set attributes, init, initAttrs, children,
    // initChilds. The first error makes every later step fall through, which also keeps a child
    // that was never created from being used.
    zun::CObject* child = nullptr;
    zun::CError* e =
        parent->addChild(child, zun::CString(node.tag.c_str()), zun::CString(node.name.c_str()), false);
    // Attributes go in before init because objects such as CRecordingOwner read them there.
    for (const auto& [n, v] : node.attrs)
        if (!e)
            e = child->setAttr(zun::CString(n.c_str()), zun::CString(v.c_str()), false);
    if (!e)
        e = child->init();
    if (!e)
        e = child->initAttrs();
    // A nested build has already turned its error into text, so it travels up as a string and
    // stops the remaining siblings.
    std::string nested;
    for (const Node& c : node.children)
        if (!e && nested.empty())
            nested = build(child, c);
    // Children are built only while e is null, so returning here drops no error of this node. It
    // does skip initChilds and leaves out unwritten.
    if (!nested.empty())
        return nested;
    if (!e)
        e = child->initChilds();
    // Written even when a step of this node failed, so a caller must look at the returned text
    // before using the object.
    if (out)
        *out = child;
    zun::CString text;
    return zun::takeErrorText(e, text, true) ? str(text) : std::string();
}

// A simple-attribute UI parameter with a value.
inline Node simpleParam(const std::string& name, const std::string& value,
                        std::vector<std::pair<std::string, std::string>> extra = {})
{
    // The extra attributes follow the two fixed ones, and build applies them in that order.
    Node n{"ui:ui-param", name, {{"is-simple-attr", "true"}, {"shared-attribute-value", value}}, {}};
    for (auto& a : extra)
        n.attrs.push_back(std::move(a));
    return n;
}

// Changes the value of a parameter made by simpleParam. The assertion on a missing parameter
// leaves only this helper, so the calling test carries on after the failure is recorded.
inline void setSimple(zun::CObject* owner, const char* param, const std::string& value)
{
    zun::CObject* p = owner->findChild(zun::CString(param));
    ASSERT_NE(p, nullptr) << param;
    zun::CString text;
    EXPECT_FALSE(zun::takeErrorText(
        p->setAttr(zun::CString("shared-attribute-value"), zun::CString(value.c_str()), true), text, true))
        << str(text);
}

// Counts the events it is subscribed to with the handler "count".
class CCounter : public zun::CObject
{
public:
    static void initHandlerTable(zun::CClassDesc& desc)
    {
        zun::CObject::initHandlerTable(desc);
        // The name given here is the one countEvents passes to listenObject, so the two must stay
        // the same.
        desc.addEvent<CCounter, &CCounter::onCount>("count");
    }
    int count = 0;

private:
    zun::CError* onCount()
    {
        ++count;
        return nullptr;
    }
};

// A listener owner that journals what its listeners report.
class CRecordingOwner : public zun::CObject, public zun::CLevelMeterListenerOwner
{
public:
    using zun::CObject::operator new;
    using zun::CObject::operator delete;

    static void initHandlerTable(zun::CClassDesc& desc) { zun::CObject::initHandlerTable(desc); }
    zun::CError* init() override
    {
        if (zun::CError* e = zun::CObject::init())
            return e;
        // An absent band-index becomes -1, which keeps it apart from an explicit band 0. These
        // attributes are read once, so setting them after init has no effect on the fields.
        bandIndex = getAttrString("band-index").isEmpty() ? -1 : getAttrInt("band-index");
        showAllChannels = getAttrBool("show-all-channels");
        raw = getAttrBool("raw");
        return nullptr;
    }
    zun::CError* initChilds() override
    {
        if (zun::CError* e = zun::CObject::initChilds())
            return e;
        // Comes after the base initChilds, at which point build has already created and
        // initialised the listeners below this owner.
        return initOwner(this);
    }
    zun::CError* updateSummary() override
    {
        ++summaries;
        return nullptr;
    }
    void onBandUpdate(int32_t l, int32_t band, double time) override
    {
        // Entries are space-separated: onBandUpdate(0, 2, 1.5) logs "band 0 2 1.5".
        log.push_back("band " + std::to_string(l) + " " + std::to_string(band) + " " + num(time));
    }
    void onChannelUpdate(int32_t l, int32_t channel, double time) override
    {
        log.push_back("channel " + std::to_string(l) + " " + std::to_string(channel) + " " + num(time));
    }
    void onRawData(int32_t l, int32_t channel, double time, double value, double peak) override
    {
        // The fields are listener, channel, time, value and peak, so (0, 1, 0.5, 0.25, 1.0) logs
        // "raw 0 1 0.5 0.25 1".
        log.push_back("raw " + std::to_string(l) + " " + std::to_string(channel) + " " + num(time) + " " +
                      num(value) + " " + num(peak));
    }
    bool isRawData() override { return raw; }
    void onChannelCountChange(int32_t) override { ++channelCountChanges; }
    void updateThresholds() override { ++thresholdUpdates; }

    static std::string num(double v)
    {
        char text[64];
        // Six significant digits and no trailing zeros: 1.0 gives "1" and 0.1 + 0.2 gives "0.3",
        // so expected strings are not upset by rounding noise.
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }

    bool raw = false;
    int summaries = 0;
    int channelCountChanges = 0;
    int thresholdUpdates = 0;
    // Keeps band, channel and raw reports in arrival order. Summaries, channel-count changes and
    // threshold updates are only counted, so their place among these entries is not known.
    std::vector<std::string> log;
};

// A generator that counts its calls and adds the stages its "stages" attribute
// describes: sections separated by '|', each "b0,b1,...;a1,a2,..." (no ';' for
// FIR). With "peak-from-params" it adds one RBJ peaking section from "freq",
// "gain" (linear) and "bw" (octaves) instead.
class CTestGen : public zun::CAudioFilterGen
{
public:
    static void initHandlerTable(zun::CClassDesc& desc) { zun::CObject::initHandlerTable(desc); }

    void generate(zun::CAudioFilterDesign& design, const zun::CAudioFilterGenParams& params,
                  zun::CKORVAContextTable*, double sampleRate) const override
    {
        // The call and its inputs are recorded before any stage is made, so they are up to date
        // even when the early return below leaves the design empty.
        calls.fetch_add(1);
        lastRate = sampleRate;
        lastPassThrough = params.passThrough;
        // Copies the values, so a test can read them after the caller's array is gone.
        lastValues.assign(params.values->data, params.values->data + params.values->count);
        double v = 0.0;
        // -1 tells a test that no element-count was passed.
        lastElementCount = params.read("element-count", v) ? v : -1.0;
        if (getAttrBool("peak-from-params"))
        {
            double f = 0.0, g = 1.0, bw = 1.0;
            // A missing parameter leaves the design without stages.
            if (!params.read("freq", f) || !params.read("gain", g) || !params.read("bw", bw))
                return;
            // With A as the root of the linear gain, the response at the centre is (alpha * A) /
            // (alpha / A) = g. A gain of 4 gives A = 2 and a peak of 4, about 12 dB.
            const double A = std::sqrt(g);
            const double w = 2.0 * 3.14159265358979323846 * f / sampleRate;
            // Divides by sin(w), so freq has to lie strictly between 0 and half the sample rate.
            const double alpha = std::sin(w) * std::sinh(std::log(2.0) / 2.0 * bw * w / std::sin(w));
            const double a0 = 1.0 + alpha / A;
            zun::CAudioFilterStage* s = design.addStage();
            s->first.add((1.0 + alpha * A) / a0);
            s->first.add(-2.0 * std::cos(w) / a0);
            s->first.add((1.0 - alpha * A) / a0);
            // The denominator's leading 1 is implied: everything was divided by a0, and second
            // starts at a1.
            s->second.add(-2.0 * std::cos(w) / a0);
            s->second.add((1.0 - alpha / A) / a0);
            return;
        }
        zun::CObjArray<zun::CString> sections;
        // "1,0.5;0.2|2" gives two stages: b = 1, 0.5 with a1 = 0.2, then a plain factor of 2 with
        // no feedback part.
        getAttrString("stages").split(sections, '|', true);
        for (int i = 0; i < sections.count(); ++i)
        {
            zun::CObjArray<zun::CString> parts;
            sections[i].split(parts, ';');
            zun::CAudioFilterStage* s = design.addStage();
            zun::parseNumberList(parts[0], s->first, 0.0);
            if (parts.count() > 1)
                zun::parseNumberList(parts[1], s->second, 0.0);
        }
    }

    // Mutable because generate is const. Only this counter is atomic, so the last* fields must not
    // be read while generate may be running on another thread.
    mutable std::atomic<int> calls{0};
    mutable double lastRate = 0.0;
    mutable void* lastPassThrough = nullptr;
    mutable std::vector<double> lastValues;
    mutable double lastElementCount = -1.0;
};

// A palette of one grey, for root views.
class CGreyPalette : public zun::CObject, public zun::CViewPalette
{
public:
    static void initHandlerTable(zun::CClassDesc& desc) { zun::CObject::initHandlerTable(desc); }
    CGreyPalette() { grey.setLinear(128, 128, 128); }
    // Every name yields the same member, so the pointer lasts as long as the palette, and writing
    // through it would change the colour for all users.
    zun::CColor* getColor(const zun::CString&, double) override { return &grey; }
    zun::CColor grey;
};

inline void registerModelCreators()
{
    // The static initialiser runs once per process, so each test can call this without registering
    // a tag twice. A failed expectation in it is reported only in the test that came first.
    static const bool once = []
    {
        viztest::registerVizCreators();
        EXPECT_EQ(zun::registerCreatorTable(zun::g_uiParamsCreators), nullptr);
        // The view creators may already be registered, so they are added only when their tag is
        // not found.
        if (!zun::findCreator(zun::CString("ui:view")))
        {
            EXPECT_EQ(zun::registerCreatorTable(zun::g_uiViewsCreators), nullptr);
        }
        static const zun::CCreatorEntry table[] = {
            zun::creatorEntry<CCounter>("test:counter"),
            zun::creatorEntry<CGreyPalette>("test:palette"),
            zun::creatorEntry<CRecordingOwner>("test:owner"),
            zun::creatorEntry<CTestGen>("test:gen"),
            zun::creatorEntry<zun::CAudioFilterGenArray>("test:gen-array"),
            zun::creatorEntry<zun::CAudioFilterGenArrayItem>("test:gen-array-item"),
            zun::kEndOfCreators,
        };
        EXPECT_EQ(zun::registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

// Fixture for the model tests. The editor, the exchange and fromAudio come from the base class, so
// every helper here needs the base SetUp to have finished.
class ModelsTest : public viztest::VizExchangeTest
{
protected:
    void SetUp() override
    {
        VizExchangeTest::SetUp();
        registerModelCreators();
        zuntest::XmlElement top = sdtest::element("", "");
        // Makes the "meter-timer" template available in the shared tree; the wrapping element has
        // no name of its own.
        top.children.push_back(sdtest::templateOf("meter-timer", "ui:interval-timer", {}));
        m_templates = zuntest::XmlDocBuilder().build(top);
        zun::CString text;
        EXPECT_FALSE(zun::takeErrorText(
            zun::g_sharedObject->loadXMLMemory(m_templates.data(), uint32_t(m_templates.size()), true, false),
            text, true))
            << str(text);
    }

    // One meter frame of the name, handed to the exchange's listeners.
    void meterFrame(const char* vizName, uint32_t channel, uint32_t group, uint32_t band, double time,
                    double level, double peak)
    {
        zun::CAudioVizDataMeter frame;
        frame.channel = channel;
        frame.group = group;
        frame.element = band;
        frame.time = time;
        frame.level = level;
        frame.peak = peak;
        // Goes straight to the exchange, whereas reportRate sends a message through fromAudio.
        exchange->deliverFrame(zun::CString(vizName), frame);
    }

    // Counts the events of that name sent by the object at senderPath.
    CCounter* countEvents(const char* senderPath, const char* event)
    {
        // The running number gives each counter its own name, so one test can hold several. The
        // cast relies on "test:counter" being registered for CCounter.
        auto* counter = static_cast<CCounter*>(
            editor->add(editor->ui, "test:counter", ("counter-" + std::to_string(m_counters++)).c_str()));
        counter->listenObject(zun::CString(senderPath), zun::CString(event), zun::CString("count"));
        return counter;
    }
    // The audio side reports a sample rate.
    void reportRate(double rate)
    {
        zuntest::PacketBytes b;
        // The sequence is raised first, so the first report carries 1. The packet holds the 32-bit
        // sequence, then the rate as a double.
        b.put(uint32_t(++m_rateSequence)).put(rate);
        fromAudio("update-sample-rate", b);
    }
    std::string buildUi(const Node& node, zun::CObject** out = nullptr)
    {
        return build(editor->ui, node, out);
    }

private:
    std::vector<uint8_t> m_templates;
    int m_counters = 0;
    uint32_t m_rateSequence = 0;
};

} // namespace modeltest
