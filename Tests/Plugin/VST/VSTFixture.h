// The fixture of the test host: the test bundle loaded and entered, its factory
// held, instances made and initialised as a host makes them, and everything
// given back (and counted) when the test ends.
#pragma once

#include "VSTTestHost.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace vst_test
{

// The class id the test bundle's shared document gives, in text order.
inline const Steinberg::TUID& testClassId()
{
    static const Steinberg::TUID cid = {'\x0a', '\x1b', '\x2c', '\x3d', '\x4e', '\x5f', '\x60', '\x71',
                                        '\x82', '\x93', '\xa4', '\xb5', '\xc6', '\xd7', '\xe8', '\xf9'};
    return cid;
}

class VSTBundleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::unsetenv("QUORVEL_TEST_CORE");
        bundle = std::make_unique<LoadedBundle>(ZUN_TEST_BUNDLE);
        ASSERT_NE(bundle->handle, nullptr) << bundle->error;
        ASSERT_TRUE(bundle->getFactory && bundle->entry && bundle->exit);
        ASSERT_TRUE(bundle->entry(bundle->handle));
        factory = bundle->getFactory();
        ASSERT_NE(factory, nullptr);
    }

    void TearDown() override
    {
        for (Steinberg::Vst::IComponent* component : components)
        {
            component->terminate();
            EXPECT_EQ(component->release(), 0u) << "an instance outlived the host's last reference";
        }
        components.clear();
        if (factory)
        {
            EXPECT_EQ(factory->release(), 1u) << "only the module's own reference may remain";
        }
        if (bundle && bundle->exit)
        {
            EXPECT_TRUE(bundle->exit());
        }
        bundle.reset();
        ::unsetenv("QUORVEL_TEST_CORE");
    }

    // A new instance initialised with the host context; config goes to the test
    // core (QUORVEL_TEST_CORE) before it initialises. Released by the fixture.
    Steinberg::Vst::IComponent* create(const char* config = nullptr)
    {
        if (config)
            ::setenv("QUORVEL_TEST_CORE", config, 1);
        else
            ::unsetenv("QUORVEL_TEST_CORE");
        void* obj = nullptr;
        if (factory->createInstance(reinterpret_cast<const char*>(testClassId()),
                                    reinterpret_cast<const char*>(Steinberg::Vst::IComponent::iid.toTUID()),
                                    &obj) != Steinberg::kResultOk)
            return nullptr;
        auto* component = static_cast<Steinberg::Vst::IComponent*>(obj);
        if (component->initialize(&host) != Steinberg::kResultOk)
        {
            component->release();
            return nullptr;
        }
        components.push_back(component);
        return component;
    }

    // The SDK's host application counts no references: it lives as long as the test.
    Steinberg::Vst::HostApplication host;
    std::unique_ptr<LoadedBundle> bundle;
    Steinberg::IPluginFactory* factory = nullptr;
    std::vector<Steinberg::Vst::IComponent*> components;
};

} // namespace vst_test
