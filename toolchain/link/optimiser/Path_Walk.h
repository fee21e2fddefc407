#pragma once
// The forward walk over the execution paths that register tracking and the preload choice share: every
// start (preload atom, C-function start) in chain order, forks followed one way at a time, paths parked
// at a join until every way into it has arrived, calls stepped over to their return point, and a join
// that cannot complete (a loop head) passed with nothing known. What is known along a path, how an atom
// changes it and how two of them meet at a join is the policy's:
//
//     struct Policy {
//         using State = ...;  // what is known at the current point
//         using Saved = ...;  // what a stack entry keeps of a State
//         void Begin(State&, Atom* start);   // a start taken from the start list
//         void Apply(State&, Atom* atom);
//         void EnterCFunction(State&);       // a path into a C function
//         void AfterCall(State&);            // back at the return point of a call not walked into
//         void Forget(State&);               // a join passed without its other ways
//         void Save(Saved&, const State&);
//         void Restore(State&, const Saved&);
//         void Merge(State&, const Saved&);  // a parked way meets the current one at their join
//     };
//
// The policy's calls are direct (a template, not virtual): Apply runs once per atom and path.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Atom.h"

template <class Policy> class Path_Walk {
public:
    using State = typename Policy::State;
    using Saved = typename Policy::Saved;

    Path_Walk(const ETpuLinker& linker, Policy& policy) : m_linker(linker), m_policy(policy) {}

    // Every preload atom and every C-function start with a way out, in chain order.
    static void CollectStarts(Atom* first, std::vector<Atom*>& starts) {
        starts.clear();
        for (Atom* a = first; a; a = a->next)
            if ((a->IsPreload() || a->IsCFuncStart()) && a->OutPaths() != nullptr)
                starts.push_back(a);
    }

    // Walks from each start in turn; the stacks keep their room from one run to the next.
    void Run(const std::vector<Atom*>& starts, State& cur) {
        m_starts = &starts;
        m_nextStart = 0;
        m_forks.clear();
        m_parked.clear();
        m_arrivals.clear();
        m_passed.clear();
        const ExePath* p = nullptr;
        if (!TakeStart(cur, p))
            return;
        bool atJoin = IsJoinPath(p);
        for (;;) {
            // A way that reaches a join goes in only once the join has heard from its other ways.
            if (atJoin) {
                switch (AtJoin(cur, p)) {
                case kEnter:
                    break;
                case kAgain:
                    atJoin = IsJoinPath(p);
                    continue;
                case kEnd:
                    return;
                }
            }
            atJoin = false;
            Atom* t = p->to;
            if (t->IsJoin())
                MergeParkedInto(cur, t);
            m_policy.Apply(cur, t);
            const bool intoCFunc = p->IsCFuncEntry(m_linker);
            if (intoCFunc)
                m_policy.EnterCFunction(cur);
            const ExePath* out = nullptr;
            if (!EndsPath(p)) {
                if (IsCall(p->pathType)) {
                    // The callee is not walked from here: the walk goes on at the return point, where the
                    // callee may have changed whatever it liked.
                    t = p->from->next;
                    if (t != nullptr)
                        m_policy.AfterCall(cur);
                }
                out = t != nullptr ? t->OutPaths() : nullptr;
            }
            if (out == nullptr) {
                if (!EndOfPath(cur, p, atJoin))
                    return;
                continue;
            }
            p = out;
            for (const ExePath* q = out->next; q; q = q->next)
                Push(q->to->IsJoin() ? m_parked : m_forks, cur, q);
            atJoin = !(p->IsCFuncEntry(m_linker) || p->pathType == EP_RETURN || !p->to->IsJoin());
        }
    }

private:
    struct Entry {
        const ExePath* path;
        Saved saved;
    };
    using Stack = std::vector<Entry>;
    enum Join_Step { kEnter, kAgain, kEnd };

    static bool IsCall(int32_t type) {
        return type == EP_CALL || type == EP_COND_CALL || type == EP_DISPATCH_CALL;
    }
    static bool SamePath(const ExePath* a, const ExePath* b) {
        return a->from == b->from && a->to == b->to && a->pathSteps == b->pathSteps;
    }
    static bool IsJoinPath(const ExePath* p) { return p->to->IsJoin(); }
    bool EndsPath(const ExePath* p) const {
        if (p->pathType == EP_RETURN)
            return true;
        return (p->pathType == EP_GOTO || p->pathType == EP_COND_GOTO || p->pathType == EP_DISPATCH_JUMP) &&
               p->to->IsCFuncStart();
    }
    static bool OnStack(const Stack& s, const ExePath* p) {
        for (const Entry& e : s)
            if (SamePath(e.path, p))
                return true;
        return false;
    }
    // Every other way into p's join, of p's walk mark, has an equal way on the stack.
    static bool Complete(const Stack& s, const ExePath* p) {
        for (const ExePath* in = p->to->InPaths(); in; in = in->next)
            if (!SamePath(in, p) && in->walkMark == p->walkMark && !OnStack(s, in))
                return false;
        return true;
    }
    void Push(Stack& s, const State& cur, const ExePath* p) {
        s.emplace_back();
        s.back().path = p;
        m_policy.Save(s.back().saved, cur);
    }
    bool Pop(Stack& s, State& cur, const ExePath*& p) {
        if (s.empty())
            return false;
        p = s.back().path;
        m_policy.Restore(cur, s.back().saved);
        s.pop_back();
        return true;
    }
    void MergeParkedInto(State& cur, const Atom* join) {
        size_t keep = 0;
        for (size_t i = 0; i < m_parked.size(); ++i) {
            if (m_parked[i].path->to == join) {
                m_policy.Merge(cur, m_parked[i].saved);
            } else {
                if (keep != i)
                    m_parked[keep] = std::move(m_parked[i]);
                ++keep;
            }
        }
        m_parked.resize(keep);
    }
    // The next start with its state; false when none is left.
    bool TakeStart(State& cur, const ExePath*& p) {
        if (m_nextStart >= m_starts->size())
            return false;
        Atom* start = (*m_starts)[m_nextStart++];
        m_policy.Begin(cur, start);
        m_policy.Apply(cur, start);
        p = start->OutPaths();
        if (IsJoinPath(p))
            Push(m_arrivals, cur, p);
        return true;
    }

    Join_Step AtJoin(State& cur, const ExePath*& p) {
        const bool arrived = Complete(m_arrivals, p);
        bool passedBefore = false;
        if (arrived) {
            passedBefore = OnStack(m_passed, p);
            if (!passedBefore)
                Push(m_passed, cur, p);
        }
        if (Complete(m_parked, p))
            return kEnter;
        if (!m_forks.empty()) {
            if (!arrived)
                Push(m_parked, cur, p);
            Pop(m_forks, cur, p);
            return kAgain;
        }
        for (size_t i = m_parked.size(); i-- > 0;) {
            if (Complete(m_parked, m_parked[i].path)) {
                const ExePath* next = m_parked[i].path;
                if (!passedBefore)
                    Push(m_parked, cur, p);
                p = next;
                return kEnter;
            }
        }
        if (m_nextStart < m_starts->size()) {
            Push(m_parked, cur, p);
            TakeStart(cur, p);
            return kAgain;
        }
        if (OnStack(m_arrivals, p)) {
            if (m_parked.empty()) {
                m_policy.Forget(cur);
                return kEnd;
            }
            Pop(m_parked, cur, p);
            if (!OnStack(m_arrivals, p))
                Push(m_arrivals, cur, p);
        } else {
            Push(m_arrivals, cur, p);
        }
        m_policy.Forget(cur);
        return kEnter;
    }

    // The path ended; false when nothing is left to walk.
    bool EndOfPath(State& cur, const ExePath*& p, bool& atJoin) {
        if (Pop(m_forks, cur, p)) {
            atJoin = false;
            return true;
        }
        if (m_nextStart < m_starts->size()) {
            TakeStart(cur, p);
            atJoin = IsJoinPath(p);
            return true;
        }
        if (Pop(m_parked, cur, p)) {
            m_policy.Forget(cur);
            m_policy.Apply(cur, p->from);
            Push(m_arrivals, cur, p);
            atJoin = false;
            return true;
        }
        return false;
    }

    const ETpuLinker& m_linker;
    Policy& m_policy;
    const std::vector<Atom*>* m_starts = nullptr;
    size_t m_nextStart = 0;
    Stack m_forks, m_parked, m_arrivals, m_passed;
};
