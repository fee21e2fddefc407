/*
 * Exercises a register window that turns a text template and a table of register descriptors into
 * editable text. Each placeholder becomes one field, in table order, filled from a test target
 * whose registers are a map keyed by setting id and address word. The tests put values into that
 * map, render, send characters and commands, then compare the text, selection, caret and
 * registers. They render before they type, since typing changes characters of the rendered text.
 * Errors that end the process run in child processes, so the test program itself goes on.
 */
#include "engine/framework/windows/Reg_Win_Data.h"

#include "engine/framework/windows/Reg_Win_Commands.h"
#include "engine/framework/windows/Top_Access_Data.h"
#include "engine/framework/windows/Universal_Access_Data.h"

#include "Window_Target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace cmd = reg_win_command;
using win_target::Window_Fixture;

// Members not set here keep whatever a newly declared Universal_Access_Data holds.
Universal_Access_Data Reg(uint32_t type, int32_t id, uint32_t kind, uint8_t readOnly = 0) {
    Universal_Access_Data d;
    d.type = type;
    d.settingId = id;
    d.valueKind = kind;
    d.readOnly = readOnly;
    return d;
}

Universal_Access_Data Byte(int32_t id, uint8_t readOnly = 0) {
    return Reg(uad_type::U8, id, uad_kind::V8, readOnly);
}

// Descriptors and the pointer table a partner would hand over.
struct Table {
    // The loop must go through this->rows, because the plain name means the parameter, which has
    // just been moved from. The pointers aim into the member's storage, so rows must not grow
    // afterwards, and a copied Table would still point at the rows of the original.
    explicit Table(std::vector<Universal_Access_Data> rows) : rows(std::move(rows)) {
        for (const Universal_Access_Data& row : this->rows) {
            // Pointers keep the order of the rows, so row n describes the field of the n-th
            // placeholder.
            pointers.push_back(&row);
        }
    }
    const Universal_Access_Data* const* data() const { return pointers.data(); }
    int32_t count() const { return static_cast<int32_t>(pointers.size()); }
    std::vector<Universal_Access_Data> rows;
    std::vector<const Universal_Access_Data*> pointers;
};

// Window_Fixture supplies the manager and the target whose register map the helpers below fill and
// read; the window is made for slot 0 of that manager.
class RegWinData : public testing::Test, public Window_Fixture {
protected:
    // The window is handed raw pointers, so each test keeps its Table alive for as long as it uses
    // the window.
    Reg_Win_Data Make(const Table& table, const char* text, int32_t cacheArgument = 0) {
        return Reg_Win_Data(manager, 0, table.data(), table.count(), text, cacheArgument);
    }
    void Set(int32_t id, uint32_t value, uint32_t address = 0) { target().registers[{id, address}] = value; }
    // at() throws for a register that was never set or written, so a missing write fails the test
    // instead of reading as 0.
    uint32_t Get(int32_t id, uint32_t address = 0) { return target().registers.at({id, address}); }
};

TEST_F(RegWinData, FieldsReplaceTheirPlaceholdersAtTheWidthOfTheirText) {
    Set(100, 0x1234);
    Set(101, 0xAB);
    const Table table({Reg(uad_type::U16, 100, uad_kind::V16), Byte(101)});
    // A V16 field takes four characters and a V8 field two: here "%00%" turns into "1234" and "%%"
    // into "AB".
    Reg_Win_Data win = Make(table, "A=%00% B=%%");
    EXPECT_STREQ(win.vrwd_Render(), "A=1234 B=AB");
    // Columns count from 0 and the last one is inclusive: "A=" fills 0 and 1, so the four digits
    // stand at 2 to 5.
    EXPECT_EQ(win.GetField(0).GetFirstColumn(), 2);
    EXPECT_EQ(win.GetField(0).GetLastColumn(), 5);
    EXPECT_EQ(win.GetField(1).GetFirstColumn(), 9) << "right after the second '='";
    EXPECT_EQ(win.GetField(1).GetLastColumn(), 10);

    // The placeholder does not set the width: a 4-digit field in "%%", a 2-digit one in "%000000%".
    Reg_Win_Data other = Make(table, "%%|%000000%\nend");
    EXPECT_STREQ(other.vrwd_Render(), "1234|AB\nend");
    other.SetSelection(1, 1);
    int32_t column = -1, row = -1, width = -1;
    // The returned pointer starts at the selected field and runs on to the end of the whole text,
    // not just to the end of the field.
    EXPECT_STREQ(other.GetFieldPos(column, row, width), "AB\nend");
    // "1234" fills columns 0 to 3 and the bar is at 4, which puts the second field at 5.
    EXPECT_EQ(column, 5);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(width, 2);

    // A value the target cannot supply is drawn as blanks with a '-' in the middle.
    const Table missing({Byte(101), Reg(uad_type::U16, 999, uad_kind::V16), Byte(101)});
    // Id 999 is never set. The dash sits left of centre when the width is even: four columns give
    // " -  " and two give "- ". The neighbouring fields still show their values.
    EXPECT_STREQ(Make(missing, "%%[%%]%%").vrwd_Render(), "AB[ -  ]AB");
}

TEST_F(RegWinData, TypingTheLastDigitWritesTheFieldInsideACacheScope) {
    Set(101, 0x00);
    Set(102, 0x77);
    const Table table({Byte(101), Byte(102)});
    // The last argument, 7, comes back in the target's log as the number in the "cache 7 1" and
    // "cache 7 -1" entries.
    Reg_Win_Data win = Make(table, "X=%% Y=%%", 7);
    win.vrwd_Render();
    // Empties the log of what the first render did, so that later checks see just what the typing
    // causes.
    target().Take();

    // A lower-case digit is shown upper case; nothing is written while the caret stays in the field.
    EXPECT_EQ(win.vrwd_DoCommand('c'), 0);
    // The digit replaces the character under the caret, so "00" becomes "C0" and the second zero
    // waits for the next digit.
    EXPECT_STREQ(win.GetText(), "X=C0 Y=77");
    EXPECT_EQ(win.GetSelectedIndex(), 0);
    EXPECT_EQ(win.GetCaretOffset(), 1);
    EXPECT_TRUE(win.IsEdited());
    // An empty log means the keystroke neither wrote to nor read from the target; the changed text
    // lives in the window alone.
    EXPECT_TRUE(target().Take().empty());
    EXPECT_FALSE(win.TakeValueWritten());

    // The second digit moves on to the next field, which writes the value and renders again.
    EXPECT_EQ(win.vrwd_DoCommand('5'), 0);
    EXPECT_EQ(Get(101), 0xC5u);
    EXPECT_EQ(win.GetSelectedIndex(), 1);
    EXPECT_EQ(win.GetCaretOffset(), 0);
    EXPECT_FALSE(win.IsEdited());
    EXPECT_TRUE(win.TakeValueWritten());
    EXPECT_FALSE(win.TakeValueWritten()) << "taken once";
    const std::vector<std::string> log = target().Take();
    // Gives the position of an entry in the log, or the log's size when the entry is absent.
    const auto at = [&](const std::string& entry) {
        return std::find(log.begin(), log.end(), entry) - log.begin();
    };
    const auto write = at("write 101@0=C5");
    const auto open = at("cache 7 1");
    const auto close = at("cache 7 -1");
    // An absent entry would come back as the log's size. With close below the size, and write and
    // open each below the next, all three are proved present. This one is an ASSERT because the
    // loop below indexes the log up to close.
    ASSERT_LT(close, static_cast<std::ptrdiff_t>(log.size())) << testing::PrintToString(log);
    // The write comes before the scope opens; what the scope encloses is the render that follows.
    EXPECT_LT(write, open) << testing::PrintToString(log);
    EXPECT_LT(open, close);
    EXPECT_EQ(close, static_cast<std::ptrdiff_t>(log.size()) - 1) << "the scope closes after the render";
    // Every read of the re-render lies inside the scope.
    for (auto i = open + 1; i < close; ++i) {
        // rfind with position 0 can match only at the start of the entry, so this asks whether the
        // entry begins with "read ".
        EXPECT_EQ(log[static_cast<size_t>(i)].rfind("read ", 0), 0u) << log[static_cast<size_t>(i)];
    }
    // Takes off one more than the difference so that neither cache entry is counted: open at 1 and
    // close at 4 would leave the two entries 2 and 3.
    EXPECT_GE(close - open - 1, 2) << "both fields are read again";
    EXPECT_STREQ(win.GetText(), "X=C5 Y=77");
}

TEST_F(RegWinData, EscapeDropsTheTypedTextAndEnterCommitsInPlace) {
    Set(101, 0x12);
    Set(102, 0x34);
    const Table table({Byte(101), Byte(102)});
    Reg_Win_Data win = Make(table, "%% %%");
    win.vrwd_Render();

    // Both commands must throw the typed text away, and since nothing is written, the second pass
    // starts from the same registers as the first.
    for (int32_t drop : {cmd::ESCAPE, cmd::REDRAW}) {
        SCOPED_TRACE(drop);
        win.SetSelection(0, 0);
        win.vrwd_DoCommand('F');
        EXPECT_STREQ(win.GetText(), "F2 34");
        EXPECT_EQ(win.vrwd_DoCommand(drop), 0);
        EXPECT_STREQ(win.GetText(), "12 34");
        // Leaving a field with a pending edit would write it, so a register still at 0x12 after
        // the TAB proves that the edit is really gone and not just hidden.
        win.vrwd_DoCommand(cmd::TAB);
        EXPECT_EQ(Get(101), 0x12u) << "nothing is left to write";
        EXPECT_FALSE(win.TakeValueWritten());
    }

    for (int32_t commit : {cmd::ENTER, cmd::COMMIT}) {
        SCOPED_TRACE(commit);
        // Typing 'A' over the first digit of "34" gives "A4" and moves the caret to offset 1,
        // where the commit must leave it.
        win.SetSelection(1, 0);
        win.vrwd_DoCommand('A');
        EXPECT_EQ(win.vrwd_DoCommand(commit), 0);
        EXPECT_EQ(Get(102), 0xA4u);
        EXPECT_EQ(win.GetSelectedIndex(), 1) << "the selection stays";
        EXPECT_EQ(win.GetCaretOffset(), 1);
        EXPECT_TRUE(win.TakeValueWritten());
        // Puts the register back and renders, so the second command starts from "34" again and has
        // a change of its own to write.
        Set(102, 0x34);
        win.vrwd_Render();
    }
}

TEST_F(RegWinData, FieldsThatCommitWriteAtOnce) {
    Set(150, 0);
    Set(151, 0x12);
    Set(152, 1);
    const Table table(
        {Reg(uad_type::U1, 150, uad_kind::BIT1), Byte(151), Reg(uad_type::U1, 152, uad_kind::BIT1)});
    // A BIT1 field is one character wide, so "%%" shrinks to a single digit here.
    Reg_Win_Data win = Make(table, "%% %% %%");
    EXPECT_STREQ(win.vrwd_Render(), "0 12 1");

    // The toggle flips the bit and writes it; the selection stays.
    EXPECT_EQ(win.vrwd_DoCommand(cmd::TOGGLE), 0);
    // The register went from 0 to 1 without ENTER or a change of field.
    EXPECT_EQ(Get(150), 1u);
    EXPECT_EQ(win.GetSelectedIndex(), 0);
    EXPECT_STREQ(win.GetText(), "1 12 1");
    EXPECT_TRUE(win.TakeValueWritten());

    // A digit typed into a bit moves on by the field's step and writes.
    EXPECT_EQ(win.vrwd_DoCommand('0'), 0);
    // One digit fills the field, so the same keystroke that replaces the 1 with 0 also leaves the
    // field, and leaving writes it.
    EXPECT_EQ(Get(150), 0u);
    EXPECT_EQ(win.GetSelectedIndex(), 1);
    EXPECT_TRUE(win.TakeValueWritten());

    // A field that does not toggle refuses the command.
    EXPECT_EQ(win.vrwd_DoCommand(cmd::TOGGLE), 1);
    // The command returned 1, meaning not taken, and the byte field is left as it was.
    EXPECT_EQ(Get(151), 0x12u);
    EXPECT_FALSE(win.TakeValueWritten());

    // On the last field the commit keeps the selection there and still writes.
    win.SetSelection(2, 0);
    // There is no next field to move to, so the write can't depend on the selection changing.
    EXPECT_EQ(win.vrwd_DoCommand('0'), 0);
    EXPECT_EQ(Get(152), 0u);
    EXPECT_EQ(win.GetSelectedIndex(), 2);
    // The first 0 is the digit typed into field 0 earlier; the last is the one just typed.
    EXPECT_STREQ(win.GetText(), "0 12 0");
}

TEST_F(RegWinData, CommandsMoveTheSelectionAndTheCaret) {
    for (int32_t id = 110; id <= 115; ++id) {
        Set(id, 0);
    }
    // Rows: fields 0 1 2, then 3 4, then 5.
    const Table table({Byte(110), Byte(111), Byte(112), Byte(113), Byte(114), Byte(115)});
    // The line breaks in the template make the rows, so "above" and "below" work on the fields
    // between two breaks.
    Reg_Win_Data win = Make(table, "A %% B %% C %%\nD %% E %%\nF %%");
    win.vrwd_Render();
    struct Case {
        int32_t index, caret, command;
        int32_t result, newIndex, newCaret;
    };
    // Above and below keep the field's place within its row. Field 4 is second in its row, so
    // above it is field 1, the second of the first row. Field 2 is third, and the row below has
    // just two, so it goes to the last of them, field 4. In all these moves the caret lands at
    // offset 0.
    const Case cases[] = {
        {1, 1, cmd::NONE, 0, 1, 1},
        {1, 1, cmd::TAB, 0, 2, 0},
        {1, 1, cmd::NEXT_FIELD, 0, 2, 0},
        {1, 1, cmd::SELECT_ELSEWHERE, 0, 2, 0},
        {5, 1, cmd::TAB, 0, 5, 0}, // never past the last field
        {1, 1, cmd::PREVIOUS_FIELD, 0, 0, 0},
        {0, 1, cmd::PREVIOUS_FIELD, 0, 0, 0},
        {1, 1, cmd::CARET_LEFT, 0, 1, 0},
        {1, 0, cmd::CARET_LEFT, 0, 0, 1}, // onto the last character of the field before
        {1, 0, cmd::BACKSPACE, 0, 0, 1},
        {0, 0, cmd::CARET_LEFT, 0, 0, 0}, // nowhere to go: the caret stays at the start
        {0, 0, cmd::CARET_RIGHT, 0, 0, 1},
        {0, 1, cmd::CARET_RIGHT, 0, 1, 0},
        {2, 1, cmd::STEP_FORWARD, 0, 3, 0},
        {5, 0, cmd::STEP_FORWARD, 0, 5, 1}, // past the end: the last character of the last field
        {2, 0, cmd::FIELD_ABOVE, 0, 0, 0},  // the first row always goes to field 0
        {1, 0, cmd::FIELD_ABOVE, 0, 0, 0},
        {3, 0, cmd::FIELD_ABOVE, 0, 0, 0},
        {4, 0, cmd::FIELD_ABOVE, 0, 1, 0},
        {5, 0, cmd::FIELD_ABOVE, 0, 3, 0},
        {1, 0, cmd::FIELD_BELOW, 0, 4, 0},
        {2, 0, cmd::FIELD_BELOW, 0, 4, 0}, // the row below has no third field
        {0, 0, cmd::FIELD_BELOW, 0, 3, 0},
        {4, 0, cmd::FIELD_BELOW, 0, 5, 0},
        {5, 0, cmd::FIELD_BELOW, 0, 5, 0},
        {1, 1, cmd::ENTER, 0, 1, 1},
        {1, 1, 400, 1, 1, 1}, // not a command and not taken by the field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "field " << c.index << " caret " << c.caret << " command " << c.command);
        // Sets the start afresh for each case, so the rows of the table don't depend on their
        // order.
        win.SetSelection(c.index, c.caret);
        EXPECT_EQ(win.vrwd_DoCommand(c.command), c.result);
        EXPECT_EQ(win.GetSelectedIndex(), c.newIndex);
        EXPECT_EQ(win.GetCaretOffset(), c.newCaret);
    }
    for (int32_t id = 110; id <= 115; ++id) {
        EXPECT_EQ(Get(id), 0u) << "moving writes nothing";
    }
}

TEST_F(RegWinData, FieldsThatCannotBeEditedAreLeftAtOnce) {
    Set(120, 0x12);
    Set(121, 0x34);
    // Field 0 is read-only, field 1 names a register that is never set, and field 2 is an ordinary
    // one.
    const Table table({Byte(120, 1), Byte(999), Byte(121)});
    Reg_Win_Data win = Make(table, "R=%% U=%% W=%%");
    EXPECT_STREQ(win.vrwd_Render(), "R=12 U=-  W=34");

    EXPECT_EQ(win.vrwd_DoCommand('A'), 1) << "a read-only field takes nothing";
    EXPECT_STREQ(win.GetText(), "R=12 U=-  W=34");
    // In an editable field the same command would first step from offset 0 to offset 1.
    EXPECT_EQ(win.vrwd_DoCommand(cmd::CARET_RIGHT), 0);
    EXPECT_EQ(win.GetSelectedIndex(), 1) << "right leaves a read-only field from its first character";
    bool editable = true;
    int32_t column = 0, row = 0;
    win.GetCaretPos(column, row, editable);
    // The flag follows the descriptor's read-only mark, not whether the target could supply a
    // value.
    EXPECT_TRUE(editable) << "the unavailable field is editable, only not available";
    win.vrwd_DoCommand('5');
    EXPECT_STREQ(win.GetText(), "R=12 U=-  W=34") << "an unavailable field takes nothing";
    win.vrwd_DoCommand(cmd::CARET_RIGHT);
    EXPECT_EQ(win.GetSelectedIndex(), 2);
    win.vrwd_DoCommand(cmd::CARET_LEFT);
    EXPECT_EQ(win.GetSelectedIndex(), 1) << "back onto the last character of the field before";
    EXPECT_EQ(win.GetCaretOffset(), 1);
    // The caret is at offset 1, yet left doesn't stop at offset 0 of the same field, because there
    // is nothing in it to edit.
    win.vrwd_DoCommand(cmd::CARET_LEFT);
    EXPECT_EQ(win.GetSelectedIndex(), 0) << "left leaves an unavailable field from any character";
    EXPECT_EQ(win.GetCaretOffset(), 1);
    win.SetSelection(0, 0);
    win.GetCaretPos(column, row, editable);
    EXPECT_FALSE(editable);
    EXPECT_EQ(Get(120), 0x12u);
}

TEST_F(RegWinData, ClicksSelectTheFieldUnderThemOrTheOneBefore) {
    Set(100, 0x1234);
    Set(101, 0xAB);
    Set(102, 0xCD);
    const Table table({Reg(uad_type::U16, 100, uad_kind::V16), Byte(101), Byte(102)});
    Reg_Win_Data win = Make(table, "A=%00% B=%%\nC=%%");
    // Offsets: field 0 at 2..5, field 1 at 9..10, the line end at 11, field 2 at 14..15.
    EXPECT_STREQ(win.vrwd_Render(), "A=1234 B=AB\nC=CD");
    struct Offset_Case {
        int32_t offset;
        bool snap;
        int32_t index, caret;
    };
    // Offset 7 is the 'B' between two fields: without snap it falls back to the last digit of
    // field 0, with snap it goes forward to the start of field 1. Offset 12 is the 'C' of the
    // second row, and falling back from it crosses the line end to field 1.
    const Offset_Case offsets[] = {
        {3, false, 0, 1}, {5, false, 0, 3},  {7, false, 0, 3},  {7, true, 1, 0},
        {0, true, 0, 0},  {10, false, 1, 1}, {12, false, 1, 1}, {15, false, 2, 1},
    };
    for (const Offset_Case& c : offsets) {
        SCOPED_TRACE(c.offset);
        // Starts on another position than the expected one, so a click that did nothing would be
        // noticed.
        win.SetSelection(2, 0);
        win.SelectAtOffset(c.offset, c.snap);
        EXPECT_EQ(win.GetSelectedIndex(), c.index);
        EXPECT_EQ(win.GetCaretOffset(), c.caret);
    }
    win.SetSelection(1, 1);
    // The text is 16 characters long, so 16 is just past its last digit and snapping finds nothing
    // further on.
    win.SelectAtOffset(16, true);
    EXPECT_EQ(win.GetSelectedIndex(), 1) << "no field at or after the offset";
    win.SelectAtOffset(0, false);
    EXPECT_EQ(win.GetSelectedIndex(), 1) << "nothing before the first field";

    struct Pos_Case {
        int32_t column, row;
        bool snap;
        int32_t index, caret, caretColumn, caretRow;
    };
    // A position is first turned into an offset. Row 1 starts at offset 12, so column 3 there is
    // offset 15, the second digit of field 2. Column 30 of row 0 becomes offset 12, and as snap
    // isn't applied, the click falls back to the end of field 1.
    const Pos_Case positions[] = {
        {3, 1, false, 2, 1, 3, 1},  {1, 1, false, 1, 1, 10, 0}, {1, 1, true, 2, 0, 2, 1},
        {30, 0, true, 1, 1, 10, 0}, // past the end of the row: the start of the next one, not snapped
        {4, 0, false, 0, 2, 4, 0},
    };
    for (const Pos_Case& c : positions) {
        SCOPED_TRACE(testing::Message() << c.column << "," << c.row);
        win.SetSelection(0, 0);
        win.SelectAtPos(c.column, c.row, c.snap);
        EXPECT_EQ(win.GetSelectedIndex(), c.index);
        EXPECT_EQ(win.GetCaretOffset(), c.caret);
        int32_t column = -1, row = -1;
        bool editable = false;
        win.GetCaretPos(column, row, editable);
        EXPECT_EQ(column, c.caretColumn);
        EXPECT_EQ(row, c.caretRow);
        // Compared with the field's own first column plus the caret offset, not with the column
        // that GetCaretPos returned.
        EXPECT_EQ(win.GetCaretColumn(), win.GetField(c.index).GetFirstColumn() + c.caret);
    }

    // A click writes the pending edit first; a click below the text leaves the selection.
    win.SetSelection(1, 0);
    // The pending text is "9B", from "AB" with its first digit replaced; the click on field 0 has
    // to write 0x9B before it moves.
    win.vrwd_DoCommand('9');
    EXPECT_TRUE(win.SelectAtPos(2, 0, false));
    EXPECT_EQ(Get(101), 0x9Bu);
    EXPECT_EQ(win.GetSelectedIndex(), 0);
    win.SetSelection(1, 1);
    // Row 9 doesn't exist, so the call returns false even though snap is set.
    EXPECT_FALSE(win.SelectAtPos(3, 9, true));
    EXPECT_EQ(win.GetSelectedIndex(), 1);
    EXPECT_EQ(win.GetCaretOffset(), 1);
}

TEST_F(RegWinData, TheChannelIsEveryFieldsAddressWord) {
    // The same setting id holds a different value for each address word, so the text shows which
    // channel was read.
    Set(130, 0x33, 3);
    Set(130, 0x20, 32);
    Set(131, 0x44, 3);
    const Table table({Byte(130), Byte(131)});
    Reg_Win_Data win = Make(table, "%% %%");
    win.SetChannel(3);
    EXPECT_STREQ(win.vrwd_Render(), "33 44");
    win.SetChannel(32);
    // Id 131 has no register at address word 32, so the second field becomes unavailable in this
    // channel.
    EXPECT_STREQ(win.vrwd_Render(), "20 - ");
    win.SetSelection(0, 0);
    // Replaces the first digit of "20", so 0x10 must go to channel 32 while channel 3 keeps 0x33.
    win.vrwd_DoCommand('1');
    win.vrwd_DoCommand(cmd::ENTER);
    EXPECT_EQ(Get(130, 32), 0x10u);
    EXPECT_EQ(Get(130, 3), 0x33u);
}

// The unrecoverable errors end the process: each runs in a child.
void ExpectFatal(const std::function<void()>& body, const char* pattern) {
    // The child's standard output is sent to standard error because that is the stream the pattern
    // is matched against. Standard input is closed so that reading it fails at once instead of
    // waiting for a key. The body has to end the process with exit code 1; simply returning from
    // it fails the test.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            body();
        },
        testing::ExitedWithCode(1), pattern);
}

TEST_F(RegWinData, BadTablesAndTemplatesAreUnrecoverable) {
    // In this style the child starts the test program again and runs the test up to its death
    // test, so the setup above each check is repeated there.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    for (uint32_t type : {26u, 32u, 200u}) {
        SCOPED_TRACE(type);
        // The type must be refused by the constructor itself, as nothing is rendered here. The
        // parentheses in the pattern are escaped because it is a regular expression.
        const Table table({Reg(type, 1, 6)});
        ExpectFatal([&] { Make(table, "%%"); },
                    "Bad Universal Data Type passed to Reg_Win_Data::Reg_Win_Data\\(\\)");
    }
    const Table one({Byte(101)});
    // Four signs make two placeholders for a single descriptor; the message must also quote the
    // template.
    ExpectFatal(
        [&] { Make(one, "%%%%"); },
        "Number of % characters exceeds number of Universal_Access_Data elements in the following register "
        "window template\r\n.*%%%%");
    // The lone third sign already counts as one too many, although it is never closed.
    ExpectFatal([&] { Make(one, "%% %"); }, "Number of % characters exceeds");
    ExpectFatal([&] { Make(one, "none"); },
                "the number of fields in bufTemplate is not equal to The number of fields");
    // An unclosed sign makes no field, so the window ends with none where the table has one.
    ExpectFatal([&] { Make(one, "%"); },
                "the number of fields in bufTemplate is not equal to The number of fields");
    const Table two({Byte(101), Byte(101)});
    ExpectFatal([&] { Make(two, "%%"); },
                "the number of fields in bufTemplate is not equal to The number of fields");
}

TEST_F(RegWinData, TextsOfTheBuffersSizeAreRefusedBeforeTheyOverrun) {
    Set(140, 0x01020304);
    const Table table({Reg(uad_type::U32, 140, uad_kind::V32)});
    // 99,996 characters is the longest text: 99,988 of the template and the 8 of the field.
    const std::string longest = std::string(Reg_Win_Data::RENDER_LIMIT - 9, 'x') + "%%";
    // The placeholder's two signs aren't part of the result: the eight digits take their place,
    // which gives RENDER_LIMIT - 9 + 8, one below the limit.
    Reg_Win_Data win = Make(table, longest.c_str());
    const std::string text = win.vrwd_Render();
    EXPECT_EQ(text.size(), 99996u);
    EXPECT_EQ(text.substr(text.size() - 9), "x01020304");

    const std::string fieldReaches = std::string(Reg_Win_Data::RENDER_LIMIT - 8, 'x') + "%%";
    // One more 'x' brings the text to exactly RENDER_LIMIT, which is already refused. The pattern
    // names vrwd_Render, so the constructor must have accepted the template.
    ExpectFatal([&] { Make(table, fieldReaches.c_str()).vrwd_Render(); },
                "Buffer overrun, Reg_Win_Data::vrwd_Render\\(\\)");
    // The field itself would run past the whole buffer.
    const std::string fieldPasses = std::string(Reg_Win_Data::RENDER_BUFFER_SIZE - 2, 'x') + "%%";
    ExpectFatal([&] { Make(table, fieldPasses.c_str()).vrwd_Render(); }, "Buffer overrun");
    // With no rows the window gets a count of 0, so the texts below are made of template
    // characters alone.
    const Table none({});
    const std::string templateReaches(Reg_Win_Data::RENDER_LIMIT, 'y');
    ExpectFatal([&] { Make(none, templateReaches.c_str()).vrwd_Render(); }, "Buffer overrun");
    const std::string templatePasses(3 * Reg_Win_Data::RENDER_BUFFER_SIZE, 'y');
    // Three times the buffer's size checks that copying the template stops at the limit, not just
    // that the final length is compared.
    ExpectFatal([&] { Make(none, templatePasses.c_str()).vrwd_Render(); }, "Buffer overrun");
}

} // namespace
