// The defines header: the name rule and its table, the type names and the guard; a whole header over a
// symbol model built in process, its values worked out by hand from the addresses and sizes laid down
// here; and the files that cannot be opened or written.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/link/Link_Defines.h"
#include "toolchain/link/tests/Link_Process_Test.h"

namespace {

using link_test::MessageIds;

TEST(Defines_Names, TheNameRuleWithItsDropFlagAndThePlaceholderClass) {
    struct Row {
        const char* mnemonic;
        int32_t id;
        const char *p1, *p2, *p3, *p4;
        const char* name;
    };
    const Row rows[] = {
        {"_", 4, nullptr, nullptr, nullptr, nullptr, "_ENTRY_TABLE_BASE_ADDR_"},
        {"_", 9, "PWM", "Period", nullptr, nullptr, "_CPBA24_PWM_Period_"},
        {"_", 1, "PWM", "PWM", nullptr, nullptr, "_FUNCTION_NUM_PWM_"},
        {"_", 1, "PWM", "pwm", nullptr, nullptr, "_FUNCTION_NUM_PWM_pwm_"},
        {"_", 9, "PWM", "PWM", nullptr, nullptr, "_CPBA24_PWM_PWM_"}, // no drop flag on this row
        {"_", 58, "OV6B2D_NAMELESS_CLASS", "Fn", "Lbl", nullptr, "_JUMP_TABLE_Fn_Lbl_"},
        {"_", 58, "C", "C", "Lbl", nullptr, "_JUMP_TABLE_C_Lbl_"},
        {"_", 16, "BYTEOFFSET", "PWM", "cfg_t", "steps", "_CHAN_MEMBER_BYTEOFFSET_PWM_cfg_t_steps_"},
        {"_", 29, "", "x", nullptr, nullptr, "_GLOB_VAR_TYPE_x_"},
        {"MY_", 23, "x", nullptr, nullptr, nullptr, "MY_GLOB_VAR24_x_"},
        {"", 23, "x", nullptr, nullptr, nullptr, "GLOB_VAR24_x_"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(BuildAutoDefineName(r.mnemonic, r.id, r.p1, r.p2, r.p3, r.p4), r.name) << r.name;

    // A name is given back without a file, nothing written.
    Define_Sink none;
    EXPECT_EQ(WriteAutoDefineValue(none, 22, 7, {"y"}, false, false), "_GLOB_VAR32_y_");
    EXPECT_FALSE(none.failed);
}

TEST(Defines_Names, TheTableHoldsItsRowsInIdOrderWithTheirTexts) {
    ASSERT_EQ(g_autoHeaderTable.count, 59);
    for (int32_t id = 1; id <= 59; ++id)
        EXPECT_EQ(AutoDefineRow(id).id, id);
    EXPECT_STREQ(AutoDefineRow(16).comment,
                 "offset of struct/union members from variable base location\n"
                 "// the offset of bitfields is specified in bits, otherwise it is bytes");
    EXPECT_STREQ(AutoDefineRow(47).usage, "address = ((ECR_X.ERBA)<<9) + [variable ERBA offset] + %s");
    EXPECT_STREQ(AutoDefineRow(57).namePart, "FRAME_SIZE");
    EXPECT_STREQ(AutoDefineRow(29).usage,
                 "Can be used in conjunction with other auto-define information to simplify interfaces");
    for (int32_t id = 1; id <= 59; ++id)
        EXPECT_EQ(AutoDefineRow(id).dropPart2 != 0, id <= 3 || id >= 58) << id;
}

TEST(Defines_Names, TypeNamesAndGuards) {
    SymbolType u16(KIND_UINT16), typedefed(KIND_TYPEDEF), e3(KIND_ENUM), e1(KIND_ENUM), flt(KIND_FLOAT),
        vd(KIND_VOID), ptr(KIND_POINTER), bit(KIND_BIT), bits(KIND_BOOL_BIT_ARRAY), uf24(KIND_UFRACT24);
    typedefed.m_baseType = &u16;
    e3.m_size = 3;
    e1.m_size = 1;
    EXPECT_STREQ(GetAutoDefineTypeName(&typedefed), "T_uint16");
    EXPECT_STREQ(GetAutoDefineTypeName(&e3), "T_sint24");
    EXPECT_STREQ(GetAutoDefineTypeName(&e1), "T_sint8");
    EXPECT_STREQ(GetAutoDefineTypeName(&ptr), "T_ptr");
    EXPECT_STREQ(GetAutoDefineTypeName(&bit), "T_bool");
    EXPECT_STREQ(GetAutoDefineTypeName(&bits), "T_array");
    EXPECT_STREQ(GetAutoDefineTypeName(&uf24), "T_ufract24");
    EXPECT_EQ(GetAutoDefineTypeName(&flt), nullptr);
    EXPECT_EQ(GetAutoDefineTypeName(&vd), nullptr);
    EXPECT_EQ(GetAutoDefineTypeName(nullptr), nullptr);

    EXPECT_EQ(AutoDefinesGuard("_", "out_defines.h"), "__AUTO_out_defines_H__");
    EXPECT_EQ(AutoDefinesGuard("MY_", "dir.x/out_defines.h"), "MY__AUTO_out_defines_H__");
    EXPECT_EQ(AutoDefinesGuard("_", "my-app_defines.h"), "__AUTO_my_app_defines_H__");
    EXPECT_EQ(AutoDefinesGuard("_", "a b+c.h"), "__AUTO_a_b_c_H__");
}

// Every "#define NAME VALUE" line of a header, by name.
std::map<std::string, std::string> Defines(const std::string& text) {
    std::map<std::string, std::string> out;
    static const std::regex line(R"(#define (\S+) +(\S+))");
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_match(l, m, line))
            out[m[1]] = m[2];
    }
    return out;
}

class Defines_Header : public link_test::Link_Process_Test {
protected:
    SymbolType* Type(uint32_t kind, int32_t size, const char* name = nullptr) {
        SymbolType* t = new SymbolType(kind);
        t->m_size = size;
        if (name != nullptr) {
            char* copy = new char[std::strlen(name) + 1];
            std::strcpy(copy, name);
            t->m_name = copy;
            t->m_ownsName = 1;
        }
        Table()->AddType(t);
        return t;
    }
    SymbolTable* Table() { return process->linker.symbols.GetGlobalTable(); }
    Symbol* Variable(const char* name, int32_t address, SymbolType* type, const char* owner = nullptr,
                     bool engine = false) {
        char* copy = new char[std::strlen(name) + 1];
        std::strcpy(copy, name);
        Symbol* s = new Symbol(copy, 1);
        s->m_location = address;
        s->m_type = type;
        if (owner) {
            s->m_isChannelRelative = 1;
            s->m_ownerName.reset(new char[std::strlen(owner) + 1]);
            std::strcpy(s->m_ownerName.get(), owner);
        } else {
            s->m_isDataVariable = 1;
            s->m_isEngineRelative = engine ? 1 : 0;
        }
        Table()->AddSymbol(s);
        return s;
    }
    std::string Write(const Defines_Values& values, const char* name = "out_defines.h") {
        EXPECT_EQ(WriteDefinesHeader(*process, Path(name).c_str(), values), 0) << console;
        return Read(name);
    }
};

TEST_F(Defines_Header, WithoutVariablesTheFixedPartsAndFramesFromTheStack) {
    process->globals.globalScratchpadSize = 0x0C;
    process->globals.engineScratchpadSize = 0x10;
    Defines_Values values;
    values.miscValue = 0x89ABCDEF;
    values.scmOffOpcode = 0xFFD04087;
    values.initDataStart = 0x4000;
    values.stackKnown = true;
    values.stackSize = 0;
    process->linker.entryTableBase = 0x800;
    const std::string text = Write(values);
    const auto d = Defines(text);
    EXPECT_EQ(text.rfind("// This file is auto-generated by the Orvanta ZELT Linker.\n"
                         "// It contains useful information for host-CPU side driver code\n\n"
                         "#ifndef __AUTO_out_defines_H__\n#define __AUTO_out_defines_H__\n\n"
                         "// Register ECR, field ETB, byte address, Each Engine\n"
                         "// ECR.ETB = (_ENTRY_TABLE_BASE_ADDR_)>>10;\n"
                         "#define _ENTRY_TABLE_BASE_ADDR_                  0x800\n",
                         0),
              0u)
        << text;
    EXPECT_EQ(d.at("_GLOBAL_INIT_DATA_ADDR_"), "0x4000");
    EXPECT_EQ(d.at("_MISC_VALUE_"), "0x89ABCDEF");
    EXPECT_EQ(d.at("_SCM_OFF_OPCODE_"), "0xFFD04087");
    EXPECT_NE(text.find("commands\n// none specified\n\n// exported autodef text from user \"#pragma "
                        "export_autodef_text\" commands\n// none specified\n"),
              std::string::npos);
    // No variables: the sizes are the scratchpads; the data sizes are raised to them.
    EXPECT_EQ(d.at("_GLOBAL_VAR_SIZE_"), "0x00");
    EXPECT_EQ(d.at("_GLOBAL_SCRATCHPAD_SIZE_"), "0x0C");
    EXPECT_EQ(d.at("_GLOBAL_DATA_SIZE_"), "0x0C");
    EXPECT_EQ(d.at("_ENGINE_VAR_SIZE_"), "0x00");
    EXPECT_EQ(d.at("_ENGINE_DATA_SIZE_"), "0x10");
    EXPECT_EQ(d.at("_STACK_SIZE_"), "0x00");
    EXPECT_EQ(text.find("STACK_BASE_ADDR "), std::string::npos) << "no stack block for a size of 0";
    // E = 0x10: A1 = (0xC + 0 + 511) & ~511 = 0x200, A2 the same, B2 = 0x200 + 0x200;
    // F1 = (0x200 + 0x10 + 7) & ~7, F2 = (0x400 + 0x10 + 7) & ~7.
    EXPECT_EQ(d.at("_ETPU_A_ENGINE_1ETPU_RELATIVE_BASE_ADDR"), "0x200");
    EXPECT_EQ(d.at("_ETPU_A_ENGINE_2ETPU_RELATIVE_BASE_ADDR"), "0x200");
    EXPECT_EQ(d.at("_ETPU_B_ENGINE_2ETPU_RELATIVE_BASE_ADDR"), "0x400");
    EXPECT_EQ(d.at("_CHANNEL_FRAME_1ETPU_BASE_ADDR"), "0x210");
    EXPECT_EQ(d.at("_CHANNEL_FRAME_2ETPU_BASE_ADDR"), "0x410");
    EXPECT_NE(
        text.find("// appropriately.\n\n// Default engine-relative base address (ECR_X.ERBA) definitions\n"),
        std::string::npos);
    EXPECT_NE(
        text.find("write_chan_data24(FUNC2_CHAN4, _CPBA24_FUNC2___STACKBASE_, _ETPU_B_STACK_BASE_ADDR);\n"
                  "#endif // _CPBA24_FUNC2___STACKBASE_\n// continue on through all channels for both "
                  "eTPUs...\n#endif // 0\n\n#endif // __AUTO_out_defines_H__\n"),
        std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 35), "\n\n#endif // __AUTO_out_defines_H__\n");
}

TEST_F(Defines_Header, StackEngineAndFrameBasesForChosenSizes) {
    // G, S and E chosen so that every rounding shows: G = 0x48 (all-extent 0x41), S = 0x104, E = 0x204.
    SymbolType* i8 = Type(KIND_SINT8, 1);
    Variable("g", 0x40, i8);
    Variable("e", 0x203, i8, nullptr, true);
    Defines_Values values;
    values.stackKnown = true;
    values.stackSize = 0x104;
    process->globals.globalScratchpadSize = 4;
    const auto d = Defines(Write(values));
    ASSERT_EQ(d.at("_GLOBAL_DATA_SIZE_"), "0x48"); // 0x41 up to 0x44, raised to 0x44 + 4
    ASSERT_EQ(d.at("_ENGINE_DATA_SIZE_"), "0x204");
    EXPECT_EQ(d.at("_STACK_SIZE_"), "0x104");
    EXPECT_EQ(d.at("_ETPU_A_STACK_BASE_ADDR"), "0x48");
    EXPECT_EQ(d.at("_ETPU_B_STACK_BASE_ADDR"), "0x14c");
    // A1 = (0x48 + 0x104 + 0x1FF) & ~0x1FF = 0x200; A2 = (0x48 + 0x208 + 0x1FF) & ~0x1FF = 0x400;
    // B2 = 0x400 + ((0x204 + 0x1FF) & ~0x1FF) = 0x800; F1 = 0x200 + 0x204 + 7 & ~7; F2 likewise.
    EXPECT_EQ(d.at("_ETPU_A_ENGINE_1ETPU_RELATIVE_BASE_ADDR"), "0x200");
    EXPECT_EQ(d.at("_ETPU_A_ENGINE_2ETPU_RELATIVE_BASE_ADDR"), "0x400");
    EXPECT_EQ(d.at("_ETPU_B_ENGINE_2ETPU_RELATIVE_BASE_ADDR"), "0x800");
    EXPECT_EQ(d.at("_CHANNEL_FRAME_1ETPU_BASE_ADDR"), "0x408");
    EXPECT_EQ(d.at("_CHANNEL_FRAME_2ETPU_BASE_ADDR"), "0xa08");

    // Without an engine area the frames follow the stacks: (0x48 + 0x104 + 7) & ~7, (0x48 + 0x208 + 7) & ~7.
    process.reset();
    NewProcess();
    Variable("g", 0x40, Type(KIND_SINT8, 1));
    process->globals.globalScratchpadSize = 4;
    const std::string text = Write(values);
    const auto f = Defines(text);
    EXPECT_EQ(text.find("RELATIVE_BASE_ADDR"), std::string::npos);
    EXPECT_EQ(f.at("_CHANNEL_FRAME_1ETPU_BASE_ADDR"), "0x150");
    EXPECT_EQ(f.at("_CHANNEL_FRAME_2ETPU_BASE_ADDR"), "0x250");

    // A stack size the analysis could not give writes neither STACK_SIZE nor the stack bases.
    values.stackKnown = false;
    const std::string unknown = Write(values);
    EXPECT_EQ(unknown.find("STACK_SIZE"), std::string::npos);
    EXPECT_EQ(unknown.find("_ETPU_A_STACK_BASE_ADDR "), std::string::npos);
    EXPECT_EQ(Defines(unknown).at("_CHANNEL_FRAME_1ETPU_BASE_ADDR"), "0x48");
}

TEST_F(Defines_Header, GlobalEngineAndFrameVariablesWithTheirGroupsAndSizes) {
    SymbolType* i8 = Type(KIND_SINT8, 1);
    SymbolType* u16 = Type(KIND_UINT16, 2);
    SymbolType* i24 = Type(KIND_SINT24, 3);
    SymbolType* i32 = Type(KIND_SINT32, 4);
    SymbolType* boolean = Type(KIND_BIT, 1);
    SymbolType* array = Type(KIND_ARRAY, 6);
    array->m_baseType = u16;
    array->m_length = 3;
    SymbolType* grid = Type(KIND_ARRAY, 8); // [2][2] of 2-byte elements
    SymbolType* row = Type(KIND_ARRAY, 4);
    row->m_baseType = u16;
    row->m_length = 2;
    grid->m_baseType = row;
    grid->m_length = 2;
    SymbolType* none = Type(KIND_ARRAY, 0);
    none->m_baseType = i8;
    none->m_length = 0;
    SymbolType* anonymous = Type(KIND_STRUCT, 5, "OV_ANONYMOUS_7");
    SymbolType* named = Type(KIND_TYPEDEF, 5, "T");
    named->m_baseType = anonymous;
    SymbolType* tagged = Type(KIND_UNION, 4, "u_t");
    SymbolType* pointer = Type(KIND_POINTER, 3);
    pointer->m_baseType = i24;

    Variable("g8", 0x10, i8);
    Variable("flag", 0x11, boolean);
    Variable("g24", 0x15, i24);
    Variable("g32", 0x18, i32);
    Variable("g16", 0x1C, u16);
    Variable("arr", 0x20, array);
    Variable("grid", 0x40, grid);
    Variable("nothing", 0x48, none);
    Variable("s", 0x50, named);
    Variable("un", 0x58, tagged);
    Variable("ptr", 0x5D, pointer);
    Variable("declared", 0x300, i32)->m_declarationOnly = 1;
    Variable("reg", 0x300, i32)->m_isRegister = 1;
    Variable("spad", 0x70, i32)->m_isScratchpad = 1; // counts for the data size, never listed
    process->globals.globalScratchpadSize = 0x20;
    Variable("e8", 0x02, i8, nullptr, true);
    Variable("e32", 0x04, i32, nullptr, true);
    Variable("_PWM_OV613E_Period_", 0x01, i24, "PWM");
    Variable("_PWM_OV613E_r_", 0x05, i32, "PWM")->m_isRegister = 1;
    Variable("_PWM_OV613E_on_", 0x0C, boolean, "PWM");
    Variable("_PWM_OV613E_hidden_", 0x10, i32, "PWM")->m_visibility = 1;
    process->linker.declaredClassNames.add_back("PWM", 0);
    process->linker.declaredClassNames.add_back("OV6B2D_NAMELESS_CLASS", 0);

    const std::string text = Write({});
    const auto d = Defines(text);
    const std::map<std::string, std::string> expected = {
        {"_GLOB_VAR8_g8_", "0x10"},
        {"_GLOB_VAR8_flag_", "0x11"},
        {"_GLOB_VAR8_BOOLBITOFFSET_flag_", "0x07"},
        {"_GLOB_VAR24_g24_", "0x15"},
        {"_GLOB_VAR24_ptr_", "0x5D"},
        {"_GLOB_VAR32_g32_", "0x18"},
        {"_GLOB_VAR16_g16_", "0x1C"},
        {"_GLOB_VAR_ARRAY_arr_", "0x20"},
        {"_GLOB_VAR_TYPE_ARRAY_arr_", "T_uint16"},
        {"_GLOB_VAR_ARRAY_arr_DIM_1_LENGTH_", "0x03"},
        {"_GLOB_VAR_ARRAY_arr_DIM_1_STRIDE_", "0x02"},
        {"_GLOB_VAR_ARRAY_grid_", "0x40"},
        {"_GLOB_VAR_ARRAY_grid_DIM_1_LENGTH_", "0x02"},
        {"_GLOB_VAR_ARRAY_grid_DIM_1_STRIDE_", "0x04"},
        {"_GLOB_VAR_ARRAY_grid_DIM_2_LENGTH_", "0x02"},
        {"_GLOB_VAR_ARRAY_grid_DIM_2_STRIDE_", "0x02"},
        {"_GLOB_VAR_TYPE_ARRAY_grid_", "T_uint16"},
        {"_GLOB_VAR_ARRAY_nothing_", "0x48"},
        {"_GLOB_VAR_TYPE_ARRAY_nothing_", "T_sint8"},
        {"_GLOB_VAR_ARRAY_nothing_DIM_1_LENGTH_", "0x00"},
        {"_GLOB_VAR_STRUCT_s_", "0x50"},
        {"_GLOB_VAR_TYPE_STRUCT_s_", "T"},
        {"_GLOB_VAR_UNION_un_", "0x58"},
        {"_GLOB_VAR_TYPE_UNION_un_", "u_t"},
        {"_GLOB_VAR_TYPE_g8_", "T_sint8"},
        {"_GLOB_VAR_TYPE_flag_", "T_bool"},
        {"_GLOB_VAR_TYPE_g16_", "T_uint16"},
        {"_GLOB_VAR_TYPE_arr_", "T_array"},
        {"_GLOB_VAR_TYPE_s_", "T_struct"},
        {"_GLOB_VAR_TYPE_un_", "T_union"},
        {"_GLOB_VAR_TYPE_ptr_", "T_ptr"},
        {"_GLOB_VAR_TYPE_PTR_ptr_", "T_sint24"},
        // Listed end 0x60, all 0x74; the scratchpad (0x20) exceeds the gap (0x14): 0x60 + 0x20.
        {"_GLOBAL_VAR_SIZE_", "0x60"},
        {"_GLOBAL_SCRATCHPAD_SIZE_", "0x20"},
        {"_GLOBAL_DATA_SIZE_", "0x80"},
        {"_ERBA8_e8_", "0x02"},
        {"_ERBA32_e32_", "0x04"},
        {"_ERBA_TYPE_e8_", "T_sint8"},
        {"_ENGINE_VAR_SIZE_", "0x08"},
        {"_ENGINE_DATA_SIZE_", "0x08"},
        {"_CPBA24_PWM_Period_", "0x01"},
        {"_CPBA32_PWM_r_", "0x00"},
        {"_CPBA8_PWM_on_", "0x0C"},
        {"_CPBA8_BOOLBITOFFSET_PWM_on_", "0x07"},
        {"_CPBA_TYPE_PWM_Period_", "T_sint24"},
        {"_CPBA_TYPE_PWM_on_", "T_bool"},
        {"_FRAME_SIZE_PWM_", "0x18"}, // the hidden member ends at 0x14
    };
    for (const auto& [name, value] : expected) {
        auto found = d.find(name);
        if (found == d.end())
            ADD_FAILURE() << "missing " << name;
        else
            EXPECT_EQ(found->second, value) << name;
    }
    for (const char* absent :
         {"_GLOB_VAR_ARRAY_nothing_DIM_1_STRIDE_", "_GLOB_VAR32_declared_", "_GLOB_VAR32_reg_",
          "_GLOB_VAR32_spad_", "_GLOB_VAR_TYPE_reg_", "_GLOB_VAR_TYPE_spad_", "_CPBA32_PWM_hidden_",
          "_CPBA_TYPE_PWM_r_", "_CPBA_TYPE_PWM_hidden_"})
        EXPECT_EQ(d.count(absent), 0u) << absent;
    EXPECT_EQ(text.find("OV6B2D_NAMELESS_CLASS"), std::string::npos);

    // Comment blocks: once per group, before its first define, with the empty line; none before the
    // BOOLBITOFFSET, dimension and second defines; the scalar groups restart per size row.
    EXPECT_NE(text.find("\n\n// 8-bit Global Variable address\n// address = SPRAM + _GLOB_VAR8_g8_\n"
                        "#define _GLOB_VAR8_g8_                           0x10\n"
                        "#define _GLOB_VAR8_flag_                         0x11\n"
                        "#define _GLOB_VAR8_BOOLBITOFFSET_flag_           0x07\n"
                        "\n// 16-bit Global Variable address\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("// address = SPRAM + _GLOB_VAR_ARRAY_arr_\n"
                        "#define _GLOB_VAR_ARRAY_arr_                     0x20\n"
                        "#define _GLOB_VAR_TYPE_ARRAY_arr_                T_uint16\n"
                        "#define _GLOB_VAR_ARRAY_arr_DIM_1_LENGTH_        0x03\n"
                        "#define _GLOB_VAR_ARRAY_arr_DIM_1_STRIDE_        0x02\n"
                        "#define _GLOB_VAR_ARRAY_grid_                    0x40\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n//============================================================================\n"
                        "//==========     PWM\n"),
              std::string::npos);
    // Section order: global, engine, bases, the example, the class.
    const size_t order[] = {text.find("_GLOB_VAR8_g8_"),
                            text.find("_GLOBAL_DATA_SIZE_ "),
                            text.find("_ERBA8_e8_"),
                            text.find("_ENGINE_DATA_SIZE_ "),
                            text.find("_CHANNEL_FRAME_1ETPU_BASE_ADDR"),
                            text.find("#if 0"),
                            text.find("_CPBA24_PWM_Period_"),
                            text.find("_FRAME_SIZE_PWM_")};
    for (size_t k = 1; k < std::size(order); ++k)
        EXPECT_LT(order[k - 1], order[k]) << k;
}

TEST_F(Defines_Header, TagTypesWithTheirMembersBitFieldsAndEnums) {
    SymbolType* u8 = Type(KIND_UINT8, 1);
    SymbolType* u16 = Type(KIND_UINT16, 2);
    SymbolType* u24 = Type(KIND_UINT24, 3);
    SymbolType* boolean = Type(KIND_BIT, 1);
    auto member = [&](SymbolType* owner, uint32_t kind, const char* name, int32_t offset, SymbolType* type,
                      int32_t width = 0) {
        SymbolType* m = Type(kind, width, name);
        m->m_offset = offset;
        m->m_baseType = type;
        SymbolType** last = &owner->m_nextMember;
        while (*last != nullptr)
            last = &(*last)->m_nextMember;
        *last = m;
    };
    // A struct of 5 bytes at an odd word offset: bit fields of unit sizes 1, 2 and 3.
    SymbolType* cfg = Type(KIND_STRUCT, 5, "cfg_t");
    cfg->m_wordOffset = 1;
    member(cfg, KIND_MEMBER, "a", 0, u8);
    member(cfg, KIND_MEMBER, "flag", 1, boolean);
    member(cfg, KIND_BITFIELD, "b1", 11, u8, 3);  // w 1: byte 11 / 8, bit 11 % 8
    member(cfg, KIND_BITFIELD, "b2", 20, u16, 4); // w 2, odd: byte 1, bit 20 - 8
    member(cfg, KIND_BITFIELD, "b3", 5, u24, 2);  // w 3, a 1: byte 0, bit 5
    SymbolType* three = Type(KIND_STRUCT, 3, "OV_ANONYMOUS_3");
    member(three, KIND_MEMBER, "x", 0, u24);
    SymbolType* t3 = Type(KIND_TYPEDEF, 3, "T3");
    t3->m_baseType = three;
    SymbolType* lost = Type(KIND_STRUCT, 2, "OV_ANONYMOUS_9");
    member(lost, KIND_MEMBER, "y", 0, u16);
    SymbolType* mode = Type(KIND_ENUM, 1, "mode");
    member(mode, KIND_LITERAL, "A", 0, nullptr);
    mode->m_nextMember->m_literalValue = 0;
    member(mode, KIND_LITERAL, "B", 0, nullptr);
    mode->m_nextMember->m_nextMember->m_literalValue = 5;
    SymbolType* spare = Type(KIND_ENUM, 2, "spare");
    member(spare, KIND_LITERAL, "X", 0, nullptr);
    spare->m_nextMember->m_literalValue = 2;
    Type(KIND_ENUM, 1, "OV_ANONYMOUS_E"); // no typedef names it: never listed
    SymbolType* arr = Type(KIND_STRUCT, 4, "arr_t");
    SymbolType* steps = Type(KIND_ARRAY, 4);
    steps->m_baseType = u16;
    steps->m_length = 2;
    member(arr, KIND_MEMBER, "steps", 0, steps);

    Variable("cfgv", 0x10, cfg);
    Variable("t3v", 0x18, t3);
    Variable("lostv", 0x1C, lost);
    Variable("m", 0x1E, mode);
    // The flag that stops the comments holds over the list of structs: only the first one's _Bool
    // member gets the note.
    SymbolType* first = Type(KIND_STRUCT, 1, "first_t");
    member(first, KIND_MEMBER, "on", 0, boolean);
    Variable("_PWM_OV613E_f_", 0x08, first, "PWM");
    Variable("_PWM_OV613E_c_", 0x04, arr, "PWM");
    SymbolType* states = Type(KIND_ENUM, 1, "states");
    states->m_isStateSwitch = 1;
    member(states, KIND_LITERAL, "IDLE", 0, nullptr);
    Variable("_PWM_OV613E_s_", 0x09, states, "PWM");
    process->linker.declaredClassNames.add_back("PWM", 0);

    const std::string text = Write({});
    const auto d = Defines(text);
    const std::map<std::string, std::string> expected = {
        {"_GLOB_TAG_TYPE_SIZE_cfg_t_", "0x08"},
        {"_GLOB_TAG_TYPE_RAW_SIZE_cfg_t_", "0x05"},
        {"_GLOB_TAG_TYPE_ALIGNMENT_cfg_t_", "0x01"},
        {"_GLOB_MEMBER_TYPE_cfg_t_a_", "T_uint8"},
        {"_GLOB_MEMBER_BYTEOFFSET_cfg_t_a_", "0x00"},
        {"_GLOB_MEMBER_BYTEOFFSET_cfg_t_flag_", "0x01"},
        {"_GLOB_MEMBER_BOOLBITOFFSET_cfg_t_flag_", "0x07"},
        {"_GLOB_MEMBER_BYTEOFFSET_cfg_t_b1_", "0x01"},
        {"_GLOB_MEMBER_BITOFFSET_cfg_t_b1_", "0x03"},
        {"_GLOB_MEMBER_BITSIZE_cfg_t_b1_", "0x03"},
        {"_GLOB_MEMBER_BYTEOFFSET_cfg_t_b2_", "0x01"},
        {"_GLOB_MEMBER_BITOFFSET_cfg_t_b2_", "0x0C"},
        {"_GLOB_MEMBER_BITSIZE_cfg_t_b2_", "0x04"},
        {"_GLOB_MEMBER_BYTEOFFSET_cfg_t_b3_", "0x00"},
        {"_GLOB_MEMBER_BITOFFSET_cfg_t_b3_", "0x05"},
        {"_GLOB_TAG_TYPE_SIZE_T3_", "0x03"},
        {"_GLOB_TAG_TYPE_RAW_SIZE_T3_", "0x03"},
        {"_GLOB_MEMBER_TYPE_T3_x_", "T_uint24"},
        {"_GLOB_TAG_TYPE_SIZE_mode_", "0x01"},
        {"_GLOB_ENUM_LITERAL_mode_A_", "0x00"},
        {"_GLOB_ENUM_LITERAL_mode_B_", "0x05"},
        {"_GLOB_TAG_TYPE_SIZE_spare_", "0x02"},
        {"_GLOB_ENUM_LITERAL_spare_X_", "0x02"},
        {"_GLOB_VAR_TYPE_STRUCT_t3v_", "T3"},
        {"_CHAN_TAG_TYPE_SIZE_arr_t_", "0x04"},
        {"_CHAN_MEMBER_BYTEOFFSET_PWM_arr_t_steps_", "0x00"},
        {"_CHAN_MEMBER_TYPE_PWM_arr_t_steps_", "T_array"},
        {"_CHAN_MEMBER_TYPE_ARRAY_PWM_arr_t_steps_", "T_uint16"},
        {"_CHAN_MEMBER_PWM_arr_t_steps_DIM_1_LENGTH_", "0x02"},
        {"_CHAN_MEMBER_PWM_arr_t_steps_DIM_1_STRIDE_", "0x02"},
    };
    for (const auto& [name, value] : expected) {
        auto found = d.find(name);
        if (found == d.end())
            ADD_FAILURE() << "missing " << name;
        else
            EXPECT_EQ(found->second, value) << name;
    }
    for (const auto& [name, value] : d)
        EXPECT_EQ(name.find("OV_ANONYMOUS"), std::string::npos) << name;
    EXPECT_EQ(d.count("_GLOB_MEMBER_BYTEOFFSET_ANONYMOUS_y_"), 0u);
    // The first struct's heading ends in its first comment block's empty line, the second's at once;
    // the comments show only until a member is written.
    EXPECT_NE(text.find("\n// tag type info used by global variables\n\n// defines for type struct cfg_t\n"
                        "// size of a tag type (including padding as defined by sizeof operator)\n"
                        "// value (sizeof) = _GLOB_TAG_TYPE_SIZE_cfg_t_\n"
                        "#define _GLOB_TAG_TYPE_SIZE_cfg_t_               0x08\n"
                        "// raw size (padding not included) of a tag type\n"),
              std::string::npos)
        << text;
    // The _Bool note comes only before the first member written, so not before the second member's.
    EXPECT_NE(text.find("#define _GLOB_MEMBER_BYTEOFFSET_cfg_t_flag_      0x01\n"
                        "#define _GLOB_MEMBER_BOOLBITOFFSET_cfg_t_flag_   0x07\n"),
              std::string::npos)
        << text;
    // Only the class's first struct has the note.
    EXPECT_EQ(text.find("// The bit offset (from most signficant bit"),
              text.rfind("// The bit offset (from most signficant bit"));
    EXPECT_NE(text.find("// defines for type struct (typedef T3)\n#define _GLOB_TAG_TYPE_SIZE_T3_"),
              std::string::npos)
        << text;
    EXPECT_LT(text.find("_GLOB_TAG_TYPE_SIZE_T3_"), text.find("_GLOB_TAG_TYPE_SIZE_mode_"));
    EXPECT_LT(text.find("_GLOB_TAG_TYPE_SIZE_mode_"), text.find("_GLOB_TAG_TYPE_SIZE_spare_"));
    EXPECT_NE(
        text.find(
            "\n// tag type info used by channel frame variables\n\n// defines for type struct first_t\n"),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find("// The bit offset (from most signficant bit of _Bool byte location) of the _Bool value\n"
                  "#define _CHAN_MEMBER_BOOLBITOFFSET_PWM_first_t_on_ 0x07\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("// defines for type struct arr_t\n#define _CHAN_TAG_TYPE_SIZE_arr_t_"),
              std::string::npos);
    EXPECT_NE(text.find("// defines for type _eTPU_state_switch_enum states\n"), std::string::npos);
    EXPECT_EQ(d.at("_CHAN_ENUM_LITERAL_PWM_states_IDLE_"), "0x00");
}

TEST_F(Defines_Header, BitFieldOffsetsForEveryUnitSizeAndAlignment) {
    struct Case {
        int32_t unit, align, position, byte, bit;
    };
    // By the rule for unit sizes 1, 2 and 3 from the tag's alignment a and the bit position p.
    const Case cases[] = {
        {1, 0, 13, 1, 5},  {1, 3, 13, 1, 5},                                       // p / 8, p % 8
        {2, 0, 20, 2, 4},  {2, 2, 20, 2, 4}, {2, 1, 20, 1, 12}, {2, 3, 20, 1, 12}, // odd a: byte 1, p - 8
        {2, 1, 40, 5, 0},  {2, 0, 7, 0, 7},                                        // above 15: 2 per 16 bits
        {3, 0, 30, 1, 22}, {3, 1, 5, 0, 5},  {3, 2, 40, 3, 16}, {3, 3, 50, 6, 2},  // a 3: 2 + 4, 34 - 32
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.unit) + " at alignment " + std::to_string(c.align) + ", bit " +
                     std::to_string(c.position));
        NewProcess();
        static constexpr uint32_t kKinds[] = {KIND_UINT8, KIND_UINT16, KIND_UINT24};
        SymbolType* unit = Type(kKinds[c.unit - 1], c.unit);
        SymbolType* tag = Type(KIND_STRUCT, 8, "bits_t");
        tag->m_wordOffset = c.align;
        SymbolType* field = Type(KIND_BITFIELD, 3, "f");
        field->m_offset = c.position;
        field->m_baseType = unit;
        tag->m_nextMember = field;
        Variable("v", 0x20 + c.align, tag);
        const auto d = Defines(Write({}));
        char byte[8], bit[8];
        std::snprintf(byte, sizeof byte, "0x%02X", c.byte);
        std::snprintf(bit, sizeof bit, "0x%02X", c.bit);
        EXPECT_EQ(d.at("_GLOB_MEMBER_BYTEOFFSET_bits_t_f_"), byte);
        EXPECT_EQ(d.at("_GLOB_MEMBER_BITOFFSET_bits_t_f_"), bit);
        EXPECT_EQ(d.at("_GLOB_MEMBER_BITSIZE_bits_t_f_"), "0x03");
        EXPECT_EQ(d.at("_GLOB_TAG_TYPE_ALIGNMENT_bits_t_"), "0x0" + std::to_string(c.align));
    }
}

TEST_F(Defines_Header, EveryVariableCountsBeyondAnyFixedBound) {
    SymbolType* i8 = Type(KIND_SINT8, 1);
    for (int32_t g = 0; g < 1200; ++g)
        Variable(("g" + std::to_string(g)).c_str(), g, i8);
    for (int32_t m = 0; m < 300; ++m)
        Variable(("_C_OV613E_m" + std::to_string(m) + "_").c_str(), m, i8, "C");
    process->linker.declaredClassNames.add_back("C", 0);
    const auto d = Defines(Write({}));
    EXPECT_EQ(d.at("_GLOB_VAR8_g1199_"), "0x4AF");
    EXPECT_EQ(d.at("_GLOBAL_VAR_SIZE_"), "0x4B0");
    EXPECT_EQ(d.at("_GLOBAL_DATA_SIZE_"), "0x4B0");
    EXPECT_EQ(d.at("_CPBA8_C_m299_"), "0x12B");
    EXPECT_EQ(d.at("_FRAME_SIZE_C_"), "0x130"); // (300 + 7) & ~7
}

TEST_F(Defines_Header, ExportedTextsOnceEachAndTheMnemonic) {
    process->linker.AddAutodefMacro("LIMIT", "10");
    process->linker.AddAutodefMacro("LIMIT", "10");
    process->linker.AddAutodefMacro("LIMIT", "11");
    process->linker.AddAutodefText("// one");
    process->linker.AddAutodefText("// one ");
    process->linker.AddAutodefText("// one");
    process->linker.globalMnemonic = "MY_";
    Variable("x", 4, Type(KIND_SINT24, 3));
    const std::string text = Write({});
    EXPECT_NE(text.find("commands\n#define LIMIT 10\n#define LIMIT 11\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("commands\n// one\n// one \n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("#ifndef MY__AUTO_out_defines_H__\n"), std::string::npos);
    const auto d = Defines(text);
    EXPECT_EQ(d.at("MY_GLOB_VAR24_x_"), "0x04");
    EXPECT_EQ(d.count("MY_CHANNEL_FRAME_1ETPU_BASE_ADDR"), 1u);
    EXPECT_NE(text.find("_CPBA24_FUNC1___STACKBASE_, MY_ETPU_A_STACK_BASE_ADDR);"), std::string::npos);

    process->linker.globalMnemonic = "";
    const auto e = Defines(Write({}, "my-app_defines.h"));
    EXPECT_EQ(e.at("GLOB_VAR24_x_"), "0x04");
    EXPECT_NE(
        Read("my-app_defines.h").find("#ifndef _AUTO_my_app_defines_H__\n#define _AUTO_my_app_defines_H__\n"),
        std::string::npos);
}

TEST_F(Defines_Header, AFileThatCannotBeOpenedOrWrittenFailsWithItsPath) {
    for (const std::string& path : {Path("no/such/dir/x_defines.h"), std::string("/dev/full")}) {
        SCOPED_TRACE(path);
        console.clear();
        EXPECT_EQ(WriteDefinesHeader(*process, path.c_str(), {}), 1);
        EXPECT_EQ(MessageIds(console), std::vector<int32_t>{59585}) << console;
        EXPECT_NE(console.find("Unable to open the Auto-Defines Output File, \"" + path + "\""),
                  std::string::npos)
            << console;
    }
}

} // namespace
