#pragma once
// The base of the workers that run under the modal progress dialog (memory tools, trace dump). The
// dialog's thread polls the progress and sets the stop request while the worker runs on its own thread,
// so both are atomics; neither needs more than relaxed ordering, as each is a lone flag or number. The
// explanation buffer is text, so it and its ready flag sit under a mutex.
//
// A worker runs either on the caller's thread (the tools take it as a plain progress sink) or on a
// thread of its own through Start and Wait. A derived worker whose Run uses its own members must Wait in
// its destructor: the base's Wait comes after those members are gone.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

class Orv_Thread {
public:
    static constexpr size_t EXPLANATION_SIZE = 250;

    Orv_Thread() = default;
    virtual ~Orv_Thread();
    Orv_Thread(const Orv_Thread&) = delete;
    Orv_Thread& operator=(const Orv_Thread&) = delete;

    // The work; its result is what Wait returns.
    virtual int32_t Run() { return 0; }

    // Clears the progress and the stop request and runs Run on a new thread; 1 while one still runs.
    int32_t Start();
    // Joins the thread and gives Run's result (0 when none was started).
    int32_t Wait();
    // True once the started Run has returned.
    bool IsFinished() const { return m_finished.load(std::memory_order_acquire); }

    // Percent done, 0..100.
    void SetPercentDone(int32_t percent) { m_percentDone.store(percent, std::memory_order_relaxed); }
    int32_t GetPercentDone() const { return m_percentDone.load(std::memory_order_relaxed); }
    // done of total, computed in 64 bits and capped at 100; the shown percentage never goes down.
    void ReportProgress(uint64_t done, uint64_t total);

    // For work that runs with or without a worker.
    static void ReportProgress(Orv_Thread* worker, uint64_t done, uint64_t total) {
        if (worker != nullptr) {
            worker->ReportProgress(done, total);
        }
    }
    static bool IsStopRequested(const Orv_Thread* worker) {
        return worker != nullptr && worker->IsStopRequested();
    }

    // Set when the dialog is closed or cancelled; the worker ends after its current unit of work.
    void RequestStop() { m_stopRequest.store(1, std::memory_order_relaxed); }
    bool IsStopRequested() const { return m_stopRequest.load(std::memory_order_relaxed) != 0; }

    // The dialog marks the buffer ready to take a text; the worker then writes one, which clears the flag.
    void RequestExplanation();
    bool IsExplanationReady() const;
    // Ends the program when the buffer is not ready; keeps at most EXPLANATION_SIZE characters.
    void WriteExplanationBuf(const char* text);
    // A copy of the last text written, terminated within size.
    void ReadExplanation(char* out, size_t size) const;

private:
    std::atomic<int32_t> m_percentDone{0};
    std::atomic<uint8_t> m_stopRequest{0};
    std::atomic<bool> m_finished{false};
    mutable std::mutex m_explanationLock;
    char m_explanation[EXPLANATION_SIZE + 1] = {};
    uint8_t m_explanationReady = 0;
    int32_t m_result = 0;
    std::thread m_thread;
};
