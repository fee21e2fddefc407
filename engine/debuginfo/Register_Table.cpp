#include "engine/debuginfo/Register_Table.h"

#include "common/Screen.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"

#include <iterator>

namespace {

struct Register_Row {
    int32_t row;
    int32_t id;
    int32_t code;
    const char* name;
};

constexpr Register_Row kRegisters[] = {
    {0, 175, 6, "D0"},           {1, 176, 6, "D1"},       {2, 177, 6, "D2"},       {3, 178, 6, "D3"},
    {4, 179, 6, "D4"},           {5, 180, 6, "D5"},       {6, 181, 6, "D6"},       {7, 182, 6, "D7"},
    {8, 183, 6, "A0"},           {9, 184, 6, "A1"},       {10, 185, 6, "A2"},      {11, 186, 6, "A3"},
    {12, 187, 6, "A4"},          {13, 188, 6, "A5"},      {14, 189, 6, "A6"},      {15, 190, 6, "A7"},
    {16, 462, 7, "ERTA"},        {17, 463, 7, "ERTB"},    {18, 464, 7, "B"},       {19, 493, 7, "MACH"},
    {20, 494, 7, "MACL"},        {21, 431, 6, "P"},       {22, 467, 7, "P23_0"},   {23, 468, 10, "P7_0"},
    {24, 469, 10, "P15_8"},      {25, 470, 10, "P23_16"}, {26, 471, 10, "P31_24"}, {27, 472, 9, "P15_0"},
    {28, 473, 9, "P31_16"},      {29, 427, 7, "A"},       {30, 429, 7, "sr"},      {31, 428, 7, "DIOB"},
    {32, 416, 7, "TCR1"},        {33, 417, 7, "TCR2"},    {34, 475, 7, "TRR"},     {35, 474, 9, "TPR"},
    {36, 457, 9, "RAR"},         {37, 465, 7, "C"},       {38, 466, 7, "D"},       {39, 435, 10, "LINK"},
    {40, 436, 11, "CHAN"},       {41, 533, 13, "IPACA"},  {42, 534, 13, "IPACB"},  {43, 598, 15, "LSR"},
    {44, 526, 15, "MRLA"},       {45, 527, 15, "MRLB"},   {46, 596, 15, "MTD"},    {47, 597, 15, "TCCEA"},
    {48, 535, 13, "OPACA"},      {49, 536, 13, "OPACB"},  {50, 537, 12, "PDCM"},   {51, 530, 13, "TBSA"},
    {52, 531, 13, "TBSB"},       {53, 590, 15, "FLAG0"},  {54, 591, 15, "FLAG1"},  {55, 509, 15, "FM0"},
    {56, 508, 15, "FM1"},        {57, 506, 15, "PSS"},    {58, 507, 15, "PRSS"},   {59, 459, 15, "PSTI"},
    {60, 461, 15, "PSTO"},       {61, 528, 15, "TDLA"},   {62, 529, 15, "TDLB"},   {63, 532, 9, "CHAN_BASE"},
    {64, 565, 9, "ENGINE_BASE"}, {65, 510, 7, "MATCHA"},  {66, 512, 7, "MATCHB"},  {67, 518, 7, "CAPTUREA"},
    {68, 520, 7, "CAPTUREB"},    {69, 443, 15, "V"},      {70, 442, 15, "N"},      {71, 441, 15, "C"},
    {72, 440, 15, "Z"},          {73, 498, 15, "MV"},     {74, 497, 15, "MN"},     {75, 496, 15, "MC"},
    {76, 495, 15, "MZ"},         {77, 499, 15, "MB"},     {78, 560, 15, "SMLCK"},  {79, 0, 6, nullptr},
};
static_assert(std::size(kRegisters) == REGISTER_ROWS);

struct Member_Row {
    int32_t id;
    const char* name;
};

constexpr Member_Row kCcMembers[] = {
    {443, "V"},  {442, "N"},  {441, "C"},  {440, "Z"},  {498, "MV"},
    {497, "MN"}, {496, "MC"}, {495, "MZ"}, {499, "MB"}, {560, "SMLCK"},
};

constexpr Member_Row kChanMembers[] = {
    {533, "IPACA"}, {534, "IPACB"}, {598, "LSR"},    {526, "MRLA"},   {527, "MRLB"},     {596, "MTD"},
    {535, "OPACA"}, {536, "OPACB"}, {537, "PDCM"},   {530, "TBSA"},   {531, "TBSB"},     {590, "FLAG0"},
    {591, "FLAG1"}, {509, "FM0"},   {508, "FM1"},    {506, "PSS"},    {459, "PSTI"},     {461, "PSTO"},
    {528, "TDLA"},  {529, "TDLB"},  {510, "MATCHA"}, {512, "MATCHB"}, {518, "CAPTUREA"}, {520, "CAPTUREB"},
};

constexpr int32_t kChanId = 436;

void CheckTable() {
    static const bool checked = [] {
        for (int32_t n = 0; n < REGISTER_ROWS; ++n) {
            const Register_Row& r = kRegisters[n];
            const bool terminator = n == REGISTER_TERMINATOR;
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
    for (size_t n = N; n-- > 0;) {
        auto* member = new SymbolType(KIND_MEMBER);
        member->m_name = members[n].name;
        member->m_builtIn = 1;
        member->m_offset = target.RegisterIndexOf(members[n].id);
        member->m_baseType = uint32;
        member->m_nextMember = next;
        table.AddType(member);
        next = member;
    }
    structure->m_nextMember = next;
    structure->m_internal = 1;
    table.AddType(structure);

    auto* symbol = new Symbol(name, 0);
    symbol->m_location = target.RegisterIndexOf(kChanId);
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
    return ValidRow(row) ? kRegisters[row].code : 6;
}

SymbolType* MakeRegisterCcType(const Code_Load_Target& target, SymbolTable& table, const char* name) {
    return Build(target, table, name, "register_cc", kCcMembers);
}

SymbolType* MakeChanStructType(const Code_Load_Target& target, SymbolTable& table, const char* name) {
    return Build(target, table, name, "chan_struct", kChanMembers);
}
