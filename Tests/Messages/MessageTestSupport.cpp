/*
 * Forwards to the object tests' registration, so callers need not include ObjectFixture.h.
 */
#include "MessageTestSupport.h"

#include "ObjectFixture.h"

namespace zuntest
{

void registerObjectTestCreators()
{
    registerTestCreators();
}

} // namespace zuntest
