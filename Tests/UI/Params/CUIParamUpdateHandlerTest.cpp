// The update handler in legacy and id mode, with a view whose disabled state
// follows its required slot.
#include "ParamsFixture.h"

using namespace paramtest;

namespace
{

class HandlerTest : public ParamsTest
{
protected:
    // A root view with the test slot, optionally with a parameter "value" on a bridge.
    CParamView* view(const char* name, const Attrs& viewAttrs, const char* bridgePath)
    {
        // Copied so that "is-root-view" can be added without touching the caller's list.
        Attrs attrs = viewAttrs;
        attrs.push_back({"is-root-view", "true"});
        CObject* o = nullptr;
        // The first error skips the remaining steps and is reported at the end. The attributes go
        // in before init(), and the parameter is added before initChilds().
        CError* e = ui->addChild(o, CString("test:param-view"), CString(name), false);
        for (auto [n, v] : attrs)
            if (!e)
                e = o->setAttr(CString(n), CString(v), false);
        if (!e)
            e = o->init();
        if (!e)
            e = o->initAttrs();
        if (!e && bridgePath)
            add(o, "ui:ui-param", "value", {{"bridge", bridgePath}});
        if (!e)
            e = o->initChilds();
        EXPECT_EQ(errorText(e), "");
        // The view is returned even after a failed step, since EXPECT does not stop the helper.
        return objectAs<CParamView>(o);
    }
};

TEST_F(HandlerTest, LegacyOwnerHearsEveryParameterByName)
{
    auto* o = objectAs<CRecordingOwner>(add(ui, "test:owner", "legacy"));
    add(o, "ui:ui-param", "first", {{"bridge", "ui.gain"}});
    add(o, "ui:ui-param", "second", {{"bridge", "ui.mode"}});
    EXPECT_FALSE(o->isIdMode());
    EXPECT_EQ(o->attached, (std::vector<std::string>{"first", "second"}));
    // Each parameter reports its activation before its first change, and the first one is done
    // before the second starts.
    EXPECT_EQ(o->log, (std::vector<std::string>{"activate first", "change first 0 0", "activate second",
                                                "change second 0 0"}));
}

TEST_F(HandlerTest, IdModeDeliversByTheSlot)
{
    CParamView* v = view("knob", {}, "ui.gain");
    ASSERT_TRUE(v->isIdMode());
    EXPECT_TRUE(v->isUIParamActive());
    EXPECT_FALSE(v->isDisabledSelf());
    // The slot found its parameter by the child's name, "value".
    EXPECT_EQ(v->slotParam(v->slot), objectAs<CUIParam>(v->findChild(CString("value"))));
    // Drops what the activation delivered, so that just the write below is counted.
    v->delivered.clear();
    objectAs<CUIParam>(v->findChild(CString("value")))->setValue(1, -1, value(2.0));
    // The local change, then the audio side's echo of it.
    EXPECT_EQ(v->delivered, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 1}}));
    // Activity is recorded on a change of state, so two deliveries leave a single entry.
    EXPECT_EQ(v->activity, (std::vector<bool>{true}));
}

TEST_F(HandlerTest, AbsentRequiredSlotDisablesTheView)
{
    CParamView* v = view("empty", {}, nullptr);
    // No parameter exists that could trigger the check, so the test runs it by hand.
    ASSERT_EQ(errorText(v->checkUIParamActivity()), "");
    EXPECT_FALSE(v->isUIParamActive());
    EXPECT_TRUE(v->isDisabledSelf());

    // "test-allow-unbound" makes the empty slot acceptable, so the view counts as active and stays
    // enabled.
    CParamView* allowed = view("allowed", {{"test-allow-unbound", "true"}}, nullptr);
    ASSERT_EQ(errorText(allowed->checkUIParamActivity()), "");
    EXPECT_TRUE(allowed->isUIParamActive());
    EXPECT_FALSE(allowed->isDisabledSelf());

    // The declared "is-disabled" stays the floor.
    CParamView* declared =
        view("declared", {{"test-allow-unbound", "true"}, {"is-disabled", "true"}}, nullptr);
    ASSERT_EQ(errorText(declared->checkUIParamActivity()), "");
    EXPECT_TRUE(declared->isUIParamActive());
    // Active parameters do not lift a disabled state the view declared itself.
    EXPECT_TRUE(declared->isDisabledSelf());
}

TEST_F(HandlerTest, InactiveParameterDisablesAndDeliversNothing)
{
    CParamView* v = view("late", {}, "ui.unknown");
    EXPECT_FALSE(v->isUIParamActive());
    EXPECT_TRUE(v->isDisabledSelf());
    EXPECT_TRUE(v->delivered.empty());

    // Binding the bridge brings the view to life: it is enabled, gets its first delivery and
    // records one change to active.
    ASSERT_EQ(errorText(bridge("unknown")->setAttr(CString("param"), CString("plugin.gain"), true)), "");
    deliver();
    EXPECT_TRUE(v->isUIParamActive());
    EXPECT_FALSE(v->isDisabledSelf());
    EXPECT_FALSE(v->delivered.empty());
    EXPECT_EQ(v->activity, (std::vector<bool>{true}));

    // The bridge loses its parameter: the next change deactivates, and is not delivered.
    ASSERT_EQ(errorText(bridge("unknown")->setAttr(CString("param"), CString(""), true)), "");
    v->delivered.clear();
    CUIParam* p = objectAs<CUIParam>(v->findChild(CString("value")));
    // Called directly as a change notification would call it. The activity is checked before the
    // delivery, so the view is disabled and the change is dropped.
    ASSERT_EQ(errorText(v->handleUIParam(p, 0, 0)), "");
    EXPECT_TRUE(v->delivered.empty());
    EXPECT_FALSE(v->isUIParamActive());
    EXPECT_TRUE(v->isDisabledSelf());
    EXPECT_EQ(v->activity, (std::vector<bool>{true, false}));
}

TEST_F(HandlerTest, UnboundParameterIsNotDelivered)
{
    CParamView* v = view("knob", {}, "ui.gain");
    // Shares the bridge with the bound parameter but has a name the slot does not look for.
    CUIParam* stray = objectAs<CUIParam>(add(v, "ui:ui-param", "other", {{"bridge", "ui.gain"}}));
    v->deliveredParams.clear();
    // The write goes through the unbound parameter, yet the view does get deliveries: the bound
    // one on the same bridge reports the change too.
    stray->setValue(0, -1, value(2.0));
    // Only the bound parameter's notifications arrive.
    ASSERT_FALSE(v->deliveredParams.empty());
    for (CUIParam* p : v->deliveredParams)
        EXPECT_EQ(p, v->slotParam(v->slot));
    EXPECT_NE(stray, v->slotParam(v->slot));
}

} // namespace
