#pragma once
// What the assembler keeps while it parses, for the object writer and the checks after the parse: its own
// entry tables (the linker's records without addresses or words), the tables of entry conditions, and the
// PC-ordered list of code tags with the pairing state of the begin/end constructs.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/Copied_Ptr.h"
#include "toolchain/asm/eao/Eao_Shared_Text.h"
#include "toolchain/fitting/EntryTableZelt.h"

// ---------------------------------------------------------------------------------------------------------
// Entry tables.

using Asm_Entry_Table = Entry_Table_Of<Entry_Record>;

// The conditions that select one entry; -1 where the entry does not care.
struct Asm_Entry_Conditions {
    int8_t hsr[3];
    int8_t link;
    int8_t m1; // match A or transition B
    int8_t m2; // match B or transition A
    int8_t pin;
    int8_t flag1;
    int8_t flag0;
};

// Row i is entry i.
extern const std::array<Asm_Entry_Conditions, kEntriesPerTable> g_standardEntryConditions;
extern const std::array<Asm_Entry_Conditions, kEntriesPerTable> g_alternateEntryConditions;

inline constexpr int32_t kAsmMsgInvalidEntry = 33204;
inline constexpr int32_t kAsmMsgEntryUndefined = 58620;

class Asm_Entry_Tables {
public:
    // The table of that class and name, made (and appended) when there is none; it becomes the current one.
    Asm_Entry_Table& GetOrCreateEntryTable(const std::string& table, const std::string& cls,
                                           const File_Name& file, int32_t type);
    // Nothing happens without a current table. 0, or 1 with the id and text the caller reports.
    int32_t AddEntryByConditions(const Asm_Entry_Conditions& conditions, int32_t preload, int32_t match,
                                 const std::string& thread, const File_Name& file, int32_t line, int32_t& id,
                                 std::string& text);
    // 0, or 1 with 58620 for the first entry of the current table that was never set.
    int32_t CheckAllEntriesDefined(int32_t& id, std::string& text) const;
    // The entry number of the conditions in a table of the type, or -1.
    static int32_t EntryOfConditions(int32_t type, const Asm_Entry_Conditions& conditions);

    const Asm_Entry_Table* FindEntryTable(const std::string& cls, const std::string& table) const;
    Asm_Entry_Table* Current() { return m_current; }
    void ClearCurrent() { m_current = nullptr; }
    // Every entry that was set, table by table: start the counter at -1; 0 while there is one.
    int32_t GetNextEntry(int32_t& counter, const Asm_Entry_Table*& table, int32_t& index) const;
    const std::vector<std::unique_ptr<Asm_Entry_Table>>& Tables() const { return m_tables; }

private:
    std::vector<std::unique_ptr<Asm_Entry_Table>> m_tables;
    Asm_Entry_Table* m_current = nullptr;
};

// ---------------------------------------------------------------------------------------------------------
// Code tags.

enum Asm_Tag_Kind : int32_t {
    TAG_ATOMIC_BEGIN = 1,
    TAG_ATOMIC_END = 2,
    TAG_OPT_DISABLE_BEGIN = 3,
    TAG_OPT_DISABLE_END = 4,
    TAG_INLINE_ASM_BEGIN = 5,
    TAG_INLINE_ASM_END = 6,
    TAG_COHERENT_BEGIN = 7,
    TAG_COHERENT_END = 8,
    TAG_OPT_VERIFY_BEGIN = 9,
    TAG_OPT_VERIFY_END = 10,
    TAG_MIMIC_BEGIN = 11,
    TAG_MIMIC_END = 12,
    TAG_USING_BEGIN = 13,
    TAG_USING_END = 14,
    TAG_DISPATCH_BEGIN = 15,
    TAG_DISPATCH_END = 16,
    TAG_SAVE_RAR_BEGIN = 17,
    TAG_SAVE_RAR_END = 18,
    TAG_RESTORE_RAR_BEGIN = 19,
    TAG_RESTORE_RAR_END = 20,
    TAG_SAVE_LOCAL_BEGIN = 21,
    TAG_SAVE_LOCAL_END = 22,
    TAG_RESTORE_LOCAL_BEGIN = 23,
    TAG_RESTORE_LOCAL_END = 24,
    TAG_OPT_BOUNDARY = 26,
    TAG_OPCODE = 27,
    TAG_CODE_LABEL = 28,
    TAG_FORCE_WCTL = 29,
    TAG_VERIFY_WCTL = 30,
    TAG_EXCLUDE_WCTL = 31,
    TAG_VERIFY_CODE_SIZE = 32,
    TAG_VERIFY_MEMORY_SIZE = 33,
    TAG_LOOP_ITERATIONS = 34,
    TAG_AUTODEF_MACRO = 35,
    TAG_AUTODEF_TEXT = 36,
};

// What the checks need to know of an opcode once it is fitted.
struct Asm_Opcode_Flags {
    bool end = false;          // ends the thread
    bool ret = false;          // RD or RTN "return"
    bool flush = false;        // FLS "flush"
    bool gotoAlways = false;   // an unconditional goto
    bool call = false;         // JC "call"
    bool dispatchJump = false; // RD "dispatch jump"
    bool dispatchCall = false; // RD "dispatch call"
};

struct Asm_Opcode_Summary : Asm_Opcode_Flags {
    std::string callLabel; // the label a call names
};

class ETpuOpcode;
Asm_Opcode_Summary SummarizeOpcode(const ETpuOpcode& opcode);

// What a tag says beyond its kind and place: texts and numbers, which most opcode tags lack.
struct Asm_Tag_Detail {
    Eao_Shared_Text file; // empty for an opcode tag: its opcode has the file; tags of one file share it
    std::string cls, name, label;
    std::string buffer; // a code label's three-part name
    std::string text1, text2;
    std::string callLabel; // of an opcode tag: the label its call names
    int32_t n1 = 0, n2 = 0, n3 = 0;
};

struct Asm_Tag {
    int32_t kind = 0;
    bool error = false;
    Asm_Opcode_Flags summary; // of an opcode tag
    int32_t line = -3;
    int32_t pc = 0;
    int32_t opcode = -1; // index of the opcode in the parser's opcode list (kind 27)

    // Most tags are opcode tags, which say little else: the detail is made when a part of it is first set.
    const Asm_Tag_Detail& Detail() const { return m_detail ? *m_detail : NoDetail(); }
    Asm_Tag_Detail& EditDetail() { return m_detail.Make(); }

private:
    static const Asm_Tag_Detail& NoDetail() {
        static const Asm_Tag_Detail none;
        return none;
    }
    Copied_Ptr<Asm_Tag_Detail> m_detail;
};

struct Asm_Tag_Pair_Row {
    int32_t begin;
    int32_t end;
    bool inlineMayStayOpen;
    const char* name;
};

extern const std::array<Asm_Tag_Pair_Row, 12> g_tagPairTable;

// A deque: a long source adds a tag per opcode, and growing never moves the tags already there.
using Asm_Tag_Store = std::deque<Asm_Tag>;

inline constexpr int32_t kAsmMsgConsecutiveStarts = 62056;
inline constexpr int32_t kAsmMsgMissingStart = 97339;
inline constexpr int32_t kAsmMsgConsecutiveEnds = 53715;
inline constexpr int32_t kAsmMsgMissingEnd = 95309;

class Asm_Tag_List {
public:
    Asm_Tag_List() { ResetTags(); }

    // Empties the list and the pair flags, and checks the pair table (fatal when it is broken).
    void ResetTags();
    // Appends a tag; with the step-back flag its address is one opcode below the given one. A pairing
    // fault is returned as an id (0 for none) with the row's name; the caller reports it unless it
    // assembles inline code.
    Asm_Tag& AddTag(int32_t pc, const std::string& file, int32_t line, int32_t kind, bool stepBack,
                    int32_t& pairId, const char*& pairName);
    // A dispatch-table begin one opcode below the address, in front of the last opcode tag (at the end of
    // the list when there is no opcode yet).
    Asm_Tag& InsertDispatchTag(int32_t pc, const std::string& file, int32_t line);

    // Tags in list order: start the counter at -1; null at the end.
    const Asm_Tag* GetNextTag(int32_t& counter) const;
    const Asm_Tag_Store& Tags() const { return m_tags; }
    Asm_Tag_Store& Tags() { return m_tags; }

    // Queries.
    bool IsMimicFunctionName(const std::string& name, bool& insideUsing) const;
    bool IsCodeLabelDefined(const std::string& name) const;
    const Asm_Tag* FindCodeLabelTag(const char* cls, const char* scope, const char* label) const;
    bool IsGlobalFunctionName(const std::string& name) const;

    // The pair rows still open at the end that carry no error mark, in table order.
    std::vector<int32_t> OpenPairsAtEnd(bool inlineCode) const;
    bool PairOpen(int32_t row) const { return m_pairs[static_cast<size_t>(row)].open; }

private:
    struct Pair_State {
        bool open = false;
        bool seen = false;
        bool error = false;
    };
    int32_t PairCheck(Asm_Tag& tag, const char*& name);
    void SetFile(Asm_Tag& tag, const std::string& file);

    Asm_Tag_Store m_tags;
    Eao_Shared_Text m_file; // the file of the last tag that has one
    std::array<Pair_State, 12> m_pairs{};
};
