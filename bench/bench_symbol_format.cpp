// Values per second through the symbol value formatter, as the logic-analyzer nodes sample them: a
// structure member in memory, a bit field and a 24-bit register. Also counts heap allocations per value
// (there should be none).

#include "common/Target_Type.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/views/LocalVariables.h"

#include "bench/Bench_Alloc_Count.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

// Times LocalVariables::output_symbol_data by formatting one value over and over into a stack
// buffer. Run builds a manager with a single target, describes a structure and a register type by
// hand, and picks one of the samples by the index its BM_ caller passes. The target supplies both
// sources of data: a RAM block for the structure and a fixed answer for setting accesses. Types,
// target and result objects are made before the loop and reused by its iterations, so the
// allocation difference taken around the loop leaves their construction out.
constexpr int32_t kSpace = SUPV_DATA_SPACE;
constexpr int32_t kRowErta = 16; // a 24-bit register

class Bench_Target : public Top_Target {
public:
    Bench_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
        : Top_Target(manager, slot, target_kind::ETPU_SIM, subType, MakeMap(manager, slot), nullptr,
                     nullptr) {}
    int32_t Step(int32_t&) override { return 1; }
    int32_t vtt_GetAddressSpaceName(int32_t, const char*& name, bool& usable) override {
        name = "";
        usable = false;
        return 1;
    }
    int32_t vtt_SettingxAccess(Setting_Access_Data& d) override {
        // The same value answers whatever setting is asked for, so the target needs no registers
        // of its own.
        d.value24 = 0x123456;
        return 0;
    }

private:
    // Static because it runs while the base class's arguments are being built, before there is an
    // object to call it on.
    static std::unique_ptr<Top_Mem_Map> MakeMap(Top_Obj_Mgr& manager, int32_t slot) {
        auto map = std::make_unique<Mem_Map_Sim>(manager, slot, 16, 0);
        // The last argument is a mask with one bit for each address space; only kSpace is set, the
        // space Run passes to the formatter.
        map->AddMemBlockWithStorage(0, 0xFFFF, "Ram", 1u << kSpace);
        return map;
    }
};

// One value to format. address is a memory address, or a register number when isRegister is 1; a
// null member means the symbol itself.
struct Sample {
    SymbolType* type;
    uint32_t address;
    uint8_t isRegister;
    const char* member;
};

void Run(benchmark::State& state, int32_t which) {
    Top_Obj_Mgr manager;
    manager.GetTargetFactory().SetCreator(TARGET_CLASS_ETPU_SIM, [](Top_Obj_Mgr& m, const Target_Request& r) {
        return std::make_unique<Bench_Target>(m, r.slot, r.subType);
    });
    if (manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim") != 0) {
        state.SkipWithError("no target");
        return;
    }
    Top_Target& target = *manager.GetTarget(0);
    SymbolType i16(KIND_SINT16);
    i16.m_size = 2;
    SymbolType u32(KIND_UINT32);
    u32.m_size = 4;
    SymbolType point(KIND_STRUCT);
    point.m_size = 8;
    SymbolType x(KIND_MEMBER);
    x.m_name = "x";
    x.m_baseType = &i16;
    SymbolType flags(KIND_BITFIELD);
    flags.m_name = "flags";
    flags.m_baseType = &u32;
    // Bit-field offset and size count bits, while the other sizes here are bytes. 37 is 32 + 5, so
    // the field starts at bit 5 of the second 32-bit word and covers bits 37 to 41 of the
    // structure's 64.
    flags.m_offset = 37;
    flags.m_size = 5;
    point.AddMember(&x);
    point.AddMember(&flags);
    SymbolType u24(KIND_UINT24);
    u24.m_size = 3;
    const Sample samples[] = {
        {&point, 0x100, 0, "x"}, {&point, 0x100, 0, "flags"}, {&u24, kRowErta, 1, nullptr}};
    // which is not range-checked: it must be 0, 1 or 2.
    const Sample& s = samples[which];
    // A member lies one level below the structure, so its samples use depth 1; the register is
    // formatted at depth 0.
    const int32_t depth = s.member ? 1 : 0;
    SymbolValue value;
    SymbolType* typeOut = nullptr;
    uint8_t pointer = 0;
    char text[128];
    int32_t lines = 0;
    int64_t values = 0;
    const int64_t before = g_allocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        LocalVariables::output_symbol_data(
            nullptr, text, sizeof text, 0, lines, 0, 0, "pt", nullptr, s.type, s.address, s.isRegister, -1, 0,
            depth, depth, 0, target.GetTranslator(), 0, s.member, target.GetMemMap(), target, kSpace, nullptr,
            nullptr, &value, nullptr, nullptr, 0, &pointer, nullptr, 0, &typeOut);
        // Marks the buffer as used, so the compiler cannot drop the formatting as dead work.
        benchmark::DoNotOptimize(text);
        ++values;
    }
    const int64_t allocations = g_allocations.load(std::memory_order_relaxed) - before;
    state.SetItemsProcessed(values);
    state.counters["values/s"] = benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate);
    state.counters["allocs/value"] =
        static_cast<double>(allocations) / static_cast<double>(values ? values : 1);
}

// The index follows the order of samples in Run: 0 is x, 1 is flags, 2 is the register. Reordering
// that array changes what these names measure.
void BM_Format_Member(benchmark::State& state) {
    Run(state, 0);
}
void BM_Format_BitField(benchmark::State& state) {
    Run(state, 1);
}
void BM_Format_Register(benchmark::State& state) {
    Run(state, 2);
}

BENCHMARK(BM_Format_Member);
BENCHMARK(BM_Format_BitField);
BENCHMARK(BM_Format_Register);

} // namespace
