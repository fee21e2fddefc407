/*
 * Drives a generated push parser: Start makes a fresh state, Push hands over one token, and
 * PushEnd finishes with code 0. During a push the grammar calls back into this object for division
 * and for errors, which quote the token held in m_text. Start must come before the first Push,
 * because m_state is null until then.
 */
#include "toolchain/cpp/Cpp_Parser.h"

#include <string>

#include "toolchain/cpp/Cpp_Grammar.h"
#include "toolchain/cpp/Cpp_Lexer.h"
#include "toolchain/cpp/Cpp_Reporter.h"

Cpp_Parser::Cpp_Parser(Cpp_Reporter& reporter) : m_reporter(reporter) {}

Cpp_Parser::~Cpp_Parser() {
    if (m_state)
        cpp_yypstate_delete(static_cast<cpp_yypstate*>(m_state));
}

void Cpp_Parser::Start() {
    if (m_state)
        cpp_yypstate_delete(static_cast<cpp_yypstate*>(m_state));
    m_state = cpp_yypstate_new();
    // A failed allocation leaves the parse dead from the start, so Push never hands on a null
    // state.
    m_dead = m_state == nullptr;
    m_pushed = 0;
    m_afterTextLine = false;
    m_condition = 0;
}

void Cpp_Parser::Push(int32_t code, std::string_view text, int32_t value) {
    m_afterTextLine = false;
    if (m_dead)
        return;
    // The view is not a copy, so the text must stay valid while the push runs.
    m_text = text;
    if (code != 0)
        ++m_pushed;
    Cpp_Semantic semantic{value};
    const int status = cpp_yypush_parse(static_cast<cpp_yypstate*>(m_state), code, &semantic, this);
    // Any status but "more" ends the parse, a normal finish included.
    if (status != YYPUSH_MORE)
        m_dead = true;
}

void Cpp_Parser::PushTextNewLine() {
    // Such a line only ever comes where a line may start, and two of them in a row leave the stack
    // as the first left it: "lines" on top. So from the second on, only the count changes.
    if (m_afterTextLine && !m_dead) {
        m_text = "\n";
        ++m_pushed;
        return;
    }
    Push(CPP_NL, "\n");
    // Push clears this flag, so it can only be set afterwards.
    m_afterTextLine = true;
}

void Cpp_Parser::PushEnd() {
    Push(0, std::string_view());
}

int32_t Cpp_Parser::Divide(int32_t a, int32_t b, bool remainder) {
    if (b == 0) {
        m_reporter.Report(200, CPP_SEV_ERROR, 0, nullptr, "preprocessing expression error, %s by zero",
                          remainder ? "remainder" : "division");
        return 0;
    }
    // The unsigned subtraction avoids signed overflow: 0 - 0x80000000 is 0x80000000 again, so
    // INT32_MIN comes back unchanged.
    if (b == -1) // INT32_MIN / -1 wraps
        return remainder ? 0 : static_cast<int32_t>(0u - static_cast<uint32_t>(a));
    return remainder ? a % b : a / b;
}

void Cpp_Parser::SyntaxError(bool atEnd, const int32_t* expected, int32_t count) {
    m_dead = true;
    // Input that ends without a single token is not reported.
    if (atEnd && m_pushed == 0)
        return;
    std::string message = "preprocessing syntax error, ";
    if (atEnd) {
        message += "unexpected EOF encountered";
    } else if (m_text.size() < 256) {
        message += "near '";
        for (char c : m_text) {
            if (c == '\n')
                message += "\\n";
            else
                message += c;
        }
        message += "'";
    } else {
        message += "near '?\?\?'";
    }
    if (count > 0) {
        message += ", expected ";
        for (int32_t i = 0; i < count; ++i) {
            if (i > 0)
                message += ", ";
            // Two names read "A, or B", three read "A, B, or C".
            if (i > 0 && i == count - 1)
                message += "or ";
            message += Cpp_Lexer::CodeName(expected[i]);
        }
    }
    // Passed as an argument, since the quoted token may contain a percent sign.
    m_reporter.Report(200, CPP_SEV_ERROR, 0, nullptr, "%s", message.c_str());
}

void Cpp_Parser::StackExhausted() {
    m_dead = true;
    m_reporter.Report(2, CPP_SEV_ERROR, 0, nullptr, "maximum parser stack depth of %d has been exceeded",
                      static_cast<int>(STACK_DEPTH));
}
