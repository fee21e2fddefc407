#pragma once
// The breakpoint manager: every code location at which a target stops or does something. A location is
// a GenericBkpnt (user breakpoints on source lines, disassembly addresses and script lines, the
// temporary breakpoints of run-to and step commands, code tags and the resume point of at_code_tag);
// each code address it covers is a BkpntAddr in one list sorted by target, address, kind, line and
// column. While the simulation runs the family's breakpoint opcode sits in code memory at every covered
// address; a stopped target shows its own code.
//
// The simulators ask IsEnabledBkpntAt at every thread entry, so each target keeps an address-sorted
// index of its own entries beside the list: the lookup is a binary search of one target's entries.

#include "common/File_Name.h"
#include "engine/framework/run/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/time/Time96.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Top_Obj_Mgr;
class Top_Target;
class Top_Partner;
class Project_Section_Reader;
class Project_Section_Writer;

// Breakpoint kinds (rows of g_bkpntLookupTable).
enum Bkpnt_Kind : int32_t {
    BKPNT_TIMER_LINE = 0,
    BKPNT_TIMER_ADDR = 1,
    BKPNT_ACTION_TAG = 2,
    BKPNT_SCRIPT_RESUME = 3,
    BKPNT_SOURCE = 4,
    BKPNT_ASM = 5,
    BKPNT_GOTO_SOURCE = 6,
    BKPNT_GOTO_ASM = 7,
    BKPNT_STEP_OUT = 8,
    BKPNT_STEP_OVER = 9,
    BKPNT_SCRIPT = 10,
    BKPNT_KIND_COUNT = 11, // also "no kind" in the answers of TakeNextHitAt
};

struct Bkpnt_Kind_Row {
    int32_t kind;
    const char* name;
    uint8_t keepOnStop;   // 0: removed from its target whenever the simulation stops
    uint8_t keepAfterHit; // 0: removed after its own hit
    uint8_t system;       // 0: a user breakpoint
    int32_t stopCode;     // 0: a hit does not stop the run
    uint8_t addressBased; // 1: placed by address, else by line
    uint8_t notSaved;     // 0: written to the project file
    uint8_t keepOnReset;  // 0: removed when all targets are reset
};

// clang-format off
inline constexpr Bkpnt_Kind_Row g_bkpntLookupTable[BKPNT_KIND_COUNT + 1] = {
    {0, "TimerLine", 1, 0, 1, 0, 0, 0, 1},
    {1, "TimerAddr", 1, 0, 1, 0, 1, 0, 1},
    {2, "ActionTag", 1, 1, 1, 0, 0, 1, 1},
    {3, "ScriptResume", 1, 0, 1, 0, 0, 1, 0},
    {4, "BkpntSource", 1, 1, 0, 5, 0, 0, 1},
    {5, "BkpntAsm", 1, 1, 0, 6, 1, 0, 1},
    {6, "GotoSource", 0, 1, 1, 9, 0, 1, 0},
    {7, "GotoAsm", 0, 1, 1, 10, 1, 1, 0},
    {8, "StepOut", 0, 1, 1, 14, 1, 1, 0},
    {9, "StepOver", 0, 0, 1, 0, 1, 1, 0},
    {10, "BkpntScript", 1, 1, 1, 7, 0, 0, 1},
    {0, nullptr, 0, 0, 0, 0, 0, 0, 0},
};
// clang-format on

struct GenericBkpnt {
    static constexpr size_t TEXT_SIZE = 512;
    static constexpr size_t MAX_LINE_TEXT = 2047;
    static constexpr int32_t NO_LINE = -3;
    static constexpr int32_t NO_COLUMN = -7;
    static constexpr int32_t NO_TAG = 8;

    uint8_t enabled = 1;
    uint8_t suppressed = 0;
    int32_t kind = BKPNT_SOURCE;
    int32_t target = -5;
    int32_t partner = -1;
    File_Name file;
    std::unique_ptr<char[]> lineText;
    int32_t line = NO_LINE;
    int32_t column = NO_COLUMN;
    int32_t firstRecord = NO_LINE;
    int32_t recordIndex = NO_LINE;
    int32_t releaseWait = 0;
    int32_t tagCommand = NO_TAG;
    std::unique_ptr<char[]> tagText;
    char text[TEXT_SIZE] = "*** Not Traversed ***";
    // Timer statistics of the code tags.
    Time96 lastTime;
    Time96 lastDuration;
    Time96 totalDuration;
    uint32_t hits = 0;
    uint8_t invalid = 0;
    uint8_t lastHitWasThis = 0;
    int32_t mode = 0;
    std::unique_ptr<GenericBkpnt> next;

    const Bkpnt_Kind_Row& Row() const { return g_bkpntLookupTable[kind]; }
    const char* LineText() const { return lineText ? lineText.get() : ""; }
    const char* TagText() const { return tagText ? tagText.get() : ""; }
};

struct BkpntAddr {
    GenericBkpnt* owner = nullptr;
    std::unique_ptr<BkpntAddr> next;
    uint32_t address = 0;
    // The code word that the breakpoint opcode replaces; unread when memory could not be read, and then
    // nothing is ever written at the address.
    uint32_t savedOpcode = 0;
    int32_t skipCount = 0;
    uint8_t unread = 0;
    // The breakpoint opcode is in target memory for this entry now.
    uint8_t inMemory = 0;
    int32_t target = -5;
};

// What the code-tag and watch windows receive of a tag.
struct CodeTagInfo {
    int32_t target = -5;
    int32_t partner = -1;
    int32_t line = -1;
    int32_t column = -1;
    char name[256] = {};
    char statistics[256] = {};
};

class BkpntMgr final : public Obj_Mgr_Bkpnt_Link {
public:
    static constexpr int32_t TARGET_SLOTS = 128;
    static constexpr int32_t TOP_LEVEL = -5; // RestoreSettings outside a target's section

    // Checks the kind table and the code-tag table (fatal internal errors when broken).
    explicit BkpntMgr(Top_Obj_Mgr& manager);
    ~BkpntMgr() override;
    BkpntMgr(const BkpntMgr&) = delete;
    BkpntMgr& operator=(const BkpntMgr&) = delete;

    // 0 when the rows are numbered 0..10 in order and end with the all-zero row.
    static int32_t CheckKindTable(const Bkpnt_Kind_Row* rows, size_t count);
    static const char* KindName(int32_t kind);

    // ---- Creating: 0, or 1 when the location cannot be read ----
    int32_t AddLineBkpnt(int32_t kind, int32_t target, int32_t partner, int32_t line, int32_t column,
                         const char* tagText, bool enabled, int32_t mode, int32_t tagCommand);
    int32_t AddAddressBkpnt(int32_t kind, int32_t target, uint32_t address, bool enabled,
                            int32_t releaseWait);
    // A breakpoint on a line of a script (a text partner without code addresses).
    int32_t ToggleSourceBkpnt(int32_t kind, int32_t target, int32_t partner, int32_t line, bool enabled);
    void AddGotoSourceBkpnt(int32_t target, int32_t partner, int32_t line) override;
    int32_t AddAsmBkpnt(int32_t target, uint32_t address);
    void AddGotoAsmBkpnt(int32_t target, uint32_t address) override;
    void AddStepOutBkpnt(int32_t target, int32_t address) override;
    void AddStepOverBkpnt(int32_t target, int32_t address, bool release) override;
    int32_t AddTimerLineBkpnt(int32_t target, int32_t partner, int32_t line);
    int32_t AddTimerAddrBkpnt(int32_t target, uint32_t address);
    // Null when the entry could not be made.
    BkpntAddr* AddBkpntAddr(GenericBkpnt& owner, int32_t target, uint32_t address, int32_t skipCount);

    // ---- Toggling ----
    int32_t ToggleSourceLineBkpnt(int32_t target, int32_t partner, int32_t line) override;
    int32_t ToggleAddressBkpnt(int32_t target, uint32_t address) override;
    int32_t ToggleScriptBkpnt(int32_t target, int32_t partner, int32_t line) override;

    // ---- Queries ----
    bool IsEnabledBkpntAt(int32_t target, uint32_t address) override;
    void GetBkpntsAtAddress(int32_t target, uint32_t address, bool& atAddress, bool& atLine) override;
    void GetBkpntsAtLine(int32_t target, int32_t partner, int32_t line, bool& atAddress,
                         bool& atLine) override;
    bool IsScriptBkpnt(int32_t partner, int32_t line) override;
    int32_t GetSavedOpcode(int32_t target, uint32_t address, uint32_t& opcode, bool& exact) override;
    using Obj_Mgr_Bkpnt_Link::GetSavedOpcode;
    int32_t CountBkpnts() const;
    int32_t CountAddrEntries() const;
    // The kind (BKPNT_KIND_COUNT when none) and tag text of the first entry there not yet suppressed,
    // which becomes suppressed.
    int32_t TakeNextHitAt(int32_t target, uint32_t address, const char*& tagText);
    int32_t SetTagTextAt(int32_t target, uint32_t address, const char* text);
    GenericBkpnt* GetBkpntHead() const { return m_bkpnts.get(); }
    BkpntAddr* GetAddrHead() const { return m_addrs.get(); }

    // ---- Removing (the exchanging ones take the target's opcodes out while running) ----
    void RemoveBkpnt(GenericBkpnt* bkpnt);
    void RemoveAll();
    void RemoveTargetBkpnts(int32_t target);
    void RemoveUserBkpnts(int32_t target) override { RemoveTargetBkpnts(target); }
    void RemoveTempBkpnts(int32_t target) override;
    void DropTempBkpnts(int32_t target);
    void RemoveScriptBkpnts(int32_t target) override;
    void RemoveScriptResumeBkpnts(int32_t target) override;
    void RemoveActionTags(int32_t target) override;
    // tagCommand 8 removes every breakpoint of the kind.
    void RemoveTags(int32_t target, int32_t kind, int32_t tagCommand);
    void ClearAddressBkpnts(int32_t target) override;
    void RemoveOnReset() override;

    // ---- Enabling (exchanging) ----
    void DisableAll(int32_t target);
    void EnableAll(int32_t target);
    // 0 done, 1 when no breakpoint is at that position of the list.
    int32_t EnableBkpnt(int32_t position, bool enable);

    // ---- Opcodes ----
    void InsertBkpntOpcodes(int32_t target) override;
    void RemoveBkpntOpcodes(int32_t target) override;
    void InsertAllBkpntOpcodes();
    void RemoveAllBkpntOpcodes();
    // A code word in memory order: least significant byte first when little.
    static void LayOutOpcode(uint32_t value, uint32_t size, bool little, uint8_t* bytes);
    static uint32_t AssembleOpcode(const uint8_t* bytes, uint32_t size, bool little);
    // Mode 0 writes the breakpoint opcode, mode 1 the saved words; 0, or 1 when a write failed.
    int32_t ExchangeBkpntOpcodes(int32_t target, int32_t mode);

    // ---- Hits ----
    int32_t HandleBreak(int32_t target, int32_t address) override;
    void MarkHitAt(int32_t target, int32_t address) override;
    int32_t ReleaseHits(int32_t target, int32_t address) override;

    // ---- Project file and listing ----
    void SaveSettings(Project_Section_Writer& writer) override;
    int32_t RestoreSettings(Project_Section_Reader& reader) override {
        return RestoreSettings(reader, TOP_LEVEL);
    }
    int32_t RestoreSettings(Project_Section_Reader& reader, int32_t target) override;
    void Rebuild() override;
    int32_t ListBkpnts(const char* path);
    // 0 when the breakpoint was placed again (each refuses kinds that are not its own).
    int32_t RestoreLineBkpnt(int32_t kind, int32_t target, const char* file, const char* lineText,
                             int32_t line, bool enabled);
    int32_t RestoreAddressBkpnt(int32_t kind, int32_t target, const char* file, const char* lineText,
                                int32_t recordIndex, int32_t firstRecord, int32_t line, bool enabled);
    int32_t RestoreScriptBkpnt(int32_t kind, int32_t target, const char* file, const char* lineText,
                               int32_t line, bool enabled);

    // ---- The ScriptResume action: wakes the target's primary script at once ----
    void PerformScriptResume(GenericBkpnt& bkpnt);
    // An at_code_tag_ex timeout ran out: its resume point goes.
    void RemoveCodeTagBkpnts(int32_t target) override { RemoveScriptResumeBkpnts(target); }

    // ---- Code tags, code timers and at_code_tag (bodies in BkpntMgr_Code_Tags.cpp) ----
    // 0 when the code-tag command table is well formed (the constructor reports it otherwise).
    static int32_t CheckOrvCmdTable();
    int32_t ScanSourceTags(int32_t target) override;
    int32_t AddActionTag(int32_t target, int32_t partner, int32_t line, int32_t column, const char* text,
                         int32_t tagCommand);
    // The tag command of an ActionTag at its hit.
    void PerformTagAction(GenericBkpnt& tag, int32_t target, uint32_t address);
    int32_t UpdateTimers(GenericBkpnt& tag, int32_t target);
    int32_t FindTimerPair(int32_t target, const char* timerText, GenericBkpnt*& start, GenericBkpnt*& stop);
    int32_t VerifyTimer(int32_t target, const char* name, int32_t minimum, int32_t maximum, int32_t& clocks,
                        char* message, size_t size);
    static void InitTagLoop(GenericBkpnt*& cursor) { cursor = nullptr; }
    int32_t NextTag(GenericBkpnt*& cursor, CodeTagInfo& info, int32_t command, bool withPrefix);
    int32_t FindTagForWatch(CodeTagInfo& info);
    int32_t AtCodeTag(int32_t target, const char* tagText, Top_Partner* script, const char* note,
                      int32_t mode);
    int32_t AddScriptResumeBkpnt(int32_t target, int32_t partner, int32_t line, Top_Partner* script,
                                 const char* tagText, int32_t mode);
    // ---- end of the code-tag block ----

    Top_Obj_Mgr& GetManager() const { return m_manager; }

private:
    void SetAllEnabled(int32_t target, uint8_t enabled);
    // Creates the breakpoint at the head of the list.
    GenericBkpnt& NewBkpnt(int32_t kind, int32_t target, bool enabled);
    // Unlinks and frees the breakpoint and its entries; an entry whose breakpoint opcode is in memory
    // gets its saved word back first.
    void FreeBkpnt(GenericBkpnt* bkpnt);
    template <class Pred> void RemoveWhere(int32_t target, bool exchanging, Pred pred);
    int32_t ReadSavedOpcode(int32_t target, uint32_t address, uint32_t& opcode);
    // Writes value at the address in the family's layout; 0 done.
    int32_t WriteOpcode(Top_Target& target, uint32_t address, uint32_t value);
    int32_t ReadWord(Top_Target& target, uint32_t address, uint32_t size, uint32_t& value);
    void ReindexTarget(int32_t target);
    bool IsRunning() const;
    bool IsOpcodeInMemory(const BkpntAddr& entry) const;
    // Compares a saved line text with the line now in the file (a text cut on saving is compared on
    // its own length).
    static bool LineTextMatches(const char* saved, const char* now);

    Top_Obj_Mgr& m_manager;
    std::unique_ptr<GenericBkpnt> m_bkpnts;
    std::unique_ptr<BkpntAddr> m_addrs;
    // Per target slot: its entries in list order (ascending address).
    std::array<std::vector<BkpntAddr*>, TARGET_SLOTS> m_byTarget;
    // Per target slot: the breakpoint opcodes are in its memory now.
    std::array<uint8_t, TARGET_SLOTS> m_inserted{};
};
