/*
 * Formats project commands as script lines into the stream of m_file, and hands out parsed
 * commands from m_parser. A save runs OpenForWrite, the section and setting calls, then Close; the
 * write calls put out nothing while no stream is open, so a failed open needs no test before each
 * of them. A load runs OpenForRead, then NextCommand until it returns 1, with the argument getters
 * reading the parser's current command. RunStartupScript works on a parser of its own and touches
 * neither the open save nor the loaded project.
 */
#include "engine/scripting/Project_Script.h"

#include "common/Product_Version.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/scripting/Enum_Tables.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/Script_Command_Target.h"
#include "engine/scripting/Settings.h"
#include "platform/win/Files.h"

#include <cstdio>
#include <filesystem>

namespace {

// Commands that need simulated time or the driving program, which a startup script has neither of.
bool RunsInStartupScript(int32_t id) {
    // This is a list of exclusions: a command added to the command table runs in startup scripts
    // unless its id is named here too.
    return id != CMD_AT_TIME && id != CMD_WAIT_TIME && id != CMD_LOAD_EXECUTABLE && id != CMD_DUMP_FILE;
}

} // namespace

// The 0 after the script kind turns the preprocessor off, so a project is parsed directly, and the
// null name means that no name macro is defined for it.
Project_Script::Project_Script()
    : m_parser(std::make_unique<ScriptHelperParser>(script_kind::PROJECT_FILE, 0, nullptr, 0,
                                                    TopScriptHelper::kNoTarget)) {}

Project_Script::~Project_Script() {
    Abandon();
}

// ---- Writer ---------------------------------------------------------------------------------------

int32_t Project_Script::OpenForWrite(const File_Name& path, bool writeVersion) {
    // Drops a save that is still open, even when this call then fails, so one object writes one
    // project at a time.
    Abandon();
    if (path.is_empty()) {
        return 1;
    }
    const std::string target = win::HostPath(path.path());
    // With an error code given, is_directory does not throw. A path that cannot be queried counts
    // as no directory, and the open below decides.
    std::error_code ignored;
    if (std::filesystem::is_directory(target, ignored)) {
        return 1;
    }
    // A file of its own, so that neither a user's file nor a link of the name nor another save is
    // ever written through.
    if (!m_file.Open(target.c_str())) {
        return 1;
    }
    if (writeVersion) {
        int32_t major = 0;
        int32_t minor = 0;
        char build = 0;
        LookupProductVersion(TheSettings().GetRunningProduct(), major, minor, build);
        // The build goes through unsigned char so that a value with the top bit set is not
        // sign-extended: 0x80 is written as 0x80, not as 0xffffff80.
        std::fprintf(m_file.Stream(), "%s(%d, %02d, 0x%x);\n", CommandText(CMD_PROJECT_FILE_VERSION), major,
                     minor, static_cast<unsigned>(static_cast<unsigned char>(build)));
    }
    return 0;
}

void Project_Script::Abandon() {
    m_file.Discard();
}

// Closing with nothing open counts as success, so a caller has to notice a failed OpenForWrite
// from that call's own result.
int32_t Project_Script::Close() {
    if (!m_file.Stream()) {
        return 0;
    }
    return m_file.Commit() ? 0 : 1;
}

// The buffer needs kMaxEscapedText + 1 = 519 bytes, and the callers give 520. A plain character
// takes one place and one marked in the table takes two. With out at 517 a plain character still
// fits, while an escaped one would reach 519 and ends the text there. A null text gives an empty
// string.
void Project_Script::EscapeCut(const char* text, char* buffer) {
    const Text_Tables& tables = Text::Tables();
    size_t out = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (tables.at(TEXT_NEEDS_ESCAPE, *p)) {
            // A cut between the backslash and its letter would escape the closing quote.
            if (out + 2 > kMaxEscapedText) {
                break;
            }
            buffer[out++] = '\\';
            buffer[out++] = static_cast<char>(tables.at(TEXT_ESCAPE_LETTER, *p));
        } else {
            if (out + 1 > kMaxEscapedText) {
                break;
            }
            buffer[out++] = *p;
        }
    }
    buffer[out] = '\0';
}

// The kind is written by its script name and n in hex. EndSection writes the same pair, so both
// brackets of a section can be matched when the project is read.
void Project_Script::StartSection(int32_t kind, uint32_t n) {
    if (m_file.Stream()) {
        std::fprintf(m_file.Stream(), "\n%s(%s,0x%x);\n", CommandText(CMD_START_OBJECT_SETTINGS),
                     EnumText(ENUM_SECTION, static_cast<uint32_t>(kind)), n);
    }
}

void Project_Script::EndSection(int32_t kind, uint32_t n) {
    if (m_file.Stream()) {
        std::fprintf(m_file.Stream(), "%s(%s,0x%x);\n\n", CommandText(CMD_END_OBJECT_SETTINGS),
                     EnumText(ENUM_SECTION, static_cast<uint32_t>(kind)), n);
    }
}

// The text is escaped because it stands between quotes in the script: an unescaped quote inside it
// would end the literal early.
void Project_Script::WriteString(int32_t settingId, int32_t n, const char* text) {
    if (!m_file.Stream()) {
        return;
    }
    char escaped[kMaxEscapedText + 2];
    EscapeCut(text, escaped);
    std::fprintf(m_file.Stream(), "    %s(%s,%d,\"%s\");\n", CommandText(CMD_SET_STRING),
                 EnumText(ENUM_STRING_KEY, static_cast<uint32_t>(settingId)), n, escaped);
}

// The index is written in decimal and the value in hex: index 2 with value 255 ends the line with
// 2,0xff.
void Project_Script::WriteU32(int32_t settingId, int32_t n, uint32_t value) {
    if (m_file.Stream()) {
        std::fprintf(m_file.Stream(), "    %s(%s,%d,0x%x);\n", CommandText(CMD_SET_U32),
                     EnumText(ENUM_U32_KEY, static_cast<uint32_t>(settingId)), n, value);
    }
}

void Project_Script::WriteU96(int32_t settingId, int32_t n, uint32_t high, uint32_t middle, uint32_t low) {
    if (m_file.Stream()) {
        std::fprintf(m_file.Stream(), "    %s(%s,%d,0x%x,0x%x,0x%x);\n", CommandText(CMD_SET_U96),
                     EnumText(ENUM_U96_KEY, static_cast<uint32_t>(settingId)), n, high, middle, low);
    }
}

// Neither escaping nor a line end is added, so the caller's text has to bring both. A null text
// counts as written as long as a stream is open.
int32_t Project_Script::WriteText(const char* text) {
    return m_file.Stream() && std::fputs(text ? text : "", m_file.Stream()) >= 0 ? 0 : 1;
}

void Project_Script::WriteSrcBkpnt(int32_t kind, const char* file, const char* text, int32_t a, int32_t b,
                                   int32_t c) {
    if (!m_file.Stream()) {
        return;
    }
    char escapedFile[kMaxEscapedText + 2];
    char escapedText[kMaxEscapedText + 2];
    EscapeCut(file, escapedFile);
    EscapeCut(text, escapedText);
    std::fprintf(m_file.Stream(), "\t%s(%s,\"%s\",\n\t              \"%s\",\n\t              %d,%d,%d);\n",
                 CommandText(CMD_SET_SRC_BKPNT), EnumText(ENUM_SRC_BKPNT, static_cast<uint32_t>(kind)),
                 escapedFile, escapedText, a, b, c);
}

// Unlike file and text, the target name is not escaped, so it must hold no quote or backslash.
void Project_Script::WriteSrcBkpntB(int32_t kind, const char* targetName, const char* file, const char* text,
                                    int32_t a, int32_t b, int32_t c) {
    if (!m_file.Stream()) {
        return;
    }
    char escapedFile[kMaxEscapedText + 2];
    char escapedText[kMaxEscapedText + 2];
    EscapeCut(file, escapedFile);
    EscapeCut(text, escapedText);
    std::fprintf(m_file.Stream(),
                 "\t%s(%s,\"%s\",\"%s\",\n\t              \"%s\",\n\t              %d,%d,%d);\n",
                 CommandText(CMD_SET_SRC_BKPNT_B), EnumText(ENUM_SRC_BKPNT_B, static_cast<uint32_t>(kind)),
                 targetName ? targetName : "", escapedFile, escapedText, a, b, c);
}

void Project_Script::WriteTimeDisplay(int32_t unit, int32_t a, int32_t b, int32_t c) {
    if (m_file.Stream()) {
        std::fprintf(m_file.Stream(), "\t%s(%s,%d,%d,%d);\n", CommandText(CMD_SET_TIME_DISPLAY),
                     EnumText(ENUM_TIME_UNIT, static_cast<uint32_t>(unit)), a, b, c);
    }
}

// The channel mask and the address are written in hex and the other numbers in decimal; the
// argument order here is the order in which a reader fetches them by index.
void Project_Script::WriteBkpntConditional(int32_t condition, int32_t comparison, int32_t target,
                                           int32_t nthHit, int32_t index, uint32_t channelMask,
                                           uint32_t address, int32_t value, int32_t x, int32_t y, int32_t z) {
    if (m_file.Stream()) {
        std::fprintf(m_file.Stream(), "\t%s(%s,%s,  %d,%d,%d,  0x%X,0x%X,%d,  %d,%d,%d );\n",
                     CommandText(CMD_SET_BKPNT_CONDITIONAL),
                     EnumText(ENUM_CONDITION, static_cast<uint32_t>(condition)),
                     EnumText(ENUM_COMPARE, static_cast<uint32_t>(comparison)), target, nthHit, index,
                     channelMask, address, value, x, y, z);
    }
}

// ---- Reader ---------------------------------------------------------------------------------------

int32_t Project_Script::OpenForRead(const File_Name& projectFile, const File_Name& reportFile) {
    // The state of the last load is cleared before the existence test, so a missing project does
    // not show the version or the pending command of the one read before.
    m_parser->Clear();
    m_major = 0;
    m_minor = 0;
    m_build = 0;
    m_firstPending = 0;
    if (!projectFile.exists()) {
        return 1;
    }
    File_Name report;
    if (reportFile.is_set()) {
        report.copy(reportFile);
    } else {
        report.replace_ext(projectFile, "Report");
    }
    const int32_t result = m_parser->ParseFile(projectFile, report);
    int32_t line = 0;
    // The first command is taken even when the parse reported errors, so the version of a partly
    // parsed project is still known. A version line is used up here and NextCommand does not
    // return it.
    if (m_parser->NextInstruction(line) == 0) {
        if (m_parser->GetCommandId() == CMD_PROJECT_FILE_VERSION) {
            m_major = static_cast<int32_t>(m_parser->GetUnsignedArg(0));
            m_minor = static_cast<int32_t>(m_parser->GetUnsignedArg(1));
            m_build = static_cast<int32_t>(m_parser->GetUnsignedArg(2));
        } else {
            // Without a version line the first command belongs to the sections and must be seen.
            m_firstPending = 1;
        }
    }
    return result;
}

// The command that OpenForRead looked at is already current in the parser. Stepping again would
// lose it, so the first call just clears the flag: a project that begins with a section start
// delivers that start first.
int32_t Project_Script::NextCommand() {
    if (m_firstPending) {
        m_firstPending = 0;
        return 0;
    }
    int32_t line = 0;
    return m_parser->NextInstruction(line) != 0 ? 1 : 0;
}

int32_t Project_Script::GetCommandId() {
    return m_parser->GetCommandId();
}

uint32_t Project_Script::GetUnsignedArg(int32_t n) {
    return m_parser->GetUnsignedArg(n);
}

int32_t Project_Script::GetIntArg(int32_t n) {
    return static_cast<int32_t>(m_parser->GetIntArg(n));
}

long double Project_Script::GetFloatArg(int32_t n) {
    return m_parser->GetFloatArg(n);
}

const char* Project_Script::GetStringArg(int32_t n) {
    return m_parser->GetStringArg(n);
}

Script_Instruction* Project_Script::Backup() {
    return m_parser->Backup();
}

// The three outputs are filled in whichever result is returned.
int32_t Project_Script::GetFileVersion(int32_t& major, int32_t& minor, int32_t& build) const {
    major = m_major;
    minor = m_minor;
    build = m_build;
    return (major < 1 || minor < 1 || build < 1) ? 1 : 0;
}

const char* Project_Script::EnumText(uint32_t type, uint32_t value) const {
    return m_parser->LookupEnumStr(type, value);
}

const char* Project_Script::CommandText(int32_t id) {
    return ScriptHelperParser::LookupScriptCommandStr(id);
}

// ---- Startup scripts ------------------------------------------------------------------------------

int32_t Project_Script::RunStartupScript(Script_Command_Target& target, const char* targetName,
                                         int32_t scriptKind, const File_Name& scriptFile) {
    // The 1 asks for the preprocessor, which ParseFile runs if the setting for it is on too. The
    // parser is local, so the target may use it and its arguments during DoScriptCommand but must
    // not keep pointers to it.
    ScriptHelperParser parser(scriptKind, 1, nullptr, 0, TopScriptHelper::kNoTarget);
    File_Name report;
    report.replace_ext(scriptFile, "Report");
    // The whole script is parsed before the first command runs. A script with an error therefore
    // does nothing at all, rather than stopping halfway with the target partly set up.
    if (parser.ParseFile(scriptFile, report) != 0) {
        return 1;
    }
    int32_t line = 0;
    while (parser.NextInstruction(line) == 0) {
        const int32_t id = parser.GetCommandId();
        if (RunsInStartupScript(id)) {
            target.DoScriptCommand(parser, id);
            continue;
        }
        char text[256];
        std::snprintf(text, sizeof text,
                      "The following command is not supported within a startup script:\n   %s(...)\n",
                      parser.GetCommandName());
        // The warning names the place in the script, and the loop then goes on with the next
        // command; a skipped command does not end the run.
        TheScreen().Warning(text, parser.FormatLocation(targetName, nullptr));
    }
    return 0;
}
