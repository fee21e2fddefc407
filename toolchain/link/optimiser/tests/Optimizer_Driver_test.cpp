// The optimisation driver with passes that record their runs, the elimination step, the split into
// sub-instructions and the checks around optimisation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/link/optimiser/tests/Atom_Chain_Support.h"

namespace {

using atom_test::Chain_Test;

// What the recording passes and rebuilds saw, and how many more times each pass changes the code.
struct Recorder {
    std::vector<std::string> log;
    // Runs that still report a change, indexed by pass id. Zero, the default, makes a pass report
    // that it finds nothing to do.
    int32_t changes[kOptimizationCount] = {};
    // Changes of a pass that keeps the flow which remove a branch all the same.
    int32_t staleChanges[kOptimizationCount] = {};
    // Result of the recorded "paths" rebuild: 0 lets the driver go on, anything else is a failed
    // rebuild.
    int32_t failPathing = 0;
};
// The recording passes and the rebuild lambdas have no captures, so they reach the running test's
// recorder through this pointer. SetUp sets it and TearDown clears it, and a recording pass may
// run only between the two.
Recorder* g_recorder = nullptr;

// Keeps the convention of the passes: 1 means nothing to do, 0 means the code changed. The id is
// logged before that is decided, so runs that find nothing show up in the log as well. As a
// template on the id it gives each row a function of its own, which matters because
// BuildOptFuncTable refuses a function that is listed twice.
template <int32_t Id> int32_t Record(Optimizer& o) {
    g_recorder->log.push_back(std::to_string(Id));
    if (g_recorder->changes[Id] == 0)
        return 1;
    --g_recorder->changes[Id];
    if (g_recorder->staleChanges[Id] > 0) {
        --g_recorder->staleChanges[Id];
        // Tells the driver that the paths no longer fit the code, so that it rebuilds them even
        // after a pass whose row counts as keeping the flow.
        o.MarkPathsStale();
    }
    // A change: one opcode goes.
    for (Atom* a = o.First(); a; a = a->next)
        if (a->IsWholeOpcode()) {
            // The elimination is booked under the pass's own id, so elimCount of that row rises by
            // one with each change and the program gets one opcode shorter.
            o.EliminateSubInstr(a, Id, false, nullptr);
            break;
        }
    return 0;
}

// Swaps the pass functions for recording ones but takes repeatLimit and sweepMask from the
// built-in rows, so the logs show the real sweep plan. The built-in row is looked up by index,
// which relies on row n having id n.
template <int32_t... Ids> std::vector<Opt_Func_Row> RecordingRows(std::integer_sequence<int32_t, Ids...>) {
    size_t count = 0;
    const Opt_Func_Row* built = BuiltInOptFuncRows(count);
    return {{Ids, &Record<Ids>, built[Ids].repeatLimit, built[Ids].sweepMask}...};
}

class Driver_Test : public Chain_Test {
protected:
    // Replaces both halves of what the driver calls, the passes and the rebuilds, so that a run
    // leaves nothing but a list of names in the recorder.
    void SetUp() override {
        Chain_Test::SetUp();
        g_recorder = &recorder;
        const std::vector<Opt_Func_Row> rows =
            RecordingRows(std::make_integer_sequence<int32_t, kOptimizationCount>{});
        optimizer->BuildOptFuncTable(rows.data(), rows.size());
        // The order of this list is the order the logs show: paths, rdwr, unused, busy, volatile.
        // After a pass that keeps the flow the log starts at rdwr. Only the paths entry can be
        // made to fail.
        optimizer->rebuilds = {[](Optimizer&) {
                                   g_recorder->log.push_back("paths");
                                   return g_recorder->failPathing;
                               },
                               [](Optimizer&) {
                                   g_recorder->log.push_back("rdwr");
                                   return 0;
                               },
                               [](Optimizer&) {
                                   g_recorder->log.push_back("unused");
                                   return 0;
                               },
                               [](Optimizer&) {
                                   g_recorder->log.push_back("busy");
                                   return 0;
                               },
                               [](Optimizer&) {
                                   g_recorder->log.push_back("volatile");
                                   return 0;
                               }};
        // Record eliminates from the front, so the six nops are what the passes can use up before
        // the end is reached. A test that asks for more than six changes needs more opcodes here.
        AddOpcodes("    nop;;\n    nop;;\n    nop;;\n    nop;;\n    nop;;\n    nop;;\n    seq end;;\n");
    }
    void TearDown() override {
        g_recorder = nullptr;
        Chain_Test::TearDown();
    }
    // Joins the log with single spaces and none at the front, so expected strings can be put
    // together from pieces that each begin with a space.
    std::string Log() const {
        std::string out;
        for (const std::string& s : recorder.log)
            out += (out.empty() ? "" : " ") + s;
        return out;
    }
    Recorder recorder;
};

// Each case damages a copy of the built-in rows in one place and expects the table builder to end
// with its text. The last part uses the undamaged rows on an empty program.
TEST(OptFuncTableDeathTest, ABrokenTableEndsWithItsText) {
    size_t count = 0;
    const Opt_Func_Row* built = BuiltInOptFuncRows(count);
    ASSERT_EQ(count, 18u);
    struct Case {
        void (*edit)(std::vector<Opt_Func_Row>&);
        const char* text;
    };
    // Swapped ids and a missing last row give the same text, so the id check also catches a table
    // that is too short. Giving row 7 the function of row 2 leaves the ids in order and reaches
    // the duplicate check.
    const Case cases[] = {
        {[](std::vector<Opt_Func_Row>& r) { std::swap(r[3].id, r[4].id); },
         "Optimization identifier (ID) is out of order"},
        {[](std::vector<Opt_Func_Row>& r) { r[7].pass = r[2].pass; },
         "Duplicate optimization function, Optimizer::BuildOptFuncTable()"},
        {[](std::vector<Opt_Func_Row>& r) { r.pop_back(); }, "Optimization identifier (ID) is out of order"},
    };
    for (const Case& c : cases) {
        std::vector<Opt_Func_Row> rows(built, built + count);
        c.edit(rows);
        ETpuLinker linker;
        const Analyses_Settings settings = atom_test::SettingsWith({});
        Optimizer o(linker, settings);
        EXPECT_FATAL(o.BuildOptFuncTable(rows.data(), rows.size()), c.text);
    }
    // Every built-in row finds nothing to do.
    ETpuLinker linker;
    const Analyses_Settings settings = atom_test::SettingsWith({});
    Optimizer o(linker, settings);
    for (const Opt_Func_Row& r : o.OptFuncRows())
        EXPECT_EQ(r.pass(o), 1) << r.id;
    // Zero although no pass found anything: for the driver 0 means that it finished, while for a
    // single pass 1 means that nothing changed.
    EXPECT_EQ(o.RunOptimizations(), 0);
}

// With no changes asked for, no pass is repeated and no rebuild appears, so the log is the bare
// sweep plan: row 0, row 16, three sweeps of rows 1 to 14, three of rows 15 and 16, then row 17.
// That makes 1 + 1 + 3 + 3 + 1 = 9 sweeps.
TEST_F(Driver_Test, TheNineSweepsRunEachRowInItsOrder) {
    ASSERT_EQ(optimizer->RunOptimizations(), 0);
    std::string mask2;
    for (int32_t id = 1; id <= 14; ++id)
        mask2 += " " + std::to_string(id);
    EXPECT_EQ(Log(), "0 16" + mask2 + mask2 + mask2 + " 15 16 15 16 15 16 17");
}

TEST_F(Driver_Test, RepeatsRebuildsAndTheReductionLog) {
    // Useless Write (keeps the flow) changes 4 times, Goto ShortCut (changes the flow) twice.
    recorder.changes[5] = 4;
    // Two changes are left for row 2, but it runs once in a sweep, so the second has to wait for
    // the next sweep. Row 5 may run three times in a sweep and needs a second sweep for its fourth
    // change.
    recorder.changes[2] = 2;
    linker.optimizations = Optimization_Table();
    for (int32_t id = 0; id < kOptimizationCount; ++id)
        if (id != 2 && id != 5)
            linker.optimizations.DisableOptimization(id);
    linker.optimizations.DisableOptimization(3);
    ASSERT_EQ(optimizer->RunOptimizations(), 0);
    // What follows a changing pass that keeps the flow. A pass that changes the flow gets "paths"
    // in front of the same four, and a run that finds nothing gets none of them.
    const std::string resources = " rdwr unused busy volatile";
    // Sweep 3: the short cut runs once, then Useless Write three times back to back; sweep 4 gives the
    // short cut its second change and Useless Write its fourth; sweep 5 finds nothing.
    EXPECT_EQ(Log(), "2 paths" + resources + " 5" + resources + " 5" + resources + " 5" + resources +
                         " 2 paths" + resources + " 5" + resources + " 5 2 5");
    EXPECT_EQ(linker.optimizations.Row(5).elimCount, 4);
    EXPECT_EQ(linker.optimizations.Row(2).elimCount, 2);
    // Seven opcodes less the 4 + 2 changes leave one.
    EXPECT_EQ(optimizer->CountOpcodes(), 1);
    EXPECT_EQ(console, "") << "no log while HtmlAnalysesTimestamps is Off";
}

TEST_F(Driver_Test, APassThatKeepsTheFlowGetsItsPathsRebuiltWhenItRemovedABranch) {
    // Reg-Reg Upstream changes twice, removing a branch the first time; Reg-Reg Downstream once.
    recorder.changes[7] = 2;
    // Covers the first of the two changes only, so the log has "paths" after the first 7 but not
    // after the second, where the resource rebuilds are enough.
    recorder.staleChanges[7] = 1;
    recorder.changes[8] = 1;
    linker.optimizations = Optimization_Table();
    for (int32_t id = 0; id < kOptimizationCount; ++id)
        if (id != 7 && id != 8)
            linker.optimizations.DisableOptimization(id);
    ASSERT_EQ(optimizer->RunOptimizations(), 0);
    const std::string resources = " rdwr unused busy volatile";
    // Sweep 3 has a change from each pass, sweep 4 the second change of 7 and an idle 8, and sweep
    // 5 finds nothing in either.
    EXPECT_EQ(Log(), "7 paths" + resources + " 8" + resources + " 7" + resources + " 8 7 8");
}

TEST_F(Driver_Test, AFailingRebuildEndsTheDriverWithOne) {
    // Pass 10 changes the flow, so its single change makes the driver call the paths rebuild,
    // which fails here.
    recorder.changes[10] = 1;
    recorder.failPathing = 1;
    EXPECT_EQ(optimizer->RunOptimizations(), 1);
    // Nothing is logged after the failure: neither the other four rebuilds nor any later pass runs
    // on code without valid paths.
    EXPECT_EQ(recorder.log.back(), "paths");
}

TEST_F(Driver_Test, LogLinesOnlyWithTimestamps) {
    settings = atom_test::SettingsWith({{"HtmlAnalysesTimestamps", "Full"}});
    linker.passLog = true;
    recorder.changes[9] = 1;
    ASSERT_EQ(optimizer->RunOptimizations(), 0);
    EXPECT_NE(console.find("OPT:      Preload\n"), std::string::npos) << console;
    // A pass is announced before it runs. If it changed the code, a second line gives the change
    // in the opcode count, here -1, and the rebuild that follows has a line of its own.
    EXPECT_NE(
        console.find(
            "OPT:      Immediate\nOPT:      Immediate                [-1]\nBUILD:    Resource Rd/Wrs\n"),
        std::string::npos)
        << console;
    // The timestamps setting is still Full here, so the silence of the second run comes from
    // passLog alone: the log needs both.
    console.clear();
    linker.passLog = false;
    ASSERT_EQ(optimizer->RunOptimizations(), 0);
    EXPECT_EQ(console, "");
}

// Uses ops[0] with its slot ops[1], and ops[2] whose slot is the goto ops[3], which in turn has
// ops[4] as its slot.
TEST_F(Chain_Test, EliminationRepairsTheFlushOfTheChangeOfFlowBefore) {
    // A no_flush goto with its delay slot, and one whose own opcode sits in another no_flush's slot.
    const std::vector<Atom*> ops =
        AddOpcodes("    seq goto L, no_flush;;\n    nop;;\n    seq goto L, no_flush;;\n"
                   "    seq goto L, no_flush;;\n    nop;;\nL:  seq end;;\n");
    ASSERT_EQ(ops.size(), 6u);
    // With ops[1] gone, the goto at ops[2] would move up into the delay slot of ops[0] and run
    // there. Turning ops[0] to flush prevents that.
    optimizer->EliminateSubInstr(ops[1], 3, true, "slot");
    EXPECT_TRUE(ops[0]->opcode->HasValue(EIV_FLS_FLUSH)) << "its delay slot is gone";
    EXPECT_TRUE(ops[1]->IsTagOf(AT_ELIMINATED));
    EXPECT_NE(ops[1]->tagText.find("Stranded  ["), std::string::npos) << ops[1]->tagText;
    EXPECT_NE(ops[1]->tagText.find("] slot"), std::string::npos) << ops[1]->tagText;
    optimizer->EliminateSubInstr(ops[4], 3, true, nullptr);
    EXPECT_TRUE(ops[3]->opcode->HasValue(EIV_FLS_NO_FLUSH)) << "it fills the slot of the goto before";
    EXPECT_EQ(linker.optimizations.Row(3).elimCount, 2);

    // Without fixFlush nothing is repaired.
    const std::vector<Atom*> more = AddOpcodes("    seq goto M, no_flush;;\n    nop;;\nM:  seq end;;\n");
    optimizer->EliminateSubInstr(more[1], 3, false, nullptr);
    EXPECT_TRUE(more[0]->opcode->HasValue(EIV_FLS_NO_FLUSH));
    // The ids run from 0 to 17, so 18 is the first one past the table.
    EXPECT_FATAL(optimizer->EliminateSubInstr(more[2], 18, false, nullptr), "Bad optimization ID");
}

TEST_F(Chain_Test, EliminatingAConditionalOpcodeRemovesItsSkipPath) {
    optimizer->AddTagAtomLinkTime(nullptr, AT_SPACER);
    Atom* before = optimizer->Last();
    Atom* branch = AddOpcodes("    alu if z then a = b;;\n").back();
    optimizer->AddTagAtomLinkTime(nullptr, AT_SPACER);
    Atom* after = optimizer->Last();
    // Three paths as a conditional opcode has them: into it, out of it, and the skip path around
    // it for when the condition is false.
    Atom::AddPath(EP_NEXT, before, branch, 0, nullptr);
    Atom::AddPath(EP_NEXT, branch, after, 1, nullptr);
    Atom::AddPath(EP_NEXT, before, after, 1, nullptr);
    optimizer->EliminateSubInstr(branch, 9, false, nullptr);
    // Once the opcode is gone there is nothing to skip, so the way around it goes too. The way
    // through stays, because the eliminated atom remains in the chain as a tag.
    EXPECT_FALSE(before->HasOutPathTo(after));
    EXPECT_TRUE(before->HasOutPathTo(branch));
}

TEST_F(Chain_Test, SplittingOpcodesIntoSubInstructions) {
    optimizer->reader.atomicRegionName = "Atomic";
    const std::vector<Atom*> ops = AddOpcodes("    ram p = *((channel int24 *) 5); alu a = b; seq end;;\n");
    // The group name is taken while the reader still has its region name. The name is cleared
    // before the next opcode is added, so the nop stays outside the group.
    optimizer->AssignAtomicGroupName();
    optimizer->reader.atomicRegionName.clear();
    const std::vector<Atom*> plain = AddOpcodes("    nop;;\n");
    AddOpcodes("    alu a = b;;\n");
    Atom* forced = optimizer->Last();
    const char* message = nullptr;
    ASSERT_EQ(optimizer->ForceFormatLinkTime(message, "FormatB1"), 0);
    ASSERT_TRUE(forced->opcode->IsFormatForced());
    const int32_t before = optimizer->CountOpcodes();
    EXPECT_EQ(optimizer->SplitOpcodesToSubInstrs(), 1);
    EXPECT_EQ(link_test::MessageIds(console), (std::vector<int32_t>{24606})) << console;
    // The parts of a split opcode still count as one opcode, so splitting leaves the count as it
    // was.
    EXPECT_EQ(optimizer->CountOpcodes(), before);
    std::vector<int32_t> positions;
    for (Atom* a = ops[0]; a != plain[0]; a = a->next) {
        positions.push_back(a->subInstrType);
        EXPECT_EQ(a->atomicGroupName, "Atomic");
    }
    // The three sub-instructions of the first opcode get 1, 2 and 3 in chain order. The nop and
    // the opcode with the forced format stay whole and have 4.
    EXPECT_EQ(positions, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(plain[0]->subInstrType, 4);
    EXPECT_EQ(forced->subInstrType, 4);
    // The third part carries the end, and an end alone does not make the group one with a branch.
    EXPECT_TRUE(ops[0]->next->next->GroupHasBranch() == false);
}

// Takes the words from the assembled sources first, then links the same sources, splits them and
// reads the chain back. GetNextOpcodeInfo has to put the parts of each opcode together again into
// the same word, in the same order.
TEST_F(Chain_Test, ASplitOpcodeReadsBackAsItsWord) {
    const char* sources[] = {
        "    ram p = *((channel int24 *) 5); alu a = b; seq end;;\n",
        "    ram p31_0 = *((global int32 *) 8); seq end;;\n",
        "    ram p = *((channel int24 *) 9); seq goto F, flush;;\nF:  alu a = b; seq end;;\n",
        "    ram *((channel int8 *) 0x24) = p_31_24; chan set SvcdChan ChannelIntr;;\n",
        "    nop;;\n",
    };
    std::vector<uint32_t> words;
    for (const char* source : sources)
        for (const atom_test::Object_Opcode& op : Opcodes(source))
            words.push_back(op.word);
    for (const char* source : sources)
        AddOpcodes(source);
    optimizer->SplitOpcodesToSubInstrs();
    EXPECT_GT(Chain().size(), words.size()) << "some opcodes are split";
    // A null cursor starts at the head of the chain, and the call returns nonzero once no opcode
    // is left.
    const Atom* cursor = nullptr;
    uint32_t word = 0;
    int32_t address = 0, line = 0;
    std::string file;
    std::vector<uint32_t> read;
    while (optimizer->GetNextOpcodeInfo(cursor, word, address, file, line) == 0)
        read.push_back(word);
    EXPECT_EQ(read, words);
}

TEST_F(Chain_Test, CFunctionStartsAndHardCodedOpcodes) {
    // For f only a block tag stands between the function start and the label, so the label becomes
    // a C function start. For g a nop comes first, and its label stays an ordinary code label.
    optimizer->AddTagAtomLinkTime("f", AT_FUNCTION_START);
    optimizer->AddTagAtomLinkTime(nullptr, AT_BLOCK_START);
    optimizer->AddLabelAtomLinkTime(0, "f", "t.sta", 1);
    Atom* f = optimizer->Last();
    AddOpcodes("    seq return, flush;;\n");
    optimizer->AddTagAtomLinkTime(nullptr, AT_FUNCTION_END);
    optimizer->AddTagAtomLinkTime("g", AT_FUNCTION_START);
    AddOpcodes("    nop;;\n");
    optimizer->AddLabelAtomLinkTime(0, "g", "t.sta", 5);
    Atom* g = optimizer->Last();
    EXPECT_EQ(optimizer->MarkCFuncStarts(), 0);
    EXPECT_TRUE(f->IsCFuncStart());
    EXPECT_TRUE(g->IsTagOf(AT_CODE_LABEL)) << "code before the label";

    EXPECT_EQ(optimizer->WarnHardCodedOpcodes(), 0);
    ASSERT_EQ(optimizer->AddOpcodeAtomLinkTime(0x4fffffff, "Scope", "t.sta", 9, true), 0);
    // The same call gave 0 before the opcode was added. The result is 1 as soon as the chain has
    // one opcode that was added with the hard-coded mark.
    EXPECT_EQ(optimizer->WarnHardCodedOpcodes(), 1);
    EXPECT_EQ(link_test::MessageIds(console), (std::vector<int32_t>{31327}));
    EXPECT_NE(console.find("Code contains Hard-coded opcodes"), std::string::npos);
}

TEST_F(Chain_Test, VerifyCountsBeforeAndAfterOptimisation) {
    optimizer->AddTagAtomLinkTime(nullptr, AT_VERIFY_BEGIN);
    const std::vector<Atom*> ops = AddOpcodes("    nop;;\n    nop;;\n    nop;;\n");
    // The region expects three opcodes before optimisation and two after it. Argument 0 checks
    // against the first number and argument 1 against the second, so with three nops 0 passes and
    // 1 fails.
    optimizer->AddOptVerifyEndLinkTime("v.c", 12, 3, 2);
    EXPECT_EQ(optimizer->VerifyOpcodeReduction(0), 0);
    EXPECT_EQ(console, "");
    EXPECT_EQ(optimizer->VerifyOpcodeReduction(1), 1);
    EXPECT_EQ(link_test::MessageIds(console), (std::vector<int32_t>{98251}));
    EXPECT_NE(console.find("post-optimization verify opcode reduction failure\n"
                           "      *********************************************\n"
                           "      POST-optimization, ...,\n"
                           "      Expected an opcode count of 2\n"
                           "      Found    an opcode count of 3\n"
                           "      File: v.c\n"
                           "      Line: 12\n"),
              std::string::npos)
        << console;
    // Now two opcodes are left in the region and the results change places: the check after
    // optimisation passes and the one before it fails, under a message id of its own.
    optimizer->EliminateSubInstr(ops[1], 6, false, nullptr);
    console.clear();
    EXPECT_EQ(optimizer->VerifyOpcodeReduction(1), 0);
    EXPECT_EQ(optimizer->VerifyOpcodeReduction(0), 1);
    EXPECT_EQ(link_test::MessageIds(console), (std::vector<int32_t>{37543}));

    // A begin tag without its end is a broken chain rather than a wrong count, so it is fatal
    // instead of returning 1.
    optimizer->AddTagAtomLinkTime(nullptr, AT_VERIFY_BEGIN);
    EXPECT_FATAL(optimizer->VerifyOpcodeReduction(0),
                 "Dangling optimization_verify_begin, (Should have been caught by assembler)");
}

} // namespace
