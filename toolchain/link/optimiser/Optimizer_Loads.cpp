// Redundant RAM reads and register moves: a read of a word that a register still holds goes, and so does
// a move D = S + 0 whose readers can read S instead. The register switch renames a register in the code
// that follows an atom; register tracking uses it too.

#include <cstdint>
#include <unordered_set>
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

constexpr int32_t kRegRegUpstreamId = 7;
constexpr int32_t kCC = 41;

bool UpstreamSrcOk(int32_t reg) {
    return (reg >= etpu_fit::ERG_P && reg <= etpu_fit::ERG_ERTB) ||
           (reg >= etpu_fit::ERG_P_31_16 && reg <= etpu_fit::ERG_P_7_0);
}
bool UpstreamDstOk(int32_t reg) {
    return InRange(reg) || reg == kNoReg;
}

bool TouchesCC(const Atom& a) {
    return a.IsRead(kCC) || a.IsWritten(kCC) || a.IsBusy(kCC);
}

// What the search of the writers carries along each way up.
struct Upstream_Search {
    Optimizer& o;
    Atom* move;
    int32_t sr, dr;
    bool oneOpcode;
    int32_t flags;
    int32_t asce; // the move's size override, 0 without
    std::vector<Atom*>& writers;

    // 0 when the way up from q (q examined first) leads to a writer of sr that can write dr instead.
    int32_t From(Atom* q, int32_t starts) {
        for (;;) {
            if (q == nullptr || q->IsFork() || !q->busyWalkReached)
                return 1;
            if (q->IsJoin()) {
                if (q->IsOpcode())
                    return 1;
                for (const ExePath* in = q->InPaths(); in; in = in->next)
                    if (From(in->from, 0) != 0)
                        return 1;
                return 0;
            }
            if (q->IsOpcode() && q->opcode) {
                if (q->IsFullOpcode())
                    ++starts;
                if (q->IsWritten(sr))
                    return Writer(q, starts);
                if (dr != kNoReg && (ReadsValue(*q, sr) || ReadsValue(*q, dr) || q->IsWritten(dr)))
                    return 1;
                if (flags != 0 && (q->IsRead(kCC) || q->IsWritten(kCC)))
                    return 1;
            }
            q = q->InPaths() ? q->InPaths()->from : nullptr;
        }
    }

    int32_t Writer(Atom* q, int32_t starts) {
        if (!q->IsRegFullyWritten(sr) || !etpu_fit::WritesRegister(*q->opcode, sr, false, false))
            return 1;
        if (oneOpcode && (starts > 1 || !move->IsWholeOpcode() || !q->IsWholeOpcode()))
            return 1;
        if (o.IsOptDisabled(move, q, q, kRegRegUpstreamId) ||
            o.IsOptDisabled(move, q, move, kRegRegUpstreamId))
            return 1;
        int32_t asceTest = asce;
        if (asce != 0) {
            int32_t abd = 0;
            int32_t abs = 0;
            if (!etpu_fit::GetPlainMove(abd, abs, *q->opcode))
                return 1;
            const int32_t width = Tables().RegWidth(etpu_fit::SourceRegister(abs));
            if ((asce == EIV_ASCE_SIZE8 && width == 8) || (asce == EIV_ASCE_SIZE16 && width == 16))
                asceTest = 0;
        }
        if (!Atom::SameFlagSource(q, sr, dr) || Atom::IsNewDstOk(flags, dr, q, asceTest) != 1)
            return 1;
        for (const Atom* w : writers)
            if (w == q)
                return 0;
        writers.push_back(q);
        return 0;
    }
};

} // namespace

int32_t Atom::FindFlagConsumer(Atom* move, Atom*& consumer) {
    consumer = nullptr;
    bool ifSkip = false;
    for (Atom* cur = move;;) {
        Atom* next = NextAtom(cur);
        if (next == nullptr || cur->IsFork())
            return 1;
        if (next->IsJoin())
            return 1;
        if (next->IsOpcode() && next->opcode && etpu_fit::HasFlowSubInstr(*next->opcode)) {
            // The consumer; whatever comes after it must not need these flags.
            if (ifSkip)
                return 1;
            for (const ExePath* out = next->OutPaths(); out; out = out->next)
                if (out->pathType != EP_END && TouchesCC(*out->to))
                    return 1;
            consumer = next;
            return 0;
        }
        // A later sample of the flags would leave the consumer reading those, not the move's.
        if (next->IsRead(kCC) || next->IsWritten(kCC))
            return 1;
        if (next->IsFork()) {
            Atom* branch = nullptr;
            Atom* join = nullptr;
            if (!next->GetForkDestinations(branch, join))
                return 1;
            // The skipped opcode runs on a condition: on the carry it would see another flag than the move's.
            if (branch->opcode &&
                (branch->opcode->HasValue(EIV_ASCE_IF_C0) || branch->opcode->HasValue(EIV_ASCE_IF_C1)))
                return 1;
            ifSkip = true;
            if (!TouchesCC(*join))
                return 0;
            cur = join;
            continue;
        }
        if (next->OutPaths() == nullptr)
            return 1;
        cur = next;
    }
}

namespace {

// A branch on v or the carry, taken on true: with a move's flags, always 0, it can never be taken.
bool BecomesNeverTaken(const ETpuOpcode& op) {
    return (op.HasValue(EIV_BCC_V) || op.HasValue(EIV_BCC_CFLAG)) && op.HasValue(EIV_BCF_TRUE) &&
           !op.HasValue(EIV_END_END) && !op.HasValue(EIV_RTN_RETURN) &&
           (!op.HasField(EIF_RD) || op.HasValue(EIV_RD_NIL));
}

// Whether the branch's taken way could come back to where it leaves, so that it may close a loop. The
// fork is on the first atom from the branch with two ways on; not finding it counts as a loop.
bool TakenWayMayLoop(const Atom* branch) {
    const Atom* fork = branch;
    for (int32_t i = 0; fork && !fork->IsFork(); ++i)
        fork = i < 8 && fork->OutPaths() && !fork->OutPaths()->next ? fork->OutPaths()->to : nullptr;
    if (fork == nullptr)
        return true;
    std::vector<const Atom*> todo;
    for (const ExePath* p = fork->OutPaths(); p; p = p->next)
        if (p->pathType != EP_NEXT)
            todo.push_back(p->to);
    if (todo.empty())
        return true;
    std::unordered_set<const Atom*> seen;
    while (!todo.empty()) {
        const Atom* a = todo.back();
        todo.pop_back();
        if (a == fork || a == branch)
            return true;
        if (!seen.insert(a).second)
            continue;
        for (const ExePath* p = a->OutPaths(); p; p = p->next)
            todo.push_back(p->to);
    }
    return false;
}

} // namespace

int32_t Optimizer::OptRegRegUpStreamSeqIf_C_V_FalseFixup(Atom* flowAtom) {
    if (!flowAtom->IsOpcode() || !flowAtom->opcode || !etpu_fit::HasFlowSubInstr(*flowAtom->opcode))
        Fatal("Expected SEQ Opcode, Optimizer::OptRegRegUpStreamSeqIf_C_V_FalseFixup()");
    ETpuOpcode& op = *flowAtom->opcode;
    const bool neverTaken = BecomesNeverTaken(op);
    // A move adds 0: its V and C are 0, while the new flag source's need not be.
    const int32_t bcc = FieldValue(op, EIF_BCC);
    int32_t now = bcc;
    if (bcc == EIV_BCC_V || bcc == EIV_BCC_CFLAG)
        now = EIV_BCC_FALSE;
    else if (bcc == EIV_BCC_LESS_THAN)
        now = EIV_BCC_N;
    else if (bcc == EIV_BCC_LOWER_OR_EQUAL)
        now = EIV_BCC_Z;
    if (now != bcc) {
        const char* message = nullptr;
        op.ClearField(Tables().FieldOfValue(now));
        if (op.SetFieldValue(now, message) != 0)
            Fatal("cannot change seq, Optimizer::OptRegRegUpStreamSeqIf_C_V_FalseFixup()");
    }
    // A branch on false == true is never taken, and the paths know it as no branch at all. It goes, and
    // with it its path to the target: the driver rebuilds the paths after this pass, which otherwise
    // keeps the flow.
    if (neverTaken) {
        EliminateSubInstr(flowAtom, kRegRegUpstreamId, true, nullptr);
        MarkPathsStale();
        return 0;
    }
    return etpu_fit::Refit(op);
}

int32_t Optimizer::FindUpstreamWriters(Atom* move, int32_t sr, int32_t dr, int32_t flags, int32_t asce,
                                       std::vector<Atom*>& writers) {
    if (move->IsFork())
        return 1;
    Upstream_Search search{*this, move, sr, dr, IsOneOpcodeReg(dr), flags, asce, writers};
    return search.From(move->InPaths() ? move->InPaths()->from : nullptr, 0);
}

int32_t Optimizer::OptRegRegUpstream() {
    int32_t changes = 0;
    std::vector<Atom*> writers;
    for (Atom* s = m_first; s; s = s->next) {
        if (!IsSegmentStart(s))
            continue;
        Atom* end = s;
        while (Atom* n = DownstreamAtom(end))
            end = n;
        for (Atom* r = end; r; r = r == s ? nullptr : GetUpstreamAtom(r)) {
            if (!r->IsOpcode() || !r->opcode || !r->busyWalkReached)
                continue;
            etpu_fit::MoveInfo move;
            if (!etpu_fit::GetMoveInfo(*r->opcode, move) || move.sext == EIV_SEXT_SIGNED)
                continue;
            const ETpuOpcode& op = *r->opcode;
            int32_t flags = op.HasValue(EIV_CCS_SAVE)       ? EIV_CCS_SAVE
                            : op.HasValue(EIV_CCSV_DEFAULT) ? EIV_CCSV_DEFAULT
                                                            : 0;
            if (op.HasValue(EIV_CCSV_SAVE8) || op.HasValue(EIV_CCSV_SAVE16))
                continue;
            const int32_t asce = move.asce == EIV_ASCE_SIZE8 || move.asce == EIV_ASCE_SIZE16 ? move.asce : 0;
            if (move.asce != 0 && asce == 0)
                continue;
            Atom* consumer = nullptr;
            if (flags != 0 && Atom::FindFlagConsumer(r, consumer) != 0)
                continue;
            // The consumer would go as never taken; when it may close a loop, the loop and its iteration
            // count would part, so the move stays.
            if (consumer != nullptr && BecomesNeverTaken(*consumer->opcode) && TakenWayMayLoop(consumer))
                continue;
            const int32_t dr = Tables().AbdToReg(move.abd);
            const int32_t sr = etpu_fit::SourceRegister(move.abs);
            if (!UpstreamDstOk(dr) || !UpstreamSrcOk(sr))
                continue;
            if (dr != kNoReg && Tables().RegWidth(sr) < Tables().RegWidth(dr))
                continue;
            if (dr == kNoReg && flags == 0)
                continue;
            Atom* after = r->next;
            if (after && ValueBusy(*after, sr) && sr != dr && dr != kNoReg)
                continue;
            writers.clear();
            if (FindUpstreamWriters(r, sr, dr, flags, asce, writers) != 0)
                continue;
            while (!writers.empty()) {
                Atom* w = writers.back();
                writers.pop_back();
                if (dr != kNoReg && etpu_fit::ChangeDst(*w->opcode, dr, false) != 0)
                    Fatal(
                        "Unexpectadly and for unknown reasons, unable to change the write resource, Reg-Reg "
                        "Upstream");
                if (flags != 0 && etpu_fit::SetFlagSampleIfFree(*w->opcode, flags) != 0)
                    Fatal("Unexpectadly and for unknown reasons, unable to change the SampleFlags, Reg-Reg "
                          "Upstream");
                if (asce != 0 && etpu_fit::SetAsceIfFree(*w->opcode, asce) != 0)
                    Fatal(
                        "Unexpectadly and for unknown reasons, unable to change the ASCE, Reg-Reg Upstream");
                etpu_fit::Refit(*w->opcode);
            }
            // The consumer is rewritten once, however many writers now give its flags.
            if (consumer != nullptr && OptRegRegUpStreamSeqIf_C_V_FalseFixup(consumer) != 0)
                Fatal("Unexpectadly and for unknown reasons, unable to change the down-stream SeqIf, Reg-Reg "
                      "Upstream");
            if (!r->IsTagOf(AT_ELIMINATED))
                EliminateSubInstr(r, kRegRegUpstreamId, true, nullptr);
            ++changes;
        }
    }
    return changes > 0 ? 0 : 1;
}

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
