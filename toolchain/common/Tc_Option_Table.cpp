/*
 * Holds a tool's options as rows and uses them twice: Usage prints them in table order, while
 * Search looks them up on the command line in rank order and fills the variables they point to.
 * The table does not own those variables, so they must outlive every search. Search neither resets
 * targets nor reports anything.
 */
#include "toolchain/common/Tc_Option_Table.h"

#include <algorithm>
#include <cstring>

#include "common/OrvCmdLine.h"

Tc_Option_Table::Tc_Option_Table(Tc_Usage_Layout layout, std::vector<Tc_Option> rows)
    : m_layout(layout), m_rows(std::move(rows)) {}

std::string Tc_Option_Table::Usage() const {
    std::string text = m_layout.head;
    const std::string indent(static_cast<size_t>(m_layout.indent), ' ');
    const size_t width = static_cast<size_t>(m_layout.width);
    for (const Tc_Option& row : m_rows) {
        if (!row.usage)
            continue;
        if (row.groupStart)
            text += '\n';
        std::string shown = std::string(row.name) + row.argument;
        // Leaves at least one blank after the name: with a width of 10, a 4-character name is
        // padded to 10 and a 10-character one to 11.
        shown.resize(std::max(width, shown.size() + 1), ' ');
        text += indent + shown;
        for (const char* line = row.usage;;) {
            const char* end = std::strchr(line, '\n');
            text.append(line, end ? static_cast<size_t>(end - line) : std::strlen(line));
            text += '\n';
            if (!end)
                break;
            line = end + 1;
            // Later usage lines start at the text column, under the first one when the name fitted
            // its column.
            text += indent + std::string(width, ' ');
        }
    }
    return text + m_layout.tail;
}

int32_t Tc_Option_Table::Search(OrvCmdLine& line) const {
    std::vector<const Tc_Option*> order;
    for (const Tc_Option& row : m_rows)
        if (row.kind != Tc_Arg::SHOWN)
            order.push_back(&row);
    // The sort must be stable, since rows of equal rank have to keep their table order.
    std::stable_sort(order.begin(), order.end(),
                     [](const Tc_Option* a, const Tc_Option* b) { return a->rank < b->rank; });
    int32_t found = 0;
    bool previousFound = false;
    for (const Tc_Option* row : order) {
        if (row->unlessPrevious && previousFound)
            continue;
        const char* rest = nullptr;
        bool any = false;
        if (row->kind == Tc_Arg::EACH) {
            auto* list = std::get_if<std::vector<std::string>*>(&row->target);
            int32_t position = 0;
            while (line.find_next(row->name, rest, position) == 0) {
                any = true;
                ++found;
                // An argument is counted as found even when the row has no target to store it in.
                if (list && *list)
                    (*list)->emplace_back(rest);
            }
        } else if (line.find(row->name, rest) == 0) {
            any = true;
            ++found;
            if (auto* flag = std::get_if<bool*>(&row->target); flag && *flag)
                **flag = true;
            if (auto* value = std::get_if<Tc_Value*>(&row->target); value && *value)
                **value = Tc_Value{true, rest};
        }
        // A row skipped above does not reach this line, so of three spellings in a row a hit on
        // the first skips both others.
        previousFound = any;
    }
    return found;
}
