#pragma once
// Microinstructions built with the instruction model's setters, run as one-thread programs on a simulator
// engine made by a real build script.

#include "ETpuSimFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace etpu_sim_test {

// A raw constant of a field (an immediate part, an address).
struct Raw {
    int32_t field;
    uint32_t value;
};

// The values that leave a field without effect, for the fields a test does not name.
inline constexpr int32_t kNeutralValues[] = {EIV_CIN_0,
                                             EIV_BINV_NOT_INVERTED,
                                             EIV_CCS_DISCARD,
                                             EIV_CCSV_DISCARD,
                                             EIV_SRC_NIL,
                                             EIV_SEXT_UNSIGNED,
                                             EIV_ASCE_NIL,
                                             EIV_ABSE_STANDARD,
                                             EIV_ABDE_STANDARD,
                                             EIV_END_NIL,
                                             EIV_RSV_NIL,
                                             EIV_T4BBS_NIL_NIL,
                                             124 /* T2ABD Nil */,
                                             EIV_T4ABS_U24_0,
                                             EIV_PD_P,
                                             EIV_ZRO_PRAM,
                                             EIV_STC_NIL,
                                             EIV_RTN_NIL,
                                             EIV_RD_NIL,
                                             EIV_NOP_NIL,
                                             EIV_FLC_NIL,
                                             EIV_FLS_NO_FLUSH,
                                             480 /* MTD nil */,
                                             382 /* mrlA nil */,
                                             388 /* mrlB nil */,
                                             390 /* erwB nil */};
// Composite parts at their nil values: FLC, CIRC, PSC/PSCS, MRLE, TDL, erwA.
inline constexpr Raw kNeutralParts[] = {{EIF_FLC_2_2, 1},  {EIF_FLC_1_0, 3},     {EIF_CIRC_2_2, 1},
                                        {EIF_CIRC_1_0, 3}, {EIF_PSC_TDL_1_1, 3}, {EIF_PSC_TDL_0_0, 0},
                                        {EIF_MRLE_1_1, 1}, {EIF_MRLE_0_0, 1},    {EIF_TDL_1_1, 1},
                                        {EIF_TDL_0_0, 1},  {EIF_ERWA_1_1, 1},    {EIF_ERWA_0_0, 1}};

inline bool Placed(int32_t format, int32_t field) {
    const ETpuFormatRow& row = g_eTpuFormatTable[format];
    for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
        if (row.placements[a].field == field && row.placements[a].shift < 32) {
            return true;
        }
    }
    return false;
}

// The word of a format: the given values and raw constants set through the opcode's setters, every other
// placed field at its neutral value.
inline uint32_t Instruction(int32_t format, const std::vector<int32_t>& values,
                            const std::vector<Raw>& raws = {}) {
    ETpuOpcode op;
    const char* message = nullptr;
    const ETpuTables& tables = TheETpuTables();
    for (int32_t value : values) {
        EXPECT_EQ(op.SetFieldValue(value, message), 0) << value << ": " << (message ? message : "");
        // A field placed as two parts is assembled from the parts, so they carry the value.
        for (const ETpu_Split_Field& c : kETpuSplitFields) {
            if (c.field == tables.FieldOfValue(value)) {
                const int32_t offset = value - c.base;
                EXPECT_EQ(op.SetFieldConst(c.high, offset >> c.lowBits, message), 0) << value;
                EXPECT_EQ(op.SetFieldConst(c.low, offset & ((1 << c.lowBits) - 1), message), 0) << value;
            }
        }
    }
    for (const Raw& raw : raws) {
        EXPECT_EQ(op.SetFieldConst(raw.field, raw.value, message), 0)
            << raw.field << ": " << (message ? message : "");
    }
    for (int32_t value : kNeutralValues) {
        const int32_t field = tables.FieldOfValue(value);
        if (Placed(format, field) && !op.HasField(field)) {
            EXPECT_EQ(op.SetFieldValue(value, message), 0) << value;
        }
    }
    for (const Raw& part : kNeutralParts) {
        if (Placed(format, part.field) && !op.HasField(part.field)) {
            EXPECT_EQ(op.SetFieldConst(part.field, part.value, message), 0) << part.field;
        }
    }
    uint32_t word = 0;
    EXPECT_EQ(op.AssembleRawFields(format, word), 0);
    EXPECT_EQ(tables.FormatOfOpcode(word), format);
    return word;
}

// The cracked form of a word holds every expected value: the test runs the operation it names.
inline ::testing::AssertionResult Cracks(uint32_t word, std::initializer_list<int32_t> values) {
    ETpuOpcode op;
    op.CrackOpcode(word, false);
    for (int32_t value : values) {
        if (!op.HasValue(value)) {
            return ::testing::AssertionFailure()
                   << "0x" << std::hex << word << " lacks value " << std::dec << value;
        }
    }
    return ::testing::AssertionSuccess();
}

// A 16-bit immediate in its parts.
inline std::vector<Raw> Imm16(uint32_t value) {
    return {{EIF_IMM_15_13, (value >> 13) & 7}, {EIF_IMM_12_12, (value >> 12) & 1},
            {EIF_IMM_11_9, (value >> 9) & 7},   {EIF_IMM_8_8, (value >> 8) & 1},
            {EIF_IMM_7_2, (value >> 2) & 63},   {EIF_IMM_1_0, value & 3}};
}
// Loads a 16-bit constant into a destination (T2ABD encoding, standard or alternate).
inline uint32_t LoadConstant(uint32_t value, int32_t destination, bool alternate) {
    return Instruction(EFMT_A2,
                       {EIV_T4ABS_U24_0, destination, alternate ? EIV_ABDE_ALTERNATE : EIV_ABDE_STANDARD},
                       Imm16(value));
}

inline const uint32_t kEndWord = Assemble(EFMT_C1, {EIV_END_END});
// The word a flushed slot runs: no operation.
inline constexpr uint32_t kNopWord = ETpu_Sim_Target::FLUSHED_OPCODE;

class ETpuArith : public ETpuSim {
protected:
    void SetUp() override {
        ETpuSim::SetUp();
        UseBuild("ETpu1.VrexBuild");
    }
    void UseBuild(const char* file) {
        ASSERT_EQ(Build(DataFile(file)), 0) << screen;
        target = &Engine();
    }
    ETpu_Sim_Target& t() { return *target; }
    // Runs the words as one thread on the channel (an end is appended) and returns the screen output.
    std::string Run(std::vector<uint32_t> words, int32_t channel = 3, ETpu_Sim_Target* on = nullptr) {
        ETpu_Sim_Target& engine = on ? *on : t();
        words.push_back(kEndWord);
        Load(engine, 0x100, words);
        engine.QueueThread(channel, 0x100);
        return CaptureScreen([&] { StepThread(engine); });
    }
    // The parameter base of a channel, set through its configuration register.
    void SetParamBase(ETpu_Sim_Target& engine, int32_t channel, uint32_t base) {
        engine.ChannelConfigPort(channel).Write32((base >> 3) & 0x7FF);
    }
    uint32_t Pram32(uint32_t address) {
        uint8_t bytes[4] = {};
        uint8_t faults[4] = {};
        t().GetMemMap().vmm_ReadImage(address, 4, Top_ETpu_Target::DATA_SPACE, bytes, faults);
        return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    }
    void SetPram32(uint32_t address, uint32_t value) {
        uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        uint8_t faults[4] = {};
        t().GetMemMap().vmm_WriteImage(bytes, 4, Top_ETpu_Target::DATA_SPACE, address, faults);
    }

    ETpu_Sim_Target* target = nullptr;
};

} // namespace etpu_sim_test
