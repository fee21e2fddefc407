#pragma once
// The microcore's static instruction description: the crack list, where each operand field sits, the
// execution order of sub-instructions, the register codes, the pin-to-node table and the wait and jump
// conditions. Sub-instructions are named by id (their rank in the standard order table) and condition
// evaluators by id, so this library carries no simulator code: the target binds both to its own
// operations once.

#include <cstddef>
#include <cstdint>
#include <span>

// Sub-instruction ids; in the standard order table an id is its own rank.
enum Spd816SubInstr : int32_t {
    SI_READ_OP1 = 0,  // 0 to 31: op1 := register code n
    SI_READ_OP2 = 32, // 32 to 39: op2 := register code n
    SI_READ_IMMEDIATE_OP2 = 40,
    SI_START_SHIFT_OPERAND = 41,
    SI_UNKNOWN_OPCODE = 42,
    SI_UNLOADED_CODE = 43,
    SI_DFSCT = 44,
    SI_STOS,
    SI_STGN,
    SI_STDCCTL,
    SI_STDM,
    SI_LDCD,
    SI_CWEF,
    SI_CWER,
    SI_WAIT,
    SI_JMPF,
    SI_JMPR,
    SI_JARF,
    SI_JARR,
    SI_JTSF,
    SI_JTSR,
    SI_JSRF,
    SI_JSRR,
    SI_JCRF,
    SI_JCRR,
    SI_RFS,
    SI_LDJR1,
    SI_LDJR2,
    SI_JOSLF,
    SI_JOSLR,
    SI_RSTSL,
    SI_JOCF,
    SI_JOCR,
    SI_JOIDF,
    SI_JOIDR,
    SI_ICONF,
    SI_REQI,
    SI_IRET,
    SI_STIRQ,
    SI_CP,
    SI_LDIRL,
    SI_LDIRH,
    SI_ADD,
    SI_AND,
    SI_OR,
    SI_XOR,
    SI_NOT,
    SI_SUB,
    SI_MUL,
    SI_SWAP,
    SI_TOC2,
    SI_TOINT,
    SI_STAL,
    SI_SH32L,
    SI_SH32R,
    SI_SHL,
    SI_SHL8,
    SI_SHLI,
    SI_SHLS,
    SI_SHLSI,
    SI_SHR,
    SI_SHR8,
    SI_SHRI,
    SI_SHRS,
    SI_SHRSI,
    SI_LOAD,
    SI_STORE,
    SI_SLAB,
    SI_STAB,
    SI_STF,
    SI_STCRB,
    SI_STSRB,
    SI_RSTREG,
    SI_STCRT,
    SI_WRITE_RESULT = 112, // 112 to 143: register code n := result
    SI_COUNT = 144,
    SI_NONE = -1,
};
static_assert(SI_STCRT == 111, "the operations end where the result writes begin");

// Condition evaluators of the microcore target.
enum Spd816Evaluator : int32_t {
    EVAL_UNSUPPORTED = 0,
    EVAL_TERMINAL_COUNT = 1,
    EVAL_START = 2,
    EVAL_BOOST_VOLTAGE = 3,
    EVAL_OWN_CURRENT = 4,
    EVAL_COUNT = 5,
};

constexpr int32_t kSpd816MaxFields = 10;

struct Spd816OpcodeCrack {
    uint16_t mask;
    uint16_t value;
    const char* mnemonic;
    const char* description;
    int32_t fields[kSpd816MaxFields]; // bit-position rows in operand order, ended by 0
    int32_t operation;                // a sub-instruction id, or SI_NONE
    int32_t instrClass;               // 1 ordinary, 2 reported as a branch
    uint8_t tally;
};

struct Spd816BitPosition {
    int32_t id;
    int32_t bit;
    uint16_t mask;
    uint8_t sharesBits;
};

struct Spd816PinToNode {
    const char* name;
    int32_t pin;
    int32_t node;
    int32_t type;
};

struct Spd816Condition {
    const char* mnemonic;
    const char* name;
    int32_t parameter;
    int32_t evaluator; // Spd816Evaluator
};

constexpr int32_t kSpd816CrackRows = 73;
constexpr int32_t kSpd816InstructionSetSize = 93;
constexpr int32_t kSpd816BitPositionRows = 61;
constexpr int32_t kSpd816OrderRows = 144;
constexpr int32_t kSpd816PinRows = 27;
constexpr int32_t kSpd816ConditionRows = 64;
constexpr int32_t kSpd816RegisterCodes = 32;
constexpr int32_t kSpd816NoPin = 28;
constexpr uint16_t kSpd816BreakpointOpcode = 0x1400;
constexpr uint16_t kSpd816UnloadedOpcode = 0x1401;

extern const Spd816OpcodeCrack g_spd816OpcodeCrackList[kSpd816CrackRows];
extern const Spd816BitPosition g_spd816BitPostionTable[kSpd816BitPositionRows];
extern const int32_t g_spd816SubInstrOrderTable[kSpd816OrderRows];
extern const int32_t g_spd816SrcRegTable[40];
extern const int32_t g_spd816DstRegTable[32];
extern const Spd816PinToNode g_spd816PinToNodeTable[kSpd816PinRows];
extern const Spd816Condition g_spd816ConditionTable[kSpd816ConditionRows];
extern const int32_t conditionListSize;
extern const char* const g_spd816RegisterNames[kSpd816RegisterCodes];

// The tables one manager checks and answers from; tests hand in broken copies.
struct Spd816TableSet {
    std::span<const Spd816OpcodeCrack> crackList;
    std::span<const Spd816BitPosition> bitPositions;
    std::span<const int32_t> order;
    std::span<const Spd816PinToNode> pins;
    std::span<const Spd816Condition> conditions;
    int32_t conditionCount;

    static Spd816TableSet Standard();
};

class Spd816TableMgr {
public:
    // Runs the self-check; every failure but a duplicate pair and the coverage sum is fatal.
    explicit Spd816TableMgr(const Spd816TableSet& set);

    // The first row, in table order, that decodes the opcode; null when none does.
    const Spd816OpcodeCrack* FindCrackRow(uint16_t opcode) const;
    int32_t FieldBit(int32_t field) const;
    uint16_t FieldMask(int32_t field) const;
    bool FieldSharesBits(int32_t field) const;
    // (opcode >> bit) & mask of the field.
    uint32_t FieldValue(int32_t field, uint16_t opcode) const;
    // The condition-table row of condition 0 to 63; any other number is fatal.
    const Spd816Condition& FindWaitRow(int32_t index) const;

    // 0 for a pin 0 to 26, else 1 after an internal-error report.
    int32_t CheckPinAndWarn(int32_t pin) const;
    int32_t PinNode(int32_t pin) const;
    int32_t PinType(int32_t pin) const;
    const char* PinName(int32_t pin) const;
    // The pin whose node is the chip signal, or kSpd816NoPin.
    int32_t PinFromNode(int32_t node) const;

    // The execution rank of a sub-instruction id: its row in the order table; 0 after an internal error
    // when it has none.
    int32_t OrderRank(int32_t subInstr) const;

    int32_t DecodedCount() const { return m_decoded; }
    int32_t CoveragePercent() const { return m_coverage; }
    int32_t TallyCount() const { return m_tally; }
    int32_t CrackRowCount() const { return static_cast<int32_t>(m_set.crackList.size()); }
    const Spd816TableSet& Tables() const { return m_set; }

private:
    void CheckCrackTable();

    Spd816TableSet m_set;
    int32_t m_decoded = 0;
    int32_t m_coverage = 0;
    int32_t m_tally = 0;
};

// The one global manager, built and checked before the program's main entry.
const Spd816TableMgr& TheSpd816Tables();
