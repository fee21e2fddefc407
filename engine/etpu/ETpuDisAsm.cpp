// The text of an eTPU microinstruction: every present field adds an item to one of four groups, each group
// prints as one or more lines, and the instruction's last item ends in two semicolons.

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/etpu/ETpuOpcode.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------------------------------------
// Formatting.

namespace {

// Works like vsnprintf: it writes at most size - 1 characters and a terminator and returns the
// length of the whole text. It handles the plain conversions itself; on anything else it drops its
// partial result and lets vsnprintf format everything again from the start.
int VFormatText(char* buffer, size_t size, const char* format, va_list args) {
    // The loop consumes args, so the fallback needs its own copy taken before the first va_arg.
    va_list again;
    va_copy(again, args);
    size_t n = 0; // the length the whole text would have
    // Counts a character even when it no longer fits, which gives the caller the full length. With
    // size 4 the text "abcdef" leaves "abc" in the buffer and n at 6. With size 0 nothing is
    // written.
    auto put = [&](char c) {
        if (n + 1 < size) {
            buffer[n] = c;
        }
        ++n;
    };
    // Digits come out lowest first and are then put in reverse. The do loop makes 0 print one
    // digit, and 16 places are ample for the 10 decimal digits of a 32-bit value.
    auto number = [&](uint32_t v, uint32_t base, const char* digits) {
        char reversed[16];
        int32_t count = 0;
        do {
            reversed[count++] = digits[v % base];
            v /= base;
        } while (v != 0);
        while (count > 0) {
            put(reversed[--count]);
        }
    };
    bool handled = true;
    // The test of handled comes first on purpose: after a format that ends in a lone '%', p has
    // moved past the terminator and must not be read.
    for (const char* p = format; handled && *p != '\0'; ++p) {
        if (*p != '%') {
            put(*p);
            continue;
        }
        const char* spec = p + 1;
        // A zero flag without a width changes nothing for a number, so "%0X" prints like "%X".
        // With a width, as in "%03X", the switch meets the digit and goes to the fallback.
        const bool zero = *spec == '0';
        if (zero) {
            ++spec;
        }
        switch (*spec) {
        case 's': {
            const char* text = zero ? nullptr : va_arg(args, const char*);
            // A null string, or a zero flag on %s, is left to vsnprintf.
            if (text == nullptr) {
                handled = false;
                break;
            }
            while (*text != '\0') {
                put(*text++);
            }
            break;
        }
        case 'c':
            if (zero) {
                handled = false;
                break;
            }
            put(static_cast<char>(va_arg(args, int)));
            break;
        case 'd': {
            const int v = va_arg(args, int);
            if (v < 0) {
                put('-');
            }
            // Negating in unsigned arithmetic also works for the lowest int, whose positive value
            // does not fit an int: -2147483648 prints its sign and then 2147483648.
            number(v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v), 10, "0123456789");
            break;
        }
        case 'u':
            number(va_arg(args, unsigned), 10, "0123456789");
            break;
        case 'x':
            number(va_arg(args, unsigned), 16, "0123456789abcdef");
            break;
        case 'X':
            number(va_arg(args, unsigned), 16, "0123456789ABCDEF");
            break;
        case '%':
            if (zero) {
                handled = false;
                break;
            }
            put('%');
            break;
        default:
            handled = false;
            break;
        }
        p = spec;
    }
    int result = 0;
    if (handled) {
        if (size != 0) {
            // A text that fits is ended at n, a longer one at the buffer's last byte.
            buffer[n < size ? n : size - 1] = '\0';
        }
        result = static_cast<int>(n);
    } else {
        result = std::vsnprintf(buffer, size, format, again);
    }
    va_end(again);
    return result;
}

} // namespace

// Takes the formats and gives the result of VFormatText. A result of size or more means that the
// text was cut.
int ETpuFormatText(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = VFormatText(buffer, size, format, args);
    va_end(args);
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// Text cursor.

void ETpuTextCursor::Append(const char* format, ...) {
    // A cursor without any room cannot even hold a terminator, so the append is noted as cut and
    // m_text is not touched.
    if (m_size == 0) {
        m_cut = true;
        return;
    }
    va_list args;
    va_start(args, format);
    size_t room = m_size - m_length;
    int written = VFormatText(m_text + m_length, room, format, args);
    va_end(args);
    // After a formatting error the old end is restored, so a half-written piece does not show.
    if (written < 0) {
        m_text[m_length] = '\0';
        m_cut = true;
        return;
    }
    // A cut append keeps what fits. With 8 bytes and 5 used, room is 3: "abcd" leaves "ab", the
    // length becomes 7 and the terminator takes the last byte. The room then stays 1, so later
    // appends add nothing.
    if (static_cast<size_t>(written) >= room) {
        m_length = m_size - 1;
        m_cut = true;
    } else {
        m_length += static_cast<size_t>(written);
    }
}

void ETpuTextCursor::AppendText(const char* text) {
    // The text goes through "%s" so that a percent sign in it is not taken as a conversion.
    Append("%s", text != nullptr ? text : "");
}

namespace {

constexpr size_t kGroupLineSize = 1024;
constexpr int32_t kGroupLines = 5;
constexpr size_t kOperandSize = 256;
constexpr size_t kNameSize = kETpuMaxNameLength + 1;
// A group moves to its next line once its current line holds more than this.
constexpr size_t kWrapColumn = 130;

// The order of the table is the order in which the groups are printed, and an instruction's final
// double semicolon therefore lands in the last group here that has items.
struct GroupInfo {
    const char* label;
    int32_t group;
};
constexpr GroupInfo kGroups[] = {
    {"alu  ", EIG_ARITH},
    {"ram ", EIG_RAM},
    {"chan", EIG_CHANNEL},
    {"seq ", EIG_FLOW},
};

// The text arrays have no initial value; DisAsmChild must empty each line before it measures one.
// items counts what was added, and current is the line being filled, which moves forward only.
// comments[l] belongs to lines[l].
struct GroupText {
    char lines[kGroupLines][kGroupLineSize];
    char comments[kGroupLines][kGroupLineSize];
    int32_t items = 0;
    int32_t current = 0;
};

const ETpuTables& T() {
    // The static reference asks for the tables once, on the first call, and keeps them for later
    // calls.
    static const ETpuTables& tables = TheETpuTables();
    return tables;
}

// The text of a present field's value, or null when the field or its text is missing.
const char* PresentValueText(const ETpuOpcode& op, int32_t field) {
    int32_t value = 0;
    if (op.GetFieldValue(field, value) != 0) {
        return nullptr;
    }
    const ETpuValueEntry* entry = T().ValueEntry(value);
    return entry != nullptr ? entry->text : nullptr;
}

// A missing field reads as 0. Code that must tell a missing field from one with a value asks
// HasField or HasValue as well.
int32_t PresentValue(const ETpuOpcode& op, int32_t field) {
    int32_t value = 0;
    return op.GetFieldValue(field, value) == 0 ? value : 0;
}

// Copies a user's name, cut to the name limit.
void CopyName(const char* name, char* buffer) {
    // The buffer must have kNameSize bytes, since the size is not passed in.
    ETpuFormatText(buffer, kNameSize, "%s", name != nullptr ? name : "");
}

// The word of an opcode that has one; otherwise the disassembly was asked of an empty opcode.
uint32_t WordOf(const ETpuOpcode& op) {
    uint32_t word = 0;
    if (op.GetCrackedWord(word) != 0) {
        TheScreen().FatalInternalError("ETpuOpcode::DisAsmChild() called while not cracked", "");
    }
    return word;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Field text routines.

void ETpuOpcode::DisAsmArithText(ETpuTextCursor& out, ETpuTextCursor& /*comment*/,
                                 const ETpuLabelLookup* /*labels*/) const {
    // Builds one item of the form "condition destination = expression," followed by a flag item
    // when there is one. The A and B operands are turned into text first, with their casts,
    // inversion and carry, and the switch on the operation then joins them.
    const int32_t alu = PresentValue(*this, EIF_ALU);
    const bool mdu = IsMduOp();

    // This field holds either a condition or an operand size. A condition becomes the prefix here;
    // a size leaves the prefix empty and chooses the cast of the A operand further down.
    const char* condition = "";
    switch (PresentValue(*this, EIF_ASCE)) {
    case EIV_ASCE_IF_C1:
        condition = "if  cFlag then ";
        break;
    case EIV_ASCE_IF_C0:
        condition = "if !cFlag then ";
        break;
    case EIV_ASCE_IF_Z1:
        condition = "if  z then ";
        break;
    case EIV_ASCE_IF_Z0:
        condition = "if !z then ";
        break;
    case EIV_ASCE_IF_N1:
        condition = "if  n then ";
        break;
    default:
        break;
    }

    // Operations of the multiply and divide unit name mac as their destination and do not look at
    // the A-bus destination field.
    const char* destination = "mac";
    if (!mdu) {
        // Some reserved encodings crack without a destination; such a word in code memory must not end
        // the program, so it reads "???". A present destination without text is a table fault.
        if (!HasField(EIF_ABD)) {
            destination = "???";
        } else {
            destination = PresentValueText(*this, EIF_ABD);
            if (destination == nullptr) {
                TheScreen().FatalInternalError("Unable to lookup A-BUS-Destination string", "");
            }
        }
    }

    const char* aSource = PresentValueText(*this, EIF_ABS);
    if (aSource == nullptr) {
        TheScreen().FatalInternalError("Unable to lookup A-BUS-Source string", "");
    }
    char aText[kOperandSize];
    const int32_t asce = PresentValue(*this, EIF_ASCE);
    const bool isSigned = HasValue(EIV_SEXT_SIGNED);
    // Null means no cast. A signed operand gets one in any case, s24 when the field gives neither
    // 8 nor 16 bits. An unsigned operand gets one for those two sizes, so a condition in the field
    // adds no cast.
    const char* cast = nullptr;
    if (HasField(EIF_ASCE) || isSigned) {
        if (isSigned) {
            cast = asce == EIV_ASCE_SIZE8 ? "s8" : asce == EIV_ASCE_SIZE16 ? "s16" : "s24";
        } else if (asce == EIV_ASCE_SIZE8) {
            cast = "u8";
        } else if (asce == EIV_ASCE_SIZE16) {
            cast = "u16";
        }
    }
    if (cast != nullptr) {
        ETpuFormatText(aText, sizeof aText, "((%s) %s)", cast, aSource);
    } else {
        ETpuFormatText(aText, sizeof aText, "%s", aSource);
    }

    const bool immediate = HasImmediate();
    // An immediate is shown from the raw bits of the B source field, which otherwise select a
    // register whose name comes from the tables.
    const uint32_t immediateValue = immediate ? RawValue(EIF_BBS) : 0;
    char bPlain[kOperandSize];
    if (immediate) {
        ETpuFormatText(bPlain, sizeof bPlain, "0x%0X", immediateValue);
    } else {
        const char* bSource = PresentValueText(*this, EIF_BBS);
        if (bSource == nullptr) {
            TheScreen().FatalInternalError("Unable to lookup B-BUS-Source string", "");
        }
        ETpuFormatText(bPlain, sizeof bPlain, "%s", bSource);
    }

    // The B operand as the carry and inversion fields change it, and how it joins the A operand.
    const bool inverted = HasValue(EIV_BINV_INVERTED);
    const bool carry = HasValue(EIV_CIN_1);
    char bText[kOperandSize + 8];
    const char* join = "+";
    // In two's complement an inverted b equals -b-1, and the carry adds 1 to make it -b.
    // Operations 33 to 42 show the inversion as "~", the others as arithmetic, so operation 43
    // reads "a-b-1". The texts with a leading sign need no "+", hence the empty join.
    if (inverted && !carry) {
        if (alu >= 33 && alu <= 42) {
            ETpuFormatText(bText, sizeof bText, "~%s", bPlain);
        } else {
            ETpuFormatText(bText, sizeof bText, "-%s-1", bPlain);
        }
        join = "";
    } else if (inverted && carry && immediate) {
        ETpuFormatText(bText, sizeof bText, "max");
    } else if (inverted && carry) {
        ETpuFormatText(bText, sizeof bText, "-%s", bPlain);
        join = "";
    } else if (carry) {
        ETpuFormatText(bText, sizeof bText, "%s+1", bPlain);
    } else {
        ETpuFormatText(bText, sizeof bText, "%s", bPlain);
    }

    // Three operand sizes hold both operand texts and the operators between them; a longer text
    // would be cut, not written past the end.
    char expression[3 * kOperandSize];
    const char* shiftOperator = alu == 37 ? "<<" : alu == 38 ? ">>" : ">>R";
    switch (alu) {
    case 33:
    case 34:
    case 35:
        ETpuFormatText(expression, sizeof expression, "%s %s %s", aText,
                       alu == 33   ? "|"
                       : alu == 34 ? "^"
                                   : "&",
                       bText);
        break;
    case 36:
        ETpuFormatText(expression, sizeof expression, "%s.bit(%s) <<>> cFlag", aText, bText);
        break;
    case 37:
    case 38:
    case 39:
        // The shift distance is 2 to the power of b + 1. An immediate is worked out from its low
        // two bits, so 0, 1, 2 and 3 give 2, 4, 8 and 16. For a register the formula itself is
        // printed, with bPlain, because a carry does not change the distance and gets its own
        // remark.
        if (immediate) {
            ETpuFormatText(expression, sizeof expression, "%s %s %d", aText, shiftOperator,
                           1 << ((immediateValue & 3) + 1));
        } else if (carry) {
            ETpuFormatText(expression, sizeof expression, "%s %s (2^^(%s+ [!!!CIN ASSERTION IGNORED!!!]+1))",
                           aText, shiftOperator, bPlain);
        } else {
            ETpuFormatText(expression, sizeof expression, "%s %s (2^^(%s+1))", aText, shiftOperator, bPlain);
        }
        break;
    case 40:
        ETpuFormatText(expression, sizeof expression, "|%s%s%s|", aText, join, bText);
        break;
    case 41:
    case 42:
        // Operation 41 reads "a | (1<<b)" and sets a bit; 42 reads "a & ~(1<<b)" and clears it.
        ETpuFormatText(expression, sizeof expression, "%s %s(1<<%s)", aText, alu == 41 ? "| " : "& ~", bText);
        break;
    case 43:
        ETpuFormatText(expression, sizeof expression, "%s%s%s", aText, join, bText);
        break;
    case 44:
        // This operation adds the carry flag itself, so the text is built from bPlain, without the
        // "+1" or "-1" that bText may hold. With inversion it becomes a subtraction of b and the
        // flag. The case of the immediate must be tested before the plain inversion, which would
        // catch it too.
        if (inverted && carry && immediate) {
            ETpuFormatText(expression, sizeof expression, "%s - max + cFlag", aText);
        } else if (inverted) {
            ETpuFormatText(expression, sizeof expression, "%s - %s - cFlag", aText, bPlain);
        } else {
            ETpuFormatText(expression, sizeof expression, "%s %s%s + cFlag", aText,
                           bPlain[0] != '\0' ? "+ " : "", bPlain);
        }
        break;
    case 45:
        ETpuFormatText(expression, sizeof expression, "(%s%s%s) << 1", aText, join, bText);
        break;
    case 46:
        ETpuFormatText(expression, sizeof expression, "(%s%s%s) >> 1", aText, join, bText);
        break;
    case 47:
        ETpuFormatText(expression, sizeof expression, "(%s%s%s) >>R 1", aText, join, bText);
        break;
    case 48:
    case 49:
    case 50:
        ETpuFormatText(expression, sizeof expression, "%s / ((%s) %s)", aText,
                       alu == 48   ? "u8"
                       : alu == 49 ? "u16"
                                   : "u24",
                       bText);
        break;
    case 51:
    case 52:
        ETpuFormatText(expression, sizeof expression, "(%s * ((%s) %s)) + mac", aText,
                       alu == 51 ? "s24" : "u24", bText);
        break;
    case 53:
    case 54:
    case 55:
    case 56:
    case 57:
    case 58: {
        // Indexed by alu - 53, so the six entries must stay in the order of the case labels: 56
        // gives index 3, "u8".
        static constexpr const char* kCasts[] = {"s8", "s16", "s24", "u8", "u16", "u24"};
        ETpuFormatText(expression, sizeof expression, "%s * ((%s) %s)", aText, kCasts[alu - 53], bText);
        break;
    }
    case 59:
    case 60:
    case 61:
    case 62: {
        static constexpr const char* kCasts[] = {"s8", "s16", "u8", "u16"};
        // The factor moves an 8-bit operand up by 16 bits and a 16-bit one by 8, so that either
        // ends at bit 23. Operation 62 reads "a * ((u16) b * (1<<8))".
        const int32_t scale = (alu == 59 || alu == 61) ? 16 : 8;
        // With a carry the B text can be a sum such as "b+1", and without the extra parentheses
        // the cast would seem to apply to b alone.
        if (carry) {
            ETpuFormatText(expression, sizeof expression, "%s * ((%s) (%s) * (1<<%d))", aText,
                           kCasts[alu - 59], bText, scale);
        } else {
            ETpuFormatText(expression, sizeof expression, "%s * ((%s) %s * (1<<%d))", aText, kCasts[alu - 59],
                           bText, scale);
        }
        break;
    }
    case 63:
    case 64:
    case 130:
    case 131:
    case 132:
    case 149:
    case 154:
    case 155:
    case 156:
    case 172:
    case 188:
        // The operator text of these comes from the tables, and the B operand is printed as the
        // raw immediate, which is 0 when the field holds no immediate.
        ETpuFormatText(expression, sizeof expression, "%s %s 0x%X", aText, T().ValueText(alu),
                       immediateValue);
        break;
    default:
        TheScreen().Warning("Invalid EIV_ALUOP_XXX or EIV_ALUOPI_XXX found", "");
        // The placeholder ends in a comma like other items, so DisAsmChild can still close the
        // line. The return leaves out destination and flags, which would make no sense without an
        // expression.
        out.Append(" %s,", "!!!INVALID ALU SUB INSTRUCTION!!!");
        return;
    }

    // The trailing comma matters: DisAsmChild turns the last one of a group into a semicolon.
    out.Append(" %s%s = %s,", condition, destination, expression);
    const char* flags = nullptr;
    if (HasField(EIF_CCS)) {
        flags = PresentValueText(*this, EIF_CCS);
    } else if (HasField(EIF_CCSV)) {
        flags = PresentValueText(*this, EIF_CCSV);
    }
    if (flags != nullptr) {
        out.Append(" %s,", flags);
    }
}

void ETpuOpcode::DisAsmRamText(ETpuTextCursor& out, ETpuTextCursor& comment,
                               const ETpuLabelLookup* /*labels*/) const {
    // Searched in this order, the first field present decides the form of the address. Should none
    // be there, addressField stays 0 and the address is made from diob instead.
    static constexpr int32_t kAddressFields[] = {EIF_AID_7_0, EIF_AID_6_0, EIF_AID_2_0, EIF_AID_6_0_ENGINE};
    int32_t addressField = 0;
    for (int32_t f : kAddressFields) {
        if (HasField(f)) {
            addressField = f;
            break;
        }
    }
    const int32_t size = PresentValue(*this, EIF_RSIZ);
    // Type, offset and register below are all chosen by the size, so a reserved one ends the item
    // before them.
    if (size == EIV_RSIZ_RESERVED) {
        out.Append(" %s", "[RESERVED! RSIZ==0x3];");
        return;
    }
    const char* type = HasField(EIF_RSIZ) ? T().ValueText(size) : "UX";
    // A 24-bit value fills the upper three byte addresses of its 32-bit word, so its address is
    // one higher. Raw value 3 gives 0xC for 32 bits and 0xD for 24.
    const uint32_t adjust = size == EIV_RSIZ_INT24 ? 1 : 0;
    const int32_t stc = PresentValue(*this, EIF_STC);

    char address[kOperandSize];
    const uint32_t raw = addressField != 0 ? RawValue(addressField) : 0;
    switch (addressField) {
    case EIF_AID_7_0:
        ETpuFormatText(address, sizeof address, "*((global %s *) 0x%X)", type, raw * 4 + adjust);
        break;
    case EIF_AID_2_0:
        // Three bits cannot exceed 7, so a larger value means that the field was cracked wrongly.
        // Past this check the address is channel-relative, like the seven-bit form.
        if (raw > 7) {
            TheScreen().FatalInternalError("Bad DisAsmPram(), CHAN_REL", "");
        }
        [[fallthrough]];
    case EIF_AID_6_0:
        ETpuFormatText(address, sizeof address, "*((channel %s *) 0x%X)", type, raw * 4 + adjust);
        break;
    case EIF_AID_6_0_ENGINE:
        ETpuFormatText(address, sizeof address, "*((engine %s *) 0x%X)", type, raw * 4 + adjust);
        break;
    default:
        if (HasField(EIF_STC)) {
            ETpuFormatText(address, sizeof address, "*((%s *) %s)", type,
                           stc == EIV_STC_POST_INC    ? "diob++"
                           : stc == EIV_STC_PRE_DEC   ? "--diob"
                           : stc == EIV_STC_NO_CHANGE ? "diob"
                                                      : "");
        } else {
            ETpuFormatText(address, sizeof address, "???");
        }
        break;
    }

    // A named RAM symbol stands for its address, which moves into the comment.
    char memory[kOperandSize];
    ETpuFormatText(memory, sizeof memory, "%s", address);
    const ETpuSymbolRef* symbol = addressField != 0 ? GetFieldSymbol(addressField) : nullptr;
    if (symbol != nullptr && !symbol->name.empty()) {
        char name[kNameSize];
        // Names of channel-relative symbols are demangled; global and engine names are shown as
        // they are.
        if (addressField == EIF_AID_6_0 || addressField == EIF_AID_2_0) {
            Text::DemangleToText(symbol->name.c_str(), name, sizeof name);
        } else {
            CopyName(symbol->name.c_str(), name);
        }
        ETpuFormatText(memory, sizeof memory, "%s", name);
        comment.AppendText(address);
    }

    const char* reg = "diob";
    // When diob is not the register, the size picks the part of p: all 32 bits, the top 8, or the
    // low 24 for the rest, a missing size included.
    if (!HasValue(EIV_PD_DIOB)) {
        reg = size == EIV_RSIZ_INT32 ? "p_31_0" : size == EIV_RSIZ_INT8 ? "p_31_24" : "p_23_0";
    }
    const bool read = HasValue(EIV_RW_READ);
    // Reading with this flag puts a zero into the register, so the memory text gives way to a
    // typed 0. The step of diob is still shown, because it happens without the access. When
    // writing, the zero takes the register's place. This must come after the symbol step, which
    // also fills memory.
    if (HasValue(EIV_ZRO_ZERO)) {
        if (read) {
            ETpuFormatText(memory, sizeof memory, "(%s) 0%s", type,
                           stc == EIV_STC_PRE_DEC    ? ", --diob"
                           : stc == EIV_STC_POST_INC ? ", diob++"
                                                     : "");
        } else {
            reg = " 0";
        }
    }
    if (read) {
        out.Append(" %s = %s,", reg, memory);
    } else {
        out.Append(" %s = %s,", memory, reg);
    }
}

void ETpuOpcode::DisAsmReservedSizeText(ETpuTextCursor& out, ETpuTextCursor& /*comment*/,
                                        const ETpuLabelLookup* /*labels*/) const {
    // Reports a reserved size in an instruction that has no other RAM field. With one,
    // DisAsmRamText prints its own remark and the same fault would be shown twice.
    if (!HasValue(EIV_RSIZ_RESERVED)) {
        return;
    }
    for (int32_t f : {EIF_STC, EIF_AID_7_0, EIF_AID_6_0, EIF_AID_2_0, EIF_AID_6_0_ENGINE}) {
        if (HasField(f)) {
            return; // the RAM item shows it
        }
    }
    out.Append(" %s", "[RESERVED! RSIZ==3],");
}

void ETpuOpcode::DisAsmSemaphoreText(ETpuTextCursor& out, ETpuTextCursor& /*comment*/,
                                     const ETpuLabelLookup* /*labels*/) const {
    // The semaphore's number is shown for a lock alone; any other value of the field reads as a
    // free.
    if (HasValue(EIV_FL_LOCK)) {
        out.Append(" lock semaphore %u,", RawValue(EIF_SMPR));
    } else {
        out.Append(" free semaphore,");
    }
}

void ETpuOpcode::DisAsmBranchText(ETpuTextCursor& out, ETpuTextCursor& /*comment*/,
                                  const ETpuLabelLookup* labels) const {
    // The field holds a word address and labels are kept by byte address, hence the factor of 4:
    // 0x10 becomes "addr_0x40" when no name is found.
    const uint32_t destination = RawValue(EIF_BAF_13_0) * 4;
    char label[kNameSize];
    // The order sets the priority: a placeholder asked for by the caller, the symbol attached to
    // the field, a label of the caller's table, and last the bare address.
    if (labels != nullptr && labels->PlaceholderDestinations()) {
        ETpuFormatText(label, sizeof label, "<dst>");
    } else if (GetFieldSymbolText(EIF_BAF_13_0, label, sizeof label) == 0) {
        // named by the tool chain
    } else if (labels != nullptr && labels->HasLabel(destination) &&
               labels->FindLabel(destination, label, sizeof label, true) == 0) {
        // named by the caller
    } else {
        ETpuFormatText(label, sizeof label, "addr_0x%X", destination);
    }
    out.AppendText(" ");
    // A condition that compares false with false holds in any case, so such a branch is printed
    // without its "if".
    if (!(HasValue(EIV_BCC_FALSE) && HasValue(EIV_BCF_FALSE))) {
        const char* bcc = PresentValueText(*this, EIF_BCC);
        const char* bcf = PresentValueText(*this, EIF_BCF);
        out.Append("if %s==%s then ", bcc != nullptr ? bcc : "", bcf != nullptr ? bcf : "");
    }
    const char* jump = PresentValueText(*this, EIF_JC);
    const char* flush = PresentValueText(*this, EIF_FLS);
    out.Append("%s %s, %s,", jump != nullptr ? jump : "", label, flush != nullptr ? flush : "");
}

void ETpuOpcode::DisAsmReturnText(ETpuTextCursor& out, ETpuTextCursor& /*comment*/,
                                  const ETpuLabelLookup* /*labels*/) const {
    // The RD field goes before RTN when the opcode has both. Values outside the switch add no
    // text, and DisAsmChild then counts no item for this routine.
    const int32_t value = PresentValue(*this, HasField(EIF_RD) ? EIF_RD : EIF_RTN);
    const char* text = nullptr;
    switch (value) {
    case EIV_RTN_RETURN:
    case EIV_RD_RETURN:
        text = "return";
        break;
    case EIV_RD_DISPATCH_JUMP:
        text = "goto ProgramCounter + p_31_24";
        break;
    case EIV_RD_DISPATCH_CALL:
        text = "call ProgramCounter + p_31_24";
        break;
    default:
        return;
    }
    // The flush part is left out when the opcode does not carry that field.
    out.Append(" %s%s,", text,
               HasValue(EIV_FLS_FLUSH)      ? ", flush"
               : HasValue(EIV_FLS_NO_FLUSH) ? ", no_flush"
                                            : "");
}

// The tables assign a text routine to a field, and this switch runs it. A routine that is new in
// the tables needs a case here, or its fields print nothing from it.
void ETpuOpcode::DisAsmFieldText(int32_t field, ETpuTextCursor& out, ETpuTextCursor& comment,
                                 const ETpuLabelLookup* labels) const {
    switch (T().FieldTextOp(field)) {
    case ETO_ARITH:
        DisAsmArithText(out, comment, labels);
        break;
    case ETO_RAM:
        DisAsmRamText(out, comment, labels);
        break;
    case ETO_RSIZ:
        DisAsmReservedSizeText(out, comment, labels);
        break;
    case ETO_SEMAPHORE:
        DisAsmSemaphoreText(out, comment, labels);
        break;
    case ETO_BRANCH:
        DisAsmBranchText(out, comment, labels);
        break;
    case ETO_RETURN:
        DisAsmReturnText(out, comment, labels);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Whole instructions.

int32_t ETpuOpcode::DisAsm(uint32_t word, char* const* lines, int32_t lineCount, char* formatName1,
                           char* formatName2, size_t lineSize, const ETpuLabelLookup* labels) {
    // A temporary opcode is cracked for this one word, so nothing of an earlier one can remain.
    // The result is the number of lines filled, at least 1.
    ETpuOpcode op;
    op.CrackOpcode(word, false);
    return op.DisAsmChild(lines, lineCount, formatName1, formatName2, lineSize, labels);
}

// Works in two passes. The first walks the fields of each group and collects items, each ending in
// a comma, in the group's own lines. The second copies the groups that have items to the caller's
// lines, adds labels and comments and sets the semicolons. Each of the caller's lines and both
// name buffers must have lineSize bytes; the names may be null.
int32_t ETpuOpcode::DisAsmChild(char* const* lines, int32_t lineCount, char* formatName1, char* formatName2,
                                size_t lineSize, const ETpuLabelLookup* labels) const {
    const uint32_t word = WordOf(*this);
    const ETpuTables& tables = T();

    // Four groups of five text and five comment lines of 1024 bytes take about 40 KB of stack.
    GroupText groups[std::size(kGroups)];
    for (size_t g = 0; g < std::size(kGroups); ++g) {
        GroupText& group = groups[g];
        for (int32_t l = 0; l < kGroupLines; ++l) {
            group.lines[l][0] = '\0';
            group.comments[l][0] = '\0';
        }
        // The RAM access has several fields and the flow its RTN or RD: each routine prints once.
        uint32_t routinesDone = 0;
        // The numbering of the fields decides the order of the items within a group.
        for (int32_t field = 1; field <= EIF_NOP; ++field) {
            if (!HasField(field) || tables.FieldGroup(field) != kGroups[g].group) {
                continue;
            }
            // Tested before an item is added, so an item is not split, and a line may run well
            // past 130 characters. The fifth line takes all that is left.
            if (std::strlen(group.lines[group.current]) > kWrapColumn && group.current < kGroupLines - 1) {
                ++group.current;
            }
            char* line = group.lines[group.current];
            size_t used = std::strlen(line);
            // The cursor starts at the end of the line, so its length counts what this field adds
            // and not what was there before.
            ETpuTextCursor out(line + used, kGroupLineSize - used);
            char* commentLine = group.comments[group.current];
            size_t commentUsed = std::strlen(commentLine);
            ETpuTextCursor comment(commentLine + commentUsed, kGroupLineSize - commentUsed);
            const int32_t routine = tables.FieldTextOp(field);
            // One bit for each routine, so routine numbers must stay below 32.
            if (routine != ETO_NONE && (routinesDone & (1u << routine)) == 0) {
                routinesDone |= 1u << routine;
                DisAsmFieldText(field, out, comment, labels);
                if (out.Length() != 0) {
                    ++group.items;
                }
            }
            // A field may have both a routine and a plain text; unless the tables suppress it, the
            // plain text follows as an item of its own.
            const char* text = PresentValueText(*this, field);
            if (text != nullptr && tables.FieldPlainTextSuppressed(field) == 0) {
                out.Append(" %s,", text);
                ++group.items;
            }
        }
    }

    if (lineCount < 1 || lineSize < 2) {
        TheScreen().FatalInternalError("Buffer too short, ETpuOpcode::DisAsm()", "");
    }
    // Lines that are not used below are left empty rather than with the caller's old text.
    for (int32_t l = 0; l < lineCount; ++l) {
        lines[l][0] = '\0';
    }
    int32_t count = 0;
    size_t lastItemEnd = 0; // position of the instruction's last separator in its line
    bool lastHasComment = false;
    for (size_t g = 0; g < std::size(kGroups); ++g) {
        GroupText& group = groups[g];
        if (group.items == 0) {
            continue;
        }
        int32_t lastLine = -1;
        for (int32_t l = 0; l < kGroupLines; ++l) {
            if (group.lines[l][0] != '\0') {
                lastLine = l;
            }
        }
        for (int32_t l = 0; l <= lastLine; ++l) {
            if (group.lines[l][0] == '\0') {
                continue;
            }
            if (count >= lineCount) {
                TheScreen().FatalInternalError("Buffer too short, ETpuOpcode::DisAsm()", "");
            }
            char* text = group.lines[l];
            size_t length = std::strlen(text);
            // Earlier lines of a group keep their comma to show that the group goes on; the last
            // one closes it.
            if (l == lastLine && length != 0 && text[length - 1] == ',') {
                text[length - 1] = ';';
            }
            const int32_t prefix =
                ETpuFormatText(lines[count], lineSize, "%s %s", l == 0 ? kGroups[g].label : "    ", text);
            // The text ends in its separator, so the last character's position is the separator's.
            // It is taken before the comment is added, because the final step needs the place
            // between the two.
            lastItemEnd = static_cast<size_t>(prefix) - 1;
            lastHasComment = group.comments[l][0] != '\0';
            int32_t total = prefix;
            if (lastHasComment) {
                total += ETpuFormatText(lines[count] + std::strlen(lines[count]),
                                        lineSize - std::strlen(lines[count]), "  // %s", group.comments[l]);
            }
            // Both calls return full lengths, so a cut line is noticed here: with a lineSize of
            // 80, 79 characters still fit and a total of 80 is refused.
            if (static_cast<size_t>(total) >= lineSize) {
                TheScreen().FatalInternalError("Buffer too short, ETpuOpcode::DisAsm()", "");
            }
            ++count;
        }
    }

    const char* formatName = tables.FormatNameOfOpcode(word);
    for (char* name : {formatName1, formatName2}) {
        if (name != nullptr) {
            ETpuFormatText(name, lineSize, "%s", formatName);
        }
    }

    // An instruction without items in any group still fills one line.
    if (count == 0) {
        ETpuFormatText(lines[0], lineSize, "nop;;");
        return 1;
    }

    // The instruction's last ';' is doubled, before the comment when one follows.
    char* last = lines[count - 1];
    size_t length = std::strlen(last);
    if (!lastHasComment) {
        // One more character and the terminator must fit behind the present text.
        if (length + 1 >= lineSize) {
            TheScreen().FatalInternalError("Buffer too short, ETpuOpcode::DisAsm()", "");
        }
        last[length] = ';';
        last[length + 1] = '\0';
    } else {
        // The first blank after the separator is one of the two before "//". Overwriting it
        // doubles the semicolon without making the line longer: ";  // x" becomes ";; // x".
        char* blank = std::strchr(last + lastItemEnd, ' ');
        if (blank != nullptr) {
            *blank = ';';
        }
    }
    return count;
}

// ---------------------------------------------------------------------------------------------------------
// Entry-table words.

namespace {

// One condition column: a binary HSR code, a value, or "any".
constexpr int8_t kAny = -1;

// The columns of one row of an entry table. Each holds 0, 1 or kAny, and kAny prints as "X".
struct EntryCondition {
    const char* hsr; // the whole HSR column text
    int8_t link;
    int8_t matchA;
    int8_t matchB;
    int8_t inputPin;
    int8_t flag1;
    int8_t flag0;
};

// The index must lie in 0 to 31, which DisAsmEntryWord checks. Entries 0 to 3 belong to HSR 1,
// entries 4 to 9 to HSR 2 to 7 in turn, and from 10 on HSR is 0 and link and matches decide.
EntryCondition StandardCondition(int32_t index) {
    static constexpr const char* kHsr[] = {"HSR==0b000", "HSR==0b001", "HSR==0b010", "HSR==0b011",
                                           "HSR==0b100", "HSR==0b101", "HSR==0b110", "HSR==0b111"};
    // The low two bits of the index count through pin and flag. This also works from entry 12 on,
    // as 12 is a multiple of 4: entry 18 takes row (18 - 12) / 4 = 1, link 0, matchA 1, matchB 0,
    // with pin 1 and flag 0.
    const int8_t pin = static_cast<int8_t>((index >> 1) & 1);
    const int8_t flag = static_cast<int8_t>(index & 1);
    if (index <= 3) {
        return {kHsr[1], kAny, kAny, kAny, pin, kAny, flag};
    }
    if (index <= 9) {
        return {kHsr[index - 2], kAny, kAny, kAny, kAny, kAny, kAny};
    }
    if (index <= 11) {
        return {kHsr[0], 1, 1, 1, kAny, kAny, flag};
    }
    if (index <= 27) {
        // Four entries each of (link, matchA, matchB) 001, 010, 011, 100.
        static constexpr int8_t kLinkMatch[4][3] = {{0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}};
        const int8_t* row = kLinkMatch[(index - 12) / 4];
        return {kHsr[0], row[0], row[1], row[2], pin, kAny, flag};
    }
    if (index <= 29) {
        return {kHsr[0], 1, 0, 1, kAny, kAny, flag};
    }
    return {kHsr[0], 1, 1, 0, kAny, kAny, flag};
}

EntryCondition AlternateCondition(int32_t index) {
    const int8_t pin = static_cast<int8_t>((index >> 1) & 1);
    const int8_t flag = static_cast<int8_t>(index & 1);
    if (index <= 3) {
        return {"HSR==2,3    ", kAny, kAny, kAny, pin, kAny, flag};
    }
    if (index == 4) {
        return {"HSR==1,4,5  ", kAny, kAny, kAny, kAny, kAny, kAny};
    }
    if (index == 5) {
        return {"HSR==6,7    ", kAny, kAny, kAny, kAny, kAny, kAny};
    }
    // In entries 6 and 7 the low bit stands for the input pin, not for a flag as in entries 0 to
    // 3.
    if (index <= 7) {
        return {"HSR==0b000", 1, 0, 0, flag, kAny, kAny};
    }
    // Eight entries each of (matchA, matchB) 10, 01, 11, counting InputPin, ChanFlag1, ChanFlag0.
    static constexpr int8_t kMatch[3][2] = {{1, 0}, {0, 1}, {1, 1}};
    // Entry 21 gives (21 - 8) / 8 = 1, so matchA is 0 and matchB 1. Its low three bits are 5,
    // which means pin 1, flag1 0 and flag0 1.
    const int8_t* match = kMatch[(index - 8) / 8];
    const int32_t count = index & 7;
    return {"HSR==0b000",
            kAny,
            match[0],
            match[1],
            static_cast<int8_t>((count >> 2) & 1),
            static_cast<int8_t>((count >> 1) & 1),
            static_cast<int8_t>(count & 1)};
}

const char* ColumnValue(int8_t value) {
    return value == kAny ? "X" : value == 0 ? "0" : "1";
}

} // namespace

int32_t ETpuOpcode::DisAsmEntryWord(uint32_t entryWord, int32_t entryIndex, int32_t line, char* text,
                                    size_t size, int32_t tableType) {
    if (entryIndex < 0 || entryIndex > 31 || (line != 0 && line != 1) || text == nullptr || size == 0) {
        return 1;
    }
    if (line == 0) {
        // The low 14 bits are a word address, bit 14 enables matches and bit 15 chooses which
        // parameters are loaded first. Word 0x4123 gives address 0x123 * 4 = 0x48C, matches
        // enabled, and the parameters at 0x0 and 0x5.
        ETpuFormatText(text, size, "%s Entry %d, Addr 0x%03X, %s, %s",
                       tableType == ETT_STANDARD    ? "Std"
                       : tableType == ETT_ALTERNATE ? "Alt"
                                                    : "???",
                       entryIndex, (entryWord & 0x3FFFu) << 2,
                       (entryWord & 0x4000u) != 0 ? "EnableMatches" : "DisableMatches",
                       (entryWord & 0x8000u) != 0
                           ? "p_31_0=*( (channel U32 *)  0x8), diob=*( (channel U24 *)  0xD)"
                           : "p_31_0=*( (channel U32 *)  0x0), diob=*( (channel U24 *)  0x5)");
        return 0;
    }
    if (tableType != ETT_STANDARD && tableType != ETT_ALTERNATE) {
        ETpuFormatText(text, size, "UNKNOWN ENTRY TABLE TYPE AND CONDITIONS");
        return 0;
    }
    // The index was checked above; both functions use it to reach into their tables without a test
    // of their own.
    const EntryCondition c =
        tableType == ETT_STANDARD ? StandardCondition(entryIndex) : AlternateCondition(entryIndex);
    ETpuFormatText(text, size,
                   "%s  Link==%s  matchA/TranB==%s  matchB/TranA==%s  InputPin==%s  ChanFlag1==%s  "
                   "ChanFlag0==%s",
                   c.hsr, ColumnValue(c.link), ColumnValue(c.matchA), ColumnValue(c.matchB),
                   ColumnValue(c.inputPin), ColumnValue(c.flag1), ColumnValue(c.flag0));
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Raw field dump.

void ETpuOpcode::GetFieldStr(char* buffer, size_t size, bool hideFormatFields) const {
    if (buffer == nullptr || size == 0) {
        TheScreen().FatalInternalError("Buffer Overrun, ETpuOpcode::GetFieldStr();", "");
    }
    const ETpuTables& tables = T();
    // The format found by cracking heads the dump unless one was forced, which then takes its
    // place.
    int32_t format = static_cast<int32_t>(RawValue(EIF_FORMAT_CRACKED));
    int32_t forced = 0;
    if (GetForcedFormat(forced) == 0) {
        format = forced;
    }
    ETpuTextCursor out(buffer, size);
    out.Append("%s, ", tables.LookupFormatStrMini(format));
    const char* separator = "";
    // Unlike the disassembly, the dump starts at field 0 and includes the fields of the format
    // itself, unless the caller hides them.
    for (int32_t field = 0; field < kETpuFieldCount; ++field) {
        if (!HasField(field) ||
            (hideFormatFields && (field == EIF_FORMAT_FORCED || field == EIF_FORMAT_CRACKED))) {
            continue;
        }
        char text[kNameSize + 16];
        const ETpuFieldSlot& slot = Slot(field);
        // The listed fields print the text of their value. The B source does so for a register but
        // shows an immediate's raw bits, and the branch address prefers its symbol's name. Any
        // other field is raw hexadecimal.
        switch (field) {
        case EIF_ABD:
        case EIF_ALU:
        case EIF_ABS:
        case EIF_T2ABD:
        case EIF_ALUOPI:
        case EIF_ALUOP:
        case EIF_SHF:
        case EIF_T4ABS:
        case EIF_T4BBS:
            ETpuFormatText(text, sizeof text, "%s", tables.ValueText(slot.value));
            break;
        case EIF_BBS:
            if (slot.value != EIV_BBS_IMM) {
                ETpuFormatText(text, sizeof text, "%s", tables.ValueText(slot.value));
            } else {
                ETpuFormatText(text, sizeof text, "0x%X", slot.raw);
            }
            break;
        case EIF_BAF_13_0:
            if (slot.symbol != nullptr && !slot.symbol->name.empty()) {
                CopyName(slot.symbol->name.c_str(), text);
            } else {
                ETpuFormatText(text, sizeof text, "0x%X", slot.raw);
            }
            break;
        default:
            ETpuFormatText(text, sizeof text, "0x%X", slot.raw);
            break;
        }
        out.Append("%s%s=%s", separator, tables.FieldName(field), text);
        separator = ", ";
    }
    // The text must leave one byte free besides the terminator: with a size of 10, 8 characters
    // pass, while 9 would fit but are refused like a cut text.
    if (out.WasCut() || out.Length() + 1 >= size) {
        TheScreen().FatalInternalError("Buffer Overrun, ETpuOpcode::GetFieldStr();", "");
    }
}
