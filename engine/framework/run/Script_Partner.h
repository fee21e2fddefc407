#pragma once
// A script as the framework and the driving programs see it: a partner of one target that runs one
// parsed script command per tick. The classes that carry scripts out live above the framework
// (engine/scripting/run) and are made through the object manager's script factory.

#include "engine/framework/run/Top_Partner.h"

#include <cstdint>

class TopScriptHelper;

// The timeout modes of at_code_tag_ex; 0 while no code-tag timeout is pending.
constexpr int32_t CODE_TAG_NO_TIMEOUT = 0;
constexpr int32_t CODE_TAG_ALWAYS_PASS = 1;
constexpr int32_t CODE_TAG_FAIL_ON_TIMEOUT = 2;
constexpr int32_t CODE_TAG_FAIL_ON_TAG = 3;

// Lines of a script are counted from 0; this is no line.
constexpr int32_t SCRIPT_NO_LINE = -3;

class Script_Partner : public Top_Partner {
public:
    Script_Partner(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId)
        : Top_Partner(manager, targetIndex, partnerId, 0) {}

    // 0 loaded; 1 failed, and the script is done. Loading neither sets the time nor enters the cue.
    virtual int32_t LoadFile(const char* scriptPath, const char* reportPath) = 0;
    // Starts again at the current time: add puts the script into the tick cue, keepFile never rereads.
    virtual void vts_Restart(bool add, bool keepFile) = 0;
    // A run command was applied: no run to a script line is left armed.
    virtual void vts_ResetWait() = 0;

    // Sleeps until a time in microseconds (absolute for at_time, else from now); mode is the code-tag
    // timeout mode that then runs.
    virtual void Schedule(int32_t commandId, long double microseconds, int32_t timeoutMode) = 0;
    // The wait of at_code_tag: set, the script stays out of the tick cue.
    virtual void DeQueueUntilEvent(bool wait) = 0;
    virtual bool IsWaitingForEvent() const = 0;
    virtual int32_t GetCodeTagTimeoutMode() const = 0;
    virtual void ClearCodeTagWait() = 0;
    // The next-event time becomes the object manager's current time.
    virtual void SetTimeToNow() = 0;
    virtual bool IsDone() const = 0;

    // A target name that may prefix a command.
    virtual void AddTargetName(const char* name, int32_t scriptKind, int32_t targetIndex) = 0;
    // True when commands are left; for the script's own target the current one must not be the last.
    virtual bool HasPendingInstructions(int32_t targetIndex) const = 0;

    // Around a deferred command: Backup makes it current again, Advance steps past it.
    virtual void Backup() = 0;
    virtual void Advance() = 0;
    // The instruction list with the current command.
    virtual TopScriptHelper& GetParser() = 0;
    // The location text of warnings about the current command.
    virtual const char* FormatLocation() = 0;

    // -1 for a target's main script.
    virtual int32_t GetInterruptNumber() const { return -1; }
    // The interrupt scripts ready to start, by mask word (0 channel interrupts 0..31, 1 data-transfer
    // requests 32..63, 2 bit 0 the global exception 64); none unless the script has interrupt scripts.
    virtual uint32_t GetReadyIsrMask(int32_t /*word*/) const { return 0; }
    // Starts interrupt script n; 0 when it started.
    virtual int32_t ActivateOneIsr(int32_t /*number*/) { return 1; }

    // The current command and its arguments.
    int32_t GetCommandId();
    // The target the current command names, the script's own when it names none.
    int32_t GetCommandTarget();
    uint32_t GetUnsignedArg(int32_t n);
    uint32_t GetIntArg(int32_t n);
    long double GetFloatArg(int32_t n);
    const char* GetStringArg(int32_t n);
};
