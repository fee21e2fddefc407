#include "toolchain/cc/frontend/ParseHelper.h"

#include <cstring>

#include "platform/win/Files.h"
#include "toolchain/cc/frontend/Cc_Declare_Symbol.h"
#include "toolchain/cc/frontend/Cc_Front_End.h"
#include "toolchain/cc/frontend/CodeGenerator.h"
#include "toolchain/cc/frontend/IntermediateNode.h"

namespace {

struct Style_Row {
    int32_t row;
    const char* error;
    const char* warning;
    const char* warningAsError;
    const char* positioned; // name, line, prefix; null: the prefix, then "file ... line ...: "
};

constexpr Style_Row kStyles[] = {
    {CC_STYLE_ZELT, "CC ERROR [%d] ", "CC WARNING [%d] ", "CC ERROR on WARNING [%d] ", nullptr},
    {CC_STYLE_MSDV, "CC ERROR [%d] ", "CC WARNING [%d] ", "CC ERROR on WARNING [%d] ", "%s(%d) : %s: "},
    {CC_STYLE_GNU, "error: [%d] ", "warning: [%d] ", "error: [on WARNING %d] ", "%s:%d: %s: "},
    {CC_STYLE_DIAB, "error (dcc:%d)", "warning (dcc:%d)", "error on warning (dcc:%d)",
     "\"%s\", line %d: %s: "},
};

constexpr bool StyleRowsInOrder() {
    int32_t i = 0;
    for (const Style_Row& r : kStyles)
        if (r.row != i++)
            return false;
    return true;
}
static_assert(StyleRowsInOrder(), "message style table out of order");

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

Cc_Message_State::Cc_Message_State() {
    std::memset(enabled, 1, sizeof enabled);
}

ParseHelper::ParseHelper() {
    m_console = [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); };
    // Every declarator becomes a symbol or a typedef through the one declaring step.
    declarations.declareSymbol = cc::DeclareSymbol;
}

ParseHelper::~ParseHelper() {
    if (m_objectFile)
        std::fclose(m_objectFile);
}

void ParseHelper::Printf(const char* format, ...) const {
    char buffer[MAX_MESSAGE];
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (n < 0)
        return;
    m_console(std::string_view(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n)
                                                                              : sizeof buffer - 1));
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
    Cc_Message_State& m = messages;
    const bool first = m.errors == 0 && m.warnings == 0;
    const Style_Row& style = kStyles[m.style >= 0 && m.style <= 3 ? m.style : 0];
    const char* prefixFormat;
    if (severity == CC_SEV_WARNING) {
        if (id >= 0 && id < Cc_Message_Table::ID_COUNT && !m.enabled[id]) {
            ++m.suppressedWarnings;
            return;
        }
        if (m.warningsAreErrors) {
            prefixFormat = style.warningAsError;
            if (first)
                m.firstId = id;
        } else {
            prefixFormat = style.warning;
        }
        if (!m.firstWarningSeen) {
            m.firstWarningSeen = true;
            m.firstWarningId = id;
        }
        ++m.warnings;
    } else if (severity == CC_SEV_INFO) {
        prefixFormat = "CC INFO [%d] ";
    } else {
        if (m.errors == 0)
            m.firstId = id;
        ++m.errors;
        prefixFormat = style.error;
    }

    // Position.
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
    if (m.pathForm == 1 && !name.empty()) {
        name = win::GetFullPathName(win::HostPath(name.c_str()).c_str());
        if (name.size() > 260)
            name.resize(260);
    }

    char prefix[64];
    std::snprintf(prefix, sizeof prefix, prefixFormat, static_cast<int>(id));
    char text[MAX_MESSAGE];
    std::vsnprintf(text, sizeof text, format, arguments);

    std::string message;
    message.reserve(256);
    if (name.empty()) {
        message = prefix;
    } else if (style.positioned) {
        char head[MAX_MESSAGE];
        std::snprintf(head, sizeof head, style.positioned, name.c_str(), static_cast<int>(where), prefix);
        message = head;
    } else {
        char head[MAX_MESSAGE];
        std::snprintf(head, sizeof head, "%sfile \"%s\" line %d: ", prefix, name.c_str(),
                      static_cast<int>(where));
        message = head;
    }
    message += text;
    if (message.size() > MAX_MESSAGE - 1)
        message.resize(MAX_MESSAGE - 1);

    const bool isError = severity != CC_SEV_WARNING && severity != CC_SEV_INFO;
    const bool suppressed = (isError && (m.suppress & CC_SUPPRESS_ERROR)) ||
                            (severity == CC_SEV_WARNING && (m.suppress & CC_SUPPRESS_WARNING));
    if (first && m.verbosity >= 2 && !suppressed && !(m.suppress & CC_SUPPRESS_BANNER)) {
        if (settings.sourcePath.empty())
            Print("   compiling ...\n");
        else
            Printf("   compiling '%s'...\n", settings.sourcePath.c_str());
    }
    if (!suppressed && ((isError && m.allOutput) || m.nonErrorOutput)) {
        if (m.verbosity >= 2 || (m.verbosity == 1 && isError && id >= 100 && id <= 199)) {
            const bool indented = m.style == CC_STYLE_ZELT || m.style == CC_STYLE_MSDV;
            std::string printed;
            printed.reserve(message.size() + 4);
            if (indented)
                printed = "   ";
            printed += message;
            printed += '\n';
            Print(printed);
            ++m.printed;
        }
    }
    if (m.printed >= m.limit && m.verbosity >= 2) {
        if (m.errors != 0 && m.allOutput) {
            Print("   Message limit exceeded; disabling all message output!\n");
            m.allOutput = false;
            m.nonErrorOutput = false;
        } else if (m.errors == 0 && m.nonErrorOutput) {
            Print("   Message limit exceeded; disabling all non-error message output!\n");
            m.nonErrorOutput = false;
        }
    }
}

bool ParseHelper::Failed() const {
    return messages.errors != 0 || (messages.warningsAreErrors && messages.warnings != 0);
}

int32_t ParseHelper::FailureExitCode() const {
    int32_t code = messages.firstId;
    if (code == 0 && messages.firstWarningSeen)
        code = messages.firstWarningId;
    if (code <= 0)
        code = 2;
    // Only 8 bits of an exit code reach the parent: 256 would read as success.
    return code > 255 ? 255 : code;
}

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
    Generator().GenerateFunction(*this, m_objectFile, symbol);
}

void ParseHelper::GenerateConstantTable(Symbol* symbol) {
    ++m_codeRequests;
    Generator().GenerateConstantTable(*this, m_objectFile, symbol);
}

void ParseHelper::GenerateFileScope(IntermediateNode* root) {
    if (root && root->GetFirstChild())
        ++m_codeRequests;
    Generator().GenerateFileScope(*this, m_objectFile, root);
}

SymbolTable* ParseHelper::FindOrAddTable(const char* path) {
    SymbolTable* table = m_symbols.FindTable(path);
    if (!table)
        table = m_symbols.AddTable(path);
    m_currentTable = table;
    return table;
}
