// Attributes declared as typed members: one registration line binds an
// attribute to a field of the object (its type taken from the field, its
// default the field's initialiser), to a field or setter of an object the owner
// points at, or to a method that re-reads the object's attributes, instead of a
// hand-written setter each. Setters run where the object model runs them: queued
// from the documents until the object's attributes are applied, at once on an
// immediate set.
#pragma once

#include "Core/Objects/CClassDesc.h"
#include "Core/Objects/CObject.h"
#include "Core/Tools/Numbers.h"

#include <cmath>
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

// A field of a record the object holds: attrMember<&T::record, &Record::field>
// stands where a field of T itself would.
template <auto R, auto F>
struct CAttrMember
{
    template <typename T>
    static auto& of(T& owner) noexcept
    {
        return (owner.*R).*F;
    }
};

template <auto R, auto F>
struct CAttrFieldOf<CAttrMember<R, F>>
{
    using Object = typename CAttrFieldOf<decltype(R)>::Object;
    using Value = typename CAttrFieldOf<decltype(F)>::Value;
};

template <auto R, auto F>
inline constexpr CAttrMember<R, F> attrMember{};

// The field F names in owner.
template <auto F, typename T>
auto& attrFieldIn(T& owner) noexcept
{
    if constexpr (std::is_member_object_pointer_v<decltype(F)>)
        return owner.*F;
    else
        return std::remove_cv_t<decltype(F)>::of(owner);
}

// The value a setter method of one argument takes.
template <typename M>
struct CAttrSetterOf;

template <typename T, typename R, typename A>
struct CAttrSetterOf<R (T::*)(A)>
{
    using Object = T;
    using Value = std::remove_cvref_t<A>;
};

template <typename T, typename R, typename A>
struct CAttrSetterOf<R (T::*)(A) noexcept> : CAttrSetterOf<R (T::*)(A)>
{
};

// The value a setter of two arguments, a key and the value, takes.
template <typename M>
struct CAttrKeyedSetterOf;

template <typename T, typename R, typename K, typename A>
struct CAttrKeyedSetterOf<R (T::*)(K, A)>
{
    using Value = std::remove_cvref_t<A>;
};

// The object a hook works on: T of a method of T, or the parameter of a function
// (a lambda without captures) of T&.
template <typename H>
struct CAttrHookOf : CAttrHookOf<decltype(&H::operator())>
{
};

template <typename T, typename R>
struct CAttrHookOf<R (T::*)()>
{
    using Object = T;
};

template <typename T, typename R>
struct CAttrHookOf<R (T::*)() noexcept> : CAttrHookOf<R (T::*)()>
{
};

template <typename T, typename R>
struct CAttrHookOf<R (T::*)() const> : CAttrHookOf<R (T::*)()>
{
};

template <typename T, typename R>
struct CAttrHookOf<R (T::*)() const noexcept> : CAttrHookOf<R (T::*)()>
{
};

template <typename C, typename R, typename A>
struct CAttrHookOf<R (C::*)(A) const>
{
    using Object = std::remove_cvref_t<A>;
};

template <typename R, typename A>
struct CAttrHookOf<R (*)(A)>
{
    using Object = std::remove_cvref_t<A>;
};

// A number, with NaN (and a text that is no number) read as 0.
inline double attrNumberOrZero(CAttrValue& value)
{
    const double v = value.getDouble();
    return std::isnan(v) ? 0.0 : v;
}

// The value in its own form, or def when it does not convert.
inline bool attrBoolOr(CAttrValue& value, bool def)
{
    const bool b = value.getBool();
    return (value.flags() & CAttrValue::kBoolValid) ? b : def;
}

inline double attrDoubleOr(CAttrValue& value, double def)
{
    const double d = value.getDouble();
    return (value.flags() & CAttrValue::kDoubleValid) ? d : def;
}

// The value's text as a whole number; 0 where the text is none.
inline int32_t attrIntTextOrZero(CAttrValue& value)
{
    bool ok = false;
    const int32_t v = value.getString().toInt(0, &ok);
    return ok ? v : 0;
}

// A number, with NaN and the infinities read as 0.
inline double attrFiniteOrZero(CAttrValue& value)
{
    const double v = value.getDouble();
    return std::isfinite(v) ? v : 0.0;
}

// value.getBool(), getInt(), getDouble() or getString() by the type asked for,
// or what Map (Value (*)(CAttrValue&)) makes of the value.
template <typename Value, auto Map>
Value attrValueAs(CAttrValue& value)
{
    if constexpr (Map != nullptr)
        return Map(value);
    else if constexpr (std::is_same_v<Value, bool> || std::is_same_v<Value, uint8_t>)
        return Value(value.getBool());
    else if constexpr (std::is_same_v<Value, int32_t>)
        return value.getInt();
    else if constexpr (std::is_same_v<Value, double>)
        return value.getDouble();
    else
    {
        static_assert(std::is_same_v<Value, CString>, "a field of bool, uint8_t, int32_t, double or CString");
        return value.getString();
    }
}

// Runs a hook: a method of T of no arguments, or a function (a lambda without
// captures) of T&, either returning nothing or an error chain.
template <auto Hook, typename T>
CError* runAttrHook(T& object)
{
    const auto call = [&object]
    {
        if constexpr (std::is_member_function_pointer_v<decltype(Hook)>)
            return (object.*Hook)();
        else
            return Hook(object);
    };
    if constexpr (std::is_same_v<decltype(call()), void>)
    {
        call();
        return nullptr;
    }
    else
        return passError(call(), object.getFullName());
}

enum class CAttrHookWhen
{
    kAlways,        // after every set
    kOnChange,      // only when the field took a different value
    kBeyondRounding // a double field: only when it moved by more than its rounding
};

// The class the stub reaches the field through: the hook's where it derives from
// the field's (so that the field may sit in a second base beside CObject).
template <auto Hook, typename FieldObject>
struct CAttrStubOwner
{
    using HookObject = typename CAttrHookOf<decltype(Hook)>::Object;
    using Type = std::conditional_t<std::is_base_of_v<FieldObject, HookObject>, HookObject, FieldObject>;
};

template <typename FieldObject>
struct CAttrStubOwner<nullptr, FieldObject>
{
    using Type = FieldObject;
};

// The value stored into the field F, then Hook, always or on a change.
template <auto F, auto Map, auto Hook, CAttrHookWhen When>
CError* attrFieldStoreStub(CObject* object, CAttrValue& value)
{
    using Field = CAttrFieldOf<std::remove_cv_t<decltype(F)>>;
    using Owner = typename CAttrStubOwner<Hook, typename Field::Object>::Type;
    auto& owner = *static_cast<Owner*>(object);
    typename Field::Value& field = attrFieldIn<F>(owner);
    const typename Field::Value v = attrValueAs<typename Field::Value, Map>(value);
    if constexpr (Hook == nullptr)
        field = v;
    else
    {
        if constexpr (When == CAttrHookWhen::kBeyondRounding)
        {
            static_assert(std::is_same_v<typename Field::Value, double>, "rounding is a double's");
            if (!differs(field, v))
                return nullptr;
        }
        else if (When == CAttrHookWhen::kOnChange && v == field)
            return nullptr;
        field = v;
        // The hook may belong to a class derived from the field's.
        return runAttrHook<Hook>(*static_cast<typename CAttrHookOf<decltype(Hook)>::Object*>(object));
    }
    return nullptr;
}

// The setter F (of one argument) called with the converted value, then Hook.
template <auto F, auto Map, auto Hook>
CError* attrSetterCallStub(CObject* object, CAttrValue& value)
{
    using Setter = CAttrSetterOf<decltype(F)>;
    auto& owner = *static_cast<typename Setter::Object*>(object);
    const typename Setter::Value v = attrValueAs<typename Setter::Value, Map>(value);
    if constexpr (std::is_same_v<decltype((owner.*F)(v)), void>)
        (owner.*F)(v);
    else if (CError* e = (owner.*F)(v))
        return passError(e, owner.getFullName());
    if constexpr (Hook != nullptr)
        return runAttrHook<Hook>(*static_cast<typename CAttrHookOf<decltype(Hook)>::Object*>(object));
    return nullptr;
}

template <auto F, auto Map, auto Hook, CAttrHookWhen When>
CError* attrFieldSetterStub(CObject* object, CAttrValue& value)
{
    if constexpr (std::is_member_function_pointer_v<decltype(F)>)
    {
        static_assert(When == CAttrHookWhen::kAlways, "a setter decides itself what a change is");
        return attrSetterCallStub<F, Map, Hook>(object, value);
    }
    else
        return attrFieldStoreStub<F, Map, Hook, When>(object, value);
}

// The setter S, run only while Guard (a method of T of no arguments, or a lambda
// of T&, returning bool) holds; otherwise the value is dropped.
template <auto Guard, CAttrSetter S>
CError* attrGuardedStub(CObject* object, CAttrValue& value)
{
    auto& owner = *static_cast<typename CAttrHookOf<decltype(Guard)>::Object*>(object);
    bool holds = false;
    if constexpr (std::is_member_function_pointer_v<decltype(Guard)>)
        holds = (owner.*Guard)();
    else
        holds = Guard(owner);
    return holds ? S(object, value) : nullptr;
}

template <auto Hook>
CError* attrHookStub(CObject* object, CAttrValue&)
{
    using Owner = typename CAttrHookOf<decltype(Hook)>::Object;
    return runAttrHook<Hook>(*static_cast<Owner*>(object));
}

// To the field or setter Target of the object the owner's pointer P (a field,
// or a method of no arguments) names; nothing while P is null. With a Key (a
// field of the owner), Target is a setter of two arguments and takes the key first.
template <auto P, auto Target, auto Map, auto Key>
CError* attrForwardStub(CObject* object, CAttrValue& value)
{
    using Pointer = CAttrFieldOf<decltype(P)>;
    auto& owner = *static_cast<typename Pointer::Object*>(object);
    auto* to = [&owner]
    {
        if constexpr (std::is_member_function_pointer_v<decltype(P)>)
            return (owner.*P)();
        else
            return owner.*P;
    }();
    if (!to)
        return nullptr;
    if constexpr (Key != nullptr)
        (to->*Target)(owner.*Key,
                      attrValueAs<typename CAttrKeyedSetterOf<decltype(Target)>::Value, Map>(value));
    else if constexpr (std::is_member_function_pointer_v<decltype(Target)>)
        (to->*Target)(attrValueAs<typename CAttrSetterOf<decltype(Target)>::Value, Map>(value));
    else
        to->*Target = attrValueAs<typename CAttrFieldOf<decltype(Target)>::Value, Map>(value);
    return nullptr;
}

// "tablet-mode" -> T::tabletMode; Map (Value (*)(CAttrValue&)) converts otherwise.
// F may also be a setter of one argument, "element" -> T::setElement(int32_t),
// whose error, if it returns one, comes back.
template <auto F, auto Map = nullptr>
void addFieldAttr(CClassDesc& desc, const char* name)
{
    desc.attrSetters[name] = &attrFieldSetterStub<F, Map, nullptr, CAttrHookWhen::kAlways>;
}

// As addFieldAttr, then Hook (a method of T of no arguments, or a lambda of T&)
// after every set, or only when the value changed (a setter F: after every set).
template <auto F, auto Hook, CAttrHookWhen When = CAttrHookWhen::kAlways, auto Map = nullptr>
void addFieldAttrHook(CClassDesc& desc, const char* name)
{
    desc.attrSetters[name] = &attrFieldSetterStub<F, Map, Hook, When>;
}

// As addFieldAttrHook, only while Guard (a method of T of no arguments, or a
// lambda of T&, returning bool) holds: "selected-object" -> T::selectedIndex
// while no parameter selects; otherwise the value is dropped.
template <auto Guard, auto F, auto Hook = nullptr, CAttrHookWhen When = CAttrHookWhen::kAlways,
          auto Map = nullptr>
void addGuardedFieldAttr(CClassDesc& desc, const char* name)
{
    desc.attrSetters[name] = &attrGuardedStub<Guard, &attrFieldSetterStub<F, Map, Hook, When>>;
}

// An attribute the object reads itself where it needs it: setting it runs Hook
// (a method of T of no arguments, or a lambda of T&).
template <auto Hook>
void addHookAttr(CClassDesc& desc, const char* name)
{
    desc.attrSetters[name] = &attrHookStub<Hook>;
}

// An attribute kept by another object: "paragraph-spacing" ->
// m_wrapper->setParagraphSpacing(double) or m_wrapper->field; with a Key,
// "is-editable" -> m_surface->setLayerEditable(m_layerIndex, bool).
template <auto P, auto Target, auto Map = nullptr, auto Key = nullptr>
void addForwardAttr(CClassDesc& desc, const char* name)
{
    desc.attrSetters[name] = &attrForwardStub<P, Target, Map, Key>;
}

} // namespace zun
