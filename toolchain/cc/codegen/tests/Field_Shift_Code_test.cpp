// Channel-field writes on eTPU1 and eTPU2 for every value of every field, the bit-field messages, and the
// instruction shapes, labels and flag entries of shifts, the widening and the multiply-divide unit, read
// back from the object.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "platform/win/Spawn.h"
#include "toolchain/cc/codegen/Cc_Code_Generator.h"
#include "toolchain/cc/codegen/Field_Code.h"
#include "toolchain/cc/codegen/Memory_Access.h"
#include "toolchain/cc/codegen/Operand_Code.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/Shift_Code.h"
#include "toolchain/cc/codegen/tests/Codegen_Test_Support.h"
#include "toolchain/cc/codegen/tests/Memory_Test_Support.h"
#include "toolchain/cc/frontend/Cc_Channel_Fields.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"
#include "toolchain/fitting/ETpuFit.h"

namespace {

using namespace codegen;
using codegen_test::Listing;
using codegen_test::Listing_Item;
using codegen_test::MessageIds;
using G = IntermediateNodeCodeGenAction;

// Three services are chained here: shifts serve the field access, and the field access serves the
// memory access given to the visitor. Tests drive them directly or through the visitor, then
// compare what came out in two streams, the object text and the console. Each stream has its own
// cursor, so an assertion sees just the output of its own step.
class Field_Shift_Code : public codegen_test::Visitor_Test {
protected:
    void SetUp() override {
        Visitor_Test::SetUp();
        // Every value of every field reports more than the usual limit of messages.
        helper.messages.limit = 100000;
        visitor->SetAccessServices(&memory);
        // This name goes into the generated labels, so the expected texts below begin with _f_, as
        // in _f_OV613E___SHIFT_START_0_.
        function.m_name = "f";
        visitor->functionSymbol = &function;
    }
    void TearDown() override {
        // The name is a string literal the symbol does not own. It is taken away here because the
        // symbol member is destroyed after TearDown.
        function.m_name = nullptr;
        Visitor_Test::TearDown();
    }
    // What was written since the last call, in order.
    std::vector<std::string> Written() {
        // Object() gives the text from the start of the test, so the part already seen is cut off
        // at m_read before the rest is disassembled.
        const std::string all = Object();
        const std::string text = all.substr(m_read);
        m_read = all.size();
        return codegen_test::Texts(Listing(text));
    }
    // Gives the same new output as Written, but as instruction words. Both move the one cursor, so
    // for each step call one or the other: the second call would find nothing.
    std::vector<uint32_t> WrittenWords() {
        const std::string all = Object();
        const std::string text = all.substr(m_read);
        m_read = all.size();
        return codegen_test::Words(Listing(text));
    }
    // Returns the ids of the messages reported since the last call. An error reads "913", a
    // warning "W910". The console text itself is kept whole, so a later console.find still
    // searches everything the test has said.
    std::vector<std::string> Messages() {
        const std::vector<std::string> ids = MessageIds(console.substr(m_console));
        m_console = console.size();
        return ids;
    }
    static CodeGenOperand Constant(int32_t value) {
        CodeGenOperand o;
        o.isConstant = 1;
        o.constant = value;
        o.rawType = RT_S24;
        return o;
    }
    // Describes a value in a register but does not claim that register. A test that needs it held
    // against use as scratch must call registers.Claim itself.
    static CodeGenOperand InRegister(int32_t id, int32_t raw) {
        CodeGenOperand o;
        o.reg = id;
        o.inRegister = 1;
        o.rawType = raw;
        return o;
    }
    static CodeGenOperand Field(const ChannelFieldRow* row) {
        CodeGenOperand o;
        o.isChannelField = 1;
        o.channelField = row;
        return o;
    }
    // Finds a row by its exact name in the table of one target. The result is null when the target
    // has no table or the table has no such name; the tables differ between targets, so a row must
    // be looked up for the target in use.
    static const ChannelFieldRow* Row(int32_t target, const char* name) {
        size_t count = 0;
        const ChannelFieldRow* rows = ChannelFields::Table(target, count);
        for (size_t i = 0; rows && i < count; ++i)
            if (std::strcmp(rows[i].name, name) == 0)
                return &rows[i];
        return nullptr;
    }
    // AssignField returns true once it has dealt with the operand, even when all it did was report
    // an error. Success therefore has to be read from the messages and the words, not from the
    // result.
    void Assign(const ChannelFieldRow* row, CodeGenOperand source) {
        CodeGenOperand d = Field(row);
        EXPECT_TRUE(fields.AssignField(*visitor, d, source, nullptr));
    }

    // Members are constructed in the order of declaration, and each of the next two takes the one
    // before it. Keep shifts, fields, memory in this order.
    Shift_Code shifts;
    Field_Access fields{shifts};
    Memory_Access memory{fields};
    Symbol function;
    size_t m_read = 0;
    size_t m_console = 0;
};

// ---------------------------------------------------------------------------------------------------------
// Channel fields.

TEST_F(Field_Shift_Code, EveryValueOfEveryChannelFieldOnBothTargets) {
    // Target code 4 goes with eTPU version 2 and target code 1 with version 1. The generator
    // setting and the version used by the fitting code are separate states and must be switched
    // together.
    for (int32_t target : {1, 4}) {
        helper.settings.targetCode = target;
        etpu_fit::SetETpuVersion(target == 4 ? 2 : 1);
        size_t count = 0;
        const ChannelFieldRow* rows = ChannelFields::Table(target, count);
        ASSERT_NE(rows, nullptr);
        for (size_t r = 0; r < count; ++r) {
            const ChannelFieldRow& row = rows[r];
            // SMPR is the one field whose values start at -1, so its index and its limit are
            // worked out differently below.
            const bool semaphore = std::strcmp(row.name, "SMPR") == 0;
            // The range starts below the semaphore's lowest value of -1 and runs past 15, the
            // highest value of an ordinary field of four bits, so both ends of the range check are
            // reached.
            for (int32_t value = -2; value <= 17; ++value) {
                SCOPED_TRACE(std::string(row.name) + " = " + std::to_string(value) + " on target " +
                             std::to_string(target));
                Assign(&row, Constant(value));
                const std::vector<uint32_t> words = WrittenWords();
                const std::vector<std::string> messages = Messages();
                // A field that cannot be written is refused before its value is looked at: even a
                // value out of range gives 911 and not 913.
                if (!row.writable) {
                    EXPECT_EQ(messages, std::vector<std::string>{"911"});
                    EXPECT_TRUE(words.empty());
                    continue;
                }
                // The slots are indexed from 0, so the semaphore's values move up by one: -1 uses
                // slot 0 and 2 uses slot 3.
                const int32_t index = value + (semaphore ? 1 : 0);
                // With a width of 2, an ordinary field has the indexes 0 to 3, while the semaphore
                // field has 0 to 4, that is the values -1 to 3.
                const int32_t highest = (1 << row.width) - (semaphore ? 0 : 1);
                if (index < 0 || index > highest) {
                    EXPECT_EQ(messages, std::vector<std::string>{"913"});
                    EXPECT_NE(console.find("constant value out of range for channel field '" +
                                           std::string(row.name) + "'"),
                              std::string::npos);
                    EXPECT_TRUE(words.empty());
                } else if (row.slots[index] == 0) {
                    // A slot of 0 marks a value that fits the field's width but has no instruction
                    // for it. It shares the id 913 with the range error, so the message text is
                    // what tells the two apart.
                    EXPECT_EQ(messages, std::vector<std::string>{"913"});
                    EXPECT_NE(console.find("invalid value for channel field '" + std::string(row.name) + "'"),
                              std::string::npos);
                    EXPECT_TRUE(words.empty());
                } else if (row.slots[index] == ChannelFields::UNCHANGED) {
                    // An UNCHANGED slot stands for a value that does nothing. It is accepted with
                    // a warning, and no instruction is written.
                    EXPECT_EQ(messages, std::vector<std::string>{"W910"});
                    EXPECT_TRUE(words.empty());
                } else {
                    EXPECT_TRUE(messages.empty());
                    ASSERT_EQ(words.size(), 1u);
                    EXPECT_TRUE(codegen_test::Has(words[0], row.slots[index]));
                    // A slot from EIV_SMPR_0 to EIV_SMPR_3 must come with the lock field in the
                    // same word. The comparison works both ways: for any other slot the lock field
                    // must be absent.
                    const bool locks = row.slots[index] >= EIV_SMPR_0 && row.slots[index] <= EIV_SMPR_3;
                    EXPECT_EQ(codegen_test::Has(words[0], EIV_FL_LOCK), locks);
                }
            }
        }
    }
    // The version is set through a free function and outlives the fixture, so it is put back to 1
    // for the tests that follow.
    etpu_fit::SetETpuVersion(1);
}

TEST_F(Field_Shift_Code, ChannelFieldWritesOfEachOutcome) {
    struct Case {
        int32_t target;
        const char* field;
        int32_t value;
        std::vector<std::string> messages;
        const char* text; // a piece of the one instruction's disassembly; null for none
    };
    // These rows pin fixed results, where the test above takes its expectations from the table
    // itself. CIRC = 4 is an error on target 1 but an instruction on target 4. SMPR = 4 would need
    // index 5 and is refused. FM0 cannot be written on target 4 at all.
    const Case cases[] = {
        {1, "MRLA", 1, {"W910"}, nullptr},
        {4, "MRLA", 1, {"W910"}, nullptr},
        {1, "MRLA", 0, {}, "clear MatchRecognitionLatchA"},
        {4, "MRLA", 0, {}, "clear MatchRecognitionLatchA"},
        {1, "CIRC", 4, {"913"}, nullptr},
        {4, "CIRC", 4, {}, "set CurChan ChannelIntr"},
        {1, "CIRC", 3, {"W910"}, nullptr},
        {4, "CIRC", 3, {"W910"}, nullptr},
        {4, "SMPR", -1, {}, "free semaphore"},
        {1, "SMPR", 2, {}, "emaphore 2"},
        {4, "SMPR", 4, {"913"}, nullptr},
        {4, "FM0", 1, {"911"}, nullptr},
        {1, "FLC", 1, {}, "set ChannelFlag0"},
        {4, "FLAG0", 1, {}, "set ChannelFlag0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + std::to_string(c.value) + " target " +
                     std::to_string(c.target));
        helper.settings.targetCode = c.target;
        etpu_fit::SetETpuVersion(c.target == 4 ? 2 : 1);
        Assign(Row(c.target, c.field), Constant(c.value));
        const std::vector<std::string> written = Written();
        EXPECT_EQ(Messages(), c.messages);
        if (!c.text) {
            EXPECT_TRUE(written.empty());
            continue;
        }
        // This must be an ASSERT, since the next line reads written[0].
        ASSERT_EQ(written.size(), 1u);
        EXPECT_NE(written[0].find(c.text), std::string::npos) << written[0];
    }
    // A variable for FLC and any CC field.
    helper.settings.targetCode = 1;
    etpu_fit::SetETpuVersion(1);
    // The source is a register, so there is no constant to pick a slot with: the assignment is
    // refused with 912.
    Assign(Row(1, "FLC"), InRegister(reg::A, RT_S24));
    EXPECT_EQ(Messages(), std::vector<std::string>{"912"});
    // A CC field is recognised by its flag alone. No channel field row is set, and the answer is
    // 915 even for a constant source.
    CodeGenOperand z;
    z.isCcField = 1;
    CodeGenOperand one = Constant(1);
    EXPECT_TRUE(fields.AssignField(*visitor, z, one, nullptr));
    EXPECT_EQ(Messages(), std::vector<std::string>{"915"});
    // The console was never cut, so these searches also find messages from the loop above, such as
    // the ones for FM0 and MRLA.
    EXPECT_NE(console.find("CC register fields are not writeable"), std::string::npos);
    EXPECT_NE(console.find("specified channel field 'FM0' not writeable on eTPU2 target"), std::string::npos);
    EXPECT_NE(console.find("channel fields can only be assigned constant values at this time"),
              std::string::npos);
    EXPECT_NE(console.find("do-nothing value for channel field 'MRLA'; ignored"), std::string::npos);
    EXPECT_TRUE(Written().empty());
    // An operand that is no field is left to the other assignments.
    CodeGenOperand plain = InRegister(reg::A, RT_S24);
    // False tells the caller that nothing was done and the operand still needs an ordinary
    // assignment.
    EXPECT_FALSE(fields.AssignField(*visitor, plain, one, nullptr));
}

// Reading a channel field: testable ones are conditions, FLAG0 is testable on eTPU2 only, whatever the
// descriptor's flag for fields that share an instruction field says.
class Channel_Field_Source : public Cc_Folder_Test {
protected:
    // Compiles the source in this process with a new helper and generator and returns all console
    // text. The generator must be attached to the helper before the compile starts, and the
    // console callback first of all, so that no message is lost.
    std::string Compile(const std::string& source, const char* target) {
        Write("fields.c", source);
        ParseHelper helper;
        std::string console;
        helper.SetConsole([&](std::string_view text) { console.append(text); });
        Cc_Code_Generator generator(helper);
        helper.SetCodeGenerator(&generator);
        codegen_test::CompileInProcess(helper, m_dir + "fields.c", m_dir + "fields.eao", {target});
        return console;
    }
};

TEST_F(Channel_Field_Source, TestingFlag0IsRefusedOnETpu1Only) {
    const std::string source = "chan_struct channel;\nint24 g;\nvoid f(void)\n{\n    g = channel.FLAG0;\n}\n";
    const std::string etpu1 = Compile(source, "-target=ETPU1");
    EXPECT_NE(etpu1.find("fields.c\" line 5: specified channel field 'FLAG0' not readable or testable "
                         "on eTPU1 target"),
              std::string::npos)
        << etpu1;
    const std::string etpu2 = Compile(source, "-target=ETPU2");
    // Looks for the id alone, so other console output of a good compile does not matter.
    EXPECT_EQ(etpu2.find("[910]"), std::string::npos) << etpu2;
    // A field that is no condition on either target.
    const std::string pin = Compile(
        "chan_struct channel;\nint24 g;\nvoid f(void)\n{\n    g = channel.PIN;\n}\n", "-target=ETPU2");
    EXPECT_NE(pin.find("specified channel field 'PIN' not readable or testable on eTPU2 target"),
              std::string::npos)
        << pin;
}

// ---------------------------------------------------------------------------------------------------------
// Bit fields.

struct Field_Type {
    // Builds the type, unit and symbol of one bit field by hand, without the front end. The unit
    // is one byte or three; low is the field's lowest bit, counted from the least significant bit
    // of the unit.
    Field_Type(int32_t unitSize, int32_t width, int32_t low, bool isSigned) {
        unit.m_kind =
            unitSize == 1 ? (isSigned ? KIND_SINT8 : KIND_UINT8) : (isSigned ? KIND_SINT24 : KIND_UINT24);
        unit.m_size = unitSize;
        // A unit of three bytes starts at byte 1 and a unit of one byte at byte 0. The nonzero
        // offset also checks that the unit's offset is taken out again when the shift is computed.
        unit.m_offset = unitSize == 1 ? 0 : 1;
        field.m_size = width;
        // The field's offset counts bits from the start of the structure. For a three-byte unit
        // with low = 4 it is 8 * 1 + 4 = 12, and taking off the unit's 8 bits gives the shift of
        // 4.
        field.m_offset = 8 * unit.m_offset + low;
        // This points into the object itself. A copy would still refer to the unit of the
        // original, so use each instance in place.
        field.m_baseType = &unit;
        symbol.m_isAbsolute = 1;
        symbol.m_location = 0x30;
        raw = unitSize == 1 ? (isSigned ? RT_S8 : RT_U8) : (isSigned ? RT_S24 : RT_U24);
    }
    ~Field_Type() { symbol.m_name = nullptr; }
    // The operand points at this object's symbol and field type, so the Field_Type must outlive
    // it. The offset given is the unit's in bytes; the position of the bits comes from the field
    // type.
    CodeGenOperand Operand() {
        CodeGenOperand o;
        o.symbol = &symbol;
        o.inMemory = 1;
        o.memoryClass = 1;
        o.isStructMember = 1;
        o.offset = unit.m_offset;
        o.type = &field;
        o.rawType = raw;
        return o;
    }
    SymbolType unit{KIND_UINT24};
    SymbolType field{KIND_BITFIELD};
    Symbol symbol{"s", 0};
    int32_t raw;
};

TEST_F(Field_Shift_Code, ConstantsThatDoNotFitAFieldAreTruncatedWith422) {
    struct Case {
        bool isSigned;
        int32_t width;
        int32_t value;
        const char* warning; // null for none
    };
    // 9 is 1001, and its low three bits give 1. 5 is 101, which a signed field of three bits reads
    // as -3; -5 ends in 011, which is 3. A signed field of one bit takes 1 without a warning,
    // although its value range would be -1 and 0.
    const Case cases[] = {
        {false, 3, 9, "constant truncated from 9 to 1 to fit in bitfield"},
        {true, 3, 5, "constant truncated from 5 to -3 to fit in bitfield"},
        {true, 3, -3, nullptr},
        {true, 3, -5, "constant truncated from -5 to 3 to fit in bitfield"},
        {false, 3, 7, nullptr},
        {false, 3, -1, "constant truncated from -1 to 7 to fit in bitfield"},
        {true, 1, 1, nullptr},
        {true, 1, 0, nullptr},
        {false, 24, -1, "constant truncated from -1 to 16777215 to fit in bitfield"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " into " + std::to_string(c.width) +
                     (c.isSigned ? " signed" : " unsigned"));
        // Puts the field at the top of the unit: a width of 3 sits at bits 21 to 23, and a width
        // of 24 fills the unit from bit 0.
        Field_Type f(3, c.width, 24 - c.width, c.isSigned);
        CodeGenOperand d = f.Operand();
        CodeGenOperand v = Constant(c.value);
        AssignValue(*visitor, d, v, nullptr, false);
        // Take the text before calling Messages(), which moves m_console to the end.
        const std::string said = console.substr(m_console);
        EXPECT_EQ(Messages(), c.warning ? std::vector<std::string>{"W422"} : std::vector<std::string>{});
        if (c.warning) {
            EXPECT_NE(said.find(c.warning), std::string::npos) << said;
        }
        Written();
        // An assignment must give back every register it took as scratch. ERTA, ERTB and RAR are
        // left out of the check, as they may be held for other reasons.
        for (int32_t id = 0; id < reg::TRACKED; ++id)
            EXPECT_FALSE(registers.InUse(id) && id != reg::ERTA && id != reg::ERTB && id != reg::RAR)
                << RegisterName(id) << " busy";
    }
}

// The constant's own bits only: a negative value is masked to the field before it is ORed into the unit.
TEST_F(Field_Shift_Code, ANegativeConstantSetsOnlyTheFieldsBits) {
    // -3 in three bits is 101, so at bit 4 the OR value is 5 << 4 = 0x50. Without the mask, -3 <<
    // 4 would be 0xFFFFD0 in 24 bits and would set every bit above the field too.
    Field_Type f(3, 3, 4, true);
    CodeGenOperand d = f.Operand();
    CodeGenOperand v = Constant(-3);
    AssignValue(*visitor, d, v, nullptr, false);
    bool ored = false;
    for (const std::string& line : Written())
        if (line.find("0x50") != std::string::npos)
            ored = true;
    EXPECT_TRUE(ored) << "-3 in 3 bits at bit 4 is 0x50";
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Field_Shift_Code, SignedFieldsOfTwoBitsOrMoreWarn515WhenRead) {
    for (bool isSigned : {false, true})
        for (int32_t width : {1, 2, 4}) {
            // The field ends at bit 7 of its byte: a width of 2 starts at bit 6, a width of 4 at
            // bit 4.
            Field_Type f(1, width, 8 - width, isSigned);
            CodeGenOperand o = f.Operand();
            // ReadBitField works on a unit that is already in a register, so the load comes first.
            // Both calls update the same operand, and o.reg names the register holding the result.
            LoadStorageUnit(*visitor, o, nullptr, true);
            fields.ReadBitField(*visitor, o, nullptr);
            // A signed field of one bit is read without the warning; from two bits on, signed
            // fields give W515.
            EXPECT_EQ(Messages(),
                      isSigned && width >= 2 ? std::vector<std::string>{"W515"} : std::vector<std::string>{})
                << width << (isSigned ? " signed" : " unsigned");
            // The value read still holds its register. Without this, each round would start with
            // one register fewer.
            registers.Free(o.reg);
            Written();
        }
    EXPECT_NE(
        console.find("reading of signed bitfields result in suboptimal code generation due to the need for "
                     "sign extension; use unsigned if possible"),
        std::string::npos);
}

// The shift is the field's offset less 8 bits a byte of its unit's offset, as the front end lays out
// int24 a : 5, b : 3.
TEST(Bit_Field_Shift, FollowsTheFrontEndsLayout) {
    // The unit starts at byte 0, so nothing is taken off and the shift equals the field's offset.
    // The field declared first gets the top bits: 24 - 5 = 19 for a, then 19 - 3 = 16 for b.
    SymbolType unit(KIND_SINT24);
    unit.m_size = 3;
    unit.m_offset = 0;
    SymbolType a(KIND_BITFIELD), b(KIND_BITFIELD);
    a.m_size = 5;
    a.m_offset = 19;
    a.m_baseType = &unit;
    b.m_size = 3;
    b.m_offset = 16;
    b.m_baseType = &unit;
    EXPECT_EQ(BitFieldShift(&a), 19);
    EXPECT_EQ(BitFieldShift(&b), 16);
    SymbolType later(KIND_UINT8);
    later.m_size = 1;
    later.m_offset = 4;
    SymbolType c(KIND_BITFIELD);
    c.m_size = 2;
    // Here the unit starts at byte 4: the offset is 38, and 38 - 8 * 4 leaves a shift of 6.
    c.m_offset = 8 * 4 + 6;
    c.m_baseType = &later;
    EXPECT_EQ(BitFieldShift(&c), 6);
    SymbolType plain(KIND_SINT24);
    // A type that is not a bit field gives -1, which no real shift can be.
    EXPECT_EQ(BitFieldShift(&plain), -1);
}

class Bit_Field_Source : public Cc_Folder_Test {};

// The layout the front end gives, read through the real declarations.
TEST_F(Bit_Field_Source, TheFrontEndsFieldsOfFiveAndThreeBitsSitAt19And16) {
    Write("bits.c",
          "struct s { int24 a : 5; int24 b : 3; } g;\nvoid f(void)\n{\n    g.a = 3;\n    g.b = -1;\n"
          "    g.a = 16;\n}\n");
    ParseHelper helper;
    std::string console;
    helper.SetConsole([&](std::string_view text) { console.append(text); });
    Cc_Code_Generator generator(helper);
    helper.SetCodeGenerator(&generator);
    codegen_test::CompileInProcess(helper, m_dir + "bits.c", m_dir + "bits.eao", {"-target=ETPU2"});
    std::ifstream in(m_dir + "bits.eao");
    std::stringstream text;
    text << in.rdbuf();
    // The instructions are joined into one text because the checks ask whether a constant appears
    // anywhere, not in which instruction.
    const std::vector<std::string> items = codegen_test::Texts(Listing(text.str()));
    std::string all;
    for (const std::string& item : items)
        all += item + "\n";
    // a = 3: the unit keeps every bit but 19 to 23, then takes 3 << 19.
    EXPECT_NE(all.find("0x7FFFF"), std::string::npos) << all;
    EXPECT_NE(all.find("0x180000"), std::string::npos) << all;
    // b = -1 fills its three bits: only the OR of 7 << 16, no AND.
    EXPECT_NE(all.find("0x70000"), std::string::npos) << all;
    // 0xF8FFFF would be the mask that clears bits 16 to 18. When all three bits are being set,
    // clearing them first is not needed.
    EXPECT_EQ(all.find("0xF8FFFF"), std::string::npos) << all;
    // 16 is -16 in a signed field of five bits: 0x10 << 19.
    EXPECT_NE(console.find("line 6: constant truncated from 16 to -16 to fit in bitfield"), std::string::npos)
        << console;
    EXPECT_NE(all.find("0x800000"), std::string::npos) << all;
}

// ---------------------------------------------------------------------------------------------------------
// Shifts.

int32_t Count(const std::vector<std::string>& lines, const std::string& piece) {
    // Counts lines, not occurrences: a line that holds the piece twice adds one.
    int32_t n = 0;
    for (const std::string& l : lines)
        n += l.find(piece) != std::string::npos ? 1 : 0;
    return n;
}

TEST_F(Field_Shift_Code, ConstantShiftStepsAndTheirFlagEntries) {
    struct Case {
        int32_t count;
        int32_t instructions;
        std::vector<std::string> messages;
    };
    // 7: by 4, by 2, by 1; 30 as 24: by 16, by 8; 0 and -1 one move.
    const Case cases[] = {{7, 3, {}}, {30, 2, {}}, {24, 2, {}},      {1, 1, {}},
                          {2, 1, {}}, {0, 1, {}},  {-1, 1, {"W410"}}};
    // The operand only names register a. Claiming it keeps the emitter from choosing it as
    // scratch.
    registers.Claim(reg::A);
    for (const Case& c : cases)
        for (bool sample : {false, true}) {
            SCOPED_TRACE("by " + std::to_string(c.count) + (sample ? " sampled" : ""));
            // The entries stay in the visitor between calls. Without this reset, a 1 left by a
            // sampled round would pass for a result of the next.
            for (int32_t& entry : visitor->statementFlags)
                entry = 0;
            CodeGenOperand by = Constant(c.count);
            EXPECT_EQ(shifts.EmitShift(*visitor, by, nullptr, reg::A, InRegister(reg::A, RT_U24),
                                       shift_op::LEFT, sample),
                      0);
            const std::vector<std::string> lines = Written();
            EXPECT_EQ(static_cast<int32_t>(lines.size()), c.instructions) << ::testing::PrintToString(lines);
            EXPECT_EQ(Messages(), c.messages);
            const int32_t* f = visitor->statementFlags;
            if (c.count < 1) {
                // A count below 1 gives one move that samples the flags, whether sampling was
                // asked for or not. All four entries are then valid, so they add up to 4.
                EXPECT_EQ(Count(lines, "Sample"), 1);
                EXPECT_EQ(f[0] + f[1] + f[2] + f[3], 4);
            } else {
                // Only a last step that sampled the flags lets them stand for the result.
                EXPECT_EQ(f[1] + f[2] + f[3], sample ? 3 : 0);
                // The first entry is never set by a real shift, even a sampled one; the other
                // three are.
                EXPECT_EQ(f[0], 0);
            }
        }
    // A source that reaches no short field takes the step's code from a B-bus register.
    registers.Claim(reg::B);
    CodeGenOperand by = Constant(8);
    EXPECT_EQ(
        shifts.EmitShift(*visitor, by, nullptr, reg::B, InRegister(reg::B, RT_U24), shift_op::RIGHT, false),
        0);
    const std::vector<std::string> lines = Written();
    // Two instructions for a single step of 8: one brings the step's code into a register, one
    // shifts. SR was not claimed here, so the check below shows that any use of it was given back.
    EXPECT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_FALSE(registers.InUse(reg::SR));
}

TEST_F(Field_Shift_Code, RegisterCountShiftsNumberTheirLabelsPerVisitor) {
    registers.Claim(reg::A);
    registers.Claim(reg::SR);
    // The same shift twice: the labels must carry number 0 and then 1, or the second pair would
    // clash with the first.
    for (int32_t n = 0; n < 2; ++n) {
        CodeGenOperand by = InRegister(reg::SR, RT_U24);
        EXPECT_EQ(
            shifts.EmitShift(*visitor, by, nullptr, reg::A, InRegister(reg::A, RT_U24), shift_op::LEFT, true),
            0);
        const std::vector<std::string> lines = Written();
        const std::string number = std::to_string(n);
        EXPECT_EQ(Count(lines, "label _f_OV613E___SHIFT_START_" + number + "_"), 1)
            << ::testing::PrintToString(lines);
        EXPECT_EQ(Count(lines, "label _f_OV613E___SHIFT_DONE_" + number + "_"), 1)
            << ::testing::PrintToString(lines);
    }
    // One number serves both the start and the done label of a shift, so two shifts move the
    // counter by two, not four.
    EXPECT_EQ(visitor->shiftLabelCounter, 2);
    // DIOB was free before the shifts and must be free after them, so a scratch use of it cannot
    // leak.
    EXPECT_FALSE(registers.InUse(reg::DIOB));
}

// ---------------------------------------------------------------------------------------------------------
// The multiply-divide unit and the widening.

TEST_F(Field_Shift_Code, EveryMduOperationWaitsAndOnlySignedDivisionCorrectsTheSign) {
    struct Case {
        int32_t operation;
        int32_t raw;
        bool corrected;
    };
    // The sign correction depends on both the operation and the type: multiplication goes without
    // it even for signed operands, while division and modulus need it for signed ones.
    const Case cases[] = {{mdu_op::MULTIPLY, RT_S24, false}, {mdu_op::MULTIPLY, RT_U24, false},
                          {mdu_op::DIVIDE, RT_U24, false},   {mdu_op::MODULUS, RT_U8, false},
                          {mdu_op::DIVIDE, RT_S24, true},    {mdu_op::MODULUS, RT_S16, true}};
    registers.Claim(reg::A);
    registers.Claim(reg::SR);
    registers.Claim(reg::D);
    // These follow two separate counters of the generator. Every operation takes a wait number,
    // but only a corrected division takes a divide number.
    int32_t wait = 0, divide = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("op " + std::to_string(c.operation) + " raw " + std::to_string(c.raw));
        EXPECT_EQ(shifts.EmitMduOperation(*visitor, nullptr, reg::D, InRegister(reg::A, c.raw),
                                          InRegister(reg::SR, c.raw), c.operation),
                  0);
        const std::vector<std::string> lines = Written();
        EXPECT_EQ(Count(lines, "label _f_OV613E___MAC_WAIT_" + std::to_string(wait++) + "_"), 1)
            << ::testing::PrintToString(lines);
        EXPECT_EQ(Count(lines, "MacBusy"), 1) << ::testing::PrintToString(lines);
        EXPECT_EQ(Messages(), c.corrected ? std::vector<std::string>{"W512"} : std::vector<std::string>{});
        // For an uncorrected operation this is the next unused number, so the counts of 0 below
        // show that no label was written under it.
        const std::string number = std::to_string(divide);
        // The piece leaves out the word "label", so it matches a line that refers to the label as
        // well as the one that defines it: two lines in all.
        EXPECT_EQ(Count(lines, "__DIV_NO_C_" + number + "_"), c.corrected ? 2 : 0);
        EXPECT_EQ(Count(lines, "label _f_OV613E___DIV_DONE_" + number + "_"), c.corrected ? 1 : 0);
        if (c.corrected)
            ++divide;
        // None of these is claimed by the test, so each must be free again after every operation.
        // The operands and the destination stay claimed by the test throughout.
        for (int32_t id : {reg::DIOB, reg::P, reg::B, reg::C, reg::ERTA, reg::ERTB, reg::MACH, reg::MACL})
            EXPECT_FALSE(registers.InUse(id)) << RegisterName(id) << " busy";
    }
    EXPECT_NE(console.find(
                  "signed division / modulus is inefficient; consider using unsigned data types if possible"),
              std::string::npos);
    // A type the unit takes no operand of.
    EXPECT_EQ(shifts.EmitMduOperation(*visitor, nullptr, reg::D, InRegister(reg::A, RT_U32),
                                      InRegister(reg::SR, RT_U32), mdu_op::MULTIPLY),
              1);
    // An unsigned 32-bit operand is refused: the call returns 1 and reports 500, where the
    // accepted operations above return 0.
    EXPECT_EQ(Messages(), std::vector<std::string>{"500"});
    EXPECT_NE(console.find("bad aSrcType for MAC operation"), std::string::npos);
}

// With a and diob held by named-register variables, the operands in p and the destination sr, the sign
// register is the only B-bus source left for the negation: it must be given back once the signs are in the
// flags.
TEST_F(Field_Shift_Code, SignedDivisionNegatesWithOnlyTheSignRegisterLeftOnTheBBus) {
    for (int32_t operation : {mdu_op::DIVIDE, mdu_op::MODULUS}) {
        SCOPED_TRACE("op " + std::to_string(operation));
        // As a function starts: erta and ertb are taken, and so are the named registers.
        for (int32_t id : {reg::ERTA, reg::ERTB, reg::A, reg::DIOB, reg::SR})
            registers.Claim(id);
        EXPECT_EQ(shifts.EmitMduOperation(*visitor, nullptr, reg::SR, InRegister(reg::P, RT_S24),
                                          InRegister(reg::SR, RT_S24), operation),
                  0);
        EXPECT_EQ(Messages(), std::vector<std::string>{"W512"});
        const std::vector<std::string> lines = Written();
        EXPECT_EQ(Count(lines, "label _f_OV613E___DIV_NEGATE_"), 1) << ::testing::PrintToString(lines);
        // The sign is taken in p (A moves to b), and p is again the B-bus source of the negation.
        EXPECT_EQ(Count(lines, "b = p+0x0"), 1) << ::testing::PrintToString(lines);
        EXPECT_EQ(Count(lines, "p = ((u24) 0)+0x0"), 1) << ::testing::PrintToString(lines);
        // The unit leaves the quotient in macl and the remainder in mach, so the operation decides
        // which of the two is moved into p.
        EXPECT_EQ(Count(lines, operation == mdu_op::DIVIDE ? "p = macl+0x0" : "p = mach+0x0"), 1)
            << ::testing::PrintToString(lines);
        // SR is both an operand and the destination, and the caller holds it. The emitter may free
        // what it took itself, but not this one.
        EXPECT_TRUE(registers.InUse(reg::SR));
        for (int32_t id : {reg::P, reg::B, reg::C, reg::D, reg::MACH, reg::MACL})
            EXPECT_FALSE(registers.InUse(id)) << RegisterName(id) << " busy";
        // Freed so that the second operation can claim the same set from the same starting state.
        for (int32_t id : {reg::ERTA, reg::ERTB, reg::A, reg::DIOB, reg::SR})
            registers.Free(id);
    }
}

TEST_F(Field_Shift_Code, WideningLabelsOnlyTheSignedForm) {
    // One unsigned round and two signed ones. The second signed round is there to show the label
    // number moving on.
    for (bool isSigned : {false, true, true}) {
        // The value lives on the visitor's stack and is widened in place. The reference is used
        // only until the Pop below.
        CodeGenOperand& value = visitor->Push(nullptr);
        value = InRegister(reg::A, isSigned ? RT_S24 : RT_U24);
        registers.Claim(reg::A);
        EXPECT_EQ(shifts.WidenTo32(*visitor, nullptr, value, isSigned), 0);
        EXPECT_EQ(value.reg, reg::P);
        // The widening moves the value into p and gives up its old register. The test claimed a
        // and must not free it again; it frees p instead.
        EXPECT_FALSE(registers.InUse(reg::A));
        const std::vector<std::string> lines = Written();
        EXPECT_EQ(Count(lines, "__TC_32BIT_"), isSigned ? 2 : 0) << ::testing::PrintToString(lines);
        visitor->Pop();
        registers.Free(reg::P);
    }
    // The counter runs across visitors of the compilation: the second signed widening took number 1.
    EXPECT_NE(Object().find("_f_OV613E___TC_32BIT_1_"), std::string::npos);
}

TEST_F(Field_Shift_Code, BitOperationsOfImmediateAndRegisterPositions) {
    registers.Claim(reg::A);
    // The third argument is the register holding the bit position, and -1 means that the position
    // is the constant after it. Clearing bit 5 gives an AND with 0xFFFFDF, setting bit 17 an OR
    // with 0x20000.
    EXPECT_EQ(AluBitOperation(*visitor, nullptr, -1, 5, bit_op::CLEAR, reg::A, reg::A), 0);
    EXPECT_EQ(AluBitOperation(*visitor, nullptr, -1, 17, bit_op::SET, reg::A, reg::A), 0);
    EXPECT_EQ(AluBitOperation(*visitor, nullptr, -1, 3, bit_op::EXCHANGE, reg::A, reg::A), 0);
    // With the position in SR, the mask cannot be known at compile time, so the instruction itself
    // forms 1<<sr. The constant position is passed as 0.
    EXPECT_EQ(AluBitOperation(*visitor, nullptr, reg::SR, 0, bit_op::SET, reg::A, reg::A), 0);
    const std::vector<std::string> lines = Written();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("0xFFFFDF"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("0x20000"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("a.bit(0x3) <<>> cFlag"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("a | (1<<sr)"), std::string::npos) << lines[3];
    // 13 is no known operation: the call returns 1 and reports 520.
    EXPECT_EQ(AluBitOperation(*visitor, nullptr, -1, 3, 13, reg::A, reg::A), 1);
    EXPECT_EQ(Messages(), std::vector<std::string>{"520"});
}

// ---------------------------------------------------------------------------------------------------------
// The built compiler on a source of every kind: shifts, the multiply-divide unit, bit fields, channel fields.

class Built_Compiler : public Cc_Folder_Test {};

TEST_F(Built_Compiler, CompilesFieldsShiftsAndTheMultiplyDivideUnit) {
    Write("ops.c",
          "chan_struct channel;\n"
          "struct packed { int24 a : 5; int24 b : 3; unsigned int8 c : 4; unsigned int8 d : 4; } s;\n"
          "int24 x, y, z;\nunsigned int24 u, v;\nunsigned int8 w;\n"
          "void shifts(void)\n{\n    x = y << 7;\n    x = y << 30;\n    u = v >> 3;\n    x = y << z;\n}\n"
          "void mdu(void)\n{\n    x = y * z;\n    x = y / z;\n    x = y % z;\n    u = u / v;\n"
          "    u = u % v;\n}\n"
          "void fields(void)\n{\n    s.a = 3;\n    s.b = -3;\n    s.c = 9;\n    s.d = s.c;\n    x = s.a;\n"
          "    w = s.c;\n    channel.MRLA = 0;\n    channel.SMPR = 2;\n    channel.SMPR = -1;\n"
          "    channel.FLC = 1;\n}\n");
    // The compiler runs as its own process inside the test's folder, so the file names stay
    // relative in its messages. Both output streams go to console.txt, which is read back
    // afterwards.
    const std::string command =
        win::ShellQuote(VREX_BIN_DIR "/ZELT_cc") + " -target=ETPU2 ops.c >console.txt 2>&1";
    EXPECT_EQ(win::RunCommandShell(command.c_str(), m_dir.c_str()), 0);
    std::ifstream consoleIn(m_dir + "console.txt");
    std::stringstream console;
    console << consoleIn.rdbuf();
    // The total of four warnings is pinned here; three of them are then checked by id and line.
    EXPECT_NE(console.str().find("CC   Success ( 4 Warnings ) : ops.c --> ops.eao"), std::string::npos)
        << console.str();
    EXPECT_NE(console.str().find("[512] file \"ops.c\" line 16: signed division"), std::string::npos);
    EXPECT_NE(console.str().find("[512] file \"ops.c\" line 17: signed division"), std::string::npos)
        << console.str();
    EXPECT_NE(console.str().find("[515] file \"ops.c\" line 27: reading of signed bitfields"),
              std::string::npos);
    std::ifstream objectIn(m_dir + "ops.eao");
    std::stringstream object;
    object << objectIn.rdbuf();
    const std::string eao = object.str();
    // One wait per operation of the unit, and the sign correction for the signed division and modulus only.
    for (const char* label : {"___MAC_WAIT_0_", "___MAC_WAIT_4_", "___DIV_NO_C_0_", "___DIV_NO_C_1_",
                              "___SHIFT_START_0_", "___SHIFT_DONE_0_"})
        EXPECT_NE(eao.find(label), std::string::npos) << label;
    // mdu() has five operations, which take the wait numbers 0 to 4, so a number 5 would mean an
    // extra wait. In the same way, its two signed divisions take the correction numbers 0 and 1
    // and no 2.
    EXPECT_EQ(eao.find("___MAC_WAIT_5_"), std::string::npos);
    EXPECT_EQ(eao.find("___DIV_NO_C_2_"), std::string::npos);
    std::string all;
    for (const std::string& item : codegen_test::Texts(Listing(eao)))
        all += item + "\n";
    // s.a = 3 in the bits 19 to 23 of the unit; the channel fields as their instruction fields.
    EXPECT_NE(all.find("0x180000"), std::string::npos) << all;
    // 0x7FFFF keeps bits 0 to 18 and clears the five bits of s.a before the new value is set.
    EXPECT_NE(all.find("0x7FFFF"), std::string::npos) << all;
}

} // namespace
