/*
 * Turns a group of inline assembly lines into a source for the assembler, runs it and copies the
 * marked part of its object text into the visitor's output. CompileInlineAssembly drives the
 * steps: InlineAsmSource writes declarations and then the block, BuildInlineAsmCommand makes the
 * command, and a child process runs it. While declaring variables, Source_Text records aggregates
 * and plain names, and the rewriting of the block's lines depends on those records, so the
 * declarations must be written first. Temporary_Pair owns the two files on disk and deletes them
 * at the end unless they have been kept under their plain names.
 */
#include "toolchain/cc/codegen/Inline_Asm_Code.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>

#include "common/Text.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/frontend/Cc_Declarations.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/common/Tc_Cpp_Child.h"
#include "toolchain/common/Tc_Paths.h"

namespace codegen {

namespace {

// The cast matters where char is signed: isalnum is undefined for negative values other than EOF.
// The same test marks word boundaries when names are replaced in a line.
bool IsWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Typedefs are looked through, so a typedef of a struct counts as well; a symbol without a type
// does not.
bool IsAggregate(const Symbol* s) {
    const SymbolType* t = SymbolType::SkipTypedefs(s->m_type);
    return t && (t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION || t->m_kind == KIND_ARRAY);
}

// A missing type passes and is later declared as int24; a known type must have a positive size.
bool SizeAllowed(const Symbol* s) {
    const SymbolType* t = SymbolType::SkipTypedefs(s->m_type);
    return !t || t->m_size > 0;
}

} // namespace

// A null variable or name gives an empty string. A name that is not mangled, or that the demangler
// refuses, comes back unchanged.
std::string InlineAsmName(const Symbol* variable) {
    const char* name = variable && variable->m_name ? variable->m_name : "";
    if (!Text::IsMangled(name))
        return name;
    // Each part is given room for the whole mangled name and its terminator.
    const size_t size = std::strlen(name) + 1;
    std::string scope(size, '\0');
    std::string rest(size, '\0');
    if (Text::DemangleName(name, scope.data(), rest.data(), size, true) != 0)
        return name;
    // The buffer is still as long as the mangled name here. Left uncut, its trailing zero
    // characters would belong to the string and it would never match a name in a line.
    rest.resize(std::strlen(rest.c_str()));
    return rest;
}

namespace {

// The declarations and the aggregates remembered while they are written.
class Source_Text {
public:
    // The format takes the type word first and the declared name second.
    void Declare(const char* format, const Symbol* s) {
        const char* name = s->m_name ? s->m_name : "";
        Append(format, InlineAsmTypeWord(s), name);
        // The order of declaration is kept because RewriteInlineAsmOperands searches from the
        // back, which lets the later declaration win.
        if (IsAggregate(s))
            aggregates.push_back(s);
        std::string plain = InlineAsmName(s);
        // A pair is needed only where demangling changed the name; an ordinary name already reads
        // the same in the block and in its declaration.
        if (plain != name)
            plainNames.emplace_back(std::move(plain), name);
    }
    // The first snprintf measures, the second writes. The extra byte for the terminator is cut off
    // again before the piece is appended. A format with fewer than two %s ignores the arguments
    // left over, so fixed text can be passed alone, but a percent sign in it would be taken as a
    // conversion.
    void Append(const char* format, const char* a = "", const char* b = "") {
        const int n = std::snprintf(nullptr, 0, format, a, b);
        if (n <= 0)
            return;
        std::string piece(static_cast<size_t>(n) + 1, '\0');
        std::snprintf(piece.data(), piece.size(), format, a, b);
        piece.resize(static_cast<size_t>(n));
        text += piece;
    }
    // The file name is joined directly and not through Append, so a percent sign in a path stays
    // as it is. A line with no source file gets an empty name.
    void Position(const IntermediateNode* line) {
        text += "#pragma original_src_file \"";
        text += line->sourceFile ? line->sourceFile->name : std::string();
        text += "\" " + std::to_string(line->line) + "\n";
    }

    std::string text;
    std::vector<const Symbol*> aggregates;
    // The class's and the function's variables carry the mangled names the compiler's own references
    // use; a block names them plainly.
    std::vector<std::pair<std::string, std::string>> plainNames;
};

// Every whole-word occurrence of a plain name becomes the declared name.
void UseDeclaredNames(std::string& line, const std::vector<std::pair<std::string, std::string>>& names) {
    // Names are applied one after another to the whole line, so where two declared names share a
    // plain name, the one declared first takes the occurrences.
    for (const auto& [plain, declared] : names) {
        for (size_t at = line.find(plain); at != std::string::npos; at = line.find(plain, at)) {
            const size_t after = at + plain.size();
            // A match that touches a letter, digit or underscore is part of a longer word: "x" is
            // not replaced within "x_old" or "max".
            if ((at > 0 && IsWordCharacter(line[at - 1])) ||
                (after < line.size() && IsWordCharacter(line[after]))) {
                at = after;
                continue;
            }
            line.replace(at, plain.size(), declared);
            // The search goes on behind the inserted name, as a declared name that contains the
            // plain one could otherwise be matched again within its own replacement.
            at += declared.size();
        }
    }
}

// The scratchpad variables of the scopes, engine-relative ones or the others.
void DeclareScratchpad(IntermediateNodeCodeGenAction& g, Source_Text& out, bool engine, const char* format) {
    // The walk goes from the innermost scope outward. Shadowed variables are met too and are
    // dropped by the visibility test below.
    for (ScopeBlock* scope = g.currentScope; scope; scope = scope->m_parent)
        for (Symbol* list : {scope->m_parameters, scope->m_locals, scope->m_statics})
            for (Symbol* s = list; s; s = s->m_next) {
                if (!s->m_isScratchpad || (s->m_isEngineRelative != 0) != engine || !s->m_name)
                    continue;
                // A variable that shares storage with an owner is passed over, unless the owner's
                // name contains "_OV_SP_FUNC_".
                const bool ownerAllowed =
                    !s->m_aliasParent ||
                    (s->m_aliasParent->m_name && std::strstr(s->m_aliasParent->m_name, "_OV_SP_FUNC_"));
                // If an inner and an outer scope both have an x, the lookup finds the inner one,
                // so the outer fails the comparison and the name is declared once.
                if (ownerAllowed && SizeAllowed(s) &&
                    IsVisibleFromInlineAsm(g.Helper(), g.currentScope, g.currentClass, s))
                    out.Declare(format, s);
            }
}

// The file tables. The global table holds only the built-in symbols (intrinsics and entry conditions), which
// are no memory a block can name, and whose names are the assembler's own words.
std::vector<SymbolTable*> Tables(ParseHelper& helper) {
    // The index is set up by InitTableIndex and moved by NextTableByIndex, which returns 0 for as
    // long as it delivers a table. InlineAsmSource collects the list once and uses it for both
    // global passes and for the class variables.
    SymbolTableManager& symbols = helper.Symbols();
    std::vector<SymbolTable*> tables;
    int32_t index = 0;
    SymbolTable* table = nullptr;
    symbols.InitTableIndex(index);
    while (symbols.NextTableByIndex(index, table) == 0)
        tables.push_back(table);
    return tables;
}

// Picks data outside the channel frame. Channel-relative symbols are left to the class body, and
// labels, functions, threads and fragments name code. Unlike SizeAllowed, this refuses a symbol
// without a type.
bool IsPlainGlobal(const Symbol* s) {
    const SymbolType* t = SymbolType::SkipTypedefs(s->m_type);
    if (!s->m_type || !t || s->IsTrash() || s->m_isChannelRelative || s->m_isConstant || s->m_constantValue)
        return false;
    return t->m_kind != KIND_LABEL && t->m_kind != KIND_FUNCTION && t->m_kind != KIND_ETPU_THREAD &&
           t->m_kind != KIND_ETPU_FRAGMENT;
}

// Siblings are handled by the loop and children by recursion, so the call depth follows the
// nesting of blocks and not their number. A block's own statics come before those of its nested
// blocks.
void CollectStatics(ScopeBlock* block, std::vector<Symbol*>& statics) {
    for (; block; block = block->m_nextSibling) {
        for (Symbol* s = block->m_statics; s; s = s->m_next)
            statics.push_back(s);
        CollectStatics(block->m_firstChild, statics);
    }
}

// Registers and variables that share an owner's storage are refused. The visibility lookup stands
// last, after the cheap tests.
bool Declarable(IntermediateNodeCodeGenAction& g, const Symbol* s) {
    return s->m_name && !s->m_isRegister && !s->m_aliasParent && SizeAllowed(s) &&
           IsVisibleFromInlineAsm(g.Helper(), g.currentScope, g.currentClass, s);
}

// Runs once for ordinary and once for engine-relative variables, each pass skipping what belongs
// to the other, so that each kind lands in its own section of the source.
void DeclareGlobals(IntermediateNodeCodeGenAction& g, Source_Text& out,
                    const std::vector<SymbolTable*>& tables, bool engine) {
    for (SymbolTable* table : tables) {
        for (Symbol* s = table->m_globals; s; s = s->m_next) {
            if ((s->m_isEngineRelative != 0) != engine || !IsPlainGlobal(s) || !Declarable(g, s))
                continue;
            const bool external = s->m_storageClass == cc::CC_SC_EXTERN;
            if (engine)
                out.Declare(external ? "extern engine %s\t%s;\n" : "engine %s\t\t%s;\n", s);
            else
                out.Declare(external ? "extern %s\t%s;\n" : "%s\t\t%s;\n", s);
        }
        // Function statics are written in the ordinary pass alone; without this the engine pass
        // would declare them a second time.
        if (engine)
            continue;
        std::vector<Symbol*> statics;
        // This gathers the statics of every function in the table. Declarable then leaves those
        // that the current scope really finds under their names.
        CollectStatics(table->m_functionBlocks, statics);
        for (Symbol* s : statics)
            if (!s->m_isChannelRelative && !s->m_isEngineRelative && !s->IsTrash() && Declarable(g, s))
                out.Declare("%s\t\t%s;\n", s);
    }
}

// A channel-frame variable, or the owner it shares a word with (written once).
void DeclareChannelVariable(IntermediateNodeCodeGenAction& g, Source_Text& out, const Symbol* s,
                            std::vector<const Symbol*>& writtenOwners) {
    if (s->m_aliasParent) {
        s = s->m_aliasParent;
        for (const Symbol* w : writtenOwners)
            if (w == s)
                return;
        // The owner is noted before its visibility is tested, so a further alias of it ends the
        // search above whether or not it was declared.
        writtenOwners.push_back(s);
    }
    // After the switch above, name and visibility are those of the owner, not of the alias that
    // led here.
    if (s->m_name && IsVisibleFromInlineAsm(g.Helper(), g.currentScope, g.currentClass, s))
        out.Declare("\t%s\t%s;\n", s);
}

} // namespace

// An array gets the word of its innermost element, so a two-dimensional array of one-byte elements
// is "int8". A null variable or a missing type gives "int24".
const char* InlineAsmTypeWord(const Symbol* variable) {
    const SymbolType* t = variable ? SymbolType::SkipTypedefs(variable->m_type) : nullptr;
    while (t && t->m_kind == KIND_ARRAY)
        t = SymbolType::SkipTypedefs(t->m_baseType);
    if (!t)
        return "int24";
    // Structs and unions keep the offset that matters here in a different field from the other
    // kinds.
    const int32_t offset =
        t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION ? t->m_wordOffset : t->m_offset;
    if (t->m_size == 1)
        return "int8";
    // Both conditions count: size 4 at offset 0 gives "int32", size 4 at offset 1 gives "int24",
    // and sizes 2 and 3 give "int24" at either offset.
    if (t->m_size > 3 && offset == 0)
        return "int32";
    return "int24";
}

bool IsVisibleFromInlineAsm(ParseHelper& helper, ScopeBlock* scope, const SymbolType* currentClass,
                            const Symbol* variable) {
    if (!variable || !variable->m_name)
        return false;
    // The symbols are compared by address, so another variable of the same name does not count as
    // visible. This is what keeps shadowed variables out of the declarations.
    return FindSymbolInScopeChain(scope, helper, variable->m_name, CC_NS_ORDINARY, currentClass) == variable;
}

// Scans once with two states, inside and outside a wrapper. For "#asm(ld (x))" the outer
// parentheses vanish, the inner ones stay, and the result is "ld (x) ". A null text gives an empty
// string.
std::string ExtractInlineAsmLine(const char* text) {
    std::string out;
    if (!text)
        return out;
    bool asmSeen = false;
    bool insideAsm = false;
    int32_t depth = 0;
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (!insideAsm) {
            if (c == '#') {
                // Blanks may stand between the hash and the word, as in "#  asm(". A hash followed
                // by something else is treated as an ordinary character.
                size_t j = i + 1;
                while (j < length && (text[j] == ' ' || text[j] == '\t'))
                    ++j;
                if (std::strncmp(text + j, "asm", 3) == 0) {
                    // This leaves i on the last letter of "asm"; the loop's own increment then
                    // moves to the character after it.
                    i = j + 2;
                    asmSeen = insideAsm = true;
                    depth = 0;
                    continue;
                }
            }
            // Text outside a wrapper is kept only until the first wrapper appears. "a #asm(b) c"
            // gives "a b ", and the rest is dropped.
            if (!asmSeen)
                out += c;
            continue;
        }
        if (c == '(') {
            // The depth is tested before it is raised, so the parenthesis that opens the wrapper
            // is the one not copied.
            if (depth++ != 0)
                out += c;
        } else if (c == ')') {
            if (--depth == 0) {
                // The blank keeps the contents of two wrappers on one line from running together.
                out += ' ';
                insideAsm = false;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

void RewriteInlineAsmOperands(std::string& line, const std::vector<const Symbol*>& aggregates) {
    // Going from the back finds the most recently declared aggregate first. The function returns
    // after one replacement, so the order decides which name is rewritten when a line holds
    // several.
    for (auto it = aggregates.rbegin(); it != aggregates.rend(); ++it) {
        const Symbol* variable = *it;
        if (!variable->m_name || !*variable->m_name)
            continue;
        const std::string name = variable->m_name;
        const size_t at = line.find(name);
        if (at == std::string::npos)
            continue;
        const size_t after = at + name.size();
        if ((at > 0 && IsWordCharacter(line[at - 1])) ||
            (after < line.size() && IsWordCharacter(line[after])))
            continue;
        // The offset starts at 0, so an aggregate named without a selection still becomes
        // "name+0".
        int32_t offset = 0;
        size_t end = after;
        const SymbolType* type = SymbolType::SkipTypedefs(variable->m_type);
        // Each turn accepts one index or member and moves end behind it. A break leaves end after
        // the last accepted selector, so blanks and whatever could not be resolved remain in the
        // line.
        for (;;) {
            size_t k = end;
            while (k < line.size() && IsBlank(line[k]))
                ++k;
            if (!type || k >= line.size())
                break;
            // The tests on length and element size prevent a division by zero and a step of 0. An
            // array that fails them reaches the last branch and ends the selection.
            if (type->m_kind == KIND_ARRAY && type->m_length > 0 && type->m_size / type->m_length > 0) {
                if (line[k] != '[')
                    break;
                const char* start = line.c_str() + k + 1;
                char* stop = nullptr;
                // Base 0 accepts decimal, octal and 0x forms. An index that is no number, or is
                // negative, ends the selection in front of its bracket.
                const long index = std::strtol(start, &stop, 0);
                if (stop == start || index < 0)
                    break;
                size_t close = static_cast<size_t>(stop - line.c_str());
                while (close < line.size() && IsBlank(line[close]))
                    ++close;
                if (close >= line.size() || line[close] != ']')
                    break;
                // The step is the size of one element: an array of size 12 and length 4 has a step
                // of 3, so [2] adds 6.
                offset += static_cast<int32_t>(index) * (type->m_size / type->m_length);
                end = close + 1;
                type = SymbolType::SkipTypedefs(type->m_baseType);
            } else if (type->m_kind == KIND_STRUCT || type->m_kind == KIND_UNION) {
                if (line[k] != '.')
                    break;
                size_t p = k + 1;
                while (p < line.size() && IsBlank(line[p]))
                    ++p;
                if (p >= line.size() ||
                    !(std::isalpha(static_cast<unsigned char>(line[p])) || line[p] == '_'))
                    break;
                size_t q = p;
                while (q < line.size() && IsWordCharacter(line[q]))
                    ++q;
                const std::string member = line.substr(p, q - p);
                const SymbolType* m = type->FindMember(member.c_str());
                if (!m)
                    break;
                // Offsets add up along the path. With elements of size 4 and a member b at offset
                // 1, "s[2].b" becomes "s+9". The member's own type then decides which selector may
                // follow.
                offset += m->m_offset;
                end = q;
                type = SymbolType::SkipTypedefs(m->m_baseType);
            } else {
                break;
            }
        }
        line.replace(at, end - at, name + "+" + std::to_string(offset));
        return;
    }
}

// Writes ordinary variables, engine variables, the class body and then the block itself. The order
// is needed because the declarations fill the lists that the block's lines are rewritten with.
std::string InlineAsmSource(IntermediateNodeCodeGenAction& g, const IntermediateNode* group) {
    ParseHelper& helper = g.Helper();
    Source_Text out;
    const std::vector<SymbolTable*> tables = Tables(helper);
    out.Append("// GLOBAL VAR DECLS\n\n");
    DeclareScratchpad(g, out, false, "%s\t\t%s;\n");
    DeclareGlobals(g, out, tables, false);
    out.Append("\n// ENGINE VAR DECLS\n\n");
    DeclareScratchpad(g, out, true, "engine %s\t\t%s;\n");
    DeclareGlobals(g, out, tables, true);
    out.Append("\n\n// CHAN FRAME VAR DECLS\n\n");

    // Stays null when there is neither a class nor a thread. It then suppresses the class body,
    // the "using" block and both closing braces.
    const char* className = nullptr;
    std::vector<const Symbol*> writtenOwners;
    if (g.currentClass) {
        className = g.currentClass->m_name ? g.currentClass->m_name : "";
        out.Append("_eTPU_class %s\n{\n", className);
        for (SymbolTable* table : tables)
            for (Symbol* s = table->m_globals; s; s = s->m_next) {
                // Class variables are found among the globals of the tables, by comparing the text
                // of the owner's name.
                if (!s->m_ownerName || std::strcmp(s->m_ownerName.get(), className) != 0)
                    continue;
                const SymbolType* t = SymbolType::SkipTypedefs(s->m_type);
                if (t && t->m_kind == KIND_ENTRY_TABLE)
                    continue;
                DeclareChannelVariable(g, out, s, writtenOwners);
            }
        for (const SymbolType* m = g.currentClass->m_nextMember; m; m = m->m_nextMember) {
            const SymbolType* t = SymbolType::SkipTypedefs(m->m_baseType);
            if (t && t->m_kind == KIND_FUNCTION && m->m_name)
                out.Append("\tMemberFunction\t%s;\n", m->m_name);
        }
    } else if (g.isThread) {
        // A thread outside a class borrows its function's name as the class name, so its channel
        // variables have a body to stand in.
        className = g.functionSymbol && g.functionSymbol->m_name ? g.functionSymbol->m_name : "";
        out.Append("_eTPU_class %s\n{\n", className);
    }
    if (className) {
        // Channel-relative parameters and statics of the enclosing scopes join the same body. The
        // list of written owners is shared with the class variables, so an owner noted there is
        // not written again for an alias found here.
        for (ScopeBlock* scope = g.currentScope; scope; scope = scope->m_parent)
            for (Symbol* list : {scope->m_parameters, scope->m_statics})
                for (Symbol* s = list; s; s = s->m_next)
                    if (s->m_isChannelRelative)
                        DeclareChannelVariable(g, out, s, writtenOwners);
        out.Append("};\n");
    }
    out.Append("\n\n// INLINE ASM\n\n");
    if (className)
        out.Append("using %s\n{\n", className);
    // The assembler refuses the C-function pragmas under -inline, and nothing between them would reach
    // the spliced code: the function's label and those pragmas are left out.
    const IntermediateNode* first = group->FirstChild();
    if (first)
        out.Position(first);
    out.Append("#pragma inline_asm_start\n#pragma optimization_disable_start\n\n");
    const bool orvSyntax = helper.settings.asmSyntax == 0;
    bool positioned = false;
    for (const IntermediateNode* line = first; line; line = line->Next()) {
        if (!positioned)
            out.Position(line);
        std::string text = ExtractInlineAsmLine(line->SourceText());
        // Plain names must become declared names first, because the aggregate search below looks
        // for the declared name.
        UseDeclaredNames(text, out.plainNames);
        RewriteInlineAsmOperands(text, out.aggregates);
        // The line is added as it is and not through Append, which would read a percent sign in it
        // as a format.
        out.text += text;
        out.text += '\n';
        size_t last = text.size();
        while (last > 0 && IsBlank(text[last - 1]))
            --last;
        // Blank lines and lines of one character leave the state unchanged. The test also
        // guarantees that lastCharacter - 1 below is a valid index.
        if (last <= 1)
            continue;
        const size_t lastCharacter = last - 1;
        // With asmSyntax 0 the next line gets a position only after ";;". In the other syntax a
        // closing ";" is what holds the position back.
        if (orvSyntax)
            positioned = !(text[lastCharacter] == ';' && text[lastCharacter - 1] == ';');
        else
            positioned = text[lastCharacter] == ';';
    }
    out.Append("\n#pragma optimization_disable_end\n#pragma inline_asm_end\n");
    if (className)
        out.Append("}\n");
    return out.text;
}

// Builds the printable line and the argument vector side by side. Only the line carries quotes and
// separating blanks; the vector holds the bare values.
const char* BuildInlineAsmCommand(const ParseHelper& helper, const std::string& assembler,
                                  const std::string& source, const std::string& object,
                                  Inline_Asm_Command& command) {
    static constexpr const char* kUnableToRun = "unable to run ZELT assembler (factory error)";
    static constexpr const char* kOverflow = "overflow of ZELT assembler command buffer (factory error)";
    constexpr size_t limit = Inline_Asm_Code::COMMAND_LIMIT;
    command = {};
    std::string& line = command.line;
    // The 3 stands for two quotes and a blank: a path of 4092 characters just fits the limit of
    // 4095, one of 4093 is refused.
    if (assembler.size() + 3 >= limit + 1)
        return kUnableToRun;
    line = "\"" + assembler + "\" ";
    command.arguments.push_back(assembler);
    // checked: the length the check assumes for the piece, where it is not the piece's own.
    auto add = [&](const std::string& shown, std::string argument, size_t checked = 0) {
        // The length is tested before anything is added, so a refused piece appears in neither the
        // line nor the vector.
        if (line.size() + (checked ? checked : shown.size()) > limit)
            return false;
        line += shown;
        command.arguments.push_back(std::move(argument));
        return true;
    };
    const Cc_Message_State& m = helper.messages;
    const std::string target = helper.settings.targetCode == 4 ? "-target=eTPU2" : "-target=eTPU1";
    // Without allOutput the assembler gets 0. With it, a verbosity below 6 becomes 2 and higher
    // ones pass through: 3 gives 2, 7 gives 7.
    const int32_t verbosity = !m.allOutput ? 0 : m.verbosity >= 6 ? m.verbosity : 2;
    const std::string verb = "-verb=" + std::to_string(verbosity);
    const std::string syntax = helper.settings.asmSyntax == 0 ? "-syntax=orv" : "-syntax=fs";
    if (!add(target + " ", target) || !add(verb + " ", verb, 8) || !add("-mangle- ", "-mangle-", 10) ||
        !add("-inline ", "-inline", 8) || !add(syntax + " ", syntax))
        return kOverflow;
    static constexpr const char* kStyles[] = {"-msgStyle=ZELT", "-msgStyle=MSDEV", "-msgStyle=GNU"};
    // The style is optional: an unknown one, or fewer than 25 characters of room, leaves it out
    // without an error. The longest piece is 16 characters with its blank, so add cannot fail here
    // and its result is not needed.
    if (m.style >= 0 && m.style < 3 && limit - line.size() >= 25)
        add(std::string(kStyles[m.style]) + " ", kStyles[m.style]);
    if (!add("\"" + source + "\" ", source) || !add("\"-out=" + object + "\" ", "-out=" + object))
        return kOverflow;
    return nullptr;
}

namespace {

// A pair of temporary files made exclusively under names no other compilation can take; kept ones are
// renamed to the names a person looks for.
class Temporary_Pair {
public:
    // The names given are those for kept files. The working names stay empty until Create
    // succeeds, so destroying the pair before that touches no file.
    Temporary_Pair(std::string source, std::string object)
        : m_keptSource(std::move(source)), m_keptObject(std::move(object)) {}
    // Does nothing after Keep or Release, since both clear the working names.
    ~Temporary_Pair() { Release(); }
    // A copy would own the same two files and delete them a second time.
    Temporary_Pair(const Temporary_Pair&) = delete;
    Temporary_Pair& operator=(const Temporary_Pair&) = delete;

    bool Create() {
        // One seed per thread: a random_device per block costs more than the names it tags.
        thread_local uint32_t counter = std::random_device{}() | 1u;
        const std::string stem = tc::WithoutExtension(m_keptSource);
        for (int32_t attempt = 0; attempt < 100; ++attempt) {
            // Unsigned arithmetic wraps, so the step is defined for every value. It gives a new
            // tag for the next attempt, and later pairs of the thread go on from there.
            counter = counter * 1664525u + 1013904223u;
            char tag[16];
            std::snprintf(tag, sizeof tag, ".%08X", static_cast<unsigned>(counter));
            const std::string source = stem + tag + ".sta";
            const std::string object = stem + tag + ".eao";
            // The guard lives until both files are registered, covering the span in which a file
            // exists but is not yet listed for removal.
            const win::Interrupts_Held held;
            // The "x" makes fopen fail if the file already exists, so the test for the name and
            // its creation are one step.
            FILE* s = std::fopen(win::HostPath(source.c_str()).c_str(), "wbx");
            if (!s)
                continue;
            std::fclose(s);
            FILE* o = std::fopen(win::HostPath(object.c_str()).c_str(), "wbx");
            if (!o) {
                // The source was already made in this attempt. It is removed so that a
                // half-finished pair does not stay behind under a tag that is given up.
                win::DeleteFile(source.c_str());
                continue;
            }
            std::fclose(o);
            win::AddInterruptFile(source.c_str());
            win::AddInterruptFile(object.c_str());
            // The members are set only once both files exist, so Keep and Release act on files
            // this object created.
            m_source = source;
            m_object = object;
            return true;
        }
        return false;
    }
    const std::string& Source() const { return m_source; }
    const std::string& Object() const { return m_object; }
    // The files stay, under the plain names.
    void Keep() {
        // Each working name is paired with the name it is kept under. A file that no longer exists
        // is passed over, while its name is still cleared.
        for (auto [from, to] : {std::pair{&m_source, &m_keptSource}, std::pair{&m_object, &m_keptObject}}) {
            if (from->empty())
                continue;
            win::DropInterruptFile(from->c_str());
            if (win::FileExists(from->c_str()))
                win::ReplaceFile(from->c_str(), to->c_str());
            // Clearing the name ends the ownership; otherwise the destructor would act on it
            // again. Source() and Object() are empty from here on.
            from->clear();
        }
    }
    void Release() {
        for (std::string* path : {&m_source, &m_object}) {
            if (path->empty())
                continue;
            win::DropInterruptFile(path->c_str());
            win::DeleteFile(path->c_str());
            path->clear();
        }
    }

private:
    std::string m_keptSource;
    std::string m_keptObject;
    std::string m_source;
    std::string m_object;
};

} // namespace

void Inline_Asm_Code::CompileInlineAssembly(IntermediateNodeCodeGenAction& g, IntermediateNode* group) {
    ParseHelper& helper = g.Helper();
    const Cc_Settings& settings = helper.settings;
    // The number is taken before anything can fail, so names never repeat within this object. With
    // base "foo" the third block's files start with "__foo_inline_2".
    const int32_t number = m_blocks++;
    const std::string folder = tc::WithTrailingSeparator(tc::FolderOrDot(settings.objectPath));
    const std::string base = tc::BaseName(settings.sourcePath);
    const std::string stem = folder + "__" + base + "_inline_" + std::to_string(number);
    Temporary_Pair files(stem + ".sta", stem + ".eao");
    // Reports a failure and keeps the files for inspection. The caller still has to return by
    // itself.
    auto factoryError = [&](int32_t id, const char* text) {
        helper.ReportMessage(id, nullptr, CC_SEV_ERROR, 1, "%s", text);
        files.Keep();
    };

    // A block that cannot get its file is no silent success: its code would be missing.
    if (!files.Create()) {
        // The message names the plain file, because no working name was settled.
        helper.ReportMessage(850, nullptr, CC_SEV_ERROR, 1,
                             "unable to create the inline assembly source file '%s' (factory error)",
                             (stem + ".sta").c_str());
        return;
    }
    const std::string text = InlineAsmSource(g, group);
    // The file is ours and empty. Truncating it again would make the file system write it out on the
    // close, a wait on the disk for every block.
    FILE* source = win::OpenFile(files.Source().c_str(), "r+b");
    // A short write counts as a failure too.
    const bool written = source && std::fwrite(text.data(), 1, text.size(), source) == text.size();
    // Buffered text may reach the file only on closing, so a failed fclose is a failed write. The
    // null pointer carries that to the test below.
    if (source && std::fclose(source) != 0)
        source = nullptr;
    if (!written || !source) {
        // The message must come before Keep, which empties the name it prints.
        helper.ReportMessage(850, nullptr, CC_SEV_ERROR, 1,
                             "unable to write the inline assembly source file '%s' (factory error)",
                             files.Source().c_str());
        files.Keep();
        return;
    }

    // A path given through SetAssembler is used even if it is empty; it then fails at the probe
    // and does not fall back to the search.
    const std::string assembler = m_assemblerSet ? m_assembler : Tc_Cpp_Child::Find("ZELT_asm");
    // Opening the assembler for reading separates a missing program from one that will not start,
    // and the two get different messages.
    FILE* probe = assembler.empty() ? nullptr : win::OpenFile(assembler.c_str(), "rb");
    if (!probe) {
        factoryError(850, "unable to find the ZELT assembler (factory error)");
        return;
    }
    std::fclose(probe);
    Inline_Asm_Command command;
    if (const char* failure =
            BuildInlineAsmCommand(helper, assembler, files.Source(), files.Object(), command)) {
        factoryError(851, failure);
        return;
    }
    if (helper.messages.verbosity >= 9)
        helper.Printf("\tStart assembler process : %s\n", command.line.c_str());
    Tc_Cpp_Child child;
    // The assembler's output is passed on to the compiler's printer piece by piece as the child
    // delivers it. The arguments are moved away here, so the command must not be run again from
    // them.
    const int32_t outcome =
        child.Run(std::move(command.arguments), [&helper](std::string_view piece) { helper.Print(piece); });
    if (outcome == Tc_Cpp_Child::NOT_STARTED) {
        factoryError(850, "unable to run ZELT assembler (factory error)");
        return;
    }
    if (!child.Succeeded(outcome)) {
        // This is an error in the user's assembly, so it is reported at the group, whereas the
        // other failures carry no node.
        g.Report(850, group, CC_SEV_ERROR, "%s",
                 "ZELT assembler detected error with the inline assembly (see assembler error messages for "
                 "details)");
        files.Keep();
        return;
    }

    FILE* object = win::OpenFile(files.Object().c_str(), "rt");
    if (!object) {
        helper.ReportMessage(850, nullptr, CC_SEV_ERROR, 1,
                             "unable to open the inline assembly object file '%s' (factory error)",
                             files.Object().c_str());
        files.Keep();
        return;
    }
    // fgets reads at most SPLICE_PIECE characters, so a longer line arrives in several pieces.
    // They are written one after another unchanged, which restores the line.
    char piece[SPLICE_PIECE + 1];
    bool copying = false;
    while (std::fgets(piece, sizeof piece, object)) {
        if (std::strncmp(piece, ".inlineAsmStart;", 16) == 0)
            copying = true;
        // Copying is switched on before the write and off after it, so both marker lines are
        // themselves copied to the output.
        if (copying)
            g.out.Write(piece);
        if (std::strncmp(piece, ".inlineAsmEnd;", 14) == 0)
            copying = false;
    }
    std::fclose(object);
    // A successful block leaves its files only when retainAsm asks for them.
    if (settings.retainAsm)
        files.Keep();
    else
        files.Release();
}

} // namespace codegen
