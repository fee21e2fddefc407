#include "gui/Vrex_Client.h"

#include "common/Screen.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Script_Partner.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "engine/scripting/run/Script_Run.h"
#include "engine/wiring/Engine_Wiring.h"
#include "engine/wiring/Project_Opening.h"
#include "gui/TmyDecoratedMDIFrame.h"
#include "gui/Vrex_Application.h"
#include "gui/Vrex_Resources.h"
#include "platform/owl/Dialogs.h"
#include "platform/win/Clock.h"
#include "platform/win/MessageBox.h"
#include "platform/win/System_Info.h"

#include <cstdio>

namespace {

constexpr const char* kBuilding = "Building target environment and loading code ...";
constexpr const char* kReady = "Ready to roll!";
constexpr const char* kNoTargets = "No targets were created";
constexpr const char* kSaveQuestion =
    "Do you want to save the active project file?\nThe project stores the window positions, files, etc";
constexpr const char* kSaveCaption = "Save Project?";

// Process-wide, as the idle action's guards are.
int32_t IdleNesting = 0;
bool AutoRunLatch = false;
bool TargetsBuilt = false;
bool MenusDirty = true;

const owl::TResponseEntry<Vrex_Client> kCommands[] = {
    {vrex_res::CM_GO, &Vrex_Client::CmGo},
    {vrex_res::CM_REDRAW_ALL, &Vrex_Client::CmRedrawAll},
};

// The tool-bar image of a stopped run, by stop reason (0 to 18); 22 for any other.
constexpr int32_t kStopImages[] = {22, 21, 22, 23, 24, 25, 26, 27, 28, 32, 33, 34, 31, 29, 37, 35, 38, 30, 36};
constexpr int32_t kOtherStopImage = 22;
constexpr int32_t kRunningImages = 21;

int32_t StopImage(int32_t reason) {
    const auto count = static_cast<int32_t>(sizeof kStopImages / sizeof kStopImages[0]);
    return reason > 0 && reason < count ? kStopImages[reason] : kOtherStopImage;
}

// The stops at a script's line: the script window is the one to bring to the top.
bool IsScriptStop(int32_t reason) {
    return reason == 4 || reason == STOP_SCRIPT_BKPNT || reason == STOP_SCRIPT_STEP;
}

} // namespace

Vrex_Client::Vrex_Client()
    : m_search(std::make_unique<Text_Search>()), m_link(std::make_unique<Client_Link>(Client_Link{this})) {
    m_manager.SetClientLink(m_link.get());
    WireEngine(m_manager, Script_Program::VREX);
    TheScreen().RegisterObjMgr(&m_manager);
    win::OsVersionInfo version;
    bool nt = true;
    if (win::GetVersionEx(version)) {
        nt = version.platformId == win::VER_PLATFORM_WIN32_NT;
    } else {
        TheScreen().Warning("Unable to read version info", "");
    }
    TheSettings().SetIs(OS_IS_NT_FAMILY, nt ? 1 : 0);
}

Vrex_Client::~Vrex_Client() {
    // The children first: a window may still read its target.
    CloseChildren();
    if (m_frame && MainWindowHandle() == m_frame->GetHandle()) {
        SetMainWindowHandle(nullptr);
    }
    if (TheScreen().GetObjMgr() == &m_manager) {
        TheScreen().RegisterObjMgr(nullptr);
    }
}

int32_t Vrex_Client::GetIdleNesting() {
    return IdleNesting;
}

bool Vrex_Client::Find(uint32_t commandId) {
    return owl::FindInTable(*this, kCommands, commandId) || TMDIClient::Find(commandId);
}

void Vrex_Client::SetupWindow() {
    TMDIClient::SetupWindow();
    const owl::TColor black{0, 0, 0};
    const owl::TColor green{0, 255, 0};
    const owl::TColor red{255, 0, 0};
    for (const owl::TColor color : {black, owl::TColor{255, 255, 255}, owl::TColor{0, 0, 255}, red, green,
                                    owl::TColor{205, 140, 0}, owl::TColor{255, 255, 0}}) {
        m_brushes.push_back(std::make_unique<owl::TBrush>(color));
    }
    m_brushes.push_back(std::make_unique<owl::TBrush>(green, owl::Hatch::DiagonalCross));
    m_brushes.push_back(std::make_unique<owl::TBrush>(black, owl::Hatch::DiagonalCross));
    m_pens.push_back(std::make_unique<owl::TPen>(green, 1));
    m_pens.push_back(std::make_unique<owl::TPen>(red, 1));

    owl::TLogFont description;
    description.faceName = "FixedSys";
    description.height = 12;
    description.width = 0;
    description.weight = 400;
    m_font = std::make_unique<owl::TFont>(description);
    if (!m_font->IsOk()) {
        TheScreen().FatalInternalError("Unable to create the default fount", "");
    }
    {
        owl::TDC dc;
        dc.SelectObject(*m_font);
        owl::TTextMetrics metrics;
        dc.GetTextMetrics(metrics);
        m_charWidth = metrics.averageCharWidth;
        m_charHeight = metrics.height;
    }
    owl::TDC fixed;
    fixed.SelectStockFixedFont();
    int32_t width = 0;
    if (!fixed.GetCharWidth('W', 'W', width)) {
        TheScreen().Unrecoverable("Unable to determine character width", "");
    }
    m_setupDone = true;
}

bool Vrex_Client::CanClose() {
    const int32_t answer = MessageBox(kSaveQuestion, kSaveCaption, win::MB_YESNOCANCEL | win::MB_DEFBUTTON2);
    if (answer == win::IDCANCEL) {
        return false;
    }
    if (answer == win::IDYES) {
        save_project();
    }
    return TMDIClient::CanClose();
}

bool Vrex_Client::IdleAction(long idleCount) {
    TMDIClient::IdleAction(idleCount);
    if (Vrex_Application::GetDepth() != 0) {
        return false;
    }
    if (IdleNesting++ > 0) {
        --IdleNesting;
        return false;
    }
    if (!MainWindowHandle() && m_frame) {
        SetMainWindowHandle(m_frame->GetHandle());
    }
    m_lastIdleTick = win::GetTickCount();
    // The first refresh builds the targets, and must come before the auto-run's Go whatever the
    // tick counter reads.
    if (!TargetsBuilt || m_lastIdleTick - m_lastStatusTick > STATUS_INTERVAL_MS) {
        RefreshStatus(true);
        m_lastStatusTick = m_lastIdleTick;
    }
    if (TheSettings().IsAutoRun() && !AutoRunLatch) {
        AutoRunLatch = true;
        CmGo();
    }
    if (!m_manager.IsRunning(0)) {
        --IdleNesting;
        return false;
    }
    bool pending = false;
    int32_t stopped = NO_TARGET;
    m_manager.Run(pending, stopped);
    // The cue stays empty: one warning is enough, not one per idle call for ever.
    if (m_manager.GetStopReason() == STOP_RUNNING && m_manager.TickCueHead() == nullptr) {
        m_manager.StopAll(STOP_STOPPED);
    }
    if (pending) {
        Script_Partner* script = nullptr;
        if (m_manager.GetPendingScript(script) == 0 && script) {
            service_window_request(*script);
        }
        m_manager.ClearPendingScript();
    }
    if (stopped != NO_TARGET) {
        ActivateStoppedTarget(stopped);
    }
    const int32_t reason = m_manager.GetStopReason();
    const int32_t follow = IsScriptStop(reason) ? 2 : 1;
    const int32_t noAutoOpen =
        m_manager.IsRunning(0) || !TheSettings().is(::IDE_AUTO_OPEN_SRC_WIN) ? 1 : 0;
    if (TheSettings().is(::IDE_UPDATE_WHILE_RUNNING)) {
        refresh_windows(m_manager.TakeScriptsChanged() ? 1 : 0, 1, follow, 0, 0, 0, noAutoOpen);
    }
    --IdleNesting;
    return true;
}

void Vrex_Client::SetField(Status_Field field, const char* text) {
    if (m_fields[field]) {
        m_fields[field]->SetText(text);
    }
}

std::string Vrex_Client::GetStatusText(Status_Field field) const {
    return m_fields[field] ? m_fields[field]->GetText() : std::string();
}

std::string Vrex_Client::GetMessageText() const {
    const owl::TStatusBar* bar = m_frame ? m_frame->GetStatusBar() : nullptr;
    return bar ? bar->GetMessageText() : std::string();
}

void Vrex_Client::RefreshStatus(bool noMenus) {
    if (!m_setupDone) {
        return;
    }
    owl::TStatusBar* bar = m_frame ? m_frame->GetStatusBar() : nullptr;
    if (!TargetsBuilt) {
        TargetsBuilt = true;
        if (bar) {
            bar->SetMessageText(kBuilding);
        }
        OpenProject();
        m_manager.ResetAll();
        if (m_manager.GetActiveTarget() == NO_TARGET) {
            TheScreen().Warning(kNoTargets, "");
        }
        if (bar) {
            bar->SetMessageText(kReady);
        }
    }
    const int32_t active = m_manager.GetActiveTarget();
    Top_Target* target = m_manager.GetTarget(active);
    char text[128];
    std::snprintf(text, sizeof text, "S/B Failures %d, %d", TheScreen().m_scriptFailures,
                  TheScreen().m_behaviorFailures);
    SetField(FIELD_FAILURES, text);
    int32_t steps = 0;
    if (target->GetStepCount(steps) == 0) {
        std::snprintf(text, sizeof text, "Steps: %d", steps);
    } else {
        std::snprintf(text, sizeof text, "Steps: %s", "Not Available");
    }
    SetField(FIELD_STEPS, text);
    SetField(FIELD_TIME, m_manager.GetTime().FormatCurrentTime());
    SetField(FIELD_TARGET_TIME, target->GetAngleOrTicksText());
    char channel[64] = {};
    if (target->vtt_GetCurrentChannelText(channel, sizeof channel) != 0 || channel[0] == '\0') {
        std::snprintf(channel, sizeof channel, "---");
    }
    SetField(FIELD_CHANNEL, channel);
    // Only a focused scrollable text window answers; there is none yet.
    SetField(FIELD_LINE, "Line -");

    if (m_manager.IsRunning(0)) {
        m_stateImage = m_animation % kRunningImages;
        ++m_animation;
    } else {
        m_stateImage = StopImage(m_manager.GetStopReason());
    }
    if (active != NO_TARGET) {
        m_targetImage = TheSettings().GetTargetImageIndex(m_manager.GetTargetFamily(active));
    }
    if (!noMenus || MenusDirty) {
        MenusDirty = false;
        SetField(FIELD_ENGINE, target->vtt_GetEngineName());
    }
}

void Vrex_Client::refresh_windows(int32_t rebuildMenus, int32_t invalidate, int32_t /*followMode*/,
                                  int32_t /*titles*/, int32_t /*moveCursor*/, int32_t /*locals*/,
                                  int32_t /*noAutoOpen*/) {
    // The window kinds that follow a line, rebuild a caption or refresh a scope add their steps here.
    if (invalidate == 1) {
        for (owl::TMDIChild* child : GetMDIChildren()) {
            child->Invalidate();
        }
    }
    RefreshStatus(rebuildMenus != 1);
}

void Vrex_Client::RedrawAll() {
    refresh_windows(0, 1, 0, 0, 0, 0, 1);
}

void Vrex_Client::service_window_request(Script_Partner& pending) {
    // The request's target and command, read as the engine's service will read them.
    pending.Backup();
    const int32_t id = pending.GetCommandId();
    const int32_t target = pending.GetCommandTarget();
    pending.Advance();
    String_List none;
    if (id == CMD_LOAD_EXECUTABLE) {
        close_source_windows(target, none);
    }
    const int32_t result = ServicePendingScript(m_manager);
    if (id == CMD_LOAD_EXECUTABLE && result == 0) {
        view_source_files(target, none);
    }
}

void Vrex_Client::ActivateStoppedTarget(int32_t targetIndex) {
    if (m_manager.IsValidTargetIndex(targetIndex, false)) {
        m_manager.ActivateTarget(m_manager.TargetIndexToId(targetIndex));
    }
}

void Vrex_Client::close_source_windows(int32_t /*targetIndex*/, String_List& /*names*/) {
    // No source window kind exists yet, so there is none of the target to close.
}

void Vrex_Client::view_source_files(int32_t /*targetIndex*/, String_List& /*exclusions*/) {
    // Opening a target's source windows comes with the window creation.
}

void Vrex_Client::ChooseFont() {
    owl::TChooseFontDialog::TData data;
    data.logFont = m_font->GetObject();
    data.screenFontsOnly = true;
    data.fixedPitchOnly = true;
    data.mustExist = true;
    data.sizeMin = 6;
    data.sizeMax = 20;
    data.style = "Regular";
    if (owl::TChooseFontDialog(this, data).Execute() != win::IDOK) {
        return;
    }
    auto chosen = std::make_unique<owl::TFont>(data.logFont);
    if (!chosen->IsOk()) {
        return;
    }
    m_font = std::move(chosen);
    owl::TDC dc;
    dc.SelectObject(*m_font);
    owl::TTextMetrics metrics;
    if (dc.GetTextMetrics(metrics)) {
        m_charWidth = metrics.averageCharWidth;
        m_charHeight = metrics.height;
    }
    RedrawAll();
}

void Vrex_Client::ResetClient() {
    CloseChildren();
    m_manager.RemoveAllTargets();
    RefreshStatus(false);
}

void Vrex_Client::OpenProject() {
    ReadSettingsProject(m_manager);
}

void Vrex_Client::save_project() {
    // Writing the project comes with the project handling.
}

void Vrex_Client::CmGo() {
    m_manager.StartRun(RUN_GO, m_manager.GetActiveTarget(), 0, 0);
}

void Vrex_Client::BuildDecorations(TmyDecoratedMDIFrame& frame) {
    m_frame = &frame;
    auto* bar = new owl::TStatusBar;
    for (auto& field : m_fields) {
        field = new owl::TTextGadget(0, 10, "Starting ...");
        bar->Insert(field);
    }
    frame.InsertStatusBar(bar);
}
