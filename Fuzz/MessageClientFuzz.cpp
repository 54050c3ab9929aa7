// The audio side's messages of any content, run on the editor's audio interface
// client: parameter information and values (also for the group-names copy),
// registry lists, presets and banks, the undo history, counts, sample rates and
// the visualisation messages its processor reads. Each input is a series of
// chunks: an event byte (an index into the events the client handles; beyond
// them, the chunk's bytes are a whole message with a name of their own), a
// length byte, then that many bytes of fields. Nothing may crash or leak, and
// the client must still take a good message afterwards.
#include "FuzzSupport.h"

#include "Audio/Params/CAudioParamCreators.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Messages/CAudioInterfaceClient.h"
#include "Messages/CParamInterfaceClientConnectorUni.h"
#include "Messages/MessageCreators.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace zun;

namespace
{

// The order is part of the input format: a chunk's event byte indexes this table, so moving or
// inserting an entry changes what saved inputs mean. With these 15 names, byte 9 is
// update-group-count, while 15 to 255 select the form where the chunk's bytes are the whole
// message. The seeds look their index up by name and follow a change.
const char* const kEvents[] = {"update-param-info",
                               "update-param",
                               "update-registry",
                               "registry-data",
                               "update-undo-history",
                               "start-viz",
                               "stop-viz",
                               "clear-client",
                               "update-internal-channel-count",
                               "update-group-count",
                               "update-io-channel-counts",
                               "update-sample-rate",
                               "viz-data",
                               "export-slot-names",
                               "import-channel-labels"};
constexpr int kEventCount = int(sizeof(kEvents) / sizeof(kEvents[0]));

// Reads what it is handed as the real listeners do.
class CFuzzParamListener : public CParamInterfaceParamListener
{
public:
    // The leading u32 is a presence flag: zero ends the call without a record, any other value
    // must be followed by one.
    CError* onParamInfo(CInputStream& stream) override
    {
        uint32_t present = 0;
        if (CError* e = stream.read(&present, 4))
            return passError(e);
        if (!present)
            return nullptr;
        // Starting from null makes the delete below valid however create() ends. Deleting before
        // looking at the error frees the record on both paths.
        CAudioParamInfo* info = nullptr;
        CError* e = CAudioParamInfo::create(info, stream);
        delete info;
        return e ? passError(e) : nullptr;
    }
    void onParamValue(const CAudioParamValueChange& change) override
    {
        // Every value the record claims must be readable.
        double sum = 0.0;
        // For the numeric seed, count 3 with one value per element reads indices 0 to 2. A count
        // larger than the memory behind it turns into an out-of-bounds read here, which a memory
        // checker reports.
        for (int i = 0; i < change.count * change.valuesPerElement; ++i)
            sum += change.values[i];
        (void)sum;
    }
};

// Ignores the event; it gives listenRegistry() a target, and with it the id that registry messages
// must carry.
class CFuzzRegistryListener : public CParamInterfaceRegistryListener
{
public:
    void onRegistryEvent() override {}
};

class CFuzzVizProcessor : public CAudioInterfaceVizProcessor
{
public:
    void onStartViz() override {}
    void onStopViz() override {}
    void onClearClient() override {}
    // The loop has no other way out than a failing read, so the error at the end of the data is
    // the normal finish. It is deleted and success returned; passing it on would make each
    // complete message look like a failure.
    CError* onVizData(CInputStream& reader) override
    {
        // To the end, as a consumer of every frame would.
        for (uint8_t byte = 0;;)
            if (CError* e = reader.read(&byte, 1))
            {
                deleteError(e);
                return nullptr;
            }
    }
    // The count comes from the message, so nothing is sized by it. A count of 4294967295 over a
    // few bytes ends at the first read that runs out, and that error goes back to the caller.
    CError* onExportSlotNames(CInputStream& reader) override
    {
        uint32_t count = 0;
        if (CError* e = reader.read(&count, 4))
            return passError(e);
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t index = 0;
            CString name;
            if (CError* e = reader.read(&index, 4))
                return passError(e);
            if (CError* e = reader.readString(name))
                return passError(e);
        }
        return nullptr;
    }
};

// The listeners are members because the client is given their addresses. The struct therefore has
// to outlive the client's use of them and must not move, which the static in setup() ensures.
struct CSetup
{
    CObject* root = nullptr;
    CAudioInterfaceClient* client = nullptr;
    CFuzzParamListener param;
    CFuzzRegistryListener registry;
    CFuzzVizProcessor viz;
    uint32_t paramId = 0;
    uint32_t registryId = 0;
};

// Each step runs only if the ones before it succeeded, and attributes are set before the three
// init steps. A failure aborts the process, since inputs run on a half-built tree would prove
// nothing.
CObject* add(CObject* parent, const char* tag, const char* name,
             std::initializer_list<std::pair<const char*, const char*>> attrs = {})
{
    CObject* child = nullptr;
    CError* e = parent->addChild(child, tag, name, false);
    for (auto [n, v] : attrs)
        if (!e)
            e = child->setAttr(n, v, false);
    if (!e)
        e = child->init();
    if (!e)
        e = child->initAttrs();
    if (!e)
        e = child->initChilds();
    if (e)
    {
        printErrors(e);
        deleteError(e);
        std::abort();
    }
    return child;
}

// Builds the tree on the first call and returns the same one afterwards. Nothing is reset between
// inputs, so the client carries over what earlier messages did to it.
CSetup& setup()
{
    static CSetup s;
    static bool made = false;
    if (made)
        return s;
    made = true;
    deleteError(registerCreatorTable(g_audioParamCreators));
    deleteError(registerCreatorTable(g_messageCreators));
    // The shared tree comes before the client's own tree; the group-names seed refers to its text
    // converter as shared::text.
    CObject* shared = new CObject;
    shared->initRoot(nullptr);
    g_sharedObject = shared;
    // Converters an information record may name.
    add(shared, "audio:cvt-text", "text");
    add(shared, "audio:cvt-real", "real");
    auto* info = new CRootObjectInfo;
    info->init();
    s.root = new CObject;
    s.root->initRoot(info);
    // No base object: the client's requests are refused, which it must survive.
    add(s.root, "other:param-interface-base-connector-uni", "base-connector");
    // The attribute value is the name of the sibling added just before, which ties the two
    // connectors together.
    add(s.root, "other:param-interface-client-connector-uni", "client-connector",
        {{"base-connector", "base-connector"}});
    s.client = objectAs<CAudioInterfaceClient>(
        add(s.root, "audio:interface-client", "client",
            {{"client-connector", "client-connector"}, {"group-names-param", "plugin.group-names"}}));
    // Both ids, one returned and one written through the last argument, go in front of the seeds'
    // fields, so that their messages are addressed to these listeners.
    s.paramId = s.client->listenParam("plugin.gain", &s.param);
    s.client->listenRegistry("plugin.param-registry", &s.registry, s.registryId);
    s.client->setVizProcessor(&s.viz);
    return s;
}

} // namespace

namespace
{

// One chunk of the input form: event index, length, fields.
struct CSeed
{
    std::vector<uint8_t> bytes;

    // Turns the collected fields into one chunk and empties the buffer, so the caller can go on
    // with the same one for the next message. The length has a single byte, hence the cut at 255:
    // a longer record keeps its first 255 bytes and loses the rest.
    CSeed& chunk(uint8_t event, CWriteSeqBuffer& fields)
    {
        std::vector<uint8_t> b(size_t(fields.getSize()));
        if (!b.empty())
            fields.copyTo(b.data());
        fields.clear();
        if (b.size() > 255)
            b.resize(255);
        bytes.push_back(event);
        bytes.push_back(uint8_t(b.size()));
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
};

// Writes the value in the machine's byte order, the same way the handlers read it back with a
// plain 4-byte read.
void u32(CWriteSeqBuffer& out, uint32_t v)
{
    deleteError(out.write(&v, 4));
}

// Compares whole names, so "update-param" gives 1 and is not taken for "update-param-info" at 0. A
// name missing from the table aborts instead of producing a seed for the wrong event.
int eventIndex(const char* name)
{
    for (int i = 0; i < kEventCount; ++i)
        if (std::strcmp(kEvents[i], name) == 0)
            return i;
    std::abort();
}

} // namespace

// Well-formed messages of every kind, written by the records' own serialisers.
extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    CSetup& s = setup();
    // Ids are taken from the live client, so seeds written earlier must be written again if
    // setup() changes in a way that gives out other ids.
    const uint32_t groupNamesId = s.client->groupNamesListenerId();
    CWriteSeqBuffer f;
    // The group names: information, the format change, values of group 0.
    CAudioParamInfo info;
    info.elementSize = 1;
    info.dataType = CAudioParamFormat::kString;
    info.name = "group-names";
    info.converterNames.add(CString("shared::text"));
    info.minValues.add(0.0);
    // Values of a text parameter are item ids and not numbers to show, so the range runs from 0 to
    // the largest id.
    info.maxValues.add(CAudioParamInfo::kItemIdMax);
    CAudioParamData items;
    // addString() returns the id of the stored text; the change carries these ids as doubles and
    // points to the item set that resolves them.
    const double ids[] = {double(items.addString(CString("Left"))),
                          double(items.addString(CString("Right")))};
    CAudioParamChange change;
    change.group = CAudioParamChange::kAllGroups;
    change.count = 2;
    change.valuesPerElement = 1;
    change.dataType = CAudioParamFormat::kString;
    change.values = ids;
    change.items = &items;
    CSeed names;
    // Field order is the listener id, a 1 as presence flag, the information record, another 1,
    // then the change for all groups.
    u32(f, groupNamesId);
    u32(f, 1);
    deleteError(info.save(f));
    u32(f, 1);
    deleteError(change.save(f));
    names.chunk(uint8_t(eventIndex("update-param-info")), f);
    // The same two names are sent again for group 0 alone. This message has no flags: the change
    // directly follows the id.
    change.group = 0;
    u32(f, groupNamesId);
    deleteError(change.save(f));
    names.chunk(uint8_t(eventIndex("update-param")), f);
    add(names.bytes.data(), names.bytes.size());

    // A numeric parameter's value.
    const double values[] = {1.5, -3.0, 7.25};
    CAudioParamChange numbers;
    numbers.group = 1;
    numbers.count = 3;
    numbers.valuesPerElement = 1;
    numbers.values = values;
    CSeed param;
    u32(f, s.paramId);
    deleteError(numbers.save(f));
    param.chunk(uint8_t(eventIndex("update-param")), f);
    add(param.bytes.data(), param.bytes.size());

    // Registry lists, a preset and a bank.
    CSeed registry;
    // All three registry chunks form one input, so the preset and the bank arrive after the list
    // update on the same client.
    u32(f, s.registryId);
    u32(f, 0);
    deleteError(f.writeString(CString("QZEQ")));
    u32(f, 1);
    u32(f, 2);
    deleteError(f.writeString(CString("One")));
    deleteError(f.writeString(CString("Two")));
    registry.chunk(uint8_t(eventIndex("update-registry")), f);
    CAudioPreset preset;
    preset.name = "QZEQ:Warm";
    CByteBuffer state(4);
    std::memset(state.data(), 7, 4);
    preset.entries[CString("gain")] = state;
    u32(f, s.registryId);
    u32(f, 9);
    u32(f, 1);
    deleteError(preset.save(f));
    registry.chunk(uint8_t(eventIndex("registry-data")), f);
    CAudioPresetBank bank;
    bank.name = "Session";
    u32(f, s.registryId);
    u32(f, 10);
    u32(f, 0);
    deleteError(bank.save(f));
    registry.chunk(uint8_t(eventIndex("registry-data")), f);
    add(registry.bytes.data(), registry.bytes.size());

    // The undo history, counts, the sample rate and the visualisation messages.
    CSeed rest;
    u32(f, 1);
    u32(f, 2);
    deleteError(f.writeString(CString("Undo history start")));
    deleteError(f.writeString(CString("Gain")));
    rest.chunk(uint8_t(eventIndex("update-undo-history")), f);
    u32(f, 4);
    rest.chunk(uint8_t(eventIndex("update-group-count")), f);
    u32(f, 6);
    u32(f, 2);
    u32(f, 0);
    rest.chunk(uint8_t(eventIndex("update-io-channel-counts")), f);
    u32(f, 3);
    const double rate = 48000.0;
    deleteError(f.write(&rate, 8));
    rest.chunk(uint8_t(eventIndex("update-sample-rate")), f);
    // Matches the reading order of onExportSlotNames(): a count of 2, then the pairs 0 with "Out"
    // and 5 with "In".
    u32(f, 2);
    u32(f, 0);
    deleteError(f.writeString(CString("Out")));
    u32(f, 5);
    deleteError(f.writeString(CString("In")));
    rest.chunk(uint8_t(eventIndex("export-slot-names")), f);
    u32(f, 1234);
    rest.chunk(uint8_t(eventIndex("viz-data")), f);
    // The chunk before it emptied the buffer, so this one has length 0 and its message is the bare
    // event name.
    rest.chunk(uint8_t(eventIndex("start-viz")), f);
    add(rest.bytes.data(), rest.bytes.size());
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // libFuzzer calls this once before the first input, which lets the seeds be written ahead of
    // any fuzzing.
    return zunfuzz::writeSeedsFromEnv(zunFuzzSeeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSetup& s = setup();
    size_t at = 0;
    std::vector<uint8_t> message;
    // A chunk needs both header bytes, so a single byte left at the end is ignored. The position
    // never passes size, which keeps the unsigned subtraction below from wrapping.
    while (at + 2 <= size)
    {
        const int event = data[at];
        size_t length = data[at + 1];
        at += 2;
        // A length beyond the input is cut to what is left: for the bytes 9, 4, 7, 0 it drops from
        // 4 to 2, and the handler gets a short message.
        if (length > size - at)
            length = size - at;
        message.clear();
        // A known event gets its header built here: a 4-byte name length, then the name without
        // its terminator. Otherwise the chunk supplies these bytes itself, so the name length can
        // be wrong or the message empty.
        if (event < kEventCount)
        {
            const uint32_t nameLength = uint32_t(std::strlen(kEvents[event]));
            message.resize(4 + nameLength);
            std::memcpy(message.data(), &nameLength, 4);
            std::memcpy(message.data() + 4, kEvents[event], nameLength);
        }
        message.insert(message.end(), data + at, data + at + length);
        at += length;
        // Refusing a message is a normal outcome; the returned error belongs to this caller and is
        // deleted so that it does not count as a leak.
        deleteError(s.client->runMessage(message.data(), int32_t(message.size()), 0));
        // Reads the group-names copy after each message. The seed names two elements, so 2 and 3
        // also ask past its end.
        for (int element = 0; element < 4; ++element)
            (void)s.client->getElementText(element);
    }
    // Still usable: a well-formed count update is taken.
    const uint8_t good[] = {18,  0,   0,   0,   'u', 'p', 'd', 'a', 't', 'e', '-', 'g', 'r',
                            'o', 'u', 'p', '-', 'c', 'o', 'u', 'n', 't', 7,   0,   0,   0};
    // The 26 bytes are the name length 18 in little-endian order, the name, and the count 7.
    // Checking the count as well as the error shows that the message took effect and was not just
    // tolerated.
    CError* e = s.client->runMessage(good, int32_t(sizeof(good)), 0);
    zunfuzz::check(e == nullptr && s.client->groupCount() == 7);
    return 0;
}
