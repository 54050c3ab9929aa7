// The process switch's "process-list" from arbitrary text: the input's lines are
// the list, "def-child-name" and "def-index". A list either fails or gives
// alternatives with non-negative keys, a definition each, and the default name
// where an item names none; a switch made from it then builds for a few
// selector values without running anything it could not make.
#include "Audio/Graph/CModProcessSwitch.h"
#include "Audio/Graph/GraphCreators.h"
#include "Audio/Graph/ModuleCreators.h"
#include "Core/Objects/CObject.h"
#include "FuzzSupport.h"

#include <string>
#include <vector>

using namespace zun;
using zunfuzz::check;

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    for (const char* seed : {"0:^a;;1:^b=left\ndc\n1", "0x10:^a;$11:shared::b;#12:^a\n\n-3", "x:^a\n\n0",
                             "-1:^a", "0:^a;0:^b", "abc", "0:^nothing\nn\n0", "2:^a=\n\n2", ";;;:\n=\n"})
        add(reinterpret_cast<const uint8_t*>(seed), std::strlen(seed));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    static CObject* root = []
    {
        deleteError(registerCreatorTable(g_audioGraphCreators));
        deleteError(registerCreatorTable(g_audioModuleCreators));
        auto* r = new CObject;
        r->initRoot(nullptr);
        g_sharedObject = r;
        for (const char* name : {"a", "b"})
        {
            CObject* node = nullptr;
            deleteError(r->addChild(node, "audio:modNode", name, false));
        }
        return r;
    }();
    const std::vector<CString> texts = zunfuzz::splitLines(data, size, 3);

    CObject* object = nullptr;
    if (CError* e = root->addChild(object, "audio:modProcessSwitch", "sw", false))
        deleteError(e);
    auto* def = object ? objectAs<CModProcessSwitchDef>(object) : nullptr;
    if (!def)
        return 0;
    deleteError(def->setAttr("process-list", texts[0], false));
    deleteError(def->setAttr("def-child-name", texts[1], false));
    deleteError(def->setAttr("def-index", texts[2], false));
    CError* e = def->init();
    if (!e)
        e = def->initChilds();
    const bool ok = e == nullptr;
    deleteError(e);
    for (const auto& node : def->alternatives())
    {
        check(node.key >= 0 && node.value.index == node.key);
        if (ok)
            check(node.value.definition != nullptr);
    }
    if (ok)
    {
        static const CString name("plugin.sw");
        CAudioProcessBase* p = nullptr;
        deleteError(def->createInstance(&p, &name, nullptr, 0, 0, nullptr, false, false));
        if (auto* sw = dynamic_cast<CModProcessSwitch*>(p))
            check(sw->childCount() == 0);
        delete p;
        for (int32_t index : {0, 1, 16, -1, def->defaultIndex})
        {
            const CSwitchAlternative* alt = def->choose(index);
            check(!alt || alt->definition != nullptr);
        }
    }
    def->release();
    return 0;
}
