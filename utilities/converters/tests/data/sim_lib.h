/* The script commands that the test script uses, as C sees them. */
#ifndef SIM_LIB_H
#define SIM_LIB_H
void write_chan_hsrr(int channel, int value);
void wait_time(int microseconds);
void verify_val(const char* name, const char* op, int value);
#endif
