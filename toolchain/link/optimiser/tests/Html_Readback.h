#pragma once
// The tables of an HTML page as xmllint's HTML parser reads them back: a page is checked by what a
// reader of it gets, not by how the writer put its text together.

#include <cstdio>
#include <string>
#include <vector>

namespace html_test {

using Table = std::vector<std::vector<std::string>>; // rows of cells, each cell its inner text

// Written text in the form the parser gives it back: no-break spaces as the entity, empty elements closed.
inline std::string Normal(std::string text) {
    for (size_t at; (at = text.find("\xC2\xA0")) != std::string::npos;)
        text.replace(at, 2, "&nbsp;");
    for (const char* br : {"<br />", "<br>"})
        for (size_t at; (at = text.find(br)) != std::string::npos;)
            text.replace(at, std::string(br).size(), "<br/>");
    return text;
}

// Every table of the page in page order; the parser's messages about the page go nowhere.
inline std::vector<Table> ReadTables(const std::string& path) {
    const std::string command = "xmllint --html --xmlout --encode UTF-8 '" + path + "' 2>/dev/null";
    std::string xml;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            xml.append(buffer, n);
        ::pclose(pipe);
    }
    // Plain searches: the tables of a large report are too long for a regular expression's recursion.
    auto inner = [](const std::string& text, const std::string& tag, size_t& at, std::string& out) {
        const size_t open = text.find("<" + tag, at);
        if (open == std::string::npos)
            return false;
        const size_t head = text.find('>', open);
        if (head == std::string::npos)
            return false;
        if (text[head - 1] == '/') {
            out.clear();
            at = head + 1;
            return true;
        }
        const size_t close = text.find("</" + tag + ">", head);
        if (close == std::string::npos)
            return false;
        out = text.substr(head + 1, close - head - 1);
        at = close + tag.size() + 3;
        return true;
    };
    std::vector<Table> tables;
    std::string body, row, cell;
    for (size_t t = 0; inner(xml, "table", t, body);) {
        Table out;
        for (size_t r = 0; inner(body, "tr", r, row);) {
            std::vector<std::string> line;
            for (size_t c = 0; inner(row, "td", c, cell);)
                line.push_back(Normal(cell));
            out.push_back(line);
        }
        tables.push_back(out);
    }
    return tables;
}

// The expected rows in written form, as the parser gives them back.
inline Table Expect(const Table& rows) {
    Table out;
    for (const auto& r : rows) {
        std::vector<std::string> line;
        for (const std::string& c : r)
            line.push_back(Normal(c));
        out.push_back(line);
    }
    return out;
}

} // namespace html_test
