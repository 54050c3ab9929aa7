// "ui:spectrum": one spectrum curve. A live spectrum takes the analyser frames of
// its visualisation name from the exchange, keeps the latest frame of each
// channel slot of the shown group (or of each channel of an export slot), drops
// slots that fall silent ("inactive-timeout") and can be frozen; a static one
// shows a stored spectrum (CSpectrumData in a UI parameter item). Frames only
// replace a slot and ask the window for a settle: before the next pass the
// curve is computed once and only the columns whose drawn rows change are
// invalidated (nothing while the spectrum lies below the view); while the curve
// shown lies below the view and the new frames provably keep it there (silence),
// the computation waits for the next preparation or reader. Other changes mark
// the curve dirty and redraw the view whole, computing at preparation.
//
// Main thread only, except draw, which the sector workers run concurrently on
// the records prepareDraw settled.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CTarget.h"
#include "Core/Text/CString.h"
#include "Other/Graphics/CCurveDraw.h"
#include "UI/Controls/Analysis/CSpectrumCurve.h"
#include "UI/Controls/Analysis/CVizListener.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"

#include <cstdint>

namespace zun
{

class CButton;
class CColor;
class CColorSwatch;
class CMinMax;
class CParamGroupSelector;
class CProgressBar;
class CUIParam;
class CValueList;
class CVizExchange;
class CWaveFile;

// What the audio analysis asks of its progress window: CProgressBar's two
// members, so that a window of another kind (or a test) can stand in.
class CSpectrumProgress
{
public:
    virtual ~CSpectrumProgress() = default;
    [[nodiscard]] virtual CError* setProgress(double fraction) = 0;
    virtual bool isCancelled() const = 0;
};

class CSpectrum : public CView, public CUIParamUpdateHandler, public CVizListener, public CFrameSettler
{
public:
    using CView::operator new;
    using CView::operator delete;

    // Frames of channels or sources at or beyond the audio side's channel limit
    // are dropped: their indices would size the slot arrays.
    static constexpr uint32_t kMaxChannels = 32;

    CSpectrum() noexcept = default;
    ~CSpectrum() override;

    static void initHandlerTable(CClassDesc& desc);

    // \name Lifecycle
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    void detachFromParent() override;

    // New data changes it every frame: its tiles cache what lies below it and
    // draw it over that, in its place among the views, rather than throwing
    // the cache away with each frame.
    bool sectorIsDynamic() const noexcept override { return true; }

    // \name Drawing
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    // Computes the curves when dirty and prepares the fill and line records;
    // false when record 0 has fewer than two points or no colour.
    bool prepareDraw() override;
    // Any drawing thread: runs the prepared records only.
    void draw(CSector& sector) override;
    // Main thread, outside passes: computes the curves that new frames left
    // dirty and invalidates the changed columns' rows.
    void settleFrame() override;
    // Refreshes the record's frequency and level frame from the view's area and
    // ranges (records past 0 also take record 0's settings and flags).
    void updateCurveGeometry(CSpectrumCurve& curve);
    void recomputeCurves();
    void invalidateCurves();
    void refreshIfSized();
    // The level in dB that record 0 shows at a visible column; false past its
    // points. Computes a curve a settle left for later first.
    bool getLevelAtColumn(int32_t column, double& level);

    // \name UI parameters
    void attachUIParam(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count) override;

    // \name Data intake
    void onVizInactive() override;
    void onVizData(const CString& vizName, const CAudioVizData& frame) override;
    virtual void clearData();
    void setChannelCount(int32_t count);
    void setFrozen(bool frozen);
    // At least one flagged slot and a combined frame with an FFT size.
    bool hasData() const;
    // Shows the spectrum data set stored in the item (component 0).
    [[nodiscard]] CError* loadStaticData(CUIParam* param, int32_t index);
    // Stores the combined spectrum into the item; nothing without data.
    [[nodiscard]] CError* storeStaticData(CUIParam* param, int32_t index);
    // \name Spectrum files (outside input: a bad file stores nothing)
    // A CSV table of levels (and frequencies) into the item as a spectrum data set.
    [[nodiscard]] CError* readFromCSVFile(const CString& path, CUIParam* param, int32_t index);
    // A spectrum data file ("aspc" block) into the item, when its bytes load.
    [[nodiscard]] CError* readFromFile(const CString& path, CUIParam* param, int32_t index);
    // The bytes the two imports store (a serialised spectrum data set); an error
    // leaves bytes as they were.
    [[nodiscard]] CError* readCSVSpectrum(const CString& path, CByteBuffer& bytes);
    [[nodiscard]] CError* readSpectrumFile(const CString& path, CByteBuffer& bytes);
    // Channel frame 0 of record 0 as a spectrum data file; replaces the file whole.
    [[nodiscard]] CError* saveToFile(const CString& path);
    // The averaged (or, for "Max" and "RT Max", peak-held) magnitude spectrum of
    // the whole file into the item: frames of fftSize points windowed by
    // windowType, every (1 - overlap)·fftSize samples. A set cancel flag (the
    // caller's or the bar's) ends with success and stores nothing.
    [[nodiscard]] CError* analyzeAudioFile(CWaveFile& reader, CProgressBar* progress, int32_t analysisType,
                                           uint32_t fftSize, int32_t windowType, CUIParam* param,
                                           int32_t index, const uint8_t* cancel, double overlap);
    // The same with any progress window (null: none); stored is set when bytes
    // received a spectrum, and bytes stay as they were otherwise.
    [[nodiscard]] CError* analyzeAudioSpectrum(CWaveFile& reader, CSpectrumProgress* progress,
                                               int32_t analysisType, uint32_t fftSize, int32_t windowType,
                                               const uint8_t* cancel, double overlap, CByteBuffer& bytes,
                                               bool& stored);
    // Asks the reader for frames samples into each of the channel buffers.
    [[nodiscard]] static CError* readAudioBlock(CWaveFile& reader, const CArray<double*>& channels,
                                                uint32_t frames, uint32_t& count);
    // A static spectrum's first channel frame, or null.
    const CAudioVizDataSpectrum* getStaticFrame() const;

    // \name Attributes and events
    [[nodiscard]] virtual CError* attrIsImportSpectrumFilling(CAttrValue& value);
    [[nodiscard]] virtual CError* attrGainShift(CAttrValue& value);
    [[nodiscard]] virtual CError* onAudioChannelListUpdate();
    [[nodiscard]] virtual CError* onAudioChannelNamesUpdate();
    [[nodiscard]] virtual CError* onAudioGroupNameUpdate();
    [[nodiscard]] virtual CError* onFreeze(CAttrMap& args);
    [[nodiscard]] virtual CError* onGroupChange();
    [[nodiscard]] virtual CError* onMinMaxUpdate();
    [[nodiscard]] virtual CError* onMinMaxFreqUpdate();
    [[nodiscard]] virtual CError* onUpdateTimer();

    // \name State (other controls and tests read it)
    int32_t channelCount() const noexcept { return m_curves.count() ? m_curves[0].hasFrame.size() : 0; }
    CSpectrumCurve& curve(int index) noexcept { return m_curves[index]; }
    int curveCount() const noexcept { return m_curves.count(); }
    int32_t fillCount() const noexcept { return m_fillCount; }
    const CCurveDraw& fill(int index) const noexcept { return m_fills[index]; }
    const CString& channelNames() const noexcept { return m_channelNames; }
    const CString& groupName() const noexcept { return m_groupName; }
    const CString& vizName() const noexcept { return m_vizName; }
    const CString& freezeSource() const noexcept { return m_freezeSource; }
    CColor* curveColor() const noexcept { return m_curveColor; }
    double inactiveTimeout() const noexcept { return m_inactiveTimeout; }
    int32_t exportSlot() const noexcept { return m_exportSlot; }
    int32_t exportGroup() const noexcept { return m_exportGroup; }
    int32_t colorIndex() const noexcept { return m_colorIndex; }
    const CArray<double>& channelTimes() const noexcept { return m_channelTimes; }
    const CArray<double>& sourceTimes() const noexcept { return m_sourceTimes; }
    CObject* updateTimer() const noexcept { return m_updateTimer; }
    CUIParam* uiParam(int index) const noexcept { return m_params[index]; }
    bool isFilled() const noexcept { return m_isFilled; }
    bool isAntialiased() const noexcept { return m_isAntialiased; }
    bool isFrozen() const noexcept { return m_isFrozen; }
    bool isClearPending() const noexcept { return m_clearPending; }
    bool isImported() const noexcept { return m_isImported; }
    bool isImportFilling() const noexcept { return m_isImportFilling; }
    bool isSecondary() const noexcept { return m_isSecondary; }
    bool isStatic() const noexcept { return m_isStatic; }
    bool isStaticFilled() const noexcept { return m_isStaticFilled; }
    bool isCurvesDirty() const noexcept { return m_curvesDirty; }
    bool isGeometryChanged() const noexcept { return m_geometryChanged; }
    // Curve computations since creation (one per record and preparation).
    int64_t curveUpdates() const noexcept { return m_curveUpdates; }
    // Whether a settle left new frames uncomputed: they could not lift the
    // curve into the view.
    bool isComputeDeferred() const noexcept { return m_computeDeferred; }

    // The seven settings parameters, by their object names.
    enum Param : int
    {
        kParamFilledDisplay = 0,
        kParamStaticFilledDisplay,
        kParamSlope,
        kParamSmoothing,
        kParamOffset,
        kParamAlign0db,
        kParamAntialias,
        kParamCount
    };

private:
    CColor* paletteColor(const CString& name) const;
    void resolveCurveColor();
    void markDirty();
    // New frames: the curve waits for the window's settle.
    void markDataChanged();
    void computeCurves();
    // The computation a settle left for later, for readers of the curve.
    void catchUpCurves();
    // True when no column of record 0 can reach into the view with the frames
    // it holds now: a bound on the level of every column from the frames' peak,
    // above what the interpolation and smoothing can make of them.
    bool framesStayBelowView() const;
    // Invalidates the columns whose drawn rows differ between the shown points
    // (m_shown, shownCount of them) and record 0's new ones.
    void invalidateChangedColumns(int32_t shownCount, double shownOriginX);
    // The freeze button when it still exists; the stand-in takes any view.
    CButton* findFreezeButton() const;
    [[nodiscard]] CError* releaseFreezeButton();

    CTarget<CValueList*> m_channelList;
    CTarget<CValueList*> m_channelNamesList;
    CTarget<CValueList*> m_groupNameList;
    CString m_channelNames;
    CTarget<CColorSwatch*> m_colorSwatch;
    double m_inactiveTimeout = 0.0;
    int32_t m_exportSlot = 0;
    int32_t m_exportGroup = 0;
    int32_t m_colorIndex = 0;
    // Full name of the last "freeze" source, resolved on use: the button may go first.
    CString m_freezeSource;
    CColor* m_curveColor = nullptr;
    CCurveDraw m_fills[2];
    int32_t m_fillCount = 0;
    CString m_groupName;
    bool m_clearPending = false;
    bool m_isFilled = false;
    bool m_isAntialiased = false;
    bool m_isFrozen = false;
    bool m_isImported = false;
    bool m_isImportFilling = true;
    bool m_isSecondary = false;
    bool m_isStatic = false;
    bool m_isStaticFilled = false;
    CArray<double> m_channelTimes;
    CArray<double> m_sourceTimes;
    CTarget<CMinMax*> m_levelRange;
    CTarget<CMinMax*> m_freqRange;
    bool m_geometryChanged = true;
    bool m_curvesDirty = true;
    CTarget<CParamGroupSelector*> m_groupSelector;
    CObjArray<CSpectrumCurve> m_curves;
    CColor* m_fillOpacityColor = nullptr;
    CColor* m_secondaryOpacityColor = nullptr;
    CUIParam* m_params[kParamCount] = {};
    CObject* m_updateTimer = nullptr;
    CTarget<CVizExchange*> m_vizExchange;
    CString m_vizName;
    bool m_registered = false;
    int64_t m_curveUpdates = 0;
    // Record 0's points as last computed draw nothing: each lies below the view
    // by more than the rows a curve reaches.
    bool m_shownBelowView = false;
    bool m_computeDeferred = false;
    // Record 0's points as last computed, kept while a settle computes new ones.
    CBuffer<CSpectrumPoint> m_shown;
};

} // namespace zun
