#include "toolchain/cc/codegen/Cc_Code_Generator.h"

#include <set>
#include <utility>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/codegen/Constant_Table_Function.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/fitting/ETpuFit.h"

// The allocator reads -regDis= from the settings when asked, after the command line is read.
Cc_Code_Generator::Cc_Code_Generator(ParseHelper& helper)
    : m_helper(helper), m_registers(helper.settings.disabledRegisters) {}

void Cc_Code_Generator::Prepare(IntermediateNodeCodeGenAction& visitor) {
    // Instructions are fitted for the compile target: engine-relative accesses exist on the eTPU2 only.
    etpu_fit::SetETpuVersion(visitor.Helper().settings.targetCode == 4 ? 2 : 1);
    *visitor.library = m_library;
    visitor.SetParking(&m_parking);
    visitor.SetAccessServices(&m_memory);
    m_statements.SetEntryTables(&m_entryTables);
    m_statements.SetCse(&m_cse);
    m_statements.Install(visitor);
    m_expressions.Install(visitor);
    visitor.SetKindCode(IN_FUNCTION, &m_functions);
    if (m_setup)
        m_setup(visitor);
}

void Cc_Code_Generator::GenerateConstantTable(ParseHelper& helper, FILE* object, Symbol* symbol) {
    if (helper.messages.errors > 0 || !symbol)
        return;
    IntermediateNodeCodeGenAction visitor(helper, m_registers);
    visitor.out.SetFile(object);
    Prepare(visitor);
    codegen::WriteConstantTableFunction(visitor, nullptr, symbol, nullptr);
}

// The static constant tables of the functions' blocks, which placement does not reach: each with a fresh
// visitor, named with its function.
void Cc_Code_Generator::WriteBlockConstantTables(ParseHelper& helper, FILE* object, IntermediateNode* root) {
    // A function's scope hangs on its node and on its body's.
    std::set<const Symbol*> written;
    std::vector<std::pair<IntermediateNode*, const Symbol*>> pending{{root, nullptr}};
    while (!pending.empty()) {
        auto [node, function] = pending.back();
        pending.pop_back();
        if (node->kind == IN_FUNCTION)
            function = node->symbol;
        if (ScopeBlock* scope = node->Scope(); scope && function) {
            for (Symbol* s = scope->FirstStatic(); s; s = scope->NextStatic()) {
                if (!IsConstantTableArraySymbol(s) || s->m_storageClass == cc::CC_SC_EXTERN ||
                    !written.insert(s).second)
                    continue;
                IntermediateNodeCodeGenAction visitor(helper, m_registers);
                visitor.out.SetFile(object);
                Prepare(visitor);
                codegen::WriteConstantTableFunction(visitor, node->sourceFile, s, function);
            }
        }
        // Children pushed last first, so they are taken in order.
        std::vector<IntermediateNode*> children;
        for (IntermediateNode* c = node->FirstChild(); c; c = c->Next())
            children.push_back(c);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.emplace_back(*it, function);
    }
}

namespace {

bool IsData(const Symbol* s) {
    const SymbolType* t = SymbolType::SkipTypedefs(s->m_type);
    return t && t->m_kind != KIND_FUNCTION && !s->m_isChannelRelative && !s->m_isRegister;
}

// Variables of the files and the blocks' statics live at addresses of their own, not in a stack frame:
// the generator tells them apart by the absolute mark, which the front end does not set.
void MarkAbsoluteVariables(ParseHelper& helper, IntermediateNode* root) {
    SymbolTableManager& symbols = helper.Symbols();
    int32_t index = 0;
    SymbolTable* table = nullptr;
    symbols.InitTableIndex(index);
    while (symbols.NextTableByIndex(index, table) == 0)
        for (Symbol* s = table->m_globals; s; s = s->m_next)
            if (IsData(s))
                s->m_isAbsolute = 1;
    std::vector<IntermediateNode*> pending{root};
    while (!pending.empty()) {
        IntermediateNode* node = pending.back();
        pending.pop_back();
        if (ScopeBlock* scope = node->Scope())
            for (Symbol* s = scope->m_statics; s; s = s->m_next)
                if (IsData(s))
                    s->m_isAbsolute = 1;
        for (IntermediateNode* c = node->FirstChild(); c; c = c->Next())
            pending.push_back(c);
    }
}

} // namespace

void Cc_Code_Generator::GenerateFileScope(ParseHelper& helper, FILE* object, IntermediateNode* root) {
    m_missing.clear();
    if (helper.messages.errors > 0 || !root)
        return;
    MarkAbsoluteVariables(helper, root);
    WriteBlockConstantTables(helper, object, root);
    if (helper.messages.errors > 0)
        return;
    IntermediateNodeCodeGenAction visitor(helper, m_registers);
    visitor.out.SetFile(object);
    visitor.SetRootHasEntryTables(!m_entryTables.empty());
    Prepare(visitor);
    visitor.Walk(root);
    m_missing = visitor.MissingCode();
    if (m_missing.empty())
        return;
    if (helper.messages.verbosity >= 9) {
        visitor.out.Write("// code generation missing for:");
        for (const std::string& what : m_missing)
            visitor.out.Printf(" %s;", what.c_str());
        visitor.out.Write("\n");
    }
    helper.ReportMessage(1, nullptr, CC_SEV_ERROR, 0, "%s", cc_text::NO_CODE_GENERATOR);
}

void Cc_Code_Generator::WriteEntryTable(ParseHelper&, FILE*, const EntryTableRecord& table) {
    m_entryTables.push_back(table);
}
