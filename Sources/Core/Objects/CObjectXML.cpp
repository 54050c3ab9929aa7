/*
 * Builds an object tree from a binary document made of an 8-byte header, a block of strings and a
 * token stream that names strings by index. loadXMLMemory() decodes the strings with
 * parseStringTable(), then readXMLElement() walks the tokens with one cursor, calling itself for
 * each child. An element of non-zero kind is not expanded but kept as raw bytes in a CDataElement,
 * and its parent lists it by name for findTemplate(). Elements read from a template can share one
 * decoded attribute set through the string table, whose lock guards the making of such sets.
 */
#include "Core/Objects/CObject.h"

#include "Core/Objects/CDataElement.h"
#include "Core/Objects/CXMLStringTable.h"

#include <cstdio>
#include <cstring>

namespace zun
{

namespace
{

// Deeper nesting than any real document; it keeps a crafted one off the stack's end.
constexpr int kMaxDepth = 512;

CError* truncated()
{
    return raiseError("@zunstr_CObject_readXMLElement_Truncated The document ends inside an element.");
}

bool take(CXMLCursor& c, void* out, size_t n)
{
    // Compares with the bytes left instead of adding n to the pointer, which could run past the
    // end. On failure the cursor and the output are unchanged.
    if (size_t(c.end - c.at) < n)
        return false;
    std::memcpy(out, c.at, n);
    c.at += n;
    return true;
}

template <typename T>
bool takeLE(CXMLCursor& c, T& out)
{
    uint8_t bytes[sizeof(T)];
    if (!take(c, bytes, sizeof(T)))
        return false;
    // Puts the number together low byte first, whatever the host's byte order: bytes 34 12 (hex)
    // give 0x1234. Each byte is widened to T before the shift so that its bits are kept.
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v = T(v | (T(bytes[i]) << (8 * i)));
    out = v;
    return true;
}

CError* stringAt(const CXMLStringTable* table, uint16_t index, const CString*& out)
{
    if (index >= table->strings.count())
        return raiseError(
            "@zunstr_CObject_readXMLElement_BadIndex String index %1 is out of range (%2 strings).",
            {CString(int(index)), CString(table->strings.count())});
    // The pointer leads into the table, so it may be used only while the caller holds the table.
    out = &table->strings[index];
    return nullptr;
}

uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Decodes the string table at the start of a document. In place, the table points
// into the bytes; otherwise it owns a copy of the string block.
CError* parseStringTable(const uint8_t* data, uint32_t size, bool inPlace, CXMLStringTable*& out,
                         uint32_t& tokens)
{
    out = nullptr;
    if (size < 8)
        return raiseError("@zunstr_CObject_loadXMLData_NoHeader The document is too short for its header.");
    const uint32_t n = readU32(data);
    const uint32_t t = readU32(data + 4);
    // The sums are done in 64 bits because n * 4 can wrap: n = 0x40000000 would give 0. For a
    // 30-byte document t may be at most 22, and then n at most 5, as 6 offsets need 24 bytes. The
    // limit of 65536 strings is what a 16-bit index can reach.
    if (uint64_t(t) > uint64_t(size) - 8 || uint64_t(n) * 4 > t || n > 0xFFFFu + 1)
        return raiseError(
            "@zunstr_CObject_loadXMLData_BadTable The string table (%1 strings, %2 bytes) does not fit "
            "the document.",
            {CString(int64_t(n)), CString(int64_t(t))});
    auto* table = new CXMLStringTable;
    table->count = n;
    const uint8_t* block = data + 8;
    if (inPlace)
        table->block = block;
    else
    {
        auto* copy = static_cast<uint8_t*>(CZunMemAllocator::alloc(t));
        std::memcpy(copy, block, t);
        table->block = copy;
        table->inDocument = false;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t offset = readU32(table->block + 4 * i);
        // An offset counts from the start of the block and may not fall among the offsets
        // themselves. With n = 2 the first 8 bytes are offsets, so a string can begin at 8; if its
        // zero byte is at 10, its length is 2. The search stops at the block's end, so an
        // unterminated string is refused.
        const void* nul = offset < t ? std::memchr(table->block + offset, 0, t - offset) : nullptr;
        if (offset < 4 * n || !nul)
        {
            releaseStringTable(table);
            return raiseError(
                "@zunstr_CObject_loadXMLData_BadString String %1 lies outside the string block.",
                {CString(int64_t(i))});
        }
        const int length = int(static_cast<const uint8_t*>(nul) - (table->block + offset));
        table->strings.add().assignUtf8(reinterpret_cast<const char*>(table->block + offset), length);
    }
    // The token stream follows the header and the block: a 20-byte block puts it at 28.
    tokens = 8 + t;
    out = table;
    return nullptr;
}

// Under the table's lock: the shared set of the attributes at `at` for a class
// with these setters, made on first use. Unusable when the element holds a
// reference in braces (it may read differently for each object) or an index out
// of range (read one by one, the element reports its error as before).
CSharedAttrs* sharedAttrsOf(CXMLStringTable* table, const uint8_t* at, uint16_t attrCount,
                            const CTreeMap<CString, CAttrSetter>* setters) ZUN_REQUIRES(table->sharedLock)
{
    // The address of the attributes identifies the element, and the setters stand for the class.
    // Unusable sets are found here too, so an element is examined only once for each class.
    for (CSharedAttrs* s = table->findShared(at); s; s = s->next)
        if (s->setters == setters)
            return s;
    auto* made = new CSharedAttrs;
    made->at = at;
    made->setters = setters;
    table->addShared(made);
    made->usable = true;
    for (uint16_t i = 0; i < attrCount && made->usable; ++i)
    {
        // Each attribute is two 16-bit indexes, so number 2 has its name at bytes 8 and 9 and its
        // value at 10 and 11. The caller has already checked that all these bytes exist.
        const uint16_t nameIndex = uint16_t(at[4 * i] | at[4 * i + 1] << 8);
        const uint16_t valueIndex = uint16_t(at[4 * i + 2] | at[4 * i + 3] << 8);
        if (nameIndex >= table->strings.count() || valueIndex >= table->strings.count())
        {
            made->usable = false;
            break;
        }
        const CString& name = table->strings[nameIndex];
        const CString& value = table->strings[valueIndex];
        if (value.isEmpty() || value == "false" || name.isEmpty())
            continue;
        for (int k = 0; k < value.length(); ++k)
            if (value.charAt(k) == '{')
                made->usable = false;
        const auto* setter = setters ? setters->find(name) : nullptr;
        if (setter && setter->value)
        {
            // An attribute with a setter has to act on each object, so only its index pair is
            // kept, for useSharedAttrs() to apply.
            made->ownPairs.add(nameIndex);
            made->ownPairs.add(valueIndex);
        }
        else
            made->values[name].setText(value);
    }
    made->hasFullName = made->values.contains(CString("full-name"));
    // Every conversion runs once here, under the lock, before another object can get the set.
    for (auto& node : made->values)
    {
        (void)node.value.getBool();
        (void)node.value.getInt();
        (void)node.value.getDouble();
        (void)node.value.getString();
    }
    return made;
}

} // namespace

CObject* CObject::findTemplate(const CString& name) const
{
    // The nearest object wins, so a template can hide one of the same name further up. The shared
    // object is asked last.
    for (const CObject* o = this; o; o = o->m_parent)
    {
        if (auto* t = o->m_namedTemplates.find(name))
            return t->value;
    }
    if (g_sharedObject)
    {
        if (auto* t = g_sharedObject->m_namedTemplates.find(name))
            return t->value;
    }
    return nullptr;
}

// False means that nothing was consumed and the caller must read the attributes one by one, which
// also reports a truncated list. True means that the cursor is past them, though error may then be
// set by a setter.
bool CObject::useSharedAttrs(CXMLCursor& cursor, uint16_t attrCount, CXMLStringTable* table, CError*& error)
{
    error = nullptr;
    if (m_readOnly || m_sharedAttrs || !m_boundObjects.isEmpty() || attrCount == 0 ||
        size_t(cursor.end - cursor.at) < size_t(attrCount) * 4)
        return false;
    CSharedAttrs* shared = nullptr;
    {
        CScopedLock<CMutex> hold(table->sharedLock);
        shared = sharedAttrsOf(table, cursor.at, attrCount, m_attrSetters);
    }
    if (!shared->usable || shared->values.isEmpty())
        return false;
    // A value the object holds already would be replaced by the element's. Most
    // hold only their full name here.
    if (m_attributes.count() == 1 && m_attributes.first()->key == "full-name")
    {
        if (shared->hasFullName)
            return false;
    }
    else
        for (auto& node : m_attributes)
            if (shared->values.contains(node.key))
                return false;
    shared->addRef();
    m_sharedAttrs = shared;
    cursor.at += size_t(attrCount) * 4;
    // ownPairs holds name and value indexes in turn, hence the step of 2. The setters run after
    // the table's lock has been released.
    for (int i = 0; i + 1 < shared->ownPairs.count(); i += 2)
        if ((error = setAttr(table->strings[shared->ownPairs[i]], table->strings[shared->ownPairs[i + 1]],
                             false)))
            return true;
    return true;
}

CError* CObject::readXMLElement(CXMLCursor& cursor, CXMLStringTable* table, bool dataStaysValid, bool runInit,
                                bool skipStartWord, bool skipAttributes, bool skipChildren, bool fromTemplate,
                                int depth)
{
    // A depth of 512 is still read; 513 is refused.
    if (depth > kMaxDepth)
        return passError(
            raiseError("@zunstr_CObject_readXMLElement_TooDeep The document nests deeper than %1 levels.",
                       {CString(kMaxDepth)}),
            getFullName());
    uint32_t startWord = 0;
    uint8_t kind = 0;
    // The start word is read only to step over its four bytes. loadXMLMemory() asks for this at
    // the top element, while children begin directly with their kind.
    if ((skipStartWord && !takeLE(cursor, startWord)) || !takeLE(cursor, kind))
        return passError(truncated(), getFullName());

    if (kind != 0)
    {
        uint16_t tagIndex = 0;
        uint32_t length = 0;
        if (!takeLE(cursor, tagIndex) || !takeLE(cursor, length))
            return passError(truncated(), getFullName());
        const CString* tag = nullptr;
        if (CError* e = stringAt(table, tagIndex, tag))
            return passError(e, getFullName());
        if (length > uint32_t(cursor.end - cursor.at))
            return passError(truncated(), getFullName());
        auto* element = new CDataElement;
        element->tag = *tag;
        element->size = length;
        element->table = table;
        // The stored bytes still refer to strings by index, so the element needs its own reference
        // to outlast the one loadXMLMemory() gives up.
        table->addRef();
        if (dataStaysValid)
            element->data = cursor.at;
        else
        {
            auto* copy = static_cast<uint8_t*>(CZunMemAllocator::alloc(length));
            std::memcpy(copy, cursor.at, length);
            element->data = copy;
            element->owned = true;
        }
        cursor.at += length;
        delete m_dataElement;
        m_dataElement = element;
        if (CError* e = initAttrs())
            return passError(e, getFullName());
        if (CError* e = initChilds())
            return passError(e, getFullName());
        m_state = kFinished;
        return nullptr;
    }

    uint16_t attrCount = 0;
    if (!takeLE(cursor, attrCount))
        return passError(truncated(), getFullName());
    if (skipAttributes)
    {
        if (size_t(cursor.end - cursor.at) < size_t(attrCount) * 4)
            return passError(truncated(), getFullName());
        cursor.at += size_t(attrCount) * 4;
    }
    else if (CError* e = nullptr;
             fromTemplate && dataStaysValid && useSharedAttrs(cursor, attrCount, table, e))
    {
        if (e)
            return passError(e, getFullName());
    }
    else
    {
        for (uint16_t i = 0; i < attrCount; ++i)
        {
            uint16_t nameIndex = 0, valueIndex = 0;
            if (!takeLE(cursor, nameIndex) || !takeLE(cursor, valueIndex))
                return passError(truncated(), getFullName());
            const CString *name = nullptr, *value = nullptr;
            if (CError* e = stringAt(table, nameIndex, name))
                return passError(e, getFullName());
            if (CError* e = stringAt(table, valueIndex, value))
                return passError(e, getFullName());
            // An empty or "false" value counts as not given: setAttr() is not called, and whatever
            // the object already holds stays.
            if (value->isEmpty() || *value == "false")
                continue;
            if (CError* e = setAttr(*name, *value, false))
                return passError(e, getFullName());
        }
    }
    // The order is init(), initAttrs(), then the children, then initChilds(), so an object has its
    // attributes before its children are read, and finished children when initChilds() runs.
    // Children are always initialized, even when runInit is false for this object.
    if (runInit)
    {
        if (CError* e = init())
            return passError(e, getFullName());
        if (CError* e = initAttrs())
            return passError(e, getFullName());
    }
    if (!skipChildren)
    {
        uint16_t childCount = 0;
        if (!takeLE(cursor, childCount))
            return passError(truncated(), getFullName());
        for (uint16_t i = 0; i < childCount; ++i)
        {
            uint16_t tagIndex = 0, nameIndex = 0;
            if (!takeLE(cursor, tagIndex) || !takeLE(cursor, nameIndex))
                return passError(truncated(), getFullName());
            const CString *tag = nullptr, *name = nullptr;
            if (CError* e = stringAt(table, tagIndex, tag))
                return passError(e, getFullName());
            if (CError* e = stringAt(table, nameIndex, name))
                return passError(e, getFullName());
            CObject* child = nullptr;
            if (CError* e = addChild(child, *tag, *name, false))
                return passError(e, getFullName());
            if (CError* e = child->readXMLElement(cursor, table, dataStaysValid, true, false, false, false,
                                                  fromTemplate, depth + 1))
            {
                child->release();
                return passError(e, getFullName());
            }
            // A child that kept its bytes is a template. A later one of the same name replaces the
            // earlier in the map.
            if (child->m_dataElement)
                m_namedTemplates[child->getName()] = child;
        }
    }
    if (runInit)
    {
        if (CError* e = initChilds())
            return passError(e, getFullName());
        m_state = kFinished;
    }
    return nullptr;
}

CError* CObject::loadXMLMemory(const uint8_t* data, uint32_t size, bool dataStaysValid, bool runInit)
{
    CXMLStringTable* table = nullptr;
    uint32_t tokens = 0;
    if (CError* e = parseStringTable(data, size, dataStaysValid, table, tokens))
        return passError(e, getFullName());
    CXMLCursor cursor{data + tokens, data + size};
    CError* e = readXMLElement(cursor, table, dataStaysValid, runInit, true, false, false);
    // Runs after a failed read as well; elements that took their own reference keep the table
    // alive.
    releaseStringTable(table);
    return passError(e, getFullName());
}

} // namespace zun
