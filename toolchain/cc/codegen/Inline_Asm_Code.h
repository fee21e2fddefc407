#pragma once
// Inline assembly: each block becomes a temporary assembly source that declares the C variables the
// block may name, ZELT_asm assembles it as a child process, and the code between its
// ".inlineAsmStart;" and ".inlineAsmEnd;" lines is copied into the object at the block's place. The
// compiler never links the assembler: the program is the interface.

#include <cstdint>
#include <string>
#include <vector>

#include "toolchain/cc/codegen/Expression_Code.h"

class IntermediateNode;
class IntermediateNodeCodeGenAction;
class ParseHelper;
class ScopeBlock;
class Symbol;
class SymbolType;

namespace codegen {

// The name a block writes for the variable: a class's or a function's variable by its plain name, without
// the mangling of its symbol.
std::string InlineAsmName(const Symbol* variable);
// "int8", "int24" or "int32": the assembler's data type for the variable.
const char* InlineAsmTypeWord(const Symbol* variable);
// Whether the variable's name, looked up as an ordinary identifier from the scope (then the class and the
// file), finds this very variable.
bool IsVisibleFromInlineAsm(ParseHelper& helper, ScopeBlock* scope, const SymbolType* currentClass,
                            const Symbol* variable);
// The assembler text of one source line: "#asm(...)" wrappers give what is inside their outer parentheses
// and a blank; a line without one is kept whole.
std::string ExtractInlineAsmLine(const char* text);
// The last remembered aggregate the line names as a whole word, with a constant index or member selection
// after it, becomes "name+offset"; at most one reference is rewritten.
void RewriteInlineAsmOperands(std::string& line, const std::vector<const Symbol*>& aggregates);

// The temporary source of a block, as the visitor's state (function, class, scopes) gives it.
std::string InlineAsmSource(IntermediateNodeCodeGenAction& g, const IntermediateNode* group);

// The assembler's command line: as shown, and as the argument vector the child gets.
struct Inline_Asm_Command {
    std::string line;
    std::vector<std::string> arguments;
};
// Null on success, else the text of message 851.
const char* BuildInlineAsmCommand(const ParseHelper& helper, const std::string& assembler,
                                  const std::string& source, const std::string& object,
                                  Inline_Asm_Command& command);

class Inline_Asm_Code {
public:
    static constexpr size_t COMMAND_LIMIT = 4095;
    static constexpr size_t SPLICE_PIECE = 2047;

    // Writes the temporary source, runs the assembler and splices its code into the visitor's output;
    // every failure is a message, and generation goes on.
    void CompileInlineAssembly(IntermediateNodeCodeGenAction& g, IntermediateNode* group);
    // The assembler to run in place of the one found beside the compiler (tests).
    void SetAssembler(std::string path) {
        m_assembler = std::move(path);
        m_assemblerSet = true;
    }
    // Blocks numbered so far; every block takes a number, whether it assembles or not.
    int32_t Blocks() const { return m_blocks; }

private:
    int32_t m_blocks = 0;
    std::string m_assembler;
    bool m_assemblerSet = false;
};

// The expression services with inline assembly built; the rest from the services given.
class Inline_Asm_Expression_Services : public Forwarding_Expression_Services {
public:
    Inline_Asm_Expression_Services(Inline_Asm_Code& code,
                                   Expression_Services& rest = UnbuiltExpressionServices())
        : Forwarding_Expression_Services(rest), m_code(code) {}
    void GenerateInlineAssembly(G& g, IntermediateNode* group) override {
        m_code.CompileInlineAssembly(g, group);
    }

private:
    Inline_Asm_Code& m_code;
};

} // namespace codegen
