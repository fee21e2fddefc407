#pragma once
// The object manager: the partner registry, the tick cue, the stop reason and the current run command,
// the time holder, and the run loop that advances the simulation in bursts. The program has no
// simulation thread; the host calls Run again and again while a run is in progress.
//
// The target table, the breakpoint manager, the conditional breakpoints and the settings are reached
// through the links installed with the Set...Link calls (none installed: no targets, no breakpoints).

#include "common/Screen.h"
#include "engine/framework/Run_Codes.h"
#include "engine/framework/Time96.h"
#include "engine/framework/Top_Partner.h"
#include "engine/framework/Vrex_Time.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Obj_Mgr_Bkpnt_Link;
class Obj_Mgr_Complex_Link;
class Obj_Mgr_Settings_Link;
class Obj_Mgr_Target_Link;
class Project_Section_Reader;
class Project_Section_Writer;

class Top_Obj_Mgr final : public Screen_Obj_Mgr_Link {
public:
    static constexpr int32_t PARTNER_SLOTS = 800;
    static constexpr int32_t RUN_BUDGET = 10000000;

    // Registers with the message sink as the object to stop on fatal errors and on a Cancel answer.
    Top_Obj_Mgr();
    ~Top_Obj_Mgr() override;
    Top_Obj_Mgr(const Top_Obj_Mgr&) = delete;
    Top_Obj_Mgr& operator=(const Top_Obj_Mgr&) = delete;

    void SetTargetLink(Obj_Mgr_Target_Link* targets) { m_targets = targets; }
    Obj_Mgr_Target_Link* GetTargetLink() const { return m_targets; }
    void SetBkpntLink(Obj_Mgr_Bkpnt_Link* bkpnts) { m_bkpnts = bkpnts; }
    void SetComplexLink(Obj_Mgr_Complex_Link* complex) { m_complex = complex; }
    void SetSettingsLink(Obj_Mgr_Settings_Link* settings) { m_settings = settings; }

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

    // The tick cue.
    void AddToTickCue(Top_Partner* partner) { Top_Partner::AddToTickCueNEW(partner, m_cueHead); }
    void RemoveFromTickCue(Top_Partner* partner) { Top_Partner::RemoveFromTickCue(partner, m_cueHead); }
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
    void ResetAll();
    bool AnyScriptRunning(int32_t commandPosition);
    void UpdateVectorClocks();

    // A script command that must run outside the loop; 1 when one is already pending.
    int32_t addPendingScript(Top_Partner* script);
    int32_t GetPendingScript(Top_Partner*& script) const;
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
    // True when a conditional breakpoint fired.
    bool EvaluateComplexBkpnts();

    std::vector<std::string> m_searchList;
    void* m_clientLink = nullptr;
    uint8_t m_scriptsChanged = 0;
    Time96 m_contextTime;
    uint8_t m_contextActive = 0;
    Top_Partner* m_pendingScript = nullptr;
    Top_Partner* m_cueHead = nullptr;
    std::array<Top_Partner*, PARTNER_SLOTS> m_partners{};
    int32_t m_stopReason = STOP_STOPPED;
    int32_t m_runType = RUN_GO;
    uint8_t m_complexArmed = 0;
    int32_t m_dumpCount = 0;
    Vrex_Time m_time;

    Obj_Mgr_Target_Link* m_targets = nullptr;
    Obj_Mgr_Bkpnt_Link* m_bkpnts = nullptr;
    Obj_Mgr_Complex_Link* m_complex = nullptr;
    Obj_Mgr_Settings_Link* m_settings = nullptr;
};
