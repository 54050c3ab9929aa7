// A typed attribute value that remembers the form it was stored in (boolean,
// double, integer, string, pointer or empty) and caches each conversion to the
// other forms until the next store. Object attributes and event arguments are
// CAttrMaps of these. No lock: a value is used by one thread at a time, reads
// included, since a read may fill the cache.
#pragma once

#include "Core/Text/CString.h"
#include "Core/Containers/CTreeMap.h"

#include <cstdint>

namespace zun
{

class CAttrValue;
class CError;
class CObject;

// An attribute's setter: runs once the value is final; returns an error chain.
using CAttrSetter = CError* (*)(CObject* object, CAttrValue& value);

class CAttrValue
{
public:
    enum Type : uint8_t
    {
        kBool = 0,
        kDouble = 1,
        kInt = 2,
        kString = 3,
        kPtr = 4,
        kEmpty = 5,
    };
    enum Flags : uint8_t
    {
        kBoolValid = 1,
        kDoubleValid = 2,
        kIntValid = 4,
        kStringValid = 8,
        kPtrValid = 16,
        kQueued = 32,         // stands on its object's queue of pending setters
        kSetterResolved = 64, // the setter field holds the resolved setter
        kKeptFlags = kQueued | kSetterResolved,
    };

    CAttrValue() noexcept = default;
    CAttrValue(const CAttrValue& other) { *this = other; }
    // Takes the source's type and valid forms; keeps its own setter bookkeeping.
    CAttrValue& operator=(const CAttrValue& other);

    // Stores a text with type detection: canonical decimal integers become
    // integers, "true"/"false" booleans, "" empty, anything else a string.
    void setText(const CString& text);
    void setText(const char* text) { setText(CString(text)); }
    void setInt(int32_t value) noexcept;
    void setDouble(double value) noexcept;
    void setPtr(void* value) noexcept;
    void setBool(bool value) noexcept;

    // Never fail: a failed conversion gives false, 0, 0.0 or g_emptyString and is
    // tried again at the next read.
    bool getBool();
    int32_t getInt();
    double getDouble();
    const CString& getString();
    void* getPtr() const noexcept { return m_type == kPtr ? m_ptr : nullptr; }

    // Drops the converted forms: only the stored form stays, as storing gives it.
    void dropConvertedForms() noexcept
    {
        static constexpr uint8_t kFormOf[] = {kBoolValid,   kDoubleValid, kIntValid,
                                              kStringValid, kPtrValid,    0};
        m_flags = uint8_t((m_flags & kKeptFlags) | kFormOf[m_type]);
    }

    Type type() const noexcept { return Type(m_type); }
    uint8_t flags() const noexcept { return m_flags; }
    bool isEmpty() const noexcept { return m_type == kEmpty; }

    // Bookkeeping of the attribute-setting machinery (queue of pending setters).
    CAttrValue* nextPending() const noexcept { return m_nextPending; }
    void setNextPending(CAttrValue* next) noexcept { m_nextPending = next; }
    CAttrSetter setter() const noexcept { return m_setter; }
    void setSetter(CAttrSetter setter) noexcept { m_setter = setter; }
    void setFlag(uint8_t flag, bool on) noexcept
    {
        m_flags = on ? uint8_t(m_flags | flag) : uint8_t(m_flags & ~flag);
    }

private:
    void store(Type type, uint8_t formFlag) noexcept
    {
        m_type = type;
        m_flags = uint8_t((m_flags & kKeptFlags) | formFlag);
    }

    CAttrValue* m_nextPending = nullptr;
    CAttrSetter m_setter = nullptr;
    double m_double = 0.0;
    void* m_ptr = nullptr;
    int32_t m_int = 0;
    CString m_string;
    uint8_t m_bool = 0;
    uint8_t m_type = kEmpty;
    uint8_t m_flags = 0;
};

using CAttrMap = CTreeMap<CString, CAttrValue>;

// Finds an attribute by a C-string name without building a CString.
CAttrValue* findAttr(const CAttrMap& map, const char* name) noexcept;

// One argument of an event's set; an absent one reads as false, 0, 0.0 or empty.
bool argBool(const CAttrMap& args, const char* name);
int32_t argInt(const CAttrMap& args, const char* name);
double argDouble(const CAttrMap& args, const char* name);
CString argText(const CAttrMap& args, const char* name);

} // namespace zun
