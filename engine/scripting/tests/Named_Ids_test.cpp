// Scripts and project files carry target kinds, sub-types, register ids and setting keys by their
// script names, which the enumeration tables turn into numbers; the engine compares those numbers with
// the named ids. The two must agree name for name.

#include "common/Setting_Id.h"
#include "common/Target_Type.h"
#include "engine/scripting/Enum_Tables.h"
#include "engine/scripting/Target_Tables.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Pairs the text found in a script with the engine's constant. The two are written out separately
// because their spellings may differ: REG_C_REG goes with ETPU_C, and TIMER_START_ADDRESS with
// TIMER_START.
struct Named {
    const char* scriptName;
    int32_t id;
};

// Looks each name up in the rows of one type and kind and compares the number with the constant
// beside it. Only the listed names are checked, so an entry added to a table without a pair here
// goes unnoticed by these tests.
void ExpectSameIds(uint32_t type, int32_t kind, std::initializer_list<Named> names) {
    for (const Named& n : names) {
        // Adds the script name to any failure reported in this pass, since the checks below would
        // otherwise print only numbers.
        SCOPED_TRACE(n.scriptName);
        uint32_t value = 0;
        // A fatal failure returns from this helper only. The remaining names of the list are
        // skipped, but the calling test continues with its next list.
        ASSERT_EQ(LookupEnumValue(type, kind, n.scriptName, value), 0);
        // The tables hold unsigned values and the constants are signed, so the value is converted
        // to compare like with like.
        EXPECT_EQ(static_cast<int32_t>(value), n.id);
    }
}

// A build script picks its target by one of these names, and the number found is then used as a
// target kind. The names are known for the BUILD_SCRIPT kind; ETPU_TB, for one, is not found in an
// ETPU_SIM script.
TEST(NamedIds, TheBuildScriptsTargetTypesAreTheTargetKinds) {
    namespace k = target_kind;
    ExpectSameIds(ENUM_TARGET_TYPE, script_kind::BUILD_SCRIPT,
                  {{"SIM33816", k::SIM33816},
                   {"TPU_SIM", k::TPU_SIM},
                   {"ETPU_SIM", k::ETPU_SIM},
                   {"ETPU_DBG", k::ETPU_DBG},
                   {"SIM12", k::SIM12},
                   {"SIM32", k::SIM32},
                   {"SIM_PPC", k::SIM_PPC},
                   {"BDM32", k::BDM32},
                   {"DBG_PPC", k::DBG_PPC},
                   {"TB32", k::TB32},
                   {"PPC_TB", k::PPC_TB},
                   {"ETPU_TB", k::ETPU_TB}});
}

// Target kinds share one numbering with the window kinds. Window names cover 0 to 145, and the
// target kinds checked here include ETPU_TB at 0x9D, which is 157. The kind and the target type
// are separate sets of constants, and the window table is what leads from one to the other.
TEST(NamedIds, EachTargetKindIsTheWindowKindOfItsType) {
    // NO_TARGET is in this list though it has no pair in the build script test above: the window
    // table needs a row for it too.
    const struct {
        int32_t kind;
        int32_t type;
    } pairs[] = {
        {target_kind::SIM33816, target_type::SIM33816},   {target_kind::TPU_SIM, target_type::TPU_SIM},
        {target_kind::ETPU_SIM, target_type::ETPU_SIM},   {target_kind::ETPU_DBG, target_type::ETPU_DBG},
        {target_kind::SIM12, target_type::SIM12},         {target_kind::SIM32, target_type::SIM32},
        {target_kind::SIM_PPC, target_type::SIM_PPC},     {target_kind::BDM32, target_type::BDM32},
        {target_kind::DBG_PPC, target_type::DBG_PPC},     {target_kind::TB32, target_type::TB32},
        {target_kind::PPC_TB, target_type::PPC_TB},       {target_kind::ETPU_TB, target_type::ETPU_TB},
        {target_kind::NO_TARGET, target_type::NO_TARGET},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.kind);
        // The kind is used as the index, with no search, so a row's position must equal the kind
        // stored in it. A row inserted in the middle would shift those after it, and the
        // comparison of row.kind below would catch that. For ETPU_TB the row read is number 157.
        const Window_Kind_Row& row = g_windowLookupTable[p.kind];
        EXPECT_EQ(row.kind, p.kind);
        EXPECT_EQ(row.targetType, p.type);
        // Target rows sit in the same table as window rows, and the class is the field checked
        // here to mark them as targets.
        EXPECT_EQ(row.windowClass, WINDOW_CLASS_TARGET);
    }
}

// Sub-types are numbered in one sequence across the processor families, so a name inserted in the
// middle of either the table or the constants would renumber the later ones. MCF5271_0_1 is 0xF,
// MPC5554_B_1 follows with 0x10, and ETPU_TWO_ZEVEVI_MODEL is 0x31, the last of 50 counted from 0.
TEST(NamedIds, TheBuildScriptsSubTypesAreTheNamedSubTypes) {
    namespace s = target_sub_type;
    ExpectSameIds(ENUM_TARGET_SUB_TYPE, script_kind::BUILD_SCRIPT,
                  {{"DEFAULT_TARGET_SUB_ID", s::DEFAULT},
                   {"CHAN_1_CORE_0", s::CHAN_1_CORE_0},
                   {"CHAN_1_CORE_1", s::CHAN_1_CORE_1},
                   {"CHAN_2_CORE_0", s::CHAN_2_CORE_0},
                   {"CHAN_2_CORE_1", s::CHAN_2_CORE_1},
                   {"MC68331", s::MC68331},
                   {"MC68332", s::MC68332},
                   {"MC68336", s::MC68336},
                   {"MC68338", s::MC68338},
                   {"MC68376", s::MC68376},
                   {"TPU_MASK", s::TPU_MASK},
                   {"MCF5232_0_1", s::MCF5232_0_1},
                   {"MCF5233_0_1", s::MCF5233_0_1},
                   {"MCF5234_0_1", s::MCF5234_0_1},
                   {"MCF5235_0_1", s::MCF5235_0_1},
                   {"MCF5271_0_1", s::MCF5271_0_1},
                   {"MPC5554_B_1", s::MPC5554_B_1},
                   {"MPC5554_B_2", s::MPC5554_B_2},
                   {"MPC5553_A_1", s::MPC5553_A_1},
                   {"MPC5534_0_1", s::MPC5534_0_1},
                   {"MPC5534_A_1", s::MPC5534_A_1},
                   {"MPC5565_0_1", s::MPC5565_0_1},
                   {"MPC5566_0_1", s::MPC5566_0_1},
                   {"MPC5566_0_2", s::MPC5566_0_2},
                   {"MPC5567_0_1", s::MPC5567_0_1},
                   {"ETPU1_SIM_A", s::ETPU1_SIM_A},
                   {"ETPU1_SIM_B", s::ETPU1_SIM_B},
                   {"ETPU_ONE_ZEVEVI_MODEL", s::ETPU_ONE_ZEVEVI_MODEL},
                   {"JPC563M60_1_A", s::JPC563M60_1_A},
                   {"JPC563M60_1_B", s::JPC563M60_1_B},
                   {"MPC5632M_0_A", s::MPC5632M_0_A},
                   {"MPC5633M_0_A", s::MPC5633M_0_A},
                   {"MPC5634M_0_A", s::MPC5634M_0_A},
                   {"SPC563M54_0_A", s::SPC563M54_0_A},
                   {"SPC563M60_0_A", s::SPC563M60_0_A},
                   {"SPC563M64_0_A", s::SPC563M64_0_A},
                   {"MPC5642A_0_A", s::MPC5642A_0_A},
                   {"MPC5643A_0_A", s::MPC5643A_0_A},
                   {"MPC5644A_0_A", s::MPC5644A_0_A},
                   {"MPC5673_2_A", s::MPC5673_2_A},
                   {"MPC5673_2_B", s::MPC5673_2_B},
                   {"MPC5674_0_A", s::MPC5674_0_A},
                   {"MPC5674_0_B", s::MPC5674_0_B},
                   {"MPC5674_2_A", s::MPC5674_2_A},
                   {"MPC5674_2_B", s::MPC5674_2_B},
                   {"MPC5676R_0_A", s::MPC5676R_0_A},
                   {"MPC5676R_0_B", s::MPC5676R_0_B},
                   {"ETPU2_SIM_A", s::ETPU2_SIM_A},
                   {"ETPU2_SIM_B", s::ETPU2_SIM_B},
                   {"ETPU_TWO_ZEVEVI_MODEL", s::ETPU_TWO_ZEVEVI_MODEL}});
}

// A script's register name becomes the setting id by which the target's register is reached, so a
// mismatch would make a script read or write a different register. The enumeration type depends on
// the register's width, and a name has to be looked up under the right one.
TEST(NamedIds, TheScriptsRegistersAreTheTargetsRegisterSettings) {
    namespace s = setting_id;
    // The eTPU simulator and the eTPU debugger must give the same ids, so one set of lists serves
    // both and the trace tells which kind failed.
    for (int32_t kind : {script_kind::ETPU_SIM, script_kind::ETPU_DBG}) {
        SCOPED_TRACE(kind);
        // The P register is reachable under several names, each with its own id: this one for all
        // 32 bits, REG_P in the 24-bit list, and the 16-bit and 8-bit parts further down.
        // REG_P_31_0 looked up as ENUM_REG24 would not be the same request.
        ExpectSameIds(ENUM_REG32, kind, {{"REG_P_31_0", s::ETPU_P_31_0}});
        ExpectSameIds(ENUM_REG24, kind,
                      {{"REG_A", s::ETPU_A},
                       {"REG_B", s::ETPU_B},
                       {"REG_C_REG", s::ETPU_C},
                       {"REG_D", s::ETPU_D},
                       {"REG_DIOB", s::ETPU_DIOB},
                       {"REG_P", s::ETPU_P},
                       {"REG_SR", s::ETPU_SR},
                       {"REG_ERTA", s::ETPU_ERTA},
                       {"REG_ERTB", s::ETPU_ERTB},
                       {"REG_TCR1", s::ETPU_TCR1},
                       {"REG_TCR2", s::ETPU_TCR2},
                       {"REG_TICK_RATE", s::ETPU_TRR},
                       {"REG_MACH", s::ETPU_MACH},
                       {"REG_MACL", s::ETPU_MACL}});
        // The names follow the scripts and the ids the register abbreviations: REG_TOOTH_PROGRAM
        // is ETPU_TPR and REG_RETURN_ADDR is ETPU_RAR, just as REG_TICK_RATE above is ETPU_TRR.
        ExpectSameIds(ENUM_REG16, kind,
                      {{"REG_TOOTH_PROGRAM", s::ETPU_TPR},
                       {"REG_RETURN_ADDR", s::ETPU_RAR},
                       {"REG_P_31_16", s::ETPU_P_31_16},
                       {"REG_P_15_0", s::ETPU_P_15_0}});
        ExpectSameIds(ENUM_REG8, kind,
                      {{"REG_LINK", s::ETPU_LINK},
                       {"REG_P_31_24", s::ETPU_P_31_24},
                       {"REG_P_23_16", s::ETPU_P_23_16},
                       {"REG_P_15_8", s::ETPU_P_15_8},
                       {"REG_P_7_0", s::ETPU_P_7_0}});
        // The channel register is five bits wide and has a type to itself, so REG_CHAN is not
        // found under ENUM_REG8.
        ExpectSameIds(ENUM_REG5, kind, {{"REG_CHAN", s::ETPU_CHAN}});
        // These are single-bit flags. The carry flag is spelled REG_C_FLAG to keep it apart from
        // the 24-bit register REG_C_REG; the two have different ids.
        ExpectSameIds(ENUM_REG1, kind,
                      {{"REG_Z", s::ETPU_Z},
                       {"REG_C_FLAG", s::ETPU_C_FLAG},
                       {"REG_N", s::ETPU_N},
                       {"REG_V", s::ETPU_V},
                       {"REG_MZ", s::ETPU_MZ},
                       {"REG_MC", s::ETPU_MC},
                       {"REG_MN", s::ETPU_MN},
                       {"REG_MV", s::ETPU_MV}});
    }
    // The eight data and eight address registers of the 32-bit CPU, checked for the simulator kind
    // only. REG_D0 and its neighbours are separate entries, so each is compared on its own instead
    // of being computed from the first.
    ExpectSameIds(ENUM_REG32, script_kind::SIM32,
                  {{"REG_D0", s::CPU32_D0},
                   {"REG_D1", s::CPU32_D1},
                   {"REG_D2", s::CPU32_D2},
                   {"REG_D3", s::CPU32_D3},
                   {"REG_D4", s::CPU32_D4},
                   {"REG_D5", s::CPU32_D5},
                   {"REG_D6", s::CPU32_D6},
                   {"REG_D7", s::CPU32_D7},
                   {"REG_A0", s::CPU32_A0},
                   {"REG_A1", s::CPU32_A1},
                   {"REG_A2", s::CPU32_A2},
                   {"REG_A3", s::CPU32_A3},
                   {"REG_A4", s::CPU32_A4},
                   {"REG_A5", s::CPU32_A5},
                   {"REG_A6", s::CPU32_A6},
                   {"REG_A7", s::CPU32_A7}});
}

// A key read from a project file is used as a setting id without further translation. A wrong
// number would therefore store the value under another setting, with nothing at the lookup to show
// it. The three lists follow the type of the value: strings, 32-bit numbers and 96-bit numbers.
TEST(NamedIds, TheProjectFilesKeysAreTheSettingIds) {
    namespace s = setting_id;
    // Some of these ids are also file ids: CODE_NAME and SCRIPT_NAME, among others, are compared
    // with the constants of File_Id.h in Enum_Tables_test.cpp. Together the two tests hold the
    // table, the file ids and the setting ids to one number.
    ExpectSameIds(ENUM_STRING_KEY, script_kind::PROJECT_FILE,
                  {{"WINDOW_STRING0_NAME", s::WINDOW_STRING0_NAME},
                   {"WINDOW_FILE_NAME", s::WINDOW_FILE_NAME},
                   {"VREX_BUILD_NAME", s::VREX_BUILD_NAME},
                   {"SCRIPT_STARTUP", s::SCRIPT_STARTUP},
                   {"CODE_NAME", s::CODE_NAME},
                   {"SCRIPT_NAME", s::SCRIPT_NAME},
                   {"SCRIPT_REPORT_NAME", s::SCRIPT_REPORT_NAME},
                   {"VECTOR_NAME", s::VECTOR_NAME},
                   {"BUILD_NAME", s::BUILD_NAME},
                   {"BEHAVIOR_SAVE_NAME", s::BEHAVIOR_SAVE_NAME},
                   {"MASTER_BEHAVIOR_NAME", s::MASTER_BEHAVIOR_NAME},
                   {"COVERAGE_NAME", s::COVERAGE_NAME},
                   {"TRACE_NAME", s::TRACE_NAME},
                   {"SYM_TABLE_NAME", s::SYM_TABLE_NAME},
                   {"CODE_REPORT_NAME", s::CODE_REPORT_NAME},
                   {"DIS_ASM_NAME", s::DIS_ASM_NAME},
                   {"SRECORD_NAME", s::SRECORD_NAME},
                   {"IHEX_NAME", s::IHEX_NAME},
                   {"IMAGE_NAME", s::IMAGE_NAME},
                   {"CSTRUCT_NAME", s::CSTRUCT_NAME},
                   {"REG_VREX_BUILD_DEFINE", s::REG_VREX_BUILD_DEFINE},
                   {"SEARCH_LIST", s::SEARCH_LIST},
                   {"FIND_STRING", s::FIND_STRING},
                   {"DIS", s::DIS}});
    // This list covers a part of the 201 keys of the type; the flags named in the settings table
    // are compared in Enum_Tables_test.cpp. A few pairs differ in spelling, such as
    // REG_ETPU_TEST_INSTR_VAL with TEST_INSTRUCTION, so the ids cannot be derived from the names.
    ExpectSameIds(ENUM_U32_KEY, script_kind::PROJECT_FILE,
                  {{"ACTIVE_TARGET", s::ACTIVE_TARGET},
                   {"TIMER_START_ADDRESS", s::TIMER_START},
                   {"TIMER_STOP_ADDRESS", s::TIMER_STOP},
                   {"ANGLE_DELTA", s::ANGLE_DELTA},
                   {"ANGLE_ABS", s::ANGLE_ABS},
                   {"ANGLE_LAST_CMD", s::ANGLE_LAST_CMD},
                   {"SCOPE_SEL_CHAN", s::SCOPE_SEL_CHAN},
                   {"SCOPE_TIME_OPTION", s::SCOPE_TIME_OPTION},
                   {"SCOPE_IS_SCROLL", s::SCOPE_IS_SCROLL},
                   {"SCOPE_FIRST_CHAN", s::SCOPE_FIRST_CHAN},
                   {"SCOPE_SEL_CURSOR_NUM", s::SCOPE_SEL_CURSOR_NUM},
                   {"BV_DISPLAY", s::BV_DISPLAY},
                   {"LAST_ADDR_BKPNT", s::LAST_ADDR_BKPNT},
                   {"INDEX", s::INDEX},
                   {"MT_FUNC_CODE", s::MT_FUNC_CODE},
                   {"ENDIAN", s::ENDIAN},
                   {"ADDRESS", s::ADDRESS},
                   {"SIZE", s::SIZE},
                   {"IS_ADDRESS", s::IS_ADDRESS},
                   {"IS_BYTES", s::IS_BYTES},
                   {"IS_MODE", s::IS_MODE},
                   {"IS_SYM", s::IS_SYM},
                   {"IS_PRAGMA", s::IS_PRAGMA},
                   {"IS_BLANKS", s::IS_BLANKS},
                   {"IMAGE_OPTION", s::IMAGE_OPTION},
                   {"C_STRUCT_OPTION", s::C_STRUCT_OPTION},
                   {"C_STRUCT_ADDR", s::C_STRUCT_ADDR},
                   {"C_STRUCT_HEX", s::C_STRUCT_HEX},
                   {"FIND_OPTION", s::FIND_OPTION},
                   {"FIND_BYTE", s::FIND_BYTE},
                   {"IS_IGNORE_CASE", s::IS_IGNORE_CASE},
                   {"FILL_OPTION", s::FILL_OPTION},
                   {"IS_VERIFY", s::IS_VERIFY},
                   {"VALUE", s::VALUE},
                   {"GOTO_DELTA", s::GOTO_DELTA},
                   {"GOTO_ABS", s::GOTO_ABS},
                   {"GOTO_OPTION", s::GOTO_OPTION},
                   {"REG_TOP_TARGET_HW_GO_MODE", s::REG_TOP_TARGET_HW_GO_MODE},
                   {"REG_TOP_TARGET_TAB_SPACES", s::REG_TOP_TARGET_TAB_SPACES},
                   {"RTT_LOG_TCRCLK", s::RTT_LOG_TCRCLK},
                   {"RTT_LOG_COUNTERS", s::RTT_LOG_COUNTERS},
                   {"RTT_LOG_ANGLE_MODE", s::RTT_LOG_ANGLE_MODE},
                   {"RTT_LOG_THREADS", s::RTT_LOG_THREADS},
                   {"RTT_LOG_CHAN_NODES", s::RTT_LOG_CHAN_NODES},
                   {"RTT_LOG_THREAD_GROUPS", s::RTT_LOG_THREAD_GROUPS},
                   {"RTT_MRU_CHAN_GROUP", s::RTT_MRU_CHAN_GROUP},
                   {"RTT_ENCODED_CHAN_NODES", s::RTT_ENCODED_CHAN_NODES},
                   {"REG_ETPU_TEST_INSTR_VAL", s::TEST_INSTRUCTION},
                   {"XPNT_0", s::XPNT_0}});
    // The scope's times and widths have a type of their own, and these six names are as many as
    // its row holds. A project file key of this type looked up as ENUM_U32_KEY would be searched
    // in another row.
    ExpectSameIds(ENUM_U96_KEY, script_kind::PROJECT_FILE,
                  {{"SCOPE_LFT_TIME", s::SCOPE_LFT_TIME},
                   {"SCOPE_TIME_WIDTH", s::SCOPE_TIME_WIDTH},
                   {"SCOPE_LFT_CURSOR_TIME", s::SCOPE_LFT_CURSOR_TIME},
                   {"SCOPE_RHT_CURSOR_WIDTH", s::SCOPE_RHT_CURSOR_WIDTH},
                   {"SCOPE_ZOOM_LFT_TIME", s::SCOPE_ZOOM_LFT_TIME},
                   {"SCOPE_ZOOM_TIME_WIDTH", s::SCOPE_ZOOM_TIME_WIDTH}});
}

} // namespace
