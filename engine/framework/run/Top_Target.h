#pragma once
// The base of every target: simulated engines, hardware reached through a debug interface, test beds
// and the placeholder targets. A target is a partner in the tick cue whose tick runs one step of its
// engine (the pure Step). The base owns the target's memory map, disassembler, trace buffer, primary
// script, interrupt-service scripts, symbol tables, byte-order translator and view partners, keeps the
// 17 file names, the run timers, the channel groups, the run-to-angle settings and the clock period,
// and answers every target operation with a safe default that the engines override.

#include "common/File_Name.h"
#include "common/Setting_Id.h"
#include "common/String_List.h"
#include "common/Time_Stamp.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/Code_Save_Target.h"
#include "engine/framework/memory/Mem_Map_Target_Link.h"
#include "engine/framework/run/Script_Partner.h"
#include "engine/framework/run/Top_Partner.h"
#include "engine/framework/time/Time96.h"
#include "engine/framework/time/TimeText.h"
#include "engine/framework/trace/Top_Dis_Asm.h"
#include "engine/framework/trace/Top_Trace.h"
#include "engine/scripting/Script_Command_Target.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AnalogNodeMgr;
class BaseTrans;
class ComplexBkpntPartner;
class Coverage_Stats;
class DiscreteNodeMgr;
class Flat_Static_File;
class LocalVariables;
class Orv_Thread;
class Project_Section_Reader;
class Project_Section_Writer;
class ScopeBlock;
class ScriptHelperRunTime;
class Setting_Access_Data;
class StackFrame;
class Symbol;
class SymbolValue;
class SymbolTableManager;
class ThreadsPartner;
class Timers_Partner;
class Top_Mem_Map;
class Top_ETpu_Target;
class Top_Trace;
class Tpu_Sim_Behavior;
class Tpu_Sim_Scope_Data;
class Tpu_Vector;
class WatchVariables;
struct ConditionData;

constexpr int32_t FIRST_FILE_ID = setting_id::SCRIPT_STARTUP;
constexpr int32_t LAST_FILE_ID = setting_id::CSTRUCT_NAME;
constexpr int32_t FILE_ID_COUNT = LAST_FILE_ID - FIRST_FILE_ID + 1;
constexpr int32_t RUN_TIMER_COUNT = 36;
constexpr int32_t CHANNEL_GROUP_COUNT = 12;

enum Run_Timer_State : int32_t {
    TIMER_OFF = 0,
    TIMER_ARMED = 1,
    TIMER_STARTED = 2,
    TIMER_COMPLETE = 3,
    TIMER_STOPPED = 4,
};

struct Run_Timer {
    int32_t state = TIMER_OFF;
    int32_t index = 0;
    uint32_t startAddress = 4096;
    uint32_t stopAddress = 8192;
    int32_t ticks = -1;
    int32_t lastTicks = -1;
    Time96 startTime;
    Time96 elapsed;
};

// A request to read or write one of a target's files.
struct FileIoData {
    FileIoData() = default;
    // A trace file with its kinds mask, format, time unit and decimals.
    void SetSaveTraceBuffer(const char* file, const uint32_t (&dumpOptions)[4]);

    int32_t fileId = 0;
    File_Name path;
    File_Name secondPath; // the report file of a script
    uint8_t restoreFromProject = 0;
    uint8_t unused = 0;
    // A trace file's kinds mask, format, time unit and decimals.
    uint32_t options[4] = {0, 0, 0, 0};
    // The worker that runs the request under the progress dialog, or null.
    Orv_Thread* worker = nullptr;
    // Asked in the file dialog: a trace file then takes its options from the settings, the ring and the
    // time display.
    uint8_t interactive = 0;
};

struct Target_Angle {
    int32_t cycle = 0;
    int32_t tooth = 0;
    int32_t hundredths = 0;
    uint8_t flag = 0;
};

class Top_Target : public Top_Partner,
                   public Mem_Map_Target_Link,
                   public Script_Command_Target,
                   public Code_Load_Target,
                   public Code_Save_Target {
public:
    // What the target still holds for its files, written and closed before the process ends: the
    // exit command does it, and so does a console run that ends without one.
    void CloseFilesForExit();

    static constexpr uint32_t DEFAULT_CLOCK_PERIOD = 59601859; // femtoseconds
    static constexpr size_t FILE_TYPE_SIZE = 259;
    static constexpr int32_t NO_ADDRESS = -4;

    // The memory map is required; the disassembler and the primary script may be null (the base then
    // makes a disassembler that knows no opcode and asks the script factory for the main script).
    Top_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t partnerId, int32_t subType,
               std::unique_ptr<Top_Mem_Map> memMap, std::unique_ptr<Top_Dis_Asm> disAsm,
               std::unique_ptr<Script_Partner> script);
    ~Top_Target() override;

    // ---- The target's operations, with the base behaviour ----
    // 0 executed, 1 nothing executed, 2 stopped at a breakpoint or halt, 3 error.
    virtual int32_t Step(int32_t& stopReason) = 0;
    // The base's ids; every other id goes to the settings.
    virtual int32_t vtt_SettingxAccess(Setting_Access_Data& data);
    virtual void vtt_SaveSettings(Project_Section_Writer& /*writer*/) {}
    virtual void vtt_LoadSettings(Project_Section_Reader& /*reader*/) {}
    virtual void vtt_Reset();
    virtual int32_t vtt_SetTimer(const Run_Timer& timer);
    virtual int32_t vtt_GetTimer(Run_Timer& timer);
    virtual bool vtt_SupportsTimers() { return false; }
    virtual int32_t vtt_SetHwGoMode(int32_t mode);
    virtual void vtt_Go() {}
    virtual bool vtt_IsFreeRunning(bool /*poll*/) { return false; }
    virtual void vtt_Stop();
    virtual int32_t vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) = 0;
    virtual int32_t vtt_GetLastAddresses(uint32_t& /*read*/, uint32_t& /*write*/) { return 1; }
    virtual bool vtt_IsIdle() { return false; }
    void vtt_ClassifyOpcode(uint32_t address, bool& isCall, bool& isBranch) override;
    // The possible destinations of the dispatch opcode at the address, one per call from cursor -1;
    // non-zero when there are no more.
    virtual int32_t vtt_CheckDispatchAddress(int32_t& /*cursor*/, uint32_t /*address*/,
                                             uint32_t& /*destination*/) {
        return 1;
    }
    virtual int32_t vtt_LoadCode(const char* path) { return load_code(path); }
    virtual int32_t vtt_GetPC() { return NO_ADDRESS; }
    virtual int32_t vtt_Spare() { return 1; }
    virtual int32_t vtt_GetFramePointer() { return NO_ADDRESS; }
    virtual int32_t vtt_GetFramePointerAt(uint32_t /*address*/, uint32_t /*frame*/) { return NO_ADDRESS; }
    virtual int32_t vtt_GetFunctionNumber() { return NO_TARGET; }
    virtual int32_t vtt_GetReturnAddress() { return NO_ADDRESS; }
    virtual int32_t vtt_GetCallerFrame(uint32_t /*frame*/, uint32_t& /*callerFrame*/, uint32_t& /*address*/) {
        return NO_ADDRESS;
    }
    // The generic script-command executor; it knows the memory tests so far (1 for other commands).
    int32_t DoScriptCommand(TopScriptHelper& parser, int32_t commandId) override;
    virtual int32_t vtt_SetMemoryConfig(int32_t /*kind*/, int32_t /*size*/) { return 1; }
    virtual int32_t vtt_GetMemoryConfig(int32_t& /*kind*/, int32_t& /*size*/) { return 1; }
    virtual void vtt_UpdateVectorClock() {}
    virtual bool vtt_IsTimeZero();
    virtual Tpu_Vector* vtt_GetVector() { return nullptr; }
    virtual Tpu_Sim_Scope_Data* vtt_GetScopeData() { return nullptr; }
    virtual Tpu_Sim_Behavior* vtt_GetBehavior() { return nullptr; }
    virtual AnalogNodeMgr* vtt_GetAnalogNodeMgr() { return nullptr; }
    virtual DiscreteNodeMgr* vtt_GetDiscreteNodeMgr() { return nullptr; }
    virtual int32_t vtt_LoadVectorFile(const char* path);
    virtual int32_t vtt_ReadBehaviorFile(const char* path);
    virtual int32_t vtt_SaveBehaviorFile(const char* path);
    virtual int32_t vtt_VerifyAllBehavior();
    virtual int32_t vtt_CreateEBehaviorFile(const char* path);
    virtual int32_t vtt_CloseEBehaviorFile();
    virtual int32_t vtt_AddEBehaviorPin(const char* pin);
    virtual int32_t vtt_RunEBehaviorFile(const char* path);
    virtual int32_t vtt_StopEBehaviorFile();
    // The pin by name, the tolerance kind and the two values of the script command, in microseconds.
    virtual int32_t vtt_SetEBehaviorPinTolerance(const char* pin, int32_t kind, double offset,
                                                 double tolerance);
    virtual int32_t vtt_SetEBehaviorGlobalTolerance(int32_t kind, double offset, double tolerance);
    virtual bool vtt_IsBehaviorActive();
    virtual bool vtt_IsEBehaviorRunning();
    virtual bool vtt_IsEBehaviorRecording();
    virtual void vtt_UpdateBehaviorData();
    virtual int32_t vtt_CreateEBehaviorDiffFile(const char* path);
    virtual int32_t vtt_CloseEBehaviorDiffFile();
    virtual int32_t vtt_ResetInstrumentation() { return 1; }
    virtual int32_t vtt_SetClockPeriod(double femtoseconds);
    virtual void vtt_CacheScope(int32_t /*cacheKind*/, int32_t /*delta*/) {}
    virtual int32_t vtt_GetPinName(int32_t /*channel*/, char* /*name*/, size_t /*size*/) { return 1; }
    // The pin or channel number of a node name; with fold set, pins 32-63 answer as channels 0-31.
    virtual int32_t vtt_LookupPinName(const char* /*name*/, int32_t& /*number*/, int32_t /*fold*/) {
        return 1;
    }
    virtual int32_t vtt_GetCurrentChannel(int32_t& /*channel*/) { return 1; }
    virtual int32_t vtt_GetCurrentChannelText(char* /*buffer*/, size_t /*size*/) { return 1; }
    // 0 and the target itself for an eTPU target.
    virtual int32_t vtt_GetETpuTarget(Top_ETpu_Target*& /*target*/) { return 1; }
    virtual int32_t vtt_ReadPinStates(uint32_t (&/*states*/)[4]) { return 1; }
    virtual int32_t vtt_WritePinStates(const uint32_t (&/*states*/)[4]) { return 1; }
    virtual int32_t vtt_BindSlave(Top_Target* /*slave*/, int32_t /*slaveFamily*/) { return 1; }
    virtual int32_t vtt_BindToMaster(Top_Target* /*master*/, int32_t /*masterFamily*/) { return 1; }
    int32_t vtt_ReadInternalImage(uint32_t offset, uint32_t length, int32_t space, uint8_t* bytes,
                                  uint8_t* faults) override;
    int32_t vtt_WriteInternalImage(const uint8_t*, uint32_t, int32_t, uint32_t, uint8_t*) override {
        return 1;
    }
    int32_t vtt_InternalMemAccess(Mem_Access_Data&) override { return 1; }
    virtual int32_t vtt_GetInterruptFlags(int32_t /*source*/, bool& /*pending*/, bool& /*enabled*/) {
        return 1;
    }
    virtual int32_t vtt_ClearInterrupt(int32_t /*source*/) { return 1; }
    // 1 when the partner registry could not take them all.
    virtual int32_t vtt_CreateIsrScripts() { return 0; }
    // The context address of a view field (its id) under the view's selection, with its time; 0 when found.
    virtual int32_t vtt_GetContextAddress(int32_t /*fieldId*/, uint32_t /*selection*/, uint32_t& /*address*/,
                                          Time96& /*time*/, uint8_t& /*found*/) {
        return 1;
    }
    virtual int32_t vtt_ReadComplexBkpntData(const ConditionData& condition, int32_t& result);
    // The function number and the byte address of the parameter frame of channel 0-31; 1 when the channel
    // is out of range or has no function.
    virtual int32_t vtt_GetChannelInfo(int32_t /*channel*/, int32_t& /*function*/, int32_t& /*frameBase*/) {
        return 1;
    }
    virtual void vtt_GetEntryTableText(uint32_t /*value*/, char /*recordKind*/, const char* /*text*/) {}
    // The thread statistics of the view flags (selection): rows plus 2, lines first..last of the text, and
    // the code address, context, start time of the longest thread and coverage of one line.
    virtual int32_t vtt_GetThreadStatCount(uint32_t /*selection*/) { return -3; }
    virtual int32_t vtt_PrintThreadStats(uint32_t /*selection*/, Flat_Static_File& /*text*/,
                                         int32_t /*first*/, int32_t /*last*/) {
        return 1;
    }
    virtual int32_t vtt_GetThreadStatRow(uint32_t /*selection*/, int32_t /*line*/, uint32_t& /*codeAddress*/,
                                         uint32_t& /*context*/, Time96& /*start*/, uint8_t& /*covered*/) {
        return 1;
    }
    virtual int32_t vtt_GetGotoAngle(int32_t kind, Target_Angle& angle, int32_t& lastKind);
    virtual int32_t vtt_SetGotoAngle(int32_t kind, const Target_Angle& angle);
    virtual int32_t vtt_GetAngle(Target_Angle& /*angle*/, int32_t& /*teethPerCycle*/) { return 1; }
    virtual const char* vtt_GetEngineName() { return ""; }

    // ---- What the memory map asks of its target ----
    int32_t GetTargetFamily() override { return m_family; }
    const char* GetTargetName(int32_t index) override;
    // The memory map's address breakpoints, through the breakpoint manager.
    int32_t ToggleAddressBkpnt(uint32_t address) override;
    void ClearAddressBkpnts() override;

    // ---- Run control ----
    // One engine step with the pending time, source-level stepping and the run timers; the breakpoint
    // hand-offs and the hardware branch are not handled by this form.
    void vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t& cost) override;
    // The same tick around a step the caller makes: a target that runs many steps in one tick passes its
    // own step, so that the step is no virtual call.
    template <class Step_Fn>
    void TickWithStep(int32_t& stopReason, uint8_t& keep, int32_t& cost, Step_Fn step);
    // True when TickWithStep would do no more than the step, its count and what follows a step: nothing
    // a step does changes that, so a burst asks once.
    bool TickIsOnlyTheStep() const {
        return TickNeedsOnlyTheStep() && !m_trace->Wants(Top_Trace::KIND_DIVIDER);
    }
    // TickWithStep for a target where TickIsOnlyTheStep held, with whether its wait is a free run; false
    // when the tick did more than the step (a breakpoint, a pending time, timers).
    template <class Step_Fn>
    bool TickOnlyTheStep(int32_t& stopReason, uint8_t& keep, int32_t& cost, bool freeRun, Step_Fn step);
    bool WaitIsFreeRun() const { return IsFreeRun(GetActiveWaitKind()); }
    // The rest of a slice the run loop granted, for a target where TickIsOnlyTheStep held after the
    // tick's first step: up to steps more steps, while goOn() holds after each. The tick's bookkeeping
    // (the step count, the free-run request) is done once for the steps taken, as a tick for each would
    // leave it; a breakpoint or a pending time ends the slice at its step with the tick's own handling,
    // and only then, or when timers ran, is only false. The steps taken.
    template <class Step_Fn, class Go_On_Fn>
    uint64_t RunSlice(uint64_t steps, int32_t& stopReason, bool freeRun, bool& only, Step_Fn step,
                      Go_On_Fn goOn);
    // The time one step takes, where the target knows it; 0 when it does not, and then a tick is one step.
    virtual uint64_t vtt_StepPeriod() const { return 0; }
    int32_t set_to_running(int32_t runType, int32_t count, int32_t extra) override;
    // 0 when the count is valid.
    int32_t GetStepCount(int32_t& count) const;
    void SetPendingTime(const Time96& time);
    int32_t ClearStepOverCall() {
        m_stepOverCall = 0;
        return 0;
    }
    // The breakpoint manager suppressed a breakpoint under the target: the tick asks after each step
    // whether it has moved off.
    void SetSuppressedBkpntPending() { m_steppingOffBkpnt = 1; }
    int32_t GetGotoAngleTarget(Target_Angle& angle) const {
        angle = m_angleTarget;
        return 0;
    }

    // ---- Code addresses to source lines ----
    // 0 when a source of the target maps the address to a line; the source files' line tables are not
    // linked in yet, so the base maps nothing.
    virtual int32_t AddressToSource(int32_t address, int32_t& sourceSlot, int32_t& line);
    // 0 when the address maps and the function containing it is found.
    virtual int32_t AddressToSourceLine(int32_t address, int32_t& sourceSlot, int32_t& line,
                                        int32_t& scopeEntry, int32_t& scopeStart, int32_t& scopeEnd);
    // As AddressToSourceLine, with the frame-offset ranges of the function's locals and parameters.
    int32_t AddressToFrameRanges(int32_t address, int32_t& sourceSlot, int32_t& line, int32_t& localsLow,
                                 int32_t& localsHigh, int32_t& paramsLow, int32_t& paramsHigh);
    bool IsOutsideStepLine(int32_t address);

    // ---- The TOP_TARGET project section ----
    void SaveSettings(Project_Section_Writer& writer);
    int32_t LoadSettings(Project_Section_Reader& reader);
    const Time96& GetTime() const { return GetNextEventTime(); }
    void SetTime(const Time96& time) { SetNextEventTime(time); }

    // ---- Code, files and scripts ----
    int32_t load_code(const char* path);
    void NewSymbolTables() override;
    SymbolTableManager& GetSymbolTables() override { return *m_symbols; }
    // Counts the symbol tables made: what refers to symbols of an older count refers to freed ones.
    uint32_t GetSymbolGeneration() const { return m_symbolGeneration; }
    void GetExecutableFileName(File_Name& out) const { out = m_files[CODE_SLOT]; }
    int32_t GetFileName(int32_t fileId, File_Name& out, bool& isSet, bool makeRelative);
    int32_t SetFileName(int32_t fileId, const char* path);
    void SetAllFileFlags(bool flag);
    int32_t DoFileIo(const FileIoData& request, bool restore);
    int32_t OpenStartupScript(const char* path);
    int32_t RunStartupScript();
    int32_t CloseStartupScript();
    int32_t LoadPrimaryScript(const char* scriptPath, const char* reportPath);
    int32_t DumpToFile(const char* path);
    // dump_file and save_trace_buffer: the engine programs' own, and the windowed program's request.
    int32_t DoFileRequestCommand(TopScriptHelper& parser, int32_t commandId);

    // ---- What a reader leaves on the target ----
    int32_t GetTargetType() override { return m_family; }
    void AddCodeBlock(const uint8_t* bytes, int32_t length, int32_t space, uint32_t address,
                      int32_t kind) override;
    int32_t SetWordFlags(uint32_t address, bool isCode, bool isFlow, bool isEntry) override;
    int32_t SetEntryTable(uint32_t base, int32_t function, bool isStandard) override;
    int32_t GetCodeBlockKind(uint32_t address) const override;
    bool IsWordExecutable(uint32_t address) const override;
    void InitMemory() override;
    int32_t SetMemoryConfig(int32_t type, int32_t size) override { return vtt_SetMemoryConfig(type, size); }
    int32_t GetMemoryConfig(int32_t& type, int32_t& size) override { return vtt_GetMemoryConfig(type, size); }
    int32_t GetProgramPath(File_Name& program) const override;
    void SetFileType(const char* text) override;
    const char* GetFileType() const override { return m_fileType; }
    int32_t SetCompilerTarget(int32_t index) override;
    int32_t GetCompilerTarget() const { return m_compilerTargetIndex; }
    const char* GetCompilerTargetText() const { return m_compilerTarget; }
    void SetLoadWarning(const char* text) override;
    const char* GetLoadWarning() const { return m_loadWarning.get(); }
    // Where the next loads were asked for (a script command's location), shown with their warnings.
    void SetLoadOrigin(const char* text) { m_loadOrigin = text ? text : ""; }
    void ClearLoadWarning() override { m_loadWarning.reset(); }
    int32_t RegisterIndexOf(int32_t id) const override { return GetRegisterRowFromId(id); }
    void ApplyDebugMessage(uint32_t address, char type, const char* text) override {
        vtt_GetEntryTableText(address, type, text);
    }
    uint32_t GetEntryTableBase() const override;

    // ---- What the executable writers read of the target ----
    // Every target type's data is most significant byte first.
    int32_t GetDataEncoding() const override { return 2; }
    // The memory configuration's first result where the target answers it; 2 for code built for the
    // eTPU2, so that the file loads as such again.
    uint32_t GetElfFlags() override;
    int32_t GetSaveBlock(int32_t n, const uint8_t*& bytes, uint32_t& address, int32_t& length,
                         int32_t& kind) const override;
    int32_t GetEntryTableType(int32_t function) const override;
    Bool_Bit_Offset GetBoolBitOffsetForm() const override { return Bool_Bit_Offset::AS_DWARF; }
    // save_elf_file: 0 when the file was written.
    int32_t SaveElfFile(const char* path);
    int32_t RegisterIdOf(int32_t row) const { return GetRegisterIdFromRow(row); }
    const char* RegisterNameOf(int32_t row) const { return GetRegisterNameFromRow(row); }
    int32_t RegisterKindOf(int32_t row) const { return GetRegisterFormatFromRow(row); }

    // ---- Memory tests of the scripts ----
    // Runs the command's test (97 address lines .. 102 byte order) up to repeat times while none failed,
    // each followed by the seam test at the start; a failure is a verification failure of the script.
    int32_t TestMemory(TopScriptHelper& script, const char* failureText, const char* description,
                       uint32_t start, uint32_t end, uint32_t extra, uint32_t repeat, uint32_t spaceMask,
                       int32_t command);

    // ---- Script texts to target values and back (Top_Target_Values.cpp) ----
    // The texts are changed in place (escapes resolved, blanks removed): callers pass copies. Every
    // buffer is given with its length and left terminated; errors are warnings of the message sink.
    // The print formatter: 0, or 1 with the error text in the output.
    int32_t FormatPrint(char* text, char* output, int32_t length, const char* sourceFile, int32_t sourceLine);
    // verify_val and its variants: 0 passed, 1 failed or bad; kind is the left value's kind.
    int32_t VerifyVal(char* left, char* op, char* right, uint32_t& kind, char* failure, int32_t failureSize,
                      const char* sourceFile, int32_t sourceLine);
    // verify_str and verify_str_ex (count 0 compares the whole strings): 0 passed, 1 failed or bad.
    int32_t VerifyStr(char* left, char* op, char* right, int32_t count, char* failure, int32_t failureSize,
                      const char* sourceFile, int32_t sourceLine);
    // write_val and its variants: 0 written, 1 failed; kind is the left value's kind.
    int32_t WriteVal(char* left, char* right, uint32_t& kind);
    // Writes the right value into the storage of the left expression (channel and address mode as the
    // evaluator takes them).
    int32_t AssignValue(const char* left, const SymbolValue& leftValue, const SymbolValue& rightValue,
                        bool warn, int32_t channel = -1, int32_t addressMode = 0);
    // write_str: 0 written, 1 failed.
    int32_t WriteStr(char* left, char* right);
    // The watch text of an expression, after writing the integer or double given (either may be null).
    int32_t EvaluateWatch(const char* expression, char* text, int32_t length, const int32_t* writeInteger,
                          const double* writeFloat);
    // value holds the typed text and gets the watch text; 1 when nothing could be written.
    int32_t WriteWatchValue(const char* expression, char* value, int32_t length);
    // A typed value as the watch texts read it (one character, hexadecimal, floating or decimal); false
    // when it holds no number.
    static bool ParseWatchValue(const char* text, int32_t& integer, double& floating, bool& isDouble);
    // The frame address and function number of a channel's context, and the function's symbols (up to
    // maximum, or only the one at index when index is not -1), function symbol and scope. 1 when none.
    int32_t FindContextSymbols(int32_t channel, uint32_t& address, int32_t& extra, Symbol** symbols,
                               Symbol*& symbol, ScopeBlock*& scope, int32_t& count, int32_t maximum,
                               int32_t index);

    // ---- Coverage ----
    void UpdateCoverageStats();
    int32_t WriteCoverageFile(const char* path);
    const char* GetCoverageFileName() const { return m_files[COVERAGE_SLOT].path(); }
    int32_t VerifyAllCoverage(double instruction, double branch, double entry, char* text, size_t size);
    int32_t VerifyFileCoverage(const char* sourceName, double instruction, double branch, double entry,
                               char* text, size_t size, const char* scriptPath, int32_t scriptLine);
    int32_t CumulativeFileCoverage(const char* moduleName, const char* filePath, bool save);

    // ---- Clock, channels ----
    int32_t SetClockFrequency(double megahertz);
    uint32_t GetClockPeriod() const { return m_clockPeriod; }
    const char* GetClockFrequencyText();
    const char* GetTicksText();
    const char* GetAngleOrTicksText();
    // Makes the one channel of the mask the duplex channel; 1 when the mask selects no single channel,
    // or there are no logic-analyzer data and vectors whose node names it could copy.
    int32_t AddDuplexName(uint32_t mask);
    int32_t GetDuplexChannel() const { return m_duplexChannel; }
    uint32_t GetChannelGroup(int32_t index) const;
    void PushChannelGroup(uint32_t mask);
    void FormatChannelList(uint32_t mask, const char* prefix, char* buffer, size_t size);

    // ---- Backdoor scripting ----
    int32_t EnableBackdoorScripting(uint32_t mailboxAddress, int32_t destinationSlot);
    int32_t DoOneBackdoorScriptHeader(uint32_t headerAddress);
    bool IsBackdoorScripting() const { return m_backdoor != 0; }
    // The number given to set_backdoor_scripting: a mailbox address, or a trap's vector number.
    uint32_t GetMailboxAddress() const { return m_mailboxAddress; }

    // ---- Interrupt scripts: the target owns them ----
    void AdoptIsrScript(std::unique_ptr<Script_Partner> script);
    Script_Partner* GetIsrScript(int32_t interruptNumber) const;
    void DeleteIsrScripts();
    int32_t CountIsrScripts() const { return static_cast<int32_t>(m_isrScripts.size()); }
    const std::vector<std::unique_ptr<Script_Partner>>& GetIsrScripts() const { return m_isrScripts; }

    // ---- What the target owns and keeps ----
    Top_Mem_Map& GetMemMap() const { return *m_memMap; }
    Top_Dis_Asm& GetDisAsm() const { return *m_disAsm; }
    // The empty target has no script: asking it for one is an internal fault.
    Script_Partner& GetScript() const;
    bool HasScript() const { return m_script != nullptr; }
    Script_Partner* GetPrimaryScript() const { return m_script.get(); }
    // A primary script made elsewhere (the script factory's) in place of the target's own.
    void AdoptPrimaryScript(std::unique_ptr<Script_Partner> script) { m_script = std::move(script); }
    Top_Trace& GetTrace() const { return *m_trace; }
    Coverage_Stats& GetCoverage() const { return *m_coverage; }
    const BaseTrans& GetTranslator() const { return *m_translator; }
    int32_t GetByteOrder() const { return *m_byteOrder; }
    LocalVariables* GetLocalVariables() const { return m_locals.get(); }
    WatchVariables* GetWatchVariables() const { return m_watches.get(); }
    StackFrame* GetStackFrame() const { return m_stackFrame.get(); }
    Timers_Partner* GetTimersPartner() const { return m_timersPartner.get(); }
    ComplexBkpntPartner* GetComplexBkpntPartner() const { return m_complexPartner.get(); }
    ThreadsPartner* GetThreadsPartner() const { return m_threadsPartner.get(); }
    String_List& GetSearchList() { return *m_searchList; }

    int32_t GetSubType() const { return m_subType; }
    int32_t GetFamily() const { return m_family; }
    int32_t GetTickCost() const { return m_tickCost; }
    int32_t GetHwGoMode() const { return m_hwGoMode; }
    int32_t GetInterruptDestination() const { return m_interruptDestination; }
    void SetInterruptDestination(int32_t slot) { m_interruptDestination = slot; }
    uint32_t GetCodeSignature() const override { return m_codeSignature; }
    void SetCodeSignature(uint32_t signature) override { m_codeSignature = signature; }
    int32_t GetTabSpaces() const { return m_tabSpaces; }
    uint32_t GetReferenceClock() const { return m_referenceClock; }
    const Run_Timer& PeekTimer(int32_t index) const { return m_timers.at(static_cast<size_t>(index)); }
    void SetContext(int32_t address, int32_t frame) {
        m_contextAddress = address;
        m_contextFrame = frame;
    }
    void GetContext(int32_t& address, int32_t& frame) const {
        address = m_contextAddress;
        frame = m_contextFrame;
    }
    // Idle skipping: true when the tick does nothing around a step that the step leaves unchanged, so
    // that steps which only count may be taken at once.
    bool TickNeedsOnlyTheStep() const {
        const int32_t wait = GetActiveWaitKind();
        return m_hwGoMode == 0 && !m_steppingOffBkpnt && !m_pendingTimeSet && wait != RUN_STEP_INTO &&
               wait != RUN_STEP_OVER && wait != RUN_STEP_ASM && (IsFreeRun(wait) || !m_timersActive);
    }

protected:
    // Called by a derived destructor that must destroy its own memory map users first.
    void ReleaseMemMap();
    // For the hardware targets' vtt_SetHwGoMode: 1 lets the hardware run free under a go.
    void SetHwGoModeFlag(int32_t mode) { m_hwGoMode = mode; }
    // The test opcode that the register views crack and show.
    uint32_t& TestInstruction() { return m_testInstruction; }

private:
    static constexpr size_t CODE_SLOT = setting_id::CODE_NAME - FIRST_FILE_ID;
    static constexpr size_t COVERAGE_SLOT = setting_id::COVERAGE_NAME - FIRST_FILE_ID;
    static constexpr size_t STARTUP_SLOT = setting_id::SCRIPT_STARTUP - FIRST_FILE_ID;

    // Code loading.
    void AddPredefinedSymbols();
    void OpenSourceFiles(const char* executable, int32_t asmRowsPerLine);
    void LocateSource(const char* name, const File_Name& executable, File_Name& found);
    void WarnLongSources();
    int32_t DoMemoryTestCommand(TopScriptHelper& parser, int32_t commandId);

    // ---- The base script-command executor (Top_Target_Script.cpp) ----
    // Memory, register and symbolic value commands, ids 5 to 38 (Top_Target_Script_Mem.cpp).
    int32_t DoMemoryValueCommand(TopScriptHelper& parser, int32_t commandId);
    // True (after the warning) when the target runs free in non-preemptive mode and may not be touched.
    bool RefuseFreeRunning(const char* description);

protected: // the derived targets' own script commands report through these two
    // The location text of the command, with this target's name.
    const char* ScriptLocation(TopScriptHelper& parser, const char* issue);
    // A report line: "File ..., Line ... : " + the formatted body + " [PASS]" or " [FAIL]", written only
    // when the log streams in test-suite mode.
    void ScriptReportLine(TopScriptHelper& parser, bool passed, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

private:
    void DefaultScriptCommand(TopScriptHelper& parser);
    // ---- Memory, register and symbolic value commands (Top_Target_Script_Mem.cpp) ----
    // width: 0 8 bits, 1 16, 2 24, 3 32; for registers the row of 1, 4, 5, 8, 16, 24, 32 bits.
    void ModifyMemCommand(TopScriptHelper& parser, int32_t width);
    void VerifyMemCommand(TopScriptHelper& parser, int32_t width);
    void WriteRegCommand(TopScriptHelper& parser, int32_t width);
    void VerifyRegCommand(TopScriptHelper& parser, int32_t width);
    void ValueCommand(TopScriptHelper& parser, int32_t commandId);
    // 0 and the one space of the command's first argument; 1 after the warnings.
    int32_t ScriptMemorySpace(TopScriptHelper& parser, int32_t& space);
    // 0 when every byte was read.
    int32_t ScriptReadMemory(uint32_t address, uint32_t count, int32_t space, uint8_t* bytes);

    // ---- The shared commands other than memory and values (Top_Target_Script.cpp) ----
    void DoMessageCommand(TopScriptHelper& parser, int32_t commandId);
    void DoClockCommand(TopScriptHelper& parser, int32_t commandId);
    void DoCodeTagCommand(TopScriptHelper& parser, int32_t commandId);
    void DoHostCommand(TopScriptHelper& parser, int32_t commandId);
    void DoPrintCommand(TopScriptHelper& parser, int32_t commandId);
    // The answers of the program that drives the run loop to load_executable and vector.
    int32_t DoProgramCommand(TopScriptHelper& parser, int32_t commandId);
    // The file, trace-stream, coverage and behaviour commands (Top_Target_Script_File.cpp).
    int32_t DoFileCommand(TopScriptHelper& parser, int32_t commandId);
    void DoCoverageCommand(TopScriptHelper& parser, int32_t commandId);
    void DoBehaviorCommand(TopScriptHelper& parser, int32_t commandId);
    void ResizePinBuffers(TopScriptHelper& parser);
    // exit: the verdict, the log's summary and the end of the process.
    void ExitScriptRun();
    // The time-zero test of the commands that only run at the start: a target at time 0, or any target
    // while several exist.
    bool IsScriptTimeZero();

    // Tests start the step count near its limit; counting there would take 2^31 steps.
    friend struct Top_Target_Step_Count_Access;

    void RunTimers();
    void StepSource(int32_t wait, int32_t result);
    // What follows a tick's step; false when it did more than count it (a breakpoint, a pending time,
    // timers). In a burst the wait is known to step no source, and whether it runs free is given.
    static constexpr int32_t NO_WAIT = -1;
    template <bool InBurst> bool FinishTick(int32_t result, int32_t before, bool burstFreeRun);
    // What FinishTick does for the steps of a slice, counted of them, at once.
    void CountSteps(uint32_t counted) {
        // The count is valid while no step took it beyond the signed range.
        const uint32_t first = m_stepCount + 1;
        if (counted != 0 &&
            (counted > static_cast<uint32_t>(INT32_MAX) || first > static_cast<uint32_t>(INT32_MAX) ||
             first + (counted - 1) > static_cast<uint32_t>(INT32_MAX))) {
            m_stepCountValid = 0;
        }
        m_stepCount += counted;
    }
    void FinishSlice(uint64_t taken, uint32_t counted, bool freeRun, bool& only) {
        CountSteps(counted);
        if (taken == 0) {
            return;
        }
        if (freeRun) {
            m_goRequest = 1;
            return;
        }
        m_contextAddress = -1;
        m_contextFrame = -1;
        if (m_timersActive && m_hwGoMode == 0) {
            RunTimers();
            only = false;
        }
    }
    static constexpr bool IsFreeRun(int32_t kind) {
        return kind == RUN_STEP_OUT || kind == RUN_STEP_SOURCE_FREE || kind == RUN_STEP_ASM_FREE ||
               kind == RUN_GO;
    }
    // The tick's rarer parts: after a step off a breakpoint, at a breakpoint, and a pending time.
    void SteppedOffBkpnt(int32_t before);
    void StoppedAtBkpnt();
    void ApplyPendingTime();
    // The tick of a target whose hardware runs free: start it, poll it, or take its stop.
    void TickHardware();
    void AdvanceByWallClock();
    int32_t AccessMemory(Setting_Access_Data& data, uint32_t bytes);
    int32_t AccessTimer(Setting_Access_Data& data, bool& handled);
    void ApplyCommandLineScript(bool& projectScriptIgnored);

    char m_fileType[FILE_TYPE_SIZE];
    char m_compilerTarget[FILE_TYPE_SIZE];
    int32_t m_compilerTargetIndex = 0;
    std::unique_ptr<char[]> m_loadWarning;
    std::string m_loadOrigin;
    uint8_t m_timersActive = 0;
    std::unique_ptr<int32_t> m_byteOrder;
    std::unique_ptr<BaseTrans> m_translator;
    uint32_t m_clockPeriod = DEFAULT_CLOCK_PERIOD;
    TimeText m_timeText;
    std::unique_ptr<Timers_Partner> m_timersPartner;
    std::unique_ptr<ComplexBkpntPartner> m_complexPartner;
    std::unique_ptr<ThreadsPartner> m_threadsPartner;
    std::unique_ptr<LocalVariables> m_locals;
    std::unique_ptr<WatchVariables> m_watches;
    std::unique_ptr<StackFrame> m_stackFrame;
    uint32_t m_referenceClock = 32768;
    char m_referenceClockText[25] = {};
    std::array<uint32_t, CHANNEL_GROUP_COUNT> m_channelGroups{};
    int32_t m_duplexChannel = 1;
    Target_Angle m_angleDelta{0, 10, 0, 0};
    Target_Angle m_angleAbs{1, 50, 500, 0};
    Target_Angle m_angleTarget;
    uint8_t m_lastAngleDelta = 1;
    char m_channelText[256] = {};
    char m_angleText[80] = {};
    std::unique_ptr<Script_Partner> m_script;
    std::unique_ptr<Top_Trace> m_trace;
    int32_t m_subType;
    int32_t m_family;
    int32_t m_tickCost;
    int32_t m_hwGoMode = 0;
    uint8_t m_steppingOffBkpnt = 0;
    uint8_t m_freeRunPoll = 0;
    uint8_t m_goRequest = 0;
    int32_t m_interruptDestination = NO_TARGET;
    int32_t m_watchedChannel = -27;
    uint8_t m_stepCountValid = 1;
    // Counted unsigned so that running past the signed range is defined; the count is then invalid.
    uint32_t m_stepCount = 0;
    uint8_t m_stepOverCall = 0;
    int32_t m_stepStartSlot = -1;
    int32_t m_stepStartLine = -1;
    int32_t m_stepScopeStart = -1;
    int32_t m_stepScopeEnd = -1;
    std::array<File_Name, FILE_ID_COUNT> m_files;
    std::array<uint8_t, FILE_ID_COUNT> m_fileSet{};
    int32_t m_contextAddress = -1;
    int32_t m_contextFrame = -1;
    uint32_t m_symbolGeneration = 0;
    int32_t m_stepStartAddress = -1;
    std::array<Run_Timer, RUN_TIMER_COUNT> m_timers;
    std::unique_ptr<Coverage_Stats> m_coverage;
    std::unique_ptr<SymbolTableManager> m_symbols;
    int32_t m_tabSpaces = 8;
    uint32_t m_codeSignature = 0;
    uint8_t m_backdoor = 0;
    uint32_t m_mailboxAddress = 0;
    std::unique_ptr<ScriptHelperRunTime> m_backdoorRunTime;
    uint8_t m_pendingTimeSet = 0;
    Time96 m_pendingTime;
    std::unique_ptr<Top_Mem_Map> m_memMap;
    std::unique_ptr<Top_Dis_Asm> m_disAsm;
    std::unique_ptr<Time_Stamp> m_wallClock;
    std::unique_ptr<String_List> m_searchList;
    uint32_t m_testInstruction = 0x4FFFFFFF;
    std::vector<std::unique_ptr<Script_Partner>> m_isrScripts;
};

// Inline into the targets' own ticks, which run it around an inlined step.
template <class Step_Fn>
[[gnu::always_inline]] inline void Top_Target::TickWithStep(int32_t& stopReason, uint8_t& keep, int32_t& cost,
                                                            Step_Fn step) {
    cost = m_tickCost;
    keep = 1;
    if (m_hwGoMode == 1 && !m_steppingOffBkpnt && (m_goRequest || m_freeRunPoll)) {
        TickHardware();
        return;
    }
    if (m_trace->WantsDivider()) {
        m_trace->RecordDivider();
    }
    // Only a step off a breakpoint needs the address it started from.
    const int32_t before = m_steppingOffBkpnt ? vtt_GetPC() : NO_ADDRESS;
    FinishTick<false>(step(stopReason), before, false);
}

template <class Step_Fn>
[[gnu::always_inline]] inline bool Top_Target::TickOnlyTheStep(int32_t& stopReason, uint8_t& keep,
                                                               int32_t& cost, bool freeRun, Step_Fn step) {
    cost = m_tickCost;
    keep = 1;
    // A burst steps only where no step off a breakpoint is under way: no start address is needed.
    return FinishTick<true>(step(stopReason), NO_ADDRESS, freeRun);
}

template <class Step_Fn, class Go_On_Fn>
[[gnu::always_inline]] inline uint64_t Top_Target::RunSlice(uint64_t steps, int32_t& stopReason, bool freeRun,
                                                            bool& only, Step_Fn step, Go_On_Fn goOn) {
    only = true;
    uint64_t taken = 0;
    uint32_t counted = 0;
    while (taken < steps) {
        const int32_t result = step(stopReason);
        ++taken;
        if (result == 2) {
            FinishSlice(taken - 1, counted, freeRun, only);
            StoppedAtBkpnt();
            only = false;
            return taken;
        }
        counted += result == 0 ? 1u : 0u;
        if (m_pendingTimeSet) {
            CountSteps(counted);
            counted = 0;
            ApplyPendingTime();
            only = false;
            break;
        }
        if (!goOn()) {
            break;
        }
    }
    FinishSlice(taken, counted, freeRun, only);
    return taken;
}

template <bool InBurst>
[[gnu::always_inline]] inline bool Top_Target::FinishTick(int32_t result, int32_t before, bool burstFreeRun) {
    bool only = true;
    if (result == 0 || result == 1) {
        if (result == 0 && ++m_stepCount > static_cast<uint32_t>(INT32_MAX)) {
            m_stepCountValid = 0;
        }
        if (m_steppingOffBkpnt) {
            SteppedOffBkpnt(before);
            only = false;
        }
    } else if (result == 2) {
        StoppedAtBkpnt();
        return false;
    }
    if (m_pendingTimeSet) {
        ApplyPendingTime();
        only = false;
    }
    // A burst runs only under a wait that no step changes and that steps no source.
    const int32_t wait = InBurst ? NO_WAIT : GetActiveWaitKind();
    if (!m_steppingOffBkpnt && (InBurst ? burstFreeRun : IsFreeRun(wait))) {
        m_goRequest = 1;
        return only;
    }
    if (wait == RUN_STEP_INTO || wait == RUN_STEP_OVER || wait == RUN_STEP_ASM) {
        StepSource(wait, result);
    }
    m_contextAddress = -1;
    m_contextFrame = -1;
    if (m_timersActive && m_hwGoMode == 0) {
        RunTimers();
        only = false;
    }
    return only;
}
