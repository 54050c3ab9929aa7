#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

using namespace zun;

namespace
{

struct CFieldsProbe : CObject
{
    bool flag = false;
    int32_t count = -1;
    double level = -1.0;
    double mapped = -1.0;
};

double tenfold(CAttrValue& value)
{
    return value.getDouble() * 10.0;
}

// The field an attribute stores into, as a double.
double fieldOf(const CFieldsProbe& probe, const std::string& attr)
{
    if (attr == "flag")
        return probe.flag ? 1.0 : 0.0;
    if (attr == "count")
        return double(probe.count);
    if (attr == "level")
        return probe.level;
    return probe.mapped;
}

struct FieldCase
{
    const char* attr;
    const char* text;
    double expected; // the CAttrValue conversion of the text, 10-fold for "mapped"
};

const FieldCase kFieldCases[] = {
    {"flag", "true", 1.0},  {"flag", "1", 1.0},      {"flag", "no", 0.0},     {"count", "48", 48.0},
    {"count", "-7", -7.0},  {"count", "many", 0.0},  {"level", "0.25", 0.25}, {"level", "3", 3.0},
    {"mapped", "0.5", 5.0}, {"mapped", "-2", -20.0},
};

// Each case sets one attribute on a fresh object: its field takes the value and
// the other fields keep their starting values.
TEST(AttrFieldsTest, EachAttributeStoresItsConvertedValueInItsOwnField)
{
    CClassDesc desc;
    addFieldAttr<&CFieldsProbe::flag>(desc, "flag");
    addFieldAttr<&CFieldsProbe::count>(desc, "count");
    addFieldAttr<&CFieldsProbe::level>(desc, "level");
    addFieldAttr<&CFieldsProbe::mapped, &tenfold>(desc, "mapped");
    CFieldsProbe fresh;
    for (const FieldCase& c : kFieldCases)
    {
        SCOPED_TRACE(std::string(c.attr) + " = " + c.text);
        CFieldsProbe probe;
        const auto* setter = desc.attrSetters.find(CString(c.attr));
        ASSERT_NE(setter, nullptr);
        CAttrValue value;
        value.setText(c.text);
        EXPECT_EQ(setter->value(&probe, value), nullptr);
        for (const char* attr : {"flag", "count", "level", "mapped"})
        {
            EXPECT_EQ(fieldOf(probe, attr), attr == std::string(c.attr) ? c.expected : fieldOf(fresh, attr))
                << attr;
        }
    }
}

struct CHookProbe : CObject
{
    struct CPeer
    {
        uint8_t shown = 0;
        double spacing = -1.0;
        void setSpacing(double v) noexcept { spacing = v * 2.0; }
    };

    int32_t level = 0;
    CString title;
    double interval = -1.0;
    int runs = 0;
    int changes = 0;
    bool failNext = false;
    CPeer* peer = nullptr;

    void count() { ++runs; }
    CError* failing()
    {
        ++runs;
        return failNext ? raiseError("@zunstr_Probe_Hook Hook failed.") : nullptr;
    }
};

CError* setOn(CClassDesc& desc, CObject& object, const char* attr, const char* text)
{
    const auto* setter = desc.attrSetters.find(CString(attr));
    EXPECT_NE(setter, nullptr) << attr;
    if (!setter)
        return nullptr;
    CAttrValue value;
    value.setText(text);
    return setter->value(&object, value);
}

// The hook runs after the field holds the new value: after every set, or only
// on a change; a hook's error comes back to the caller.
TEST(AttrFieldsTest, HooksRunAfterTheFieldTakesItsValueAlwaysOrOnChange)
{
    CClassDesc desc;
    addFieldAttrHook<&CHookProbe::level, &CHookProbe::count>(desc, "always");
    addFieldAttrHook<&CHookProbe::title, [](CHookProbe& p) { p.changes += p.title == "b" ? 10 : 1; },
                     CAttrHookWhen::kOnChange>(desc, "on-change");
    addFieldAttrHook<&CHookProbe::level, &CHookProbe::failing>(desc, "failing");
    CHookProbe probe;
    for (const char* text : {"4", "4", "5"})
        EXPECT_EQ(setOn(desc, probe, "always", text), nullptr);
    EXPECT_EQ(probe.level, 5);
    EXPECT_EQ(probe.runs, 3);
    for (const char* text : {"a", "a", "b", "b"})
        EXPECT_EQ(setOn(desc, probe, "on-change", text), nullptr);
    EXPECT_EQ(probe.title, CString("b"));
    EXPECT_EQ(probe.changes, 11); // "a" once, then "b" seen by the hook as set
    probe.failNext = true;
    CError* e = setOn(desc, probe, "failing", "9");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(probe.level, 9);
    deleteError(e);
}

// An attribute with no field of its own only runs its hook; a forward reaches
// the peer's field or setter, and nothing while there is no peer.
TEST(AttrFieldsTest, HookOnlyAndForwardedAttributes)
{
    CClassDesc desc;
    addHookAttr<&CHookProbe::count>(desc, "redraw");
    addForwardAttr<&CHookProbe::peer, &CHookProbe::CPeer::shown>(desc, "shown");
    addForwardAttr<&CHookProbe::peer, &CHookProbe::CPeer::setSpacing>(desc, "spacing");
    addFieldAttr<&CHookProbe::interval, &attrNumberOrZero>(desc, "interval");
    CHookProbe probe;
    EXPECT_EQ(setOn(desc, probe, "redraw", "anything"), nullptr);
    EXPECT_EQ(probe.runs, 1);
    EXPECT_EQ(setOn(desc, probe, "shown", "true"), nullptr);
    EXPECT_EQ(setOn(desc, probe, "spacing", "3"), nullptr);
    CHookProbe::CPeer peer;
    probe.peer = &peer;
    EXPECT_EQ(setOn(desc, probe, "shown", "true"), nullptr);
    EXPECT_EQ(setOn(desc, probe, "spacing", "3"), nullptr);
    EXPECT_EQ(peer.shown, 1);
    EXPECT_EQ(peer.spacing, 6.0);
    for (const auto& [text, expected] : {std::pair{"0.5", 0.5}, std::pair{"nan", 0.0}, std::pair{"x", 0.0}})
    {
        EXPECT_EQ(setOn(desc, probe, "interval", text), nullptr);
        EXPECT_EQ(probe.interval, expected) << text;
    }
}

struct CRecordProbe : CObject
{
    struct CRecord
    {
        uint8_t fixed = 0;
        int32_t colour = 7;
    };
    CRecord record;
};

// A class of its own above the record's owner, as a control's hooks are.
struct CRecordOwner : CRecordProbe
{
    int rebuilds = 0;
    bool failNext = false;
};

// A field of a record the object holds is set like a field of its own, and the
// hook (a lambda of the derived class, as the table of that class declares it)
// runs on a change only; a hook-only attribute may be a lambda too, and its
// error comes back.
TEST(AttrFieldsTest, RecordFieldsAndLambdaHooksOfTheDerivedClass)
{
    CClassDesc desc;
    using R = CRecordProbe::CRecord;
    addFieldAttrHook<attrMember<&CRecordProbe::record, &R::colour>, [](CRecordOwner& o) { ++o.rebuilds; },
                     CAttrHookWhen::kOnChange>(desc, "colour");
    addFieldAttr<attrMember<&CRecordProbe::record, &R::fixed>>(desc, "fixed");
    addHookAttr<[](CRecordOwner& o) -> CError*
                {
                    ++o.rebuilds;
                    return o.failNext ? raiseError("@zunstr_Probe_Rebuild Rebuild failed.") : nullptr;
                }>(desc, "rebuild");
    CRecordOwner probe;
    EXPECT_EQ(setOn(desc, probe, "colour", "7"), nullptr);
    EXPECT_EQ(probe.rebuilds, 0) << "the starting value is no change";
    for (const char* text : {"3", "3", "-2"})
        EXPECT_EQ(setOn(desc, probe, "colour", text), nullptr);
    EXPECT_EQ(probe.record.colour, -2);
    EXPECT_EQ(probe.rebuilds, 2);
    EXPECT_EQ(setOn(desc, probe, "fixed", "true"), nullptr);
    EXPECT_EQ(probe.record.fixed, 1);
    EXPECT_EQ(probe.record.colour, -2);
    EXPECT_EQ(setOn(desc, probe, "rebuild", "x"), nullptr);
    EXPECT_EQ(probe.rebuilds, 3);
    probe.failNext = true;
    CError* e = setOn(desc, probe, "rebuild", "x");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(probe.rebuilds, 4);
    deleteError(e);
}

struct CSetterProbe : CObject
{
    struct CPeer
    {
        CString name;
    };

    double level = 1.0;
    int runs = 0;
    int32_t element = -1;
    CString title;
    bool refuse = false;
    CPeer peer;
    bool hasPeer = false;

    void setTitle(const CString& text) { title = text + "!"; }
    CError* setElement(int32_t e)
    {
        if (refuse)
            return raiseError("@zunstr_Probe_Element Element refused.");
        element = e;
        return nullptr;
    }
    CPeer* peerIfAny() const noexcept { return hasPeer ? const_cast<CPeer*>(&peer) : nullptr; }
};

// A setter stands where a field would, with a map and a hook after every set,
// and its error comes back; a double field's hook may wait for a move beyond
// the rounding, with NaN and the infinities mapped to 0 by attrFiniteOrZero; a
// forward may reach its object through a method.
TEST(AttrFieldsTest, SettersRoundingChangesAndForwardsThroughAMethod)
{
    CClassDesc desc;
    addFieldAttrHook<&CSetterProbe::setTitle, [](CSetterProbe& p)
                     {
                         ++p.runs;
                     }>(desc, "title");
    addFieldAttr<&CSetterProbe::setElement, [](CAttrValue& v)
                 {
                     return v.getInt() * 2;
                 }>(desc, "element");
    addFieldAttrHook<&CSetterProbe::level, [](CSetterProbe& p) { ++p.runs; }, CAttrHookWhen::kBeyondRounding,
                     &attrFiniteOrZero>(desc, "level");
    addForwardAttr<&CSetterProbe::peerIfAny, &CSetterProbe::CPeer::name>(desc, "peer-name");
    CSetterProbe probe;
    for (const char* text : {"a", "a"})
        EXPECT_EQ(setOn(desc, probe, "title", text), nullptr);
    EXPECT_EQ(probe.title, CString("a!"));
    EXPECT_EQ(probe.runs, 2);
    EXPECT_EQ(setOn(desc, probe, "element", "4"), nullptr);
    EXPECT_EQ(probe.element, 8);
    probe.refuse = true;
    CError* e = setOn(desc, probe, "element", "5");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(probe.element, 8);
    deleteError(e);
    probe.refuse = false;
    addFieldAttr<&CSetterProbe::setElement, &attrIntTextOrZero>(desc, "whole-element");
    for (const auto& [text, expected] : {std::pair{"12", 12}, std::pair{"-3", -3}, std::pair{"2.5", 0},
                                         std::pair{"x", 0}, std::pair{"7", 7}})
    {
        EXPECT_EQ(setOn(desc, probe, "whole-element", text), nullptr);
        EXPECT_EQ(probe.element, expected) << text;
    }

    probe.runs = 0;
    const auto* level = desc.attrSetters.find(CString("level"));
    ASSERT_NE(level, nullptr);
    struct Step
    {
        double set;
        double stored;
        bool moved;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Step steps[] = {
        {1.0, 1.0, false},                      // the starting value
        {std::nextafter(1.0, 2.0), 1.0, false}, // one rounding step
        {1.5, 1.5, true},
        {inf, 0.0, true},
        {std::numeric_limits<double>::quiet_NaN(), 0.0, false},
        {-inf, 0.0, false},
        {-1e-300, -1e-300, true},
    };
    int moves = 0;
    for (const Step& step : steps)
    {
        CAttrValue value;
        value.setDouble(step.set);
        EXPECT_EQ(level->value(&probe, value), nullptr) << step.set;
        EXPECT_EQ(probe.level, step.stored) << step.set;
        moves += step.moved ? 1 : 0;
        EXPECT_EQ(probe.runs, moves) << step.set;
    }

    EXPECT_EQ(setOn(desc, probe, "peer-name", "x"), nullptr);
    EXPECT_EQ(probe.peer.name, CString());
    probe.hasPeer = true;
    EXPECT_EQ(setOn(desc, probe, "peer-name", "x"), nullptr);
    EXPECT_EQ(probe.peer.name, CString("x"));
}

struct CKeyedProbe : CObject
{
    struct CStore
    {
        double values[3] = {-1.0, -1.0, -1.0};
        int calls = 0;
        void setValue(int slot, double v)
        {
            ++calls;
            values[slot] = v;
        }
    };

    CStore* store = nullptr;
    int32_t slot = 0;
};

// A keyed forward hands the owner's key first, then the value as the map makes
// it, to its own slot only; nothing while there is no store.
TEST(AttrFieldsTest, KeyedForwardTakesTheOwnersKeyFirst)
{
    CClassDesc desc;
    addForwardAttr<&CKeyedProbe::store, &CKeyedProbe::CStore::setValue, nullptr, &CKeyedProbe::slot>(desc,
                                                                                                     "plain");
    addForwardAttr<&CKeyedProbe::store, &CKeyedProbe::CStore::setValue, &attrFiniteOrZero,
                   &CKeyedProbe::slot>(desc, "finite");
    CKeyedProbe probe;
    EXPECT_EQ(setOn(desc, probe, "plain", "2.5"), nullptr);
    CKeyedProbe::CStore store;
    probe.store = &store;
    EXPECT_EQ(store.calls, 0);
    probe.slot = 2;
    EXPECT_EQ(setOn(desc, probe, "plain", "2.5"), nullptr);
    probe.slot = 1;
    CAttrValue inf;
    inf.setDouble(std::numeric_limits<double>::infinity());
    EXPECT_EQ(desc.attrSetters.find(CString("finite"))->value(&probe, inf), nullptr);
    EXPECT_EQ(store.calls, 2);
    EXPECT_EQ(store.values[0], -1.0);
    EXPECT_EQ(store.values[1], 0.0);
    EXPECT_EQ(store.values[2], 2.5);
}

struct CGuardProbe : CObject
{
    bool open = false;
    int32_t level = 0;
    int hooks = 0;
    bool isOpen() const noexcept { return open; }
};

// A guarded field takes its value, and runs its hook, only while the guard
// holds; a value set while it does not is dropped, not kept for later.
TEST(AttrFieldsTest, GuardedFieldsDropValuesWhileTheGuardFails)
{
    CClassDesc desc;
    addGuardedFieldAttr<&CGuardProbe::isOpen, &CGuardProbe::level>(desc, "level");
    addGuardedFieldAttr<[](CGuardProbe& p) { return !p.open; }, &CGuardProbe::level,
                        [](CGuardProbe& p) { ++p.hooks; }, CAttrHookWhen::kAlways,
                        [](CAttrValue& v)
                        {
                            return v.getInt() * 10;
                        }>(desc, "closed-level");
    CGuardProbe probe;
    EXPECT_EQ(setOn(desc, probe, "level", "4"), nullptr);
    EXPECT_EQ(probe.level, 0);
    probe.open = true;
    EXPECT_EQ(probe.level, 0);
    EXPECT_EQ(setOn(desc, probe, "level", "5"), nullptr);
    EXPECT_EQ(probe.level, 5);
    EXPECT_EQ(setOn(desc, probe, "closed-level", "2"), nullptr);
    EXPECT_EQ(probe.level, 5);
    EXPECT_EQ(probe.hooks, 0);
    probe.open = false;
    EXPECT_EQ(setOn(desc, probe, "closed-level", "2"), nullptr);
    EXPECT_EQ(probe.level, 20);
    EXPECT_EQ(probe.hooks, 1);
}

} // namespace
