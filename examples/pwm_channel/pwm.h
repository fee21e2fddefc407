/* Channel parameters of a simple PWM function. */
#ifndef PWM_H
#define PWM_H

#define PWM_FUNCTION_NUMBER 3
#define PERIOD_OFFSET       0x00
#define HIGH_TIME_OFFSET    0x04
#define PRAM_ADDR(chan, offset) (((chan) * 0x20) + (offset))

#endif
