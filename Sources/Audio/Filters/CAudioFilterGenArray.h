// The index-to-generator table of the filter modules and the response display:
// items (children) name a generator of the tree and the slot they fill.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CObject.h"

#include <cstdint>

namespace zun
{

class CAudioFilterGen;
class CAudioFilterGenArrayItem;

class CAudioFilterGenArray : public CObject
{
public:
    [[nodiscard]] CError* initChilds() override;

    // The generator filed at index, or null (negative, past the end, or no item).
    CAudioFilterGen* getGen(int index) const noexcept;
    int slotCount() const noexcept { return m_slots.count(); }

private:
    CArray<CAudioFilterGenArrayItem*> m_slots;
};

class CAudioFilterGenArrayItem : public CObject
{
public:
    [[nodiscard]] CError* init() override;

    CAudioFilterGen* generator() const noexcept { return m_generator; }
    int32_t index() const noexcept { return m_index; }

private:
    CAudioFilterGen* m_generator = nullptr; // another object of the tree, not owned
    int32_t m_index = 0;
};

} // namespace zun
