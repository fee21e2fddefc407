// The builders' words run as one-thread programs in the simulator do what the builders name.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/etpu/ETpuTables.h"
#include "engine/etpu/sim/tests/ETpuArithFixture.h"
#include "toolchain/cc/codegen/Instruction_Builders.h"
#include "toolchain/cc/codegen/Register_Table.h"

namespace {

using namespace etpu_sim_test;
using namespace codegen;

// The word of a builder call outside accumulate mode.
uint32_t Word(const std::function<int32_t(ETpuOpcode&, Builder_Texts)>& build) {
    // A builder returns 0 on success, and the two error texts are printed otherwise. The checks
    // are EXPECT because ASSERT cannot leave a function that returns a value, so after a failed
    // build the caller still gets a word, which is 0 unless GetCrackedWord sets it.
    ETpuOpcode op;
    Builder_Buffers buffers;
    EXPECT_EQ(build(op, buffers.Texts()), 0) << buffers.error1 << " " << buffers.error2;
    uint32_t word = 0;
    EXPECT_EQ(op.GetCrackedWord(word), 0);
    return word;
}

// A register id has separate field values as a destination, as a source and as a B-bus source. The
// builders take plain integers for all three, so the compiler does not notice when the wrong one
// of these helpers is used.
int32_t Dest(int32_t id) {
    return RegisterToFieldValueA(id);
}
int32_t Source(int32_t id) {
    return RegisterToFieldValueB(id);
}
int32_t BSource(int32_t id) {
    return RegisterToBBusSourceValue(id);
}

// Wraps a signed result the way a 24-bit register holds it: -5000 becomes 0xFFEC78. The conversion
// to unsigned is modular, so negative input is well defined.
uint32_t Mask24(int64_t v) {
    return static_cast<uint32_t>(v) & 0xFFFFFFu;
}

class Builder_Words_Run : public ETpuArith {
protected:
    // ASSERT returns from SetUp when the build fails, so target is set only to an engine that was
    // built.
    void SetUp() override {
        ETpuSim::SetUp();
        ASSERT_EQ(Build(std::string(VREX_SIM_TEST_DATA_DIR) + "/ETpu1.VrexBuild"), 0) << screen;
        target = &Engine();
    }
    // Runs one word as a thread and steps past the end.
    void RunWord(uint32_t word) {
        // Run gives back an empty text when there is nothing to report. The registers and memory
        // are checked after the extra step, not straight after Run.
        EXPECT_EQ(Run({word}), "");
        int32_t stop = 0;
        t().Step(stop);
    }
};

TEST_F(Builder_Words_Run, ArithmeticWordsComputeWhatTheirBuildersName) {
    struct Case {
        const char* name;
        uint32_t p, diob, sr;
        std::function<int32_t(ETpuOpcode&, Builder_Texts)> build;
        uint32_t a; // expected
    };
    // Each expected value is the full content of a. None of them is 0x5A5A5A, the filler put in a
    // before the run, so a word that writes nothing to a fails its case.
    const Case cases[] = {
        {"a = diob - p through the inverted B bus and carry in", 0x000123, 0x001000, 0,
         [](ETpuOpcode& op, Builder_Texts t) {
             // 0x001000 - 0x000123 = 0x000EDD. An inverted operand alone would give one less,
             // which is why the carry in is needed.
             return BuildSubtract(op, Dest(reg::A), Source(reg::DIOB), BSource(reg::P), false, t, false);
         },
         Mask24(0x001000 - 0x000123)},
        {"a subtraction that goes below zero wraps in 24 bits", 0x000010, 0x000001, 0,
         [](ETpuOpcode& op, Builder_Texts t) {
             // 1 - 16 = -15, held as 0xFFFFF1. This case also asks for the flags to be sampled,
             // which must not change the result.
             return BuildSubtract(op, Dest(reg::A), Source(reg::DIOB), BSource(reg::P), true, t, false);
         },
         Mask24(0x000001 - 0x000010)},
        {"a = sr + ~0 without carry: one less", 0, 0, 0x000400,
         [](ETpuOpcode& op, Builder_Texts t) {
             // Adding the inverse of zero is adding 0xFFFFFF: 0x000400 + 0xFFFFFF = 0x10003FF, and
             // the low 24 bits are 0x0003FF.
             return BuildAddInvertedNoCarry(op, Dest(reg::A), Source(reg::SR), t, false);
         },
         0x0003FF},
        {"a = |p| of a negative p", Mask24(-5000), 0, 0,
         [](ETpuOpcode& op, Builder_Texts t) {
             return BuildAbsoluteValue(op, Dest(reg::A), Source(reg::P), t, false);
         },
         5000},
        {"a = |p| of a positive p", 77, 0, 0,
         [](ETpuOpcode& op, Builder_Texts t) {
             return BuildAbsoluteValue(op, Dest(reg::A), Source(reg::P), t, false);
         },
         77},
        {"a = p_15_0 extended with its sign", 0x128001, 0, 0,
         [](ETpuOpcode& op, Builder_Texts t) {
             // The low half of 0x128001 is 0x8001 with bit 15 set, so bits 23 to 16 become ones.
             // The 0x12 above the half must not reach a, in this case or in the zero-extended one.
             return BuildMoveExtend(op, Dest(reg::A), Source(reg::P_15_0), EIV_BBS_IMM, true, t, false);
         },
         0xFF8001},
        {"a = p_15_0 extended with zeros", 0x128001, 0, 0,
         [](ETpuOpcode& op, Builder_Texts t) {
             return BuildMoveExtend(op, Dest(reg::A), Source(reg::P_15_0), EIV_BBS_IMM, false, t, false);
         },
         0x008001},
        {"a = p_7_0 extended with its sign", 0x1234F0, 0, 0,
         [](ETpuOpcode& op, Builder_Texts t) {
             // The low byte is 0xF0 with bit 7 set, so the 16 bits above it become ones and the
             // 0x1234 is lost.
             return BuildMoveExtend(op, Dest(reg::A), Source(reg::P_7_0), EIV_BBS_IMM, true, t, false);
         },
         0xFFFFF0},
        {"a = p + diob", 0x100000, 0x000234, 0,
         [](ETpuOpcode& op, Builder_Texts t) {
             return BuildAluRegister(op, Dest(reg::A), EIV_ALU_ADD, Source(reg::P), BSource(reg::DIOB), false,
                                     false, t, false);
         },
         0x100234},
        {"a = p + 0x34", 0x000100, 0, 0,
         [](ETpuOpcode& op, Builder_Texts t) {
             return BuildAluImmediate(op, Dest(reg::A), EIV_ALU_ADD, Source(reg::P), false, 0x34, nullptr, t,
                                      false);
         },
         0x000134},
        {"the move of sr into a", 0, 0, 0x654321,
         [](ETpuOpcode& op, Builder_Texts t) {
             // BuildMove takes register ids, not field values, and picks the encoding itself. Its
             // report in emitted is not checked here; the value that arrives in a is.
             bool emitted = false;
             return BuildMove(op, reg::A, reg::SR, t, false, emitted);
         },
         0x654321},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t word = Word(c.build);
        // A reference to the live registers, so the check after RunWord reads what the word left.
        // The three sources are all set for each case, so nothing carries over from the case
        // before.
        ETpuRegisterImage& r = t().Regs();
        r.p = c.p;
        r.diob = c.diob;
        r.sr = c.sr;
        r.a = 0x5A5A5A;
        RunWord(word);
        EXPECT_EQ(r.a, c.a) << std::hex << r.a;
    }
}

TEST_F(Builder_Words_Run, FlagsAreSampledOnlyWhenAsked) {
    struct Case {
        const char* name;
        bool sample;
    };
    for (const Case& c : {Case{"asked", true}, Case{"not asked", false}}) {
        SCOPED_TRACE(c.name);
        const uint32_t word = Word([&](ETpuOpcode& op, Builder_Texts t) {
            return BuildSubtract(op, Dest(reg::A), Source(reg::DIOB), BSource(reg::P), c.sample, t, false);
        });
        ETpuRegisterImage& r = t().Regs();
        // Equal operands: the difference is zero and does not borrow.
        r.p = 0x000040;
        r.diob = 0x000040;
        // Both flags start at the opposite of what a zero difference gives. Sampling therefore
        // shows as two changes, z from 0 to 1 and n from 1 to 0, and without sampling both keep
        // these values.
        r.z = 0;
        r.n = 1;
        RunWord(word);
        EXPECT_EQ(r.a, 0u);
        EXPECT_EQ(r.z, c.sample ? 1 : 0);
        EXPECT_EQ(r.n, c.sample ? 0 : 1);
    }
    // The 8-bit sampling of an immediate on p_7_0: 0xF0 + 0x20 carries out of the byte.
    const uint32_t byteAdd = Word([](ETpuOpcode& op, Builder_Texts t) {
        // 0xF0 + 0x20 = 0x110, which leaves 0x10 in the byte and 1 in the carry. Flags taken from
        // a 24-bit addition would show no carry, so the check tells the two sampling widths apart.
        return BuildAluImmediate(op, Dest(reg::P_7_0), EIV_ALU_ADD, Source(reg::P_7_0), true, 0x20, nullptr,
                                 t, false);
    });
    ETpuRegisterImage& r = t().Regs();
    r.p = 0x0000F0;
    r.c = 0;
    RunWord(byteAdd);
    EXPECT_EQ(r.p & 0xFF, 0x10u);
    EXPECT_EQ(r.c, 1) << "the carry of the byte operation";
}

TEST_F(Builder_Words_Run, RamAccessesReadAndWriteTheirAddress) {
    constexpr uint32_t kFrame = 0x200;
    constexpr int32_t kChannel = 3;
    // In the accesses below, the EIF_AID_7_0 form is given a global address and the EIF_AID_6_0
    // form an offset that is added to this base.
    SetParamBase(t(), kChannel, kFrame);
    SetPram32(0x80, 0x11223344);
    SetPram32(kFrame + 8, 0x00ABCDEF);
    // The accesses at bytes 0x85 and 13 cover only the low three bytes of their words. The top
    // byte keeps what is stored here, 0x00 in the first and 0x77 in the second.
    SetPram32(0x84, 0);
    SetPram32(kFrame + 12, 0x77000000);

    ETpuRegisterImage& r = t().Regs();
    r.p = 0;
    // The top byte 0x11 of the expected value shows that a 32-bit read fills p beyond its low 24
    // bits.
    RunWord(Word([](ETpuOpcode& op, Builder_Texts t) {
        return BuildRamAccess(op, EIV_PD_P, EIV_RW_READ, EIV_RSIZ_INT32, EIF_AID_7_0, 0x80, nullptr, t,
                              false);
    }));
    EXPECT_EQ(r.p, 0x11223344u) << "a 32-bit read of global word 0x80";

    r.diob = 0;
    // 0x200 + 9 = 0x209, the second byte of the word at 0x208. The 24-bit value thus starts just
    // after the word's top byte.
    RunWord(Word([](ETpuOpcode& op, Builder_Texts t) {
        return BuildRamAccess(op, EIV_PD_DIOB, EIV_RW_READ, EIV_RSIZ_INT24, EIF_AID_6_0, 9, nullptr, t,
                              false);
    }));
    EXPECT_EQ(r.diob, 0xABCDEFu) << "a 24-bit read at byte 9 of the channel frame";

    r.p = 0x00654321;
    RunWord(Word([](ETpuOpcode& op, Builder_Texts t) {
        return BuildRamAccess(op, EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT24, EIF_AID_7_0, 0x85, nullptr, t,
                              false);
    }));
    EXPECT_EQ(Pram32(0x84), 0x00654321u) << "a 24-bit write at byte 0x85";

    // p was last loaded with 0x654321, so a word that stored p instead of zero would leave
    // 0x77654321.
    RunWord(Word([](ETpuOpcode& op, Builder_Texts t) {
        return BuildRamAccessZero(op, EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT24, EIF_AID_6_0, 13, nullptr, t,
                                  false);
    }));
    EXPECT_EQ(Pram32(kFrame + 12), 0x77000000u) << "zero written to the low 24 bits at byte 13 of the frame";
}

} // namespace
