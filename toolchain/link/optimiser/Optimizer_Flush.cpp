// Passes that fill the delay slot of a flushed change of flow, drop the return-address save and restore
// of functions that never lose their return address, and keep the RAM pair of a coherent region from
// following another RAM access; and the removal of a save or restore region's code.

#include <string>
#include <vector>

#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/fitting/ETpuTransform.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Optimizer.h"

namespace {

// Ends the link with an internal error. Since it never returns, callers use it for broken
// invariants and carry on as if the check had passed.
[[noreturn]] void Fatal(const char* text) {
    LinkFatalEnd(LINK_FATAL_INTERNAL, text);
}

// These ids name the pass both when asking whether an optimisation is disabled and when marking
// what EliminateSubInstr removed.
constexpr int32_t kRarChunk = 4;
constexpr int32_t kFlush = 15;
constexpr int32_t kCoherencyFixup = 17;

// Compared with regionType on the region tags, so the numbers must agree with whatever sets those
// tags.
constexpr int32_t kRegionRar = 1;
constexpr int32_t kRegionLocalVar = 2;
constexpr int32_t kRegionNonVol = 3;
constexpr int32_t kRegionStateBase = 5;
constexpr int32_t kSave = 1;
constexpr int32_t kRestore = 2;

// An opcode that does nothing: the first of a coherent pair must not follow another RAM access directly.
constexpr uint32_t kIdleOpcode = 0x4FFFFFFF;

// The loop takes EIF_FLC to EIF_MTD as one unbroken run of channel fields, so reordering that enum
// or adding to it changes what counts as a channel operation.
bool HasChannelField(const ETpuOpcode& op) {
    if (etpu_fit::HasChannelSubInstr(op))
        return true;
    for (int32_t f = EIF_FLC; f <= EIF_MTD; ++f)
        if (op.HasField(f))
            return true;
    return false;
}

// Walks the list from the group's first atom to its last, both included, and passes over atoms
// that are not opcodes. The end test comes after the visit, so a group of one atom is still
// visited once.
template <typename F> void ForEachInGroup(Atom* atom, F&& visit) {
    Atom* last = const_cast<Atom*>(atom->GroupLast());
    for (Atom* a = const_cast<Atom*>(atom->GroupFirst()); a; a = a->next) {
        if (a->IsOpcode())
            visit(a);
        if (a == last)
            break;
    }
}

void SourceOf(const Atom* a, std::string& file, int32_t& line) {
    if (a->IsOpcode() && a->opcode) {
        file = a->opcode->SourceFile();
        line = a->opcode->SourceLine();
    } else {
        file = a->srcFile;
        line = a->srcLine;
    }
}

// The one atom the single path leads to; none at a fork or a dead end.
Atom* SingleNext(const Atom* a) {
    const ExePath* out = a->OutPaths();
    return out && out->next == nullptr ? out->to : nullptr;
}

// Both touch one RAM word: the word records hold RAM, not the three variable kinds.
bool ShareRamWord(const Atom& a, const Atom& b) {
    for (int32_t w = 0; w < Atom::kRamWords; ++w) {
        bool inA = false;
        bool inB = false;
        for (int32_t part = 0; part < Atom::kVarRecordsPerWord; ++part) {
            const Resource_Record ra = a.GetVarRecord(w, part);
            const Resource_Record rb = b.GetVarRecord(w, part);
            inA = inA || ra.read || ra.write;
            inB = inB || rb.read || rb.write;
        }
        if (inA && inB)
            return true;
    }
    return false;
}

void SetNoFlush(Atom* branch) {
    ETpuOpcode& op = *branch->opcode;
    // The old value is cleared before the new one is set; a refused value ends the link, because
    // by now the delay slot already holds moved code.
    op.ClearField(EIF_FLS);
    const char* message = nullptr;
    if (op.SetFieldValue(EIV_FLS_NO_FLUSH, message) != 0)
        Fatal(message ? message : "");
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Regions

namespace {

bool FitsRegionType(const Optimizer& optimizer, const Atom* a, int32_t type, const Atom* close) {
    const ETpuOpcode& op = *a->opcode;
    switch (type) {
    case kRegionRar:
        return op.HasValue(EIV_ABD_RETURNADDR) || op.HasValue(EIV_ABS_RETURNADDR);
    case kRegionLocalVar:
        // A save-state opcode goes only if DIOB is not busy at the closing tag, since otherwise
        // code after the region still depends on it.
        return op.HasField(EIF_STC) || (etpu_fit::IsSaveStateOpcode(op) && !close->IsBusy(RT_DIOB));
    case kRegionNonVol:
        return op.HasField(EIF_ALU) || op.HasField(EIF_STC) || etpu_fit::HasRamSubInstr(op);
    default:
        (void)optimizer;
        return false;
    }
}

} // namespace

// Removes the opcodes in one region that match its type and adds one to counter for each. Given a
// non-volatile restore, it also removes the saves in the same function that carry the same tag
// text; given a save, it removes that region alone. Bad tags end the link, so the result is 0
// whenever it returns.
int32_t Optimizer::EliminateRegion(Atom* startTag, int32_t id, int32_t& counter) {
    // FindRegionBounds takes the closing tag before the opening one, the reverse of
    // eliminateBetween and DecrementSaveState; swapping them would still compile.
    const Atom* close = nullptr;
    const Atom* open = nullptr;
    if (FindRegionBounds(startTag, close, open) != 0)
        Fatal("Non REGION passed as region elimination starting point");
    if (!open->IsTagOf(AT_SAVE_RESTORE_REGION) || !close->IsTagOf(AT_SAVE_RESTORE_REGION) ||
        open->regionType != close->regionType)
        Fatal("Bad tag start/end region paring, GetRegionType()");
    const int32_t type = open->regionType;
    auto eliminateBetween = [&](const Atom* from, const Atom* to) {
        for (Atom* a = from->next; a && a != to; a = a->next) {
            // Members of a named atomic group stay even inside the region, as do opcodes that do
            // other work than the region's type calls for.
            if (!a->IsOpcode() || !a->atomicGroupName.empty() || !FitsRegionType(*this, a, type, to))
                continue;
            EliminateSubInstr(a, id, true, nullptr);
            ++counter;
        }
    };
    eliminateBetween(open, close);
    if (type != kRegionNonVol || open->regionSaveOrRestore != kRestore)
        return 0;
    // The matching save lies elsewhere in the function, so the search is bounded by the function's
    // own tags; without them it could reach a save of the same name in another function.
    const Atom* fnStart = open;
    while (fnStart && !fnStart->IsTagOf(AT_FUNCTION_START))
        fnStart = fnStart->prev;
    const Atom* fnEnd = close;
    while (fnEnd && !fnEnd->IsTagOf(AT_FUNCTION_END))
        fnEnd = fnEnd->next;
    if (fnStart == nullptr || fnEnd == nullptr)
        Fatal("A non volatile regions found in a non 'C' function???");
    for (Atom* a = fnStart->next; a && a != fnEnd; a = a->next) {
        if (!a->IsTagOf(AT_SAVE_RESTORE_REGION) || a->regionOpenClose != 1)
            continue;
        const Atom* c = nullptr;
        const Atom* o = nullptr;
        // A register's save must go with its restore. The tag text pairs them, so saves with
        // another text stay.
        if (a->regionType == kRegionNonVol && a->regionSaveOrRestore == kSave &&
            a->tagText == open->tagText) {
            if (FindRegionBounds(a, c, o) != 0)
                Fatal("Unable to find NonVolatile Region Bounds");
            eliminateBetween(o, c);
        } else if (a->regionType == kRegionStateBase && a->regionSaveOrRestore == kRestore) {
            if (FindRegionBounds(a, c, o) != 0)
                Fatal("Unable to find StateRestore Region Bounds");
            DecrementSaveState(o, c);
        }
    }
    return 0;
}

// Accepts the region if, going forward from the opening tag, an eliminated tag or a save-state
// opcode is met first. Another opcode met first, or a region with neither, ends the link.
void Optimizer::DecrementSaveState(const Atom* open, const Atom* close) {
    if (!open || !close || !open->IsTagOf(AT_SAVE_RESTORE_REGION) || open->regionOpenClose != 1 ||
        open->regionType != kRegionStateBase || open->regionSaveOrRestore != kRestore ||
        !close->IsTagOf(AT_SAVE_RESTORE_REGION) || close->regionOpenClose != 2)
        Fatal("Incorrect region passed to Optimizer::DecrementSaveState()");
    for (const Atom* a = open->next; a && a != close; a = a->next) {
        if (a->IsTagOf(AT_ELIMINATED))
            return;
        if (a->IsOpcode()) {
            if (a->opcode && etpu_fit::IsSaveStateOpcode(*a->opcode))
                return;
            break;
        }
    }
    Fatal("A RAR or NVM has been removed, but unable to decrement the SaveState???");
}

// ------------------------------------------------------------------------------------------------
// RAR Chunk

int32_t Optimizer::OptRarChunk() {
    int32_t counter = 0;
    for (Atom* start = m_first; start; start = start->next) {
        if (!start->IsCFuncStart())
            continue;
        Atom* end = start;
        while (end && !end->IsTagOf(AT_FUNCTION_END))
            end = end->next;
        // A unit that turns the optimisation off keeps its functions as they are.
        bool keep = IsOptDisabledInUnit(start, kRarChunk);
        for (Atom* a = start; a && a != end && !keep; a = a->next) {
            // A write to RAR outside a restore region replaces the address the caller left, so the
            // function needs its save. The restore's own write is excused, as it only puts the
            // saved value back.
            if (a->IsWritten(RT_RAR) && !IsRestoreRegionOfType(a, kRegionRar))
                keep = true;
            if ((a->IsWritten(RT_RAR) || a->IsRead(RT_RAR)) && IsInsideRegion(a))
                keep = true;
        }
        if (keep)
            continue;
        // Save and restore regions each have their own opening tag, so both are removed by this
        // loop. Removing just one would leave a restore reading a value never stored, or a
        // pointless store.
        for (Atom* a = start; a && a != end; a = a->next)
            if (a->IsTagOf(AT_SAVE_RESTORE_REGION) && a->regionOpenClose == 1 && a->regionType == kRegionRar)
                EliminateRegion(a, kRarChunk, counter);
    }
    return counter > 0 ? 0 : 1;
}

// ------------------------------------------------------------------------------------------------
// Flush

int32_t Optimizer::OptFlush() {
    if (m_linker.optimizationMode == LINK_OPT_DEBUG)
        return 1;
    int32_t result = 1;
    for (Atom* a = m_first; a; a = a->next) {
        if (!a->IsOpcode() || !a->opcode)
            continue;
        const ETpuOpcode& op = *a->opcode;
        const bool flow = op.HasField(EIF_JC) || op.HasValue(EIV_RD_RETURN) || op.HasValue(EIV_RTN_RETURN);
        if (!flow || op.HasValue(EIV_FLS_NO_FLUSH) || op.HasValue(EIV_BCC_MAC_BUSY) ||
            op.HasValue(EIV_RD_DISPATCH_JUMP) || op.HasValue(EIV_RD_DISPATCH_CALL))
            continue;
        // Upward comes first, and the short circuit matters: once it succeeds the slot is taken
        // and the branch no longer flushes, so FlushDownward must not run on it.
        if (FlushUpward(a) == 0 || FlushDownward(a) == 0)
            result = 0;
    }
    return result;
}

namespace {

// One step up the chain that is also the only way in, or the way through an if-skip.
bool PlainUpward(const Atom* a) {
    Atom* branch = nullptr;
    Atom* other = nullptr;
    if (a->IsFork() && !a->GetForkDestinations(branch, other))
        return false;
    const ExePath* in = a->InPaths();
    if (in == nullptr)
        return false;
    if (a->IsJoin() && !a->GetJoinSources(branch, other))
        return false;
    // The previous atom in the list must also be a predecessor in execution. If it ends in a jump
    // elsewhere, its code does not lead here and must not be moved behind the branch.
    for (; in; in = in->next)
        if (in->from == a->prev)
            return true;
    return false;
}

} // namespace

// Moves the opcode before the branch into its delay slot, where it runs after the branch's own
// opcode instead of before it. Returns 0 when moved and 1 when the code was left as it was; the
// checks all come before the first change.
int32_t Optimizer::FlushUpward(Atom* branch) {
    const Atom* groupFirst = branch->GroupFirst();
    // Up to the first atom of the branch's group, then through the opcode before it to its first atom C.
    Atom* c = nullptr;
    for (Atom* a = branch; a && c == nullptr; a = a->prev) {
        // This test precedes the one that accepts C, so C itself can never hold a change of flow;
        // two in a row could not share a slot.
        if (a != branch && a->IsOpcode() && a->opcode && etpu_fit::HasFlowSubInstr(*a->opcode))
            return 1;
        if (a != branch && a->IsOpcode() && a->IsFullOpcode() && a->GroupFirst() != groupFirst) {
            c = a;
            break;
        }
        if (!PlainUpward(a))
            return 1;
    }
    if (c == nullptr)
        return 1;
    std::vector<Atom*> cAtoms;
    ForEachInGroup(c, [&](Atom* a) { cAtoms.push_back(a); });
    std::vector<Atom*> bAtoms;
    ForEachInGroup(branch, [&](Atom* a) { bAtoms.push_back(a); });

    const ETpuOpcode& bop = *branch->opcode;
    const bool isReturn = bop.HasValue(EIV_RD_RETURN) || bop.HasValue(EIV_RTN_RETURN);
    // The flags cover the branch's whole group, because the operations packed beside it also run
    // before the moved code.
    bool bAlu = false, bChannel = false, bChannelState = false, bFl = false, bSemaphore = false;
    for (const Atom* b : bAtoms) {
        bAlu = bAlu || b->opcode->HasField(EIF_ALU);
        bChannel = bChannel || HasChannelField(*b->opcode);
        bChannelState = bChannelState || etpu_fit::BranchesOnChannelState(*b->opcode);
        bFl = bFl || b->opcode->HasField(EIF_FL);
        bSemaphore = bSemaphore || b->opcode->HasValue(EIV_BCC_SEMAPHORE_LOCK);
    }
    for (const Atom* x : cAtoms) {
        const ETpuOpcode& xop = *x->opcode;
        // A return takes no ALU operation in its delay slot, nor beside it.
        if (isReturn && (bAlu || xop.HasField(EIF_ALU)))
            return 1;
        if ((x->IsWritten(RT_CHAN) || (HasChannelField(xop) && !xop.HasField(EIF_FLC))) &&
            (bChannel || bChannelState))
            return 1;
        if (xop.HasField(EIF_FL) && (bFl || bSemaphore))
            return 1;
        for (const Atom* b : bAtoms) {
            // Swapping two opcodes is allowed only without a shared resource that one of them
            // writes. If C writes resource 20 and the branch tests it, the branch would see the
            // old value; if both only read 20, the move may go on.
            for (int32_t r = 0; r <= 43; ++r)
                if ((x->IsWritten(r) && (b->IsRead(r) || b->IsWritten(r))) ||
                    (x->IsRead(r) && b->IsWritten(r)))
                    return 1;
            if (ShareRamWord(*x, *b))
                return 1;
        }
    }
    if (IsOptDisabledInRegion(c, c, branch, kFlush))
        return 1;

    // The moved code takes the source position of the branch, as it now sits beside it.
    std::string file;
    int32_t line = -3;
    SourceOf(branch, file, line);
    Atom* spacer = InsertNewAtomAfter(const_cast<Atom*>(branch->GroupLast()));
    spacer->SetTag(AT_SPACER, nullptr);
    Atom* pos = spacer;
    for (Atom* x : cAtoms)
        pos = Atom::TransferSubInstr2(x, pos, file.c_str(), line, false, *this);
    // Elimination waits until the transfers are done, because they still read the original atoms.
    for (Atom* x : cAtoms)
        EliminateSubInstr(x, kFlush, true, "Upward");
    // Without a flush the opcode after the branch is executed whichever way it goes, which the
    // moved code needs; with the flush left on, a taken branch would discard it.
    SetNoFlush(branch);
    return 0;
}

// Copies the first opcode of the jump target into the delay slot and removes it from the target.
// It then runs on both paths, so it must do no harm when the jump is not taken. Returns 0 when
// moved, otherwise 1.
int32_t Optimizer::FlushDownward(Atom* branch) {
    if (!branch->opcode->HasValue(EIV_JC_GOTO))
        return 1;
    Atom* end = const_cast<Atom*>(branch->GroupLast());
    Atom* fork = end->next;
    while (fork && !fork->IsFork()) {
        // An opcode between the branch and its fork means the position after the branch is already
        // in use.
        if (fork->IsOpcode())
            return 1;
        fork = fork->next;
    }
    if (fork == nullptr)
        return 1;
    if (fork->CountOutPaths() != 2)
        Fatal("Fork following seq-if was not expected from seq-if");
    Atom* fall = nullptr;
    Atom* target = nullptr;
    for (const ExePath* p = fork->OutPaths(); p; p = p->next)
        (p->to == fork->next ? fall : target) = p->to;
    if (fall == nullptr || target == nullptr)
        return 1;

    // The target's first opcode: reached only from here, harmless on the fall-through path.
    Atom* tStart = target;
    while (tStart && !tStart->IsOpcode()) {
        // A join means other code arrives here too, and it would lose the opcode once that is
        // moved behind this branch.
        if (tStart->IsJoin())
            return 1;
        tStart = SingleNext(tStart);
    }
    if (tStart == nullptr || tStart->IsJoin() || !tStart->IsFullOpcode())
        return 1;
    Atom* fStart = fall;
    while (fStart && !fStart->IsOpcode())
        fStart = SingleNext(fStart);
    if (fStart == nullptr)
        return 1;
    std::vector<Atom*> tAtoms;
    ForEachInGroup(tStart, [&](Atom* a) { tAtoms.push_back(a); });
    for (const Atom* t : tAtoms) {
        const ETpuOpcode& op = *t->opcode;
        // Writes to a channel or to RAM cannot be taken back on the path that did not ask for
        // them, so just reads and register work qualify.
        if (!(etpu_fit::HasRamSubInstr(op) || etpu_fit::HasAluSubInstr(op)) ||
            etpu_fit::WritesChannelOrRam(op))
            return 1;
        if (t != tStart && t->IsJoin())
            return 1;
    }
    bool busy = false;
    ForEachInGroup(fStart, [&](Atom* f) {
        for (const Atom* t : tAtoms)
            for (int32_t r = 15; r <= 43; ++r)
                busy = busy || (t->IsWritten(r) && f->IsBusy(r));
    });
    if (busy)
        return 1;
    bool targetShorter = false;
    // The move adds an opcode to the fall-through path, so it is refused when the target is
    // shorter. A target of 10 opcodes against a fall-through of 6 passes and makes the latter 7; 6
    // against 10 would stretch the longer path to 11.
    if (CompareThreadLengths(fall, target, targetShorter) != 0 || targetShorter)
        return 1;
    if (IsOptDisabledInRegion(tStart, end, tStart, kFlush))
        return 1;

    std::string file;
    int32_t line = -3;
    SourceOf(branch, file, line);
    // Placed before the fork, so the slot belongs to both paths.
    Atom* spacer = InsertNewAtomAfter(end);
    spacer->SetTag(AT_SPACER, nullptr);
    Atom* pos = spacer;
    for (Atom* t : tAtoms)
        pos = Atom::TransferSubInstr2(t, pos, file.c_str(), line, false, *this);
    for (Atom* t : tAtoms)
        EliminateSubInstr(t, kFlush, true, "Downward");
    SetNoFlush(branch);
    return 0;
}

// ------------------------------------------------------------------------------------------------
// Coherency Fixup

int32_t Optimizer::OptCoherencyFixup() {
    auto report = [this](const Atom* at, int32_t id, int32_t severity, const char* text) {
        std::string file;
        int32_t line = -3;
        SourceOf(at, file, line);
        File_Name name;
        name.set(file.c_str());
        m_linker.ReportLinkMessageAtFile(id, severity, name, line, "%s", text);
    };
    for (Atom* r = m_first; r; r = r->next) {
        if (!r->IsTagOf(AT_COHERENT_START) || IsOptDisabledInUnit(r, kCoherencyFixup))
            continue;
        Atom* first = SingleNext(r);
        while (first && !first->IsOpcode())
            first = SingleNext(first);
        if (first == nullptr)
            continue;
        if (!IsRamInOpcode(first)) {
            report(first, 52230, LINK_WARNING,
                   "The first opcode in a coherent region MUST be a RAM, but is not");
            continue;
        }
        // The second opcode: both must run, one after the other.
        Atom* second = nullptr;
        bool left = false;
        for (Atom* a = first; a && !left;) {
            if (a->IsFork()) {
                report(a, 17561, LINK_WARNING, "Both opcodes in a coherent regions must always execute");
                left = true;
                break;
            }
            Atom* n = SingleNext(a);
            if (n == nullptr)
                break;
            // The join test comes before the test for the end tag, so an end tag that is also a
            // join is reported as a join.
            if (n->IsJoin()) {
                report(n, 17561, LINK_WARNING, "Both opcodes in a coherent regions must always execute");
                left = true;
            } else if (n->IsTagOf(AT_COHERENT_END)) {
                report(r, 54347, LINK_ERROR, "A invalid coherency region found (only one opcode)");
                // An opcode that is not a full one is walked over rather than taken as the second
                // of the pair.
                left = true;
            } else if (n->IsOpcode() && n->IsFullOpcode()) {
                second = n;
                break;
            }
            a = n;
        }
        if (left || second == nullptr)
            continue;
        if (!IsRamInOpcode(second)) {
            report(second, 52230, LINK_WARNING,
                   "The second opcode in a coherent region MUST be a RAM, but is not");
            continue;
        }
        // Upstream: a RAM access right before the pair, or code that may come from anywhere, needs the
        // idle opcode in front; the start of a thread does not.
        bool needed = true;
        bool threadStart = false;
        for (const Atom* a = r;;) {
            // Collected before the opcode test, so a thread start on that very atom counts too.
            threadStart = threadStart || a->IsThreadStart();
            if (a != r && a->IsOpcode()) {
                // With a RAM opcode just upstream the idle opcode is inserted; with an ALU-only
                // one it is not, since that already separates the accesses.
                needed = !threadStart && IsRamInOpcode(a);
                break;
            }
            const Atom* up = a->IsJoin() ? nullptr : GetUpstreamAtom(a);
            if (up == nullptr) {
                needed = !threadStart;
                break;
            }
            a = up;
        }
        if (!needed)
            continue;
        std::string file;
        int32_t line = -3;
        SourceOf(first, file, line);
        // Both inserts go directly before the start tag, giving idle, spacer, tag. The idle opcode
        // thus stays outside the region, and the loop can go on from r.
        Atom* idle = InsertNewAtomBefore(r);
        Atom::SetOpcode(kIdleOpcode, first->scopeName.c_str(), idle, file.c_str(), line, false, settings);
        Atom* spacer = InsertNewAtomBefore(r);
        spacer->SetTag(AT_SPACER, nullptr);
        // Comes last, since the resource states depend on the opcode set above.
        BuildResourceStates(idle);
    }
    return 0;
}
