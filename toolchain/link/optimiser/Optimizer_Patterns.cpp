// The pattern sets and the immediate pass. The matcher reads the chain as a sequence of atom classes with
// a hand-written LR(1) recogniser of the pattern grammar; each completed item calls its action, which
// tries every edit before it applies any. The immediate pass removes a load of a constant once its
// readers take the constant themselves.

#include "toolchain/link/optimiser/Optimizer_Patterns.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/ETpuFold.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/fitting/ETpuTransform.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Atom.h"
#include "toolchain/link/optimiser/Optimizer.h"

namespace {

[[noreturn]] void Fatal(const char* text) {
    LinkFatalEnd(LINK_FATAL_INTERNAL, text);
}

constexpr int32_t kImmediateId = 9;
constexpr int32_t kPatternSet1Id = 12;
constexpr int32_t kNoReg = etpu_fit::ERG_NONE;

const ETpuTables& Tables() {
    return TheETpuTables();
}

int32_t ValueOf(const ETpuOpcode& op, int32_t field) {
    return op.HasField(field) ? int32_t{op.Slot(field).value} : 0;
}

bool IsOpcodeAtom(const Atom* a) {
    return a && a->IsOpcode() && a->opcode;
}

// The whole group of the atom, with the atom's opcode replaced by the candidate, still fits a format.
bool GroupFitsWith(Atom* atom, std::unique_ptr<ETpuOpcode>& candidate) {
    std::swap(atom->opcode, candidate);
    ETpuOpcode whole;
    uint32_t word = 0;
    const bool fits = Atom::CombineGroup(atom, whole) == 0 && etpu_fit::FitCracked(whole, word) == 0;
    std::swap(atom->opcode, candidate);
    return fits;
}

// Tries the edit on a fitted copy of the atom's opcode; the atom keeps its own opcode either way.
template <class Edit> bool EditFits(Atom* atom, Edit edit) {
    auto copy = std::make_unique<ETpuOpcode>();
    if (etpu_fit::GetCopy(*atom->opcode, *copy) != 0 || !edit(*copy) || etpu_fit::Refit(*copy) != 0)
        return false;
    return GroupFitsWith(atom, copy);
}

bool SetValue(ETpuOpcode& op, int32_t value) {
    const char* message = nullptr;
    op.ClearField(Tables().FieldOfValue(value));
    return op.SetFieldValue(value, message) == 0;
}

bool SetImmediate(ETpuOpcode& op, uint32_t value) {
    const char* message = nullptr;
    return op.ReplaceFieldConst(EIF_BBS, value, false, message) == 0;
}

// The register of an A-bus destination value, when it is one of those a pattern or a load may name.
int32_t DestinationRegister(int32_t abd) {
    switch (abd) {
    case EIV_ABD_P:
    case EIV_ABD_DIOB:
    case EIV_ABD_SR:
    case EIV_ABD_A:
    case EIV_ABD_ERTA:
    case EIV_ABD_ERTB:
    case EIV_ABD_P_31_24:
    case EIV_ABD_P_23_16:
    case EIV_ABD_P_15_8:
    case EIV_ABD_P_7_0:
    case EIV_ABD_P_31_16:
    case EIV_ABD_P_15_0:
    case EIV_ABD_B:
    case EIV_ABD_CREG:
    case EIV_ABD_D:
    case EIV_ABD_MACH:
    case EIV_ABD_MACL:
        return Tables().AbdToReg(abd);
    default:
        return kNoReg;
    }
}

bool AnyOf(const ETpuOpcode& op, std::initializer_list<int32_t> fields) {
    for (int32_t f : fields)
        if (op.HasField(f))
            return true;
    return false;
}

// The fields an operation may carry that change what its operands give.
bool HasOperandModifiers(const ETpuOpcode& op) {
    return op.HasValue(EIV_CIN_1) || op.HasValue(EIV_BINV_INVERTED) || AnyOf(op, {EIF_SRC});
}

bool IsSizeOverride(int32_t asce) {
    return asce == EIV_ASCE_SIZE8 || asce == EIV_ASCE_SIZE16;
}

// The one flag operation a channel atom holds, when it holds no other channel field; 0 otherwise.
int32_t OnlyFlagOperation(const ETpuOpcode& op) {
    int32_t flag = 0;
    for (int32_t v : {EIV_FLC_CLEAR_FLAG0, EIV_FLC_SET_FLAG0, EIV_FLC_CLEAR_FLAG1, EIV_FLC_SET_FLAG1})
        if (op.HasValue(v))
            flag = v;
    for (int32_t f = 1; f < kETpuFieldCount && flag != 0; ++f)
        if (f != EIF_FLC && op.HasField(f) && Tables().SubInstrOfField(f) == ESI_CHANNEL)
            flag = 0;
    return flag;
}

uint32_t FlagOperationWord(int32_t flag) {
    switch (flag) {
    case EIV_FLC_CLEAR_FLAG0:
        return PatternOpt::kClearFlag0;
    case EIV_FLC_SET_FLAG0:
        return PatternOpt::kSetFlag0;
    case EIV_FLC_CLEAR_FLAG1:
        return PatternOpt::kClearFlag1;
    default:
        return PatternOpt::kSetFlag1;
    }
}

// The atom holds the sub-instructions of that kind and of no other: what a pattern makes conditional,
// moves or removes must not take anything else with it.
bool OnlyAlu(const Atom* a) {
    return IsOpcodeAtom(a) && !etpu_fit::HasRamSubInstr(*a->opcode) &&
           !etpu_fit::HasFlowSubInstr(*a->opcode) && !etpu_fit::HasChannelSubInstr(*a->opcode);
}
bool OnlyRam(const Atom* a) {
    return IsOpcodeAtom(a) && !etpu_fit::HasAluSubInstr(*a->opcode) &&
           !etpu_fit::HasFlowSubInstr(*a->opcode) && !etpu_fit::HasChannelSubInstr(*a->opcode);
}

bool HasSymbolImmediate(const ETpuOpcode& op) {
    return op.IsSymbolImmediate();
}

// A new opcode atom before pos, with the source position of from, and a spacer after it.
Atom* InsertOpcodeBefore(Optimizer& o, Atom* pos, uint32_t word, const Atom* from) {
    Atom* atom = o.InsertNewAtomBefore(pos);
    const std::string file = from->opcode ? from->opcode->SourceFile() : from->srcFile;
    const int32_t line = from->opcode ? from->opcode->SourceLine() : from->srcLine;
    Atom::SetOpcode(word, from->scopeName.c_str(), atom, file.c_str(), line, false, o.settings);
    Atom* spacer = o.InsertNewAtomBefore(pos);
    spacer->SetTag(AT_SPACER, nullptr);
    return atom;
}

void TakeSourcePosition(Atom* atom, const Atom* from) {
    const std::string file = from->opcode ? from->opcode->SourceFile() : from->srcFile;
    const int32_t line = from->opcode ? from->opcode->SourceLine() : from->srcLine;
    atom->opcode->SetSourcePosition(file.c_str(), line, atom->opcode->SourcePosition());
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Classes

int32_t PatternOpt::ClassOf(const Atom& a) {
    // The pathing puts a branch's fork on the spacer after it: forks and joins count before the tags that
    // are stepped over.
    if (!a.IsOpcode()) {
        if (a.CountOutPaths() >= 2)
            return PC_FORK;
        if (a.CountInPaths() >= 2)
            return PC_JOIN;
        switch (a.IsTag() ? a.atomType : AT_INVALID) {
        case AT_SPACER:
        case AT_BLOCK_START:
        case AT_BLOCK_END:
        case AT_COHERENT_START:
        case AT_COHERENT_END:
        case AT_ELIMINATED:
            return -1;
        default:
            return a.IsLabel() ? PC_LABEL : PC_OTHER;
        }
    }
    if (!a.opcode)
        return PC_OTHER;
    const ETpuOpcode& op = *a.opcode;
    if (etpu_fit::HasAluSubInstr(op)) {
        switch (ValueOf(op, EIF_ALU)) {
        case EIV_ALU_OR:
            return PC_OR;
        case EIV_ALU_AND:
            return PC_AND;
        case EIV_ALU_XOR:
            return PC_XOR;
        default:
            break;
        }
        if (etpu_fit::IsSimpleMove(op))
            return PC_MOVE;
        return op.IsMduOp() ? PC_MDU : PC_ALU;
    }
    if (etpu_fit::HasRamSubInstr(op)) {
        if (op.HasValue(EIV_RW_READ))
            return PC_RAMRD;
        return op.HasValue(EIV_RW_WRITE) ? PC_RAMWR : PC_OTHER;
    }
    if (etpu_fit::HasFlowSubInstr(op)) {
        if (etpu_fit::IsFlushedGoto(op))
            return PC_CGOTOF;
        if (etpu_fit::IsUnconditionalFlushedGoto(op))
            return PC_UGOTOF;
        return etpu_fit::IsUnconditionalFlushedCall(op) ? PC_UCALLF : PC_OTHER;
    }
    return etpu_fit::HasChannelSubInstr(op) ? PC_CHAN : PC_OTHER;
}

int32_t PatternOpt::NextAtomClass(Atom*& cursor) const {
    for (Atom* a = cursor ? cursor->next : m_optimizer->First(); a; a = a->next) {
        const int32_t c = ClassOf(*a);
        if (c >= 0) {
            cursor = a;
            return c;
        }
    }
    return PC_END;
}

// ------------------------------------------------------------------------------------------------
// The recogniser

namespace {

// The states of the recogniser; the comment of each is what it has shifted of an item.
enum Parse_State : int32_t {
    PS_START,       // (at the start of an item)
    PS_BITWISE,     // (OR | XOR | AND)+
    PS_IF,          // CGOTOF
    PS_IF_FORK,     // CGOTOF FORK
    PS_IF_LABEL,    // CGOTOF FORK LABEL
    PS_IF_READ,     // CGOTOF FORK [LABEL] RAMRD
    PS_IF_OP,       // CGOTOF FORK [LABEL] [RAMRD] op
    PS_CALL,        // CGOTOF FORK [LABEL] UCALLF
    PS_CHAN1,       // CGOTOF FORK [LABEL] CHAN
    PS_CHAN_GOTO,   // ... UGOTOF
    PS_CHAN_LABEL,  // ... LABEL
    PS_CHAN2,       // ... CHAN
    PS_RAM_WRITE1,  // CGOTOF FORK [LABEL] RAMRD RAMWR
    PS_RAM_GOTO,    // ... UGOTOF
    PS_RAM_LABEL,   // ... LABEL
    PS_RAM_READ2,   // ... RAMRD
    PS_RAM_WRITE2,  // ... RAMWR
    PS_SET2,        // Pattern Set 2: CGOTOF
    PS_SET2_FIRST,  // CGOTOF (276 | 277)+
    PS_SET2_MIDDLE, // ... 278
    PS_SET2_SECOND, // ... (279 | 280)+
};

bool IsBitwise(int32_t c) {
    return c == PatternOpt::PC_OR || c == PatternOpt::PC_XOR || c == PatternOpt::PC_AND;
}

bool IsConditionalOp(int32_t c) {
    return c == PatternOpt::PC_ALU || IsBitwise(c) || c == PatternOpt::PC_MOVE || c == PatternOpt::PC_MDU;
}

} // namespace

int32_t PatternOpt::Run(Optimizer& optimizer, int32_t startClass) {
    m_optimizer = &optimizer;
    m_pushBack = startClass;
    m_lastBitwise = nullptr;
    m_lastMove = nullptr;
    m_count = 0;
    m_errors = 0;
    const bool set2 = startClass == PC_SET2;
    // The atoms of the item being read, in the order of its sequence.
    Atom* item[10] = {};
    int32_t length = 0;
    int32_t state = PS_START;
    // Classes shifted since the last error; an error counts only after three.
    int32_t shifted = 3;
    Atom* cursor = nullptr;
    for (;;) {
        int32_t c = 0;
        if (m_pushBack != 0) {
            // The start class of the set opens the run.
            m_pushBack = 0;
            continue;
        }
        c = NextAtomClass(cursor);
        Atom* atom = c == PC_END ? nullptr : cursor;
        // A class is read again at the start of an item when it ended or broke off the item before it.
        for (bool again = true; again;) {
            again = false;
            int32_t next = -1; // the state after a shift; -1: an error
            bool complete = false;
            switch (state) {
            case PS_START:
                if (c == PC_END)
                    return m_count;
                if (c == PC_CGOTOF) {
                    next = set2 ? PS_SET2 : PS_IF;
                } else if (set2) {
                } else if (IsBitwise(c)) {
                    m_lastBitwise = atom;
                    next = PS_BITWISE;
                } else if (c == PC_MOVE) {
                    m_lastMove = atom;
                    next = PS_START;
                    complete = true;
                } else if (c == PC_MDU) {
                    if (m_lastMove != nullptr)
                        m_count += SizeOverrideMac(m_lastMove, atom);
                    m_lastMove = nullptr;
                    next = PS_START;
                    complete = true;
                }
                break;
            case PS_BITWISE:
                if (IsBitwise(c)) {
                    m_count += CombineBitwiseImm(m_lastBitwise, atom);
                    m_lastBitwise = atom;
                    next = PS_BITWISE;
                } else {
                    // The run ends here.
                    m_lastBitwise = nullptr;
                    state = PS_START;
                    again = true;
                    continue;
                }
                break;
            case PS_IF:
                next = c == PC_FORK ? PS_IF_FORK : -1;
                break;
            case PS_IF_FORK:
            case PS_IF_LABEL:
                if (c == PC_LABEL && state == PS_IF_FORK)
                    next = PS_IF_LABEL;
                else if (c == PC_RAMRD)
                    next = PS_IF_READ;
                else if (IsConditionalOp(c))
                    next = PS_IF_OP;
                else if (c == PC_UCALLF)
                    next = PS_CALL;
                else if (c == PC_CHAN)
                    next = PS_CHAN1;
                break;
            case PS_IF_READ:
                if (c == PC_RAMWR)
                    next = PS_RAM_WRITE1;
                else if (IsConditionalOp(c))
                    next = PS_IF_OP;
                break;
            case PS_IF_OP:
                if (c == PC_JOIN) {
                    // CGOTOF FORK [LABEL] [RAMRD] op JOIN
                    Atom* read = nullptr;
                    for (int32_t i = 2; i < length - 1; ++i)
                        if (ClassOf(*item[i]) == PC_RAMRD)
                            read = item[i];
                    m_count += ConditionalAluIf(item[0], item[1], read, item[length - 1], atom);
                    next = PS_START;
                    complete = true;
                }
                break;
            case PS_CALL:
                if (c == PC_JOIN) {
                    next = PS_START;
                    complete = true;
                }
                break;
            case PS_CHAN1:
                next = c == PC_UGOTOF ? PS_CHAN_GOTO : -1;
                break;
            case PS_CHAN_GOTO:
                next = c == PC_LABEL ? PS_CHAN_LABEL : -1;
                break;
            case PS_CHAN_LABEL:
                next = c == PC_CHAN ? PS_CHAN2 : -1;
                break;
            case PS_CHAN2:
                if (c == PC_JOIN) {
                    // CGOTOF FORK [LABEL] CHAN UGOTOF LABEL CHAN JOIN
                    m_count += IfElseChannelFlags(item[0], item[1], item[length - 4], item[length - 3],
                                                  item[length - 2], item[length - 1], atom);
                    next = PS_START;
                    complete = true;
                }
                break;
            case PS_RAM_WRITE1:
                next = c == PC_UGOTOF ? PS_RAM_GOTO : -1;
                break;
            case PS_RAM_GOTO:
                next = c == PC_LABEL ? PS_RAM_LABEL : -1;
                break;
            case PS_RAM_LABEL:
                next = c == PC_RAMRD ? PS_RAM_READ2 : -1;
                break;
            case PS_RAM_READ2:
                next = c == PC_RAMWR ? PS_RAM_WRITE2 : -1;
                break;
            case PS_RAM_WRITE2:
                if (c == PC_JOIN) {
                    // CGOTOF FORK [LABEL] RAMRD RAMWR UGOTOF LABEL RAMRD RAMWR JOIN
                    m_count += ConditionalAluIfElse(item[0], item[1], item[length - 6], item[length - 5],
                                                    item[length - 4], item[length - 3], item[length - 2],
                                                    item[length - 1], atom);
                    next = PS_START;
                    complete = true;
                }
                break;
            default:
                // The second set: the classes that would follow its goto are never produced.
                break;
            }
            if (next >= 0) {
                shifted = shifted < 3 ? shifted + 1 : 3;
                if (complete || next == PS_BITWISE)
                    length = 0;
                else
                    item[length++] = atom;
                state = next;
                continue;
            }
            // An error: the open item is dropped and the class read again where an item starts; there a
            // class that starts none is dropped.
            if (shifted >= 3)
                ++m_errors;
            shifted = 0;
            if (state != PS_START) {
                state = PS_START;
                length = 0;
                again = true;
            }
        }
    }
}

// ------------------------------------------------------------------------------------------------
// Shared tests

// Every atom from up to down counts, not only the two ends: coherent and atomic regions have no tag that
// the recogniser reads, so a pattern can hold one in its middle.
bool PatternOpt::Disabled(const Atom* up, const Atom* down) const {
    if (m_optimizer->IsOptDisabled(down, up, up, kPatternSet1Id) || m_optimizer->IsInCoherentRegion(up))
        return true;
    for (const Atom* a = up; a; a = a->next) {
        if (!a->atomicGroupName.empty() || a->IsTagOf(AT_COHERENT_START) || a->IsTagOf(AT_COHERENT_END) ||
            a->IsTagOf(AT_OPT_DISABLE_BEGIN) || a->IsTagOf(AT_OPT_DISABLE_END))
            return true;
        if (a == down)
            break;
    }
    return false;
}

void PatternOpt::NumberNewAtoms(Atom* first, Atom* last) const {
    for (Atom* a = first; a; a = a->next) {
        if (a->atomNumber < 0)
            a->atomNumber = g_atomNumber++;
        if (a == last)
            break;
    }
}

int32_t PatternOpt::BranchConditionToAsce(const Atom& cgoto) {
    const ETpuOpcode& op = *cgoto.opcode;
    const bool onTrue = op.HasValue(EIV_BCF_TRUE);
    switch (ValueOf(op, EIF_BCC)) {
    case EIV_BCC_CFLAG:
        return onTrue ? EIV_ASCE_IF_C0 : EIV_ASCE_IF_C1;
    case EIV_BCC_Z:
        return onTrue ? EIV_ASCE_IF_Z0 : EIV_ASCE_IF_Z1;
    case EIV_BCC_N:
        return onTrue ? 0 : EIV_ASCE_IF_N1;
    default:
        return 0;
    }
}

// ------------------------------------------------------------------------------------------------
// Conditional ALU (if)

int32_t PatternOpt::ConditionalAluIf(Atom* cgoto, Atom* fork, Atom* ramRead, Atom* op, Atom* join) {
    Optimizer& o = *m_optimizer;
    if (!IsOpcodeAtom(cgoto) || !OnlyAlu(op))
        return 0;
    const int32_t asce = BranchConditionToAsce(*cgoto);
    if (asce == 0)
        return 0;
    // The goto goes, and with it anything else its atom holds.
    if (etpu_fit::HasChannelSubInstr(*cgoto->opcode))
        return 0;
    if (ramRead != nullptr) {
        if (!OnlyRam(ramRead))
            return 0;
        // The read now runs whichever way the branch went.
        for (int32_t r : {RT_DIOB, RT_P, RT_P_31_24})
            if (ramRead->IsWritten(r) && cgoto->IsBusy(r))
                return 0;
        if (o.IsInCoherentRegion(ramRead))
            return 0;
    }
    if (!fork->HasOutPathTo(join))
        return 0;
    if (Atom::TrySetAsce(asce, op, true) != 0 || Disabled(cgoto, join))
        return 0;
    if (Atom::TrySetAsce(asce, op, false) != 0)
        Fatal("Unable to set the ASCE of a conditional ALU, pattern opt");
    etpu_fit::Refit(*op->opcode);
    o.AddAsceJoinLabel(op);
    o.EliminateSubInstr(cgoto, kPatternSet1Id, true, "Conditional ALU (if)");
    NumberNewAtoms(cgoto, join);
    return 1;
}

// ------------------------------------------------------------------------------------------------
// Conditional ALU (if/else)

namespace {

uint32_t ConditionalMoveWord(int32_t bcc) {
    switch (bcc) {
    case EIV_BCC_Z:
        return PatternOpt::kMoveDiobToPIfZ;
    case EIV_BCC_CFLAG:
        return PatternOpt::kMoveDiobToPIfC;
    case EIV_BCC_N:
        return PatternOpt::kMoveDiobToPIfN;
    default:
        return 0;
    }
}

int32_t Addressing(const etpu_fit::RamInfo& info, const ETpuOpcode& op) {
    return op.HasField(EIF_STC) ? 10 + ValueOf(op, EIF_STC) : info.kind;
}

} // namespace

int32_t PatternOpt::ConditionalAluIfElse(Atom* cgoto, Atom* fork, Atom* read1, Atom* write1, Atom* ugoto,
                                         Atom* label, Atom* read2, Atom* write2, Atom* join) {
    Optimizer& o = *m_optimizer;
    if (!IsOpcodeAtom(cgoto))
        Fatal("Unexpected ConditionalAlu A1 found");
    for (const Atom* a : {read1, write1, read2, write2})
        if (!OnlyRam(a))
            return 0;
    if (!IsOpcodeAtom(ugoto))
        return 0;
    const int32_t bcc = ValueOf(*cgoto->opcode, EIF_BCC);
    const uint32_t moveWord = ConditionalMoveWord(bcc);
    if (moveWord == 0 || cgoto->IsBusy(RT_DIOB) || cgoto->IsBusy(RT_P))
        return 0;
    if (!fork->HasOutPathTo(label))
        return 0;
    // The atom after the unconditional goto is where its path leaves from.
    const Atom* hop = ugoto->next;
    if (hop == nullptr || !hop->HasOutPathTo(join))
        return 0;
    // The gotos go, and with them anything else their atoms hold.
    if (etpu_fit::HasChannelSubInstr(*cgoto->opcode) || etpu_fit::HasChannelSubInstr(*ugoto->opcode))
        return 0;
    etpu_fit::RamInfo w1, w2;
    if (etpu_fit::GetRamWriteInfo(*write1->opcode, w1) != 0 ||
        etpu_fit::GetRamWriteInfo(*write2->opcode, w2) != 0)
        return 0;
    // Only a 24-bit word: diob holds 24 bits, and the move into p would leave the other read's top byte.
    if (w1.rsiz != w2.rsiz || w1.rsiz != EIV_RSIZ_INT24 || w1.byteAddress != w2.byteAddress ||
        w1.byteAddress < 0 || Addressing(w1, *write1->opcode) != Addressing(w2, *write2->opcode) ||
        w1.kind != w2.kind || w1.zero || w2.zero || w1.pd != w2.pd)
        return 0;
    if (!Atom::WritesMatchReads(*read1, *write1) || !Atom::WritesMatchReads(*read2, *write2))
        return 0;
    if (Disabled(cgoto, join))
        return 0;
    for (const Atom* a : {read1, write1, read2, write2})
        if (o.IsInCoherentRegion(a))
            return 0;
    // The read that must win when the condition holds loads diob, the other p.
    const bool onTrue = cgoto->opcode->HasValue(EIV_BCF_TRUE);
    Atom* diobRead = onTrue ? read2 : read1;
    Atom* pRead = onTrue ? read1 : read2;
    if (diobRead->opcode->HasField(EIF_ASCE) && !IsSizeOverride(ValueOf(*diobRead->opcode, EIF_ASCE)))
        return 0;
    if (Atom::IsNewDstOk(0, etpu_fit::ERG_DIOB, diobRead, 0) != 1 ||
        Atom::IsNewDstOk(0, etpu_fit::ERG_P, pRead, 0) != 1)
        return 0;
    // Reads into diob left the picked value in diob; after the rewrite diob holds one of the two.
    const bool storesDiob = w2.pd == EIV_PD_DIOB;
    if (storesDiob && join->IsBusy(RT_DIOB))
        return 0;
    if (storesDiob && Atom::IsNewSrcOk(write2, etpu_fit::ERG_DIOB, etpu_fit::ERG_P) != 1)
        return 0;

    if (etpu_fit::ChangeDst(*diobRead->opcode, etpu_fit::ERG_DIOB, false) != 0)
        Fatal("Unable to change a dst to diob, pattern opt");
    etpu_fit::Refit(*diobRead->opcode);
    if (etpu_fit::ChangeDst(*pRead->opcode, etpu_fit::ERG_P, false) != 0)
        Fatal("Unable to change a dst to p, pattern opt");
    etpu_fit::Refit(*pRead->opcode);
    if (storesDiob) {
        if (etpu_fit::ChangeSrc(*write2->opcode, etpu_fit::ERG_DIOB, etpu_fit::ERG_P, false) != 0)
            Fatal("Unable to change a dst to p, pattern opt");
        etpu_fit::Refit(*write2->opcode);
    }
    for (Atom* a : {read1, write1, read2, write2})
        TakeSourcePosition(a, join);
    Atom* before = const_cast<Atom*>(write2->GroupFirst());
    Atom* move = InsertOpcodeBefore(o, before, moveWord, join);
    o.AddAsceJoinLabel(move);
    o.EliminateSubInstr(cgoto, kPatternSet1Id, true, "Conditional ALU (if/else)");
    o.EliminateSubInstr(write1, kPatternSet1Id, true, "Conditional ALU (if/else)");
    o.EliminateSubInstr(ugoto, kPatternSet1Id, true, "Conditional ALU (if/else)");
    NumberNewAtoms(cgoto, join);
    return 2;
}

// ------------------------------------------------------------------------------------------------
// If/else channel flags

int32_t PatternOpt::IfElseChannelFlags(Atom* cgoto, Atom* fork, Atom* chan1, Atom* ugoto, Atom* label,
                                       Atom* chan2, Atom* join) {
    Optimizer& o = *m_optimizer;
    if (!IsOpcodeAtom(cgoto))
        Fatal("Unexpected ConditionalAlu A1 found");
    if (!IsOpcodeAtom(chan1) || !IsOpcodeAtom(chan2) || !IsOpcodeAtom(ugoto))
        return 0;
    if (!fork->HasOutPathTo(label))
        return 0;
    const Atom* hop = ugoto->next;
    if (hop == nullptr || !hop->HasOutPathTo(join))
        return 0;
    const ETpuOpcode& c1 = *chan1->opcode;
    const ETpuOpcode& c2 = *chan2->opcode;
    const bool flag0 = etpu_fit::ChangesChannelFlag0(c1) && etpu_fit::ChangesChannelFlag0(c2);
    const bool flag1 = etpu_fit::ChangesChannelFlag1(c1) && etpu_fit::ChangesChannelFlag1(c2);
    if (!flag0 && !flag1)
        return 0;
    // The else branch's operation moves in front of the goto: a goto that tests the flag would test the
    // new value, and anything else the else branch holds would be lost.
    const int32_t bcc = ValueOf(*cgoto->opcode, EIF_BCC);
    if ((bcc == EIV_BCC_CHANNEL_FLAG0 &&
         (etpu_fit::ChangesChannelFlag0(c1) || etpu_fit::ChangesChannelFlag0(c2))) ||
        (bcc == EIV_BCC_CHANNEL_FLAG1 &&
         (etpu_fit::ChangesChannelFlag1(c1) || etpu_fit::ChangesChannelFlag1(c2))))
        return 0;
    const int32_t flag = OnlyFlagOperation(c2);
    if (flag == 0)
        return 0;
    // The new operation runs before the whole opcode of the goto, which must then change no channel state.
    Atom* groupFirst = const_cast<Atom*>(cgoto->GroupFirst());
    for (const Atom* g = groupFirst; g; g = g->next) {
        if (IsOpcodeAtom(g) && etpu_fit::HasChannelSubInstr(*g->opcode))
            return 0;
        if (g == cgoto->GroupLast())
            break;
    }
    if (etpu_fit::HasChannelSubInstr(*ugoto->opcode) || Disabled(cgoto, join))
        return 0;
    Atom* operation = InsertOpcodeBefore(o, groupFirst, FlagOperationWord(flag), cgoto);
    o.EliminateSubInstr(ugoto, kPatternSet1Id, true, "Pattern if/else, if() wrChan else wrChan ");
    o.EliminateSubInstr(chan2, kPatternSet1Id, true, "Pattern if/else, if() wrChan else wrChan ");
    NumberNewAtoms(operation, join);
    return 1;
}

// ------------------------------------------------------------------------------------------------
// Combine Bitwise Imm

bool PatternOpt::FoldBitwise(int32_t alu, uint32_t first, uint32_t second, uint32_t& folded) {
    switch (alu) {
    case EIV_ALU_OR:
        folded = first | second;
        break;
    case EIV_ALU_XOR:
        folded = first ^ second;
        break;
    case EIV_ALU_AND:
        folded = first & second;
        break;
    default:
        return false;
    }
    folded &= 0xFFFFFF;
    const uint32_t bits = alu == EIV_ALU_AND ? ~folded & 0xFFFFFF : folded;
    return (bits & ~0xFF0000u) == 0 || (bits & ~0x00FF00u) == 0 || (bits & ~0x0000FFu) == 0;
}

int32_t PatternOpt::CombineBitwiseImm(Atom* first, Atom* second) {
    Optimizer& o = *m_optimizer;
    if (!IsOpcodeAtom(second))
        Fatal("Unexpected ConditionalAlu A1 found");
    if (!IsOpcodeAtom(first))
        return 0;
    ETpuOpcode& a = *first->opcode;
    ETpuOpcode& b = *second->opcode;
    if (HasSymbolImmediate(a) || HasSymbolImmediate(b))
        return 0;
    uint32_t immA = 0, immB = 0;
    const ETpuSymbolRef* label = nullptr;
    int32_t absA = 0, abdA = 0, absB = 0, abdB = 0;
    if (!etpu_fit::GetImmediateOperands(a, immA, label, absA, abdA) ||
        !etpu_fit::GetImmediateOperands(b, immB, label, absB, abdB))
        return 0;
    const int32_t alu = ValueOf(a, EIF_ALU);
    if (alu != ValueOf(b, EIF_ALU))
        return 0;
    const int32_t regA = DestinationRegister(abdA);
    const int32_t srcA = etpu_fit::SourceRegister(absA);
    const int32_t regB = DestinationRegister(abdB);
    if (regA == kNoReg || regB == kNoReg || srcA == kNoReg || etpu_fit::SourceRegister(absB) != regA)
        return 0;
    // B reads A's result at A's width: the folded operation gives the same only when A cut nothing off its
    // source, and B widens nothing.
    if (Tables().RegWidth(regB) < Tables().RegWidth(regA) ||
        Tables().RegWidth(regA) < Tables().RegWidth(srcA))
        return 0;
    uint32_t folded = 0;
    if (!FoldBitwise(alu, immA, immB, folded))
        return 0;
    if (regB != etpu_fit::SourceRegister(absB) && !second->IsRegIdleAtSuccessors(regA))
        return 0;
    if (AnyOf(a, {EIF_CIN, EIF_BINV, EIF_CCS, EIF_CCSV, EIF_ASCE, EIF_SRC, EIF_SEXT}))
        return 0;
    // B's own operand modifiers would now apply to A's source.
    if (HasOperandModifiers(b) || b.HasValue(EIV_SEXT_SIGNED) || IsSizeOverride(ValueOf(b, EIF_ASCE)))
        return 0;
    if (Disabled(first, second))
        return 0;
    const int32_t newAbs = Tables().RegToAbs(srcA);
    if (newAbs == 0)
        return 0;
    auto edit = [&](ETpuOpcode& op) { return SetValue(op, newAbs) && SetImmediate(op, folded); };
    if (!EditFits(second, edit))
        return 0;
    if (!SetValue(b, newAbs))
        Fatal("Unable to change ABS, Combine Bitwise Imm");
    if (!SetImmediate(b, folded))
        Fatal("Unable to set BBS to IMM");
    etpu_fit::Refit(b);
    o.EliminateSubInstr(first, kPatternSet1Id, true, "Combine Bitwise Imm");
    return 1;
}

// ------------------------------------------------------------------------------------------------
// Xfr Size Override MDU

int32_t PatternOpt::NarrowMduOperation(int32_t overrideBits, bool signedExtension, int32_t alu) {
    struct Row {
        int32_t bits;
        bool sext;
        int32_t from, to;
    };
    // An unsigned override before a signed multiply has no row: the narrower multiply would take the
    // other operand unsigned too, and a negative one gives another high half.
    static constexpr Row kRows[] = {
        {8, false, EIV_ALU_MUL_U24, EIV_ALU_MUL_U8},   {8, false, EIV_ALU_DIVU24, EIV_ALU_DIVU8},
        {16, false, EIV_ALU_MUL_U24, EIV_ALU_MUL_U16}, {16, false, EIV_ALU_DIVU24, EIV_ALU_DIVU16},
        {8, true, EIV_ALU_MUL_S24, EIV_ALU_MUL_S8},    {16, true, EIV_ALU_MUL_S24, EIV_ALU_MUL_S16},
    };
    for (const Row& r : kRows)
        if (r.bits == overrideBits && r.sext == signedExtension && r.from == alu)
            return r.to;
    return 0;
}

bool PatternOpt::IsClearPathTo(const Atom* move, const Atom* mdu) const {
    for (const Atom* a = m_optimizer->GetDownstreamAtom(move); a != mdu;
         a = m_optimizer->GetDownstreamAtom(a)) {
        if (a == nullptr || a->IsJoin())
            return false;
        for (int32_t r = 0; r <= RT_ENGINE_VARS; ++r)
            if (move->IsWritten(r) && (a->IsRead(r) || a->IsWritten(r)))
                return false;
    }
    return true;
}

int32_t PatternOpt::SizeOverrideMac(Atom* move, Atom* mdu) {
    Optimizer& o = *m_optimizer;
    if (!IsOpcodeAtom(move) || !IsOpcodeAtom(mdu))
        Fatal("Unexpected non-sub instr, PatternOpt::SizeOverrideMac();");
    etpu_fit::MoveInfo info;
    if (!etpu_fit::GetMoveInfo(*move->opcode, info))
        Fatal("Unexpected non-sub XFER found, PatternOpt::SizeOverrideMac();");
    if (!IsSizeOverride(info.asce))
        return 0;
    ETpuOpcode& u = *mdu->opcode;
    if (!u.IsMduOp())
        Fatal("Unexpected non-MDU, PatternOpt::SizeOverrideMac();");
    const ETpuOpcode& m = *move->opcode;
    if (HasSymbolImmediate(m) || HasSymbolImmediate(u))
        return 0;
    const int32_t dst = DestinationRegister(info.abd);
    const int32_t src = etpu_fit::SourceRegister(info.abs);
    if (dst == kNoReg || src == kNoReg || Tables().RegWidth(dst) < Tables().RegWidth(src))
        return 0;
    if (!mdu->IsRegIdleAtSuccessors(dst))
        return 0;
    if (AnyOf(m, {EIF_CIN, EIF_BINV, EIF_CCS, EIF_CCSV, EIF_SRC}))
        return 0;
    if (!IsClearPathTo(move, mdu) || Disabled(move, mdu))
        return 0;
    int32_t aSource = 0, bSource = 0;
    u.GetMduOperands(aSource, bSource);
    bool swap = false;
    const bool onB = !u.HasImmediate() && etpu_fit::SourceRegister(bSource) == dst &&
                     (dst == etpu_fit::ERG_P || dst == etpu_fit::ERG_DIOB || dst == etpu_fit::ERG_SR ||
                      dst == etpu_fit::ERG_A);
    if (!onB) {
        // A divide's dividend stays where it is.
        if (etpu_fit::SourceRegister(aSource) != dst || u.IsDivide() || u.HasImmediate())
            return 0;
        swap = true;
    }
    const int32_t narrow = NarrowMduOperation(info.asce == EIV_ASCE_SIZE8 ? 8 : 16,
                                              info.sext == EIV_SEXT_SIGNED, ValueOf(u, EIF_ALU));
    if (narrow == 0)
        return 0;
    const int32_t newAbs = swap ? Tables().RegToAbs(etpu_fit::SourceRegister(bSource)) : 0;
    const int32_t newBbs = swap ? Tables().RegToBbs(dst) : 0;
    if (swap && (newAbs == 0 || newBbs == 0))
        return 0;
    auto edit = [&](ETpuOpcode& op) {
        return SetValue(op, narrow) && (!swap || (SetValue(op, newAbs) && SetValue(op, newBbs)));
    };
    if (!EditFits(mdu, edit))
        return 0;
    const bool ontoItself = dst == src && (dst == etpu_fit::ERG_P || dst == etpu_fit::ERG_DIOB ||
                                           dst == etpu_fit::ERG_SR || dst == etpu_fit::ERG_A);
    if (!ontoItself && !EditFits(move, [](ETpuOpcode& op) {
            op.ClearField(EIF_ASCE);
            return true;
        }))
        return 0;
    if (!SetValue(u, narrow))
        Fatal("Unable to change MDU, set ALU, PatternOpt::SizeOverrideMac()");
    if (swap) {
        if (!SetValue(u, newAbs))
            Fatal("Unable to change ABS, PatternOpt::SizeOverrideMac()");
        if (!SetValue(u, newBbs))
            Fatal("Unable to change BBS, PatternOpt::SizeOverrideMac()");
    }
    etpu_fit::Refit(u);
    if (ontoItself) {
        o.EliminateSubInstr(move, kPatternSet1Id, true, "Xfr Size Override MDU");
    } else {
        move->opcode->ClearField(EIF_ASCE);
        etpu_fit::Refit(*move->opcode);
    }
    return 1;
}

PatternOpt& ThePatternOpt() {
    static PatternOpt matcher;
    return matcher;
}

// ------------------------------------------------------------------------------------------------
// The pattern sets

int32_t Optimizer::OptPatternSet1() {
    return ThePatternOpt().Run(*this, PatternOpt::PC_SET1) > 0 ? 0 : 1;
}

int32_t Optimizer::OptPatternSet2() {
    return ThePatternOpt().Run(*this, PatternOpt::PC_SET2) > 0 ? 0 : 1;
}

// ------------------------------------------------------------------------------------------------
// Immediate

namespace {

// The atom ends the thread: whatever is live there is needed by the code of the next thread.
bool EndsThread(const Atom* a) {
    if (!a->IsOpcodeEnd())
        return false;
    for (const Atom* g = a->GroupFirst(); g; g = g->next) {
        if (IsOpcodeAtom(g) && g->opcode->HasValue(EIV_END_END))
            return true;
        if (g == a)
            break;
    }
    return false;
}

} // namespace

int32_t Optimizer::OptimizeImmediates() {
    int32_t eliminated = 0;
    for (Atom* l = m_first; l; l = l->next) {
        if (!IsOpcodeAtom(l) || !l->busyWalkReached)
            continue;
        const ETpuOpcode& op = *l->opcode;
        uint32_t value = 0;
        const ETpuSymbolRef* label = nullptr;
        int32_t abd = 0;
        if (!etpu_fit::GetLoadImmediate(op, value, label, abd) || !op.HasValue(EIV_BBS_IMM))
            continue;
        // Only the load itself goes: no other sub-instruction, nothing that changes the constant, no
        // condition.
        if (etpu_fit::HasRamSubInstr(op) || etpu_fit::HasFlowSubInstr(op) ||
            etpu_fit::HasChannelSubInstr(op) || HasOperandModifiers(op) ||
            (op.HasField(EIF_ASCE) && !op.HasValue(EIV_ASCE_NIL)))
            continue;
        const int32_t r = DestinationRegister(abd);
        if (r == kNoReg || !l->atomicGroupName.empty() || IsOptDisabledInUnit(l, kImmediateId) ||
            IsInsideRegion(l))
            continue;
        bool blocked = false;
        bool remove = false;
        for (const Atom* from = l;;) {
            const ExePath* path = from->OutPaths();
            if (path == nullptr) {
                // The end of the chain.
                remove = true;
                break;
            }
            // Past a call, an end or a return other code reads what the register still holds.
            if (path->pathType == EP_CALL || path->pathType == EP_COND_CALL || path->pathType == EP_END ||
                path->pathType == EP_RETURN || EndsThread(from))
                break;
            Atom* a = path->to;
            if (a->IsJoin())
                break;
            if (IsOpcodeAtom(a) && a->IsRead(r)) {
                if (IsBoundaryBetween(l, a) || IsInsideRegion(a) ||
                    Atom::IsImmediateOk(a, value, r, label) != 1) {
                    blocked = true;
                } else {
                    if (etpu_fit::ConvertToImmediate(label, false, value, r, *a->opcode) != 0)
                        Fatal("Unable to combine an immediate that was previously marked as combine-able");
                    etpu_fit::Refit(*a->opcode);
                }
            }
            if (!a->IsBusy(r) || a->IsRegFullyWritten(r)) {
                remove = true;
                break;
            }
            // A write of part of the register leaves the rest of the constant to its later readers.
            if (a->IsWritten(r) || a->IsFork())
                break;
            from = a;
        }
        if (remove && !blocked) {
            EliminateSubInstr(l, kImmediateId, true, nullptr);
            ++eliminated;
        }
    }
    return eliminated > 0 ? 0 : 1;
}
