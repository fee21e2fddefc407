#pragma once
// The object manager: the partner registry, the tick cue, the stop reason and the current run command,
// the time holder, and the run loop that advances the simulation in bursts. The program has no
// simulation thread; the host calls Run again and again while a run is in progress.
//
// The manager owns the table of 128 target slots (an unused slot holds the one shared empty target),
// creates targets by type code through its target factory, and owns the source-file partners of the
// targets' code loads. The run loop reaches the targets through a target link, which is the manager's
// own table unless another one is installed. The breakpoint manager, the conditional breakpoints and the
// settings are reached through the links installed with the Set...Link calls (none: no breakpoints).

#include "common/Screen.h"
#include "engine/framework/run/Code_Reader_Factory.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Script_Factory.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Partner.h"
#include "engine/framework/time/Time96.h"
#include "engine/framework/time/Vrex_Time.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Empty_Target;
class File_Name;
class Script_Partner;
class SourceCodeFile;
class SymbolTable;
class Top_Target;
class BkpntMgr;
class Obj_Mgr_Bkpnt_Link;
class Obj_Mgr_Complex_Link;
class ComplexBkpnts;
class Obj_Mgr_Settings_Link;
class Obj_Mgr_Target_Link;
class Project_Section_Reader;
class Project_Section_Writer;
class Top_Mem_Map;

class Top_Obj_Mgr final : public Screen_Obj_Mgr_Link {
public:
    static constexpr int32_t PARTNER_SLOTS = 800;
    static constexpr int32_t RUN_BUDGET = 10000000;
    static constexpr int32_t TARGET_SLOTS = 128;
    static constexpr int32_t FIRST_STATIC_CODE = 4000;
    static constexpr int32_t FIRST_DYNAMIC_CODE = 5000;
    static constexpr int32_t LAST_DYNAMIC_CODE = 5255;
    static constexpr int32_t FIRST_TARGET_ID = 6000;
    static constexpr int32_t OPEN_ALL_COMMAND = 1271;
    static constexpr int32_t CLOSE_ALL_COMMAND = 1272;
    // Kinds of the partners a target creates while it runs.
    static constexpr int32_t KIND_ISR_SCRIPT = 0;
    static constexpr int32_t KIND_SOURCE = 1;

    // A window saved in the project, by which the partner it showed is found again.
    struct Saved_Window {
        const char* fileName = "";
        int32_t partnerId = 0;
        int32_t targetIndex = NO_TARGET;
    };

    // Registers with the message sink as the object to stop on fatal errors and on a Cancel answer.
    Top_Obj_Mgr();
    ~Top_Obj_Mgr() override;
    Top_Obj_Mgr(const Top_Obj_Mgr&) = delete;
    Top_Obj_Mgr& operator=(const Top_Obj_Mgr&) = delete;

    // Null reinstalls the manager's own table.
    void SetTargetLink(Obj_Mgr_Target_Link* targets);
    Obj_Mgr_Target_Link* GetTargetLink() const { return m_targets; }
    // Null reinstalls the manager's own breakpoint manager.
    void SetBkpntLink(Obj_Mgr_Bkpnt_Link* bkpnts);
    Obj_Mgr_Bkpnt_Link* GetBkpntLink() const { return m_bkpnts; }
    BkpntMgr& GetBkpntMgr() { return *m_ownBkpnts; }
    // Null reinstalls the manager's own conditional breakpoints.
    void SetComplexLink(Obj_Mgr_Complex_Link* complex);
    ComplexBkpnts& GetComplexBkpnts() { return *m_ownComplex; }
    void SetSettingsLink(Obj_Mgr_Settings_Link* settings) { m_settings = settings; }

    // The memory map of each target slot (index modulo 128), through which registers and docks reach a
    // target's memory; null for a slot that has none. Whoever fills a slot clears it before the map goes.
    void SetMemMap(int32_t index, Top_Mem_Map* map) { m_memMaps[static_cast<uint32_t>(index) & 0x7F] = map; }
    Top_Mem_Map* GetMemMap(int32_t index) const { return m_memMaps[static_cast<uint32_t>(index) & 0x7F]; }

    void SetClientLink(void* link) { m_clientLink = link; }
    void* GetClientLink() const { return m_clientLink; }
    void SetScriptsChanged() { m_scriptsChanged = 1; }
    // The flag, which is cleared.
    bool TakeScriptsChanged();
    void SetContextTime(const Time96& time, bool active);
    void GetContextTime(Time96& time, bool& active) const;

    // The partner registry: the first free of 800 slots, or Top_Partner::NO_SLOT (reported) when all are
    // taken.
    int32_t RegisterPartner(Top_Partner* partner);
    void unRegisterPartnerClass(Top_Partner* partner);
    void UnregisterPartner(Top_Partner* partner);
    void CheckPartnerIndex(int32_t slot) const;
    Top_Partner* GetPartner(int32_t slot) const;
    int32_t CountPartners() const;

    // Codes of the registry and the targets that the windowed client puts on its menus.
    int32_t GetDynamicFunctionCodeFromPartnerClass(Top_Partner* partner);
    // Null, after an internal error, for a code outside 4000..4799.
    Top_Partner* GetPartnerClassFromDynamicFunctionCode(int32_t code) const;
    static bool IsStaticFunctionCode(int32_t code) { return code >= 4000 && code < 4000 + PARTNER_SLOTS; }
    static bool IsDynamicFunctionCode(int32_t code) { return code >= 5000 && code <= 5255; }
    static int32_t IndexToStaticFunctionCode(int32_t slot) { return FIRST_STATIC_CODE + slot; }
    static int32_t StaticFunctionCodeToIndex(int32_t code) { return code - FIRST_STATIC_CODE; }
    // -1 when no partner of the target opens with that window command.
    int32_t GetDynamicFunctionCode(int32_t windowCommand, int32_t targetIndex) const;
    // 0 done: code becomes the window command, targetIndex the target; 1 refused.
    int32_t ConvertDynamicFunctionCodeToStatic(int32_t& code, int32_t& targetIndex) const;
    Top_Partner* FindPartnerForWindow(const Saved_Window& window) const;

    // The target table.
    // The slot, or -5 when no target was created.
    int32_t add_target(int32_t typeCode, int32_t subType, const char* name);
    void ClearTargetSlots();
    void RemoveAllTargets();
    bool IsValidTargetIndex(int32_t index, bool strict) const;
    static bool IsValidTargetId(int32_t id) {
        return id >= FIRST_TARGET_ID && id < FIRST_TARGET_ID + TARGET_SLOTS;
    }
    int32_t TargetIndexToId(int32_t index) const;
    int32_t TargetIdToIndex(int32_t id) const;
    void ActivateTarget(int32_t targetId);
    int32_t GetActiveTarget() const;
    // -1 for an unused slot, 0 for the active target.
    int32_t GetActivationOrder(int32_t index) const { return m_activation[Mask(index)]; }
    int32_t GetFirstTargetOfFamily(int32_t family) const;
    static void InitTargetLoop(int32_t& iterator) { iterator = NO_TARGET; }
    // 0 and the next slot downwards, 1 at the end.
    int32_t NextTarget(int32_t& iterator) const;
    int32_t GetTargetCnt() const;
    bool HasMultipleTargets() const { return GetTargetCnt() > 1; }
    int32_t FindTargetByName(const char* name) const;
    const char* GetTargetName(int32_t index) const;
    int32_t GetTargetFamily(int32_t index);
    int32_t GetTargetSubType(int32_t index);
    static int32_t SubTypeToVersion(int32_t subType);
    // The slot's target, the shared empty target for an unused slot (index modulo 128).
    Top_Target* GetTarget(int32_t index);
    Empty_Target& GetEmptyTarget();
    int32_t GetSlotsInUse() const { return m_slotsInUse; }
    bool HasTestBed() const { return m_testBed != 0; }
    Target_Factory& GetTargetFactory() { return *m_factory; }
    Code_Reader_Factory& GetCodeReaderFactory() { return m_readers; }
    // The creators of the targets' scripts; none installed: no target has a script.
    Script_Factory& GetScriptFactory() { return m_scriptFactory; }

    // Source-file partners and interrupt scripts of the targets.
    bool IsValidDynamicPartnerIndex(int32_t slot, int32_t kind);
    static void InitPartnerLoop(int32_t& iterator) { iterator = -1; }
    int32_t NextPartner(int32_t targetIndex, int32_t kind, int32_t& iterator);
    int32_t AddSourceFile(const char* path, int32_t targetIndex, SymbolTable* table, int32_t sourcePriority);
    int32_t FindSourceByName(const char* path, int32_t targetIndex, int32_t& slot);
    SourceCodeFile* GetSource(int32_t slot);
    int32_t GetPartnerFileName(int32_t slot, File_Name& path) const;
    void DeleteSourceFiles(int32_t targetIndex);
    void DeleteIsrScripts(int32_t targetIndex);
    void DeleteAllSourcesAndIsrScripts();
    int32_t CountSourceFiles() const { return static_cast<int32_t>(m_sources.size()); }
    int32_t CountIsrScripts();
    // True when a target's interrupt script has its file, so that it may still start and end a run that
    // no main script drives any more.
    bool AnyIsrScriptLoaded();
    int32_t AddIsrScript(const char* path, int32_t targetIndex, int32_t interruptNumber, int32_t scriptKind);
    Script_Partner* GetIsrScript(int32_t targetIndex, int32_t interruptNumber);

    // One line per partner slot.
    int32_t WriteObjectReport(const char* path);

    // The build script: replaces every target; 0 success, 1 failure. A successful run leaves no report
    // of its own (and never deletes one that is there).
    int32_t RunBuildScriptFile(const char* path);
    // The report is written through a temporary file and renamed over reportPath at the end; with
    // keepWhenPassed false a successful run does not write it.
    int32_t RunBuildScript(const char* scriptPath, const char* reportPath, bool keepWhenPassed = true);
    // "<script name>_build.report" in the open project's folder, or beside the script when no project is
    // open; 1 when the path cannot be formed.
    static int32_t MakeBuildReportPath(const char* scriptPath, File_Name& report);
    // The kind add_target takes for a build script's target type: a type number 1..12 becomes 145 + t,
    // the kinds themselves pass unchanged.
    static int32_t BuildTargetTypeToKind(int32_t type);
    // The product-table row of the last build's target mix.
    int32_t GetProductCode() const { return m_productCode; }
    bool IsEDuzUroProduct() const;

    // The tick cue.
    void AddToTickCue(Top_Partner* partner) {
        Top_Partner::AddToTickCueNEW(partner, m_cueHead);
        m_sliceBreak = 1;
    }
    void RemoveFromTickCue(Top_Partner* partner) {
        Top_Partner::RemoveFromTickCue(partner, m_cueHead);
        m_sliceBreak = 1;
    }
    Top_Partner*& TickCueHead() { return m_cueHead; }
    // Diagnostic: the cue to "c:\Temp\dbgTickQue\<name><nnn>.txt".
    void DumpTickCue(const char* name);

    // Run control.
    int32_t GetStopReason() const { return m_stopReason; }
    int32_t GetRunType() const { return m_runType; }
    // 0 started, 1 refused.
    int32_t StartRun(int32_t runType, int32_t targetIndex, int32_t count, int32_t extra);
    void StopAll(int32_t stopCode) override;
    // True while running (the state before the call); mode 1 and 2 warn, mode 1 also stops.
    bool IsRunning(int32_t mode) override;
    // One burst of the run loop.
    void Run(bool& pending, int32_t& stoppedTarget);
    // The slice of the run the loop grants the partner it popped: what the partner may run in its tick
    // before the loop would have run anything else. The budget the loop had left for this tick (one step
    // a tick would run budget / cost + 1 more), and whether the run allows more than one step a tick (no
    // reference stepping, no conditional breakpoints armed, not a step of anything). A stop, a pending
    // script or EndSlice ends it after the step under way. A tick that runs other partners too (the
    // engines of a bound pair) names the one it ran last: the loop puts that one back in the cue and
    // reports it when the run stopped.
    struct Time_Slice {
        int32_t budget = 0;
        uint8_t allowed = 0;
        uint8_t ended = 0;
        Top_Partner* lastTicked = nullptr;
    };
    const Time_Slice& GetSlice() const { return m_slice; }
    // How many more steps of the slice a partner may take from now, each a period long and each costing
    // cost after used of the budget: within the budget, before the head of the cue is due (at the same
    // time only where the head's priority number is not below the partner's), and before the stop time
    // of a run to time. None outside a slice, or where the period or cost is not known.
    uint64_t GrantedSteps(const Top_Partner& partner, const Time96& now, uint64_t period, int32_t cost,
                          int32_t used) const;
    // Steps of the period from now that begin before the time (or at it, when atTimeToo), when that is
    // fewer than steps; steps otherwise.
    static uint64_t StepsBefore(const Time96& now, const Time96& time, uint64_t period, bool atTimeToo,
                                uint64_t steps);
    // Whether the slice goes on after the step just taken.
    bool SliceOpen() const {
        return m_slice.allowed && !m_slice.ended && m_stopReason == STOP_RUNNING && !m_pendingScript;
    }
    void EndSlice() {
        m_slice.ended = 1;
        m_sliceBreak = 1;
    }
    // Set by everything that may close the slice or change the cue from within a tick (a stop, a pending
    // script, EndSlice, a partner added to or taken from the cue). A burst clears it when it starts, where
    // SliceOpen and the cue head hold, and then asks only this one byte after each step.
    uint8_t& SliceBreak() { return m_sliceBreak; }
    // Reference stepping: every partner runs one step a tick, nothing skipped or run ahead; the path any
    // faster one must agree with. A new manager starts with the process default.
    void SetReferenceStepping(bool on) { m_referenceStepping = on ? 1 : 0; }
    bool ReferenceStepping() const { return m_referenceStepping != 0; }
    static void SetDefaultReferenceStepping(bool on);
    void SetLastTicked(Top_Partner* partner) { m_slice.lastTicked = partner; }
    void ResetAll();
    bool AnyScriptRunning(int32_t commandPosition);
    void UpdateVectorClocks();
    // An unattended run has nothing left to drive it once every script has ended: a script that ran
    // its last command then stops the run at once (STOP_STOPPED) instead of letting the engines go on.
    void SetEndWhenScriptsEnd(bool on) { m_endWhenScriptsEnd = on ? 1 : 0; }
    // A main script has not ended, or an interrupt script may still start.
    bool ScriptsCanGoOn();
    void NoteScriptEnded(int32_t& stopReason);
    // Since the run started.
    bool ScriptsEndedTheRun() const { return m_scriptsEndedRun != 0; }

    // A script command that must run outside the loop; 1 when one is already pending.
    int32_t addPendingScript(Script_Partner* script);
    int32_t GetPendingScript(Script_Partner*& script) const;
    bool HasPendingScript() const { return m_pendingScript != nullptr; }
    void ClearPendingScript() { m_pendingScript = nullptr; }

    Vrex_Time& GetTime() { return m_time; }
    const Vrex_Time& GetTime() const { return m_time; }

    // Folders where source files are looked for.
    void AddToSearchList(const char* text) { m_searchList.emplace_back(text ? text : ""); }
    const std::vector<std::string>& GetSearchList() const { return m_searchList; }
    void ClearSearchList() { m_searchList.clear(); }

    // The MCU section of the project file.
    void SaveSettings(Project_Section_Writer& writer);
    // 0 at the section's end; 1 when the input ends first or the build script fails.
    int32_t LoadSettings(Project_Section_Reader& reader);

private:
    static size_t Mask(int32_t index) { return static_cast<uint32_t>(index) & 0x7F; }
    // True when a conditional breakpoint fired.
    bool EvaluateComplexBkpnts();
    // 0 valid, 1 unused, 2 inconsistent.
    int32_t SlotState(size_t slot) const;
    std::unique_ptr<Top_Target> CreateTarget(int32_t typeCode, int32_t subType, int32_t slot,
                                             const char* name, int32_t port);
    void FreeSlot(size_t slot);

    std::vector<std::string> m_searchList;
    void* m_clientLink = nullptr;
    uint8_t m_scriptsChanged = 0;
    Time96 m_contextTime;
    uint8_t m_contextActive = 0;
    Script_Partner* m_pendingScript = nullptr;
    Top_Partner* m_cueHead = nullptr;
    std::array<Top_Partner*, PARTNER_SLOTS> m_partners{};
    int32_t m_stopReason = STOP_STOPPED;
    int32_t m_runType = RUN_GO;
    uint8_t m_complexArmed = 0;
    uint8_t m_referenceStepping = 0;
    uint8_t m_endWhenScriptsEnd = 0;
    uint8_t m_scriptsEndedRun = 0;
    Time_Slice m_slice;
    uint8_t m_sliceBreak = 1;
    int32_t m_dumpCount = 0;
    Vrex_Time m_time;

    Obj_Mgr_Target_Link* m_targets = nullptr;
    Obj_Mgr_Bkpnt_Link* m_bkpnts = nullptr;
    Obj_Mgr_Complex_Link* m_complex = nullptr;
    Obj_Mgr_Settings_Link* m_settings = nullptr;
    std::array<Top_Mem_Map*, 128> m_memMaps{};

    // The target table: null target and name stand for the shared empty ones.
    std::array<std::unique_ptr<Top_Target>, TARGET_SLOTS> m_slotTargets;
    std::array<std::unique_ptr<char[]>, TARGET_SLOTS> m_names;
    std::array<int32_t, TARGET_SLOTS> m_activation;
    int32_t m_slotsInUse = 0;
    uint8_t m_testBed = 0;
    int32_t m_productCode = 0;
    std::unique_ptr<Empty_Target> m_emptyTarget;
    std::unique_ptr<Target_Factory> m_factory;
    Code_Reader_Factory m_readers;
    Script_Factory m_scriptFactory;
    std::unique_ptr<Obj_Mgr_Target_Link> m_ownTargets;
    std::vector<std::unique_ptr<SourceCodeFile>> m_sources;
    // The breakpoint manager the manager owns; installed unless a test installs another.
    std::unique_ptr<BkpntMgr> m_ownBkpnts;

    // Conditional breakpoints: the own list, and the conditions already warned unsupported in this run.
    std::unique_ptr<ComplexBkpnts> m_ownComplex;
    std::vector<uint64_t> m_complexWarned;
};
