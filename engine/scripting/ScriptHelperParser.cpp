/*
 * Parses a script file into commands while keeping a stack of open files, the macros, the #ifdef
 * levels and a report. ParseFile resets this state, may run the preprocessor, pushes the first
 * file and starts the grammar. PushFile and PopFile change the top of the stack, conditions belong
 * to the file on top, and CheckAscii counts and echoes its lines. After preprocessing, one file
 * supplies all the text, and files named by line markers are stacked for their names, line numbers
 * and echo. Error and warning positions come from this stack, so its line counts must follow the
 * source.
 */
#include "engine/scripting/ScriptHelperParser.h"

#include "common/Char_Array.h"
#include "common/Replaced_File.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/scripting/BisonHelper.h"
#include "engine/scripting/Cpp_Child_Run.h"
#include "engine/scripting/Settings.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"

#include <cctype>
#include <cstring>

namespace {

// Macros every file of a kind sees, besides those of the settings.
struct Predefined_Macro {
    // Must equal the row's position in the table; CheckTables stops the program otherwise.
    int32_t row;
    const char* text;
    // The script kind that gets this macro; AddPredefinedMacros compares it with the parser's own
    // kind.
    int32_t kind;
};

constexpr Predefined_Macro kPredefinedMacros[] = {
    {0, "#define CFSR0 ((U16 *) 0x0C)", 4},  {1, "#define CFSR1 ((U16 *) 0x0E)", 4},
    {2, "#define CFSR2 ((U16 *) 0x10)", 4},  {3, "#define CFSR3 ((U16 *) 0x12)", 4},
    {4, "#define HSQR  ((U32 *) 0x014)", 4}, {5, "#define HSQR0 ((U16 *) 0x014)", 4},
    {6, "#define HSQR1 ((U16 *) 0x016)", 4}, {7, "#define HSRR  ((U32 *) 0x018)", 4},
    {8, "#define HSRR0 ((U16 *) 0x018)", 4}, {9, "#define HSRR1 ((U16 *) 0x01A)", 4},
    {10, "#define CPR  ((U32 *) 0x01C)", 4}, {11, "#define CPR0 ((U16 *) 0x01C)", 4},
    {12, "#define CPR1 ((U16 *) 0x01e)", 4}, {13, "#define ETPU1 MPC5554_B_1", 1},
    {14, "#define ETPU2 MPC5554_B_2", 1},
};

// The width of 5 pads END to the length of START, so the two lines of a pair line up.
constexpr const char* kParseHeader = "*******************      %5s OF PARSE REPORT    ********************\n";
constexpr const char* kCppHeader = "**************           %5s OF CPP REPORT           ***************\n";
constexpr const char* kFileHeader = "*********                %5s OF FILE PARSE                **********\n";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
// The cast is needed because isspace is undefined for negative values, which a char above 0x7F can
// have. Line ends count as white here but not in IsBlank.
bool IsWhite(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The file as text mode gives it: CR LF line ends become LF.
bool ReadText(const File_Name& file, std::string& out) {
    FILE* in = file.open("rb");
    if (!in) {
        return false;
    }
    out.clear();
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        out.append(buffer, n);
    }
    // The error state has to be read before fclose, which ends the stream.
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) {
        return false;
    }
    // Compacts in place, which works because the write position cannot pass the read position. The
    // four characters a, CR, LF, b become three; a CR without an LF after it is kept.
    size_t to = 0;
    for (size_t from = 0; from < out.size(); ++from) {
        if (out[from] == '\r' && from + 1 < out.size() && out[from + 1] == '\n') {
            continue;
        }
        out[to++] = out[from];
    }
    out.resize(to);
    return true;
}

} // namespace

ScriptHelperParser::ScriptHelperParser(int32_t scriptKind, int32_t usePreprocessor, const char* name,
                                       int32_t number, int32_t defaultTarget)
    : TopScriptHelper(scriptKind, defaultTarget), m_usePreprocessor(usePreprocessor ? 1 : 0),
      m_scanner(*this) {
    if (name) {
        // The extra 64 bytes cover 19 characters of fixed text, a number of up to 11 characters
        // and the terminator.
        const size_t size = std::strlen(name) + 64;
        m_nameMacro = std::make_unique<char[]>(size);
        std::snprintf(m_nameMacro.get(), size, "#define _ORVANTA_%s_ %d", name, number);
        // Upper-cases what follows the directive and leaves the word #define alone: name "sim1"
        // with number 2 gives "#define _ORVANTA_SIM1_ 2".
        for (char* p = m_nameMacro.get() + std::strlen("#define"); *p; ++p) {
            *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        }
    }
    // A function-local static, so the tables are checked when the first parser is built and not
    // again for later ones.
    static const bool checked = (CheckTables(), true);
    (void)checked;
}

ScriptHelperParser::~ScriptHelperParser() {
    // Another parser may have become the current one since; its registration must not be cleared
    // from here.
    if (BisonHelper::Current() == this) {
        BisonHelper::SetCurrent(nullptr);
    }
    CloseFiles();
    Clear();
}

// ---- Tables ---------------------------------------------------------------------------------------

void ScriptHelperParser::CheckTables(std::span<const Script_Command_Row> commands,
                                     std::span<const Enum_Row> enums) {
    CheckEnumTables(enums);
    // The flag ends both loops at the first misplaced row, so a bad table gives one message. Ids
    // must equal positions because LookupScriptCommandStr indexes the table by id.
    bool good = commands.size() == static_cast<size_t>(kScriptCommandCount);
    for (size_t i = 0; good && i < commands.size(); ++i) {
        good = commands[i].id == static_cast<int32_t>(i);
    }
    for (size_t i = 0; good && i < std::size(kPredefinedMacros); ++i) {
        good = kPredefinedMacros[i].row == static_cast<int32_t>(i);
    }
    if (!good) {
        TheScreen().Unrecoverable("Bad table ScriptHelperParser::CheckTables", "");
    }
}

const char* ScriptHelperParser::LookupScriptCommandStr(int32_t id) {
    if (id < 0 || id >= kScriptCommandCount) {
        TheScreen().FatalInternalError("bad script command, ScriptHelperParser::LookupScriptCommandStr()",
                                       "");
    }
    return g_scriptCommandTable[id].name;
}

const char* ScriptHelperParser::LookupEnumStr(uint32_t type, uint32_t value) const {
    return ::LookupEnumStr(type, value, m_scriptKind);
}

// Returns 0 when the value may stay as it is and 1 when it was changed. A type without a range row
// is an internal error and sets the value to 0.
int32_t ScriptHelperParser::WarnAndClipIfConstantOutOfRange(TopScriptHelper* helper, uint32_t type,
                                                            uint32_t& value, bool direct, int32_t argIndex) {
    if (const Script_Arg_Range* range = FindArgRange(type)) {
        // The bits above the limit. With limit 0xFF they are 0xFFFFFF00, so 0xFFFFFFFE, which is
        // -2, passes where negatives are allowed because all of them are set. 0x123 fails and is
        // masked to 0x23.
        const uint32_t above = ~range->limit;
        if (value <= range->limit || (range->negatives && (value & above) == above)) {
            return 0;
        }
        // A direct caller gets the warning on the screen, otherwise the helper puts it in its
        // report. With neither, the value is clipped without a message.
        if (direct) {
            char detail[64];
            std::snprintf(detail, sizeof detail, "value 0x%x\n", value);
            TheScreen().Warning("Constant out of range: ", detail);
        } else if (helper) {
            helper->ReportWarning("Constant out of range", "", argIndex, 1);
        }
        value &= range->limit;
        return 1;
    }
    TheScreen().InternalError("ScriptHelperParser::WarnAndClipIfConstantOutOfRange()", "");
    value = 0;
    return 1;
}

// ---- Parse run ------------------------------------------------------------------------------------

int32_t ScriptHelperParser::ParseFile(const File_Name& scriptFile, const File_Name& reportFile,
                                      FILE* reportStream) {
    // One parser can be used for several files, so all that an earlier parse left behind is reset
    // before anything can report or push.
    Clear();
    CloseFiles();
    m_lastErrorLine = -1;
    m_lastWarningLine = -1;
    m_lastErrorFile.reset();
    m_lastWarningFile.reset();
    m_echoLine[0] = 0;
    m_errorCount = 0;
    m_firstErrorLine = -1;
    m_warningCount = 0;
    m_uncountedWarnings = 0;
    m_preprocessed = 0;
    m_markerPending = 0;
    m_firstLinePending = 0;
    m_filesOpened = 0;
    m_scriptFile.copy(scriptFile);
    m_scanner.Reset();
    // Registers this parser as the current one; each way out below clears the registration again.
    BisonHelper::SetCurrent(this);

    Replaced_File ownReport;
    // A stream passed in belongs to the caller and is only written to. The report is opened and
    // committed here when none was given.
    FILE* report = reportStream ? reportStream : ownReport.Open(reportFile.path());
    if (!report) {
        TheScreen().Warning("Unable to open script report file", reportFile.path());
        BisonHelper::SetCurrent(nullptr);
        return 1;
    }
    m_report = report;
    m_cppOutput.reset();
    m_cppShown.reset();
    // Once the report is open, each exit goes through this, so that the temporary preprocessor
    // output, the report and the registration are settled in one place.
    auto finish = [&](int32_t result) {
        if (m_cppOutput.is_set()) {
            // Kept under the name a lone run gives it when the user has a reason to read it.
            win::DropInterruptFile(m_cppOutput.path());
            // The output is kept when preprocessing succeeded and the parse had an error, a
            // counted warning or a failing result. One warning is enough to rename it to the shown
            // name; with none of these, or when the rename fails, it is deleted.
            if (!m_preprocessed || (!m_errorCount && !m_warningCount && result == 0) ||
                !win::ReplaceFile(m_cppOutput.path(), m_cppShown.path())) {
                m_cppOutput.delete_file();
            }
        }
        // Cleared before the commit, because messages can still be reported after the parse and
        // must not go to a closed stream.
        m_report = nullptr;
        if (!reportStream && !ownReport.Commit()) {
            TheScreen().Warning("Unable to open script report file", reportFile.path());
        }
        BisonHelper::SetCurrent(nullptr);
        return result;
    };

    std::fprintf(report, kParseHeader, "START");
    std::fprintf(report, "FILE:  %s\n", m_scriptFile.path());

    // The macros are rebuilt for each parse, so definitions of an earlier script do not carry
    // over. They must be in place before the preprocessor runs, which receives them as options.
    m_defines.clear();
    AddPredefinedMacros();

    if (m_usePreprocessor && TheSettings().is(IDE_USE_GNU_CPP)) {
        std::fprintf(report, kCppHeader, "START");
        // A file of this run's own: runs of one script at the same time must not read each other's.
        m_cppShown.replace_ext(m_scriptFile, "CPPoutput");
        std::string created;
        FILE* reserved = win::CreateTempBeside(m_cppShown.path(), created);
        if (!reserved) {
            TheScreen().Warning("Unable to run script through preprocessor", "");
            return finish(1);
        }
        // The open only reserved a unique name. The stream is closed so that the preprocessor can
        // write the file by that name.
        std::fclose(reserved);
        m_cppOutput.set(created.c_str());
        win::AddInterruptFile(created.c_str());
        uint8_t warnings = 0;
        if (RunPreprocessor(m_scriptFile, m_cppOutput, warnings) != 0) {
            std::fputs("   CPP FAILED; see error report above; FIX THESE ERRORS FIRST\n", report);
            TheScreen().Warning(
                "Unable to successfully C preprocess (see .Report file for details) script file\n",
                m_scriptFile.path());
            return finish(1);
        }
        // Set before PushFile, which treats files differently once the text is preprocessed, and
        // only after success, so that finish deletes the output of a failed run.
        m_preprocessed = 1;
        std::fprintf(report, kCppHeader, "END");
        m_markerPending = 0;
        // However many warnings the preprocessor gave, they add one to the count. That is enough
        // to bring up the summary and to keep the output.
        if (warnings) {
            ++m_warningCount;
        }
        // The scanner reads the preprocessor output, while the second name supplies the original
        // lines for the echo in the report.
        PushFile(m_cppOutput.path(), m_scriptFile.path());
    } else {
        PushFile(m_scriptFile.path(), nullptr);
    }

    if (!m_files) {
        TheScreen().Warning("Unable to open script file", m_scriptFile.path());
        return finish(1);
    }

    ScriptParse();
    ResetCommand();
    if (m_errorCount || m_warningCount) {
        char text[3 * File_Name::BUFFER_SIZE];
        std::snprintf(
            text, sizeof text,
            "%d errors and %d warnings encountered during load of script file %s\nSee report file %s for "
            "details",
            m_errorCount, m_warningCount, m_scriptFile.path(), reportFile.path());
        if (TheScreen().GetForm() != Screen_Form::Library) {
            TheScreen().Warning(text, "");
        }
    }

    // A parse that stops early can leave files on the stack. They are dropped here without the END
    // lines that PopFile would write.
    CloseFiles();
    std::fprintf(report, kParseHeader, "END");
    return finish(m_errorCount ? 1 : 0);
}

void ScriptHelperParser::AddPredefinedMacros() {
    // A range test, so it depends on how the kinds are numbered: a kind placed between these two
    // gets the settings' macros as well.
    if (m_scriptKind >= script_kind::SIM33816 && m_scriptKind <= script_kind::TEST_BED) {
        if (m_nameMacro) {
            AddDefine(m_nameMacro.get());
        }
        // The engine library is the one program whose sink hands messages to a host.
        if (TheScreen().GetForm() == Screen_Form::Library) {
            AddDefine("#define _ORVANTA_LOOM_KIT_ 1");
        }
        AddDefine("#define _ORVANTA_SCRIPT_ 1");
        if (TheSettings().IsAutoRun()) {
            AddDefine("#define _ORVANTA_AUTO_RUN_ 1");
        }
        int32_t position = 0;
        const char* text = nullptr;
        const String_List& defines = TheSettings().GetScriptDefines();
        defines.first(position);
        while (defines.next(position, text) == 0) {
            // Passed on unchanged. AddDefine skips the first word, so an entry has to begin with a
            // directive word such as #define.
            AddDefine(text);
        }
    } else if (m_scriptKind == script_kind::BUILD_SCRIPT) {
        int32_t position = 0;
        const char* text = nullptr;
        const String_List& defines = TheSettings().GetBuildDefineList();
        defines.first(position);
        while (defines.next(position, text) == 0) {
            // Looks for a value after the name and supplies 1 if there is none: "DEBUG" becomes
            // "#define DEBUG 1", while "LEVEL 3" becomes "#define LEVEL 3".
            const char* p = text;
            while (*p && !IsWhite(*p)) {
                ++p;
            }
            while (IsWhite(*p)) {
                ++p;
            }
            const std::string line = std::string("#define ") + text + (*p ? "" : " 1");
            AddDefine(line.c_str());
        }
    }
    for (const Predefined_Macro& macro : kPredefinedMacros) {
        if (macro.kind == m_scriptKind) {
            AddDefine(macro.text);
        }
    }
}

int32_t ScriptHelperParser::RunPreprocessor(const File_Name& scriptFile, const File_Name& outputFile,
                                            uint8_t& warnings) {
    std::vector<std::string> options;
    int32_t position = 0;
    String_Object* object = nullptr;
    const char* name = nullptr;
    m_defines.first(position);
    while (m_defines.next_object(position, object, &name) == 0) {
        const auto* replacement = static_cast<const Char_Array*>(object);
        const char* text = replacement && replacement->text() ? replacement->text() : "";
        // Macro LEVEL with text 3 becomes -D=LEVEL=3, and a macro without text ends at the second
        // equals sign.
        options.push_back(std::string("-D=") + (name ? name : "") + "=" + text);
    }
    Cpp_Child_Run run(1, m_report);
    if (run.Run(options, scriptFile, outputFile) != Cpp_Child_Run::RAN) {
        TheScreen().Warning("Unable to run script through preprocessor", "");
        return 1;
    }
    // The flag is set but not cleared here, so the caller has to start it at 0.
    if (run.HasWarnings()) {
        warnings = 1;
        TheScreen().Warning("CPP issued warning(s): please check .Report file for details", "");
    }
    return 0;
}

// ---- Defines and conditions -----------------------------------------------------------------------

void ScriptHelperParser::AddDefine(const char* text) {
    // Skips the first word, whatever it is, and takes the rest as name and text. "#define SIZE 10
    // // bytes" gives the name SIZE and the text "10 " with its trailing blank.
    const char* p = text ? text : "";
    while (IsBlank(*p)) {
        ++p;
    }
    while (*p && !IsWhite(*p)) {
        ++p;
    }
    while (IsBlank(*p)) {
        ++p;
    }
    const std::string definition = p;
    // Tested before the comment is cut off, so a long comment counts towards the limit too.
    if (definition.size() >= kMaxDefinition) {
        ReportError("Definition exceeds maximum characters", "", -1);
        return;
    }
    const std::string cut = definition.substr(0, definition.find("//"));
    size_t nameEnd = 0;
    while (nameEnd < cut.size() && !IsWhite(cut[nameEnd])) {
        ++nameEnd;
    }
    const std::string name = cut.substr(0, nameEnd);
    if (name.empty()) {
        ReportError("No definition found after #define", "", -1);
        return;
    }
    size_t start = nameEnd;
    while (start < cut.size() && IsBlank(cut[start])) {
        ++start;
    }
    const std::string replacement = cut.substr(start);
    if (replacement == name) {
        ReportError("A #define text matched its replacement text\n", "", -1);
        return;
    }
    // The first definition stays in force; a second one for the same name is an error even if its
    // text is the same.
    if (m_defines.find(name.c_str(), nullptr) == 0) {
        ReportError("Definition already exists", "", -1);
        return;
    }
    const Char_Array object(replacement.c_str());
    m_defines.add(name.c_str(), &object, String_List::ADD_BACK);
    if (m_report) {
        std::fprintf(m_report, "   DEFINE:: %s\n", definition.c_str());
    }
}

// Null means not defined, while an empty string means defined without text. IsDefined relies on
// this difference.
const char* ScriptHelperParser::FindMacro(const char* name) const {
    String_Object* object = nullptr;
    if (!name || m_defines.find(name, &object) != 0 || !object) {
        return nullptr;
    }
    const char* text = static_cast<const Char_Array*>(object)->text();
    return text ? text : "";
}

// Looks at the first word and ignores what follows it, so a comment after the name does no harm.
// An empty text is not defined.
bool ScriptHelperParser::IsDefined(const char* text) const {
    const char* p = text ? text : "";
    while (IsWhite(*p)) {
        ++p;
    }
    const char* end = p;
    while (*end && !IsWhite(*end)) {
        ++end;
    }
    return end != p && FindMacro(std::string(p, end).c_str()) != nullptr;
}

void ScriptHelperParser::PushCondition(uint8_t condition) {
    if (!m_files) {
        return;
    }
    Script_Condition level;
    level.condition = condition ? 1 : 0;
    // A level counts as enclosed by active text only if the level around it is active itself.
    // Inside a false #ifdef, a true one gets condition 1 but enclosing 0, and its text stays
    // skipped.
    if (!m_files->conditions.empty()) {
        const Script_Condition& outer = m_files->conditions.back();
        level.enclosing = (outer.condition && outer.enclosing) ? 1 : 0;
    }
    m_files->conditions.push_back(level);
}

// The result tells whether the text after the #else is to be read. In a skipped region it is 0 for
// both branches, because enclosing stays 0. A stray or repeated #else also gives 0 and changes no
// level.
uint8_t ScriptHelperParser::ToggleCondition() {
    if (!m_files || m_files->conditions.empty()) {
        ReportWarning("An orphin #else has been encountered ", "", -1, 1);
        return 0;
    }
    Script_Condition& level = m_files->conditions.back();
    if (level.elseSeen) {
        ReportWarning("Multiple sequential #else preprocessor directives have been encountered ", "", -1, 1);
        return 0;
    }
    level.condition = level.condition ? 0 : 1;
    level.elseSeen = 1;
    return (level.condition && level.enclosing) ? 1 : 0;
}

// The result tells whether the text after the #endif is to be read. It is 1 once no level is left,
// and also for an unmatched #endif, so that the parse goes on.
uint8_t ScriptHelperParser::PopCondition() {
    if (!m_files || m_files->conditions.empty()) {
        ReportWarning(
            "An #endif preprocessor directive has been encountered without a matching and previously "
            "defined #ifdef",
            "", -1, 1);
        return 1;
    }
    m_files->conditions.pop_back();
    if (m_files->conditions.empty()) {
        return 1;
    }
    const Script_Condition& level = m_files->conditions.back();
    return (level.condition && level.enclosing) ? 1 : 0;
}

// ---- Files ----------------------------------------------------------------------------------------

void ScriptHelperParser::SetIncludeFence(const char* folder) {
    // Cleared first: a null or empty folder removes the fence, and PushFile then makes no folder
    // test.
    m_fence.clear();
    if (!folder || !*folder) {
        return;
    }
    m_fence = win::GetFullPathName(folder);
    // InsideFence compares with the part of a path before its last slash, so the fence must not
    // end in one: "/w/inc/" becomes "/w/inc".
    while (m_fence.size() > 1 && m_fence.back() == '/') {
        m_fence.pop_back();
    }
    if (m_fence.empty()) {
        // A fence that cannot be resolved lets nothing through.
        m_fence = "\n";
    }
}

bool ScriptHelperParser::InsideFence(const File_Name& file) const {
    const std::string path = win::GetFullPathName(file.path());
    const size_t slash = path.find_last_of('/');
    // Accepts files directly in the folder but not in its subfolders. With fence "/w/inc", of
    // length 6, "/w/inc/a.h" has its last slash at 6 and passes; "/w/inc/sub/b.h" has it at 10 and
    // fails.
    return slash != std::string::npos && path.compare(0, slash, m_fence) == 0 && slash == m_fence.size() &&
           slash + 1 < path.size();
}

// The end of the chain is the file pushed first. Relative includes are resolved against it and
// GetTopLine reports its line. Null when no file is open.
const FileStack* ScriptHelperParser::Outermost() const {
    const FileStack* file = m_files.get();
    while (file && file->next) {
        file = file->next.get();
    }
    return file;
}

int32_t ScriptHelperParser::Depth() const {
    int32_t depth = 0;
    for (const FileStack* file = m_files.get(); file; file = file->next.get()) {
        ++depth;
    }
    return depth;
}

// Files opened by line markers have no input and are passed over, so scanning goes on in the
// preprocessor output below them.
Script_Input* ScriptHelperParser::CurrentInput() const {
    for (FileStack* file = m_files.get(); file; file = file->next.get()) {
        if (file->input) {
            return file->input.get();
        }
    }
    return nullptr;
}

// Takes the nodes off one by one, so that destroying a long chain does not recurse through next.
void ScriptHelperParser::CloseFiles() {
    while (m_files) {
        std::unique_ptr<FileStack> next = std::move(m_files->next);
        m_files = std::move(next);
    }
}

// Shows the preprocessor output under the name it would be kept as, instead of its temporary one.
const char* ScriptHelperParser::ReportedName(const File_Name& file) const {
    return m_cppOutput.is_set() && std::strcmp(file.path(), m_cppOutput.path()) == 0 ? m_cppShown.path()
                                                                                     : file.path();
}

// Returns 0 with the file on top of the stack, or 1 with the error reported and the stack as it
// was.
int32_t ScriptHelperParser::PushFile(const char* name, const char* echoPath) {
    std::string given = name ? name : "";
    if (!given.empty() && given[0] == '"') {
        given = UnquoteString(given.c_str());
    }
    if (Depth() >= kMaxOpenFiles) {
        char text[128];
        std::snprintf(text, sizeof text, "Files nested more than %d deep, a file includes itself",
                      kMaxOpenFiles);
        ReportError(text, given.c_str(), -1);
        return 1;
    }
    // The depth limit alone does not bound the work: a file that includes itself twice would be
    // opened about 2 to the power n times at a depth limit of n.
    if (m_filesOpened >= kMaxFilesPerParse) {
        char text[128];
        std::snprintf(text, sizeof text, "More than %d files opened in one parse, files include each other",
                      kMaxFilesPerParse);
        ReportError(text, given.c_str(), -1);
        return 1;
    }

    File_Name file;
    bool usable = file.set(given.c_str()) == 0 && file.is_set();
    // A relative include is resolved against the outermost file, not the one that includes it. The
    // first file is used as given, because the stack is still empty. If resolving fails, the name
    // stays as it was.
    if (usable && m_files && !file.is_absolute()) {
        // Line markers name files as the preprocessor found them, from the folder it ran in.
        File_Name resolved;
        if (m_preprocessed && !echoPath) {
            resolved.copy(file);
            if (resolved.resolve_from_cwd(resolved) == 0) {
                file.copy(resolved);
            }
        } else if (resolved.make_absolute(Outermost()->name, file) == 0) {
            file.copy(resolved);
        }
    }
    // The first file is exempt from the fence. A file outside it gets the same message as one that
    // cannot be opened.
    if (usable && m_files && !m_fence.empty() && !InsideFence(file)) {
        usable = false;
    }
    std::string text;
    if (!usable || !ReadText(file, text)) {
        ReportError("Unable to open file", given.c_str(), -1);
        return 1;
    }

    ++m_filesOpened;
    auto node = std::make_unique<FileStack>();
    node->name.copy(file);
    if (echoPath) {
        File_Name echo;
        echo.set(echoPath);
        node->hasEcho = true;
        // The result is not tested: a source that cannot be read affects the echo, not the parse.
        ReadText(echo, node->echoText);
    }
    // A file gets input to scan when there was no preprocessing, or when it is the preprocessor
    // output itself, which is pushed with an echo path.
    if (!m_preprocessed || echoPath) {
        node->input = std::make_unique<Script_Input>();
        node->input->text = std::move(text);
    } else {
        // The preprocessor has put this file into its output already; here it only gives the echo.
        node->hasEcho = true;
        node->echoText = std::move(text);
    }
    node->next = std::move(m_files);
    m_files = std::move(node);

    if (m_report) {
        std::fprintf(m_report, kFileHeader, "START");
        std::fprintf(m_report, "FILE:  %s\n", ReportedName(m_files->name));
    }
    if (!m_preprocessed) {
        // A reference and not a copy, because CheckAscii replaces bytes in the text that the
        // scanner will read. Without a line end, the whole text is the first line.
        std::string& scanned = m_files->input->text;
        const size_t end = scanned.find('\n');
        CheckAscii(scanned.data(), end == std::string::npos ? scanned.size() : end);
    } else {
        // Makes the next marker with flag 0 or 3 leave the line count alone; ApplyLineMarker
        // clears it then.
        m_firstLinePending = 1;
    }
    return 0;
}

void ScriptHelperParser::WarnUnclosedComment(int32_t line) {
    File_Name file;
    GetSrcFileName(file);
    const std::string where = std::string(file.path()) + " line " + std::to_string(line + 1);
    static constexpr const char* kText = "A /* comment is never closed; the rest of the file is ignored";
    ReportWarning(kText, where.c_str(), -1, 1);
    // Shown too: the report of a script that ran is not kept.
    TheScreen().Warning((std::string(kText) + ":\n").c_str(), where.c_str());
}

// Returns 1 when the last file is gone and 0 when an outer file continues. Calling it with an
// empty stack is an unrecoverable error.
int32_t ScriptHelperParser::PopFile() {
    if (!m_files) {
        TheScreen().Unrecoverable("An attempt was made to pop a file off the stack when the stack contains "
                                  "no entries, BisonHelper::PopFile()",
                                  "");
    }
    // Conditions end with their file, so an unclosed #ifdef in an include does not skip text in
    // the file around it. The warning comes before the pop so that it names the right file.
    if (!m_files->conditions.empty()) {
        ReportWarning("An #ifdef or #ifndef is not matched with a #endif", "", -1, 1);
        m_files->conditions.clear();
    }
    if (m_report) {
        std::fprintf(m_report, "END:  %s\n", ReportedName(m_files->name));
        std::fprintf(m_report, kFileHeader, "END");
    }
    std::unique_ptr<FileStack> next = std::move(m_files->next);
    m_files = std::move(next);
    if (!m_files) {
        return 1;
    }
    if (m_report) {
        std::fprintf(m_report, "CONTINUE:  %s\n", ReportedName(m_files->name));
    }
    return 0;
}

void ScriptHelperParser::EchoFromSource(FileStack& file) {
    const std::string& text = file.echoText;
    if (file.echoPos >= text.size()) {
        m_echoLine[0] = 0;
        return;
    }
    size_t end = text.find('\n', file.echoPos);
    if (end == std::string::npos) {
        end = text.size();
    }
    // A long line is cut for the echo, but the position below still moves to the start of the next
    // line, so the echo stays in step. Past the end of the text the echo is an empty line.
    size_t length = end - file.echoPos;
    if (length > kTextSize - 2) {
        length = kTextSize - 2;
    }
    std::memcpy(m_echoLine, text.data() + file.echoPos, length);
    m_echoLine[length] = 0;
    file.echoPos = end < text.size() ? end + 1 : end;
}

void ScriptHelperParser::CheckAscii(char* text, size_t length) {
    FileStack* file = m_files.get();
    if (!file) {
        return;
    }
    // A pending skip uses up one call, which is then neither counted nor echoed; ApplyLineMarker
    // sets it.
    if (file->skip) {
        file->skip = 0;
        return;
    }
    ++file->lineCount;
    // Preprocessed text no longer looks like the source, so the echo is taken from the source
    // where there is one.
    if (file->hasEcho) {
        EchoFromSource(*file);
    } else if (text) {
        const size_t n = length < kTextSize - 2 ? length : kTextSize - 2;
        std::memcpy(m_echoLine, text, n);
        m_echoLine[n] = 0;
    } else {
        m_echoLine[0] = 0;
    }
    if (m_report) {
        std::fprintf(m_report, "[%03d] %s\n", file->lineCount, m_echoLine);
    }
    if (!text) {
        return;
    }
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        // The byte is replaced in the scanned text after the echo was copied, so a line echoed
        // from that text still shows its original bytes. Positions count from 1: index 4 is
        // reported as the 5'th character. ReportWarning drops repeats, so several such bytes in a
        // line give one warning.
        if (byte >= 0x80 && byte <= 0xFE) {
            text[i] = '_';
            char detail[64];
            std::snprintf(detail, sizeof detail, "The %d'th character is non-ascii", static_cast<int>(i + 1));
            ReportWarning("Non ASCII character found in text file", detail, -1,
                          TheSettings().is(ALERT_ON_NON_ASCII_SCRIPT) ? 1 : 0);
        }
    }
}

// Holds the marker's line and file name until ApplyLineMarker is called with its flag. Without
// preprocessing, markers are ignored.
void ScriptHelperParser::NoteLineMarker(int32_t line, const char* quotedFile) {
    if (!m_preprocessed) {
        return;
    }
    m_markerLine = line;
    const size_t length = quotedFile ? std::strlen(quotedFile) : 0;
    if (length < kTextSize) {
        // Copies one more than the length to include the terminator, so a null name is stored as
        // an empty string.
        std::memcpy(m_markerFile, quotedFile ? quotedFile : "", length + 1);
    } else {
        // Cut, but still a literal: it then names a file that does not exist.
        std::memcpy(m_markerFile, quotedFile, kTextSize - 2);
        m_markerFile[kTextSize - 2] = '"';
        m_markerFile[kTextSize - 1] = 0;
    }
    m_markerPending = 1;
}

void ScriptHelperParser::ApplyLineMarker(int32_t flag) {
    if (!m_preprocessed) {
        return;
    }
    m_markerPending = 0;
    if (m_report) {
        std::fprintf(m_report, "Found CPP tag: %d, %s, %d\n", m_markerLine, m_markerFile, flag);
    }
    // The flags are those of GNU cpp line markers: 1 enters a file, 2 returns to one, 3 marks a
    // system header; 0 stands here for a marker without a flag.
    switch (flag) {
    case 0:
    case 3:
        if (!m_firstLinePending && m_files) {
            m_files->skip = 1;
            if (flag == 0 && m_files->lineCount < m_markerLine) {
                // Catches up over source lines that the preprocessor left out and echoes them.
                // With the count at 10 and the marker at 14 there are 4 calls: the first uses up
                // the skip set above, and the other three bring the count to 13.
                const int32_t calls = m_markerLine - m_files->lineCount;
                for (int32_t i = 0; i < calls; ++i) {
                    CheckAscii(nullptr, 0);
                }
            }
        }
        m_firstLinePending = 0;
        break;
    case 1:
        // Without an echo path, the file is stacked for its name, lines and echo, and scanning
        // stays in the preprocessor output.
        PushFile(m_markerFile, nullptr);
        break;
    case 2:
        // Only a file the markers opened is closed by one; the preprocessor output stays to the end.
        if (m_files && !m_files->input) {
            PopFile();
            if (m_files) {
                // The marker gives the line at which the outer file continues, and the skip keeps
                // the next call from counting it twice.
                m_files->lineCount = m_markerLine;
                m_files->skip = 1;
            }
        }
        break;
    default:
        break;
    }
}

// Expects a literal with both quotes and treats anything else as a fatal internal error. The loop
// copies the closing quote as well, and the end of the method takes it off.
std::string ScriptHelperParser::UnquoteString(const char* token) {
    const size_t length = token ? std::strlen(token) : 0;
    if (length < 2 || token[0] != '"' || token[length - 1] != '"') {
        TheScreen().FatalInternalError("Lexar error in handling of strings", "");
    }
    std::string out;
    bool warned = false;
    for (size_t i = 1; i < length;) {
        const char c = token[i];
        if (c == '\\' && i + 1 < length) {
            const char n = token[i + 1];
            switch (n) {
            case 'n':
                out += '\n';
                i += 2;
                continue;
            case 'r':
                out += '\r';
                i += 2;
                continue;
            case 't':
                out += '\t';
                i += 2;
                continue;
            case '?':
            case '\'':
            case '\\':
            case '"':
                out += n;
                i += 2;
                continue;
            default:
                // An unknown escape keeps its backslash, and the next pass copies the letter: \d
                // stays \d. The warning is given once per string.
                out += '\\';
                if (!warned) {
                    warned = true;
                    ReportWarning("Obsolete single backslash encountered within string", "", -1, 1);
                }
                ++i;
                continue;
            }
        }
        out += c;
        ++i;
    }
    // The closing quote, or the quote of a final backslash-quote pair.
    out.pop_back();
    return out;
}

// ---- Where the parse is, and its messages ---------------------------------------------------------

int32_t ScriptHelperParser::GetTopFileName(File_Name& out) const {
    out.copy(m_scriptFile);
    return 0;
}

// With one file open, or none, the script's own name is returned, so messages do not show the
// temporary preprocessor output.
int32_t ScriptHelperParser::GetSrcFileName(File_Name& out) const {
    if (m_files && m_files->next) {
        out.copy(m_files->name);
    } else {
        out.copy(m_scriptFile);
    }
    return 0;
}

// Lines are given counted from 0, while lineCount counts from 1; without an open file the result
// is 0.
int32_t ScriptHelperParser::GetTopLine() const {
    const FileStack* file = Outermost();
    return file ? file->lineCount - 1 : 0;
}

int32_t ScriptHelperParser::GetSrcLine() const {
    return m_files ? m_files->lineCount - 1 : 0;
}

void ScriptHelperParser::ReportError(const char* text, const char* detail, int32_t argIndex) {
    // Runs before the test for repeats, so the command is reset even when the message itself is
    // dropped.
    ResetCommand();
    const int32_t line = GetSrcLine();
    File_Name file;
    GetSrcFileName(file);
    // Lets one error through per line, since follow-up errors of the same line add little. Only
    // the last reported place is remembered.
    if (line == m_lastErrorLine && File_Name::same_path(file.path(), m_lastErrorFile.path())) {
        return;
    }
    if (!detail) {
        detail = "";
    }
    char index[32] = "";
    // Arguments count from 0 in the code and from 1 in messages: index 2 prints "Arg 3", and -1
    // prints nothing.
    if (argIndex >= 0) {
        std::snprintf(index, sizeof index, ", Arg %d", argIndex + 1);
    }
    const std::string message =
        std::string(text ? text : "") + (*detail ? ",  " : "") + detail + index + "\n";
    m_lastErrorLine = line;
    m_lastErrorFile.copy(file);
    // Keeps the line of the first error in terms of the outermost file, even if the error lies in
    // an include.
    if (m_errorCount == 0) {
        m_firstErrorLine = GetTopLine();
    }
    ++m_errorCount;
    if (m_report) {
        std::fprintf(m_report, "   ERROR:    %s\n", message.c_str());
    }
    TheScreen().LogEntry(1, m_scriptFile, GetTopLine(), 1, message.c_str());
}

void ScriptHelperParser::ReportWarning(const char* text, const char* detail, int32_t argIndex,
                                       int32_t counted) {
    const int32_t line = GetSrcLine();
    File_Name file;
    GetSrcFileName(file);
    if (line == m_lastWarningLine && File_Name::same_path(file.path(), m_lastWarningFile.path())) {
        return;
    }
    // A line that already has an error gets no warning on top. The reverse does not hold: an error
    // is still reported after a warning on the same line.
    if (line == m_lastErrorLine && File_Name::same_path(file.path(), m_lastErrorFile.path())) {
        return;
    }
    if (!detail) {
        detail = "";
    }
    char index[32] = "";
    if (argIndex >= 0) {
        std::snprintf(index, sizeof index, ", Arg %d", argIndex + 1);
    }
    m_lastWarningLine = line;
    m_lastWarningFile.copy(file);
    // An uncounted warning still appears in the report, but it neither brings up the summary in
    // ParseFile nor keeps the preprocessor output.
    if (counted) {
        ++m_warningCount;
    } else {
        ++m_uncountedWarnings;
    }
    // Warnings go to the report alone, whereas ReportError also makes a log entry on the screen
    // object.
    if (m_report) {
        std::fprintf(m_report, "   WARNING:  %s%s%s%s\n", text ? text : "", *detail ? ",  " : "", detail,
                     index);
    }
}
