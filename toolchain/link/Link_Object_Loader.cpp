/*
 * Reads one object file into memory, passes its text through the reader to the link's record
 * handler, and judges success by whether the linker's error count grew. The linker's current
 * object and source positions are shared state: they are set before the read, moved during it and
 * cleared afterwards. The stack check is a separate pass over finished symbols. It goes through
 * the 32 function numbers and, for each one in use, searches the global table and then the file
 * tables for an uninitialised stack base owned by that class.
 */
#include "toolchain/link/Link_Object_Loader.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "platform/win/Files.h"
#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/common/Tc_Paths.h"
#include "toolchain/link/Link_Process.h"

int32_t OpenObjectFile(ETpuLinker& linker, const File_Name& path, std::string& text) {
    const char* name = path.path() ? path.path() : "";
    FILE* f = *name ? win::OpenFile(name, "rb") : nullptr;
    linker.currentObjectLine = 0;
    if (f == nullptr) {
        linker.ReportLinkMessage(kLinkMsgNoObject, LINK_ERROR, LINK_POS_NONE,
                                 "The object file \"%s\" does not exist", name);
        return 1;
    }
    text.clear();
    char buffer[16384];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    linker.currentObjectLine = 1;
    return 0;
}

int32_t LoadObjectFiles(Link_Process& process, const File_Name& path) {
    ETpuLinker& linker = process.linker;
    Link_Object_Handler& handler = process.records;
    const std::string full = path.path() ? path.path() : "";
    const std::string display = IsErrorHandlerLibrary(full.c_str()) ? tc::BaseName(full) : tc::NameOf(full);
    handler.BeginObject(path);
    if (linker.passLog)
        process.timer.LogPassTime("LINK:     Load Obj ", display.c_str());
    linker.currentObjectFile.copy(path);
    linker.currentSourceFile.clear();
    linker.currentObjectLine = kLinkNoLine;
    linker.currentSourceLine = kLinkNoLine;

    std::string text;
    int32_t result = OpenObjectFile(linker, path, text);
    if (result == 0) {
        // Only errors counted during this read matter: with 5 errors left from earlier objects and
        // still 5 afterwards, the result is 0.
        const int32_t errors = linker.errorCount;
        Eao_Reader::Read(text, handler);
        result = linker.errorCount != errors ? 1 : 0;
    }
    // Cleared on failure too, so that a later message is not attributed to this object.
    linker.currentSourceFile.clear();
    linker.currentObjectFile.clear();
    linker.currentObjectLine = kLinkNoLine;
    linker.currentSourceLine = kLinkNoLine;
    return result;
}

bool IsErrorHandlerLibrary(const char* path) {
    const std::string name = tc::NameOf(path ? path : "");
    return name == "_global_error_handler.lib" || name == "_global_error_handler_etpu2.lib";
}

namespace {

bool IsOwnedBy(const Symbol& s, const char* owner) {
    return s.m_ownerName && std::strcmp(s.m_ownerName.get(), owner) == 0;
}

// A stack base that placement found unused is no longer allocated: nothing uses the stack.
bool IsUninitialisedStackBase(const Symbol& s) {
    // The name is matched by substring, so a decorated name counts as well. Either form of initial
    // value, a list or a count, rules the symbol out.
    return s.m_name && std::strstr(s.m_name, "__STACKBASE") && !s.m_notAllocated &&
           s.m_initialValues == nullptr && s.m_initializerCount == 0;
}

} // namespace

bool CheckStackArea(ETpuLinker& linker, bool report) {
    bool uses = false;
    std::vector<const SymbolTable*> tables = {linker.symbols.GetGlobalTable()};
    for (int32_t i = 0; i < linker.symbols.CountTables(); ++i)
        tables.push_back(linker.symbols.FileTable(i));
    for (int32_t cfsr = 0; cfsr < 32; ++cfsr) {
        const char* className = nullptr;
        const char* tableName = nullptr;
        int32_t type = 0;
        int32_t pin = 0;
        const File_Name* file = nullptr;
        // A nonzero result means that no entry table has this function number, so the number is
        // skipped.
        if (linker.target.entryTables.FindEntryTableByCfsr(cfsr, className, tableName, type, pin, file) !=
                0 ||
            className == nullptr)
            continue;
        // One match settles a function number, so each number gives at most one warning, naming
        // the first variable found.
        const Symbol* found = nullptr;
        for (const SymbolTable* table : tables) {
            for (const Symbol* s = table->m_globals; s && !found; s = s->m_next)
                if (IsOwnedBy(*s, className) && IsUninitialisedStackBase(*s))
                    found = s;
            if (found)
                break;
        }
        if (!found)
            continue;
        uses = true;
        if (report)
            linker.ReportLinkMessage(
                44522, LINK_WARNING, LINK_POS_NONE,
                "The eTPU function/class '%s' uses the stack; a stack area must be properly allocated and "
                "the "
                "stack base channel frame variable '%s' properly initialized for this function to run "
                "correctly.  Note that use of one of the scratchpad programming models (-globalscratchpad or "
                "-enginescratchpad) will lead to smaller code but may use more data memory and present "
                "issues "
                "in a dual-eTPU environment (see documentation).",
                className, found->m_name);
    }
    return uses;
}
