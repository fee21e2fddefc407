#pragma once
// The seam between the front end and the code generator, which depends on this library and never
// the reverse. The program installs the generator; until one exists it installs the absent one,
// which writes nothing and says so (Missing), and the pipeline turns a request for code into an
// error.

#include <cstdint>
#include <cstdio>
#include <string>

#include "toolchain/cc/frontend/Cc_Library_Functions.h"

class IntermediateNode;
class ParseHelper;
class Symbol;

// Registers of the generated code: the front end reserves those of named-register variables.
class RegisterAllocator {
public:
    virtual ~RegisterAllocator() = default;
    // False when the register is not allocatable, disabled or reserved already; otherwise reserved
    // for good.
    virtual bool Reserve(int32_t registerNumber) = 0;
    virtual bool IsAllocatable(int32_t registerNumber) const = 0;
};

// One finished entry table of a source, as the code generator writes it.
struct EntryTableRecord {
    struct Entry {
        uint8_t match = 0;
        int32_t preload = 0; // 0 don't care, 1 low, else high
        std::string label;
        int32_t line = 0;
    };
    int32_t encoding = 1;     // 1 standard, else alternate
    int32_t pinDirection = 0; // 0 none, 1 input, else output
    int32_t functionNumber = -1;
    std::string className;
    std::string tableName;
    std::string sourceFile;
    Entry entries[32];
};

class CodeGenerator {
public:
    static constexpr int32_t LIBRARY_NONE = 32;

    virtual ~CodeGenerator() = default;

    // True for the stand-in that generates nothing.
    virtual bool Missing() const { return false; }

    // One function, or one constant-table array, when its definition is complete.
    virtual void GenerateFunction(ParseHelper& helper, FILE* object, Symbol* symbol) = 0;
    virtual void GenerateConstantTable(ParseHelper& helper, FILE* object, Symbol* symbol) = 0;
    // The file-scope tree (root and the file-scope queue under it), after a parse without error.
    virtual void GenerateFileScope(ParseHelper& helper, FILE* object, IntermediateNode* root) = 0;
    virtual void WriteEntryTable(ParseHelper& helper, FILE* object, const EntryTableRecord& table) = 0;

    // The intrinsic's identifier (34..218), or LIBRARY_NONE.
    virtual int32_t LookupLibraryFunction(const char* name) const = 0;
    // The last column of the intrinsic's row; 0 without one.
    virtual int32_t LibraryFunctionKind(int32_t id) const = 0;
    virtual RegisterAllocator& Registers() = 0;
};

// What the program installs until the code generator lands.
class Absent_Code_Generator : public CodeGenerator {
public:
    bool Missing() const override { return true; }
    void GenerateFunction(ParseHelper&, FILE*, Symbol*) override {}
    void GenerateConstantTable(ParseHelper&, FILE*, Symbol*) override {}
    void GenerateFileScope(ParseHelper&, FILE*, IntermediateNode*) override {}
    void WriteEntryTable(ParseHelper&, FILE*, const EntryTableRecord&) override {}
    // The intrinsics the front end builds in forms of their own are known without a generator.
    int32_t LookupLibraryFunction(const char* name) const override {
        size_t count = 0;
        const cc::Library_Function_Row* rows = cc::FrontEndLibraryRows(count);
        return cc::FindLibraryFunction(rows, count, name);
    }
    int32_t LibraryFunctionKind(int32_t id) const override {
        size_t count = 0;
        const cc::Library_Function_Row* rows = cc::FrontEndLibraryRows(count);
        return cc::FindLibraryFunctionKind(rows, count, id);
    }
    RegisterAllocator& Registers() override { return m_registers; }

private:
    // Without a generator no register is allocatable, so no named register can be reserved.
    class No_Registers : public RegisterAllocator {
    public:
        bool Reserve(int32_t) override { return false; }
        bool IsAllocatable(int32_t) const override { return false; }
    };
    No_Registers m_registers;
};
