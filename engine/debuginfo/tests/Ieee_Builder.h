#pragma once
// IEEE-695 modules laid out record by record: numbers, names and postfix expressions in the format's
// encodings, and the records the reader takes (module, sections, names, assignments, loads, types,
// blocks and attributes).

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace ieee_build {

using Bytes = std::vector<uint8_t>;

// A number in the fewest bytes.
inline Bytes Num(uint32_t v) {
    if (v <= 0x7F)
        return {uint8_t(v)};
    Bytes out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (!out.empty() || (v >> shift) != 0)
            out.push_back(uint8_t(v >> shift));
    out.insert(out.begin(), uint8_t(0x80 + out.size()));
    return out;
}

struct Module {
    Bytes bytes;

    Module& Raw(std::initializer_list<uint8_t> b) {
        bytes.insert(bytes.end(), b);
        return *this;
    }
    Module& Raw(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    Module& N(uint32_t v) { return Raw(Num(v)); }
    Module& Name(const std::string& s) {
        bytes.push_back(uint8_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }

    Module& Begin(const std::string& processor = "68332", const std::string& name = "m") {
        return Raw({0xE0}).Name(processor).Name(name);
    }
    Module& End() { return Raw({0xE1}); }
    Module& Nn(uint32_t n, const std::string& name) { return Raw({0xF0}).N(n).Name(name); }
    Module& Ni(uint32_t n, const std::string& name) { return Raw({0xE8}).N(n).Name(name); }
    // AS records with a one-number expression; letter 0xC9 I, 0xCC L, 0xCE N, 0xD0 P, 0xD3 S, 0xD7 W.
    Module& As(uint8_t letter, uint32_t n, uint32_t value) { return Raw({0xE2, letter}).N(n).N(value); }
    Module& AsExpr(uint8_t letter, uint32_t n, const Bytes& expression) {
        return Raw({0xE2, letter}).N(n).Raw(expression);
    }
    Module& At(uint32_t address) { return As(0xD0, 0, address); }
    Module& Ld(const Bytes& data) { return Raw({0xED}).N(uint32_t(data.size())).Raw(data); }
    Module& Re(uint32_t count) { return Raw({0xF7}).N(count); }
    Module& Sb(uint32_t n) { return Raw({0xE5}).N(n); }

    // TY n, CE m, letter, then the letter's numbers.
    Module& Ty(uint32_t slot, uint32_t localName, char letter, std::initializer_list<uint32_t> numbers = {}) {
        Raw({0xF2}).N(slot).Raw({0xCE}).N(localName).Raw({uint8_t(letter)});
        for (uint32_t v : numbers)
            N(v);
        return *this;
    }
    Module& Bb(uint32_t type, const std::string& name) { return Raw({0xF8}).N(type).N(0).Name(name); }
    Module& Function(const std::string& name, uint32_t typeIndex, uint32_t start) {
        return Raw({0xF8}).N(4).N(0).Name(name).N(0).N(typeIndex).N(start);
    }
    Module& Nested(uint32_t start) { return Raw({0xF8}).N(6).N(0).Name("").N(0).N(0).N(start); }
    Module& Source(const std::string& path) { return Raw({0xF8}).N(5).N(0).Name(path); }
    Module& Be() { return Raw({0xF9}); }
    Module& Be(uint32_t end) { return Raw({0xF9}).N(end); }
    // ATN n t a, and what follows.
    Module& Atn(uint32_t n, uint32_t type, uint32_t attribute, std::initializer_list<uint32_t> more = {}) {
        Raw({0xF1, 0xCE}).N(n).N(type).N(attribute);
        for (uint32_t v : more)
            N(v);
        return *this;
    }
    // In a source-file block: the line of the next ASN.
    Module& Line(uint32_t line) { return Raw({0xF1, 0xCE}).N(0).N(0).N(0).N(line).N(0); }
    Module& LineAt(uint32_t line, uint32_t address) { return Line(line).As(0xCE, 0, address); }
};

} // namespace ieee_build
