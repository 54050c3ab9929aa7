// "ui:dynamic-palette" (at "ui.palette"): the editor's palette, the one object
// through which views and controls get a colour by name. Its children are the
// dynamic colours (and plain heading objects); it owns their computed colours by
// name, keeps the user's colour settings in the UI parameter ".ui-param-palette"
// (so they travel with undo; the parameter stays out of presets and host state)
// and the computed colours in the app-data item "ui-palette-cache" between
// editor runs.
//
// Main thread, except getColor: the rendering worker threads call it while the
// main thread's paint waits for them, so it only reads (every colour record
// carries a ramp from its creation on).
#pragma once

#include "Core/Containers/CBuffer.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CObject.h"
#include "Other/Graphics/CColor.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CViewPalette.h"

#include <cstdint>
#include <vector>

namespace zun
{

class CDynamicColor;
class CDynamicColorData;

// One colour's entry of the palette data.
struct CPaletteDataEntry
{
    CString name;
    double brightness = 0.0;
    double contrast = 0.0;
    double opacity = 0.0;
    uint32_t tone = 0;
    uint32_t tone2 = 0;
    uint32_t tone3 = 0;
};

class CDynamicPalette : public CObject, public CUIParamUpdateHandler, public CViewPalette
{
public:
    static constexpr uint32_t kParamDataVersion = 1;
    static constexpr uint32_t kCacheVersion = 2;

    CDynamicPalette() noexcept = default;
    ~CDynamicPalette() override;

    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }

    // Reads the palette cache, registers ".ui-param-palette", builds the fallback.
    [[nodiscard]] CError* init() override;
    // After the colours registered: applies the palette data, fills the colour list.
    [[nodiscard]] CError* initChilds() override;
    // Writes the palette cache when some colour was computed.
    void detachFromParent() override;
    [[nodiscard]] CError* onUIParamChangeById(const CUIParamChange& change) override;

    // \name Look-ups (main thread and waiting-paint drawing threads)
    // The colour of a colour or hover name at a gradient position (0 to 1; one
    // outside or not a number gives the first colour). An unknown name logs
    // "Color not found: '<name>'" each time and gives the fallback grey 69.
    // Never null.
    CColor* getColor(const CString& name, double position) override;
    CColor* getFallbackColor() override { return &m_fallback; }
    const CColor& fallbackColor() const noexcept { return m_fallback; }

    // \name What the colours call
    // The record of the name, replaced by a fresh one unless its gradient size and
    // hover colour match.
    CDynamicColorData* getColorData(const CString& name, int gradientSize, bool hasHover);
    void registerColor(CDynamicColor* color, const CString& name, const CString& hoverName);
    // Sets the cache-dirty flag; once the palette is fully loaded and not applying
    // its data, stores the settings in the parameter (one undo entry) and sends
    // "dynamic-palette-updated".
    [[nodiscard]] CError* onColorChanged();

    // \name Palette data (the UI parameter's raw item 0, component 0)
    // Damaged data (truncated, a number that is not finite) changes no colour and
    // is logged; every colour is ready again afterwards on every path.
    [[nodiscard]] CError* applyParamData();
    [[nodiscard]] CError* storeParamData();
    // Brackets a gesture (a drag in the colour editor): the colour changes until
    // the matching endEdit make one undo entry. Nested calls count; nothing
    // happens before the palette is fully loaded or without its parameter.
    void beginEdit();
    void endEdit();
    bool isEditing() const noexcept { return m_editDepth > 0; }
    // Reads palette data whole: untrusted (presets, host state); a truncation or a
    // number that is not finite is an error. Another version reads no entries.
    [[nodiscard]] static CError* readParamData(const CByteBuffer& bytes, bool& versionOk,
                                               std::vector<CPaletteDataEntry>& entries);
    // The bytes storeParamData would store.
    [[nodiscard]] CError* buildParamData(CByteBuffer& out);

    // \name Palette cache
    // A damaged cache is logged once and dropped, and marked dirty so that a sound
    // one is written at detach; never fails the editor.
    [[nodiscard]] CError* loadCache();
    void saveCache();
    // The cache payload of the records that were computed or read.
    [[nodiscard]] CError* buildCache(CByteBuffer& out);
    // Reads a cache payload into the records; on damage drops them all.
    [[nodiscard]] CError* readCache(const uint8_t* data, int32_t size);

    [[nodiscard]] CError* fillColorList();

    // \name Colours set directly (tools and tests that need no dynamic colour)
    // The colour stored under the name, made black when new; call onColorChanged
    // after setting it so that views hear of it.
    CColor& namedColor(const CString& name);

    // \name State
    bool isCacheDirty() const noexcept { return m_cacheDirty != 0; }
    bool isApplying() const noexcept { return m_applying; }
    int32_t paletteSlot() const noexcept { return m_slot; }
    CDynamicColor* findColor(const CString& name) const;
    const CTreeMap<CString, CDynamicColorData*>& colorDataMap() const noexcept { return m_data; }
    const CTreeMap<CString, CDynamicColor*>& colorMap() const noexcept { return m_colorMap; }

    // Six lower-case hexadecimal digits; empty for 0xFFFFFFFF.
    static CString toneToText(uint32_t tone);

private:
    CUIParam* paletteParam() const noexcept;
    void clearData() noexcept;
    void logLine(const char* line) const;
    [[nodiscard]] CError* resetColor(CDynamicColor* color);
    [[nodiscard]] CError* readyAll();
    // Before the first undo entry of a fresh start: writes the settings the
    // colours started with, outside any change, so that the entry's "before" is
    // the real palette and not the empty data the palette ignores.
    void seedParamData(CUIParam& param);

    CTreeMap<CString, CDynamicColorData*> m_data; // owned
    CTreeMap<CString, CDynamicColor*> m_colorMap;
    CTreeMap<CString, CDynamicColor*> m_hoverMap;
    CTreeMap<CString, CColor*> m_named; // owned
    CByteBuffer m_lastDamaged;          // the damaged data last logged
    CByteBuffer m_startData;            // the settings while the parameter is empty
    CColor m_fallback;
    uint32_t m_cacheDirty = 0;
    int32_t m_slot = -1;
    int32_t m_editDepth = 0;
    bool m_applying = false;
};

} // namespace zun
