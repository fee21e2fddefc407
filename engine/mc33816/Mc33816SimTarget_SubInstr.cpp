// The datapath sub-instructions of a microcore and the condition evaluators.

#include "common/Screen.h"
#include "engine/framework/memory/Big_Endian.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/mc33816/Mc33816SimTarget.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <cstdio>
#include <utility>

// Implements the operations that an instruction's sub-instruction list is made of, and the
// evaluators that wait rows and conditional jumps use. Values travel through m_latch: operand
// reads fill op1 and op2, an operation leaves its result there, and a write step stores it. Opcode
// fields and decoded addresses come from m_current, which must be set first. Shifts and multiplies
// are only started here and finish over later clocks. The two tables at the end turn numeric ids
// into functions, so their order has to agree with the ids.
#define MC_NOTE                                                                                              \
    "\n\r\nNote that this message can be disabled in the \"Messages\" dialog box.\r\nSelect the "            \
    "\"Messages\" sub-menu from the \"Options\" menu."

namespace {

// The bits of `ar`.
enum Ar_Bit : int32_t {
    // Set while no shift or multiply is running; cleared at the start of one and set again by its
    // last step.
    AR_OD = 0,
    AR_SO = 1,
    AR_SU = 2,
    AR_UO = 3,
    AR_UU = 4,
    AR_RS = 5,
    AR_RZ = 6,
    // This bit and the next are not kept up to date by writes to `ml` and `mh`. They are worked
    // out just before `ar` is read or tested.
    AR_ML = 7,
    AR_MO = 8,
    AR_MM = 9,
    AR_MN = 10,
    // Low bit of the two-bit ALU mode, whose working copy is m_r.aluMode.
    AR_A0 = 11,
    AR_A1 = 12,
    AR_C = 13,
    // Holds the sign that DoToint takes off a number, for DoToc2 to put back.
    AR_CS = 14,
    AR_SB = 15,
};

// Several codes start a run: four counters from 12, four end counts from 16 and four DAC codes
// from 24. The switches below subtract the first code to get an index.
enum Register_Code : int32_t {
    RC_IR = 5,
    RC_MH = 6,
    RC_ML = 7,
    RC_AR = 8,
    RC_AUX = 9,
    RC_JR1 = 10,
    RC_JR2 = 11,
    RC_CNT1 = 12,
    RC_EOC1 = 16,
    RC_FLAG = 20,
    RC_CR = 21,
    RC_SR = 22,
    RC_SPI_DATA = 23,
    RC_DAC_SSSC = 24,
    RC_DAC4H4N = 28,
    RC_SPI_ADD = 29,
    RC_IRQ = 30,
    RC_RXTX = 31,
};

constexpr uint32_t kBit15 = 0x8000u;

// Indexed by code minus RC_AUX, so the order must stay AUX, JR1, JR2, matching codes 9, 10 and 11.
const char* const kCodeRegisterText[3] = {
    "An attempt to write an invalid value to the  'AUX'  register has been detected.\n\nThe  'AUX'  register "
    "stores a subroutine caller's return address.\n\nThe valid range is  '0' to  '0x3ff'.\n\nA write to the  "
    "'AUX'  register been attempted outside this range\nand the actual value being writted will be "
    "trancated." MC_NOTE,
    "An attempt to write an invalid value to the  'JR1'  register has been detected.\n\nThe  'JR1'  register "
    "stores a subroutine caller's return address.\n\nThe valid range is  '0' to  '0x3ff'.\n\nA write to the  "
    "'JR1'  register been attempted outside this range\nand the actual value being writted will be "
    "trancated." MC_NOTE,
    "An attempt to write an invalid value to the  'JR2'  register has been detected.\n\nThe  'JR2'  register "
    "stores a subroutine caller's return address.\n\nThe valid range is  '0' to  '0x3ff'.\n\nA write to the  "
    "'JR2'  register been attempted outside this range\nand the actual value being writted will be "
    "trancated." MC_NOTE,
};
constexpr const char* kAluCrText =
    "An ALU instruction is writing the control register\nwhen the control register ('Ctrl_reg_ucX' or 'cr') "
    "is read-only\ndue to 'Control_register_split.cr_shared_ucX' being cleared." MC_NOTE;
constexpr const char* kRstregText =
    "A 'Registers Reset' (rstreg) instruction is trying to clear the control register\nwhen the control "
    "register ('Ctrl_reg_ucX' or 'cr') is read-only\ndue to 'Control_register_split.cr_shared_ucX' being "
    "cleared." MC_NOTE;
constexpr const char* kStcrbText =
    "The 'Set Control Register Bit' instruction ('stcrb') is being executed\nwhen the control register "
    "('Ctrl_reg_ucX' or 'cr') is read-only\ndue to 'Control_register_split.cr_shared_ucX' being "
    "cleared." MC_NOTE;
constexpr const char* kBusyText =
    "The '%s' register is being accessed\nwhile the still-in-process, multi-clock,\nSHIFT or MULTIPLY "
    "operation is still underway." MC_NOTE;
constexpr const char* kJumpRegisterText =
    "A jump or call has been executed\nusing the following un-initialized jump register: \n\n\t";
// Indexed by the register select bit of the jump: 0 for JR1, 1 for JR2.
constexpr const char* kJumpRegisterDetail[2] = {"Jump Register 1 (JR1)" MC_NOTE,
                                                "Jump Register 2 (JR2)" MC_NOTE};

} // namespace

// Sets the decoded fields without a fetch. The destination register is left as it was.
void Mc33816SimTarget::SetCurrentOpcode(uint16_t opcode, int32_t destination, int32_t dataAddress,
                                        bool indexed) {
    m_current.opcode = opcode;
    m_current.destinationAddress = destination;
    m_current.dataAddress = dataAddress;
    m_current.offsetMode = indexed ? 1 : 0;
}

// The setting mutes the message only. Callers go on in the same way whether or not it was shown.
void Mc33816SimTarget::Alert(uint32_t id, const char* text) {
    if (TheSettings().is(id)) {
        TheScreen().Warning(text, "");
    }
}

// Tests the setting before formatting, so a muted alert costs no formatting work.
template <typename... Args> void Mc33816SimTarget::AlertF(uint32_t id, const char* format, Args... args) {
    if (!TheSettings().is(id)) {
        return;
    }
    // Longer texts are cut at 1023 characters. The argument types must match the format, as
    // nothing here checks them.
    char text[1024];
    std::snprintf(text, sizeof text, format, args...);
    TheScreen().Warning(text, "");
}
// The forms the step's own warnings use.
template void Mc33816SimTarget::AlertF<const char*>(uint32_t, const char*, const char*);
// The template body is in this file, so a call from another file with new argument types needs its
// own line here to link.
template void Mc33816SimTarget::AlertF<uint32_t>(uint32_t, const char*, uint32_t);
template void Mc33816SimTarget::AlertF<uint32_t, uint32_t, uint32_t, uint32_t>(uint32_t, const char*,
                                                                               uint32_t, uint32_t, uint32_t,
                                                                               uint32_t);

// Fills the table slots that no operation has been bound to, so that running one is reported
// instead of calling a null pointer.
void Mc33816SimTarget::NotYet() {
    TheScreen().InternalError("This sub-instruction is not built yet", "");
}

// ---- Registers by code ---------------------------------------------------------------------------------

uint16_t* Mc33816SimTarget::GetRegisterPtr(int32_t code) {
    // Gives the storage of registers that are plain 16-bit words. The others, such as `ar`, `cr`,
    // `sr`, the DACs and the interrupt register, give null, so callers must handle those codes
    // themselves.
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
        return &m_r.r[code];
    case RC_IR:
        return &m_r.ir;
    case RC_MH:
        return &m_r.mh;
    case RC_ML:
        return &m_r.ml;
    case RC_AUX:
        return &m_r.aux;
    case RC_JR1:
        return &m_r.jr1;
    case RC_JR2:
        return &m_r.jr2;
    case 12:
    case 13:
    case 14:
    case 15:
        return &m_r.cnt[static_cast<size_t>(code - RC_CNT1)];
    case 16:
    case 17:
    case 18:
    case 19:
        return &m_r.eoc[static_cast<size_t>(code - RC_EOC1)];
    case RC_FLAG:
        return &m_r.flag;
    case RC_SPI_DATA:
        return &m_r.spiData;
    case RC_SPI_ADD:
        return &m_r.spiAdd;
    default:
        return nullptr;
    }
}

// Reads that need work are handled by case, and the rest go through GetRegisterPtr. The default
// dereferences the pointer, so each code that gives null there must have a case here.
uint16_t Mc33816SimTarget::ReadRegister(int32_t code) {
    switch (code) {
    case RC_MH:
    case RC_ML:
        // The message does not hold up the read, which returns the partial result of the running
        // operation.
        if (!ArBit(AR_OD)) {
            AlertF(MC33816_ALERT_MH_ML_ACCESS_WHILE_STILL_BUSY, kBusyText, code == RC_MH ? "mh" : "ml");
        }
        return code == RC_MH ? m_r.mh : m_r.ml;
    case RC_AR:
        // Brings the two derived bits up to date, so the value read matches the present `ml` and
        // `mh`.
        SetArBit(AR_ML, m_r.ml != 0);
        SetArBit(AR_MO, m_r.mh != 0);
        return m_r.ar;
    case RC_CR:
        return m_core->cr;
    case RC_SR:
        return m_core->sr;
    case 24:
    case 25:
    case 26:
    case 27:
        return BlockView(code - RC_DAC_SSSC).dacCode;
    case RC_DAC4H4N:
        return m_r.dac4h4n;
    case RC_IRQ:
        // Bit 13 is the active flag, bits 10 to 12 the kind and bits 0 to 9 the return address. An
        // active service of kind 4 with return word 0x023 reads as 0x3023.
        return static_cast<uint16_t>((m_core->serviceActive ? 1u : 0u) << 13 |
                                     (m_core->activeKind & 7u) << 10 | (m_core->returnAddress & 0x3FFu));
    case RC_RXTX:
        // Reads go to the core that DoStcrt selected, while a write goes to this core's own
        // register.
        return CoreView(m_r.rxtxSelect).rxtx;
    default:
        return *GetRegisterPtr(code);
    }
}

// As with reads, each code without plain storage needs its own case, because the default writes
// through the pointer.
void Mc33816SimTarget::WriteRegister(int32_t code, uint16_t value) {
    switch (code) {
    case RC_AR:
        Alert(MC33816_ALERT_ON_AR_REGISTER_WR, "The 'Condition Register' (ar) cannot be written." MC_NOTE);
        return;
    case RC_AUX:
    case RC_JR1:
    case RC_JR2:
        // Code addresses have 10 bits. A write of 0x412 warns and stores 0x012.
        if (value > 0x3FF) {
            Alert(MC33816_ALERT_ON_OUT_OF_BOUNDS_CODE_ACCESS, kCodeRegisterText[code - RC_AUX]);
        }
        *GetRegisterPtr(code) = static_cast<uint16_t>(value & 0x3FFu);
        if (code == RC_AUX) {
            // Lets DoRfs tell a return address that was put here by an instruction from one that
            // was never set.
            m_auxWritten = 1;
        }
        return;
    case 16:
    case 17:
    case 18:
    case 19:
        m_r.eoc[static_cast<size_t>(code - RC_EOC1)] = value;
        // Marks the end count as set, which IsTerminalCount looks at before it warns.
        m_r.eocWritten[static_cast<size_t>(code - RC_EOC1)] = 1;
        return;
    case RC_CR:
        if (m_core->crShared) {
            // An instruction can change only the high byte: `cr` 0x12AB written with 0x3456
            // becomes 0x34AB.
            m_core->cr = static_cast<uint16_t>((m_core->cr & 0x00FFu) | (value & 0xFF00u));
        } else {
            Alert(MC33816_ALERT_ON_WR_CTRL_BITS_WHEN_RD_ONLY, kAluCrText);
        }
        return;
    case RC_SR:
        m_core->sr = value;
        return;
    case 24:
    case 25:
    case 26:
    case 27:
        BlockView(code - RC_DAC_SSSC).SetDac(value);
        return;
    case RC_DAC4H4N:
        m_r.dac4h4n = static_cast<uint8_t>(value & 0xFFu);
        return;
    case RC_IRQ:
        // Only the return address can be written. The active flag and the kind belong to interrupt
        // entry and return.
        m_core->returnAddress = value;
        return;
    case RC_RXTX:
        m_core->rxtx = value;
        return;
    default:
        *GetRegisterPtr(code) = value;
        return;
    }
}

// The count sits in bits 3 to 6 of the opcode, so it ranges from 0 to 15.
void Mc33816SimTarget::ReadImmediateOp2() {
    m_latch.op2 = static_cast<uint16_t>((m_current.opcode >> 3) & 0xFu);
}

// ---- Arithmetic ----------------------------------------------------------------------------------------

void Mc33816SimTarget::SetResultFlags() {
    // Both flags come from the latched result, so the result must be stored before this is called.
    SetArBit(AR_RZ, m_latch.result == 0);
    SetArBit(AR_RS, (m_latch.result & kBit15) != 0);
}

// The overflow, underflow and carry bits and the result flags of an add or subtract, in one write.
inline void Mc33816SimTarget::SetArithmeticFlags(bool so, bool su, bool uo, bool uu, bool c) {
    // The mask covers all seven bits, so a flag passed as false is cleared. An add thus clears the
    // underflow bits left by an earlier subtract, and a subtract clears the overflow bits.
    constexpr uint32_t mask =
        1u << AR_SO | 1u << AR_SU | 1u << AR_UO | 1u << AR_UU | 1u << AR_C | 1u << AR_RZ | 1u << AR_RS;
    const uint32_t bits = uint32_t{so} << AR_SO | uint32_t{su} << AR_SU | uint32_t{uo} << AR_UO |
                          uint32_t{uu} << AR_UU | uint32_t{c} << AR_C |
                          uint32_t{m_latch.result == 0} << AR_RZ |
                          uint32_t{(m_latch.result & kBit15) != 0} << AR_RS;
    m_r.ar = static_cast<uint16_t>((m_r.ar & ~mask) | bits);
}

// Modes 0 and 1 treat the operands as signed and 2 and 3 as unsigned; 1 and 3 saturate where 0 and
// 2 wrap. The exact signed sum is kept in `s` and the 16-bit one in `r`.
void Mc33816SimTarget::DoAdd() {
    const uint32_t a = m_latch.op1;
    const uint32_t b = m_latch.op2;
    const uint32_t r = (a + b) & 0xFFFFu;
    const int32_t s = static_cast<int16_t>(a) + static_cast<int16_t>(b);
    bool so = false;
    bool uo = false;
    bool c = false;
    uint32_t result = r;
    // Signed overflow shows as two operands of equal sign whose sum has the other sign. The carry
    // is the one out of bit 15, worked out from the same three top bits.
    const uint32_t overflow = ((a & b & ~r) | (~a & ~b & r)) & kBit15;
    const bool carry = ((a & b) | (a & ~r) | (b & ~r)) & kBit15;
    switch (m_r.aluMode) {
    case 0:
        // 0x7FFF + 1 is 32768 exactly but -32768 in 16 bits, so the flag is set and the result
        // stays 0x8000. The other two flags take the sign of the exact sum.
        so = s != static_cast<int16_t>(r);
        uo = c = s < 0;
        break;
    case 1:
        uo = c = s < 0;
        // The same 0x7FFF + 1 is held at 0x7FFF here, and 0x8000 + 0xFFFF (-32769) at 0x8000.
        if (s > 0x7FFF) {
            result = 0x7FFF;
            so = true;
        } else if (s < -0x8000) {
            result = 0x8000;
            so = true;
        }
        break;
    case 2:
        so = overflow != 0;
        // 0xFFFF + 1 wraps to 0 with unsigned overflow and carry set. Mode 3 gives 0xFFFF for it.
        uo = a + b > 0xFFFF;
        c = carry;
        break;
    case 3:
        so = overflow != 0;
        c = carry;
        if (a + b > 0xFFFF) {
            result = 0xFFFF;
            uo = true;
        }
        break;
    default:
        // DoStal keeps only two bits of the mode, so this is not reached through that instruction.
        TheScreen().FatalInternalError("Bad ALU Mode encountered, Add", "");
    }
    m_latch.result = static_cast<uint16_t>(result);
    SetArithmeticFlags(so, false, uo, false, c);
}

// The counterpart of DoAdd with the same four modes. It sets the underflow bits instead of the
// overflow bits.
void Mc33816SimTarget::DoSub() {
    const uint32_t a = m_latch.op1;
    const uint32_t b = m_latch.op2;
    const uint32_t r = (a - b) & 0xFFFFu;
    const int32_t d = static_cast<int16_t>(a) - static_cast<int16_t>(b);
    bool su = false;
    bool uu = false;
    bool c = false;
    uint32_t result = r;
    // Signed underflow needs operands of different sign and a result whose sign differs from op1.
    // The borrow is the one into bit 15's missing higher place.
    const bool underflow = ((a & ~b & ~r) | (~a & b & r)) & kBit15;
    const bool borrow = ((~a & (b | r)) | (b & r)) & kBit15;
    switch (m_r.aluMode) {
    case 0:
        su = d != static_cast<int16_t>(r);
        uu = c = d < 0;
        break;
    case 1:
        uu = c = d < 0;
        // 0x8000 - 1 is -32769, so it is held at 0x8000 with the flag set. 0x7FFF - 0xFFFF is
        // 32768 and is held at 0x7FFF.
        if (d > 0x7FFF) {
            result = 0x7FFF;
            su = true;
        } else if (d < -0x8000) {
            result = 0x8000;
            su = true;
        }
        break;
    case 2:
        su = underflow;
        // 3 - 5 gives 0xFFFE in mode 2 with unsigned underflow and borrow set. Mode 3 holds the
        // same case at 0.
        uu = a < b;
        c = borrow;
        break;
    case 3:
        su = underflow;
        c = borrow;
        if (a < b) {
            result = 0;
            uu = true;
        }
        break;
    default:
        TheScreen().FatalInternalError("Bad ALU Mode encountered, Subtract", "");
    }
    m_latch.result = static_cast<uint16_t>(result);
    SetArithmeticFlags(false, su, false, uu, c);
}

// ---- Logic and conversion ------------------------------------------------------------------------------

// The two-operand logic operations take their second operand from `ir`, whatever the fields read.
void Mc33816SimTarget::LogicWithIr(uint16_t (*op)(uint16_t, uint16_t)) {
    // Overwrites whatever an earlier read step put into op2.
    m_latch.op2 = m_r.ir;
    m_latch.result = op(m_latch.op1, m_latch.op2);
    // One flag reports a result with no bit set, the other a result with all 16 set. The
    // arithmetic flags are left alone.
    SetArBit(AR_MN, m_latch.result == 0);
    SetArBit(AR_MM, m_latch.result == 0xFFFF);
}

void Mc33816SimTarget::DoAnd() {
    LogicWithIr([](uint16_t a, uint16_t b) { return static_cast<uint16_t>(a & b); });
}

void Mc33816SimTarget::DoOr() {
    LogicWithIr([](uint16_t a, uint16_t b) { return static_cast<uint16_t>(a | b); });
}

void Mc33816SimTarget::DoXor() {
    LogicWithIr([](uint16_t a, uint16_t b) { return static_cast<uint16_t>(a ^ b); });
}

void Mc33816SimTarget::DoNot() {
    m_latch.result = static_cast<uint16_t>(~m_latch.op1);
    SetArBit(AR_MN, m_latch.result == 0);
    // An operand of 0 is the only one whose complement is all ones, so this agrees with the test
    // in LogicWithIr.
    SetArBit(AR_MM, m_latch.op1 == 0);
}

// Copies the operand to the result for the write step and changes no flags.
void Mc33816SimTarget::DoCp() {
    m_latch.result = m_latch.op1;
}

// The cast drops what the left shift pushes above bit 15: 0x12AB becomes 0xAB12.
void Mc33816SimTarget::DoSwap() {
    m_latch.result = static_cast<uint16_t>(m_latch.op1 << 8 | m_latch.op1 >> 8);
}

void Mc33816SimTarget::DoShl8() {
    m_latch.result = static_cast<uint16_t>(m_latch.op1 << 8);
}

void Mc33816SimTarget::DoShr8() {
    m_latch.result = static_cast<uint16_t>(m_latch.op1 >> 8);
}

// Turns a magnitude back into two's complement by the stored sign. With the sign set, 5 becomes
// 0xFFFB; without it, bit 15 is cleared and 5 stays 5.
void Mc33816SimTarget::DoToc2() {
    m_latch.result = ArBit(AR_CS) ? static_cast<uint16_t>((0u - m_latch.op1) | kBit15)
                                  : static_cast<uint16_t>(m_latch.op1 & 0x7FFFu);
}

// Splits a signed number into magnitude and sign: 0xFFFB gives 5 with the sign set. 0x8000 has no
// positive counterpart in 16 bits and stays as it is.
void Mc33816SimTarget::DoToint() {
    const bool negative = (m_latch.op1 & kBit15) != 0;
    m_latch.result = negative ? static_cast<uint16_t>(0u - m_latch.op1) : m_latch.op1;
    // With opcode bit 3 the sign replaces the stored one. Without it the two are combined by
    // exclusive or, so converting two negative numbers in turn ends with a clear sign, as for
    // their product.
    if (m_current.opcode & 0x8u) {
        SetArBit(AR_CS, negative);
    } else {
        SetArBit(AR_CS, ArBit(AR_CS) != negative);
    }
}

void Mc33816SimTarget::DoStal() {
    // The mode is kept twice: here for the add and subtract switches, and in bits 11 and 12 of
    // `ar` for code that reads the register. Both must change together.
    m_r.aluMode = m_current.opcode & 3;
    m_r.ar = static_cast<uint16_t>((m_r.ar & ~(3u << AR_A0)) | static_cast<uint32_t>(m_r.aluMode) << AR_A0);
}

void Mc33816SimTarget::DoLdirh() {
    // Opcode bit 10 decides about the low byte. Loading 0x34 into an `ir` of 0x12AB gives 0x34AB
    // with the bit clear and 0x3400 with it set.
    m_latch.op1 = (m_current.opcode & 0x400u) ? 0 : static_cast<uint16_t>(m_r.ir & 0x00FFu);
    m_latch.op2 = static_cast<uint16_t>(((m_current.opcode >> 2) & 0xFFu) << 8);
    m_r.ir = m_latch.result = static_cast<uint16_t>(m_latch.op1 | m_latch.op2);
}

void Mc33816SimTarget::DoLdirl() {
    // The mirror of DoLdirh: the byte goes to the low half and opcode bit 10 clears the high half.
    m_latch.op1 = (m_current.opcode & 0x400u) ? 0 : static_cast<uint16_t>(m_r.ir & 0xFF00u);
    m_latch.op2 = static_cast<uint16_t>((m_current.opcode >> 2) & 0xFFu);
    m_r.ir = m_latch.result = static_cast<uint16_t>(m_latch.op1 | m_latch.op2);
}

// ---- Multi-clock operations ----------------------------------------------------------------------------

void Mc33816SimTarget::StartShift(int32_t kind) {
    // Shared by all shifts. A start during a running operation is dropped whole, so that operation
    // keeps its kind, count and accumulator.
    if (m_multi.kind != 0) {
        Alert(MC33816_ALERT_ON_NEW_OP_WHILE_STILL_BUSY,
              "A new SHIFT operation is beginning\nbefore the old MULTIPLY or SHIFT operation has "
              "completed.\nThe new SHIFT operation is being ignored!" MC_NOTE);
        return;
    }
    m_multi.kind = kind;
    m_multi.count = m_latch.op2;
    SetArBit(AR_OD, false);
    // A count of 18 is cut to 2. A count of 16 is cut to 0 and then also meets the test for zero
    // below.
    if (m_multi.count > 15) {
        AlertF(MC33816_ALERT_SHIFT_VALUE_OUT_OF_RANGE,
               "A SHIFT operation with a shift count of %d bit positions has been encountered.\nThis exceeds "
               "the maximum which is 15 bit positions.\nIn this case, the upper bits are truncated such that "
               "the actual shift will be %d bits." MC_NOTE,
               m_multi.count, m_multi.count & 0xF);
        m_multi.count &= 0xF;
    }
    // The operation has to be ended here. StepMultiClock shifts before it counts down, so a count
    // of zero would still move the value by one place.
    if (m_multi.count == 0) {
        m_multi.kind = 0;
        SetArBit(AR_OD, true);
        Alert(
            MC33816_ALERT_SHIFT_VALUE_OUT_OF_RANGE,
            "A SHIFT operation with a shift count of zero bit positions has been encountered.\nThat's like "
            "calling up the travel agent\nand asking to purchase an airplane ticket from Portland Oregon to "
            "Portland Oregon." MC_NOTE);
    }
}

// Must run before the start itself: once the new kind is set, this would take it for a running
// operation and leave the old operand in place.
void Mc33816SimTarget::StartShiftOperand() {
    if (m_multi.kind != 0) {
        return;
    }
    // Three bits select codes 0 to 7, and each of these has plain storage, so the pointer is not
    // null.
    m_multi.destination = GetRegisterPtr(m_current.opcode & 7);
    m_multi.accumulator = *m_multi.destination;
}

void Mc33816SimTarget::DoSh32l() {
    // A refused start leaves the running operation's accumulator alone.
    if (m_multi.kind == 0) {
        m_multi.accumulator = static_cast<uint32_t>(m_r.mh) << 16 | m_r.ml;
    }
    StartShift(1);
}

// The accumulator is unsigned, so zeros come in at the top.
void Mc33816SimTarget::DoSh32r() {
    if (m_multi.kind == 0) {
        m_multi.accumulator = static_cast<uint32_t>(m_r.mh) << 16 | m_r.ml;
    }
    StartShift(2);
}

// The count is already in op2 when this runs, so the method need not know whether it came from a
// register or from the opcode.
void Mc33816SimTarget::DoShl() {
    StartShift(3);
}
void Mc33816SimTarget::DoShls() {
    StartShift(4);
}
void Mc33816SimTarget::DoShr() {
    StartShift(5);
}
void Mc33816SimTarget::DoShrs() {
    StartShift(6);
}

void Mc33816SimTarget::DoMul() {
    if (m_multi.kind != 0) {
        Alert(MC33816_ALERT_ON_NEW_OP_WHILE_STILL_BUSY,
              "A new MULTIPLY operation is beginning\nbefore the old MULTIPLY or SHIFT operation has "
              "completed.\nThe new MULTIPLY operation is being ignored!" MC_NOTE);
        return;
    }
    // 32 steps of StepMultiClock: 16 that shift and add, each followed by one that publishes the
    // high half.
    m_multi.kind = 7;
    m_multi.count = 32;
    SetArBit(AR_OD, false);
    // The old high half is carried along and is pushed out by the 16 left shifts, so it does not
    // enter the final product.
    m_multi.accumulator = static_cast<uint32_t>(m_r.mh) << 16;
    m_multi.operand1 = m_latch.op1;
    m_multi.operand2 = m_latch.op2;
}

// ---- Data RAM ------------------------------------------------------------------------------------------

int32_t Mc33816SimTarget::DataRamAddress() {
    // Works in byte addresses. In indexed mode the offset comes from `ir` or from the address
    // base, as DoSlab chose last.
    int32_t address = m_current.dataAddress;
    if (m_current.offsetMode) {
        if (m_indexSelect == 1) {
            // `ir` counts words, so it is doubled; the address base is added as it stands.
            address += 2 * m_r.ir;
        } else {
            if (!m_addressBaseWritten) {
                Alert(
                    MC33816_ALERT_ON_UN_INIT_BASE_ADDR_REG,
                    "Using initalialized addressing but indexed addressing has not been "
                    "initialized\n\nExample 1:\n    stab 10h;\n(Loads the  'Address Base' (add_base) "
                    "register "
                    "with an index to the tenth DATA RAM location)\n\nExample 2:\n    slab ir;\n    ldirl "
                    "20h "
                    "_rst;\n(Configures the 'ir' register to be used as the 'Base Address' for indexed DATA "
                    "RAM accesses\n and sets the address base in the ir register to 20h)" MC_NOTE);
            }
            address += m_addressBase;
        }
    }
    // The RAM ends at byte address 0x7E and words start at even addresses. Address 0x70 with `ir`
    // 0x0C gives 0x88, which is cut to 0x08.
    if (address < 0 || address > 0x7E || (address & 1)) {
        const int32_t cut = address & 0x7E;
        TheScreen().m_currentCode = 0x8ECA43A2;
        AlertF(MC33816_ALERT_ON_OUT_OF_BOUNDS_RAM_ACCESS,
               "The Data RAM is being accessed at address 0x%02X:\n\nThis is beyond the end of Data RAM and "
               "therefore not valid.\n\nA truncated address of 0x%02X is being used instead." MC_NOTE,
               static_cast<uint32_t>(address), static_cast<uint32_t>(cut));
        address = cut;
    }
    return address;
}

// Reads through the cached window if it fits, then tries to move the window, and last makes an
// ordinary access through the memory map.
uint16_t Mc33816SimTarget::DataRamRead(int32_t address) {
    const uint32_t at = static_cast<uint32_t>(address);
    if (m_dataWindow.Current() && m_dataWindow.Holds(at, 2)) [[likely]] {
        return big_endian::Load16(m_dataWindow.At(at));
    }
    if (Mem_Map_Sim* map = GetMemMap().vmm_GetSimMap()) {
        map->ResolveWindow(DATA_SPACE, at, true, m_dataWindow);
    }
    if (m_dataWindow.Holds(at, 2)) {
        return big_endian::Load16(m_dataWindow.At(at));
    }
    Mem_Access_Data request;
    request.Set(static_cast<uint32_t>(address), DATA_SPACE, MEM_READ_16);
    GetMemMap().vmm_MemAccess(request);
    return request.data16;
}

// Takes the same three ways as DataRamRead. A store through the window bypasses vmm_MemAccess, so
// Wrote is called after each of them.
void Mc33816SimTarget::DataRamWrite(int32_t address, uint16_t value) {
    const uint32_t at = static_cast<uint32_t>(address);
    if (m_dataWindow.Current() && m_dataWindow.Holds(at, 2)) [[likely]] {
        big_endian::Store16(m_dataWindow.At(at), value);
        m_dataWindow.Wrote();
        return;
    }
    if (Mem_Map_Sim* map = GetMemMap().vmm_GetSimMap()) {
        map->ResolveWindow(DATA_SPACE, at, true, m_dataWindow);
    }
    if (m_dataWindow.Holds(at, 2)) {
        big_endian::Store16(m_dataWindow.At(at), value);
        m_dataWindow.Wrote();
        return;
    }
    Mem_Access_Data request;
    request.Set(static_cast<uint32_t>(address), DATA_SPACE, MEM_WRITE_16);
    request.data16 = value;
    GetMemMap().vmm_MemAccess(request);
}

// Leaves the word in the latch, from where a write step brings it to a register.
void Mc33816SimTarget::DoLoad() {
    m_latch.result = DataRamRead(DataRamAddress());
}

void Mc33816SimTarget::DoStore() {
    DataRamWrite(DataRamAddress(), m_latch.op1);
}

void Mc33816SimTarget::DoLdcd() {
    // Bits 6 and 7 pick the counter. The end count is loaded from Data RAM, and opcode bit 12 also
    // restarts the count from 0; without it the count goes on from where it was.
    const size_t n = (m_current.opcode >> 6) & 3u;
    m_r.eoc[n] = DataRamRead(DataRamAddress());
    m_r.eocWritten[n] = 1;
    if (m_current.opcode & 0x1000u) {
        m_r.cnt[n] = 0;
    }
}

// A set bit makes `ir` the offset for indexed accesses, a clear one the address base.
void Mc33816SimTarget::DoSlab() {
    m_indexSelect = m_current.opcode & 1;
}

void Mc33816SimTarget::DoStab() {
    // The written mark stops the warning in DataRamAddress.
    m_addressBase = m_current.dataAddress;
    m_addressBaseWritten = 1;
}

// ---- Register bits and interrupts ----------------------------------------------------------------------

void Mc33816SimTarget::DoStf() {
    // The low four bits name the flag and bit 4 gives its new value. The other flags are kept.
    const uint32_t bit = 1u << (m_current.opcode & 0xFu);
    m_r.flag = static_cast<uint16_t>((m_current.opcode & 0x10u) ? m_r.flag | bit : m_r.flag & ~bit);
}

void Mc33816SimTarget::DoStsrb() {
    // The same opcode layout as DoStf, applied to the status register.
    const uint32_t bit = 1u << (m_current.opcode & 0xFu);
    m_core->sr = static_cast<uint16_t>((m_current.opcode & 0x10u) ? m_core->sr | bit : m_core->sr & ~bit);
}

void Mc33816SimTarget::DoStcrb() {
    if (!m_core->crShared) {
        Alert(MC33816_ALERT_ON_WR_CTRL_BITS_WHEN_RD_ONLY, kStcrbText);
        return;
    }
    // Three bits plus 8 reach only bits 8 to 15, the half of the control register that code may
    // change.
    const uint32_t bit = 1u << (8 + (m_current.opcode & 7u));
    m_core->cr = static_cast<uint16_t>((m_current.opcode & 0x10u) ? m_core->cr | bit : m_core->cr & ~bit);
}

// The target field selects what is cleared: 0 the status register and the high control byte, 1
// control bits only, 5 both registers.
void Mc33816SimTarget::DoRstreg() {
    switch (m_current.opcode & 7u) {
    case 0:
        m_core->sr = 0;
        if (m_core->crShared) {
            m_core->cr &= 0x00FFu;
        } else {
            Alert(MC33816_ALERT_ON_WR_CTRL_BITS_WHEN_RD_ONLY, kRstregText);
        }
        break;
    case 1:
        // With a shared register only the low byte is cleared and the high byte is kept; otherwise
        // the whole register is cleared and the message given.
        if (m_core->crShared) {
            m_core->cr &= 0xFF00u;
        } else {
            m_core->cr = 0;
            Alert(MC33816_ALERT_ON_WR_CTRL_BITS_WHEN_RD_ONLY, kRstregText);
        }
        break;
    case 5:
        m_core->sr = 0;
        if (!m_core->crShared) {
            Alert(MC33816_ALERT_ON_WR_CTRL_BITS_WHEN_RD_ONLY, kRstregText);
        }
        m_core->cr = 0;
        break;
    case 2:
    case 3:
    case 4:
        TheScreen().InternalError("Unsupported 'rstreg' TgtBit value", "");
        break;
    default:
        TheScreen().InternalError("Unspported 'rstreg' TgtBit value", "");
        break;
    }
}

// Clears the latch together with its pins, so the next start event is captured afresh by
// StartEvents.
void Mc33816SimTarget::DoRstsl() {
    m_startLatch = 0;
    m_latchedStartPins = 0;
}

void Mc33816SimTarget::DoStcrt() {
    m_r.rxtxSelect = m_current.opcode & 3;
}

// Only records the request. StepClock enters the routine at the end of the same clock if no other
// service is active, with the instruction after `reqi` as the return point.
void Mc33816SimTarget::DoReqi() {
    if (m_pendingSoftware != 0 || m_activeIsr == 3) {
        TheScreen().m_currentCode = 0xA3FFF723;
        Alert(MC33816_ALERT_ON_REQI_ON_INTR_ACTIVE,
              "A 'reqi' instruction has been executed.\nwhile a 'Software' Interrupt Service Routine is "
              "already "
              "active or pending.\n\nThis second 'reqi' instruction is being ignored." MC_NOTE);
        return;
    }
    // The two opcode bits give requests 3 to 6; 1 and 2 are used by the start events.
    m_pendingSoftware = 3 + (m_current.opcode & 3);
}

void Mc33816SimTarget::DoIret() {
    if (m_activeIsr == 0) {
        TheScreen().m_currentCode = 0xC69088E4;
        Alert(MC33816_ALERT_ON_IRET_ON_NO_INTR_ACTIVE, "A 'iret' instruction has been executed.\nbut there "
                                                       "is no active Interrupt Service Routine.\n\nThis "
                                                       "second 'iret' instruction is being ignored." MC_NOTE);
        return;
    }
    // Opcode bit 1 restarts the code at its entry point instead of going back to the interrupted
    // place.
    const int32_t returnWord = (m_current.opcode & 2u) ? m_core->entryPoint : m_core->returnAddress;
    // Converts words to bytes and allows for the increment after the list: return word 0x023
    // leaves 0x044, and the next fetch is at 0x046.
    m_pc = returnWord * 2 - 2;
    m_core->serviceActive = 0;
    m_core->activeKind = 0;
    const bool all = (m_current.opcode & 1u) != 0;
    // Without the `all` bit only the request being served is cleared. Another one still pending
    // can be entered at the end of this same clock, as serviceActive is already 0.
    if (m_activeIsr == 1 || all) {
        m_pendingDiagnostic = 0;
    }
    if (m_activeIsr == 2 || all) {
        m_pendingDriverDisabled = 0;
    }
    if (m_activeIsr == 3 || all) {
        m_pendingSoftware = 0;
    }
    m_activeIsr = 0;
}

void Mc33816SimTarget::DoStirq() {
    // The sense is inverted: an opcode bit of 0 makes the request and 1 takes it back.
    m_core->mcuRequest = (m_current.opcode & 1u) ? 0 : 1;
}

// Has no effect on the model. It is bound all the same, so that the instruction does not end up in
// NotYet.
void Mc33816SimTarget::DoIconf() {}

// ---- Jumps and subroutines -----------------------------------------------------------------------------

bool Mc33816SimTarget::StatusBitTest() const {
    // Bits 5 to 8 choose the status bit and bit 9 the value it must have for the jump.
    const uint32_t bit = (m_current.opcode >> 5) & 0xFu;
    return ((m_core->sr >> bit) & 1u) == ((m_current.opcode >> 9) & 1u);
}

// Marks the word at m_pc, so it must be called before the jump changes the counter.
void Mc33816SimTarget::MarkBranch(bool taken) {
    uint16_t word = 0;
    GetMemMap().MarkWord(static_cast<uint32_t>(m_pc), taken ? MARK_TAKEN : MARK_NOT_TAKEN, word);
}

// An unwritten register is reported, but the jump still uses its value. The registers hold word
// numbers: 0x020 leaves 0x03E, which the increment turns into 0x040.
void Mc33816SimTarget::JumpThroughRegister(int32_t select) {
    if (!JumpRegisterWritten(select) && TheSettings().is(MC33816_ALERT_ON_UN_INIT_JUMP_REG)) {
        TheScreen().Warning(kJumpRegisterText, kJumpRegisterDetail[select & 1]);
    }
    m_pc = 2 * (select == 0 ? m_r.jr1 : m_r.jr2) - 2;
}

void Mc33816SimTarget::DoJsrf() {
    // Marked like every other conditional jump, so branch coverage of the word can complete.
    const bool taken = StatusBitTest();
    MarkBranch(taken);
    if (taken) {
        JumpThroughRegister((m_current.opcode >> 4) & 1);
    }
}

void Mc33816SimTarget::DoJsrr() {
    const bool taken = StatusBitTest();
    MarkBranch(taken);
    if (taken) {
        m_pc = m_current.destinationAddress - 2;
    }
}

void Mc33816SimTarget::DoLdjr1() {
    // The destination is a byte address and the register holds words, so the lowest bit is
    // dropped.
    m_r.jr1 = static_cast<uint16_t>(m_current.destinationAddress >> 1);
    m_jr1Written = 1;
}

void Mc33816SimTarget::DoLdjr2() {
    m_r.jr2 = static_cast<uint16_t>(m_current.destinationAddress >> 1);
    m_jr2Written = 1;
}

void Mc33816SimTarget::DoRfs() {
    if (!m_auxWritten) {
        Alert(
            MC33816_ALERT_ON_UN_INIT_SUBROUTINE_RTN_REG,
            "A Return from Subroutine instruction ('rfs') has been encountered.\nBut no subroutine has been "
            "called (the '_aux' register has not been written.)" MC_NOTE);
    }
    // No 2 is taken off here. `aux` holds the call's own word, so a call at 0x030 stores 0x018,
    // this restores 0x030, and the increment leads to 0x032, the instruction after the call.
    m_pc = m_r.aux * 2;
    ReleaseWait(2);
}

// ---- Flow control ---------------------------------------------------------------------------------------

void Mc33816SimTarget::RelativeJump() {
    // Despite the name, destinationAddress is used as an absolute byte address, with no offset
    // from m_pc.
    m_pc = m_current.destinationAddress - 2;
}

// Common end of the conditional jumps. The branch is marked in both outcomes, and `select` matters
// only when `far` is set.
void Mc33816SimTarget::ConditionalJump(bool taken, bool far, int32_t select) {
    MarkBranch(taken);
    if (!taken) {
        return;
    }
    if (far) {
        JumpThroughRegister(select);
    } else {
        RelativeJump();
    }
}

bool Mc33816SimTarget::ArithmeticCondition() {
    // The two derived bits are refreshed first, because the opcode may be testing one of them.
    SetArBit(AR_ML, m_r.ml != 0);
    SetArBit(AR_MO, m_r.mh != 0);
    return ArBit(static_cast<int32_t>((m_current.opcode >> 5) & 0xFu));
}

bool Mc33816SimTarget::ControlBitCondition() const {
    // The same field layout as StatusBitTest, applied to the control register.
    const uint32_t bit = (m_current.opcode >> 5) & 0xFu;
    return ((m_core->cr >> bit) & 1u) == ((m_current.opcode >> 9) & 1u);
}

// All pins named in the mask must be high, so an empty mask is always met. Pins outside the mask
// are ignored.
bool Mc33816SimTarget::StartCondition() const {
    const uint32_t mask = (m_current.opcode >> 5) & 0x3Fu;
    uint32_t pins = m_latchedStartPins;
    // Either the pins captured at the first start event are tested or the levels they have now, by
    // the core's setting.
    if (!m_core->startLatchSelect) {
        pins = 0;
        for (int32_t n = 0; n < 6; ++n) {
            pins |= GetPinState(32 + n) << n;
        }
    }
    return (mask & pins) == mask;
}

// Uses the table that also serves the wait rows, so a jump and a wait with the same condition code
// call the same evaluator.
bool Mc33816SimTarget::ConditionTableTest() {
    const Spd816Condition& row = TheSpd816Tables().FindWaitRow((m_current.opcode >> 5) & 0x3F);
    return Evaluate(row.evaluator, row.parameter);
}

// A clear bit means the jump is for core 0 and a set bit that it is for the other core.
bool Mc33816SimTarget::CoreCondition(int32_t bit) const {
    return (((m_current.opcode >> bit) & 1u) == 0) == IsCore0();
}

// Must run before the jump, while m_pc is still the address of the call. DoRfs relies on the
// stored word being the call itself and not the one after it.
void Mc33816SimTarget::CallSubroutine() {
    const int32_t r = m_pc / 2;
    if ((r & 0x3FF) != r) {
        Alert(MC33816_ALERT_ON_OUT_OF_BOUNDS_CODE_ACCESS, kCodeRegisterText[0]);
    }
    m_r.aux = static_cast<uint16_t>(r & 0x3FF);
    m_auxWritten = 1;
}

void Mc33816SimTarget::DoJmpf() {
    JumpThroughRegister((m_current.opcode >> 3) & 1);
}

void Mc33816SimTarget::DoJmpr() {
    RelativeJump();
}

// The jump register select is in bit 4 here, whereas `jmpf` and `jtsf` have it in bit 3.
void Mc33816SimTarget::DoJarf() {
    ConditionalJump(ArithmeticCondition(), true, (m_current.opcode >> 4) & 1);
}

void Mc33816SimTarget::DoJarr() {
    ConditionalJump(ArithmeticCondition(), false, 0);
}

// The return word is saved first, since the jump overwrites m_pc.
void Mc33816SimTarget::DoJtsf() {
    CallSubroutine();
    JumpThroughRegister((m_current.opcode >> 3) & 1);
}

void Mc33816SimTarget::DoJtsr() {
    CallSubroutine();
    RelativeJump();
}

void Mc33816SimTarget::DoJcrf() {
    ConditionalJump(ControlBitCondition(), true, (m_current.opcode >> 4) & 1);
}

void Mc33816SimTarget::DoJcrr() {
    ConditionalJump(ControlBitCondition(), false, 0);
}

void Mc33816SimTarget::DoJoslf() {
    ConditionalJump(StartCondition(), true, (m_current.opcode >> 4) & 1);
}

void Mc33816SimTarget::DoJoslr() {
    ConditionalJump(StartCondition(), false, 0);
}

void Mc33816SimTarget::DoJocf() {
    ConditionalJump(ConditionTableTest(), true, (m_current.opcode >> 4) & 1);
}

void Mc33816SimTarget::DoJocr() {
    ConditionalJump(ConditionTableTest(), false, 0);
}

// The far form has the core bit at 4 and the register select at 3; the relative form has its core
// bit at 5.
void Mc33816SimTarget::DoJoidf() {
    ConditionalJump(CoreCondition(4), true, (m_current.opcode >> 3) & 1);
}

void Mc33816SimTarget::DoJoidr() {
    ConditionalJump(CoreCondition(5), false, 0);
}

// ---- Wait table ----------------------------------------------------------------------------------------

void Mc33816SimTarget::CreateWaitRow(int32_t destination) {
    // Rows are 0 to 4 here but are shown to the user as 1 to 5. The field can hold up to 7, so
    // larger values are turned away before the table is touched.
    const int32_t row = (m_current.opcode >> 6) & 7;
    if (row > 4) {
        Alert(MC33816_ALERT_ON_BAD_CREATE_WAIT_TABLE_ROW,
              "An invalid wait table row has been encountered.\nValid entry rows are 1 through 5\nA wait "
              "table row outside this valid range has been encountered.\nDude, the instruction is being "
              "ignored." MC_NOTE);
        return;
    }
    const int32_t condition = m_current.opcode & 0x3F;
    // The condition is looked up once and its evaluator stored in the row, so polling needs no
    // further search.
    const Spd816Condition& c = TheSpd816Tables().FindWaitRow(condition);
    m_waitTable->CreateWaitEntry(destination, row, condition, c.evaluator, c.parameter);
}

void Mc33816SimTarget::DoCwef() {
    // The jump register is read now, so changing it later does not move the destination of the
    // row. No 2 is taken off, because PollWaitTable sets m_pc directly.
    CreateWaitRow(2 * ((m_current.opcode & 0x200u) ? m_r.jr2 : m_r.jr1));
}

void Mc33816SimTarget::DoCwer() {
    int32_t d = (m_current.opcode >> 9) & 0x1F;
    // Makes a five-bit field signed, counted in words from this instruction: 0x1F is -1 and points
    // 2 bytes back, 0x0F points 30 bytes ahead.
    if (d & 0x10) {
        d -= 32;
    }
    CreateWaitRow(m_pc + 2 * d);
}

// Holds the core on this instruction and chooses the rows that can release it.
void Mc33816SimTarget::DoWait() {
    SetPin(SIGNAL_WAITING);
    for (int32_t i = 0; i < Mc33816WaitTable::ROWS; ++i) {
        Mc33816WaitTable::Row& row = m_waitTable->At(i);
        // Each row is set or cleared by its opcode bit, so nothing stays enabled from an earlier
        // `wait`.
        row.enabled = static_cast<uint8_t>((m_current.opcode >> i) & 1u);
        // A row never created only causes a message. It stays enabled, but PollWaitTable skips it.
        if (row.enabled && !row.created) {
            AlertF(MC33816_ALERT_ON_UN_INIT_WAIT_TABLE_ROW,
                   "A 'wait' instruction is waiting on Wait Table row %d.\nbut row %d has not been "
                   "initialized with a 'cwer' or 'cwef' instruction yet\n\nIt's like,\n   you asked her to "
                   "the big dance\n   you are at her front door to pick her up\n   you ring her doorbell\n   "
                   "but she's at the movies with her best friend." MC_NOTE,
                   i + 1, i + 1);
        }
    }
    // Cancels the increment that follows, so m_pc keeps pointing at the `wait`.
    m_pc -= 2;
    m_savedInstructionCounter = m_instructionCounter;
    // The increment after the list brings this to 0, so the count starts afresh from the wait. The
    // old count has been saved above.
    m_instructionCounter = -1;
}

// ---- Outputs -------------------------------------------------------------------------------------------

void Mc33816SimTarget::DoDfsct() {
    static constexpr const char* kInvalid[3] = {"Invalid Shortcut0 value encountered." MC_NOTE,
                                                "Invalid shortCut1 value encountered." MC_NOTE,
                                                "Invalid shortCut2 value encountered." MC_NOTE};
    const uint16_t op = m_current.opcode;
    // Three four-bit output numbers, from bits 10, 6 and 2 upwards, for the shortcuts that DoStos
    // drives.
    m_shortcut = {(op >> 10) & 0xF, (op >> 6) & 0xF, (op >> 2) & 0xF};
    const bool alert = TheSettings().is(MC33816_ALERT_ON_BAD_SHORTCUT) != 0;
    // With the message off the numbers are kept as read, and DoShortCut turns down those above 11
    // when they are used.
    if (!alert) {
        return;
    }
    for (size_t n = 0; n < 3; ++n) {
        if (m_shortcut[n] > 11) {
            TheScreen().Warning(kInvalid[n], "");
            m_shortcut[n] = 11;
        }
    }
    static constexpr const char* kSame[3] = {"Shortcut 0 has been set to the same as shortcut 1." MC_NOTE,
                                             "Shortcut 0 has been set to the same as shortcut 2." MC_NOTE,
                                             "Shortcut 1 has been set to the same as shortcut 2." MC_NOTE};
    static constexpr size_t kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    // Compares the numbers after they were limited, so two shortcuts that were both too large are
    // also reported as equal.
    for (size_t n = 0; n < 3; ++n) {
        if (m_shortcut[kPairs[n][0]] == m_shortcut[kPairs[n][1]]) {
            TheScreen().Warning(kSame[n], "");
        }
    }
}

// Applies one two-bit action to an output: 0 leaves it, 1 clears it, 2 sets it and 3 toggles it.
void Mc33816SimTarget::DoShortCut(int32_t action, int32_t output) {
    if (action == 0) {
        return;
    }
    if (output < 0 || output > 11) {
        TheScreen().InternalError("Invalid shortcut DoShortCut();", "");
        return;
    }
    switch (action) {
    case 1:
        ClearPin(output);
        break;
    case 2:
        SetPin(output);
        break;
    default:
        SetPinState(GetPinState(output) ^ 1u, output);
        break;
    }
}

void Mc33816SimTarget::DoStos() {
    const uint16_t op = m_current.opcode;
    // Applied in the order 0, 1, 2. If two shortcuts name the same output, the later action works
    // on what the earlier one left.
    DoShortCut((op >> 4) & 3, m_shortcut[0]);
    DoShortCut((op >> 2) & 3, m_shortcut[1]);
    DoShortCut(op & 3, m_shortcut[2]);
}

void Mc33816SimTarget::DoStgn() {
    // The low two bits choose the block and the next two its gain.
    BlockView(m_current.opcode & 3).SetGain((m_current.opcode >> 2) & 3);
}

void Mc33816SimTarget::DoStdcctl() {
    SetPinState(m_current.opcode & 1u, SIGNAL_DCDC_ASYNC);
    // Leaving the asynchronous mode also switches output 11 off; entering it does not touch that
    // output.
    if ((m_current.opcode & 1u) == 0) {
        ClearPin(11);
    }
}

void Mc33816SimTarget::DoStdm() {
    m_dacMode = m_current.opcode & 3;
}

// ---- Opcodes without a row -----------------------------------------------------------------------------

void Mc33816SimTarget::DoUnknownOpcode() {
    // Only gives a message. The core goes on with the next word.
    Alert(MC33816_ALERT_ON_INVALID_OPCODE,
          "An invalid or unsupported MC33816 instruction has been executed." MC_NOTE);
}

// Unlike the alerts, this has no setting to mute it, and it asks the manager to stop the run.
void Mc33816SimTarget::DoUnloadedCode() {
    char text[512];
    std::snprintf(
        text, sizeof text,
        "You are executing an opcode at address 0x%03X\nbut no code has been loaded to this "
        "address.\n\nThis is known as 'executing in the weeds.'\n\nQuestion:\n     Would you pass a "
        "drug test right now?\n",
        static_cast<uint32_t>(m_pc));
    TheScreen().Warning(text, "");
    GetManager().StopAll(8);
}

// ---- Condition evaluators ------------------------------------------------------------------------------

bool Mc33816SimTarget::IsTerminalCount(int32_t n) {
    // The mask keeps the index within the four counters. The count is compared directly and so can
    // be seen one clock before the terminal signal set by CountClock.
    const size_t k = static_cast<size_t>(n & 3);
    if (!m_r.eocWritten[k]) {
        AlertF(
            MC33816_ALERT_ON_UN_INIT_TIMER,
            "Waiting for a 'Timer %d' terminal event\nfor which the terminal count has not been "
            "written\nThis is like waiting at La Guardia airport for a flight ...\n\n   ... in 1692" MC_NOTE,
            n);
    }
    // The comparison includes larger counts, since a new end count may be written below the
    // present count.
    return m_r.cnt[k] >= m_r.eoc[k];
}

// The message does not change the outcome: with no sensitive pin the event signal is simply
// compared with the wanted level.
bool Mc33816SimTarget::IsStart(int32_t level) {
    if (m_core->startSensitivity == 0) {
        Alert(MC33816_ALERT_ON_DISABLED_START_PINS,
              "Waiting for a 'Start Event'\nbut none of the six Start Pins have been configured to cause a "
              "Start Event." MC_NOTE);
    }
    return GetPinState(SIGNAL_START_EVENT) == static_cast<uint32_t>(level);
}

bool Mc33816SimTarget::IsBoostVoltage(int32_t level) {
    // The comparison with the wanted level lets one evaluator serve both the high and the low
    // condition.
    return GetPinState(25) == static_cast<uint32_t>(level);
}

// The checks before the comparison only give messages; the answer depends on the signal's level
// alone.
bool Mc33816SimTarget::IsOwnCurrent(int32_t level) {
    // Signals 12 to 14 are sense1 to sense3 against their own DACs; signal 16 is sense4 against
    // `dac4h4n`, which has no settle count, so only its gain can be unsettled.
    const int32_t signal = m_ownCurrentSignal;
    SenseChannel* channel = nullptr;
    bool dacCounts = true;
    if (signal >= 12 && signal <= 14) {
        channel = &m_regs->sense[static_cast<size_t>(signal - 12)];
    } else if (signal == 16) {
        channel = &m_regs->sense[3];
        dacCounts = false;
    }
    // Other signals have no sense channel here, so they are compared without any settling check.
    if (channel) {
        // A negative settle count stands for a DAC that was never written, and a positive one for
        // an output still settling.
        if (dacCounts && channel->dacSettle < 0) {
            if (TheSettings().is(MC33816_ALERT_ON_WAITING_FOR_UNWRITTEN_DAC)) {
                TheScreen().Warning(
                    "Waiting for an 'Own Current' event for which the 'Own Current DAC'\nhas not been "
                    "written.\n\nThis is like going knowing you are going on a date tonight and knowing "
                    "that\nyou "
                    "will need a map to get there but (yet) knowning where the date is going to be.\b\nSo "
                    "you go "
                    "on to Google, click on 'Maps', and print ...\n\n... without having entered any address "
                    "for "
                    "the map." MC_NOTE,
                    "");
                // Set to 0 so that a wait, which polls at each clock, gives this message once and
                // not every time.
                channel->dacSettle = 0;
            }
        } else if (dacCounts && channel->dacSettle > 0) {
            if (TheSettings().is(MC33816_ALERT_ON_WAITING_FOR_UNSETTLED_DAC)) {
                TheScreen().Warning(
                    "Waiting for an 'Own Current' event too soon after the DAC value has been "
                    "changed,\nwithout "
                    "enough time for the DAC output to settle.\n\nThis is like going to a car dealership to "
                    "buy "
                    "a car and asking the salesperson\nhow fast the car will go and the salesperson says "
                    "that "
                    "the car will go 200 Km/hr.\n\nSo during the test drive while going just 40km/hr you "
                    "suddenly slam your foot\ndown on the gas peddle, then immediatly read the speedometer, "
                    "which "
                    "indicates\nonly says 45 km/hr, and complaining to the salesperson ...,\n\n..., 'Hey, I "
                    "thought you said this car will go 200 km/hr???" MC_NOTE,
                    "");
                channel->dacSettle = 0;
            }
        } else if (channel->gainSettle > 0) {
            if (TheSettings().is(MC33816_ALERT_ON_WAITING_FOR_UNSETTLED_OPAMP)) {
                TheScreen().Warning(
                    "Waiting for an 'Own Current' event too soon after the Op-Amp's gain has been "
                    "changed.\nwithout enough time for the op-amp to settle.\n\nThis is like asking a friend "
                    "who "
                    "lives across town to play frisbee in the park\nacross from your house. Then hanging up "
                    "the "
                    "phone, looking out the window\nseeing that your friend is not at the park yet "
                    "...,\n\nThen "
                    "immediatly calling your friend back and complain that he isn't there yet." MC_NOTE,
                    "");
                channel->gainSettle = 0;
            }
        }
    }
    return GetPinState(signal) == static_cast<uint32_t>(level);
}

// Answers true so that a wait on such a condition ends at once instead of holding the core for
// good.
bool Mc33816SimTarget::WaitConditionUnsupported(int32_t) {
    TheScreen().InternalError("This wait condition is not yet supported", "");
    return true;
}

// ---- The binding of ids to operations ------------------------------------------------------------------

const std::array<Mc33816SimTarget::Sub_Fn, SI_COUNT>& Mc33816SimTarget::SubInstrFns() {
    // Built once, at the first call, and then shared by all cores, as it holds functions and no
    // state of a core.
    static const std::array<Sub_Fn, SI_COUNT> ops = [] {
        std::array<Sub_Fn, SI_COUNT> t{};
        // Must come before the bindings, which replace the slots that have an operation.
        t.fill(&Call<&Mc33816SimTarget::NotYet>);
        // Gives each of the 32 register codes its own function, so the code is fixed at compile
        // time. The ids of each group must be consecutive for the offset N to work.
        [&]<size_t... N>(std::index_sequence<N...>) {
            ((t[SI_READ_OP1 + N] = &Call<&Mc33816SimTarget::ReadOp1<static_cast<int32_t>(N)>>), ...);
            ((t[SI_WRITE_RESULT + N] = &Call<&Mc33816SimTarget::WriteResult<static_cast<int32_t>(N)>>), ...);
        }
        (std::make_index_sequence<32>());
        // The second operand has only 8 forms, so its group of ids is shorter.
        [&]<size_t... N>(std::index_sequence<N...>) {
            ((t[SI_READ_OP2 + N] = &Call<&Mc33816SimTarget::ReadOp2<static_cast<int32_t>(N)>>), ...);
        }
        (std::make_index_sequence<8>());
        t[SI_READ_IMMEDIATE_OP2] = &Call<&Mc33816SimTarget::ReadImmediateOp2>;
        t[SI_START_SHIFT_OPERAND] = &Call<&Mc33816SimTarget::StartShiftOperand>;
        t[SI_UNKNOWN_OPCODE] = &Call<&Mc33816SimTarget::DoUnknownOpcode>;
        t[SI_UNLOADED_CODE] = &Call<&Mc33816SimTarget::DoUnloadedCode>;
        t[SI_LDCD] = &Call<&Mc33816SimTarget::DoLdcd>;
        t[SI_JMPF] = &Call<&Mc33816SimTarget::DoJmpf>;
        t[SI_JMPR] = &Call<&Mc33816SimTarget::DoJmpr>;
        t[SI_JARF] = &Call<&Mc33816SimTarget::DoJarf>;
        t[SI_JARR] = &Call<&Mc33816SimTarget::DoJarr>;
        t[SI_JTSF] = &Call<&Mc33816SimTarget::DoJtsf>;
        t[SI_JTSR] = &Call<&Mc33816SimTarget::DoJtsr>;
        t[SI_JCRF] = &Call<&Mc33816SimTarget::DoJcrf>;
        t[SI_JCRR] = &Call<&Mc33816SimTarget::DoJcrr>;
        t[SI_JOSLF] = &Call<&Mc33816SimTarget::DoJoslf>;
        t[SI_JOSLR] = &Call<&Mc33816SimTarget::DoJoslr>;
        t[SI_JOCF] = &Call<&Mc33816SimTarget::DoJocf>;
        t[SI_JOCR] = &Call<&Mc33816SimTarget::DoJocr>;
        t[SI_JOIDF] = &Call<&Mc33816SimTarget::DoJoidf>;
        t[SI_JOIDR] = &Call<&Mc33816SimTarget::DoJoidr>;
        t[SI_CWEF] = &Call<&Mc33816SimTarget::DoCwef>;
        t[SI_CWER] = &Call<&Mc33816SimTarget::DoCwer>;
        t[SI_WAIT] = &Call<&Mc33816SimTarget::DoWait>;
        t[SI_DFSCT] = &Call<&Mc33816SimTarget::DoDfsct>;
        t[SI_STOS] = &Call<&Mc33816SimTarget::DoStos>;
        t[SI_STGN] = &Call<&Mc33816SimTarget::DoStgn>;
        t[SI_STDCCTL] = &Call<&Mc33816SimTarget::DoStdcctl>;
        t[SI_STDM] = &Call<&Mc33816SimTarget::DoStdm>;
        t[SI_JSRF] = &Call<&Mc33816SimTarget::DoJsrf>;
        t[SI_JSRR] = &Call<&Mc33816SimTarget::DoJsrr>;
        t[SI_RFS] = &Call<&Mc33816SimTarget::DoRfs>;
        t[SI_LDJR1] = &Call<&Mc33816SimTarget::DoLdjr1>;
        t[SI_LDJR2] = &Call<&Mc33816SimTarget::DoLdjr2>;
        t[SI_RSTSL] = &Call<&Mc33816SimTarget::DoRstsl>;
        t[SI_ICONF] = &Call<&Mc33816SimTarget::DoIconf>;
        t[SI_REQI] = &Call<&Mc33816SimTarget::DoReqi>;
        t[SI_IRET] = &Call<&Mc33816SimTarget::DoIret>;
        t[SI_STIRQ] = &Call<&Mc33816SimTarget::DoStirq>;
        t[SI_CP] = &Call<&Mc33816SimTarget::DoCp>;
        t[SI_LDIRL] = &Call<&Mc33816SimTarget::DoLdirl>;
        t[SI_LDIRH] = &Call<&Mc33816SimTarget::DoLdirh>;
        t[SI_ADD] = &Call<&Mc33816SimTarget::DoAdd>;
        t[SI_AND] = &Call<&Mc33816SimTarget::DoAnd>;
        t[SI_OR] = &Call<&Mc33816SimTarget::DoOr>;
        t[SI_XOR] = &Call<&Mc33816SimTarget::DoXor>;
        t[SI_NOT] = &Call<&Mc33816SimTarget::DoNot>;
        t[SI_SUB] = &Call<&Mc33816SimTarget::DoSub>;
        t[SI_MUL] = &Call<&Mc33816SimTarget::DoMul>;
        t[SI_SWAP] = &Call<&Mc33816SimTarget::DoSwap>;
        t[SI_TOC2] = &Call<&Mc33816SimTarget::DoToc2>;
        t[SI_TOINT] = &Call<&Mc33816SimTarget::DoToint>;
        t[SI_STAL] = &Call<&Mc33816SimTarget::DoStal>;
        t[SI_SH32L] = &Call<&Mc33816SimTarget::DoSh32l>;
        t[SI_SH32R] = &Call<&Mc33816SimTarget::DoSh32r>;
        t[SI_SHL] = &Call<&Mc33816SimTarget::DoShl>;
        t[SI_SHL8] = &Call<&Mc33816SimTarget::DoShl8>;
        // The immediate forms share the method of the register forms, because only the step that
        // fills op2 differs.
        t[SI_SHLI] = &Call<&Mc33816SimTarget::DoShl>;
        t[SI_SHLS] = &Call<&Mc33816SimTarget::DoShls>;
        t[SI_SHLSI] = &Call<&Mc33816SimTarget::DoShls>;
        t[SI_SHR] = &Call<&Mc33816SimTarget::DoShr>;
        t[SI_SHR8] = &Call<&Mc33816SimTarget::DoShr8>;
        t[SI_SHRI] = &Call<&Mc33816SimTarget::DoShr>;
        t[SI_SHRS] = &Call<&Mc33816SimTarget::DoShrs>;
        t[SI_SHRSI] = &Call<&Mc33816SimTarget::DoShrs>;
        t[SI_LOAD] = &Call<&Mc33816SimTarget::DoLoad>;
        t[SI_STORE] = &Call<&Mc33816SimTarget::DoStore>;
        t[SI_SLAB] = &Call<&Mc33816SimTarget::DoSlab>;
        t[SI_STAB] = &Call<&Mc33816SimTarget::DoStab>;
        t[SI_STF] = &Call<&Mc33816SimTarget::DoStf>;
        t[SI_STCRB] = &Call<&Mc33816SimTarget::DoStcrb>;
        t[SI_STSRB] = &Call<&Mc33816SimTarget::DoStsrb>;
        t[SI_RSTREG] = &Call<&Mc33816SimTarget::DoRstreg>;
        t[SI_STCRT] = &Call<&Mc33816SimTarget::DoStcrt>;
        return t;
    }();
    return ops;
}

const std::array<Mc33816SimTarget::Evaluator_Op, EVAL_COUNT>& Mc33816SimTarget::EvaluatorOps() {
    // The position in this list is the evaluator number stored in the wait rows, so an entry added
    // or moved here needs the same change in the ids.
    static const std::array<Evaluator_Op, EVAL_COUNT> ops = {
        &Mc33816SimTarget::WaitConditionUnsupported, &Mc33816SimTarget::IsTerminalCount,
        &Mc33816SimTarget::IsStart, &Mc33816SimTarget::IsBoostVoltage, &Mc33816SimTarget::IsOwnCurrent};
    return ops;
}
