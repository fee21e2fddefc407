/*
 * Puts together two compile units as trees of Die objects and hands them to Builder, which turns
 * them into bytes. Inner entries are finished first and then copied into their parents, because
 * Child takes its entry by value: a change to a Die made after it has been added doesn't reach the
 * output. Types are referred to by label, and Builder fills in the offsets once all entries are
 * laid out, so a reference may stand before or after its target.
 */
#pragma once
// A small program's DWARF 1.1 sections, as an older CPU32 compiler lays them out: two units with line
// tables, functions with register, frame and static variables, a nested block, structures with bit
// fields, an enumeration, a two-dimensional array and modified types.

#include "engine/debuginfo/tests/Dwarf1_Builder.h"

namespace dwarf1_build {

inline Sections Sample() {
    Die state(TAG_STRUCTURE);
    state.Label("State").Name("State").ByteSize(8);
    state.Child(Die(TAG_MEMBER).Name("count").FundType(FT_INTEGER).Location(Loc().Const(0).Add()));
    // The value is the low four bits of the 4-byte unit at offset 4: 28 bits skipped from the top
    // plus a width of 4 use up all 32.
    state.Child(Die(TAG_MEMBER)
                    .Name("mode")
                    .FundType(FT_UNSIGNED_INTEGER)
                    .ByteSize(4)
                    .BitOffset(28)
                    .BitSize(4)
                    .Location(Loc().Const(4).Add()));
    Die phase(TAG_ENUMERATION);
    phase.Label("Phase").Name("Phase").ByteSize(2).Elements(2, {{"IDLE", 0}, {"RUN", 1}, {"STOP", 0x8000}});
    Die table(TAG_ARRAY);
    // Dimensions of 4, 3 and 2 elements, outermost first. Formats 0, 2 and 4 take Dim through
    // different branches: both bounds constant, the low bound in a location block, and a 4-byte
    // reference (0 here) in place of the index type's code.
    table.Label("Table").Subscripts(Subscr().Dim(0, 0, 3).Dim(2, 0, 2).Dim(4, 0, 1).ElementUserDef("State"));

    Die block(TAG_LEXICAL_BLOCK);
    block.LowPc(0x1010).HighPc(0x1020);
    block.Child(Die(TAG_LOCAL_VARIABLE).Name("i").FundType(FT_INTEGER).Location(Loc().Reg(2)));
    Die tick(TAG_GLOBAL_SUBROUTINE);
    tick.Name("tick").LowPc(0x1000).HighPc(0x1040).StartScope(4).FundType(FT_INTEGER);
    tick.Child(Die(TAG_FORMAL_PARAMETER)
                   .Name("state")
                   .ModUdType({MOD_POINTER_TO}, "State")
                   .Location(Loc().BaseReg(14).Const(8).Add()));
    tick.Child(Die(TAG_LOCAL_VARIABLE).Name("p").UserDefType("Phase").Location(Loc().BaseReg(14)));
    tick.Child(Die(TAG_LOCAL_VARIABLE).Name("calls").FundType(FT_INTEGER).Location(Loc().Addr(0x3000)));
    tick.Child(block);

    Die engine(TAG_COMPILE_UNIT);
    engine.Name("engine.c").Producer("Sample C 1.0");
    engine.Lines(LineTable{0x1000, {{10, 0, 0}, {11, 4, 4}, {14, 0, 0x10}, {20, 0, 0x3C}}});
    engine.Child(state).Child(phase).Child(table);
    engine.Child(Die(TAG_TYPEDEF).Name("state_t").UserDefType("State"));
    engine.Child(Die(TAG_GLOBAL_VARIABLE).Name("table").UserDefType("Table").Location(Loc().Addr(0x2000)));
    engine.Child(Die(TAG_GLOBAL_VARIABLE)
                     .Name("names")
                     .ModFundType({MOD_POINTER_TO, MOD_CONST, MOD_POINTER_TO}, FT_CHAR)
                     .Location(Loc().Addr(0x2100)));
    engine.Child(tick);

    Die helper(TAG_SUBROUTINE);
    helper.Name("helper").LowPc(0x1100).HighPc(0x1110).Prototyped();
    helper.Child(Die(TAG_FORMAL_PARAMETER).Name("x").FundType(0x9502).Location(Loc().Reg(9)));
    Die other(TAG_COMPILE_UNIT);
    other.Name("other.c").Producer("Sample C 1.0");
    // The first unit's table takes 8 + 10 * 4 = 48 bytes of ".line", so the stmt_list of this unit
    // is 48.
    other.Lines(LineTable{0x1100, {{3, 0, 0}, {4, 0, 8}}});
    other.Child(Die(TAG_GLOBAL_SUBROUTINE).Name("declared").Prototyped());
    other.Child(Die(TAG_POINTER).Name("vp"));
    other.Child(Die(TAG_SUBROUTINE_TYPE).Name("fn").FundType(FT_INTEGER));
    other.Child(helper);

    return Builder().Build({engine, other});
}

} // namespace dwarf1_build
