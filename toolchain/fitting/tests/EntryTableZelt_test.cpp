#include "toolchain/fitting/EntryTableZelt.h"

#include "toolchain/fitting/tests/Link_Stand_In.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using fit_test::Link_Stand_In;

File_Name Path(const char* text) {
    File_Name f;
    f.set(text);
    return f;
}

// A null pointer or an unset path reads as empty text, so a missing file shows up as a failed
// comparison and not as a crash.
std::string PathText(const File_Name* f) {
    return f != nullptr && f->path() != nullptr ? f->path() : "";
}

// The path as the registry keeps it.
std::string PathOf(const char* text) {
    // Expected paths go through the same File_Name::set as the stored ones, so the comparisons
    // hold whatever form set gives the text.
    const File_Name f = Path(text);
    return PathText(&f);
}

// The text is compared whole, including the line breaks and the final newline, so a change in the
// registry's wording has to be repeated here.
const char* const kMissingEntries = "An entry table is missing entries, this is REALLY bad\n"
                                    "I think the only way this can happen in if an tools (asm, CC, etc)\n"
                                    "earlier in the tool chain generated an invalid object file\n";

// The base for tests that need one link and one registry. Tests that vary the base address or the
// number of tables build their own pair inside the loop, so that no table carries over between
// cases.
class EntryTableTest : public testing::Test {
protected:
    // One entry as the object reader passes it; fails the test when the registry refuses it.
    void Add(const char* cls, const char* table, int32_t entry, const char* thread, int32_t preload = 1,
             int32_t match = 2, int32_t cfsr = -1, const char* type = "standard", const char* pin = "input",
             const char* file = "pwm.c", int32_t line = 10) {
        // The assertion is fatal but returns from this helper alone, so a caller's loop goes on
        // adding after a refusal. An entry of -1 declares the table without setting any of its
        // entries.
        int32_t id = 0;
        const char* text = nullptr;
        ASSERT_EQ(registry.AddItem(type, pin, cfsr, table, thread, entry, preload, match, Path(file), line,
                                   id, text, cls),
                  0)
            << cls << "::" << table << " " << entry;
    }
    // A table whose 32 entries all name one thread.
    void AddFull(const char* cls, const char* table, const char* thread, int32_t cfsr = -1,
                 const char* type = "standard") {
        // Setting all 32 entries matters for fix-up, which reports each entry left unset as an
        // error.
        for (int32_t e = 0; e < kEntriesPerTable; ++e)
            Add(cls, table, e, thread, 1, 2, cfsr, type);
    }
    const Entry_Table& Table(const char* cls, const char* table) {
        // The lookup uses EXPECT because a function that returns a value cannot use a fatal
        // assertion. When the table is not found, the static default table gives the caller
        // something valid to read while the failure is on record.
        const Entry_Table* t = nullptr;
        EXPECT_EQ(registry.FindEntryTable(cls, table, t), 0) << cls << "::" << table;
        static const Entry_Table none;
        return t != nullptr ? *t : none;
    }

    // The link comes first because the registry is constructed from it, and members are destroyed
    // in reverse order. The registry keeps using this same object, so labels, strict or quiet set
    // later in a test take effect.
    Link_Stand_In link;
    EntryTableZelt registry{link};
};

// ---- Adding items

TEST_F(EntryTableTest, TypeAndPinTexts) {
    struct Case {
        const char* type;
        const char* pin;
        int32_t expectedType;
        int32_t expectedPin;
    };
    // The texts match exactly, including case: "Standard" and "alt" both give the unknown type. An
    // empty type or a null pin is accepted and also reads as unknown, whereas a null type is
    // refused, as a later test shows.
    const Case cases[] = {
        {"standard", "input", ENTRY_TABLE_STANDARD, ENTRY_PIN_INPUT},
        {"alternate", "output", ENTRY_TABLE_ALTERNATE, ENTRY_PIN_OUTPUT},
        {"Standard", "Input", ENTRY_TABLE_UNKNOWN, ENTRY_PIN_UNKNOWN},
        {"alt", "in", ENTRY_TABLE_UNKNOWN, ENTRY_PIN_UNKNOWN},
        {"", nullptr, ENTRY_TABLE_UNKNOWN, ENTRY_PIN_UNKNOWN},
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        // Each case gets a class of its own, C0 to C4, because a second item for the same table
        // would change the existing record instead of making a new one.
        const std::string cls = "C" + std::to_string(n++);
        int32_t id = 0;
        const char* text = nullptr;
        ASSERT_EQ(
            registry.AddItem(c.type, c.pin, -1, "T", "th", 0, 1, 1, Path("a.c"), 1, id, text, cls.c_str()),
            0);
        const Entry_Table& t = Table(cls.c_str(), "T");
        EXPECT_EQ(t.type, c.expectedType) << c.type;
        EXPECT_EQ(t.pin, c.expectedPin) << (c.pin ? c.pin : "(null)");
    }
}

TEST_F(EntryTableTest, LaterItemsFillTheTypeOnlyWhenUnknownButAlwaysSetPinAndCfsr) {
    // Entry -1 creates the table and stores its attributes, but the thread name "x" goes nowhere,
    // so all 32 entries remain unset.
    Add("Pwm", "Pwm", -1, "x", 1, 1, 3, "", "input", "first.c");
    // The reference is taken once and read again after further items, so it relies on a table
    // record staying in place while the registry grows.
    const Entry_Table& t = Table("Pwm", "Pwm");
    EXPECT_EQ(t.type, ENTRY_TABLE_UNKNOWN);
    EXPECT_EQ(PathText(&t.declFile), PathOf("first.c"));
    for (const Linked_Entry_Record& e : t.entries)
        EXPECT_FALSE(e.set);

    // The type is still unknown, so this item supplies it, and the declaring file moves to
    // second.c along with it.
    Add("Pwm", "Pwm", 0, "_Pwm_OV613E_Init_", 1, 1, 7, "alternate", "output", "second.c");
    EXPECT_EQ(t.type, ENTRY_TABLE_ALTERNATE);
    EXPECT_EQ(PathText(&t.declFile), PathOf("second.c"));
    EXPECT_EQ(t.pin, ENTRY_PIN_OUTPUT);
    EXPECT_EQ(t.cfsr, 7);

    // With the type known, neither the type nor the declaring file changes. Pin and CFSR are
    // overwritten all the same, so an empty pin text and -1 wipe out the earlier output and 7.
    Add("Pwm", "Pwm", 1, "_Pwm_OV613E_Init_", 1, 1, -1, "standard", "", "third.c");
    EXPECT_EQ(t.type, ENTRY_TABLE_ALTERNATE);
    EXPECT_EQ(PathText(&t.declFile), PathOf("second.c"));
    EXPECT_EQ(t.pin, ENTRY_PIN_UNKNOWN);
    EXPECT_EQ(t.cfsr, -1);
    EXPECT_EQ(registry.TableCount(), 1u);

    // The entry records third.c as its own file although the table still names second.c. Its
    // address stays at -1 until CFSRs are assigned.
    const Linked_Entry_Record& e = t.entries[1];
    EXPECT_TRUE(e.set);
    EXPECT_EQ(e.thread, "_Pwm_OV613E_Init_");
    EXPECT_EQ(PathText(&e.file), PathOf("third.c"));
    EXPECT_EQ(e.line, 10);
    EXPECT_EQ(e.address, -1);
}

TEST_F(EntryTableTest, MissingNamesAndDuplicateEntriesAreRefused) {
    struct Case {
        const char* type;
        const char* table;
        const char* thread;
        const char* cls;
    };
    // Each row has one of the four required strings null. The refusal comes before a table is
    // created, which the table count of 0 below confirms.
    const Case missing[] = {
        {nullptr, "T", "th", "C"},
        {"standard", nullptr, "th", "C"},
        {"standard", "T", nullptr, "C"},
        {"standard", "T", "th", nullptr},
    };
    for (const Case& c : missing) {
        int32_t id = 5;
        const char* text = nullptr;
        EXPECT_EQ(
            registry.AddItem(c.type, "input", 1, c.table, c.thread, 0, 1, 1, Path("a.c"), 1, id, text, c.cls),
            1);
        EXPECT_STREQ(text, "Unkown error in  EntryTableZelt::AddItem()");
    }
    EXPECT_EQ(registry.TableCount(), 0u);

    // The first item wins: the second names another thread, preload, file and line, and none of
    // these reaches the stored entry.
    Add("Pwm", "Pwm", 4, "_Pwm_OV613E_First_");
    int32_t id = 0;
    const char* text = nullptr;
    EXPECT_EQ(registry.AddItem("standard", "input", -1, "Pwm", "_Pwm_OV613E_Second_", 4, 2, 1, Path("b.c"),
                               20, id, text, "Pwm"),
              1);
    EXPECT_EQ(id, 13627);
    EXPECT_STREQ(text, "This is a duplicate entry.\nOnce an entry has been set, it cannot be set again.");
    const Linked_Entry_Record& e = Table("Pwm", "Pwm").entries[4];
    EXPECT_EQ(e.thread, "_Pwm_OV613E_First_");
    EXPECT_EQ(e.preload, 1);
    EXPECT_EQ(e.line, 10);
}

TEST(EntryTableDeathTest, EntryNumberOutsideTheTableIsFatal) {
    // 32 is the first number past the last entry. -2 is the first one below -1, which is not in
    // the list because it is the valid way to declare a table without an entry.
    for (int32_t entry : {32, -2}) {
        EXPECT_EXIT(
            {
                dup2(2, 1);
                close(0);
                Link_Stand_In link;
                EntryTableZelt registry(link);
                int32_t id = 0;
                const char* text = nullptr;
                registry.AddItem("standard", "input", -1, "T", "th", entry, 1, 1, File_Name(), 1, id, text,
                                 "C");
            },
            testing::ExitedWithCode(1), "Invalid entry number encountered")
            << entry;
    }
}

TEST(EntryTableRecords, TheAssemblersTableKeepsWordsAtMinusOne) {
    // SetTableEntry works on this record type as well as on the linked one. Here the word stays at
    // -1 after a successful set, while a linked entry that is set but unresolved has word 0.
    Entry_Table_Of<Entry_Record> table;
    int32_t id = 0;
    const char* text = nullptr;
    ASSERT_EQ(SetTableEntry(table, 31, "th", 2, 1, File_Name(), 4, id, text), 0);
    EXPECT_EQ(table.entries[31].word, -1);
    EXPECT_EQ(table.entries[0].line, kLinkNoLine);
    // The duplicate rule and its id 13627 are the same as through AddItem, and the first thread
    // name is kept.
    EXPECT_EQ(SetTableEntry(table, 31, "other", 1, 1, File_Name(), 5, id, text), 1);
    EXPECT_EQ(id, 13627);
    EXPECT_EQ(table.entries[31].thread, "th");
}

// ---- Checks

TEST_F(EntryTableTest, UnreferencedThreadsWithAndWithoutPosition) {
    // Only Used is named by a table. The threads declared after it should be reported in the order
    // of their declaration, apart from names that do not split.
    AddFull("Pwm", "Pwm", "_Pwm_OV613E_Used_");
    registry.AddDeclaredThread("_Pwm_OV613E_Used_", "pwm.c", 3);
    registry.AddDeclaredThread("_Pwm_OV613E_Idle_", "pwm.c", 12);
    registry.AddDeclaredThread("_Pwm_OV613E_NoLine_", "pwm.c", -3);
    registry.AddDeclaredThread("_Uart_OV613E_NoFile_", "", 7);
    registry.AddDeclaredThread("_Uart_OV613E_LineZero_", "uart.c", 0);
    // Names that do not split into class and thread are not checked.
    registry.AddDeclaredThread("Loose", "pwm.c", 1);
    // The separator is there, but no class name comes before it, so this name does not split and
    // is skipped just like Loose.
    registry.AddDeclaredThread("_OV613E_Odd_", "pwm.c", 1);

    EXPECT_EQ(registry.CheckUnreferencedThreads(), 0);
    const std::string pwm = PathOf("pwm.c");
    const std::string uart = PathOf("uart.c");
    const std::vector<std::string> expected = {
        "file \"" + pwm +
            "\" line 12:  Thread Idle has been declared in class Pwm but has not been referenced in any "
            "entry table",
        "Thread NoLine has been declared in class Pwm but has not been referenced in any entry table",
        "Thread NoFile has been declared in class Uart but has not been referenced in any entry table",
        "file \"" + uart +
            "\" line 0:  Thread LineZero has been declared in class Uart but has not been referenced in any "
            "entry "
            "table",
    };
    // The size check is fatal because the loop below indexes the messages by the expected count.
    ASSERT_EQ(link.messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(link.messages[i].text, expected[i]);
        EXPECT_EQ(link.messages[i].id, 20422);
        EXPECT_EQ(link.messages[i].severity, LINK_WARNING);
    }

    // Strict changes the return value from 0 to 1. The messages are cleared first because the same
    // four are reported again: the check does not take a thread off the list.
    link.strict = true;
    link.messages.clear();
    EXPECT_EQ(registry.CheckUnreferencedThreads(), 1);
    EXPECT_EQ(link.messages.size(), expected.size());
}

TEST_F(EntryTableTest, UninstantiatedTablesGoOnePerCall) {
    Add("A", "Empty1", -1, "x");
    AddFull("B", "Full", "_B_OV613E_t_");
    Add("C", "Empty2", -1, "x");
    // The reference is taken before the table is removed, so the test can read the record after
    // the registry no longer finds it.
    const Entry_Table& removed = Table("A", "Empty1");

    // The first call reports and unlinks A::Empty1 and then stops, so C::Empty2 is still found and
    // two tables remain. A caller that wants all of them gone has to call again.
    EXPECT_EQ(registry.CheckUninstantiatedEntryTables(), 0);
    ASSERT_EQ(link.messages.size(), 1u);
    EXPECT_EQ(link.messages[0].id, 18790);
    EXPECT_EQ(link.messages[0].severity, LINK_WARNING);
    EXPECT_EQ(link.messages[0].text, "Entry table A::Empty1 has been declared but not instantiated");
    const Entry_Table* t = nullptr;
    EXPECT_EQ(registry.FindEntryTable("A", "Empty1", t), 1);
    EXPECT_EQ(registry.FindEntryTable("C", "Empty2", t), 0);
    EXPECT_EQ(registry.TableCount(), 2u);
    // A removed table is only unlinked.
    EXPECT_EQ(removed.className, "A");

    // Strict makes the removal of a table return 1. The table is unlinked all the same, so the
    // count drops to 1.
    link.strict = true;
    EXPECT_EQ(registry.CheckUninstantiatedEntryTables(), 1);
    ASSERT_EQ(link.messages.size(), 2u);
    EXPECT_EQ(link.messages[1].text, "Entry table C::Empty2 has been declared but not instantiated");
    EXPECT_EQ(registry.TableCount(), 1u);

    // The full table B is all that is left, so even in strict mode the call returns 0 and adds no
    // message.
    EXPECT_EQ(registry.CheckUninstantiatedEntryTables(), 0);
    EXPECT_EQ(link.messages.size(), 2u);
    EXPECT_EQ(registry.TableCount(), 1u);
}

// ---- CFSR assignment

TEST(EntryTableCfsrs, AutomaticNumbers) {
    struct Case {
        uint32_t base;
        std::vector<int32_t> given; // -1 or out of range: assigned
        std::vector<int32_t> expected;
    };
    // With base 0 and no number given, the first table takes 0 and the next 1; with 0x800 they
    // take 31 and 30. With 5 given, base 0 fills 4 down to 0 before going on to 6 and 7, while
    // 0x800 goes upwards to 6 and 7. When 31 is taken and nothing above it is free, the search
    // goes down to 30 and 29.
    const Case cases[] = {
        {0, {-1, -1}, {0, 1}},
        {0x800, {-1, -1}, {31, 30}},
        {0, {5, -1, -1, -1, -1, -1, -1, -1}, {5, 4, 3, 2, 1, 0, 6, 7}},
        {0x800, {5, -1, -1}, {5, 6, 7}},
        {0x800, {31, -1, -1}, {31, 30, 29}},
        // A number given by a later table is already in use.
        {0, {-1, 0}, {1, 0}},
        {0x1000, {-1, 31}, {30, 31}},
        {0, {40, -7}, {0, 1}},
    };
    for (const Case& c : cases) {
        // A new registry for each case keeps the numbers used by one case from blocking those of
        // the next.
        Link_Stand_In link;
        link.base = c.base;
        EntryTableZelt registry(link);
        for (size_t i = 0; i < c.given.size(); ++i) {
            const std::string name = "T" + std::to_string(i);
            int32_t id = 0;
            const char* text = nullptr;
            // Entry -1 is enough here, since assignment works on tables and gives addresses even
            // to entries that were not set.
            ASSERT_EQ(registry.AddItem("standard", "input", c.given[i], name.c_str(), "th", -1, 1, 1,
                                       File_Name(), 1, id, text, "C"),
                      0);
        }
        // Both start at 1, a value no case expects, so the test fails if the call leaves either of
        // them unwritten.
        uint32_t base = 1;
        uint32_t end = 1;
        ASSERT_EQ(registry.AssignEntryTableCfsrs(base, end), 0);
        EXPECT_TRUE(link.messages.empty());
        EXPECT_EQ(base, c.base);
        uint32_t highest = 0;
        for (size_t i = 0; i < c.given.size(); ++i) {
            const std::string name = "T" + std::to_string(i);
            const Entry_Table* t = nullptr;
            ASSERT_EQ(registry.FindEntryTable("C", name.c_str(), t), 0);
            EXPECT_EQ(t->cfsr, c.expected[i]) << "base " << c.base << " table " << i;
            // For base 0x800 and CFSR 31, entry 0 is at 0x800 + 0x7C0 = 0xFC0 and entry 31 is 62
            // bytes further, at 0xFFE.
            for (int32_t k = 0; k < kEntriesPerTable; ++k)
                EXPECT_EQ(t->entries[k].address, static_cast<int32_t>(c.base + 64 * c.expected[i] + 2 * k));
            highest = std::max(highest, static_cast<uint32_t>(c.expected[i]));
        }
        // The end lies just past the highest table in use, with gaps counted in. Base 0x800 with
        // highest number 7 gives 0x800 + 448 + 64 = 0xA00.
        EXPECT_EQ(end, c.base + 64 * highest + 64);
    }
}

TEST(EntryTableCfsrs, ExplicitNumbersKeepTheirPlaceAtTheBase) {
    Link_Stand_In link;
    link.base = 0x800;
    EntryTableZelt registry(link);
    int32_t id = 0;
    const char* text = nullptr;
    // CFSR 0 is a real number and not a request for an automatic one. It places the table at the
    // base itself, with its last entry at 0x800 + 62 = 0x83E.
    ASSERT_EQ(registry.AddItem("standard", "input", 0, "T", "th", -1, 1, 1, File_Name(), 1, id, text, "C"),
              0);
    uint32_t base = 0;
    uint32_t end = 0;
    ASSERT_EQ(registry.AssignEntryTableCfsrs(base, end), 0);
    const Entry_Table* t = nullptr;
    ASSERT_EQ(registry.FindEntryTable("C", "T", t), 0);
    EXPECT_EQ(t->entries[0].address, 0x800);
    EXPECT_EQ(t->entries[31].address, 0x83E);
    EXPECT_EQ(end, 0x840u);

    Link_Stand_In emptyLink;
    emptyLink.base = 0x1800;
    EntryTableZelt empty(emptyLink);
    // A registry without tables succeeds and returns an empty range, with the end equal to the
    // base.
    ASSERT_EQ(empty.AssignEntryTableCfsrs(base, end), 0);
    EXPECT_EQ(base, 0x1800u);
    EXPECT_EQ(end, 0x1800u);
}

TEST(EntryTableCfsrs, ThirtyThreeTablesExhaustTheNumbers) {
    // 32 tables use up the numbers 0 to 31 and still succeed, so the end is 64 * 32 = 2048. One
    // more table is the smallest count that fails.
    for (int32_t count : {32, 33}) {
        Link_Stand_In link;
        EntryTableZelt registry(link);
        for (int32_t i = 0; i < count; ++i) {
            const std::string name = "T" + std::to_string(i);
            int32_t id = 0;
            const char* text = nullptr;
            ASSERT_EQ(registry.AddItem("standard", "input", -1, name.c_str(), "th", -1, 1, 1, File_Name(), 1,
                                       id, text, "C"),
                      0);
        }
        uint32_t base = 0;
        uint32_t end = 0;
        if (count == 32) {
            EXPECT_EQ(registry.AssignEntryTableCfsrs(base, end), 0);
            EXPECT_TRUE(link.messages.empty());
            EXPECT_EQ(end, 64u * 32u);
            continue;
        }
        EXPECT_EQ(registry.AssignEntryTableCfsrs(base, end), 1);
        ASSERT_EQ(link.messages.size(), 1u);
        EXPECT_EQ(link.messages[0].id, 61323);
        EXPECT_EQ(link.messages[0].severity, LINK_ERROR);
        EXPECT_EQ(link.messages[0].text,
                  "Only 32 CFSR are available for entry tables.\nThis number has been exceeded.");
        // The table that found no free number keeps -1 and stays in the registry.
        const Entry_Table* last = nullptr;
        ASSERT_EQ(registry.FindEntryTable("C", "T32", last), 0);
        EXPECT_EQ(last->cfsr, -1);
    }
}

TEST(EntryTableCfsrs, SharedNumbersReportEveryPair) {
    struct Case {
        int32_t tables;
        std::vector<std::string> pairs;
    };
    // Three tables with one number give three messages, one per pair, in the order the tables were
    // added: T0 with T1, T0 with T2, then T1 with T2.
    const Case cases[] = {
        {2, {"A::T0 B::T1"}},
        {3, {"A::T0 B::T1", "A::T0 C::T2", "B::T1 C::T2"}},
    };
    for (const Case& c : cases) {
        Link_Stand_In link;
        EntryTableZelt registry(link);
        for (int32_t i = 0; i < c.tables; ++i) {
            const std::string cls(1, static_cast<char>('A' + i));
            const std::string name = "T" + std::to_string(i);
            int32_t id = 0;
            const char* text = nullptr;
            ASSERT_EQ(registry.AddItem("standard", "input", 7, name.c_str(), "th", 0, 1, 1, File_Name(), 1,
                                       id, text, cls.c_str()),
                      0);
        }
        // Another table keeps its automatic number out of the way.
        int32_t id = 0;
        // This table has no number of its own, so it must not appear in a message. A fault in the
        // automatic choice that gave it 7 would add further pairs and break the count.
        const char* text = nullptr;
        ASSERT_EQ(
            registry.AddItem("standard", "input", -1, "Other", "th", 0, 1, 1, File_Name(), 1, id, text, "D"),
            0);
        uint32_t base = 0;
        uint32_t end = 0;
        EXPECT_EQ(registry.AssignEntryTableCfsrs(base, end), 1);
        ASSERT_EQ(link.messages.size(), c.pairs.size());
        for (size_t i = 0; i < c.pairs.size(); ++i) {
            // A pair is stored as two names with a space between them, so the part before the
            // space is the first table in the message and the rest is the second.
            const std::string a = c.pairs[i].substr(0, c.pairs[i].find(' '));
            const std::string b = c.pairs[i].substr(c.pairs[i].find(' ') + 1);
            EXPECT_EQ(link.messages[i].id, 56013);
            EXPECT_EQ(link.messages[i].severity, LINK_ERROR);
            EXPECT_EQ(link.messages[i].text,
                      "The following two entry tables have specified the same CFSR value\n    " + a +
                          "\n    " + b + "\n    CFSR Value: 7");
        }
        const Entry_Table* t = nullptr;
        ASSERT_EQ(registry.FindEntryTable("A", "T0", t), 0);
        // A conflict ends the run before addresses are given out, so the entries still hold -1.
        EXPECT_EQ(t->entries[0].address, -1);
    }
}

// ---- Fix-up

TEST(EntryWord, PreloadMatchAndAddress) {
    struct Case {
        int32_t preload;
        int32_t match;
        uint32_t address;
        uint16_t word;
    };
    // Preload 2 sets bit 15, match 1 sets bit 14, and the low 14 bits hold the address divided by
    // 4. For 2, 1 and 0x1234 that is 0x8000 + 0x4000 + 0x048D = 0xC48D. Address 0xFFFC fills all
    // 14 bits, and 0x10000 no longer fits, so it contributes nothing.
    const Case cases[] = {
        {2, 1, 0x1234, 0xC48D}, {1, 2, 0x1234, 0x048D},  {2, 2, 0x1234, 0x848D}, {1, 1, 0x0000, 0x4000},
        {1, 2, 0xFFFC, 0x3FFF}, {2, 1, 0x10000, 0xC000}, {0, 0, 0x0008, 0x0002},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeEntryWord(c.preload, c.match, c.address), c.word)
            << c.preload << " " << c.match << " " << c.address;
}

TEST_F(EntryTableTest, FixupResolvesThreadsAndTakesTheLabelsPosition) {
    link.labels = {{"_Pwm_OV613E_Init_", 0x1234, "pwm.c", 42}, {"_Pwm_OV613E_Other_", 0x0100, "other.c", 7}};
    // Entry 0 is the one with preload 2 and match 1, and entry 3 the one with the other thread.
    // Each declaration line is 100 + e, so a position that was not replaced is easy to tell from
    // the label's.
    for (int32_t e = 0; e < kEntriesPerTable; ++e)
        Add("Pwm", "Pwm", e, e == 3 ? "_Pwm_OV613E_Other_" : "_Pwm_OV613E_Init_", e == 0 ? 2 : 1,
            e == 0 ? 1 : 2, -1, "standard", "input", "decl.c", 100 + e);
    uint32_t base = 0;
    uint32_t end = 0;
    // Assignment comes first, as in the linker's run: it gives the entries their own addresses,
    // and fix-up then fills in the words.
    ASSERT_EQ(registry.AssignEntryTableCfsrs(base, end), 0);
    ASSERT_EQ(registry.FixupEntryTables(), 0);
    EXPECT_TRUE(link.messages.empty());
    const Entry_Table& t = Table("Pwm", "Pwm");
    EXPECT_EQ(t.entries[0].word, 0xC48D);
    EXPECT_EQ(t.entries[1].word, 0x048D);
    // Entry 3 points at 0x0100, and with preload 1 and match 2 both top bits stay clear, which
    // leaves 0x0100 / 4 = 0x0040.
    EXPECT_EQ(t.entries[3].word, 0x0040);
    EXPECT_EQ(PathText(&t.entries[0].file), PathOf("pwm.c"));
    EXPECT_EQ(t.entries[0].line, 42);
    EXPECT_EQ(PathText(&t.entries[3].file), PathOf("other.c"));
    EXPECT_EQ(t.entries[3].line, 7);
}

TEST_F(EntryTableTest, ProgressLineUnlessQuiet) {
    for (bool quiet : {false, true}) {
        link.quiet = quiet;
        // Capturing covers just the fix-up call. The registry is empty, so the progress line is
        // the only output that could come from it.
        testing::internal::CaptureStdout();
        EXPECT_EQ(registry.FixupEntryTables(), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, quiet ? "" : "LINK:     Entry Table Fixup - start\n");
    }
}

TEST_F(EntryTableTest, ThreadsFoundOnlyInTheGlobalClass) {
    link.labels = {{"_OV6B2D_NAMELESS_CLASS_OV613E_T_", 0x0200, "global.c", 5},
                   {"_OV6B2D_NAMELESS_CLASS_OV613E_U_", 0x0300, "global.c", 9}};
    // Even entries carry a bare name without a class and odd ones a name in class Pwm. Both have
    // to end up at a label of the nameless class, the first by adding the class part and the
    // second by replacing it.
    for (int32_t e = 0; e < kEntriesPerTable; ++e)
        Add("Pwm", "Pwm", e, e % 2 == 0 ? "T" : "_Pwm_OV613E_U_");
    uint32_t base = 0;
    uint32_t end = 0;
    ASSERT_EQ(registry.AssignEntryTableCfsrs(base, end), 0);
    ASSERT_EQ(registry.FixupEntryTables(), 0);
    EXPECT_TRUE(link.messages.empty());
    const Entry_Table& t = Table("Pwm", "Pwm");
    // 0x0200 / 4 is 0x0080 and 0x0300 / 4 is 0x00C0; preload 1 and match 2 add no bits.
    EXPECT_EQ(t.entries[0].word, 0x0080);
    EXPECT_EQ(t.entries[1].word, 0x00C0);
    EXPECT_EQ(t.entries[0].line, 5);
    // Each name is tried as it stands first.
    ASSERT_GE(link.lookups.size(), 4u);
    EXPECT_EQ(link.lookups[0], "T");
    EXPECT_EQ(link.lookups[1], "_OV6B2D_NAMELESS_CLASS_OV613E_T_");
    EXPECT_EQ(link.lookups[2], "_Pwm_OV613E_U_");
    EXPECT_EQ(link.lookups[3], "_OV6B2D_NAMELESS_CLASS_OV613E_U_");
}

TEST_F(EntryTableTest, UnresolvedAndMissingEntries) {
    link.labels = {{"_Pwm_OV613E_Init_", 0x40, "pwm.c", 1}};
    for (int32_t e = 0; e < kEntriesPerTable; ++e)
        Add("Pwm", "Pwm", e, e == 9 ? "_Pwm_OV613E_Gone_" : "_Pwm_OV613E_Init_", 1, 2, -1, "standard",
            "input", "decl.c", 33);
    // Setting just the first and last entry of Uart leaves entries 1 to 30 unset, which accounts
    // for the 30 messages after the unresolved one.
    Add("Uart", "Uart", 0, "_Pwm_OV613E_Init_");
    Add("Uart", "Uart", 31, "_Pwm_OV613E_Init_");
    uint32_t base = 0;
    uint32_t end = 0;
    ASSERT_EQ(registry.AssignEntryTableCfsrs(base, end), 0);
    // Fix-up does not stop at the first problem. It reports the missing label in Pwm, resolves the
    // other Pwm entries and goes on to Uart before it returns 1.
    EXPECT_EQ(registry.FixupEntryTables(), 1);
    ASSERT_EQ(link.messages.size(), 1u + 30u);
    EXPECT_EQ(link.messages[0].id, 54889);
    EXPECT_EQ(link.messages[0].severity, LINK_ERROR);
    EXPECT_EQ(link.messages[0].text, "Unable to resolve the following entry table reference:\n"
                                     "   Class:     Pwm\n   Table:     Pwm\n   Reference: _Pwm_OV613E_Gone_\n"
                                     "   File:      " +
                                         PathOf("decl.c") + "\n   Line:      33\n");
    // The messages for unset entries share the id 54889 with the unresolved reference, so the text
    // is what tells the two apart.
    for (size_t i = 1; i < link.messages.size(); ++i) {
        EXPECT_EQ(link.messages[i].id, 54889);
        EXPECT_EQ(link.messages[i].text, kMissingEntries);
    }
    // The unresolved entry keeps its own position; the resolved ones take the label's.
    const Entry_Table& t = Table("Pwm", "Pwm");
    EXPECT_EQ(t.entries[9].line, 33);
    EXPECT_EQ(t.entries[9].word, 0);
    EXPECT_EQ(t.entries[8].line, 1);
    EXPECT_EQ(t.entries[8].word, 0x0010);

    // Entries never set name no thread at address 0; the unresolved one kept word 0.
    std::vector<std::string> atZero;
    int32_t counter = kEntryIteratorStart;
    const char* cls = nullptr;
    const char* table = nullptr;
    const char* thread = nullptr;
    // The counter belongs to the caller and is moved on by each call. A return value other than 0
    // ends the walk.
    while (registry.FindNextEntryAtAddress(counter, 0, cls, table, thread) == 0)
        atZero.push_back(std::string(cls) + " " + thread);
    EXPECT_EQ(atZero, (std::vector<std::string>{"Pwm _Pwm_OV613E_Gone_"}));
}

TEST(EntryTableDeathTest, AThreadWithoutAGlobalClassFormIsFatal) {
    // The name has the separator but no class before it, and the link has no labels. The lookup
    // therefore fails as the name stands, and the change to the global class has nothing to work
    // on, which ends the process.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            Link_Stand_In link;
            EntryTableZelt registry(link);
            for (int32_t e = 0; e < kEntriesPerTable; ++e) {
                int32_t id = 0;
                const char* text = nullptr;
                registry.AddItem("standard", "input", -1, "T", "_OV613E_x_", e, 1, 1, File_Name(), 1, id,
                                 text, "C");
            }
            uint32_t base = 0;
            uint32_t end = 0;
            registry.AssignEntryTableCfsrs(base, end);
            registry.FixupEntryTables();
        },
        testing::ExitedWithCode(1), "Unable to switch to global class");
}

// ---- Preload, queries, iterators and the companion record

TEST_F(EntryTableTest, ThreadPreloadByKind) {
    AddFull("Pwm", "Pwm", "_Pwm_OV613E_Init_");
    // The second table shows that the call reaches entries by thread name across tables. Entry 6
    // differs from entry 5 in the case of its letters alone and has to keep preload 1.
    Add("Uart", "Uart", 5, "_Pwm_OV613E_Init_");
    Add("Uart", "Uart", 6, "_pwm_OV613E_init_");
    struct Step {
        int32_t kind;
        int32_t preload;
    };
    // The steps build on one another. Kind 3 changes the initial 1 to 2, the value still reads 2
    // after kinds 1, 4 and 0, kind 2 brings it back to 1, and kind 3 raises it again.
    const Step steps[] = {{3, 2}, {1, 2}, {4, 2}, {0, 2}, {2, 1}, {3, 2}};
    for (const Step& s : steps) {
        registry.SetThreadEntriesPreload("_Pwm_OV613E_Init_", s.kind);
        for (const Linked_Entry_Record& e : Table("Pwm", "Pwm").entries)
            EXPECT_EQ(e.preload, s.preload) << "kind " << s.kind;
        EXPECT_EQ(Table("Uart", "Uart").entries[5].preload, s.preload) << "kind " << s.kind;
        // Names compare exactly.
        EXPECT_EQ(Table("Uart", "Uart").entries[6].preload, 1) << "kind " << s.kind;
    }
}

// Four complete tables that have been through assignment and fix-up, so the queries can be tested
// against known numbers, addresses and words.
class EntryTableQueryTest : public EntryTableTest {
protected:
    void SetUp() override {
        link.base = 0x800;
        // The Uart label lacks a line and the Can label a file name, so their entries resolve to
        // code but have no full position. The position query below depends on this.
        link.labels = {{"_Pwm_OV613E_Init_", 0x1000, "pwm.c", 40},
                       {"_Pwm_OV613E_Edge_", 0x1100, "pwm.c", 50},
                       {"_Uart_OV613E_Rx_", 0x2000, "uart.s", kLinkNoLine},
                       {"_Can_OV613E_Go_", 0x3000, "", 8}};
        // The calls interleave the four tables, yet iteration goes table by table in the order
        // each was first added: Pwm, PwmAlt, Uart, Can.
        for (int32_t e = 0; e < kEntriesPerTable; ++e) {
            Add("Pwm", "Pwm", e, e < 16 ? "_Pwm_OV613E_Init_" : "_Pwm_OV613E_Edge_", 1, 2, -1, "standard",
                "output");
            // This is the one table with a number of its own. CFSR 4 is the lowest in use, so the
            // others take 5, 6 and 7 in the order they were added.
            Add("Pwm", "PwmAlt", e, "_Pwm_OV613E_Edge_", 2, 1, 4, "alternate", "input");
            // Empty type and pin texts leave this table unknown in both respects, which the lookup
            // by CFSR and the companion record have to cope with.
            Add("Uart", "Uart", e, "_Uart_OV613E_Rx_", 1, 1, -1, "", "");
            Add("Can", "Can", e, "_Can_OV613E_Go_");
        }
        uint32_t base = 0;
        uint32_t end = 0;
        ASSERT_EQ(registry.AssignEntryTableCfsrs(base, end), 0);
        ASSERT_EQ(registry.FixupEntryTables(), 0);
        ASSERT_TRUE(link.messages.empty());
    }
};

TEST_F(EntryTableQueryTest, FindTables) {
    const Entry_Table* t = nullptr;
    ASSERT_EQ(registry.FindEntryTable("Pwm", "PwmAlt", t), 0);
    EXPECT_EQ(t->cfsr, 4);
    const Entry_Table* untouched = &Table("Uart", "Uart");
    // The pointer starts at a real table, so a failed lookup that overwrote it would be noticed.
    // Both parts of the name have to match, and case counts.
    t = untouched;
    EXPECT_EQ(registry.FindEntryTable("pwm", "PwmAlt", t), 1);
    EXPECT_EQ(registry.FindEntryTable("Pwm", "Uart", t), 1);
    EXPECT_EQ(t, untouched);

    struct Case {
        int32_t cfsr;
        int32_t result;
        const char* cls;
        const char* table;
        int32_t type;
        int32_t pin;
    };
    // Base 0x800: the automatic numbers start above the lowest in use (4).
    const Case cases[] = {
        {5, 0, "Pwm", "Pwm", ENTRY_TABLE_STANDARD, ENTRY_PIN_OUTPUT},
        {4, 0, "Pwm", "PwmAlt", ENTRY_TABLE_ALTERNATE, ENTRY_PIN_INPUT},
        {6, 0, "Uart", "Uart", ENTRY_TABLE_UNKNOWN, ENTRY_PIN_UNKNOWN},
        {7, 0, "Can", "Can", ENTRY_TABLE_STANDARD, ENTRY_PIN_INPUT},
        {8, 1, "-", "-", 9, 9},
        {-1, 1, "-", "-", 9, 9},
        {32, 1, "-", "-", 9, 9},
    };
    for (const Case& c : cases) {
        // The placeholders "-" and 9 are what the failing rows expect back, so those rows also
        // prove that a failed lookup leaves its outputs alone.
        const char* cls = "-";
        const char* table = "-";
        int32_t type = 9;
        int32_t pin = 9;
        const File_Name* decl = nullptr;
        EXPECT_EQ(registry.FindEntryTableByCfsr(c.cfsr, cls, table, type, pin, decl), c.result) << c.cfsr;
        EXPECT_STREQ(cls, c.cls) << c.cfsr;
        EXPECT_STREQ(table, c.table) << c.cfsr;
        EXPECT_EQ(type, c.type) << c.cfsr;
        EXPECT_EQ(pin, c.pin) << c.cfsr;
        EXPECT_EQ(decl != nullptr, c.result == 0) << c.cfsr;
        if (decl != nullptr) {
            EXPECT_EQ(PathText(decl), PathOf("pwm.c"));
        }
    }
}

TEST_F(EntryTableQueryTest, TablesOfAClass) {
    std::vector<std::string> found;
    int32_t counter = kEntryIteratorStart;
    const char* table = nullptr;
    int32_t cfsr = 0;
    int32_t type = 0;
    int32_t pin = 0;
    // The walk passes over tables of other classes. The numbers after the name are CFSR, type and
    // pin, so "Pwm 5 1 2" means CFSR 5, standard, output.
    while (registry.FindNextEntryTableOfClass(counter, "Pwm", table, cfsr, type, pin) == 0)
        found.push_back(std::string(table) + " " + std::to_string(cfsr) + " " + std::to_string(type) + " " +
                        std::to_string(pin));
    EXPECT_EQ(found, (std::vector<std::string>{"Pwm 5 1 2", "PwmAlt 4 2 1"}));
    counter = kEntryIteratorStart;
    EXPECT_EQ(registry.FindNextEntryTableOfClass(counter, "PWM", table, cfsr, type, pin), 1);
}

TEST_F(EntryTableQueryTest, EntriesAtACodeAddress) {
    struct Case {
        uint32_t address;
        size_t count;
        std::string first;
    };
    // 0x1100 is the code address of Edge, used by 16 entries of Pwm and all 32 of PwmAlt, which
    // makes 48. 0x1004 lies past the start of Init, and no entry points there, so nothing is
    // found.
    const Case cases[] = {
        {0x1000, 16, "Pwm::Pwm _Pwm_OV613E_Init_"},
        {0x1100, 48, "Pwm::Pwm _Pwm_OV613E_Edge_"},
        {0x2000, 32, "Uart::Uart _Uart_OV613E_Rx_"},
        {0x1004, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found;
        int32_t counter = kEntryIteratorStart;
        const char* cls = nullptr;
        const char* table = nullptr;
        const char* thread = nullptr;
        while (registry.FindNextEntryAtAddress(counter, c.address, cls, table, thread) == 0)
            found.push_back(std::string(cls) + "::" + table + " " + thread);
        ASSERT_EQ(found.size(), c.count) << std::hex << c.address;
        if (c.count > 0) {
            EXPECT_EQ(found.front(), c.first);
        }
    }
}

TEST_F(EntryTableQueryTest, EveryEntryRecordAndItsCodeData) {
    int32_t counter = kEntryIteratorStart;
    Entry_Record_Info info;
    std::vector<Entry_Record_Info> records;
    while (registry.GetNextEntryRecord(counter, info) == 0)
        records.push_back(info);
    // Four tables of 32 entries make 128 records, so index 32 * table + entry finds a given one.
    // The size check is fatal because fixed indexes follow.
    ASSERT_EQ(records.size(), 128u);
    EXPECT_STREQ(records[0].className, "Pwm");
    EXPECT_STREQ(records[0].tableName, "Pwm");
    EXPECT_EQ(records[0].address, 0x800 + 64 * 5);
    EXPECT_EQ(records[0].type, ENTRY_TABLE_STANDARD);
    EXPECT_EQ(records[0].pin, ENTRY_PIN_OUTPUT);
    EXPECT_STREQ(records[0].thread, "_Pwm_OV613E_Init_");
    EXPECT_EQ(PathText(records[0].file), PathOf("pwm.c"));
    // The line is 40 from the label and not the 10 given when the entry was added, because fix-up
    // has replaced the position.
    EXPECT_EQ(records[0].line, 40);
    EXPECT_EQ(records[0].preload, 1);
    EXPECT_EQ(records[0].match, 2);
    EXPECT_STREQ(records[47].tableName, "PwmAlt");
    // Record 47 is entry 15 of the second table, at 0x800 + 256 + 30 = 0x91E.
    EXPECT_EQ(records[47].address, 0x800 + 64 * 4 + 2 * 15);
    EXPECT_EQ(records[47].preload, 2);
    EXPECT_EQ(records[47].match, 1);
    EXPECT_STREQ(records[95].className, "Uart");
    // A label without a line still replaces the entry's position: the file becomes uart.s, and the
    // line is the no-line value instead of the earlier 10.
    EXPECT_EQ(records[95].line, kLinkNoLine);
    EXPECT_EQ(PathText(records[95].file), PathOf("uart.s"));
    EXPECT_STREQ(records[127].className, "Can");
    EXPECT_EQ(records[127].address, 0x800 + 64 * 7 + 62);

    counter = kEntryIteratorStart;
    Entry_Code_Data data;
    std::vector<Entry_Code_Data> code;
    while (registry.GetNextEntryCodeData(counter, data) == 0)
        code.push_back(data);
    ASSERT_EQ(code.size(), 128u);
    // Entry 0 points at 0x1000, which gives 0x0400. Index 32 is the first PwmAlt entry, whose
    // preload 2 and match 1 add 0xC000 to 0x1100 / 4 = 0x0440. Index 64 belongs to Uart, where
    // match 1 alone adds 0x4000 to 0x0800.
    EXPECT_EQ(code[0].word, 0x0400);
    EXPECT_EQ(code[16].word, 0x0440);
    EXPECT_EQ(code[32].word, 0xC440);
    EXPECT_EQ(code[64].word, 0x4800);
    EXPECT_EQ(code[64].address, 0x800 + 64 * 6);
    EXPECT_STREQ(code[64].className, "Uart");
    EXPECT_EQ(code[16].line, 50);
    EXPECT_EQ(PathText(code[16].file), PathOf("pwm.c"));
}

TEST_F(EntryTableQueryTest, EntriesOfAThreadNeedAPosition) {
    int32_t counter = kEntryIteratorStart;
    const char* table = nullptr;
    const File_Name* file = nullptr;
    int32_t line = 0;
    // The address here is that of the entry within its table and not of the thread's code: 0x902
    // is entry 1 of PwmAlt. One entry lies there, so continuing with the same counter finds no
    // more.
    ASSERT_EQ(registry.FindNextEntryOfThread(counter, 0x800 + 64 * 4 + 2, table, file, line), 0);
    EXPECT_STREQ(table, "PwmAlt");
    EXPECT_EQ(line, 50);
    EXPECT_EQ(PathText(file), PathOf("pwm.c"));
    EXPECT_EQ(registry.FindNextEntryOfThread(counter, 0x800 + 64 * 4 + 2, table, file, line), 1);
    // The Uart thread's label has no line, the Can thread's no file.
    counter = kEntryIteratorStart;
    EXPECT_EQ(registry.FindNextEntryOfThread(counter, 0x800 + 64 * 6, table, file, line), 1);
    counter = kEntryIteratorStart;
    EXPECT_EQ(registry.FindNextEntryOfThread(counter, 0x800 + 64 * 7 + 4, table, file, line), 1);
    counter = kEntryIteratorStart;
    // 0x801 is odd and lies below the lowest table in use, so no entry has this address.
    EXPECT_EQ(registry.FindNextEntryOfThread(counter, 0x801, table, file, line), 1);
}

TEST_F(EntryTableQueryTest, CompanionRecord) {
    Entry_Table_Companion companion;
    // The fields are filled with other values first, so the checks after Init show that it resets
    // the base to 0 and the words to -1.
    companion.base = 77;
    companion.cfsrAlternate.fill(5);
    EntryTableZelt::Init(companion);
    EXPECT_EQ(companion.base, 0);
    for (int32_t word : companion.cfsrAlternate)
        EXPECT_EQ(word, -1);
    registry.FillCompanion(companion);
    EXPECT_EQ(companion.base, 0x800);
    for (int32_t c = 0; c < kCfsrCount; ++c) {
        // An alternate table gives 1 and a standard one 0. Uart holds number 6 but has an unknown
        // type, so its word stays at -1 just like those of unused numbers.
        const int32_t expected = c == 4 ? 1 : c == 5 || c == 7 ? 0 : -1;
        EXPECT_EQ(companion.cfsrAlternate[c], expected) << c;
    }
}

TEST(TranslationUnitList, LongListsAreFreedWithoutRecursion) {
    std::unique_ptr<Translation_Unit> list;
    // Each unit owns the next one, so destroying the head in the ordinary way would nest one
    // destructor call per unit. 200000 units make that depth large enough to exhaust a typical
    // stack, which is why the list has its own function for freeing it.
    for (int32_t i = 0; i < 200000; ++i) {
        auto unit = std::make_unique<Translation_Unit>();
        unit->name = "unit" + std::to_string(i);
        unit->names[4].push_back("name");
        // The new unit takes over the old list before it becomes the head, so ownership stays in a
        // single chain.
        unit->next = std::move(list);
        list = std::move(unit);
    }
    FreeTranslationUnitList(list);
    EXPECT_EQ(list, nullptr);
    // The first call leaves the pointer null, and a second call on the empty list has to do
    // nothing.
    FreeTranslationUnitList(list);
    EXPECT_EQ(list, nullptr);
}

} // namespace
