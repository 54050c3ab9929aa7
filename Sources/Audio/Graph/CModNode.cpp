/*
 * Hands each gathered channel on under its own code before releasing the inputs; a format change
 * is passed through as well.
 */
#include "Audio/Graph/CModNode.h"

#include "Audio/Graph/ProcessHandOff_p.h"

namespace zun
{

void CModNode::update() noexcept
{
    if (formatChanged)
        passFormatThrough(*this);
}

void CModNode::process() noexcept
{
    gatherInputs();
    CAudioProcessPort* port = port0();
    for (uint32_t k = 0; k < port->channelCount; ++k)
        handOnInput(*this, port->slots[k].code, port->buffer(int(k)));
    releaseInputs();
}

} // namespace zun
