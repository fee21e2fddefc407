#pragma once
// The steps of the front end that the pipeline calls: the scanner over the preprocessed file, the
// parse into the syntax tree and its dump. The pragma handler and the semantic steps are seams that
// later parts of the front end (and tests) fill in; until then every pragma is handled on the spot
// and no step does anything.

#include <cstdint>
#include <cstdio>
#include <memory>

class BaseNode;
class ParseHelper;
class Symbol;
class SymbolType;

namespace cc {
class BisonHelper;
class Cc_Pragma_Handler;
class Cc_Semantics;
} // namespace cc

class Cc_Front_End {
public:
    Cc_Front_End();
    virtual ~Cc_Front_End();

    virtual void EnterBuiltInSymbols(ParseHelper& helper);
    // 0 when an input is open afterwards.
    virtual int32_t OpenInput(ParseHelper& helper, const char* preprocessedPath, const char* sourcePath);
    // Below the verbosity that dumps the trees nothing reads the syntax tree after its declaration,
    // so the parse keeps only its root (Cc_Parser::DropFinishedDeclarations).
    virtual void Parse(ParseHelper& helper);
    virtual void CloseInput(ParseHelper& helper);
    // The translation unit's node, or null (nothing parsed, or the parse was abandoned).
    virtual BaseNode* SyntaxRoot(ParseHelper& helper);
    virtual uint32_t TokensReturned() const;
    virtual void PrintSyntaxTree(BaseNode* root, FILE* out);

    // Placement and debug directives of file-scope symbols.
    virtual bool IsConstantTableArraySymbol(const Symbol* symbol) const;
    // The size of one element in an array of this element type; negative while unknown.
    virtual int32_t ElementStride(const ParseHelper& helper, const SymbolType* element) const;
    virtual void AllocateGlobalVariable(ParseHelper& helper, Symbol* symbol);
    virtual void AllocateEngineVariable(ParseHelper& helper, Symbol* symbol);
    // The symbol's record in the object; className names the _eTPU_class it belongs to, if any.
    virtual void WriteSymbolDirectives(ParseHelper& helper, Symbol* symbol, const char* className = nullptr);
    virtual int32_t GlobalMemoryHighWater(const ParseHelper& helper) const;

    // Seams; none is owned. Null returns to the built-in behaviour.
    void SetPragmaHandler(cc::Cc_Pragma_Handler* handler) { m_pragmas = handler; }
    void SetSemantics(cc::Cc_Semantics* semantics) { m_semantics = semantics; }
    // The scanner of the last input; null before the first.
    cc::BisonHelper* Scanner() const { return m_scanner.get(); }
    // 0 accepted, 1 abandoned, -1 not run.
    int32_t ParseResult() const { return m_parseResult; }

private:
    std::unique_ptr<cc::BisonHelper> m_scanner;
    std::unique_ptr<cc::Cc_Semantics> m_defaultSemantics;
    // The pragma handler of the last input, unless a seam is installed.
    std::unique_ptr<cc::Cc_Pragma_Handler> m_defaultPragmas;
    cc::Cc_Pragma_Handler* m_pragmas = nullptr;
    cc::Cc_Semantics* m_semantics = nullptr;
    int32_t m_parseResult = -1;
};
