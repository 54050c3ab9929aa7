// "ui:selector-shared-attr": a selector row that stores the position of the
// chosen button plus "value-incr" as a decimal integer in the shared attribute
// "shared-attribute". "value" (minus the offset) selects a button without
// storing; only a click that changes the active button stores. Main thread only.
#pragma once

#include "UI/Controls/Selectors/CSelector.h"

#include <cstdint>

namespace zun
{

class CSharedAttribute;

class CSelectorSharedAttr : public CSelector
{
public:
    CSelectorSharedAttr() noexcept = default;
    ~CSelectorSharedAttr() override = default;

    static void initHandlerTable(CClassDesc& desc);

    // Reads the offset before the attribute setters run, so "value" sees it.
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* setActiveButton(int32_t index, bool isUserAction) override;
    [[nodiscard]] virtual CError* attrValue(CAttrValue& v);

private:
    CTarget<CSharedAttribute*> m_sharedAttr;
    int32_t m_offset = 0;
};

} // namespace zun
