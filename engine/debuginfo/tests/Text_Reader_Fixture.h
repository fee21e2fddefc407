#pragma once
// What the tests of the text-executable readers share: a fresh folder for their files, and a probe
// followed, when the reader takes the file, by a load, as the code load runs them.

#include "engine/debuginfo/Top_File_Parser.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>

namespace text_reader {

class Reader_Test : public testing::Test {
protected:
    explicit Reader_Test(const char* prefix) {
        static int n = 0;
        folder = (std::filesystem::temp_directory_path() /
                  (std::string(prefix) + "_" + std::to_string(getpid()) + "_" + std::to_string(n++)))
                     .string();
        std::filesystem::create_directories(folder);
    }
    ~Reader_Test() override { std::filesystem::remove_all(folder); }

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The probe's and the load's results (-1 for a load not tried), and what the screen showed.
    template <class Reader>
    std::pair<int32_t, int32_t> ProbeAndLoad(const std::string& path, fake_load::Fake_Load_Target& on,
                                             int32_t expectedRows, std::string* shown) {
        Reader reader(on);
        int32_t rows = 0;
        testing::internal::CaptureStdout();
        const int32_t probe = reader.ParseFile(path.c_str(), Top_File_Parser::PROBE, rows);
        EXPECT_EQ(rows, expectedRows);
        const int32_t load = probe == 0 ? reader.ParseFile(path.c_str(), Top_File_Parser::LOAD, rows) : -1;
        const std::string out = testing::internal::GetCapturedStdout();
        if (shown)
            *shown = out;
        return {probe, load};
    }

    std::string folder;
};

} // namespace text_reader
