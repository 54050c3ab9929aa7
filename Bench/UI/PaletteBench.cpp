// Editor-open cost of the palette: init and initChilds of a palette of 155
// colours (gradients of 1 to 16 colours, some hoverable, some aliases), with a
// valid palette cache in the product's store and without one (a first start).
#include "Core/App/CAppData.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Text/CError.h"
#include "UI/Colours/UIColoursCreators.h"
#include "UI/Params/UIParamsCreators.h"
#include "UI/Views/UIViewsCreators.h"
#include "XMLCompiler.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace zun;

namespace
{

// The aliases come on top of this number: one is nested in each colour whose index is a multiple
// of 15 (0, 15, up to 150), so the document holds 155 colours and 11 aliases.
constexpr int kColours = 155;

std::string documentText()
{
    std::string xml = R"(<doc><core:object _name="ui"><ui:window-shared-data _name="window-shared-data"/>
        <ui:dynamic-palette _name="palette">)";
    // One buffer serves both kinds of element, because its text is appended to xml before the next
    // write. snprintf cuts at 511 characters, which would leave broken XML, so a longer format
    // needs a larger buffer.
    char line[512];
    for (int i = 0; i < kColours; ++i)
    {
        // The test for 10 goes first, so index 20, a multiple of both 10 and 4, gets 16 colours.
        // Over the 155 indices this gives 16 gradients of 16, 31 of 4 and 108 single colours.
        const int size = i % 10 == 0 ? 16 : (i % 4 == 0 ? 4 : 1);
        // The odd factors modulo 256 give each colour a different tone. Index 7 gives 259, 637 and
        // 371, reduced to 3, 125 and 115, so its tone is 037d73, with brightness 0 and contrast
        // 0.5. The element stays open here, so that an alias can become its child.
        std::snprintf(line, sizeof line,
                      R"(<ui:dynamic-color _name="Colour%d" palette="ui.palette" gradient-size="%d"
                           tone="%02x%02x%02x" tone2="101418" brightness="%d" contrast="0.%d" opacity="1"
                           is-hoverable="%s" hover-brightness="8" editable-features="bcot">)",
                      i, size, (i * 37) % 256, (i * 91) % 256, (i * 53) % 256, i % 5 - 2, 3 + i % 5,
                      i % 3 == 0 ? "true" : "false");
        xml += line;
        if (i % 15 == 0)
        {
            std::snprintf(
                line, sizeof line,
                R"(<ui:dynamic-color _name="Alias%d" palette="ui.palette" is-copy-parent-color="true"/>)", i);
            xml += line;
        }
        xml += "</ui:dynamic-color>";
    }
    return xml + "</ui:dynamic-palette></core:object></doc>";
}

std::string s_home;

// Does the process-wide setup on the first call only. When no temporary folder can be made, s_home
// stays empty, and the benchmark has to test for that before it goes on.
void setUp()
{
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            {"core:object", &CObject::createPlainObject, &CObject::initHandlerTable},
            {"ui:window-shared-data", &CObject::createPlainObject, &CObject::initHandlerTable},
            kEndOfCreators,
        };
        // Other benchmarks of this binary register some of them too.
        for (const CCreatorEntry* t : {table, g_uiViewsCreators, g_uiParamsCreators, g_uiColoursCreators})
            for (const CCreatorEntry* row = t; row->create; ++row)
                if (!findCreator(CString(row->name)))
                {
                    // Registers one row at a time behind its own end marker, so a name that
                    // already has a creator is passed over without losing the rest of its table.
                    const CCreatorEntry one[] = {*row, kEndOfCreators};
                    deleteError(registerCreatorTable(one));
                }
        if (!g_sharedObject)
        {
            g_sharedObject = CObject::createPlainObject();
            g_sharedObject->initRoot(nullptr);
        }
        // mkdtemp writes the final name over the six X characters, so the path has to be in a
        // writable string.
        std::string name =
            (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/zun-bench-XXXXXX");
        if (mkdtemp(name.data()))
        {
            s_home = name;
            setenv("XDG_CONFIG_HOME", s_home.c_str(), 1);
            std::atexit(
                []
                {
                    // The stores go before their folder is deleted. s_home was constructed before
                    // this handler was registered, so it still exists when the handler runs at
                    // exit.
                    destroyAppDataStores();
                    std::error_code ignored;
                    std::filesystem::remove_all(s_home, ignored);
                });
        }
        return true;
    }();
    (void)once;
}

// A fresh product store; without the cache its item file is removed first.
void freshStores(bool keepCache)
{
    destroyAppDataStores();
    if (!keepCache)
    {
        std::error_code ignored;
        // This removes s_home itself as well as its contents, hence the create call after it.
        // Nothing may call this function while s_home is unset.
        std::filesystem::remove_all(s_home, ignored);
        std::filesystem::create_directories(s_home, ignored);
    }
    createAppDataStores(CString("Brelmont"), CString("Audio Plug-Ins"), CString("Quorvel"));
}

void BM_PaletteOpen(benchmark::State& state)
{
    setUp();
    const bool cached = state.range(0) != 0;
    const CXMLCompileResult doc = compileXML(documentText(), "bench.xml");
    if (!doc.ok || s_home.empty())
    {
        state.SkipWithError(doc.ok ? "no temporary folder" : doc.error.c_str());
        return;
    }
    // Sets root before loading, so the caller has to release it even when an error comes back.
    auto open = [&](CObject*& root) -> CError*
    {
        auto* info = new CRootObjectInfo;
        info->init();
        root = new CObject;
        root->initRoot(info);
        return root->loadXMLMemory(doc.bytes.data(), uint32_t(doc.bytes.size()), true, true);
    };
    if (cached)
    {
        // One editor computes every colour and writes the cache at close.
        freshStores(false);
        CObject* root = nullptr;
        deleteError(open(root));
        root->release();
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        // Without the cache the folder is wiped in every round, because closing the previous
        // round's editor wrote a cache that would otherwise be found.
        freshStores(cached);
        CObject* root = nullptr;
        state.ResumeTiming();
        CError* e = open(root);
        // Timing stops before the release, so that closing the editor and writing its cache are
        // not counted as opening cost.
        state.PauseTiming();
        if (e)
        {
            CString text;
            takeErrorText(e, text, true);
            state.SkipWithError(CUTF8Buffer(text).c_str());
            root->release();
            break;
        }
        root->release();
        state.ResumeTiming();
    }
    state.SetLabel(cached ? "155 colours, valid cache" : "155 colours, no cache");
}
BENCHMARK(BM_PaletteOpen)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
