#pragma once
// The base of the workers that run under the modal progress dialog (memory tools, trace dump). The
// dialog's thread polls the progress and sets the stop request while the worker runs on its own thread,
// so both are atomics; neither needs more than relaxed ordering, as each is a lone flag or number.

#include <atomic>
#include <cstdint>

class Orv_Thread {
public:
    Orv_Thread() = default;
    virtual ~Orv_Thread() = default;
    Orv_Thread(const Orv_Thread&) = delete;
    Orv_Thread& operator=(const Orv_Thread&) = delete;

    // Percent done, 0..100.
    void SetPercentDone(int32_t percent) { m_percentDone.store(percent, std::memory_order_relaxed); }
    int32_t GetPercentDone() const { return m_percentDone.load(std::memory_order_relaxed); }

    // Set when the dialog is closed or cancelled; the worker ends after its current unit of work.
    void RequestStop() { m_stopRequest.store(1, std::memory_order_relaxed); }
    bool IsStopRequested() const { return m_stopRequest.load(std::memory_order_relaxed) != 0; }

private:
    std::atomic<int32_t> m_percentDone{0};
    std::atomic<uint8_t> m_stopRequest{0};
};
