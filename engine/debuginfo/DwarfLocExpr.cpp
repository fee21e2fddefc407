/*
 * Reduces the bytes of a location expression to one 32-bit value by running them on a small stack.
 * A single loop does this and marks beside the value whether a frame, the channel frame or the
 * engine-relative area took part. The address, frame and member queries each run the loop afresh
 * and accept or refuse its result by the frame mark. A plain register has no such value, so it is
 * recognised from the bytes alone and its number is then mapped to a register-table row. Nothing
 * is kept between calls, and the bytes are borrowed, so they must outlive the evaluator.
 */
#include "engine/debuginfo/DwarfLocExpr.h"

#include "common/Setting_Id.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/DwarfCursor.h"
#include "engine/debuginfo/Register_Table.h"

#include <iterator>

namespace {

namespace s = setting_id;

// A push onto a full stack fails the whole expression instead of writing past the array.
constexpr int32_t kStackDepth = 20;

// The lit, reg and breg groups are runs of 32 consecutive codes, so the number is the code less
// the first of its run: 0x35 is the literal 5.
enum : uint8_t {
    OP_ADDR = 0x03,
    OP_CONST1U = 0x08,
    OP_CONST1S = 0x09,
    OP_CONST2U = 0x0A,
    OP_CONST2S = 0x0B,
    OP_CONST4U = 0x0C,
    OP_CONST4S = 0x0D,
    OP_CONSTU = 0x10,
    OP_CONSTS = 0x11,
    OP_MINUS = 0x1C,
    OP_PLUS = 0x22,
    OP_PLUS_UCONST = 0x23,
    OP_LIT0 = 0x30,
    OP_LIT31 = 0x4F,
    OP_REG0 = 0x50,
    OP_REG17 = 0x61,
    OP_REG31 = 0x6F,
    OP_BREG0 = 0x70,
    OP_BREG30 = 0x8E,
    OP_BREG31 = 0x8F,
    OP_REGX = 0x90,
    OP_FBREG = 0x91,
    OP_PIECE = 0x93,
    OP_NOP = 0x96,
};

// Register ids (the register table's) of the eTPU's DWARF registers 0 to 31; 0 for none.
constexpr int32_t kEtpuRegisterIds[32] = {
    s::ETPU_P,
    s::ETPU_A,
    s::ETPU_SR,
    s::ETPU_DIOB,
    s::ETPU_ERTA,
    s::ETPU_ERTB,
    s::ETPU_TCR1,
    s::ETPU_TCR2,
    s::ETPU_TRR,
    s::ETPU_B,
    s::ETPU_D,
    s::ETPU_MACH,
    s::ETPU_MACL,
    s::ETPU_TPR,
    s::ETPU_RAR,
    s::ETPU_C,
    s::ETPU_LINK,
    s::ETPU_CHAN,
    s::ETPU_P_7_0,
    s::ETPU_P_15_8,
    s::ETPU_P_23_16,
    s::ETPU_P_31_24,
    s::ETPU_P_15_0,
    s::ETPU_P_31_16,
    s::ETPU_P_31_0,
    0,
    0,
    0,
    0,
    0,
    0,
    s::ETPU_CHAN_BASE,
};
static_assert(std::size(kEtpuRegisterIds) == 32);

} // namespace

bool IsEtpuTargetType(int32_t type) {
    return type == target_type::ETPU_SIM || type == target_type::ETPU_DBG || type == target_type::ETPU_TB;
}

bool IsCpu32TargetType(int32_t type) {
    return type == target_type::SIM32 || type == target_type::BDM32 || type == target_type::TB32;
}

// An early return leaves ok false but keeps the marks gathered so far, which FrameMode passes on.
DwarfLocExpr::Result DwarfLocExpr::Evaluate(bool pushBase) const {
    Result r;
    uint32_t stack[kStackDepth];
    int32_t height = 0;
    const bool etpu = IsEtpuTargetType(m_targetType);
    auto push = [&](uint32_t v) {
        if (height == kStackDepth)
            return false;
        stack[height++] = v;
        return true;
    };
    // The 0 stands for the structure's base and gives a leading plus_uconst its operand.
    if (pushBase)
        push(0);
    DwarfCursor in(m_bytes, m_bytes + m_length);
    while (!in.AtEnd()) {
        const uint8_t op = in.U8();
        bool pushed = true;
        if (op >= OP_LIT0 && op <= OP_LIT31) {
            pushed = push(op - OP_LIT0);
        } else if (op >= OP_REG0 && op <= OP_REG31) {
            // A register that ends the expression is a place, not an address, and yields no value
            // here. On eTPU, reg17 or reg31 with more to follow counts as a base of 0: 0x6F 0x23
            // 0x0C gives 12, marked as channel frame.
            if (!etpu || (op != OP_REG17 && op != OP_REG31) || in.AtEnd())
                return r;
            r.channelFrame = true;
            r.frameBased = true;
            pushed = push(0);
        } else if (op >= OP_BREG0 && op <= OP_BREG31) {
            // The register's content is unknown here, so the offset alone is pushed and the marks
            // tell what it is relative to.
            const int32_t offset = in.SLEB();
            if (etpu) {
                r.channelFrame |= op == OP_BREG31;
                r.engineRelative |= op == OP_BREG30;
            } else {
                r.frameBased = true;
            }
            pushed = push(static_cast<uint32_t>(offset));
        } else {
            switch (op) {
            case OP_ADDR:
            case OP_CONST4U:
            case OP_CONST4S:
                pushed = push(in.U32());
                break;
            case OP_CONST1U:
                pushed = push(in.U8());
                break;
            case OP_CONST1S:
                // The casts extend the sign: 0xFF becomes 0xFFFFFFFF, that is -1.
                pushed = push(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(in.U8()))));
                break;
            case OP_CONST2U:
                pushed = push(in.U16());
                break;
            case OP_CONST2S:
                pushed = push(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(in.U16()))));
                break;
            case OP_CONSTU:
                pushed = push(in.ULEB());
                break;
            case OP_CONSTS:
                pushed = push(static_cast<uint32_t>(in.SLEB()));
                break;
            case OP_MINUS:
            case OP_PLUS:
                if (height < 2)
                    return r;
                // The top is taken from the entry below it: 10 and then 4 give 6 for minus.
                // Unsigned arithmetic lets negative results wrap.
                --height;
                stack[height - 1] =
                    op == OP_PLUS ? stack[height - 1] + stack[height] : stack[height - 1] - stack[height];
                break;
            case OP_PLUS_UCONST:
                if (height < 1)
                    return r;
                stack[height - 1] += in.ULEB();
                break;
            case OP_FBREG:
                r.frameBased = true;
                pushed = push(static_cast<uint32_t>(in.SLEB()));
                break;
            case OP_PIECE:
                // The size is read just to step over it; the stack stays as it is.
                in.ULEB();
                break;
            case OP_NOP:
                break;
            default: // regx and every operation not taken
                return r;
            }
        }
        // A cut-off operand reads as 0 and is caught here, before it can become a result.
        if (!pushed || !in.ok())
            return r;
    }
    // An empty expression fails, unless the base was pushed: then it gives offset 0.
    if (height == 0)
        return r;
    r.value = static_cast<int32_t>(stack[height - 1]);
    r.ok = true;
    return r;
}

bool DwarfLocExpr::AddressMode(int32_t& value) const {
    const Result r = Evaluate(false);
    if (!r.ok || r.frameBased)
        return false;
    value = r.value;
    return true;
}

bool DwarfLocExpr::FrameMode(int32_t& value, bool& channelFrame, bool& engineRelative) const {
    const Result r = Evaluate(false);
    channelFrame = r.channelFrame;
    engineRelative = r.engineRelative;
    if (!r.ok || !r.frameBased)
        return false;
    value = r.value;
    return true;
}

// Both usual forms give the same offset: 0x23 0x08 adds 8 to the pushed 0, and 0x10 0x08 leaves 8
// on top of it.
bool DwarfLocExpr::MemberMode(int32_t& value) const {
    const Result r = Evaluate(true);
    if (!r.ok || r.frameBased)
        return false;
    value = r.value;
    return true;
}

// The short form must be the whole expression: 0x55 alone is register 5. After regx the number
// follows as ULEB128, and bytes beyond it are not looked at.
bool DwarfLocExpr::SingleRegister(int32_t& dwarfRegister) const {
    if (m_length == 1 && m_bytes[0] >= OP_REG0 && m_bytes[0] <= OP_REG31) {
        dwarfRegister = m_bytes[0] - OP_REG0;
        return true;
    }
    if (m_length >= 1 && m_bytes[0] == OP_REGX) {
        const uint8_t* position = m_bytes + 1;
        uint32_t number = 0;
        if (ReadULEB128(position, m_bytes + m_length, number)) {
            dwarfRegister = static_cast<int32_t>(number);
            return true;
        }
    }
    return false;
}

// An id of 0 means no such register. On CPU32, numbers 0 to 7 are data and 8 to 15 address
// registers, so 10 becomes the id of A0 plus 2; this needs the ids of each group to be
// consecutive.
int32_t DwarfLocExpr::MapRegister(const Code_Load_Target& target, int32_t targetType, int32_t dwarfRegister) {
    int32_t id = 0;
    if (IsEtpuTargetType(targetType)) {
        if (dwarfRegister >= 0 && dwarfRegister < 32)
            id = kEtpuRegisterIds[dwarfRegister];
    } else if (IsCpu32TargetType(targetType)) {
        if (dwarfRegister >= 0 && dwarfRegister < 8)
            id = s::CPU32_D0 + dwarfRegister;
        else if (dwarfRegister >= 8 && dwarfRegister < 16)
            id = s::CPU32_A0 + dwarfRegister - 8;
    }
    return id == 0 ? REGISTER_TERMINATOR : target.RegisterIndexOf(id);
}
