// The declared shape of the level meter: the attributes of its handler table
// and those its init reads show in their fields (unconvertible text as 0 or
// false), every event of the table reaches its handler, a fresh object has the
// declared defaults, and a released meter leaves no subscription behind.
#include "LevelMeterTestSupport.h"

#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Objects/CSenderListeners.h"
#include "UI/Params/CMinMax.h"

#include <functional>

using namespace metertest;

namespace
{

// Subscriptions to sender held by any of the objects.
int subscriptionsOf(CObject* tree, const CString& sender, std::initializer_list<const CObject*> objects)
{
    // Gives null for a sender without an entry, which counts as no subscriptions. An acquired
    // entry must be handed back with releaseSender(), and only after the loops, since they read
    // from it.
    CSenderListeners* entry = tree->rootInfo()->acquireSender(sender);
    if (!entry)
        return 0;
    // The record's key is the subscriber, so an object that listens to several events of the
    // sender is counted once for each.
    int n = 0;
    for (const auto& event : entry->events)
        for (const auto& record : event.value)
            for (const CObject* o : objects)
                n += record.key == o ? 1 : 0;
    tree->rootInfo()->releaseSender(entry);
    return n;
}

struct FieldCase
{
    const char* attr;
    const char* value;
    // Takes the meter as a parameter because the table is built before any meter exists.
    std::function<bool(const CLevelMeter&)> holds;
};

class LevelMeterDeclaration : public LevelMeterTest, public testing::WithParamInterface<FieldCase>
{
};

// One document per case: the attribute is set in the document, as a product
// page would, and read where init and the handlers put it.
TEST_P(LevelMeterDeclaration, AttributeShowsInItsField)
{
    const FieldCase& c = GetParam();
    MeterSetup s;
    // The lamp size is set in every case because a layout with a size of 0 fails.
    s.meter = {{"lamp-size", "4"}, {c.attr, c.value}};
    MeterWindow m(s);
    ASSERT_FALSE(m.w.loadFailed) << m.w.loadError;
    ASSERT_NE(m.meter, nullptr);
    EXPECT_TRUE(c.holds(*m.meter)) << c.attr << "=" << c.value;
}

// Where a field has a case with unreadable text, it guards the conversion. A fresh meter already
// holds false or 0 there, so such a case fails only if the text is taken for a true or nonzero
// value.
const FieldCase kFields[] = {
    {"is-density-mode", "true",
     [](const CLevelMeter& x)
     {
         return x.isDensityMode;
     }},
    {"is-density-mode", "abc",
     [](const CLevelMeter& x)
     {
         return !x.isDensityMode;
     }},
    {"is-flat", "true",
     [](const CLevelMeter& x)
     {
         return x.isFlat;
     }},
    {"is-flat", "abc",
     [](const CLevelMeter& x)
     {
         return !x.isFlat;
     }},
    {"accept-single-band", "3",
     [](const CLevelMeter& x)
     {
         return x.bandIndex == 3;
     }},
    {"accept-single-band", "abc",
     [](const CLevelMeter& x)
     {
         // Unreadable text gives band 0, the same as leaving the attribute out, and the document
         // still loads.
         return x.bandIndex == 0;
     }},
    {"is-half-lamp-margin", "true",
     [](const CLevelMeter& x)
     {
         return x.isHalfLampMargin;
     }},
    {"is-minimal", "true",
     [](const CLevelMeter& x)
     {
         return x.isMinimal;
     }},
    {"is-mirrored-zones", "true",
     [](const CLevelMeter& x)
     {
         return x.isMirroredZones;
     }},
    {"is-peak-shown", "true",
     [](const CLevelMeter& x)
     {
         return x.isPeakShown;
     }},
    {"is-peak-shown", "x",
     [](const CLevelMeter& x)
     {
         return !x.isPeakShown;
     }},
    {"is-update-ruler-scale", "true",
     [](const CLevelMeter& x)
     {
         return x.isUpdateRulerScale;
     }},
    {"is-vertical", "true",
     [](const CLevelMeter& x)
     {
         // isForward is derived from the orientation, and turning the meter vertical is enough to
         // clear it.
         return x.isVertical && !x.isForward;
     }},
    {"is-inverted", "true",
     [](const CLevelMeter& x)
     {
         // Inverting a horizontal meter clears isForward too, so either attribute does it alone.
         return x.inverted && !x.isForward;
     }},
    {"ruler-label-size", "7.5",
     [](const CLevelMeter& x)
     {
         // The fraction must survive, so the size is not read as a whole number.
         return x.rulerLabelSize == 7.5;
     }},
    {"ruler-label-size", "wide",
     [](const CLevelMeter& x)
     {
         return x.rulerLabelSize == 0.0;
     }},
    {"zone-red", "-6",
     [](const CLevelMeter& x)
     {
         return x.zoneRed == -6.0;
     }},
    {"zone-red", "red",
     [](const CLevelMeter& x)
     {
         return x.zoneRed == 0.0;
     }},
    {"zone-yellow", "-18.5",
     [](const CLevelMeter& x)
     {
         return x.zoneYellow == -18.5;
     }},
};

INSTANTIATE_TEST_SUITE_P(Fields, LevelMeterDeclaration, testing::ValuesIn(kFields));

// All cases run on one meter in table order and build on each other: the second ruler case undoes
// the first, and group-change releases the hold that freeze has just set.
TEST_F(LevelMeterTest, DeclaredEventsReachTheirHandlers)
{
    MeterSetup s;
    s.meter = {{"lamp-size", "4"}};
    MeterWindow m(s);
    ASSERT_NE(m.meter, nullptr);
    struct EventCase
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> args;
        // Runs directly before the event, to spoil the field that the handler is expected to
        // restore.
        std::function<void()> before;
        std::function<bool()> holds;
    };
    const EventCase cases[] = {
        {"min-max-update",
         {},
         [&] { m.meter->rangeMin = 99.0; },
         [&]
         {
             // The field was set to 99 beforehand, so -60 can only come from the handler reading
             // the range again. The size is 0 - (-60) = 60.
             return m.meter->rangeMin == -60.0 && m.meter->rangeSize == 60.0;
         }},
        {"show-ruler-channels",
         {{"is-hidden", "1"}},
         [] {},
         [&]
         {
             return m.channelRuler->getAttrBool("is-hidden");
         }},
        {"show-ruler-channels",
         {{"is-hidden", "0"}},
         [] {},
         [&]
         {
             return !m.channelRuler->getAttrBool("is-hidden");
         }},
        {"freeze",
         {{"state", "false"}},
         [] {},
         [&]
         {
             // A state of "false" means hold, as in the tests of the base class.
             return m.listener->isHeld();
         }},
        {"group-change",
         {},
         [] {},
         [&]
         {
             return !m.listener->isHeld();
         }},
    };
    for (const EventCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.before();
        // Made anew for each case, so that no argument such as is-hidden leaks into the next
        // event.
        CAttrMap args;
        for (const auto& [k, v] : c.args)
            args[k].setText(v);
        EXPECT_EQ(sdtest::errorText(m.meter->runEvent(CString(c.name), args)), "");
        EXPECT_TRUE(c.holds());
    }
    // An unknown name is reported as an error that quotes it, not silently ignored.
    EXPECT_NE(
        sdtest::errorText(m.meter->runEvent(CString("no-such-event"))).find("Unknown event 'no-such-event'."),
        std::string::npos);
}

// The object is created directly, without a document, attributes or init, so the values seen are
// those of the constructor alone.
TEST_F(LevelMeterTest, FreshMeterHasTheDeclaredDefaults)
{
    auto* meter = new CLevelMeter;
    // The list holds copies of the flags, so a failure tells that one of them is true but not
    // which.
    for (bool flag :
         {meter->isDensityMode, meter->isFlat, meter->isHalfLampMargin, meter->isMinimal,
          meter->isMirroredZones, meter->isPeakShown, meter->isUpdateRulerScale, meter->isVertical,
          meter->hasRange, meter->inverted, meter->zerobase, meter->multibandDisplay})
        EXPECT_FALSE(flag);
    EXPECT_EQ(meter->rulerLabelSize, 0.0);
    EXPECT_EQ(meter->zoneRed, 0.0);
    EXPECT_EQ(meter->zoneYellow, 0.0);
    EXPECT_EQ(meter->zeroOffset, 0);
    EXPECT_EQ(meter->partialLamp, 0);
    EXPECT_EQ(meter->lampWidth, 0u);
    EXPECT_EQ(meter->lampHeight, 0u);
    EXPECT_EQ(meter->colorStamp, 0.0);
    // The decay time until the UI parameter gives one.
    EXPECT_EQ(meter->peakTime, 1.0);
    for (CImageLayer* layer :
         {meter->lampLayers[0], meter->lampLayers[1], meter->stripLayers[0], meter->stripLayers[1]})
        EXPECT_EQ(layer, nullptr);
    EXPECT_EQ(meter->wideBars.count(), 0);
    EXPECT_EQ(meter->lampColors.count(), 0);
    EXPECT_EQ(meter->drawItems.count(), 0);
    EXPECT_EQ(meter->clipIndices.count(), 0);
    EXPECT_EQ(meter->densityHistograms.count(), 0);
    EXPECT_EQ(meter->channelLastTime.count(), 0);
    EXPECT_EQ(meter->listeners.count(), 0);
    // Starts as true so that the first preparation of a frame computes the layout.
    EXPECT_TRUE(meter->layoutChanged);
    meter->release();
}

// The listener is the meter's child and goes with it, so both are searched for among the
// subscribers of every sender that concerns them.
TEST_F(LevelMeterTest, ReleasedMeterLeavesNoSubscription)
{
    MeterSetup s;
    s.meter = {{"lamp-size", "4"}};
    MeterWindow m(s);
    ASSERT_NE(m.meter, nullptr);
    // After the release these pointers are only compared with record keys and must not be
    // dereferenced.
    const CObject* meter = m.meter;
    const CObject* listener = m.listener;
    // The names are collected while the meter still exists, because its own name is one of them.
    const CString senders[] = {m.w.find<CMinMax>("range")->getFullName(), m.meter->getFullName(),
                               m.scaleRuler->getFullName(), m.channelRuler->getFullName()};
    int before = 0;
    for (const CString& sender : senders)
        before += subscriptionsOf(m.w.root, sender, {meter, listener});
    // Without at least one subscription beforehand, the zero counts after the release would prove
    // nothing.
    EXPECT_GE(before, 1);
    m.meter->release();
    for (const CString& sender : senders)
        EXPECT_EQ(subscriptionsOf(m.w.root, sender, {meter, listener}), 0) << str(sender);
}

} // namespace
