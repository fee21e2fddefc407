/* Builds one script block in its own data memory and hands it to the environment through TRAP #15,
 * then stops at a BGND word. */
#include "engine/framework/run/Run_Time_Script_Header.h"

static Rts_Header block;
static const char command[] = "print";
static const char text[] = "the backdoor ran";

void start(void) {
    block.marker1 = RTS_MARKER_1;
    block.marker2 = RTS_MARKER_2;
    block.targetName = 0;
    block.commandName = (uint32_t)command;
    block.args[0] = (uint32_t)text;
    __asm__ volatile("move.l %0,%%a0\n\ttrap #15\n\t.word 0x4afa" : : "g"(&block) : "a0", "memory");
    for (;;) {
    }
}
