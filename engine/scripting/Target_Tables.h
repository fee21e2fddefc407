#pragma once
// What differs between the kinds of target and between the kinds of window (partner). Every partner
// carries a window kind (its partner id, a row of the window lookup table) and every window kind
// belongs to one target type. The window kinds 146 to 157 are the targets themselves: target type t
// (1 to 12) is window kind 145 + t, and kind 158 is the empty target, type 0.
// The settings own the accessors; the tables are constant data checked when the settings are built.

#include "common/Target_Type.h"

#include <cstdint>

constexpr int32_t kTargetTypeCount = 13;
constexpr int32_t kSubTargetCount = 23;
constexpr int32_t kWindowKindCount = 159;
constexpr int32_t kEmptyTargetKind = target_kind::NO_TARGET;
constexpr int32_t kFirstTargetKind = target_kind::SIM33816;
// A partner id that names no window.
constexpr int32_t kNoPartner = 160;
constexpr int32_t kMaxTargetCommands = 15;

enum Window_Class : int32_t {
    WINDOW_CLASS_FAST_TEXT = 0,
    WINDOW_CLASS_SLOW_TEXT = 1,
    WINDOW_CLASS_LOGIC = 2,
    WINDOW_CLASS_COMPLEX_BKPNT = 3,
    WINDOW_CLASS_SOURCE = 4,
    WINDOW_CLASS_MEMORY = 6,
    WINDOW_CLASS_REGISTER = 7,
    WINDOW_CLASS_WATCH = 8,
    WINDOW_CLASS_LOCALS = 9,
    WINDOW_CLASS_TARGET = 10, // no window of its own
};

// Default file suffixes of a target type; an empty text means none.
struct Target_File_Suffixes {
    const char* code;
    const char* script;
    const char* vector;
    const char* batch;
    const char* behaviorSave;
    const char* masterBehavior;
    const char* coverage;
    const char* trace;
    const char* disassembly;
    const char* image;
    const char* srecord;
    const char* ihex;
};

struct Target_Settings_Row {
    int32_t type;
    int32_t imageIndex; // status bar
    uint32_t bkpntOpcode;
    int32_t bkpntOpcodeSize; // bytes
    // 1: the opcode is written at the address rounded down to a multiple of 4.
    int32_t bkpntWordAligned;
    int32_t iconId;
    // Window kinds of the type's windows (kNoPartner for none).
    int32_t scriptPartnerId;
    int32_t isrScriptPartnerId;
    int32_t localsPartnerId;
    int32_t watchPartnerId;
    int32_t timersPartnerId;
    int32_t sourcePartnerId;
    int32_t tracePartnerId;
    int32_t stackFramePartnerId;
    int32_t complexBkpntPartnerId;
    int32_t threadsPartnerId;
    // 1: target data kept in host order; 0: byte-swapped.
    int32_t littleEndian;
    int32_t scriptKind;
    // 0: the type's menu gets the script pop-up with its interrupt-service list.
    int32_t noScriptMenu;
    // Build-script capabilities, then the run-time one.
    int32_t canGenerateInterrupts;
    int32_t canBeInterrupted;
    int32_t canBeMaster;
    int32_t canBeSlave;
    int32_t supportsBackdoorScripting;
    // Run-loop budget units of one tick.
    int32_t tickCost;
    // Menu command ids, ended by 0.
    int32_t commands[kMaxTargetCommands];
    Target_File_Suffixes suffixes;
    const char* commentStart;
    const char* commentEnd;
};

struct Sub_Target_Row {
    int32_t type;
    int32_t subTarget;
    int32_t menuId;
};

struct Window_Kind_Row {
    int32_t kind;
    const char* typeText; // the window's title word
    int32_t targetType;
    int32_t windowClass;
    int32_t menuId; // pop-up menu, 0 for none
    int32_t helpIndex;
    int32_t commandId; // the menu command that opens the window
    uint8_t isFile;    // 1 when the window shows a file
};

extern const Target_Settings_Row g_tgtSettingsTable[kTargetTypeCount];
extern const Sub_Target_Row g_subTgtTable[kSubTargetCount];
extern const Window_Kind_Row g_windowLookupTable[kWindowKindCount];
