// The read and write marks of single instructions, and the busy and unused marks over the paths of code
// the assembler writes.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/Setting_Id.h"
#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Optimizer.h"
#include "toolchain/link/optimiser/tests/Pathing_Support.h"
#include "toolchain/link/optimiser/tests/Sim_Check.h"

namespace {

using atom_test::Pathing_Test;

// Small eTPU programs, written as assembler text or as bare opcode field values, are turned into
// atoms, and the optimiser's marks on them are compared with hand-worked lists. A single
// instruction needs no more than BuildResourceStates, which sets its read and write marks. Whole
// code goes through Path, BuildResourceRdWrs and BuildResources in that order, since the walk that
// settles the busy and unused marks follows the paths between atoms. The numbers below index the
// register marks, so they have to agree with the numbering GetResourceFlag uses. Later tests run
// the optimiser's driver, and compare simulated runs after unused or used ALU destinations are set
// to nil.
enum : int32_t {
    P = 15,
    DIOB = 16,
    A = 18,
    B = 19,
    C = 20,
    D = 21,
    MACH = 22,
    MACL = 23,
    ERTA = 24,
    ERTB = 25,
    TCR1 = 26,
    CHAN = 31,
    RAR = 32,
    P_31_16 = 35,
    P_15_0 = 36,
    P_31_24 = 37,
    P_23_16 = 38,
    P_15_8 = 39,
    P_7_0 = 40,
    CC = 41,
    FLAG0 = 42,
    FLAG1 = 43,
};

// The registers that carry the flag, as a sorted list.
std::vector<int32_t> With(const Atom* a, int32_t flag) {
    // The scan runs upwards, so the lists the tests compare with must be in ascending register
    // number. It stops at FLAG1, 43; a mark on a higher number would not show in the result.
    std::vector<int32_t> types;
    for (int32_t t = 0; t <= 43; ++t)
        if (a->GetResourceFlag(t, flag))
            types.push_back(t);
    return types;
}

// The flag is used as an index into the array below, so the order of its elements has to follow
// the RF_ constants, from RF_READ at 0 to RF_BUSY at 4. A flag outside 0 to 4 must not be passed,
// as nothing here checks it.
bool VarFlag(const Atom* a, int32_t word, int32_t part, int32_t flag) {
    const Resource_Record r = a->GetVarRecord(word, part);
    const uint8_t flags[] = {r.read, r.readUnused, r.write, r.writeUnused, r.busy};
    return flags[flag] != 0;
}

// How many of the 1536 RAM parts carry the flag, and how many of the channel-frame ones.
int32_t CountVars(const Atom* a, int32_t flag, bool channelOnly) {
    // The expected totals fit 256 words of 6 parts: 256 * 6 = 1536. Parts 4 and 5 belong to the
    // channel frame, which gives 256 * 2 = 512 when channelOnly starts the inner loop at 4.
    int32_t n = 0;
    for (int32_t w = 0; w < Atom::kRamWords; ++w)
        for (int32_t part = channelOnly ? 4 : 0; part < Atom::kVarRecordsPerWord; ++part)
            n += VarFlag(a, w, part, flag) ? 1 : 0;
    return n;
}

// Adds the whole analysis to the pathing fixture. The tests that want the marks of an instruction
// by itself call BuildResourceStates directly and leave the paths out.
class Resources_Test : public Pathing_Test {
protected:
    // The source pathed and analysed as the link does it; returns the opcodes.
    std::vector<Atom*> Analysed(const std::string& source) {
        // The steps depend on each other: the code is placed first, then the paths are found, then
        // each atom's own marks are built, and last the marks are carried along the paths. The
        // checks are EXPECT and not ASSERT because a gtest ASSERT can't be used in a function that
        // returns a value.
        std::vector<Atom*> ops = Code(source);
        EXPECT_EQ(Path(), 0) << console;
        EXPECT_EQ(optimizer->BuildResourceRdWrs(), 0);
        EXPECT_EQ(optimizer->BuildResources(), 0);
        return ops;
    }
};

TEST_F(Resources_Test, RuleTableMarksOfSingleInstructions) {
    struct Case {
        const char* source;
        std::vector<int32_t> reads, writes;
    };
    // The expected lists are in ascending register number because With returns them so. A part and
    // the composite that holds it are separate marks: a write of p_7_0 gives P (15), P_15_0 (36)
    // and P_7_0 (40), while P_31_16 stays unmarked.
    const std::vector<Case> cases = {
        // The B bus takes p's low 24 bits: each part of them is read.
        {"alu a = b + p;;", {P, B, P_31_16, P_15_0, P_23_16, P_15_8, P_7_0}, {A}},
        {"alu d = b + a, SampleFlags;;", {A, B}, {D, CC}},
        {"alu if cFlag then a = b;;", {B, CC}, {A}},
        // Byte and half-word destinations write the composites that hold them.
        {"alu p_7_0 = a;;", {A}, {P, P_15_0, P_7_0}},
        {"alu p_31_24 = a;;", {A}, {P_31_16, P_31_24}},
        {"alu b = p_31_24;;", {P_31_16, P_31_24}, {B}},
        // A 24-bit load into P leaves its top byte alone; every RAM access reads Chan.
        {"ram p = *((channel int24 *) 9);;", {CHAN}, {P, P_31_16, P_15_0, P_23_16, P_15_8, P_7_0}},
        {"ram p31_24 = *((channel int8 *) 4);;", {CHAN}, {P_31_16, P_31_24}},
        {"ram *((channel int32 *) 20) = p31_0;;",
         {P, CHAN, P_31_16, P_15_0, P_31_24, P_23_16, P_15_8, P_7_0},
         {}},
        {"ram *((channel int24 *) 9) = p;;", {P, CHAN, P_31_16, P_15_0, P_23_16, P_15_8, P_7_0}, {}},
        {"ram diob = *((channel int24 *) 9);;", {CHAN}, {DIOB}},
        // A channel sub-instruction works on the current channel.
        {"chan set ChannelFlag0;;", {CHAN}, {FLAG0}},
        {"alu chan = a;;", {A}, {ERTA, ERTB, CHAN}},
        {"alu tcr1 = a;;", {A}, {TCR1}},
        {"seq call F, flush;;", {}, {RAR}},
        {"seq end;;", {}, {}},
        // An operation of the multiply-divide unit writes both of its result registers.
        {"alu mac = a / ((u24) p);;", {P, A, P_31_16, P_15_0, P_23_16, P_15_8, P_7_0}, {MACH, MACL}},
        {"alu b = mach;;", {MACH}, {B}},
    };
    // Each case gets a new optimizer, so atoms of the case before it are not part of the code. The
    // size check comes before ops[0] is used, and also shows that the text became one opcode.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        optimizer = std::make_unique<Optimizer>(linker, settings);
        const std::vector<Atom*> ops = Code(c.source);
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(optimizer->BuildResourceStates(ops[0]), 0);
        EXPECT_EQ(With(ops[0], RF_READ), c.reads);
        EXPECT_EQ(With(ops[0], RF_WRITE), c.writes);
    }
}

// The field values are set directly on an opcode, so each case can isolate one rule that adds to
// or takes from the plain table marks, such as a zero store that names P without reading it.
TEST_F(Resources_Test, SpecialRulesOverTheTable) {
    // Opcodes made of the field values named, for the combinations the assembler has no text for.
    auto opcode = [this](const std::vector<int32_t>& values) {
        // The atom is appended to the optimizer, which gives it a place among the others, and is
        // then filled in by hand. A field value that is refused fails the test with its number, so
        // a case can't pass with part of its fields missing.
        Atom* a = optimizer->Append();
        a->atomKind = ATOM_OPCODE;
        a->subInstrType = 4;
        a->opcode = std::make_unique<ETpuOpcode>();
        for (int32_t v : values) {
            const char* message = nullptr;
            EXPECT_EQ(a->opcode->SetFieldValue(v, message), 0) << v;
        }
        return a;
    };
    struct Case {
        const char* name;
        std::vector<int32_t> values, reads, writes;
    };
    // 17 is sr, which has no name in the enum above. The cases come in near pairs that differ in
    // one field, so a wrong mark points to the rule: with EIV_ABD_NIL in place of EIV_ABD_SR, 17
    // leaves the write list and CC stays.
    const std::vector<Case> cases = {
        {"bit to flag with a destination", {EIV_ALU_BIT_CFLAG, EIV_ABD_SR, EIV_ABS_A}, {A, CC}, {17, CC}},
        {"bit to flag without a destination", {EIV_ALU_BIT_CFLAG, EIV_ABD_NIL, EIV_ABS_A}, {A}, {CC}},
        {"a 32-bit store of P",
         {EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_INT32},
         {P, CHAN, P_31_16, P_15_0, P_31_24, P_23_16, P_15_8, P_7_0},
         {}},
        {"a 32-bit store of zero names P but does not read it",
         {EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_INT32, EIV_ZRO_ZERO},
         {CHAN, P_31_16, P_15_0, P_31_24, P_23_16, P_15_8, P_7_0},
         {}},
        {"an indirect store of zero reads no part of P",
         {EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_INT32, EIV_ZRO_ZERO, EIV_STC_POST_INC},
         {DIOB, CHAN},
         {DIOB}},
        {"a store of Diob", {EIV_RW_WRITE, EIV_PD_DIOB, EIV_RSIZ_INT24}, {DIOB, CHAN}, {}},
        {"a store of zero through Diob's place",
         {EIV_RW_WRITE, EIV_PD_DIOB, EIV_RSIZ_INT24, EIV_ZRO_ZERO},
         {CHAN},
         {}},
        {"an interrupt of the serviced channel", {EIV_CIRC_SVCD_CHANNEL}, {}, {}},
        {"an interrupt of the current channel", {EIV_CIRC_CUR_CHANNEL}, {CHAN}, {}},
        {"a link request cleared", {EIV_LSR_CLEAR, EIV_FLC_SET_FLAG0}, {}, {FLAG0}},
        {"a flag set", {EIV_FLC_SET_FLAG0}, {CHAN}, {FLAG0}},
        {"flags from P", {EIV_FLC_FLAGS_P_BIT_26}, {CHAN, P_31_16, P_31_24}, {FLAG0, FLAG1}},
    };
    // The cases share one optimizer, so their atoms pile up in it. That does no harm here, as the
    // marks are taken from the one atom just built and no paths are followed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Atom* a = opcode(c.values);
        optimizer->BuildResourceStates(a);
        EXPECT_EQ(With(a, RF_READ), c.reads);
        EXPECT_EQ(With(a, RF_WRITE), c.writes);
    }
    // An indirect store of Diob makes the earlier sub-instructions that load Diob its readers.
    Atom* load = opcode({EIV_ABD_DIOB, EIV_ABS_A});
    // The control: it stands between the load and the store but loads B, so its mark must stay
    // clear. Without it, a rule that marked the whole run as readers of Diob would pass.
    Atom* other = opcode({EIV_ABD_B, EIV_ABS_A});
    Atom* store = opcode({EIV_RW_WRITE, EIV_PD_DIOB, EIV_RSIZ_INT24, EIV_STC_NO_CHANGE});
    // The call is given the first and last atom of the run, and it comes before any of the three
    // has its marks built. The load is built ahead of the store, in code order, and still has to
    // end up as a reader of Diob.
    optimizer->SetSubInstrTypes(load, store);
    for (Atom* a : {load, other, store})
        optimizer->BuildResourceStates(a);
    EXPECT_TRUE(load->IsRead(DIOB));
    EXPECT_FALSE(other->IsRead(DIOB));
    EXPECT_TRUE(store->IsRead(DIOB));
}

// RAM marks are counted rather than listed, since a single instruction can touch all 1536 parts.
// Paths are not built here: these are the marks an instruction has by itself.
TEST_F(Resources_Test, WholeRamRulesAndPreloads) {
    // An end reads all RAM, a change of channel the whole old frame, an indirect read its size's parts.
    struct Case {
        const char* source;
        int32_t allParts, channelParts;
    };
    // Both counts are needed to tell which space was marked. For the change of channel they are
    // equal at 512, so no global part is marked; for the end the difference, 1536 - 512 = 1024, is
    // the global parts.
    const Case cases[] = {
        {"seq end;;", 1536, 512},
        {"alu chan = a;;", 512, 512},
        {"alu a = b;;", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        optimizer = std::make_unique<Optimizer>(linker, settings);
        const std::vector<Atom*> ops = Code(c.source);
        ASSERT_EQ(ops.size(), 1u);
        optimizer->BuildResourceStates(ops[0]);
        EXPECT_EQ(CountVars(ops[0], RF_READ, false), c.allParts);
        EXPECT_EQ(CountVars(ops[0], RF_READ, true), c.channelParts);
        EXPECT_EQ(CountVars(ops[0], RF_WRITE, false), 0);
    }
    // A 32-bit write marks both parts of its word in its own space only.
    optimizer = std::make_unique<Optimizer>(linker, settings);
    // Address 20 is a byte offset, so the word is 20 / 4 = 5, and the channel frame's parts of it
    // are 4 and 5. A total of 2 shows that no global part and no neighbouring word was marked as
    // well.
    Atom* store = Code("ram *((channel int32 *) 20) = p31_0;;")[0];
    optimizer->BuildResourceStates(store);
    EXPECT_EQ(CountVars(store, RF_WRITE, false), 2);
    EXPECT_TRUE(VarFlag(store, 5, 4, RF_WRITE) && VarFlag(store, 5, 5, RF_WRITE));
    // A write starts out marked unused as soon as the instruction's own marks are built. It is a
    // candidate at that point, and the later walk clears the mark where a read is found.
    EXPECT_TRUE(VarFlag(store, 5, 5, RF_WRITE_UNUSED));

    // A preload fills the parameter registers from the first two frame words, or the next two.
    for (const int32_t kind : {1, 3}) {
        SCOPED_TRACE(kind);
        // A preload has no assembler text here, so its atom is made by hand. Its kind goes into
        // entryPreload before the marks are built, because the kind decides which frame words are
        // read.
        Atom* preload = optimizer->Append();
        preload->atomKind = ATOM_PRELOAD;
        preload->entryPreload = kind;
        optimizer->BuildResourceStates(preload);
        EXPECT_EQ(With(preload, RF_WRITE),
                  (std::vector<int32_t>{P, DIOB, ERTA, ERTB, RAR, P_31_24, FLAG0, FLAG1}));
        EXPECT_EQ(With(preload, RF_READ), std::vector<int32_t>{});
        // Kind 3 reads words 2 and 3 and kind 1 reads words 0 and 1. Two words with two channel
        // parts each make the 4 marks counted below, so nothing else in RAM may be marked as read.
        const int32_t first = kind == 3 ? 2 : 0;
        EXPECT_EQ(CountVars(preload, RF_READ, false), 4);
        for (int32_t w : {first, first + 1})
            EXPECT_TRUE(VarFlag(preload, w, 4, RF_READ) && VarFlag(preload, w, 5, RF_READ)) << w;
    }
}

// A register is busy at an atom when its value on entry is still needed, there or further on. A
// write is unused when each path from it meets another write, or an end, before a read. Each block
// below works through one such case on straight code.
TEST_F(Resources_Test, UnusedWritesAndBusyReads) {
    {
        SCOPED_TRACE("a write nothing reads before the end");
        const std::vector<Atom*> ops = Analysed("    alu a = b + p;;\n    seq end;;\n");
        EXPECT_TRUE(ops[0]->IsWriteUnused(A));
        EXPECT_TRUE(ops[0]->IsBusy(B));
        EXPECT_TRUE(ops[0]->IsBusy(P));
        // A is written here and not read, so whatever it held on entry is lost and it is not live,
        // even though the same instruction has a mark for it.
        EXPECT_FALSE(ops[0]->IsBusy(A));
        EXPECT_FALSE(ops[0]->IsReadUnused(B)) << "the walk reached it";
        EXPECT_TRUE(ops[0]->busyWalkReached);
    }
    {
        SCOPED_TRACE("a write overwritten before its read");
        // The block before has already put its code into the fixture's optimizer. A new one keeps
        // this source from being appended to the old code, and makes ops[0] the first atom of the
        // new code.
        optimizer = std::make_unique<Optimizer>(linker, settings);
        const std::vector<Atom*> ops =
            Analysed("    alu a = b;;\n    alu a = cReg;;\n    alu b = a;;\n    seq end;;\n");
        EXPECT_TRUE(ops[0]->IsWriteUnused(A));
        EXPECT_FALSE(ops[1]->IsWriteUnused(A));
        EXPECT_TRUE(ops[2]->IsWriteUnused(B));
        EXPECT_TRUE(ops[0]->IsBusy(B)) << "read by the first";
        EXPECT_FALSE(ops[1]->IsBusy(B)) << "written by the third before anyone reads it";
        EXPECT_TRUE(ops[2]->IsBusy(A));
    }
    {
        SCOPED_TRACE("a 24-bit load keeps the top byte of P");
        optimizer = std::make_unique<Optimizer>(linker, settings);
        const std::vector<Atom*> ops = Analysed("    alu p_31_24 = a;;\n    ram p = *((channel int24 *) "
                                                "9);;\n    alu b = p_31_24;;\n    seq end;;\n");
        // The top byte written first has to survive the 24-bit load to reach the read in the third
        // instruction. It is therefore busy at the load, while the byte P_23_16 that the load does
        // write is read by no one.
        EXPECT_FALSE(ops[0]->IsWriteUnused(P_31_24));
        EXPECT_TRUE(ops[1]->IsBusy(P_31_24));
        EXPECT_TRUE(ops[1]->IsWriteUnused(P_23_16));
    }
    {
        SCOPED_TRACE("a byte write leaves the rest of P live");
        optimizer = std::make_unique<Optimizer>(linker, settings);
        const std::vector<Atom*> ops =
            Analysed("    alu p = a;;\n    alu p_7_0 = b;;\n    alu d = p;;\n    seq end;;\n");
        // P as a whole counts as used as long as one of its parts is. Of the bits the first
        // instruction writes, 7 to 0 are replaced by the second and 23 to 8 go on to the third, so
        // P and P_15_8 stay used and P_7_0 alone is unused.
        EXPECT_FALSE(ops[0]->IsWriteUnused(P)) << "bits 23 to 8 reach the read";
        EXPECT_FALSE(ops[0]->IsWriteUnused(P_15_8));
        EXPECT_TRUE(ops[0]->IsWriteUnused(P_7_0));
        EXPECT_TRUE(ops[1]->IsBusy(P)) << "live on entry to the byte write";
    }
}

TEST_F(Resources_Test, VolatileWritesAndRam) {
    {
        SCOPED_TRACE("flag, timer and channel writes act outside the code");
        const std::vector<Atom*> ops =
            Analysed("    chan set ChannelFlag0;;\n    alu tcr1 = a;;\n    alu chan = a;;\n    seq end;;\n");
        EXPECT_FALSE(ops[0]->IsWriteUnused(FLAG0));
        // The same instruction writes the flag, which for an ordinary register would mean not
        // busy, as with A in the test before. A volatile register stays busy across its own write.
        EXPECT_TRUE(ops[0]->IsBusy(FLAG0));
        EXPECT_FALSE(ops[1]->IsWriteUnused(TCR1));
        EXPECT_FALSE(ops[2]->IsWriteUnused(CHAN));
        // One instruction can write both kinds: the change of channel writes ERTA, ERTB and CHAN
        // together. CHAN is kept for its outside effect, and ERTA is judged by whether something
        // reads it.
        EXPECT_TRUE(ops[2]->IsWriteUnused(ERTA)) << "not volatile";
    }
    struct Case {
        const char* source;
        bool firstUnused;
    };
    // The first instruction is the same store to channel word 5 in each case, and what follows
    // decides whether that write is unused. In the second case the other store to word 5 comes
    // before the end with no reader between them, so the first is hidden.
    const Case cases[] = {
        // The end reads all RAM.
        {"    ram *((channel int32 *) 20) = p31_0;;\n    seq end;;\n", false},
        {"    ram *((channel int32 *) 20) = p31_0;;\n    alu a = b;;\n"
         "    ram *((channel int32 *) 20) = p31_0;;\n    seq end;;\n",
         true},
        // A change of channel needs the old frame complete.
        {"    ram *((channel int32 *) 20) = p31_0;;\n    alu chan = a;;\n"
         "    ram *((channel int32 *) 20) = p31_0;;\n    seq end;;\n",
         false},
        // Another word or another space does not hide the write.
        {"    ram *((channel int32 *) 20) = p31_0;;\n    ram *((channel int32 *) 24) = p31_0;;\n    seq "
         "end;;\n",
         false},
        {"    ram *((channel int32 *) 20) = p31_0;;\n    ram *((global int32 *) 20) = p31_0;;\n    seq "
         "end;;\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        optimizer = std::make_unique<Optimizer>(linker, settings);
        const std::vector<Atom*> ops = Analysed(c.source);
        EXPECT_EQ(VarFlag(ops[0], 5, 4, RF_WRITE_UNUSED), c.firstUnused);
        EXPECT_EQ(VarFlag(ops[0], 5, 5, RF_WRITE_UNUSED), c.firstUnused);
        EXPECT_FALSE(VarFlag(ops[0], 5, 4, RF_BUSY)) << "written here, not live on entry";
        // Part 0 of word 6 is outside the channel frame, and no case writes it: the channel store
        // at 24 takes parts 4 and 5 of word 6, and the global store at 20 goes to word 5. The
        // end's read of it therefore reaches the first instruction in all of them.
        EXPECT_TRUE(VarFlag(ops[0], 6, 0, RF_BUSY)) << "the end reads the other words";
    }
}

// The walk has to go round the loop again until the marks settle. The read of D at L is reached
// through the branch back from the fifth instruction, so D must be busy at M and at the branch,
// although neither of them uses it.
TEST_F(Resources_Test, LoopsCarryValuesIntoLaterIterations) {
    // The loop is entered in its middle: D is read only once the loop came round.
    const std::vector<Atom*> ops = Analysed("    alu d = a;;\n"
                                            "    seq goto M, flush;;\n"
                                            "L:  alu b = d;;\n"
                                            "M:  alu a = b;;\n"
                                            "    seq if z==true then goto L, flush;;\n"
                                            "    seq end;;\n");
    ASSERT_EQ(ops.size(), 6u);
    EXPECT_FALSE(ops[0]->IsWriteUnused(D));
    EXPECT_TRUE(ops[3]->IsBusy(D));
    EXPECT_TRUE(ops[4]->IsBusy(D));
    EXPECT_FALSE(ops[2]->IsWriteUnused(B)) << "read at M in the same iteration";
    // The first instruction does read A, but it lies before the loop and no path leads back to it.
    EXPECT_TRUE(ops[3]->IsWriteUnused(A)) << "nothing reads A again";
    EXPECT_FALSE(ops[5]->IsBusy(D)) << "nothing after the end";
}

TEST_F(Resources_Test, CalleeWalkedPerCallSite) {
    optimizer->AddTagAtomLinkTime("t.eao", AT_NEW_UNIT);
    // What matters is that a return leads back to the call it came from. If the path from the
    // first call could leave F at the second call's return, B as written by the first instruction
    // would seem to reach "alu d = b" and would wrongly be kept.
    const std::vector<Atom*> thread = Code("T:  alu b = p;;\n"
                                           "    alu a = p;;\n"
                                           "    seq call F, flush;;\n"
                                           "    alu cReg = a;;\n"
                                           "    alu b = a;;\n"
                                           "    seq call F, flush;;\n"
                                           "    alu d = b;;\n"
                                           "    seq end;;\n");
    optimizer->AddTagAtomLinkTime("F", AT_FUNCTION_START);
    const std::vector<Atom*> f = Code("F:  alu sr = p;;\n    seq return, flush;;\n");
    optimizer->AddTagAtomLinkTime(nullptr, AT_FUNCTION_END);
    ASSERT_EQ(Path(), 0) << console;
    optimizer->BuildResourceRdWrs();
    ASSERT_EQ(optimizer->BuildResources(), 0);
    // After the first call only A is needed, after the second only B: the first write of B is dead.
    EXPECT_TRUE(thread[0]->IsWriteUnused(B));
    // A passes through F untouched and is read after the first call, so its write is used. The
    // fifth instruction's write of B is kept in the same way by the read after the second call.
    EXPECT_FALSE(thread[1]->IsWriteUnused(A));
    EXPECT_FALSE(thread[4]->IsWriteUnused(B));
    // Inside the function both callers' needs show.
    EXPECT_TRUE(f[0]->IsBusy(A));
    // The marks on the function's own atoms are the union over its callers: A is needed on return
    // to the first call and B on return to the second, so neither register is free inside F.
    EXPECT_TRUE(f[0]->IsBusy(B));
    EXPECT_TRUE(f[0]->IsWriteUnused(17)) << "sr";
    // The call writes the return address and the return at the end of F reads it, so it is live
    // across the whole body of F, including the sr instruction, which does not use it.
    EXPECT_FALSE(thread[2]->IsWriteUnused(RAR)) << "the return reads it";
    EXPECT_TRUE(f[0]->IsBusy(RAR));
}

TEST_F(Resources_Test, AnEndInsideAFunctionReachesItsCallers) {
    optimizer->AddTagAtomLinkTime("t.eao", AT_NEW_UNIT);
    // F ends the thread itself and has no return, so the thread's own end can't be reached through
    // the call. The walk back from the end inside F must pass through the call to get to the first
    // instruction, whose A is read in F.
    const std::vector<Atom*> thread = Code("T:  alu a = b;;\n    seq call F, flush;;\n    seq end;;\n");
    FnStart("F");
    const std::vector<Atom*> f = Code("F:  alu cReg = a;;\n    seq end;;\n");
    FnEnd();
    ASSERT_EQ(Path(), 0) << console;
    optimizer->BuildResourceRdWrs();
    ASSERT_EQ(optimizer->BuildResources(), 0);
    EXPECT_TRUE(thread[0]->busyWalkReached);
    EXPECT_FALSE(thread[0]->IsWriteUnused(A)) << "the function reads it";
    EXPECT_TRUE(f[0]->IsWriteUnused(C));
}

TEST_F(Resources_Test, GlobalRegisterVariablesAreLiveAtEveryEnd) {
    // A global kept in a register carries its value into the next thread.
    struct Case {
        const char* name;
        int32_t registerId; // 0: no such global
        bool dWriteUnused, pWriteUnused;
    };
    // Two writes are watched, D and P_7_0, and a global in either one keeps just that write alive
    // at the end. With the global in A both stay unused, which shows that a register global does
    // not keep unrelated registers live.
    const Case cases[] = {
        {"none", 0, true, true},
        {"in d", setting_id::ETPU_D, false, true},
        {"in a", setting_id::ETPU_A, true, true},
        {"in p_7_0", setting_id::ETPU_P_7_0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own linker, so a global added by one is not seen by the next. Its
        // messages are sent to the fixture's console, which is what Analysed prints when the paths
        // fail.
        ETpuLinker other;
        other.SetConsole([this](std::string_view text) { console.append(text); });
        if (c.registerId != 0) {
            auto* g = new Symbol("g_kept", 0);
            g->m_isRegister = 1;
            // The location holds the register's row in the register table and not the id from the
            // settings, hence the lookup. The symbol is added before the analysis, which needs it
            // when it works out what is live at an end.
            g->m_location = GetRegisterRowFromId(c.registerId);
            other.symbols.GetGlobalTable()->AddSymbol(g);
        }
        optimizer = std::make_unique<Optimizer>(other, settings);
        const std::vector<Atom*> ops = Analysed("    alu d = a;;\n    alu p_7_0 = a;;\n    seq end;;\n");
        EXPECT_EQ(ops[0]->IsWriteUnused(D), c.dWriteUnused);
        EXPECT_EQ(ops[1]->IsWriteUnused(P_7_0), c.pWriteUnused);
        // The optimizer was made from the linker that is local to this round, so it is dropped
        // before that linker goes out of scope.
        optimizer.reset();
    }
}

TEST_F(Resources_Test, CodeNoEndReachesKeepsItsCandidates) {
    // The code at L jumps to itself for ever and the first thread never enters it. The walk goes
    // backwards from the ends, so it has no way into this loop, and the marks there stay as the
    // single instructions set them.
    const std::vector<Atom*> ops = Analysed("T:  alu a = b;;\n    seq end;;\n"
                                            "L:  alu cReg = a;;\n    seq goto L, flush;;\n");
    EXPECT_TRUE(ops[0]->busyWalkReached);
    EXPECT_FALSE(ops[2]->busyWalkReached);
    // These marks say that nothing was proved, not that A or C is idle. Code that acts on an
    // unused mark has to look at busyWalkReached as well.
    EXPECT_TRUE(ops[2]->IsWriteUnused(C)) << "never reached: still only a candidate";
    EXPECT_TRUE(ops[2]->IsReadUnused(A));
}

TEST_F(Resources_Test, WritesMatchReads) {
    struct Case {
        const char* first;
        const char* second;
        bool match;
    };
    // The match must hold in both directions. In the second case the reader also wants P, which
    // the first does not write; in the third the first also writes CC, which the reader does not
    // take. RAM parts count like registers, so a store matches a load of the same place.
    const Case cases[] = {
        {"alu a = b;;", "alu cReg = a;;", true},
        {"alu a = b;;", "alu cReg = a + p;;", false},
        {"alu a = b + p, SampleFlags;;", "alu cReg = a;;", false},
        // The second reads Chan as every RAM access does; that is not asked of the first.
        {"ram p = *((channel int24 *) 9);;", "ram *((channel int24 *) 9) = p;;", true},
        {"ram *((channel int24 *) 9) = p;;", "ram p = *((channel int24 *) 9);;", true},
        {"ram *((channel int24 *) 9) = p;;", "alu cReg = a;;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        optimizer = std::make_unique<Optimizer>(linker, settings);
        const std::vector<Atom*> ops = Code(std::string(c.first) + "\n" + c.second + "\n");
        ASSERT_EQ(ops.size(), 2u);
        // The comparison works on each instruction's own read and write marks, so these must be
        // built first; no paths are needed, and the result is the same wherever the two stand.
        optimizer->BuildResourceStates(ops[0]);
        optimizer->BuildResourceStates(ops[1]);
        EXPECT_EQ(Atom::WritesMatchReads(*ops[0], *ops[1]), c.match);
    }
}

// Path itself reports this, before any marks are built. A write of the return address that reaches
// a return is an error, unless it stands in a return-address restore region or is first in a
// coherent one.
TEST_F(Resources_Test, AReturnAddressWriteThatAReturnUsesBreaksTheCallStructure) {
    enum Around { NOTHING, RESTORE_REGION, COHERENT_REGION };
    struct Case {
        const char* name;
        Around around;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {
        {"plain", NOTHING, {49213}},
        {"in a return-address restore region", RESTORE_REGION, {}},
        {"first in a coherent region", COHERENT_REGION, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        optimizer = std::make_unique<Optimizer>(linker, settings);
        console.clear();
        Src("T:  seq call F, flush;;\n    seq end;;\n");
        FnStart("F");
        Src("F:  nop;;\n");
        // A region covers the code added between its opening and its closing, so the write is
        // added alone between the two. The closing has to give the same name as the opening, R or
        // C.
        if (c.around == RESTORE_REGION)
            optimizer->OpenSaveRestoreRegionLinkTime("R", 1, 2);
        if (c.around == COHERENT_REGION)
            optimizer->OpenTaggedRegionLinkTime("C", AT_COHERENT_START, "t.sta", 1);
        Src("    alu ReturnAddr = a;;\n");
        if (c.around != NOTHING)
            optimizer->CloseTaggedRegionLinkTime(c.around == RESTORE_REGION ? "R" : "C");
        Src("    seq return, flush;;\n");
        FnEnd();
        // With a message expected, Path must fail with 1 as well as print it. The ids are compared
        // as a whole list, so a second message from the same write would also fail the case.
        EXPECT_EQ(Path(), c.ids.empty() ? 0 : 1);
        EXPECT_EQ(link_test::MessageIds(console), c.ids) << console;
    }
    // Written again by a call before any return: the callee's return uses the call's value.
    optimizer = std::make_unique<Optimizer>(linker, settings);
    console.clear();
    Src("T:  seq call F, flush;;\n    seq end;;\n");
    FnStart("F");
    Src("F:  alu ReturnAddr = a;;\n    seq call G, flush;;\n    seq return, flush;;\n");
    FnEnd();
    FnStart("G");
    Src("G:  seq return, flush;;\n");
    FnEnd();
    EXPECT_EQ(Path(), 0) << console;
}

// A pass is a plain function that gets nothing but the optimizer, so the atom to remove is handed
// over through this global. The pass sets it to null, which is also how the test sees that the
// pass ran.
Atom* g_doomed = nullptr;
int32_t RemoveDoomedOnce(Optimizer& o) {
    // A return of 1 means nothing was changed and 0 means something was. After the one removal the
    // pass must go on returning 1, both so that the driver can come to an end and so that the
    // removed atom is not touched again.
    if (g_doomed == nullptr)
        return 1;
    o.EliminateSubInstr(g_doomed, 5, false, nullptr);
    g_doomed = nullptr;
    return 0;
}

TEST_F(Resources_Test, TheDriverRebuildsTheMarksAfterAChange) {
    // The second write hides the first from the read, so the first starts as unused. That is the
    // mark which has to change once the second write is gone, and it can't change unless the
    // driver builds the marks again.
    const std::vector<Atom*> ops =
        Analysed("    alu a = b;;\n    alu a = cReg;;\n    alu b = a;;\n    seq end;;\n");
    ASSERT_TRUE(ops[0]->IsWriteUnused(A));
    size_t count = 0;
    const Opt_Func_Row* built = BuiltInOptFuncRows(count);
    // The built-in rows are const, so a copy is changed and handed to this optimizer. Row 5 gets
    // the test's pass, and the rows switched off below answer 1, as a pass does that found nothing
    // to do.
    std::vector<Opt_Func_Row> rows(built, built + count);
    rows[5].pass = &RemoveDoomedOnce;
    // The built passes that remove dead moves would take the writes this test watches, and this code that
    // no thread enters would go as stranded.
    rows[3].pass = [](Optimizer&) { return 1; };
    rows[6].pass = [](Optimizer&) { return 1; };
    rows[8].pass = [](Optimizer&) { return 1; };
    rows[16].pass = [](Optimizer&) { return 1; };
    optimizer->BuildOptFuncTable(rows.data(), rows.size());
    g_doomed = ops[1];
    ASSERT_EQ(optimizer->RunOptimizations(), 0);
    EXPECT_EQ(g_doomed, nullptr);
    // With the second write gone the first one reaches the read.
    EXPECT_FALSE(ops[0]->IsWriteUnused(A));
    EXPECT_TRUE(ops[0]->IsBusy(B));
}

TEST_F(Resources_Test, LogLinesOnlyWithTimestamps) {
    Code("    alu a = b;;\n    seq end;;\n");
    ASSERT_EQ(Path(), 0) << console;
    for (const bool timestamps : {true, false}) {
        // The optimizer is not made anew between the rounds, so the test relies on its seeing the
        // changed settings at each call. passLog is on in both rounds, which leaves the timestamps
        // setting as the one thing that decides whether the lines appear.
        settings = atom_test::SettingsWith({{"HtmlAnalysesTimestamps", timestamps ? "Full" : "Off"}});
        linker.passLog = true;
        console.clear();
        EXPECT_EQ(optimizer->BuildResourceRdWrs(), 0);
        EXPECT_EQ(optimizer->BuildResources(), 0);
        EXPECT_EQ(console, timestamps ? "BUILD:    Resource Rd/Wrs\nBUILD:    Busy & Unused (NEW)\n"
                                        "BUILD:    Resource Volatiles\n"
                                      : "");
        linker.passLog = false;
    }
}

// ------------------------------------------------------------------------------------------------
// Against execution

std::string Lines(const std::vector<std::string>& faults) {
    std::string text;
    for (const std::string& f : faults)
        text += f + "\n";
    return text;
}

// Every ALU destination whose write the analysis marks unused goes to nil, in the unoptimised and in the
// optimised link of each of the check's programs: the pins and the parameter RAM stay those of the
// unoptimised link. Some destinations must have gone, or the check proves nothing.
TEST(Resources_Sim_Check, NilAtEveryUnusedAluWriteChangesNothingThatRuns) {
    int32_t nils = 0;
    for (const sim_check::Sim_Case& c : sim_check::Programs()) {
        SCOPED_TRACE(c.name);
        const sim_check::Sim_Result r =
            sim_check::Check(c, {sim_check::NilAluDestinations(sim_check::Unoptimised()),
                                 sim_check::NilAluDestinations(sim_check::Optimised())});
        EXPECT_TRUE(r.faults.empty()) << Lines(r.faults);
        // Run 0 is the plain unoptimised link that the others are compared with, so it must have
        // no destination set to nil. Runs 1 and 2 are the two variants passed to Check, in that
        // order.
        ASSERT_EQ(r.runs.size(), 3u);
        EXPECT_EQ(r.runs[0].nilDestinations, 0);
        nils += r.runs[1].nilDestinations + r.runs[2].nilDestinations;
    }
    EXPECT_GT(nils, 0);
}

// The same change at the writes that are used is seen: the values they carried are missing from the
// parameter RAM.
TEST(Resources_Sim_Check, NilAtAUsedAluWriteIsSeen) {
    // The extra true turns the choice round, so the writes marked as used go to nil. This is the
    // counter-test to the one above: it shows that the comparison does notice a lost value.
    const sim_check::Sim_Result r =
        sim_check::Check(sim_check::ChannelProgram("straight", "straight.sta", 1),
                         {sim_check::NilAluDestinations(sim_check::Unoptimised(), true)});
    ASSERT_EQ(r.runs.size(), 2u);
    EXPECT_GT(r.runs[1].nilDestinations, 0);
    const std::string faults = Lines(r.faults);
    EXPECT_NE(faults.find("straight -opt- nil used: parameter RAM differs from -opt-'s"), std::string::npos)
        << faults;
}

using Resources_Death_Test = Resources_Test;

TEST_F(Resources_Death_Test, ResourceNumbersOutsideTheTableAreFatal) {
    // One number lies below the table and one above it, each asked with a different valid flag, so
    // it is the register number that is refused.
    Atom* a = Code("alu a = b;;")[0];
    EXPECT_FATAL(a->GetResourceFlag(47, RF_READ), "Bad RESOURCE_TYPE");
    EXPECT_FATAL(a->GetResourceFlag(-1, RF_BUSY), "Bad RESOURCE_TYPE");
}

TEST_F(Resources_Death_Test, AFlagOutsideTheFiveAndAnOpcodeWithoutPositionAreFatal) {
    Atom* a = Code("alu a = b;;")[0];
    // P is a valid register, so the flag alone is wrong here. RF_BUSY is the last of the five
    // flags, which makes RF_BUSY + 1 the first value past them.
    EXPECT_FATAL(a->GetResourceFlag(P, -1), "Bad State encountered");
    EXPECT_FATAL(a->GetResourceFlag(P, RF_BUSY + 1), "Bad State encountered");
    // This atom never goes through Append or Code, so it has a kind but no position. IsOpcodeEnd
    // stops with the message that names IsFullOpcode, so both questions end at the same check.
    Atom unplaced;
    unplaced.atomKind = ATOM_OPCODE;
    EXPECT_FATAL(unplaced.IsFullOpcode(), "Un-initialized opcode, Atom::IsFullOpcode();");
    EXPECT_FATAL(unplaced.IsOpcodeEnd(), "Un-initialized opcode, Atom::IsFullOpcode();");
}

// The end's opcode given two ways in besides its own and two ways out: the walk starts there.
TEST_F(Resources_Death_Test, AnAtomThatIsBothAForkAndAJoinIsFatal) {
    const std::vector<Atom*> ops = Code("alu a = b;;\nalu d = sr;;\nseq end;;");
    ASSERT_EQ(Path(), 0) << console;
    Atom* end = ops[2];
    // Path has already led ops[1] to the end. The path from ops[0] gives it a second way in, which
    // makes it a join, and the two paths out make it a fork.
    Atom::AddPath(EP_NEXT, ops[0], end, 0, nullptr);
    Atom::AddPath(EP_NEXT, end, ops[0], 0, nullptr);
    Atom::AddPath(EP_NEXT, end, ops[1], 0, nullptr);
    ASSERT_TRUE(end->IsFork());
    ASSERT_TRUE(end->IsJoin());
    // The marks of the single atoms don't depend on the paths, so this step still succeeds. The
    // stop must come from BuildResources, the first step that walks the joined and forked atom.
    ASSERT_EQ(optimizer->BuildResourceRdWrs(), 0);
    EXPECT_FATAL(optimizer->BuildResources(),
                 "An atom is both a fork and a join, BuildResourceBusyAndIdleOne()");
}

} // namespace
