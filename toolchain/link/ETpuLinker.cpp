/*
 * Formats the linker's numbered messages, counts and prints them, and keeps the list of
 * translation units with the names they contribute. The public report calls turn their arguments
 * into text, put a file and line before it where one is known, and meet in Report. Report settles
 * the severity, counts, prints through the console function and ends the process on a fatal
 * message. The severity returned can differ from the one passed in: an analysis problem or a
 * strict warning can come back as an error.
 */
#include "toolchain/link/ETpuLinker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/Screen.h"
#include "engine/etpu/ETpuOpcode.h"
#include "toolchain/link/optimiser/Optimizer.h"

// Formats twice: the first pass writes nothing and gives the length, the second fills the string.
// The first pass runs on a copy because vsnprintf uses up the va_list it is given. A null format,
// a formatting error and an empty result each give an empty string.
std::string LinkVFormat(const char* format, va_list arguments) {
    if (!format)
        return {};
    va_list copy;
    va_copy(copy, arguments);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0)
        return {};
    // One byte more than the length leaves room for the terminator that vsnprintf writes: "abc"
    // needs 3, gets 4 and is cut back to 3.
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<size_t>(needed));
    return text;
}

std::string LinkFormat(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = LinkVFormat(format, arguments);
    va_end(arguments);
    return text;
}

namespace {

Link_Fatal_Hook g_fatalHook = nullptr;

void WriteStdout(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string Positioned(const File_Name& file, int32_t line, const std::string& text) {
    const char* path = file.path();
    if (path == nullptr || *path == '\0' || line == kLinkNoLine)
        return text;
    // The path is an argument, never part of a format: a '%' in it is only a character.
    return LinkFormat("file \"%s\" line %d:  ", path, static_cast<int>(line)) + text;
}

} // namespace

void SetLinkFatalHook(Link_Fatal_Hook hook) {
    g_fatalHook = hook;
}

// The hook runs first and may unwind instead of returning. The cases have no break: a sink call
// that came back would fall through and end at exit, so control does not return to the caller, as
// [[noreturn]] demands.
void LinkFatalEnd(int32_t kind, const char* text) {
    if (g_fatalHook)
        g_fatalHook(kind, text);
    switch (kind) {
    case LINK_FATAL_INTERNAL:
        TheScreen().FatalInternalError(text, "");
    case LINK_FATAL_CONSOLE:
        TheScreen().Unrecoverable(text, "");
    default:
        std::fflush(stdout);
        std::exit(1);
    }
}

Link_Target_Record::Link_Target_Record(ETpuLinker& owner, SymbolTableManager& tables)
    : entryTables(owner), symbols(tables), linker(owner) {
    EntryTableZelt::Init(entryTable);
}

// The class declares symbols before target, so the table manager is already built when target
// takes its reference to it. That order of members has to stay. make_unique sets the address marks
// to zero.
ETpuLinker::ETpuLinker()
    : codeAddressMarks(std::make_unique<uint8_t[]>(kLinkCodeAddressSpace)), target(*this, symbols),
      m_console(WriteStdout) {}

ETpuLinker::~ETpuLinker() = default;

bool ETpuLinker::IsWarningDisabled(int32_t id) const {
    return std::find(m_disabledWarnings.begin(), m_disabledWarnings.end(), id) != m_disabledWarnings.end();
}

// Goes straight to the console: no prefix and no count, and neither verbosity nor the suppress
// bits hold it back.
void ETpuLinker::Printf(const char* format, ...) const {
    va_list arguments;
    va_start(arguments, format);
    m_console(LinkVFormat(format, arguments));
    va_end(arguments);
}

int32_t ETpuLinker::ReportLinkMessage(int32_t id, int32_t severity, int32_t positionMode, const char* format,
                                      ...) {
    va_list arguments;
    va_start(arguments, format);
    const int32_t applied = VReportLinkMessage(id, severity, positionMode, format, arguments);
    va_end(arguments);
    return applied;
}

int32_t ETpuLinker::VReportLinkMessage(int32_t id, int32_t severity, int32_t positionMode, const char* format,
                                       va_list arguments) {
    return Report(id, severity, positionMode, LinkVFormat(format, arguments));
}

// The position becomes part of the text, so Report gets LINK_POS_NONE and does not put the current
// file before it as well. In this way a fatal message also carries its position to the hook.
int32_t ETpuLinker::VReportAtFile(int32_t id, int32_t severity, const File_Name& file, int32_t line,
                                  const char* format, va_list arguments) {
    return Report(id, severity, LINK_POS_NONE, Positioned(file, line, LinkVFormat(format, arguments)));
}

int32_t ETpuLinker::ReportLinkMessageAtFile(int32_t id, int32_t severity, const File_Name& file, int32_t line,
                                            const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int32_t applied = VReportAtFile(id, severity, file, line, format, arguments);
    va_end(arguments);
    return applied;
}

int32_t ETpuLinker::ReportLinkMessageAtLine(int32_t id, int32_t severity, const File_Name& file, int32_t line,
                                            const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int32_t applied = VReportAtFile(id, severity, file, line, format, arguments);
    va_end(arguments);
    return applied;
}

int32_t ETpuLinker::ReportLinkMessageAtFile2(int32_t id, const File_Name& file, int32_t line,
                                             const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int32_t applied = VReportAtFile(id, LINK_ERROR, file, line, format, arguments);
    va_end(arguments);
    return applied;
}

// An opcode without a source file is reported bare. With one, the position still falls away when
// the line is kLinkNoLine, because Positioned then returns the text alone.
int32_t ETpuLinker::VReportAtOpcode(const ETpuOpcode& opcode, int32_t id, int32_t severity,
                                    const char* format, va_list arguments) {
    if (opcode.SourceFile().empty())
        return Report(id, severity, LINK_POS_NONE, LinkVFormat(format, arguments));
    File_Name file;
    file.set(opcode.SourceFile().c_str());
    return VReportAtFile(id, severity, file, opcode.SourceLine(), format, arguments);
}

int32_t ETpuLinker::ReportOpcodeMessage(const ETpuOpcode& opcode, int32_t id, int32_t severity,
                                        const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int32_t applied = VReportAtOpcode(opcode, id, severity, format, arguments);
    va_end(arguments);
    return applied;
}

int32_t ETpuLinker::ReportAtomMessage(const ETpuOpcode& opcode, int32_t id, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int32_t applied = VReportAtOpcode(opcode, id, LINK_ANALYSIS, format, arguments);
    va_end(arguments);
    return applied;
}

// Gives 1 when the message was applied as an error, which includes a warning under strict, and 0
// otherwise. A null text is reported as an empty one.
int32_t ETpuLinker::ReportLinkText(int32_t severity, int32_t id, const char* text) {
    return Report(id, severity, LINK_POS_NONE, text ? text : "") == LINK_ERROR ? 1 : 0;
}

int32_t ETpuLinker::FindLabelSrcPos(int32_t& line, const char* labelName, int32_t& codeAddr,
                                    File_Name& srcFile) {
    if (chain)
        return chain->FindLabelSrcPos(line, labelName, codeAddr, srcFile);
    // The answer for "not found" is 1, with no line and an address of -1; srcFile is left as it
    // was.
    line = kLinkNoLine;
    codeAddr = -1;
    return 1;
}

// The steps depend on their order: the prefix is chosen before strict can change the severity, the
// counting comes before the decision to print, and the fatal end comes last so that the message is
// shown first.
int32_t ETpuLinker::Report(int32_t id, int32_t severity, int32_t positionMode, const std::string& text) {
    bool note = false;
    if (severity == LINK_ANALYSIS && IsAnalysisRunning()) {
        severity = LINK_ERROR;
        note = true;
    }
    // The id is padded to five digits, so 42 gives "[00042] "; an id of 0 or below gives nothing.
    const std::string idText = id > 0 ? LinkFormat("[%05d] ", static_cast<int>(id)) : std::string();
    std::string fileText;
    if (positionMode == LINK_POS_SOURCE && !currentSourceFile.is_empty() && *currentSourceFile.path())
        fileText = LinkFormat("file \"%s\" line %d: ", currentSourceFile.path(),
                              static_cast<int>(currentSourceLine));
    const char* prefix = "";
    switch (severity) {
    case LINK_FATAL:
        prefix = "LINK FATAL ";
        break;
    case LINK_ERROR:
        prefix = "LINK ERROR ";
        break;
    case LINK_WARNING:
        prefix = "LINK Warning ";
        break;
    case LINK_INFO:
        prefix = idText.empty() && fileText.empty() ? "" : "LINK Info ";
        break;
    default:
        break;
    }
    std::string line = prefix + idText + fileText;

    if (severity == LINK_WARNING) {
        // A disabled warning leaves here, before strict could count it as an error.
        if (IsWarningDisabled(id))
            return LINK_WARNING;
        // strict is tested before the suppress bit, so a suppressed warning still counts as an
        // error in strict mode. Without strict a suppressed warning is not counted at all.
        if (strict) {
            ++errorCount;
            severity = LINK_ERROR;
            lastCountedId = id;
        } else if (!(suppress & LINK_SUPPRESS_WARNING)) {
            ++warningCount;
            lastCountedId = id;
        }
    } else if (severity == LINK_ERROR) {
        // Errors are counted even when LINK_SUPPRESS_ERROR keeps them off the console, so hiding
        // them does not make a failed link succeed.
        ++errorCount;
        lastCountedId = id;
    }

    if (positionMode == LINK_POS_OBJECT && !currentObjectFile.is_empty() && *currentObjectFile.path())
        line +=
            LinkFormat(" line %d, file %s: ", static_cast<int>(currentObjectLine), currentObjectFile.path());
    line += text;

    // A strict warning goes with the errors here; its prefix stays a warning's.
    const bool suppressed = (severity == LINK_WARNING && (suppress & LINK_SUPPRESS_WARNING)) ||
                            (severity == LINK_ERROR && (suppress & LINK_SUPPRESS_ERROR));
    // At verbosity 0 or 1 nothing is printed, yet the counts stand and a fatal message still ends
    // the link below.
    if (verbosity > 1 && !suppressed) {
        m_console("   " + line + "\n");
        if (note)
            m_console("      (This problem makes it impossible to analyze and prevents optimization, try "
                      "disabling?) \n");
    }
    if (severity == LINK_FATAL)
        LinkFatalEnd(LINK_FATAL_EXIT, text.c_str());
    return severity;
}

// ------------------------------------------------------------------------------------------------
// Translation units

namespace {

// Gives null for a missing name or an index out of range, which covers the -1 that
// AddTranslationUnit returns on failure. The pointer points into the vector, so use it before
// another unit is added.
Link_Translation_Unit* UnitAt(std::vector<Link_Translation_Unit>& units, int32_t index, const char* name) {
    if (name == nullptr || index < 0 || static_cast<size_t>(index) >= units.size())
        return nullptr;
    return &units[static_cast<size_t>(index)];
}

} // namespace

// The returned index stays valid as long as units are only appended; removing or reordering units
// would attach later names to the wrong one.
int32_t ETpuLinker::AddTranslationUnit(const char* name) {
    if (name == nullptr)
        return -1;
    units.push_back({});
    units.back().name = name;
    return static_cast<int32_t>(units.size()) - 1;
}

void ETpuLinker::AddUnitFunctionName(int32_t unit, const char* name) {
    if (Link_Translation_Unit* u = UnitAt(units, unit, name))
        u->functionNames.emplace_back(name);
}

void ETpuLinker::AddUnitLabelName(int32_t unit, const char* name) {
    if (Link_Translation_Unit* u = UnitAt(units, unit, name))
        u->labelNames.emplace_back(name);
}

void ETpuLinker::AddUnitDataName(int32_t unit, const char* name) {
    AddUnitData(unit, name, nullptr);
}

void ETpuLinker::AddUnitData(int32_t unit, const char* name, Symbol* symbol) {
    if (Link_Translation_Unit* u = UnitAt(units, unit, name))
        u->globalData.push_back({name, symbol});
}

void ETpuLinker::AddUnitEngineData(int32_t unit, const char* name, Symbol* symbol) {
    if (Link_Translation_Unit* u = UnitAt(units, unit, name))
        u->engineData.push_back({name, symbol});
}

void ETpuLinker::AddUnitChanFrameData(int32_t unit, const char* ownerClass, Symbol* symbol) {
    if (Link_Translation_Unit* u = UnitAt(units, unit, ownerClass))
        u->chanFrameData.push_back({ownerClass, symbol});
}
