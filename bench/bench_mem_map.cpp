// 32-bit reads and writes per second through a simulated memory map: within one block (the last-block
// cache answers), alternating between blocks spread over a tree of many (every access walks the tree),
// and through a dock into a second target. Also counts heap allocations per access (there should be none).

#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Top_Obj_Mgr.h"

#include "bench/Bench_Alloc_Count.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr int32_t kSpace = SUPV_DATA_SPACE;

// A space covered by a blank block carved into `blocks` blocks of 256 bytes, added middle first so that
// the tree stays balanced.
void AddRange(Mem_Map_Sim& map, int64_t low, int64_t high) {
    if (low > high) {
        return;
    }
    const int64_t middle = (low + high) / 2;
    const uint32_t n = static_cast<uint32_t>(middle);
    char name[16];
    std::snprintf(name, sizeof name, "B%u", n);
    map.AddMemBlockWithStorage(n * 0x100, n * 0x100 + 0xFF, name, 1u << kSpace);
    AddRange(map, low, middle - 1);
    AddRange(map, middle + 1, high);
}

void Lay(Mem_Map_Sim& map, int64_t blocks) {
    map.AddMemBlock(0, 0xFFFFFFFF, "Unused", 0xFF, nullptr);
    AddRange(map, 0, blocks - 1);
}

void Report(benchmark::State& state, int64_t accesses, int64_t allocations) {
    state.SetItemsProcessed(accesses);
    state.counters["accesses/s"] =
        benchmark::Counter(static_cast<double>(accesses), benchmark::Counter::kIsRate);
    state.counters["allocs/access"] =
        static_cast<double>(allocations) / static_cast<double>(accesses ? accesses : 1);
}

// kind, blocks, stride: the stride 0x100 moves to the next block at every access.
void Run(benchmark::State& state, uint32_t kind, uint32_t stride) {
    const int64_t blocks = state.range(0);
    Top_Obj_Mgr manager;
    Mem_Map_Sim map(manager, 0, 0x10000, 0);
    manager.SetMemMap(0, &map);
    Lay(map, blocks);
    const uint32_t span = static_cast<uint32_t>(blocks) * 0x100;
    Mem_Access_Data r;
    r.Set(0, kSpace, kind);
    uint32_t address = 0;
    uint32_t sum = 0;
    int64_t accesses = 0;
    const int64_t before = g_allocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i) {
            r.address = address;
            r.data32 = address;
            r.busFault = r.addressFault = r.privilegeFault = 0;
            map.vmm_MemAccess(r);
            sum += r.data32;
            address = (address + stride + 4) % span & ~3u;
        }
        accesses += 1024;
    }
    benchmark::DoNotOptimize(sum);
    Report(state, accesses, g_allocations.load(std::memory_order_relaxed) - before);
    manager.SetMemMap(0, nullptr);
}

void BM_Read32_OneBlock(benchmark::State& state) {
    Run(state, MEM_READ_32, 0);
}
void BM_Write32_OneBlock(benchmark::State& state) {
    Run(state, MEM_WRITE_32, 0);
}
void BM_Read32_EveryBlock(benchmark::State& state) {
    Run(state, MEM_READ_32, 0x100);
}
void BM_Write32_EveryBlock(benchmark::State& state) {
    Run(state, MEM_WRITE_32, 0x100);
}

BENCHMARK(BM_Read32_OneBlock)->Arg(1)->Arg(64);
BENCHMARK(BM_Write32_OneBlock)->Arg(1)->Arg(64);
BENCHMARK(BM_Read32_EveryBlock)->Arg(4)->Arg(64)->Arg(512);
BENCHMARK(BM_Write32_EveryBlock)->Arg(4)->Arg(64)->Arg(512);

// A host's view of a coprocessor's RAM: every access forwards into the second target's map.
void BM_Read32_Docked(benchmark::State& state) {
    Top_Obj_Mgr manager;
    Mem_Map_Sim host(manager, 0, 16, 0);
    Mem_Map_Sim ram(manager, 1, 16, 0);
    manager.SetMemMap(0, &host);
    manager.SetMemMap(1, &ram);
    ram.AddMemBlockWithStorage(0, 0xFFF, "Ram", 1u << kSpace);
    host.AddMemBlock(0x10000, 0x10FFF, "Window", 1u << kSpace, nullptr);
    host.SetBlockAttr("Window", 1u << kSpace, MEM_ALL_KINDS, BLOCK_ATTR_DOCK, 1, 0xFFFF0000);
    Mem_Access_Data r;
    r.Set(0, kSpace, MEM_READ_32);
    uint32_t sum = 0;
    int64_t accesses = 0;
    const int64_t before = g_allocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        for (uint32_t a = 0; a < 0x1000; a += 4) {
            r.address = 0x10000 + a;
            r.busFault = 0;
            host.vmm_MemAccess(r);
            sum += r.data32;
        }
        accesses += 0x400;
    }
    benchmark::DoNotOptimize(sum);
    Report(state, accesses, g_allocations.load(std::memory_order_relaxed) - before);
    manager.SetMemMap(0, nullptr);
    manager.SetMemMap(1, nullptr);
}

BENCHMARK(BM_Read32_Docked);

} // namespace
