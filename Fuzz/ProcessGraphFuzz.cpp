// Container definitions wired from arbitrary bytes: children (empty containers,
// junction nodes, prototypes, out-of-order or bypassed ones), automatic chains
// and explicit links on several ports and state groups. A definition that loads
// must build, rebuild and run sub-blocks without a cycle in its order; one that
// closes a cycle must be refused at load. Nothing may hang or crash.
#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/GraphCreators.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Core/Objects/CObject.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace zun;

namespace
{

// Stands at the output end of the graph: it takes what the main process delivers and gives it up
// again without using the samples.
class Sink : public CAudioProcessBase
{
public:
    void process() noexcept override
    {
        gatherInputs();
        releaseInputs();
    }
};

// Returns null only if the child can't be created. Errors from the attributes, init and initAttrs
// are dropped, so the object may be only partly set up. initChilds is left to the caller, because
// a container needs its children and links added first.
CObject* addElement(CObject* parent, const char* tag, const std::string& name,
                    std::initializer_list<std::pair<const char*, std::string>> attrs)
{
    CObject* o = nullptr;
    if (CError* e = parent->addChild(o, tag, CString(name.c_str()), false))
    {
        deleteError(e);
        return nullptr;
    }
    for (const auto& [n, v] : attrs)
        deleteError(o->setAttr(n, CString(v.c_str()), false));
    deleteError(o->init());
    deleteError(o->initAttrs());
    return o;
}

// Built by appending: g++ 12 warns falsely on "c" + std::to_string(i).
std::string numbered(char prefix, int i)
{
    std::string name(1, prefix);
    name += std::to_string(i);
    return name;
}

// Indices below count name a child and count itself gives "*": with count 3, 2 gives "c2" and 3
// gives "*".
std::string childName(int i, int count)
{
    return i >= count ? std::string("*") : numbered('c', i);
}

} // namespace

// The seeds follow the layout read below: a flag byte, a count byte, one byte per child, then
// three bytes per link. In chain, flag 1 turns automatic links on, 3 gives 1 + 3 % 6 = 4 children,
// and the four zeros describe them, leaving no explicit links.
extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    const uint8_t chain[] = {1, 3, 0, 0, 0, 0};
    const uint8_t nodes[] = {0, 4, 1, 0, 1, 0, 0, 4, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 1, 2, 0, 0, 2, 4, 0, 0};
    const uint8_t loop[] = {0, 2, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 1, 0, 16, 0, 1, 2, 0, 0};
    const uint8_t states[] = {3, 3, 8, 2, 0, 3, 0, 0, 1, 0, 0, 2, 0, 1, 3, 0, 0, 1};
    for (const auto& seed :
         {std::basic_string<uint8_t>(chain, sizeof chain), std::basic_string<uint8_t>(nodes, sizeof nodes),
          std::basic_string<uint8_t>(loop, sizeof loop), std::basic_string<uint8_t>(states, sizeof states)})
        add(seed.data(), seed.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first two bytes are read unconditionally, so shorter inputs stop here.
    if (size < 2 || size > 256)
        return 0;
    static CObject* root = []
    {
        deleteError(registerCreatorTable(g_audioGraphCreators));
        auto* r = new CObject;
        r->initRoot(nullptr);
        return r;
    }();
    const uint8_t flags = data[0];
    const int count = 1 + data[1] % 6;
    size_t at = 2;

    CObject* def = addElement(root, "audio:process-def", "g", {{"is-auto-links", flags & 1 ? "1" : "0"}});
    if (!def)
        return 0;
    // The only bypass state has id 1. Children below refer to id 1 or to 5, so 5 never matches a
    // state here, and 1 does only when this flag is set.
    if (flags & 2)
        addElement(def, "audio:process-bypass-state", "b", {{"id", "1"}, {"param", "x"}, {"range", "[0;1]"}});
    // If the bytes run out early, fewer than count children are made, and then none are left for
    // links either.
    for (int i = 0; i < count && at < size; ++i, ++at)
    {
        const uint8_t b = data[at];
        const char* tag = b & 1 ? "audio:modNode" : "audio:process-def";
        CObject* c = addElement(def, tag, childName(i, count),
                                {{"is-outoforder", b & 2 ? "1" : "0"},
                                 {"is-prototype", b & 4 ? "1" : "0"},
                                 {"bypass-state-id", b & 8 ? "1" : "5"}});
        if (c)
            deleteError(c->initChilds());
    }
    // At most 24 links are read, and one or two leftover bytes at the end are ignored.
    for (int k = 0; at + 3 <= size && k < 24; ++k, at += 3)
    {
        // One byte gives both the child and the port. With count 3, a source byte of 16 gives 16 %
        // 4 = 0 and bit 4 set, so "c0/1". Source ports run from 0 to 1, destination ports from 0
        // to 3.
        const int src = data[at] % (count + 1);
        const int dst = data[at + 1] % (count + 1);
        const uint8_t b = data[at + 2];
        const std::string srcText = childName(src, count) + "/" + std::to_string((data[at] >> 4) & 1);
        const std::string dstText = childName(dst, count) + "/" + std::to_string((data[at + 1] >> 4) & 3);
        // An odd b gives state -1, otherwise bits 1 and 2 give 0 to 3: b = 4 gives "2".
        addElement(
            def, "audio:process-link", numbered('l', k),
            {{"src", srcText}, {"dst", dstText}, {"state-id", b & 1 ? "-1" : std::to_string((b >> 1) & 3)}});
    }
    // Must come after all children and links are added, since this is where the wiring is loaded
    // and a cycle has to be refused. A refusal is a valid outcome and only skips the run below.
    CError* loadError = def->initChilds();
    const bool loaded = loadError == nullptr;
    deleteError(loadError);
    if (loaded)
    {
        CKORVAContextTable pools;
        CAudioProcessContext context;
        context.pools = &pools;
        CAudioBufferPool* pool = pools.getPool(0);
        CAudioProcessBase* main = nullptr;
        const CString name("plugin.modMain");
        CError* e =
            objectAs<CAudioProcessDef>(def)->createInstance(&main, &name, &context, 0, 0, pool, false, false);
        deleteError(e);
        if (main)
        {
            Sink sink;
            sink.pool = pool;
            main->addInputLink(&sink, 0, 0);
            CAudioChannelFormat* input = main->addInputRecord(0, 0);
            const CAudioChannelRecord channels[] = {{0, 0, 0}, {1, 0, 3}};
            input->assign(channels, 2, 48000);
            // Several blocks run on one instance, so what it keeps from one block to the next is
            // exercised too.
            for (int block = 0; block < 3; ++block)
            {
                for (int c = 0; c < 2; ++c)
                {
                    // 16 * 8 bytes hold 16 doubles. Each channel gets a newly acquired buffer in
                    // every block, and nothing here releases it directly.
                    auto* b = static_cast<double*>(CAudioBufferPool::acquire(pool, 16 * 8));
                    for (int i = 0; i < 16; ++i)
                        b[i] = double(i + c);
                    input->descs[c].buffer = b;
                }
                input->sampleCount = 16;
                // The main process runs first, because the sink gathers what it has produced.
                main->process();
                sink.process();
                if (auto* container = dynamic_cast<CAudioProcess*>(main))
                    if (container->cycleReported())
                        __builtin_trap(); // a loaded definition never orders into a cycle
            }
            // Teardown goes in order: unlink while the sink still exists, delete the process, and
            // clear the pools only after that, since the process was made with one of them.
            main->unlink();
            delete main;
        }
        pools.clear();
    }
    // Reached whether or not the load succeeded, so the definition is given up before the next
    // input uses the same root.
    def->release();
    return 0;
}
