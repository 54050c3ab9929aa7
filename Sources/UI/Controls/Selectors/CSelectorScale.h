// "ui:selector-scale": the editor's display scale. It shows the scale ("scale")
// as a percentage on a dropdown button ("dropdown-button-path") and marks the
// matching item of its child list ".ui-scale-titles" ("110%;1.1"); "select-scale"
// applies a picked item: it stores the scale in "shared-attribute" and, unless
// the host scales the editor ("VisualScale" on the UI root), has every open
// window rescale around the store. Scales that are no finite number within the
// renderer's bounds are refused; a scale at which the main window's smallest
// size would not fit its screen's work area gives way to the largest listed one
// that does. Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace zun
{

class CButton;
class CSharedAttribute;

class CSelectorScale : public CView
{
public:
    CSelectorScale() noexcept = default;
    ~CSelectorScale() override = default;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* initChilds() override;
    // "text" is "title;scale"; any other number of parts does nothing.
    [[nodiscard]] virtual CError* onSelectScale(CAttrMap& args);

    [[nodiscard]] CError* updateTitle();
    // Stores the scale ("%.4f") when both shared attributes resolve; windows get
    // "update-window-scale" mode 1 before and mode 2 after, unless host-scaled.
    [[nodiscard]] CError* applyScale(double scale);

    // Whether the renderer can take the scale.
    static bool isUsableScale(double scale) noexcept;
    // The scale to take for a pick: the pick itself when the main window's
    // smallest size at that scale fits the work area of its screen (or nothing
    // is known of them), else the largest listed scale below it that fits, else
    // the current scale.
    double fittingScale(double picked) const;
    // The largest scale at which the smallest main window fits its screen's
    // work area; 0 when unknown.
    double largestFittingScale() const;

private:
    [[nodiscard]] CError* tellWindows(int32_t mode);

    CTarget<CButton*> m_dropdown;
    CTarget<CSharedAttribute*> m_store;
    CTarget<CSharedAttribute*> m_store2;
};

} // namespace zun
