#include "UI/Colours/CDynamicPalette.h"

#include "Core/App/CAppData.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Core/Threads/CTime.h"
#include "UI/Colours/CDynamicColor.h"
#include "UI/Colours/CDynamicColorData.h"
#include "UI/Colours/ColourStream_p.h"
#include "UI/Lists/CDynList.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace zun
{

namespace
{

const CString& cacheItemName()
{
    static const CString name("ui-palette-cache");
    return name;
}

bool sameBytes(const CByteBuffer& a, const CByteBuffer& b) noexcept
{
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), size_t(a.size())) == 0);
}

} // namespace

CDynamicPalette::~CDynamicPalette()
{
    clearData();
    for (auto* n = m_named.first(); n; n = decltype(m_named)::next(n))
        delete n->value;
    m_named.clear();
}

void CDynamicPalette::clearData() noexcept
{
    for (auto* n = m_data.first(); n; n = decltype(m_data)::next(n))
        delete n->value;
    m_data.clear();
}

void CDynamicPalette::logLine(const char* line) const
{
    logLineWithContext(line, getFullName());
}

CError* CDynamicPalette::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    const uint64_t start = monotonicNanos();
    m_cacheDirty = 0;
    m_applying = false;
    if (CError* e = loadCache())
        return passError(e, getFullName());
    m_slot = registerUIParam(CString(".ui-param-palette"), true);
    char line[256];
    std::snprintf(line, sizeof line, "Dynamic palette init time 1: %.4f s @ %.4f s",
                  double(monotonicNanos() - start) * 1e-9, secondsSinceStart());
    logLine(line);
    m_fallback.setPerceptual(69, 69, 69, 0.5, 1.0, 0.0);
    return nullptr;
}

CError* CDynamicPalette::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    const uint64_t start = monotonicNanos();
    if (CError* e = applyParamData())
        return passError(e, getFullName());
    if (CError* e = fillColorList())
        return passError(e, getFullName());
    char line[256];
    std::snprintf(line, sizeof line, "Dynamic palette init time 2: %.4f s @ %.4f s",
                  double(monotonicNanos() - start) * 1e-9, secondsSinceStart());
    logLine(line);
    return nullptr;
}

void CDynamicPalette::detachFromParent()
{
    saveCache();
    CObject::detachFromParent();
}

// ---------------------------------------------------------------------------
// Look-ups

CDynamicColor* CDynamicPalette::findColor(const CString& name) const
{
    const auto* n = m_colorMap.find(name);
    return n ? n->value : nullptr;
}

CColor* CDynamicPalette::getColor(const CString& name, double position)
{
    bool hover = false;
    const auto* n = m_colorMap.find(name);
    if (!n)
    {
        n = m_hoverMap.find(name);
        hover = n != nullptr;
    }
    if (n)
    {
        CDynamicColor* color = n->value;
        while (color->isCopyParent())
            color = static_cast<CDynamicColor*>(color->parent());
        if (CDynamicColorData* data = color->colorData())
        {
            if (hover && data->hoverColor())
                return data->hoverColor();
            const int size = data->gradientSize();
            if (size > 0)
            {
                const double x = (size - 1) * position;
                int index = 0;
                if (std::isfinite(x))
                {
                    const double r = x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
                    if (r >= 0.0 && r < size)
                        index = int(r);
                }
                return &data->gradientColor(index);
            }
        }
    }
    if (auto* named = m_named.find(name))
        return named->value;
    char line[1024];
    std::snprintf(line, sizeof line, "Color not found: '%s'", name.toNarrow().c_str());
    logLine(line);
    return &m_fallback;
}

CColor& CDynamicPalette::namedColor(const CString& name)
{
    if (auto* n = m_named.find(name))
        return *n->value;
    auto* c = new CColor;
    c->setLinear(0, 0, 0);
    m_named[name] = c;
    return *c;
}

CDynamicColorData* CDynamicPalette::getColorData(const CString& name, int gradientSize, bool hasHover)
{
    CDynamicColorData*& record = m_data[name];
    if (!record || record->gradientSize() != gradientSize || (record->hoverColor() != nullptr) != hasHover)
    {
        delete record;
        record = new CDynamicColorData(gradientSize, hasHover);
    }
    return record;
}

void CDynamicPalette::registerColor(CDynamicColor* color, const CString& name, const CString& hoverName)
{
    m_colorMap[name] = color;
    if (!hoverName.isEmpty())
        m_hoverMap[hoverName] = color;
}

CString CDynamicPalette::toneToText(uint32_t tone)
{
    if (tone == CDynamicColorData::kNoTone)
        return CString();
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x", unsigned(tone >> 16 & 0xFF), unsigned(tone >> 8 & 0xFF),
                  unsigned(tone & 0xFF));
    return CString(text);
}

// ---------------------------------------------------------------------------
// Colour changes and the palette data

CError* CDynamicPalette::onColorChanged()
{
    m_cacheDirty = 1;
    if (m_applying || state() < kFinished)
        return nullptr;
    if (CError* e = storeParamData())
        return passError(e, getFullName());
    return passError(sendEvent("dynamic-palette-updated", false), getFullName());
}

CError* CDynamicPalette::onUIParamChangeById(const CUIParamChange& change)
{
    if (state() < kFinished)
        return nullptr;
    if (change.slotId == m_slot)
        if (CError* e = applyParamData())
            return passError(e, getFullName());
    return passError(sendEvent("palette-updated-from-param", false), getFullName());
}

CUIParam* CDynamicPalette::paletteParam() const noexcept
{
    if (!isIdMode() || !isUIParamActive() || m_slot < 0)
        return nullptr;
    return slotParam(m_slot);
}

CError* CDynamicPalette::resetColor(CDynamicColor* color)
{
    CDynamicColor* source = nullptr;
    if (!color->copyDefaultFrom().isEmpty())
        source = findColor(color->copyDefaultFrom());
    struct CNumber
    {
        bool editable;
        const char* attr;
        double def;
    };
    const CNumber numbers[] = {
        {.editable = color->editBrightness(), .attr = "brightness", .def = color->defaultBrightness()},
        {.editable = color->editContrast(), .attr = "contrast", .def = color->defaultContrast()},
        {.editable = color->editOpacity(), .attr = "opacity", .def = color->defaultOpacity()},
    };
    for (const CNumber& n : numbers)
        if (n.editable)
            if (CError* e = color->setAttrDouble(CString(n.attr),
                                                 source ? source->getAttrDouble(n.attr) : n.def, true))
                return passError(e, getFullName());
    if (color->editTone())
    {
        const CString tone = source ? source->getAttrString("tone") : toneToText(color->defaultTone());
        if (CError* e = color->setAttr(CString("tone"), tone, true))
            return passError(e, getFullName());
    }
    return nullptr;
}

CError* CDynamicPalette::readyAll()
{
    // The colours keep their current settings, become editable and are brought up
    // to date; what the cache gave for equal settings is not computed again.
    for (auto* n = m_colorMap.first(); n; n = decltype(m_colorMap)::next(n))
        n->value->setReady(true);
    for (auto* n = m_colorMap.first(); n; n = decltype(m_colorMap)::next(n))
        if (CError* e = n->value->update())
            return passError(e, getFullName());
    return nullptr;
}

CError* CDynamicPalette::applyParamData()
{
    CUIParam* param = paletteParam();
    const CByteBuffer* bytes = param ? param->getValueData(0, 0) : nullptr;
    // No settings stored yet (a first start).
    if (!bytes || bytes->size() <= 0)
    {
        if (CError* e = readyAll())
            return passError(e, getFullName());
        return passError(buildParamData(m_startData), getFullName());
    }

    bool versionOk = false;
    std::vector<CPaletteDataEntry> entries;
    if (CError* e = readParamData(*bytes, versionOk, entries))
    {
        // Presets and host state carry this data: a damaged copy changes no colour
        // and must not stop later data or edits from applying. The parameter
        // reports a change twice (the edit and the audio side's echo): one line.
        CString text;
        takeErrorText(e, text, false);
        if (!sameBytes(m_lastDamaged, *bytes))
        {
            m_lastDamaged = *bytes;
            const CString narrow = text.toNarrow();
            char line[1024];
            std::snprintf(line, sizeof line, "Palette data ignored: %s", narrow.c_str());
            logLine(line);
        }
        return passError(readyAll(), getFullName());
    }
    m_lastDamaged.setSize(0);

    m_applying = true;
    for (auto* n = m_colorMap.first(); n; n = decltype(m_colorMap)::next(n))
    {
        n->value->setReady(false);
        n->value->setFound(false);
    }
    CError* error = nullptr;
    for (const CPaletteDataEntry& entry : entries)
    {
        CDynamicColor* color = findColor(entry.name);
        if (!color)
            continue;
        color->setFound(true);
        if (color->editBrightness())
            error = color->setAttrDouble(CString("brightness"), entry.brightness, true);
        if (!error && color->editContrast())
            error = color->setAttrDouble(CString("contrast"), entry.contrast, true);
        if (!error && color->editOpacity())
            error = color->setAttrDouble(CString("opacity"), entry.opacity, true);
        if (!error && color->editTone())
            error = color->setAttr(CString("tone"), toneToText(entry.tone), true);
        if (error)
            break;
    }
    for (auto* n = m_colorMap.first(); n && !error; n = decltype(m_colorMap)::next(n))
    {
        CDynamicColor* color = n->value;
        if (!color->isFound() && color->isEditable())
            error = resetColor(color);
        if (!error)
        {
            color->setReady(true);
            error = color->update();
        }
    }
    // Whatever happened, the colours stay editable and later data applies.
    for (auto* n = m_colorMap.first(); n; n = decltype(m_colorMap)::next(n))
        n->value->setReady(true);
    m_applying = false;
    if (error)
        return passError(error, getFullName());
    return passError(sendEvent("dynamic-palette-updated", false), getFullName());
}

CError* CDynamicPalette::readParamData(const CByteBuffer& bytes, bool& versionOk,
                                       std::vector<CPaletteDataEntry>& entries)
{
    using namespace colours;
    entries.clear();
    CMemoryReader reader(bytes.data(), bytes.size());
    uint32_t version = 0;
    if (CError* e = readU32(reader, version))
        return passError(e);
    versionOk = version == kParamDataVersion;
    if (!versionOk)
        return nullptr;
    for (;;)
    {
        CPaletteDataEntry entry;
        if (CError* e = reader.readString(entry.name))
            return passError(e);
        if (entry.name.isEmpty())
            return nullptr;
        CError* e = readF64(reader, entry.brightness);
        if (!e)
            e = readF64(reader, entry.contrast);
        if (!e)
            e = readF64(reader, entry.opacity);
        if (!e)
            e = readU32(reader, entry.tone);
        if (!e)
            e = readU32(reader, entry.tone2);
        if (!e)
            e = readU32(reader, entry.tone3);
        if (e)
            return passError(e);
        if (!std::isfinite(entry.brightness) || !std::isfinite(entry.contrast) ||
            !std::isfinite(entry.opacity))
            return raiseError(
                "@zunstr_CDynamicPalette_applyParamData_NotFinite Colour %1 has a setting that is "
                "not a number.",
                {entry.name});
        entries.push_back(std::move(entry));
    }
}

CError* CDynamicPalette::buildParamData(CByteBuffer& out)
{
    using namespace colours;
    CWriteSeqBuffer buffer;
    CError* e = writeU32(buffer, kParamDataVersion);
    for (auto* n = m_colorMap.first(); n && !e; n = decltype(m_colorMap)::next(n))
    {
        CDynamicColor* color = n->value;
        if (!color->isEditable())
            continue;
        e = buffer.writeString(n->key);
        for (const char* attr : {"brightness", "contrast", "opacity"})
            if (!e)
                e = writeF64(buffer, color->getAttrDouble(attr));
        for (const char* attr : {"tone", "tone2", "tone3"})
            if (!e)
                e = writeU32(buffer, CDynamicColor::parseTone(color->getAttrString(attr)));
    }
    if (!e)
        e = buffer.writeString(CString());
    if (e)
        return passError(e, getFullName());
    buffer.getData(out);
    return nullptr;
}

CError* CDynamicPalette::storeParamData()
{
    CUIParam* param = paletteParam();
    if (!param)
        return nullptr;
    CByteBuffer bytes;
    if (CError* e = buildParamData(bytes))
        return passError(e, getFullName());
    const bool loaded = state() >= kFinished;
    if (loaded && m_editDepth == 0)
        seedParamData(*param);
    if (loaded)
        param->beginChange(true, CUIParam::kNoUndo, nullptr, false);
    param->setValueData(0, 0, bytes);
    if (loaded)
        param->endChange(false);
    return nullptr;
}

void CDynamicPalette::seedParamData(CUIParam& param)
{
    const CByteBuffer* bytes = param.getValueData(0, 0);
    if ((bytes && bytes->size() > 0) || m_startData.size() <= 0)
        return;
    // In a bracket of its own: a bracket left pending by a gesture that changed
    // nothing must not open its entry here.
    param.beginChange(false, CUIParam::kNoUndo, nullptr, true);
    param.setValueData(0, 0, m_startData);
    param.endChange(false);
    m_startData.setSize(0);
}

void CDynamicPalette::beginEdit()
{
    CUIParam* param = paletteParam();
    if (!param || state() < kFinished)
        return;
    if (m_editDepth == 0)
        seedParamData(*param);
    // Not merged: the next gesture gets its own entry.
    param->beginChange(false, CUIParam::kNoUndo, nullptr, false);
    ++m_editDepth;
}

void CDynamicPalette::endEdit()
{
    if (m_editDepth <= 0)
        return;
    --m_editDepth;
    if (CUIParam* param = paletteParam())
        param->endChange(false);
}

// ---------------------------------------------------------------------------
// Palette cache

namespace
{

// Whether every character of name is one UTF-8 encodes (encodeUtf8 drops
// surrogates and values above 0x10FFFF), so that the name is written as read.
bool isWritableName(const CString& name) noexcept
{
    for (int i = 0; i < name.length(); ++i)
    {
        const uint32_t c = name.charAt(i);
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return false;
    }
    return true;
}

} // namespace

CError* CDynamicPalette::readCache(const uint8_t* data, int32_t size)
{
    using namespace colours;
    CMemoryReader reader(data, size);
    uint32_t version = 0;
    CError* e = readU32(reader, version);
    if (!e && version != kCacheVersion)
    {
        m_cacheDirty = 0;
        return nullptr;
    }
    uint32_t count = 0;
    if (!e)
        e = readU32(reader, count);
    // Each entry takes at least its name's length and the fixed fields.
    if (!e && uint64_t(count) * (4 + CDynamicColorData::kFixedStreamBytes) > uint64_t(size))
    {
        char number[16];
        std::snprintf(number, sizeof number, "%u", unsigned(count));
        e = raiseError(
            "@zunstr_CDynamicPalette_loadCache_BadCount Palette cache entry count %1 beyond the data.",
            {CString(number)});
    }
    for (uint32_t i = 0; !e && i < count; ++i)
    {
        CString name;
        e = reader.readString(name);
        // A name with a character no UTF-8 can hold would be written back as
        // another name, and the entry would move to it.
        if (!e && !isWritableName(name))
            e = raiseError(
                "@zunstr_CDynamicPalette_loadCache_BadName Palette cache entry %1 has a name that is "
                "not text.",
                {CString(int64_t(i))});
        if (!e)
            e = getColorData(name, 0, false)->read(reader);
    }
    if (!e)
    {
        m_cacheDirty = 0;
        return nullptr;
    }
    // A damaged cache must not close the editor for good: drop what it gave and
    // write a sound one when the editor closes.
    clearData();
    m_cacheDirty = 1;
    return passError(e, getFullName());
}

CError* CDynamicPalette::loadCache()
{
    CAppData* store = appDataLocal();
    if (!store)
        return nullptr;
    CByteBuffer bytes;
    CError* e = store->readData(cacheItemName(), bytes, CAppData::kTagData, false);
    if (!e && bytes.size() > 0)
        e = readCache(bytes.data(), bytes.size());
    if (e)
    {
        m_cacheDirty = 1;
        CString text;
        takeErrorText(e, text, false);
        const CString narrow = text.toNarrow();
        char line[1024];
        std::snprintf(line, sizeof line, "Palette cache ignored: %s", narrow.c_str());
        logLine(line);
    }
    return nullptr;
}

CError* CDynamicPalette::buildCache(CByteBuffer& out)
{
    using namespace colours;
    // A record that never got real colours has nothing to keep.
    uint32_t count = 0;
    for (auto* n = m_data.first(); n; n = decltype(m_data)::next(n))
        if (n->value && n->value->isComputed())
            ++count;
    CWriteSeqBuffer buffer;
    CError* e = writeU32(buffer, kCacheVersion);
    if (!e)
        e = writeU32(buffer, count);
    for (auto* n = m_data.first(); n && !e; n = decltype(m_data)::next(n))
    {
        if (!n->value || !n->value->isComputed())
            continue;
        e = buffer.writeString(n->key);
        if (!e)
            e = n->value->write(buffer);
    }
    if (e)
        return passError(e, getFullName());
    buffer.getData(out);
    return nullptr;
}

void CDynamicPalette::saveCache()
{
    if (!m_cacheDirty)
        return;
    m_cacheDirty = 0;
    CAppData* store = appDataLocal();
    if (!store)
        return;
    CByteBuffer bytes;
    CError* e = buildCache(bytes);
    // Saved as the editor closes: the store's writer makes the file, so that the
    // host's thread waits for no disk; the store finishes it before it goes.
    if (!e)
        e = store->writeDataLater(cacheItemName(), std::move(bytes), this, CAppData::kTagData);
    if (e)
    {
        reportAndDeleteErrors(e);
    }
}

// ---------------------------------------------------------------------------
// Colour list

CError* CDynamicPalette::fillColorList()
{
    // A palette without a colour editor names no list.
    if (getAttrString("color-list").isEmpty())
        return nullptr;
    CValueList* list = nullptr;
    if (CError* e = findObjectByAttr(list, CString("color-list"), true))
        return passError(e, getFullName());
    CObjArray<CString> texts;
    for (int i = 0; i < childCount(); ++i)
    {
        CObject* c = child(i);
        if (auto* color = dynamic_cast<CDynamicColor*>(c))
        {
            if (color->isEditable())
                texts.add("[IMG=is.button#Color:" + color->getName() + "] " + color->getAttrString("title") +
                          ";" + color->getName());
        }
        else if (c->creatorTag() == "core:object" && !c->getAttrString("title").isEmpty())
            texts.add(markNotAvailable("[IMG=is.button#Color:Invisible] [B]" + c->getAttrString("title") +
                                           "[/B][IMG=is.button#IconCMD:Invisible]",
                                       false));
    }
    return passError(list->setValues(texts), getFullName());
}

} // namespace zun
