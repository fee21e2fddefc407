// The breakpoint manager's project section, its rebuild after a reload and its listing.
#include "engine/framework/trace/BkpntMgr.h"

#include "common/Flat_Static_File.h"
#include "common/Replaced_File.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Script_Partner.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/views/SourceCodeFile.h"
#include "engine/scripting/Project_Section.h"
#include "engine/scripting/Settings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One more than the longest line text, for the terminator.
constexpr size_t kLineBuffer = GenericBkpnt::MAX_LINE_TEXT + 1;
// What the project writer keeps of an escaped text (its line buffer of 520 with the terminator).
constexpr size_t kSavedEscapedText = 518;

// Directories are left out of the comparison, so a breakpoint still finds its file after the
// sources have moved. Files of the same name in different directories compare equal here; the
// callers also compare the line's text.
bool SameStrippedName(const char* a, const char* b) {
    File_Name left;
    File_Name right;
    left.set(a ? a : "");
    right.set(b ? b : "");
    left.strip_dir();
    right.strip_dir();
    return std::strcmp(left.path(), right.path()) == 0;
}

// The older set_src_bkpnt's kind names: BKPNT_SRC 2, BKPNT_ASM 3, BKPNT_ADDR 4, BKPNT_SCRIPT 5. BKPNT_ADDR
// has no kind of its own and is taken as an assembly breakpoint.
int32_t OldKind(int32_t kind) {
    switch (kind) {
    case 2:
        return BKPNT_SOURCE;
    case 3:
    case 4:
        return BKPNT_ASM;
    case 5:
        return BKPNT_SCRIPT;
    default:
        // RestoreSettings skips a command whose kind is negative.
        return -1;
    }
}

// The address of the record at the same offset within the line as the saved one (the line's own row
// is offset 0); 1 when the line has no such code row. Lines of any length are matched.
int32_t MatchRecord(const SourceCodeFile& source, int32_t line, int32_t firstRecord, int32_t recordIndex,
                    uint32_t& address) {
    // A saved record 42 in a line whose first record was 40 has offset 2. If the line's own row is
    // 55 now, the address is taken from row 57, provided that rows 56 and 57 are both assembly.
    const int32_t offset = recordIndex - firstRecord;
    int32_t counter = 0;
    SourceCodeFile::InitLineAddressLoop(counter);
    uint32_t first = 0;
    int32_t at = -1;
    int32_t sourceRow = -1;
    int32_t row = -1;
    // A negative offset cannot come from a valid pair of records. The address is also looked up in
    // reverse, and must lead back to the same line before its row is used as the base.
    if (offset < 0 || source.NextLineAddress(counter, line, first) != 0 ||
        source.FindLineOfAddress(first, at, sourceRow, row) != 0 || at != line) {
        return 1;
    }
    const std::vector<SourceCodeFile::Row>& rows = source.GetRows();
    const int32_t target = sourceRow + offset;
    // Each row on the way is checked, not just the last, since a row that is not assembly ends the
    // line's code and the rows after it belong elsewhere. For offset 0 the loop does not run and
    // the line's own row is used.
    for (int32_t r = sourceRow + 1; r <= target; ++r) {
        if (r >= static_cast<int32_t>(rows.size()) || !rows[static_cast<size_t>(r)].isAssembly) {
            return 1;
        }
    }
    address = rows[static_cast<size_t>(target)].address;
    return 0;
}

bool HasProjectName(int32_t kind) {
    return kind == BKPNT_SOURCE || kind == BKPNT_ASM || kind == BKPNT_SCRIPT;
}

} // namespace

// Decides whether a line still holds the text it had when the breakpoint was saved. A null counts
// as an empty text, and an empty saved text matches just an empty line.
bool BkpntMgr::LineTextMatches(const char* saved, const char* now) {
    saved = saved ? saved : "";
    now = now ? now : "";
    if (std::strcmp(saved, now) == 0) {
        return true;
    }
    // A line too long for the project line was saved cut: compare on what was kept, but only when the
    // current line would have been cut too.
    const size_t kept = std::strlen(saved);
    if (kept == 0 || std::strncmp(saved, now, kept) != 0) {
        return false;
    }
    // Room for four characters of escaped text for each one of the line, with some to spare for
    // the terminator.
    std::vector<char> escaped(std::strlen(now) * 4 + 8);
    Text::Escape(now, escaped.data(), escaped.size());
    // The threshold is 514. A saved text of 300 plain characters against a line that now has 400
    // agrees in its first 300, but 400 is below 514, so the line was lengthened by an edit rather
    // than cut by the writer, and is refused.
    return std::strlen(escaped.data()) >= kSavedEscapedText - 4;
}

void BkpntMgr::SaveSettings(Project_Section_Writer& writer) {
    writer.StartSection(project_file::BKPNT_MGR, 0);
    // Oldest first, so that a restore builds the list in the order it had.
    std::vector<const GenericBkpnt*> saved;
    for (const GenericBkpnt* b = m_bkpnts.get(); b; b = b->next.get()) {
        if (b->Row().notSaved == 0 && HasProjectName(b->kind)) {
            saved.push_back(b);
        }
    }
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        const GenericBkpnt& b = **it;
        // A copy, so that making the path relative to the project does not alter the breakpoint in
        // use.
        File_Name file = b.file;
        TheSettings().MakeRelativePath(file);
        // RestoreSettings reads the arguments back by position, so the two must change together.
        // The enabled state is not among them, and a restored breakpoint comes back enabled.
        writer.WriteSrcBkpntB(b.kind, m_manager.GetTargetName(b.target), file.path(), b.LineText(),
                              b.recordIndex, b.firstRecord, b.line);
    }
    writer.EndSection(project_file::BKPNT_MGR, 0);
}

// Reads up to the end of this section and returns 0 there, or 1 when the commands run out first.
// Unknown commands, kinds and targets are skipped, and a breakpoint that no longer fits its source
// is dropped without a message here.
int32_t BkpntMgr::RestoreSettings(Project_Section_Reader& reader, int32_t target) {
    while (reader.NextCommand() == 0) {
        const int32_t command = reader.GetCommandId();
        if (command == CMD_END_OBJECT_SETTINGS && reader.GetIntArg(0) == project_file::BKPNT_MGR) {
            return 0;
        }
        int32_t kind = -1;
        int32_t into = target;
        // Index of the file argument; the text, the two records and the line follow it. The newer
        // command has the target's name at index 1, so its file is at 2 and its line at 6. The
        // older one has no target name, goes to the target passed in, and has its line at 5.
        int32_t first = 1;
        if (command == CMD_SET_SRC_BKPNT_B) {
            kind = reader.GetIntArg(0);
            into = m_manager.FindTargetByName(reader.GetStringArg(1));
            first = 2;
        } else if (command == CMD_SET_SRC_BKPNT) {
            kind = OldKind(reader.GetIntArg(0));
        } else {
            continue;
        }
        if (kind < 0 || kind >= BKPNT_KIND_COUNT || into == NO_TARGET ||
            !m_manager.IsValidTargetIndex(into, true)) {
            continue;
        }
        File_Name file;
        file.set(reader.GetStringArg(first));
        TheSettings().MakeFullPath(file);
        const std::string text = reader.GetStringArg(first + 1) ? reader.GetStringArg(first + 1) : "";
        const int32_t recordIndex = reader.GetIntArg(first + 2);
        const int32_t firstRecord = reader.GetIntArg(first + 3);
        const int32_t line = reader.GetIntArg(first + 4);
        // The three are tried in turn, and each refuses the kinds it does not handle, so the kind
        // need not be sorted out here.
        if (RestoreLineBkpnt(kind, into, file.path(), text.c_str(), line, true) != 0 &&
            RestoreAddressBkpnt(kind, into, file.path(), text.c_str(), recordIndex, firstRecord, line,
                                true) != 0) {
            RestoreScriptBkpnt(kind, into, file.path(), text.c_str(), line, true);
        }
    }
    return 1;
}

int32_t BkpntMgr::RestoreLineBkpnt(int32_t kind, int32_t target, const char* file, const char* lineText,
                                   int32_t line, bool enabled) {
    if (kind < 0 || kind >= BKPNT_KIND_COUNT || g_bkpntLookupTable[kind].addressBased ||
        kind == BKPNT_SCRIPT || kind == BKPNT_SCRIPT_RESUME || kind == BKPNT_ACTION_TAG) {
        return 1;
    }
    int32_t it = -1;
    Top_Obj_Mgr::InitPartnerLoop(it);
    while (m_manager.NextPartner(target, Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
        const SourceCodeFile* source = m_manager.GetSource(it);
        char now[kLineBuffer];
        // Name, line number and text must all agree. A line that has moved to another number is
        // not searched for, and the first source that agrees takes the breakpoint.
        if (!SameStrippedName(source->GetPath().c_str(), file) ||
            source->CopyLine(line, now, sizeof now) != 0 || !LineTextMatches(lineText, now)) {
            continue;
        }
        return AddLineBkpnt(kind, target, it, line, GenericBkpnt::NO_COLUMN, nullptr, enabled, 0,
                            GenericBkpnt::NO_TAG);
    }
    return 1;
}

int32_t BkpntMgr::RestoreAddressBkpnt(int32_t kind, int32_t target, const char* file, const char* lineText,
                                      int32_t recordIndex, int32_t firstRecord, int32_t line, bool enabled) {
    // Line numbers below 0 are refused because there is no source text to compare. Rebuild treats
    // assembly breakpoints without a line separately.
    if (kind < 0 || kind >= BKPNT_KIND_COUNT || !g_bkpntLookupTable[kind].addressBased || line < 0) {
        return 1;
    }
    int32_t it = -1;
    Top_Obj_Mgr::InitPartnerLoop(it);
    while (m_manager.NextPartner(target, Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
        const SourceCodeFile* source = m_manager.GetSource(it);
        char now[kLineBuffer];
        uint32_t address = 0;
        if (!SameStrippedName(source->GetPath().c_str(), file) ||
            source->CopyLine(line, now, sizeof now) != 0 || !LineTextMatches(lineText, now) ||
            MatchRecord(*source, line, firstRecord, recordIndex, address) != 0) {
            continue;
        }
        // The kind and the new address are enough here; the saved record numbers served to find
        // the address and are not passed on.
        return AddAddressBkpnt(kind, target, address, enabled, 0);
    }
    return 1;
}

int32_t BkpntMgr::RestoreScriptBkpnt(int32_t kind, int32_t target, const char* file, const char* lineText,
                                     int32_t line, bool enabled) {
    // Script breakpoints are restored in the target's primary script alone, and just when that
    // script has a slot and its file name and line text still agree.
    if (kind != BKPNT_SCRIPT || !m_manager.IsValidTargetIndex(target, true)) {
        return 1;
    }
    Top_Target* owner = m_manager.GetTarget(target);
    Top_Partner* script = owner ? owner->GetPrimaryScript() : nullptr;
    if (!script || script->GetSlot() == Top_Partner::NO_SLOT) {
        return 1;
    }
    File_Name name;
    Flat_Static_File* text = nullptr;
    char now[kLineBuffer];
    if (script->vtp_GetFileName(name, false) != 0 || !SameStrippedName(name.path(), file) ||
        script->vtp_GetTextFile(text) != 0 || !text || text->copy_line(line, now, sizeof now) != 0 ||
        !LineTextMatches(lineText, now)) {
        return 1;
    }
    return ToggleSourceBkpnt(BKPNT_SCRIPT, target, script->GetSlot(), line, enabled);
}

// Places every breakpoint again after the code has been reloaded. The opcodes are taken out while
// the old lists still exist, the lists are then set aside and read as the source for the new ones,
// and the tags are scanned last. What cannot be placed again is dropped.
void BkpntMgr::Rebuild() {
    const bool running = IsRunning();
    if (running) {
        RemoveAllBkpntOpcodes();
    }
    // The old entries must outlive the loop below, which reads their texts and paths and compares
    // their addresses with the owners in the old address list.
    std::unique_ptr<GenericBkpnt> old = std::move(m_bkpnts);
    std::unique_ptr<BkpntAddr> oldAddrs = std::move(m_addrs);
    // The indexes hold plain pointers to the old address entries and would dangle once those are
    // freed.
    for (std::vector<BkpntAddr*>& index : m_byTarget) {
        index.clear();
    }
    // The old list is newest first; placing the oldest first keeps the order.
    std::vector<GenericBkpnt*> order;
    for (GenericBkpnt* b = old.get(); b; b = b->next.get()) {
        order.push_back(b);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        GenericBkpnt& b = **it;
        const Bkpnt_Kind_Row& row = b.Row();
        int32_t placed = 1;
        switch (b.kind) {
        case BKPNT_SCRIPT:
            placed =
                RestoreScriptBkpnt(b.kind, b.target, b.file.path(), b.LineText(), b.line, b.enabled != 0);
            break;
        case BKPNT_SCRIPT_RESUME: {
            Top_Target* owner = m_manager.GetTarget(b.target);
            std::string note = std::string("The at_code_tag(\"") + b.TagText() +
                               "\");'s  breakpoint is no longer valid following code-reload.";
            placed = AtCodeTag(b.target, b.TagText(), owner ? owner->GetPrimaryScript() : nullptr,
                               note.c_str(), b.mode);
            break;
        }
        case BKPNT_ACTION_TAG:
            // The tag scan below makes them again.
            continue;
        default:
            placed =
                row.addressBased
                    ? RestoreAddressBkpnt(b.kind, b.target, b.file.path(), b.LineText(), b.recordIndex,
                                          b.firstRecord, b.line, b.enabled != 0)
                    : RestoreLineBkpnt(b.kind, b.target, b.file.path(), b.LineText(), b.line, b.enabled != 0);
            // New entries go to the front of the list, so the head is the one just placed.
            if (placed == 0 && m_bkpnts) {
                m_bkpnts->releaseWait = b.releaseWait;
            }
            break;
        }
        if (placed == 0) {
            continue;
        }
        // Without a source line there is no text to match, so the breakpoint is set again at each
        // address that its old entry owned.
        if (b.kind == BKPNT_ASM && b.line == GenericBkpnt::NO_LINE) {
            for (const BkpntAddr* a = oldAddrs.get(); a; a = a->next.get()) {
                if (a->owner == &b) {
                    AddAddressBkpnt(BKPNT_ASM, b.target, a->address, b.enabled != 0, 0);
                }
            }
        } else if (row.keepOnStop == 0 && IsRunning()) {
            // A pending run-to or step can no longer end where it was to end.
            m_manager.StopAll(row.stopCode != 0 ? row.stopCode : STOP_STOPPED);
        }
    }
    int32_t it = NO_TARGET;
    Top_Obj_Mgr::InitTargetLoop(it);
    while (m_manager.NextTarget(it) == 0) {
        ScanSourceTags(it);
    }
    // Entries are freed one at a time. Dropping the head alone would destroy the chain
    // recursively, one call level for each entry, which can exhaust the stack on a long list.
    while (oldAddrs) {
        oldAddrs = std::move(oldAddrs->next);
    }
    while (old) {
        old = std::move(old->next);
    }
    // Asked again because StopAll may have ended the run in the meantime.
    if (running && IsRunning()) {
        InsertAllBkpntOpcodes();
    }
}

int32_t BkpntMgr::ListBkpnts(const char* path) {
    // Written beside the name and renamed over it when whole.
    File_Name name;
    Replaced_File list;
    FILE* out = name.set(path ? path : "") == 0 ? list.Open(name.path()) : nullptr;
    if (!out) {
        TheScreen().Warning("Unable to create the breakpoint list file", path ? path : "");
        return 1;
    }
    // The heading is printed when the owner changes, so the addresses of one breakpoint share one
    // heading as long as they are neighbours in the list. A breakpoint without an address entry
    // does not appear at all.
    const GenericBkpnt* previous = nullptr;
    for (const BkpntAddr* a = m_addrs.get(); a; a = a->next.get()) {
        const GenericBkpnt& b = *a->owner;
        if (&b != previous) {
            std::fprintf(out, "%s %-11s %2d %s %3d %3d %s\n", m_manager.GetTargetName(b.target), b.Row().name,
                         b.partner, b.file.path(), b.line, b.column, b.enabled ? "enabled" : "DISABLED");
            if (*b.TagText()) {
                std::fprintf(out, "   %s\n", b.TagText());
            }
            previous = &b;
        }
        uint32_t memory = 0;
        Top_Target* owner = m_manager.GetTarget(a->target);
        // A word that cannot be read is listed as 0, so a MemOp of zero may also mean a failed
        // read.
        if (!owner || ReadWord(*owner, a->address, 4, memory) != 0) {
            memory = 0;
        }
        std::fprintf(out, "   TI=%02d  ADDR=0x%04X SavedOp=0x%08X MemOp=0x%08X\n", a->target, a->address,
                     a->savedOpcode, memory);
    }
    return list.Commit() ? 0 : 1;
}
