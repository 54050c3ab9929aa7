#include "Audio/Graph/CModProcessSeq.h"

#include "Audio/Graph/CAudioProcessDefBase.h"

namespace zun
{

CModProcessSeq::CModProcessSeq() noexcept
{
    isLeaf = false;
}

CModProcessSeq::~CModProcessSeq()
{
    for (int i = m_entries.count() - 1; i >= 0; --i)
        delete m_entries[i];
    m_entries.clear();
}

CError* CModProcessSeq::init()
{
    if (!m_chain.tail())
        m_chain.attach(*this);
    return nullptr;
}

void CModProcessSeq::reset() noexcept
{
    CAudioProcessBase::reset();
    m_chain.resetAll();
}

void CModProcessSeq::process() noexcept
{
    gatherInputs();
    releaseInputs();
    m_chain.processAll();
}

void CModProcessSeq::unlink()
{
    m_chain.unlinkAll();
    CAudioProcessBase::unlink();
}

bool CModProcessSeq::insertProcess(int index, const char* name, const CAudioProcessDefBase* def,
                                   int32_t element)
{
    if (!m_chain.tail())
        m_chain.attach(*this);
    if (index < 0 || index > m_entries.count())
        index = m_entries.count();
    auto* e = new CSeqEntry;
    e->name = processName();
    e->name.append(".");
    e->name.append(name);
    if (numbering)
        e->name.append(CString(int(creationCounter++)));
    m_entries.add(e);
    for (int i = m_entries.count() - 1; i > index; --i)
        m_entries[i] = m_entries[i - 1];
    m_entries[index] = e;

    CAudioProcessBase* p = nullptr;
    CError* error =
        def ? def->createInstance(&p, &e->name, context, groupIndex,
                                  element < 0 ? elementIndex : uint32_t(element), pool, false, false)
            : raiseError("@zunstr_CModProcessSeq_insertProcess_NoDef No definition for process '%1'.",
                         {e->name});
    if (error)
    {
        // Skipped, not used: a half-made child must not run.
        error = passError(error, processName());
        reportErrors(error);
        deleteError(error);
        delete p;
        p = nullptr;
        ++m_failed;
    }
    e->process = p;
    m_chain.insert(index, p);
    return p != nullptr;
}

void CModProcessSeq::removeProcess(int index)
{
    if (index < 0 || index >= m_entries.count())
        return;
    CSeqEntry* e = m_entries[index];
    m_entries.removeAt(index);
    if (CAudioProcessBase* p = m_chain.remove(index))
        p->unlink();
    delete e;
}

} // namespace zun
