// The chain's control-flow graph: spacers and join labels, the paths built from the instructions, the
// structured-flow checks at the end of every pathing, the MDU marks, and the chain diagnostics.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Optimizer.h"

namespace {

// Turns the linked atom chain into a graph of ExePath edges and rejects chains whose flow cannot
// be followed. Preparation comes first: ResolveCodDispatches gives imported code its labels and
// dispatch tags, and InsertCallReturnLabels adds the spacers and join labels from which edges
// leave and to which they return. BuildPathing then clears the old edges, indexes the labels, lets
// PathOpcode draw the edges of one opcode at a time, and runs the return, re-entrance and MDU
// passes once the graph is complete. The state shared between them is the chain itself, the label
// index and the in and out path lists on the atoms. Wrong input is reported and gives a result of
// 1, while a broken internal rule ends the link through Fatal.
[[noreturn]] void Fatal(const char* text) {
    LinkFatalEnd(LINK_FATAL_INTERNAL, text);
}

// Edges of these types mark a caller. ConnectReturnsOfCFunction uses the test to decide which
// edges into a function need a matching return edge.
bool IsCallType(int32_t type) {
    return type == EP_CALL || type == EP_COND_CALL || type == EP_DISPATCH_CALL;
}

// The flow of an opcode group: the piece that holds the flow sub-instruction answers, else the last.
etpu_fit::FlowInfo FlowOf(const Atom* start, const Atom* end) {
    // When no piece has an opcode to ask, info goes back as constructed, so callers see the
    // default kind and flush setting.
    etpu_fit::FlowInfo info;
    const Atom* flow = end;
    for (const Atom* a = start; a; a = a->next) {
        if (a->IsOpcode() && a->opcode && etpu_fit::HasFlowSubInstr(*a->opcode)) {
            flow = a;
            break;
        }
        if (a == end)
            break;
    }
    if (flow->opcode)
        etpu_fit::GetFlowInfo(*flow->opcode, info);
    return info;
}

// Relies on the order of the FK_ values: the kinds from FK_RETURN upwards divert execution. A new
// kind must be placed on the correct side of FK_RETURN.
bool IsChangeOfFlow(int32_t kind) {
    return kind >= etpu_fit::FK_RETURN;
}

// The end atom is tested before the walk stops, so a group of one piece, where start equals end,
// is still examined. Atoms between the pieces that are not opcodes are passed over.
bool GroupHas(const Atom* start, const Atom* end, bool (*test)(const ETpuOpcode&)) {
    for (const Atom* a = start; a; a = a->next) {
        if (a->IsOpcode() && a->opcode && test(*a->opcode))
            return true;
        if (a == end)
            break;
    }
    return false;
}

bool ExecutesConditionally(const ETpuOpcode& op) {
    return etpu_fit::ExecutesConditionally(op);
}

std::string DisplayName(const std::string& name) {
    std::vector<char> out(name.size() * 2 + 8);
    Text::DemangleToText(name.c_str(), out.data(), out.size());
    return out.data();
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Traversal

int32_t Optimizer::GetNextOpcodeAtom(Atom*& cursor) const {
    // The search begins after the cursor, or at the head of the chain when the cursor is null.
    // When nothing is found the cursor keeps its value and 1 is returned, so loops can start from
    // nullptr and callers can still use their old position after a failure.
    for (Atom* a = cursor ? cursor->next : m_first; a; a = a->next)
        if (a->IsFullOpcode()) {
            cursor = a;
            return 0;
        }
    return 1;
}

// An opcode may be spread over several atoms, with labels and spacers between them. The result is
// the first atom from start onwards that closes an opcode; start itself comes back if there is
// none, so callers never get null for a valid start.
Atom* Optimizer::GroupEnd(Atom* start) const {
    for (Atom* a = start; a; a = a->next)
        if (a->IsOpcodeEnd())
            return a;
    return start;
}

Atom* Optimizer::GetPrevOpcodesFirstSubInstrMem(const Atom* atom) const {
    if (atom == nullptr || !atom->IsOpcode())
        Fatal("GetPrevOpcodesFirstSubInstrMem(); non sub-instruction");
    const Atom* a = atom;
    // Step back to the first piece of the atom's own opcode before looking for the previous one.
    // Without this, a call on a later piece would return the start of the same opcode.
    while (a && !a->IsFullOpcode())
        a = a->prev;
    for (a = a ? a->prev : nullptr; a; a = a->prev)
        if (a->IsFullOpcode())
            return const_cast<Atom*>(a);
    return nullptr;
}

void Optimizer::ReportAt(const Atom* atom, int32_t id, const std::string& text) {
    std::string file;
    // The value -3 stands in when there is no atom to take a position from. An opcode's own source
    // position is preferred over the one stored on the atom.
    int32_t line = -3;
    if (atom && atom->IsOpcode() && atom->opcode) {
        file = atom->opcode->SourceFile();
        line = atom->opcode->SourceLine();
    } else if (atom) {
        file = atom->srcFile;
        line = atom->srcLine;
    }
    File_Name name;
    name.set(file.c_str());
    // The text goes through "%s" because it can contain label names, and a percent sign in one
    // must not be read as a format directive.
    m_linker.ReportLinkMessageAtFile(id, LINK_ANALYSIS, name, line, "%s", text.c_str());
}

// ------------------------------------------------------------------------------------------------
// Preparation

int32_t Optimizer::InsertCallReturnLabels() {
    // Two passes. The first puts spacers after each opcode, and the second brackets the
    // conditionally executed pieces. PathOpcode counts on this layout: the atom after the opcode,
    // or after its delay slot, is where a branch leaves, and the atom after that is where a call
    // returns.
    int32_t result = 0;
    auto spacerAfter = [this](Atom* a) {
        Atom* s = InsertNewAtomAfter(a);
        s->SetTag(AT_SPACER, nullptr);
        return s;
    };
    bool prevNoFlushCall = false; // the previous opcode was a no_flush call: this one is its delay slot
    bool prevNoFlushGoto = false; // the same for a goto
    bool prevNoFlushReturn = false;
    for (Atom* start = nullptr; GetNextOpcodeAtom(start) == 0;) {
        Atom* end = GroupEnd(start);
        const etpu_fit::FlowInfo flow = FlowOf(start, end);
        const bool call = GroupHas(start, end, [](const ETpuOpcode& o) {
            return o.HasValue(EIV_JC_CALL) || o.HasValue(EIV_RD_DISPATCH_CALL);
        });
        const bool isGoto = flow.kind == etpu_fit::FK_GOTO || flow.kind == etpu_fit::FK_CONDITIONAL_GOTO ||
                            flow.kind == etpu_fit::FK_DISPATCH_JUMP;
        int32_t extra = 0;
        // The second call sits in the delay slot of the first. It is reported in any case, but it
        // makes the pass fail only while the analysis is running.
        if (call && prevNoFlushCall) {
            ReportAt(
                start, 41065,
                "Sequential calls where the first call is not flushed are GOOFY\nand prevent analyses and "
                "optmization");
            if (m_linker.IsAnalysisRunning())
                result = 1;
        }
        // A flushed call needs two atoms behind it: the first is the hop-off point and the second
        // the return point. With the basic spacer, extra = 1 gives exactly these two.
        if (call && flow.flush)
            ++extra;
        // The opcode before this one was not flushed, so its branch leaves after this opcode and
        // its spacers belong here. For an unflushed call followed by a plain opcode, the call gets
        // one spacer and the plain opcode two, the hop-off point and the return point.
        if (prevNoFlushGoto || prevNoFlushCall || prevNoFlushReturn)
            ++extra;
        // The additions stack up: a flushed goto in the delay slot of an unflushed call has extra
        // = 2 and so gets three spacers.
        if (isGoto && flow.flush)
            ++extra;
        Atom* last = spacerAfter(end);
        for (int32_t i = 0; i < extra; ++i)
            last = spacerAfter(last);
        prevNoFlushCall = call && !flow.flush;
        prevNoFlushGoto = isGoto && !flow.flush;
        prevNoFlushReturn = flow.kind == etpu_fit::FK_RETURN && !flow.flush;
        // Continue behind the new spacers. The flags set just above describe this opcode and are
        // read when the next one is handled.
        start = last;
    }
    for (Atom* start = nullptr; GetNextOpcodeAtom(start) == 0;) {
        Atom* end = GroupEnd(start);
        // The piece gets a spacer in front and a label behind, so that BuildPathing can draw an
        // edge around it from one to the other. Neither neighbour may be a piece of the opcode, or
        // BuildPathing ends the link.
        for (Atom* a = start;; a = a->next) {
            if (a->IsOpcode() && a->opcode && etpu_fit::ExecutesConditionally(*a->opcode)) {
                InsertNewAtomBefore(a)->SetTag(AT_SPACER, nullptr);
                Atom* label = InsertNewAtomAfter(a);
                // The counter is a member and keeps rising, so each join label made here gets its
                // own name and the label index can tell them apart.
                const std::string name =
                    "_AsceJoinLabel_0xC7E54C50_" + std::to_string(m_asceJoinLabels++) + "_";
                Atom::SetCodeLabel(0, name.c_str(), label, a->opcode->SourceFile().c_str(),
                                   a->opcode->SourceLine());
                // The group now ends at the label. Moving end along with it stops the walk there
                // instead of letting it run into the next opcode, and the outer loop then resumes
                // after the label.
                if (a == end)
                    end = label;
                a = label;
            }
            if (a == end)
                break;
        }
        start = end;
    }
    return result;
}

// Separates labels that stand side by side. Three in a row, A B C, become A, spacer, B, spacer, C,
// because the walk steps onto the new spacer and then meets B with C still behind it.
int32_t Optimizer::InsertLabelSpacers() {
    for (Atom* a = m_first; a && a->next; a = a->next)
        if (a->IsLabel() && a->next->IsLabel())
            InsertNewAtomAfter(a)->SetTag(AT_SPACER, nullptr);
    return 0;
}

void Optimizer::MarkOptDisableRegions() {
    // State 1 is inside a disabled region and 2 is outside. The begin tag itself gets 1 and the
    // end tag 2. Regions are not counted as nested: the first end tag closes the region, however
    // many begin tags came before. Zero is left for atoms that were not on the chain during this
    // walk.
    int32_t state = 2;
    for (Atom* a = m_first; a; a = a->next) {
        if (a->IsTagOf(AT_OPT_DISABLE_BEGIN))
            state = 1;
        else if (a->IsTagOf(AT_OPT_DISABLE_END))
            state = 2;
        a->optDisRegionState = state;
    }
}

bool Optimizer::IsInsideRegion(const Atom* atom) const {
    // An atom added after MarkOptDisableRegions still has state 0 and takes its answer from the
    // nearest neighbour that is marked or is a region tag. Looking backwards comes first: an atom
    // inserted between a begin tag and the code behind it finds state 1 and counts as inside.
    for (const Atom* a = atom; a; a = a->prev) {
        if (a->optDisRegionState != 0)
            return a->optDisRegionState == 1;
        if (a->IsTagOf(AT_OPT_DISABLE_BEGIN))
            return true;
        if (a->IsTagOf(AT_OPT_DISABLE_END))
            return false;
    }
    // Nothing before the atom decided it, so look ahead. Here the tags mean the reverse: meeting
    // an end tag first says that the atom lies inside a region, and a begin tag says that it lies
    // outside.
    for (const Atom* a = atom; a; a = a->next) {
        if (a->optDisRegionState != 0)
            return a->optDisRegionState == 1;
        if (a->IsTagOf(AT_OPT_DISABLE_END))
            return true;
        if (a->IsTagOf(AT_OPT_DISABLE_BEGIN))
            return false;
    }
    return false;
}

bool Optimizer::IsBoundaryBetween(const Atom* up, const Atom* down) const {
    // The index answers without a walk when it is active. The walk below must give the same answer
    // otherwise.
    if (m_chainIndex.Active())
        return m_chainIndex.AnyBetween(AT_OPT_BOUNDARY, up, down);
    // The caller need not know which atom comes first in memory. The first pass walks from up to
    // down and, if it runs off the chain, the second tries the other way round. Both end atoms are
    // included in the test for a boundary tag.
    for (int32_t pass = 0; pass < 2; ++pass) {
        const Atom* from = pass == 0 ? up : down;
        const Atom* to = pass == 0 ? down : up;
        bool boundary = false;
        for (const Atom* a = from; a; a = a->next) {
            boundary = boundary || a->IsTagOf(AT_OPT_BOUNDARY);
            if (a == to)
                return boundary;
        }
    }
    Fatal("The upStreamAtom is neither before, nor after a  downStreamAtom in memory");
}

bool Optimizer::IsBadBoundaryTraversed(const Atom* from, const Atom* to) const {
    if (from == nullptr || to == nullptr)
        Fatal("Bad atom passed to Optimizer::IsBadBoundaryTraversed()");
    // The from atom is tested but the to atom is not. HopOffPoint uses this to make sure that a
    // delay slot belongs to the same unit and function as the branch before it.
    for (const Atom* a = from; a && a != to; a = a->next)
        if (a->IsTagOf(AT_NEW_UNIT) || a->IsTagOf(AT_BREAKABLE) || a->IsTagOf(AT_FUNCTION_END))
            return true;
    return false;
}

// ------------------------------------------------------------------------------------------------
// Building the graph

void Optimizer::AddExePath(Atom* value, Atom* from, int32_t cost, Atom* to, int32_t type) {
    if (from == nullptr || to == nullptr)
        Fatal("Bad From or Too, Optimizer::AddExePath()");
    // The source atom can override the caller's cost: leaving a preload takes 3 steps and leaving
    // the last piece of an opcode takes 1. A passed cost therefore takes effect just for spacers,
    // labels, tags and inner pieces, which is why callers can pass 0 for ordinary links.
    if (from->IsPreload())
        cost = 3;
    else if (from->IsOpcode() && from->IsOpcodeEnd())
        cost = 1;
    // Several walks cross the same atoms, so a repeated edge is dropped here. The type is not
    // compared: if target, cost and value agree, the type of the first edge stays, which makes the
    // order of the calls matter. The value keeps calls apart from a plain jump to the same label,
    // since they carry their return point.
    for (const ExePath* p = from->OutPaths(); p; p = p->next)
        if (p->to == to && p->pathSteps == cost && p->pathValue == value)
            return;
    Atom::AddPath(type, from, to, cost, value);
}

namespace {

Atom* PreloadHopover(Atom* preload) {
    if (!preload->IsPreload())
        Fatal("Non preload passed to Optimizer::GetPreloadHopover()");
    // Looks at no more than four atoms after the preload. The first label among them is the
    // landing point; without one, it is the fourth atom, or null when the chain ends sooner.
    // Callers repeat this while the result is itself a preload.
    Atom* a = preload;
    for (int32_t i = 0; i < 4 && a; ++i) {
        a = a->next;
        if (a && a->IsLabel())
            return a;
    }
    return a;
}

} // namespace

int32_t Optimizer::ConnectToNextOpcode(Atom* from) {
    // Links atom to atom until the start of an opcode is reached. The from atom is exempt from the
    // stop test, so the walk also moves on when it begins on an opcode. Running out of chain first
    // returns 1, with the links made so far left in place.
    for (Atom* a = from; a && !(a != from && a->IsFullOpcode());) {
        Atom* n = a->next;
        while (n && n->IsPreload())
            n = PreloadHopover(n);
        if (n == nullptr)
            return 1;
        // A link found past the starting atom means that an earlier walk has already connected the
        // rest. The starting atom is left out of this test because it may have been linked for
        // another reason while what follows was not.
        if (a->HasOutPathTo(n) && a != from)
            return 0; // connected onwards before
        AddExePath(nullptr, a, 0, n, EP_NEXT);
        a = n;
    }
    return 0;
}

// Finds the atom from which a branch edge leaves. A flushed branch leaves right behind itself; an
// unflushed one first executes the next opcode, so its edge leaves behind that one. bad is set
// when there is no next opcode or it lies across a unit or function boundary. Null with bad unset
// means that the chain ends there.
Atom* Optimizer::HopOffPoint(Atom* start, Atom* end, bool flushed, bool& bad) {
    bad = false;
    if (flushed)
        return end->next;
    Atom* slot = end;
    if (GetNextOpcodeAtom(slot) != 0 || IsBadBoundaryTraversed(end, slot)) {
        bad = true;
        return nullptr;
    }
    (void)start;
    Atom* slotEnd = GroupEnd(slot);
    Atom* hop = slotEnd->next;
    // A conditionally executed piece at the end of the slot is followed by its join label. Going
    // one atom further puts the branch on a spacer, so that the label is not a join and a fork at
    // once.
    if (hop && GroupHas(slot, slotEnd, ExecutesConditionally))
        hop = hop->next;
    return hop;
}

int32_t Optimizer::PathOpcode(Atom* start, std::vector<Atom*>& doubleSeconds) {
    int32_t result = 0;
    Atom* end = GroupEnd(start);
    const etpu_fit::FlowInfo flow = FlowOf(start, end);
    const bool cof = IsChangeOfFlow(flow.kind);
    // Opcodes in this list are the second of two unflushed branches in a row. Their edge was drawn
    // when the first was handled, from a point inside the first one's destination, so their own
    // label or dispatch edges must not be added again.
    const bool isDoubleSecond =
        std::find(doubleSeconds.begin(), doubleSeconds.end(), start) != doubleSeconds.end();
    Atom* second = nullptr;
    etpu_fit::FlowInfo secondFlow;
    // An unflushed branch followed by another branch needs its own treatment, because the second
    // is fetched before the first takes effect. The tests below reject the pairs that cannot be
    // drawn: a second without a label, one with an unknown label, a flushed second, and a return
    // as the first.
    if (cof && !flow.flush) {
        Atom* n = end;
        if (GetNextOpcodeAtom(n) == 0) {
            secondFlow = FlowOf(n, GroupEnd(n));
            if (IsChangeOfFlow(secondFlow.kind)) {
                if (secondFlow.label.empty()) {
                    ReportAt(n, 14642,
                             "For sequential no_flush'd change of flow opcodes, second opcode must be a "
                             "jump or call");
                    return 1;
                }
                if (PathLabel(secondFlow.label) == nullptr) {
                    ReportAt(n, 58981,
                             "Unable to resolve jump/call destination '" + DisplayName(secondFlow.label) +
                                 "'");
                    doubleSeconds.push_back(n); // reported once: its own pathing skips the label
                    return 1;
                }
                if (secondFlow.flush) {
                    ReportAt(n, 55422,
                             "Sequential FLUSH, then NO_FLUSH, program-flow (seq) opcodes.\n"
                             "      **************************************************************\n"
                             "      The issue is that the destination of the first seq opcode\n"
                             "      becomes a NOP due to the no_flush of the second seq opcode.\n"
                             "      Your friendly analyzer manufacture recommends either that both\n"
                             "      seq's be flushed, or both seq's be no_flushed.\n"
                             "      **************************************************************");
                    return 1;
                }
                if (flow.kind == etpu_fit::FK_RETURN) {
                    ReportAt(start, 65002,
                             "A non-flushed return opcode followed by a change-of flow is not supported");
                    return 1;
                }
                second = n;
                doubleSeconds.push_back(n);
            }
        }
    }
    Atom* hop = nullptr;
    if (cof) {
        bool bad = false;
        hop = HopOffPoint(start, end, flow.flush, bad);
        if (bad || hop == nullptr) {
            ReportAt(
                start, 63871,
                "A non-flushed program-flow opcode occured at the end of a file or function\n      thereby "
                "causing a random opcode to be executed, YIKES!");
            return 1;
        }
    }
    // Also depends on the order of the FK_ values: the range covers plain and conditional gotos
    // and calls. Returns are connected later, by CheckStructuredReturns, and dispatches have their
    // own block below.
    const bool gotoOrCall = flow.kind >= etpu_fit::FK_GOTO && flow.kind <= etpu_fit::FK_CONDITIONAL_CALL;
    if (gotoOrCall && !isDoubleSecond) {
        if (flow.label.empty())
            Fatal("A jump to an address with no associated label\nhas been encountered.\nAll jump/call "
                  "destinations should have been label-ized");
        Atom* label = PathLabel(flow.label);
        if (label == nullptr) {
            ReportAt(start, 58981,
                     "Unable to resolve jump/call destination '" + DisplayName(flow.label) + "'");
            return 1;
        }
        const bool call = flow.kind == etpu_fit::FK_CALL || flow.kind == etpu_fit::FK_CONDITIONAL_CALL;
        // A call must enter a C function. The start mark may lie on the label or up to four atoms
        // before it, since other tags can stand between. A thread start met on the way is an
        // error, and a fork or join on an earlier atom ends the search because the atoms are then
        // no longer one straight run.
        if (call && !label->IsCFuncStart()) {
            bool ok = false;
            const Atom* a = label;
            for (int32_t i = 0; i < 5 && a && !ok; ++i, a = a->prev) {
                if (a->IsThreadStart()) {
                    ReportAt(start, 10916,
                             "A 'C' function ('" + DisplayName(flow.label) +
                                 "') cannot also be a thread (in an entry table)");
                    return 1;
                }
                if (a->IsCFuncStart())
                    ok = true;
                else if (a != label && (a->IsFork() || a->IsJoin()))
                    break;
            }
            if (!ok) {
                ReportAt(start, 20529,
                         "Call to a non 'C' function encountered, see #pragma mimic_c_func_start");
                return 1;
            }
        }
        // The second spacer from InsertCallReturnLabels. It is stored as the value of the edge, so
        // that the edge says where this particular call comes back to.
        Atom* returnPoint = call ? hop->next : nullptr;
        // A flush loses the slot behind the branch, which costs one more step. From the end of a
        // flushed goto the way is 1 step to the hop-off point and 1 to the label, 2 together;
        // unflushed, the slot opcode supplies the step and this edge costs 0.
        AddExePath(returnPoint, hop, flow.flush ? 1 : 0, label, flow.kind);
        if (ConnectToNextOpcode(label) != 0) {
            ReportAt(label, 51152, "Unable to resolve jump/call destination");
            return 1;
        }
        if (second != nullptr) {
            // The second branch takes effect one opcode into the first's destination.
            Atom* at = label;
            if (GetNextOpcodeAtom(at) != 0) {
                ReportAt(label, 54163, "No opcodes following destination label");
                return 1;
            }
            // The first opcode at the first branch's destination acts as the delay slot of the
            // second branch. The second edge thus leaves from the atom behind it, and that opcode
            // may not be a branch itself.
            Atom* atEnd = GroupEnd(at);
            if (IsChangeOfFlow(FlowOf(at, atEnd).kind)) {
                ReportAt(label, 32725,
                         "Sequential NO_FLUSH program-flow (seq) opcodes where the destination of the first "
                         "seq is "
                         "also a change of flow.");
                return 1;
            }
            Atom* target = PathLabel(secondFlow.label);
            if (atEnd->next)
                AddExePath(nullptr, atEnd->next, 1, target, secondFlow.kind);
            ConnectToNextOpcode(target);
        }
    }
    if ((flow.kind == etpu_fit::FK_DISPATCH_CALL || flow.kind == etpu_fit::FK_DISPATCH_JUMP) &&
        !isDoubleSecond) {
        Atom* tag = start->prev;
        // The dispatch start tag must lie between this opcode and the one before it. Stopping at
        // an opcode end keeps a dispatch from taking over the destinations of an earlier one.
        while (tag && !tag->IsTagOf(AT_DISPATCH_START) && !tag->IsOpcodeEnd())
            tag = tag->prev;
        if (tag == nullptr || !tag->IsTagOf(AT_DISPATCH_START)) {
            ReportAt(start, 62759, "Unable to ascertain dispatch opcode's possible destinations");
            return 1;
        }
        if (!tag->dispatchLabels)
            Fatal("Dispatch atom missing dispatch list");
        for (const std::string& name : *tag->dispatchLabels) {
            Atom* label = PathLabel(name);
            if (label == nullptr) {
                ReportAt(start, 23222,
                         name.empty() ? std::string("Label referenced by dispatch does not exist")
                                      : "Label '" + name + "' referenced by dispatch does not exist");
                return 1;
            }
            // Each listed label gets an edge from the same hop-off point. A name that is listed
            // twice still gives one edge, because AddExePath drops the repeat.
            AddExePath(flow.kind == etpu_fit::FK_DISPATCH_CALL ? hop->next : nullptr, hop, flow.flush ? 1 : 0,
                       label, flow.kind);
            if (ConnectToNextOpcode(label) != 0) {
                ReportAt(label, 46486, "Unable to resolve jump/call destination");
                return 1;
            }
        }
    }
    // The hop-off point of an unflushed branch can lie beyond the atoms that the fall-through walk
    // links, for example behind a join label. If neither side has been linked yet, tie it to the
    // atom before it, or the branch edge would start from an atom that nothing reaches.
    if (hop && hop->InPaths() == nullptr && hop->prev && hop->prev->OutPaths() == nullptr)
        AddExePath(nullptr, hop->prev, 0, hop, EP_NEXT);

    // Fall-through.
    const bool unconditional = flow.kind == etpu_fit::FK_RETURN || flow.kind == etpu_fit::FK_GOTO ||
                               flow.kind == etpu_fit::FK_CALL || flow.kind == etpu_fit::FK_DISPATCH_CALL ||
                               flow.kind == etpu_fit::FK_DISPATCH_JUMP;
    bool inSlot = false; // the delay slot of an unconditional no_flush change of flow
    if (Atom* before = GetPrevOpcodesFirstSubInstrMem(start)) {
        const etpu_fit::FlowInfo f = FlowOf(before, GroupEnd(before));
        // Conditional branches are left out: when one is not taken, execution goes on past the
        // slot. After an unconditional one the slot opcode does not run on into the code that
        // follows it in memory.
        inSlot = !f.flush && (f.kind == etpu_fit::FK_RETURN || f.kind == etpu_fit::FK_GOTO ||
                              f.kind == etpu_fit::FK_CALL || f.kind == etpu_fit::FK_DISPATCH_CALL ||
                              f.kind == etpu_fit::FK_DISPATCH_JUMP);
    }
    // An unflushed unconditional branch does fall through, into its slot; it is the slot opcode
    // that stops. When execution does not fall, the walk ends at end->next, which still links the
    // opcode to its hop-off point.
    const bool falls = flow.kind != etpu_fit::FK_END && !(unconditional && flow.flush) && !inSlot;
    Atom* stop = end->next;
    if (falls) {
        Atom* n = end;
        if (GetNextOpcodeAtom(n) != 0) {
            ReportAt(start, 48928,
                     "The last opcode in memory should be an end, return, etc, but it is not!\nThe thread of "
                     "execution "
                     "will likely go off in the weads, snake coder, eh.");
            result = 1;
            // With no stop atom the loop below links up to the end of the chain, so the rest of
            // the graph can still be built and further errors can be found in the same run.
            stop = nullptr;
        } else {
            stop = n;
        }
    }
    for (Atom* a = start; a && a != stop;) {
        Atom* n = a->next;
        while (n && n->IsPreload())
            n = PreloadHopover(n);
        if (n == nullptr)
            break;
        // Falling into a function-end tag must not lead into the next function. The edge goes back
        // instead, to the first label behind the nearest function-start tag above, as if a goto
        // stood there.
        if (n->IsTagOf(AT_FUNCTION_END)) {
            const Atom* up = nullptr;
            const Atom* down = nullptr;
            FindNearestAtomOfTypes(a, AT_FUNCTION_START, AT_FUNCTION_START, up, down);
            Atom* label = up ? const_cast<Atom*>(up)->next : nullptr;
            while (label && !label->IsLabel())
                label = label->next;
            if (label)
                AddExePath(nullptr, a, 0, label, EP_GOTO);
            break;
        }
        AddExePath(nullptr, a, 0, n, EP_NEXT);
        if (n == stop)
            break;
        a = n;
    }
    return result;
}

// Works from the index that BuildPathing fills at its start. A label put on the chain after that
// is not found until the next pathing.
Atom* Optimizer::PathLabel(const std::string& name) const {
    const auto it = m_labelIndex.find(name);
    return it == m_labelIndex.end() ? nullptr : it->second;
}

int32_t Optimizer::BuildPathing() {
    if (IsOptLogOn())
        m_linker.Print("BUILD:    Pathing-Main\n");
    m_labelIndex.clear();
    // Old edges are removed before anything is drawn, so a second pathing does not mix with the
    // first. If two labels share a name, emplace keeps the earlier one, and branches by that name
    // go there.
    for (Atom* a = m_first; a; a = a->next) {
        a->ClearPaths();
        if (a->IsLabel())
            m_labelIndex.emplace(a->labelName, a);
    }
    DiagCheckAtomMemChain();
    int32_t result = 0;
    // Preloads are linked before the opcodes, since PathOpcode hops over a preload and would
    // otherwise leave it without an edge of its own.
    for (Atom* a = m_first; a; a = a->next)
        if (a->IsPreload() && ConnectToNextOpcode(a) != 0) {
            ReportAt(a, 60628, "Unable to resolve jump/call destination");
            result = 1;
        }
    // Shared by the whole loop. Opcodes are visited in memory order, so the first branch of a pair
    // has entered the second before that one's turn comes.
    std::vector<Atom*> doubleSeconds;
    for (Atom* start = nullptr; GetNextOpcodeAtom(start) == 0;)
        if (PathOpcode(start, doubleSeconds) != 0)
            result = 1;
    for (Atom* a = m_first; a; a = a->next) {
        if (!a->IsOpcode() || !a->opcode || !etpu_fit::ExecutesConditionally(*a->opcode))
            continue;
        if (!a->prev || !a->next || a->prev->IsOpcode() || a->next->IsOpcode())
            Fatal("The ASCE's sub-instruction MUST be surrounded by non-sub instructions");
        // The edge for the case where the piece is not executed. Both ways must take the same
        // number of steps: if the piece ends its opcode, going through it costs 0 + 1, so the way
        // around costs 1. If it does not, both cost 0, and the step is counted at the real end.
        AddExePath(nullptr, a->prev, a->IsOpcodeEnd() ? 1 : 0, a->next, EP_NEXT);
        // An atom is expected to be either a fork or a join. The new edge can turn the spacer into
        // a fork and the label into a join, so both are tested after it is added.
        if (a->prev->IsFork() && a->prev->IsJoin())
            Fatal("ASCE's PREVIOUS opcode is both a fork and a join() ");
        if (a->next->IsFork() && a->next->IsJoin())
            Fatal("ASCE's NEXT opcode is both a fork and a join() ");
    }
    // These handler labels may have nothing that jumps or falls to them, in which case no earlier
    // walk has given them a way out. Linking them here connects the handler code for the later
    // walks.
    for (Atom* a = m_first; a; a = a->next)
        if (a->IsLabel() && a->OutPaths() == nullptr &&
            (a->labelName == "_Error_handler_entry" || a->labelName == "_Error_handler_fill_weeds" ||
             a->labelName == "_Error_handler_scm_off_weeds"))
            ConnectToNextOpcode(a);
    // The checks follow edges, so they run when the opcodes and preloads were pathed without
    // error. The order counts too: the first check adds the return edges, and a failure in one
    // keeps the later ones from running.
    if (result == 0 &&
        (CheckStructuredReturns() != 0 || CheckCallReentrance() != 0 || MarkMduOperations() != 0))
        result = 1;
    return result;
}

// ------------------------------------------------------------------------------------------------
// Structured-flow checks

int32_t Optimizer::ConnectReturnsOfCFunction(Atom* ret, Atom* hopOff, bool flushed) {
    // Searches back from the return for its function start. A unit tag, a function end or a
    // preload found first means that the return is outside a function.
    const Atom* fs = ret;
    while (fs && !fs->IsTagOf(AT_FUNCTION_START)) {
        if (fs->IsTagOf(AT_NEW_UNIT) || fs->IsTagOf(AT_FUNCTION_END) || fs->IsPreload()) {
            ReportAt(ret, 49214,
                     "Unstructured programming, 'seq return' encountered outside a 'c' function.");
            return 1;
        }
        fs = fs->prev;
    }
    if (fs == nullptr) {
        ReportAt(ret, 49214, "Unstructured programming, 'seq return' encountered outside a 'c' function.");
        return 1;
    }
    // The entry label may have other tags before it, so up to five atoms are skipped to find it.
    // Its in-paths are the list of callers.
    Atom* start = fs->next;
    for (int32_t i = 0; i < 5 && start && !start->IsCFuncStart(); ++i)
        start = start->next;
    if (start == nullptr || !start->IsCFuncStart())
        Fatal("Unable to find 'C' function entry point");
    Atom* from = hopOff;
    // A join label already has two edges coming in, and a return with several callers has several
    // going out. Moving on to the next atom keeps the label from being both join and fork.
    if (from->IsLabel() && from->next) {
        AddExePath(nullptr, from, 0, from->next, EP_NEXT);
        from = from->next;
    }
    int32_t result = 0;
    // The edges are copied first, because the loop adds edges to the graph and must not do so
    // while walking a live list.
    std::vector<const ExePath*> entries;
    for (const ExePath* p = start->InPaths(); p; p = p->next)
        entries.push_back(p);
    for (const ExePath* p : entries) {
        if (IsCallType(p->pathType)) {
            // The call edge leaves from the hop-off point, so the next atom is the return point
            // chosen in PathOpcode. A function with two callers gets two return edges here, each
            // with its own return point as the value.
            Atom* returnPoint = p->from->next;
            if (returnPoint == nullptr)
                continue;
            AddExePath(returnPoint, from, flushed ? 1 : 0, returnPoint, EP_RETURN);
            ConnectToNextOpcode(returnPoint);
        } else if (p->pathType == EP_GOTO || p->pathType == EP_COND_GOTO || p->pathType == EP_DISPATCH_JUMP) {
            // A jump to a function's entry is accepted just for names that the linker knows as
            // global fragments; from elsewhere it is an error, as the jump leaves no return point.
            if (!m_linker.IsGlobalFragmentName(start->labelName.c_str())) {
                ReportAt(p->from, 46196, "Cannot jump to a 'C' function, 'C' functions can only be called.");
                result = 1;
            }
        } else {
            bool thread = false;
            // From the last opcode that falls in: the tags of the function entered lie between.
            const Atom* code = p->from;
            while (code && !code->IsOpcode())
                code = code->prev;
            // What remains is code that falls into the function. Searching back from its last
            // opcode tells whether it belongs to a thread, which decides the message. The thread
            // test comes before the stop test, so an atom that carries both marks counts as a
            // thread.
            for (const Atom* a = code; a && !thread; a = a->prev) {
                if (a->IsThreadStart())
                    thread = true;
                if (a->IsCFuncStart() || a->IsTagOf(AT_FUNCTION_START) || a->IsTagOf(AT_NEW_UNIT))
                    break;
            }
            if (thread)
                ReportAt(start, 50175, "A thread drops into a 'C' function, this is not allowed.");
            else
                ReportAt(start, 33213, "Regular code drops into a 'C' function , this is not allowed.");
            result = 1;
        }
    }
    return result;
}

int32_t Optimizer::CheckStructuredReturns() {
    int32_t result = 0;
    for (Atom* start = nullptr; GetNextOpcodeAtom(start) == 0;) {
        Atom* end = GroupEnd(start);
        const etpu_fit::FlowInfo flow = FlowOf(start, end);
        if (flow.kind != etpu_fit::FK_RETURN)
            continue;
        bool bad = false;
        Atom* hop = HopOffPoint(start, end, flow.flush, bad);
        if (hop == nullptr)
            continue; // reported by the pathing
        bool structured = false;
        // The return's hop-off point must lie between a function-start tag above and a
        // function-end tag below, with no other unit or function boundary met first. The search
        // starts at the hop-off point so that a delay slot has to be inside the function as well.
        for (const Atom* a = hop; a; a = a->prev) {
            if (a->IsTagOf(AT_FUNCTION_START)) {
                structured = true;
                break;
            }
            if (a->IsTagOf(AT_NEW_UNIT) || a->IsTagOf(AT_FUNCTION_END) || a->IsPreload())
                break;
        }
        bool closed = false;
        for (const Atom* a = hop; a && structured; a = a->next) {
            if (a->IsTagOf(AT_FUNCTION_END)) {
                closed = true;
                break;
            }
            if (a->IsTagOf(AT_NEW_UNIT) || a->IsTagOf(AT_FUNCTION_START))
                break;
        }
        if (!structured || !closed) {
            ReportAt(start, 59505, "Unstructured return from call encountered");
            result = 1;
            continue;
        }
        if (ConnectReturnsOfCFunction(start, hop, flow.flush) != 0)
            result = 1;
    }
    // The register check follows paths to the returns, so it waits until the returns have been
    // connected without error.
    if (result == 0 && CheckRarWrites() != 0)
        result = 1;
    return result;
}

int32_t Optimizer::CheckRarWrites() {
    // The return address register is written by calls and by ALU results sent to it; mark those the
    // resource pass has not marked yet, so that the path check stops at the next writer.
    auto writesRar = [](const Atom* a) {
        return a->IsOpcode() && a->opcode &&
               (a->opcode->HasValue(EIV_ABD_RETURNADDR) || a->opcode->HasValue(EIV_JC_CALL) ||
                a->opcode->HasValue(EIV_RD_DISPATCH_CALL));
    };
    // This pass has to finish before the next loop starts: a path test on an early atom can reach
    // writers much further down the chain, and they must be marked by then.
    for (Atom* a = m_first; a; a = a->next)
        if (writesRar(a) && !a->IsWritten(RT_RAR)) {
            Resource_Record r = a->GetRecord(RT_RAR);
            r.write = 1;
            a->SetRecord(r);
        }
    int32_t result = 0;
    for (Atom* a = m_first; a; a = a->next) {
        // Keeps the explicit ALU writes to the register. Calls write it as part of their normal
        // work and are left out.
        if (!a->IsOpcode() || !a->opcode || !a->IsWritten(RT_RAR) || a->opcode->HasValue(EIV_JC_CALL) ||
            !a->opcode->HasValue(EIV_ABD_RETURNADDR))
            continue;
        // A write is accepted if it is in a coherent pair, in a restore region, or cannot reach a
        // return. One that does reach a return would change where the function goes back to.
        if (IsInCoherentPair(a) || IsInRarRestoreRegion(a) || !a->RarWriteReachesReturn(*this))
            continue;
        ReportAt(a, 49213, "Unstructured Return Address Register (RAR) write encountered");
        result = 1;
    }
    return result;
}

int32_t Optimizer::CheckCallReentrance() {
    // The flag is set before the work, so once it is set later pathings skip the check and get 0,
    // even if the first run reported an error.
    if (m_reentranceChecked)
        return 0;
    m_reentranceChecked = true;
    std::unordered_set<const Atom*> finished;
    std::vector<const Atom*> open;
    int32_t result = 0;
    // Follows every call out of the function that starts at the C-function start, depth first.
    auto verify = [&](auto&& self, const Atom* start) -> void {
        // Two sets of functions: open is the current chain of calls and finished holds those
        // already followed. If A and B both call D, D is walked once. If A calls B and B calls A,
        // the second A is found in open, reported as re-entrant and not followed, which also ends
        // the recursion.
        if (finished.count(start) != 0)
            return;
        if (std::find(open.begin(), open.end(), start) != open.end()) {
            ReportAt(start, 62310,
                     "Re-Entrant code is not optimizeable, function \"" + DisplayName(start->labelName) +
                         "\"");
            result = 1;
            return;
        }
        open.push_back(start);
        const Atom* up = nullptr;
        const Atom* down = nullptr;
        if (FindNearestAtomOfTypes(start, AT_FUNCTION_START, AT_FUNCTION_END, up, down) != 0) {
            ReportAt(start, 61504,
                     "Unstructured called function (if this is assembly, bracket the function with tags, " +
                         DisplayName(start->labelName));
            result = 1;
        } else {
            // Covers the whole span between the function's tags, whether or not an atom can be
            // reached from the entry. The search for the tags has succeeded, so running out of
            // chain before the end tag is an internal error.
            for (const Atom* a = up; a != down; a = a->next) {
                if (a == nullptr)
                    Fatal("Memory chain ends before function ends, VerifyNoReentranceInCall();");
                for (const ExePath* p = a->OutPaths(); p; p = p->next)
                    if (p->IsCFuncEntry(m_linker))
                        self(self, p->to);
            }
        }
        if (open.empty() || open.back() != start)
            Fatal("Unable to pop call, VerifyNoReentranceInCall()");
        open.pop_back();
        finished.insert(start);
    };
    for (const Atom* a = m_first; a; a = a->next)
        for (const ExePath* p = a->OutPaths(); p; p = p->next)
            if (p->IsCFuncEntry(m_linker))
                verify(verify, p->to);
    return result;
}

int32_t Optimizer::MarkMduOperations() {
    for (Atom* a = m_first; a; a = a->next) {
        if (!a->IsOpcode() || !a->opcode)
            continue;
        const ETpuOpcode& op = *a->opcode;
        if (op.IsMduOp()) {
            a->mduStart = 1;
            continue;
        }
        if (!op.HasValue(EIV_BCC_MAC_BUSY))
            continue;
        // A flag value of exactly 1 is dropped before 8 is set, while other values keep their
        // bits: 0 and 1 both become 8, and 4 becomes 12.
        auto setFlag = [a] { a->wctlFlags = (a->wctlFlags == 1 ? 0 : a->wctlFlags) | 8; };
        if (op.HasValue(EIV_BCF_FALSE)) {
            ReportAt(a, 68944,
                     "The MAC Busy-Loop is branching on false which is unusual,\nbut also prevents WCTL "
                     "calculation on the thread");
            setFlag();
            continue;
        }
        if (op.HasValue(EIV_FLS_NO_FLUSH)) {
            ReportAt(a, 31918,
                     "The MAC Busy-Loop is 'no_flush' which is unusual,\nbut also prevents WCTL "
                     "calculation on the thread");
            setFlag();
            continue;
        }
        etpu_fit::FlowInfo flow;
        etpu_fit::GetFlowInfo(op, flow);
        Atom* label = nullptr;
        Atom* up = a->prev;
        // Recognises a short wait loop, in which the branch target lies within the eleven atoms
        // before the branch. A branch to anywhere else is left in the graph as an ordinary one.
        for (int32_t i = 0; i < 11 && up && label == nullptr; ++i, up = up->prev)
            if (up->IsLabel() && up->labelName == flow.label)
                label = up;
        if (label == nullptr)
            continue;
        // The branch edge leaves from a spacer behind the opcode and not from the opcode itself.
        // The fork is therefore searched from this atom through the next six, and it must really
        // lead back to the label.
        Atom* fork = a;
        for (int32_t i = 0; i < 6 && fork && !fork->IsFork(); ++i)
            fork = fork->next;
        if (fork == nullptr || !fork->IsFork() || !fork->HasOutPathTo(label))
            continue;
        Atom::RemoveRoute(label, fork);
        // An edge is recorded twice, in the out list of its source and in the in list of its
        // target. The wait mark has to go on both records, or walks in the two directions would
        // disagree. The first edge into the fork is the one that gets marked.
        if (ExePath* in = fork->MutableInPaths()) {
            in->macBusyWait = 1;
            for (ExePath* out = in->from->MutableOutPaths(); out; out = out->next)
                if (out->to == fork) {
                    out->macBusyWait = 1;
                    break;
                }
        }
        a->macBusyWaitBranch = 1;
    }
    return 0;
}

// ------------------------------------------------------------------------------------------------
// Chain diagnostics

void Optimizer::DiagCheckAtomMemChain() const {
    // One walk over the chain: a long chain does not fit the caches, and each walk costs a miss per
    // atom. Each check keeps its first fault; the first check that found one reports it, as if the
    // checks had walked one after another.
    const char* volatileFault = nullptr;
    const char* linkFault = nullptr;
    const char* regionFault[4] = {};
    const Atom* volatileOpen = nullptr;
    const Atom* save[4] = {};
    const Atom* restore[4] = {};
    // BuildPathing calls this just after clearing the edges, so at that point it tests the links
    // and tags. Called on a built graph, it also tests that the edges agree in both directions.
    for (const Atom* a = m_first; a; a = a->next) {
        if (volatileFault == nullptr) {
            // Volatile regions do not nest: a start while another is open is a fault, and an end
            // must carry the same tag text as its start. After the first fault the tracking stops,
            // since what follows would be measured against a wrong state.
            if (a->IsTagOf(AT_VOLATILE_START)) {
                if (volatileOpen)
                    volatileFault = "Corrupted input file, Start tag mis-pairing";
                volatileOpen = a;
            } else if (a->IsTagOf(AT_VOLATILE_END)) {
                if (!volatileOpen || volatileOpen->tagText != a->tagText)
                    volatileFault = "Corrupted input file, Save End tag mis-pairing";
                volatileOpen = nullptr;
            }
        }
        if (linkFault == nullptr) {
            if (a->prev && a->prev->next != a)
                linkFault = "Bad PREV Atom Mem";
            else if (a->next && a->next->prev != a)
                linkFault = "Bad NEXT Atom Mem";
            // Each out edge needs a record in the in list of its target, and the loop below asks
            // the same of in edges. Code that removes an edge has to remove both records.
            for (const ExePath* p = a->OutPaths(); p && linkFault == nullptr; p = p->next) {
                bool found = false;
                for (const ExePath* q = p->to->InPaths(); q && !found; q = q->next)
                    found = q->from == a;
                if (!found)
                    linkFault = "A destination atom does not have this atom in its's back-path";
            }
            for (const ExePath* p = a->InPaths(); p && linkFault == nullptr; p = p->next) {
                bool found = false;
                for (const ExePath* q = p->from->OutPaths(); q && !found; q = q->next)
                    found = q->to == a;
                if (!found)
                    linkFault = "A source atom does not have this atom in its's forward-path";
            }
            if (linkFault == nullptr && a->IsFork() && a->IsJoin())
                linkFault = "An atom is both a fork and a join, DiagCheckAtomMemChain();";
        }
        if (!a->IsTagOf(AT_SAVE_RESTORE_REGION) || a->regionType < 1 || a->regionType > 4)
            continue;
        const int32_t k = a->regionType - 1;
        if (regionFault[k] != nullptr)
            continue;
        const bool isSave = a->regionSaveOrRestore == 1;
        // A reference to the slot for this kind, so saves and restores share the code below. They
        // are tracked apart for each of the four region types: a save may stay open while a
        // restore of the same type opens, but a second save of that type may not.
        const Atom*& open = isSave ? save[k] : restore[k];
        if (a->regionOpenClose == 1) {
            if (open)
                regionFault[k] = isSave ? "Corrupted input file, RAR Save Start tag mis-pairing"
                                        : "Corrupted input file, RAR Restore Start tag mis-pairing";
            open = a;
        } else {
            if (!open || open->tagText != a->tagText)
                regionFault[k] = isSave ? "Corrupted input file, RAR Save End tag mis-pairing"
                                        : "Corrupted input file, RAR Restore End tag mis-pairing";
            open = nullptr;
        }
    }
    // No end tag has closed the last start. This can be decided only after the walk.
    if (volatileFault == nullptr && volatileOpen)
        volatileFault = "Corrupted input file, a tag start/end pair is messint the end";
    if (volatileFault)
        Fatal(volatileFault);
    if (linkFault)
        Fatal(linkFault);
    // Region types are reported in order, and within a type a mis-pairing comes before a missing
    // end. A save left open in the first type is thus reported ahead of a mis-pairing in the
    // second.
    for (int32_t k = 0; k < 4; ++k) {
        if (regionFault[k])
            Fatal(regionFault[k]);
        if (save[k])
            Fatal("Corrupted input file, Save region missing end");
        if (restore[k])
            Fatal("Corrupted input file, Restore region missing end");
    }
}

// ------------------------------------------------------------------------------------------------
// Preparation of imported .COD code

namespace {

struct Cod_Opcode {
    Atom* first; // the opcode's first atom
    Atom* last;  // the atom that ends it
    // Counted from the start address in steps of 4 per opcode, whatever number of atoms the opcode
    // has.
    int32_t address;
};

// Builds the name from the address in lower-case hex without padding: 0x1a4 gives "_addr_0x1a4_".
// The longest result, with eight digits, fits well inside the buffer.
std::string CodAddressLabel(int32_t address) {
    char text[32];
    std::snprintf(text, sizeof text, "_addr_0x%0x_", static_cast<unsigned>(address));
    return text;
}

} // namespace

int32_t Optimizer::ResolveCodDispatches(int32_t codeStart) {
    for (Atom* begin = m_first; begin; begin = begin->next) {
        if (!begin->IsTagOf(AT_COD_START))
            continue;
        // The table is filled before any label or tag is inserted. Addresses come from the
        // position among the opcodes, so with a start of 0x100 the third opcode is at 0x108, and
        // later insertions do not shift it.
        std::vector<Cod_Opcode> ops;
        int32_t address = codeStart;
        Atom* first = nullptr;
        Atom* stop = begin->next;
        for (; stop && !stop->IsTagOf(AT_COD_STOP); stop = stop->next) {
            if (!stop->IsOpcode())
                continue;
            if (first == nullptr)
                first = stop;
            if (stop->IsOpcodeEnd()) {
                ops.push_back({first, stop, address});
                address += 4;
                first = nullptr;
            }
        }
        std::unordered_set<std::string> made; // lower case
        // The label at the opcode of the address, made once; false when no imported opcode lies there.
        auto labelAt = [&](const Atom* from, int32_t target, std::string& name) {
            name = CodAddressLabel(target);
            const auto at = std::find_if(ops.begin(), ops.end(),
                                         [&](const Cod_Opcode& o) { return o.address == target; });
            if (at == ops.end()) {
                ReportCod(
                    from, 26746,
                    "The imported COD file contains a jump, call, or dispatch with a destination\nthat is "
                    "not inside the .COD-imported code (in the weeds).");
                return false;
            }
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // Several branches can go to one address, but its label is made once. The name is
            // handed back either way, so each branch can refer to it.
            if (made.insert(lower).second) {
                Atom* label = InsertNewAtomBefore(at->first);
                Atom::SetCodeLabel(0, name.c_str(), label, at->first->opcode->SourceFile().c_str(),
                                   at->first->opcode->SourceLine());
            }
            return true;
        };
        auto isDispatch = [](const etpu_fit::FlowInfo& f) {
            return f.kind == etpu_fit::FK_DISPATCH_JUMP || f.kind == etpu_fit::FK_DISPATCH_CALL;
        };
        // 1. Plain branch addresses.
        for (const Cod_Opcode& op : ops) {
            // Branches that already have a label, or that have no address, need nothing here. For
            // the rest the label is made first and then written into the opcode, because
            // PathOpcode finds destinations by label name.
            const etpu_fit::FlowInfo flow = FlowOf(op.first, op.last);
            if (isDispatch(flow) || !flow.label.empty() || flow.address < 0 ||
                flow.kind < etpu_fit::FK_GOTO || flow.kind > etpu_fit::FK_CONDITIONAL_CALL)
                continue;
            std::string name;
            if (!labelAt(op.first, flow.address, name))
                return 1;
            const char* message = nullptr;
            for (Atom* a = op.first;; a = a->next) {
                if (a->IsOpcode() && a->opcode && a->opcode->HasField(EIF_BAF_13_0))
                    etpu_fit::SetFieldLabelByName("BAF_13_0_", *a->opcode, "", name.c_str(), 0, message);
                if (a == op.last)
                    break;
            }
        }
        // 2. Dispatches and the jump tables after them.
        for (size_t i = 0; i < ops.size(); ++i) {
            const etpu_fit::FlowInfo flow = FlowOf(ops[i].first, ops[i].last);
            if (!isDispatch(flow))
                continue;
            // The table is recognised by its position directly behind the dispatch, which assumes
            // one piece and a flush.
            if (!flow.flush || ops[i].first != ops[i].last) {
                ReportCod(
                    ops[i].first, 21090,
                    "A unsupported dispatch in the imported COD file has been detected.\nThe dispatch is "
                    "either not-flushed or contains multiple sub instructions,\nwhich does not follow the "
                    "pattern of the supported switch statemen");
                return 1;
            }
            size_t end = i + 1;
            while (end < ops.size()) {
                const etpu_fit::FlowInfo entry = FlowOf(ops[end].first, ops[end].last);
                // The table is the unbroken run of flushed opcodes whose first piece branches on
                // false. The first opcode that differs ends it, and at least one entry is
                // required.
                const bool onFalse =
                    ops[end].first->opcode && ops[end].first->opcode->HasValue(EIV_BCF_FALSE);
                if (!entry.flush || !onFalse)
                    break;
                ++end;
            }
            if (end == i + 1) {
                ReportCod(ops[i].first, 21863,
                          "A unsupported dispatch in the imported COD file has been detected.\nNo dispatch "
                          "destinations were detected,\nwhich does not follow the pattern of the supported "
                          "switch statement.");
                return 1;
            }
            std::vector<std::string> labels;
            for (size_t e = i + 1; e < end; ++e) {
                std::string name;
                // The entries themselves are the dispatch's destinations, not the places they jump
                // to. A dispatch at 0x200 with three entries gets labels at 0x204, 0x208 and
                // 0x20c.
                if (!labelAt(ops[i].first, ops[i].address + 4 * static_cast<int32_t>(e - i), name))
                    return 1;
                labels.push_back(name);
            }
            // Inserted directly before the dispatch, so it comes after any label made for that
            // address in the first step, and PathOpcode finds it on its way back without crossing
            // an opcode.
            Atom::SetDispatchStart(10, "", "", InsertNewAtomBefore(ops[i].first), labels);
            InsertNewAtomAfter(ops[end - 1].last)->SetTag(AT_DISPATCH_END, nullptr);
            // The loop's own increment then moves past the last table entry, so the table is not
            // examined for dispatches again.
            i = end - 1;
        }
        // Go on behind this block's stop tag. A further block gets its own table, which starts
        // again at codeStart. Without a stop tag the block ran to the end of the chain and there
        // is nothing left to search.
        begin = stop;
        if (begin == nullptr)
            break;
    }
    return 0;
}

// Unlike ReportAt, this raises an error and not an analysis message. Callers pass an opcode's
// atom; without opcode data the position becomes an empty file name and -3.
void Optimizer::ReportCod(const Atom* atom, int32_t id, const char* text) {
    File_Name name;
    name.set(atom->opcode ? atom->opcode->SourceFile().c_str() : "");
    m_linker.ReportLinkMessageAtFile(id, LINK_ERROR, name, atom->opcode ? atom->opcode->SourceLine() : -3,
                                     "%s", text);
}
