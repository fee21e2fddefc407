/*
 * Keeps two CPU32 targets in step: on each tick the bed compares their registers and then gives
 * the board the simulator's time. A reset arms one extra tick that synchronises without comparing.
 * Setting requests and code loads are passed on to both targets, while two text partners show the
 * executables and the characters in which the register windows differ. Both targets must be in
 * their slots before a bed is built, because the delta partner renders them in its constructor.
 */
#include "engine/cpu32_tpu/Test_Bed32.h"

#include "common/File_Name.h"
#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/cpu32_tpu/Bdm32_Target.h"
#include "engine/cpu32_tpu/Sim_Cpu32.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/windows/Reg_Win_Data.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// One flag for the whole program, as the first load of a session is the project's own start-up load.
bool g_firstLoadSeen = false;

// The cast gives null both for an empty slot and for a target that is not a CPU32, so callers test
// one pointer. The lookup is repeated on each call, as the bed does not own its targets.
Top_Cpu32* Cpu32At(Top_Obj_Mgr& manager, int32_t slot) {
    return dynamic_cast<Top_Cpu32*>(manager.GetTarget(slot));
}

} // namespace

// ---- Test_Bed32_Config ----

int32_t Test_Bed32_Config::vtp_RenderText(char* buffer, size_t size) {
    if (!buffer || size == 0) {
        return 1;
    }
    File_Name files[2];
    const int32_t slots[2] = {m_simulatorSlot, m_boardSlot};
    // A slot without a target leaves its File_Name unset, and that side is then shown with an
    // empty name.
    for (size_t i = 0; i < 2; ++i) {
        if (Top_Target* target = GetManager().GetTarget(slots[i])) {
            target->GetExecutableFileName(files[i]);
        }
    }
    std::snprintf(buffer, size, vtp_GetTextFormat(), files[0].is_set() ? files[0].path() : "",
                  files[1].is_set() ? files[1].path() : "");
    return 0;
}

// ---- Test_Bed32_Deltas ----

Test_Bed32_Deltas::Test_Bed32_Deltas(Top_Obj_Mgr& manager, int32_t slot, int32_t simulatorSlot,
                                     int32_t boardSlot)
    : Top_Partner(manager, slot, PARTNER_KIND, 0), m_simulatorSlot(simulatorSlot), m_boardSlot(boardSlot) {
    m_simulator = MakeRenderer(simulatorSlot);
    // Copied into a string before the board's renderer is made, because MakeRenderer renders once
    // itself and could overwrite a shared buffer.
    const std::string simulator = m_simulator->vrwd_Render();
    m_board = MakeRenderer(boardSlot);
    m_text = Differences(m_board->vrwd_Render(), simulator.c_str());
}

Test_Bed32_Deltas::~Test_Bed32_Deltas() = default;

std::unique_ptr<Reg_Win_Data> Test_Bed32_Deltas::MakeRenderer(int32_t slot) {
    Top_Target* target = GetManager().GetTarget(slot);
    Universal_Access_Data* const* fields = nullptr;
    int32_t count = 0;
    const char* text = nullptr;
    int32_t option = 0;
    // The call must return 0 and fill in both the fields and the text, so that the renderer below
    // is built from complete data.
    if (!target || target->vtp_GetWindowFormat(fields, count, text, option, 0) != 0 || !fields || !text) {
        TheScreen().Unrecoverable("Bad partner class object passed to Test_Bed32()", "");
    }
    auto renderer = std::make_unique<Reg_Win_Data>(GetManager(), slot, fields, count, text, 0);
    renderer->vrwd_Render();
    return renderer;
}

std::string Test_Bed32_Deltas::Differences(const char* board, const char* simulator) {
    std::string out;
    const size_t n = std::min(std::strlen(board), std::strlen(simulator));
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const char c = board[i];
        // Equal letters and digits become blanks and everything else is copied from the board, so
        // separators stay even when equal. Board "IPM=3" against simulator "IPM=5" gives three
        // blanks and then "=3".
        const bool same = std::isalnum(static_cast<unsigned char>(c)) && c == simulator[i];
        out.push_back(same ? ' ' : c);
    }
    return out;
}

// The pointer reaches into m_text, which vtp_RenderText replaces, so it is good until the next
// render.
const char* Test_Bed32_Deltas::vtp_GetTextFormat() {
    return m_text.c_str();
}

int32_t Test_Bed32_Deltas::vtp_RenderText(char* buffer, size_t size) {
    if (!buffer || size == 0) {
        return 1;
    }
    // The simulator's text is copied first: both renderers may share one render buffer.
    const std::string simulator = m_simulator->vrwd_Render();
    m_text = Differences(m_board->vrwd_Render(), simulator.c_str());
    // One byte is kept for the terminator: with size 10 and a longer text, nine characters are
    // copied.
    const size_t n = std::min(m_text.size(), size - 1);
    std::memcpy(buffer, m_text.data(), n);
    buffer[n] = '\0';
    return 0;
}

// ---- Test_Bed32 ----

Test_Bed32::Test_Bed32(Top_Obj_Mgr& manager, int32_t slot, int32_t subType, int32_t simulatorSlot,
                       int32_t boardSlot)
    : Top_Cpu32(manager, slot, TYPE_CODE, subType, std::make_unique<Test_Bed32_Mem_Map>(manager, slot)),
      m_simulatorSlot(simulatorSlot), m_boardSlot(boardSlot) {
    SetPriority(PRIORITY_TEST_BED);
    m_config = std::make_unique<Test_Bed32_Config>(manager, slot, simulatorSlot, boardSlot);
    m_deltas = std::make_unique<Test_Bed32_Deltas>(manager, slot, simulatorSlot, boardSlot);
}

Test_Bed32::~Test_Bed32() {
    m_deltas.reset();
    m_config.reset();
}

void Test_Bed32::ForgetFirstLoad() {
    g_firstLoadSeen = false;
}

Top_Cpu32* Test_Bed32::Simulator() {
    return Cpu32At(GetManager(), m_simulatorSlot);
}

Top_Cpu32* Test_Bed32::Board() {
    return Cpu32At(GetManager(), m_boardSlot);
}

void Test_Bed32::FollowSimulator() {
    Top_Cpu32* simulator = Simulator();
    Top_Cpu32* board = Board();
    if (!simulator || !board) {
        return;
    }
    SetTime(simulator->GetTime());
    board->SetTime(simulator->GetTime());
    // The board is taken out and put back after its time has changed, so that its place in the cue
    // follows the new time. A board outside the cue stays outside.
    if (board->IsInTickCue()) {
        GetManager().RemoveFromTickCue(board);
        GetManager().AddToTickCue(board);
    }
}

int32_t Test_Bed32::Step(int32_t& stopReason) {
    if (m_startPending) {
        // Every target has reset now and neither side has run: both start at the simulator's time.
        m_startPending = 0;
        SetPriority(PRIORITY_TEST_BED);
        FollowSimulator();
        return 0;
    }
    Top_Cpu32* simulator = Simulator();
    Top_Cpu32* board = Board();
    // A difference sets the stop reason but still returns 0 and still synchronises below. When the
    // registers agree, stopReason keeps the caller's value.
    if (simulator && board && !CompareRegisters(*simulator, *board)) {
        TheScreen().BehaviorVerifyFailure("BDM doesnt equal SIM", "");
        stopReason = STOP_STOPPED;
    }
    FollowSimulator();
    return 0;
}

int32_t Test_Bed32::vtt_SettingxAccess(Setting_Access_Data& data) {
    // The board first: a write it refuses never reaches the simulator, so the two stay alike.
    for (Top_Cpu32* target : {Board(), Simulator()}) {
        // Both targets work on the same record, so after a read what the simulator puts there
        // stands.
        if (target && target->vtt_SettingxAccess(data) != 0) {
            return 1;
        }
    }
    return 0;
}

void Test_Bed32::vtt_Reset() {
    if (Top_Cpu32* simulator = Simulator()) {
        if (Top_Cpu32* board = Board()) {
            board->SetTime(simulator->GetTime());
        }
    }
    Top_Target::vtt_Reset();
    // The manager resets the bed before the two targets, and the simulator's reset takes bus time: the
    // bed synchronises them again in a tick of its own at time 0, before the board's first step.
    m_startPending = 1;
    // This priority lasts until Step takes the pending tick and puts PRIORITY_TEST_BED back. The
    // bed is queued again below so that the cue takes account of the change.
    SetPriority(START_PRIORITY);
    if (IsInTickCue()) {
        GetManager().RemoveFromTickCue(this);
        GetManager().AddToTickCue(this);
    }
}

int32_t Test_Bed32::vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) {
    Top_Cpu32* simulator = Simulator();
    if (!simulator) {
        return Top_Cpu32::vtt_GetAddressSpaceName(space, name, usable);
    }
    return simulator->vtt_GetAddressSpaceName(space, name, usable);
}

int32_t Test_Bed32::vtt_LoadCode(const char* path) {
    // The flag belongs to the program and not to a bed, so a second bed made later has its first
    // load passed on. While the flag is clear, a load reports success without reaching a target.
    if (!g_firstLoadSeen) {
        g_firstLoadSeen = true;
        return 0;
    }
    for (Top_Cpu32* target : {Board(), Simulator()}) {
        if (target) {
            target->vtt_LoadCode(path);
        }
    }
    return 0;
}

void RegisterTestBed32(Target_Factory& factory) {
    factory.SetCreator(TARGET_CLASS_TB32, [](Top_Obj_Mgr& manager, const Target_Request& r) {
        // Comparing anything else would compare registers neither side has.
        auto* simulator = dynamic_cast<Sim_Cpu32*>(manager.GetTarget(r.simulatorSlot));
        // An empty slot also casts to null and ends in the same warning. The empty pointer
        // returned means that no bed was made.
        if (!simulator || !dynamic_cast<Bdm32_Target*>(manager.GetTarget(r.hardwareSlot))) {
            TheScreen().Warning("Test bed create failure, the targets \"Sim32\" and \"MyBdm32\" must be a "
                                "CPU32 simulator and a CPU32 board",
                                "");
            return std::unique_ptr<Top_Target>();
        }
        // Without a sub-type of its own the bed shows the simulator's processor.
        const int32_t subType = r.subType == target_sub_type::DEFAULT ? simulator->GetSubType() : r.subType;
        return std::unique_ptr<Top_Target>(
            std::make_unique<Test_Bed32>(manager, r.slot, subType, r.simulatorSlot, r.hardwareSlot));
    });
}
