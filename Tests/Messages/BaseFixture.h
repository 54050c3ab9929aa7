// An instance's audio side for the message base tests: the shared definitions, an
// audio environment with visualisation times, the parameter collector, the
// visualisation collector, the master registry, the base connector and the audio
// interface base. Messages go in as bytes through the connector, as the
// in-process client connector hands them over, and replies are read back from
// the clients' mailboxes.
#pragma once

#include "Audio/Params/CAudioInterfaceDataProvider.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Messages/CAudioInterfaceBase.h"
#include "Messages/CMessageReceiver.h"
#include "Messages/CParamInterfaceBaseConnectorUni.h"
#include "MessageTestSupport.h"
#include "RegistryFixture.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Runtime/CAudioVizData.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace zuntest
{

using namespace zun;

// The regdefs entries are the definitions def() looks up, and the master registry's remap points
// plugin.* names at them: plugin.gain takes regdefs.gain. Of these five, only view is not
// storable. The numeric ones run from -100 to 100, which get() relies on for its out-of-range
// marker.
inline const char* const kBaseShared = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="2"/>
    <audio:cvt-text _name="text"/>
  </core:object>
  <core:object _name="audio">
    <audio:param _name="param-enable-viz" element-size="1" converter="shared::cvt.real"
                 min-values="0" max-values="1" def-values="0"/>
  </core:object>
  <core:object _name="regdefs">
    <audio:param _name="gain" element-size="1" is-storable="true" converter="shared::cvt.real"
                 min-values="-100" max-values="100" def-values="0"/>
    <audio:param _name="bands" element-size="1" is-storable="true" converter="shared::cvt.real"
                 min-values="-100" max-values="100" def-values="1,2,3;7"/>
    <audio:param _name="label" element-size="1" data-type="string" is-storable="true"
                 converter="shared::cvt.text" def-values="none"/>
    <audio:param _name="view" element-size="1" converter="shared::cvt.real"
                 min-values="-100" max-values="100" def-values="0"/>
    <audio:param _name="preset-name" element-size="1" data-type="string" is-storable="true"
                 converter="shared::cvt.text" def-values="Factory"/>
  </core:object>
</shared>)";

// A message as a client writes it: the event name, then its fields.
class Msg
{
public:
    // The name goes in first, as a string, so whatever is chained afterwards follows it in the
    // order of the calls. That order is the whole format: no field carries a tag or a type.
    explicit Msg(const char* name) { str(name); }
    Msg& u32(uint32_t v) { return put(&v, 4); }
    Msg& i32(int32_t v) { return put(&v, 4); }
    Msg& f64(double v) { return put(&v, 8); }
    // Encoded by the stream class itself, so the bytes are in the form readString expects. The
    // text passes through c_str() and therefore ends at its first zero character. A failed write
    // is reported, but the message is still built.
    Msg& str(const std::string& s)
    {
        CWriteSeqBuffer out;
        EXPECT_EQ(errorText(out.writeString(CString(s.c_str()))), "");
        return raw(bytesOf(out));
    }
    // Appends the bytes as they are, with no length in front, so a test can also build truncated
    // or malformed bodies with it.
    Msg& raw(const Bytes& b)
    {
        m_bytes.insert(m_bytes.end(), b.begin(), b.end());
        return *this;
    }
    // Serialises the record at once. The message keeps no pointer to c or its values, so both may
    // be temporaries of the same expression.
    Msg& change(const CAudioParamChange& c)
    {
        CWriteSeqBuffer out;
        EXPECT_EQ(errorText(c.save(out)), "");
        return raw(bytesOf(out));
    }
    const Bytes& bytes() const { return m_bytes; }

private:
    // Copies the value's memory image, so numbers go out in the byte order of the machine, with no
    // padding between fields.
    Msg& put(const void* v, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(v);
        m_bytes.insert(m_bytes.end(), p, p + n);
        return *this;
    }
    Bytes m_bytes;
};

// A message from the base: its event name and the bytes after it.
struct Reply
{
    std::string name;
    // Starts right after the encoded name, so Fields reads the first field at offset 0.
    Bytes body;
};

// Reads a reply's fields in order; any failure sticks.
class Fields
{
public:
    explicit Fields(const Bytes& body)
        : m_in(body.data(), int32_t(body.size()))
    {
    }
    // v starts at zero, so a read that fails without storing anything yields 0. Only ok() tells
    // that apart from a zero that was really sent.
    uint32_t u32()
    {
        uint32_t v = 0;
        take(m_in.read(&v, 4));
        return v;
    }
    // The same four bytes read as signed: 0xFFFFFFFF comes back as -1.
    int32_t i32() { return int32_t(u32()); }
    double f64()
    {
        double v = 0;
        take(m_in.read(&v, 8));
        return v;
    }
    std::string str()
    {
        CString s;
        take(m_in.readString(s));
        // Qualified because the member str() hides the free function of the same name inside this
        // class.
        return zuntest::str(s);
    }
    // A value-change record; its values and items point into buffer.
    CAudioParamChange change(CAudioParamValueBuffer& buffer)
    {
        CAudioParamChange c;
        take(CAudioParamChange::load(buffer, m_in, c, nullptr));
        return c;
    }
    CInputStream& stream() { return m_in; }
    // Check it together with ok(): the two show that every field was read and that nothing is left
    // over at the end of the body.
    bool atEnd() const { return m_in.position() == m_in.size(); }
    bool ok() const { return m_ok; }
    // Takes over the error and disposes of it, keeping only the fact that there was one. m_ok is
    // not set back to true, so one check after the last field covers all the reads. It is public
    // so that reads made directly on stream() can be recorded too.
    void take(CError* e)
    {
        if (e)
            m_ok = false;
        deleteError(e);
    }

private:
    CMessageReader m_in;
    bool m_ok = true;
};

// The plug-in core's side: counts, rate, and a log of gestures and imports.
class CFakeProvider : public CAudioInterfaceDataProvider
{
public:
    using Gesture = std::tuple<CAudioParam*, int32_t, int32_t>;

    // The five counts all differ, so a reply that mixes up two of them cannot pass a comparison.
    int32_t getInternalChannelCount() override { return 8; }
    int32_t getGroupCount() override { return 4; }
    int32_t getInputChannelCount() override { return 3; }
    int32_t getOutputChannelCount() override { return 2; }
    int32_t getSidechainChannelCount() override { return 1; }
    double getSampleRate() override { return 96000.0; }
    // The lock lets gestures arrive from several threads. It covers only the append: the mutex is
    // private, so a test reads begins and ends without it and must do so when no gesture can be
    // running.
    void beginParamEdit(CAudioParam* p, int32_t group, int32_t element) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        begins.emplace_back(p, group, element);
    }
    void endParamEdit(CAudioParam* p, int32_t group, int32_t element) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        ends.emplace_back(p, group, element);
    }
    void importChannelLabels() override { ++imports; }

    // Begins and ends are separate logs. Each keeps its own call order, but the order of a begin
    // relative to an end is not recorded.
    std::vector<Gesture> begins;
    std::vector<Gesture> ends;
    int imports = 0;

private:
    std::mutex m_mutex;
};

// The instance's audio environment, with its visualisation times, under a
// test creator name.
class CBaseVizEnv : public CAudioEnv
{
};

inline void registerBaseCreators()
{
    // SetUp runs for each test, while the creators are to be registered once per process, hence
    // the static flag.
    static bool done = false;
    if (done)
        return;
    done = true;
    // Static, so the entries stay valid after this function returns. The end marker must remain
    // the last entry.
    static const CCreatorEntry table[] = {creatorEntry<CBaseVizEnv>("test:base-env"),
                                          creatorEntry<CAudioVizCollector>("audio:viz-collector"),
                                          kEndOfCreators};
    CError* e = registerCreatorTable(table);
    EXPECT_EQ(e, nullptr) << errorText(e);
    registerMessageCreators();
}

// Holds one complete instance for each test. A test builds a Msg, hands it to the base with run()
// or ok(), and collects the answers of client 0 or 1 with take(). Parameter values and the undo
// history can also be read directly, without going through messages.
class BaseTest : public SharedTreeFixture
{
protected:
    void SetUp() override
    {
        // The object tests' table also names "core:object": it goes first, so the
        // parameter tests' registration leaves that name to it.
        registerObjectTestCreators();
        SharedTreeFixture::SetUp();
        registerInstanceCreators();
        registerBaseCreators();
        ASSERT_EQ(errorText(loadShared(kBaseShared)), "");
        CObject* o = nullptr;
        // The objects are created in the order of their references: the collectors name env, viz
        // also names pc, and the base names conn, pc and viz. A failed ASSERT leaves SetUp at
        // once, with the later pointers still null.
        ASSERT_EQ(errorText(addObject(o, "test:base-env", "env", {})), "");
        env = objectAs<CBaseVizEnv>(o);
        ASSERT_EQ(errorText(addObject(o, "audio:param-collector", "pc", {{"env", "env"}})), "");
        pc = objectAs<CAudioParamCollector>(o);
        ASSERT_EQ(errorText(addObject(o, "audio:viz-collector", "viz",
                                      {{"env", "env"}, {"param-collector", "pc"}})),
                  "");
        viz = objectAs<CAudioVizCollector>(o);
        ASSERT_EQ(errorText(addObject(o, "other:param-interface-base-connector-uni", "conn", {})), "");
        conn = objectAs<CParamInterfaceBaseConnectorUni>(o);
        ASSERT_EQ(errorText(addObject(o, "audio:interface-base", "ib",
                                      {{"base-connector", "conn"},
                                       {"param-collector", "pc"},
                                       {"viz-collector", "viz"},
                                       {"undo-count-max", "100"}})),
                  "");
        ib = objectAs<CAudioInterfaceBase>(o);
        ASSERT_NE(ib, nullptr);
        // Gives the four plugin parameters their definitions here, so tests that never call
        // master() can use them as well.
        for (const char* n : {"gain", "bands", "label", "view"})
            bind(n);
        // This parameter lives under "ui.", not "plugin.", so bind() cannot reach it. The path is
        // the one master() passes as preset-name-param.
        presetName()->setDef(def("preset-name"), nullptr, m_immediate);
        // The ids are handed out from 0, and tests pass these two numbers to take().
        ASSERT_EQ(conn->registerClient(nullptr), 0u);
        ASSERT_EQ(conn->registerClient(nullptr), 1u);
    }
    void TearDown() override
    {
        // TearDown runs after the test body has ended, so a provider declared there is already
        // destroyed. The base has to drop its pointer before the steps below. ib is null if SetUp
        // stopped early.
        if (ib)
            ib->setDataProvider(nullptr);
        // Releases only what registry() added. This comes before the shared tear-down, while the
        // collector the registries refer to is still in use here.
        for (CObject* o : m_objects)
            o->release();
        // Pending changes that nobody took are now owned by the fixture: freeList frees the
        // records and delete frees the list head. A null list means nothing was waiting.
        if (pc)
            if (CAudioParamChangeList* list = pc->takePendingChanges())
            {
                CAudioParamChangeRecord::freeList(*list);
                delete list;
            }
        SharedTreeFixture::TearDown();
    }

    // The master registry "plugin.param-registry" over "plugin.*", id "qv",
    // with the base as its undo history.
    CAudioParamRegistry* master(const std::string& file = "")
    {
        std::vector<std::pair<const char*, const char*>> attrs = {
            {"hierarchy", "plugin"},     {"def-name-remap", "plugin.=regdefs."},
            {"is-master", "true"},       {"id", "qv"},
            {"param-collector", "pc"},   {"param-undo", "ib"},
            {"preset-naming", "Preset"}, {"preset-name-param", "ui.preset-name"}};
        // The list only borrows the characters of file, which stays alive until registry() has
        // returned.
        if (!file.empty())
            attrs.push_back({"file", file.c_str()});
        CAudioParamRegistry* r = registry("param-registry", attrs);
        // Runs after the registry exists, so the collector starts with it in place. A test that
        // adds further registries through registry() has to start them itself.
        pc->startRegistries();
        return r;
    }
    // Returns null after recording a failure, because a function with a result cannot use ASSERT.
    CAudioParamRegistry* registry(const char* name, std::vector<std::pair<const char*, const char*>> attrs)
    {
        CObject* o = nullptr;
        CError* e = addObject(o, "audio:param-registry", name, attrs);
        EXPECT_EQ(errorText(e), "");
        if (!o)
            return nullptr;
        // TearDown releases the entries of this list, so callers must not release the returned
        // registry themselves.
        m_objects.push_back(o);
        return objectAs<CAudioParamRegistry>(o);
    }

    // Runs a client message on the base as the in-process client connector does.
    CError* run(const Msg& m)
    {
        // The reader works on the message's own bytes, and m outlives the call. The error goes
        // back to the caller, so a test of a refused message can examine its text.
        const Bytes& bytes = m.bytes();
        CMessageReader reader(bytes.data(), int32_t(bytes.size()));
        return conn->processClientData(reader);
    }
    // Runs a message that must succeed.
    void ok(const Msg& m) { EXPECT_EQ(errorText(run(m)), ""); }

    // Every message waiting for a client, oldest first.
    std::vector<Reply> take(uint32_t client)
    {
        // Empties the mailbox: a second call returns only what arrived in between. Calling it and
        // ignoring the result discards earlier replies before the step under test.
        std::vector<Reply> out;
        CByteBuffer b;
        while (conn->takeClientData(client, b))
        {
            CMessageReader in(b.data(), b.size());
            CString name;
            Reply r;
            EXPECT_EQ(errorText(in.readString(name)), "");
            r.name = str(name);
            // After the name is read, position() is the offset of the first field. If the name
            // takes 20 bytes of a 28-byte message, the body is the last 8.
            r.body.assign(b.data() + in.position(), b.data() + b.size());
            out.push_back(std::move(r));
        }
        return out;
    }
    static std::vector<std::string> names(const std::vector<Reply>& replies)
    {
        // Keeps the order of arrival, so a test can compare a whole sequence of events in one
        // expectation.
        std::vector<std::string> out;
        for (const Reply& r : replies)
            out.push_back(r.name);
        return out;
    }

    const CAudioParamInfo& def(const char* name)
    {
        // The name must be one of the regdefs entries, since the result of the lookup is
        // dereferenced directly. The reference points into the shared definitions and is not a
        // copy.
        return find<CAudioParamDef>((std::string("regdefs.") + name).c_str())->info;
    }
    static std::string full(const char* name) { return std::string("plugin.") + name; }
    CAudioParam* param(const char* name) { return pc->getParam(CString(full(name).c_str())); }
    CAudioParam* presetName() { return pc->getParam(CString("ui.preset-name")); }
    void bind(const char* name) { param(name)->setDef(def(name), nullptr, m_immediate); }
    double get(const char* name, int group = 0, int element = 0)
    {
        CAudioParam* p = param(name);
        // Held until the value has been copied into the result, so count and value belong to the
        // same state.
        CAudioParamLock lock(p);
        // -12345 lies outside the -100 to 100 range of the numeric definitions, so a missing
        // element cannot be mistaken for a stored value.
        return p->values.elementCount(group) > element ? p->values.groupValues(group)[element] : -12345;
    }
    std::vector<std::string> history()
    {
        CObjArray<CString> list;
        int32_t position = 0;
        ib->getHistory(list, position);
        std::vector<std::string> out;
        // Entry 0 is left out: a list of three gives the last two names, and a list of one gives
        // an empty result. The position is not returned.
        for (int i = 1; i < list.count(); ++i)
            out.push_back(str(list[i]));
        return out;
    }

    static CAudioParamChange numbers(int group, int start, const std::vector<double>& v, int perElement = 1)
    {
        // The record points into v instead of copying it, so v must live as long as the record is
        // used. A braced list works inside a single expression such as run(changeMsg(1, 1,
        // numbers(0, 0, {5}))), because change() serialises at once; a record kept in a variable
        // needs a named vector.
        CAudioParamChange c;
        c.group = group;
        c.start = start;
        // Counts elements, not values: six values at two per element make 3. The division drops a
        // remainder, so five values at two per element make 2.
        c.count = int(v.size()) / perElement;
        c.endsList = false;
        c.valuesPerElement = perElement;
        c.values = v.empty() ? nullptr : v.data();
        return c;
    }
    // One text element of group 0; its item lives as long as the fixture.
    CAudioParamChange typed(const char* text)
    {
        // For text, the value is the number addString returns, and the string itself stays in the
        // item. Both must outlive the record, so the fixture keeps them.
        m_typedItems.emplace_back(new CAudioParamData);
        m_typedIds.push_back(m_typedItems.back()->addString(CString(text)));
        CAudioParamChange c;
        c.count = 1;
        c.valuesPerElement = 1;
        c.dataType = CAudioParamFormat::kString;
        c.values = &m_typedIds.back();
        c.items = m_typedItems.back().get();
        return c;
    }
    // "change-param" of numbers through a listener.
    static Msg changeMsg(uint32_t listener, uint32_t undo, const CAudioParamChange& c)
    {
        // The listener id comes first, then the undo id, then the record; swapping the two ids
        // would still give a well-formed message.
        Msg m("change-param");
        m.u32(listener).u32(undo).change(c);
        return m;
    }
    static Msg listenMsg(const char* name, uint32_t listener)
    {
        Msg m("listen-param");
        m.str(name).u32(listener);
        return m;
    }
    static Msg createUndo(uint32_t id, const char* name, bool merge = false, int32_t parent = -1)
    {
        // The flag travels as a full 32-bit number, and the parent is signed so that the default
        // of -1 can be sent.
        Msg m("create-undo-data");
        m.u32(id).str(name).u32(merge ? 1 : 0).i32(parent);
        return m;
    }
    static Msg submitUndo(uint32_t id, const char* name = "")
    {
        Msg m("submit-undo-data");
        m.u32(id).str(name);
        return m;
    }

    // These five are set in SetUp, in the order of creation, and are not released by TearDown
    // itself.
    CBaseVizEnv* env = nullptr;
    CAudioParamCollector* pc = nullptr;
    CAudioVizCollector* viz = nullptr;
    CParamInterfaceBaseConnectorUni* conn = nullptr;
    CAudioInterfaceBase* ib = nullptr;
    CAudioParamChangeContext m_immediate{nullptr, nullptr, true};
    std::vector<CObject*> m_objects;
    std::vector<std::unique_ptr<CAudioParamData>> m_typedItems;
    // A deque, because typed() hands out pointers to its elements and push_back on a deque leaves
    // these valid; a vector would move them when it grows. The items above are held by unique_ptr
    // for the same reason.
    std::deque<double> m_typedIds;
    // A member, so it is destroyed after TearDown, when the registries that may use files in it
    // have been released.
    CTempFolder m_folder;
};

} // namespace zuntest
