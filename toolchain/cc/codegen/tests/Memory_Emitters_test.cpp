// The memory-access and register emitters, read back from the object: the access each builds, its address
// field and reference, the volatile regions and their numbering, the flag-validity entries each sets, and
// the refusals with their messages.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/codegen/Access_Services.h"
#include "toolchain/cc/codegen/Memory_Emitters.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/tests/Memory_Test_Support.h"
#include "toolchain/fitting/ETpuFit.h"

namespace {

using namespace codegen;
using codegen_test::Listing;
using codegen_test::MessageIds;
using codegen_test::Texts;
using codegen_test::Words;
using Log = std::vector<std::string>;

// Runs the emitters on the fixture's visitor with symbols built by hand, then reads the object
// text back through Listing, so that a test compares what was written and not how the emitter got
// there. Lines pile up in that one object during a test and Items() rereads it from the start, so
// later expectations include what earlier calls wrote. A refusal shows in three places: the return
// value 1, the message id on the console, and a listing that has not grown.
class Emitters : public codegen_test::Visitor_Test {
protected:
    // The base SetUp runs first because the next statement already uses visitor. Locations are
    // byte addresses, four to a word, and a 24-bit datum lies one byte past a word boundary: the
    // low 24 bits of the word at 8 are reached at address 9, and both addresses show as word 2 in
    // the listing.
    void SetUp() override {
        Visitor_Test::SetUp();
        visitor->functionSymbol = &function;
        global.m_isAbsolute = 1;
        global.m_location = 8;
        channel.m_isChannelRelative = 1;
        channel.m_location = 4;
        engine.m_isAbsolute = 1;
        // Engine data carry both flags, so the engine flag must decide before the absolute one.
        // Otherwise address 17 would come out as global word 4 and not as engine word 4.
        engine.m_isEngineRelative = 1;
        engine.m_location = 16;
        // None of the kind flags is set here, and that is what makes a symbol a frame variable.
        frame.m_location = 3;
    }
    Log Items() { return Texts(Listing(Object())); }
    Log Messages() { return MessageIds(console); }
    std::vector<int32_t> Flags() const {
        return {visitor->statementFlags[0], visitor->statementFlags[1], visitor->statementFlags[2],
                visitor->statementFlags[3]};
    }
    // The tests pass 7, a value that no emitter stores in an entry. After a call, 0 or 1 therefore
    // proves that the entry was written, and 7 that it was left alone.
    void SetFlags(int32_t value) {
        for (int32_t& f : visitor->statementFlags)
            f = value;
    }

    Symbol function{"f", 0};
    Symbol global{"g", 0};
    Symbol channel{"c", 0};
    Symbol engine{"e", 0};
    Symbol frame{"l", 0};
    // The class column expected in references to global and engine data. It stays the same while
    // currentClass is set; a channel variable's reference then takes that class's name instead.
    const char* cls = "OV6B2D_NAMELESS_CLASS";
};

TEST_F(Emitters, DirectAccessesTakeTheSizeAndAddressThatReachTheDatum) {
    struct Case {
        int32_t size;
        int32_t address;
        const char* access;
    };
    // The position inside the word picks the width. Address 4 is the top byte of word 1, so one
    // byte there is an 8-bit access. Addresses 5 to 7 lie in the low 24 bits, so one byte at 5 or
    // 7, or two at 6, take a 24-bit access of the same word. Two bytes at 8 start a word outside
    // the low 24 bits, so the whole 32 bits of word 2 are read.
    const Case cases[] = {
        {1, 4, "ram p read 8 global 1"},  {1, 5, "ram p read 24 global 1"}, {1, 7, "ram p read 24 global 1"},
        {2, 6, "ram p read 24 global 1"}, {2, 8, "ram p read 32 global 2"}, {3, 9, "ram p read 24 global 2"},
        {4, 12, "ram p read 32 global 3"},
    };
    for (const Case& c : cases) {
        Symbol data{"d", 0};
        data.m_isAbsolute = 1;
        // The datum starts exactly at the address accessed, so each reference below must have
        // offset 0 whatever the alignment of the address.
        data.m_location = c.address;
        EXPECT_EQ(AccessVariable(*visitor, nullptr, c.size, reg::P, &data, c.address, 0, true, false), 0);
    }
    Log expected;
    // Each direct access adds two listing lines, the instruction and then its reference, and the
    // expected log is built in that order.
    for (const Case& c : cases) {
        expected.push_back(c.access);
        // The reference counts whole words from the datum, so the linker keeps the access's alignment.
        expected.push_back(std::string("ref AID_7_0_ ") + cls + " d 0");
    }
    EXPECT_EQ(Items(), expected);
    EXPECT_EQ(console, "");
}

TEST_F(Emitters, TheAddressFieldFollowsTheVariableKindAndTheReferenceItsClass) {
    SymbolType classType{KIND_STRUCT};
    classType.m_name = "Pwm";
    // A current class changes the reference of channel data alone: below, c is listed under Pwm
    // while e and g keep the class name in cls.
    visitor->currentClass = &classType;
    // A variable bound to the channel-base register is itself the base, so an access through it
    // uses the channel address field. Offset 13 gives word 13 / 4 = 3, and since the number is
    // final no reference follows.
    Symbol boundToChannelBase{"base", 0};
    boundToChannelBase.m_isRegister = 1;
    boundToChannelBase.m_location = reg::CHAN_BASE;
    EXPECT_EQ(AccessVariable(*visitor, nullptr, 3, reg::DIOB, &channel, 5, 1, false, false), 0);
    // Engine-relative data exist on the eTPU2 only.
    etpu_fit::SetETpuVersion(2);
    EXPECT_EQ(AccessVariable(*visitor, nullptr, 3, reg::P, &engine, 17, 1, true, false), 0);
    // The version is set by a free function and not on the visitor, so it is put back before the
    // remaining accesses.
    etpu_fit::SetETpuVersion(1);
    EXPECT_EQ(AccessVariable(*visitor, nullptr, 4, reg::P_31_0, &global, 8, 0, true, false), 0);
    EXPECT_EQ(AccessVariable(*visitor, nullptr, 3, reg::P, &boundToChannelBase, 13, 13, true, false), 0);
    // Offsets of one byte into c and e still give reference offset 0, because the reference counts
    // whole words. Three accesses bring a reference each and the one through the base register
    // brings none, which makes seven lines.
    EXPECT_EQ(Items(), (Log{"ram diob write 24 chan 1", "ref AID_6_0_ Pwm c 0", "ram p read 24 engine 4",
                            "ref AID_6_0_Engine " + std::string(cls) + " e 0", "ram p read 32 global 2",
                            "ref AID_7_0_ " + std::string(cls) + " g 0", "ram p read 24 chan 3"}));
    EXPECT_EQ(console, "");
}

TEST_F(Emitters, RefusedDirectAccessesReportTheirErrors) {
    // A frame variable has no parameter-RAM address kind: an error, not a silent success.
    EXPECT_EQ(AccessVariable(*visitor, nullptr, 3, reg::P, &frame, 3, 0, true, false), 1);
    // A direct zero write is refused for a global, though the same 24-bit write to a channel
    // variable succeeds in the next test. A caller must load zero into a register and store it
    // instead.
    EXPECT_EQ(ZeroVariable(*visitor, nullptr, 3, &global, 9, 0, false), 1);
    EXPECT_EQ(AccessVariable(*visitor, nullptr, 3, reg::A, &global, 9, 0, true, false), 1);
    EXPECT_EQ(AccessVariable(*visitor, nullptr, 5, reg::P, &global, 8, 0, true, false), 1);
    // Two bytes have no direct zero write even in channel memory, where one and three bytes do.
    EXPECT_EQ(ZeroVariable(*visitor, nullptr, 2, &channel, 6, 0, false), 1);
    EXPECT_EQ(Items(), Log{});
    // The ids follow the order of the calls, so the lone 2 belongs to the third, whose register a
    // can neither load nor store. The other four fail over the address kind or the size.
    EXPECT_EQ(Messages(), (Log{"1", "1", "2", "1", "1"}));
    EXPECT_NE(console.find("invalid load/store register encountered"), std::string::npos) << console;
    EXPECT_NE(console.find("'l' has no parameter-RAM address kind"), std::string::npos) << console;
    EXPECT_EQ(helper.messages.errors, 5);
}

TEST_F(Emitters, ZeroWritesNeedNoRegister) {
    Symbol byte{"b", 0};
    byte.m_isChannelRelative = 1;
    byte.m_location = 8;
    EXPECT_EQ(ZeroVariable(*visitor, nullptr, 3, &channel, 5, 1, false), 0);
    EXPECT_EQ(ZeroVariable(*visitor, nullptr, 1, &byte, 8, 0, false), 0);
    EXPECT_EQ(Messages(), Log{});
    // The lower 24 bits of a byte elsewhere: reported, and still written as the text says.
    EXPECT_EQ(ZeroVariable(*visitor, nullptr, 1, &byte, 9, 1, false), 0);
    EXPECT_EQ(Messages(), Log{"1"});
    EXPECT_NE(console.find("fast zero of 8-bit data in lower 24 not supported yet (factory error)"),
              std::string::npos);
    // Three writes with a reference each make six lines, so the even indexes are the writes
    // themselves.
    const Log items = Items();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0], "ram p write 24 chan 1 zero");
    EXPECT_EQ(items[2], "ram p write 8 chan 2 zero");
    EXPECT_EQ(items[4], "ram p write 24 chan 2 zero");
    // The zero comes from the instruction itself, so the register services must not have been
    // asked for anything, not even for the write that was reported.
    EXPECT_EQ(registers.log, Log{});
}

// The number is taken before it is known whether the access will be written or is volatile. Region
// names are thus unique but not consecutive, and a maintainer who moves the count changes the
// names in the expected listing.
TEST_F(Emitters, EveryMemoryAccessTakesARegionNumberAndOnlyVolatileOnesWriteTheirRegion) {
    EXPECT_EQ(AccessVariable(*visitor, nullptr, 3, reg::P, &global, 9, 0, true, true), 0);
    EXPECT_EQ(AccessVariable(*visitor, nullptr, 3, reg::P, &global, 9, 0, true, false), 0);
    EXPECT_EQ(AccessIndexedSized(*visitor, nullptr, reg::P, 3, index_mode::NO_CHANGE, true, true), 0);
    // Refused accesses use up a number too.
    EXPECT_EQ(AccessIndexed(*visitor, nullptr, reg::A, false, 0, 3, 0, true, true), 1);
    EXPECT_EQ(ZeroIndexed(*visitor, nullptr, 3, index_mode::NO_CHANGE, true), 0);
    // Accumulated, the access is part of a pending instruction: no region lines.
    visitor->atomicAccumulate = 1;
    // An accumulated access goes into visitor->instruction, so that instruction is emptied first
    // to leave it no fields from an earlier one.
    visitor->instruction.Reset();
    EXPECT_EQ(AccessIndexedSized(*visitor, nullptr, reg::P, 3, index_mode::NO_CHANGE, true, true), 0);
    visitor->atomicAccumulate = 0;
    // Six calls have taken the numbers 0 to 5. Number 1 went to the non-volatile read, 3 to the
    // refused one and 5 to the accumulated one, so only 0, 2 and 4 appear as regions.
    EXPECT_EQ(visitor->volatileRegionCounter, 6);
    const std::string zero = "_f_OV613E___VOLATILE_REGION_0_";
    const std::string two = "_f_OV613E___VOLATILE_REGION_2_";
    const std::string four = "_f_OV613E___VOLATILE_REGION_4_";
    EXPECT_EQ(Items(), (Log{"region volatile " + zero, "ram p read 24 global 2", "ref AID_7_0_ " + std::string(cls) + " g 0",
                            "endregion " + zero, "ram p read 24 global 2",
                            "ref AID_7_0_ " + std::string(cls) + " g 0", "region volatile " + two,
                            "ram p read 24 diob", "endregion " + two, "region volatile " + four,
                            "ram p write 24 diob zero", "endregion " + four}));
    // Without an output stream nothing is written, and the number still goes.
    visitor->out.SetFile(nullptr);
    EXPECT_EQ(AccessVariable(*visitor, nullptr, 3, reg::P, &global, 9, 0, true, true), 0);
    EXPECT_EQ(visitor->volatileRegionCounter, 7);
}

TEST_F(Emitters, IndexedAccessesTakeSizeFromCodeAndOffsetAndTheModeFromItsCode) {
    struct Case {
        int32_t data;
        int32_t offset;
        int32_t size;
        // Codes 0 and 1 leave diob alone or increment it afterwards; 2 and 7 both decrement it
        // beforehand.
        int32_t mode;
        bool read;
        const char* access;
    };
    // The offset matters only for its place in the word: size 1 at offset 0 is an 8-bit access,
    // and at offset 3 a 24-bit one. Size 2 at offset 4 takes 32 bits, but at offset 6 it takes 24.
    // No reference lines follow, since the address is in diob when the code runs.
    const Case cases[] = {
        {reg::P, 0, 1, 0, true, "ram p read 8 diob"},        {reg::P, 3, 1, 0, true, "ram p read 24 diob"},
        {reg::P, 4, 2, 0, true, "ram p read 32 diob"},       {reg::P, 6, 2, 1, true, "ram p read 24 diob++"},
        {reg::DIOB, 5, 3, 2, false, "ram diob write 24 --diob"}, {reg::P, 8, 4, 7, false, "ram p write 32 --diob"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AccessIndexed(*visitor, nullptr, c.data, false, c.offset, c.size, c.mode, c.read, false), 0);
    // The sized form takes the size as given, and p's parts for p.
    EXPECT_EQ(AccessIndexedSized(*visitor, nullptr, reg::P_31_24, 1, 0, true, false), 0);
    EXPECT_EQ(AccessIndexedSized(*visitor, nullptr, reg::P_31_0, 4, 0, true, false), 0);
    // Without an offset, two bytes become a 24-bit access here, whereas the form with an offset
    // chose 32 bits for two bytes at a word boundary.
    EXPECT_EQ(AccessIndexedSized(*visitor, nullptr, reg::P, 2, 0, false, false), 0);
    Log expected;
    for (const Case& c : cases)
        expected.push_back(c.access);
    expected.insert(expected.end(), {"ram p read 8 diob", "ram p read 32 diob", "ram p write 24 diob"});
    EXPECT_EQ(Items(), expected);
    // Refusals: a claim that failed, a register other than p or diob, a size without an access.
    EXPECT_EQ(AccessIndexed(*visitor, nullptr, reg::P, true, 0, 3, 0, true, false), 1);
    EXPECT_EQ(AccessIndexed(*visitor, nullptr, reg::P, false, 0, 9, 0, true, false), 1);
    EXPECT_EQ(AccessIndexedSized(*visitor, nullptr, reg::P_15_8, 1, 0, true, false), 1);
    EXPECT_EQ(ZeroIndexed(*visitor, nullptr, 0, 0, false), 1);
    // Id 2 stands for the failed claim and for the part of p that cannot be used, id 1 for the
    // sizes 9 and 0.
    EXPECT_EQ(Messages(), (Log{"2", "1", "2", "1"}));
    EXPECT_NE(console.find("invalid index register encountered"), std::string::npos);
    EXPECT_NE(console.find("unsupported data size encountered (factory error)"), std::string::npos);
    EXPECT_EQ(Items(), expected) << "nothing written for a refusal";
}

TEST_F(Emitters, TheIndexSetUpAddsTheOffsetReadsAPointerVariableAndWarnsOfANamedBase) {
    Index_Setup same;
    same.base = reg::DIOB;
    EXPECT_EQ(SetIndexRegister(*visitor, nullptr, same), 0);
    EXPECT_EQ(Items(), Log{}) << "diob from diob with offset 0 is nothing";
    Index_Setup fromB;
    fromB.base = reg::B;
    fromB.offset = 12;
    EXPECT_EQ(AccessIndexedWithSetup(*visitor, nullptr, fromB, reg::P, 3, 0, true, false), 0);
    Symbol stackBase{"__STACKBASE", 0};
    stackBase.m_isChannelRelative = 1;
    stackBase.m_location = 9;
    // With a pointer variable the set-up takes two steps: it loads the pointer into diob, then
    // adds the offset there. The variable at address 9 is read as channel word 2, and 7 is added
    // after that.
    Index_Setup fromVariable;
    fromVariable.pointer = &stackBase;
    fromVariable.pointerAddress = 9;
    fromVariable.offset = 7;
    EXPECT_EQ(ZeroIndexedWithSetup(*visitor, nullptr, fromVariable, 3, false), 0);
    const auto items = Listing(Object());
    const Log texts = Texts(items);
    // The first call gives an add and a read. The second gives the pointer's load, its reference,
    // an add and the zero write. The reference is a line but not a word, so texts[4] is the fourth
    // word, Words(items)[3].
    ASSERT_EQ(texts.size(), 6u) << testing::PrintToString(texts);
    EXPECT_EQ(texts[0].substr(0, 3), "op ");
    EXPECT_EQ(texts[1], "ram p read 24 diob");
    EXPECT_EQ(texts[2], "ram diob read 24 chan 2");
    EXPECT_EQ(texts[4], "op " + codegen_test::Disassembly(Words(items)[3]));
    EXPECT_EQ(texts[5], "ram p write 24 diob zero");
    int32_t to = -1, from = -1;
    ETpuOpcode op;
    op.CrackOpcode(Words(items)[0], false);
    codegen_test::ABus(op, to, from);
    EXPECT_EQ(to, reg::DIOB);
    EXPECT_EQ(from, reg::B);
    EXPECT_NE(texts[0].find("0xC"), std::string::npos) << texts[0];
    EXPECT_NE(texts[4].find("0x7"), std::string::npos) << texts[4];
    EXPECT_EQ(console, "");

    // b as the base while a named register variable lives in it: warning 961.
    ScopeBlock scope;
    Symbol named{"frameVar", 0};
    named.m_isRegister = 1;
    named.m_isNamedRegister = 1;
    named.m_location = reg::B;
    // The scope borrows a symbol that lives on the stack, so it is taken out again below before
    // either of them is destroyed.
    scope.m_locals = &named;
    visitor->currentScope = &scope;
    // The warning does not stop the set-up: the call still returns 0.
    EXPECT_EQ(SetIndexRegister(*visitor, nullptr, fromB), 0);
    scope.m_locals = nullptr;
    visitor->currentScope = nullptr;
    EXPECT_EQ(Messages(), Log{"W961"});
    EXPECT_NE(console.find("although the 'b' register is assigned to a named register variable"), std::string::npos);
    Index_Setup failed;
    failed.base = reg::B;
    // A base whose register could not be claimed ends the whole access with id 2, before an index
    // or a RAM instruction is tried.
    failed.claimFailed = true;
    EXPECT_EQ(AccessIndexedWithSetup(*visitor, nullptr, failed, reg::P, 3, 0, true, false), 1);
    EXPECT_EQ(Messages(), (Log{"W961", "2"}));
}

TEST_F(Emitters, LoadConstantSetsFlagEntriesOnlyWhenItSamplesTheFlags) {
    SetFlags(7);
    // Value and offset are added when there is no symbol, so 5 and 2 give the immediate 0x7
    // checked further down.
    EXPECT_EQ(LoadConstant(*visitor, nullptr, reg::A, 5, 2, nullptr, true), 0);
    EXPECT_EQ(Flags(), (std::vector<int32_t>{0, 1, 0, 1}));
    // From 0x10000 up the sampling is dropped: the entries must not claim flags of this value.
    SetFlags(7);
    EXPECT_EQ(LoadConstant(*visitor, nullptr, reg::A, 0x10000, 0, nullptr, true), 0);
    EXPECT_EQ(Flags(), (std::vector<int32_t>{7, 7, 7, 7}));
    EXPECT_EQ(LoadConstant(*visitor, nullptr, reg::A, -1, 0, nullptr, false), 0);
    EXPECT_EQ(LoadConstant(*visitor, nullptr, reg::P_31_0 + 1, 3, 0, nullptr, true), 0);
    // With a symbol the offset is left to the linker: it shows up as the 4 in the reference.
    EXPECT_EQ(LoadConstant(*visitor, nullptr, reg::A, 8, 4, &global, false), 0);
    const auto items = Listing(Object());
    const std::vector<uint32_t> words = Words(items);
    ASSERT_EQ(words.size(), 5u);
    // Two encodings count as sampling the flags: the explicit save, and the default value of the
    // other field.
    EXPECT_TRUE(codegen_test::Has(words[0], EIV_CCS_SAVE) || codegen_test::Has(words[0], EIV_CCSV_DEFAULT));
    EXPECT_FALSE(codegen_test::Has(words[1], EIV_CCS_SAVE));
    EXPECT_NE(Texts(items)[0].find("0x7"), std::string::npos) << Texts(items)[0];
    EXPECT_NE(Texts(items)[2].find("0xFFFFFF"), std::string::npos) << "negative, masked to 24 bits";
    {
        // No destination above 24: the result goes nowhere.
        ETpuOpcode op;
        op.CrackOpcode(words[3], false);
        // Both start at 0 so that the -1 expected for the destination must have come from decoding
        // the word.
        int32_t to = 0, from = 0;
        codegen_test::ABus(op, to, from);
        EXPECT_EQ(to, -1);
        EXPECT_EQ(from, reg::ZERO);
    }
    EXPECT_EQ(Texts(items).back(), "ref BBS " + std::string(cls) + " g 4");
    EXPECT_EQ(console, "");
}

TEST_F(Emitters, MovesSkipOnlyTrueSelfMovesAndSetTheirFlagEntries) {
    EXPECT_EQ(MoveRegister(*visitor, nullptr, reg::A, reg::A, alu::ADD, 0, 0, nullptr, false), 0);
    EXPECT_EQ(Items(), Log{}) << "a move onto itself is nothing";
    EXPECT_EQ(MoveRegister(*visitor, nullptr, reg::CHAN, reg::CHAN, alu::ADD, 0, 0, nullptr, false), 0);
    EXPECT_EQ(MoveRegister(*visitor, nullptr, reg::A, reg::A, alu::ADD, 0, 0, nullptr, true), 0);
    EXPECT_EQ(Items().size(), 2u) << "chan, and a flag-sampling move, are written";
    struct Case {
        int32_t operation;
        std::vector<int32_t> flags;
        int32_t alu;
    };
    // An add makes all four entries valid. The logical operations set the second and fourth and
    // clear the other two, so a later test of those flags cannot rely on them.
    const Case cases[] = {{alu::ADD, {1, 1, 1, 1}, EIV_ALU_ADD},
                          {alu::AND, {0, 1, 0, 1}, EIV_ALU_AND},
                          {alu::XOR, {0, 1, 0, 1}, EIV_ALU_XOR},
                          {alu::OR, {0, 1, 0, 1}, EIV_ALU_OR}};
    for (const Case& c : cases) {
        SetFlags(7);
        EXPECT_EQ(MoveRegister(*visitor, nullptr, reg::A, reg::SR, c.operation, 3, 0, nullptr, true), 0) << console;
        EXPECT_EQ(Flags(), c.flags) << c.operation;
        // The entries are reset between the two emitters; otherwise the second could pass on what
        // the first one stored.
        SetFlags(7);
        EXPECT_EQ(AluLinkConstant(*visitor, nullptr, reg::A, reg::SR, c.operation, "T", "Pwm", true), 0);
        EXPECT_EQ(Flags(), c.flags) << c.operation;
    }
    const std::vector<uint32_t> words = Words(Listing(Object()));
    ASSERT_EQ(words.size(), 10u);
    // The first two words are the chan move and the sampling move. After them come pairs,
    // MoveRegister at 2 + 2i and AluLinkConstant at 3 + 2i, so the last pair is at 8 and 9.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(codegen_test::Has(words[2 + 2 * i], cases[i].alu)) << i;
        EXPECT_TRUE(codegen_test::Has(words[3 + 2 * i], cases[i].alu)) << i;
    }
    EXPECT_EQ(Items()[4], "ref BBS Pwm T 0") << "the link-time constant by name and class";
    EXPECT_EQ(console, "");
    // A code without an ALU operation fails in the builder; so does an add with carry of an immediate,
    // which no instruction format holds.
    EXPECT_EQ(MoveRegister(*visitor, nullptr, reg::A, reg::SR, 9, 3, 0, nullptr, false), 1);
    SetFlags(7);
    // The entries may be stored only after the instruction has been built, which this failing call
    // checks with the flags still at 7.
    EXPECT_EQ(MoveRegister(*visitor, nullptr, reg::A, reg::SR, alu::ADD_CARRY, 3, 0, nullptr, true), 1);
    EXPECT_EQ(Flags(), (std::vector<int32_t>{7, 7, 7, 7})) << "no entry for an instruction not written";
    EXPECT_EQ(Messages(), (Log{"500", "500"}));
}

TEST_F(Emitters, RegisterOperationsRefuseCodesEightToThirteen) {
    for (int32_t operation = 8; operation <= 13; ++operation)
        EXPECT_EQ(AluRegisterRegister(*visitor, nullptr, reg::A, reg::A, reg::P, operation, false, false), 1);
    // The parentheses matter: this is six copies of "520", one for each code from 8 to 13.
    EXPECT_EQ(Messages(), Log(6, "520"));
    EXPECT_EQ(Items(), Log{});
    SetFlags(7);
    EXPECT_EQ(AluRegisterRegister(*visitor, nullptr, reg::A, reg::A, reg::P, alu::ADD_CARRY, false, true), 0);
    EXPECT_EQ(Flags(), (std::vector<int32_t>{1, 1, 1, 1}));
    SetFlags(7);
    EXPECT_EQ(AluRegisterRegister(*visitor, nullptr, reg::A, reg::A, reg::P, alu::SUBTRACT, false, true), 0);
    EXPECT_EQ(Flags(), (std::vector<int32_t>{1, 1, 1, 1}));
    EXPECT_EQ(AluRegisterRegister(*visitor, nullptr, reg::A, reg::A, reg::SR, alu::AND, false, true), 0);
    EXPECT_EQ(Flags(), (std::vector<int32_t>{0, 1, 0, 1}));
    const std::vector<uint32_t> words = Words(Listing(Object()));
    ASSERT_EQ(words.size(), 3u);
    EXPECT_TRUE(codegen_test::Has(words[0], EIV_ALU_ADD_CARRY));
    // Subtraction is an add of the inverted operand with a carry in of 1. In 24 bits, 5 - 3 is 5 +
    // 0xFFFFFC + 1 = 0x1000002, of which 2 remains.
    EXPECT_TRUE(codegen_test::Has(words[1], EIV_BINV_INVERTED));
    EXPECT_TRUE(codegen_test::Has(words[1], EIV_CIN_1));
    EXPECT_TRUE(codegen_test::Has(words[2], EIV_ALU_AND));
}

TEST_F(Emitters, EveryConditionCodeBecomesItsBranchCondition) {
    struct Case {
        int32_t code;
        bool whenFalse;
        int32_t condition;
        int32_t branchWhen;
    };
    // Codes 4 to 7 are the opposites of conditions the hardware has, so they branch when the
    // condition is false, and whenFalse turns that round again: code 4 without it expects FALSE,
    // code 5 with it expects TRUE. The P-bit condition passed to every call is used by code 8
    // alone.
    const Case cases[] = {
        {1, false, EIV_BCC_Z, EIV_BCF_TRUE},
        {2, true, EIV_BCC_N, EIV_BCF_FALSE},
        {3, false, EIV_BCC_CFLAG, EIV_BCF_TRUE},
        {4, false, EIV_BCC_LESS_THAN, EIV_BCF_FALSE},
        {5, true, EIV_BCC_LESS_THAN, EIV_BCF_TRUE},
        {6, false, EIV_BCC_LOWER_OR_EQUAL, EIV_BCF_FALSE},
        {7, true, EIV_BCC_LOWER_OR_EQUAL, EIV_BCF_TRUE},
        {8, false, EIV_BCC_P_BIT_28, EIV_BCF_TRUE},
        {9, false, EIV_BCC_SAMPLED_TDLA, EIV_BCF_TRUE},
        {10, false, EIV_BCC_SAMPLED_TDLB, EIV_BCF_TRUE},
        {11, false, EIV_BCC_SAMPLED_MRLA, EIV_BCF_TRUE},
        {12, false, EIV_BCC_SAMPLED_MRLB, EIV_BCF_TRUE},
        {13, false, EIV_BCC_SAMPLED_LSR, EIV_BCF_TRUE},
        {14, false, EIV_BCC_FUNCTION_MODE0, EIV_BCF_TRUE},
        {15, false, EIV_BCC_FUNCTION_MODE1, EIV_BCF_TRUE},
        {16, false, EIV_BCC_SAMPLED_INPUT_PIN, EIV_BCF_TRUE},
        // Never true: with branch-when-false always taken, with branch-when-true never.
        {22, true, EIV_BCC_FALSE, EIV_BCF_FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EmitConditionalJump(*visitor, nullptr, c.code, c.whenFalse, "L", EIV_BCC_P_BIT_28), 0) << c.code;
    const std::vector<uint32_t> words = Words(Listing(Object()));
    // One word per call lets words[i] be checked against cases[i].
    ASSERT_EQ(words.size(), std::size(cases));
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_TRUE(codegen_test::Has(words[i], cases[i].condition)) << cases[i].code << codegen_test::Disassembly(words[i]);
        EXPECT_TRUE(codegen_test::Has(words[i], cases[i].branchWhen)) << cases[i].code;
        EXPECT_TRUE(codegen_test::Has(words[i], EIV_FLS_FLUSH)) << cases[i].code;
    }
    EXPECT_EQ(console, "");
    // With branch-when-true the jump is never taken: the fitter makes it a no-operation.
    EXPECT_EQ(EmitConditionalJump(*visitor, nullptr, 22, false, "L", 0), 0);
    EXPECT_EQ(codegen_test::Disassembly(Words(Listing(Object())).back()), "nop;;");
    // These codes have no branch condition, and each must fail with its own message and not fall
    // through to some default branch.
    for (int32_t none = 17; none <= 21; ++none)
        EXPECT_EQ(EmitConditionalJump(*visitor, nullptr, none, false, "L", 0), 1) << none;
    EXPECT_EQ(Messages(), Log(5, "500"));
}

TEST_F(Emitters, ConditionalMovesCarryTheirExecutionCondition) {
    struct Case {
        int32_t condition;
        // False runs the move when the flag is 1, true when it is 0. For the second condition just
        // the first form exists, so that code with true is refused below.
        bool sense;
        int32_t field;
    };
    const Case cases[] = {{1, false, EIV_ASCE_IF_Z1},
                          {1, true, EIV_ASCE_IF_Z0},
                          {2, false, EIV_ASCE_IF_N1},
                          {3, false, EIV_ASCE_IF_C1},
                          {3, true, EIV_ASCE_IF_C0}};
    for (const Case& c : cases)
        EXPECT_EQ(ConditionalMove(*visitor, nullptr, c.condition, c.sense, reg::P_15_0, reg::P_31_16), 0);
    EXPECT_EQ(ConditionalMove(*visitor, nullptr, 2, true, reg::A, reg::P), 1);
    EXPECT_EQ(ConditionalMove(*visitor, nullptr, 4, false, reg::A, reg::P), 1);
    EXPECT_EQ(Messages(), (Log{"520", "520"}));
    EXPECT_NE(console.find("unsupported ASCE operation specified"), std::string::npos);
    // The move is put together by accumulation, and the refusals must leave that switched off too,
    // or the next instruction would not be written.
    EXPECT_EQ(visitor->atomicAccumulate, 0);
    const std::vector<uint32_t> words = Words(Listing(Object()));
    ASSERT_EQ(words.size(), std::size(cases));
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_TRUE(codegen_test::Has(words[i], cases[i].field)) << i;
        int32_t to = -1, from = -1;
        ETpuOpcode op;
        op.CrackOpcode(words[i], false);
        codegen_test::ABus(op, to, from);
        EXPECT_EQ(to, reg::P_15_0);
        EXPECT_EQ(from, reg::P_31_16);
    }
}

} // namespace
