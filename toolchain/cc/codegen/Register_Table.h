#pragma once
// The code generator's numbering of the eTPU registers and what each one can do: its width, whether
// temporaries may live in it, which buses and short instruction fields reach it, and the field values
// an instruction builder sets for it. Ids 27 to 29 exist only as A-bus sources. A lookup of an id
// outside the table (-1 after a shortage among them) reads no row: it answers no value, width -1, no
// order and "UNKNOWN"; only the A-bus destination keeps its diob fallback for every id from 25 up.

#include <cstdint>

namespace codegen {

namespace reg {
inline constexpr int32_t NONE = -1;
inline constexpr int32_t DIOB = 0;
inline constexpr int32_t P = 1;
inline constexpr int32_t A = 2;
inline constexpr int32_t B = 3;
inline constexpr int32_t C = 4;
inline constexpr int32_t D = 5;
inline constexpr int32_t SR = 6;
inline constexpr int32_t MACH = 7;
inline constexpr int32_t MACL = 8;
inline constexpr int32_t ERTA = 9;
inline constexpr int32_t ERTB = 10;
inline constexpr int32_t RAR = 11;
inline constexpr int32_t EMPTY = 12;
inline constexpr int32_t TCR1 = 13;
inline constexpr int32_t TCR2 = 14;
inline constexpr int32_t LINK = 15;
inline constexpr int32_t CHAN = 16;
inline constexpr int32_t TPR = 17;
inline constexpr int32_t TRR = 18;
inline constexpr int32_t P_31_24 = 19;
inline constexpr int32_t P_23_16 = 20;
inline constexpr int32_t P_15_8 = 21;
inline constexpr int32_t P_7_0 = 22;
inline constexpr int32_t P_31_16 = 23;
inline constexpr int32_t P_15_0 = 24;
inline constexpr int32_t P_31_0 = 25;
inline constexpr int32_t CHAN_BASE = 27;
inline constexpr int32_t ENGINE_BASE = 28;
inline constexpr int32_t ZERO = 29;
// Ids 0 to 11 carry in-use and reserved flags; 0 to 25 ever-used marks.
inline constexpr int32_t TRACKED = 12;
inline constexpr int32_t MARKED = 26;
inline constexpr int32_t TABLE_SIZE = 30;
} // namespace reg

struct Register_Row {
    int32_t id;
    const char* name;
    int32_t width; // bytes; -1 none
    uint8_t allocatable;
    uint8_t bBusSource;
    uint8_t compactSource;
    uint8_t compactDest;
    int32_t aDestination; // ABD field value; 0 none
    int32_t aSource;      // ABS field value; 0 none
    int32_t bSource;      // BBS field value; 0 none
    int32_t immediateClass;
};

class Register_Table {
public:
    static const Register_Row* Rows();
    // Null when every row stands at its id and the orders name only tracked registers; else the fault.
    static const char* Check();
};

// One allocation order: its ids, tried first to last.
struct Register_Order {
    const int32_t* ids;
    int32_t count;
    bool Contains(int32_t id) const;
};

namespace order {
extern const Register_Order LOAD;
extern const Register_Order STORE;
extern const Register_Order INDEX;
extern const Register_Order IMMEDIATE;
extern const Register_Order B_BUS_SOURCE;
extern const Register_Order TEMPORARY;
extern const Register_Order ALLOCATABLE;
extern const Register_Order UNTRACKED_NAMED;
extern const Register_Order PARAMETER;
} // namespace order

// The row of an id; null outside 0..29.
const Register_Row* RegisterRow(int32_t id);
int32_t RegisterSize(int32_t id);
// "UNKNOWN" for 12, -1 and every id above 25.
const char* RegisterName(int32_t id);
int32_t ImmediateClass(int32_t id);
bool IsStoreRegister(int32_t id);
bool IsBBusSource(int32_t id);
bool IsCompactABusSource(int32_t id);
bool IsCompactABusDest(int32_t id);
bool IsPartOfP(int32_t id);
bool IsAllocatableRegister(int32_t id);
// diob for every id from 25 up; 0 for a negative id.
int32_t RegisterToFieldValueA(int32_t id);
int32_t RegisterToFieldValueB(int32_t id);
int32_t RegisterToBBusSourceValue(int32_t id);

} // namespace codegen
