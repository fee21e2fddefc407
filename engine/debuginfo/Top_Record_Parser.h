#pragma once
// The common base of the line-record readers (S-record, Intel hex): reads the file line by line, hands
// each line to the format's parser and puts the decoded bytes into the target's load list. The probe is
// a full parse: a file is recognised only when it has lines and every line parses.

#include "engine/debuginfo/Top_File_Parser.h"

#include <cstddef>
#include <cstdint>
#include <string>

class Top_Record_Parser : public Top_File_Parser {
public:
    // The most data bytes one line can decode to.
    static constexpr size_t MAX_RECORD_BYTES = 512;

    Top_Record_Parser(Code_Load_Target& target, const char* formatName)
        : Top_File_Parser(target), m_formatName(formatName) {}

    int32_t ParseFile(const char* path, int32_t mode, int32_t& asmRowsPerLine) override;
    // 0 for a valid record, with its address and the number of data bytes placed in data; 1 otherwise
    // with the message set. The line comes without its line end.
    virtual int32_t ParseLine(const char* line, size_t length, uint8_t* data, uint32_t& address,
                              int32_t& count) = 0;
    virtual void ResetParser() {}
    // Whether a line that does not parse still has the look of this format's records.
    virtual bool LooksLikeRecord(const char* line, size_t length) const = 0;
    std::string DeclineReason() const override { return m_declined; }

    const std::string& GetMessage() const { return m_message; }
    int32_t GetMode() const { return m_mode; }
    uint32_t GetTotal() const { return m_total; }

protected:
    void SetMessage(const char* text) { m_message = text; }

private:
    std::string m_message;
    std::string m_declined;
    int32_t m_mode = PROBE;
    uint32_t m_total = 0;
    const char* m_formatName;
};
