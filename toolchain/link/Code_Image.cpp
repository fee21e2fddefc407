/*
 * Turns the optimizer's chain of atoms into a big-endian code image with its entry table.
 * CheckAndFix settles the entry tables, ResolveThreadsAndReferences pulls in the referenced
 * threads and replaces variable names in opcodes by word addresses, LocateAndFixup places the code
 * and brings tables and symbols in line, and FillCodeImage writes the bytes and the load blocks.
 * The stages build on each other in that order and share their state through Link_Process, above
 * all its linker and optimizer. User errors are reported and returned as nonzero, often after the
 * remaining work has run, while broken internal assumptions go to LinkFatalEnd.
 */
#include "toolchain/link/Code_Image.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/link/Link_Fixups.h"
#include "toolchain/link/Link_Process.h"
#include "toolchain/link/Symbol_Queries.h"

namespace {

constexpr const char* kErrorLibrary = "_global_error_handler.lib";
constexpr const char* kMissingHandler =
    "The error handler library appears to be missing.\nSpecifically, error "
    "handler \"%s\" is missing\nThis is normally found in library file \"%s\"";

void Log(Link_Process& p, const char* text) {
    if (p.linker.passLog)
        p.timer.LogPassTime(text, "");
}

// The minimal form: the resolved word address, and a label that keeps the class (channel frame) and the
// offset of the address inside its symbol.
int32_t SetMinimal(ETpuOpcode& op, int32_t field, int32_t byteAddress, const char* className,
                   int32_t offset) {
    // The field holds a word address, so byte address 0x12 is stored as 4 and its low two bits
    // survive only through the offset in the label. On failure the old label stays in place. The
    // new label has no name, which is what the closing check in ResolveReferences relies on.
    const char* message = nullptr;
    if (byteAddress < 0 ||
        op.ReplaceFieldConst(field, static_cast<uint32_t>(byteAddress) / 4, true, message) != 0)
        return 1;
    auto label = std::make_unique<ETpuSymbolRef>();
    label->scope = className ? className : "";
    label->offset = offset;
    op.SetFieldSymbol(field, std::move(label));
    return 0;
}

// All ones marks a slot without a constant. Callers test this before they decode the access as
// hard-coded, since the marker would otherwise be read as an address.
bool IsUnset(const ETpuOpcode& op, int32_t field) {
    return op.Slot(field).raw == 0xFFFFFFFFu;
}

// Words the address field holds: AID[7:0] and AID[6:0] of a byte address.
int32_t AddressLimit(int32_t field) {
    // The result is an exclusive limit in bytes: 8 bits of word address reach 256 words, or 0x400
    // bytes, and 7 bits reach 128 words, or 0x200 bytes.
    return field == EIF_AID_7_0 ? 0x400 : 0x200;
}

// The class member is tried first, so it hides a global of the same name.
Symbol* FindChanVariable(const ETpuLinker& linker, const char* className, const char* name) {
    if (Symbol* s = FindClassMemberByName(linker, name, className))
        return s;
    return FindGlobalVariableByName(linker, name);
}

// Lets OwnerOfAccess decide about aliases without knowing the memory space. A symbol made by alias
// has to be visible to find at once, because the owner is looked up again after the alias is made.
// The callers' lambdas capture by reference, so a rules object must not outlive the call that
// builds it.
struct Hard_Coded_Rules {
    // The symbol of that size at the address, or none.
    std::function<Symbol*(int32_t address, int32_t size)> find;
    // Makes an alias of that width (bits) at the address.
    std::function<void(int32_t width, int32_t address)> alias;
};

// The symbol that owns a hard-coded access, made as an alias where none covers it; the offset of the
// address inside it.
Symbol* OwnerOfAccess(const Hard_Coded_Rules& rules, int32_t address, int32_t width, int32_t& offset) {
    // An exact match on address and size wins and leaves the offset at 0.
    offset = 0;
    const int32_t size = BitSizeToBytes(width);
    if (Symbol* s = rules.find(address, size))
        return s;
    // A word may already be described as a byte followed by three bytes. The half that is missing
    // is added as an alias, so that the two together cover the word, instead of laying a 32-bit
    // alias over an existing symbol. With only a 24-bit symbol at 0x11, an access to 0x10 makes an
    // 8-bit alias at 0x10.
    if (width == 32) {
        Symbol* byte = rules.find(address, 1);
        Symbol* low = rules.find(address + 1, 3);
        if (byte && !low)
            rules.alias(24, address + 1);
        else if (!byte && low)
            rules.alias(8, address);
        else if (!byte && !low)
            rules.alias(32, address);
        // If either half existed, both exist now and the byte at the start of the word is the
        // owner; otherwise it is the new 32-bit alias.
        Symbol* owner = rules.find(address, byte || low ? 1 : 4);
        return owner;
    }
    if (width == 8 || width == 24) {
        // A part of a word belongs to a 32-bit symbol that covers it: for 8 bits at 0x13 the word
        // is 0x10 and the offset 3. An alias is made only when there is no such symbol.
        const int32_t word = address & ~3;
        if (Symbol* s = rules.find(word, 4)) {
            offset = address - word;
            return s;
        }
    }
    rules.alias(width, address);
    return rules.find(address, size);
}

} // namespace

// Finds the owner of a hard-coded access in the channel frame of className, and may add symbols to
// the table while doing so. The result is null if even the new alias cannot be found, so callers
// have to test it. The offset is nonzero only for a part of a 32-bit symbol.
Symbol* ChanAccessOwner(ETpuLinker& linker, const char* className, int32_t address, int32_t width,
                        int32_t& offset) {
    const Hard_Coded_Rules rules{
        [&](int32_t at, int32_t size) {
            Symbol* s = nullptr;
            return FindScopeSymbolAtAddress(linker, className, at, size, s) == 0 ? s : nullptr;
        },
        [&](int32_t w, int32_t at) {
            // The 24-bit alias gets its name here and is added directly with a size of 3 bytes;
            // the other widths go through MakeChanAlias.
            if (w == 24 &&
                AddChanAliasSymbol(linker, ChanAliasName(className, at, 24).c_str(), at, className, 3) != 0)
                LinkFatalEnd(LINK_FATAL_INTERNAL,
                             "No channel symbols found in the symbol table at an address\n... but also "
                             "unable to generate a new symbol at that address.");
            if (w != 24)
                MakeChanAlias(linker, w, at, className);
        }};
    return OwnerOfAccess(rules, address, width, offset);
}

// The counterpart of ChanAccessOwner for global and engine-relative memory. The engine flag has to
// reach both the lookup and the alias creation, or an alias would be added to one space and
// searched for in the other.
Symbol* DataAccessOwner(ETpuLinker& linker, bool engine, int32_t address, int32_t width, int32_t& offset) {
    const Hard_Coded_Rules rules{
        [&](int32_t at, int32_t size) { return linker.FindGlobalOrEngineSymbol(at, size, engine); },
        [&](int32_t w, int32_t at) {
            if (w == 24) {
                const std::string aliasName = GlobalAliasName(at, 24, engine);
                const int32_t added = engine ? AddEngineAliasSymbol(linker, aliasName.c_str(), at, 3)
                                             : AddGlobalAliasSymbol(linker, aliasName.c_str(), at, 3);
                if (added != 0)
                    LinkFatalEnd(LINK_FATAL_INTERNAL,
                                 engine ? "No engine-relative symbols found in the symbol table at an "
                                          "address\n... but also unable to generate a new symbol at that "
                                          "address."
                                        : "No global symbols found in the symbol table at an address\n... "
                                          "but also unable to generate a new symbol at that address.");
            } else if (engine) {
                MakeEngineAlias(linker, w, at);
            } else {
                MakeGlobalAlias(linker, w, at);
            }
        }};
    return OwnerOfAccess(rules, address, width, offset);
}

// Clearing the low two bits and shifting by 3 puts the word address at bit 5: byte address 0x100
// is word 0x40 and adds 0x800 to the opcode. Address bits above 15 are dropped.
uint32_t JumpOpcodeTo(uint32_t address) {
    return ((address & 0xFFFC) << 3) + kJumpOpcode;
}

int32_t CheckAndFix(Link_Process& p) {
    Log(p, "LINK:     Check and Fix");
    EntryTableZelt& tables = p.linker.target.entryTables;
    // Starting one above the count guarantees a first pass, and another follows as long as the
    // last one lowered the count. If 5 tables become 4 and the next pass leaves 4, the loop ends
    // after two passes.
    for (size_t before = tables.TableCount() + 1; tables.TableCount() < before;) {
        before = tables.TableCount();
        if (tables.CheckUninstantiatedEntryTables() != 0)
            return 1;
    }
    p.optimizer.DiagCheckAtomMemChain();
    return 0;
}

// Steps that later ones depend on return at once, while the others only set result, so that one
// run can report several errors. The reference passes come after the preload atoms and the
// dispatches, so that the code these bring in is covered too.
int32_t ResolveThreadsAndReferences(Link_Process& p, int32_t codEntry) {
    ETpuLinker& linker = p.linker;
    Optimizer& optimizer = p.optimizer;
    optimizer.DiagCheckAtomMemChain();
    int32_t result = 0;
    Entry_Record_Info info;
    for (int32_t counter = kEntryIteratorStart;
         linker.target.entryTables.GetNextEntryRecord(counter, info) == 0;) {
        // A record without a thread name has nothing to pull in.
        if (!info.thread || !*info.thread)
            continue;
        // AddPreloadAtom uses a numbering of its own: 2 becomes 3, 1 becomes 2, 3 becomes 1, and
        // other values become 4.
        const int32_t preload = info.preload == 2 ? 3 : info.preload == 1 ? 2 : info.preload == 3 ? 1 : 4;
        if (p.optimizer.AddPreloadAtom(info.thread, info.className, preload, false) != 0) {
            linker.ReportLinkMessage(
                59264, LINK_ERROR, LINK_POS_NONE,
                "Cannot find the following thread that was referenced in an entry table %s", info.thread);
            // The loop goes on, so each missing thread is reported and not just the first.
            result = 1;
        }
    }
    // Optimisation and the analyses work on sub-instructions and paths; without either, opcodes stay whole.
    const bool analysing = linker.IsAnalysisRunning();
    if (analysing) {
        // Function starts are marked while the opcodes are still whole; the labels and spacers go
        // in after the split.
        if (optimizer.MarkCFuncStarts() != 0)
            return 1;
        if (optimizer.SplitOpcodesToSubInstrs() != 0)
            result = 1;
        if (optimizer.InsertCallReturnLabels() != 0 || optimizer.InsertLabelSpacers() != 0)
            return 1;
    }
    if (optimizer.ResolveCodDispatches(codEntry) != 0)
        return 1;
    // Numbering waits until the steps above have finished changing the chain, and comes before the
    // paths are built.
    optimizer.NumberAtoms();
    if (analysing && optimizer.BuildPathing() != 0)
        return 1;
    optimizer.DiagCheckAtomMemChain();
    if (MinimalizeChanVars(p) != 0)
        result = 1;
    // Both passes run even if the channel variables failed, so that unresolved names of each kind
    // are reported together. Each pass handles one address field, first the global and then the
    // engine-relative one.
    if (ResolveReferences(p, false) != 0)
        result = 1;
    if (ResolveReferences(p, true) != 0)
        result = 1;
    if (analysing && optimizer.BuildResourceRdWrs() == 0 && optimizer.BuildResources() != 0)
        result = 1;
    optimizer.MarkOptDisableRegions();
    optimizer.DiagCheckAtomMemChain();
    return result;
}

// Replaces each channel variable access, symbolic or hard-coded, by its word address and a
// nameless label with class and offset. A lookup or range failure here is fatal; only the format E
// limit is reported as a user error.
int32_t MinimalizeChanVars(Link_Process& p) {
    ETpuLinker& linker = p.linker;
    int32_t result = 0;
    for (Atom* a = p.optimizer.First(); a; a = a->next) {
        if (!a->IsOpcode() || !a->opcode || !a->opcode->HasField(EIF_AID_6_0))
            continue;
        ETpuOpcode& op = *a->opcode;
        const char* className = nullptr;
        const char* name = nullptr;
        int32_t width = 0;
        int32_t extra = 0;
        bool read = false;
        if (etpu_fit::GetChanVarRef(op, className, name, width, extra, read) == 0) {
            // Copied before SetMinimal replaces the label of this field, as className may point
            // into it.
            const std::string cls = className;
            Symbol* s = FindChanVariable(linker, className, name);
            if (s == nullptr)
                LinkFatalEnd(LINK_FATAL_INTERNAL, "Unable to minimalize a normal chan-variable access");
            // For a symbol at 0x10 and an extra of 2 the address is 0x12: the field gets word 4
            // and the label keeps offset 2.
            const int32_t address = SymbolAddress(s) + extra;
            if (address < 0 || address >= AddressLimit(EIF_AID_6_0) ||
                SetMinimal(op, EIF_AID_6_0, address, cls.c_str(), extra) != 0)
                LinkFatalEnd(LINK_FATAL_INTERNAL, "Unable to minimalize a normal chan-variable access");
            // Split, the branch condition sits in another sub-instruction of the same opcode.
            if (a->GroupHasBranch() && (address & ~3) > 0x1C) {
                // An opcode shared with a branch can address only words 0 to 7. Byte address 0x1E
                // rounds down to 0x1C and still fits, while 0x20 does not. The walk continues, so
                // further cases are reported too.
                linker.ReportOpcodeMessage(op, 21687, LINK_ERROR, "%s",
                                           "Sub instruction goes in format E, but exceeds AID_2_0 bounds");
                result = 1;
            }
            continue;
        }
        int32_t address = 0;
        // The access is not symbolic, so it must carry a constant. The unset test comes first to
        // keep the marker value away from the decoder.
        if (IsUnset(op, EIF_AID_6_0) || etpu_fit::GetChanRamAccess(op, address, width, read) != 0)
            LinkFatalEnd(LINK_FATAL_INTERNAL, "Every channel variable access must be either symbolic\nor "
                                              "hardcoded.  An access has been encountered that is\nneither. "
                                              "There is something off-kilter.");
        const ETpuSymbolRef* label = op.GetFieldSymbol(EIF_AID_6_0);
        // The class named by the label has priority; without one, the function that contains the
        // atom supplies it.
        std::string cls = label && !label->scope.empty() ? label->scope : FindFunctionStartName(a);
        // Code outside a known function still needs some class under which the alias can be filed.
        if (cls.empty())
            cls = "OV6B2D_NAMELESS_CLASS";
        int32_t offset = 0;
        // The owner is used only as proof that a symbol covers the address. The address itself
        // stays as written in the opcode, and the label receives the offset.
        const Symbol* owner = ChanAccessOwner(linker, cls.c_str(), address, width, offset);
        if (owner == nullptr || SetMinimal(op, EIF_AID_6_0, address, cls.c_str(), offset) != 0)
            LinkFatalEnd(LINK_FATAL_INTERNAL, "Matching!");
    }
    return result;
}

// Handles one address field for the whole chain, so it has to be called once for each value of
// engine. Unresolved names, bare declarations and overflows are reported and skipped; their fields
// keep the symbolic name.
int32_t ResolveReferences(Link_Process& p, bool engine) {
    ETpuLinker& linker = p.linker;
    const int32_t field = engine ? EIF_AID_6_0_ENGINE : EIF_AID_7_0;
    const char* kindText = engine ? "engine-relative" : "global";
    int32_t result = 0;
    for (Atom* a = p.optimizer.First(); a; a = a->next) {
        if (!a->IsOpcode() || !a->opcode || !a->opcode->HasField(field))
            continue;
        ETpuOpcode& op = *a->opcode;
        const char* name = nullptr;
        int32_t width = 0;
        int32_t extra = 0;
        bool read = false;
        int32_t address = 0;
        if (etpu_fit::GetFieldVarRef(field, op, name, width, extra, read) == 0) {
            // Copied because name may point into the label that SetMinimal replaces.
            const std::string n = name;
            // A variable of the other memory or of a channel frame is not this field's, however it is
            // found: the scope lookup ends in a search by name alone.
            const auto ofThisSpace = [engine](const Symbol* v) {
                return v && (engine ? v->m_isEngineRelative != 0
                                    : !v->m_isEngineRelative && !v->m_isChannelRelative);
            };
            Symbol* s =
                engine ? FindEngineVariableByName(linker, name) : FindGlobalVariableByName(linker, name);
            // The plain lookup can miss a variable declared in an inner scope, so the atom's own
            // scope is searched next. That result has to pass the same test of memory space.
            if (!ofThisSpace(s))
                s = FindMemberSymbol(linker, a->scopeName.c_str(), name, nullptr);
            if (!ofThisSpace(s))
                s = nullptr;
            if (s == nullptr) {
                linker.ReportLinkMessage(13774, LINK_ERROR, LINK_POS_NONE,
                                         "Unable to resolve %s variable \"%s\", File %s, Line %d", kindText,
                                         n.c_str(), op.SourceFile().c_str(),
                                         static_cast<int>(op.SourceLine()));
                result = 1;
                continue;
            }
            // A declaration without a definition has no storage, so its address must not be used.
            if (s->m_declarationOnly) {
                linker.ReportLinkMessage(13774, LINK_ERROR, LINK_POS_NONE, "undefined reference to '%s'",
                                         n.c_str());
                result = 1;
                continue;
            }
            // The limit applies to the sum: a global at 0x3FC with an extra of 4 gives 0x400,
            // which is one past the last byte that the field reaches.
            address = SymbolAddress(s) + extra;
            // Every address whose word the field cannot hold is reported, and the field is left alone.
            if (address < 0 || address >= AddressLimit(field)) {
                linker.ReportOpcodeMessage(op, engine ? 58251 : 15158, LINK_ERROR, "%s",
                                           engine ? "Engine variable address overflow"
                                                  : "Global variable address overflow");
                result = 1;
                continue;
            }
            // No class is passed, because neither global nor engine-relative variables live in a
            // channel frame.
            if (SetMinimal(op, field, address, nullptr, extra) != 0)
                LinkFatalEnd(LINK_FATAL_INTERNAL,
                             engine ? "Unable to minimalize a normal engine-relative variable access"
                                    : "Unable to minimalize a normal global variable access");
            continue;
        }
        if (IsUnset(op, field) || etpu_fit::GetRamAccess(field, op, address, width, read) != 0)
            LinkFatalEnd(
                LINK_FATAL_INTERNAL,
                engine ? "Every engine-relative variable access must be either symbolic\nor hardcoded.  "
                         "An access has been encountered that is\nneither. There is something off-kilter."
                       : "Every global variable access must be either symbolic\nor hardcoded.  An access "
                         "has been encountered that is\nneither. There is something off-kilter.");
        // A width without a byte size cannot be given an owner. The opcode stays as it is, and
        // this counts as an error only when optimization is enabled.
        if (BitSizeToBytes(width) < 0) {
            if (linker.optimizationMode != LINK_OPT_DISABLED) {
                linker.ReportOpcodeMessage(op, 36787, LINK_ERROR, "%s",
                                           "Bad opcode encountered, optimization not possible");
                result = 1;
            }
            continue;
        }
        int32_t offset = 0;
        const Symbol* owner = DataAccessOwner(linker, engine, address, width, offset);
        if (owner == nullptr)
            LinkFatalEnd(LINK_FATAL_INTERNAL, "Matching!");
        if (SetMinimal(op, field, address, nullptr, offset) != 0)
            LinkFatalEnd(LINK_FATAL_INTERNAL, "Unable to set the opcode minimally");
    }
    // Skipped after an error, because the reported references still carry their names and would
    // turn a user error into a fatal one.
    if (result == 0)
        for (const Atom* a = p.optimizer.First(); a; a = a->next) {
            if (!a->IsOpcode() || !a->opcode || !a->opcode->HasField(field))
                continue;
            const ETpuSymbolRef* label = a->opcode->GetFieldSymbol(field);
            if (label && !label->name.empty())
                LinkFatalEnd(LINK_FATAL_INTERNAL,
                             engine ? "A engine-relative variable access still contains a symbolic name"
                                    : "A global variable access still contains a symbolic name");
        }
    return result;
}

// Entry tables get their area first, as the placement of code needs its bounds. Failure in either
// of these steps returns at once, since the fixups below work on final addresses; later failures
// are collected in result.
int32_t LocateAndFixup(Link_Process& p, int32_t codEntry, uint32_t codeSize, int32_t& opcodes) {
    ETpuLinker& linker = p.linker;
    EntryTableZelt& tables = linker.target.entryTables;
    Log(p, "LINK:     ========================");
    Log(p, "LINK:     Locate And Fixup - start");
    int32_t result = tables.CheckUnreferencedThreads();
    uint32_t areaStart = 0;
    uint32_t areaStop = 0;
    if (tables.AssignEntryTableCfsrs(areaStart, areaStop) != 0)
        return 1;
    // A negative codEntry means that no code is imported and the link places everything from its
    // own entry table base.
    const int32_t placed =
        codEntry < 0 ? p.optimizer.Locate(linker.entryTableBase, areaStart, areaStop, codeSize, opcodes)
                     : p.optimizer.LocateWithCodImport(static_cast<uint32_t>(codEntry), areaStop,
                                                       linker.entryTableBase != 0, codeSize, opcodes);
    if (placed != 0)
        return 1;
    if (tables.FixupEntryTables() != 0)
        result = 1;
    Link_Fixups fixups(p);
    // The dispatch deltas are fixed only if the stack base symbols succeeded.
    if (fixups.FixupStackBaseSyms() != 0 || fixups.FixupDispatchDeltas() != 0)
        result = 1;
    if (p.optimizer.Fixup() != 0)
        result = 1;
    Log(p, "LINK:     Symbol Table Remove Alias");
    // The members placed relative to an alias keep their address when it goes.
    linker.symbols.ResolveAllAliases();
    Log(p, "LINK:     Prune Scopes");
    // Pruning follows the removal of the aliases, so that a block left empty by it can go as well.
    linker.symbols.PruneEmptyBlocks();
    // The steps run in the order listed, and a failure in one does not stop those after it.
    for (const auto step :
         {&Link_Fixups::FixupScopeBounds, &Link_Fixups::FixupLabels, &Link_Fixups::FixupChannelSyms,
          &Link_Fixups::FixupStaticInitializers, &Link_Fixups::RetrieveEntryTableData})
        if ((fixups.*step)() != 0)
            result = 1;
    if (fixups.RetrieveOpcodeLineData(codeSize) != 0 || fixups.RetrieveEntryOpcodeData() != 0)
        result = 1;
    Log(p, "LINK:     Locate And Fixup - end");
    Log(p, "LINK:     ========================");
    return result;
}

namespace {

// Stores the most significant byte first whatever the host order: 0x12345678 becomes 12 34 56 78.
// There is no bounds check, so the caller must own the bytes from at to at + 3.
void Put32(uint8_t* image, uint32_t at, uint32_t word) {
    image[at] = static_cast<uint8_t>(word >> 24);
    image[at + 1] = static_cast<uint8_t>(word >> 16);
    image[at + 2] = static_cast<uint8_t>(word >> 8);
    image[at + 3] = static_cast<uint8_t>(word);
}

} // namespace

// Writes in layers, each over the one before: fill opcode, default entries, real entries, then
// opcodes. The atoms must have their addresses already, since the handler jumps and the opcode
// positions come from them. The caller owns the image; the linker keeps its own copy.
int32_t FillCodeImage(Link_Process& p, uint32_t base, uint8_t* image, uint32_t codeSize,
                      Image_Layout& layout) {
    ETpuLinker& linker = p.linker;
    Log(p, "LINK:     Fill Code Image");
    // Reset because the loop over the opcodes lowers the start addresses with min and must not
    // begin from an earlier result.
    layout = Image_Layout{};
    linker.imageCopy.highestAddress = 0;
    // A handler label's address, or, when it is missing, the error the required library calls for.
    auto handler = [&](const char* label, int32_t id, uint32_t& address) {
        if (const Atom* a = p.optimizer.FindLabelAtom(label)) {
            address = static_cast<uint32_t>(a->codeAddr);
            return 0;
        }
        // The three results are 0 for found, 1 for a reported error and 2 for a handler that is
        // absent but not required; with 2 the caller uses zero.
        if (!linker.errorLib)
            return 2;
        linker.ReportLinkMessage(id, LINK_ERROR, LINK_POS_NONE, kMissingHandler, label, kErrorLibrary);
        return 1;
    };
    uint32_t at = 0;
    int32_t found = handler("_Error_handler_scm_off_weeds", 43230, at);
    if (found == 1)
        return 1;
    layout.scmOffRangeOpcode = found == 0 ? JumpOpcodeTo(at) : 0;
    found = handler("_Error_handler_fill_weeds", 31641, at);
    if (found == 1)
        return 1;
    uint32_t fill = found == 0 ? JumpOpcodeTo(at) : 0;
    // A fill opcode given by the user replaces the jump, but a required handler that is missing
    // has already ended the call by then.
    if (linker.fillOpcodeGiven)
        fill = linker.fillOpcode;
    // Without this test, a size of 0 would wrap around in codeSize - 1. The count rounds up to
    // whole words, so a size of 10 would write 12 bytes and the buffer has to have room for them.
    if (codeSize != 0)
        for (uint32_t w = 0; w < (codeSize - 1) / 4 + 1; ++w)
            Put32(image, 4 * w, fill);
    found = handler("_Error_handler_entry", 41973, at);
    if (found == 1)
        return 1;
    // An entry holds a 14-bit word address, so a handler at 0x1000 gives 0x400.
    const uint16_t defaultEntry = found == 0 ? static_cast<uint16_t>((at / 4) & 0x3FFF) : 0;
    // 1024 entries of two bytes fill 0x800 bytes from base, the same span used for highCodeStart
    // below. The second condition stops the loop at the end of a smaller image.
    for (uint32_t e = 0; e < 1024 && base + 2 * e + 1 < codeSize; ++e) {
        image[base + 2 * e] = static_cast<uint8_t>(defaultEntry >> 8);
        image[base + 2 * e + 1] = static_cast<uint8_t>(defaultEntry);
    }

    uint32_t entryEnd = 0;
    // Lies above the highest address that the check below accepts, so the first entry always
    // replaces it.
    uint32_t lowest = 0x10000;
    Entry_Code_Data entry;
    for (int32_t counter = kEntryIteratorStart;
         linker.target.entryTables.GetNextEntryCodeData(counter, entry) == 0;) {
        if (entry.address < 0 || entry.address > 0xFFFE ||
            static_cast<uint32_t>(entry.address) + 2 > codeSize)
            LinkFatalEnd(LINK_FATAL_INTERNAL, "An entry is located outside of the code space");
        const uint32_t a = static_cast<uint32_t>(entry.address);
        image[a] = static_cast<uint8_t>(entry.word >> 8);
        image[a + 1] = static_cast<uint8_t>(entry.word);
        lowest = std::min(lowest, a);
        entryEnd = std::max(entryEnd, a + 2);
    }
    layout.entryRegionStart = lowest;
    // True only when there were no entries: lowest is still 0x10000 and entryEnd 0. A region start
    // of 0 then sends all opcodes to the high side, where the overlap test cannot trigger.
    if (entryEnd <= layout.entryRegionStart) {
        layout.entryRegionStart = 0;
        entryEnd = 0;
    }
    uint32_t lowEnd = 0;
    uint32_t highEnd = 0;
    const Atom* cursor = nullptr;
    uint32_t word = 0;
    int32_t address = 0;
    std::string file;
    int32_t line = 0;
    while (p.optimizer.GetNextOpcodeInfo(cursor, word, address, file, line) == 0) {
        if (address < 0 || address > 0xFFFC || static_cast<uint32_t>(address) + 4 > codeSize)
            LinkFatalEnd(LINK_FATAL_INTERNAL, "An opcode is located outside the code space boundary");
        const uint32_t a = static_cast<uint32_t>(address);
        Put32(image, a, word);
        // Code may lie before the first entry or after the last one. With entries from 0x800 up to
        // 0x900, an opcode at 0x7FC counts as low, one at 0x900 as high, and one at 0x880 is
        // fatal.
        if (a < layout.entryRegionStart) {
            layout.lowCodeStart = std::min(layout.lowCodeStart, a);
            lowEnd = std::max(lowEnd, a + 4);
        } else {
            if (a < entryEnd)
                LinkFatalEnd(LINK_FATAL_INTERNAL, "An opcode is located INSIDE the entry table");
            layout.highCodeStart = std::min(layout.highCodeStart, a);
            highEnd = std::max(highEnd, a + 4);
        }
    }
    // One past the last byte taken by an entry or opcode; the fill and the default entries do not
    // count.
    linker.imageCopy.highestAddress = std::max({entryEnd, lowEnd, highEnd});
    // From here on the field no longer means the lowest entry but the start of the entry block to
    // load, which is moved up past any low code that reaches beyond base.
    layout.entryRegionStart = std::max(base, lowEnd);
    layout.highCodeStart = std::min(layout.highCodeStart, base + 0x800);
    // Computed after the last write, as the fill and the default entries are part of the
    // signature.
    layout.signature = ComputeCodeSignature(codeSize, image);
    linker.imageCopy.data.reset(new uint8_t[codeSize]);
    std::memcpy(linker.imageCopy.data.get(), image, codeSize);
    linker.imageCopy.size = codeSize;
    linker.imageCopy.signature = layout.signature;

    LinkImage& out = linker.image;
    out.signature = layout.signature;
    out.elfFlags = linker.targetVariant == LINK_TARGET_ETPU2 ? 2 : 0;
    const uint32_t low = std::min(layout.lowCodeStart, layout.entryRegionStart);
    const uint32_t high = std::max(layout.highCodeStart, layout.entryRegionStart);
    struct Span {
        uint32_t from, to;
        int32_t kind;
    };
    // Splits the image into code, entries and code again, leaving out empty spans. With base 0, no
    // low code, highCodeStart 0x800 and codeSize 0x2000, the first span is empty, the entries run
    // from 0 to 0x800 and code from 0x800 to 0x2000.
    for (const Span& s :
         {Span{low, layout.entryRegionStart, LOAD_KIND_OPCODES},
          Span{layout.entryRegionStart, high, LOAD_KIND_ENTRIES}, Span{high, codeSize, LOAD_KIND_OPCODES}})
        if (s.to > s.from && s.to <= codeSize)
            out.AppendBlock(kAddressSpaceProgram, s.kind, s.from, static_cast<int32_t>(s.to - s.from), image);
    return 0;
}

// Runs from the last whole word down to the first, so the result depends on the order of the words
// and on the size. One to three bytes left over at the end are ignored, and less than one word
// gives 0.
uint32_t ComputeCodeSignature(uint32_t size, const uint8_t* image) {
    uint32_t signature = 0;
    if (size < 4)
        return 0;
    for (uint32_t w = size / 4; w-- > 0;) {
        const uint32_t at = 4 * w;
        // The casts come before the shifts because a byte is promoted to signed int, where
        // shifting a high bit by 24 would not fit.
        const uint32_t word = static_cast<uint32_t>(image[at]) << 24 |
                              static_cast<uint32_t>(image[at + 1]) << 16 |
                              static_cast<uint32_t>(image[at + 2]) << 8 | image[at + 3];
        // The low bit is read before the shift discards it, and decides whether the constant is
        // mixed in. For the two words 0 and 1, the last word makes the signature 1; the next step
        // shifts that bit out and leaves 0x80400007.
        const bool out = (signature & 1) != 0;
        signature >>= 1;
        if (out)
            signature ^= 0x80400007;
        signature ^= word;
    }
    return signature;
}
