// The edit controller's side through the test bundle: parameter information and
// texts, the program parameter, the unit and program list, and program changes
// reported to the host's component handler.
#include "VSTFixture.h"

#include "public.sdk/source/common/memorystream.h"

#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;

namespace
{

// Copies up to the terminating zero, so the argument must be non-null and terminated. The cast
// lets results compare directly with u"" literals.
std::u16string text(const TChar* s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s));
}

class VSTControllerTest : public VSTBundleTest
{
protected:
    // Creates an instance through the fixture and asks it for its controller interface. A failed
    // creation gives an empty Ref instead of a query on null, so callers assert on the result
    // before using it. Tests that also need the component call create() themselves.
    Ref<IEditController> controller(const char* config = nullptr)
    {
        IComponent* component = create(config);
        return Ref<IEditController>(component ? query<IEditController>(component) : nullptr);
    }
};

TEST_F(VSTControllerTest, ParameterInformation)
{
    Ref<IEditController> c = controller();
    ASSERT_TRUE(c);
    ASSERT_EQ(c->getParameterCount(), 4);
    // Rows stand in index order, which is not the id: the program parameter has id 999 but comes
    // last, at index 3.
    const struct
    {
        ParamID id;
        const char16_t* title;
        const char16_t* units;
        // One less than the number of distinct values, with 0 for a continuous parameter: the
        // on/off bypass has 1, the three programs have 2.
        int32 stepCount;
        double defaultValue;
        int32 flags;
    } kInfo[] = {
        {0, u"Gain", u"x", 0, 0.5, ParameterInfo::kCanAutomate},
        {1, u"Bypass", u"", 1, 0.0, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass},
        // Only the exact name "Bypass" is the bypass.
        {2, u"bypass", u"%", 0, 0.25, ParameterInfo::kCanAutomate},
        {999, u"Program", u"", 2, 0.0, ParameterInfo::kIsProgramChange | ParameterInfo::kIsList},
    };
    for (int32 index = 0; index < 4; ++index)
    {
        ParameterInfo info;
        ASSERT_EQ(c->getParameterInfo(index, info), kResultTrue);
        const auto& want = kInfo[index];
        EXPECT_EQ(info.id, want.id);
        EXPECT_EQ(text(info.title), want.title);
        // The test core gives no short titles; the program parameter has its own.
        EXPECT_EQ(text(info.shortTitle), want.id == 999 ? u"Program" : u"");
        EXPECT_EQ(text(info.units), want.units);
        EXPECT_EQ(info.stepCount, want.stepCount);
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, want.defaultValue);
        EXPECT_EQ(info.unitId, kRootUnitId);
        // Compared whole rather than bit by bit, so a surplus flag fails too: the program
        // parameter must not be automatable, and "bypass" must not count as the bypass.
        EXPECT_EQ(info.flags, want.flags);
    }
}

TEST_F(VSTControllerTest, StringConversionOfEveryParameter)
{
    Ref<IEditController> c = controller();
    ASSERT_TRUE(c);
    // Each row checks value to shown text, then typed text back to a value. Gain's plain value is
    // twice the normalized one: 0.25 shows as 0.500, and 1.5 parses to 0.75. Parameter 2 is a
    // percentage, so 12.5 parses to 0.125. With three programs, 0.5 picks index 0.5 * 2 = 1.
    const struct
    {
        ParamID id;
        double value;
        const char16_t* shown;
        // Null where the row tests only the display direction.
        const char16_t* typed;
        double parsed;
    } kCases[] = {
        {0, 0.25, u"0.500", u"1.5", 0.75},    {1, 1.0, u"On", u"0", 0.0},
        {2, 0.5, u"50.0", u"12.5", 0.125},    {999, 0.0, u"Program 0", nullptr, 0.0},
        {999, 0.5, u"NoColon", nullptr, 0.0}, // no ':', shown whole
        {999, 1.0, u"B:C", nullptr, 0.0},     // the first ':' cuts, the second stays
    };
    for (const auto& k : kCases)
    {
        String128 shown{};
        ASSERT_EQ(c->getParamStringByValue(k.id, k.value, shown), kResultTrue);
        EXPECT_EQ(text(shown), k.shown) << "id " << k.id;
        if (!k.typed)
            continue;
        // Outside the normalized range 0 to 1, so a call that reports success without writing a
        // result fails the comparison.
        ParamValue parsed = -1.0;
        // The interface takes a non-const pointer, so the literal is copied into a writable
        // string.
        std::u16string typed(k.typed);
        ASSERT_EQ(c->getParamValueByString(k.id, reinterpret_cast<TChar*>(typed.data()), parsed),
                  kResultTrue);
        EXPECT_DOUBLE_EQ(parsed, k.parsed);
    }
    // Programs are not chosen by text; unparsable text leaves the value alone.
    ParamValue value = 0.5;
    std::u16string typed = u"Program 2";
    EXPECT_EQ(c->getParamValueByString(999, reinterpret_cast<TChar*>(typed.data()), value), kResultFalse);
    typed = u"loud";
    // Differs from the gain's default of 0.5, so a fallback to the default would show. The call
    // still returns kResultTrue, so the result code does not tell a caller that nothing was
    // parsed.
    value = 0.4;
    EXPECT_EQ(c->getParamValueByString(0, reinterpret_cast<TChar*>(typed.data()), value), kResultTrue);
    EXPECT_DOUBLE_EQ(value, 0.4);
}

TEST_F(VSTControllerTest, UnitAndProgramList)
{
    IComponent* component = create();
    ASSERT_NE(component, nullptr);
    Ref<IUnitInfo> units(query<IUnitInfo>(component));
    ASSERT_TRUE(units);
    ASSERT_EQ(units->getUnitCount(), 1);
    UnitInfo unit;
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, 0);
    EXPECT_EQ(unit.parentUnitId, -1);
    EXPECT_EQ(text(unit.name), u"Root");
    // The root unit names the list by the same number as the program parameter's id, which is how
    // a host links the two.
    EXPECT_EQ(unit.programListId, 999);
    EXPECT_EQ(units->getUnitInfo(1, unit), kResultFalse);

    ASSERT_EQ(units->getProgramListCount(), 1);
    ProgramListInfo list;
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(list.id, 999);
    EXPECT_EQ(text(list.name), u"Programs");
    EXPECT_EQ(list.programCount, 3);
    EXPECT_EQ(units->getProgramListInfo(1, list), kResultFalse);

    String128 name{};
    // The list cuts the name at its first colon just as the parameter's display text does, so both
    // show "B:C" for the last program.
    ASSERT_EQ(units->getProgramName(999, 2, name), kResultOk);
    EXPECT_EQ(text(name), u"B:C");
    EXPECT_EQ(units->getProgramName(998, 0, name), kResultFalse);
    EXPECT_EQ(units->getProgramInfo(999, 0, "name", name), kResultFalse);
    EXPECT_EQ(units->hasProgramPitchNames(999, 0), kResultFalse);
    EXPECT_EQ(units->getSelectedUnit(), 0);
    EXPECT_EQ(units->selectUnit(0), kResultOk);
    EXPECT_EQ(units->selectUnit(1), kResultFalse);
    UnitID byBus = -5;
    EXPECT_EQ(units->getUnitByBus(kAudio, kInput, 0, 0, byBus), kResultFalse);
}

TEST_F(VSTControllerTest, HundredPrograms)
{
    Ref<IEditController> c = controller("programs=100");
    ASSERT_TRUE(c);
    ParameterInfo info;
    ASSERT_EQ(c->getParameterInfo(3, info), kResultTrue);
    EXPECT_EQ(info.stepCount, 99);
    // Halfway between two programs: 0.5 * 99 = 49.5. The display text rounds this to a program,
    // while the plain value below keeps the fraction.
    ASSERT_EQ(c->setParamNormalized(999, 0.5), kResultOk);
    String128 shown{};
    ASSERT_EQ(c->getParamStringByValue(999, c->getParamNormalized(999), shown), kResultTrue);
    EXPECT_EQ(text(shown), u"Program 50"); // round(49.5) = 50
    EXPECT_DOUBLE_EQ(c->normalizedParamToPlain(999, 0.5), 49.5);
    // The inverse divides by the step count: 33 / 99.
    EXPECT_DOUBLE_EQ(c->plainParamToNormalized(999, 33.0), 1.0 / 3.0);
}

TEST_F(VSTControllerTest, OneProgramHasStepCountZero)
{
    Ref<IEditController> c = controller("programs=1");
    ASSERT_TRUE(c);
    ParameterInfo info;
    ASSERT_EQ(c->getParameterInfo(3, info), kResultTrue);
    EXPECT_EQ(info.id, 999u);
    // With a step count of 0, dividing by it to normalize would be 0 / 0. The conversions must
    // give 0.0 both ways, and every normalized value must show the only program.
    EXPECT_EQ(info.stepCount, 0);
    EXPECT_DOUBLE_EQ(c->normalizedParamToPlain(999, 1.0), 0.0);
    EXPECT_DOUBLE_EQ(c->plainParamToNormalized(999, 0.0), 0.0);
    String128 shown{};
    ASSERT_EQ(c->getParamStringByValue(999, 1.0, shown), kResultTrue);
    EXPECT_EQ(text(shown), u"Program 0");
}

TEST_F(VSTControllerTest, NoProgramsNoProgramParameter)
{
    IComponent* component = create("programs=0");
    ASSERT_NE(component, nullptr);
    Ref<IEditController> c(query<IEditController>(component));
    ASSERT_EQ(c->getParameterCount(), 3);
    // Checks the ids as well as the count, so that a program parameter cannot remain in place of
    // another.
    for (int32 index = 0; index < 3; ++index)
    {
        ParameterInfo info;
        ASSERT_EQ(c->getParameterInfo(index, info), kResultTrue);
        EXPECT_NE(info.id, 999u);
    }
    Ref<IUnitInfo> units(query<IUnitInfo>(component));
    EXPECT_EQ(units->getProgramListCount(), 0);
    UnitInfo unit;
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
    // The root unit is still there without programs, but must not point at a list that does not
    // exist.
    EXPECT_EQ(unit.programListId, kNoProgramListId);
}

// Terminated and initialised again, the instance declares the same things and
// keeps its values; in between it has no parameters or program list.
TEST_F(VSTControllerTest, InitializeAgainAfterTerminate)
{
    IComponent* component = create();
    ASSERT_NE(component, nullptr);
    Ref<IEditController> c(query<IEditController>(component));
    Ref<IUnitInfo> units(query<IUnitInfo>(component));
    // Away from the default of 0.5, so a reset during terminate or initialize would be seen at the
    // end.
    ASSERT_EQ(c->setParamNormalized(0, 0.8), kResultOk);
    ASSERT_EQ(component->terminate(), kResultOk);
    // The interfaces queried before terminate stay valid, because terminating does not destroy the
    // object.
    EXPECT_EQ(c->getParameterCount(), 0);
    EXPECT_EQ(units->getProgramListCount(), 0);
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 0);
    ASSERT_EQ(component->initialize(&host), kResultOk);
    EXPECT_EQ(c->getParameterCount(), 4);
    EXPECT_EQ(units->getProgramListCount(), 1);
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 2);
    EXPECT_DOUBLE_EQ(c->getParamNormalized(0), 0.8);
}

// A program change that does not come from the host (here a state load) is
// reported as no edit: the program list, then one refresh of every value.
TEST_F(VSTControllerTest, ProgramChangeReachesTheHandler)
{
    IComponent* source = create();
    IComponent* target = create();
    ASSERT_TRUE(source && target);
    Ref<IEditController> sourceController(query<IEditController>(source));
    Ref<IEditController> targetController(query<IEditController>(target));
    ComponentHandler handler;
    ASSERT_EQ(targetController->setComponentHandler(&handler), kResultTrue);
    // Only the source is changed directly, so whatever the target's handler records comes from the
    // state load.
    ASSERT_EQ(sourceController->setParamNormalized(999, 1.0), kResultOk);

    auto* stream = new MemoryStream;
    ASSERT_EQ(source->getState(stream), kResultOk);
    // Writing left the position at the end, and setState reads from the current position.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(target->setState(stream), kResultOk);
    stream->release();

    // The whole call list is compared, so order matters and an extra call, such as an edit, fails.
    // The -1 marks the entire list as changed rather than one program.
    const std::vector<std::string> want = {"programs 999 -1",
                                           "restart " + std::to_string(kParamValuesChanged)};
    EXPECT_EQ(handler.calls, want);
    EXPECT_DOUBLE_EQ(targetController->getParamNormalized(999), 1.0);
    // A host that sets the program itself hears nothing back.
    handler.calls.clear();
    ASSERT_EQ(targetController->setParamNormalized(999, 0.0), kResultOk);
    EXPECT_TRUE(handler.calls.empty());
    // The handler is a local declared after the controllers and so is destroyed before them.
    // Detaching it first makes the controller drop its reference, leaving only the handler's
    // initial count of 1.
    ASSERT_EQ(targetController->setComponentHandler(nullptr), kResultTrue);
    EXPECT_EQ(handler.refs, 1);
}

} // namespace
