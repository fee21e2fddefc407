/*
 * Records what a reader delivers while loading and answers the reader's queries from those same
 * records. Code blocks, word flags, entry tables and messages are appended in call order to public
 * vectors, which the tests then inspect. A debug message is always stored, and on the eTPU types
 * it also goes through ApplyEntryTableText, which can come back into SetEntryTable and
 * SetCodeSignature on the same object. A test sets the target type before loading, because that
 * choice is made when the message arrives.
 */
#pragma once
// A target record of the tests' own: it keeps what a reader leaves on it.

#include "common/File_Name.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/Entry_Table_Text.h"
#include "engine/debuginfo/SymbolTableManager.h"

#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace fake_load {

struct Block {
    std::vector<uint8_t> bytes;
    int32_t space;
    uint32_t address;
    int32_t kind;
};

class Fake_Load_Target : public Code_Load_Target {
public:
    int32_t GetTargetType() override { return type; }
    SymbolTableManager& GetSymbolTables() override { return symbols; }
    // The manager is destroyed and rebuilt in the same storage, so the reference from
    // GetSymbolTables still names the live manager afterwards. Pointers taken from the old
    // manager's contents must not be used after this call. The counter lets a test see whether a
    // load got this far.
    void NewSymbolTables() override {
        symbols.~SymbolTableManager();
        new (&symbols) SymbolTableManager();
        ++newSymbolTables;
    }
    void AddCodeBlock(const uint8_t* bytes, int32_t length, int32_t space, uint32_t address,
                      int32_t kind) override {
        // The bytes are copied, so the caller may reuse its buffer; a length of 0 stores an empty
        // block.
        blocks.push_back({std::vector<uint8_t>(bytes, bytes + length), space, address, kind});
    }
    int32_t SetWordFlags(uint32_t address, bool isCode, bool isFlow, bool isEntry) override {
        wordFlags.push_back({address, isCode, isFlow, isEntry});
        return 0;
    }
    int32_t SetEntryTable(uint32_t base, int32_t function, bool isStandard) override {
        entryTables.push_back({base, function, isStandard});
        return 0;
    }
    int32_t GetCodeBlockKind(uint32_t address) const override {
        for (const Block& b : blocks) {
            // The unsigned difference checks both ends at once. For 16 bytes at 0x10, address 0x1F
            // gives 0xF and matches, while 0x0C wraps to 0xFFFFFFFC and does not. Where blocks
            // overlap, the earliest one answers.
            if (address - b.address < b.bytes.size()) {
                return b.kind;
            }
        }
        return 0;
    }
    bool IsWordExecutable(uint32_t address) const override {
        bool code = false;
        // There is no early exit, so the latest flags set for an address win. The address must
        // match exactly, and a word never flagged is not executable.
        for (const Word_Flags& w : wordFlags) {
            if (w.address == address) {
                code = w.isCode;
            }
        }
        return code;
    }
    void InitMemory() override { ++initMemory; }
    int32_t SetMemoryConfig(int32_t kind, int32_t size) override {
        if (!hasMemoryConfig) {
            return 1;
        }
        memoryConfigs.push_back({kind, size});
        return 0;
    }
    int32_t GetMemoryConfig(int32_t& kind, int32_t& size) override {
        if (!hasMemoryConfig) {
            return 1;
        }
        // The list starts with one pair and the setter only appends, so there is a last element
        // unless a test empties the list itself.
        kind = memoryConfigs.back().first;
        size = memoryConfigs.back().second;
        return 0;
    }
    int32_t GetProgramPath(File_Name& program) const override {
        // With no path set the result is 1 and the caller's name is left untouched.
        return programPath.empty() ? 1 : program.set(programPath.c_str());
    }
    void SetFileType(const char* text) override { fileType = text; }
    const char* GetFileType() const override { return fileType.c_str(); }
    void SetLoadWarning(const char* text) override { warning = text; }
    void ClearLoadWarning() override { warning.clear(); }
    int32_t SetCompilerTarget(int32_t index) override {
        compilerTarget = index;
        return 0;
    }
    void SetCodeSignature(uint32_t value) override { signature = value; }
    // Kept; on an eTPU type also read as the eTPU targets read them.
    void ApplyDebugMessage(uint32_t address, char kind, const char* text) override {
        // The text becomes a std::string here, so it must not be null on this path.
        messages.push_back({address, kind, text});
        if (type == target_type::ETPU_SIM || type == target_type::ETPU_DBG || type == target_type::ETPU_TB) {
            ApplyEntryTableText(*this, kind, text);
        }
    }
    int32_t GetEntryTableType(int32_t function) const override {
        int32_t found = -1;
        // The last table recorded for the function decides: 0 for standard, 1 for alternate, -1
        // when there is none.
        for (const EntryTable& e : entryTables) {
            if (e.function == function) {
                found = e.isStandard ? 0 : 1;
            }
        }
        return found;
    }
    uint32_t GetEntryTableBase() const override { return entryTables.empty() ? 0 : entryTables.back().base; }

    // All bytes loaded, as address -> byte in load order (a later block overwrites).
    std::vector<std::pair<uint32_t, uint8_t>> Bytes() const {
        std::vector<std::pair<uint32_t, uint8_t>> out;
        for (const Block& b : blocks) {
            for (size_t i = 0; i < b.bytes.size(); ++i) {
                // Nothing is merged: an address loaded twice appears twice, the later byte further
                // back, so a caller assigning the pairs in order ends up with the later one.
                out.emplace_back(b.address + static_cast<uint32_t>(i), b.bytes[i]);
            }
        }
        return out;
    }

    struct EntryTable {
        uint32_t base;
        int32_t function;
        bool isStandard;
    };

    struct Word_Flags {
        uint32_t address;
        bool isCode, isFlow, isEntry;
        // Whole vectors of flags can be compared in one expectation.
        bool operator==(const Word_Flags&) const = default;
    };

    struct Message {
        uint32_t address;
        char kind;
        std::string text;
    };

    // The default is not an eTPU type, so messages are only recorded until a test chooses one.
    int32_t type = target_type::SIM12;
    std::vector<Message> messages;
    std::vector<Word_Flags> wordFlags;
    std::vector<EntryTable> entryTables;
    SymbolTableManager symbols;
    std::vector<Block> blocks;
    std::string fileType = "none";
    std::string warning;
    int32_t compilerTarget = -1;
    int32_t newSymbolTables = 0;
    int32_t initMemory = 0;
    // The TPU configurations set, the first the default; none kept when hasMemoryConfig is off.
    bool hasMemoryConfig = true;
    std::vector<std::pair<int32_t, int32_t>> memoryConfigs{{1, 2048}};
    std::string programPath;
    uint32_t signature = 0;
};

} // namespace fake_load
