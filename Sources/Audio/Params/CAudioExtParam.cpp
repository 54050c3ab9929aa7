#include "Audio/Params/CAudioExtParam.h"

#include "Audio/Params/CAudioExtParamHostBridge.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"

namespace zun
{

CError* CAudioExtParam::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_hostBridge = nullptr;
    m_normalizedValue = 0.0;
    if (CError* e = findObjectByAttr(m_collector, CString("param-collector"), true))
        return passError(e, getFullName());
    m_extName = getAttrString("ext-name");
    if (m_extName.length() == 0 || m_extName.length() >= 8)
        return passError(raiseError("@zunstr_CAudioExtParam_attrExtName_LongName Externalized parameter name "
                                    "'%1' is too long",
                                    {m_extName}),
                         getFullName());
    m_extTitle = getAttrString("ext-title");
    m_elementIndex = getAttrInt("element-index");
    m_group = getAttrInt("group");
    // Indices come from the document; a negative one would address nothing.
    if (m_elementIndex < 0 || m_group < 0)
        return passError(raiseError("@zunstr_CAudioExtParam_init_BadIndex Invalid group %1 or element %2.",
                                    {CString(m_group), CString(m_elementIndex)}),
                         getFullName());
    m_param = m_collector->getParam(getAttrString("param-name"));
    setNotifier(m_collector, int64_t(reinterpret_cast<intptr_t>(m_param)));
    CAudioParamLock lock(m_param);
    refreshFromParam();
    return nullptr;
}

void CAudioExtParam::uninit()
{
    setNotifier(nullptr, 0);
    CObject::uninit();
}

const CAudioParamConverter* CAudioExtParam::converter(const CAudioParamInfo*& info) const
{
    info = m_param ? m_param->info() : nullptr;
    if (!info || info->elementSize != 1 || !m_param->values.isFormatted())
        return nullptr;
    return info->converter(0);
}

double CAudioExtParam::currentValue() const
{
    return m_param->values.getValue(m_group, m_elementIndex, 0, 0.0);
}

double CAudioExtParam::defaultValue() const
{
    const CAudioParamStorage& v = m_param->values;
    const int s = v.valuesPerElement();
    const int n = v.defaultValueCount();
    if (n < 1 || s < 1)
        return 0.0;
    return n / s > m_elementIndex ? v.defaultValues()[s * m_elementIndex] : v.defaultValues()[0];
}

void CAudioExtParam::refreshFromParam()
{
    const CAudioParamInfo* info = nullptr;
    const CAudioParamConverter* c = converter(info);
    if (!c)
        return;
    const double n = c->plainToNormalized(*info, 0, currentValue());
    m_normalizedValue = n;
    if (!m_hostBridge)
        return;
    if (m_hostBridge->takesHostNotifications())
        m_collector->queueNotification(m_hostBridge, uint32_t(m_extIndex), n);
    else
        m_hostBridge->hostParamsMoved();
}

void CAudioExtParam::onUpdate(const CUpdateRecord* update)
{
    const auto* u = static_cast<const CAudioParamUpdate*>(update);
    if (!u || !u->change)
        return;
    const CAudioParamChange& c = *u->change;
    // A change that ends the list also moves every element after it (back to its
    // default), so an element past the end is touched too.
    if (c.group == CAudioParamChange::kAllGroups ||
        (u->source != this && c.group == m_group && c.start <= m_elementIndex &&
         (m_elementIndex < c.start + c.count || c.endsList)))
        refreshFromParam();
}

void CAudioExtParam::setNormalizedValue(double value)
{
    if (!m_param)
        return;
    CAudioParamLock lock(m_param);
    const double v = value < 0 ? 0.0 : value > 1 ? 1.0 : value;
    m_normalizedValue = v;
    const CAudioParamInfo* info = nullptr;
    const CAudioParamConverter* c = converter(info);
    if (!c)
        return;
    const double plain = c->normalizedToPlain(*info, 0, v);
    const CAudioParamStorage& storage = m_param->values;
    const int k = storage.elementCount(m_group);
    const int start = m_elementIndex <= k ? m_elementIndex : k;
    const int count = m_elementIndex - start + 1;
    CArray<double> values;
    values.setCountUninitialised(count);
    const int s = storage.valuesPerElement();
    const int n = storage.defaultValueCount();
    for (int j = start; j < m_elementIndex; ++j)
        values[j - start] = n / s > j ? storage.defaultValues()[s * j] : storage.defaultValues()[0];
    values[count - 1] = plain;
    CAudioParamChange change;
    change.group = m_group;
    change.start = start;
    change.count = count;
    change.sender = this;
    change.setFormat(storage.format());
    change.values = values.data();
    change.items = &storage.items();
    CAudioParamChangeContext context;
    m_param->applyChange(change, &lock, context);
    // What the element holds now (a stepped value rounded, a range clamped) is
    // what the host reads back, as it would after a restore of that value.
    m_normalizedValue = c->plainToNormalized(*info, 0, currentValue());
}

double CAudioExtParam::getDefaultNormalized()
{
    if (!m_param)
        return 0.5;
    CAudioParamLock lock(m_param);
    const CAudioParamInfo* info = nullptr;
    const CAudioParamConverter* c = converter(info);
    return c ? c->plainToNormalized(*info, 0, defaultValue()) : 0.5;
}

CString CAudioExtParam::getUnitLabel()
{
    if (!m_param)
        return CString();
    CAudioParamLock lock(m_param);
    const CAudioParamInfo* info = nullptr;
    const CAudioParamConverter* c = converter(info);
    return c ? c->label() : CString();
}

CString CAudioExtParam::getValueText()
{
    return normalizedToText(m_normalizedValue);
}

CString CAudioExtParam::normalizedToText(double value)
{
    if (!m_param)
        return CString();
    CAudioParamLock lock(m_param);
    const CAudioParamInfo* info = nullptr;
    const CAudioParamConverter* c = converter(info);
    if (!c)
        return CString();
    const double v = value < 0 ? 0.0 : value > 1 ? 1.0 : value;
    return c->valueToText(*info, 0, m_param->values.items(), CAudioParamConverter::kShort,
                          c->normalizedToPlain(*info, 0, v));
}

bool CAudioExtParam::textToNormalized(const CString& text, double& value)
{
    value = 0.5;
    if (!m_param)
        return false;
    CAudioParamLock lock(m_param);
    const CAudioParamInfo* info = nullptr;
    const CAudioParamConverter* c = converter(info);
    if (!c)
        return false;
    bool ok = false;
    double plain = c->textToValue(*info, 0, text, &ok);
    if (!ok)
        plain = defaultValue();
    value = c->plainToNormalized(*info, 0, plain);
    return ok;
}

CError* CAudioExtParamList::onChildAdded(CObject* child)
{
    if (auto* p = dynamic_cast<CAudioExtParam*>(child))
        m_params.add(p);
    return nullptr;
}

void CAudioExtParamList::removeChild(CObject* child)
{
    if (auto* p = dynamic_cast<CAudioExtParam*>(child))
        for (int i = 0; i < m_params.count(); ++i)
            if (m_params[i] == p)
            {
                m_params.removeAt(i);
                break;
            }
    CObject::removeChild(child);
}

} // namespace zun
