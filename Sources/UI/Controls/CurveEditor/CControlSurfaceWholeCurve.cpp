// A simple-XY layer whose points come as one data item of (x, y) pairs. The
// framework's data parameters have one component and a text converter, so
// the pairs cannot go through the parameter's converters: they are plain
// values on the layer's axes (hertz and decibels on a frequency/gain plane),
// read and written in the same form.
#include "UI/Controls/CurveEditor/CControlSurfaceBase.h"

#include "Core/Containers/CBuffer.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"

#include <cmath>
#include <cstring>

namespace zun
{

bool CControlSurfaceBase::isWholeCurveLayer(int index) const noexcept
{
    if (!editSettings.isSimpleXyParamMode || !modes.isWholeCurveData || index < 0 || index >= layers.count())
        return false;
    const CControlSurfaceLayerData& data = layers[index];
    return data.wholeCurveItem >= 0 && data.UIParamXY && data.UIParamXY->bridge();
}

namespace
{

// The axis range object of a layer, or null when values are plot fractions.
CMinMax* rangeOf(CControlSurfaceLayerData& data, bool yAxis, bool ignore)
{
    if (ignore)
        return nullptr;
    return yAxis ? data.minMaxY.get() : data.minMaxX.get();
}

bool unitPower(double p) noexcept
{
    return !(p > 0.0) || !std::isfinite(p) || std::fabs(p - 1.0) <= (std::fabs(p) + 1.0) * 2.2204461e-16;
}

} // namespace

double CControlSurfaceBase::axisValueToFraction(bool yAxis, int index, double value)
{
    CControlSurfaceLayerData* data = layer(index);
    CMinMax* range = data ? rangeOf(*data, yAxis, editSettings.isSimpleXyIgnoreMinmax) : nullptr;
    if (!range)
        return std::isfinite(value) ? value : 0.0;
    const double lo = range->minValue();
    const double hi = range->maxValue();
    double r;
    if (range->isLog())
        r = lo > 0.0 && hi > 0.0 && hi != lo && value > 0.0 ? std::log(value / lo) / std::log(hi / lo) : 0.0;
    else
        r = hi != lo ? (value - lo) / (hi - lo) : 0.0;
    const double p = range->scalePower();
    if (!unitPower(p))
        r = r < 0.0 ? 0.0 : std::pow(r, p);
    return std::isfinite(r) ? r : 0.0;
}

double CControlSurfaceBase::fractionToAxisValue(bool yAxis, int index, double fraction)
{
    CControlSurfaceLayerData* data = layer(index);
    CMinMax* range = data ? rangeOf(*data, yAxis, editSettings.isSimpleXyIgnoreMinmax) : nullptr;
    if (!range)
        return fraction;
    const double lo = range->minValue();
    const double hi = range->maxValue();
    const double p = range->scalePower();
    double u = fraction;
    if (!unitPower(p))
        u = fraction > 0.0 ? std::pow(fraction, 1.0 / p) : 0.0;
    if (range->isLog())
        return lo > 0.0 && hi > 0.0 ? lo * std::exp(u * std::log(hi / lo)) : lo;
    return lo + u * (hi - lo);
}

void CControlSurfaceBase::writeWholeCurve(int index)
{
    if (!isWholeCurveLayer(index))
        return;
    CControlSurfaceLayerData& data = layers[index];
    const int count = data.pointCount > 0 ? data.pointCount : 0;
    CByteBuffer block(int(count * 2 * sizeof(double)));
    for (int i = 0; i < count; ++i)
    {
        const CControlSurfacePoint& p = data.pointAt(i);
        const double pair[2] = {fractionToAxisValue(false, index, p.rawX),
                                fractionToAxisValue(true, index, p.rawY)};
        std::memcpy(block.data() + i * sizeof(pair), pair, sizeof(pair));
    }
    changeGroup.addParam(data.UIParamXY);
    data.UIParamXY->setValueData(data.wholeCurveItem, 0, block);
}

} // namespace zun
