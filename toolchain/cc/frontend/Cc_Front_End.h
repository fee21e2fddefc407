#pragma once
// The steps of the front end that the pipeline calls and that the scanner, the parser and the
// declaration Parts fill in. The base is what exists before they land: it opens the preprocessed
// file as input and finds no token in it, so every source reads as empty.

#include <cstdint>
#include <cstdio>

class BaseNode;
class ParseHelper;
class Symbol;
class SymbolType;

class Cc_Front_End {
public:
    virtual ~Cc_Front_End();

    virtual void EnterBuiltInSymbols(ParseHelper& helper);
    // 0 when an input is open afterwards.
    virtual int32_t OpenInput(ParseHelper& helper, const char* preprocessedPath, const char* sourcePath);
    virtual void Parse(ParseHelper& helper);
    virtual void CloseInput(ParseHelper& helper);
    // The translation unit's node, or null.
    virtual BaseNode* SyntaxRoot(ParseHelper& helper);
    virtual uint32_t TokensReturned() const;
    virtual void PrintSyntaxTree(BaseNode* root, FILE* out);

    // Placement and debug directives of file-scope symbols.
    virtual bool IsConstantTableArraySymbol(const Symbol* symbol) const;
    // The size of one element in an array of this element type; negative while unknown.
    virtual int32_t ElementStride(const SymbolType* element) const;
    virtual void AllocateGlobalVariable(ParseHelper& helper, Symbol* symbol);
    virtual void AllocateEngineVariable(ParseHelper& helper, Symbol* symbol);
    virtual void WriteSymbolDirectives(ParseHelper& helper, Symbol* symbol);
    virtual int32_t GlobalMemoryHighWater() const;

private:
    FILE* m_input = nullptr;
};
