#pragma once
// Macro expansion on token lists. Each expansion becomes a context that is read before the input
// goes on; while a macro's context is open the macro is disabled, and an identifier met in that
// time is marked so that it is never replaced later (the name is "painted").

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolchain/cpp/Cpp_Macros.h"
#include "toolchain/cpp/Cpp_Token.h"

class Cpp_Reporter;

enum Cpp_Read : int32_t {
    CPP_READ_TOKEN = 0,
    CPP_READ_END_OF_LINE = 1,  // the line ended (its white space, if any, is in the token)
    CPP_READ_END_OF_INPUT = 2, // the file or the list ended
    CPP_READ_DIRECTIVE = 3,    // a directive line began inside macro arguments; code is in the token
};

// The input below the contexts.
class Cpp_Base {
public:
    virtual ~Cpp_Base() = default;
    // acrossLines: macro arguments are being collected, so line ends are passed over (and counted).
    virtual int32_t Next(Cpp_Token& t, bool acrossLines) = 0;
    // Looks past white space (line ends included) for "(" and consumes through it when found.
    virtual bool ConsumeOpenParen() = 0;
};

// Texts made during expansion (pastes, strings) and reusable token vectors, shared by an expander
// and the expanders of its arguments.
class Cpp_Expansion_Store {
public:
    const char* Keep(std::string_view text);
    // Forgets every kept text; only when no token that points into them is alive.
    void Reset();
    std::vector<Cpp_Token> Acquire();
    void Release(std::vector<Cpp_Token>&& v);

    int32_t depth = 0;
    bool depthReported = false;

private:
    std::vector<std::unique_ptr<char[]>> m_chunks;
    size_t m_chunkUsed = 0;
    size_t m_chunkSize = 0;
    size_t m_chunkCount = 0;
    std::vector<std::vector<Cpp_Token>> m_pool;
};

class Cpp_Expander {
public:
    static constexpr int32_t MAX_NESTING = 400;

    Cpp_Expander(Cpp_Macros& macros, Cpp_Reporter& reporter, const Cpp_Dynamic_Values& values,
                 Cpp_Expansion_Store& store, Cpp_Base* base);
    ~Cpp_Expander();
    Cpp_Expander(const Cpp_Expander&) = delete;
    Cpp_Expander& operator=(const Cpp_Expander&) = delete;

    // rawSpaces: the white space of source tokens is written as it stands (text lines), so the last
    // token of an expansion does not take over the space after the name it replaced.
    void SetRawSpaces(bool raw) { m_rawSpaces = raw; }
    void SetBase(Cpp_Base* base) { m_base = base; }

    // The next token after macro replacement (none with expand off).
    int32_t Next(Cpp_Token& t, bool expand);
    bool HasContexts() const { return !m_stack.empty(); }
    // The white space before source names that were replaced, in text lines; taken by the writer.
    std::string& PendingWhiteSpace() { return m_pendingWs; }
    // Drops every open context (after a syntax error).
    void Clear();

    // The argument of `#` as one string literal.
    Cpp_Token Stringize(const Cpp_Token* first, const Cpp_Token* last);

private:
    struct Context {
        const Cpp_Token* cur;
        const Cpp_Token* end;
        Cpp_Macro* macro;
        std::vector<Cpp_Token> own;
        bool trailingSpace;
    };

    int32_t Read(Cpp_Token& t, bool acrossLines);
    void Pop();
    void Push(std::vector<Cpp_Token>&& tokens, Cpp_Macro* macro, bool trailingSpace);
    bool PeekOpenParen();
    // 0 collected, 1 the input ended first, 2 a directive line came first.
    int32_t CollectArguments(std::vector<Cpp_Token>& flat, Cpp_Token& close);
    // False when the name stays as it is.
    bool Expand(Cpp_Macro* m, const Cpp_Token& name);
    void Substitute(Cpp_Macro* m, const std::vector<Cpp_Token>& flat,
                    const std::vector<std::pair<size_t, size_t>>& args, std::vector<Cpp_Token>& out);
    void ExpandList(const Cpp_Token* first, const Cpp_Token* last, std::vector<Cpp_Token>& out);
    void Paste(std::vector<Cpp_Token>& out, const std::vector<size_t>& operators);
    Cpp_Token DynamicToken(const Cpp_Macro& m);

    Cpp_Macros& m_macros;
    Cpp_Reporter& m_reporter;
    const Cpp_Dynamic_Values& m_values;
    Cpp_Expansion_Store& m_store;
    Cpp_Base* m_base;
    std::vector<Context> m_stack;
    bool m_rawSpaces = false;
    int32_t m_directiveCode = 0;
    Cpp_Token m_directive;
    std::string m_pendingWs;
};
