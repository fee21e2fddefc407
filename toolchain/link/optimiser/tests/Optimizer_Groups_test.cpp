// Combining opcode groups, trial edits of an operand, the join and pass rules, and the two transfers of
// a sub-instruction, on code the assembler writes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/fitting/ETpuTransform.h"
#include "toolchain/link/optimiser/AtomGroup.h"
#include "toolchain/link/optimiser/Optimizer.h"
#include "toolchain/link/optimiser/tests/Pathing_Support.h"

namespace {

using atom_test::Pathing_Test;

class Groups_Test : public Pathing_Test {
protected:
    // The source's opcodes split into sub-instructions, with their read and write marks.
    std::vector<Atom*> Split(const std::string& source) {
        Code(source);
        optimizer->SplitOpcodesToSubInstrs();
        EXPECT_EQ(optimizer->BuildResourceRdWrs(), 0);
        std::vector<Atom*> ops;
        for (Atom* a = optimizer->First(); a; a = a->next)
            if (a->IsOpcode())
                ops.push_back(a);
        return ops;
    }
    // The source prepared and pathed as the link does it, with its marks; returns the opcode atoms.
    std::vector<Atom*> Pathed(const std::string& source) {
        Code(source);
        EXPECT_EQ(optimizer->PrepareForAnalysis(), 0) << console;
        EXPECT_EQ(optimizer->BuildResourceRdWrs(), 0);
        std::vector<Atom*> ops;
        for (Atom* a = optimizer->First(); a; a = a->next)
            if (a->IsOpcode())
                ops.push_back(a);
        return ops;
    }
    void Fresh() { optimizer = std::make_unique<Optimizer>(linker, settings); }
    // The word the opcode atom's group fits into.
    static uint32_t GroupWord(const Atom* a) {
        ETpuOpcode whole;
        EXPECT_EQ(Atom::CombineGroup(a, whole), 0);
        uint32_t word = 0;
        EXPECT_EQ(etpu_fit::FitCracked(whole, word), 0);
        return word;
    }
    uint32_t Word(const std::string& source) {
        const std::vector<atom_test::Object_Opcode> ops = Opcodes(source);
        EXPECT_EQ(ops.size(), 1u);
        return ops.empty() ? 0 : ops[0].word;
    }
};

TEST_F(Groups_Test, AGroupCombinesBackIntoItsWord) {
    const char* source = "ram diob = *((channel int24 *) 9); alu a = b; seq end;;";
    const uint32_t word = Word(source);
    const std::vector<Atom*> ops = Split(source);
    ASSERT_EQ(ops.size(), 3u);
    // From any member the whole group combines into the word it came from.
    for (const Atom* a : ops)
        EXPECT_EQ(GroupWord(a), word);

    // A list combines oldest first; two ALU operations do not combine.
    Fresh();
    const std::vector<Atom*> two = Split("alu a = b;;\nalu d = a;;\nram diob = *((channel int24 *) 9);;");
    AtomStack list;
    list.Push(two[0]);
    list.Push(two[2]);
    ETpuOpcode out;
    EXPECT_EQ(CombineAtomList(list, out), 0);
    list.Push(two[1]);
    EXPECT_EQ(CombineAtomList(list, out), 1);

    // A forced opcode does not combine.
    Fresh();
    optimizer->AddOpcodeAtomLinkTime(word, "Scope", "t.sta", 1, true);
    EXPECT_EQ(Atom::CombineGroup(optimizer->Last(), out), 1);
}

TEST_F(Groups_Test, FitsWithGroupIsZeroWhenTheOpcodeFits) {
    const std::vector<Atom*> ops = Split("alu a = b;;\nram diob = *((channel int24 *) 9);;\nalu d = a;;");
    EXPECT_EQ(Atom::FitsWithGroup(ops[0], *ops[1]->opcode), 0);
    EXPECT_EQ(Atom::FitsWithGroup(ops[0], *ops[2]->opcode), 1);
}

// A trial that is refused leaves the atom's opcode as it was: the same object, field by field the same.
struct Kept {
    explicit Kept(const Atom* a) : atom(a), object(a->opcode.get()), before(*a->opcode) {}
    void Check() const {
        EXPECT_EQ(atom->opcode.get(), object);
        EXPECT_TRUE(etpu_fit::IsSameAs(*atom->opcode, before));
    }
    const Atom* atom;
    const ETpuOpcode* object;
    ETpuOpcode before;
};

TEST_F(Groups_Test, TrialEditsGiveTheirPolaritiesAndPutTheOpcodeBack) {
    const std::vector<Atom*> ops = Split("alu a = b;;\nram diob = *((channel int24 *) 9);;\n"
                                         "alu d = b + a, SampleFlags;;\nalu if cFlag then a = b;;");
    Atom* move = ops[0];
    Atom* ram = ops[1];
    Atom* sampling = ops[2];
    Atom* conditional = ops[3];
    struct Case {
        const char* what;
        Atom* atom;
        std::function<int32_t()> trial;
        int32_t expected;
    };
    using namespace etpu_fit;
    const std::vector<Case> cases = {
        // 1 when acceptable.
        {"new destination", move, [&] { return Atom::IsNewDstOk(0, ERG_D, move, 0); }, 1},
        {"new destination with flags", move, [&] { return Atom::IsNewDstOk(EIV_CCS_SAVE, ERG_D, move, 0); },
         1},
        {"flags already sampled", sampling,
         [&] { return Atom::IsNewDstOk(EIV_CCS_SAVE, ERG_NONE, sampling, 0); }, 0},
        {"ASCE on a RAM access", ram, [&] { return Atom::IsNewDstOk(0, ERG_NONE, ram, EIV_ASCE_IF_C1); }, 0},
        {"flags on a RAM access", ram, [&] { return Atom::IsNewDstOk(EIV_CCS_SAVE, ERG_NONE, ram, 0); }, 0},
        {"a destination the bus cannot write", move,
         [&] { return Atom::IsNewDstOk(0, ERG_CHANBASE, move, 0); }, 0},
        {"ASCE already set", conditional,
         [&] { return Atom::IsNewDstOk(0, ERG_NONE, conditional, EIV_ASCE_IF_Z1); }, 0},
        {"new source", move, [&] { return Atom::IsNewSrcOk(move, ERG_B, ERG_D); }, 1},
        {"a source the bus cannot read", move, [&] { return Atom::IsNewSrcOk(move, ERG_B, ERG_LINK); }, 0},
        {"an immediate", sampling, [&] { return Atom::IsImmediateOk(sampling, 5, ERG_B, nullptr); }, 1},
        {"an immediate for a register not read", sampling,
         [&] { return Atom::IsImmediateOk(sampling, 5, ERG_SR, nullptr); }, 0},
        // 0 when it fits.
        {"ASCE", move, [&] { return Atom::TrySetAsce(EIV_ASCE_IF_C1, move, true); }, 0},
        {"ASCE already set", conditional, [&] { return Atom::TrySetAsce(EIV_ASCE_IF_Z1, conditional, true); },
         1},
        {"ASCE without an ALU operation", ram, [&] { return Atom::TrySetAsce(EIV_ASCE_IF_C1, ram, true); },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Kept kept(c.atom);
        EXPECT_EQ(c.trial(), c.expected);
        kept.Check();
    }
    // Outside the dry run a value that fits is set on the atom's own opcode.
    const ETpuOpcode* object = move->opcode.get();
    EXPECT_EQ(Atom::TrySetAsce(EIV_ASCE_IF_C1, move, false), 0);
    EXPECT_EQ(move->opcode.get(), object);
    EXPECT_TRUE(move->opcode->HasValue(EIV_ASCE_IF_C1));
}

TEST_F(Groups_Test, ATrialFailsWhenTheEditedPieceNoLongerFitsItsGroup) {
    // Alone the move takes a condition or an immediate; beside the RAM access of its group no format
    // has room for either.
    const std::vector<Atom*> ops = Split("ram p = *((channel int24 *) 9); alu a = b;;\nalu a = b;;");
    ASSERT_EQ(ops.size(), 3u);
    Atom* piece = ops[1];
    Atom* alone = ops[2];
    EXPECT_EQ(Atom::TrySetAsce(EIV_ASCE_IF_C1, alone, true), 0);
    EXPECT_EQ(Atom::IsNewDstOk(0, etpu_fit::ERG_NONE, alone, EIV_ASCE_IF_C1), 1);
    const Kept kept(piece);
    EXPECT_EQ(Atom::TrySetAsce(EIV_ASCE_IF_C1, piece, false), 1);
    kept.Check();
    EXPECT_FALSE(piece->opcode->HasField(EIF_ASCE));
}

TEST_F(Groups_Test, SameFlagSourceOnlyMattersWhenFlagsAreSampled) {
    const std::vector<Atom*> ops = Split("alu a = b, SampleFlags;;\nalu a = b;;");
    EXPECT_TRUE(Atom::SameFlagSource(ops[0], etpu_fit::ERG_B, etpu_fit::ERG_B));
    EXPECT_FALSE(Atom::SameFlagSource(ops[0], etpu_fit::ERG_B, etpu_fit::ERG_D));
    EXPECT_TRUE(Atom::SameFlagSource(ops[1], etpu_fit::ERG_B, etpu_fit::ERG_D));
}

// The join rules: whether the second instruction may become part of the first's opcode.
TEST_F(Groups_Test, JoinRulesAsPairs) {
    struct Pair {
        const char* first;
        const char* candidate;
        int32_t result;
    };
    const std::vector<Pair> pairs = {
        {"alu a = b;;", "ram diob = *((channel int24 *) 9);;", 0},
        {"alu a = b;;", "alu d = sr;;", 1},                          // two ALU operations
        {"L: seq goto L, flush;;", "alu d = sr;;", 1},               // a branch and an ALU operation
        {"alu a = b;;", "nop;;", 1},                                 // NOP never joins
        {"alu p = a;;", "ram *((channel int24 *) 9) = p;;", 0},      // the ALU result stored by the RAM
        {"alu diob = a;;", "ram *((int32 *) diob++) = p_31_0;;", 1}, // the address the ALU writes
        {"alu chan = a;;", "ram *((channel int24 *) 9) = p;;", 1},   // the channel the RAM needs
        {"alu d = a;;", "ram *((channel int24 *) 9) = p;;", 0},
        {"alu a = p;;", "ram p = *((channel int24 *) 9);;", 0},       // p read over a bus, then loaded
        {"alu a = diob;;", "ram diob = *((channel int24 *) 9);;", 0}, // diob read over a bus, then loaded
        // A branch on a bit of P_31_24, which the Part rules for P leave out, and a load of it.
        {"L: seq if p.bit(24)==true then goto L, flush;;", "ram p = *((channel int24 *) 9);;", 0},
        {"L: seq if p.bit(24)==true then goto L, flush;;", "ram p_31_0 = *((channel int32 *) 8);;", 1},
        {"ram *((int32 *) diob) = p_31_0;;", "alu diob = a;;", 0}, // diob addressed, then written
        {"ram diob = *((channel int24 *) 9);;", "ram *((int32 *) diob) = p_31_0;;", 1},
        {"alu p = a;;", "ram p = *((channel int24 *) 9);;", 1},         // both write P
        {"alu p = p + a;;", "ram p31_24 = *((channel int8 *) 4);;", 0}, // P beside P_31_24
        {"alu p_31_24 = a;;", "ram p31_24 = *((channel int8 *) 4);;", 1},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::string(p.first) + " + " + p.candidate);
        Fresh();
        const std::vector<Atom*> ops = Split(std::string(p.first) + "\n" + p.candidate);
        ASSERT_GE(ops.size(), 2u);
        EXPECT_EQ(JoinSubInstrToOpcode(ops.front(), ops.back()), p.result);
    }
}

// An immediate that is a label's address keeps both opcodes apart, whichever of the two holds it; and
// such an immediate is not turned into another.
TEST_F(Groups_Test, ALabelledImmediateNeverJoins) {
    const std::vector<Atom*> ops =
        Split("alu a = b + 5;;\nram diob = *((channel int24 *) 9);;\nalu a = b + 5;;\nalu a = b + 5;;");
    Atom* labelled = ops[2];
    auto label = std::make_unique<ETpuSymbolRef>();
    label->name = "Table";
    labelled->opcode->SetFieldSymbol(EIF_BBS, std::move(label));
    ASSERT_NE(labelled->opcode->GetFieldSymbol(EIF_BBS), nullptr);
    EXPECT_EQ(JoinSubInstrToOpcode(ops[1], ops[0]), 0);
    EXPECT_EQ(JoinSubInstrToOpcode(ops[1], labelled), 1); // the candidate holds it
    EXPECT_EQ(JoinSubInstrToOpcode(ops[0], ops[1]), 0);
    EXPECT_EQ(JoinSubInstrToOpcode(labelled, ops[1]), 1); // the opcode joined holds it
    const Kept kept(labelled);
    EXPECT_EQ(Atom::IsImmediateOk(labelled, 7, etpu_fit::ERG_B, nullptr), 0);
    kept.Check();
    EXPECT_EQ(Atom::IsImmediateOk(ops[3], 7, etpu_fit::ERG_B, nullptr), 1);
}

// The pass rules: whether the second instruction may move across the first.
TEST_F(Groups_Test, PassRulesAsPairs) {
    struct Pair {
        const char* first;
        const char* candidate;
        bool passable;
    };
    const std::vector<Pair> pairs = {
        {"alu a = b;;", "alu d = sr;;", true},
        {"alu a = b;;", "alu d = a;;", false}, // written, then read
        {"alu a = b;;", "alu b = d;;", false}, // read, then written
        {"alu a = b;;", "alu a = d;;", false}, // written twice
        {"alu a = b;;", "seq end;;", false},
        {"alu a = b;;", "seq return, flush;;", false},
        {"alu a = b;;", "L: seq goto L, flush;;", false},
        {"ram diob = *((channel int24 *) 9);;", "ram *((channel int24 *) 13) = p;;", true},
        {"ram diob = *((channel int24 *) 9);;", "ram *((channel int8 *) 8) = p_31_24;;", false}, // one word
        {"ram diob = *((global int24 *) 9);;", "ram *((channel int24 *) 9) = p;;", true},    // other space
        {"ram *((channel int24 *) 9) = diob;;", "ram *((channel int24 *) 13) = p;;", false}, // two writes
        {"ram diob = *((channel int24 *) 9);;", "ram p = *((channel int24 *) 13);;", true},  // two reads
        {"chan set ChannelFlag0;;", "chan set ChannelFlag1;;", true}, // flag control frees the pair
        {"chan FutureOutputPin high on matchA, ActionUnitA: tcr2 >= match, capture tcr1;;",
         "chan detectA = rising input pin edge, detectB = falling input pin edge;;", false},
        {"alu p = p + a;;", "ram p31_24 = *((channel int8 *) 4);;", true},
        {"alu p = a;;", "ram p = *((channel int24 *) 9);;", false},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::string(p.first) + " + " + p.candidate);
        Fresh();
        const std::vector<Atom*> ops = Split(std::string(p.first) + "\n" + p.candidate);
        ASSERT_GE(ops.size(), 2u);
        EXPECT_EQ(IsPassable(ops.front(), ops.back()), p.passable);
    }
}

TEST_F(Groups_Test, JoiningAGroupOfSubInstructions) {
    const std::vector<Atom*> ops =
        Pathed("nop;;\nseq end;;\nram diob = *((channel int24 *) 9); chan set ChannelFlag0;;\n"
               "alu d = sr;;\nseq end;;");
    ASSERT_EQ(ops.size(), 6u);
    Atom* first = ops[1];
    // The split puts the channel piece first.
    Atom* chan = ops[2];
    Atom* ram = ops[3];
    ASSERT_TRUE(etpu_fit::HasRamSubInstr(*ram->opcode));
    // The candidate brings the channel sub-instruction of its group along.
    AtomStack list;
    Atom::CollectJoinGroup(list, ram);
    EXPECT_EQ(list.OldestFirst(), (std::vector<Atom*>{ram, chan}));
    EXPECT_TRUE(Atom::IsJoinAble(list, first));
    // With an ALU operation too the list no longer fits, and nothing moves.
    AtomStack three;
    for (Atom* a : {ram, chan, ops[4]})
        three.Push(a);
    EXPECT_FALSE(Atom::IsJoinAble(three, first));
    int32_t noFlush = -1;
    EXPECT_EQ(Atom::JoinSubInstrGroupToOpcode(three, first, noFlush, *optimizer), 1);
    EXPECT_TRUE(etpu_fit::HasRamSubInstr(*ram->opcode));
    EXPECT_EQ(first->subInstrType, 4);

    EXPECT_EQ(Atom::JoinSubInstrGroupToOpcode(list, first, noFlush, *optimizer), 0);
    EXPECT_EQ(noFlush, 0);
    // The sub-instructions now run in the first opcode, in front of its flow; the atoms they came from
    // hold the placeholder.
    EXPECT_EQ(first->subInstrType, 3);
    const Atom* start = first->GroupFirst();
    EXPECT_EQ(start->subInstrType, 1);
    EXPECT_TRUE(etpu_fit::HasRamSubInstr(*start->opcode));
    EXPECT_FALSE(etpu_fit::HasRamSubInstr(*ram->opcode));
    EXPECT_FALSE(etpu_fit::HasChannelSubInstr(*chan->opcode));
    ETpuOpcode whole;
    EXPECT_EQ(Atom::CombineGroup(first, whole), 0);
    EXPECT_TRUE(whole.HasValue(EIV_END_END) && etpu_fit::HasRamSubInstr(whole) &&
                etpu_fit::HasChannelSubInstr(whole));
}

TEST_F(Groups_Test, AtomicGroupsAreCollectedOnce) {
    const std::vector<Atom*> ops =
        Split("ram diob = *((channel int24 *) 9); alu a = b; seq end;;\nalu a = b; chan set ChannelFlag0;;");
    ASSERT_EQ(ops.size(), 5u);
    AtomStack list;
    Atom::CollectAtomicGroup(ops[1], list);
    EXPECT_TRUE(list.OldestFirst().empty());
    ops[0]->atomicGroupName = "G";
    ops[1]->atomicGroupName = "G";
    Atom::CollectAtomicGroup(ops[1], list);
    Atom::CollectAtomicGroup(ops[0], list);
    EXPECT_EQ(list.OldestFirst(), (std::vector<Atom*>{ops[0], ops[1]}));
    // The join group: the atom, its atomic group, and the channel sub-instructions of its opcode.
    AtomStack join;
    Atom::CollectJoinGroup(join, ops[4]);
    EXPECT_EQ(join.OldestFirst(), (std::vector<Atom*>{ops[4], ops[3]}));
    AtomStack atomic;
    Atom::CollectJoinGroup(atomic, ops[1]);
    EXPECT_EQ(atomic.OldestFirst(), (std::vector<Atom*>{ops[1], ops[0]}));
}

TEST_F(Groups_Test, TransferToTheEndOfAGroup) {
    const std::vector<Atom*> ops =
        Pathed("nop;;\nalu a = b;;\nram diob = *((channel int24 *) 9);;\nseq end;;");
    Atom* last = ops[1];
    Atom* source = ops[2];
    Atom* after = nullptr;
    for (const ExePath* p = last->OutPaths(); p; p = p->next)
        after = p->to;
    ASSERT_NE(after, nullptr);
    const ETpuOpcode* moved = source->opcode.get();
    const int32_t number = g_atomNumber;
    int32_t noFlush = -1;
    Atom* fresh = Atom::TransferSubInstr1(last, source, noFlush, *optimizer);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(noFlush, 0);
    EXPECT_EQ(fresh->prev, last);
    EXPECT_EQ(fresh->atomNumber, number);
    EXPECT_EQ(fresh->opcode.get(), moved);
    EXPECT_EQ(fresh->movedSubInstr, 1);
    EXPECT_EQ(last->subInstrType, 1);
    EXPECT_EQ(fresh->subInstrType, 3);
    // The paths: last -> new (no step) -> what followed last.
    ASSERT_NE(PathTo(last, fresh), nullptr);
    EXPECT_EQ(PathTo(last, fresh)->pathSteps, 0);
    EXPECT_EQ(PathTo(last, after), nullptr);
    ASSERT_NE(PathTo(fresh, after), nullptr);
    EXPECT_EQ(PathTo(fresh, after)->pathSteps, 1);
    EXPECT_TRUE(fresh->IsWritten(16));
    uint32_t word = 0;
    EXPECT_EQ(source->opcode->GetCrackedWord(word), 0);
    EXPECT_FALSE(etpu_fit::HasRamSubInstr(*source->opcode));
}

TEST_F(Groups_Test, TransferBeforeTheFlowOfAGroup) {
    // The flow part stays last: the moved sub-instruction goes in front of it.
    const std::vector<Atom*> ops =
        Pathed("nop;;\nalu a = b; seq end;;\nram diob = *((channel int24 *) 9);;\nseq end;;");
    ASSERT_EQ(ops.size(), 5u);
    Atom* alu = ops[1];
    Atom* flow = ops[2];
    int32_t noFlush = -1;
    Atom* fresh = Atom::TransferSubInstr1(flow, ops[3], noFlush, *optimizer);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->next, flow);
    EXPECT_EQ(alu->subInstrType, 1);
    EXPECT_EQ(fresh->subInstrType, 2);
    EXPECT_EQ(flow->subInstrType, 3);
    EXPECT_NE(PathTo(fresh, flow), nullptr);
    ETpuOpcode whole;
    EXPECT_EQ(Atom::CombineGroup(alu, whole), 0);
    EXPECT_TRUE(etpu_fit::HasRamSubInstr(whole));

    // A moved no_flush flow part is told to the caller; a group no path enters takes nothing.
    Fresh();
    const std::vector<Atom*> more = Pathed("nop;;\nalu a = b;;\nseq goto L, no_flush;;\nnop;;\nL: seq end;;");
    EXPECT_NE(Atom::TransferSubInstr1(more[1], more[2], noFlush, *optimizer), nullptr);
    EXPECT_EQ(noFlush, 1);
    Fresh();
    const std::vector<Atom*> unreached = Split("alu a = b;;\nram diob = *((channel int24 *) 9);;");
    const ETpuOpcode* kept = unreached[1]->opcode.get();
    EXPECT_EQ(Atom::TransferSubInstr1(unreached[0], unreached[1], noFlush, *optimizer), nullptr);
    EXPECT_EQ(unreached[1]->opcode.get(), kept);
    EXPECT_EQ(unreached[0]->next, unreached[1]);
}

TEST_F(Groups_Test, TransferIntoANewPlace) {
    struct Case {
        const char* what;
        bool before;
        int32_t posBefore, posAfter, fresh;
    };
    const std::vector<Case> cases = {
        {"before a whole opcode", true, 4, 3, 1},
        {"before the first of a group", true, 1, 2, 1},
        {"after a whole opcode", false, 4, 1, 3},
        {"after the last of a group", false, 3, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        const std::vector<Atom*> ops = Pathed("alu a = b;;\nalu d = sr;;\nseq end;;");
        Atom* pos = ops[0];
        pos->subInstrType = c.posBefore;
        Atom* source = ops[1];
        const ETpuOpcode* moved = source->opcode.get();
        Atom* fresh = Atom::TransferSubInstr2(source, pos, "m.sta", 77, c.before, *optimizer);
        EXPECT_EQ(c.before ? fresh->next : fresh->prev, pos);
        EXPECT_EQ(pos->subInstrType, c.posAfter);
        EXPECT_EQ(fresh->subInstrType, c.fresh);
        EXPECT_EQ(fresh->opcode.get(), moved);
        EXPECT_EQ(fresh->opcode->SourceFile(), "m.sta");
        EXPECT_EQ(fresh->opcode->SourceLine(), 77);
        EXPECT_EQ(fresh->movedSubInstr, 1);
        EXPECT_EQ(fresh->atomNumber, g_atomNumber - 1);
        EXPECT_TRUE(fresh->IsWritten(21));
        uint32_t word = 0;
        EXPECT_EQ(etpu_fit::FitCracked(*source->opcode, word), 0);
        EXPECT_EQ(word, 0x4FFFFFFFu);
    }

    // Before a tag the new atom is a whole opcode.
    Fresh();
    std::vector<Atom*> ops = Pathed("alu a = b;;\nalu d = sr;;\nseq end;;");
    Atom* spacer = optimizer->InsertNewAtomBefore(ops[0]);
    spacer->SetTag(AT_SPACER, nullptr);
    EXPECT_EQ(Atom::TransferSubInstr2(ops[1], spacer, "m.sta", 1, true, *optimizer)->subInstrType, 4);
}

TEST_F(Groups_Test, AConditionalSubInstructionMovesWithItsJoinLabel) {
    const std::vector<Atom*> ops = Pathed("alu if cFlag then a = b;;\nalu if z then d = sr;;\nseq end;;");
    Atom* pos = ops[0];
    ASSERT_TRUE(etpu_fit::ExecutesConditionally(*pos->opcode));
    // The join label behind the conditional opcode keeps its place: the new atom follows it.
    Atom* label = pos->next;
    ASSERT_TRUE(label->IsTagOf(AT_CODE_LABEL));
    Atom* fresh = Atom::TransferSubInstr2(ops[1], pos, "m.sta", 5, false, *optimizer);
    EXPECT_EQ(fresh->prev, label);
    uint32_t word = 0;
    EXPECT_EQ(etpu_fit::FitCracked(*ops[1]->opcode, word), 0);
    EXPECT_EQ(word, 0x1C0876A2u);
    // The moved conditional opcode has a join label of its own, and the three atoms consecutive numbers.
    ASSERT_NE(fresh->next, nullptr);
    EXPECT_TRUE(fresh->next->IsTagOf(AT_CODE_LABEL));
    EXPECT_EQ(fresh->next->labelName.rfind("_AsceJoinLabel_", 0), 0u);
    EXPECT_NE(fresh->next->labelName, label->labelName);
    EXPECT_EQ(fresh->atomNumber, fresh->prev->atomNumber + 1);
    EXPECT_EQ(fresh->next->atomNumber, fresh->atomNumber + 1);
    EXPECT_EQ(fresh->opcode->SourceLine(), 5);
}

TEST_F(Groups_Test, AnAtomicGroupNameTravelsWithTheSubInstruction) {
    const std::vector<Atom*> ops = Pathed("alu a = b;;\nalu d = sr;;\nseq end;;");
    ops[1]->atomicGroupName = "G";
    Atom* fresh = Atom::TransferSubInstr2(ops[1], ops[0], "m.sta", 1, false, *optimizer);
    EXPECT_EQ(fresh->atomicGroupName, "G");
}

using Groups_Death_Test = Groups_Test;

TEST_F(Groups_Death_Test, BrokenGroupsAreFatal) {
    const std::vector<Atom*> ops = Pathed("alu a = b;;\nalu d = sr;;\nseq end;;");
    Atom* tag = optimizer->First();
    while (tag->IsOpcode())
        tag = tag->next;
    EXPECT_FATAL(Atom::CombineGroup(tag, *ops[0]->opcode),
                 "Can only combine sub instructions starting with a sub-instruction");
    AtomStack list;
    list.Push(tag);
    ETpuOpcode out;
    EXPECT_FATAL(CombineAtomList(list, out), "Cannot combine a non opcode");
    ops[0]->subInstrType = 2;
    EXPECT_FATAL(JoinSubInstrToOpcode(ops[0], ops[1]), "JoinSubInstrToOpcode() called a non-first opcode.");
    EXPECT_FATAL(IsPassable(ops[0], ops[1]), "a non-first-sub-instruction passed to IsPassable()");
    EXPECT_FATAL(Atom::TransferSubInstr2(ops[1], ops[0], "m.sta", 1, true, *optimizer),
                 "How can the last atom not be the last, Atom::TransferSubInstr2() A?");
    ops[0]->subInstrType = 1;
    EXPECT_FATAL(Atom::TransferSubInstr2(ops[1], ops[0], "m.sta", 1, false, *optimizer),
                 "How can the last atom not be the last, Atom::TransferSubInstr2() B?");
    ops[1]->subInstrType = 2;
    int32_t noFlush = 0;
    EXPECT_FATAL(Atom::TransferSubInstr1(ops[1], ops[2], noFlush, *optimizer),
                 "How can the last atom not be the last, Atom::TransferSubInstr1(); A?");
}

// Two sub-instructions that each may join the opcode but not each other (both access RAM), and a group
// whose forced opcode combines with nothing.
TEST_F(Groups_Death_Test, SubInstructionsThatDoNotCombineAreFatal) {
    const std::vector<Atom*> ops = Split(
        "alu a = b;;\nram p = *((channel int24 *) 9);;\nram diob = *((channel int24 *) 13);;\nseq end;;");
    ASSERT_EQ(ops.size(), 4u);
    ASSERT_EQ(JoinSubInstrToOpcode(ops[0], ops[1]), 0);
    ASSERT_EQ(JoinSubInstrToOpcode(ops[0], ops[2]), 0);
    AtomStack list;
    list.Push(ops[1]);
    list.Push(ops[2]);
    EXPECT_FATAL(
        Atom::IsJoinAble(list, ops[0]),
        "Unable to gather a group of downstream sub-instructions into an opcode, Atom::IsJoinAble();");
    int32_t noFlush = 0;
    EXPECT_FATAL(Atom::JoinSubInstrGroupToOpcode(list, ops[0], noFlush, *optimizer),
                 "Unable to gather a group of downstream sub-instructions into an opcode, "
                 "Atom::JoinSubInstrGroupToOpcode();");
    optimizer->AddOpcodeAtomLinkTime(0x4FFFFFFF, "Scope", "t.sta", 9, true);
    Atom* forced = optimizer->Last();
    ASSERT_TRUE(forced->opcode->IsOpcodeForced());
    EXPECT_FATAL(Atom::FitsWithGroup(forced, *ops[0]->opcode),
                 "Unable to gather upstream sub-instructions into an opcode");
}

TEST_F(Groups_Death_Test, ATrialOnAnOpcodeThatDoesNotFitIsFatal) {
    const std::vector<Atom*> ops = Split("ram p = *((channel int24 *) 9);;\nalu a = b + 5;;");
    // Both in one opcode: no format holds a RAM access beside an immediate.
    ASSERT_EQ(etpu_fit::CombineCracked(*ops[1]->opcode, *ops[0]->opcode), 0);
    EXPECT_FATAL(Atom::IsNewDstOk(0, etpu_fit::ERG_D, ops[0], 0),
                 "An operation was encountered in which an opcode\nIs supposed to be fittable, but is not.\n"
                 "ETpuOpcode::IsNewDstOk();");
    EXPECT_FATAL(Atom::IsNewSrcOk(ops[0], etpu_fit::ERG_B, etpu_fit::ERG_D),
                 "An operation was encountered in which an opcode\nIs supposed to be fittable, but is not.\n"
                 "ETpuOpcode::IsNewSrcOk();");
}

} // namespace
