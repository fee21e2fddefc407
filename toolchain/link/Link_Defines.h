#pragma once
// The defines header that host-CPU driver code compiles against: the addresses, types and sizes of the
// link's data, the entry-table settings of each eTPU class and the texts the sources exported. Every
// name comes from one rule over a fixed table of name parts, which the host-interface macros share.

#include <cstdint>
#include <cstdio>
#include <string>

class ETpuLinker;
class SymbolType;
struct Link_Process;

struct LinkDataRow {
    int32_t id;
    const char* comment;
    const char* usage; // one %s, the generated name
    const char* namePart;
    uint8_t dropPart2; // part 2 is left out when it equals part 1
};

struct LinkDataTable {
    const LinkDataRow* rows;
    int32_t count;
};

extern const LinkDataTable g_autoHeaderTable;

// Per size in bytes, the row ids of a scalar channel, global and engine variable; 8-bit first.
struct Auto_Size_Class {
    int32_t size, channelId, globalId, engineId;
};
inline constexpr Auto_Size_Class kAutoSizeClasses[4] = {
    {1, 11, 25, 42}, {2, 10, 24, 41}, {3, 9, 23, 40}, {4, 8, 22, 39}};

// The row of an id; a missing one is a fatal internal diagnostic.
const LinkDataRow& AutoDefineRow(int32_t id);

// The generated name of a row; a null or empty part is left out.
std::string BuildAutoDefineName(const std::string& mnemonic, int32_t id, const char* part1 = nullptr,
                                const char* part2 = nullptr, const char* part3 = nullptr,
                                const char* part4 = nullptr);

// The define writers count the characters they failed to write in the sink, so that a full disk fails
// the writer that filled it. Without a file they only give the name.
struct Define_Sink {
    FILE* file = nullptr;
    std::string mnemonic = "_";
    bool failed = false;
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

struct Define_Parts {
    const char* p1 = nullptr;
    const char* p2 = nullptr;
    const char* p3 = nullptr;
    const char* p4 = nullptr;
};

std::string WriteAutoDefineValue(Define_Sink& out, int32_t id, int32_t value, const Define_Parts& parts,
                                 bool noComment, bool noBlankLine);
std::string WriteAutoDefineText(Define_Sink& out, int32_t id, const char* value, const Define_Parts& parts,
                                bool noComment, bool noBlankLine);
// The LENGTH, STRIDE and BITLENGTH defines of each array level; a level of 0 elements has no STRIDE.
void WriteArrayDimensionDefines(Define_Sink& out, int32_t id, const char* owner, const char* prefix,
                                const char* name, const SymbolType* arrayType);

// The type-name text of a type, or null when the table has none.
const char* GetAutoDefineTypeName(const SymbolType* type);

// The guard of a header path: the mnemonic, "_AUTO_", the file name without directory and extension
// with every character that cannot stand in an identifier made "_", and "_H__".
std::string AutoDefinesGuard(const std::string& mnemonic, const char* path);

// The JUMP_TABLE defines of one class's jump tables and the CONSTANT_TABLE_ADDR defines of every
// constant table, from the Dispatch Start tags of the atom chain.
void WriteJumpTableDefines(Link_Process& process, Define_Sink& out, const char* className);
void WriteConstantTableDefines(Link_Process& process, Define_Sink& out);

struct Defines_Values {
    uint32_t miscValue = 0;
    uint32_t scmOffOpcode = 0;
    int32_t initDataStart = 0;
    bool stackKnown = false; // the stack size and its block are written only when known
    int32_t stackSize = 0;
};

// 0, or 1 after error 59585 when the file cannot be opened or written.
int32_t WriteDefinesHeader(Link_Process& process, const char* path, const Defines_Values& values);
