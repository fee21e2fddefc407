#pragma once
// The MDI client of the main frame and the centre of the windowed program: it owns the object manager
// and through it every target, the font and the drawing resources every text window shares, the
// search request and histories, and the status fields. The message loop's idle time drives the
// simulation through its IdleAction, one burst of the run loop per call.

#include "common/Flat_Static_File.h"
#include "common/String_List.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "platform/owl/Gdi.h"
#include "platform/owl/Window.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Script_Partner;
class TmyDecoratedMDIFrame;
class Top_Mdi_Win;
class Top_Partner;
class Top_Target;
class Win_Setting_Data;

namespace owl {
class TMenu;
}

struct FileIoData;

class Vrex_Client : public owl::TMDIClient {
public:
    // What the object manager holds of the client.
    struct Client_Link {
        Vrex_Client* client;
    };

    // The seven status fields, left to right after the message field.
    enum Status_Field : int32_t {
        FIELD_LINE,
        FIELD_CHANNEL,
        FIELD_TARGET_TIME,
        FIELD_STEPS,
        FIELD_FAILURES,
        FIELD_ENGINE,
        FIELD_TIME,
        FIELD_COUNT
    };

    static constexpr uint32_t STATUS_INTERVAL_MS = 200;

    // The shared drawing objects of the text windows.
    enum Client_Brush : int32_t {
        BRUSH_BLACK,
        BRUSH_WHITE,
        BRUSH_BLUE,
        BRUSH_RED,
        BRUSH_GREEN,
        BRUSH_ORANGE,
        BRUSH_YELLOW,
        BRUSH_GREEN_HATCH,
        BRUSH_BLACK_HATCH
    };
    enum Client_Pen : int32_t { PEN_GREEN, PEN_RED, PEN_BLACK };

    // The prompts: an answer of false is Cancel.
    using Integer_Answer = std::function<bool(const char* text, int32_t& value, bool& hex)>;
    using Search_Answer = std::function<bool(std::string& request)>;

    Vrex_Client();
    ~Vrex_Client() override;

    bool Find(uint32_t commandId, bool run = true) override;
    static bool IsClientCommand(uint32_t id);
    int32_t EvCommand(uint32_t id);
    void ActivateTarget(uint32_t id);
    // The window a record describes, made and given its layout; none when there is nothing to show.
    Top_Mdi_Win* create_window(Win_Setting_Data& info);
    // A new window on the partner of the code, with the best layout on the settings' stack.
    Top_Mdi_Win* open_partner_window(int32_t code);
    // Opens the active target's source window that holds its current line (mode 1) or context line.
    void auto_open_source(int32_t mode);
    void DoBkpts(uint32_t id, int32_t targetIndex);
    // The file commands of a target; the loading and saving of files fills it in.
    void DoFile(int32_t targetIndex, int32_t id);
    void ShowTraceOptions(int32_t targetIndex);
    void CmTraceOptions();
    // 0 with the chosen name, 1 when cancelled or refused.
    int32_t GetFileNameFromUser(int32_t targetIndex, int32_t kind, File_Name& name, bool save);
    int32_t DoFileIoWithProgress(int32_t targetIndex, const FileIoData& request, bool restore);
    // The menus that depend on the targets and projects, rebuilt.
    void RebuildMenus();

    bool AskInteger(const char* text, int32_t& value, bool& hex);
    bool AskSearchString(Text_Search& search);
    // The channel group dialog: 0 with the chosen set in the mask after OK, 1 otherwise.
    int32_t AskChannelGroup(const char* caption, Top_Target& target, uint32_t& mask);
    void SetIntegerAnswer(Integer_Answer answer) { m_integerAnswer = std::move(answer); }
    void SetSearchAnswer(Search_Answer answer) { m_searchAnswer = std::move(answer); }

    const owl::TBrush& GetBrush(Client_Brush brush) const { return *m_brushes[brush]; }
    const owl::TPen& GetPen(Client_Pen pen) const { return *m_pens[pen]; }
    Text_Search& GetSearch() { return *m_search; }
    // The sixteen workshops: names, primary targets, the tool bar's buttons, the active one.
    static constexpr int32_t kWorkshops = 16;
    static constexpr uint16_t kAllWorkshops = 0xFFFF;
    void ResetWorkshops();
    void rename_workshop(int32_t index, const char* name);
    const char* GetWorkshopName(int32_t index) const;
    int32_t GetWorkshopsPrimaryTarget(int32_t index) const;
    void SetWorkshopsPrimaryTarget(int32_t index, int32_t targetIndex);
    void ActivateWorkshop(uint32_t id);
    void ShowWorkshops(int32_t targetIndex, uint16_t setBits, uint16_t clearBits);
    uint16_t GetWorkshopButtons() const { return m_workshopButtons; }
    int32_t GetActiveWorkshop() const { return m_activeWorkshop; }
    TmyDecoratedMDIFrame* GetFrame() const { return m_frame; }
    void ShowStatusLine(int32_t line);
    int32_t GetStepAsmMultiple() const { return m_stepAsmMultiple; }
    int32_t GetToothMultiple() const { return m_toothMultiple; }

    // The command table's handlers.
    void CmRunCommand(uint32_t id);
    void CmStop();
    void CmReset();
    void CmResetAndGo();
    void CmBkptsAll(uint32_t id);
    void CmBkptsActive(uint32_t id);
    void CmAddressBkpt();
    void CmCursorToPc();
    void CmCloseStartupScript();
    void CmListBkpnts();
    // Starts the help viewer on the row's file and topic.
    void open_help(int32_t index);
    void OpenHelpFromWParam(uint32_t command);
    void CmAbout();
    void CmDevelopment();
    bool CanClose() override;
    void SetupWindow() override;
    bool IdleAction(long idleCount) override;

    void BuildDecorations(TmyDecoratedMDIFrame& frame);
    void RefreshStatus(bool noMenus);
    void refresh_windows(int32_t rebuildMenus, int32_t invalidate, int32_t followMode, int32_t titles,
                         int32_t moveCursor, int32_t locals, int32_t noAutoOpen);
    void RedrawAll();
    void service_window_request(Script_Partner& pending);
    void ActivateStoppedTarget(int32_t targetIndex);
    void close_source_windows(int32_t targetIndex, String_List& names);
    void view_source_files(int32_t targetIndex, String_List& exclusions);
    void ChooseFont();
    void ResetClient();
    // The start-up opening of the settings' project.
    void OpenProject();
    void save_project();
    void CmGo();
    void CmRedrawAll() { RedrawAll(); }

    Top_Obj_Mgr& GetObjMgr() { return m_manager; }
    const owl::TFont* GetWindowFont() const { return m_font.get(); }
    int32_t GetCharWidth() const { return m_charWidth; }
    int32_t GetCharHeight() const { return m_charHeight; }
    bool IsSetupDone() const { return m_setupDone; }
    // The field's text; empty before the decorations exist.
    std::string GetStatusText(Status_Field field) const;
    std::string GetMessageText() const;
    int32_t GetStateImage() const { return m_stateImage; }
    int32_t GetTargetImage() const { return m_targetImage; }
    static int32_t GetIdleNesting();

private:
    void SetField(Status_Field field, const char* text);
    void BuildTargetList(owl::TMenu& menu);
    void BuildRecentProjects(owl::TMenu& menu);
    void BuildViewMenu(owl::TMenu& view);
    void BuildWorkshopMenu(owl::TMenu& menu);
    void BuildSourceAndScript(owl::TMenu& into, int32_t targetIndex);
    void CopyMenu(owl::TMenu& into, const owl::TMenu& from, int32_t targetIndex, int32_t position);
    void StartRun(int32_t runType, int32_t count);

    bool m_setupDone = false;
    uint32_t m_lastIdleTick = 0;
    uint32_t m_lastStatusTick = 0;
    int32_t m_stepAsmMultiple = 1;
    int32_t m_toothMultiple = 25;
    std::unique_ptr<owl::TFont> m_font;
    int32_t m_charWidth = 0;
    int32_t m_charHeight = 0;
    std::unique_ptr<Text_Search> m_search;
    Top_Obj_Mgr m_manager;
    std::unique_ptr<Client_Link> m_link;
    String_List m_watchHistory;
    String_List m_searchHistory;
    std::vector<std::unique_ptr<owl::TBrush>> m_brushes;
    std::vector<std::unique_ptr<owl::TPen>> m_pens;
    TmyDecoratedMDIFrame* m_frame = nullptr;
    std::array<owl::TTextGadget*, FIELD_COUNT> m_fields{};
    int32_t m_animation = 0;
    int32_t m_stateImage = 23;
    int32_t m_targetImage = 2;
    int32_t m_activeWorkshop = 0;
    struct Workshop {
        int32_t primaryTarget = NO_TARGET;
        std::string name;
    };
    std::array<Workshop, kWorkshops> m_workshops;
    uint16_t m_workshopButtons = 7;
    Integer_Answer m_integerAnswer;
    Search_Answer m_searchAnswer;
};
