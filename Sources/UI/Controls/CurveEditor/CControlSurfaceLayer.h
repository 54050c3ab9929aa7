// "ui:control-surface-layer": one set of points of the curve editor. It
// registers a layer record with its parent control, writes its settings into
// that record, binds its UI parameter children by name (item i of each belongs
// to point i) and forwards their changes to the control. Its "ui:cs-point"
// children or its "point-count" give the points. Main thread only.
#pragma once

#include "Core/Objects/CObject.h"
#include "UI/Controls/CurveEditor/CControlSurfaceStructs.h"
#include "UI/Params/CUIParamUpdateHandler.h"

namespace zun
{

class CControlSurface;

class CControlSurfaceLayer : public CObject, public CUIParamUpdateHandler
{
public:
    CControlSurfaceLayer() noexcept = default;
    // Clears the record's bindings: the parameters go with this object.
    ~CControlSurfaceLayer() override;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    // \name UI parameters (legacy mode: known by their names)
    void attachUIParam(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count) override;

    // Makes the point list from the children or "point-count" and hands it to the control.
    [[nodiscard]] CError* buildPoints();

    int32_t layerIndex() const noexcept { return m_layerIndex; }
    const CControlSurfacePoint& pointDefaults() const noexcept { return m_pointDefaults; }

    // \name Attributes
    [[nodiscard]] virtual CError* attrBasePointNum(CAttrValue& v);
    [[nodiscard]] virtual CError* attrKind(CAttrValue& v);

private:
    CControlSurfaceLayerData* record() const noexcept;
    // Runs buildPoints when the field changed and the layer is registered.
    CError* rebuildIf(bool changed);
    CError* bindMinMax(const char* attrName, int axis);

    CControlSurface* m_surface = nullptr;
    CControlSurfacePoint m_pointDefaults;
    uint8_t m_isBalanced = 0;
    uint8_t m_isVertical = 0;
    int32_t m_layerIndex = -1;
    CUIParam* m_countParam = nullptr;
};

} // namespace zun
