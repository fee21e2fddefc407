// Ticks per second through the object manager's run loop with 1, 4 and 32 partners, and the heap
// allocations made inside the loop (there should be none).

#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Partner.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

std::atomic<int64_t> g_allocations{0};

// A partner that does nothing but come back one period later, at the cost of an eTPU microcycle.
class Bench_Partner final : public Top_Partner {
public:
    Bench_Partner(Top_Obj_Mgr& manager, uint32_t period)
        : Top_Partner(manager, 0, 0, 0), m_period{0, 0, period, 0} {
        SetNextEventTime(Time96{});
    }
    void vtp_Tick(int32_t&, uint8_t& keep, int32_t& cost) override {
        SetNextEventTime(Time96::Add(GetNextEventTime(), m_period));
        keep = 1;
        cost = 50;
        ++ticks;
    }
    int64_t ticks = 0;

private:
    Time96 m_period;
};

void BM_RunLoop(benchmark::State& state) {
    const int64_t count = state.range(0);
    Top_Obj_Mgr manager;
    std::vector<std::unique_ptr<Bench_Partner>> partners;
    for (int64_t i = 0; i < count; ++i) {
        // Periods that differ, so that the partners keep overtaking one another in the cue.
        partners.push_back(std::make_unique<Bench_Partner>(manager, static_cast<uint32_t>(1000 + 37 * i)));
        manager.AddToTickCue(partners.back().get());
    }
    manager.StartRun(RUN_GO, 0, 0, 0);
    int64_t allocations = 0;
    int64_t bursts = 0;
    for (auto _ : state) {
        bool pending = false;
        int32_t stopped = 0;
        int64_t before = g_allocations.load(std::memory_order_relaxed);
        manager.Run(pending, stopped);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        ++bursts;
    }
    int64_t ticks = 0;
    for (const auto& p : partners) {
        ticks += p->ticks;
    }
    state.SetItemsProcessed(ticks);
    state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
    state.counters["allocs/burst"] =
        static_cast<double>(allocations) / static_cast<double>(bursts ? bursts : 1);
}

BENCHMARK(BM_RunLoop)->Arg(1)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);

} // namespace

// Counting replacements of the global allocation functions of this program. The helpers stay out of
// line so that the compiler does not pair the malloc it would see with the delete of a caller.
namespace {
[[gnu::noinline]] void* CountedAllocate(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
[[gnu::noinline]] void Release(void* p) {
    std::free(p);
}
} // namespace

void* operator new(std::size_t size) {
    if (void* p = CountedAllocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    Release(p);
}

void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
