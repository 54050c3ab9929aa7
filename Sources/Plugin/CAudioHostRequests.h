// What other threads leave for the instance's main thread: the latest offline,
// recording and tempo settings a block gave (their writes take parameter locks
// and read the app data), a channel-count change still to announce (building
// the message allocates), and the latency bookkeeping (any thread raises a
// change; the main thread settles the "host-latency-change" parameter and the
// host's query reports it). Any thread posts; only the main thread takes. No
// lock, no allocation. Restart requests for the host (CAudioHostRestart bits)
// gather in one word that any thread raises and the main thread takes.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

namespace zun
{

class CAudioHostRequests
{
public:
    // \name Host settings: only the latest value of each is kept
    void postOffline(bool offline) noexcept { m_offline.store(offline ? 1 : 0, std::memory_order_release); }
    void postRecording(bool recording) noexcept
    {
        m_recording.store(recording ? 1 : 0, std::memory_order_release);
    }
    void postTempo(double bpm) noexcept
    {
        m_tempoBits.store(std::bit_cast<uint64_t>(bpm), std::memory_order_relaxed);
        m_tempoPosted.store(true, std::memory_order_release);
    }
    void postIOCountsChanged() noexcept { m_ioCountsChanged.store(true, std::memory_order_release); }

    // Main thread: each posted value once; -1 (or false) when nothing waits. A
    // value posted meanwhile waits for the next take.
    int32_t takeOffline() noexcept { return m_offline.exchange(-1, std::memory_order_acquire); }
    int32_t takeRecording() noexcept { return m_recording.exchange(-1, std::memory_order_acquire); }
    bool takeTempo(double& bpm) noexcept
    {
        if (!m_tempoPosted.exchange(false, std::memory_order_acquire))
            return false;
        bpm = std::bit_cast<double>(m_tempoBits.load(std::memory_order_relaxed));
        return true;
    }
    bool takeIOCountsChanged() noexcept
    {
        return m_ioCountsChanged.exchange(false, std::memory_order_acquire);
    }

    // \name Host-visible values changed other than by the user's edits
    void raiseParamValuesChanged() noexcept { m_paramValuesChanged.store(true, std::memory_order_release); }
    bool takeParamValuesChanged() noexcept
    {
        return m_paramValuesChanged.exchange(false, std::memory_order_acquire);
    }

    // \name Host restarts
    // Any thread: CAudioHostRestart bits; one take reports each once.
    void requestRestart(uint32_t flags) noexcept { m_restart.fetch_or(flags, std::memory_order_release); }
    uint32_t takeRestart() noexcept { return m_restart.exchange(0, std::memory_order_acquire); }
    bool isRestartRequested(uint32_t flag) const noexcept
    {
        return (m_restart.load(std::memory_order_acquire) & flag) != 0;
    }

    // \name Latency
    // Any thread: the latency changed; the host has not been told yet.
    void raiseLatencyChange() noexcept
    {
        m_latencyChangePending.store(true);
        m_latencyReported.store(false);
        m_latencyParamDirty.store(true);
    }
    // Main thread: true once after a change; reported says whether the host has
    // asked since.
    bool takeLatencyParamDirty(bool& reported) noexcept
    {
        if (!m_latencyParamDirty.exchange(false))
            return false;
        reported = m_latencyReported.load();
        return true;
    }
    // Main thread: the host asked for the latency. True on its first query
    // since a change (which is then no longer pending).
    bool markLatencyReported() noexcept
    {
        if (m_latencyReported.exchange(true))
            return false;
        m_latencyChangePending.store(false);
        return true;
    }
    bool isLatencyChangePending() const noexcept { return m_latencyChangePending.load(); }

private:
    std::atomic<int32_t> m_offline{-1};
    std::atomic<int32_t> m_recording{-1};
    std::atomic<uint64_t> m_tempoBits{0};
    std::atomic<bool> m_tempoPosted{false};
    std::atomic<bool> m_ioCountsChanged{false};
    std::atomic<bool> m_paramValuesChanged{false};
    std::atomic<uint32_t> m_restart{0};
    // Until the first query the host has not seen any latency.
    std::atomic<bool> m_latencyChangePending{true};
    std::atomic<bool> m_latencyReported{false};
    std::atomic<bool> m_latencyParamDirty{false};
};

} // namespace zun
