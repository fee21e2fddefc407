#pragma once
// Runs the binary tools over files the writers wrote: their listings and what they said on standard
// error, and the rows of a decoded line listing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace elf_tools {

struct Run_Result {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The tool and its arguments, quoted by the caller where needed.
inline Run_Result RunTool(const std::string& command, const std::string& scratch) {
    Run_Result r;
    const std::string out = scratch + ".out";
    const std::string err = scratch + ".err";
    r.status = std::system((command + " >'" + out + "' 2>'" + err + "'").c_str());
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

// Every listing the tools make of a written file, with nothing on standard error; the decoded line
// listing is returned.
inline std::string CheckWithTools(const std::string& path) {
    const std::string q = "'" + path + "'";
    const Run_Result headers = RunTool(std::string(VREX_READELF) + " -h -l -S -s " + q, path);
    EXPECT_EQ(headers.status, 0) << headers.err;
    EXPECT_EQ(headers.err, "") << path;
    const Run_Result debug =
        RunTool(std::string(VREX_M68K_READELF) + " --debug-dump=info,abbrev,line " + q, path);
    EXPECT_EQ(debug.status, 0) << debug.err;
    EXPECT_EQ(debug.err, "") << path;
    const Run_Result lines = RunTool(std::string(VREX_M68K_OBJDUMP) + " --dwarf=decodedline " + q, path);
    EXPECT_EQ(lines.status, 0) << lines.err;
    EXPECT_EQ(lines.err, "") << path;
    return lines.out;
}

} // namespace elf_tools
