#pragma once
// The reference listings that the tests keep beside the cross compiler's files: nm's symbols and
// objdump's decoded line rows, and the rows a symbol table holds, to compare with them.

#include "engine/debuginfo/LineMap.h"
#include "engine/debuginfo/SymbolTable.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tool_listings {

inline std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// nm's listing: name -> (kind letter, address).
inline std::map<std::string, std::pair<char, uint32_t>> NmSymbols(const std::string& path) {
    std::map<std::string, std::pair<char, uint32_t>> symbols;
    for (const std::string& line : ReadLines(path)) {
        std::istringstream in(line);
        std::string address, kind, name;
        if (in >> address >> kind >> name)
            symbols[name] = {kind[0], static_cast<uint32_t>(std::stoul(address, nullptr, 16))};
    }
    return symbols;
}

using Line_Rows = std::set<std::pair<uint32_t, uint32_t>>; // (line, address)

// The decoded line rows, "file line 0xaddress", by file, from a listing's text; address 0 is listed
// without its "0x".
inline std::map<std::string, Line_Rows> ListedLineRowsFromText(const std::string& text) {
    std::map<std::string, Line_Rows> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        char file[256] = "";
        unsigned number = 0;
        unsigned address = 0;
        if (std::sscanf(line.c_str(), "%255s %u %x", file, &number, &address) == 3)
            rows[file].insert({number, address});
    }
    return rows;
}

// The same from a listing file.
inline std::map<std::string, Line_Rows> ListedLineRows(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return ListedLineRowsFromText(text.str());
}

// The source-line rows of a table.
inline Line_Rows LineRowsOf(const SymbolTable& table) {
    Line_Rows rows;
    for (const LineRecord* r = table.GetLineListHead(false); r; r = r->m_next)
        rows.insert({r->m_line, r->m_address});
    return rows;
}

} // namespace tool_listings
