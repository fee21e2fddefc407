/* Shared definitions of the corpus: parameter flags, states and helpers. */
#ifndef PWM_DEFS_H
#define PWM_DEFS_H

#define PWM_FLAG_RUNNING 0x01
#define PWM_FLAG_FAULT   0x02
#define PERIOD_MIN       16

enum pwm_mode { PWM_EDGE, PWM_CENTRE = 4, PWM_ONE_SHOT, };

struct pwm_limits {
    int24 period_min;
    int24 period_max;
    unsigned int8 duty_max : 7;
    unsigned int8 enabled : 1;
};

extern int24 pwm_scale(int24 value, fract24 factor);

#endif
