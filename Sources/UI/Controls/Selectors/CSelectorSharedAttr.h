// "ui:selector-shared-attr": a selector row that stores the position of the
// chosen button plus "value-incr" as a decimal integer in the shared attribute
// "shared-attribute". "value" (minus the offset) selects a button without
// storing; only a click that changes the active button stores. Main thread only.
#pragma once

#include "UI/Controls/Selectors/CSelectorStored.h"

#include <cstdint>

namespace zun
{

class CSelectorSharedAttr : public CSelectorStored
{
public:
    CSelectorSharedAttr() noexcept = default;
    ~CSelectorSharedAttr() override = default;

    static void initHandlerTable(CClassDesc& desc);

    // Reads the offset before the attribute setters run, so "value" sees it.
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] virtual CError* attrValue(CAttrValue& v);

protected:
    // The button's position plus the offset.
    CString storedText(int32_t index) const override;

private:
    int32_t m_offset = 0;
};

} // namespace zun
