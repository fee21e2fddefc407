/* The header block that code running on a simulated target builds in its own data memory (address
 * space 5) to have the environment carry out one script command; the target traps with the block's
 * address. Plain C, so that the target's own run-time library can include it.
 *
 * Every word is 32 bits in the target's byte order.
 *
 *   offset  0  RTS_MARKER_1
 *   offset  4  RTS_MARKER_2
 *   offset  8  address of the destination target's name, or 0 for the configured destination
 *   offset 12  address of the command's name
 *   offset 16  the arguments, in the command's declared order, each starting on the next word:
 *                integer (U1 .. U32)  one word, the value (clipped to the type with a warning)
 *                enumeration          one word, the enumeration's value itself, not its name (for
 *                                     verify_mem_u32 the address space is the space's mask, e.g.
 *                                     0x20 for CPU12_DATA_SPACE); a value the enumeration does not
 *                                     hold for the destination's script kind refuses the command
 *                string               one word, the address of the text
 *                floating point       two words holding an IEEE double, the most significant word
 *                                     first (at_time and wait_time take microseconds)
 *
 * All argument words lie within the RTS_HEADER_SIZE bytes of the block. Texts end with a 0 byte in
 * readable data memory; a target name is cut after RTS_TARGET_NAME_MAX characters, a command name or a
 * string argument after RTS_TEXT_MAX.
 *
 * Commands that can be run this way: at_time, wait_time, write_tcrclk_pin, write_chan_input_pin,
 * verify_chan_output_pin, place_buffer, set_angle_indices, verify_mem_u8, verify_mem_u16,
 * verify_mem_u24, verify_mem_u32, set_clk_period, print and print_to_trace, as far as the destination
 * target's kind of script has them.
 */
#ifndef VREX_RUN_TIME_SCRIPT_HEADER_H
#define VREX_RUN_TIME_SCRIPT_HEADER_H

#include <stdint.h>

#define RTS_MARKER_1 0x7E1A5C93u
#define RTS_MARKER_2 0xC36B0D28u

#define RTS_DATA_SPACE 5
#define RTS_HEADER_SIZE 128

#define RTS_OFFSET_MARKER_1 0
#define RTS_OFFSET_MARKER_2 4
#define RTS_OFFSET_TARGET_NAME 8
#define RTS_OFFSET_COMMAND_NAME 12
#define RTS_OFFSET_ARGS 16
#define RTS_MAX_ARG_WORDS ((RTS_HEADER_SIZE - RTS_OFFSET_ARGS) / 4)

#define RTS_TARGET_NAME_MAX 127
#define RTS_TEXT_MAX 511

/* The block as a 32-bit target lays it out in its own memory. */
typedef struct Rts_Header {
    uint32_t marker1;
    uint32_t marker2;
    uint32_t targetName;
    uint32_t commandName;
    uint32_t args[RTS_MAX_ARG_WORDS];
} Rts_Header;

#endif
