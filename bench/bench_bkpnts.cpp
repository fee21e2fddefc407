// The breakpoint lookup that the simulators make at every thread entry: lookups per second with no
// breakpoints and with 1,000 entries spread over four targets, and the heap allocations per lookup
// (there should be none).

#include "Bench_Alloc_Count.h"

#include "common/Target_Type.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/trace/BkpntMgr.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kTargets = 4;
constexpr uint32_t kMemory = 0x10000;

// Gives a target 64 KB of memory held in a plain vector. Only the block reads and writes work; a
// single access through vmm_MemAccess is refused with a bus fault.
class Bench_Map final : public Top_Mem_Map {
public:
    Bench_Map(Top_Obj_Mgr& manager, int32_t slot)
        : Top_Mem_Map(manager, slot, kMemory, 39), m_bytes(kMemory) {}
    int32_t vmm_MemAccess(Mem_Access_Data& request) override {
        request.busFault = 1;
        return 1;
    }
    // A return of 0 means the bytes were copied and one fault byte per copied byte was cleared; 1
    // means neither buffer was touched.
    int32_t vmm_ReadImage(uint32_t address, uint32_t length, int32_t, uint8_t* bytes,
                          uint8_t* faults) override {
        if (address + length > kMemory) {
            return 1;
        }
        std::memcpy(bytes, m_bytes.data() + address, length);
        std::memset(faults, 0, length);
        return 0;
    }
    int32_t vmm_WriteImage(uint8_t* bytes, uint32_t length, int32_t, uint32_t address,
                           uint8_t* faults) override {
        if (address + length > kMemory) {
            return 1;
        }
        std::memcpy(m_bytes.data() + address, bytes, length);
        std::memset(faults, 0, length);
        return 0;
    }

private:
    std::vector<uint8_t> m_bytes;
};

// A target that does nothing when stepped and gives the same usable name for every address space,
// just enough for a breakpoint to have a target to belong to.
class Bench_Target final : public Top_Target {
public:
    Bench_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
        : Top_Target(manager, slot, target_kind::ETPU_SIM, subType,
                     std::make_unique<Bench_Map>(manager, slot), nullptr, nullptr) {}
    int32_t Step(int32_t&) override { return 0; }
    int32_t vtt_GetAddressSpaceName(int32_t, const char*& name, bool& usable) override {
        name = "Code";
        usable = true;
        return 0;
    }
};

void BM_IsEnabledBkpntAt(benchmark::State& state) {
    const int64_t entries = state.range(0);
    Top_Obj_Mgr manager;
    // Registered before the add_target calls below, which need it to get the stub targets.
    manager.GetTargetFactory().SetCreator(TARGET_CLASS_ETPU_SIM, [](Top_Obj_Mgr& m, const Target_Request& r) {
        return std::make_unique<Bench_Target>(m, r.slot, r.subType);
    });
    const char* names[kTargets] = {"A", "B", "C", "D"};
    for (const char* name : names) {
        manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, name);
    }
    BkpntMgr& bkpnts = manager.GetBkpntMgr();
    // Entries go round the targets: number 5 lands on target 1 at address 32. With 1,000 entries
    // each target gets 250, the last at 249 * 32 = 7,968, still inside the range of the lookups.
    for (int64_t n = 0; n < entries; ++n) {
        // Every eighth code word of each target, so that lookups both hit and miss.
        bkpnts.AddAsmBkpnt(static_cast<int32_t>(n % kTargets), static_cast<uint32_t>(n / kTargets) * 32);
    }
    // The entry addresses a thread-entry sequence would ask for, over all targets.
    std::vector<uint32_t> addresses;
    // The multiplication wraps at 32 bits and scatters the addresses over the first 0x2000 bytes,
    // cut down to a multiple of four. For a = 1 the result is 0x1778, no multiple of 32 and so a
    // miss.
    for (uint32_t a = 0; a < 1024; ++a) {
        addresses.push_back((a * 2654435761u >> 8) % 0x2000 & ~3u);
    }
    int64_t lookups = 0;
    int64_t hits = 0;
    // Read after the set-up, so that the allocations for targets, breakpoints and addresses stay
    // out of the result.
    const int64_t before = g_allocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        for (size_t n = 0; n < addresses.size(); ++n) {
            hits += bkpnts.IsEnabledBkpntAt(static_cast<int32_t>(n % kTargets), addresses[n]) ? 1 : 0;
        }
        lookups += static_cast<int64_t>(addresses.size());
    }
    // Taken before the counters are filled in, as these allocate memory themselves.
    const int64_t allocations = g_allocations.load(std::memory_order_relaxed) - before;
    // Keeps the sum of hits in use, so the compiler cannot drop the lookups as having no effect.
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(lookups);
    state.counters["lookups/s"] =
        benchmark::Counter(static_cast<double>(lookups), benchmark::Counter::kIsRate);
    // Divides by 1 when no lookup ran, which avoids a division by zero.
    state.counters["allocs/lookup"] =
        static_cast<double>(allocations) / static_cast<double>(lookups ? lookups : 1);
    bkpnts.RemoveAll();
}

BENCHMARK(BM_IsEnabledBkpntAt)->Arg(0)->Arg(1000);

} // namespace
