// Fork, join, goto shortcuts and dispatch double jumps on code the assembler writes, pathed as the
// linker paths it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/link/optimiser/tests/Pathing_Support.h"
#include "toolchain/link/optimiser/tests/Sim_Check.h"

namespace {

using atom_test::Pathing_Test;

constexpr uint32_t kA1 = 0x00090439; // alu a = a + 1
constexpr uint32_t kB2 = 0x00093451; // alu b = a + 2
// The word of an opcode that holds nothing but seq end. It marks where a way stops in the word
// lists below.
constexpr uint32_t kEnd = 0x0fffffff;

// A test writes its program with Code, calls Prepare, runs one pass and compares Words before and
// after. The passes return 0 when they changed the code and 1 when they did not.
class Flow_Test : public Pathing_Test {
protected:
    // Pathed, with the read and write marks the passes look at.
    void Prepare() {
        // A failed ASSERT leaves this helper but not the test that called it, so the checks after
        // it still run and may report follow-on failures. The paths come first, in the order the
        // tests also use after a change.
        ASSERT_EQ(Path(), 0) << console;
        ASSERT_EQ(optimizer->RebuildResourceStates(), 0);
    }
    // The words of the program's opcodes in chain order.
    std::vector<uint32_t> Words() const {
        // Eliminated opcodes are skipped and new copies are included, so the size is the length of
        // the program after the pass.
        std::vector<uint32_t> words;
        const Atom* cursor = nullptr;
        uint32_t word = 0;
        int32_t addr = 0;
        std::string file;
        int32_t line = 0;
        while (optimizer->GetNextOpcodeInfo(cursor, word, addr, file, line) == 0)
            words.push_back(word);
        return words;
    }
    // The counters belong to the linker and outlive Reset, which is why the tests take the value
    // before a pass and compare the difference.
    int32_t Eliminated(int32_t id) const { return linker.optimizations.Row(id).elimCount; }
    std::vector<const Atom*> EliminatedTags() const {
        std::vector<const Atom*> tags;
        for (const Atom* a = optimizer->First(); a; a = a->next)
            if (a->IsTagOf(AT_ELIMINATED))
                tags.push_back(a);
        return tags;
    }
    // Gives an empty string when the opcode names no branch label, so a comparison with a label
    // fails cleanly instead of reading a null name.
    static std::string Target(const Atom* a) {
        const char* scope = nullptr;
        const char* name = nullptr;
        return etpu_fit::GetBranchLabel(*a->opcode, scope, name) == 0 && name ? name : "";
    }
    // A fresh optimiser for the next case of a table.
    void Reset() {
        // Only the optimiser is new. The linker with its elimination counters and the settings
        // carry over from the case before.
        optimizer = std::make_unique<Optimizer>(linker, settings);
        console.clear();
    }
};

// ------------------------------------------------------------------------------------------------
// Fork

TEST_F(Flow_Test, ForkHoistsTheCommonStartOfBothWaysIntoTheBranchAndItsDelaySlot) {
    const std::vector<Atom*> ops = Code("T:  seq if z==true then goto L, flush;;\n"
                                        "    alu a = a + 1;;\n    alu b = a + 2;;\n    seq end;;\n"
                                        "L:  alu a = a + 1;;\n    alu b = a + 2;;\n    alu b = a + 2;;\n"
                                        "    seq end;;\n");
    Prepare();
    // Eight opcodes go in. Four copies are eliminated and two new ones are added, one above the
    // branch and one in its slot, which gives the six words expected below.
    const int32_t before = Eliminated(10);
    EXPECT_EQ(optimizer->OptFork(), 0);
    // The first common opcode runs before the branch, the second in its delay slot; a third that only
    // one way has stays.
    const std::vector<uint32_t> words = Words();
    // The order is now a + 1, the branch, b = a + 2 in the slot, then the end of the fall-through
    // way, and the spare b = a + 2 with its end at L. The branch at words[1] is not compared with
    // a constant; its flush and target are checked on the atom.
    ASSERT_EQ(words.size(), 6u);
    EXPECT_EQ(words[0], kA1);
    EXPECT_EQ(words[2], kB2);
    EXPECT_EQ(words[3], kEnd);
    EXPECT_EQ(words[4], kB2);
    EXPECT_EQ(words[5], kEnd);
    // The branch was written with flush. It has to become no_flush, or the opcode now in its slot
    // would be thrown away.
    EXPECT_TRUE(ops[0]->opcode->HasValue(EIV_FLS_NO_FLUSH));
    EXPECT_EQ(Target(ops[0]), "L");
    EXPECT_EQ(Eliminated(10) - before, 4) << "both copies of both opcodes";
    for (const Atom* tag : EliminatedTags())
        EXPECT_NE(tag->tagText.find("Fork"), std::string::npos) << tag->tagText;
    // The changed program is pathed again without a fault, and nothing more is common.
    ASSERT_EQ(optimizer->BuildPathing(), 0) << console;
    ASSERT_EQ(optimizer->RebuildResourceStates(), 0);
    // After the first run one way starts with the end and the other with b = a + 2, so there is
    // nothing left in common and the pass reports 1.
    EXPECT_EQ(optimizer->OptFork(), 1);
    optimizer->DiagCheckAtomMemChain();
}

TEST_F(Flow_Test, ForkMovesTheDelaySlotAboveTheBranchOnlyWhenItMayPass) {
    struct Case {
        const char* slot;
        bool passes;
    };
    // The branch reads the zero flag that an arithmetic operation writes.
    const Case cases[] = {{"alu a = b;;", true}, {"alu d = a + 1, SampleFlags;;", false}};
    for (const Case& c : cases) {
        Reset();
        const std::vector<Atom*> ops =
            Code(std::string("T:  seq if z==true then goto M, no_flush;;\n    ") + c.slot +
                 "\n    alu b = a + 2;;\n    seq end;;\n"
                 "M:  alu b = a + 2;;\n    seq end;;\n");
        Prepare();
        const std::vector<uint32_t> before = Words();
        // OptForkJoinIsPassable answers 1 for yes, the opposite way round from the passes, where 0
        // is the result that changed something.
        EXPECT_EQ(optimizer->OptForkJoinIsPassable(ops[0], ops[1]), c.passes ? 1 : 0) << c.slot;
        EXPECT_EQ(optimizer->OptFork(), c.passes ? 0 : 1) << c.slot;
        const std::vector<uint32_t> after = Words();
        if (!c.passes) {
            EXPECT_EQ(after, before) << c.slot;
            continue;
        }
        // The slot runs first, then the branch with the common opcode in its delay slot.
        ASSERT_EQ(after.size(), 5u) << c.slot;
        EXPECT_EQ(after[0], before[1]);
        EXPECT_EQ(after[2], kB2);
        EXPECT_EQ(after[3], kEnd);
        EXPECT_EQ(after[4], kEnd);
        EXPECT_TRUE(ops[0]->opcode->HasValue(EIV_FLS_NO_FLUSH));
        ASSERT_EQ(optimizer->BuildPathing(), 0) << console;
    }
}

TEST_F(Flow_Test, CodeThatOtherPathsShareIsNeitherHoistedNorSunk) {
    struct Case {
        const char* name;
        const char* source;
    };
    const Case cases[] = {
        // L is also the target of K's goto: taking its first opcode away would lose it for K.
        {"a destination that is a join",
         "T:  seq if z==true then goto L, flush;;\n    alu a = a + 1;;\n    seq end;;\n"
         "K:  alu b = a + 2;;\n    seq goto L, flush;;\n"
         "L:  alu a = a + 1;;\n    seq end;;\n"},
        // The delay slot of the goto to J also runs on the way that falls through to b = a + 2.
        {"a source that is a fork",
         "T:  seq if z==true then goto J, no_flush;;\n    alu a = a + 1;;\n    alu b = a + 2;;\n"
         "    alu a = a + 1;;\nJ:  seq end;;\n"},
    };
    // Both passes run on the same program one after the other. Neither may touch it, so the word
    // list taken before the first still holds after the second.
    for (const Case& c : cases) {
        Reset();
        Code(c.source);
        Prepare();
        const std::vector<uint32_t> before = Words();
        EXPECT_EQ(optimizer->OptFork(), 1) << c.name;
        EXPECT_EQ(optimizer->OptJoin(), 1) << c.name;
        EXPECT_EQ(Words(), before) << c.name;
        EXPECT_TRUE(EliminatedTags().empty()) << c.name;
    }
}

// Two opcodes in a row, the upper and the lower, and whether they may change places.
TEST_F(Flow_Test, WhichOpcodesMayChangePlaces) {
    struct Case {
        const char* name;
        const char* upper;
        const char* lower;
        int32_t passable;
        // An optional change to the prepared pair, for conditions that cannot be written in the
        // source line. An empty function means that none is needed.
        std::function<void(Optimizer&, Atom*, Atom*)> mark;
    };
    // The pair may swap only if neither writes what the other reads or writes. Reading the same
    // register is harmless. Sampling flags counts as a write, so two opcodes that sample may not
    // pass each other even with different registers.
    const Case cases[] = {
        {"different registers", "alu a = b;;", "alu d = cReg;;", 1, {}},
        {"the upper writes what the lower reads", "alu a = b;;", "alu d = a;;", 0, {}},
        {"the lower writes what the upper reads", "alu d = a;;", "alu a = b;;", 0, {}},
        {"both write one register", "alu a = b;;", "alu a = cReg;;", 0, {}},
        {"both read one register", "alu a = b;;", "alu d = b;;", 1, {}},
        {"both sample the flags", "alu a = b + 1, SampleFlags;;", "alu d = b + 2, SampleFlags;;", 0, {}},
        {"two channel sub-instructions",
         "chan clear MatchRecognitionLatchA;;",
         "chan set GlobalException;;",
         0,
         {}},
        {"an atomic group", "alu a = b;;", "alu d = cReg;;", 0,
         [](Optimizer&, Atom* u, Atom*) { u->atomicGroupName = "A"; }},
        {"inside an optimisation-disable region", "alu a = b;;", "alu d = cReg;;", 0,
         [](Optimizer& o, Atom*, Atom* l) {
             // The region starts between the two opcodes, so only the lower one is inside it. One
             // of the pair being inside is enough to refuse the swap.
             o.InsertNewAtomBefore(l)->SetTag(AT_OPT_DISABLE_BEGIN, nullptr);
             o.MarkOptDisableRegions();
         }},
    };
    for (const Case& c : cases) {
        Reset();
        const std::vector<Atom*> ops =
            Code(std::string("T:  ") + c.upper + "\n    " + c.lower + "\n    seq end;;\n");
        Prepare();
        if (c.mark)
            c.mark(*optimizer, ops[0], ops[1]);
        EXPECT_EQ(optimizer->OptForkJoinIsPassable(ops[0], ops[1]), c.passable) << c.name;
    }
}

// The common opcode does not stand directly after the fork: each way first goes through a goto, to
// X1 or to X2, and the search follows it there.
TEST_F(Flow_Test, BehindAGotoInEachWayCommonCodeIsHoistedUnlessItReadsTheReturnAddress) {
    struct Case {
        const char* op;
        int32_t result;
    };
    // A way that went through a goto or a call may have reached the code with another return address.
    const Case cases[] = {{"alu a = b;;", 0}, {"alu p = ReturnAddr+0x0;;", 1}};
    for (const Case& c : cases) {
        Reset();
        const std::vector<Atom*> ops = Code(std::string("T:  seq if z==true then goto L, flush;;\n"
                                                        "    seq goto X1, flush;;\nL:  seq goto X2, flush;;\n"
                                                        "X1:  ") +
                                            c.op + "\n    seq end;;\nX2:  " + c.op + "\n    seq end;;\n");
        Prepare();
        EXPECT_EQ(optimizer->OptFork(), c.result) << c.op;
        // ops[3] and ops[5] are the two copies behind X1 and X2. They go together or stay
        // together, and the branch turns to no_flush only when its slot received the opcode.
        EXPECT_EQ(ops[3]->IsTagOf(AT_ELIMINATED), c.result == 0) << c.op;
        EXPECT_EQ(ops[5]->IsTagOf(AT_ELIMINATED), c.result == 0) << c.op;
        EXPECT_EQ(ops[0]->opcode->HasValue(EIV_FLS_NO_FLUSH), c.result == 0) << c.op;
    }
}

// The second goto of a no_flush pair sits in the first one's delay slot and takes effect inside its
// destination: neither fork is a branch with a delay slot of its own, and the link goes on.
TEST_F(Flow_Test, ANoFlushPairOfGotosIsNoForkToHoistInto) {
    const char* pairs[] = {"T:  seq if z==true then goto A, no_flush;;\n    seq goto B, no_flush;;\n",
                           "T:  seq goto A, no_flush;;\n    seq if z==true then goto B, no_flush;;\n"};
    // Each pair is tried with the plain and with the conditional goto first. Three passes run in
    // turn on the one program, and each has to return 1 and leave the words alone.
    for (const char* pair : pairs) {
        Reset();
        Code(std::string(pair) + "    alu a = b;;\n    seq end;;\nA:  alu b = a;;\n    alu a = b;;\n"
                                 "    seq end;;\nB:  alu a = b;;\n    seq end;;\n");
        Prepare();
        const std::vector<uint32_t> before = Words();
        EXPECT_EQ(optimizer->OptFork(), 1) << pair;
        EXPECT_EQ(optimizer->OptJoin(), 1) << pair;
        EXPECT_EQ(optimizer->OptGotoShortCut(), 1) << pair;
        EXPECT_EQ(Words(), before) << pair;
    }
}

// ------------------------------------------------------------------------------------------------
// Join

TEST_F(Flow_Test, JoinKeepsOneCopyOfTheCommonEndDirectlyAfterTheMerge) {
    // Both ways end with a = a + 1, one before the goto to J and the other before it falls into J.
    Code("T:  seq if z==true then goto L, flush;;\n    alu b = a + 2;;\n    alu a = a + 1;;\n"
         "    seq goto J, flush;;\n"
         "L:  alu a = b;;\n    alu a = a + 1;;\nJ:  seq end;;\n");
    Prepare();
    const int32_t before = Eliminated(11);
    EXPECT_EQ(optimizer->OptJoin(), 0);
    const std::vector<uint32_t> words = Words();
    // Seven opcodes lose two copies and gain one behind J. The order is the branch, b = a + 2, the
    // goto, a = b at L, the kept a = a + 1 and the end.
    ASSERT_EQ(words.size(), 6u);
    EXPECT_EQ(words[1], kB2);
    EXPECT_NE(words[2], kA1) << "the goto stays where it was";
    EXPECT_NE(words[3], kA1);
    EXPECT_EQ(words[4], kA1);
    EXPECT_EQ(words[5], kEnd);
    EXPECT_EQ(Eliminated(11) - before, 2);
    // The copy after the merge follows the join label.
    const Atom* j = Label("J");
    const Atom* a = j->next;
    // Steps over the tags and spacers between the label and the first opcode, which must be the
    // copy that the pass moved.
    while (a && !a->IsOpcode())
        a = a->next;
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->IsMovedAtom());
    ASSERT_EQ(optimizer->BuildPathing(), 0) << console;
    optimizer->DiagCheckAtomMemChain();
}

// A conditional alu opcode forks around itself without any goto, so the paths join again right
// behind it. This join has no two stretches of code that could share an end.
TEST_F(Flow_Test, TheJoinThatEndsAnIfSkipIsLeftAlone) {
    Code("T:  nop;;\n    alu if z then a = b;;\n    seq end;;\n");
    Prepare();
    Atom* join = nullptr;
    for (Atom* a = optimizer->First(); a; a = a->next)
        if (a->IsJoin())
            join = a;
    ASSERT_NE(join, nullptr);
    ASSERT_FALSE(join->IsJoinNotIfSkip());
    const std::vector<uint32_t> before = Words();
    // Called directly on the join as well as through OptJoin, so the refusal is shown to come from
    // the check on this one join and not from OptJoin passing it by.
    EXPECT_EQ(optimizer->OptOneJoin(join), 1);
    EXPECT_EQ(optimizer->OptJoin(), 1);
    EXPECT_EQ(Words(), before);
}

TEST_F(Flow_Test, SegmentsStepOverGotosAndStopAtFlowOpcodes) {
    const std::vector<Atom*> ops = Code("T:  seq if z==true then goto L, flush;;\n    alu a = a + 1;;\n"
                                        "    seq goto M, flush;;\nM:  alu b = a + 2;;\n"
                                        "    seq if n==true then goto T, flush;;\n    seq end;;\n"
                                        "L:  seq end;;\n");
    Prepare();
    Atom* cursor = ops[0]->next; // the fork
    ASSERT_TRUE(cursor->IsFork());
    // The second way out of the fork is the fall-through; the first one leads to L.
    Atom* fall = cursor->OutPaths()->next->to;
    int32_t flow = 0;
    Atom* c = fall;
    // Each call moves the cursor to the next opcode of the segment and returns 0. A goto without a
    // condition is followed and not reported, and flow turns 1 once that has happened.
    ASSERT_EQ(optimizer->NextSegmentOpcode(c, false, flow), 0);
    EXPECT_EQ(c, ops[1]);
    EXPECT_EQ(flow, 0);
    ASSERT_EQ(optimizer->NextSegmentOpcode(c, false, flow), 0);
    EXPECT_EQ(c, ops[3]) << "over the goto to M";
    EXPECT_EQ(flow, 1);
    // When the segment ends the call returns 1, but the cursor has still moved on to the opcode
    // that ended it.
    EXPECT_EQ(optimizer->NextSegmentOpcode(c, false, flow), 1) << "a conditional goto ends it";
    EXPECT_EQ(c, ops[4]);
    // Upward from the end of the fall-through way back to the fork's branch.
    c = ops[3];
    // The caller clears flow before a new walk. Going up from ops[3], the goto to M is stepped
    // over again, which sets it once more.
    flow = 0;
    ASSERT_EQ(optimizer->NextSegmentOpcode(c, true, flow), 0);
    EXPECT_EQ(c, ops[1]);
    EXPECT_EQ(flow, 1);
    EXPECT_EQ(optimizer->NextSegmentOpcode(c, true, flow), 1) << "the fork ends it";
}

// ------------------------------------------------------------------------------------------------
// Goto ShortCut

TEST_F(Flow_Test, GotoShortCutCases) {
    // Each row builds its program, names the result of the pass and checks the opcodes by their
    // index in the source.
    struct Case {
        const char* name;
        std::function<void(Flow_Test&)> build;
        int32_t result;
        std::function<void(Flow_Test&, const std::vector<Atom*>&)> check;
    };
    // The build functions hold this by reference and fill it, and the loop below then hands it to
    // check. It is assigned anew for each case.
    std::vector<Atom*> ops;
    const Case cases[] = {
        {"a conditional goto over a goto to the label right after is inverted",
         [&](Flow_Test& t) {
             // The goto to X only jumps over the goto to Y. One opcode does the same once it goes
             // to Y when z is false and otherwise falls through into X.
             ops = t.Src("T:  seq if z==true then goto X, flush;;\n    seq goto Y, flush;;\n"
                         "X:  alu a = b;;\n    seq end;;\nY:  seq end;;\n");
         },
         0,
         [](Flow_Test&, const std::vector<Atom*>& o) {
             EXPECT_EQ(Target(o[0]), "Y");
             EXPECT_TRUE(o[0]->opcode->HasValue(EIV_BCF_FALSE));
             EXPECT_TRUE(o[1]->IsTagOf(AT_ELIMINATED));
         }},
        {"the same with a conditional second goto changes nothing",
         [&](Flow_Test& t) {
             // Folding these two into one would need a test of z and n together, so both stay as
             // they are.
             ops = t.Src("T:  seq if z==true then goto X, flush;;\n    seq if n==true then goto Y, flush;;\n"
                         "X:  alu a = b;;\n    seq end;;\nY:  seq end;;\n");
         },
         1,
         [](Flow_Test&, const std::vector<Atom*>& o) {
             EXPECT_EQ(Target(o[0]), "X");
             EXPECT_EQ(Target(o[1]), "Y");
         }},
        {"a goto to its own label right after disappears",
         [&](Flow_Test& t) { ops = t.Src("T:  alu a = b;;\n    seq goto X, flush;;\nX:  seq end;;\n"); }, 0,
         [](Flow_Test&, const std::vector<Atom*>& o) { EXPECT_TRUE(o[1]->IsTagOf(AT_ELIMINATED)); }},
        {"a goto to a thread start right after stays",
         [&](Flow_Test& t) {
             // X begins with an alu opcode here, so the rule that turns a goto to an end into an
             // end does not apply. The thread start at X is what keeps the goto.
             ops = t.Src("T:  alu a = b;;\n    seq goto X, flush;;\nX:  alu b = a;;\n    seq end;;\n");
             t.Thread("X");
         },
         1,
         [](Flow_Test&, const std::vector<Atom*>& o) {
             EXPECT_TRUE(o[1]->IsOpcode());
             EXPECT_EQ(Target(o[1]), "X");
         }},
        {"a goto to its own label inside an optimisation-disable region stays",
         [&](Flow_Test& t) {
             // The two tags enclose the whole program, so the goto and the label it leads to are
             // both inside the region.
             optimizer->AddTagAtomLinkTime(nullptr, AT_OPT_DISABLE_BEGIN);
             ops = t.Src("T:  alu a = b;;\n    seq goto X, flush;;\nX:  alu b = a;;\n    seq end;;\n");
             optimizer->AddTagAtomLinkTime(nullptr, AT_OPT_DISABLE_END);
         },
         1, [](Flow_Test&, const std::vector<Atom*>& o) { EXPECT_TRUE(o[1]->IsOpcode()); }},
        {"a goto to a goto takes its target",
         [&](Flow_Test& t) {
             // T reaches B through A. The first goto now names B, while the goto at A is not
             // looked at here.
             ops = t.Src("T:  seq goto A, flush;;\n    seq end;;\nA:  seq goto B, flush;;\n    seq end;;\n"
                         "B:  alu a = b;;\n    seq end;;\n");
         },
         0, [](Flow_Test&, const std::vector<Atom*>& o) { EXPECT_EQ(Target(o[0]), "B"); }},
        {"a goto to an end becomes an end",
         [&](Flow_Test& t) { ops = t.Src("T:  seq goto A, flush;;\n    alu a = b;;\nA:  seq end;;\n"); }, 0,
         [](Flow_Test&, const std::vector<Atom*>& o) {
             // The goto field has to be gone as well: the opcode ends by itself and no longer
             // leads anywhere.
             EXPECT_TRUE(o[0]->opcode->HasValue(EIV_END_END));
             EXPECT_FALSE(o[0]->opcode->HasValue(EIV_JC_GOTO));
         }},
        {"a conditional goto whose both ways end becomes an end",
         [&](Flow_Test& t) {
             ops = t.Src("T:  seq if z==true then goto A, flush;;\n    seq end;;\nA:  seq end;;\n");
         },
         0,
         [](Flow_Test&, const std::vector<Atom*>& o) {
             EXPECT_TRUE(o[0]->opcode->HasValue(EIV_END_END));
             // Two forms of the condition are accepted: the field is absent, or it is there with
             // the value false.
             EXPECT_FALSE(o[0]->opcode->HasField(EIF_BCC) && !o[0]->opcode->HasValue(EIV_BCC_FALSE));
         }},
        {"a conditional goto to a goto takes its target",
         [&](Flow_Test& t) {
             ops = t.Src("T:  seq if z==true then goto A, flush;;\n    alu b = a;;\n    seq end;;\n"
                         "A:  seq goto B, flush;;\n    seq end;;\nB:  alu a = b;;\n    seq end;;\n");
         },
         0, [](Flow_Test&, const std::vector<Atom*>& o) { EXPECT_EQ(Target(o[0]), "B"); }},
        {"a goto to a return becomes a return",
         [&](Flow_Test& t) {
             ops = t.Src("T:  seq call F, flush;;\n    seq end;;\n");
             t.FnStart("F");
             const std::vector<Atom*> f = t.Src(
                 "F:  alu a = b;;\n    seq goto R, flush;;\n    alu b = a;;\nR:  seq return, flush;;\n");
             // The function's opcodes are appended to those of the caller, so o[0] and o[1] are
             // the call and its end, o[2] is the opcode at F and o[3] is the goto to R.
             ops.insert(ops.end(), f.begin(), f.end());
             t.FnEnd();
         },
         0,
         [](Flow_Test&, const std::vector<Atom*>& o) {
             EXPECT_TRUE(etpu_fit::IsFlushedReturn(*o[3]->opcode));
             EXPECT_FALSE(o[3]->opcode->HasValue(EIV_JC_GOTO));
         }},
    };
    for (const Case& c : cases) {
        Reset();
        c.build(*this);
        Prepare();
        const int32_t before = Eliminated(2);
        EXPECT_EQ(optimizer->OptGotoShortCut(), c.result) << c.name;
        c.check(*this, ops);
        // A result of 1 also means that nothing was booked as eliminated under this pass.
        if (c.result == 1) {
            EXPECT_EQ(Eliminated(2), before) << c.name;
        }
        EXPECT_EQ(optimizer->BuildPathing(), 0) << c.name << console;
    }
}

TEST_F(Flow_Test, AGotoInsideADispatchTableKeepsItsPlace) {
    optimizer->reader.dispatchType = 15;
    optimizer->reader.dispatchLabels = {"D0"};
    optimizer->AddDispatchTagLinkTime();
    // The entry D0 goes to N, the label right after the table. Outside a table such a goto would
    // simply be removed.
    const std::vector<Atom*> ops =
        Code("T:  seq goto ProgramCounter + p_31_24, flush;;\nD0:  seq goto N, flush;;\n");
    optimizer->AddTagAtomLinkTime(nullptr, AT_DISPATCH_END);
    Code("N:  seq end;;\n");
    Prepare();
    EXPECT_TRUE(optimizer->IsInDispatchTable(ops[1]));
    EXPECT_FALSE(optimizer->IsInDispatchTable(optimizer->Last()));
    // Removing the entry would move every later entry; turning it into the end it leads to does not.
    EXPECT_EQ(optimizer->OptGotoShortCut(), 0);
    EXPECT_TRUE(ops[1]->IsOpcode());
    EXPECT_TRUE(ops[1]->opcode->HasValue(EIV_END_END));
}

TEST_F(Flow_Test, AThreadThatStartsWithAGotoStartsAtItsTarget) {
    const std::vector<Atom*> ops =
        Code("T:  seq goto X, flush;;\n    seq end;;\nX:  alu a = b;;\n    seq end;;\n");
    Thread("T");
    Prepare();
    // The thread enters at T only to jump to X, so the goto can go if the thread's entry is moved
    // to X.
    EXPECT_EQ(optimizer->OptGotoShortCut(), 0);
    ASSERT_TRUE(ops[0]->IsTagOf(AT_ELIMINATED));
    EXPECT_NE(ops[0]->tagText.find("Preload Goto"), std::string::npos) << ops[0]->tagText;
    // The thread's label, still a thread start, and its entry now stand right before the target.
    const Atom* t = optimizer->FindLabelAtom("T");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->IsThreadStart());
    // Going down from T, the first label met must be X. Going up, with spacers skipped, the
    // thread's entry must come directly before T.
    const Atom* after = t->next;
    while (after && !after->IsLabel())
        after = after->next;
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->labelName, "X");
    const Atom* pre = t->prev;
    while (pre && pre->IsTagOf(AT_SPACER))
        pre = pre->prev;
    ASSERT_NE(pre, nullptr);
    EXPECT_TRUE(pre->IsPreload());
    // The entry is moved, not copied: a second one left at the old place would give the thread two
    // starts.
    int32_t preloads = 0;
    for (const Atom* a = optimizer->First(); a; a = a->next)
        preloads += a->IsPreload() ? 1 : 0;
    EXPECT_EQ(preloads, 1) << "the old entry is gone";
    ASSERT_EQ(optimizer->BuildPathing(), 0) << console;
    EXPECT_TRUE(Reaches(pre, ops[2])) << "the entry leads to the target's code";
}

// ------------------------------------------------------------------------------------------------
// Dispatch Double Jump

TEST_F(Flow_Test, ADispatchEntryGoesStraightToItsCaseWhenTheDeltaFits) {
    struct Case {
        const char* name;
        int32_t fill; // opcodes between the table and the first case
        bool redirected;
    };
    // The delta comes out as fill + 1. With no filler it is 1 and fits; with 255 opcodes it is 256
    // and does not, so the table stays as it is.
    const Case cases[] = {{"delta 1", 0, true}, {"delta 256", 255, false}};
    // The entry's label carries the name of its case: the Slow entry belongs to _F_OV613E_Slow_.
    // The Fast entry goes to Other instead, so its name and its goto disagree.
    const std::string d0 = "_F_OV613E__Tbl_OV24DE_Slow_OV24DE_0__";
    const std::string d1 = "_F_OV613E__Tbl_OV24DE_Fast_OV24DE_1__";
    for (const Case& c : cases) {
        Reset();
        optimizer->reader.dispatchType = 12;
        optimizer->reader.dispatchLabels = {d0, d1};
        optimizer->AddDispatchTagLinkTime();
        std::string fill;
        for (int32_t i = 0; i < c.fill; ++i)
            fill += "    seq end;;\n";
        const std::vector<Atom*> ops = Code("T:  seq goto ProgramCounter + p_31_24, flush;;\n" + d0 +
                                            ":  seq goto _F_OV613E_Slow_, flush;;\n" + d1 +
                                            ":  seq goto _F_OV613E_Other_, flush;;\n" + fill +
                                            "_F_OV613E_Slow_:  seq end;;\n_F_OV613E_Fast_:  seq end;;\n"
                                            "_F_OV613E_Other_:  seq end;;\n");
        Prepare();
        // The dispatch tag was added before any code, so it is the first atom. Its label list is
        // what the pass rewrites.
        const Atom* tag = optimizer->First();
        ASSERT_TRUE(tag->IsTagOf(AT_DISPATCH_START));
        EXPECT_EQ(optimizer->OptDispatchDoubleJump(), c.redirected ? 0 : 1) << c.name;
        EXPECT_EQ((*tag->dispatchLabels)[0], c.redirected ? "_F_OV613E_Slow_" : d0) << c.name;
        // The second entry's goto leads elsewhere than its name says: it keeps its way.
        EXPECT_EQ((*tag->dispatchLabels)[1], d1) << c.name;
        EXPECT_TRUE(ops[2]->IsOpcode()) << c.name;
        EXPECT_EQ(ops[1]->IsTagOf(AT_ELIMINATED), c.redirected) << c.name;
        if (c.redirected) {
            char note[48];
            // The tag's note gives the atom numbers of the removed goto and of the case label. Two
            // numbers of up to 11 characters and the five signs around them fit well within 48.
            std::snprintf(note, sizeof note, "[%d-->%d]", ops[1]->atomNumber,
                          optimizer->FindLabelAtom("_F_OV613E_Slow_")->atomNumber);
            EXPECT_NE(ops[1]->tagText.find(note), std::string::npos) << ops[1]->tagText;
            EXPECT_EQ(optimizer->BuildPathing(), 0) << console;
        }
    }
}

// A C state switch's table counts only once its state enumeration is found.
TEST_F(Flow_Test, AStateSwitchWithoutItsEnumerationKeepsItsTable) {
    optimizer->reader.dispatchType = 16;
    // No enumeration of this name is set up in the test, so the pass finds none and leaves the
    // entry alone.
    optimizer->reader.dispatchName = "Missing";
    optimizer->reader.dispatchLabels = {"_F_OV613E__Tbl_OV24DE_Slow_OV24DE_0__"};
    optimizer->AddDispatchTagLinkTime();
    Code("T:  seq goto ProgramCounter + p_31_24, flush;;\n_F_OV613E__Tbl_OV24DE_Slow_OV24DE_0__:  seq goto "
         "_F_OV613E_Slow_, flush;;\n    seq end;;\n_F_OV613E_Slow_:  seq end;;\n");
    Prepare();
    EXPECT_EQ(optimizer->OptDispatchDoubleJump(), 1);
    EXPECT_TRUE(EliminatedTags().empty());
}

TEST_F(Flow_Test, AUnitThatDisablesDispatchDoubleJumpKeepsItsTable) {
    optimizer->AddTagAtomLinkTime("t.eao", AT_NEW_UNIT);
    // The table below has the type and the kind of entry that is redirected in the test of the
    // fitting delta. The unit's disable bit is what keeps it here.
    ASSERT_EQ(optimizer->SetUnitOptDisableBit(1), 0);
    optimizer->reader.dispatchType = 12;
    optimizer->reader.dispatchLabels = {"_F_OV613E__Tbl_OV24DE_Slow_OV24DE_0__"};
    optimizer->AddDispatchTagLinkTime();
    Code("T:  seq goto ProgramCounter + p_31_24, flush;;\n_F_OV613E__Tbl_OV24DE_Slow_OV24DE_0__:  seq goto "
         "_F_OV613E_Slow_, flush;;\n    seq end;;\n_F_OV613E_Slow_:  seq end;;\n");
    Prepare();
    EXPECT_EQ(optimizer->OptDispatchDoubleJump(), 1);
    EXPECT_TRUE(EliminatedTags().empty());
}

// ------------------------------------------------------------------------------------------------
// Against execution

// Each pass alone and all of them: the pins and the parameter RAM of the unoptimised link, and no thread
// longer. Fork puts a common opcode into the branch's delay slot and the shortcuts drop gotos, so their
// threads get shorter; Join's ways keep their lengths.
TEST(Flow_Sim_Check, EachPassKeepsWhatTheProgramsDoAndNoThreadGetsLonger) {
    // The program runs once without optimisation as the reference and once for each variant. Check
    // lists in faults whatever differs.
    sim_check::Sim_Case c;
    c.name = "forkjoin";
    c.source = "forkjoin.sta";
    c.setup = "forkjoin.cmd";
    c.pins = {0, 1, 2};
    c.runUs = 32;
    c.ramFirst = 0x100;
    c.ramLast = 0x1BF;
    const sim_check::Sim_Result r = sim_check::Check(c, {sim_check::Optimised(),
                                                         {"fork", {"-OptEn=0xABC0"}, {}},
                                                         {"join", {"-OptEn=0xABC1"}, {}},
                                                         {"goto", {"-OptEn=0x3445"}, {}}});
    std::string faults;
    for (const std::string& f : r.faults)
        faults += f + "\n";
    EXPECT_TRUE(r.faults.empty()) << faults;
    // The reference comes first, followed by the four variants.
    ASSERT_EQ(r.runs.size(), 5u);
    const sim_check::Variant_Run& reference = r.runs[0];
    struct Expect {
        const char* variant;
        const char* thread;
        bool shorter;
    };
    // Rows are matched to runs by the variant's name, so it has to be spelled as in the list given
    // to Check. The fork run is also held against the Shortcut thread, which that pass alone must
    // not shorten.
    const Expect expects[] = {{"default", "Fork::Match", true},  {"default", "Shortcut::Match", true},
                              {"fork", "Fork::Match", true},     {"join", "Join::Match", false},
                              {"goto", "Shortcut::Match", true}, {"fork", "Shortcut::Match", false}};
    for (const Expect& e : expects) {
        const sim_check::Thread_Length* before = reference.Find(e.thread);
        ASSERT_NE(before, nullptr) << e.thread;
        for (const sim_check::Variant_Run& run : r.runs) {
            if (run.variant != e.variant)
                continue;
            const sim_check::Thread_Length* after = run.Find(e.thread);
            ASSERT_NE(after, nullptr) << e.variant << " " << e.thread;
            EXPECT_TRUE(after->ran) << e.variant << " " << e.thread;
            // Steps are compared with the reference run: strictly fewer where a pass is expected
            // to help, and exactly equal where it is not, so a thread that got longer fails in
            // both cases.
            if (e.shorter)
                EXPECT_LT(after->steps, before->steps) << e.variant << " " << e.thread;
            else
                EXPECT_EQ(after->steps, before->steps) << e.variant << " " << e.thread;
        }
    }
}

// A C state switch: the link gives the states the deltas of the labels its dispatch table names. With
// the entries sent straight to their cases the states take other values, so the state byte at the start
// of the frame is left out of the comparison; what the cases compute is in it.
TEST(Flow_Sim_Check, AStateSwitchGoesStraightToItsCases) {
    sim_check::Sim_Case c;
    c.name = "statesw";
    c.source = "statesw.c";
    c.compileOptions = {"-globalscratchpad"};
    c.setup = "statesw.cmd";
    c.pins = {0};
    c.runUs = 32;
    // The range starts one past 0x100, which leaves out the state byte.
    c.ramFirst = 0x101;
    c.ramLast = 0x13F;
    const sim_check::Sim_Result r =
        sim_check::Check(c, {sim_check::Optimised(), {"double jump", {"-OptEn=0xDC12"}, {}}});
    std::string faults;
    for (const std::string& f : r.faults)
        faults += f + "\n";
    EXPECT_TRUE(r.faults.empty()) << faults;
    ASSERT_EQ(r.runs.size(), 3u);
    const sim_check::Thread_Length* before = r.runs[0].Find("Sw::Match");
    ASSERT_NE(before, nullptr);
    // Starts at 1 because run 0 is the reference. Both the full optimisation and the double jump
    // alone have to make the thread shorter.
    for (size_t i = 1; i < r.runs.size(); ++i) {
        const sim_check::Thread_Length* after = r.runs[i].Find("Sw::Match");
        ASSERT_NE(after, nullptr) << r.runs[i].variant;
        EXPECT_TRUE(after->ran) << r.runs[i].variant;
        EXPECT_LT(after->steps, before->steps) << r.runs[i].variant << ": the goto of the entry is gone";
    }
}

// ------------------------------------------------------------------------------------------------
// Unrecoverable ends

void InChild(const std::function<void()>& body) {
    // Death tests match only standard error, so standard output is sent there too and the text is
    // found on either stream. With standard input closed, a read from it fails at once instead of
    // waiting. This happens in the child process, so the test's own streams are untouched.
    dup2(2, 1);
    close(0);
    body();
}

TEST_F(Flow_Test, BrokenForksEndTheLinkUnrecoverably) {
    struct Case {
        const char* name;
        const char* source;
        int32_t forkAfter; // the fork is a new spacer after this opcode
        const char* text;
    };
    const Case cases[] = {
        {"no sequencer above", "T:  alu a = b;;\n    seq end;;\n", -1, "Cannot find the 'seq'\\?"},
        {"a no_flush sequencer directly above", "T:  seq if z==true then goto L, no_flush;;\nL:  seq end;;\n",
         0, "'Seq' is first atom above the fork, and flushed\\?"},
        {"a flushed sequencer with an opcode between",
         "T:  seq if z==true then goto L, flush;;\n    alu a = b;;\nL:  seq end;;\n", 1,
         "'Seq' is second atom above the fork, and no-flushed\\?"},
    };
    for (const Case& c : cases) {
        Reset();
        const std::vector<Atom*> ops = Code(c.source);
        // Paths made by hand: a straight line down to a fork with two ways.
        Atom* fork = c.forkAfter < 0 ? optimizer->InsertNewAtomBefore(optimizer->First())
                                     : optimizer->InsertNewAtomAfter(ops[static_cast<size_t>(c.forkAfter)]);
        fork->SetTag(AT_SPACER, nullptr);
        for (Atom* a = optimizer->First(); a && a != fork; a = a->next)
            Atom::AddPath(EP_NEXT, a, a->next, 0, nullptr);
        Atom::AddPath(EP_NEXT, fork, fork->next, 0, nullptr);
        // The second way goes to the last atom, so that the spacer has two ways out and counts as
        // a fork.
        Atom::AddPath(EP_COND_GOTO, fork, optimizer->Last(), 1, nullptr);
        EXPECT_EXIT(InChild([&] { optimizer->OptOneFork(fork); }), testing::ExitedWithCode(1),
                    std::string("Unrecoverable Error:(.|\n)*") + c.text)
            << c.name;
    }
}

TEST_F(Flow_Test, ATraversalFromNoAtomIsUnrecoverable) {
    for (const bool upstream : {true, false}) {
        SCOPED_TRACE(upstream ? "upstream" : "downstream");
        // Both directions end with the same text, which speaks of the upstream traversal even when
        // the walk goes down.
        EXPECT_EXIT(InChild([&] {
                        if (upstream)
                            optimizer->GetUpstreamAtom(nullptr);
                        else
                            optimizer->GetDownstreamAtom(nullptr);
                    }),
                    testing::ExitedWithCode(1),
                    "Unrecoverable Error:(.|\n)*Invalid pointer passed to upstream traversal");
    }
}

TEST_F(Flow_Test, PassingWithoutAnOpcodeAboveIsUnrecoverable) {
    const std::vector<Atom*> ops = Code("T:  alu a = b;;\n    seq end;;\n");
    // The first atom of the chain is not an opcode, so it serves as the bad argument, first in the
    // upper place and then in the lower one. Each place has a text of its own.
    Atom* head = optimizer->First();
    ASSERT_FALSE(head->IsOpcode());
    EXPECT_EXIT(
        InChild([&] { optimizer->OptForkJoinIsPassable(head, ops[0]); }), testing::ExitedWithCode(1),
        "Unrecoverable Error:(.|\n)*Unable to find upsteam start, Optimizer::OptForkJoinIsPassable\\(\\)");
    EXPECT_EXIT(InChild([&] { optimizer->OptForkJoinIsPassable(ops[0], head); }), testing::ExitedWithCode(1),
                "Unrecoverable Error:(.|\n)*Unable to find downstream start, "
                "Optimizer::OptForkJoinIsPassable\\(\\)");
}

} // namespace
