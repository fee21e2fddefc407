// Channel 3's interrupt script: it clears the channel's flag and says it ran.
clear_this_cisr();
print_pass("channel 3 interrupt script ran");
