// Drives channel 5 and checks the count.
write_chan_hsrr( 5, 7);   // request the init thread
wait_time(100);
verify_val("count", "==", 6); // a comment with // inside and a very long tail that runs past the close column of the file

wait_time(20); //
wait_time(5); // last line without its end