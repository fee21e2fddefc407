#pragma once
// The reader of COFF executables. The first two bytes choose the dialect that reads the rest: the Introl
// compiler's ICOFF (least significant byte first) or standard COFF, most significant byte first, as the
// Diab compiler and the GNU tools write it. Messages are lines on standard error; the result alone says
// whether the load failed.

#include "engine/debuginfo/Top_File_Parser.h"

#include <cstdint>
#include <memory>

class TopCoffParser;

class CoffFileParser : public Top_File_Parser {
public:
    static constexpr int32_t ROWS_PER_LINE = 50;

    explicit CoffFileParser(Code_Load_Target& target);
    ~CoffFileParser() override;

    int32_t ParseFile(const char* path, int32_t mode, int32_t& asmRowsPerLine) override;

    Code_Load_Target& LoadTarget() const { return Target(); }
    // The dialect of the last file taken, null before one.
    const TopCoffParser* Dialect() const { return m_dialect.get(); }

private:
    uint8_t m_header[20] = {};
    std::unique_ptr<TopCoffParser> m_dialect;
};
