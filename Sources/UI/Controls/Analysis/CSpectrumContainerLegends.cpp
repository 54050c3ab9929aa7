// The container's legends and stored spectra: the import and static legends,
// the static slots from their five parameters, and storing spectra or
// generated reference curves into the static-data items.
#include "UI/Controls/Analysis/CSpectrumContainer.h"
#include "UI/Controls/Analysis/AnalysisNumbers_p.h"

#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Objects/CMakeChild.h"
#include "Core/Text/CError.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Controls/Analysis/CSpectrumCurve.h"
#include "UI/Controls/Analysis/CSpectrumData.h"
#include "UI/Controls/Analysis/CVizExchange.h"
#include "UI/Lists/CColorSwatch.h"
#include "UI/Params/CUIParam.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace zun
{

namespace
{

// The number a value text starts with, '.' or ',' as the decimal point; 0 when none.
double valueLeadingNumber(const CString& text)
{
    // Works on a copy so that a decimal comma can become a point: "-3,5 dB" turns into "-3.5 dB",
    // and strtod stops at the space with -3.5. Each comma is replaced, so "1,234.5" reads as
    // 1.234.
    std::string s = text.c_str();
    for (char& c : s)
        if (c == ',')
            c = '.';
    const char* begin = s.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // An unmoved end means that no number was found. strtod also accepts "inf" and "nan", which
    // must not reach a slot's gain shift.
    return end == begin || !std::isfinite(v) ? 0.0 : v;
}

// Without a swatch the colour is an empty string, so the legend code needs no null check of its
// own.
CString swatchColor(CColorSwatch* swatch, int32_t index)
{
    return swatch ? swatch->colorName(index) : CString();
}

// Dividing a natural logarithm by this gives octaves, which makes the factors of the sloped curves
// dB per octave.
constexpr double kLn2 = 0.69314718055994530942;

// Level in dB of a reference curve at f Hz; NaN for an unknown kind.
double referenceLevel(int32_t kind, double f)
{
    // f must be above zero: at 0 the logarithms of the sloped and weighted kinds have no finite
    // value.
    const double f2 = f * f;
    // The closing constants bring the curves together at about -45 dB at 1 kHz. Kind 6, for
    // example, has a quotient of about 0.993 there, or -0.06 dB, and -0.06 - 44.94 = -45. Kind 1
    // at 2 kHz is one octave up: -3 - 45 = -48.
    switch (kind)
    {
    case 0: return -45.0;
    case 1: return -3.0 / kLn2 * std::log(f / 1000.0) - 45.0;
    case 2: return -6.0 / kLn2 * std::log(f / 1000.0) - 45.0;
    case 3: return -4.5 / kLn2 * std::log(f / 1000.0) - 45.0;
    case 4:
        return 20.0 * std::log10(
                          1.4884e8 * f2 * f2 /
                          ((f2 + 1.4884e8) * (f2 + 424.36) * std::sqrt((f2 + 544496.41) * (f2 + 11599.29)))) -
               43.0;
    case 5:
        return 20.0 * std::log10(1.4884e8 * f2 * f /
                                 ((f2 + 1.4884e8) * (f2 + 424.36) * std::sqrt(f2 + 25122.25))) -
               44.83;
    case 6: return 20.0 * std::log10(1.4884e8 * f2 / ((f2 + 1.4884e8) * (f2 + 424.36))) - 44.94;
    case 7:
        return -4.5 / kLn2 * std::log(f / 1000.0) - 44.94 +
               20.0 * std::log10(1.3225e8 * f2 / ((f2 + 1.3225e8) * (f2 + 1600.0)));
    default: return std::nan("");
    }
}

} // namespace

// Rebuilds the import legend from scratch: the old labels are hidden and released, then each
// enabled and visible import slot gets a new one. Without the list or either import parameter
// nothing changes.
CError* CSpectrumContainer::updateImportList()
{
    CObject* list = m_importList.get();
    if (!list || !m_params[kParamImportSlots] || !m_params[kParamImportColor])
        return nullptr;
    // The index moves on after each release, so this loop relies on releaseBridged leaving the
    // label in its place; the static legend's loop takes child 0 each time instead.
    for (int i = 0; i < list->childCount(); ++i)
    {
        CObject* label = list->child(i);
        if (CError* e = label->setAttrInt(CString("is-hidden"), 1, true))
            return passError(e, getFullName());
        label->releaseBridged();
    }
    CVizExchange* exchange = m_vizExchange.get();
    CColorSwatch* swatch = m_colorSwatch.get();
    for (int i = 0; i < m_importSlots.count(); ++i)
    {
        const CSpectrumSlot& slot = m_importSlots[i];
        if (!slot.isEnabled || !slot.isVisible)
            continue;
        CString name;
        // These defaults stand when there is no exchange: the label then has an empty title, asks
        // the swatch for colour -1 and counts as filled, since only an option2 of 0 clears
        // "is-filled".
        int32_t option1 = -1, option2 = -1;
        if (exchange)
            exchange->getExportSlotName(slot.exportSlot, name, &option1, &option2);
        CAttrMap scheme;
        scheme["title"].setText(name);
        scheme["color"].setText(swatchColor(swatch, option1));
        scheme["is-filled"].setInt(option2 == 0 ? 0 : 1);
        CObject* label = nullptr;
        CError* e = makeChild(list, label, getAttrString("export-label-tag"), CString("label"), &scheme);
        if (e)
            return passError(e, getFullName());
    }
    return nullptr;
}

// Brings each static slot in line with its five parameters, loads its stored data and then matches
// the legend to what is shown. A load error is held back until the end, while a failing slot or
// label ends the update at once.
CError* CSpectrumContainer::updateStaticSpectra()
{
    CUIParam* color = m_params[kParamStaticColor];
    CUIParam* data = m_params[kParamStaticData];
    CUIParam* enable = m_params[kParamStaticEnable];
    CUIParam* name = m_params[kParamStaticName];
    CUIParam* shift = m_params[kParamStaticShift];
    if (!color || !data || !enable || !name || !shift)
        return nullptr;
    CObject* list = m_staticList.get();
    CObjArray<CString> titles;
    CObjArray<CString> colours;
    // A damaged stored item must not keep the later slots and the legend stale.
    CError* firstLoadError = nullptr;
    for (int i = 0; i < m_staticSlots.count(); ++i)
    {
        CSpectrumSlot& slot = m_staticSlots[i];
        slot.isEnabled = 1;
        // The enable parameter only governs visibility; the slot itself stays enabled, so its data
        // is loaded even while hidden.
        slot.isVisible = item(enable, i) >= 0.5 ? 1 : 0;
        slot.colorIndex = roundItem(item(color, i));
        slot.gainShift = valueLeadingNumber(shift->getValueText(i, -1, shift->currentGroup(), 0));
        if (CError* e = syncSpectrumSlot(slot))
        {
            // Only one error can be returned, so the held load error is freed before this one goes
            // out. The later early exits do the same.
            deleteError(firstLoadError);
            return passError(e, getFullName());
        }
        CSpectrum* s = slot.primary;
        if (!s)
            continue;
        if (CError* e = s->loadStaticData(data, i))
        {
            // Shown without data: an empty item clears the slot.
            deleteError(s->loadStaticData(nullptr, i));
            // The first load error is kept for the report and later ones are freed, so several
            // damaged items lead to a single message.
            if (!firstLoadError)
                firstLoadError = e;
            else
                deleteError(e);
            continue;
        }
        const CSpectrumCurve& c = s->curve(0);
        // A slot earns a legend entry only when its curve has exactly one channel flag and that
        // flag is 1, which leaves out items without a spectrum. Titles and colours are added in
        // pairs, so one index serves both.
        if (list && c.hasFrame.size() == 1 && c.hasFrame.data()[0] == 1 && slot.isVisible)
        {
            titles.add(name->getValueText(i, -1, name->currentGroup(), 0));
            CColorSwatch* own = nullptr;
            // The colour comes from the spectrum's own swatch. A failed search is not an error
            // here: own stays null and the colour is empty.
            deleteError(s->findObjectByAttr(own, CString("color-swatch"), false));
            colours.add(swatchColor(own, s->colorIndex()));
        }
    }
    if (list)
    {
        // Labels are reused: the count is first trimmed or filled up to the number of titles, then
        // all are rewritten. With three labels and one title, two are released and the last takes
        // the new text. The loop ends only because release shortens the list.
        while (list->childCount() > titles.count())
            list->child(0)->release();
        while (list->childCount() < titles.count())
        {
            CObject* label = nullptr;
            if (CError* e = list->createChild(label, getAttrString("export-label-tag"), CString("label"),
                                              true, nullptr))
            {
                deleteError(firstLoadError);
                return passError(e, getFullName());
            }
        }
        for (int i = 0; i < list->childCount(); ++i)
        {
            CObject* label = list->child(i);
            CError* e = label->setAttr(CString("title"), titles[i], true);
            if (!e)
                e = label->setAttr(CString("color"), colours[i], true);
            if (e)
            {
                deleteError(firstLoadError);
                return passError(e, getFullName());
            }
        }
    }
    if (!firstLoadError)
        return nullptr;
    // A stored spectrum comes with a preset, a session or an undo step: the user
    // who did that is told here, and the item keeps its bytes for a version that
    // can read them.
    if (!getAttrString("win-error-message-tag").isEmpty())
    {
        showError(passError(firstLoadError, getFullName()), CString("Stored spectrum not shown"), true);
        return nullptr;
    }
    return passError(firstLoadError, getFullName());
}

// Stores the main slot's primary (0) or secondary (1) spectrum in a static item. Another which, a
// missing spectrum or an index out of range does nothing and returns no error.
CError* CSpectrumContainer::storeStaticSpectrum(int32_t index, int32_t which)
{
    CSpectrum* s = which == 0 ? m_mainSlot.primary : which == 1 ? m_mainSlot.secondary : nullptr;
    CUIParam* data = m_params[kParamStaticData];
    if (!s || !data || index < 0 || index >= m_staticSlots.count())
        return nullptr;
    if (CError* e = s->storeStaticData(data, index))
        return passError(e, getFullName());
    // Switched on only after the store succeeded; 1.0 passes the 0.5 threshold in
    // updateStaticSpectra.
    if (CUIParam* enable = m_params[kParamStaticEnable])
        enable->setValue(index, enable->currentGroup(), CUIParamValue{{1.0, 0.0, 0.0, 0.0}});
    return nullptr;
}

bool CSpectrumContainer::makeReferenceFrame(int32_t kind, CAudioVizDataSpectrum& frame)
{
    // Keeps to the kinds that referenceLevel knows, so its NaN never gets into a frame.
    if (kind < 0 || kind > 7)
        return false;
    // Half the FFT size plus one: bin k lies at k · 44100 / 4096 Hz, about 10.8 Hz apart, and bin
    // 2048 falls on 22050 Hz, half the sample rate. The three constants must change together.
    constexpr int kBins = 2049;
    constexpr double kRate = 44100.0;
    constexpr uint32_t kFftSize = 4096;
    frame.sampleRate = kRate;
    frame.fftLength = kFftSize;
    frame.mode = 2;
    frame.span = 60.0;
    frame.window = 0;
    frame.setBinCount(kBins);
    for (int k = 1; k < kBins; ++k)
        frame.bins[k] = referenceLevel(kind, k * kRate / kFftSize);
    // Bin 0 would be at 0 Hz, where most curves have no finite level, so it repeats its neighbour.
    frame.bins[0] = frame.bins[1];
    return true;
}

CError* CSpectrumContainer::setStaticReference(int32_t index, int32_t kind)
{
    CUIParam* data = m_params[kParamStaticData];
    if (!data || index < 0 || index >= m_staticSlots.count())
        return nullptr;
    CAudioVizDataSpectrum frame;
    if (!makeReferenceFrame(kind, frame))
        return nullptr;
    CSpectrumData record;
    record.setSpectrum(frame, CString("1"), CString("C"), false);
    CByteBuffer bytes;
    // Serialised before any parameter is touched: if this fails, the item keeps its former data
    // and its enable state.
    if (CError* e = record.saveToBuffer(bytes))
        return passError(e, getFullName());
    data->setValueData(index, 0, bytes);
    if (CUIParam* enable = m_params[kParamStaticEnable])
        enable->setValue(index, enable->currentGroup(), CUIParamValue{{1.0, 0.0, 0.0, 0.0}});
    return nullptr;
}

} // namespace zun
