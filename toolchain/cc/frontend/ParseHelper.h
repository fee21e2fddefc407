#pragma once
// The compiler's one context for a run: the settings the driver reads, the message state and the
// reporting operation, the console, the source-file list, the object file, the nodes of the
// compilation and the two seams the pipeline calls through (the front end's steps and the code
// generator). Code reaches it by reference, so a test or a fuzz target makes a fresh one per run.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/debuginfo/SymbolTableManager.h"
#include "toolchain/cc/frontend/Cc_Declarations.h"
#include "toolchain/cc/frontend/Cc_Declare_State.h"
#include "toolchain/cc/frontend/Cc_Entry_Tables.h"
#include "toolchain/cc/frontend/Cc_Expressions.h"
#include "toolchain/cc/frontend/Cc_Lookup_State.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/Cc_Pragmas.h"
#include "toolchain/cc/frontend/Cc_Statements.h"
#include "toolchain/cc/frontend/NodeArena.h"
#include "toolchain/cc/frontend/ParseNode.h"
#include "toolchain/common/Tc_Object_Sink.h"
#include "toolchain/common/Tc_Reporter.h"

class CodeGenerator;
class Cc_Front_End;
class IntermediateNode;
class Symbol;

// The source file a node or a message names; the scanner's file records begin with this part.
struct Cc_File_Ref {
    std::string name;
};

// Where a message without an explicit position stands: the file on top of the include stack, else
// the file that was on it when it emptied.
class Cc_Position_Source {
public:
    virtual ~Cc_Position_Source() = default;
    // Null when no file is open; otherwise the file and the number of the line being scanned.
    virtual const Cc_File_Ref* CurrentFile(int32_t& line) const = 0;
    virtual const Cc_File_Ref* LastFile(int32_t& line) const = 0;
};

enum Cc_Packing : int32_t { CC_PACKTIGHT = 0, CC_FASTACCESS = 1, CC_LEGACY = 2 };

struct Cc_Settings {
    static constexpr size_t MAX_LIST = 100;
    static constexpr int32_t REGISTER_COUNT = 26;

    std::string programPath;
    std::string sourcePath;
    std::string objectPath;
    bool outputGiven = false;
    std::string outputDirectory;
    int32_t pathOption = 0; // 0 OUTRELATIVE, 1 PASSTHROUGH
    int32_t targetCode = 1; // 1 eTPU1, 4 eTPU2
    int32_t instructionSet = 1;
    std::vector<std::string> includeDirs;
    std::vector<std::string> macros;
    uint8_t optimisations[256] = {};
    int32_t packStatic = CC_PACKTIGHT;
    int32_t packArray = CC_PACKTIGHT;
    int32_t packStruct = CC_PACKTIGHT;
    bool ppOnly = false;
    bool globalScratchpad = false;
    bool engineScratchpad = false;
    bool ansi = false;
    int32_t asmSyntax = 1; // 0 ORV, 1 FS
    bool retainAsm = false;
    bool retainCpp = false;
    bool signedChar = false;
    bool long24 = false;
    uint8_t disabledRegisters[REGISTER_COUNT] = {};
    bool cppOptionGiven = false;
    std::string cppOption;

    Cc_Settings();
    // The name of the target code in the code generator's messages.
    const char* TargetName() const;
};

// Counts and message settings; a run's own, so fresh contexts start clean.
using Cc_Message_State = Tc_Message_State;

class ParseHelper {
public:
    static constexpr size_t MAX_MESSAGE = Tc_Reporter::MAX_MESSAGE;
    static constexpr int32_t VERSION_MAJOR = 2;
    static constexpr int32_t VERSION_MINOR = 22;
    static constexpr char VERSION_BUILD = 'B';

    ParseHelper();
    ~ParseHelper();
    ParseHelper(const ParseHelper&) = delete;
    ParseHelper& operator=(const ParseHelper&) = delete;

    // Messages. line <= 0: the current line; file null: the current (or last) source file.
    void ReportMessage(int32_t id, const Cc_File_Ref* file, int32_t severity, int32_t line,
                       const char* format, ...) __attribute__((format(printf, 6, 7)));
    void VReportMessage(int32_t id, const Cc_File_Ref* file, int32_t severity, int32_t line,
                        const char* format, va_list arguments);
    // The run failed: errors, or warnings counted as errors.
    bool Failed() const;
    // The exit code of a failed run: the first id, 255 for an id that 8 bits cannot carry.
    int32_t FailureExitCode() const;

    // Console: every line the compiler prints.
    void SetConsole(std::function<void(std::string_view)> console) {
        m_reporter.SetConsole(std::move(console));
    }
    void Print(std::string_view text) const { m_reporter.Print(text); }
    void Printf(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    void SetPositionSource(const Cc_Position_Source* source) { m_positions = source; }
    // Where nodes of the function steps take their line and source text from (w45func).
    const Cc_Position_Source* PositionSource() const { return m_positions; }

    // Seams; neither is owned. Until something is installed the pipeline uses built-in stand-ins.
    void SetFrontEnd(Cc_Front_End* frontEnd) { m_frontEnd = frontEnd; }
    Cc_Front_End& FrontEnd();
    void SetCodeGenerator(CodeGenerator* generator) { m_codeGenerator = generator; }
    CodeGenerator& Generator();

    // What needs code goes to the generator through these, so the pipeline knows it was asked.
    void GenerateFunction(Symbol* symbol);
    void GenerateConstantTable(Symbol* symbol);
    void GenerateFileScope(IntermediateNode* root);
    uint32_t CodeRequests() const { return m_codeRequests; }

    // The source-file list: one symbol table per file the line markers name.
    SymbolTableManager& Symbols() { return m_symbols; }
    SymbolTable* CurrentTable() const { return m_currentTable; }
    SymbolTable* FindOrAddTable(const char* path);
    std::unordered_set<const Symbol*>& DirectivesWritten() { return m_directivesWritten; }

    NodeArena& Nodes() { return m_nodes; }
    // The syntax tree's nodes, apart from the rest: a parse that nothing will dump gives them back
    // declaration by declaration (Cc_Parser::DropFinishedDeclarations).
    NodeArena& SyntaxNodes() { return m_syntaxNodes; }
    // Verbosity 9 dumps the syntax and intermediate trees and the symbol tables beside the object.
    bool DumpsTrees() const { return messages.verbosity >= 9; }
    // The node stack of a grammar symbol, by its node kind.
    ParseStack<ParseNode>& NodeStack(int32_t kind) { return m_nodeStacks[kind]; }
    std::vector<IntermediateNode*>& FileScopeQueue() { return m_fileScopeQueue; }

    // The object file the pipeline writes through; the code generator writes to its stream.
    Tc_Object_Sink& Object() { return m_object; }
    // The stream of the object: one set here (which the helper closes when it goes), else the sink's.
    FILE* ObjectFile() const { return m_objectFile ? m_objectFile : m_object.Stream(); }
    void SetObjectFile(FILE* file) { m_objectFile = file; }

    Cc_Settings settings;
    Cc_Message_State messages;
    // Scopes, parameter lists, the selected class and the name indexes that name lookup reads.
    Cc_Lookup_State lookup;
    // Declarations: specifiers, the prototype levels' records, constants and initializers.
    using DeclSpec = cc::Cc_DeclSpec;
    cc::Cc_Declaration_State declarations;
    // Statements: the loops whose bodies are being parsed.
    cc::Cc_Statement_State statements;
    // Symbol declaration and struct bodies: open bodies, member entries, function and pragma state.
    Cc_Declare_State declaring;
    // Expressions: the pending _Fract-integer multiply and the string literals being joined.
    cc::Cc_Expression_State expressions;
    // Entry tables, the eTPU function's thread entries, and what the pragmas record.
    cc::Cc_Entry_State entryTables;
    cc::Cc_Pragma_State pragmas;

private:
    Tc_Reporter m_reporter;
    const Cc_Position_Source* m_positions = nullptr;
    Cc_Front_End* m_frontEnd = nullptr;
    CodeGenerator* m_codeGenerator = nullptr;
    std::unique_ptr<Cc_Front_End> m_defaultFrontEnd;
    std::unique_ptr<CodeGenerator> m_defaultGenerator;
    uint32_t m_codeRequests = 0;
    SymbolTableManager m_symbols;
    SymbolTable* m_currentTable = nullptr;
    std::unordered_set<const Symbol*> m_directivesWritten;
    NodeArena m_nodes;
    NodeArena m_syntaxNodes;
    ParseStack<ParseNode> m_nodeStacks[PN_KIND_COUNT];
    std::vector<IntermediateNode*> m_fileScopeQueue;
    FILE* m_objectFile = nullptr;
    Tc_Object_Sink m_object;
};
