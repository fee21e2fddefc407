// Filling delay slots, dropping return-address saves and guarding coherent pairs, on code the assembler
// writes, prepared, pathed and analysed as the link does it.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Optimizer.h"
#include "toolchain/link/optimiser/tests/Pathing_Support.h"
#include "toolchain/link/optimiser/tests/Sim_Check.h"

namespace {

using atom_test::Pathing_Test;

// What a chain holds, atom by atom: kind, type, position and the opcode's fields.
struct Snapshot {
    // Walks the chain from First() along next, pushing one entry per atom onto each of the three
    // vectors. An atom without an opcode gets an empty ETpuOpcode, so that index i means the same
    // atom in all three.
    explicit Snapshot(const Optimizer& o) {
        for (const Atom* a = o.First(); a; a = a->next) {
            atoms.push_back(a);
            // Packs three small numbers into one: kind 1, type 23 and subInstrType 4 give 1000 +
            // 230 + 4 = 1234. Two different atoms can share a number once a type reaches 100 or a
            // subInstrType reaches 10.
            kinds.push_back(a->atomKind * 1000 + a->atomType * 10 + a->subInstrType);
            // Stores a copy of the opcode, not its pointer. A pass that edits the opcode in place
            // would otherwise change the snapshot too, and the comparison would find nothing.
            opcodes.push_back(a->opcode ? *a->opcode : ETpuOpcode());
        }
    }
    // Takes a second snapshot of the chain as it is now and compares the two. The chain must hold
    // the very same atoms in the same order, so an atom replaced by an equal one counts as a
    // change.
    void ExpectSame(const Optimizer& o) const {
        const Snapshot now(o);
        // This has to be the fatal form: the loop below indexes both opcode vectors by the old
        // length, which holds only once the atom lists are equal. It leaves just this method, so
        // the calling test runs on after a failure.
        ASSERT_EQ(now.atoms, atoms);
        EXPECT_EQ(now.kinds, kinds);
        for (size_t i = 0; i < atoms.size(); ++i)
            EXPECT_TRUE(etpu_fit::IsSameAs(now.opcodes[i], opcodes[i])) << i;
    }
    // Compared by address only. ExpectSame never reads an atom through these pointers; it walks
    // the live chain again.
    std::vector<const Atom*> atoms;
    std::vector<int32_t> kinds;
    std::vector<ETpuOpcode> opcodes;
};

// A test writes source into the optimizer, calls Prepare, looks up the atoms it cares about, runs
// one pass or a single step of it, and then looks at the chain. Passes are not run before Prepare,
// because they rest on the paths and the resource marks it builds.
class Flush_Test : public Pathing_Test {
public:
    // The build functions in the case tables get only a reference to the fixture and open regions
    // or set unit options through this.
    Optimizer& Opt() { return *optimizer; }
    // Gives a table's next case an empty chain and an empty console. The linker stays the same
    // object, so its optimisation mode and its elimination counters carry over from case to case.
    // Atoms found earlier do not belong to the new chain.
    void Fresh() {
        optimizer = std::make_unique<Optimizer>(linker, settings);
        console.clear();
    }
    // Prepared, pathed and analysed; 0 on success.
    void Prepare() {
        // The order matters: paths first, then what each opcode reads and writes, then the
        // resources over the whole chain. A failure here ends only Prepare and is recorded; the
        // console text says why.
        ASSERT_EQ(optimizer->PrepareForAnalysis(), 0) << console;
        ASSERT_EQ(optimizer->BuildResourceRdWrs(), 0);
        ASSERT_EQ(optimizer->BuildResources(), 0);
    }
    // The thread calls F, whose body is the source, and ends.
    void Function(const std::string& body) {
        // The nop takes the label F, so the first opcode of the body is not itself the target of
        // the call. The body has to bring its own return.
        Src("T:  seq call F, flush;;\n    seq end;;\n");
        FnStart("F");
        Src("F:  nop;;\n" + body);
        FnEnd();
    }
    // Searches in chain order and returns null when nothing fits. An eliminated atom has become a
    // tag and is no longer found, so atoms to be checked after a pass are looked up before it.
    Atom* FirstWith(const std::function<bool(const ETpuOpcode&)>& test) const {
        for (Atom* a = optimizer->First(); a; a = a->next)
            if (a->IsOpcode() && a->opcode && test(*a->opcode))
                return a;
        return nullptr;
    }
    // Collects the tags left by removed or moved opcodes whose text contains the note. "Upward"
    // and "Downward" tell which of the two ways of filling a slot left the tag.
    std::vector<Atom*> Eliminated(const char* note) const {
        std::vector<Atom*> out;
        for (Atom* a = optimizer->First(); a; a = a->next)
            if (a->IsTagOf(AT_ELIMINATED) && a->tagText.find(note) != std::string::npos)
                out.push_back(a);
        return out;
    }
    // The counter lives in the linker and outlasts Fresh(), so tests compare it with its value
    // before the pass and not with zero.
    int32_t Eliminations(int32_t id) const { return linker.optimizations.Row(id).elimCount; }
};

// Asks for a flush together with a jump field of any value, or one of the two forms of return.
// Calls fit as well, so a caller that does not want them must rule them out itself.
bool IsFlushedBranch(const ETpuOpcode& op) {
    return op.HasValue(EIV_FLS_FLUSH) &&
           (op.HasField(EIF_JC) || op.HasValue(EIV_RTN_RETURN) || op.HasValue(EIV_RD_RETURN));
}

TEST_F(Flush_Test, TheOpcodeBeforeAFlushedGotoMovesIntoItsDelaySlot) {
    // The move a = b touches nothing the goto needs, and the nop holds the label T, so the move
    // can leave its place without taking the thread's entry along.
    Src("T:  nop;;\n    alu a = b;;\n    seq goto L, flush;;\n    nop;;\nL:  alu d = a;;\n    seq end;;\n");
    Prepare();
    Atom* branch = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_JC_GOTO); });
    ASSERT_NE(branch, nullptr);
    // Read before the pass, since the moved opcode is expected to take over this position.
    const int32_t branchLine = branch->opcode->SourceLine();
    const int32_t before = Eliminations(15);
    // The pass returns 0 when it changed something and 1 when it found nothing to do.
    EXPECT_EQ(optimizer->OptFlush(), 0);
    EXPECT_TRUE(branch->opcode->HasValue(EIV_FLS_NO_FLUSH));
    // The move now follows the goto, with the goto's position; its old place is an eliminated tag.
    const std::vector<Atom*> gone = Eliminated("Upward");
    ASSERT_EQ(gone.size(), 1u);
    // The tag stays where the opcode was, in front of the goto; only the opcode has gone behind
    // it.
    EXPECT_LT(gone[0]->atomNumber, branch->atomNumber);
    // Tags may lie between the goto and its slot, so the search goes on to the next atom that is
    // an opcode.
    Atom* moved = branch->next;
    while (moved && !moved->IsOpcode())
        moved = moved->next;
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(moved->opcode->HasValue(EIV_ABD_A));
    EXPECT_EQ(moved->opcode->SourceLine(), branchLine);
    EXPECT_EQ(moved->subInstrType, 4);
    EXPECT_EQ(moved->movedSubInstr, 1);
    // One filled slot counts once, although the move leaves both a tag and a new opcode atom.
    EXPECT_EQ(Eliminations(15), before + 1);
    // Nothing else to do a second time: the goto is no_flush now.
    EXPECT_EQ(optimizer->OptFlush(), 1);
}

TEST_F(Flush_Test, WhatKeepsTheOpcodeBeforeABranchInPlace) {
    // Each build writes a whole program, and filled says whether FlushUpward must move the opcode
    // before the branch into the slot.
    struct Case {
        const char* what;
        std::function<void(Flush_Test&)> build;
        bool filled;
    };
    // Several cases come in pairs that differ in one respect, such as the same RAM word against
    // another one. The refused case then shows that this one respect decides, and the filled one
    // that the step does not simply refuse everything.
    const std::vector<Case> cases = {
        {"a move before a goto",
         [](Flush_Test& t) {
             // The goto R is the branch under test, not the return at R, because it comes first in
             // the chain.
             t.Function("    alu a = b;;\n    seq goto R, flush;;\nR:  seq return, flush;;\n");
         },
         true},
        {"a return after an ALU operation",
         [](Flush_Test& t) { t.Function("    alu a = b;;\n    seq return, flush;;\n"); }, false},
        {"flags the branch tests",
         [](Flush_Test& t) {
             // SampleFlags sets the z that the branch tests. In the delay slot the move would run
             // after the test, and the branch would go by the old flag.
             t.Src("T:  nop;;\n    alu a = b, SampleFlags;;\n    seq if z==true then goto L, flush;;\n    "
                   "nop;;\n"
                   "L:  seq end;;\n");
         },
         false},
        {"the return address the call writes",
         [](Flush_Test& t) {
             // The call writes ReturnAddr itself. Moved behind it, the assignment would overwrite
             // the address just saved, and G would return to whatever a holds.
             t.Src("T:  nop;;\n    alu ReturnAddr = a;;\n    seq call G, flush;;\n    seq end;;\n");
             t.FnStart("G");
             t.Src("G:  seq return, flush;;\n");
             t.FnEnd();
         },
         false},
        {"a register both load",
         [](Flush_Test& t) {
             // The return's own opcode loads p as well. In order, p ends up with the word at 13
             // and then the word at 9; swapped, the word at 13 would be left in p.
             t.Function(
                 "    ram p = *((channel int24 *) 13);;\n    ram p = *((channel int24 *) 9); seq return, "
                 "flush;;\n");
         },
         false},
        {"one RAM word both access",
         [](Flush_Test& t) {
             // The load beside the return reads the word the store before it writes. With the
             // store in the slot, diob would get the old value.
             t.Function(
                 "    ram *((channel int24 *) 9) = p;;\n    ram diob = *((channel int24 *) 9); seq return, "
                 "flush;;\n");
         },
         false},
        {"another RAM word",
         [](Flush_Test& t) {
             // The same store and load as in the case before, but at 13 and 9. Neither sees the
             // other's word, so their order makes no difference.
             t.Function("    ram *((channel int24 *) 13) = p;;\n    ram diob = *((channel int24 *) 9); seq "
                        "return, flush;;\n");
         },
         true},
        {"a channel operation beside a channel field",
         [](Flush_Test& t) {
             // Unlike the next case, the first opcode sets up the pin and the action unit, not
             // just a flag, and so it must stay before the other channel operation.
             t.Function(
                 "    chan FutureOutputPin high on matchA, ActionUnitA: tcr2 >= match, capture tcr1;;\n"
                 "    chan set ChannelFlag0; seq return, flush;;\n");
         },
         false},
        {"flag control beside a channel field",
         [](Flush_Test& t) {
             // Both opcodes set channel flags, but different ones, 1 and 0, so the result is the
             // same in either order.
             t.Function("    chan set ChannelFlag1;;\n    chan set ChannelFlag0; seq return, flush;;\n");
         },
         true},
        {"a divide",
         [](Flush_Test& t) {
             // The goto and its target are those of the first case; only the divide in place of
             // the move keeps the slot empty.
             t.Function("    alu mac = a / ((u24) p);;\n    seq goto R, flush;;\nR:  seq return, flush;;\n");
         },
         false},
        {"a semaphore the branch tests",
         [](Flush_Test& t) {
             // The branch tests the outcome of the lock right before it. In the slot the lock
             // would be tried only after the test.
             t.Src("T:  nop;;\n    ram lock semaphore 2;;\n    seq if SemaphoreLock==true then goto L, "
                   "flush;;\n"
                   "    nop;;\nL:  seq end;;\n");
         },
         false},
        {"a coherent pair",
         [](Flush_Test& t) {
             // The store is the second half of the pair. Moved into the slot, it would have the
             // goto between itself and the load, and the two RAM accesses would no longer follow
             // each other.
             t.Src("T:  nop;;\n");
             t.Coherent();
             t.Src("    ram p = *((channel int24 *) 9);;\n    ram *((channel int24 *) 13) = p;;\n");
             t.Opt().CloseTaggedRegionLinkTime(nullptr);
             t.Src("    seq goto L, flush;;\n    nop;;\nL:  seq end;;\n");
         },
         false},
        {"a branch right after a label others jump to",
         [](Flush_Test& t) {
             t.Src("T:  seq if z==true then goto M, flush;;\n    alu a = b;;\nM:  seq goto L, flush;;\n    "
                   "nop;;\n"
                   "L:  seq end;;\n");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        c.build(*this);
        Prepare();
        // The first flushed branch of the code under test (the thread's call to it aside).
        Atom* branch = nullptr;
        // Programs written by Function start with the thread's call to F, which is flushed too.
        // Without the test for a call the loop would pick it every time.
        for (Atom* a = optimizer->First(); a && !branch; a = a->next)
            if (a->IsOpcode() && a->opcode && IsFlushedBranch(*a->opcode) &&
                !a->opcode->HasValue(EIV_JC_CALL))
                branch = a;
        // In this case the call is the branch under test, so the choice made by the loop, the
        // return in G, is replaced.
        if (std::string(c.what) == "the return address the call writes")
            branch = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_JC_CALL); });
        ASSERT_NE(branch, nullptr);
        const Snapshot kept(*optimizer);
        // Calls the step for one branch directly and not through OptFlush, so that neither another
        // branch nor a fill from the target can affect the result.
        const int32_t result = optimizer->FlushUpward(branch);
        EXPECT_EQ(result == 0, c.filled);
        if (c.filled) {
            EXPECT_TRUE(branch->opcode->HasValue(EIV_FLS_NO_FLUSH));
            EXPECT_EQ(Eliminated("Upward").size(), 1u);
        } else {
            // A refusal must leave no trace: the same atoms, kinds and opcodes as before the call.
            kept.ExpectSame(*optimizer);
        }
    }
}

TEST_F(Flush_Test, ATargetOpcodeMovesIntoTheDelaySlotOfAConditionalGoto) {
    // The flags the goto tests keep the opcode before it in place; the target's first opcode is harmless
    // on the way that falls through, which is the shorter.
    const char* body = "T:  nop;;\n    alu a = b, SampleFlags;;\n    seq if z==true then goto L, flush;;\n"
                       "    alu d = sr;;\n    seq end;;\nL:  alu b = a;;\n    alu d = b;;\n    seq end;;\n";
    // After the goto the way to L takes three opcodes and the fall-through two. With b = a in the
    // slot it runs on both ways: the fall-through grows to three, and the way to L is still three,
    // now counting the slot. Nothing on the fall-through reads b.
    Src(body);
    Prepare();
    Atom* branch = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_JC_GOTO); });
    // The move before the goto only reads b, so the first opcode with b as its destination is the
    // one at L.
    Atom* target = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_ABD_B); });
    ASSERT_NE(target, nullptr);
    // Remembers the address of the opcode object, to show below that the slot's atom gets this
    // very object and not a copy.
    const ETpuOpcode* moving = target->opcode.get();
    EXPECT_EQ(optimizer->OptFlush(), 0);
    EXPECT_TRUE(branch->opcode->HasValue(EIV_FLS_NO_FLUSH));
    // OptFlush could have used either direction; that no such tag exists shows the slot was filled
    // from the target.
    EXPECT_TRUE(Eliminated("Upward").empty());
    const std::vector<Atom*> gone = Eliminated("Downward");
    ASSERT_EQ(gone.size(), 1u);
    // The atom at L stays in the chain as the tag, while its opcode now belongs to another atom in
    // the slot.
    EXPECT_EQ(gone[0], target);
    Atom* slot = branch->next;
    while (slot && !slot->IsOpcode())
        slot = slot->next;
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->opcode.get(), moving);
    EXPECT_EQ(slot->opcode->SourceLine(), branch->opcode->SourceLine());
}

TEST_F(Flush_Test, WhatKeepsTheTargetOpcodeInPlace) {
    struct Case {
        const char* what;
        const char* source;
    };
    // A join can be entered without passing the goto, so that way would lose the opcode. A RAM
    // write or a changed b would be wrong on the way that falls through. In the last case the
    // target's way has two opcodes and the fall-through four, so a filled slot would make the
    // longer way five.
    const std::vector<Case> cases = {
        // The first fork after it is that of the conditional opcode behind the goto, not the goto's.
        {"an unconditional goto before an if-skip",
         "T:  nop;;\n    alu a = b, SampleFlags;;\n    seq if z==true then goto M, flush;;\n    seq goto L, "
         "flush;;\n"
         "M:  alu if z then d = sr;;\n    alu cReg = a;;\n    seq end;;\nL:  alu b = a;;\n    alu d = b;;\n"
         "    seq end;;\n"},
        {"the target is a join", "T:  nop;;\n    alu a = b, SampleFlags;;\n    seq if z==true then goto L, "
                                 "flush;;\n    seq goto L, flush;;\n"
                                 "L:  alu b = a;;\n    alu d = b;;\n    seq end;;\n"},
        {"the target writes RAM",
         "T:  nop;;\n    alu a = b, SampleFlags;;\n    seq if z==true then goto L, flush;;\n    alu d = "
         "sr;;\n"
         "    seq end;;\nL:  ram *((channel int24 *) 9) = p;;\n    alu d = b;;\n    seq end;;\n"},
        {"the fall-through reads what the target writes",
         "T:  nop;;\n    alu a = b, SampleFlags;;\n    seq if z==true then goto L, flush;;\n    alu d = b;;\n"
         "    seq end;;\nL:  alu b = a;;\n    alu d = b;;\n    seq end;;\n"},
        // The marks do not show the MAC registers a divide writes, which the way that falls through
        // reads after the join.
        {"the target starts a divide", "T:  nop;;\n    alu a = b, SampleFlags;;\n    seq if z==true then "
                                       "goto L, flush;;\n    alu d = sr;;\n"
                                       "    seq goto J, flush;;\nL:  alu mac = a / ((u24) p);;\n    alu d = "
                                       "b;;\nJ:  seq if MacBusy==true then "
                                       "goto J, flush;;\n    alu p = macl;;\n    seq end;;\n"},
        {"the target is the shorter way",
         "T:  nop;;\n    alu a = b, SampleFlags;;\n    seq if z==true then goto L, flush;;\n    alu d = "
         "sr;;\n"
         "    alu d = sr;;\n    alu d = sr;;\n    seq end;;\nL:  alu b = a;;\n    seq end;;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Src(c.source);
        Prepare();
        // The goto to L.
        Atom* branch = FirstWith([](const ETpuOpcode& op) {
            // GetBranchLabel sets both pointers and returns 0 on success. The order of the
            // conditions matters, since name may be turned into a string only after that. Choosing
            // by label is needed because the first case has a goto M ahead of the goto L.
            const char* scope = nullptr;
            const char* name = nullptr;
            return op.HasValue(EIV_JC_GOTO) && etpu_fit::GetBranchLabel(op, scope, name) == 0 &&
                   std::string(name) == "L";
        });
        ASSERT_NE(branch, nullptr);
        const Snapshot kept(*optimizer);
        // Called directly, because OptFlush might fill the slot from above; a return of 1 means
        // nothing was moved.
        EXPECT_EQ(optimizer->FlushDownward(branch), 1);
        kept.ExpectSame(*optimizer);
    }
}

TEST_F(Flush_Test, FlushIsIdleInDebugModeAndWhereTheUnitTurnsItOff) {
    // A harmless move before a flushed goto, as in the first test, where the slot gets filled.
    // That nothing happens here is therefore due to the settings.
    const char* source = "T:  nop;;\n    alu a = b;;\n    seq goto L, flush;;\n    nop;;\nL:  seq end;;\n";
    linker.optimizationMode = LINK_OPT_DEBUG;
    Src(source);
    Prepare();
    const Snapshot debug(*optimizer);
    EXPECT_EQ(optimizer->OptFlush(), 1);
    debug.ExpectSame(*optimizer);

    // Fresh() does not reset the linker, so debug mode has to be taken back by hand. Otherwise the
    // second half would pass because of the mode and not because of the unit.
    linker.optimizationMode = LINK_OPT_NORMAL;
    Fresh();
    // The unit's tag comes first, then its disable bit, then the code, so that the code lies in
    // the unit that turns the optimisation off.
    optimizer->AddTagAtomLinkTime(nullptr, AT_NEW_UNIT);
    // 15 is the same number under which the first test counts filled slots.
    ASSERT_EQ(optimizer->SetUnitOptDisableBit(15), 0);
    Src(source);
    Prepare();
    const Snapshot unit(*optimizer);
    EXPECT_EQ(optimizer->OptFlush(), 1);
    unit.ExpectSame(*optimizer);
}

using Flush_Death_Test = Flush_Test;

// A conditional goto's fork with a third way out is unrecoverable.
TEST_F(Flush_Death_Test, AThirdWayOutOfTheForkIsUnrecoverable) {
    // The program from the test that fills the slot from the target, so the step gets as far as
    // looking at the fork.
    Src("T:  nop;;\n    alu a = b, SampleFlags;;\n    seq if z==true then goto L, flush;;\n    alu d = sr;;\n"
        "    seq end;;\nL:  alu b = a;;\n    alu d = b;;\n    seq end;;\n");
    Prepare();
    Atom* branch = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_JC_GOTO); });
    // The fork is an atom of its own somewhere behind the goto, and atoms that are no fork are
    // passed over.
    Atom* fork = branch->next;
    while (fork && !fork->IsFork())
        fork = fork->next;
    ASSERT_NE(fork, nullptr);
    // The fork already has its two ways, to L and past the goto. This adds a third, to the end of
    // the chain.
    Atom::AddPath(EP_NEXT, fork, optimizer->Last(), 1, nullptr);
    // The block runs in a child process, so its exit does not end the test program. The expected
    // text is matched against stderr, hence stdout is sent there. With stdin closed, a read from
    // it cannot wait for input. Should FlushDownward return, exit code 0 makes the test fail.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            optimizer->FlushDownward(branch);
            std::exit(0);
        },
        testing::ExitedWithCode(1),
        "Unrecoverable Error:\n\tFork following seq-if was not expected from seq-if");
}

// ------------------------------------------------------------------------------------------------
// RAR Chunk and region removal

class Rar_Test : public Flush_Test {
public:
    // Wraps the source in an opening and a closing tag of the same name. A saveOrRestore of 1
    // marks a save and 2 a restore; the types are those listed in the table of
    // ARegionLosesTheOpcodesOfItsKind.
    void Region(const char* name, int32_t type, int32_t saveOrRestore, const std::string& source) {
        optimizer->OpenSaveRestoreRegionLinkTime(name, type, saveOrRestore);
        Src(source);
        optimizer->CloseTaggedRegionLinkTime(name);
    }
    // A function that saves and restores its return address around the body.
    void SavingFunction(const std::string& body) {
        // The body should not touch ReturnAddr itself, because the test finds the save and the
        // restore as the first opcodes that read and write it. G is written in any case, so that a
        // body can call it.
        Src("T:  seq call F, flush;;\n    seq end;;\n");
        FnStart("F");
        Src("F:  nop;;\n");
        Region("S", 1, 1, "    alu b = ReturnAddr;;\n");
        Src(body);
        Region("R", 1, 2, "    alu ReturnAddr = b;;\n");
        Src("    seq return, flush;;\n");
        FnEnd();
        FnStart("G");
        Src("G:  seq return, flush;;\n");
        FnEnd();
    }
};

TEST_F(Rar_Test, AFunctionThatKeepsItsReturnAddressLosesItsSaveAndRestore) {
    struct Case {
        const char* what;
        std::function<void(Rar_Test&)> build;
        bool removed;
    };
    // A leaf leaves ReturnAddr alone, so saving it is pointless. A call to G overwrites it, and
    // without the restore F would return to the place after that call.
    const std::vector<Case> cases = {
        {"a leaf", [](Rar_Test& t) { t.SavingFunction("    alu a = sr;;\n"); }, true},
        {"a call in between", [](Rar_Test& t) { t.SavingFunction("    seq call G, flush;;\n"); }, false},
        {"an optimisation-disable region around the restore",
         [](Rar_Test& t) {
             // Written out and not built by SavingFunction, because the disable tags must enclose
             // the restore alone. The save lies outside them and still has to stay, as the restore
             // that is kept reads b.
             t.Src("T:  seq call F, flush;;\n    seq end;;\n");
             t.FnStart("F");
             t.Src("F:  nop;;\n");
             t.Region("S", 1, 1, "    alu b = ReturnAddr;;\n");
             t.Opt().AddTagAtomLinkTime(nullptr, AT_OPT_DISABLE_BEGIN);
             t.Region("R", 1, 2, "    alu ReturnAddr = b;;\n");
             t.Opt().AddTagAtomLinkTime(nullptr, AT_OPT_DISABLE_END);
             t.Src("    seq return, flush;;\n");
             t.FnEnd();
         },
         false},
        {"a unit that turns the optimisation off",
         [](Rar_Test& t) {
             // As with the flush, the unit's tag and its bit come before any code; 4 is the number
             // under which this optimisation is counted.
             t.Opt().AddTagAtomLinkTime(nullptr, AT_NEW_UNIT);
             t.Opt().SetUnitOptDisableBit(4);
             t.SavingFunction("    alu a = sr;;\n");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        c.build(*this);
        Prepare();
        // Taken anew for each case, since the removals of the leaf case are still in the linker's
        // counter.
        const int32_t before = Eliminations(4);
        // ReturnAddr as a source marks the save and as a destination the restore. Both are looked
        // up before the pass, as afterwards they may be tags.
        Atom* save = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_ABS_RETURNADDR); });
        Atom* restore = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_ABD_RETURNADDR); });
        ASSERT_NE(save, nullptr);
        ASSERT_NE(restore, nullptr);
        EXPECT_EQ(optimizer->OptRarChunk(), c.removed ? 0 : 1);
        EXPECT_EQ(save->IsTagOf(AT_ELIMINATED), c.removed);
        EXPECT_EQ(restore->IsTagOf(AT_ELIMINATED), c.removed);
        // The save and the restore count separately, hence two for one function.
        EXPECT_EQ(Eliminations(4), before + (c.removed ? 2 : 0));
    }
}

TEST_F(Rar_Test, ANonVolatileRestoreTakesItsSavesAlong) {
    Src("T:  seq call F, flush;;\n    seq end;;\n");
    FnStart("F");
    Src("F:  nop;;\n");
    // The save and the restore share the name N, which ties them together. The later save O has
    // the same type, so only its name can keep it from being removed.
    Region("N", 3, 1, "    alu b = a;;\n");
    Src("    alu d = sr;;\n");
    Region("N", 3, 2, "    alu a = b;;\n");
    Region("O", 3, 1, "    alu cReg = a;;\n");
    Src("    seq return, flush;;\n");
    FnEnd();
    Prepare();
    // Looks for the opening tag of the restore, the only one in this program; the removal starts
    // from there.
    Atom* restoreTag = nullptr;
    for (Atom* a = optimizer->First(); a; a = a->next)
        if (a->IsTagOf(AT_SAVE_RESTORE_REGION) && a->regionSaveOrRestore == 2 && a->regionOpenClose == 1)
            restoreTag = a;
    ASSERT_NE(restoreTag, nullptr);
    // Each destination register occurs once in the program, so it is enough to identify the
    // opcode.
    Atom* save = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_ABD_B); });
    Atom* restore = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_ABD_A); });
    Atom* body = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_ABD_D); });
    Atom* other = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_ABD_CREG); });
    int32_t counter = 0;
    // Starting at the restore, the removal also takes the save further up. The counter rises by
    // one for each opcode removed, here two; tags and the code in between do not count.
    EXPECT_EQ(optimizer->EliminateRegion(restoreTag, 16, counter), 0);
    EXPECT_EQ(counter, 2);
    EXPECT_TRUE(save->IsTagOf(AT_ELIMINATED));
    EXPECT_TRUE(restore->IsTagOf(AT_ELIMINATED));
    EXPECT_TRUE(body->IsOpcode());
    EXPECT_TRUE(other->IsOpcode()); // a save region of another name
}

// What a region's removal takes, by its type: of the same three opcodes, only those of the type's kind.
TEST_F(Rar_Test, ARegionLosesTheOpcodesOfItsKind) {
    struct Case {
        const char* what;
        int32_t type;
        std::vector<bool> removed; // the move from RAR, the indexed store, the ALU operation
    };
    // Type 3 takes whatever lies in the region, types 1 and 2 only the opcode of their own kind,
    // and type 4 none. The call returns 0 even when nothing was removed.
    const std::vector<Case> cases = {
        {"RAR", 1, {true, false, false}},
        {"local var", 2, {false, true, false}},
        {"non vol save", 3, {true, true, true}},
        {"StackFrame", 4, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Src("T:  nop;;\n");
        Region("X", c.type, 1,
               "    alu b = ReturnAddr;;\n    ram *((int32 *) diob) = p_31_0;;\n    alu a = sr;;\n");
        Src("    seq end;;\n");
        Prepare();
        Atom* open = nullptr;
        // The first region tag in the chain is the opening one. The next is its close, so the loop
        // below collects just the opcodes in between.
        for (Atom* a = optimizer->First(); a && !open; a = a->next)
            if (a->IsTagOf(AT_SAVE_RESTORE_REGION))
                open = a;
        std::vector<Atom*> ops;
        for (Atom* a = open->next; a && !a->IsTagOf(AT_SAVE_RESTORE_REGION); a = a->next)
            if (a->IsOpcode())
                ops.push_back(a);
        ASSERT_EQ(ops.size(), 3u);
        int32_t counter = 0;
        // The number passed is 4 for each type, so the differences come from the type of the
        // region alone.
        EXPECT_EQ(optimizer->EliminateRegion(open, 4, counter), 0);
        std::vector<bool> removed;
        // The collected pointers remain usable, because an eliminated opcode stays in the chain as
        // a tag.
        for (const Atom* a : ops)
            removed.push_back(a->IsTagOf(AT_ELIMINATED));
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(counter, static_cast<int32_t>(std::count(c.removed.begin(), c.removed.end(), true)));
    }
}

using Rar_Death_Test = Rar_Test;

TEST_F(Rar_Death_Test, BrokenRegionsAreFatal) {
    // There is no FnStart here, so the non-volatile restore lies in a plain thread, which the
    // second of the checks below depends on.
    Src("T:  nop;;\n");
    Region("N", 3, 2, "    alu a = b;;\n");
    Src("    seq end;;\n");
    Prepare();
    Atom* open = nullptr;
    // Keeps the first region tag, the opening one. The atom after it is not a region's opening,
    // which the last check uses.
    for (Atom* a = optimizer->First(); a; a = a->next)
        if (a->IsTagOf(AT_SAVE_RESTORE_REGION) && !open)
            open = a;
    int32_t counter = 0;
    EXPECT_FATAL(optimizer->EliminateRegion(optimizer->First(), 4, counter),
                 "Non REGION passed as region elimination starting point");
    EXPECT_FATAL(optimizer->EliminateRegion(open, 4, counter),
                 "A non volatile regions found in a non 'C' function???");
    EXPECT_FATAL(optimizer->DecrementSaveState(open, open->next),
                 "Incorrect region passed to Optimizer::DecrementSaveState()");
}

// What the removal of a non-volatile restore finds broken in its function: a save of the same name whose
// bounds are lost (another region opens inside it, which the pairing check lets pass), a state-base
// restore without its close (which that check does not look at), or a state-base restore that does not
// start with the save-state opcode.
TEST_F(Rar_Death_Test, BrokenRegionsBesideANonVolatileRestoreAreFatal) {
    // The other function writes the broken region into F ahead of a sound restore, and text is the
    // message the removal of that restore must end with.
    struct Case {
        const char* what;
        std::function<void(Rar_Test&)> other;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"a save with a region inside",
         [](Rar_Test& t) {
             // The outer save N is closed properly, but R opens before that close, so the search
             // for the end of N meets another region first.
             t.Opt().OpenSaveRestoreRegionLinkTime("N", 3, 1);
             t.Region("R", 1, 1, "    alu b = ReturnAddr;;\n");
             t.Src("    alu a = b;;\n");
             t.Opt().CloseTaggedRegionLinkTime("N");
         },
         "Unable to find NonVolatile Region Bounds"},
        {"a state-base restore without its close",
         [](Rar_Test& t) {
             // Opened and never closed: the code after it, including the restore N, follows
             // without a closing tag for S.
             t.Opt().OpenSaveRestoreRegionLinkTime("S", 5, 2);
             t.Src("    alu a = b;;\n");
         },
         "Unable to find StateRestore Region Bounds"},
        {"a state-base restore without the save-state opcode",
         [](Rar_Test& t) { t.Region("S", 5, 2, "    alu a = b;;\n"); },
         "A RAR or NVM has been removed, but unable to decrement the SaveState???"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Src("T:  seq call F, flush;;\n    seq end;;\n");
        FnStart("F");
        Src("F:  nop;;\n");
        c.other(*this);
        Region("N", 3, 2, "    alu d = sr;;\n");
        Src("    seq return, flush;;\n");
        FnEnd();
        Prepare();
        Atom* restore = nullptr;
        // Asks for type, restore and opening together, since the first case holds a save that is
        // also of type 3 and named N.
        for (Atom* a = optimizer->First(); a; a = a->next)
            if (a->IsTagOf(AT_SAVE_RESTORE_REGION) && a->regionOpenClose == 1 && a->regionType == 3 &&
                a->regionSaveOrRestore == 2)
                restore = a;
        ASSERT_NE(restore, nullptr);
        int32_t counter = 0;
        EXPECT_FATAL(optimizer->EliminateRegion(restore, 4, counter), c.text);
    }
}

// ------------------------------------------------------------------------------------------------
// Coherency Fixup

TEST_F(Flush_Test, TheIdleOpcodeDoesNothing) {
    // First the cracked opcode is asked directly, then an atom made from the same word, because
    // the passes go by the atom's read and write marks and not by these queries.
    ETpuOpcode op;
    op.CrackOpcode(0x4FFFFFFF, false);
    EXPECT_FALSE(etpu_fit::HasAluSubInstr(op));
    EXPECT_FALSE(etpu_fit::HasRamSubInstr(op));
    EXPECT_FALSE(etpu_fit::HasChannelSubInstr(op));
    EXPECT_FALSE(etpu_fit::HasFlowSubInstr(op));
    EXPECT_FALSE(etpu_fit::WritesChannelOrRam(op));
    // Nor does an atom of it read or write anything.
    optimizer->AddOpcodeAtomLinkTime(0x4FFFFFFF, "Scope", "t.sta", 1, false);
    Atom* a = optimizer->Last();
    // Marks a single atom, so the chain needs no paths and Prepare is not called. 0 is the result
    // even though there is nothing to mark.
    EXPECT_EQ(optimizer->BuildResourceStates(a), 0);
    // The bounds are inclusive: 44 resources, 0 to 43.
    for (int32_t r = 0; r <= 43; ++r) {
        EXPECT_FALSE(a->IsRead(r)) << r;
        EXPECT_FALSE(a->IsWritten(r)) << r;
    }
}

TEST_F(Flush_Test, ACoherentPairAfterARamAccessGetsAnIdleOpcodeBeforeIt) {
    struct Case {
        const char* what;
        const char* before; // code before the region, after the thread's label
        bool inserted;
    };
    // With the join, neither way in has a RAM access, yet the idle opcode is still wanted: a join
    // right before the pair is treated like a RAM access. An ALU operation already keeps the pair
    // apart from earlier accesses.
    const std::vector<Case> cases = {
        {"after a RAM access", "    ram p = *((channel int24 *) 5);;\n", true},
        {"after an ALU operation", "    alu a = b;;\n", false},
        {"at the start of a thread", "", false},
        {"after a join", "    seq if z==true then goto J, flush;;\n    alu a = b;;\nJ:\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        // The label stands on a line of its own, so that with an empty before the region starts
        // directly at the thread's entry.
        Src(std::string("T:\n") + c.before);
        Coherent();
        Src("    ram diob = *((channel int24 *) 9);;\n    ram *((channel int24 *) 13) = diob;;\n");
        optimizer->CloseTaggedRegionLinkTime(nullptr);
        Src("    seq end;;\n");
        Thread("T");
        Prepare();
        Atom* start = nullptr;
        for (Atom* a = optimizer->First(); a; a = a->next)
            if (a->IsTagOf(AT_COHERENT_START))
                start = a;
        // Asks for a read into diob, not just any read, because the first case also reads RAM into
        // p before the pair.
        Atom* first = FirstWith(
            [](const ETpuOpcode& op) { return op.HasValue(EIV_RW_READ) && op.HasValue(EIV_PD_DIOB); });
        // Kept from before the pass, to show afterwards that the new atoms went in right here.
        const Atom* before = start->prev;
        EXPECT_EQ(optimizer->OptCoherencyFixup(), c.inserted ? 0 : 1);
        if (c.inserted) {
            // The order must now be: the old neighbour, the idle opcode, a spacer, the region's
            // start. The idle opcode thus lies outside the pair.
            ASSERT_TRUE(start->prev->IsTagOf(AT_SPACER));
            const Atom* idle = start->prev->prev;
            ASSERT_TRUE(idle->IsOpcode());
            EXPECT_EQ(idle->subInstrType, 4);
            uint32_t word = 0;
            // Packs the cracked fields back into a word, which proves that the inserted opcode can
            // be encoded and not just that its fields look right.
            ASSERT_EQ(etpu_fit::FitCracked(*idle->opcode, word), 0);
            EXPECT_EQ(word, 0x4FFFFFFFu);
            // The idle opcode has no source of its own and takes the position of the first opcode
            // of the pair.
            EXPECT_EQ(idle->opcode->SourceLine(), first->opcode->SourceLine());
            EXPECT_EQ(idle->prev, before);
        } else {
            EXPECT_EQ(start->prev, before);
        }
        EXPECT_EQ(console, "");
    }
}

TEST_F(Flush_Test, BrokenCoherentRegionsAreReportedAndLeftAlone) {
    struct Case {
        const char* what;
        const char* region;
        int32_t id;
        const char* text;
        int32_t line; // of the opcode reported (in the region's own source), or of the region's tag
    };
    const std::vector<Case> cases = {
        {"the first opcode has no RAM access", "    alu a = b;;\n    ram diob = *((channel int24 *) 9);;\n",
         52230, "The first opcode in a coherent region MUST be a RAM, but is not", 1},
        {"the second opcode has no RAM access", "    ram diob = *((channel int24 *) 9);;\n    alu a = b;;\n",
         52230, "The second opcode in a coherent region MUST be a RAM, but is not", 2},
        {"only one opcode", "    ram diob = *((channel int24 *) 9);;\n", 54347,
         "A invalid coherency region found (only one opcode)", 7},
        {"the second opcode may be skipped",
         "    ram diob = *((channel int24 *) 9);;\n    alu if z then a = b;;\n    ram p = *((channel int24 "
         "*) 5);;\n",
         17561, "Both opcodes in a coherent regions must always execute", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        // This RAM access right before the region would earn a sound pair an idle opcode. That
        // nothing is inserted is therefore due to the broken region.
        Src("T:  ram p = *((channel int24 *) 5);;\n");
        // The region's tag has the position the object gives it.
        optimizer->OpenTaggedRegionLinkTime("C", AT_COHERENT_START, "r.sta", 7);
        Src(c.region);
        optimizer->CloseTaggedRegionLinkTime("C");
        Src("    seq end;;\n");
        Prepare();
        const Snapshot kept(*optimizer);
        // 1 means the chain was left as it was; the fault itself shows only on the console.
        EXPECT_EQ(optimizer->OptCoherencyFixup(), 1);
        kept.ExpectSame(*optimizer);
        // Compares the whole list, so a second message for the same region would fail the test as
        // well.
        EXPECT_EQ(link_test::MessageIds(console), std::vector<int32_t>{c.id}) << console;
        EXPECT_NE(console.find(c.text), std::string::npos) << console;
        if (c.line > 0) {
            // Only 54347 is placed at the region's tag in r.sta; the other messages point at an
            // opcode, which comes from t.sta.
            const std::string file = c.id == 54347 ? "r.sta" : "t.sta";
            EXPECT_NE(console.find("file \"" + file + "\" line " + std::to_string(c.line)), std::string::npos)
                << console;
        }
    }

    // The second opcode is also entered from elsewhere: a join right before it.
    Fresh();
    // The goto to L enters between the two accesses, so on that way the second runs without the
    // first. This breaks the same rule as an opcode that may be skipped, hence the same message
    // number below.
    Src("T:  alu a = b, SampleFlags;;\n    seq if z==true then goto L, flush;;\n");
    optimizer->OpenTaggedRegionLinkTime("C", AT_COHERENT_START, "r.sta", 7);
    Src("    ram diob = *((channel int24 *) 9);;\nL:  ram p = *((channel int24 *) 5);;\n");
    optimizer->CloseTaggedRegionLinkTime("C");
    Src("    seq end;;\n");
    Prepare();
    {
        const Snapshot joined(*optimizer);
        EXPECT_EQ(optimizer->OptCoherencyFixup(), 1);
        joined.ExpectSame(*optimizer);
        EXPECT_EQ(link_test::MessageIds(console), std::vector<int32_t>{17561}) << console;
    }

    // A unit that turns the fixup off keeps even a broken region without a word.
    Fresh();
    optimizer->AddTagAtomLinkTime(nullptr, AT_NEW_UNIT);
    // 17 turns off this fixup for the unit, and with it the checks on the region.
    ASSERT_EQ(optimizer->SetUnitOptDisableBit(17), 0);
    Src("T:  ram p = *((channel int24 *) 5);;\n");
    Coherent();
    // Without the unit's bit this region would be reported with 52230, as its first opcode is an
    // ALU operation.
    Src("    alu a = b;;\n    ram diob = *((channel int24 *) 9);;\n");
    optimizer->CloseTaggedRegionLinkTime(nullptr);
    Src("    seq end;;\n");
    Prepare();
    const Snapshot kept(*optimizer);
    EXPECT_EQ(optimizer->OptCoherencyFixup(), 1);
    kept.ExpectSame(*optimizer);
    EXPECT_EQ(console, "");
}

// ------------------------------------------------------------------------------------------------
// Against the simulator

sim_check::Sim_Case SimProgram(const std::string& name) {
    // Source and command file share the name: "slots" gives slots.sta and slots.cmd. The RAM range
    // compared, 0x100 to 0x13F, spans 64 addresses with both ends counted.
    sim_check::Sim_Case c;
    c.name = name;
    c.source = name + ".sta";
    c.setup = name + ".cmd";
    c.pins = {0};
    c.runUs = 32;
    c.ramFirst = 0x100;
    c.ramLast = 0x13F;
    return c;
}

// One fault per line for the failure text; an empty list gives an empty string.
std::string Lines(const std::vector<std::string>& faults) {
    std::string text;
    for (const std::string& f : faults)
        text += f + "\n";
    return text;
}

// Filled delay slots: the same pins and parameter RAM as the unoptimised link, every thread as long or
// shorter, and the thread with the slots shorter by one step per slot on its longest way.
TEST(Flush_Sim_Test, FilledDelaySlotsRunAsTheUnoptimisedCode) {
    // The first variant switches on one set of optimisations through its option, the second is the
    // full optimisation.
    const sim_check::Variant flush{"OptEn=0xF100", {"-OptEn=0xF100"}, {}};
    const sim_check::Sim_Result r = sim_check::Check(SimProgram("slots"), {flush, sim_check::Optimised()});
    EXPECT_TRUE(r.faults.empty()) << Lines(r.faults);
    // Run 0 is the unoptimised link and the variants follow in the order given, so two variants
    // make three runs. The check must be fatal, as the lines below index into them.
    ASSERT_EQ(r.runs.size(), 3u);
    const sim_check::Thread_Length* before = r.runs[0].Find("Slots::Match");
    const sim_check::Thread_Length* after = r.runs[1].Find("Slots::Match");
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_LT(after->steps, before->steps);
    // The two figures for the thread's length have to agree after the slots were filled, not just
    // be smaller than before.
    EXPECT_EQ(after->foundSteps, after->steps);
    // Makes sure that pairs were compared at all; an empty comparison would report no faults
    // either.
    EXPECT_GT(r.runs[1].checkedPairs, 0);
}

// The return-address save and restore of a function go, those of one whose restore lies in a region
// that turns the optimisations off stay: the same pins and parameter RAM, the first caller two steps
// shorter (the save and the restore) and the other thread as long as before.
TEST(Flush_Sim_Test, RarChunkDropsOnlyTheSaveAndRestoreThatNothingNeeds) {
    const sim_check::Sim_Case c = sim_check::ChannelProgram("rar", "rar.sta", 2);
    const sim_check::Sim_Result r =
        sim_check::Check(c, {sim_check::OnlyPass(0x2858, "RAR Chunk"), sim_check::Optimised()});
    EXPECT_TRUE(r.faults.empty()) << Lines(r.faults);
    ASSERT_EQ(r.runs.size(), 3u);
    constexpr int32_t kRarChunk = 4;
    // The unoptimised run must not have an entry for this optimisation, not even one with a count
    // of zero.
    EXPECT_EQ(r.runs[0].eliminated.count(kRarChunk), 0u);
    // Starts at 1, as run 0 is what the others are measured against.
    for (size_t i = 1; i < r.runs.size(); ++i) {
        const sim_check::Variant_Run& run = r.runs[i];
        SCOPED_TRACE(run.variant);
        const auto removed = run.eliminated.find(kRarChunk);
        ASSERT_NE(removed, run.eliminated.end());
        // One save and one restore. Had the pair of the kept function gone too, this would be
        // four.
        EXPECT_EQ(removed->second, 2);
        struct Expect {
            const char* thread;
            bool shorter;
        };
        for (const Expect& e : {Expect{"Leaf::Match", true}, Expect{"Kept::Match", false}}) {
            const sim_check::Thread_Length* before = r.runs[0].Find(e.thread);
            const sim_check::Thread_Length* after = run.Find(e.thread);
            ASSERT_NE(before, nullptr) << e.thread;
            ASSERT_NE(after, nullptr) << e.thread;
            // A thread that never ran would prove nothing about the behaviour of the changed code.
            EXPECT_TRUE(after->ran) << e.thread;
            // With this pass alone the lengths are exact: a Leaf thread of 20 steps must come to
            // 18, and a Kept thread of 20 stays at 20. In the full optimisation other passes may
            // save more, so there the same figures are only upper limits.
            if (run.variant == "RAR Chunk")
                EXPECT_EQ(after->steps, before->steps - (e.shorter ? 2 : 0)) << e.thread;
            else
                EXPECT_LE(after->steps, before->steps - (e.shorter ? 2 : 0)) << e.thread;
        }
    }
}

// The idle opcode before a coherent pair: the same pins and parameter RAM, and exactly one step more on
// the thread that holds the pair, which the check reports as the only difference.
TEST(Flush_Sim_Test, TheCoherencyFixupCostsOneStepAndChangesNothingElse) {
    const sim_check::Variant fixup{"OptEn=0x661A", {"-OptEn=0x661A"}, {}};
    // Just one variant here, hence two runs: the unoptimised link and the one with the fixup.
    const sim_check::Sim_Result r = sim_check::Check(SimProgram("coherent"), {fixup});
    ASSERT_EQ(r.runs.size(), 2u);
    const sim_check::Thread_Length* before = r.runs[0].Find("Pair::Match");
    const sim_check::Thread_Length* after = r.runs[1].Find("Pair::Match");
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->steps, before->steps + 1);
    // The extra step is not a RAM access, so the count of those must not change.
    EXPECT_EQ(after->rams, before->rams);
    EXPECT_EQ(after->foundSteps, after->steps);
    // The check counts a thread that became longer as a fault. Unlike in the tests above the list
    // is therefore not empty, and exactly one entry means that pins and RAM gave none.
    ASSERT_EQ(r.faults.size(), 1u) << Lines(r.faults);
    EXPECT_NE(r.faults[0].find("coherent OptEn=0x661A: thread Pair::Match computes"), std::string::npos)
        << r.faults[0];
    EXPECT_NE(r.faults[0].find("longer than"), std::string::npos) << r.faults[0];
}

} // namespace
