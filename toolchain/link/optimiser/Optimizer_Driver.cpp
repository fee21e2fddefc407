// The optimisation driver: the pass-function table, the sweeps and the rebuilds after a change, the one
// elimination step, and the preparation and checks around optimisation.

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "common/Screen.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/fitting/ETpuTransform.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Symbol_Queries.h"
#include "toolchain/link/optimiser/Analyses_Settings.h"
#include "toolchain/link/optimiser/Optimizer.h"

namespace {

// Callers run on after their checks as if these had passed, with no fallback value, so this must
// not return.
[[noreturn]] void Fatal(const char* text) {
    LinkFatalEnd(LINK_FATAL_INTERNAL, text);
}

// A pass that is not built finds nothing to do. Each id has its own, as the table refuses two rows with
// one function.
template <int32_t Id> int32_t NotBuilt(Optimizer&) {
    // A pass returns 0 when it changed something and nonzero when it did not, so this 1 lets
    // RunOptimizations move on without a rebuild.
    return 1;
}

// The pass of each id; a built pass specialises its own id here.
template <int32_t Id> constexpr Opt_Pass kPass = &NotBuilt<Id>;
template <> constexpr Opt_Pass kPass<0> = [](Optimizer& o) { return o.OptPreload(); };
template <> constexpr Opt_Pass kPass<1> = [](Optimizer& o) { return o.OptDispatchDoubleJump(); };
template <> constexpr Opt_Pass kPass<2> = [](Optimizer& o) { return o.OptGotoShortCut(); };
template <> constexpr Opt_Pass kPass<3> = [](Optimizer& o) { return o.OptStranded(); };
template <> constexpr Opt_Pass kPass<4> = [](Optimizer& o) { return o.OptRarChunk(); };
template <> constexpr Opt_Pass kPass<5> = [](Optimizer& o) { return o.OptUselessWrite(); };
template <> constexpr Opt_Pass kPass<6> = [](Optimizer& o) { return o.OptRedundantLoad(); };
template <> constexpr Opt_Pass kPass<7> = [](Optimizer& o) { return o.OptRegRegUpstream(); };
template <> constexpr Opt_Pass kPass<8> = [](Optimizer& o) { return o.OptRegRegDownstream(); };
template <> constexpr Opt_Pass kPass<9> = [](Optimizer& o) { return o.OptimizeImmediates(); };
template <> constexpr Opt_Pass kPass<10> = [](Optimizer& o) { return o.OptFork(); };
template <> constexpr Opt_Pass kPass<11> = [](Optimizer& o) { return o.OptJoin(); };
template <> constexpr Opt_Pass kPass<12> = [](Optimizer& o) { return o.OptPatternSet1(); };
template <> constexpr Opt_Pass kPass<13> = [](Optimizer& o) { return o.OptPatternSet2(); };
template <> constexpr Opt_Pass kPass<14> = [](Optimizer& o) { return o.OptRegTrack(); };
template <> constexpr Opt_Pass kPass<15> = [](Optimizer& o) { return o.OptFlush(); };
template <> constexpr Opt_Pass kPass<16> = [](Optimizer& o) { return o.OptStrangerJoin(); };
template <> constexpr Opt_Pass kPass<17> = [](Optimizer& o) { return o.OptCoherencyFixup(); };

template <int32_t... Ids>
constexpr std::array<Opt_Func_Row, sizeof...(Ids)> Rows(std::integer_sequence<int32_t, Ids...>) {
    // Indexed by id, each value being a set of bits matched against kSweepBits. Id 0 has bit 16,
    // ids 1 to 14 have bit 2, id 15 has 4 and id 17 has 8. Id 16 has 5, that is 1 + 4, so it runs
    // once before the bit 2 sweeps and again in each bit 4 sweep, after id 15.
    constexpr int32_t kSweepMask[kOptimizationCount] = {16, 2, 2, 2, 2, 2, 2, 2, 2,
                                                        2,  2, 2, 2, 2, 2, 4, 5, 8};
    // Runs allowed within one sweep; 0 counts as one. Id 5 may run three times in a sweep, and as
    // bit 2 comes up in three sweeps, up to nine times in all.
    constexpr int32_t kRepeatLimit[kOptimizationCount] = {0, 0, 0, 0, 0, 3, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The id pack expands in rising order, so the row at index i has id i, which BuildOptFuncTable
    // insists on.
    return {{{Ids, kPass<Ids>, kRepeatLimit[Ids], kSweepMask[Ids]}...}};
}

// An id added to kOptimizationCount without its own entries above gets zeros from the array
// initialisation; its mask of 0 matches no sweep, so the pass would not run.
constexpr auto kOptFuncRows = Rows(std::make_integer_sequence<int32_t, kOptimizationCount>{});

// The sweep bits in the order the sweeps run.
constexpr int32_t kSweepBits[9] = {16, 1, 2, 2, 2, 4, 4, 4, 8};

} // namespace

// The rows have static storage, so the pointer stays valid for the whole run.
const Opt_Func_Row* BuiltInOptFuncRows(size_t& count) {
    count = kOptFuncRows.size();
    return kOptFuncRows.data();
}

// The initialisers are positional and must follow the member order of Opt_Rebuilds.
// RunOptimizations calls these steps after a pass that changed something, and each returns nonzero
// on failure.
Opt_Rebuilds DefaultOptRebuilds() {
    return {
        [](Optimizer& o) { return o.BuildPathing(); }, [](Optimizer& o) { return o.RebuildResourceStates(); },
        [](Optimizer& o) { return o.InitUnusedMarks(); }, [](Optimizer& o) { return o.BuildBusyAndUnused(); },
        [](Optimizer& o) { return o.BuildResourceVolatiles(); }};
}

// Takes over the table only once every check has passed. Each row's id must equal its index, and
// no two rows may share a function, which would run one pass under two names.
void Optimizer::BuildOptFuncTable(const Opt_Func_Row* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].id != static_cast<int32_t>(i))
            Fatal("Optimization identifier (ID) is out of order");
        for (size_t j = 0; j < i; ++j) {
            if (rows[j].id == rows[i].id)
                Fatal("Duplicate optimization identifier (ID), Optimizer::BuildOptFuncTable()");
            if (rows[j].pass == rows[i].pass)
                Fatal("Duplicate optimization function, Optimizer::BuildOptFuncTable()");
        }
    }
    // The loop accepts a table cut short at its end, since the ids present are still in order; the
    // count catches that.
    if (count != static_cast<size_t>(kOptimizationCount))
        Fatal("Optimization identifier (ID) is out of order");
    m_optFuncs.assign(rows, rows + count);
}

// Needs both a pass log and a HtmlAnalysesTimestamps setting other than Off.
bool Optimizer::IsOptLogOn() const {
    return m_linker.passLog && !settings.Is("HtmlAnalysesTimestamps", "Off");
}

// IsFullOpcode holds for one atom of a group, the one where SegmentOpcodes and
// OptForkJoinIsPassable take an opcode to start, so an opcode split into several atoms adds one.
int32_t Optimizer::CountOpcodes() const {
    int32_t count = 0;
    for (const Atom* a = m_first; a; a = a->next)
        if (a->IsFullOpcode())
            ++count;
    return count;
}

// Outer loop over the sweeps, inner loop over the table in id order. Returns 0 when all sweeps are
// done, or 1 as soon as a rebuild fails, leaving the remaining passes unrun because their data
// would not match the code.
int32_t Optimizer::RunOptimizations() {
    int32_t count = CountOpcodes();
    for (const int32_t bit : kSweepBits) {
        for (const Opt_Func_Row& row : m_optFuncs) {
            const Optimization_Row& opt = m_linker.optimizations.Row(row.id);
            if (!opt.enabled || (row.sweepMask & bit) == 0)
                continue;
            if (IsOptLogOn())
                m_linker.Printf("OPT:      %s\n", opt.optName);
            // With a limit of 3, a pass that keeps reporting changes runs three times, is followed
            // by a rebuild each time, and leaves at the break without a fourth call.
            const int32_t limit = row.repeatLimit > 0 ? row.repeatLimit : 1;
            int32_t runs = 0;
            // Cleared before the pass so that a flag found set afterwards comes from this run. It
            // forces new paths even for a pass whose kind does not say that it changes flow.
            m_pathsStale = false;
            for (int32_t changed = row.pass(*this); changed == 0;) {
                // Counted after each change for the log: 100 opcodes down to 97 prints [-3], while
                // a pass that adds two prints [--2].
                const int32_t n = CountOpcodes();
                if (IsOptLogOn())
                    m_linker.Printf("OPT:      %-25s[-%d]\n", opt.optName, static_cast<int>(count - n));
                count = n;
                // Paths come before the resource data. A pass that kept the flow skips this
                // costlier step and goes on with the old paths, which is why EliminateSubInstr
                // corrects their step counts itself.
                if ((opt.optKind == OPT_KIND_CHANGES_FLOW || m_pathsStale) && rebuilds.pathing(*this) != 0)
                    return 1;
                m_pathsStale = false;
                if (IsOptLogOn())
                    m_linker.Print("BUILD:    Resource Rd/Wrs\n");
                // Run after every change, including the last one allowed, so the next pass in the
                // table starts from current data. The order is fixed, and the first failure skips
                // the rest.
                if (rebuilds.readWrites(*this) != 0 || rebuilds.initialUnused(*this) != 0 ||
                    rebuilds.busyUnused(*this) != 0 || rebuilds.volatiles(*this) != 0)
                    return 1;
                if (++runs >= limit)
                    break;
                changed = row.pass(*this);
            }
        }
    }
    return 0;
}

// Removes one atom on behalf of optimisation id, first repairing the flow around it: the flush of
// a preceding branch and the bypass of a conditional opcode. Passes call it once for each atom of
// a group they drop. The result is 0 in every case that returns.
int32_t Optimizer::EliminateSubInstr(Atom* atom, int32_t id, bool fixFlush, const char* note) {
    bool reflushed = false;
    // Only a whole opcode leaves the delay slot empty; when one piece of a split opcode goes, this
    // repair is not made.
    if (atom->subInstrType == 4 && fixFlush) {
        if (Atom* before = GetPrevOpcodesFirstSubInstrMem(atom)) {
            Atom* noFlush = nullptr;
            for (Atom* a = before; a && noFlush == nullptr; a = a->next) {
                if (a->IsOpcode() && a->opcode && a->opcode->HasValue(EIV_FLS_NO_FLUSH))
                    noFlush = a;
                if (a->IsOpcodeEnd())
                    break;
            }
            if (noFlush != nullptr) {
                // The opcode in the delay slot goes; the change of flow must flush again, unless it sits
                // in the delay slot of another no_flush opcode itself.
                Atom* earlier = GetPrevOpcodesFirstSubInstrMem(before);
                // Take three opcodes in a row, A and B both no_flush, then C. Removing C finds B
                // as the branch before it, but A is no_flush too, so B sits in A's slot and is
                // left unchanged.
                bool inSlot = false;
                for (Atom* a = earlier; a && !inSlot; a = a->next) {
                    inSlot = a->IsOpcode() && a->opcode && a->opcode->HasValue(EIV_FLS_NO_FLUSH);
                    if (a->IsOpcodeEnd())
                        break;
                }
                if (!inSlot) {
                    etpu_fit::ConvertToYesFlush(*noFlush->opcode);
                    reflushed = true;
                }
            }
        }
    }
    // The route from prev to next is the way past a conditional opcode that does not execute. With
    // the opcode gone, the way through it leads to the same place, so the bypass is dropped. This
    // must come before the elimination, while the opcode can still be examined.
    if (atom->IsOpcode() && atom->opcode && etpu_fit::ExecutesConditionally(*atom->opcode) && atom->prev &&
        atom->next && atom->prev->HasOutPathTo(atom->next))
        Atom::RemoveRoute(atom->next, atom->prev);
    // The id selects the optimisation's row and counter below, so it must be in range before
    // either is used.
    if (id < 0 || id >= kOptimizationCount)
        Fatal("Bad optimization ID");
    // Taken before the elimination, so the step correction below rests on the atom as it was.
    const bool wholeOpcode = atom->subInstrType == 4;
    Atom::EliminateSubInstr(note, atom, m_linker.optimizations.Row(id).optName);
    // A whole opcode that goes takes no step any more; passes that keep the flow keep the paths, so
    // the thread lengths would still count it. The slot of a branch that flushes again keeps its step:
    // the flush takes it, and the branch's own path was made for no flush.
    if (wholeOpcode && !reflushed)
        for (ExePath* out = atom->MutableOutPaths(); out; out = out->next) {
            // A path is held twice, in the source's out list and in the destination's in list.
            // Both copies must become 0, or walks up and down the chain would give different
            // lengths. The twin is found by source, type and value together, as two paths may join
            // the same atoms.
            out->pathSteps = 0;
            for (ExePath* in = out->to->MutableInPaths(); in; in = in->next)
                if (in->from == atom && in->pathType == out->pathType && in->pathValue == out->pathValue)
                    in->pathSteps = 0;
        }
    m_linker.optimizations.CountElimination(id);
    return 0;
}

// Types are 4 for an opcode in one atom, otherwise 1 for the first, 2 for those between and 3 for
// the last: three atoms get 1, 2, 3 and two get 1, 3. Atoms between them that are not opcodes keep
// their type.
void Optimizer::SetSubInstrTypes(Atom* first, Atom* last) {
    if (first == last) {
        first->subInstrType = 4;
        return;
    }
    for (Atom* a = first;; a = a->next) {
        // last must be reachable from first by next; running off the chain means that the pair was
        // wrong.
        if (a == nullptr)
            Fatal("Invalid first,last atoms past to SetSubInstrTypes()");
        if (a->IsOpcode())
            a->subInstrType = a == first ? 1 : a == last ? 3 : 2;
        if (a == last)
            break;
    }
}

// Breaks each opcode into one atom per sub-instruction. Returns 1 if some opcode has a forced
// format, but still splits the others.
int32_t Optimizer::SplitOpcodesToSubInstrs() {
    int32_t result = 0;
    for (Atom* a = m_first; a; a = a->next) {
        if (!a->IsOpcode() || !a->opcode)
            continue;
        // A forced opcode stays in one piece and gets no sub-instruction type here. The walk goes
        // on, so one run reports every such opcode, though only while an analysis is running.
        if (a->opcode->IsFormatForced()) {
            result = 1;
            if (m_linker.IsAnalysisRunning())
                m_linker.ReportOpcodeMessage(*a->opcode, 24606, LINK_ERROR,
                                             "Cannot Analyze or Optimize and force an opcode's format");
            continue;
        }
        Atom* last = a;
        for (;;) {
            // A fresh piece for each round, as SetSplitOpcode takes ownership. The one left over
            // when nothing more splits off is freed at the break.
            auto piece = std::make_unique<ETpuOpcode>();
            if (etpu_fit::SplitOffSubInstr(*a->opcode, *piece) != 0)
                break;
            Atom* atom = InsertNewAtomAfter(last);
            Atom::SetSplitOpcode(std::move(piece), a, atom);
            if (!atom->atomicGroupName.empty())
                Fatal("Cannot assign an atomic group name that has already been assigned");
            // The pieces inherit the group name, so checks made atom by atom, as in
            // CompareSegments, still see the whole opcode as part of its atomic group.
            atom->atomicGroupName = a->atomicGroupName;
            last = atom;
        }
        // An opcode that yields two pieces is now three atoms with types 1, 2, 3; one that yields
        // none has last equal to a and gets type 4.
        SetSubInstrTypes(a, last);
        // Steps over the new atoms, so the loop does not try to split the pieces again.
        a = last;
    }
    return result;
}

// The order matters: function starts are marked before call-return labels are inserted, so the
// search for a function's first label cannot meet one of those. Numbering follows the insertions,
// so the new atoms are numbered too. Paths are built only if all went well, while the disabled
// regions are marked in either case.
int32_t Optimizer::PrepareForAnalysis() {
    MarkCFuncStarts();
    int32_t result = SplitOpcodesToSubInstrs();
    if (InsertCallReturnLabels() != 0 || InsertLabelSpacers() != 0)
        result = 1;
    NumberAtoms();
    if (result == 0 && BuildPathing() != 0)
        result = 1;
    MarkOptDisableRegions();
    return result;
}

// The first label after a function start tag becomes the C function's start, but only if no
// preload or opcode comes before it. A label already marked is left alone.
int32_t Optimizer::MarkCFuncStarts() {
    for (Atom* a = m_first; a; a = a->next) {
        if (!a->IsTagOf(AT_FUNCTION_START))
            continue;
        bool code = false;
        for (Atom* b = a->next; b; b = b->next) {
            if (b->IsLabel()) {
                if (!code && !b->IsCFuncStart())
                    Atom::SetToCFuncStart(b);
                break;
            }
            code = code || b->IsPreload() || b->IsOpcode();
        }
    }
    return 0;
}

int32_t Optimizer::WarnHardCodedOpcodes() {
    int32_t result = 0;
    for (const Atom* a = m_first; a; a = a->next)
        if (a->IsOpcode() && a->opcode && a->opcode->IsOpcodeForced()) {
            m_linker.ReportOpcodeMessage(*a->opcode, 31327, LINK_ANALYSIS,
                                         "Code contains Hard-coded opcodes");
            result = 1;
        }
    return result;
}

// Compares the opcodes between each begin and end tag with the count stored on the end tag: the
// pre count for stage 0, the post count for any other stage. Returns 1 on a mismatch but checks
// the remaining regions too.
int32_t Optimizer::VerifyOpcodeReduction(int32_t stage) {
    int32_t result = 0;
    int32_t count = 0;
    bool open = false;
    for (const Atom* a = m_first; a; a = a->next) {
        if (a->IsTagOf(AT_VERIFY_BEGIN)) {
            if (open)
                Fatal(
                    "Two #pragma optimization_verify_begin in a row, (Should have been caught by assembler)");
            open = true;
            count = 0;
        } else if (a->IsTagOf(AT_VERIFY_END)) {
            if (!open)
                Fatal(
                    "A #pragma optimization_verify_end is missing a prior begin, (Should have been caught by "
                    "assembler)");
            open = false;
            const int32_t expected = stage == 0 ? a->verifyCountPre : a->verifyCountPost;
            // The match is exact: with 5 expected, finding 4 is reported just as finding 6 is.
            if (expected == count)
                continue;
            File_Name file;
            file.set(a->srcFile.c_str());
            const char* which = stage == 0 ? "pre" : "post";
            const char* upper = stage == 0 ? "PRE" : "POST";
            m_linker.ReportLinkMessageAtFile(stage == 0 ? 37543 : 98251, LINK_ERROR, file, a->srcLine,
                                             "%s-optimization verify opcode reduction failure\n"
                                             "      *********************************************\n"
                                             "      %s-optimization, ...,\n"
                                             "      Expected an opcode count of %d\n"
                                             "      Found    an opcode count of %d\n"
                                             "      File: %s\n"
                                             "      Line: %d\n"
                                             "      *********************************************",
                                             which, upper, static_cast<int>(expected),
                                             static_cast<int>(count), a->srcFile.c_str(),
                                             static_cast<int>(a->srcLine));
            result = 1;
        } else if (open && a->IsFullOpcode()) {
            ++count;
        }
    }
    if (open)
        Fatal("Dangling optimization_verify_begin, (Should have been caught by assembler)");
    return result;
}

namespace {

// Shared error handler entries that CheckCFunctionExits lets a C function jump to.
bool IsErrorHandlerLabel(const std::string& name) {
    return name == "_Error_handler_entry" || name == "_Error_handler_fill_weeds" ||
           name == "_Error_handler_scm_off_weeds";
}

} // namespace

// Walks the chain remembering the current function, and reports each path that leaves it other
// than by call, return or end. Needs built paths. Returns 1 if it reported something.
int32_t Optimizer::CheckCFunctionExits() {
    int32_t result = 0;
    const Atom* function = nullptr;
    const Atom* functionEnd = nullptr;
    bool checking = false;
    for (const Atom* a = m_first; a; a = a->next) {
        if (a->IsTagOf(AT_FUNCTION_START)) {
            function = a;
            // Found ahead of the walk, as the test for a path's destination needs the function's
            // extent. Without an end tag it is null, and the extent runs to the end of the chain.
            functionEnd = a->next;
            while (functionEnd && !functionEnd->IsTagOf(AT_FUNCTION_END))
                functionEnd = functionEnd->next;
            checking = false;
            continue;
        }
        if (a->IsTagOf(AT_FUNCTION_END)) {
            function = nullptr;
            checking = false;
            continue;
        }
        if (function == nullptr)
            continue;
        if (a->IsCFuncStart() && !checking) {
            // Checking starts at a C function start whose label is a global symbol but not a
            // thread, and then stays on until the function's end tag.
            checking = m_linker.IsGlobalNonThreadSymbol(a->labelName.c_str());
        }
        if (!checking)
            continue;
        for (const ExePath* p = a->OutPaths(); p; p = p->next) {
            // Falling into the next atom is no exit, and the end, return and call kinds are the
            // permitted ways out.
            if (p->to == a->next || p->pathType == EP_END || p->pathType == EP_RETURN ||
                p->pathType == EP_CALL || p->pathType == EP_COND_CALL)
                continue;
            bool inside = false;
            // The end tag itself is outside the range.
            for (const Atom* b = function; b && b != functionEnd && !inside; b = b->next)
                inside = b == p->to;
            if (inside)
                continue;
            if (IsErrorHandlerLabel(p->to->labelName) ||
                (!p->to->labelName.empty() && m_linker.IsGlobalFragmentName(p->to->labelName.c_str())))
                continue;
            const Atom* at = a->prev ? a->prev : a;
            std::string file;
            int32_t line = -3;
            // An opcode atom has its source position in the opcode, other atoms in themselves.
            // Both branches set the line, so -3 does not reach the report.
            if (at->IsOpcode() && at->opcode) {
                file = at->opcode->SourceFile();
                line = at->opcode->SourceLine();
            } else {
                file = at->srcFile;
                line = at->srcLine;
            }
            File_Name name;
            name.set(file.c_str());
            m_linker.ReportLinkMessageAtFile(35173, LINK_ANALYSIS, name, line,
                                             "Leaving a 'C' function badly (non call, return, end.)");
            result = 1;
        }
    }
    return result;
}

// The nearest new-unit tag at or above the atom holds the mask, one bit per optimisation id: a
// mask of 6 has bits 1 and 2 set and disables ids 1 and 2. With no such tag nothing is disabled.
// The id must be below the mask's width, or the shift is undefined.
bool Optimizer::IsOptDisabledInUnit(const Atom* atom, int32_t id) const {
    for (const Atom* a = atom; a; a = a->prev)
        if (a->IsTagOf(AT_NEW_UNIT))
            return (a->optDisableMask >> id & 1u) != 0;
    return false;
}
