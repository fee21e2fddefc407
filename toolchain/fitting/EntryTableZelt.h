#pragma once
// The linker's entry-table registry: every entry table that the object files declare, keyed by class and
// table name, the threads that classes declare, the checks that every table is complete and used, the
// channel function select numbers (CFSRs) and the placement of the tables at the entry-table base, and the
// fix-up that turns every entry into its final word once the thread labels have addresses.
//
// An entry word: bit 15 the second parameter pair (preload 2), bit 14 matches enabled, bits 13..0 the
// thread's code address divided by 4.
//
// The records and the entry store are shared with the assembler, whose own registry keeps no addresses
// and leaves every word at -1.
//
// Texts that the queries and iterators give point into the registry and stay valid until it changes.
// Every iterator keeps its position in the caller's counter: start it at -1, and every call that returns
// 0 moves it to the match it gives.

#include "common/File_Name.h"
#include "toolchain/fitting/Linker_Link.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr int32_t kEntriesPerTable = 32;
inline constexpr int32_t kCfsrCount = 32;
inline constexpr int32_t kEntryIteratorStart = -1;

enum Entry_Table_Type : int32_t {
    ENTRY_TABLE_UNKNOWN = 0,
    ENTRY_TABLE_STANDARD = 1,
    ENTRY_TABLE_ALTERNATE = 2,
};

enum Entry_Pin_Direction : int32_t {
    ENTRY_PIN_UNKNOWN = 0,
    ENTRY_PIN_INPUT = 1,
    ENTRY_PIN_OUTPUT = 2,
};

enum Entry_Preload : int32_t {
    ENTRY_PRELOAD_FIRST_PAIR = 1,  // p from channel offset 0x0, diob from 0x5
    ENTRY_PRELOAD_SECOND_PAIR = 2, // p from 0x8, diob from 0xD
};

enum Entry_Match : int32_t {
    ENTRY_MATCH_ENABLED = 1,
    ENTRY_MATCH_DISABLED = 2,
};

// "standard" 1, "alternate" 2, anything else (a null text too) 0; exact.
int32_t EntryTableTypeFromText(const char* text);
// "input" 1, "output" 2, anything else 0; exact.
int32_t EntryPinDirectionFromText(const char* text);
// The word of an entry whose thread label lies at the code address.
uint16_t MakeEntryWord(int32_t preload, int32_t match, uint32_t labelAddress);

// One entry as both registries keep it.
struct Entry_Record {
    bool set = false;
    File_Name file;
    int32_t line = kLinkNoLine;
    std::string thread;
    int32_t preload = 0;
    int32_t match = 0;
    int32_t word = -1;
};

// The linker's entry also has its place in code memory and a 16-bit word.
struct Linked_Entry_Record : Entry_Record {
    Linked_Entry_Record() { word = 0; }
    int32_t address = -1;
};

template <class Entry> struct Entry_Table_Of {
    std::array<Entry, kEntriesPerTable> entries;
    std::string className;
    std::string tableName;
    int32_t type = ENTRY_TABLE_UNKNOWN;
    int32_t pin = ENTRY_PIN_UNKNOWN;
    int32_t cfsr = -1;
    File_Name declFile;
};

using Entry_Table = Entry_Table_Of<Linked_Entry_Record>;

// An entry number outside 0..31 is fatal.
void CheckEntryNumber(int32_t number);
// 0, or 1 with 13627 when the entry is already set (then nothing changes).
int32_t StoreEntry(Entry_Record& entry, const char* thread, int32_t preload, int32_t match,
                   const File_Name& file, int32_t line, int32_t& id, const char*& text);

template <class Entry>
int32_t SetTableEntry(Entry_Table_Of<Entry>& table, int32_t number, const char* thread, int32_t preload,
                      int32_t match, const File_Name& file, int32_t line, int32_t& id, const char*& text) {
    CheckEntryNumber(number);
    return StoreEntry(table.entries[static_cast<size_t>(number)], thread, preload, match, file, line, id,
                      text);
}

inline constexpr int32_t kMsgDuplicateEntry = 13627;
inline constexpr int32_t kMsgUnreferencedThread = 20422;
inline constexpr int32_t kMsgUninstantiatedTable = 18790;
inline constexpr int32_t kMsgCfsrsExhausted = 61323;
inline constexpr int32_t kMsgSharedCfsr = 56013;
inline constexpr int32_t kMsgUnresolvedEntry = 54889;

// The linker's debug output: the base and, per CFSR, 1 for an alternate table, 0 for a standard one.
struct Entry_Table_Companion {
    int32_t base = 0;
    std::array<int32_t, kCfsrCount> cfsrAlternate{};
};

struct Entry_Record_Info {
    const char* className = nullptr;
    const char* tableName = nullptr;
    int32_t address = -1;
    int32_t type = ENTRY_TABLE_UNKNOWN;
    int32_t pin = ENTRY_PIN_UNKNOWN;
    const char* thread = nullptr;
    const File_Name* file = nullptr;
    int32_t line = kLinkNoLine;
    int32_t preload = 0;
    int32_t match = 0;
};

struct Entry_Code_Data {
    const char* className = nullptr;
    const char* tableName = nullptr;
    int32_t address = -1;
    const File_Name* file = nullptr;
    int32_t line = kLinkNoLine;
    uint16_t word = 0;
};

// The linker's list of translation units; destroying a node frees the nodes after it without recursion.
struct Translation_Unit {
    Translation_Unit() = default;
    Translation_Unit(const Translation_Unit&) = delete;
    Translation_Unit& operator=(const Translation_Unit&) = delete;
    ~Translation_Unit();

    std::string name;
    std::array<std::vector<std::string>, 5> names;
    std::unique_ptr<Translation_Unit> next;
};

void FreeTranslationUnitList(std::unique_ptr<Translation_Unit>& list);

class EntryTableZelt {
public:
    explicit EntryTableZelt(Linker_Link& link) : m_link(link) {}
    EntryTableZelt(const EntryTableZelt&) = delete;
    EntryTableZelt& operator=(const EntryTableZelt&) = delete;

    // One entry-table directive. Entry number -1 declares the table only. 1 for a missing type, class,
    // table or thread name, and for an entry that is already set (13627); id and text say why.
    int32_t AddItem(const char* typeText, const char* pinText, int32_t cfsr, const char* tableName,
                    const char* threadName, int32_t entryNumber, int32_t preload, int32_t match,
                    const File_Name& file, int32_t line, int32_t& id, const char*& text,
                    const char* className);
    Entry_Table& GetOrCreateEntryTable(const char* tableName, const char* className, const File_Name& file,
                                       int32_t type);
    void AddDeclaredThread(const char* threadName, const char* fileName, int32_t line);

    // The checks report through the linker; each returns 1 when it reported an error (or a warning that
    // counted as one).
    int32_t CheckUnreferencedThreads();
    // Removes the first table with no entry set; one table per call.
    int32_t CheckUninstantiatedEntryTables();
    int32_t AssignEntryTableCfsrs(uint32_t& base, uint32_t& end);
    int32_t FixupEntryTables();

    // Kind 3 gives the thread's entries the second parameter pair, kind 2 the first; others do nothing.
    void SetThreadEntriesPreload(const char* threadName, int32_t kind);

    // Queries: 0 when found, 1 when not.
    int32_t FindEntryTable(const char* className, const char* tableName, const Entry_Table*& table) const;
    int32_t FindEntryTableByCfsr(int32_t cfsr, const char*& className, const char*& tableName, int32_t& type,
                                 int32_t& pin, const File_Name*& declFile) const;
    int32_t FindNextEntryTableOfClass(int32_t& counter, const char* className, const char*& tableName,
                                      int32_t& cfsr, int32_t& type, int32_t& pin) const;
    // Set entries whose thread starts at the code address.
    int32_t FindNextEntryAtAddress(int32_t& counter, uint32_t codeAddress, const char*& className,
                                   const char*& tableName, const char*& threadName) const;
    int32_t GetNextEntryRecord(int32_t& counter, Entry_Record_Info& info) const;
    int32_t GetNextEntryCodeData(int32_t& counter, Entry_Code_Data& data) const;
    // Entries whose own word lies at the address and that have a file and a line.
    int32_t FindNextEntryOfThread(int32_t& counter, int32_t entryAddress, const char*& tableName,
                                  const File_Name*& file, int32_t& line) const;

    // The companion record: base 0, every CFSR -1.
    static void Init(Entry_Table_Companion& companion);
    void FillCompanion(Entry_Table_Companion& companion) const;

    size_t TableCount() const { return m_tables.size(); }

private:
    struct Declared_Thread {
        std::string name;
        File_Name file;
        int32_t line;
    };

    Entry_Table* Find(const char* className, const char* tableName) const;
    bool IsThreadReferenced(const std::string& name) const;
    int32_t ChooseCfsr(const std::array<bool, kCfsrCount>& used, bool fromTop) const;
    int32_t FixupEntry(const Entry_Table& table, Linked_Entry_Record& entry);

    Linker_Link& m_link;
    std::vector<std::unique_ptr<Entry_Table>> m_tables;
    std::vector<Declared_Thread> m_threads;
    std::vector<std::unique_ptr<Entry_Table>> m_unlinked;
};
