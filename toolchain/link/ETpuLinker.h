#pragma once
// The linker's whole run state: one object, made before the entry runs and gone at process exit. Every
// part of the linker reports through its numbered messages, which count the errors and warnings that
// decide the link's success.

#include <array>
#include <cstdarg>
#include <cstdint>
#include <forward_list>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/File_Name.h"
#include "common/String_List.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "toolchain/fitting/EntryTableZelt.h"
#include "toolchain/fitting/Linker_Link.h"
#include "toolchain/link/LinkImage.h"
#include "toolchain/link/Link_Object_Handler.h"
#include "toolchain/link/optimiser/table/Optimization_Table.h"

// An analysis problem: an error while the optimiser or the analyses run, else a plain uncounted line.
inline constexpr int32_t LINK_ANALYSIS = 4;

enum Link_Position_Mode : int32_t {
    LINK_POS_NONE = 0,
    LINK_POS_SOURCE = 1, // the current source file and line before the text
    LINK_POS_OBJECT = 2, // the current object file and line after the prefix
};

enum Link_Suppress : uint32_t {
    LINK_SUPPRESS_BANNER = 1,
    LINK_SUPPRESS_SUMMARY = 2,
    LINK_SUPPRESS_WARNING = 4,
    LINK_SUPPRESS_ERROR = 8,
};

enum Link_Optimization_Mode : int32_t {
    LINK_OPT_NORMAL = 0,
    LINK_OPT_DEBUG = 1,
    LINK_OPT_DISABLED = 2,
};

enum Link_Target_Variant : int32_t {
    LINK_TARGET_ETPU1 = 0,
    LINK_TARGET_ETPU_PLUS = 1,
    LINK_TARGET_ETPU2 = 2,
};

inline constexpr int32_t kLinkInstructionFamily = 178;
inline constexpr uint32_t kLinkDefaultFillOpcode = 0x12345678;
inline constexpr size_t kLinkCodeAddressSpace = 65536;

class ETpuLinker;
class ETpuOpcode;
class Optimizer;
class ScopeBlock;
class Symbol;
class SymbolType;

// One object file of the link and the names it contributes, each list in the order of adding.
struct Link_Unit_Data {
    std::string name; // the owner class for channel-frame data
    Symbol* symbol = nullptr;
};
struct Link_Translation_Unit {
    std::string name;
    std::vector<std::string> functionNames;
    std::vector<std::string> labelNames;
    std::vector<Link_Unit_Data> globalData;
    std::vector<Link_Unit_Data> engineData;
    std::vector<Link_Unit_Data> chanFrameData;
};

// A symbol whose initial value refers to other symbols, resolved once they have addresses.
struct Link_Static_Initializer {
    Symbol* symbol = nullptr;
    ScopeBlock* scope = nullptr;
    std::vector<Record_Init_Piece> pieces; // in order
};

// Every fatal end of the linker passes through one hook, so that a fuzz build can unwind instead of
// ending the process. The hook is told the kind and the text; when it returns, the end proceeds.
enum Link_Fatal_Kind : int32_t {
    LINK_FATAL_EXIT = 0,     // a fatal numbered message, already shown
    LINK_FATAL_INTERNAL = 1, // the message sink's fatal internal error
    LINK_FATAL_CONSOLE = 2,  // the message sink's unrecoverable error
};
using Link_Fatal_Hook = void (*)(int32_t kind, const char* text);
void SetLinkFatalHook(Link_Fatal_Hook hook);
[[noreturn]] void LinkFatalEnd(int32_t kind, const char* text);

// A request that the source of an object made, kept for the pass that checks it.
struct Link_Source_Request {
    std::string file;
    int32_t line = kLinkNoLine;
    std::string name;
    std::string name2;  // the thread of a thread-length request; empty when none
    int32_t first = 0;  // steps, or a size limit
    int32_t second = 0; // RAM accesses
};
enum Link_Wctl_Kind : int32_t { LINK_WCTL_FORCE = 0, LINK_WCTL_VERIFY = 1, LINK_WCTL_EXCLUDE = 2 };
struct Link_Wctl_Request : Link_Source_Request {
    int32_t kind = LINK_WCTL_FORCE;
};
struct Link_Size_Request : Link_Source_Request {
    bool code = true; // else a memory size
};
struct Link_Pragma_Write {
    int32_t file = 0; // 0 for "a" to 25 for "z"
    std::string message;
    std::string source; // the base name of the source
    int32_t line = kLinkNoLine;
};

// What the symbol model takes for the owning target of the linker's tables.
struct Link_Target_Record {
    Link_Target_Record(ETpuLinker& owner, SymbolTableManager& tables);

    Entry_Table_Companion entryTable;
    EntryTableZelt entryTables;
    SymbolTableManager& symbols;
    ETpuLinker& linker;
    int32_t ownedInteger = 0;
    std::string ownedText;
    int32_t variant = LINK_TARGET_ETPU1;
};

// The copy of the code image the check-and-fix pass keeps.
struct Link_Image_Copy {
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
    uint32_t signature = 0;
    uint32_t highestAddress = 0;
};

class ETpuLinker : public Linker_Link {
public:
    ETpuLinker();
    ETpuLinker(const ETpuLinker&) = delete;
    ETpuLinker& operator=(const ETpuLinker&) = delete;
    ~ETpuLinker() override;

    // Formats and reports one message; the severity applied (1 for a warning that strict mode counted as
    // an error, 2 for a disabled warning). An id of 0 or below prints none. A fatal message ends the
    // process with exit code 1.
    int32_t ReportLinkMessage(int32_t id, int32_t severity, int32_t positionMode, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    int32_t VReportLinkMessage(int32_t id, int32_t severity, int32_t positionMode, const char* format,
                               va_list arguments);
    // The message with "file \"%s\" line %d:  " before it unless the path is empty or the line -3.
    int32_t ReportLinkMessageAtFile(int32_t id, int32_t severity, const File_Name& file, int32_t line,
                                    const char* format, ...) __attribute__((format(printf, 6, 7)));
    int32_t ReportLinkMessageAtLine(int32_t id, int32_t severity, const File_Name& file, int32_t line,
                                    const char* format, ...) __attribute__((format(printf, 6, 7)));
    // An error at a position.
    int32_t ReportLinkMessageAtFile2(int32_t id, const File_Name& file, int32_t line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    // At the opcode's source position when it has one, else without a position.
    int32_t ReportOpcodeMessage(const ETpuOpcode& opcode, int32_t id, int32_t severity, const char* format,
                                ...) __attribute__((format(printf, 5, 6)));
    // An analysis problem at the opcode.
    int32_t ReportAtomMessage(const ETpuOpcode& opcode, int32_t id, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    void AddDisabledWarning(int32_t id) { m_disabledWarnings.push_front(id); }
    bool IsWarningDisabled(int32_t id) const;
    bool IsAnalysisRunning() const { return optimizationMode != LINK_OPT_DISABLED || analyses; }

    // Where the linker's console output goes; standard output unless a test takes it.
    void SetConsole(std::function<void(std::string_view)> console) { m_console = std::move(console); }
    void Print(std::string_view text) const { m_console(text); }
    void Printf(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // Linker_Link, for the entry-table registry.
    int32_t ReportLinkText(int32_t severity, int32_t id, const char* text) override;
    uint32_t EntryTableBase() const override { return entryTableBase; }
    bool IsQuiet() const override { return !passLog; }
    // The atom chain answers this once it exists; until then no label is found.
    int32_t FindLabelSrcPos(int32_t& line, const char* labelName, int32_t& codeAddr,
                            File_Name& srcFile) override;

    // Fields in the order of the run state.
    std::string globalMnemonic = "_";
    int32_t instructionFamily = kLinkInstructionFamily;
    int32_t targetVariant = LINK_TARGET_ETPU1;
    bool codeAddressMarksInUse = false;
    std::unique_ptr<uint8_t[]> codeAddressMarks;
    int32_t verbosity = 5;
    uint32_t suppress = 0;
    int32_t errorCount = 0;
    int32_t warningCount = 0;
    int32_t lastCountedId = 0;
    int32_t optimizationMode = LINK_OPT_NORMAL;
    bool analyses = true;
    bool optimizationReport = false;
    bool errorLib = true;
    bool strict = false;
    File_Name currentObjectFile;
    int32_t currentObjectLine = kLinkNoLine;
    File_Name currentSourceFile;
    int32_t currentSourceLine = kLinkNoLine;
    String_List openBlockNames;
    String_List declaredClassNames;
    SymbolTableManager symbols;
    Link_Target_Record target;
    // What the executable writers read.
    LinkImage image{symbols};
    std::vector<std::pair<std::string, std::string>> userThreadLabels;
    std::array<int32_t, 26> pragmaWriteFileWords{};
    std::array<int32_t, 26> pragmaWriteLineWords{};
    Link_Image_Copy imageCopy;
    bool fillOpcodeGiven = false;
    uint32_t fillOpcode = kLinkDefaultFillOpcode;
    std::vector<std::string> autoDefineTexts;
    std::vector<std::pair<std::string, std::string>> autoDefineMacros; // name and value
    std::vector<Link_Wctl_Request> wctlRequests;
    std::vector<Link_Size_Request> sizeRequests;
    std::vector<Link_Pragma_Write> pragmaWrites;

    // The translation-unit list: a unit's index is its position. A missing name or an index past the end
    // adds nothing.
    std::vector<Link_Translation_Unit> units;
    int32_t AddTranslationUnit(const char* name);
    void AddUnitFunctionName(int32_t unit, const char* name);
    void AddUnitLabelName(int32_t unit, const char* name);
    void AddUnitDataName(int32_t unit, const char* name);
    void AddUnitData(int32_t unit, const char* name, Symbol* symbol);
    void AddUnitEngineData(int32_t unit, const char* name, Symbol* symbol);
    void AddUnitChanFrameData(int32_t unit, const char* ownerClass, Symbol* symbol);

    // Newest first.
    std::vector<Link_Static_Initializer> staticInitializers;
    void AddStaticInitializer(Symbol* symbol, ScopeBlock* scope, std::vector<Record_Init_Piece> pieces) {
        staticInitializers.insert(staticInitializers.begin(), {symbol, scope, std::move(pieces)});
    }
    std::vector<SymbolType*> stateSwitchEnums;

    // Symbol queries by address and by name (the rest are free functions of the queries).
    // The first defined global (engine-relative) variable at the effective address with that type size.
    Symbol* FindGlobalOrEngineSymbol(int32_t address, int32_t size, bool engineRelative) const;
    // A defined variable at the address, or one of the first three aliases of one that is.
    Symbol* FindGlobalSymbol(int32_t address, bool engineRelative) const;
    // A member at the address, or the 24-bit part of a 4-byte member one byte before.
    Symbol* FindChanFrameSymbol(const char* className, int32_t address) const;
    bool IsGlobalNonThreadSymbol(const char* name) const;
    bool IsGlobalFragmentName(const char* name) const;
    bool IsGlobalThreadName(const char* name) const;

    void AddWctlRequest(Link_Wctl_Request request) { wctlRequests.push_back(std::move(request)); }
    // Newest first.
    void AddVerifyPragma(Link_Size_Request request) {
        sizeRequests.insert(sizeRequests.begin(), std::move(request));
    }
    void AddPragmaWrite(Link_Pragma_Write write) { pragmaWrites.push_back(std::move(write)); }
    void AddAutodefText(std::string text) { autoDefineTexts.push_back(std::move(text)); }
    void AddAutodefMacro(std::string name, std::string value) {
        autoDefineMacros.emplace_back(std::move(name), std::move(value));
    }

    // Set by the entry from its options and settings.
    uint32_t entryTableBase = 0;
    bool passLog = false;
    // The atom chain, once the process has made it.
    const Optimizer* chain = nullptr;
    // The linker's copy of the optimisation switches.
    Optimization_Table optimizations;

private:
    int32_t VReportAtOpcode(const ETpuOpcode& opcode, int32_t id, int32_t severity, const char* format,
                            va_list arguments);
    int32_t VReportAtFile(int32_t id, int32_t severity, const File_Name& file, int32_t line,
                          const char* format, va_list arguments);
    int32_t Report(int32_t id, int32_t severity, int32_t positionMode, const std::string& text);

    // Newest first.
    std::forward_list<int32_t> m_disabledWarnings;
    std::function<void(std::string_view)> m_console;
};

// printf into a string of any length.
std::string LinkFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string LinkVFormat(const char* format, va_list arguments);
