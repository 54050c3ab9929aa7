// The data items of string and raw parameters: an element of such a parameter
// holds the id of an item as a double, and the item set keeps the items by id.
// An item set has no lock: the lock of the parameter that owns it guards it.
#pragma once

#include "Core/Containers/CBuffer.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CError;
class CInputStream;
class COutputStream;

class CAudioParamDataItem : public CCheckedObject
{
public:
    // Item type codes, the parameter data types of the definitions.
    static constexpr uint32_t kTypeString = 1;
    static constexpr uint32_t kTypeRaw = 2;

    // A new item of the same class with a copy of the content; the caller owns it.
    [[nodiscard]] virtual CAudioParamDataItem* clone() const = 0;
    // The body alone (no id, no type).
    [[nodiscard]] virtual CError* save(COutputStream& stream) const = 0;
    [[nodiscard]] virtual CError* load(CInputStream& stream) = 0;
    virtual uint32_t getType() const = 0;
};

class CAudioParamDataItemString : public CAudioParamDataItem
{
public:
    CAudioParamDataItemString() noexcept = default;
    explicit CAudioParamDataItemString(const CString& t) noexcept
        : text(t)
    {
    }

    [[nodiscard]] CAudioParamDataItem* clone() const override;
    [[nodiscard]] CError* save(COutputStream& stream) const override;
    // A text of exactly one blank reads as the empty text.
    [[nodiscard]] CError* load(CInputStream& stream) override;
    uint32_t getType() const override { return kTypeString; }

    CString text;
};

class CAudioParamDataItemRaw : public CAudioParamDataItem
{
public:
    CAudioParamDataItemRaw() noexcept = default;

    [[nodiscard]] CAudioParamDataItem* clone() const override;
    [[nodiscard]] CError* save(COutputStream& stream) const override;
    // The stored length is refused before anything is allocated when it passes
    // 2^31 - 1 or the bytes the stream still holds.
    [[nodiscard]] CError* load(CInputStream& stream) override;
    uint32_t getType() const override { return kTypeRaw; }

    CByteBuffer data;
};

class CAudioParamData
{
public:
    CAudioParamData() noexcept = default;
    CAudioParamData(const CAudioParamData&) = delete;
    CAudioParamData& operator=(const CAudioParamData&) = delete;
    ~CAudioParamData() { clear(); }

    // \name New items (each returns the new id)
    int32_t addString(const CString& text);
    int32_t addRaw(const CByteBuffer& bytes);
    int32_t addEmptyRaw();
    // Takes the buffer's content over (a heap block moves, inline bytes are
    // copied); the buffer is left empty.
    int32_t adoptRaw(CByteBuffer& bytes);
    // A clone of the source's item under a new id of this set; the source may be
    // this set. A missing source item gives 0, an id no item has, and adds nothing.
    int32_t copyItem(int32_t id, const CAudioParamData& source);

    // \name Items
    void removeItem(int32_t id);
    // g_emptyString when the id is absent or holds a raw item.
    const CString& getString(int32_t id) const noexcept;
    // An empty buffer when the id is absent or holds a string item.
    const CByteBuffer& getRaw(int32_t id) const noexcept;
    const CAudioParamDataItem* find(int32_t id) const noexcept;
    int count() const noexcept { return m_items.count(); }
    int32_t lastId() const noexcept { return m_lastId; }
    const CTreeMap<int32_t, CAudioParamDataItem*>& items() const noexcept { return m_items; }

    // \name Whole sets
    // Takes the other's last id and a clone of each of its items under the same id.
    void assign(const CAudioParamData& other);
    // Deletes every item; the id counter goes back to 0.
    void clear() noexcept;
    void swap(CAudioParamData& other) noexcept;
    // u32 count, then per item in ascending id order: u32 id, u32 type, body.
    [[nodiscard]] CError* save(COutputStream& stream) const;
    // Replaces the set. After a failure the items read before it stay (the one
    // whose body failed included), as the stored form's readers expect.
    [[nodiscard]] CError* load(CInputStream& stream);

private:
    // The next id: one above the last; once the last id is the largest 32-bit
    // value, the lowest positive id that no item holds.
    int32_t nextId() noexcept;
    int32_t store(CAudioParamDataItem* item);
    void put(int32_t id, CAudioParamDataItem* item);

    int32_t m_lastId = 0;
    CTreeMap<int32_t, CAudioParamDataItem*> m_items;
};

// The empty byte buffer handed out where a raw item is absent; never changed.
const CByteBuffer& emptyRawData() noexcept;

} // namespace zun
