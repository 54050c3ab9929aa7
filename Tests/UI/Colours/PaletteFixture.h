// A palette with dynamic colours loaded from a test document under "ui", with
// the window shared data the views and the style look for, and helpers to
// compare ramps and capture log lines.
#pragma once

#include "ObjectFixture.h"

#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Text/CError.h"
#include "Other/Graphics/CColor.h"
#include "UI/Colours/CDynamicColor.h"
#include "UI/Colours/CDynamicColorData.h"
#include "UI/Colours/CDynamicPalette.h"
#include "UI/Colours/UIColoursCreators.h"
#include "UI/Lists/UIListsCreators.h"
#include "UI/Params/UIParamsCreators.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CWindowSharedData.h"
#include "XMLCompiler.h"

#include <cstring>
#include <string>
#include <vector>

namespace palettetest
{

using namespace zun;

class CLogCapture : public CConsole
{
public:
    CLogCapture() { setLogConsole(this); }
    ~CLogCapture() override { setLogConsole(nullptr); }
    void clear() override {}
    void writeLine(const char* text) override { lines.emplace_back(text); }

    // Lines that contain the text.
    int count(const char* text) const
    {
        int n = 0;
        for (const std::string& l : lines)
            n += l.find(text) != std::string::npos;
        return n;
    }

    std::vector<std::string> lines;
};

class CLocalBridge : public CObjectEventBridge
{
public:
    CError* postEvent(CAttrMap&) override { return nullptr; }
};

// Window shared data without its opener and closer: the open-window list that
// the style walks, under the creator tag that views recognise.
class CTestWindowSharedData : public CWindowSharedData
{
public:
    static void initHandlerTable(CClassDesc& desc) { CWindowSharedData::initHandlerTable(desc); }
    CError* initChilds() override { return CObject::initChilds(); }
};

inline void registerPaletteCreators()
{
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            creatorEntry<CTestWindowSharedData>("ui:window-shared-data"),
            kEndOfCreators,
        };
        // Row by row: other suites of this binary register some of them too.
        for (const CCreatorEntry* t : {table, g_uiViewsCreators, g_uiParamsCreators, g_uiColoursCreators})
            for (const CCreatorEntry* row = t; row->create; ++row)
                if (!findCreator(CString(row->name)))
                {
                    const CCreatorEntry one[] = {*row, kEndOfCreators};
                    CError* e = registerCreatorTable(one);
                    EXPECT_EQ(e, nullptr);
                    deleteError(e);
                }
        return true;
    }();
    (void)once;
}

// Byte c (0 red, 1 green, 2 blue, 3 alpha) of ramp entry k.
inline int channel(const CColor& color, int k, int c)
{
    uint8_t b[4];
    std::memcpy(b, &color.ramp()[k], 4);
    return b[c];
}

inline bool sameRamp(const CColor& a, const CColor& b)
{
    return a.ramp() && b.ramp() && std::memcmp(a.ramp(), b.ramp(), 256 * 4) == 0 && a.opacity == b.opacity;
}

// A reference built straight from channels.
inline bool rampIs(const CColor& c, int r, int g, int b, double contrast, double opacity, double brightness)
{
    CColor ref;
    ref.setPerceptual(r, g, b, contrast, opacity, brightness);
    return sameRamp(c, ref);
}

class PaletteFixture : public zuntest::ObjectTreeFixture
{
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        root->setOwnEventBridge(&bridge, CThreadId::current());
        registerPaletteCreators();
    }

    // Loads <ui> with the window shared data, what comes before the palette, the
    // palette (its attributes and children as given) and what follows it.
    CError* loadPalette(const std::string& colours, const std::string& paletteAttrs = "",
                        const std::string& after = "", const std::string& before = "")
    {
        const std::string xml =
            "<doc><core:object _name=\"ui\"><ui:window-shared-data _name=\"window-shared-data\"/>" + before +
            "<ui:dynamic-palette _name=\"palette\" " + paletteAttrs + ">" + colours +
            "</ui:dynamic-palette>" + after + "</core:object></doc>";
        const CXMLCompileResult result = compileXML(xml, "test.xml");
        EXPECT_TRUE(result.ok) << result.error;
        m_documents.push_back(result.bytes);
        const std::vector<uint8_t>& bytes = m_documents.back();
        CError* e = root->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true);
        palette = dynamic_cast<CDynamicPalette*>(root->findObject("ui.palette"));
        return e;
    }

    CDynamicColor* color(const char* name)
    {
        return dynamic_cast<CDynamicColor*>(
            root->findObject(CString((std::string("ui.palette.") + name).c_str())));
    }

    CLocalBridge bridge;
    CDynamicPalette* palette = nullptr;
};

// A dynamic colour element with the palette link and the given attributes.
inline std::string colourXml(const char* name, const std::string& attrs, const std::string& children = "")
{
    return std::string("<ui:dynamic-color _name=\"") + name + "\" palette=\"ui.palette\" " + attrs + ">" +
           children + "</ui:dynamic-color>";
}

} // namespace palettetest
