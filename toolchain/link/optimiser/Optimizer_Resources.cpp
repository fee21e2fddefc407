// The resource analyses: which registers, flags and RAM words each atom reads and writes, which writes
// nobody reads (unused) and which resources hold a value still needed (busy). The busy analysis is a
// backward may-liveness problem over the paths; a C function is walked once per live set that a call
// site hands it, so that each caller gets the entry set its own continuation needs.

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/Setting_Id.h"
#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Atom.h"
#include "toolchain/link/optimiser/Optimizer.h"

namespace {

// Works out for each atom which registers, flags and RAM parts it reads and writes, then which of
// those accesses matter. BuildResourceRdWrs fills the read and write planes by matching each
// opcode against a rule table and applying the exceptions the table cannot express. BuildResources
// works on those planes, so it has to come later: it first marks the accesses as unused, then
// Resource_Analysis walks the paths backwards from the thread ends, clearing unused marks and
// adding busy ones, and last the volatile registers are forced to busy. The results stay in the
// atoms' planes, while the walk's own sets live and die with the Resource_Analysis object.
[[noreturn]] void Fatal(const char* text) {
    LinkFatalEnd(LINK_FATAL_INTERNAL, text);
}

// The numbers are bit positions in the 64-bit register planes, so they also fix the ranges of the
// masks below. The P entries overlap: R_P stands for the low 24 bits, R_P_31_16 and R_P_15_0 for
// the halves and the last four for single bytes, so one access to P usually sets several bits.
enum : int32_t {
    R_P = 15,
    R_DIOB = 16,
    R_SR = 17,
    R_A = 18,
    R_B = 19,
    R_C = 20,
    R_D = 21,
    R_MACH = 22,
    R_MACL = 23,
    R_ERTA = 24,
    R_ERTB = 25,
    R_TCR1 = 26,
    R_TCR2 = 27,
    R_TRR = 28,
    R_CHAN = 31,
    R_RAR = 32,
    R_P_31_16 = 35,
    R_P_15_0 = 36,
    R_P_31_24 = 37,
    R_P_23_16 = 38,
    R_P_15_8 = 39,
    R_P_7_0 = 40,
    R_CC = 41,
    R_FLAG0 = 42,
    R_FLAG1 = 43,
};

// The one must be 64 bits wide before the shift, since types such as R_RAR (32) and R_FLAG1 (43)
// lie beyond an int.
constexpr uint64_t Bit(int32_t type) {
    return uint64_t{1} << type;
}
// Bits 0 to 46, which is more than the types named above; it serves as the answer when nothing
// better is known about a recursive function.
constexpr uint64_t kAllRegisters = (uint64_t{1} << 47) - 1;

// One row of the rule table: the resource is marked when any single value is present, or all values of
// one combination. Lists end at the first 0.
struct Rule_Row {
    // A bit position from the enum above, so one row sets exactly one bit and an opcode that
    // touches overlapping parts of P needs a row for each.
    int8_t resource;
    bool write;
    // The longest list, the reads of R_P_31_16, fills all 18 places and has no closing 0, so the
    // loop over it must also stop at the array's end. One more value there needs a larger array.
    int16_t any[18];
    // Up to three combinations of up to three values. A combination of two leaves its third place
    // 0, and a row that starts with 0 ends the list.
    int16_t all[3][3];
};

constexpr int16_t kPRead24[3] = {EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT24};
constexpr int16_t kPRead32[3] = {EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT32};

// clang-format off
constexpr Rule_Row kRules[] = {
    {R_CC, false, {EIV_BCC_V, EIV_BCC_N, EIV_BCC_CFLAG, EIV_BCC_Z, EIV_BCC_LESS_THAN, EIV_BCC_LOWER_OR_EQUAL,
                   EIV_ALU_ADD_CARRY, EIV_ALU_BIT_CFLAG, EIV_ASCE_IF_C1, EIV_ASCE_IF_C0, EIV_ASCE_IF_Z1,
                   EIV_ASCE_IF_Z0, EIV_ASCE_IF_N1}, {}},
    {R_CC, true, {EIV_CCSV_SAVE8, EIV_CCSV_SAVE16, EIV_CCSV_DEFAULT, EIV_CCS_SAVE, EIV_ALU_BIT_CFLAG}, {}},
    {R_FLAG0, false, {EIV_BCC_CHANNEL_FLAG0}, {}},
    {R_FLAG0, true, {EIV_FLC_CLEAR_FLAG0, EIV_FLC_SET_FLAG0, EIV_FLC_FLAGS_P_BIT_24, EIV_FLC_FLAGS_P_BIT_26,
                     EIV_FLC_FLAGS_P_BIT_28}, {}},
    {R_FLAG1, false, {EIV_BCC_CHANNEL_FLAG1}, {}},
    {R_FLAG1, true, {EIV_FLC_CLEAR_FLAG1, EIV_FLC_SET_FLAG1, EIV_FLC_FLAGS_P_BIT_24, EIV_FLC_FLAGS_P_BIT_26,
                     EIV_FLC_FLAGS_P_BIT_28}, {}},
    {R_TCR1, false, {EIV_ABS_TCR1, EIV_ERWA_WRITE}, {}},
    {R_TCR1, true, {EIV_ABD_TCR1}, {}},
    {R_TCR2, false, {EIV_ABS_TCR2}, {}},
    {R_TCR2, true, {EIV_ABD_TCR2}, {}},
    {R_P, false, {EIV_ABS_P, EIV_ABS_P_23_16, EIV_ABS_P_15_8, EIV_ABS_P_7_0, EIV_ABS_P_31_16, EIV_ABS_P_15_0,
                  EIV_BBS_P},
     {{EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT24}, {EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT32}}},
    {R_P, true, {EIV_ABD_P, EIV_ABD_P_23_16, EIV_ABD_P_15_8, EIV_ABD_P_7_0, EIV_ABD_P_15_0, EIV_ABD_P_31_16},
     {{EIV_PD_P, EIV_RW_READ, EIV_RSIZ_INT24}, {EIV_PD_P, EIV_RW_READ, EIV_RSIZ_INT32}}},
    {R_P_31_16, false, {EIV_ABS_P_31_16, EIV_ABS_P, EIV_BBS_P, EIV_ABS_P_31_24, EIV_ABS_P_23_16, EIV_RD_DISPATCH_JUMP,
                        EIV_RD_DISPATCH_CALL, EIV_BCC_P_BIT_24, EIV_BCC_P_BIT_25, EIV_BCC_P_BIT_26,
                        EIV_BCC_P_BIT_27, EIV_BCC_P_BIT_28, EIV_BCC_P_BIT_29, EIV_BCC_P_BIT_30, EIV_BCC_P_BIT_31,
                        EIV_FLC_FLAGS_P_BIT_24, EIV_FLC_FLAGS_P_BIT_26, EIV_FLC_FLAGS_P_BIT_28},
     {{EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT24}, {EIV_RSIZ_INT32, EIV_RW_WRITE}, {EIV_RSIZ_INT8, EIV_RW_WRITE}}},
    {R_P_31_16, true, {EIV_ABD_P_31_16, EIV_ABD_P, EIV_ABD_P_31_24, EIV_ABD_P_23_16},
     {{EIV_PD_P, EIV_RW_READ, EIV_RSIZ_INT24}, {EIV_RSIZ_INT32, EIV_RW_READ}, {EIV_RSIZ_INT8, EIV_RW_READ}}},
    {R_P_15_0, false, {EIV_ABS_P_15_0, EIV_ABS_P, EIV_BBS_P, EIV_ABS_P_15_8, EIV_ABS_P_7_0},
     {{EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT24}, {EIV_RSIZ_INT32, EIV_RW_WRITE}}},
    {R_P_15_0, true, {EIV_ABD_P_15_0, EIV_ABD_P, EIV_ABD_P_15_8, EIV_ABD_P_7_0},
     {{EIV_PD_P, EIV_RW_READ, EIV_RSIZ_INT24}, {EIV_RSIZ_INT32, EIV_RW_READ}}},
    {R_P_31_24, false, {EIV_ABS_P_31_24, EIV_ABS_P_31_16, EIV_RD_DISPATCH_JUMP, EIV_RD_DISPATCH_CALL,
                        EIV_BCC_P_BIT_24, EIV_BCC_P_BIT_25, EIV_BCC_P_BIT_26, EIV_BCC_P_BIT_27, EIV_BCC_P_BIT_28,
                        EIV_BCC_P_BIT_29, EIV_BCC_P_BIT_30, EIV_BCC_P_BIT_31, EIV_FLC_FLAGS_P_BIT_24,
                        EIV_FLC_FLAGS_P_BIT_26, EIV_FLC_FLAGS_P_BIT_28},
     {{EIV_RSIZ_INT32, EIV_RW_WRITE}, {EIV_RSIZ_INT8, EIV_RW_WRITE}}},
    {R_P_31_24, true, {EIV_ABD_P_31_24, EIV_ABD_P_31_16},
     {{EIV_RSIZ_INT32, EIV_RW_READ}, {EIV_RSIZ_INT8, EIV_RW_READ}}},
    {R_P_23_16, false, {EIV_ABS_P, EIV_BBS_P, EIV_ABS_P_23_16, EIV_ABS_P_31_16},
     {{EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT24}, {EIV_RSIZ_INT32, EIV_RW_WRITE}}},
    {R_P_23_16, true, {EIV_ABD_P, EIV_ABD_P_23_16, EIV_ABD_P_31_16},
     {{EIV_PD_P, EIV_RW_READ, EIV_RSIZ_INT24}, {EIV_RSIZ_INT32, EIV_RW_READ}}},
    {R_P_15_8, false, {EIV_ABS_P, EIV_BBS_P, EIV_ABS_P_15_8, EIV_ABS_P_15_0},
     {{EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT24}, {EIV_RSIZ_INT32, EIV_RW_WRITE}}},
    {R_P_15_8, true, {EIV_ABD_P, EIV_ABD_P_15_8, EIV_ABD_P_15_0},
     {{EIV_PD_P, EIV_RW_READ, EIV_RSIZ_INT24}, {EIV_RSIZ_INT32, EIV_RW_READ}}},
    {R_P_7_0, false, {EIV_ABS_P, EIV_BBS_P, EIV_ABS_P_7_0, EIV_ABS_P_15_0},
     {{EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT24}, {EIV_RSIZ_INT32, EIV_RW_WRITE}}},
    {R_P_7_0, true, {EIV_ABD_P, EIV_ABD_P_7_0, EIV_ABD_P_15_0},
     {{EIV_PD_P, EIV_RW_READ, EIV_RSIZ_INT24}, {EIV_RSIZ_INT32, EIV_RW_READ}}},
    {R_DIOB, false, {EIV_ABS_DIOB, EIV_BBS_DIOB, EIV_STC_POST_INC, EIV_STC_PRE_DEC, EIV_STC_NO_CHANGE},
     {{EIV_PD_DIOB, EIV_RW_WRITE}}},
    {R_DIOB, true, {EIV_ABD_DIOB, EIV_STC_POST_INC, EIV_STC_PRE_DEC}, {{EIV_PD_DIOB, EIV_RW_READ}}},
    {R_SR, false, {EIV_ABS_SR, EIV_BBS_SR, EIV_SRC_SHIFT}, {}},
    {R_SR, true, {EIV_ABD_SR, EIV_SRC_SHIFT}, {}},
    {R_A, false, {EIV_ABS_A, EIV_BBS_A}, {}},
    {R_A, true, {EIV_ABD_A}, {}},
    {R_B, false, {EIV_ABS_B}, {}},
    {R_B, true, {EIV_ABD_B}, {}},
    {R_C, false, {EIV_ABS_CREG}, {}},
    {R_C, true, {EIV_ABD_CREG}, {}},
    {R_D, false, {EIV_ABS_D}, {}},
    {R_D, true, {EIV_ABD_D}, {}},
    {R_MACH, false, {EIV_ABS_MACH, EIV_ALU_MAC_S24, EIV_ALU_MAC_U24}, {}},
    {R_MACH, true, {EIV_ABD_MACH, EIV_ABD_MAC, EIV_BCC_MAC_BUSY}, {}},
    {R_MACL, false, {EIV_ABS_MACL, EIV_ALU_MAC_S24, EIV_ALU_MAC_U24}, {}},
    {R_MACL, true, {EIV_ABD_MACL, EIV_ABD_MAC, EIV_BCC_MAC_BUSY}, {}},
    {R_ERTA, false, {EIV_ABS_ERTA, EIV_ERWA_WRITE, EIV_ERWA_UDCM}, {}},
    {R_ERTA, true, {EIV_ABD_ERTA, EIV_ABD_CHAN, EIV_ERTA_EQ_MATCHA, EIV_ERTB_EQ_MATCHB}, {}},
    {R_ERTB, false, {EIV_ABS_ERTB, EIV_ERWB_WRITE}, {}},
    {R_ERTB, true, {EIV_ABD_ERTB, EIV_ABD_CHAN, EIV_ERTA_EQ_MATCHA, EIV_ERTB_EQ_MATCHB}, {}},
    {R_CHAN, false, {EIV_ABS_CHAN, EIV_RW_READ, EIV_RW_WRITE}, {}},
    {R_CHAN, true, {EIV_ABD_CHAN}, {}},
    {R_RAR, false, {EIV_ABS_RETURNADDR, EIV_RTN_RETURN, EIV_RD_RETURN}, {}},
    {R_RAR, true, {EIV_ABD_RETURNADDR, EIV_JC_CALL, EIV_RD_DISPATCH_CALL}, {}},
    {R_TRR, false, {EIV_ABS_TICKRATE}, {}},
    {R_TRR, true, {EIV_ABD_TICKRATE}, {}},
};
// clang-format on

bool RuleMatches(const Rule_Row& rule, const ETpuOpcode& op) {
    // One hit is enough here, and the combinations are then not looked at.
    for (int16_t v : rule.any) {
        if (v == 0)
            break;
        if (op.HasValue(v))
            return true;
    }
    for (const auto& combination : rule.all) {
        if (combination[0] == 0)
            break;
        // Starts true and falls on the first missing value. The 0 that pads a short combination is
        // skipped: {EIV_RSIZ_INT32, EIV_RW_WRITE, 0} matches as soon as the opcode has the first
        // two.
        bool all = true;
        for (int16_t v : combination)
            if (v != 0 && !op.HasValue(v))
                all = false;
        if (all)
            return true;
    }
    return false;
}

// Every bit that stands for some part of P, for the cases where the whole register is meant.
constexpr uint64_t kPAll = Bit(R_P) | Bit(R_P_31_16) | Bit(R_P_15_0) | Bit(R_P_31_24) | Bit(R_P_23_16) |
                           Bit(R_P_15_8) | Bit(R_P_7_0);
// The P registers made up of smaller ones. A write to one byte also marks these as written, so a
// write mark on them does not prove that the old value is gone; Transfer decides that from the
// bytes.
constexpr uint64_t kComposites = Bit(R_P) | Bit(R_P_31_16) | Bit(R_P_15_0);
constexpr uint64_t kUnusedMarked = ((uint64_t{1} << 44) - 1) & ~((uint64_t{1} << 15) - 1); // 15 to 43
// Writes to these count as needed even when no later atom reads them; see MarkVolatiles.
constexpr uint64_t kVolatiles = Bit(R_TCR1) | Bit(R_CHAN) | Bit(R_FLAG0) | Bit(R_FLAG1);

// The registers that a global register variable kept in that register (by the register row its symbol
// carries) occupies.
uint64_t RegistersOfRow(int32_t row) {
    namespace s = setting_id;
    // A part of P brings wider registers that contain it, because a later read may be marked on
    // any of them. ETPU_P_15_8, for example, gives R_P, R_P_15_0 and R_P_15_8. ETPU_P leaves out
    // R_P_31_24, which lies above its 24 bits.
    static constexpr struct {
        int32_t id;
        uint64_t registers;
    } kRows[] = {
        {s::ETPU_A, Bit(R_A)},
        {s::ETPU_B, Bit(R_B)},
        {s::ETPU_C, Bit(R_C)},
        {s::ETPU_D, Bit(R_D)},
        {s::ETPU_DIOB, Bit(R_DIOB)},
        {s::ETPU_SR, Bit(R_SR)},
        {s::ETPU_MACH, Bit(R_MACH)},
        {s::ETPU_MACL, Bit(R_MACL)},
        {s::ETPU_ERTA, Bit(R_ERTA)},
        {s::ETPU_ERTB, Bit(R_ERTB)},
        {s::ETPU_RAR, Bit(R_RAR)},
        {s::ETPU_TRR, Bit(R_TRR)},
        {s::ETPU_P_31_0, kPAll},
        {s::ETPU_P,
         Bit(R_P) | Bit(R_P_31_16) | Bit(R_P_15_0) | Bit(R_P_23_16) | Bit(R_P_15_8) | Bit(R_P_7_0)},
        {s::ETPU_P_31_16, Bit(R_P_31_16) | Bit(R_P_31_24) | Bit(R_P_23_16)},
        {s::ETPU_P_15_0, Bit(R_P) | Bit(R_P_15_0) | Bit(R_P_15_8) | Bit(R_P_7_0)},
        {s::ETPU_P_31_24, Bit(R_P_31_16) | Bit(R_P_31_24)},
        {s::ETPU_P_23_16, Bit(R_P) | Bit(R_P_31_16) | Bit(R_P_23_16)},
        {s::ETPU_P_15_8, Bit(R_P) | Bit(R_P_15_0) | Bit(R_P_15_8)},
        {s::ETPU_P_7_0, Bit(R_P) | Bit(R_P_15_0) | Bit(R_P_7_0)},
    };
    for (const auto& r : kRows)
        if (GetRegisterRowFromId(r.id) == row)
            return r.registers;
    // A row that is not in the list adds nothing to the live set.
    return 0;
}

} // namespace

// The live set of the busy analysis: one bit per register and one per part of each RAM word, in the
// layout of an atom's own planes, so that one saved state is 200 bytes.
struct Live_Set {
    // The bit of a RAM part is its word number times kVarRecordsPerWord plus the part's number
    // within the word; the masks in Var_Masks rely on this order.
    static constexpr size_t kVarBits = static_cast<size_t>(Atom::kRamWords) * Atom::kVarRecordsPerWord;
    uint64_t regs = 0;
    std::bitset<kVarBits> vars;

    // True when it grew.
    bool Add(const Live_Set& other) {
        // Has to be worked out before the sets are merged, as afterwards no difference is left.
        // The walk goes on only from atoms whose set grew, so a wrong answer here would either
        // stop it early or keep it running.
        const bool grew = (other.regs & ~regs) != 0 || (other.vars & ~vars).any();
        regs |= other.regs;
        vars |= other.vars;
        return grew;
    }
    bool operator==(const Live_Set& other) const { return regs == other.regs && vars == other.vars; }
};

// Holds the helpers that edit one atom's planes and the solver that carries live sets against the
// flow of control. One object serves one analysis: it takes its list of atoms when it is made, so
// the chain must not change while it is in use.
class Resource_Analysis {
public:
    using Var_Bits = std::bitset<Live_Set::kVarBits>;

    // The masks of the RAM parts that the whole-RAM rules touch.
    struct Var_Masks {
        // The part number within the word decides the mask: 4 and up go to channel, even ones to
        // upper and odd ones to lower. Part 5 is thus in all, channel and lower. An 8-bit access
        // through a pointer uses upper, a 24-bit one uses lower.
        Var_Bits all, channel, upper, lower;
        Var_Masks() {
            for (size_t i = 0; i < Live_Set::kVarBits; ++i) {
                const size_t part = i % Atom::kVarRecordsPerWord;
                all.set(i);
                channel[i] = part >= 4;
                upper[i] = part % 2 == 0;
                lower[i] = part % 2 == 1;
            }
        }
    };
    static const Var_Masks& Masks() {
        // Built on the first call and shared from then on.
        static const Var_Masks masks;
        return masks;
    }

    // Empties the planes but keeps the RAM planes allocated. It must run before any marking, since
    // the marking functions only add bits.
    static void Clear(Atom& a) {
        for (uint64_t& plane : a.m_regFlags)
            plane = 0;
        if (a.m_varFlags)
            for (auto& plane : a.m_varFlags->planes)
                plane.reset();
        if (a.m_varBusy)
            a.m_varBusy->reset();
    }
    static void Mark(Atom& a, int32_t type, bool write) {
        a.m_regFlags[write ? Atom::kWrite : Atom::kRead] |= Bit(type);
    }
    static void Unmark(Atom& a, uint64_t types) { a.m_regFlags[Atom::kRead] &= ~types; }
    static void ReadVars(Atom& a, const Var_Bits& parts) { a.VarPlane(Atom::kRead) |= parts; }

    static void InitUnused(Atom& a) {
        // Each register access in the range starts out as unused and the walk then takes the mark
        // away where it finds a need. Bits outside 15 to 43 keep what they had.
        a.m_regFlags[Atom::kReadUnused] =
            (a.m_regFlags[Atom::kReadUnused] & ~kUnusedMarked) | (a.m_regFlags[Atom::kRead] & kUnusedMarked);
        a.m_regFlags[Atom::kWriteUnused] = (a.m_regFlags[Atom::kWriteUnused] & ~kUnusedMarked) |
                                           (a.m_regFlags[Atom::kWrite] & kUnusedMarked);
    }
    static void MarkVolatiles(Atom& a) {
        // Only the marks on the atom change, after the walk has finished, so the forced busy state
        // does not spread to earlier atoms.
        const uint64_t v = a.m_regFlags[Atom::kWrite] & kVolatiles;
        a.m_regFlags[Atom::kBusy] |= v;
        a.m_regFlags[Atom::kWriteUnused] &= ~v;
    }

    // The atom's marks for the live set after it; gives the live set on entry to it.
    static void Transfer(Atom& a, const Live_Set& out, Live_Set& in) {
        // The walk may visit an atom many times, with growing sets or for different callers. Busy
        // bits are therefore only added and unused bits only removed here, which makes the final
        // marks the union over all visits.
        uint64_t* f = a.m_regFlags;
        const uint64_t w = f[Atom::kWrite];
        const uint64_t r = f[Atom::kRead];
        // A write is needed as soon as one register it marks is live afterwards.
        f[Atom::kWriteUnused] &= ~(w & out.regs);
        // Plain registers die at a write. The three composite ones are added to the kill set below
        // only if no live byte of the old value is left in them.
        uint64_t kill = w & ~kComposites;
        auto written = [w](int32_t t) { return (w & Bit(t)) != 0; };
        auto live = [&out](int32_t t) { return (out.regs & Bit(t)) != 0; };
        auto gone = [&](int32_t t) { return written(t) || !live(t); };
        // R_P covers three bytes, and each must be either overwritten here or not needed later.
        if (written(R_P) && gone(R_P_23_16) && gone(R_P_15_8) && gone(R_P_7_0))
            kill |= Bit(R_P);
        // Example: a write of P_31_24 marks both R_P_31_24 and R_P_31_16. If R_P_23_16 is live
        // afterwards, only the byte is killed and R_P_31_16 stays live, as its lower byte still
        // comes from before. If R_P_23_16 is not live, both are killed.
        if (written(R_P_31_16) &&
            ((written(R_P_31_24) && written(R_P_23_16)) || (written(R_P_23_16) && !live(R_P_31_24)) ||
             (written(R_P_31_24) && !live(R_P_23_16))))
            kill |= Bit(R_P_31_16);
        if (written(R_P_15_0) &&
            ((written(R_P_15_8) && written(R_P_7_0)) || (written(R_P_7_0) && !live(R_P_15_8)) ||
             (written(R_P_15_8) && !live(R_P_7_0))))
            kill |= Bit(R_P_15_0);
        // Reads are added after the kill, so an atom that reads and writes the same register still
        // needs it on entry.
        in.regs = (out.regs & ~kill) | r;
        // A read counts as used once the walk reaches the atom at all; the mark stays only on
        // atoms that no end leads back to.
        f[Atom::kReadUnused] &= ~r;
        f[Atom::kBusy] |= in.regs;
        // An atom without RAM planes neither reads nor writes RAM, so the set passes through it
        // unchanged.
        if (a.m_varFlags) {
            auto& planes = a.m_varFlags->planes;
            planes[Atom::kWriteUnused] &= ~(planes[Atom::kWrite] & out.vars);
            in.vars = (out.vars & ~planes[Atom::kWrite]) | planes[Atom::kRead];
        } else {
            in.vars = out.vars;
        }
        if (in.vars.any())
            a.VarPlane(Atom::kBusy) |= in.vars;
    }

    explicit Resource_Analysis(Optimizer& optimizer) {
        // The position in this list is the atom's index everywhere in the solver. IndexOf gets it
        // from atomNumber, so the atoms must be numbered consecutively in chain order beforehand.
        for (Atom* a = optimizer.First(); a; a = a->next)
            m_atoms.push_back(a);
        m_base = m_atoms.empty() ? 0 : m_atoms.front()->atomNumber;
    }

    // The walk from every end with the live set given for after it.
    void Run(const Live_Set& atEnd) {
        std::vector<Atom*> ends;
        for (Atom* a : m_atoms)
            if (a->IsOpcode() && a->opcode && a->opcode->HasValue(EIV_END_END)) {
                // The walk enters the opcode from its last atom, so every sub-instruction of it is seen.
                Atom* last = a;
                while (!last->IsOpcodeEnd() && last->next && last->next->IsOpcode())
                    last = last->next;
                // Should two atoms lead to the same last atom, it is listed twice, which does no
                // harm because Push merges equal seeds.
                ends.push_back(last);
            }
        Solve(0, ends, atEnd, nullptr);
    }

    // What the saved states take: nothing is freed before the analysis ends, so this is the peak.
    size_t HeldBytes() const {
        size_t bytes = 0;
        for (const auto& level : m_levels)
            bytes += level->out.capacity() * sizeof(Live_Set) + level->stamp.capacity() * sizeof(uint32_t) +
                     level->slotOf.capacity() * sizeof(int32_t) + level->queued.capacity() +
                     level->work.capacity() * sizeof(int32_t);
        for (const auto& rp : m_returns)
            bytes += rp.second.memos.capacity() * sizeof(Memo);
        return bytes;
    }

private:
    // The work of one walk: the live set after each atom it reached, and the atoms whose set grew.
    struct Level {
        std::vector<uint32_t> stamp;
        std::vector<int32_t> slotOf;
        std::vector<Live_Set> out;
        std::vector<uint8_t> queued;
        std::vector<int32_t> work;
        uint32_t epoch = 0;
    };
    // One finished walk of the functions behind a return point: the live set after the return
    // point's call and the entry set that came of it.
    struct Memo {
        Live_Set in, entry;
    };
    struct Return_Point {
        std::vector<Memo> memos;
        // Set while the functions behind this return point are being walked, which is how
        // recursion is noticed.
        bool active = false;
    };

    // The levels are held by pointer so that a reference to an outer one survives when a nested
    // walk adds another.
    Level& LevelAt(size_t depth) {
        while (m_levels.size() <= depth) {
            auto level = std::make_unique<Level>();
            level->stamp.assign(m_atoms.size(), 0);
            level->slotOf.assign(m_atoms.size(), -1);
            m_levels.push_back(std::move(level));
        }
        return *m_levels[depth];
    }

    size_t IndexOf(const Atom* a) const {
        const int64_t i = static_cast<int64_t>(a->atomNumber) - m_base;
        // Also catches an atom whose number no longer agrees with its place in the chain, which
        // would otherwise mix up the sets of two atoms.
        if (i < 0 || static_cast<size_t>(i) >= m_atoms.size() || m_atoms[static_cast<size_t>(i)] != a)
            Fatal("Bad State encountered");
        return static_cast<size_t>(i);
    }

    // The work is a heap on the chain position, latest first: code mostly runs down the chain, so an
    // atom is mostly taken up once everything after it has been.
    static void Queue(Level& level, size_t index) {
        level.work.push_back(static_cast<int32_t>(index));
        std::push_heap(level.work.begin(), level.work.end());
    }

    static void Push(Level& level, size_t index, const Live_Set& add) {
        // First visit in this walk: the atom is queued even if its set is empty, because its own
        // reads still have to be carried back.
        if (level.stamp[index] != level.epoch) {
            level.stamp[index] = level.epoch;
            level.slotOf[index] = static_cast<int32_t>(level.out.size());
            level.out.push_back(add);
            level.queued.push_back(1);
            Queue(level, index);
            return;
        }
        const size_t slot = static_cast<size_t>(level.slotOf[index]);
        // The merge comes first in the condition on purpose: the set must grow even when the atom
        // is already waiting in the queue.
        if (level.out[slot].Add(add) && !level.queued[slot]) {
            level.queued[slot] = 1;
            Queue(level, index);
        }
    }

    // Walks back from the seeds, each with the live set given for after it, to the fixed point. With an
    // entry set the walk is one of a called function: its starts collect the set and go no further.
    void Solve(size_t depth, const std::vector<Atom*>& seeds, const Live_Set& seedOut, Live_Set* entry) {
        // The sets only ever grow and are finite, so the loop ends. Raising the epoch before the
        // first Push keeps fresh stamps, which are 0, from looking valid.
        Level& level = LevelAt(depth);
        ++level.epoch;
        level.out.clear();
        level.queued.clear();
        level.work.clear();
        for (Atom* s : seeds)
            Push(level, IndexOf(s), seedOut);
        // A separate object and not a slot in out, since Push may reallocate that vector while
        // this set is still being handed to it.
        Live_Set in;
        while (!level.work.empty()) {
            std::pop_heap(level.work.begin(), level.work.end());
            const size_t index = static_cast<size_t>(level.work.back());
            level.work.pop_back();
            const size_t slot = static_cast<size_t>(level.slotOf[index]);
            // Cleared before the paths are followed, so that an atom in a loop can be queued again
            // by its own predecessors.
            level.queued[slot] = 0;
            Atom* a = m_atoms[index];
            if (a->IsFork() && a->IsJoin())
                Fatal("An atom is both a fork and a join, BuildResourceBusyAndIdleOne()");
            Transfer(*a, level.out[slot], in);
            a->busyWalkReached = 1;
            bool returnPoint = false;
            for (const ExePath* p = a->InPaths(); p; p = p->next) {
                if (p->pathType == EP_CALL || p->pathType == EP_COND_CALL ||
                    p->pathType == EP_DISPATCH_CALL) {
                    // Outside any call the function may have been entered from every caller.
                    if (entry)
                        entry->Add(in);
                    else
                        Push(level, IndexOf(p->from), in);
                } else if (p->pathType == EP_RETURN) {
                    // Only noted here: several return paths may lead to this atom, and CalleeEntry
                    // gathers them all in one go.
                    returnPoint = true;
                } else {
                    Push(level, IndexOf(p->from), in);
                }
            }
            if (returnPoint) {
                // The nested walk reuses no level below its own, so the set in hand stays valid.
                const Live_Set after = in;
                // The set goes round the call in two steps. The callee is walked from its returns
                // with the set needed after the call, and what it needs on entry becomes the live
                // set after the call site. The call site's own Transfer then applies its effects,
                // such as the write of R_RAR that ends the need created by the callee's return.
                Live_Set calleeEntry;
                CalleeEntry(depth, a, after, calleeEntry);
                for (Atom* site : CallSites(a))
                    Push(level, IndexOf(site), calleeEntry);
            }
        }
    }

    // The live set on entry to the functions that return to the return point, for the live set after it.
    void CalleeEntry(size_t depth, Atom* returnPoint, const Live_Set& after, Live_Set& result) {
        Return_Point& rp = m_returns[returnPoint];
        // Looked up before the recursion test, so a set that has been solved already gives its
        // exact answer even inside a recursive walk. The set after a return point may grow several
        // times, and each new value gets its own memo.
        for (const Memo& m : rp.memos)
            if (m.in == after) {
                result = m.entry;
                return;
            }
        if (rp.active) {
            // A function that is re-entered while it is walked: everything may be needed.
            result.regs = kAllRegisters;
            // This answer is not stored as a memo, since it stands only for the moment in which
            // the walk is still open.
            result.vars.set();
            return;
        }
        std::vector<Atom*> returns;
        for (const ExePath* p = returnPoint->InPaths(); p; p = p->next)
            if (p->pathType == EP_RETURN)
                returns.push_back(p->from);
        rp.active = true;
        // Must start empty, as Solve only adds to it. It stays empty if no start of a function is
        // reached from the returns.
        result = Live_Set{};
        Solve(depth + 1, returns, after, &result);
        // The map may have grown in the nested walk; its elements stay where they are.
        Return_Point& again = m_returns[returnPoint];
        again.active = false;
        again.memos.push_back({after, result});
    }

    // The atoms whose call returns to the return point.
    std::vector<Atom*> CallSites(const Atom* returnPoint) const {
        // A call path leads to the called function and carries the return point in pathValue, so
        // that is what ties the two together.
        auto calls = [returnPoint](const Atom* a) {
            for (const ExePath* p = a->OutPaths(); p; p = p->next)
                if ((p->pathType == EP_CALL || p->pathType == EP_COND_CALL ||
                     p->pathType == EP_DISPATCH_CALL) &&
                    p->pathValue == returnPoint)
                    return true;
            return false;
        };
        std::vector<Atom*> sites;
        // A call directly before its return point is taken as the only site, which saves the
        // search through all atoms.
        if (returnPoint->prev && calls(returnPoint->prev)) {
            sites.push_back(returnPoint->prev);
            return sites;
        }
        for (Atom* a : m_atoms)
            if (calls(a))
                sites.push_back(a);
        return sites;
    }

    std::vector<Atom*> m_atoms;
    int64_t m_base = 0;
    std::vector<std::unique_ptr<Level>> m_levels;
    std::unordered_map<const Atom*, Return_Point> m_returns;
};

bool Atom::GetResourceFlag(int32_t type, int32_t flag) const {
    CheckType(type);
    // The flag chooses the plane and the type the bit in it, so a flag out of range would read
    // past the planes.
    if (flag < 0 || flag >= kFlagCount)
        Fatal("Bad State encountered");
    return (m_regFlags[flag] & Bit(type)) != 0;
}

// True when the second atom reads just what the first writes. Reading R_CHAN as well is allowed:
// writes {R_A} match reads {R_A, R_CHAN}, but not {R_A, R_B}. Each write must be read in turn,
// including one to R_CHAN.
bool Atom::WritesMatchReads(const Atom& first, const Atom& second) {
    const uint64_t writes = first.m_regFlags[kWrite];
    const uint64_t reads = second.m_regFlags[kRead];
    return (writes & ~reads) == 0 && (reads & ~Bit(R_CHAN) & ~writes) == 0;
}

int32_t Optimizer::BuildResourceStates(Atom* atom) {
    Atom& a = *atom;
    // Everything is rebuilt from nothing, busy and unused marks included, so BuildResources has to
    // run again after this.
    Resource_Analysis::Clear(a);
    a.busyWalkReached = 0;
    if (a.IsPreload()) {
        for (int32_t t : {R_P, R_P_31_24, R_DIOB, R_ERTA, R_ERTB, R_FLAG0, R_FLAG1, R_RAR})
            Resource_Analysis::Mark(a, t, true);
        // The preload reads two 32-bit words in space 'c': at 8 and 12 when entryPreload is 3,
        // otherwise at 0 and 4. The last argument tells a write, so false marks a read.
        const int32_t first = a.entryPreload == 3 ? 8 : 0;
        a.SetVarAccess(first, 'c', 32, false);
        a.SetVarAccess(first + 4, 'c', 32, false);
        return 0;
    }
    if (!a.IsOpcode() || !a.opcode)
        return 0;
    const ETpuOpcode& op = *a.opcode;
    for (const Rule_Row& rule : kRules)
        if (RuleMatches(rule, op))
            Resource_Analysis::Mark(a, rule.resource, rule.write);

    // A channel sub-instruction depends on the current channel, except with an LSR field or with a
    // CIRC field that holds none of the three current-channel values.
    if (etpu_fit::HasChannelSubInstr(op) && !op.HasField(EIF_LSR) &&
        (!op.HasField(EIF_CIRC) || op.HasValue(EIV_CIRC_CUR_CHANNEL) || op.HasValue(EIV_CIRC_CUR_DATA) ||
         op.HasValue(EIV_CIRC_CUR_BOTH)))
        Resource_Analysis::Mark(a, R_CHAN, false);
    // Earlier atoms of the group that set DIOB are marked as reading it too. This needs the atoms
    // to be built in chain order, because building an earlier one again clears the mark set here.
    if (op.HasField(EIF_STC) && op.HasValue(EIV_PD_DIOB) && op.HasValue(EIV_RW_WRITE))
        for (const Atom* e = a.GroupFirst(); e && e != atom; e = e->next)
            if (e->IsOpcode() && e->opcode && e->opcode->HasValue(EIV_ABD_DIOB))
                Resource_Analysis::Mark(*const_cast<Atom*>(e), R_DIOB, false);
    // Such an access stores zero and not the register, so the read that the rules marked for the
    // source is taken back.
    const bool zeroWrite = op.HasValue(EIV_RW_WRITE) && op.HasValue(EIV_ZRO_ZERO);
    if (zeroWrite && !op.HasField(EIF_STC)) {
        if (op.HasValue(EIV_PD_P))
            Resource_Analysis::Unmark(a, Bit(R_P));
        if (op.HasValue(EIV_PD_DIOB))
            Resource_Analysis::Unmark(a, Bit(R_DIOB));
    }
    // With STC the read of R_DIOB stays, since the rules mark it for the STC values themselves;
    // only the P data is not needed.
    if (zeroWrite && op.HasField(EIF_STC) &&
        (op.HasValue(EIV_RSIZ_INT32) || op.HasValue(EIV_RSIZ_INT8) || op.HasValue(EIV_RSIZ_INT24)))
        Resource_Analysis::Unmark(a, kPAll);
    // The rules mark this operation as both reading and writing R_CC. When it stores no result the
    // read is dropped and the write stays.
    if (op.HasValue(EIV_ALU_BIT_CFLAG) && (!op.HasField(EIF_ABD) || op.HasValue(EIV_ABD_NIL)))
        Resource_Analysis::Unmark(a, Bit(R_CC));

    static constexpr struct {
        int32_t field;
        char space;
    } kSpaces[] = {{EIF_AID_6_0, 'c'}, {EIF_AID_6_0_ENGINE, '.'}, {EIF_AID_7_0, '-'}};
    // The first field that yields an access wins; a result of 0 means that one was found.
    for (const auto& s : kSpaces) {
        int32_t address = 0;
        int32_t width = 0;
        bool read = false;
        if (etpu_fit::GetRamAccess(s.field, op, address, width, read) == 0) {
            a.SetVarAccess(address, s.space, width, !read);
            break;
        }
    }
    const Resource_Analysis::Var_Masks& masks = Resource_Analysis::Masks();
    // RAM outlives the thread, so an end reads all of it. This is where RAM enters the live sets,
    // as the set given to Run holds registers only; without it, final writes would look unused.
    if (op.HasValue(EIV_END_END))
        Resource_Analysis::ReadVars(a, masks.all);
    // After a change of channel the same channel-relative address means another channel's word, so
    // earlier writes to those parts must count as needed here.
    if (a.WritesChanInFunction())
        Resource_Analysis::ReadVars(a, masks.channel);
    int32_t width = 0;
    // The address comes from a register and is not known, so every part of the matching width may
    // be the one read. Any other width adds nothing.
    if (etpu_fit::GetStcReadSize(op, width))
        Resource_Analysis::ReadVars(a, width == 32   ? masks.all
                                       : width == 8  ? masks.upper
                                       : width == 24 ? masks.lower
                                                     : Resource_Analysis::Var_Bits{});
    return 0;
}

int32_t Optimizer::RebuildResourceStates() {
    // Chain order matters, because an atom may add marks to earlier atoms of its group.
    for (Atom* a = m_first; a; a = a->next)
        BuildResourceStates(a);
    return 0;
}

int32_t Optimizer::BuildResourceRdWrs() {
    if (IsOptLogOn())
        m_linker.Print("BUILD:    Resource Rd/Wrs\n");
    return RebuildResourceStates();
}

int32_t Optimizer::InitUnusedMarks() {
    // Needs finished read and write planes, from which the unused marks are copied.
    for (Atom* a = m_first; a; a = a->next)
        Resource_Analysis::InitUnused(*a);
    return 0;
}

int32_t Optimizer::BuildBusyAndUnused() {
    if (IsOptLogOn())
        m_linker.Print("BUILD:    Busy & Unused (NEW)\n");
    // The analysis finds atoms by their number, so this must come before it is made.
    NumberAtoms();
    for (Atom* a = m_first; a; a = a->next)
        a->busyWalkReached = 0;
    // A global register variable keeps its value from one thread to the next: live at every end.
    Live_Set atEnd;
    SymbolTableManager& symbols = m_linker.symbols;
    // Index -1 stands for the global table, the rest for the tables of the files.
    for (int32_t i = -1; i < symbols.CountTables(); ++i) {
        const SymbolTable* table = i < 0 ? symbols.GetGlobalTable() : symbols.FileTable(i);
        for (const Symbol* g = table ? table->m_globals : nullptr; g; g = g->m_next)
            if (g->m_isRegister)
                atEnd.regs |= RegistersOfRow(g->m_location);
    }
    // The saved states all live in the analysis and go with it.
    Resource_Analysis analysis(*this);
    analysis.Run(atEnd);
    resourceStatePeakBytes = analysis.HeldBytes();
    return 0;
}

int32_t Optimizer::BuildResourceVolatiles() {
    if (IsOptLogOn())
        m_linker.Print("BUILD:    Resource Volatiles\n");
    for (Atom* a = m_first; a; a = a->next)
        if (a->IsOpcode())
            Resource_Analysis::MarkVolatiles(*a);
    return 0;
}

int32_t Optimizer::BuildResources() {
    // The order is fixed: the walk only removes unused marks, so they must be set first, and the
    // volatile step must come after them or its changes would be overwritten. The first step that
    // fails stops the rest.
    if (InitUnusedMarks() != 0 || BuildBusyAndUnused() != 0 || BuildResourceVolatiles() != 0)
        return 1;
    return 0;
}
