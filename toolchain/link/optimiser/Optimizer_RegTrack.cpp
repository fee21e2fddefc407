// Register tracking: a forward walk over the execution paths that knows, at every atom, what each register
// holds (a parameter-RAM word, a symbol's address, a constant, another register plus an offset) and
// which atom made it so. Reads of words a register already holds go, as do moves and adds whose
// destination already holds the result; a load of a value another register holds becomes a move, an
// add of it adds that register, and an indirect write of a known zero writes zero.

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "common/Screen.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/fitting/ETpuTransform.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Atom.h"
#include "toolchain/link/optimiser/Optimizer.h"
#include "toolchain/link/optimiser/Path_Walk.h"

namespace {

// Runs one forward pass in which Path_Walk feeds atoms and path events to Reg_Tracker, which keeps
// a table of facts per register and edits opcodes as it goes. Apply hands an opcode to
// HandleOneSubInstr, which picks the handler for a load, RAM read, RAM write, move or add. A
// result of 1 asks for the generic write rule to clear what was written; 0 means the handler has
// settled the states itself. Copies of overwritten registers are dropped last. Facts carry their
// producer atom, so that a rewrite can be refused where optimisation is disabled between the
// producer and the user.
constexpr int32_t kRegTrackId = 14;
// Saved_Reg_States keeps one bit per state in a 64-bit mask, so this count must stay at or below
// 64.
constexpr int32_t kStateCount = 47;
constexpr int32_t kNoReg = etpu_fit::ERG_NONE;
constexpr int32_t kFirstReg = 15;
constexpr int32_t kLastReg = 43;
constexpr int32_t kLastPPart = 40; // the registers an opcode can name, P to P_7_0
constexpr int32_t kCC = 41;

[[noreturn]] void Fatal(const char* text) {
    LinkFatalEnd(LINK_FATAL_INTERNAL, text);
}
void Internal(const char* text) {
    TheScreen().InternalError(text, "");
}

const ETpuTables& Tables() {
    return TheETpuTables();
}

// The four kinds of fact are independent and can hold together: a register may be known as a RAM
// word and as a copy of another register at once. A value counts only while its valid flag is set.
// Some steps below do arithmetic on constValue and copyOffset without testing the flag, which is
// harmless because the flag itself does not change.
struct Reg_State {
    uint8_t ramValid = 0, symValid = 0, constValid = 0, copyValid = 0;
    int32_t ramSpace = 0, ramAddress = -1;
    const ETpuSymbolRef* symbol = nullptr;
    int32_t constValue = -1;
    int32_t copyReg = kNoReg, copyOffset = -1;
    Atom* ramProducer = nullptr;
    Atom* symProducer = nullptr;
    Atom* constProducer = nullptr;
    Atom* copyProducer = nullptr;

    bool HoldsFact() const { return (ramValid | symValid | constValid | copyValid) != 0; }
    void Clear() { *this = Reg_State(); }
    void ClearRam() {
        ramValid = 0;
        ramSpace = 0;
        ramAddress = -1;
        ramProducer = nullptr;
    }
    void ClearSym() {
        symValid = 0;
        symbol = nullptr;
        symProducer = nullptr;
    }
    void ClearConst() {
        constValid = 0;
        constValue = -1;
        constProducer = nullptr;
    }
    void ClearCopy() {
        copyValid = 0;
        copyReg = kNoReg;
        copyOffset = -1;
        copyProducer = nullptr;
    }
    bool HasRam(int32_t space, int32_t address) const {
        return ramValid && ramSpace == space && ramAddress == address;
    }
    // Leaves the other facts alone, because a store to RAM adds knowledge about a register without
    // changing its value. A caller that models a new value must call Clear first.
    void SetRam(int32_t space, int32_t address, Atom* producer) {
        ramValid = 1;
        ramSpace = space;
        ramAddress = address;
        ramProducer = producer;
    }
    void SetConst(int32_t value, Atom* producer) {
        Clear();
        constValid = 1;
        constValue = value;
        constProducer = producer;
    }
    // With clearOthers false the copy is added beside facts just taken over from the source of a
    // move; with true the register has a new value and the older facts must go.
    void SetCopy(int32_t reg, int32_t offset, Atom* producer, bool clearOthers) {
        if (clearOthers)
            Clear();
        copyValid = 1;
        copyReg = reg;
        copyOffset = offset;
        copyProducer = producer;
    }
    // The producer of the first valid fact, in the order RAM, symbol, constant, copy.
    Atom* Producer() const {
        if (ramValid)
            return ramProducer;
        if (symValid)
            return symProducer;
        if (constValid)
            return constProducer;
        if (copyValid)
            return copyProducer;
        return nullptr;
    }
};

// Compares by content when the pointers differ, since the tracker keeps its own copies of symbols
// and two loads of one address yield two objects. A null symbol equals nothing, not even another
// null.
bool SameSymbol(const ETpuSymbolRef* a, const ETpuSymbolRef* b) {
    return a != nullptr && b != nullptr &&
           (a == b || (a->offset == b->offset && a->name == b->name && a->scope == b->scope));
}

int32_t Width(int32_t reg) {
    return Tables().RegWidth(reg);
}

// A RAM fact stands for as many bytes from its address as its register is wide.
bool SharesFact(const Reg_State& a, int32_t regA, const Reg_State& b, int32_t regB) {
    // One shared fact is enough to prove equal contents. The widths must match for RAM: an 8-bit
    // and a 24-bit register with a fact at address 9 hold one byte and three bytes, which are
    // different values.
    return (a.ramValid && b.ramValid && a.ramSpace == b.ramSpace && a.ramAddress == b.ramAddress &&
            Width(regA) == Width(regB)) ||
           (a.symValid && b.symValid && SameSymbol(a.symbol, b.symbol)) ||
           (a.constValid && b.constValid && a.constValue == b.constValue) ||
           (a.copyValid && b.copyValid && a.copyReg == b.copyReg && a.copyOffset == b.copyOffset &&
            a.copyProducer == b.copyProducer);
}

struct All_Reg_States {
    Reg_State s[kStateCount];

    Reg_State& operator[](int32_t reg) {
        // A register number that comes out of a table lookup, kNoReg included, must be tested
        // before it is used here, as a number outside the table ends the link.
        if (reg < 0 || reg >= kStateCount)
            Fatal("Bad RESOURCE_TYPE");
        return s[reg];
    }
    void ClearAll() {
        for (Reg_State& r : s)
            r.Clear();
    }
};

// A saved entry keeps the states that hold a fact; the others read as cleared.
struct Saved_Reg_States {
    // Bit i tells whether s[i] is meaningful. Save does not reset the other entries, so they may
    // keep data from an earlier use, and a reader has to test the bit first.
    uint64_t held = 0;
    Reg_State s[kStateCount];
};

// The register parts of P that share bits with each part: their states go when it gets a new value.
struct Overlaps {
    int32_t n;
    int32_t reg[5];
};
// P stands for bits 23 to 0 only, so P and P_31_24 do not appear in each other's lists, while
// P_31_16 straddles both. The register itself is not listed; the caller deals with its state.
Overlaps OverlapsOf(int32_t reg) {
    using namespace etpu_fit;
    switch (reg) {
    case ERG_P:
        return {5, {ERG_P_31_16, ERG_P_15_0, ERG_P_23_16, ERG_P_15_8, ERG_P_7_0}};
    case ERG_P_31_16:
        return {3, {ERG_P, ERG_P_31_24, ERG_P_23_16}};
    case ERG_P_15_0:
        return {3, {ERG_P, ERG_P_15_8, ERG_P_7_0}};
    case ERG_P_31_24:
        return {1, {ERG_P_31_16}};
    case ERG_P_23_16:
        return {2, {ERG_P, ERG_P_31_16}};
    case ERG_P_15_8:
        return {2, {ERG_P, ERG_P_15_0}};
    case ERG_P_7_0:
        return {2, {ERG_P, ERG_P_15_0}};
    default:
        return {0, {}};
    }
}

// The move table: a move of the register onto itself changes nothing; a move from or to it carries facts.
struct Move_Row {
    bool keepsOnSelfMove, trackable;
};
// A time base changes without an instruction writing it, so a fact taken from it would go stale;
// such registers are not trackable. The channel register can keep its facts on a move to itself
// but passes none on to another register.
Move_Row MoveRow(int32_t reg) {
    using namespace etpu_fit;
    switch (reg) {
    case ERG_TCR1:
    case ERG_TCR2:
    case ERG_TICKRATE:
    case ERG_TOOTHPROGRAM:
    case ERG_LINK:
        return {false, false};
    case ERG_CHAN:
        return {true, false};
    case ERG_CHANBASE:
    case ERG_ENGINEBASE:
        return {false, true};
    default:
        return {reg >= ERG_P && reg <= ERG_P_7_0, reg >= ERG_P && reg <= ERG_P_7_0};
    }
}

// What a register keeps of a value written to it: the channel number has 5 bits, the return address 14.
uint32_t ValueMask(int32_t reg) {
    if (reg == etpu_fit::ERG_RETURNADDR)
        return 0x3FFF;
    if (reg == etpu_fit::ERG_CHAN)
        return 0x1F;
    switch (Width(reg)) {
    case 8:
        return 0xFF;
    case 16:
        return 0xFFFF;
    default:
        return 0xFFFFFF;
    }
}

bool IsTrivialImmediate(uint32_t v) {
    return v == 0 || v == 1 || v == 0xFFFFFF;
}

// The edits, each on the opcode of a single sub-instruction.
struct Source_Edit {
    int32_t absValue; // 0 keeps the A-bus source
    int32_t bbsValue; // 0 makes the B-bus source the immediate 0
};
// Turns an immediate operand into a register operand. For a load the holder goes on the A bus and
// the B bus becomes immediate 0, giving holder + 0; for an add the B bus names a register. A
// non-zero result means the encoding refused, possibly after part of the opcode was changed, so
// TryEdit asks IsEditOk before it applies this to the real opcode.
int32_t SetSources(ETpuOpcode& op, const void* context) {
    const Source_Edit& e = *static_cast<const Source_Edit*>(context);
    const char* message = nullptr;
    if (e.absValue != 0) {
        op.ClearField(EIF_ABS);
        if (op.SetFieldValue(e.absValue, message) != 0)
            return 1;
    }
    op.ClearField(EIF_BBS);
    if (e.bbsValue != 0)
        return op.SetFieldValue(e.bbsValue, message) != 0 ? 1 : 0;
    if (op.HasField(EIF_BBS) && op.Slot(EIF_BBS).soft == 0)
        return 2;
    return op.SetFieldValueAndConst(EIV_BBS_IMM, 0, message) != 0 ? 2 : 0;
}
int32_t SetZeroWrite(ETpuOpcode& op, const void*) {
    const char* message = nullptr;
    op.ClearField(EIF_ZRO);
    return op.SetFieldValue(EIV_ZRO_ZERO, message) != 0 ? 1 : 0;
}

bool ByDiob(const ETpuOpcode& op) {
    return op.HasField(EIF_STC) && !op.HasValue(EIV_STC_NIL);
}

int32_t ReadSize(int32_t rsiz) {
    return rsiz == EIV_RSIZ_INT32 ? 32 : rsiz == EIV_RSIZ_INT8 ? 8 : 24;
}

// The state and the hooks that Path_Walk calls: Apply moves the states over one atom, Save,
// Restore and Merge serve forks and joins, and the remaining hooks drop every fact where nothing
// is known about the registers. The tracker also owns the symbols that facts point to, so it must
// outlive the states' use in the walk.
class Reg_Tracker {
public:
    using State = All_Reg_States;
    using Saved = Saved_Reg_States;

    explicit Reg_Tracker(Optimizer& o) : m_o(o) {}
    // Counts edits and removals; OptRegTrack derives its result from it.
    int32_t changeCount = 0;

    void Begin(State& s, Atom*) { s.ClearAll(); }
    void EnterCFunction(State& s) { s.ClearAll(); }
    void AfterCall(State& s) { s.ClearAll(); }
    void Forget(State& s) { s.ClearAll(); }
    void Save(Saved& out, const State& s) {
        out.held = 0;
        for (int32_t i = 0; i < kStateCount; ++i) {
            if (!s.s[i].HoldsFact())
                continue;
            // Disabled and Merge both work with the producer of a copy, so a copy without one is
            // reported as an internal error.
            if (s.s[i].copyValid && s.s[i].copyProducer == nullptr)
                Internal("asdf");
            out.held |= uint64_t{1} << i;
            out.s[i] = s.s[i];
        }
    }
    void Restore(State& s, const Saved& in) {
        s.ClearAll();
        for (int32_t i = 0; i < kStateCount; ++i)
            if (in.held >> i & 1)
                s.s[i] = in.s[i];
    }
    // A fact stays when both ways into the join hold it, with the producer of the current way.
    void Merge(State& s, const Saved& in) {
        // Each kind of fact is intersected separately. If one way holds P as constant 5 and as a
        // RAM word, and the other only as constant 5, the constant survives and the RAM fact goes.
        // Clearing is the cautious direction: a lost fact costs a rewrite, a wrong one would
        // change the program.
        for (int32_t i = 0; i < kStateCount; ++i) {
            Reg_State& c = s.s[i];
            if (!c.HoldsFact())
                continue;
            if (!(in.held >> i & 1)) {
                c.Clear();
                continue;
            }
            const Reg_State& o = in.s[i];
            // Copies also need the same producer on both ways, so equal sums made by different
            // atoms are not kept.
            if (!(c.ramValid && o.ramValid && c.ramSpace == o.ramSpace && c.ramAddress == o.ramAddress))
                c.ClearRam();
            if (!(c.symValid && o.symValid && SameSymbol(c.symbol, o.symbol)))
                c.ClearSym();
            if (!(c.constValid && o.constValid && c.constValue == o.constValue))
                c.ClearConst();
            if (!(c.copyValid && o.copyValid && c.copyReg == o.copyReg && c.copyOffset == o.copyOffset &&
                  c.copyProducer == o.copyProducer))
                c.ClearCopy();
        }
    }

    void Apply(State& s, Atom* atom) {
        if (atom->IsPreload()) {
            // Nothing survives from before the thread starts; the preload alone defines the first
            // facts. With entryPreload 3 the base is 8: the top byte of P comes from address 8, P
            // from 9 to 11 and diob from 13 to 15. The odd addresses arise because a 24-bit value
            // sits after the top byte of its 32-bit word.
            s.ClearAll();
            const int32_t base = atom->entryPreload == 3 ? 8 : 0;
            s[etpu_fit::ERG_RETURNADDR].SetConst(0x3FFF, atom);
            s[etpu_fit::ERG_P_31_24].SetRam(etpu_fit::RK_CHANNEL, base, atom);
            s[etpu_fit::ERG_P].SetRam(etpu_fit::RK_CHANNEL, base + 1, atom);
            s[etpu_fit::ERG_DIOB].SetRam(etpu_fit::RK_CHANNEL, base + 5, atom);
            CopyRule(s, atom);
            return;
        }
        if (atom->IsOpcode() && atom->opcode) {
            bool eliminated = false;
            // The rules read the marks of the atom as it was: its removal clears them.
            const uint64_t written = WrittenRegs(*atom);
            // True when diob is only the address of the access. If diob is also the data register,
            // its new content comes from RAM, and the stepped constant or offset must not be kept.
            const bool diobStep = ByDiob(*atom->opcode) && !atom->opcode->HasValue(EIV_PD_DIOB);
            // The handler runs first because it needs the facts as they were before this atom
            // wrote its registers. If the write rule meets a resource it does not know, the copy
            // rule is skipped as well.
            if (HandleOneSubInstr(s, atom, eliminated) != 0 && !WriteRule(s, *atom, diobStep))
                return;
            // A removed instruction writes nothing, so copies of its destination remain true.
            // Otherwise this must come after the handler: with b = a + 4 followed by a = b, the
            // move gives a the fact "a + 4", which refers to the old a, and the copy rule then
            // clears it in both registers.
            if (!eliminated)
                CopyRule(s, written);
            return;
        }
        if (WriteRule(s, *atom, false))
            CopyRule(s, atom);
    }

private:
    static uint64_t WrittenRegs(const Atom& a) {
        uint64_t bits = 0;
        for (int32_t t = kFirstReg; t <= kLastReg; ++t)
            if (a.IsWritten(t))
                bits |= uint64_t{1} << t;
        return bits;
    }
    // false when a written resource is none the states know.
    static bool WriteRule(State& s, const Atom& atom, bool diobStep) {
        for (int32_t t = 0; t < kStateCount; ++t) {
            if (!atom.IsWritten(t))
                continue;
            // Resource 0 has no facts to clear and is passed over without an error.
            if (t == 0)
                continue;
            if (t < kFirstReg || t > kLastReg) {
                Internal("BUG: INVALID rtWr Value");
                return false;
            }
            Reg_State& r = s[t];
            r.ClearRam();
            r.ClearSym();
            // The address step of an access by diob has been applied already.
            if (t == etpu_fit::ERG_DIOB && diobStep)
                continue;
            r.ClearConst();
            r.ClearCopy();
        }
        return true;
    }
    static void CopyRule(State& s, const Atom* atom) { CopyRule(s, WrittenRegs(*atom)); }
    static void CopyRule(State& s, uint64_t written) {
        if (written == 0)
            return;
        for (int32_t i = kFirstReg; i <= kLastReg; ++i) {
            Reg_State& r = s.s[i];
            // The bounds on copyReg keep the shift below 64 bits, and kNoReg or another number
            // outside that range never matches a written register.
            if (r.copyValid && r.copyReg >= 0 && r.copyReg < 64 && (written >> r.copyReg & 1))
                r.ClearCopy();
        }
    }
    static void ClearOverlaps(State& s, int32_t reg) {
        const Overlaps o = OverlapsOf(reg);
        for (int32_t i = 0; i < o.n; ++i)
            s[o.reg[i]].Clear();
    }

    // Asks about the whole stretch from the producer to the atom, since a rewrite makes the atom
    // depend on a value produced earlier. Without a producer the stretch is the atom alone.
    bool Disabled(const Atom* atom, const Atom* producer) const {
        return m_o.IsOptDisabledInRegionOrAtomic(atom, producer ? producer : atom, atom, kRegTrackId);
    }
    const ETpuSymbolRef* Keep(const ETpuSymbolRef& s) {
        // A deque leaves references to its elements valid when it grows at the end, so the
        // pointers stored in facts stay good. A vector could move the symbols and break them.
        m_symbols.push_back(s);
        return &m_symbols.back();
    }
    // The first register of P to P_7_0 that holds the immediate (a constant that needs an immediate
    // field, or the symbol's address), with the producer of that fact; from is where the search goes on.
    int32_t HolderOf(State& s, uint32_t v, const ETpuSymbolRef* label, int32_t from, Atom*& producer) {
        // With a label only symbol facts are compared and v is ignored. Without one, the
        // immediates 0, 1 and 0xFFFFFF find no holder, so they are left as they are.
        for (int32_t f = from; f <= kLastPPart; ++f) {
            const Reg_State& r = s[f];
            if (label
                    ? (r.symValid && SameSymbol(r.symbol, label))
                    : (r.constValid && static_cast<uint32_t>(r.constValue) == v && !IsTrivialImmediate(v))) {
                producer = label ? r.symProducer : r.constProducer;
                return f;
            }
        }
        return kNoReg;
    }
    bool TryEdit(Atom* atom, Atom::Opcode_Edit edit, const void* context) {
        // IsEditOk tests the same edit with the same context, so a failure on the real opcode
        // afterwards is an internal contradiction and ends the link. Refit follows because the
        // changed fields have to be encoded again.
        if (Atom::IsEditOk(atom, edit, context) != 1)
            return false;
        if (edit(*atom->opcode, context) != 0)
            Fatal("Unable to change ABS, OptRegTrack();");
        etpu_fit::Refit(*atom->opcode);
        ++changeCount;
        return true;
    }
    void Eliminate(Atom* atom, bool& eliminated) {
        m_o.EliminateSubInstr(atom, kRegTrackId, true, nullptr);
        eliminated = true;
        ++changeCount;
    }

    // 0 when the states are up to date; 1 when the write rule must run.
    int32_t HandleOneSubInstr(State& s, Atom* atom, bool& eliminated) {
        if (!atom->IsOpcode())
            Fatal("Track preload, but not a preload??");
        ETpuOpcode& op = *atom->opcode;
        // Addresses in channel space are relative to the channel, so after a change the same
        // address means another word. Facts about the other spaces do not depend on it and stay.
        if (atom->WritesChanInFunction())
            for (int32_t i = kFirstReg; i <= kLastPPart; ++i)
                if (s.s[i].ramValid && s.s[i].ramSpace == etpu_fit::RK_CHANNEL)
                    s.s[i].ClearRam();
        if (atom->IsWritten(etpu_fit::ERG_CHAN)) {
            s[etpu_fit::ERG_ERTA].Clear();
            s[etpu_fit::ERG_ERTB].Clear();
        }
        if (atom->IsWritten(etpu_fit::ERG_DIOB)) {
            const int32_t step = op.HasValue(EIV_STC_PRE_DEC) ? -4 : op.HasValue(EIV_STC_POST_INC) ? 4 : 0;
            if (step != 0) {
                Reg_State& d = s[etpu_fit::ERG_DIOB];
                // The step is applied to the constant and the copy offset before the access is
                // handled, and WriteRule then spares both. Arithmetic wraps at 24 bits: a
                // post-increment takes 0x100 to 0x104, and a pre-decrement takes 0 to 0xFFFFFC.
                d.constValue = static_cast<int32_t>((static_cast<uint32_t>(d.constValue) + step) & 0xFFFFFF);
                d.copyOffset = static_cast<int32_t>((static_cast<uint32_t>(d.copyOffset) + step) & 0xFFFFFF);
            }
        }
        uint32_t imm = 0;
        const ETpuSymbolRef* label = nullptr;
        int32_t abd = 0;
        int32_t abs = 0;
        // What runs on a condition, or adds a carry or an inverted operand, is no plain load or add.
        const bool plainAlu = !etpu_fit::ExecutesConditionally(op) && !op.HasField(EIF_CIN) &&
                              !op.HasField(EIF_BINV) && !op.HasField(EIF_SRC) && !op.HasField(EIF_SEXT);
        // The order of the tests matters: a load of an immediate is recognised before an add, and
        // an access to RAM before a move. A load that is not plain goes to the write rule, which
        // forgets the destination instead of recording a value that may not have arrived.
        if (etpu_fit::GetLoadImmediate(op, imm, label, abd)) {
            if (plainAlu)
                return LoadImmediate(s, atom, imm, label, abd);
            return Mdu(s, op);
        }
        etpu_fit::RamInfo info;
        // Reads without a fixed address, such as those by diob, do not qualify; they fall through
        // and end with their destination forgotten.
        if (etpu_fit::GetRamReadInfo(op, info) == 0 && !info.zero && info.kind >= etpu_fit::RK_GLOBAL &&
            info.kind <= etpu_fit::RK_ENGINE && info.byteAddress >= 0)
            return RamRead(s, atom, info, eliminated);
        if (etpu_fit::GetRamWriteInfo(op, info) == 0)
            return RamWrite(s, atom, info);
        etpu_fit::MoveInfo move;
        if (etpu_fit::GetMoveInfo(op, move) && move.asce == 0 && move.sext == 0)
            return Move(s, atom, move, eliminated);
        if (plainAlu && op.HasValue(EIV_ALU_ADD) && !op.HasField(EIF_ASCE) &&
            !etpu_fit::SamplesAluFlags(op) && etpu_fit::GetImmediateOperands(op, imm, label, abs, abd))
            return AddImmediate(s, atom, imm, label, abs, abd, eliminated);
        return Mdu(s, op);
    }

    static int32_t Mdu(State& s, const ETpuOpcode& op) {
        // The result registers of the MDU are cleared by hand here, and the 1 still sends the atom
        // through the write rule for its other destinations.
        if (op.IsMduOp()) {
            s[etpu_fit::ERG_MACH].Clear();
            s[etpu_fit::ERG_MACL].Clear();
        }
        return 1;
    }

    int32_t LoadImmediate(State& s, Atom* atom, uint32_t v, const ETpuSymbolRef* label, int32_t abd) {
        const int32_t r = Tables().AbdToReg(abd);
        // The label goes with the rewrite below; the fact keeps a copy.
        const ETpuSymbolRef* s_ = label ? Keep(*label) : nullptr;
        Atom* producer = nullptr;
        // Tries the holders in register order. One without an A-bus code is skipped and a refused
        // encoding leads to the next, but a disabled stretch ends the search. Whatever the
        // outcome, the destination ends up with the same value, so the facts below do not depend
        // on whether the edit was made.
        for (int32_t f = HolderOf(s, v, s_, kFirstReg, producer); f != kNoReg;
             f = HolderOf(s, v, s_, f + 1, producer)) {
            if (Tables().RegToAbs(f) == 0)
                continue;
            if (Disabled(atom, producer))
                break;
            const Source_Edit edit{Tables().RegToAbs(f), 0};
            if (TryEdit(atom, SetSources, &edit))
                break;
        }
        // A destination without a register, or a time base and the tooth program, get no fact.
        if (r == kNoReg)
            return 0;
        if (r == etpu_fit::ERG_TCR1 || r == etpu_fit::ERG_TCR2 || r == etpu_fit::ERG_TOOTHPROGRAM) {
            Reg_State& d = s[r];
            d.ClearRam();
            d.ClearCopy();
            if (s_)
                d.ClearConst();
            else
                d.ClearSym();
            return 0;
        }
        if (s_) {
            s[r].Clear();
            ClearOverlaps(s, r);
            // A narrower register cannot hold the full address, so it only loses its old facts.
            if (Width(r) == 24) {
                s[r].symValid = 1;
                s[r].symbol = s_;
                s[r].symProducer = atom;
            }
            return 0;
        }
        const uint32_t value = v & ValueMask(r);
        s[r].SetConst(static_cast<int32_t>(value), atom);
        KeepPPartsConsistent(s, r, value, atom);
        return 0;
    }

    // The parts of P after a constant went into one of them.
    static void EditConst(State& s, int32_t reg, uint32_t keepMask, uint32_t bits) {
        Reg_State& r = s[reg];
        r.ClearRam();
        r.ClearSym();
        r.ClearCopy();
        // Patches the changed byte or half into a constant known before. With P_31_16 at 0x1234,
        // loading 0x56789A into P gives (0x1234 & 0xFF00) | 0x56 = 0x1256. The valid flag is
        // untouched, so a register with no known constant stays unknown.
        r.constValue = static_cast<int32_t>((static_cast<uint32_t>(r.constValue) & keepMask) | bits);
    }
    static void KeepPPartsConsistent(State& s, int32_t r, uint32_t v, Atom* atom) {
        using namespace etpu_fit;
        // Parts that lie fully inside the written register get a constant of their own; wider or
        // straddling ones are patched through EditConst. Loading 0x1234 into P_31_16 sets P_31_24
        // to 0x12 and P_23_16 to 0x34, and a known P of 0x00ABCD becomes 0x34ABCD.
        switch (r) {
        case ERG_P:
            s[ERG_P_23_16].SetConst(static_cast<int32_t>(v >> 16 & 0xFF), atom);
            s[ERG_P_15_8].SetConst(static_cast<int32_t>(v >> 8 & 0xFF), atom);
            s[ERG_P_7_0].SetConst(static_cast<int32_t>(v & 0xFF), atom);
            s[ERG_P_15_0].SetConst(static_cast<int32_t>(v & 0xFFFF), atom);
            EditConst(s, ERG_P_31_16, 0xFF00, v >> 16 & 0xFF);
            break;
        case ERG_P_31_16:
            s[ERG_P_31_24].SetConst(static_cast<int32_t>(v >> 8 & 0xFF), atom);
            s[ERG_P_23_16].SetConst(static_cast<int32_t>(v & 0xFF), atom);
            EditConst(s, ERG_P, 0xFFFF, (v & 0xFF) << 16);
            break;
        case ERG_P_15_0:
            s[ERG_P_15_8].SetConst(static_cast<int32_t>(v >> 8 & 0xFF), atom);
            s[ERG_P_7_0].SetConst(static_cast<int32_t>(v & 0xFF), atom);
            EditConst(s, ERG_P, 0xFF0000, v);
            break;
        case ERG_P_31_24:
            EditConst(s, ERG_P_31_16, 0x00FF, v << 8);
            break;
        case ERG_P_23_16:
            EditConst(s, ERG_P_31_16, 0xFF00, v);
            EditConst(s, ERG_P, 0xFFFF, v << 16);
            break;
        case ERG_P_15_8:
            EditConst(s, ERG_P_15_0, 0x00FF, v << 8);
            EditConst(s, ERG_P, 0xFF00FF, v << 8);
            break;
        case ERG_P_7_0:
            EditConst(s, ERG_P_15_0, 0xFF00, v);
            EditConst(s, ERG_P, 0xFFFF00, v);
            break;
        default:
            break;
        }
    }

    int32_t RamRead(State& s, Atom* atom, const etpu_fit::RamInfo& info, bool& eliminated) {
        using namespace etpu_fit;
        const int32_t space = info.kind;
        const int32_t a = info.byteAddress;
        const int32_t size = ReadSize(info.rsiz);
        const bool byP = info.pd != EIV_PD_DIOB;
        const bool fillsTop = byP && (size == 32 || size == 8);
        const bool fillsP = byP && (size == 32 || size == 24);
        const bool fillsDiob = !byP;
        bool held = false;
        // A 32-bit read is redundant only when both halves are in place. For address 8 that means
        // the top byte from 8 and P from 8 | 1 = 9; either one alone is not enough.
        if (fillsTop && fillsP)
            held = s[ERG_P_31_24].HasRam(space, a) && s[ERG_P].HasRam(space, a | 1);
        else if (fillsTop)
            held = s[ERG_P_31_24].HasRam(space, a);
        else if (fillsP)
            held = s[ERG_P].HasRam(space, a | 1);
        else
            held = s[ERG_DIOB].HasRam(space, a);
        // Only a read with a single 24-bit destination can be served by another register. A 32-bit
        // read into P would need two replacements, and an 8-bit read fills just the top byte, so
        // both get none.
        const int32_t dest = fillsDiob ? ERG_DIOB : size == 24 ? ERG_P : kNoReg;
        int32_t f = kNoReg;
        // Without a single way on the switch would start at the read itself, whose write of the
        // destination ends the range at once: the readers past the fork or join would keep reading it.
        Atom* after = m_o.GetDownstreamAtom(atom);
        if (!held && dest != kNoReg && after != nullptr) {
            for (int32_t g = kFirstReg; g <= kLastReg && f == kNoReg; ++g)
                if (g != dest && s[g].HasRam(space, a) && Width(g) == Width(dest) &&
                    m_o.SwitchRegisterDownstream(after, dest, g, true) == 0)
                    f = g;
        }
        bool switched = false;
        if (held || f != kNoReg) {
            Atom* producer = held ? (fillsP      ? s[ERG_P].ramProducer
                                     : fillsDiob ? s[ERG_DIOB].ramProducer
                                                 : s[ERG_P_31_24].ramProducer)
                                  : s[f].ramProducer;
            if (producer == nullptr)
                producer = atom;
            if (!m_o.IsOptDisabledInRegion(atom, producer, atom, kRegTrackId) &&
                atom->atomicGroupName.empty()) {
                bool remove = true;
                if (!held) {
                    // The readers must be switched before the read is removed; if the switch fails
                    // now, the read stays, so the destination still gets its value.
                    if (m_o.SwitchRegisterDownstream(after, dest, f, false) != 0) {
                        Internal("AllRegStates::HandleOneSubInstr(); First switchable, then not?");
                        remove = false;
                    } else {
                        switched = true;
                    }
                }
                if (remove)
                    Eliminate(atom, eliminated);
            }
        }
        if (byP) {
            static constexpr int32_t kAll[] = {ERG_P,       ERG_P_31_16, ERG_P_15_0, ERG_P_31_24,
                                               ERG_P_23_16, ERG_P_15_8,  ERG_P_7_0};
            // Clears exactly the parts the read fills: a 24-bit read leaves the top byte alone,
            // and an 8-bit read touches only P_31_24 and the half that contains it.
            for (int32_t r : kAll) {
                if (size == 24 && r == ERG_P_31_24)
                    continue;
                if (size == 8 && r != ERG_P_31_16 && r != ERG_P_31_24)
                    continue;
                s[r].Clear();
            }
        }
        // After a switch the destination never receives the word, so no RAM fact is recorded for
        // it; the fact of the register that took over still stands.
        if (!switched) {
            if (fillsDiob) {
                s[ERG_DIOB].Clear();
                s[ERG_DIOB].SetRam(space, a, atom);
            }
            if (fillsTop) {
                s[ERG_P_31_24].Clear();
                s[ERG_P_31_24].SetRam(space, a, atom);
            }
            if (fillsP) {
                s[ERG_P].Clear();
                s[ERG_P].SetRam(space, a | 1, atom);
            }
        }
        return 0;
    }

    // Every fact of the space whose bytes the write reaches.
    static void ForgetWritten(State& s, int32_t space, int32_t first, int32_t bytes) {
        for (int32_t i = kFirstReg; i <= kLastPPart; ++i) {
            Reg_State& r = s.s[i];
            if (!r.ramValid || r.ramSpace != space)
                continue;
            const int32_t width = Width(i) > 0 ? Width(i) / 8 : 3;
            // Two byte ranges overlap when each starts before the other ends. A 4-byte write at 8
            // clears a 24-bit fact at 9, since 9 < 12 and 8 < 12, but keeps one at 12. A register
            // without a width counts as three bytes.
            if (r.ramAddress < first + bytes && first < r.ramAddress + width)
                r.ClearRam();
        }
    }

    int32_t RamWrite(State& s, Atom* atom, const etpu_fit::RamInfo& info) {
        using namespace etpu_fit;
        const bool byP = info.pd != EIV_PD_DIOB;
        const int32_t size = ReadSize(info.rsiz);
        if (info.kind == RK_BY_DIOB || info.kind == RK_NONE || info.byteAddress < 0) {
            // The write may land on any address, so no RAM fact in any space can be relied on
            // afterwards. The constants are kept, and they decide below whether the stored value
            // is known to be zero.
            for (int32_t i = kFirstReg; i <= kLastPPart; ++i)
                s.s[i].ClearRam();
            if (!byP || info.zero || info.kind != RK_BY_DIOB)
                return 1;
            bool ok = atom->IsFullOpcode() && atom->IsOpcodeEnd();
            // Each half that is stored must be a known zero: the top byte for 8 bits, P for 24
            // bits, both for 32 bits. The check on the producer applies to each constant used, as
            // the rewritten store no longer reads the register.
            if (ok && (size == 32 || size == 8)) {
                const Reg_State& top = s[ERG_P_31_24];
                ok = top.constValid && top.constValue == 0 && !Disabled(atom, top.constProducer);
            }
            if (ok && (size == 32 || size == 24)) {
                const Reg_State& p = s[ERG_P];
                ok = p.constValid && p.constValue == 0 && !Disabled(atom, p.constProducer);
            }
            if (ok && TryEdit(atom, SetZeroWrite, nullptr))
                return 0;
            return 1;
        }
        const int32_t a = info.byteAddress;
        // A 32-bit write covers its whole aligned word, so the address is rounded down first: both
        // 8 and 9 clear facts from 8 to 11.
        if (size == 32)
            ForgetWritten(s, info.kind, a & ~3, 4);
        else
            ForgetWritten(s, info.kind, a, size / 8);
        // After the store the register and the word agree, so a later read of that word can be
        // dropped. A store of zero says nothing about the register and adds no fact. Narrow stores
        // from P add none either, which only gives up a possible saving.
        if (!info.zero) {
            if (byP && size == 32) {
                s[ERG_P].SetRam(info.kind, a | 1, atom);
                s[ERG_P_31_24].SetRam(info.kind, a, atom);
            } else if (!byP) {
                s[ERG_DIOB].SetRam(info.kind, a, atom);
            }
        }
        return Mdu(s, *atom->opcode);
    }

    int32_t Move(State& s, Atom* atom, const etpu_fit::MoveInfo& move, bool& eliminated) {
        const int32_t d = Tables().AbdToReg(move.abd);
        const int32_t src = etpu_fit::SourceRegister(move.abs);
        const bool flags = move.flagSampling != 0;
        if (flags)
            s[kCC].Clear();
        // A move that samples flags is kept even if the value is already there, because later code
        // may test those flags.
        if (!flags && d != kNoReg && src != kNoReg) {
            Reg_State& ds = s[d];
            const Reg_State& ss = s[src];
            // S = D + 0 says as much as D = S + 0: b = a followed by a = b.
            const bool sourceIsCopy = ss.copyValid && ss.copyReg == d && ss.copyOffset == 0;
            if (SharesFact(ds, d, ss, src) || (ds.copyValid && ds.copyReg == src && ds.copyOffset == 0) ||
                sourceIsCopy) {
                // When only the source knows about the equality, the destination has no fact to
                // name a producer, so the atom that made the source a copy is used.
                Atom* producer = ds.HoldsFact() || !sourceIsCopy ? ds.Producer() : ss.copyProducer;
                if (producer == nullptr) {
                    Internal("BAD NEWS");
                } else if (!Disabled(atom, producer)) {
                    Eliminate(atom, eliminated);
                    return 0;
                }
            }
        }
        if (src != kNoReg && src == d && MoveRow(src).keepsOnSelfMove) {
            // The instruction stays in place; the mark only tells Apply to skip the copy rule,
            // because the register's value has not changed and copies of it are still right.
            eliminated = true;
            return 0;
        }
        const int32_t dw = d == kNoReg ? 24 : Width(d);
        // A narrowing move drops bits, so no fact of the source can be carried over; the write
        // rule then forgets the destination.
        if (d == kNoReg || src == kNoReg || dw < Width(src) || !MoveRow(src).trackable ||
            !MoveRow(d).trackable)
            return Mdu(s, *atom->opcode);
        // This comes before the source state is read. If the source is itself a part overlapping
        // the destination, its facts are cleared first and nothing outdated passes on.
        ClearOverlaps(s, d);
        const Reg_State from = s[src];
        Reg_State& to = s[d];
        if (dw == Width(src)) {
            to = from;
        } else {
            // Widened, the value keeps its number; its bytes in RAM and any sum are another matter.
            to.Clear();
            if (from.constValid)
                to.SetConst(from.constValue, from.constProducer);
        }
        // A copy taken over from the source is kept, so chains point to their root: after b = a +
        // 4 and c = b, c is known as a + 4 and not as b. Only a source without such a fact is
        // recorded itself.
        if (!to.copyValid)
            to.SetCopy(src, 0, atom, false);
        return 0;
    }

    int32_t AddImmediate(State& s, Atom* atom, uint32_t v, const ETpuSymbolRef* label, int32_t absValue,
                         int32_t abd, bool& eliminated) {
        const int32_t d = Tables().AbdToReg(abd);
        const int32_t src = etpu_fit::SourceRegister(absValue);
        if (d == kNoReg || src == kNoReg)
            return Mdu(s, *atom->opcode);
        if (label == nullptr) {
            Reg_State& ds = s[d];
            // Repeating d = a + 8 while both registers are unchanged finds the same copy with
            // offset 8 and goes. A write to a in between would have cleared the copy, so the match
            // proves the sum is still current.
            if (ds.copyValid && ds.copyReg == src && static_cast<uint32_t>(ds.copyOffset) == v &&
                !Disabled(atom, ds.copyProducer)) {
                Eliminate(atom, eliminated);
                return 0;
            }
            // A time base moves on by itself: a sum of it holds only when it is made.
            if (d != src && MoveRow(src).trackable && MoveRow(d).trackable) {
                ClearOverlaps(s, d);
                s[d].SetCopy(src, static_cast<int32_t>(v), atom, true);
                return 0;
            }
            if (d == src && (ds.constValid || ds.copyValid)) {
                const uint32_t mask = ValueMask(d);
                // Adding to a register in place moves its constant and its offset by the same
                // amount. Subtraction works through the wrap: 0x10 + 0xFFFFFF, masked to 24 bits,
                // is 0x0F. The RAM word and the symbol no longer describe the new value and are
                // cleared.
                ds.constValue = static_cast<int32_t>((static_cast<uint32_t>(ds.constValue) + v) & mask);
                ds.copyOffset = static_cast<int32_t>((static_cast<uint32_t>(ds.copyOffset) + v) & mask);
                ds.ClearRam();
                ds.ClearSym();
                ClearOverlaps(s, d);
                return 0;
            }
        }
        // For these immediates no holder is sought and the add keeps its form. The test on 0
        // applies only without a label.
        if ((label == nullptr && v == 0) || v == 1 || v == 0x800000 || v == 0xFFFFFF)
            return Mdu(s, *atom->opcode);
        Atom* producer = nullptr;
        for (int32_t f = HolderOf(s, v, label, kFirstReg, producer); f != kNoReg;
             f = HolderOf(s, v, label, f + 1, producer)) {
            const int32_t bbs = Tables().RegToBbs(f);
            Source_Edit edit{0, 0};
            // The holder goes on the B bus in place of the immediate if it has a code there.
            // Otherwise the operands trade places, which an addition allows: the holder takes the
            // A bus and the old source the B bus. If neither form can be encoded, the next holder
            // is tried.
            if (bbs != 0)
                edit = {0, bbs};
            else if (Tables().RegToAbs(f) != 0 && Tables().RegToBbs(src) != 0)
                edit = {Tables().RegToAbs(f), Tables().RegToBbs(src)};
            else
                continue;
            if (Disabled(atom, producer))
                break;
            if (TryEdit(atom, SetSources, &edit))
                break;
        }
        // The sum is the same whether or not an operand was replaced, but its value is unknown
        // here, so the write rule clears the destination.
        return Mdu(s, *atom->opcode);
    }

    Optimizer& m_o;
    // The symbols of the facts, apart from the opcodes, which a rewrite or a removal may change.
    std::deque<ETpuSymbolRef> m_symbols;
};

} // namespace

int32_t Optimizer::OptRegTrack() {
    std::vector<Atom*> starts;
    Path_Walk<Reg_Tracker>::CollectStarts(m_first, starts);
    Reg_Tracker tracker(*this);
    Path_Walk<Reg_Tracker> walk(m_linker, tracker);
    All_Reg_States states;
    walk.Run(starts, states);
    // 0 reports that something was changed and 1 that nothing was, the reverse of a usual truth
    // value.
    return tracker.changeCount > 0 ? 0 : 1;
}
