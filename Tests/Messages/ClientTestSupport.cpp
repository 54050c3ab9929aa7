// The parameter tests' creator registration, in a file of its own: their helpers
// and the object tests' ones cannot share a translation unit.
#include "ParamTestSupport.h"

namespace zuntest
{

void registerParamTestCreators()
{
    registerParamCreators();
}

} // namespace zuntest
