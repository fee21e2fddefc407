/*
 * Answers what the code generator can do with a register from one constant table indexed by
 * register id, and from fixed allocation orders that list ids by preference. The lookups share a
 * range check and then read the row at the id directly, so they depend on each row standing at its
 * own index. Check compares the table with the orders; its result has to be good before the
 * lookups can be relied on, as they do not repeat its tests. Nothing here changes at run time.
 */
#include "toolchain/cc/codegen/Register_Table.h"

#include "engine/etpu/ETpuTables.h"

namespace codegen {

namespace {

// A row's position must equal its id, because the lookups index the array with the id. From row 25
// on EIV_ABD_DIOB is a filler, so that value alone does not identify diob.
constexpr Register_Row kRows[reg::TABLE_SIZE] = {
    // id, name, width, allocatable, B-bus, compact source, compact destination, ABD, ABS, BBS, class
    {0, "diob", 3, 1, 1, 1, 1, EIV_ABD_DIOB, EIV_ABS_DIOB, EIV_BBS_DIOB, 1},
    {1, "p", 3, 0, 1, 1, 1, EIV_ABD_P, EIV_ABS_P, EIV_BBS_P, 1},
    {2, "a", 3, 1, 1, 1, 1, EIV_ABD_A, EIV_ABS_A, EIV_BBS_A, 1},
    {3, "b", 3, 1, 0, 0, 0, EIV_ABD_B, EIV_ABS_B, 0, 2},
    {4, "c", 3, 1, 0, 0, 0, EIV_ABD_CREG, EIV_ABS_CREG, 0, 2},
    {5, "d", 3, 1, 0, 1, 0, EIV_ABD_D, EIV_ABS_D, 0, 2},
    {6, "sr", 3, 1, 1, 1, 1, EIV_ABD_SR, EIV_ABS_SR, EIV_BBS_SR, 1},
    {7, "mach", 3, 1, 0, 0, 0, EIV_ABD_MACH, EIV_ABS_MACH, 0, 2},
    {8, "macl", 3, 1, 0, 0, 0, EIV_ABD_MACL, EIV_ABS_MACL, 0, 2},
    {9, "erta", 3, 0, 0, 1, 1, EIV_ABD_ERTA, EIV_ABS_ERTA, 0, 2},
    {10, "ertb", 3, 0, 0, 1, 1, EIV_ABD_ERTB, EIV_ABS_ERTB, 0, 2},
    {11, "rar", 3, 0, 0, 0, 0, EIV_ABD_RETURNADDR, EIV_ABS_RETURNADDR, 0, 3},
    {12, "unknown", -1, 0, 0, 0, 0, EIV_ABD_NIL, 0, 0, 0},
    {13, "tcr1", 3, 0, 0, 1, 1, EIV_ABD_TCR1, EIV_ABS_TCR1, 0, 2},
    {14, "tcr2", 3, 0, 0, 1, 1, EIV_ABD_TCR2, EIV_ABS_TCR2, 0, 2},
    {15, "link", 1, 0, 0, 0, 0, EIV_ABD_LINK, 0, 0, 3},
    {16, "chan", 1, 0, 0, 0, 0, EIV_ABD_CHAN, EIV_ABS_CHAN, 0, 3},
    {17, "tpr", 2, 0, 0, 0, 0, EIV_ABD_TOOTHPROGRAM, EIV_ABS_TOOTHPROGRAM, 0, 2},
    {18, "trr", 3, 0, 0, 0, 1, EIV_ABD_TICKRATE, EIV_ABS_TICKRATE, 0, 2},
    {19, "p_31_24", 1, 0, 0, 1, 1, EIV_ABD_P_31_24, EIV_ABS_P_31_24, 0, 3},
    {20, "p_23_16", 1, 0, 0, 1, 1, EIV_ABD_P_23_16, EIV_ABS_P_23_16, 0, 3},
    {21, "p_15_8", 1, 0, 0, 1, 1, EIV_ABD_P_15_8, EIV_ABS_P_15_8, 0, 3},
    {22, "p_7_0", 1, 0, 0, 1, 1, EIV_ABD_P_7_0, EIV_ABS_P_7_0, 0, 3},
    {23, "p_31_16", 2, 0, 0, 1, 1, EIV_ABD_P_31_16, EIV_ABS_P_31_16, 0, 2},
    {24, "p_15_0", 2, 0, 0, 1, 1, EIV_ABD_P_15_0, EIV_ABS_P_15_0, 0, 2},
    {25, "p_31_0", 4, 0, 0, 0, 0, EIV_ABD_DIOB, 0, 0, 2},
    // Not registers: 26 is unused, 27 to 29 are A-bus sources only.
    {26, "", -1, 0, 0, 0, 0, EIV_ABD_DIOB, 0, 0, 2},
    {27, "", -1, 0, 0, 0, 0, EIV_ABD_DIOB, EIV_ABS_CHANBASE, 0, 2},
    {28, "", -1, 0, 0, 0, 0, EIV_ABD_DIOB, EIV_ABS_ENGINEBASE, 0, 2},
    {29, "", -1, 0, 0, 0, 0, EIV_ABD_DIOB, EIV_ABS_U24_0, 0, 2},
};

constexpr int32_t kLoad[] = {reg::P, reg::DIOB};
constexpr int32_t kStore[] = {reg::P, reg::DIOB};
constexpr int32_t kIndex[] = {reg::DIOB};
constexpr int32_t kImmediate[] = {reg::A, reg::SR, reg::DIOB, reg::P};
constexpr int32_t kBBusSource[] = {reg::SR, reg::A, reg::P, reg::DIOB};
// erta and ertb may serve as temporaries although the table marks them as not allocatable. p and
// diob stand last because the load and store orders list no other registers, so temporaries take
// them when the rest are gone.
constexpr int32_t kTemporary[] = {reg::A, reg::SR,   reg::ERTA, reg::ERTB, reg::B,   reg::C,
                                  reg::D, reg::MACH, reg::MACL, reg::P,    reg::DIOB};
// Has to name the same ids as the allocatable column of the table; Check rejects a difference in
// either direction.
constexpr int32_t kAllocatable[] = {reg::A, reg::B, reg::C, reg::D, reg::SR, reg::DIOB, reg::MACH, reg::MACL};
// Mixes ids below reg::TRACKED, such as p and erta, with ids above it, such as tcr1, so Check
// leaves this order out of its tracked-register test.
constexpr int32_t kUntrackedNamed[] = {reg::P,       reg::ERTA,    reg::ERTB,   reg::RAR,   reg::TCR1,
                                       reg::TCR2,    reg::LINK,    reg::CHAN,   reg::TPR,   reg::TRR,
                                       reg::P_31_24, reg::P_23_16, reg::P_15_8, reg::P_7_0, reg::P_31_16,
                                       reg::P_15_0,  reg::P_31_0};
constexpr int32_t kParameter[] = {reg::A, reg::SR, reg::MACL};

// The count comes from the array's type, so adding an id needs no second edit. The order points at
// the array and does not copy it.
template <size_t N> constexpr Register_Order Order(const int32_t (&ids)[N]) {
    return {ids, static_cast<int32_t>(N)};
}

bool InTable(int32_t id) {
    return id >= 0 && id < reg::TABLE_SIZE;
}

} // namespace

namespace order {
const Register_Order LOAD = Order(kLoad);
const Register_Order STORE = Order(kStore);
const Register_Order INDEX = Order(kIndex);
const Register_Order IMMEDIATE = Order(kImmediate);
const Register_Order B_BUS_SOURCE = Order(kBBusSource);
const Register_Order TEMPORARY = Order(kTemporary);
const Register_Order ALLOCATABLE = Order(kAllocatable);
const Register_Order UNTRACKED_NAMED = Order(kUntrackedNamed);
const Register_Order PARAMETER = Order(kParameter);
} // namespace order

bool Register_Order::Contains(int32_t id) const {
    for (int32_t i = 0; i < count; ++i)
        if (ids[i] == id)
            return true;
    return false;
}

const Register_Row* Register_Table::Rows() {
    return kRows;
}

// Returns at the first fault, rows before orders, so one message can hide later ones.
const char* Register_Table::Check() {
    for (int32_t i = 0; i < reg::TABLE_SIZE; ++i) {
        const Register_Row& row = kRows[i];
        if (row.id != i || !row.name)
            return "Bad table, code generator register row out of place";
        if (row.allocatable != (order::ALLOCATABLE.Contains(i) ? 1 : 0))
            return "Bad table, code generator allocatable registers";
        // A field value of 0 stands for no B-bus access, so flag and value must agree: b has 0 in
        // both, a has 1 and EIV_BBS_A.
        if ((row.bSource != 0) != (row.bBusSource != 0))
            return "Bad table, code generator B-bus sources";
    }
    // Every order that registers are taken from names tracked registers only.
    for (const Register_Order* o :
         {&order::LOAD, &order::STORE, &order::INDEX, &order::IMMEDIATE, &order::B_BUS_SOURCE,
          &order::TEMPORARY, &order::ALLOCATABLE, &order::PARAMETER})
        for (int32_t i = 0; i < o->count; ++i)
            if (o->ids[i] < 0 || o->ids[i] >= reg::TRACKED)
                return "Bad table, code generator allocation order names an untracked register";
    return nullptr;
}

const Register_Row* RegisterRow(int32_t id) {
    return InTable(id) ? &kRows[id] : nullptr;
}

int32_t RegisterSize(int32_t id) {
    return InTable(id) ? kRows[id].width : -1;
}

const char* RegisterName(int32_t id) {
    // Row 12 has the name "unknown" but is answered like an id outside the table. The upper bound
    // keeps out rows 26 to 29, whose names are empty.
    if (id < 0 || id == reg::EMPTY || id > reg::P_31_0)
        return "UNKNOWN";
    return kRows[id].name;
}

int32_t ImmediateClass(int32_t id) {
    return InTable(id) ? kRows[id].immediateClass : 0;
}

// Two aliases of p count as well, p_31_24 and p_31_0; the other parts, such as p_15_0, answer
// false.
bool IsStoreRegister(int32_t id) {
    return order::STORE.Contains(id) || id == reg::P_31_24 || id == reg::P_31_0;
}

bool IsBBusSource(int32_t id) {
    return InTable(id) && kRows[id].bBusSource != 0;
}

bool IsCompactABusSource(int32_t id) {
    return InTable(id) && kRows[id].compactSource != 0;
}

bool IsCompactABusDest(int32_t id) {
    return InTable(id) && kRows[id].compactDest != 0;
}

// Relies on the parts having consecutive ids, 19 to 25. p itself, id 1, is not a part.
bool IsPartOfP(int32_t id) {
    return id >= reg::P_31_24 && id <= reg::P_31_0;
}

bool IsAllocatableRegister(int32_t id) {
    return order::ALLOCATABLE.Contains(id);
}

// A missing register, -1, gives 0, while an id past the table, 40 for instance, gives diob.
int32_t RegisterToFieldValueA(int32_t id) {
    if (id < 0)
        return 0;
    return InTable(id) ? kRows[id].aDestination : EIV_ABD_DIOB;
}

int32_t RegisterToFieldValueB(int32_t id) {
    return InTable(id) ? kRows[id].aSource : 0;
}

// 0 covers registers off the B-bus as well as bad ids, so b and -1 look alike to the caller.
int32_t RegisterToBBusSourceValue(int32_t id) {
    return InTable(id) ? kRows[id].bSource : 0;
}

} // namespace codegen
