#pragma once
// The import of a legacy executable (a COD file of the older eTPU C compiler, or an ELF file) with
// -imp=: its code becomes atoms of the chain between ".COD Start" and ".COD Stop" tags, with the
// functions, blocks, labels and thread entries of its debug information, and its entry vectors become
// entries of the entry-table registry, so that new objects link around it.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/Code_Load_Target.h"

class ETpuLinker;
class Optimizer;
class SymbolTableManager;
class Top_File_Parser;
struct Link_Process;
struct Link_Run;

inline constexpr int32_t kLinkMsgCodNotLoaded = 51211;
inline constexpr int32_t kLinkMsgCodEntriesRefused = 51212;
inline constexpr int32_t kLinkMsgCodUnsupportedVersion = 51651;
inline constexpr int32_t kLinkMsgCodEntryTableNotAtZero = 60049;
// The producer text of the one supported compiler, and its version.
inline constexpr const char* kCodProducerFormat = "Byte Craft COD, BCLETPUC, %d.%d.%d.%d";
inline constexpr std::array<int32_t, 4> kCodSupportedVersion = {1, 0, 7, 55};

// What the readers load into: an eTPU target (type 3) that keeps the code, data and entry-table blocks
// of the executable, the entry-table type of each function, the compiler target and the file type, and
// reads and writes the linker's symbol tables.
class Link_Load_Target : public Code_Load_Target {
public:
    struct Block {
        int32_t kind = 0;
        uint32_t start = 0;
        std::vector<uint8_t> bytes;
    };

    explicit Link_Load_Target(SymbolTableManager& symbols);

    int32_t GetTargetType() override { return 3; }
    SymbolTableManager& GetSymbolTables() override { return m_symbols; }
    void AddCodeBlock(const uint8_t* bytes, int32_t length, int32_t space, uint32_t address,
                      int32_t kind) override;
    int32_t SetWordFlags(uint32_t, bool, bool, bool) override { return 0; }
    int32_t SetEntryTable(uint32_t base, int32_t function, bool isStandard) override;
    int32_t GetCodeBlockKind(uint32_t address) const override;
    void SetFileType(const char* text) override { m_fileType = text ? text : ""; }
    const char* GetFileType() const override { return m_fileType.c_str(); }
    void SetLoadWarning(const char* text) override { m_loadWarning = text ? text : ""; }
    void ClearLoadWarning() override { m_loadWarning.clear(); }
    int32_t SetCompilerTarget(int32_t index) override;
    void SetCodeSignature(uint32_t) override {}
    int32_t GetEntryTableType(int32_t function) const override;
    uint32_t GetEntryTableBase() const override { return m_entryBase; }

    const std::vector<Block>& Blocks() const { return m_blocks; }
    void FreeBlocks() { m_blocks.clear(); }
    const std::string& LoadWarning() const { return m_loadWarning; }
    int32_t CompilerTarget() const { return m_compilerTarget; }

private:
    SymbolTableManager& m_symbols;
    std::vector<Block> m_blocks;
    std::array<int32_t, 32> m_entryTypes;
    uint32_t m_entryBase = 0;
    std::string m_fileType;
    std::string m_loadWarning;
    int32_t m_compilerTarget = 0;
};

// Makes a reader on the target; the import offers the file to each in turn.
using Cod_Reader_Factory = std::function<std::unique_ptr<Top_File_Parser>(Code_Load_Target&)>;
// The COD reader, then the ELF reader.
std::vector<Cod_Reader_Factory> DefaultCodReaders();

struct Cod_Import_Request {
    const char* path = nullptr;
    int32_t dataStart = 0; // the global data range left to compiled code
    int32_t dataEnd = 0x400;
    bool noOptimization = false;
};

// 0, or 1 after reporting. The entry position is the byte address of the first imported opcode, -1
// until one is imported.
int32_t ImportCodFile(Link_Process& process, const Cod_Import_Request& request, int32_t& entryPosition,
                      const std::vector<Cod_Reader_Factory>& readers = DefaultCodReaders());

// The import as the entry runs it.
int32_t ImportCodPass(Link_Run& run);
