/*
 * Runs one input through the scanner and the parser, and forwards storage and debug directive
 * requests to the free functions that do the work. OpenInput builds the scanner, Parse runs a
 * parser over it, and CloseInput closes its files but keeps the scanner object. These calls share
 * m_scanner and m_parseResult: without a scanner Parse returns at once, and SyntaxRoot gives a
 * node only after a parse that ended with 0.
 */
#include "toolchain/cc/frontend/Cc_Front_End.h"

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Debug_Directives.h"
#include "toolchain/cc/frontend/Cc_Declarations.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Parser.h"
#include "toolchain/cc/frontend/Cc_Pragmas.h"
#include "toolchain/cc/frontend/Cc_Scanner.h"
#include "toolchain/cc/frontend/Cc_Semantic_Steps.h"
#include "toolchain/cc/frontend/Cc_Storage.h"
#include "toolchain/cc/frontend/CodeGenerator.h"
#include "toolchain/cc/frontend/ParseHelper.h"

Cc_Front_End::Cc_Front_End() : m_defaultSemantics(std::make_unique<cc::Cc_Front_Semantics>()) {}

Cc_Front_End::~Cc_Front_End() = default;

void Cc_Front_End::EnterBuiltInSymbols(ParseHelper& helper) {
    DeclareBuiltinSymbols(helper);
}

int32_t Cc_Front_End::OpenInput(ParseHelper& helper, const char* preprocessedPath, const char* sourcePath) {
    m_scanner = std::make_unique<cc::BisonHelper>(helper);
    if (!m_pragmas)
        m_defaultPragmas = cc::MakePragmaHandler(helper);
    m_scanner->SetPragmaHandler(m_pragmas ? m_pragmas : m_defaultPragmas.get());
    // Back to "not run", so SyntaxRoot cannot answer for the previous input between this call and
    // Parse.
    m_parseResult = -1;
    // PushMain's true becomes 0 here, the success value that callers of this step test for.
    return m_scanner->PushMain(preprocessedPath, sourcePath, sourcePath) ? 0 : 1;
}

void Cc_Front_End::Parse(ParseHelper& helper) {
    if (!m_scanner)
        return;
    cc::Cc_Parser parser(helper, *m_scanner, m_semantics ? *m_semantics : *m_defaultSemantics);
    if (!helper.DumpsTrees())
        parser.DropFinishedDeclarations();
    // Bodies may go only when neither a tree dump nor a code generator will read them;
    // EndFunctionDefinition acts on this flag after each definition.
    helper.declaring.function.dropBodies = !helper.DumpsTrees() && helper.Generator().Missing();
    m_parseResult = parser.Run();
    // Levels a syntax error or a definition left open hold parameters no block took over.
    cc::CloseAllParameterLevels(helper);
}

void Cc_Front_End::CloseInput(ParseHelper&) {
    // The scanner's file records stay: every node names one.
    if (m_scanner)
        m_scanner->CloseAll();
}

BaseNode* Cc_Front_End::SyntaxRoot(ParseHelper& helper) {
    if (m_parseResult != 0)
        return nullptr;
    return helper.NodeStack(PN_translation_unit).Top();
}

uint32_t Cc_Front_End::TokensReturned() const {
    return m_scanner ? m_scanner->TokensReturned() : 0;
}

void Cc_Front_End::PrintSyntaxTree(BaseNode* root, FILE* out) {
    ParseNodePrintAction print;
    print.SetFile(out, false);
    VisitTree(root, print);
    std::fflush(print.Output());
}

bool Cc_Front_End::IsConstantTableArraySymbol(const Symbol* symbol) const {
    // The :: is needed: the bare name would find this member first and call itself without end.
    return ::IsConstantTableArraySymbol(symbol);
}

int32_t Cc_Front_End::ElementStride(const ParseHelper& helper, const SymbolType* element) const {
    return ::ElementStride(element, helper);
}

void Cc_Front_End::AllocateGlobalVariable(ParseHelper& helper, Symbol* symbol) {
    cc::AllocateGlobalVariable(helper, symbol);
}

void Cc_Front_End::AllocateEngineVariable(ParseHelper& helper, Symbol* symbol) {
    cc::AllocateEngineVariable(helper, symbol);
}

void Cc_Front_End::WriteSymbolDirectives(ParseHelper& helper, Symbol* symbol, const char* className) {
    helper.DirectivesWritten().insert(symbol);
    cc::WriteSymbolDirectives(helper, symbol, className, helper.ObjectFile(), false);
}

int32_t Cc_Front_End::GlobalMemoryHighWater(const ParseHelper& helper) const {
    return cc::GlobalMemoryHighWater(helper);
}
