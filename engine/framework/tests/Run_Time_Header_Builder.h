#ifndef VREX_RUN_TIME_HEADER_BUILDER_H
#define VREX_RUN_TIME_HEADER_BUILDER_H
/* Lays out a run-time script block as a target's own run-time library would, in a byte image of the
 * target's data memory in either byte order. */

#include "engine/framework/run/Run_Time_Script_Header.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Rts_Builder {
    uint8_t bytes[RTS_HEADER_SIZE];
    int little;
    unsigned used; /* bytes laid out so far */
} Rts_Builder;

/* Starts a block: the markers, the destination's name address (0 for the configured one) and the
 * command's name address. */
void rts_begin(Rts_Builder* builder, int little, uint32_t targetName, uint32_t commandName);
/* The next argument; 0, or 1 when it does not fit the block (nothing is written then). */
int rts_add_word(Rts_Builder* builder, uint32_t value);
int rts_add_double(Rts_Builder* builder, double value);

#ifdef __cplusplus
}
#endif

#endif
