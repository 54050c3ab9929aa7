// The wrapper of a definition with "is-multiband": splits its input into
// frequency bands with crossover filter processes ("multiband-lp", optionally
// "multiband-hp" for a cascade and "multiband-pre"), runs one copy of the
// definition's own process per band (band b reads element b) and makes every
// band's copy its output, so the destination combines them. The band count
// follows "multiband-count-param", limited to the leading usable crossovers of
// "multiband-freq-param". Ports in "multiband-pt-ports" reach every band unsplit.
// init runs in the factory; the rebuild runs on the audio thread in the update step.
//
// With an attended CGraphPreparer in the context, the copy for the band that
// would come next is made ahead on the main thread: a count that grows by one
// takes it (the process the rebuild would make there) and asks for the next;
// bands and crossovers taken out go back to the main thread to be deleted.
// The spare neither runs nor links. Other growth, a spare not there yet,
// offline rendering and graphs without a preparer build inline as before.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CGraphHandOff.h"

namespace zun
{

class CBandSpare;

class CAudioProcessMB : public CAudioProcessBase
{
public:
    static constexpr int32_t kMaxBands = 32;

    struct CBand : CRetiredPiece
    {
        ~CBand() override;

        uint32_t index = 0;
        CArray<uint8_t> flags;               // by port id: wired in this band
        CArray<CAudioProcessBase*> pre;      // owned, by port id
        CArray<CAudioProcessBase*> lowPass;  // owned, by port id
        CArray<CAudioProcessBase*> highPass; // owned, by port id
        CAudioProcessBase* module = nullptr; // owned; null when the factory failed
    };

    CAudioProcessMB() noexcept;
    ~CAudioProcessMB() override;

    [[nodiscard]] CError* init() override;
    void reset() noexcept override;
    void update() noexcept override;
    void process() noexcept override;
    void unlink() override;

    // \name State
    const CArray<CBand*>& bands() const noexcept { return m_bands; }
    const CArray<CAudioProcessBase*>& runList() const noexcept { return m_runList; }
    // The band count the parameters and the sample rate allow now.
    int32_t usableBands() const noexcept;
    // How the bands added so far got their copy: taken from the spare, or built here.
    int handedOverCount() const noexcept { return m_handedOver; }
    int inlineBuildCount() const noexcept { return m_builtInline; }

private:
    void syncBandPorts(CBand& band, bool isLast, const CArray<uint8_t>& flags);
    void addBandPort(CBand& band, uint32_t port, bool isLast);
    void removeBandPort(CBand& band, uint32_t port, bool isLast);
    void setBandCount(int32_t count);
    // spare: the next band's copy, or null.
    void appendBand(bool isLast, CBandSpare* spare);
    void takeDownLast(bool wiredAsLast);
    void createBandProcess(const CAudioProcessDefBase* def, const CString& processName,
                           CAudioProcessBase*& slot, uint32_t element);
    // Audio thread: what is taken out goes to the main thread while it attends.
    void destroy(CAudioProcessBase*& p) noexcept;
    void dispose(CRetiredPiece* piece) noexcept;
    bool isAttended() const noexcept;
    // The next band changed: the old spare goes, the new one is asked for.
    void wantSpare() noexcept;
    void rebuildRunList();
    bool isPassThrough(uint32_t port) const noexcept;

    CString m_lpName, m_hpName, m_preName, m_modName;
    const CAudioParamStorage* m_freqValue = nullptr;
    uint32_t m_freqMask = 0;
    const CAudioParamStorage* m_countValue = nullptr;
    uint32_t m_countMask = 0;
    CArray<CAudioProcessBase*> m_runList;
    CArray<uint8_t> m_portFlags;
    CArray<CBand*> m_bands; // owned
    const CAudioProcessDefBase* m_preDef = nullptr;
    const CAudioProcessDefBase* m_lpDef = nullptr;
    const CAudioProcessDefBase* m_hpDef = nullptr;
    CArray<int32_t> m_passThrough;
    CGraphHandOff<CBandSpare> m_spare;
    int64_t m_spareFor = -1; // the band last asked for
    bool m_spareUnasked = false;
    int m_handedOver = 0;
    int m_builtInline = 0;
};

} // namespace zun
