// The example's run: the code image, the host's set-up of both channels, then the checks.
//   Channel 0 runs the toggle: its pin changes every half period (250 TCR1 counts of 20 ns, 5 us).
//   Channel 1 runs the edge counter: the vector file gives its input pin six edges.
// etpu_toggle.c, compiled and linked; the engine library's host loads the code itself.
#ifndef _ORVANTA_LOOM_KIT_
load_executable("etpu_toggle.elf");
#endif

// A 100 MHz system clock; TCR1 counts every two clocks.
set_clk_period(10000000);
write_tcr1_control(2);
write_tcr1_prescaler(1);
write_global_time_base_enable(1);

// Both functions have standard entry tables at 0.
set_to_etpu_entry_func(0, 0, 1);
set_to_etpu_entry_func(0, 1, 1);
write_entry_table_base_addr(0);

// Channel 0: the toggle, half a period in its frame.
write_chan_base_addr(0, 0x100);
write_chan_data24(0, 1, 250);
write_chan_func(0, 0);
write_chan_mode(0, 0);
write_chan_cpr(0, 1);
write_chan_hsrr(0, 7);

// Channel 1: the edge counter, from zero.
write_chan_base_addr(1, 0x140);
write_chan_data24(1, 1, 0);
write_chan_func(1, 1);
write_chan_mode(1, 0);
write_chan_cpr(1, 1);
write_chan_hsrr(1, 7);

// The toggle's pin against the master, exactly.
set_ebehavior_global_tolerance(EBV_ABSOLUTE, 0, 0);
run_ebehavior_file("etpu_toggle.ebv");

// Mid-phase: high between the first and second toggle, low between the second and third.
at_time(7.5);
verify_chan_output_pin(0, 1);
at_time(12.5);
verify_chan_output_pin(0, 0);

// Every edge of the vector file counted.
at_time(30);
#ifdef FAIL_ON_PURPOSE
verify_chan_data24(1, 1, 5);
#else
verify_chan_data24(1, 1, 6);
#endif
exit();
