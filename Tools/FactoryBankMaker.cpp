// Writes the factory bank "FactoryROM.cbf" from the compiled shared document: one
// program, the master registry's "<id>:Default", holding the default value of
// every parameter the master registry keeps. Built and run by the build, after the
// document is compiled, so that the bank always matches the definitions.
//
//   FactoryBankMaker <compiled SharedData.bin> <output .cbf>
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Audio/ProductCreators.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CError.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

using namespace zun;

namespace
{

int fail(const char* what, CError* e)
{
    CString text;
    if (e)
        takeErrorText(e, text, true);
    std::fprintf(stderr, "FactoryBankMaker: %s%s%s\n", what, e ? ": " : "", text.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: FactoryBankMaker <SharedData.bin> <FactoryROM.cbf>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return fail("cannot read the document", nullptr);

    // The product's rows, except that the visualisation collector is a plain
    // object: the bank needs no frames, and the collector needs the running core's
    // environment.
    for (const CCreatorEntry* table : g_productCreatorTables)
        for (const CCreatorEntry* row = table; row->create; ++row)
        {
            CCreatorEntry one[] = {*row, kEndOfCreators};
            if (CString::compare(CString(row->name), "audio:viz-collector") == 0)
                one[0] = CCreatorEntry{row->name, &CObject::createPlainObject, &CObject::initHandlerTable};
            if (CError* e = registerCreatorTable(one))
                return fail("creator tables", e);
        }
    CObject* shared = CObject::createPlainObject();
    shared->initRoot(nullptr);
    g_sharedObject = shared;
    if (CError* e = shared->loadXMLMemory(document.data(), uint32_t(document.size()), true, true))
        return fail("the document does not load", e);

    // The instance as the plug-in core builds it: the template named by "plugin-tag"
    // (registries before the processes, as in the product), then the top process,
    // whose definitions create the parameters the registries claim.
    CObject* audio = shared->findObject("audio");
    if (!audio)
        return fail("no \"audio\" object", nullptr);
    CObject* root = CObject::createPlainObject();
    root->initRoot(nullptr);
    CObject* plugin = nullptr;
    if (CError* e = root->createChild(plugin, audio->getAttrString("plugin-tag"), CString("plugin"), true, nullptr))
        return fail("the instance template", e);
    CAudioParamRegistry* master = nullptr;
    if (CError* e = root->findObjectChecked(master, CString("plugin.param-registry")))
        return fail("the master registry", e);
    CAudioParamCollector* collector = nullptr;
    if (CError* e = root->findObjectChecked(collector, CString("plugin.param-collector")))
        return fail("the parameter collector", e);
    auto* mainDef = objectAs<CAudioProcessDefBase>(shared->findObject("audio.modMain"));
    if (!mainDef)
        return fail("no \"audio.modMain\" process definition", nullptr);
    CKORVAContextTable pools;
    CAudioProcessContext context;
    context.pools = &pools;
    context.collector = collector;
    const CString mainName("plugin.modMain");
    CAudioProcessBase* main = nullptr;
    if (CError* e = mainDef->createInstance(&main, &mainName, &context, 0, 0, pools.getPool(0), false, false))
        return fail("the top process", e);
    // Hands every parameter to the registries, as the core does once the instance is built.
    collector->startRegistries();

    CAudioPresetBank bank;
    bank.name = "Factory ROM";
    CAudioPreset& preset = bank.presets.add();
    master->storePreset(preset, -1);
    preset.name = master->id();
    preset.name.append(":Default");
    if (preset.entries.count() == 0)
        return fail("the master registry keeps no parameter", nullptr);
    std::fprintf(stderr, "FactoryBankMaker: %s with %d parameters\n", preset.name.c_str(), preset.entries.count());
    CError* e = bank.saveToFile(CString(argv[2]));

    main->unlink();
    delete main;
    root->release();
    pools.clear();
    if (e)
        return fail("cannot write the bank", e);
    return 0;
}
