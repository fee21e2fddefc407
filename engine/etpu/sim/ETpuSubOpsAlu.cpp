// The sub-operations of the arithmetic unit: the B-bus sources, the A-bus size and execute conditions,
// the ALU and multiply/divide operations, the sr shift, the flag sampling and the A-bus destinations with
// the tooth-program and link writes. Buses and registers are 24 bits unless said otherwise; every routine
// reads the values that the crack left in the execution record.

#include "engine/etpu/sim/ETpuSubOps.h"
#include "engine/etpu/sim/ETpuSubOpsWarn.h"

#include <cstdint>

namespace {

using T = ETpu_Sim_Target;
using X = ETpuExecRecord;
using R = ETpuRegisterImage;
using etpu_subops::Warn;
using etpu_subops::WarnWithCode;

constexpr uint32_t kMask24 = 0xFFFFFF;
constexpr uint64_t kMask48 = 0xFFFFFFFFFFFFull;
// The event kind handed to RecordEventSet when a link sets a service request bit.
constexpr int32_t kEventLsr = 1;

// The index is cut to 0..63 so that the shift stays defined whatever index a caller works out; an
// index of 64 reads bit 0.
uint8_t Bit(uint64_t value, int32_t n) {
    return static_cast<uint8_t>((value >> (n & 63)) & 1u);
}
// Anything above bit 23 is dropped first, so a bus value with stray high bits still converts
// properly: 0xFFFFFF gives -1, 0x800000 gives -8388608 and 0x7FFFFF stays 8388607.
int64_t Sext24(uint32_t value) {
    value &= kMask24;
    return (value & 0x800000u) ? static_cast<int64_t>(value) - 0x1000000 : static_cast<int64_t>(value);
}
// The sign-bit index; an opcode without an arithmetic unit has none, and then never reaches here.
int32_t SignBit(const X& x) {
    return x.signBit >= 0 ? x.signBit : 23;
}
// Flag rules marked as sampled act only when the opcode samples flags and executes.
bool SamplesFlags(const X& x) {
    // flagsSampled comes with the record, but execute can change at each run through ExecuteIf, so
    // the condition has to be settled before a routine asks this.
    return x.flagsSampled != 0 && x.execute != 0;
}
// The overflow of the sum s of A and the operand b, at the sign bit.
uint8_t Overflow(uint64_t b, uint64_t a, uint64_t s, int32_t k) {
    // Overflow means that both operands have the same sign bit and the sum has the other one. With
    // k = 23, 0x400000 + 0x400000 = 0x800000 gives 1; operands of opposite signs give 0.
    return Bit((b & a & ~s) | (~a & ~b & s), k);
}

// ---- B bus ----

template <uint32_t R::*Reg> void BbsReg(T& t, X&) {
    // A register wider than the bus loses its top here: of p, bits 31..24 do not reach the B bus.
    t.Regs().bBus = t.Regs().*Reg & kMask24;
}
void BbsImmediate(T& t, X& x) {
    t.Regs().bBus = x.immediate & kMask24;
}
void BbsFatal(T&, X&) {
    TheScreen().FatalInternalError("ETpu_Sim_Target::EivBbsFatalBug() was executed???", "");
}
void BbsReserved(T& t, X&) {
    // The code is set before the exception is raised, and the bus is left with all ones as a
    // defined value.
    TheScreen().m_currentCode = 0xE3EA8E69;
    t.Regs().bBus = kMask24;
    t.RaiseGlobalException(
        "The following RESERVED field has been executed:\n\n    - A T4BBS value of 4, 5, or 6 "
        "with ABSE and ABDE present.\n\nPlease report this bug to your assembler or compiler "
        "manufacturer.\n\n");
}
// Works on what the source routine left on the bus, so it must run after the source and before the
// operation. Together with a carryIn of 1 the inversion makes an add subtract: for 5 - 3 the bus
// becomes 0xFFFFFC, and 5 + 0xFFFFFC + 1 is 2 in 24 bits.
void InvertB(T& t, X&) {
    t.Regs().bBus = ~t.Regs().bBus & kMask24;
}

// ---- A-bus size override and execute conditions ----

template <uint32_t Bits> void ASizeOverride(T& t, X& x) {
    // Changes the value on the bus and not the register it came from, so it must follow the A-bus
    // source and precede the operation. With Bits = 8, 0x001280 becomes 0x000080, or 0xFFFF80 when
    // the record asks for sign extension.
    constexpr uint32_t mask = (1u << Bits) - 1;
    uint32_t value = t.Regs().aBus & mask;
    if (x.signedExtension && ((value >> (Bits - 1)) & 1u)) {
        value |= kMask24 & ~mask;
    }
    t.Regs().aBus = value;
}
// 0 C, 1 not C, 2 Z, 3 not Z, 4 N. The outcome is marked on the code word the other way round from a
// branch: a condition that holds is kind 2.
template <int32_t Kind> void ExecuteIf(T& t, X& x) {
    const R& r = t.Regs();
    const uint8_t flag = Kind < 2 ? r.c : Kind < 4 ? r.z : r.n;
    const bool holds = (Kind == 1 || Kind == 3) ? flag == 0 : flag != 0;
    // Written for both outcomes, because the record is kept between runs and a false condition
    // must not stick. The destinations, the flag sampling, the sr shift and the multiply/divide
    // starts read it, so this has to run before them. It tests the flags as earlier instructions
    // left them.
    x.execute = holds ? 1 : 0;
    ETpuSubOps::MarkOutcome(t, r.pc, holds ? MARK_NOT_TAKEN : MARK_TAKEN);
}

// ---- Arithmetic unit ----

void AluOr(T& t, X&) {
    // The logical operations compute the result even when execute is 0; the destinations check
    // execute, so no register is then written from it. They leave C and V alone.
    R& r = t.Regs();
    r.result = (r.aBus | r.bBus) & kMask24;
}
void AluXor(T& t, X&) {
    R& r = t.Regs();
    r.result = (r.aBus ^ r.bBus) & kMask24;
}
void AluAnd(T& t, X&) {
    R& r = t.Regs();
    r.result = r.aBus & r.bBus & kMask24;
}
// Swaps C with bit n of the A bus: with A = 0x000010, n = 4 and C = 0, the result is 0 and C
// becomes 1.
void AluBitCFlag(T& t, X& x) {
    // The check is needed here, unlike in the plain logical operations, because this routine
    // changes C itself instead of leaving that to the flag sampling.
    if (!x.execute) {
        return;
    }
    R& r = t.Regs();
    uint32_t result = r.aBus & kMask24;
    const uint32_t n = r.bBus & 31;
    // The bit number has five bits but the bus has 24, so numbers 24 to 31 pass A through and keep
    // C.
    if (n <= 23) {
        // The old bit is saved first and C is overwritten last, since the new result still needs
        // the old C.
        const uint8_t old = Bit(r.aBus, static_cast<int32_t>(n));
        result = (result & ~(1u << n)) | (uint32_t{r.c} << n);
        r.c = old;
    }
    r.result = result;
}
// The low two bits of the operand select a count of 2, 4, 8 or 16 for 0, 1, 2 or 3; the rest of
// the B bus has no effect.
int32_t ShiftCount(uint32_t b) {
    return 2 << (b & 3);
}
// C receives the last bit pushed out at the top, which is bit 24 - n. With A = 0x400000 and n = 2
// the result is 0 and C is 1.
void AluShl(T& t, X& x) {
    R& r = t.Regs();
    const int32_t n = ShiftCount(r.bBus);
    const uint32_t a = r.aBus & kMask24;
    r.result = (a << n) & kMask24;
    if (SamplesFlags(x)) {
        r.c = Bit(a, 24 - n);
    }
}
// Zeros enter at the top, so this is an unsigned shift. C receives the last bit pushed out, bit n
// - 1: A = 0x000002 with n = 2 gives 0 and C = 1.
void AluShr(T& t, X& x) {
    R& r = t.Regs();
    const int32_t n = ShiftCount(r.bBus);
    const uint32_t a = r.aBus & kMask24;
    r.result = a >> n;
    if (SamplesFlags(x)) {
        r.c = Bit(a, n - 1);
    }
}
void AluRor(T& t, X& x) {
    R& r = t.Regs();
    const int32_t n = ShiftCount(r.bBus);
    const uint32_t a = r.aBus & kMask24;
    // The low n bits re-enter at the top of the 24-bit value: 0x000001 rotated by 4 gives
    // 0x100000.
    r.result = ((a >> n) | ((a & ((1u << n) - 1)) << (24 - n))) & kMask24;
    if (SamplesFlags(x)) {
        r.c = Bit(a, n);
    }
}
// The most negative value has no positive counterpart in 24 bits: 0x800000 negates to itself. V is
// therefore taken from the sign bit of the result, while C tells whether the input was negative.
void AluAbs(T& t, X& x) {
    R& r = t.Regs();
    const uint32_t a = r.aBus & kMask24;
    r.result = (a & 0x800000u) ? (0u - a) & kMask24 : a;
    // The operand on the B bus takes no part and is cleared; the alert below reports an opcode
    // that put a register there.
    r.bBus = 0;
    if (SamplesFlags(x)) {
        r.c = Bit(a, 23);
        r.v = Bit(r.result, SignBit(x));
    }
    if (x.absOfRegister) {
        Warn(ETPU_ALERT_ON_B_BUS_IGNORED,
             "The absolute value operation uses only the A-Bus.\n\nBut an opcode has been encountered in "
             "which a "
             "register is being put into the\nB-Bus. This register is ignored and the opcode is therefore "
             "probably not doing\nwhat is expected.\n");
    }
}
// Bit numbers 24 to 31 fall outside the mask, so they leave A as it was; the same holds for the
// bit clear below.
void AluBitSet(T& t, X&) {
    R& r = t.Regs();
    r.result = (r.aBus | (1u << (r.bBus & 31))) & kMask24;
}
void AluBitClr(T& t, X&) {
    R& r = t.Regs();
    r.result = r.aBus & ~(1u << (r.bBus & 31)) & kMask24;
}
// C and V are not set here: SampleFlags works them out afterwards from the two buses and the
// result, so the buses must stay as they are until then.
void AluAdd(T& t, X& x) {
    R& r = t.Regs();
    r.result = ((r.aBus & kMask24) + (r.bBus & kMask24) + x.carryIn) & kMask24;
}
// With the B bus inverted this subtracts the operand and the borrow C; else it adds C.
void AluAddCarry(T& t, X& x) {
    R& r = t.Regs();
    const uint32_t sum = (r.aBus & kMask24) + (r.bBus & kMask24);
    // Because ~b + 1 is -b, the inverted form gives a - b - C. For 5 - 3 with C = 1 the bus holds
    // 0xFFFFFC, and the sum reduces to 1.
    r.result = (x.bInvertMask ? sum + 1 - r.c : sum + r.c) & kMask24;
}
// C and V must come from the sum before the shift, since the doubled result no longer holds its
// top bit. With 0x400000 on both buses and no carry, the sum is 0x800000, the result is 0, and
// with sign bit 23 both C and V are 1.
void AluAddShl1(T& t, X& x) {
    R& r = t.Regs();
    const uint64_t s = static_cast<uint64_t>(Sext24(r.aBus) + Sext24(r.bBus) + x.carryIn);
    r.result = static_cast<uint32_t>(s << 1) & kMask24;
    if (SamplesFlags(x)) {
        const int32_t k = SignBit(x);
        r.c = Bit(s, k);
        r.v = Overflow(r.bBus & kMask24, r.aBus & kMask24, s, k);
    }
}
void AluAddShr1(T& t, X& x) {
    R& r = t.Regs();
    // The operands are added unsigned in 64 bits so that the carry out of bit 23 survives and can
    // move down into bit 23 by the shift.
    const uint64_t s = uint64_t{r.aBus & kMask24} + (r.bBus & kMask24) + x.carryIn;
    // The bit shifted out is kept for ShiftSr, which can feed it into the top of sr; this routine
    // must therefore run before that one.
    t.ShiftStash() = Bit(s, 0);
    // With an inverted operand, a carry out means that there was no borrow, so the bit shifted
    // into the top has to be flipped. For (5 - 3) / 2 the sum is 0x1000002, the shift gives
    // 0x800001 and the flip gives 1.
    r.result = (static_cast<uint32_t>(s >> 1) & kMask24) ^ (x.bInvertMask & 0x800000u);
    if (SamplesFlags(x)) {
        r.c = Bit(s, 0);
        r.v = Overflow(r.bBus & kMask24, r.aBus & kMask24, s, SignBit(x));
    }
}
// Only the low part selected by c rotates; the sum bits above it pass through unrotated. For 8
// bits with k = 7 and opMask 0xFFFFFF, a sum of 0x001203 gives 0x001281: 0x03 turns into 0x81 and
// 0x12 stays.
void AluAddRor1(T& t, X& x) {
    R& r = t.Regs();
    // Without flag sampling the width comes from the operand size, otherwise from the sign bit. A
    // k other than 23 or 15 selects the 8-bit mask.
    const int32_t k = x.flagsSampled ? SignBit(x) : x.opSize - 1;
    const uint32_t c = k == 23 ? 0xFFFFFFu : k == 15 ? 0xFFFFu : 0xFFu;
    // The wider of the two masks is used, so the operands are not cut below the width that
    // rotates.
    const uint32_t m = static_cast<uint32_t>(x.opMask) > c ? static_cast<uint32_t>(x.opMask) : c;
    const uint32_t a = r.aBus & kMask24;
    const uint32_t b = r.bBus & kMask24;
    const uint32_t f = (m & b) + (m & a) + x.carryIn;
    r.result = ((f & ~c) | ((f & c) >> 1) | ((f & 1u) << (k & 31))) & kMask24;
    if (SamplesFlags(x)) {
        // The carry is taken from a separate sum of operands cut to the rotating width, so that
        // bit k + 1 holds nothing but the carry out. With an inverted operand it is flipped to
        // mean a borrow.
        const uint32_t g = (c & a) + (c & b) + x.carryIn;
        r.c = Bit(g, k + 1) ^ static_cast<uint8_t>(x.bInvertMask & 1u);
        r.v = Overflow(m & b, a, g, k);
    }
}
// The template argument is stored as the current code and also selects which of the two messages
// is shown, so the comparison below must match the value bound in ArithmeticByValue.
template <uint32_t Code> void AluReserved(T& t, X&) {
    TheScreen().m_currentCode = Code;
    t.Regs().aBus = kMask24;
    t.RaiseGlobalException(
        Code == 0xFA9089D3
            ? "Execution of a Reserved ALUOP value has occurred.\nThis happens when your friendly "
              "assembler or compiler vendor\nworks too late at night and hoses something "
              "up.\n\nPlease report this bug to your assembler or compiler manufacturer.\n\n"
            : "Execution of a Reserved ALUOPI value has occurred.\nThis happens when your friendly "
              "assembler or compiler vendor\ndoesn't get enough sleap and hoses something "
              "up.\n\nPlease report this bug to your assembler or compiler manufacturer.\n\n");
}
void AluFatal(T&, X&) {
    TheScreen().FatalInternalError("ETpu_Sim_Target::EivAluFatalBug() was executed???", "");
}

// ---- Multiply/divide unit ----
// Results wait in the holding registers until the microengine's countdown lands them.

uint32_t BPrime(const T& t, const X& x) {
    // carryIn completes the negation of an inverted operand: 3 inverted is 0xFFFFFC, and adding 1
    // gives 0xFFFFFD, which is -3. An inverted 0 wraps back to 0 through the mask.
    return (t.Regs().bBus + x.carryIn) & kMask24;
}
// Called last by the operations, after the holding registers are filled. It overwrites the
// countdown, which Accumulator still needs for the previous operation, so an accumulate must read
// its accumulator before this.
void StartMdu(T& t, const X& x) {
    t.Regs().mbsy = 1;
    t.Engine().mduCountdown = static_cast<uint32_t>(x.mduBusyLength);
}
// The upper 24 bits go to the mach side and the lower 24 to the macl side; bits above 47 are
// dropped, so callers take any carry or overflow from the full value.
void Hold(ETpuEngineState& me, uint64_t product) {
    me.holdMach = static_cast<uint32_t>(product >> 24) & kMask24;
    me.holdMacl = static_cast<uint32_t>(product) & kMask24;
}
void ClearMduFlags(R& r) {
    r.mz = r.mc = r.mn = r.mv = 0;
}
// The accumulator: the landed registers, or the results that land in this very microinstruction.
uint64_t Accumulator(const T& t) {
    const ETpuEngineState& me = t.Engine();
    // At a countdown of 1 the previous results have not reached mach and macl yet, so reading the
    // registers would lose one term of a chain of accumulations. With a longer countdown the
    // registers are used as they stand.
    return me.mduCountdown == 1 ? (uint64_t{me.holdMach} << 24) | me.holdMacl
                                : (uint64_t{t.Regs().mach & kMask24} << 24) | (t.Regs().macl & kMask24);
}

template <uint32_t Bits> void MulSigned(T& t, X& x) {
    if (!x.execute) {
        return;
    }
    R& r = t.Regs();
    // The narrow forms sign-extend the low bits of B before the carry is added, and write the
    // value back to the bus: for 8 bits, 0x000080 becomes 0xFFFF80, or -128. A is taken as a full
    // 24-bit signed number in every width.
    if (Bits < 24) {
        constexpr uint32_t mask = (1u << Bits) - 1;
        uint32_t b = r.bBus & mask;
        if ((b >> (Bits - 1)) & 1u) {
            b |= kMask24 & ~mask;
        }
        r.bBus = b;
    }
    // Two signed 24-bit factors give at most 2^46 in magnitude, so the product fits in 48 bits and
    // the held carry and overflow can be cleared.
    const int64_t product = Sext24(r.aBus) * Sext24(BPrime(t, x));
    ETpuEngineState& me = t.Engine();
    const uint64_t bits = static_cast<uint64_t>(product) & kMask48;
    Hold(me, bits);
    me.holdMn = Bit(bits, 47);
    me.holdMz = product == 0;
    me.holdMc = me.holdMv = 0;
    StartMdu(t, x);
}
template <uint32_t Mask> void MulUnsigned(T& t, X& x) {
    if (!x.execute) {
        return;
    }
    R& r = t.Regs();
    // The mask is applied after the carry, so the operand wraps within its own width: an inverted
    // 3 plus 1 is 0xFFFFFD, which the 8-bit form uses as 0xFD.
    const uint64_t product = uint64_t{r.aBus & kMask24} * (BPrime(t, x) & Mask);
    ETpuEngineState& me = t.Engine();
    // The 8-bit form also delivers the low 24 bits of the product as the result at once and clears
    // the visible flags, while the held values still go through the countdown.
    if (Mask == 0xFF) {
        r.result = static_cast<uint32_t>(product) & kMask24;
        ClearMduFlags(r);
    }
    Hold(me, product);
    me.holdMz = product == 0;
    me.holdMn = Mask == 0xFF ? 0 : Bit(product, 47);
    me.holdMc = me.holdMv = 0;
    StartMdu(t, x);
}
// Treats B as an unsigned fraction of 256, also in the signed form, where only A carries a sign.
// The 32-bit product is split at bit 8: A = 3 and B = 0x80 give p = 0x180, so mach holds 1 and
// macl 0x800000, the half left-aligned.
template <bool Signed> void FracMul8(T& t, X& x) {
    if (!x.execute) {
        return;
    }
    R& r = t.Regs();
    const uint32_t b = BPrime(t, x) & 0xFF;
    const uint32_t p = Signed ? static_cast<uint32_t>(Sext24(r.aBus) * b) : (r.aBus & kMask24) * b;
    r.result = p & kMask24;
    ClearMduFlags(r);
    ETpuEngineState& me = t.Engine();
    me.holdMach = p >> 8;
    me.holdMacl = (p << 16) & kMask24;
    // Bit 31 of the product is the bit that becomes bit 23 of mach, so N matches the sign bit of
    // the held high part.
    me.holdMn = static_cast<int32_t>(p) < 0;
    me.holdMz = p == 0;
    me.holdMc = me.holdMv = 0;
    StartMdu(t, x);
}
// The 16-bit counterpart, with B as a fraction of 65536: A = 3 and B = 0x8000 give 0x18000, so
// mach holds 1 and macl 0x800000. Unlike the 8-bit form it leaves the result and the visible flags
// alone until the held values land.
template <bool Signed> void FracMul16(T& t, X& x) {
    if (!x.execute) {
        return;
    }
    R& r = t.Regs();
    const uint32_t b = BPrime(t, x) & 0xFFFF;
    const int64_t product = Signed ? Sext24(r.aBus) * b : static_cast<int64_t>(r.aBus & kMask24) * b;
    // A negative product is cut to 48 bits before the split, so that the right shift works on an
    // unsigned value and the mask leaves product bits 16 to 39 in mach.
    const uint64_t bits = static_cast<uint64_t>(product) & kMask48;
    ETpuEngineState& me = t.Engine();
    me.holdMach = static_cast<uint32_t>(bits >> 16) & kMask24;
    me.holdMacl = (static_cast<uint32_t>(bits) & 0xFFFF) << 8;
    me.holdMn = Bit(me.holdMach, 23);
    me.holdMz = product == 0;
    me.holdMc = me.holdMv = 0;
    StartMdu(t, x);
}
void MacSigned(T& t, X& x) {
    if (!x.execute) {
        return;
    }
    // Read before Hold, which overwrites the held values that this may have to return.
    const uint64_t acc = Accumulator(t);
    // Turns bit 47 into a real sign, so that the sum is exact in 64 bits and the range check below
    // can see an overflow that the 48-bit value would hide.
    const int64_t accumulator =
        (acc & (1ull << 47)) ? static_cast<int64_t>(acc) - (1ll << 48) : static_cast<int64_t>(acc);
    const int64_t sum = accumulator + Sext24(t.Regs().aBus) * Sext24(BPrime(t, x));
    const uint64_t bits = static_cast<uint64_t>(sum) & kMask48;
    ETpuEngineState& me = t.Engine();
    Hold(me, bits);
    // Overflow raises the held flag, but a sum that fits leaves it as it was; the multiplies write
    // 0 to it. From 0x7FFFFFFFFFFF, adding 1 * 1 sets it and wraps the held value to
    // 0x800000000000, which reads as negative.
    if (sum < -(1ll << 47) || sum > (1ll << 47) - 1) {
        me.holdMv = 1;
    }
    me.holdMn = Bit(bits, 47);
    me.holdMz = bits == 0;
    StartMdu(t, x);
}
void MacUnsigned(T& t, X& x) {
    if (!x.execute) {
        return;
    }
    // Both terms are below 2^48, so the sum is below 2^49 and bit 48 is the whole carry.
    const uint64_t sum = Accumulator(t) + uint64_t{t.Regs().aBus & kMask24} * BPrime(t, x);
    ETpuEngineState& me = t.Engine();
    Hold(me, sum & kMask48);
    // As with the signed overflow, the carry is set but not cleared here, and Z looks at the 48
    // bits without it.
    if ((sum >> 48) & 1u) {
        me.holdMc = 1;
    }
    me.holdMn = Bit(sum, 47);
    me.holdMz = (sum & kMask48) == 0;
    StartMdu(t, x);
}
// The three divides share one routine; the crack gave the width as the result mask.
void Divide(T& t, X& x) {
    if (!x.execute) {
        return;
    }
    R& r = t.Regs();
    ETpuEngineState& me = t.Engine();
    // What the registers show while the divide runs.
    r.mach = 0x555555;
    r.macl = 0xAAAAAA;
    // The width mask is applied after the carry, and to the divisor alone; the dividend keeps its
    // 24 bits. A divisor whose low bits are all zero thus counts as a zero divide in a narrow
    // form: 0x000100 does so with a mask of 0xFF.
    const uint32_t divisor = (x.carryIn + r.bBus) & x.mduResultMask;
    const uint32_t dividend = r.aBus & kMask24;
    if (divisor != 0) {
        // The quotient goes to the macl side and the remainder to the mach side: 100 / 7 holds 14
        // and 2.
        me.holdMacl = dividend / divisor;
        me.holdMach = dividend % divisor;
        me.holdMv = 0;
    } else {
        // A zero divisor skips the host division and holds all ones in both halves, with the
        // overflow flag set to tell it from a genuine quotient.
        me.holdMacl = me.holdMach = kMask24;
        me.holdMv = 1;
        Warn(ALERT_ON_ZERO_DIVIDE, "A divide by zero has occured.");
    }
    // The quotient is available as the result in this instruction, ahead of the countdown that
    // lands mach and macl.
    r.result = me.holdMacl;
    ClearMduFlags(r);
    me.holdMc = 0;
    // N follows bit 23 of the remainder, while Z below follows the quotient: 5 / 7 sets Z although
    // the remainder is 5.
    me.holdMn = Bit(me.holdMach, 23);
    me.holdMz = me.holdMacl == 0;
    StartMdu(t, x);
}

// ---- sr shift and flags ----

void ShiftSr(T& t, X& x) {
    // Continues the right shift of AluAddShr1 into sr, so that the result and sr act as one long
    // value: a sum of 3 gives the result 1, and its lost bit puts 0x800000 into an sr of 0. The
    // fill mask decides whether that bit enters.
    if (!x.execute) {
        return;
    }
    R& r = t.Regs();
    r.sr = (r.sr & kMask24) >> 1;
    if (t.ShiftStash() && (x.shiftRightFill & 0x800000u)) {
        r.sr |= 0x800000u;
    }
}
// Z and N from the result; the carry and overflow of an add unless the operation set its own.
void SampleFlags(T& t, X& x) {
    if (!x.execute) {
        return;
    }
    R& r = t.Regs();
    const int32_t k = SignBit(x);
    const uint32_t result = r.result & kMask24;
    // The mask limits Z to the sampled width: 0x001200 counts as zero with a mask of 0xFF.
    r.z = (result & static_cast<uint32_t>(x.flagMask)) == 0;
    r.n = Bit(result, k);
    // Skipped for operations flagged logicalOrShift, since the add formula would overwrite the C
    // and V that they set or meant to keep.
    if (!x.logicalOrShift) {
        const uint32_t a = r.aBus & kMask24;
        const uint32_t b = r.bBus & kMask24;
        // Rebuilds the carry out of bit k from the operands and the result, as the masked result
        // no longer has it; the inversion turns it into a borrow. For 3 - 5 the B bus is 0xFFFFFA
        // and the result 0xFFFFFE; no carry leaves bit 23, so with a full invert mask C becomes 1.
        r.c = Bit(((b & a) | (~result & a) | (b & ~result)) ^ x.bInvertMask, k);
        r.v = Bit((b & a & ~result) | (~a & ~b & result), k);
    }
}

// ---- A-bus destinations ----

template <uint32_t R::*Reg> void AbdReg(T& t, X& x) {
    if (x.execute) {
        t.Regs().*Reg = t.Regs().result & kMask24;
    }
}
// The bits Mask << Shift of p receive the low bits of the result.
template <int32_t Shift, uint32_t Mask> void AbdP(T& t, X& x) {
    if (x.execute) {
        R& r = t.Regs();
        // The other bits of p are kept: with Shift = 16 and Mask = 0xFF, p = 0x11223344 and a
        // result of 0xAB give 0x11AB3344.
        r.p = (r.p & ~(Mask << Shift)) | ((r.result & Mask) << Shift);
    }
}
template <int32_t Counter> void AbdTcr(T& t, X& x) {
    if (!x.execute) {
        return;
    }
    // While the counter is imported, the write is dropped after the warning. The execute check
    // comes first, so a skipped instruction does not warn.
    if (t.TcrImported(Counter)) {
        WarnWithCode(
            Counter == 0 ? 0x88888888 : 0x88888889,
            Counter == 0 ? ETPU_ALERT_ON_WRITING_READ_ONLY_TCR1 : ETPU_ALERT_ON_WRITING_READ_ONLY_TCR2,
            Counter == 0 ? "The TCR1 counter has been written by the microcode when it is\nbeing imported "
                           "on the STAC bus; TCR1 is read-only in this mode\nand the write is ignored.\n\n"
                         : "The TCR2 counter has been written by the microcode when it is\nbeing imported "
                           "on the STAC bus; TCR2 is read-only in this mode\nand the write is ignored.\n\n");
        return;
    }
    (Counter == 0 ? t.Regs().tcr1 : t.Regs().tcr2) = t.Regs().result & kMask24;
}
void AbdChan(T& t, X& x) {
    if (x.execute) {
        // Five bits select the channel, so larger values wrap: 33 selects channel 1.
        t.Regs().chan = t.Regs().result & 31;
    }
}
// ReturnAddr and the multiply/divide display destination "mac" share this routine.
void AbdReturnAddr(T& t, X& x) {
    if (x.execute) {
        // The result is multiplied by four and kept to 16 bits: 0x123 gives 0x48C, and 0x4000
        // wraps to 0.
        t.Regs().rar = (t.Regs().result << 2) & 0xFFFF;
    }
}
void AbdFatal(T&, X&) {
    TheScreen().FatalInternalError("ETpu_Sim_Target::EivAbdFatalBug() was executed???", "");
}
void AbdReserved(T& t, X&) {
    TheScreen().m_currentCode = 0x228508D5;
    t.Regs().bBus = kMask24;
    t.RaiseGlobalException(
        "The following RESERVED field has been executed:\n\n    - A T2ABD value of 9, 10, 11, "
        "12, 13, 14 or 15.\n\nPlease report this bug to your assembler or compiler "
        "manufacturer.\n\n");
}

constexpr uint32_t kTprLast = 1u << 15;
constexpr uint32_t kTprIph = 1u << 12;
constexpr uint32_t kTprHold = 1u << 11;
constexpr uint32_t kTprTicks = 0x3FF;

// Compares the value about to be written with the current one and warns about risky sequences. The
// warnings do not stop the write, which comes last.
void AbdToothProgram(T& t, X& x) {
    if (!x.execute) {
        return;
    }
    ETpuEngineState& me = t.Engine();
    // The simulator's own register, without a virtual call.
    const uint32_t old = t.ETpu_Sim_Target::vtt_ReadTpr();
    const uint32_t value = t.Regs().result & 0xFFFF;
    // Only bits going from 0 to 1 count as asserted; rewriting a bit that is already set triggers
    // none of the checks on raised bits.
    const uint32_t raised = value & ~old;
    const bool iphNow = (raised & kTprIph) != 0;
    // True when the last assertion of IPH was exactly one step ago: a mark of 41 matches at step
    // 42 but not at 43. The test for a negative mark keeps an unset -1 from matching at step 0.
    const bool iphBefore = me.iphStepMark >= 0 && me.iphStepMark == me.threadSteps - 1;
    const bool ticksChange = ((value ^ old) & kTprTicks) != 0;
    if ((raised & (kTprLast | kTprIph | kTprHold)) == (kTprLast | kTprIph | kTprHold)) {
        WarnWithCode(
            0x66DDEEE6, ETPU_ALERT_ON_LAST_IPH_AND_HOLD_TOGETHER,
            "TPR.LAST, TPR.IPH and TPR.HOLD have all been asserted on the same instruction.\nThis is not "
            "allowed and results in undefined angle mode logic behavior.");
    }
    if (iphBefore && ticksChange) {
        WarnWithCode(
            0x2F4F03F9, ETPU_ALERT_ON_IPH_THEN_TICKS,
            "TPR.IPH has been asserted in one instruction,\nand on the very next instruction TPR.TICKS "
            "was changed.\nThis is not allowed and results in undefined angle mode logic behavior.");
    }
    if (iphBefore && (raised & kTprLast)) {
        WarnWithCode(
            0xD598DC49, ETPU_ALERT_ON_IPH_THEN_LAST,
            "TPR.IPH has been asserted in one instruction,\nand on the very next instruction TPR.LAST "
            "was asserted.\nThis is not allowed and results in undefined angle mode logic behavior.");
    }
    if (iphNow) {
        me.iphStepMark = me.threadSteps;
    }
    // Recorded before the next check, so a tick change made in the same write as IPH counts too.
    // The flag is not cleared here, so a change from an earlier write still counts when IPH is
    // raised later.
    if (ticksChange) {
        me.tprTicksChanged = 1;
    }
    if (me.tprTicksChanged && iphNow && me.capturedHsr == 0) {
        Warn(
            ETPU_ALERT_ON_IPH_AND_TICKS,
            "TPR.TICKS has been changed before or on assertion of TPR.IPH.\nThis is dangerous because it "
            "results "
            "in an indeterminate number of angle ticks\nin the just-finishing or just-finished tooth.  Here "
            "us "
            "why ...\n\nAsserting TPR.IPH causes a transition from one tooth to the next, say from tooth X "
            "to "
            "tooth Y.\nBut how many angle ticks will occur in tooth X and in tooth Y?\nWell, it depends on "
            "the "
            "EAC mode, as follows:\n\n\t- if in NORMAL mode, the new TPR.TICKS value applies to BOTH tooth X "
            "and tooth Y.\n\t- if in HALT mode, the new TPR.TICKS value applies ONLY to tooth Y (but not to "
            "tooth X.)\n\nSo TPR.TICK modification should not precede or coincide with TPR.IPH assertion "
            "because\nthe number of angle ticks in tooth X is indeterminate.\n\nYikes, so what you should "
            "do?\nAnswer:\n\t1) Assert TPR.IPH first\n\t2) NOP();\n\t3) Change TPR.TICKS\nThis guarantees "
            "that "
            "the new TICKS value never applies tooth X (and always to tooth Y.)\n");
    }
    t.ETpu_Sim_Target::vtt_WriteTpr(value);
}

void AbdLink(T& t, X& x) {
    if (x.execute) {
        // The full result is passed on; EivAbdLink cuts it to the eight bits that it uses.
        t.EivAbdLink(t.Regs().result);
    }
}

} // namespace

// Maps a field value to its routine. Values that differ only in a width or register share a
// template, and values whose difference lies in the record share one plain routine.
ETpuRoutine ETpuSubOps::ArithmeticByValue(int32_t value) {
    switch (value) {
    case EIV_ABD_P:
        return AbdP<0, 0xFFFFFF>;
    case EIV_ABD_DIOB:
        return AbdReg<&R::diob>;
    case EIV_ABD_SR:
        return AbdReg<&R::sr>;
    case EIV_ABD_A:
        return AbdReg<&R::a>;
    case EIV_ABD_ERTA:
        return AbdReg<&R::ertA>;
    case EIV_ABD_ERTB:
        return AbdReg<&R::ertB>;
    case EIV_ABD_TCR1:
        return AbdTcr<0>;
    case EIV_ABD_TCR2:
        return AbdTcr<1>;
    case EIV_ABD_P_31_24:
        return AbdP<24, 0xFF>;
    case EIV_ABD_P_23_16:
        return AbdP<16, 0xFF>;
    case EIV_ABD_P_15_8:
        return AbdP<8, 0xFF>;
    case EIV_ABD_P_7_0:
        return AbdP<0, 0xFF>;
    case EIV_ABD_P_31_16:
        return AbdP<16, 0xFFFF>;
    case EIV_ABD_P_15_0:
        return AbdP<0, 0xFFFF>;
    case EIV_ABD_TICKRATE:
        return AbdReg<&R::trr>;
    case EIV_ABD_NIL:
        // A routine that does nothing, rather than null, since null stands for a value without a
        // routine.
        return [](T&, X&) {};
    case EIV_ABD_B:
        return AbdReg<&R::b>;
    case EIV_ABD_CREG:
        return AbdReg<&R::cReg>;
    case EIV_ABD_D:
        return AbdReg<&R::d>;
    case EIV_ABD_TOOTHPROGRAM:
        return AbdToothProgram;
    case EIV_ABD_LINK:
        return AbdLink;
    case EIV_ABD_CHAN:
        return AbdChan;
    case EIV_ABD_MACH:
        return AbdReg<&R::mach>;
    case EIV_ABD_MACL:
        return AbdReg<&R::macl>;
    case EIV_ABD_RETURNADDR:
    case EIV_ABD_MAC:
        return AbdReturnAddr;
    case EIV_ABD_EXTRA5:
        return AbdFatal;
    case EIV_ABD_RESERVED:
        return AbdReserved;
    case EIV_ALU_OR:
        return AluOr;
    case EIV_ALU_XOR:
        return AluXor;
    case EIV_ALU_AND:
        return AluAnd;
    case EIV_ALU_BIT_CFLAG:
        return AluBitCFlag;
    case EIV_ALU_SHL:
        return AluShl;
    case EIV_ALU_SHR:
        return AluShr;
    case EIV_ALU_ROR:
        return AluRor;
    case EIV_ALU_ABS_VAL:
        return AluAbs;
    case EIV_ALU_BITSET:
        return AluBitSet;
    case EIV_ALU_BITCLR:
        return AluBitClr;
    case EIV_ALU_ADD:
        return AluAdd;
    case EIV_ALU_ADD_CARRY:
        return AluAddCarry;
    case EIV_ALU_ADD_SHL1:
        return AluAddShl1;
    case EIV_ALU_ADD_SHR1:
        return AluAddShr1;
    case EIV_ALU_ADD_ROR1:
        return AluAddRor1;
    // The three widths differ only in the mduResultMask of the record.
    case EIV_ALU_DIVU8:
    case EIV_ALU_DIVU16:
    case EIV_ALU_DIVU24:
        return Divide;
    case EIV_ALU_MAC_S24:
        return MacSigned;
    case EIV_ALU_MAC_U24:
        return MacUnsigned;
    case EIV_ALU_MUL_S8:
        return MulSigned<8>;
    case EIV_ALU_MUL_S16:
        return MulSigned<16>;
    case EIV_ALU_MUL_S24:
        return MulSigned<24>;
    case EIV_ALU_MUL_U8:
        return MulUnsigned<0xFF>;
    case EIV_ALU_MUL_U16:
        return MulUnsigned<0xFFFF>;
    case EIV_ALU_MUL_U24:
        return MulUnsigned<0xFFFFFF>;
    case EIV_ALU_FRAC_MUL_S8:
        return FracMul8<true>;
    case EIV_ALU_FRAC_MUL_S16:
        return FracMul16<true>;
    case EIV_ALU_FRAC_MUL_U8:
        return FracMul8<false>;
    case EIV_ALU_FRAC_MUL_U16:
        return FracMul16<false>;
    case EIV_ALU_RESERVED_ALUOP:
        return AluReserved<0xFA9089D3>;
    case EIV_ALU_RESERVED_ALUOPI:
        return AluReserved<0x34C4CFE9>;
    case EIV_BBS_P:
        return BbsReg<&R::p>;
    case EIV_BBS_DIOB:
        return BbsReg<&R::diob>;
    case EIV_BBS_SR:
        return BbsReg<&R::sr>;
    case EIV_BBS_A:
        return BbsReg<&R::a>;
    case EIV_BBS_IMM:
        return BbsImmediate;
    case EIV_BBS_EXTRA2:
        return BbsFatal;
    case EIV_BBS_RESERVED:
        return BbsReserved;
    case EIV_BINV_INVERTED:
        return InvertB;
    // One routine serves the four sampling choices, because the width arrives through signBit and
    // flagMask in the record.
    case EIV_CCS_SAVE:
    case EIV_CCSV_SAVE8:
    case EIV_CCSV_SAVE16:
    case EIV_CCSV_DEFAULT:
        return SampleFlags;
    case EIV_ASCE_SIZE8:
        return ASizeOverride<8>;
    case EIV_ASCE_SIZE16:
        return ASizeOverride<16>;
    case EIV_ASCE_IF_C1:
        return ExecuteIf<0>;
    case EIV_ASCE_IF_C0:
        return ExecuteIf<1>;
    case EIV_ASCE_IF_Z1:
        return ExecuteIf<2>;
    case EIV_ASCE_IF_Z0:
        return ExecuteIf<3>;
    case EIV_ASCE_IF_N1:
        return ExecuteIf<4>;
    case EIV_SRC_SHIFT:
        return ShiftSr;
    default:
        // Values not handled here are passed on to the parameter-RAM binding, whose answer, null
        // included, is returned.
        return RamByValue(value);
    }
}

ETpuRoutine ETpuSubOps::ArithmeticByAdded(int32_t added) {
    return added == SOA_ALU_IMPOSSIBLE ? AluFatal : nullptr;
}

// Bits 7..6 of the value choose the engine, bits 4..0 the channel, and bit 5 has no effect on the
// choice. 0x45 asks for channel 5 of the master engine from either side, and 0x85 for channel 5 of
// the other one.
void ETpu_Sim_Target::EivAbdLink(uint32_t value) {
    value &= 0xFF;
    m_regs.link = value;
    ETpu_Sim_Target* engine = nullptr;
    switch (value >> 6) {
    case 0:
        engine = this;
        break;
    case 1:
        engine = IsMasterEngine() ? this : m_partner;
        break;
    case 2:
        engine = IsMasterEngine() ? m_partner : this;
        break;
    default:
        // The value 3 means the engine that is not executing this, whichever of the two that is.
        engine = m_partner;
        break;
    }
    // Without a partner engine the request is dropped, but the link register already holds the
    // value written.
    if (!engine) {
        return;
    }
    const int32_t channel = static_cast<int32_t>(value & 31);
    const uint32_t bit = 1u << channel;
    U32EventReg& lsr = engine->m_sim.lsr;
    if (lsr.Get() & bit) {
        // The request is a single bit and does not count, so a second link before the first is
        // serviced merges with it; nothing is set or recorded.
        Warn(TPU_ALERT_ON_LSR_SET_WHEN_SET, "A Link Service Request (LSR) has been issued to an eTPU "
                                            "Channel\nWhen the channel's LSR bit is already "
                                            "set.\n\nIn this case only a single LSR thread actually "
                                            "occurs,\nwhich is perhaps not what you want, "
                                            "eh???\n\n");
    } else {
        lsr.SetBits(bit);
        // The event is recorded in the trace of the engine that receives the link, with that
        // engine's own time.
        if (engine->m_trace.Records(ETpu_Trace_Seam::EVENT_SET)) {
            engine->m_trace.RecordEventSet(engine->GetTime(), kEventLsr, channel);
        }
    }
    // A link to the channel being serviced must survive the thread's own clear of its request.
    if (engine->m_me.state == ME_RUNNING && (engine->m_me.history[5] & 31) == channel) {
        // Reached also when the bit was set already, and set on the receiving engine, which may be
        // the partner while it runs its own thread.
        engine->m_me.selfLink = 1;
    }
}
