/*
 * Turns the parsed directives of one object text after another into linker state: atoms in the
 * optimizer's chain, entry-table items, merged symbol records, requests and messages. OnDirective
 * is the way in: it stores a lone argument as the pending value of the directive's word, then
 * passes the directive to OnCode, OnEntry, OnRequest or OnRecord, or handles unit-level facts
 * itself. Pending values carry context between directives, so an opcode or entry takes the file
 * and line stored before it. Symbol attributes gather in one reused record until EndRecord hands
 * it on. BeginObject has to run first for an object, as it drops the previous one's position,
 * folder and tables.
 */
#include "toolchain/link/Link_Object_Handler.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <memory>

#include "common/Text.h"
#include "engine/debuginfo/SymbolTable.h"
#include "toolchain/common/Tc_Paths.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Linker_Main.h"
#include "toolchain/link/optimiser/Optimizer.h"
#include "toolchain/link/optimiser/table/Optimization_Table.h"

// ------------------------------------------------------------------------------------------------
// Pending values

void Pending_Values::SetPendingText(Eao_Word word, std::string text) {
    // Text and number share the word's slot but have separate flags: storing one leaves the other
    // as it was.
    Node& n = m_nodes[static_cast<size_t>(word)];
    n.hasText = true;
    n.text = std::move(text);
}

void Pending_Values::SetPendingValue(Eao_Word word, int32_t value) {
    Node& n = m_nodes[static_cast<size_t>(word)];
    n.hasValue = true;
    n.value = value;
}

// Null means that no text was stored, which differs from an empty text. The pointer leads into the
// slot itself, so storing or clearing the same word changes what it shows; EndEntry keeps its
// label pointer only while it writes to other words.
const std::string* Pending_Values::GetPendingText(Eao_Word word) const {
    const Node& n = m_nodes[static_cast<size_t>(word)];
    return n.hasText ? &n.text : nullptr;
}

// Does not tell whether a number was ever stored. Where that matters the caller asks
// HasPendingValue first, as PendingLine does.
int32_t Pending_Values::GetPendingValue(Eao_Word word) const {
    return m_nodes[static_cast<size_t>(word)].value;
}

bool Pending_Values::HasPendingValue(Eao_Word word) const {
    return m_nodes[static_cast<size_t>(word)].hasValue;
}

void Pending_Values::Clear(Eao_Word word) {
    m_nodes[static_cast<size_t>(word)] = Node();
}

// ------------------------------------------------------------------------------------------------

namespace {

// Keeps a missing text apart from an empty one by passing the null on. The result lives only as
// long as the pending text stays unchanged.
const char* TextOf(const std::string* text) {
    return text ? text->c_str() : nullptr;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

struct Region_Row {
    const char* kind;
    int32_t type;
    int32_t saveOrRestore;
};
// Each type stands here twice, with 1 for the saving direction and 2 for the restoring one:
// storeLocalVar gives type 2 with 1, loadLocalVar type 2 with 2. A kind that is not listed goes on
// to the atomic and tagged cases in Region.
constexpr Region_Row kSaveRestoreRegions[] = {
    {"saveReturnAddress", 1, 1}, {"restoreReturnAddress", 1, 2}, {"storeLocalVar", 2, 1},
    {"loadLocalVar", 2, 2},      {"saveNonVolRegister", 3, 1},   {"restoreNonVolRegister", 3, 2},
    {"saveStackFrame", 4, 1},    {"restoreStackFrame", 4, 2},    {"saveStateBase", 5, 1},
    {"restoreStateBase", 5, 2},
};

} // namespace

// The merger hands its finished records back through a callback that holds this pointer, so the
// handler has to stay at its address for as long as merge is used.
Link_Object_Handler::Link_Object_Handler(ETpuLinker& linker, Optimizer& optimizer)
    : merge([this](const Debug_Symbol_Record& r) { mergedRecords.push_back(r); }), m_linker(linker),
      m_optimizer(optimizer) {}

// With firstTable null, the next file directive that looks up a table supplies the object's first
// one. Producer, version text and strip flag are emptied too, so that they do not reach tables
// created for the next object.
void Link_Object_Handler::BeginObject(const File_Name& path) {
    objectFolder = tc::FolderOf(path.path() ? path.path() : "");
    compDir.clear();
    unitText.clear();
    producer.clear();
    stripped = false;
    firstTable = nullptr;
    currentTable = nullptr;
    m_firstTableUnsettled = false;
    // A position belongs to its object: an opcode before its own .file or .line has none.
    pending.Clear(EAO_W_FILE);
    pending.Clear(EAO_W_LINE);
    // EndEntry leaves this word at -1 as well, so an entry without a number of its own passes -1
    // to AddItem and not the number of an earlier entry.
    pending.SetPendingValue(EAO_W_ETCFSR, -1);
}

// Returns a copy, so a caller may keep it while later steps replace the pending text. No file
// gives an empty string.
std::string Link_Object_Handler::PendingFile() const {
    const std::string* file = pending.GetPendingText(EAO_W_FILE);
    return file ? *file : std::string();
}

int32_t Link_Object_Handler::PendingLine() const {
    return pending.HasPendingValue(EAO_W_LINE) ? pending.GetPendingValue(EAO_W_LINE) : kLinkNoLine;
}

// Joins only a relative name with a known folder; a name with a drive or a leading separator comes
// back unchanged. "a.c" in "w/obj/" gives "w/obj/a.c", and in "w\obj\" it gives "w\obj\a.c".
std::string Link_Object_Handler::Resolve(const std::string& name, const std::string& folder) {
    if (name.empty() || tc::HasDrive(name) || tc::IsSeparator(name[0]) || folder.empty())
        return name;
    // The writers end a host folder with either separator: the join takes the folder's own kind.
    std::string base = folder;
    // Stops at one character, so the root folder "/" survives and back() has something to read.
    // The test below then adds no second separator, and "a.c" becomes "/a.c".
    while (base.size() > 1 && tc::IsSeparator(base.back()))
        base.pop_back();
    // The backslash is chosen only if the folder, with its end stripped, holds backslashes and no
    // forward slash; a mixed folder is joined with a forward slash.
    const bool backslashes = base.find('\\') != std::string::npos && base.find('/') == std::string::npos;
    if (!tc::IsSeparator(base.back()))
        base += backslashes ? '\\' : '/';
    return base + name;
}

void Link_Object_Handler::Error(int32_t id, int32_t positionMode, const char* format, const char* argument) {
    m_linker.ReportLinkMessage(id, LINK_ERROR, positionMode, format, argument);
}

void Link_Object_Handler::OnStop(int32_t line, const char* detail) {
    m_linker.currentObjectLine = line;
    m_linker.ReportLinkMessage(kLinkMsgStop, LINK_ERROR, LINK_POS_OBJECT, EAO_STOP_FORMAT, detail);
}

void Link_Object_Handler::OnDirective(const Eao_Directive& d) {
    m_linker.currentObjectLine = d.line;
    const Eao_Word word = Eao_Format::Form(d.form).word;
    // Only a directive with exactly one argument leaves a pending value here. This runs before the
    // dispatch, so the handlers already see it; for EAO_FILE the name as given is stored first,
    // and SourceFile then replaces it with the resolved path.
    if (d.arguments.size() == 1) {
        const Eao_Value& only = d.arguments[0];
        if (only.kind == EAO_NUMBER)
            pending.SetPendingValue(word, only.number);
        else
            pending.SetPendingText(word, only.text);
    }
    switch (d.form) {
    case EAO_DEFENTRY:
    case EAO_ENDENTRY:
        OnEntry(d);
        return;
    case EAO_OPSTART:
    case EAO_OPFORCEOPCODE:
    case EAO_OPFORCEFORMAT:
    case EAO_OPLABEL:
    case EAO_OPEND:
    case EAO_REGION:
    case EAO_ENDREGION:
    case EAO_DTSTART:
    case EAO_DTDST:
    case EAO_DTENDLABELS:
    case EAO_DTENDJUMPS:
    case EAO_OPT_VERIFY_BEGIN:
    case EAO_OPT_VERIFY_END:
    case EAO_OPT_DIS_START:
    case EAO_OPT_DIS_END:
    case EAO_INLINE_ASM_START:
    case EAO_INLINE_ASM_END:
    case EAO_OPT_BOUNDARY:
    case EAO_BREAKABLE:
    case EAO_OPT_DISABLE:
    case EAO_LOOP_ITERATIONS_WCTL:
        OnCode(d);
        return;
    case EAO_FORCE_WCTL:
    case EAO_FORCE_WCTL_THREAD:
    case EAO_VERIFY_WCTL:
    case EAO_VERIFY_WCTL_THREAD:
    case EAO_EXCLUDE_WCTL:
    case EAO_VERIFY_CODE_SIZE:
    case EAO_VERIFY_MEM_SIZE:
    case EAO_PRAGMAWRITE:
    case EAO_PRAGMAAUTODEFTEXT:
    case EAO_PRAGMAAUTODEFMACRO:
    case EAO_USER_THREAD_LABEL:
        OnRequest(d);
        return;
    // The name is compared without regard to case, and one that is neither of the two goes to
    // LinkFatalEnd. The producer has to come before the version, because Version puts it at the
    // front of the unit text.
    case EAO_PRODUCER: {
        producer = d.arguments[0].text;
        int32_t id = 0;
        if (strcasecmp(producer.c_str(), "ZELT_asm") == 0)
            id = 2;
        else if (strcasecmp(producer.c_str(), "ZELT_cc") == 0)
            id = 1;
        else
            LinkFatalEnd(LINK_FATAL_INTERNAL, "Invalid ZELT Producer ID");
        m_optimizer.SetUnitProducerId(id);
        return;
    }
    case EAO_VERSION:
        Version(d.arguments[0].number, d.arguments[1].number, d.arguments[2].text);
        return;
    case EAO_TARGET:
        Target(d.arguments[0].text);
        return;
    case EAO_COMPDIR:
        compDir = d.arguments[0].text;
        // The first table may have been created before the folder was known, so it gets the folder
        // now. compDir has to be assigned before SettleFirstTable, which resolves the table's name
        // against it.
        if (firstTable)
            firstTable->SetCompDir(compDir.c_str());
        SettleFirstTable();
        return;
    case EAO_FILE:
        SourceFile(d.arguments[0].text, true, false);
        return;
    // The table is looked up only when the second argument is 1, and then under the name as given.
    // With another number just the current position moves to the file.
    case EAO_FILE_LINE:
        SourceFile(d.arguments[0].text, d.arguments[1].number == 1, true);
        return;
    case EAO_STRIP_DEBUG_INFO:
        // The flag is kept for tables that SourceFile creates later, while a first table that
        // exists already is changed at once.
        stripped = true;
        if (firstTable)
            firstTable->m_reservedFlag = 0;
        return;
    case EAO_SAME_CHAN_FRAME_BASE:
        // Held until the next function-begin record, where EndRecord moves it to the function's
        // start atom and drops it.
        sameChanFrameBase = true;
        return;
    default:
        OnRecord(d);
        return;
    }
}

void Link_Object_Handler::OnRecord(const Eao_Directive& d) {
    Debug_Symbol_Record& r = record;
    const auto number = [&](size_t i) { return d.arguments[i].number; };
    switch (d.form) {
    case EAO_DEF:
    case EAO_DEF_MARKER:
        // Only the flags and the growing lists are emptied. Names and numbers keep the previous
        // definition's values, so a reader has to test the RECORD_ bit before using a field. The
        // lists must be cleared because EAO_INIT and EAO_DIM append to them.
        r.flags = 0;
        r.initBytes.clear();
        r.dimensions.clear();
        r.pieces.clear();
        if (d.form == EAO_DEF) {
            r.name = d.arguments[0].text;
            r.flags |= RECORD_NAME;
        }
        return;
    case EAO_VAL:
        r.value = number(0);
        r.flags |= RECORD_VALUE;
        return;
    case EAO_SCL:
        r.storageClass = number(0);
        r.flags |= RECORD_STORAGE_CLASS;
        return;
    case EAO_TYPE:
        r.type = number(0);
        r.flags |= RECORD_TYPE;
        return;
    case EAO_SIZE:
        r.size = number(0);
        r.flags |= RECORD_SIZE;
        return;
    case EAO_ALIGN:
        r.align = number(0);
        r.flags |= RECORD_ALIGN;
        return;
    case EAO_OFFSET:
        r.offset = number(0);
        r.flags |= RECORD_OFFSET;
        return;
    case EAO_VIS:
        r.visibility = number(0);
        r.flags |= RECORD_VISIBILITY;
        return;
    case EAO_VOLATILE:
        r.volatileWord = number(0);
        r.flags |= RECORD_VOLATILE;
        return;
    case EAO_CONST:
        r.constWord = number(0);
        r.flags |= RECORD_CONST;
        return;
    case EAO_STACK_USAGE:
        r.stackUsage = number(0);
        r.flags |= RECORD_STACK_USAGE;
        return;
    case EAO_SCRATCHPAD_USAGE:
        r.scratchpadUsage = number(0);
        r.flags |= RECORD_SCRATCHPAD_USAGE;
        return;
    case EAO_LINE:
        r.line = number(0);
        m_linker.currentSourceLine = number(0);
        return;
    case EAO_CAN_BE_REG_VAR:
        r.flags |= RECORD_CAN_BE_REG_VAR;
        return;
    case EAO_SCRATCHPAD:
        r.flags |= RECORD_SCRATCHPAD;
        return;
    case EAO_ENGINE:
        r.flags |= RECORD_ENGINE;
        return;
    case EAO_EOS:
        r.flags |= RECORD_END_OF_STRUCT;
        return;
    case EAO_BB:
        r.flags |= RECORD_BLOCK_BEGIN;
        blockKind = BLOCK_BEGIN;
        return;
    case EAO_BF:
        r.flags |= RECORD_FUNCTION_BEGIN;
        blockKind = BLOCK_FUNCTION_BEGIN;
        return;
    case EAO_EB:
    case EAO_EF:
        r.flags |= d.form == EAO_EB ? RECORD_BLOCK_END : RECORD_FUNCTION_END;
        blockKind = d.form == EAO_EB ? BLOCK_END : BLOCK_FUNCTION_END;
        // An end directive takes the name off the list at once, while a begin adds its name only
        // in EndRecord, when the tag that names the block has been read. Begins and ends therefore
        // have to nest.
        m_linker.openBlockNames.remove_first();
        return;
    case EAO_ENDEF:
        EndRecord();
        return;
    case EAO_ETPUCLASS: {
        r.className = d.arguments[0].text;
        r.flags |= RECORD_CLASS_NAME;
        // A class name declared again is taken out and put back at the front, so A, B, A leaves A
        // ahead of B. Names with this marker stay out of the list but are still kept in the
        // record.
        if (r.className.find("_OV_ChanBaseVar") == std::string::npos) {
            m_linker.declaredClassNames.remove(r.className.c_str());
            m_linker.declaredClassNames.add(r.className.c_str(), nullptr, String_List::ADD_FRONT);
        }
        return;
    }
    case EAO_TAG:
        r.tagName = d.arguments[0].text;
        r.flags |= RECORD_TAG_NAME;
        return;
    case EAO_ALIAS:
        r.aliasName = d.arguments[0].text;
        r.flags |= RECORD_ALIAS_NAME;
        return;
    case EAO_INIT:
        // The sum is tested before a byte is appended, so a directive that would pass the limit
        // adds nothing and the earlier bytes stay. The message spells the limit out as text, so it
        // has to change together with kRecordMaxInitBytes.
        if (r.initBytes.size() + d.arguments.size() > kRecordMaxInitBytes) {
            Error(kLinkMsgTooManyInitBytes, LINK_POS_OBJECT, "More than %s initial bytes for one symbol",
                  "65536");
            return;
        }
        // Several directives may build up one symbol's bytes in order. Each number is cut to its
        // low 8 bits: 258 is stored as 2.
        for (const Eao_Value& v : d.arguments)
            r.initBytes.push_back(static_cast<uint8_t>(v.number));
        r.flags |= RECORD_INIT_BYTES;
        return;
    case EAO_DIM:
        if (r.dimensions.size() + d.arguments.size() > kRecordMaxDimensions) {
            Error(kLinkMsgTooManyDimensions, LINK_POS_OBJECT, "More than %s array dimensions for one symbol",
                  "32");
            return;
        }
        for (const Eao_Value& v : d.arguments)
            r.dimensions.push_back(v.number);
        r.flags |= RECORD_DIMENSIONS;
        return;
    case EAO_INITSYMREF:
        r.initRefName = d.arguments[0].text;
        r.initRefOffset = number(1);
        r.flags |= RECORD_INIT_REFERENCE;
        return;
    case EAO_INIT_SIZE_OFFSET_DATA:
        // Pieces go in at the front, so the list stands in reverse reading order: P1, P2, P3 end
        // up as P3, P2, P1. The other two piece forms do the same, and code that walks the list
        // meets the last one first.
        r.pieces.insert(r.pieces.begin(), {PIECE_DATA, {number(0), number(1), number(2), 0}, {}});
        r.flags |= RECORD_INIT_PIECES;
        return;
    case EAO_INIT_SIZE_OFFSET_REF:
        // The referenced name is argument 2, so the third number comes from argument 3.
        r.pieces.insert(r.pieces.begin(),
                        {PIECE_REFERENCE, {number(0), number(1), number(3), 0}, d.arguments[2].text});
        r.flags |= RECORD_INIT_PIECES;
        return;
    case EAO_INIT_BITFIELD_DATA:
        r.pieces.insert(r.pieces.begin(),
                        {PIECE_BIT_FIELD, {number(0), number(1), number(2), number(3)}, {}});
        r.flags |= RECORD_INIT_PIECES;
        return;
    default:
        // The entry texts (.ettype and the rest) only leave their pending values.
        return;
    }
}

void Link_Object_Handler::EndRecord() {
    // Every finished record goes to the merger, including plain symbols; the steps below add
    // atoms, threads and scope names only for certain records.
    merge(record);
    const std::string file = PendingFile();
    const int32_t line = PendingLine();
    const char* name = TextOf(pending.GetPendingText(EAO_W_DEF));
    // A record without its own class or type has none: the fields keep the last record's values.
    const int32_t scl = (record.flags & RECORD_STORAGE_CLASS) ? record.storageClass : 0;
    const bool typed = (record.flags & RECORD_TYPE) != 0;
    if (scl == 6 || scl == 200)
        m_optimizer.AddLabelAtomLinkTime(scl, name, file.c_str(), line);
    // A negative type has its top bit set, and the mask looks at the low four bits alone.
    // 0x80000002 and 0x80000012 both declare a thread, while 0x00000002 does not.
    if (scl == 5 && typed && record.type < 0 && (record.type & 0xF) == 2)
        m_linker.target.entryTables.AddDeclaredThread(name, file.c_str(), line);
    if (blockKind == BLOCK_NONE)
        return;
    // A function that begins in another source file than the last break gets a new break first.
    // This has to come before the tag atom below, so that the break stands ahead of the function
    // start in the chain.
    if (blockKind == BLOCK_FUNCTION_BEGIN) {
        const std::string current =
            tc::NameOf(m_linker.currentSourceFile.path() ? m_linker.currentSourceFile.path() : "");
        if (lastBreakFile.empty() || lastBreakFile != current)
            AddSourceBreak(current);
    }
    const char* tag = TextOf(pending.GetPendingText(EAO_W_TAG));
    m_optimizer.AddTagAtomLinkTime(tag, blockKind);
    // The newest name goes to the front, where Opcode reads it as the scope. A block without a tag
    // adds an empty name, so that its end directive still has an entry to take off.
    if (blockKind == BLOCK_BEGIN || blockKind == BLOCK_FUNCTION_BEGIN)
        m_linker.openBlockNames.add(tag ? tag : "", nullptr, String_List::ADD_FRONT);
    if (blockKind == BLOCK_FUNCTION_BEGIN && sameChanFrameBase) {
        // The function-start atom was added just above, so it has to be the last one; the check
        // keeps the flag from landing on another atom. Dropping the flag afterwards limits it to
        // this one function.
        Atom* last = m_optimizer.Last();
        if (!last || !last->IsTagOf(AT_FUNCTION_START))
            LinkFatalEnd(LINK_FATAL_CONSOLE, "Last atom added is NOT of type ATT_FUNCTION_START");
        last->sameChanFrameBase = 1;
        sameChanFrameBase = false;
    }
    // Without this the next plain symbol record would add the same block tag again.
    blockKind = BLOCK_NONE;
}

// Sets both markers: lastBreakFile stops a repeated break for the next function of the same file,
// and sourceBreakAdded stops Opcode from adding one of its own.
void Link_Object_Handler::AddSourceBreak(const std::string& name) {
    lastBreakFile = name;
    m_optimizer.AddTagAtomLinkTime(name.c_str(), AT_SOURCE_FILE_BREAK);
    sourceBreakAdded = true;
}

void Link_Object_Handler::OnEntry(const Eao_Directive& d) {
    if (d.form == EAO_DEFENTRY) {
        // An index of -1 stands for an entry that names no number. Clearing the label matters as
        // much: a missing label is how EndEntry tells a bare table declaration from a real entry.
        // Class, table, type and pin are not reset, so an entry that omits them takes the last
        // ones stored.
        pending.SetPendingValue(EAO_W_INDEX, -1);
        pending.Clear(EAO_W_ETLABEL);
        return;
    }
    EndEntry();
}

// Without a label this only makes sure that the table exists. With one it works out preload and
// match, fills in placeholder names from the label's scope and adds the item to the table.
void Link_Object_Handler::EndEntry() {
    const std::string* label = pending.GetPendingText(EAO_W_ETLABEL);
    std::string className =
        pending.GetPendingText(EAO_W_ETPUCLASS) ? *pending.GetPendingText(EAO_W_ETPUCLASS) : "";
    std::string tableName =
        pending.GetPendingText(EAO_W_ETTABLE) ? *pending.GetPendingText(EAO_W_ETTABLE) : "";
    // Remembers whether the names were stored at all, because AddItem gets null for a missing
    // name, while GetOrCreateEntryTable gets an empty string.
    const bool haveClass = pending.GetPendingText(EAO_W_ETPUCLASS) != nullptr;
    const bool haveTable = pending.GetPendingText(EAO_W_ETTABLE) != nullptr;
    File_Name file;
    const std::string source = PendingFile();
    if (!source.empty())
        file.set(source.c_str());
    if (label == nullptr) {
        const std::string* type = pending.GetPendingText(EAO_W_ETTYPE);
        m_linker.target.entryTables.GetOrCreateEntryTable(tableName.c_str(), className.c_str(), file,
                                                          EntryTableTypeFromText(TextOf(type)));
        return;
    }
    // Returns 0 for a missing text and for one that is not in the rows, which the caller takes as
    // not given.
    const auto choice = [&](Eao_Word word, std::initializer_list<std::pair<const char*, int32_t>> rows) {
        const std::string* text = pending.GetPendingText(word);
        if (text)
            for (const auto& [name, value] : rows)
                if (*text == name)
                    return value;
        return 0;
    };
    int32_t preload = choice(EAO_W_ETPRELOAD, {{"hi", 2}, {"lo", 1}, {"dont_care", 3}});
    int32_t match = choice(EAO_W_ETMATCH, {{"enabled", 1}, {"disabled", 2}});
    // If either choice is missing, both are taken from the entry's value word, even if the other
    // was readable. 0x4000 gives match 1 and preload 1, 0x8000 gives match 2 and preload 2, and
    // 0xC000 gives match 1 and preload 2. The third preload value can come only from text.
    if (preload == 0 || match == 0) {
        const uint32_t word = static_cast<uint32_t>(pending.GetPendingValue(EAO_W_VAL));
        match = (word & 0x4000u) ? 1 : 2;
        preload = (word & 0x8000u) ? 2 : 1;
    }
    // "Invalid" is in neither list of choices, so an entry that states no preload or match falls
    // back to its value word instead of inheriting this entry's texts.
    pending.SetPendingText(EAO_W_ETMATCH, "Invalid");
    pending.SetPendingText(EAO_W_ETPRELOAD, "Invalid");
    // Either part of a label can be as long as the whole label, so both buffers have room for all
    // of it and the terminator.
    std::vector<char> scope(label->size() + 1), rest(label->size() + 1);
    if (Text::DemangleName(label->c_str(), scope.data(), rest.data(), scope.size(), false) == 0) {
        // The placeholders give way to the label's scope only if the label could be split;
        // otherwise they go to AddItem as they are.
        if (className == "NOCLASSNAME")
            className = scope.data();
        if (tableName == "NOTABLENAME")
            tableName = scope.data();
    }
    // An entry table has 32 entries; a number outside them is a corrupted object, not an internal fault.
    const int32_t index = pending.GetPendingValue(EAO_W_INDEX);
    if (index < -1 || index >= 32) {
        m_linker.ReportLinkMessage(kLinkMsgBadEntryIndex, LINK_ERROR, LINK_POS_OBJECT,
                                   "The entry index %d is outside the entry table (0 to 31)",
                                   static_cast<int>(index));
        // This early return has to reset the number just as the normal end does, or the next entry
        // would be added with this one's.
        pending.SetPendingValue(EAO_W_ETCFSR, -1);
        return;
    }
    int32_t id = 0;
    const char* text = nullptr;
    if (m_linker.target.entryTables.AddItem(
            TextOf(pending.GetPendingText(EAO_W_ETTYPE)), TextOf(pending.GetPendingText(EAO_W_ETPIN)),
            pending.GetPendingValue(EAO_W_ETCFSR), haveTable ? tableName.c_str() : nullptr, label->c_str(),
            index, preload, match, file, PendingLine(), id, text,
            haveClass ? className.c_str() : nullptr) != 0)
        m_linker.ReportLinkMessage(41720, LINK_ERROR, LINK_POS_SOURCE,
                                   "Duplicate Entry, also a duplicate class?");
    pending.SetPendingValue(EAO_W_ETCFSR, -1);
}

// If no source break was added so far, one goes in front of the opcode, so code that comes before
// a function record still has its file marked in the chain.
void Link_Object_Handler::Opcode(uint32_t word, bool forced) {
    const std::string file = PendingFile();
    if (!sourceBreakAdded) {
        m_optimizer.AddTagAtomLinkTime(tc::NameOf(file).c_str(), AT_SOURCE_FILE_BREAK);
        sourceBreakAdded = true;
    }
    // The front of the list is the innermost open block, because EndRecord adds new names there.
    // Outside of a block the scope is null.
    const char* scope = m_linker.openBlockNames.count() > 0 ? m_linker.openBlockNames.first_text() : nullptr;
    m_optimizer.AddOpcodeAtomLinkTime(word, scope, file.c_str(), PendingLine(), forced);
}

void Link_Object_Handler::OnCode(const Eao_Directive& d) {
    const auto number = [&](size_t i) { return d.arguments[i].number; };
    const auto text = [&](size_t i) { return d.arguments[i].text.c_str(); };
    Reader_State& reader = m_optimizer.reader;
    // The directives that change the last opcode need one: a label, a tag or a unit start is none.
    Atom* last = m_optimizer.Last();
    const bool lastIsOpcode = last && last->IsOpcode() && last->opcode;
    switch (d.form) {
    case EAO_OPSTART:
    case EAO_OPFORCEOPCODE:
        Opcode(static_cast<uint32_t>(number(0)), d.form == EAO_OPFORCEOPCODE);
        return;
    case EAO_OPFORCEFORMAT: {
        const char* message = nullptr;
        if (!lastIsOpcode || m_optimizer.ForceFormatLinkTime(message, text(0)) != 0)
            LinkFatalEnd(LINK_FATAL_INTERNAL, "Unable to force a format");
        return;
    }
    case EAO_OPLABEL: {
        const char* message = nullptr;
        // The order of the two tests matters: last and its opcode are dereferenced only after
        // lastIsOpcode has shown that both exist.
        if (!lastIsOpcode ||
            etpu_fit::SetFieldLabelByName(text(0), *last->opcode, text(1), text(2), number(3), message) != 0)
            m_linker.ReportLinkMessage(43050, LINK_ERROR, LINK_POS_OBJECT,
                                       "The object file is corrupted ... an opcode will not fit");
        return;
    }
    case EAO_OPEND:
        return;
    case EAO_REGION:
        Region(d.arguments[0].text, d.arguments[1].text);
        return;
    case EAO_ENDREGION:
        // One directive closes both sorts of region, told apart by the open atomic name.
        // AssignAtomicGroupName takes no argument, so it runs while the name is still in the
        // reader state; clearing it afterwards lets Region accept the next atomic region.
        if (!reader.atomicRegionName.empty() && reader.atomicRegionName == d.arguments[0].text) {
            m_optimizer.AssignAtomicGroupName();
            reader.atomicRegionName.clear();
        } else {
            m_optimizer.CloseTaggedRegionLinkTime(text(0));
        }
        return;
    case EAO_DTSTART:
        // The dispatch data builds up in the optimizer's reader state: names and type here, one
        // label for each EAO_DTDST, and the tag atom once EAO_DTENDLABELS comes. Labels are only
        // appended, so the list has to start empty.
        reader.dispatchLabels.clear();
        reader.dispatchTableName = d.arguments[0].text;
        reader.dispatchName = d.arguments[1].text;
        reader.dispatchType = number(2);
        return;
    case EAO_DTDST:
        reader.dispatchLabels.push_back(d.arguments[0].text);
        return;
    case EAO_DTENDLABELS:
        m_optimizer.AddDispatchTagLinkTime();
        return;
    case EAO_DTENDJUMPS:
        m_optimizer.AddTagAtomLinkTime(nullptr, AT_DISPATCH_END);
        return;
    case EAO_OPT_VERIFY_BEGIN:
        m_optimizer.AddTagAtomLinkTime(nullptr, AT_VERIFY_BEGIN);
        return;
    case EAO_OPT_VERIFY_END:
        m_optimizer.AddOptVerifyEndLinkTime(tc::NameOf(PendingFile()).c_str(), PendingLine(), number(0),
                                            number(1));
        return;
    case EAO_OPT_DIS_START:
        m_optimizer.AddTagAtomLinkTime(nullptr, AT_OPT_DISABLE_BEGIN);
        return;
    case EAO_OPT_DIS_END:
        m_optimizer.AddTagAtomLinkTime(nullptr, AT_OPT_DISABLE_END);
        return;
    case EAO_INLINE_ASM_START:
        m_optimizer.AddTagAtomLinkTime(nullptr, AT_INLINE_ASM_BEGIN);
        return;
    case EAO_INLINE_ASM_END:
        m_optimizer.AddTagAtomLinkTime(nullptr, AT_INLINE_ASM_END);
        return;
    case EAO_OPT_BOUNDARY:
        m_optimizer.AddTagAtomLinkTime(nullptr, AT_OPT_BOUNDARY);
        return;
    case EAO_BREAKABLE:
        m_optimizer.AddTagAtomLinkTime(nullptr, AT_BREAKABLE);
        return;
    case EAO_OPT_DISABLE: {
        int32_t id = 0;
        if (Optimization_Table::LookupOptimizationId(number(0), id) != 0)
            LinkFatalEnd(LINK_FATAL_CONSOLE, "Un-recognized opt id, corrupted file?");
        m_optimizer.SetUnitOptDisableBit(id);
        return;
    }
    case EAO_LOOP_ITERATIONS_WCTL:
        m_optimizer.AddLoopIterationsLinkTime(PendingFile().c_str(), number(0), PendingLine());
        return;
    default:
        return;
    }
}

// Tries the save and restore kinds first, then atomic, then the tagged kinds. A kind that matches
// nothing is not refused but opened as AT_UNKNOWN_REGION_START.
void Link_Object_Handler::Region(const std::string& kind, const std::string& name) {
    for (const Region_Row& row : kSaveRestoreRegions)
        if (kind == row.kind) {
            m_optimizer.OpenSaveRestoreRegionLinkTime(name.c_str(), row.type, row.saveOrRestore);
            return;
        }
    if (kind == "atomic") {
        // Opening an atomic region adds no atom; it only notes the name until the matching end.
        // There is room for one name, so a second atomic region may not open before the first is
        // closed.
        if (!m_optimizer.reader.atomicRegionName.empty())
            LinkFatalEnd(LINK_FATAL_INTERNAL, "Overlapped atomic regions not supported");
        m_optimizer.reader.atomicRegionName = name;
        return;
    }
    const int32_t type = kind == "coherentRam" ? AT_COHERENT_START
                         : kind == "volatile"  ? AT_VOLATILE_START
                                               : AT_UNKNOWN_REGION_START;
    m_optimizer.OpenTaggedRegionLinkTime(name.c_str(), type, PendingFile().c_str(), PendingLine());
}

void Link_Object_Handler::OnRequest(const Eao_Directive& d) {
    const auto number = [&](size_t i) { return d.arguments[i].number; };
    const auto text = [&](size_t i) { return d.arguments[i].text; };
    switch (d.form) {
    case EAO_FORCE_WCTL:
    case EAO_FORCE_WCTL_THREAD:
    case EAO_VERIFY_WCTL:
    case EAO_VERIFY_WCTL_THREAD:
    case EAO_EXCLUDE_WCTL: {
        Link_Wctl_Request r;
        r.kind = d.form == EAO_EXCLUDE_WCTL                                        ? LINK_WCTL_EXCLUDE
                 : (d.form == EAO_VERIFY_WCTL || d.form == EAO_VERIFY_WCTL_THREAD) ? LINK_WCTL_VERIFY
                                                                                   : LINK_WCTL_FORCE;
        r.file = PendingFile();
        r.line = PendingLine();
        r.name = text(0);
        if (d.form != EAO_EXCLUDE_WCTL) {
            // The thread forms carry a second name, which moves their numbers one place on:
            // arguments 2 and 3 instead of 1 and 2. An exclude request has just the name and never
            // reads the numbers.
            const bool thread = d.form == EAO_FORCE_WCTL_THREAD || d.form == EAO_VERIFY_WCTL_THREAD;
            if (thread)
                r.name2 = text(1);
            r.first = number(thread ? 2 : 1);
            r.second = number(thread ? 3 : 2);
        }
        m_linker.AddWctlRequest(std::move(r));
        return;
    }
    case EAO_VERIFY_CODE_SIZE:
    case EAO_VERIFY_MEM_SIZE: {
        Link_Size_Request r;
        r.code = d.form == EAO_VERIFY_CODE_SIZE;
        r.file = PendingFile();
        r.line = PendingLine();
        r.name = text(0);
        r.first = number(1);
        m_linker.AddVerifyPragma(std::move(r));
        return;
    }
    case EAO_PRAGMAWRITE:
        PragmaWrite(text(0));
        return;
    case EAO_PRAGMAAUTODEFTEXT: {
        std::string t = text(0);
        // Unescape works in place on the characters and cannot change the string's length. The
        // text is therefore passed on through c_str(), which ends at the first terminator, and not
        // as the whole string.
        Text::Unescape(t.data());
        m_linker.AddAutodefText(t.c_str());
        return;
    }
    case EAO_PRAGMAAUTODEFMACRO: {
        std::string name = text(0);
        std::string value = text(1);
        Text::Unescape(name.data());
        Text::Unescape(value.data());
        m_linker.AddAutodefMacro(name.c_str(), value.c_str());
        return;
    }
    case EAO_USER_THREAD_LABEL:
        if (!text(0).empty() && !text(1).empty())
            m_linker.userThreadLabels.emplace_back(text(0), text(1));
        return;
    default:
        return;
    }
}

// Accepts a letter, a comma, and a message in parentheses closed by a semicolon, with blanks
// allowed after the comma, before the semicolon and at the end. "h, (int x;);" has its parentheses
// at 3 and 10, which gives file 7 and the message "int x;". Other forms draw warning 95350 and add
// nothing.
void Link_Object_Handler::PragmaWrite(const std::string& t) {
    size_t open = std::string::npos;
    size_t close = std::string::npos;
    if (!t.empty() && std::isalpha(static_cast<unsigned char>(t[0]))) {
        size_t i = t.find(',');
        if (i != std::string::npos) {
            ++i;
            while (i < t.size() && IsBlank(t[i]))
                ++i;
            if (i < t.size() && t[i] == '(')
                open = i;
        }
        // The closing parenthesis is looked for from the end, so the message may hold parentheses
        // and semicolons of its own: "h, (f(1));" gives "f(1)".
        size_t j = t.size();
        while (j > 0 && IsBlank(t[j - 1]))
            --j;
        if (j > 0 && t[j - 1] == ';') {
            --j;
            while (j > 0 && IsBlank(t[j - 1]))
                --j;
            if (j > 0 && t[j - 1] == ')')
                close = j - 1;
        }
    }
    if (open == std::string::npos || close == std::string::npos || close <= open) {
        m_linker.ReportLinkMessage(95350, LINK_WARNING, LINK_POS_SOURCE,
                                   "invalid #pragma write message encountered");
        return;
    }
    Link_Pragma_Write w;
    // Maps the letter to 0 to 25 in either case, so "h" and "H" both give 7. Only the first
    // character counts, whatever else stands before the comma.
    w.file = std::tolower(static_cast<unsigned char>(t[0])) - 'a';
    w.message = t.substr(open + 1, close - open - 1);
    w.source = tc::BaseName(m_linker.currentSourceFile.path() ? m_linker.currentSourceFile.path() : "");
    w.line = m_linker.currentSourceLine;
    m_linker.AddPragmaWrite(std::move(w));
}

void Link_Object_Handler::Version(int32_t major, int32_t minor, const std::string& build) {
    // The minor number is padded to two digits, so 2 and 5 read "2.05". The text is kept because
    // SourceFile gives it to tables created later; those that exist already get it below.
    unitText =
        producer + " " +
        LinkFormat("%d.%02d Build %s", static_cast<int>(major), static_cast<int>(minor), build.c_str());
    for (SymbolTable* t : {firstTable, currentTable})
        if (t)
            t->SetProducer(unitText.c_str());
    // Only the first letter of the build counts, in upper case, so "c2" compares as C. An empty
    // build becomes the zero character, which ranks below the letters.
    const char letter =
        build.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(build[0])));
    // Compares major, then minor, then letter, each only if the ones before are equal. An object
    // of the linker's own version passes without a message.
    const bool newer = major > kLinkVersionMajor ||
                       (major == kLinkVersionMajor && minor > kLinkVersionMinor) ||
                       (major == kLinkVersionMajor && minor == kLinkVersionMinor && letter > kLinkBuild);
    if (newer)
        m_linker.ReportLinkMessage(43335, LINK_ERROR, LINK_POS_OBJECT,
                                   "This linker version is older than the assembler or compiler\nthat "
                                   "generated this object file.");
}

void Link_Object_Handler::Target(const std::string& name) {
    // An unknown name keeps family 0 and the largest variant, so it ends in the incompatible
    // branch rather than passing as an older target.
    int32_t family = 0;
    int32_t variant = 0x7FFFFFFF;
    if (name == "ETPU1" || name == "ETPUPLUS" || name == "ETPU2") {
        family = kLinkInstructionFamily;
        variant = name == "ETPU1"      ? LINK_TARGET_ETPU1
                  : name == "ETPUPLUS" ? LINK_TARGET_ETPU_PLUS
                                       : LINK_TARGET_ETPU2;
    }
    const char* object = m_linker.currentObjectFile.path() ? m_linker.currentObjectFile.path() : "";
    const int32_t mine = m_linker.targetVariant;
    // Tested ahead of the general case so that this pair gets the message that points to the
    // option. The tests below compare variants by size, so the LINK_TARGET_ values have to stay in
    // order of capability.
    if (mine == LINK_TARGET_ETPU1 && variant == LINK_TARGET_ETPU2)
        m_linker.ReportLinkMessage(
            55922, LINK_FATAL, LINK_POS_OBJECT,
            "Object file '%s' is built for eTPU2 but the linker is set to eTPU1.  (See the -target= option)",
            object);
    else if (family != m_linker.instructionFamily || variant > mine)
        m_linker.ReportLinkMessage(55922, LINK_FATAL, LINK_POS_OBJECT,
                                   "The object file '%s' is compiled for an incompatible target processor",
                                   object);
    else if (variant < mine)
        m_linker.ReportLinkMessage(
            45836, LINK_WARNING, LINK_POS_OBJECT,
            "The object file '%s' is compiled for an older but compatible target processor", object);
}

void Link_Object_Handler::SourceFile(const std::string& given, bool lookUp, bool tableAsGiven) {
    // Until the compile folder is known, a relative name is taken from the object's own folder.
    const std::string folder = compDir.empty() ? objectFolder : compDir;
    const std::string path = Resolve(given, folder);
    if (lookUp) {
        const std::string& tablePath = tableAsGiven ? given : path;
        SymbolTableManager& tables = m_linker.symbols;
        SymbolTable* table = tables.FindTable(tablePath.c_str());
        if (table == nullptr) {
            // Only a new table takes over what the unit has told so far; one found by name,
            // perhaps from an earlier object, stays as it is. Facts that arrive later reach the
            // tables through the directives' own handlers.
            table = tables.AddTable(tablePath.c_str());
            if (stripped)
                table->m_reservedFlag = 0;
            if (!unitText.empty())
                table->SetProducer(unitText.c_str());
            if (!compDir.empty())
                table->SetCompDir(compDir.c_str());
        }
        currentTable = table;
        if (firstTable == nullptr) {
            firstTable = table;
            // Written before .compdir, a relative name is settled when the folder comes.
            m_firstTableUnsettled = compDir.empty() && !tableAsGiven && !given.empty() &&
                                    !tc::HasDrive(given) && !tc::IsSeparator(given[0]);
            // Kept as it was written, because SettleFirstTable has to join it with the new folder
            // and not with a path that already holds the old one.
            m_firstTableName = given;
        }
    }
    pending.SetPendingText(EAO_W_FILE, path);
    m_linker.currentSourceFile.set(path.c_str());
}

// Renames the first table once the compile folder is known. If "a.c" was first placed in "out" as
// "out/a.c" and the folder turns out to be "src", the table becomes "src/a.c".
void Link_Object_Handler::SettleFirstTable() {
    if (!m_firstTableUnsettled || firstTable == nullptr)
        return;
    // Dropped before the other tests, so there is one attempt for each object. A table that
    // already has content keeps its name.
    m_firstTableUnsettled = false;
    if (!firstTable->IsEmpty())
        return;
    const std::string old = firstTable->GetFileName() ? firstTable->GetFileName() : "";
    const std::string path = Resolve(m_firstTableName, compDir);
    if (path == old)
        return;
    SymbolTable* existing = m_linker.symbols.FindTable(path.c_str());
    // If another table already has the final path, the handler moves over to it instead of giving
    // two tables the same name. currentTable follows only if it still pointed to the first one.
    if (existing && existing != firstTable) {
        if (currentTable == firstTable)
            currentTable = existing;
        firstTable = existing;
    } else {
        // The name is handed over as a block of its own, terminator included, and not as a pointer
        // into the local path, which ends with this call. Nothing here frees it.
        char* name = new char[path.size() + 1];
        std::memcpy(name, path.c_str(), path.size() + 1);
        firstTable->SetFileName(name);
        firstTable->SetCompDir(compDir.c_str());
    }
    // The position is corrected only if it still stands at the old path; a file directive read in
    // between may have moved it elsewhere.
    if (PendingFile() == old) {
        pending.SetPendingText(EAO_W_FILE, path);
        m_linker.currentSourceFile.set(path.c_str());
    }
}
