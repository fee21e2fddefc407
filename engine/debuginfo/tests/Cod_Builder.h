/*
 * Assembles a COD image in memory as a list of zero-filled 512-byte blocks and saves it to disk.
 * Block 0 exists from the start, and the code and table adders append blocks behind it. Positions
 * are counted from a base block, the directory's own: Code stores its position in the Directory
 * itself, while the table adders return a Range that the caller must store in the matching field.
 * Directory_At copies the fields out as they stand, so it has to come after everything the
 * directory refers to.
 */
#pragma once
// COD files built block by block for the reader's tests: directories, code blocks, file-name tables and
// tables of records packed into 512-byte blocks. Directory, line and message fields are written least
// significant byte first, symbol values most significant first.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace cod_build {

using Bytes = std::vector<uint8_t>;
constexpr size_t kBlock = 512;

// Bits above the low 16 are dropped, which lets Put32 pass its whole value for the lower half.
inline void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

inline void Append16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void AppendBig32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<uint8_t>(v >> shift));
}

// One count byte, then the characters without a terminator. The text must fit the field and stay
// within 255 characters, as the copy is not clipped.
inline void PutCounted(uint8_t* field, const std::string& text) {
    field[0] = static_cast<uint8_t>(text.size());
    std::memcpy(field + 1, text.data(), text.size());
}

// First and last block of a table, counted from its directory.
struct Range {
    uint16_t first = 0;
    uint16_t last = 0;
};

struct Directory {
    std::string compiler = "BCLETPUC";
    std::string processor = "ETPU";
    std::string version = "V2.1";
    uint8_t addressSize = 2;
    uint16_t codType = 1;
    uint16_t page = 0;
    uint16_t next = 0;
    uint16_t codeIndex[128] = {};
    Range fileNames, lines, longSymbols, messages, scopedSymbols, longFileNames;

    // The offsets bound the texts: compiler has bytes 350 to 361, so 11 characters after its
    // count, and processor 453 to 461, so 8. Bytes not assigned here keep what the block held.
    void WriteTo(uint8_t* b) const {
        for (int i = 0; i < 128; ++i)
            Put16(b + 2 * i, codeIndex[i]);
        PutCounted(b + 256, "main.c");
        PutCounted(b + 320, "1/1/07");
        PutCounted(b + 330, version);
        PutCounted(b + 350, compiler);
        PutCounted(b + 362, "notice");
        auto range = [b](size_t at, Range r) {
            Put16(b + at, r.first);
            Put16(b + at + 2, r.last);
        };
        range(430, fileNames);
        range(434, lines);
        b[438] = addressSize;
        Put16(b + 439, page);
        Put16(b + 441, next);
        Put16(b + 451, codType);
        PutCounted(b + 453, processor);
        range(462, longSymbols);
        range(466, messages);
        range(470, scopedSymbols);
        range(478, longFileNames);
    }
};

struct Line {
    uint8_t file;
    uint8_t flags;
    uint16_t line;
    uint16_t address;
};

inline Bytes LongSymbol(const std::string& name, uint16_t code, uint32_t value) {
    // Braces give one element holding the count; parentheses would give that many zero bytes.
    Bytes b{static_cast<uint8_t>(name.size())};
    b.insert(b.end(), name.begin(), name.end());
    Append16(b, code);
    AppendBig32(b, value);
    return b;
}

// A scoped record is a long one; a scope has two addresses instead of the code and value.
inline Bytes Scope(uint32_t start, uint32_t end) {
    Bytes b{7};
    const std::string name = "__LOCAL";
    b.insert(b.end(), name.begin(), name.end());
    AppendBig32(b, start);
    AppendBig32(b, end);
    return b;
}

inline Bytes Message(uint32_t address, char type, const std::string& text) {
    Bytes b(4);
    Put32(b.data(), address);
    b.push_back(static_cast<uint8_t>(type));
    b.push_back(static_cast<uint8_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

class Cod_File {
public:
    Cod_File() { blocks.emplace_back(); }

    uint16_t AddBlock() {
        blocks.emplace_back();
        return static_cast<uint16_t>(blocks.size() - 1);
    }
    // Adding a block can move the others in memory, so the pointer is good only until the next
    // AddBlock.
    uint8_t* At(size_t block) { return blocks[block].data(); }

    // A code block for code-index word i of the directory at base.
    void Code(Directory& d, size_t base, int index, const Bytes& bytes) {
        // With the directory at block 3, code put in block 5 is stored as 2. Bytes past 512 are
        // cut off, and shorter code leaves zeros behind it.
        const uint16_t n = AddBlock();
        std::memcpy(At(n), bytes.data(), std::min(bytes.size(), kBlock));
        d.codeIndex[index] = static_cast<uint16_t>(n - base);
    }

    // Records packed into blocks as the reader walks them: a record never crosses a block's end.
    Range Records(const std::vector<Bytes>& records, size_t base, size_t room = kBlock) {
        Range r;
        // Starting as if full makes the first record open a block.
        size_t at = room;
        uint16_t n = 0;
        for (const Bytes& record : records) {
            // A record must not be longer than room, since its size is not checked again against
            // the fresh block.
            if (at + record.size() > room) {
                n = AddBlock();
                // 0 stands for not set yet: a block appended after the base is at distance 1 or
                // more.
                if (r.first == 0)
                    r.first = static_cast<uint16_t>(n - base);
                at = 0;
            }
            std::memcpy(At(n) + at, record.data(), record.size());
            at += record.size();
        }
        r.last = static_cast<uint16_t>(n - base);
        return r;
    }

    // Messages stop at byte 506 of a block.
    Range Messages(const std::vector<Bytes>& records, size_t base) { return Records(records, base, 506); }

    Range Lines(const std::vector<Line>& lines, size_t base) {
        std::vector<Bytes> records;
        for (const Line& l : lines) {
            Bytes b{l.file, l.flags};
            Append16(b, l.line);
            Append16(b, l.address);
            records.push_back(b);
        }
        // Line records take 6 bytes, so 85 fill the 510 and an 86th opens a second block.
        return Records(records, base, 510);
    }

    Range ShortNames(const std::vector<std::string>& names, size_t base) {
        std::vector<Bytes> records;
        for (const std::string& name : names) {
            // The count leaves room for 63 characters, and eight such records fill a block
            // exactly.
            Bytes b(64);
            PutCounted(b.data(), name);
            records.push_back(b);
        }
        return Records(records, base);
    }

    Range LongNames(const std::vector<std::string>& names, size_t base) {
        Range r;
        for (const std::string& name : names) {
            const uint16_t n = AddBlock();
            // A name takes a whole block: byte 0 stays zero, and the text follows without a count,
            // cut at 511 characters.
            std::memcpy(At(n) + 1, name.data(), std::min(name.size(), kBlock - 1));
            if (r.first == 0)
                r.first = static_cast<uint16_t>(n - base);
            r.last = static_cast<uint16_t>(n - base);
        }
        return r;
    }

    void Directory_At(size_t block, const Directory& d) { d.WriteTo(At(block)); }

    Bytes Image() const {
        Bytes out;
        for (const auto& b : blocks)
            out.insert(out.end(), b.begin(), b.end());
        return out;
    }

    bool Write(const std::string& path) const {
        const Bytes bytes = Image();
        // Binary mode stops Windows from widening line-feed bytes, which would shift the later
        // blocks. If the open fails, the write does nothing and the result is false.
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(f);
    }

    std::vector<std::array<uint8_t, kBlock>> blocks;
};

} // namespace cod_build
