// One element of a list parameter of a product instance set as a change from
// the editor reaches it: the rest of the list as it is.
#pragma once

#include "ProductInstance.h"

#include "Audio/Params/CAudioParam.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zuntest
{

// Element `element` of group `group` of the parameter `name` to value.
inline void setElement(ProductInstance& w, const std::string& name, int32_t group, int32_t element,
                       double value)
{
    zun::CAudioParam* p = w.param(name);
    ASSERT_NE(p, nullptr) << name;
    zun::CAudioParamLock lock(p);
    ASSERT_TRUE(p->values.isFormatted()) << name;
    zun::CAudioParamChange change;
    change.group = group;
    change.start = element;
    change.count = 1;
    change.endsList = false;
    change.valuesPerElement = 1;
    change.dataType = zun::CAudioParamFormat::kNumeric;
    change.singleGroup = p->values.format().singleGroup;
    change.singleElement = p->values.format().singleElement;
    change.values = &value;
    zun::CAudioParamChangeContext context;
    p->applyChange(change, &lock, context);
}

} // namespace zuntest
