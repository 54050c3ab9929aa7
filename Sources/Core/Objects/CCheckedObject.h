// Root base of the framework's polymorphic classes.
#pragma once

#include "Core/Memory/CZunMemAllocator.h"

namespace zun
{

class CCheckedObject : public CZunMemAllocator
{
public:
    virtual ~CCheckedObject() = default;
};

} // namespace zun
