// The toggle example's run for a lock-step comparison: both engines, the simulator and the reference
// model, run this script. Their microcycle is the test bed's (a 2 MHz system clock, 1 us a microcycle),
// so the test bed compares them at every one.
//   Channel 0 toggles its pin every 25 TCR1 counts (25 us); channel 1 counts the vectors' six edges.
#ifndef _ORVANTA_LOOM_KIT_
load_executable("etpu_toggle.elf");
#endif

set_clk_period(500000000);
write_tcr1_control(2);
write_tcr1_prescaler(1);
write_global_time_base_enable(1);

set_to_etpu_entry_func(0, 0, 1);
set_to_etpu_entry_func(0, 1, 1);
write_entry_table_base_addr(0);

write_chan_base_addr(0, 0x100);
write_chan_data24(0, 1, 25);
write_chan_func(0, 0);
write_chan_mode(0, 0);
write_chan_cpr(0, 1);
write_chan_hsrr(0, 7);

write_chan_base_addr(1, 0x140);
write_chan_data24(1, 1, 0);
write_chan_func(1, 1);
write_chan_mode(1, 0);
write_chan_cpr(1, 1);
write_chan_hsrr(1, 7);

at_time(300);
verify_chan_data24(1, 1, 6);
// One engine ends the run.
#ifdef _ORVANTA_SIM_
exit();
#endif
