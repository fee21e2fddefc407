#pragma once
// Entry tables: one record of 32 entries per eTPU function of the translation unit, each entry
// naming the thread that services one combination of service-request conditions. Enhanced-mode
// tables are filled from an _eTPU_entry_table object's initializer, by condition-set names; the
// functions that the ETPU_function pragma announces get theirs from the if-else array at the top of
// their body, whose conditions are expressions over hsr, the link service request, m1, m2, the pin
// and the flags. The records stay in the compiler's context for the code generator to write.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class IntermediateNode;
class ParseHelper;
class Symbol;
struct Cc_File_Ref;

namespace cc {

inline constexpr int32_t ENTRY_COUNT = 32;
inline constexpr int32_t ENTRY_TABLE_LIMIT = 32;
// Thread labels of an eTPU function's entry-condition blocks: the function and the entry number.
inline constexpr const char* THREAD_LABEL_FORMAT = "%s_ThreadEntry_%d";
inline constexpr const char* THREAD_LABEL_MARK = "_ThreadEntry_";

enum Cc_Entry_Table_Type : int32_t { ENTRY_TABLE_STANDARD = 1, ENTRY_TABLE_ALTERNATE = 2 };
enum Cc_Entry_Preload : int32_t { PRELOAD_UNSPECIFIED = 0, PRELOAD_LOW = 1, PRELOAD_HIGH = 2 };

struct Cc_Entry {
    bool defined = false;
    bool matchesEnabled = true;
    int32_t preload = PRELOAD_UNSPECIFIED;
    std::string thread;
    int32_t line = 0;
    const Cc_File_Ref* file = nullptr;
};

struct Cc_Entry_Table_Record {
    int32_t type = ENTRY_TABLE_STANDARD;
    int32_t pinDirection = 0; // 0 unknown, 1 input, 2 output
    int32_t cfsr = -1;        // -1 not given
    std::string className = "NOCLASSNAME";
    std::string tableName = "NOTABLENAME";
    bool nonHsrSeen = false;
    bool middleUsed = false;
    std::array<Cc_Entry, ENTRY_COUNT> entries{};
};

// One thread of an eTPU function's entry-condition blocks, in the order the blocks complete (the
// last branch first). The condition is null for the final else.
struct Cc_Thread_Entry {
    std::string label;
    IntermediateNode* condition = nullptr;
    int32_t line = 0;
    const Cc_File_Ref* file = nullptr;
    bool matchesEnabled = true;
    int32_t preload = PRELOAD_UNSPECIFIED;
};

struct Cc_Entry_State {
    // The count of tables made in this file is the function state's (entryTables); current is the
    // record being filled, -1 before the first.
    std::array<Cc_Entry_Table_Record, ENTRY_TABLE_LIMIT> tables{};
    int32_t current = -1;

    // The eTPU function being defined: its row of the ETPU_function table (-1 none), its threads and
    // the shapes of its entry-condition blocks. Cleared for every eTPU function.
    int32_t functionRow = -1;
    std::vector<Cc_Thread_Entry> threads;
    int32_t plainIfs = 0;
    int32_t finalElses = 0;
    int32_t ifElses = 0;

    Cc_Entry_Table_Record& Current() { return tables[static_cast<size_t>(current < 0 ? 0 : current)]; }
};

// The condition-set name of an entry of a table type; null outside 0..31.
const char* ConditionSetName(int32_t type, int32_t entry);

// Enhanced mode.
void BeginEntryTable(ParseHelper& helper, int32_t index);
void SetEntryTableInfo(ParseHelper& helper, const char* className, const char* tableName, int32_t type,
                       int32_t pinDirection, int32_t cfsr);
// thread: the thread function's symbol; its parameter types give the matches and preload settings.
void DefineEntryByConditionSet(ParseHelper& helper, const char* conditionSet, int32_t line,
                               const Symbol* thread);
void CheckEntryTableComplete(ParseHelper& helper);
// The initializer of an _eTPU_entry_table object: its items in source order (brace markers, then
// condition string and thread pairs). line: the declaration's.
void ProcessEntryTableInitializer(ParseHelper& helper, Symbol* table,
                                  const std::vector<IntermediateNode*>& items, int32_t line);

// The functions the ETPU_function pragma announces.
bool IsEtpuFunctionName(const ParseHelper& helper, const char* name);
// At the head of such a function's definition: its thread entries and counters cleared, its pragma
// row looked up (also into the function state's pragma row).
void BeginEtpuFunction(ParseHelper& helper, Symbol* function);
// 1 unless the current eTPU function's pragma says alternate.
int32_t IsStandardEntryTable(const ParseHelper& helper);
// The outermost block of an eTPU function's body is being compiled.
bool InEntryConditionContext(const ParseHelper& helper);
// The label the next thread entry gets.
std::string NextThreadLabel(const ParseHelper& helper);
// Records a thread entry with the settings that the thread's statements give; thread is the label
// statement of the thread (scanned up to the next thread label).
void RecordThreadEntry(ParseHelper& helper, const std::string& label, IntermediateNode* condition,
                       int32_t line, const Cc_File_Ref* file, const IntermediateNode* thread);
int32_t ScanThreadMatchSetting(ParseHelper& helper, const IntermediateNode* thread);
int32_t ScanThreadPreload(ParseHelper& helper, const IntermediateNode* thread);

// The tables made in this file.
int32_t EntryTableCount(const ParseHelper& helper);

// Compatibility mode, once an eTPU function's definition is complete: false after 946 (no table).
bool BuildFunctionEntryTable(ParseHelper& helper, const Symbol* function, int32_t line);
void ProcessEntryCondition(ParseHelper& helper, const Cc_Thread_Entry& entry);
void FillDefaultEntries(ParseHelper& helper, const Cc_Thread_Entry& entry);

} // namespace cc
