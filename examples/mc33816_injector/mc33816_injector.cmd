// The example's run, on channel 2 core 1: the analog set-up and the checks. Channel 2 core 0's script
// sets the chip up at time 0, before this one.
// The injector between the boost supply (hs1, its high side) and ls1, sensed on VSENSE1 through 10 mohm;
// the converter (10 uH, 10 uF) on the boost supply, loaded with 0.5 A; the battery at 12 V and the boost
// at 65 V.
set_voltage(12.0, VBATT);
set_voltage(65.0, VBOOST);
set_sense_resistance(0.01, VSENSE1);
place_injector(INJECTOR1, G_HS1, G_HS2, G_LS1, VSENSE1, 100.0);
place_dcdc_converter(10.0, 10.0);
set_dcdc_iload(0.5);

// HS1 and LS1 of channel 1 core 0 and this core's own WAIT against the master, exactly. Each edge is at
// a whole core clock of 4 x 59.601859 ns. START1 is seen at clocks 21 and 105 (its row fires one clock
// later, the jump takes an idle clock, then the stos): hs1 and ls1 on at 24 and 108. The boost ends when
// the current passes 3.04 A (sense1's threshold) after 21 chip updates at 64.7 to 65.4 V across 100 uH,
// each of 238.4 ns and decaying by 0.5 %: the own-current row fires at 45 and 129, hs1 off at 47 and
// 131. START1 low, seen at 84 and 147, ends the hold: ls1 off at 88 (at 85 the core was still busy in a
// chop state, so its row fired at 86) and at 150.
// This core waits from clock 12 and every 16 clocks after, each time for 8 clocks.
set_ebehavior_global_tolerance(EBV_ABSOLUTE, 0, 0);
run_ebehavior_file("mc33816_injector.ebv");

at_time(2);
verify_mem_u16(MC33816_PINS_SPACE, 0x000, 0x0021, 0x0000);
// The boost phase: hs1 and ls1 on, hs2 off, the current below the threshold (1.5 A after 10 updates).
at_time(8);
verify_mem_u16(MC33816_PINS_SPACE, 0x000, 0x1021, 0x0021);
verify_binary_pin(G_HS1, 1);
verify_binary_pin(G_LS1, 1);
verify_binary_pin(G_HS2, 0);
verify_binary_pin(IRQB, 1);
// VBOOST: the load takes 11.9 mV a chip update (0.5 A x 238.4 ns / 10 uF), so without the converter it
// would be down to 64.6 V here, 63.8 V at 24 us and 63.0 V at 40 us. Channel 2 core 0 runs the
// converter while it is below 65.25 V: it dips to 64.7 V while the inductor's current first builds up,
// then stays between 64.7 and 65.4 V.
verify_voltage(VBOOST, 64.65, 65.0);
// 23 updates with hs1 on (two past the threshold before hs1 goes off): 3.35 A.
at_time(11);
#ifdef FAIL_ON_PURPOSE
verify_current(VSENSE1, 5.0, 6.0);
#else
verify_current(VSENSE1, 3.0, 3.4);
#endif
// The hold phase: hs1 off. First the current runs down through ls1 with hs2 off (3.14 A at 14 us); from
// clock 64 it is below the threshold and hs2 chops, keeping it between 3.00 and 3.08 A.
at_time(14);
verify_mem_u16(MC33816_PINS_SPACE, 0x000, 0x0023, 0x0020);
verify_binary_pin(G_HS1, 0);
verify_binary_pin(G_LS1, 1);
verify_current(VSENSE1, 3.0, 3.3);
at_time(17);
verify_binary_pin(G_HS1, 0);
verify_current(VSENSE1, 2.95, 3.15);
at_time(19);
verify_binary_pin(G_HS1, 0);
verify_current(VSENSE1, 2.95, 3.15);
// START1 low: everything off, no current through the sense resistor, the injection counted.
at_time(22);
verify_mem_u16(MC33816_PINS_SPACE, 0x000, 0x0023, 0x0000);
verify_binary_pin(G_LS1, 0);
verify_current(VSENSE1, -0.01, 0.01);
verify_mem_u16(MC33816_SPI_SPACE, 0x020, 0xFFFF, 0x0001);
at_time(24);
verify_voltage(VBOOST, 65.0, 65.5);
// hs1 and ls1 off again; the counting loops of 13 and 16 clocks of 238.4 ns (their counters to 6 and 9,
// eight instructions and the idle clock after the wait) each stored their count from clock 7 on (after
// the two words before each loop): 168 clocks lie before 40 us.
at_time(40);
verify_mem_u16(MC33816_PINS_SPACE, 0x000, 0x0021, 0x0000);
verify_mem_u16(MC33816_SPI_SPACE, 0x022, 0xFFFF, 0x000D);
verify_mem_u16(MC33816_DATA_SPACE, 0x026, 0xFFFF, 0x000B);
#ifdef FAIL_ON_PURPOSE
verify_mem_u16(MC33816_SPI_SPACE, 0x020, 0xFFFF, 0x0003);
#else
verify_mem_u16(MC33816_SPI_SPACE, 0x020, 0xFFFF, 0x0002);
#endif
// The boost supply still in its band (65.07 V).
verify_voltage(VBOOST, 64.7, 65.4);
// A corrupt SPI word: IRQB goes low at the next chip update.
force_condition(SPI_WORD_ERROR, 1);
at_time(40.5);
verify_binary_pin(IRQB, 0);
create_all_config_files(".");
// Channel 2's code as this core disassembles it: the band control, and the counting loop with its
// subroutine.
dump_file(0x000, 0x05F, MC33816_CODE_SPACE, "mc33816_ch2.dis", DIS_ASM, DUMP_FILE_DEFAULT);
exit();
