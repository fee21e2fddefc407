/*
 * Holds the fixed description of the script language's commands, built at compile time, and the
 * small queries that read it. Row turns short type codes and kind lists into zero-filled rows, the
 * table lines them up by id, and a static_assert then proves that each row sits at the index of
 * its id. At run time CommandRowHasKind and CountCommandArgs scan one row up to its first 0, so
 * both rely on that zero filling. FindArgRange works apart from the rows: it takes a type code,
 * such as one read from a row's args, and finds its entry in a small table of limits. The data is
 * constant, so the queries can be called in any order.
 */
#include "engine/scripting/Script_Command_Table.h"

#include "engine/scripting/Enum_Tables.h"

#include <array>

namespace {

using Args = std::array<uint32_t, kCommandArgSlots>;
using Kinds = std::array<int32_t, kCommandKindSlots>;

// Short forms of the argument types, so that a row reads like a signature: {U4, U3, U16} stands
// for three arguments of 4, 3 and 16 bits. They are plain uint32_t values because the same list
// also holds the enumeration codes made by E, which are not members of Script_Arg_Type. None of
// them is 0, and none may become 0, since a 0 ends an argument list.
constexpr uint32_t U1 = ARG_U1;
constexpr uint32_t U2 = ARG_U2;
constexpr uint32_t U3 = ARG_U3;
constexpr uint32_t U4 = ARG_U4;
// Not a bit width: its limit in kRanges is 0x10, one more than the 0xF of U4, so the limit cannot
// be used as a mask of low bits. Its code, 271, lies between those of U4 and U5 and so counts as
// an integer type wherever the range ARG_U1 to ARG_U32 is tested.
constexpr uint32_t U0_16 = ARG_U0_16;
constexpr uint32_t U5 = ARG_U5;
constexpr uint32_t U8 = ARG_U8;
constexpr uint32_t U9 = ARG_U9;
constexpr uint32_t U16 = ARG_U16;
constexpr uint32_t U24 = ARG_U24;
constexpr uint32_t U32 = ARG_U32;
// STR and FLT have no entry in kRanges, so FindArgRange returns null for them. Their codes, 279
// and 281, lie above ARG_U32 (278), which keeps them out of the integer test in
// Script_Instruction.cpp.
constexpr uint32_t STR = ARG_STRING;
constexpr uint32_t FLT = ARG_FLOAT;

// Makes the type code of an argument that takes a value of enumeration n, so E(11) is
// kEnumTypeBase + 11. The number has to follow the numbering of Enum_Tables.h. A wrong n still
// compiles and passes the check below, but ties the argument to a different enumeration.
constexpr uint32_t E(uint32_t n) {
    return kEnumTypeBase + n;
}

// Kinds 3 to 11: every target-script kind except the test beds.
constexpr Kinds kTargets = {3, 4, 5, 6, 7, 8, 9, 10, 11};
// With no entries the first slot is already 0, so CommandRowHasKind refuses such a row for every
// kind. Rows 0, 3 and 4 use it: they hold their place in the numbering without being a command
// anywhere.
constexpr Kinds kNone = {};
// Kinds 1 and 2 are not in kTargets, and no row mixes them with the target kinds. A command of a
// build script or project file is therefore not a command in a target script, nor the other way
// round.
constexpr Kinds kBuild = {1};
constexpr Kinds kProject = {2};
// From here on the digits in a constant's name are the kinds it lists, so k457 is {4, 5, 7}. Slots
// that the braces leave out are zero, so a list of one entry is followed by 12 zeros, the first of
// which ends it.
constexpr Kinds k3 = {3};
constexpr Kinds k4 = {4};
constexpr Kinds k5 = {5};
// Not interchangeable with k5: the chan, data and exception isr commands and the gate commands
// with U32 arguments are given k5 alone, so kind 6 does not have them.
constexpr Kinds k56 = {5, 6};
constexpr Kinds k456 = {4, 5, 6};
constexpr Kinds k457 = {4, 5, 7};
// The underscore separates kinds 8 and 10; kind 9 is not included.
constexpr Kinds k8_10 = {8, 10};
constexpr Kinds k10 = {10};
// Kind 12 is outside kTargets too. One row uses this list, synch_clocks, which makes it the one
// command of the table that kind 12 allows.
constexpr Kinds k12 = {12};

// Builds one table row. The parameters are std::array so that a row can be written with braces and
// OpenWindowArgs can return a whole list; the row itself has plain arrays, which cannot be
// initialized from a std::array, hence the copying by element. For print, args becomes 279
// followed by 39 zeros, and kinds becomes 3 to 11 followed by four zeros. Listing more than 40
// types or 13 kinds does not compile.
constexpr Script_Command_Row Row(int32_t id, const char* name, const Args& args, const Kinds& kinds) {
    // The empty braces clear both arrays before the loops fill them. Before C++20 a constexpr
    // function may not define a local variable that is left uninitialized.
    Script_Command_Row row{id, name, {}, {}};
    // Copies all 40 slots and not just those in use, so the zeros that end the list come along.
    // The cast is there because std::array is indexed by size_t while the slot counts are int32_t.
    for (int32_t i = 0; i < kCommandArgSlots; ++i) {
        row.args[i] = args[static_cast<size_t>(i)];
    }
    for (int32_t i = 0; i < kCommandKindSlots; ++i) {
        row.kinds[i] = kinds[static_cast<size_t>(i)];
    }
    return row;
}

// open_window: the window kind, then the 34 words of a window record.
constexpr Args OpenWindowArgs() {
    // The braces set every slot to 0 before any type is stored. Slots 35 to 39 are not written
    // afterwards, and the 0 in slot 35 is what ends this list.
    Args args{};
    args[0] = E(21);
    // Fills slots 1 to 34, which with the enumeration in slot 0 makes 35 arguments, the number
    // CountCommandArgs returns for open_window. The last index may rise to 38 at most: with slot
    // 39 filled as well, no 0 would be left to end the list.
    for (size_t i = 1; i <= 34; ++i) {
        args[i] = U32;
    }
    return args;
}

} // namespace

// Arguments stand in the order in which the command takes them, which differs between related
// commands: write_reg8 has {U8, E(4)} but verify_reg8 has {E(4), U8}. A name may occur twice if
// the kinds of its rows do not overlap. For example, write_chan_func is {U4, U4} for kind 4 and
// {U5, U5} for kinds 5 and 6, so a name identifies a command only together with a kind. The extern
// declaration in the header gives the array external linkage; with constexpr alone it would be
// local to this file.
constexpr Script_Command_Row g_scriptCommandTable[kScriptCommandCount] = {
    Row(CMD_NONE, "", {}, kNone),
    Row(CMD_CLEAR_ERROR_ID, "clear_error_id", {}, kTargets),
    Row(CMD_VERIFY_ERROR_ID, "verify_error_id", {U32}, kTargets),
    Row(3, "", {}, kNone),
    Row(4, "", {}, kNone),
    Row(CMD_MODIFY_MEM_U8, "modify_mem_u8", {E(11), U32, U32, U8}, kTargets),
    Row(CMD_MODIFY_MEM_U16, "modify_mem_u16", {E(11), U32, U32, U16}, kTargets),
    Row(CMD_MODIFY_MEM_U24, "modify_mem_u24", {E(11), U32, U24, U24}, kTargets),
    Row(CMD_MODIFY_MEM_U32, "modify_mem_u32", {E(11), U32, U32, U32}, kTargets),
    Row(CMD_VERIFY_MEM_U8, "verify_mem_u8", {E(11), U32, U8, U8}, kTargets),
    Row(CMD_VERIFY_MEM_U16, "verify_mem_u16", {E(11), U32, U16, U16}, kTargets),
    Row(CMD_VERIFY_MEM_U24, "verify_mem_u24", {E(11), U32, U24, U24}, kTargets),
    Row(CMD_VERIFY_MEM_U32, "verify_mem_u32", {E(11), U32, U32, U32}, kTargets),
    Row(CMD_WRITE_REG1, "write_reg1", {U1, E(1)}, kTargets),
    Row(CMD_WRITE_REG4, "write_reg4", {U4, E(2)}, kTargets),
    Row(CMD_WRITE_REG5, "write_reg5", {U5, E(3)}, kTargets),
    Row(CMD_WRITE_REG8, "write_reg8", {U8, E(4)}, kTargets),
    Row(CMD_WRITE_REG16, "write_reg16", {U16, E(5)}, kTargets),
    Row(CMD_WRITE_REG24, "write_reg24", {U24, E(6)}, kTargets),
    Row(CMD_WRITE_REG32, "write_reg32", {U32, E(7)}, kTargets),
    Row(CMD_VERIFY_REG1, "verify_reg1", {E(1), U1}, kTargets),
    Row(CMD_VERIFY_REG4, "verify_reg4", {E(2), U4}, kTargets),
    Row(CMD_VERIFY_REG5, "verify_reg5", {E(3), U5}, kTargets),
    Row(CMD_VERIFY_REG8, "verify_reg8", {E(4), U8}, kTargets),
    Row(CMD_VERIFY_REG16, "verify_reg16", {E(5), U16}, kTargets),
    Row(CMD_VERIFY_REG24, "verify_reg24", {E(6), U24}, kTargets),
    Row(CMD_VERIFY_REG32, "verify_reg32", {E(7), U32}, kTargets),
    Row(CMD_VERIFY_VAL, "verify_val", {STR, STR, STR}, kTargets),
    Row(CMD_VERIFY_STR, "verify_str", {STR, STR, STR}, kTargets),
    Row(CMD_VERIFY_STR_EX, "verify_str_ex", {STR, STR, STR, U32}, kTargets),
    Row(CMD_VERIFY, "verify", {STR}, kTargets),
    Row(CMD_VERIFY_SCOPE, "verify_scope", {STR, E(29)}, kTargets),
    Row(CMD_WRITE_VAL, "write_val", {STR, STR}, kTargets),
    Row(CMD_WRITE_STR, "write_str", {STR, STR}, kTargets),
    Row(CMD_WRITE, "write", {STR}, kTargets),
    Row(CMD_WRITE_VAL_INT, "write_val_int", {STR, U32}, kTargets),
    Row(CMD_WRITE_VAL_FP, "write_val_fp", {STR, FLT}, kTargets),
    Row(CMD_VERIFY_VAL_INT, "verify_val_int", {STR, STR, U32}, kTargets),
    Row(CMD_VERIFY_VAL_FP, "verify_val_fp", {STR, STR, FLT}, kTargets),
    Row(CMD_VERIFY_TIMER_CLKS, "verify_timer_clks", {STR, U32, U32}, kTargets),
    Row(CMD_SAVE_ELF_FILE, "save_elf_file", {STR}, kTargets),
    Row(CMD_SAVE_SYMBOL_TABLE_FILE, "save_symbol_table_file", {STR, U32}, kTargets),
    Row(CMD_SET_CPU_FREQUENCY, "set_cpu_frequency", {FLT}, k4),
    Row(CMD_SET_CRYSTAL_FREQUENCY, "set_crystal_frequency", {U32}, k8_10),
    Row(CMD_SET_CLK_PERIOD, "set_clk_period", {U32}, kTargets),
    Row(CMD_SYNCH_CLOCKS, "synch_clocks", {STR, STR}, k12),
    Row(CMD_AT_TIME, "at_time", {FLT}, kTargets),
    Row(CMD_WAIT_TIME, "wait_time", {FLT}, kTargets),
    Row(CMD_AT_CODE_TAG, "at_code_tag", {STR}, kTargets),
    Row(CMD_AT_CODE_TAG_EX, "at_code_tag_ex", {STR, FLT, E(23)}, kTargets),
    Row(CMD_SYSTEM, "system", {STR}, kTargets),
    Row(CMD_VERIFY_SYSTEM, "verify_system", {STR, U32}, kTargets),
    Row(CMD_EXIT, "exit", {}, kTargets),
    Row(CMD_PRINT, "print", {STR}, kTargets),
    Row(CMD_PRINT_PASS, "print_pass", {STR}, kTargets),
    Row(CMD_PRINT_TO_TRACE, "print_to_trace", {STR}, kTargets),
    Row(CMD_VERIFY_VERSION, "verify_version", {U32, U32, U32, STR}, kTargets),
    Row(CMD_DISABLE_MESSAGE, "disable_message", {E(30)}, kTargets),
    Row(CMD_ONE_SHOT_MESSAGE_SUPPRESS, "one_shot_message_suppress", {U32}, kTargets),
    Row(CMD_LOAD_EXECUTABLE, "load_executable", {STR}, kTargets),
    Row(CMD_DUMP_FILE, "dump_file", {U32, U32, E(11), STR, E(13), E(14)}, kTargets),
    Row(CMD_VERIFY_FILES, "verify_files", {STR, STR, E(15)}, kTargets),
    Row(CMD_VECTOR, "vector", {STR}, k457),
    Row(CMD_LOAD_ISR, "load_isr", {STR, U4}, k4),
    Row(CMD_CLOSE_ISR, "close_isr", {U4}, k4),
    Row(CMD_LOAD_CHAN_ISR, "load_chan_isr", {STR, U5}, k5),
    Row(CMD_LOAD_DATA_ISR, "load_data_isr", {STR, U5}, k5),
    Row(CMD_LOAD_EXCEPTION_ISR, "load_exception_isr", {STR}, k5),
    Row(CMD_CLOSE_CHAN_ISR, "close_chan_isr", {U5}, k5),
    Row(CMD_CLOSE_DATA_ISR, "close_data_isr", {U5}, k5),
    Row(CMD_CLOSE_EXCEPTION_ISR, "close_exception_isr", {}, k5),
    Row(CMD_SAVE_TRACE_BUFFER, "save_trace_buffer", {STR, E(16), E(17), E(26), U32}, kTargets),
    Row(CMD_START_TRACE_STREAM, "start_trace_stream", {STR, E(16), E(17), E(26), U32, U32}, kTargets),
    Row(CMD_END_TRACE_STREAM, "end_trace_stream", {}, kTargets),
    Row(CMD_DUMP_SCRIPT_COMMANDS, "dump_script_commands", {STR}, kTargets),
    Row(CMD_VERIFY_ALL_COVERAGE, "verify_all_coverage", {FLT, FLT}, k457),
    Row(CMD_VERIFY_ALL_COVERAGE_EX, "verify_all_coverage_ex", {FLT, FLT, FLT}, k56),
    Row(CMD_VERIFY_FILE_COVERAGE, "verify_file_coverage", {STR, FLT, FLT}, k457),
    Row(CMD_VERIFY_FILE_COVERAGE_EX, "verify_file_coverage_ex", {STR, FLT, FLT, FLT}, k56),
    Row(CMD_SAVE_CUMULATIVE_FILE_COVERAGE, "save_cumulative_file_coverage", {STR, STR}, kTargets),
    Row(CMD_LOAD_CUMULATIVE_FILE_COVERAGE, "load_cumulative_file_coverage", {STR, STR}, kTargets),
    Row(CMD_WRITE_COVERAGE_FILE, "write_coverage_file", {STR}, kTargets),
    Row(CMD_INFER_ENTRY_COVERAGE, "infer_entry_coverage", {U5, U5, U5}, k56),
    Row(CMD_READ_BEHAVIOR_FILE, "read_behavior_file", {STR}, kTargets),
    Row(CMD_VERIFY_ALL_BEHAVIOR, "verify_all_behavior", {}, kTargets),
    Row(CMD_ENABLE_CONTINUOUS_BEHAVIOR, "enable_continuous_behavior", {}, kTargets),
    Row(CMD_DISABLE_CONTINUOUS_BEHAVIOR, "disable_continuous_behavior", {}, k457),
    Row(CMD_CREATE_EBEHAVIOR_FILE, "create_ebehavior_file", {STR}, kTargets),
    Row(CMD_CLOSE_EBEHAVIOR_FILE, "close_ebehavior_file", {}, kTargets),
    Row(CMD_ADD_EBEHAVIOR_PIN, "add_ebehavior_pin", {STR}, kTargets),
    Row(CMD_RUN_EBEHAVIOR_FILE, "run_ebehavior_file", {STR}, kTargets),
    Row(CMD_STOP_EBEHAVIOR_FILE, "stop_ebehavior_file", {}, kTargets),
    Row(CMD_SET_EBEHAVIOR_PIN_TOLERANCE, "set_ebehavior_pin_tolerance", {STR, E(31), FLT, FLT}, kTargets),
    Row(CMD_SET_EBEHAVIOR_GLOBAL_TOLERANCE, "set_ebehavior_global_tolerance", {E(31), FLT, FLT}, kTargets),
    Row(CMD_CREATE_EBEHAVIOR_DIFF_FILE, "create_ebehavior_diff_file", {STR}, kTargets),
    Row(CMD_CLOSE_EBEHAVIOR_DIFF_FILE, "close_ebehavior_diff_file", {}, kTargets),
    Row(CMD_RESIZE_PIN_BUFFER, "resize_pin_buffer", {U32}, kTargets),
    Row(CMD_TEST_ADDRESS_LINES, "test_address_lines", {U32, U32, E(11), U32}, kTargets),
    Row(CMD_TEST_DATA_LINES, "test_data_lines", {U32, U32, E(11), U32}, kTargets),
    Row(CMD_TEST_RANDOM, "test_random", {U32, U32, E(11), U32}, kTargets),
    Row(CMD_TEST_INCREMENT, "test_increment", {U32, U32, U32, E(11), U32}, kTargets),
    Row(CMD_TEST_SEAM, "test_seam", {U32, E(11), U32}, kTargets),
    Row(CMD_TEST_BYTE_ORDER, "test_byte_order", {U32, E(11), U32}, kTargets),
    Row(CMD_WRITE_BINARY_PIN, "write_binary_pin", {U1, E(32)}, k3),
    Row(CMD_VERIFY_BINARY_PIN, "verify_binary_pin", {E(32), U1}, k3),
    Row(CMD_SET_VOLTAGE, "set_voltage", {FLT, E(33)}, k3),
    Row(CMD_VERIFY_VOLTAGE, "verify_voltage", {E(33), FLT, FLT}, k3),
    Row(CMD_SET_CURRENT, "set_current", {FLT, E(32)}, k3),
    Row(CMD_VERIFY_CURRENT, "verify_current", {E(32), FLT, FLT}, k3),
    Row(CMD_FORCE_CONDITION, "force_condition", {E(35), U1}, k3),
    Row(CMD_SET_SENSE_RESISTANCE, "set_sense_resistance", {FLT, E(32)}, k3),
    Row(CMD_PLACE_INJECTOR, "place_injector", {E(34), E(32), E(32), E(32), E(32), FLT}, k3),
    Row(CMD_PLACE_DCDC_CONVERTER, "place_dcdc_converter", {FLT, FLT}, k3),
    Row(CMD_SET_DCDC_ILOAD, "set_dcdc_iload", {FLT}, k3),
    Row(CMD_CREATE_ALL_CONFIG_FILES, "create_all_config_files", {STR}, k3),
    Row(CMD_CREATE_DRAM_CONFIG_FILE, "create_dram_config_file", {STR}, k3),
    Row(CMD_CREATE_SPI_COMMANDS_FILE, "create_spi_commands_file", {}, k3),
    Row(CMD_SET_TPU_TYPE, "set_tpu_type", {U16, U16}, k4),
    Row(CMD_TPU_WRITE_CHAN_FUNC, "write_chan_func", {U4, U4}, k4),
    Row(CMD_WRITE_CHAN_HSQR, "write_chan_hsqr", {U4, U2}, k4),
    Row(CMD_TPU_WRITE_CHAN_HSRR, "write_chan_hsrr", {U4, U2}, k4),
    Row(CMD_TPU_WRITE_CHAN_CPR, "write_chan_cpr", {U4, U2}, k4),
    Row(CMD_CLEAR_CISR, "clear_cisr", {U4}, k4),
    Row(CMD_CLEAR_THIS_CISR, "clear_this_cisr", {}, k4),
    Row(CMD_VERIFY_CISR, "verify_cisr", {U4, U1}, k4),
    Row(CMD_WRITE_CHAN_CIER, "write_chan_cier", {U4, U1}, k4),
    Row(CMD_WRITE_PAR_RAM, "write_par_ram", {U4, U3, U16}, k4),
    Row(CMD_VERIFY_RAM_WORD, "verify_ram_word", {U4, U3, U16}, k4),
    Row(CMD_VERIFY_RAM_BIT, "verify_ram_bit", {U4, U3, U16, U1}, k4),
    Row(CMD_PIN_HI, "pin_hi", {U4}, k4),
    Row(CMD_PIN_LO, "pin_lo", {U4}, k4),
    Row(CMD_VERIFY_PIN, "verify_pin", {U4, U1}, k4),
    Row(CMD_TCR2_HI, "tcr2_hi", {}, k4),
    Row(CMD_TCR2_LO, "tcr2_lo", {}, k4),
    Row(CMD_TPU_PLACE_BUFFER, "place_buffer", {U0_16, U0_16}, k4),
    Row(CMD_TPU_PLACE_INVERTER, "place_inverter", {U0_16, U0_16}, k4),
    Row(CMD_TPU_PLACE_AND_GATE, "place_and_gate", {U0_16, U0_16, U0_16}, k4),
    Row(CMD_TPU_PLACE_OR_GATE, "place_or_gate", {U0_16, U0_16, U0_16}, k4),
    Row(CMD_TPU_PLACE_XOR_GATE, "place_xor_gate", {U0_16, U0_16, U0_16}, k4),
    Row(CMD_TPU_PLACE_NAND_GATE, "place_nand_gate", {U0_16, U0_16, U0_16}, k4),
    Row(CMD_TPU_PLACE_NOR_GATE, "place_nor_gate", {U0_16, U0_16, U0_16}, k4),
    Row(CMD_TPU_PLACE_NXOR_GATE, "place_nxor_gate", {U0_16, U0_16, U0_16}, k4),
    Row(CMD_TPU_REMOVE_GATE, "remove_gate", {U0_16}, k4),
    Row(CMD_WRITE_PSCK, "write_psck", {U1}, k4),
    Row(CMD_WRITE_DIV2, "write_div2", {U1}, k4),
    Row(CMD_WRITE_T2CG, "write_t2cg", {U1}, k4),
    Row(CMD_WRITE_T2CSL, "write_t2csl", {U1}, k4),
    Row(CMD_TPU_WRITE_TCR1_PRESCALER, "write_tcr1_prescaler", {U2}, k4),
    Row(CMD_TPU_WRITE_TCR2_PRESCALER, "write_tcr2_prescaler", {U2}, k4),
    Row(CMD_WRITE_EPSCKE, "write_epscke", {U1}, k4),
    Row(CMD_WRITE_EPSCKV, "write_epsckv", {U5}, k4),
    Row(CMD_WRITE_EPSCK, "write_epsck", {U5}, k4),
    Row(CMD_WRITE_TCR2PSCK2, "write_tcr2psck2", {U1}, k4),
    Row(CMD_WRITE_ENTRY_BANK, "write_entry_bank", {U2}, k4),
    Row(CMD_DISABLE_ENTRY_BANK_MESSAGE, "disable_entry_bank_message", {}, k4),
    Row(CMD_SET_LINK, "set_link", {U4}, k4),
    Row(CMD_SET_TDL, "set_tdl", {U4}, k4),
    Row(CMD_SET_MRL, "set_mrl", {U4}, k4),
    Row(CMD_WRITE_GLOBAL_TIME_BASE_ENABLE, "write_global_time_base_enable", {U1}, k56),
    Row(CMD_CLEAR_GLOBAL_EXCEPTION, "clear_global_exception", {}, k56),
    Row(CMD_VERIFY_MICROCODE_EXCEPTION, "verify_microcode_exception", {U1}, k56),
    Row(CMD_VERIFY_ILLEGAL_INSTRUCTION, "verify_illegal_instruction", {U1}, k56),
    Row(CMD_CLEAR_WORST_CASE_THREADS, "clear_worst_case_threads", {}, k456),
    Row(CMD_VERIFY_WCTL, "verify_wctl", {STR, U32, U32}, k456),
    Row(CMD_SET_TO_ETPU_ENTRY_FUNC, "set_to_etpu_entry_func", {U32, U32, U1}, k56),
    Row(CMD_WRITE_ENTRY_TABLE_BASE_ADDR, "write_entry_table_base_addr", {U16}, k56),
    Row(CMD_WRITE_ENGINE_RELATIVE_BASE_ADDR, "write_engine_relative_base_addr", {U16}, k56),
    Row(CMD_WRITE_SCHEDULER_PRIORITY_PASSING_DISABLE, "write_scheduler_priority_passing_disable", {U1}, k56),
    Row(CMD_WRITE_SCM_OFF_DATA, "write_scm_off_data", {U32}, k56),
    Row(CMD_WRITE_TCR1_CONTROL, "write_tcr1_control", {U2}, k56),
    Row(CMD_WRITE_TCR1_PRESCALER, "write_tcr1_prescaler", {U16}, k56),
    Row(CMD_WRITE_TCR2_CONTROL, "write_tcr2_control", {U3}, k56),
    Row(CMD_WRITE_TCR2_PRESCALER, "write_tcr2_prescaler", {U8}, k56),
    Row(CMD_WRITE_ANGLE_MODE, "write_angle_mode", {U2}, k56),
    Row(CMD_SET_ANGLE_INDICES, "set_angle_indices", {U32, U32}, k56),
    Row(CMD_WRITE_STAC_TCR1_ENABLE, "write_stac_tcr1_enable", {U1}, k56),
    Row(CMD_WRITE_STAC_TCR1_ASSIGNMENT, "write_stac_tcr1_assignment", {U1}, k56),
    Row(CMD_WRITE_STAC_TCR1_SERVER, "write_stac_tcr1_server", {U4}, k56),
    Row(CMD_WRITE_STAC_TCR2_ENABLE, "write_stac_tcr2_enable", {U1}, k56),
    Row(CMD_WRITE_STAC_TCR2_ASSIGNMENT, "write_stac_tcr2_assignment", {U1}, k56),
    Row(CMD_WRITE_STAC_TCR2_SERVER, "write_stac_tcr2_server", {U4}, k56),
    Row(CMD_WRITE_CHAN_BASE_ADDR, "write_chan_base_addr", {U5, U16}, k56),
    Row(CMD_WRITE_CHAN_FUNC, "write_chan_func", {U5, U5}, k56),
    Row(CMD_WRITE_CHAN_MODE, "write_chan_mode", {U5, U2}, k56),
    Row(CMD_WRITE_CHAN_HSRR, "write_chan_hsrr", {U5, U3}, k56),
    Row(CMD_WRITE_CHAN_CPR, "write_chan_cpr", {U5, U2}, k56),
    Row(CMD_WRITE_CHAN_ENTRY_CONDITION, "write_chan_entry_condition", {U5, U1}, k56),
    Row(CMD_WRITE_CHAN_ENTRY_PIN_DIRECTION, "write_chan_entry_pin_direction", {U5, U1}, k56),
    Row(CMD_ENABLE_CHAN_INTR, "enable_chan_intr", {U5}, k56),
    Row(CMD_DISABLE_CHAN_INTR, "disable_chan_intr", {U5}, k56),
    Row(CMD_VERIFY_CHAN_INTR, "verify_chan_intr", {U5, U1}, k56),
    Row(CMD_VERIFY_CHAN_OVERFLOW_INTR, "verify_chan_overflow_intr", {U5, U1}, k56),
    Row(CMD_CLEAR_CHAN_INTR, "clear_chan_intr", {U5}, k56),
    Row(CMD_CLEAR_CHAN_OVERFLOW_INTR, "clear_chan_overflow_intr", {U5}, k56),
    Row(CMD_ENABLE_DATA_INTR, "enable_data_intr", {U5}, k56),
    Row(CMD_DISABLE_DATA_INTR, "disable_data_intr", {U5}, k56),
    Row(CMD_VERIFY_DATA_INTR, "verify_data_intr", {U5, U1}, k56),
    Row(CMD_VERIFY_DATA_OVERFLOW_INTR, "verify_data_overflow_intr", {U5, U1}, k56),
    Row(CMD_CLEAR_DATA_INTR, "clear_data_intr", {U5}, k56),
    Row(CMD_CLEAR_DATA_OVERFLOW_INTR, "clear_data_overflow_intr", {U5}, k56),
    Row(CMD_CLEAR_THIS_INTR, "clear_this_intr", {}, k56),
    Row(CMD_WRITE_CHAN_DATA32, "write_chan_data32", {U5, U9, U32}, k56),
    Row(CMD_VERIFY_CHAN_DATA32, "verify_chan_data32", {U5, U9, U32}, k56),
    Row(CMD_WRITE_CHAN_DATA24, "write_chan_data24", {U5, U9, U24}, k56),
    Row(CMD_VERIFY_CHAN_DATA24, "verify_chan_data24", {U5, U9, U24}, k56),
    Row(CMD_WRITE_CHAN_DATA16, "write_chan_data16", {U5, U9, U16}, k56),
    Row(CMD_VERIFY_CHAN_DATA16, "verify_chan_data16", {U5, U9, U16}, k56),
    Row(CMD_WRITE_CHAN_DATA8, "write_chan_data8", {U5, U9, U8}, k56),
    Row(CMD_VERIFY_CHAN_DATA8, "verify_chan_data8", {U5, U9, U8}, k56),
    Row(CMD_WRITE_CHAN_BITS32, "write_chan_bits32", {U5, U9, U5, U5, U32}, k56),
    Row(CMD_VERIFY_CHAN_BITS32, "verify_chan_bits32", {U5, U9, U5, U5, U32}, k56),
    Row(CMD_WRITE_CHAN_BITS24, "write_chan_bits24", {U5, U9, U5, U5, U24}, k56),
    Row(CMD_VERIFY_CHAN_BITS24, "verify_chan_bits24", {U5, U9, U5, U5, U24}, k56),
    Row(CMD_WRITE_CHAN_BITS16, "write_chan_bits16", {U5, U9, U4, U4, U16}, k56),
    Row(CMD_VERIFY_CHAN_BITS16, "verify_chan_bits16", {U5, U9, U4, U4, U16}, k56),
    Row(CMD_WRITE_CHAN_BITS8, "write_chan_bits8", {U5, U9, U3, U3, U8}, k56),
    Row(CMD_VERIFY_CHAN_BITS8, "verify_chan_bits8", {U5, U9, U3, U3, U8}, k56),
    Row(CMD_WRITE_ENGINE_DATA32, "write_engine_data32", {U9, U32}, k56),
    Row(CMD_VERIFY_ENGINE_DATA32, "verify_engine_data32", {U9, U32}, k56),
    Row(CMD_WRITE_ENGINE_DATA24, "write_engine_data24", {U9, U24}, k56),
    Row(CMD_VERIFY_ENGINE_DATA24, "verify_engine_data24", {U9, U24}, k56),
    Row(CMD_WRITE_ENGINE_DATA16, "write_engine_data16", {U9, U16}, k56),
    Row(CMD_VERIFY_ENGINE_DATA16, "verify_engine_data16", {U9, U16}, k56),
    Row(CMD_WRITE_ENGINE_DATA8, "write_engine_data8", {U9, U8}, k56),
    Row(CMD_VERIFY_ENGINE_DATA8, "verify_engine_data8", {U9, U8}, k56),
    Row(CMD_WRITE_ENGINE_BITS32, "write_engine_bits32", {U9, U5, U5, U32}, k56),
    Row(CMD_VERIFY_ENGINE_BITS32, "verify_engine_bits32", {U9, U5, U5, U32}, k56),
    Row(CMD_WRITE_ENGINE_BITS24, "write_engine_bits24", {U9, U5, U5, U24}, k56),
    Row(CMD_VERIFY_ENGINE_BITS24, "verify_engine_bits24", {U9, U5, U5, U24}, k56),
    Row(CMD_WRITE_ENGINE_BITS16, "write_engine_bits16", {U9, U4, U4, U16}, k56),
    Row(CMD_VERIFY_ENGINE_BITS16, "verify_engine_bits16", {U9, U4, U4, U16}, k56),
    Row(CMD_WRITE_ENGINE_BITS8, "write_engine_bits8", {U9, U3, U3, U8}, k56),
    Row(CMD_VERIFY_ENGINE_BITS8, "verify_engine_bits8", {U9, U3, U3, U8}, k56),
    Row(CMD_WRITE_GLOBAL_DATA32, "write_global_data32", {U16, U32}, k56),
    Row(CMD_VERIFY_GLOBAL_DATA32, "verify_global_data32", {U16, U32}, k56),
    Row(CMD_WRITE_GLOBAL_DATA24, "write_global_data24", {U16, U24}, k56),
    Row(CMD_VERIFY_GLOBAL_DATA24, "verify_global_data24", {U16, U24}, k56),
    Row(CMD_WRITE_GLOBAL_DATA16, "write_global_data16", {U16, U16}, k56),
    Row(CMD_VERIFY_GLOBAL_DATA16, "verify_global_data16", {U16, U16}, k56),
    Row(CMD_WRITE_GLOBAL_DATA8, "write_global_data8", {U16, U8}, k56),
    Row(CMD_VERIFY_GLOBAL_DATA8, "verify_global_data8", {U16, U8}, k56),
    Row(CMD_WRITE_GLOBAL_BITS32, "write_global_bits32", {U16, U5, U5, U32}, k56),
    Row(CMD_VERIFY_GLOBAL_BITS32, "verify_global_bits32", {U16, U5, U5, U32}, k56),
    Row(CMD_WRITE_GLOBAL_BITS24, "write_global_bits24", {U16, U5, U5, U24}, k56),
    Row(CMD_VERIFY_GLOBAL_BITS24, "verify_global_bits24", {U16, U5, U5, U24}, k56),
    Row(CMD_WRITE_GLOBAL_BITS16, "write_global_bits16", {U16, U4, U4, U16}, k56),
    Row(CMD_VERIFY_GLOBAL_BITS16, "verify_global_bits16", {U16, U4, U4, U16}, k56),
    Row(CMD_WRITE_GLOBAL_BITS8, "write_global_bits8", {U16, U3, U3, U8}, k56),
    Row(CMD_VERIFY_GLOBAL_BITS8, "verify_global_bits8", {U16, U3, U3, U8}, k56),
    Row(CMD_WRITE_CHAN_INPUT_PIN, "write_chan_input_pin", {U5, U1}, k56),
    Row(CMD_WRITE_TCRCLK_PIN, "write_tcrclk_pin", {U1}, k56),
    Row(CMD_WRITE_CHAN_OUTPUT_PIN, "write_chan_output_pin", {U5, U1}, k56),
    Row(CMD_VERIFY_CHAN_OUTPUT_PIN, "verify_chan_output_pin", {U5, U1}, k56),
    Row(CMD_VERIFY_OUPUT_BUFFER_DISABLED, "verify_ouput_buffer_disabled", {U5}, k56),
    Row(CMD_VERIFY_OUPUT_BUFFER_ENABLED, "verify_ouput_buffer_enabled", {U5}, k56),
    Row(CMD_PLACE_BUFFER, "place_buffer", {U32, U32}, k5),
    Row(CMD_PLACE_INVERTER, "place_inverter", {U32, U32}, k5),
    Row(CMD_PLACE_AND_GATE, "place_and_gate", {U32, U32, U32}, k5),
    Row(CMD_PLACE_OR_GATE, "place_or_gate", {U32, U32, U32}, k5),
    Row(CMD_PLACE_XOR_GATE, "place_xor_gate", {U32, U32, U32}, k5),
    Row(CMD_PLACE_NAND_GATE, "place_nand_gate", {U32, U32, U32}, k5),
    Row(CMD_PLACE_NOR_GATE, "place_nor_gate", {U32, U32, U32}, k5),
    Row(CMD_PLACE_NXOR_GATE, "place_nxor_gate", {U32, U32, U32}, k5),
    Row(CMD_REMOVE_GATE, "remove_gate", {U32}, k5),
    Row(CMD_INSTANTIATE_TARGET, "instantiate_target", {E(9), STR}, kBuild),
    Row(CMD_INSTANTIATE_TARGET_EX1, "instantiate_target_ex1", {E(9), E(10), STR}, kBuild),
    Row(CMD_ADD_MEM_BLOCK, "add_mem_block", {STR, U32, U32, STR, E(11)}, kBuild),
    Row(CMD_ADD_NON_MEM_BLOCK, "add_non_mem_block", {STR, U32, U32, STR, E(11)}, kBuild),
    Row(CMD_SET_BLOCK_TO_OFF, "set_block_to_off", {STR, STR, E(11), E(12)}, kBuild),
    Row(CMD_SET_BLOCK_OFF_DATA, "set_block_off_data", {STR, STR, E(11), U8}, kBuild),
    Row(CMD_SET_BLOCK_OFF_DATA32, "set_block_off_data32", {STR, STR, E(11), U32}, kBuild),
    Row(CMD_SET_BLOCK_TO_BUS_FAULT, "set_block_to_bus_fault", {STR, STR, E(11), E(12)}, kBuild),
    Row(CMD_SET_BLOCK_TO_INTERNAL, "set_block_to_internal", {STR, STR, E(11), E(12)}, kBuild),
    Row(CMD_SET_BLOCK_TO_PRIV_VIOL, "set_block_to_priv_viol", {STR, STR, E(11), E(12)}, kBuild),
    Row(CMD_SET_BLOCK_TO_ADDRS_FAULT, "set_block_to_addrs_fault", {STR, STR, E(11), E(12)}, kBuild),
    Row(CMD_SET_BLOCK_TIMING, "set_block_timing", {STR, STR, E(11), E(12), U8, U8}, kBuild),
    Row(CMD_SET_BLOCK_TO_DOCK, "set_block_to_dock", {STR, STR, E(11), STR, U32}, kBuild),
    Row(CMD_SET_BLOCK_TO_DOCK_24, "set_block_to_dock_24", {STR, STR, E(11), STR, U32}, kBuild),
    Row(CMD_SET_BLOCK_DOCK_SPACE, "set_block_dock_space", {STR, STR, E(11), E(12), E(11)}, kBuild),
    Row(CMD_SET_INTERRUPT, "set_interrupt", {STR, STR}, kBuild),
    Row(CMD_SET_MASTER_SLAVE, "set_master_slave", {STR, STR}, kBuild),
    Row(CMD_SET_BACKDOOR_SCRIPTING, "set_backdoor_scripting", {STR, U32, STR}, kBuild),
    Row(CMD_CHECK, "check", {STR, STR}, kBuild),
    Row(CMD_PROJECT_FILE_VERSION, "project_file_version", {U32, U32, U32}, kProject),
    Row(CMD_START_OBJECT_SETTINGS, "start_object_settings", {E(22), U32}, kProject),
    Row(CMD_END_OBJECT_SETTINGS, "end_object_settings", {E(22), U32}, kProject),
    Row(CMD_OPEN_WINDOW, "open_window", OpenWindowArgs(), kProject),
    Row(CMD_SET_SRC_BKPNT, "set_src_bkpnt", {E(24), STR, STR, U32, U32, U32}, kProject),
    Row(CMD_SET_SRC_BKPNT_B, "set_src_bkpnt_b", {E(25), STR, STR, STR, U32, U32, U32}, kProject),
    Row(CMD_SET_STRING, "set_string", {E(18), U32, STR}, kProject),
    Row(CMD_SET_U32, "set_u32", {E(19), U32, U32}, kProject),
    Row(CMD_SET_U96, "set_u96", {E(20), U32, U32, U32, U32}, kProject),
    Row(CMD_SET_TIME_DISPLAY, "set_time_display", {E(26), U32, U32, U32}, kProject),
    Row(CMD_SET_BKPNT_CONDITIONAL, "set_bkpnt_conditional",
        {E(27), E(28), U32, U32, U32, U32, U32, U32, U32, U32, U32}, kProject),
    Row(CMD_CALIBRATE_BDM_LINK, "calibrate_bdm_link", {}, k10),
};

// Gives the count as an object with external linkage, again through the declaration in the header.
// It is set from the same constant that sizes the array, so the two cannot drift apart.
constexpr int32_t g_scriptCommandCount = kScriptCommandCount;

namespace {

// The rows are written with the id names, so a name with a wrong value puts its row out of place.
constexpr bool RowsHoldTheirIds() {
    // Evaluated by the compiler. If the rows for ids 5 and 6 were swapped, i = 5 would meet id 6
    // and the result would be false. A row too few is found as well: the unfilled end of the array
    // is zeroed, so element 294 would hold id 0 instead of 294.
    for (int32_t i = 0; i < kScriptCommandCount; ++i) {
        if (g_scriptCommandTable[i].id != i) {
            return false;
        }
    }
    return true;
}
// Stops the build instead of letting a lookup by id land on another command's row. After inserting
// a command in the middle, the ids behind it and kScriptCommandCount must move along. Surplus rows
// already fail on the array bound. Names, argument types and kinds are not checked here, so a
// mistake in those still compiles.
static_assert(RowsHoldTheirIds());

} // namespace

// Scans the row's kinds in order. With the list {4, 5, 6}, kind 5 matches in the second slot and
// gives true, while kind 7 passes all three entries and ends at the 0 in the fourth slot with
// false. Where two rows share a name, this is the test that tells them apart.
bool CommandRowHasKind(const Script_Command_Row& row, int32_t kind) {
    for (int32_t k : row.kinds) {
        // Tested before the comparison so that asking for kind 0 gives false. In the opposite
        // order the 0 that ends the list would match, and every row of the table would appear to
        // allow kind 0.
        if (k == 0) {
            return false;
        }
        if (k == kind) {
            return true;
        }
    }
    // Reached only when all 13 slots are filled and none matches. The longest list in the table,
    // kTargets, has 9 entries, so for table rows a failed search ends at a 0 before this.
    return false;
}

// Counts up to the first 0, so a 0 in the middle of a list would hide the types after it. For
// modify_mem_u8, {E(11), U32, U32, U8} gives 4, and for clear_error_id the empty list gives 0.
// Script_Instruction::GetArg uses the result as the upper bound for an argument index.
int32_t CountCommandArgs(const Script_Command_Row& row) {
    int32_t n = 0;
    // The bound is tested first: if all 40 slots were filled, the loop would end at 40 without
    // reading args[40].
    while (n < kCommandArgSlots && row.args[n] != 0) {
        ++n;
    }
    return n;
}

namespace {

// One entry for each integer type: its code, its limit and a 0 or 1. The limit of an n-bit type is
// 2^n - 1, so ARG_U5 has 0x1F = 31 and ARG_U9 has 0x1FF = 511; ARG_U0_16 is the exception with
// 0x10 = 16. The last column is 1 for the types of 8, 16, 24 and 32 bits and 0 for the others. A
// new integer type needs an entry here, or FindArgRange finds nothing for it.
constexpr Script_Arg_Range kRanges[] = {
    {ARG_U1, 0x1, 0},     {ARG_U2, 0x3, 0},     {ARG_U3, 0x7, 0},       {ARG_U4, 0xF, 0},
    {ARG_U0_16, 0x10, 0}, {ARG_U5, 0x1F, 0},    {ARG_U7, 0x7F, 0},      {ARG_U8, 0xFF, 1},
    {ARG_U9, 0x1FF, 0},   {ARG_U16, 0xFFFF, 1}, {ARG_U24, 0xFFFFFF, 1}, {ARG_U32, 0xFFFFFFFF, 1},
};

} // namespace

// Searches by type code, so the order of the entries does not matter. The result points into the
// constant table: it stays valid for the whole run, and the caller must not delete it.
const Script_Arg_Range* FindArgRange(uint32_t type) {
    for (const Script_Arg_Range& range : kRanges) {
        if (range.type == type) {
            return &range;
        }
    }
    // An expected result for types without a numeric limit, such as ARG_STRING and ARG_FLOAT. A
    // caller that passes types straight from a row has to test for null before using the entry.
    return nullptr;
}
