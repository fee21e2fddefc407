/* Compiled as C: the block's header must serve a target's C run-time library as it is. */
#include "Run_Time_Header_Builder.h"

#include <string.h>

/* The order comes from the shifts and not from the host: big-endian writes bits 24, 16, 8 and 0
   upwards, little-endian 0, 8, 16 and 24. */
static void put_word(Rts_Builder* builder, unsigned offset, uint32_t value) {
    uint8_t* p = builder->bytes + offset;
    int i;
    for (i = 0; i < 4; ++i) {
        const unsigned shift = builder->little ? 8u * (unsigned)i : 8u * (3u - (unsigned)i);
        p[i] = (uint8_t)(value >> shift);
    }
}

void rts_begin(Rts_Builder* builder, int little, uint32_t targetName, uint32_t commandName) {
    /* Argument slots that are never filled stay zero. */
    memset(builder->bytes, 0, sizeof builder->bytes);
    builder->little = little;
    put_word(builder, RTS_OFFSET_MARKER_1, RTS_MARKER_1);
    put_word(builder, RTS_OFFSET_MARKER_2, RTS_MARKER_2);
    put_word(builder, RTS_OFFSET_TARGET_NAME, targetName);
    put_word(builder, RTS_OFFSET_COMMAND_NAME, commandName);
    builder->used = RTS_OFFSET_ARGS;
}

int rts_add_word(Rts_Builder* builder, uint32_t value) {
    if (builder->used + 4 > RTS_HEADER_SIZE) {
        return 1;
    }
    put_word(builder, builder->used, value);
    builder->used += 4;
    return 0;
}

int rts_add_double(Rts_Builder* builder, double value) {
    uint64_t bits;
    if (builder->used + 8 > RTS_HEADER_SIZE) {
        return 1;
    }
    /* Copies the bit pattern unchanged. The high word goes first in both byte orders, and only the
       bytes inside each word follow the flag: 1.0 is stored as 0x3FF00000, then 0. */
    memcpy(&bits, &value, sizeof bits);
    put_word(builder, builder->used, (uint32_t)(bits >> 32));
    put_word(builder, builder->used + 4, (uint32_t)bits);
    builder->used += 8;
    return 0;
}
