#pragma once
// The generated directive parser, fed one token at a time. After a syntax error the parse is
// dead: it takes no further tokens and nothing more takes effect.

#include <cstdint>
#include <string_view>

class Cpp_Reporter;

class Cpp_Parser {
public:
    static constexpr int32_t STACK_DEPTH = 10000;

    explicit Cpp_Parser(Cpp_Reporter& reporter);
    ~Cpp_Parser();
    Cpp_Parser(const Cpp_Parser&) = delete;
    Cpp_Parser& operator=(const Cpp_Parser&) = delete;

    // A new parse (one per file given on the command line).
    void Start();
    // text: the token's spelling, for the syntax-error message; value: an expression constant.
    void Push(int32_t code, std::string_view text, int32_t value = 0);
    void PushEnd();
    // The new line of a text line that pushed no tokens.
    void PushTextNewLine();
    bool Dead() const { return m_dead; }
    // The value of the last #if or #elif expression accepted.
    int32_t Condition() const { return m_condition; }

    // Called by the grammar.
    void SetCondition(int32_t value) { m_condition = value; }
    int32_t Divide(int32_t a, int32_t b, bool remainder);
    void SyntaxError(bool atEnd, const int32_t* expected, int32_t count);
    void StackExhausted();

private:
    Cpp_Reporter& m_reporter;
    void* m_state = nullptr;
    bool m_dead = false;
    uint32_t m_pushed = 0;
    bool m_afterTextLine = false; // the last token pushed ended a text line of no tokens
    int32_t m_condition = 0;
    std::string_view m_text;
};
