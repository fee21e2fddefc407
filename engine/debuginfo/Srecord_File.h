#pragma once
// The Motorola S-record reader: S1, S2 and S3 data records; S0, S5 and S9 and data-less S7 and S8
// records load nothing.

#include "engine/debuginfo/Top_Record_Parser.h"

class Srecord_File : public Top_Record_Parser {
public:
    explicit Srecord_File(Code_Load_Target& target) : Top_Record_Parser(target, "S-Record") {}

    int32_t ParseLine(const char* line, size_t length, uint8_t* data, uint32_t& address,
                      int32_t& count) override;
    // "S" and a type digit.
    bool LooksLikeRecord(const char* line, size_t length) const override {
        return length >= 2 && line[0] == 'S' && line[1] >= '0' && line[1] <= '9';
    }
};
