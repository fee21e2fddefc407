// The passes that tidy the code after the others: code that no path reaches goes, sub-instructions that
// follow an opcode move up into it when they fit and nothing between forbids it, and writes whose value
// nobody reads are switched off or removed.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Screen.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/fitting/ETpuTransform.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/AtomGroup.h"
#include "toolchain/link/optimiser/Join_Fit_Memo.h"
#include "toolchain/link/optimiser/Optimizer.h"

namespace {

[[noreturn]] void Fatal(const char* text) {
    LinkFatalEnd(LINK_FATAL_INTERNAL, text);
}

constexpr int32_t kStranded = 3;
constexpr int32_t kUselessWrite = 5;
constexpr int32_t kStrangerJoin = 16;
constexpr int32_t kRegionNonVolatile = 3;

constexpr int32_t kTrr = 28;
constexpr int32_t kCc = 41;

// The destinations whose write Useless Write may drop: the A-bus value and the register it writes.
struct Removable_Destination {
    int32_t abd;
    int32_t resource;
};
constexpr Removable_Destination kRemovable[] = {
    {EIV_ABD_P, RT_P},
    {EIV_ABD_DIOB, RT_DIOB},
    {EIV_ABD_SR, 17},
    {EIV_ABD_A, 18},
    {EIV_ABD_ERTA, 24},
    {EIV_ABD_ERTB, 25},
    {EIV_ABD_P_31_24, RT_P_31_24},
    {EIV_ABD_P_23_16, RT_P_23_16},
    {EIV_ABD_P_15_8, RT_P_15_8},
    {EIV_ABD_P_7_0, RT_P_7_0},
    {EIV_ABD_P_31_16, RT_P_31_16},
    {EIV_ABD_P_15_0, RT_P_15_0},
    {EIV_ABD_B, 19},
    {EIV_ABD_CREG, 20},
    {EIV_ABD_D, 21},
    {EIV_ABD_MACH, 22},
    {EIV_ABD_MACL, 23},
    {EIV_ABD_RETURNADDR, RT_RAR},
};

const Removable_Destination* RemovableOfResource(int32_t resource) {
    for (const Removable_Destination& r : kRemovable)
        if (r.resource == resource)
            return &r;
    return nullptr;
}

const Removable_Destination* RemovableOfAbd(int32_t abd) {
    for (const Removable_Destination& r : kRemovable)
        if (r.abd == abd)
            return &r;
    return nullptr;
}

bool AnyFieldIn(const ETpuOpcode& op, int32_t low, int32_t high) {
    for (int32_t f = low; f <= high; ++f)
        if (op.HasField(f))
            return true;
    return false;
}

// Any field of the channel sub-instruction, in its abstract or its raw form.
bool HasChannelField(const ETpuOpcode& op) {
    return etpu_fit::HasChannelSubInstr(op) || AnyFieldIn(op, EIF_FLC, EIF_MTD) ||
           op.HasField(EIF_ERTA_EQ_MATCHA) || op.HasField(EIF_ERTB_EQ_MATCHB);
}

bool GroupHasChannelField(const Atom* atom) {
    const Atom* last = atom->GroupLast();
    for (const Atom* a = atom->GroupFirst(); a; a = a->next) {
        if (a->IsOpcode() && a->opcode && HasChannelField(*a->opcode))
            return true;
        if (a == last)
            break;
    }
    return false;
}

bool AtomHasChannelField(const Atom* atom) {
    return atom->IsOpcode() && atom->opcode && HasChannelField(*atom->opcode);
}

// The atoms one walk has stepped on, as an open-addressed set that a new walk empties by its number, not
// by a sweep: a walk may cover the whole chain, and the pass walks from every opcode.
class Walk_Marks {
public:
    void NewWalk() {
        m_count = 0;
        if (++m_walk == 0) {
            std::fill(m_slots.begin(), m_slots.end(), Slot{});
            m_walk = 1;
        }
    }
    bool Has(const Atom* atom) const {
        if (m_slots.empty())
            return false;
        for (size_t i = Home(atom);; i = (i + 1) & (m_slots.size() - 1)) {
            const Slot& s = m_slots[i];
            if (s.walk != m_walk)
                return false;
            if (s.atom == atom)
                return true;
        }
    }
    // The atom is not marked yet.
    void Mark(const Atom* atom) {
        if (2 * (m_count + 1) > m_slots.size())
            Grow();
        Place(atom);
        ++m_count;
    }

private:
    struct Slot {
        const Atom* atom = nullptr;
        uint32_t walk = 0;
    };
    size_t Home(const Atom* atom) const {
        const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(atom)) * 0x9E3779B97F4A7C15u;
        return static_cast<size_t>(h >> 32) & (m_slots.size() - 1);
    }
    void Place(const Atom* atom) {
        size_t i = Home(atom);
        while (m_slots[i].walk == m_walk)
            i = (i + 1) & (m_slots.size() - 1);
        m_slots[i] = Slot{atom, m_walk};
    }
    void Grow() {
        std::vector<Slot> old(std::max<size_t>(1024, 2 * m_slots.size()));
        old.swap(m_slots);
        for (const Slot& s : old)
            if (s.walk == m_walk)
                Place(s.atom);
    }

    std::vector<Slot> m_slots;
    uint32_t m_walk = 1; // a slot of another walk's number is empty
    size_t m_count = 0;
};

// The single-path steps of the chain as the walks of Stranger Join take them, in a table small enough
// to stay in the cache: a walk from every opcode covers whole loops of the program, and each step
// through the atoms themselves is a wait for memory. The table holds what the chain was when it was
// made; any edit of the chain makes it stale, and the walks take their steps through the atoms again
// until they have taken as many as the table holds, when making it anew costs no more than they did.
// The atoms it holds keep their place in it for the marks of the walks, stale or not: no atom leaves
// the chain or moves in it, and the chain index keeps them in order.
class Walk_Steps {
public:
    static constexpr int32_t kStop = -1;    // the walk ends after this atom
    static constexpr int32_t kUnknown = -2; // a step the table cannot take

    struct Step {
        Atom* atom;
        int32_t next;
        bool opcode;
        // An opcode atom that joins no opcode: a NOP, or a label on the B source.
        bool joinsNone;
    };

    void Build(Atom* first) {
        m_steps.clear();
        for (Atom* a = first; a; a = a->next)
            m_steps.push_back(Step{a, kStop, a->IsOpcode(), false});
        for (Step& s : m_steps) {
            const Atom* a = s.atom;
            s.joinsNone = a->IsOpcode() && a->opcode &&
                          (a->opcode->GetFieldSymbol(EIF_BBS) != nullptr || a->opcode->HasField(EIF_NOP));
            const ExePath* out = a->OutPaths();
            if (out == nullptr || out->next != nullptr || out->to->IsJoin())
                continue;
            const int32_t to = IndexOf(out->to);
            s.next = to >= 0 ? to : kUnknown;
        }
        m_stamps.assign(m_steps.size(), 0);
        m_walk = 0;
        m_fresh = true;
        m_slow = 0;
    }
    bool Fresh() const { return m_fresh; }
    size_t Size() const { return m_steps.size(); }
    void Edited() {
        m_fresh = false;
        m_slow = 0;
    }
    bool WorthRebuilding() const { return !m_fresh && m_slow >= m_steps.size(); }
    void SlowStep() { ++m_slow; }
    const Step& At(int32_t index) const { return m_steps[static_cast<size_t>(index)]; }
    // The atom's place, -1 for one the table does not hold.
    int32_t IndexOf(const Atom* atom) const {
        auto it = std::lower_bound(m_steps.begin(), m_steps.end(), atom->chainOrder,
                                   [](const Step& s, int64_t order) { return s.atom->chainOrder < order; });
        return it != m_steps.end() && it->atom == atom ? static_cast<int32_t>(it - m_steps.begin()) : -1;
    }

    void NewWalk() {
        m_others.NewWalk();
        if (++m_walk == 0) {
            std::fill(m_stamps.begin(), m_stamps.end(), 0);
            m_walk = 1;
        }
    }
    bool Visited(int32_t index, const Atom* atom) const {
        return index >= 0 ? m_stamps[static_cast<size_t>(index)] == m_walk : m_others.Has(atom);
    }
    void Visit(int32_t index, const Atom* atom) {
        if (index >= 0)
            m_stamps[static_cast<size_t>(index)] = m_walk;
        else
            m_others.Mark(atom);
    }

private:
    std::vector<Step> m_steps;
    std::vector<uint32_t> m_stamps;
    uint32_t m_walk = 0;
    Walk_Marks m_others; // the atoms put in since the table was made
    bool m_fresh = false;
    size_t m_slow = 0;
};

bool InList(const std::vector<Atom*>& list, const Atom* atom) {
    return std::find(list.begin(), list.end(), atom) != list.end();
}

bool SamplesFlags(const ETpuOpcode& op) {
    return op.HasField(EIF_CCS) || op.HasField(EIF_CCSV);
}

// The RAM access is labelled with a variable; a plain address, as assembly may write it, names none,
// and only a named one can be asked whether it is volatile.
bool NamesVariable(const ETpuOpcode& op) {
    for (int32_t f : {EIF_AID_7_0, EIF_AID_6_0, EIF_AID_6_0_ENGINE}) {
        if (!op.HasField(f))
            continue;
        const ETpuSymbolRef* label = op.GetFieldSymbol(f);
        return label != nullptr && (f != EIF_AID_6_0 || !label->scope.empty());
    }
    return false;
}

bool HasAddressField(const ETpuOpcode& op) {
    return op.HasField(EIF_AID_7_0) || op.HasField(EIF_AID_6_0) || op.HasField(EIF_AID_6_0_ENGINE);
}

// A read of RAM into P that nobody needs: all of P unused, or only the byte an 8-bit read fills.
bool PReadUnused(const Atom* atom, const ETpuOpcode& op) {
    const bool pUnused = atom->IsWriteUnused(RT_P);
    const bool topUnused = atom->IsWriteUnused(RT_P_31_24);
    return (pUnused && (op.HasValue(EIV_RSIZ_INT24) || topUnused)) ||
           (!pUnused && topUnused && op.HasValue(EIV_RSIZ_INT8));
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Stranded

int32_t Optimizer::OptStranded() {
    Indexed_Chain indexed(*this);
    int32_t result = 1;
    for (Atom* a = m_first; a; a = a->next) {
        if (!a->IsOpcode() || a->InPaths() != nullptr)
            continue;
        // What follows over single paths can only be reached through the code removed before it.
        for (Atom* q = a; q; q = GetDownstreamOpcodeAtom(q)) {
            if (IsOptDisabledInUnit(q, kStranded) || !q->atomicGroupName.empty() || IsInsideRegion(q))
                break;
            EliminateSubInstr(q, kStranded, true, nullptr);
            result = 0;
        }
    }
    return result;
}

// ------------------------------------------------------------------------------------------------
// Stranger Join

bool Optimizer::HasCoherentRamSubInstr(const AtomStack& list) const {
    const std::vector<Atom*> atoms = list.OldestFirst();
    for (auto it = atoms.rbegin(); it != atoms.rend(); ++it) {
        if (!IsInCoherentPair(*it))
            return false;
        if ((*it)->opcode && etpu_fit::HasRamSubInstr(*(*it)->opcode))
            return true;
    }
    return false;
}

bool Optimizer::IsRoadBlock(Atom* up, const AtomStack& joinList) const {
    if (up == nullptr || !up->IsOpcode())
        Fatal("Bad l_upStreamAtom atom passed to IsRoadBlock()");
    if (!up->IsFullOpcode())
        Fatal("Bad l_upStreamAtom atom passed to IsRoadBlock()");
    const std::vector<Atom*> list = joinList.OldestFirst();
    for (const Atom* x : list)
        if (x == nullptr || !x->IsOpcode() || !x->opcode)
            Fatal("Bad l_downStreamAtom atom passed to IsRoadBlock()");

    // Down to the list: every opcode on the way must let the whole list pass.
    int32_t starts = 0; // opcode starts on the way, whole flow opcodes aside
    for (const Atom* a = up;;) {
        const ExePath* out = a->OutPaths();
        if (out == nullptr || out->next != nullptr || out->to->IsJoin()) {
            TheScreen().InternalError("Two sub-instr's in route, but not in same segment???", "");
            return true;
        }
        a = out->to;
        if (a->IsFullOpcode() && !(a->IsWholeOpcode() && a->opcode && etpu_fit::HasFlowSubInstr(*a->opcode)))
            ++starts;
        if (InList(list, a))
            break;
        if (a->IsFullOpcode())
            for (const Atom* x : list)
                if (!IsPassable(a, x))
                    return true;
    }

    bool special = false;
    for (const Atom* x : list) {
        const ETpuOpcode& op = *x->opcode;
        special = special || op.HasValue(EIV_ABD_TOOTHPROGRAM) || op.HasValue(EIV_ABD_TICKRATE) ||
                  x->IsWritten(kTrr) || op.HasValue(EIV_ABD_CHAN) || x->IsWritten(RT_CHAN) ||
                  op.HasValue(EIV_ABS_TOOTHPROGRAM) || IsInCoherentPair(x);
        if (op.HasValue(EIV_RTN_RETURN) || op.HasValue(EIV_RD_RETURN)) {
            // A return stays inside its function.
            const Atom* a = x->prev;
            while (a && a != up && !a->IsTagOf(AT_FUNCTION_START))
                a = a->prev;
            if (a != up)
                return true;
        }
        if (op.HasValue(EIV_END_END)) {
            // An end does not move up to where a return arrives.
            // Over the two opcodes before its own, down to the labels in front of them.
            const Atom* own = x->GroupFirst();
            int32_t seen = 0;
            for (const Atom* a = x; a; a = GetUpstreamAtom(a)) {
                if (a->IsFullOpcode() && a != own && ++seen == 3)
                    break;
                for (const ExePath* in = a->InPaths(); in; in = in->next)
                    if (in->pathType == EP_RETURN)
                        return true;
                if (a->IsJoin())
                    break;
                Atom* branch = nullptr;
                Atom* join = nullptr;
                if (a->IsFork() && !a->GetForkDestinations(branch, join))
                    break;
            }
        }
    }
    return special && starts > 1;
}

int32_t Optimizer::OptStrangerJoin() {
    Indexed_Chain indexed(*this);
    int32_t result = 1;
    const bool restricted = strangerJoinMode != 0;
    Walk_Steps steps;
    bool built = false;
    Join_Fit_Memo fits;
    // For each group (by its number), the candidates (by their places in the step table) that may not
    // join it, while the table is fresh: neither side has changed since. One bit per place, for as many
    // groups as a bounded memory holds.
    // With each group's refusals, the places a walk may start from and meet nothing but refusals: every
    // place a walk of the group passed on which each candidate was refused, since a walk from one of
    // them takes the same steps, or fewer.
    struct Group_Marks {
        std::vector<uint64_t> refused;
        std::vector<uint64_t> fruitless;
    };
    std::vector<Group_Marks> refused;
    // The fit key of each candidate's join list, by its place in the step table, while the table is fresh.
    std::vector<std::string> listKeys;
    std::vector<int32_t> walked;
    size_t refusedWords = 0;
    constexpr size_t kRefusedWordsLimit = size_t{8} << 20;
    for (Atom* u = nullptr; GetNextOpcodeAtom(u) == 0;) {
        Atom* end = nullptr;
        for (Atom* a = u; a && end == nullptr; a = a->next)
            if (a->IsOpcodeEnd())
                end = a;
        if (end == nullptr)
            Fatal("In an opcode, but cannot find last sub-instruction???");
        if (restricted && !GroupHasChannelField(u))
            continue;
        if (u->opcode && u->opcode->HasField(EIF_NOP))
            continue;
        if (!built || steps.WorthRebuilding()) {
            steps.Build(m_first);
            listKeys.assign(steps.Size(), std::string());
            refused.clear();
            refusedWords = 0;
            built = true;
        }
        steps.NewWalk();
        fits.ForgetGroup();
        // What JoinSubInstrToOpcode asks of the opcode before it looks at the candidate.
        const bool uFirst = u->IsOpcode() && (u->subInstrType == 1 || u->subInstrType == 4) && u->opcode;
        Group_Marks* marks = nullptr;
        if (steps.Fresh()) {
            const size_t group = fits.GroupId(u);
            if (group >= refused.size())
                refused.resize(group + 1);
            const size_t words = (steps.Size() + 63) / 64;
            if (refused[group].refused.empty() && refusedWords + 2 * words <= kRefusedWordsLimit) {
                refused[group].refused.assign(words, 0);
                refused[group].fruitless.assign(words, 0);
                refusedWords += 2 * words;
            }
            if (!refused[group].refused.empty())
                marks = &refused[group];
        }
        std::vector<uint64_t>* refusedHere = marks ? &marks->refused : nullptr;
        int32_t at = steps.IndexOf(end);
        auto bitOf = [](int32_t place) { return uint64_t{1} << (place & 63); };
        // The first run stops at the second opcode, where a later walk may go on: it marks nothing.
        bool fruitless = marks != nullptr && !restricted && at >= 0;
        if (fruitless && (marks->fruitless[static_cast<size_t>(at) / 64] & bitOf(at)) != 0)
            continue;
        walked.clear();
        if (fruitless)
            walked.push_back(at);
        int32_t opcodeAtoms = 0;
        for (Atom* x = end;;) {
            int32_t next = Walk_Steps::kUnknown;
            if (at >= 0 && steps.Fresh()) {
                next = steps.At(at).next;
                if (next == Walk_Steps::kStop)
                    break;
            }
            Atom* to = nullptr;
            if (next == Walk_Steps::kUnknown) {
                const ExePath* out = x->OutPaths();
                if (out == nullptr || out->next != nullptr || out->to->IsJoin())
                    break;
                to = out->to;
                next = steps.IndexOf(to);
                steps.SlowStep();
            } else {
                to = steps.At(next).atom;
            }
            if (steps.Visited(next, to))
                break;
            steps.Visit(next, to);
            x = to;
            at = next;
            const bool known = at >= 0 && steps.Fresh();
            fruitless = fruitless && known;
            if (fruitless)
                walked.push_back(at);
            if (!(known ? steps.At(at).opcode : x->IsOpcode()))
                continue;
            if (restricted && (++opcodeAtoms == 2 || !AtomHasChannelField(x)))
                break;
            if (known && uFirst && steps.At(at).joinsNone)
                continue;
            const bool remembered = known && refusedHere != nullptr;
            const uint64_t bit = uint64_t{1} << (at & 63);
            if (remembered && ((*refusedHere)[static_cast<size_t>(at) / 64] & bit) != 0)
                continue;
            const int32_t reported = TheScreen().CountSum();
            AtomStack list;
            // x heads its join list: when x alone may not join, neither may the list.
            bool joinable = JoinSubInstrToOpcode(u, x) == 0;
            if (joinable) {
                Atom::CollectJoinGroup(list, x);
                fits.KeepListKey(known ? &listKeys[static_cast<size_t>(at)] : nullptr);
                joinable = Atom::IsJoinAble(list, u, &fits);
                fits.KeepListKey(nullptr);
            }
            if (!joinable) {
                // A test that reported something reports it again when asked again.
                if (remembered && TheScreen().CountSum() == reported)
                    (*refusedHere)[static_cast<size_t>(at) / 64] |= bit;
                else
                    fruitless = false;
                continue;
            }
            fruitless = false;
            if (IsRoadBlock(u, list) || IsOptDisabledInUnit(x, kStrangerJoin) || IsInsideRegion(u) ||
                IsInsideRegion(x))
                continue;
            if (IsBoundaryBetween(u, x) || HasCoherentRamSubInstr(list))
                continue;
            int32_t noFlush = 0;
            if (Atom::JoinSubInstrGroupToOpcode(list, u, noFlush, *this) != 0)
                Fatal("First joinable, then not???");
            for (Atom* moved : list.OldestFirst())
                EliminateSubInstr(moved, kStrangerJoin, noFlush == 0, nullptr);
            fits.ForgetGroup();
            steps.Edited();
            result = 0;
            if (!u->IsOpcode() || !u->IsFullOpcode())
                break;
        }
        if (fruitless)
            for (const int32_t place : walked)
                marks->fruitless[static_cast<size_t>(place) / 64] |= bitOf(place);
    }
    strangerJoinMode = 0;
    return result;
}

// ------------------------------------------------------------------------------------------------
// Useless Write

bool Atom::IsUselessSelfMove(const Atom* atom) {
    if (!atom->IsOpcode() || !atom->opcode)
        return false;
    const ETpuOpcode& op = *atom->opcode;
    int32_t abd = 0;
    int32_t abs = 0;
    if (!etpu_fit::GetPlainMove(abd, abs, op) || op.HasValue(EIV_ASCE_SIZE8) ||
        op.HasValue(EIV_ASCE_SIZE16) || op.HasValue(EIV_SEXT_SIGNED))
        return false;
    const Removable_Destination* r = RemovableOfAbd(abd);
    return r != nullptr && etpu_fit::SourceRegister(abs) == r->resource;
}

bool Atom::DisableUselessWrites(Atom* atom, const Optimizer& optimizer) {
    if (!atom->IsOpcode() || !atom->opcode || optimizer.IsOptDisabledInUnit(atom, kUselessWrite))
        return false;
    ETpuOpcode& op = *atom->opcode;
    for (int32_t i = 15; i <= 43; ++i) {
        if (!atom->IsWriteUnused(i))
            continue;
        if (i == kCc) {
            if (!SamplesFlags(op) || (op.HasValue(EIV_ALU_ADD_ROR1) &&
                                      (op.HasValue(EIV_CCSV_SAVE8) || op.HasValue(EIV_CCSV_SAVE16))))
                continue;
        } else if (SamplesFlags(op)) {
            continue;
        }
        if (op.HasValue(EIV_ALU_BIT_CFLAG) && !atom->IsWriteUnused(kCc))
            continue;
        if (i == kCc) {
            if (!SamplesFlags(op))
                Fatal(
                    "Attempt to disable a useless CCS or CCSV field \nwhen neither field was enabled in the "
                    "first place.\n");
            op.ClearField(EIF_CCS);
            op.ClearField(EIF_CCSV);
        } else {
            const Removable_Destination* r = RemovableOfResource(i);
            if (r == nullptr || !op.HasValue(r->abd))
                continue;
            if (!op.HasField(EIF_ABD))
                Fatal("Attempt to disable a not-enabled ABD");
            const char* message = nullptr;
            op.ClearField(EIF_ABD);
            if (op.SetFieldValue(EIV_ABD_NIL, message) != 0)
                Fatal("Attempt to disable a not-enabled ABD");
        }
        // An operation with an effect beyond its destination and flags (a shift of sr, the MDU, a RAM,
        // channel or flow part in the same atom) is never dead.
        if (etpu_fit::IsDeadAluOp(op) && !op.HasField(EIF_SRC) && !op.IsMduOp() &&
            !etpu_fit::HasRamSubInstr(op) && !etpu_fit::HasChannelSubInstr(op) &&
            !etpu_fit::HasFlowSubInstr(op))
            return true;
    }
    return false;
}

bool Atom::IsUselessRamAccess(const Atom* atom) {
    if (!atom->IsOpcode() || !atom->opcode)
        return false;
    const ETpuOpcode& op = *atom->opcode;
    if (!op.HasField(EIF_RSIZ))
        return false;
    const bool diobUnused = atom->IsWriteUnused(RT_DIOB);
    if (HasAddressField(op)) {
        if (diobUnused || PReadUnused(atom, op))
            return true;
        if (!op.HasValue(EIV_RW_WRITE))
            return false;
        int32_t type = 0;
        int32_t addr = 0;
        int32_t size = 0;
        bool isRead = false;
        if (atom->GetVarResourceType(type, addr, size, isRead) != 0 || isRead)
            return false;
        const char space = type == RT_GLOBAL_VARS ? '-' : type == RT_ENGINE_VARS ? '.' : 'c';
        return atom->IsVarWriteUnused(addr, space, size);
    }
    if (op.HasField(EIF_STC) && (op.HasValue(EIV_STC_NO_CHANGE) || diobUnused))
        return (op.HasValue(EIV_PD_P) && PReadUnused(atom, op)) ||
               (diobUnused && op.HasValue(EIV_PD_DIOB) && op.HasValue(EIV_RW_READ));
    return false;
}

int32_t Optimizer::OptUselessWrite() {
    Indexed_Chain indexed(*this);
    int32_t counter = 0;
    bool switchedOff = false;
    for (Atom* p = m_first; p; p = p->next) {
        // The unused marks tell nothing on an atom the liveness walk never reached.
        if (!p->IsOpcode() || !p->opcode || !p->atomicGroupName.empty() || IsInsideRegion(p) ||
            !p->busyWalkReached)
            continue;
        bool candidate = false;
        bool region = false;
        if (Atom::IsUselessSelfMove(p)) {
            candidate = true;
        } else {
            const int32_t abdBefore = p->opcode->HasField(EIF_ABD) ? p->opcode->Slot(EIF_ABD).value : 0;
            const bool flagsBefore = SamplesFlags(*p->opcode);
            if (Atom::DisableUselessWrites(p, *this)) {
                candidate = true;
                region = IsRestoreRegionOfType(p, kRegionNonVolatile);
            } else {
                const int32_t abdAfter = p->opcode->HasField(EIF_ABD) ? p->opcode->Slot(EIF_ABD).value : 0;
                switchedOff = switchedOff || abdAfter != abdBefore || SamplesFlags(*p->opcode) != flagsBefore;
                if (Atom::IsUselessRamAccess(p)) {
                    const ETpuOpcode& op = *p->opcode;
                    const bool isVolatile = HasAddressField(op) && !NamesVariable(op) ? IsInVolatileRegion(p)
                                                                                      : p->IsVolatile(*this);
                    candidate = !isVolatile;
                }
            }
        }
        if (!candidate || IsOptDisabledInUnit(p, kUselessWrite) || IsInsideRegion(p))
            continue;
        if (region) {
            EliminateRegion(p, kUselessWrite, counter);
        } else {
            EliminateSubInstr(p, kUselessWrite, true, nullptr);
            ++counter;
        }
    }
    // Fields switched off change the code too: the marks must be built again.
    return counter >= 1 || switchedOff ? 0 : 1;
}
