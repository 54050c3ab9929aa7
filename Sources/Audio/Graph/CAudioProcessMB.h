// The wrapper of a definition with "is-multiband": splits its input into
// frequency bands with crossover filter processes ("multiband-lp", optionally
// "multiband-hp" for a cascade and "multiband-pre"), runs one copy of the
// definition's own process per band (band b reads element b) and makes every
// band's copy its output, so the destination combines them. The band count
// follows "multiband-count-param", limited to the leading usable crossovers of
// "multiband-freq-param". Ports in "multiband-pt-ports" reach every band unsplit.
// init runs in the factory; the rebuild runs on the audio thread in the update step.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"

namespace zun
{

class CAudioProcessMB : public CAudioProcessBase
{
public:
    static constexpr int32_t kMaxBands = 32;

    struct CBand : CZunMemAllocator
    {
        CBand() noexcept = default;
        CBand(const CBand&) = delete;
        CBand& operator=(const CBand&) = delete;
        ~CBand();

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

private:
    void syncBandPorts(CBand& band, bool isLast, const CArray<uint8_t>& flags);
    void addBandPort(CBand& band, uint32_t port, bool isLast);
    void removeBandPort(CBand& band, uint32_t port, bool isLast);
    void setBandCount(int32_t count);
    void appendBand(bool isLast);
    void takeDownLast(bool wiredAsLast);
    void createBandProcess(const CAudioProcessDefBase* def, const CString& processName,
                           CAudioProcessBase*& slot, uint32_t element);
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
};

} // namespace zun
