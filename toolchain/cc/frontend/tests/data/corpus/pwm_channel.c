/* A PWM channel written against the eTPU extensions: class, threads, entry-table qualifiers,
   state switch, engine data, named registers, fract types, inline assembly and pragmas. */
#include "pwm_defs.h"

#pragma verify_version GE, "2.00", "this source needs a newer compiler"

_ENGINE int24 engine_ticks;
register _A int24 accumulator;
register _CHAN unsigned int8 current_channel;
fract16 gain = 0;
const int24 table_len = 8;

_eTPU_state_switch_enum pwm_state { PWM_IDLE, PWM_HIGH, PWM_LOW };

_eTPU_class Pwm
{
public:
    int24 period;
    int24 duty;
    unsigned int8 flags;
    _eTPU_state_switch_enum pwm_state state;
    _eTPU_thread Init(_eTPU_matches_disabled);
    _eTPU_thread Edge(_eTPU_matches_enabled);
    _eTPU_thread Stop(_eTPU_matches_disabled, _eTPU_preload_low);
private:
    int24 last_edge;
    _eTPU_fragment Reschedule(int24 when);
};

_eTPU_standard_ET _eTPU_outputpin_ET _eTPU_cfsr_3_ET _eTPU_entry_table pwm_table;
_eTPU_alternate_ET _eTPU_inputpin_ET _eTPU_cfsr_autocfsr_ET _eTPU_entry_table pwm_alt_table;

/* Scales value by a fractional factor and never returns less than PERIOD_MIN: a product of 10, or
   a negative one, comes back as 16. */
int24 pwm_scale(int24 value, fract24 factor)
{
    int24 result;
    result = (int24)(value * factor);
    if (result < PERIOD_MIN)
        result = PERIOD_MIN;
    return result;
}

void pwm_step(int24 *period, int24 duty, _eTPU_state_switch_enum pwm_state mode)
{
    /* A state switch picks its case by an operand of a state-switch enum, here mode. PWM_LOW has
       no case of its own, so it takes default and leaves *period as it was. */
    _eTPU_state_switch (mode)
    {
    case PWM_IDLE:
        *period = 0;
        break;
    case PWM_HIGH:
        *period += duty;
        break;
    default:
        break;
    }
#pragma atomic_begin
    engine_ticks++;
#pragma atomic_end
#asm
    alu a = a + 1;
    nop;
#endasm
#asm( ram p -> engine_ticks; )
}
