// Every fold that the fitting accepts, run in the simulator: the instruction with the register holding the
// constant and the instruction with the constant folded in leave the same registers and flags.

#include "engine/etpu/sim/tests/ETpuArithFixture.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/ETpuFold.h"
#include "toolchain/fitting/tests/FitTestSupport.h"
#include "toolchain/fitting/tests/FoldCases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <tuple>
#include <vector>

namespace {

using namespace etpu_sim_test;
using namespace etpu_fit;
using fit_test::FoldCase;

// What an instruction may change.
struct Outcome {
    uint32_t p, a, b, cReg, d, diob, sr, link, mach, macl;
    uint8_t z, c, n, v, mz, mc, mn, mv;

    // Equality rests on this list alone: a field added to Outcome but not here would never make a
    // fold fail.
    auto Tie() const {
        return std::tie(p, a, b, cReg, d, diob, sr, link, mach, macl, z, c, n, v, mz, mc, mn, mv);
    }
    bool operator==(const Outcome& o) const { return Tie() == o.Tie(); }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << std::hex << "p " << o.p << " a " << o.a << " b " << o.b << " c " << o.cReg << " d " << o.d
               << " diob " << o.diob << " sr " << o.sr << " link " << o.link << " mac " << o.mach << ":"
               << o.macl << " ZCNV " << int{o.z} << int{o.c} << int{o.n} << int{o.v} << " MZCNV " << int{o.mz}
               << int{o.mc} << int{o.mn} << int{o.mv};
}

Outcome Take(const ETpuRegisterImage& r) {
    // The values are matched to Outcome's members by position, so both orders have to change
    // together.
    return {r.p,    r.a, r.b, r.cReg, r.d, r.diob, r.sr, r.link, r.mach,
            r.macl, r.z, r.c, r.n,    r.v, r.mz,   r.mc, r.mn,   r.mv};
}

// Register contents around the constant: one set of small values, one of large ones with sign bits.
struct RegisterSet {
    uint32_t p, a, b, cReg, d, diob, sr, mach, macl;
    uint8_t flags; // Z C N V as bits 3 to 0
};
// The flag sets complement each other: 0x5 sets C and V, 0xA sets Z and N. Each of these flags
// thus starts once clear and once set, so an instruction that wrongly keeps or changes one shows
// up in at least one run.
constexpr RegisterSet kRegisterSets[] = {
    {0x0F1E2D, 0x123456, 0x765432, 0x111111, 0x222222, 0x000102, 0x00FF00, 0x333333, 0x444444, 0x5},
    {0xFEDCBA, 0x800001, 0x000001, 0xEEEEEE, 0xDDDDDD, 0x7FFFFF, 0xFFFFFF, 0x0000FF, 0xFFFF00, 0xA},
};

void LoadRegisters(ETpuRegisterImage& r, const RegisterSet& s, int32_t reg, uint32_t constant) {
    r.p = s.p;
    r.a = s.a;
    r.b = s.b;
    r.cReg = s.cReg;
    r.d = s.d;
    r.diob = s.diob;
    r.sr = s.sr;
    r.mach = s.mach;
    r.macl = s.macl;
    r.z = (s.flags >> 3) & 1;
    r.c = (s.flags >> 2) & 1;
    r.n = (s.flags >> 1) & 1;
    r.v = s.flags & 1;
    r.mz = r.mc = r.mn = r.mv = 0;
    // The constant goes in after the whole set, so it replaces the set's value for that register.
    switch (reg) {
    case ERG_P:
        r.p = constant;
        break;
    case ERG_A:
        r.a = constant;
        break;
    case ERG_P_15_0:
        // Only the low 16 bits are replaced: P 0x0F1E2D with constant 0x1234 becomes 0x0F1234. The
        // constant is not masked, so it has to fit the part it is loaded into.
        r.p = (r.p & 0xFF0000u) | constant;
        break;
    case ERG_P_7_0:
        r.p = (r.p & 0xFFFF00u) | constant;
        break;
    case ERG_CHAN:
        break; // the thread's channel
    default:
        ADD_FAILURE() << "no way to load register " << reg;
    }
}

class FoldRun : public ETpuArith {
protected:
    void SetUp() override {
        ETpuSim::SetUp();
        // A failed build ends SetUp here, and GoogleTest then does not run the test body, so
        // target is not used unset.
        ASSERT_EQ(Build(std::string(VREX_SIM_TEST_DATA_DIR) + "/ETpu1.VrexBuild"), 0) << screen;
        target = &Engine();
        SetETpuVersion(1);
    }

    // Takes the opcode by value, so fitting works on a copy. EXPECT is used because ASSERT cannot
    // stand in a function that returns a value.
    static uint32_t Word(ETpuOpcode op) {
        EXPECT_EQ(FitDefault(op), 0) << fit_test::Fields(op);
        uint32_t word = 0;
        op.GetCrackedWord(word);
        return word;
    }

    // Runs the word (with time for the multiply/divide unit to finish) from the register set.
    Outcome RunFrom(uint32_t word, const RegisterSet& set, const FoldCase& c, Outcome& before) {
        ETpuRegisterImage& r = t().Regs();
        LoadRegisters(r, set, c.reg, c.constant);
        // Taken after loading, so it includes the constant and shows what the instruction itself
        // changed.
        before = Take(r);
        // The word under test is followed by 14 no-operation words.
        std::vector<uint32_t> words(15, kNopWord);
        words[0] = word;
        // A constant held in the channel register cannot be loaded like the others; the thread is
        // run on that channel instead. Other cases use channel 3.
        EXPECT_EQ(Run(words, c.reg == ERG_CHAN ? static_cast<int32_t>(c.constant) : 3), "");
        const Outcome after = Take(r);
        // An idle cycle between the threads, which are no race.
        int32_t stop = 0;
        t().Step(stop);
        return after;
    }
};

TEST_F(FoldRun, FoldedInstructionsLeaveWhatTheOriginalsLeave) {
    for (const FoldCase& c : fit_test::kFoldCases) {
        // Cases without a folded form have nothing to compare here.
        if (c.after == nullptr) {
            continue;
        }
        SCOPED_TRACE(c.name);
        ETpuOpcode original = fit_test::Op(c.before);
        original.SetOperationWidth(c.width);
        if (!c.encodable) {
            // A case marked as not encodable has to be refused by the fitter; if it were accepted,
            // it should be run as well.
            EXPECT_NE(FitDefault(original), 0) << "an instruction that the formats can hold is run";
            continue;
        }
        ETpuOpcode folded = original;
        // Folding changes a copy, so the original is still there to be encoded and run beside it.
        ASSERT_EQ(ConvertToImmediate(nullptr, false, c.constant, c.reg, folded), 0);
        const uint32_t originalWord = Word(original);
        const uint32_t foldedWord = Word(folded);
        bool changed = false;
        for (const RegisterSet& set : kRegisterSets) {
            Outcome start;
            const Outcome expected = RunFrom(originalWord, set, c, start);
            const Outcome actual = RunFrom(foldedWord, set, c, start);
            EXPECT_EQ(actual, expected) << std::hex << "words " << originalWord << " and " << foldedWord;
            // Two instructions that both do nothing would also agree, so at least one register set
            // has to show an effect.
            changed = changed || !(expected == start);
        }
        EXPECT_TRUE(changed) << "the instruction did something";
    }
}

} // namespace
