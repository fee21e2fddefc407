/*
 * Runs a DWARF 2 line program as a small state machine and passes its rows to the line map of the
 * source file they belong to. Read checks the header, fills the parser's file-number map from the
 * header's file list and only then executes the opcodes, because rows find their SymbolTable
 * through that map. State holds the registers, which the two lambdas in Read restart and turn into
 * rows. Failures are reported through the parser's Fail with the offset of the unit's DIE.
 */
#include "engine/debuginfo/Dwarf2LineProgram.h"

#include "engine/debuginfo/BaseDwarfParser.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/DwarfCursor.h"
#include "engine/debuginfo/SymbolTable.h"

namespace {

enum : uint8_t {
    LNS_EXTENDED = 0,
    LNS_COPY = 1,
    LNS_ADVANCE_PC = 2,
    LNS_ADVANCE_LINE = 3,
    LNS_SET_FILE = 4,
    LNS_SET_COLUMN = 5,
    LNS_NEGATE_STMT = 6,
    LNS_SET_BASIC_BLOCK = 7,
    LNS_CONST_ADD_PC = 8,
    LNS_FIXED_ADVANCE_PC = 9,
};

enum : uint8_t { LNE_END_SEQUENCE = 1, LNE_SET_ADDRESS = 2, LNE_DEFINE_FILE = 3 };

struct State {
    uint32_t address = 0;
    uint32_t line = 1;
    uint32_t column = 0;
    bool isStmt = false;
    SymbolTable* file = nullptr;
};

} // namespace

bool Dwarf2LineProgram::Read(uint32_t offset, const char* compDir, uint32_t unitDie) {
    BaseDwarfParser& p = m_parser;
    const uint32_t size = p.LineSize();
    // Testing offset >= size first keeps size - offset from wrapping. The 4 bytes are those of the
    // length field read next.
    if (offset >= size || size - offset < 4)
        return p.Fail(unitDie, "the line program offset 0x%X lies beyond .debug_line", offset);
    DwarfCursor section(p.LineBytes(), p.LineBytes() + size);
    section.Seek(offset);
    const uint32_t length = section.U32();
    if (length > section.Remaining())
        return p.Fail(unitDie, "the line program at .debug_line offset 0x%X runs past its section", offset);
    // This cursor ends where the program ends, so no operand can be taken from the program that
    // follows in the section.
    DwarfCursor in(section.Position(), section.Position() + length);
    const uint16_t version = in.U16();
    // A version field that is cut off passes this test and is reported by the ok() check after the
    // fixed fields.
    if (in.ok() && version != 2)
        return p.Fail(unitDie,
                      "the line program at .debug_line offset 0x%X has version %u (only version 2 is read)",
                      offset, version);
    in.U32(); // header length: the fields follow in order anyway
    const uint8_t minimumLength = in.U8();
    const bool defaultIsStmt = in.U8() != 0;
    const int8_t lineBase = static_cast<int8_t>(in.U8());
    const uint8_t lineRange = in.U8();
    const uint8_t opcodeBase = in.U8();
    if (!in.ok())
        return p.Fail(unitDie, "the line program at .debug_line offset 0x%X ends inside its header", offset);
    // lineRange is a divisor below and opcodeBase - 1 is the size of the operand count array, so
    // neither may be 0.
    if (lineRange == 0 || opcodeBase == 0)
        return p.Fail(unitDie,
                      "the line program at .debug_line offset 0x%X has a line range or opcode base of 0",
                      offset);
    const uint8_t* operandCounts = in.Bytes(opcodeBase - 1u);
    uint32_t directories = 0;
    for (;;) {
        const char* name = in.Text();
        // An empty name closes the list. A null one also leaves the loop, and the ok() check after
        // the file list reports the cut-off header. Folder names are only counted and stepped
        // over.
        if (name == nullptr || *name == 0)
            break;
        if (++directories > MAX_NAMES)
            return p.Fail(unitDie, "the line program at .debug_line offset 0x%X lists more than %u folders",
                          offset, MAX_NAMES);
    }
    p.ClearFileMap();
    uint32_t files = 0;
    for (;;) {
        const char* name = in.Text();
        if (name == nullptr || *name == 0)
            break;
        if (++files > MAX_NAMES)
            return p.Fail(unitDie, "the line program at .debug_line offset 0x%X lists more than %u files",
                          offset, MAX_NAMES);
        // The folder index, modification time and file length are read only to reach the next
        // name.
        in.ULEB();
        in.ULEB();
        in.ULEB();
        if (!in.ok())
            break;
        // Files are numbered from 1 in list order, the numbering that LNS_SET_FILE refers to.
        p.SetFile(files, p.ResolveFile(name, compDir));
    }
    if (!in.ok())
        return p.Fail(unitDie, "the line program at .debug_line offset 0x%X ends inside its header", offset);

    Code_Load_Target& target = p.Target();
    SymbolTable* emptyName = nullptr;
    State s;
    // A sequence starts in file 1, or in no file when the header lists none.
    auto reset = [&] {
        s = State();
        s.isStmt = defaultIsStmt;
        s.file = files > 0 ? p.FileAt(1) : nullptr;
    };
    // Rows that come up while no file is set are dropped.
    auto row = [&] {
        if (s.file != nullptr)
            s.file->AddLine(s.line, s.address, static_cast<int16_t>(s.column),
                            target.GetCodeBlockKind(s.address) == LOAD_KIND_ENTRIES);
    };
    reset();
    while (!in.AtEnd()) {
        const uint8_t opcode = in.U8();
        if (opcode >= opcodeBase) {
            // One special opcode moves both address and line, then adds a row. With opcodeBase 10,
            // lineRange 14, lineBase -5 and minimumLength 1, opcode 75 gives adjusted 65: the
            // address grows by 65 / 14 = 4 and the line by -5 + 65 % 14 = 4.
            const uint32_t adjusted = opcode - opcodeBase;
            s.address += adjusted / lineRange * minimumLength;
            s.line += static_cast<uint32_t>(lineBase + static_cast<int32_t>(adjusted % lineRange));
            row();
            continue;
        }
        switch (opcode) {
        case LNS_EXTENDED: {
            const uint32_t extended = in.ULEB();
            if (!in.ok() || extended > in.Remaining())
                return p.Fail(unitDie,
                              "an extended line opcode runs past the line program at .debug_line offset 0x%X",
                              offset);
            if (extended == 0)
                break;
            // The operation gets a cursor of its own and the main one moves past it at once, so
            // unknown sub-opcodes and unread operands are skipped by the stated length.
            DwarfCursor op(in.Position(), in.Position() + extended);
            in.Skip(extended);
            const uint8_t sub = op.U8();
            if (sub == LNE_END_SEQUENCE) {
                reset();
            } else if (sub == LNE_SET_ADDRESS) {
                const uint32_t address = op.U32();
                if (!op.ok())
                    return p.Fail(unitDie,
                                  "a short set_address in the line program at .debug_line offset 0x%X",
                                  offset);
                s.address = address;
            } else if (sub == LNE_DEFINE_FILE) {
                const char* name = op.Text();
                if (name == nullptr)
                    return p.Fail(unitDie,
                                  "a short define_file in the line program at .debug_line offset 0x%X",
                                  offset);
                s.file = p.ResolveFile(name, compDir);
            }
            break;
        }
        case LNS_COPY:
            row();
            break;
        case LNS_ADVANCE_PC:
            s.address += in.ULEB() * minimumLength;
            break;
        case LNS_ADVANCE_LINE:
            // A negative step works through unsigned wrap-around: adding 0xFFFFFFFE takes 2 off
            // the line.
            s.line += static_cast<uint32_t>(in.SLEB());
            break;
        case LNS_SET_FILE: {
            const uint32_t n = in.ULEB();
            if (n == 0) {
                if (emptyName == nullptr)
                    emptyName = p.ResolveFile("", compDir);
                s.file = emptyName;
            } else {
                // A number past the header's list selects no file, which silences rows until
                // another file is set.
                s.file = n <= files ? p.FileAt(n) : nullptr;
            }
            break;
        }
        case LNS_SET_COLUMN:
            s.column = in.ULEB();
            break;
        case LNS_NEGATE_STMT:
            s.isStmt = !s.isStmt;
            break;
        case LNS_SET_BASIC_BLOCK:
            break;
        case LNS_CONST_ADD_PC:
            // This is the address step of special opcode 255 without its line change or row: with
            // opcodeBase 10, lineRange 14 and minimumLength 1 it is 245 / 14 = 17.
            s.address += (255u - opcodeBase) / lineRange * minimumLength;
            break;
        case LNS_FIXED_ADVANCE_PC:
            // The operand is a plain 16-bit value and, unlike LNS_ADVANCE_PC's, is not multiplied
            // by minimumLength.
            s.address += in.U16();
            break;
        default:
            // Opcodes this reader does not know are skipped by the operand counts the header gives.
            for (uint32_t n = operandCounts ? operandCounts[opcode - 1] : 0; n > 0; --n)
                in.ULEB();
            break;
        }
        if (!in.ok())
            return p.Fail(unitDie, "an operand runs past the line program at .debug_line offset 0x%X",
                          offset);
    }
    return true;
}
