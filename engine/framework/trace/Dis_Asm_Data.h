#pragma once
// One line of disassembly: what a disassembler writes for the opcode at an address, and the code labels
// that the disassembly windows and the disassembly file name branch destinations with.

#include <cstddef>
#include <cstdint>
#include <memory>

struct LabelList {
    uint32_t address = 0;
    std::unique_ptr<char[]> text;
    std::unique_ptr<LabelList> next;
};

class Dis_Asm_Data {
public:
    static constexpr size_t TEXT_SIZE = 257; // 256 characters and the terminator
    static constexpr uint32_t NO_RANGE = 0xFFFFFFFF;
    static constexpr uint32_t MAX_RANGE = 1000000;

    enum Text_Index : int32_t {
        T_TEXT = 0,    // the instruction
        T_ADDRESS = 1, // the address
        T_BYTES = 2,   // the opcode bytes
        T_MODE = 3,    // the addressing mode
        T_SYMBOLS = 4, // the symbols
        T_FORMAT = 5,  // the format name of pragma lines
        TEXT_COUNT = 6,
    };

    Dis_Asm_Data();
    ~Dis_Asm_Data();
    Dis_Asm_Data(const Dis_Asm_Data&) = delete;
    Dis_Asm_Data& operator=(const Dis_Asm_Data&) = delete;

    char* Text(int32_t index) { return texts[index]; }
    const char* Text(int32_t index) const { return texts[index]; }
    void ClearTexts();
    // Formatted into one text, cut to its size.
    [[gnu::format(printf, 3, 4)]] void SetText(int32_t index, const char* format, ...);

    // 0 with a zeroed map of count bytes from start; 1 when a map exists, count is outside 1..1,000,000 or
    // the range passes the end of the address space.
    int32_t SetRange(uint32_t start, uint32_t count);
    uint32_t GetRangeStart() const { return m_rangeStart; }
    uint32_t GetRangeEnd() const { return m_rangeEnd; }
    bool IsDestination(uint32_t address) const;

    // Labels are kept by ascending address; among labels of one address the newest comes first.
    int32_t AddLabel(uint32_t address, const char* text);
    // Adds "0x%03X" of the address; 0 when it lies in the range and is marked there, else 1.
    int32_t AddDestinationLabel(uint32_t address);
    bool HasLabel(uint32_t address) const;
    // The first label of the address, whole, or null.
    const char* LabelAt(uint32_t address) const;
    // 0 with the first label of the address in at most length - 1 characters (demangled when asked);
    // without one "Addr_0x%03X" of the address when that fits, else an empty text and 1.
    int32_t FindLabel(uint32_t address, char* text, size_t length, bool demangle) const;
    const LabelList* Labels() const { return m_labels.get(); }

    // The texts of a free-running target whose memory cannot be read.
    void FillNotAvailable();
    // The column heads of a disassembler that shows bytes only.
    void SetUnsupportedColumns();

    uint32_t address = 0;
    uint8_t lineIndex = 0;
    char texts[TEXT_COUNT][TEXT_SIZE];
    int32_t step = 0; // bytes to advance after this line; 0 while the opcode has a further line
    int32_t size = 0; // the opcode's size in bytes

private:
    void FreeLabels();

    uint32_t m_rangeStart = NO_RANGE;
    uint32_t m_rangeEnd = NO_RANGE;
    std::unique_ptr<uint8_t[]> m_rangeMap;
    std::unique_ptr<LabelList> m_labels;
};
