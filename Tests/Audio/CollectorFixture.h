// A collector in a shared tree with an audio environment, definitions and the
// creators the parameter tests need.
#pragma once

#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioExtParamHostBridge.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "ParamTestSupport.h"

#include <functional>

namespace zuntest
{

using namespace zun;

inline const char* const kDefinitions = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="2"/>
    <audio:cvt-text _name="text"/>
  </core:object>
  <core:object _name="defs">
    <audio:param _name="num" element-size="1" is-storable="true" converter="shared::cvt.real"
                 min-values="-100" max-values="100" def-values="1,2,3;7"/>
    <audio:param _name="txt" element-size="1" data-type="string" is-storable="true"
                 converter="shared::cvt.text" def-values="first,second"/>
    <audio:param _name="flag" element-size="1" is-global="true" converter="shared::cvt.real"
                 min-values="-10" max-values="10" def-values="0"/>
    <audio:param _name="preset-name" element-size="1" data-type="string" is-global="true"
                 converter="shared::cvt.text" def-values="Factory"/>
    <audio:param _name="look" element-size="1" is-global="true" is-undoable="true"
                 converter="shared::cvt.real" min-values="-10" max-values="10" def-values="0"/>
  </core:object>
</shared>)";

inline void registerInstanceCreators()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static const CCreatorEntry table[] = {creatorEntry<CAudioEnv>("audio:audio-env"),
                                          creatorEntry<CAudioParamRegistry>("audio:param-registry"),
                                          kEndOfCreators};
    CError* e = registerCreatorTable(table);
    EXPECT_EQ(e, nullptr) << errorText(e);
}

class CRecordingBridge : public CAudioExtParamHostBridge
{
public:
    void notifyHostParamChange(uint32_t index, double value) override
    {
        delivered.emplace_back(index, value);
        if (onDeliver)
            onDeliver();
    }
    bool takesHostNotifications() const noexcept override { return takes; }
    void hostParamsMoved() noexcept override { ++moved; }
    std::vector<std::pair<uint32_t, double>> delivered;
    std::function<void()> onDeliver;
    bool takes = true;
    int moved = 0;
};

class CUpdateLog : public CUpdateListener
{
public:
    void onUpdate(const CUpdateRecord* update) override
    {
        const auto* u = static_cast<const CAudioParamUpdate*>(update);
        changes.emplace_back(u->change->start, u->change->count);
        senders.push_back(u->source);
    }
    std::vector<std::pair<int, int>> changes;
    std::vector<const void*> senders;
};

class CollectorTest : public SharedTreeFixture
{
protected:
    void SetUp() override
    {
        SharedTreeFixture::SetUp();
        registerInstanceCreators();
        CError* e = loadShared(kDefinitions);
        ASSERT_EQ(e, nullptr) << errorText(e);
        CObject* o = nullptr;
        e = addObject(o, "audio:audio-env", "env", {});
        ASSERT_EQ(e, nullptr) << errorText(e);
        env = objectAs<CAudioEnv>(o);
        e = addObject(o, "audio:param-collector", "pc", {{"env", "env"}});
        ASSERT_EQ(e, nullptr) << errorText(e);
        pc = objectAs<CAudioParamCollector>(o);
        ASSERT_NE(pc, nullptr);
    }
    void TearDown() override
    {
        if (CAudioParamChangeList* list = pc->takePendingChanges())
        {
            CAudioParamChangeRecord::freeList(*list);
            delete list;
        }
        SharedTreeFixture::TearDown();
    }

    CAudioParamRegistry* registry(const char* name, const char* hierarchy, bool enumerated)
    {
        CObject* o = nullptr;
        CError* e = addObject(o, "audio:param-registry", name,
                              {{"hierarchy", hierarchy},
                               {"param-collector", "pc"},
                               {"is-enumerated", enumerated ? "true" : ""}});
        EXPECT_EQ(e, nullptr) << errorText(e);
        return objectAs<CAudioParamRegistry>(o);
    }
    const CAudioParamInfo& def(const char* name)
    {
        return find<CAudioParamDef>((std::string("defs.") + name).c_str())->info;
    }
    CAudioParam* bound(const char* paramName, const char* defName)
    {
        CAudioParam* p = pc->getParam(CString(paramName));
        CAudioParamChangeContext context{nullptr, nullptr, true};
        p->setDef(def(defName), nullptr, context);
        return p;
    }
    static CAudioParamChange numbers(int group, int start, const std::vector<double>& v,
                                     bool endsList = false)
    {
        CAudioParamChange c;
        c.group = group;
        c.start = start;
        c.count = int(v.size());
        c.endsList = endsList;
        c.valuesPerElement = 1;
        c.values = v.empty() ? nullptr : v.data();
        return c;
    }
    std::vector<std::pair<int, int>> pendingShape()
    {
        std::vector<std::pair<int, int>> shape;
        CAudioParamChangeList* list = pc->takePendingChanges();
        if (!list)
            return shape;
        for (auto* r = list->first; r; r = r->next)
            shape.emplace_back(r->group, r->start * 100 + r->count);
        CAudioParamChangeRecord::freeList(*list);
        delete list;
        return shape;
    }
    static std::vector<double> group(const CAudioParamStorage& s, int g)
    {
        const double* v = s.groupValues(g);
        return v ? std::vector<double>(v, v + s.elementCount(g) * s.valuesPerElement())
                 : std::vector<double>{};
    }

    CAudioEnv* env = nullptr;
    CAudioParamCollector* pc = nullptr;
};

} // namespace zuntest
