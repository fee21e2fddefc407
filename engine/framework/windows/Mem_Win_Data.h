#pragma once
// One line of a memory window: an address field, hexadecimal items of 1, 2 or 4 bytes and, in some
// layouts, a character column. The window scrolls by moving the line address; leaving the line to the
// left or right becomes a request for the line above or below. A fast printer renders whole lines from
// one block read for the lines that are not being edited.

#include "engine/framework/windows/Reg_Win_Data.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// One of the fixed line layouts.
struct Mem_Line_Layout {
    uint32_t row;
    uint32_t itemSize; // bytes per hexadecimal item
    uint32_t bytesPerLine;
    uint8_t hasChars;   // a character column after the items
    int32_t fieldCount; // the address, the items and the characters
    int32_t width;      // the line's width on screen, for fitting a window
    const char* text;   // the template
};

class Mem_Win_Data : public Reg_Win_Data {
public:
    static constexpr uint32_t LAYOUT_COUNT = 20;
    static const Mem_Line_Layout& GetLayout(uint32_t row);
    // A template's width on screen: a character field takes one column but two template characters.
    static int32_t LayoutWidth(const Mem_Line_Layout& layout);

    Mem_Win_Data(Top_Obj_Mgr& manager, int32_t targetIndex, uint32_t row, int32_t space);
    ~Mem_Win_Data() override;

    void SetLayoutRow(uint32_t row);
    uint32_t GetLayoutRow() const { return m_row; }
    // Chooses the widest layout of the item size and character column that fits the window (1 when
    // the layout changed).
    int32_t SetWindowType(uint32_t itemSize, bool hasChars, int32_t windowWidth, int32_t space);
    // The layout SetWindowType would choose (row 0, after the warning, when none matches).
    static uint32_t FindWindowType(uint32_t itemSize, bool hasChars, int32_t windowWidth);

    void SetAddressSpace(int32_t space);
    int32_t GetAddressSpace() const;
    uint32_t GetItemSize() const { return GetLayout(m_row).itemSize; }
    bool HasAsciiColumn() const { return GetLayout(m_row).hasChars != 0; }
    uint32_t GetBytesPerLine() const { return GetLayout(m_row).bytesPerLine; }

    const char* vrwd_Render() override;
    int32_t vrwd_DoCommand(int32_t command) override;
    // Wraps a selection beyond either end onto the line above or below.
    void vrwd_ClampSelection() override;

    const char* SetLineAddressAndRender(uint32_t address);
    // Commits a pending edit and renders when the address changes.
    void SetLineAddress(uint32_t address);
    uint32_t GetLineAddress() const;
    uint32_t GetCaretAddress() const;
    // Puts the caret on the byte at offset from the line address.
    void goto_offset(uint32_t offset);
    // True once after a command moved the line address, with the address.
    bool TakeAddressChange(uint32_t& address);
    bool TakeLineUpRequest();
    bool TakeLineDownRequest();

    // The line at address, read in one block, into text (size characters with the terminator).
    void FastPrintLine(uint32_t address, char* text, size_t size);
    // The printer's text of one line of bytes (with a fault mark per byte) in the given byte order.
    static void PrintLineBytes(const Mem_Line_Layout& layout, uint32_t address, const uint8_t* data,
                               const uint8_t* faults, bool littleEndian, char* text, size_t size);

private:
    void MakeFields(uint32_t row);
    // The row SetWindowType chooses, or -1 when no row has the item size and character column.
    static int32_t ChooseRow(uint32_t itemSize, bool hasChars, int32_t windowWidth);

    uint32_t m_row = 0;
    uint8_t m_addressChanged = 0;
    std::unique_ptr<Universal_Access_Data[]> m_descriptors;
    std::unique_ptr<const Universal_Access_Data*[]> m_descriptorList;
};
