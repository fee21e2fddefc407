/*
 * Works out where each message stands and passes it to the reporter, and hands the pipeline's
 * requests for code to whichever generator is installed. ReportMessage goes through
 * VReportMessage, which fills in a missing file or line from the position source; the first ids
 * held in the message state later decide the exit code. Requests for code are counted and then
 * forwarded with the current object stream. Front end and generator both fall back to built-in
 * ones, made at first need.
 */
#include "toolchain/cc/frontend/ParseHelper.h"

#include <cstring>

#include "platform/win/Files.h"
#include "toolchain/cc/frontend/Cc_Declare_Symbol.h"
#include "toolchain/cc/frontend/Cc_Front_End.h"
#include "toolchain/cc/frontend/CodeGenerator.h"
#include "toolchain/cc/frontend/IntermediateNode.h"

namespace {

// The three position formats each take a string, an integer and a string in that order, so one
// argument list serves them all; a new format must keep to it.
const Tc_Tool_Messages kCcMessages = {
    "CC INFO [%d] ",
    {
        {"CC ERROR [%d] ", "CC WARNING [%d] ", "CC ERROR on WARNING [%d] ", nullptr},
        {"CC ERROR [%d] ", "CC WARNING [%d] ", "CC ERROR on WARNING [%d] ", "%s(%d) : %s: "},
        {"error: [%d] ", "warning: [%d] ", "error: [on WARNING %d] ", "%s:%d: %s: "},
        {"error (dcc:%d)", "warning (dcc:%d)", "error on warning (dcc:%d)", "\"%s\", line %d: %s: "},
    },
    "   compiling '%s'...\n",
    "   compiling ...\n",
    true,
};

// Keeps the first backslash of each run and skips the rest, so three in a row between two names
// come out as one.
std::string CollapseBackslashes(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        out += name[i];
        if (name[i] == '\\')
            while (i + 1 < name.size() && name[i + 1] == '\\')
                ++i;
    }
    return out;
}

} // namespace

Cc_Settings::Cc_Settings() {
    for (int32_t id : {0x10, 0x11, 0x20, 0x21, 0x22, 0x23})
        optimisations[id] = 1;
}

const char* Cc_Settings::TargetName() const {
    switch (targetCode) {
    case 1:
        return "eTPU1";
    case 4:
        return "eTPU2";
    default:
        return "UNKNOWN";
    }
}

// Members are built in declaration order, and messages is declared ahead of m_reporter, so it
// already exists when it is passed here. Keep that order in the class.
ParseHelper::ParseHelper() : m_reporter(kCcMessages, messages) {
    // Every declarator becomes a symbol or a typedef through the one declaring step.
    declarations.declareSymbol = cc::DeclareSymbol;
}

// Closes only a stream given to SetObjectFile; one that ObjectFile took from m_object is not
// touched here.
ParseHelper::~ParseHelper() {
    if (m_objectFile)
        std::fclose(m_objectFile);
}

void ParseHelper::Printf(const char* format, ...) const {
    va_list arguments;
    va_start(arguments, format);
    m_reporter.VPrintf(format, arguments);
    va_end(arguments);
}

void ParseHelper::ReportMessage(int32_t id, const Cc_File_Ref* file, int32_t severity, int32_t line,
                                const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    VReportMessage(id, file, severity, line, format, arguments);
    va_end(arguments);
}

void ParseHelper::VReportMessage(int32_t id, const Cc_File_Ref* file, int32_t severity, int32_t line,
                                 const char* format, va_list arguments) {
    // The file named, else the file being read, else the file read last.
    int32_t currentLine = 0;
    const Cc_File_Ref* current = m_positions ? m_positions->CurrentFile(currentLine) : nullptr;
    int32_t where = line > 0 ? line : (current ? currentLine : 0);
    std::string name;
    if (file) {
        name = file->name;
    } else if (current) {
        name = current->name;
    } else {
        int32_t lastLine = 0;
        const Cc_File_Ref* last = m_positions ? m_positions->LastFile(lastLine) : nullptr;
        if (last) {
            name = last->name;
            if (line <= 0)
                where = lastLine;
        }
    }
    name = CollapseBackslashes(name);
    if (messages.pathForm == 1 && !name.empty()) {
        name = win::GetFullPathName(win::HostPath(name.c_str()).c_str());
        if (name.size() > 260)
            name.resize(260);
    }
    // Any severity but a warning or an information is an error.
    const Tc_Severity kind = severity == CC_SEV_WARNING ? TC_SEV_WARNING
                             : severity == CC_SEV_INFO  ? TC_SEV_INFO
                                                        : TC_SEV_ERROR;
    // Taken before the name is moved into the position, since its content is unspecified
    // afterwards.
    const bool known = !name.empty();
    m_reporter.Report(id, kind, Tc_Position{known, std::move(name), where}, settings.sourcePath, format,
                      arguments);
}

bool ParseHelper::Failed() const {
    return m_reporter.Failed();
}

// A warning's id counts only when no first id was recorded. A first id of 300 gives 255, and with
// no positive id at all the result is 2, so a failed run never returns 0.
int32_t ParseHelper::FailureExitCode() const {
    int32_t code = messages.firstId;
    if (code == 0 && messages.firstWarningSeen)
        code = messages.firstWarningId;
    if (code <= 0)
        code = 2;
    // Only 8 bits of an exit code reach the parent: 256 would read as success.
    return code > 255 ? 255 : code;
}

// An installed front end wins at every call. The fallback is made once and kept, so references to
// it stay valid even if another is installed later.
Cc_Front_End& ParseHelper::FrontEnd() {
    if (m_frontEnd)
        return *m_frontEnd;
    if (!m_defaultFrontEnd)
        m_defaultFrontEnd = std::make_unique<Cc_Front_End>();
    return *m_defaultFrontEnd;
}

CodeGenerator& ParseHelper::Generator() {
    if (m_codeGenerator)
        return *m_codeGenerator;
    if (!m_defaultGenerator)
        m_defaultGenerator = std::make_unique<Absent_Code_Generator>();
    return *m_defaultGenerator;
}

void ParseHelper::GenerateFunction(Symbol* symbol) {
    ++m_codeRequests;
    Generator().GenerateFunction(*this, ObjectFile(), symbol);
}

void ParseHelper::GenerateConstantTable(Symbol* symbol) {
    ++m_codeRequests;
    Generator().GenerateConstantTable(*this, ObjectFile(), symbol);
}

// An empty or null root is not counted as a request for code, but the generator is still called
// with it.
void ParseHelper::GenerateFileScope(IntermediateNode* root) {
    if (root && root->GetFirstChild())
        ++m_codeRequests;
    Generator().GenerateFileScope(*this, ObjectFile(), root);
}

// The table becomes the current one whether it was found or added.
SymbolTable* ParseHelper::FindOrAddTable(const char* path) {
    SymbolTable* table = m_symbols.FindTable(path);
    if (!table)
        table = m_symbols.AddTable(path);
    m_currentTable = table;
    return table;
}
