/*
 * Pairs each type string with the class created for it, in one constant table.
 */
#include "Messages/MessageCreators.h"

#include "Messages/CAudioInterfaceBase.h"
#include "Messages/CAudioInterfaceClient.h"
#include "Messages/CParamInterfaceBaseConnectorUni.h"
#include "Messages/CParamInterfaceClientConnectorUni.h"

namespace zun
{

// kEndOfCreators must stay last: the array is declared without a size, so the end entry is what
// marks its end.
const CCreatorEntry g_messageCreators[] = {
    creatorEntry<CAudioInterfaceBase>("audio:interface-base"),
    creatorEntry<CAudioInterfaceClient>("audio:interface-client"),
    creatorEntry<CParamInterfaceBaseConnectorUni>("other:param-interface-base-connector-uni"),
    creatorEntry<CParamInterfaceClientConnectorUni>("other:param-interface-client-connector-uni"),
    kEndOfCreators,
};

} // namespace zun
