// The graph tests' shared object: the parameter creators, the graph creators and
// the instance objects the definitions need (environment and collector).
#pragma once

#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Graph/GraphCreators.h"
#include "ParamTestSupport.h"

namespace zuntest
{

inline void registerGraphCreators()
{
    // Runs on every call, ahead of the guard, which covers just the graph and environment tables.
    registerParamCreators();
    static bool done = false;
    if (done)
        return;
    // Set before registering, so a failed registration is reported once and not tried again.
    done = true;
    zun::CError* e = zun::registerCreatorTable(zun::g_audioGraphCreators);
    EXPECT_EQ(e, nullptr) << errorText(e);
    static const zun::CCreatorEntry instance[] = {zun::creatorEntry<zun::CAudioEnv>("audio:audio-env"),
                                                  zun::kEndOfCreators};
    e = zun::registerCreatorTable(instance);
    EXPECT_EQ(e, nullptr) << errorText(e);
}

class GraphTreeFixture : public SharedTreeFixture
{
protected:
    void SetUp() override
    {
        SharedTreeFixture::SetUp();
        registerGraphCreators();
    }
    void TearDown() override
    {
        // The collector is null when a test did not call makeCollector. Pending changes taken from
        // it belong to this method, which frees the records first, then the list, before the tree
        // goes down.
        if (collector)
            if (zun::CAudioParamChangeList* list = collector->takePendingChanges())
            {
                zun::CAudioParamChangeRecord::freeList(*list);
                delete list;
            }
        SharedTreeFixture::TearDown();
    }

    // An environment and a parameter collector beside the definitions.
    void makeCollector()
    {
        zun::CObject* o = nullptr;
        zun::CError* e = addObject(o, "audio:audio-env", "env", {});
        ASSERT_EQ(e, nullptr) << errorText(e);
        // The environment must already exist, since the collector refers to it by the name "env".
        e = addObject(o, "audio:param-collector", "pc", {{"env", "env"}});
        ASSERT_EQ(e, nullptr) << errorText(e);
        collector = zun::objectAs<zun::CAudioParamCollector>(o);
        // A failed ASSERT leaves this method but not the calling test.
        ASSERT_NE(collector, nullptr);
    }

    // Null until makeCollector succeeds; not deleted by this fixture.
    zun::CAudioParamCollector* collector = nullptr;
};

} // namespace zuntest
