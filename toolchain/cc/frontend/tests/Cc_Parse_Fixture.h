#pragma once
// Scanning and parsing preprocessed text in-process: a fresh ParseHelper per run, its console
// captured, the tokens described one per entry and the syntax tree as its dump prints it.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "toolchain/cc/frontend/Cc_Grammar.h"
#include "toolchain/cc/frontend/Cc_Parser.h"
#include "toolchain/cc/frontend/Cc_Scanner.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/ParseNode.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Names.h"

// Splitting is by std::getline: "a\n\nb\n" gives a, an empty line and b, a last line without a
// newline still counts, and empty text gives no lines.
inline std::vector<std::string> ConsoleLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

inline std::string DumpSyntax(BaseNode* root) {
    FILE* f = std::tmpfile();
    {
        // The print action lives only inside this block, so it is gone before the file is rewound,
        // read and closed.
        ParseNodePrintAction print;
        print.SetFile(f, false);
        VisitTree(root, print);
    }
    std::fflush(f);
    // A stream opened for update needs a reposition between writing and reading; rewind supplies
    // it and starts the read at the first byte.
    std::rewind(f);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

// Records every semantic step with the kind of its node and its detail.
class Recording_Semantics : public cc::Cc_Semantics {
public:
    void Step(ParseHelper&, int32_t step, ParseNode* node, int32_t detail) override {
        std::string entry = cc::StepName(step);
        if (node)
            entry += std::string(" ") + ParseNode::KindName(node->kind);
        // A detail of 0 is left out: "for head FOR 24" carries one, "for opened" shows neither
        // node nor detail.
        if (detail)
            entry += " " + std::to_string(detail);
        steps.push_back(entry);
        // A closed function declarator and a discarded level each end one opened level, so the
        // count is back at 0 when every opening has had one end.
        if (step == cc::STEP_PARAMETER_LEVEL_OPENED)
            ++levels;
        if (step == cc::STEP_FUNCTION_DECLARATOR_CLOSED || step == cc::STEP_PARAMETER_LEVEL_DISCARDED)
            --levels;
    }
    bool ParameterLevelOpen() const override { return levels > 0; }
    std::vector<std::string> steps;
    int32_t levels = 0;
};

// A pragma handler that defers "atomic_begin" to statement order and handles the rest at once.
class Deferring_Pragmas : public cc::Cc_Pragma_Handler {
public:
    int32_t HandlePragma(const char* line, bool fromScanner) override {
        calls.push_back(std::string(fromScanner ? "scan " : "parse ") + line);
        // Returning 1 makes the line come back later with fromScanner false, so an atomic_begin
        // line is recorded twice, first as scan and then as parse.
        return std::string(line).find("atomic_begin") != std::string::npos ? 1 : 0;
    }
    std::vector<std::string> calls;
};

struct Cc_Parse_Run {
    // Declared before the scanner, which is built on it, so that it is destroyed after the
    // scanner. The root is taken from its node stack and is good only while it lives.
    std::unique_ptr<ParseHelper> helper;
    std::unique_ptr<cc::BisonHelper> scanner;
    int result = -1;
    std::string console;
    std::vector<std::string> lines;
    BaseNode* root = nullptr;
    std::string tree;
};

class Cc_Parse_Test : public ::testing::Test {
protected:
    // Parses the text as the preprocessed main file "t.c"; the dump's indentation grows with the
    // depth, so a deep tree is better not dumped.
    Cc_Parse_Run Parse(const std::string& text, bool dump = true) {
        Cc_Parse_Run run;
        run.helper = std::make_unique<ParseHelper>();
        std::string* console = &run.console;
        run.helper->SetConsole([console](std::string_view t) { console->append(t); });
        run.scanner = std::make_unique<cc::BisonHelper>(*run.helper);
        // Recording_Semantics enters no names, so a word that must scan as a type or class has to
        // be known before the parser starts reading.
        names.EnterInto(*run.helper);
        run.scanner->SetPragmaHandler(&pragmas);
        EXPECT_TRUE(run.scanner->PushText(text, "t.c"));
        cc::Cc_Parser parser(*run.helper, *run.scanner, semantics);
        run.result = parser.Run();
        run.scanner->CloseAll();
        // Any other result leaves root null and tree empty.
        if (run.result == 0)
            run.root = run.helper->NodeStack(PN_translation_unit).Top();
        run.tree = run.root && dump ? DumpSyntax(run.root) : std::string();
        run.lines = ConsoleLines(run.console);
        return run;
    }

    // The tokens of the text, each as "display text" or "display text=value".
    std::vector<std::string> Tokens(const std::string& text, std::string* console = nullptr) {
        ParseHelper helper;
        std::string out;
        helper.SetConsole([&out](std::string_view t) { out.append(t); });
        cc::BisonHelper scanner(helper);
        names.EnterInto(helper);
        scanner.SetPragmaHandler(&pragmas);
        EXPECT_TRUE(scanner.PushText(text, "t.c"));
        std::vector<std::string> tokens;
        cc::TokenValue value{};
        for (int32_t code; (code = scanner.Lex(value)) != 0;) {
            std::string t = cc::Cc_Parser::TokenName(code);
            switch (code) {
            case TK_IDENTIFIER:
            case TK_TYPE_NAME:
            case TK_STRING_LITERAL:
                t += "=" + std::string(value.text);
                break;
            // The name is replaced here, not extended, because TokenName is empty for class and
            // register names.
            case TK_CLASS_NAME:
                t = "class=" + std::string(value.text);
                break;
            case TK_REGISTER_NAME:
                t = "register=" + std::string(value.text);
                break;
            case TK_ASM_TEXT:
                t = "asm=" + std::string(value.text);
                break;
            case TK_PRAGMA:
                t = "pragma=" + std::string(value.text);
                break;
            case TK_INTEGER_CONSTANT:
            case TK_CFSR:
                t += "=" + std::to_string(value.integer);
                break;
            case TK_CHARACTER_CONSTANT:
                // Without the cast a byte such as 0xC8 would print as -56 instead of 200 where
                // char is signed.
                t += "=" + std::to_string(static_cast<unsigned char>(value.character));
                break;
            case TK_FLOAT_CONSTANT: {
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "=%g", value.real);
                t += buffer;
                break;
            }
            default:
                break;
            }
            tokens.push_back(t);
        }
        if (console)
            *console = out;
        return tokens;
    }

    Cc_Test_Names names;
    Deferring_Pragmas pragmas;
    Recording_Semantics semantics;
};

// A tree in one line: kind, ":value" for a valued node, children in parentheses.
inline std::string Compact(const BaseNode* base) {
    // Recursion takes one call per tree level, which suits short trees; a - b comes out as "minus
    // -(IDENTIFIER:a,IDENTIFIER:b)".
    const ParseNode* node = static_cast<const ParseNode*>(base);
    std::string out = ParseNode::KindName(node->kind);
    switch (node->valueType) {
    case PV_TEXT:
        out += ":" + std::string(node->Text() ? node->Text() : "");
        break;
    case PV_INTEGER:
        out += ":" + std::to_string(node->integerValue);
        break;
    case PV_DOUBLE: {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, ":%g", node->doubleValue);
        out += buffer;
        break;
    }
    case PV_CHARACTER:
        out += ":'" + std::string(1, node->characterValue) + "'";
        break;
    default:
        break;
    }
    if (const BaseNode* child = node->GetFirstChild()) {
        out += "(";
        for (bool first = true; child; child = child->GetNext(), first = false)
            out += (first ? "" : ",") + Compact(child);
        out += ")";
    }
    return out;
}
