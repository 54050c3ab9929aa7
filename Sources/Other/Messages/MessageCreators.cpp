/*
 * Lists the creators of the audio interface and connector classes under their text names, in a
 * table that ends with kEndOfCreators, so new entries have to go in before that mark.
 */
#include "Other/Messages/MessageCreators.h"

#include "Other/Messages/CAudioInterfaceBase.h"
#include "Other/Messages/CAudioInterfaceClient.h"
#include "Other/Messages/CParamInterfaceBaseConnectorUni.h"
#include "Other/Messages/CParamInterfaceClientConnectorUni.h"

namespace zun
{

const CCreatorEntry g_messageCreators[] = {
    creatorEntry<CAudioInterfaceBase>("audio:interface-base"),
    creatorEntry<CAudioInterfaceClient>("audio:interface-client"),
    creatorEntry<CParamInterfaceBaseConnectorUni>("other:param-interface-base-connector-uni"),
    creatorEntry<CParamInterfaceClientConnectorUni>("other:param-interface-client-connector-uni"),
    kEndOfCreators,
};

} // namespace zun
