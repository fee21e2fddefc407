/*
 * Runs a job on its own thread and shares its progress, stop request and explanation text with
 * another thread. Start clears the state and launches Run, and Wait joins and hands back the
 * result.
 */
#include "engine/framework/memory/Orv_Thread.h"

#include "common/Screen.h"

#include <algorithm>
#include <cstring>

Orv_Thread::~Orv_Thread() {
    // Destroying a std::thread that is still joinable would terminate the program.
    Wait();
}

int32_t Orv_Thread::Start() {
    // A thread that has ended but was not joined is still joinable, so Wait must come before the
    // next Start.
    if (m_thread.joinable()) {
        return 1;
    }
    m_percentDone.store(0, std::memory_order_relaxed);
    m_stopRequest.store(0, std::memory_order_relaxed);
    m_finished.store(false, std::memory_order_relaxed);
    m_result = 0;
    m_thread = std::thread([this] {
        m_result = Run();
        m_finished.store(true, std::memory_order_release);
    });
    return 0;
}

int32_t Orv_Thread::Wait() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_result;
}

void Orv_Thread::ReportProgress(uint64_t done, uint64_t total) {
    // Addresses are 32 bits wide, so done x 100 fits 64 bits.
    const uint64_t percent = done >= total ? 100 : done * 100 / total;
    const auto value = static_cast<int32_t>(percent);
    int32_t shown = m_percentDone.load(std::memory_order_relaxed);
    // A failed exchange reloads shown, so the loop ends once another caller has stored an equal or
    // higher value.
    while (shown < value && !m_percentDone.compare_exchange_weak(shown, value, std::memory_order_relaxed)) {
    }
}

void Orv_Thread::RequestExplanation() {
    std::lock_guard<std::mutex> hold(m_explanationLock);
    m_explanationReady = 1;
}

bool Orv_Thread::IsExplanationReady() const {
    std::lock_guard<std::mutex> hold(m_explanationLock);
    return m_explanationReady != 0;
}

void Orv_Thread::WriteExplanationBuf(const char* text) {
    {
        std::lock_guard<std::mutex> hold(m_explanationLock);
        if (m_explanationReady != 0) {
            const size_t n = text ? strnlen(text, EXPLANATION_SIZE) : 0;
            std::memcpy(m_explanation, text ? text : "", n);
            m_explanation[n] = '\0';
            m_explanationReady = 0;
            return;
        }
    }
    // Reached with the lock already released.
    TheScreen().FatalInternalError("Orv_Thread::WriteExplanationBuf()", "");
}

void Orv_Thread::ReadExplanation(char* out, size_t size) const {
    if (out == nullptr || size == 0) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_explanationLock);
    const size_t n = std::min(size - 1, std::strlen(m_explanation));
    std::memcpy(out, m_explanation, n);
    out[n] = '\0';
}
