// Writes the product's preset data from the compiled shared document, so that it
// always matches the definitions:
// - "FactoryROM.cbf": the factory bank, one program, the master registry's
//   "<id>:Default" holding the default value of every parameter it keeps;
// - one embedded app-data item per preset table given (the built-in preset lists
//   of the enumerated registries), each a list of one bank.
//
//   PresetDataMaker <compiled SharedData.bin> <output dir> [preset table ...]
//
// A preset table is readable text: "#registry <full name>" and "#item <item name>"
// lines, then a header "name;<parameter>;..." (names relative to the registry's
// hierarchy) and one line per preset: its name without the registry's id, then one
// cell per parameter: numbers (one per element, blank-separated) or, for text
// parameters, texts separated by ','; "none" leaves the parameter out of the preset.
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Audio/Plugin/ProductCreators.h"
#include "Core/Files/CFileWriter.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace zun;

namespace
{

int fail(const std::string& what, CError* e = nullptr)
{
    CString text;
    if (e)
        takeErrorText(e, text, true);
    std::fprintf(stderr, "PresetDataMaker: %s%s%s\n", what.c_str(), e ? ": " : "", text.c_str());
    return 1;
}

std::vector<std::string> split(const std::string& s, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    if (!s.empty() && s.back() == separator)
        parts.emplace_back();
    return parts;
}

std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r");
    const size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Sets the first elements of group 0 from a cell; false for a cell that does not read.
bool setCell(CAudioParam& p, const std::string& cell)
{
    CAudioParamChangeContext context;
    if (!p.values.isFormatted())
        return false;
    if (p.values.format().dataType == CAudioParamFormat::kString)
    {
        const std::vector<std::string> texts = split(cell, ',');
        for (size_t k = 0; k < texts.size(); ++k)
            p.setString(0, int32_t(k), CString(trim(texts[k]).c_str()), nullptr, nullptr, context);
        return true;
    }
    if (p.values.format().dataType != CAudioParamFormat::kNumeric || p.values.valuesPerElement() != 1)
        return false;
    std::vector<double> values;
    std::istringstream in(cell);
    std::string word;
    while (in >> word)
    {
        char* end = nullptr;
        values.push_back(std::strtod(word.c_str(), &end));
        if (!end || *end)
            return false;
    }
    if (values.empty())
        return false;
    CAudioParamChange c;
    c.group = 0;
    c.start = 0;
    c.count = int32_t(values.size());
    c.endsList = false;
    c.sender = &p;
    c.setFormat(p.values.format());
    c.values = values.data();
    c.items = &p.values.items();
    p.applyChange(c, nullptr, context);
    return true;
}

// One preset table into an app-data item of outDir.
int makeList(CObject& root, CAudioParamCollector& collector, const char* tablePath, const std::string& outDir)
{
    std::ifstream in(tablePath);
    if (!in)
        return fail(std::string("cannot read ") + tablePath);
    std::string line, registryName, item;
    std::vector<std::string> header;
    CAudioParamRegistry* registry = nullptr;
    CAudioPresetBank bank;
    bank.name = "Presets";
    int lineNumber = 0;
    while (std::getline(in, line))
    {
        ++lineNumber;
        const std::string where = std::string(tablePath) + ":" + std::to_string(lineNumber) + ": ";
        line = trim(line);
        if (line.empty())
            continue;
        if (line[0] == '#')
        {
            std::istringstream words(line.substr(1));
            std::string key, value;
            words >> key >> value;
            if (key == "registry")
                registryName = value;
            else if (key == "item")
                item = value;
            continue;
        }
        if (header.empty())
        {
            if (registryName.empty() || item.empty())
                return fail(where + "\"#registry\" and \"#item\" come before the header");
            if (CError* e = root.findObjectChecked(registry, CString(registryName.c_str())))
                return fail(where + "registry", e);
            header = split(line, ';');
            continue;
        }
        const std::vector<std::string> cells = split(line, ';');
        if (cells.size() != header.size())
            return fail(where + "expected " + std::to_string(header.size()) + " cells");
        // Every preset starts from the defaults, so that a table lists only what it holds.
        CAudioPreset preset;
        const std::string hierarchy = registry->getAttrString("hierarchy").c_str();
        std::vector<CAudioParam*> params;
        for (size_t i = 1; i < header.size(); ++i)
        {
            const std::string full = hierarchy + "." + trim(header[i]);
            CAudioParam* p = collector.getParam(CString(full.c_str()));
            if (!p->values.isFormatted())
                return fail(where + "no parameter " + full);
            CAudioParamChangeContext context;
            p->reset(-1, -1, nullptr, context, false);
            params.push_back(p);
        }
        std::vector<std::string> left;
        for (size_t i = 1; i < cells.size(); ++i)
        {
            const std::string cell = trim(cells[i]);
            const std::string name = trim(header[i]);
            if (cell == "none")
            {
                left.push_back(name);
                continue;
            }
            if (!setCell(*params[i - 1], cell))
                return fail(where + "cell \"" + cell + "\" of " + name + " does not read");
        }
        registry->storePreset(preset, -1);
        preset.name = registry->id();
        preset.name.appendChar(':');
        preset.name.append(trim(cells[0]).c_str());
        for (const std::string& name : left)
            preset.entries.erase(CString(name.c_str()));
        bank.presets.add(preset);
    }
    if (bank.presets.count() == 0)
        return fail(std::string(tablePath) + ": no preset");
    CWriteSeqBuffer out;
    const uint8_t one[4] = {1, 0, 0, 0}; // one bank
    CError* e = out.write(one, 4);
    if (!e)
        e = bank.save(out);
    if (e)
        return fail(item, e);
    CByteBuffer data;
    out.getData(data);
    const CString path((outDir + "/" + item).c_str());
    if (CError* w = CFileWriter::replaceFile(
            path, [&](CFileWriter& writer)
            { return writer.writeCompressedData(data, CAudioPresetBank::kListTag); }))
        return fail(item, w);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: PresetDataMaker <SharedData.bin> <output dir> [preset table ...]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> document((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    if (document.empty())
        return fail(std::string("cannot read ") + argv[1]);

    // The product's rows, except that the visualisation collector, the message
    // base and the interface's fonts and image sets are plain objects: presets
    // need neither frames, messages nor pictures (and the pictures are not
    // embedded yet), and the collector needs the running core's environment.
    for (const CCreatorEntry* table : g_productCreatorTables)
        for (const CCreatorEntry* row = table; row->create; ++row)
        {
            CCreatorEntry one[] = {*row, kEndOfCreators};
            if (CString::compare(CString(row->name), "audio:viz-collector") == 0 ||
                CString::compare(CString(row->name), "audio:interface-base") == 0 ||
                CString::compare(CString(row->name), "font") == 0 ||
                CString::compare(CString(row->name), "imageset") == 0)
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
        return fail("no \"audio\" object");
    CObject* root = CObject::createPlainObject();
    root->initRoot(nullptr);
    CObject* plugin = nullptr;
    if (CError* e =
            root->createChild(plugin, audio->getAttrString("plugin-tag"), CString("plugin"), true, nullptr))
        return fail("the instance template", e);
    CAudioParamRegistry* master = nullptr;
    if (CError* e = root->findObjectChecked(master, CString("plugin.param-registry")))
        return fail("the master registry", e);
    CAudioParamCollector* collector = nullptr;
    if (CError* e = root->findObjectChecked(collector, CString("plugin.param-collector")))
        return fail("the parameter collector", e);
    auto* mainDef = objectAs<CAudioProcessDefBase>(shared->findObject("audio.modMain"));
    if (!mainDef)
        return fail("no \"audio.modMain\" process definition");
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

    const std::string outDir = argv[2];
    CAudioPresetBank bank;
    bank.name = "Factory ROM";
    CAudioPreset& preset = bank.presets.add();
    master->storePreset(preset, -1);
    preset.name = master->id();
    preset.name.append(":Default");
    int result = preset.entries.count() == 0 ? fail("the master registry keeps no parameter") : 0;
    if (result == 0)
        if (CError* e = bank.saveToFile(CString((outDir + "/FactoryROM.cbf").c_str())))
            result = fail("cannot write the bank", e);
    for (int i = 3; i < argc && result == 0; ++i)
        result = makeList(*root, *collector, argv[i], outDir);

    main->unlink();
    delete main;
    root->release();
    pools.clear();
    return result;
}
