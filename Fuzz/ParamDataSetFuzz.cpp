// Arbitrary bytes through the parameter readers: data sets into storages of each
// format, value-change records, item sets and information records. The first
// byte picks the reader and whether the stream can tell its size. A data set or
// record that reads must write and read back to the same bytes; one that fails
// must leave the storage's values as they were.
#include "FuzzSupport.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCreators.h"
#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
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

using zunfuzz::CBlindReader;
using zunfuzz::check;

using namespace zun;

namespace
{

using Bytes = std::vector<uint8_t>;

// Runs a save callback on a fresh buffer and returns the bytes, which is how these tests compare
// objects. A failing save stops the run, because whatever has been loaded must also be writable.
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

// Modes 0 to 4 of the first input byte index this table, so its order is part of the input format.
// The mode test and the seed loop both spell the size as 5 and have to change with it; mode 6
// already belongs to the change reader.
const CAudioParamFormat kFormats[] = {
    {1, CAudioParamFormat::kNumeric, false, false}, {3, CAudioParamFormat::kNumeric, false, false},
    {1, CAudioParamFormat::kString, false, false},  {1, CAudioParamFormat::kRaw, false, false},
    {2, CAudioParamFormat::kNumeric, true, true},
};

// Converters for the information records, made once.
void makeSharedTree()
{
    // The flag keeps the creator table from being registered again and the shared root from being
    // replaced on later calls.
    static bool done = false;
    if (done)
        return;
    done = true;
    deleteError(registerCreatorTable(g_audioParamCreators));
    g_sharedObject = CObject::createPlainObject();
    g_sharedObject->initRoot(nullptr);
    for (const char* tag : {"audio:cvt-real", "audio:cvt-text", "audio:cvt-gain"})
    {
        CObject* child = nullptr;
        // Skipping the 10 characters of "audio:cvt-" leaves the object's name, so "audio:cvt-real"
        // becomes "real".
        deleteError(g_sharedObject->addChild(child, CString(tag), CString(tag + 10), false));
        if (child)
        {
            deleteError(child->init());
            deleteError(child->initAttrs());
            deleteError(child->initChilds());
        }
    }
}

// Gives the storage a known value first, so a failed load has something it could damage. After a
// successful load the yardstick is the first save, not the input: a fresh storage loaded from
// those bytes must save them unchanged.
void fuzzStorage(const CAudioParamFormat& format, CInputStream& in)
{
    CAudioParamStorage storage;
    storage.reset(format);
    // Three numbers cover the widest format in the table, which reads three values for its single
    // element.
    const double seed[] = {1, 2, 3};
    CAudioParamData items;
    const double ids[] = {double(items.addString(CString("old"))), double(items.addEmptyRaw())};
    CAudioParamChange c;
    c.group = 1;
    c.count = 1;
    c.setFormat(format);
    // Item formats need an id of the right kind: ids points at the text item, ids + 1 at the raw
    // one. Numeric formats take the plain numbers.
    c.values = format.hasItems() ? (format.dataType == CAudioParamFormat::kString ? ids : ids + 1) : seed;
    c.items = &items;
    storage.setValues(c);
    const Bytes before = written([&](COutputStream& o) { return storage.save(o); });
    if (CError* e = storage.load(in))
    {
        deleteError(e);
        // Comparing saved bytes covers values and items together, so a load that changed part of
        // the storage before failing is caught.
        check(written([&](COutputStream& o) { return storage.save(o); }) == before);
        return;
    }
    const Bytes once = written([&](COutputStream& o) { return storage.save(o); });
    CAudioParamStorage again;
    again.reset(format);
    CMemoryReader reader(once.data(), int32_t(once.size()));
    CError* e = again.load(reader);
    check(e == nullptr);
    check(written([&](COutputStream& o) { return again.save(o); }) == once);
}

// Loads a change, saves it and loads that again into a separate buffer and record, so that the
// second pass leaves the first change alone for the storage step.
void fuzzChange(CInputStream& in)
{
    CAudioParamValueBuffer buffer;
    CAudioParamChange change;
    if (CError* e = CAudioParamChange::load(buffer, in, change, nullptr))
    {
        deleteError(e);
        return;
    }
    const Bytes once = written([&](COutputStream& o) { return change.save(o); });
    CAudioParamValueBuffer buffer2;
    CAudioParamChange change2;
    CMemoryReader reader(once.data(), int32_t(once.size()));
    CError* e = CAudioParamChange::load(buffer2, reader, change2, nullptr);
    check(e == nullptr);
    check(written([&](COutputStream& o) { return change2.save(o); }) == once);
    // A storage of the change's format takes it.
    CAudioParamStorage storage;
    // The storage has to be set to the change's own format before it can take the values.
    storage.reset(change.format());
    storage.setValues(change);
    (void)written([&](COutputStream& o) { return storage.save(o); });
}

void fuzzItems(CInputStream& in)
{
    CAudioParamData set;
    if (CError* e = set.load(in))
    {
        deleteError(e);
        return;
    }
    const Bytes once = written([&](COutputStream& o) { return set.save(o); });
    CAudioParamData again;
    CMemoryReader reader(once.data(), int32_t(once.size()));
    check(again.load(reader) == nullptr);
    check(written([&](COutputStream& o) { return again.save(o); }) == once);
    set.addEmptyRaw(); // never an overflowing id
    // The newly added item must be found under the last id. A loaded set may already have reached
    // INT32_MAX, where no higher id is left, so that case is excepted.
    check(set.find(set.lastId()) != nullptr || set.lastId() == INT32_MAX);
}

void fuzzInfo(CInputStream& in)
{
    // The records name converters, so the shared tree has to exist before the first one is read.
    makeSharedTree();
    CAudioParamInfo* info = nullptr;
    if (CError* e = CAudioParamInfo::create(info, in))
    {
        deleteError(e);
        // A failed create() must leave the pointer null, otherwise this early return would leak a
        // record. On success the caller owns it, hence the two deletes at the end.
        check(info == nullptr);
        return;
    }
    const Bytes once = written([&](COutputStream& o) { return info->save(o); });
    CAudioParamInfo* again = nullptr;
    CMemoryReader reader(once.data(), int32_t(once.size()));
    check(CAudioParamInfo::create(again, reader) == nullptr);
    check(written([&](COutputStream& o) { return again->save(o); }) == once);
    delete again;
    delete info;
}

// Puts the mode byte in front, where the entry point looks for it. The bytes live only until this
// call returns, so the callback must be done with them by then.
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
    for (uint8_t f = 0; f < 5; ++f)
    {
        const CAudioParamFormat& format = kFormats[f];
        CAudioParamStorage s;
        s.reset(format);
        CAudioParamData items;
        std::vector<double> values;
        // Enough values for three elements: a width of 3 gives 9, all used by group 0, while group
        // 1 with two elements uses the first 6. Item formats get ids from the set instead of
        // numbers.
        for (int i = 0; i < 3 * format.valuesPerElement; ++i)
            values.push_back(format.dataType == CAudioParamFormat::kString ? items.addString(CString("text"))
                             : format.dataType == CAudioParamFormat::kRaw  ? items.addEmptyRaw()
                                                                           : 0.5 * i);
        for (int g = 0; g < 2; ++g)
        {
            CAudioParamChange c;
            c.group = g;
            c.count = 3 - g;
            c.setFormat(format);
            c.values = values.data();
            c.items = &items;
            s.setValues(c);
            addSeed(add, uint8_t(6), written([&](COutputStream& o) { return c.save(o); }));
        }
        const Bytes set = written([&](COutputStream& o) { return s.save(o); });
        addSeed(add, f, set);
        // The same data set once more with the top bit set, so format 2 becomes 0x82 and goes
        // through the reader that cannot tell its size.
        addSeed(add, uint8_t(f | 0x80), set);
        addSeed(add, 7, written([&](COutputStream& o) { return s.items().save(o); }));
    }
    CAudioParamInfo info;
    info.elementSize = 2;
    info.isStorable = true;
    info.name = "audio.modMain.x";
    for (const char* c : {"audio:cvt-real", "audio:cvt-gain"})
    {
        // Two values per element need two converters with a minimum and maximum each, so this loop
        // runs once per value.
        info.converterNames.add(CString(c + 10));
        info.minValues.add(0.5);
        info.maxValues.add(2);
    }
    info.stateNames.add("A");
    info.stateShortNames.add("a");
    info.switchValues.add(1);
    info.switchNames.add("Unity");
    // Comes after elementSize is set, because the defaults take their layout from format().
    info.defaults.reset(info.format());
    addSeed(add, 8, written([&](COutputStream& o) { return info.save(o); }));
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return zunfuzz::writeSeedsFromEnv(zunFuzzSeeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    // The low four bits pick the reader and the top bit the stream: 0x82 is format 2 without a
    // known size. Modes 5 and 9 to 15 do nothing.
    const uint8_t mode = data[0] & 0x0F;
    const bool blind = data[0] & 0x80;
    CMemoryReader positioned(data + 1, int32_t(size - 1));
    CBlindReader unpositioned(data + 1, size - 1);
    // The cast gives both branches the common base type, so the reference binds to the chosen
    // reader itself.
    CInputStream& in = blind ? static_cast<CInputStream&>(unpositioned) : positioned;
    if (mode < 5)
        fuzzStorage(kFormats[mode], in);
    else if (mode == 6)
        fuzzChange(in);
    else if (mode == 7)
        fuzzItems(in);
    else if (mode == 8)
        fuzzInfo(in);
    return 0;
}
