/*
 * Collects entry tables and declared threads as directives arrive, then checks, numbers, places
 * and encodes them for the linker. AddItem finds or creates a table in m_tables and stores at most
 * one entry in it; the later steps and the queries walk that same vector in registration order.
 * AssignEntryTableCfsrs gives each entry its own address, and FixupEntryTables then builds its
 * word from the address of the thread's label. Preloads therefore have to be settled before the
 * fix-up, and lookups by word or address give useful answers only after the step that writes the
 * value.
 */
#include "toolchain/fitting/EntryTableZelt.h"

#include "common/Screen.h"
#include "common/Text.h"

#include <cstdio>
#include <cstring>

namespace {

// Names of a mangled thread or of its global-class form never exceed the mangling helpers' limit.
constexpr size_t kNameSize = 1100;

// A null name matches nothing, not even an empty stored name. The null test has to come first
// because comparing a std::string with a null pointer is undefined.
bool Equals(const std::string& a, const char* b) {
    return b != nullptr && a == b;
}

bool IsMissing(const char* text) {
    return text == nullptr || *text == '\0';
}

// With a non-zero base the automatic numbers run down from 31, with base 0 up from 0; each choice first
// looks next to the numbers already in use.
int32_t ChooseFreeCfsr(const std::array<bool, kCfsrCount>& used, bool fromTop) {
    // Both stay -1 when no number is in use, which sends either direction straight to its plain
    // scan.
    int32_t lowest = -1;
    int32_t highest = -1;
    for (int32_t c = 0; c < kCfsrCount; ++c) {
        if (used[c]) {
            if (lowest < 0)
                lowest = c;
            highest = c;
        }
    }
    if (fromTop) {
        if (lowest >= 0) {
            // Gaps above the lowest used number are filled first, and only then does the scan from
            // 31 down apply. With 29 and 31 in use the result is 30; with 30 and 31 in use nothing
            // above 30 is free, so the second loop gives 29.
            for (int32_t c = lowest + 1; c < kCfsrCount; ++c)
                if (!used[c])
                    return c;
        }
        for (int32_t c = kCfsrCount - 1; c >= 0; --c)
            if (!used[c])
                return c;
        return -1;
    }
    if (highest >= 0) {
        // The mirror case fills gaps below the highest used number first. With only 4 in use the
        // results run 3, 2, 1, 0 and then 5.
        for (int32_t c = highest - 1; c >= 0; --c)
            if (!used[c])
                return c;
    }
    for (int32_t c = 0; c < kCfsrCount; ++c)
        if (!used[c])
            return c;
    return -1;
}

// Tells a real number from the -1 of a table without one, and guards the array indexing by CFSR.
// Any value outside 0..31 counts as not yet assigned, so AssignEntryTableCfsrs replaces it.
bool InCfsrRange(int32_t cfsr) {
    return cfsr >= 0 && cfsr < kCfsrCount;
}

} // namespace

int32_t EntryTableTypeFromText(const char* text) {
    if (text == nullptr)
        return ENTRY_TABLE_UNKNOWN;
    if (std::strcmp(text, "standard") == 0)
        return ENTRY_TABLE_STANDARD;
    if (std::strcmp(text, "alternate") == 0)
        return ENTRY_TABLE_ALTERNATE;
    return ENTRY_TABLE_UNKNOWN;
}

int32_t EntryPinDirectionFromText(const char* text) {
    if (text == nullptr)
        return ENTRY_PIN_UNKNOWN;
    if (std::strcmp(text, "input") == 0)
        return ENTRY_PIN_INPUT;
    if (std::strcmp(text, "output") == 0)
        return ENTRY_PIN_OUTPUT;
    return ENTRY_PIN_UNKNOWN;
}

uint16_t MakeEntryWord(int32_t preload, int32_t match, uint32_t labelAddress) {
    // A preload or match value other than the two tested leaves its bit clear. Preload 2 with
    // matches enabled and a label at 0x1234 gives 0x8000 | 0x4000 | 0x048D = 0xC48D. The mask
    // keeps 14 bits, so the field can express word-aligned addresses below 0x10000.
    return static_cast<uint16_t>((preload == ENTRY_PRELOAD_SECOND_PAIR ? 0x8000u : 0u) |
                                 (match == ENTRY_MATCH_ENABLED ? 0x4000u : 0u) |
                                 ((labelAddress >> 2) & 0x3FFFu));
}

// SetTableEntry indexes the 32-element entry array with this number directly afterwards, so the
// check has to stay in front of it.
void CheckEntryNumber(int32_t number) {
    if (number < 0 || number >= kEntriesPerTable)
        TheScreen().FatalInternalError("Invalid entry number encountered", nullptr);
}

// The first setting wins: the test comes before any write, so a rejected duplicate keeps its old
// thread, file and line for later messages. The outputs id and text are written only on that
// failure, and text then points to a literal that needs no freeing. The word is left alone here.
int32_t StoreEntry(Entry_Record& entry, const char* thread, int32_t preload, int32_t match,
                   const File_Name& file, int32_t line, int32_t& id, const char*& text) {
    if (entry.set) {
        id = kMsgDuplicateEntry;
        text = "This is a duplicate entry.\nOnce an entry has been set, it cannot be set again.";
        return 1;
    }
    entry.file = file;
    entry.line = line;
    entry.thread = thread != nullptr ? thread : "";
    entry.preload = preload;
    entry.match = match;
    entry.set = true;
    return 0;
}

Translation_Unit::~Translation_Unit() {
    // Each step detaches the successor before the current node is deleted, so the nested
    // destructor finds a null next and returns at once. Default member destruction would nest one
    // call per node and could exhaust the stack on a long list.
    std::unique_ptr<Translation_Unit> rest = std::move(next);
    while (rest)
        rest = std::move(rest->next);
}

void FreeTranslationUnitList(std::unique_ptr<Translation_Unit>& list) {
    list.reset();
}

// ---- Filling

int32_t EntryTableZelt::AddItem(const char* typeText, const char* pinText, int32_t cfsr,
                                const char* tableName, const char* threadName, int32_t entryNumber,
                                int32_t preload, int32_t match, const File_Name& file, int32_t line,
                                int32_t& id, const char*& text, const char* className) {
    // Set ahead of the null check so that its return of 1 carries a text; id is not written on
    // that path. The text remains after a success too, so callers have to go by the return value.
    text = "Unkown error in  EntryTableZelt::AddItem()";
    if (typeText == nullptr || className == nullptr || tableName == nullptr || threadName == nullptr)
        return 1;
    const int32_t type = EntryTableTypeFromText(typeText);
    Entry_Table* table = Find(className, tableName);
    // While a table's type is unknown, each further directive replaces type and declaring file
    // together. Once the type is known, both stay, even if a later directive names another type.
    if (table == nullptr) {
        table = &GetOrCreateEntryTable(tableName, className, file, type);
    } else if (table->type == ENTRY_TABLE_UNKNOWN) {
        table->type = type;
        table->declFile = file;
    }
    // Pin and CFSR, unlike the type, are overwritten by each directive, so the last one decides. A
    // null pin text is accepted and gives the unknown direction.
    table->pin = EntryPinDirectionFromText(pinText);
    table->cfsr = cfsr;
    // Only -1 means a declaration without an entry; other negative numbers go on to
    // CheckEntryNumber.
    if (entryNumber == -1)
        return 0;
    return SetTableEntry(*table, entryNumber, threadName, preload, match, file, line, id, text);
}

Entry_Table& EntryTableZelt::GetOrCreateEntryTable(const char* tableName, const char* className,
                                                   const File_Name& file, int32_t type) {
    // An existing table is returned unchanged, so type and file count only on creation. The
    // returned reference survives later additions because the vector holds pointers: its growth
    // moves those, not the tables.
    if (Entry_Table* table = Find(className, tableName))
        return *table;
    auto table = std::make_unique<Entry_Table>();
    table->className = className != nullptr ? className : "";
    table->tableName = tableName != nullptr ? tableName : "";
    table->type = type;
    table->declFile = file;
    m_tables.push_back(std::move(table));
    return *m_tables.back();
}

void EntryTableZelt::AddDeclaredThread(const char* threadName, const char* fileName, int32_t line) {
    // Names are not compared with earlier ones, so a thread added twice is also checked twice. A
    // missing file name leaves the File_Name as constructed, and the warning then goes out without
    // a position.
    Declared_Thread thread{threadName != nullptr ? threadName : "", File_Name(), line};
    if (!IsMissing(fileName))
        thread.file.set(fileName);
    m_threads.push_back(std::move(thread));
}

// ---- Checks

bool EntryTableZelt::IsThreadReferenced(const std::string& name) const {
    // The comparison uses the full mangled name. An entry that was never set holds an empty thread
    // and so cannot count as a reference to a named one.
    for (const auto& table : m_tables)
        for (const Linked_Entry_Record& entry : table->entries)
            if (entry.thread == name)
                return true;
    return false;
}

int32_t EntryTableZelt::CheckUnreferencedThreads() {
    int32_t result = 0;
    for (const Declared_Thread& thread : m_threads) {
        char className[kNameSize];
        char threadPart[kNameSize];
        // One size is passed for both buffers, so className and threadPart have to keep equal
        // lengths. A name that does not demangle into the two parts is skipped without a warning.
        if (Text::DemangleName(thread.name.c_str(), className, threadPart, sizeof className, false) != 0)
            continue;
        if (IsThreadReferenced(thread.name))
            continue;
        static constexpr const char* kFormat =
            "Thread %s has been declared in class %s but has not been referenced in any entry table";
        // The positioned report falls back by itself only for line -3; this test also sends other
        // negative lines, such as -1, to the plain form.
        const bool positioned = thread.line >= 0 && !IsMissing(thread.file.path());
        const int32_t counted =
            positioned
                ? m_link.ReportLinkMessageAtFile(thread.file, thread.line, LINK_WARNING,
                                                 kMsgUnreferencedThread, kFormat, threadPart, className)
                : m_link.ReportLinkMessage(LINK_WARNING, kMsgUnreferencedThread, kFormat, threadPart,
                                           className);
        // The result depends on whether the linker counted the warning as an error. The loop goes
        // on either way, so one call covers all declared threads.
        if (counted == 1)
            result = 1;
    }
    return result;
}

// A single set entry is enough to keep a table; the empty ones in it are left for FixupEntry to
// report. The function returns straight after an erase because that invalidates the loop's
// iterator. A result of 0 means either that nothing was removed or that the warning did not count
// as an error; TableCount() tells the two apart.
int32_t EntryTableZelt::CheckUninstantiatedEntryTables() {
    for (auto it = m_tables.begin(); it != m_tables.end(); ++it) {
        const Entry_Table& table = **it;
        bool anySet = false;
        for (const Linked_Entry_Record& entry : table.entries)
            anySet = anySet || entry.set;
        if (anySet)
            continue;
        const int32_t counted =
            m_link.ReportLinkMessage(LINK_WARNING, kMsgUninstantiatedTable,
                                     "Entry table %s::%s has been declared but not instantiated",
                                     table.className.c_str(), table.tableName.c_str());
        // Unlinked, not freed: a table handed out earlier stays valid.
        m_unlinked.push_back(std::move(*it));
        // The move above left a null pointer in this slot, and the other loops dereference each
        // slot unchecked, so it has to go at once. Later tables move down one place, which shifts
        // the positions that iterator counters refer to.
        m_tables.erase(it);
        return counted == 1 ? 1 : 0;
    }
    return 0;
}

// The order of the passes matters: fixed numbers are marked first so that automatic ones avoid
// them, clashes are checked next, and addresses are written last. On either error return, end
// still equals base and no entry address has been changed. Without tables the result is 0 with an
// empty range.
int32_t EntryTableZelt::AssignEntryTableCfsrs(uint32_t& base, uint32_t& end) {
    base = m_link.EntryTableBase();
    end = base;
    std::array<bool, kCfsrCount> used{};
    for (const auto& table : m_tables)
        if (InCfsrRange(table->cfsr))
            used[static_cast<size_t>(table->cfsr)] = true;
    for (const auto& table : m_tables) {
        if (InCfsrRange(table->cfsr))
            continue;
        // Marking each choice as used makes the next one differ. With a non-zero base and one
        // table fixed at 31, two unnumbered tables get 30 and then 29.
        const int32_t cfsr = ChooseFreeCfsr(used, base != 0);
        if (cfsr < 0) {
            m_link.ReportLinkMessage(
                LINK_ERROR, kMsgCfsrsExhausted,
                "Only 32 CFSR are available for entry tables.\nThis number has been exceeded.");
            return 1;
        }
        table->cfsr = cfsr;
        used[static_cast<size_t>(cfsr)] = true;
    }
    // Automatic numbers are unique by now, so a clash can only come from numbers given in
    // directives. Each clashing pair gets its own message: three tables on one number give three.
    bool shared = false;
    for (size_t i = 0; i < m_tables.size(); ++i) {
        for (size_t j = i + 1; j < m_tables.size(); ++j) {
            const Entry_Table& a = *m_tables[i];
            const Entry_Table& b = *m_tables[j];
            if (a.cfsr != b.cfsr)
                continue;
            m_link.ReportLinkMessage(LINK_ERROR, kMsgSharedCfsr,
                                     "The following two entry tables have specified the same CFSR value\n"
                                     "    %s::%s\n    %s::%s\n    CFSR Value: %d",
                                     a.className.c_str(), a.tableName.c_str(), b.className.c_str(),
                                     b.tableName.c_str(), static_cast<int>(a.cfsr));
            shared = true;
        }
    }
    if (shared)
        return 1;
    for (const auto& table : m_tables) {
        for (int32_t k = 0; k < kEntriesPerTable; ++k) {
            // A table takes 32 entries of 2 bytes, hence 64 bytes per CFSR. With base 0x800, CFSR
            // 3 and entry 5 the address is 0x800 + 0xC0 + 0xA = 0x8CA.
            const uint32_t address =
                base + 64u * static_cast<uint32_t>(table->cfsr) + 2u * static_cast<uint32_t>(k);
            table->entries[static_cast<size_t>(k)].address = static_cast<int32_t>(address);
            // The end is one past the highest word, so it follows the highest CFSR rather than the
            // number of tables. A lone table at CFSR 31 already gives base + 0x800.
            if (address + 2 > end)
                end = address + 2;
        }
    }
    return 0;
}

// Resolves one entry's thread to a label address and builds its word. On failure it returns 1
// whatever the report returns, and the entry keeps its former word, file and line.
int32_t EntryTableZelt::FixupEntry(const Entry_Table& table, Linked_Entry_Record& entry) {
    // All 32 entries of a table need a thread, so a partly filled table gives one error for each
    // empty entry.
    if (entry.thread.empty()) {
        m_link.ReportLinkMessage(LINK_ERROR, kMsgUnresolvedEntry, "%s",
                                 "An entry table is missing entries, this is REALLY bad\n"
                                 "I think the only way this can happen in if an tools (asm, CC, etc)\n"
                                 "earlier in the tool chain generated an invalid object file\n");
        return 1;
    }
    int32_t line = kLinkNoLine;
    int32_t address = -1;
    File_Name file;
    int32_t found = m_link.FindLabelSrcPos(line, entry.thread.c_str(), address, file);
    // A label not found under the stored name is tried once more in its global-class form. The
    // entry itself keeps the stored name, which the error text below and later comparisons by
    // thread name use.
    if (found != 0) {
        char global[kNameSize];
        if (Text::MangleGlobalClass(entry.thread.c_str(), global, sizeof global) != 0)
            TheScreen().FatalInternalError("Unable to switch to global class", entry.thread.c_str());
        found = m_link.FindLabelSrcPos(line, global, address, file);
    }
    if (found != 0) {
        m_link.ReportLinkMessage(LINK_ERROR, kMsgUnresolvedEntry,
                                 "Unable to resolve the following entry table reference:\n"
                                 "   Class:     %s\n   Table:     %s\n   Reference: %s\n   File:      %s\n"
                                 "   Line:      %d\n",
                                 table.className.c_str(), table.tableName.c_str(), entry.thread.c_str(),
                                 entry.file.path() != nullptr ? entry.file.path() : "",
                                 static_cast<int>(entry.line));
        return 1;
    }
    entry.word = MakeEntryWord(entry.preload, entry.match, static_cast<uint32_t>(address));
    // From here on the entry's position is that of the thread's label, not of the directive that
    // set it. The error message above needs the directive's place, so this must not move up. A
    // label without a line leaves -3 here.
    entry.file = file;
    entry.line = line;
    return 0;
}

int32_t EntryTableZelt::FixupEntryTables() {
    if (!m_link.IsQuiet()) {
        std::printf("LINK:     Entry Table Fixup - start\n");
        std::fflush(stdout);
    }
    // A failed entry does not stop the loops, so one run reports all unresolved entries together.
    int32_t result = 0;
    for (const auto& table : m_tables)
        for (Linked_Entry_Record& entry : table->entries)
            if (FixupEntry(*table, entry) != 0)
                result = 1;
    return result;
}

void EntryTableZelt::SetThreadEntriesPreload(const char* threadName, int32_t kind) {
    if (threadName == nullptr || (kind != 2 && kind != 3))
        return;
    // The kinds are one higher than the preload values: 3 becomes 2 and 2 becomes 1. Only the
    // preload changes, not the word, so a call after FixupEntryTables has no effect on bit 15.
    const int32_t preload = kind == 3 ? ENTRY_PRELOAD_SECOND_PAIR : ENTRY_PRELOAD_FIRST_PAIR;
    for (const auto& table : m_tables)
        for (Linked_Entry_Record& entry : table->entries)
            if (entry.thread == threadName)
                entry.preload = preload;
}

// ---- Queries

Entry_Table* EntryTableZelt::Find(const char* className, const char* tableName) const {
    // Tables moved to m_unlinked are not searched, so a removed table is no longer found and
    // GetOrCreateEntryTable would make a new one under its name.
    for (const auto& table : m_tables)
        if (Equals(table->className, className) && Equals(table->tableName, tableName))
            return table.get();
    return nullptr;
}

int32_t EntryTableZelt::FindEntryTable(const char* className, const char* tableName,
                                       const Entry_Table*& table) const {
    const Entry_Table* found = Find(className, tableName);
    if (found == nullptr)
        return 1;
    table = found;
    return 0;
}

int32_t EntryTableZelt::FindEntryTableByCfsr(int32_t cfsr, const char*& className, const char*& tableName,
                                             int32_t& type, int32_t& pin, const File_Name*& declFile) const {
    // Without this test, -1 would match the first table that has no number yet.
    if (!InCfsrRange(cfsr))
        return 1;
    for (const auto& table : m_tables) {
        if (table->cfsr != cfsr)
            continue;
        className = table->className.c_str();
        tableName = table->tableName.c_str();
        type = table->type;
        pin = table->pin;
        declFile = &table->declFile;
        return 0;
    }
    return 1;
}

int32_t EntryTableZelt::FindNextEntryTableOfClass(int32_t& counter, const char* className,
                                                  const char*& tableName, int32_t& cfsr, int32_t& type,
                                                  int32_t& pin) const {
    // The counter is an index into m_tables, and the search resumes one past it. When nothing more
    // matches, counter and outputs stay as they were, so a repeated call gives 1 again.
    for (size_t i = static_cast<size_t>(counter < 0 ? 0 : counter + 1); i < m_tables.size(); ++i) {
        const Entry_Table& table = *m_tables[i];
        if (!Equals(table.className, className))
            continue;
        counter = static_cast<int32_t>(i);
        tableName = table.tableName.c_str();
        cfsr = table.cfsr;
        type = table.type;
        pin = table.pin;
        return 0;
    }
    return 1;
}

namespace {

// Entry iterators walk every entry of every table as one run of positions: table * 32 + entry.
template <class Tables, class Match> int32_t NextEntry(const Tables& tables, int32_t& counter, Match match) {
    // Position 70, for example, is table 70 / 32 = 2, entry 70 % 32 = 6. The match callback also
    // fills the caller's outputs, so it should write them only when it returns true.
    const size_t total = tables.size() * kEntriesPerTable;
    for (size_t p = static_cast<size_t>(counter < 0 ? 0 : counter + 1); p < total; ++p) {
        const Entry_Table& table = *tables[p / kEntriesPerTable];
        const Linked_Entry_Record& entry = table.entries[p % kEntriesPerTable];
        if (match(table, entry)) {
            counter = static_cast<int32_t>(p);
            return 0;
        }
    }
    return 1;
}

} // namespace

int32_t EntryTableZelt::FindNextEntryAtAddress(int32_t& counter, uint32_t codeAddress, const char*& className,
                                               const char*& tableName, const char*& threadName) const {
    return NextEntry(m_tables, counter, [&](const Entry_Table& table, const Linked_Entry_Record& entry) {
        // The set test matters because an unset entry's word 0 would read as a thread at address
        // 0. The mask drops the two flag bits: 0xC48D gives 0x048D * 4 = 0x1234. A code address
        // that is not a multiple of 4 matches nothing.
        if (!entry.set || (static_cast<uint32_t>(entry.word) & 0x3FFFu) * 4u != codeAddress)
            return false;
        className = table.className.c_str();
        tableName = table.tableName.c_str();
        threadName = entry.thread.c_str();
        return true;
    });
}

int32_t EntryTableZelt::GetNextEntryRecord(int32_t& counter, Entry_Record_Info& info) const {
    // Accepts each position, unset entries included, so a table yields 32 records. An unset entry
    // shows an empty thread text, not a null one.
    return NextEntry(m_tables, counter, [&](const Entry_Table& table, const Linked_Entry_Record& entry) {
        info.className = table.className.c_str();
        info.tableName = table.tableName.c_str();
        info.address = entry.address;
        info.type = table.type;
        info.pin = table.pin;
        info.thread = entry.thread.c_str();
        info.file = &entry.file;
        info.line = entry.line;
        info.preload = entry.preload;
        info.match = entry.match;
        return true;
    });
}

int32_t EntryTableZelt::GetNextEntryCodeData(int32_t& counter, Entry_Code_Data& data) const {
    // The same full walk as GetNextEntryRecord; before the fix-up the word is still the 0 it was
    // constructed with.
    return NextEntry(m_tables, counter, [&](const Entry_Table& table, const Linked_Entry_Record& entry) {
        data.className = table.className.c_str();
        data.tableName = table.tableName.c_str();
        data.address = entry.address;
        data.file = &entry.file;
        data.line = entry.line;
        data.word = static_cast<uint16_t>(entry.word);
        return true;
    });
}

int32_t EntryTableZelt::FindNextEntryOfThread(int32_t& counter, int32_t entryAddress, const char*& tableName,
                                              const File_Name*& file, int32_t& line) const {
    return NextEntry(m_tables, counter, [&](const Entry_Table& table, const Linked_Entry_Record& entry) {
        // After the fix-up, file and line are those of the thread's label, so this leads from an
        // entry's slot in code memory to the thread's source. Entries whose label had no line are
        // passed over.
        if (entry.address != entryAddress || entry.line < 0 || IsMissing(entry.file.path()))
            return false;
        tableName = table.tableName.c_str();
        file = &entry.file;
        line = entry.line;
        return true;
    });
}

// ---- Companion record

void EntryTableZelt::Init(Entry_Table_Companion& companion) {
    // -1 marks a CFSR without a table. FillCompanion writes only the slots it has a table for, and
    // the record's own default of 0 would read as a standard table, so this has to run first.
    companion.base = 0;
    companion.cfsrAlternate.fill(-1);
}

void EntryTableZelt::FillCompanion(Entry_Table_Companion& companion) const {
    companion.base = static_cast<int32_t>(m_link.EntryTableBase());
    for (const auto& table : m_tables) {
        // Tables without a valid number are skipped, and one of unknown type leaves its slot as it
        // was.
        if (!InCfsrRange(table->cfsr))
            continue;
        if (table->type == ENTRY_TABLE_ALTERNATE)
            companion.cfsrAlternate[static_cast<size_t>(table->cfsr)] = 1;
        else if (table->type == ENTRY_TABLE_STANDARD)
            companion.cfsrAlternate[static_cast<size_t>(table->cfsr)] = 0;
    }
}
