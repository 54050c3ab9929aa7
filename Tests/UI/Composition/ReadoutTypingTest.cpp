// Typing into a read-out of the composed editor on the headless desktop: a
// value with its unit is taken, a text that is no value changes nothing and
// the status line says so.
#include "DialogsFixture.h"

#include "Audio/Params/CAudioParam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

using namespace dialogtest;

constexpr const char* kReadout = "ui.main-window.meters.knobs.in-gain.readout";
constexpr uint16_t kReturn = 36;

// The input gain on the audio side, in dB.
double inputDb(Editor& e)
{
    CAudioParam* p = e.instance.param("in-gain");
    if (!p)
        return NAN;
    CAudioParamLock lock(p);
    return 20.0 * std::log10(p->values.groupValues(0)[0]);
}

void typeInto(Editor& e, CView* readout, const std::string& text)
{
    const CAreaRect& a = readout->viewArea()->totalArea();
    const platform::CPoint o = Editor::viewOf(e.renderer)->screenOrigin();
    e.context->injector().move(o.x + a.x + a.width / 2, o.y + a.y + a.height / 2);
    e.context->injector().click(0);
    e.context->injector().click(0);
    e.run(2);
    e.context->injector().type(text);
    e.context->injector().tap(kReturn, "\r");
    e.run(4);
}

TEST(ReadoutTyping, AValueWithItsUnitIsTakenAndNoValueIsRefusedWithAWord)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    auto* readout = dynamic_cast<CView*>(e.find(kReadout));
    ASSERT_NE(readout, nullptr);
    ASSERT_TRUE(std::isfinite(inputDb(e))) << "no input gain parameter";
    CObject* status = e.find("ui.main-window.status.text");
    ASSERT_NE(status, nullptr);

    typeInto(e, readout, "-2.5 dB");
    EXPECT_NEAR(inputDb(e), -2.5, 1e-6);

    typeInto(e, readout, "loud");
    EXPECT_NEAR(inputDb(e), -2.5, 1e-6) << "a text that is no value changed the gain";
    const std::string said = str(status->getAttrString("title"));
    EXPECT_NE(said.find("Not a value: \"loud\""), std::string::npos) << said;
}

} // namespace
