// Redundant RAM reads and register moves on code the assembler writes, split, pathed and analysed as the
// link does it; each result is compared with the words of the program written by hand.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/Setting_Id.h"
#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Optimizer.h"
#include "toolchain/link/optimiser/tests/Pathing_Support.h"
#include "toolchain/link/optimiser/tests/Sim_Check.h"

namespace {

using atom_test::Pathing_Test;

enum : int32_t { P = 15, DIOB = 16, A = 18, B = 19, D = 21, P_31_24 = 37, P_7_0 = 40 };

class Loads_Test : public Pathing_Test {
protected:
    // a, b and sr hold global register variables, so their last values are needed after every end.
    void SetUp() override {
        Pathing_Test::SetUp();
        int32_t n = 0;
        for (int32_t id : {setting_id::ETPU_A, setting_id::ETPU_B, setting_id::ETPU_SR}) {
            auto* g = new Symbol(("g_kept" + std::to_string(n++)).c_str(), 0);
            g->m_isRegister = 1;
            g->m_location = GetRegisterRowFromId(id);
            linker.symbols.GetGlobalTable()->AddSymbol(g);
        }
    }
    // A fresh chain of the source, prepared and analysed; returns its opcodes.
    std::vector<Atom*> Prepared(const std::string& source, bool thread = false, int32_t preload = 2) {
        optimizer = std::make_unique<Optimizer>(linker, settings);
        optimizer->AddTagAtomLinkTime("t.eao", AT_NEW_UNIT);
        std::vector<Atom*> ops = Code(source);
        if (thread) {
            EXPECT_EQ(optimizer->AddPreloadAtom("T", "C", preload, false), 0);
        }
        Minimal(ops);
        EXPECT_EQ(optimizer->PrepareForAnalysis(), 0) << console;
        Analyse();
        return ops;
    }
    // The RAM references as the address fixups leave them: the class (or none) and the offset.
    static void Minimal(const std::vector<Atom*>& ops) {
        for (Atom* a : ops)
            for (int32_t field : {EIF_AID_6_0, EIF_AID_7_0})
                if (a->opcode->HasField(field) && a->opcode->GetFieldSymbol(field) == nullptr)
                    a->opcode->SetFieldSymbol(field, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{
                                                         field == EIF_AID_6_0 ? "C" : "", "", 0}));
    }
    void Analyse() {
        EXPECT_EQ(optimizer->RebuildResourceStates(), 0);
        EXPECT_EQ(optimizer->BuildResources(), 0);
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
    static int32_t Eliminated(const std::vector<Atom*>& ops) {
        int32_t n = 0;
        for (const Atom* a : ops)
            n += a->IsTagOf(AT_ELIMINATED) ? 1 : 0;
        return n;
    }
};

// ---------------------------------------------------------------------------------------------------------
// The register switch.

TEST_F(Loads_Test, TheSwitchRenamesEveryReadOfTheLiveRange) {
    struct Case {
        const char* name;
        const char* source; // the switch starts at the first opcode
        int32_t oldReg, newReg;
        bool ok;
        const char* after; // the program after the switch, when it succeeds
    };
    const Case cases[] = {
        {"two readers, then dead", "    alu a = b + p;;\n    alu d = p;;\n    seq end;;\n", P, DIOB, true,
         "    alu a = b + diob;;\n    alu d = diob;;\n    seq end;;\n"},
        {"the range ends at a full write",
         "    alu a = p;;\n    alu p = b;;\n    alu d = p;;\n    seq end;;\n", P, DIOB, true,
         "    alu a = diob;;\n    alu p = b;;\n    alu d = p;;\n    seq end;;\n"},
        // The bytes of the old register that the write leaves are still read afterwards.
        {"a write of part of the register",
         "    alu a = p;;\n    alu p_7_0 = b;;\n    alu d = p;;\n    seq end;;\n", P, DIOB, false, nullptr},
        {"a write of part of the register, other new register",
         "    alu d = p;;\n    alu p_7_0 = b;;\n    alu sr = p;;\n    seq end;;\n", P, A, false, nullptr},
        // The marks count a reader of p as a reader of p_7_0; no operand names p_7_0 there.
        {"a reader of the whole of which it is a part", "    alu a = b + p;;\n    seq end;;\n", P_7_0, B,
         false, nullptr},
        {"a reader of a part of it", "    alu a = p_7_0;;\n    seq end;;\n", P, DIOB, false, nullptr},
        {"a store of it", "    ram *((channel int24 *) 9) = p;;\n    seq end;;\n", P, DIOB, true,
         "    ram *((channel int24 *) 9) = diob;;\n    seq end;;\n"},
        {"a store of a wider word that holds it", "    ram *((channel int32 *) 8) = p31_0;;\n    seq end;;\n",
         P, DIOB, false, nullptr},
        {"the new register written while the old is live",
         "    alu a = p;;\n    alu diob = b;;\n    alu d = p;;\n    seq end;;\n", P, DIOB, false, nullptr},
        {"the new register written by the last reader",
         "    alu a = p;;\n    alu diob = b + p;;\n    seq end;;\n", P, DIOB, true,
         "    alu a = diob;;\n    alu diob = b + diob;;\n    seq end;;\n"},
        {"live into a join",
         "    alu a = p;;\nL:  alu b = p;;\n    seq if z==true then goto L, flush;;\n    seq end;;\n", P,
         DIOB, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Atom*> ops = Prepared(c.source);
        const std::vector<uint32_t> before = Words();
        EXPECT_EQ(optimizer->SwitchRegisterDownstream(ops[0], c.oldReg, c.newReg, true) == 0, c.ok);
        EXPECT_EQ(Words(), before) << "the test changes nothing";
        if (!c.ok)
            continue;
        EXPECT_EQ(optimizer->SwitchRegisterDownstream(ops[0], c.oldReg, c.newReg, false), 0);
        EXPECT_EQ(Words(), WordsOf(c.after));
        EXPECT_TRUE(ops[0]->IsBusy(c.newReg));
    }
}

TEST_F(Loads_Test, TheSwitchFollowsEachWayOnFromAFork) {
    const std::string source = "    alu a = p;;\n"
                               "    seq if z==true then goto L, flush;;\n"
                               "    alu b = p;;\n"
                               "    seq end;;\n"
                               "L:  alu d = p;;\n"
                               "    seq end;;\n";
    std::vector<Atom*> ops = Prepared(source);
    ASSERT_EQ(optimizer->SwitchRegisterDownstream(ops[0], P, DIOB, true), 0);
    ASSERT_EQ(optimizer->SwitchRegisterDownstream(ops[0], P, DIOB, false), 0);
    EXPECT_EQ(Words(),
              WordsOf("    alu a = diob;;\n    seq if z==true then goto L, flush;;\n    alu b = diob;;\n"
                      "    seq end;;\nL:  alu d = diob;;\n    seq end;;\n"));
    // One way on that cannot take the new register fails the whole switch.
    ops =
        Prepared("    alu a = p;;\n    seq if z==true then goto L, flush;;\n    alu b = p;;\n    seq end;;\n"
                 "L:  alu d = p_7_0;;\n    seq end;;\n");
    EXPECT_NE(optimizer->SwitchRegisterDownstream(ops[0], P, DIOB, true), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Redundant Load.

TEST_F(Loads_Test, ARereadOfAWordTheRegisterStillHoldsGoes) {
    struct Case {
        const char* name;
        const char* source;
        const char* after; // null: unchanged
    };
    const Case cases[] = {
        {"read twice",
         "    ram p = *((channel int24 *) 9);;\n    ram p = *((channel int24 *) 9);;\n    alu a = p;;\n"
         "    seq end;;\n",
         "    ram p = *((channel int24 *) 9);;\n    alu a = p;;\n    seq end;;\n"},
        {"stored, then read",
         "    ram *((channel int24 *) 9) = p;;\n    ram p = *((channel int24 *) 9);;\n    alu a = p;;\n"
         "    seq end;;\n",
         "    ram *((channel int24 *) 9) = p;;\n    alu a = p;;\n    seq end;;\n"},
        {"three reads",
         "    ram p = *((channel int24 *) 9);;\n    ram p = *((channel int24 *) 9);;\n"
         "    ram p = *((channel int24 *) 9);;\n    alu a = p;;\n    seq end;;\n",
         "    ram p = *((channel int24 *) 9);;\n    alu a = p;;\n    seq end;;\n"},
        {"the word written between",
         "    ram p = *((channel int24 *) 9);;\n    ram *((channel int8 *) 8) = p31_24;;\n"
         "    ram p = *((channel int24 *) 9);;\n    alu a = p;;\n    seq end;;\n",
         nullptr},
        {"P written between",
         "    ram p = *((channel int24 *) 9);;\n    alu p_7_0 = b;;\n"
         "    ram p = *((channel int24 *) 9);;\n    alu a = p;;\n    seq end;;\n",
         nullptr},
        {"a write by diob between",
         "    ram p = *((channel int24 *) 9);;\n    ram *((int24 *) diob) = p;;\n"
         "    ram p = *((channel int24 *) 9);;\n    alu a = p;;\n    seq end;;\n",
         nullptr},
        {"another space",
         "    ram p = *((channel int24 *) 9);;\n    ram p = *((global int24 *) 9);;\n    alu a = p;;\n"
         "    seq end;;\n",
         nullptr},
        // No single register holds the whole word.
        {"a 32-bit read again",
         "    ram p31_0 = *((channel int32 *) 8);;\n    ram p31_0 = *((channel int32 *) 8);;\n"
         "    alu a = p;;\n    seq end;;\n",
         nullptr},
        {"a byte of a 32-bit read",
         "    ram p31_0 = *((channel int32 *) 8);;\n    ram p31_24 = *((channel int8 *) 8);;\n"
         "    alu a = p_31_24;;\n    seq end;;\n",
         "    ram p31_0 = *((channel int32 *) 8);;\n    alu a = p_31_24;;\n    seq end;;\n"},
        {"reads by diob",
         "    ram p = *((int24 *) diob);;\n    ram p = *((int24 *) diob);;\n    alu a = p;;\n"
         "    seq end;;\n",
         nullptr},
        // The word is in diob; the read into p goes and the uses of p read diob.
        {"held by diob",
         "    ram diob = *((channel int24 *) 9);;\n    ram p = *((channel int24 *) 9);;\n"
         "    alu a = b + p;;\n    seq end;;\n",
         "    ram diob = *((channel int24 *) 9);;\n    alu a = b + diob;;\n    seq end;;\n"},
        {"held by diob, a use that cannot read diob",
         "    ram diob = *((channel int24 *) 9);;\n"
         "    ram p = *((channel int24 *) 9);;\n    alu a = p_7_0;;\n"
         "    seq end;;\n",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepared(c.source);
        const std::vector<uint32_t> before = Words();
        EXPECT_EQ(optimizer->OptRedundantLoad(), c.after ? 0 : 1);
        EXPECT_EQ(Words(), c.after ? WordsOf(c.after) : before);
    }
}

TEST_F(Loads_Test, APreloadFillsTheRegistersOfTheThread) {
    // A LO preload fills p with channel-frame bytes 1 to 3, a HI preload with bytes 9 to 11.
    const char* source = "T:  ram p = *((channel int24 *) 1);;\n    alu a = p;;\n    seq end;;\n";
    Prepared(source, true, 2);
    EXPECT_EQ(optimizer->OptRedundantLoad(), 0);
    EXPECT_EQ(Words(), WordsOf("    alu a = p;;\n    seq end;;\n"));
    Prepared(source, true, 3);
    EXPECT_EQ(optimizer->OptRedundantLoad(), 1);
    Prepared("T:  ram p = *((channel int24 *) 9);;\n    alu a = p;;\n    seq end;;\n", true, 3);
    EXPECT_EQ(optimizer->OptRedundantLoad(), 0);
}

TEST_F(Loads_Test, AFunctionThatMovesTheChannelFrameEndsTheSearch) {
    for (const bool moves : {false, true}) {
        SCOPED_TRACE(moves ? "chan written" : "chan kept");
        optimizer = std::make_unique<Optimizer>(linker, settings);
        optimizer->AddTagAtomLinkTime("t.eao", AT_NEW_UNIT);
        Minimal(Code("T:  seq call F, flush;;\n    seq end;;\n"));
        FnStart("F");
        const std::vector<Atom*> f = Code(
            std::string("F:  ram p = *((channel int24 *) 9);;\n") + (moves ? "    alu chan = a;;\n" : "") +
            "    ram p = *((channel int24 *) 9);;\n    alu a = p;;\n    seq return, flush;;\n");
        Minimal(f);
        FnEnd();
        ASSERT_EQ(optimizer->PrepareForAnalysis(), 0) << console;
        Analyse();
        EXPECT_EQ(optimizer->OptRedundantLoad(), moves ? 1 : 0);
        EXPECT_EQ(f[moves ? 2 : 1]->IsTagOf(AT_ELIMINATED), !moves);
    }
}

TEST_F(Loads_Test, EachBranchIsSearchedByItself) {
    // The re-read on the fall-through goes; the one behind the label is reached over a join as well.
    const std::vector<Atom*> ops = Prepared("    ram p = *((channel int24 *) 9);;\n"
                                            "    seq if z==true then goto L, flush;;\n"
                                            "    ram p = *((channel int24 *) 9);;\n"
                                            "    alu a = p;;\n"
                                            "    seq end;;\n"
                                            "L:  ram p = *((channel int24 *) 9);;\n"
                                            "    alu b = p;;\n"
                                            "    seq end;;\n");
    EXPECT_EQ(optimizer->OptRedundantLoad(), 0);
    EXPECT_TRUE(ops[2]->IsTagOf(AT_ELIMINATED));
    EXPECT_TRUE(ops[5]->IsTagOf(AT_ELIMINATED));
    EXPECT_EQ(Eliminated(ops), 2);
    // A join right after the load ends the search.
    const std::vector<Atom*> joined = Prepared("    ram p = *((channel int24 *) 9);;\n"
                                               "L:  ram p = *((channel int24 *) 9);;\n"
                                               "    alu a = p;;\n"
                                               "    seq if z==true then goto L, flush;;\n"
                                               "    seq end;;\n");
    EXPECT_EQ(optimizer->OptRedundantLoad(), 1);
}

TEST_F(Loads_Test, ARereadIsKeptWhereOptimisationMayNotTouchIt) {
    struct Case {
        const char* name;
        int32_t tagBefore; // a tag before the second read
        bool disableUnit;
    };
    const Case cases[] = {
        {"boundary", AT_OPT_BOUNDARY, false},
        {"coherent", AT_COHERENT_START, false},
        {"unit disabled", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        optimizer = std::make_unique<Optimizer>(linker, settings);
        optimizer->AddTagAtomLinkTime("t.eao", AT_NEW_UNIT);
        if (c.disableUnit)
            optimizer->SetUnitOptDisableBit(6);
        Minimal(Code("    ram p = *((channel int24 *) 9);;\n"));
        if (c.tagBefore)
            optimizer->AddTagAtomLinkTime(nullptr, c.tagBefore);
        Minimal(Code("    ram p = *((channel int24 *) 9);;\n    alu a = p;;\n"));
        if (c.tagBefore == AT_COHERENT_START)
            optimizer->AddTagAtomLinkTime(nullptr, AT_COHERENT_END);
        Code("    seq end;;\n");
        ASSERT_EQ(optimizer->PrepareForAnalysis(), 0) << console;
        Analyse();
        EXPECT_EQ(optimizer->OptRedundantLoad(), 1);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Reg-Reg Downstream.

TEST_F(Loads_Test, TheReadersOfAMoveReadItsSource) {
    struct Case {
        const char* name;
        const char* source;
        const char* after; // null: unchanged
    };
    const Case cases[] = {
        {"read twice, then dead", "    alu d = a;;\n    alu b = d + p;;\n    alu sr = d;;\n    seq end;;\n",
         "    alu b = a + p;;\n    alu sr = a;;\n    seq end;;\n"},
        {"the source overwritten before the second reader",
         "    alu d = a;;\n    alu b = d + p;;\n    alu a = p;;\n    alu sr = d;;\n    seq end;;\n", nullptr},
        {"the source overwritten by the last reader",
         "    alu d = a;;\n    alu b = d;;\n    alu a = d + p;;\n    seq end;;\n",
         "    alu b = a;;\n    alu a = a + p;;\n    seq end;;\n"},
        // The bytes that the write leaves would be lost with the move.
        {"the destination overwritten in part",
         "    alu p = a;;\n    alu b = p;;\n    alu p_7_0 = sr;;\n    ram *((channel int24 *) 9) = p;;\n    "
         "seq end;;\n",
         nullptr},
        // The marks count a reader of p as a reader of p_7_0, though no operand names p_7_0.
        {"a reader of the whole register", "    alu p_7_0 = p_31_24;;\n    alu b = p + sr;;\n    seq end;;\n",
         nullptr},
        {"a reader of the byte itself",
         "    alu p_7_0 = p_31_24;;\n    alu b = p_7_0 + sr;;\n    seq end;;\n",
         "    alu b = p_31_24 + sr;;\n    seq end;;\n"},
        {"a narrower destination", "    alu p_7_0 = a;;\n    alu b = p_7_0;;\n    seq end;;\n", nullptr},
        {"live into a join",
         "    alu d = a;;\nL:  alu b = d;;\n    seq if z==true then goto L, flush;;\n    seq end;;\n",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepared(c.source);
        const std::vector<uint32_t> before = Words();
        EXPECT_EQ(optimizer->OptRegRegDownstream(), c.after ? 0 : 1);
        EXPECT_EQ(Words(), c.after ? WordsOf(c.after) : before);
    }
}

TEST_F(Loads_Test, AFlagTestOfTheByteThatNowReadsTheTopByteTestsItInPlace) {
    // With nothing reading p_7_0 after the test, the test writes the byte it reads; otherwise it keeps
    // writing p_7_0, which the code after it still needs.
    const std::string branch = "    seq if z==true then goto L, flush;;\n    alu sr = a;;\nL:  seq end;;\n";
    Prepared("    alu p_7_0 = p_31_24;;\n    alu p_7_0 = p_7_0, SampleFlags;;\n" + branch);
    EXPECT_EQ(optimizer->OptRegRegDownstream(), 0);
    EXPECT_EQ(Words(), WordsOf("    alu p_31_24 = p_31_24, SampleFlags;;\n" + branch));
    const std::string store = "    ram *((channel int24 *) 9) = p;;\n";
    Prepared("    alu p_7_0 = p_31_24;;\n    alu p_7_0 = p_7_0, SampleFlags;;\n" + store + branch);
    EXPECT_EQ(optimizer->OptRegRegDownstream(), 0);
    EXPECT_EQ(Words(), WordsOf("    alu p_7_0 = p_31_24, SampleFlags;;\n" + store + branch));
}

TEST_F(Loads_Test, AMoveFromChanReachesOnlyTheNextOpcode) {
    Prepared("    alu d = chan;;\n    alu b = d;;\n    seq end;;\n");
    EXPECT_EQ(optimizer->OptRegRegDownstream(), 0);
    EXPECT_EQ(Words(), WordsOf("    alu b = chan;;\n    seq end;;\n"));
    Prepared("    alu d = chan;;\n    alu b = d;;\n    alu sr = d;;\n    seq end;;\n");
    EXPECT_EQ(optimizer->OptRegRegDownstream(), 1);
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------------------
// Reg-Reg Upstream.

TEST_F(Loads_Test, TheWriterOfAMovesSourceWritesItsDestination) {
    struct Case {
        const char* name;
        const char* source;
        const char* after; // null: unchanged
    };
    const Case cases[] = {
        {"written, then moved", "    alu d = b + sr;;\n    alu a = d;;\n    seq end;;\n",
         "    alu a = b + sr;;\n    seq end;;\n"},
        // d is read again after the move: the writer must keep writing it.
        {"the source still needed after the move",
         "    alu d = b + sr;;\n    alu a = d;;\n    alu b = d;;\n    seq end;;\n", nullptr},
        {"the destination read between",
         "    alu d = b + sr;;\n    alu sr = a;;\n    alu a = d;;\n    seq end;;\n", nullptr},
        {"the source read between",
         "    alu d = b + sr;;\n    alu sr = d;;\n    alu a = d;;\n    seq end;;\n", nullptr},
        // The writer writes only part of the source.
        {"a partial writer", "    alu p = b;;\n    alu p_7_0 = sr;;\n    alu a = p;;\n    seq end;;\n",
         "    alu p = b;;\n    alu p_7_0 = sr;;\n    alu a = p;;\n    seq end;;\n"},
        // Both ways into the join write the source, so both writers change.
        {"two writers before a join",
         "    seq if z==true then goto L, flush;;\n    alu d = b + sr;;\n    seq goto M, flush;;\nL:  alu d "
         "= sr;;\n"
         "M:  alu a = d;;\n    seq end;;\n",
         "    seq if z==true then goto L, flush;;\n    alu a = b + sr;;\n    seq goto M, flush;;\nL:  alu a "
         "= sr;;\n"
         "M:  seq end;;\n"},
        {"one way without a writer",
         "    alu d = b;;\n    seq if z==true then goto M, flush;;\n    alu d = b + sr;;\nM:  alu a = d;;\n"
         "    seq end;;\n",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepared(c.source);
        const std::vector<uint32_t> before = Words();
        const int32_t result = optimizer->OptRegRegUpstream();
        if (c.after && std::string(c.after) == c.source) {
            EXPECT_EQ(Words(), before);
            continue;
        }
        EXPECT_EQ(result, c.after ? 0 : 1);
        EXPECT_EQ(Words(), c.after ? WordsOf(c.after) : before);
    }
}

TEST_F(Loads_Test, AFlagSampleMovesIntoTheWriterAndTheBranchIsRewritten) {
    struct Case {
        const char* branch;
        const char* after; // the branch after the rewrite, empty: removed, as it is never taken
    };
    const Case cases[] = {
        {"if v==true", ""},
        {"if cFlag==true", ""},
        {"if v==false", "if false==false"},
        {"if LessThan==true", "if n==true"},
        {"if LowerOrEqual==true", "if z==true"},
        {"if z==true", "if z==true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.branch);
        const std::string tail = "L:  alu sr = a;;\n    seq end;;\n";
        Prepared("    alu a = b + sr;;\n    alu nil = a, SampleFlags;;\n    seq " + std::string(c.branch) +
                 " then goto L, flush;;\n    alu sr = b;;\n" + tail);
        EXPECT_EQ(optimizer->OptRegRegUpstream(), 0);
        const std::string branch =
            *c.after ? "    seq " + std::string(c.after) + " then goto L, flush;;\n" : "";
        EXPECT_EQ(Words(),
                  WordsOf("    alu a = b + sr, SampleFlags;;\n" + branch + "    alu sr = b;;\n" + tail));
    }
    // An opcode in between that reads the flags keeps the move.
    Prepared("    alu a = b + sr;;\n    alu nil = a, SampleFlags;;\n    alu b = b + sr + cFlag;;\n"
             "    seq if z==true then goto L, flush;;\n    alu sr = b;;\nL:  seq end;;\n");
    EXPECT_EQ(optimizer->OptRegRegUpstream(), 1);
}

// A branch that would become never taken but whose way could come back to it, as a loop's back branch,
// keeps the move and its flags: without the branch the loop would part from its iteration count (the
// paths know a branch on false as none). So does one inside a loop; one outside any loop goes.
TEST_F(Loads_Test, AMoveWhoseBranchMayCloseALoopStays) {
    struct Case {
        const char* what;
        const char* before;
        const char* after; // null: unchanged
    };
    const Case cases[] = {
        {"the loop's back branch",
         "    alu d = sr;;\nK:  alu b = b + 1;;\n    alu d = d - 1;;\n    alu nil = d, SampleFlags;;\n"
         "    seq if v==true then goto K, flush;;\n    seq end;;\n",
         nullptr},
        {"a forward branch inside a loop",
         "K:  alu b = b + 1;;\n    alu d = b + sr;;\n    alu nil = d, SampleFlags;;\n"
         "    seq if cFlag==true then goto L, flush;;\n    alu sr = b;;\nL:  alu a = b + 0x10, "
         "SampleFlags;;\n"
         "    seq if z==false then goto K, flush;;\n    seq end;;\n",
         nullptr},
        {"a forward branch",
         "    alu b = b + 1;;\n    alu d = b + sr;;\n    alu nil = d, SampleFlags;;\n"
         "    seq if cFlag==true then goto L, flush;;\n    alu sr = b;;\nL:  alu a = b + 0x10;;\n"
         "    seq end;;\n",
         "    alu b = b + 1;;\n    alu d = b + sr, SampleFlags;;\n    alu sr = b;;\nL:  alu a = b + 0x10;;\n"
         "    seq end;;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepared(c.before);
        EXPECT_EQ(optimizer->OptRegRegUpstream(), c.after ? 0 : 1);
        EXPECT_EQ(Words(), WordsOf(c.after ? c.after : c.before));
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------------------
// In the simulator: each pass changes a program written for it, and the runs agree with the unoptimised
// one in pins, parameter RAM and thread lengths.

int32_t OpcodeCount(const std::string& console) {
    std::smatch m;
    static const std::regex count(R"((\d+) opcodes)");
    return std::regex_search(console, m, count) ? std::stoi(m[1]) : -1;
}

std::vector<sim_check::Variant> LoadVariants() {
    return {sim_check::OnlyPass(0xF4D4, "Redundant Load"), sim_check::OnlyPass(0xA5B3, "Reg-Reg Upstream"),
            sim_check::OnlyPass(0x1221, "Reg-Reg Downstream"), sim_check::Optimised()};
}

TEST(Loads_Simulated, EachPassShortensItsProgramAndTheRunsAgree) {
    const sim_check::Sim_Result r =
        sim_check::Check(sim_check::ChannelProgram("loads", "loads.sta", 1), LoadVariants());
    EXPECT_EQ(r.faults, std::vector<std::string>{});
    ASSERT_EQ(r.runs.size(), 5u);
    const int32_t reference = OpcodeCount(r.runs[0].linkConsole);
    ASSERT_GT(reference, 0) << r.runs[0].linkConsole;
    // The thread that does the work gets shorter.
    const sim_check::Thread_Length* before = r.runs[0].Find("Loads::Match");
    ASSERT_NE(before, nullptr);
    for (size_t i = 1; i < r.runs.size(); ++i) {
        SCOPED_TRACE(r.runs[i].variant);
        EXPECT_LT(OpcodeCount(r.runs[i].linkConsole), reference);
        const sim_check::Thread_Length* after = r.runs[i].Find("Loads::Match");
        ASSERT_NE(after, nullptr);
        EXPECT_LT(after->steps, before->steps);
    }
}

// The forward branch that takes the move's flags over can never be taken: it goes, the paths are rebuilt,
// and the longer code only it reached no longer counts in the thread's length. In the default link that
// code is then stranded. The move before the loop's back branch stays, and the loop with its iteration
// count: without the branch either link would fail on an unused iteration count.
TEST(Loads_Simulated, ABranchThatCanNeverBeTakenGoesWithItsPath) {
    const sim_check::Sim_Result r =
        sim_check::Check(sim_check::ChannelProgram("never", "never.sta", 1),
                         {sim_check::OnlyPass(0xA5B3, "Reg-Reg Upstream"), sim_check::Optimised()});
    EXPECT_EQ(r.faults, std::vector<std::string>{});
    ASSERT_EQ(r.runs.size(), 3u);
    auto eliminated = [](const sim_check::Variant_Run& run, int32_t id) {
        const auto it = run.eliminated.find(id);
        return it == run.eliminated.end() ? 0 : it->second;
    };
    const sim_check::Thread_Length* before = r.runs[0].Find("Never::Match");
    ASSERT_NE(before, nullptr);
    for (size_t i = 1; i < r.runs.size(); ++i) {
        SCOPED_TRACE(r.runs[i].variant);
        const sim_check::Thread_Length* after = r.runs[i].Find("Never::Match");
        ASSERT_NE(after, nullptr);
        // Over's six adds and its store leave the longest path, with the move and the branch.
        EXPECT_LE(after->steps, before->steps - 8);
    }
    // The move to nil and the forward branch; in the default link also a move that Over no longer needs
    // kept.
    EXPECT_EQ(eliminated(r.runs[1], 7), 2);
    EXPECT_GE(eliminated(r.runs[2], 7), 2);
    EXPECT_EQ(eliminated(r.runs[2], 3), 8);
}

TEST(Loads_Simulated, TheCheckProgramsRunAlikeWithEachPass) {
    for (const sim_check::Sim_Case& c : sim_check::Programs())
        EXPECT_EQ(sim_check::Check(c, LoadVariants()).faults, std::vector<std::string>{}) << c.name;
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------------------
namespace fs = std::filesystem;

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Randomised: straight threads of frame reads and stores through p and diob, moves and sums among the
// registers, byte moves, and flag samples with branches, every register stored to the frame at the end.
// Each program runs alike with each pass alone and with every optimisation; a fault names its seed.
// With every shape, the threads also load immediates, run bit operations, counted loops and calls of
// small member functions, read and write global words, and are entered with the seed's preload (low on
// odd seeds, high on even ones).

constexpr uint32_t kShapeSeeds = 16;

std::string RandomThread(uint32_t seed, bool everyShape = false) {
    std::mt19937 rng(seed);
    auto pick = [&rng](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
    };
    const std::vector<std::string> vars = {"v0", "v1", "v2", "v3", "v4", "v5"};
    const std::vector<std::string> regs = {"a", "b", "d", "sr", "p", "diob"};
    const std::vector<std::string> bBus = {"p", "diob", "sr", "a"};
    const std::vector<std::string> conds = {"v==true",  "cFlag==true",    "z==true",
                                            "n==false", "LessThan==true", "LowerOrEqual==false"};
    std::string code = "    alu a = p + 1;;\n    alu b = p + 2;;\n    alu d = p + 3;;\n    alu sr = p + 4;;\n"
                       "    ram diob = v1;;\n";
    const std::vector<std::string> globals = {"0x21", "0x25", "0x29"};
    auto hex = [&rng](uint32_t below) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(rng() % below));
        return std::string(text);
    };
    std::string functions, members;
    const int32_t items = std::uniform_int_distribution<int32_t>(8, 16)(rng);
    for (int32_t i = 0; i < items; ++i) {
        const std::string r = pick(regs);
        const std::string n = std::to_string(i);
        switch (std::uniform_int_distribution<int32_t>(0, everyShape ? 14 : 8)(rng)) {
        case 0:
            code += "    ram p = " + pick(vars) + ";;\n";
            break;
        case 1:
            code += "    ram diob = " + pick(vars) + ";;\n";
            break;
        case 2:
            code += "    ram " + pick(vars) + " = " + pick({"p", "diob"}) + ";;\n";
            break;
        case 3:
            code += "    alu " + r + " = " + pick(regs) + ";;\n";
            break;
        case 4:
            code += "    alu " + r + " = " + pick(regs) + " + " + std::to_string(rng() % 200) + ";;\n";
            break;
        case 5:
            code += "    alu " + r + " = " + pick(regs) + " + " + pick(bBus) + ";;\n";
            break;
        case 6:
            code += "    alu p_7_0 = " + pick({"a", "b"}) + ";;\n";
            break;
        case 7:
            code +=
                "    alu " + pick({"a", "b", "d"}) + " = " + pick({"p_7_0", "p_31_24", "p_15_0"}) + ";;\n";
            break;
        case 8:
            code += "    alu " + r + " = " + pick(regs) + " + " + pick(bBus) + ";;\n    alu nil = " + r +
                    ", SampleFlags;;\n    seq if " + pick(conds) + " then goto L" + std::to_string(i) +
                    ", flush;;\n    alu b = b + 1;;\nL" + std::to_string(i) + ":\n";
            break;
        case 9: { // an immediate load and its readers, and at times the same load again
            std::string other = pick(regs);
            while (other == r)
                other = pick(regs);
            const std::string load =
                "    alu " + r + " = " + pick({"", "((u24) 0) + "}) + hex(0x10000) + ";;\n";
            code += load + "    alu " + other + " = " + r + " + " + pick(bBus) + ";;\n";
            if (rng() % 2)
                code += load + "    alu " + pick(regs) + " = " + r + " + " + hex(0x100) + ";;\n";
            break;
        }
        case 10: { // bit operations, a run with one operand or among the registers
            const std::string op = pick({"|", "^", "&"});
            const std::string reg = pick({"a", "p", "sr"});
            for (int32_t k = 0; k < 2 + static_cast<int32_t>(rng() % 2); ++k) {
                const uint32_t bit = 1u << std::stoi(pick({"0", "1", "4", "7", "8", "13", "18"}));
                char imm[16];
                std::snprintf(imm, sizeof imm, "0x%X", op == "&" ? ~bit & 0xFFFFFFu : bit);
                code += "    alu " + reg + " = " + reg + " " + op + " " + imm + ";;\n";
            }
            code += "    alu " + r + " = " + pick(regs) + " " + op + " " + pick(bBus) + ";;\n";
            break;
        }
        case 11: { // a counted loop over a frame word; d counts
            const int32_t count = 2 + static_cast<int32_t>(rng() % 3);
            const std::string v = pick(vars);
            code += "    alu d = ((u24) 0) + " + std::to_string(count) + ";;\n#pragma wctl_loop_iterations " +
                    std::to_string(count - 2) + "\nK" + n + ":\n    ram p = " + v + ";;\n    alu a = a + " +
                    hex(0x40) + ";;\n    alu p = p + a;;\n    ram " + v + " = p;;\n" +
                    "    alu d = d - 1, SampleFlags;;\n    seq if z==false then goto K" + n + ", flush;;\n";
            break;
        }
        case 12: { // a call of a small member function that reads and writes the frame
            const std::string v = pick(vars);
            members += "    MemberFunction S" + n + ";\n";
            functions += "#pragma mimic_c_func_start\nS" + n + ":\n    ram diob = " + v +
                         ";;\n    alu p = p + " + pick({"diob", "a", hex(0x100)}) + ";;\n    ram " + v +
                         " = p;;\n    alu " + pick({"a", "sr"}) + " = p " + pick({"^", "|", "+"}) + " " +
                         pick({"0x1", "0x80", "0x100"}) +
                         ";;\n    seq return, flush;;\n#pragma mimic_c_func_end\n\n";
            code += "    seq call S" + n + ", flush;;\n";
            break;
        }
        case 13: // a global word written and read back
            code += "    ram *((global int24 *) " + pick(globals) + ") = " + pick({"p", "diob"}) +
                    ";;\n    ram " + pick({"p", "diob"}) + " = *((global int24 *) " + pick(globals) + ");;\n";
            break;
        default: // a frame word by its address, through either register
            code += "    ram " + pick({"p", "diob"}) + " = *((channel int24 *) " + pick({"5", "9", "13"}) +
                    ");;\n    ram *((channel int24 *) " + pick({"17", "21", "25"}) +
                    ") = " + pick({"p", "diob"}) + ";;\n";
            break;
        }
    }
    if (everyShape && seed % 4 == 1) {
        // A frame word read again after a join that both ways reach holding it: in the default link only
        // register tracking sees that re-read. Appended, so the items above stay each seed's own.
        const std::string v = vars[seed / 4 % vars.size()];
        code +=
            "    ram diob = " + v +
            ";;\n    alu nil = diob & 0x1, SampleFlags;;\n"
            "    seq if z==true then goto JR, flush;;\n    alu b = b + diob;;\n    alu sr = b + sr;;\nJR:\n"
            "    ram diob = " +
            v + ";;\n    alu diob = diob + 1;;\n    ram " + v + " = diob;;\n";
    }
    code += "    ram v0 = p;;\n    ram v1 = diob;;\n    alu p = a;;\n    ram v2 = p;;\n    alu p = b;;\n"
            "    ram v3 = p;;\n    alu p = d;;\n    ram v4 = p;;\n    alu p = sr;;\n    ram v5 = p;;\n"
            "    seq end;;\n";
    std::string program = ReadTextFile(VREX_SIMCHECK_DIR "/loads.sta");
    // The frame and the start and table of the loads program, with this thread as its Match.
    const size_t begin = program.find("Match:\n");
    const size_t end = program.find("thread_table");
    const size_t keep = program.find("    chan clear MatchRecognitionLatchA", begin);
    const size_t keepEnd = program.find('\n', keep) + 1;
    std::string frame = "_eTPU_class Loads\n{\n    int24 halfPeriod;\n";
    for (const std::string& v : vars)
        frame += "    int24 " + v + ";\n";
    frame += members + "};\n\nusing Loads\n{\n";
    const size_t using_ = program.find("using Loads\n{\n") + std::string("using Loads\n{\n").size();
    std::string table = program.substr(end);
    // The match period is the preloaded p only under the low preload; under the high one the thread
    // reads it, so that no match falls before the thread ends and the pins follow the thread's length.
    std::string period = "    alu ertA = ertA + p;;\n";
    if (everyShape && seed % 2 == 0) {
        period = "    ram diob = halfPeriod;;\n    alu ertA = ertA + diob;;\n";
        // The match rows' preload column, the one before the matches column.
        const std::string low = "| 0 | 0 | Match", high = "| 1 | 0 | Match";
        for (size_t at = table.find(low); at != std::string::npos; at = table.find(low, at))
            table.replace(at, low.size(), high);
    }
    return frame + program.substr(using_, begin - using_) + "Match:\n" + period +
           program.substr(keep, keepEnd - keep) + code + "\n" + functions + table;
}

TEST(Loads_Simulated, RandomThreadsRunAlikeWithEachPass) {
    const fs::path folder = fs::temp_directory_path() / ("loads_random_" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::vector<sim_check::Variant> variants = LoadVariants();
    variants.push_back(sim_check::OnlyPass(0x1944, "Reg Tracking"));
    std::vector<int32_t> changed(variants.size(), 0);
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        const fs::path source = folder / ("rand" + std::to_string(seed) + ".sta");
        WriteTextFile(source.string(), RandomThread(seed));
        sim_check::Sim_Case c = sim_check::ChannelProgram("seed" + std::to_string(seed), source.string(), 1);
        c.setup = "loads.cmd";
        const sim_check::Sim_Result r = sim_check::Check(c, variants);
        EXPECT_EQ(r.faults, std::vector<std::string>{}) << "seed " << seed;
        if (r.runs.size() != variants.size() + 1)
            continue;
        const int32_t reference = OpcodeCount(r.runs[0].linkConsole);
        for (size_t i = 0; i < variants.size(); ++i)
            changed[i] += OpcodeCount(r.runs[i + 1].linkConsole) < reference ? 1 : 0;
    }
    for (size_t i = 0; i < variants.size(); ++i)
        EXPECT_GT(changed[i], 0) << variants[i].name << " changed none of the programs";
    fs::remove_all(folder);
}

// What the link of the run eliminated on behalf of the optimisation.
int32_t RunEliminated(const sim_check::Variant_Run& run, int32_t id) {
    const auto it = run.eliminated.find(id);
    return it == run.eliminated.end() ? 0 : it->second;
}

// Threads of every shape, linked with -opt- and with every optimisation, the global words compared with
// the frame. Over the run each pass of the loads, immediates, patterns and register tracking eliminates
// something.
TEST(Loads_Simulated, RandomThreadsOfEveryShapeRunAlikeOptimised) {
    const fs::path folder = fs::temp_directory_path() / ("shapes_random_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::pair<int32_t, const char*> passes[] = {{6, "Redundant Load"},     {7, "Reg-Reg Upstream"},
                                                      {8, "Reg-Reg Downstream"}, {9, "Immediate"},
                                                      {12, "Pattern Set 1"},     {14, "Reg Tracking"}};
    // The passes before register tracking in each sweep take most reads it would remove (RegTrack_Simulated
    // shows such a case beside one that stays its own), so it runs alone too; the re-read after a join is
    // its own in the default link as well.
    const std::vector<sim_check::Variant> variants = {sim_check::Optimised(),
                                                      sim_check::OnlyPass(0x1944, "Reg Tracking")};
    std::map<int32_t, int32_t> eliminated;
    int32_t trackedInDefault = 0;
    for (uint32_t seed = 1; seed <= kShapeSeeds; ++seed) {
        const fs::path source = folder / ("rand" + std::to_string(seed) + ".sta");
        WriteTextFile(source.string(), RandomThread(seed, true));
        sim_check::Sim_Case c = sim_check::ChannelProgram("shape" + std::to_string(seed), source.string(), 1);
        c.setup = "loads.cmd";
        c.ramFirst = 0x20;
        const sim_check::Sim_Result r = sim_check::Check(c, variants);
        EXPECT_EQ(r.faults, std::vector<std::string>{}) << "seed " << seed;
        for (size_t i = 1; i < r.runs.size(); ++i)
            for (const auto& p : passes)
                eliminated[p.first] += RunEliminated(r.runs[i], p.first);
        if (r.runs.size() > 1)
            trackedInDefault += RunEliminated(r.runs[1], 14);
    }
    for (const auto& p : passes)
        EXPECT_GT(eliminated[p.first], 0) << p.second << " changed none of the programs";
    EXPECT_GT(trackedInDefault, 0) << "Reg Tracking changed none of the programs in the default link";
    fs::remove_all(folder);
}

// The passes that tidy up after the others, each alone, on the same programs. The threads hold no code
// that no path reaches; the other two passes find work in some of them.
TEST(Loads_Simulated, RandomThreadsRunAlikeWithEachTidyingPass) {
    const fs::path folder = fs::temp_directory_path() / ("tidy_random_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::vector<std::pair<int32_t, sim_check::Variant>> passes = {
        {3, sim_check::OnlyPass(0x8469, "Stranded")},
        {16, sim_check::OnlyPass(0xABBA, "Stranger Join")},
        {5, sim_check::OnlyPass(0x1C1C, "Useless Write")}};
    std::vector<sim_check::Variant> variants;
    for (const auto& p : passes)
        variants.push_back(p.second);
    std::vector<int32_t> eliminated(passes.size(), 0);
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        const fs::path source = folder / ("rand" + std::to_string(seed) + ".sta");
        WriteTextFile(source.string(), RandomThread(seed));
        sim_check::Sim_Case c = sim_check::ChannelProgram("seed" + std::to_string(seed), source.string(), 1);
        c.setup = "loads.cmd";
        const sim_check::Sim_Result r = sim_check::Check(c, variants);
        EXPECT_EQ(r.faults, std::vector<std::string>{}) << "seed " << seed;
        for (size_t i = 0; i < passes.size() && i + 1 < r.runs.size(); ++i)
            eliminated[i] += RunEliminated(r.runs[i + 1], passes[i].first);
    }
    EXPECT_EQ(eliminated[0], 0);
    EXPECT_GT(eliminated[1], 0);
    EXPECT_GT(eliminated[2], 0);
    fs::remove_all(folder);
}

} // namespace
