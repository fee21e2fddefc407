#include "engine/debuginfo/Dwarf1Parser.h"

#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"

namespace {

struct FundGroup {
    const char* name;
    uint32_t kind;
    int32_t size;
    uint16_t codes[6];
};

// Zero ends a group's codes.
constexpr FundGroup kFundGroups[] = {
    {"void", KIND_VOID, 0, {0x0014}},
    {"char", KIND_SCHAR, 1, {0x0001, 0x0002, 0x9001, 0x9101}},
    {"unsigned char", KIND_UCHAR, 1, {0x0003, 0x9201}},
    {"short int", KIND_SINT16, 2, {0x0004, 0x0005, 0x9302, 0x9402}},
    {"unsigned short int", KIND_UINT16, 2, {0x0006, 0x9502}},
    {"int", KIND_SINT32, 4, {0x0007, 0x0008, 0x9604, 0x9704, 0x000A, 0x000B}},
    {"unsigned int", KIND_UINT32, 4, {0x0009, 0x9804, 0x000C}},
    {"long long", KIND_SINT64, 8, {0x8008, 0x8108, 0x9908, 0x9A08}},
    {"unsigned long long", KIND_UINT64, 8, {0x8208, 0x9B08}},
    {"float", KIND_FLOAT, 4, {0x000E, 0xA004}},
    {"double", KIND_DOUBLE, 8, {0x000F, 0xA108}},
    {"void*", KIND_POINTER, 4, {0x000D}},
};

} // namespace

Dwarf1Parser::Dwarf1Parser(Code_Load_Target& target, SymbolTableManager& symbols)
    : BaseDwarfParser(target, symbols) {
    SymbolTable* global = symbols.GetGlobalTable();
    for (const FundGroup& group : kFundGroups) {
        auto* type = new SymbolType(group.kind);
        type->m_name = group.name;
        type->m_size = group.size;
        if (group.kind == KIND_POINTER)
            type->m_baseType = m_void;
        global->AddType(type);
        if (group.kind == KIND_VOID)
            m_void = type;
        for (uint16_t code : group.codes) {
            if (code == 0 || m_fundTypeCount >= FUND_TYPE_ROWS)
                break;
            m_fundTypes[m_fundTypeCount++] = {code, type};
        }
    }
}

Dwarf1Parser::~Dwarf1Parser() = default;

SymbolType* Dwarf1Parser::FundamentalType(uint32_t code) const {
    for (int32_t n = 0; n < m_fundTypeCount; ++n) {
        if (m_fundTypes[n].code == code)
            return m_fundTypes[n].type;
    }
    return nullptr;
}

int32_t Dwarf1Parser::Parse() {
    return FixUp() ? 1 : 0;
}
