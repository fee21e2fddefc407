// Records per second into a target's trace ring, and what a step costs when its kind is switched off
// (the caller's one test of the options and stream masks).

#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/run/Sim12_Target.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/trace/Top_Trace.h"

#include <benchmark/benchmark.h>

namespace {

Top_Trace& RingOf(Top_Obj_Mgr& manager) {
    if (manager.GetTarget(0) == nullptr) {
        manager.add_target(Sim12_Target::TYPE_CODE, 0, "Hex");
    }
    return manager.GetTarget(0)->GetTrace();
}

// Argument 1: the step kind is stored. Argument 0: it is off and no stream is open, so a step pays for the
// caller's test alone.
void BM_Step(benchmark::State& state) {
    Top_Obj_Mgr manager;
    Top_Trace& ring = RingOf(manager);
    ring.SetKindOption(TRACE_STEP, state.range(0) != 0);
    Time96 time;
    uint32_t address = 0;
    for (auto _ : state) {
        time.low += 1000;
        if (ring.Wants(TRACE_STEP)) {
            ring.RecordStep(time, address, 3);
        }
        benchmark::DoNotOptimize(address = (address + 4) & 0x3FFF);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Step)->Arg(1)->Arg(0);

void BM_RecordMemoryAccess(benchmark::State& state) {
    Top_Obj_Mgr manager;
    Top_Trace& ring = RingOf(manager);
    Mem_Access_Data request;
    request.Set(0x100, 5, MEM_READ_24);
    request.data24 = 0x123456;
    Time96 time;
    for (auto _ : state) {
        time.low += 1000;
        if (ring.Wants(TRACE_MEM_READ)) {
            ring.MemoryAccess(time, request, 1u << TRACE_MEM_READ);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordMemoryAccess);

} // namespace
