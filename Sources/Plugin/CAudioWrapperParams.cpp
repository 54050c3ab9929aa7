// The host-visible parameters: the external parameter list by index.
#include "Plugin/CAudioWrapper.h"

#include "Audio/Graph/CGraphPreparer.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamChange.h"

namespace zun
{

CAudioExtParam* CAudioWrapper::extParam(int32_t index) const
{
    return m_objects.extParams && index >= 0 && index < m_objects.extParams->params().count()
               ? m_objects.extParams->params()[index]
               : nullptr;
}

int32_t CAudioWrapper::paramCount() const
{
    return m_objects.extParams ? m_objects.extParams->params().count() : 0;
}

CString CAudioWrapper::paramName(int32_t index) const
{
    CAudioExtParam* p = extParam(index);
    return p ? p->extTitle() : CString();
}

CString CAudioWrapper::paramShortTitle(int32_t index) const
{
    CAudioExtParam* p = extParam(index);
    return p ? p->extName() : CString();
}

CString CAudioWrapper::paramUnitLabel(int32_t index) const
{
    CAudioExtParam* p = extParam(index);
    return p ? p->getUnitLabel() : CString();
}

int32_t CAudioWrapper::paramStepCount(int32_t index) const
{
    CAudioExtParam* p = extParam(index);
    return p ? p->stepCount() : 0;
}

CString CAudioWrapper::paramGroupName(int32_t index) const
{
    CAudioExtParam* p = extParam(index);
    return p ? p->unitName() : CString();
}

int32_t CAudioWrapper::paramAtListPosition(int32_t position) const
{
    if (!m_objects.extParams || position < 0 || position >= m_objects.extParams->listed().count())
        return position;
    CAudioExtParam* p = m_objects.extParams->listed()[position];
    // Without ids the list position is the index.
    return p->extId() >= 0 ? p->extId() : position;
}

double CAudioWrapper::paramDefaultNormalized(int32_t index) const
{
    CAudioExtParam* p = extParam(index);
    return p ? p->getDefaultNormalized() : 0.0;
}

double CAudioWrapper::paramNormalized(int32_t index) const
{
    CAudioExtParam* p = extParam(index);
    return p ? p->normalizedValue() : 0.0;
}

void CAudioWrapper::setParamNormalized(int32_t index, double normalized)
{
    CAudioExtParam* p = extParam(index);
    if (!p)
        return;
    // The host's own change: what it moves besides is no user's edit either.
    if (isMainThread())
    {
        CHostRefreshScope refresh(*this);
        p->setNormalizedValue(normalized);
    }
    else
        p->setNormalizedFromAudio(normalized);
}

void CAudioWrapper::prepareHostChange(void* owner, const CAudioParam* param, const CAudioParamChange& change)
{
    auto* w = static_cast<CAudioWrapper*>(owner);
    // Only the host's own main-thread calls: the editor's edits come with the
    // passes of its run loop, and the audio side's values are its own.
    if (!w->m_graph.preparer || w->m_hostLink.refreshDepth <= 0 || !w->isMainThread())
        return;
    // The first element of group 0: the one value of the settings that move
    // whole pieces of the graph.
    if (change.dataType != CAudioParamFormat::kNumeric || change.start != 0 || change.count < 1 ||
        !change.values || (change.group != 0 && change.group != CAudioParamChange::kAllGroups))
        return;
    w->m_hostLink.toPrepare[param] = change.values[0];
}

void CAudioWrapper::prepareHostChanges()
{
    if (m_hostLink.toPrepare.isEmpty())
        return;
    // The audio side may see a value before its piece is made: the change then
    // holds the old setting until the piece is here, which is now.
    CTreeMap<const CAudioParam*, double> values;
    values.swap(m_hostLink.toPrepare);
    if (m_graph.preparer)
        for (const auto& node : values)
            m_graph.preparer->prepareChange(node.key, node.value);
}

void CAudioWrapper::publishHostValues()
{
    if (!m_objects.extParams || !m_hostLink.valuesParked.exchange(false, std::memory_order_acq_rel))
        return;
    // Preset selectors first, whatever the order of the host's queue: a moved one
    // loads its preset, and the stage values that came with it are applied
    // after it, on the audio side too, where the preset's values arrive later.
    bool selected = false;
    for (CAudioExtParam* p : m_objects.extParams->params())
        if (p->selectsPreset())
            selected = p->publishHostValue() || selected;
    for (CAudioExtParam* p : m_objects.extParams->params())
        if (!p->selectsPreset())
            (void)p->publishHostValue(selected);
}

CString CAudioWrapper::paramToText(int32_t index, double normalized) const
{
    CAudioExtParam* p = extParam(index);
    return p ? p->normalizedToText(normalized) : CString();
}

bool CAudioWrapper::paramFromText(int32_t index, const CString& text, double& normalized) const
{
    CAudioExtParam* p = extParam(index);
    double value = 0.0;
    if (!p || !p->textToNormalized(text, value))
        return false;
    normalized = value;
    return true;
}

} // namespace zun
