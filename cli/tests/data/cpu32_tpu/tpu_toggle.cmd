// Channel 2 runs the pin toggler (function 5) with a half period of 0x40 TCR1 counts, started by a
// host service request; its pin is checked against the master behaviour file.
load_executable("pin_toggle.asc");
load_isr("tpu_isr.cmd", 2);
#ifdef CHANGED_PERIOD
write_par_ram(2, 0, 0x41);
#else
write_par_ram(2, 0, 0x40);
#endif
write_chan_func(2, 5);
write_chan_cpr(2, 3);
write_chan_hsrr(2, 1);
read_behavior_file("pin_toggle.bv");
enable_continuous_behavior();
wait_time(1990);
verify_all_behavior();
