#pragma once
// Parses in-memory sources through the grammar and runs the checks after the parse, with what the tests
// of declarations, tables, entry tables and code tags look at.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "toolchain/asm/Asm_Parse_Context.h"
#include "toolchain/fitting/ETpuFit.h"

class Asm_Source_Test : public ::testing::Test {
protected:
    void SetUp() override {
        helper.style = ASM_STYLE_GNU;
        helper.SetConsole([this](std::string_view text) { out.append(text); });
        etpu_fit::SetETpuVersion(2);
    }
    // Parses and runs the checks after the parse; the result of those checks.
    int32_t Parse(const std::string& text, int32_t syntax = ASM_SYNTAX_ORV) {
        helper.syntax = syntax;
        helper.ResetCounts();
        out.clear();
        source = text;
        context.reset();
        scanner = std::make_unique<Asm_Scanner>(helper);
        helper.SetPositionSource(scanner.get());
        scanner->PushText(source, "t.sta");
        context = std::make_unique<Asm_Parse_Context>(helper, *scanner);
        helper.SetPositionSource(context.get());
        context->Parse();
        return context->CheckAfterParse();
    }
    // The GNU style writes "[id] : " and runs the lines of a text together.
    bool Said(std::string text) const {
        for (size_t at = text.find("] "); at != std::string::npos; at = text.find("] ", at + 1))
            if (at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1])))
                text.replace(at, 2, "] : ");
        for (char& c : text)
            if (c == '\n')
                c = ' ';
        return out.find(text) != std::string::npos;
    }
    size_t Count(const std::string& text) const {
        size_t n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
            ++n;
        return n;
    }
    const Asm_Label* Label(const std::string& cls, const std::string& name) const {
        for (const Asm_Label& l : context->LabelList())
            if (l.cls == cls && l.name == name)
                return &l;
        return nullptr;
    }
    // The tag list as "kind@pc" items, with the label or name of the tags that carry one.
    std::string TagText() const {
        std::string text;
        for (const Asm_Tag& t : context->CodeTags().Tags()) {
            text += text.empty() ? "" : " ";
            text += std::to_string(t.kind) + "@" + std::to_string(t.pc);
            if (t.kind == TAG_CODE_LABEL)
                text += ":" + t.buffer;
        }
        return text;
    }

    BisonHelper helper;
    std::string source;
    std::unique_ptr<Asm_Scanner> scanner;
    std::unique_ptr<Asm_Parse_Context> context;
    std::string out;
};
