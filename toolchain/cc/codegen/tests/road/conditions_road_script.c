/* Prints the simulator script of the conditions road: for each pair of values it writes x, y, ux and uy
   into channel 0's frame, fills every result with a pattern, asks for the thread and then checks every
   result against what C computes here on the values wrapped to 24 bits. The frame offsets come from
   conditions_road_offsets.h, which the road takes from the compiler's object. */
#include <stdio.h>

#include "conditions_road_offsets.h"

#define S(v) ((int)((unsigned)(v) << 8) >> 8)
#define U(v) ((unsigned)(v)&0xFFFFFFu)

static const unsigned kValues[] = {0, 1, 0xFFFFFF, 0x7FFFFF, 0x800000, 0xFFFFFE, 5};

static void Write(int offset, unsigned value) {
    printf("write_chan_data24(0, %d, 0x%06X);\n", offset, U(value));
}

static void Verify(int offset, unsigned value) {
    printf("verify_chan_data24(0, %d, 0x%06X);\n", offset, U(value));
}

int main(void) {
    const int results[] = {OFF_eq,      OFF_ne,     OFF_lt,          OFF_le,       OFF_gt,
                           OFF_ge,      OFF_ult,    OFF_ule,         OFF_ugt,      OFF_uge,
                           OFF_both,    OFF_either, OFF_none,        OFF_negative, OFF_positive,
                           OFF_nonzero, OFF_five,   OFF_notMinusOne, OFF_chosen,   OFF_branched};
    const int count = (int)(sizeof kValues / sizeof kValues[0]);
    double at = 0;
    int i, j, k;
    printf("load_executable(\"conditions_road.elf\");\n"
           "set_clk_period(10000000);\n"
           "write_tcr1_control(2);\n"
           "write_tcr1_prescaler(1);\n"
           "write_global_time_base_enable(1);\n"
           "set_to_etpu_entry_func(0, 0, 1);\n"
           "write_entry_table_base_addr(0);\n"
           "write_chan_base_addr(0, 0x100);\n"
           "write_chan_func(0, 0);\n"
           "write_chan_mode(0, 0);\n"
           "write_chan_cpr(0, 1);\n");
    for (i = 0; i < count; ++i)
        for (j = 0; j < count; ++j) {
            const int x = S(kValues[i]), y = S(kValues[j]);
            const unsigned ux = U(kValues[i]), uy = U(kValues[j]);
            Write(OFF_x, (unsigned)x);
            Write(OFF_y, (unsigned)y);
            Write(OFF_ux, ux);
            Write(OFF_uy, uy);
            for (k = 0; k < (int)(sizeof results / sizeof results[0]); ++k)
                Write(results[k], 0x5A5A5A);
            printf("write_chan_hsrr(0, 7);\n");
            at += 20;
            printf("at_time(%g);\n", at);
            Verify(OFF_eq, x == y);
            Verify(OFF_ne, x != y);
            Verify(OFF_lt, x < y);
            Verify(OFF_le, x <= y);
            Verify(OFF_gt, x > y);
            Verify(OFF_ge, x >= y);
            Verify(OFF_ult, ux < uy);
            Verify(OFF_ule, ux <= uy);
            Verify(OFF_ugt, ux > uy);
            Verify(OFF_uge, ux >= uy);
            Verify(OFF_both, x && y);
            Verify(OFF_either, x || y);
            Verify(OFF_none, !x);
            Verify(OFF_negative, x < 0);
            Verify(OFF_positive, 0 < x);
            Verify(OFF_nonzero, 0 < ux);
            Verify(OFF_five, x == 5);
#ifdef FAIL_ON_PURPOSE
            Verify(OFF_notMinusOne, x == -1);
#else
            Verify(OFF_notMinusOne, x != -1);
#endif
            Verify(OFF_chosen, (unsigned)(x ? y : x));
            Verify(OFF_branched, ((x < y && y != 0) || !ux) ? 1 : 2);
        }
    printf("exit();\n");
    return 0;
}
