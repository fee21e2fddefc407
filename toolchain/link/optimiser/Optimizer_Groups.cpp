// The operations on opcode groups that the optimisations share: combining a group into one opcode, trial
// edits of an operand, the rules by which a sub-instruction may join an opcode or move across code, and
// the two transfers of a sub-instruction into another group. Also the disable tests and single-path steps
// the passes walk with.

#include <bit>
#include <string>
#include <utility>

#include "common/Screen.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/ETpuFold.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/fitting/ETpuTransform.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/AtomGroup.h"
#include "toolchain/link/optimiser/Join_Fit_Memo.h"
#include "toolchain/link/optimiser/Optimizer.h"

namespace {

// Atoms form opcode groups in which subInstrType gives the place: 1 first, 2 middle, 3 last, 4
// alone; a tag counts as 0. Whether an edit or join is possible is answered by merging the group
// into a scratch ETpuOpcode and asking QuietFits, so the group ends up unchanged. IsJoinAble
// applies the register rules and then the fit; JoinSubInstrGroupToOpcode checks the fit alone
// before it moves atoms through TransferSubInstr1. Both transfers swap the opcode into a new atom,
// adjust the places around it and rebuild its resource states. Some int32_t functions answer 0 for
// success, others 1.
[[noreturn]] void Fatal(const char* text) {
    LinkFatalEnd(LINK_FATAL_INTERNAL, text);
}

// These words serve to make a new atom an opcode atom through SetOpcode. The swap that follows
// puts the real opcode there and leaves the placeholder's opcode in the source atom.
constexpr uint32_t kTransferPlaceholder = 0xFFDFDEF9;
constexpr uint32_t kConditionalPlaceholder = 0x1C0876A2;
constexpr uint32_t kPlainPlaceholder = 0x4FFFFFFF;

// Both ends are included and the test runs over the numeric values of the fields, so reordering
// the EIF_ enumeration changes which fields a range such as EIF_FLC to EIF_MTD covers.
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

bool AccessesRam(const ETpuOpcode& op) {
    return op.HasField(EIF_STC) || op.HasField(EIF_AID_7_0) || op.HasField(EIF_AID_6_0);
}

bool ReadsPOverABus(const ETpuOpcode& op) {
    for (int32_t v : {EIV_ABS_P, EIV_ABS_P_31_24, EIV_ABS_P_23_16, EIV_ABS_P_15_8, EIV_ABS_P_7_0,
                      EIV_ABS_P_15_0, EIV_BBS_P})
        if (op.HasValue(v))
            return true;
    return false;
}

bool IsPFamily(int32_t r) {
    return r == RT_P || r == RT_P_31_16 || r == RT_P_15_0 || r == RT_P_23_16 || r == RT_P_15_8 ||
           r == RT_P_7_0;
}

// The atoms of the opcode group from its first atom to its last, tags included.
template <typename F> void ForEachInGroup(const Atom* atom, F&& visit) {
    // The end is taken before the first visit and compared after each one, so the last atom is
    // visited too. A visitor cannot stop the walk; it has to ignore the remaining atoms itself,
    // and it must not remove the atom it is given, whose next pointer is still needed.
    const Atom* last = atom->GroupLast();
    for (const Atom* a = atom->GroupFirst(); a; a = a->next) {
        visit(a);
        if (a == last)
            break;
    }
}

// The position of an atom that is not an opcode atom is 0.
int32_t PositionOf(const Atom* a) {
    return a->IsOpcode() ? a->subInstrType : 0;
}

// The source position an opcode atom or a tag carries.
void SourceOf(const Atom* a, std::string& file, int32_t& line) {
    // An opcode atom whose opcode is missing falls back to the position stored in the atom.
    if (a->IsOpcode() && a->opcode) {
        file = a->opcode->SourceFile();
        line = a->opcode->SourceLine();
    } else {
        file = a->srcFile;
        line = a->srcLine;
    }
}

// Whether a cracked opcode fits an instruction format: the fitting's fit of a cracked opcode, without its
// diagnostic when none fits, since here not fitting is an answer.
bool QuietFits(const ETpuOpcode& opcode) {
    // State 1 already counts as fitting and state 0 is a cracked opcode that has to be tried.
    // Other states are answered with false.
    if (opcode.State() == 1)
        return true;
    if (opcode.State() != 0)
        return false;
    // The fit is tried on a rebuilt copy, so the opcode asked about keeps its cracked state
    // whatever the outcome.
    ETpuOpcode copy;
    const char* message = nullptr;
    for (int32_t f = 1; f < kETpuFieldCount; ++f) {
        if (!opcode.HasField(f))
            continue;
        const ETpuFieldSlot& slot = opcode.Slot(f);
        // An immediate on the B bus needs both its value and its constant. Another slot with a
        // value is set by that value, and a slot whose value is 0 is set by field number from its
        // raw constant.
        const int32_t result = slot.value == EIV_BBS_IMM
                                   ? copy.SetFieldValueAndConst(EIV_BBS_IMM, slot.raw, message)
                               : slot.value != 0 ? copy.SetFieldValue(slot.value, message)
                                                 : copy.SetFieldConst(f, slot.raw, message);
        if (result != 0)
            return false;
        // Labels are cloned, since the copy owns its symbol references and is destroyed on return.
        if (const ETpuSymbolRef* label = opcode.GetFieldSymbol(f))
            copy.SetFieldSymbol(f, std::make_unique<ETpuSymbolRef>(*label));
    }
    return etpu_fit::FitDefault(copy) == 0;
}

// Keeps the atom's opcode aside and puts a fitted copy in its place; the destructor puts it back.
class Trial_Copy {
public:
    // The opcode must fit on its own before the trial starts; otherwise the link ends with a
    // message that names the calling operation in what. The atom must have an opcode, as it is
    // dereferenced at once.
    Trial_Copy(Atom* atom, const char* what) : m_atom(atom) {
        auto copy = std::make_unique<ETpuOpcode>();
        if (!QuietFits(*atom->opcode) || etpu_fit::GetCopy(*atom->opcode, *copy) != 0)
            Fatal((std::string("An operation was encountered in which an opcode\nIs supposed to be fittable, "
                               "but is not.\n") +
                   what)
                      .c_str());
        m_own = std::move(atom->opcode);
        atom->opcode = std::move(copy);
    }
    // Putting the original back destroys the trial copy, so a reference obtained from Copy() must
    // not outlive this object. Callers compute their answer from GroupFits() before the destructor
    // runs.
    ~Trial_Copy() { m_atom->opcode = std::move(m_own); }
    Trial_Copy(const Trial_Copy&) = delete;
    Trial_Copy& operator=(const Trial_Copy&) = delete;
    ETpuOpcode& Copy() { return *m_atom->opcode; }
    // The whole group, with the copy, combines and fits.
    bool GroupFits() const {
        // CombineGroup walks the real atoms, and m_atom holds the edited copy at this moment, so
        // the edit is judged together with its untouched neighbours.
        ETpuOpcode whole;
        return Atom::CombineGroup(m_atom, whole) == 0 && QuietFits(whole);
    }

private:
    Atom* m_atom;
    std::unique_ptr<ETpuOpcode> m_own;
};

} // namespace

// ------------------------------------------------------------------------------------------------
// Combining

int32_t Atom::CombineGroup(const Atom* atom, ETpuOpcode& out) {
    // Any opcode atom of the group may be passed, because the merge starts from GroupFirst(). The
    // result is 0 on success and 1 when an opcode is absent, forced or cannot be merged; out may
    // then hold part of the group.
    if (atom == nullptr || !atom->IsOpcode())
        Fatal("Can only combine sub instructions starting with a sub-instruction");
    out.Reset();
    const Atom* first = atom->GroupFirst();
    for (const Atom* a = first; a; a = a->next) {
        if (!a->IsOpcode())
            continue;
        if (!a->opcode || a->opcode->IsOpcodeForced())
            return 1;
        if (etpu_fit::CombineCracked(*a->opcode, out) != 0)
            return 1;
        // Place 3 or 4 closes the group. Without this stop the walk would run on into the opcodes
        // of the next group.
        if (a->subInstrType == 3 || a->subInstrType == 4)
            return 0;
    }
    return 0;
}

// The listed atoms need not be neighbours or share a group. They are merged oldest first, and 1
// means that two of them cannot share an opcode, with out left partly filled. An atom without an
// opcode is fatal, not a refusal.
int32_t CombineAtomList(const AtomStack& list, ETpuOpcode& out) {
    out.Reset();
    for (const Atom* a : list.OldestFirst()) {
        if (!a->IsOpcode() || !a->opcode)
            Fatal("Cannot combine a non opcode");
        if (etpu_fit::CombineCracked(*a->opcode, out) != 0)
            return 1;
    }
    return 0;
}

// Returns 0 when the opcode can be added to the group of atom and the sum still fits a format,
// else 1. The group must already combine by itself, since a failure there ends the link.
int32_t Atom::FitsWithGroup(const Atom* atom, const ETpuOpcode& opcode) {
    ETpuOpcode whole;
    if (CombineGroup(atom, whole) != 0)
        Fatal("Unable to gather upstream sub-instructions into an opcode");
    if (opcode.State() != 0) {
        // The fitting combines only cracked opcodes; a fitted one is taken as its copy.
        ETpuOpcode copy;
        if (etpu_fit::GetCopy(opcode, copy) != 0 || etpu_fit::CombineCracked(copy, whole) != 0)
            return 1;
    } else if (etpu_fit::CombineCracked(opcode, whole) != 0) {
        return 1;
    }
    return QuietFits(whole) ? 0 : 1;
}

// ------------------------------------------------------------------------------------------------
// Trial edits

int32_t Atom::TrySetAsce(int32_t asceValue, Atom* atom, bool dryRun) {
    // Returns 0 when the value can be set and 1 when it cannot. An atom without an ALU
    // sub-instruction, or with the ASCE field already present, is refused before a trial is made.
    if (atom == nullptr || !atom->IsOpcode() || !atom->opcode || !etpu_fit::HasAluSubInstr(*atom->opcode) ||
        atom->opcode->HasField(EIF_ASCE))
        return 1;
    bool fits = false;
    {
        // The inner block ends the trial before the real edit below. Inside it the atom holds the
        // copy, and an edit made then would be thrown away with it.
        Trial_Copy trial(atom, "ETpuOpcode::TrySetAsce();");
        fits = etpu_fit::SetAsceIfFree(trial.Copy(), asceValue, true) == 0 &&
               etpu_fit::SetAsceIfFree(trial.Copy(), asceValue) == 0 && trial.GroupFits();
    }
    if (!fits)
        return 1;
    // With dryRun the atom keeps its opcode unchanged even on success. Otherwise the same edit is
    // repeated on the original, where a failure would contradict the trial and is fatal.
    if (!dryRun && etpu_fit::SetAsceIfFree(*atom->opcode, asceValue) != 0)
        Fatal("First ASCE works, then not???");
    return 0;
}

// Returns 1 when the edit is possible and 0 when not, the reverse of TrySetAsce. ERG_NONE leaves
// the destination alone, and 0 for flagValue or asceValue leaves that part out; the requested
// parts are applied to one copy, so they must fit together.
int32_t Atom::IsNewDstOk(int32_t flagValue, int32_t dst, Atom* atom, int32_t asceValue) {
    // A sub-instruction that also accesses RAM is refused as soon as a flag sample or an ASCE
    // value is requested; a change of destination alone may still go to the trial.
    if ((flagValue != 0 || asceValue != 0) && etpu_fit::HasRamSubInstr(*atom->opcode))
        return 0;
    Trial_Copy trial(atom, "ETpuOpcode::IsNewDstOk();");
    ETpuOpcode& copy = trial.Copy();
    if (dst != etpu_fit::ERG_NONE &&
        (etpu_fit::ChangeDst(copy, dst, true) != 0 || etpu_fit::ChangeDst(copy, dst, false) != 0))
        return 0;
    if (flagValue != 0 && (etpu_fit::SetFlagSampleIfFree(copy, flagValue, true) != 0 ||
                           etpu_fit::SetFlagSampleIfFree(copy, flagValue) != 0))
        return 0;
    if (asceValue != 0 && (etpu_fit::SetAsceIfFree(copy, asceValue, true) != 0 ||
                           etpu_fit::SetAsceIfFree(copy, asceValue) != 0))
        return 0;
    return trial.GroupFits() ? 1 : 0;
}

int32_t Atom::IsNewSrcOk(Atom* atom, int32_t bus, int32_t src) {
    Trial_Copy trial(atom, "ETpuOpcode::IsNewSrcOk();");
    ETpuOpcode& copy = trial.Copy();
    // The change is first asked for with true and then made with false on the same copy. A refusal
    // at either call gives 0, and the group is judged after both.
    if (etpu_fit::ChangeSrc(copy, bus, src, true) != 0 || etpu_fit::ChangeSrc(copy, bus, src, false) != 0)
        return 0;
    return trial.GroupFits() ? 1 : 0;
}

int32_t Atom::IsImmediateOk(Atom* atom, uint32_t value, int32_t bus, const ETpuSymbolRef* label) {
    // An immediate that already carries a label is not replaced, whatever the new value is.
    if (atom->opcode->HasValue(EIV_BBS_IMM) && atom->opcode->GetFieldSymbol(EIF_BBS) != nullptr)
        return 0;
    Trial_Copy trial(atom, "ETpuOpcode::IsImmediateOk();");
    ETpuOpcode& copy = trial.Copy();
    if (etpu_fit::ConvertToImmediate(label, true, value, bus, copy) != 0 ||
        etpu_fit::ConvertToImmediate(label, false, value, bus, copy) != 0)
        return 0;
    return trial.GroupFits() ? 1 : 0;
}

// The edit callback receives the trial copy and reports success as 0, while this function reports
// success as 1. The callback must not keep a pointer to the opcode, because the copy is gone when
// the trial ends.
int32_t Atom::IsEditOk(Atom* atom, Opcode_Edit edit, const void* context) {
    Trial_Copy trial(atom, "Atom::IsEditOk();");
    if (edit(trial.Copy(), context) != 0)
        return 0;
    return trial.GroupFits() ? 1 : 0;
}

bool Atom::SameFlagSource(const Atom* atom, int32_t regA, int32_t regB) {
    // The registers matter only when the opcode samples flags, through EIV_CCS_SAVE or
    // EIV_CCSV_DEFAULT. Then the flags would come from another register after a replacement, so
    // the two must be equal.
    const ETpuOpcode& op = *atom->opcode;
    if (!op.HasValue(EIV_CCS_SAVE) && !op.HasValue(EIV_CCSV_DEFAULT))
        return true;
    return regA == regB;
}

// ------------------------------------------------------------------------------------------------
// Joins

namespace {

// Rule 3 of the join for one register: 1 when it refuses.
int32_t RegisterRefusesJoin(const Atom& s, const Atom& cand, int32_t r) {
    const ETpuOpcode& so = *s.opcode;
    const ETpuOpcode& co = *cand.opcode;
    const bool disjoint = PHalvesDisjoint(s, cand);
    // Here s is in the group and cand wants to join it from below. A value written above and read
    // below is lost in one shared opcode, except in the pairs listed here, where the join is let
    // through.
    if (s.IsWritten(r) && cand.IsRead(r)) {
        // An ALU result used by a RAM access may join. The exceptions are DIOB as destination when
        // the access has the STC field, and a written CHAN register.
        if (so.HasField(EIF_ALU) && co.HasField(EIF_RW)) {
            if ((so.HasValue(EIV_ABD_DIOB) && co.HasField(EIF_STC)) || r == RT_CHAN)
                return 1;
        } else if (!((so.HasValue(EIV_ABD_ERTA) && co.HasValue(EIV_ERWA_WRITE)) ||
                     (so.HasValue(EIV_ABD_ERTB) && co.HasValue(EIV_ERWB_WRITE)) ||
                     (r == RT_P_31_16 && disjoint))) {
            return 1;
        }
    } else if (cand.IsWritten(r) && s.IsRead(r)) {
        bool allowed = false;
        if (r == RT_DIOB)
            allowed = (so.HasField(EIF_STC) && so.HasValue(EIV_PD_P) && co.HasValue(EIV_ABD_DIOB)) ||
                      ((so.HasValue(EIV_ABS_DIOB) || so.HasValue(EIV_BBS_DIOB)) && AccessesRam(co));
        else if (IsPFamily(r))
            allowed = (ReadsPOverABus(so) && AccessesRam(co)) || (r == RT_P_31_16 && disjoint);
        else if (r == RT_CHAN)
            allowed = co.HasValue(EIV_ABD_CHAN) && etpu_fit::HasChannelSubInstr(so);
        if (!allowed)
            return 1;
    }
    // Two writes of one register in a single opcode leave no order between them, so they refuse
    // the join unless the P halves are disjoint.
    if (s.IsWritten(r) && cand.IsWritten(r) && !disjoint)
        return 1;
    return 0;
}

} // namespace

// Returns 0 when the candidate may join the group that starts at first, and 1 when it may not.
// This covers field and register conflicts alone; whether the result has an instruction format is
// a separate question that IsJoinAble asks afterwards.
int32_t JoinSubInstrToOpcode(const Atom* first, const Atom* candidate) {
    if (first == nullptr || !first->IsOpcode() || (first->subInstrType != 1 && first->subInstrType != 4) ||
        candidate == nullptr || !candidate->IsOpcode() || !first->opcode || !candidate->opcode)
        Fatal("JoinSubInstrToOpcode() called a non-first opcode.");
    const ETpuOpcode& co = *candidate->opcode;
    // A label on the B bus operand or a NOP keeps the candidate out whatever the group holds.
    if (co.GetFieldSymbol(EIF_BBS) != nullptr || co.HasField(EIF_NOP))
        return 1;
    const bool candAluOrBcc = co.HasField(EIF_ALU) || co.HasField(EIF_BCC);
    int32_t result = 0;
    ForEachInGroup(first, [&](const Atom* s) {
        // ForEachInGroup cannot be stopped, so after the first refusal the remaining atoms are
        // skipped here and the refusal is kept.
        if (result != 0 || !s->IsOpcode() || !s->opcode)
            return;
        const ETpuOpcode& so = *s->opcode;
        // The ALU and BCC fields exclude each other as well as themselves: a candidate with BCC
        // cannot join a group that has an ALU operation, nor the reverse.
        if (so.GetFieldSymbol(EIF_BBS) != nullptr ||
            (candAluOrBcc && (so.HasField(EIF_ALU) || so.HasField(EIF_BCC))) ||
            (co.HasField(EIF_PD) && so.HasField(EIF_NOP))) {
            result = 1;
            return;
        }
        // Only a register that one writes and the other reads or writes can refuse.
        constexpr uint64_t kRegisters = ((uint64_t{1} << 44) - 1) & ~((uint64_t{1} << 15) - 1);
        const uint64_t sw = s->WriteBits();
        const uint64_t cw = candidate->WriteBits();
        // The mask keeps bits 15 to 43, so lower and higher register numbers never reach the
        // rules. With bits 20 and 33 set, countr_zero gives 20, shared & (shared - 1) clears that
        // bit, and the next round gives 33.
        uint64_t shared = ((sw & candidate->ReadBits()) | (cw & s->ReadBits()) | (sw & cw)) & kRegisters;
        for (; shared != 0 && result == 0; shared &= shared - 1)
            result = RegisterRefusesJoin(*s, *candidate, std::countr_zero(shared));
    });
    return result;
}

namespace {

bool ListFitsWithGroup(const AtomStack& list, const Atom* first) {
    // The listed atoms must combine with one another; a list that does not is a fatal error here,
    // not a negative answer.
    ETpuOpcode combined;
    if (CombineAtomList(list, combined) != 0)
        Fatal("Unable to gather a group of downstream sub-instructions into an opcode, Atom::IsJoinAble();");
    return Atom::FitsWithGroup(first, combined) == 0;
}

template <typename T> void AppendBytes(std::string& key, const T& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Everything of an opcode that combining and fitting read: the state, the P portion and width that the
// combination carries along, every slot's numbers and the label of each present slot.
void AppendOpcodeKey(std::string& key, const ETpuOpcode& op) {
    // The slot numbers go into the key as raw bytes. Padding would bring in undefined bytes, and
    // equal opcodes could then get different keys.
    static_assert(sizeof(ETpuSlotScalars) == 12, "the slot numbers are appended as bytes, unpadded");
    ETpuSlotScalars used[kETpuFieldCount];
    const int32_t count = op.GetUsedSlotScalars(used, kETpuFieldCount);
    // The slot count is part of the head, so the length of the slot bytes that follow can be told
    // from the key and two different opcodes do not run together.
    const int32_t head[4] = {op.State(), op.PPortion(), op.OperationWidth(), count};
    AppendBytes(key, head);
    key.append(reinterpret_cast<const char*>(used), sizeof(ETpuSlotScalars) * static_cast<size_t>(count));
    if (!op.MayHoldSymbols())
        return;
    for (int32_t k = 0; k < count; ++k) {
        const ETpuSymbolRef* label = used[k].present != 0 ? op.GetFieldSymbol(used[k].field) : nullptr;
        if (label == nullptr)
            continue;
        AppendBytes(key, used[k].field);
        // Each text is preceded by its length. Scope "ab" with name "c" and scope "a" with name
        // "bc" therefore give different keys, though the joined letters are the same.
        AppendBytes(key, label->scope.size());
        key += label->scope;
        AppendBytes(key, label->name.size());
        key += label->name;
        AppendBytes(key, label->offset);
    }
    key.push_back('.');
}

} // namespace

void Join_Fit_Memo::MakeKey(const std::vector<Atom*>& list, const Atom* first) {
    // The group part is rebuilt only when the pointer changes. A group that is edited while
    // m_group still holds the same first atom would be looked up under its old contents.
    if (first != m_group) {
        m_groupKey.clear();
        // The atoms CombineGroup reads, in its order and up to where it stops.
        for (const Atom* a = first->GroupFirst(); a; a = a->next) {
            if (!a->IsOpcode())
                continue;
            if (!a->opcode) {
                // CombineGroup gives up at a missing opcode, so what follows cannot affect the
                // answer and the key ends with this mark.
                m_groupKey.push_back('0');
                break;
            }
            m_groupKey.push_back('G');
            AppendOpcodeKey(m_groupKey, *a->opcode);
            if (a->subInstrType == 3 || a->subInstrType == 4)
                break;
        }
        m_group = first;
    }
    m_key = m_groupKey;
    // A non-empty m_listKey is taken as the key of this list without looking at the atoms, so the
    // string must be emptied when the list or its opcodes change.
    if (m_listKey != nullptr && !m_listKey->empty()) {
        m_key += *m_listKey;
        return;
    }
    // The group part comes first in m_key. Its length marks where the list part starts, and that
    // tail alone is saved for later lookups against other groups.
    const size_t start = m_key.size();
    for (const Atom* a : list) {
        m_key.push_back('J');
        AppendOpcodeKey(m_key, *a->opcode);
    }
    if (m_listKey != nullptr)
        m_listKey->assign(m_key, start, std::string::npos);
}

// Groups with the same places, register bits and opcodes get the same number, even at different
// spots in the code. Tags inside the group are left out of the key.
uint32_t Join_Fit_Memo::GroupId(const Atom* first) {
    std::string key;
    key.push_back(first->IsOpcode() ? 'O' : '-');
    AppendBytes(key, first->subInstrType);
    const Atom* last = first->GroupLast();
    for (const Atom* a = first->GroupFirst(); a; a = a->next) {
        if (a->IsOpcode()) {
            AppendBytes(key, a->subInstrType);
            const uint64_t bits[2] = {a->ReadBits(), a->WriteBits()};
            AppendBytes(key, bits);
            if (a->opcode)
                AppendOpcodeKey(key, *a->opcode);
            else
                key.push_back('0');
        }
        if (a == last)
            break;
    }
    // A new key gets the present size of the map, so numbers run 0, 1, 2. For a known key emplace
    // inserts nothing and the number stored earlier is returned.
    return m_groupIds.emplace(std::move(key), static_cast<uint32_t>(m_groupIds.size())).first->second;
}

bool Join_Fit_Memo::Fits(const AtomStack& list, const std::vector<Atom*>& atoms, const Atom* first) {
    MakeKey(atoms, first);
    if (auto it = m_answers.find(m_key); it != m_answers.end())
        return it->second;
    // The message count is taken before the fit, so a rise can be put down to this fit alone.
    const int32_t reported = TheScreen().CountSum();
    const bool fits = ListFitsWithGroup(list, first);
    // A fit that reported something reports it again when asked again.
    if (TheScreen().CountSum() == reported)
        m_answers.emplace(m_key, fits);
    return fits;
}

bool Atom::IsJoinAble(const AtomStack& list, Atom* first, Join_Fit_Memo* memo) {
    const std::vector<Atom*> atoms = list.OldestFirst();
    // Each listed atom is held against the group alone; conflicts between listed atoms are not
    // looked for here. The fit then judges them all at once, since atoms that could join singly
    // may not fit together.
    for (const Atom* x : atoms)
        if (JoinSubInstrToOpcode(first, x) != 0)
            return false;
    return memo != nullptr ? memo->Fits(list, atoms, first) : ListFitsWithGroup(list, first);
}

int32_t Atom::JoinSubInstrGroupToOpcode(const AtomStack& list, Atom* first, int32_t& noFlushOut,
                                        Optimizer& optimizer) {
    // Returns 0 after the move and 1 when the sum does not fit. The fit is decided before the
    // first transfer, so a refusal leaves the atoms untouched. Register conflicts are not tested,
    // which makes IsJoinAble a question to ask beforehand.
    noFlushOut = 0;
    ETpuOpcode combined;
    if (CombineAtomList(list, combined) != 0)
        Fatal("Unable to gather a group of downstream sub-instructions into an opcode, "
              "Atom::JoinSubInstrGroupToOpcode();");
    if (FitsWithGroup(first, combined) != 0)
        return 1;
    for (Atom* x : list.OldestFirst()) {
        int32_t noFlush = 0;
        // GroupLast() is asked again for each atom, because a transfer usually makes the new atom
        // the last one. Going oldest first keeps the order of the moved atoms.
        TransferSubInstr1(const_cast<Atom*>(first->GroupLast()), x, noFlush, optimizer);
        noFlushOut |= noFlush;
    }
    return 0;
}

void Atom::CollectAtomicGroup(Atom* atom, AtomStack& list) {
    if (atom->atomicGroupName.empty())
        return;
    // The search stays inside the opcode group of atom; atoms elsewhere with the same name are not
    // collected. PushUnique lets several callers fill one list without duplicates.
    ForEachInGroup(atom, [&](const Atom* a) {
        if (a->IsOpcode() && a->atomicGroupName == atom->atomicGroupName)
            list.PushUnique(const_cast<Atom*>(a));
    });
}

void Atom::CollectJoinGroup(AtomStack& list, Atom* atom) {
    // The list gets the atom, its atomic partners and the channel sub-instructions of the group
    // with their own partners, so that these move together or not at all.
    list.PushUnique(atom);
    CollectAtomicGroup(atom, list);
    ForEachInGroup(atom, [&](const Atom* a) {
        if (a->IsOpcode() && a->opcode && HasChannelField(*a->opcode)) {
            list.PushUnique(const_cast<Atom*>(a));
            CollectAtomicGroup(const_cast<Atom*>(a), list);
        }
    });
}

// ------------------------------------------------------------------------------------------------
// Passing

namespace {

// Rule 1 of passing: two RAM accesses of which one writes.
bool RamAccessesClash(const ETpuOpcode& s, const ETpuOpcode& c) {
    if (!etpu_fit::HasRamSubInstr(s) || !etpu_fit::HasRamSubInstr(c))
        return false;
    const bool sWrites = s.HasValue(EIV_RW_WRITE);
    const bool cWrites = c.HasValue(EIV_RW_WRITE);
    if (!sWrites && !cWrites)
        return false;
    // Two writes keep their order whatever their addresses. So does a pair with an STC field, for
    // which the addresses are not compared.
    if ((sWrites && cWrites) || s.HasField(EIF_STC) || c.HasField(EIF_STC))
        return true;
    auto decode = [](const ETpuOpcode& op, etpu_fit::RamInfo& info) {
        if (op.HasValue(EIV_RW_READ))
            etpu_fit::GetRamReadInfo(op, info);
        else
            etpu_fit::GetRamWriteInfo(op, info);
    };
    etpu_fit::RamInfo a, b;
    decode(s, a);
    decode(c, b);
    // Addresses are compared by 32-bit word: 0x101 and 0x103 both become 0x100 and clash, while
    // 0x104 does not. Accesses of a different kind do not clash.
    return a.kind == b.kind && (a.byteAddress & ~3) == (b.byteAddress & ~3);
}

} // namespace

// Answers whether the candidate may move up above the code that starts at first. That code is
// walked in list order up to the candidate, or to the first atom that is not an opcode. The
// candidate must have an opcode, and first must start a group.
bool IsPassable(const Atom* first, const Atom* candidate) {
    if (first == nullptr || !first->IsOpcode() || (first->subInstrType != 1 && first->subInstrType != 4))
        Fatal("a non-first-sub-instruction passed to IsPassable()");
    const ETpuOpcode& co = *candidate->opcode;
    // A sub-instruction with one of these flow fields keeps its place whatever stands above it.
    if (co.HasField(EIF_END) || co.HasField(EIF_RTN) || co.HasField(EIF_RD) || co.HasField(EIF_BCC))
        return false;
    // The candidate does not pass itself when it follows the code directly.
    for (const Atom* s = first; s && s->IsOpcode() && s != candidate; s = s->next) {
        const ETpuOpcode& so = *s->opcode;
        if (RamAccessesClash(so, co))
            return false;
        const bool disjoint = PHalvesDisjoint(*s, *candidate);
        // Only a register that one writes and the other reads or writes can stop it.
        constexpr uint64_t kRegisters = ((uint64_t{1} << 44) - 1) & ~((uint64_t{1} << 15) - 1);
        const uint64_t sw = s->WriteBits();
        const uint64_t cw = candidate->WriteBits();
        for (uint64_t shared = ((sw & candidate->ReadBits()) | (sw & cw) | (s->ReadBits() & cw)) & kRegisters;
             shared != 0; shared &= shared - 1) {
            const int32_t r = std::countr_zero(shared);
            const bool excepted = r == RT_P_31_16 && disjoint;
            if (s->IsWritten(r) && candidate->IsRead(r) && !excepted &&
                !(r == RT_CHAN && etpu_fit::ConflictsWithChanReload(so, co)))
                return false;
            // A write by the candidate must not overtake a read or a write of the same register:
            // the read would see the new value too early, and the older write would win at the
            // end.
            if (((s->IsWritten(r) && candidate->IsWritten(r)) || (s->IsRead(r) && candidate->IsWritten(r))) &&
                !excepted)
                return false;
        }
        if (HasChannelField(so) && etpu_fit::HasChannelSubInstr(co)) {
            auto freeing = [](const ETpuOpcode& op) {
                return op.HasField(EIF_FLC) || op.HasField(EIF_CIRC) || op.HasField(EIF_MTD);
            };
            // Two channel sub-instructions may change order when at least one has the FLC, CIRC or
            // MTD field; otherwise their order is kept.
            if (!freeing(so) && !freeing(co))
                return false;
        }
    }
    return true;
}

// ------------------------------------------------------------------------------------------------
// Transfers

Atom* Atom::TransferSubInstr1(Atom* last, Atom* source, int32_t& noFlushOut, Optimizer& optimizer) {
    noFlushOut = 0;
    // An atom without incoming paths gets no transfer. The source keeps its opcode and the caller
    // receives nullptr.
    if (last->InPaths() == nullptr)
        return nullptr;
    // A flow sub-instruction has to stay at the end of its group, so the new atom goes in front of
    // it. Otherwise it is appended after last.
    Atom* p = last;
    if (last->IsOpcode() && last->opcode && etpu_fit::HasFlowSubInstr(*last->opcode) && last->prev)
        p = last->prev;
    // The removed path's destination and cost carry over to the new atom's path.
    Atom* successor = nullptr;
    int32_t steps = 1;
    if (ExePath* out = p->MutableOutPaths()) {
        // The first path is taken as a fallback and is replaced by the one that leads to the next
        // atom in the list, if there is one. With paths to A and then to p->next, successor ends
        // as p->next; the other paths of p stay.
        for (ExePath* q = out; q; q = q->next)
            if (q->to == p->next || successor == nullptr) {
                successor = q->to;
                steps = q->pathSteps;
            }
        RemoveRoute(successor, p);
    }
    Atom* fresh = optimizer.InsertNewAtomAfter(p);
    std::string file;
    int32_t line = -3;
    SourceOf(source, file, line);
    SetOpcode(kTransferPlaceholder, source->scopeName.c_str(), fresh, file.c_str(), line, false,
              optimizer.settings);
    fresh->SetReadText(source->ReadText());
    // From here on the source atom holds the placeholder's opcode. Its text and position were read
    // above, before the swap.
    std::swap(fresh->opcode, source->opcode);
    if (fresh->opcode->HasValue(EIV_FLS_NO_FLUSH))
        noFlushOut = 1;
    // The step to the new atom costs 0 and the new atom takes over the old cost, so a path of 1
    // step is still 1 in total.
    AddPath(EP_NEXT, p, fresh, 0, nullptr);
    if (successor != nullptr)
        AddPath(EP_NEXT, fresh, successor, steps, nullptr);
    if (p == last) {
        // Appending turns a lone 4 into 1, 3 and a pair 1, 3 into 1, 2, 3. A last atom with
        // another place means that the numbering was already broken.
        fresh->subInstrType = 3;
        if (last->subInstrType == 4)
            last->subInstrType = 1;
        else if (last->subInstrType == 3)
            last->subInstrType = 2;
        else
            Fatal("How can the last atom not be the last, Atom::TransferSubInstr1(); A?");
    } else if (PositionOf(p) == 1 || PositionOf(p) == 2) {
        // Here p is in the same group as the flow atom, so the new atom is between the two and
        // neither of their places changes.
        fresh->subInstrType = 2;
    } else {
        // The atom above belongs to another group or is a tag, so the flow atom stood at the head
        // of its group. The new atom takes over that head: a lone 4 becomes 1, 3.
        fresh->subInstrType = 1;
        if (last->subInstrType == 4)
            last->subInstrType = 3;
        else if (last->subInstrType == 1)
            last->subInstrType = 2;
        else
            Fatal("How can the last atom not be the last Atom::TransferSubInstr1(); B?");
    }
    // The states are built after the swap, so that they describe the moved opcode and not the
    // placeholder.
    optimizer.BuildResourceStates(fresh);
    fresh->movedSubInstr = 1;
    if (fresh->opcode->HasValue(EIV_END_END)) {
        // A moved end takes the file and line of the atom it now follows, while its own
        // SourcePosition() is kept.
        SourceOf(p, file, line);
        fresh->opcode->SetSourcePosition(file.c_str(), line, fresh->opcode->SourcePosition());
    }
    return fresh;
}

Atom* Atom::TransferSubInstr2(Atom* source, Atom* pos, const char* srcFile, int32_t srcLine, bool before,
                              Optimizer& optimizer) {
    // Unlike TransferSubInstr1 this makes no AddPath or RemoveRoute call of its own, and the
    // caller chooses the source position and the side of pos.
    Atom* fresh = nullptr;
    if (before)
        fresh = optimizer.InsertNewAtomBefore(pos);
    else if (pos->IsOpcode() && pos->opcode && etpu_fit::ExecutesConditionally(*pos->opcode) && pos->next)
        fresh = optimizer.InsertNewAtomAfter(pos->next);
    else
        fresh = optimizer.InsertNewAtomAfter(pos);
    // This has to be read before the swap, after which the source no longer holds the opcode in
    // question.
    const bool conditional = etpu_fit::ExecutesConditionally(*source->opcode);
    SetOpcode(conditional ? kConditionalPlaceholder : kPlainPlaceholder, source->scopeName.c_str(), fresh,
              srcFile, srcLine, false, optimizer.settings);
    fresh->SetReadText(source->ReadText());
    if (!fresh->atomicGroupName.empty())
        Fatal("Cannot assign an atomic group name that has already been assigned");
    fresh->atomicGroupName = source->atomicGroupName;
    std::swap(fresh->opcode, source->opcode);
    fresh->opcode->SetSourcePosition(srcFile ? srcFile : "", srcLine, fresh->opcode->SourcePosition());
    const int32_t at = PositionOf(pos);
    // Next to a tag the new atom forms a group of its own.
    if (at == 0) {
        fresh->subInstrType = 4;
    } else if (before) {
        // Inserting before is accepted at the head of a group alone: a lone 4 becomes 1, 3, and an
        // old 1 becomes a 2 behind the new 1. In the same way, inserting after requires pos to be
        // the last atom.
        if (at == 4)
            pos->subInstrType = 3;
        else if (at == 1)
            pos->subInstrType = 2;
        else
            Fatal("How can the last atom not be the last, Atom::TransferSubInstr2() A?");
        fresh->subInstrType = 1;
    } else {
        if (at == 4)
            pos->subInstrType = 1;
        else if (at == 3)
            pos->subInstrType = 2;
        else
            Fatal("How can the last atom not be the last, Atom::TransferSubInstr2() B?");
        fresh->subInstrType = 3;
    }
    if (conditional) {
        // The label marks where execution continues when the condition skips the new atom. The
        // atom before, the new atom and the label are then numbered in list order: a counter at
        // 500 gives 500, 501 and 502.
        Atom* label = optimizer.AddAsceJoinLabel(fresh);
        if (fresh->prev)
            fresh->prev->atomNumber = g_atomNumber++;
        fresh->atomNumber = g_atomNumber++;
        label->atomNumber = g_atomNumber++;
    } else {
        fresh->atomNumber = g_atomNumber++;
    }
    optimizer.BuildResourceStates(fresh);
    fresh->movedSubInstr = 1;
    return fresh;
}

Atom* Optimizer::AddAsceJoinLabel(Atom* conditional) {
    Atom* label = InsertNewAtomAfter(conditional);
    // The counter is a member and grows with each label, so two labels made by the same optimizer
    // never share a name.
    const std::string name = "_AsceJoinLabel_0xC7E54C50_" + std::to_string(m_asceJoinLabels++) + "_";
    Atom::SetCodeLabel(0, name.c_str(), label, conditional->opcode->SourceFile().c_str(),
                       conditional->opcode->SourceLine());
    return label;
}

// ------------------------------------------------------------------------------------------------
// Disable tests and single-path steps

namespace {

// The RAM access is labelled with a variable; a plain address, as assembly may write it, names none.
bool NamesVariable(const ETpuOpcode& op) {
    if (!op.HasField(EIF_RW))
        return false;
    // The first of these fields that is present decides, and the later ones are not looked at. For
    // EIF_AID_6_0 a label without a scope does not count as a variable.
    for (int32_t f : {EIF_AID_7_0, EIF_AID_6_0, EIF_AID_6_0_ENGINE}) {
        if (!op.HasField(f))
            continue;
        const ETpuSymbolRef* label = op.GetFieldSymbol(f);
        return label != nullptr && (f != EIF_AID_6_0 || !label->scope.empty());
    }
    return false;
}

} // namespace

// The order here is down, up, atom, whereas the two tests below take atom, up, down. All are plain
// atom pointers, so the compiler does not notice a mix-up. This test also looks at the regions of
// up and down, not just of atom.
bool Optimizer::IsOptDisabled(const Atom* down, const Atom* up, const Atom* atom, int32_t id) const {
    return !atom->atomicGroupName.empty() || IsOptDisabledInUnit(atom, id) || IsBoundaryBetween(up, down) ||
           IsInsideRegion(atom) || IsInsideRegion(up) || IsInsideRegion(down);
}

bool Optimizer::IsOptDisabledInRegion(const Atom* atom, const Atom* up, const Atom* down, int32_t id) const {
    if (IsOptDisabledInUnit(atom, id) || IsBoundaryBetween(up, down) || IsInsideRegion(atom))
        return true;
    const Atom* above = nullptr;
    const Atom* below = nullptr;
    // The atom is inside a coherent region when the nearest such tag above is a start and the
    // nearest below is an end. Between two regions the tag above is an end, and the test does not
    // apply.
    FindNearestAtomOfTypes(atom, AT_COHERENT_START, AT_COHERENT_END, above, below);
    if (above && above->IsTagOf(AT_COHERENT_START) && below && below->IsTagOf(AT_COHERENT_END))
        return true;
    // Volatility is asked for only when the access names a variable.
    if (atom->IsOpcode() && atom->opcode && NamesVariable(*atom->opcode) && atom->IsVolatile(*this))
        return true;
    return IsInVolatileRegion(atom);
}

bool Optimizer::IsOptDisabledInRegionOrAtomic(const Atom* atom, const Atom* up, const Atom* down,
                                              int32_t id) const {
    return IsOptDisabledInRegion(atom, up, down, id) || !atom->atomicGroupName.empty();
}

Atom* Optimizer::GetUpstreamAtom(const Atom* atom) const {
    if (atom == nullptr)
        TheScreen().Unrecoverable("Invalid pointer passed to upstream traversal", "");
    const ExePath* in = atom->InPaths();
    // A step up is possible only over a single path whose origin does not fork. Several incoming
    // paths, none, or a fork give nullptr, so a pass that walks this way stays in straight code.
    if (in == nullptr || in->next != nullptr || in->from->IsFork())
        return nullptr;
    return in->from;
}

Atom* Optimizer::GetDownstreamAtom(const Atom* atom) const {
    if (atom == nullptr)
        TheScreen().Unrecoverable("Invalid pointer passed to upstream traversal", "");
    const ExePath* out = atom->OutPaths();
    // The mirror of the upstream step: one outgoing path, and a destination that is no join, since
    // other code could arrive there as well.
    if (out == nullptr || out->next != nullptr || out->to->IsJoin())
        return nullptr;
    return out->to;
}

Atom* Optimizer::GetDownstreamOpcodeAtom(const Atom* atom) const {
    // Tags are stepped over; a fork, a join or the end of the path stops the search with nullptr.
    // The starting atom itself is not considered.
    for (Atom* a = GetDownstreamAtom(atom); a; a = GetDownstreamAtom(a))
        if (a->IsOpcode())
            return a;
    return nullptr;
}
