/*
 * Builds synthetic DWARF 2 sections whose size grows with two counts, the units and the functions
 * in each. A unit is assembled as a tree of entries, its types first and then the variables and
 * functions that refer to them by label, while a line program is built beside it. The trees go
 * through the builder together at the end, and the line programs are then appended in unit order.
 * Two running values, the code address and the line-section offset, carry over from unit to unit
 * and must advance in step with what was emitted.
 */
#pragma once
// Debug information in the system's own eTPU conventions, of any size: a unit per source file with
// channel-frame parameters, engine-relative statics, register locals, structures, enumerations, arrays,
// an entry table and a line program whose rows fall partly into a block of entries.

#include "engine/debuginfo/tests/Dwarf_Builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dwarf_build {

inline Sections EtpuSample(int units, int functionsPerUnit) {
    std::vector<Unit> all;
    std::vector<std::vector<uint8_t>> programs;
    // Offset of the current unit's program in the joined line section: the sum of the sizes of the
    // programs before it, so unit 0 gets 0.
    uint32_t lineOffset = 0;
    uint32_t address = 0x1000;
    for (int u = 0; u < units; ++u) {
        const std::string file = "etpu_" + std::to_string(u) + ".c";
        const std::string p = "u" + std::to_string(u) + "_";
        Die unit(TAG_COMPILE_UNIT);
        unit.Str(AT_PRODUCER, "ZELT cc 1.0")
            .Name(file)
            .Str(AT_COMP_DIR, "/work")
            .Data4(AT_STMT_LIST, lineOffset);
        unit.Child(
            Die(TAG_BASE_TYPE).Label(p + "int").Name("int").Data1(AT_BYTE_SIZE, 3).Data1(AT_ENCODING, 5));
        unit.Child(Die(TAG_BASE_TYPE)
                       .Label(p + "fract")
                       .Name("fract24")
                       .Data1(AT_BYTE_SIZE, 3)
                       .Data1(AT_ENCODING, 0x80));
        Die s(TAG_STRUCTURE);
        s.Label(p + "s").Name("pair").Data1(AT_BYTE_SIZE, 8);
        s.Child(
            Die(TAG_MEMBER).Name("a").Type(p + "int").Block(AT_DATA_MEMBER_LOCATION, Expr().PlusUconst(0)));
        // DWARF 2 counts the bit offset from the most significant bit of the storage unit: in the
        // 3-byte int, offset 2 and size 3 cover bits 21 to 19, a right shift of 24 - 2 - 3 = 19.
        s.Child(Die(TAG_MEMBER)
                    .Name("f")
                    .Type(p + "int")
                    .Data1(AT_BIT_OFFSET, 2)
                    .Data1(AT_BIT_SIZE, 3)
                    .Block(AT_DATA_MEMBER_LOCATION, Expr().PlusUconst(4)));
        unit.Child(std::move(s));
        Die e(TAG_ENUMERATION);
        e.Label(p + "e").Name("state").Data1(AT_BYTE_SIZE, 1);
        e.Child(Die(TAG_ENUMERATOR).Name("OFF").Data1(AT_CONST_VALUE, 0))
            .Child(Die(TAG_ENUMERATOR).Name("ON").Data1(AT_CONST_VALUE, 1));
        unit.Child(std::move(e));
        // Upper bounds are inclusive, so bounds 1 and 2 describe 2 rows of 3 elements.
        Die a(TAG_ARRAY);
        a.Label(p + "a")
            .Type(p + "int")
            .Child(Die(TAG_SUBRANGE).Data1(AT_UPPER_BOUND, 1))
            .Child(Die(TAG_SUBRANGE).Data1(AT_UPPER_BOUND, 2));
        unit.Child(std::move(a));
        unit.Child(Die(TAG_POINTER).Label(p + "ptr").Type(p + "s"));
        unit.Child(Die(TAG_CONST_TYPE).Label(p + "ci").Type(p + "int"));
        unit.Child(
            Die(TAG_VARIABLE).Name(p + "table").Type(p + "a").Location(Expr().Addr(0x2000 + u * 0x40)));
        Die entries(TAG_ETPU_ENTRY_TABLE);
        entries.Name(p + "entries")
            .Location(Expr().Addr(0x0800 + (u % 32) * 64))
            .Block(AT_ETPU_FUNCTIONS, {uint8_t(u % 32)})
            .Data1(AT_ETPU_ENTRY_TYPE, u & 1);
        unit.Child(std::move(entries));

        LineProgram line;
        line.files = {file, "common.h"};
        // Comes before the functions so that addresses rise through the sequence, as DWARF
        // requires; 0x0800 is where the entry table of unit 0 starts.
        line.SetAddress(0x0800).Copy();
        for (int f = 0; f < functionsPerUnit; ++f) {
            const std::string name = p + "f" + std::to_string(f);
            Die fn(TAG_SUBPROGRAM);
            fn.Name(name)
                .Flag(AT_EXTERNAL)
                .Data1(AT_DECL_FILE, 1)
                .Addr(AT_LOW_PC, address)
                .Addr(AT_HIGH_PC, address + 0x40);
            fn.Block(AT_ETPU_FUNCTIONS, {uint8_t(f % 32)})
                .Block(AT_FRAME_BASE, Expr().Breg(31, 0))
                .Type(p + "int");
            fn.Child(Die(TAG_FORMAL_PARAMETER)
                         .Name("chan_param")
                         .Type(p + "int")
                         .Location(Expr().Breg(31, 4))
                         .Block(AT_ETPU_FUNCTIONS, {uint8_t(f % 32)}));
            fn.Child(Die(TAG_VARIABLE).Name("engine").Type(p + "ci").Location(Expr().Breg(30, 8)));
            fn.Child(Die(TAG_VARIABLE).Name("reg").Type(p + "fract").Location(Expr().Reg(1)));
            fn.Child(Die(TAG_VARIABLE).Name("frame").Type(p + "ptr").Location(Expr().Reg(17).PlusUconst(12)));
            Die block(TAG_LEXICAL_BLOCK);
            block.Addr(AT_LOW_PC, address + 8).Addr(AT_HIGH_PC, address + 0x20);
            block.Child(
                Die(TAG_VARIABLE).Name("inner").Type(p + "e").Location(Expr().Reg(31).PlusUconst(16)));
            block.Child(Die(TAG_LABEL).Name("again").Addr(AT_LOW_PC, address + 12));
            fn.Child(std::move(block));
            unit.Child(std::move(fn));
            line.SetAddress(address).AdvanceLine(10).Copy();
            // The remainder applies to r * 14 only, so the opcodes run 15, 29, 43 and so on up to
            // 113.
            for (int r = 0; r < 8; ++r)
                line.Op(static_cast<uint8_t>(10 + 5 + r * 14 % 200));
            // One row per function comes from the second file; file 1 is selected again so that
            // the next function's rows belong to the unit's source.
            line.SetFile(2).AdvancePc(4).Copy().SetFile(1);
            address += 0x40;
        }
        line.AdvancePc(4).EndSequence();
        programs.push_back(line.Build());
        lineOffset += static_cast<uint32_t>(programs.back().size());
        all.push_back({std::move(unit)});
    }
    Sections s = Builder().Build(all);
    for (const std::vector<uint8_t>& p : programs)
        s.line.insert(s.line.end(), p.begin(), p.end());
    return s;
}

} // namespace dwarf_build
