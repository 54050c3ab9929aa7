// Graph definitions from arbitrary attribute texts: the input's lines become the
// "src", "dst", "state-id" and "bypass-state-id" of a link and the "range" and
// "and-range" of a bypass state, which are then evaluated against a few values.
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Graph/GraphCreators.h"
#include "Core/Objects/CObject.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace zun;

// Each seed is up to six lines in the order src, dst, state-id, bypass-state-id, range, and-range.
// The first two serve again as the parameter names of the bypass state, and the last two again as
// numbers.
extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    for (const char* seed : {"eq/1\n*\n2\n3 x -1 7\n[0;1]\n(0;*]", "eq/0x10\n/1\nabc\n\n[*;*]\n[0;1;0.5]",
                             "a\nb/#f\n-2\n0\n[1;0]\n( 2 ; 4 ; 0.5 ]", "x/\ny/-1\n-1\n\n[0;1e300]\n[0;1;0]",
                             // Found by fuzzing: a failed link kept its state id below -1.
                             "2\n-\n-4\n\n"})
        add(reinterpret_cast<const uint8_t*>(seed), std::strlen(seed));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    // Runs on the first input only. Later inputs reuse this root, so the creator table is
    // registered once per process.
    static CObject* root = []
    {
        deleteError(registerCreatorTable(g_audioGraphCreators));
        auto* r = new CObject;
        r->initRoot(nullptr);
        return r;
    }();
    // texts[0] to texts[5] are read below without a size check, so six entries are needed even
    // when the input has fewer lines.
    const std::vector<CString> texts = zunfuzz::splitLines(data, size, 6);

    CObject* link = nullptr;
    if (CError* e = root->addChild(link, "audio:process-link", "l", false))
        deleteError(e);
    if (link)
    {
        const char* names[] = {"src", "dst", "state-id", "bypass-state-id"};
        for (int i = 0; i < 4; ++i)
            deleteError(link->setAttr(names[i], texts[i], false));
        // The result is dropped, so the checks below must hold for a link whose init failed as
        // well as for one that loaded.
        deleteError(link->init());
        if (const auto* l = objectAs<CAudioProcessLinkDef>(link))
        {
            int badIds = 0;
            for (int32_t id : l->bypassIds)
                badIds += id < 0;
            // -1 is the lowest state id allowed, and a bypass id may not be negative at all. A
            // state-id text of "-4" may fail, but must not leave -4 behind.
            if (l->stateId < -1 || badIds != 0)
                __builtin_trap();
        }
        link->release();
    }
    for (int i = 4; i < 6; ++i)
    {
        CBypassRange r;
        // Checked only for texts the parser accepts. Writing !(step > 0) also catches a NaN step.
        // The ends must be in order only if neither open flag is set: "[1;0]" accepted with both
        // flags false would trap.
        if (CAudioProcessBypassStateDef::parseRange(r, texts[i]) &&
            (!(r.step > 0.0) || !(r.lowOpen || r.highOpen || r.low <= r.high)))
            __builtin_trap();
        for (double v : {0.0, -1.0, 1e308, -1e308, 0.5})
            (void)r.contains(v);
    }
    CAudioParamStorage values;
    values.reset(CAudioParamFormat{1, CAudioParamFormat::kNumeric, false, false});
    const double defaults[2] = {texts[4].toDouble(), texts[5].toDouble()};
    values.setDefaults(defaults, 2, nullptr);
    CObject* state = nullptr;
    if (CError* e = root->addChild(state, "audio:process-bypass-state", "b", false))
        deleteError(e);
    if (state)
    {
        deleteError(state->setAttr("param", texts[0], false));
        deleteError(state->setAttr("range", texts[4], false));
        deleteError(state->setAttr("and-param", texts[1], false));
        deleteError(state->setAttr("and-range", texts[5], false));
        deleteError(state->init());
        if (const auto* def = objectAs<CAudioProcessBypassStateDef>(state))
        {
            const CAudioProcessBypassStateDef::CRecord record{def, 0, &values, &values};
            // Two defaults were set above, so element 7 lies past them and must still be handled.
            for (uint32_t element : {0u, 1u, 7u})
                (void)CAudioProcessBypassStateDef::isBypassed(record, element);
        }
        state->release();
    }
    return 0;
}
