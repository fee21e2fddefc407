#pragma once
// ZELT_asm as a whole: the command line in its order of checks, the banner, the preprocessor run as
// a child, the parse, the object file, the summary and the exit decision.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/File_Name.h"
#include "toolchain/asm/BisonHelper.h"

// The parse of the preprocessed text; the grammar's by default, a test's own where a test sets one.
class Asm_Source_Parser {
public:
    virtual ~Asm_Source_Parser() = default;
    virtual void Parse(BisonHelper& helper, FILE* preprocessed, const char* path) = 0;
};

class Asm_Driver {
public:
    static constexpr size_t MAX_COMMAND_LINE = 4095;
    static constexpr size_t MAX_INCLUDE_DIRS = 100;

    Asm_Driver();
    Asm_Driver(const Asm_Driver&) = delete;
    Asm_Driver& operator=(const Asm_Driver&) = delete;

    // The whole program; returns its exit code.
    int32_t Main(int32_t argc, const char* const* argv);
    // The help screen, made from the option table.
    static const char* Usage();

    BisonHelper& Helper() { return m_helper; }
    void SetParser(Asm_Source_Parser* parser) { m_parser = parser; }

private:
    int32_t AssembleFile();
    int32_t RunPreprocessor(const std::string& output);
    int32_t Finish();
    bool ReadId(const char* text, int32_t& id) const;

    BisonHelper m_helper;
    Asm_Source_Parser* m_parser = nullptr;
    File_Name m_source;
    File_Name m_object;
    // False when the object path names the source: then nothing may delete it.
    bool m_objectDeletable = true;
    std::vector<std::string> m_includeDirs;
};
