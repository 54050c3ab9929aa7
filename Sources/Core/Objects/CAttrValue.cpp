/*
 * Converts attribute values between their stored form and the other forms, and looks them up by
 * name in attribute maps. A store writes one field and marks that form alone as valid. A getter
 * returns a form already marked valid, or else converts from the stored type, keeps the result and
 * adds its flag. The arg functions go through findAttr first, so reading an event argument fills
 * the cache of the value inside the map.
 */
#include "Core/Objects/CAttrValue.h"
#include "Core/Tools/Numbers.h"
#include "Core/Objects/CAttrArgs.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace zun
{

namespace
{

// Out-of-range doubles and NaN would be undefined as integer casts; saturate.
template <typename I>
I saturate(double x) noexcept
{
    if (std::isnan(x))
        return 0;
    // The limits are compared as doubles. For int64_t the maximum rounds up to 2^63, which no
    // longer fits, so the test with >= must catch that value before the cast.
    if (x <= double(std::numeric_limits<I>::min()))
        return std::numeric_limits<I>::min();
    if (x >= double(std::numeric_limits<I>::max()))
        return std::numeric_limits<I>::max();
    return I(x);
}

// Code-point order of a stored name against a C string read as 8-bit text.
int compareName(const CString& stored, const char* name) noexcept
{
    // Names not held in 32-bit form can go to strcmp, which compares bytes as unsigned and so
    // gives the same order as the loop below.
    if (!stored.is32())
        return std::strcmp(stored.c_str(), name);
    const int n = stored.length();
    for (int i = 0;; ++i)
    {
        // The end of the stored name reads as 0, like the terminator of the C string, so a name
        // that is a prefix of the other sorts first.
        const uint32_t a = i < n ? stored.charAt(i) : 0;
        const uint32_t b = uint8_t(name[i]);
        if (a != b)
            return a < b ? -1 : 1;
        if (a == 0)
            return 0;
    }
}

} // namespace

CAttrValue& CAttrValue::operator=(const CAttrValue& other)
{
    if (this == &other)
        return *this;
    m_type = other.m_type;
    // The source's form flags replace the target's, while kQueued and kSetterResolved stay as they
    // were. They belong to m_nextPending and m_setter, which are not copied either; taking the
    // source's bits would claim a queue place or a setter this value lacks.
    m_flags = uint8_t((m_flags & kKeptFlags) | (other.m_flags & ~kKeptFlags));
    if (other.m_flags & kDoubleValid)
        m_double = other.m_double;
    if (other.m_flags & kPtrValid)
        m_ptr = other.m_ptr;
    if (other.m_flags & kIntValid)
        m_int = other.m_int;
    if (other.m_flags & kStringValid)
        m_string = other.m_string;
    if (other.m_flags & kBoolValid)
        m_bool = other.m_bool;
    return *this;
}

void CAttrValue::setText(const CString& text)
{
    bool ok = false;
    const int32_t value = text.toInt(0, &ok);
    if (ok)
    {
        // Writing the number back and comparing keeps the text exact: "7" becomes an integer, but
        // "007" reads as 7, is written as "7" and so stays a string.
        const CString canonical(value, 0, 10);
        if (canonical.length() == text.length() && canonical == text)
        {
            setInt(value);
            return;
        }
    }
    if (text.length() == 0)
    {
        store(kEmpty, 0);
        return;
    }
    if (text == CString("true") || text == CString("false"))
    {
        // Just two texts reach this line, so the length decides: 4 is "true", 5 is "false".
        setBool(text.length() == 4);
        return;
    }
    m_string = text;
    store(kString, kStringValid);
}

void CAttrValue::setInt(int32_t value) noexcept
{
    m_int = value;
    store(kInt, kIntValid);
}

void CAttrValue::setDouble(double value) noexcept
{
    m_double = value;
    store(kDouble, kDoubleValid);
}

void CAttrValue::setPtr(void* value) noexcept
{
    m_ptr = value;
    store(kPtr, kPtrValid);
}

void CAttrValue::setBool(bool value) noexcept
{
    m_bool = value ? 1 : 0;
    store(kBool, kBoolValid);
}

bool CAttrValue::getBool()
{
    if (m_flags & kBoolValid)
        return m_bool != 0;
    bool ok = true;
    bool result = false;
    switch (m_type)
    {
    // Agrees with getInt, which rounds half away from zero: 0.5 gives true and 1, 0.4 gives false
    // and 0. NaN fails both comparisons and gives false.
    case kDouble: result = m_double <= -0.5 || m_double >= 0.5; break;
    case kInt: result = m_int != 0; break;
    case kString: result = m_string.toBool(false, &ok); break;
    case kEmpty: result = false; break;
    default: ok = false; break;
    }
    if (!ok)
        return false;
    m_bool = result ? 1 : 0;
    m_flags |= kBoolValid;
    return result;
}

int32_t CAttrValue::getInt()
{
    if (m_flags & kIntValid)
        return m_int;
    bool ok = true;
    int32_t result = 0;
    switch (m_type)
    {
    case kBool: result = m_bool; break;
    case kDouble: result = saturate<int32_t>(roundHalfAway(m_double)); break;
    case kString: result = m_string.toInt(0, &ok); break;
    case kEmpty: result = 0; break;
    // A pointer has no number form. The stored type itself needs no case, since its valid flag has
    // already returned above.
    default: ok = false; break;
    }
    if (!ok)
        return 0;
    m_int = result;
    m_flags |= kIntValid;
    return result;
}

double CAttrValue::getDouble()
{
    if (m_flags & kDoubleValid)
        return m_double;
    bool ok = true;
    double result = 0.0;
    switch (m_type)
    {
    case kBool: result = m_bool ? 1.0 : 0.0; break;
    case kInt: result = double(m_int); break;
    case kString: result = m_string.toDouble(&ok); break;
    case kEmpty: result = 0.0; break;
    default: ok = false; break;
    }
    if (!ok)
        return 0.0;
    m_double = result;
    m_flags |= kDoubleValid;
    return result;
}

const CString& CAttrValue::getString()
{
    if (m_flags & kStringValid)
        return m_string;
    switch (m_type)
    {
    case kBool: m_string = m_bool ? "true" : "false"; break;
    case kDouble:
        // Rounded to four decimals through an integer: 1.23456 becomes 12345.6, then 12346, which
        // is written with four decimal places.
        m_string = CString::fromFixedPoint(saturate<int64_t>(roundHalfAway(m_double * 10000.0)), 4);
        break;
    case kInt: m_string = CString(m_int, 0, 10); break;
    case kEmpty: m_string.clear(); break;
    default: return g_emptyString;
    }
    m_flags |= kStringValid;
    return m_string;
}

CAttrValue* findAttr(const CAttrMap& map, const char* name) noexcept
{
    const CTreeNodeBase* at = map.rootNode();
    while (at)
    {
        auto* node = static_cast<CAttrMap::Node*>(const_cast<CTreeNodeBase*>(at));
        const int side = compareName(node->key, name);
        if (side == 0)
            return &node->value;
        // The descent works only if compareName orders names as the map does. A stored key greater
        // than the name sends the search left.
        at = side > 0 ? at->left : at->right;
    }
    return nullptr;
}

bool argBool(const CAttrMap& args, const char* name)
{
    CAttrValue* v = findAttr(args, name);
    return v && v->getBool();
}

int32_t argInt(const CAttrMap& args, const char* name)
{
    CAttrValue* v = findAttr(args, name);
    return v ? v->getInt() : 0;
}

double argDouble(const CAttrMap& args, const char* name)
{
    CAttrValue* v = findAttr(args, name);
    return v ? v->getDouble() : 0.0;
}

CString argText(const CAttrMap& args, const char* name)
{
    return argString(args, name);
}

// The reference points into the value's cache or to g_emptyString, so it must not be used after
// the next store to that argument; argText returns a copy instead.
const CString& argString(const CAttrMap& args, const char* name)
{
    CAttrValue* v = findAttr(args, name);
    return v ? v->getString() : g_emptyString;
}

bool readArgInt(const CAttrMap& args, const char* name, int32_t& out)
{
    CAttrValue* v = findAttr(args, name);
    if (!v || v->isEmpty())
        return false;
    if (v->type() == CAttrValue::kInt)
    {
        out = v->getInt();
        return true;
    }
    bool ok = false;
    // Other types are read through their text, so a boolean is not taken as 0 or 1 as getInt
    // would. On failure the caller's variable keeps its content.
    const int32_t read = v->getString().toInt(0, &ok);
    if (ok)
        out = read;
    return ok;
}

} // namespace zun
