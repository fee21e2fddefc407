#pragma once
// The memory of one target as the rest of the system sees it. The derived maps supply the storage
// (simulated blocks, a model library, real hardware); this base keeps what every memory shares: one
// 16-bit attribute word per code address (what the loaders and the simulator learned about it), the
// eTPU entry-table description, the code blocks of the last load with their write-back and check, the
// code image report and the memory-tool request.

#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/memory/Mem_Tool_Data.h"
#include "engine/framework/run/Top_Partner.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Mem_Map_Sim;
class Mem_Map_Target_Link;
class Orv_Thread;
class Project_Section_Reader;
class Project_Section_Writer;

// Bits of the attribute word; 7 to 11 are the coverage, 0 to 6 describe the loaded image.
namespace mem_attr {
constexpr uint16_t CODE = 0x0001;
constexpr uint16_t FLOW = 0x0002;
constexpr uint16_t FLOW2 = 0x0004; // the target's second classification flag
constexpr uint16_t ENTRY = 0x0008;
constexpr uint16_t IN_ENTRY_TABLE = 0x0010;
constexpr uint16_t STANDARD_ENTRY = 0x0020;
constexpr uint16_t LOADED = 0x0040;
constexpr uint16_t EXECUTED = 0x0080;
constexpr uint16_t NOT_TAKEN = 0x0100;
constexpr uint16_t TAKEN = 0x0200;
constexpr uint16_t ENTRY_TAKEN = 0x0400;
constexpr uint16_t ENTRY_INFERRED = 0x0800;
constexpr uint16_t COVERAGE = 0x0F80;
} // namespace mem_attr

// MarkWord kinds.
enum Mark_Kind : int32_t {
    MARK_EXECUTED = 0,
    MARK_TAKEN = 1,
    MARK_NOT_TAKEN = 2,
    MARK_ENTRY_TAKEN = 3,
    MARK_ENTRY_INFERRED = 4,
};

// Content kinds of loaded code blocks.
enum Code_Block_Kind : int32_t {
    CODE_BLOCK_OPCODES = 1,
    CODE_BLOCK_DATA = 2,
    CODE_BLOCK_ENTRIES = 3,
};

// Option flags the map reads, with the values they have when no settings are installed.
namespace mem_map_flags {
constexpr uint32_t RE_WRITE_CODE_ON_RESET = 11246;
constexpr uint32_t ALERT_ON_CODE_LOAD_FAILURE = 11251;
constexpr uint32_t ALERT_ON_COVERAGE_FAILURE = 11253;
constexpr uint32_t ELF_FILE_LOAD_GLOBAL_DATA = 11356;
} // namespace mem_map_flags

// One block that a loader placed into memory, with a private copy of its bytes.
struct CodeLoadBlocks {
    int32_t space = 0;
    int32_t kind = 0;
    uint32_t address = 0;
    int32_t length = 0;
    uint8_t writtenCorrectly = 0;
    uint32_t failingAddress = 0;
    std::unique_ptr<uint8_t[]> bytes;
};

class Top_Mem_Map : public Top_Partner {
public:
    static constexpr uint32_t MAX_ENTRY_TABLE_BASE = 0xFE00;
    static constexpr int32_t ETPU_FUNCTIONS = 32;

    Top_Mem_Map(Top_Obj_Mgr& manager, int32_t targetIndex, uint32_t attributeCount, int32_t partnerId);
    ~Top_Mem_Map() override;

    void SetTargetLink(Mem_Map_Target_Link* link) { m_target = link; }
    Mem_Map_Target_Link* GetTargetLink() const { return m_target; }

    virtual Mem_Map_Sim* vmm_GetSimMap() { return nullptr; }
    // Serves one request; non-zero when it ended with a fault mark.
    virtual int32_t vmm_MemAccess(Mem_Access_Data& request) = 0;
    // One fault byte per byte (non-zero where the byte could not be moved); 0 when the whole block was.
    virtual int32_t vmm_ReadImage(uint32_t address, uint32_t length, int32_t space, uint8_t* bytes,
                                  uint8_t* faults) = 0;
    // A write through a sign-extended 24-bit dock updates the sign bytes of the caller's buffer.
    virtual int32_t vmm_WriteImage(uint8_t* bytes, uint32_t length, int32_t space, uint32_t address,
                                   uint8_t* faults) = 0;
    virtual int32_t vmm_InitMemory() { return 0; }
    virtual void vmm_FlushCache() {}
    virtual void vmm_FreeCache() {}

    // The map shows no text of its own.
    int32_t vtp_GetLines(const Partner_View&, Flat_Static_File&, int32_t, int32_t) override { return 0; }
    int32_t vtp_GetLineCount(const Partner_View&) override;

    // Attribute words. The query and set operations answer 1 for an address beyond the array.
    uint32_t GetAttributeCount() const { return m_attributeCount; }
    int32_t SetWordFlags(uint32_t address, bool isCode, bool isFlow, bool isEntry);
    // Inline: every thread entry asks for the flags of its entry word.
    int32_t GetWordFlags(uint32_t address, uint16_t& word) const {
        if (address >= m_attributeCount) {
            return 1;
        }
        word = m_attributes[address];
        return 0;
    }
    // Records an execution event; an address beyond the array marks the last word.
    void MarkWord(uint32_t address, int32_t kind, uint16_t& word);
    // MarkWord's executed kind, inline for the simulators' microcycle.
    void MarkExecuted(uint32_t address) {
        if (m_attributeCount != 0) {
            m_attributes[address < m_attributeCount ? address : m_attributeCount - 1] |= mem_attr::EXECUTED;
        }
    }
    int32_t GetCoverageState(uint32_t address) const;
    void ClearFlags();
    void ClearCoverage();
    void MarkLoaded(uint32_t address, uint32_t count);
    void MarkCodeIfLoaded(uint32_t address);
    bool AllCodeExecuted();
    uint32_t GetFirstUnexecuted() const { return m_firstUnexecuted; }
    uint32_t GetCodeExtent() const { return m_codeExtent; }

    // 0 with the one space the mask names; 1 after a warning otherwise. The out value is always the
    // lowest bit set (0 for an empty mask).
    static int32_t CheckAddressSpace(uint32_t spaceMask, int32_t& space, const char* detail = "");

    // The eTPU entry table.
    int32_t SetEntryTable(uint32_t base, int32_t function, bool isStandard);
    void ResetEntryTable();
    int32_t GetEntryTableType(int32_t function) const;
    uint32_t GetEntryTableBase() const { return m_entryTableBase; }
    void InferEntryCoverage(uint32_t ifAddress, uint32_t thenAddress, int32_t ifThread, int32_t thenThread);

    // Address breakpoints of the map's target.
    int32_t AddAddressBkpnt(uint32_t address);
    uint32_t GetLastBkpntAddress() const { return m_lastBkpntAddress; }
    void ClearAddressBkpnts();

    // Loaded code blocks.
    void AddCodeBlock(const uint8_t* bytes, int32_t length, int32_t space, uint32_t address, int32_t kind);
    int32_t GetCodeBlock(int32_t n, const uint8_t*& bytes, uint32_t& address, int32_t& length,
                         int32_t& kind) const;
    int32_t GetCodeBlockKind(uint32_t address) const;
    uint32_t FindCodeBlock(int32_t kind, int32_t n) const;
    const std::vector<CodeLoadBlocks>& GetCodeBlocks() const { return m_codeBlocks; }
    void ClearForLoad();
    int32_t WriteBackCodeBlocks(bool force);
    // Writes the load list into memory; a block that did not arrive sets the load-failure flag.
    void FinishLoad();
    void ClearLoadFailure() {
        m_loadFailed = 0;
        m_loadFailureText.clear();
    }
    bool HasLoadFailure() const { return m_loadFailed != 0; }
    const char* GetLoadFailureText() const { return m_loadFailureText.c_str(); }
    void ReportFailedBlocks();
    int32_t WriteCodeReport(const char* fileName) const;

    Mem_Tool_Data& GetMemToolData() { return *m_memTool; }

    // The memory tools (Top_Mem_Map_Tools.cpp). PrepareDumpFile fills the request from dump_file's
    // arguments (0, or 1 after a warning); RunMemTool runs the tool the request names on the map's target.
    int32_t PrepareDumpFile(uint32_t start, uint32_t end, uint32_t spaceMask, int32_t fileId,
                            uint32_t options);
    int32_t RunMemTool(Mem_Tool_Data& request, Orv_Thread* worker);
    // The first match's address goes to findResult, -4 when none; 0.
    int32_t Find(Mem_Tool_Data& request, Orv_Thread* worker);
    // True at the first position 0 .. count - patternLength where the pattern matches; an empty pattern
    // matches nothing.
    static bool FindInBuffer(const uint8_t* bytes, uint32_t count, const uint8_t* pattern,
                             uint32_t patternLength, uint32_t& position);
    // 0, or 1 for a bad fill option.
    int32_t Fill(Mem_Tool_Data& request, Orv_Thread* worker);

    // Memory tests. Each goes through the map's vmm_MemAccess with fresh requests, so it tests whatever
    // memory the map stands for, and adds what fails to the counter, which it never resets.
    static void TestAddressLines(Top_Mem_Map& map, int32_t& failures, uint32_t first, uint32_t last,
                                 int32_t space);
    static void TestDataLines(Top_Mem_Map& map, int32_t& failures, uint32_t address, int32_t space);
    static void TestRandom(Top_Mem_Map& map, int32_t& failures, uint32_t start, uint32_t end, int32_t space);
    static void TestIncrement(Top_Mem_Map& map, int32_t& failures, uint32_t start, uint32_t end,
                              uint32_t increment, int32_t space);
    static void TestSeam(Top_Mem_Map& map, int32_t& failures, uint32_t address, int32_t space);
    static void TestByteOrder(Top_Mem_Map& map, int32_t& failures, uint32_t address, int32_t space);

    // The TOP_MEMORY section.
    void SaveSettings(Project_Section_Writer& writer) const;
    int32_t LoadSettings(Project_Section_Reader& reader);

protected:
    int32_t TargetFamily() const;
    const char* TargetName(int32_t index) const;

private:
    std::unique_ptr<Mem_Tool_Data> m_memTool;
    std::vector<CodeLoadBlocks> m_codeBlocks;
    std::unique_ptr<uint16_t[]> m_attributes;
    uint32_t m_attributeCount;
    uint32_t m_codeExtent = 0;
    uint32_t m_entryTableBase = 0;
    int32_t m_entryTableTypes[ETPU_FUNCTIONS];
    uint32_t m_lastBkpntAddress = 0;
    uint32_t m_firstUnexecuted = 0;
    Mem_Map_Target_Link* m_target = nullptr;
    uint8_t m_loadFailed = 0;
    std::string m_loadFailureText;
};
