#pragma once
// The constant-table functions of an object, read back with the object-file reader: per function its
// dispatch labels, the labels defined before each word, and the words.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "toolchain/asm/eao/Eao_Reader.h"

namespace codegen_test {

struct Table_Function {
    std::string name;
    std::vector<std::string> dispatchLabels;
    // Each word with the label defined just before it (empty when none).
    std::vector<uint32_t> words;
    std::vector<std::string> wordLabels;
    bool closed = false;
};

class Table_Reader : public Eao_Handler {
public:
    void OnDirective(const Eao_Directive& d) override {
        switch (d.form) {
        case EAO_DTSTART:
            tables.push_back({});
            tables.back().name = d.arguments[0].text;
            open = true;
            break;
        case EAO_DTDST:
            if (open)
                tables.back().dispatchLabels.push_back(d.arguments[0].text);
            break;
        case EAO_DEF:
            lastLabel = d.arguments.empty() ? std::string() : d.arguments[0].text;
            break;
        case EAO_OPSTART:
            if (open) {
                tables.back().words.push_back(static_cast<uint32_t>(d.arguments[0].number));
                tables.back().wordLabels.push_back(lastLabel);
            }
            lastLabel.clear();
            break;
        case EAO_BREAKABLE:
            if (open)
                tables.back().closed = true;
            open = false;
            break;
        default:
            break;
        }
    }
    void OnStop(int32_t line, const char* detail) override {
        stops.push_back(std::to_string(line) + " " + (detail ? detail : ""));
    }
    const Table_Function* Find(const std::string& name) const {
        for (const Table_Function& t : tables)
            if (t.name == name)
                return &t;
        return nullptr;
    }

    std::vector<Table_Function> tables;
    std::vector<std::string> stops;

private:
    bool open = false;
    std::string lastLabel;
};

} // namespace codegen_test
