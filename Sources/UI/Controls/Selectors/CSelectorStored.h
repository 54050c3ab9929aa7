// A selector row whose user's choice is stored in the shared attribute
// "shared-attribute": a click that changes the active button stores the text
// the row gives for it; setting the active button any other way stores
// nothing. Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/Selectors/CSelector.h"

#include <cstdint>

namespace zun
{

class CSharedAttribute;

class CSelectorStored : public CSelector
{
public:
    // Binds the shared attribute after the buttons are made.
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* setActiveButton(int32_t index, bool isUserAction) override;

protected:
    // The text stored for button index, a button of the row.
    virtual CString storedText(int32_t index) const = 0;

private:
    CTarget<CSharedAttribute*> m_sharedAttr;
};

} // namespace zun
