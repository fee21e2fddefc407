// The optimisations that change the program flow: code common to both branches of a fork hoisted above
// it, code common to the paths into a join sunk below it, goto chains shortened, dispatch entries sent
// past their goto, and the entries of the two pattern sets.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/Text.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/fitting/ETpuTransform.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Symbol_Queries.h"
#include "toolchain/link/optimiser/Optimizer.h"

namespace {

constexpr int32_t kForkId = 10;
constexpr int32_t kJoinId = 11;
constexpr int32_t kGotoShortCutId = 2;
constexpr int32_t kDispatchDoubleJumpId = 1;
// A goto loop of tags alone would step for ever.
constexpr int32_t kMaxSegmentSteps = 1 << 16;

[[noreturn]] void Unrecoverable(const char* text) {
    LinkFatalEnd(LINK_FATAL_CONSOLE, text);
}

bool HasFlowField(const ETpuOpcode& op) {
    return op.HasField(EIF_RTN) || op.HasField(EIF_END) || op.HasField(EIF_FLS) || op.HasField(EIF_JC) ||
           op.HasField(EIF_BCC) || op.HasField(EIF_BCF) || op.HasField(EIF_BAF_13_0) || op.HasField(EIF_RD);
}

bool IsOpcodeAtom(const Atom* a) {
    return a && a->IsOpcode() && a->opcode;
}

bool IsConditional(const Atom* a) {
    return IsOpcodeAtom(a) && etpu_fit::ExecutesConditionally(*a->opcode);
}

bool IsIfSkipFork(const Atom* a) {
    Atom* branch = nullptr;
    Atom* join = nullptr;
    return a->GetForkDestinations(branch, join);
}

// The name of the label the branch field refers to; null without one.
const char* BranchLabel(const ETpuOpcode& op) {
    const char* scope = nullptr;
    const char* name = nullptr;
    if (!op.HasField(EIF_BAF_13_0) || etpu_fit::GetBranchLabel(op, scope, name) != 0 || name == nullptr ||
        *name == '\0')
        return nullptr;
    return name;
}

bool ReadsOrWritesAny(const Atom& a, int32_t type) {
    return a.IsRead(type) || a.IsWritten(type);
}

// The atoms of the atom's opcode group, in chain order.
std::vector<Atom*> GroupAtoms(Atom* atom) {
    std::vector<Atom*> atoms;
    Atom* first = const_cast<Atom*>(atom->GroupFirst());
    const Atom* last = atom->GroupLast();
    for (Atom* a = first; a; a = a->next) {
        if (a->IsOpcode())
            atoms.push_back(a);
        if (a == last)
            break;
    }
    return atoms;
}

// The source position a moved opcode takes: the given one, or the opcode's own when there is none.
void MovedPosition(const std::string& file, int32_t line, const Atom* own, std::string& outFile,
                   int32_t& outLine) {
    if (!file.empty() && line >= 0) {
        outFile = file;
        outLine = line;
    } else if (own->opcode) {
        outFile = own->opcode->SourceFile();
        outLine = own->opcode->SourceLine();
    } else {
        outFile = own->srcFile;
        outLine = own->srcLine;
    }
}

Atom* NewSpacer(Optimizer& o, Atom* pos, bool before) {
    Atom* s = before ? o.InsertNewAtomBefore(pos) : o.InsertNewAtomAfter(pos);
    s->SetTag(AT_SPACER, nullptr);
    return s;
}

// A "next" path that passes over an opcode of the chain was made before that opcode moved there: a
// pass that changed the code walks no further on it, as the paths are rebuilt after the pass.
bool IsStaleNextPath(const ExePath* p) {
    if (p->pathType != EP_NEXT)
        return false;
    int32_t steps = 0;
    for (const Atom* a = p->from->next; a; a = a->next) {
        if (a == p->to)
            return false;
        if (a->IsOpcode() || ++steps > 64)
            return true;
    }
    return true;
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Queries

bool Optimizer::IsInDispatchTable(const Atom* atom) const {
    const Atom* up = nullptr;
    const Atom* down = nullptr;
    const Atom* end = atom->IsOpcode() ? atom->GroupLast() : atom;
    return FindNearestAtomOfTypes(end, AT_DISPATCH_START, AT_DISPATCH_END, up, down) == 0;
}

bool Optimizer::LeadsToWholeOpcode(const Atom* atom, int32_t kind) const {
    const Atom* a = atom;
    for (int32_t guard = 0; a && !a->IsOpcode(); ++guard) {
        const ExePath* out = a->OutPaths();
        if (out == nullptr || out->next != nullptr || guard > 64)
            return false;
        a = out->to;
    }
    if (a == nullptr || !a->IsWholeOpcode() || !a->opcode)
        return false;
    return kind == 1 ? a->opcode->HasValue(EIV_END_END) : etpu_fit::IsFlushedReturn(*a->opcode);
}

Atom* Optimizer::LabelNamed(const std::string& name) const {
    // The pathing's index is quick; a label that moved or went since is looked for in the chain.
    Atom* label = PathLabel(name);
    if (label && label->IsLabel() && label->labelName == name)
        return label;
    return const_cast<Atom*>(FindLabelAtom(name.c_str()));
}

// ------------------------------------------------------------------------------------------------
// Segments

int32_t Optimizer::NextSegmentOpcode(Atom*& cursor, bool upward, int32_t& flowSteps) const {
    int32_t steps = 0;
    for (Atom* a = cursor;;) {
        Atom* branch = nullptr;
        Atom* other = nullptr;
        Atom* n = a;
        if (++steps > kMaxSegmentSteps)
            return 1;
        if (upward) {
            if (Atom* up = GetUpstreamAtom(a)) {
                if (IsStaleNextPath(a->InPaths()))
                    return 1;
                n = up;
            } else {
                // Through an if-skip the conditionally executed opcode is part of the segment.
                if (a->GetJoinSources(branch, other))
                    n = branch;
                else if (IsConditional(a) && a->prev)
                    n = a->prev;
                else
                    return 1;
            }
        } else {
            const ExePath* out = a->OutPaths();
            if (out && out->next == nullptr && !out->to->IsJoin()) {
                if (IsStaleNextPath(out))
                    return 1;
                n = out->to;
            } else if (a->GetForkDestinations(branch, other))
                n = branch;
            else if (IsConditional(a) && a->next)
                n = a->next;
            else
                return 1;
        }
        if ((n->IsFork() && !IsIfSkipFork(n)) || n->IsJoinNotIfSkip() || n->IsPreload())
            return 1;
        a = n;
        if (!IsOpcodeAtom(a))
            continue;
        const ETpuOpcode& op = *a->opcode;
        if (etpu_fit::IsUnconditionalGoto(op) || etpu_fit::IsUnconditionalCall(op)) {
            ++flowSteps;
            continue;
        }
        cursor = a;
        return HasFlowField(op) ? 1 : 0;
    }
}

int32_t Optimizer::CompareSegments(Atom* a, Atom* b, bool upward, Atom* /*forkOrJoin*/, Atom* seq) const {
    // A destination that other paths enter too, or a source that leaves elsewhere too, is shared with
    // code that must keep it.
    if (upward ? (a->IsFork() || b->IsFork()) : (a->IsJoin() || b->IsJoin()))
        return 0;
    if (a->IsOpcode() || b->IsOpcode() || a == b)
        return 0;
    int32_t count = 0;
    int32_t flowA = 0;
    int32_t flowB = 0;
    for (Atom *ca = a, *cb = b;;) {
        if (NextSegmentOpcode(ca, upward, flowA) != 0 || NextSegmentOpcode(cb, upward, flowB) != 0)
            return count;
        if ((flowA != 0 || flowB != 0) && (ca->IsRead(RT_RAR) || cb->IsRead(RT_RAR)))
            return count;
        if (!etpu_fit::IsSameAs(*ca->opcode, *cb->opcode))
            return count;
        // The opcodes must also be split alike, or the counts of the two segments part.
        if (ca->IsFullOpcode() != cb->IsFullOpcode() || ca->IsOpcodeEnd() != cb->IsOpcodeEnd())
            return count;
        if (IsOptDisabledInRegion(ca, ca, ca, kJoinId) || IsOptDisabledInRegion(cb, cb, cb, kJoinId) ||
            !ca->atomicGroupName.empty() || !cb->atomicGroupName.empty())
            return count;
        if (upward) {
            if (ca->IsFullOpcode())
                ++count;
        } else if (ca->IsOpcodeEnd()) {
            // The last common opcode goes into the delay slot; those before it must pass the branch.
            ++count;
            if (OptForkJoinIsPassable(seq, ca) == 0)
                return count;
        }
    }
}

int32_t Optimizer::OptForkJoinIsPassable(const Atom* upper, const Atom* lower) const {
    auto groupStart = [](const Atom* a, const char* failure) {
        while (a && !(a->IsOpcode() && a->IsFullOpcode()))
            a = a->prev;
        if (a == nullptr)
            Unrecoverable(failure);
        return a;
    };
    const Atom* u0 = groupStart(upper, "Unable to find upsteam start, Optimizer::OptForkJoinIsPassable()");
    const Atom* l0 = groupStart(lower, "Unable to find downstream start, Optimizer::OptForkJoinIsPassable()");
    std::vector<Atom*> uppers = GroupAtoms(const_cast<Atom*>(u0));
    std::vector<Atom*> lowers = GroupAtoms(const_cast<Atom*>(l0));
    // Every pair is compared, not only the first upper atom with each lower one and the rest with the
    // last: a conflict in any pair reverses something when the two opcodes change places.
    for (const Atom* u : uppers)
        for (const Atom* l : lowers) {
            if (IsOptDisabledInRegion(u, u, u, kJoinId) || IsOptDisabledInRegion(l, l, l, kJoinId) ||
                !u->atomicGroupName.empty() || !l->atomicGroupName.empty())
                return 0;
            const ETpuOpcode& uo = *u->opcode;
            const ETpuOpcode& lo = *l->opcode;
            if (etpu_fit::HasRamSubInstr(uo) && etpu_fit::HasRamSubInstr(lo))
                return 0;
            const bool uChan = etpu_fit::HasChannelSubInstr(uo);
            const bool lChan = etpu_fit::HasChannelSubInstr(lo);
            if (((uChan || lChan) &&
                 (etpu_fit::BranchesOnChannelState(uo) || etpu_fit::BranchesOnChannelState(lo))) ||
                (uChan && lChan))
                return 0;
            for (int32_t r = 0; r <= RT_ENGINE_VARS; ++r)
                if (ReadsOrWritesAny(*u, r) && ReadsOrWritesAny(*l, r) &&
                    (u->IsWritten(r) || l->IsWritten(r)))
                    return 0;
        }
    return 1;
}

// ------------------------------------------------------------------------------------------------
// Fork and join

namespace {

// The atoms of the first (downward) or last (upward) n opcodes of a segment, opcode by opcode, each
// opcode's atoms in chain order. False when the segment ends first.
bool SegmentOpcodes(const Optimizer& o, Atom* start, bool upward, int32_t n,
                    std::vector<std::vector<Atom*>>& opcodes) {
    opcodes.clear();
    std::vector<Atom*> current;
    int32_t flow = 0;
    for (Atom* c = start; static_cast<int32_t>(opcodes.size()) < n;) {
        if (o.NextSegmentOpcode(c, upward, flow) != 0)
            return false;
        current.push_back(c);
        if (upward ? c->IsFullOpcode() : c->IsOpcodeEnd()) {
            if (upward)
                std::reverse(current.begin(), current.end());
            opcodes.push_back(current);
            current.clear();
        }
    }
    return true;
}

// Moves the opcode's atoms, in their order, into new atoms before pos (the first) and after each other.
Atom* MoveOpcodeBefore(Optimizer& o, Atom* pos, const std::vector<Atom*>& atoms, const std::string& file,
                       int32_t line) {
    Atom* last = nullptr;
    for (Atom* source : atoms) {
        std::string f;
        int32_t l = 0;
        MovedPosition(file, line, source, f, l);
        last = last == nullptr ? Atom::TransferSubInstr2(source, pos, f.c_str(), l, true, o)
                               : Atom::TransferSubInstr2(source, last, f.c_str(), l, false, o);
    }
    return last;
}

// The same, the first after pos.
Atom* MoveOpcodeAfter(Optimizer& o, Atom* pos, const std::vector<Atom*>& atoms, const std::string& file,
                      int32_t line) {
    Atom* last = pos;
    for (Atom* source : atoms) {
        std::string f;
        int32_t l = 0;
        MovedPosition(file, line, source, f, l);
        last = Atom::TransferSubInstr2(source, last, f.c_str(), l, false, o);
    }
    return last;
}

// The number of opcodes all segments from the ends share (0 when none), with the first segment's
// opcodes, which move, and every segment's atoms, which go.
int32_t SharedSegments(const Optimizer& o, const std::vector<Atom*>& ends, bool upward, Atom* forkOrJoin,
                       Atom* seq, std::vector<std::vector<Atom*>>& first, std::vector<Atom*>& eliminate) {
    int32_t n = -1;
    for (size_t i = 1; i < ends.size(); ++i) {
        const int32_t c = o.CompareSegments(ends[0], ends[i], upward, forkOrJoin, seq);
        n = n < 0 || c < n ? c : n;
    }
    if (n < 1)
        return 0;
    for (size_t i = 0; i < ends.size(); ++i) {
        std::vector<std::vector<Atom*>> opcodes;
        if (!SegmentOpcodes(o, ends[i], upward, n, opcodes))
            Unrecoverable(i == 0 ? "First segment long, then not long???"
                                 : "First segment long, then not long, deleting sub-inst???");
        for (const std::vector<Atom*>& op : opcodes)
            eliminate.insert(eliminate.end(), op.begin(), op.end());
        if (i == 0)
            first = opcodes;
    }
    return n;
}

// The opcode before the atom's own is a change of flow that does not flush.
bool InNoFlushDelaySlot(const Optimizer& o, const Atom* atom) {
    const Atom* before = o.GetPrevOpcodesFirstSubInstrMem(atom->GroupFirst());
    if (before == nullptr)
        return false;
    for (const Atom* a : GroupAtoms(const_cast<Atom*>(before)))
        if (a->opcode && a->opcode->HasValue(EIV_FLS_NO_FLUSH))
            return true;
    return false;
}

} // namespace

int32_t Optimizer::OptFork() {
    int32_t result = 1;
    for (Atom* a = m_first; a; a = a->next)
        if (a->IsFork() && !IsIfSkipFork(a) && OptOneFork(a) == 0)
            result = 0;
    return result;
}

int32_t Optimizer::OptOneFork(Atom* fork) {
    if (fork->IsTagOf(AT_FUNCTION_START))
        return 1;
    // The sequencer that makes the fork, and the opcode ends between it and the fork.
    Atom* seq = nullptr;
    int32_t ends = 0;
    const Atom* lastEnd = nullptr;
    const Atom* slotEnd = nullptr;
    for (Atom* a = fork; seq == nullptr;) {
        Atom* branch = nullptr;
        Atom* other = nullptr;
        if (Atom* up = GetUpstreamAtom(a)) {
            a = up;
        } else {
            // The second change of flow of a no_flush pair takes effect inside the first one's destination:
            // that fork is no branch with its own delay slot.
            const ExePath* in = a->InPaths();
            if (in && in->next == nullptr && in->from->IsFork())
                return 1;
            if (a->GetJoinSources(branch, other))
                a = branch;
            else if (IsConditional(a) && a->prev)
                a = a->prev;
            else
                Unrecoverable("Optimizer::OptOneFork(); Cannot find the 'seq'?");
        }
        if (a->IsPreload())
            Unrecoverable("Optimizer::OptOneFork(); Cannot find the 'seq'?");
        if (!a->IsOpcode())
            continue;
        if (a->opcode && HasFlowField(*a->opcode)) {
            seq = a;
            break;
        }
        if (a->IsOpcodeEnd()) {
            if (ends == 0)
                slotEnd = a;
            ++ends;
            lastEnd = a;
        }
    }
    if (lastEnd != nullptr && lastEnd == seq->GroupLast()) {
        // The sequencer's own group ends below its flow atom.
        --ends;
        if (ends == 0)
            slotEnd = nullptr;
    }
    for (const Atom* s : GroupAtoms(seq))
        if (s->opcode->HasValue(EIV_END_END))
            return 1;
    const bool flushed = seq->opcode->HasValue(EIV_FLS_FLUSH);
    if (ends == 0 && !flushed && InNoFlushDelaySlot(*this, seq))
        return 1;
    if (ends == 0 && !flushed)
        Unrecoverable("Optimizer::OptOneFork(); 'Seq' is first atom above the fork, and flushed?");
    if (ends == 1 && flushed)
        Unrecoverable("Optimizer::OptOneFork(); 'Seq' is second atom above the fork, and no-flushed?");
    // Only a conditional goto's two ways run the same code after it; a call or a dispatch leaves for code
    // that others share.
    if (ends > 1 || !seq->opcode->HasValue(EIV_JC_GOTO) || !seq->opcode->HasField(EIF_BCC) ||
        seq->opcode->HasValue(EIV_BCC_FALSE))
        return 1;
    // The opcode between is the delay slot only when it follows the sequencer in memory; reached through
    // a branch it is the first opcode of that branch's destination.
    if (slotEnd != nullptr && GetPrevOpcodesFirstSubInstrMem(slotEnd->GroupFirst()) != seq->GroupFirst())
        return 1;

    std::vector<Atom*> dests;
    for (const ExePath* p = fork->OutPaths(); p; p = p->next)
        dests.push_back(p->to);
    std::vector<std::vector<Atom*>> first;
    std::vector<Atom*> eliminate;
    const int32_t n = SharedSegments(*this, dests, false, fork, seq, first, eliminate);
    if (n < 1)
        return 1;

    Atom* groupStart = const_cast<Atom*>(seq->GroupFirst());
    if (slotEnd != nullptr) {
        Atom* slot = const_cast<Atom*>(slotEnd->GroupFirst());
        if (OptForkJoinIsPassable(seq, slot) == 0)
            return 1;
        const std::vector<Atom*> atoms = GroupAtoms(slot);
        Atom* spacer = NewSpacer(*this, groupStart, true);
        MoveOpcodeBefore(*this, spacer, atoms, std::string(), -1);
        eliminate.insert(eliminate.end(), atoms.begin(), atoms.end());
    }
    const std::string seqFile = seq->opcode->SourceFile();
    const int32_t seqLine = seq->opcode->SourceLine();
    for (int32_t k = 0; k < n; ++k) {
        if (k >= static_cast<int32_t>(first.size()))
            Unrecoverable("First segment long, then not long, moving sub-inst???");
        Atom* spacer = NewSpacer(*this, k < n - 1 ? groupStart : fork, true);
        MoveOpcodeBefore(*this, k < n - 1 ? spacer : fork, first[static_cast<size_t>(k)], seqFile, seqLine);
    }
    for (Atom* a : eliminate)
        EliminateSubInstr(a, kForkId, true, nullptr);
    if (seq->opcode->HasValue(EIV_FLS_FLUSH)) {
        ETpuOpcode probe(*seq->opcode);
        const char* message = nullptr;
        probe.ClearField(EIF_FLS);
        if (probe.SetFieldValue(EIV_FLS_NO_FLUSH, message) != 0)
            Unrecoverable("Cannot convert to no_flush, Optimizer::OptOneFork();?");
        etpu_fit::ConvertToNoFlush(*seq->opcode);
    }
    return 0;
}

int32_t Optimizer::OptJoin() {
    int32_t result = 1;
    for (Atom* a = m_first; a; a = a->next)
        if (a->IsJoin() && OptOneJoin(a) == 0)
            result = 0;
    return result;
}

int32_t Optimizer::OptOneJoin(Atom* join) {
    // At the end of an if-skip both ways read the conditionally executed opcode itself.
    if (!join->IsJoinNotIfSkip())
        return 1;
    std::vector<Atom*> sources;
    for (const ExePath* p = join->InPaths(); p; p = p->next)
        sources.push_back(p->from);
    std::vector<std::vector<Atom*>> first;
    std::vector<Atom*> eliminate;
    if (SharedSegments(*this, sources, true, join, nullptr, first, eliminate) < 1)
        return 1;
    // Nearest the join first, each directly after it: they end up in their own order.
    for (const std::vector<Atom*>& op : first) {
        Atom* spacer = NewSpacer(*this, join, false);
        MoveOpcodeAfter(*this, spacer, op, join->srcFile, join->srcLine);
    }
    for (Atom* a : eliminate)
        EliminateSubInstr(a, kJoinId, true, nullptr);
    return 0;
}

// ------------------------------------------------------------------------------------------------
// Goto ShortCut

namespace {

// From the atom after the opcode on, over tags up to the next opcode or fork: the label of that name.
Atom* LabelBeforeNextCode(Atom* opcodeAtom, const char* name) {
    for (Atom* a = const_cast<Atom*>(opcodeAtom->GroupLast())->next; a && !a->IsOpcode(); a = a->next) {
        if (a->IsLabel() && a->labelName == name)
            return a;
        if (a->IsFork())
            break;
    }
    return nullptr;
}

// Along single outgoing paths over tags, the first opcode atom.
Atom* FirstOpcodeAlongPaths(Atom* from) {
    Atom* a = from;
    for (int32_t guard = 0; a && (a == from || !a->IsOpcode()); ++guard) {
        const ExePath* out = a->OutPaths();
        if (out == nullptr || out->next != nullptr || guard > 64)
            return nullptr;
        a = out->to;
    }
    return a;
}

void FlipBcf(ETpuOpcode& op) {
    const int32_t value = op.HasValue(EIV_BCF_TRUE) ? EIV_BCF_FALSE : EIV_BCF_TRUE;
    const char* message = nullptr;
    op.ClearField(EIF_BCF);
    if (op.SetFieldValue(value, message) != 0)
        LinkFatalEnd(LINK_FATAL_INTERNAL, message ? message : "Unable to invert a branch condition");
}

} // namespace

int32_t Optimizer::OptGotoShortCut() {
    int32_t result = 1;
    for (Atom* u = m_first; u; u = u->next) {
        if (!IsOpcodeAtom(u))
            continue;
        ETpuOpcode& op = *u->opcode;
        const bool unconditional = etpu_fit::IsUnconditionalFlushedGoto(op);
        const bool conditional = etpu_fit::IsFlushedGoto(op);
        const char* target = (unconditional || conditional) ? BranchLabel(op) : nullptr;
        if (target == nullptr)
            continue;
        const std::string targetName = target;

        // 1. A conditional goto over an unconditional one to the label right after: invert the first.
        if (unconditional && u->IsWholeOpcode()) {
            Atom* l = u->prev;
            bool join = u->IsJoin();
            while (l && !l->IsOpcode() && !join) {
                join = l->IsJoin();
                if (!join)
                    l = l->prev;
            }
            const char* lTarget = !join && IsOpcodeAtom(l) && etpu_fit::IsFlushedGoto(*l->opcode)
                                      ? BranchLabel(*l->opcode)
                                      : nullptr;
            Atom* label = lTarget ? LabelBeforeNextCode(u, lTarget) : nullptr;
            if (label && !IsOptDisabled(label, l, u, kGotoShortCutId) && !IsInDispatchTable(u)) {
                ETpuOpcode lCopy(*l->opcode);
                etpu_fit::CopyGotoTarget(*l->opcode, op);
                etpu_fit::CopyGotoTarget(op, lCopy);
                FlipBcf(*l->opcode);
                EliminateSubInstr(u, kGotoShortCutId, true, nullptr);
                result = 0;
                continue;
            }
        }
        // 2. A goto to the code right after it.
        if (unconditional) {
            Atom* label = LabelBeforeNextCode(u, targetName.c_str());
            if (label && !label->IsThreadOrCFuncStart() && !IsOptDisabled(label, u, u, kGotoShortCutId) &&
                !IsInDispatchTable(u)) {
                EliminateSubInstr(u, kGotoShortCutId, true, nullptr);
                result = 0;
                continue;
            }
        }
        // 3. A goto to a goto or to an end.
        if (unconditional) {
            Atom* s = FirstOpcodeAlongPaths(u);
            if (s && s != u && s->IsWholeOpcode() && !IsOptDisabled(s, u, u, kGotoShortCutId)) {
                const char* sTarget =
                    etpu_fit::IsUnconditionalFlushedGoto(*s->opcode) ? BranchLabel(*s->opcode) : nullptr;
                if (sTarget && targetName != sTarget) {
                    etpu_fit::CopyGotoTarget(op, *s->opcode);
                    etpu_fit::Refit(op);
                    result = 0;
                    continue;
                }
                if (s->opcode->HasValue(EIV_END_END)) {
                    etpu_fit::ConvertGotoToEndOrReturn(op, true);
                    etpu_fit::Refit(op);
                    result = 0;
                    continue;
                }
            }
        }
        // 4. A thread whose first code is a goto: its entries and labels move to the target.
        if (unconditional && u->IsWholeOpcode() && !IsOptDisabled(u, u, u, kGotoShortCutId)) {
            std::vector<Atom*> collected;
            bool preload = false;
            bool ok = true;
            Atom* a = u->prev;
            for (; a && (a->IsLabel() || a->IsPreload() || a->IsTagOf(AT_SPACER)); a = a->prev) {
                if (a->IsFork() || (a->IsJoin() && !a->IsLabel())) {
                    ok = false;
                    break;
                }
                preload = preload || a->IsPreload();
                collected.push_back(a);
            }
            // Only the entries may reach the goto: code that falls or jumps in must keep its way.
            auto collectedAtom = [&](const Atom* x) {
                return x == u || std::find(collected.begin(), collected.end(), x) != collected.end();
            };
            for (const Atom* c : collected)
                for (const ExePath* p = c->InPaths(); p && ok; p = p->next)
                    ok = collectedAtom(p->from);
            for (const ExePath* p = u->InPaths(); p && ok; p = p->next)
                ok = collectedAtom(p->from);
            Atom* targetLabel = ok && preload ? LabelNamed(targetName) : nullptr;
            if (targetLabel && !collectedAtom(targetLabel)) {
                Atom* moved = nullptr;
                for (Atom* c : collected) {
                    if (c->IsLabel()) {
                        Atom* label = InsertNewAtomBefore(targetLabel);
                        Atom::SetCodeLabel(200, c->labelName.c_str(), label, c->srcFile.c_str(), c->srcLine);
                        // The label keeps what it marks: a thread stays a thread for the lengths and reports.
                        label->atomType = c->atomType;
                        NewSpacer(*this, targetLabel, true);
                        Atom::Eliminate(c);
                        moved = label;
                    } else if (c->IsPreload() && moved) {
                        AddPreloadAtom(moved->labelName.c_str(), c->entryName.c_str(), c->entryPreload, true);
                        Atom::Eliminate(c);
                    }
                }
                EliminateSubInstr(u, kGotoShortCutId, true, "Preload Goto");
                result = 0;
                continue;
            }
        }
        // 5. A conditional goto whose both ways end alike.
        if (conditional && u->macBusyWaitBranch == 0 && !IsOptDisabled(u, u, u, kGotoShortCutId)) {
            const Atom* hop = u->GroupLast()->next;
            while (hop && !hop->IsFork() && !hop->IsOpcode() && hop->OutPaths() && !hop->OutPaths()->next)
                hop = hop->OutPaths()->to;
            bool changed = false;
            for (int32_t kind = 1; hop && hop->IsFork() && kind >= 0 && !changed; --kind) {
                bool all = true;
                for (const ExePath* p = hop->OutPaths(); p && all; p = p->next)
                    all = LeadsToWholeOpcode(p->to, kind);
                if (all) {
                    etpu_fit::ConvertGotoToEndOrReturn(op, kind == 1);
                    etpu_fit::Refit(op);
                    changed = true;
                }
            }
            if (changed) {
                result = 0;
                continue;
            }
        }
        // 6. A conditional goto to a goto.
        if (conditional) {
            Atom* label = LabelNamed(targetName);
            Atom* s = label;
            if (s && GetNextOpcodeAtom(s) == 0 && s != u && s->IsWholeOpcode() &&
                etpu_fit::IsUnconditionalFlushedGoto(*s->opcode) &&
                !IsOptDisabled(s, u, u, kGotoShortCutId)) {
                const char* sTarget = BranchLabel(*s->opcode);
                if (sTarget && targetName != sTarget) {
                    etpu_fit::CopyGotoTarget(op, *s->opcode);
                    etpu_fit::Refit(op);
                    result = 0;
                    continue;
                }
            }
        }
        // 7. A goto to a return.
        if (unconditional) {
            Atom* s = FirstOpcodeAlongPaths(u);
            if (s && s != u && s->IsWholeOpcode() && etpu_fit::IsFlushedReturn(*s->opcode) &&
                !IsOptDisabled(s, u, u, kGotoShortCutId)) {
                etpu_fit::ConvertGotoToEndOrReturn(op, false);
                etpu_fit::Refit(op);
                result = 0;
                continue;
            }
        }
    }
    return result;
}

// ------------------------------------------------------------------------------------------------
// Dispatch Double Jump

int32_t Optimizer::OptDispatchDoubleJump() {
    int32_t result = 1;
    for (Atom* tag = m_first; tag; tag = tag->next) {
        if (!tag->IsTagOf(AT_DISPATCH_START) || (tag->dispatchType != 12 && tag->dispatchType != 16) ||
            !tag->dispatchLabels)
            continue;
        if (tag->dispatchType == 16) {
            const SymbolType* e = FindStateSwitchEnum(tag);
            if (e == nullptr || !e->m_isStateSwitch)
                continue;
        }
        for (std::string& d : *tag->dispatchLabels) {
            const size_t size = d.size() + 1;
            std::vector<char> function(size), label(size), table(size), dest(size);
            int32_t number = 0;
            if (Text::DemangleName(d.c_str(), function.data(), label.data(), size, true) != 0 ||
                Text::DemangleJumpTable(label.data(), table.data(), dest.data(), number, size) != 0)
                continue;
            std::vector<char> mangled(std::strlen(function.data()) + std::strlen(dest.data()) + 16);
            if (Text::MangleName(function.data(), dest.data(), mangled.data(), mangled.size()) != 0)
                continue;
            const std::string target = mangled.data();
            const Atom* targetLabel = LabelNamed(target);
            int32_t delta = 0;
            if (targetLabel == nullptr || GetDispatchDeltaMem(tag, target.c_str(), delta) != 0 || delta < 1 ||
                delta > 255)
                continue;
            Atom* entry = LabelNamed(d);
            if (entry == nullptr || GetNextOpcodeAtom(entry) != 0)
                continue;
            // The entry's goto must lead where the table's name says, or the entry would change its way.
            const char* gotoTarget = entry->opcode ? BranchLabel(*entry->opcode) : nullptr;
            if (!entry->IsWholeOpcode() || !entry->atomicGroupName.empty() || IsInsideRegion(entry) ||
                IsOptDisabledInUnit(entry, kDispatchDoubleJumpId) ||
                !etpu_fit::IsPlainFlushedGoto(*entry->opcode) || gotoTarget == nullptr ||
                target != gotoTarget)
                continue;
            char note[48];
            std::snprintf(note, sizeof note, "[%d-->%d]", static_cast<int>(entry->atomNumber),
                          static_cast<int>(targetLabel->atomNumber));
            EliminateSubInstr(entry, kDispatchDoubleJumpId, true, note);
            d = target;
            result = 0;
        }
    }
    return result;
}
