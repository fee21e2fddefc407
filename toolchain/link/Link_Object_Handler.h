#pragma once
// What the linker makes of the directives of its object files: the reader hands each one, in file
// order, to this handler, which builds atoms in the chain, entry-table entries, symbol tables and the
// requests that later passes check. Many directives only leave a value that a later one of the same
// group consumes: those are the pending values and the debug-symbol record.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/File_Name.h"
#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/fitting/Linker_Link.h"

class ETpuLinker;
class Optimizer;
class SymbolTable;

// The value of a directive that was never given.
inline constexpr int32_t kPendingAbsent = 2989;

class Pending_Values {
public:
    void SetPendingText(Eao_Word word, std::string text);
    void SetPendingValue(Eao_Word word, int32_t value);
    // Null when none was given.
    const std::string* GetPendingText(Eao_Word word) const;
    int32_t GetPendingValue(Eao_Word word) const;
    bool HasPendingValue(Eao_Word word) const;
    void Clear(Eao_Word word);

private:
    struct Node {
        bool hasText = false;
        bool hasValue = false;
        std::string text;
        int32_t value = kPendingAbsent;
    };
    std::array<Node, EAO_WORD_COUNT> m_nodes;
};

enum Record_Flag : uint32_t {
    RECORD_NAME = 0x1,
    RECORD_VALUE = 0x2,
    RECORD_STORAGE_CLASS = 0x4,
    RECORD_TYPE = 0x8,
    RECORD_SIZE = 0x10,
    RECORD_CLASS_NAME = 0x20,
    RECORD_TAG_NAME = 0x40,
    RECORD_ALIAS_NAME = 0x80,
    RECORD_BLOCK_BEGIN = 0x100,
    RECORD_FUNCTION_BEGIN = 0x200,
    RECORD_BLOCK_END = 0x400,
    RECORD_FUNCTION_END = 0x800,
    RECORD_END_OF_STRUCT = 0x1000,
    RECORD_INIT_BYTES = 0x2000,
    RECORD_INIT_REFERENCE = 0x4000,
    RECORD_DIMENSIONS = 0x8000,
    RECORD_VOLATILE = 0x10000,
    RECORD_CONST = 0x20000,
    RECORD_CAN_BE_REG_VAR = 0x40000,
    RECORD_OFFSET = 0x80000,
    RECORD_STACK_USAGE = 0x100000,
    RECORD_SCRATCHPAD_USAGE = 0x200000,
    RECORD_SCRATCHPAD = 0x400000,
    RECORD_ENGINE = 0x800000,
    RECORD_INIT_PIECES = 0x1000000,
    RECORD_ALIGN = 0x2000000,
    RECORD_VISIBILITY = 0x4000000,
};

inline constexpr size_t kRecordMaxInitBytes = 65536;
inline constexpr size_t kRecordMaxDimensions = 32;

enum Record_Piece_Kind : int32_t { PIECE_DATA = 10, PIECE_BIT_FIELD = 11, PIECE_REFERENCE = 56 };

struct Record_Init_Piece {
    int32_t kind = PIECE_DATA;
    // Data: size, offset, value. Reference: size, offset, added value. Bit field: the four in order.
    std::array<int32_t, 4> values{};
    std::string name; // the symbol of a reference
    bool operator==(const Record_Init_Piece&) const = default;
};

struct Debug_Symbol_Record {
    uint32_t flags = 0;
    std::string name, className, tagName, aliasName, initRefName;
    int32_t value = 0, storageClass = 0, type = 0, size = 0, offset = 0, stackUsage = 0, scratchpadUsage = 0,
            volatileWord = 0, constWord = 0, align = 0, visibility = 0, initRefOffset = 0;
    int32_t line = kPendingAbsent;
    std::vector<uint8_t> initBytes;
    std::vector<int32_t> dimensions;
    std::vector<Record_Init_Piece> pieces; // newest first
};

// The pending block kinds, as the tag types they add.
enum Record_Block_Kind : int32_t {
    BLOCK_NONE = 0,
    BLOCK_FUNCTION_BEGIN = 7,
    BLOCK_FUNCTION_END = 8,
    BLOCK_BEGIN = 10,
    BLOCK_END = 11,
};

inline constexpr int32_t kLinkMsgStop = 57608;
inline constexpr int32_t kLinkMsgNoObject = 44063;
inline constexpr int32_t kLinkMsgTooManyInitBytes = 57609;
inline constexpr int32_t kLinkMsgTooManyDimensions = 57610;
inline constexpr int32_t kLinkMsgBadEntryIndex = 57611;

class Link_Object_Handler : public Eao_Handler {
public:
    Link_Object_Handler(ETpuLinker& linker, Optimizer& optimizer);

    // Before each object file: its path (the folder resolves relative source names) and what one object
    // must not leave to the next.
    void BeginObject(const File_Name& path);

    void OnDirective(const Eao_Directive& directive) override;
    void OnStop(int32_t line, const char* detail) override;

    // Until the symbol merge exists, each finished record goes here; by default it is kept.
    std::function<void(const Debug_Symbol_Record&)> merge;
    std::vector<Debug_Symbol_Record> mergedRecords;

    Pending_Values pending;
    Debug_Symbol_Record record;
    // What the current object gave.
    std::string objectFolder;
    std::string compDir;
    std::string unitText;
    std::string producer;
    bool stripped = false;
    SymbolTable* firstTable = nullptr;
    SymbolTable* currentTable = nullptr;
    // Across the link.
    int32_t blockKind = BLOCK_NONE;
    bool sameChanFrameBase = false;
    bool sourceBreakAdded = false;
    std::string lastBreakFile;

private:
    void OnRecord(const Eao_Directive& d);
    void OnEntry(const Eao_Directive& d);
    void OnCode(const Eao_Directive& d);
    void OnRequest(const Eao_Directive& d);
    void EndRecord();
    void EndEntry();
    // The table of the path is looked up (as given, or resolved); the path always resolved is the pending
    // one.
    void SourceFile(const std::string& path, bool lookUp, bool tableAsGiven);
    void SettleFirstTable();
    void Target(const std::string& name);
    void Version(int32_t major, int32_t minor, const std::string& build);
    void Opcode(uint32_t word, bool forced);
    void Region(const std::string& kind, const std::string& name);
    void PragmaWrite(const std::string& text);
    void AddSourceBreak(const std::string& file);
    const std::string& PendingFile() const;
    int32_t PendingLine() const;
    // The path of a source name: a relative one against the folder.
    static std::string Resolve(const std::string& name, const std::string& folder);
    void Error(int32_t id, int32_t positionMode, const char* format, const char* argument);

    ETpuLinker& m_linker;
    Optimizer& m_optimizer;
    // The folder of the first table's path while it waits for the compilation folder.
    bool m_firstTableUnsettled = false;
    std::string m_firstTableName;
};
