// Channel 2's interrupt script: by the time it looks, the CPU's handler has cleared the flag.
wait_time(20);
verify_cisr(2, 0);
print_pass("channel 2 interrupt script ran");
