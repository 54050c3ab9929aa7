// Instances for the visualisation collector tests: a shared tree with the enable
// definition, and per instance its own tree with an audio environment that keeps
// the visualisation times (a stand-in for the instance's), a parameter collector
// and the visualisation collector. serve() plays the block loop's part.
#pragma once

#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Runtime/CAudioVizData.h"
#include "Audio/Viz/CAudioVizSlotManager.h"
#include "Audio/Runtime/CAudioVizTimeSource.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "ParamTestSupport.h"
#include "VizTestSupport.h"
#include "VizTrackedFrame.h"

#include <memory>
#include <string>
#include <vector>

namespace zuntest
{

using namespace zun;

// The real environment keeps the clocks the collector reads; the tests set them by hand.
class CFakeVizEnv : public CAudioEnv
{
};

// The converters come first because the parameter definitions refer to them by path. The enable
// definition runs from 0 to 1 with default 0, and bound() finds the entries of "defs" by name,
// such as "defs.slot".
inline const char* const kVizShared = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="2"/>
    <audio:cvt-text _name="text"/>
  </core:object>
  <core:object _name="audio">
    <audio:param _name="param-enable-viz" element-size="1" converter="shared::cvt.real"
                 min-values="0" max-values="1" def-values="0"/>
  </core:object>
  <core:object _name="defs">
    <audio:param _name="slot" element-size="1" converter="shared::cvt.real"
                 min-values="0" max-values="48" def-values="0"/>
    <audio:param _name="opt" element-size="1" converter="shared::cvt.real"
                 min-values="0" max-values="100" def-values="0"/>
    <audio:param _name="text" element-size="1" data-type="string" converter="shared::cvt.text"
                 def-values=""/>
  </core:object>
</shared>)";

// Runs in the SetUp of each test but registers once per process: the statics of an inline function
// are shared by the sources that include this header. The flag is set before registering, so a
// failure is reported once and not retried.
inline void registerVizCreators()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static const CCreatorEntry table[] = {
        creatorEntry<CFakeVizEnv>("test:viz-env"), creatorEntry<CObject>("test:plain-env"),
        creatorEntry<CAudioVizCollector>("audio:viz-collector"), kEndOfCreators};
    CError* e = registerCreatorTable(table);
    EXPECT_EQ(e, nullptr) << errorText(e);
}

// One plug-in instance's objects in a tree of its own.
struct VizInstance
{
    // The tree hangs on root, and the other three point into it. release() nulls root alone, so
    // env, pc and viz must not be used afterwards.
    CObject* root = nullptr;
    CFakeVizEnv* env = nullptr;
    CAudioParamCollector* pc = nullptr;
    CAudioVizCollector* viz = nullptr;

    using Attrs = std::vector<std::pair<const char*, const char*>>;

    // Takes a child through its start-up in order: attributes, init, initAttrs, initChilds. The
    // first error stops it, but a child already added stays in the tree and in out. Attributes
    // name siblings, so build() adds env before pc, and both before viz.
    static CError* add(CObject* parent, CObject*& out, const char* tag, const char* name, const Attrs& attrs)
    {
        out = nullptr;
        if (CError* e = parent->addChild(out, tag, name, false))
            return e;
        for (auto [n, v] : attrs)
            if (CError* e = out->setAttr(n, v, false))
                return e;
        if (CError* e = out->init())
            return e;
        if (CError* e = out->initAttrs())
            return e;
        return out->initChilds();
    }

    // Builds env and pc; the collector when vizAttrs is given.
    CError* build(const Attrs* vizAttrs)
    {
        root = CObject::createPlainObject();
        root->initRoot(nullptr);
        CObject* o = nullptr;
        if (CError* e = add(root, o, "test:viz-env", "env", {}))
            return e;
        env = objectAs<CFakeVizEnv>(o);
        if (CError* e = add(root, o, "audio:param-collector", "pc", {{"env", "env"}}))
            return e;
        pc = objectAs<CAudioParamCollector>(o);
        if (!vizAttrs)
            return nullptr;
        CError* e = add(root, o, "audio:viz-collector", "viz", *vizAttrs);
        // Set even when the start-up failed, so a test that expects an error can still reach the
        // collector.
        viz = o ? objectAs<CAudioVizCollector>(o) : nullptr;
        return e;
    }

    void release()
    {
        if (!root)
            return;
        // A pending change list belongs to whoever takes it, so its records and then the list are
        // freed here, while pc still exists. pc is null when build() failed early.
        if (pc)
            if (CAudioParamChangeList* list = pc->takePendingChanges())
            {
                CAudioParamChangeRecord::freeList(*list);
                delete list;
            }
        root->release();
        root = nullptr;
    }

    // The block loop's service at the first sub-block of a host block, then
    // the block's audio time.
    void serve(double blockSeconds = 0.01)
    {
        CAudioVizCollector::CListenerChanges* changes = nullptr;
        bool exportChanged = false;
        {
            // The pending changes and the export flag are taken together under the environment's
            // lock; update() works on them after it is let go. The changes are the caller's to
            // free.
            CScopedLock<CSpinLock> hold(env->spinLock);
            viz->assumeEnvLocked(env);
            changes = viz->takePendingListenerChanges();
            exportChanged = viz->takeExportParamChanged();
            // The visualisation time is set one block ahead of the audio time, which catches up
            // after update(). With audioTime 1.00 and a block of 0.01, update() runs with 1.01
            // against 1.00.
            env->vizTimeValue = env->audioTime + blockSeconds;
        }
        viz->update(changes, exportChanged);
        CAudioVizCollector::freeListenerChanges(changes);
        env->audioTime += blockSeconds;
    }

    CAudioParam* param(const char* name) { return pc->getParam(CString(name)); }

    // Binds a definition of the shared "defs" group to a parameter.
    CAudioParam* bound(CObject* shared, const char* name, const char* def)
    {
        CAudioParam* p = param(name);
        auto* d = objectAs<CAudioParamDef>(shared->findObject(CString("defs.") + def));
        EXPECT_NE(d, nullptr);
        CAudioParamChangeContext context{nullptr, nullptr, true};
        p->setDef(d->info, nullptr, context);
        return p;
    }

    // The enable value of a source: -1 while its parameter has no definition.
    double enableValue(const char* source)
    {
        CAudioParam* p = param((std::string(source) + "-enable").c_str());
        CAudioParamLock lock(p);
        // The -1 lies outside the definition's range of 0 to 1, so it can't be taken for a stored
        // value.
        return p->info() ? p->values.getValue(0, 0, 0, -1.0) : -1.0;
    }
};

struct VizBlock
{
    std::string name;
    std::vector<std::unique_ptr<CAudioVizData>> frames;
};

// When parsing stops early, ok stays false and blocks holds those read completely; the unfinished
// one is dropped with its frames.
struct VizPayload
{
    double vizTime = 0.0;
    std::vector<VizBlock> blocks;
    size_t bytes = 0;
    bool ok = false;
};

// Reads a "viz-data" payload as the editor's exchange would.
inline VizPayload parseVizData(const std::vector<uint8_t>& bytes)
{
    // The layout is an 8-byte time, then blocks of a 32-bit frame count, a name and that many
    // frames, ended by a count of zero. A payload without frames is thus 12 bytes. Bytes left
    // after the zero count make ok false.
    VizPayload payload;
    payload.bytes = bytes.size();
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    if (in.read(&payload.vizTime, 8))
        return payload;
    for (;;)
    {
        uint32_t count = 0;
        if (CError* e = in.read(&count, 4))
        {
            deleteError(e);
            return payload;
        }
        if (count == 0)
            break;
        VizBlock block;
        CString name;
        if (CError* e = in.readString(name))
        {
            deleteError(e);
            return payload;
        }
        block.name = str(name);
        for (uint32_t i = 0; i < count; ++i)
        {
            CAudioVizData* frame = nullptr;
            if (CError* e = CAudioVizData::create(in, frame))
            {
                deleteError(e);
                return payload;
            }
            block.frames.emplace_back(frame);
        }
        payload.blocks.push_back(std::move(block));
    }
    int64_t position = 0;
    payload.ok = !in.getPosition(position) && position == int64_t(bytes.size());
    return payload;
}

inline VizPayload request(CAudioVizCollector* viz, double fps = 60.0)
{
    CWriteSeqBuffer out;
    CError* e = viz->writeVizData(out, fps);
    // A write error fails the test without ending it, and whatever was written is still parsed.
    EXPECT_EQ(e, nullptr) << errorText(e);
    return parseVizData(bytesOf(out));
}

inline TrackedFrame* meterFrame(double level, uint32_t group = 0)
{
    auto* f = new TrackedFrame;
    f->level = level;
    f->group = group;
    return f;
}

class VizFixture : public SharedTreeFixture
{
protected:
    void SetUp() override
    {
        SharedTreeFixture::SetUp();
        registerVizCreators();
        CError* e = loadShared(kVizShared);
        ASSERT_EQ(e, nullptr) << errorText(e);
        liveAtStart = TrackedFrame::live;
    }
    void TearDown() override
    {
        // The order matters: frames waiting in slots belong to the global manager, so the live
        // count is compared after both the instances and the manager are gone. The shared tree
        // goes last because the instances' parameters were bound to its definitions.
        for (auto& i : instances)
            i->release();
        instances.clear();
        CAudioVizSlotManager::releaseGlobal();
        EXPECT_EQ(TrackedFrame::live, liveAtStart);
        SharedTreeFixture::TearDown();
    }

    VizInstance& instance(const VizInstance::Attrs& vizAttrs = {{"env", "env"}, {"param-collector", "pc"}})
    {
        // Each instance has its own allocation, so references returned earlier stay valid when the
        // vector grows.
        instances.push_back(std::make_unique<VizInstance>());
        CError* e = instances.back()->build(&vizAttrs);
        EXPECT_EQ(e, nullptr) << errorText(e);
        return *instances.back();
    }

    std::vector<std::unique_ptr<VizInstance>> instances;
    int liveAtStart = 0;
};

} // namespace zuntest
