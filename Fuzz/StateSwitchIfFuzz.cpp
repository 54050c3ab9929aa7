// Parses arbitrary bytes as a state switch's "if" condition. A parse either
// fails with an error chain or gives groups that each hold conditions with a
// name and at least one value.
#include "Core/Text/CError.h"
#include "UI/Lists/CStateSwitch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace zun;

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    for (const char* seed : {"1 2", "x=!1", "x!=1", "x!=!1", "a=1&b=2|c=3", "x==1", "x=1 !2", "x=1 y", "&",
                             "|", "filter-type[2]!=3 4 & mode=0 | bypass=1", "x[0x2]=#10 $1f -3", "=",
                             "a=b=c", "x[=1", "x]=[1", " \t\r\n ", "x=\t1\n2"})
        add(reinterpret_cast<const uint8_t*>(seed), std::strlen(seed));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 14)
        return 0;
    CString text;
    text.assignUtf8(reinterpret_cast<const char*>(data), int(size));
    // Odd inputs take the default bridge, even ones have none.
    const CString bridge = size % 2 ? CString("ui.default") : CString();
    CObjArray<CStateSwitchGroup> groups;
    if (CError* e = CStateSwitch::parseExpression(text, bridge, groups))
    {
        deleteError(e);
        return 0;
    }
    if (groups.count() == 0)
        std::abort();
    for (int g = 0; g < groups.count(); ++g)
    {
        if (groups[g].count() == 0)
            std::abort();
        for (int c = 0; c < groups[g].count(); ++c)
            if (groups[g][c].values.count() == 0)
                std::abort();
    }
    return 0;
}
