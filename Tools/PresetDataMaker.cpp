// Writes the product's preset data from the compiled shared document, so that it
// always matches the definitions:
// - "FactoryROM.cbf": the factory bank: "<id>:Default" (every parameter the
//   master registry keeps at its default; the first program, a new instance's
//   sound) and the presets of kFactoryPresets below, each set by parameter name
//   and value text through the parameters' own converters;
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
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Plugin/ProductCreators.h"
#include "Core/Files/CFileWriter.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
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
int makeList(CObject& root, CAudioParamCollector& collector, const char* tablePath, const std::string& outDir,
             std::map<const CAudioParamRegistry*, CAudioPresetBank>& lists)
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
    lists[registry].assign(bank);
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

// \name The factory bank

// One value of a factory preset: a parameter of "plugin.modMain." by name, its
// value as a user types it into the editor (through the parameter's converter),
// the element (band) and the channel group. A stage's preset selector takes the
// name of an entry of its list instead, and the preset then carries that
// entry's values too, as choosing it in the editor would leave them.
struct FactorySetting
{
    const char* param;
    std::string text;
    int element = 0;
    int group = 0;
};

using Settings = std::vector<FactorySetting>;

Settings operator+(Settings a, const Settings& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct FactoryPreset
{
    const char* name;
    Settings settings;
};

Settings bands(int count, int group = 0)
{
    return {{"eq.band-count", std::to_string(count), 0, group}};
}

// A static band: type, frequency, gain (dB) and bandwidth (octaves).
Settings band(int element, const char* type, const char* freq, const char* gain, const char* bw,
              int group = 0)
{
    return {{"eq.type", type, element, group},
            {"eq.freq", freq, element, group},
            {"eq.gain", gain, element, group},
            {"eq.bw", bw, element, group}};
}

// The band's dynamics: how far its gain moves (dB) once its level passes the
// threshold (dB), ratio, attack and release (ms).
Settings dynamics(int element, const char* range, const char* threshold, const char* ratio,
                  const char* attack, const char* release, int group = 0)
{
    return {{"eq.dyn", range, element, group},
            {"eq.dyn-threshold", threshold, element, group},
            {"eq.dyn-ratio", ratio, element, group},
            {"eq.dyn-attack", attack, element, group},
            {"eq.dyn-release", release, element, group}};
}

// The bank after "Default", in the order hosts list the programs.
std::vector<FactoryPreset> factoryPresets()
{
    return {
        // Sibilance (6-8 kHz) pulled down only while it is loud.
        {"Vocal De-Esser", bands(1) + band(0, "Peaking", "7k", "0", "1") +
                               dynamics(0, "-10", "-38", "6:1", "0.5", "60") +
                               Settings{{"eq.dyn-knee", "6"}}},
        // The bass ducks around the kick's fundamental while the kick on the
        // sidechain input hits; the sub-bass under both is cleared.
        {"Kick & Bass Separation",
         bands(2) + band(0, "Peaking", "70", "0", "1.2") + dynamics(0, "-9", "-36", "8:1", "2", "120") +
             Settings{{"eq.dyn-sidechain", "On"}} + band(1, "Hi-pass 12", "25", "0", "1.9")},
        {"Mastering Air",
         bands(2) + band(0, "Hi-shelf", "12k", "3", "1.9") + band(1, "Peaking", "16k", "1", "1.5")},
        // Rumble off, and the low end held down while it swells.
        {"Low-End Control", bands(2) + band(0, "Hi-pass 12", "28", "0", "1.9") +
                                band(1, "Peaking", "90", "0", "1.6") +
                                dynamics(1, "-6", "-32", "4:1", "15", "200")},
        // Mid and side as two channel groups: the side's highs lifted, its lows
        // left to the mid so the bass stays mono.
        // The side's lift kept at 3 dB, so that a mix near full scale stays
        // under it.
        {"Mid-Side Widening", Settings{{"io-preset", "Mid-Side Stereo"}} + bands(0, 0) + bands(2, 1) +
                                  band(0, "Hi-shelf", "1.5k", "3", "1.9", 1) +
                                  band(1, "Hi-pass 12", "120", "0", "1.9", 1)},
        {"Tube Warmth", Settings{{"caldrix-enable", "On"}, {"caldrix-preset", "Soft"}} + bands(2) +
                            band(0, "Lo-shelf", "180", "1.5", "1.9") +
                            band(1, "Hi-shelf", "9k", "-1", "1.9")},
        // Driven 12 dB into the curve; the output trimmed so that a mix near
        // full scale stays under it.
        {"Saturation Drive", Settings{{"satev-enable", "On"},
                                      {"satev-mode", "Global"},
                                      {"satev-preset", "Hard"},
                                      {"satev-drive", "12"},
                                      {"out-gain", "-2.5"}}},
        // Linear-phase resampling at 4X around a saturation that only rounds
        // the peaks (it is linear below some 9 dB under full scale, so the
        // oversampling keeps it free of aliases) and the glue compander: no
        // band, so nothing turns the phase.
        {"Linear-Phase Mastering", Settings{{"oversampling", "4X"},
                                            {"filter-phase", "Linear phase"},
                                            {"satev-enable", "On"},
                                            {"satev-mode", "Global"},
                                            {"satev-preset", "Tube Subtle"},
                                            {"satev-drive", "6"},
                                            {"compander-preset", "Compressor Soft"},
                                            {"compander.disable", "Off"}}},
        // Narrow cuts at the usual ringing spots, each only while it rings.
        {"Resonance Tamer",
         bands(3) + band(0, "Peaking", "1.2k", "0", "0.25") + dynamics(0, "-8", "-42", "6:1", "1", "80") +
             band(1, "Peaking", "2.5k", "0", "0.25") + dynamics(1, "-8", "-42", "6:1", "1", "80") +
             band(2, "Peaking", "4.2k", "0", "0.25") + dynamics(2, "-8", "-42", "6:1", "1", "80")},
        {"Telephone", bands(3) + band(0, "Hi-pass 24", "400", "0", "1.9") +
                          band(1, "Lo-pass 24", "3.2k", "0", "1.9") + band(2, "Peaking", "1.4k", "4", "1.5")},
        {"Low Cut Cleanup", bands(1) + band(0, "Hi-pass 24", "80", "0", "1.9")},
        {"Presence Lift", bands(1) + band(0, "Peaking", "4k", "3", "1.5")},
        // Boxiness (250-400 Hz) cut only while it builds up.
        {"Dynamic Mud Cut",
         bands(1) + band(0, "Peaking", "320", "0", "1.2") + dynamics(0, "-6", "-30", "4:1", "10", "150")},
        {"Gentle Glue", Settings{{"compander-preset", "Compressor Soft"}, {"compander.disable", "Off"}}},
        // Mains hum at 50 Hz and its first harmonics, notched.
        {"Hum Removal 50 Hz", bands(3) + band(0, "Notch", "50", "0", "0.1") +
                                  band(1, "Notch", "100", "0", "0.1") + band(2, "Notch", "150", "0", "0.1")},
        // Lifted by a little less than 4 dB, so that a mix near full scale stays
        // under it.
        {"Bass Boost", bands(1) + band(0, "Lo-shelf", "110", "3.6", "1.9")},
    };
}

// Sets one element of group `group` of p to value.
void setElement(CAudioParam& p, int group, int element, double value)
{
    CAudioParamChangeContext context;
    CAudioParamChange c;
    c.group = group;
    c.start = element;
    c.count = 1;
    c.endsList = false;
    c.sender = &p;
    c.setFormat(p.values.format());
    c.values = &value;
    c.items = &p.values.items();
    p.applyChange(c, nullptr, context);
}

int applySetting(CAudioParamCollector& collector,
                 const std::map<const CAudioParamRegistry*, CAudioPresetBank>& lists, const FactorySetting& s,
                 const std::string& where)
{
    const std::string full = std::string("plugin.modMain.") + s.param;
    const std::string what = where + full + " = \"" + s.text + "\": ";
    CAudioParam* p = collector.getParam(CString(full.c_str()));
    const CAudioParamInfo* info = p ? p->info() : nullptr;
    const CAudioParamConverter* converter = info ? info->converter(0) : nullptr;
    if (!p || !p->values.isFormatted() || !converter ||
        p->values.format().dataType != CAudioParamFormat::kNumeric || p->values.valuesPerElement() != 1)
        return fail(what + "no numeric parameter of that name");
    double value = 0.0;
    const CAudioParamRegistry* registry = p->presetRegistry();
    if (registry && registry->isEnumerated())
    {
        const auto list = lists.find(registry);
        if (list == lists.end())
            return fail(what + "its preset list is not made here");
        int index = -1;
        for (int i = 0; i < list->second.presets.count() && index < 0; ++i)
            if (CAudioParamRegistry::presetDisplayName(list->second.presets[i].name) ==
                CString(s.text.c_str()))
                index = i;
        if (index < 0)
            return fail(what + "no entry of that name in its list");
        CAudioParamChangeContext context;
        if (CError* e = const_cast<CAudioParamRegistry*>(registry)->applyPresetMap(
                list->second.presets[index].entries, false, false, context, s.group, -1, true))
            return fail(what + "the entry does not apply", e);
        value = index;
    }
    else
    {
        bool ok = false;
        value = converter->parseValue(*info, 0, CString(s.text.c_str()), &ok);
        const double lo = CAudioParamConverter::minOf(*info, 0);
        const double hi = CAudioParamConverter::maxOf(*info, 0);
        if (!ok)
            return fail(what + "the text does not read");
        if (value < std::min(lo, hi) || value > std::max(lo, hi))
            return fail(what + "out of the parameter's range");
    }
    setElement(*p, s.group, s.element, value);
    return 0;
}

// The factory bank: "Default" (every parameter at its default), then each preset
// of factoryPresets() from the defaults.
int makeFactoryBank(CAudioParamRegistry& master, CAudioParamCollector& collector,
                    const std::map<const CAudioParamRegistry*, CAudioPresetBank>& lists,
                    const std::string& outDir)
{
    CAudioPresetBank bank;
    bank.name = "Factory ROM";
    // The lists made before leave their stages at their last entries.
    CAudioParamChangeContext reset;
    master.resetParams(reset, -1, -1, true);
    CAudioPreset& first = bank.presets.add();
    master.storePreset(first, -1);
    // The stages follow their list choices.
    master.dropListedEntries(first);
    first.name = master.id();
    first.name.append(":Default");
    if (first.entries.count() == 0)
        return fail("the master registry keeps no parameter");
    for (const FactoryPreset& f : factoryPresets())
    {
        CAudioParamChangeContext context;
        master.resetParams(context, -1, -1, true);
        const std::string where = std::string("factory preset \"") + f.name + "\": ";
        for (const FactorySetting& s : f.settings)
            if (int result = applySetting(collector, lists, s, where))
                return result;
        CAudioPreset& preset = bank.presets.add();
        master.storePreset(preset, -1);
        master.dropListedEntries(preset);
        preset.name = master.id();
        preset.name.appendChar(':');
        preset.name.append(f.name);
    }
    if (CError* e = bank.saveToFile(CString((outDir + "/FactoryROM.cbf").c_str())))
        return fail("cannot write the bank", e);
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

    // The lists first: a factory preset may name an entry of one.
    const std::string outDir = argv[2];
    std::map<const CAudioParamRegistry*, CAudioPresetBank> lists;
    int result = 0;
    for (int i = 3; i < argc && result == 0; ++i)
        result = makeList(*root, *collector, argv[i], outDir, lists);
    if (result == 0)
        result = makeFactoryBank(*master, *collector, lists, outDir);

    main->unlink();
    delete main;
    root->release();
    pools.clear();
    return result;
}
