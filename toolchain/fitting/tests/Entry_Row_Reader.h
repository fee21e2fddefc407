/*
 * Gathers the directives of one entry row at a time into a scratch row and hands it to the
 * registry when the row ends. EAO_DEFENTRY starts a blank row, the field directives fill it in
 * whatever order they come, and EAO_ENDENTRY passes the result to AddItem. The source file and
 * line are kept outside the row, so they carry over from row to row until another directive
 * replaces them.
 */
#pragma once
// The linker's reading of entry rows in object text: each row's directives collected and handed to the
// registry at its end.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "common/File_Name.h"
#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/fitting/EntryTableZelt.h"

namespace fit_test {

class Entry_Row_Reader : public Eao_Handler {
public:
    explicit Entry_Row_Reader(EntryTableZelt& registry) : m_registry(registry) {}
    void OnDirective(const Eao_Directive& d) override {
        auto text = [&](size_t i) { return d.arguments.at(i).text; };
        switch (d.form) {
        case EAO_FILE:
        case EAO_FILE_LINE:
            m_file.set(text(0).c_str());
            break;
        case EAO_LINE:
            m_line = d.arguments.at(0).number;
            break;
        case EAO_DEFENTRY:
            // Defaults come back here and not at EAO_ENDENTRY, so without this a field left out of
            // one row would keep the previous row's value.
            m_row = Row();
            break;
        case EAO_ETTYPE:
            m_row.type = text(0);
            break;
        case EAO_ETPIN:
            m_row.pin = text(0);
            break;
        case EAO_ETPUCLASS:
            m_row.cls = text(0);
            break;
        case EAO_ETTABLE:
            m_row.table = text(0);
            break;
        case EAO_ETLABEL:
            m_row.label = text(0);
            break;
        case EAO_INDEX:
            m_row.index = d.arguments.at(0).number;
            break;
        case EAO_ETPRELOAD:
            // Text other than these three gives 0, which is also the value of a row without this
            // directive.
            m_row.preload = text(0) == "hi" ? 2 : text(0) == "lo" ? 1 : text(0) == "dont_care" ? 3 : 0;
            break;
        case EAO_ETMATCH:
            m_row.match = text(0) == "enabled" ? 1 : text(0) == "disabled" ? 2 : 0;
            break;
        case EAO_ETCFSR:
            m_row.cfsr = d.arguments.at(0).number;
            break;
        case EAO_ENDENTRY: {
            int32_t id = 0;
            const char* message = nullptr;
            if (m_registry.AddItem(m_row.type.c_str(), m_row.pin.c_str(), m_row.cfsr, m_row.table.c_str(),
                                   m_row.label.c_str(), m_row.index, m_row.preload, m_row.match, m_file,
                                   m_line, id, message, m_row.cls.c_str()) != 0)
                ++refused;
            // Refused rows count here too, so rows minus refused is the number AddItem accepted.
            ++rows;
            break;
        }
        default:
            break;
        }
    }
    void OnStop(int32_t line, const char* detail) override {
        ADD_FAILURE() << "line " << line << ": " << detail;
    }

    int32_t refused = 0;
    int32_t rows = 0;

private:
    struct Row {
        std::string type, pin, cls, table, label;
        // Stays -1, and reaches AddItem as -1, when the row has no EAO_INDEX directive.
        int32_t index = -1;
        int32_t preload = 0;
        int32_t match = 0;
        int32_t cfsr = -1;
    };
    // Held by reference, so the registry must outlive the reader.
    EntryTableZelt& m_registry;
    File_Name m_file;
    int32_t m_line = kLinkNoLine;
    Row m_row;
};

} // namespace fit_test
