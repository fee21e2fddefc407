#pragma once
// Reads a usage text back into its option entries: a line that starts at the indent begins an
// entry, its name ends at the text column (or at the first blank behind a longer name), and lines
// that start at the text column carry its text on.

#include <cstddef>
#include <string>
#include <vector>

struct Tc_Usage_Entry {
    std::string name;
    std::string text; // its lines joined with '\n'
    size_t column;    // where the first line's text starts
};

inline std::vector<Tc_Usage_Entry>
Tc_ReadUsageEntries(const std::string& usage, const std::string& optionsHead, size_t indent, size_t column) {
    std::vector<Tc_Usage_Entry> entries;
    size_t at = usage.find(optionsHead);
    if (at == std::string::npos)
        return entries;
    at += optionsHead.size();
    const std::string lead(indent, ' ');
    const std::string continued(indent + column, ' ');
    while (at < usage.size()) {
        const size_t end = usage.find('\n', at);
        const std::string line = usage.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? usage.size() : end + 1;
        if (line.rfind(continued, 0) == 0 && !entries.empty() && line.size() > continued.size()) {
            entries.back().text += "\n" + line.substr(continued.size());
        } else if (line.rfind(lead, 0) == 0 && line.size() > indent && line[indent] != ' ') {
            const size_t blank = line.find(' ', indent);
            if (blank == std::string::npos)
                break;
            size_t text = blank;
            while (text < line.size() && line[text] == ' ')
                ++text;
            entries.push_back({line.substr(indent, blank - indent), line.substr(text), text});
        } else {
            break; // the text after the options
        }
    }
    return entries;
}
