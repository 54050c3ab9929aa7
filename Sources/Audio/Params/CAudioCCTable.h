// The controller-number table ("plugin.cctable"): per controller number 0..127
// the parameter assigned to it, filled from the product store's item "ccmap".
#pragma once

#include "Core/App/CAppData.h"
#include "Core/Objects/CObject.h"
#include "Core/Threads/CMutex.h"

namespace zun
{

class CAudioParam;

class CAudioCCTable : public CObject, public CAppDataListener<CObject>
{
public:
    using CObject::operator new;
    using CObject::operator delete;

    static constexpr int kControllerCount = 128;

    // Follows the item and loads the table; a load error is logged.
    [[nodiscard]] CError* initChilds() override;
    void uninit() override;
    // A change of the stored item does not reload the table.
    void onUpdate(const CUpdateRecord*) override {}

    // Rebuilds the table from the stored item. Controller numbers outside 0..127
    // are skipped; entries read before an error stay.
    [[nodiscard]] CError* load();

    CAudioParam* param(int controller) const noexcept
    {
        return controller >= 0 && controller < kControllerCount ? m_controllerParams[controller] : nullptr;
    }

private:
    CMutex m_mutex;
    CAudioParam* m_controllerParams[kControllerCount] = {};
};

} // namespace zun
