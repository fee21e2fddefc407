// Initial values against GCC: objects of 8, 16 and 32 bits initialized by integer and floating constant
// expressions hold what a program built by gcc holds in the same objects. 24-bit objects, which C has
// not, follow the same rule over 24 bits: gcc's 24-bit bit fields stand for them. ZELT_cc's values are
// read back from the ".init" bytes of its object's records.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

struct Target {
    const char* zelt; // the dialect's type
    const char* gcc;  // the declaration gcc gets: a type, or a bit-field member
    bool field;       // gcc's object is a 24-bit bit field
    int32_t bits;
    bool isSigned;
    double low, high; // the floating values C converts without leaving the range
};

constexpr Target kTargets[] = {
    {"int8", "signed char", false, 8, true, -128.0, 127.0},
    {"unsigned int8", "unsigned char", false, 8, false, 0.0, 255.0},
    {"int16", "short", false, 16, true, -32768.0, 32767.0},
    {"unsigned int16", "unsigned short", false, 16, false, 0.0, 65535.0},
    {"int32", "int", false, 32, true, -2147483648.0, 2147483647.0},
    {"unsigned int32", "unsigned int", false, 32, false, 0.0, 4294967295.0},
    {"int24", "int", true, 24, true, -8388608.0, 8388607.0},
    {"unsigned int24", "unsigned int", true, 24, false, 0.0, 16777215.0},
};

// Integer constant expressions whose folding C and the dialect agree on; the narrowing is the part
// under test.
const char* const kIntegers[] = {
    "0",
    "1",
    "-1",
    "127",
    "128",
    "-128",
    "-129",
    "255",
    "256",
    "-256",
    "32767",
    "32768",
    "-32768",
    "-32769",
    "65535",
    "65536",
    "0x7FFFFF",
    "0x800000",
    "0xFFFFFF",
    "0x1000000",
    "-0x800000",
    "-0x800001",
    "0x12345678",
    "0x7FFFFFFF",
    "-2147483647 - 1",
    "0x89ABCDEF",
    "(5 - 9) * 7",
    "-(0x7F)",
    "'a'",
    "'\\377'",
    "1000 - 2000",
    "0x1234 + 0x10",
};

const char* const kFloats[] = {
    "0.0",     "1.0",     "3.7", "-2.5",       "-0.9",      "100.99", "127.5", "-128.0", "255.25", "1e3",
    "-3.25e4", "65535.0", "1e6", "-8388608.0", "8388607.9", "1.6e7",  "2e9",   "-2.1e9", "4.2e9",
};

struct Row {
    std::string name;
    const Target* target;
    std::string text;
};

std::vector<Row> MakeRows() {
    std::vector<Row> rows;
    for (const Target& t : kTargets) {
        for (const char* e : kIntegers)
            rows.push_back({"v" + std::to_string(rows.size()), &t, e});
        for (const char* f : kFloats) {
            const double d = std::strtod(f, nullptr);
            // C leaves the conversion of an out-of-range floating value undefined.
            if (d > t.low - 1.0 && d < t.high + 1.0)
                rows.push_back({"v" + std::to_string(rows.size()), &t, f});
        }
    }
    return rows;
}

// Each record's ".init" bytes, most significant first, by symbol name.
class Initial_Bytes : public Eao_Handler {
public:
    void OnDirective(const Eao_Directive& d) override {
        if (d.form == EAO_DEF && !d.arguments.empty())
            m_name = d.arguments[0].text;
        else if (d.form == EAO_INIT)
            for (const Eao_Value& v : d.arguments)
                bytes[m_name].push_back(static_cast<uint8_t>(v.number));
    }
    void OnStop(int32_t line, const char* detail) override { stops.push_back(std::to_string(line) + detail); }
    std::map<std::string, std::vector<uint8_t>> bytes;
    std::vector<std::string> stops;

private:
    std::string m_name;
};

int64_t Interpret(const std::vector<uint8_t>& bytes, const Target& t) {
    uint64_t v = 0;
    for (uint8_t b : bytes)
        v = (v << 8) | b;
    const uint64_t mask = t.bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << t.bits) - 1;
    v &= mask;
    if (t.isSigned && (v >> (t.bits - 1)) & 1)
        return int64_t(v) - int64_t(uint64_t(1) << t.bits);
    return int64_t(v);
}

class Init_Gcc : public Cc_Folder_Test {};

TEST_F(Init_Gcc, InitializedObjectsHoldGccsValues) {
#ifndef VREX_GCC
    GTEST_SKIP() << "no gcc was found when the build was configured";
#else
    const std::vector<Row> rows = MakeRows();
    std::string program = "#include <stdio.h>\nint main(void)\n{\n";
    for (const Row& r : rows) {
        const Target& t = *r.target;
        if (t.field)
            program += "    struct { " + std::string(t.gcc) + " v : 24; } " + r.name + " = { " + r.text +
                       " };\n    printf(\"%lld\\n\", (long long)" + r.name + ".v);\n";
        else
            program += "    " + std::string(t.gcc) + " " + r.name + " = " + r.text +
                       ";\n    printf(\"%lld\\n\", (long long)" + r.name + ");\n";
    }
    program += "    return 0;\n}\n";
    Write("init_gcc.c", program);
    const std::string exe = m_dir + "init_gcc";
    const std::string build =
        std::string("\"") + VREX_GCC + "\" -w -o \"" + exe + "\" \"" + m_dir + "init_gcc.c\" 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0) << build;
    FILE* pipe = popen(("\"" + exe + "\"").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<int64_t> expected;
    for (long long v; std::fscanf(pipe, "%lld", &v) == 1;)
        expected.push_back(v);
    EXPECT_EQ(pclose(pipe), 0);
    ASSERT_EQ(expected.size(), rows.size());

    // One object file per target: the global memory holds one target's objects at a time.
    Initial_Bytes records;
    for (size_t k = 0; k < sizeof kTargets / sizeof kTargets[0]; ++k) {
        std::string part;
        for (const Row& r : rows)
            if (r.target == &kTargets[k])
                part += std::string(r.target->zelt) + " " + r.name + " = " + r.text + ";\n";
        const std::string name = "init" + std::to_string(k);
        Write(name + ".c", part);
        const Cc_Run run = Run({"-verb=9", name + ".c"});
        for (const std::string& l : run.lines)
            EXPECT_EQ(l.find("CC ERROR"), std::string::npos) << l;
        ASSERT_EQ(Eao_Reader::ReadFile((m_dir + name + ".eao").c_str(), records), 0) << run.console;
    }
    EXPECT_TRUE(records.stops.empty());
    int32_t mismatches = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const auto it = records.bytes.find(r.name);
        const bool found = it != records.bytes.end() && it->second.size() == size_t((r.target->bits + 7) / 8);
        const int64_t held = found ? Interpret(it->second, *r.target) : 0;
        if (!found || held != expected[i]) {
            if (++mismatches <= 20)
                ADD_FAILURE() << r.target->zelt << " " << r.name << " = " << r.text << ": gcc " << expected[i]
                              << ", ZELT_cc " << (found ? std::to_string(held) : std::string("no value"));
        }
    }
    EXPECT_EQ(mismatches, 0);
#endif
}

} // namespace
