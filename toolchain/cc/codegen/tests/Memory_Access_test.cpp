// Memory access as the object shows it: frame slots in both memory models, the accesses and warnings by
// size, place and packing, frame accesses and their regions, pointer accesses with known and unknown
// offsets, address forms and structure copies.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/codegen/Memory_Access.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/tests/Memory_Test_Support.h"
#include "toolchain/fitting/ETpuFit.h"

namespace {

using namespace codegen;
using codegen_test::Listing;
using codegen_test::MessageIds;
using codegen_test::Texts;
using Log = std::vector<std::string>;

// Sizes other than 1, 2 and 3 all fall to RT_U32, which includes the 6 and 8 bytes of the
// structures in the copy test.
int32_t RawOf(int32_t size) {
    return size == 1 ? RT_U8 : size == 2 ? RT_U16 : size == 3 ? RT_U24 : RT_U32;
}

class Memory : public codegen_test::Visitor_Test {
protected:
    // The base class has to go first, because the lines after it use the visitor. The visitor is
    // given the addresses of members of this fixture, so they have to outlive its use.
    void SetUp() override {
        Visitor_Test::SetUp();
        visitor->functionSymbol = &function;
        visitor->SetAccessServices(&memory);
        visitor->globalScope = &globals;
    }
    // A new visitor, object and console, every register free.
    void Fresh() {
        // The registers and the console text are emptied by hand, and the log only after the
        // frees, so that it starts without them. Types and symbols are kept, so an operand made
        // earlier can still be used afterwards, as the frame test does with x.
        TearDown();
        console.clear();
        for (int32_t id = 0; id < reg::TRACKED; ++id)
            registers.Free(id);
        registers.log.clear();
        SetUp();
    }
    SymbolType* Type(int32_t size) {
        types.push_back(std::make_unique<SymbolType>(size == 1   ? KIND_UINT8
                                                     : size == 2 ? KIND_UINT16
                                                     : size == 3 ? KIND_UINT24
                                                                 : KIND_UINT32));
        types.back()->m_size = size;
        return types.back().get();
    }
    SymbolType* Array(SymbolType* element, int32_t count) {
        types.push_back(std::make_unique<SymbolType>(KIND_ARRAY));
        types.back()->m_baseType = element;
        types.back()->m_size = element->m_size * count;
        return types.back().get();
    }
    Symbol* Variable(const char* name, SymbolType* type, int32_t location, int32_t kind) {
        symbols.push_back(std::make_unique<Symbol>(name, 0));
        Symbol* s = symbols.back().get();
        s->m_type = type;
        s->m_location = location;
        // Kind 1 is absolute, 2 absolute and engine-relative, 3 channel-relative. Kind 4 sets no
        // flag and is used for frame variables, whose location is -1 before a slot is allocated or
        // an offset set by the test.
        s->m_isAbsolute = kind == 1 || kind == 2;
        s->m_isEngineRelative = kind == 2;
        s->m_isChannelRelative = kind == 3;
        return s;
    }
    CodeGenOperand Operand(Symbol* s, int32_t memoryClass) {
        CodeGenOperand o;
        o.symbol = s;
        o.type = s ? s->m_type : nullptr;
        o.rawType = RawOf(o.type ? o.type->m_size : 3);
        o.memoryClass = memoryClass;
        return o;
    }
    // The operand goes on the visitor's stack and its register is claimed, so the selection sees
    // it as busy; a test that reuses the register has to free it again.
    CodeGenOperand& Held(int32_t r, int32_t size) {
        CodeGenOperand& o = visitor->Push(nullptr);
        o.reg = r;
        o.inRegister = 1;
        o.rawType = RawOf(size);
        registers.Claim(r);
        return o;
    }
    Log Items() { return Texts(Listing(Object())); }
    Log Messages() { return MessageIds(console); }
    // The instructions that touch RAM, and the region lines.
    Log Accesses() {
        Log out;
        for (const std::string& item : Items())
            if (item.rfind("ram ", 0) == 0 || item.rfind("region", 0) == 0 || item.rfind("endregion", 0) == 0)
                out.push_back(item);
        return out;
    }

    Symbol function{"f", 0};
    ScopeBlock globals;
    Memory_Access memory;
    std::vector<std::unique_ptr<SymbolType>> types;
    std::vector<std::unique_ptr<Symbol>> symbols;
};

TEST_F(Memory, FrameSlotsInTheStackModelAndInScratchpad) {
    Symbol* one = Variable("one", Type(1), -1, 4);
    Symbol* three = Variable("three", Type(3), -1, 4);
    Symbol* two = Variable("two", Type(2), -1, 4);
    // Each scalar takes a 4-byte word and sits at its low end: the byte at 0 + 4 - 1 = 3, the
    // 3-byte one at 4 + 4 - 3 = 5, the 2-byte one at 8 + 4 - 2 = 10, which leaves the offset at
    // 12.
    EXPECT_EQ(memory.AllocateFrameSlot(*visitor, one), 3);
    EXPECT_EQ(memory.AllocateFrameSlot(*visitor, three), 5);
    EXPECT_EQ(memory.AllocateFrameSlot(*visitor, two), 10);
    EXPECT_EQ(visitor->frameOffset, 12);
    EXPECT_EQ(two->m_location, 10);
    ASSERT_EQ(visitor->frameSaves.size(), 3u);
    EXPECT_EQ(visitor->frameSaves[1].symbol, three);
    // Arrays start at their first element's place.
    helper.settings.packArray = CC_FASTACCESS;
    EXPECT_EQ(memory.AllocateFrameSlot(*visitor, Variable("h", Array(Type(2), 3), -1, 4)), 12 + 2);
    helper.settings.packArray = CC_PACKTIGHT;
    // The 6 bytes of h from 14 end at 20. Packed tightly, k starts right there, without the lead
    // of 2 that h was given.
    EXPECT_EQ(memory.AllocateFrameSlot(*visitor, Variable("k", Array(Type(2), 3), -1, 4)), 20);
    EXPECT_EQ(memory.AllocateFrameSlot(*visitor, Variable("t", nullptr, -1, 4)), -1);

    visitor->frameOffset = 0;
    helper.settings.globalScratchpad = true;
    Symbol* byte = Variable("b", Type(1), -1, 4);
    EXPECT_EQ(memory.AllocateFrameSlot(*visitor, byte), 0);
    EXPECT_EQ(memory.AllocateFrameSlot(*visitor, Variable("w", Type(2), -1, 4)), 2);
    EXPECT_EQ(byte->m_isAbsolute, 1);
    EXPECT_EQ(byte->m_isScratchpad, 1);
    EXPECT_EQ(byte->m_isEngineRelative, 0);
    // The usage is the sum of the sizes, 1 + 2, although w ends at address 4; the engine variable
    // later brings it to 6.
    EXPECT_EQ(visitor->scratchpadUsage, 3);
    EXPECT_EQ(visitor->frameOffset, 0) << "scratchpad data take no stack";
    helper.settings.globalScratchpad = false;
    helper.settings.engineScratchpad = true;
    Symbol* engineByte = Variable("e", Type(3), -1, 4);
    // The engine scratchpad is laid out apart from the global one, so e starts at 1 although w
    // already covers addresses 2 and 3.
    EXPECT_EQ(memory.AllocateFrameSlot(*visitor, engineByte), 1);
    EXPECT_EQ(engineByte->m_isEngineRelative, 1);
    EXPECT_EQ(visitor->scratchpadUsage, 6);
}

TEST_F(Memory, LoadsWarnForPackedDataAndTheZeroWriteUsesNoRegister) {
    Symbol* c8 = Variable("c8", Type(1), 6, 3);
    Symbol* g8 = Variable("g8", Type(1), 8, 1);
    Symbol* g16 = Variable("g16", Type(2), 14, 1);
    Symbol* c24 = Variable("c24", Type(3), 5, 3);
    CodeGenOperand a = Operand(c8, 3), b = Operand(g8, 1), c = Operand(g16, 1), d = Operand(c24, 3);
    memory.LoadFromMemory(*visitor, -1, a, nullptr, 0, false, false, false);
    memory.LoadFromMemory(*visitor, -1, b, nullptr, 0, false, false, false);
    memory.LoadFromMemory(*visitor, -1, c, nullptr, 0, false, false, false);
    memory.LoadFromMemory(*visitor, -1, d, nullptr, 0, false, false, false);
    EXPECT_EQ(Messages(), (Log{"W510", "W511"}));
    EXPECT_EQ(d.reg, reg::DIOB) << "channel 24-bit data at 5 come in diob";
    EXPECT_EQ(Accesses(), (Log{"ram p read 24 chan 1", "ram p read 8 global 2", "ram p read 24 global 3",
                               "ram diob read 24 chan 1"}));
    // Address 6 is byte 2 of word 1. The 24-bit read puts bytes 1 to 3 of that word in p, so the
    // wanted byte is in bits 15 to 8 and is moved out from there.
    const Log items = Items();
    EXPECT_NE(std::find(items.begin(), items.end(), "op alu    " + codegen_test::RegName(a.reg) + " = p_15_8+0x0;;"),
              items.end())
        << testing::PrintToString(items);
    registers.log.clear();
    CodeGenOperand zero;
    // The first of the three flags asks for a zero write, so the value operand may stay empty.
    memory.StoreToMemory(*visitor, d, zero, nullptr, 0, -1, true, false, false);
    EXPECT_EQ(Accesses().back(), "ram p write 24 chan 1 zero");
    EXPECT_EQ(registers.log, Log{}) << "no register for a zero write";
    // An operand with no symbol is refused with 405, both as a source and as a destination. The
    // console is not cleared in between, so the earlier warnings lead the list.
    CodeGenOperand none;
    memory.LoadFromMemory(*visitor, -1, none, nullptr, 0, false, false, false);
    memory.StoreToMemory(*visitor, none, d, nullptr, 0, -1, false, false, false);
    EXPECT_EQ(Messages(), (Log{"W510", "W511", "405", "405"}));
}

TEST_F(Memory, StoresByPlaceAndPacking) {
    // The kind is passed both to Variable and to Operand, so it also serves as the memory class;
    // address is in bytes, while the expected accesses give the word, address / 4.
    struct Case {
        int32_t kind;
        int32_t size;
        int32_t address;
        int32_t packStatic;
        Log accesses;
        Log messages;
    };
    // Address 11 is byte 3 of word 2. Packed tightly, a channel byte there is merged by a read and
    // a write; with fast access the low 24 bits are written outright. At 8, the byte is the first
    // of the word and an 8-bit write reaches it alone. Two bytes at 8 are the word's upper half,
    // and the whole word is read and written back.
    const Case cases[] = {
        // A global byte at 3 has fast-access placement: one write of the low 24 bits.
        {1, 1, 11, CC_PACKTIGHT, {"ram p write 24 global 2"}, {}},
        {3, 1, 11, CC_PACKTIGHT, {"ram p read 24 chan 2", "ram p write 24 chan 2"}, {"W510"}},
        {3, 1, 11, CC_FASTACCESS, {"ram p write 24 chan 2"}, {}},
        {3, 1, 8, CC_PACKTIGHT, {"ram p write 8 chan 2"}, {}},
        {3, 2, 8, CC_PACKTIGHT, {"ram p read 32 chan 2", "ram p write 32 chan 2"}, {"W511"}},
        {3, 2, 10, CC_FASTACCESS, {"ram p write 24 chan 2"}, {}},
        // 24-bit channel data below 32 go from p, others from diob.
        {3, 3, 9, CC_PACKTIGHT, {"ram p write 24 chan 2"}, {}},
        {3, 3, 41, CC_PACKTIGHT, {"ram diob write 24 chan 10"}, {}},
        {1, 3, 9, CC_PACKTIGHT, {"ram diob write 24 global 2"}, {}},
        {1, 4, 8, CC_PACKTIGHT, {"ram p write 32 global 2"}, {}},
    };
    for (const Case& c : cases) {
        // The visitor remembers the last access, which can change the register chosen, so each
        // case needs a new one.
        Fresh();
        helper.settings.packStatic = c.packStatic;
        Symbol* s = Variable("v", Type(c.size), c.address, c.kind);
        CodeGenOperand d = Operand(s, c.kind);
        // A 32-bit value is held in p, the register that the expected 32-bit write stores from;
        // narrower ones start in a and have to be moved.
        CodeGenOperand& v = Held(c.size == 4 ? reg::P : reg::A, c.size);
        memory.StoreToMemory(*visitor, d, v, nullptr, 0, -1, false, false, false);
        EXPECT_EQ(Accesses(), c.accesses) << c.address << " size " << c.size;
        EXPECT_EQ(Messages(), c.messages) << c.address << " size " << c.size;
    }
}

TEST_F(Memory, TheLastLoadsRegisterIsPreferredForAStoreToTheSameAddress) {
    Symbol* c24 = Variable("c24", Type(3), 41, 3);
    CodeGenOperand d = Operand(c24, 3);
    memory.LoadFromMemory(*visitor, -1, d, nullptr, 0, false, false, false);
    EXPECT_EQ(d.reg, reg::P);
    // The register p is given up while its link to address 41 is kept, so the store is free to
    // take it again.
    registers.Free(reg::P);
    CodeGenOperand& v = Held(reg::A, 3);
    memory.StoreToMemory(*visitor, d, v, nullptr, 0, -1, false, false, false);
    EXPECT_EQ(Accesses(), (Log{"ram p read 24 chan 10", "ram p write 24 chan 10"}))
        << "without the load the store would take diob";
    EXPECT_EQ(visitor->knownContents[3], reg::P);
    EXPECT_EQ(visitor->knownContents[4], 41);
}

TEST_F(Memory, FrameAccessesFromBAndFromTheStackBaseWithTheirRegions) {
    Symbol* local = Variable("x", Type(2), 10, 4);
    CodeGenOperand o = Operand(local, 4);
    // This belongs to the visitor, so the later call of Fresh drops it and the next access looks
    // for the stack base.
    visitor->needsStackFrame = 1;
    memory.LoadFrameVariable(*visitor, -1, o, nullptr, 0, false, false);
    EXPECT_EQ(o.reg, reg::P);
    registers.Free(reg::P);
    const Log fromB = Items();
    ASSERT_EQ(fromB.size(), 5u) << testing::PrintToString(fromB);
    EXPECT_EQ(fromB[0], "region loadLocalVar x_0x00000001_10_2");
    // Offsets 10 and 11 are the low half of the word at 8; the 24-bit read also brings in byte 9,
    // and the mask p_15_0 then clears it.
    EXPECT_EQ(fromB[2], "ram p read 24 diob") << "a plain 16-bit local is read with 24 bits";
    EXPECT_EQ(fromB[3], "endregion x_0x00000001_10_2");
    EXPECT_EQ(fromB[4], "op alu    p = p_15_0+0x0;;");
    EXPECT_EQ(registers.InUse(reg::DIOB), false) << "diob given back";

    // Without a frame in b the thread reads the stack base; without one, 550.
    Fresh();
    memory.LoadFrameVariable(*visitor, -1, o, nullptr, 0, false, false);
    EXPECT_EQ(Messages(), Log{"550"});
    EXPECT_NE(console.find("global threads cannot access the stack"), std::string::npos);
    Symbol* base = new Symbol("__STACKBASE", 0);
    base->m_isAbsolute = 1;
    // 0x30 is byte 48, which is word 12 in the read expected below.
    base->m_location = 0x30;
    globals.AddStatic(base);
    registers.Free(reg::P);
    CodeGenOperand& value = Held(reg::A, 3);
    Symbol* wide = Variable("y", Type(3), 5, 4);
    CodeGenOperand y = Operand(wide, 4);
    memory.StoreFrameVariable(*visitor, -1, y, value, nullptr, 0, false, false, false);
    EXPECT_EQ(Accesses(), (Log{"region storeLocalVar y_0x00000002_5_3", "ram diob read 24 global 12",
                               "ram p write 24 diob", "endregion y_0x00000002_5_3"}))
        << "24-bit: the region opens before diob is set";
    EXPECT_EQ(Messages(), Log{"550"});

    // A packed byte: the read of its word in a region of its own, then the store's.
    Symbol* byte = Variable("z", Type(1), 6, 4);
    CodeGenOperand z = Operand(byte, 4);
    visitor->needsStackFrame = 1;
    // The listing grows with each access, so only what follows this mark belongs to the store of
    // z.
    const size_t before = Accesses().size();
    memory.StoreFrameVariable(*visitor, -1, z, value, nullptr, 0, true, false, false);
    // Byte 6 lies in the word at 4, whose low 24 bits are bytes 5 to 7. The read therefore opens a
    // region for 5 with size 3, while the store's region names just the byte, 6 with size 1.
    const Log all = Accesses();
    EXPECT_EQ(Log(all.begin() + static_cast<long>(before), all.end()),
              (Log{"region loadLocalVar z_0x00000003_5_3", "ram p read 24 diob", "endregion z_0x00000003_5_3",
                   "region storeLocalVar z_0x00000003_6_1", "ram p write 24 diob", "endregion z_0x00000003_6_1"}));
}

TEST_F(Memory, PointerAccessesWithKnownAndUnknownOffsets) {
    struct Case {
        int32_t size;
        int32_t offset;
        int32_t packStatic;
        bool store;
        Log messages;
        const char* access;
    };
    // Offset -1 stands for an unknown place in the word. A byte at 0 can be read with 8 bits; at 2
    // or at an unknown place the whole word is read. The packing warnings are expected on loads
    // alone: the same 2 bytes at 2 give W514 when loaded and nothing when stored.
    const Case cases[] = {
        {1, 0, CC_PACKTIGHT, false, {}, "ram p read 8 diob"},
        {1, 2, CC_PACKTIGHT, false, {}, "ram p read 32 diob"},
        {1, -1, CC_PACKTIGHT, false, {"W513"}, "ram p read 32 diob"},
        {2, 2, CC_PACKTIGHT, false, {"W514"}, "ram p read 32 diob"},
        {2, 2, CC_FASTACCESS, false, {}, "ram p read 24 diob"},
        {2, 2, CC_PACKTIGHT, true, {}, "ram p write 32 diob"},
        {3, -1, CC_PACKTIGHT, false, {}, "ram p read 24 diob"},
        {4, 0, CC_PACKTIGHT, false, {}, "ram p read 32 diob"},
    };
    for (const Case& c : cases) {
        Fresh();
        helper.settings.packStatic = c.packStatic;
        CodeGenOperand& pointer = Held(reg::A, 3);
        pointer.memoryClass = 5;
        if (c.store) {
            CodeGenOperand& value = Held(reg::SR, c.size);
            memory.StoreThroughPointer(*visitor, visitor->Top(1), value, nullptr, c.size, c.offset, false, false,
                                       false);
        } else {
            memory.LoadThroughPointer(*visitor, pointer, nullptr, c.size, c.offset, false, false);
            EXPECT_EQ(pointer.reg, reg::P);
            EXPECT_FALSE(registers.InUse(reg::A)) << "the pointer's register is given up";
        }
        EXPECT_EQ(Messages(), c.messages) << c.size << " at " << c.offset;
        const Log accesses = Accesses();
        // The access is searched for among all of them, because a store into part of a word may
        // read the word first.
        EXPECT_NE(std::find(accesses.begin(), accesses.end(), c.access), accesses.end())
            << c.size << " at " << c.offset << testing::PrintToString(accesses);
        EXPECT_FALSE(registers.InUse(reg::DIOB)) << c.size;
    }
}

TEST_F(Memory, AByteStoredThroughAPointerAtAnUnknownOffsetBranchesBetweenItsFourPlaces) {
    // Two rounds in one function show that the labels stay unique: their last number goes from 0
    // to 1. The operands are popped and the registers freed so that the second round starts like
    // the first.
    for (int32_t round = 0; round < 2; ++round) {
        CodeGenOperand& pointer = Held(reg::A, 3);
        pointer.memoryClass = 5;
        CodeGenOperand& value = Held(reg::SR, 1);
        memory.StoreThroughPointer(*visitor, visitor->Top(1), value, nullptr, 1, -1, false, false, false);
        visitor->Pop(2);
        for (int32_t id : {reg::A, reg::SR})
            registers.Free(id);
    }
    const Log items = Items();
    Log labels, accesses;
    for (const std::string& item : items) {
        if (item.rfind("label ", 0) == 0)
            labels.push_back(item);
        if (item.rfind("ram ", 0) == 0)
            accesses.push_back(item);
    }
    EXPECT_EQ(labels, (Log{"label _f_OV613E___STORE_8BIT_23_0_", "label _f_OV613E___STORE_8BIT_DONE_0_",
                           "label _f_OV613E___STORE_8BIT_23_1_", "label _f_OV613E___STORE_8BIT_DONE_1_"}));
    EXPECT_EQ(accesses, (Log{"ram p read 32 diob", "ram p write 32 diob", "ram p read 32 diob", "ram p write 32 diob"}));
    EXPECT_EQ(Messages(), Log{}) << "no packing warning on stores";
}

TEST_F(Memory, WithNoTemporaryLeftAnUnknownByteStoreReports510AndWritesNothing) {
    // Every temporary busy: the selection must not take diob, which holds the word's address.
    for (int32_t i = 0; i < order::TEMPORARY.count; ++i)
        if (order::TEMPORARY.ids[i] != reg::P && order::TEMPORARY.ids[i] != reg::DIOB)
            registers.Claim(order::TEMPORARY.ids[i]);
    CodeGenOperand pointer;
    pointer.reg = reg::A;
    pointer.inRegister = 1;
    pointer.memoryClass = 5;
    CodeGenOperand value;
    value.reg = reg::SR;
    value.inRegister = 1;
    value.rawType = RT_U8;
    memory.StoreThroughPointer(*visitor, pointer, value, nullptr, 1, -1, false, false, false);
    EXPECT_EQ(Messages(), Log{"510"});
    // The error is the only item, so no part of the store is left in the object.
    EXPECT_EQ(Items(), (Log{"ERROR: no temporary registers left"}));
    // A load may take diob, which it no longer needs after the read.
    memory.LoadThroughPointer(*visitor, pointer, nullptr, 1, -1, false, false);
    const Log items = Items();
    EXPECT_NE(std::find(items.begin(), items.end(), "ram p read 32 diob"), items.end()) << testing::PrintToString(items);
    EXPECT_EQ(Messages(), (Log{"510", "W513"}));
}

TEST_F(Memory, AddressFormsCarryTheProvisionalImmediate1023AndASymbol) {
    SymbolType pwm{KIND_STRUCT};
    pwm.m_name = "Pwm";
    visitor->currentClass = &pwm;
    Symbol* c = Variable("period", Type(3), 9, 3);
    // The offset 4 passed here comes back at the end of the reference, and the class name is that
    // of currentClass.
    memory.ChannelAddress(*visitor, reg::A, c, nullptr, 4);
    // Engine-relative data exist on the eTPU2 only.
    etpu_fit::SetETpuVersion(2);
    memory.EngineAddress(*visitor, reg::SR, Variable("e", Type(3), 5, 2), nullptr, 0);
    etpu_fit::SetETpuVersion(1);
    const auto items = Listing(Object());
    const Log texts = Texts(items);
    ASSERT_EQ(texts.size(), 4u) << testing::PrintToString(texts);
    EXPECT_NE(texts[0].find("ChanBase"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("0x3FF"), std::string::npos) << texts[0];
    EXPECT_EQ(texts[1], "ref BBS Pwm period 4");
    EXPECT_NE(texts[2].find("EngineBase"), std::string::npos) << texts[2];
    // The engine variable is not put under Pwm although currentClass is still set; its reference
    // carries the nameless class.
    EXPECT_EQ(texts[3], "ref BBS OV6B2D_NAMELESS_CLASS e 0");
    // A frame address without a frame in b reads the stack base.
    memory.FrameAddress(*visitor, reg::A, Variable("x", Type(3), 5, 4), nullptr, 0);
    EXPECT_EQ(Messages(), Log{"550"});
}

TEST_F(Memory, CopiesRefuseMismatchedSizesAndMoveExactlyTheirPieces) {
    auto structure = [&](int32_t size) {
        types.push_back(std::make_unique<SymbolType>(KIND_STRUCT));
        types.back()->m_size = size;
        return types.back().get();
    };
    Symbol* six = Variable("six", structure(6), 9, 1);
    Symbol* eight = Variable("eight", structure(8), 20, 1);
    CodeGenOperand from = Operand(six, 1), to = Operand(eight, 1);
    from.inMemory = to.inMemory = 1;
    // Six bytes into eight is refused with 383 before anything is emitted.
    memory.CopyMemory(*visitor, nullptr, from, to);
    EXPECT_EQ(Messages(), Log{"383"});
    EXPECT_EQ(Items(), Log{});
    Symbol* other = Variable("other", structure(6), 33, 1);
    to = Operand(other, 1);
    to.inMemory = 1;
    memory.CopyMemory(*visitor, nullptr, from, to);
    // Bytes 9-11 as one 24-bit access each way; bytes 12-14 read, merged into word 36 and written back.
    const Log accesses = Accesses();
    ASSERT_GE(accesses.size(), 5u) << testing::PrintToString(accesses);
    EXPECT_EQ(Log(accesses.begin(), accesses.begin() + 2), (Log{"ram p read 24 global 2", "ram p write 24 global 8"}));
    // The last piece fills bytes 36 to 38 of a word that ends at 39, so word 9 is read first and
    // written whole to keep its byte 39, which is not part of the structure.
    EXPECT_EQ(Log(accesses.end() - 3, accesses.end()),
              (Log{"ram p read 32 global 3", "ram p read 32 global 9", "ram p write 32 global 9"}));
    EXPECT_EQ(Messages(), Log{"383"});
    EXPECT_FALSE(registers.InUse(reg::P));
}

} // namespace
