#pragma once
// Function definitions and blocks: a definition becomes a symbol, a tree of ScopeBlocks and one
// intermediate "function" node. Ordinary functions keep their parameters and locals in their blocks;
// threads (return type _eTPU_thread) have their parameter shape checked; eTPU functions (named by the
// ETPU_function pragma) keep parameters and statics in the channel frame, and each block directly
// inside the body is one thread that ends with an implicit return.
//
// The finished function nodes join the file-scope queue in order: the root of the file-scope tree
// holds them, and the code generator gets them from there. Outermost blocks are owned here until the
// definition hands them to the source file's list of function blocks, so a definition that fails
// leaves nothing unowned.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "toolchain/cc/frontend/NodeArena.h"
#include "toolchain/cc/frontend/ParseNode.h"

class IntermediateNode;
class ParseHelper;
class Symbol;
class SymbolType;

namespace cc {

struct Cc_Function_State {
    // The function node of the newest function declarator outside a definition.
    IntermediateNode* pendingFunction = nullptr;
    // "SCOPEBLOCK_%d", per compilation.
    int32_t scopeBlockCounter = 0;
    // Finished statements of the open blocks, newest on top, a scope_bound marker where each block
    // begins.
    ParseStack<IntermediateNode> statements;
    // The ETPU_function pragma row of the eTPU function being defined; -1 when none.
    int32_t pragmaRow = -1;
    // Entry tables made in this file.
    int32_t entryTables = 0;
    // Outermost blocks no source file holds yet.
    std::vector<std::unique_ptr<ScopeBlock>> blocks;
    // Set for a parse whose trees nothing reads (no dump, no code generator): each definition's
    // nodes go when it ends, so a large unit makes its next ones in memory still in cache. The
    // function node stays, as a copy without its body.
    bool dropBodies = false;
    // Where the definition being parsed began; only one that ends without a new error lets its
    // nodes go, since error recovery may leave nodes behind that still point at them.
    bool bodyMarked = false;
    NodeArena::Mark bodyStart;
    uint32_t errorsAtBody = 0;
    size_t initializersAtBody = 0;
};

inline constexpr int32_t MAX_ENTRY_TABLES = 32;
inline constexpr const char* SCOPE_BLOCK_FORMAT = "SCOPEBLOCK_%d";

// The value type (raw type) of a function's return type; false for a type no function may return
// (error 1), with RT_INVALID-like 0 in value.
bool ReturnValueType(const SymbolType* returnType, int32_t& value);

// A function declarator, with or without a parameter list: outside a definition it records a new
// pending function node.
void NoteFunctionDeclarator(ParseHelper& helper, ParseNode* declarator);
// The head of a definition (the function parse node: specifiers or the implicit int, declarator).
// The node records the function symbol and the class type.
void BeginFunctionDefinition(ParseHelper& helper, ParseNode* function, bool implicitInt);
// The opening brace of a compound statement inside a definition.
void OpenBlock(ParseHelper& helper, ParseNode* block);
// A compound statement: the block closes and its compound_statement becomes the newest result.
void CloseBlock(ParseHelper& helper, ParseNode* compound);
// The whole definition: the function node, and the function state cleared on every path.
void EndFunctionDefinition(ParseHelper& helper, ParseNode* definition);
// Blocks from the current one to the outermost; 0 outside a definition.
int32_t ScopeDepth(const ParseHelper& helper);
// Whether a statement ends in a return on every path.
bool AllPathsReturn(const IntermediateNode* statement);
// A compound statement used as a statement: wrapped into a statement node on the statement list.
void BuildCompoundStatement(ParseHelper& helper, ParseNode* statement);

// Runs the function-definition and block steps of the grammar; false for any other step.
bool FunctionStep(ParseHelper& helper, int32_t step, ParseNode* node);

} // namespace cc
