// The paths the pathing pass builds from code the assembler writes, and the structured-flow checks.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/link/optimiser/tests/Pathing_Support.h"

namespace {

using atom_test::Chain_Test;
using atom_test::Pathing_Test;

// The indices count the opcodes of the source in order: 0 is the flushed goto, 2 stands at L, 3 is
// the no_flush goto, 4 its delay slot, 5 the skipped nop and 6 the end at M. The size is asserted
// first because a wrong count would shift the indices used below.
TEST_F(Pathing_Test, FlushedAndNoFlushGotos) {
    const std::vector<Atom*> ops = Code("    seq goto L, flush;;\n    nop;;\nL:  nop;;\n"
                                        "    seq goto M, no_flush;;\n    nop;;\n    nop;;\nM:  seq end;;\n");
    ASSERT_EQ(ops.size(), 7u);
    ASSERT_EQ(Path(), 0) << console;
    // Flushed: the goto costs its own step and one more from the atom after it; nothing falls through.
    Atom* hop = ops[0]->next;
    // The jump leaves from hop, the atom after the goto, and not from the goto's own atom. The
    // flushed jump therefore costs 1 step from ops[0] to hop plus 1 from hop to L, 2 in all.
    const ExePath* ug = PathTo(hop, Label("L"));
    ASSERT_NE(ug, nullptr);
    EXPECT_EQ(ug->pathType, EP_GOTO);
    EXPECT_EQ(ug->pathSteps, 1);
    EXPECT_EQ(PathTo(ops[0], hop)->pathSteps, 1);
    EXPECT_EQ(hop->CountOutPaths(), 1);
    EXPECT_FALSE(Reaches(ops[0], ops[1]));
    // No_flush: the delay slot runs, then the branch takes effect at no cost of its own.
    EXPECT_TRUE(Reaches(ops[3], ops[4]));
    // The path to M starts behind the delay slot, so the walk is ops[3], ops[4], then M, and
    // ops[4] does not run on into ops[5].
    const ExePath* late = PathTo(ops[4]->next, Label("M"));
    ASSERT_NE(late, nullptr) << "from after the delay slot";
    EXPECT_EQ(late->pathSteps, 0);
    EXPECT_FALSE(Reaches(ops[4], ops[5]));
    // The diagnostic stops fatally on prev and next links that disagree, as
    // ChainDiagnosticsAreFatal shows, so getting past it means the chain is still whole after the
    // pathing.
    optimizer->DiagCheckAtomMemChain();
}

TEST_F(Pathing_Test, AConditionalGotoForks) {
    const std::vector<Atom*> ops =
        Code("    seq if z==true then goto L, flush;;\n    nop;;\nL:  seq end;;\n");
    ASSERT_EQ(Path(), 0) << console;
    // Both ways out hang on the atom after the goto: the jump to L and the fall to the nop. The
    // order of the list is checked too, the jump first and the fall second.
    Atom* fork = ops[0]->next;
    EXPECT_TRUE(fork->IsFork());
    ASSERT_NE(fork->OutPaths(), nullptr);
    EXPECT_EQ(fork->OutPaths()->pathType, EP_COND_GOTO) << "the flow path first";
    EXPECT_EQ(fork->OutPaths()->to, Label("L"));
    EXPECT_EQ(fork->OutPaths()->next->pathType, EP_NEXT);
    EXPECT_TRUE(Reaches(fork->OutPaths()->next->to, ops[1]));
    // Two ways meet at L: the taken goto and the nop that runs on into it.
    EXPECT_TRUE(Label("L")->IsJoin());
}

TEST_F(Pathing_Test, ACFunctionCalledFromTwoPlacesReturnsToBoth) {
    // The thread's code is laid down before the function's start tag and the body of F between the
    // start and end tags, so the order of these calls decides what belongs to F. thread[1] and
    // thread[3] are the opcodes after the two calls.
    optimizer->AddTagAtomLinkTime("t.eao", AT_NEW_UNIT);
    const std::vector<Atom*> thread =
        Code("T:  seq call F, flush;;\n    nop;;\n    seq call F, flush;;\n    seq end;;\n");
    optimizer->AddTagAtomLinkTime("F", AT_FUNCTION_START);
    const std::vector<Atom*> f = Code("F:  nop;;\n    seq return, flush;;\n");
    optimizer->AddTagAtomLinkTime(nullptr, AT_FUNCTION_END);
    ASSERT_EQ(Path(), 0) << console;
    EXPECT_TRUE(Label("F")->IsCFuncStart());
    std::vector<const Atom*> returnPoints;
    // The return paths may hang on an atom behind the return opcode, so the walk goes from f[1] to
    // the function's end tag and collects the EP_RETURN paths it meets: one per call, two here.
    for (const Atom* a = f[1]; a && !a->IsTagOf(AT_FUNCTION_END); a = a->next)
        for (const ExePath* p = a->OutPaths(); p; p = p->next)
            if (p->pathType == EP_RETURN) {
                returnPoints.push_back(p->to);
                // On a return path pathValue repeats the destination; on the call path checked
                // below it holds the atom the callee comes back to.
                EXPECT_EQ(p->pathValue, p->to);
                EXPECT_EQ(p->pathSteps, 1);
            }
    ASSERT_EQ(returnPoints.size(), 2u);
    // The return paths come in the order of the calls: the first leads to the nop after the first
    // call, the second to the end after the second.
    EXPECT_TRUE(Reaches(returnPoints[0], thread[1]));
    EXPECT_TRUE(Reaches(returnPoints[1], thread[3]));
    // The call's return point is the atom after its hop-off point.
    const ExePath* call = PathTo(thread[0]->next, Label("F"));
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->pathType, EP_CALL);
    EXPECT_EQ(call->pathValue, thread[0]->next->next);
    EXPECT_TRUE(call->IsCFuncEntry(linker));
}

TEST_F(Pathing_Test, StructuredFlowFaults) {
    // One faulty source per case. build is a plain function pointer, so the lambdas capture
    // nothing and get the fixture as their argument. The ids are compared exactly, order included:
    // an extra message fails the case as much as an absent one.
    struct Case {
        const char* name;
        void (*build)(Pathing_Test&);
        std::vector<int32_t> ids;
    };
    const Case cases[] = {
        {"goto into a C function",
         [](Pathing_Test& t) {
             // The call beside the goto is legal and draws no message of its own, so the single id
             // comes from the goto.
             t.Src("T:  seq call F, flush;;\n    seq goto F, flush;;\n");
             t.FnStart("F");
             t.Src("F:  seq return, flush;;\n");
             t.FnEnd();
         },
         {46196}},
        {"code falls into a C function",
         [](Pathing_Test& t) {
             // The nop after the call changes no flow, so the next code in the chain, the body of
             // F, is entered without a call.
             t.Src("    seq call F, flush;;\n    nop;;\n");
             t.FnStart("F");
             t.Src("F:  seq return, flush;;\n");
             t.FnEnd();
         },
         {33213}},
        {"recursion through two functions",
         [](Pathing_Test& t) {
             // The cycle runs from A to B and back to A; T merely starts it. One message is
             // expected for the whole cycle, not one for each function in it.
             t.Src("T:  seq call A, flush;;\n    seq end;;\n");
             t.FnStart("A");
             t.Src("A:  seq call B, flush;;\n    seq return, flush;;\n");
             t.FnEnd();
             t.FnStart("B");
             t.Src("B:  seq call A, flush;;\n    seq return, flush;;\n");
             t.FnEnd();
         },
         {62310}},
        {"a no_flush goto last before the function's end",
         [](Pathing_Test& t) {
             t.FnStart("G");
             // The goto needs an opcode after it for its delay slot, and the function's end tag
             // comes first.
             t.Src("G:  nop;;\n    seq goto G, no_flush;;\n");
             t.FnEnd();
         },
         {63871}},
        {"falling off the end of the code",
         [](Pathing_Test& t) { t.Src("    nop;;\n    nop;;\n"); },
         {48928}},
        {"an unknown destination",
         [](Pathing_Test& t) { t.Src("    seq goto Nowhere, flush;;\n"); },
         {58981}},
        {"a return outside a function", [](Pathing_Test& t) { t.Src("    seq return, flush;;\n"); }, {59505}},
        {"a flushed then a no_flush change of flow",
         [](Pathing_Test& t) {
             // The no_flush goto is the first opcode, and the flushed one stands in its delay
             // slot, so the second would change the flow before the first has taken effect.
             t.Src("L:  seq goto M, no_flush;;\n    seq goto L, flush;;\nM:  seq end;;\n");
         },
         {55422}},
        {"a no_flush pair whose second destination is missing",
         [](Pathing_Test& t) {
             // M exists and Nowhere does not; looking it up as the second of a pair gives the same
             // id as the single goto to Nowhere above.
             t.Src("    seq goto M, no_flush;;\n    seq goto Nowhere, no_flush;;\n    nop;;\nM:  nop;;\n"
                   "    seq end;;\n");
         },
         {58981}},
        {"a no_flush goto followed by a return",
         [](Pathing_Test& t) {
             t.Src("    seq goto M, no_flush;;\n    seq return, flush;;\nM:  seq end;;\n");
         },
         {14642}},
        {"a destination label with no opcode after it",
         [](Pathing_Test& t) {
             // M is the last thing in the source, so the first goto lands where no opcode follows;
             // N, the other destination, has one.
             t.Src("    seq goto M, no_flush;;\n    seq goto N, no_flush;;\nN:  seq end;;\nM:\n");
         },
         {51152}},
        {"a thread falls into a C function",
         [](Pathing_Test& t) {
             // This is the fall into F from above with T marked as a thread, which changes the
             // message from 33213 to 50175.
             t.Src("T:  nop;;\n    seq call F, flush;;\n    nop;;\n");
             t.Thread("T");
             t.FnStart("F");
             t.Src("F:  seq return, flush;;\n");
             t.FnEnd();
         },
         {50175}},
        {"a call to code that is no C function",
         [](Pathing_Test& t) { t.Src("T:  seq call L, flush;;\n    seq end;;\nL:  seq end;;\n"); },
         {20529}},
        {"a call to a thread",
         [](Pathing_Test& t) {
             // The source is that of the case before; marking L as a thread is the one difference
             // and turns 20529 into 10916.
             t.Src("T:  seq call L, flush;;\n    seq end;;\nL:  seq end;;\n");
             t.Thread("L");
         },
         {10916}},
        {"a no_flush call in the slot of a no_flush call",
         [](Pathing_Test& t) {
             t.Src("T:  seq call F, no_flush;;\n    seq call F, flush;;\n    seq end;;\n");
             t.FnStart("F");
             t.Src("F:  seq return, flush;;\n");
             t.FnEnd();
         },
         {41065, 55422}}, // the pair check goes on: the second is flushed
        {"a change of flow in the slot of a no_flush return",
         [](Pathing_Test& t) {
             t.Src("T:  seq call F, flush;;\n    seq end;;\n");
             t.FnStart("F");
             // The goto stands in the delay slot of the return. The nop gives the goto an opcode
             // for its own slot, so the expected message is about the pair and not about the
             // function's end.
             t.Src("F:  seq return, no_flush;;\n    seq goto F, no_flush;;\n    nop;;\n");
             t.FnEnd();
         },
         {65002}},
        {"two no_flush gotos where the first lands on a change of flow",
         [](Pathing_Test& t) {
             // With two no_flush gotos in a row, the opcode at M runs as the delay slot of the
             // second goto before N is reached. Here that opcode is itself a goto, so a third
             // change of flow falls into the slot.
             t.Src("    seq goto M, no_flush;;\n    seq goto N, no_flush;;\n    nop;;\n"
                   "M:  seq goto N, flush;;\nN:  seq end;;\n");
         },
         {32725}},
    };
    for (const Case& c : cases) {
        // A new optimiser drops the atoms of the previous case and the cleared console its
        // messages; otherwise the code would pile up in one chain and earlier ids would show up
        // again. Path() gives 1 even for the case that prints two messages.
        optimizer = std::make_unique<Optimizer>(linker, settings);
        console.clear();
        c.build(*this);
        EXPECT_EQ(Path(), 1) << c.name;
        EXPECT_EQ(link_test::MessageIds(console), c.ids) << c.name << "\n" << console;
    }
}

TEST_F(Pathing_Test, AFlushedMacBusyWaitLoopLeavesTheGraph) {
    // The goto back to W is taken out of the graph and the wait is kept as a mark on a path
    // instead, so a walk meets straight code: ops[0], the wait, the end.
    const std::vector<Atom*> ops = Code("    alu mac = (p * ((u24) a)) + mac;;\n"
                                        "W:  seq if MacBusy==true then goto W, flush;;\n    seq end;;\n");
    ASSERT_EQ(Path(), 0) << console;
    EXPECT_EQ(console, "");
    EXPECT_EQ(ops[0]->mduStart, 1);
    EXPECT_EQ(ops[1]->macBusyWaitBranch, 1);
    EXPECT_FALSE(Label("W")->IsJoin()) << "the back edge is gone";
    Atom* fork = ops[1]->next;
    // Without the back edge the conditional goto has one way out left, the fall to the end.
    EXPECT_FALSE(fork->IsFork());
    ASSERT_NE(fork->InPaths(), nullptr);
    // The mark is read from both sides: through the in-paths of fork here, and through the
    // out-path of ops[1] below.
    EXPECT_EQ(fork->InPaths()->macBusyWait, 1);
    EXPECT_EQ(PathTo(ops[1], fork)->macBusyWait, 1);
}

// An ALU write of the return address register that the function's return then uses breaks the call
// structure; a call after it, a coherent pair or a restore region make it harmless.
TEST_F(Pathing_Test, ARarWriteThatAReturnSeesIsUnstructured) {
    // body lays down F alone, since the loop adds the caller T and the second function G around
    // it; reported says whether the case draws 49213.
    struct Case {
        const char* name;
        void (*body)(Pathing_Test&);
        bool reported;
    };
    const Case cases[] = {
        {"written, then returned",
         [](Pathing_Test& t) { t.Src("F:  alu ReturnAddr = p;;\n    seq return, flush;;\n"); }, true},
        {"written on one side of an if",
         [](Pathing_Test& t) {
             // The write is on the fall-through side: when z is set, the goto skips it. One way
             // that carries the write to the return at R is enough for the message.
             t.Src("F:  seq if z==true then goto R, flush;;\n    alu ReturnAddr = p;;\nR:  seq return, "
                   "flush;;\n");
         },
         true},
        {"a call writes it again",
         [](Pathing_Test& t) {
             t.Src("F:  alu ReturnAddr = p;;\n    seq call G, flush;;\n    seq return, flush;;\n");
         },
         false},
        {"the second opcode of a coherent pair",
         [](Pathing_Test& t) {
             // The pair is marked before the source is added, so it covers the opcodes that
             // follow: the nop first, the write second, the return outside it.
             t.Coherent();
             t.Src("F:  nop;;\n    alu ReturnAddr = p;;\n    seq return, flush;;\n");
         },
         false},
        {"inside a restore region of the return address",
         [](Pathing_Test& t) {
             t.Src("F:  nop;;\n");
             // The source is split in three so that the region holds just the write, with the nop
             // before it and the return after it.
             t.RarRestore("    alu ReturnAddr = p;;\n");
             t.Src("    seq return, flush;;\n");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        optimizer = std::make_unique<Optimizer>(linker, settings);
        console.clear();
        // T calls F, which gives F's return a place to go. G is added in all cases because one of
        // the bodies calls it.
        Code("T:  seq call F, flush;;\n    seq end;;\n");
        FnStart("F");
        c.body(*this);
        FnEnd();
        FnStart("G");
        Code("G:  seq return, flush;;\n");
        FnEnd();
        EXPECT_EQ(Path(), c.reported ? 1 : 0);
        // The id and the text are both checked, and a case that is not reported must give no id at
        // all.
        EXPECT_EQ(link_test::MessageIds(console),
                  c.reported ? std::vector<int32_t>{49213} : std::vector<int32_t>{})
            << console;
        EXPECT_EQ(console.find("Unstructured Return Address Register (RAR) write encountered") !=
                      std::string::npos,
                  c.reported);
    }
}

// A sub-instruction that executes only on a flag gets a spacer before it and a join label after it, and
// a bypass from one to the other: the walk sees both the run with it and the run without it.
TEST_F(Pathing_Test, AConditionallyExecutedSubInstructionIsBypassed) {
    const std::vector<Atom*> ops = Code("T:  nop;;\n    alu if z then a = b;;\n    seq end;;\n");
    // ops still holds the three opcodes of the source; the spacer and the label are extra atoms
    // around ops[1] and are reached through prev and next.
    ASSERT_EQ(ops.size(), 3u);
    ASSERT_EQ(Path(), 0) << console;
    Atom* asce = ops[1];
    ASSERT_TRUE(asce->prev->IsTagOf(AT_SPACER));
    Atom* join = asce->next;
    ASSERT_TRUE(join->IsLabel());
    // Just the beginning of the name is compared: rfind with start 0 matches at position 0 or not
    // at all.
    EXPECT_EQ(join->labelName.rfind("_AsceJoinLabel_", 0), 0u) << join->labelName;
    const ExePath* bypass = PathTo(asce->prev, join);
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->pathType, EP_NEXT);
    EXPECT_EQ(bypass->pathSteps, 1) << "the skipped atom ends its opcode";
    ASSERT_NE(PathTo(asce->prev, asce), nullptr);
    // The spacer has two ways out, into the alu and round it, and they meet again at the label.
    EXPECT_TRUE(asce->prev->IsFork());
    EXPECT_TRUE(join->IsJoin());
    EXPECT_TRUE(Reaches(join, ops[2]));
}

// A dispatch goes to every label its table lists; without a table or with a missing label the thread
// cannot be pathed.
TEST_F(Pathing_Test, ADispatchGoesToEachLabelOfItsTable) {
    // The source is laid down in two pieces because the table has to stand in the chain before the
    // dispatch opcode. ops comes from the second piece, so ops[0] is the dispatch itself.
    Code("T:  nop;;\n");
    Dispatch({"A", "B"});
    const std::vector<Atom*> ops =
        Code("    seq goto ProgramCounter + p_31_24, flush;;\nA:  seq end;;\nB:  seq end;;\n");
    ASSERT_EQ(Path(), 0) << console;
    EXPECT_TRUE(Reaches(ops[0], Label("A")));
    EXPECT_TRUE(Reaches(ops[0], Label("B")));
    EXPECT_TRUE(ops[0]->next->IsFork());
    EXPECT_FALSE(Reaches(Label("A"), Label("B"))) << "the end of A does not fall into B";

    struct Case {
        const char* name;
        void (*build)(Pathing_Test&);
        int32_t id;
        const char* text;
    };
    const Case cases[] = {
        {"no table before the dispatch",
         [](Pathing_Test& t) {
             // The dispatch has no Dispatch() call ahead of it, so nothing says which labels it
             // may reach.
             t.Src("T:  nop;;\n    seq goto ProgramCounter + p_31_24, flush;;\nA:  seq end;;\n");
         },
         62759, "Unable to ascertain dispatch opcode's possible destinations"},
        {"a label the table names is missing",
         [](Pathing_Test& t) {
             t.Src("T:  nop;;\n");
             // A is defined by the source below and Z is not, so the message has to name Z.
             t.Dispatch({"A", "Z"});
             t.Src("    seq goto ProgramCounter + p_31_24, flush;;\nA:  seq end;;\n");
         },
         23222, "Label 'Z' referenced by dispatch does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        optimizer = std::make_unique<Optimizer>(linker, settings);
        console.clear();
        c.build(*this);
        EXPECT_EQ(Path(), 1);
        EXPECT_EQ(link_test::MessageIds(console), std::vector<int32_t>{c.id}) << console;
        EXPECT_NE(console.find(c.text), std::string::npos) << console;
    }
}

// Imported code as the import adds it: raw words between the .COD tags, their branch fields holding word
// addresses and no labels. The preparation gives each destination a label once, and a dispatch the
// labels of the table after it.
class Cod_Test : public Pathing_Test {
public:
    // The first opcode of the source as a raw word of imported code; branch addresses set to the word.
    Atom* Imported(const std::string& source, int32_t toWord = -1) {
        // The source is assembled as a whole, but one word of it is added. The "X: nop" the
        // callers append gives the assembler a destination and does not reach the chain. An empty
        // result fails the test yet still adds word 0, so that Last() has an atom to give.
        const std::vector<atom_test::Object_Opcode> ops = Opcodes(source);
        EXPECT_FALSE(ops.empty());
        optimizer->AddOpcodeAtomLinkTime(ops.empty() ? 0 : ops[0].word, "", "app.cod", 1, false);
        Atom* a = optimizer->Last();
        const char* message = nullptr;
        // A negative toWord, the default, leaves the fields as assembled. Otherwise it is a word
        // address, a quarter of the byte address: 0x43 stands for byte 0x10c. A result of 0 means
        // the field took the value.
        if (toWord >= 0) {
            EXPECT_EQ(
                a->opcode->ReplaceFieldConst(EIF_BAF_13_0, static_cast<uint32_t>(toWord), false, message), 0);
        }
        return a;
    }
    static std::string LabelOf(const Atom* op) {
        // The label is read from the opcode's own flow information and not from the atoms around
        // it, so it shows what the branch itself now names.
        etpu_fit::FlowInfo info;
        etpu_fit::GetFlowInfo(*op->opcode, info);
        return info.label;
    }
};

TEST_F(Cod_Test, PlainBranchAddressesGetALabelEach) {
    optimizer->AddTagAtomLinkTime(".COD", AT_COD_START);
    std::vector<Atom*> ops;
    ops.push_back(Imported("    seq goto X, flush;;\nX: nop;;\n", 0x43));
    ops.push_back(Imported("    seq if z==true then goto X, flush;;\nX: nop;;\n", 0x43));
    ops.push_back(Imported("    nop;;\n"));
    ops.push_back(Imported("    seq end;;\n"));
    optimizer->AddTagAtomLinkTime(".COD", AT_COD_STOP);
    // The argument is the byte address of the first imported opcode. Both branches ask for 0x43 *
    // 4 = 0x10c, which is 0xc past the start and, at 4 bytes an opcode, index 3 in ops.
    ASSERT_EQ(optimizer->ResolveCodDispatches(0x100), 0) << console;
    EXPECT_EQ(console, "");
    // The code starts at 0x100; word 0x43 is byte 0x10c, the fourth opcode: one label, made once, in front of
    // the opcode there; both branches name it.
    ASSERT_TRUE(ops[3]->prev->IsTagOf(AT_CODE_LABEL));
    EXPECT_EQ(ops[3]->prev->labelName, "_addr_0x10c_");
    // Two branches to one address must not stack two labels, so the atom before the label is
    // checked as well.
    EXPECT_FALSE(ops[3]->prev->prev->IsLabel());
    EXPECT_EQ(LabelOf(ops[0]), "_addr_0x10c_");
    EXPECT_EQ(LabelOf(ops[1]), "_addr_0x10c_");
    EXPECT_FALSE(ops[0]->prev->IsLabel()) << "the code start's own opcode is no destination";
}

TEST_F(Cod_Test, FaultsOfImportedBranchesAndDispatches) {
    struct Case {
        const char* name;
        void (*build)(Cod_Test&);
        int32_t id;
    };
    const Case cases[] = {
        {"a goto out of the imported code",
         [](Cod_Test& t) {
             // From start 0 the two opcodes take bytes 0 and 4; word 9 is byte 0x24, beyond both.
             t.Imported("    seq goto X, flush;;\nX: nop;;\n", 9);
             t.Imported("    seq end;;\n");
         },
         26746},
        {"a dispatch without flush",
         [](Cod_Test& t) {
             t.Imported("    seq goto ProgramCounter + p_31_24, no_flush;;\n");
             t.Imported("    nop;;\n");
         },
         21090},
        {"a dispatch without a table",
         [](Cod_Test& t) {
             // An end follows the dispatch at the place where the gotos of a table would begin.
             t.Imported("    seq goto ProgramCounter + p_31_24, flush;;\n");
             t.Imported("    seq end;;\n");
         },
         21863},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        optimizer = std::make_unique<Optimizer>(linker, settings);
        console.clear();
        // The tags have to enclose the imported words before ResolveCodDispatches runs, so the
        // start tag is added ahead of build and the stop tag after it.
        optimizer->AddTagAtomLinkTime(".COD", AT_COD_START);
        c.build(*this);
        optimizer->AddTagAtomLinkTime(".COD", AT_COD_STOP);
        EXPECT_EQ(optimizer->ResolveCodDispatches(0), 1);
        EXPECT_EQ(link_test::MessageIds(console), std::vector<int32_t>{c.id}) << console;
    }
}

TEST_F(Cod_Test, ADispatchGetsTheTableAfterIt) {
    optimizer->AddTagAtomLinkTime(".COD", AT_COD_START);
    // From start 0 the words are the dispatch at 0, the three entries at 1 to 3, the nop at 4 and
    // the ends at 5 to 7. Entry i stands at byte 4 * (1 + i) and jumps to word 5 + i, so entry 0
    // goes from 0x4 to 0x14.
    Atom* dispatch = Imported("    seq goto ProgramCounter + p_31_24, flush;;\n");
    std::vector<Atom*> entries;
    for (int32_t i = 0; i < 3; ++i)
        entries.push_back(Imported("    seq if z==false then goto X, flush;;\nX: nop;;\n", 5 + i));
    Atom* after = Imported("    nop;;\n");
    for (int32_t i = 0; i < 3; ++i)
        Imported("    seq end;;\n");
    optimizer->AddTagAtomLinkTime(".COD", AT_COD_STOP);
    ASSERT_EQ(optimizer->ResolveCodDispatches(0), 0) << console;
    Atom* tag = dispatch->prev;
    ASSERT_TRUE(tag->IsTagOf(AT_DISPATCH_START));
    EXPECT_EQ(tag->dispatchType, 10);
    ASSERT_NE(tag->dispatchLabels, nullptr);
    // The dispatch lists where the entries themselves stand, not where they jump to.
    EXPECT_EQ(*tag->dispatchLabels, (std::vector<std::string>{"_addr_0x4_", "_addr_0x8_", "_addr_0xc_"}));
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i]->prev->labelName, (*tag->dispatchLabels)[i]);
        // Each entry's own destination, words 5 to 7, got its label too.
        EXPECT_EQ(LabelOf(entries[i]),
                  (std::vector<std::string>{"_addr_0x14_", "_addr_0x18_", "_addr_0x1c_"})[i]);
    }
    // The table is closed in front of the first opcode after the gotos, here the nop.
    EXPECT_TRUE(after->prev->IsTagOf(AT_DISPATCH_END));
}

// A busy wait that branches on false or does not flush is warned, and its thread is left unanalysed.
TEST_F(Pathing_Test, UnusualMacBusyWaitsAreWarned) {
    const std::pair<const char*, int32_t> cases[] = {
        {"W:  seq if MacBusy==false then goto W, flush;;\n", 68944},
        {"W:  seq if MacBusy==true then goto W, no_flush;;\n    nop;;\n", 31918},
    };
    for (const auto& [wait, id] : cases) {
        SCOPED_TRACE(wait);
        optimizer = std::make_unique<Optimizer>(linker, settings);
        console.clear();
        // The second wait brings a nop for its delay slot, so the sources differ in length, but
        // the wait is ops[1] in both.
        const std::vector<Atom*> ops =
            Code(std::string("    alu mac = (p * ((u24) a)) + mac;;\n") + wait + "    seq end;;\n");
        // The result is not looked at; the test rests on the message and on the flag bit in
        // ops[1].
        Path();
        EXPECT_EQ(link_test::MessageIds(console), std::vector<int32_t>{id}) << console;
        EXPECT_EQ(ops[1]->wctlFlags & 8, 8);
    }
}

TEST_F(Pathing_Test, ChainDiagnosticsAreFatal) {
    struct Case {
        void (*build)(Optimizer&);
        const char* text;
    };
    // The first three cases open regions and do not close them; the last two bend a prev link by
    // hand.
    const Case cases[] = {
        {[](Optimizer& o) { o.OpenTaggedRegionLinkTime("V", AT_VOLATILE_START, "t.sta", 1); },
         "Corrupted input file, a tag start/end pair is messint the end"},
        {[](Optimizer& o) { o.OpenSaveRestoreRegionLinkTime("R", 1, 1); },
         "Corrupted input file, Save region missing end"},
        {[](Optimizer& o) {
             o.OpenSaveRestoreRegionLinkTime("R", 2, 2);
             o.OpenSaveRestoreRegionLinkTime("S", 2, 2);
         },
         "Corrupted input file, RAR Restore Start tag mis-pairing"},
        {[](Optimizer& o) {
             o.AddTagAtomLinkTime(nullptr, AT_SPACER);
             o.AddTagAtomLinkTime(nullptr, AT_SPACER);
             // The first atom must have no prev; here it points at the atom after it.
             o.First()->prev = o.First()->next;
         },
         "Bad PREV Atom Mem"},
        {[](Optimizer& o) {
             o.AddTagAtomLinkTime(nullptr, AT_SPACER);
             o.AddTagAtomLinkTime(nullptr, AT_SPACER);
             o.AddTagAtomLinkTime(nullptr, AT_SPACER);
             // Of three atoms the last now points back to the first, while the middle one still
             // names the last as its next.
             o.Last()->prev = o.First();
         },
         "Bad NEXT Atom Mem"},
    };
    for (const Case& c : cases) {
        optimizer = std::make_unique<Optimizer>(linker, settings);
        c.build(*optimizer);
        EXPECT_FATAL(optimizer->DiagCheckAtomMemChain(), c.text);
        // The cases bend prev links alone, so they can all be rebuilt by following next. This
        // happens before the optimiser is replaced in the next round. The loop needs at least one
        // atom, which each build provides.
        optimizer->First()->prev = nullptr;
        for (Atom* a = optimizer->First(); a->next; a = a->next)
            a->next->prev = a;
    }
}

namespace exits {
// A body of F that leaves by the flow change when z is set and returns otherwise.
std::string Leave(const char* flow) {
    // flow is a bare command such as "goto Out", since the flush and the ending are added here.
    // The other way out is a plain return, so a message about leaving F comes from flow.
    return std::string("F:  seq if z==true then ") + flow + ", flush;;\n    seq return, flush;;\n";
}

} // namespace exits

// A C function may leave only by its return, an end, a call or a fall to the next opcode; a jump to
// the error handler or into a fragment is allowed too. Threads and functions no symbol names as a
// non-thread function are not checked.
TEST_F(Pathing_Test, LeavingACFunctionOtherThanByReturnEndOrCall) {
    struct Case {
        const char* name;
        std::string body; // the body of F
        uint32_t kind;    // what the symbol table says F returns
        bool reported;
    };
    const Case cases[] = {
        // First: the symbol table outlives the cases, and a later case adds F as a void function.
        {"the same goto in a thread-typed function", exits::Leave("goto Out"), KIND_ETPU_THREAD, false},
        {"a goto out of the function", exits::Leave("goto Out"), KIND_VOID, true},
        {"a goto to the error handler", exits::Leave("goto _Error_handler_entry"), KIND_VOID, false},
        {"a goto into a fragment", exits::Leave("goto Frag"), KIND_VOID, false},
        {"a goto within the function",
         "F:  seq if z==true then goto R, flush;;\n    nop;;\nR:  seq return, flush;;\n", KIND_VOID, false},
        {"ends and calls",
         "F:  seq call G, flush;;\n    seq if z==true then goto E, flush;;\n    seq return, flush;;\nE:  "
         "seq end;;\n",
         KIND_VOID, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole fixture is rebuilt here, not the optimiser alone as in the loops above.
        TearDown();
        SetUp();
        // F's kind is what parts the first two cases, whose bodies are the same: as a thread its
        // goto to Out passes, as a void function it is reported.
        Declare("F", c.kind);
        Declare("Frag", KIND_ETPU_FRAGMENT);
        // Out stands outside F, ahead of its start tag. Frag, G and the error handler are laid
        // down in all cases too, so the destinations exist whichever body is used and Path() has
        // nothing to report.
        Code("T:  seq call F, flush;;\n    seq end;;\nOut:  seq end;;\n");
        FnStart("F");
        optimizer->AddTagAtomLinkTime(nullptr, AT_BLOCK_START);
        Code(c.body);
        FnEnd();
        FnStart("Frag");
        Code("Frag:  seq end;;\n");
        FnEnd();
        FnStart("G");
        Code("G:  seq return, flush;;\n");
        FnEnd();
        Code("_Error_handler_entry: seq end;;\n");
        // A failed pathing ends the test here, before the exits are checked. The console is then
        // cleared so that the ids below come from the exit check alone.
        ASSERT_EQ(Path(), 0) << console;
        console.clear();
        EXPECT_EQ(optimizer->CheckCFunctionExits(), c.reported ? 1 : 0);
        EXPECT_EQ(link_test::MessageIds(console),
                  c.reported ? std::vector<int32_t>{35173} : std::vector<int32_t>{});
        EXPECT_EQ(console.find("Leaving a 'C' function badly (non call, return, end.)") != std::string::npos,
                  c.reported);
    }
}

} // namespace
