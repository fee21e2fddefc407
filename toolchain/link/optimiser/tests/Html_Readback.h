#pragma once
// The tables of an HTML page as xmllint's HTML parser reads them back: a page is checked by what a
// reader of it gets, not by how the writer put its text together.

#include <cstdio>
#include <regex>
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
    static const std::regex table(R"(<table[^>]*>([\s\S]*?)</table>)");
    static const std::regex row(R"(<tr[^>]*>([\s\S]*?)</tr>)");
    static const std::regex cell(R"(<td[^>]*>([\s\S]*?)</td>|<td[^>]*/>)");
    std::vector<Table> tables;
    for (std::sregex_iterator t(xml.begin(), xml.end(), table), end; t != end; ++t) {
        const std::string body = (*t)[1];
        Table out;
        for (std::sregex_iterator r(body.begin(), body.end(), row); r != end; ++r) {
            const std::string cells = (*r)[1];
            std::vector<std::string> line;
            for (std::sregex_iterator c(cells.begin(), cells.end(), cell); c != end; ++c)
                line.push_back(Normal((*c)[1]));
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
