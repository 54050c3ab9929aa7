// Measures what a worst-case build of the product's graph takes from the pool and
// writes it as a source file that the product's bundle compiles in, so that no
// host waits for a scratch instance to measure it. It runs the product as the
// bundle does: its creator tables, embedded resources and shared document, and
// the app-data stores (in a fresh settings folder, removed at the end), since the
// routing registry lists its built-in presets only with them.
//
//   PoolReserveMaker <output .cpp>
#include "Plugin/CAudioWrapper.h"
#include "Plugin/ProductCreators.h"
#include "Core/App/CAppData.h"
#include "Core/App/CApplication.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Memory/CZunMemReserve.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CError.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace zun
{
extern const CResourceTableEntry g_productResources[];
}

using namespace zun;

namespace
{

constexpr uint32_t kMarginDivisor = 8;
constexpr uint32_t kMarginBlocks = 4;

int fail(const std::string& what, CError* e = nullptr)
{
    CString text;
    if (e)
        takeErrorText(e, text, true);
    std::fprintf(stderr, "PoolReserveMaker: %s%s%s\n", what.c_str(), e ? ": " : "", text.c_str());
    return 1;
}

std::string source(const CZunMemUsage& usage, bool measured)
{
    std::ostringstream out;
    out << "// Made by PoolReserveMaker when the product was built: the pool blocks per\n"
        << "// class that a worst-case build of its graph takes"
        << (measured ? "" : " (none: the pool keeps no reserve in this build)") << ".\n"
        << "#include \"Core/Memory/CZunMemReserve.h\"\n\nnamespace zun\n{\n"
        << "extern const CZunMemUsage g_productWorstCaseBuild;\n"
        << "const CZunMemUsage g_productWorstCaseBuild = {{";
    for (int i = 0; i < CZunMemUsage::kCount; ++i)
        out << (i ? ", " : "") << usage.blocks[i] << "u";
    out << "}};\n} // namespace zun\n";
    return out.str();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: PoolReserveMaker <output .cpp>\n");
        return 2;
    }
    CZunMemUsage usage;
    // Under the sanitizers the pool has no chunks and keeps no reserve.
    const bool measure = !CZunMemAllocator::kVisibleToSanitizers;
    if (measure)
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/zun-reserve-XXXXXX";
        std::vector<char> folder(pattern.begin(), pattern.end());
        folder.push_back(0);
        if (!mkdtemp(folder.data()))
            return fail("cannot make a settings folder in " + pattern);
        setenv("XDG_CONFIG_HOME", folder.data(), 1);
        createAppDataStores(CString("Brelmont"), CString("Audio Plug-Ins"), CString("Quorvel"));
        for (const CCreatorEntry* table : g_productCreatorTables)
            if (CError* e = registerCreatorTable(table))
                return fail("creator table", e);
        registerResources(g_productResources);
        static CApplication application;
        g_application = &application;
        g_sharedObject = CObject::createPlainObject();
        g_sharedObject->initRoot(nullptr);
        if (CError* e = g_sharedObject->loadXMLData("SharedData.xml", true))
            return fail("SharedData.xml", e);
        {
            // As in a host, an instance lives before the measure; it reserves
            // nothing here.
            static const CZunMemUsage none;
            CAudioWrapper::setKnownWorstCaseBuild(&none);
            CAudioWrapper first;
            if (CError* e = first.init())
                return fail("the first instance", e);
            usage = CAudioWrapper::measureWorstCaseBuildNow();
        }
        destroyAppDataStores();
        std::error_code ignored;
        std::filesystem::remove_all(folder.data(), ignored);
        if (usage.total() == 0)
            return fail("the worst-case build took no block");
        // The same measure in a host's process differs by a few blocks per class
        // (what its other objects left in the lazily built caches): a margin.
        for (uint32_t& n : usage.blocks)
            n = n ? n + n / kMarginDivisor + kMarginBlocks : 0;
    }
    const std::string text = source(usage, measure);
    std::ifstream old(argv[1], std::ios::binary);
    std::stringstream present;
    present << old.rdbuf();
    if (old && present.str() == text)
        return 0;
    old.close();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        return fail(std::string("cannot write ") + argv[1]);
    return 0;
}
