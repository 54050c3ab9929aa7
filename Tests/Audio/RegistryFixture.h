// An instance's parameter side for the registry tests: a collector, an undo
// history, definitions bound through the registries' name remapping, and helpers
// that build presets and bank files the way the registry writes them.
#pragma once

#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "CollectorFixture.h"
#include "StreamTestUtil.h"
#include "Core/Streams/CMemoryReader.h"

#include <string>
#include <vector>

namespace zuntest
{

using namespace zun;

// Two entries name a second registry, "cmpreg", in param-registry, and SetUp binds neither, so a
// test that needs cmp-index or cmp-choice has to bind it itself. "keep" is the one entry marked
// persistent instead of storable. The numeric ranges stay within -100 to 100, which the fallback
// value in get() relies on.
inline const char* const kRegistryDefinitions = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="2"/>
    <audio:cvt-text _name="text"/>
  </core:object>
  <core:object _name="regdefs">
    <audio:param _name="gain" element-size="1" is-storable="true" converter="shared::cvt.real"
                 min-values="-100" max-values="100" def-values="0"/>
    <audio:param _name="bands" element-size="1" is-storable="true" converter="shared::cvt.real"
                 min-values="-100" max-values="100" def-values="1,2,3;7"/>
    <audio:param _name="label" element-size="1" data-type="string" is-storable="true"
                 converter="shared::cvt.text" def-values="none"/>
    <audio:param _name="keep" element-size="1" is-persistent="true" converter="shared::cvt.real"
                 min-values="-100" max-values="100" def-values="5"/>
    <audio:param _name="preset-name" element-size="1" data-type="string" is-storable="true"
                 converter="shared::cvt.text" def-values="Factory"/>
    <audio:param _name="cmp-index" element-size="1" converter="shared::cvt.real" param-registry="cmpreg"
                 min-values="-100" max-values="100" def-values="-1"/>
    <audio:param _name="cmp-choice" element-size="1" is-storable="true" converter="shared::cvt.real"
                 param-registry="cmpreg" min-values="0" max-values="10" def-values="0"/>
    <audio:param _name="ms-pairs" element-size="1" is-storable="true" converter="shared::cvt.real"
                 min-values="-100" max-values="100" def-values="0"/>
  </core:object>
</shared>)";

// "test:param-undo" makes a plain undo history; registered once per process.
inline void registerUndoCreator()
{
    // Creators are registered for the whole process while SetUp runs once per test, so the flag
    // turns later calls into no-ops.
    static bool registered = false;
    if (registered)
        return;
    // Set before the attempt, so a failing registration is reported by one test and not tried
    // again by the following ones.
    registered = true;
    // Static, so the table outlives this call.
    static const CCreatorEntry table[] = {creatorEntry<CAudioParamUndo>("test:param-undo"), kEndOfCreators};
    EXPECT_EQ(errorText(registerCreatorTable(table)), "");
}

// Listens to a registry's program notifications.
class CRegistryLog : public CUpdateListener
{
public:
    // Keeps one pointer per notification in order of arrival, repeats included, so a test can
    // check both the number of notifications and who sent them.
    void onUpdate(const CUpdateRecord* update) override { sources.push_back(update->source); }
    std::vector<const void*> sources;
};

// Base for tests that work on real parameters. SetUp builds the environment, collector and undo
// history and binds the parameters; a test then creates registries with master() or registry(),
// changes values through set() and setText(), and compares with get(), text(), snapshot() or
// history(). TearDown takes it apart in a fixed order.
class RegistryTest : public SharedTreeFixture
{
protected:
    void SetUp() override
    {
        SharedTreeFixture::SetUp();
        registerInstanceCreators();
        registerUndoCreator();
        // The definitions have to be in the shared tree before the first bind(), because def()
        // looks them up there. The objects below follow their references: the collector names
        // "env" and the undo history names "pc".
        ASSERT_EQ(errorText(loadShared(kRegistryDefinitions)), "");
        CObject* o = nullptr;
        ASSERT_EQ(errorText(addObject(o, "audio:audio-env", "env", {})), "");
        ASSERT_EQ(errorText(addObject(o, "audio:param-collector", "pc", {{"env", "env"}})), "");
        pc = objectAs<CAudioParamCollector>(o);
        ASSERT_EQ(errorText(addObject(o, "test:param-undo", "undo", {{"param-collector", "pc"}})), "");
        undo = objectAs<CAudioParamUndo>(o);
        for (const char* n : {"gain", "bands", "label", "keep", "ms-pairs"})
            bind(n);
        // Outside the master's hierarchy: its changes are recorded for undo, but it
        // is not part of the presets.
        presetName()->setDef(def("preset-name"), nullptr, m_immediate);
    }
    void TearDown() override
    {
        // The registries were created with references to the collector and the undo history, so
        // they go first, while both still exist.
        for (CObject* o : m_registries)
            o->release();
        undo->clearHistory();
        // The collector hands over its pending changes, or null when there are none. The caller
        // then owns the list: freeList releases the records in it, and the list object itself
        // needs its own delete.
        if (CAudioParamChangeList* list = pc->takePendingChanges())
        {
            CAudioParamChangeRecord::freeList(*list);
            delete list;
        }
        SharedTreeFixture::TearDown();
    }

    // The master registry "plugin.param-registry" over "plugin.*", id "qv".
    CAudioParamRegistry* master(const std::string& file = "", bool start = true)
    {
        // The remapping replaces the prefix, so "plugin.gain" finds its definition at
        // "regdefs.gain". The preset name lives under "ui", outside the "plugin" hierarchy.
        std::vector<std::pair<const char*, const char*>> attrs = {
            {"hierarchy", "plugin"},     {"def-name-remap", "plugin.=regdefs."},
            {"is-master", "true"},       {"id", "qv"},
            {"param-collector", "pc"},   {"param-undo", "undo"},
            {"preset-naming", "Preset"}, {"preset-name-param", "ui.preset-name"}};
        // The attribute only borrows the characters of file, which the caller keeps alive until
        // this call returns.
        if (!file.empty())
            attrs.push_back({"file", file.c_str()});
        CAudioParamRegistry* r = registry("param-registry", attrs);
        // With start false the caller has to call startRegistries itself, which leaves room to add
        // further registries first.
        if (start)
            pc->startRegistries();
        return r;
    }
    CAudioParamRegistry* registry(const char* name, std::vector<std::pair<const char*, const char*>> attrs)
    {
        CObject* o = nullptr;
        CError* e = addObject(o, "audio:param-registry", name, attrs);
        EXPECT_EQ(errorText(e), "");
        // A failed creation is already recorded as a test failure; the caller gets null and
        // nothing is queued for release.
        if (!o)
            return nullptr;
        m_registries.push_back(o);
        return objectAs<CAudioParamRegistry>(o);
    }

    // Describes a run of values for one group, beginning at element start. The change points into
    // v without copying, so v must stay alive until the change has been applied.
    static CAudioParamChange numbers(int group, int start, const std::vector<double>& v, bool endsList)
    {
        CAudioParamChange c;
        c.group = group;
        c.start = start;
        c.count = int(v.size());
        c.endsList = endsList;
        c.valuesPerElement = 1;
        // data() of an empty vector need not be null, so the empty case is spelled out.
        c.values = v.empty() ? nullptr : v.data();
        return c;
    }
    const CAudioParamInfo& def(const char* name)
    {
        return find<CAudioParamDef>((std::string("regdefs.") + name).c_str())->info;
    }
    CAudioParam* param(const char* name)
    {
        // The one name that does not map to "plugin." plus the name.
        if (std::string(name) == "preset-name")
            return presetName();
        return pc->getParam(CString((std::string("plugin.") + name).c_str()));
    }
    CAudioParam* presetName() { return pc->getParam(CString("ui.preset-name")); }
    void bind(const char* name) { param(name)->setDef(def(name), nullptr, m_immediate); }

    // Element 0 of a group of a numeric parameter, recorded under an undo entry
    // pushed to the history when one is given.
    void set(const char* name, double v, int group = 0, const char* undoName = nullptr)
    {
        CAudioParamUndoData* entry = nullptr;
        if (undoName)
        {
            entry = new CAudioParamUndoData;
            entry->name = undoName;
        }
        CAudioParamChangeContext context{entry, nullptr, false};
        // The temporary vector made from {v} lives to the end of this full expression, so the
        // pointer inside the change is valid throughout applyChange. The entry is pushed
        // afterwards, when the change has already been applied under it.
        param(name)->applyChange(numbers(group, 0, {v}, false), nullptr, context);
        if (entry)
            undo->push(entry);
    }
    double get(const char* name, int group = 0, int element = 0)
    {
        CAudioParam* p = param(name);
        // A missing element reads as -12345, which lies outside every range defined above and so
        // cannot be mistaken for a stored value.
        return p->values.elementCount(group) > element ? p->values.groupValues(group)[element] : -12345;
    }
    std::string text(const char* name)
    {
        CAudioParam* p = param(name);
        CAudioParamLock lock(p);
        // The returned string is built before the lock is destroyed, so the parameter's text is
        // read entirely under it.
        return str(p->getString(0, 0));
    }
    void setText(const char* name, const char* t)
    {
        CAudioParamChangeContext context;
        param(name)->setString(0, 0, CString(t), nullptr, nullptr, context);
    }
    // The saved state of every preset parameter: equal snapshots mean equal values.
    std::vector<Bytes> snapshot()
    {
        std::vector<Bytes> out;
        // The same five names that SetUp binds. A parameter added there has to be added here too,
        // or its changes go unnoticed.
        for (const char* n : {"gain", "bands", "label", "keep", "ms-pairs"})
        {
            CByteBuffer b;
            param(n)->save(b, nullptr, -1);
            out.emplace_back(b.data(), b.data() + b.size());
        }
        return out;
    }

    // A preset of the current values of the named parameters, as the registry
    // captures them (relative names, whole states).
    CAudioPreset presetOf(const char* name, std::vector<const char*> params)
    {
        CAudioPreset p;
        p.name = name;
        for (const char* n : params)
            param(n)->save(p.entries[CString(n)], nullptr, -1);
        return p;
    }
    // Programs named "qv:P<i>", gain i and label "L<i>", bands group 0 = i.
    std::string writeBank(int count, const std::string& path)
    {
        CAudioPresetBank bank;
        bank.name = "Factory";
        // Each program is captured from the live parameters, so they are overwritten: program 2
        // stores gain 2, bands 12 in element 0 of group 0 and label "L2". After the call the
        // parameters still hold the values of the last program.
        for (int i = 0; i < count; ++i)
        {
            set("gain", i);
            set("bands", 10 + i);
            setText("label", ("L" + std::to_string(i)).c_str());
            bank.presets.add(presetOf(("qv:P" + std::to_string(i)).c_str(), {"gain", "bands", "label"}));
        }
        EXPECT_EQ(errorText(bank.saveToFile(CString(path.c_str()))), "");
        return path;
    }
    static Bytes written(const std::function<CError*(COutputStream&)>& save)
    {
        CWriteSeqBuffer out;
        // A failed save is recorded as a test failure, and the bytes written up to then are still
        // returned.
        EXPECT_EQ(errorText(save(out)), "");
        return bytesOf(out);
    }
    std::vector<std::string> history()
    {
        CObjArray<CString> names;
        int32_t position = 0;
        undo->getHistory(names, position);
        std::vector<std::string> out;
        // Starts at 1, so the first name the history reports is left out: three reported names
        // give a result of two. The position is not returned.
        for (int i = 1; i < names.count(); ++i)
            out.push_back(str(names[i]));
        return out;
    }

    CAudioParamCollector* pc = nullptr;
    CAudioParamUndo* undo = nullptr;
    CAudioParamChangeContext m_immediate{nullptr, nullptr, true};
    // What registry() created, released in the same order by TearDown.
    std::vector<CObject*> m_registries;
    CTempFolder m_folder;
};

} // namespace zuntest
