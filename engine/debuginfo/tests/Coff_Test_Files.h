/*
 * Fixture that turns byte vectors into files and feeds them to the COFF reader. The Load variants
 * all end in the two-argument LoadPath, which parses with mode 0 and, only when that returns 0,
 * again with mode 1. What is read goes to the fixture's own target or to the one passed in, while
 * errors holds the output of the latest load only.
 */
#pragma once
// Runs the COFF reader over files of the byte builder in a temporary folder, with standard error captured.

#include "engine/debuginfo/CoffFileParser.h"
#include "engine/debuginfo/tests/Coff_Builder.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace coff_test {

class Coff_Files : public testing::Test {
protected:
    Coff_Files() {
        std::string pattern = (std::filesystem::temp_directory_path() / "coff_test_XXXXXX").string();
        m_dir = mkdtemp(pattern.data());
    }
    ~Coff_Files() override { std::filesystem::remove_all(m_dir); }

    // The counter gives each file its own name, so earlier files stay intact. The temporary stream
    // closes at the end of its statement, before a reader opens the path.
    std::string Write(const std::vector<uint8_t>& bytes) {
        const std::string path = m_dir + "/file" + std::to_string(m_count++) + ".cof";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // Probe, then load when the probe takes the file; the result of the last step.
    int32_t Load(const std::vector<uint8_t>& bytes) { return LoadPath(Write(bytes)); }
    int32_t LoadInto(fake_load::Fake_Load_Target& into, const std::vector<uint8_t>& bytes) {
        return LoadPath(Write(bytes), into);
    }
    int32_t LoadPath(const std::string& path) { return LoadPath(path, target); }
    int32_t LoadPath(const std::string& path, fake_load::Fake_Load_Target& into) {
        CoffFileParser reader(into);
        int32_t rows = 0;
        testing::internal::CaptureStderr();
        int32_t result = reader.ParseFile(path.c_str(), 0, rows);
        if (result == 0)
            result = reader.ParseFile(path.c_str(), 1, rows);
        errors = testing::internal::GetCapturedStderr();
        return result;
    }

    fake_load::Fake_Load_Target target;
    std::string errors;

private:
    std::string m_dir;
    int32_t m_count = 0;
};

} // namespace coff_test
