// "ui:knob-labels": the value labels around a knob, its parent view: one caption
// per text of the value list ".scale", placed on an arc of 252 degrees from the
// lower left over the top to the lower right, at "label-radius" from the knob's
// centre. A picture that draws its own image too, unless "use-small-circles"
// (then only every third value gets a caption). Main thread, except draw.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Controls/Panels/CPicture.h"

namespace zun
{

class CCaption;
class CValueList;

class CKnobLabels : public CPicture
{
public:
    CKnobLabels() noexcept = default;
    ~CKnobLabels() override;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    // Moves the labels; they are rebuilt only when the list changed.
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    void draw(CSector& sector) override;

    // Rebuilds the labels from the list ("scale-values-change").
    [[nodiscard]] virtual CError* onScaleValuesChange();

    // \name State, for tests
    int32_t labelCount() const noexcept { return m_labels.count(); }
    // Null for an entry without a caption.
    CCaption* label(int32_t index) const noexcept { return m_labels[index]; }
    double labelRadius() const noexcept { return m_labelRadius; }

private:
    CError* rebuildLabels();

    bool m_isDirty = false;
    double m_knobCentre[2] = {0.0, 0.0};
    CArray<CCaption*> m_labels;
    double m_labelRadius = 0.0;
    CTarget<CValueList*> m_scaleList;
    bool m_useSmallCircles = false;
};

} // namespace zun
