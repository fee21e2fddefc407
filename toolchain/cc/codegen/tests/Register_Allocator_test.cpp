// The register allocator as sequences of operations and what each answers, and the register table's
// mappings onto the instruction model's field values.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/codegen/Code_Register_Allocator.h"
#include "toolchain/cc/codegen/Register_Table.h"

namespace {

using codegen::Code_Register_Allocator;
namespace reg = codegen::reg;

// The name given to each call in the tables below. Operations that return nothing still need an
// expected value, and Apply answers 0 for them, so their steps carry 0.
enum Op {
    RESET,
    RESERVE,     // expect 1 for success
    CLAIM,       // expect the previous in-use flag
    FREE,        // expect nothing
    IN_USE,      // expect the flag
    EVER_USED,   // expect the mark
    CLEAR_MARKS, // expect nothing
    LOAD,
    STORE,
    INDEX,
    IMMEDIATE,
    B_BUS,
    TEMP,
    TEMP_COMPACT_SOURCE,
    TEMP_COMPACT_DEST,
    TEMP_COMPACT_BOTH,
    TEMP_NOT_B_BUS,
    VARIABLE, // AllocateRegisterVariable
    APPEND,   // AppendRegisterVariableOrder: expect the slot
    TAKE_DISABLED,
};

// One call and its answer. The id matters to operations that name a register or slot entry; the
// allocating ones ignore it and their rows pass 0. For an allocation, expect is the register id
// handed out, or -1 when nothing suitable is free.
struct Step {
    Op op;
    int32_t id;
    int32_t expect;
};

// Runs one step and folds every kind of answer into an int32_t, so that a single comparison serves
// flags, register ids and slots alike. Booleans become 1 or 0, and calls without a result become
// 0.
int32_t Apply(Code_Register_Allocator& r, const Step& s) {
    switch (s.op) {
    case RESET:
        r.Reset();
        return 0;
    case RESERVE:
        return r.Reserve(s.id) ? 1 : 0;
    case CLAIM:
        return r.Claim(s.id);
    case FREE:
        r.Free(s.id);
        return 0;
    case IN_USE:
        return r.InUse(s.id) ? 1 : 0;
    case EVER_USED:
        return r.EverUsed(s.id) ? 1 : 0;
    case CLEAR_MARKS:
        r.ClearUsedMarks();
        return 0;
    case LOAD:
        return r.AllocateLoad();
    case STORE:
        return r.AllocateStore();
    case INDEX:
        return r.AllocateIndex();
    case IMMEDIATE:
        return r.AllocateImmediate();
    case B_BUS:
        return r.AllocateBBusSource();
    case TEMP:
        return r.AllocateTemp();
    case TEMP_COMPACT_SOURCE:
        return r.AllocateTempCompactSource();
    case TEMP_COMPACT_DEST:
        return r.AllocateTempCompactDest();
    case TEMP_COMPACT_BOTH:
        return r.AllocateTempCompactBoth();
    case TEMP_NOT_B_BUS:
        return r.AllocateTempNotBBus();
    case VARIABLE:
        return r.AllocateRegisterVariable();
    case APPEND:
        return r.AppendRegisterVariableOrder(s.id);
    case TAKE_DISABLED:
        r.TakeDisabledRegisters();
        return 0;
    }
    // Reached only by a value that is no listed operation. No row expects -99, so an operation
    // added to Op without a case here fails its step instead of passing by chance.
    return -99;
}

// n allocations of one kind, expecting these ids in turn.
std::vector<Step> Allocations(Op op, std::vector<int32_t> ids) {
    std::vector<Step> steps;
    for (int32_t id : ids)
        steps.push_back({op, 0, id});
    return steps;
}

// One independent scenario. The registers in disabled are set before the allocator is built; the
// default empty list lets most rows leave it out.
struct Sequence {
    const char* name;
    std::vector<Step> steps;
    std::vector<int32_t> disabled = {};
};

// Concatenates the parts in the order given. That order is the order of execution, so moving a
// part changes what the later ones find free.
std::vector<Step> Join(std::vector<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// erta and ertb freed, so that the filters meet them.
const std::vector<Step> kErtsFree = {{FREE, reg::ERTA, 0}, {FREE, reg::ERTB, 0}};

// Every row starts from a new allocator, so no state passes between rows. Construction already
// leaves the state of a reset: erta and ertb are held without a RESET step, which is why the first
// row never hands them out. Rows that want them in play begin with kErtsFree, and the paired rows
// show where the two then enter the order, as between sr and d for compact sources.
TEST(Code_Register_Allocator, SequencesOfOperationsGiveTheirResults) {
    // Parts of p share the flag of p: claiming p_15_0 answers 0, p then reads busy, and a load
    // skips it for diob. Marks are finer, since claiming p_7_0 marks both that part and p. A
    // reservation works from the next reset on: after RESERVE a, the flag is still 0; after RESET
    // it is 1, and freeing a lasts until the following RESET. In the full-order row, slots 0 to 11
    // are taken, the thirteenth append answers -1, and a never joins, so a variable is found once
    // rar is freed.
    const std::vector<Sequence> sequences = {
        {"temporaries after a reset skip the busy erta and ertb",
         Allocations(TEMP,
                     {reg::A, reg::SR, reg::B, reg::C, reg::D, reg::MACH, reg::MACL, reg::P, reg::DIOB, -1})},
        {"a reset frees 0 to 8 and holds erta, ertb and rar", Join({Allocations(TEMP, {reg::A, reg::SR}),
                                                                    {{RESET, 0, 0},
                                                                     {IN_USE, reg::A, 0},
                                                                     {IN_USE, reg::SR, 0},
                                                                     {IN_USE, reg::ERTA, 1},
                                                                     {IN_USE, reg::ERTB, 1},
                                                                     {IN_USE, reg::RAR, 1}},
                                                                    Allocations(TEMP, {reg::A})})},
        {"load", Allocations(LOAD, {reg::P, reg::DIOB, -1})},
        {"store", Allocations(STORE, {reg::P, reg::DIOB, -1})},
        {"index", Allocations(INDEX, {reg::DIOB, -1})},
        {"24-bit immediate", Allocations(IMMEDIATE, {reg::A, reg::SR, reg::DIOB, reg::P, -1})},
        {"B-bus source", Allocations(B_BUS, {reg::SR, reg::A, reg::P, reg::DIOB, -1})},
        {"compact sources",
         Allocations(TEMP_COMPACT_SOURCE, {reg::A, reg::SR, reg::D, reg::P, reg::DIOB, -1})},
        {"compact sources with erta and ertb free",
         Join({kErtsFree, Allocations(TEMP_COMPACT_SOURCE, {reg::A, reg::SR, reg::ERTA, reg::ERTB, reg::D,
                                                            reg::P, reg::DIOB, -1})})},
        {"compact destinations", Allocations(TEMP_COMPACT_DEST, {reg::A, reg::SR, reg::P, reg::DIOB, -1})},
        {"compact destinations with erta and ertb free",
         Join({kErtsFree, Allocations(TEMP_COMPACT_DEST,
                                      {reg::A, reg::SR, reg::ERTA, reg::ERTB, reg::P, reg::DIOB, -1})})},
        {"compact both ways with erta and ertb free",
         Join({kErtsFree, Allocations(TEMP_COMPACT_BOTH,
                                      {reg::A, reg::SR, reg::ERTA, reg::ERTB, reg::P, reg::DIOB, -1})})},
        {"no B-bus sources", Allocations(TEMP_NOT_B_BUS, {reg::B, reg::C, reg::D, reg::MACH, reg::MACL, -1})},
        {"no B-bus sources with erta and ertb free",
         Join({kErtsFree, Allocations(TEMP_NOT_B_BUS, {reg::ERTA, reg::ERTB, reg::B, reg::C, reg::D,
                                                       reg::MACH, reg::MACL, -1})})},
        {"the filters skip the busy without taking the rest", Join({{{CLAIM, reg::A, 0}},
                                                                    Allocations(TEMP_COMPACT_BOTH, {reg::SR}),
                                                                    {{IN_USE, reg::D, 0}},
                                                                    Allocations(TEMP_NOT_B_BUS, {reg::B}),
                                                                    {{IN_USE, reg::P, 0}}})},
        {"a reserved register is busy in every function and cannot be reserved again",
         Join({{{RESERVE, reg::A, 1},
                {RESERVE, reg::A, 0},
                {IN_USE, reg::A, 0},
                {RESET, 0, 0},
                {IN_USE, reg::A, 1}},
               Allocations(TEMP, {reg::SR}),
               {{FREE, reg::A, 0}, {RESET, 0, 0}, {IN_USE, reg::A, 1}, {RESET, 0, 0}},
               Allocations(IMMEDIATE, {reg::SR, reg::DIOB, reg::P, -1})})},
        {"only allocatable registers are reserved",
         {{RESERVE, reg::P, 0},
          {RESERVE, reg::ERTA, 0},
          {RESERVE, reg::RAR, 0},
          {RESERVE, reg::TCR1, 0},
          {RESERVE, reg::P_15_0, 0},
          {RESERVE, -1, 0},
          {RESERVE, 40, 0},
          {RESERVE, reg::MACL, 1},
          {RESERVE, reg::DIOB, 1}}},
        {"a register in use cannot be reserved",
         {{CLAIM, reg::B, 0}, {RESERVE, reg::B, 0}, {IN_USE, reg::B, 1}}},
        {"a disabled register cannot be reserved", {{RESERVE, reg::A, 0}, {RESERVE, reg::SR, 1}}, {reg::A}},
        {"the taking of the disabled registers makes temporaries start with sr",
         Join({{{TAKE_DISABLED, 0, 0}}, Allocations(TEMP, {reg::SR, reg::B})}),
         {reg::A}},
        {"a disabled part of p takes p",
         Join({{{TAKE_DISABLED, 0, 0}, {IN_USE, reg::P, 1}, {EVER_USED, reg::P_7_0, 1}},
               Allocations(LOAD, {reg::DIOB, -1})}),
         {reg::P_7_0}},
        {"a claim of p_15_0 marks p busy",
         Join({{{CLAIM, reg::P_15_0, 0}, {IN_USE, reg::P, 1}}, Allocations(LOAD, {reg::DIOB, -1})})},
        {"a claim answers the previous flag; ids without one answer 0",
         {{CLAIM, reg::B, 0},
          {CLAIM, reg::B, 1},
          {CLAIM, reg::ERTA, 1},
          {CLAIM, reg::EMPTY, 0},
          {CLAIM, reg::TCR1, 0},
          {CLAIM, reg::P_31_24, 0},
          {CLAIM, reg::P_23_16, 1},
          {CLAIM, -1, 0},
          {CLAIM, 29, 0},
          {CLAIM, 1000, 0}}},
        {"freeing a part of p gives p back",
         Join({{{CLAIM, reg::P_31_24, 0}, {FREE, reg::P_31_24, 0}, {IN_USE, reg::P, 0}},
               Allocations(LOAD, {reg::P}),
               {{FREE, reg::P_15_0, 0}},
               Allocations(LOAD, {reg::P}),
               {{FREE, reg::P_31_0, 0}, {IN_USE, reg::P, 0}}})},
        {"freeing an id without a flag changes nothing", Join({{{CLAIM, reg::A, 0},
                                                                {FREE, reg::TCR1, 0},
                                                                {FREE, reg::EMPTY, 0},
                                                                {FREE, -1, 0},
                                                                {FREE, 26, 0},
                                                                {FREE, 29, 0},
                                                                {FREE, 1000, 0},
                                                                {IN_USE, reg::A, 1},
                                                                {IN_USE, reg::ERTA, 1}}})},
        {"ever-used marks: set by allocation and claim, kept by a reset, cleared on request",
         Join({{{EVER_USED, reg::A, 0}},
               Allocations(TEMP, {reg::A}),
               {{EVER_USED, reg::A, 1},
                {CLAIM, reg::P_7_0, 0},
                {EVER_USED, reg::P_7_0, 1},
                {EVER_USED, reg::P, 1},
                {CLAIM, reg::TCR2, 0},
                {EVER_USED, reg::TCR2, 1},
                {CLAIM, reg::P_31_0, 1},
                {EVER_USED, reg::P_31_0, 1},
                {EVER_USED, reg::SR, 0},
                {RESET, 0, 0},
                {EVER_USED, reg::A, 1},
                {CLEAR_MARKS, 0, 0},
                {EVER_USED, reg::A, 0},
                {EVER_USED, reg::P, 0},
                {EVER_USED, reg::TCR2, 0},
                {CLAIM, 27, 0},
                {EVER_USED, 27, 0},
                {IN_USE, reg::A, 0}}})},
        {"register variables in the order built, busy ones skipped",
         {{APPEND, reg::SR, 0},
          {APPEND, reg::DIOB, 1},
          {APPEND, reg::D, 2},
          {APPEND, reg::ERTA, 3},
          {APPEND, reg::C, 4},
          {CLAIM, reg::DIOB, 0},
          {VARIABLE, 0, reg::SR},
          {VARIABLE, 0, reg::D},
          {VARIABLE, 0, reg::C},
          {VARIABLE, 0, -1},
          {EVER_USED, reg::D, 1}}},
        {"a full register-variable order stays ended", Join({Join({{{APPEND, reg::ERTA, 0},
                                                                    {APPEND, reg::ERTB, 1},
                                                                    {APPEND, reg::RAR, 2},
                                                                    {APPEND, reg::ERTA, 3},
                                                                    {APPEND, reg::ERTB, 4},
                                                                    {APPEND, reg::RAR, 5},
                                                                    {APPEND, reg::ERTA, 6},
                                                                    {APPEND, reg::ERTB, 7},
                                                                    {APPEND, reg::RAR, 8},
                                                                    {APPEND, reg::ERTA, 9},
                                                                    {APPEND, reg::ERTB, 10},
                                                                    {APPEND, reg::RAR, 11}}}),
                                                             {{APPEND, reg::A, -1},
                                                              {VARIABLE, 0, -1},
                                                              {IN_USE, reg::A, 0},
                                                              {FREE, reg::RAR, 0},
                                                              {VARIABLE, 0, reg::RAR}}})},
    };
    // Steps run strictly in sequence on one allocator, since each expectation depends on the state
    // the earlier steps left.
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.name);
        // One flag per markable id, all clear at first. The ids listed in a row index this array
        // directly, so they must be from 0 up to MARKED - 1; -1 is valid as a step's id but not
        // here.
        uint8_t disabled[reg::MARKED] = {};
        for (int32_t id : s.disabled)
            disabled[id] = 1;
        // The allocator keeps reading the caller's flags instead of taking a snapshot, as the next
        // test shows, so the array is declared before it and outlives it.
        Code_Register_Allocator r(disabled);
        // A mismatch does not end the row. Later failures in the same row may merely follow from
        // the first one, so the lowest step number is the one to look at; op is printed as its
        // position in the enum.
        for (size_t i = 0; i < s.steps.size(); ++i)
            EXPECT_EQ(Apply(r, s.steps[i]), s.steps[i].expect) << "step " << i << " op " << s.steps[i].op;
    }
}

// Covers what the step tables cannot express: flags changed after construction, an allocator built
// without flags, and the order list used on its own.
TEST(Code_Register_Allocator, TheDisabledFlagsAreReadWhenAskedAndTheOrderSlotsBounded) {
    uint8_t disabled[reg::MARKED] = {};
    Code_Register_Allocator r(disabled);
    disabled[reg::B] = 1; // after construction, as the command line is read after the generator is built
    // The flag set a line earlier already counts, so the reservation of b is refused, while c,
    // whose flag is still 0, is accepted.
    EXPECT_FALSE(r.Reserve(reg::B));
    EXPECT_TRUE(r.Reserve(reg::C));
    // Without a flag array nothing is disabled. Reserving works, taking the disabled registers has
    // nothing to take, and the first temporary is still a.
    Code_Register_Allocator none;
    EXPECT_TRUE(none.Reserve(reg::B));
    none.TakeDisabledRegisters();
    EXPECT_EQ(none.AllocateTemp(), reg::A);

    // A new order is empty, and an empty slot reads as -1, the same value that ends the list. A
    // reader can therefore walk it from slot 0 until -1 without knowing the count.
    codegen::Register_Variable_Order order;
    for (int32_t slot = 0; slot < codegen::Register_Variable_Order::SLOTS; ++slot)
        EXPECT_EQ(order.At(slot), -1);
    // Twelve entries fit. The ids run 0 to 8 and then 0, 1, 2 again, because slot 9 gives 9 % 9 =
    // 0; the repeats are accepted, so the list does not look for duplicates.
    for (int32_t slot = 0; slot < 12; ++slot)
        EXPECT_EQ(order.Append(slot % 9), slot);
    // The thirteenth append is refused with -1 and must leave slot 12 reading as the end, or a
    // walk over a full list would not stop.
    EXPECT_EQ(order.Append(2), -1);
    EXPECT_EQ(order.At(12), -1) << "the end of the list";
    EXPECT_EQ(order.At(13), -1);
    // Slots outside the list, below or above, answer -1 instead of reading past the storage.
    EXPECT_EQ(order.At(-1), -1);
    // Clearing makes the first slot read as the end again, and the next append starts over at slot
    // 0.
    order.Clear();
    EXPECT_EQ(order.At(0), -1);
    EXPECT_EQ(order.Append(5), 0);
}

// Starts from the state after construction, with erta, ertb and rar held, and changes three flags
// so that the text shows both values and the handling of a part of p.
TEST(Code_Register_Allocator, TheDumpNamesTheTrackedRegistersWithTheirFlags) {
    Code_Register_Allocator r;
    r.Claim(reg::A);
    // p_15_8 has no flag of its own, so this claim appears in the dump as p=1.
    r.Claim(reg::P_15_8);
    r.Free(reg::RAR);
    std::string dump;
    r.Dump(dump);
    // The registers come in id order, 0 for diob to 11 for rar. Every item ends in a comma and a
    // space, the last one included, so the trailing separator belongs to the expected text.
    EXPECT_EQ(dump, "diob=0, p=1, a=1, b=0, c=0, d=0, sr=0, mach=0, macl=0, erta=1, ertb=1, rar=0, ");
}

TEST(Register_Table, TheTableIsSoundAndItsOrdersHoldTrackedRegisters) {
    // Check answers null when it finds nothing wrong, so a non-null result is the failure.
    EXPECT_EQ(codegen::Register_Table::Check(), nullptr);
}

// Each id's row, with the field values named as the instruction model names them ("" for none).
struct Mapping {
    // Ids are written as plain numbers in the rows, not through the reg constants, so the rows pin
    // the numbering itself.
    int32_t id;
    const char* name;
    // In bytes: 3 for a 24-bit register, 1, 2 or 4 for views such as p_7_0, p_15_0 and p_31_0, and
    // -1 for ids that name no register.
    int32_t size;
    // The three texts belong to three different fields of an instruction. They may differ for one
    // id: p_31_0 is written through diob as a destination but has no source value in either field.
    const char* aDestination;
    const char* aSource;
    const char* bSource;
    int32_t immediateClass;
    const char* flags; // a allocatable, b B-bus source, s compact source, d compact destination, p part of p,
                       // t store register
};

// The rows go beyond the named registers to fix the behaviour at the edges. Ids from 26 up still
// map to diob as a destination, even 1000, while -1 and -2 map to nothing. Ids 27 to 29 have a
// source but no name or size, and 12 has the destination nil without a source. Changing a fallback
// in the mapping functions shows up in these rows.
const Mapping kMappings[] = {
    {-1, "UNKNOWN", -1, "", "", "", 0, ""},
    {0, "diob", 3, "diob", "diob", "diob", 1, "absdt"},
    {1, "p", 3, "p", "p", "p", 1, "bsdt"},
    {2, "a", 3, "a", "a", "a", 1, "absd"},
    {3, "b", 3, "b", "b", "", 2, "a"},
    {4, "c", 3, "cReg", "cReg", "", 2, "a"},
    {5, "d", 3, "d", "d", "", 2, "as"},
    {6, "sr", 3, "sr", "sr", "sr", 1, "absd"},
    {7, "mach", 3, "mach", "mach", "", 2, "a"},
    {8, "macl", 3, "macl", "macl", "", 2, "a"},
    {9, "erta", 3, "ertA", "ertA", "", 2, "sd"},
    {10, "ertb", 3, "ertB", "ertB", "", 2, "sd"},
    {11, "rar", 3, "ReturnAddr", "ReturnAddr", "", 3, ""},
    {12, "UNKNOWN", -1, "nil", "", "", 0, ""},
    {13, "tcr1", 3, "tcr1", "tcr1", "", 2, "sd"},
    {14, "tcr2", 3, "tcr2", "tcr2", "", 2, "sd"},
    {15, "link", 1, "link", "", "", 3, ""},
    {16, "chan", 1, "chan", "chan", "", 3, ""},
    {17, "tpr", 2, "ToothProgram", "ToothProgram", "", 2, ""},
    {18, "trr", 3, "TickRate", "TickRate", "", 2, "d"},
    {19, "p_31_24", 1, "p_31_24", "p_31_24", "", 3, "sdpt"},
    {20, "p_23_16", 1, "p_23_16", "p_23_16", "", 3, "sdp"},
    {21, "p_15_8", 1, "p_15_8", "p_15_8", "", 3, "sdp"},
    {22, "p_7_0", 1, "p_7_0", "p_7_0", "", 3, "sdp"},
    {23, "p_31_16", 2, "p_31_16", "p_31_16", "", 2, "sdp"},
    {24, "p_15_0", 2, "p_15_0", "p_15_0", "", 2, "sdp"},
    {25, "p_31_0", 4, "diob", "", "", 2, "pt"},
    {26, "UNKNOWN", -1, "diob", "", "", 2, ""},
    {27, "UNKNOWN", -1, "diob", "ChanBase", "", 2, ""},
    {28, "UNKNOWN", -1, "diob", "EngineBase", "", 2, ""},
    {29, "UNKNOWN", -1, "diob", "((u24) 0)", "", 2, ""},
    {30, "UNKNOWN", -1, "diob", "", "", 0, ""},
    {1000, "UNKNOWN", -1, "diob", "", "", 0, ""},
    {-2, "UNKNOWN", -1, "", "", "", 0, ""},
};

::testing::AssertionResult IsValue(int32_t value, int32_t field, const char* text) {
    // A mapping that does not exist is the value 0, so an empty text demands exactly 0 and no
    // table lookup is made.
    if (*text == '\0')
        return value == 0 ? ::testing::AssertionSuccess()
                          : ::testing::AssertionFailure() << "value " << value;
    const ETpuTables& tables = TheETpuTables();
    // The text alone would not be enough. For id 0 the destination, the A source and the B source
    // are all called diob, and only the field tells whether the right one of the three was
    // returned.
    if (tables.FieldOfValue(value) != field)
        return ::testing::AssertionFailure() << "value " << value << " is not of field " << field;
    // The text may be null, so it is tested before a std::string is built from it, which would be
    // undefined behaviour for a null pointer.
    const char* actual = tables.ValueText(value);
    if (!actual || std::string(actual) != text)
        return ::testing::AssertionFailure() << "value " << value << " is " << (actual ? actual : "(none)");
    return ::testing::AssertionSuccess();
}

// Checks each row against every mapping and property function, then the contents of the allocation
// orders.
TEST(Register_Table, EveryIdMapsOntoItsFieldValuesAndPropertiesAndNoneOutsideTheTable) {
    for (const Mapping& m : kMappings) {
        SCOPED_TRACE("id " + std::to_string(m.id));
        const std::string flags = m.flags;
        // The property checks compare in both directions: a letter left out of a row demands
        // false, so a property gained by mistake fails as well as one lost.
        auto has = [&](char c) { return flags.find(c) != std::string::npos; };
        EXPECT_STREQ(codegen::RegisterName(m.id), m.name);
        EXPECT_EQ(codegen::RegisterSize(m.id), m.size);
        EXPECT_TRUE(IsValue(codegen::RegisterToFieldValueA(m.id), EIF_ABD, m.aDestination));
        EXPECT_TRUE(IsValue(codegen::RegisterToFieldValueB(m.id), EIF_ABS, m.aSource));
        EXPECT_TRUE(IsValue(codegen::RegisterToBBusSourceValue(m.id), EIF_BBS, m.bSource));
        EXPECT_EQ(codegen::ImmediateClass(m.id), m.immediateClass);
        EXPECT_EQ(codegen::IsAllocatableRegister(m.id), has('a'));
        EXPECT_EQ(codegen::IsBBusSource(m.id), has('b'));
        EXPECT_EQ(codegen::IsCompactABusSource(m.id), has('s'));
        EXPECT_EQ(codegen::IsCompactABusDest(m.id), has('d'));
        EXPECT_EQ(codegen::IsPartOfP(m.id), has('p'));
        EXPECT_EQ(codegen::IsStoreRegister(m.id), has('t'));
        // No allocation order may hold an id outside 0 to TRACKED - 1, since the allocator could
        // not keep an in-use flag for it. Ids within the range are not checked here.
        for (const codegen::Register_Order* o :
             {&codegen::order::LOAD, &codegen::order::STORE, &codegen::order::INDEX,
              &codegen::order::IMMEDIATE, &codegen::order::B_BUS_SOURCE, &codegen::order::TEMPORARY,
              &codegen::order::ALLOCATABLE, &codegen::order::PARAMETER})
            if (m.id < 0 || m.id >= reg::TRACKED) {
                EXPECT_FALSE(o->Contains(m.id));
            }
    }
    // Named registers whose variables have no table entry.
    for (int32_t id : {1, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25})
        EXPECT_TRUE(codegen::order::UNTRACKED_NAMED.Contains(id)) << id;
    // The counterpart: the allocatable registers 0 and 2 to 8, and ids without a register name,
    // such as 12 and 26.
    for (int32_t id : {-1, 0, 2, 3, 4, 5, 6, 7, 8, 12, 26, 27})
        EXPECT_FALSE(codegen::order::UNTRACKED_NAMED.Contains(id)) << id;
    // macl and mach are both allocatable, yet only macl may carry a parameter, so the two orders
    // cannot be exchanged.
    EXPECT_TRUE(codegen::order::PARAMETER.Contains(reg::MACL));
    EXPECT_FALSE(codegen::order::PARAMETER.Contains(reg::MACH));
}

} // namespace
