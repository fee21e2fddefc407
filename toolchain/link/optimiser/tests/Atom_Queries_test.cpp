// Queries on one atom and its opcode group, the region and position queries, and the state-switch check.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuTransform.h"
#include "toolchain/link/optimiser/tests/Atom_Chain_Support.h"

namespace {

using atom_test::Chain_Test;

// The stored record is read back first and put back with its write flag set, so the atom's other
// flags for that register survive. The tests below use this to give an opcode a write that its
// source text does not contain, such as a write of Chan on "alu a = b".
void MarkWritten(Atom* a, int32_t type) {
    Resource_Record r = a->GetRecord(type);
    r.write = 1;
    a->SetRecord(r);
}

// The last opcode packs a RAM access and an ALU operation into one word. Splitting moves one of
// them into a separate opcode object, and SetSplitOpcode then makes an atom of that piece.
TEST_F(Chain_Test, ASplitOffPieceBecomesAnAtomOfItsOwn) {
    Atom* source = AddOpcodes("    nop;;\n    ram p = *((channel int24 *) 5); alu a = b;;\n").back();
    auto piece = std::make_unique<ETpuOpcode>();
    ASSERT_EQ(etpu_fit::SplitOffSubInstr(*source->opcode, *piece), 0);
    Atom* atom = optimizer->Append();
    // Ownership of the piece passes to the new atom. The source atom is passed along because the
    // piece has no scope, file or line of its own, and the checks below expect all three to match
    // the source's.
    Atom::SetSplitOpcode(std::move(piece), source, atom);
    EXPECT_TRUE(atom->IsOpcode());
    // Position 2 is the middle of a group, as opposed to 1 for first, 3 for last and 4 for an
    // opcode that stands alone.
    EXPECT_EQ(atom->subInstrType, 2);
    EXPECT_EQ(atom->scopeName, "Scope");
    EXPECT_EQ(atom->opcode->SourceFile(), "t.sta");
    EXPECT_EQ(atom->opcode->SourceLine(), source->opcode->SourceLine());
    // Opcodes() starts its line at -3 until it meets a ".line" item. This check shows that the
    // equality above compares a real line and not two defaults.
    EXPECT_NE(atom->opcode->SourceLine(), -3);
    // Source and piece hold one sub-instruction each now.
    EXPECT_NE(etpu_fit::HasRamSubInstr(*source->opcode), etpu_fit::HasRamSubInstr(*atom->opcode));

    // A default-built opcode has had no word split into fields, so it is refused. The call runs in
    // a child process, so in this process the appended atom stays empty.
    Atom* other = optimizer->Append();
    EXPECT_FATAL(Atom::SetSplitOpcode(std::make_unique<ETpuOpcode>(), source, other),
                 "The opcode must be cracked");
}

TEST_F(Chain_Test, GroupQueriesLookThroughTheWholeOpcodeGroup) {
    // Two groups of two pieces each, a spacer inside each: (alu, ram) and (alu, branch).
    const std::vector<Atom*> ops = AddOpcodes("    alu a = b;;\n    ram p = *((channel int24 *) 5);;\n"
                                              "    alu a = b;;\n    seq if z==true then goto L, flush;;\n"
                                              "    nop;;\n");
    ASSERT_EQ(ops.size(), 5u);
    // With g at 0 and 2, atoms 0 and 2 become the first piece of a group and atoms 1 and 3 the
    // last. Atom 4, the nop, keeps position 4 and so forms a group by itself.
    for (size_t g = 0; g < 4; g += 2) {
        ops[g]->subInstrType = 1;
        ops[g + 1]->subInstrType = 3;
        // The spacer lands between the two pieces, so a query that looked just at the direct
        // neighbour would miss the partner.
        optimizer->InsertNewAtomAfter(ops[g])->SetTag(AT_SPACER, nullptr);
    }
    struct Case {
        size_t atom;
        bool ram, branch;
    };
    // Both pieces of a group must give the same answer. Atom 0 is an ALU piece, yet it reports RAM
    // because its partner, atom 1, holds the access; atom 2 reports a branch because of atom 3.
    const Case cases[] = {
        {0, true, false}, {1, true, false}, {2, false, true}, {3, false, true}, {4, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsRamInOpcode(ops[c.atom]), c.ram) << c.atom;
        EXPECT_EQ(ops[c.atom]->GroupHasBranch(), c.branch) << c.atom;
    }
    EXPECT_EQ(ops[1]->GroupFirst(), ops[0]);
    EXPECT_EQ(ops[0]->GroupLast(), ops[1]);
    EXPECT_FALSE(ops[0]->next->GroupHasBranch()) << "a tag has no group";
    // The two queries treat a tag differently: GroupHasBranch answers false, while IsRamInOpcode
    // ends the program. A caller that walks the chain must therefore test for an opcode before
    // calling IsRamInOpcode.
    EXPECT_FATAL(IsRamInOpcode(ops[0]->next), "non sub-instruction passed to IsRamInOpcode();");
}

TEST_F(Chain_Test, VariableKindOfEachRamAccess) {
    // A result of 0 means that the atom accesses a variable and 1 that it does not. The address is
    // the one written in the source, the size is in bits, and read is false for a store.
    struct Case {
        const char* source;
        int32_t result, type, addr, size;
        bool read;
    };
    const Case cases[] = {
        {"    ram p = *((channel int24 *) 5);;\n", 0, RT_CHANNEL_VARS, 5, 24, true},
        {"    ram *((channel int8 *) 0x24) = p_31_24;;\n", 0, RT_CHANNEL_VARS, 0x24, 8, false},
        {"    ram p31_0 = *((global int32 *) 8);;\n", 0, RT_GLOBAL_VARS, 8, 32, true},
        {"    ram p_23_0 = *((engine int24 *) 0xD);;\n", 0, RT_ENGINE_VARS, 0xD, 24, true},
        {"    nop;;\n", 1, kNoResourceType, -1, -1, false},
    };
    // The assembler options must be set before AddOpcodes, which hands them to the assembler run.
    // The sources pile up in one chain, so back() picks the atom of the present case.
    for (const Case& c : cases) {
        // Engine-relative accesses exist only on the eTPU2.
        asmOptions = {c.type == RT_ENGINE_VARS ? "-target=eTPU2" : "-target=eTPU1"};
        const Atom* a = AddOpcodes(c.source).back();
        int32_t type = -1, addr = -1, size = -1;
        bool read = false;
        EXPECT_EQ(a->GetVarResourceType(type, addr, size, read), c.result) << c.source;
        // The type is compared on failure too: the nop must set it to kNoResourceType. The other
        // outputs are compared just for a result of 0, so their -1 in the nop's row is a filler.
        EXPECT_EQ(type, c.type) << c.source;
        if (c.result == 0) {
            EXPECT_EQ(addr, c.addr) << c.source;
            EXPECT_EQ(size, c.size) << c.source;
            EXPECT_EQ(read, c.read) << c.source;
        }
    }
    int32_t type = 0, addr = 0, size = 0;
    bool read = false;
    optimizer->AddTagAtomLinkTime(nullptr, AT_SPACER);
    EXPECT_EQ(optimizer->Last()->GetVarResourceType(type, addr, size, read), 1);
}

TEST_F(Chain_Test, RegistersFilledFromTheChannelFrameStepByStep) {
    // One step of the walk: the register filled, the frame address it is filled from (held in
    // word) and the width in bits. A result of 1 means that there is nothing left to fill.
    struct Fill {
        int32_t result, reg, word, width;
    };
    // The caller owns the step counter and passes it back unchanged; GetPreloadInfo advances it.
    // It goes up by one on a call that finds nothing as well, which is why it equals count at the
    // end. Address and width are set to -1 after a failed step so that they compare equal to
    // "none", while the register is left as returned.
    auto steps = [](const Atom* a, int32_t count) {
        std::vector<Fill> out;
        int32_t step = 0;
        for (int32_t i = 0; i < count; ++i) {
            Fill f{0, 0, -1, -1};
            bool read = false;
            f.result = a->GetPreloadInfo(f.word, f.reg, read, f.width, step);
            EXPECT_TRUE(read);
            if (f.result != 0)
                f.word = f.width = -1;
            out.push_back(f);
        }
        EXPECT_EQ(step, count);
        return out;
    };
    // The sizes are asserted first because the loop indexes both vectors with one counter. Steps
    // are numbered from 1 in the messages.
    auto same = [](const std::vector<Fill>& got, const std::vector<Fill>& want, const char* what) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].result, want[i].result) << what << " step " << i + 1;
            EXPECT_EQ(got[i].reg, want[i].reg) << what << " step " << i + 1;
            EXPECT_EQ(got[i].word, want[i].word) << what << " step " << i + 1;
            EXPECT_EQ(got[i].width, want[i].width) << what << " step " << i + 1;
        }
    };
    // A preload atom fills three registers in three steps. With entryPreload 2 they come from
    // addresses 0, 1 and 5, and with 3 from 8, 9 and 13, the same layout moved up by 8. The fourth
    // step finds nothing.
    Atom lo;
    lo.atomKind = ATOM_PRELOAD;
    lo.entryPreload = 2;
    Atom hi;
    hi.atomKind = ATOM_PRELOAD;
    hi.entryPreload = 3;
    const Fill none{1, kNoResourceType, -1, -1};
    same(steps(&lo, 4), {{0, RT_P_31_24, 0, 8}, {0, RT_P, 1, 24}, {0, RT_DIOB, 5, 24}, none}, "LO");
    same(steps(&hi, 4), {{0, RT_P_31_24, 8, 8}, {0, RT_P, 9, 24}, {0, RT_DIOB, 13, 24}, none}, "HI");

    struct Case {
        const char* source;
        std::vector<Fill> fills;
    };
    // A 32-bit channel read takes two steps: at address 8 the top byte comes from 8 and the lower
    // 24 bits from 9. Global reads, channel writes and opcodes without a RAM access fill nothing
    // from the channel frame.
    const Case cases[] = {
        {"    ram p31_24 = *((channel int8 *) 4);;\n", {{0, RT_P_31_24, 4, 8}, none, none}},
        {"    ram p = *((channel int24 *) 5);;\n", {{0, RT_P, 5, 24}, none, none}},
        {"    ram diob = *((channel int24 *) 0x79);;\n", {{0, RT_DIOB, 0x79, 24}, none, none}},
        {"    ram p31_0 = *((channel int32 *) 8);;\n", {{0, RT_P_31_24, 8, 8}, {0, RT_P, 9, 24}, none}},
        {"    ram p31_0 = *((global int32 *) 8);;\n", {none, none, none}},
        {"    ram *((channel int8 *) 0x24) = p_31_24;;\n", {none, none, none}},
        {"    nop;;\n", {none, none, none}},
    };
    for (const Case& c : cases)
        same(steps(AddOpcodes(c.source).back(), 3), c.fills, c.source);
}

// A marked write of Chan counts unless the function around it has sameChanFrameBase set on its
// start tag. The "inner" function is nested inside "keeps" so that finding the right start needs
// the starts and ends to be paired.
TEST_F(Chain_Test, ChannelWritesInsideAFunctionThatKeepsItsFrame) {
    const std::vector<Atom*> outside = AddOpcodes("    alu a = b;;\n");
    optimizer->AddTagAtomLinkTime("keeps", AT_FUNCTION_START);
    optimizer->Last()->sameChanFrameBase = 1;
    optimizer->AddTagAtomLinkTime("inner", AT_FUNCTION_START);
    const std::vector<Atom*> inner = AddOpcodes("    alu a = b;;\n");
    optimizer->AddTagAtomLinkTime(nullptr, AT_FUNCTION_END);
    // Going back from this atom, the inner function's end comes first, then its start, and then
    // the start of "keeps". Taking the nearest start would find "inner", whose flag is not set,
    // and give the wrong answer.
    const std::vector<Atom*> keeps = AddOpcodes("    alu a = b;;\n");
    optimizer->AddTagAtomLinkTime(nullptr, AT_FUNCTION_END);
    optimizer->AddTagAtomLinkTime("moves", AT_FUNCTION_START);
    const std::vector<Atom*> moves = AddOpcodes("    alu a = b;;\n    alu a = b;;\n");
    optimizer->AddTagAtomLinkTime(nullptr, AT_FUNCTION_END);

    EXPECT_FALSE(moves[1]->WritesChanInFunction()) << "no write of Chan";
    // The second atom of "moves" is left out, as it stands for an opcode without a write of Chan.
    // The flag matters just for atoms whose record has the write.
    for (Atom* a : {outside[0], inner[0], keeps[0], moves[0]})
        MarkWritten(a, RT_CHAN);
    EXPECT_TRUE(outside[0]->WritesChanInFunction()) << "no enclosing function";
    EXPECT_TRUE(inner[0]->WritesChanInFunction()) << "the inner function's own start decides";
    EXPECT_FALSE(keeps[0]->WritesChanInFunction()) << "the inner function's end skips its start";
    EXPECT_TRUE(moves[0]->WritesChanInFunction());
}

TEST_F(Chain_Test, ARarWriteReachesAReturnUnlessWrittenAgain) {
    // 0 writes RAR, 1 is a plain opcode, 2 loops back to 1 or falls to 3, which returns.
    const std::vector<Atom*> ops =
        AddOpcodes("    alu a = b;;\n    nop;;\n    nop;;\n    seq return, flush;;\n"
                   "    seq call F, flush;;\n    seq end;;\n");
    ASSERT_EQ(ops.size(), 6u);
    // The paths are made by hand, in place of a flow analysis. Atoms 1 and 2 form a loop, so a
    // search that did not remember where it had been would not end.
    auto link = [&](size_t from, size_t to) { Atom::AddPath(EP_NEXT, ops[from], ops[to], 1, nullptr); };
    link(0, 1);
    link(1, 2);
    link(2, 1);
    link(2, 3);
    link(4, 3);
    // The write in atom 0 reaches the return along 0, 1, 2, 3. Once atom 2 is marked as well, that
    // one way to atom 3 passes a newer write, and the answer turns false.
    MarkWritten(ops[0], RT_RAR);
    EXPECT_TRUE(ops[0]->RarWriteReachesReturn(*optimizer));
    MarkWritten(ops[2], RT_RAR);
    EXPECT_FALSE(ops[0]->RarWriteReachesReturn(*optimizer)) << "written again before the return";
    // Atom 4 has a direct path to the return in atom 3, so without the rule for calls its write
    // would count as reaching it.
    MarkWritten(ops[4], RT_RAR);
    EXPECT_FALSE(ops[4]->RarWriteReachesReturn(*optimizer)) << "a call writes RAR for its callee";
    MarkWritten(ops[5], RT_RAR);
    EXPECT_FALSE(ops[5]->RarWriteReachesReturn(*optimizer)) << "no path at all";
    // Atom 1 has no RAR write in its record. Asking about such an atom is an error of the caller
    // and not a plain "no".
    EXPECT_FATAL(ops[1]->RarWriteReachesReturn(*optimizer), "Expected an RAR-Write here");

    // Inside a RAR restore region the write is the restore itself.
    optimizer->OpenSaveRestoreRegionLinkTime("R", 1, 2);
    // The region was opened with type 1, which is RAR, and with 2, which is restore. The path
    // added below leads straight to the return, so just the region can make the answer false.
    const std::vector<Atom*> restore = AddOpcodes("    alu a = b;;\n");
    optimizer->CloseTaggedRegionLinkTime("R");
    Atom::AddPath(EP_NEXT, restore[0], ops[3], 1, nullptr);
    MarkWritten(restore[0], RT_RAR);
    EXPECT_FALSE(restore[0]->RarWriteReachesReturn(*optimizer));
}

TEST_F(Chain_Test, ARegisterIsIdleAtSuccessorsOnlyWhenNoDestinationTouchesIt) {
    // 0 forks to 1 and 2; 3 has no path out and 2 none either.
    const std::vector<Atom*> ops = AddOpcodes("    nop;;\n    nop;;\n    nop;;\n    nop;;\n");
    ASSERT_EQ(ops.size(), 4u);
    Atom::AddPath(EP_NEXT, ops[0], ops[1], 1, nullptr);
    Atom::AddPath(EP_GOTO, ops[0], ops[2], 1, nullptr);
    struct Case {
        const char* name;
        size_t atom; // whose record is set
        Resource_Record record;
        bool idle; // of P after 0
    };
    // After the type, the flags of a record are read, readUnused, write, writeUnused and busy. The
    // row {RT_P, 0, 1, 0, 1, 0} thus sets nothing but the two unused marks, which do not make P
    // count as touched.
    const Case cases[] = {
        {"nothing touches P", 0, {RT_P, 0, 0, 0, 0, 0}, true},
        {"read at the fall-through", 1, {RT_P, 1, 0, 0, 0, 0}, false},
        {"written at the branch target", 2, {RT_P, 0, 0, 1, 0, 0}, false},
        {"busy at the branch target", 2, {RT_P, 0, 0, 0, 0, 1}, false},
        {"only the unused marks", 1, {RT_P, 0, 1, 0, 1, 0}, true},
        {"another register at both", 1, {RT_RAR, 1, 0, 1, 0, 1}, true},
        {"the atom itself, not a successor", 0, {RT_P, 1, 0, 1, 0, 1}, true},
        {"an atom no path reaches", 3, {RT_P, 1, 0, 1, 0, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The atoms are shared by all the cases, so the records of P and RAR are cleared first.
        // Otherwise a flag from an earlier row would decide a later one.
        for (Atom* a : ops)
            for (const int32_t type : {RT_P, RT_RAR})
                a->SetRecord({type, 0, 0, 0, 0, 0});
        ops[c.atom]->SetRecord(c.record);
        EXPECT_EQ(ops[0]->IsRegIdleAtSuccessors(RT_P), c.idle);
        EXPECT_TRUE(ops[0]->IsRegIdleAtSuccessors(RT_DIOB)) << "an untouched register";
    }
    // Without a path out, every register is idle at the successors, even one the atom itself uses.
    ops[3]->SetRecord({RT_P, 1, 0, 1, 0, 1});
    EXPECT_TRUE(ops[3]->IsRegIdleAtSuccessors(RT_P));
    EXPECT_TRUE(ops[2]->IsRegIdleAtSuccessors(RT_P));
}

TEST_F(Chain_Test, RegionInfoOfTheEnclosingSaveOrRestoreRegion) {
    const std::vector<Atom*> before = AddOpcodes("    nop;;\n");
    // The arguments after the name are the region's type, 3, and 1 for save; GetRegionInfo must
    // hand the same values back.
    optimizer->OpenSaveRestoreRegionLinkTime("Regs", 3, 1);
    Atom* open = optimizer->Last();
    const std::vector<Atom*> inside = AddOpcodes("    nop;;\n");
    optimizer->CloseTaggedRegionLinkTime("Regs");
    int32_t type = 0, saveOrRestore = 0;
    std::string name;
    // The tag that opens the region counts as part of it, just like the opcode inside.
    for (const Atom* a : {static_cast<const Atom*>(inside[0]), static_cast<const Atom*>(open)}) {
        ASSERT_EQ(optimizer->GetRegionInfo(a, type, saveOrRestore, name), 0);
        EXPECT_EQ(type, 3);
        EXPECT_EQ(saveOrRestore, 1);
        EXPECT_EQ(name, "Regs");
    }
    EXPECT_EQ(optimizer->GetRegionInfo(before[0], type, saveOrRestore, name), 1);
}

// Going back from an atom, tags may be passed to reach the label of a thread start, but an opcode
// ends the search. Whether a function starts with code is answered for any member of it, here for
// its last opcode.
TEST_F(Chain_Test, ThreadStartPositionsAndFunctionsThatStartWithCode) {
    optimizer->AddTagAtomLinkTime("f", AT_FUNCTION_START);
    optimizer->AddLabelAtomLinkTime(0, "T", "t.sta", 7);
    Atom* label = optimizer->Last();
    optimizer->AddTagAtomLinkTime(nullptr, AT_BLOCK_START);
    Atom* block = optimizer->Last();
    const std::vector<Atom*> body = AddOpcodes("    nop;;\n    seq end;;\n");
    optimizer->AddTagAtomLinkTime(nullptr, AT_FUNCTION_END);
    optimizer->AddTagAtomLinkTime("g", AT_FUNCTION_START);
    optimizer->AddLabelAtomLinkTime(0, "U", "t.sta", 20);
    Atom* second = optimizer->Last();
    const std::vector<Atom*> other = AddOpcodes("    seq end;;\n");
    optimizer->AddTagAtomLinkTime(nullptr, AT_FUNCTION_END);

    File_Name file;
    int32_t line = 0;
    EXPECT_FALSE(optimizer->GetThreadStartPosition(file, block, line)) << "still a plain code label";
    Atom::SetToThreadStart(label);
    ASSERT_TRUE(optimizer->GetThreadStartPosition(file, block, line));
    EXPECT_STREQ(file.path(), "t.sta");
    EXPECT_EQ(line, 7);
    EXPECT_FALSE(optimizer->GetThreadStartPosition(file, body[1], line)) << "an opcode comes first";

    EXPECT_TRUE(optimizer->FunctionStartsWithCode(body[1]));
    EXPECT_TRUE(optimizer->FunctionStartsWithCode(other[0]));
    // A preload before the second function's code: it starts with the entry's preload.
    ASSERT_EQ(optimizer->AddPreloadAtom("U", "C", 2, false), 0);
    // The preload stands two atoms before its label, not directly before it. It still lies inside
    // "g", after the start tag, so the function no longer starts with code.
    EXPECT_TRUE(second->prev->prev->IsPreload());
    EXPECT_FALSE(optimizer->FunctionStartsWithCode(other[0]));
    EXPECT_FALSE(optimizer->FunctionStartsWithCode(optimizer->Last())) << "a Function End is no member";
}

class State_Switch_Test : public Chain_Test {
protected:
    // The m_isStateSwitch mark decides whether the check accepts an enumeration; having the right
    // name is not enough.
    void AddEnum(const char* name, bool stateSwitch) {
        SymbolType* t = new SymbolType(KIND_ENUM);
        t->m_name = name;
        t->m_isStateSwitch = stateSwitch ? 1 : 0;
        linker.symbols.GetGlobalTable()->AddType(t);
    }
    // Dispatch type 16 is a C state switch. AddDispatchTagLinkTime takes its values from the
    // reader's fields, so they must be set before the call, while file and line are put on the
    // finished tag for the messages.
    void AddSwitch(const char* enumName, int32_t line) {
        optimizer->reader.dispatchType = 16;
        optimizer->reader.dispatchName = enumName;
        optimizer->AddDispatchTagLinkTime();
        optimizer->Last()->srcFile = "s.c";
        optimizer->Last()->srcLine = line;
        AddOpcodes("    nop;;\n");
    }
};

TEST_F(State_Switch_Test, EachStateSwitchHasAnEnumerationOfItsOwn) {
    AddEnum("Modes", true);
    AddEnum("Phases", true);
    AddEnum("Plain", false);
    AddSwitch("Modes", 3);
    AddSwitch("Phases", 9);
    // Another kind of dispatch table may name anything.
    optimizer->reader.dispatchType = 15;
    // Type 15 is an ordinary C switch. It names "Modes" a second time, yet the check passes
    // because it looks at state switches and not at other kinds.
    optimizer->reader.dispatchName = "Modes";
    optimizer->AddDispatchTagLinkTime();
    EXPECT_EQ(optimizer->CheckStateSwitchEnums(), 0);
    EXPECT_EQ(console, "");

    AddSwitch("Modes", 14);
    AddSwitch("Nothing", 20);
    EXPECT_EQ(optimizer->CheckStateSwitchEnums(), 1);
    EXPECT_EQ(link_test::MessageIds(console), (std::vector<int32_t>{40997}))
        << "the check stops at the first";
    EXPECT_NE(console.find("file \"s.c\" line 14:  The _eTPU_state_switch_enum 'Modes' used by a "
                           "_eTPU_state_switch previously; this is not allowed"),
              std::string::npos)
        << console;
}

TEST_F(State_Switch_Test, AnEnumerationThatIsNoStateEnumerationIsNotFound) {
    AddEnum("Plain", false);
    // An enumeration without the state mark and one that does not exist must give the same
    // message.
    for (const char* name : {"Plain", "Missing"}) {
        // A new optimizer gives an empty chain, so the switch of the previous round is gone. The
        // old one is destroyed first; with the assignment alone, both would exist on the same
        // linker for a moment. The console is cleared so that its message counts for one round.
        optimizer.reset();
        optimizer = std::make_unique<Optimizer>(linker, settings);
        console.clear();
        AddSwitch(name, 5);
        EXPECT_EQ(optimizer->CheckStateSwitchEnums(), 1) << name;
        EXPECT_EQ(link_test::MessageIds(console), (std::vector<int32_t>{40996})) << name;
        EXPECT_NE(console.find(
                      "line 5:  The _eTPU_state_switch_enum used by the _eTPU_state_switch cannot be found"),
                  std::string::npos)
            << console;
    }
}

} // namespace
