// What the preset lists share about the banks they show.
#pragma once

#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Containers/CArray.h"

namespace zun
{

inline const CAudioPresetBank* firstBank(const CObjArray<CAudioPresetBank>& banks)
{
    return banks.count() > 0 ? banks.at(0) : nullptr;
}

} // namespace zun
