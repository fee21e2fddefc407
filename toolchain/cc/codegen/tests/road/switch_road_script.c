/* Prints the simulator script of the switch road: for each value it writes x into channel 0's frame, fills
   every result with a pattern, asks for the thread and then checks the case each switch reached and each
   conversion against what C computes here on the value wrapped to 24 bits. The frame offsets come from
   switch_road_offsets.h, which the road takes from the compiler's object. */
#include <stdio.h>

#include "switch_road_offsets.h"

#define S(v) ((int)((unsigned)(v) << 8) >> 8)
#define U(v) ((unsigned)(v)&0xFFFFFFu)

static void Write(int offset, unsigned value) {
    printf("write_chan_data24(0, %d, 0x%06X);\n", offset, U(value));
}

static void Verify(int offset, int value) {
    printf("verify_chan_data24(0, %d, 0x%06X);\n", offset, U(value));
}

static int Chain(int v) {
    return v >= 0 && v <= 3 ? 10 + v : -1;
}

static int Apart(int v) {
    return v == 1 || v == 300 || v == -7 ? v : -1;
}

static int Table(int v) {
    return v < 0 || v > 9 ? -1 : v == 4 ? 25 : 20 + v;
}

static int Shifted(int v) {
    return v < 5 || v > 14 || v == 9 ? -1 : 30 + v;
}

static int Negative(int v) {
    return v < -5 || v > 4 ? -1 : 50 + v;
}

static int Bytes(unsigned b) {
    return b <= 9 ? 60 + (int)b : -1;
}

static int ShiftedBytes(unsigned b) {
    return b >= 3 && b <= 12 ? 70 + (int)b : -1;
}

int main(void) {
    const int results[] = {OFF_chain,      OFF_apart,        OFF_table, OFF_shifted, OFF_negative,
                           OFF_bytes,      OFF_shiftedBytes, OFF_s8,    OFF_u8,      OFF_s16,
                           OFF_u16,        OFF_truth,        OFF_sum16, OFF_state,   OFF_compound8,
                           OFF_compound16, OFF_counted};
    /* Every form's min - 2 to max + 2, the far-apart values, the limits, and values whose low byte is in
       a byte table's range. */
    unsigned values[64];
    int count = 0;
    double at = 0;
    int i, k;
    for (i = -9; i <= 17; ++i)
        values[count++] = U(i);
    for (i = 298; i <= 302; ++i)
        values[count++] = U(i);
    values[count++] = 0x7FFFFF;
    values[count++] = 0x800000;
    values[count++] = 0x800001;
    values[count++] = 0x103;
    values[count++] = 0x10080;
    values[count++] = 0xFF8009;
    values[count++] = 0x7F;
    values[count++] = 0x80;
    values[count++] = 0x8000;
    printf("load_executable(\"switch_road.elf\");\n"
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
    for (i = 0; i < count; ++i) {
        const int v = S(values[i]);
        const unsigned b = values[i] & 0xFFu;
        Write(OFF_x, (unsigned)v);
        for (k = 0; k < (int)(sizeof results / sizeof results[0]); ++k)
            Write(results[k], 0x5A5A5A);
        printf("write_chan_hsrr(0, 7);\n");
        at += 20;
        printf("at_time(%g);\n", at);
        Verify(OFF_chain, Chain(v));
        Verify(OFF_apart, Apart(v));
        Verify(OFF_table, Table(v));
#ifdef FAIL_ON_PURPOSE
        Verify(OFF_shifted, Shifted(v + 1));
#else
        Verify(OFF_shifted, Shifted(v));
#endif
        Verify(OFF_negative, Negative(v));
        Verify(OFF_bytes, Bytes(b));
        Verify(OFF_shiftedBytes, ShiftedBytes(b));
        Verify(OFF_s8, (signed char)v);
        Verify(OFF_u8, (unsigned char)v);
        Verify(OFF_s16, (short)v);
        Verify(OFF_u16, (unsigned short)v);
        Verify(OFF_truth, (_Bool)v);
        Verify(OFF_sum16, (unsigned short)(v + v));
        Verify(OFF_state, v >= 0 && v <= 2 ? 90 + v : 93);
        {
            unsigned char c = (unsigned char)b;
            short h = (short)v;
            signed char n = (signed char)v;
            c += 200;
            c -= b >> 1;
            h -= 1000;
            h <<= 3;
            h += (signed char)b;
            n++;
            ++n;
            n--;
            Verify(OFF_compound8, c);
            Verify(OFF_compound16, h);
            Verify(OFF_counted, n);
        }
    }
    printf("exit();\n");
    return 0;
}
