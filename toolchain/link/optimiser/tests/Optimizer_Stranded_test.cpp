// Stranded code, stranger joins and useless writes, on code the assembler writes, prepared, pathed and
// analysed as the link does it; each result is compared with the words of the program written by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/AtomGroup.h"
#include "toolchain/link/optimiser/Optimizer.h"
#include "toolchain/link/optimiser/tests/Pathing_Support.h"
#include "toolchain/link/optimiser/tests/Sim_Check.h"

namespace {

using atom_test::Pathing_Test;

class Stranded_Test : public Pathing_Test {
public:
    Optimizer& Opt() { return *optimizer; }
    // A fresh chain in a unit of its own, built by the case.
    void Fresh() {
        optimizer = std::make_unique<Optimizer>(linker, settings);
        optimizer->AddTagAtomLinkTime("t.eao", AT_NEW_UNIT);
        console.clear();
        prepared = false;
    }
    void Prepare() {
        for (Atom* a = optimizer->First(); a; a = a->next)
            if (a->IsOpcode())
                for (int32_t field : {EIF_AID_6_0, EIF_AID_7_0})
                    if (a->opcode->HasField(field) && a->opcode->GetFieldSymbol(field) == nullptr)
                        a->opcode->SetFieldSymbol(field, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{
                                                             field == EIF_AID_6_0 ? "C" : "", "", 0}));
        ASSERT_EQ(optimizer->PrepareForAnalysis(), 0) << console;
        Analyse();
        prepared = true;
    }
    void Analyse() {
        ASSERT_EQ(optimizer->RebuildResourceStates(), 0);
        ASSERT_EQ(optimizer->BuildResources(), 0);
    }
    // A thread T of the source.
    void ThreadOf(const std::string& source) {
        Src(source);
        Thread("T");
    }
    // The words of the program as it now stands, one per opcode.
    std::vector<uint32_t> Words() const {
        std::vector<uint32_t> out;
        const Atom* cursor = nullptr;
        uint32_t word = 0;
        int32_t addr = 0, line = 0;
        std::string file;
        while (optimizer->GetNextOpcodeInfo(cursor, word, addr, file, line) == 0)
            out.push_back(word);
        return out;
    }
    std::vector<uint32_t> WordsOf(const std::string& source) {
        std::vector<uint32_t> out;
        for (const atom_test::Object_Opcode& op : Opcodes(source))
            out.push_back(op.word);
        return out;
    }
    bool prepared = false;
    int32_t Eliminations(int32_t id) const { return linker.optimizations.Row(id).elimCount; }
    // The tag goes in before the n-th opcode atom of the chain.
    void TagBeforeOpcode(int32_t n, int32_t type) {
        for (Atom* a = optimizer->First(); a; a = a->next)
            if (a->IsOpcode() && n-- == 0) {
                optimizer->InsertNewAtomBefore(a)->SetTag(type, nullptr);
                return;
            }
        FAIL() << "no such opcode";
    }
};

// ---------------------------------------------------------------------------------------------------------
// Stranded

TEST_F(Stranded_Test, CodeNoPathReachesGoesUpToTheNextLabelReachedOtherwise) {
    struct Case {
        const char* what;
        std::function<void(Stranded_Test&)> build;
        const char* after; // null: unchanged
    };
    const Case cases[] = {
        {"after a goto, up to the label it jumps to",
         [](Stranded_Test& t) {
             t.ThreadOf("T:  alu a = p + 1;;\n    seq goto L, flush;;\n    alu b = p;;\n    alu d = p;;\n"
                        "L:  alu sr = a;;\n    seq end;;\n");
         },
         "    alu a = p + 1;;\n    seq goto L, flush;;\nL:  alu sr = a;;\n    seq end;;\n"},
        {"through a label that only the stranded code reaches",
         [](Stranded_Test& t) {
             t.ThreadOf("T:  seq goto M, flush;;\n    alu b = p;;\nL:  alu d = p;;\nM:  alu sr = p;;\n"
                        "    seq end;;\n");
         },
         "    seq goto M, flush;;\nM:  alu sr = p;;\n    seq end;;\n"},
        {"after an end, up to a label another thread starts at",
         [](Stranded_Test& t) {
             t.ThreadOf("T:  alu a = p;;\n    seq end;;\n    alu b = p;;\nU:  alu d = p;;\n    seq end;;\n");
             t.Thread("U");
         },
         "    alu a = p;;\n    seq end;;\nU:  alu d = p;;\n    seq end;;\n"},
        {"a unit that turns it off",
         [](Stranded_Test& t) {
             t.Opt().SetUnitOptDisableBit(3);
             t.ThreadOf("T:  seq goto L, flush;;\n    alu b = p;;\nL:  seq end;;\n");
         },
         nullptr},
        {"a unit that turns another one off",
         [](Stranded_Test& t) {
             t.Opt().SetUnitOptDisableBit(5);
             t.ThreadOf("T:  seq goto L, flush;;\n    alu b = p;;\nL:  seq end;;\n");
         },
         "    seq goto L, flush;;\nL:  seq end;;\n"},
        {"inside an optimisation-disable region",
         [](Stranded_Test& t) {
             t.ThreadOf("T:  seq goto L, flush;;\n    alu b = p;;\nL:  seq end;;\n");
             t.TagBeforeOpcode(1, AT_OPT_DISABLE_BEGIN);
             t.TagBeforeOpcode(2, AT_OPT_DISABLE_END);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        c.build(*this);
        Prepare();
        const std::vector<uint32_t> before = Words();
        const int32_t eliminated = Eliminations(3);
        const int32_t result = optimizer->OptStranded();
        if (c.after == nullptr) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(Words(), before);
            EXPECT_EQ(Eliminations(3), eliminated);
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Words(), WordsOf(c.after));
        EXPECT_GT(Eliminations(3), eliminated);
        // Nothing is left to remove once the paths are built again.
        ASSERT_EQ(optimizer->BuildPathing(), 0);
        EXPECT_EQ(optimizer->OptStranded(), 1);
    }
}

// An opcode of an atomic group stays, and so does what only it leads to.
TEST_F(Stranded_Test, AnAtomicGroupStaysWithWhatFollowsIt) {
    Fresh();
    ThreadOf("T:  seq goto L, flush;;\n    alu b = p;;\n    alu d = p;;\nL:  seq end;;\n");
    Prepare();
    for (Atom* a = optimizer->First(); a; a = a->next)
        if (a->IsOpcode() && a->opcode->HasValue(EIV_ABD_B))
            a->atomicGroupName = "G";
    const std::vector<uint32_t> before = Words();
    EXPECT_EQ(optimizer->OptStranded(), 1);
    EXPECT_EQ(Words(), before);
}

// ---------------------------------------------------------------------------------------------------------
// Stranger Join

TEST_F(Stranded_Test, TheFirstJoinRunMovesOnlyChannelWorkIntoTheOpcodeBefore) {
    struct Case {
        const char* what;
        const char* source; // thread T
        const char* first;  // after the first run; null: unchanged
    };
    const Case cases[] = {
        {"channel work after an opcode with a channel field",
         "T:  alu ertA = tcr1 + p; chan clear MatchRecognitionLatchA;;\n    chan matchA = ertA, set "
         "MatchEnableLatchA;;\n    alu p = a;;\n    ram *((channel int24 *) 9) = p;;\n    seq end;;\n",
         "T:  alu ertA = tcr1 + p; chan clear MatchRecognitionLatchA, matchA = ertA, set "
         "MatchEnableLatchA;;\n    alu p = a;;\n    ram *((channel int24 *) 9) = p;;\n    seq end;;\n"},
        {"channel work after an opcode without one",
         "T:  alu ertA = tcr1 + p;;\n    chan matchA = ertA, set MatchEnableLatchA;;\n    seq end;;\n",
         nullptr},
        {"an ALU operation after an opcode with a channel field",
         "T:  chan clear MatchRecognitionLatchA;;\n    alu p = a + 1;;\n    ram *((channel int24 *) 9) = "
         "p;;\n"
         "    seq end;;\n",
         nullptr},
        // The first one's walk ends at the second opcode, where the walk of the second one goes on.
        {"channel work after the second of two like opcodes",
         "T:  chan clear MatchRecognitionLatchA;;\n    chan clear MatchRecognitionLatchA;;\n    chan set "
         "ChannelFlag0;;\n    seq end;;\n",
         "T:  chan clear MatchRecognitionLatchA;;\n    chan clear MatchRecognitionLatchA, set "
         "ChannelFlag0;;\n    seq end;;\n"},
        {"channel work two opcodes down",
         "T:  chan clear MatchRecognitionLatchA;;\n    alu p = a + 1;;\n    chan set ChannelFlag0;;\n"
         "    ram *((channel int24 *) 9) = p;;\n    seq end;;\n",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        ThreadOf(c.source);
        Prepare();
        const std::vector<uint32_t> before = Words();
        ASSERT_EQ(optimizer->strangerJoinMode, 1);
        EXPECT_EQ(optimizer->OptStrangerJoin(), c.first ? 0 : 1);
        EXPECT_EQ(optimizer->strangerJoinMode, 0);
        EXPECT_EQ(Words(), c.first ? WordsOf(c.first) : before);
    }
}

// Later runs move any sub-instruction that fits as far up as every opcode between lets it pass.
TEST_F(Stranded_Test, LaterJoinRunsMoveWhatFitsAcrossWhatLetsItPass) {
    struct Case {
        const char* what;
        const char* source;
        const char* after; // null: unchanged
    };
    const Case cases[] = {
        {"channel work after an opcode without one",
         "T:  alu ertA = tcr1 + p;;\n    chan matchA = ertA, set MatchEnableLatchA;;\n    seq end;;\n",
         "T:  alu ertA = tcr1 + p; chan matchA = ertA, set MatchEnableLatchA; seq end;;\n"},
        {"a store past an opcode that lets it pass",
         "T:  alu a = p + 1;;\n    alu b = d;;\n    ram *((channel int24 *) 9) = p;;\n    seq end;;\n",
         "T:  alu a = p + 1; ram *((channel int24 *) 9) = p;;\n    alu b = d; seq end;;\n"},
        {"a store behind an opcode that writes what it stores",
         "T:  alu a = p + 1;;\n    alu p = d;;\n    ram *((channel int24 *) 9) = p;;\n    seq end;;\n",
         "T:  alu a = p + 1;;\n    alu p = d; ram *((channel int24 *) 9) = p; seq end;;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        ThreadOf(c.source);
        Prepare();
        optimizer->strangerJoinMode = 0;
        const std::vector<uint32_t> before = Words();
        EXPECT_EQ(optimizer->OptStrangerJoin(), c.after ? 0 : 1);
        EXPECT_EQ(Words(), c.after ? WordsOf(c.after) : before);
    }
}

// A boundary between the opcode and a sub-instruction keeps it where it is; one that moved earlier in
// the same run, and the atoms the move put in, change nothing for the others.
TEST_F(Stranded_Test, NothingMovesUpAcrossABoundary) {
    const char* source =
        "T:  alu a = p + 1;;\n    alu b = d;;\n    ram *((channel int24 *) 9) = p;;\n    seq end;;\n";
    struct Case {
        int32_t before; // the boundary goes in before this opcode; -1: none
        const char* after;
    };
    const Case cases[] = {
        {-1, "T:  alu a = p + 1; ram *((channel int24 *) 9) = p;;\n    alu b = d; seq end;;\n"},
        {3, "T:  alu a = p + 1; ram *((channel int24 *) 9) = p;;\n    alu b = d;;\n    seq end;;\n"},
        {2, "T:  alu a = p + 1;;\n    alu b = d;;\n    ram *((channel int24 *) 9) = p; seq end;;\n"},
        {1, "T:  alu a = p + 1;;\n    alu b = d; ram *((channel int24 *) 9) = p; seq end;;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        Fresh();
        ThreadOf(source);
        if (c.before >= 0)
            TagBeforeOpcode(c.before, AT_OPT_BOUNDARY);
        Prepare();
        optimizer->strangerJoinMode = 0;
        EXPECT_EQ(optimizer->OptStrangerJoin(), 0);
        EXPECT_EQ(Words(), WordsOf(c.after));
    }
}

Atom* FirstWith(const Optimizer& o, int32_t value) {
    for (Atom* a = o.First(); a; a = a->next)
        if (a->IsOpcode() && a->opcode &&
            (a->opcode->HasValue(value) || (value == EIV_RTN_RETURN && a->opcode->HasValue(EIV_RD_RETURN))))
            return a;
    return nullptr;
}

// What lies between the opcode and the sub-instruction that would move up into it.
TEST_F(Stranded_Test, WhatBlocksTheWayUp) {
    struct Case {
        const char* what;
        std::function<void(Stranded_Test&)> build;
        int32_t up, down; // a value of the opcode atom moved into, and of the one that moves
        bool blocked;
    };
    const auto thread = [](const char* source) { return [source](Stranded_Test& t) { t.ThreadOf(source); }; };
    const auto pair = [](bool far) {
        return [far](Stranded_Test& t) {
            t.ThreadOf(far ? "T:  alu a = p;;\n    alu b = p;;\n" : "T:  alu a = p;;\n");
            t.Coherent();
            t.Src("    ram *((channel int24 *) 9) = p;;\n    ram *((channel int24 *) 13) = p;;\n");
            t.Opt().CloseTaggedRegionLinkTime(nullptr);
            t.Src("    seq end;;\n");
        };
    };
    const auto called = [](const char* body) {
        return [body](Stranded_Test& t) {
            t.ThreadOf(body);
            t.FnStart("F");
            t.Src("F:  alu sr = p;;\n    seq return, flush;;\n");
            t.FnEnd();
        };
    };
    const Case cases[] = {
        {"the opcode right after",
         thread("T:  alu a = p;;\n    ram *((channel int24 *) 9) = p;;\n    seq end;;\n"), EIV_ABD_A,
         EIV_RW_WRITE, false},
        {"an opcode between that lets it pass",
         thread("T:  alu a = p;;\n    alu b = p;;\n    ram *((channel int24 *) 9) = p;;\n    seq end;;\n"),
         EIV_ABD_A, EIV_RW_WRITE, false},
        {"an opcode between that writes what it reads",
         thread("T:  alu a = p;;\n    alu p = b;;\n    ram *((channel int24 *) 9) = p;;\n    seq end;;\n"),
         EIV_ABD_A, EIV_RW_WRITE, true},
        {"an opcode between that reads what it writes",
         thread("T:  alu a = p;;\n    alu b = d;;\n    alu d = sr;;\n    seq end;;\n"), EIV_ABD_A, EIV_ABD_D,
         true},
        {"a branch between",
         thread("T:  alu a = p;;\n    seq if z==true then goto L, flush;;\n    alu b = p;;\n"
                "L:  seq end;;\n"),
         EIV_ABD_A, EIV_ABD_B, true},
        {"TickRate written by the opcode right after",
         thread("T:  alu a = p;;\n    alu TickRate = d;;\n    seq end;;\n"), EIV_ABD_A, EIV_ABD_TICKRATE,
         false},
        {"TickRate written two opcodes down",
         thread("T:  alu a = p;;\n    alu b = p;;\n    alu TickRate = d;;\n    seq end;;\n"), EIV_ABD_A,
         EIV_ABD_TICKRATE, true},
        {"chan written by the opcode right after",
         thread("T:  alu a = p;;\n    alu chan = d;;\n    seq end;;\n"), EIV_ABD_A, EIV_ABD_CHAN, false},
        {"chan written two opcodes down",
         thread("T:  alu a = p;;\n    alu b = p;;\n    alu chan = d;;\n    seq end;;\n"), EIV_ABD_A,
         EIV_ABD_CHAN, true},
        {"a coherent pair right after", pair(false), EIV_ABD_A, EIV_RW_WRITE, false},
        {"a coherent pair two opcodes down", pair(true), EIV_ABD_A, EIV_RW_WRITE, true},
        {"a return in the same function",
         [](Stranded_Test& t) {
             t.ThreadOf("T:  seq call F, flush;;\n    seq end;;\n");
             t.FnStart("F");
             t.Src("F:  alu a = p;;\n    alu b = p;;\n    seq return, flush;;\n");
             t.FnEnd();
         },
         EIV_ABD_B, EIV_RTN_RETURN, false},
        {"a return past a Function Start",
         [](Stranded_Test& t) {
             t.ThreadOf("T:  seq call F, flush;;\n    seq end;;\n");
             t.FnStart("F");
             t.Src("F:  alu a = p;;\n    seq return, flush;;\n");
             t.FnEnd();
             // A function that starts within another's code, as a chain of two units may hold it.
             t.Prepare();
             t.Opt().InsertNewAtomBefore(FirstWith(t.Opt(), EIV_RTN_RETURN))->SetTag(AT_FUNCTION_START, "G");
         },
         EIV_ABD_A, EIV_RTN_RETURN, true},
        {"an end right after the opcode a return arrives at",
         called("T:  seq call F, flush;;\n    alu a = p;;\n    seq end;;\n"), EIV_ABD_A, EIV_END_END, true},
        {"an end two opcodes after the one a return arrives at",
         called("T:  seq call F, flush;;\n    alu b = p;;\n    alu a = p;;\n    seq end;;\n"), EIV_ABD_A,
         EIV_END_END, true},
        {"an end three opcodes after the one a return arrives at",
         called(
             "T:  seq call F, flush;;\n    alu b = p;;\n    alu d = p;;\n    alu a = p;;\n    seq end;;\n"),
         EIV_ABD_A, EIV_END_END, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        c.build(*this);
        if (!prepared)
            Prepare();
        Atom* up = FirstWith(*optimizer, c.up);
        Atom* down = FirstWith(*optimizer, c.down);
        ASSERT_NE(up, nullptr);
        ASSERT_NE(down, nullptr);
        AtomStack list;
        Atom::CollectJoinGroup(list, down);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool blocked = optimizer->IsRoadBlock(const_cast<Atom*>(up->GroupFirst()), list);
        const std::string said =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(blocked, c.blocked);
        // Only where the way up leaves the single path does the walk report it.
        EXPECT_EQ(said.find("Two sub-instr's in route, but not in same segment???") != std::string::npos,
                  std::string(c.what) == "a branch between")
            << said;
    }
}

// A RAM access of a coherent pair stays where it is; one outside the pair may move.
TEST_F(Stranded_Test, ARamAccessOfACoherentPairIsNoJoinCandidate) {
    for (const bool coherent : {true, false}) {
        SCOPED_TRACE(coherent);
        Fresh();
        ThreadOf("T:  alu a = p;;\n");
        if (coherent)
            Coherent();
        Src("    ram *((channel int24 *) 9) = p;;\n    ram *((channel int24 *) 13) = p;;\n");
        if (coherent)
            optimizer->CloseTaggedRegionLinkTime(nullptr);
        Src("    seq end;;\n");
        Prepare();
        AtomStack list;
        Atom::CollectJoinGroup(list, FirstWith(*optimizer, EIV_RW_WRITE));
        EXPECT_EQ(optimizer->HasCoherentRamSubInstr(list), coherent);
        optimizer->strangerJoinMode = 0;
        const std::vector<uint32_t> before = Words();
        optimizer->OptStrangerJoin();
        const std::vector<uint32_t> after = Words();
        if (coherent) {
            EXPECT_EQ(after[1], before[1]) << "the pair's first access stays in its own opcode";
        } else {
            EXPECT_LT(after.size(), before.size());
        }
    }
}

// What one opcode was refused stays its own: a later opcode of the same contents asks again once a join
// has changed the chain. The first store cannot take the ALU work together with its channel work, takes
// the channel work alone, and the second store then takes what is left. Opcodes between that may not
// join walk the chain after the join, so that with enough of them the second store walks steps tabled
// anew, in which the atom the join put in has moved every later one a place on: the ALU work the second
// store may take then stands where the first store was refused a RAM access.
TEST_F(Stranded_Test, ARefusedCandidateThatAJoinChangedIsAskedAgain) {
    const std::string store = "ram *((channel int24 *) 9) = p";
    struct Case {
        const char* what;
        int32_t walkers;  // opcodes in a disabled region between the two stores, writing sr
        std::string rest; // after the second store
        std::string tail; // the second store and what follows it, after the pass
    };
    const std::string aluAndChannel = "    alu b = d; chan set ChannelFlag0;;\n    seq end;;\n";
    const std::string aluTaken = "    alu b = d; " + store + "; seq end;;\n";
    const Case cases[] = {
        {"the second store right after the first", 0, aluAndChannel, aluTaken},
        {"opcodes that may not join between", 1, aluAndChannel, aluTaken},
        {"enough of them to table the steps again", 4, aluAndChannel, aluTaken},
        // The first store may not take the ALU work across the opcodes that write sr; the second may.
        {"the steps tabled again, then a candidate where a refused one was", 4,
         "    alu a = sr; ram *((channel int24 *) 13) = p;;\n    chan set ChannelFlag0;;\n    seq end;;\n",
         "    alu a = sr; " + store + ";;\n    ram *((channel int24 *) 13) = p; seq end;;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string between;
        for (int32_t i = 0; i < c.walkers; ++i)
            between += "    alu sr = a;;\n";
        Fresh();
        ThreadOf("T:  " + store + ";;\n" + between + "    " + store + ";;\n" + c.rest);
        if (c.walkers > 0) {
            TagBeforeOpcode(1, AT_OPT_DISABLE_BEGIN);
            TagBeforeOpcode(1 + c.walkers, AT_OPT_DISABLE_END);
        }
        Prepare();
        optimizer->strangerJoinMode = 0;
        EXPECT_EQ(optimizer->OptStrangerJoin(), 0);
        EXPECT_EQ(Words(), WordsOf("T:  " + store + "; chan set ChannelFlag0;;\n" + between + c.tail));
    }
}

// A walk that met a candidate its opcode could take but for what lies between found something: a later
// opcode of the same contents walks again from where that walk passed, and takes it.
TEST_F(Stranded_Test, AWalkThatMetABlockedCandidateIsWalkedAgain) {
    const std::string store = "ram *((channel int24 *) 9) = p";
    struct Case {
        const char* what;
        std::string between;    // after the first store
        int32_t boundaryBefore; // opcode the boundary goes in before; -1: none
    };
    const Case cases[] = {
        {"a load of what the ALU work reads", "    ram p = *((channel int24 *) 13);;\n", -1},
        {"a boundary", "", 1},
        {"neither: the first store takes it", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        ThreadOf("T:  " + store + ";;\n" + c.between + "    " + store +
                 ";;\n    alu a = p + 1;;\n    seq end;;\n");
        if (c.boundaryBefore >= 0)
            TagBeforeOpcode(c.boundaryBefore, AT_OPT_BOUNDARY);
        Prepare();
        optimizer->strangerJoinMode = 0;
        EXPECT_EQ(optimizer->OptStrangerJoin(), 0);
        const bool blocked = !c.between.empty() || c.boundaryBefore >= 0;
        EXPECT_EQ(Words(),
                  WordsOf(blocked ? "T:  " + store + ";;\n" + c.between + "    alu a = p + 1; " + store +
                                        "; seq end;;\n"
                                  : "T:  alu a = p + 1; " + store + ";;\n    " + store + "; seq end;;\n"));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Useless Write

TEST_F(Stranded_Test, WritesNobodyReadsAreSwitchedOffOrRemoved) {
    struct Case {
        const char* what;
        std::function<void(Stranded_Test&)> build;
        const char* after; // null: unchanged
    };
    const Case cases[] = {
        {"a move of p onto itself",
         [](Stranded_Test& t) {
             t.ThreadOf("T:  alu p = p;;\n    ram *((channel int24 *) 9) = p;;\n    seq end;;\n");
         },
         "    ram *((channel int24 *) 9) = p;;\n    seq end;;\n"},
        {"a move of tcr1 onto itself",
         [](Stranded_Test& t) {
             t.ThreadOf("T:  alu tcr1 = tcr1;;\n    ram *((channel int24 *) 9) = p;;\n    seq end;;\n");
         },
         nullptr},
        {"an add whose result and flags nobody reads",
         [](Stranded_Test& t) {
             t.ThreadOf(
                 "T:  alu a = p + 1, SampleFlags;;\n    ram *((channel int24 *) 9) = p;;\n    seq end;;\n");
         },
         "    ram *((channel int24 *) 9) = p;;\n    seq end;;\n"},
        {"an add whose flags a branch reads",
         [](Stranded_Test& t) {
             t.ThreadOf("T:  alu a = p + 1, SampleFlags;;\n    seq if z==true then goto L, flush;;\n"
                        "    ram *((channel int24 *) 9) = p;;\nL:  seq end;;\n");
         },
         nullptr},
        {"an add whose result is stored and whose flags nobody reads",
         [](Stranded_Test& t) {
             t.ThreadOf(
                 "T:  alu p = p + 1, SampleFlags;;\n    ram *((channel int24 *) 9) = p;;\n    seq end;;\n");
         },
         "    alu p = p + 1;;\n    ram *((channel int24 *) 9) = p;;\n    seq end;;\n"},
        {"a read into p that nobody reads",
         [](Stranded_Test& t) {
             t.ThreadOf(
                 "T:  ram p = *((channel int24 *) 9);;\n    alu p = a;;\n    ram *((channel int24 *) 13) = "
                 "p;;\n    seq end;;\n");
         },
         "    alu p = a;;\n    ram *((channel int24 *) 13) = p;;\n    seq end;;\n"},
        {"a read into p that nobody reads, in a volatile region",
         [](Stranded_Test& t) {
             t.ThreadOf(
                 "T:  ram p = *((channel int24 *) 9);;\n    alu p = a;;\n    ram *((channel int24 *) 13) = "
                 "p;;\n    seq end;;\n");
             t.TagBeforeOpcode(0, AT_VOLATILE_START);
             t.TagBeforeOpcode(1, AT_VOLATILE_END);
         },
         nullptr},
        // An end reads all of RAM: only a write that is written again before anything reads it goes.
        {"a final write of a variable",
         [](Stranded_Test& t) { t.ThreadOf("T:  ram *((channel int24 *) 9) = p;;\n    seq end;;\n"); },
         nullptr},
        {"a write written again before any read",
         [](Stranded_Test& t) {
             t.ThreadOf("T:  ram *((channel int24 *) 9) = p;;\n    ram *((channel int24 *) 9) = diob;;\n"
                        "    seq end;;\n");
         },
         "    ram *((channel int24 *) 9) = diob;;\n    seq end;;\n"},
        {"a write on code from which no path reaches an end",
         [](Stranded_Test& t) {
             t.ThreadOf("T:  alu a = p + 1;;\nL:  alu b = p;;\n    seq goto L, flush;;\n");
         },
         nullptr},
        {"a unit that turns it off",
         [](Stranded_Test& t) {
             t.Opt().SetUnitOptDisableBit(5);
             t.ThreadOf(
                 "T:  alu p = p;;\n    alu a = p + 1, SampleFlags;;\n    ram *((channel int24 *) 9) = p;;\n"
                 "    seq end;;\n");
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        c.build(*this);
        Prepare();
        const std::vector<uint32_t> before = Words();
        // As the driver runs it: up to three times, the marks built again after each change.
        const int32_t result = optimizer->OptUselessWrite();
        for (int32_t run = 1, changed = result; run < 3 && changed == 0; ++run) {
            Analyse();
            changed = optimizer->OptUselessWrite();
        }
        if (c.after == nullptr) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(Words(), before);
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Words(), WordsOf(c.after));
    }
}

// The steps from the atom to the label along its paths, the first path at each atom.
int32_t StepsTo(const Atom* from, const Atom* label) {
    int32_t steps = 0;
    for (const Atom* a = from; a != label && a->OutPaths(); a = a->OutPaths()->to)
        steps += a->OutPaths()->pathSteps;
    return steps;
}

// Removing the opcode in the delay slot of a no_flush goto makes the goto flush: the way to its
// destination takes as many steps as before, the flush in place of the slot.
TEST_F(Stranded_Test, ARemovedDelaySlotLeavesItsStepToTheFlush) {
    Fresh();
    ThreadOf(
        "T:  alu a = p;;\n    seq goto L, no_flush;;\n    alu b = p;;\n    alu d = p;;\nL:  seq end;;\n");
    Prepare();
    Atom* jump = FirstWith(*optimizer, EIV_FLS_NO_FLUSH);
    Atom* slot = FirstWith(*optimizer, EIV_ABD_B);
    ASSERT_NE(jump, nullptr);
    ASSERT_NE(slot, nullptr);
    const Atom* label = optimizer->FindLabelAtom("L");
    // The goto's way: itself and the slot, then the jump.
    Atom* hop = slot;
    while (hop->OutPaths() && hop->OutPaths()->to != label && !hop->IsFork())
        hop = hop->OutPaths()->to;
    const int32_t before = StepsTo(jump, slot) + StepsTo(slot, hop) + StepsTo(hop, label);
    ASSERT_EQ(optimizer->EliminateSubInstr(slot, 5, true, nullptr), 0);
    EXPECT_TRUE(jump->opcode->HasValue(EIV_FLS_FLUSH));
    EXPECT_EQ(StepsTo(jump, slot) + StepsTo(slot, hop) + StepsTo(hop, label), before);
}

// ---------------------------------------------------------------------------------------------------------
// In the simulator: each pass alone and every optimisation together change the programs, and the runs
// agree with the unoptimised one in pins, parameter RAM and thread lengths.

// What the link of the run eliminated on behalf of the optimisation.
int32_t EliminatedBy(const sim_check::Variant_Run& run, int32_t id) {
    const auto it = run.eliminated.find(id);
    return it == run.eliminated.end() ? 0 : it->second;
}

struct Tidy_Pass {
    int32_t id;
    sim_check::Variant variant;
};

std::vector<Tidy_Pass> TidyPasses() {
    return {{3, sim_check::OnlyPass(0x8469, "Stranded")},
            {16, sim_check::OnlyPass(0xABBA, "Stranger Join")},
            {5, sim_check::OnlyPass(0x1C1C, "Useless Write")}};
}

std::vector<sim_check::Variant> TidyVariants() {
    std::vector<sim_check::Variant> out;
    for (const Tidy_Pass& p : TidyPasses())
        out.push_back(p.variant);
    out.push_back(sim_check::Optimised());
    return out;
}

std::string Faults(const sim_check::Sim_Result& r) {
    std::string text;
    for (const std::string& f : r.faults)
        text += f + "\n";
    return text;
}

TEST(Stranded_Simulated, EachPassTidiesItsProgramAndTheRunsAgree) {
    const std::vector<Tidy_Pass> passes = TidyPasses();
    const sim_check::Sim_Result r =
        sim_check::Check(sim_check::ChannelProgram("tidy", "tidy.sta", 1), TidyVariants());
    EXPECT_TRUE(r.faults.empty()) << Faults(r);
    ASSERT_EQ(r.runs.size(), passes.size() + 2);
    const sim_check::Thread_Length* before = r.runs[0].Find("Tidy::Match");
    ASSERT_NE(before, nullptr);
    for (size_t i = 0; i < passes.size(); ++i) {
        const sim_check::Variant_Run& run = r.runs[i + 1];
        SCOPED_TRACE(run.variant);
        EXPECT_GT(EliminatedBy(run, passes[i].id), 0);
        for (const Tidy_Pass& other : passes) {
            if (other.id != passes[i].id) {
                EXPECT_EQ(EliminatedBy(run, other.id), 0) << other.id;
            }
        }
        const sim_check::Thread_Length* after = run.Find("Tidy::Match");
        ASSERT_NE(after, nullptr);
        EXPECT_LE(after->steps, before->steps);
    }
    const sim_check::Variant_Run& all = r.runs.back();
    for (const Tidy_Pass& p : passes)
        EXPECT_GT(EliminatedBy(all, p.id), 0) << p.id;
    const sim_check::Thread_Length* optimised = all.Find("Tidy::Match");
    ASSERT_NE(optimised, nullptr);
    EXPECT_LT(optimised->steps, before->steps);
}

TEST(Stranded_Simulated, TheCheckProgramsRunAlikeWithEachPass) {
    std::vector<int32_t> eliminated(TidyPasses().size(), 0);
    for (const sim_check::Sim_Case& c : sim_check::Programs()) {
        const sim_check::Sim_Result r = sim_check::Check(c, TidyVariants());
        EXPECT_TRUE(r.faults.empty()) << c.name << "\n" << Faults(r);
        for (size_t i = 0; i < eliminated.size() && i + 1 < r.runs.size(); ++i)
            eliminated[i] += EliminatedBy(r.runs[i + 1], TidyPasses()[i].id);
    }
    for (size_t i = 0; i < eliminated.size(); ++i)
        EXPECT_GT(eliminated[i], 0) << TidyPasses()[i].variant.name << " changed none of the programs";
}

} // namespace
