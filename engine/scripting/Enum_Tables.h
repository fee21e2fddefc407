#pragma once
// The enumeration tables of the script language. An argument of enumeration type is written as a name;
// one static table holds every name with its 32-bit value, in rows grouped by enumeration type and by
// the script kinds in which the row applies, so that one type can name different things for different
// targets (REG_PC is a different register in a TPU, an MC33816 and a CPU32 script). The parser resolves
// names through these rows and the project writer and messages turn values back into names.

#include <cstdint>
#include <span>

// The kind of file a parser reads; a target's scripts take its target type's kind.
namespace script_kind {
constexpr int32_t BUILD_SCRIPT = 1;
constexpr int32_t PROJECT_FILE = 2;
constexpr int32_t SIM33816 = 3;
constexpr int32_t TPU_SIM = 4;
constexpr int32_t ETPU_SIM = 5; // also the eTPU test bed
constexpr int32_t ETPU_DBG = 6;
constexpr int32_t SIM12 = 7;
constexpr int32_t SIM32 = 8;
constexpr int32_t SIM_PPC = 9;
constexpr int32_t BDM32 = 10;
constexpr int32_t DBG_PPC = 11;
constexpr int32_t TEST_BED = 12; // the CPU32 and PowerPC test beds
} // namespace script_kind

// An enumeration type is also the argument-type code of its arguments.
constexpr uint32_t kEnumTypeBase = 0x10000000;
constexpr uint32_t kEnumTypeLast = kEnumTypeBase + 0x24;

enum Enum_Type : uint32_t {
    ENUM_REG1 = kEnumTypeBase + 1,
    ENUM_REG4 = kEnumTypeBase + 2,
    ENUM_REG5 = kEnumTypeBase + 3,
    ENUM_REG8 = kEnumTypeBase + 4,
    ENUM_REG16 = kEnumTypeBase + 5,
    ENUM_REG24 = kEnumTypeBase + 6,
    ENUM_REG32 = kEnumTypeBase + 7,
    ENUM_TARGET_TYPE = kEnumTypeBase + 9,
    ENUM_TARGET_SUB_TYPE = kEnumTypeBase + 10,
    ENUM_ADDRESS_SPACE = kEnumTypeBase + 11,
    ENUM_ACCESS_KIND = kEnumTypeBase + 12,
    ENUM_DUMP_FORMAT = kEnumTypeBase + 13,
    ENUM_DUMP_OPTION = kEnumTypeBase + 14,
    ENUM_FILE_COMPARE = kEnumTypeBase + 15,
    ENUM_TRACE_KIND = kEnumTypeBase + 16,
    ENUM_TRACE_FORMAT = kEnumTypeBase + 17,
    ENUM_STRING_KEY = kEnumTypeBase + 18,
    ENUM_U32_KEY = kEnumTypeBase + 19,
    ENUM_U96_KEY = kEnumTypeBase + 20,
    ENUM_WINDOW_KIND = kEnumTypeBase + 21,
    ENUM_SECTION = kEnumTypeBase + 22,
    ENUM_CODE_TAG_MODE = kEnumTypeBase + 23,
    ENUM_SRC_BKPNT = kEnumTypeBase + 24,
    ENUM_SRC_BKPNT_B = kEnumTypeBase + 25,
    ENUM_TIME_UNIT = kEnumTypeBase + 26,
    ENUM_CONDITION = kEnumTypeBase + 27,
    ENUM_COMPARE = kEnumTypeBase + 28,
    ENUM_SCOPE = kEnumTypeBase + 29,
    ENUM_FAILURE_KIND = kEnumTypeBase + 30,
    ENUM_TOLERANCE = kEnumTypeBase + 31,
    ENUM_MC33816_PIN = kEnumTypeBase + 32,
    ENUM_MC33816_NODE = kEnumTypeBase + 33,
    ENUM_INJECTOR = kEnumTypeBase + 34,
    ENUM_MC33816_FAULT = kEnumTypeBase + 35,
};

struct Enum_Entry {
    const char* name;
    uint32_t value;
};

constexpr int32_t kEnumKindSlots = 13;
constexpr int32_t kEnumMaxEntries = 300;
constexpr uint32_t kEnumRowCount = 39;

struct Enum_Row {
    uint32_t type;
    // Ends at the first 0.
    int32_t kinds[kEnumKindSlots];
    // Ends at its last entry or at the first entry without a name.
    std::span<const Enum_Entry> entries;
    // 1 lets two entries share a value.
    uint8_t duplicatesAllowed;
};

extern const Enum_Row g_enumRows[kEnumRowCount];
extern const uint32_t g_enumRowCount;

bool EnumRowHasKind(const Enum_Row& row, int32_t kind);

// Name to value, letter case significant: the rows of the type that apply in kind are searched in
// table order and the first entry of that name gives the value. 0 when found, 1 otherwise.
int32_t LookupEnumValue(uint32_t type, int32_t kind, const char* name, uint32_t& value,
                        std::span<const Enum_Row> table = g_enumRows);

// Value to name in the first row of the type that applies in kind; entries sharing a value give the
// first name. Null when there is none.
const char* FindEnumStr(uint32_t type, uint32_t value, int32_t kind,
                        std::span<const Enum_Row> table = g_enumRows);

// As FindEnumStr, but a missing name is an internal error and gives the empty text.
const char* LookupEnumStr(uint32_t type, uint32_t value, int32_t kind,
                          std::span<const Enum_Row> table = g_enumRows);

// A target sub-type by name, ignoring letter case and the rows' kinds. 0 and the value for exactly one
// match; 1 for none; several are an internal error and 1.
int32_t LookupBuildEnum(const char* name, uint32_t& value, std::span<const Enum_Row> table = g_enumRows);

// In every row that does not allow duplicates no two entries may share a value or a name (ignoring
// case); a violation is a fatal internal error.
void CheckEnumTables(std::span<const Enum_Row> table = g_enumRows);
