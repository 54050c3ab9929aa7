/*
 * Each sector's draw paints the same colour at alpha 255.
 */
#include "UI/Controls/Panels/CColorFill.h"

namespace zun
{

void CColorFill::draw(CSector& sector)
{
    fillClipArea(sector, 0, m_color, 255);
}

} // namespace zun
