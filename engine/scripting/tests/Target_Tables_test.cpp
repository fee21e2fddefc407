/*
 * Pins down the built-in tables that describe window kinds, target types, file suffixes, commands,
 * menus and window layouts. A window kind leads to a row that names a target type, and the type in
 * turn decides the partner windows, tick cost and icon, so the expected values of several tests
 * have to agree with each other. Each lookup test makes its own Settings object, while the tables
 * and the error counter of TheScreen() are shared. An unknown window kind is answered with the
 * empty target, but an unknown target type ends the process.
 */
#include "common/Screen.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Marks a partner window that the target does not have. It must differ from 0, which is a real
// window kind, the first Source window.
constexpr int32_t N = kNoPartner;

} // namespace

// Each row gives a window kind and the answer expected from every getter that takes a kind.
TEST(TargetTables, ByWindowKind) {
    Settings s;
    struct Case {
        int32_t kind;
        const char* typeName;
        int32_t target;
        int32_t windowClass;
        int32_t menu;
        int32_t help;
        int32_t command;
        bool file;
        int32_t scriptKind;
        int32_t tickCost;
        int32_t script;
        int32_t trace;
        int32_t locals;
        int32_t watch;
        int32_t stack;
        int32_t complexBkpnt;
        int32_t threads;
        int32_t icon;
    };
    // Rows with the same target agree in all columns from scriptKind on; kinds 0, 10 and 146 all
    // belong to target 1 and share script window 1, trace window 9 and icon 148. Partners can also
    // be shared between targets: 145, of type 11, uses trace window 69, as type 6 does. The last
    // row is the empty target, whose partners are 0 and not kNoPartner.
    const std::vector<Case> cases = {
        {0, "Source", 1, 4, 164, 0, 1270, true, 3, 200, 1, 9, 3, 2, N, N, N, 148},
        {10, "Logic Analyzer", 1, 2, 190, 6, 742, false, 3, 200, 1, 9, 3, 2, N, N, N, 148},
        {27, "", 2, 7, 174, 23, 736, false, 4, 1000, 15, 22, 18, 17, N, N, 30, 131},
        {33, "Script", 3, 1, 166, 1, 768, true, 5, 50, 33, 41, 36, 35, N, 51, 49, 132},
        {51, "Complex Breakpoints", 3, 3, 193, 10, 745, false, 5, 50, 33, 41, 36, 35, N, 51, 49, 132},
        {52, "Memory", 4, 6, 155, 2, 1285, false, 6, 50, 53, 41, 36, 35, N, 51, N, 133},
        {72, "Call Stack", 6, 1, 184, 7, 1296, false, 8, 200, 61, 69, 63, 62, 72, N, N, 137},
        {86, "Memory", 9, 6, 160, 2, 1285, false, 11, 200000, 74, 97, 91, 90, 111, N, N, 141},
        {112, "Standby RAM", 6, 7, 162, 48, 1550, false, 8, 200, 61, 69, 63, 62, 72, N, N, 137},
        {145, "Delta", 11, 0, 162, 72, 1294, false, 12, 1000, 139, 69, 140, 141, N, N, N, 147},
        {146, "", 1, 10, 0, 18, 1400, true, 3, 200, 1, 9, 3, 2, N, N, N, 148},
        {148, "", 3, 10, 0, 18, 1400, true, 5, 50, 33, 41, 36, 35, N, 51, 49, 132},
        {153, "", 8, 10, 0, 18, 1400, true, 10, 200000, 89, 97, 91, 90, 111, N, N, 146},
        {157, "", 12, 10, 0, 18, 1400, true, 5, 98039, 33, 41, 36, 35, N, N, N, 145},
        {158, "", 0, 10, 0, 73, 0, true, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The expectations below carry no text of their own, so the trace is what names the
        // failing kind.
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        EXPECT_EQ(s.LookupWindowSetting(c.kind).kind, c.kind);
        EXPECT_STREQ(s.GetWindowTypeName(c.kind), c.typeName);
        EXPECT_EQ(s.GetPartnerTarget(c.kind), c.target);
        EXPECT_EQ(s.GetWindowClass(c.kind), c.windowClass);
        EXPECT_EQ(s.GetWindowMenuId(c.kind), c.menu);
        EXPECT_EQ(s.GetWindowHelpIndex(c.kind), c.help);
        EXPECT_EQ(s.GetWindowCommandId(c.kind), c.command);
        EXPECT_EQ(s.IsFileWindow(c.kind), c.file);
        EXPECT_EQ(s.GetScriptKind(c.kind), c.scriptKind);
        EXPECT_EQ(s.GetTickCost(c.kind), c.tickCost);
        EXPECT_EQ(s.IsLittleEndianTarget(c.kind), 0);
        EXPECT_EQ(s.GetScriptPartnerId(c.kind), c.script);
        EXPECT_EQ(s.GetTracePartnerId(c.kind), c.trace);
        EXPECT_EQ(s.GetLocalsPartnerId(c.kind), c.locals);
        EXPECT_EQ(s.GetWatchPartnerId(c.kind), c.watch);
        EXPECT_EQ(s.GetStackFramePartnerId(c.kind), c.stack);
        EXPECT_EQ(s.GetComplexBkpntPartnerId(c.kind), c.complexBkpnt);
        EXPECT_EQ(s.GetThreadsPartnerId(c.kind), c.threads);
        EXPECT_EQ(s.GetWindowIconId(c.kind), c.icon);
    }
}

// Target kinds run parallel to target types: kind = 145 + type, so type 1 is kind 146 and type 12
// is kind 157. Code that converts between them relies on both tables keeping this order.
TEST(TargetTables, TargetKindsAndTypesCorrespond) {
    Settings s;
    // Starts at 1 because type 0, the empty target, does not follow the formula: its kind is 158,
    // after all the others.
    for (int32_t type = 1; type < kTargetTypeCount; ++type) {
        EXPECT_EQ(s.GetPartnerTarget(145 + type), type);
        EXPECT_EQ(s.GetWindowClass(145 + type), WINDOW_CLASS_TARGET);
        EXPECT_EQ(g_tgtSettingsTable[type].littleEndian, 0);
    }
    // Every window names a help row that is a window topic; the empty target names the row after them.
    for (int32_t kind = 0; kind < kEmptyTargetKind; ++kind) {
        // Set to null so that a lookup which leaves them unwritten cannot pass with the values of
        // the previous window.
        const char* file = nullptr;
        const char* topic = nullptr;
        EXPECT_EQ(s.GetHelpFile(s.GetWindowHelpIndex(kind), file, topic), 0);
        EXPECT_EQ(std::strncmp(topic, "HELP_WIN_", 9), 0) << kind << " " << topic;
    }
}

// A bad kind is reported but survivable: callers get a reference to the empty target's row and can
// go on. The values tried are one past the last kind, a negative one and one far outside.
TEST(TargetTables, BadWindowKindAnswersTheEmptyTarget) {
    Settings s;
    for (int32_t kind : {159, -1, 100000}) {
        // Three errors are expected for each kind, since the direct lookup and the two getters
        // each report the bad kind once.
        int32_t before = TheScreen().m_internalErrors;
        testing::internal::CaptureStdout();
        const Window_Kind_Row& row = s.LookupWindowSetting(kind);
        EXPECT_EQ(s.GetPartnerTarget(kind), 0);
        EXPECT_EQ(s.GetScriptKind(kind), 0);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(row.kind, kEmptyTargetKind);
        EXPECT_EQ(row.targetType, 0);
        EXPECT_EQ(row.windowClass, WINDOW_CLASS_TARGET);
        EXPECT_EQ(TheScreen().m_internalErrors, before + 3);
        EXPECT_NE(out.find("Invalid PARTNER_ID passed to Settings::LookupWindowSetting()"),
                  std::string::npos);
    }
}

// The suffix depends on the target behind the kind as well as on the file id: a DIS_ASM_NAME is
// "sta" for 148, "S32" for 151, "S12" for 150 and "uc" for 147.
TEST(TargetTables, DefaultFileSuffixes) {
    Settings s;
    struct Case {
        int32_t kind;
        int32_t fileId;
        const char* suffix;
    };
    // An id without a default suffix yields the text "InvalidFileSuffix", not null or an empty
    // string, so callers can print the result but must compare the text to detect the failure.
    // Upper and lower case count here, as in "Tra" and "Image".
    const std::vector<Case> cases = {
        {148, CODE_NAME, "gxs"},
        {148, SCRIPT_NAME, "cmd"},
        {148, SCRIPT_STARTUP, "cmd"},
        {148, DIS_ASM_NAME, "sta"},
        {32, VECTOR_NAME, "vec"},
        {151, DIS_ASM_NAME, "S32"},
        {151, CODE_NAME, "out"},
        {150, DIS_ASM_NAME, "S12"},
        {147, DIS_ASM_NAME, "uc"},
        {146, CODE_NAME, "asc"},
        {146, CSTRUCT_NAME, "C"},
        {146, SCRIPT_REPORT_NAME, "InvalidFileSuffix"},
        {146, SYM_TABLE_NAME, "InvalidFileSuffix"},
        {146, CODE_REPORT_NAME, "InvalidFileSuffix"},
        {146, BUILD_NAME, "bat"},
        {146, BEHAVIOR_SAVE_NAME, "bv"},
        {146, MASTER_BEHAVIOR_NAME, "bv"},
        {146, COVERAGE_NAME, "cov"},
        {146, TRACE_NAME, "Tra"},
        {146, SRECORD_NAME, "S19"},
        {146, IHEX_NAME, "Hex"},
        {146, IMAGE_NAME, "Image"},
        {146, 643, "InvalidFileSuffix"},
        {146, 661, "InvalidFileSuffix"},
        {146, VREX_BUILD_NAME, "InvalidFileSuffix"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(s.lookupDefaultFileSuffix(c.kind, c.fileId), c.suffix) << c.kind << " " << c.fileId;
    }
    // The empty target has no suffixes, only the fixed one of C structures.
    for (int32_t id = SCRIPT_STARTUP; id <= CSTRUCT_NAME; ++id) {
        // Walks the whole id range, so a suffix given to the empty target by mistake shows up
        // whichever file id it belongs to.
        EXPECT_STREQ(s.lookupDefaultFileSuffix(kEmptyTargetKind, id),
                     id == CSTRUCT_NAME ? "C" : "InvalidFileSuffix")
            << id;
    }
}

// Each row gives a target type and the answer expected from every getter that takes a type, in
// contrast to the kinds of ByWindowKind.
TEST(TargetTables, ByTargetType) {
    Settings s;
    struct Case {
        int32_t type;
        uint32_t opcode;
        int32_t size;
        int32_t aligned;
        int32_t image;
        int32_t source;
        int32_t isr;
        int32_t timers;
        const char* commentStart;
        bool interrupts;
        bool interrupted;
        bool master;
        bool slave;
        bool backdoor;
        bool scriptMenu;
    };
    // Row order is the type number. Types 3, 4 and 12 share a breakpoint opcode and source window
    // but differ elsewhere: 4 has no interrupt script window, and 12 needs no word alignment and
    // can be neither master nor slave. Source window 0 is the answer for type 0 as well as for
    // type 1, so that value alone does not tell whether a target is present.
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 0, 0, 0, 0, "", false, false, false, false, false, true},
        {1, 0x1400, 2, 0, 2, 0, N, 4, "//", false, false, true, true, false, true},
        {2, 0x473D376A, 4, 0, 1, 14, 16, 19, "//", true, false, true, false, false, true},
        {3, 0xE010001C, 4, 1, 11, 32, 34, 38, "//", true, false, true, true, false, true},
        {4, 0xE010001C, 4, 1, 11, 32, N, 38, "//", true, false, true, true, false, false},
        {5, 0x37A6, 2, 0, 6, 54, N, N, ";", false, false, false, false, false, false},
        {6, 0x4AFA, 2, 0, 7, 60, N, 64, ";", false, true, false, false, true, false},
        {7, 0x12345678, 4, 0, 10, 60, N, 77, ";", false, false, false, false, false, false},
        {8, 0x4AFA, 2, 0, 4, 88, N, 92, ";", false, false, false, false, false, false},
        {9, 0x12345678, 2, 0, 4, 88, N, 92, ";", false, false, false, false, false, false},
        {10, 0x4AFA, 2, 0, 9, 138, N, N, ";", false, false, false, false, false, false},
        {11, 0x12345678, 2, 0, 9, 138, N, N, ";", false, false, false, false, false, false},
        {12, 0xE010001C, 4, 0, 12, 32, 34, 38, "//", true, false, false, false, false, false},
    };
    // Forces a new target type to get a row here. The assertion stops the test at once, since the
    // loop would otherwise pass without having looked at the new type.
    ASSERT_EQ(cases.size(), static_cast<size_t>(kTargetTypeCount));
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        EXPECT_EQ(s.GetTargetInfo(c.type).type, c.type);
        EXPECT_EQ(s.GetBkpntOpcode(c.type), c.opcode);
        EXPECT_EQ(s.GetBkpntOpcodeSize(c.type), c.size);
        EXPECT_EQ(s.IsBkpntWordAligned(c.type), c.aligned);
        EXPECT_EQ(s.GetTargetImageIndex(c.type), c.image);
        EXPECT_EQ(s.GetSourcePartnerId(c.type), c.source);
        EXPECT_EQ(s.GetIsrScriptPartnerId(c.type), c.isr);
        EXPECT_EQ(s.GetTimersPartnerId(c.type), c.timers);
        // Both pointers are outputs. Every type has an empty end delimiter, because its comments
        // run to the end of the line; the empty target has no start delimiter either.
        const char* start = nullptr;
        const char* end = nullptr;
        s.GetCommentDelimiters(c.type, start, end);
        EXPECT_STREQ(start, c.commentStart);
        EXPECT_STREQ(end, "");
        EXPECT_EQ(s.CanGenerateInterrupts(c.type), c.interrupts);
        EXPECT_EQ(s.CanBeInterrupted(c.type), c.interrupted);
        EXPECT_EQ(s.CanBeMaster(c.type), c.master);
        EXPECT_EQ(s.CanBeSlave(c.type), c.slave);
        EXPECT_EQ(s.SupportsBackdoorScripting(c.type), c.backdoor);
        EXPECT_EQ(s.HasScriptMenu(c.type), c.scriptMenu);
    }
}

TEST(TargetTables, SupportedCommandsAndMenus) {
    Settings s;
    struct Command {
        int32_t type;
        int32_t command;
        bool supported;
    };
    // The same command can be supported by one target and refused by another: 2325 is known to
    // types 3 and 12 but not to 4 or 0. Command 0 must be refused, both for a real target and for
    // the empty one.
    const std::vector<Command> commands = {
        {6, 409, true},   {3, 409, false},  {3, 2325, true},  {1, 123, true}, {4, 238, true},
        {4, 2325, false}, {12, 2325, true}, {0, 2325, false}, {0, 0, false},  {6, 0, false},
    };
    for (const Command& c : commands) {
        EXPECT_EQ(s.IsCommandSupported(c.type, c.command), c.supported) << c.type << " " << c.command;
    }
    struct Menu {
        int32_t type;
        int32_t subTarget;
        int32_t menu;
    };
    // The menu can depend on the sub-target too. Type 6 has menu 124 for sub-target 7 but 109 for
    // sub-targets 3 and 0, and type 8 has a different menu for each of the three tried.
    const std::vector<Menu> menus = {
        {6, 7, 124}, {6, 3, 109}, {6, 0, 109}, {8, 9, 128},  {8, 5, 120},
        {8, 4, 115}, {0, 0, 101}, {3, 7, 104}, {12, 0, 153}, {10, 6, 152},
    };
    for (const Menu& m : menus) {
        EXPECT_EQ(s.GetTargetMenuId(m.type, m.subTarget), m.menu) << m.type << " " << m.subTarget;
    }
}

// Valid types are 0 to 12, so 13 and -1 are the nearest bad values on either side. Several getters
// are tried because each has to reject a bad type before it uses it as an index into a table.
TEST(TargetTables, BadTargetTypeIsFatal) {
    Settings s;
    for (int32_t type : {13, -1}) {
        // Runs in a child process, which must exit with code 1. Its stdout is joined to stderr,
        // where the message is matched, and with descriptor 0 closed a read from stdin fails at
        // once instead of waiting for input.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                close(0);
                s.GetTargetInfo(type);
            },
            testing::ExitedWithCode(1), "Bad Target Id encountered");
    }
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            const char* start;
            const char* end;
            s.GetCommentDelimiters(13, start, end);
        },
        testing::ExitedWithCode(1), "Bad Target Id encountered");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            s.GetBkpntOpcode(-5);
        },
        testing::ExitedWithCode(1), "Bad Target Id encountered");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            s.GetTargetMenuId(13, 0);
        },
        testing::ExitedWithCode(1), "Bad Target Id encountered");
}

// A layout row is a flat array of words, indexed by the WL_ constants, and the row number is the
// window kind.
TEST(WindowLayoutTable, BuiltInRows) {
    // Copies a row into a vector so that a comparison covers all its words and a failure prints
    // them.
    auto words = [](int32_t kind) {
        return std::vector<int32_t>(g_windowLayoutTable[kind].words,
                                    g_windowLayoutTable[kind].words + kWinLayoutWords);
    };
    // The complete row of kind 0, 35 words, so a word added to or removed from the record shows up
    // here as a difference in size.
    const std::vector<int32_t> mc33816Source = {0, 1,   0,   0,   0,   0, 0, 0, 0, 0,   0, 0,
                                                0, 74,  372, 895, 870, 0, 0, 0, 0, 255, 0, 0,
                                                0, 255, 255, 255, 1,   0, 0, 0, 0, 0,   0};
    EXPECT_EQ(words(0), mc33816Source);
    const int32_t* eTpuSource = g_windowLayoutTable[32].words;
    // The rectangle is four neighbouring words in the order left, top, right, bottom. This window
    // therefore spans 804 - 26 = 778 across and 642 - 430 = 212 down.
    EXPECT_EQ(std::vector<int32_t>(eTpuSource + WL_LEFT, eTpuSource + WL_BOTTOM + 1),
              (std::vector<int32_t>{26, 430, 804, 642}));
    EXPECT_EQ(eTpuSource[WL_SCROLL + 1], 51);
    const int32_t* eTpuMemory = g_windowLayoutTable[39].words;
    EXPECT_EQ(std::vector<int32_t>(eTpuMemory + WL_LEFT, eTpuMemory + WL_BOTTOM + 1),
              (std::vector<int32_t>{1, 1, 698, 159}));
    for (int32_t kind = kFirstTargetKind; kind <= kEmptyTargetKind; ++kind) {
        // Target kinds are not windows on the screen: apart from their kind and a target of -1 all
        // words are zero, including the rectangle. That is why the size checks further down stop
        // before kFirstTargetKind.
        std::vector<int32_t> target(kWinLayoutWords, 0);
        target[WL_KIND] = kind;
        target[WL_TARGET] = -1;
        EXPECT_EQ(words(kind), target) << kind;
    }
    // Windows of these kinds belong to every workshop; the others to one of the three masks.
    const std::vector<int32_t> everyWorkshop = {15, 16, 18, 21, 22, 23, 24, 25, 27, 28, 29, 31, 48, 59};
    for (int32_t kind = 0; kind < kFirstTargetKind; ++kind) {
        const Win_Layout_Record& row = g_windowLayoutTable[kind];
        // A mask of 0 means no restriction. The other values, 1, 3 and 5, are 001, 011 and 101 in
        // binary, so they all have the lowest bit set. A new unrestricted window has to be added
        // to the list above.
        int32_t mask = row.words[WL_WORKSHOP_MASK];
        bool every = std::find(everyWorkshop.begin(), everyWorkshop.end(), kind) != everyWorkshop.end();
        if (every) {
            EXPECT_EQ(mask, 0) << kind;
        } else {
            EXPECT_TRUE(mask == 1 || mask == 3 || mask == 5) << kind << " " << mask;
        }
        // Strictly less, so a built-in window may not have zero width or height.
        EXPECT_LT(row.words[WL_LEFT], row.words[WL_RIGHT]) << kind;
        EXPECT_LT(row.words[WL_TOP], row.words[WL_BOTTOM]) << kind;
    }
}
