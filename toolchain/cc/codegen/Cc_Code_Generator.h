#pragma once
// The code generator behind the front end's seam: constant-table functions during placement, then one
// visit of the file-scope tree. Nothing is generated once an error was counted. While node kinds have
// no code yet, a unit that needs them ends with error 1 "code generation not supported yet", as it
// did without a generator.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "toolchain/cc/codegen/Code_Register_Allocator.h"
#include "toolchain/cc/codegen/Conversion_Code.h"
#include "toolchain/cc/codegen/Expression_Code.h"
#include "toolchain/cc/codegen/Field_Code.h"
#include "toolchain/cc/codegen/Function_Code.h"
#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/codegen/Memory_Access.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/Shift_Code.h"
#include "toolchain/cc/codegen/Statement_Code.h"
#include "toolchain/cc/frontend/CodeGenerator.h"

class Cc_Code_Generator : public CodeGenerator {
public:
    // Built over the compilation's context, which the seam's calls pass again.
    explicit Cc_Code_Generator(ParseHelper& helper);
    ParseHelper& Helper() const { return m_helper; }

    void GenerateFunction(ParseHelper&, FILE*, Symbol*) override {}
    void GenerateConstantTable(ParseHelper& helper, FILE* object, Symbol* symbol) override;
    void GenerateFileScope(ParseHelper& helper, FILE* object, IntermediateNode* root) override;
    void WriteEntryTable(ParseHelper& helper, FILE* object, const EntryTableRecord& table) override;
    int32_t LookupLibraryFunction(const char* name) const override { return m_library.Lookup(name); }
    int32_t LibraryFunctionKind(int32_t id) const override { return m_library.Kind(id); }
    RegisterAllocator& Registers() override { return m_registers; }
    codegen::Code_Register_Allocator& Allocator() { return m_registers; }

    // Rows of intrinsics beyond the front end's, as tests need them.
    void AddLibraryRow(const char* name, int32_t id, int32_t kind) { m_library.AddRow(name, id, kind); }
    void AddLibraryRow(const char* name, int32_t id, int32_t kind, int32_t targetMask,
                       std::initializer_list<int32_t> fields) {
        m_library.AddRow(name, id, kind, targetMask, fields);
    }
    // Called with each visitor before it runs, so that tests install their recorders.
    void SetVisitorSetup(std::function<void(IntermediateNodeCodeGenAction&)> setup) {
        m_setup = std::move(setup);
    }
    const std::vector<EntryTableRecord>& EntryTables() const { return m_entryTables; }
    // What the last visit met without code of its own.
    const std::vector<std::string>& MissingCode() const { return m_missing; }

private:
    void Prepare(IntermediateNodeCodeGenAction& visitor);
    void WriteBlockConstantTables(ParseHelper& helper, FILE* object, IntermediateNode* root);

    ParseHelper& m_helper;
    codegen::Code_Register_Allocator m_registers;
    codegen::LibraryHelper m_library;
    // The parking symbols, numbered across the compilation's visitors.
    codegen::Parking_Store m_parking;
    std::function<void(IntermediateNodeCodeGenAction&)> m_setup;
    std::vector<EntryTableRecord> m_entryTables;
    std::vector<std::string> m_missing;
    // Memory access and the emitters over fields, shifts and the multiply-divide unit; conditions are not
    // built yet.
    codegen::Shift_Code m_shifts;
    codegen::Field_Access m_fields{m_shifts};
    codegen::Memory_Access m_memory{m_fields};
    codegen::Memory_Statement_Services m_statementServices{m_memory};
    codegen::Shift_Expression_Services m_shiftServices{m_shifts};
    codegen::Conversion_Code m_conversions{m_shifts};
    codegen::Conversion_Expression_Services m_conversionServices{m_conversions, m_shiftServices};
    codegen::Memory_Expression_Services m_expressionServices{m_conversionServices};
    codegen::Statement_Code m_statements{m_statementServices};
    codegen::Expression_Code m_expressions{m_expressionServices};
    codegen::Function_Code m_functions;
};
