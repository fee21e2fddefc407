/*
 * Loads a test-vector file and plays its waves onto the 128 pin-state bits. Reset and re_parse
 * drop the old contents, run the file through the preprocessor and let ParseText carry out its
 * commands in file order, filling the lists of names, groups, states and waves. RecalcTiming then
 * turns the frequency into simulation steps, and ScheduleNextChange counts down to the nearest
 * change of any active wave. When the countdown reaches zero, Change advances the waves and
 * schedules again. A discard marks the file as unusable and stops the countdown.
 */
#include "engine/framework/stimulus/Tpu_Vector.h"

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/stimulus/Tpu_Group.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/stimulus/Tpu_State.h"
#include "engine/framework/stimulus/Tpu_Wave.h"
#include "engine/framework/stimulus/VectorNodeName.h"
#include "engine/scripting/Cpp_Child_Run.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Settings.h"
#include "platform/win/Files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Generated once from the node table's description; each row carries its own number.
constexpr Vector_Node_Row kNodeTable[] = {
    {0, "ch0", "_ch0", 112, 2, 2},
    {1, "ch1", "_ch1", 113, 2, 2},
    {2, "ch2", "_ch2", 114, 2, 2},
    {3, "ch3", "_ch3", 115, 2, 2},
    {4, "ch4", "_ch4", 116, 2, 2},
    {5, "ch5", "_ch5", 117, 2, 2},
    {6, "ch6", "_ch6", 118, 2, 2},
    {7, "ch7", "_ch7", 119, 2, 2},
    {8, "ch8", "_ch8", 120, 2, 2},
    {9, "ch9", "_ch9", 121, 2, 2},
    {10, "ch10", "_ch10", 122, 2, 2},
    {11, "ch11", "_ch11", 123, 2, 2},
    {12, "ch12", "_ch12", 124, 2, 2},
    {13, "ch13", "_ch13", 125, 2, 2},
    {14, "ch14", "_ch14", 126, 2, 2},
    {15, "ch15", "_ch15", 127, 2, 2},
    {16, "tcr2", "_tcr2", 111, 2, 2},
    {17, "ThreadsGroupA", "_ThreadsGroupA", 96, 2, 1},
    {18, "ThreadsGroupB", "_ThreadsGroupB", 97, 2, 1},
    {19, "ThreadsGroupC", "_ThreadsGroupC", 98, 2, 1},
    {20, "ThreadsGroupD", "_ThreadsGroupD", 99, 2, 1},
    {21, "ThreadsGroupE", "_ThreadsGroupE", 100, 2, 1},
    {22, "ThreadsGroupF", "_ThreadsGroupF", 101, 2, 1},
    {23, "ThreadsGroupG", "_ThreadsGroupG", 102, 2, 1},
    {24, "ThreadsGroupH", "_ThreadsGroupH", 103, 2, 1},
    {25, "EbvError", "_EbvError", 80, 2, 1},
    {26, "EbvDiff", "_EbvDiff", 81, 2, 1},
    {27, "ch0.in", "_ch0.in", 0, 3, 2},
    {28, "ch1.in", "_ch1.in", 1, 3, 2},
    {29, "ch2.in", "_ch2.in", 2, 3, 2},
    {30, "ch3.in", "_ch3.in", 3, 3, 2},
    {31, "ch4.in", "_ch4.in", 4, 3, 2},
    {32, "ch5.in", "_ch5.in", 5, 3, 2},
    {33, "ch6.in", "_ch6.in", 6, 3, 2},
    {34, "ch7.in", "_ch7.in", 7, 3, 2},
    {35, "ch8.in", "_ch8.in", 8, 3, 2},
    {36, "ch9.in", "_ch9.in", 9, 3, 2},
    {37, "ch10.in", "_ch10.in", 10, 3, 2},
    {38, "ch11.in", "_ch11.in", 11, 3, 2},
    {39, "ch12.in", "_ch12.in", 12, 3, 2},
    {40, "ch13.in", "_ch13.in", 13, 3, 2},
    {41, "ch14.in", "_ch14.in", 14, 3, 2},
    {42, "ch15.in", "_ch15.in", 15, 3, 2},
    {43, "ch16.in", "_ch16.in", 16, 3, 2},
    {44, "ch17.in", "_ch17.in", 17, 3, 2},
    {45, "ch18.in", "_ch18.in", 18, 3, 2},
    {46, "ch19.in", "_ch19.in", 19, 3, 2},
    {47, "ch20.in", "_ch20.in", 20, 3, 2},
    {48, "ch21.in", "_ch21.in", 21, 3, 2},
    {49, "ch22.in", "_ch22.in", 22, 3, 2},
    {50, "ch23.in", "_ch23.in", 23, 3, 2},
    {51, "ch24.in", "_ch24.in", 24, 3, 2},
    {52, "ch25.in", "_ch25.in", 25, 3, 2},
    {53, "ch26.in", "_ch26.in", 26, 3, 2},
    {54, "ch27.in", "_ch27.in", 27, 3, 2},
    {55, "ch28.in", "_ch28.in", 28, 3, 2},
    {56, "ch29.in", "_ch29.in", 29, 3, 2},
    {57, "ch30.in", "_ch30.in", 30, 3, 2},
    {58, "ch31.in", "_ch31.in", 31, 3, 2},
    {59, "ch0.out", "_ch0.out", 32, 3, 2},
    {60, "ch1.out", "_ch1.out", 33, 3, 2},
    {61, "ch2.out", "_ch2.out", 34, 3, 2},
    {62, "ch3.out", "_ch3.out", 35, 3, 2},
    {63, "ch4.out", "_ch4.out", 36, 3, 2},
    {64, "ch5.out", "_ch5.out", 37, 3, 2},
    {65, "ch6.out", "_ch6.out", 38, 3, 2},
    {66, "ch7.out", "_ch7.out", 39, 3, 2},
    {67, "ch8.out", "_ch8.out", 40, 3, 2},
    {68, "ch9.out", "_ch9.out", 41, 3, 2},
    {69, "ch10.out", "_ch10.out", 42, 3, 2},
    {70, "ch11.out", "_ch11.out", 43, 3, 2},
    {71, "ch12.out", "_ch12.out", 44, 3, 2},
    {72, "ch13.out", "_ch13.out", 45, 3, 2},
    {73, "ch14.out", "_ch14.out", 46, 3, 2},
    {74, "ch15.out", "_ch15.out", 47, 3, 2},
    {75, "ch16.out", "_ch16.out", 48, 3, 2},
    {76, "ch17.out", "_ch17.out", 49, 3, 2},
    {77, "ch18.out", "_ch18.out", 50, 3, 2},
    {78, "ch19.out", "_ch19.out", 51, 3, 2},
    {79, "ch20.out", "_ch20.out", 52, 3, 2},
    {80, "ch21.out", "_ch21.out", 53, 3, 2},
    {81, "ch22.out", "_ch22.out", 54, 3, 2},
    {82, "ch23.out", "_ch23.out", 55, 3, 2},
    {83, "ch24.out", "_ch24.out", 56, 3, 2},
    {84, "ch25.out", "_ch25.out", 57, 3, 2},
    {85, "ch26.out", "_ch26.out", 58, 3, 2},
    {86, "ch27.out", "_ch27.out", 59, 3, 2},
    {87, "ch28.out", "_ch28.out", 60, 3, 2},
    {88, "ch29.out", "_ch29.out", 61, 3, 2},
    {89, "ch30.out", "_ch30.out", 62, 3, 2},
    {90, "ch31.out", "_ch31.out", 63, 3, 2},
    {91, "tcrclk", "_tcrclk", 64, 3, 2},
    {92, "EbvError", "_EbvError", 80, 3, 1},
    {93, "EbvDiff", "_EbvDiff", 81, 3, 1},
    {94, "tcr1.bit0", "_tcr1.bit0", 97, 3, 1},
    {95, "tcr2.bit0", "_tcr2.bit0", 98, 3, 1},
    {96, "AngleTick", "_AngleTick", 99, 3, 1},
    {97, "ToothTick", "_ToothTick", 100, 3, 1},
    {98, "NormalMode", "_NormalMode", 101, 3, 1},
    {99, "HighRateMode", "_HighRateMode", 102, 3, 1},
    {100, "HaltMode", "_HaltMode", 103, 3, 1},
    {101, "TprLast", "_TprLast", 104, 3, 1},
    {102, "TprHold", "_TprHold", 105, 3, 1},
    {103, "TprDummyTeeth", "_TprDummyTeeth", 106, 3, 1},
    {104, "TprIph", "_TprIph", 107, 3, 1},
    {105, "ThreadsTst", "_ThreadsTst", 112, 3, 1},
    {106, "ThreadsIdle", "_ThreadsIdle", 113, 3, 1},
    {107, "ThreadsGroupA", "_ThreadsGroupA", 114, 3, 1},
    {108, "ThreadsGroupB", "_ThreadsGroupB", 115, 3, 1},
    {109, "ThreadsGroupC", "_ThreadsGroupC", 116, 3, 1},
    {110, "ThreadsGroupD", "_ThreadsGroupD", 117, 3, 1},
    {111, "ThreadsGroupE", "_ThreadsGroupE", 118, 3, 1},
    {112, "ThreadsGroupF", "_ThreadsGroupF", 119, 3, 1},
    {113, "ThreadsGroupG", "_ThreadsGroupG", 120, 3, 1},
    {114, "ThreadsGroupH", "_ThreadsGroupH", 121, 3, 1},
    {115, "Hsr", "_Hsr", 122, 3, 1},
    {116, "Lsr", "_Lsr", 123, 3, 1},
    {117, "MrlA", "_MrlA", 124, 3, 1},
    {118, "MrlB", "_MrlB", 125, 3, 1},
    {119, "MrleA", "_MrleA", 126, 3, 1},
    {120, "MrleB", "_MrleB", 127, 3, 1},
    {121, "TdlA", "_TdlA", 110, 3, 1},
    {122, "TdlB", "_TdlB", 111, 3, 1},
    {123, "Hsr", "_Hsr", 0, 2, 1},
    {124, "Lsr", "_Lsr", 1, 2, 1},
    {125, "Mrl", "_Mrl", 2, 2, 1},
    {126, "Mrle", "_Mrle", 3, 2, 1},
    {127, "Tdl", "_Tdl", 4, 2, 1},
    {128, "HS1", "_HS1", 0, 1, 1},
    {129, "HS2", "_HS2", 1, 1, 1},
    {130, "HS3", "_HS3", 2, 1, 1},
    {131, "HS4", "_HS4", 3, 1, 1},
    {132, "HS5", "_HS5", 4, 1, 1},
    {133, "LS1", "_LS1", 5, 1, 1},
    {134, "LS2", "_LS2", 6, 1, 1},
    {135, "LS3", "_LS3", 7, 1, 1},
    {136, "LS4", "_LS4", 8, 1, 1},
    {137, "LS5", "_LS5", 9, 1, 1},
    {138, "LS6", "_LS6", 10, 1, 1},
    {139, "LS7", "_LS7", 11, 1, 1},
    {140, "CUR1_FBK", "_CUR1_FBK", 12, 1, 1},
    {141, "CUR2_FBK", "_CUR2_FBK", 13, 1, 1},
    {142, "CUR3_FBK", "_CUR3_FBK", 14, 1, 1},
    {143, "CUR4H_FBK", "_CUR4H_FBK", 15, 1, 1},
    {144, "CUR4L_FBK", "_CUR4L_FBK", 16, 1, 1},
    {145, "WAIT", "_WAIT", 19, 1, 1},
    {146, "DRVEN", "_DRVEN", 20, 1, 1},
    {147, "CLK", "_CLK", 21, 1, 1},
    {148, "RESETB", "_RESETB", 22, 1, 1},
    {149, "IRQB", "_IRQB", 23, 1, 1},
    {150, "START_EVENT", "_START_EVENT", 26, 1, 1},
    {151, "DCDCMode", "_DCDCMode", 24, 1, 1},
    {152, "BOOST_FBK", "_BOOST_FBK", 25, 1, 1},
    {153, "START1", "_START1", 32, 1, 2},
    {154, "START2", "_START2", 33, 1, 2},
    {155, "START3", "_START3", 34, 1, 2},
    {156, "START4", "_START4", 35, 1, 2},
    {157, "START5", "_START5", 36, 1, 2},
    {158, "START6", "_START6", 37, 1, 2},
    {159, "FLAG0", "_FLAG0", 38, 1, 2},
    {160, "FLAG1", "_FLAG1", 39, 1, 2},
    {161, "FLAG2", "_FLAG2", 40, 1, 2},
    {162, "CNTR1.Terminal", "_CNTR1.Terminal", 41, 1, 1},
    {163, "CNTR2.Terminal", "_CNTR2.Terminal", 42, 1, 1},
    {164, "CNTR3.Terminal", "_CNTR3.Terminal", 43, 1, 1},
    {165, "CNTR4.Terminal", "_CNTR4.Terminal", 44, 1, 1},
};

// Ties the row count in the header to the table, since RowsNumbered uses that count as its loop
// bound.
static_assert(sizeof kNodeTable / sizeof kNodeTable[0] == Tpu_Vector::NODE_TABLE_ROWS);

// Checked at compile time: each row stands at the index it names, and its node fits the four state
// words that SetNode indexes.
constexpr bool RowsNumbered() {
    for (int32_t k = 0; k < Tpu_Vector::NODE_TABLE_ROWS; ++k) {
        if (kNodeTable[k].row != k || kNodeTable[k].node < 0 || kNodeTable[k].node > 127) {
            return false;
        }
    }
    return true;
}
static_assert(RowsNumbered());

struct Keyword {
    const char* text;
    size_t length;
};
// The order must match kKeywords, because ParseText uses the table index as the id.
// KW_UNRECOGNISED is also the number of keywords and so the bound of that search.
enum Keyword_Id { KW_NODE, KW_GROUP, KW_STATE, KW_FREQUENCY, KW_WAVE, KW_END, KW_UNRECOGNISED };
constexpr Keyword kKeywords[] = {{"node", 4},      {"group", 5}, {"state", 5},
                                 {"frequency", 9}, {"wave", 4},  {"end", 3}};

// The lengths are typed by hand and compared before the text, so a wrong one would keep its
// keyword from ever matching.
constexpr bool KeywordLengthsRight() {
    for (const Keyword& k : kKeywords) {
        size_t n = 0;
        while (k.text[n]) {
            ++n;
        }
        if (n != k.length) {
            return false;
        }
    }
    return true;
}
static_assert(KeywordLengthsRight());

// Longest member name that ParseGroupCommand looks up; longer words are cut to this length first.
constexpr size_t kMaxNodeName = 63;
// Both limits are in MHz and lie slightly outside 1 Hz (1e-6) and 1 GHz (1000), so rounding cannot
// turn away a value at the very edge.
constexpr double kMinFrequency = 9.9e-7;
constexpr double kMaxFrequency = 1000.001;
// How many characters of the failing line discard quotes.
constexpr size_t kSuspiciousText = 50;

// Codes that are put in the screen's m_currentCode before the message they belong to is shown.
constexpr uint32_t kCodeNoFile = 0xFB232372;
constexpr uint32_t kCodeBadNode = 0x397FB390;
constexpr uint32_t kCodeRenamed = 0xF593BC78;
constexpr uint32_t kCodeBadGroup = 0x881DF646;
constexpr uint32_t kCodeBadState = 0x960BC041;
constexpr uint32_t kCodeBadFrequency = 0xB8087070;
constexpr uint32_t kCodeCppFailed = 0x2D3D4C66;

// Compares the characters directly, so a char with a negative value needs no cast as it would for
// isspace.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// Stops at the terminator, which is not a space. A newline does count as one, so callers that must
// stay on one line need the line terminated first.
const char* SkipSpace(const char* p) {
    while (IsSpace(*p)) {
        ++p;
    }
    return p;
}
// Gives 0 at the end of the text, which the command parsers take as a missing word.
size_t TokenLength(const char* p) {
    size_t n = 0;
    while (p[n] && !IsSpace(p[n])) {
        ++n;
    }
    return n;
}
bool IsETpuKind(int32_t kind) {
    return kind == 3 || kind == 12;
}
// Same layout as the pin state, most significant word first: node 0 is bit 0 of word 3, node 112
// is bit 16 of word 0.
void SetNode(uint32_t (&words)[4], int32_t node) {
    words[3 - node / 32] |= 1u << (node % 32);
}

} // namespace

const Vector_Node_Row* Tpu_Vector::NodeTable() {
    return kNodeTable;
}

// A node number means nothing without the kind: node 0 is "ch0.in" for kind 3, "Hsr" for kind 2
// and "HS1" for kind 1.
const Vector_Node_Row* Tpu_Vector::FindRow(int32_t node, int32_t kind) {
    for (const Vector_Node_Row& row : kNodeTable) {
        if (row.node == node && row.kind == kind) {
            return &row;
        }
    }
    return nullptr;
}

// The built-in names are entered at once, so lookups by name work before any file has been loaded.
Tpu_Vector::Tpu_Vector(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t nodeTableKind)
    : Top_Partner(manager, targetIndex, PARTNER_KIND, 0), m_kind(nodeTableKind) {
    SetPriority(PRIORITY);
    AddDefaultNodeNames();
}

Tpu_Vector::~Tpu_Vector() {
    ClearAll();
}

// Looked up anew at each call and dereferenced unchecked, so the target must exist whenever this
// is used.
Top_Target& Tpu_Vector::Target() const {
    return *GetManager().GetTarget(GetTargetIndex());
}

// Empties the name list too, default names included; Reset and re_parse therefore call
// AddDefaultNodeNames right after it.
void Tpu_Vector::ClearAll() {
    m_names.DeleteAll();
    m_groups.DeleteAll();
    m_states.DeleteAll();
    while (m_waves) {
        // The link has to be read before the wave that holds it is deleted.
        Tpu_Wave* next = m_waves->GetNext();
        delete m_waves;
        m_waves = next;
    }
    // With no wave left, a countdown of zero or more real steps would make Change run for nothing,
    // so both values return to their idle marks.
    m_countdown = NO_CHANGE;
    m_lastMinimum = NO_MINIMUM;
}

// Enters the names with the leading underscore for this kind's rows, marked as not renamed.
void Tpu_Vector::AddDefaultNodeNames() {
    for (const Vector_Node_Row& row : kNodeTable) {
        if (row.kind == m_kind) {
            AddNodeName(row.defaultName, row.node, 0);
        }
    }
}

// ---- Reset and loading ------------------------------------------------------------------------------

void Tpu_Vector::Reset(uint32_t (&pins)[4], Tpu_Sim_Scope_Data* scope) {
    m_remainder = 0.0;
    // The object goes back to its built-in names before a file is looked for, so a target without
    // a vector file still has names for its nodes.
    ClearAll();
    AddDefaultNodeNames();
    Top_Obj_Mgr& manager = GetManager();
    SetNextEventTime(manager.GetTime().GetCurrentTime());
    // Taken out of the cue first; only a successful load below puts it back.
    if (IsInTickCue()) {
        manager.RemoveFromTickCue(this);
    }
    File_Name name;
    bool isSet = false;
    if (Target().GetFileName(VECTOR_NAME, name, isSet, false) == 0 && name.path() && *name.path()) {
        File_Name full;
        full.copy(name);
        TheSettings().MakeFullPath(full);
        if (full.exists()) {
            const std::string path = name.path();
            if (re_parse(pins, scope, path.c_str()) == 0) {
                manager.AddToTickCue(this);
                return;
            }
        }
    }
    // Serves the cases of no file and of a failed load. After a successful one re_parse has
    // already reset the scope with the pins the waves were given.
    if (scope) {
        scope->Reset(pins);
    }
}

// Returns 0 only when the file has been preprocessed, read, parsed and timed. The earlier contents
// go at the start, so a failed load does not bring them back.
int32_t Tpu_Vector::re_parse(uint32_t (&pins)[4], Tpu_Sim_Scope_Data* scope, const char* fileName) {
    // The copy keeps the name usable even if the caller's pointer belongs to text that SetFileName
    // replaces.
    const std::string requested = fileName ? fileName : "";
    SetFileName(requested.c_str());
    m_line = 1;
    m_lineStart = 0;
    m_raw.reset();
    m_work.reset();
    m_textLength = 0;
    ClearAll();
    AddDefaultNodeNames();
    m_discarded = 0;
    m_cppWarnings = 0;

    File_Name file;
    if (requested.empty() || file.set(requested.c_str()) != 0) {
        // Stored before discard is called, because its report takes the file name from
        // m_shownName.
        m_shownName.set(requested.c_str());
        discard("Unable to read test vector file because the filename is not valid. ", "");
        return 1;
    }
    TheSettings().MakeFullPath(file);
    m_shownName.copy(file);
    if (!file.exists()) {
        discard("Unable to read test vector file because the file does not exist. ", "", kCodeNoFile);
        return 1;
    }

    File_Name output;
    // preprocess shows its own warning, so nothing is reported here. The lists hold no waves at
    // this point and the countdown is idle.
    if (preprocess(file, output) != 0) {
        return 1;
    }
    const int32_t readResult = m_file.read(output.path());
    // The preprocessed file is deleted whether or not the read succeeded; from here on the text
    // comes from m_file's buffer.
    output.delete_file();
    if (readResult != 0) {
        discard(
            "Unable to read test vector file. Does this file really exist? Do you have read privileges on "
            "this file?",
            m_file.message() ? m_file.message() : "");
        return 1;
    }
    // Two copies are needed: ParseText writes terminators into m_work, while m_raw stays whole so
    // that discard can quote the text at the same offset.
    m_raw = m_file.copy_buffer();
    m_work = m_file.copy_buffer();
    m_textLength = m_raw ? std::strlen(m_raw.get()) : 0;
    m_file.free_lines();
    // make_unique zeroes the single byte, so both buffers become empty strings and ParseText ends
    // at once.
    if (!m_raw || !m_work) {
        m_raw = std::make_unique<char[]>(1);
        m_work = std::make_unique<char[]>(1);
    }

    if (ParseText(pins) != 0) {
        return 1;
    }
    // Comes after parsing, since each wave's constructor is handed the pins and the scope should
    // begin with the state they leave.
    if (scope) {
        scope->Reset(pins);
    }
    // Needs the final frequency and the complete wave list, so it cannot run before ParseText is
    // through.
    RecalcTiming();
    // A first interval beyond the longest one has discarded the file: that is no successful load.
    if (m_discarded) {
        return 1;
    }
    Top_Target& target = Target();
    // Passes the duplex channel as a one-bit mask; the & 31 keeps the shift within the word, so
    // channel 5 gives 0x20.
    target.AddDuplexName(1u << (target.GetDuplexChannel() & 31));
    TheScreen().LogEntry(2, m_shownName, -1, 3, "Vector file successfully loaded");
    return 0;
}

// Returns 0 with output naming the preprocessed text, which the caller must delete. Once the file
// has been created, a failure deletes it here, because re_parse returns before reaching its own
// deletion.
int32_t Tpu_Vector::preprocess(const File_Name& vectorFile, File_Name& output) {
    // A file of its own, created exclusively, so that nothing already beside the vector file is
    // overwritten or deleted.
    File_Name wanted;
    wanted.replace_ext(vectorFile, "CPPoutput");
    std::string created;
    FILE* reserved = win::CreateTempBeside(wanted.path(), created);
    if (!reserved) {
        TheScreen().Warning("Unable to run vector file through preprocessor", "");
        return 1;
    }
    // Only the reserved name is wanted; the handle is closed before the child process gets the
    // file as its output.
    std::fclose(reserved);
    output.set(created.c_str());

    Cpp_Child_Run run(2, nullptr);
    const int32_t outcome = run.Run({}, vectorFile, output);
    if (outcome != Cpp_Child_Run::RAN) {
        output.delete_file();
        if (outcome == Cpp_Child_Run::NOT_FOUND) {
            TheScreen().Warning("Unable to run vector file through preprocessor (can't find ZELT_cpp.exe)",
                                "");
        } else if (outcome == Cpp_Child_Run::FAILED) {
            // Set before the warning is issued, so that the code accompanies this message.
            TheScreen().m_currentCode = kCodeCppFailed;
            const std::string text =
                "ZELT_CPP returned a failing exit code while processing the vector file\n" + run.Captured();
            TheScreen().Warning(text.c_str(), "");
        } else {
            TheScreen().Warning("Unable to run vector file through preprocessor", "");
        }
        return 1;
    }
    // Warnings are shown and remembered but do not stop the load.
    if (run.HasWarnings()) {
        m_cppWarnings = 1;
        const std::string text = "CPP issued warning(s) while processing the vector file\n" + run.Captured();
        TheScreen().Warning(text.c_str(), "");
    }
    return 0;
}

// Moves m_line and m_lineStart on to the line that holds position, so that a later discard reports
// it. Counting resumes at m_lineStart and only goes forward: a position two newlines further adds
// 2, an earlier one changes nothing, and a pointer outside the working text is ignored.
void Tpu_Vector::NotePosition(const char* position) {
    if (!m_work || !position) {
        return;
    }
    const char* base = m_work.get();
    if (position < base || position > base + m_textLength) {
        return;
    }
    for (const char* p = base + m_lineStart; p < position; ++p) {
        if (*p == '\n') {
            ++m_line;
            m_lineStart = static_cast<size_t>(p + 1 - base);
        }
    }
}

// Runs the commands one by one as they appear, so a group can use a new node name only after the
// node command that defines it. The first bad command ends the parse with 1; what was built before
// it stays in the lists until the next ClearAll.
int32_t Tpu_Vector::ParseText(uint32_t (&pins)[4]) {
    char* const base = m_work.get();
    char* p = base;
    while (*p) {
        // Refreshed on every turn, because discard quotes the text from this offset.
        m_lineStart = static_cast<size_t>(p - base);
        if (*p == '\n') {
            ++p;
            ++m_line;
            continue;
        }
        // Commands start in the first column; indented lines and line markers are skipped whole.
        if (IsSpace(*p) || *p == '#') {
            while (*p && *p != '\n') {
                ++p;
            }
            if (*p) {
                ++p;
                ++m_line;
            }
            continue;
        }
        const size_t length = TokenLength(p);
        int32_t id = KW_UNRECOGNISED;
        for (int32_t k = 0; k < KW_UNRECOGNISED; ++k) {
            // The lengths must agree first, so neither "nodes" nor "nod" passes for "node"; letter
            // case is ignored.
            if (kKeywords[k].length == length && Text::CompareNNoCase(p, kKeywords[k].text, length) == 0) {
                id = k;
                break;
            }
        }
        char* rest = p + length;
        // Skips blanks and tabs only, so a command without arguments does not run on into the next
        // line.
        while (*rest == ' ' || *rest == '\t') {
            ++rest;
        }

        if (id == KW_WAVE) {
            // A wave may cover several lines, so its end is the next "end" token and not the end
            // of the line.
            char* endToken = const_cast<char*>(Text::FindToken(rest, "end"));
            if (!endToken || !*endToken) {
                discard("A wave command is missing the terminating END statement.", "");
                return 1;
            }
            int32_t lines = 0;
            // Newlines are counted from the start of the command to the END token, to bring the
            // line number up to date after the wave.
            for (const char* q = p; q < endToken; ++q) {
                lines += *q == '\n';
            }
            // Steps over the three letters of "end", and is taken before the token's first letter
            // is overwritten with the terminator.
            char* after = endToken + 3;
            *endToken = '\0';
            const int32_t line = m_line;
            // Built with the current head of the list, and made the head only when it reports no
            // error; a failed wave is deleted and m_waves stays as it was.
            auto* wave = new Tpu_Wave(pins, *this, m_waves, rest);
            if (wave->IsError()) {
                delete wave;
                return 1;
            }
            m_waves = wave;
            m_line = line + lines;
            while (*after && *after != '\n') {
                ++after;
            }
            if (*after) {
                ++after;
                ++m_line;
            }
            p = after;
            continue;
        }

        // The other commands take one line each. It is terminated in place because the parsers'
        // SkipSpace would otherwise cross the newline.
        char* lineEnd = rest;
        while (*lineEnd && *lineEnd != '\n') {
            ++lineEnd;
        }
        // Must be read before the terminator goes in, as afterwards a line end and the end of the
        // text look the same.
        const bool more = *lineEnd != '\0';
        *lineEnd = '\0';
        switch (id) {
        case KW_NODE: {
            const char* detail = "";
            // The default code for a bad node command; ParseNodeCommand replaces it where it has a
            // more exact one.
            uint32_t code = kCodeBadNode;
            if (ParseNodeCommand(rest, detail, code) != 0) {
                discard("A bad node command has been encountered.", detail, code);
                return 1;
            }
            break;
        }
        case KW_GROUP:
            if (ParseGroupCommand(rest) != 0) {
                discard("A bad group command has been encountered.", "", kCodeBadGroup);
                return 1;
            }
            break;
        case KW_STATE:
            if (add_state(rest) != 0) {
                discard("A bad state command has been encountered.", "", kCodeBadState);
                return 1;
            }
            break;
        case KW_FREQUENCY:
            if (ParseFrequency(rest) != 0) {
                discard("outside the allowed range of 1 Hz to 1 GHz has been encountered.\nThe frequency is "
                        "expressed in MHz such that 10.0 is actually 10 MHz.",
                        "", kCodeBadFrequency);
                return 1;
            }
            break;
        // An END standing alone is accepted and does nothing.
        case KW_END:
            break;
        default:
            discard("An unrecognized test vector command has been encountered.", "");
            return 1;
        }
        p = more ? lineEnd + 1 : lineEnd;
        if (more) {
            ++m_line;
        }
    }
    return 0;
}

// Expects a new name and then a channel name: for kind 2, "Crank ch3" finds the row of ch3 and
// names node 115 "Crank". Words after these two are not looked at. On failure detail holds the
// reason that discard shows.
int32_t Tpu_Vector::ParseNodeCommand(const char* text, const char*& detail, uint32_t& code) {
    const char* name = SkipSpace(text);
    const size_t nameLength = TokenLength(name);
    const char* channel = SkipSpace(name + nameLength);
    const size_t channelLength = TokenLength(channel);
    if (nameLength == 0 || channelLength == 0) {
        detail = "Syntax error in node name definition";
        return 1;
    }
    const Vector_Node_Row* found = nullptr;
    for (const Vector_Node_Row& row : kNodeTable) {
        // The comparison covers only channelLength characters, so without the length test "ch1"
        // would be taken for "ch1.in".
        if (row.kind == m_kind && std::strlen(row.channelName) == channelLength &&
            Text::CompareNNoCase(row.channelName, channel, channelLength) == 0) {
            found = &row;
            break;
        }
    }
    if (!found) {
        detail = "Invalid channel name";
        return 1;
    }
    for (auto* entry = static_cast<VectorNodeName*>(m_names.First()); entry; entry = entry->Next()) {
        if (entry->GetNode() == found->node) {
            if (entry->IsRenamed()) {
                detail = "This node has already been renamed";
                code = kCodeRenamed;
                return 1;
            }
            break;
        }
    }
    AddNodeName(name, found->node, 1);
    return 0;
}

// Takes a group name and then its member nodes by name. The group is entered only when each member
// is good, so a bad command leaves an earlier group of that name in place.
int32_t Tpu_Vector::ParseGroupCommand(const char* text) {
    const char* p = SkipSpace(text);
    const size_t nameLength = TokenLength(p);
    if (nameLength == 0) {
        return 1;
    }
    // The unique_ptr frees the unfinished group on the early returns; release() later hands it to
    // the list.
    auto group = std::make_unique<Tpu_Group>(p);
    p = SkipSpace(p + nameLength);
    while (*p) {
        const size_t length = TokenLength(p);
        char name[kMaxNodeName + 1];
        // Cuts only the copy used for the lookup; p still moves on by the full length, so the rest
        // of a long word is not read as another member.
        const size_t kept = length < kMaxNodeName ? length : kMaxNodeName;
        std::memcpy(name, p, kept);
        name[kept] = '\0';
        // An unknown name is refused like any other bad member, never dropped.
        const int32_t node = FindNode(name);
        // The test for a negative number comes first, because IsValidNode reports an internal
        // error for a node without a table row. Nodes with a drive class other than 2 are refused,
        // so "_ThreadsGroupA" cannot be a member.
        if (node < 0 || !IsValidNode(node) || group->AddNode(node) != 0) {
            return 1;
        }
        p = SkipSpace(p + length);
    }
    // The name is asked of the new object, as the text it was made from still carries the rest of
    // the command. A redefinition replaces the older group.
    RemoveGroup(group->GetName());
    m_groups.InsertSorted(group.release());
    return 0;
}

// Takes a name and a run of 0 and 1 characters. The pattern is parsed before the old state is
// removed, so a bad command does not cost an existing state.
int32_t Tpu_Vector::add_state(const char* text) {
    const char* p = SkipSpace(text);
    const size_t nameLength = TokenLength(p);
    if (nameLength == 0) {
        return 1;
    }
    auto state = std::make_unique<Tpu_State>(p);
    if (state->ParseBits(SkipSpace(p + nameLength)) != 0) {
        return 1;
    }
    RemoveState(state->GetName());
    m_states.InsertSorted(state.release());
    return 0;
}

int32_t Tpu_Vector::ParseFrequency(const char* text) {
    const double value = std::strtod(text, nullptr);
    // Written as a negated range test so that a NaN fails as well. Text without a number gives 0
    // from strtod and is refused too.
    if (!(value >= kMinFrequency && value <= kMaxFrequency)) {
        return 1;
    }
    m_frequency = value;
    // The carried fraction was counted in steps at the old frequency and has no meaning at the new
    // one.
    m_remainder = 0.0;
    return 0;
}

// Reports a bad file and stops its playback. The lists are left as they are; m_discarded keeps
// ScheduleNextChange from starting the countdown again.
void Tpu_Vector::discard(const char* message, const char* detail, uint32_t code) {
    m_discarded = 1;
    m_countdown = NO_CHANGE;
    char start[kSuspiciousText + 1] = "";
    // At the end of the text there is nothing to quote, and start stays empty.
    if (m_raw && m_lineStart < m_textLength) {
        std::strncpy(start, m_raw.get() + m_lineStart, kSuspiciousText);
        // strncpy writes no terminator when 50 or more characters follow, so it is added here.
        start[kSuspiciousText] = '\0';
    }
    if (code != 0) {
        TheScreen().m_currentCode = code;
    }
    // The setting governs only the warning; the log entry at the end is written in either case.
    if (TheSettings().is(ALERT_ON_VECTOR_LOAD_FAILURE)) {
        const char* shown = m_shownName.path() ? m_shownName.path() : "";
        // The first call, without a buffer, only measures. The second must use the same format and
        // arguments, or the measured size would not fit its text.
        const int size = std::snprintf(nullptr, 0,
                                       "%s %s\r\nACTION TAKEN:  the test vector file is being discarded.\r\n"
                                       "VECTOR FILE: %s\r\nFILE LINE:   %d\r\nSTART OF SUSPICIOUS TEXT:\r\n"
                                       "   %s\r\n",
                                       message, detail ? detail : "", shown, m_line, start);
        std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
        // The extra one is the terminator's place, which std::string keeps behind its last
        // character.
        std::snprintf(text.data(), text.size() + 1,
                      "%s %s\r\nACTION TAKEN:  the test vector file is being discarded.\r\n"
                      "VECTOR FILE: %s\r\nFILE LINE:   %d\r\nSTART OF SUSPICIOUS TEXT:\r\n   %s\r\n",
                      message, detail ? detail : "", shown, m_line, start);
        TheScreen().Warning(text.c_str(), "");
    }
    TheScreen().LogEntry(2, m_shownName, m_line - 1, 1, message);
}

// ---- Timing -----------------------------------------------------------------------------------------

void Tpu_Vector::RecalcTiming() {
    RecalcTiming(Target().GetClockPeriod());
}

// The period is in femtoseconds, and one step spans two clock periods. A period of 10,000,000
// gives 0.01 microseconds, so at 1 MHz one vector period takes 1.0 / 0.02 = 50 steps.
void Tpu_Vector::RecalcTiming(uint32_t clockPeriod) {
    const double microseconds = static_cast<double>(clockPeriod) * 1e-9;
    // Guards the division below. As the period is a whole number and 1 already gives 1e-9, only
    // zero is caught.
    if (microseconds <= 1e-12) {
        TheScreen().FatalInternalError(
            "An abnormally small CPU clock period was detected which could cause a divide by zero error.",
            "");
    }
    m_stepsPerPeriod = (1.0 / m_frequency) / (2.0 * microseconds);
    m_remainder = 0.0;
    // Starts a fresh countdown from the waves' remaining counts at the new rate; steps already
    // counted towards the next change are not carried over.
    ScheduleNextChange();
}

// Finds the smallest remaining count among the active waves and turns it into whole steps. No
// active wave, or a discarded file, leaves the countdown idle.
void Tpu_Vector::ScheduleNextChange() {
    uint32_t minimum = NO_MINIMUM;
    for (const Tpu_Wave* wave = m_waves; wave; wave = wave->GetNext()) {
        if (wave->IsActive() && wave->RemainingCount() < minimum) {
            minimum = wave->RemainingCount();
        }
    }
    // Kept for Change, which has to advance the waves by the same count that this interval was
    // made from.
    m_lastMinimum = minimum;
    if (minimum == NO_MINIMUM || m_discarded) {
        m_countdown = NO_CHANGE;
        return;
    }
    const double x = static_cast<double>(minimum) * m_stepsPerPeriod + m_remainder;
    if (x > MAX_INTERVAL) {
        discard("The test vector frequency must be setup such that a state change occurs more than once per "
                "4,294,967,295 CPU clock periods.",
                "");
        return;
    }
    // Rounds up to the first whole step beyond x, and the overshoot is carried as a remainder from
    // -1 to just under 0. With 2.5 steps per count the intervals are 3, 3 and 2, so changes fall
    // on steps 3, 6 and 8 for ideal times of 2.5, 5 and 7.5, and the error never builds up.
    const auto steps = static_cast<uint64_t>(x + 1.0);
    m_countdown = steps;
    m_remainder = x - static_cast<double>(steps);
}

// Loops because an interval can come out as zero steps: at 0.25 steps per count the first takes 1
// step and leaves -0.75, so the next x is -0.5 and rounds to 0. Such changes all belong to the
// same step.
void Tpu_Vector::Change(uint32_t (&pins)[4]) {
    while (m_countdown == 0) {
        if (m_discarded) {
            m_countdown = NO_CHANGE;
            return;
        }
        // Every active wave moves on by this one count, so those with longer waits stay in step
        // with the nearest one.
        const uint32_t elapsed = m_lastMinimum;
        for (Tpu_Wave* wave = m_waves; wave; wave = wave->GetNext()) {
            if (wave->IsActive()) {
                wave->Advance(elapsed, pins);
            }
        }
        // Must follow the loop over the waves, since it reads their new remaining counts and
        // overwrites m_lastMinimum.
        ScheduleNextChange();
    }
}

// Lets a caller see how far it may run before the pins change; NO_CHANGE means that no change is
// due at all.
uint64_t Tpu_Vector::StepsToNextChange() const {
    return m_discarded || m_lastMinimum == NO_MINIMUM ? NO_CHANGE : m_countdown;
}

// Takes n steps at once by jumping from change to change. With n at 10 and a countdown of 4, the
// change at step 4 is made and the other 6 steps count against the new interval.
void Tpu_Vector::StepMany(uint64_t n, uint32_t (&pins)[4]) {
    while (n > 0) {
        if (StepsToNextChange() == NO_CHANGE) {
            return;
        }
        // Strictly less: when n equals the countdown, the change falls on the last of these steps
        // and is made in this call.
        if (n < m_countdown) {
            m_countdown -= n;
            return;
        }
        n -= m_countdown;
        m_countdown = 0;
        // Returns with a countdown above zero, so each further turn uses up at least one step and
        // the loop ends.
        Change(pins);
    }
}

// ---- Partner ----------------------------------------------------------------------------------------

int32_t Tpu_Vector::vtp_GetFileName(File_Name& name, bool makeRelative) {
    bool isSet = false;
    Target().GetFileName(VECTOR_NAME, name, isSet, makeRelative);
    return 0;
}

// A null text is stored as an empty name.
int32_t Tpu_Vector::SetFileName(const char* text) {
    return Target().SetFileName(VECTOR_NAME, text ? text : "");
}

void Tpu_Vector::vtp_Tick(int32_t& /*stopReason*/, uint8_t& keep, int32_t& cost) {
    keep = 0;
    cost = 100;
}

// ---- Node names -------------------------------------------------------------------------------------

int32_t Tpu_Vector::FindNode(const char* name) const {
    const auto* entry = static_cast<const VectorNodeName*>(m_names.Find(name));
    // Gives -1 for an unknown name, which ParseGroupCommand tests for; node_by_name turns it into
    // NO_NODE.
    return entry ? entry->GetNode() : -1;
}

int32_t Tpu_Vector::node_by_name(const char* name) const {
    const int32_t node = FindNode(name);
    return node < 0 ? NO_NODE : node;
}

const char* Tpu_Vector::GetFirstNodeName() const {
    return m_names.First() ? m_names.First()->GetName() : nullptr;
}

// The walk goes on from a name and not from a pointer, so the caller keeps no position in the
// list; nullptr ends it.
const char* Tpu_Vector::GetNextNodeName(const char* name) const {
    const Tpu_Link* next = m_names.FindNext(name);
    return next ? next->GetName() : nullptr;
}

// The first entry in list order that carries the node wins; renamed is written only when one is
// found.
const char* Tpu_Vector::GetNodeNameByNumber(int32_t node, uint8_t& renamed) const {
    for (auto* entry = static_cast<const VectorNodeName*>(m_names.First()); entry; entry = entry->Next()) {
        if (entry->GetNode() == node) {
            renamed = entry->IsRenamed();
            return entry->GetName();
        }
    }
    return nullptr;
}

// Maps a channel to its node: the same number for eTPU, where these are the input nodes, and
// channel + 112 for TPU. Other kinds have no such mapping and give 1, as does a node without a
// name.
int32_t Tpu_Vector::GetChanNodeName(int32_t channel, const char*& name, uint8_t& renamed,
                                    bool alternate) const {
    int32_t node = 0;
    if (IsETpuKind(m_kind)) {
        node = channel;
    } else if (m_kind == 2) {
        node = channel + 112;
    } else {
        return 1;
    }
    const char* found = GetNodeNameByNumber(node, renamed);
    if (!found) {
        return 1;
    }
    name = found;
    // An eTPU channel has an input and an output node 32 apart. If the input still has its default
    // name, a renamed output speaks for the channel: with node 37 renamed "Crank", channel 5 is
    // given as "Crank".
    if (alternate && IsETpuKind(m_kind) && channel >= 0 && channel <= 31 && !renamed) {
        for (auto* entry = static_cast<const VectorNodeName*>(m_names.First()); entry;
             entry = entry->Next()) {
            if (entry->GetNode() == channel + 32 && entry->IsRenamed()) {
                name = entry->GetName();
                renamed = 1;
                break;
            }
        }
    }
    return 0;
}

// Needs the exact name, letter case included, and serves only the TPU and eTPU kinds; node is left
// untouched on failure.
int32_t Tpu_Vector::LookupNodeNumber(const char* name, int32_t& node) const {
    if (!name || !(m_kind == 2 || IsETpuKind(m_kind))) {
        return 1;
    }
    for (auto* entry = static_cast<const VectorNodeName*>(m_names.First()); entry; entry = entry->Next()) {
        if (std::strcmp(entry->GetName(), name) == 0) {
            node = entry->GetNode();
            return 0;
        }
    }
    return 1;
}

// True for nodes that a group may contain. A node without a row for this kind is an internal error
// and not just a no, so callers should pass nodes taken from the name list.
bool Tpu_Vector::IsValidNode(int32_t node) const {
    const Vector_Node_Row* row = FindRow(node, m_kind);
    if (!row) {
        TheScreen().InternalError("Node num without table entry found, Tpu_Vector::IsValidNode()", "");
        return false;
    }
    return row->driveClass == 2;
}

// Gives a node a name made of the channel's name and its own table name. On kind 3 with default
// names, channel 5 and node 122 give "_ch5.in.Hsr".
int32_t Tpu_Vector::AddDuplexName(int32_t channel, int32_t node) {
    const char* channelName = nullptr;
    uint8_t renamed = 0;
    if (GetChanNodeName(channel, channelName, renamed, true) != 0) {
        return 1;
    }
    const Vector_Node_Row* row = FindRow(node, m_kind);
    if (!row) {
        return 1;
    }
    // Put together before any entry is deleted, because channelName is borrowed from an entry of
    // the same list.
    const std::string name = std::string(channelName) + "." + row->channelName;
    for (auto* entry = static_cast<VectorNodeName*>(m_names.First()); entry; entry = entry->Next()) {
        if (entry->GetNode() == node) {
            m_names.Unlink(entry);
            delete entry;
            // The loop has to stop here, since its next step would read the entry just deleted.
            break;
        }
    }
    AddNodeName(name.c_str(), node, 1);
    return 0;
}

// Replaces an entry of the same name only. An entry that has the same node under another name
// stays, so AddDuplexName unlinks that one itself.
void Tpu_Vector::AddNodeName(const char* name, int32_t node, uint8_t renamed) {
    auto* entry = new VectorNodeName(name, node, renamed);
    // Uses the name the entry has kept, as a node command passes text that still has the channel
    // behind the name.
    RemoveNodeName(entry->GetName());
    m_names.InsertSorted(entry);
}

int32_t Tpu_Vector::RemoveNodeName(const char* name) {
    return m_names.Remove(name);
}
int32_t Tpu_Vector::RemoveGroup(const char* name) {
    return m_groups.Remove(name);
}
int32_t Tpu_Vector::RemoveState(const char* name) {
    return m_states.Remove(name);
}

// On an empty list node and renamed are left as they were, so the caller must test the returned
// name first.
const char* Tpu_Vector::GetFirstNode(int32_t& node, uint8_t& renamed) const {
    const auto* entry = static_cast<const VectorNodeName*>(m_names.First());
    if (!entry) {
        return nullptr;
    }
    node = entry->GetNode();
    renamed = entry->IsRenamed();
    return entry->GetName();
}

const char* Tpu_Vector::GetNextNode(const char* name, int32_t& node, uint8_t& renamed) const {
    const auto* entry = static_cast<const VectorNodeName*>(m_names.FindNext(name));
    if (!entry) {
        return nullptr;
    }
    node = entry->GetNode();
    renamed = entry->IsRenamed();
    return entry->GetName();
}

const char* Tpu_Vector::GetFirstGroupName() const {
    return m_groups.First() ? m_groups.First()->GetName() : nullptr;
}
const char* Tpu_Vector::GetNextGroupName(const char* name) const {
    const Tpu_Link* next = m_groups.FindNext(name);
    return next ? next->GetName() : nullptr;
}
const char* Tpu_Vector::GetFirstStateName() const {
    return m_states.First() ? m_states.First()->GetName() : nullptr;
}
const char* Tpu_Vector::GetNextStateName(const char* name) const {
    const Tpu_Link* next = m_states.FindNext(name);
    return next ? next->GetName() : nullptr;
}

// The downcast holds because ParseGroupCommand puts Tpu_Group objects into this list.
Tpu_Group* Tpu_Vector::FindGroup(const char* name) const {
    return static_cast<Tpu_Group*>(m_groups.Find(name));
}

// The array belongs to the group and goes with it, so it must not be kept across a reload.
const int32_t* Tpu_Vector::GetGroupNodes(const char* groupName) const {
    const Tpu_Group* group = FindGroup(groupName);
    return group ? group->GetNodes() : nullptr;
}

int32_t Tpu_Vector::GetGroupNodeCount(const char* groupName) const {
    const Tpu_Group* group = FindGroup(groupName);
    return group ? group->GetNodeCount() : 0;
}

// Gives the low 32 bits of a longer state. An unknown name gives 0xFFFFFFFF, the same value as a
// state of 32 ones.
uint32_t Tpu_Vector::GetStateValue(const char* name) const {
    const auto* state = static_cast<const Tpu_State*>(m_states.Find(name));
    return state ? state->GetValue() : 0xFFFFFFFF;
}

int32_t Tpu_Vector::BuildStateMasks(const char* groupName, const char* stateName, uint32_t (&andMask)[4],
                                    uint32_t (&orMask)[4]) const {
    return BuildStateMasks(FindGroup(groupName), stateName, andMask, orMask);
}

// Builds the masks for pins = (pins & andMask) | orMask, which touches only the group's nodes. For
// nodes 114, 113, 112 in that order and state "101", word 0 gets the and-mask 0xFFF8FFFF and the
// or-mask 0x00050000.
int32_t Tpu_Vector::BuildStateMasks(const Tpu_Group* group, const char* stateName, uint32_t (&andMask)[4],
                                    uint32_t (&orMask)[4]) const {
    const auto* state = static_cast<const Tpu_State*>(m_states.Find(stateName));
    if (!group || !state) {
        return -1;
    }
    const int32_t count = group->GetNodeCount();
    // The state must have exactly one character per node; an empty group is refused.
    if (count < 1 || state->GetBitCount() != count) {
        return -1;
    }
    // Collected in locals, so that the caller's masks are written only on success.
    uint32_t clear[4] = {};
    uint32_t set[4] = {};
    const int32_t* nodes = group->GetNodes();
    for (int32_t i = 0; i < count; ++i) {
        // Bit 0 is the last character and goes to the last node, so both are read from the end.
        const int32_t node = nodes[count - 1 - i];
        SetNode(clear, node);
        if (state->GetBit(i)) {
            SetNode(set, node);
        }
    }
    for (int32_t k = 0; k < 4; ++k) {
        andMask[k] = ~clear[k];
        orMask[k] = set[k];
    }
    return 0;
}
