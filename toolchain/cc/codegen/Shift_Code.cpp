/*
 * Emits the instruction sequences for shifts, single-bit operations, widening to 32 bits and the
 * multiply/divide unit. Each step fills the shared instruction through a builder and passes the
 * result to Written, which reports a failure or writes the instruction unless the caller is
 * accumulating fields. Results are 0 for success and 1 for failure, and a sequence stops at its
 * first failure. Operand registers are held while temporaries are requested, since the caller has
 * already given them back. The statement flags record which condition flags still describe the
 * result, so sequences that use the flags for their own branches clear those entries afterwards.
 */
#include "toolchain/cc/codegen/Shift_Code.h"

#include <cstdio>
#include <string>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/codegen/Access_Services.h"
#include "toolchain/cc/codegen/Code_Register_Allocator.h"
#include "toolchain/cc/codegen/Instruction_Builders.h"
#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/codegen/Memory_Emitters.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/frontend/Cc_Messages.h"

namespace codegen {

using G = IntermediateNodeCodeGenAction;

namespace {

constexpr const char* kBadMacType = "bad aSrcType for MAC operation";

// Ids above p_15_0 give the nil destination, where the table would fall back to diob and let the
// instruction overwrite a real register.
int32_t Destination(int32_t id) {
    if (id < 0)
        return 0;
    return id > reg::P_15_0 ? int32_t{EIV_ABD_NIL} : RegisterToFieldValueA(id);
}

int32_t Source(int32_t id) {
    return id < 0 || id > reg::ZERO ? 0 : RegisterToFieldValueB(id);
}

// A register that cannot drive the B-bus gives 0 and no error, so callers must pass diob, p, a or
// sr.
int32_t BBus(int32_t id) {
    return IsBBusSource(id) ? RegisterToBBusSourceValue(id) : 0;
}

bool Accumulating(const G& g) {
    return g.atomicAccumulate != 0;
}

// The builder has already run when this is called; its result comes in as the argument. While
// accumulating, the instruction stays open in g.instruction for more fields and nothing is
// written.
int32_t Written(G& g, IntermediateNode* node, int32_t built) {
    if (built != 0) {
        g.ReportBuilderFailure(node);
        return 1;
    }
    if (!Accumulating(g))
        g.WriteInstruction();
    return 0;
}

// Entries are numbered from 1, so {2, 3, 4} sets the array elements 1 to 3.
void SetFlagEntries(G& g, std::initializer_list<int32_t> entries) {
    for (int32_t entry : entries)
        g.statementFlags[entry - 1] = 1;
}

bool Is24BitRaw(int32_t raw) {
    return raw == RT_U24 || raw == RT_S24 || raw == RT_UFRACT24 || raw == RT_SFRACT24 || raw == RT_POINTER;
}

// Depends on the fraction types forming one unbroken range of the raw type numbers.
bool IsFractRaw(int32_t raw) {
    return raw >= RT_UFRACT8 && raw <= RT_SFRACT32;
}

bool IsSignedFractRaw(int32_t raw) {
    return raw == RT_SFRACT8 || raw == RT_SFRACT16 || raw == RT_SFRACT24 || raw == RT_SFRACT32;
}

bool IsSignedRaw(int32_t raw) {
    return raw == RT_S8 || raw == RT_S16 || raw == RT_S24 || raw == RT_S32 || IsSignedFractRaw(raw) ||
           raw == RT_F32 || raw == RT_F64;
}

// The operands' registers, which the caller has given back although their values are still to be read,
// are kept from the requests made meanwhile.
class Held_Registers {
public:
    explicit Held_Registers(G& g) : m_g(g) {}
    ~Held_Registers() {
        for (int32_t i = 0; i < m_count; ++i)
            m_g.Registers().Free(m_held[i]);
    }
    Held_Registers(const Held_Registers&) = delete;
    Held_Registers& operator=(const Held_Registers&) = delete;
    // An id that is negative or untracked is ignored, as is one beyond the eighth held. A register
    // is recorded when Claim answers 0, so the holder frees just the claims it made itself.
    void Hold(int32_t id) {
        if (id < 0 || id >= reg::TRACKED || m_count == kLimit)
            return;
        if (m_g.Registers().Claim(id) == 0)
            m_held[m_count++] = id;
    }
    // The register stays taken when the holder ends.
    void Keep(int32_t id) {
        // The last entry fills the gap, as the order of held registers has no meaning.
        for (int32_t i = 0; i < m_count; ++i)
            if (m_held[i] == id)
                m_held[i] = m_held[--m_count];
    }
    // Setting the count to zero keeps the destructor from freeing the same registers a second
    // time, when they may already belong to someone else.
    void ReleaseNow() {
        for (int32_t i = 0; i < m_count; ++i)
            m_g.Registers().Free(m_held[i]);
        m_count = 0;
    }

private:
    static constexpr int32_t kLimit = 8;
    G& m_g;
    int32_t m_held[kLimit] = {};
    int32_t m_count = 0;
};

// The number makes the label unique before mangling: "__DIV_DONE_%d" with 4 becomes
// "__DIV_DONE_4". Text beyond 63 characters would be cut off.
std::string Label(G& g, IntermediateNode* node, const char* format, int32_t number) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<int>(number));
    std::string mangled;
    g.MangleLocalLabel(text, mangled, node);
    return mangled;
}

// With flush the instruction after the jump is dropped when the jump is taken; without it that
// instruction still runs. Passing EIV_BCC_FALSE with whenTrue false gives an unconditional jump.
int32_t Branch(G& g, IntermediateNode* node, int32_t condition, bool whenTrue, bool flush,
               const std::string& label) {
    return Written(g, node,
                   BuildBranch(g.instruction, condition, whenTrue ? EIV_BCF_TRUE : EIV_BCF_FALSE, EIV_JC_GOTO,
                               flush, label.c_str(), g.Texts(), Accumulating(g)));
}

// One step of one bit: "Add & shift left 1" or right, with B the immediate 0.
int32_t ShiftByOne(G& g, IntermediateNode* node, int32_t destination, int32_t source, int32_t direction,
                   bool sampleFlags) {
    // Adding zero leaves the value alone, so the shift built into the operation is all that
    // remains: 6 becomes 12 to the left or 3 to the right.
    const int32_t operation = direction == shift_op::LEFT ? EIV_ALU_ADD_SHL1 : EIV_ALU_ADD_SHR1;
    return Written(g, node,
                   BuildAluImmediate(g.instruction, Destination(destination), operation, Source(source),
                                     sampleFlags, 0, nullptr, g.Texts(), Accumulating(g)));
}

// The type of a picks the group and the type of b the variant: RT_S8 with RT_UFRACT8 gives the
// signed 8-bit fractional multiply, while RT_S8 with RT_SFRACT24 needs the full signed 24-bit one.
int32_t MultiplyOperation(int32_t a, int32_t b) {
    switch (a) {
    case RT_U8:
        return b == RT_UFRACT8 ? EIV_ALU_FRAC_MUL_U8 : EIV_ALU_MUL_U8;
    case RT_S8:
        return b == RT_SFRACT24 ? EIV_ALU_MUL_S24 : b == RT_UFRACT8 ? EIV_ALU_FRAC_MUL_S8 : EIV_ALU_MUL_S8;
    case RT_U16:
        return b == RT_UFRACT16 ? EIV_ALU_FRAC_MUL_U16 : EIV_ALU_MUL_U16;
    case RT_S16:
        return b == RT_SFRACT24 ? EIV_ALU_MUL_S24 : b == RT_UFRACT16 ? EIV_ALU_FRAC_MUL_S16 : EIV_ALU_MUL_S16;
    case RT_S24:
    case RT_SFRACT24:
        return EIV_ALU_MUL_S24;
    // The caller has turned other types away by now, so this serves RT_U24, RT_UFRACT24 and
    // RT_POINTER, and b alone decides.
    default:
        return b == RT_UFRACT8    ? EIV_ALU_FRAC_MUL_U8
               : b == RT_UFRACT16 ? EIV_ALU_FRAC_MUL_U16
                                  : EIV_ALU_MUL_U24;
    }
}

} // namespace

// Sign- or zero-extends the register in place from 8 bits, or from 16 for any other size. The
// builder is told to accumulate even when the caller is not, because the size field must join the
// instruction before its opcode is made.
int32_t EmitExtend(G& g, IntermediateNode* node, int32_t r, int32_t sizeBits, bool isSigned) {
    const bool outer = Accumulating(g);
    // Accumulation adds to what the instruction already holds, so a standalone extend starts from
    // an empty one. Inside an outer accumulation the earlier fields must survive.
    if (!outer)
        g.instruction.Reset();
    int32_t built =
        BuildMoveExtend(g.instruction, Destination(r), Source(r), EIV_BBS_IMM, isSigned, g.Texts(), true);
    if (built == 0)
        built = AddField(g.instruction, sizeBits == 8 ? EIV_ASCE_SIZE8 : EIV_ASCE_SIZE16, g.Texts());
    if (built == 0 && !outer)
        built = EmitOpcode(g.Texts(), g.instruction);
    return Written(g, node, built);
}

// The bit number comes from the constant when bSource is negative, otherwise from the register
// bSource. An unknown operation is reported and emits nothing.
int32_t AluBitOperation(G& g, IntermediateNode* node, int32_t bSource, int32_t bit, int32_t operation,
                        int32_t destination, int32_t source) {
    if (operation != bit_op::CLEAR && operation != bit_op::SET && operation != bit_op::EXCHANGE) {
        g.Report(520, node, CC_SEV_ERROR, "unsupported operation");
        return 1;
    }
    if (bSource < 0) {
        if (operation == bit_op::EXCHANGE)
            return Written(g, node,
                           BuildAluImmediate(g.instruction, Destination(destination), EIV_ALU_BIT_CFLAG,
                                             Source(source), false, static_cast<uint32_t>(bit), nullptr,
                                             g.Texts(), Accumulating(g)));
        // Clearing and setting a constant bit become AND and OR with a mask. For bit 3 the mask is
        // 8: set ORs with 8, clear ANDs with 0xFFFFF7. Limiting the bit to 0 to 31 keeps the C++
        // shift defined.
        const uint32_t mask = 1u << (bit & 31);
        return g.Access().MoveRegister(
            g, node, destination, source, operation == bit_op::CLEAR ? alu::AND : alu::OR,
            static_cast<int32_t>(operation == bit_op::CLEAR ? ~mask & 0xFFFFFF : mask), 0, nullptr, false);
    }
    const int32_t aluOperation = operation == bit_op::CLEAR ? EIV_ALU_BITCLR
                                 : operation == bit_op::SET ? EIV_ALU_BITSET
                                                            : EIV_ALU_BIT_CFLAG;
    return Written(g, node,
                   BuildAluRegister(g.instruction, Destination(destination), aluOperation, Source(source),
                                    BBus(bSource), false, false, g.Texts(), Accumulating(g)));
}

// A constant count becomes a short chain of fixed steps; a count in a register becomes a loop of
// one-bit shifts. The flags can describe the result only after the constant form.
int32_t Shift_Code::EmitShift(G& g, CodeGenOperand& count, IntermediateNode* node, int32_t destination,
                              const CodeGenOperand& source, int32_t direction, bool sampleFlags) {
    Held_Registers held(g);
    held.Hold(source.reg);
    held.Hold(count.reg);
    // A constant that already sits in a register is treated as a register count and goes to the
    // loop.
    const bool constant = count.isConstant && !count.constantLoaded;
    if (constant) {
        int32_t remaining = count.constant;
        // Nothing to shift: the value is moved unchanged, and flag entries 1 to 4 are set whatever
        // sampleFlags says. A negative count also gets a warning but is no failure.
        if (remaining < 1) {
            if (remaining < 0)
                g.Report(410, node, CC_SEV_WARNING, "negative shift size ignored");
            if (g.Access().MoveRegister(g, node, destination, source.reg, alu::ADD, 0, 0, nullptr, true) != 0)
                return 1;
            SetFlagEntries(g, {1, 2, 3, 4});
            return 0;
        }
        // A shift by 24 already pushes out all bits of a 24-bit value, and it takes two steps, 16
        // and 8.
        if (remaining > 24)
            remaining = 24;
        int32_t from = source.reg;
        bool sampled = false;
        while (remaining > 0) {
            if (remaining == 1) {
                if (ShiftByOne(g, node, destination, from, direction, sampleFlags) != 0)
                    return 1;
                remaining = 0;
            } else {
                // The largest step that fits is taken, except that a needed 2 goes first when the
                // source lies outside the compact registers and the destination inside. A count of
                // 7 runs as 4, 2, 1, or as 2, 4, 1 from such a source.
                int32_t step = 16;
                if (remaining < 4 ||
                    ((remaining & 2) && !IsCompactABusSource(from) && IsCompactABusDest(destination)))
                    step = 2;
                else if (remaining < 8)
                    step = 4;
                else if (remaining < 16)
                    step = 8;
                // The field holds the step as a power: the step is 2 shifted left by the code, so
                // 0 to 3 mean 2, 4, 8 and 16.
                const uint32_t code = step == 2 ? 0 : step == 4 ? 1 : step == 8 ? 2 : 3;
                const int32_t operation = direction == shift_op::LEFT ? EIV_ALU_SHL : EIV_ALU_SHR;
                // The code fits into the instruction itself only with compact registers on both
                // sides. Otherwise it is loaded into a B-bus register for this one step.
                if (IsCompactABusSource(from) && IsCompactABusDest(destination)) {
                    if (Written(g, node,
                                BuildAluImmediate(g.instruction, Destination(destination), operation,
                                                  Source(from), sampleFlags, code, nullptr, g.Texts(),
                                                  Accumulating(g))) != 0)
                        return 1;
                } else {
                    const int32_t b =
                        g.Registers().Allocate(order::B_BUS_SOURCE, Code_Register_Allocator::ANY);
                    if (b < 0) {
                        g.Report(510, node, CC_SEV_ERROR, "%s", NO_TEMPORARY_LEFT);
                        return 1;
                    }
                    const int32_t loaded =
                        g.Access().LoadConstant(g, node, b, static_cast<int32_t>(code), 0, nullptr, false);
                    const int32_t built =
                        loaded != 0 ? 1
                                    : Written(g, node,
                                              BuildAluRegister(g.instruction, Destination(destination),
                                                               operation, Source(from), BBus(b), false,
                                                               sampleFlags, g.Texts(), Accumulating(g)));
                    // Freed before the result is tested, so a failed step gives the register back
                    // too.
                    g.Registers().Free(b);
                    if (built != 0)
                        return 1;
                }
                remaining -= step;
            }
            sampled = sampleFlags;
            // Later steps continue on the partly shifted value, and a separate source register
            // stays unchanged.
            from = destination;
        }
        // Flags that no step sampled describe an older value.
        if (sampled && Is24BitRaw(source.rawType))
            SetFlagEntries(g, {2, 3, 4});
        return 0;
    }

    // One number serves both labels, and the counter lives in g, so two loops do not share a name.
    const int32_t number = g.shiftLabelCounter++;
    const std::string start = Label(g, node, "__SHIFT_START_%d", number);
    const std::string done = Label(g, node, "__SHIFT_DONE_%d", number);
    // The loop counts down in a copy, which leaves the count operand intact. The holder keeps this
    // request from handing out the operands' own registers.
    const int32_t k = RequestImmediateRegister(g, node);
    if (k < 0) {
        g.Report(510, node, CC_SEV_ERROR, "%s", NO_TEMPORARY_LEFT);
        return 1;
    }
    // This move samples the flags for the zero test below. The move of the value in between must
    // leave them untouched.
    int32_t failed = g.Access().MoveRegister(g, node, k, count.reg, alu::ADD, 0, 0, nullptr, true);
    if (failed == 0 && destination != source.reg)
        failed = g.EmitMove(node, destination, source.reg) ? 0 : 1;
    // A count of zero skips the loop, which would otherwise shift at least once.
    if (failed == 0)
        failed = Branch(g, node, EIV_BCC_Z, true, true, done);
    if (failed == 0) {
        g.DefineLabel(start.c_str());
        // Adding the inverted zero without a carry subtracts 1. With a count of 3 the counter goes
        // 2, 1, 0: two shifts run inside the loop, and the third runs as the exit jump is taken at
        // 0.
        failed = Written(
            g, node,
            BuildAddInvertedNoCarry(g.instruction, Destination(k), Source(k), g.Texts(), Accumulating(g)));
    }
    // The step sits in the exit jump's delay slot: it runs once more as the loop ends.
    if (failed == 0)
        failed = Branch(g, node, EIV_BCC_Z, true, false, done);
    if (failed == 0)
        failed = ShiftByOne(g, node, destination, destination, direction, false);
    if (failed == 0)
        failed = Branch(g, node, EIV_BCC_FALSE, false, true, start);
    if (failed == 0)
        g.DefineLabel(done.c_str());
    g.Registers().Free(k);
    // The flags now describe the loop counter and not the shifted value, so no later code may
    // reuse them.
    for (int32_t& entry : g.statementFlags)
        entry = 0;
    return failed;
}

// Brings the value into p if needed and fills the top byte, p_31_24, with 0 or with the sign. The
// operand is updated to name p, which stays claimed for it.
int32_t Shift_Code::WidenTo32(G& g, IntermediateNode* node, CodeGenOperand& value, bool isSigned) {
    if (value.reg != reg::P) {
        const int32_t from = value.reg;
        // The value's own register is kept while a live value in p moves out.
        Held_Registers held(g);
        held.Hold(from);
        if (RequestRegisterP(g, node) < 0)
            return 1;
        g.Registers().Claim(reg::P);
        if (!g.EmitMove(node, reg::P, from))
            return 1;
        if (!value.isRegisterVariable) {
            // Dropping the register from the holder first means it is freed once, here, and not
            // again at the end of the block. A register variable skips this because its value must
            // stay in its home register.
            held.Keep(from);
            g.Registers().Free(from);
        }
        value.reg = reg::P;
        value.isRegisterVariable = 0;
    }
    // Covers a value that was in p from the start and so skipped the block above.
    g.Registers().Claim(reg::P);
    value.inRegister = 1;
    // Zero is the final top byte for unsigned and non-negative values. It is loaded before the
    // sign test, so that nothing comes between the test and its branch.
    if (g.Access().LoadConstant(g, node, reg::P_31_24, 0, 0, nullptr, false) != 0)
        return 1;
    if (!isSigned)
        return 0;
    // Adding zero with no destination only samples the flags; N then tells the sign of the low 24
    // bits.
    if (Written(g, node,
                BuildAluImmediate(g.instruction, EIV_ABD_NIL, EIV_ALU_ADD, Source(reg::P), true, 0, nullptr,
                                  g.Texts(), Accumulating(g))) != 0)
        return 1;
    SetFlagEntries(g, {1, 2, 3, 4});
    const std::string label = Label(g, node, "__TC_32BIT_%d", m_widenLabels++);
    // A non-negative value jumps past the load of 255. Thus 0x000005 stays 0x00000005, while
    // 0xFFFFFE becomes 0xFFFFFFFE.
    if (Branch(g, node, EIV_BCC_N, false, true, label) != 0)
        return 1;
    if (g.Access().LoadConstant(g, node, reg::P_31_24, 255, 0, nullptr, false) != 0)
        return 1;
    g.DefineLabel(label.c_str());
    return 0;
}

// Runs one multiply, divide or modulus: prepares the operands, starts the unit, waits for it,
// corrects the sign of a signed division and moves the wanted half to the destination. The result
// type comes from the node, or from a when there is none.
int32_t Shift_Code::EmitMduOperation(G& g, IntermediateNode* node, int32_t destination,
                                     const CodeGenOperand& a, const CodeGenOperand& b, int32_t operation) {
    Held_Registers held(g);
    held.Hold(a.reg);
    held.Hold(b.reg);
    int32_t aReg = a.reg;
    int32_t bReg = b.reg;
    const int32_t aType = a.rawType;
    const int32_t bType = b.rawType;
    // A narrow first operand is extended to 24 bits in its own register. The second operand is
    // extended only for signed division, further down.
    if (aType == RT_U8 || aType == RT_S8 || aType == RT_U16 || aType == RT_S16) {
        if (EmitExtend(g, node, aReg, aType <= RT_S8 ? 8 : 16, aType == RT_S8 || aType == RT_S16) != 0)
            return 1;
    } else if (!Is24BitRaw(aType)) {
        g.Report(500, node, CC_SEV_ERROR, "%s", kBadMacType);
        return 1;
    }
    // The caller has moved what else lived in mach and macl out before the operands were taken; an
    // operand may sit there, as the unit reads both before it writes.

    int32_t aluOperation = 0;
    int32_t half = reg::MACL;
    bool doubled = false;
    int32_t fractShift = 0;
    const int32_t resultType = node ? node->rawType : aType;
    if (operation == mdu_op::MULTIPLY) {
        aluOperation = MultiplyOperation(aType, bType);
        const bool aFract = IsFractRaw(aType);
        const bool bFract = IsFractRaw(bType);
        if (IsFractRaw(resultType)) {
            // The product of two fractions has its significant bits in mach. Signed ones carry a
            // second sign bit, which doubling removes: 0.5 times 0.5 is 0x400000 squared, mach
            // holds 0x100000, and doubled that is 0x200000, or 0.25.
            if (aFract && bFract) {
                half = reg::MACH;
                doubled = IsSignedRaw(resultType);
            }
            // Narrow fractions are brought down from the top of the 24 bits: 24 minus 8 gives 16
            // for an 8-bit result, and a 16-bit one moves by 8.
            if (!Is24BitRaw(resultType))
                fractShift = resultType == RT_UFRACT8 || resultType == RT_SFRACT8 ? 16 : 8;
        } else if (aFract || bFract) {
            // An integer times a fraction has its whole part in mach: 10 times 0x800000, one half,
            // leaves 5 there.
            half = reg::MACH;
            doubled = IsSignedFractRaw(aType) || IsSignedFractRaw(bType);
        }
    } else {
        if (aType < RT_U8 || aType > RT_S24) {
            g.Report(500, node, CC_SEV_ERROR, "%s", kBadMacType);
            return 1;
        }
        // The width follows the first operand alone, and the unit divides unsigned values in each
        // case. The quotient arrives in macl and the remainder in mach.
        aluOperation = aType <= RT_S8 ? EIV_ALU_DIVU8 : aType <= RT_S16 ? EIV_ALU_DIVU16 : EIV_ALU_DIVU24;
        half = operation == mdu_op::DIVIDE ? reg::MACL : reg::MACH;
    }

    const bool signedDivision = operation != mdu_op::MULTIPLY && IsSignedRaw(aType);
    int32_t sign = -1;
    if (signedDivision) {
        g.Report(512, node, CC_SEV_WARNING,
                 "signed division / modulus is inefficient; consider using unsigned data types if possible");
        sign = g.Registers().Allocate(order::TEMPORARY, Code_Register_Allocator::COMPACT_BOTH);
        // With no compact register free, a temporary first operand gives up its own and moves
        // elsewhere. The holder drops that register, because it is now freed as the sign register.
        if (sign < 0 && !a.isRegisterVariable && IsCompactABusSource(aReg) && IsCompactABusDest(aReg)) {
            const int32_t moved = RequestTempRegister(g, node);
            if (moved >= 0) {
                g.EmitMove(node, moved, aReg);
                sign = aReg;
                held.Keep(aReg);
                aReg = moved;
            }
        }
        if (sign < 0) {
            g.Report(510, node, CC_SEV_ERROR, "no set 1 / temp registers available for this operation");
            return 1;
        }
        // Taking absolute values overwrites the operands, so register variables are copied first.
        // The copy of b must land in a B-bus source, the side it enters the unit on.
        if (b.isRegisterVariable) {
            const int32_t to = g.Registers().Allocate(order::B_BUS_SOURCE, Code_Register_Allocator::ANY);
            if (to < 0) {
                g.Report(514, node, CC_SEV_ERROR, "no b-bus source registers available for this operation");
                g.Registers().Free(sign);
                return 1;
            }
            g.EmitMove(node, to, bReg);
            bReg = to;
        }
        if (a.isRegisterVariable && aReg == a.reg) {
            const int32_t to = RequestTempRegister(g, node);
            if (to < 0) {
                g.Report(510, node, CC_SEV_ERROR, "%s", NO_TEMPORARY_LEFT);
                g.Registers().Free(sign);
                return 1;
            }
            g.EmitMove(node, to, aReg);
            aReg = to;
        }
        // The sign register collects both signs, a in bit 23 and b in bit 22. Each exchange must
        // directly follow its absolute value, because it picks up the carry flag which that
        // instruction leaves.
        int32_t failed = g.Access().LoadConstant(g, node, sign, 0, 0, nullptr, false);
        if (failed == 0 && (bType == RT_S8 || bType == RT_S16))
            failed = EmitExtend(g, node, bReg, bType == RT_S8 ? 8 : 16, true);
        if (failed == 0)
            failed = Written(g, node,
                             BuildAbsoluteValue(g.instruction, Destination(aReg), Source(aReg), g.Texts(),
                                                Accumulating(g)));
        if (failed == 0)
            failed = AluBitOperation(g, node, -1, 23, bit_op::EXCHANGE, sign, sign);
        if (failed == 0)
            failed = Written(g, node,
                             BuildAbsoluteValue(g.instruction, Destination(bReg), Source(bReg), g.Texts(),
                                                Accumulating(g)));
        if (failed == 0)
            failed = AluBitOperation(g, node, -1, 22, bit_op::EXCHANGE, sign, sign);
        if (failed != 0) {
            g.Registers().Free(sign);
            return 1;
        }
    }
    // Registers taken on the way are given back on every path from here.
    auto release = [&]() {
        if (sign >= 0)
            g.Registers().Free(sign);
        if (aReg != a.reg)
            g.Registers().Free(aReg);
        if (bReg != b.reg)
            g.Registers().Free(bReg);
    };

    if (Written(g, node,
                BuildMdu(g.instruction, aluOperation, Source(aReg), BBus(bReg), g.Texts(),
                         Accumulating(g))) != 0) {
        release();
        return 1;
    }
    const std::string wait = Label(g, node, "__MAC_WAIT_%d", m_waitLabels++);
    // The label stands on the branch itself, so the branch repeats until the unit is no longer
    // busy.
    g.DefineLabel(wait.c_str());
    // The operands are spent: their registers serve the sign correction.
    held.Keep(destination);
    // The destination was dropped from the holder just before, so an operand register that also
    // receives the result stays taken.
    held.ReleaseNow();
    if (aReg != a.reg)
        g.Registers().Free(aReg);
    if (bReg != b.reg)
        g.Registers().Free(bReg);
    // Resetting these tells release that the copies are already freed.
    aReg = a.reg;
    bReg = b.reg;
    if (Branch(g, node, EIV_BCC_MAC_BUSY, true, true, wait) != 0) {
        release();
        return 1;
    }

    if (signedDivision) {
        const int32_t number = m_divideLabels++;
        const std::string noCarry = Label(g, node, "__DIV_NO_C_%d", number);
        const std::string negate = Label(g, node, "__DIV_NEGATE_%d", number);
        const std::string done = Label(g, node, "__DIV_DONE_%d", number);
        const bool divide = operation == mdu_op::DIVIDE;
        // Shifting the sign register left by one moves bit 23 into C and bit 22 into N, so C holds
        // the sign of a and N the sign of b.
        int32_t failed = Written(g, node,
                                 BuildAluImmediate(g.instruction, EIV_ABD_NIL, EIV_ALU_ADD_SHL1, Source(sign),
                                                   true, 0, nullptr, g.Texts(), Accumulating(g)));
        // The signs now live in the flags: the sign register is free for the negation's operands, which
        // a program with named-register variables may otherwise have none left for.
        g.Registers().Free(sign);
        sign = -1;
        // A quotient is negated when the signs differ, a remainder when a is negative. So -7 / 2
        // turns 3 into -3, -7 / -2 leaves 3, and -7 % 2 turns 1 into -1.
        if (failed == 0)
            failed = Branch(g, node, EIV_BCC_CFLAG, false, true, noCarry);
        if (failed == 0 && divide)
            failed = Branch(g, node, EIV_BCC_N, true, true, done);
        if (failed == 0) {
            g.DefineLabel(negate.c_str());
            // The result is negated as zero minus itself. mach and macl cannot drive the B-bus, so
            // the value is copied to s. s is taken before t because few registers qualify and the
            // temporary order starts with two of them.
            const int32_t s = g.Registers().Allocate(order::B_BUS_SOURCE, Code_Register_Allocator::ANY);
            const int32_t t = s < 0 ? -1 : RequestTempRegister(g, node);
            if (s < 0 || t < 0) {
                g.Report(510, node, CC_SEV_ERROR, "%s", NO_TEMPORARY_LEFT);
                failed = 1;
            }
            if (failed == 0)
                failed = g.EmitMove(node, s, half) ? 0 : 1;
            if (failed == 0)
                failed = g.Access().LoadConstant(g, node, t, 0, 0, nullptr, false);
            if (failed == 0)
                failed = Written(g, node,
                                 BuildSubtract(g.instruction, Destination(half), Source(t), BBus(s), false,
                                               g.Texts(), Accumulating(g)));
            if (s >= 0)
                g.Registers().Free(s);
            if (t >= 0)
                g.Registers().Free(t);
        }
        // Keeps a negated result from running on into the branch below that leads back to the
        // negation.
        if (failed == 0)
            failed = Branch(g, node, EIV_BCC_FALSE, false, true, done);
        if (failed == 0) {
            g.DefineLabel(noCarry.c_str());
            // Here a is not negative, so a quotient needs negating just when b is: 7 / -2 jumps
            // back and gives -3.
            if (divide)
                failed = Branch(g, node, EIV_BCC_N, true, true, negate);
        }
        if (failed == 0)
            g.DefineLabel(done.c_str());
        // The flags held operand signs, which say nothing about the result.
        for (int32_t& entry : g.statementFlags)
            entry = 0;
        if (failed != 0) {
            release();
            return 1;
        }
    }

    // Doubling and moving to the destination are one instruction when the shift is needed.
    const int32_t moved = doubled ? ShiftByOne(g, node, destination, half, shift_op::LEFT, false)
                                  : (g.EmitMove(node, destination, half) ? 0 : 1);
    release();
    held.Keep(destination);
    // Claimed after the release, because the destination now holds the live result.
    g.Registers().Claim(destination);
    if (moved != 0)
        return 1;
    if (fractShift > 0) {
        // The remaining shift is a constant 16 or 8, which EmitShift covers in a single step with
        // the destination as both source and target.
        CodeGenOperand by;
        by.isConstant = 1;
        by.constant = fractShift;
        CodeGenOperand value;
        value.reg = destination;
        value.inRegister = 1;
        value.rawType = resultType;
        return EmitShift(g, by, node, destination, value, shift_op::RIGHT, false);
    }
    return 0;
}

} // namespace codegen
