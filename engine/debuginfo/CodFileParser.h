#pragma once
// The reader of the COD debug files of the Byte Craft eTPU C compiler: a chain of directories of
// 512-byte blocks that hold the code image, the file names, the line records, the global and the
// scoped symbol records and the compiler's debug messages. The directory block alone decides whether
// a file is one.
//
// Every record is read inside its block: a record whose fields run past the block ends that block's
// records. A file that the directory check took and that then proves malformed leaves a load warning
// naming the problem. What no table takes (function symbols no scope claims, scopes no scope adopts)
// goes with the reader.

#include "engine/debuginfo/Top_File_Parser.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class BaseTrans;
class ScopeBlock;
class Symbol;
class SymbolTable;
class SymbolType;

class CodFileParser : public Top_File_Parser {
public:
    static constexpr uint32_t BLOCK_SIZE = 512;
    static constexpr uint32_t IMAGE_SIZE = 0x20000; // two pages
    static constexpr int32_t BASE_TYPE_COUNT = 21;

    explicit CodFileParser(Code_Load_Target& target);
    int32_t ParseFile(const char* path, int32_t mode, int32_t& asmRowsPerLine) override;
    ~CodFileParser() override;

private:
    // A table's first and last block, both inclusive; first 0 = absent.
    struct Block_Range {
        uint16_t first = 0;
        uint16_t last = 0;
    };

    struct Directory {
        uint16_t codeIndex[128] = {};
        std::string version;
        std::string compiler;
        std::string processor;
        Block_Range fileNames;
        Block_Range lines;
        uint8_t addressSize = 0;
        uint16_t page = 0;
        uint16_t next = 0;
        uint16_t codType = 0;
        Block_Range longSymbols;
        Block_Range messages;
        Block_Range scopedSymbols;
        Block_Range longFileNames;
    };

    struct Line_Record {
        uint8_t file;
        uint8_t flags;
        uint16_t line;
        uint16_t address;
    };

    bool ReadBlock(uint32_t block);
    bool ParseDirectory();
    bool ReadCodeBlocks();
    bool ReadFileNames();
    bool ReadLineRecords(int32_t pass);
    bool ReadLongSymbols();
    bool ReadScopedSymbols();
    bool ReadMessages();
    void WriteImage();
    void MakeEntryTableSymbols(SymbolTable& table);

    bool Load();
    void MakeBaseTypes();
    void MakeLongSymbol(const char* name, uint16_t code, uint32_t value);
    void MakeScopedSymbol(const char* name, uint16_t code, uint32_t value);
    void ClassifyScopedSymbol(Symbol* symbol, uint32_t value);
    // The symbols and types both tables make alike.
    Symbol* RegisterSymbol(const char* name, uint32_t code);
    Symbol* AbsoluteSymbol(const char* name, SymbolType* type, uint32_t location);
    Symbol* ConstantSymbol(const char* name, uint32_t value);
    SymbolType* BitType(uint32_t code);
    SymbolType* ArrayType(uint32_t code);
    void PlaceScopes();
    // The register row of a COD register code on this target.
    int32_t RegisterRow(uint32_t code) const;
    SymbolType* NewType(uint32_t kind, SymbolTable& owner);
    uint32_t BigEndian32(const uint8_t* p) const;
    // Sets the load warning from the problem; always false.
    bool Malformed(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void CloseFile();

    FILE* m_file = nullptr;
    uint32_t m_base = 0;
    uint8_t m_block[BLOCK_SIZE] = {};
    Directory m_directory;
    std::unique_ptr<BaseTrans> m_trans;
    std::unique_ptr<uint8_t[]> m_image;
    std::unique_ptr<uint8_t[]> m_entryWords;
    uint32_t m_lowestLoaded = 0xFFFFFFFF;
    uint32_t m_loadedEnd = 0;
    uint32_t m_lowestMarked = 0xFFFFFFFF;
    uint32_t m_markedEnd = 0;
    std::vector<std::string> m_fileNames;
    std::vector<std::unique_ptr<Symbol>> m_functions;
    std::vector<std::unique_ptr<ScopeBlock>> m_scopes;
    ScopeBlock* m_currentScope = nullptr;
    SymbolTable* m_global = nullptr;
    SymbolType* m_baseTypes[BASE_TYPE_COUNT] = {};
    SymbolType* m_chanStruct = nullptr;
    bool m_etpuRegisters = false;
};
