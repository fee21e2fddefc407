/*
 * Translates between register ids, table rows and DWARF register numbers, and builds two structure
 * types whose members are registers. Everything rests on one constant table indexed directly by
 * row, so each public lookup first runs a one-time check that every entry sits at its own index.
 * Lookups by id scan the table and lookups by row index it after a range check. The structure
 * builders do not use the table: they take id and name lists of their own and ask the target for
 * each register's index.
 */
#include "engine/debuginfo/Register_Table.h"

#include "common/Screen.h"
#include "common/Setting_Id.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/DwarfLocExpr.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"

#include <iterator>

namespace {

namespace s = setting_id;

// The row repeats the entry's own index so that CheckTable can detect an entry that was inserted
// or moved without renumbering.
struct Register_Row {
    int32_t row;
    int32_t id;
    int32_t code;
    const char* name;
};

// Symbols store these row numbers as their location, so reordering entries changes what existing
// locations mean. A new register needs its own row number, a higher REGISTER_ROWS and a terminator
// that stays last.
constexpr Register_Row kRegisters[] = {
    {0, s::CPU32_D0, 6, "D0"},
    {1, s::CPU32_D1, 6, "D1"},
    {2, s::CPU32_D2, 6, "D2"},
    {3, s::CPU32_D3, 6, "D3"},
    {4, s::CPU32_D4, 6, "D4"},
    {5, s::CPU32_D5, 6, "D5"},
    {6, s::CPU32_D6, 6, "D6"},
    {7, s::CPU32_D7, 6, "D7"},
    {8, s::CPU32_A0, 6, "A0"},
    {9, s::CPU32_A1, 6, "A1"},
    {10, s::CPU32_A2, 6, "A2"},
    {11, s::CPU32_A3, 6, "A3"},
    {12, s::CPU32_A4, 6, "A4"},
    {13, s::CPU32_A5, 6, "A5"},
    {14, s::CPU32_A6, 6, "A6"},
    {15, s::CPU32_A7, 6, "A7"},
    {16, s::ETPU_ERTA, 7, "ERTA"},
    {17, s::ETPU_ERTB, 7, "ERTB"},
    {18, s::ETPU_B, 7, "B"},
    {19, s::ETPU_MACH, 7, "MACH"},
    {20, s::ETPU_MACL, 7, "MACL"},
    {21, s::ETPU_P_31_0, 6, "P"},
    {22, s::ETPU_P, 7, "P23_0"},
    {23, s::ETPU_P_7_0, 10, "P7_0"},
    {24, s::ETPU_P_15_8, 10, "P15_8"},
    {25, s::ETPU_P_23_16, 10, "P23_16"},
    {26, s::ETPU_P_31_24, 10, "P31_24"},
    {27, s::ETPU_P_15_0, 9, "P15_0"},
    {28, s::ETPU_P_31_16, 9, "P31_16"},
    {29, s::ETPU_A, 7, "A"},
    {30, s::ETPU_SR, 7, "sr"},
    {31, s::ETPU_DIOB, 7, "DIOB"},
    {32, s::ETPU_TCR1, 7, "TCR1"},
    {33, s::ETPU_TCR2, 7, "TCR2"},
    {34, s::ETPU_TRR, 7, "TRR"},
    {35, s::ETPU_TPR, 9, "TPR"},
    {36, s::ETPU_RAR, 9, "RAR"},
    {37, s::ETPU_C, 7, "C"},
    {38, s::ETPU_D, 7, "D"},
    {39, s::ETPU_LINK, 10, "LINK"},
    {40, s::ETPU_CHAN, 11, "CHAN"},
    {41, s::ETPU_IPAC_A, 13, "IPACA"},
    {42, s::ETPU_IPAC_B, 13, "IPACB"},
    {43, s::ETPU_LSR, 15, "LSR"},
    {44, s::ETPU_MRL_A, 15, "MRLA"},
    {45, s::ETPU_MRL_B, 15, "MRLB"},
    {46, s::ETPU_MTD, 15, "MTD"},
    {47, s::ETPU_CONTINUOUS_CAPTURE, 15, "TCCEA"},
    {48, s::ETPU_OPAC_A, 13, "OPACA"},
    {49, s::ETPU_OPAC_B, 13, "OPACB"},
    {50, s::ETPU_PDCM, 12, "PDCM"},
    {51, s::ETPU_TBS_A, 13, "TBSA"},
    {52, s::ETPU_TBS_B, 13, "TBSB"},
    {53, s::ETPU_FLAG0, 15, "FLAG0"},
    {54, s::ETPU_FLAG1, 15, "FLAG1"},
    {55, s::ETPU_FM0, 15, "FM0"},
    {56, s::ETPU_FM1, 15, "FM1"},
    {57, s::ETPU_PSS, 15, "PSS"},
    {58, s::ETPU_PRSS, 15, "PRSS"},
    {59, s::ETPU_INPUT_PIN, 15, "PSTI"},
    {60, s::ETPU_OUTPUT_PIN, 15, "PSTO"},
    {61, s::ETPU_TDL_A, 15, "TDLA"},
    {62, s::ETPU_TDL_B, 15, "TDLB"},
    {63, s::ETPU_CHAN_BASE, 9, "CHAN_BASE"},
    {64, s::ETPU_ENGINE_BASE, 9, "ENGINE_BASE"},
    {65, s::ETPU_MATCH_A, 7, "MATCHA"},
    {66, s::ETPU_MATCH_B, 7, "MATCHB"},
    {67, s::ETPU_CAPTURE_A, 7, "CAPTUREA"},
    {68, s::ETPU_CAPTURE_B, 7, "CAPTUREB"},
    {69, s::ETPU_V, 15, "V"},
    {70, s::ETPU_N, 15, "N"},
    {71, s::ETPU_C_FLAG, 15, "C"},
    {72, s::ETPU_Z, 15, "Z"},
    {73, s::ETPU_MV, 15, "MV"},
    {74, s::ETPU_MN, 15, "MN"},
    {75, s::ETPU_MC, 15, "MC"},
    {76, s::ETPU_MZ, 15, "MZ"},
    {77, s::ETPU_MBSY, 15, "MB"},
    {78, s::ETPU_SEMAPHORE_HELD, 15, "SMLCK"},
    {79, 0, 6, nullptr},
};
// Catches a changed entry count at compile time; the order of the entries can only be checked at
// run time.
static_assert(std::size(kRegisters) == REGISTER_ROWS);

struct Member_Row {
    int32_t id;
    const char* name;
};

// The order here becomes the order of the structure's member chain. The same holds for the channel
// list below.
constexpr Member_Row kCcMembers[] = {
    {s::ETPU_V, "V"},      {s::ETPU_N, "N"},
    {s::ETPU_C_FLAG, "C"}, {s::ETPU_Z, "Z"},
    {s::ETPU_MV, "MV"},    {s::ETPU_MN, "MN"},
    {s::ETPU_MC, "MC"},    {s::ETPU_MZ, "MZ"},
    {s::ETPU_MBSY, "MB"},  {s::ETPU_SEMAPHORE_HELD, "SMLCK"},
};

constexpr Member_Row kChanMembers[] = {
    {s::ETPU_IPAC_A, "IPACA"},
    {s::ETPU_IPAC_B, "IPACB"},
    {s::ETPU_LSR, "LSR"},
    {s::ETPU_MRL_A, "MRLA"},
    {s::ETPU_MRL_B, "MRLB"},
    {s::ETPU_MTD, "MTD"},
    {s::ETPU_OPAC_A, "OPACA"},
    {s::ETPU_OPAC_B, "OPACB"},
    {s::ETPU_PDCM, "PDCM"},
    {s::ETPU_TBS_A, "TBSA"},
    {s::ETPU_TBS_B, "TBSB"},
    {s::ETPU_FLAG0, "FLAG0"},
    {s::ETPU_FLAG1, "FLAG1"},
    {s::ETPU_FM0, "FM0"},
    {s::ETPU_FM1, "FM1"},
    {s::ETPU_PSS, "PSS"},
    {s::ETPU_INPUT_PIN, "PSTI"},
    {s::ETPU_OUTPUT_PIN, "PSTO"},
    {s::ETPU_TDL_A, "TDLA"},
    {s::ETPU_TDL_B, "TDLB"},
    {s::ETPU_MATCH_A, "MATCHA"},
    {s::ETPU_MATCH_B, "MATCHB"},
    {s::ETPU_CAPTURE_A, "CAPTUREA"},
    {s::ETPU_CAPTURE_B, "CAPTUREB"},
};

// The check is the initializer of a function-local static, so it runs on the first lookup and
// later calls cost almost nothing.
void CheckTable() {
    static const bool checked = [] {
        for (int32_t n = 0; n < REGISTER_ROWS; ++n) {
            const Register_Row& r = kRegisters[n];
            const bool terminator = n == REGISTER_TERMINATOR;
            // A register row must have a name, while the terminator must have neither name nor id.
            // The row number must equal the index in both cases.
            if (r.row != n || (terminator ? r.name != nullptr || r.id != 0 : r.name == nullptr)) {
                TheScreen().FatalInternalError("Out of order Entry, register name table", "");
            }
        }
        return true;
    }();
    (void)checked;
}

bool ValidRow(int32_t row) {
    return row >= 0 && row < REGISTER_ROWS;
}

// The array size N is deduced from the member list, so a list can grow without any count being
// kept beside it.
template <size_t N>
SymbolType* Build(const Code_Load_Target& target, SymbolTable& table, const char* name, const char* typeName,
                  const Member_Row (&members)[N]) {
    // The member type is in no type list; the table adopts it so that it lives as long as the members.
    auto* uint32 = new SymbolType(KIND_UINT32);
    uint32->m_size = 4;
    uint32->m_name = "uint32";
    table.AdoptType(uint32);

    auto* structure = new SymbolType(KIND_STRUCT);
    structure->m_name = typeName;
    structure->m_builtIn = 1;
    SymbolType* next = nullptr;
    // Built from last to first so that each member can link to the one already made after it. For
    // the condition codes SMLCK comes first with a null link and V comes last, which leaves V at
    // the head of the chain.
    for (size_t n = N; n-- > 0;) {
        auto* member = new SymbolType(KIND_MEMBER);
        member->m_name = members[n].name;
        member->m_builtIn = 1;
        // For these members the offset field holds the target's index for the register, not a byte
        // offset inside the structure.
        member->m_offset = target.RegisterIndexOf(members[n].id);
        member->m_baseType = uint32;
        member->m_nextMember = next;
        table.AddType(member);
        next = member;
    }
    // The structure uses the same link field as its members, here pointing at the first of them.
    structure->m_nextMember = next;
    structure->m_internal = 1;
    table.AddType(structure);

    auto* symbol = new Symbol(name, 0);
    // Both structures give their symbol the index of CHAN; the individual registers are found
    // through the member offsets.
    symbol->m_location = target.RegisterIndexOf(s::ETPU_CHAN);
    symbol->m_isRegister = 1;
    symbol->m_type = structure;
    symbol->m_hidden = 1;
    table.AddSymbol(symbol);
    return structure;
}

} // namespace

int32_t GetRegisterRowFromId(int32_t id) {
    CheckTable();
    int32_t row = 0;
    // The scan stops short of the terminator, so an id that matches nothing falls out with row 79,
    // which callers can compare with REGISTER_TERMINATOR.
    while (row < REGISTER_TERMINATOR && kRegisters[row].id != id) {
        ++row;
    }
    return row;
}

int32_t GetRegisterIdFromRow(int32_t row) {
    CheckTable();
    return ValidRow(row) ? kRegisters[row].id : 0;
}

const char* GetRegisterNameFromRow(int32_t row) {
    CheckTable();
    return ValidRow(row) ? kRegisters[row].name : nullptr;
}

int32_t GetRegisterFormatFromRow(int32_t row) {
    CheckTable();
    // The fallback 6 is also the code of the terminator row, so a row outside the table and an
    // unknown register get the same answer.
    return ValidRow(row) ? kRegisters[row].code : 6;
}

namespace {

// Pairs an id with its DWARF number. The pairs are searched by id, so their order does not matter.
struct Dwarf_Register {
    int32_t id;
    int32_t number;
};

// The writer's numbering: the DWARF readers map the same numbers back (30 aside, which they leave).
constexpr Dwarf_Register kEtpuDwarfRegisters[] = {
    {s::ETPU_P, 0},          {s::ETPU_A, 1},
    {s::ETPU_SR, 2},         {s::ETPU_DIOB, 3},
    {s::ETPU_ERTA, 4},       {s::ETPU_ERTB, 5},
    {s::ETPU_TCR1, 6},       {s::ETPU_TCR2, 7},
    {s::ETPU_TRR, 8},        {s::ETPU_B, 9},
    {s::ETPU_D, 10},         {s::ETPU_MACH, 11},
    {s::ETPU_MACL, 12},      {s::ETPU_TPR, 13},
    {s::ETPU_RAR, 14},       {s::ETPU_C, 15},
    {s::ETPU_LINK, 16},      {s::ETPU_CHAN, 17},
    {s::ETPU_P_7_0, 18},     {s::ETPU_P_15_8, 19},
    {s::ETPU_P_23_16, 20},   {s::ETPU_P_31_24, 21},
    {s::ETPU_P_15_0, 22},    {s::ETPU_P_31_16, 23},
    {s::ETPU_P_31_0, 24},    {s::ETPU_ENGINE_BASE, 30},
    {s::ETPU_CHAN_BASE, 31},
};

} // namespace

int32_t GetDwarfRegisterFromRow(int32_t targetType, int32_t row) {
    CheckTable();
    // ValidRow accepts the terminator because it is part of the table, but it stands for no
    // register and so has to be refused separately.
    if (!ValidRow(row) || row == REGISTER_TERMINATOR)
        return -1;
    const int32_t id = kRegisters[row].id;
    if (IsEtpuTargetType(targetType)) {
        // Row 22 (P23_0) holds ETPU_P and gives 0, while row 21 (P) holds ETPU_P_31_0 and gives
        // 24. Registers without an entry, such as the flags, give -1.
        for (const Dwarf_Register& r : kEtpuDwarfRegisters)
            if (r.id == id)
                return r.number;
        return -1;
    }
    if (IsCpu32TargetType(targetType)) {
        // The subtraction relies on the ids of D0 to D7 being consecutive, and likewise those of
        // A0 to A7. Data registers map to 0 to 7 and address registers to 8 to 15, so row 10 (A2)
        // gives 8 + 2 = 10.
        if (id >= s::CPU32_D0 && id <= s::CPU32_D7)
            return id - s::CPU32_D0;
        if (id >= s::CPU32_A0 && id <= s::CPU32_A7)
            return 8 + id - s::CPU32_A0;
    }
    return -1;
}

SymbolType* MakeRegisterCcType(const Code_Load_Target& target, SymbolTable& table, const char* name) {
    return Build(target, table, name, "register_cc", kCcMembers);
}

SymbolType* MakeChanStructType(const Code_Load_Target& target, SymbolTable& table, const char* name) {
    return Build(target, table, name, "chan_struct", kChanMembers);
}
