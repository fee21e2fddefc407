/*
 * Finds the longest execution path, in steps and RAM accesses, of each thread and C function, and
 * checks the figures against the limits asked for in the source. AnalyzeWctl drives the pass: it
 * resets the start atoms, has ComputeThreadLength walk their paths, then collects, excludes,
 * summarises and verifies in that order, since each stage reads what the one before left in
 * wctl.results. On a start atom, wctlFlags is 1 while the figures are still to be computed, 0 when
 * they hold, and otherwise tells why there are none. wctlValues holds steps and RAMs for paths
 * that end, then steps and RAMs for paths that return to a caller. Callees are computed on demand
 * during a caller's walk.
 */
#include "toolchain/link/optimiser/Wctl.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Symbol_Queries.h"
#include "toolchain/link/optimiser/Optimizer.h"

namespace {

// Class and member of a mangled name; false for a plain one.
bool Split(const std::string& name, std::string& cls, std::string& member) {
    // A cheap test that spares plain names the buffers and the demangling. On either false return
    // cls and member are left as they were.
    if (name.find("_OV613E_") == std::string::npos)
        return false;
    // DemangleName gets a single size for two output buffers, so both must be equally large.
    std::vector<char> a(name.size() + 1), b(name.size() + 1);
    if (Text::DemangleName(name.c_str(), a.data(), b.data(), a.size(), false) != 0)
        return false;
    cls = a.data();
    member = b.data();
    return true;
}

struct Pair {
    int32_t steps, rams;
};
// Steps decide and RAMs only break a tie: {10, 1} beats {9, 5}, and {10, 2} beats {10, 1}. Equal
// pairs are not larger, so the one found first is kept.
bool Larger(Pair a, Pair b) {
    return a.steps > b.steps || (a.steps == b.steps && a.rams > b.rams);
}

// The value 1 means "still to compute" and is no reason for a failure, so it is dropped before the
// first reason is added. Further reasons accumulate.
void SetStatus(Atom* a, int32_t bits) {
    if (a->wctlFlags == 1)
        a->wctlFlags = 0;
    a->wctlFlags |= bits;
}

bool IsCallPath(int32_t type) {
    return type == EP_CALL || type == EP_COND_CALL || type == EP_DISPATCH_CALL;
}

// The fields of the RAM-access group; the semaphore field alone is no access.
bool AccessesRam(const ETpuOpcode& op) {
    // Tested before the list, so an opcode with EIF_FL counts as no access even if it also has one
    // of the fields below.
    if (op.HasField(EIF_FL))
        return false;
    for (int32_t f : {EIF_AID_7_0, EIF_AID_6_0, EIF_AID_2_0, EIF_AID_6_0_ENGINE, EIF_RW, EIF_PD, EIF_RSIZ,
                      EIF_ZRO, EIF_STC})
        if (op.HasField(f))
            return true;
    return false;
}

int32_t MduLatency(const ETpuOpcode& op) {
    int32_t alu = 0;
    op.GetFieldValue(EIF_ALU, alu);
    return ETpuOpcode::MduLatencyOfAlu(alu);
}

// One branch of the walk, stopped just before it takes a path. Copies of it wait in the parked and
// pending lists, so it must carry all that the branch knows.
struct Walk_State {
    // The path to take next; its cost is not yet in steps.
    ExePath* path;
    int32_t steps;
    int32_t rams;
    // Steps until the running MDU operation ends, or -1 when none runs. A value of 0 still counts
    // as started, which keeps a busy wait from being reported as needless.
    int32_t mdu;
    // How often this path has gone round each loop it is in since it entered it.
    std::vector<std::pair<const Atom*, int32_t>> loops;
    // The countdown of an MDU operation that a merged path started, whose steps differ from this
    // state's by an odd number: its busy wait ends on the other parity of steps.
    int32_t mduOther = -1;
};

} // namespace

std::string WctlDisplayName(const std::string& name) {
    std::string cls, member;
    if (Split(name, cls, member))
        return cls + "::" + member;
    return name;
}

namespace {

// The longest countdown an MDU operation of the callee leaves when it returns: the latency of any MDU
// operation inside its function.
int32_t CalleeMduLatency(const Optimizer& o, const Atom* start) {
    const Atom* up = nullptr;
    const Atom* down = nullptr;
    if (o.FindNearestAtomOfTypes(start, AT_FUNCTION_START, AT_FUNCTION_END, up, down) != 0)
        return -1;
    // Stays -1 when the function has no MDU operation, the same value that Walk_State uses for an
    // idle MDU, so the caller can take a plain maximum.
    int32_t latency = -1;
    // Goes along the atom chain and not along the execution paths, so an operation far from the
    // return counts with its full latency. The result is an upper limit.
    for (const Atom* a = up; a && a != down; a = a->next)
        if (a->IsOpcode() && a->opcode && a->opcode->IsMduOp())
            latency = std::max(latency, MduLatency(*a->opcode));
    return latency;
}

} // namespace

// Sorts the linker's requests into force, verify and exclude lists and decides what each name
// refers to. It does the work once; LookupForcedWctl can therefore call it for each start, but
// requests added after the first call are not seen.
void Optimizer::ClassifyWctlRequests() {
    if (wctl.classified)
        return;
    wctl.classified = true;
    wctl.force.clear();
    wctl.verify.clear();
    wctl.exclude.clear();
    for (const Link_Wctl_Request& r : m_linker.wctlRequests) {
        Wctl_Request w;
        w.file = r.file;
        w.line = r.line;
        w.first = r.name;
        w.second = r.name2;
        // In the link request, first and second are the numbers for steps and RAMs; the names are
        // in name and name2.
        w.steps = r.first;
        w.rams = r.second;
        // An exclusion is matched by thread name alone, so it needs no kind.
        if (r.kind == LINK_WCTL_EXCLUDE) {
            wctl.exclude.push_back(w);
            continue;
        }
        // A global function is rewritten to the class name that CollectWctlResults gives such
        // functions, with its own name as the second part. VerifyWctlRequests can then match it
        // like a member.
        if (m_linker.IsGlobalNonThreadSymbol(w.first.c_str()) ||
            m_linker.IsGlobalFragmentName(w.first.c_str())) {
            w.kind = WCTL_THREAD;
            w.globalFunction = true;
            w.second = w.first;
            w.first = "Global Functions";
        } else if (!w.second.empty()) {
            // Two names may mean class and entry table or class and thread. Only the entry records
            // can tell: if one has this class and table the request is for the table, otherwise it
            // is taken as a thread.
            bool table = false;
            Entry_Record_Info info;
            for (int32_t counter = kEntryIteratorStart;
                 !table && m_linker.target.entryTables.GetNextEntryRecord(counter, info) == 0;)
                table = info.className && info.tableName && w.first == info.className &&
                        w.second == info.tableName;
            w.kind = table ? WCTL_TABLE : WCTL_THREAD;
        } else {
            w.kind = WCTL_CLASS;
        }
        (r.kind == LINK_WCTL_FORCE ? wctl.force : wctl.verify).push_back(w);
    }
}

// Puts figures forced by a request on the start and returns true, in which case no walk is needed.
// A request for the exact function wins over one for its class.
bool Optimizer::LookupForcedWctl(Atom* start) {
    if (start->labelName.empty())
        return false;
    ClassifyWctlRequests();
    std::string cls, member;
    const bool split = Split(start->labelName, cls, member);
    const Wctl_Request* classWide = nullptr;
    const Wctl_Request* found = nullptr;
    for (const Wctl_Request& r : wctl.force) {
        if (r.kind == WCTL_THREAD && r.globalFunction && !split && start->labelName == r.second) {
            found = &r;
            break;
        }
        if (r.kind == WCTL_THREAD && !r.globalFunction && split && cls == r.first && member == r.second) {
            found = &r;
            break;
        }
        // Only remembered, as an exact match may still follow. If several requests name the class,
        // the last one counts.
        if (r.kind == WCTL_CLASS && split && !cls.empty() && cls == r.first)
            classWide = &r;
    }
    if (found == nullptr)
        found = classWide;
    if (found == nullptr)
        return false;
    // The same figures serve for ending and for returning, so a caller can use a forced function
    // either way.
    start->wctlValues[0] = start->wctlValues[2] = found->steps;
    start->wctlValues[1] = start->wctlValues[3] = found->rams;
    if (start->wctlFlags == 1)
        start->wctlFlags = 0;
    return true;
}

// Stamps the paths that can be reached from the start without going into callees, and returns the
// stamp. ComputeThreadLength uses it to know which ways into a join it has to wait for.
int32_t Optimizer::MarkReachablePaths(Atom* start) {
    // A new number for each run makes older stamps invalid, so they need no clearing.
    const int32_t mark = m_walkCounter++;
    std::vector<ExePath*> work;
    ExePath* p = start->MutableOutPaths();
    while (p) {
        ExePath* followed = nullptr;
        // A path can be put on the work list more than once before it is walked; the second time
        // it already has the mark and is passed over.
        if (p->walkMark != mark) {
            p->walkMark = mark;
            // A path is held twice, once in the out list of its source and once in the in list of
            // its target. The copy in the in list must be stamped too, because joinComplete looks
            // only there.
            for (ExePath* q = p->to->MutableInPaths(); q; q = q->next)
                if (q->from == p->from && q->pathType == p->pathType && q->pathSteps == p->pathSteps)
                    q->walkMark = mark;
            Atom* at = p->to;
            for (bool moved = true; moved;) {
                moved = false;
                for (ExePath* q = at->MutableOutPaths(); q; q = q->next) {
                    // The callee is not entered: the search goes on from the return point, the
                    // atom after the call. The call path itself gets no mark here, so no join
                    // waits for it.
                    if (IsCallPath(q->pathType)) {
                        if (at->next) {
                            at = at->next;
                            moved = true;
                        }
                        break;
                    }
                    if (q->pathType == EP_RETURN)
                        break;
                    if (q->walkMark == mark)
                        continue;
                    if (followed == nullptr)
                        followed = q;
                    else
                        work.push_back(q);
                }
                if (moved && at->OutPaths() == nullptr)
                    break;
            }
        }
        if (followed == nullptr) {
            if (work.empty())
                break;
            followed = work.back();
            work.pop_back();
        }
        p = followed;
    }
    return mark;
}

// Walks the paths from start, keeping the largest figures of the branches that end and of those
// that return. Forks are taken one at a time and wait at joins, so that the code after a join is
// walked once with the longest state. The return value is 0 in all cases; the outcome is in
// wctlFlags and wctlValues.
int32_t Optimizer::ComputeThreadLength(Atom* start) {
    // This comes before the recursion test, so forcing the figures of one function in a recursive
    // ring gives the others a bound.
    if (LookupForcedWctl(start))
        return 0;
    // wctl.computing is the stack of starts being worked on. If A calls B and B calls A, the inner
    // call for A ends here with a status; B stops on that status, and then A stops on B's.
    if (std::find(wctl.computing.begin(), wctl.computing.end(), start) != wctl.computing.end()) {
        SetStatus(start, WCTL_UNBOUNDED_LOOP);
        return 0;
    }
    // Positions in the chain tell back paths from forward ones. The map is built on first use and
    // kept for later starts, so it must be cleared whenever the chain has changed, as AnalyzeWctl
    // does.
    if (wctl.order.empty()) {
        int32_t i = 0;
        for (const Atom* a = m_first; a; a = a->next)
            wctl.order[a] = i++;
    }
    // Must come before the walk, since joinComplete compares against this mark.
    const int32_t mark = MarkReachablePaths(start);
    // With no way out there is nothing to measure. The name, without its class and ignoring case,
    // is looked up among the declared threads just to choose which "unused" status applies.
    if (start->OutPaths() == nullptr) {
        std::string cls, member;
        const std::string name = Split(start->labelName, cls, member) ? member : start->labelName;
        bool declared = false;
        for (const Symbol* s : CollectThreads(m_linker))
            declared = declared || (s->m_name && strcasecmp(s->m_name, name.c_str()) == 0);
        SetStatus(start, declared ? WCTL_THREAD_UNUSED : WCTL_FUNCTION_UNUSED);
        return 0;
    }
    wctl.computing.push_back(start);
    // parked holds states waiting at a join for its other ways; pending holds forks that can be
    // walked at any time.
    std::vector<Walk_State> parked, pending;
    // The maxima start at kWctlNone, which must compare lower than a real figure. One that stays
    // there means that no branch finished in that manner.
    Pair endMax{kWctlNone, kWctlNone}, returnMax{kWctlNone, kWctlNone};
    Walk_State cur{start->MutableOutPaths(), 0, 0, -1, {}};
    int32_t stop = 0; // status bits that end the walk without figures

    auto position = [this](const Atom* a) {
        const auto it = wctl.order.find(a);
        return it == wctl.order.end() ? -1 : it->second;
    };
    // A loop's top: a join with a back path from further down the chain. Calls and returns are no back
    // paths: a function placed before its callers is entered from further down.
    std::unordered_map<const Atom*, bool> loopTops;
    auto isLoopTop = [&](const Atom* join) {
        const auto it = loopTops.find(join);
        if (it != loopTops.end())
            return it->second;
        bool top = false;
        if (join->IsJoin())
            for (const ExePath* q = join->InPaths(); q && !top; q = q->next)
                top = q->pathType != EP_RETURN && !IsCallPath(q->pathType) &&
                      position(q->from) > position(join);
        loopTops[join] = top;
        return top;
    };
    // Compares the ends and the cost, not the pointers, because the out-list and in-list copies of
    // a path are different objects.
    auto isParked = [&](const ExePath* q) {
        for (const Walk_State& s : parked)
            if (s.path->from == q->from && s.path->to == q->to && s.path->pathSteps == q->pathSteps)
                return true;
        return false;
    };
    // True when each other way into the join that this walk can reach is parked. Ways with another
    // mark belong to code this start does not reach, and waiting for them would never end.
    auto joinComplete = [&](const ExePath* first) {
        for (const ExePath* q = first->to->InPaths(); q; q = q->next) {
            if (q->from == first->from && q->pathSteps == first->pathSteps && q->pathType == first->pathType)
                continue;
            if (q->walkMark == mark && !isParked(q))
                return false;
        }
        return true;
    };

    for (;;) {
        ExePath* p = cur.path;
        Atom* dst = p->to;
        bool branchEnd = false;
        bool returned = false;
        bool dies = false; // a loop that has run its count: this path goes no further
        if (dst->IsJoin() && isLoopTop(dst)) {
            // Each path runs each loop to its count every time it enters it: N + 2 walks of the body.
            int32_t count = 0;
            // Without a known count the loop has no longest path, so the whole start is given up.
            if (GetLoopIterations(dst, count) != 0) {
                stop = WCTL_UNBOUNDED_LOOP;
                break;
            }
            auto it = std::find_if(cur.loops.begin(), cur.loops.end(),
                                   [&](const auto& l) { return l.first == dst; });
            if (it == cur.loops.end()) {
                cur.loops.push_back({dst, 0});
                it = cur.loops.end() - 1;
            }
            // Coming from above means a new entry, so an inner loop starts again for each round of
            // the outer one. With a count of 2, the entry gives the first walk of the body and the
            // back path is accepted at 0, 1 and 2, raising the counter to 3. The next time, 3 > 2
            // ends the branch after 4 walks. No figure is lost, because the way out of the loop
            // was forked off in each round.
            if (position(p->from) < position(dst))
                it->second = 0;
            else if (it->second > count)
                dies = true;
            else
                ++it->second;
        } else if (dst->IsJoin()) {
            // 1. A join takes the longest of the states that wait for it; the MDU keeps the latest end of
            // each parity of steps, since a busy wait of two steps a round ends on its own path's parity.
            // The parity is that of the step at which the path arrives, after its own path's cost.
            std::vector<std::pair<int32_t, int32_t>> mduEnds; // end, arrival of the path it waits on
            auto noteEnds = [&mduEnds](const Walk_State& s) {
                const int32_t arrival = s.steps + s.path->pathSteps;
                if (s.mdu >= 0)
                    mduEnds.emplace_back(s.steps + s.mdu, arrival);
                // The arrival is moved by one so that this end is sorted under the opposite parity
                // to the state's own.
                if (s.mduOther >= 0)
                    mduEnds.emplace_back(s.steps + s.mduOther, arrival + 1);
            };
            noteEnds(cur);
            // Runs backwards so that erasing an entry does not shift those still to be looked at.
            for (size_t i = parked.size(); i-- > 0;) {
                if (parked[i].path->to != dst)
                    continue;
                Walk_State s = std::move(parked[i]);
                parked.erase(parked.begin() + static_cast<std::ptrdiff_t>(i));
                noteEnds(s);
                // Each state arrives over its own path, whose cost counts: two arms that come equal to
                // their last paths differ by those paths.
                if (Larger({s.steps + s.path->pathSteps, s.rams},
                           {cur.steps + cur.path->pathSteps, cur.rams})) {
                    cur.steps = s.steps;
                    cur.rams = s.rams;
                    // The winner's path has to come along, as its cost and its busy wait are
                    // applied below; p is read again from cur.path for the same reason.
                    cur.path = s.path;
                    cur.loops = std::move(s.loops);
                }
            }
            int32_t sameEnd = -1;
            int32_t otherEnd = -1;
            const int32_t arrival = cur.steps + cur.path->pathSteps;
            // Say cur is at 10 with a path of 1 and an MDU countdown of 3, and a parked state is
            // at 8 with a path of 2 and a countdown of 6. The arrivals are 11 and 10 and the ends
            // 13 and 14. cur wins; its end has the same parity, and the parked one lands in
            // otherEnd.
            for (const auto& [end, base] : mduEnds) {
                int32_t& slot = (base - arrival) % 2 == 0 ? sameEnd : otherEnd;
                slot = std::max(slot, end);
            }
            // Turns the end steps back into countdowns from cur.steps; an end that is already past
            // becomes -1. In the example above mdu is 3 and mduOther 4.
            cur.mdu = sameEnd >= 0 && sameEnd - cur.steps >= 0 ? sameEnd - cur.steps : -1;
            cur.mduOther = otherEnd >= 0 && otherEnd - cur.steps >= 0 ? otherEnd - cur.steps : -1;
            p = cur.path;
        }
        if (!dies) {
            // 2. and 3. The path's cost, and the rest of the MDU's time on a busy-wait path.
            cur.steps += p->pathSteps;
            // Time on the path also runs for the MDU. The floor of -1 marks it as idle, however
            // far the path goes beyond the end.
            if (cur.mdu >= 0)
                cur.mdu = std::max(-1, cur.mdu - p->pathSteps);
            if (cur.mduOther >= 0)
                cur.mduOther = std::max(-1, cur.mduOther - p->pathSteps);
            if (p->macBusyWait) {
                if (cur.mdu >= 0 || cur.mduOther >= 0) {
                    // The other parity's wait ends on an odd count of steps from here.
                    const int32_t same = cur.mdu >= 0 ? (cur.mdu + 1) & 14 : 0;
                    const int32_t other = cur.mduOther >= 0 ? cur.mduOther | 1 : 0;
                    cur.steps += std::max(same, other);
                    // The wait lasts until the operation is done, so nothing is left to count down
                    // on either parity.
                    cur.mdu = -1;
                    cur.mduOther = -1;
                } else {
                    ReportWarningAt(
                        p->from, 13419,
                        "The MDU is idle and a mac-busy-loop has been encountered,\nLike checking to see "
                        "if the light is green at a stop sign.");
                }
            }
            // Remembered so that CheckLoopIterationPragmas can tell a tag the walk went past
            // without use from one in code that was never walked.
            if (dst->IsTagOf(AT_LOOP_ITERATIONS))
                wctl.passedLoopTags.insert(dst);
            // 4. The destination's instruction.
            if (dst->IsOpcode() && dst->opcode) {
                if (AccessesRam(*dst->opcode))
                    ++cur.rams;
                if (dst->opcode->IsMduOp()) {
                    if (!dst->mduStart) {
                        stop = WCTL_UNMARKED_MDU;
                        break;
                    }
                    // Set after the path's own steps were taken off, so the operation begins with
                    // its full latency.
                    cur.mdu = MduLatency(*dst->opcode);
                }
            }
            // 5. A call adds the callee's own figures.
            if (p->IsCFuncEntry(m_linker)) {
                // Computes the callee the first time it is met, which makes the order of the
                // starts in the chain irrelevant. This call uses the same wctl.computing stack, by
                // which recursion is found.
                if (dst->wctlFlags == 1)
                    ComputeThreadLength(dst);
                // Without figures for the callee there can be none for the caller, so its status
                // is passed up.
                if (dst->wctlFlags != 0) {
                    stop = dst->wctlFlags;
                    break;
                }
                // The callee may end the thread itself. With 12 steps so far and a callee that
                // ends after 20, the thread may end after 32; this is only a candidate, and the
                // walk here goes on.
                if (dst->wctlValues[0] != kWctlNone) {
                    const Pair candidate{dst->wctlValues[0] + cur.steps, dst->wctlValues[1] + cur.rams};
                    if (Larger(candidate, endMax))
                        endMax = candidate;
                }
                if (dst->wctlValues[2] != kWctlNone) {
                    // The caller's countdown less the callee's steps, or what an MDU operation of the
                    // callee leaves, whichever is larger.
                    const int32_t returnSteps = dst->wctlValues[2];
                    cur.steps += returnSteps;
                    cur.rams += dst->wctlValues[3];
                    // With 6 steps left on the countdown and a callee that returns after 4, 2
                    // remain; if the callee can leave an operation of latency 4, the result is 4.
                    const int32_t left = cur.mdu >= 0 ? cur.mdu - returnSteps : -1;
                    cur.mdu = std::max(left, CalleeMduLatency(*this, dst));
                    if (cur.mdu < 0)
                        cur.mdu = -1;
                    cur.mduOther = cur.mduOther >= 0 ? std::max(-1, cur.mduOther - returnSteps) : -1;
                }
            }
            // 6. Stops.
            if (dst == start) {
                stop = WCTL_UNBOUNDED_LOOP;
                break;
            }
            // 7. Where the branch goes on.
            Atom* at = dst;
            if (p->pathType == EP_RETURN) {
                // A return is entered in the return figures, so a caller can add them and
                // continue; other ends go to the end figures.
                branchEnd = returned = true;
            } else if ((p->pathType == EP_GOTO || p->pathType == EP_COND_GOTO ||
                        p->pathType == EP_DISPATCH_JUMP) &&
                       dst->IsCFuncStart()) {
                // A jump to a C function start does not come back, so the function's body is not
                // walked as part of this start.
                branchEnd = true;
            } else if (IsCallPath(p->pathType)) {
                // After a call the walk goes on at the atom behind it, not inside the callee.
                at = p->from->next;
            }
            // 8. The next path; the others wait at their join or for their turn.
            if (!branchEnd) {
                ExePath* first = at ? at->MutableOutPaths() : nullptr;
                if (first == nullptr) {
                    branchEnd = true;
                } else {
                    // Each further way out gets its own copy of the state, loop counters included,
                    // so branches cannot disturb one another's counts.
                    for (ExePath* q = first->next; q; q = q->next) {
                        // A loop top is not waited for: its back path can arrive only after the
                        // loop has been entered, so parking there would block the walk. Such paths
                        // go to pending.
                        const bool waits = q->to->IsJoin() && !isLoopTop(q->to) && !IsCallPath(q->pathType) &&
                                           q->pathType != EP_RETURN;
                        (waits ? parked : pending)
                            .push_back({q, cur.steps, cur.rams, cur.mdu, cur.loops, cur.mduOther});
                    }
                    const bool waits = first->to->IsJoin() && !isLoopTop(first->to) &&
                                       !IsCallPath(first->pathType) && first->pathType != EP_RETURN;
                    // When the last way arrives it goes straight on; the states parked at the join
                    // are merged at the head of the next round.
                    if (!waits || joinComplete(first)) {
                        cur.path = first;
                        continue;
                    }
                    // The join still lacks a way, and one of the pending forks may be the one that
                    // leads to it.
                    if (!pending.empty()) {
                        parked.push_back({first, cur.steps, cur.rams, cur.mdu, cur.loops, cur.mduOther});
                        cur = std::move(pending.back());
                        pending.pop_back();
                        continue;
                    }
                    const ExePath* via = nullptr;
                    for (size_t i = parked.size(); i-- > 0 && via == nullptr;)
                        if (joinComplete(parked[i].path))
                            via = parked[i].path;
                    if (via != nullptr) {
                        // The walk goes on there with this state; the merge there takes the larger.
                        parked.push_back({first, cur.steps, cur.rams, cur.mdu, cur.loops, cur.mduOther});
                        cur.path = const_cast<ExePath*>(via);
                        continue;
                    }
                    // Nothing else can arrive first: go on without waiting.
                    cur.path = first;
                    continue;
                }
            }
            // 9. A branch ends.
            if (Larger({cur.steps, cur.rams}, returned ? returnMax : endMax))
                (returned ? returnMax : endMax) = {cur.steps, cur.rams};
        }
        // Pending forks go before parked states, because they may still complete the joins at
        // which those wait.
        if (!pending.empty()) {
            cur = std::move(pending.back());
            pending.pop_back();
            continue;
        }
        // States still waiting at a join whose other paths never came go on from there.
        if (parked.empty())
            break;
        cur = std::move(parked.back());
        parked.pop_back();
    }
    // The walk's breaks all lead here, so the entry is removed on failure as well; if it stayed, a
    // later call would be taken for recursion.
    wctl.computing.pop_back();
    if (stop != 0) {
        SetStatus(start, stop);
        return 0;
    }
    start->wctlValues[0] = endMax.steps;
    start->wctlValues[1] = endMax.steps == kWctlNone ? kWctlNone : endMax.rams;
    start->wctlValues[2] = returnMax.steps;
    start->wctlValues[3] = returnMax.steps == kWctlNone ? kWctlNone : returnMax.rams;
    // With the marker gone and no status set, wctlFlags is 0, which callers read as "the figures
    // hold".
    if (start->wctlFlags == 1)
        start->wctlFlags = 0;
    return 0;
}

// Compares the end figures if both have one above 0, otherwise the return figures on the same
// condition. The two kinds are not mixed: if one start only ends and the other only returns, the
// result is 1 and secondShorter stays false. Equal lengths also give false, with 0 returned.
int32_t Optimizer::CompareThreadLengths(Atom* first, Atom* second, bool& secondShorter) {
    for (Atom* a : {first, second})
        if (a->wctlFlags == 1)
            ComputeThreadLength(a);
    secondShorter = false;
    if (first->wctlValues[0] > 0 && second->wctlValues[0] > 0) {
        secondShorter = second->wctlValues[0] < first->wctlValues[0];
        return 0;
    }
    if (first->wctlValues[2] > 0 && second->wctlValues[2] > 0) {
        secondShorter = second->wctlValues[2] < first->wctlValues[2];
        return 0;
    }
    return 1;
}

// An opcode atom is reported at its instruction's source position, other atoms at their own. A
// null atom is allowed and gives an empty file name.
void Optimizer::ReportWarningAt(const Atom* atom, int32_t id, const char* text) {
    std::string file;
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
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    m_linker.ReportLinkMessageAtFile(id, LINK_WARNING, name, line, "%s", text);
}

// ------------------------------------------------------------------------------------------------
// The pass

void Optimizer::CheckLoopIterationPragmas(bool after) {
    bool inFunction = false;
    for (const Atom* a = m_first; a; a = a->next) {
        if (a->IsTagOf(AT_FUNCTION_START))
            inFunction = true;
        else if (a->IsTagOf(AT_FUNCTION_END))
            inFunction = false;
        if (!a->IsTagOf(AT_LOOP_ITERATIONS))
            continue;
        File_Name file;
        file.set(a->srcFile.c_str());
        if (!after && !inFunction)
            m_linker.ReportLinkMessageAtFile(
                63865, LINK_ERROR, file, a->srcLine,
                "A #pragma loop iteration has been encountered outside a function");
        // Only a tag some walk went past can have been left unused by it.
        if (after && a->loopJoinAtom == nullptr && wctl.passedLoopTags.count(a) != 0)
            m_linker.ReportLinkMessageAtFile(63865, LINK_ERROR, file, a->srcLine,
                                             "Unused #pragma loop iteration");
    }
}

// Entries are kept in the order they come; CollectWctlResults groups them once all are in.
void Optimizer::AddWctlResult(const Wctl_Result& entry) {
    wctl.results.push_back(entry);
}

namespace {

// The grouped list: every class in the order it first came, "Global Functions" last; under each its
// tables in the order they first came, and under each table its threads, a name once.
std::vector<Wctl_Result> GroupWctlResults(std::vector<Wctl_Result> entries) {
    // Holds positions in entries instead of copies; names makes a thread appear once in this
    // table, with the figures of its first entry.
    struct Table_Group {
        Wctl_Result header;
        std::vector<size_t> threads;
        std::unordered_set<std::string> names;
    };
    // tableAt maps a name to an index because tables moves its elements when it grows, which would
    // break pointers.
    struct Class_Group {
        Wctl_Result header;
        std::vector<Table_Group> tables;
        std::unordered_map<std::string, size_t> tableAt;
    };
    std::vector<Class_Group> classes;
    std::unordered_map<std::string, size_t> classAt;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Wctl_Result& e = entries[i];
        // try_emplace returns the index already stored if the class is known; only a new class
        // takes the next free one and gets a header.
        const auto [c, newClass] = classAt.try_emplace(e.className, classes.size());
        if (newClass) {
            Class_Group g;
            g.header.kind = WCTL_CLASS;
            g.header.className = e.className;
            g.header.cFunction = e.cFunction;
            g.header.start = e.start;
            classes.push_back(std::move(g));
        }
        Class_Group& cls = classes[c->second];
        const auto [t, newTable] = cls.tableAt.try_emplace(e.tableName, cls.tables.size());
        if (newTable) {
            Table_Group g;
            g.header.kind = WCTL_TABLE;
            g.header.className = e.className;
            g.header.tableName = e.tableName;
            g.header.cFunction = e.cFunction;
            g.header.start = e.start;
            cls.tables.push_back(std::move(g));
        }
        Table_Group& table = cls.tables[t->second];
        // The set belongs to one table, so a thread named in two tables is listed under both.
        if (table.names.insert(e.threadName).second)
            table.threads.push_back(i);
    }
    std::vector<Wctl_Result> list;
    list.reserve(entries.size() + classes.size() * 2);
    auto emit = [&](Class_Group& g) {
        list.push_back(std::move(g.header));
        for (Table_Group& t : g.tables) {
            list.push_back(std::move(t.header));
            // Moving is possible because each entry was filed under exactly one class and table.
            for (size_t i : t.threads)
                list.push_back(std::move(entries[i]));
        }
    };
    const auto global = classAt.find("Global Functions");
    for (size_t i = 0; i < classes.size(); ++i)
        if (global == classAt.end() || i != global->second)
            emit(classes[i]);
    if (global != classAt.end())
        emit(classes[global->second]);
    return list;
}

} // namespace

// Turns the figures on the start atoms into list entries, one for each table a thread is used in,
// and has them grouped. It needs the final wctlValues and wctlFlags, so the walks must be over.
void Optimizer::CollectWctlResults() {
    wctl.results.clear();
    // Each thread label's entries, class and table, in entry order; a repeat of the one before dropped.
    struct Entry_Of {
        std::string cls, table;
    };
    std::unordered_map<std::string, std::vector<Entry_Of>> entriesOf;
    {
        Entry_Record_Info info;
        for (int32_t counter = kEntryIteratorStart;
             m_linker.target.entryTables.GetNextEntryRecord(counter, info) == 0;) {
            if (!info.thread)
                continue;
            std::vector<Entry_Of>& list = entriesOf[info.thread];
            Entry_Of e{info.className ? info.className : "", info.tableName ? info.tableName : ""};
            // Drops only direct repeats, which keeps the lists short; GroupWctlResults removes the
            // remaining duplicates.
            if (!list.empty() && list.back().cls == e.cls && list.back().table == e.table)
                continue;
            list.push_back(std::move(e));
        }
    }
    for (const Atom* a = m_first; a; a = a->next) {
        if (!a->IsThreadOrCFuncStart())
            continue;
        Wctl_Result r;
        r.kind = WCTL_THREAD;
        r.start = a;
        r.endSteps = a->wctlValues[0];
        r.endRams = a->wctlValues[1];
        r.returnSteps = a->wctlValues[2];
        r.returnRams = a->wctlValues[3];
        r.status = a->wctlFlags;
        if (a->IsCFuncStart()) {
            // A start whose label is a global thread name is not listed as a function.
            if (m_linker.IsGlobalThreadName(a->labelName.c_str()))
                continue;
            std::string cls, member;
            r.cFunction = true;
            r.threadName = a->labelName;
            if (Split(a->labelName, cls, member)) {
                r.className = cls;
                r.tableName = "Member Functions";
            } else {
                // Class and table get the same name, by which DiscoverThreadLength knows that the
                // table header would just repeat the class header.
                r.className = r.tableName = "Global Functions";
            }
            AddWctlResult(r);
            continue;
        }
        std::string user;
        // The user's label is for display and matching; the entry records are looked up by the
        // atom's own label.
        r.threadName = FindUserThreadLabel(m_linker, a->labelName.c_str(), user) == 0 ? user : a->labelName;
        const auto it = entriesOf.find(a->labelName);
        // A thread that no entry record uses gets no line, so neither the summary nor a
        // verification sees it.
        if (it == entriesOf.end())
            continue;
        for (const Entry_Of& e : it->second) {
            r.className = e.cls;
            r.tableName = e.table;
            AddWctlResult(r);
        }
    }
    wctl.results = GroupWctlResults(std::move(wctl.results));
}

// Has to run before SummarizeWctlResults, which leaves excluded threads out of the maxima. The
// name must match a thread entry exactly, and the first such entry is marked.
void Optimizer::ApplyWctlExclusions() {
    for (const Wctl_Request& x : wctl.exclude) {
        auto it = std::find_if(wctl.results.begin(), wctl.results.end(), [&](const Wctl_Result& r) {
            return r.kind == WCTL_THREAD && r.threadName == x.first;
        });
        if (it != wctl.results.end()) {
            it->excluded = true;
            continue;
        }
        File_Name file;
        file.set(x.file.c_str());
        m_linker.ReportLinkMessageAtFile(48551, LINK_ERROR, file, x.line,
                                         "Unable to find thread '%s' to exclude from WCT",
                                         WctlDisplayName(x.first).c_str());
    }
}

// Relies on the grouped order, header before members: one pass remembers the latest class and
// table header and raises both from each thread. C functions are left out, so they do not count as
// a class's worst thread.
void Optimizer::SummarizeWctlResults() {
    Wctl_Result* classHeader = nullptr;
    Wctl_Result* tableHeader = nullptr;
    for (Wctl_Result& r : wctl.results) {
        if (r.kind == WCTL_CLASS) {
            classHeader = &r;
            tableHeader = nullptr;
            continue;
        }
        if (r.kind == WCTL_TABLE) {
            tableHeader = &r;
            continue;
        }
        if (r.cFunction)
            continue;
        const Pair larger = Larger({r.returnSteps, r.returnRams}, {r.endSteps, r.endRams})
                                ? Pair{r.returnSteps, r.returnRams}
                                : Pair{r.endSteps, r.endRams};
        for (Wctl_Result* h : {classHeader, tableHeader}) {
            if (h == nullptr)
                continue;
            // Also done for an excluded thread, so its failure still shows on the headers; only
            // its length is ignored.
            h->status |= r.status;
            if (!r.excluded && Larger(larger, {h->endSteps, h->endRams})) {
                h->endSteps = r.endSteps;
                h->endRams = r.endRams;
                h->start = r.start;
            }
        }
    }
    // A second pass is needed because a table's maximum is known only after its last thread.
    // Threads that tie on steps are all marked.
    tableHeader = nullptr;
    for (Wctl_Result& r : wctl.results) {
        if (r.kind == WCTL_TABLE)
            tableHeader = &r;
        else if (r.kind == WCTL_CLASS)
            tableHeader = nullptr;
        else if (!r.cFunction && tableHeader && r.endSteps == tableHeader->endSteps)
            r.worst = true;
    }
}

void Optimizer::VerifyWctlRequests() {
    ClassifyWctlRequests();
    for (const Wctl_Request& v : wctl.verify) {
        File_Name file;
        file.set(v.file.c_str());
        const Wctl_Result* match = nullptr;
        for (const Wctl_Result& r : wctl.results) {
            if (r.kind != v.kind || r.className != v.first)
                continue;
            if (v.kind == WCTL_TABLE && r.tableName != v.second)
                continue;
            if (v.kind == WCTL_THREAD) {
                std::string cls, member;
                // The class was already compared through className, so only the member part of a
                // mangled name is left to check.
                const std::string name = Split(r.threadName, cls, member) ? member : r.threadName;
                if (name != v.second)
                    continue;
            }
            match = &r;
            break;
        }
        auto error = [&](int32_t id, const char* text) {
            m_linker.ReportLinkMessageAtFile(id, LINK_ERROR, file, v.line, "%s", text);
        };
        if (match == nullptr) {
            error(77224, "Invalid class/thread/entry Table Name");
            continue;
        }
        const int32_t status = match->status;
        // A status can hold several bits, above all on a header that gathers them from its
        // threads. The order here decides which single error is reported, with "unused" first.
        if (status & WCTL_FUNCTION_UNUSED) {
            error(66589, "the function is not used, therefore verify_wctl(); fails");
        } else if (status & WCTL_THREAD_UNUSED) {
            error(77705, "the thread is not used, therefore verify_wctl(); fails");
        } else if (status & (WCTL_UNBOUNDED_LOOP | WCTL_LOOP_WHILE_PENDING)) {
            error(36459,
                  "the thread has a loop which is not supported in wctl, therefore verify_wctl(); fails");
        } else if (status != 0) {
            error(63956, "Could not analyze thread, therefore verification fails");
        } else {
            // The limit has to cover both ways of finishing, so the larger pair is checked.
            const Pair actual =
                Larger({match->returnSteps, match->returnRams}, {match->endSteps, match->endRams})
                    ? Pair{match->returnSteps, match->returnRams}
                    : Pair{match->endSteps, match->endRams};
            bool steps = false, rams = false;
            // In exact mode a shorter result fails too. Otherwise, with 20 steps and 3 RAMs
            // allowed, 19 and 9 passes, 20 and 4 fails on RAMs, and 21 and 1 fails on steps: RAMs
            // matter only when the steps are equal.
            if (wctl.exact) {
                steps = actual.steps != v.steps;
                rams = actual.rams != v.rams;
            } else {
                steps = actual.steps > v.steps;
                rams = actual.steps == v.steps && actual.rams > v.rams;
            }
            if (!steps && !rams)
                continue;
            std::string startFile;
            int32_t startLine = -3;
            if (match->start) {
                startFile = match->start->srcFile;
                startLine = match->start->srcLine;
            }
            m_linker.ReportLinkMessageAtFile(
                steps ? 82542 : 95236, LINK_ERROR, file, v.line,
                "#pragma verify_wctl %s%s%s Failure\n%s%s      Allowed WC Steps: %4d\n      Actual  WC "
                "Steps: %4d\n"
                "      Allowed WC RAM's: %4d\n      Actual  WC RAM's: %4d\n      File \"%s\" line %d",
                v.first.c_str(), v.second.empty() ? "" : "::", v.second.c_str(),
                steps ? "      Maximum thread length exceeded\n" : "",
                rams ? "      Maximum RAM accesses exceeded\n" : "", static_cast<int>(v.steps),
                static_cast<int>(actual.steps), static_cast<int>(v.rams), static_cast<int>(actual.rams),
                startFile.c_str(), static_cast<int>(startLine));
        }
    }
}

// Runs the whole pass. Failures are reported as link messages and kept as status on the entries;
// the return value is 0 regardless.
int32_t Optimizer::AnalyzeWctl() {
    ClassifyWctlRequests();
    CheckLoopIterationPragmas(false);
    wctl.order.clear();
    wctl.passedLoopTags.clear();
    // Figures kept from before optimisation and placement are stale: every start is computed afresh.
    for (Atom* a = m_first; a; a = a->next)
        if (a->IsThreadOrCFuncStart()) {
            for (int32_t& v : a->wctlValues)
                v = kWctlNone;
            a->wctlFlags = 1;
        }
    // A separate loop, because computing one start may also compute callees further down the
    // chain; resetting in the same loop would wipe those or read their old figures. Starts already
    // done as callees no longer have the flag 1 and are skipped.
    for (Atom* a = m_first; a; a = a->next) {
        if (!a->IsThreadOrCFuncStart())
            continue;
        if (wctl.disabled)
            SetStatus(a, WCTL_DISABLED);
        else if (a->wctlFlags == 1)
            ComputeThreadLength(a);
    }
    CollectWctlResults();
    ApplyWctlExclusions();
    SummarizeWctlResults();
    VerifyWctlRequests();
    CheckLoopIterationPragmas(true);
    return 0;
}

// Steps through the results: index is the position of the last entry handed out, so beginning with
// -1 gives entry 0. Returns 1 at the end of the list, with out unchanged.
int32_t Optimizer::DiscoverThreadLength(int32_t& index, Wctl_Entry& out) const {
    for (++index; index >= 0 && static_cast<size_t>(index) < wctl.results.size(); ++index) {
        const Wctl_Result& r = wctl.results[static_cast<size_t>(index)];
        if (r.kind == WCTL_TABLE && r.tableName == r.className)
            continue;
        out = Wctl_Entry{};
        out.kind = r.kind;
        out.name = r.kind == WCTL_CLASS   ? r.className
                   : r.kind == WCTL_TABLE ? r.className + "::" + r.tableName
                                          : WctlDisplayName(r.threadName);
        out.endSteps = r.endSteps;
        out.endRams = r.endRams;
        out.returnSteps = r.returnSteps;
        out.returnRams = r.returnRams;
        out.status = r.status;
        // False for the headers of C function groups, since SummarizeWctlResults gathers no
        // figures for them.
        out.countable = !(r.kind != WCTL_THREAD && r.cFunction);
        // The summary may mark an excluded thread as worst when its steps happen to equal the
        // table's maximum, so the mark is removed here.
        out.worst = r.worst && !r.excluded;
        out.cFunctionStart = r.kind == WCTL_THREAD && r.start && r.start->IsCFuncStart();
        out.excluded = r.excluded;
        return 0;
    }
    return 1;
}

// Averages the worst case of the classes that were analysed without a status and have steps; 10
// and 20 steps give 15. If there is no such class it returns 1 and leaves both outputs alone,
// which also avoids dividing by zero.
int32_t Optimizer::GetAverageWctl(float& steps, float& rams) const {
    double s = 0, r = 0;
    int32_t n = 0;
    for (const Wctl_Result& h : wctl.results)
        if (h.kind == WCTL_CLASS && h.status == 0 && h.endSteps != 0) {
            s += h.endSteps;
            r += h.endRams;
            ++n;
        }
    if (n == 0)
        return 1;
    steps = static_cast<float>(s / n);
    rams = static_cast<float>(r / n);
    return 0;
}

// Looks up a class as "Class" or an entry table as "Class::Table"; single threads are never
// matched. When nothing matches, the result is 1 and the outputs keep their values.
int32_t Optimizer::FindThreadWctl(int32_t& rams, int32_t& status, int32_t& steps, const char* name) const {
    for (const Wctl_Result& h : wctl.results) {
        if (h.kind == WCTL_THREAD)
            continue;
        const std::string text = h.kind == WCTL_CLASS ? h.className : h.className + "::" + h.tableName;
        if (text == (name ? name : ""))
            return steps = h.endSteps, rams = h.endRams, status = h.status, 0;
    }
    return 1;
}
