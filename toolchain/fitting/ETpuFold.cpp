#include "toolchain/fitting/ETpuFold.h"

#include "common/Screen.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/ETpuFitSupport.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/fitting/ETpuTransform.h"

#include <algorithm>

namespace etpu_fit {

namespace {

void SetOrDie(ETpuOpcode& op, int32_t value, const char* failure) {
    const char* message = nullptr;
    op.ClearField(T().FieldOfValue(value));
    if (op.SetFieldValue(value, message) != 0) {
        TheScreen().FatalInternalError(failure, "");
    }
}

// A constant that the formats can put on the B bus next to a register on the A bus.
bool Fitting(uint32_t constant) {
    return constant <= 0xFFFFu || constant == 0x800000u || constant == 0xFFFFFFu;
}

bool ByteConstant(uint32_t constant) {
    return (constant & ~0xFFu) == 0 || (constant & ~0xFF00u) == 0 || (constant & ~0xFF0000u) == 0;
}

bool ClearingMask(uint32_t constant) {
    return (constant & 0xFFFF00u) == 0xFFFF00u || (constant & 0xFF00FFu) == 0xFF00FFu ||
           (constant & 0xFFFFu) == 0xFFFFu;
}

// The width of a bus value's register; the two constant zeros have the widths of their names, and a
// missing source or destination is as wide as the ALU.
int32_t BusWidth(int32_t value) {
    if (value == EIV_ABS_U8_0) {
        return 8;
    }
    int32_t width = value != 0 ? T().ValueWidth(value) : -1;
    return width > 0 ? width : 24;
}

// What one fold does to the opcode.
class Folding {
public:
    Folding(ETpuOpcode& op, const ETpuSymbolRef* label, uint32_t constant, int32_t reg)
        : m_op(op), m_label(label), m_b(constant & 0xFFFFFFu) {
        const int32_t abs = ValueOf(op, EIF_ABS);
        const int32_t bbs = ValueOf(op, EIF_BBS);
        m_rA = reg != ERG_NONE && SourceRegister(abs) == reg;
        m_rB = reg != ERG_NONE && SourceRegister(bbs) == reg;
        m_cin = op.HasValue(EIV_CIN_1) ? 1u : 0u;
        const int32_t onB = SourceRegister(bbs);
        m_fB = onB != ERG_NONE ? T().RegToAbs(onB) : 0;
        m_alu = ValueOf(op, EIF_ALU);
        m_width = op.OperationWidth();
        m_sampled = SamplesAluFlags(op);
        m_reg = reg;
    }

    // 0 done, 1 not possible; the opcode may be half changed after 1.
    int32_t Run();

private:
    int32_t Subtraction();
    int32_t OnABus(bool& matched);
    int32_t OnBBus();
    int32_t BitExchange(bool& matched);
    int32_t Bitwise(bool& matched);
    int32_t Divide(bool& matched);
    int32_t UnsignedMultiply(bool& matched);
    int32_t SignedMultiply(bool& matched);
    int32_t AdjustFlagWidth(bool zeroVariant);

    void MoveBToA() {
        m_op.ClearField(EIF_CIN);
        SetOrDie(m_op, m_fB, "Unable to change b-Bus to the a-Bus");
    }
    void SetImmediate(uint32_t value) {
        const char* message = nullptr;
        m_op.ClearField(EIF_BBS);
        if (m_op.SetFieldValueAndConst(EIV_BBS_IMM, value & 0xFFFFFFu, message) != 0) {
            TheScreen().FatalInternalError("Unable to set BBS to IMM", "");
        }
    }
    // The label's address plus the carry that the addition no longer adds.
    void SetLabelImmediate(uint32_t numeric, uint32_t addend) {
        const char* message = nullptr;
        m_op.ClearField(EIF_BBS);
        if (SetFieldLabel(EIF_BBS, m_op, m_label->scope.c_str(), m_label->name.c_str(), numeric,
                          m_label->offset + static_cast<int32_t>(addend), message) != 0) {
            TheScreen().FatalInternalError("Unable to duplicate a field's label in an immediate optimization",
                                           "");
        }
    }
    // A + 0xFFFFFF is A + ~0.
    void SetSum(uint32_t sum) {
        if (m_label != nullptr) {
            SetLabelImmediate(kLabelImmediatePlaceholder, m_cin);
        } else if (sum == 0xFFFFFFu) {
            SetImmediate(0);
            SetOrDie(m_op, EIV_BINV_INVERTED, "Unable to set BINV");
        } else {
            SetImmediate(sum);
        }
    }
    // All ones is folded as the inverted zero, which also inverts the carry flag.
    bool InvertsForAllOnes(uint32_t sum) const { return sum == 0xFFFFFFu && m_label == nullptr && m_sampled; }
    void ZeroABus() { SetOrDie(m_op, EIV_ABS_U24_0, "Unable to zero out the ABS"); }

    ETpuOpcode& m_op;
    const ETpuSymbolRef* m_label;
    uint32_t m_b;
    int32_t m_reg;
    bool m_rA;
    bool m_rB;
    uint32_t m_cin;
    int32_t m_fB;
    int32_t m_alu;
    int32_t m_width;
    bool m_sampled;
};

int32_t Folding::Run() {
    // Zero on the A bus.
    if (m_b == 0 && m_rA && !m_rB && m_label == nullptr) {
        const int32_t width = T().RegWidth(m_reg);
        if (width == 24 || width == 8) {
            SetOrDie(m_op, width == 24 ? EIV_ABS_U24_0 : EIV_ABS_U8_0, "Unable to zero out the ABS");
            return 0;
        }
    }
    if (m_op.HasValue(EIV_BINV_INVERTED) && m_label == nullptr) {
        return Subtraction();
    }
    bool matched = false;
    if (m_rA) {
        int32_t result = OnABus(matched);
        if (matched) {
            return result;
        }
    }
    if (m_rB && !m_rA && m_alu == EIV_ALU_ADD && Fitting(m_b + m_cin)) {
        return OnBBus();
    }
    for (auto step : {&Folding::BitExchange, &Folding::Bitwise, &Folding::Divide, &Folding::UnsignedMultiply,
                      &Folding::SignedMultiply}) {
        int32_t result = (this->*step)(matched);
        if (matched) {
            return result;
        }
    }
    return 1;
}

int32_t Folding::Subtraction() {
    if (m_alu != EIV_ALU_ADD || !m_rB || m_rA || m_cin != 1 || m_b > 1) {
        return 1;
    }
    // A - 1 is A + 0xFFFFFF; A - 0 is A + 0.
    m_op.ClearField(EIF_CIN);
    m_op.ClearField(EIF_BINV);
    SetImmediate(m_b == 1 ? 0xFFFFFFu : 0u);
    return AdjustFlagWidth(m_b == 0);
}

int32_t Folding::OnABus(bool& matched) {
    if (m_alu != EIV_ALU_ADD) {
        return 1;
    }
    uint32_t t = 0;
    if (!m_rB && m_fB != 0 && Fitting(m_b + m_cin)) {
        matched = true;
        if (InvertsForAllOnes(m_b + m_cin)) {
            return 1;
        }
        MoveBToA();
        SetSum(m_b + m_cin);
        return 0;
    }
    if (!m_rB && m_op.HasImmediate()) {
        // The two constants fold into one.
        matched = true;
        t = m_op.Slot(EIF_BBS).raw;
        const uint64_t sum = uint64_t{m_b} + m_cin + t;
        const uint32_t u = static_cast<uint32_t>(sum & 0xFFFFFFu);
        const int32_t abd = ValueOf(m_op, EIF_ABD);
        const bool basic = abd >= EIV_ABD_P && abd <= EIV_ABD_A;
        if (u > 0xFFFFu && u != 0x800000u && (m_sampled || !basic)) {
            return 1;
        }
        if (m_sampled && (m_width != 24 || sum != u || !SamplesFlagsBySize(m_op) || u > 0xFFFFu)) {
            return 1;
        }
        if (m_label != nullptr) {
            SetLabelImmediate(t + kLabelImmediatePlaceholder, t + m_cin);
        } else {
            SetImmediate(u);
        }
        ZeroABus();
        m_op.ClearField(EIF_CIN);
        return 0;
    }
    if (m_rB && m_label == nullptr) {
        // Both operands are the register.
        matched = true;
        const uint64_t v = uint64_t{m_b} * 2 + m_cin;
        if (m_sampled && (m_width != 24 || v > 0xFFFFFFu || !SamplesFlagsBySize(m_op))) {
            return 1;
        }
        // The doubling may overflow into the sign bit; adding the sum to zero never does.
        if (m_sampled && ((v ^ m_b) & 0x800000u) != 0) {
            return 1;
        }
        m_op.ClearField(EIF_CIN);
        SetImmediate(static_cast<uint32_t>(v));
        ZeroABus();
        return 0;
    }
    return 1;
}

int32_t Folding::OnBBus() {
    if (InvertsForAllOnes(m_b + m_cin) || AdjustFlagWidth(false) != 0) {
        return 1;
    }
    const uint32_t m = m_b + m_cin;
    SetSum(m);
    m_op.ClearField(EIF_CIN);
    return 0;
}

int32_t Folding::BitExchange(bool& matched) {
    if (m_alu != EIV_ALU_BIT_CFLAG || m_label != nullptr || m_op.HasImmediate() || m_b > 23 ||
        m_op.HasValue(EIV_BINV_INVERTED) || !m_rB) {
        return 1;
    }
    matched = true;
    SetImmediate(m_b);
    return 0;
}

int32_t Folding::Bitwise(bool& matched) {
    if ((m_alu != EIV_ALU_OR && m_alu != EIV_ALU_AND && m_alu != EIV_ALU_XOR) || m_label != nullptr ||
        m_op.IsAlternateSource()) {
        return 1;
    }
    const uint32_t b = m_width == 8 ? m_b & 0xFFu : m_b;
    if (!ByteConstant(b) && !(m_alu == EIV_ALU_AND && ClearingMask(b))) {
        return 1;
    }
    if (m_rA && !m_rB && m_fB != 0) {
        matched = true;
        MoveBToA();
    } else if (!m_rA && m_rB) {
        matched = true;
        // A byte immediate narrows the operation to the A source's width, where N and Z would be taken.
        const int32_t a = BusWidth(ValueOf(m_op, EIF_ABS));
        const int32_t d = BusWidth(ValueOf(m_op, EIF_ABD));
        if (SamplesFlagsBySize(m_op) && d != 8 && a < d) {
            return 1;
        }
        m_op.ClearField(EIF_CIN);
    } else {
        return 1;
    }
    SetImmediate(b);
    return 0;
}

int32_t Folding::Divide(bool& matched) {
    if ((m_alu != EIV_ALU_DIVU8 && m_alu != EIV_ALU_DIVU16 && m_alu != EIV_ALU_DIVU24) || m_b < 1 ||
        m_b > 255 || m_label != nullptr || !m_rB || m_rA) {
        return 1;
    }
    matched = true;
    m_op.ClearField(EIF_CIN);
    SetOrDie(m_op, EIV_ALU_DIVU8, "Unable to set ALU to DivU8");
    SetImmediate(m_b);
    return 0;
}

int32_t Folding::UnsignedMultiply(bool& matched) {
    if ((m_alu != EIV_ALU_MUL_U8 && m_alu != EIV_ALU_MUL_U16 && m_alu != EIV_ALU_MUL_U24) || m_b < 1 ||
        m_b > 255 || m_label != nullptr) {
        return 1;
    }
    // The narrower multiplies read only part of the B register, which would move to the A bus whole.
    if (m_rA && !m_rB && m_fB != 0 && m_alu == EIV_ALU_MUL_U24) {
        MoveBToA();
    } else if (m_rB && !m_rA) {
        m_op.ClearField(EIF_CIN);
    } else {
        return 1;
    }
    matched = true;
    SetOrDie(m_op, EIV_ALU_MUL_U8, "Unable to set ALU to *U8");
    SetImmediate(m_b);
    return 0;
}

int32_t Folding::SignedMultiply(bool& matched) {
    if ((m_alu != EIV_ALU_MUL_S8 && m_alu != EIV_ALU_MUL_S16 && m_alu != EIV_ALU_MUL_S24) ||
        m_label != nullptr) {
        return 1;
    }
    const uint32_t b = m_b;
    const bool small = b >= 2 && b <= 127;
    const bool negative24 = b >= 0xFFFF80u && b <= 0xFFFFFEu;
    const bool negative = m_alu == EIV_ALU_MUL_S24   ? negative24
                          : m_alu == EIV_ALU_MUL_S16 ? b >= 0xFF80u && b <= 0xFFFEu
                                                     : b >= 128 && b <= 254;
    if (!m_rA) {
        if (!m_rB || !(small || negative)) {
            return 1;
        }
        m_op.ClearField(EIF_CIN);
    } else {
        if (m_rB || m_fB == 0 || m_alu != EIV_ALU_MUL_S24 || !(small || negative24)) {
            return 1;
        }
        MoveBToA();
    }
    matched = true;
    SetOrDie(m_op, EIV_ALU_MUL_S8, "Unable to set ALU to *S8");
    SetImmediate(b & 0xFFu);
    return 0;
}

// Keeps the flags at the operation's width when the operands' widths no longer give it.
int32_t Folding::AdjustFlagWidth(bool zeroVariant) {
    if (!SamplesFlagsBySize(m_op)) {
        return 0;
    }
    // Without the operation's width there is no telling which sampling keeps the flags.
    if (m_width != 8 && m_width != 16 && m_width != 24) {
        return 1;
    }
    const int32_t o = std::min(BusWidth(ValueOf(m_op, EIF_ABD)), BusWidth(ValueOf(m_op, EIF_ABS)));
    if (m_width == 24 && o == 16) {
        return 1;
    }
    if (o == m_width) {
        return 0;
    }
    m_op.ClearField(EIF_CCS);
    m_op.ClearField(EIF_CCSV);
    if (m_width == 16) {
        SetOrDie(m_op, EIV_CCSV_SAVE16, "Unable to set CCSV");
    } else if (m_width == 8) {
        SetOrDie(m_op, EIV_CCSV_SAVE8, "Unable to set CCSV");
    } else if (o == 8) {
        SetOrDie(m_op, EIV_CCSV_SAVE16, "Unable to set CCSV");
    } else if (zeroVariant) {
        SetOrDie(m_op, EIV_CCS_SAVE, "Unable to set CCS");
    }
    return 0;
}

} // namespace

int32_t ConvertToImmediate(const ETpuSymbolRef* label, bool testOnly, uint32_t constant, int32_t registerId,
                           ETpuOpcode& opcode) {
    if (opcode.HasField(EIF_ASCE) || opcode.HasField(EIF_SEXT) || !opcode.HasField(EIF_ALU) ||
        opcode.IsSymbolImmediate()) {
        return 1;
    }
    // A label's address cannot be subtracted: the folds below would add it.
    if (label != nullptr && opcode.HasValue(EIV_BINV_INVERTED)) {
        return 1;
    }
    // Everything is decided on a copy, so that a refusal leaves the opcode as it was.
    ETpuOpcode work = opcode;
    if (Folding(work, label, constant, registerId).Run() != 0) {
        return 1;
    }
    // A rewrite that no format holds would only fail later, when the caller fits it.
    ETpuOpcode trial = work;
    if (FitDefault(trial) != 0) {
        return 1;
    }
    if (!testOnly) {
        opcode = work;
    }
    return 0;
}

} // namespace etpu_fit
