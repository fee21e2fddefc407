#pragma once
// The Intel hex reader: data records (at most 64 bytes) placed above the extended segment or linear
// address base, end-of-file and start-address records.

#include "engine/debuginfo/Top_Record_Parser.h"

#include <cctype>

class Intel_Hex_Parser : public Top_Record_Parser {
public:
    static constexpr int32_t MAX_DATA_BYTES = 64;

    explicit Intel_Hex_Parser(Code_Load_Target& target) : Top_Record_Parser(target, "Intel Hex") {}

    int32_t ParseLine(const char* line, size_t length, uint8_t* data, uint32_t& address,
                      int32_t& count) override;
    void ResetParser() override { m_base = 0; }
    // ":" and a hex digit.
    bool LooksLikeRecord(const char* line, size_t length) const override {
        return length >= 2 && line[0] == ':' && std::isxdigit(static_cast<unsigned char>(line[1])) != 0;
    }
    uint32_t GetBase() const { return m_base; }

private:
    // Arms the failure's message code when loading, so that the load's warning carries it.
    int32_t Fail(const char* text, uint32_t code);

    uint32_t m_base = 0;
};
