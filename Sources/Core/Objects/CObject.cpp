/*
 * Builds and runs the object tree: creating children, naming and finding them, setting attributes
 * and binding objects to each other. addChild attaches a child; init then stores the template's
 * and scheme's attributes with their setters queued, initAttrs runs that queue and builds the
 * template's children, and initChilds closes the sequence. The attribute setters store the value,
 * pass it to applyAttr for the class's setter and then to notifyAttrLinks for bound objects. Reads
 * look in the object's own map first and then in a set shared between objects. Objects are ended
 * through release, which undoes bindings before deleting.
 */
#include "Core/Objects/CObject.h"

#include "Core/Objects/CAttrArgs.h"
#include "Core/Objects/CDataElement.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Objects/CXMLStringTable.h"

#include <cstdio>

namespace zun
{

// Start of "shared::" paths, which find nothing while this is null. Objects that reach initChilds
// during that time become read-only.
CObject* g_sharedObject = nullptr;

namespace
{

// The setter field's mark for "this class has no setter of this name".
CAttrSetter noSetter() noexcept
{
    // The mark is compared, not called: applyAttr returns on it before it can run or queue the
    // entry.
    return reinterpret_cast<CAttrSetter>(uintptr_t(1));
}

// A reference whose value holds references again could expand for ever; so could
// a chain of bindings that leads back to itself.
constexpr int kMaxRefExpansions = 256;
// 1,048,576 characters. The length is tested before each replacement, so one inserted value may
// carry the text past the limit, and the next reference then fails.
constexpr int kMaxExpandedLength = 1 << 20;
constexpr int kMaxBindingDepth = 64;
// Counts nested notifications across all objects on this thread, since a loop of bindings runs
// through several objects.
thread_local int t_bindingDepth = 0;

// "item#3" gives "item" and 3. Both "item" and "item#0" give 0, so they name the same child;
// childName writes number 0 as the bare base.
void splitName(const CString& name, CString& base, int32_t& number)
{
    const int hash = name.find(CString("#"), 0);
    if (hash < 0)
    {
        base = name;
        number = 0;
        return;
    }
    base = name.mid(0, hash);
    number = name.mid(hash + 1).toInt(0, nullptr);
}

CString childName(const CString& base, int32_t number)
{
    if (number == 0)
        return base;
    CString name(base);
    name.appendChar('#');
    name.append(CString(number, 0, 10));
    return name;
}

bool startsWith(const CString& text, const char* prefix)
{
    for (int i = 0; prefix[i]; ++i)
        if (i >= text.length() || text.charAt(i) != uint8_t(prefix[i]))
            return false;
    return true;
}

int indexOfChar(const CString& text, uint32_t c, int from)
{
    for (int i = from; i < text.length(); ++i)
        if (text.charAt(i) == c)
            return i;
    return -1;
}

int lastIndexOfChar(const CString& text, uint32_t c)
{
    for (int i = text.length() - 1; i >= 0; --i)
        if (text.charAt(i) == c)
            return i;
    return -1;
}

// An attribute of this object or, unless ownOnly, of its nearest ancestor that has it.
CAttrValue* findInherited(const CObject* from, const CString& name, bool ownOnly)
{
    for (const CObject* o = from; o; o = ownOnly ? nullptr : o->parent())
    {
        if (CAttrValue* v = o->readAttr(name))
            return v;
    }
    return nullptr;
}

// Returns a copy, as getString's reference would change with the next store to the value.
CString stringFormOf(CAttrValue& value)
{
    return value.getString();
}

// A template's bytes must hold a normal element: a data element there would make
// each instance a template of itself and its building would never end.
CError* checkTemplateElement(const CDataElement& d)
{
    // A block shorter than five bytes fails before byte 4 is read.
    if (d.size < 5 || d.data[4] != 0)
        return raiseError("@zunstr_CObject_init_BadTemplate Run-time template '%1' holds no element.",
                          {d.tag});
    return nullptr;
}

} // namespace

CObject::~CObject()
{
    // attach copies the m_rootInfo pointer to each child, so just the root may delete it. A
    // released child still has m_parent set here, because detachFromParent does not clear it.
    if (!m_parent && m_rootInfo && m_root == this)
        delete m_rootInfo;
    delete m_dataElement;
    if (m_sharedAttrs)
        m_sharedAttrs->release();
}

CObject* CObject::createPlainObject()
{
    return new CObject;
}

void CObject::initHandlerTable(CClassDesc& desc)
{
    desc.addEventWithArgs<CObject, &CObject::onReleaseChildBridged>("release-child-bridged");
}

// ---------------------------------------------------------------------------
// Lifecycle

CError* CObject::init()
{
    if (m_templateObject && m_templateObject->m_dataElement)
    {
        // The template's attributes only, deferred, before the scheme.
        const CDataElement* d = m_templateObject->m_dataElement;
        if (CError* e = checkTemplateElement(*d))
            return passError(e, getFullName());
        // Bytes the element owns go with it while its table stays: only bytes
        // that stay for the table's life may key its shared attribute sets.
        CXMLCursor cursor{d->data, d->data + d->size};
        if (CError* e = readXMLElement(cursor, d->table, true, false, true, false, true, !d->owned))
            return passError(e, getFullName());
    }
    // Applied after the template, so the scheme's value wins where both give the same attribute.
    // The setters stay queued until initAttrs.
    if (m_scheme)
    {
        if (CError* e = applyScheme(*m_scheme, false))
            return passError(e, getFullName());
    }
    m_state = kInitDone;
    return nullptr;
}

CError* CObject::initAttrs()
{
    // The queue runs before the template's children are built, since references in the children
    // may inherit attributes from this object.
    if (CError* e = applyQueuedAttrs())
        return passError(e, getFullName());
    m_state = kAttrsDone;
    if (m_templateObject && m_templateObject->m_dataElement)
    {
        // A fresh copy of the template's children, each built completely.
        const CDataElement* d = m_templateObject->m_dataElement;
        if (CError* e = checkTemplateElement(*d))
            return passError(e, getFullName());
        CXMLCursor cursor{d->data, d->data + d->size};
        if (CError* e = readXMLElement(cursor, d->table, true, false, true, true, false, !d->owned))
            return passError(e, getFullName());
    }
    return nullptr;
}

CError* CObject::initChilds()
{
    // From here on a read-only object refuses new children with an error, while setting an
    // attribute on it does nothing and reports success.
    m_readOnly = g_sharedObject == nullptr;
    m_state = kChildsDone;
    return nullptr;
}

CError* CObject::onChildAdded(CObject*)
{
    return nullptr;
}

void CObject::removeChild(CObject* child)
{
    for (int i = 0; i < m_children.count(); ++i)
    {
        if (m_children[i] == child)
        {
            m_children.removeAt(i);
            break;
        }
    }
    // The name maps are searched by the child's current name, so this must run before the child
    // loses its attributes.
    const CString name = child->getName();
    CString base;
    int32_t number = 0;
    splitName(name, base, number);
    if (auto* numbers = m_childNames.find(base))
    {
        auto* entry = numbers->value.find(number);
        // The number becomes free again: with "item" and "item#1" present, removing "item" lets
        // the next child added as "item" take number 0. The pointer test keeps an entry that
        // belongs to another object.
        if (entry && entry->value == child)
            numbers->value.eraseNode(entry);
        if (numbers->value.isEmpty())
            m_childNames.eraseNode(numbers);
    }
    if (child->m_dataElement)
    {
        // Another template registered under the same name stays.
        if (auto* t = m_namedTemplates.find(name); t && t->value == child)
            m_namedTemplates.eraseNode(t);
    }
}

void CObject::uninit()
{
    // Bindings are raw pointers on both sides: m_boundTo holds the objects this one listens to,
    // m_boundObjects those that listen to it. Each loop erases this object from the other side's
    // map, so its own map is not changed while being walked.
    dropSubscriptions();
    for (auto& target : m_boundTo)
        target.key->m_boundObjects.erase(this);
    for (auto& bound : m_boundObjects)
        bound.key->m_boundTo.erase(this);
    m_boundTo.clear();
    m_boundObjects.clear();
}

void CObject::detachFromParent()
{
    if (m_parent)
        m_parent->removeChild(this);
}

CError* CObject::onLinkedAttrChange(CObject*, const CString& name, CAttrValue& value)
{
    // Setting the local attribute also notifies the objects bound to this one, so a change travels
    // along a chain of bindings.
    return passError(setAttrValue(name, value, true), getFullName());
}

CError* CObject::onReleaseChildBridged(CAttrMap& args)
{
    const auto* sender = args.find("sender");
    if (!sender)
        return nullptr;
    // Copied because getString may fill the value's cache and cannot be called on a const value.
    CAttrValue value = sender->value;
    CObject* object = findObject(value.getString());
    if (!object)
        return nullptr;
    // The path may meanwhile name a newer object, so an id that was sent must match too. The cast
    // compares the bits: an integer of -1 matches id 0xFFFFFFFF. Without "sender-id" the path
    // alone decides.
    if (CAttrValue* id = findAttr(args, "sender-id"); id && uint32_t(id->getInt()) != object->objectId())
        return nullptr;
    object->release();
    return nullptr;
}

// ---------------------------------------------------------------------------
// Tree

void CObject::attach(CObject* child, const CString& tag, CObject* templateObject, const CClassDesc& desc)
{
    // These point into the descriptor instead of copying it, so it must outlive the child.
    child->m_attrSetters = &desc.attrSetters;
    child->m_eventHandlers = &desc.eventHandlers;
    child->m_pendingSetters = nullptr;
    child->m_parent = this;
    child->m_rootInfo = m_rootInfo;
    // Without root info there is no counter to draw from, and such objects share the id
    // 0xFFFFFFFF.
    child->m_objectId = m_rootInfo ? m_rootInfo->takeObjectId() : 0xFFFFFFFFu;
    child->m_root = m_root ? m_root : this;
    child->m_creatorTag = tag;
    child->m_templateObject = templateObject;
    child->m_scheme = nullptr;
}

CError* CObject::addChild(CObject*& out, const CString& tag, const CString& name, bool useTemplates)
{
    if (m_readOnly)
        return passError(
            raiseError("@zunstr_CObject_addChild_ReadOnly Error adding child to read-only object."),
            getFullName());

    // A template with a data element supplies the class: its element's tag, not the requested tag,
    // selects the creator.
    CObject* templateObject = useTemplates ? findTemplate(tag) : nullptr;
    CString classTag = tag;
    if (templateObject && templateObject->m_dataElement)
        classTag = templateObject->m_dataElement->tag;

    const CCreator* creator = findCreator(classTag);
    CObject* child = creator ? creator->create() : nullptr;
    if (!child)
    {
        // An unknown tag is not an error. It gives a plain object with the base descriptor, and a
        // log line unless the tag is "template" or "content".
        child = createPlainObject();
        if (!(classTag == "template") && !(classTag == "content"))
        {
            char line[1024];
            // The narrow copies are named variables because c_str must stay valid during the
            // snprintf call.
            const CString narrowName = name.toNarrow();
            const CString narrowTag = classTag.toNarrow();
            std::snprintf(line, sizeof line, "Creating CObject '%s' (tag '%s')", narrowName.c_str(),
                          narrowTag.c_str());
            logLineWithContext(line, getFullName());
        }
    }
    attach(child, (creator && templateObject) ? classTag : tag, templateObject,
           creator && creator->desc ? *creator->desc : baseClassDesc());
    // Set before onChildAdded can fail, so a caller may receive both an error and a child that is
    // already in the tree.
    out = child;

    CString base;
    int32_t number = 0;
    splitName(name, base, number);
    auto& numbers = m_childNames[base];
    if (numbers.contains(number))
    {
        // One past the highest number taken: the rightmost node.
        const CTreeNodeBase* highest = numbers.rootNode();
        while (highest->right)
            highest = highest->right;
        // Gaps are not filled: with "item", "item#1" and "item#5" present, another "item" becomes
        // "item#6".
        number = static_cast<const CTreeMap<int32_t, CObject*>::Node*>(highest)->key + 1;
    }
    numbers[number] = child;
    const CString ownName = childName(base, number);
    const CString& parentName = getFullName();
    CString fullName = parentName.isEmpty() ? ownName : parentName + "." + ownName;
    // Written straight into the map, so no setter runs and no bound object is told. A name such as
    // "12" is stored as an integer but still reads back as "12", since setText converts canonical
    // numbers only.
    child->m_attributes["full-name"].setText(fullName);
    // The child joins the list and the name map before onChildAdded, so that method can already
    // find it.
    m_children.add(child);

    if (CError* e = onChildAdded(child))
        return passError(e, getFullName());
    return nullptr;
}

void CObject::release()
{
    uninit();
    // Each child's release removes it from m_children, so the loop walks a copy. The children go
    // in reverse order, last added first.
    CArray<CObject*> children;
    children.ensureRoomFor(m_children.count());
    for (CObject* c : m_children)
        children.add(c);
    for (int i = children.count() - 1; i >= 0; --i)
        children[i]->release();
    detachFromParent();
    // The object must come from new, and the caller must not touch it after this call.
    delete this;
}

void CObject::initRoot(CRootObjectInfo* info)
{
    m_parent = nullptr;
    m_root = this;
    m_scheme = nullptr;
    m_templateObject = nullptr;
    m_attrSetters = &baseClassDesc().attrSetters;
    m_eventHandlers = &baseClassDesc().eventHandlers;
    m_pendingSetters = nullptr;
    // The root owns the info from here on: with no parent and m_root set to itself, its destructor
    // deletes it.
    setRootInfo(info);
}

void CObject::setRootInfo(CRootObjectInfo* info)
{
    // attach copies this pointer and draws the child's id from it, so children added earlier keep
    // what they had.
    m_rootInfo = info;
    m_objectId = info ? info->takeObjectId() : 0xFFFFFFFFu;
}

// ---------------------------------------------------------------------------
// Names and paths

const CString& CObject::getFullName() const noexcept
{
    if (CAttrValue* v = readAttr("full-name"))
        return v->getString();
    return g_emptyString;
}

CString CObject::getName() const
{
    const CString& full = getFullName();
    // The name is the part after the last dot: "main.list.item#2" gives "item#2".
    const int dot = lastIndexOfChar(full, '.');
    return dot < 0 ? full : full.mid(dot + 1);
}

// Three forms are understood: "item" takes the lowest number present, "item#" the highest, and
// "item#2" exactly that one. A suffix that is not a number finds nothing.
CObject* CObject::findChild(const CString& name) const
{
    const int hash = name.find(CString("#"), 0);
    const CString base = hash < 0 ? name : name.mid(0, hash);
    auto* numbers = m_childNames.find(base);
    if (!numbers || numbers->value.isEmpty())
        return nullptr;
    if (hash < 0)
        return numbers->value.first()->value;
    if (hash == name.length() - 1)
    {
        CObject* highest = nullptr;
        for (auto& n : numbers->value)
            highest = n.value;
        return highest;
    }
    bool ok = false;
    const int32_t number = name.mid(hash + 1).toInt(0, &ok);
    if (!ok)
        return nullptr;
    auto* n = numbers->value.find(number);
    return n ? n->value : nullptr;
}

// A path starts at this object only if it begins with '.' or '^'; a plain "main.list" starts at
// the root just as "/main.list" does. The index is moved past a prefix: 8 characters for
// "shared::", 1 for '/'. The path must not be empty, which both callers test first.
const CObject* CObject::pathStart(const CString& path, int& index) const
{
    const uint32_t c0 = path.charAt(0);
    if (c0 == '.' || c0 == '^')
        return this;
    if (startsWith(path, "shared::"))
    {
        index = 8;
        return g_sharedObject;
    }
    if (c0 == '/')
        index = 1;
    return m_root ? m_root : this;
}

// Each '^' steps to the parent and each dot ends a child name. "^list.item#2" goes to the parent,
// then its child "list", then that object's "item#2". Empty names between dots are skipped, so "."
// is the object itself and "/" the root. A missing step gives null.
CObject* CObject::findObject(const CString& path) const
{
    const int n = path.length();
    if (n == 0)
        return nullptr;
    int i = 0;
    const CObject* current = pathStart(path, i);
    if (!current)
        return nullptr;
    int start = i;
    // The extra pass at i == n closes the last name as a dot would; c is then 0, so the path is
    // not read past its end.
    for (; i <= n; ++i)
    {
        const uint32_t c = i < n ? path.charAt(i) : 0;
        if (i < n && c == '^')
        {
            current = current->m_parent;
            if (i == n - 1 || !current)
                return const_cast<CObject*>(current);
            start = i + 1;
        }
        else if (i == n || c == '.')
        {
            if (i > start)
            {
                current = current->findChild(path.mid(start, i - start));
                if (!current)
                    return nullptr;
            }
            start = i + 1;
        }
    }
    return const_cast<CObject*>(current);
}

// Walks like findObject, but the target need not exist. If "main.list" is found and has no child
// "new", the path "main.list.new.x" gives the full name of list, a dot and the rest "new.x" as
// written. An empty result means that there was no start or that '^' went above the root.
CString CObject::getAbsolutePath(const CString& path) const
{
    const int n = path.length();
    if (n == 0)
        return CString();
    int i = 0;
    const CObject* current = pathStart(path, i);
    if (!current)
        return CString();
    int start = i;
    for (; i <= n; ++i)
    {
        const uint32_t c = i < n ? path.charAt(i) : 0;
        if (i < n && c == '^')
        {
            current = current->m_parent;
            if (!current)
                return CString();
            if (i == n - 1)
                return current->getFullName();
            start = i + 1;
        }
        else if (i == n || c == '.')
        {
            if (i > start)
            {
                const CObject* next = current->findChild(path.mid(start, i - start));
                if (!next)
                    return current->getFullName() + "." + path.mid(start);
                current = next;
            }
            start = i + 1;
        }
    }
    return current->getFullName();
}

void CObject::findObjectFullName(const CString& path, CString& out) const
{
    const CObject* o = findObject(path);
    out = o ? o->getFullName() : g_emptyString;
}

bool CObject::isInside(const CString& fullName) const
{
    if (fullName.isEmpty())
        return true;
    const CString& own = getFullName();
    const int n = fullName.length();
    // The dot must follow directly: "main.list" is inside "main", but "mainframe" has an 'f' at
    // index 4 and is not.
    if (own.length() < n + 1 || own.charAt(n) != '.')
        return false;
    for (int i = 0; i < n; ++i)
        if (own.charAt(i) != fullName.charAt(i))
            return false;
    return true;
}

bool CObject::isWithin(const CString& fullName) const
{
    return fullName.isEmpty() || fullName == getFullName() || isInside(fullName);
}

// ---------------------------------------------------------------------------
// Attribute getters

CAttrValue* CObject::readAttr(const char* name) const noexcept
{
    // The value returned may belong to the shared set, so callers must not store into it.
    // findAttribute gives a copy of the object's own for that.
    if (CAttrValue* v = findAttr(m_attributes, name))
        return v;
    return m_sharedAttrs ? findAttr(m_sharedAttrs->values, name) : nullptr;
}

CAttrValue* CObject::readAttr(const CString& name) const noexcept
{
    if (auto* node = m_attributes.find(name))
        return &node->value;
    if (!m_sharedAttrs)
        return nullptr;
    auto* node = m_sharedAttrs->values.find(name);
    return node ? &node->value : nullptr;
}

CAttrValue* CObject::ownCopy(const CString& name, const CAttrValue& shared)
{
    CAttrValue& own = m_attributes[name];
    // The assignment leaves the new entry's setter bookkeeping empty, so applyAttr looks the
    // setter up in this object's class. Dropping the converted forms leaves just the stored one.
    own = shared;
    own.dropConvertedForms();
    return &own;
}

CAttrValue* CObject::findAttribute(const char* name)
{
    if (CAttrValue* v = findAttr(m_attributes, name))
        return v;
    CAttrValue* shared = m_sharedAttrs ? findAttr(m_sharedAttrs->values, name) : nullptr;
    return shared ? ownCopy(CString(name), *shared) : nullptr;
}

CAttrMap& CObject::attributes()
{
    if (m_sharedAttrs)
    {
        // Names the object already has are skipped, so its own values win over the shared ones.
        // The copying must finish before the reference is dropped, as that may free the set.
        for (auto& node : m_sharedAttrs->values)
            if (!m_attributes.contains(node.key))
                ownCopy(node.key, node.value);
        m_sharedAttrs->release();
        m_sharedAttrs = nullptr;
    }
    return m_attributes;
}

bool CObject::getAttrBool(const char* name) const
{
    // Goes through readAttr, so reading makes no own copy; a conversion is cached in the value
    // found, even a shared one.
    CAttrValue* v = readAttr(name);
    return v && v->getBool();
}

int32_t CObject::getAttrInt(const char* name) const
{
    CAttrValue* v = readAttr(name);
    return v ? v->getInt() : 0;
}

double CObject::getAttrDouble(const char* name) const
{
    CAttrValue* v = readAttr(name);
    return v ? v->getDouble() : 0.0;
}

const CString& CObject::getAttrString(const char* name) const
{
    CAttrValue* v = readAttr(name);
    return v ? v->getString() : g_emptyString;
}

void* CObject::getAttrPtr(const char* name) const
{
    CAttrValue* v = readAttr(name);
    // Gives null for a value of any type other than pointer.
    return v ? v->getPtr() : nullptr;
}

// ---------------------------------------------------------------------------
// Attribute setting

CError* CObject::expandAttrRefs(const CString& attrName, CString& text, bool& replaced)
{
    // Replaces one reference per round, starting at the last '{', so inner references come first.
    // With b holding 1, "{a{b}}" becomes "{a1}", and the next round reads a1. Inserted text is
    // searched again as well.
    replaced = false;
    for (int round = 0;; ++round)
    {
        const int open = lastIndexOfChar(text, '{');
        if (open < 0 || open == text.length() - 1)
            return nullptr;
        const int close = indexOfChar(text, '}', open + 1);
        // Text whose last '{' has no closing brace is left as it stands, including any references
        // before it.
        if (close < 0)
            return nullptr;
        if (round >= kMaxRefExpansions || text.length() > kMaxExpandedLength)
            return raiseError(
                "@zunstr_CObject_setAttr_RefLoop References in attribute '%1' do not come to an end.",
                {attrName});
        const int question = indexOfChar(text, '?', open + 1);
        CString ref, def;
        // In "{width?100}" the name is "width" and the default "100". A '?' after the closing
        // brace belongs to the text that follows.
        if (question >= 0 && question < close)
        {
            ref = text.mid(open + 1, question - open - 1);
            def = text.mid(question + 1, close - question - 1);
        }
        else
            ref = text.mid(open + 1, close - open - 1);

        // '@' reads this object alone, '*' binds to another object and ignores the default, and a
        // plain name also searches the ancestors.
        CString value;
        if (ref.length() > 0 && ref.charAt(0) == '@')
            value = resolveAttrRef(ref.mid(1), attrName, def, true);
        else if (ref.length() > 0 && ref.charAt(0) == '*')
            value = bindAttrRef(attrName, ref.mid(1));
        else
            value = resolveAttrRef(ref, attrName, def, false);
        text.replace(open, close - open + 1, value);
        replaced = true;
    }
}

CString CObject::resolveAttrRef(const CString& refText, const CString& attrName, const CString& def,
                                bool ownOnly) const
{
    // An empty reference means the attribute being set, so "{}" reads its earlier value or
    // inherits one. attrName is not empty here, because the setters return early on an empty name.
    const CString& ref = refText.isEmpty() ? attrName : refText;
    const CObject* from = this;
    CString name = ref;
    if (ref.charAt(0) == '/')
    {
        // "/main.list width" reads "width" from the object main.list. Without a blank the
        // attribute being set is read there. The default covers a missing object or attribute, not
        // one that is present but empty.
        const CString rest = ref.mid(1);
        const int blank = indexOfChar(rest, ' ', 0);
        const CString path = blank < 0 ? rest : rest.mid(0, blank);
        name = blank < 0 ? attrName : rest.mid(blank + 1);
        from = findObject(path);
        if (!from)
            return def;
    }
    CAttrValue* v = findInherited(from, name, ownOnly);
    return v ? stringFormOf(*v) : def;
}

CObject* CObject::findBindTarget(const CString& first) const
{
    if (first.charAt(0) == '/')
        return findObject(first.mid(1));
    // Looks among this object's children first, then among those of each ancestor, so the nearest
    // match wins. Of several with that base name, the lowest number is taken.
    for (const CObject* o = this; o; o = o->m_parent)
    {
        if (auto* numbers = o->m_childNames.find(first); numbers && !numbers->value.isEmpty())
            return numbers->value.first()->value;
    }
    return nullptr;
}

CString CObject::bindAttrRef(const CString& attrName, const CString& ref)
{
    CObjArray<CString> parts;
    ref.split(parts, ' ', true);
    if (parts.count() < 2)
        return CString();
    CObject* target = findBindTarget(parts[0]);
    // A read-only target ignores sets and so would have no change to report.
    if (!target || target->m_readOnly || target == this)
        return CString();
    // For "{*slider value}" in attribute "width", slider records value -> width for this object. A
    // second binding of the same source attribute from this object replaces the first. The entry
    // in m_boundTo lets uninit find the link from this side.
    target->m_boundObjects[this][parts[1]] = attrName;
    m_boundTo[target] = 0;
    CAttrValue* value = target->readAttr(parts[1]);
    // The link stays even when there is no value yet; a later set on the target then delivers it.
    if (!value || parts[1] == "scheme")
        return CString();
    return stringFormOf(*value);
}

CError* CObject::setAttr(const CString& name, const CString& text, bool immediate)
{
    if (m_readOnly || name.isEmpty())
        return nullptr;
    CString working = text;
    bool replaced = false;
    // Expanded before the entry is touched, so an error leaves the old value in place, and a
    // reference to the attribute itself can still read it.
    if (CError* e = expandAttrRefs(name, working, replaced))
        return passError(e, getFullName());
    CAttrValue& entry = m_attributes[name];
    entry.setText(working);
    if (CError* e = applyAttr(name, entry, immediate))
        return passError(e, getFullName());
    // Bound objects are told at once even if this object's setter was only queued. An error from
    // the setter skips them, though the new value stays stored.
    if (CError* e = notifyAttrLinks(name, entry))
        return passError(e, getFullName());
    return nullptr;
}

CError* CObject::setAttrValue(const CString& name, const CAttrValue& value, bool immediate)
{
    if (m_readOnly || name.isEmpty())
        return nullptr;
    // Only strings can hold references; other types are copied as they are.
    if (value.type() != CAttrValue::kString)
    {
        m_attributes[name] = value;
    }
    else
    {
        CAttrValue source = value;
        CString working = source.getString();
        bool replaced = false;
        if (CError* e = expandAttrRefs(name, working, replaced))
            return passError(e, getFullName());
        // Expanded text goes through type detection again, so "{n}" with n holding 12 is stored as
        // an integer. Text without references keeps its string type.
        if (replaced)
            m_attributes[name].setText(working);
        else
            m_attributes[name] = source;
    }
    CAttrValue& entry = m_attributes[name];
    if (CError* e = applyAttr(name, entry, immediate))
        return passError(e, getFullName());
    if (CError* e = notifyAttrLinks(name, entry))
        return passError(e, getFullName());
    return nullptr;
}

// Common path of the typed setters, whose values have no references to expand. The store callback
// writes the value, while the entry's queue mark and resolved setter survive.
template <typename Store>
CError* CObject::putAttr(const CString& name, bool immediate, Store store)
{
    if (m_readOnly || name.isEmpty())
        return nullptr;
    CAttrValue& entry = m_attributes[name];
    store(entry);
    if (CError* e = applyAttr(name, entry, immediate))
        return passError(e, getFullName());
    if (CError* e = notifyAttrLinks(name, entry))
        return passError(e, getFullName());
    return nullptr;
}

CError* CObject::setAttrInt(const CString& name, int32_t value, bool immediate)
{
    return passError(putAttr(name, immediate, [value](CAttrValue& v) { v.setInt(value); }), getFullName());
}

CError* CObject::setAttrDouble(const CString& name, double value, bool immediate)
{
    return passError(putAttr(name, immediate, [value](CAttrValue& v) { v.setDouble(value); }), getFullName());
}

CError* CObject::setAttrPtr(const CString& name, void* value, bool immediate)
{
    return passError(putAttr(name, immediate, [value](CAttrValue& v) { v.setPtr(value); }), getFullName());
}

CError* CObject::applyAttr(const CString& name, CAttrValue& entry, bool immediate)
{
    // The lookup happens once per entry, and its failure is remembered too, so later sets of an
    // attribute without a setter skip the search.
    if (!(entry.flags() & CAttrValue::kSetterResolved))
    {
        const auto* found = m_attrSetters ? m_attrSetters->find(name) : nullptr;
        entry.setSetter(found && found->value ? found->value : noSetter());
        entry.setFlag(CAttrValue::kSetterResolved, true);
    }
    if (entry.setter() == noSetter())
        return nullptr;
    if (!immediate)
    {
        // A queued entry keeps its place and its setter sees the latest value: a deferred set to 1
        // and then to 2 runs it once, with 2.
        if (entry.flags() & CAttrValue::kQueued)
            return nullptr;
        // Entries are pushed at the front, so deferred sets of a, b and c run their setters as c,
        // b, a. The links run through the map's values, which must not be erased or moved while
        // queued.
        entry.setNextPending(m_pendingSetters);
        m_pendingSetters = &entry;
        entry.setFlag(CAttrValue::kQueued, true);
        return nullptr;
    }
    return passError(entry.setter()(this, entry), getFullName());
}

CError* CObject::applyQueuedAttrs()
{
    if (m_readOnly)
        return nullptr;
    CAttrValue* entry = m_pendingSetters;
    // Emptied before the walk, so sets deferred by a running setter form a new queue, which this
    // call does not run.
    m_pendingSetters = nullptr;
    while (entry)
    {
        // Read before the setter runs, as that may queue this entry again and overwrite its link.
        // Entries still waiting keep their mark, so they cannot be queued twice.
        CAttrValue* next = entry->nextPending();
        entry->setFlag(CAttrValue::kQueued, false);
        if (entry->flags() & CAttrValue::kSetterResolved)
        {
            if (CError* e = entry->setter()(this, *entry))
            {
                // The rest leave the queue unrun; unmarked, a later set queues them again.
                for (CAttrValue* rest = next; rest; rest = rest->nextPending())
                    rest->setFlag(CAttrValue::kQueued, false);
                return passError(e, getFullName());
            }
        }
        entry = next;
    }
    return nullptr;
}

CError* CObject::notifyAttrLinks(const CString& name, CAttrValue& entry)
{
    if (m_boundObjects.isEmpty())
        return nullptr;
    // Two objects bound to each other in a circle would call back and forth without end. Up to 64
    // nested notifications pass, and the next one fails. The guard below lowers the count on each
    // return, errors included.
    if (t_bindingDepth >= kMaxBindingDepth)
        return passError(
            raiseError("@zunstr_CObject_notifyAttrLinks_Cycle Bindings of attribute '%1' lead back to "
                       "themselves.",
                       {name}),
            getFullName());
    struct DepthGuard
    {
        DepthGuard() { ++t_bindingDepth; }
        ~DepthGuard() { --t_bindingDepth; }
    } guard;
    // Walk by key: a bound object may unbind itself, or others, while it is told.
    for (auto* node = m_boundObjects.first(); node;)
    {
        CObject* bound = node->key;
        CError* e = nullptr;
        // An empty map means the object is linked as a whole and gets each change under its own
        // name. Otherwise just the listed names are passed on, under their local names.
        if (node->value.isEmpty())
            e = bound->onLinkedAttrChange(this, name, entry);
        else if (auto* local = node->value.find(name))
        {
            // Copied because the call may unbind the object and destroy the entry that holds the
            // name.
            const CString localName = local->value;
            e = bound->onLinkedAttrChange(this, localName, entry);
        }
        if (e)
            return passError(e, getFullName());
        // The pointer serves as a search key and is not dereferenced, so the next entry is found
        // even after this one was erased.
        node = m_boundObjects.upperBound(bound);
    }
    return nullptr;
}

CError* CObject::applyScheme(CAttrMap& scheme, bool runQueue)
{
    if (m_readOnly)
        return nullptr;
    // Setters are deferred so that they run after the whole scheme is stored. References expand
    // during the walk, however, and see only the entries stored before them. An error keeps the
    // earlier entries.
    for (auto& entry : scheme)
    {
        if (CError* e = setAttrValue(entry.key, entry.value, false))
            return passError(e, getFullName());
    }
    if (runQueue)
    {
        if (CError* e = applyQueuedAttrs())
            return passError(e, getFullName());
    }
    return nullptr;
}

// Links this object to a scheme object and copies its present values. "base width=w height" finds
// base, links its width to w here and its height to height; "base" alone links the whole object. A
// scheme that cannot be found is ignored without an error.
CError* CObject::processSchemeAttribute(const CString& text, bool immediate)
{
    CObjArray<CString> parts;
    text.split(parts, ' ', true);
    if (parts.count() == 0)
        return nullptr;
    CObject* scheme = findBindTarget(parts[0]);
    if (!scheme)
        return nullptr;
    if (scheme->m_readOnly)
        return passError(
            raiseError("@zunstr_CObject_processSchemeAttribute_ReadOnlyScheme Attaching to read-only "
                       "scheme '%1' is an error.",
                       {parts[0]}),
            getFullName());
    if (scheme == this)
        return passError(
            raiseError("@zunstr_CObject_processSchemeAttribute_CircularSchemeRef Circular scheme '%1' "
                       "reference.",
                       {parts[0]}),
            getFullName());
    // Creates the link entry at once; for a whole link it gets no names, which notifyAttrLinks
    // reads as every attribute.
    auto& links = scheme->m_boundObjects[this];
    if (parts.count() > 1)
    {
        for (int i = 1; i < parts.count(); ++i)
        {
            const int eq = indexOfChar(parts[i], '=', 0);
            const CString from = eq < 0 ? parts[i] : parts[i].mid(0, eq);
            const CString to = eq < 0 ? parts[i] : parts[i].mid(eq + 1);
            links[from] = to;
            CAttrValue* source = scheme->readAttr(from);
            // The present value is copied so that both sides start equal; a missing one arrives
            // with the scheme's next set.
            if (source && !(from == "scheme"))
            {
                if (CError* e = setAttrValue(to, *source, immediate))
                    return passError(e, getFullName());
            }
        }
    }
    else
    {
        // attributes() first merges the shared set into the scheme's own map, so this walk covers
        // those values too.
        for (auto& entry : scheme->attributes())
        {
            // Copying these would replace this object's own scheme text and its place in the tree,
            // which getName and removeChild read from "full-name".
            if (entry.key == "scheme" || entry.key == "full-name")
                continue;
            if (CError* e = setAttrValue(entry.key, entry.value, immediate))
                return passError(e, getFullName());
        }
    }
    m_boundTo[scheme] = 0;
    return nullptr;
}

} // namespace zun
