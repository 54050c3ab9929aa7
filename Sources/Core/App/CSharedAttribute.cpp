/*
 * Keeps one attribute of an object equal to one item of an app-data store. Init picks the store,
 * reads the names and starts the listener. From then on a write travels from the store to the
 * listener, which posts "update", and the handler reads the item again and sets the attribute.
 */
#include "Core/App/CSharedAttribute.h"

#include "Core/Text/CError.h"

namespace zun
{

void CSharedAttributeListener::onUpdate(const CUpdateRecord*)
{
    // The own writes come back too: the value stored is the value shown.
    CSharedAttribute* target = owner();
    if (!target)
        return;
    CAttrMap args;
    // The event carries no text, because the handler reads the item itself when it runs.
    target->postEvent(target->getFullName(), CString("update"), args);
}

CSharedAttribute::CSharedAttribute() noexcept
{
    m_listener.setOwner(this);
}

CSharedAttribute::~CSharedAttribute()
{
    // A notification on another thread must not reach a half-destroyed listener.
    m_listener.followItem(nullptr, g_emptyString);
}

void CSharedAttribute::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    // The name must stay the same as the one the listener posts.
    desc.addEvent<CSharedAttribute, &CSharedAttribute::onUpdate>("update");
}

CError* CSharedAttribute::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());

    // There is no default store: a text other than these three fails init.
    const CString& storageType = getAttrString("storage-type");
    if (storageType == "local")
        m_store = appDataLocal();
    else if (storageType == "group")
        m_store = appDataGroup();
    else if (storageType == "global")
        m_store = appDataGlobal();
    else
        return passError(
            raiseError("@zunstr_CSharedAttribute_init_InvalidStorageType Invalid storage type \"%1\" "
                       "specified.",
                       {storageType}),
            getFullName());
    if (!m_store)
        return passError(
            raiseError("@zunstr_CSharedAttribute_init_NoStorage Storage \"%1\" is not available.",
                       {storageType}),
            getFullName());

    m_attributeName = getAttrString("attribute");
    if (m_attributeName.isEmpty())
        return passError(
            raiseError("@zunstr_CSharedAttribute_init_NoAttribute No attached attribute name specified."),
            getFullName());
    m_dataName = getAttrString("data-name");
    if (m_dataName.isEmpty())
        m_dataName = getName();
    m_defaultValue = getAttrString("def-value");

    // Following starts before the first read, so a write that lands in between still posts an
    // update. The names must be set by now, as onUpdate uses them.
    m_listener.followItem(m_store, m_dataName);
    return passError(onUpdate(), getFullName());
}

void CSharedAttribute::uninit()
{
    // Unlinked first, so that no notification arrives while the base shuts down.
    m_listener.followItem(nullptr, g_emptyString);
    CObject::uninit();
}

CError* CSharedAttribute::onUpdate()
{
    // Without a bound store, as before init, an update does nothing and is no error.
    if (!m_store)
        return nullptr;
    CString text;
    // A failed read returns here and leaves the attribute at its last value.
    if (CError* e = m_store->readString(m_dataName, m_defaultValue, text))
        return passError(e, getFullName());
    return passError(setAttr(m_attributeName, text, true), getFullName());
}

CError* CSharedAttribute::storeValue(const CString& text)
{
    if (!m_store)
        return nullptr;
    // The attribute is not set here; it changes when the update event comes back.
    return passError(m_store->writeString(m_dataName, text, this), getFullName());
}

} // namespace zun
