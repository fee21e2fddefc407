// Writes the example's eTPU code image, etpu_toggle.srec, from microinstructions assembled with the
// instruction model's field setters. Each word is cracked back before it is written: a word that does
// not carry what was asked of it ends the program with exit code 1, which fails the build.
//
//   etpu_toggle_generator <output .srec>
//
// The image: the entry tables at 0 (standard tables, 32 entries per function), the code from 0x800.
//   Function 0, the toggle: host service request 7 starts it; it schedules match A half a period (the
//   24-bit parameter at channel offset 1) after now and toggles the pin at every match, moving the
//   match on by half a period each time.
//   Function 1, the edge counter: host service request 7 arms it for any input edge; every edge adds
//   one to the parameter at channel offset 1.
// Both functions read their parameter word through the P register, which the entry loads from the
// channel's frame; the edge counter writes it back by global address, so its frame is fixed below.

#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTableData.h"
#include "engine/etpu/ETpuTables.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Where the edge counter's frame lies; the example's command script sets the same base.
constexpr uint32_t kCounterFrame = 0x140;

constexpr uint32_t kToggleStart = 0x800;
constexpr uint32_t kToggleMatch = 0x810;
constexpr uint32_t kCounterStart = 0x820;
constexpr uint32_t kCounterEdge = 0x830;
constexpr uint32_t kImageEnd = 0x840;
constexpr uint32_t kStartRequestEntry = 9; // host service request 7 in a standard table

// The values that leave a field without effect, for the placed fields an instruction does not name.
constexpr int32_t kQuietValues[] = {
    EIV_CIN_0,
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
    390 /* erwB nil */,
    402 /* opacA nil */,
    410 /* opacB nil */,
    426 /* tbsA nil */,
    442 /* tbsB nil */,
    460 /* PDCM unchanged */,
    468 /* ipacA nil */,
    476 /* ipacB nil */,
};

// A field that a format places as two parts: value = base + high part * 2^lowBits + low part.
struct Split_Field {
    int32_t field, base, high, low, lowBits;
};
constexpr Split_Field kSplitFields[] = {
    {EIF_FLC, EIV_FLC_FIRST, EIF_FLC_2_2, EIF_FLC_1_0, 2},
    {EIF_TDL, EIV_TDL_FIRST, EIF_TDL_1_1, EIF_TDL_0_0, 1},
    {EIF_MRLE, EIV_MRLE_FIRST, EIF_MRLE_1_1, EIF_MRLE_0_0, 1},
    {EIF_PSC_PSCS, EIV_PSC_FIRST, EIF_PSC_TDL_1_1, EIF_PSC_TDL_0_0, 1},
    {EIF_ERWA, EIV_ERWA_FIRST, EIF_ERWA_1_1, EIF_ERWA_0_0, 1},
    {EIF_CIRC, EIV_CIRC_FIRST, EIF_CIRC_2_2, EIF_CIRC_1_0, 2},
};
// The parts at their nil values.
struct Raw {
    int32_t field;
    uint32_t value;
};
constexpr Raw kQuietParts[] = {{EIF_FLC_2_2, 1},  {EIF_FLC_1_0, 3},     {EIF_CIRC_2_2, 1},
                               {EIF_CIRC_1_0, 3}, {EIF_PSC_TDL_1_1, 3}, {EIF_PSC_TDL_0_0, 0},
                               {EIF_MRLE_1_1, 1}, {EIF_MRLE_0_0, 1},    {EIF_TDL_1_1, 1},
                               {EIF_TDL_0_0, 1},  {EIF_ERWA_1_1, 1},    {EIF_ERWA_0_0, 1}};

// Value ids by their texts in the instruction model.
constexpr int32_t kAluAdd = 177;          // ALUOP "Add"
constexpr int32_t kASourceTcr1 = 205;     // T4ABS "Tcr1/Rsvd-C"
constexpr int32_t kASourceErtA = 207;     // T4ABS "ertA/Rsvd-E"
constexpr int32_t kASourceP = 201;        // T4ABS "p/MacL"
constexpr int32_t kDestinationErtA = 111; // T2ABD "ertA/Tpr"
constexpr int32_t kDestinationP = 116;    // T2ABD "p/MacH"
constexpr int32_t kModeEitherMatch = 447; // PDCM "mode = either match non blocking single transition"
constexpr int32_t kToggleOnMatchA = 398;  // opacA "FutureOutputPin toggle on matchA"
constexpr int32_t kNoChangeOnMatchB = 403;
constexpr int32_t kUnitATcr1 = 411; // tbsA "tcr1 >= match, capture tcr1"
constexpr int32_t kUnitBTcr1 = 427;
constexpr int32_t kClearMatchA = 381;                    // mrlA "clear MatchRecognitionLatchA"
constexpr int32_t kDetectAnyEdgeA = 464;                 // IPACA "detectA = any input pin edge"
constexpr int32_t kDetectOffB = 469;                     // IPACB "detectB = off"
constexpr int32_t kEnableService = 477;                  // MTD "EnableMatchTransitionServicing"
constexpr int32_t kClearTransitions = EIV_TDL_FIRST + 2; // "clear TransitionDetectionLatches"

bool Placed(int32_t format, int32_t field) {
    const ETpuFormatRow& row = g_eTpuFormatTable[format];
    for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
        if (row.placements[a].field == field && row.placements[a].shift < 32) {
            return true;
        }
    }
    return false;
}

bool IsFormatOperand(int32_t field) {
    return field == EIF_ALUOP || field == EIF_ALUOPI || field == EIF_T4ABS || field == EIF_T2ABD ||
           field == EIF_T4BBS || field == EIF_T2D || field == EIF_SHF;
}

bool Failed(const char* what, int32_t format, int32_t item, const char* message) {
    std::fprintf(stderr, "etpu_toggle: %s (format %d, item %d)%s%s\n", what, format, item,
                 message ? ": " : "", message ? message : "");
    return false;
}

// The word of a format with the given values and raw constants, every other placed field quiet; false
// when a setter refuses, the word does not fit, or the cracked word lacks what was set.
bool Assemble(int32_t format, const std::vector<int32_t>& values, const std::vector<Raw>& raws,
              const std::vector<int32_t>& cracks, const std::vector<Raw>& crackedRaws, uint32_t& word) {
    const ETpuTables& tables = TheETpuTables();
    ETpuOpcode op;
    const char* message = nullptr;
    for (int32_t value : values) {
        if (op.SetFieldValue(value, message) != 0) {
            return Failed("value refused", format, value, message);
        }
        for (const Split_Field& s : kSplitFields) {
            if (s.field != tables.FieldOfValue(value)) {
                continue;
            }
            const uint32_t offset = static_cast<uint32_t>(value - s.base);
            if (op.SetFieldConst(s.high, offset >> s.lowBits, message) != 0 ||
                op.SetFieldConst(s.low, offset & ((1u << s.lowBits) - 1), message) != 0) {
                return Failed("part refused", format, value, message);
            }
        }
    }
    for (const Raw& raw : raws) {
        if (op.SetFieldConst(raw.field, raw.value, message) != 0) {
            return Failed("constant refused", format, raw.field, message);
        }
    }
    for (int32_t value : kQuietValues) {
        const int32_t field = tables.FieldOfValue(value);
        if (Placed(format, field) && !op.HasField(field) && op.SetFieldValue(value, message) != 0) {
            return Failed("quiet value refused", format, value, message);
        }
    }
    for (const Raw& part : kQuietParts) {
        if (Placed(format, part.field) && !op.HasField(part.field) &&
            op.SetFieldConst(part.field, part.value, message) != 0) {
            return Failed("quiet part refused", format, part.field, message);
        }
    }
    if (op.AssembleRawFields(format, word) != 0) {
        return Failed("a value does not fit its field", format, 0, nullptr);
    }

    ETpuOpcode cracked;
    cracked.CrackOpcode(word, false);
    if (tables.FormatOfOpcode(word) != format) {
        return Failed("the word cracks to another format", format, tables.FormatOfOpcode(word), nullptr);
    }
    // The format's own operand fields crack into the general ones, which the caller names.
    for (int32_t value : values) {
        if (!IsFormatOperand(tables.FieldOfValue(value)) && !cracked.HasValue(value)) {
            return Failed("the cracked word lacks a value", format, value, nullptr);
        }
    }
    for (int32_t value : cracks) {
        if (!cracked.HasValue(value)) {
            return Failed("the cracked word lacks an operation", format, value, nullptr);
        }
    }
    // The pieces of an immediate crack into one constant of the B-bus source.
    for (const Raw& raw : raws) {
        const bool piece = raw.field >= EIF_IMM_23_16 && raw.field <= EIF_IMM_1_0;
        if (!piece && cracked.RawValue(raw.field) != raw.value) {
            return Failed("the cracked word has another constant", format, raw.field, nullptr);
        }
    }
    for (const Raw& raw : crackedRaws) {
        if (cracked.RawValue(raw.field) != raw.value) {
            return Failed("the cracked word has another constant", format, raw.field, nullptr);
        }
    }
    return true;
}

struct Instruction {
    int32_t format;
    std::vector<int32_t> values;
    std::vector<Raw> raws;
    // The general operation, operands and constants the cracked word must show.
    std::vector<int32_t> cracks = {};
    std::vector<Raw> crackedRaws = {};
};

// The 16-bit immediate of format A2, in its six pieces.
std::vector<Raw> Immediate16(uint32_t value) {
    return {{EIF_IMM_15_13, (value >> 13) & 7}, {EIF_IMM_12_12, (value >> 12) & 1},
            {EIF_IMM_11_9, (value >> 9) & 7},   {EIF_IMM_8_8, (value >> 8) & 1},
            {EIF_IMM_7_2, (value >> 2) & 63},   {EIF_IMM_1_0, value & 3}};
}

struct Thread {
    uint32_t address;
    std::vector<Instruction> code;
};

std::vector<Thread> Threads() {
    const std::vector<Raw> none;
    return {
        // ertA = tcr1 + half period; toggle on match A; write match A and enable servicing.
        {kToggleStart,
         {{EFMT_B6,
           {kAluAdd, kASourceTcr1, EIV_T4BBS_P_P, kDestinationErtA},
           none,
           {EIV_ALU_ADD, EIV_ABS_TCR1, EIV_BBS_P, EIV_ABD_ERTA}},
          {EFMT_C1,
           {kModeEitherMatch, kToggleOnMatchA, kNoChangeOnMatchB, kUnitATcr1, kUnitBTcr1, kClearMatchA},
           none,
           {}},
          {EFMT_D8, {kEnableService, EIV_ERWA_WRITE, EIV_END_END}, none, {}}}},
        // The next match half a period after this one.
        {kToggleMatch,
         {{EFMT_B6,
           {kAluAdd, kASourceErtA, EIV_T4BBS_P_P, kDestinationErtA},
           none,
           {EIV_ALU_ADD, EIV_ABS_ERTA, EIV_BBS_P, EIV_ABD_ERTA}},
          {EFMT_D8, {kClearMatchA, EIV_ERWA_WRITE, EIV_END_END}, none, {}}}},
        // Any edge on unit A, servicing enabled.
        {kCounterStart,
         {{EFMT_C2, {kDetectAnyEdgeA, kDetectOffB, kUnitATcr1, kUnitBTcr1}, none, {}},
          {EFMT_D8, {kEnableService, EIV_END_END}, none, {}}}},
        // count + 1 back into the frame, the latches cleared.
        {kCounterEdge,
         {{EFMT_A2,
           {kASourceP, kDestinationP},
           Immediate16(1),
           {EIV_ALU_ADD, EIV_ABS_P, EIV_BBS_IMM, EIV_ABD_P},
           {{EIF_BBS, 1}}},
          {EFMT_D5,
           {EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_INT32, kClearTransitions},
           {{EIF_AID_7_0, kCounterFrame / 4}},
           {}},
          {EFMT_C1, {EIV_END_END}, none, {}}}},
    };
}

void Put32(std::vector<uint8_t>& image, uint32_t address, uint32_t word) {
    for (int32_t k = 0; k < 4; ++k) {
        image[address + static_cast<uint32_t>(k)] = static_cast<uint8_t>(word >> (24 - 8 * k));
    }
}

void Put16(std::vector<uint8_t>& image, uint32_t address, uint32_t word) {
    image[address] = static_cast<uint8_t>(word >> 8);
    image[address + 1] = static_cast<uint8_t>(word);
}

// One function's table: the start request's entry, every other entry the event thread.
void PutEntryTable(std::vector<uint8_t>& image, uint32_t function, uint32_t start, uint32_t event) {
    for (uint32_t entry = 0; entry < 32; ++entry) {
        Put16(image, function * 64 + entry * 2, (entry == kStartRequestEntry ? start : event) / 4);
    }
}

std::string Record(int32_t type, uint32_t address, const uint8_t* data, size_t count) {
    const uint32_t length = static_cast<uint32_t>(count) + 3;
    uint32_t sum = length + (address >> 8) + (address & 0xFF);
    char text[16];
    std::snprintf(text, sizeof text, "S%d%02X%04X", type, length, address);
    std::string line = text;
    for (size_t k = 0; k < count; ++k) {
        std::snprintf(text, sizeof text, "%02X", data[k]);
        line += text;
        sum += data[k];
    }
    std::snprintf(text, sizeof text, "%02X\n", ~sum & 0xFF);
    return line + text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: etpu_toggle_generator <output .srec>\n");
        return 1;
    }
    std::vector<uint8_t> image(kImageEnd, 0);
    for (const Thread& thread : Threads()) {
        uint32_t address = thread.address;
        for (const Instruction& i : thread.code) {
            uint32_t word = 0;
            if (!Assemble(i.format, i.values, i.raws, i.cracks, i.crackedRaws, word)) {
                return 1;
            }
            Put32(image, address, word);
            address += 4;
        }
    }
    PutEntryTable(image, 0, kToggleStart, kToggleMatch);
    PutEntryTable(image, 1, kCounterStart, kCounterEdge);

    std::string text = Record(0, 0, reinterpret_cast<const uint8_t*>("etpu_toggle"), 11);
    // The unused part of the tables and the gap before the code stay unwritten.
    for (uint32_t at = 0; at < kImageEnd; at += 16) {
        if (at >= 128 && at < kToggleStart) {
            continue;
        }
        text += Record(1, at, image.data() + at, 16);
    }
    text += Record(9, 0, nullptr, 0);

    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "etpu_toggle: unable to write %s\n", argv[1]);
        return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
