// Typing into a read-out of the composed editor on the headless desktop: a
// value with its unit is taken, a text that is no value changes nothing and
// the status line says so.
#include "DialogsFixture.h"

#include "Audio/Params/CAudioParam.h"
#include "UI/Controls/Readouts/CReadOut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace dialogtest;

constexpr const char* kReadout = "ui.main-window.meters.knobs.in-gain.readout";
constexpr uint16_t kReturn = 36;
constexpr uint16_t kEscape = 53;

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

// Every read-out a user can double-click in the main window opens its edit box
// over the whole read-out: the box and its typing line span the read-out, so
// no part of the old value shows beside what is typed. Escape closes it and
// changes nothing.
TEST(ReadoutTyping, TheEditBoxCoversTheWholeReadout)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    const platform::CPoint o = Editor::viewOf(e.renderer)->screenOrigin();
    // A band, added as a user does and so selected, gives the band panel values.
    auto* plot = dynamic_cast<CView*>(e.find("ui.main-window.curve.plot.curve-editor"));
    ASSERT_NE(plot, nullptr);
    const CAreaRect p = plot->viewArea()->totalArea();
    e.context->injector().move(o.x + p.x + p.width / 2, o.y + p.y + p.height / 3);
    e.context->injector().click(0);
    e.context->injector().click(0);
    e.run();
    std::vector<CReadOut*> readouts;
    const std::function<void(CObject*)> visit = [&](CObject* o)
    {
        if (auto* r = dynamic_cast<CReadOut*>(o); r && r->getAttrBool("is-editbox-on-dblclick"))
        {
            const CAreaRect& a = r->viewArea()->totalArea();
            const CAreaRect& c = r->viewArea()->clipArea();
            // Shown and whole on the current page.
            if (a.width > 4 && a.height > 4 && c.width >= a.width - 0.5 && c.height >= a.height - 0.5)
                readouts.push_back(r);
        }
        for (int i = 0; i < o->childCount(); ++i)
            visit(o->child(i));
    };
    visit(e.find("ui.main-window"));
    ASSERT_GE(readouts.size(), 8u) << "the main window shows fewer read-outs than its meters and panels hold";

    for (CReadOut* r : readouts)
    {
        const std::string name = str(r->getFullName());
        SCOPED_TRACE(name);
        const CAreaRect a = r->viewArea()->totalArea();
        e.context->injector().move(o.x + a.x + a.width / 2, o.y + a.y + a.height / 2);
        e.context->injector().click(0);
        e.context->injector().click(0);
        e.run(2);
        const std::string boxName = str(r->editBoxName());
        ASSERT_FALSE(boxName.empty()) << "no edit box opened";
        auto* box = dynamic_cast<CView*>(e.find(boxName.c_str()));
        ASSERT_NE(box, nullptr);
        const CAreaRect b = box->viewArea()->totalArea();
        EXPECT_NEAR(b.x, a.x, 0.5);
        EXPECT_NEAR(b.y, a.y, 0.5);
        EXPECT_NEAR(b.width, a.width, 0.5);
        EXPECT_NEAR(b.height, a.height, 0.5);
        auto* line = dynamic_cast<CView*>(box->findObject(CString(".readout")));
        ASSERT_NE(line, nullptr);
        const CAreaRect t = line->viewArea()->totalArea();
        EXPECT_NEAR(t.x, a.x, 0.5);
        EXPECT_NEAR(t.width, a.width, 0.5) << "the typing line is narrower than the read-out";
        const std::string before = str(r->getAttrString("title"));
        e.context->injector().tap(kEscape, "\x1b");
        e.run(4);
        EXPECT_TRUE(r->editBoxName().isEmpty()) << "Escape left the edit box open";
        EXPECT_EQ(str(r->getAttrString("title")), before);
    }
    EXPECT_EQ(log.faults(), "");
}

} // namespace
