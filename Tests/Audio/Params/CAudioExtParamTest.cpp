#include "Audio/Params/CAudioExtParam.h"

#include "CollectorFixture.h"

#include <ostream>

using namespace zun;
using namespace zuntest;

namespace
{

class ExtParamTest : public CollectorTest
{
protected:
    CAudioExtParam* ext(const char* name, const char* param, const char* extName, const char* groupText = "0",
                        const char* element = "0", CObject* parent = nullptr)
    {
        CObject* o = nullptr;
        CError* e = nullptr;
        if (parent)
        {
            e = parent->addChild(o, CString("audio:ext-param"), CString(name), false);
            for (auto [n, v] : std::vector<std::pair<const char*, const char*>>{{"param-collector", "pc"},
                                                                                {"param-name", param},
                                                                                {"ext-name", extName},
                                                                                {"group", groupText},
                                                                                {"element-index", element}})
                if (!e)
                    e = o->setAttr(n, v, false);
            if (!e)
                e = o->init();
        }
        else
            e = addObject(o, "audio:ext-param", name,
                          {{"param-collector", "pc"},
                           {"param-name", param},
                           {"ext-name", extName},
                           {"group", groupText},
                           {"element-index", element}});
        lastError = errorText(e);
        return o ? objectAs<CAudioExtParam>(o) : nullptr;
    }
    std::string lastError;
};

TEST_F(ExtParamTest, NamesAndIndicesAreChecked)
{
    EXPECT_NE(ext("a", "p", "Seven77"), nullptr);
    EXPECT_EQ(lastError, "");
    ext("b", "p", "Eight888");
    EXPECT_NE(lastError.find("Externalized parameter name 'Eight888' is too long"), std::string::npos)
        << lastError;
    ext("c", "p", "");
    EXPECT_NE(lastError.find("Externalized parameter name '' is too long"), std::string::npos) << lastError;
    ext("d", "p", "Neg", "-1");
    EXPECT_NE(lastError, "");
    ext("e", "p", "Neg", "0", "-2");
    EXPECT_NE(lastError, "");
}

// The host's title may be longer than the name; without one the name serves.
TEST_F(ExtParamTest, TitleFallsBackToTheName)
{
    CAudioExtParam* plain = ext("a", "p", "OvrSmp");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::string(plain->extTitle().c_str()), "OvrSmp");
    CObject* o = nullptr;
    ASSERT_EQ(errorText(addObject(o, "audio:ext-param", "b",
                                  {{"param-collector", "pc"},
                                   {"param-name", "p"},
                                   {"ext-name", "OvrSmp"},
                                   {"ext-title", "Oversampling factor"},
                                   {"group", "0"},
                                   {"element-index", "0"}})),
              "");
    CAudioExtParam* titled = objectAs<CAudioExtParam>(o);
    ASSERT_NE(titled, nullptr);
    EXPECT_EQ(std::string(titled->extName().c_str()), "OvrSmp");
    EXPECT_EQ(std::string(titled->extTitle().c_str()), "Oversampling factor");
}

TEST_F(ExtParamTest, NormalisedValuesDefaultsAndTexts)
{
    CAudioParam* p = bound("p", "num"); // -100..100, defaults 1, 2, 3
    CAudioExtParam* x = ext("x", "p", "Gain", "0", "1");
    ASSERT_NE(x, nullptr);
    EXPECT_DOUBLE_EQ(x->normalizedValue(), 0.51);
    EXPECT_DOUBLE_EQ(x->getDefaultNormalized(), 0.51);
    EXPECT_EQ(str(x->getUnitLabel()), "");
    x->setNormalizedValue(1.7);
    EXPECT_EQ(x->normalizedValue(), 1.0);
    EXPECT_EQ(p->values.getValue(0, 1, 0, -1), 100);
    x->setNormalizedValue(-0.2);
    EXPECT_EQ(x->normalizedValue(), 0.0);
    EXPECT_EQ(p->values.getValue(0, 1, 0, -1), -100);
    EXPECT_EQ(str(x->normalizedToText(0.75)), "50.00");
    EXPECT_EQ(str(x->getValueText()), "-100.00");
    double n = 0;
    EXPECT_TRUE(x->textToNormalized(CString("50"), n));
    EXPECT_DOUBLE_EQ(n, 0.75);
    // A text that does not read is refused; the value offered is the default's.
    EXPECT_FALSE(x->textToNormalized(CString("50 dB"), n));
    EXPECT_DOUBLE_EQ(n, 0.51);
}

// A host value that reads as the element's value now leaves the storage as it
// is: a missing element is not stored for it, and a stored one keeps its value
// where the converter's way back would land a last bit off.
TEST_F(ExtParamTest, AValueThatReadsAsTheElementsOwnChangesNothing)
{
    CAudioParam* p = bound("p", "num"); // -100..100, defaults 1, 2, 3
    CAudioExtParam* x = ext("x", "p", "Gain", "0", "5");
    ASSERT_NE(x, nullptr);
    const int stored = p->values.elementCount(0);
    ASSERT_LT(stored, 6);
    x->setNormalizedValue(x->normalizedValue());
    EXPECT_EQ(p->values.elementCount(0), stored);
    x->setNormalizedValue(0.75);
    EXPECT_EQ(p->values.elementCount(0), 6);
    // A stored value whose normalised form goes back to another plain value.
    CAudioParamChangeContext none;
    double odd = 0.1;
    for (; odd < 1.0; odd += 0.0137)
        if (-100.0 + 200.0 * ((odd + 100.0) / 200.0) != odd)
            break;
    ASSERT_LT(odd, 1.0);
    p->applyChange(numbers(0, 5, {odd}), nullptr, none);
    const double shown = x->normalizedValue();
    x->setNormalizedValue(shown);
    EXPECT_EQ(p->values.getValue(0, 5, 0, -1), odd);
    EXPECT_EQ(x->normalizedValue(), shown);
}

TEST_F(ExtParamTest, UnboundParameterAnswersNeutrally)
{
    CAudioExtParam* x = ext("x", "nothing", "None");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->getDefaultNormalized(), 0.5);
    EXPECT_EQ(str(x->getUnitLabel()), "");
    double n = 0;
    EXPECT_FALSE(x->textToNormalized(CString("1"), n));
    EXPECT_EQ(n, 0.5);
    x->setNormalizedValue(0.3);
    EXPECT_EQ(x->normalizedValue(), 0.3);
    EXPECT_FALSE(x->param()->values.isFormatted());
}

TEST_F(ExtParamTest, ChangesMadeElsewhereReachTheHostOnce)
{
    CAudioParam* p = bound("p", "num");
    CAudioExtParam* x = ext("x", "p", "X", "0", "2");
    CAudioExtParam* y = ext("y", "p", "Y", "0", "2");
    CAudioExtParam* z = ext("z", "p", "Z", "0", "3");
    CRecordingBridge bridge;
    x->connect(&bridge, 0);
    y->connect(&bridge, 1);
    z->connect(&bridge, 2);
    CAudioParamChangeContext none;
    p->applyChange(numbers(0, 0, {0, 50, -50}), nullptr, none); // elements 0..2
    EXPECT_EQ(bridge.delivered, (std::vector<std::pair<uint32_t, double>>{{0, 0.25}, {1, 0.25}}));
    bridge.delivered.clear();
    p->applyChange(numbers(1, 2, {7}), nullptr, none); // another group
    EXPECT_TRUE(bridge.delivered.empty());
    // A list cut short moves the elements after its end back to their defaults
    // (3 for element 2): the host hears of them too. Element 3 was never
    // stored and reads its default (1) before and after: nothing moved there.
    p->applyChange(numbers(0, 0, {7}, true), nullptr, none);
    EXPECT_EQ(bridge.delivered, (std::vector<std::pair<uint32_t, double>>{{0, 0.515}, {1, 0.515}}));
    bridge.delivered.clear();
    // A host change is not echoed to its own host parameter.
    x->setNormalizedValue(1.0);
    EXPECT_EQ(bridge.delivered, (std::vector<std::pair<uint32_t, double>>{{1, 1.0}}));
    bridge.delivered.clear();
    // All groups: everyone whose value moved (element 2 to 3); element 3 still
    // reads its default.
    p->applyChange(numbers(9999, 0, {1, 2, 3}, true), nullptr, none);
    EXPECT_EQ(bridge.delivered, (std::vector<std::pair<uint32_t, double>>{{0, 0.515}, {1, 0.515}}));
    bridge.delivered.clear();
    p->applyChange(numbers(9999, 0, {1, 2, 3, 9}, true), nullptr, none);
    EXPECT_EQ(bridge.delivered, (std::vector<std::pair<uint32_t, double>>{{2, 0.545}}));
}

// A bridge that takes no notifications on this thread (the audio thread's) only
// hears that values moved: nothing is queued for delivery.
TEST_F(ExtParamTest, ABridgeThatTakesNoneHereOnlyHearsThatValuesMoved)
{
    CAudioParam* p = bound("p", "num");
    CAudioExtParam* x = ext("x", "p", "X", "0", "0");
    CAudioExtParam* y = ext("y", "p", "Y", "0", "1");
    CRecordingBridge bridge;
    bridge.takes = false;
    x->connect(&bridge, 0);
    y->connect(&bridge, 1);
    CAudioParamChangeContext none;
    p->applyChange(numbers(0, 0, {10, 20}), nullptr, none);
    pc->flushNotifications(0);
    EXPECT_TRUE(bridge.delivered.empty());
    EXPECT_EQ(bridge.moved, 2);
    EXPECT_DOUBLE_EQ(x->normalizedValue(), 0.55);
}

TEST_F(ExtParamTest, ShortGroupGrowsWithDefaults)
{
    CAudioParam* p = bound("p", "num");
    CAudioParamChangeContext none;
    p->applyChange(numbers(0, 0, {10, 20}, true), nullptr, none);
    CAudioExtParam* x = ext("x", "p", "X", "0", "4");
    x->setNormalizedValue(1.0);
    EXPECT_EQ(group(p->values, 0), (std::vector<double>{10, 20, 3, 1, 100}));
}

TEST_F(ExtParamTest, ListKeepsDocumentOrder)
{
    CObject* o = nullptr;
    ASSERT_EQ(errorText(addObject(o, "audio:ext-param-list", "list", {})), "");
    auto* list = objectAs<CAudioExtParamList>(o);
    ASSERT_NE(list, nullptr);
    CAudioExtParam* a = ext("a", "p", "A", "0", "0", list);
    CAudioExtParam* b = ext("b", "p", "B", "0", "0", list);
    CAudioExtParam* c = ext("c", "p", "C", "0", "0", list);
    ASSERT_EQ(list->params().count(), 3);
    EXPECT_EQ(list->params()[0], a);
    b->release();
    ASSERT_EQ(list->params().count(), 2);
    EXPECT_EQ(list->params()[1], c);
}

} // namespace
