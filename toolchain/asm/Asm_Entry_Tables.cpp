/*
 * Holds two sets of state for the assembler: the 32-slot entry tables and the ordered list of code
 * tags. For entry tables, a lookup or creation selects the current table, and adding by conditions
 * or checking completeness then works on that selection. A set of conditions becomes an entry
 * number through its position in one of two constant arrays. For tags, each addition is checked
 * for address order and run through a begin/end pair state, which is read at the end to list pairs
 * left open. ResetTags clears the tags and pair states and checks the layout of the pair table
 * that this relies on.
 */
#include "toolchain/asm/Asm_Entry_Tables.h"

#include <cstring>

#include "common/Screen.h"
#include "common/Text.h"

namespace {

// Marks a condition that an entry does not use. It is compared as an ordinary value, not as a
// wildcard: standard entry 4 is found only when the third HSR slot is 2 and all other fields are
// X, so a pin of 0 there finds nothing.
constexpr int8_t X = -1;

// One HSR value sits in the last of the three slots.
constexpr Asm_Entry_Conditions Std(int8_t hsr, int8_t link, int8_t m1, int8_t m2, int8_t pin, int8_t flag0) {
    // The sixth value is flag1, which is X in each standard row, so conditions that set flag1
    // match no standard entry.
    return {{X, X, hsr}, link, m1, m2, pin, X, flag0};
}

// Takes all three HSR slots and both flags. Slot order counts in the lookup: entry 4 is 1, 4, 5,
// and the same numbers in another order do not match.
constexpr Asm_Entry_Conditions Alt(int8_t h0, int8_t h1, int8_t h2, int8_t link, int8_t m1, int8_t m2,
                                   int8_t pin, int8_t flag1, int8_t flag0) {
    return {{h0, h1, h2}, link, m1, m2, pin, flag1, flag0};
}

} // namespace

// clang-format off
const std::array<Asm_Entry_Conditions, kEntriesPerTable> g_standardEntryConditions = {{
    //  hsr link m1 m2 pin flag0
    Std(1, X, X, X, 0, 0), Std(1, X, X, X, 0, 1), Std(1, X, X, X, 1, 0), Std(1, X, X, X, 1, 1),    // 0-3
    Std(2, X, X, X, X, X), Std(3, X, X, X, X, X), Std(4, X, X, X, X, X),                           // 4-6
    Std(5, X, X, X, X, X), Std(6, X, X, X, X, X), Std(7, X, X, X, X, X),                           // 7-9
    Std(0, 1, 1, 1, X, 0), Std(0, 1, 1, 1, X, 1),                                                  // 10-11
    Std(0, 0, 0, 1, 0, 0), Std(0, 0, 0, 1, 0, 1), Std(0, 0, 0, 1, 1, 0), Std(0, 0, 0, 1, 1, 1),    // 12-15
    Std(0, 0, 1, 0, 0, 0), Std(0, 0, 1, 0, 0, 1), Std(0, 0, 1, 0, 1, 0), Std(0, 0, 1, 0, 1, 1),    // 16-19
    Std(0, 0, 1, 1, 0, 0), Std(0, 0, 1, 1, 0, 1), Std(0, 0, 1, 1, 1, 0), Std(0, 0, 1, 1, 1, 1),    // 20-23
    Std(0, 1, 0, 0, 0, 0), Std(0, 1, 0, 0, 0, 1), Std(0, 1, 0, 0, 1, 0), Std(0, 1, 0, 0, 1, 1),    // 24-27
    Std(0, 1, 0, 1, X, 0), Std(0, 1, 0, 1, X, 1),                                                  // 28-29
    Std(0, 1, 1, 0, X, 0), Std(0, 1, 1, 0, X, 1),                                                  // 30-31
}};

// A row's position is its entry number, so moving a row renumbers entries. For example, HSR X, X,
// 0 with link X, m1 1, m2 0, pin 1, flag1 0 and flag0 1 is entry 13.
const std::array<Asm_Entry_Conditions, kEntriesPerTable> g_alternateEntryConditions = {{
    //  hsr       link m1 m2 pin f1 f0
    Alt(X, 2, 3,  X,  X, X, 0, X, 0), Alt(X, 2, 3,  X,  X, X, 0, X, 1),                            // 0-1
    Alt(X, 2, 3,  X,  X, X, 1, X, 0), Alt(X, 2, 3,  X,  X, X, 1, X, 1),                            // 2-3
    Alt(1, 4, 5,  X,  X, X, X, X, X),                                                              // 4
    Alt(X, 6, 7,  X,  X, X, X, X, X),                                                              // 5
    Alt(X, X, 0,  1,  0, 0, 0, X, X), Alt(X, X, 0,  1,  0, 0, 1, X, X),                            // 6-7
    Alt(X, X, 0,  X,  1, 0, 0, 0, 0), Alt(X, X, 0,  X,  1, 0, 0, 0, 1),                            // 8-9
    Alt(X, X, 0,  X,  1, 0, 0, 1, 0), Alt(X, X, 0,  X,  1, 0, 0, 1, 1),                            // 10-11
    Alt(X, X, 0,  X,  1, 0, 1, 0, 0), Alt(X, X, 0,  X,  1, 0, 1, 0, 1),                            // 12-13
    Alt(X, X, 0,  X,  1, 0, 1, 1, 0), Alt(X, X, 0,  X,  1, 0, 1, 1, 1),                            // 14-15
    Alt(X, X, 0,  X,  0, 1, 0, 0, 0), Alt(X, X, 0,  X,  0, 1, 0, 0, 1),                            // 16-17
    Alt(X, X, 0,  X,  0, 1, 0, 1, 0), Alt(X, X, 0,  X,  0, 1, 0, 1, 1),                            // 18-19
    Alt(X, X, 0,  X,  0, 1, 1, 0, 0), Alt(X, X, 0,  X,  0, 1, 1, 0, 1),                            // 20-21
    Alt(X, X, 0,  X,  0, 1, 1, 1, 0), Alt(X, X, 0,  X,  0, 1, 1, 1, 1),                            // 22-23
    Alt(X, X, 0,  X,  1, 1, 0, 0, 0), Alt(X, X, 0,  X,  1, 1, 0, 0, 1),                            // 24-25
    Alt(X, X, 0,  X,  1, 1, 0, 1, 0), Alt(X, X, 0,  X,  1, 1, 0, 1, 1),                            // 26-27
    Alt(X, X, 0,  X,  1, 1, 1, 0, 0), Alt(X, X, 0,  X,  1, 1, 1, 0, 1),                            // 28-29
    Alt(X, X, 0,  X,  1, 1, 1, 1, 0), Alt(X, X, 0,  X,  1, 1, 1, 1, 1),                            // 30-31
}};

// begin, end, may stay open in inline assembly, name in messages
const std::array<Asm_Tag_Pair_Row, 12> g_tagPairTable = {{
    {1, 2, true, "#pragma atomic_<start/end>"},
    {3, 4, false, "#pragma optimization_disable_<start/end>"},
    {5, 6, false, "#pragma inline_asm_<start/end>"},
    {7, 8, false, "#pragma coherent_<begin/end>"},
    {9, 10, false, "#pragma optimization_verify<begin/end>"},
    {11, 12, true, "#pragma mimic_c_func_<start/end>"},
    {13, 14, true, "using <ClassName> { <Code&Entry> }"},
    {15, 16, false, "#pragma dispatch table <begin/end>"},
    {17, 18, false, "#pragma mimic_c_func_<start/end>"},
    {19, 20, false, "#pragma <start/end> <save/restore> rar_chunk"},
    {21, 22, false, "#pragma <start/end> <save/restore> local_var"},
    {23, 24, false, "#pragma <start/end> <save/restore> local_var"},
}};
// clang-format on

// ---------------------------------------------------------------------------------------------------------
// Entry tables.

Asm_Entry_Table& Asm_Entry_Tables::GetOrCreateEntryTable(const std::string& table, const std::string& cls,
                                                         const File_Name& file, int32_t type) {
    // Class and table name together are the key, compared with case. When the pair already exists,
    // the given file and type are ignored and the stored ones stay.
    for (const std::unique_ptr<Asm_Entry_Table>& t : m_tables)
        if (t->className == cls && t->tableName == table) {
            // Selecting the table is part of the result: AddEntryByConditions and
            // CheckAllEntriesDefined act on whichever table was asked for last.
            m_current = t.get();
            return *t;
        }
    auto t = std::make_unique<Asm_Entry_Table>();
    t->className = cls;
    t->tableName = table;
    t->type = type;
    t->declFile = file;
    m_tables.push_back(std::move(t));
    // The list owns each table through its own pointer, so m_current and returned references stay
    // valid when the list grows.
    m_current = m_tables.back().get();
    return *m_current;
}

// Turns conditions into an entry number from 0 to 31 by exact comparison with the rows of the
// given table type. Returns -1 for an unknown type or when no row matches.
int32_t Asm_Entry_Tables::EntryOfConditions(int32_t type, const Asm_Entry_Conditions& c) {
    // An unknown type also picks the standard rows here, so the type test that follows must stay
    // ahead of the search.
    const auto& rows = type == ENTRY_TABLE_ALTERNATE ? g_alternateEntryConditions : g_standardEntryConditions;
    if (type != ENTRY_TABLE_STANDARD && type != ENTRY_TABLE_ALTERNATE)
        return -1;
    for (int32_t i = 0; i < kEntriesPerTable; ++i) {
        const Asm_Entry_Conditions& r = rows[static_cast<size_t>(i)];
        if (std::memcmp(r.hsr, c.hsr, sizeof r.hsr) == 0 && r.link == c.link && r.m1 == c.m1 &&
            r.m2 == c.m2 && r.pin == c.pin && r.flag1 == c.flag1 && r.flag0 == c.flag0)
            return i;
    }
    return -1;
}

// Returns 0 on success and 1 with id and text filled in on failure. With no table selected it
// returns 0 and stores nothing.
int32_t Asm_Entry_Tables::AddEntryByConditions(const Asm_Entry_Conditions& conditions, int32_t preload,
                                               int32_t match, const std::string& thread,
                                               const File_Name& file, int32_t line, int32_t& id,
                                               std::string& text) {
    if (!m_current)
        return 0;
    const int32_t entry = EntryOfConditions(m_current->type, conditions);
    if (entry < 0) {
        id = kAsmMsgInvalidEntry;
        text = "Invalid entry combinations of hsr(s), link, m1, m2, pin, flag1, and flag0";
        return 1;
    }
    // SetTableEntry hands back its message through this pointer, which is read only when the call
    // reports failure and must be set by then.
    const char* stored = nullptr;
    if (SetTableEntry(*m_current, entry, thread.c_str(), preload, match, file, line, id, stored) != 0) {
        text = stored;
        return 1;
    }
    return 0;
}

// Stops at the first undefined slot, so one call reports one number, counted from 0. With no table
// selected there is nothing to check and the result is 0.
int32_t Asm_Entry_Tables::CheckAllEntriesDefined(int32_t& id, std::string& text) const {
    if (!m_current)
        return 0;
    for (int32_t i = 0; i < kEntriesPerTable; ++i)
        if (!m_current->entries[static_cast<size_t>(i)].set) {
            id = kAsmMsgEntryUndefined;
            text = "Entry " + std::to_string(i) + " was not defined.  All entries must be defined";
            return 1;
        }
    return 0;
}

// Uses the same key as GetOrCreateEntryTable but leaves the current table as it is. Returns null
// when no table matches.
const Asm_Entry_Table* Asm_Entry_Tables::FindEntryTable(const std::string& cls,
                                                        const std::string& table) const {
    for (const std::unique_ptr<Asm_Entry_Table>& t : m_tables)
        if (t->className == cls && t->tableName == table)
            return t.get();
    return nullptr;
}

// Walks the defined entries of all tables in creation order. The caller starts counter at -1 and
// passes it back unchanged between calls; the result is 1 at the end, with table and index left
// untouched.
int32_t Asm_Entry_Tables::GetNextEntry(int32_t& counter, const Asm_Entry_Table*& table,
                                       int32_t& index) const {
    const int32_t total = static_cast<int32_t>(m_tables.size()) * kEntriesPerTable;
    for (++counter; counter < total; ++counter) {
        // The counter numbers all slots in one run of 32 per table: 37 means table 1, entry 5.
        const Asm_Entry_Table& t = *m_tables[static_cast<size_t>(counter / kEntriesPerTable)];
        if (t.entries[static_cast<size_t>(counter % kEntriesPerTable)].set) {
            table = &t;
            index = counter % kEntriesPerTable;
            return 0;
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------------------
// Code tags.

void Asm_Tag_List::ResetTags() {
    m_tags.clear();
    m_pairs = {};
    if (g_tagPairTable.front().begin != 1)
        TheScreen().FatalInternalError("Bad Table Start, TagPairTable", "");
    if (g_tagPairTable.back().end != 24)
        TheScreen().FatalInternalError("Bad Table End, TagPairTable", "");
    // Row i must hold the kinds 2i+1 and 2i+2, so row 3 holds 7 and 8. The first and last checks
    // together with this one pin the table to 12 unbroken pairs.
    for (size_t i = 0; i < g_tagPairTable.size(); ++i) {
        const Asm_Tag_Pair_Row& row = g_tagPairTable[i];
        if (row.begin != static_cast<int32_t>(2 * i + 1) || row.end != row.begin + 1)
            TheScreen().FatalInternalError("Non-pair in table row, TagPairTable", "");
    }
}

// Updates the begin/end state of the pair the tag belongs to and returns a message id, or 0 if the
// order is right or the kind is in no pair. The name is set only for a kind found in the table.
// The state follows the order of calls, not the addresses.
int32_t Asm_Tag_List::PairCheck(Asm_Tag& tag, const char*& name) {
    int32_t id = 0;
    for (size_t i = 0; i < g_tagPairTable.size(); ++i) {
        const Asm_Tag_Pair_Row& row = g_tagPairTable[i];
        if (tag.kind != row.begin && tag.kind != row.end)
            continue;
        Pair_State& state = m_pairs[i];
        if (tag.kind == row.end) {
            // The first end without a start gives the missing start message. Because seen is set
            // below for ends too, a second such end is reported as consecutive ends.
            if (!state.seen)
                id = kAsmMsgMissingStart;
            else if (!state.open)
                id = kAsmMsgConsecutiveEnds;
            state.open = false;
        } else {
            if (state.open) {
                id = kAsmMsgConsecutiveStarts;
                tag.error = true;
                // Marks the whole pair as already reported, so OpenPairsAtEnd leaves it out even
                // if it is still open.
                state.error = true;
            }
            state.open = true;
        }
        state.seen = true;
        name = row.name;
    }
    return id;
}

// An empty file name returns early and leaves the tag's detail untouched.
void Asm_Tag_List::SetFile(Asm_Tag& tag, const std::string& file) {
    if (file.empty())
        return;
    if (m_file != file)
        m_file = file;
    tag.EditDetail().file = m_file;
}

Asm_Tag& Asm_Tag_List::AddTag(int32_t pc, const std::string& file, int32_t line, int32_t kind, bool stepBack,
                              int32_t& pairId, const char*& pairName) {
    // The step back moves the tag, never the caller's PC; it may sit one opcode below the last tag.
    const int32_t address = stepBack ? pc - 4 : pc;
    // Both cases come down to comparing the caller's PC with the last tag. With the last tag at
    // 0x100, a step back from PC 0x100 is accepted and lands at 0xFC, while a PC of 0xFC is
    // refused.
    if (!m_tags.empty() && (stepBack ? address + 4 : address) < m_tags.back().pc)
        TheScreen().FatalInternalError("A tag is being added in which the PC is out of order", "");
    Asm_Tag& tag = m_tags.emplace_back();
    tag.kind = kind;
    SetFile(tag, file);
    tag.line = line;
    tag.pc = address;
    pairName = "";
    // PairCheck reads the kind and may set the tag's error mark, so it runs once the tag is filled
    // in. The returned reference should be used before the list changes again, since an insertion
    // can invalidate it.
    pairId = PairCheck(tag, pairName);
    return tag;
}

// Places the tag directly before the last opcode tag instead of at the end, or at the end when
// there is no opcode tag.
Asm_Tag& Asm_Tag_List::InsertDispatchTag(int32_t pc, const std::string& file, int32_t line) {
    size_t at = m_tags.size();
    for (size_t i = m_tags.size(); i-- > 0;)
        if (m_tags[i].kind == TAG_OPCODE) {
            at = i;
            break;
        }
    // With PC 0 the tag gets address -4; the check below adds the 4 back, so a preceding tag at 0
    // is still in order.
    const int32_t address = pc - 4;
    // Relaxed by one opcode: the tag stands one opcode below the table, which at address 0 is below 0.
    if (at > 0 && address + 4 < m_tags[at - 1].pc)
        TheScreen().FatalInternalError("A tag is being added in which the PC is out of order", "");
    Asm_Tag tag;
    tag.kind = TAG_DISPATCH_BEGIN;
    SetFile(tag, file);
    tag.line = line;
    tag.pc = address;
    const char* name = "";
    // A pairing error is only recorded on the tag here; the message id is not passed to the caller
    // as it is in AddTag.
    if (PairCheck(tag, name) != 0)
        tag.error = true;
    return *m_tags.insert(m_tags.begin() + static_cast<std::ptrdiff_t>(at), std::move(tag));
}

// Steps through the tags in list order. Start counter at -1; null marks the end.
const Asm_Tag* Asm_Tag_List::GetNextTag(int32_t& counter) const {
    ++counter;
    if (counter < 0 || static_cast<size_t>(counter) >= m_tags.size())
        return nullptr;
    return &m_tags[static_cast<size_t>(counter)];
}

// Gives two independent answers: the return value says whether a mimic begin tag carries this
// label, and insideUsing says whether a using block is open at the end of the list.
bool Asm_Tag_List::IsMimicFunctionName(const std::string& name, bool& insideUsing) const {
    insideUsing = false;
    // Searching backwards, the most recent using tag decides: a begin means the block is still
    // open, an end means it is closed.
    for (size_t i = m_tags.size(); i-- > 0;) {
        if (m_tags[i].kind == TAG_USING_END)
            break;
        if (m_tags[i].kind == TAG_USING_BEGIN) {
            insideUsing = true;
            break;
        }
    }
    for (const Asm_Tag& t : m_tags)
        if (t.kind == TAG_MIMIC_BEGIN && t.Detail().label == name)
            return true;
    return false;
}

bool Asm_Tag_List::IsCodeLabelDefined(const std::string& name) const {
    for (const Asm_Tag& t : m_tags) {
        if (t.kind != TAG_CODE_LABEL)
            continue;
        const Asm_Tag_Detail& x = t.Detail();
        // A label that is mangled, or has neither class nor name, is compared as written; any
        // other is compared through its buffer. Case counts here, unlike in FindCodeLabelTag.
        const bool plain = Text::IsMangled(x.label.c_str()) || (x.cls.empty() && x.name.empty());
        if ((plain ? x.label : x.buffer) == name)
            return true;
    }
    return false;
}

const Asm_Tag* Asm_Tag_List::FindCodeLabelTag(const char* cls, const char* scope, const char* label) const {
    // An absent text matches only an absent text.
    auto same = [](const std::string& have, const char* want) {
        // Null and the empty string both count as absent, so a search without a class does not
        // find a label that has one.
        if (!want || !*want)
            return have.empty();
        return Text::CompareNoCase(have.c_str(), want) == 0;
    };
    for (const Asm_Tag& t : m_tags)
        if (t.kind == TAG_CODE_LABEL && same(t.Detail().cls, cls) && same(t.Detail().name, scope) &&
            same(t.Detail().label, label))
            return &t;
    return nullptr;
}

bool Asm_Tag_List::IsGlobalFunctionName(const std::string& name) const {
    char scope[1024], plain[1024];
    for (const Asm_Tag& t : m_tags) {
        if (t.kind != TAG_CODE_LABEL || t.Detail().buffer.empty())
            continue;
        // One size is passed for both buffers, so they must keep the same length. Labels that fail
        // to demangle are skipped, and the plain part is then compared without regard to case.
        if (Text::DemangleName(t.Detail().buffer.c_str(), scope, plain, sizeof plain, true) != 0)
            continue;
        if (Text::CompareNoCase(plain, name.c_str()) == 0)
            return true;
    }
    return false;
}

// Returns row numbers of g_tagPairTable, not tag kinds. If rows 0 and 1 are open without errors,
// the result is 0 and 1 for ordinary code but only 1 for inline code, where row 0 may stay open.
std::vector<int32_t> Asm_Tag_List::OpenPairsAtEnd(bool inlineCode) const {
    std::vector<int32_t> rows;
    for (size_t i = 0; i < g_tagPairTable.size(); ++i) {
        if (!m_pairs[i].open || m_pairs[i].error)
            continue;
        if (inlineCode && g_tagPairTable[i].inlineMayStayOpen)
            continue;
        rows.push_back(static_cast<int32_t>(i));
    }
    return rows;
}
