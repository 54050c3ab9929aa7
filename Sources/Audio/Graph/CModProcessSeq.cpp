/*
 * Runs an ordered list of children as one process. insertEntry and takeEntry change m_entries and
 * m_chain together at the same index, so an index means the same child in both. Creation is kept
 * apart from splicing: makeEntry works only on its arguments, and insertEntry then takes the
 * finished entry.
 */
#include "Audio/Graph/CModProcessSeq.h"

#include "Audio/Graph/CAudioProcessDefBase.h"

namespace zun
{

CModProcessSeq::CModProcessSeq() noexcept
{
    isLeaf = false;
    m_hasSettledRun = true;
}

CModProcessSeq::~CModProcessSeq()
{
    for (int i = m_entries.count() - 1; i >= 0; --i)
        delete m_entries[i];
    m_entries.clear();
}

CError* CModProcessSeq::init()
{
    // insertEntry attaches the chain too, so whichever runs first does it and the other finds the
    // tail in place.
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

void CModProcessSeq::processSettled(uint32_t length) noexcept
{
    gatherSettled(length);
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
    // The counter advances even if creation fails, and removal does not lower it. With owner
    // "seq", name "eq" and counter 3 the child is "seq.eq3".
    CSeqEntry* e = makeEntry(processName(), name, def, numbering ? int64_t(creationCounter++) : -1, context,
                             groupIndex, element < 0 ? elementIndex : uint32_t(element), pool, m_failed);
    insertEntry(index, e);
    return e->process != nullptr;
}

CSeqEntry* CModProcessSeq::makeEntry(const CString& ownerName, const char* name,
                                     const CAudioProcessDefBase* def, int64_t number,
                                     CAudioProcessContext* context, uint32_t group, uint32_t element,
                                     CAudioBufferPool* pool, int& failed)
{
    auto* e = new CSeqEntry;
    e->name = ownerName;
    e->name.append(".");
    e->name.append(name);
    if (number >= 0)
        e->name.append(CString(int(number)));

    CAudioProcessBase* p = nullptr;
    // The child is given the address of e->name, so the name is complete by now and the entry must
    // outlive the process; its destructor deletes the process before the name goes.
    CError* error =
        def ? def->createInstance(&p, &e->name, context, group, element, pool, false, false)
            : raiseError("@zunstr_CModProcessSeq_insertProcess_NoDef No definition for process '%1'.",
                         {e->name});
    if (error)
    {
        // Skipped, not used: a half-made child must not run.
        error = passError(error, ownerName);
        reportAndDeleteErrors(error);
        delete p;
        p = nullptr;
        ++failed;
    }
    e->process = p;
    return e;
}

void CModProcessSeq::insertEntry(int index, CSeqEntry* e)
{
    if (!m_chain.tail())
        m_chain.attach(*this);
    // An index out of range appends: with three entries, -1 and 7 both become 3.
    if (index < 0 || index > m_entries.count())
        index = m_entries.count();
    // This add only makes room. Inserting E at 1 into A B C gives A B C E, the shift makes it A B
    // B C, and the final store A E B C.
    m_entries.add(e);
    for (int i = m_entries.count() - 1; i > index; --i)
        m_entries[i] = m_entries[i - 1];
    m_entries[index] = e;
    m_chain.insert(index, e->process);
}

void CModProcessSeq::removeProcess(int index)
{
    // For a bad index takeEntry returns null, and deleting null does nothing.
    delete takeEntry(index);
}

CSeqEntry* CModProcessSeq::takeEntry(int index)
{
    if (index < 0 || index >= m_entries.count())
        return nullptr;
    CSeqEntry* e = m_entries[index];
    m_entries.removeAt(index);
    // Unlinked here, so the caller can delete the entry without links still leading to the child.
    if (CAudioProcessBase* p = m_chain.remove(index))
        p->unlink();
    return e;
}

} // namespace zun
