// Arbitrary bytes through the preset readers: preset and bank records, their
// zlib block containers, and a master registry's activation of presets and banks
// (the host state and the editor's requests). The first byte picks the reader. A
// record that reads must write and read back to the same bytes; one that fails
// must leave the record it was read into, or the registry's parameters and
// programs, as they were.
#include "FuzzSupport.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChangeRecord.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamCreators.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using zunfuzz::addObject;
using zunfuzz::check;

using namespace zun;

namespace
{

using Bytes = std::vector<uint8_t>;

// Returns what the callback saves as bytes for comparison. A save that fails ends the run, since
// no object here may reach a state it cannot write.
template <typename Save>
Bytes written(Save save)
{
    CWriteSeqBuffer out;
    CError* e = save(out);
    check(e == nullptr);
    Bytes b(size_t(out.getSize()));
    out.copyTo(b.data());
    return b;
}

// Record needs a default constructor, load() and save(). The caller passes a target that may
// already hold data, and a failed load must leave its saved form unchanged.
template <typename Record>
void fuzzRecord(Record& target, CInputStream& in)
{
    const Bytes before = written([&](COutputStream& o) { return target.save(o); });
    if (CError* e = target.load(in))
    {
        deleteError(e);
        check(written([&](COutputStream& o) { return target.save(o); }) == before);
        return;
    }
    // Texts are decoded as UTF-8 and cut at a 0 character, so the first write
    // may normalise names; from then on the record must be a fixed point.
    const Bytes once = written([&](COutputStream& o) { return target.save(o); });
    // The data goes from target to again to third. The first save may differ from the second, so
    // only the second and third are compared.
    Record again;
    CMemoryReader reader(once.data(), int32_t(once.size()));
    check(again.load(reader) == nullptr);
    const Bytes twice = written([&](COutputStream& o) { return again.save(o); });
    Record third;
    CMemoryReader reader2(twice.data(), int32_t(twice.size()));
    check(third.load(reader2) == nullptr);
    check(written([&](COutputStream& o) { return third.save(o); }) == twice);
}

// A parameter side with one master registry over "plugin.*", its parameters
// bound to definitions made here (no document needed).
struct CInstance
{
    CAudioParamCollector* collector = nullptr;
    CAudioParamRegistry* registry = nullptr;
    CAudioParamUndo* undo = nullptr;
    // These definitions and the names below are parallel arrays, matched by index with the sizes
    // and types in build().
    CAudioParamInfo infos[4];
    const char* names[4] = {"plugin.gain", "plugin.pair", "plugin.label", "plugin.keep"};

    // Order matters: creator tables come before the objects made from them, and the environment,
    // collector and undo object before whatever names them in its attributes. The registries start
    // last, when the parameters have their definitions.
    void build()
    {
        deleteError(registerCreatorTable(g_audioParamCreators));
        static const CCreatorEntry table[] = {creatorEntry<CAudioEnv>("audio:audio-env"),
                                              creatorEntry<CAudioParamRegistry>("audio:param-registry"),
                                              creatorEntry<CAudioParamUndo>("fuzz:param-undo"),
                                              kEndOfCreators};
        deleteError(registerCreatorTable(table));
        g_sharedObject = CObject::createPlainObject();
        g_sharedObject->initRoot(nullptr);
        addObject(g_sharedObject, "audio:audio-env", "env", {});
        collector = objectAs<CAudioParamCollector>(
            addObject(g_sharedObject, "audio:param-collector", "pc", {{"env", "env"}}));
        undo = objectAs<CAudioParamUndo>(
            addObject(g_sharedObject, "fuzz:param-undo", "undo", {{"param-collector", "pc"}}));
        // By index, plugin.pair has two values per element and plugin.label is the text parameter;
        // the other two are single numbers.
        const int sizes[4] = {1, 2, 1, 1};
        const int types[4] = {0, 0, 1, 0};
        for (int i = 0; i < 4; ++i)
        {
            CAudioParamInfo& info = infos[i];
            info.name = names[i];
            info.elementSize = sizes[i];
            info.dataType = types[i];
            // Each parameter has exactly one of the two flags: the first three are storable, only
            // plugin.keep is persistent. That gives the activation modes with and without
            // persistent parameters something to differ on.
            info.isStorable = i != 3;
            info.isPersistent = i == 3;
            for (int p = 0; p < sizes[i]; ++p)
            {
                // The bounds are added once per value, so plugin.pair gets two of each. Text
                // values are item ids starting at 0, numbers range from -100 to 100.
                info.minValues.add(types[i] ? 0 : -100);
                info.maxValues.add(types[i] ? CAudioParamInfo::kItemIdMax : 100);
            }
            // Needs elementSize and dataType set first, as format() is built from them.
            info.defaults.reset(info.format());
            CAudioParamChangeContext immediate{nullptr, nullptr, true};
            collector->getParam(CString(names[i]))->setDef(info, nullptr, immediate);
        }
        registry = objectAs<CAudioParamRegistry>(addObject(g_sharedObject, "audio:param-registry", "reg",
                                                           {{"hierarchy", "plugin"},
                                                            {"is-master", "true"},
                                                            {"id", "qv"},
                                                            {"param-collector", "pc"},
                                                            {"param-undo", "undo"},
                                                            {"preset-naming", "Preset"}}));
        collector->startRegistries();
    }

    // Flattens the saved form of the four parameters and the program names into one byte string,
    // so a single comparison shows whether an activation changed anything.
    Bytes state()
    {
        Bytes all;
        for (const char* n : names)
        {
            CByteBuffer b;
            collector->getParam(CString(n))->save(b, nullptr, -1);
            all.insert(all.end(), b.data(), b.data() + b.size());
        }
        CObjArray<CString> programs;
        int current = 0;
        registry->getProgramNames(false, programs, current);
        for (int i = 0; i < programs.count(); ++i)
        {
            const CString narrow = programs[i].toNarrow();
            all.insert(all.end(), narrow.c_str(), narrow.c_str() + narrow.length());
        }
        return all;
    }

    // The caller owns the list it takes: the records are freed first, then the list object.
    // Without this call, changes from one input would pile up during the next.
    void drainPending()
    {
        if (CAudioParamChangeList* list = collector->takePendingChanges())
        {
            CAudioParamChangeRecord::freeList(*list);
            delete list;
        }
    }
};

// Built on first use and never deleted, so parameters, programs and undo entries carry over from
// one input to the next.
CInstance& instance()
{
    static CInstance* made = nullptr;
    if (!made)
    {
        made = new CInstance;
        made->build();
    }
    return *made;
}

// Activates a bank or a preset from the stream; group matters for presets only. Because the
// instance keeps its state between inputs, the reference state is taken anew on each call.
void fuzzActivation(CInputStream& in, bool bank, bool withPersistent, int group)
{
    CInstance& s = instance();
    const Bytes before = s.state();
    const int32_t entries = s.undo->entryCount();
    CError* e = bank ? s.registry->activateBank(in, withPersistent)
                     : s.registry->activatePreset(in, withPersistent, group);
    if (e)
    {
        deleteError(e);
        check(s.state() == before);
        // A refused activation must not leave an undo step behind either, which the parameter
        // state alone would not show.
        check(s.undo->entryCount() == entries);
    }
    // Done after success and failure alike, so the next input starts with no waiting changes.
    s.drainPending();
    // Every state the registry holds writes out and reads back.
    const Bytes saved = written([&](COutputStream& o) { return s.registry->acquireBank(false, o); });
    CAudioPresetBank back;
    CMemoryReader reader(saved.data(), int32_t(saved.size()));
    check(back.load(reader) == nullptr);
}

// The entry point takes the mode from the first byte, so it goes in front of the body. The buffer
// ends with this call and the callback must not keep the pointer.
void addSeed(void (*add)(const uint8_t*, size_t), uint8_t mode, const Bytes& body)
{
    Bytes b;
    b.push_back(mode);
    b.insert(b.end(), body.begin(), body.end());
    add(b.data(), b.size());
}

} // namespace

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    CInstance& s = instance();
    // The instance's own states as seeds: a preset with every parameter, a bank.
    CAudioParamChangeContext none;
    CAudioParam* label = s.collector->getParam(CString("plugin.label"));
    // Text and numbers are set before the states are taken, so the seeds hold more than default
    // values.
    label->setString(0, 0, CString("text"), nullptr, nullptr, none);
    CAudioParam* pair = s.collector->getParam(CString("plugin.pair"));
    // Two elements of plugin.pair at two values each use all four numbers.
    const double values[] = {1, 2, 3, 4};
    CAudioParamChange c;
    c.group = 1;
    c.count = 2;
    c.endsList = true;
    c.setFormat(pair->values.format());
    c.values = values;
    pair->applyChange(c, nullptr, none);
    const Bytes preset =
        written([&](COutputStream& o) { return s.registry->acquirePreset(false, -1, -1, o); });
    const Bytes bank = written([&](COutputStream& o) { return s.registry->acquireBank(false, o); });
    s.drainPending();
    // One preset body serves four readers: the plain record, activation with and without
    // persistent parameters, and the default preset. The high bits are 0, so mode 5 gets group -1.
    for (uint8_t mode : {0, 4, 5, 6})
        addSeed(add, mode, preset);
    for (uint8_t mode : {1, 7})
        addSeed(add, mode, bank);
    CByteBuffer pb(int(preset.size()));
    std::memcpy(pb.data(), preset.data(), preset.size());
    // The container has to be written with the same tag that the reader of modes 2 and 3 asks for,
    // or the seed would not match its reader.
    addSeed(add, 2, written([&](COutputStream& o) { return o.writeCompressedData(pb, CAudioPreset::kTag); }));
    CByteBuffer bb(int(bank.size()));
    std::memcpy(bb.data(), bank.data(), bank.size());
    addSeed(add, 3,
            written([&](COutputStream& o) { return o.writeCompressedData(bb, CAudioPresetBank::kTag); }));
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return zunfuzz::writeSeedsFromEnv(zunFuzzSeeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte is needed for the mode, and the limit of 1 MiB keeps the size within int32_t
    // for the reader.
    if (size < 1 || size > 1 << 20)
        return 0;
    // The low four bits pick the reader; modes 5 and 7 take a further setting from the high bits.
    const uint8_t mode = data[0] & 0x0F;
    CMemoryReader in(data + 1, int32_t(size - 1));
    switch (mode)
    {
    case 0:
    {
        CAudioPreset p;
        // The old name and entry give a failed load something to lose; with an empty record, a
        // load that cleared it first would go unnoticed.
        p.name = "old";
        p.entries[CString("x")] = CByteBuffer(3);
        fuzzRecord(p, in);
        break;
    }
    case 1:
    {
        CAudioPresetBank b;
        b.presets.add().name = "old";
        fuzzRecord(b, in);
        break;
    }
    case 2:
    case 3:
    {
        // Two layers are tested: damage to the container ends here with an error, while an intact
        // one hands its contents to the record test. The records start empty, as modes 0 and 1
        // already cover filled ones.
        CByteBuffer unpacked;
        if (CError* e =
                in.readCompressedData(unpacked, mode == 2 ? CAudioPreset::kTag : CAudioPresetBank::kTag))
        {
            deleteError(e);
            break;
        }
        CMemoryReader inner(unpacked.data(), unpacked.size());
        if (mode == 2)
        {
            CAudioPreset p;
            fuzzRecord(p, inner);
        }
        else
        {
            CAudioPresetBank b;
            fuzzRecord(b, inner);
        }
        break;
    }
    case 4: fuzzActivation(in, false, true, -1); break;
    // The high four bits minus one give the group, from -1 to 14: 0x05 means -1 and 0x35 means 2.
    case 5: fuzzActivation(in, false, false, int(data[0] >> 4) - 1); break;
    case 6:
    {
        // No state is compared here; the reader only has to cope with the bytes. The instance is
        // kept, so later inputs run with whatever default this one set.
        CInstance& s = instance();
        s.registry->setDefaultPreset(in);
        s.drainPending();
        break;
    }
    // Bit 0x10 decides about the persistent parameters: 0x17 activates the bank with them, 0x07
    // without.
    case 7: fuzzActivation(in, true, data[0] & 0x10, -1); break;
    default: break;
    }
    return 0;
}
