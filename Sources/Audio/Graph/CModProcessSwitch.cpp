#include "Audio/Graph/CModProcessSwitch.h"

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Processes/CAudioModule.h"

#include <cmath>

namespace zun
{

namespace
{

int32_t roundedValue(const CAudioParamStorage* s, uint32_t group, uint32_t element) noexcept
{
    const double v = s ? s->getValue(int(group), int(element), 0, 0.0) : 0.0;
    if (std::isnan(v))
        return 0;
    return CAudioModule::roundHalfAway(std::fmin(std::fmax(v, -1e9), 1e9));
}

} // namespace

// ---------------------------------------------------------------------------
// Definition

CError* CModProcessSwitchDef::initChilds()
{
    if (CError* e = CAudioProcessDefBase::initChilds())
        return passError(e, getFullName());
    defaultIndex = getAttrInt("def-index");
    isAllpassBank = getAttrBool("is-allpass-bank");
    const CString& defaultName = getAttrString("def-child-name");
    CObjArray<CString> items;
    getAttrString("process-list").split(items, ';', true);
    for (int i = 0; i < items.count(); ++i)
    {
        const CString& item = items[i];
        const int colon = item.find(CString(":"));
        if (colon < 0)
            return passError(raiseError("@zunstr_CModProcessSwitchDef_init_NoIndex No index delimiter ':' "
                                        "found in item #%1.",
                                        {CString(i)}),
                             getFullName());
        const CString indexText = item.mid(0, colon);
        bool ok = false;
        const int32_t index = indexText.toInt(-1, &ok);
        if (!ok || index < 0)
            return passError(
                raiseError("@zunstr_CModProcessSwitchDef_init_IndexError Invalid index value '%1' "
                           "in item #%2.",
                           {indexText, CString(i)}),
                getFullName());
        if (m_alternatives.contains(index))
            return passError(raiseError("@zunstr_CModProcessSwitchDef_init_IndexDupeError Duplicate index "
                                        "value '%1' used in item #%2.",
                                        {indexText, CString(i)}),
                             getFullName());
        CSwitchAlternative& alt = m_alternatives[index];
        alt.index = index;
        CString path = item.mid(colon + 1);
        const int eq = path.find(CString("="));
        if (eq >= 0)
        {
            alt.childName = path.mid(eq + 1);
            path = path.mid(0, eq);
        }
        if (alt.childName.isEmpty())
            alt.childName = defaultName;
        if (CError* e = findObjectChecked(alt.definition, path))
            return passError(e, getFullName());
    }
    return nullptr;
}

CAudioProcessBase* CModProcessSwitchDef::createProcess() const
{
    return new CModProcessSwitch;
}

const CSwitchAlternative* CModProcessSwitchDef::choose(int32_t index) const noexcept
{
    if (const auto* node = m_alternatives.find(index))
        return &node->value;
    if (const auto* node = m_alternatives.find(defaultIndex))
        return &node->value;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Process

CModProcessSwitch::CModProcessSwitch() noexcept
{
    isLeaf = false;
}

CModProcessSwitch::~CModProcessSwitch()
{
    for (int i = m_children.count() - 1; i >= 0; --i)
        delete m_children[i];
    m_children.clear();
}

CError* CModProcessSwitch::init()
{
    if (!m_chain.tail())
        m_chain.attach(*this);
    return nullptr;
}

void CModProcessSwitch::registerParams()
{
    allocParamById(0, &m_selector, &m_selectorMask);
    allocParamById(1, &m_count, &m_countMask);
}

void CModProcessSwitch::reset() noexcept
{
    CAudioProcessBase::reset();
    m_chain.resetAll();
    m_running = false;
}

void CModProcessSwitch::process() noexcept
{
    gatherInputs();
    releaseInputs();
    m_chain.processAll();
    if (!isSilentPass())
        m_running = true;
}

void CModProcessSwitch::unlink()
{
    m_chain.dropForwards();
    m_chain.unlinkAll();
    CAudioProcessBase::unlink();
}

void CModProcessSwitch::update() noexcept
{
    if (!m_chain.tail())
        return;
    if (formatChanged)
        m_chain.refreshForwards();
    if (m_switchDue)
    {
        m_switchDue = 0;
        m_switchScheduled = false;
        rebuild(m_pendingIndex, m_pendingCount);
        m_chain.tail()->startFadeIn();
    }
    if (m_selectorMask == 0 && m_countMask == 0)
        return;
    const int32_t index = roundedValue(m_selector, groupIndex, elementIndex);
    const int32_t count = roundedValue(m_count, groupIndex, elementIndex);
    if (m_switchScheduled)
    {
        // The latest values win when the fade ends.
        m_pendingIndex = index;
        m_pendingCount = count;
        return;
    }
    if (index == m_currentIndex && count == m_currentCount)
        return;
    if (!m_running)
    {
        rebuild(index, count);
        return;
    }
    m_pendingIndex = index;
    m_pendingCount = count;
    m_switchScheduled = true;
    m_chain.tail()->startFadeOut();
    scheduleFlag(m_chain.tail()->fadeSeconds(), &m_switchDue);
}

void CModProcessSwitch::tearDown()
{
    m_chain.dropForwards();
    for (int i = m_children.count() - 1; i >= 0; --i)
    {
        if (CAudioProcessBase* p = m_chain.remove(i))
            p->unlink();
        delete m_children[i];
    }
    m_children.clear();
}

void CModProcessSwitch::rebuild(int32_t index, int32_t count)
{
    if (index == m_currentIndex && count == m_currentCount)
        return;
    m_currentIndex = index;
    m_currentCount = count;
    tearDown();
    const auto* def = objectAs<CModProcessSwitchDef>(const_cast<CAudioProcessDefBase*>(definition));
    const CSwitchAlternative* alt = def ? def->choose(index) : nullptr;
    if (!alt || !alt->definition)
        return;
    int64_t n = def->isAllpassBank ? int64_t(count) - int64_t(elementIndex) - 1 : 1;
    if (n < 1)
        return;
    if (n > kMaxChildren)
        n = kMaxChildren;
    m_childName = processName();
    if (!alt->childName.isEmpty())
    {
        m_childName.append(".");
        m_childName.append(alt->childName);
    }
    const uint32_t first = elementIndex + (def->isAllpassBank ? 1u : 0u);
    for (int k = 0; k < int(n); ++k)
    {
        CAudioProcessBase* p = nullptr;
        if (CError* e = alt->definition->createInstance(&p, &m_childName, context, groupIndex,
                                                        first + uint32_t(k), pool, false, false))
        {
            // Skipped, not used: a half-made child must not run.
            e = passError(e, processName());
            reportErrors(e);
            deleteError(e);
            delete p;
            p = nullptr;
            ++m_failed;
        }
        m_children.add(p);
        m_chain.insert(k, p);
    }
    m_chain.refreshForwards();
}

} // namespace zun
