// Filling delay slots, dropping return-address saves and guarding coherent pairs, on code the assembler
// writes, prepared, pathed and analysed as the link does it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Optimizer.h"
#include "toolchain/link/optimiser/tests/Pathing_Support.h"

namespace {

using atom_test::Pathing_Test;

// What a chain holds, atom by atom: kind, type, position and the opcode's fields.
struct Snapshot {
    explicit Snapshot(const Optimizer& o) {
        for (const Atom* a = o.First(); a; a = a->next) {
            atoms.push_back(a);
            kinds.push_back(a->atomKind * 1000 + a->atomType * 10 + a->subInstrType);
            opcodes.push_back(a->opcode ? *a->opcode : ETpuOpcode());
        }
    }
    void ExpectSame(const Optimizer& o) const {
        const Snapshot now(o);
        ASSERT_EQ(now.atoms, atoms);
        EXPECT_EQ(now.kinds, kinds);
        for (size_t i = 0; i < atoms.size(); ++i)
            EXPECT_TRUE(etpu_fit::IsSameAs(now.opcodes[i], opcodes[i])) << i;
    }
    std::vector<const Atom*> atoms;
    std::vector<int32_t> kinds;
    std::vector<ETpuOpcode> opcodes;
};

class Flush_Test : public Pathing_Test {
public:
    Optimizer& Opt() { return *optimizer; }
    void Fresh() {
        optimizer = std::make_unique<Optimizer>(linker, settings);
        console.clear();
    }
    // Prepared, pathed and analysed; 0 on success.
    void Prepare() {
        ASSERT_EQ(optimizer->PrepareForAnalysis(), 0) << console;
        ASSERT_EQ(optimizer->BuildResourceRdWrs(), 0);
        ASSERT_EQ(optimizer->BuildResources(), 0);
    }
    // The thread calls F, whose body is the source, and ends.
    void Function(const std::string& body) {
        Src("T:  seq call F, flush;;\n    seq end;;\n");
        FnStart("F");
        Src("F:  nop;;\n" + body);
        FnEnd();
    }
    Atom* FirstWith(const std::function<bool(const ETpuOpcode&)>& test) const {
        for (Atom* a = optimizer->First(); a; a = a->next)
            if (a->IsOpcode() && a->opcode && test(*a->opcode))
                return a;
        return nullptr;
    }
    std::vector<Atom*> Eliminated(const char* note) const {
        std::vector<Atom*> out;
        for (Atom* a = optimizer->First(); a; a = a->next)
            if (a->IsTagOf(AT_ELIMINATED) && a->tagText.find(note) != std::string::npos)
                out.push_back(a);
        return out;
    }
    int32_t Eliminations(int32_t id) const { return linker.optimizations.Row(id).elimCount; }
};

bool IsFlushedBranch(const ETpuOpcode& op) {
    return op.HasValue(EIV_FLS_FLUSH) &&
           (op.HasField(EIF_JC) || op.HasValue(EIV_RTN_RETURN) || op.HasValue(EIV_RD_RETURN));
}

TEST_F(Flush_Test, TheOpcodeBeforeAFlushedGotoMovesIntoItsDelaySlot) {
    Src("T:  nop;;\n    alu a = b;;\n    seq goto L, flush;;\n    nop;;\nL:  alu d = a;;\n    seq end;;\n");
    Prepare();
    Atom* branch = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_JC_GOTO); });
    ASSERT_NE(branch, nullptr);
    const int32_t branchLine = branch->opcode->SourceLine();
    const int32_t before = Eliminations(15);
    EXPECT_EQ(optimizer->OptFlush(), 0);
    EXPECT_TRUE(branch->opcode->HasValue(EIV_FLS_NO_FLUSH));
    // The move now follows the goto, with the goto's position; its old place is an eliminated tag.
    const std::vector<Atom*> gone = Eliminated("Upward");
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_LT(gone[0]->atomNumber, branch->atomNumber);
    Atom* moved = branch->next;
    while (moved && !moved->IsOpcode())
        moved = moved->next;
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(moved->opcode->HasValue(EIV_ABD_A));
    EXPECT_EQ(moved->opcode->SourceLine(), branchLine);
    EXPECT_EQ(moved->subInstrType, 4);
    EXPECT_EQ(moved->movedSubInstr, 1);
    EXPECT_EQ(Eliminations(15), before + 1);
    // Nothing else to do a second time: the goto is no_flush now.
    EXPECT_EQ(optimizer->OptFlush(), 1);
}

TEST_F(Flush_Test, WhatKeepsTheOpcodeBeforeABranchInPlace) {
    struct Case {
        const char* what;
        std::function<void(Flush_Test&)> build;
        bool filled;
    };
    const std::vector<Case> cases = {
        {"a move before a goto",
         [](Flush_Test& t) {
             t.Function("    alu a = b;;\n    seq goto R, flush;;\nR:  seq return, flush;;\n");
         },
         true},
        {"a return after an ALU operation",
         [](Flush_Test& t) { t.Function("    alu a = b;;\n    seq return, flush;;\n"); }, false},
        {"flags the branch tests",
         [](Flush_Test& t) {
             t.Src("T:  nop;;\n    alu a = b, SampleFlags;;\n    seq if z==true then goto L, flush;;\n    "
                   "nop;;\n"
                   "L:  seq end;;\n");
         },
         false},
        {"the return address the call writes",
         [](Flush_Test& t) {
             t.Src("T:  nop;;\n    alu ReturnAddr = a;;\n    seq call G, flush;;\n    seq end;;\n");
             t.FnStart("G");
             t.Src("G:  seq return, flush;;\n");
             t.FnEnd();
         },
         false},
        {"a register both load",
         [](Flush_Test& t) {
             t.Function(
                 "    ram p = *((channel int24 *) 13);;\n    ram p = *((channel int24 *) 9); seq return, "
                 "flush;;\n");
         },
         false},
        {"one RAM word both access",
         [](Flush_Test& t) {
             t.Function(
                 "    ram *((channel int24 *) 9) = p;;\n    ram diob = *((channel int24 *) 9); seq return, "
                 "flush;;\n");
         },
         false},
        {"another RAM word",
         [](Flush_Test& t) {
             t.Function("    ram *((channel int24 *) 13) = p;;\n    ram diob = *((channel int24 *) 9); seq "
                        "return, flush;;\n");
         },
         true},
        {"a channel operation beside a channel field",
         [](Flush_Test& t) {
             t.Function(
                 "    chan FutureOutputPin high on matchA, ActionUnitA: tcr2 >= match, capture tcr1;;\n"
                 "    chan set ChannelFlag0; seq return, flush;;\n");
         },
         false},
        {"flag control beside a channel field",
         [](Flush_Test& t) {
             t.Function("    chan set ChannelFlag1;;\n    chan set ChannelFlag0; seq return, flush;;\n");
         },
         true},
        {"a semaphore the branch tests",
         [](Flush_Test& t) {
             t.Src("T:  nop;;\n    ram lock semaphore 2;;\n    seq if SemaphoreLock==true then goto L, "
                   "flush;;\n"
                   "    nop;;\nL:  seq end;;\n");
         },
         false},
        {"a coherent pair",
         [](Flush_Test& t) {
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
        for (Atom* a = optimizer->First(); a && !branch; a = a->next)
            if (a->IsOpcode() && a->opcode && IsFlushedBranch(*a->opcode) &&
                !a->opcode->HasValue(EIV_JC_CALL))
                branch = a;
        if (std::string(c.what) == "the return address the call writes")
            branch = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_JC_CALL); });
        ASSERT_NE(branch, nullptr);
        const Snapshot kept(*optimizer);
        const int32_t result = optimizer->FlushUpward(branch);
        EXPECT_EQ(result == 0, c.filled);
        if (c.filled) {
            EXPECT_TRUE(branch->opcode->HasValue(EIV_FLS_NO_FLUSH));
            EXPECT_EQ(Eliminated("Upward").size(), 1u);
        } else {
            kept.ExpectSame(*optimizer);
        }
    }
}

TEST_F(Flush_Test, ATargetOpcodeMovesIntoTheDelaySlotOfAConditionalGoto) {
    // The flags the goto tests keep the opcode before it in place; the target's first opcode is harmless
    // on the way that falls through, which is the shorter.
    const char* body = "T:  nop;;\n    alu a = b, SampleFlags;;\n    seq if z==true then goto L, flush;;\n"
                       "    alu d = sr;;\n    seq end;;\nL:  alu b = a;;\n    alu d = b;;\n    seq end;;\n";
    Src(body);
    Prepare();
    Atom* branch = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_JC_GOTO); });
    Atom* target = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_ABD_B); });
    ASSERT_NE(target, nullptr);
    const ETpuOpcode* moving = target->opcode.get();
    EXPECT_EQ(optimizer->OptFlush(), 0);
    EXPECT_TRUE(branch->opcode->HasValue(EIV_FLS_NO_FLUSH));
    EXPECT_TRUE(Eliminated("Upward").empty());
    const std::vector<Atom*> gone = Eliminated("Downward");
    ASSERT_EQ(gone.size(), 1u);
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
    const std::vector<Case> cases = {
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
        Atom* branch = nullptr;
        for (Atom* a = optimizer->First(); a; a = a->next)
            if (a->IsOpcode() && a->opcode && a->opcode->HasValue(EIV_JC_GOTO) && !branch)
                branch = a;
        const Snapshot kept(*optimizer);
        EXPECT_EQ(optimizer->FlushDownward(branch), 1);
        kept.ExpectSame(*optimizer);
    }
}

TEST_F(Flush_Test, FlushIsIdleInDebugModeAndWhereTheUnitTurnsItOff) {
    const char* source = "T:  nop;;\n    alu a = b;;\n    seq goto L, flush;;\n    nop;;\nL:  seq end;;\n";
    linker.optimizationMode = LINK_OPT_DEBUG;
    Src(source);
    Prepare();
    const Snapshot debug(*optimizer);
    EXPECT_EQ(optimizer->OptFlush(), 1);
    debug.ExpectSame(*optimizer);

    linker.optimizationMode = LINK_OPT_NORMAL;
    Fresh();
    optimizer->AddTagAtomLinkTime(nullptr, AT_NEW_UNIT);
    ASSERT_EQ(optimizer->SetUnitOptDisableBit(15), 0);
    Src(source);
    Prepare();
    const Snapshot unit(*optimizer);
    EXPECT_EQ(optimizer->OptFlush(), 1);
    unit.ExpectSame(*optimizer);
}

// ------------------------------------------------------------------------------------------------
// RAR Chunk and region removal

class Rar_Test : public Flush_Test {
public:
    void Region(const char* name, int32_t type, int32_t saveOrRestore, const std::string& source) {
        optimizer->OpenSaveRestoreRegionLinkTime(name, type, saveOrRestore);
        Src(source);
        optimizer->CloseTaggedRegionLinkTime(name);
    }
    // A function that saves and restores its return address around the body.
    void SavingFunction(const std::string& body) {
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
    const std::vector<Case> cases = {
        {"a leaf", [](Rar_Test& t) { t.SavingFunction("    alu a = sr;;\n"); }, true},
        {"a call in between", [](Rar_Test& t) { t.SavingFunction("    seq call G, flush;;\n"); }, false},
        {"an optimisation-disable region around the restore",
         [](Rar_Test& t) {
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
        const int32_t before = Eliminations(4);
        Atom* save = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_ABS_RETURNADDR); });
        Atom* restore = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_ABD_RETURNADDR); });
        ASSERT_NE(save, nullptr);
        ASSERT_NE(restore, nullptr);
        EXPECT_EQ(optimizer->OptRarChunk(), c.removed ? 0 : 1);
        EXPECT_EQ(save->IsTagOf(AT_ELIMINATED), c.removed);
        EXPECT_EQ(restore->IsTagOf(AT_ELIMINATED), c.removed);
        EXPECT_EQ(Eliminations(4), before + (c.removed ? 2 : 0));
    }
}

TEST_F(Rar_Test, ANonVolatileRestoreTakesItsSavesAlong) {
    Src("T:  seq call F, flush;;\n    seq end;;\n");
    FnStart("F");
    Src("F:  nop;;\n");
    Region("N", 3, 1, "    alu b = a;;\n");
    Src("    alu d = sr;;\n");
    Region("N", 3, 2, "    alu a = b;;\n");
    Region("O", 3, 1, "    alu cReg = a;;\n");
    Src("    seq return, flush;;\n");
    FnEnd();
    Prepare();
    Atom* restoreTag = nullptr;
    for (Atom* a = optimizer->First(); a; a = a->next)
        if (a->IsTagOf(AT_SAVE_RESTORE_REGION) && a->regionSaveOrRestore == 2 && a->regionOpenClose == 1)
            restoreTag = a;
    ASSERT_NE(restoreTag, nullptr);
    Atom* save = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_ABD_B); });
    Atom* restore = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_ABD_A); });
    Atom* body = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_ABD_D); });
    Atom* other = FirstWith([](const ETpuOpcode& op) { return op.HasValue(EIV_ABD_CREG); });
    int32_t counter = 0;
    EXPECT_EQ(optimizer->EliminateRegion(restoreTag, 16, counter), 0);
    EXPECT_EQ(counter, 2);
    EXPECT_TRUE(save->IsTagOf(AT_ELIMINATED));
    EXPECT_TRUE(restore->IsTagOf(AT_ELIMINATED));
    EXPECT_TRUE(body->IsOpcode());
    EXPECT_TRUE(other->IsOpcode()); // a save region of another name
}

using Rar_Death_Test = Rar_Test;

TEST_F(Rar_Death_Test, BrokenRegionsAreFatal) {
    Src("T:  nop;;\n");
    Region("N", 3, 2, "    alu a = b;;\n");
    Src("    seq end;;\n");
    Prepare();
    Atom* open = nullptr;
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

// ------------------------------------------------------------------------------------------------
// Coherency Fixup

TEST_F(Flush_Test, TheIdleOpcodeDoesNothing) {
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
    EXPECT_EQ(optimizer->BuildResourceStates(a), 0);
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
    const std::vector<Case> cases = {
        {"after a RAM access", "    ram p = *((channel int24 *) 5);;\n", true},
        {"after an ALU operation", "    alu a = b;;\n", false},
        {"at the start of a thread", "", false},
        {"after a join", "    seq if z==true then goto J, flush;;\n    alu a = b;;\nJ:\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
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
        Atom* first = FirstWith(
            [](const ETpuOpcode& op) { return op.HasValue(EIV_RW_READ) && op.HasValue(EIV_PD_DIOB); });
        const Atom* before = start->prev;
        EXPECT_EQ(optimizer->OptCoherencyFixup(), 0);
        if (c.inserted) {
            ASSERT_TRUE(start->prev->IsTagOf(AT_SPACER));
            const Atom* idle = start->prev->prev;
            ASSERT_TRUE(idle->IsOpcode());
            EXPECT_EQ(idle->subInstrType, 4);
            uint32_t word = 0;
            ASSERT_EQ(etpu_fit::FitCracked(*idle->opcode, word), 0);
            EXPECT_EQ(word, 0x4FFFFFFFu);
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
        int32_t line; // of the opcode reported, in the region's own source
    };
    const std::vector<Case> cases = {
        {"the first opcode has no RAM access", "    alu a = b;;\n    ram diob = *((channel int24 *) 9);;\n",
         52230, "The first opcode in a coherent region MUST be a RAM, but is not", 1},
        {"the second opcode has no RAM access", "    ram diob = *((channel int24 *) 9);;\n    alu a = b;;\n",
         52230, "The second opcode in a coherent region MUST be a RAM, but is not", 2},
        {"only one opcode", "    ram diob = *((channel int24 *) 9);;\n", 54347,
         "A invalid coherency region found (only one opcode)", -3},
        {"the second opcode may be skipped",
         "    ram diob = *((channel int24 *) 9);;\n    alu if z then a = b;;\n    ram p = *((channel int24 "
         "*) 5);;\n",
         17561, "Both opcodes in a coherent regions must always execute", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Src("T:  ram p = *((channel int24 *) 5);;\n");
        Coherent();
        Src(c.region);
        optimizer->CloseTaggedRegionLinkTime(nullptr);
        Src("    seq end;;\n");
        Prepare();
        const Snapshot kept(*optimizer);
        EXPECT_EQ(optimizer->OptCoherencyFixup(), 0);
        kept.ExpectSame(*optimizer);
        EXPECT_EQ(link_test::MessageIds(console), std::vector<int32_t>{c.id}) << console;
        EXPECT_NE(console.find(c.text), std::string::npos) << console;
        if (c.line > 0) {
            EXPECT_NE(console.find("file \"t.sta\" line " + std::to_string(c.line)), std::string::npos)
                << console;
        }
    }

    // A unit that turns the fixup off keeps even a broken region without a word.
    Fresh();
    optimizer->AddTagAtomLinkTime(nullptr, AT_NEW_UNIT);
    ASSERT_EQ(optimizer->SetUnitOptDisableBit(17), 0);
    Src("T:  ram p = *((channel int24 *) 5);;\n");
    Coherent();
    Src("    alu a = b;;\n    ram diob = *((channel int24 *) 9);;\n");
    optimizer->CloseTaggedRegionLinkTime(nullptr);
    Src("    seq end;;\n");
    Prepare();
    const Snapshot kept(*optimizer);
    EXPECT_EQ(optimizer->OptCoherencyFixup(), 0);
    kept.ExpectSame(*optimizer);
    EXPECT_EQ(console, "");
}

} // namespace
