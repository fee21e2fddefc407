/* A PWM channel: the host sets the period and the high time; the channel toggles the pin. */
#include "pwm.h"

#ifdef SLOW_CLOCK
#define TICKS_PER_US 10
#else
#define TICKS_PER_US 50
#endif

#define US(x) ((x) * TICKS_PER_US)

unsigned int period_addr    = PRAM_ADDR(5, PERIOD_OFFSET);
unsigned int high_time_addr = PRAM_ADDR(5, HIGH_TIME_OFFSET);
unsigned int period_ticks   = US(1000);   /* 1 ms */
unsigned int function       = PWM_FUNCTION_NUMBER;
