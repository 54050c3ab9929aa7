// The real editor headless: the analyser options' antialiasing setting reaches
// every spectrum the editor shows, the stored value when the editor opens and a
// change while it is open.
#include "CEditorHarness.h"

#include "Core/Text/CString.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Params/CUIParam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zun::snapshot;

namespace
{

void collectSpectra(zun::CObject* object, std::vector<zun::CSpectrum*>& out)
{
    if (auto* s = dynamic_cast<zun::CSpectrum*>(object))
        out.push_back(s);
    for (int i = 0; i < object->childCount(); ++i)
        collectSpectra(object->child(i), out);
}

// Each spectrum's antialiasing as "1"/"0", in tree order.
std::string antialiasing(CEditorHarness& harness)
{
    std::vector<zun::CSpectrum*> spectra;
    collectSpectra(harness.uiRoot(), spectra);
    std::string flags;
    for (const zun::CSpectrum* s : spectra)
        flags += s->isAntialiased() ? '1' : '0';
    return flags;
}

// The setting as the analyser options' read-out changes it: through a parameter
// on the same bridge, here the first spectrum's own.
void setAntialiasing(CEditorHarness& harness, bool on)
{
    std::vector<zun::CSpectrum*> spectra;
    collectSpectra(harness.uiRoot(), spectra);
    ASSERT_FALSE(spectra.empty());
    auto* param = dynamic_cast<zun::CUIParam*>(spectra[0]->findChild(zun::CString("ui-param-antialias")));
    ASSERT_NE(param, nullptr) << "the spectrum has no antialiasing parameter";
    zun::CUIParamValue value;
    value.v[0] = on ? 1.0 : 0.0;
    param->setValue(0, -1, value);
    harness.settle();
    harness.tick(2);
}

TEST(SpectrumSettingsTest, AntialiasingReachesEverySpectrumStoredAndChanged)
{
    CEditorHarness harness;
    CEditorOptions options;
    options.width = 1000;
    options.height = 600;
    ASSERT_EQ(harness.open(options), "");
    harness.tick(2);

    // The stored default is on.
    const std::string opened = antialiasing(harness);
    ASSERT_FALSE(opened.empty()) << "the editor shows no spectrum";
    EXPECT_EQ(opened, std::string(opened.size(), '1'));

    setAntialiasing(harness, false);
    EXPECT_EQ(antialiasing(harness), std::string(opened.size(), '0'));

    // A new editor on the same instance takes the stored value.
    harness.closeEditor();
    ASSERT_EQ(harness.attach(), "");
    harness.tick(2);
    const std::string reopened = antialiasing(harness);
    ASSERT_FALSE(reopened.empty());
    EXPECT_EQ(reopened, std::string(reopened.size(), '0'));

    setAntialiasing(harness, true);
    EXPECT_EQ(antialiasing(harness), std::string(reopened.size(), '1'));
    harness.close();
}

} // namespace
