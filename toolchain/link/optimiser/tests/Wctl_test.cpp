// Worst-case thread lengths walked along the paths of chains that the built assembler's code gives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolchain/link/optimiser/tests/Pathing_Support.h"

namespace {

using atom_test::Pathing_Test;

class Wctl_Test : public Pathing_Test {
protected:
    // A thread of class C in table C, its code wrapped in a function so that loop pragmas belong to it.
    std::vector<Atom*> Thread(const char* name, const std::string& source, int32_t entry = 0) {
        FnStart(name);
        std::vector<Atom*> ops = Code(source);
        FnEnd();
        Entries(name, entry);
        return ops;
    }
    void Entries(const char* label, int32_t entry) {
        int32_t id = 0;
        const char* text = nullptr;
        File_Name file;
        file.set("t.sta");
        ASSERT_EQ(linker.target.entryTables.AddItem("standard", "input", 3, "C", label, entry, 0, 0, file, 1,
                                                    id, text, "C"),
                  0)
            << text;
    }
    // Preloads, preparation and pathing as the linker runs them, then the analysis.
    void Analyze() {
        Entry_Record_Info info;
        for (int32_t counter = kEntryIteratorStart;
             linker.target.entryTables.GetNextEntryRecord(counter, info) == 0;)
            if (info.thread && *info.thread) {
                ASSERT_EQ(optimizer->AddPreloadAtom(info.thread, info.className, 2, false), 0);
            }
        ASSERT_EQ(Path(), 0) << console;
        ASSERT_EQ(optimizer->AnalyzeWctl(), 0);
    }
    void Request(int32_t kind, const char* first, const char* second, int32_t steps, int32_t rams) {
        Link_Wctl_Request r;
        r.kind = kind;
        r.file = "req.c";
        r.line = 40;
        r.name = first;
        r.name2 = second;
        r.first = steps;
        r.second = rams;
        linker.AddWctlRequest(r);
    }
    const Atom* Start(const char* name) { return Label(name); }
    static std::vector<int32_t> Figures(const Atom* a) {
        return {a->wctlValues[0], a->wctlValues[1], a->wctlValues[2], a->wctlValues[3], a->wctlFlags};
    }
};

constexpr int32_t N = kWctlNone;

TEST_F(Wctl_Test, AStraightThreadSumsItsPathsAndItsRamAccesses) {
    Thread("_C_OV613E_T_", "_C_OV613E_T_:  nop;;\n    ram p = *((channel int24 *) 5);;\n    seq end;;\n");
    Analyze();
    EXPECT_EQ(Figures(Start("_C_OV613E_T_")), (std::vector<int32_t>{3, 1, N, N, 0}));
    EXPECT_EQ(console, "");
}

TEST_F(Wctl_Test, ALoopRunsItsBodyNPlusTwoTimes) {
    // From the loop's top to its exit one walk of the body costs 3 steps, the last one 2.
    const int32_t counts[] = {0, 1, 3};
    for (int32_t i = 0; i < 3; ++i) {
        const std::string name = "_C_OV613E_T" + std::to_string(i) + "_";
        const std::string top = "L" + std::to_string(i);
        FnStart(name.c_str());
        Code(name + ":  nop;;\n");
        optimizer->AddLoopIterationsLinkTime("t.sta", counts[i], 2);
        Code(top + ":  nop;;\n    seq if z==true then goto " + top + ", flush;;\n    seq end;;\n");
        FnEnd();
        Entries(name.c_str(), i);
    }
    Analyze();
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Figures(Start(("_C_OV613E_T" + std::to_string(i) + "_").c_str()))[0],
                  3 * (counts[i] + 2) + 1)
            << counts[i];
    EXPECT_EQ(console, "");
}

TEST_F(Wctl_Test, TwoLoopsInSequenceAndNestedRunEachToItsCount) {
    // Each loop block costs 3W - 1 steps from its top to its exit for W = N + 2 walks of its body.
    auto block = [](int32_t w) { return 3 * w - 1; };
    FnStart("_C_OV613E_S_");
    Code("_C_OV613E_S_:  nop;;\n");
    optimizer->AddLoopIterationsLinkTime("t.sta", 2, 2);
    Code("L1:  nop;;\n    seq if z==true then goto L1, flush;;\n");
    optimizer->AddLoopIterationsLinkTime("t.sta", 3, 4);
    Code("L2:  nop;;\n    seq if z==true then goto L2, flush;;\n    seq end;;\n");
    FnEnd();
    Entries("_C_OV613E_S_", 0);

    // Outer body: a nop, the inner loop block and the branch back; outer back edges cost 1 each.
    FnStart("_C_OV613E_Nest_");
    Code("_C_OV613E_Nest_:  nop;;\n");
    optimizer->AddLoopIterationsLinkTime("t.sta", 1, 10);
    Code("LO:  nop;;\n");
    optimizer->AddLoopIterationsLinkTime("t.sta", 2, 11);
    Code("LI:  nop;;\n    seq if z==true then goto LI, flush;;\n    seq if n==true then goto LO, flush;;\n"
         "    seq end;;\n");
    FnEnd();
    Entries("_C_OV613E_Nest_", 1);
    Analyze();
    EXPECT_EQ(Figures(Start("_C_OV613E_S_"))[0], 1 + block(4) + block(5) + 1);
    const int32_t wOuter = 3, wInner = 4;
    const int32_t outerBody = 1 + block(wInner) + 1;
    EXPECT_EQ(Figures(Start("_C_OV613E_Nest_"))[0], 1 + wOuter * outerBody + (wOuter - 1) + 1);
    EXPECT_EQ(console, "");
}

TEST_F(Wctl_Test, LoopsWithoutACountAndLoopPragmasNobodyUses) {
    Thread("_C_OV613E_T_",
           "_C_OV613E_T_:  nop;;\nL:  nop;;\n    seq if z==true then goto L, flush;;\n    seq end;;\n");
    optimizer->AddLoopIterationsLinkTime("out.c", 4, 7);
    Request(LINK_WCTL_VERIFY, "C", "T", 100, 100);
    Analyze();
    EXPECT_EQ(Figures(Start("_C_OV613E_T_")), (std::vector<int32_t>{N, N, N, N, WCTL_UNBOUNDED_LOOP}));
    EXPECT_EQ(link_test::MessageIds(console), (std::vector<int32_t>{63865, 36459})) << console;
    EXPECT_NE(console.find("A #pragma loop iteration has been encountered outside a function"),
              std::string::npos);
}

TEST_F(Wctl_Test, AnUnusedLoopPragmaIsReportedOnlyWhereAWalkWent) {
    // A loop pragma in a thread without a loop: the walk passes it and nobody binds it.
    FnStart("_C_OV613E_T_");
    Code("_C_OV613E_T_:  nop;;\n");
    optimizer->AddLoopIterationsLinkTime("t.sta", 4, 3);
    Code("    seq end;;\n");
    FnEnd();
    Entries("_C_OV613E_T_", 0);
    Analyze();
    EXPECT_EQ(link_test::MessageIds(console), (std::vector<int32_t>{63865})) << console;
    EXPECT_NE(console.find("line 3:  Unused #pragma loop iteration"), std::string::npos) << console;

    // With the analysis off, or the thread's figures forced, no walk goes there.
    for (int32_t variant = 0; variant < 2; ++variant) {
        console.clear();
        optimizer->wctl = Wctl_Settings{};
        optimizer->wctl.disabled = variant == 0;
        if (variant == 1)
            Request(LINK_WCTL_FORCE, "C", "T", 9, 9);
        ASSERT_EQ(optimizer->AnalyzeWctl(), 0);
        EXPECT_EQ(console, "") << variant;
        EXPECT_EQ(Figures(Start("_C_OV613E_T_"))[4], variant == 0 ? WCTL_DISABLED : 0) << variant;
    }
}

TEST_F(Wctl_Test, CallsAddTheCalleesFigures) {
    Thread("_C_OV613E_T_", "_C_OV613E_T_:  seq call F, flush;;\n    seq call F, flush;;\n    seq end;;\n");
    FnStart("F");
    Code("F:  ram p = *((channel int24 *) 5);;\n    seq return, flush;;\n");
    FnEnd();
    Analyze();
    // F: its RAM opcode, the return and the return path.
    EXPECT_EQ(Figures(Label("F")), (std::vector<int32_t>{N, N, 3, 1, 0}));
    // Each call: its own step, the path into F and F's return; then the end.
    EXPECT_EQ(Figures(Start("_C_OV613E_T_")), (std::vector<int32_t>{2 * (1 + 1 + 3) + 1, 2, N, N, 0}));
}

// Calls are no back paths: a callee placed before its two calls is entered from further down the chain,
// and is no loop.
TEST_F(Wctl_Test, ACalleePlacedBeforeItsCallersIsNoLoop) {
    FnStart("F");
    Code("F:  ram p = *((channel int24 *) 5);;\n    seq return, flush;;\n");
    FnEnd();
    Thread("_C_OV613E_T_", "_C_OV613E_T_:  seq call F, flush;;\n    seq call F, flush;;\n    seq end;;\n");
    Analyze();
    EXPECT_EQ(Figures(Start("_C_OV613E_T_")), (std::vector<int32_t>{2 * (1 + 1 + 3) + 1, 2, N, N, 0}));
    EXPECT_EQ(console, "");
}

// A MAC busy-wait loop at its own label.
std::string Wait(const std::string& label) {
    return label + ":  seq if MacBusy==true then goto " + label + ", flush;;\n    seq end;;\n";
}

TEST_F(Wctl_Test, MacBusyWaitsAddTheRestOfTheMduTime) {
    // The divide keeps the MDU busy 13 steps; the busy-wait path is reached with 5 of them left: 6 more.
    std::string nops;
    for (int32_t i = 0; i < 6; ++i)
        nops += "    nop;;\n";
    const std::vector<Atom*> ops =
        Thread("_C_OV613E_D_", "_C_OV613E_D_:  alu mac = a / ((u24) p);;\n" + nops + Wait("W1"));
    int32_t alu = 0;
    ops[0]->opcode->GetFieldValue(EIF_ALU, alu);
    ASSERT_EQ(ETpuOpcode::MduLatencyOfAlu(alu), 13);
    // The MDU idle: nothing added and a warning.
    Thread("_C_OV613E_I_", "_C_OV613E_I_:  nop;;\n" + Wait("W2"), 1);
    Analyze();
    EXPECT_EQ(Figures(Start("_C_OV613E_D_"))[0], 1 + 6 + 1 + 6 + 1);
    EXPECT_EQ(Figures(Start("_C_OV613E_I_"))[0], 1 + 1 + 1);
    EXPECT_EQ(link_test::MessageIds(console), (std::vector<int32_t>{13419})) << console;
}

// A wait right after the MDU operation is reached with the latency less 2 left on the countdown; it adds
// that rest plus one, rounded down to even (AND 14). The thread: the operation, the wait, the rest and
// the end.
TEST_F(Wctl_Test, AWaitRightAfterEachKindOfMduOperation) {
    struct Row {
        const char* operation;
        int32_t latency;
        int32_t steps;
    };
    const Row rows[] = {
        {"alu mac = p * ((u24) a);;", 4, 1 + 1 + 2 + 1},
        {"alu mac = (p * ((s24) a)) + mac;;", 4, 1 + 1 + 2 + 1},
        {"alu mac = p * ((s16) a);;", 3, 1 + 1 + 2 + 1},
        {"alu mac = p * ((u8) a);;", 2, 1 + 1 + 0 + 1},
        {"alu mac = diob * ((s8) sr * (1<<16));;", 2, 1 + 1 + 0 + 1},
        {"alu mac = a / ((u8) p);;", 13, 1 + 1 + 12 + 1},
        {"alu mac = a / ((u16) p);;", 13, 1 + 1 + 12 + 1},
        {"alu mac = a / ((u24) p);;", 13, 1 + 1 + 12 + 1},
    };
    // All in one chain, one thread each: the entry tables outlive a chain.
    std::vector<std::string> names;
    for (const Row& row : rows) {
        const int32_t i = static_cast<int32_t>(names.size());
        names.push_back("_C_OV613E_M" + std::to_string(i) + "_");
        const std::vector<Atom*> ops =
            Thread(names.back().c_str(),
                   names.back() + ":  " + row.operation + "\n" + Wait("W" + std::to_string(i)), i);
        int32_t alu = 0;
        ops[0]->opcode->GetFieldValue(EIF_ALU, alu);
        EXPECT_TRUE(ops[0]->opcode->IsMduOp()) << row.operation;
        EXPECT_EQ(ETpuOpcode::MduLatencyOfAlu(alu), row.latency) << row.operation;
    }
    Analyze();
    EXPECT_EQ(console, "");
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(Figures(Start(names[i].c_str()))[0], rows[i].steps) << rows[i].operation;
}

TEST_F(Wctl_Test, TheMduCountdownSurvivesACallAndAJoin) {
    // The callee starts a divide and returns at once.
    Thread("_C_OV613E_A_", "_C_OV613E_A_:  seq call F, flush;;\n" + Wait("W1"));
    FnStart("F");
    Code("F:  alu mac = a / ((u24) p);;\n    seq return, flush;;\n");
    FnEnd();
    // The divide on the shorter side of an if: the join keeps its countdown.
    Thread("_C_OV613E_J_",
           "_C_OV613E_J_:  seq if z==true then goto X, flush;;\n    alu mac = a / ((u24) p);;\n"
           "    seq goto W2, flush;;\nX:  nop;;\n    nop;;\n    nop;;\n" +
               Wait("W2"),
           1);
    Analyze();
    EXPECT_EQ(console, "") << "no idle-MDU warning";
    // Call: 1 + 1 + F's 3 steps; the wait's own step, and 12 of the countdown of 13 left.
    EXPECT_EQ(Figures(Start("_C_OV613E_A_")), (std::vector<int32_t>{5 + 1 + 12 + 1, 0, N, N, 0}));
    // Join: the nop side takes 5 steps, the divide side 4 with 10 of its countdown left.
    EXPECT_EQ(Figures(Start("_C_OV613E_J_")), (std::vector<int32_t>{5 + 1 + 8 + 1, 0, N, N, 0}));
}

TEST_F(Wctl_Test, ForcedFiguresAndVerifyRequests) {
    Thread("_C_OV613E_T_", "_C_OV613E_T_:  nop;;\n    seq end;;\n");
    Thread("_C_OV613E_U_", "_C_OV613E_U_:  nop;;\n    seq end;;\n", 1);
    Request(LINK_WCTL_FORCE, "C", "", 19, 9);
    Request(LINK_WCTL_FORCE, "C", "T", 20, 6);
    Request(LINK_WCTL_VERIFY, "C", "T", 20, 5);
    Request(LINK_WCTL_VERIFY, "C", "U", 20, 5);
    Request(LINK_WCTL_VERIFY, "C", "Nobody", 20, 5);
    Analyze();
    EXPECT_EQ(Figures(Start("_C_OV613E_T_")), (std::vector<int32_t>{20, 6, 20, 6, 0}));
    EXPECT_EQ(Figures(Start("_C_OV613E_U_")), (std::vector<int32_t>{19, 9, 19, 9, 0}));
    EXPECT_EQ(link_test::MessageIds(console), (std::vector<int32_t>{95236, 77224})) << console;
    EXPECT_NE(console.find("#pragma verify_wctl C::T Failure\n      Maximum RAM accesses exceeded\n"
                           "      Allowed WC Steps:   20\n      Actual  WC Steps:   20\n"
                           "      Allowed WC RAM's:    5\n      Actual  WC RAM's:    6\n"),
              std::string::npos)
        << console;
    // Exactly: (19, 9) against (20, 5) breaks both.
    console.clear();
    optimizer->wctl = Wctl_Settings{};
    optimizer->wctl.exact = true;
    ASSERT_EQ(optimizer->AnalyzeWctl(), 0);
    EXPECT_EQ(link_test::MessageIds(console), (std::vector<int32_t>{95236, 82542, 77224})) << console;
    EXPECT_NE(console.find("#pragma verify_wctl C::U Failure\n      Maximum thread length exceeded\n"
                           "      Maximum RAM accesses exceeded\n"),
              std::string::npos)
        << console;
}

TEST_F(Wctl_Test, UnusedStartsDisabledAnalysisAndExclusions) {
    Thread("_C_OV613E_T_", "_C_OV613E_T_:  nop;;\n    seq end;;\n");
    // A C function nobody calls, and a function the symbol table calls a thread that no table uses.
    FnStart("G");
    Code("G:  seq return, flush;;\n");
    FnEnd();
    Declare("H", KIND_ETPU_THREAD);
    FnStart("H");
    Code("H:  seq end;;\n");
    FnEnd();
    Request(LINK_WCTL_EXCLUDE, "_C_OV613E_Gone_", "", 0, 0);
    Request(LINK_WCTL_EXCLUDE, "_C_OV613E_T_", "", 0, 0);
    Analyze();
    EXPECT_EQ(Figures(Label("G"))[4], WCTL_FUNCTION_UNUSED);
    EXPECT_EQ(Figures(Label("H"))[4], WCTL_THREAD_UNUSED);
    EXPECT_EQ(link_test::MessageIds(console), (std::vector<int32_t>{48551})) << console;
    EXPECT_NE(console.find("file \"req.c\" line 40:  Unable to find thread 'C::Gone' to exclude from WCT"),
              std::string::npos)
        << console;

    console.clear();
    optimizer->wctl = Wctl_Settings{};
    optimizer->wctl.disabled = true;
    Request(LINK_WCTL_VERIFY, "C", "T", 100, 100);
    ASSERT_EQ(optimizer->AnalyzeWctl(), 0);
    EXPECT_EQ(Figures(Start("_C_OV613E_T_"))[4], WCTL_DISABLED);
    EXPECT_EQ(link_test::MessageIds(console), (std::vector<int32_t>{48551, 63956})) << console;
}

TEST_F(Wctl_Test, StaleFiguresAreComputedAfresh) {
    Thread("_C_OV613E_T_", "_C_OV613E_T_:  nop;;\n    seq end;;\n");
    Analyze();
    Atom* t = Label("_C_OV613E_T_");
    ASSERT_EQ(Figures(t)[0], 2);
    // Figures an earlier comparison left, from before the code changed.
    t->wctlValues[0] = 40;
    t->wctlFlags = 0;
    ASSERT_EQ(optimizer->AnalyzeWctl(), 0);
    EXPECT_EQ(Figures(t)[0], 2);
}

TEST_F(Wctl_Test, TheGroupedListAndItsNames) {
    Thread("_C_OV613E_T_", "_C_OV613E_T_:  nop;;\n    seq end;;\n");
    Thread("_C_OV613E_U_", "_C_OV613E_U_:  nop;;\n    nop;;\n    seq end;;\n", 1);
    // A label longer than the assembler takes, as another tool's object may hold.
    const std::string longName = "_C_OV613E_" + std::string(1100, 'x') + "_";
    FnStart(longName.c_str());
    optimizer->AddLabelAtomLinkTime(0, longName.c_str(), "t.sta", 1);
    Code("    nop;;\n    seq end;;\n");
    FnEnd();
    Entries(longName.c_str(), 2);
    Thread("_C_OV613E_M_", "_C_OV613E_M_:  seq call H, flush;;\n    seq end;;\n", 3);
    FnStart("H");
    Code("H:  seq return, flush;;\n");
    FnEnd();
    Analyze();
    std::vector<std::string> names;
    std::vector<int32_t> kinds;
    Wctl_Entry e;
    bool worstM = false;
    for (int32_t i = -1; optimizer->DiscoverThreadLength(i, e) == 0;) {
        names.push_back(e.name.size() > 40 ? e.name.substr(0, 10) + "..." : e.name);
        kinds.push_back(e.kind);
        if (e.name == "C::M") {
            worstM = e.worst;
        } else if (e.kind == WCTL_THREAD) {
            EXPECT_FALSE(e.worst) << e.name;
        }
    }
    // The table of the same name as its class is no header of its own; the global group stays last.
    EXPECT_EQ(names, (std::vector<std::string>{"C", "C::T", "C::U", "C::xxxxxxx...", "C::M",
                                               "Global Functions", "H"}));
    EXPECT_EQ(kinds, (std::vector<int32_t>{1, 3, 3, 3, 3, 1, 3}));
    EXPECT_TRUE(worstM) << "the longest thread of its table";
    int32_t steps = 0, rams = 0, status = -1;
    ASSERT_EQ(optimizer->FindThreadWctl(rams, status, steps, "C"), 0);
    EXPECT_EQ(steps, 1 + 1 + 2 + 1) << "the call's thread is the longest";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(optimizer->FindThreadWctl(rams, status, steps, "Nobody"), 1);
    float avgSteps = 0, avgRams = 0;
    ASSERT_EQ(optimizer->GetAverageWctl(avgSteps, avgRams), 0);
    EXPECT_FLOAT_EQ(avgSteps, 5.0f) << "one class; the global group is a class header without end steps";
}

} // namespace
