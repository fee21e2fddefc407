/*
 * Turns the names used in scripts and project files into numbers and back by linear search over
 * one constant table. The arrays hold name and value pairs, and g_enumRows ties each array to an
 * enumeration type and the script kinds where it applies. A lookup first picks rows by type and
 * kind, then scans their entries until one matches or the named entries end. LookupBuildEnum
 * differs: it looks at the target sub-type rows alone and counts matches across all of them.
 * CheckEnumTables tests the uniqueness that unambiguous lookups depend on. The table is constant,
 * so lookups share no mutable state and can run in any order.
 */
#include "engine/scripting/Enum_Tables.h"

#include "common/Screen.h"
#include "common/Text.h"

#include <cstring>

namespace {

// Entries of the rows below, one array per row in table order.
constexpr Enum_Entry kRow1[] = {
    {"WINDOW_LAYOUT", 0x0}, {"SETTINGS", 0x1},      {"IDE", 0x2},       {"MCU", 0x3},
    {"TOP_TARGET", 0x4},    {"TOP_MEMORY", 0x6},    {"BKPNT_MGR", 0x7}, {"MEM_TOOL_DLG", 0x5},
    {"TIME", 0x8},          {"BDM_INTERFACE", 0x9}, {"TOP_TRACE", 0xA}, {"COMPLEX_BKPNTS", 0xB},
};
// Values start at 1, so 0 has no name here: FindEnumStr gives null for it and LookupEnumStr
// reports an internal error.
constexpr Enum_Entry kRow2[] = {
    {"ALWAYS_PASS", 0x1},
    {"FAIL_ON_TIMEOUT", 0x2},
    {"FAIL_ON_TAG", 0x3},
};
// Shares three names with kRow4 but gives them other numbers, which is why the two are separate
// enumeration types. The value 4 reads back as BKPNT_SRC under ENUM_SRC_BKPNT_B and as BKPNT_ADDR
// under ENUM_SRC_BKPNT, so a caller must pass the type that matches where the value came from.
constexpr Enum_Entry kRow3[] = {
    {"BKPNT_SRC", 0x4},
    {"BKPNT_ASM", 0x5},
    {"BKPNT_SCRIPT", 0xA},
};
// BKPNT_ADDR exists in this type alone; looking it up under ENUM_SRC_BKPNT_B fails with 1.
// BKPNT_SCRIPT is 5 here and 0xA in kRow3.
constexpr Enum_Entry kRow4[] = {
    {"BKPNT_SRC", 0x2},
    {"BKPNT_ASM", 0x3},
    {"BKPNT_ADDR", 0x4},
    {"BKPNT_SCRIPT", 0x5},
};
// Applies in project files as well as in the target script kinds 3 to 11, so a time unit has the
// same number in both.
constexpr Enum_Entry kRow5[] = {
    {"US", 0x0},
    {"NS", 0x1},
    {"PS", 0x2},
};
// Entries need not be in value order, as PC (1) after ACTIVE_CHAN (2) shows: lookups compare the
// value field and never use the position in the array as an index.
constexpr Enum_Entry kRow6[] = {
    {"INVALID", 0x0},   {"ACTIVE_CHAN", 0x2}, {"PC", 0x1},         {"HSR", 0x3},
    {"ENTRY", 0x4},     {"CHAN_FLAG", 0x5},   {"PRAM24", 0x6},     {"PRAM1", 0x7},
    {"INPUT_PIN", 0x8}, {"OUTPUT_PIN", 0x9},  {"TCRCLK_PIN", 0xA},
};
// INVALID is also an entry of kRow6. That is no clash, because the rows have different types and
// uniqueness is required within one row, not across the table.
constexpr Enum_Entry kRow7[] = {
    {"INVALID", 0x0}, {"NOT_EQUAL", 0x1},  {"GREATER_EQUAL", 0x2}, {"GREATER", 0x3},
    {"EQUAL", 0x4},   {"LESS_EQUAL", 0x5}, {"LESS", 0x6},
};
// Keys of project settings grouped under the string type. The values 0x290 to 0x294 reappear in
// kRow24 as dump formats, for example DIS_ASM_NAME and DIS_ASM are both 0x290, so a change to one
// side breaks that correspondence.
constexpr Enum_Entry kRow8[] = {
    {"WINDOW_STRING0_NAME", 0x2E3},
    {"WINDOW_FILE_NAME", 0x2E4},
    {"WORKSHOP_NAME", 0x2F3},
    {"FONT_INFO", 0x2F7},
    {"VREX_BUILD_NAME", 0x2A2},
    {"OLD_WATCHES", 0x2F8},
    {"OLD_SEARCHES", 0x2F9},
    {"CODE_NAME", 0x285},
    {"SCRIPT_NAME", 0x286},
    {"SCRIPT_REPORT_NAME", 0x287},
    {"SCRIPT_STARTUP", 0x284},
    {"VECTOR_NAME", 0x288},
    {"BUILD_NAME", 0x289},
    {"BEHAVIOR_SAVE_NAME", 0x28A},
    {"MASTER_BEHAVIOR_NAME", 0x28B},
    {"COVERAGE_NAME", 0x28C},
    {"TRACE_NAME", 0x28D},
    {"SYM_TABLE_NAME", 0x28E},
    {"CODE_REPORT_NAME", 0x28F},
    {"DIS_ASM_NAME", 0x290},
    {"IMAGE_NAME", 0x293},
    {"SRECORD_NAME", 0x291},
    {"IHEX_NAME", 0x292},
    {"CSTRUCT_NAME", 0x294},
    {"REG_VREX_BUILD_DEFINE", 0x2A5},
    {"SEARCH_LIST", 0x2A6},
    {"FIND_STRING", 0x2CF},
    {"DIS", 0x2FA},
};
// The longest row, with 201 entries, against the stated limit kEnumMaxEntries of 300. Most keys
// run upwards from 0x2BE4, but the row also holds keys around 0x2xx and the four BDM_INTERFACE
// entries with 0 to 3. All of them share one number space, so a new key must differ from every
// value in the row, the small ones included.
constexpr Enum_Entry kRow9[] = {
    {"CONTINUOUS_VERIFY_ON", 0x2BE4},
    {"BEHAVIOR_FAILURE_CLEAR_ON_RESET", 0x2BE5},
    {"ALERT_ON_BEHAVIOR_FAILURE", 0x2BE6},
    {"SCRIPT_FAILURE_ON", 0x2BE7},
    {"SCRIPT_FAILURE_CLEAR_ON_RESET", 0x2BE8},
    {"ALERT_ON_OBSOLETE_SET_FREQ_SCRIPT", 0x2BE9},
    {"ALERT_ON_SCRIPT_FAILURE", 0x2BEA},
    {"ALERT_ON_VERIFICATION_ERROR", 0x2BEB},
    {"ALERT_ON_BAD_AT_TIME_SCRIPT", 0x2BEC},
    {"SCRIPT_REREAD_ON_RESET", 0x2BED},
    {"RE_WRITE_CODE_ON_RESET", 0x2BEE},
    {"ALERT_ON_BAD_U32_SCRIPT", 0x2BEF},
    {"ALERT_ON_BAD_U24_SCRIPT", 0x2BF0},
    {"ALERT_ON_BAD_U16_SCRIPT", 0x2BF1},
    {"ALERT_ON_BAD_WR_SCRIPT", 0x2BF2},
    {"ALERT_ON_CODE_LOAD_FAILURE", 0x2BF3},
    {"ALERT_ON_VECTOR_LOAD_FAILURE", 0x2BF4},
    {"ALERT_ON_COVERAGE_FAILURE", 0x2BF5},
    {"ALERT_ON_INVALID_WAIT_TIME", 0x2BF6},
    {"ALERT_ON_NON_ASCII_SCRIPT", 0x2BF7},
    {"ALERT_ON_PRINT_PASS_SCRIPT", 0x2BF8},
    {"ALERT_ON_MISSING_SOURCE", 0x2BF9},
    {"ALERT_ON_BUS_ERROR", 0x2BFA},
    {"ALERT_ON_ADDR_ERROR", 0x2BFB},
    {"ALERT_ON_BKPNT_INSTR", 0x2BFC},
    {"ALERT_ON_PRIV_VIOL", 0x2BFD},
    {"ALERT_ON_FRAME_ERROR", 0x2BFE},
    {"ALERT_ON_BAD_BCD_NUM", 0x2BFF},
    {"ALERT_ON_ZERO_IARB", 0x2C00},
    {"ALERT_ON_DUPLICATE_IARB", 0x2C01},
    {"ALERT_ON_DOUBLE_BUS_FAULT", 0x2C02},
    {"ALERT_ON_CHK_CHK2", 0x2C03},
    {"ALERT_ON_BAD_CHK2_CMP2_PAIR", 0x2C04},
    {"ALERT_ON_ILLEGAL_INSTR", 0x2C05},
    {"ALERT_ON_ILLEGAL_ILLEGAL", 0x2C06},
    {"ALERT_ON_A_F_LINE_FAULT", 0x2C07},
    {"ALERT_ON_ZERO_DIVIDE", 0x2C08},
    {"MC33816_ALERT_ON_UN_INIT_JUMP_REG", 0x2C09},
    {"MC33816_ALERT_ON_UN_INIT_SUBROUTINE_RTN_REG", 0x2C0A},
    {"MC33816_ALERT_ON_UN_INIT_BASE_ADDR_REG", 0x2C0B},
    {"MC33816_ALERT_ON_OUT_OF_BOUNDS_RAM_ACCESS", 0x2C0C},
    {"MC33816_ALERT_ON_OUT_OF_BOUNDS_CODE_ACCESS", 0x2C0D},
    {"MC33816_ALERT_ON_INVALID_OPCODE", 0x2C0E},
    {"MC33816_ALERT_ON_WR_CTRL_BITS_WHEN_RD_ONLY", 0x2C0F},
    {"MC33816_ALERT_ON_AR_REGISTER_WR", 0x2C10},
    {"MC33816_ALERT_ON_NEW_OP_WHILE_STILL_BUSY", 0x2C11},
    {"MC33816_ALERT_MH_ML_ACCESS_WHILE_STILL_BUSY", 0x2C12},
    {"MC33816_ALERT_SHIFT_VALUE_OUT_OF_RANGE", 0x2C13},
    {"MC33816_ALERT_ON_ALU_WRITE_OF_SHIFTER_DST", 0x2C14},
    {"MC33816_ALERT_ON_UN_INIT_WAIT_TABLE_ROW", 0x2C15},
    {"MC33816_ALERT_ON_UN_INIT_TIMER", 0x2C16},
    {"MC33816_ALERT_ON_DISABLED_START_PINS", 0x2C17},
    {"MC33816_ALERT_ON_WAITING_FOR_UNWRITTEN_DAC", 0x2C18},
    {"MC33816_ALERT_ON_WAITING_FOR_UNSETTLED_DAC", 0x2C19},
    {"MC33816_ALERT_ON_WAITING_FOR_UNSETTLED_OPAMP", 0x2C1A},
    {"MC33816_ALERT_ON_BAD_CREATE_WAIT_TABLE_ROW", 0x2C1B},
    {"MC33816_ALERT_ON_REQI_ON_INTR_ACTIVE", 0x2C1C},
    {"MC33816_ALERT_ON_IRET_ON_NO_INTR_ACTIVE", 0x2C1D},
    {"MC33816_ALERT_ON_SECOND_START_INTR_BEFORE_FIRST_DONE", 0x2C1E},
    {"MC33816_ALERT_ON_UNWRITTEN_ISR_HANDER_ADDR", 0x2C1F},
    {"MC33816_ALERT_ON_BAD_SHORTCUT", 0x2C20},
    {"MC33816_ALERT_ON_CLOCK_FAULT", 0x2C21},
    {"MC33816_ALERT_ON_EXE_NOT_ENABLED", 0x2C22},
    {"MC33816_ALERT_ON_SECOND_CORE_DISABLED", 0x2C23},
    {"MC33816_ALERT_ON_CODE_WIDTH_TOO_SMALL", 0x2C24},
    {"MC33816_ALERT_ON_CHECKSUM_FAILURE", 0x2C25},
    {"MC33816_ALERT_ON_VBOOST_OVERVOLTAGE", 0x2C26},
    {"TPU_RAM_RESET_ON_RESET", 0x2C27},
    {"TPU_RAM_RANDOM_ON_RESET", 0x2C28},
    {"TPU_ALERT_ON_BAD_PAR_RAM_ACCESS", 0x2C29},
    {"TPU_ALERT_ON_WMER_N_PLUS_1", 0x2C2A},
    {"TPU_ALERT_ON_READ_MER_N_PLUS_2", 0x2C2B},
    {"TPU_ALERT_ON_BAD_SUB_RTN", 0x2C2C},
    {"TPU_ALERT_ON_TCRX_RD_WR", 0x2C2D},
    {"TPU_ALERT_ON_MULTIPLE_ENTRY_BANK_WRITES", 0x2C2E},
    {"TPU_ALERT_ON_BANK_ROLLOVER", 0x2C2F},
    {"TPU_VECTOR_REREAD_ON_RESET", 0x2C30},
    {"TPU_ALERT_ON_HSR_SET_WHEN_SET", 0x2C31},
    {"TPU_ALERT_ON_LSR_SET_WHEN_SET", 0x2C32},
    {"ETPU_ALERT_ON_ETPU2_CODE_ETPU1_MODEL", 0x2C33},
    {"ETPU_ALERT_ON_ALUOP_ALUOPI_ILLEGAL", 0x2C34},
    {"ETPU_ALERT_ON_B_BUS_IGNORED", 0x2C35},
    {"ETPU_ALERT_ON_SEMAPHORE_LOCKED", 0x2C36},
    {"ETPU_ALERT_ON_RESERVED_FIELD", 0x2C37},
    {"ETPU_ALERT_ON_INVALID_ENTRY", 0x2C38},
    {"ETPU_ALERT_ON_ENTRY_MISMATCH", 0x2C39},
    {"ETPU_ALERT_ON_INVALID_PRAM_ACCESS", 0x2C3A},
    {"ETPU_ALERT_ON_INVALID_OPCODE_FETCH", 0x2C3B},
    {"ETPU_ALERT_ON_BAD_CALL_RETURN", 0x2C3C},
    {"ETPU_ALERT_ON_DOUBLE_CALL", 0x2C3D},
    {"ETPU_ALERT_ON_SET_MRLE_WITH_MRL_SET", 0x2C3E},
    {"ETPU_ALERT_ON_UN_INITIALIZED_UDCM", 0x2C3F},
    {"ETPU_ALERT_ON_RACE_CONDITION", 0x2C40},
    {"ETPU_ALERT_ON_BAD_TCR2CTL", 0x2C41},
    {"ETPU_ALERT_ON_BAD_TCR1CTL", 0x2C42},
    {"ETPU_ALERT_ON_OUTPUT_PIN_EVENT", 0x2C43},
    {"ETPU_ALERT_ON_BAD_OFFDATAR_WR", 0x2C44},
    {"ETPU_ALERT_ON_BAD_MEM_SIZE", 0x2C45},
    {"ETPU_ALERT_ON_CIN_IGNORED", 0x2C46},
    {"ETPU_ALERT_ON_LAST_IPH_AND_HOLD_TOGETHER", 0x2C47},
    {"ETPU_ALERT_ON_IPH_AND_TICKS", 0x2C48},
    {"ETPU_ALERT_ON_IPH_THEN_TICKS", 0x2C49},
    {"ETPU_ALERT_ON_IPH_THEN_LAST", 0x2C4A},
    {"ETPU_ALERT_ON_TPR_LAST_DOUBLE_SET", 0x2C4B},
    {"ETPU_ALERT_ON_ANGLE_OVERFLOW", 0x2C4C},
    {"ETPU_ALERT_ON_AM_CHANGED_ON_GTBE_SET", 0x2C4D},
    {"ETPU_ALERT_ON_TCR2CTL_CH0_IPAC_MISMATCH", 0x2C4E},
    {"ETPU_ALERT_ON_MAC_BAD_ACCESS", 0x2C4F},
    {"ETPU_ALERT_ON_MAC_SAMPLE_FLAGS", 0x2C50},
    {"ETPU_ALERT_ON_EARLY_MACH_ACCESS", 0x2C51},
    {"ETPU_ALERT_ON_MAC_BAD_BINV_CIN_COMBO", 0x2C52},
    {"ETPU_TCRX_ZERO_ON_RESET", 0x2C53},
    {"ETPU_TCRX_RANDOM_ON_RESET", 0x2C54},
    {"ETPU_REGS_ZERO_ON_RESET", 0x2C55},
    {"ETPU_REGS_RANDOM_ON_RESET", 0x2C56},
    {"ETPU_ALERT_ON_WRITING_READ_ONLY_TCR1", 0x2C57},
    {"ETPU_ALERT_ON_WRITING_READ_ONLY_TCR2", 0x2C58},
    {"ETPU_ALERT_ON_TCR1_CLIENT_AND_ANGLE_MODE", 0x2C59},
    {"ETPU_ALERT_ON_TCR2_CLIENT_AND_ANGLE_MODE", 0x2C5A},
    {"ETPU_ALERT_ON_INVALID_RESOURCE_SERVER", 0x2C5B},
    {"ELF_FILE_LOAD_GLOBAL_DATA", 0x2C5C},
    {"BDM_ACCESS_WHEN_FREE_RUNNING", 0x2C5D},
    {"BDM_BYPASS_READ_ENABLED", 0x2C5E},
    {"BDM_BYPASS_WRITE_ENABLED", 0x2C5F},
    {"ALERT_ON_BDM_PORT_ERROR", 0x2C60},
    {"ALERT_ON_LOW_BDM_FREQ", 0x2C61},
    {"ETPU_DBG_CACHE_CODE", 0x2C62},
    {"ETPU_DBG_CACHE_DATA", 0x2C63},
    {"ETPU_DBG_CACHE_CTRL", 0x2C64},
    {"IDE_UPDATE_WHILE_RUNNING", 0x2C65},
    {"VIEW_TOOLBAR", 0x2C66},
    {"VIEW_STATUSBAR", 0x2C67},
    {"DRAW_COVERAGE_ON", 0x2C68},
    {"POP_TO_HALTED_TARGET_WORKSHOP", 0x2C69},
    {"IDE_AUTO_OPEN_SRC_WIN", 0x2C6A},
    {"DEFAULT_TRACE_PARSEABLE", 0x2C6B},
    {"IDE_VIEW_ANGLE", 0x2C6C},
    {"IDE_USE_GNU_CPP", 0x2C6D},
    {"MEM_WIN_BASE_ADDR_HEX", 0x2C6E},
    {"MEM_WIN_CURSER_ADDR_HEX", 0x2C6F},
    {"MEM_WIN_STEP_MULTIPLE_HEX", 0x2C70},
    {"MEM_WIN_TOOTH_MULTIPLE_HEX", 0x2C71},
    {"ACTIVE_WORKSHOP", 0x2F1},
    {"STEP_ASM_MULTIPLE", 0x2F5},
    {"REG_TOOTH_MULTIPLE", 0x2F6},
    {"WORKSHOP_BUTTON_MASK", 0x2F2},
    {"WORKSHOP_TARGET", 0x2F4},
    {"ACTIVE_TARGET", 0x2A7},
    {"TIMER_START_ADDRESS", 0x2B2},
    {"TIMER_STOP_ADDRESS", 0x2B3},
    {"ANGLE_DELTA", 0x2B9},
    {"ANGLE_ABS", 0x2BA},
    {"ANGLE_LAST_CMD", 0x2BB},
    {"SCOPE_SEL_CHAN", 0x2E7},
    {"SCOPE_TIME_OPTION", 0x2E8},
    {"SCOPE_IS_SCROLL", 0x2E9},
    {"SCOPE_FIRST_CHAN", 0x2EA},
    {"SCOPE_SEL_CURSOR_NUM", 0x2ED},
    {"BV_DISPLAY", 0x2EE},
    {"LAST_ADDR_BKPNT", 0x2B1},
    {"INDEX", 0x2BF},
    {"MT_FUNC_CODE", 0x2C0},
    {"ENDIAN", 0x2C1},
    {"ADDRESS", 0x2C2},
    {"SIZE", 0x2C3},
    {"IS_ADDRESS", 0x2C4},
    {"IS_BYTES", 0x2C5},
    {"IS_MODE", 0x2C6},
    {"IS_SYM", 0x2C7},
    {"IS_PRAGMA", 0x2C8},
    {"IS_BLANKS", 0x2C9},
    {"IMAGE_OPTION", 0x2CA},
    {"C_STRUCT_OPTION", 0x2CB},
    {"C_STRUCT_ADDR", 0x2CC},
    {"C_STRUCT_HEX", 0x2CD},
    {"FIND_OPTION", 0x2CE},
    {"FIND_BYTE", 0x2D0},
    {"IS_IGNORE_CASE", 0x2D1},
    {"FILL_OPTION", 0x2D2},
    {"IS_VERIFY", 0x2D4},
    {"VALUE", 0x2D3},
    {"GOTO_DELTA", 0x2BC},
    {"GOTO_ABS", 0x2BD},
    {"GOTO_OPTION", 0x2BE},
    {"REG_TOP_TARGET_HW_GO_MODE", 0x271},
    {"REG_TOP_TARGET_TRACE_OPTIONS", 0x272},
    {"REG_TOP_TARGET_TAB_SPACES", 0x27A},
    {"RTT_LOG_TCRCLK", 0x27B},
    {"RTT_LOG_COUNTERS", 0x27C},
    {"RTT_LOG_ANGLE_MODE", 0x27D},
    {"RTT_LOG_THREADS", 0x27E},
    {"RTT_LOG_CHAN_NODES", 0x27F},
    {"RTT_LOG_THREAD_GROUPS", 0x280},
    {"RTT_MRU_CHAN_GROUP", 0x281},
    {"RTT_ENCODED_CHAN_NODES", 0x282},
    {"REG_ETPU_TEST_INSTR_VAL", 0x247},
    {"BDM_INTERFACE_BUS_WIDTH", 0x1},
    {"BDM_INTERFACE_MEM_WAITS", 0x2},
    {"BDM_INTERFACE_CLOCK_FREQ", 0x3},
    {"BDM_INTERFACE_PLD_REG", 0x0},
    {"XPNT_0", 0x2FB},
};
// These numbers fill gaps in the sequence of kRow9: 0x2EB and 0x2EC fall between SCOPE_FIRST_CHAN
// (0x2EA) and SCOPE_SEL_CURSOR_NUM (0x2ED). The type decides which row is searched, so asking for
// 0x2EB as ENUM_U32_KEY finds nothing. CheckEnumTables does not compare keys across the rows.
constexpr Enum_Entry kRow10[] = {
    {"SCOPE_LFT_TIME", 0x2E5},         {"SCOPE_TIME_WIDTH", 0x2E6},    {"SCOPE_LFT_CURSOR_TIME", 0x2EB},
    {"SCOPE_RHT_CURSOR_WIDTH", 0x2EC}, {"SCOPE_ZOOM_LFT_TIME", 0x2EF}, {"SCOPE_ZOOM_TIME_WIDTH", 0x2F0},
};
// Runs without a gap from 0x0 to 0x91, giving 146 window kinds. The target is part of the name, so
// one row serves all targets: the source window is 0x0 for MC33816 and 0x20 for ETPU_SIM.
constexpr Enum_Entry kRow11[] = {
    {"MC33816_SOURCE_ID", 0x0},
    {"MC33816_SCRIPT_ID", 0x1},
    {"MC33816_WATCH_ID", 0x2},
    {"MC33816_LOCAL_ID", 0x3},
    {"MC33816_TIMERS_ID", 0x4},
    {"MC33816_MEM_ID", 0x5},
    {"MC33816_CFG_ID", 0x6},
    {"MC33816_REG_ID", 0x7},
    {"MC33816_IO_PINS_ID", 0x8},
    {"MC33816_ASM_TRACE_ID", 0x9},
    {"MC33816_LOGIC_ID", 0xA},
    {"MC33816_WAIT_TABLE_ID", 0xB},
    {"MC33816_DC_DC_CVTR_ID", 0xC},
    {"MC33816_INJECTOR_ID", 0xD},
    {"TPU_SIM_SOURCE_ID", 0xE},
    {"TPU_SIM_SCRIPT_ID", 0xF},
    {"TPU_SIM_SCRIPT_ISR_ID", 0x10},
    {"TPU_SIM_WATCH_ID", 0x11},
    {"TPU_SIM_LOCAL_ID", 0x12},
    {"TPU_SIM_TIMERS_ID", 0x13},
    {"TPU_SIM_MEM_ID", 0x14},
    {"TPU_SIM_CONFIG_ID", 0x15},
    {"TPU_SIM_TRACE_ID", 0x16},
    {"TPU_SIM_HOST_ID", 0x17},
    {"TPU_SIM_SCHEDULE_ID", 0x18},
    {"TPU_SIM_SEQUENCE_ID", 0x19},
    {"TPU_SIM_AU_ID", 0x1A},
    {"TPU_SIM_CHANNEL_ID", 0x1B},
    {"TPU_SIM_RAM_ID", 0x1C},
    {"TPU_SIM_VECTOR_ID", 0x1D},
    {"TPU_SIM_THREADS_ID", 0x1E},
    {"TPU_SIM_LOGIC_ID", 0x1F},
    {"ETPU_SIM_SOURCE_ID", 0x20},
    {"ETPU_SIM_SCRIPT_ID", 0x21},
    {"ETPU_SIM_SCRIPT_ISR_ID", 0x22},
    {"ETPU_SIM_WATCH_ID", 0x23},
    {"ETPU_SIM_LOCAL_ID", 0x24},
    {"ETPU_SIM_FRAME_ID", 0x25},
    {"ETPU_SIM_TIMERS_ID", 0x26},
    {"ETPU_SIM_MEM_ID", 0x27},
    {"ETPU_SIM_CFG_ID", 0x28},
    {"ETPU_SIM_TRACE_ID", 0x29},
    {"ETPU_SIM_COUNTERS_ID", 0x2A},
    {"ETPU_SIM_HOST_ID", 0x2B},
    {"ETPU_SIM_SCHEDULE_ID", 0x2C},
    {"ETPU_SIM_AU_ID", 0x2D},
    {"ETPU_SIM_OPCODE_ID", 0x2E},
    {"ETPU_SIM_CHANNEL_ID", 0x2F},
    {"ETPU_SIM_VECTOR_ID", 0x30},
    {"ETPU_SIM_THREADS_ID", 0x31},
    {"ETPU_SIM_LOGIC_ID", 0x32},
    {"ETPU_SIM_CPLX_BKPNT_ID", 0x33},
    {"ETPU_DBG_MEM_ID", 0x34},
    {"ETPU_DBG_SCRIPT_ID", 0x35},
    {"SIM12_SOURCE_ID", 0x36},
    {"SIM12_SCRIPT_ID", 0x37},
    {"SIM12_WATCH_ID", 0x38},
    {"SIM12_LOCAL_ID", 0x39},
    {"SIM12_MEM_ID", 0x3A},
    {"SIM12_REG_ID", 0x3B},
    {"SIM32_SOURCE_ID", 0x3C},
    {"SIM32_SCRIPT_ID", 0x3D},
    {"SIM32_WATCH_ID", 0x3E},
    {"SIM32_LOCAL_ID", 0x3F},
    {"SIM32_TIMERS_ID", 0x40},
    {"SIM32_MEM_ID", 0x41},
    {"SIM32_CFG_ID", 0x42},
    {"SIM32_REG_ID", 0x43},
    {"SIM32_ASM_DUMP_ID", 0x44},
    {"SIM32_ASM_TRACE_ID", 0x45},
    {"SIM32_BUSSES_ID", 0x46},
    {"SIM32_INTR_ID", 0x47},
    {"SIM32_STACK_ID", 0x48},
    {"SIM_PPC_SOURCE_ID", 0x49},
    {"SIM_PPC_SCRIPT_ID", 0x4A},
    {"SIM_PPC_WATCH_ID", 0x4B},
    {"SIM_PPC_LOCAL_ID", 0x4C},
    {"SIM_PPC_TIMERS_ID", 0x4D},
    {"SIM_PPC_MEM_ID", 0x4E},
    {"SIM_PPC_CFG_ID", 0x4F},
    {"SIM_PPC_DUMP_ID", 0x50},
    {"SIM_PPC_TRACE_ID", 0x51},
    {"SIM_PPC_MAIN_REG_ID", 0x52},
    {"SIM_PPC_GP_REG_ID", 0x53},
    {"SIM_PPC_FP_REG_ID", 0x54},
    {"SIM_PPC_DS_REG_ID", 0x55},
    {"DBG_PPC_MEM_ID", 0x56},
    {"DBG_PPC_CFG_ID", 0x57},
    {"BDM32_SOURCE_ID", 0x58},
    {"BDM32_SCRIPT_ID", 0x59},
    {"BDM32_WATCH_ID", 0x5A},
    {"BDM32_LOCAL_ID", 0x5B},
    {"BDM32_TIMERS_ID", 0x5C},
    {"BDM32_MEM_ID", 0x5D},
    {"BDM32_CFG_ID", 0x5E},
    {"BDM32_REG_ID", 0x5F},
    {"BDM32_ASM_DUMP_ID", 0x60},
    {"BDM32_ASM_TRACE_ID", 0x61},
    {"BDM32_HARDWARE_ID", 0x62},
    {"BDM32_INSTRMNT_ID", 0x63},
    {"BDM32_332SIM_MAIN_ID", 0x64},
    {"BDM32_332SIM_PORTS_ID", 0x65},
    {"BDM32_332SIM_CS_ID", 0x66},
    {"BDM32_332QSM_MAIN_ID", 0x67},
    {"BDM32_332QSM_PORT_ID", 0x68},
    {"BDM32_332QSM_QSPI_ID", 0x69},
    {"BDM32_332QSM_SCI_ID", 0x6A},
    {"BDM32_332SRAM_ID", 0x6B},
    {"BDM32_332TPU_MAIN_ID", 0x6C},
    {"BDM32_332TPU_HOST_ID", 0x6D},
    {"BDM32_332TPU_RAM_ID", 0x6E},
    {"BDM32_STACK_ID", 0x6F},
    {"BDM32_336_STDBY_RAM_ID", 0x70},
    {"BDM32_337_ROM_ID", 0x71},
    {"BDM32_336_QADC_MAIN_ID", 0x72},
    {"BDM32_336_QADC_PORTS_ID", 0x73},
    {"BDM32_336_QADC_CHANS_ID", 0x74},
    {"BDM32_CTM4_MAIN_ID", 0x75},
    {"BDM32_CTM4_FCSM_ID", 0x76},
    {"BDM32_CTM4_MCSM_ID", 0x77},
    {"BDM32_CTM4_DASM_ID", 0x78},
    {"BDM32_CTM4_PWM_ID", 0x79},
    {"BDM32_CTM6_MAIN_ID", 0x7A},
    {"BDM32_CTM6_FCSM_ID", 0x7B},
    {"BDM32_CTM6_MCSM_ID", 0x7C},
    {"BDM32_CTM6_SASM_ID", 0x7D},
    {"BDM32_CTM6_DASM_MODE_ID", 0x7E},
    {"BDM32_CTM6_DASM_VALS_ID", 0x7F},
    {"BDM32_RTC_ID", 0x80},
    {"BDM32_PIOSM_ID", 0x81},
    {"BDM32_RAMSM_ID", 0x82},
    {"BDM32_336_TOU_CAN_MAIN_ID", 0x83},
    {"BDM32_336_TOU_CAN_BUFS_ID", 0x84},
    {"BDM32_GPT_MAIN_ID", 0x85},
    {"BDM32_GPT_IC_ID", 0x86},
    {"BDM32_GPT_OC_ID", 0x87},
    {"BDM32_GPT_PA_ID", 0x88},
    {"BDM32_GPT_PWM_ID", 0x89},
    {"TB32_SOURCE_ID", 0x8A},
    {"TB32_SCRIPT_ID", 0x8B},
    {"TB32_LOCAL_ID", 0x8C},
    {"TB32_WATCH_ID", 0x8D},
    {"TB32_CFG_ID", 0x8E},
    {"TB32_DELTA_ID", 0x8F},
    {"TB_ETPU_DELTA_ID", 0x90},
    {"TB_PPC_DELTA_ID", 0x91},
};
// The 16-bit registers of kind 4. REG_TCR1 and REG_TCR2 have the same values in kRow14, but there
// they are 24-bit registers of kinds 5 and 6, so the same name resolves under a different type
// depending on the script kind.
constexpr Enum_Entry kRow12[] = {
    {"REG_PC", 0x1A4},
    {"REG_TCR1", 0x1A0},
    {"REG_TCR2", 0x1A1},
};
// The whole 32-bit P register. Its parts are entries of kRow14, kRow15 and kRow16 under narrower
// types, so the width an argument asks for decides which slice a script may name.
constexpr Enum_Entry kRow13[] = {
    {"REG_P_31_0", 0x1AF},
};
// REG_P is the 24-bit view of the register that REG_P_31_0 names in full. The two have separate
// values, 0x1D3 and 0x1AF, so a value identifies the slice as well as the register.
constexpr Enum_Entry kRow14[] = {
    {"REG_A", 0x1AB},    {"REG_B", 0x1D0},    {"REG_C_REG", 0x1D1}, {"REG_D", 0x1D2},
    {"REG_DIOB", 0x1AC}, {"REG_P", 0x1D3},    {"REG_SR", 0x1AD},    {"REG_ERTA", 0x1CE},
    {"REG_ERTB", 0x1CF}, {"REG_TCR1", 0x1A0}, {"REG_TCR2", 0x1A1},  {"REG_TICK_RATE", 0x1DB},
    {"REG_MACH", 0x1ED}, {"REG_MACL", 0x1EE},
};
// The two 16-bit halves of P are accepted where ENUM_REG16 is expected. REG_P_31_24 is not found
// there, since the byte slices belong to ENUM_REG8.
constexpr Enum_Entry kRow15[] = {
    {"REG_TOOTH_PROGRAM", 0x1DA},
    {"REG_RETURN_ADDR", 0x1C9},
    {"REG_P_31_16", 0x1D9},
    {"REG_P_15_0", 0x1D8},
};
// Byte slices of P are numbered from the low end: REG_P_7_0 is 0x1D4 and REG_P_31_24 is 0x1D7.
constexpr Enum_Entry kRow16[] = {
    {"REG_LINK", 0x1B3},   {"REG_P_31_24", 0x1D7}, {"REG_P_23_16", 0x1D6},
    {"REG_P_15_8", 0x1D5}, {"REG_P_7_0", 0x1D4},
};
// A row with a single register still needs its own type, because the type is what tells a 5-bit
// argument from the wider ones.
constexpr Enum_Entry kRow17[] = {
    {"REG_CHAN", 0x1B4},
};
// Single-bit flags. REG_C_FLAG is named apart from REG_C_REG, the 24-bit register in kRow14.
constexpr Enum_Entry kRow18[] = {
    {"REG_Z", 0x1B8},  {"REG_C_FLAG", 0x1B9}, {"REG_N", 0x1BA},  {"REG_V", 0x1BB},
    {"REG_MZ", 0x1EF}, {"REG_MC", 0x1F0},     {"REG_MN", 0x1F1}, {"REG_MV", 0x1F2},
};
// REG_PC is a 16-bit register here and in kRow12, so type and name are equal and the kind alone
// decides: ENUM_REG16 with kind 3 gives 0x19, with kind 4 it gives 0x1A4.
constexpr Enum_Entry kRow19[] = {
    {"REG_PC", 0x19}, {"REG_RO", 0x1A}, {"REG_R1", 0x1B}, {"REG_R2", 0x1C}, {"REG_R3", 0x1D},
    {"REG_R4", 0x1E}, {"REG_IR", 0x1F}, {"REG_MH", 0x20}, {"REG_ML", 0x21},
};
// Shared by the simulated and the BDM-connected CPU32, kinds 8 and 10. REG_SSP, REG_USP and REG_A7
// are three entries with three values, so reading a value back keeps the name under which it was
// chosen.
constexpr Enum_Entry kRow20[] = {
    {"REG_PC", 0xA9},  {"REG_VBR", 0xAA}, {"REG_SSP", 0xAC}, {"REG_USP", 0xAB}, {"REG_SFC", 0xAD},
    {"REG_DFC", 0xAE}, {"REG_D0", 0xAF},  {"REG_D1", 0xB0},  {"REG_D2", 0xB1},  {"REG_D3", 0xB2},
    {"REG_D4", 0xB3},  {"REG_D5", 0xB4},  {"REG_D6", 0xB5},  {"REG_D7", 0xB6},  {"REG_A0", 0xB7},
    {"REG_A1", 0xB8},  {"REG_A2", 0xB9},  {"REG_A3", 0xBA},  {"REG_A4", 0xBB},  {"REG_A5", 0xBC},
    {"REG_A6", 0xBD},  {"REG_A7", 0xBE},
};
// SR is 16 bits wide here, while kRow14 has a 24-bit REG_SR with the value 0x1AD for kinds 5 and
// 6.
constexpr Enum_Entry kRow21[] = {
    {"REG_SR", 0xBF},
};
// CCR has its own value and type although on this processor family it is the low byte of SR; an
// 8-bit argument accepts REG_CCR and rejects REG_SR.
constexpr Enum_Entry kRow22[] = {
    {"REG_CCR", 0xC0},
};
// Register numbers in these names are hexadecimal. REG_GPR10 is register 16, with the value 0xE0 +
// 0x10 = 0xF0, and register 10 is written REG_GPRA, with 0xEA. The floating-point registers follow
// the same rule from 0x100, so REG_FPR1F is 0x11F.
constexpr Enum_Entry kRow23[] = {
    {"REG_PC", 0xC3},     {"REG_CR", 0xC4},     {"REG_GPR0", 0xE0},   {"REG_GPR1", 0xE1},
    {"REG_GPR2", 0xE2},   {"REG_GPR3", 0xE3},   {"REG_GPR4", 0xE4},   {"REG_GPR5", 0xE5},
    {"REG_GPR6", 0xE6},   {"REG_GPR7", 0xE7},   {"REG_GPR8", 0xE8},   {"REG_GPR9", 0xE9},
    {"REG_GPRA", 0xEA},   {"REG_GPRB", 0xEB},   {"REG_GPRC", 0xEC},   {"REG_GPRD", 0xED},
    {"REG_GPRE", 0xEE},   {"REG_GPRF", 0xEF},   {"REG_GPR10", 0xF0},  {"REG_GPR11", 0xF1},
    {"REG_GPR12", 0xF2},  {"REG_GPR13", 0xF3},  {"REG_GPR14", 0xF4},  {"REG_GPR15", 0xF5},
    {"REG_GPR16", 0xF6},  {"REG_GPR17", 0xF7},  {"REG_GPR18", 0xF8},  {"REG_GPR19", 0xF9},
    {"REG_GPR1A", 0xFA},  {"REG_GPR1B", 0xFB},  {"REG_GPR1C", 0xFC},  {"REG_GPR1D", 0xFD},
    {"REG_GPR1E", 0xFE},  {"REG_GPR1F", 0xFF},  {"REG_FPR0", 0x100},  {"REG_FPR1", 0x101},
    {"REG_FPR2", 0x102},  {"REG_FPR3", 0x103},  {"REG_FPR4", 0x104},  {"REG_FPR5", 0x105},
    {"REG_FPR6", 0x106},  {"REG_FPR7", 0x107},  {"REG_FPR8", 0x108},  {"REG_FPR9", 0x109},
    {"REG_FPRA", 0x10A},  {"REG_FPRB", 0x10B},  {"REG_FPRC", 0x10C},  {"REG_FPRD", 0x10D},
    {"REG_FPRE", 0x10E},  {"REG_FPRF", 0x10F},  {"REG_FPR10", 0x110}, {"REG_FPR11", 0x111},
    {"REG_FPR12", 0x112}, {"REG_FPR13", 0x113}, {"REG_FPR14", 0x114}, {"REG_FPR15", 0x115},
    {"REG_FPR16", 0x116}, {"REG_FPR17", 0x117}, {"REG_FPR18", 0x118}, {"REG_FPR19", 0x119},
    {"REG_FPR1A", 0x11A}, {"REG_FPR1B", 0x11B}, {"REG_FPR1C", 0x11C}, {"REG_FPR1D", 0x11D},
    {"REG_FPR1E", 0x11E}, {"REG_FPR1F", 0x11F},
};
// The numbers equal those of the matching file-name keys in kRow8: SRECORD is 0x291 like
// SRECORD_NAME, and C_STRUCT is 0x294 like CSTRUCT_NAME.
constexpr Enum_Entry kRow24[] = {
    {"DIS_ASM", 0x290}, {"SRECORD", 0x291}, {"IHEX", 0x292}, {"IMAGE", 0x293}, {"C_STRUCT", 0x294},
};
// Apart from the default 0, each value is a distinct single bit, so options can be ORed without
// running into each other. A combined mask has no name: NO_ADDR with NO_HEX is 0x18, which
// FindEnumStr does not find because it tests for equality. A new option needs a bit that is still
// free.
constexpr Enum_Entry kRow25[] = {
    {"DUMP_FILE_DEFAULT", 0x0},
    {"NO_ADDR", 0x8},
    {"NO_HEX", 0x10},
    {"NO_ADDR_MODE", 0x20},
    {"NO_SYMBOLS", 0x40},
    {"YES_PRAGMA", 0x2000},
    {"YES_BLANK_LINES", 0x8000},
    {"ENDIAN_MSB_LSB", 0x2},
    {"ENDIAN_LSB_MSB", 0x4},
    {"DATA8", 0x80},
    {"DATA16", 0x100},
    {"DATA32", 0x200},
    {"DATA64", 0x400},
    {"OUT_DEC", 0x1000},
    {"FILE_APPEND", 0x4000},
};
// Zero stands for equal files and the other values say why they differ, so a test against zero is
// enough to detect a match.
constexpr Enum_Entry kRow26[] = {
    {"FILES_MATCH", 0x0},   {"FILES_MISMATCH", 0x1},     {"FILE1_MISSING", 0x2},
    {"FILE2_MISSING", 0x3}, {"BOTH_FILES_MISSING", 0x4},
};
// A bit mask with two combined names. TPU_TCR_COUNTER is 0xC000, the OR of 0x4000 and 0x8000, and
// ALL sets all 32 bits, including those without a name here. Both have values different from the
// single bits, so they satisfy the uniqueness check and read back as their own names.
constexpr Enum_Entry kRow27[] = {
    {"STEP", 0x1},
    {"EXCEPTION", 0x2},
    {"MEM_READ", 0x4},
    {"MEM_WRITE", 0x8},
    {"DIVIDER", 0x10},
    {"PRINT", 0x20},
    {"TPU_PIN_TOGGLE", 0x40},
    {"TPU_TIME_SLOT", 0x80},
    {"TPU_STATE_END", 0x100},
    {"TPU_EVENT_ARM", 0x200},
    {"TPU_EVENT", 0x400},
    {"TPU_EVENT_CLR", 0x800},
    {"TPU_MATCH_CAPTURE", 0x1000},
    {"TPU_NOP", 0x2000},
    {"TPU_TCR_COUNTER", 0xC000},
    {"TPU_TCR1_COUNTER", 0x4000},
    {"TPU_TCR2_COUNTER", 0x8000},
    {"FREE_RUN", 0x10000},
    {"ALL", 0xFFFFFFFF},
};
// With the values 0 and 1 both named, anything else reads back as null.
constexpr Enum_Entry kRow28[] = {
    {"VIEWABLE", 0x0},
    {"PARSEABLE", 0x1},
};
// These are not the script_kind numbers: TPU_SIM is 0x93 here and 4 there. A target type must be
// mapped to a kind before it is used as the kind argument of a lookup.
constexpr Enum_Entry kRow29[] = {
    {"SIM33816", 0x92}, {"TPU_SIM", 0x93}, {"ETPU_SIM", 0x94}, {"ETPU_DBG", 0x95},
    {"SIM12", 0x96},    {"SIM32", 0x97},   {"BDM32", 0x99},    {"SIM_PPC", 0x98},
    {"DBG_PPC", 0x9A},  {"TB32", 0x9B},    {"ETPU_TB", 0x9D},  {"PPC_TB", 0x9C},
};
// This is the row LookupBuildEnum searches, ignoring case, so names that differ only in case would
// make a sub-type ambiguous. The values 0x0 to 0x31 are all in use although they are listed out of
// order; the next free one is 0x32.
constexpr Enum_Entry kRow30[] = {
    {"DEFAULT_TARGET_SUB_ID", 0x0},
    {"CHAN_1_CORE_0", 0x1},
    {"CHAN_1_CORE_1", 0x2},
    {"CHAN_2_CORE_0", 0x3},
    {"CHAN_2_CORE_1", 0x4},
    {"MC68331", 0x5},
    {"MC68332", 0x6},
    {"MC68336", 0x7},
    {"MC68338", 0x8},
    {"MC68376", 0x9},
    {"TPU_MASK", 0xA},
    {"ETPU_ONE_ZEVEVI_MODEL", 0x1B},
    {"ETPU_TWO_ZEVEVI_MODEL", 0x31},
    {"MPC5554_B_1", 0x10},
    {"MPC5554_B_2", 0x11},
    {"MPC5566_0_1", 0x16},
    {"MPC5566_0_2", 0x17},
    {"ETPU1_SIM_A", 0x19},
    {"ETPU1_SIM_B", 0x1A},
    {"JPC563M60_1_A", 0x1C},
    {"JPC563M60_1_B", 0x1D},
    {"MPC5673_2_A", 0x27},
    {"MPC5673_2_B", 0x28},
    {"MPC5674_0_A", 0x29},
    {"MPC5674_0_B", 0x2A},
    {"MPC5674_2_A", 0x2B},
    {"MPC5674_2_B", 0x2C},
    {"MPC5676R_0_A", 0x2D},
    {"MPC5676R_0_B", 0x2E},
    {"ETPU2_SIM_A", 0x2F},
    {"ETPU2_SIM_B", 0x30},
    {"MPC5553_A_1", 0x12},
    {"MPC5534_0_1", 0x13},
    {"MPC5534_A_1", 0x14},
    {"MPC5565_0_1", 0x15},
    {"MPC5567_0_1", 0x18},
    {"MPC5632M_0_A", 0x1E},
    {"MPC5633M_0_A", 0x1F},
    {"MPC5634M_0_A", 0x20},
    {"SPC563M54_0_A", 0x21},
    {"SPC563M60_0_A", 0x22},
    {"SPC563M64_0_A", 0x23},
    {"MPC5642A_0_A", 0x24},
    {"MPC5643A_0_A", 0x25},
    {"MPC5644A_0_A", 0x26},
    {"MCF5232_0_1", 0xB},
    {"MCF5233_0_1", 0xC},
    {"MCF5234_0_1", 0xD},
    {"MCF5235_0_1", 0xE},
    {"MCF5271_0_1", 0xF},
};
// Values are bits of an 8-bit mask, and each processor family reuses them: 0x40 is the code space
// of MC33816, TPU, ETPU and CPU12 alike. That is why this row allows duplicates. Each UNUSED entry
// covers the bits its family leaves over; for TPU, 0x40 + 0x20 + 0x80 + 0x1F = 0xFF. Going from
// value to name, the first entry wins whatever the kind, so 0x40 gives MC33816_CODE_SPACE and
// reordering entries changes the names returned.
constexpr Enum_Entry kRow31[] = {
    {"MC33816_SPI_SPACE", 0x10},     {"MC33816_CODE_SPACE", 0x40},    {"MC33816_DATA_SPACE", 0x20},
    {"MC33816_PINS_SPACE", 0x80},    {"MC33816_UNUSED_SPACE", 0xF},   {"TPU_CODE_SPACE", 0x40},
    {"TPU_DATA_SPACE", 0x20},        {"TPU_PINS_SPACE", 0x80},        {"TPU_UNUSED_SPACE", 0x1F},
    {"ETPU_CODE_SPACE", 0x40},       {"ETPU_CTRL_SPACE", 0x8},        {"ETPU_DATA_SPACE", 0x20},
    {"ETPU_DATA_24_SPACE", 0x10},    {"ETPU_NODE_SPACE", 0x80},       {"ETPU_UNUSED_SPACE", 0x7},
    {"CPU12_CODE_SPACE", 0x40},      {"CPU12_DATA_SPACE", 0x20},      {"CPU12_UNUSED_SPACE", 0x9F},
    {"CPU32_USER_CODE_SPACE", 0x4},  {"CPU32_SUPV_CODE_SPACE", 0x40}, {"CPU32_USER_DATA_SPACE", 0x2},
    {"CPU32_SUPV_DATA_SPACE", 0x20}, {"CPU32_UNUSED_SPACE", 0x99},    {"ALL_SPACES", 0xFF},
};
// Each write bit is the read bit of the same width shifted left by 8: RW_READ32 is 0x20 and
// RW_WRITE32 is 0x2000. RW_ALL sets all 16 bits, including some that have no name of their own.
constexpr Enum_Entry kRow32[] = {
    {"RW_READ8", 0x4},      {"RW_READ16", 0x8},      {"RW_READ32", 0x20},   {"RW_READ64", 0x40},
    {"RW_READ128", 0x80},   {"RW_WRITE8", 0x400},    {"RW_WRITE16", 0x800}, {"RW_WRITE32", 0x2000},
    {"RW_WRITE64", 0x4000}, {"RW_WRITE128", 0x8000}, {"RW_ALL", 0xFFFF},
};
// IN_SCOPE is zero, so the value reads the other way round from a flag meaning "is in scope".
constexpr Enum_Entry kRow33[] = {
    {"IN_SCOPE", 0x0},
    {"OUT_OF_SCOPE", 0x1},
};
// PIN_TRANSITION_FAILURE is 0, so zero is a real failure kind and cannot double as "no failure".
constexpr Enum_Entry kRow34[] = {
    {"PIN_TRANSITION_FAILURE", 0x0}, {"SCRIPT_FAILURE", 0x1},   {"CODE_LOAD_FAILURE", 0x2},
    {"VECTOR_LOAD_FAILURE", 0x3},    {"COVERAGE_FAILURE", 0x4},
};
// Its one value is 0, the same number a successful lookup returns as status. A caller has to read
// the status from the return value and the result from the reference parameter.
constexpr Enum_Entry kRow35[] = {
    {"EBV_ABSOLUTE", 0x0},
};
// Sorted by name rather than by value. The numbers 0x0 to 0x1A are all taken: G_HS1 to G_LS7 use
// 0x0 to 0xB, the VSENSE pins 0xC to 0xF, and the rest follow from START1 at 0x10.
constexpr Enum_Entry kRow36[] = {
    {"DRVEN", 0x19},  {"FLAG0", 0x16},  {"FLAG1", 0x17},  {"FLAG2", 0x18},  {"G_HS1", 0x0},
    {"G_HS2", 0x1},   {"G_HS3", 0x2},   {"G_HS4", 0x3},   {"G_HS5", 0x4},   {"G_LS1", 0x5},
    {"G_LS2", 0x6},   {"G_LS3", 0x7},   {"G_LS4", 0x8},   {"G_LS5", 0x9},   {"G_LS6", 0xA},
    {"G_LS7", 0xB},   {"IRQB", 0x1A},   {"START1", 0x10}, {"START2", 0x11}, {"START3", 0x12},
    {"START4", 0x13}, {"START5", 0x14}, {"START6", 0x15}, {"VSENSE1", 0xC}, {"VSENSE2", 0xD},
    {"VSENSE3", 0xE}, {"VSENSE4", 0xF},
};
// Numbered separately from the pins in kRow36: 0x2 is S_HS1 as a node and G_HS3 as a pin, so the
// two types must not be mixed.
constexpr Enum_Entry kRow37[] = {
    {"VBATT", 0x0}, {"VBOOST", 0x1}, {"S_HS1", 0x2}, {"S_HS2", 0x3}, {"S_HS3", 0x4},
    {"S_HS4", 0x5}, {"S_HS5", 0x6},  {"D_LS1", 0x7}, {"D_LS2", 0x8}, {"D_LS3", 0x9},
    {"D_LS4", 0xA}, {"D_LS5", 0xB},  {"D_LS6", 0xC},
};
// OVER_TEMPERATURE has the value 0 although it stands fourth, so zero is a fault of its own and
// not the absence of one.
constexpr Enum_Entry kRow38[] = {
    {"VBOOST_UNDERVOLTAGE", 0x1},
    {"VCC5_UNDERVOLTAGE", 0x2},
    {"VCCP_UNDERVOLTAGE", 0x3},
    {"OVER_TEMPERATURE", 0x0},
    {"DIAGNOSTICS_FAULT___TEMP__", 0x6},
    {"SPI_CKSYS_ERROR", 0x7},
    {"SPI_FRAME_ERROR", 0x8},
    {"SPI_WORD_ERROR", 0x9},
    {"CLOCK_TIMING_VIOLATION", 0x4},
    {"CLOCK_LOSS_OF_CLOCK", 0x5},
};
// Names count from 1 and values from 0: INJECTOR1 is 0 and INJECTOR8 is 7.
constexpr Enum_Entry kRow39[] = {
    {"INJECTOR1", 0x0}, {"INJECTOR2", 0x1}, {"INJECTOR3", 0x2}, {"INJECTOR4", 0x3},
    {"INJECTOR5", 0x4}, {"INJECTOR6", 0x5}, {"INJECTOR7", 0x6}, {"INJECTOR8", 0x7},
};

} // namespace

// Each row gives the type, the kinds, the entries and the duplicates flag. Kind slots left out are
// filled with zeros, which end the list; the longest lists use 10 of the 13 slots. No type and
// kind pair occurs in two rows, and this should stay so, because FindEnumStr stops at the first
// row that applies. A new row also needs kEnumRowCount raised, otherwise the initializer does not
// compile. The spans point to static arrays, so names stay valid for the whole run.
constexpr Enum_Row g_enumRows[kEnumRowCount] = {
    {ENUM_SECTION, {2}, kRow1, 0},
    {ENUM_CODE_TAG_MODE, {3, 4, 5, 6, 7, 8, 9, 10, 11}, kRow2, 0},
    {ENUM_SRC_BKPNT_B, {2}, kRow3, 0},
    {ENUM_SRC_BKPNT, {2}, kRow4, 0},
    {ENUM_TIME_UNIT, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, kRow5, 0},
    {ENUM_CONDITION, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, kRow6, 0},
    {ENUM_COMPARE, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, kRow7, 0},
    {ENUM_STRING_KEY, {2}, kRow8, 0},
    {ENUM_U32_KEY, {2}, kRow9, 0},
    {ENUM_U96_KEY, {2}, kRow10, 0},
    {ENUM_WINDOW_KIND, {2}, kRow11, 0},
    {ENUM_REG16, {4}, kRow12, 0},
    {ENUM_REG32, {5, 6}, kRow13, 0},
    {ENUM_REG24, {5, 6}, kRow14, 0},
    {ENUM_REG16, {5, 6}, kRow15, 0},
    {ENUM_REG8, {5, 6}, kRow16, 0},
    {ENUM_REG5, {5, 6}, kRow17, 0},
    {ENUM_REG1, {5, 6}, kRow18, 0},
    {ENUM_REG16, {3}, kRow19, 0},
    {ENUM_REG32, {8, 10}, kRow20, 0},
    {ENUM_REG16, {8, 10}, kRow21, 0},
    {ENUM_REG8, {8, 10}, kRow22, 0},
    {ENUM_REG32, {9, 11}, kRow23, 0},
    {ENUM_DUMP_FORMAT, {3, 4, 5, 6, 7, 8, 9, 10, 11}, kRow24, 0},
    {ENUM_DUMP_OPTION, {3, 4, 5, 6, 7, 8, 9, 10, 11}, kRow25, 0},
    {ENUM_FILE_COMPARE, {3, 4, 5, 6, 7, 8, 9, 10, 11}, kRow26, 0},
    {ENUM_TRACE_KIND, {3, 4, 5, 6, 7, 8, 9, 10, 11}, kRow27, 0},
    {ENUM_TRACE_FORMAT, {3, 4, 5, 6, 7, 8, 9, 10, 11}, kRow28, 0},
    {ENUM_TARGET_TYPE, {1}, kRow29, 0},
    {ENUM_TARGET_SUB_TYPE, {1}, kRow30, 0},
    {ENUM_ADDRESS_SPACE, {1, 3, 4, 5, 6, 7, 8, 9, 10, 11}, kRow31, 1},
    {ENUM_ACCESS_KIND, {1}, kRow32, 0},
    {ENUM_SCOPE, {3, 4, 5, 6, 7, 8, 9, 10, 11}, kRow33, 0},
    {ENUM_FAILURE_KIND, {3, 4, 5, 6, 7, 8, 9, 10, 11}, kRow34, 0},
    {ENUM_TOLERANCE, {3, 4, 5, 6, 7, 8, 9, 10, 11}, kRow35, 0},
    {ENUM_MC33816_PIN, {3}, kRow36, 0},
    {ENUM_MC33816_NODE, {3}, kRow37, 0},
    {ENUM_MC33816_FAULT, {3}, kRow38, 0},
    {ENUM_INJECTOR, {3}, kRow39, 0},
};

// Being constexpr would normally keep this name local to its source; the extern declaration in the
// header gives it external linkage, as it does for g_enumRows.
constexpr uint32_t g_enumRowCount = kEnumRowCount;

namespace {

// The pointer is tested before it is read, so a null name and an empty one both count as the end
// of a row. Every loop over entries relies on this test to stop early.
bool HasName(const Enum_Entry& entry) {
    return entry.name && *entry.name;
}

} // namespace

// Selects rows for both lookup directions. For a row with the kinds {5, 6}, kind 6 matches in the
// second slot, while kind 8 runs on to the zero in the third and fails.
bool EnumRowHasKind(const Enum_Row& row, int32_t kind) {
    for (int32_t k : row.kinds) {
        // Tested before the comparison, so a kind of 0 matches no row and unused slots are not
        // taken for real kinds.
        if (k == 0) {
            return false;
        }
        if (k == kind) {
            return true;
        }
    }
    // Reached when all slots are filled and no zero ends the list.
    return false;
}

// On failure value is left unchanged, so the caller must check the result before using it.
int32_t LookupEnumValue(uint32_t type, int32_t kind, const char* name, uint32_t& value,
                        std::span<const Enum_Row> table) {
    if (!name) {
        return 1;
    }
    // A row without the name does not end the search: later rows of the same type and kind are
    // tried too, unlike in FindEnumStr.
    for (const Enum_Row& row : table) {
        if (row.type != type || !EnumRowHasKind(row, kind)) {
            continue;
        }
        for (const Enum_Entry& entry : row.entries) {
            // Leaves this row only; the outer loop goes on with the next one.
            if (!HasName(entry)) {
                break;
            }
            // Case counts here, so "reg_pc" is not found although LookupBuildEnum would accept a
            // sub-type in any case.
            if (std::strcmp(entry.name, name) == 0) {
                value = entry.value;
                return 0;
            }
        }
    }
    return 1;
}

// The text returned belongs to the table, so the caller must not free it, and it lives as long as
// the table's names do.
const char* FindEnumStr(uint32_t type, uint32_t value, int32_t kind, std::span<const Enum_Row> table) {
    for (const Enum_Row& row : table) {
        if (row.type != type || !EnumRowHasKind(row, kind)) {
            continue;
        }
        for (const Enum_Entry& entry : row.entries) {
            if (!HasName(entry)) {
                break;
            }
            // Exact equality, so a mask combined from several named bits finds nothing unless the
            // combination has its own entry.
            if (entry.value == value) {
                return entry.name;
            }
        }
        // Ends the search after the first applicable row even if a later one holds the value. Two
        // rows with the same type and kind would therefore work from name to value but not fully
        // back again.
        return nullptr;
    }
    return nullptr;
}

// For values that are expected to have a name; where a missing name is normal, FindEnumStr avoids
// the error report.
const char* LookupEnumStr(uint32_t type, uint32_t value, int32_t kind, std::span<const Enum_Row> table) {
    const char* name = FindEnumStr(type, value, kind, table);
    if (!name) {
        TheScreen().InternalError("Bad type/val encountered, ScriptHelperParser::LookupEnumStr()", "");
        // A non-null result lets callers use the text without a test of their own.
        return "";
    }
    return name;
}

// Goes through all sub-type rows instead of stopping at the first hit, because it has to know
// whether the name is unique. "mpc5554_b_1" matches one entry and gives 0x10.
int32_t LookupBuildEnum(const char* name, uint32_t& value, std::span<const Enum_Row> table) {
    if (!name) {
        return 1;
    }
    int32_t matches = 0;
    // Holds the candidate until the count is known, so value stays unchanged when the name is
    // missing or ambiguous.
    uint32_t found = 0;
    for (const Enum_Row& row : table) {
        if (row.type != ENUM_TARGET_SUB_TYPE) {
            continue;
        }
        for (const Enum_Entry& entry : row.entries) {
            if (!HasName(entry)) {
                break;
            }
            if (Text::CompareNoCase(entry.name, name) == 0) {
                // The count rises on every match but only the first value is kept. Two entries
                // with the same name are ambiguous even if their values agree.
                if (matches++ == 0) {
                    found = entry.value;
                }
            }
        }
    }
    // The result is the same 1 as for an unknown name; the error report is what tells the two
    // cases apart.
    if (matches > 1) {
        TheScreen().InternalError("LookupBuildEnum(); found multiple matches", "");
        return 1;
    }
    if (matches == 0) {
        return 1;
    }
    value = found;
    return 0;
}

// Covers one row at a time, so names and values may recur in other rows, as REG_PC does. It tests
// every pair of named entries, which for the 201 entries of kRow9 means 201 * 200 / 2 = 20100
// pairs.
void CheckEnumTables(std::span<const Enum_Row> table) {
    for (const Enum_Row& row : table) {
        // Skips the name comparison along with the value comparison, so repeated names in kRow31
        // are not detected here.
        if (row.duplicatesAllowed) {
            continue;
        }
        size_t count = 0;
        // Counts the entries up to the first one without a name, the same range the lookups see.
        // The bounds test comes first, so a row with no terminator is not read past its end.
        while (count < row.entries.size() && HasName(row.entries[count])) {
            ++count;
        }
        for (size_t i = 0; i < count; ++i) {
            // Starting after i tests each pair once and keeps an entry from being compared with
            // itself, which would always count as a duplicate.
            for (size_t j = i + 1; j < count; ++j) {
                // A shared value would make the later name unreachable from value to name. Names
                // are compared without case, which is stricter than LookupEnumValue needs but is
                // what LookupBuildEnum relies on.
                if (row.entries[i].value == row.entries[j].value ||
                    Text::CompareNoCase(row.entries[i].name, row.entries[j].name) == 0) {
                    // Reports the later entry of the pair, so the earlier one with the same name
                    // or value has to be looked for above it in the row.
                    TheScreen().FatalInternalError("Duplicated enumerated script type value",
                                                   row.entries[j].name);
                }
            }
        }
    }
}
