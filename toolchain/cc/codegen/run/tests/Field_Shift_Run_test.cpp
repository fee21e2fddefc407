// Shifts, extensions, the multiply-divide unit, bit fields and single bits run in the simulator. Each
// expected value is the same expression computed here on the host with 24-bit wrapping; bit-field writes
// leave every other bit of parameter RAM as it was, and reads change nothing.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/sim/tests/ETpuArithFixture.h"
#include "toolchain/cc/codegen/Cc_Code_Generator.h"
#include "toolchain/cc/codegen/Field_Code.h"
#include "toolchain/cc/codegen/Instruction_Builders.h"
#include "toolchain/cc/codegen/Memory_Access.h"
#include "toolchain/cc/codegen/Operand_Code.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/Shift_Code.h"
#include "toolchain/cc/codegen/run/tests/Register_Values.h"
#include "toolchain/cc/codegen/tests/Codegen_Test_Support.h"
#include "toolchain/cc/codegen/tests/Memory_Test_Support.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

using namespace etpu_sim_test;
using namespace codegen;
using G = IntermediateNodeCodeGenAction;

// Threads of these tests run on this channel: RunOnce passes it to Run, and SetUp gives the same
// channel its parameter base. The two must stay in step, or the code runs with a base that was
// never set.
constexpr int32_t kChannel = 3;
constexpr uint32_t kCodeAddress = 0x100;
// The preset region runs from 0x20 up to but not including 0x60. Both ends are multiples of four
// because Preset fills it a word at a time. kUnitWord at 0x30 lies inside with 16 bytes before it
// and 44 after, so a write that lands beside its target changes a byte that ExpectPatternExcept
// compares.
constexpr uint32_t kPatternStart = 0x20;
constexpr uint32_t kPatternEnd = 0x60;
constexpr uint32_t kUnitWord = 0x30;

// As 24-bit numbers these hold zero, one, -1 (0xFFFFFF), the greatest positive value, the least
// negative one (0x800000), and two mixed patterns whose bits are unequal enough to show a shift by
// a wrong count.
constexpr uint32_t kValues[] = {0, 1, 0xFFFFFF, 0x7FFFFF, 0x800000, 2, 0x123456, 0xFEDCBA};

// The cast reduces modulo 2 to the 32nd, and the mask then keeps the low 24 bits, so the result is
// the same as reducing modulo 2 to the 24th at once. Negative input is therefore fine: -1 gives
// 0xFFFFFF and -3 gives 0xFFFFFD.
uint32_t Mask24(int64_t v) {
    return static_cast<uint32_t>(v) & 0xFFFFFF;
}

// Bit 23 decides the sign and bits 24 to 31 are dropped. 0x7FFFFF stays 8388607, 0x800000 becomes
// 0x800000 - 0x1000000 = -8388608, and 0xFFFFFF becomes -1.
int32_t Signed24(uint32_t v) {
    return (v & 0x800000) ? static_cast<int32_t>(v & 0xFFFFFF) - 0x1000000
                          : static_cast<int32_t>(v & 0xFFFFFF);
}

// Neighbouring bytes differ by 29, and since 29 is odd no two of the 64 preset bytes are equal, so
// a byte written to or copied from a wrong address shows. At 0x30 the sum is 1392 + 91 = 1483,
// which is 0x5CB, and the byte is 0xCB; the next three are 0xE8, 0x05 and 0x22.
uint8_t Pattern(uint32_t address) {
    return static_cast<uint8_t>(address * 29 + 0x5B);
}

// Joins the code generator to the simulator. Generate runs a test's emitting lambda and turns the
// recorded object text into words; the test then loads registers and parameter RAM with
// SetRegister, Preset or SetPram32 and executes the words with RunOnce. One set of words can be
// run many times, but the registers and RAM are state shared between runs, so whatever a run reads
// or may overwrite has to be set again before the next one.
class Field_Shift_Run : public ETpuArith {
protected:
    void SetUp() override {
        // The call names ETpuSim itself, so the set-up of that class runs and not an override of
        // ETpuArith; the build to simulate is chosen by the next line instead.
        ETpuSim::SetUp();
        // A fatal failure here leaves SetUp at once, and googletest then skips the test body,
        // which would otherwise run with target unset.
        ASSERT_EQ(Build(std::string(VREX_SIM_TEST_DATA_DIR) + "/ETpu1.VrexBuild"), 0) << screen;
        target = &Engine();
        // The base 0x80 lies above the pattern region, and it equals kVariablesEnd of
        // Compiled_Run, whose variables are required to sit below it.
        SetParamBase(t(), kChannel, 0x80);
        // The text collects over the whole test, so a test that searches it for errors of one
        // generation has to clear it first, as OperandsInTheUnitsOwnRegistersAreUsedInPlace does.
        helper.SetConsole([this](std::string_view text) { console.append(text); });
        function.m_name = "f";
    }
    // Returns Run's text, which callers compare with the empty string for a good run. The race
    // record is emptied first so that entries of an earlier run are not carried into this one;
    // registers and parameter RAM are not reset here.
    std::string RunOnce(const std::vector<uint32_t>& words) {
        t().Engine().raceLength = 0;
        return Run(words, kChannel);
    }
    // Each call starts with a fresh register recorder, so claims made by one body do not reach the
    // next. The body must claim the registers it treats as occupied, because nothing is claimed
    // for it beforehand.
    std::vector<uint32_t> Generate(const std::function<void(G&)>& body) {
        registers = std::make_unique<codegen_test::Recording_Registers>();
        // A temporary file of this kind is deleted when it is closed, so the text has to be read
        // into lastObject before the fclose below.
        FILE* object = std::tmpfile();
        {
            // The generator lives in this inner block so that it is destroyed before its output
            // file is read and closed. Operands that a test wants to look at later must be copied
            // out of the body, since its operand stack goes with it.
            G g(helper, *registers);
            g.out.SetFile(object);
            // This is the same chain of objects that the tests call directly as shifts and fields,
            // so a direct call and one that goes through AssignValue or LoadOperand use the same
            // code.
            g.SetAccessServices(&memory);
            g.functionSymbol = &function;
            g.globalScope = &globals;
            body(g);
        }
        // Kept after the words are linked so that a failed comparison can print the instructions
        // that were run. It holds the latest generation only: a test that generates twice sees the
        // second text.
        lastObject = codegen_test::ReadText(object);
        std::fclose(object);
        return Linked(codegen_test::Listing(lastObject));
    }
    // Compiled_Run uses this too, once Prepare has patched the items, so generated and compiled
    // code are placed at the same code address.
    static std::vector<uint32_t> Linked(const std::vector<codegen_test::Listing_Item>& items) {
        return codegen_test::LinkedWords(items, kCodeAddress);
    }
    // The value comes back unmasked. Callers that compare a 24-bit result mask it with 0xFFFFFF,
    // while the widening tests compare p with all its 32 bits.
    uint32_t Register(int32_t id) { return codegen_test::RegisterValue(t().Regs(), id); }
    // Writes the value into the register image as given, without cutting it to 24 bits. The
    // widening test depends on that: it puts 0x5A into the top byte to prove that the generated
    // code replaces it.
    void SetRegister(int32_t id, uint32_t value) {
        ETpuRegisterImage& r = t().Regs();
        switch (id) {
        case reg::DIOB:
            r.diob = value;
            break;
        case reg::P:
            r.p = value;
            break;
        case reg::A:
            r.a = value;
            break;
        case reg::B:
            r.b = value;
            break;
        case reg::C:
            r.cReg = value;
            break;
        case reg::D:
            r.d = value;
            break;
        case reg::SR:
            r.sr = value;
            break;
        case reg::MACH:
            r.mach = value;
            break;
        case reg::MACL:
            r.macl = value;
            break;
        default:
            // A register without a case marks the test as failed but does not stop it, so the run
            // that follows works with whatever the register held.
            ADD_FAILURE() << "no register " << id;
        }
    }
    // The raw type matters as much as the register: the multiply-divide tests pass RT_S8 or RT_U16
    // here to have the operands extended, and RT_S24 or RT_U24 to have signed or unsigned
    // arithmetic. Naming the register does not claim it; the caller does that.
    static CodeGenOperand InRegister(int32_t id, int32_t raw) {
        CodeGenOperand o;
        o.reg = id;
        o.inRegister = 1;
        o.rawType = raw;
        return o;
    }
    static CodeGenOperand Constant(int32_t value, int32_t raw = RT_S24) {
        CodeGenOperand o;
        o.isConstant = 1;
        o.constant = value;
        o.rawType = raw;
        return o;
    }
    // Parameter RAM is big-endian, so the byte at the lowest address becomes the top byte of the
    // word. The word at 0x30 is filled as 0xCBE80522. Words outside the region keep what they
    // held.
    void Preset() {
        for (uint32_t a = kPatternStart; a < kPatternEnd; a += 4)
            SetPram32(a, (uint32_t{Pattern(a)} << 24) | (uint32_t{Pattern(a + 1)} << 16) |
                             (uint32_t{Pattern(a + 2)} << 8) | Pattern(a + 3));
    }
    // Picks one byte out of its big-endian word: for address 0x31 the word at 0x30 is shifted
    // right by 24 - 8 = 16, and for 0x33 by 0.
    uint8_t Byte(uint32_t address) {
        return static_cast<uint8_t>(Pram32(address & ~3u) >> (24 - 8 * (address & 3)));
    }
    // Every byte of the pattern region as preset, except those given.
    void ExpectPatternExcept(const std::map<uint32_t, uint8_t>& changed, const std::string& what) {
        // Walks every byte of the region, not just the target word, and therefore also catches a
        // write that strays into a neighbour. A caller that lists a byte as changed gives its full
        // new value, the untouched bits included.
        for (uint32_t a = kPatternStart; a < kPatternEnd; ++a) {
            const auto found = changed.find(a);
            const uint8_t expected = found == changed.end() ? Pattern(a) : found->second;
            // The assertion returns from this helper at the first wrong byte. It does not end the
            // calling test, which goes on with its next case.
            ASSERT_EQ(Byte(a), expected) << what << " byte 0x" << std::hex << a << "\n" << lastObject;
        }
    }

    ParseHelper helper;
    std::string console;
    std::string lastObject;
    // Held outside Generate because the generator keeps a reference to it while the body runs;
    // each call replaces it.
    std::unique_ptr<codegen_test::Recording_Registers> registers;
    // The next three members have to stay in this order. Members are constructed as declared, and
    // fields takes a reference to shifts, then memory one to fields.
    Shift_Code shifts;
    Field_Access fields{shifts};
    Memory_Access memory{fields};
    Symbol function;
    ScopeBlock globals;
};

// ---------------------------------------------------------------------------------------------------------
// Shifts.

struct Shift_Registers {
    int32_t source;
    int32_t destination;
    const char* name;
};
// Both short fields; a source without them (b) and a destination without them (d is a short source only).
constexpr Shift_Registers kShiftRegisters[] = {{reg::A, reg::A, "a to a"},
                                               {reg::A, reg::SR, "a to sr"},
                                               {reg::B, reg::SR, "b to sr"},
                                               {reg::A, reg::B, "a to b"},
                                               {reg::D, reg::C, "d to c"}};

// Models the shift on 24 bits. 0x800000 shifted left by one is 0x1000000, whose low 24 bits are 0,
// and 0x123456 shifted right by four is 0x12345. The right shift fills with zeros, which is why
// the tests that use it give unsigned operands.
uint32_t HostShift(uint32_t value, int32_t count, bool left) {
    // A negative count leaves the value as it is; the constant test includes -1 to hold the
    // generator to that.
    if (count < 0)
        count = 0;
    // From 24 on no bit of a 24-bit value is left. Returning early also keeps the count below the
    // operand width in the C++ shift, where a larger one would be undefined.
    if (count >= 24)
        return 0;
    // Widening to 64 bits first leaves room for the left shift: 24 bits moved by at most 23 need
    // 47. The mask then drops what left the register.
    return left ? Mask24(int64_t{value} << count) : (value & 0xFFFFFF) >> count;
}

// Generates once for each register pair, direction and count, then runs those words over all of
// kValues. The count is known when the code is generated, so the generator is free to choose a
// different sequence for each one, and a single count would prove little about the others.
TEST_F(Field_Shift_Run, ConstantShiftsGiveTheHostResultForEveryCountAndValue) {
    for (const Shift_Registers& regs : kShiftRegisters)
        for (bool left : {true, false})
            for (int32_t count = -1; count <= 30; ++count) {
                // Leaves out 26 to 29. The counts run are -1 to 25, which takes in both sides of
                // the limit at 24, and 30 as one well beyond it.
                if (count > 25 && count != 30)
                    continue;
                const std::vector<uint32_t> words = Generate([&](G& g) {
                    // Both registers are claimed, so the emitted code has to treat them as
                    // occupied when it looks for a scratch register. For the pair "a to a" the two
                    // calls name the same register.
                    g.Registers().Claim(regs.source);
                    g.Registers().Claim(regs.destination);
                    CodeGenOperand by = Constant(count);
                    const CodeGenOperand value = InRegister(regs.source, RT_U24);
                    EXPECT_EQ(shifts.EmitShift(g, by, nullptr, regs.destination, value,
                                               left ? shift_op::LEFT : shift_op::RIGHT, true),
                              0);
                });
                for (uint32_t v : kValues) {
                    const std::string what = std::string(regs.name) + (left ? " << " : " >> ") +
                                             std::to_string(count) + " of " + std::to_string(v);
                    // The source is loaded before every run because the previous one may have
                    // overwritten it, as happens when source and destination are both a.
                    SetRegister(regs.source, v);
                    ASSERT_EQ(RunOnce(words), "") << what;
                    EXPECT_EQ(Register(regs.destination) & 0xFFFFFF, HostShift(v, count, left))
                        << what << "\n"
                        << lastObject;
                    // The flags sampled describe the result.
                    EXPECT_EQ(t().Regs().z, HostShift(v, count, left) == 0 ? 1 : 0) << what;
                }
            }
}

// The count reaches the code through a register, so the generator cannot know it; the outer loop
// over 0 to 24 only changes what is loaded at run time. Zero is the case that a loop testing its
// count too late would get wrong, and 24 has to push out every bit.
TEST_F(Field_Shift_Run, ShiftsByARegisterRunTheLoopExactlyCountTimes) {
    for (const Shift_Registers& regs : kShiftRegisters)
        for (bool left : {true, false})
            for (uint32_t count = 0; count <= 24; ++count) {
                // The count needs a register that is neither source nor destination, or loading
                // one would destroy the other. Pairs that use a take diob; the pairs "b to sr" and
                // "d to c" leave a free for it.
                const int32_t countReg =
                    regs.source == reg::A || regs.destination == reg::A ? reg::DIOB : reg::A;
                const std::vector<uint32_t> words = Generate([&](G& g) {
                    g.Registers().Claim(regs.source);
                    g.Registers().Claim(regs.destination);
                    g.Registers().Claim(countReg);
                    CodeGenOperand by = InRegister(countReg, RT_U24);
                    const CodeGenOperand value = InRegister(regs.source, RT_U24);
                    EXPECT_EQ(shifts.EmitShift(g, by, nullptr, regs.destination, value,
                                               left ? shift_op::LEFT : shift_op::RIGHT, true),
                              0);
                });
                for (uint32_t v : kValues) {
                    const std::string what = std::string(regs.name) + (left ? " << r" : " >> r") +
                                             std::to_string(count) + " of " + std::to_string(v);
                    SetRegister(regs.source, v);
                    // Loaded anew for each run together with the source, so that a run which did
                    // damage the count is reported once and does not spoil the values after it.
                    SetRegister(countReg, count);
                    ASSERT_EQ(RunOnce(words), "") << what;
                    EXPECT_EQ(Register(regs.destination) & 0xFFFFFF,
                              HostShift(v, static_cast<int32_t>(count), left))
                        << what << "\n"
                        << lastObject;
                    // Variables may live in registers, so a loop that counts the operand itself
                    // down to zero would change a variable of the program. The generator has to
                    // count in a copy or restore the count.
                    EXPECT_EQ(Register(countReg) & 0xFFFFFF, count) << what << ": the count stays";
                }
            }
}

// ---------------------------------------------------------------------------------------------------------
// Extensions and the widening to 32 bits.

TEST_F(Field_Shift_Run, ExtensionsOfEightAndSixteenBitsAndWideningTo32) {
    // The first half extends a in place, for both widths and both kinds of sign. The inputs sit
    // around each sign bit, 0x7F and 0x80 or 0x7FFF and 0x8000, and some have bits above the width
    // that must not reach the result.
    for (int32_t bits : {8, 16})
        for (bool isSigned : {false, true}) {
            const std::vector<uint32_t> words =
                Generate([&](G& g) { EXPECT_EQ(EmitExtend(g, nullptr, reg::A, bits, isSigned), 0); });
            for (uint32_t v :
                 {0u, 1u, 0x7Fu, 0x80u, 0xFFu, 0x7FFFu, 0x8000u, 0xFFFFu, 0xFFFFFFu, 0x123456u}) {
                SetRegister(reg::A, v);
                ASSERT_EQ(RunOnce(words), "");
                // Only the low bits take part: with 8 bits, 0x123456 becomes 0x56, whatever lies
                // above.
                const uint32_t low = v & ((1u << bits) - 1);
                // When the top bit of the narrow value is set, taking away 2 to the power of the
                // width gives its signed value. 0x80 with 8 bits becomes 0x80 - 0x100 = -128,
                // stored as 0xFFFF80; unsigned it stays 0x80.
                const uint32_t expected = isSigned && (low >> (bits - 1))
                                              ? Mask24(static_cast<int64_t>(low) - (int64_t{1} << bits))
                                              : low;
                EXPECT_EQ(Register(reg::A) & 0xFFFFFF, expected)
                    << bits << (isSigned ? " signed " : " unsigned ") << v << "\n"
                    << lastObject;
            }
        }
    // The second half widens to the full 32 bits, which only p holds here. Starting from a the
    // value has to move, starting from p it is widened where it stands.
    for (int32_t from : {reg::A, reg::P})
        for (bool isSigned : {false, true}) {
            const std::vector<uint32_t> words = Generate([&](G& g) {
                // The operand is put on the generator's own stack, as the expression code would
                // leave it, and WidenTo32 updates it there; the check below reads the new register
                // from the same entry.
                CodeGenOperand& value = g.Push(nullptr);
                value = InRegister(from, isSigned ? RT_S24 : RT_U24);
                g.Registers().Claim(from);
                EXPECT_EQ(shifts.WidenTo32(g, nullptr, value, isSigned), 0);
                EXPECT_EQ(value.reg, reg::P);
            });
            for (uint32_t v : kValues) {
                // The top byte starts as 0x5A, which is neither sign nor zero extension. A
                // widening that left bits 24 to 31 alone would show: 0x5A800000 has to become
                // 0xFF800000 when signed and 0x00800000 when unsigned.
                SetRegister(from, v | 0x5A000000u);
                ASSERT_EQ(RunOnce(words), "");
                // Going through a signed 32-bit number copies bit 23 into bits 24 to 31, so
                // 0xFFFFFF gives 0xFFFFFFFF here and 0x00FFFFFF in the unsigned case.
                const uint32_t expected = isSigned ? static_cast<uint32_t>(Signed24(v)) : v & 0xFFFFFF;
                EXPECT_EQ(Register(reg::P), expected)
                    << (isSigned ? "signed " : "unsigned ") << v << " from " << RegisterName(from) << "\n"
                    << lastObject;
            }
        }
}

// A live value in p moves away before the widening takes it.
TEST_F(Field_Shift_Run, WideningWithPBusyMovesTheLiveValueOut) {
    int32_t movedTo = -1;
    const std::vector<uint32_t> words = Generate([&](G& g) {
        // The live operand is pushed first and the one to widen second, which makes the live one
        // Top(1), the entry below the top. Both registers are claimed, so the generator knows that
        // p is taken.
        CodeGenOperand& live = g.Push(nullptr);
        live = InRegister(reg::P, RT_U24);
        g.Registers().Claim(reg::P);
        CodeGenOperand& value = g.Push(nullptr);
        value = InRegister(reg::A, RT_S24);
        g.Registers().Claim(reg::A);
        EXPECT_EQ(shifts.WidenTo32(g, nullptr, value, true), 0);
        // Read from the stack after the call, not from the local reference, because moving the
        // value means changing the register named in its stack entry.
        movedTo = g.Top(1).reg;
    });
    // The two checks have to pass before anything runs: movedTo indexes the register read at the
    // end, and -1 or p itself would make that comparison meaningless.
    ASSERT_NE(movedTo, reg::P);
    ASSERT_GE(movedTo, 0);
    // The two values share no pattern, so the result shows which went where. 0x800001 in a has bit
    // 23 set and widens to 0xFF800001 in p, while 0xABCDEF has to turn up unchanged in the
    // register that the generator chose.
    SetRegister(reg::P, 0x00ABCDEF);
    SetRegister(reg::A, 0x00800001);
    ASSERT_EQ(RunOnce(words), "");
    EXPECT_EQ(Register(reg::P), 0xFF800001u) << lastObject;
    EXPECT_EQ(Register(movedTo) & 0xFFFFFF, 0xABCDEFu) << lastObject;
}

// ---------------------------------------------------------------------------------------------------------
// The multiply-divide unit.

uint32_t HostMdu(uint32_t a, uint32_t b, int32_t operation, bool isSigned) {
    // Multiplication needs no signed variant. A 24-bit number and its signed reading differ by a
    // multiple of 2 to the 24th, so the low 24 bits of the product agree: 0xFFFFFF * 2 is
    // 0x1FFFFFE, masked 0xFFFFFE, which is also -1 * 2.
    if (operation == mdu_op::MULTIPLY)
        return Mask24(int64_t{a} * int64_t{b});
    // The divisor must not be zero in either of the remaining paths; callers skip that case before
    // they come here.
    if (!isSigned)
        return operation == mdu_op::DIVIDE ? (a & 0xFFFFFF) / (b & 0xFFFFFF)
                                           : (a & 0xFFFFFF) % (b & 0xFFFFFF);
    // Sixty-four bits make room for -8388608 / -1 = 8388608, which wraps to 0x800000. C++ division
    // truncates toward zero and the remainder takes the sign of the dividend, so -7 by 2 gives -3
    // and -1, stored as 0xFFFFFD and 0xFFFFFF.
    const int64_t x = Signed24(a), y = Signed24(b);
    return Mask24(operation == mdu_op::DIVIDE ? x / y : x % y);
}

TEST_F(Field_Shift_Run, MultiplyDivideAndModulusGiveTheHostResult) {
    // Besides the edges the list holds 7, -7 (0xFFFFF9) and -2 (0xFFFFFE). Paired with 2 they give
    // inexact quotients in each combination of signs, where truncating and rounding down differ.
    const uint32_t operands[] = {0, 1, 0xFFFFFF, 0x7FFFFF, 0x800000, 2, 7, 0xFFFFF9, 0xFFFFFE, 0x001234};
    for (int32_t operation : {mdu_op::MULTIPLY, mdu_op::DIVIDE, mdu_op::MODULUS})
        for (bool isSigned : {false, true}) {
            const int32_t raw = isSigned ? RT_S24 : RT_U24;
            const std::vector<uint32_t> words = Generate([&](G& g) {
                // Operands and destination are three different registers, all claimed. The test
                // below covers the other situation, in which the operands are not claimed.
                g.Registers().Claim(reg::A);
                g.Registers().Claim(reg::SR);
                g.Registers().Claim(reg::D);
                EXPECT_EQ(shifts.EmitMduOperation(g, nullptr, reg::D, InRegister(reg::A, raw),
                                                  InRegister(reg::SR, raw), operation),
                          0);
            });
            for (uint32_t a : operands)
                for (uint32_t b : operands) {
                    // A zero divisor has no host result to compare with, but zero stays in the
                    // list as a multiplier and as a dividend.
                    if (operation != mdu_op::MULTIPLY && b == 0)
                        continue;
                    const std::string what = std::to_string(a) +
                                             (operation == 0   ? " * "
                                              : operation == 1 ? " / "
                                                               : " % ") +
                                             std::to_string(b) + (isSigned ? " signed" : " unsigned");
                    SetRegister(reg::A, a);
                    SetRegister(reg::SR, b);
                    ASSERT_EQ(RunOnce(words), "") << what;
                    EXPECT_EQ(Register(reg::D) & 0xFFFFFF, HostMdu(a, b, operation, isSigned)) << what << "\n"
                                                                                               << lastObject;
                }
        }
}

// The expression code gives its operands' registers back before the operation, and an operand may sit in
// mach or macl: the unit reads both before it writes, and nothing is moved or refused for it.
TEST_F(Field_Shift_Run, OperandsInTheUnitsOwnRegistersAreUsedInPlace) {
    struct Pairing {
        int32_t a, b;
    };
    // Each pairing puts one operand in a result register of the unit and the other in p or diob.
    // Neither is claimed below, since by this point the expression code has already released them.
    for (const Pairing& pairing : {Pairing{reg::MACL, reg::P}, Pairing{reg::MACH, reg::DIOB}})
        for (int32_t operation : {mdu_op::MULTIPLY, mdu_op::DIVIDE, mdu_op::MODULUS})
            for (bool isSigned : {false, true}) {
                const int32_t raw = isSigned ? RT_S24 : RT_U24;
                // Cleared for each combination, so that the search for "ERROR" after the
                // generation sees the messages of this one alone.
                console.clear();
                const std::vector<uint32_t> words = Generate([&](G& g) {
                    g.Registers().Claim(reg::D);
                    EXPECT_EQ(shifts.EmitMduOperation(g, nullptr, reg::D, InRegister(pairing.a, raw),
                                                      InRegister(pairing.b, raw), operation),
                              0);
                });
                EXPECT_EQ(console.find("ERROR"), std::string::npos) << console;
                for (uint32_t a : {7u, 0xFFFFF9u, 0x7FFFFFu})
                    for (uint32_t b : {2u, 0xFFFFFEu}) {
                        // The operand registers are set again for each pair of values because the
                        // operation itself leaves its results in mach and macl.
                        SetRegister(pairing.a, a);
                        SetRegister(pairing.b, b);
                        ASSERT_EQ(RunOnce(words), "");
                        EXPECT_EQ(Register(reg::D) & 0xFFFFFF, HostMdu(a, b, operation, isSigned))
                            << a << " op " << operation << " " << b << (isSigned ? " signed" : "") << "\n"
                            << lastObject;
                    }
            }
}

// Operands narrower than 24 bits may have anything above their width in the register. The cases
// put such bits there on purpose, and the result has to be that of the extended values, not of the
// register contents.
TEST_F(Field_Shift_Run, EightAndSixteenBitOperandsAreExtendedFirst) {
    struct Case {
        int32_t raw;
        uint32_t a, b;
    };
    // Traced for one case: RT_U8 takes 0xFFF0C8 as 0xC8 = 200, and 200 * 7 = 1400. For RT_S8,
    // 0x12F9 is 0xF9 = -7, so division by 2 gives -3 and the modulus -1. In the case with 0xFE
    // both operands are negative and -7 / -2 gives 3.
    for (int32_t operation : {mdu_op::MULTIPLY, mdu_op::DIVIDE, mdu_op::MODULUS})
        for (const Case& c : {Case{RT_U8, 0xFFF0C8, 0x07}, Case{RT_S8, 0x12F9, 0x02},
                              Case{RT_S8, 0x00F9, 0xFE}, Case{RT_U16, 0xAB1234, 0x0011},
                              Case{RT_S16, 0x00FFF9, 0x0002}, Case{RT_S16, 0x12FFF9, 0xFFFE}}) {
            const std::vector<uint32_t> words = Generate([&](G& g) {
                g.Registers().Claim(reg::A);
                g.Registers().Claim(reg::SR);
                g.Registers().Claim(reg::D);
                EXPECT_EQ(shifts.EmitMduOperation(g, nullptr, reg::D, InRegister(reg::A, c.raw),
                                                  InRegister(reg::SR, c.raw), operation),
                          0);
            });
            SetRegister(reg::A, c.a);
            SetRegister(reg::SR, c.b);
            ASSERT_EQ(RunOnce(words), "");
            // Relies on the order of the raw type codes: of the types used in the cases, the 8-bit
            // ones have codes up to RT_S8 and the 16-bit ones lie above it.
            const int32_t bits = c.raw <= RT_S8 ? 8 : 16;
            const bool isSigned = c.raw == RT_S8 || c.raw == RT_S16;
            auto extend = [&](uint32_t v) {
                const uint32_t low = v & ((1u << bits) - 1);
                return isSigned && (low >> (bits - 1)) ? Mask24(int64_t{low} - (int64_t{1} << bits)) : low;
            };
            // The host extends first and then calculates on full 24-bit values, so a result wider
            // than the operand type is kept and not cut back to 8 or 16 bits.
            EXPECT_EQ(Register(reg::D) & 0xFFFFFF, HostMdu(extend(c.a), extend(c.b), operation, isSigned))
                << "raw " << c.raw << " op " << operation << " of " << c.a << ", " << c.b << "\n"
                << lastObject;
        }
}

// ---------------------------------------------------------------------------------------------------------
// Bit fields: a field type as the front end lays it out, in a structure at kUnitWord.

struct Field_Shape {
    // The unit is counted in bytes, 1 to 3, while width and low are counted in bits. A shape is
    // usable when low + width is at most eight times unitSize; Shapes produces no others.
    int32_t unitSize;
    int32_t width;
    int32_t low; // the field's lowest bit from the unit's least significant bit
};

// Builds the symbol and the two types that describe one field, and hands out operands that point
// at them. The field type points at the unit in the same object, and Operand returns pointers to
// its members, so the object must outlive the generation and should not be copied: a copy's field
// would still refer to the unit of the original.
class Bit_Field {
public:
    Bit_Field(const Field_Shape& s, bool isSigned) : shape(s) {
        unit.m_size = s.unitSize;
        unit.m_kind = s.unitSize == 1   ? (isSigned ? KIND_SINT8 : KIND_UINT8)
                      : s.unitSize == 2 ? (isSigned ? KIND_SINT16 : KIND_UINT16)
                                        : (isSigned ? KIND_SINT24 : KIND_UINT24);
        // The unit's byte offset in the structure: where the layout places a unit of its size.
        unitOffset = s.unitSize == 1 ? 0 : s.unitSize == 2 ? 2 : 1;
        // The offsets are 0, 2 and 1 for units of one, two and three bytes. A two-byte or
        // three-byte unit therefore ends on the last byte of its word and its bit numbers match
        // those of the word, while a single byte is the word's top byte. The units start at 0x30,
        // 0x32 and 0x31.
        unit.m_offset = unitOffset;
        field.m_kind = KIND_BITFIELD;
        // For a bit field the size and offset are in bits, unlike those of the unit. A field at
        // low 3 of a two-byte unit gets the offset 8 * 2 + 3 = 19; the count goes from the unit's
        // byte offset up from its least significant bit.
        field.m_size = s.width;
        field.m_offset = 8 * unitOffset + s.low;
        field.m_baseType = &unit;
        // With an absolute location the operand needs neither a channel's parameter base nor a
        // frame register, so the code addresses the pattern region directly.
        symbol.m_isAbsolute = 1;
        symbol.m_location = static_cast<int32_t>(kUnitWord);
        // The raw type follows the unit and not the width of the field: a field of three bits in a
        // signed three-byte unit still has RT_S24.
        raw = s.unitSize == 1   ? (isSigned ? RT_S8 : RT_U8)
              : s.unitSize == 2 ? (isSigned ? RT_S16 : RT_U16)
                                : (isSigned ? RT_S24 : RT_U24);
    }
    // A destructor's body runs before the members are destroyed, so the symbol no longer holds the
    // pointer to the literal "s" when its own destruction begins.
    ~Bit_Field() { symbol.m_name = nullptr; }
    // Returns a new operand each time because the generator changes operands as it loads them. The
    // offset is that of the unit, in bytes; the position inside the unit is found through the
    // type.
    CodeGenOperand Operand() {
        CodeGenOperand o;
        o.symbol = &symbol;
        o.inMemory = 1;
        o.memoryClass = 1;
        o.isStructMember = 1;
        o.offset = unitOffset;
        o.type = &field;
        o.rawType = raw;
        return o;
    }
    // The unit's first byte in parameter RAM.
    uint32_t UnitAddress() const { return kUnitWord + static_cast<uint32_t>(unitOffset); }

    Field_Shape shape;
    SymbolType unit{KIND_UINT24};
    SymbolType field{KIND_BITFIELD};
    Symbol symbol{"s", 0};
    int32_t unitOffset = 0;
    int32_t raw = RT_U24;
};

// Lists each width of each unit at the bottom, in the middle and at the top. Where these positions
// coincide the shape is taken once: width 8 in a one-byte unit gives just low 0, width 7 gives 0
// and 1, width 6 gives 0, 1 and 2. That makes 21, 45 and 69 shapes for the three units, 135
// together.
std::vector<Field_Shape> Shapes() {
    std::vector<Field_Shape> shapes;
    for (int32_t unit = 1; unit <= 3; ++unit)
        for (int32_t width = 1; width <= 8 * unit; ++width) {
            for (int32_t low : {0, (8 * unit - width) / 2, 8 * unit - width}) {
                bool seen = false;
                for (const Field_Shape& s : shapes)
                    seen = seen || (s.unitSize == unit && s.width == width && s.low == low);
                if (!seen)
                    shapes.push_back({unit, width, low});
            }
        }
    return shapes;
}

// The unit's value as it sits in the preset pattern.
uint32_t PatternUnit(const Bit_Field& f) {
    // Collects the bytes with the first address as the most significant, as the simulator stores
    // them. The three-byte unit at 0x31 reads as 0xE80522.
    uint32_t v = 0;
    for (int32_t i = 0; i < f.shape.unitSize; ++i)
        v = (v << 8) | Pattern(f.UnitAddress() + static_cast<uint32_t>(i));
    return v;
}

// The reverse of PatternUnit: splits a unit's value into bytes keyed by address, in the form
// ExpectPatternExcept takes. For a unit of two bytes the shifts are 8 and then 0, so the higher
// byte goes to the lower address.
std::map<uint32_t, uint8_t> UnitBytes(const Bit_Field& f, uint32_t unit) {
    std::map<uint32_t, uint8_t> bytes;
    for (int32_t i = 0; i < f.shape.unitSize; ++i)
        bytes[f.UnitAddress() + static_cast<uint32_t>(i)] =
            static_cast<uint8_t>(unit >> (8 * (f.shape.unitSize - 1 - i)));
    return bytes;
}

uint32_t FieldMask(const Field_Shape& s) {
    // A width of 5 at low 19 gives 0x1F << 19 = 0xF80000. The branch for 32 avoids a shift by the
    // full width of the type, which is undefined; the shapes used here stop at 24.
    return ((s.width >= 32 ? 0xFFFFFFFFu : (1u << s.width) - 1)) << s.low;
}

// C's assignment to the field: the value's low width bits replace the field's bits.
uint32_t HostWrite(uint32_t unit, const Field_Shape& s, int64_t value) {
    // Keeps the bits outside the field and puts the value's low bits inside. Writing 3 to a field
    // of five bits at 19 in 0xE80522 clears 0xF80000, leaving 0x000522, and adds 3 << 19 =
    // 0x180000, so the unit becomes 0x180522.
    const uint32_t mask = FieldMask(s);
    return (unit & ~mask) | ((static_cast<uint32_t>(value) << s.low) & mask);
}

// C's read of the field, sign-extended to 24 bits for a signed field of two bits or more.
uint32_t HostRead(uint32_t unit, const Field_Shape& s, bool isSigned) {
    const uint32_t v = (unit & FieldMask(s)) >> s.low;
    // A field of three bits holding 6 has its top bit set and reads as 6 - 8 = -2, or 0xFFFFFE. A
    // signed field of one bit takes the other path and reads as 0 or 1, not as 0 or -1.
    if (isSigned && s.width >= 2 && (v >> (s.width - 1)) & 1)
        return Mask24(int64_t{v} - (int64_t{1} << s.width));
    return v;
}

TEST_F(Field_Shift_Run, BitFieldWritesOfConstantsChangeOnlyTheFieldsBits) {
    for (const Field_Shape& shape : Shapes())
        for (bool isSigned : {false, true}) {
            // One more than the largest unsigned value of the field. From it come the values
            // below: all ones, the sign bit alone, the least negative value, and top + 5, which
            // does not fit. In a field of three bits the last is 13 and 5 is stored.
            const int64_t top = int64_t{1} << shape.width;
            for (int64_t value :
                 {int64_t{0}, int64_t{1}, top - 1, top / 2, int64_t{-1}, -top / 2, top + 5, int64_t{-3}}) {
                // Made and compiled anew for each value, because a constant becomes part of the
                // code: the generator may set or clear whole fields by other instructions than it
                // uses for a mixed pattern.
                Bit_Field f(shape, isSigned);
                const std::vector<uint32_t> words = Generate([&](G& g) {
                    CodeGenOperand d = f.Operand();
                    CodeGenOperand v = Constant(static_cast<int32_t>(value));
                    AssignValue(g, d, v, nullptr, false);
                });
                const std::string what = "unit " + std::to_string(shape.unitSize) + " width " +
                                         std::to_string(shape.width) + " at " + std::to_string(shape.low) +
                                         (isSigned ? " signed = " : " unsigned = ") + std::to_string(value);
                // Restores every byte before the run, so that the expected unit can be worked out
                // from the pattern alone and not from what the previous case left.
                Preset();
                ASSERT_EQ(RunOnce(words), "") << what;
                ExpectPatternExcept(UnitBytes(f, HostWrite(PatternUnit(f), shape, value)), what);
            }
        }
}

TEST_F(Field_Shift_Run, BitFieldWritesOfVariablesChangeOnlyTheFieldsBits) {
    for (const Field_Shape& shape : Shapes())
        for (bool isSigned : {false, true}) {
            // With a variable source one generation serves all values of a shape. The object stays
            // alive through the loop because the expected bytes are computed from it too.
            Bit_Field f(shape, isSigned);
            const std::vector<uint32_t> words = Generate([&](G& g) {
                CodeGenOperand d = f.Operand();
                // The source is pushed on the operand stack and its register claimed, so the code
                // that merges the field has to find its scratch registers elsewhere.
                CodeGenOperand& v = g.Push(nullptr);
                v = InRegister(reg::A, RT_S24);
                g.Registers().Claim(reg::A);
                AssignValue(g, d, v, nullptr, false);
            });
            for (uint32_t value : kValues) {
                const std::string what = "unit " + std::to_string(shape.unitSize) + " width " +
                                         std::to_string(shape.width) + " at " + std::to_string(shape.low) +
                                         (isSigned ? " signed = " : " unsigned = ") + std::to_string(value);
                Preset();
                SetRegister(reg::A, value);
                ASSERT_EQ(RunOnce(words), "") << what;
                ExpectPatternExcept(UnitBytes(f, HostWrite(PatternUnit(f), shape, value)), what);
                // Shifting or masking the value in place would give the right field and still
                // damage the variable that holds it, and the RAM comparison would not notice.
                EXPECT_EQ(Register(reg::A) & 0xFFFFFF, value) << what << ": the source stays";
            }
        }
}

TEST_F(Field_Shift_Run, BitFieldReadsGiveTheFieldAndChangeNothing) {
    for (const Field_Shape& shape : Shapes())
        for (bool isSigned : {false, true}) {
            Bit_Field f(shape, isSigned);
            // The register that receives the field is the generator's choice. The -1 makes it
            // certain that the assertion after the generation fails if no register was recorded.
            int32_t into = -1;
            const std::vector<uint32_t> words = Generate([&](G& g) {
                CodeGenOperand o = f.Operand();
                // The order is fixed: the storage unit has to be in a register before ReadBitField
                // can take the field out of it. Both calls work on the same operand, which ends up
                // naming the register of the result.
                LoadStorageUnit(g, o, nullptr, true);
                fields.ReadBitField(g, o, nullptr);
                into = o.reg;
            });
            ASSERT_GE(into, 0);
            // All zeros and all ones show whether foreign bits leak in and whether the sign is
            // extended; the two mixed words have different neighbouring bytes or bits, which shows
            // a field taken from the wrong place.
            for (uint32_t word : {0u, 0xFFFFFFFFu, 0x5A5AA5A5u, 0x80808080u}) {
                Preset();
                SetPram32(kUnitWord, word);
                ASSERT_EQ(RunOnce(words), "");
                const std::string what = "unit " + std::to_string(shape.unitSize) + " width " +
                                         std::to_string(shape.width) + " at " + std::to_string(shape.low) +
                                         (isSigned ? " signed" : " unsigned") + " in " + std::to_string(word);
                // Taken from RAM after the run. That is sound only together with the check of the
                // whole word below: if the code had changed the unit, the field might agree but
                // the word would not.
                uint32_t unitValue = 0;
                for (int32_t i = 0; i < shape.unitSize; ++i)
                    unitValue = (unitValue << 8) | Byte(f.UnitAddress() + static_cast<uint32_t>(i));
                EXPECT_EQ(Register(into) & 0xFFFFFF, HostRead(unitValue, shape, isSigned)) << what << "\n"
                                                                                           << lastObject;
                EXPECT_EQ(Pram32(kUnitWord), word) << what;
                // The word was set by the test and not by the pattern, so its four bytes are
                // passed as they now stand; the comparison then covers the rest of the region.
                std::map<uint32_t, uint8_t> same;
                for (uint32_t a = kUnitWord; a < kUnitWord + 4; ++a)
                    same[a] = Byte(a);
                ExpectPatternExcept(same, what);
            }
        }
}

// A 1-bit field tested in a condition lands in p_31_24, where the branch condition p.bit(24 + n) reads it.
TEST_F(Field_Shift_Run, OneBitFieldsInAConditionBecomeABitOfP) {
    // Goes through each bit of each unit size, 8 + 16 + 24 = 48 fields, since the bit of p that
    // holds the answer depends on the position.
    for (int32_t unit = 1; unit <= 3; ++unit)
        for (int32_t low = 0; low < 8 * unit; ++low) {
            Bit_Field f({unit, 1, low}, false);
            CodeGenOperand tested;
            const std::vector<uint32_t> words = Generate([&](G& g) {
                // The setting has to be in force before ReadBitField, which then leaves a
                // condition in the operand where it would otherwise leave a value in a register.
                g.conditionContext = 1;
                CodeGenOperand o = f.Operand();
                LoadStorageUnit(g, o, nullptr, true);
                fields.ReadBitField(g, o, nullptr);
                tested = o;
                // The test leaves p without a claim: the condition is meant for the branch that
                // follows at once, not to be kept as a live value.
                EXPECT_FALSE(g.Registers().InUse(reg::P));
            });
            ASSERT_TRUE(tested.isCondition);
            ASSERT_EQ(tested.conditionCode, 8);
            // Turns the condition code into a bit number, with EIV_BCC_P_BIT_24 standing for bit
            // 24 and the codes after it for the following bits. The two assertions below keep the
            // shift of p inside its top byte.
            const int32_t bit = tested.conditionAux - EIV_BCC_P_BIT_24 + 24;
            ASSERT_GE(bit, 24);
            ASSERT_LE(bit, 31);
            // The word with only the unit's bit set.
            const uint32_t byte = f.UnitAddress() + static_cast<uint32_t>(unit - 1 - low / 8) - kUnitWord;
            // For the bit 9 of a two-byte unit the byte index is 2 + (2 - 1 - 1) = 2, and the
            // word's bit is 8 * (3 - 2) + 1 = 9. In a one-byte unit, bit 0 is bit 24 of the word,
            // because that byte is the first.
            const uint32_t only = 1u << (8 * (3 - byte) + static_cast<uint32_t>(low % 8));
            // The last two words differ from all zeros and all ones in the tested bit alone, so an
            // answer taken from any other bit of the word is wrong in at least one of them.
            for (uint32_t word : {0x00000000u, 0xFFFFFFFFu, only, ~only}) {
                SetPram32(kUnitWord, word);
                ASSERT_EQ(RunOnce(words), "");
                uint32_t unitValue = 0;
                for (int32_t i = 0; i < unit; ++i)
                    unitValue = (unitValue << 8) | Byte(f.UnitAddress() + static_cast<uint32_t>(i));
                EXPECT_EQ((Register(reg::P) >> bit) & 1, (unitValue >> low) & 1)
                    << "unit " << unit << " bit " << low << " in " << word << "\n"
                    << lastObject;
            }
        }
}

// ---------------------------------------------------------------------------------------------------------
// Single bits: a _Bool of a byte at a known position, and bits of a word whose position is in a register.

struct Single_Bit {
    // A byte's bit, or with size 3 a bit of the word of a _Bool array.
    explicit Single_Bit(int32_t bit, int32_t size = 1) {
        type.m_size = size;
        // For a single bit the offset is a bit number counted from the least significant end of
        // the byte or, with size 3, of the 24-bit word.
        type.m_offset = bit;
        symbol.m_isAbsolute = 1;
        symbol.m_location = static_cast<int32_t>(kUnitWord);
    }
    ~Single_Bit() { symbol.m_name = nullptr; }
    CodeGenOperand Operand() {
        CodeGenOperand o;
        o.symbol = &symbol;
        o.inMemory = 1;
        o.memoryClass = 1;
        o.isStructMember = 1;
        o.rawType = rawType;
        // Called once the other properties are filled in, so the type is applied to a complete
        // memory operand. Callers that want an array element change the flags on the operand they
        // get back.
        G::SetOperandType(o, &type);
        return o;
    }
    SymbolType type{KIND_BIT};
    Symbol symbol{"flags", 0};
    int32_t rawType = RT_BOOL;
};

TEST_F(Field_Shift_Run, SingleBitsAtKnownPositionsAreSetClearedAndCopied) {
    for (int32_t bit = 0; bit < 8; ++bit)
        for (int32_t source = 0; source < 3; ++source) {
            // 0 the constant 0, 1 the constant 1, 2 a variable in sr.
            Single_Bit b(bit);
            // For sources 0 and 1 the loop number is itself the constant to store, and the
            // generated code can set or clear the bit outright. For source 2 the constant operand
            // is replaced by the register.
            const std::vector<uint32_t> words = Generate([&](G& g) {
                CodeGenOperand d = b.Operand();
                CodeGenOperand v = Constant(source, RT_BOOL);
                if (source == 2) {
                    v = InRegister(reg::SR, RT_BOOL);
                    g.Registers().Claim(reg::SR);
                }
                AssignValue(g, d, v, nullptr, false);
            });
            for (uint32_t value : {0u, 1u}) {
                // With a constant source the content of sr plays no part, so a second run would
                // repeat the first.
                if (source < 2 && value == 1)
                    continue;
                Preset();
                SetRegister(reg::SR, value);
                ASSERT_EQ(RunOnce(words), "");
                const uint32_t written = source < 2 ? static_cast<uint32_t>(source) : value;
                const uint8_t old = Pattern(kUnitWord);
                // The byte at 0x30 starts as 0xCB, in which bits 0, 1, 3, 6 and 7 are set. Writing
                // 1 to bit 2 gives 0xCF and writing 0 to bit 0 gives 0xCA. Writing a bit that
                // already has the value must leave the byte alone.
                const uint8_t expected = static_cast<uint8_t>((old & ~(1u << bit)) | (written << bit));
                ExpectPatternExcept({{kUnitWord, expected}}, "bit " + std::to_string(bit) + " source " +
                                                                 std::to_string(source) + " value " +
                                                                 std::to_string(value));
            }
        }
}

// A packed _Bool copied into another: the source is read as its whole byte, and only its own bit counts.
TEST_F(Field_Shift_Run, SingleBitsCopiedFromAPackedBitTakeThatBit) {
    // The word after the destination's, still inside the pattern region, so that the comparison
    // also shows whether the source was disturbed.
    constexpr uint32_t kSourceWord = kUnitWord + 4;
    for (int32_t from = 0; from < 8; ++from)
        for (int32_t to : {0, 3, 7}) {
            Single_Bit d(to);
            Single_Bit s(from);
            s.symbol.m_location = static_cast<int32_t>(kSourceWord);
            const std::vector<uint32_t> words = Generate([&](G& g) {
                CodeGenOperand v = s.Operand();
                LoadStorageUnit(g, v, nullptr, true);
                // The load brings in the whole byte, and the operand is then marked by hand as
                // being in a register while it keeps its single-bit type. AssignValue therefore
                // has to select bit "from" itself and may not take the byte as a truth value.
                v.inMemory = 0;
                v.inRegister = 1;
                CodeGenOperand o = d.Operand();
                AssignValue(g, o, v, nullptr, false);
            });
            for (uint32_t value : {0u, 1u}) {
                Preset();
                // The source's other bits are the opposite of its own.
                const uint8_t source = static_cast<uint8_t>(value ? 1u << from : 0xFFu & ~(1u << from));
                SetPram32(kSourceWord, (uint32_t{source} << 24) | (Pram32(kSourceWord) & 0xFFFFFF));
                ASSERT_EQ(RunOnce(words), "");
                const uint8_t old = Pattern(kUnitWord);
                const uint8_t expected = static_cast<uint8_t>((old & ~(1u << to)) | (value << to));
                ExpectPatternExcept({{kUnitWord, expected}, {kSourceWord, source}},
                                    "from " + std::to_string(from) + " to " + std::to_string(to) + " value " +
                                        std::to_string(value));
            }
        }
}

TEST_F(Field_Shift_Run, SingleBitsAtRunTimePositionsAreSetClearedAndCopied) {
    for (int32_t source = 0; source < 3; ++source) {
        // Size 3 makes the destination the 24-bit word of an array. Its own bit number is 0 and
        // the position comes from the register named below.
        Single_Bit b(0, 3);
        const std::vector<uint32_t> words = Generate([&](G& g) {
            CodeGenOperand d = b.Operand();
            // Turns the operand from a structure member into an array element with its bit number
            // in b. The register is claimed because it has to survive until the bit has been
            // placed.
            d.isStructMember = 0;
            d.isArrayElement = 1;
            d.bitPositionReg = reg::B;
            g.Registers().Claim(reg::B);
            CodeGenOperand v = Constant(source, RT_BOOL);
            if (source == 2) {
                v = InRegister(reg::C, RT_BOOL);
                g.Registers().Claim(reg::C);
            }
            AssignValue(g, d, v, nullptr, false);
        });
        for (uint32_t position = 0; position < 24; ++position)
            for (uint32_t value : {0u, 1u}) {
                if (source < 2 && value == 1)
                    continue;
                Preset();
                // Both registers are loaded before each run, since the generated code may use up
                // the position or the value on the way.
                SetRegister(reg::B, position);
                SetRegister(reg::C, value);
                ASSERT_EQ(RunOnce(words), "");
                const uint32_t written = source < 2 ? static_cast<uint32_t>(source) : value;
                uint32_t unitValue = 0;
                // The array's word is the low three bytes, 0x31 to 0x33, which the pattern fills
                // with 0xE80522. The byte at 0x30 is outside it and is therefore compared with the
                // pattern.
                for (uint32_t i = 1; i < 4; ++i)
                    unitValue = (unitValue << 8) | Pattern(kUnitWord + i);
                // Writing 1 at position 9 adds 0x200 and turns 0xE80522 into 0xE80722, so only the
                // byte at 0x32 changes, from 0x05 to 0x07. Position 0 is the lowest bit of the
                // byte at 0x33.
                const uint32_t expected = (unitValue & ~(1u << position)) | (written << position);
                std::map<uint32_t, uint8_t> bytes;
                for (uint32_t i = 1; i < 4; ++i)
                    bytes[kUnitWord + i] = static_cast<uint8_t>(expected >> (8 * (3 - i)));
                ExpectPatternExcept(bytes, "position " + std::to_string(position) + " source " +
                                               std::to_string(source) + " value " + std::to_string(value) +
                                               "\n" + lastObject);
            }
    }
}

// A packed _Bool read in a condition tests its own bit, whatever the other bits of its byte hold.
TEST_F(Field_Shift_Run, PackedBitsLoadedInAConditionTestTheirOwnBit) {
    for (int32_t bit = 0; bit < 8; ++bit) {
        Single_Bit b(bit);
        CodeGenOperand read;
        const std::vector<uint32_t> words = Generate([&](G& g) {
            g.conditionContext = 1;
            CodeGenOperand o = b.Operand();
            // LoadOperand does the whole work in one call here, where the test of one-bit fields
            // above calls the load and the extraction one by one.
            LoadOperand(g, o, nullptr);
            read = o;
        });
        ASSERT_TRUE(read.isCondition) << bit;
        ASSERT_EQ(read.conditionCode, 8);
        const int32_t pBit = read.conditionAux - EIV_BCC_P_BIT_24 + 24;
        // The last two words are complements of each other, so each bit is seen both set and clear
        // among mixed neighbours.
        for (uint32_t word : {0x00000000u, 0xFFFFFFFFu, 0x5AA55AA5u, 0xA55AA55Au}) {
            SetPram32(kUnitWord, word);
            ASSERT_EQ(RunOnce(words), "");
            // The _Bool occupies the word's first byte, which is bits 24 to 31, so bit n of the
            // byte is bit 24 + n of the word.
            EXPECT_EQ((Register(reg::P) >> pBit) & 1, (word >> (24 + bit)) & 1) << bit << "\n" << lastObject;
            EXPECT_EQ(Pram32(kUnitWord), word);
        }
    }
}

// An element of a _Bool array at a constant index, in a condition: its bit of the array's word.
TEST_F(Field_Shift_Run, BoolArrayElementsLoadedInAConditionTestTheirOwnBit) {
    for (int32_t bit = 0; bit < 24; ++bit) {
        Single_Bit b(bit, 3);
        CodeGenOperand read;
        const std::vector<uint32_t> words = Generate([&](G& g) {
            g.conditionContext = 1;
            CodeGenOperand o = b.Operand();
            // The same change from member to element as in the run-time test, but no position
            // register is set, so the element's number comes from the type's offset.
            o.isStructMember = 0;
            o.isArrayElement = 1;
            LoadOperand(g, o, nullptr);
            read = o;
        });
        ASSERT_TRUE(read.isCondition) << bit;
        ASSERT_EQ(read.conditionCode, 8);
        const int32_t pBit = read.conditionAux - EIV_BCC_P_BIT_24 + 24;
        for (uint32_t word : {0x00000000u, 0xFFFFFFFFu, 0x5AA55AA5u, 0xA55AA55Au}) {
            SetPram32(kUnitWord, word);
            ASSERT_EQ(RunOnce(words), "");
            // Unlike a _Bool of one byte, the array fills the low 24 bits of its word, and element
            // k is simply bit k.
            EXPECT_EQ((Register(reg::P) >> pBit) & 1, (word >> bit) & 1) << bit << "\n" << lastObject;
            EXPECT_EQ(Pram32(kUnitWord), word);
        }
    }
}

TEST_F(Field_Shift_Run, SingleBitReadsGiveTheCarryOrABitOfP) {
    for (int32_t bit = 0; bit < 8; ++bit)
        for (bool condition : {false, true}) {
            Single_Bit b(bit);
            CodeGenOperand read;
            const std::vector<uint32_t> words = Generate([&](G& g) {
                // Chooses between two forms of answer for the same read: a bit in the top byte of
                // p when the value feeds a condition, the carry flag otherwise.
                g.conditionContext = condition ? 1 : 0;
                CodeGenOperand o = b.Operand();
                LoadStorageUnit(g, o, nullptr, true);
                EXPECT_TRUE(fields.ReadSingleBit(g, o, nullptr, false));
                read = o;
            });
            ASSERT_TRUE(read.isCondition);
            for (uint32_t word : {0x00000000u, 0xFFFFFFFFu, 0x5AA55AA5u, 0xA55AA55Au}) {
                SetPram32(kUnitWord, word);
                ASSERT_EQ(RunOnce(words), "");
                const uint32_t expected = (word >> (24 + bit)) & 1;
                if (condition) {
                    ASSERT_EQ(read.conditionCode, 8);
                    const int32_t pBit = read.conditionAux - EIV_BCC_P_BIT_24 + 24;
                    EXPECT_EQ((Register(reg::P) >> pBit) & 1, expected) << bit << "\n" << lastObject;
                } else {
                    // In the second form the operand is still a condition, but one that names the
                    // carry flag, and the flag itself has to equal the bit after the run.
                    EXPECT_EQ(read.conditionAux, EIV_BCC_CFLAG);
                    EXPECT_EQ(t().Regs().c, expected) << bit << "\n" << lastObject;
                }
                EXPECT_EQ(Pram32(kUnitWord), word);
            }
        }
}

// ---------------------------------------------------------------------------------------------------------
// The built ZELT_cc's own code for C sources, each function run as a thread over its global variables.

class Compiler_Folder : public Cc_Folder_Test {
public:
    // googletest leaves this method pure virtual. The empty body lets the class be created as a
    // plain member of Compiled_Run, which calls its set-up, run and tear-down by hand; no test of
    // its own is registered.
    void TestBody() override {}
    using Cc_Folder_Test::Run;
    using Cc_Folder_Test::SetUp;
    using Cc_Folder_Test::TearDown;
    using Cc_Folder_Test::Write;
    // The name ends with its separator: callers append the file name directly.
    std::string Dir() const { return m_dir; }
};

// Compile puts these declarations before each body. The tests read from y and z for signed and
// from v and w for unsigned operands, and store signed results in the r variables and unsigned
// ones in the q variables, so the type of the arithmetic follows from the names.
const char kGlobals[] = "int24 y, z, r0, r1, r2, r3, r4, r5;\n"
                        "unsigned int24 v, w, q0, q1, q2, q3, q4;\n"
                        "struct bits { int24 a : 5; int24 b : 3; unsigned int24 c : 7; } s;\n";

// Compiles C source with the built compiler, reads the object text back, and makes it runnable
// through Prepare. Tests reach the variables by name with Set and Get. The members object and
// addresses describe the latest compilation, so a test that keeps words from several must compile
// them with the same declarations, or the names no longer lead to the places the earlier code
// uses.
class Compiled_Run : public Field_Shift_Run {
protected:
    void SetUp() override {
        Field_Shift_Run::SetUp();
        // The folder is a member and not a test of its own, so googletest does not set it up; this
        // call does, and TearDown below undoes the two steps in reverse order.
        folder.SetUp();
    }
    void TearDown() override {
        folder.TearDown();
        Field_Shift_Run::TearDown();
    }
    // One function compiled alone; its words, the closing return left for the thread's end.
    std::vector<uint32_t> Compile(const std::string& body) {
        return CompileSource(std::string(kGlobals) + "void f(void)\n{\n" + body + "}\n");
    }
    std::vector<uint32_t> CompileSource(const std::string& source,
                                        const std::vector<std::string>& options = {}) {
        // The file names are fixed, so each compilation replaces the source and the object of the
        // one before it in the test's folder.
        folder.Write("f.c", source);
        std::vector<std::string> arguments = {"-target=ETPU1", "f.c", "-out=f.eao"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const Cc_Run run = folder.Run(arguments);
        // A failed compilation is reported with the compiler's own messages, but the method goes
        // on, and the checks in Prepare may then add failures of their own.
        EXPECT_EQ(run.code, 0) << run.console;
        std::ifstream in(folder.Dir() + "f.eao");
        std::stringstream text;
        text << in.rdbuf();
        object = text.str();
        return Prepare(object);
    }
    // The words of an object's code (one function's, after the object's variable definitions were read):
    // address immediates and branch targets filled in, the closing return left for the thread's end.
    std::vector<uint32_t> Prepare(const std::string& code) {
        // The table is rebuilt from the member object and not from the parameter code. That allows
        // a caller to pass the text of one function only, which need not contain the definitions
        // of the variables it uses.
        addresses.clear();
        const std::regex def(R"(\.def (\w+); \.val 0x([0-9a-f]+); \.scl 2;)");
        for (std::sregex_iterator it(object.begin(), object.end(), def), end; it != end; ++it)
            addresses[(*it)[1]] = static_cast<uint32_t>(std::stoul((*it)[2], nullptr, 16));
        std::vector<codegen_test::Listing_Item> items = codegen_test::Listing(code);
        // An address immediate gets its variable's address, as the linker puts it in.
        for (size_t i = 1; i < items.size(); ++i) {
            // Picks out the items of the form "ref BBS", an owner, a name and a number. An item
            // that has fewer parts or another field is passed over.
            std::istringstream ref(items[i].text);
            std::string kind, field, owner, name;
            int32_t offset = 0;
            if (!(ref >> kind >> field >> owner >> name >> offset) || kind != "ref" || field != "BBS")
                continue;
            // The reference stands after the instruction it belongs to, possibly with other items
            // between them, so the search goes back to the nearest item that is a word. The loop
            // starts at 1 so that there is an item before it.
            size_t at = i;
            while (at > 0 && !items[--at].isWord) {
            }
            EXPECT_EQ(addresses.count(name), 1u) << name;
            ETpuOpcode op;
            op.CrackOpcode(items[at].word, false);
            // The old contents of the field are removed before the address is put in, since the
            // instruction was written out before the address was known.
            op.ClearField(EIF_BBS);
            const char* message = nullptr;
            // The value is the variable's address plus the offset from the reference, as needed
            // for the second member of a structure or an element of an array.
            EXPECT_EQ(op.SetFieldValueAndConst(EIV_BBS_IMM, addresses[name] + offset, message), 0)
                << (message ? message : "");
            codegen::Builder_Buffers buffers;
            EXPECT_EQ(codegen::EmitOpcode(buffers.Texts(), op), 0) << buffers.Texts().error1;
            // Encodes the changed fields back into the item, so that Linked later sees an ordinary
            // word.
            op.GetCrackedWord(items[at].word);
        }
        // Goes backwards and takes out the last word only, after checking that it is a return;
        // labels behind it stay, so branches to the end of the function still have a target. The
        // test on i before the decrement is what ends a loop over an unsigned index.
        for (size_t i = items.size(); i-- > 0;)
            if (items[i].isWord) {
                EXPECT_NE(items[i].text.find("return"), std::string::npos) << items[i].text;
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        return Linked(items);
    }
    // A 24-bit variable sits in the low three bytes of its word.
    uint32_t Address(const std::string& name) {
        EXPECT_EQ(addresses.count(name), 1u) << name << "\n" << object;
        // An unknown name gets 0 from the map and fails the checks, which do not stop the test.
        const uint32_t address = addresses[name];
        // Byte 1 of a big-endian word is where its low 24 bits begin, hence the remainder of 1.
        // The method returns the start of the word, because the simulator's RAM is read and
        // written by words.
        EXPECT_EQ(address % 4, 1u) << name;
        EXPECT_LT(address, kVariablesEnd) << name;
        return address & ~3u;
    }
    void Set(const std::string& name, uint32_t value) {
        const uint32_t word = Address(name);
        // Leaves the word's top byte alone, so that ExpectOnlyChanged can later show whether the
        // compiled code wrote it.
        SetPram32(word, (Pram32(word) & 0xFF000000u) | (value & 0xFFFFFF));
    }
    uint32_t Get(const std::string& name) { return Pram32(Address(name)) & 0xFFFFFF; }
    // Every word of the variables' area, before a run.
    std::vector<uint32_t> Snapshot() {
        // One entry for each word from 0 to kVariablesEnd, so the word at address a is entry a /
        // 4; ExpectOnlyChanged relies on that.
        std::vector<uint32_t> words;
        for (uint32_t a = 0; a < kVariablesEnd; a += 4)
            words.push_back(Pram32(a));
        return words;
    }
    // After the run: only the low three bytes of the named variables may differ.
    void ExpectOnlyChanged(const std::vector<uint32_t>& before, const std::vector<std::string>& names,
                           const std::string& what) {
        std::map<uint32_t, bool> written;
        for (const std::string& name : names)
            written[Address(name)] = true;
        for (uint32_t a = 0; a < kVariablesEnd; a += 4) {
            // In the words of the named variables only the top byte is compared, in the others all
            // four. Storing 24 bits with a 32-bit write therefore fails even though the variable
            // itself is right.
            const uint32_t mask = written.count(a) ? 0xFF000000u : 0xFFFFFFFFu;
            EXPECT_EQ(Pram32(a) & mask, before[a / 4] & mask) << what << " word 0x" << std::hex << a;
        }
    }
    static constexpr uint32_t kVariablesEnd = 0x80;

    Compiler_Folder folder;
    std::string object;
    std::map<std::string, uint32_t> addresses;
};

constexpr uint32_t kEdges[] = {0, 1, 0xFFFFFF, 0x7FFFFF, 0x800000, 2, 7, 0xFFFFF9, 0x123456};

TEST_F(Compiled_Run, ConstantShiftsOfTheCompiler) {
    // Ten shifts are compiled in one function, so the results also depend on y and v being left
    // intact between statements. The right shifts use the unsigned v, where zeros come in from the
    // left; the counts of 30 have to give 0.
    const std::vector<uint32_t> words = Compile(
        "    r0 = y << 0;\n    r1 = y << 1;\n    r2 = y << 7;\n    r3 = y << 23;\n    r4 = y << 30;\n"
        "    q0 = v >> 1;\n    q1 = v >> 7;\n    q2 = v >> 23;\n    q3 = v >> 30;\n    q4 = v >> 0;\n");
    for (uint32_t value : kEdges) {
        Preset();
        Set("y", value);
        Set("v", value);
        const std::vector<uint32_t> before = Snapshot();
        ASSERT_EQ(RunOnce(words), "");
        const std::string what = "value " + std::to_string(value);
        ExpectOnlyChanged(before, {"r0", "r1", "r2", "r3", "r4", "q0", "q1", "q2", "q3", "q4"}, what);
        EXPECT_EQ(Get("r0"), value) << what;
        EXPECT_EQ(Get("r1"), Mask24(int64_t{value} << 1)) << what;
        EXPECT_EQ(Get("r2"), Mask24(int64_t{value} << 7)) << what;
        EXPECT_EQ(Get("r3"), Mask24(int64_t{value} << 23)) << what;
        EXPECT_EQ(Get("r4"), 0u) << what;
        EXPECT_EQ(Get("q0"), value >> 1) << what;
        EXPECT_EQ(Get("q1"), value >> 7) << what;
        EXPECT_EQ(Get("q2"), value >> 23) << what;
        EXPECT_EQ(Get("q3"), 0u) << what;
        EXPECT_EQ(Get("q4"), value) << what;
    }
}

TEST_F(Compiled_Run, VariableShiftsOfTheCompiler) {
    // One function with both directions. Its counts come from variables, signed z and unsigned w,
    // which are given the same number on each run.
    const std::vector<uint32_t> words = Compile("    r0 = y << z;\n    q0 = v >> w;\n");
    for (uint32_t value : kEdges)
        for (uint32_t count : {0u, 1u, 2u, 7u, 23u, 24u}) {
            Preset();
            Set("y", value);
            Set("v", value);
            Set("z", count);
            Set("w", count);
            const std::vector<uint32_t> before = Snapshot();
            ASSERT_EQ(RunOnce(words), "");
            const std::string what = "value " + std::to_string(value) + " count " + std::to_string(count);
            ExpectOnlyChanged(before, {"r0", "q0"}, what);
            EXPECT_EQ(Get("r0"), count >= 24 ? 0u : Mask24(int64_t{value} << count)) << what;
            EXPECT_EQ(Get("q0"), count >= 24 ? 0u : value >> count) << what;
        }
}

TEST_F(Compiled_Run, MultiplyDivideAndModulusOfTheCompiler) {
    // All six operations share one function, and so the signed and the unsigned forms are tried on
    // the same bits: 0xFFFFF9 is -7 for y and 16777209 for v.
    const std::vector<uint32_t> words = Compile("    r0 = y * z;\n    r1 = y / z;\n    r2 = y % z;\n"
                                                "    q0 = v * w;\n    q1 = v / w;\n    q2 = v % w;\n");
    for (uint32_t a : kEdges)
        for (uint32_t b : kEdges) {
            // The divisions are in the same function as the products, so a run with a zero divisor
            // is left out altogether.
            if (b == 0)
                continue;
            Preset();
            Set("y", a);
            Set("z", b);
            Set("v", a);
            Set("w", b);
            const std::vector<uint32_t> before = Snapshot();
            ASSERT_EQ(RunOnce(words), "");
            const std::string what = std::to_string(Signed24(a)) + " by " + std::to_string(Signed24(b));
            ExpectOnlyChanged(before, {"r0", "r1", "r2", "q0", "q1", "q2"}, what);
            // Calculated in 64 bits so that -8388608 / -1 is defined on the host; the mask brings
            // 8388608 back to 0x800000.
            const int64_t sa = Signed24(a);
            const int64_t sb = Signed24(b);
            EXPECT_EQ(Get("r0"), Mask24(sa * sb)) << what;
            EXPECT_EQ(Get("r1"), Mask24(sa / sb)) << what;
            EXPECT_EQ(Get("r2"), Mask24(sa % sb)) << what;
            EXPECT_EQ(Get("q0"), Mask24(int64_t{a} * b)) << what;
            EXPECT_EQ(Get("q1"), a / b) << what;
            EXPECT_EQ(Get("q2"), a % b) << what;
        }
}

// The front end's layout: a in bits 19 to 23, b in 16 to 18, c in 9 to 15 of the unit.
TEST_F(Compiled_Run, BitFieldsOfTheCompilerWriteTheirBitsAndReadThemBack) {
    // The three functions share the declarations of kGlobals and thus the places of their
    // variables, and the names may be looked up for any of them after the last has been compiled.
    const std::vector<uint32_t> writes = Compile("    s.a = y;\n    s.b = z;\n    s.c = w;\n");
    const std::vector<uint32_t> constants = Compile("    s.a = -3;\n    s.b = 3;\n    s.c = 100;\n");
    const std::vector<uint32_t> reads = Compile("    r0 = s.a;\n    r1 = s.b;\n    q0 = s.c;\n");
    for (uint32_t unit : {0u, 0xFFFFFFu, 0x5A5A5Au, 0xA5A5A5u})
        for (uint32_t value : kEdges) {
            const std::string what = "unit " + std::to_string(unit) + " value " + std::to_string(value);
            // The three fields take up 0xF80000, 0x070000 and 0x00FE00, which leaves the low nine
            // bits of the unit. These must come through the writes unchanged.
            const uint32_t others = unit & ~((0x1Fu << 19) | (0x7u << 16) | (0x7Fu << 9));
            Preset();
            Set("s", unit);
            Set("y", value);
            Set("z", value);
            Set("w", value);
            std::vector<uint32_t> before = Snapshot();
            ASSERT_EQ(RunOnce(writes), "");
            ExpectOnlyChanged(before, {"s"}, what);
            EXPECT_EQ(Get("s"), others | (value & 0x1F) << 19 | (value & 0x7) << 16 | (value & 0x7F) << 9)
                << what;
            Preset();
            Set("s", unit);
            before = Snapshot();
            ASSERT_EQ(RunOnce(constants), "");
            ExpectOnlyChanged(before, {"s"}, what);
            // In five bits -3 is 11101, or 0x1D. The other constants, 3 and 100, fit their fields
            // of three and seven bits as they are.
            EXPECT_EQ(Get("s"), others | (0x1Du << 19) | (3u << 16) | (100u << 9)) << what;
            Preset();
            const uint32_t fields = (value & 0xFFFFFF);
            Set("s", fields);
            before = Snapshot();
            ASSERT_EQ(RunOnce(reads), "");
            ExpectOnlyChanged(before, {"r0", "r1", "q0"}, what);
            // Field a ends at bit 23, so clearing the bits below it and reading the rest as a
            // signed number gives the right sign, and the shift by 19 brings it down: 0xF80000 is
            // -524288, and shifted it is -1.
            EXPECT_EQ(Get("r0"), Mask24(Signed24((fields >> 19) << 19) >> 19)) << what;
            // Sign extension without a branch: flipping the top bit of the three and taking 4 away
            // maps 3 to 7 - 4 = 3 and 7 to 3 - 4 = -1.
            EXPECT_EQ(Get("r1"), Mask24(static_cast<int32_t>(((fields >> 16) & 7) ^ 4) - 4)) << what;
            EXPECT_EQ(Get("q0"), (fields >> 9) & 0x7F) << what;
        }
}

// A function of two parameters, which arrive in a and sr, its frame at b; the result comes back in a.
// (x << n) + x for the products by 3 and 5 adds x to the shifted value whichever register holds it.
TEST_F(Compiled_Run, ProductsByShiftAndAddOfRegisterParameters) {
    const std::vector<uint32_t> words =
        CompileSource("int24 calc(int24 a, int24 b)\n{\n    int24 r = a * 3 + b * 5;\n    return r;\n}\n");
    for (uint32_t x : kEdges)
        for (uint32_t y : kEdges) {
            ETpuRegisterImage& r = t().Regs();
            r.a = x;
            r.sr = y;
            // The frame is placed at 0x100, beyond the variables' area, so locals kept there
            // cannot overlap a global. It is set for every run along with the parameters, since
            // the function may change these registers.
            r.b = 0x100;
            ASSERT_EQ(RunOnce(words), "");
            // Signed parameters may be treated as unsigned here because only sums and products are
            // formed, which agree modulo 2 to the 24th. With x = 0xFFFFFF and y = 2 both readings
            // give -3 + 10 = 7.
            EXPECT_EQ(r.a & 0xFFFFFF, Mask24(int64_t{x} * 3 + int64_t{y} * 5)) << x << " " << y << "\n"
                                                                               << object;
        }
}

// Expressions of two register parameters, which share the registers with the frame and the local.
TEST_F(Compiled_Run, ShiftAndUnitExpressionsOfRegisterParameters) {
    struct Case {
        const char* expression;
        bool isSigned;
        // Calculates in 64 bits without wrapping in between; only the end result is masked. That
        // agrees with 24-bit code as long as no product, sum or left shift is then divided or
        // shifted right, a rule that new cases have to respect.
        std::function<int64_t(int64_t, int64_t)> host;
    };
    const Case cases[] = {
        {"a / 3 + b % 5", true, [](int64_t a, int64_t b) { return a / 3 + b % 5; }},
        {"a * b - a / 7", true, [](int64_t a, int64_t b) { return a * b - a / 7; }},
        {"(a << 3) - b * 5", true, [](int64_t a, int64_t b) { return a * 8 - b * 5; }},
        {"a % 7 * (b / 3)", true, [](int64_t a, int64_t b) { return a % 7 * (b / 3); }},
        {"a / 3 % 4 + b", true, [](int64_t a, int64_t b) { return a / 3 % 4 + b; }},
        {"(a >> 3) + (b << 2)", false, [](int64_t a, int64_t b) { return (a >> 3) + (b << 2); }},
        {"a / 3 + b % 5", false, [](int64_t a, int64_t b) { return a / 3 + b % 5; }},
        {"(a >> (b & 15)) + (a << (b & 7))", false,
         [](int64_t a, int64_t b) { return (a >> (b & 15)) + (a << (b & 7)); }},
        {"a * 10 + b / 9", false, [](int64_t a, int64_t b) { return a * 10 + b / 9; }},
    };
    for (const Case& c : cases) {
        const std::string type = c.isSigned ? "int24" : "unsigned int24";
        const std::vector<uint32_t> words =
            CompileSource(type + " calc(" + type + " a, " + type + " b)\n{\n    " + type +
                          " r = " + c.expression + ";\n    return r;\n}\n");
        for (uint32_t x : kEdges)
            for (uint32_t y : kEdges) {
                ETpuRegisterImage& r = t().Regs();
                r.a = x;
                r.sr = y;
                r.b = 0x100;
                ASSERT_EQ(RunOnce(words), "");
                // The same register bits are read as signed or unsigned according to the type in
                // the source, because division, modulus and right shift give different results for
                // the two.
                const int64_t a = c.isSigned ? Signed24(x) : int64_t{x};
                const int64_t b = c.isSigned ? Signed24(y) : int64_t{y};
                EXPECT_EQ(r.a & 0xFFFFFF, Mask24(c.host(a, b)))
                    << c.expression << (c.isSigned ? " signed " : " unsigned ") << a << ", " << b << "\n"
                    << object;
            }
    }
}

// Bit fields of a local structure, in the frame at b.
TEST_F(Compiled_Run, BitFieldsOfAFrameVariable) {
    const std::vector<uint32_t> words =
        Compile("    struct bits l;\n    l.a = y;\n    l.b = z;\n    l.c = 100;\n    q0 = l.c;\n"
                "    r0 = l.a + l.b;\n    l.c = w;\n    q1 = l.c;\n");
    for (uint32_t x : kEdges)
        for (uint32_t y : kEdges) {
            Preset();
            Set("y", x);
            Set("z", y);
            Set("w", y);
            // The local structure lives in RAM addressed through b, unlike the global s in the
            // earlier test, so the base must be valid before the run.
            t().Regs().b = 0x100;
            ASSERT_EQ(RunOnce(words), "");
            const std::string what = std::to_string(x) + " " + std::to_string(y);
            // Cuts the value to the width of the field and reads it as signed. For x = y = 7 the
            // five-bit field keeps 7 and the three-bit field becomes 7 - 8 = -1, so r0 has to be
            // 6.
            auto extend = [](uint32_t v, int32_t bits) {
                const uint32_t low = v & ((1u << bits) - 1);
                return (low >> (bits - 1)) ? int64_t{low} - (int64_t{1} << bits) : int64_t{low};
            };
            EXPECT_EQ(Get("q0"), 100u) << what;
            EXPECT_EQ(Get("r0"), Mask24(extend(x, 5) + extend(y, 3))) << what << "\n" << object;
            // Field c is written twice, first with 100 and then with w. That q0 and q1 differ
            // shows that the second read was not answered from the first value.
            EXPECT_EQ(Get("q1"), y & 0x7F) << what;
        }
}

// A _Bool array is one word whose bit k is element k; an element read as a value at a constant index is
// its own bit, whether it is written at a run-time or a constant index.
TEST_F(Compiled_Run, BoolArrayElementsCopiedFromAConstantIndex) {
    // Both sources use the same declarations, so the addresses of the second compilation also
    // serve the words of the first.
    const std::string globals = "unsigned int24 i, j;\n_Bool bits[10];\n";
    const std::vector<uint32_t> toRunTime =
        CompileSource(globals + "void f(void)\n{\n    bits[j] = bits[2];\n}\n");
    const std::vector<uint32_t> toConstant =
        CompileSource(globals + "void f(void)\n{\n    bits[5] = bits[7];\n}\n");
    // Besides the mixed patterns the list has bit 2 alone, all but bit 2, bit 7 alone and all but
    // bit 7. These are the two source elements, so taking a neighbour's bit instead gives a wrong
    // copy.
    for (uint32_t unit : {0u, 0xFFFFFFu, 0x5A5A5Au, 0xA5A5A5u, 0x000004u, 0xFFFFFBu, 0x000080u, 0xFFFF7Fu}) {
        for (uint32_t to = 0; to < 10; ++to) {
            const std::string what = std::to_string(unit) + " to " + std::to_string(to);
            Set("bits", unit);
            Set("j", to);
            const std::vector<uint32_t> before = Snapshot();
            ASSERT_EQ(RunOnce(toRunTime), "");
            ExpectOnlyChanged(before, {"bits"}, what);
            // With the unit 0x000004 and the destination 5, bit 2 is set and the result is
            // 0x000024. For the destination 2 the element is copied onto itself and the unit must
            // stay as it was.
            EXPECT_EQ(Get("bits"), (unit & ~(1u << to)) | (((unit >> 2) & 1) << to)) << what << "\n"
                                                                                     << object;
        }
        Set("bits", unit);
        const std::vector<uint32_t> before = Snapshot();
        ASSERT_EQ(RunOnce(toConstant), "");
        ExpectOnlyChanged(before, {"bits"}, std::to_string(unit));
        EXPECT_EQ(Get("bits"), (unit & ~(1u << 5)) | (((unit >> 7) & 1) << 5)) << unit << "\n" << object;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// The expression forms the expression code generates, each compiled alone by the built compiler with a
// file-scope register variable in a, and run over its variables: afterwards every variable and a hold
// what C gives (pointers the address they were given).

const char kExpressionGlobals[] = "int24 y, z, r0, r1, i;\nint24 arr[4];\n"
                                  "struct S { int24 a; int24 b; } s;\nstruct S *sp;\nint24 *ptr;\n"
                                  "register _A int24 ra;\n";

// The variables of kExpressionGlobals as the host sees them; sa and sb are the two members of s,
// while ptr and sp hold addresses. Values are kept as signed 64-bit numbers and are cut to 24 bits
// when they are stored or compared.
struct Expression_State {
    int64_t ra = 0, y = 0, z = 0, r0 = 0, r1 = 0, i = 0, arr[4] = {}, sa = 0, sb = 0, ptr = 0, sp = 0;
};

TEST_F(Compiled_Run, ExpressionFormsOfTheCompilerGiveWhatCGives) {
    // The host function makes the changes to the state that C prescribes for the body, the side
    // effects included. Variables it does not touch must come out unchanged. A body that divides
    // by z is marked so that runs with a zero z are skipped.
    struct Case {
        const char* body;
        std::function<void(Expression_State&, const std::map<std::string, uint32_t>&)> host;
        bool divides = false;
    };
    using A = const std::map<std::string, uint32_t>&;
    const Case cases[] = {
        {"r0 = ra + 5;", [](Expression_State& s, A) { s.r0 = s.ra + 5; }},
        {"r0 = ra + 70000;", [](Expression_State& s, A) { s.r0 = s.ra + 70000; }},
        {"r0 = ra + -5;", [](Expression_State& s, A) { s.r0 = s.ra - 5; }},
        {"r0 = ra & 0xFF00;", [](Expression_State& s, A) { s.r0 = s.ra & 0xFF00; }},
        {"r0 = ra & 0xFF00FF;", [](Expression_State& s, A) { s.r0 = s.ra & 0xFF00FF; }},
        {"r0 = ra & 0x0FF0;", [](Expression_State& s, A) { s.r0 = s.ra & 0x0FF0; }},
        {"r0 = ra & -256;", [](Expression_State& s, A) { s.r0 = s.ra & -256; }},
        {"r0 = ra | 0xFF0000;", [](Expression_State& s, A) { s.r0 = s.ra | 0xFF0000; }},
        {"r0 = ra ^ -1;", [](Expression_State& s, A) { s.r0 = s.ra ^ -1; }},
        {"r0 = ra - 5;", [](Expression_State& s, A) { s.r0 = s.ra - 5; }},
        {"r0 = 5 + ra;", [](Expression_State& s, A) { s.r0 = 5 + s.ra; }},
        {"r0 = ra + y;", [](Expression_State& s, A) { s.r0 = s.ra + s.y; }},
        {"r0 = y - (z + ra * y);", [](Expression_State& s, A) { s.r0 = s.y - (s.z + s.ra * s.y); }},
        {"r0 -= y;", [](Expression_State& s, A) { s.r0 -= s.y; }},
        {"r0 /= z;", [](Expression_State& s, A) { s.r0 /= s.z; }, true},
        {"r0 %= z;", [](Expression_State& s, A) { s.r0 %= s.z; }, true},
        {"r0 += 1;", [](Expression_State& s, A) { s.r0 += 1; }},
        {"ra += 1;", [](Expression_State& s, A) { s.ra += 1; }},
        {"r1 = y++;", [](Expression_State& s, A) { s.r1 = s.y++; }},
        {"r1 = ra++;", [](Expression_State& s, A) { s.r1 = s.ra++; }},
        {"r1 = --y;", [](Expression_State& s, A) { s.r1 = --s.y; }},
        {"r0 = -y;", [](Expression_State& s, A) { s.r0 = -s.y; }},
        {"r0 = ~ra;", [](Expression_State& s, A) { s.r0 = ~s.ra; }},
        {"r0 = (y, z);", [](Expression_State& s, A) { s.r0 = s.z; }},
        {"r0 = s.b;", [](Expression_State& s, A) { s.r0 = s.sb; }},
        {"s.a = y;", [](Expression_State& s, A) { s.sa = s.y; }},
        {"sp = &s; r0 = sp->b; sp->a = z;",
         [](Expression_State& s, A at) {
             s.sp = at.at("s");
             s.r0 = s.sb;
             s.sa = s.z;
         }},
        {"r0 = arr[2];", [](Expression_State& s, A) { s.r0 = s.arr[2]; }},
        {"r0 = arr[i];", [](Expression_State& s, A) { s.r0 = s.arr[s.i]; }},
        {"arr[i] = y;", [](Expression_State& s, A) { s.arr[s.i] = s.y; }},
        {"ptr = &y; r0 = *ptr;",
         [](Expression_State& s, A at) {
             s.ptr = at.at("y");
             s.r0 = s.y;
         }},
        {"ptr = &arr[1]; *ptr++ = y; r0 = *ptr++;",
         [](Expression_State& s, A at) {
             // The pointer starts at arr[1]. The first statement stores there and moves on, the
             // second reads arr[2] and moves on again, so it ends at arr[3], three elements of
             // four bytes behind the start of the array, which is 12.
             s.arr[1] = s.y;
             s.r0 = s.arr[2];
             s.ptr = at.at("arr") + 12;
         }},
        {"ptr = &arr[0] + 2; r0 = *ptr;",
         [](Expression_State& s, A at) {
             // Adding 2 to the pointer means two elements, not two bytes, hence the 8.
             s.ptr = at.at("arr") + 8;
             s.r0 = s.arr[2];
         }},
        {"r0 = 0; if (sp == &s) r0 = 1; if (ptr != &y) r1 = 5;",
         [](Expression_State& s, A at) {
             s.r0 = s.sp == at.at("s") ? 1 : 0;
             s.r1 = s.ptr != at.at("y") ? 5 : s.r1;
         }},
        {"if (y & 0x10) r0 = 1;", [](Expression_State& s, A) { s.r0 = (s.y & 0x10) ? 1 : s.r0; }},
        {"if (ra & 0x100) r0 = 1;", [](Expression_State& s, A) { s.r0 = (s.ra & 0x100) ? 1 : s.r0; }},
        {"r0 = arr[i] + arr[i];", [](Expression_State& s, A) { s.r0 = s.arr[s.i] + s.arr[s.i]; }},
    };
    // Every body is compiled and run twice, without options and with the global scratchpad, and
    // has to give the same results.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"-globalScratchpad"}})
        for (const Case& c : cases) {
            const std::vector<uint32_t> words = CompileSource(
                std::string(kExpressionGlobals) + "void f(void)\n{\n    " + c.body + "\n}\n", options);
            const uint32_t arr = Address("arr"), st = Address("s");
            int32_t run = 0;
            for (uint32_t x : kEdges)
                for (uint32_t y : kEdges) {
                    const uint32_t z = kEdges[(run++) % std::size(kEdges)];
                    if (c.divides && z == 0)
                        continue;
                    Expression_State in;
                    in.ra = Signed24(x);
                    in.y = Signed24(y);
                    in.z = Signed24(z);
                    // The results start with values derived from the inputs, so that a body which
                    // leaves r0 alone, such as an "if" whose condition is false, is held to the
                    // old value.
                    in.r0 = Signed24(Mask24(x ^ 0x0F0F0F));
                    in.r1 = 0x2468AC;
                    // The counter was already increased when z was chosen; its remainder by 4
                    // keeps the index inside arr.
                    in.i = run % 4;
                    for (int32_t k = 0; k < 4; ++k)
                        in.arr[k] = Signed24(Mask24(0x111111 * (k + 1) ^ y));
                    in.sa = Signed24(Mask24(z ^ 0x5A5A5A));
                    in.sb = Signed24(Mask24(y + 3));
                    // The pointers hold an address of a variable on every other run.
                    in.sp = run % 2 ? addresses.at("s") : 0;
                    // sp holds the address of s when the counter is odd, ptr that of y unless the
                    // counter is a multiple of three. The two therefore vary independently, and
                    // the comparisons of pointers meet all four combinations of equal and unequal.
                    in.ptr = run % 3 ? addresses.at("y") : 0;
                    // The words of the variables, each with the value it holds.
                    auto words24 = [&](Expression_State& s) {
                        // Pairs the word of each variable with the field of the state passed in.
                        // The pointers lead into that very object, so the same list serves to
                        // store the inputs and later to compare the expected values. Members of s
                        // and elements of arr lie four bytes apart.
                        std::vector<std::pair<uint32_t, int64_t*>> out = {
                            {Address("y"), &s.y},   {Address("z"), &s.z},     {Address("r0"), &s.r0},
                            {Address("r1"), &s.r1}, {Address("i"), &s.i},     {st, &s.sa},
                            {st + 4, &s.sb},        {Address("ptr"), &s.ptr}, {Address("sp"), &s.sp}};
                        for (int32_t k = 0; k < 4; ++k)
                            out.push_back({arr + 4 * static_cast<uint32_t>(k), &s.arr[k]});
                        return out;
                    };
                    Preset();
                    for (auto [word, value] : words24(in))
                        SetPram32(word, (Pram32(word) & 0xFF000000u) | Mask24(*value));
                    const std::vector<uint32_t> before = Snapshot();
                    // The register variable ra lives in a and has no word in RAM, which is why it
                    // is missing from the list and is set and compared on its own.
                    t().Regs().a = Mask24(in.ra);
                    // The host works on a copy, so the inputs stay available for the message when
                    // a comparison fails.
                    Expression_State expected = in;
                    c.host(expected, addresses);
                    ASSERT_EQ(RunOnce(words), "") << c.body;
                    const std::string what = std::string(c.body) + (options.empty() ? "" : " " + options[0]) +
                                             " a=" + std::to_string(in.ra) + " y=" + std::to_string(in.y) +
                                             " z=" + std::to_string(in.z);
                    EXPECT_EQ(t().Regs().a & 0xFFFFFF, Mask24(expected.ra)) << what;
                    for (auto [word, value] : words24(expected)) {
                        EXPECT_EQ(Pram32(word) & 0xFFFFFF, Mask24(*value))
                            << what << " word 0x" << std::hex << word << "\n"
                            << object;
                        // The byte above each 24-bit variable has to keep its earlier value. Words
                        // outside the list are not compared in this test, so working storage that
                        // the compiler uses elsewhere does not count as a change.
                        EXPECT_EQ(Pram32(word) & 0xFF000000u, before[word / 4] & 0xFF000000u) << what;
                    }
                }
        }
}

// ---------------------------------------------------------------------------------------------------------
// Coherent reads and writes of every form, compiled in process with the intrinsics' rows (which the front
// end's table does not hold yet) and run: each destination gets its source, nothing else changes. The
// pointer parameters arrive in a and sr.

TEST_F(Compiled_Run, CoherentReadsAndWritesMoveTheirTwoValues) {
    // The forms that compile: the source up to its cases of refused arguments.
    std::ifstream in(std::string(VREX_CODEGEN_DATA_DIR) + "/coherent_calls.c");
    std::stringstream source;
    source << in.rdbuf();
    const std::string text = source.str();
    // Asserted because the next line cuts the text at this place: if the name were not found,
    // substr would take the whole file, including the functions that are expected to be refused.
    ASSERT_NE(text.find("void ReadSideEffect"), std::string::npos);
    folder.Write("coherent.c", text.substr(0, text.find("void ReadSideEffect")));
    // From here on this local helper and the local console hide the fixture's members of the same
    // names. The compilation needs a helper with its own generator attached.
    ParseHelper helper;
    Cc_Code_Generator generator(helper);
    int32_t id = 42;
    // The rows have to be in the generator's table before the compilation starts, because the
    // calls in the source are looked up by these names.
    for (const char* intrinsic :
         {"_CoherentRead24_24", "_CoherentWrite24_24", "_CoherentRead24_32", "_CoherentWrite24_32"})
        generator.AddLibraryRow(intrinsic, id++, 0, 7, {EIV_NOP_FORCE});
    std::string console;
    helper.SetConsole([&console](std::string_view piece) { console.append(piece); });
    helper.SetCodeGenerator(&generator);
    ASSERT_EQ(codegen_test::CompileInProcess(helper, folder.Dir() + "coherent.c", folder.Dir() + "unit.eao",
                                             {"-target=ETPU1"}),
              0)
        << console;
    std::ifstream unit(folder.Dir() + "unit.eao");
    std::stringstream written;
    written << unit.rdbuf();
    // Stored in the member because Prepare reads the variable addresses from it, while it is given
    // the code of one function at a time.
    object = written.str();

    struct Case {
        const char* function;
        // Parameters: a variable's name and an element (-1 for the variable itself), for a and sr.
        std::vector<std::pair<std::string, int32_t>> pointers;
        // Destination (name, element) and source (name, element) of each move.
        std::vector<std::pair<std::pair<std::string, int32_t>, std::pair<std::string, int32_t>>> moves;
    };
    const Case cases[] = {
        {"ReadDirect", {}, {{{"a1", -1}, {"b1", -1}}, {{"a2", -1}, {"b2", -1}}}},
        {"ReadWide", {}, {{{"a1", -1}, {"b1", -1}}, {{"w1", -1}, {"w2", -1}}}},
        {"ReadFirstThroughPointer", {{"table", 1}}, {{{"a1", -1}, {"table", 1}}, {{"a2", -1}, {"b2", -1}}}},
        {"ReadSecondThroughPointer", {{"w2", -1}}, {{{"a1", -1}, {"b1", -1}}, {{"w1", -1}, {"w2", -1}}}},
        {"ReadBothThroughPointers",
         {{"table", 0}, {"table", 2}},
         {{{"a1", -1}, {"table", 0}}, {{"a2", -1}, {"table", 2}}}},
        {"WriteDirect", {}, {{{"a1", -1}, {"b1", -1}}, {{"a2", -1}, {"b2", -1}}}},
        {"WriteWide", {}, {{{"a1", -1}, {"b1", -1}}, {{"w1", -1}, {"w2", -1}}}},
        {"WriteFirstThroughPointer", {{"table", 3}}, {{{"table", 3}, {"b1", -1}}, {{"a2", -1}, {"b2", -1}}}},
        {"WriteSecondThroughPointer", {{"table", 1}}, {{{"a1", -1}, {"b1", -1}}, {{"table", 1}, {"b2", -1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        const size_t from = object.find(std::string(".def; .bf; .scl 101; .tag ") + c.function + ";");
        // The search starts where the function begins. If that was not found, from is npos and
        // this search fails as well, so the one assertion covers both markers.
        const size_t to = object.find(std::string(".def; .ef; .scl 101; .tag ") + c.function + ";", from);
        ASSERT_NE(to, std::string::npos) << object;
        const std::vector<uint32_t> words = Prepare(".file \"x.c\";\n" + object.substr(from, to - from));
        // An element of -1 counts as 0, which is the variable's own word; element 2 of table lies
        // 8 bytes further. The low address bits are cleared because 24-bit variables start at byte
        // 1. Address cannot be used here, since it expects that byte 1 of the 32-bit variables
        // too.
        auto word = [&](const std::pair<std::string, int32_t>& v) {
            EXPECT_EQ(addresses.count(v.first), 1u) << v.first;
            return (addresses[v.first] & ~3u) + 4 * static_cast<uint32_t>(std::max(v.second, 0));
        };
        // The width is told from the name: in this source the variables that begin with w are 32
        // bits wide, the others 24.
        auto isWide = [&](const std::pair<std::string, int32_t>& v) { return v.first[0] == 'w'; };
        Preset();
        // Every variable's word with a value of its own; the 24-bit ones keep the pattern's top byte.
        std::map<uint32_t, uint32_t> expected;
        // The steps of this generator wrap modulo 2 to the 32nd, which is well defined for
        // unsigned numbers. The sequence is the same on each run and gives the ten words unrelated
        // contents, so a value that arrives from the wrong source is recognised.
        uint32_t seed = 0x1234567;
        for (const char* name : {"a1", "a2", "b1", "b2", "w1", "w2"})
            expected[word({name, -1})] = (seed = seed * 2654435761u + 0x9E3779B9u);
        for (int32_t k = 0; k < 4; ++k)
            expected[word({"table", k})] = (seed = seed * 2654435761u + 0x9E3779B9u);
        for (auto& [at, value] : expected) {
            SetPram32(at, value);
            // Read back from RAM, so the comparison starts from what the simulator really holds.
            value = Pram32(at);
        }
        // The sources are taken from this copy and not from expected, which the loop is changing.
        // A move can therefore not see the result of the move before it, as two coherent transfers
        // require.
        const std::map<uint32_t, uint32_t> before = expected;
        for (const auto& [destination, from] : c.moves) {
            // A 24-bit destination keeps its word's top byte, so the mask takes only the low three
            // bytes from the source; a 32-bit one takes all four.
            const uint32_t mask = isWide(destination) ? 0xFFFFFFFFu : 0xFFFFFFu;
            uint32_t& target = expected[word(destination)];
            target = (target & ~mask) | (before.at(word(from)) & mask);
        }
        ETpuRegisterImage& r = t().Regs();
        r.b = 0x100;
        // A pointer to a 24-bit variable holds the address of byte 1 of its word, one to a 32-bit
        // variable the address of the word itself. A parameter that the function does not have is
        // passed as 0.
        const uint32_t parameters[2] = {
            c.pointers.size() > 0 ? word(c.pointers[0]) + (isWide(c.pointers[0]) ? 0 : 1) : 0,
            c.pointers.size() > 1 ? word(c.pointers[1]) + (isWide(c.pointers[1]) ? 0 : 1) : 0};
        r.a = parameters[0];
        r.sr = parameters[1];
        ASSERT_EQ(RunOnce(words), "");
        // Goes over all ten words, not only the destinations, so a source or an uninvolved
        // variable that changed is reported as well.
        for (const auto& [at, value] : expected)
            EXPECT_EQ(Pram32(at), value) << "word 0x" << std::hex << at << "\n"
                                         << object.substr(from, to - from);
    }
}
