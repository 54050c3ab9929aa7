// "ui:selector-fps": a selector row whose button titles are rates ("30", "60").
// "value" selects the button whose title reads as that integer, without
// storing; a click that changes the active button stores its title in the
// shared attribute "shared-attribute". Main thread only.
#pragma once

#include "UI/Controls/Selectors/CSelector.h"

namespace zun
{

class CSharedAttribute;

class CSelectorFPS : public CSelector
{
public:
    CSelectorFPS() noexcept = default;
    ~CSelectorFPS() override = default;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* setActiveButton(int32_t index, bool isUserAction) override;

    // Activates the first button whose title equals "value" (a title that is no
    // number reads as 0); none when no title matches.
    [[nodiscard]] CError* selectByValue();

private:
    CTarget<CSharedAttribute*> m_sharedAttr;
};

} // namespace zun
