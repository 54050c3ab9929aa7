// Attributes that only store their converted value in a field of the object:
// one registration line each instead of a setter method each.
#pragma once

#include "Core/Objects/CClassDesc.h"

#include <cstdint>
#include <type_traits>

namespace zun
{

template <typename M>
struct CAttrFieldOf;

template <typename T, typename V>
struct CAttrFieldOf<V T::*>
{
    using Object = T;
    using Value = V;
};

// Stores value.getBool(), getInt() or getDouble() by the field's type, or what
// Map makes of the value.
template <auto F, auto Map = nullptr>
CError* attrFieldSetterStub(CObject* object, CAttrValue& value)
{
    using Field = CAttrFieldOf<decltype(F)>;
    using Value = typename Field::Value;
    Value& field = static_cast<typename Field::Object*>(object)->*F;
    if constexpr (Map != nullptr)
        field = Map(value);
    else if constexpr (std::is_same_v<Value, bool>)
        field = value.getBool();
    else if constexpr (std::is_same_v<Value, int32_t>)
        field = value.getInt();
    else
    {
        static_assert(std::is_same_v<Value, double>, "a field of bool, int32_t or double");
        field = value.getDouble();
    }
    return nullptr;
}

// "tablet-mode" -> T::tabletMode; Map (Value (*)(CAttrValue&)) converts otherwise.
template <auto F, auto Map = nullptr>
void addFieldAttr(CClassDesc& desc, const char* name)
{
    desc.attrSetters[name] = &attrFieldSetterStub<F, Map>;
}

} // namespace zun
