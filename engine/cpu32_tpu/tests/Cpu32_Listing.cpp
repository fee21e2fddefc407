/*
 * Turns one instruction's text, in objdump's syntax or in our disassembler's, into a common form
 * that can be compared as plain strings. ParseObjdump cuts a listing into instruction lines;
 * NormaliseObjdump and NormaliseOurs then split off the mnemonic, split the operands at top-level
 * commas and pass each to ObjdumpOperand or OurOperand. Those two must build the same tags
 * ("imm:", "disp:", "idx:", "pc:", "regs{") with the same number formats, so a change to one needs
 * the matching change in the other. No state is kept between calls.
 */
#include "Cpu32_Listing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

namespace cpu32_listing {

namespace {

std::string Trim(const std::string& s) {
    size_t a = 0;
    size_t b = s.size();
    // The cast matters: isspace is undefined for a negative char. A text of spaces alone ends with
    // a equal to b and gives an empty string.
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) {
        ++a;
    }
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) {
        --b;
    }
    return s.substr(a, b - a);
}

std::string Lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Splits at commas outside parentheses.
std::vector<std::string> SplitOperands(const std::string& s) {
    std::vector<std::string> parts;
    int depth = 0;
    std::string current;
    for (char c : s) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        }
        if (c == ',' && depth == 0) {
            parts.push_back(Trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    // An empty last part is dropped, while an empty part before a comma is kept. "(4,A0),D1" gives
    // "(4,A0)" and "D1", since the first comma is met at depth 1.
    if (!Trim(current).empty()) {
        parts.push_back(Trim(current));
    }
    return parts;
}

// Upper case without padding, so equal values give equal text however many digits the source had.
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}

uint32_t ParseHex(const std::string& s) {
    std::string digits = s;
    if (digits.rfind("0x", 0) == 0) {
        digits = digits.substr(2);
    }
    // objdump writes sign-extended displacements in 64 bits.
    if (digits.size() > 8) {
        // Only the low 32 bits count: "fffffffffffffffc" is cut to "fffffffc", which is -4 as a
        // 32-bit value.
        digits = digits.substr(digits.size() - 8);
    }
    return static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
}

// Takes decimal or 0x-prefixed hex, either with a minus sign, and wraps negatives to 32 bits:
// "-0x4" and "-4" both give 0xFFFFFFFC.
uint32_t ParseDecimal(const std::string& s) {
    if (s.rfind("0x", 0) == 0 || s.rfind("-0x", 0) == 0) {
        const bool negative = s[0] == '-';
        const uint32_t v = ParseHex(s.substr(negative ? 1 : 0));
        return negative ? 0u - v : v;
    }
    return static_cast<uint32_t>(std::strtoll(s.c_str(), nullptr, 10));
}

uint32_t SignExtend(uint32_t v, int bits) {
    // Full-width values return early, as a shift by 32 below would be undefined.
    if (bits >= 32) {
        return v;
    }
    const uint32_t sign = 1u << (bits - 1);
    v &= (1u << bits) - 1;
    // Flipping the sign bit and subtracting it again carries it upward: 0xFC with 8 bits becomes
    // 0x7C, less 0x80 is 0xFFFFFFFC. 0x7C becomes 0xFC and returns to 0x7C.
    return (v ^ sign) - sign;
}

// 0 to 15 for d0 to d7 and a0 to a7 in either syntax; -1 otherwise.
int RegisterIndex(std::string r) {
    r = Lower(r);
    if (!r.empty() && r[0] == '%') {
        r = r.substr(1);
    }
    // The frame and stack pointers are a6 and a7, so they take 8 + 6 and 8 + 7.
    if (r == "fp") {
        return 14;
    }
    if (r == "sp") {
        return 15;
    }
    if (r.size() == 2 && (r[0] == 'd' || r[0] == 'a') && r[1] >= '0' && r[1] <= '7') {
        return (r[0] == 'a' ? 8 : 0) + (r[1] - '0');
    }
    return -1;
}

std::string RegisterName(int index) {
    return std::string(index >= 8 ? "A" : "D") + std::to_string(index & 7);
}

// The set puts the registers in ascending order and merges duplicates, so the order in which a
// list was written has no effect. Registers 9 and 0 give "regs{D0 A1 }".
std::string ListOf(const std::set<int>& registers) {
    std::string text = "regs{";
    for (int r : registers) {
        text += RegisterName(r) + " ";
    }
    return text + "}";
}

// A letter other than b or w leaves the value at its full 32 bits.
uint32_t MaskOf(char size) {
    return size == 'b' ? 0xFFu : size == 'w' ? 0xFFFFu : 0xFFFFFFFFu;
}

// "%d1:w:2" or "D1.W*2" into "D1.w*2".
std::string IndexOf(const std::string& s) {
    std::string r = Lower(s);
    int reg = -1;
    // Size w and scale 1 hold when the text leaves them out, so "%d1" and "D1.W" both become
    // "D1.w*1".
    char size = 'w';
    int scale = 1;
    // A leading percent sign marks objdump's form, with colons between the parts; ours uses a dot
    // and a star.
    if (!r.empty() && r[0] == '%') {
        const size_t colon = r.find(':');
        reg = RegisterIndex(r.substr(0, colon));
        if (colon != std::string::npos) {
            size = r[colon + 1];
            const size_t second = r.find(':', colon + 1);
            if (second != std::string::npos) {
                scale = std::atoi(r.c_str() + second + 1);
            }
        }
    } else {
        const size_t dot = r.find('.');
        reg = RegisterIndex(r.substr(0, dot));
        if (dot != std::string::npos) {
            size = r[dot + 1];
            const size_t star = r.find('*');
            if (star != std::string::npos) {
                scale = std::atoi(r.c_str() + star + 1);
            }
        }
    }
    return RegisterName(reg) + "." + size + "*" + std::to_string(scale);
}

bool IsBranch(const std::string& m) {
    static const std::set<std::string> bases = {"bra", "bsr", "bhi", "bls", "bcc", "bcs", "bne", "beq",
                                                "bvc", "bvs", "bpl", "bmi", "bge", "blt", "bgt", "ble"};
    // Exactly four letters: a condition and a size. The bare "bcs" is refused, so the s that
    // belongs to its condition is not taken for a size.
    return m.size() == 4 && bases.count(m.substr(0, 3)) == 1;
}

std::string Join(const std::string& mnemonic, const std::vector<std::string>& operands) {
    std::string text = mnemonic;
    for (size_t i = 0; i < operands.size(); ++i) {
        text += (i == 0 ? " " : ",") + operands[i];
    }
    return text;
}

std::string ObjdumpOperand(std::string op, const std::string& mnemonic, uint32_t mask) {
    // Symbols after addresses are the tool's own annotation.
    for (size_t lt = op.find(" <"); lt != std::string::npos; lt = op.find(" <")) {
        const size_t gt = op.find('>', lt);
        op.erase(lt, gt == std::string::npos ? std::string::npos : gt - lt + 1);
    }
    op = Trim(op);
    const std::string lower = Lower(op);
    // The mask cuts an immediate to the operation's size, so signed and unsigned spellings meet:
    // "#-1" in a word instruction gives "imm:FFFF", as "#65535" does.
    if (op[0] == '#') {
        return "imm:" + Hex(ParseDecimal(op.substr(1)) & mask);
    }
    for (const char* name : {"ccr", "sr", "usp", "vbr", "sfc", "dfc"}) {
        if (lower == std::string("%") + name) {
            return name;
        }
    }
    const bool movem = mnemonic.rfind("movem", 0) == 0;
    // Operands with an @ are addresses and stay out. In a movem even a single register is a list,
    // as OurOperand treats it too; elsewhere a slash or a dash is needed.
    if (op[0] == '%' && op.find('@') == std::string::npos &&
        (movem || op.find('/') != std::string::npos || op.find('-') != std::string::npos)) {
        std::set<int> registers;
        std::stringstream items(op);
        std::string item;
        while (std::getline(items, item, '/')) {
            const size_t dash = item.find('-');
            const int first = RegisterIndex(item.substr(0, dash));
            const int last = dash == std::string::npos ? first : RegisterIndex(item.substr(dash + 1));
            // A name that RegisterIndex does not know gives -1 and adds nothing. "%d2-%d4" adds 2,
            // 3 and 4.
            for (int r = first; r <= last && r >= 0; ++r) {
                registers.insert(r);
            }
        }
        return ListOf(registers);
    }
    if (RegisterIndex(op) >= 0) {
        return RegisterName(RegisterIndex(op));
    }
    const size_t at = op.find('@');
    if (at != std::string::npos) {
        const std::string base = op.substr(0, at);
        const std::string rest = op.substr(at + 1);
        const bool pc = Lower(base) == "%pc";
        // The dash stands for an operand without a base register, the same mark OurOperand writes.
        const std::string baseName = base.empty() ? "-" : pc ? "PC" : RegisterName(RegisterIndex(base));
        if (rest.empty()) {
            return "(" + baseName + ")";
        }
        if (rest == "+") {
            return "(" + baseName + ")+";
        }
        if (rest == "-") {
            return "-(" + baseName + ")";
        }
        // Cuts off the surrounding parentheses before splitting: "(8,%d1:w:2)" gives "8" and
        // "%d1:w:2".
        const std::vector<std::string> inner = SplitOperands(rest.substr(1, rest.size() - 2));
        if (inner.size() == 1 && !pc && !base.empty()) {
            // A lone displacement is read as decimal, but one that comes with an index is read as
            // hex below. "%a0@(16)" gives "disp:A0:16" and "%a0@(10,%d1:w:2)" gives
            // "idx:A0:10:D1.w*2", both meaning sixteen.
            return "disp:" + baseName + ":" + std::to_string(static_cast<int32_t>(ParseDecimal(inner[0])));
        }
        if (pc) {
            // The number is taken as the target address itself, so no base is added here.
            // OurOperand has to add one.
            return inner.size() == 1 ? "pc:" + Hex(ParseHex(inner[0]))
                                     : "pcidx:" + Hex(ParseHex(inner[0])) + ":" + IndexOf(inner[1]);
        }
        if (inner.size() == 2) {
            return "idx:" + baseName + ":" + Hex(ParseHex(inner[0])) + ":" + IndexOf(inner[1]);
        }
        return "?" + op;
    }
    if (std::isxdigit(static_cast<unsigned char>(op[0]))) {
        // The breakpoint number comes without a #, so it would otherwise pass for an address.
        if (mnemonic == "bkpt") {
            return "imm:" + Hex(ParseDecimal(op));
        }
        return "addr:" + Hex(ParseHex(op));
    }
    // An operand that no rule matches keeps its text behind a question mark, so it stays visible
    // in the comparison.
    return "?" + op;
}

// "$hex" or "-decimal" (or a decimal) with the width its digits give.
uint32_t OurNumber(const std::string& s, int& bits) {
    if (!s.empty() && s[0] == '$') {
        const std::string digits = s.substr(1);
        // The digit count stands for the width, leading zeros included: "$FC" is 8 bits and
        // "$00FC" is 16. The caller's sign extension depends on it, giving -4 for the first and
        // 252 for the second.
        bits = digits.size() <= 2 ? 8 : digits.size() <= 4 ? 16 : 32;
        if (digits == "0") {
            bits = 32;
        }
        return static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
    }
    // Decimals carry their own sign, so they are reported as 32 bits wide and sign extension
    // leaves them alone.
    bits = 32;
    return static_cast<uint32_t>(std::strtol(s.c_str(), nullptr, 10));
}

// The tests run from special names to general address forms, and their order matters: the
// parenthesis handling at the end assumes that names, registers, lists, pairs, immediates and
// branch targets have already returned.
std::string OurOperand(const std::string& op, uint32_t address, uint32_t pcBase, uint32_t mask, bool movem) {
    if (op == "CCR" || op == "SR" || op == "USP" || op == "VBR" || op == "SFC" || op == "DFC") {
        return Lower(op);
    }
    if (op == "MULTIPLE") {
        return ListOf({});
    }
    // Lower-case d or a opens a register list, while a single register is in upper case; only a
    // movem makes a list of the latter. Lists here name each register, split at slashes, with no
    // ranges.
    if (op[0] == 'd' || op[0] == 'a' || (movem && RegisterIndex(op) >= 0)) {
        std::set<int> registers;
        std::stringstream items(op);
        std::string item;
        while (std::getline(items, item, '/')) {
            registers.insert(RegisterIndex(item));
        }
        return ListOf(registers);
    }
    if (RegisterIndex(op) >= 0) {
        return RegisterName(RegisterIndex(op));
    }
    // "D1:D2" gives "pair:D1:D2", the text NormaliseObjdump builds from two separate operands.
    if (op.size() == 5 && op[0] == 'D' && op[2] == ':') {
        return "pair:" + op.substr(0, 2) + ":" + op.substr(3);
    }
    if (op[0] == '#') {
        int bits = 32;
        const uint32_t v = OurNumber(op.substr(1), bits);
        return "imm:" + Hex(v & mask);
    }
    // The target is written relative to the instruction's own address. At 0x1000, "*+$10" gives
    // "addr:1010", and "*-16" wraps around in unsigned arithmetic to "addr:FF0".
    if (op[0] == '*') {
        int bits = 32;
        const std::string value = op.substr(1);
        const uint32_t distance = value[0] == '+' ? OurNumber(value.substr(1), bits)
                                                  : static_cast<uint32_t>(std::atoi(value.c_str()));
        return "addr:" + Hex(address + distance);
    }
    if (op[0] == '-' && op[1] == '(') {
        return "-(" + op.substr(2, op.size() - 3) + ")";
    }
    if (op.back() == '+') {
        return op;
    }
    const size_t close = op.rfind(')');
    const std::string inside = op.substr(1, close - 1);
    const std::string suffix = op.substr(close + 1);
    if (suffix == ".W" || suffix == ".L") {
        int bits = 32;
        uint32_t v = OurNumber(inside, bits);
        // A short absolute address is sign-extended by the processor: "($8000).W" means
        // 0xFFFF8000.
        if (suffix == ".W") {
            v = SignExtend(v, 16);
        }
        return "addr:" + Hex(v);
    }
    const std::vector<std::string> parts = SplitOperands(inside);
    if (parts.size() == 1 && RegisterIndex(parts[0]) >= 0) {
        return "(" + parts[0] + ")";
    }
    int bits = 32;
    const uint32_t raw = OurNumber(parts[0], bits);
    const uint32_t d = SignExtend(raw, bits);
    if (parts.size() == 2 && parts[1] == "PC") {
        return "pc:" + Hex(pcBase + d);
    }
    if (parts.size() == 2 && parts[1].find('.') == std::string::npos) {
        // Extends the raw value from 16 bits, not from the width of its digits: "($FC,A0)" is 252,
        // where d already holds -4.
        return "disp:" + parts[1] + ":" + std::to_string(static_cast<int32_t>(SignExtend(raw, 16)));
    }
    // A dot in the second part marks an index with a size, so there is no base register:
    // "(4,D1.W*2)" gives "idx:-:4:D1.w*2".
    if (parts.size() == 2) {
        return "idx:-:" + Hex(d) + ":" + IndexOf(parts[1]);
    }
    if (parts.size() == 3 && parts[1] == "PC") {
        return "pcidx:" + Hex(pcBase + d) + ":" + IndexOf(parts[2]);
    }
    if (parts.size() == 3) {
        return "idx:" + parts[1] + ":" + Hex(d) + ":" + IndexOf(parts[2]);
    }
    return "?" + op;
}

} // namespace

std::vector<Objdump_Line> ParseObjdump(const std::string& listing) {
    std::vector<Objdump_Line> lines;
    std::stringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        // "   10000:\t48e7 3c38      \tmoveml ..." with continuation lines of bytes only.
        const size_t colon = line.find(":\t");
        // Headings, symbol labels and blank lines lack the colon and tab or the leading space.
        if (colon == std::string::npos || line.empty() || line[0] != ' ') {
            continue;
        }
        const std::string address = Trim(line.substr(0, colon));
        if (address.empty() ||
            !std::all_of(address.begin(), address.end(), [](char c) { return std::isxdigit(c); })) {
            continue;
        }
        const std::string rest = line.substr(colon + 2);
        const size_t tab = rest.find('\t');
        const std::string bytes = Trim(rest.substr(0, tab));
        // Bytes come as groups of four digits with a space between: "48e7 3c38" has 9 characters,
        // (9 + 1) / 5 is 2 groups, hence 4 bytes.
        const int32_t count = static_cast<int32_t>((bytes.size() + 1) / 5) * 2;
        // Without a second tab the line carries on the bytes of the instruction before it, so its
        // count is added there. One that comes before any instruction is dropped.
        if (tab == std::string::npos) {
            if (!lines.empty()) {
                lines.back().length += count;
                lines.back().bytes += " " + bytes;
            }
            continue;
        }
        Objdump_Line entry;
        entry.address = ParseHex(address);
        entry.length = count;
        entry.bytes = bytes;
        entry.text = Trim(rest.substr(tab + 1));
        lines.push_back(entry);
    }
    return lines;
}

std::string NormaliseObjdump(const std::string& text) {
    const size_t space = text.find(' ');
    std::string mnemonic = Lower(text.substr(0, space));
    std::vector<std::string> operands =
        space == std::string::npos ? std::vector<std::string>{} : SplitOperands(text.substr(space + 1));
    // A short branch ends in s in objdump's syntax but in b in ours: "bras" becomes "brab".
    if (IsBranch(mnemonic) && mnemonic.back() == 's') {
        mnemonic.back() = 'b';
    }
    // Register pairs are written as two operands: the last two of a long multiply or divide, the first
    // two of a register table lookup.
    const bool longMulDiv =
        (mnemonic.rfind("mul", 0) == 0 || mnemonic.rfind("div", 0) == 0) && operands.size() == 3;
    const bool tablePair = mnemonic.rfind("tbl", 0) == 0 && operands.size() == 3;
    std::vector<std::string> shown;
    const char sizeLetter = mnemonic.empty() ? 'l' : mnemonic.back();
    const uint32_t mask = MaskOf(sizeLetter);
    for (const std::string& op : operands) {
        shown.push_back(ObjdumpOperand(op, mnemonic, mask));
    }
    if (longMulDiv || tablePair) {
        const size_t first = longMulDiv ? 1 : 0;
        if (longMulDiv && shown[1] == shown[2]) {
            // A remainder register equal to the quotient's: the quotient-only form.
            shown.erase(shown.begin() + 2);
            // The quotient-only form has a single l: "divsll" becomes "divsl". The length test
            // leaves "mulsl" and "divsl" whole.
            if (mnemonic.size() > 5 && mnemonic.back() == 'l' && mnemonic[mnemonic.size() - 2] == 'l') {
                mnemonic.pop_back();
            }
        } else {
            // The pair replaces its first operand and the second is erased: "#2,%d1,%d2" ends as
            // "imm:2,pair:D1:D2". A table lookup does the same from index 0.
            shown[first] = "pair:" + shown[first] + ":" + shown[first + 1];
            shown.erase(shown.begin() + static_cast<long>(first) + 1);
        }
    }
    return Join(mnemonic, shown);
}

std::string NormaliseOurs(const std::string& text, uint32_t address, uint32_t sourcePcBase,
                          uint32_t destinationPcBase) {
    const size_t space = text.find(' ');
    std::string mnemonic = Lower(text.substr(0, space));
    char sizeLetter = 'l';
    const size_t dot = mnemonic.find('.');
    if (dot != std::string::npos) {
        sizeLetter = mnemonic[dot + 1];
        // Only the dot goes, so "MOVE.W" ends as "movew", which is objdump's spelling.
        mnemonic.erase(dot, 1);
    }
    const uint32_t mask = dot == std::string::npos ? 0xFFFFFFFFu : MaskOf(sizeLetter);
    const bool movem = mnemonic.rfind("movem", 0) == 0;
    std::vector<std::string> shown;
    if (space != std::string::npos) {
        const std::vector<std::string> operands = SplitOperands(text.substr(space + 1));
        for (size_t i = 0; i < operands.size(); ++i) {
            if (!operands[i].empty()) {
                // A lone operand counts as the source. With two or more, the first takes the
                // source base and the others the destination base, as the extension words of a
                // second operand may lie further on.
                shown.push_back(OurOperand(operands[i], address,
                                           i == 0 && operands.size() > 1 ? sourcePcBase
                                           : operands.size() == 1        ? sourcePcBase
                                                                         : destinationPcBase,
                                           mask, movem));
            }
        }
    }
    return Join(mnemonic, shown);
}

} // namespace cpu32_listing
