// The module's entry points, its factory and the interfaces an instance answers,
// through the bundle as a host loads it.
#include "VSTFixture.h"

#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/vsttypes.h"

#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;

namespace
{

using VSTFactoryTest = VSTBundleTest;

TEST_F(VSTFactoryTest, OneFactoryWithBalancedReferences)
{
    // The fixture holds one reference of its own (from its GetPluginFactory).
    IPluginFactory* second = bundle->getFactory();
    ASSERT_EQ(second, factory);
    // Module + fixture + this call: the next reference is the fourth.
    EXPECT_EQ(second->addRef(), 4u);
    EXPECT_EQ(second->release(), 3u);
    EXPECT_EQ(second->release(), 2u);

    // A host that gives back every reference it got can still ask again: the
    // module keeps its own until ModuleExit.
    EXPECT_EQ(factory->release(), 1u);
    factory = bundle->getFactory();
    EXPECT_EQ(factory, second);
}

TEST_F(VSTFactoryTest, ExitReleasesTheModulesReference)
{
    EXPECT_EQ(factory->release(), 1u);
    factory = nullptr;
    ASSERT_TRUE(bundle->exit());
    // Entered again, the module builds a new factory with the same description.
    ASSERT_TRUE(bundle->entry(bundle->handle));
    factory = bundle->getFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->countClasses(), 1);
}

// Only the entry points are exported: the framework's and the SDK's symbols stay
// inside the module, so two plug-ins built on them never meet in one host.
TEST_F(VSTFactoryTest, ExportsOnlyTheEntryPoints)
{
    for (const char* hidden :
         {"_ZN3zun21createAudioPluginCoreEv", "_ZN9Steinberg7FObject7releaseEv",
          "_ZN9Steinberg3Vst10IComponent3iidE", "_ZN3zun18initProcessGlobalsERKNS_13CProductSetupE"})
        EXPECT_EQ(::dlsym(bundle->handle, hidden), nullptr) << hidden;
}

TEST_F(VSTFactoryTest, FactoryAndClassInformation)
{
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Brelmont");
    EXPECT_STREQ(info.url, "https://example.invalid/quorvel");
    EXPECT_STREQ(info.email, "support@example.invalid");
    EXPECT_EQ(info.flags, 16);

    ASSERT_EQ(factory->countClasses(), 1);
    PClassInfo basic;
    ASSERT_EQ(factory->getClassInfo(0, &basic), kResultOk);
    EXPECT_EQ(std::memcmp(basic.cid, testClassId(), 16), 0);
    EXPECT_EQ(basic.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(basic.category, "Audio Module Class");
    EXPECT_STREQ(basic.name, "Quorvel Test");
    EXPECT_EQ(factory->getClassInfo(1, &basic), kInvalidArgument);

    Ref<IPluginFactory2> factory2(query<IPluginFactory2>(factory));
    ASSERT_TRUE(factory2);
    PClassInfo2 info2;
    ASSERT_EQ(factory2->getClassInfo2(0, &info2), kResultOk);
    EXPECT_EQ(std::memcmp(info2.cid, testClassId(), 16), 0);
    EXPECT_EQ(info2.classFlags, 0u);
    EXPECT_STREQ(info2.subCategories, "Fx|EQ");
    EXPECT_STREQ(info2.vendor, "");
    EXPECT_STREQ(info2.version, "1.2.3");
    // The SDK the module is built with.
    EXPECT_STREQ(info2.sdkVersion, kVstVersionString);

    Ref<IPluginFactory3> factory3(query<IPluginFactory3>(factory));
    ASSERT_TRUE(factory3);
    PClassInfoW infoW;
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &infoW), kResultOk);
    EXPECT_EQ(infoW.name[0], u'Q');
    EXPECT_EQ(infoW.version[4], u'3');
}

TEST_F(VSTFactoryTest, UnknownClassMakesNothing)
{
    TUID other = {};
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(reinterpret_cast<const char*>(other),
                                      reinterpret_cast<const char*>(IComponent::iid.toTUID()), &obj),
              kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(VSTFactoryTest, FailingCoreFailsInitialize)
{
    ::setenv("QUORVEL_TEST_CORE", "fail=1", 1);
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(reinterpret_cast<const char*>(testClassId()),
                                      reinterpret_cast<const char*>(IComponent::iid.toTUID()), &obj),
              kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    EXPECT_EQ(component->initialize(&host), kResultFalse);
    // Uninitialised, it declares nothing and refuses to process set-up.
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 0);
    {
        Ref<IAudioProcessor> processor(query<IAudioProcessor>(component));
        ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
        EXPECT_EQ(processor->setupProcessing(setup), kResultFalse);
    }
    component->terminate();
    EXPECT_EQ(component->release(), 0u);
}

struct InterfaceCase
{
    const char* name;
    const FUID* iid; // read when the test runs: the ids are built by other modules' initialisers
    bool answered;
};

const InterfaceCase kInterfaces[] = {
    {"FUnknown", &FUnknown::iid, true},
    {"IPluginBase", &IPluginBase::iid, true},
    {"IComponent", &IComponent::iid, true},
    {"IAudioProcessor", &IAudioProcessor::iid, true},
    {"IEditController", &IEditController::iid, true},
    {"IEditController2", &IEditController2::iid, true},
    {"IConnectionPoint", &IConnectionPoint::iid, true},
    {"IUnitInfo", &IUnitInfo::iid, true},
    {"IInfoListener", &ChannelContext::IInfoListener::iid, true},
    {"IMidiMapping", &IMidiMapping::iid, false},
    {"IPluginFactory", &IPluginFactory::iid, false},
};

class VSTInterfaceTest : public VSTBundleTest, public ::testing::WithParamInterface<InterfaceCase>
{
};

TEST_P(VSTInterfaceTest, AnswersWithOneReference)
{
    IComponent* component = create();
    ASSERT_NE(component, nullptr);
    const InterfaceCase& c = GetParam();
    void* obj = nullptr;
    const tresult result = component->queryInterface(c.iid->toTUID(), &obj);
    if (!c.answered)
    {
        EXPECT_EQ(result, kNoInterface);
        EXPECT_EQ(obj, nullptr);
        return;
    }
    ASSERT_EQ(result, kResultOk);
    ASSERT_NE(obj, nullptr);
    auto* unknown = static_cast<FUnknown*>(obj);
    // The same object behind every interface: asking back for IComponent gives it.
    Ref<IComponent> back(query<IComponent>(unknown));
    EXPECT_EQ(back.get(), component);
    // The fixture's reference, this query's and the one just taken.
    EXPECT_EQ(unknown->release(), 2u);
}

INSTANTIATE_TEST_SUITE_P(All, VSTInterfaceTest, ::testing::ValuesIn(kInterfaces),
                         [](const ::testing::TestParamInfo<InterfaceCase>& info)
                         { return std::string(info.param.name); });

// The product's own bundle as it stands: whatever its factory answers, it
// answers the same twice and gives its references back.
TEST(VSTProductBundleTest, EntryFactoryExit)
{
    LoadedBundle product(ZUN_PRODUCT_BUNDLE);
    ASSERT_NE(product.handle, nullptr) << product.error;
    ASSERT_TRUE(product.getFactory && product.entry && product.exit);
    ASSERT_TRUE(product.entry(product.handle));
    IPluginFactory* first = product.getFactory();
    IPluginFactory* second = product.getFactory();
    EXPECT_EQ(first, second);
    if (first)
    {
        EXPECT_EQ(first->countClasses(), 1);
        first->release();
        EXPECT_EQ(second->release(), 1u);
    }
    EXPECT_TRUE(product.exit());
}

} // namespace
