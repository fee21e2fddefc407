#include "engine/scripting/Script_Command_Table.h"

#include "engine/scripting/Enum_Tables.h"

#include <array>

namespace {

using Args = std::array<uint32_t, kCommandArgSlots>;
using Kinds = std::array<int32_t, kCommandKindSlots>;

constexpr uint32_t U1 = ARG_U1;
constexpr uint32_t U2 = ARG_U2;
constexpr uint32_t U3 = ARG_U3;
constexpr uint32_t U4 = ARG_U4;
constexpr uint32_t U0_16 = ARG_U0_16;
constexpr uint32_t U5 = ARG_U5;
constexpr uint32_t U8 = ARG_U8;
constexpr uint32_t U9 = ARG_U9;
constexpr uint32_t U16 = ARG_U16;
constexpr uint32_t U24 = ARG_U24;
constexpr uint32_t U32 = ARG_U32;
constexpr uint32_t STR = ARG_STRING;
constexpr uint32_t FLT = ARG_FLOAT;

constexpr uint32_t E(uint32_t n) {
    return kEnumTypeBase + n;
}

// Kinds 3 to 11: every target-script kind except the test beds.
constexpr Kinds kTargets = {3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr Kinds kNone = {};
constexpr Kinds kBuild = {1};
constexpr Kinds kProject = {2};
constexpr Kinds k3 = {3};
constexpr Kinds k4 = {4};
constexpr Kinds k5 = {5};
constexpr Kinds k56 = {5, 6};
constexpr Kinds k456 = {4, 5, 6};
constexpr Kinds k457 = {4, 5, 7};
constexpr Kinds k8_10 = {8, 10};
constexpr Kinds k10 = {10};
constexpr Kinds k12 = {12};

constexpr Script_Command_Row Row(int32_t id, const char* name, const Args& args, const Kinds& kinds) {
    Script_Command_Row row{id, name, {}, {}};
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
    Args args{};
    args[0] = E(21);
    for (size_t i = 1; i <= 34; ++i) {
        args[i] = U32;
    }
    return args;
}

} // namespace

constexpr Script_Command_Row g_scriptCommandTable[kScriptCommandCount] = {
    Row(0, "", {}, kNone),
    Row(1, "clear_error_id", {}, kTargets),
    Row(2, "verify_error_id", {U32}, kTargets),
    Row(3, "", {}, kNone),
    Row(4, "", {}, kNone),
    Row(5, "modify_mem_u8", {E(11), U32, U32, U8}, kTargets),
    Row(6, "modify_mem_u16", {E(11), U32, U32, U16}, kTargets),
    Row(7, "modify_mem_u24", {E(11), U32, U24, U24}, kTargets),
    Row(8, "modify_mem_u32", {E(11), U32, U32, U32}, kTargets),
    Row(9, "verify_mem_u8", {E(11), U32, U8, U8}, kTargets),
    Row(10, "verify_mem_u16", {E(11), U32, U16, U16}, kTargets),
    Row(11, "verify_mem_u24", {E(11), U32, U24, U24}, kTargets),
    Row(12, "verify_mem_u32", {E(11), U32, U32, U32}, kTargets),
    Row(13, "write_reg1", {U1, E(1)}, kTargets),
    Row(14, "write_reg4", {U4, E(2)}, kTargets),
    Row(15, "write_reg5", {U5, E(3)}, kTargets),
    Row(16, "write_reg8", {U8, E(4)}, kTargets),
    Row(17, "write_reg16", {U16, E(5)}, kTargets),
    Row(18, "write_reg24", {U24, E(6)}, kTargets),
    Row(19, "write_reg32", {U32, E(7)}, kTargets),
    Row(20, "verify_reg1", {E(1), U1}, kTargets),
    Row(21, "verify_reg4", {E(2), U4}, kTargets),
    Row(22, "verify_reg5", {E(3), U5}, kTargets),
    Row(23, "verify_reg8", {E(4), U8}, kTargets),
    Row(24, "verify_reg16", {E(5), U16}, kTargets),
    Row(25, "verify_reg24", {E(6), U24}, kTargets),
    Row(26, "verify_reg32", {E(7), U32}, kTargets),
    Row(27, "verify_val", {STR, STR, STR}, kTargets),
    Row(28, "verify_str", {STR, STR, STR}, kTargets),
    Row(29, "verify_str_ex", {STR, STR, STR, U32}, kTargets),
    Row(30, "verify", {STR}, kTargets),
    Row(31, "verify_scope", {STR, E(29)}, kTargets),
    Row(32, "write_val", {STR, STR}, kTargets),
    Row(33, "write_str", {STR, STR}, kTargets),
    Row(34, "write", {STR}, kTargets),
    Row(35, "write_val_int", {STR, U32}, kTargets),
    Row(36, "write_val_fp", {STR, FLT}, kTargets),
    Row(37, "verify_val_int", {STR, STR, U32}, kTargets),
    Row(38, "verify_val_fp", {STR, STR, FLT}, kTargets),
    Row(39, "verify_timer_clks", {STR, U32, U32}, kTargets),
    Row(40, "save_elf_file", {STR}, kTargets),
    Row(41, "save_symbol_table_file", {STR, U32}, kTargets),
    Row(42, "set_cpu_frequency", {FLT}, k4),
    Row(43, "set_crystal_frequency", {U32}, k8_10),
    Row(44, "set_clk_period", {U32}, kTargets),
    Row(45, "synch_clocks", {STR, STR}, k12),
    Row(46, "at_time", {FLT}, kTargets),
    Row(47, "wait_time", {FLT}, kTargets),
    Row(48, "at_code_tag", {STR}, kTargets),
    Row(49, "at_code_tag_ex", {STR, FLT, E(23)}, kTargets),
    Row(50, "system", {STR}, kTargets),
    Row(51, "verify_system", {STR, U32}, kTargets),
    Row(52, "exit", {}, kTargets),
    Row(53, "print", {STR}, kTargets),
    Row(54, "print_pass", {STR}, kTargets),
    Row(55, "print_to_trace", {STR}, kTargets),
    Row(56, "verify_version", {U32, U32, U32, STR}, kTargets),
    Row(57, "disable_message", {E(30)}, kTargets),
    Row(58, "one_shot_message_suppress", {U32}, kTargets),
    Row(59, "load_executable", {STR}, kTargets),
    Row(60, "dump_file", {U32, U32, E(11), STR, E(13), E(14)}, kTargets),
    Row(61, "verify_files", {STR, STR, E(15)}, kTargets),
    Row(62, "vector", {STR}, k457),
    Row(63, "load_isr", {STR, U4}, k4),
    Row(64, "close_isr", {U4}, k4),
    Row(65, "load_chan_isr", {STR, U5}, k5),
    Row(66, "load_data_isr", {STR, U5}, k5),
    Row(67, "load_exception_isr", {STR}, k5),
    Row(68, "close_chan_isr", {U5}, k5),
    Row(69, "close_data_isr", {U5}, k5),
    Row(70, "close_exception_isr", {}, k5),
    Row(71, "save_trace_buffer", {STR, E(16), E(17), E(26), U32}, kTargets),
    Row(72, "start_trace_stream", {STR, E(16), E(17), E(26), U32, U32}, kTargets),
    Row(73, "end_trace_stream", {}, kTargets),
    Row(74, "dump_script_commands", {STR}, kTargets),
    Row(75, "verify_all_coverage", {FLT, FLT}, k457),
    Row(76, "verify_all_coverage_ex", {FLT, FLT, FLT}, k56),
    Row(77, "verify_file_coverage", {STR, FLT, FLT}, k457),
    Row(78, "verify_file_coverage_ex", {STR, FLT, FLT, FLT}, k56),
    Row(79, "save_cumulative_file_coverage", {STR, STR}, kTargets),
    Row(80, "load_cumulative_file_coverage", {STR, STR}, kTargets),
    Row(81, "write_coverage_file", {STR}, kTargets),
    Row(82, "infer_entry_coverage", {U5, U5, U5}, k56),
    Row(83, "read_behavior_file", {STR}, kTargets),
    Row(84, "verify_all_behavior", {}, kTargets),
    Row(85, "enable_continuous_behavior", {}, kTargets),
    Row(86, "disable_continuous_behavior", {}, k457),
    Row(87, "create_ebehavior_file", {STR}, kTargets),
    Row(88, "close_ebehavior_file", {}, kTargets),
    Row(89, "add_ebehavior_pin", {STR}, kTargets),
    Row(90, "run_ebehavior_file", {STR}, kTargets),
    Row(91, "stop_ebehavior_file", {}, kTargets),
    Row(92, "set_ebehavior_pin_tolerance", {STR, E(31), FLT, FLT}, kTargets),
    Row(93, "set_ebehavior_global_tolerance", {E(31), FLT, FLT}, kTargets),
    Row(94, "create_ebehavior_diff_file", {STR}, kTargets),
    Row(95, "close_ebehavior_diff_file", {}, kTargets),
    Row(96, "resize_pin_buffer", {U32}, kTargets),
    Row(97, "test_address_lines", {U32, U32, E(11), U32}, kTargets),
    Row(98, "test_data_lines", {U32, U32, E(11), U32}, kTargets),
    Row(99, "test_random", {U32, U32, E(11), U32}, kTargets),
    Row(100, "test_increment", {U32, U32, U32, E(11), U32}, kTargets),
    Row(101, "test_seam", {U32, E(11), U32}, kTargets),
    Row(102, "test_byte_order", {U32, E(11), U32}, kTargets),
    Row(103, "write_binary_pin", {U1, E(32)}, k3),
    Row(104, "verify_binary_pin", {E(32), U1}, k3),
    Row(105, "set_voltage", {FLT, E(33)}, k3),
    Row(106, "verify_voltage", {E(33), FLT, FLT}, k3),
    Row(107, "set_current", {FLT, E(32)}, k3),
    Row(108, "verify_current", {E(32), FLT, FLT}, k3),
    Row(109, "force_condition", {E(35), U1}, k3),
    Row(110, "set_sense_resistance", {FLT, E(32)}, k3),
    Row(111, "place_injector", {E(34), E(32), E(32), E(32), E(32), FLT}, k3),
    Row(112, "place_dcdc_converter", {FLT, FLT}, k3),
    Row(113, "set_dcdc_iload", {FLT}, k3),
    Row(114, "create_all_config_files", {STR}, k3),
    Row(115, "create_dram_config_file", {STR}, k3),
    Row(116, "create_spi_commands_file", {}, k3),
    Row(117, "set_tpu_type", {U16, U16}, k4),
    Row(118, "write_chan_func", {U4, U4}, k4),
    Row(119, "write_chan_hsqr", {U4, U2}, k4),
    Row(120, "write_chan_hsrr", {U4, U2}, k4),
    Row(121, "write_chan_cpr", {U4, U2}, k4),
    Row(122, "clear_cisr", {U4}, k4),
    Row(123, "clear_this_cisr", {}, k4),
    Row(124, "verify_cisr", {U4, U1}, k4),
    Row(125, "write_chan_cier", {U4, U1}, k4),
    Row(126, "write_par_ram", {U4, U3, U16}, k4),
    Row(127, "verify_ram_word", {U4, U3, U16}, k4),
    Row(128, "verify_ram_bit", {U4, U3, U16, U1}, k4),
    Row(129, "pin_hi", {U4}, k4),
    Row(130, "pin_lo", {U4}, k4),
    Row(131, "verify_pin", {U4, U1}, k4),
    Row(132, "tcr2_hi", {}, k4),
    Row(133, "tcr2_lo", {}, k4),
    Row(134, "place_buffer", {U0_16, U0_16}, k4),
    Row(135, "place_inverter", {U0_16, U0_16}, k4),
    Row(136, "place_and_gate", {U0_16, U0_16, U0_16}, k4),
    Row(137, "place_or_gate", {U0_16, U0_16, U0_16}, k4),
    Row(138, "place_xor_gate", {U0_16, U0_16, U0_16}, k4),
    Row(139, "place_nand_gate", {U0_16, U0_16, U0_16}, k4),
    Row(140, "place_nor_gate", {U0_16, U0_16, U0_16}, k4),
    Row(141, "place_nxor_gate", {U0_16, U0_16, U0_16}, k4),
    Row(142, "remove_gate", {U0_16}, k4),
    Row(143, "write_psck", {U1}, k4),
    Row(144, "write_div2", {U1}, k4),
    Row(145, "write_t2cg", {U1}, k4),
    Row(146, "write_t2csl", {U1}, k4),
    Row(147, "write_tcr1_prescaler", {U2}, k4),
    Row(148, "write_tcr2_prescaler", {U2}, k4),
    Row(149, "write_epscke", {U1}, k4),
    Row(150, "write_epsckv", {U5}, k4),
    Row(151, "write_epsck", {U5}, k4),
    Row(152, "write_tcr2psck2", {U1}, k4),
    Row(153, "write_entry_bank", {U2}, k4),
    Row(154, "disable_entry_bank_message", {}, k4),
    Row(155, "set_link", {U4}, k4),
    Row(156, "set_tdl", {U4}, k4),
    Row(157, "set_mrl", {U4}, k4),
    Row(158, "write_global_time_base_enable", {U1}, k56),
    Row(159, "clear_global_exception", {}, k56),
    Row(160, "verify_microcode_exception", {U1}, k56),
    Row(161, "verify_illegal_instruction", {U1}, k56),
    Row(162, "clear_worst_case_threads", {}, k456),
    Row(163, "verify_wctl", {STR, U32, U32}, k456),
    Row(164, "set_to_etpu_entry_func", {U32, U32, U1}, k56),
    Row(165, "write_entry_table_base_addr", {U16}, k56),
    Row(166, "write_engine_relative_base_addr", {U16}, k56),
    Row(167, "write_scheduler_priority_passing_disable", {U1}, k56),
    Row(168, "write_scm_off_data", {U32}, k56),
    Row(169, "write_tcr1_control", {U2}, k56),
    Row(170, "write_tcr1_prescaler", {U16}, k56),
    Row(171, "write_tcr2_control", {U3}, k56),
    Row(172, "write_tcr2_prescaler", {U8}, k56),
    Row(173, "write_angle_mode", {U2}, k56),
    Row(174, "set_angle_indices", {U32, U32}, k56),
    Row(175, "write_stac_tcr1_enable", {U1}, k56),
    Row(176, "write_stac_tcr1_assignment", {U1}, k56),
    Row(177, "write_stac_tcr1_server", {U4}, k56),
    Row(178, "write_stac_tcr2_enable", {U1}, k56),
    Row(179, "write_stac_tcr2_assignment", {U1}, k56),
    Row(180, "write_stac_tcr2_server", {U4}, k56),
    Row(181, "write_chan_base_addr", {U5, U16}, k56),
    Row(182, "write_chan_func", {U5, U5}, k56),
    Row(183, "write_chan_mode", {U5, U2}, k56),
    Row(184, "write_chan_hsrr", {U5, U3}, k56),
    Row(185, "write_chan_cpr", {U5, U2}, k56),
    Row(186, "write_chan_entry_condition", {U5, U1}, k56),
    Row(187, "write_chan_entry_pin_direction", {U5, U1}, k56),
    Row(188, "enable_chan_intr", {U5}, k56),
    Row(189, "disable_chan_intr", {U5}, k56),
    Row(190, "verify_chan_intr", {U5, U1}, k56),
    Row(191, "verify_chan_overflow_intr", {U5, U1}, k56),
    Row(192, "clear_chan_intr", {U5}, k56),
    Row(193, "clear_chan_overflow_intr", {U5}, k56),
    Row(194, "enable_data_intr", {U5}, k56),
    Row(195, "disable_data_intr", {U5}, k56),
    Row(196, "verify_data_intr", {U5, U1}, k56),
    Row(197, "verify_data_overflow_intr", {U5, U1}, k56),
    Row(198, "clear_data_intr", {U5}, k56),
    Row(199, "clear_data_overflow_intr", {U5}, k56),
    Row(200, "clear_this_intr", {}, k56),
    Row(201, "write_chan_data32", {U5, U9, U32}, k56),
    Row(202, "verify_chan_data32", {U5, U9, U32}, k56),
    Row(203, "write_chan_data24", {U5, U9, U24}, k56),
    Row(204, "verify_chan_data24", {U5, U9, U24}, k56),
    Row(205, "write_chan_data16", {U5, U9, U16}, k56),
    Row(206, "verify_chan_data16", {U5, U9, U16}, k56),
    Row(207, "write_chan_data8", {U5, U9, U8}, k56),
    Row(208, "verify_chan_data8", {U5, U9, U8}, k56),
    Row(209, "write_chan_bits32", {U5, U9, U5, U5, U32}, k56),
    Row(210, "verify_chan_bits32", {U5, U9, U5, U5, U32}, k56),
    Row(211, "write_chan_bits24", {U5, U9, U5, U5, U24}, k56),
    Row(212, "verify_chan_bits24", {U5, U9, U5, U5, U24}, k56),
    Row(213, "write_chan_bits16", {U5, U9, U4, U4, U16}, k56),
    Row(214, "verify_chan_bits16", {U5, U9, U4, U4, U16}, k56),
    Row(215, "write_chan_bits8", {U5, U9, U3, U3, U8}, k56),
    Row(216, "verify_chan_bits8", {U5, U9, U3, U3, U8}, k56),
    Row(217, "write_engine_data32", {U9, U32}, k56),
    Row(218, "verify_engine_data32", {U9, U32}, k56),
    Row(219, "write_engine_data24", {U9, U24}, k56),
    Row(220, "verify_engine_data24", {U9, U24}, k56),
    Row(221, "write_engine_data16", {U9, U16}, k56),
    Row(222, "verify_engine_data16", {U9, U16}, k56),
    Row(223, "write_engine_data8", {U9, U8}, k56),
    Row(224, "verify_engine_data8", {U9, U8}, k56),
    Row(225, "write_engine_bits32", {U9, U5, U5, U32}, k56),
    Row(226, "verify_engine_bits32", {U9, U5, U5, U32}, k56),
    Row(227, "write_engine_bits24", {U9, U5, U5, U24}, k56),
    Row(228, "verify_engine_bits24", {U9, U5, U5, U24}, k56),
    Row(229, "write_engine_bits16", {U9, U4, U4, U16}, k56),
    Row(230, "verify_engine_bits16", {U9, U4, U4, U16}, k56),
    Row(231, "write_engine_bits8", {U9, U3, U3, U8}, k56),
    Row(232, "verify_engine_bits8", {U9, U3, U3, U8}, k56),
    Row(233, "write_global_data32", {U16, U32}, k56),
    Row(234, "verify_global_data32", {U16, U32}, k56),
    Row(235, "write_global_data24", {U16, U24}, k56),
    Row(236, "verify_global_data24", {U16, U24}, k56),
    Row(237, "write_global_data16", {U16, U16}, k56),
    Row(238, "verify_global_data16", {U16, U16}, k56),
    Row(239, "write_global_data8", {U16, U8}, k56),
    Row(240, "verify_global_data8", {U16, U8}, k56),
    Row(241, "write_global_bits32", {U16, U5, U5, U32}, k56),
    Row(242, "verify_global_bits32", {U16, U5, U5, U32}, k56),
    Row(243, "write_global_bits24", {U16, U5, U5, U24}, k56),
    Row(244, "verify_global_bits24", {U16, U5, U5, U24}, k56),
    Row(245, "write_global_bits16", {U16, U4, U4, U16}, k56),
    Row(246, "verify_global_bits16", {U16, U4, U4, U16}, k56),
    Row(247, "write_global_bits8", {U16, U3, U3, U8}, k56),
    Row(248, "verify_global_bits8", {U16, U3, U3, U8}, k56),
    Row(249, "write_chan_input_pin", {U5, U1}, k56),
    Row(250, "write_tcrclk_pin", {U1}, k56),
    Row(251, "write_chan_output_pin", {U5, U1}, k56),
    Row(252, "verify_chan_output_pin", {U5, U1}, k56),
    Row(253, "verify_ouput_buffer_disabled", {U5}, k56),
    Row(254, "verify_ouput_buffer_enabled", {U5}, k56),
    Row(255, "place_buffer", {U32, U32}, k5),
    Row(256, "place_inverter", {U32, U32}, k5),
    Row(257, "place_and_gate", {U32, U32, U32}, k5),
    Row(258, "place_or_gate", {U32, U32, U32}, k5),
    Row(259, "place_xor_gate", {U32, U32, U32}, k5),
    Row(260, "place_nand_gate", {U32, U32, U32}, k5),
    Row(261, "place_nor_gate", {U32, U32, U32}, k5),
    Row(262, "place_nxor_gate", {U32, U32, U32}, k5),
    Row(263, "remove_gate", {U32}, k5),
    Row(264, "instantiate_target", {E(9), STR}, kBuild),
    Row(265, "instantiate_target_ex1", {E(9), E(10), STR}, kBuild),
    Row(266, "add_mem_block", {STR, U32, U32, STR, E(11)}, kBuild),
    Row(267, "add_non_mem_block", {STR, U32, U32, STR, E(11)}, kBuild),
    Row(268, "set_block_to_off", {STR, STR, E(11), E(12)}, kBuild),
    Row(269, "set_block_off_data", {STR, STR, E(11), U8}, kBuild),
    Row(270, "set_block_off_data32", {STR, STR, E(11), U32}, kBuild),
    Row(271, "set_block_to_bus_fault", {STR, STR, E(11), E(12)}, kBuild),
    Row(272, "set_block_to_internal", {STR, STR, E(11), E(12)}, kBuild),
    Row(273, "set_block_to_priv_viol", {STR, STR, E(11), E(12)}, kBuild),
    Row(274, "set_block_to_addrs_fault", {STR, STR, E(11), E(12)}, kBuild),
    Row(275, "set_block_timing", {STR, STR, E(11), E(12), U8, U8}, kBuild),
    Row(276, "set_block_to_dock", {STR, STR, E(11), STR, U32}, kBuild),
    Row(277, "set_block_to_dock_24", {STR, STR, E(11), STR, U32}, kBuild),
    Row(278, "set_block_dock_space", {STR, STR, E(11), E(12), E(11)}, kBuild),
    Row(279, "set_interrupt", {STR, STR}, kBuild),
    Row(280, "set_master_slave", {STR, STR}, kBuild),
    Row(281, "set_backdoor_scripting", {STR, U32, STR}, kBuild),
    Row(282, "check", {STR, STR}, kBuild),
    Row(283, "project_file_version", {U32, U32, U32}, kProject),
    Row(284, "start_object_settings", {E(22), U32}, kProject),
    Row(285, "end_object_settings", {E(22), U32}, kProject),
    Row(286, "open_window", OpenWindowArgs(), kProject),
    Row(287, "set_src_bkpnt", {E(24), STR, STR, U32, U32, U32}, kProject),
    Row(288, "set_src_bkpnt_b", {E(25), STR, STR, STR, U32, U32, U32}, kProject),
    Row(289, "set_string", {E(18), U32, STR}, kProject),
    Row(290, "set_u32", {E(19), U32, U32}, kProject),
    Row(291, "set_u96", {E(20), U32, U32, U32, U32}, kProject),
    Row(292, "set_time_display", {E(26), U32, U32, U32}, kProject),
    Row(293, "set_bkpnt_conditional", {E(27), E(28), U32, U32, U32, U32, U32, U32, U32, U32, U32}, kProject),
    Row(294, "calibrate_bdm_link", {}, k10),
};

constexpr int32_t g_scriptCommandCount = kScriptCommandCount;

bool CommandRowHasKind(const Script_Command_Row& row, int32_t kind) {
    for (int32_t k : row.kinds) {
        if (k == 0) {
            return false;
        }
        if (k == kind) {
            return true;
        }
    }
    return false;
}

int32_t CountCommandArgs(const Script_Command_Row& row) {
    int32_t n = 0;
    while (n < kCommandArgSlots && row.args[n] != 0) {
        ++n;
    }
    return n;
}
