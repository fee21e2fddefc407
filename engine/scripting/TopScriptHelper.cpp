/*
 * Turns a stream of target names, command names and arguments into a linked list of instructions,
 * then serves that list through a cursor. For one command the calls run LookupTargetName (when
 * there is a prefix), LookupCommand, OpenFunction, one Add call per argument and EndFunction;
 * m_openCommand, m_argCount and m_slots hold the half-built command between them. The argument
 * types in g_scriptCommandTable steer both the checks on entry and the conversion at the end.
 * m_first owns the chain through m_next, while m_last and m_current only point into it, so
 * whatever frees instructions must reset them too.
 */
#include "engine/scripting/TopScriptHelper.h"

#include "common/File_Name.h"
#include "common/Product_Version.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/scripting/Enum_Tables.h"
#include "engine/scripting/products/Products_Info.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/ScriptTargetId.h"
#include "engine/scripting/Settings.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

bool IsEnumType(uint32_t type) {
    return type >= kEnumTypeBase && type <= kEnumTypeLast;
}

std::unique_ptr<char[]> Copy(const std::string& text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

TopScriptHelper::TopScriptHelper(int32_t scriptKind, int32_t defaultTarget)
    : m_scriptKind(scriptKind), m_defaultTarget(defaultTarget) {}

// Clear empties the chain first, so the member destructor of m_first finds nothing left to unwind.
TopScriptHelper::~TopScriptHelper() {
    Clear();
}

int32_t TopScriptHelper::GetTopFileName(File_Name& out) const {
    out.reset();
    return 1;
}

int32_t TopScriptHelper::GetSrcFileName(File_Name& out) const {
    out.reset();
    return 1;
}

int32_t TopScriptHelper::GetTopLine() const {
    return -1;
}

int32_t TopScriptHelper::GetSrcLine() const {
    return -1;
}

// ---- Building -------------------------------------------------------------------------------------

void TopScriptHelper::Clear() {
    // One at a time: a long list must not unwind through a chain of destructors.
    while (m_first) {
        // Taking the successor out first leaves the old head with an empty m_next, so deleting it
        // frees one instruction and not the rest of the list.
        std::unique_ptr<Script_Instruction> next = std::move(m_first->m_next);
        m_first = std::move(next);
    }
    m_last = nullptr;
    m_current = nullptr;
    ResetCommand();
}

// Setting m_closed is what makes later arguments and the end of a dropped command return 1 without
// a further message. The slots keep their old contents; m_argCount alone tells which of them are
// filled.
void TopScriptHelper::ResetCommand() {
    m_targetGiven = 0;
    m_closed = 1;
    m_openCommand = kNoCommand;
    m_argCount = 0;
}

// The first registration of a name wins; adding it again changes nothing. Clear leaves these names
// in place, so they outlive the instruction list.
void TopScriptHelper::AddTargetName(const char* name, int32_t scriptKind, int32_t targetIndex) {
    if (!name || m_targets.find(name, nullptr) == 0) {
        return;
    }
    const ScriptTargetId id(scriptKind, targetIndex);
    m_targets.add(name, &id, String_List::ADD_BACK);
}

// A hit changes state: until the command ends or is reset, EffectiveKind returns this target's
// kind, so LookupCommand and OpenEnum search that kind's names. It must therefore run before the
// command name is looked up. A miss leaves targetIndex and the state untouched.
int32_t TopScriptHelper::LookupTargetName(const char* name, int32_t& targetIndex) {
    String_Object* object = nullptr;
    if (!name || m_targets.find(name, &object) != 0 || !object) {
        return 1;
    }
    const auto* id = static_cast<const ScriptTargetId*>(object);
    targetIndex = id->m_targetIndex;
    m_targetGiven = 1;
    m_targetKind = id->m_scriptKind;
    return 0;
}

// Case is ignored, rows with an empty name are skipped, and the first matching row in table order
// wins. The id found is later used as an index into g_scriptCommandTable, so a row's id has to
// equal its position there.
int32_t TopScriptHelper::LookupCommand(const char* name, int32_t& commandId) const {
    if (!name) {
        return 1;
    }
    const int32_t kind = EffectiveKind();
    for (const Script_Command_Row& row : g_scriptCommandTable) {
        if (row.name[0] && CommandRowHasKind(row, kind) && Text::CompareNoCase(row.name, name) == 0) {
            commandId = row.id;
            return 0;
        }
    }
    return 1;
}

int32_t TopScriptHelper::OpenFunction(int32_t commandId, int32_t commandTarget) {
    m_closed = 0;
    m_argCount = 0;
    if (m_openCommand != kNoCommand) {
        // A command that neither ended nor failed is still being assembled: both are dropped.
        ResetCommand();
        return 1;
    }
    // A prefix naming the default target is accepted here. With default target 2, a prefix for
    // target 5 makes CMD_WAIT_TIME fail, while a prefix for target 2 passes.
    if (m_targetGiven && commandTarget != m_defaultTarget &&
        (commandId == CMD_AT_TIME || commandId == CMD_WAIT_TIME || commandId == CMD_AT_CODE_TAG)) {
        ReportError("This script command is not supported for multiple targets", "", -1);
        return 1;
    }
    if (commandId < 0 || commandId >= kScriptCommandCount) {
        ReportError("Unknown internal error", "", -1);
        return 1;
    }
    m_openCommand = commandId;
    m_commandTarget = commandTarget;
    return 0;
}

// Swaps the command under assembly but keeps the arguments already taken. Those were checked
// against the earlier row and EndFunction reads them by the new row's types, so the two rows need
// to agree on them.
void TopScriptHelper::SetFunction(int32_t commandId) {
    if (m_openCommand != kNoCommand && commandId >= 0 && commandId < kScriptCommandCount) {
        m_openCommand = commandId;
    }
}

// Resolves a name against the type of the next argument without storing it or moving m_argCount;
// the value still has to go through AddEnumArg. Returning 1 without a message means that no
// enumerated value is expected here, whereas an unknown name for an enumerated argument is
// reported.
int32_t TopScriptHelper::OpenEnum(const char* name, uint32_t& value) {
    if (m_openCommand == kNoCommand || !name) {
        return 1;
    }
    if (m_argCount < 0 || m_argCount >= kCommandArgSlots) {
        TheScreen().InternalError("TopScriptHelper::OpenEnum()", "");
        return 1;
    }
    const uint32_t type = g_scriptCommandTable[m_openCommand].args[m_argCount];
    if (!IsEnumType(type)) {
        return 1;
    }
    if (LookupEnumValue(type, EffectiveKind(), name, value) == 0) {
        return 0;
    }
    ReportError("Incorrect or unrecognized enumerated data type", "", m_argCount);
    return 1;
}

int32_t TopScriptHelper::AddFloatArg(long double value) {
    return AddFunctionArg(Arg_Form::Float, 0, value, nullptr);
}

int32_t TopScriptHelper::AddStringArg(const char* text) {
    return AddFunctionArg(Arg_Form::String, 0, 0, text);
}

int32_t TopScriptHelper::AddIntArg(uint32_t value) {
    return AddFunctionArg(Arg_Form::Integer, value, 0, nullptr);
}

int32_t TopScriptHelper::AddEnumArg(uint32_t value) {
    // Raw skips the type check and the range clipping, since the value is taken as already
    // resolved. The command must still have an argument left to fill.
    return AddFunctionArg(Arg_Form::Raw, value, 0, nullptr);
}

int32_t TopScriptHelper::AddFunctionArg(Arg_Form form, uint32_t integer, long double real, const char* text) {
    if (m_closed) {
        return 1;
    }
    if (m_openCommand == kNoCommand) {
        ReportError("Unknown internal error", "", -1);
        return 1;
    }
    // Type 0 marks the end of a row's arguments. For a command with two arguments, a third reads
    // args[2], finds 0 and is refused; when all kCommandArgSlots are in use, the bound test
    // supplies the 0 without reading past the row.
    const uint32_t type =
        m_argCount < kCommandArgSlots ? g_scriptCommandTable[m_openCommand].args[m_argCount] : 0;
    if (type == 0) {
        ReportError("Too many arguments", "", -1);
        return 1;
    }
    Arg_Slot& slot = m_slots[m_argCount];
    switch (form) {
    case Arg_Form::Float:
        if (type != ARG_FLOAT) {
            ReportError("Unexpected argument of type float encountered", "", m_argCount);
            return 1;
        }
        slot.real = real;
        break;
    case Arg_Form::String:
        if (type != ARG_STRING) {
            ReportError("Unexpected argument of type string encountered", "", m_argCount);
            return 1;
        }
        slot.text = text ? text : "";
        break;
    case Arg_Form::Integer:
        // Enumerated arguments refuse plain integers, so their values have to arrive through
        // AddEnumArg.
        if (type == ARG_STRING || type >= kEnumTypeBase) {
            ReportError("Unexpected argument of type integer encountered", "", m_argCount);
            return 1;
        }
        // An integer is welcome where a float is declared: 5 is stored as 5.0 in the real field,
        // which is the one EndFunction reads for this type.
        if (type == ARG_FLOAT) {
            slot.real = static_cast<long double>(integer);
        } else {
            // The range check comes before the store so that the slot receives the clipped value.
            ScriptHelperParser::WarnAndClipIfConstantOutOfRange(this, type, integer, false, m_argCount);
            slot.integer = integer;
        }
        break;
    case Arg_Form::Raw:
        slot.integer = integer;
        break;
    default:
        TheScreen().InternalError("TopScriptHelper::AddFunctionArg()", "");
        break;
    }
    // Reached only once the argument is accepted, so a refused one never takes up a position.
    ++m_argCount;
    return 0;
}

// Converts the filled slots into an argument array by the row's declared types, appends the
// instruction and readies the state for the next command. Only a shortage needs testing here,
// because AddFunctionArg already refuses a surplus. With a report stream set, the command is also
// echoed as script text while it is converted.
int32_t TopScriptHelper::EndFunction() {
    if (m_closed) {
        return 1;
    }
    if (m_openCommand == kNoCommand) {
        ReportError("Unknown internal error", "", -1);
        return 1;
    }
    const Script_Command_Row& row = g_scriptCommandTable[m_openCommand];
    const int32_t count = CountCommandArgs(row);
    if (m_argCount < count) {
        ReportError("Too few arguments", "", -1);
        return 1;
    }

    auto args = std::make_unique<Script_Arg[]>(static_cast<size_t>(count > 0 ? count : 1));
    if (m_report) {
        std::fprintf(m_report, "   %s(", row.name);
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t type = row.args[i];
        Script_Arg& arg = args[static_cast<size_t>(i)];
        const Arg_Slot& slot = m_slots[i];
        if (m_report && i > 0) {
            std::fputc(',', m_report);
        }
        if (type == ARG_FLOAT) {
            arg.real = slot.real;
            if (m_report) {
                std::fprintf(m_report, "%1.3Le", slot.real);
            }
        } else if (type == ARG_STRING) {
            // The instruction needs its own copy, as the next command reuses the slot.
            arg.text = Copy(slot.text);
            if (m_report) {
                std::fprintf(m_report, "\"%s\"", slot.text.c_str());
            }
        } else {
            arg.word = slot.integer;
            if (m_report) {
                std::fprintf(m_report, "0x%x", slot.integer);
            }
        }
    }

    File_Name sourceFile;
    GetSrcFileName(sourceFile);
    // The target passed to OpenFunction counts only if a prefix was given. With default target 2
    // and no prefix, the instruction gets 2 whatever was passed.
    const int32_t target = m_targetGiven ? m_commandTarget : m_defaultTarget;
    auto instruction = std::make_unique<Script_Instruction>(row, GetTopLine(), GetSrcLine(),
                                                            sourceFile.path(), target, std::move(args));
    // The plain pointer is taken before ownership moves into the list, as the version check below
    // still needs the instruction.
    Script_Instruction* added = instruction.get();
    Append(std::move(instruction));
    // The version is checked while the script is being read, not when the executors reach the
    // command. The instruction stays in the list whatever the outcome.
    if (row.id == CMD_VERIFY_VERSION) {
        VerifyVersion(*added);
    }
    if (m_report) {
        std::fputs(");\n", m_report);
    }
    m_targetGiven = 0;
    // Unlike ResetCommand, a normal end leaves m_closed at 0, so a stray argument before the next
    // command is reported instead of silently ignored.
    m_closed = 0;
    m_argCount = 0;
    m_openCommand = kNoCommand;
    return 0;
}

// m_last makes appending independent of the list's length. The raw pointer has to be saved before
// the move empties the parameter.
void TopScriptHelper::Append(std::unique_ptr<Script_Instruction> instruction) {
    Script_Instruction* added = instruction.get();
    if (m_last) {
        m_last->m_next = std::move(instruction);
    } else {
        m_first = std::move(instruction);
    }
    m_last = added;
}

// Reads arguments 0 to 3 as major, minor, build letter and message. The letter is raised to upper
// case, so 'b' and 'B' ask for the same build. An earlier running version only brings up a notice;
// nothing here stops the script.
void TopScriptHelper::VerifyVersion(const Script_Instruction& instruction) {
    const int32_t major = static_cast<int32_t>(instruction.m_args[0].word);
    const int32_t minor = static_cast<int32_t>(instruction.m_args[1].word);
    const char build =
        static_cast<char>(std::toupper(static_cast<unsigned char>(instruction.m_args[2].word & 0xFF)));
    const char* message = instruction.m_args[3].text ? instruction.m_args[3].text.get() : "";

    const int32_t product = TheSettings().GetRunningProduct();
    int32_t ownMajor = 0;
    int32_t ownMinor = 0;
    char ownBuild = '?';
    LookupProductVersion(product, ownMajor, ownMinor, ownBuild);
    const bool earlier = compare_version(product, major, minor, build);
    if (earlier) {
        char running[64] = "";
        char required[64] = "";
        MakeFullVersionStr(ownMajor, ownMinor, ownBuild, running, sizeof running);
        MakeFullVersionStr(major, minor, build, required, sizeof required);
        char detail[512];
        std::snprintf(
            detail, sizeof detail,
            "\n\nNote that you are running %s %s.\n\nThis message appears because this is an earlier\n"
            "version than %s\n",
            TheProductsInfo().GetDisplayName(product), running, required);
        TheScreen().Notice(message, detail);
    }
    // With logging on and report mode 1, a line is written for a pass as well as for a failure.
    if (TheScreen().IsLogging() && TheScreen().GetReportMode() == 1) {
        char line[2048];
        std::snprintf(
            line, sizeof line, "File \"%s\", Line %d : Expected >= (%d, %d, %c), Found (%d, %d, %c) [%s]",
            instruction.GetFileName(), instruction.GetSourceLine() + 1, major, minor, build, ownMajor,
            ownMinor, std::toupper(static_cast<unsigned char>(ownBuild)), earlier ? "FAIL" : "PASS");
        TheScreen().UserNote(line, "");
    }
}

// ---- Walking --------------------------------------------------------------------------------------

int32_t TopScriptHelper::NextInstruction(int32_t& line) {
    if (!m_first) {
        line = -3;
        return 1;
    }
    // An empty cursor stands before the first instruction. Three instructions give 0, 0, 0 and
    // then 1, with the cursor resting on the last, so the walk can resume if more are appended.
    // Rewind sets the cursor on the first instruction itself, so the next call after it yields the
    // second.
    if (!m_current) {
        m_current = m_first.get();
    } else if (m_current->Next()) {
        m_current = m_current->Next();
    } else {
        line = m_current->m_topLine;
        return 1;
    }
    line = m_current->m_topLine;
    return 0;
}

// Returns the instruction that was current, whether or not the cursor moved. It stays put when
// unset, on the first instruction or on the last. The links run forward only, so the predecessor
// is found by scanning from the head.
Script_Instruction* TopScriptHelper::Backup() {
    Script_Instruction* was = m_current;
    if (!m_current || m_current == m_first.get() || !m_current->Next()) {
        return was;
    }
    for (Script_Instruction* p = m_first.get(); p; p = p->Next()) {
        if (p->Next() == m_current) {
            m_current = p;
            return was;
        }
    }
    // Reached only if the cursor points outside the list, which breaks the rule that m_current is
    // null or part of the chain.
    TheScreen().FatalInternalError("Bad Script::Backup()", "");
}

// Stays on the last instruction at the end and, unlike NextInstruction, does not start a walk when
// the cursor is unset.
void TopScriptHelper::Advance() {
    if (m_current && m_current->Next()) {
        m_current = m_current->Next();
    }
}

int32_t TopScriptHelper::GetCommandId() const {
    return m_current ? m_current->GetId() : CMD_NONE;
}

const char* TopScriptHelper::GetCommandName() const {
    const int32_t id = GetCommandId();
    return id == CMD_NONE ? "INVALD SCRIPT COMMAND" : g_scriptCommandTable[id].name;
}

// An instruction stored with kNoTarget belongs to the default target, so kNoTarget comes back only
// when there is no current instruction.
int32_t TopScriptHelper::GetTargetIndex() const {
    if (!m_current) {
        return kNoTarget;
    }
    return m_current->m_targetIndex == kNoTarget ? m_defaultTarget : m_current->m_targetIndex;
}

// -3 means no current instruction, distinct from the -1 of a reader that knows no line.
int32_t TopScriptHelper::GetLine() const {
    return m_current ? m_current->m_topLine : -3;
}

int32_t TopScriptHelper::GetSourceLine() const {
    return m_current ? m_current->m_sourceLine : -3;
}

const char* TopScriptHelper::GetFileName() const {
    return m_current ? m_current->GetFileName() : "<unknown>";
}

// The four argument readers differ only in the request they pass to GetArg and in which of its
// three outputs they return.
uint32_t TopScriptHelper::GetUnsignedArg(int32_t n) const {
    long double real;
    const char* text;
    uint32_t integer;
    Script_Instruction::GetArg(m_current, n, Script_Instruction::REQUEST_UNSIGNED, real, text, integer);
    return integer;
}

uint32_t TopScriptHelper::GetIntArg(int32_t n) const {
    long double real;
    const char* text;
    uint32_t integer;
    Script_Instruction::GetArg(m_current, n, Script_Instruction::REQUEST_INTEGER, real, text, integer);
    return integer;
}

long double TopScriptHelper::GetFloatArg(int32_t n) const {
    long double real;
    const char* text;
    uint32_t integer;
    Script_Instruction::GetArg(m_current, n, Script_Instruction::REQUEST_FLOAT, real, text, integer);
    return real;
}

const char* TopScriptHelper::GetStringArg(int32_t n) const {
    long double real;
    const char* text;
    uint32_t integer;
    Script_Instruction::GetArg(m_current, n, Script_Instruction::REQUEST_TEXT, real, text, integer);
    return text;
}

// On the last instruction the answer is false for the default target but true for any other.
// Without a current instruction it is false for all.
bool TopScriptHelper::HasMoreFor(int32_t targetIndex) const {
    if (!m_current) {
        return false;
    }
    return !(targetIndex == m_defaultTarget && !m_current->Next());
}

int32_t TopScriptHelper::FindLineAtOrAfter(int32_t& line) const {
    for (const Script_Instruction* p = m_first.get(); p; p = p->Next()) {
        if (p->m_topLine >= line) {
            line = p->m_topLine;
            return 0;
        }
    }
    return 1;
}

// The result lives in m_location and is overwritten by the next call. The shorter form is used
// when the current instruction's file is the reader's top file. Stored lines count from 0, hence
// the + 1 in the printed ones.
const char* TopScriptHelper::FormatLocation(const char* targetName, const char* issue) {
    if (!targetName) {
        targetName = "";
    }
    if (!issue) {
        issue = "";
    }
    File_Name top;
    GetTopFileName(top);
    const char* source = GetFileName();
    // Both forms are cut at the buffer's end: a location is a message, never parsed again.
    if (std::strcmp(top.path(), source) == 0) {
        std::snprintf(m_location, sizeof m_location,
                      "\nTARGET: %s\nFILE:   %s\nLINE:   %d\nSCRIPT: %s(...)%s%s\n", targetName, source,
                      GetLine() + 1, GetCommandName(), *issue ? "\nISSUE: " : "", issue);
    } else {
        std::snprintf(
            m_location, sizeof m_location,
            "\nTARGET:   %s\nTOP FILE: %s\nTOP LINE: %d\nSRC FILE: %s\nSRC LINE: %d\nSCRIPT: %s(...)%s%s\n",
            targetName, top.path(), GetLine() + 1, source, GetSourceLine() + 1, GetCommandName(), issue,
            *issue ? "\n" : "");
    }
    return m_location;
}

// Lists by the script's own kind, so a pending target prefix has no influence.
int32_t TopScriptHelper::DumpCommands(const char* fileName) const {
    File_Name file;
    file.set(fileName);
    FILE* out = file.open("w");
    if (!out) {
        return 1;
    }
    std::vector<const char*> names;
    for (const Script_Command_Row& row : g_scriptCommandTable) {
        if (row.name[0] && CommandRowHasKind(row, m_scriptKind)) {
            names.push_back(row.name);
        }
    }
    std::stable_sort(names.begin(), names.end(), [](const char* a, const char* b) {
        for (;; ++a, ++b) {
            const int ca = std::tolower(static_cast<unsigned char>(*a));
            const int cb = std::tolower(static_cast<unsigned char>(*b));
            // Equal names stop at the shared terminator and yield false, as a sort comparison
            // must. A name that is a prefix of another sorts first, because its terminator is the
            // smaller value.
            if (ca != cb || ca == 0) {
                return ca < cb;
            }
        }
    });
    for (const char* name : names) {
        std::fprintf(out, "%s();\n", name);
    }
    std::fclose(out);
    return 0;
}

// Names the command being assembled, while GetCommandName names the one under the cursor.
const char* TopScriptHelper::GetOpenCommandName() const {
    return m_openCommand == kNoCommand ? "Unknown script function" : g_scriptCommandTable[m_openCommand].name;
}

// An id out of range gives 0, the same as a command without arguments.
int32_t TopScriptHelper::CountArgs(int32_t commandId) const {
    if (commandId < 0 || commandId >= kScriptCommandCount) {
        return 0;
    }
    return CountCommandArgs(g_scriptCommandTable[commandId]);
}
