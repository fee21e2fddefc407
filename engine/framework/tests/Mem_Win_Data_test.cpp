/*
 * Checks the memory window's line object against a test target's memory: its layouts, text, caret
 * and edits. A line holds an address field, then item fields, then optional character fields. Its
 * text comes by two routes, rendering through the fields and a fast printer that fetches the line
 * in one block read, and two tests hold both routes to the same string. Commands go in through
 * vrwd_DoCommand, and what the line wants from its window comes out through Take calls that hand
 * over a request once. The fixture refills memory before each test, so unpoked bytes follow from
 * their address.
 */
#include "engine/framework/windows/Mem_Win_Data.h"

#include "common/Screen.h"
#include "engine/framework/windows/Reg_Win_Commands.h"
#include "engine/framework/windows/Top_Access_Data.h"

#include "Window_Target.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace cmd = reg_win_command;
using win_target::Window_Fixture;

// Lets a test search text that code prints instead of returning. gtest allows one stdout capture
// at a time, so body must not start another.
std::string Captured(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

class MemWinData : public testing::Test, public Window_Fixture {
protected:
    void SetUp() override {
        // The stored value wraps modulo 256: 0x208 * 7 + 0x21 is 0xE59, kept as 0x59. The pattern
        // repeats every 256 bytes, so 0x100 and 0x300 both hold 0x21. The edit test's expected
        // texts rest on these values, so changing the formula changes them too.
        for (uint32_t a = 0; a < 0x400; ++a) {
            target().Memory().bytes[a] = static_cast<uint8_t>(a * 7 + 0x21);
        }
    }
    std::string Fast(Mem_Win_Data& line, uint32_t address) {
        // The printer ends the program when the buffer is too small, so this one exceeds the
        // widest layout, 225.
        char text[400];
        line.FastPrintLine(address, text, sizeof text);
        return text;
    }
};

TEST_F(MemWinData, TheTwentyLayouts) {
    struct Row {
        uint32_t item, bytes;
        bool chars;
        int32_t fields, width;
    };
    // Later tests name layouts by their index here, so the order matters. The field count is one
    // address, the items, and one per byte when characters are shown: row 11 has 1 + 4 + 8 = 13.
    // The width is four more than the printed text: row 0 prints 6 characters of address, 8 digits
    // and 3 gaps, 17 in all, giving 21. Characters add five for the bar and its spaces plus one
    // per byte, so row 4 is 21 + 5 + 4 = 30.
    const Row rows[Mem_Win_Data::LAYOUT_COUNT] = {
        {1, 4, false, 5, 21},    {1, 8, false, 9, 34},   {1, 16, false, 17, 61}, {1, 32, false, 33, 114},
        {1, 4, true, 9, 30},     {1, 8, true, 17, 47},   {1, 16, true, 33, 82},  {1, 32, true, 65, 151},
        {2, 8, false, 5, 29},    {2, 16, false, 9, 50},  {2, 32, false, 17, 93}, {2, 8, true, 13, 42},
        {2, 16, true, 25, 71},   {2, 32, true, 49, 129}, {4, 16, false, 5, 45},  {4, 32, false, 9, 82},
        {4, 64, false, 17, 157}, {4, 16, true, 21, 66},  {4, 32, true, 41, 119}, {4, 64, true, 81, 225},
    };
    Mem_Win_Data line(manager, 0, 0, 0);
    for (uint32_t r = 0; r < Mem_Win_Data::LAYOUT_COUNT; ++r) {
        SCOPED_TRACE(r);
        const Row& expected = rows[r];
        const Mem_Line_Layout& layout = Mem_Win_Data::GetLayout(r);
        EXPECT_EQ(Mem_Win_Data::LayoutWidth(layout), expected.width);
        // The same line object goes through all rows, so its fields must be rebuilt correctly both
        // when their number grows and when it shrinks.
        line.SetLayoutRow(r);
        EXPECT_EQ(line.GetLayoutRow(), r);
        EXPECT_EQ(line.GetItemSize(), expected.item);
        EXPECT_EQ(line.GetBytesPerLine(), expected.bytes);
        EXPECT_EQ(line.HasAsciiColumn(), expected.chars);
        // This has to stop the test on failure, because the loop below indexes fields up to the
        // expected count.
        ASSERT_EQ(line.GetFieldCount(), expected.fields);
        const uint32_t items = expected.bytes / expected.item;
        const uint32_t itemType = expected.item == 1   ? uad_type::U8
                                  : expected.item == 2 ? uad_type::U16
                                                       : uad_type::U32;
        const int32_t itemSetting = expected.item == 1 ? 665 : expected.item == 2 ? 666 : 667;
        const uint32_t itemKind = expected.item == 1 ? 10 : expected.item == 2 ? 9 : 6;
        EXPECT_EQ(line.GetField(0).type, uad_type::ADDRESS);
        for (int32_t i = 1; i < expected.fields; ++i) {
            // In row 11, fields 1 to 4 are items and 5 to 12 are characters. Character fields
            // share the setting and value kind of one-byte items, even beside wider items.
            const bool isItem = static_cast<uint32_t>(i) <= items;
            EXPECT_EQ(line.GetField(i).type, isItem ? itemType : uad_type::CHARACTER) << i;
            EXPECT_EQ(line.GetField(i).settingId, isItem ? itemSetting : 665) << i;
            EXPECT_EQ(line.GetField(i).valueKind, isItem ? itemKind : 10u) << i;
        }

        // Both printers agree on every layout: the fields through the memory settings, the fast one from
        // one block read.
        const char* rendered = line.SetLineAddressAndRender(0x120);
        EXPECT_EQ(Fast(line, 0x120), rendered);
        // Searching backwards from position 0 can match only at the start, so this is a
        // starts-with test.
        EXPECT_EQ(std::string(rendered).rfind("0120: ", 0), 0u);
    }
}

TEST_F(MemWinData, LinesShowTheBytesAndCharactersInPlace) {
    // The bytes mix printable and unprintable codes: 0x7F and 0x12 must show as dots, while 0x20
    // shows as a real space.
    target().Poke(0x100, {0x41, 0x42, 0x7F, 0x20, 0x12, 0x34, 0x56, 0x78});
    Mem_Win_Data chars(manager, 0, 4, 0);
    EXPECT_STREQ(chars.SetLineAddressAndRender(0x100), "0100: 41 42 7F 20  |  AB. ");
    Mem_Win_Data words(manager, 0, 11, 0);
    EXPECT_STREQ(words.SetLineAddressAndRender(0x100), "0100: 4142 7F20 1234 5678  |  AB. .4Vx");
    Mem_Win_Data longs(manager, 0, 14, 0);
    // Only the first 24 characters are compared, 6 of address and two items of 8 digits with a
    // space each, since the rest of the line is fixture fill.
    EXPECT_EQ(std::string(longs.SetLineAddressAndRender(0x100)).substr(0, 24), "0100: 41427F20 12345678 ");
    EXPECT_EQ(longs.GetLineAddress(), 0x100u);
    EXPECT_EQ(longs.GetField(2).argument, 0x104u) << "each item's address";
    // Field 12 is the eighth character, so it points at 0x100 + 7: a character field addresses its
    // own byte, not the item that contains it.
    EXPECT_EQ(words.GetField(words.GetFieldCount() - 1).argument, 0x107u);
}

TEST_F(MemWinData, WindowTypeChoosesTheWidestLayoutThatFits) {
    struct Case {
        uint32_t item;
        bool chars;
        int32_t width;
        uint32_t row;
    };
    // A layout fits only when its width is below the given one: row 6 is 82 wide, so 82 still
    // gives row 5 and 83 gives row 6. When nothing fits, the narrowest layout of that item size
    // and character choice is used, as width 20 gives row 4 and width 10 gives row 14.
    const Case cases[] = {
        {1, true, 60, 5},  {1, true, 20, 4},   {1, true, 83, 6},   {1, true, 82, 5},   {1, false, 1000, 3},
        {2, false, 51, 9}, {2, true, 130, 13}, {4, false, 46, 14}, {4, true, 226, 19}, {4, false, 10, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.item << " " << c.chars << " " << c.width);
        EXPECT_EQ(Mem_Win_Data::FindWindowType(c.item, c.chars, c.width), c.row);
        // The line starts on a different row from the expected one, so the first call must report
        // a change with 1.
        Mem_Win_Data line(manager, 0, c.row == 0 ? 1 : 0, 0);
        EXPECT_EQ(line.SetWindowType(c.item, c.chars, c.width, 2), 1);
        EXPECT_EQ(line.GetLayoutRow(), c.row);
        EXPECT_EQ(line.GetFieldCount(), Mem_Win_Data::GetLayout(c.row).fieldCount);
        EXPECT_EQ(line.GetAddressSpace(), 2);
        for (int32_t i = 0; i < line.GetFieldCount(); ++i) {
            EXPECT_EQ(line.GetField(i).index, 2u) << "every field reads the window's space";
        }
        EXPECT_EQ(line.SetWindowType(c.item, c.chars, c.width, 2), 0) << "unchanged";
    }

    Mem_Win_Data line(manager, 0, 5, 1);
    // No layout has 3-byte items. The request prints a message, drops from row 5 to row 0 and
    // still counts as a change.
    std::string out = Captured([&] { EXPECT_EQ(line.SetWindowType(3, false, 80, 1), 1); });
    EXPECT_NE(out.find("Illegal mem_window type request encountered"), std::string::npos) << out;
    EXPECT_EQ(line.GetLayoutRow(), 0u);
}

TEST_F(MemWinData, LeavingTheLineAsksForTheNextOrPreviousLine) {
    struct Case {
        uint32_t row;
        int32_t index, caret, command;
        int32_t newIndex, newCaret;
        bool up, down;
    };
    // In row 4, fields 1 to 4 are bytes and 5 to 8 their characters. Moving right from the last
    // digit of field 4 lands on the first digit of field 1 and asks for the next line, rather than
    // entering the characters. Moving left from field 1 lands on digit 1 of field 4 and asks for
    // the previous line. Tab differs: in row 0 it goes from the last item to the address field.
    const Case cases[] = {
        // Row 4: four bytes and their characters, each half wrapping onto itself.
        {4, 4, 1, cmd::CARET_RIGHT, 1, 0, false, true},
        {4, 1, 0, cmd::CARET_LEFT, 4, 1, true, false},
        {4, 5, 0, cmd::CARET_LEFT, 8, 0, true, false},
        {4, 8, 0, cmd::CARET_RIGHT, 5, 0, false, true},
        {4, 2, 1, cmd::CARET_RIGHT, 3, 0, false, false},
        {4, 0, 0, cmd::CARET_LEFT, 8, 0, true, false},
        // Row 0: no characters; the address field is left behind either way.
        {0, 4, 1, cmd::CARET_RIGHT, 1, 0, false, true},
        {0, 1, 0, cmd::CARET_LEFT, 4, 1, true, false},
        {0, 4, 0, cmd::TAB, 0, 0, false, true},
        // Row 14: 32-bit items.
        {14, 4, 7, cmd::CARET_RIGHT, 1, 0, false, true},
        {14, 1, 0, cmd::BACKSPACE, 4, 7, true, false},
        // Row 11: 16-bit items with characters.
        {11, 4, 3, cmd::CARET_RIGHT, 1, 0, false, true},
        {11, 12, 0, cmd::CARET_RIGHT, 5, 0, false, true},
        {11, 5, 0, cmd::CARET_LEFT, 12, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "row " << c.row << " field " << c.index << " command " << c.command);
        Mem_Win_Data line(manager, 0, c.row, 0);
        line.SetLineAddress(0x200);
        line.SetSelection(c.index, c.caret);
        EXPECT_EQ(line.vrwd_DoCommand(c.command), 0);
        EXPECT_EQ(line.GetSelectedIndex(), c.newIndex);
        EXPECT_EQ(line.GetCaretOffset(), c.newCaret);
        EXPECT_EQ(line.TakeLineUpRequest(), c.up);
        EXPECT_EQ(line.TakeLineDownRequest(), c.down);
        EXPECT_FALSE(line.TakeLineUpRequest()) << "taken once";
        EXPECT_FALSE(line.TakeLineDownRequest());
        uint32_t address = 0;
        // The call fills in the current line address even when it returns false. It is still
        // 0x200, because leaving the line only records a request and the window does the
        // scrolling.
        EXPECT_FALSE(line.TakeAddressChange(address));
        EXPECT_EQ(address, 0x200u);
    }

    // Up and down are the window's: it scrolls.
    Mem_Win_Data line(manager, 0, 4, 0);
    line.SetSelection(2, 0);
    // A result of 1 tells the caller that the line did not handle the command, and the selection
    // stays where it was.
    EXPECT_EQ(line.vrwd_DoCommand(cmd::FIELD_ABOVE), 1);
    EXPECT_EQ(line.vrwd_DoCommand(cmd::FIELD_BELOW), 1);
    EXPECT_EQ(line.GetSelectedIndex(), 2);
}

TEST_F(MemWinData, CaretAddressesAndOffsets) {
    Mem_Win_Data words(manager, 0, 11, 0);
    words.SetLineAddress(0x100);
    words.SetSelection(7, 0); // the third character field
    EXPECT_EQ(words.GetCaretAddress(), 0x102u);
    // The second word starts at 0x102 and digit 3 lies in its second byte, so the address is 0x102
    // + 3 / 2 = 0x103.
    words.SetSelection(2, 3);
    EXPECT_EQ(words.GetCaretAddress(), 0x103u) << "two digits per byte";
    words.SetSelection(0, 2);
    EXPECT_EQ(words.GetCaretAddress(), 0u) << "the address field";

    // These rows cover items of one, two and four bytes, and row 19 adds characters, where
    // goto_offset must still choose the item column. In row 14, offset 5 selects field 5 / 4 + 1 =
    // 2 and the caret address is 0x345.
    for (uint32_t row : {0u, 8u, 14u, 19u}) {
        Mem_Win_Data line(manager, 0, row, 0);
        line.SetLineAddress(0x340);
        for (uint32_t offset = 0; offset < line.GetBytesPerLine(); ++offset) {
            SCOPED_TRACE(testing::Message() << "row " << row << " offset " << offset);
            line.goto_offset(offset);
            EXPECT_EQ(line.GetSelectedIndex(), static_cast<int32_t>(offset / line.GetItemSize() + 1));
            EXPECT_EQ(line.GetCaretAddress(), 0x340 + offset);
        }
    }
    // The statement runs in a child process. gtest matches the pattern against stderr, so stdout
    // is joined to it first, and closing stdin keeps the exit path from waiting for a key. Row 11
    // has 8 bytes, so offset 8 is the first one out of range.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            words.goto_offset(8);
        },
        testing::ExitedWithCode(1), "Mem_Win_Data::goto_offset\\(U32 offset\\)");
}

TEST_F(MemWinData, EditsWriteMemoryAndTheAddressFieldMovesTheLine) {
    Mem_Win_Data line(manager, 0, 5, 0);
    line.SetLineAddress(0x100);
    // The second byte: "5", "a" and on to the third byte.
    line.SetSelection(2, 0);
    // The second digit completes the byte, so memory holds 0x5A without Enter and the caret moves
    // on to field 3.
    line.vrwd_DoCommand('5');
    line.vrwd_DoCommand('a');
    EXPECT_EQ(target().Memory().bytes[0x101], 0x5A);
    EXPECT_EQ(line.GetSelectedIndex(), 3);
    EXPECT_TRUE(line.TakeValueWritten());
    EXPECT_EQ(std::string(line.GetText()).substr(6, 8), "21 5A 2F");
    EXPECT_NE(std::string(line.GetText()).find("|  !Z/"), std::string::npos) << line.GetText();

    // A character typed into the character column writes its code.
    line.SetSelection(12, 0); // the fourth character
    line.vrwd_DoCommand('q');
    line.vrwd_DoCommand(cmd::ENTER);
    EXPECT_EQ(target().Memory().bytes[0x103], 'q');

    // Typing an address moves the line; the window learns it once.
    line.SetSelection(0, 0);
    for (char c : {'0', '2', '0', '8'}) {
        line.vrwd_DoCommand(c);
    }
    line.vrwd_DoCommand(cmd::ENTER);
    EXPECT_EQ(line.GetLineAddress(), 0x208u);
    uint32_t address = 0;
    EXPECT_TRUE(line.TakeAddressChange(address));
    EXPECT_EQ(address, 0x208u);
    EXPECT_FALSE(line.TakeAddressChange(address));
    EXPECT_EQ(std::string(line.GetText()).substr(0, 9), "0208: 59 ");
    EXPECT_EQ(line.GetField(1).argument, 0x208u);

    // Scrolling the line writes a pending edit where it was typed.
    line.SetSelection(1, 0);
    line.vrwd_DoCommand('E');
    line.SetLineAddress(0x300);
    EXPECT_EQ(target().Memory().bytes[0x208], 0xE9);
    EXPECT_EQ(target().Memory().bytes[0x300], static_cast<uint8_t>(0x300 * 7 + 0x21));
    EXPECT_EQ(std::string(line.GetText()).substr(0, 9), "0300: 21 ");
    EXPECT_FALSE(line.TakeAddressChange(address)) << "the window moved the line itself";
}

TEST_F(MemWinData, TheFastPrinterMarksEachByteByItsOwnFault) {
    Mem_Win_Data line(manager, 0, 7, 0);
    for (uint32_t i = 0; i < 32; ++i) {
        target().Memory().bytes[0x80 + i] = static_cast<uint8_t>(0x41 + i);
    }
    target().Memory().faults[0x81] = 1;
    target().Memory().faults[0x9F] = 1; // the last item of the line
    // The counter is cleared here and checked before the fields are rendered, so it covers the
    // fast printer alone.
    target().Memory().blockReads = 0;
    const std::string fast = Fast(line, 0x80);
    EXPECT_EQ(target().Memory().blockReads, 1) << "one block read per line";
    EXPECT_EQ(fast.substr(0, 18), "0080: 41 -  43 44 ");
    // Adding 3 skips the bar and the two spaces after it. Byte 0x81 would have shown B, and its
    // dash leaves the neighbours in place.
    EXPECT_EQ(fast.substr(fast.find('|') + 3), "A-CDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_-");
    EXPECT_EQ(fast, line.SetLineAddressAndRender(0x80)) << "as the fields show the same faults";

    // A read that fails as a whole faults every byte.
    target().Memory().failAll = true;
    Mem_Win_Data words(manager, 0, 11, 0);
    // A faulted item is one dash padded to the item's digit count, so columns stay aligned: four
    // characters here and eight for the 32-bit items below.
    EXPECT_EQ(Fast(words, 0x80), "0080:  -    -    -    -    |  --------");
    Mem_Win_Data longs(manager, 0, 14, 0);
    EXPECT_EQ(Fast(longs, 0x80), "0080:    -        -        -        -    ");
}

TEST_F(MemWinData, TheFastPrinterKeepsTheTargetsByteOrder) {
    const uint8_t data[64] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x41, 0x42};
    const uint8_t faults[64] = {};
    uint8_t someFaults[64] = {};
    someFaults[6] = 1;
    struct Case {
        uint32_t row;
        bool little;
        const uint8_t* faults;
        const char* text;
    };
    // Byte order changes only how bytes combine into items: 41 42 00 00 reads 41420000 or
    // 00004241. One faulted byte spoils its whole item, so a fault at offset 6 blanks the fourth
    // 16-bit item or the second 32-bit one, while the character column marks offset 6 alone.
    const Case cases[] = {
        {14, false, faults, "1234: 01020304 05060708 41420000 00000000"},
        {14, true, faults, "1234: 04030201 08070605 00004241 00000000"},
        {8, false, faults, "1234: 0102 0304 0506 0708"},
        {8, true, faults, "1234: 0201 0403 0605 0807"},
        {0, true, faults, "1234: 01 02 03 04"},
        {8, true, someFaults, "1234: 0201 0403 0605  -  "},
        {14, true, someFaults, "1234: 04030201    -     00004241 00000000"},
        {11, true, someFaults, "1234: 0201 0403 0605  -    |  ......-."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << " " << c.little);
        char text[300];
        // Bytes, faults and byte order are passed in directly, so little-endian output can be
        // checked although the test target is big-endian.
        Mem_Win_Data::PrintLineBytes(Mem_Win_Data::GetLayout(c.row), 0x1234, data, c.faults, c.little, text,
                                     sizeof text);
        EXPECT_STREQ(text, c.text);
    }

    // The target's own order (these targets keep memory big-endian) reaches the printer.
    target().Poke(0x40, {0xDE, 0xAD, 0xBE, 0xEF});
    Mem_Win_Data line(manager, 0, 14, 0);
    EXPECT_EQ(Fast(line, 0x40).substr(0, 14), "0040: DEADBEEF");
}

TEST_F(MemWinData, TheFastPrinterNeedsRoomForTheWholeLine) {
    Mem_Win_Data line(manager, 0, 0, 0);
    const std::string text = Fast(line, 0x10);
    ASSERT_EQ(text.size(), 17u);
    // The 17 characters need an 18th place for the terminator. The '#' fill holds no zero byte, so
    // the comparison relies on the printer writing the terminator itself. A buffer of exactly 17
    // ends the program.
    char fits[18];
    std::memset(fits, '#', sizeof fits);
    line.FastPrintLine(0x10, fits, sizeof fits);
    EXPECT_EQ(text, fits);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            char exact[17];
            line.FastPrintLine(0x10, exact, sizeof exact);
        },
        testing::ExitedWithCode(1), "Mem_Win_Data::FastPrintLine\\(\\)");
}

} // namespace
