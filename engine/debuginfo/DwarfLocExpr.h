#pragma once
// The evaluator of DWARF location expressions (location, data_member_location and frame_base). An
// expression reduces to one 32-bit value and marks that say what the value is relative to. On eTPU
// targets breg31 (and reg17 or reg31 followed by more operations) names the channel frame and breg30
// the engine-relative area; elsewhere every register-based operation makes the value frame-based.

#include <cstdint>

class Code_Load_Target;

// Whether a target-type row is one of the eTPU types.
bool IsEtpuTargetType(int32_t type);
// Whether a target-type row is one of the CPU32 types.
bool IsCpu32TargetType(int32_t type);

class DwarfLocExpr {
public:
    DwarfLocExpr(int32_t targetType, const uint8_t* bytes, uint32_t length)
        : m_targetType(targetType), m_bytes(bytes), m_length(bytes ? length : 0) {}

    // A static address: fails when the expression is frame-based.
    bool AddressMode(int32_t& value) const;
    // A frame-based value: fails when it is not. The marks are reported either way.
    bool FrameMode(int32_t& value, bool& channelFrame, bool& engineRelative) const;
    // A member's offset from its structure's base (0 is pushed first).
    bool MemberMode(int32_t& value) const;
    // Whether the expression names one register, and its DWARF number.
    bool SingleRegister(int32_t& dwarfRegister) const;

    // The register-table row of a DWARF register on that target type; the table's empty last row when
    // the target has no such register.
    static int32_t MapRegister(const Code_Load_Target& target, int32_t targetType, int32_t dwarfRegister);

private:
    struct Result {
        bool ok = false;
        int32_t value = 0;
        bool frameBased = false;
        bool channelFrame = false;
        bool engineRelative = false;
    };
    Result Evaluate(bool pushBase) const;

    int32_t m_targetType;
    const uint8_t* m_bytes;
    uint32_t m_length;
};
