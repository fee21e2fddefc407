/*
 * Writes a finished link to disk in two forms: an ELF/DWARF file through the engine's writers, and
 * the line-based .gxs text. The text is made in two steps: CollectGxsRecords walks the linker's
 * atom chain, entry tables and classes into plain records, and WriteGxsFile prints them and asks
 * the image for each symbol address as it prints. The records keep bare Symbol pointers, so the
 * symbol tables must stay alive and in place between the two calls. Both writers return 1 on
 * failure, after passing a numbered error to the report callback if there is one.
 */
#include "toolchain/link/Link_Exe_Output.h"

#include "common/Replaced_File.h"
#include "common/Text.h"
#include "engine/debuginfo/Code_Save_Target.h"
#include "engine/debuginfo/Dwarf2FileWriter.h"
#include "engine/debuginfo/ElfFileWriter.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Symbol_Queries.h"
#include "toolchain/link/optimiser/Atom.h"
#include "toolchain/link/optimiser/Optimizer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

// The reader drops a line with an empty field, so a missing file name is written as this text.
constexpr const char* kNoFileName = "OV6B2D_INVALID_FILE_NAME";
// Fills the class field of CODE_LABEL lines, because a Gxs_Label records no class.
constexpr const char* kNoClass = "UNKNOWNCLASSxyz";
// Goes into the line-number field of data and frame lines; being negative, it cannot clash with a
// real source line.
constexpr int32_t kDataSymbolLine = -3;
// The channel function printed for a class that has no entry table, where Gxs_Class::function is
// still negative.
constexpr int32_t kDefaultFrameFunction = 5;

constexpr int32_t kElfOutputFailed = 32910;
constexpr int32_t kGxsOutputFailed = 56668;

// The format must hold exactly one %s and the path must not be null, so the callers pass ""
// instead. Text beyond 4095 characters is cut off.
std::string Format(const char* format, const char* path) {
    char text[4096];
    std::snprintf(text, sizeof text, format, path);
    return text;
}

// The result may point into the argument, so it is valid only as long as that string lives
// unchanged.
const char* FileField(const std::string& file) {
    return file.empty() ? kNoFileName : file.c_str();
}

// A symbol without a type counts as size 0, which matches no entry of kSizeRows and so keeps it
// out of the .gxs file.
int32_t TypeSize(const Symbol& s) {
    return s.m_type != nullptr ? s.m_type->m_size : 0;
}

// The table order the linker's collections walk: the global table, then the file tables.
std::vector<const SymbolTable*> TablesInOrder(SymbolTableManager& tables) {
    std::vector<const SymbolTable*> out = {tables.GetGlobalTable()};
    for (int32_t i = 0; i < tables.CountTables(); ++i)
        out.push_back(tables.FileTable(i));
    return out;
}

// Every symbol of a table, outer list first, then each scope tree depth first (parameters, locals,
// statics), without recursion along the sibling chains.
template <typename Visit> void ForEachTableSymbol(const SymbolTable& table, Visit visit) {
    for (Symbol* s = table.m_globals; s != nullptr; s = s->m_next)
        visit(*s);
    // An explicit stack replaces recursion. Each top-level block is pushed alone and its whole
    // tree is emptied before the next sibling, so a parent comes before its children and the trees
    // keep their list order.
    std::vector<const ScopeBlock*> stack;
    for (const ScopeBlock* b = table.m_functionBlocks; b != nullptr; b = b->m_nextSibling) {
        stack.push_back(b);
        while (!stack.empty()) {
            const ScopeBlock* block = stack.back();
            stack.pop_back();
            for (Symbol* list : {block->m_parameters, block->m_locals, block->m_statics})
                for (Symbol* s = list; s != nullptr; s = s->m_next)
                    visit(*s);
            std::vector<const ScopeBlock*> children;
            for (const ScopeBlock* c = block->m_firstChild; c != nullptr; c = c->m_nextSibling)
                children.push_back(c);
            // Pushed in reverse so that the first child is popped first: children A, B go on as B,
            // A, and A's whole subtree is visited before B.
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
    }
}

// Null for a size without a keyword, such as 2. The result goes straight to a %s, so callers may
// pass only the sizes in kSizeRows.
const char* SizeKeyword(int32_t size, bool relative) {
    switch (size) {
    case 1:
        return relative ? "REL8" : "ABS8";
    case 3:
        return relative ? "REL24" : "ABS24";
    case 4:
        return relative ? "REL32" : "ABS32";
    default:
        return nullptr;
    }
}

// The sizes written, in output order: all 1-byte symbols, then 3-byte, then 4-byte ones. A size
// added here also needs a case in SizeKeyword.
constexpr int32_t kSizeRows[] = {1, 3, 4};

// Gives the part after the scope of a mangled name, and the name unchanged when it is not mangled,
// fails to demangle or leaves an empty rest. The name must not be null. Both buffers need the same
// size, since one size is passed for the two.
std::string MemberName(const char* name) {
    char scope[1024];
    char rest[1024];
    if (Text::IsMangled(name) && Text::DemangleName(name, scope, rest, sizeof rest, true) == 0 &&
        rest[0] != 0)
        return rest;
    return name;
}

} // namespace

// For low 0x102 and end 0x109, start becomes 0x100, the end rounds up to 0x10C and length is 12.
// An empty or reversed range returns before start and length are set, so the caller must test the
// result first.
bool GlobalDataBlockRange(uint32_t low, uint32_t end, uint32_t& start, int32_t& length) {
    if (end <= low)
        return false;
    start = low & ~3u;
    length = static_cast<int32_t>(((end + 3u) & ~3u) - start);
    return length > 0;
}

int32_t WriteElfDwarfFile(Code_Save_Target& image, const char* path, bool etpuDebug,
                          const Link_Output_Report& report) {
    // The entry-sequence setting has to be made before the move into the manager, which leaves
    // this pointer null.
    auto dwarf = std::make_unique<Dwarf2FileWriter>(image, &image.GetSymbolTables());
    dwarf->SetEntrySequence(etpuDebug);
    ElfFileWriterMgr manager(image, std::move(dwarf));
    if (manager.Write(path) == 0)
        return 0;
    // An empty std::function throws when called, so a caller without a report still gets the
    // return value 1.
    if (report)
        report(kElfOutputFailed,
               Format("Unable to create the ELF/DWARF executable output file, \"%s\"", path ? path : ""));
    return 1;
}

// ---- .gxs --------------------------------------------------------------------------------------------

namespace {

// Prints to a file it does not own and remembers any failed print, so that the caller can write
// every line and test once at the end.
class Gxs_Output {
public:
    explicit Gxs_Output(FILE* file) : m_file(file) {}
    // The arguments go to fprintf as they are, so each must match its conversion, and strings must
    // be passed as c_str().
    template <typename... Args> void Line(const char* format, Args... args) {
        if (std::fprintf(m_file, format, args...) < 0)
            m_failed = true;
    }
    bool Failed() const { return m_failed; }

private:
    FILE* m_file;
    bool m_failed = false;
};

// The source file of each symbol in the tables, found in one walk.
std::unordered_map<const Symbol*, const char*> TablesOfSymbols(SymbolTableManager& tables) {
    // emplace keeps the first table that reaches a symbol. The values are the tables' own
    // file-name pointers, not copies, and may be null.
    std::unordered_map<const Symbol*, const char*> files;
    for (const SymbolTable* table : TablesInOrder(tables))
        ForEachTableSymbol(*table, [&](const Symbol& s) { files.emplace(&s, table->GetFileName()); });
    return files;
}

// A symbol that is only declared gets address 0 and the image is not asked. This matters for frame
// members, since WriteDataLines leaves such symbols out beforehand.
uint32_t AddressOf(Code_Save_Target& image, const Symbol& s) {
    return s.m_declarationOnly ? 0 : image.GetSymbolAddress(s);
}

void WriteDataLines(Gxs_Output& out, Code_Save_Target& image, const std::vector<const Symbol*>& globals) {
    for (int32_t size : kSizeRows)
        for (const Symbol* s : globals)
            if (!s->m_declarationOnly && TypeSize(*s) == size && s->m_name != nullptr)
                out.Line("%s 0x%03X %s %d %s\n", SizeKeyword(size, false), AddressOf(image, *s), s->m_name,
                         kDataSymbolLine, kNoFileName);
}

// Unlike the data lines, these carry the class, its channel function and the member's source file.
// A class with function 0x12 prints 0x12, and one with -1 prints 0x5. A member found in no table,
// or in a table without a file name, gets "UNKNOWN" so that the field is not empty.
void WriteFrameLines(Gxs_Output& out, Code_Save_Target& image, const Gxs_Class& c,
                     const std::unordered_map<const Symbol*, const char*>& files) {
    const int32_t function = c.function >= 0 ? c.function : kDefaultFrameFunction;
    for (int32_t size : kSizeRows)
        for (const Symbol* s : c.members) {
            if (TypeSize(*s) != size || s->m_name == nullptr)
                continue;
            auto found = files.find(s);
            const char* file = found != files.end() ? found->second : nullptr;
            out.Line("%s 0x%03X %s 0x%X %s %d %s\n", SizeKeyword(size, true), AddressOf(image, *s),
                     c.name.c_str(), static_cast<uint32_t>(function), MemberName(s->m_name).c_str(),
                     kDataSymbolLine, file != nullptr && file[0] != 0 ? file : "UNKNOWN");
        }
}

} // namespace

Gxs_Records CollectGxsRecords(const ETpuLinker& linker, const Optimizer& chain) {
    Gxs_Records records;
    // A null cursor starts the walk at the head of the chain; each call moves it on until the
    // return value is no longer 0.
    const Atom* cursor = nullptr;
    Gxs_Opcode opcode;
    int32_t address = 0;
    while (chain.GetNextOpcodeInfo(cursor, opcode.opcode, address, opcode.file, opcode.line) == 0) {
        opcode.address = static_cast<uint32_t>(address);
        records.opcodes.push_back(opcode);
    }

    Entry_Code_Data entry;
    for (int32_t counter = kEntryIteratorStart;
         linker.target.entryTables.GetNextEntryCodeData(counter, entry) == 0;)
        records.entries.push_back({static_cast<uint32_t>(entry.address), entry.word, entry.className,
                                   entry.tableName, entry.line,
                                   entry.file != nullptr ? entry.file->path() : ""});

    for (const Symbol* s : GlobalVariables(linker, false))
        records.globals.push_back(s);

    int32_t position = 0;
    const char* name = nullptr;
    for (linker.declaredClassNames.first(position); linker.declaredClassNames.next(position, name) == 0;) {
        Gxs_Class c;
        c.name = name != nullptr ? name : "";
        int32_t counter = kEntryIteratorStart;
        const char* table = nullptr;
        // A fresh counter and a single call give only the first entry table of the class. When
        // there is none, c.function keeps its -1 and WriteFrameLines picks the default.
        int32_t cfsr = -1;
        int32_t type = 0;
        int32_t pin = 0;
        if (linker.target.entryTables.FindNextEntryTableOfClass(counter, c.name.c_str(), table, cfsr, type,
                                                                pin) == 0)
            c.function = cfsr;
        for (const Symbol* s : ChanFrameMembers(linker, c.name.c_str()))
            c.members.push_back(s);
        records.classes.push_back(std::move(c));
    }

    for (const Atom* a = chain.First(); a != nullptr; a = a->next)
        if (a->IsLabel())
            records.labels.push_back(
                {static_cast<uint32_t>(a->codeAddr), a->labelName, a->srcLine, a->srcFile});
    return records;
}

int32_t WriteGxsFile(Code_Save_Target& image, const Gxs_Records& records, const char* path,
                     const Link_Output_Report& report) {
    // The shared exit for an open, print or commit failure, so that each is reported once with the
    // same text.
    auto fail = [&] {
        if (report)
            report(kGxsOutputFailed,
                   Format("Unable to create Generic Executuble (.GXS) output file\n   %s", path ? path : ""));
        return 1;
    };
    Replaced_File file;
    FILE* stream = path != nullptr ? file.Open(path) : nullptr;
    if (stream == nullptr)
        return fail();
    Gxs_Output out(stream);
    for (const Gxs_Opcode& o : records.opcodes)
        out.Line("OPCODE32 0x%03X 0x%08X %d %s\n", o.address, o.opcode, o.line, FileField(o.file));
    for (const Gxs_Entry& e : records.entries)
        out.Line("ENTRY16 0x%03X 0x%04X %s %s %d %s\n", e.address, static_cast<uint32_t>(e.word),
                 e.className.c_str(), e.tableName.c_str(), e.line, FileField(e.file));
    WriteDataLines(out, image, records.globals);
    // The walk over all symbols serves only the file field of frame lines, so it is skipped when
    // no class has a member.
    bool anyMembers = false;
    for (const Gxs_Class& c : records.classes)
        anyMembers = anyMembers || !c.members.empty();
    const auto files = anyMembers ? TablesOfSymbols(image.GetSymbolTables())
                                  : std::unordered_map<const Symbol*, const char*>{};
    for (const Gxs_Class& c : records.classes)
        WriteFrameLines(out, image, c, files);
    for (const Gxs_Label& l : records.labels)
        out.Line("CODE_LABEL 0x%03X %s 0x0 %s %d %s\n", l.address, kNoClass, l.name.c_str(), l.line,
                 FileField(l.file));
    // A failed print skips Commit, so an incomplete text does not replace an earlier file under
    // the path.
    if (out.Failed() || !file.Commit())
        return fail();
    return 0;
}
