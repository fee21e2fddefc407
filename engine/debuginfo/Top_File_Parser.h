#pragma once
// The base of every executable reader. A reader lives for one code load: the load probes the file with
// it (mode 0) and, when it recognises the file, loads it (mode 1) into the target it was made for.

#include <cstdint>
#include <string>

class Code_Load_Target;

class Top_File_Parser {
public:
    enum Parse_Mode : int32_t { PROBE = 0, LOAD = 1 };

    explicit Top_File_Parser(Code_Load_Target& target) : m_target(target) {}
    Top_File_Parser(const Top_File_Parser&) = delete;
    Top_File_Parser& operator=(const Top_File_Parser&) = delete;

    // 0 when the reader recognises (probe) or has loaded (load) the file. asmRowsPerLine is set first,
    // before the file is opened.
    virtual int32_t ParseFile(const char* path, int32_t mode, int32_t& asmRowsPerLine) = 0;
    virtual ~Top_File_Parser() = default;
    // After a probe that declined the file: why, when the file looked like this reader's format all
    // the same (empty when it did not), so that a load that no reader takes can say what is wrong.
    virtual std::string DeclineReason() const { return {}; }

protected:
    Code_Load_Target& Target() const { return m_target; }

private:
    Code_Load_Target& m_target;
};
