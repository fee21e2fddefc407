#pragma once
// Run types (the kinds of run and step commands, each also a wait kind of the partners) and stop codes
// (the object manager's stop reason; 0 while running).

#include <cstdint>

enum Run_Type : int32_t {
    RUN_STEP_INTO = 0,
    RUN_STEP_OVER = 1,
    RUN_STEP_OUT = 2,
    RUN_STEP_SOURCE_FREE = 3,
    RUN_STEP_ASM = 4,
    RUN_STEP_ASM_5 = 5,
    RUN_STEP_ASM_6 = 6,
    RUN_STEP_ASM_FREE = 7,
    RUN_STEP_SCRIPT = 8,
    RUN_STEP_SCRIPT_9 = 9,
    RUN_STEP_SCRIPT_10 = 10,
    RUN_TO_SCRIPT_LINE = 11,
    RUN_STEP_ANYTHING = 12,
    RUN_TO_TIME = 13,
    RUN_GO = 14,
    RUN_STEP_THREAD = 15,
    RUN_STEP_CHANNEL_THREAD = 16,
    RUN_STEP_ANGLE_TICK = 17,
    RUN_STEP_TEETH = 18,
    RUN_TO_ANGLE_DELTA = 19,
    RUN_TO_ANGLE_ABS = 20,
    RUN_TYPE_COUNT = 21,
};

enum Stop_Code : int32_t {
    STOP_RUNNING = 0,
    STOP_STOPPED = 1,
    STOP_SOURCE_STEP = 2,
    STOP_SOURCE_BKPNT = 5,
    STOP_ASM_BKPNT = 6,
    STOP_SCRIPT_BKPNT = 7,
    STOP_NO_CODE = 8, // a simulated core executed where no code was loaded
    STOP_GOTO_SOURCE = 9,
    STOP_GOTO_ASM = 10,
    STOP_SCRIPT_STEP = 11,
    STOP_TIME_REACHED = 12,
    STOP_THREAD_END = 13,
    STOP_STEP_OUT = 14,
    STOP_ANGLE_TICK = 15,
    STOP_TEETH = 16,
    STOP_USER = 17, // the Stop command, a Cancel answer, every fatal internal error
    STOP_COMPLEX_BKPNT = 18,
};

// Target indexes use -5 for "no target".
constexpr int32_t NO_TARGET = -5;
