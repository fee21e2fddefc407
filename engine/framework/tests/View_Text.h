#pragma once
// The text a view partner gives a window: its lines first to last, and a variable's line as the
// formatter lays it out (the name in 40 columns, then the value).

#include "common/Flat_Static_File.h"
#include "engine/framework/run/Top_Partner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace view_text {

inline std::vector<std::string> Lines(Top_Partner& view, const Partner_View& state, int32_t first, int32_t last) {
    Flat_Static_File lines;
    EXPECT_EQ(view.vtp_GetLines(state, lines, first, last), 0);
    std::vector<std::string> out;
    for (int32_t i = 0; i <= last - first; ++i) {
        out.emplace_back(lines.GetWriteableLine(i));
    }
    return out;
}

inline std::string Field(const std::string& name, const std::string& value) {
    std::string line = name;
    line.resize(40, ' ');
    return line + value;
}

} // namespace view_text
