/*
 * Bounds an interface scale to the usable range and reads the stored one by the same rule; a
 * missing store, a failed read or text that is no number gives 1.0.
 */
#include "Core/App/CUIScale.h"

#include "Core/App/CAppData.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"

#include <algorithm>
#include <cmath>

namespace zun
{

double sanitizeUIScale(double scale) noexcept
{
    if (!std::isfinite(scale) || !(scale > 0.0))
        return 1.0;
    // 0.1 becomes 0.25 and 9.0 becomes 4.0, while 0 and -2 have already become 1.0.
    return std::clamp(scale, kMinUIScale, kMaxUIScale);
}

double readStoredUIScale()
{
    CAppData* store = appDataLocal();
    if (!store)
        return 1.0;
    CString text;
    if (CError* e = store->readString(CString("ui-scale"), CString("1.0"), text))
    {
        deleteError(e);
        return 1.0;
    }
    bool ok = false;
    const double scale = text.toDouble(&ok);
    return ok ? sanitizeUIScale(scale) : 1.0;
}

} // namespace zun
