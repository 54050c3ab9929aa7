// The curve editor on a product instance, laid out at a 1001 x 501 plot with
// 16 x 16 point images, and the pointer events a window delivers to it. Each
// event first leaves the pointer in the window shared data's HID record, as
// the window's input delivery does, so drags read their travel from there.
#pragma once

#include "CurveEditorFixture.h"

#include "Other/Graphics/CImageSet.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace zuntest
{

constexpr double kPlotWidth = 1001.0;
constexpr double kPlotHeight = 501.0;

// Buttons and keys of a pointer event, or-ed.
constexpr unsigned kShift = 1;
constexpr unsigned kCtrl = 2;
constexpr unsigned kAlt = 4;
constexpr unsigned kDouble = 8;
constexpr unsigned kLeft = 16;
constexpr unsigned kRight = 32;

// The event "button" numbers of the left and right buttons.
constexpr int kButtonLeft = 76;
constexpr int kButtonRight = 82;

class CurveEditorPointerFixture : public CurveEditorTestBase
{
protected:
    // uiObjects go under "ui" after the global settings, siblings after the
    // control in the root view; window, when given, becomes the root view's
    // "window". The unhold timer never ticks: a batch a release starts stays open.
    void openEditor(const std::string& uiObjects, const std::string& csAttrs,
                    const std::string& siblings = "", const std::string& window = "")
    {
        editor.uiObjects =
            R"(<ui:global-settings _name="global-settings" shift-key-precision="0.25" mouse-wheel-precision="0.05"/>)" +
            uiObjects;
        ASSERT_EQ(editor.open(w, R"(<template _name="unhold-tpl" _data="true"><ui:view/></template>)", 1.0,
                              R"(interval-timer-tag="unhold-tpl" unhold-time="0.25" )" + csAttrs,
                              int(kPlotWidth), int(kPlotHeight), siblings),
                  "");
        cs = editor.cs;
        if (!window.empty())
        {
            ASSERT_EQ(chainText(view("ui.top")->setAttr(zun::CString("window"), zun::CString(window.c_str()),
                                                        true)),
                      "");
        }
        // A 16 x 16 point image: the hit rectangles are 13.6 pixels wide.
        images = std::make_unique<zun::CImageSet>();
        images->setImage(0, box(16, 16));
        cs->setImageSet(images.get());
        ASSERT_EQ(editor.layout(1.0), "");
        cs->updatePlotRect();
        ASSERT_EQ(cs->displayModel.plotRect[2], kPlotWidth);
        ASSERT_EQ(cs->displayModel.plotRect[3], kPlotHeight);
        auto* shared = dynamic_cast<zun::CWindowSharedData*>(cs->windowSharedData());
        ASSERT_NE(shared, nullptr);
        hid = &shared->hid();
        cs->getWindowOrigin(origin);
        editor.deliver();
        baseline = undoHistory(w).size();
    }

    // \name The bands

    // Bands of group 0 at the audio side, all Peaking unless given.
    void setBands(const std::vector<double>& freqs, const std::vector<double>& gainsDb,
                  std::vector<double> types = {})
    {
        if (types.empty())
            types.assign(freqs.size(), 1.0);
        std::vector<double> gains;
        for (double g : gainsDb)
            gains.push_back(amplitude(g));
        setAudioItems(w, "eq.band-count", 0, 0, {double(freqs.size())});
        setAudioItems(w, "eq.freq", 0, 0, freqs, false);
        setAudioItems(w, "eq.gain", 0, 0, gains, false);
        setAudioItems(w, "eq.type", 0, 0, types, false);
        editor.deliver();
        refresh();
    }
    // A normalised value of a band through its UI parameter, as a knob would set it.
    void setNorm(zun::CUIParam* p, int band, double value)
    {
        zun::CUIParamValue v;
        v.v[0] = value;
        p->setNormValue(band, -1, v);
        editor.deliver();
        refresh();
    }
    // The display model as the next frame builds it.
    void refresh()
    {
        cs->applyPendingCurrentPoint();
        ASSERT_EQ(chainText(cs->updatePointViews()), "");
    }
    // Where a band of the first layer is drawn; -1, -1 when it is not.
    void shownAt(int point, double& x, double& y)
    {
        x = y = -1.0;
        for (int i = 0; i < cs->displayModel.displayPoints.count(); ++i)
            if (cs->displayModel.displayPoints[i].ref == zun::CPointRef{0, point})
            {
                x = cs->displayModel.displayPoints[i].x;
                y = cs->displayModel.displayPoints[i].y;
            }
    }
    double norm(zun::CUIParam* p, int band) { return p->getNormValue(band, -1).v[0]; }
    double freq(int band) { return audioItem(w, "eq.freq", band); }
    double gainDb(int band) { return dbOf(audioItem(w, "eq.gain", band)); }
    // Clicks the first band, Shift-clicks the others; later undo entries are new.
    void selectBands(std::initializer_list<int> bands)
    {
        bool first = true;
        for (int b : bands)
        {
            double x = 0.0, y = 0.0;
            shownAt(b, x, y);
            click(x, y, first ? 0 : kShift);
            first = false;
        }
        baseline = undoHistory(w).size();
    }
    // The undo entries since baseline.
    std::vector<std::string> newEntries()
    {
        editor.deliver();
        std::vector<std::string> all = undoHistory(w);
        return std::vector<std::string>(all.begin() + std::min(baseline, all.size()), all.end());
    }

    // \name Pointer events (view pixels)

    // An event at (x, y) with the given buttons and keys; the window records
    // the pointer before it hands the event on.
    zun::CAttrMap event(double x, double y, unsigned flags = 0, int button = kButtonLeft)
    {
        hid->x = hid->baseX = origin[0] + x;
        hid->y = hid->baseY = origin[1] + y;
        zun::CAttrMap a;
        a["x"].setDouble(x);
        a["y"].setDouble(y);
        a["is-shift"].setInt((flags & kShift) ? 1 : 0);
        a["is-ctrl"].setInt((flags & kCtrl) ? 1 : 0);
        a["is-alt"].setInt((flags & kAlt) ? 1 : 0);
        a["is-double-click"].setInt((flags & kDouble) ? 1 : 0);
        a["is-button-l"].setInt((flags & kLeft) ? 1 : 0);
        a["is-button-r"].setInt((flags & kRight) ? 1 : 0);
        a["button"].setInt(button);
        return a;
    }
    void press(double x, double y, unsigned flags = 0)
    {
        zun::CAttrMap a = event(x, y, flags | kLeft);
        ASSERT_EQ(chainText(cs->onMousePress(a)), "");
    }
    // A motion holding what flags name: kLeft for a left drag, nothing to hover.
    void move(double x, double y, unsigned flags, int button = kButtonLeft)
    {
        zun::CAttrMap a = event(x, y, flags, button);
        ASSERT_EQ(chainText(cs->onMouseMove(a)), "");
    }
    // The release, the answers it brings and the frame after it.
    void release(double x, double y, unsigned flags = 0)
    {
        zun::CAttrMap a = event(x, y, flags);
        ASSERT_EQ(chainText(cs->onMouseRelease(a)), "");
        editor.deliver();
        cs->applyPendingCurrentPoint();
    }
    void click(double x, double y, unsigned flags = 0)
    {
        press(x, y, flags);
        release(x, y, flags);
    }
    // The pointer enters and moves to (x, y) without a button.
    void hover(double x, double y)
    {
        if (cs->pressState.isPointerOutside)
        {
            ASSERT_EQ(chainText(cs->onMouseEnter()), "");
        }
        move(x, y, 0);
    }
    void pressR(double x, double y, unsigned flags = 0)
    {
        zun::CAttrMap a = event(x, y, flags | kRight, kButtonRight);
        ASSERT_EQ(chainText(cs->onMousePressR(a)), "");
    }
    void moveR(double x, double y, unsigned flags = 0) { move(x, y, flags | kRight, kButtonRight); }
    void releaseR(double x, double y, unsigned flags = 0)
    {
        zun::CAttrMap a = event(x, y, flags, kButtonRight);
        ASSERT_EQ(chainText(cs->onMouseReleaseR(a)), "");
        editor.deliver();
    }
    void wheel(double x, double y, double delta, unsigned flags = 0)
    {
        zun::CAttrMap a = event(x, y, flags);
        a["delta"].setDouble(delta);
        ASSERT_EQ(chainText(cs->onMouseWheel(a)), "");
        editor.deliver();
    }

    // The "ui.types" list (open it among the uiObjects) with four filter
    // types, as the band layer's filter-mode list.
    zun::CValueList* bindTypeList()
    {
        auto* list = zun::objectAs<zun::CValueList>(editor.root->findObject(zun::CString("ui.types")));
        EXPECT_NE(list, nullptr);
        if (!list)
            return nullptr;
        zun::CObjArray<zun::CString> texts;
        for (const char* t : {"Off", "Peak", "Low shelf", "High shelf"})
            texts.add(zun::CString(t));
        EXPECT_EQ(chainText(list->setValues(texts)), "");
        cs->layer(0)->filterModeValueList = list->getFullName();
        return list;
    }
    zun::CGlobalSettings* settings()
    {
        return zun::objectAs<zun::CGlobalSettings>(
            editor.root->findObject(zun::CString("ui.global-settings")));
    }
    zun::CView* view(const char* name)
    {
        return zun::objectAs<zun::CView>(editor.root->findObject(zun::CString(name)));
    }

    std::unique_ptr<zun::CImageSet> images;
    zun::CHIDInfo* hid = nullptr;
    double origin[2] = {0.0, 0.0};
    // Undo entries before the test's own.
    size_t baseline = 0;
};

} // namespace zuntest
