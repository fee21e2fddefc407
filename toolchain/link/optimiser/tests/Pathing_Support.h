#pragma once
// Chains with labels and opcodes from sources the built assembler writes, prepared and pathed as the
// linker does before its first pathing.

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/link/optimiser/tests/Atom_Chain_Support.h"

namespace atom_test {

class Pathing_Test : public Chain_Test {
public:
    // For the case tables.
    std::vector<Atom*> Src(const std::string& source) { return Code(source); }
    void FnStart(const char* name) { optimizer->AddTagAtomLinkTime(name, AT_FUNCTION_START); }
    void FnEnd() { optimizer->AddTagAtomLinkTime(nullptr, AT_FUNCTION_END); }
    // The tag of a jump table whose destinations are the labels, for the dispatch after it.
    void Dispatch(std::vector<std::string> labels) {
        optimizer->reader.dispatchType = 15;
        optimizer->reader.dispatchLabels = std::move(labels);
        optimizer->AddDispatchTagLinkTime();
    }
    // A global function of the symbol table returning the kind.
    void Declare(const char* name, uint32_t returnKind) {
        SymbolTable* table = linker.symbols.GetGlobalTable();
        SymbolType* fn = new SymbolType(KIND_FUNCTION);
        SymbolType* returns = new SymbolType(returnKind);
        table->AddType(fn);
        table->AddType(returns);
        fn->m_baseType = returns;
        Symbol* s = new Symbol(name, 0);
        s->m_type = fn;
        table->AddSymbol(s);
    }
    // A coherent pair starts at the next opcode.
    void Coherent() { optimizer->AddTagAtomLinkTime(nullptr, AT_COHERENT_START); }
    // The source's code inside a restore region of the return address register.
    void RarRestore(const std::string& source) {
        optimizer->OpenSaveRestoreRegionLinkTime("R", 1, 2);
        Code(source);
        optimizer->CloseTaggedRegionLinkTime("R");
    }
    // The label becomes a thread of an entry table.
    void Thread(const char* name) { optimizer->AddPreloadAtom(name, "C", 2, false); }

protected:
    // Appends the labels and opcodes of the source in the order of the object; returns the opcodes.
    std::vector<Atom*> Code(const std::string& source) {
        Write("t.sta", source);
        const link_test::Run_Result run =
            RunProgram(VREX_BIN_DIR "/ZELT_asm", {"t.sta", "-syntax=orv", "-verb=0", "-out=t.eao"});
        EXPECT_EQ(run.code, 0) << run.console;
        const std::string text = Read("t.eao");
        static const std::regex item(
            R"(\.line (\d+);|\.def (\w+); \.scl 6;|\.opstart 0x([0-9a-fA-F]{8});|\.oplabel (\w+),(\w*),(\w+),(-?\d+);)");
        std::vector<Atom*> ops;
        int32_t line = -3;
        for (std::sregex_iterator it(text.begin(), text.end(), item), end; it != end; ++it) {
            if ((*it)[1].matched) {
                line = std::stoi((*it)[1]);
            } else if ((*it)[2].matched) {
                optimizer->AddLabelAtomLinkTime(0, std::string((*it)[2]).c_str(), "t.sta", line);
            } else if ((*it)[3].matched) {
                optimizer->AddOpcodeAtomLinkTime(static_cast<uint32_t>(std::stoul((*it)[3], nullptr, 16)),
                                                 "Scope", "t.sta", line, false);
                ops.push_back(optimizer->Last());
            } else {
                const char* message = nullptr;
                EXPECT_EQ(etpu_fit::SetFieldLabelByName(std::string((*it)[4]).c_str(), *ops.back()->opcode,
                                                        "", std::string((*it)[6]).c_str(), 0, message),
                          0);
            }
        }
        return ops;
    }
    // The preparation and the first pathing, as the linker runs them.
    int32_t Path() {
        optimizer->MarkCFuncStarts();
        optimizer->InsertCallReturnLabels();
        optimizer->InsertLabelSpacers();
        optimizer->NumberAtoms();
        return optimizer->BuildPathing();
    }
    static const ExePath* PathTo(const Atom* from, const Atom* to) {
        for (const ExePath* p = from->OutPaths(); p; p = p->next)
            if (p->to == to)
                return p;
        return nullptr;
    }
    Atom* Label(const char* name) { return const_cast<Atom*>(optimizer->FindLabelAtom(name)); }
    // Every atom reachable from the atom along forward paths.
    static bool Reaches(const Atom* from, const Atom* to) {
        std::vector<const Atom*> work{from}, seen;
        while (!work.empty()) {
            const Atom* a = work.back();
            work.pop_back();
            if (a == to)
                return true;
            if (std::find(seen.begin(), seen.end(), a) != seen.end())
                continue;
            seen.push_back(a);
            for (const ExePath* p = a->OutPaths(); p; p = p->next)
                work.push_back(p->to);
        }
        return false;
    }
};

} // namespace atom_test
