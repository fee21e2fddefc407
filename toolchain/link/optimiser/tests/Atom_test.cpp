// The atom chain: the start-up checks of its tables, the kinds of atom, paths, resource and variable
// records, the report texts and the chain links.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/link/optimiser/Html_Stat_Table.h"
#include "toolchain/link/optimiser/Resource.h"
#include "toolchain/link/optimiser/tests/Atom_Chain_Support.h"

namespace {

using atom_test::Chain_Test;
using atom_test::Object_Opcode;
using atom_test::SettingsWith;

// Two ALU opcodes, a conditionally executed one and an end.
constexpr const char* kFourOpcodes = "Start:\n"
                                     "    alu a = a + 1;;\n"
                                     "    alu a = b;;\n"
                                     "    alu if z then a = b;;\n"
                                     "    seq end;;\n";

// The Optimizer's constructor checks its five tables and ends the program at a bad one. Each case
// breaks a single entry in a copy and expects the text that belongs to that table.
TEST(AtomTablesDeathTest, ABrokenCopyOfEachTableEndsWithItsText) {
    ETpuLinker linker;
    const Analyses_Settings settings = SettingsWith({});
    struct Case {
        int32_t table;
        const char* text;
    };
    const Case cases[] = {
        {0, "Bad resource table"},
        {1, "Bad resource string table"},
        {2, "Table entry mismatch, Optimizer::HtmlCheckStatTable()"},
        {3, "Out of order g_atomTypeTable entry"},
        {4, "A g_exePathTypeTable entrie is out of order"},
    };
    for (const Case& c : cases) {
        // The copies are made anew in each round. If they were shared, the entry broken in the
        // first case would still be broken in the later ones and its text would hide theirs.
        std::vector<Resource> resources(g_resourceTable, g_resourceTable + kResourceTypeCount);
        std::vector<Resource_String_Row> strings(std::begin(g_resourceStringTable),
                                                 std::end(g_resourceStringTable));
        std::vector<Stat_Row_Template> stats(std::begin(g_statRowTable), std::end(g_statRowTable));
        std::vector<Atom_Type_Row> types(std::begin(g_atomTypeTable), std::end(g_atomTypeTable));
        std::vector<Exe_Path_Type_Row> paths(std::begin(g_exePathTypeTable), std::end(g_exePathTypeTable));
        // Each change gives an entry the number of a neighbour, so that it no longer matches its
        // own place: entry 30 of the resources claims type 31, and entry 9 of the paths claims
        // value 8.
        switch (c.table) {
        case 0:
            resources[30].type = 31;
            break;
        case 1:
            strings[5].state = 6;
            break;
        case 2:
            stats[3].index = 4;
            break;
        case 3:
            types[32].type = 31;
            break;
        case 4:
            paths[9].value = 8;
            break;
        }
        // The struct holds plain pointers into the vectors above, so those must stay alive and
        // unchanged in size while an Optimizer uses it.
        const Optimizer_Tables tables{resources.data(), resources.size(), strings.data(), strings.size(),
                                      stats.data(),     stats.size(),     types.data(),   types.size(),
                                      paths.data(),     paths.size()};
        EXPECT_FATAL(Optimizer o(linker, settings, tables), c.text) << c.table;
    }
    // The built-in tables pass.
    Optimizer o(linker, settings);
    // A new optimizer has an empty chain, and both of its ends are null.
    EXPECT_EQ(o.First(), nullptr);
    EXPECT_EQ(o.Last(), nullptr);
}

TEST_F(Chain_Test, SetOpcodeBiasesTheFormatAndKeepsTheTextFirstRead) {
    const std::vector<Object_Opcode> ops = Opcodes(kFourOpcodes);
    ASSERT_EQ(ops.size(), 4u);
    const ETpuTables& tables = TheETpuTables();
    // The four words are added twice, first as normal opcodes and then as forced ones, which come
    // without a scope name. The null scope must end up as an empty string.
    for (bool forced : {false, true}) {
        for (const Object_Opcode& op : ops) {
            ASSERT_EQ(optimizer->AddOpcodeAtomLinkTime(op.word, forced ? nullptr : "Scope", "t.sta", op.line,
                                                       forced),
                      0);
            const Atom* a = optimizer->Last();
            EXPECT_EQ(a->atomKind, ATOM_OPCODE);
            EXPECT_EQ(a->subInstrType, 4);
            EXPECT_EQ(a->scopeName, forced ? "" : "Scope");
            EXPECT_EQ(a->opcode->SourceFile(), "t.sta");
            EXPECT_EQ(a->opcode->SourceLine(), op.line);
            int32_t biased = -1;
            ASSERT_EQ(a->opcode->GetFieldValue(EIF_FORMAT_BIASED, biased), 0);
            // The biased format must be the one that the tables give for the whole word. The call
            // above checks just that the field can be read; this compares its raw value.
            EXPECT_EQ(static_cast<uint32_t>(a->opcode->RawValue(EIF_FORMAT_BIASED)),
                      static_cast<uint32_t>(tables.FormatOfOpcode(op.word)));
            // A forced opcode carries one extra field that holds its complete word. Its presence
            // is what tells the two kinds apart afterwards.
            EXPECT_EQ(a->opcode->HasField(EIF_OPCODE_FORCED), forced);
            if (forced) {
                EXPECT_EQ(a->opcode->RawValue(EIF_OPCODE_FORCED), op.word);
                EXPECT_EQ(a->ReadText(), "Forced opcode's original text unavailable");
            } else {
                EXPECT_FALSE(a->ReadText().empty());
                // Right after the word is set, the remembered text equals the present one. GetText
                // relies on this: a difference between them means that the code has changed.
                EXPECT_EQ(a->ReadText(), a->GetSubInstHtmlText(settings));
            }
        }
    }
}

TEST_F(Chain_Test, ChangedCodeShowsItsFirstTextUnlessTheFilterIsFull) {
    const std::vector<Object_Opcode> ops = Opcodes(kFourOpcodes);
    for (const Object_Opcode& op : ops)
        optimizer->AddOpcodeAtomLinkTime(op.word, "Scope", "t.sta", op.line, false);
    Atom* first = optimizer->First();
    const std::string before = first->GetSubInstHtmlText(settings);
    // The second opcode's word in the first atom: the code changed.
    Atom::SetOpcode(ops[1].word, "Scope", first, "t.sta", 2, false, settings);
    // The earlier text is put back by hand, so the comparison in GetText runs against it whatever
    // SetOpcode has left there.
    first->SetReadText(before);
    const std::string now = first->GetText(settings);
    EXPECT_NE(now.find("<br><span class=ChangedCode>" + before + "</span>"), std::string::npos) << now;
    // With the element filter at "Full" the old text is dropped, though the code differs just as
    // before. The settings are passed with each call, so one atom can show both forms.
    const Analyses_Settings full = SettingsWith({{"HtmlAnalysesFilterElOps", "Full"}});
    EXPECT_EQ(first->GetText(full).find("ChangedCode"), std::string::npos);
    // Unchanged code shows no span.
    EXPECT_EQ(first->next->GetText(settings).find("ChangedCode"), std::string::npos);
}

// A code label can become a thread start or the start of a C function, but not both. Setting the
// thread mark a second time is harmless and returns 0 again.
TEST_F(Chain_Test, ThreadAndCFunctionStarts) {
    optimizer->AddLabelAtomLinkTime(0, "Start", "t.sta", 1);
    Atom* label = optimizer->Last();
    EXPECT_EQ(Atom::SetToThreadStart(label), 0);
    EXPECT_TRUE(label->IsThreadStart());
    EXPECT_EQ(Atom::SetToThreadStart(label), 0);
    EXPECT_TRUE(label->IsThreadStart());
    EXPECT_FATAL(Atom::SetToCFuncStart(label), "Cannot set a thread start to a C function");
    optimizer->AddLabelAtomLinkTime(0, "Func", "t.sta", 2);
    Atom* func = optimizer->Last();
    EXPECT_EQ(Atom::SetToCFuncStart(func), 0);
    EXPECT_FATAL(Atom::SetToThreadStart(func), "Cannot set a C function to a thread");
    // A tag atom is no code label, so both calls refuse it. Their texts differ in the name of the
    // function at the end.
    optimizer->AddTagAtomLinkTime("x", AT_BREAKABLE);
    EXPECT_FATAL(Atom::SetToThreadStart(optimizer->Last()),
                 "Non code label set to ThreadStart, Atom::SetToThreadStart();");
    EXPECT_FATAL(Atom::SetToCFuncStart(optimizer->Last()),
                 "Non code label set to ThreadStart, Atom::SetToCFuncStart();");
    // A label with an empty name is refused as well, with a text of its own.
    optimizer->AddLabelAtomLinkTime(0, "", "t.sta", 3);
    EXPECT_FATAL(Atom::SetToThreadStart(optimizer->Last()),
                 "Bad atom atomType in function Atom::SetToThreadStart();");
}

TEST_F(Chain_Test, EliminatingASubInstructionRepairsItsNeighbours) {
    // One group of sub-instructions: the position of each atom before, the index of the one to
    // remove, and the positions expected after.
    struct Case {
        std::vector<int32_t> positions; // of the group's atoms
        size_t eliminated;
        std::vector<int32_t> after;
    };
    // Positions are 1 for first, 2 for middle, 3 for last, 4 for alone and 0 for removed. Taking
    // the first of {1, 2, 3} turns the middle one into the new first, giving {0, 1, 3}; taking one
    // of {1, 3} leaves the other alone as 4.
    const Case cases[] = {
        {{1, 3}, 0, {0, 4}},       {{1, 3}, 1, {4, 0}},       {{1, 2, 3}, 1, {1, 0, 3}},
        {{1, 2, 3}, 0, {0, 1, 3}}, {{1, 2, 3}, 2, {1, 3, 0}}, {{4}, 0, {0}},
    };
    const std::vector<Object_Opcode> ops = Opcodes(kFourOpcodes);
    // The counter is global and goes on across optimizers and earlier tests in the same process.
    // The expected numbers therefore start from its present value and not from 0.
    int32_t count = g_eliminationCount;
    for (const Case& c : cases) {
        optimizer = std::make_unique<Optimizer>(linker, settings);
        std::vector<Atom*> group;
        for (int32_t position : c.positions) {
            // All pieces use the same word, because just their positions matter here. Adding an
            // opcode gives it position 4, so the position is overwritten afterwards.
            optimizer->AddOpcodeAtomLinkTime(ops[0].word, "Scope", "t.sta", 7, false);
            optimizer->Last()->subInstrType = position;
            group.push_back(optimizer->Last());
            optimizer->AddLabelAtomLinkTime(0, "between", "t.sta", 7); // tags may stand inside a group
        }
        Atom* gone = group[c.eliminated];
        // The record is filled so that the check on IsBusy below can show that the removal cleared
        // it.
        gone->SetRecord({RT_P, 1, 0, 1, 0, 1});
        // The single-opcode case passes null as the explanation. The note then ends after the
        // number, as in "Opt  [5]", where the other cases read "Opt  [5] moved".
        Atom::EliminateSubInstr(c.positions.size() > 1 ? "moved" : nullptr, gone, "Opt");
        for (size_t i = 0; i < group.size(); ++i)
            EXPECT_EQ(group[i]->subInstrType, c.after[i])
                << c.positions.size() << " " << c.eliminated << " " << i;
        // The atom stays in the chain as a tag, so pointers to it remain valid. Its opcode is
        // gone, and file and line have moved to the atom's own fields so that reports can still
        // place it.
        EXPECT_TRUE(gone->IsTagOf(AT_ELIMINATED));
        EXPECT_EQ(gone->opcode, nullptr);
        EXPECT_EQ(gone->srcFile, "t.sta");
        EXPECT_EQ(gone->srcLine, 7);
        const std::string note =
            "Opt  [" + std::to_string(count++) + "]" + (c.positions.size() > 1 ? " moved" : "");
        EXPECT_EQ(gone->tagText, note);
        EXPECT_FALSE(gone->IsBusy(RT_P));
        int32_t state = -1;
        EXPECT_EQ(gone->GetVarResourceState(0x40, '-', state, 32), 0);
        // State 4 means read and written. For variables the removed atom thus still answers as if
        // it touched them, although its register record has been cleared.
        EXPECT_EQ(state, 4);
        EXPECT_EQ(gone->GetText(settings), note + "<br><small>" + gone->ReadText() + "</small>");
    }
    // Position 1 promises more pieces behind it, but the next opcode has position 4 and stands
    // alone. The neighbour to repair does not exist, so the program ends.
    optimizer = std::make_unique<Optimizer>(linker, settings);
    optimizer->AddOpcodeAtomLinkTime(ops[0].word, "Scope", "t.sta", 7, false);
    optimizer->Last()->subInstrType = 1;
    optimizer->AddOpcodeAtomLinkTime(ops[0].word, "Scope", "t.sta", 7, false);
    optimizer->Last()->subInstrType = 4;
    EXPECT_FATAL(Atom::EliminateSubInstr(nullptr, optimizer->First(), "Opt"),
                 "Ill-Formed multiple sub-instr opcode");
    // An opcode with position 0 belongs to no group form that the removal knows how to repair.
    optimizer->Last()->subInstrType = 0;
    EXPECT_FATAL(
        Atom::EliminateSubInstr(nullptr, optimizer->Last(), "Opt"),
        "Not a one-sub-instruction opcode,\nneed to add logic to transform neighboring sub-instructions");
}

TEST_F(Chain_Test, DispatchStartsListEveryLabelWithoutALimit) {
    optimizer->reader.dispatchType = 12;
    optimizer->reader.dispatchName = "Teeth";
    optimizer->reader.dispatchTableName = "Table";
    // 200 labels of 48 characters and more give a text over 8 192 characters.
    std::string expected = "Dispatch Start Teeth (ZELT Jump Table)";
    for (int32_t i = 0; i < 200; ++i) {
        // Each name is longer than the text may show. The label is shown as "Cam::" and the name,
        // cut to 48 characters together, so 43 are left for the name: "Label_0" keeps 36 of its 60
        // x.
        const std::string name = "Label_" + std::to_string(i) + std::string(60, 'x');
        optimizer->reader.dispatchLabels.push_back("_Cam_OV613E_" + name + "_");
        expected += "<br>\nCam::" + name.substr(0, 48 - 5);
    }
    ASSERT_EQ(optimizer->AddDispatchTagLinkTime(), 0);
    Atom* d = optimizer->Last();
    EXPECT_TRUE(d->IsTagOf(AT_DISPATCH_START));
    EXPECT_EQ(d->dispatchTableName, "Table");
    ASSERT_NE(d->dispatchLabels, nullptr);
    EXPECT_EQ(d->dispatchLabels->size(), 200u);
    const std::string text = d->GetText(settings);
    // The labels alone give 200 times 53 characters, which is 10 600: 5 for the line break and 48
    // for the label.
    EXPECT_GT(text.size(), 8192u);
    EXPECT_EQ(text, expected);
    // The atom has its list of labels already, and a second start on it is refused rather than
    // replacing or extending the list.
    EXPECT_FATAL(Atom::SetDispatchStart(10, "again", "", d, {}),
                 "Dispatch labels already added to this atom");
    struct Case {
        int32_t type;
        const char* text;
    };
    // Type 12 is covered above. Numbers on both sides of the known range, 9 and 17, and the gap at
    // 13 get the unknown text instead of an error.
    const Case types[] = {{10, "COD Switch"},     {11, "ZELT Constant Lookup"}, {13, "??? UNKNOWN ???"},
                          {14, "ZELT Pragma"},    {15, "ZELT C Switch"},        {16, "ZELT C State Switch"},
                          {9, "??? UNKNOWN ???"}, {17, "??? UNKNOWN ???"}};
    for (const Case& c : types) {
        // Clearing the reader drops the name and labels of the previous tag. With an empty name
        // two spaces remain before the bracket.
        optimizer->reader = {};
        optimizer->reader.dispatchType = c.type;
        optimizer->AddDispatchTagLinkTime();
        EXPECT_EQ(optimizer->Last()->GetText(settings), std::string("Dispatch Start  (") + c.text + ")");
    }
}

TEST_F(Chain_Test, EachFormOfText) {
    struct Case {
        int32_t type;
        const char* tagText;
        int32_t region[3]; // open/close, type, save/restore
        const char* expected;
    };
    // The numbers of a region are 1 open or 2 close, then the type (1 RAR, 5 StateBase), then 1
    // save or 2 restore. In the row with {3, 6, 0} none of them has a word, so just the three
    // spaces between the words are left. A spacer ignores its tag text.
    const Case cases[] = {
        {AT_SPACER, "gone", {}, "&nbsp;"},
        {AT_SAVE_RESTORE_REGION, "R1", {1, 1, 1}, "Open RAR save region: R1"},
        {AT_SAVE_RESTORE_REGION, "R2", {2, 5, 2}, "Close StateBase restore region: R2"},
        {AT_SAVE_RESTORE_REGION, "R3", {3, 6, 0}, "   region: R3"},
        {AT_FUNCTION_START, "_Cam_OV613E_Setup_", {}, "Function Start:  Cam::Setup"},
        {AT_BREAKABLE, "", {}, "Breakable"},
        {AT_UNKNOWN_REGION_END, "r", {}, "Unknown Region End:  r"},
    };
    for (const Case& c : cases) {
        optimizer->AddTagAtomLinkTime(c.tagText, c.type);
        Atom* a = optimizer->Last();
        a->regionOpenClose = c.region[0];
        a->regionType = c.region[1];
        a->regionSaveOrRestore = c.region[2];
        EXPECT_EQ(a->GetText(settings), c.expected) << c.type;
    }
    // The last two numbers, 12 and 9, are the ones that appear in the text.
    optimizer->AddOptVerifyEndLinkTime("t.sta", 4, 12, 9);
    EXPECT_EQ(optimizer->Last()->GetText(settings),
              "Optimization Verify End&nbsp; &nbsp;&nbsp;&nbsp;&nbsp; 12 -- > 9");
    // A tag text of 1500 characters is cut to 1023 in the report; the heading before it does not
    // count towards that limit.
    optimizer->AddTagAtomLinkTime(std::string(1500, 'n').c_str(), AT_BLOCK_START);
    EXPECT_EQ(optimizer->Last()->GetText(settings), "Block Start:  " + std::string(1023, 'n'));
    optimizer->AddLabelAtomLinkTime(0, "Start", "t.sta", 1);
    Atom* label = optimizer->Last();
    optimizer->AddTagAtomLinkTime(nullptr, AT_SPACER);
    Atom* spacer = optimizer->Last();
    // Preloads go in front of the label that they name, with one more atom between. A value of 3
    // shows as HI.
    EXPECT_EQ(optimizer->AddPreloadAtom("Start", "Cam", 3, true), 0);
    EXPECT_EQ(label->prev->prev->GetText(settings), "Cam:  Preload=HI");
    // The second preload also goes in front of the label, but ahead of the first, so it is found
    // four atoms back instead of two. The value 1 shows as LO.
    EXPECT_EQ(optimizer->AddPreloadAtom("Start", "Cam", 1, true), 0);
    EXPECT_EQ(label->prev->prev->prev->prev->GetText(settings), "Cam:  Preload=LO");
    EXPECT_EQ(spacer->GetText(settings), "&nbsp;");
    AddOpcodes("    nop;;\n");
    const Atom* op = optimizer->Last();
    EXPECT_EQ(op->GetText(settings), op->GetSubInstHtmlText(settings));
    EXPECT_FATAL(label->GetSubInstHtmlText(settings), "Call of non opcode to Atom::GetSubInstHtmlText();");
}

TEST_F(Chain_Test, PathsTheIfSkipShapeAndRemovingOneOfTwoEqualPaths) {
    const std::vector<Atom*> ops = AddOpcodes(kFourOpcodes);
    Atom* fork = ops[1];
    Atom* conditional = ops[2];
    Atom* join = ops[3];
    // This builds the if-skip shape: atom 1 goes either to the conditional atom 2 or past it to
    // atom 3, and atom 2 goes on to atom 3.
    Atom::AddPath(EP_NEXT, ops[0], fork, 1, nullptr);
    Atom::AddPath(EP_NEXT, fork, conditional, 1, nullptr);
    Atom::AddPath(EP_COND_GOTO, fork, join, 2, nullptr);
    Atom::AddPath(EP_NEXT, conditional, join, 1, nullptr);
    Atom* branch = nullptr;
    Atom* other = nullptr;
    EXPECT_TRUE(fork->IsFork());
    EXPECT_TRUE(join->IsJoin());
    // The conditional opcode comes back as the branch and the join as the other. From the join's
    // side the branch is the same atom, and the other is the fork.
    ASSERT_TRUE(fork->GetForkDestinations(branch, other));
    EXPECT_EQ(branch, conditional);
    EXPECT_EQ(other, join);
    ASSERT_TRUE(join->GetJoinSources(branch, other));
    EXPECT_EQ(branch, conditional);
    EXPECT_EQ(other, fork);
    EXPECT_FALSE(join->IsJoinNotIfSkip());
    EXPECT_FALSE(join->IsJoinWithReturn());
    // An opcode that runs unconditionally is no if-skip.
    Atom::RemoveRoute(join, conditional);
    // RemoveRoute takes the destination first and the source second, the reverse of AddPath. Atom
    // 0, which has no condition, then takes the place of the conditional atom, so the shape is the
    // same but no longer counts as an if-skip.
    Atom::RemoveRoute(conditional, fork);
    Atom::AddPath(EP_NEXT, fork, ops[0], 1, nullptr);
    Atom::AddPath(EP_NEXT, ops[0], join, 1, nullptr);
    EXPECT_FALSE(fork->GetForkDestinations(branch, other));
    EXPECT_TRUE(join->IsJoinNotIfSkip());

    // Two equal paths: removing one leaves the other.
    Atom::AddPath(EP_RETURN, ops[2], ops[1], 3, nullptr);
    // The two paths have the same kind and the same ends and differ just in their steps, 3 and 4.
    // With the path from atom 0, atom 1 now has three paths coming in.
    Atom::AddPath(EP_RETURN, ops[2], ops[1], 4, nullptr);
    EXPECT_EQ(ops[1]->CountInPaths(), 3);
    Atom::RemoveRoute(ops[1], ops[2]);
    EXPECT_EQ(ops[1]->CountInPaths(), 2);
    EXPECT_TRUE(ops[2]->HasOutPathTo(ops[1]));
    // The path with 4 steps is left, so the removal took the one that was added first. The second
    // RemoveRoute below takes this one, and a third finds nothing and ends the program.
    EXPECT_EQ(ops[2]->OutPaths()->pathSteps, 4);
    EXPECT_TRUE(ops[1]->IsJoinWithReturn());
    Atom::RemoveRoute(ops[1], ops[2]);
    EXPECT_FALSE(ops[2]->HasOutPathTo(ops[1]));
    EXPECT_FATAL(Atom::RemoveRoute(ops[1], ops[2]), "Bad Remove Route encountered, non exsistant???");
    // The kind is checked when the path is made, and 10 lies outside the valid kinds.
    EXPECT_FATAL(Atom::AddPath(10, ops[1], ops[2], 1, nullptr),
                 "Invalid ETPU_NEXT_CODE_ADDR passed to ExePath::ExePath()");
}

TEST(AtomResources, EveryCombinationOfFlagsHasItsState) {
    // Index: read 1, readUnused 2, write 4, writeUnused 8, busy 16.
    const std::string expected = "7071242470713535"
                                 "6061242460613535";
    Atom a;
    // Bit by bit, m sets the flags. For m = 5, read and write, the sixth digit gives state 4; for
    // m = 16, busy alone, the second row starts with 6. For m = 2 the state is 7, the same as for
    // no flags: readUnused means nothing without read.
    for (int32_t m = 0; m < 32; ++m) {
        const Resource_Record r{RT_DIOB,
                                static_cast<uint8_t>(m & 1),
                                static_cast<uint8_t>((m >> 1) & 1),
                                static_cast<uint8_t>((m >> 2) & 1),
                                static_cast<uint8_t>((m >> 3) & 1),
                                static_cast<uint8_t>((m >> 4) & 1)};
        EXPECT_EQ(Atom::GetResourceState(r), expected[static_cast<size_t>(m)] - '0') << m;
        a.SetRecord(r);
        int32_t state = -1;
        EXPECT_EQ(a.GetRegResourceState(RT_DIOB, state), 0);
        EXPECT_EQ(state, expected[static_cast<size_t>(m)] - '0') << m;
        const Resource_Record back = a.GetRecord(RT_DIOB);
        EXPECT_EQ(back.read + 2 * back.readUnused + 4 * back.write + 8 * back.writeUnused + 16 * back.busy,
                  m);
        // The records on both sides of DIOB must stay empty, which shows that a record is stored
        // under its own type and does not spill over.
        EXPECT_EQ(a.GetRecord(RT_DIOB + 1).read + a.GetRecord(RT_DIOB - 1).busy, 0);
    }
    // These types have a place in the records but no register state; 44 to 46 stand for the
    // variable spaces. The call returns 1 and sets the state to kNoResourceState, while a type
    // past the end, 47, ends the program.
    for (int32_t type : {14, 44, 0, 46}) {
        int32_t state = -1;
        EXPECT_EQ(a.GetRegResourceState(type, state), 1) << type;
        EXPECT_EQ(state, kNoResourceState);
    }
    EXPECT_FATAL(a.GetRecord(47), "Bad RESOURCE_TYPE");
}

TEST(AtomResources, VariableRecordsBySpaceAndSize) {
    // Flags per record: 'r' read, 'u' read and readUnused, 'w' write, 'W' write and writeUnused, '-' none.
    struct Case {
        char space;
        int32_t size;
        const char* high; // bits 31..24 record
        const char* low;  // bits 23..0 record
        int32_t expected;
    };
    // A size of 8 looks at the high record, 24 at the low one and 32 at both. Alone the flags give
    // 0 for 'r', 1 for 'u', 2 for 'w', 3 for 'W' and 7 for none. Joined, 'u' with 'W' gives 1 in
    // either order, but 'r' beside an empty record gives 2, so the result is not simply the
    // smaller state.
    const Case cases[] = {
        {'-', 8, "r", "-", 0},  {'-', 24, "r", "-", 7}, {'.', 24, "-", "W", 3}, {'c', 8, "u", "w", 1},
        {'-', 32, "-", "r", 2}, {'.', 32, "u", "-", 1}, {'c', 32, "w", "w", 2}, {'-', 32, "W", "-", 3},
        {'-', 32, "u", "W", 1}, {'-', 32, "W", "u", 1}, {'-', 32, "-", "-", 7}, {'c', 32, "W", "W", 3},
    };
    // The unused marks are set together with read or write, since they have no effect on the state
    // by themselves.
    auto record = [](const char* f, int32_t type) {
        Resource_Record r{type, 0, 0, 0, 0, 0};
        r.read = *f == 'r' || *f == 'u';
        r.readUnused = *f == 'u';
        r.write = *f == 'w' || *f == 'W';
        r.writeUnused = *f == 'W';
        return r;
    };
    for (const Case& c : cases) {
        Atom a;
        // A word has six records, two for each space: '-' uses 0 and 1, '.' uses 2 and 3, 'c' uses
        // 4 and 5. The even one holds the top byte and the odd one the lower 24 bits.
        const int32_t base = c.space == '-' ? 0 : c.space == '.' ? 2 : 4;
        const int32_t type = c.space == '-' ? 45 : c.space == '.' ? 46 : 44;
        a.SetVarRecord(9, base, record(c.high, type));
        a.SetVarRecord(9, base + 1, record(c.low, type));
        int32_t state = -1;
        // The records are kept by word. Address 9 * 4 + 1 = 37 falls into word 9, as does 36
        // below, while 40 is in word 10 and still empty.
        EXPECT_EQ(a.GetVarResourceState(9 * 4 + 1, c.space, state, c.size), 0);
        EXPECT_EQ(state, c.expected) << c.space << c.size << c.high << c.low;
        EXPECT_EQ(a.GetVarRecord(9, base).type, type);
        // The other spaces and words are untouched.
        for (char other : {'-', '.', 'c'})
            if (other != c.space) {
                EXPECT_EQ(a.GetVarResourceState(36, other, state, 32), 0);
                EXPECT_EQ(state, 7);
            }
        EXPECT_EQ(a.GetVarResourceState(40, c.space, state, 32), 0);
        EXPECT_EQ(state, 7);
    }
    Atom a;
    int32_t state = -1;
    // The addresses end at 1023, with 0x3FC as the start of the last word, and 16 bits is not a
    // size of an access. Both calls return 1.
    EXPECT_EQ(a.GetVarResourceState(1024, '-', state, 8), 1);
    EXPECT_EQ(a.GetVarResourceState(0, '-', state, 16), 1);
    // A write set through SetVarAccess starts out as unused. The 32-bit write marks both records,
    // so the byte inside it is unused too, but the same address in another space is not affected.
    a.SetVarAccess(0x3FC, '.', 32, true);
    EXPECT_TRUE(a.IsVarWriteUnused(0x3FC, '.', 32));
    EXPECT_TRUE(a.IsVarWriteUnused(0x3FC, '.', 8));
    EXPECT_FALSE(a.IsVarWriteUnused(0x3FC, '-', 8));
    // A 24-bit write leaves the top byte's record empty, so the whole 32 bits do not count as an
    // unused write, while the 24 bits do.
    a.SetVarAccess(0x10, 'c', 24, true);
    EXPECT_FALSE(a.IsVarWriteUnused(0x10, 'c', 32));
    EXPECT_TRUE(a.IsVarWriteUnused(0x10, 'c', 24));
    a.SetVarAccess(0x10, 'c', 8, false);
    EXPECT_EQ(a.GetVarResourceState(0x10, 'c', state, 32), 0);
    EXPECT_EQ(state, 2); // a read (0) against an unused write (3)
    Atom b;
    // Merging brings the states of the other atom in; copying replaces what is there, so an empty
    // atom wipes them out.
    b.MergeVarStates(a);
    EXPECT_TRUE(b.IsVarWriteUnused(0x3FC, '.', 32));
    b.CopyVarStates(Atom());
    EXPECT_FALSE(b.IsVarWriteUnused(0x3FC, '.', 32));
    b.MarkAllVarsReadWritten();
    EXPECT_EQ(b.GetVarResourceState(0x200, 'c', state, 24), 0);
    EXPECT_EQ(state, 4);
}

TEST(AtomResources, FullyWrittenRegisters) {
    struct Case {
        int32_t type;
        std::vector<int32_t> written;
        bool expected;
    };
    // A wide register needs its own record written and also those of its parts: P needs 23_16,
    // 15_8 and 7_0. The top byte is not part of the 24-bit P, so writing 31_24 does not help. A
    // register without parts, such as DIOB, needs just its own record.
    const Case cases[] = {
        {RT_P, {RT_P, RT_P_31_24}, false},
        {RT_P, {RT_P, RT_P_23_16, RT_P_15_8, RT_P_7_0}, true},
        {RT_P, {RT_P_23_16, RT_P_15_8, RT_P_7_0, RT_P_31_24}, false},
        {RT_P, {RT_P, RT_P_23_16, RT_P_15_8}, false},
        {RT_P_31_16, {RT_P_31_16, RT_P_31_24, RT_P_23_16}, true},
        {RT_P_31_16, {RT_P_31_16, RT_P_23_16}, false},
        {RT_P_15_0, {RT_P_15_0, RT_P_15_8, RT_P_7_0}, true},
        {RT_P_15_0, {RT_P_15_0, RT_P_7_0}, false},
        {RT_DIOB, {RT_DIOB}, true},
        {RT_P_31_24, {RT_P_31_24}, true},
    };
    for (const Case& c : cases) {
        Atom a;
        for (int32_t t : c.written)
            a.SetRecord({t, 0, 0, 1, 0, 0});
        EXPECT_EQ(a.IsRegFullyWritten(c.type), c.expected) << c.type << " " << c.written.size();
    }
    // One atom uses the 24-bit P and the other the top byte, so they do not overlap, in either
    // order. Once the second atom reads P as well, its earlier record for the top byte no longer
    // helps.
    Atom p;
    Atom high;
    p.SetRecord({RT_P, 1, 0, 0, 0, 0});
    high.SetRecord({RT_P_31_24, 0, 0, 1, 0, 0});
    EXPECT_TRUE(PHalvesDisjoint(p, high));
    EXPECT_TRUE(PHalvesDisjoint(high, p));
    high.SetRecord({RT_P, 1, 0, 0, 0, 0});
    EXPECT_FALSE(PHalvesDisjoint(p, high));
}

TEST(AtomTexts, TempInfoListsNeighboursAndMarksOutOfSequence) {
    const Analyses_Settings plain = SettingsWith({});
    // The atoms stand alone, outside a chain, so their numbers are set by hand. The numbers decide
    // what counts as the next atom in sequence.
    Atom a4, a9, a10, a11, a20;
    a4.atomNumber = 4;
    a9.atomNumber = 9;
    a10.atomNumber = 10;
    a11.atomNumber = 11;
    a20.atomNumber = 20;
    bool notSequential = false;
    // Column 11 lists the sources of the paths in, column 12 the atom's own number and column 13
    // the destinations of the paths out.
    EXPECT_EQ(a10.GetTempInfo(11, notSequential, plain), "&nbsp;");
    EXPECT_EQ(a10.GetTempInfo(12, notSequential, plain), "10");
    Atom::AddPath(EP_NEXT, &a9, &a10, 0, nullptr);
    EXPECT_EQ(a10.GetTempInfo(11, notSequential, plain), "9");
    EXPECT_FALSE(notSequential);
    Atom::AddPath(EP_GOTO, &a4, &a10, 2, nullptr);
    // Atom 4 is not directly before atom 10, so the flag is raised. The numbers appear in the
    // order in which the paths were added and are not sorted.
    EXPECT_EQ(a10.GetTempInfo(11, notSequential, plain), "9,4");
    EXPECT_TRUE(notSequential);
    Atom::AddPath(EP_GOTO, &a20, &a10, 2, nullptr);
    // The flag is cleared by hand before the calls, so a value left from an earlier call cannot be
    // taken for a new result.
    notSequential = false;
    EXPECT_EQ(a10.GetTempInfo(11, notSequential, plain), "9,4, 20");
    Atom::AddPath(EP_NEXT, &a10, &a11, 1, nullptr);
    Atom::AddPath(EP_COND_GOTO, &a10, &a20, 0, nullptr);
    Atom::AddPath(EP_CALL, &a10, &a4, 3, nullptr);
    struct Case {
        const char* word;
        const char* expected;
    };
    // The clock form adds the steps of a path but leaves out a zero, as for atom 20. The type form
    // adds a short code for the jumps and nothing for the plain path to atom 11.
    const Case cases[] = {
        {"Full", "11,20, 4"},
        {"FullAndClks", "11.<small>(1)</small>,20, 4.<small>(3)</small>"},
        {"FullAndType", "11,20<small>-cg </small>, 4<small>-uc </small>"},
    };
    for (const Case& c : cases) {
        notSequential = false;
        EXPECT_EQ(a10.GetTempInfo(13, notSequential, SettingsWith({{"HtmlAnalysesPathingIndexes", c.word}})),
                  c.expected)
            << c.word;
        EXPECT_TRUE(notSequential);
    }
    // With the jumps to 20 and 4 gone, just the path to the next number is left, and the flag
    // stays false.
    Atom::RemoveRoute(&a20, &a10);
    Atom::RemoveRoute(&a4, &a10);
    notSequential = false;
    EXPECT_EQ(a10.GetTempInfo(13, notSequential, plain), "11");
    EXPECT_FALSE(notSequential);
    // The paths go before the atoms do.
    Atom::RemoveRoute(&a11, &a10);
    Atom::RemoveRoute(&a10, &a9);
    Atom::RemoveRoute(&a10, &a4);
    Atom::RemoveRoute(&a10, &a20);
}

TEST_F(Chain_Test, OpcodeFieldTypeColumns) {
    const std::vector<Atom*> ops = AddOpcodes("    alu a = a + 1;;\n"
                                              "    ram p = *((channel int24 *) 5);;\n"
                                              "    seq end;;\n");
    ASSERT_EQ(ops.size(), 3u);
    // Each part of an opcode has a column with a letter of its own: 7 for the ALU operation, 8 for
    // RAM and 9 for the sequencer. A column without an entry, or an atom that is no opcode, shows
    // a blank.
    EXPECT_EQ(ops[0]->GetOpcodeFieldTypeStr(7), "a");
    EXPECT_EQ(ops[1]->GetOpcodeFieldTypeStr(8), "R");
    EXPECT_EQ(ops[2]->GetOpcodeFieldTypeStr(9), "S");
    EXPECT_EQ(ops[2]->GetOpcodeFieldTypeStr(12), "&nbsp;");
    optimizer->AddTagAtomLinkTime(nullptr, AT_BREAKABLE);
    EXPECT_EQ(optimizer->Last()->GetOpcodeFieldTypeStr(7), "&nbsp;");
}

// With a single atom in the chain, inserting before or after it must move the chain's first or
// last pointer too, besides linking the neighbours.
TEST_F(Chain_Test, InsertingAtEitherEndKeepsTheChainWhole) {
    Atom* only = optimizer->Append();
    Atom* before = optimizer->InsertNewAtomBefore(only);
    Atom* after = optimizer->InsertNewAtomAfter(only);
    EXPECT_EQ(optimizer->First(), before);
    EXPECT_EQ(optimizer->Last(), after);
    EXPECT_EQ(Chain(), (std::vector<Atom*>{before, only, after}));
    // Chain() follows the next pointers alone, so the prev pointers and the open ends are checked
    // one by one.
    EXPECT_EQ(before->prev, nullptr);
    EXPECT_EQ(after->next, nullptr);
    EXPECT_EQ(only->prev, before);
    EXPECT_EQ(only->next, after);
    // A null position means "before the end", so the new atom is appended. Its number is higher
    // than that of the atom in front of it.
    Atom* appended = optimizer->InsertNewAtomBefore(nullptr);
    EXPECT_EQ(optimizer->Last(), appended);
    EXPECT_EQ(appended->prev, after);
    EXPECT_GT(appended->atomNumber, after->atomNumber);
}

} // namespace
