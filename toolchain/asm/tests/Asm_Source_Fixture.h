#pragma once
// Parses in-memory sources through the grammar and runs the checks after the parse, with what the tests
// of declarations, tables, entry tables and code tags look at.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "toolchain/asm/Asm_Parse_Context.h"
#include "toolchain/fitting/ETpuFit.h"

// The parse and what the tests look at; a fixture of its own below, and a part of the program tests'.
class Asm_Source_Run {
public:
    Asm_Source_Run() {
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
                text += ":" + t.Detail().buffer;
        }
        return text;
    }

    BisonHelper helper;
    std::string source;
    std::unique_ptr<Asm_Scanner> scanner;
    std::unique_ptr<Asm_Parse_Context> context;
    std::string out;
};

class Asm_Source_Test : public ::testing::Test, public Asm_Source_Run {};

// One entry row of a thread table as a source draws it: its nine condition cells and its thread.
struct Source_Row {
    std::vector<std::string> cells;
    std::string thread;
};

// The rows of a drawn table: every line that begins with "|" and ends in a label.
inline std::vector<Source_Row> Rows(const std::string& text) {
    std::vector<Source_Row> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line[start] != '|')
            continue;
        Source_Row row;
        std::istringstream cells(line.substr(start + 1));
        std::string cell;
        while (std::getline(cells, cell, '|')) {
            const size_t a = cell.find_first_not_of(' ');
            const size_t b = cell.find_last_not_of(' ');
            row.cells.push_back(a == std::string::npos ? std::string() : cell.substr(a, b - a + 1));
        }
        if (row.cells.size() != 10 || row.cells[0].empty() ||
            !std::isdigit(static_cast<unsigned char>(row.cells[0][0])))
            continue;
        row.thread = row.cells.back();
        row.cells.pop_back();
        rows.push_back(row);
    }
    return rows;
}

// The row's conditions the way the disassembler writes an entry's second line.
inline std::string ConditionsText(const Source_Row& row) {
    std::string hsr = "HSR==";
    if (row.cells[0].find(" or ") == std::string::npos) {
        const int v = std::stoi(row.cells[0]);
        hsr += "0b" + std::to_string(v >> 2 & 1) + std::to_string(v >> 1 & 1) + std::to_string(v & 1);
    } else {
        std::istringstream values(row.cells[0]);
        bool first = true;
        for (std::string v; values >> v;) {
            if (v == "or")
                continue;
            if (!first)
                hsr += ',';
            hsr += v;
            first = false;
        }
        hsr.resize(12, ' ');
    }
    char text[256];
    std::snprintf(
        text, sizeof text,
        "%s  Link==%s  matchA/TranB==%s  matchB/TranA==%s  InputPin==%s  ChanFlag1==%s  ChanFlag0==%s",
        hsr.c_str(), row.cells[1].c_str(), row.cells[2].c_str(), row.cells[3].c_str(), row.cells[4].c_str(),
        row.cells[5].c_str(), row.cells[6].c_str());
    return text;
}
