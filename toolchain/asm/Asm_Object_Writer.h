#pragma once
// The assembler's .eao file from what the parse collected (Asm_Object): the header, the symbol records
// of the classes and labels, the code tags with the opcode blocks, the entry rows, and the position
// directives that keep .file and .line in step with each item.

#include <cstdint>
#include <string>

class BisonHelper;
class Eao_Writer;
class File_Name;

// One row of the object-kind table: what kind of label a record describes and how it is written.
struct Asm_Object_Kind_Row {
    int32_t kind;
    const char* name;
    bool debug;         // written to the debugging section
    uint32_t debugType; // its .type
};

extern const Asm_Object_Kind_Row g_vadezObjTable[9];

// The row whose kind differs from its index, or -1 when the table is in order.
int32_t FirstObjectKindOutOfOrder(const Asm_Object_Kind_Row* table = g_vadezObjTable);
// Fatal when a row of the table does not hold the kind of its index.
void CheckObjectKindTable(const Asm_Object_Kind_Row* table = g_vadezObjTable);

// Writes .file and .line for an item when its position changed. Line -3 stands for no line.
class Asm_Line_Directives {
public:
    explicit Asm_Line_Directives(std::string workingDirectory) : m_cwd(std::move(workingDirectory)) {}
    // 0, or 1 when the path cannot be written as a string of the object format.
    int32_t WriteLineDirective(Eao_Writer& writer, const File_Name& file, int32_t line, bool force);

private:
    // The file's path as the object writes it: relative to the working directory when it can be.
    const std::string& PathText(const File_Name& file);

    std::string m_cwd; // ends in a separator
    std::string m_pathOf;
    std::string m_pathText;
    bool m_havePath = false;
    std::string m_lastFile;
    int32_t m_lastLine = -3;
    bool m_fileJustWritten = false;
};

// 0 when the object file was written; the parse's collections come from helper.object. A file that does
// not open is fatal; a text the format cannot carry, an opcode beyond the code space (28693, writing goes
// on) or a failed write is reported and gives 1, and the file is then removed.
int32_t WriteEaoFile(BisonHelper& helper, const File_Name& object, const File_Name& source,
                     int32_t& opcodeCount, bool keepDebug);
