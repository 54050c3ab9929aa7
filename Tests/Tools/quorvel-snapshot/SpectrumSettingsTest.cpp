// The real editor headless: the analyser options' display settings (antialiasing,
// smoothing, offset, "Align to 0 dB") reach every spectrum the editor shows, the
// stored value when the editor opens and a change while it is open.
#include "HeadlessEditor.h"

#include "Core/Text/CString.h"
#include "UI/Params/CUIParam.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace zun::snapshot;

namespace
{

using Reading = std::function<int(zun::CSpectrum&)>;

// Each spectrum's reading, comma-separated in tree order.
std::string readAll(CEditorHarness& harness, const Reading& read)
{
    std::string out;
    for (zun::CSpectrum* s : spectraBelow(harness.uiRoot()))
        out += std::to_string(read(*s)) + ',';
    return out;
}

// What every spectrum of the editor should read.
std::string everySpectrum(CEditorHarness& harness, int value)
{
    std::string out;
    for (size_t i = 0; i < spectraBelow(harness.uiRoot()).size(); ++i)
        out += std::to_string(value) + ',';
    return out;
}

// The setting as the analyser options' read-out changes it: through a parameter
// on the same bridge, here the first spectrum's own.
void setSetting(CEditorHarness& harness, const char* param, double value)
{
    const std::vector<zun::CSpectrum*> spectra = spectraBelow(harness.uiRoot());
    ASSERT_FALSE(spectra.empty());
    auto* p = dynamic_cast<zun::CUIParam*>(spectra[0]->findChild(zun::CString(param)));
    ASSERT_NE(p, nullptr) << "the spectrum has no parameter " << param;
    zun::CUIParamValue v;
    v.v[0] = value;
    p->setValue(0, -1, v);
    harness.settle();
    harness.tick(2);
}

struct Setting
{
    const char* param;
    Reading read;
    int stored;  // the shared document's default
    int changed; // another value, kept for the next editor
    int last;    // a third, set in the next editor
};

const Setting kSettings[] = {
    {"ui-param-antialias", [](zun::CSpectrum& s) { return s.isAntialiased() ? 1 : 0; }, 1, 0, 1},
    {"ui-param-smoothing", [](zun::CSpectrum& s) { return int(s.curve(0).smoothing); }, 1, 8, 15},
    {"ui-param-offset", [](zun::CSpectrum& s) { return int(s.curve(0).offsetMode); }, 0, 2, 1},
    {"ui-param-align0db", [](zun::CSpectrum& s) { return int(s.curve(0).align0db); }, 0, 1, 0},
};

class SpectrumSettingsTest : public ::testing::TestWithParam<Setting>
{
};

TEST_P(SpectrumSettingsTest, ReachesEverySpectrumStoredAndChanged)
{
    const Setting& s = GetParam();
    CEditorHarness harness;
    ASSERT_EQ(harness.open(editorOptions(1000, 600)), "");
    harness.tick(2);

    const std::string opened = readAll(harness, s.read);
    ASSERT_FALSE(opened.empty()) << "the editor shows no spectrum";
    EXPECT_EQ(opened, everySpectrum(harness, s.stored));

    setSetting(harness, s.param, s.changed);
    EXPECT_EQ(readAll(harness, s.read), everySpectrum(harness, s.changed));

    // A new editor on the same instance takes the stored value.
    harness.closeEditor();
    ASSERT_EQ(harness.attach(), "");
    harness.tick(2);
    const std::string reopened = readAll(harness, s.read);
    ASSERT_FALSE(reopened.empty());
    EXPECT_EQ(reopened, everySpectrum(harness, s.changed));

    setSetting(harness, s.param, s.last);
    EXPECT_EQ(readAll(harness, s.read), everySpectrum(harness, s.last));
    harness.close();
}

INSTANTIATE_TEST_SUITE_P(DisplaySettings, SpectrumSettingsTest, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Setting>& info)
                         {
                             std::string name;
                             for (const char* c = info.param.param + 9; *c; ++c)
                                 if (*c != '-')
                                     name += *c;
                             return name;
                         });

} // namespace
