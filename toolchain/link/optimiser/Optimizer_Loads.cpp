// Redundant RAM reads and register moves: a read of a word that a register still holds goes, and so does
// a move D = S + 0 whose readers can read S instead. The register switch renames a register in the code
// that follows an atom; register tracking uses it too.

#include <cstdint>
#include <vector>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/fitting/ETpuTransform.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Atom.h"
#include "toolchain/link/optimiser/Optimizer.h"

namespace {

[[noreturn]] void Fatal(const char* text) {
    LinkFatalEnd(LINK_FATAL_INTERNAL, text);
}

constexpr int32_t kRedundantLoadId = 6;
constexpr int32_t kRegRegDownstreamId = 8;
constexpr int32_t kNoReg = etpu_fit::ERG_NONE;

const ETpuTables& Tables() {
    return TheETpuTables();
}

int32_t FieldValue(const ETpuOpcode& op, int32_t field) {
    return op.HasField(field) ? int32_t{op.Slot(field).value} : 0;
}

// The first way on from the atom. An end leaves the thread: whatever is live there is needed by the
// code of the next thread, not by the atom the end's path leads to.
bool EndsThread(const Atom* a) {
    if (!a->IsOpcodeEnd())
        return false;
    for (const Atom* g = a->GroupFirst(); g; g = g->next) {
        if (g->IsOpcode() && g->opcode && g->opcode->HasValue(EIV_END_END))
            return true;
        if (g == a)
            break;
    }
    return false;
}

Atom* NextAtom(const Atom* a) {
    const ExePath* out = a->OutPaths();
    return out == nullptr || out->pathType == EP_END || EndsThread(a) ? nullptr : out->to;
}

// The walks keep to straight code: they step only where there is exactly one way on.
Atom* DownstreamAtom(Atom* a) {
    if (a == nullptr || a->IsFork())
        return nullptr;
    Atom* to = NextAtom(a);
    return to == nullptr || to->IsJoin() ? nullptr : to;
}

Atom* DownstreamOpcodeAtom(Atom* a) {
    for (a = DownstreamAtom(a); a && !a->IsOpcode(); a = DownstreamAtom(a)) {
    }
    return a;
}

bool IsSegmentStart(const Atom* a) {
    if (a->IsFork() || a->IsJoin())
        return false;
    const ExePath* in = a->InPaths();
    if (in == nullptr)
        return a->OutPaths() != nullptr;
    return in->from->IsFork() || in->from->IsJoin();
}

// The register an access moves between RAM and the register file, when that register alone holds the
// whole accessed value.
int32_t AccessRegister(const etpu_fit::RamInfo& info) {
    if (info.pd == EIV_PD_DIOB)
        return etpu_fit::ERG_DIOB;
    if (info.rsiz == EIV_RSIZ_INT8)
        return etpu_fit::ERG_P_31_24;
    if (info.rsiz == EIV_RSIZ_INT32)
        return kNoReg;
    return etpu_fit::ERG_P;
}

struct Load {
    int32_t reg, space, address;
};

// What the registers hold right after the atom: (register, space, byte address) per load; the count.
int32_t LoadsOf(const Atom& a, Load (&out)[3]) {
    if (a.IsPreload()) {
        const int32_t base = a.entryPreload == 3 ? 8 : 0;
        out[0] = {etpu_fit::ERG_P_31_24, etpu_fit::RK_CHANNEL, base};
        out[1] = {etpu_fit::ERG_P, etpu_fit::RK_CHANNEL, base + 1};
        out[2] = {etpu_fit::ERG_DIOB, etpu_fit::RK_CHANNEL, base + 5};
        return 3;
    }
    if (!a.IsOpcode() || !a.opcode)
        return 0;
    etpu_fit::RamInfo info;
    if (etpu_fit::GetRamReadInfo(*a.opcode, info) != 0 && etpu_fit::GetRamWriteInfo(*a.opcode, info) != 0)
        return 0;
    // With "Use 0 instead of PRAM" the word and the register differ; the address in diob is only known
    // when the code runs.
    if (info.zero || info.kind == etpu_fit::RK_NONE || info.kind == etpu_fit::RK_BY_DIOB ||
        info.byteAddress < 0)
        return 0;
    if (info.pd != EIV_PD_DIOB && info.rsiz == EIV_RSIZ_INT32) {
        const int32_t word = info.byteAddress & ~3;
        out[0] = {etpu_fit::ERG_P_31_24, info.kind, word};
        out[1] = {etpu_fit::ERG_P, info.kind, word + 1};
        return 2;
    }
    out[0] = {AccessRegister(info), info.kind, info.byteAddress};
    return 1;
}

// The registers whose value holds all of the register: a reader or a live value of any of them needs its
// bytes too, though the marks of a whole register do not name its parts.
struct Containers {
    int32_t reg[2];
};
Containers ContainersOf(int32_t reg) {
    switch (reg) {
    case etpu_fit::ERG_P_15_0:
        return {{etpu_fit::ERG_P, kNoReg}};
    case etpu_fit::ERG_P_31_24:
        return {{etpu_fit::ERG_P_31_16, kNoReg}};
    case etpu_fit::ERG_P_23_16:
        return {{etpu_fit::ERG_P, etpu_fit::ERG_P_31_16}};
    case etpu_fit::ERG_P_15_8:
    case etpu_fit::ERG_P_7_0:
        return {{etpu_fit::ERG_P, etpu_fit::ERG_P_15_0}};
    default:
        return {{kNoReg, kNoReg}};
    }
}

bool ReadsValue(const Atom& a, int32_t reg) {
    if (a.IsRead(reg))
        return true;
    for (int32_t c : ContainersOf(reg).reg)
        if (c != kNoReg && a.IsRead(c))
            return true;
    return false;
}

bool ValueBusy(const Atom& a, int32_t reg) {
    if (a.IsBusy(reg))
        return true;
    for (int32_t c : ContainersOf(reg).reg)
        if (c != kNoReg && a.IsBusy(c))
            return true;
    return false;
}

// The atom reads the register through an operand that names the register itself, or stores exactly that
// register. A reader of the resource in any other way (a part of it, the whole of which it is a part, an
// address, a condition) cannot be switched.
bool NamesRegister(const Atom& a, int32_t reg) {
    if (!a.IsOpcode() || !a.opcode)
        return false;
    const ETpuOpcode& op = *a.opcode;
    etpu_fit::RamInfo info;
    if (etpu_fit::GetRamWriteInfo(op, info) == 0)
        return !info.zero && AccessRegister(info) == reg &&
               !(reg == etpu_fit::ERG_DIOB && (op.HasField(EIF_STC) || info.rsiz == EIV_RSIZ_INT8));
    if (!op.HasField(EIF_ALU))
        return false;
    return etpu_fit::SourceRegister(FieldValue(op, EIF_ABS)) == reg ||
           (op.HasField(EIF_BBS) && !op.HasImmediate() &&
            etpu_fit::SourceRegister(FieldValue(op, EIF_BBS)) == reg);
}

// The atom's opcode, and the group it belongs to, still fit with the new register read in place of the
// old one.
bool SourceChangeFits(Atom& a, int32_t oldReg, int32_t newReg) {
    return etpu_fit::ChangeSrc(*a.opcode, oldReg, newReg, true) == 0 &&
           Atom::IsNewSrcOk(&a, oldReg, newReg) == 1;
}

void MarkBusy(Atom& a, int32_t reg) {
    Resource_Record r = a.GetRecord(reg);
    r.busy = 1;
    a.SetRecord(r);
}

// The move tables, by register id (p 15 to p_7_0 40).
bool InRange(int32_t reg) {
    return reg >= etpu_fit::ERG_P && reg <= etpu_fit::ERG_P_7_0;
}
bool IsOneOpcodeReg(int32_t reg) {
    return reg == etpu_fit::ERG_TICKRATE || reg == etpu_fit::ERG_TOOTHPROGRAM || reg == etpu_fit::ERG_LINK ||
           reg == etpu_fit::ERG_CHAN;
}
bool DownstreamDstOk(int32_t reg) {
    return (reg >= etpu_fit::ERG_P && reg <= etpu_fit::ERG_ERTB) ||
           (reg >= etpu_fit::ERG_P_31_16 && reg <= etpu_fit::ERG_P_7_0);
}
bool DownstreamSrcOk(int32_t reg) {
    return InRange(reg) && reg != etpu_fit::ERG_TCR1 && reg != etpu_fit::ERG_TCR2 &&
           reg != etpu_fit::ERG_TOOTHPROGRAM;
}

// The search of the re-reads from atom q on, q included; each way on from a fork is searched by itself.
void ExamineReads(Optimizer& o, Atom* load, Atom* q, int32_t reg, int32_t space, int32_t address,
                  int32_t& changeCount) {
    while (q && !q->IsJoin()) {
        if (q->IsOpcode() && q->opcode) {
            const ETpuOpcode& op = *q->opcode;
            etpu_fit::RamInfo info;
            const bool writesRam = etpu_fit::GetRamWriteInfo(op, info) == 0;
            if (writesRam && info.kind == space && (info.byteAddress & ~3) == (address & ~3))
                return;
            if (!writesRam && etpu_fit::GetRamReadInfo(op, info) == 0) {
                Atom* after = NextAtom(q);
                if (after == nullptr || after->IsJoin())
                    return;
                const int32_t m = AccessRegister(info);
                // A read by diob reads whatever word diob points at when it runs: never a candidate.
                const bool sameAccess = !info.zero && info.kind == space && space != etpu_fit::RK_BY_DIOB &&
                                        info.byteAddress == address && m != kNoReg && !q->IsFork();
                const bool sameReg = sameAccess && m == reg && space != etpu_fit::RK_NONE;
                const bool pAndDiob = (m == etpu_fit::ERG_P && reg == etpu_fit::ERG_DIOB) ||
                                      (m == etpu_fit::ERG_DIOB && reg == etpu_fit::ERG_P);
                const bool switchable = sameAccess && !sameReg && pAndDiob &&
                                        o.SwitchRegisterDownstream(after, m, reg, true) == 0;
                if ((sameReg || switchable) && !o.IsBoundaryBetween(load, q) && !q->IsVolatile(o) &&
                    !o.IsOptDisabledInUnit(q, kRedundantLoadId) && q->atomicGroupName.empty() &&
                    !o.IsInCoherentRegion(q) && !o.IsInVolatileRegion(q) && !o.IsInsideRegion(q)) {
                    if (switchable && o.SwitchRegisterDownstream(after, m, reg, false) != 0)
                        Fatal("First able to do switcheroo, then not???");
                    o.EliminateSubInstr(q, kRedundantLoadId, true, nullptr);
                    ++changeCount;
                }
            }
            // A removed read writes nothing any more, so a further re-read of the word is found as well.
            if (q->IsOpcode() &&
                (q->IsWritten(reg) || q->WritesChanInFunction() || (op.HasField(EIF_STC) && writesRam)))
                return;
        }
        if (q->IsFork()) {
            for (const ExePath* path = q->OutPaths(); path; path = path->next)
                if (path->pathType != EP_END)
                    ExamineReads(o, load, path->to, reg, space, address, changeCount);
            return;
        }
        q = NextAtom(q);
    }
}

// A flag test of p_7_0 that now reads p_31_24 tests p_31_24 in place, when nothing needs the byte it
// wrote: without that, the code after it would lose p_7_0.
void RetargetFlagTest(Atom& x) {
    etpu_fit::MoveInfo move;
    if (!etpu_fit::GetMoveInfo(*x.opcode, move) || move.flagSampling == 0 || move.asce != 0 ||
        move.sext != 0 || Tables().AbdToReg(move.abd) != etpu_fit::ERG_P_7_0 ||
        etpu_fit::SourceRegister(move.abs) != etpu_fit::ERG_P_31_24 || !x.busyWalkReached ||
        !x.IsWriteUnused(etpu_fit::ERG_P_7_0))
        return;
    if (etpu_fit::ChangeDst(*x.opcode, etpu_fit::ERG_P_31_24, false) != 0)
        Fatal("Unexpectadly and for unknown reasons,\nunable to change the special-case write "
              "resource,\nReg-Reg "
              "Upstream");
}

} // namespace

int32_t Optimizer::SwitchRegisterDownstream(Atom* start, int32_t oldReg, int32_t newReg, bool testOnly) {
    for (Atom* p = start;;) {
        // Code that no end reaches has no busy marks to go by.
        if (p == nullptr || p->IsJoin() || !p->busyWalkReached)
            return 1;
        if (!testOnly)
            MarkBusy(*p, newReg);
        const bool readsOld = ReadsValue(*p, oldReg);
        if (readsOld) {
            if (!NamesRegister(*p, oldReg) || !SourceChangeFits(*p, oldReg, newReg))
                return 1;
            if (!testOnly && etpu_fit::ChangeSrc(*p->opcode, oldReg, newReg, false) != 0)
                return 1;
            if (!testOnly)
                etpu_fit::Refit(*p->opcode);
        }
        if (p->IsWritten(oldReg)) {
            // Readers after a write of part of the register still need the rest of the old value.
            return p->IsRegFullyWritten(oldReg) ? 0 : 1;
        }
        if (!ValueBusy(*p, oldReg))
            return 0;
        if (p->IsWritten(newReg)) {
            Atom* after = DownstreamAtom(p);
            return readsOld && after && !ValueBusy(*after, oldReg) ? 0 : 1;
        }
        if (p->IsTagOf(AT_OPT_BOUNDARY))
            return 1;
        if (p->IsFork()) {
            // The fork's own effects are judged above; each way on is a live range of its own.
            for (const ExePath* path = p->OutPaths(); path; path = path->next)
                if (path->pathType == EP_END ||
                    SwitchRegisterDownstream(path->to, oldReg, newReg, testOnly) != 0)
                    return 1;
            return 0;
        }
        if (p->CountOutPaths() != 1)
            return 1;
        p = NextAtom(p);
    }
}

int32_t Optimizer::FindRedundantReads(Atom* load, Atom* from, int32_t reg, int32_t space, int32_t address,
                                      int32_t& changeCount) {
    if (from->IsJoin() || NextAtom(from) == nullptr)
        return 1;
    const int32_t before = changeCount;
    ExamineReads(*this, load, NextAtom(from), reg, space, address, changeCount);
    return changeCount > before ? 0 : 1;
}

int32_t Optimizer::OptRedundantLoad() {
    int32_t changes = 0;
    for (Atom* s = m_first; s; s = s->next) {
        if (!IsSegmentStart(s))
            continue;
        for (Atom* l = s->IsOpcode() || s->IsPreload() ? s : DownstreamOpcodeAtom(s); l;
             l = DownstreamOpcodeAtom(l)) {
            Load loads[3];
            const int32_t n = LoadsOf(*l, loads);
            for (int32_t i = 0; i < n; ++i)
                if (loads[i].reg != kNoReg)
                    FindRedundantReads(l, l, loads[i].reg, loads[i].space, loads[i].address, changes);
        }
    }
    return changes > 0 ? 0 : 1;
}

int32_t Optimizer::OptRegRegDownstream() {
    int32_t changes = 0;
    std::vector<Atom*> readers;
    for (Atom* s = m_first; s; s = s->next) {
        if (!IsSegmentStart(s))
            continue;
        for (Atom* q = s->IsOpcode() ? s : DownstreamOpcodeAtom(s); q; q = DownstreamOpcodeAtom(q)) {
            int32_t abd = 0;
            int32_t abs = 0;
            if (!q->opcode || !etpu_fit::GetPlainMove(abd, abs, *q->opcode))
                continue;
            const int32_t dr = Tables().AbdToReg(abd);
            const int32_t sr = etpu_fit::SourceRegister(abs);
            if (!DownstreamDstOk(dr) || !DownstreamSrcOk(sr))
                continue;
            const ETpuOpcode& move = *q->opcode;
            if (!q->busyWalkReached)
                continue;
            if (IsOptDisabledInUnit(q, kRegRegDownstreamId) || IsInsideRegion(q) ||
                !q->atomicGroupName.empty() || Tables().RegWidth(dr) < Tables().RegWidth(sr) ||
                move.HasValue(EIV_ASCE_SIZE8) || move.HasValue(EIV_ASCE_SIZE16) ||
                move.HasValue(EIV_SEXT_SIGNED))
                continue;
            readers.clear();
            bool apply = false;
            bool srOverwritten = false;
            int32_t opcodeStarts = 0;
            for (Atom* x = DownstreamAtom(q); x; x = DownstreamAtom(x)) {
                if (x->IsFork() || x->IsJoin() || !x->busyWalkReached)
                    break;
                if (x->IsOpcode()) {
                    if (x->IsFullOpcode())
                        ++opcodeStarts;
                    if (IsOneOpcodeReg(sr) && opcodeStarts > 1)
                        break;
                    if (ReadsValue(*x, dr)) {
                        if (IsBoundaryBetween(q, x) || srOverwritten || !NamesRegister(*x, dr) ||
                            !SourceChangeFits(*x, dr, sr))
                            break;
                        readers.push_back(x);
                    }
                }
                if (!ValueBusy(*x, dr) || x->IsRegFullyWritten(dr)) {
                    apply = true;
                    break;
                }
                if (x->IsWritten(sr)) {
                    if (!ReadsValue(*x, dr))
                        break;
                    srOverwritten = true;
                }
                if (x->IsWritten(dr))
                    break;
            }
            if (!apply)
                continue;
            while (!readers.empty()) {
                Atom* x = readers.back();
                readers.pop_back();
                if (etpu_fit::ChangeSrc(*x->opcode, dr, sr, false) != 0)
                    Fatal(
                        "Unexpectadly and for unknown reasons,\nunable to change the read resource,\nReg-Reg "
                        "Downstream");
                RetargetFlagTest(*x);
                etpu_fit::Refit(*x->opcode);
            }
            EliminateSubInstr(q, kRegRegDownstreamId, true, nullptr);
            ++changes;
        }
    }
    return changes > 0 ? 0 : 1;
}
