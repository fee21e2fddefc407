/*
 * Manages breakpoints that work by replacing a program word with an opcode that halts the target.
 * The list m_bkpnts owns the breakpoints, newest first, and m_addrs owns their addresses in sorted
 * order; m_byTarget holds plain pointers into m_addrs and is rebuilt whenever entries come or go.
 * ExchangeBkpntOpcodes writes the opcodes into memory or puts the saved words back. A hit goes to
 * HandleBreak, which suppresses the breakpoint and acts by its kind, and ReleaseHits arms it again
 * once the target has left the address.
 */
#include "engine/framework/trace/BkpntMgr.h"

#include "common/Flat_Static_File.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Script_Partner.h"
#include "engine/framework/views/SourceCodeFile.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kCodeSpace = 6;
constexpr size_t kLineBuffer = GenericBkpnt::MAX_LINE_TEXT + 1;

// Null stays null, so a breakpoint without a tag text is distinct from one with an empty text.
std::unique_ptr<char[]> CopyText(const char* text) {
    if (!text) {
        return nullptr;
    }
    size_t length = std::strlen(text);
    auto copy = std::make_unique<char[]>(length + 1);
    std::memcpy(copy.get(), text, length + 1);
    return copy;
}

// The two kinds that toggling a line or an address may remove. Step, goto, timer and tag
// breakpoints at the same address stay.
bool IsUserToggled(int32_t kind) {
    return kind == BKPNT_SOURCE || kind == BKPNT_ASM;
}

// The file name without its folder, as breakpoints on script lines are matched.
void StripDir(const char* path, File_Name& out) {
    out.set(path ? path : "");
    out.strip_dir();
}

} // namespace

BkpntMgr::BkpntMgr(Top_Obj_Mgr& manager) : m_manager(manager) {
    CheckOrvCmdTable();
    // KindName uses the kind as the row number, so a table out of order must stop the program
    // here, before any breakpoint exists.
    if (CheckKindTable(g_bkpntLookupTable, std::size(g_bkpntLookupTable)) != 0) {
        TheScreen().FatalInternalError("Bad g_bkpntLookupTable", "");
    }
}

BkpntMgr::~BkpntMgr() {
    // Long lists are freed one by one: the chained unique pointers would recurse once per element.
    while (m_addrs) {
        m_addrs = std::move(m_addrs->next);
    }
    while (m_bkpnts) {
        m_bkpnts = std::move(m_bkpnts->next);
    }
}

int32_t BkpntMgr::CheckKindTable(const Bkpnt_Kind_Row* rows, size_t count) {
    // One row per kind plus a closing row that must be zero in each field.
    if (count != BKPNT_KIND_COUNT + 1) {
        return 1;
    }
    for (size_t n = 0; n < BKPNT_KIND_COUNT; ++n) {
        if (rows[n].kind != static_cast<int32_t>(n) || !rows[n].name) {
            return 1;
        }
    }
    const Bkpnt_Kind_Row& last = rows[BKPNT_KIND_COUNT];
    return last.kind == 0 && !last.name && last.stopCode == 0 && !last.keepOnStop && !last.keepAfterHit &&
                   !last.system && !last.addressBased && !last.notSaved && !last.keepOnReset
               ? 0
               : 1;
}

const char* BkpntMgr::KindName(int32_t kind) {
    return kind >= 0 && kind < BKPNT_KIND_COUNT ? g_bkpntLookupTable[kind].name : "";
}

bool BkpntMgr::IsRunning() const {
    return m_manager.GetStopReason() == STOP_RUNNING;
}

// ---- Creating -------------------------------------------------------------------------------------

GenericBkpnt& BkpntMgr::NewBkpnt(int32_t kind, int32_t target, bool enabled) {
    // The new breakpoint goes to the head of the list, which owns it. The returned reference stays
    // valid while others are added, and ends when FreeBkpnt removes this one.
    auto bkpnt = std::make_unique<GenericBkpnt>();
    bkpnt->kind = kind;
    bkpnt->target = target;
    bkpnt->enabled = enabled ? 1 : 0;
    bkpnt->next = std::move(m_bkpnts);
    m_bkpnts = std::move(bkpnt);
    return *m_bkpnts;
}

int32_t BkpntMgr::AddLineBkpnt(int32_t kind, int32_t target, int32_t partner, int32_t line, int32_t column,
                               const char* tagText, bool enabled, int32_t mode, int32_t tagCommand) {
    if (partner < 0 || partner >= Top_Obj_Mgr::PARTNER_SLOTS ||
        !m_manager.IsValidDynamicPartnerIndex(partner, Top_Obj_Mgr::KIND_SOURCE)) {
        TheScreen().FatalInternalError("Invalid source passed to BkpntMgr::ToggleSourceBkpnt", "");
    }
    SourceCodeFile* source = m_manager.GetSource(partner);
    char text[kLineBuffer];
    // The text is read before anything is created, so a line that cannot be read returns 1 and
    // leaves no half-made breakpoint behind.
    if (source->CopyLine(line, text, sizeof text) != 0) {
        return 1;
    }
    GenericBkpnt& bkpnt = NewBkpnt(kind, target, enabled);
    bkpnt.partner = partner;
    bkpnt.file.set(source->GetPath().c_str());
    bkpnt.lineText = CopyText(text);
    bkpnt.line = line;
    bkpnt.column = column;
    bkpnt.tagText = CopyText(tagText);
    bkpnt.mode = mode;
    bkpnt.tagCommand = tagCommand;
    int32_t counter = 0;
    SourceCodeFile::InitLineAddressLoop(counter);
    uint32_t address = 0;
    // A source line may have code at several addresses, and each gets its own entry with the same
    // owner. A line without code still gets a breakpoint, but one without entries, so no opcode is
    // written for it.
    while (source->NextLineAddress(counter, line, address) == 0) {
        if (!AddBkpntAddr(bkpnt, target, address, 0)) {
            TheScreen().FatalInternalError("Unable to add BkpntAddr, BkpntMgr::ToggleSourceBkpnt", "");
        }
    }
    return 0;
}

int32_t BkpntMgr::AddAddressBkpnt(int32_t kind, int32_t target, uint32_t address, bool enabled,
                                  int32_t releaseWait) {
    Top_Target* owner = m_manager.GetTarget(target);
    int32_t partner = -1;
    int32_t line = GenericBkpnt::NO_LINE;
    int32_t sourceRow = GenericBkpnt::NO_LINE;
    int32_t row = GenericBkpnt::NO_LINE;
    const SourceCodeFile* source = nullptr;
    int32_t mappedLine = -1;
    // The source position is an extra here: the breakpoint is created even if the address belongs
    // to no known line. The partner index must be checked before the source is fetched with it.
    if (owner && owner->AddressToSource(static_cast<int32_t>(address), partner, mappedLine) == 0 &&
        m_manager.IsValidDynamicPartnerIndex(partner, Top_Obj_Mgr::KIND_SOURCE)) {
        source = m_manager.GetSource(partner);
        if (source->FindLineOfAddress(address, line, sourceRow, row) != 0) {
            source = nullptr;
        }
    }
    char text[kLineBuffer] = "";
    if (!source || source->CopyLine(line, text, sizeof text) != 0) {
        source = nullptr;
        // The lookup may have filled some of these before a later step failed, so they are reset
        // together.
        line = sourceRow = row = GenericBkpnt::NO_LINE;
    }
    GenericBkpnt& bkpnt = NewBkpnt(kind, target, enabled);
    bkpnt.releaseWait = releaseWait;
    if (source) {
        bkpnt.partner = partner;
        bkpnt.file.set(source->GetPath().c_str());
        bkpnt.lineText = CopyText(text);
        bkpnt.line = line;
        bkpnt.firstRecord = sourceRow;
        bkpnt.recordIndex = row;
    }
    if (!AddBkpntAddr(bkpnt, target, address, 0)) {
        TheScreen().FatalInternalError("Unable to add BkpntAddr, BkpntMgr::ToggleSourceBkpnt", "");
    }
    return 0;
}

int32_t BkpntMgr::ToggleSourceBkpnt(int32_t kind, int32_t target, int32_t partner, int32_t line,
                                    bool enabled) {
    Top_Partner* text =
        partner >= 0 && partner < Top_Obj_Mgr::PARTNER_SLOTS ? m_manager.GetPartner(partner) : nullptr;
    Flat_Static_File* file = nullptr;
    // Takes any partner that has a text file, not just source files. The breakpoint made here has
    // no address entries, so it never puts an opcode into memory and is found only through
    // m_bkpnts. Despite the name, this method only adds; ToggleScriptBkpnt does the removing.
    if (!text || text->vtp_GetTextFile(file) != 0 || !file) {
        TheScreen().FatalInternalError("Invalid source passed to BkpntMgr::ToggleSourceBkpnt", "");
    }
    char copy[kLineBuffer];
    if (file->copy_line(line, copy, sizeof copy) != 0) {
        return 1;
    }
    File_Name name;
    text->vtp_GetFileName(name, false);
    GenericBkpnt& bkpnt = NewBkpnt(kind, target, enabled);
    bkpnt.partner = partner;
    bkpnt.file = name;
    bkpnt.lineText = CopyText(copy);
    bkpnt.line = line;
    return 0;
}

void BkpntMgr::AddGotoSourceBkpnt(int32_t target, int32_t partner, int32_t line) {
    AddLineBkpnt(BKPNT_GOTO_SOURCE, target, partner, line, GenericBkpnt::NO_COLUMN, nullptr, true, 0,
                 GenericBkpnt::NO_TAG);
}

int32_t BkpntMgr::AddAsmBkpnt(int32_t target, uint32_t address) {
    return AddAddressBkpnt(BKPNT_ASM, target, address, true, 0);
}

void BkpntMgr::AddGotoAsmBkpnt(int32_t target, uint32_t address) {
    AddAddressBkpnt(BKPNT_GOTO_ASM, target, address, true, 0);
}

void BkpntMgr::AddStepOutBkpnt(int32_t target, int32_t address) {
    AddAddressBkpnt(BKPNT_STEP_OUT, target, static_cast<uint32_t>(address), true, 0);
}

void BkpntMgr::AddStepOverBkpnt(int32_t target, int32_t address, bool release) {
    // The 1 makes HandleBreak release the target's active wait when this breakpoint is hit.
    AddAddressBkpnt(BKPNT_STEP_OVER, target, static_cast<uint32_t>(address), true, release ? 1 : 0);
}

int32_t BkpntMgr::AddTimerLineBkpnt(int32_t target, int32_t partner, int32_t line) {
    return AddLineBkpnt(BKPNT_TIMER_LINE, target, partner, line, GenericBkpnt::NO_COLUMN, nullptr, true, 0,
                        GenericBkpnt::NO_TAG);
}

int32_t BkpntMgr::AddTimerAddrBkpnt(int32_t target, uint32_t address) {
    return AddAddressBkpnt(BKPNT_TIMER_ADDR, target, address, true, 0);
}

BkpntAddr* BkpntMgr::AddBkpntAddr(GenericBkpnt& owner, int32_t target, uint32_t address, int32_t skipCount) {
    auto entry = std::make_unique<BkpntAddr>();
    entry->owner = &owner;
    entry->target = target;
    entry->address = address;
    entry->skipCount = skipCount;
    // Must come before the entry is linked and indexed: ReadSavedOpcode searches the index for an
    // entry that already covers the word, and would otherwise find this one with nothing saved in
    // it.
    entry->unread = ReadSavedOpcode(target, address, entry->savedOpcode) != 0 ? 1 : 0;
    // Before the first entry that does not sort below the new one.
    auto below = [&](const BkpntAddr& a) {
        // Sorted by target, address, kind, line and column. IsEnabledBkpntAt needs the address
        // order for its binary search, ExchangeBkpntOpcodes needs entries of one word to be
        // neighbours, and HandleBreak takes the first match, so a lower kind number wins at equal
        // addresses.
        if (a.target != target) {
            return a.target < target;
        }
        if (a.address != address) {
            return a.address < address;
        }
        if (a.owner->kind != owner.kind) {
            return a.owner->kind < owner.kind;
        }
        if (a.owner->line != owner.line) {
            return a.owner->line < owner.line;
        }
        return a.owner->column < owner.column;
    };
    std::unique_ptr<BkpntAddr>* link = &m_addrs;
    while (*link && below(**link)) {
        link = &(*link)->next;
    }
    entry->next = std::move(*link);
    *link = std::move(entry);
    BkpntAddr* added = link->get();
    ReindexTarget(target);
    Top_Target* owningTarget = m_manager.GetTarget(target);
    // The target already stands on the new address. A breakpoint of a stopping kind starts out
    // suppressed, so that the run does not stop at once where it already is, and is armed when the
    // target moves away.
    if (owner.Row().stopCode != 0 && owningTarget &&
        owningTarget->vtt_GetPC() == static_cast<int32_t>(address)) {
        owner.suppressed = 1;
        owningTarget->SetSuppressedBkpntPending();
    }
    return added;
}

// Rebuilds the target's index from m_addrs and so keeps its address order. The index holds plain
// pointers, so it must be rebuilt after each insertion or removal for that target.
void BkpntMgr::ReindexTarget(int32_t target) {
    std::vector<BkpntAddr*>& index = m_byTarget[static_cast<uint32_t>(target) & 0x7F];
    index.clear();
    for (BkpntAddr* a = m_addrs.get(); a; a = a->next.get()) {
        if (a->target == target) {
            index.push_back(a);
        }
    }
}

// ---- Opcodes in memory ----------------------------------------------------------------------------

int32_t BkpntMgr::ReadWord(Top_Target& target, uint32_t address, uint32_t size, uint32_t& value) {
    uint8_t bytes[4] = {};
    uint8_t faults[4] = {};
    if (size == 0 || size > 4 ||
        target.GetMemMap().vmm_ReadImage(address, size, kCodeSpace, bytes, faults) != 0) {
        return 1;
    }
    for (uint32_t n = 0; n < size; ++n) {
        // One unreadable byte fails the whole word, since a partly read opcode could not be
        // restored.
        if (faults[n]) {
            return 1;
        }
    }
    value = AssembleOpcode(bytes, size, target.GetByteOrder() != 0);
    return 0;
}

void BkpntMgr::LayOutOpcode(uint32_t value, uint32_t size, bool little, uint8_t* bytes) {
    for (uint32_t n = 0; n < size; ++n) {
        // The value 0x12345678 in four bytes is laid out as 78 56 34 12 in little order and as 12
        // 34 56 78 otherwise.
        bytes[little ? n : size - 1 - n] = static_cast<uint8_t>(value >> (8 * n));
    }
}

uint32_t BkpntMgr::AssembleOpcode(const uint8_t* bytes, uint32_t size, bool little) {
    uint32_t value = 0;
    for (uint32_t n = 0; n < size; ++n) {
        // The reverse of LayOutOpcode: the most significant byte is taken first. The bytes 12 34
        // give 0x3412 in little order and 0x1234 otherwise.
        value = value << 8 | bytes[little ? size - 1 - n : n];
    }
    return value;
}

int32_t BkpntMgr::WriteOpcode(Top_Target& target, uint32_t address, uint32_t value) {
    const Settings& settings = TheSettings();
    const int32_t family = target.GetFamily();
    const uint32_t size = static_cast<uint32_t>(settings.GetBkpntOpcodeSize(family));
    if (size == 0 || size > 4) {
        return 1;
    }
    uint8_t bytes[4] = {};
    uint8_t faults[4] = {};
    LayOutOpcode(value, size, target.GetByteOrder() != 0, bytes);
    // A failed call and a fault on a single byte both count as failure, so 0 means that no byte of
    // the word was refused.
    if (target.GetMemMap().vmm_WriteImage(bytes, size, kCodeSpace, address, faults) != 0) {
        return 1;
    }
    for (uint32_t n = 0; n < size; ++n) {
        if (faults[n]) {
            return 1;
        }
    }
    return 0;
}

int32_t BkpntMgr::ReadSavedOpcode(int32_t target, uint32_t address, uint32_t& opcode) {
    Top_Target* owner = m_manager.GetTarget(target);
    const Settings& settings = TheSettings();
    const int32_t family = owner ? owner->GetFamily() : 0;
    const bool aligned = settings.IsBkpntWordAligned(family) != 0;
    // On word-aligned families the whole word is replaced: an address of 0x1006 works on the word
    // at 0x1004.
    const uint32_t at = aligned ? address & ~3u : address;
    opcode = 0;
    const BkpntAddr* covering = nullptr;
    for (const BkpntAddr* a : m_byTarget[static_cast<uint32_t>(target) & 0x7F]) {
        if ((aligned ? a->address & ~3u : a->address) == at) {
            covering = a;
        }
    }
    // If another entry covers the word, memory may hold the breakpoint opcode instead of the
    // program's code, so the word saved by that entry is used. Its unread state is passed on as
    // well.
    if (covering) {
        opcode = covering->savedOpcode;
        return covering->unread ? 1 : 0;
    }
    const uint32_t size = static_cast<uint32_t>(settings.GetBkpntOpcodeSize(family));
    // When this fails, the caller marks the entry as unread, and ExchangeBkpntOpcodes then leaves
    // its word alone.
    if (!owner || ReadWord(*owner, at, size, opcode) != 0) {
        opcode = 0;
        TheScreen().InternalError(
            "Unable to read a breakpoint replacement opcode!\n\nBreakpoints are set by replacing an opcode "
            "in "
            "the target with a \nspecial opcode that causes the target to halt when executed.\n\nThe problem "
            "is that the opcode within the target's memory that is to\nbe replaced with a breakpoint could "
            "not be read.\n\nThis usually occurs when memory has not been configured properly.\n",
            "");
        return 1;
    }
    if (opcode == settings.GetBkpntOpcode(family)) {
        TheScreen().InternalError("The breakpoint was lingering in memory", "");
    }
    return 0;
}

// Mode 0 puts the breakpoint opcodes in, mode 1 puts the saved words back. Returns 1 when any
// write failed, after still trying the remaining entries.
int32_t BkpntMgr::ExchangeBkpntOpcodes(int32_t target, int32_t mode) {
    Top_Target* owner = m_manager.GetTarget(target);
    std::vector<BkpntAddr*>& index = m_byTarget[static_cast<uint32_t>(target) & 0x7F];
    if (!owner || index.empty()) {
        return 0;
    }
    const Settings& settings = TheSettings();
    const int32_t family = owner->GetFamily();
    const uint32_t opcode = settings.GetBkpntOpcode(family);
    const bool aligned = settings.IsBkpntWordAligned(family) != 0;
    int32_t result = 0;
    bool any = false;
    uint32_t previous = 0;
    uint32_t previousSaved = 0;
    for (BkpntAddr* entry : index) {
        // Only words that were read can be put back, so only they are ever replaced.
        if (entry->unread) {
            continue;
        }
        // Insertion goes by the breakpoint's state, removal only by what is in memory. A
        // breakpoint that was disabled or suppressed after insertion therefore still gets its word
        // restored.
        const bool wanted =
            mode == 0 ? entry->owner->enabled && !entry->owner->suppressed : entry->inMemory != 0;
        if (!wanted) {
            continue;
        }
        const uint32_t at = aligned ? entry->address & ~3u : entry->address;
        // The word was handled for the entry before, which the sort order guarantees to be the
        // neighbour. On an aligned family 0x1004 and 0x1006 share one word: the second entry is
        // only marked and takes over the same saved word, because reading memory now would give
        // the breakpoint opcode.
        if (any && at == previous) {
            entry->inMemory = mode == 0 ? 1 : 0;
            entry->savedOpcode = mode == 0 ? previousSaved : entry->savedOpcode;
            continue;
        }
        // The code may have changed while the opcodes were out (a script wrote it): save what is there.
        uint32_t now = 0;
        // The comparison with the breakpoint opcode keeps it from being saved as if it were the
        // program's own word, which would make it permanent on removal.
        if (mode == 0 && !entry->inMemory &&
            ReadWord(*owner, at, static_cast<uint32_t>(settings.GetBkpntOpcodeSize(family)), now) == 0 &&
            now != opcode) {
            entry->savedOpcode = now;
        }
        previousSaved = entry->savedOpcode;
        if (WriteOpcode(*owner, at, mode == 0 ? opcode : entry->savedOpcode) != 0) {
            TheScreen().Warning(
                "Error encountered injecting/removing breakpoint BkpntMgr::ExchangeBkpntOpcodes();", "");
            result = 1;
        }
        entry->inMemory = mode == 0 ? 1 : 0;
        any = true;
        previous = at;
    }
    // A word written for one entry and restored for another stays consistent: every entry sharing a
    // restored word is out of memory with it.
    if (mode == 1) {
        for (BkpntAddr* entry : index) {
            entry->inMemory = 0;
        }
    }
    return result;
}

void BkpntMgr::InsertBkpntOpcodes(int32_t target) {
    ExchangeBkpntOpcodes(target, 0);
}

void BkpntMgr::RemoveBkpntOpcodes(int32_t target) {
    ExchangeBkpntOpcodes(target, 1);
}

void BkpntMgr::InsertAllBkpntOpcodes() {
    int32_t it = NO_TARGET;
    // Starts from NO_TARGET; the manager moves the iterator on to each target and returns nonzero
    // after the last.
    while (m_manager.NextTarget(it) == 0) {
        InsertBkpntOpcodes(it);
    }
}

void BkpntMgr::RemoveAllBkpntOpcodes() {
    int32_t it = NO_TARGET;
    while (m_manager.NextTarget(it) == 0) {
        RemoveBkpntOpcodes(it);
    }
}

bool BkpntMgr::IsOpcodeInMemory(const BkpntAddr& entry) const {
    // An unread entry has no word that could be put back, so it does not count as being in memory.
    return entry.inMemory != 0 && !entry.unread;
}

// ---- Toggling -------------------------------------------------------------------------------------

int32_t BkpntMgr::ToggleSourceLineBkpnt(int32_t target, int32_t partner, int32_t line) {
    if (partner < 0 || partner >= Top_Obj_Mgr::PARTNER_SLOTS ||
        !m_manager.IsValidDynamicPartnerIndex(partner, Top_Obj_Mgr::KIND_SOURCE)) {
        TheScreen().FatalInternalError("Invalid source passed to BkpntMgr::ToggleSourceBkpnt", "");
    }
    const SourceCodeFile* source = m_manager.GetSource(partner);
    bool removed = false;
    int32_t counter = 0;
    SourceCodeFile::InitLineAddressLoop(counter);
    uint32_t address = 0;
    // Goes through each address of the line and removes the source and address breakpoints found
    // there. An address breakpoint on any of the line's addresses is thus enough for the toggle to
    // clear the line and add nothing.
    while (source->NextLineAddress(counter, line, address) == 0) {
        RemoveWhere(target, false, [&](const GenericBkpnt& b) {
            if (!IsUserToggled(b.kind)) {
                return false;
            }
            for (const BkpntAddr* a : m_byTarget[static_cast<uint32_t>(target) & 0x7F]) {
                if (a->owner == &b && a->address == address) {
                    // RemoveWhere returns nothing, so the predicate itself records that something
                    // matched.
                    removed = true;
                    return true;
                }
            }
            return false;
        });
    }
    if (removed) {
        return 0;
    }
    return AddLineBkpnt(BKPNT_SOURCE, target, partner, line, GenericBkpnt::NO_COLUMN, nullptr, true, 0,
                        GenericBkpnt::NO_TAG);
}

int32_t BkpntMgr::ToggleAddressBkpnt(int32_t target, uint32_t address) {
    bool removed = false;
    // No exchange of the target's opcodes is asked for; FreeBkpnt restores the words of the
    // removed breakpoints by itself.
    RemoveWhere(target, false, [&](const GenericBkpnt& b) {
        if (!IsUserToggled(b.kind)) {
            return false;
        }
        for (const BkpntAddr* a : m_byTarget[static_cast<uint32_t>(target) & 0x7F]) {
            if (a->owner == &b && a->address == address) {
                removed = true;
                return true;
            }
        }
        return false;
    });
    return removed ? 0 : AddAsmBkpnt(target, address);
}

int32_t BkpntMgr::ToggleScriptBkpnt(int32_t target, int32_t partner, int32_t line) {
    Top_Partner* script =
        partner >= 0 && partner < Top_Obj_Mgr::PARTNER_SLOTS ? m_manager.GetPartner(partner) : nullptr;
    if (!script) {
        TheScreen().FatalInternalError("Bad partner index passed to BkpntMgr::ToggleScriptBkpnt();", "");
    }
    File_Name name;
    if (script->vtp_GetFileName(name, false) != 0) {
        TheScreen().FatalInternalError(
            "Unable to read the file name of the Top Script file BkpntMgr::ToggleScriptBkpnt();", "");
    }
    File_Name own;
    // Script breakpoints are matched by line and by file name without folder, so one set while the
    // script lay in another folder is still found and removed.
    StripDir(name.path(), own);
    bool removed = false;
    RemoveWhere(target, false, [&](const GenericBkpnt& b) {
        if (b.kind != BKPNT_SCRIPT || b.line != line) {
            return false;
        }
        File_Name other;
        StripDir(b.file.path(), other);
        if (std::strcmp(other.path(), own.path()) != 0) {
            return false;
        }
        removed = true;
        return true;
    });
    return removed ? 0 : ToggleSourceBkpnt(BKPNT_SCRIPT, target, partner, line, true);
}

// ---- Queries --------------------------------------------------------------------------------------

bool BkpntMgr::IsEnabledBkpntAt(int32_t target, uint32_t address) {
    const std::vector<BkpntAddr*>& index = m_byTarget[static_cast<uint32_t>(target) & 0x7F];
    if (index.empty()) {
        return false;
    }
    // Works because the index holds one target's entries in address order.
    auto it = std::lower_bound(index.begin(), index.end(), address,
                               [](const BkpntAddr* a, uint32_t value) { return a->address < value; });
    // Several breakpoints may share the address, and one that is enabled and not suppressed is
    // enough.
    for (; it != index.end() && (*it)->address == address; ++it) {
        if ((*it)->owner->enabled && !(*it)->owner->suppressed) {
            return true;
        }
    }
    return false;
}

void BkpntMgr::GetBkpntsAtAddress(int32_t target, uint32_t address, bool& atAddress, bool& atLine) {
    atAddress = atLine = false;
    // Disabled and suppressed breakpoints are reported too, as neither flag is looked at.
    for (const BkpntAddr* a : m_byTarget[static_cast<uint32_t>(target) & 0x7F]) {
        if (a->address == address) {
            atAddress = atAddress || a->owner->kind == BKPNT_ASM;
            atLine = atLine || a->owner->kind == BKPNT_SOURCE;
        }
    }
}

void BkpntMgr::GetBkpntsAtLine(int32_t target, int32_t partner, int32_t line, bool& atAddress, bool& atLine) {
    atAddress = atLine = false;
    // Searches the address entries, so a breakpoint on a line without code is not found here.
    for (const BkpntAddr* a : m_byTarget[static_cast<uint32_t>(target) & 0x7F]) {
        if (a->owner->partner == partner && a->owner->line == line) {
            atAddress = atAddress || a->owner->kind == BKPNT_ASM;
            atLine = atLine || a->owner->kind == BKPNT_SOURCE;
        }
    }
}

bool BkpntMgr::IsScriptBkpnt(int32_t partner, int32_t line) {
    // Uses the list of breakpoints and not the address index, because script breakpoints have no
    // address entries.
    for (const GenericBkpnt* b = m_bkpnts.get(); b; b = b->next.get()) {
        if (b->kind == BKPNT_SCRIPT && b->partner == partner && b->line == line) {
            return true;
        }
    }
    return false;
}

int32_t BkpntMgr::GetSavedOpcode(int32_t target, uint32_t address, uint32_t& opcode, bool& exact) {
    exact = false;
    const std::vector<BkpntAddr*>& index = m_byTarget[static_cast<uint32_t>(target) & 0x7F];
    if (index.empty()) {
        return 1;
    }
    Top_Target* owner = m_manager.GetTarget(target);
    const bool aligned = owner && TheSettings().IsBkpntWordAligned(owner->GetFamily()) != 0;
    bool found = false;
    for (const BkpntAddr* a : index) {
        const bool same = a->address == address;
        // On an aligned family an entry in the same word also counts: with an entry at 0x1004,
        // asking for 0x1006 finds its word with exact false. With several matches, the opcode and
        // exact both come from the last one in index order.
        if (same || (aligned && (a->address & ~3u) == (address & ~3u))) {
            opcode = a->savedOpcode;
            exact = same;
            found = true;
        }
    }
    return found ? 0 : 1;
}

int32_t BkpntMgr::CountBkpnts() const {
    int32_t count = 0;
    for (const GenericBkpnt* b = m_bkpnts.get(); b; b = b->next.get()) {
        ++count;
    }
    return count;
}

int32_t BkpntMgr::CountAddrEntries() const {
    int32_t count = 0;
    for (const BkpntAddr* a = m_addrs.get(); a; a = a->next.get()) {
        ++count;
    }
    return count;
}

int32_t BkpntMgr::TakeNextHitAt(int32_t target, uint32_t address, const char*& tagText) {
    tagText = "";
    for (BkpntAddr* a : m_byTarget[static_cast<uint32_t>(target) & 0x7F]) {
        // Each call suppresses the breakpoint it returns, so repeated calls hand out the remaining
        // ones at the address in turn. BKPNT_KIND_COUNT, which is no valid kind, says that none is
        // left. The tag text still belongs to the breakpoint and ends with it.
        if (a->address == address && !a->owner->suppressed) {
            a->owner->suppressed = 1;
            tagText = a->owner->TagText();
            return a->owner->kind;
        }
    }
    return BKPNT_KIND_COUNT;
}

int32_t BkpntMgr::SetTagTextAt(int32_t target, uint32_t address, const char* text) {
    int32_t result = 1;
    for (BkpntAddr* a : m_byTarget[static_cast<uint32_t>(target) & 0x7F]) {
        // Sets the text on each breakpoint with an entry at the address. Null is stored as an
        // empty text.
        if (a->address == address) {
            a->owner->tagText = CopyText(text ? text : "");
            result = 0;
        }
    }
    return result;
}

// ---- Removing -------------------------------------------------------------------------------------

void BkpntMgr::FreeBkpnt(GenericBkpnt* bkpnt) {
    // The entries first: a word whose breakpoint opcode is in memory gets its saved word back, unless
    // another entry that stays still wants the opcode there.
    std::vector<int32_t> targets;
    // The walk keeps a pointer to the owning link, so an entry can be cut out without knowing the
    // one before it. After a removal the link already leads to the next entry and must not be
    // advanced.
    std::unique_ptr<BkpntAddr>* link = &m_addrs;
    while (*link) {
        BkpntAddr* entry = link->get();
        if (entry->owner != bkpnt) {
            link = &entry->next;
            continue;
        }
        if (IsOpcodeInMemory(*entry)) {
            Top_Target* owner = m_manager.GetTarget(entry->target);
            const bool aligned = owner && TheSettings().IsBkpntWordAligned(owner->GetFamily()) != 0;
            const uint32_t at = aligned ? entry->address & ~3u : entry->address;
            bool shared = false;
            for (const BkpntAddr* other : m_byTarget[static_cast<uint32_t>(entry->target) & 0x7F]) {
                // Another breakpoint still relies on the opcode in this word. On aligned families
                // its address may differ while the word is the same.
                if (other->owner != bkpnt && IsOpcodeInMemory(*other) &&
                    (aligned ? other->address & ~3u : other->address) == at) {
                    shared = true;
                }
            }
            if (!shared && owner && WriteOpcode(*owner, at, entry->savedOpcode) != 0) {
                TheScreen().Warning(
                    "Error encountered injecting/removing breakpoint BkpntMgr::ExchangeBkpntOpcodes();", "");
            }
        }
        if (std::find(targets.begin(), targets.end(), entry->target) == targets.end()) {
            targets.push_back(entry->target);
        }
        *link = std::move(entry->next);
    }
    // The indexes still point to the entries just destroyed, so they are rebuilt before the method
    // returns. One breakpoint may have had many entries, hence a single rebuild per target after
    // the loop.
    for (int32_t target : targets) {
        ReindexTarget(target);
    }
    // The breakpoint itself goes last, since its entries refer to it as their owner.
    std::unique_ptr<GenericBkpnt>* b = &m_bkpnts;
    while (*b && b->get() != bkpnt) {
        b = &(*b)->next;
    }
    if (*b) {
        *b = std::move((*b)->next);
    }
}

template <class Pred> void BkpntMgr::RemoveWhere(int32_t target, bool exchanging, Pred pred) {
    // Opcodes are exchanged only when the caller asks for it and the run is going. They come out
    // before the first removal and go back in afterwards for the breakpoints that stay. Otherwise
    // only the words of removed breakpoints change, through FreeBkpnt.
    const bool exchange = exchanging && IsRunning();
    if (exchange) {
        RemoveBkpntOpcodes(target);
    }
    GenericBkpnt* b = m_bkpnts.get();
    while (b) {
        // Fetched before the predicate and the removal, because FreeBkpnt destroys b together with
        // its link.
        GenericBkpnt* next = b->next.get();
        if (b->target == target && pred(*b)) {
            FreeBkpnt(b);
        }
        b = next;
    }
    if (exchange) {
        InsertBkpntOpcodes(target);
    }
}

void BkpntMgr::RemoveBkpnt(GenericBkpnt* bkpnt) {
    if (bkpnt) {
        FreeBkpnt(bkpnt);
    }
}

void BkpntMgr::RemoveAll() {
    // FreeBkpnt unlinks the head each time, which is what ends this loop. The breakpoints of every
    // target go, system kinds included.
    while (m_bkpnts) {
        FreeBkpnt(m_bkpnts.get());
    }
}

void BkpntMgr::RemoveTargetBkpnts(int32_t target) {
    // System kinds, such as those the manager sets for itself, are told apart by the kind table
    // and survive this call.
    RemoveWhere(target, true, [](const GenericBkpnt& b) { return b.Row().system == 0; });
}

void BkpntMgr::RemoveTempBkpnts(int32_t target) {
    RemoveWhere(target, true, [](const GenericBkpnt& b) { return b.Row().keepOnStop == 0; });
}

void BkpntMgr::DropTempBkpnts(int32_t target) {
    // Same choice as RemoveTempBkpnts but without putting opcodes back. HandleBreak needs this on
    // a stop, when they have just been taken out and have to stay out.
    RemoveWhere(target, false, [](const GenericBkpnt& b) { return b.Row().keepOnStop == 0; });
}

void BkpntMgr::RemoveScriptBkpnts(int32_t target) {
    RemoveWhere(target, false, [](const GenericBkpnt& b) { return b.kind == BKPNT_SCRIPT; });
}

void BkpntMgr::RemoveScriptResumeBkpnts(int32_t target) {
    RemoveWhere(target, true, [](const GenericBkpnt& b) { return b.kind == BKPNT_SCRIPT_RESUME; });
}

void BkpntMgr::RemoveActionTags(int32_t target) {
    RemoveWhere(target, true, [](const GenericBkpnt& b) { return b.kind == BKPNT_ACTION_TAG; });
}

void BkpntMgr::RemoveTags(int32_t target, int32_t kind, int32_t tagCommand) {
    RemoveWhere(target, true, [&](const GenericBkpnt& b) {
        // NO_TAG matches tags of any command; another value removes only the tags that this
        // command set.
        return b.kind == kind && (tagCommand == GenericBkpnt::NO_TAG || b.tagCommand == tagCommand);
    });
}

void BkpntMgr::ClearAddressBkpnts(int32_t target) {
    RemoveWhere(target, true,
                [](const GenericBkpnt& b) { return b.kind == BKPNT_ASM && b.line == GenericBkpnt::NO_LINE; });
}

void BkpntMgr::RemoveOnReset() {
    // Covers each target, unlike the RemoveWhere callers, and exchanges no opcodes beyond what
    // FreeBkpnt restores.
    GenericBkpnt* b = m_bkpnts.get();
    while (b) {
        GenericBkpnt* next = b->next.get();
        if (b->Row().keepOnReset == 0) {
            FreeBkpnt(b);
        }
        b = next;
    }
}

// ---- Enabling -------------------------------------------------------------------------------------

void BkpntMgr::DisableAll(int32_t target) {
    SetAllEnabled(target, 0);
}

void BkpntMgr::EnableAll(int32_t target) {
    SetAllEnabled(target, 1);
}

// The user breakpoints of the target; a running target's opcodes are taken out and put back around it.
void BkpntMgr::SetAllEnabled(int32_t target, uint8_t enabled) {
    // Insertion chooses entries by the enabled flag, so changing the flag alone would leave memory
    // as it was. Taking the opcodes out and inserting them again brings memory in line with the
    // new flags.
    const bool exchange = IsRunning();
    if (exchange) {
        RemoveBkpntOpcodes(target);
    }
    for (GenericBkpnt* b = m_bkpnts.get(); b; b = b->next.get()) {
        if (b->target == target && b->Row().system == 0) {
            b->enabled = enabled;
        }
    }
    if (exchange) {
        InsertBkpntOpcodes(target);
    }
}

int32_t BkpntMgr::EnableBkpnt(int32_t position, bool enable) {
    if (position < 0) {
        return 1;
    }
    GenericBkpnt* b = m_bkpnts.get();
    // Positions count from the head of the list, so 0 is the newest breakpoint and each addition
    // shifts the others up by one.
    for (int32_t n = 0; b && n < position; ++n) {
        b = b->next.get();
    }
    if (!b) {
        return 1;
    }
    const bool exchange = IsRunning();
    if (exchange) {
        RemoveBkpntOpcodes(b->target);
    }
    b->enabled = enable ? 1 : 0;
    if (exchange) {
        InsertBkpntOpcodes(b->target);
    }
    return 0;
}

// ---- Hits -----------------------------------------------------------------------------------------

int32_t BkpntMgr::HandleBreak(int32_t target, int32_t address) {
    // The program's own words go back first, so the instruction at the address can be executed
    // when the target goes on. Each path below must then decide whether the opcodes are inserted
    // again.
    RemoveBkpntOpcodes(target);
    BkpntAddr* entry = nullptr;
    for (BkpntAddr* a : m_byTarget[static_cast<uint32_t>(target) & 0x7F]) {
        // The first match in index order decides. Other breakpoints at the same address are not
        // acted on in this call.
        if (a->address == static_cast<uint32_t>(address) && a->owner->enabled && !a->owner->suppressed) {
            entry = a;
            break;
        }
    }
    // The target halted where no active breakpoint is known. The run is stopped, and the opcodes
    // stay out.
    if (!entry) {
        char text[320];
        std::snprintf(text, sizeof text,
                      "The %s target hit a breakpoint,\nbut then when the breakpoint list is checked ...\nNo "
                      "breakpoints at the breaking address [0x%03X] are found.",
                      m_manager.GetTargetName(target), static_cast<uint32_t>(address));
        TheScreen().Warning(text, "");
        m_manager.StopAll(STOP_STOPPED);
        return 1;
    }
    GenericBkpnt& owner = *entry->owner;
    const Bkpnt_Kind_Row& row = owner.Row();
    // Suppressing the breakpoint keeps its opcode out of the next insertion; with the opcode back
    // in place the target would halt at the same address again without moving. The flag belongs to
    // the owner, so its other addresses are left out too until ReleaseHits clears it.
    owner.suppressed = 1;
    if (Top_Target* t = m_manager.GetTarget(target)) {
        t->SetSuppressedBkpntPending();
    }
    // Passes to be ignored, as counted up by ReleaseHits. With a count of 1 this arrival only
    // lowers it to 0 and the target goes on, and the next arrival acts.
    if (entry->skipCount > 0) {
        --entry->skipCount;
        InsertBkpntOpcodes(target);
        return 0;
    }
    switch (owner.kind) {
    case BKPNT_ACTION_TAG:
        PerformTagAction(owner, target, static_cast<uint32_t>(address));
        break;
    case BKPNT_SCRIPT_RESUME:
        PerformScriptResume(owner);
        break;
    case BKPNT_STEP_OVER:
        if (Top_Target* t = m_manager.GetTarget(target)) {
            t->ClearStepOverCall();
            // Set only by AddStepOverBkpnt when asked to release; other step-over breakpoints just
            // end the call being stepped over.
            if (owner.releaseWait == 1) {
                t->ReleaseWait(t->GetActiveWaitKind());
            }
        }
        break;
    default:
        break;
    }
    // The action may have stopped the run, and a stop takes the temporary breakpoints with it.
    bool alive = false;
    // Compares addresses only and does not look into the breakpoint, since the action above may
    // have destroyed it.
    for (const GenericBkpnt* b = m_bkpnts.get(); b && !alive; b = b->next.get()) {
        alive = b == &owner;
    }
    // Kinds with a stop code end here without inserting the opcodes again. The temporary
    // breakpoints are dropped, so a leftover step or goto breakpoint cannot stop the next run.
    if (row.stopCode != 0) {
        m_manager.StopAll(row.stopCode);
        DropTempBkpnts(target);
        return 0;
    }
    // Kinds that serve for one hit are removed, but only if the action has not removed them
    // already.
    if (alive && row.keepAfterHit == 0) {
        RemoveBkpnt(&owner);
    }
    // A release of the step wait may have stopped the run: the opcodes stay out then.
    if (IsRunning()) {
        InsertBkpntOpcodes(target);
    }
    return 0;
}

void BkpntMgr::MarkHitAt(int32_t target, int32_t address) {
    for (BkpntAddr* a : m_byTarget[static_cast<uint32_t>(target) & 0x7F]) {
        // Marks the first breakpoint of a non-system kind at the address as already hit, without
        // performing an action. It then counts like a hit handled by HandleBreak and is armed
        // again by ReleaseHits. Others at the same address are left as they are.
        if (a->address == static_cast<uint32_t>(address) && !a->owner->suppressed &&
            a->owner->Row().system == 0) {
            a->owner->suppressed = 1;
            if (Top_Target* t = m_manager.GetTarget(target)) {
                t->SetSuppressedBkpntPending();
            }
            return;
        }
    }
}

int32_t BkpntMgr::ReleaseHits(int32_t target, int32_t address) {
    // Arms the suppressed breakpoints that have no entry at the target's present address. Returns
    // 0 while some are still held back because the target stands on one of their addresses, and 1
    // when none is left, so the caller can tell whether another call is needed.
    const std::vector<BkpntAddr*>& index = m_byTarget[static_cast<uint32_t>(target) & 0x7F];
    auto hasEntryAt = [&](const GenericBkpnt* b) {
        for (const BkpntAddr* a : index) {
            if (a->owner == b && a->address == static_cast<uint32_t>(address)) {
                return true;
            }
        }
        return false;
    };
    Top_Target* owner = m_manager.GetTarget(target);
    // Leaving a function's entry: a call returns to where it came from, and a breakpoint there must not
    // take the return for a new arrival.
    bool atEntry = false;
    int32_t returnAddress = Top_Target::NO_ADDRESS;
    int32_t slot = -1;
    int32_t line = -1;
    if (owner && owner->AddressToSource(address, slot, line) == 0 &&
        m_manager.IsValidDynamicPartnerIndex(slot, Top_Obj_Mgr::KIND_SOURCE)) {
        uint32_t entry = 0;
        uint32_t start = 0;
        uint32_t end = 0;
        // True only on the first address of a function, where the return address is asked for.
        if (m_manager.GetSource(slot)->GetScopeAddresses(static_cast<uint32_t>(address), entry, start, end) &&
            entry == static_cast<uint32_t>(address)) {
            atEntry = true;
            returnAddress = owner->vtt_GetReturnAddress();
        }
    }
    bool remaining = false;
    for (GenericBkpnt* b = m_bkpnts.get(); b; b = b->next.get()) {
        if (b->target != target || !b->suppressed) {
            continue;
        }
        if (hasEntryAt(b)) {
            remaining = true;
            continue;
        }
        b->suppressed = 0;
        // Say a line has entries at 0x100, a call, and at 0x104, where the call returns. On
        // reaching the function's entry the breakpoint is released, and the entry at 0x104 gets
        // one skip, so HandleBreak lets the return pass. A later arrival at 0x104 stops as usual.
        if (atEntry && returnAddress != Top_Target::NO_ADDRESS) {
            for (BkpntAddr* a : index) {
                if (a->owner == b && a->address == static_cast<uint32_t>(returnAddress)) {
                    ++a->skipCount;
                }
            }
        }
    }
    return remaining ? 0 : 1;
}

// ---- The ScriptResume action ----------------------------------------------------------------------

void BkpntMgr::PerformScriptResume(GenericBkpnt& bkpnt) {
    Top_Target* target = m_manager.GetTarget(bkpnt.target);
    Script_Partner* script = target ? target->GetPrimaryScript() : nullptr;
    // Without a target or a primary script there is nothing to resume, and the hit has no further
    // effect.
    if (!script) {
        return;
    }
    // Modes in this range belong to a wait with a timeout; any other mode is a plain wait for an
    // event, handled in the other branch.
    if (bkpnt.mode >= CODE_TAG_ALWAYS_PASS && bkpnt.mode <= CODE_TAG_FAIL_ON_TAG) {
        // The timed wait of at_code_tag_ex: its timeout is cancelled with the cue entry.
        m_manager.RemoveFromTickCue(script);
        script->ClearCodeTagWait();
        // Reports the failure but does not return, so the script is resumed in this case as well.
        if (bkpnt.mode == CODE_TAG_FAIL_ON_TAG) {
            TheScreen().ScriptVerifyFailure("An at_code_tag_ex(); script command specified that the timeout "
                                            "should\noccur BEFORE the tagged "
                                            "code is traversed. But the tagged code was\ntraversed first and "
                                            "this is therefore a validation "
                                            "error.\n",
                                            "");
        }
    } else if (script->IsWaitingForEvent()) {
        script->DeQueueUntilEvent(false);
    }
    // The script goes on from the present time. In the timed case it has just been taken out of
    // the cue and is put back here; the test keeps a script that is still in the cue from being
    // entered twice.
    script->SetTimeToNow();
    if (!script->IsInTickCue()) {
        m_manager.AddToTickCue(script);
    }
}
