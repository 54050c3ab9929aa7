/*
 * Keeps the string and raw items of a parameter in a map from id to heap object, and reads and
 * writes that map as a stream. The add functions build an item and hand it to store, which draws
 * an id and passes both to put, where the set takes ownership. Copying between sets goes through
 * clone, so two sets do not share an item, while swap exchanges the pointers themselves. The id
 * counter moves with the items in assign and swap, and is rebuilt from the ids when a set is
 * loaded.
 */
#include "Audio/Params/CAudioParamData.h"

#include "Audio/Params/AudioStream_p.h"
#include "Core/Text/CError.h"

namespace zun
{

using namespace audiostream;

namespace
{

// Never written: handed out by const reference only.
CByteBuffer s_emptyRaw;

} // namespace

const CByteBuffer& emptyRawData() noexcept
{
    // This is the same object getRaw returns for an absent id, so its address is stable.
    return s_emptyRaw;
}

// ---------------------------------------------------------------------------
// Items

CAudioParamDataItem* CAudioParamDataItemString::clone() const
{
    return new CAudioParamDataItemString(text);
}

CError* CAudioParamDataItemString::save(COutputStream& stream) const
{
    return passError(stream.writeString(text));
}

CError* CAudioParamDataItemString::load(CInputStream& stream)
{
    if (CError* e = stream.readString(text))
        return passError(e);
    // Some writers store an empty text as a single blank.
    if (text.length() == 1 && text.charAt(0) == ' ')
        text.clear();
    return nullptr;
}

CAudioParamDataItem* CAudioParamDataItemRaw::clone() const
{
    auto* copy = new CAudioParamDataItemRaw;
    // The bytes are copied into the new item's own buffer, so later changes to either item do not
    // reach the other.
    copy->data.assign(data);
    return copy;
}

CError* CAudioParamDataItemRaw::save(COutputStream& stream) const
{
    return passError(stream.writeData(data));
}

CError* CAudioParamDataItemRaw::load(CInputStream& stream)
{
    return passError(stream.readData(data));
}

// ---------------------------------------------------------------------------
// The set

int32_t CAudioParamData::nextId() noexcept
{
    // Removing an item does not lower the counter, so a freed id is not handed out again until the
    // counter reaches its limit or the set is cleared.
    if (m_lastId < INT32_MAX)
        return ++m_lastId;
    int32_t candidate = 1;
    // The walk relies on ascending keys. With ids 1, 2, 4 and INT32_MAX in use, the candidate
    // rises to 3, the node with key 4 ends the loop, and 3 is returned. Keys below 1, which a
    // loaded set may contain, are skipped.
    for (const auto& node : m_items)
    {
        if (node.key < candidate)
            continue;
        if (node.key > candidate)
            break;
        ++candidate;
    }
    // Every positive id in use cannot happen: the set would need 2^31 items.
    return candidate;
}

void CAudioParamData::put(int32_t id, CAudioParamDataItem* item)
{
    auto* node = m_items.findOrInsert(id);
    // An item already under this id is deleted, unless it is the very one being stored. A newly
    // inserted node must start with a null value for this test to hold.
    if (node->value && node->value != item)
        delete node->value;
    node->value = item;
}

int32_t CAudioParamData::store(CAudioParamDataItem* item)
{
    const int32_t id = nextId();
    put(id, item);
    return id;
}

int32_t CAudioParamData::addString(const CString& text)
{
    return store(new CAudioParamDataItemString(text));
}

int32_t CAudioParamData::addRaw(const CByteBuffer& bytes)
{
    auto* item = new CAudioParamDataItemRaw;
    item->data.assign(bytes);
    return store(item);
}

int32_t CAudioParamData::addEmptyRaw()
{
    return store(new CAudioParamDataItemRaw);
}

int32_t CAudioParamData::adoptRaw(CByteBuffer& bytes)
{
    auto* item = new CAudioParamDataItemRaw;
    // A byte buffer holds no way to hand a heap block over, so the bytes are
    // copied; the source is emptied as the callers expect.
    item->data.assign(bytes);
    bytes.setSize(0);
    return store(item);
}

int32_t CAudioParamData::copyItem(int32_t id, const CAudioParamData& source)
{
    const CAudioParamDataItem* item = source.find(id);
    // The source keeps its item; only the clone belongs to this set.
    if (!item)
        return 0;
    // Cloned before storing, so a copy within one set is safe.
    return store(item->clone());
}

void CAudioParamData::removeItem(int32_t id)
{
    if (auto* node = m_items.find(id))
    {
        // The map holds bare pointers, so the item must be deleted before its node goes.
        // References obtained from getString or getRaw for this id end here.
        delete node->value;
        m_items.eraseNode(node);
    }
}

const CAudioParamDataItem* CAudioParamData::find(int32_t id) const noexcept
{
    const auto* node = m_items.find(id);
    return node ? node->value : nullptr;
}

const CString& CAudioParamData::getString(int32_t id) const noexcept
{
    const CAudioParamDataItem* item = find(id);
    // The type code is checked before the static_cast, since an id may belong to an item of the
    // other kind.
    if (item && item->getType() == CAudioParamDataItem::kTypeString)
        return static_cast<const CAudioParamDataItemString*>(item)->text;
    return g_emptyString;
}

const CByteBuffer& CAudioParamData::getRaw(int32_t id) const noexcept
{
    const CAudioParamDataItem* item = find(id);
    if (item && item->getType() == CAudioParamDataItem::kTypeRaw)
        return static_cast<const CAudioParamDataItemRaw*>(item)->data;
    return s_emptyRaw;
}

void CAudioParamData::assign(const CAudioParamData& other)
{
    // Without this test, clear would delete the items about to be cloned.
    if (&other == this)
        return;
    clear();
    // Set after clear, which resets it, and needed because put does not touch the counter.
    m_lastId = other.m_lastId;
    for (const auto& node : other.m_items)
        put(node.key, node.value->clone());
}

void CAudioParamData::clear() noexcept
{
    for (auto& node : m_items)
        delete node.value;
    m_items.clear();
    m_lastId = 0;
}

void CAudioParamData::swap(CAudioParamData& other) noexcept
{
    // The tree map has no swap of its own; its nodes never move, so the maps are
    // exchanged through a third by copying their (pointer) values.
    CTreeMap<int32_t, CAudioParamDataItem*> mine(m_items);
    m_items = other.m_items;
    other.m_items = mine;
    const int32_t last = m_lastId;
    m_lastId = other.m_lastId;
    other.m_lastId = last;
}

CError* CAudioParamData::save(COutputStream& stream) const
{
    // The counter itself is not stored. If ids 1 to 3 were used and 3 was removed, the loaded set
    // counts from 2 and gives out 3 again.
    if (CError* e = writeU32(stream, uint32_t(m_items.count())))
        return passError(e);
    for (const auto& node : m_items)
    {
        if (CError* e = writeU32(stream, uint32_t(node.key)))
            return passError(e);
        if (CError* e = writeU32(stream, node.value->getType()))
            return passError(e);
        if (CError* e = node.value->save(stream))
            return passError(e);
    }
    return nullptr;
}

CError* CAudioParamData::load(CInputStream& stream)
{
    clear();
    int32_t remaining = 0;
    if (CError* e = readI32(stream, remaining))
        return passError(e);
    // The count is read as signed, so zero or a negative number leaves the set empty.
    for (; remaining >= 1; --remaining)
    {
        int32_t id = 0;
        uint32_t type = 0;
        if (CError* e = readI32(stream, id))
            return passError(e);
        // Keeps the counter at the highest id read, so that items added later do not replace
        // loaded ones.
        if (id > m_lastId)
            m_lastId = id;
        if (CError* e = readU32(stream, type))
            return passError(e);
        CAudioParamDataItem* item = nullptr;
        if (type == CAudioParamDataItem::kTypeRaw)
            item = new CAudioParamDataItemRaw;
        else if (type == CAudioParamDataItem::kTypeString)
            item = new CAudioParamDataItemString;
        else
            return passError(
                raiseError("@zunstr_CAudioParamData_load_TypeError Unknown data type %1 encountered",
                           {CString(int64_t(type))}));
        // Stored before its body is read, so the set already owns the item if the read fails. A
        // repeated id replaces the earlier item.
        put(id, item);
        if (CError* e = item->load(stream))
            return passError(e);
    }
    return nullptr;
}

} // namespace zun
