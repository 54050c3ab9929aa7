#include "Audio/CAudioParamChangeRecord.h"

namespace zun
{

void CAudioParamChangeRecord::freeList(List& list) noexcept
{
    for (CAudioParamChangeRecord* r = list.first; r;)
    {
        CAudioParamChangeRecord* next = r->next;
        for (auto& item : r->dataItems)
            delete item.value;
        delete r; // the map's nodes and the value buffer's block go with it
        r = next;
    }
}

} // namespace zun
