// The product's settings through A/B comparison and a user preset: random
// values in every stored parameter (the list-driven stages and their selectors,
// the routing and the bands) come back to the bit after the editor's A/B button
// went to B and back, and after a preset taken from the instance is loaded over
// other values. The editor runs headless on an instance in this process.
#include "CEditorHarness.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPreset.h"
#include "Plugin/CAudioWrapper.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <map>
#include <set>
#include <random>
#include <string>
#include <vector>

using namespace zun;

namespace
{

using Stored = std::map<std::string, std::vector<uint8_t>>;

std::string errorText(CError* e)
{
    if (!e)
        return "";
    CString text;
    getErrorText(text, e);
    deleteError(e);
    return text.toNarrow().c_str();
}

class ProductPresetPathsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(editor.open(snapshot::CEditorOptions{}), "");
        ASSERT_NE(editor.instance(), nullptr);
        registry = editor.instance()->paramRegistry();
        ASSERT_NE(registry, nullptr);
        // Every stored numeric parameter, selectors first: a selector loads its
        // list preset when it moves, and the stage values set after it are the
        // user's edits of that preset.
        std::set<CAudioParam*> seen;
        for (CAudioParamRegistry* r : editor.instance()->paramCollector()->registries())
        {
            CAudioPreset preset;
            r->storePreset(preset, -1);
            for (const auto& node : preset.entries)
            {
                CString full = r->getAttrString("hierarchy");
                full.appendChar('.');
                full.append(node.key);
                CAudioParam* p = editor.instance()->paramCollector()->getParam(full);
                ASSERT_NE(p, nullptr) << full.toNarrow().c_str();
                if (seen.insert(p).second)
                    sort(p);
            }
        }
        for (const char* stage : {"plugin.modMain.compander.comp1-gain", "plugin.modMain.caldrix.ratio-a",
                                  "plugin.modMain.satev.curvature", "plugin.modMain.io-params.in-routing"})
            EXPECT_NE(std::find_if(values.begin(), values.end(),
                                   [&](CAudioParam* p) { return p->name() == CString(stage); }),
                      values.end())
                << stage;
        ASSERT_GE(selectors.size(), 5u);
        ASSERT_GE(values.size(), 60u);
    }

    void sort(CAudioParam* p)
    {
        CAudioParamLock lock(p);
        const CAudioParamInfo* info = p->info();
        // The window size stays with the instance, not with a setting.
        if (!info || info->isPersistent || !p->values.isFormatted() ||
            p->values.format().dataType != CAudioParamFormat::kNumeric)
            return;
        (p->presetRegistry() ? selectors : values).push_back(p);
    }

    void TearDown() override { editor.close(); }

    // What every registry stores of the instance now (the master and the
    // list-driven stages' own), by registry and parameter.
    Stored stored()
    {
        Stored out;
        for (CAudioParamRegistry* r : editor.instance()->paramCollector()->registries())
        {
            CAudioPreset preset;
            r->storePreset(preset, -1);
            const std::string prefix = r == registry ? "" : std::string(r->id().toNarrow().c_str()) + ":";
            for (const auto& node : preset.entries)
                out[prefix + node.key.toNarrow().c_str()] =
                    std::vector<uint8_t>(node.value.data(), node.value.data() + node.value.size());
        }
        return out;
    }

    // Random values over each parameter's range in every element of every group
    // it holds, as edits from the editor would set them.
    void randomize(uint32_t seed)
    {
        std::mt19937 random(seed);
        for (const std::vector<CAudioParam*>* list : {&selectors, &values})
            for (CAudioParam* p : *list)
            {
                CAudioParamLock lock(p);
                const CAudioParamInfo& info = *p->info();
                const int size = p->values.valuesPerElement();
                for (int g = 0; g < p->values.groupCount(); ++g)
                {
                    const int n = p->values.elementCount(g);
                    std::vector<double> v(size_t(n * size));
                    for (int e = 0; e < n; ++e)
                        for (int c = 0; c < size; ++c)
                        {
                            const double lo = CAudioParamConverter::minOf(info, c);
                            const double hi = CAudioParamConverter::maxOf(info, c);
                            double x = std::uniform_real_distribution<double>(lo, hi)(random);
                            const CAudioParamConverter* converter = info.converter(c);
                            if (converter && converter->isDiscrete())
                                x = std::floor(x + 0.5);
                            v[size_t(e * size + c)] = x;
                        }
                    CAudioParamChange change;
                    change.group = g;
                    change.start = 0;
                    change.count = n;
                    change.endsList = true;
                    change.sender = this;
                    change.setFormat(p->values.format());
                    change.values = n > 0 ? v.data() : nullptr;
                    change.items = &p->values.items();
                    CAudioParamChangeContext context;
                    p->applyChange(change, &lock, context);
                }
            }
        editor.settle();
    }

    // The editor's plug-in control: "on-ab" swaps the settings with the other
    // slot, "on-copy" copies them into it.
    void run(const char* event)
    {
        CObject* control = editor.uiRoot()->findObject(CString("ui.plugin-control"));
        ASSERT_NE(control, nullptr);
        ASSERT_EQ(errorText(control->runEvent(CString(event))), "");
        editor.settle();
    }

    // The entries of a that b lacks or holds otherwise.
    static std::vector<std::string> differences(const Stored& a, const Stored& b)
    {
        std::vector<std::string> out;
        for (const auto& entry : a)
        {
            auto it = b.find(entry.first);
            if (it == b.end() || it->second != entry.second)
                out.push_back(entry.first);
        }
        return out;
    }

    snapshot::CEditorHarness editor;
    CAudioParamRegistry* registry = nullptr;
    std::vector<CAudioParam*> selectors;
    std::vector<CAudioParam*> values;
};

TEST_F(ProductPresetPathsTest, AbGoesToBAndBackToTheBit)
{
    for (uint32_t seed : {1u, 2u, 3u, 4u})
    {
        SCOPED_TRACE(seed);
        randomize(seed * 2);
        const Stored a = stored();
        run("on-copy");
        EXPECT_EQ(differences(a, stored()), std::vector<std::string>{});
        randomize(seed * 2 + 1);
        const Stored b = stored();
        ASSERT_FALSE(differences(a, b).empty());
        run("on-ab");
        EXPECT_EQ(differences(a, stored()), std::vector<std::string>{});
        run("on-ab");
        EXPECT_EQ(differences(b, stored()), std::vector<std::string>{});
        run("on-ab");
        EXPECT_EQ(differences(a, stored()), std::vector<std::string>{});
    }
}

TEST_F(ProductPresetPathsTest, UserPresetLoadsToTheBit)
{
    for (uint32_t seed : {11u, 12u, 13u, 14u})
    {
        SCOPED_TRACE(seed);
        randomize(seed * 2);
        const Stored a = stored();
        // What the preset manager saves and hands back: the current program's record.
        CWriteSeqBuffer out;
        ASSERT_EQ(errorText(registry->acquirePreset(false, -1, -1, out)), "");
        CByteBuffer record;
        out.getData(record);
        randomize(seed * 2 + 1);
        ASSERT_FALSE(differences(a, stored()).empty());
        CMemoryReader in(record.data(), int32_t(record.size()));
        ASSERT_EQ(errorText(registry->activatePreset(in, false, -1)), "");
        editor.settle();
        EXPECT_EQ(differences(a, stored()), std::vector<std::string>{});
    }
}

} // namespace
