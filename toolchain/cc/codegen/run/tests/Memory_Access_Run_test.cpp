// Loads and stores of global, channel-frame, stack-frame and pointer data run in the simulator over
// parameter RAM preset with a pattern: each load yields its datum, each store changes its datum's bytes
// (and, where the datum has fast-access placement, the padding the layout gave it) and no other byte, under
// every packing option and in both memory models.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/sim/tests/ETpuArithFixture.h"
#include "toolchain/cc/codegen/Memory_Access.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/run/tests/Register_Values.h"
#include "toolchain/cc/codegen/tests/Memory_Test_Support.h"
#include "toolchain/fitting/ETpuFit.h"

namespace {

using namespace etpu_sim_test;
using namespace codegen;
using G = IntermediateNodeCodeGenAction;

// Checks generated memory accesses by running them. For each combination a test sets the packing
// options, builds an operand for one datum and hands Generate a body that calls Memory_Access;
// Generate returns linked instruction words. Preset then fills parameter RAM, the test sets the
// input registers, RunOnce executes the words, and registers or RAM bytes are compared with values
// worked out from Pattern. Preset has to come before each run, because a store leaves its bytes in
// RAM. Registers and visitor are new for each Generate call, while the parse helper and its error
// count last for the whole test.
constexpr uint32_t kStackBaseVariable = 0x10;
// The pattern starts above the stack-base word at 0x10, so Preset does not overwrite that word and
// the byte comparisons do not look at it. The data areas at 0x20, 0x40 and 0x80 lie inside the
// region, which leaves patterned bytes around each datum where a stray write shows.
constexpr uint32_t kPatternStart = 0x18;
constexpr uint32_t kGlobalBase = 0x20;
constexpr uint32_t kChannelBase = 0x80;
constexpr uint32_t kFrameBase = 0x40;
constexpr uint32_t kRegionEnd = 0xA0;
constexpr int32_t kChannel = 3;
// Where the fixture loads a run's words.
constexpr uint32_t kCodeAddress = 0x100;

// As 7 is odd, addresses less than 256 apart get different bytes, so a load from a wrong address
// in the region cannot yield the expected byte. Address 0x28 gives 40 * 7 + 49 = 329, cut to 0x49;
// the next three give 0x50, 0x57 and 0x5E.
uint8_t Pattern(uint32_t address) {
    return static_cast<uint8_t>(address * 7 + 0x31);
}

// Here and in KindOf a size other than 1, 2 or 3 falls through to the 32-bit type; kData holds
// only sizes 1 to 4.
int32_t RawOf(int32_t size) {
    return size == 1 ? RT_U8 : size == 2 ? RT_U16 : size == 3 ? RT_U24 : RT_U32;
}

uint32_t KindOf(int32_t size) {
    return size == 1 ? KIND_UINT8 : size == 2 ? KIND_UINT16 : size == 3 ? KIND_UINT24 : KIND_UINT32;
}

// The mode goes into all three packing settings; the name only labels failure messages.
struct Options {
    int32_t mode;
    const char* name;
};
constexpr Options kModes[] = {
    {CC_PACKTIGHT, "PACKTIGHT"}, {CC_FASTACCESS, "FASTACCESS"}, {CC_LEGACY, "LEGACY"}};

// inWord is the byte offset in the 4-byte word, counted from the most significant byte, so {1, 3}
// is the lowest byte of the word.
struct Datum {
    int32_t size;
    int32_t inWord;
};
// No datum crosses a word boundary: size plus inWord is at most 4. The 2-byte data start at even
// offsets, the 3-byte one fills the low 24 bits and the 4-byte one the whole word.
constexpr Datum kData[] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 2}, {3, 1}, {4, 0}};

class Memory_Access_Run : public ETpuArith {
protected:
    // Calls ETpuSim::SetUp by name, so the build, the target and the channel's parameter base are
    // set here. If the build fails, the assertion ends SetUp and the test body is not run.
    void SetUp() override {
        ETpuSim::SetUp();
        ASSERT_EQ(Build(std::string(VREX_SIM_TEST_DATA_DIR) + "/ETpu1.VrexBuild"), 0) << screen;
        target = &Engine();
        SetParamBase(t(), kChannel, kChannelBase);
        helper.SetConsole([this](std::string_view text) { console.append(text); });
        function.m_name = "f";
    }
    // Writes whole words with the byte of the lowest address on top, the order that Byte and
    // Expected rely on. The word at 0x28 becomes 0x4950575E.
    void Preset() {
        for (uint32_t a = kPatternStart; a < kRegionEnd; a += 4)
            SetPram32(a, (uint32_t{Pattern(a)} << 24) | (uint32_t{Pattern(a + 1)} << 16) |
                             (uint32_t{Pattern(a + 2)} << 8) | Pattern(a + 3));
    }
    // One thread; the runs of a table are separate programs, not a thread that keeps rescheduling itself.
    std::string RunOnce(const std::vector<uint32_t>& words) {
        t().Engine().raceLength = 0;
        // An empty string is the answer the tests require of a run.
        return Run(words, kChannel);
    }
    // Reads the word that holds the address and shifts the wanted byte down: offset 0 by 24 bits,
    // offset 3 by none.
    uint8_t Byte(uint32_t address) {
        return static_cast<uint8_t>(Pram32(address & ~3u) >> (24 - 8 * (address & 3)));
    }
    // The code the body generates, on a fresh visitor with every register free.
    std::vector<uint32_t> Generate(const std::function<void(G&)>& body) {
        // Replacing the register table drops the claims of the previous call, so a body must claim
        // again each register that holds an input.
        registers = std::make_unique<codegen_test::Recording_Registers>();
        FILE* object = std::tmpfile();
        {
            // The inner block ends the visitor's life before its file is read and closed. Operands
            // pushed on this visitor must not be used after Generate returns; a body has to copy
            // out what the test needs later.
            G g(helper, *registers);
            g.out.SetFile(object);
            g.SetAccessServices(&memory);
            g.functionSymbol = &function;
            g.globalScope = &globals;
            body(g);
        }
        const std::string text = codegen_test::ReadText(object);
        std::fclose(object);
        // Kept so that a failure message can show the generated text of the latest program.
        lastObject = text;
        return Linked(codegen_test::Listing(text));
    }
    static std::vector<uint32_t> Linked(const std::vector<codegen_test::Listing_Item>& items) {
        return codegen_test::LinkedWords(items, kCodeAddress);
    }
    uint32_t Register(int32_t id) { return codegen_test::RegisterValue(t().Regs(), id); }
    // The datum at the address, big-endian.
    uint32_t Expected(uint32_t address, int32_t size) {
        // Builds the value from the pattern and not from RAM, so it holds whatever the run did.
        // Two bytes at 0x28 give 0x4950.
        uint32_t v = 0;
        for (int32_t i = 0; i < size; ++i)
            v = (v << 8) | Pattern(address + static_cast<uint32_t>(i));
        return v;
    }
    // Plain data, array elements and structure members get the same mode, so a test can go through
    // the shapes without changing the options.
    void SetOptions(int32_t mode) {
        helper.settings.packStatic = mode;
        helper.settings.packArray = mode;
        helper.settings.packStruct = mode;
    }
    // After a store of value to [first, first + count): those bytes hold the value's low bytes, every other
    // byte of the regions its pattern.
    void ExpectOnlyStored(uint32_t first, int32_t count, uint32_t value, const std::string& what) {
        // Walks the whole region, not just the datum's word. The last stored byte gets the value's
        // low 8 bits: storing 0x8C3D2E1F as two bytes at 0x2A expects 0x2E there and 0x1F at 0x2B.
        for (uint32_t a = kPatternStart; a < kRegionEnd; ++a) {
            uint8_t expected = Pattern(a);
            if (a >= first && a < first + static_cast<uint32_t>(count))
                expected =
                    static_cast<uint8_t>(value >> (8 * (first + static_cast<uint32_t>(count) - 1 - a)));
            EXPECT_EQ(Byte(a), expected) << what << " byte 0x" << std::hex << a << "\n" << lastObject;
        }
    }
    // Fast-access placement: a plain datum always where that is the rule, else by the packing option; and
    // only a datum at the low end of its word after padding.
    static bool Fast(const Datum& d, int32_t shape, int32_t mode, bool plainAlways) {
        // shape is 0 for plain, 1 for member and 2 for element; plainAlways matters only for shape
        // 0. Of the data in kData only {1, 3} and {2, 2} can pass the second test, as their size
        // and offset add up to 4 with a size below 3.
        const bool placed = shape == 0 ? plainAlways || mode == CC_FASTACCESS : mode == CC_FASTACCESS;
        return placed && d.size + d.inWord == 4 && d.size < 3 && d.inWord != 0;
    }
    // A datum with fast-access placement owns the padding before it in its word.
    void ExpectStoredDatum(uint32_t at, const Datum& d, bool fast, uint32_t value, const std::string& what) {
        // A fast store writes the low three bytes of the word, so the padding takes the value's
        // higher bytes and not zeros. For a byte at 0x2B the range starts at 0x2B - 3 + 1 = 0x29,
        // and 0x8C3D2E1F leaves 0x3D, 0x2E, 0x1F there. The byte at 0x28 keeps its pattern.
        if (fast)
            ExpectOnlyStored(at - static_cast<uint32_t>(d.inWord) + 1, 3, value, what);
        else
            ExpectOnlyStored(at, d.size, value, what);
    }
    // A variable of the size: a plain one at the address, or a member or element at that offset of one
    // at its word's start.
    struct Variable {
        // The operand points to this symbol and to the type below, so the Variable must outlive
        // every use of the operand.
        std::unique_ptr<Symbol> symbol;
        SymbolType type{KIND_UINT8};
        CodeGenOperand operand;
    };
    std::unique_ptr<Variable> MakeVariable(uint32_t address, int32_t size, int32_t shape, bool channel) {
        // Made on the heap so that the address of type, which the operand stores, stays valid when
        // the function returns.
        auto v = std::make_unique<Variable>();
        v->type.m_kind = KindOf(size);
        v->type.m_size = size;
        v->symbol = std::make_unique<Symbol>("v", 0);
        // For a channel variable the address counts from the channel's parameter base, so callers
        // add kChannelBase when they look at RAM.
        if (channel)
            v->symbol->m_isChannelRelative = 1;
        else
            v->symbol->m_isAbsolute = 1;
        const int32_t inWord = static_cast<int32_t>(address & 3);
        // Location plus operand offset gives the same address for every shape. For address 0x2A a
        // plain datum has location 0x2A and offset 0, a member or element location 0x28 and offset
        // 2.
        v->symbol->m_location = static_cast<int32_t>(shape == 0 ? address : address - inWord);
        CodeGenOperand& o = v->operand;
        o.symbol = v->symbol.get();
        o.type = &v->type;
        o.rawType = RawOf(size);
        o.offset = shape == 0 ? 0 : inWord;
        o.isStructMember = shape == 1;
        o.isArrayElement = shape == 2;
        // The class has to agree with the symbol's flag set above; a test that needs another kind
        // of memory changes both flag and class, or calls the frame or pointer methods directly.
        o.memoryClass = channel ? 3 : 1;
        return v;
    }

    ParseHelper helper;
    std::string console;
    std::string lastObject;
    // Held by pointer so that Generate can replace it; it stays after the call, until the next
    // one.
    std::unique_ptr<codegen_test::Recording_Registers> registers;
    Memory_Access memory;
    Symbol function;
    // Every visitor that Generate makes gets this as its global scope, so a symbol added once
    // serves all later programs of the test.
    ScopeBlock globals;
};

// Indexed by the shape number that MakeVariable and Fast take.
const char* kShapes[] = {"plain", "member", "element"};

TEST_F(Memory_Access_Run, GlobalAndChannelLoadsYieldTheirDatumUnderEveryPackingOption) {
    for (const Options& mode : kModes)
        for (bool channel : {false, true})
            for (const Datum& d : kData)
                for (int32_t shape = 0; shape < 3; ++shape) {
                    SetOptions(mode.mode);
                    // The channel address is an offset, 8 to 11, and the global one absolute, 0x28
                    // to 0x2B; base is added to the channel one below, which gives 0x88 to 0x8B.
                    const uint32_t address =
                        (channel ? 8u : kGlobalBase + 8) + static_cast<uint32_t>(d.inWord);
                    auto v = MakeVariable(address, d.size, shape, channel);
                    const std::vector<uint32_t> words = Generate([&](G& g) {
                        memory.LoadFromMemory(g, -1, v->operand, nullptr, v->operand.offset, shape == 1,
                                              shape == 2, false);
                    });
                    const std::string what = std::string(mode.name) + (channel ? " channel " : " global ") +
                                             kShapes[shape] + " size " + std::to_string(d.size) + " at " +
                                             std::to_string(d.inWord);
                    Preset();
                    // The assertion ends the whole test at the first program that does not run
                    // cleanly, while a wrong value only reports and lets the other combinations go
                    // on.
                    ASSERT_EQ(RunOnce(words), "") << what;
                    // Size 4 is a case of its own because shifting a 32-bit 1 by 32 is undefined.
                    // Size 2 gives 0xFFFF.
                    const uint32_t mask = d.size == 4 ? 0xFFFFFFFFu : (1u << (8 * d.size)) - 1;
                    const uint32_t base = channel ? kChannelBase : 0;
                    // The load leaves its result register in the operand, which belongs to the
                    // test and so can still be read after Generate.
                    EXPECT_EQ(Register(v->operand.reg) & mask, Expected(base + address, d.size))
                        << what << "\n"
                        << lastObject;
                    // Looks at the bits above the datum up to bit 23: for one byte the mask is
                    // 0xFFFF00. For three bytes it is 0, so the check says something only for
                    // sizes 1 and 2.
                    if (d.size < 4) {
                        EXPECT_EQ(Register(v->operand.reg) & ~mask & 0xFFFFFF, 0u)
                            << what << " is zero-extended";
                    }
                }
}

TEST_F(Memory_Access_Run, GlobalAndChannelStoresChangeOnlyTheirDatumUnderEveryPackingOption) {
    // Four different bytes, none of them equal to the pattern in the global word under test, so a
    // shifted, swapped or missing byte shows.
    const uint32_t value = 0x8C3D2E1F;
    for (const Options& mode : kModes)
        for (bool channel : {false, true})
            for (const Datum& d : kData)
                for (int32_t shape = 0; shape < 3; ++shape)
                    for (bool zero : {false, true}) {
                        // The zero variant exists for 3-byte data only, and further down for
                        // channel data only.
                        if (zero && d.size != 3)
                            continue;
                        SetOptions(mode.mode);
                        const uint32_t address =
                            (channel ? 8u : kGlobalBase + 8) + static_cast<uint32_t>(d.inWord);
                        auto v = MakeVariable(address, d.size, shape, channel);
                        CodeGenOperand held;
                        // A 4-byte value is held in p, as only the low 24 bits of the value go
                        // into a; the smaller sizes are held in a.
                        held.reg = d.size == 4 ? reg::P : reg::A;
                        held.inRegister = 1;
                        held.rawType = RawOf(d.size);
                        const std::vector<uint32_t> words = Generate([&](G& g) {
                            // Claimed before the store is generated, so that the held register
                            // does not count as free while it carries the value.
                            g.Registers().Claim(held.reg);
                            CodeGenOperand& stacked = g.Push(nullptr);
                            stacked = held;
                            memory.StoreToMemory(g, v->operand, stacked, nullptr, v->operand.offset, -1,
                                                 zero && channel, shape == 1, shape == 2);
                        });
                        const std::string what = std::string(mode.name) +
                                                 (channel ? " channel " : " global ") + kShapes[shape] +
                                                 " size " + std::to_string(d.size) + " at " +
                                                 std::to_string(d.inWord) + (zero ? " zero" : "");
                        // The global variant is generated, with the zero argument false, but not
                        // run; its generation still counts in the error check at the end.
                        if (zero && !channel)
                            continue;
                        Preset();
                        // Both registers are set, so the same lines serve each size. In the zero
                        // variant a still holds 0x3D2E1F, so zeros in RAM cannot have come from
                        // the held value.
                        t().Regs().a = value & 0xFFFFFF;
                        t().Regs().p = value;
                        ASSERT_EQ(RunOnce(words), "") << what;
                        const uint32_t at = (channel ? kChannelBase : 0) + address;
                        // A plain global datum counts as fast under every option, hence !channel;
                        // a channel one only under FASTACCESS.
                        ExpectStoredDatum(at, d, Fast(d, shape, mode.mode, !channel), zero ? 0 : value, what);
                    }
    // Read once after all combinations, since the helper collects errors over the whole test.
    EXPECT_EQ(helper.messages.errors, 0) << console;
}

// Frame data from b and from the stack-base variable, and data through pointers with known and unknown
// offsets: loaded and stored, every packing option.
TEST_F(Memory_Access_Run, FrameAndPointerLoadsAndStoresReachExactlyTheirDatum) {
    // Added to the scope that Generate hands to the visitor. Its word at 0x10 gets the frame base
    // before each run, so code for way 1 can fetch the frame address from RAM.
    Symbol* stackBase = new Symbol("__STACKBASE", 0);
    stackBase->m_isAbsolute = 1;
    stackBase->m_location = static_cast<int32_t>(kStackBaseVariable);
    globals.AddStatic(stackBase);
    const uint32_t value = 0x8C3D2E1F;
    // 0 frame from b, 1 frame from the stack base, 2 pointer with the offset known, 3 with it unknown.
    const char* kWays[] = {"frame from b", "frame from the stack base", "pointer", "pointer, offset unknown"};
    for (const Options& mode : kModes)
        for (int32_t way = 0; way < 4; ++way)
            for (const Datum& d : kData)
                for (int32_t shape = 0; shape < 3; ++shape)
                    for (bool store : {false, true}) {
                        // In way 3 under FASTACCESS the check below leaves out the 2-byte datum at
                        // offset 0 and the element bytes at offsets 1, 2 and 3. Plain and member
                        // bytes stay in at all four offsets.
                        SetOptions(mode.mode);
                        // With the offset unknown the packing says where the datum is; skip those it never
                        // places.
                        if (way == 3 && mode.mode == CC_FASTACCESS &&
                            ((d.size == 2 && d.inWord != 2) || (d.size == 1 && shape == 2 && d.inWord != 0)))
                            continue;
                        const bool frame = way < 2;
                        const uint32_t offset = 8 + static_cast<uint32_t>(d.inWord);
                        const uint32_t at = (frame ? kFrameBase : kGlobalBase) + offset;
                        auto v = MakeVariable(offset, d.size, shape, false);
                        // MakeVariable marked the symbol absolute; with that cleared, its location
                        // is an offset from the frame base. The pointer ways use only the type of
                        // this variable.
                        v->symbol->m_isAbsolute = 0;
                        CodeGenOperand held;
                        held.reg = d.size == 4 ? reg::P : reg::A;
                        held.inRegister = 1;
                        held.rawType = RawOf(d.size);
                        // Taken out of the body by reference, because the pointer operand lives on
                        // the visitor's stack and is gone when Generate returns.
                        int32_t result = -1;
                        const std::vector<uint32_t> words = Generate([&](G& g) {
                            // This flag is what tells way 0 from way 1: set, the frame is reached
                            // from b; clear, from the stack-base variable.
                            g.needsStackFrame = way == 0;
                            CodeGenOperand* pointer = nullptr;
                            // The pointer is pushed before the value to be stored, so the store
                            // finds it one below the top, as g.Top(1).
                            if (!frame) {
                                g.Registers().Claim(reg::SR);
                                pointer = &g.Push(nullptr);
                                pointer->reg = reg::SR;
                                pointer->inRegister = 1;
                                pointer->memoryClass = 5;
                                pointer->type = &v->type;
                            }
                            // The known offset is the datum's place in its word, not a distance to
                            // add, since sr already points at the datum itself; -1 stands for
                            // unknown.
                            const int32_t known = way == 3 ? -1 : d.inWord;
                            if (!store) {
                                if (frame) {
                                    memory.LoadFrameVariable(g, -1, v->operand, nullptr, v->operand.offset,
                                                             shape == 1, shape == 2);
                                    result = v->operand.reg;
                                } else {
                                    memory.LoadThroughPointer(g, *pointer, nullptr, d.size, known, shape == 1,
                                                              shape == 2);
                                    result = pointer->reg;
                                }
                                // A load has no value to hold, so it leaves before the claim and
                                // the push that a store needs.
                                return;
                            }
                            g.Registers().Claim(held.reg);
                            CodeGenOperand& stacked = g.Push(nullptr);
                            stacked = held;
                            if (frame)
                                memory.StoreFrameVariable(g, -1, v->operand, stacked, nullptr,
                                                          v->operand.offset, shape == 1, shape == 2, false);
                            else
                                memory.StoreThroughPointer(g, g.Top(1), stacked, nullptr, d.size, known,
                                                           shape == 1, shape == 2, false);
                        });
                        const std::string what = std::string(mode.name) + " " + kWays[way] + " " +
                                                 kShapes[shape] + " size " + std::to_string(d.size) + " at " +
                                                 std::to_string(d.inWord) + (store ? " store" : " load");
                        Preset();
                        // Preset starts at 0x18 and does not touch this word, so it is set
                        // separately.
                        SetPram32(kStackBaseVariable, kFrameBase);
                        t().Regs().b = kFrameBase;
                        // Points at the datum itself for member and element shapes too: 0x28 plus
                        // inWord in the pointer ways.
                        t().Regs().sr = at;
                        t().Regs().a = value & 0xFFFFFF;
                        t().Regs().p = value;
                        ASSERT_EQ(RunOnce(words), "") << what << "\n" << lastObject;
                        if (!store) {
                            const uint32_t mask = d.size == 4 ? 0xFFFFFFFFu : (1u << (8 * d.size)) - 1;
                            // Catches a load that left no register, since -1 cannot be looked up
                            // in the next line.
                            ASSERT_GE(result, 0) << what << "\n" << console;
                            EXPECT_EQ(Register(result) & mask, Expected(at, d.size)) << what << "\n"
                                                                                     << lastObject;
                            continue;
                        }
                        // A byte through a pointer is always merged into its word.
                        const bool merged = !frame && d.size == 1;
                        ExpectStoredDatum(at, d, Fast(d, shape, mode.mode, frame) && !merged, value, what);
                    }
    EXPECT_EQ(helper.messages.errors, 0) << console;
}

TEST_F(Memory_Access_Run, StructureCopiesMoveExactlyTheirBytes) {
    // Needed in the scope as in the frame test, though the copies below set needsStackFrame and
    // get their frame base in b.
    Symbol* stackBase = new Symbol("__STACKBASE", 0);
    stackBase->m_isAbsolute = 1;
    stackBase->m_location = static_cast<int32_t>(kStackBaseVariable);
    globals.AddStatic(stackBase);
    struct End {
        // Decides how address is read; for class 5 it is not used, as the place is pointerAt.
        int32_t memoryClass; // 1 global, 4 frame from b, 5 through a pointer in sr
        uint32_t address;    // from the global base, the frame base or the pointer
    };
    struct Case {
        int32_t size;
        End from;
        End to;
    };
    // Sizes 5 to 8 cross word boundaries. The ends differ in alignment in some cases: 9 to 0x12
    // goes from byte 1 of a word to byte 2, 11 to 0x16 from byte 3 to byte 2. Source and target do
    // not overlap in any case, which the expected bytes below depend on.
    const Case cases[] = {
        {6, {1, 9}, {1, 0x19}}, {6, {1, 9}, {1, 0x12}}, {8, {1, 8}, {1, 0x18}}, {5, {1, 11}, {1, 0x16}},
        {6, {1, 9}, {4, 5}},    {6, {4, 5}, {1, 0x1A}}, {7, {5, 0}, {1, 0x11}}, {6, {1, 9}, {5, 0}},
    };
    for (const Case& c : cases) {
        SymbolType type{KIND_STRUCT};
        type.m_size = c.size;
        Symbol from("from", 0), to("to", 0);
        // Address 0x51, byte 1 of its word, so the copy through the pointer starts unaligned.
        const uint32_t pointerAt = kGlobalBase + 0x31;
        auto make = [&](const End& end, Symbol& s) {
            CodeGenOperand o;
            o.type = &type;
            o.inMemory = 1;
            o.memoryClass = end.memoryClass;
            // A pointer end has no symbol; it names the register and the position in the word,
            // 0x51 & 3 = 1.
            if (end.memoryClass == 5) {
                o.reg = reg::SR;
                o.bytePosition = static_cast<int32_t>(pointerAt & 3);
                return o;
            }
            // A frame end stays relative: its location is the bare offset, while a global end gets
            // the global base added.
            s.m_isAbsolute = end.memoryClass == 1;
            s.m_location = static_cast<int32_t>(end.address + (end.memoryClass == 1 ? kGlobalBase : 0));
            o.symbol = &s;
            return o;
        };
        // Gives the RAM address that each end stands for, worked out apart from the operands, for
        // the comparison after the run.
        auto absolute = [&](const End& end) {
            return end.memoryClass == 1   ? kGlobalBase + end.address
                   : end.memoryClass == 4 ? kFrameBase + end.address
                                          : pointerAt;
        };
        CodeGenOperand source = make(c.from, from), destination = make(c.to, to);
        const std::vector<uint32_t> words = Generate([&](G& g) {
            // Set and claimed in every case, also where neither end is in the frame.
            g.needsStackFrame = 1;
            g.Registers().Claim(reg::B);
            if (c.from.memoryClass == 5 || c.to.memoryClass == 5)
                g.Registers().Claim(reg::SR);
            memory.CopyMemory(g, nullptr, source, destination);
        });
        const std::string what = std::to_string(c.size) + " bytes from class " +
                                 std::to_string(c.from.memoryClass) + " at " +
                                 std::to_string(c.from.address) + " to class " +
                                 std::to_string(c.to.memoryClass) + " at " + std::to_string(c.to.address);
        Preset();
        t().Regs().b = kFrameBase;
        t().Regs().sr = pointerAt;
        ASSERT_EQ(RunOnce(words), "") << what;
        const uint32_t first = absolute(c.from);
        const uint32_t target = absolute(c.to);
        for (uint32_t a = kPatternStart; a < kRegionEnd; ++a) {
            // A copied byte is expected to hold the pattern of its source address: copying from
            // 0x29 to 0x32, address 0x34 must hold Pattern(0x2B), 0x5E. The source bytes are
            // checked against their own pattern, so the copy may not change them.
            const bool copied = a >= target && a < target + static_cast<uint32_t>(c.size);
            EXPECT_EQ(Byte(a), copied ? Pattern(first + (a - target)) : Pattern(a))
                << what << " byte 0x" << std::hex << a << "\n"
                << lastObject;
        }
    }
    EXPECT_EQ(helper.messages.errors, 0) << console;
}

// Engine-relative data on an eTPU2 engine, whose engine base is 0 after reset: loads and stores of each size
// at each offset.
class Memory_Access_Run_ETpu2 : public Memory_Access_Run {
protected:
    // Repeats the base fixture's steps with the eTPU2 build, since calling the base SetUp would
    // build the eTPU1 one, and then switches the version the tools work for.
    void SetUp() override {
        ETpuSim::SetUp();
        ASSERT_EQ(Build(std::string(VREX_SIM_TEST_DATA_DIR) + "/ETpu2.VrexBuild"), 0) << screen;
        target = &Engine();
        SetParamBase(t(), kChannel, kChannelBase);
        helper.SetConsole([this](std::string_view text) { console.append(text); });
        function.m_name = "f";
        etpu_fit::SetETpuVersion(2);
    }
    void TearDown() override {
        // The version is kept outside the fixture, so it has to go back to 1 or later tests in the
        // same process would run with 2. TearDown also runs when SetUp stopped at its assertion.
        etpu_fit::SetETpuVersion(1);
        Memory_Access_Run::TearDown();
    }
};

TEST_F(Memory_Access_Run_ETpu2, EngineLoadsAndStoresReachExactlyTheirDatum) {
    const uint32_t value = 0x8C3D2E1F;
    for (const Datum& d : kData)
        for (bool store : {false, true}) {
            const uint32_t address = kGlobalBase + 8 + static_cast<uint32_t>(d.inWord);
            auto v = MakeVariable(address, d.size, 0, false);
            // With the engine base at 0 the engine-relative address equals the RAM address, so no
            // base is added in the checks.
            v->symbol->m_isEngineRelative = 1;
            v->operand.memoryClass = 2;
            CodeGenOperand held;
            held.reg = d.size == 4 ? reg::P : reg::A;
            held.inRegister = 1;
            held.rawType = RawOf(d.size);
            const std::vector<uint32_t> words = Generate([&](G& g) {
                if (!store) {
                    memory.LoadFromMemory(g, -1, v->operand, nullptr, 0, false, false, false);
                    return;
                }
                g.Registers().Claim(held.reg);
                CodeGenOperand& stacked = g.Push(nullptr);
                stacked = held;
                memory.StoreToMemory(g, v->operand, stacked, nullptr, 0, -1, false, false, false);
            });
            const std::string what = "engine size " + std::to_string(d.size) + " at " +
                                     std::to_string(d.inWord) + (store ? " store" : " load");
            Preset();
            t().Regs().a = value & 0xFFFFFF;
            t().Regs().p = value;
            ASSERT_EQ(RunOnce(words), "") << what << "\n" << lastObject;
            if (store) {
                // With plainAlways true and shape 0 the packing mode passed here has no effect;
                // the data {1, 3} and {2, 2} are expected to own their padding.
                ExpectStoredDatum(address, d, Fast(d, 0, CC_PACKTIGHT, true), value, what);
                continue;
            }
            const uint32_t mask = d.size == 4 ? 0xFFFFFFFFu : (1u << (8 * d.size)) - 1;
            EXPECT_EQ(Register(v->operand.reg) & mask, Expected(address, d.size)) << what << "\n"
                                                                                  << lastObject;
        }
    EXPECT_EQ(helper.messages.errors, 0) << console;
}

} // namespace
