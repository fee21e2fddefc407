// The parser's side of the code tags, the thread tables and the checks after the parse: every tag gets the
// position of its statement, pairing faults are reported where the tag is added, and the rows of a thread
// table become entries of the assembler's entry tables.

#include <cstring>
#include <unordered_map>

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/asm/Asm_Object.h"
#include "toolchain/asm/Asm_Parse_Context.h"
#include "toolchain/asm/Asm_Tokens.h"

namespace {

enum : int32_t {
    MSG_THREAD_TABLE_IS_CLASS = 10709,
    MSG_PIN_DIRECTIONS = 60895,
    MSG_PIN_VALUE = 70015,
    MSG_ENTRY_MEMBER_FUNCTION = 51255,
    MSG_ENTRY_GLOBAL_FUNCTION = 20336,
    MSG_FLOW_RETURN = 12297,
    MSG_FLOW_GOTO = 25890,
    MSG_END_RETURN = 34915,
    MSG_END_GOTO = 41803,
    MSG_END_NON_RETURN = 54493,
    MSG_DUPLICATE_FUNCTION_NAME = 60036,
    // Ours: an entry row that does not have the table's columns, or a load or matches value out of range.
    MSG_THREAD_ROW = 31853,
};

} // namespace

// Condenses an opcode's fields to the facts the flow checks and the tag store need, so later
// passes need not decode the opcode again.
Asm_Opcode_Summary SummarizeOpcode(const ETpuOpcode& op) {
    Asm_Opcode_Summary s;
    s.end = op.HasValue(EIV_END_END);
    // A return can be encoded in either of two fields, and both count alike.
    s.ret = op.HasValue(EIV_RD_RETURN) || op.HasValue(EIV_RTN_RETURN);
    s.flush = op.HasValue(EIV_FLS_FLUSH);
    s.call = op.HasValue(EIV_JC_CALL);
    // A goto counts as unconditional only with both the condition and its sense set to false. A
    // conditional jump leaves this off, so the function end check treats it as flow that may run
    // on.
    s.gotoAlways = op.HasValue(EIV_JC_GOTO) && op.HasValue(EIV_BCC_FALSE) && op.HasValue(EIV_BCF_FALSE);
    s.dispatchJump = op.HasValue(EIV_RD_DISPATCH_JUMP);
    s.dispatchCall = op.HasValue(EIV_RD_DISPATCH_CALL);
    // The name stays empty when the call target carries no symbol; the readers of callLabel test
    // for that.
    if (s.call)
        if (const ETpuSymbolRef* label = op.GetFieldSymbol(EIF_BAF_13_0))
            s.callLabel = label->name;
    return s;
}

// ---------------------------------------------------------------------------------------------------------
// Tags.

Asm_Tag& Asm_Parse_Context::AddCodeTag(int32_t kind, bool stepBack) {
    // The tag is placed at the current program counter and source position. It is added and
    // returned even when the pairing is wrong, so the caller can fill in its details in either
    // case.
    InitDeclarations();
    std::string file;
    int32_t line = -3;
    TagPosition(file, line);
    int32_t id = 0;
    const char* name = "";
    Asm_Tag& tag = m_codeTags.AddTag(static_cast<int32_t>(m_pc), file, line, kind, stepBack, id, name);
    // An id other than 0 tells that the tag broke the start and end pairing. For inline code the
    // fault is not reported here.
    if (id != 0 && !m_inline) {
        const char* format = id == kAsmMsgMissingStart ? "Bad %s, missing start (must be in pairs)"
                             : id == kAsmMsgConsecutiveEnds
                                 ? "Bad %s, consecutive end's (must be in pairs)"
                                 : "Bad %s, consecutive start's (must be in pairs)";
        m_helper.ReportMessage(ASM_ERROR, true, id, format, name);
    }
    return tag;
}

// The index must name an opcode already in m_tags, since the program counter and line are taken
// from there.
void Asm_Parse_Context::AddOpcodeTag(size_t opcodeIndex, const Asm_Opcode_Summary& summary) {
    InitDeclarations();
    const Asm_Code_Tag& opcode = m_tags[opcodeIndex];
    int32_t id = 0;
    const char* name = "";
    // An opcode tag takes its file from its opcode.
    static const std::string none;
    Asm_Tag& tag =
        m_codeTags.AddTag(static_cast<int32_t>(opcode.pc), none, opcode.line, TAG_OPCODE, false, id, name);
    // The index leads back to the opcode, which CheckTagsAtEnd needs to find the file, as the tag
    // itself is stored with an empty one.
    tag.opcode = static_cast<int32_t>(opcodeIndex);
    tag.summary = summary;
    // The detail is touched only for calls with a label, so other opcode tags do not get one here.
    if (!summary.callLabel.empty())
        tag.EditDetail().callLabel = summary.callLabel;
    m_lastOpcode = summary;
    m_haveOpcode = true;
    // A pending atomic end is placed directly after this opcode's tag, so the region closes behind
    // exactly one opcode. The flag is cleared first, so the next opcode does not close it again.
    if (m_decl.atomicPending) {
        m_decl.atomicPending = false;
        AddCodeTag(TAG_ATOMIC_END);
    }
}

void Asm_Parse_Context::ErrorAt(const std::string& file, int32_t line, bool positioned, Asm_Severity severity,
                                int32_t id, const char* text) {
    // The message names the place of the item, not where the parse stands.
    const bool override = m_positionOverride;
    // The old override is saved and put back after the message, so this also works while
    // HoldPosition has a position in force.
    const std::string oldFile = m_overrideFile;
    const int32_t oldLine = m_overrideLine;
    if (positioned) {
        m_positionOverride = true;
        m_overrideFile = file;
        m_overrideLine = line;
    }
    // The text goes in as an argument, not as the format, so a percent sign in a label or message
    // is printed as it is.
    m_helper.ReportMessage(severity, positioned, id, "%s", text);
    m_positionOverride = override;
    m_overrideFile = oldFile;
    m_overrideLine = oldLine;
}

// Freezes the position at the current statement until ReleasePosition, for tags and messages that
// come after the parse has moved on. There is one set of saved values, so holds must not be
// nested: a second one would overwrite what the first saved.
void Asm_Parse_Context::HoldPosition() {
    std::string file;
    int32_t line = -3;
    TagPosition(file, line);
    m_holding = true;
    m_heldOverride = m_positionOverride;
    m_heldFile = m_overrideFile;
    m_heldLine = m_overrideLine;
    m_positionOverride = true;
    m_overrideFile = file;
    m_overrideLine = line;
}

void Asm_Parse_Context::ReleasePosition() {
    // A release without a hold does nothing; otherwise it would restore stale values over a valid
    // override.
    if (!m_holding)
        return;
    m_holding = false;
    m_positionOverride = m_heldOverride;
    m_overrideFile = m_heldFile;
    m_overrideLine = m_heldLine;
}

// ---------------------------------------------------------------------------------------------------------
// Thread tables.

void Asm_Parse_Context::BeginThreadTable(int32_t typeToken, int32_t nameToken) {
    // Opens the table and makes it the current one; ThreadTableItem then collects the words, and
    // EndThreadTable turns them into entries. The three must be called in this order.
    InitDeclarations();
    const std::string name = TokenText(nameToken);
    const int32_t type =
        TokenAt(typeToken).token == KW_ALTERNATE ? ENTRY_TABLE_ALTERNATE : ENTRY_TABLE_STANDARD;
    std::string owner = m_class;
    // Inside a using region the table belongs to the open class. Outside, the table's own name
    // becomes its class, which is why it must not clash with an existing one. After a clash the
    // table is still opened, so its rows can be checked as well.
    if (!m_usingOpen) {
        if (FindClass(name))
            Error(MSG_THREAD_TABLE_IS_CLASS, "A global thread table cannot have the same name as a "
                                             "class.\nEither place the table within a "
                                             "class's scope or change the table name.");
        else
            AddClass(name);
        owner = name;
    }
    std::string file;
    int32_t line = -3;
    TagPosition(file, line);
    File_Name path;
    path.set(file.c_str());
    m_entryTables.GetOrCreateEntryTable(name, owner, path, type);
    m_decl.threadTableOpen = true;
    m_decl.threadTableType = type;
    m_decl.threadTableClass = owner;
    // The pin direction has to agree within one table only, so it starts unset for each.
    m_decl.threadPin = 0;
    m_decl.threadPinClash = false;
    m_threadItems.clear();
}

void Asm_Parse_Context::ThreadTableItem(int32_t token) {
    // Text, number and position are copied now, because the rows are built only when the table
    // closes and their messages must name the item's own line.
    const Token& t = TokenAt(token);
    Thread_Item item{t.token, t.number, t.text, {}, -3};
    TagPosition(item.file, item.line);
    m_threadItems.push_back(std::move(item));
}

// Splits the collected items into cells at the bars and hands a row to ThreadRow at each name,
// which is the thread label. Then the table is checked for undefined entries and closed.
void Asm_Parse_Context::EndThreadTable() {
    Asm_Entry_Table* table = m_entryTables.Current();
    m_decl.threadTableOpen = false;
    if (!table)
        return;
    // The last cell is the one being filled, so there is one empty cell at the start of each row.
    std::vector<std::vector<Thread_Item>> cells(1);
    bool complete = false;
    bool rows = false;
    for (const Thread_Item& item : m_threadItems) {
        // The pin direction is taken out before the row logic, so it may stand anywhere in the
        // table and never ends up in a cell.
        if (item.token == KW_INPUT || item.token == KW_OUTPUT) {
            const int32_t pin = item.token == KW_INPUT ? ENTRY_PIN_INPUT : ENTRY_PIN_OUTPUT;
            // The clash is reported once per table, at the first item that disagrees with the one
            // before it.
            if (m_decl.threadPin != 0 && m_decl.threadPin != pin && !m_decl.threadPinClash) {
                m_decl.threadPinClash = true;
                ErrorAt(
                    item.file, item.line, true, ASM_ERROR, MSG_PIN_DIRECTIONS,
                    "The entire entry table must have the same pin direction (input or output.)\n\nBut both "
                    "input and output pin directions have been encountered\nin this entry table, and this is "
                    "not allowed, sorry.\n\n   Note: the channel's pin-direction setting is specified in the "
                    "\n   Channel Configuration Register's eTPU Pin Direction field (CxCR.ETPD);\n");
            }
            m_decl.threadPin = pin;
            table->pin = pin;
            continue;
        }
        // The header names the columns; the rows begin with the first value.
        if (!rows && item.token != TK_NUMBER && item.token != KW_X)
            continue;
        rows = true;
        if (item.token == '|') {
            // A new cell opens only after a filled one, so a leading bar adds nothing. An omitted
            // value therefore shows up as a missing cell, and ThreadRow rejects the row by its
            // count.
            if (!cells.back().empty())
                cells.emplace_back();
        } else if (item.token == TK_SCOPE) {
            // The scope operator comes before the label and marks it as fully named, so ThreadRow
            // leaves it unmangled. The mark lasts for this row only.
            complete = true;
        } else if (item.token == TK_NAME) {
            // The bar before the label leaves an empty cell behind: nine values each followed by a
            // bar give ten cells, cut back to nine here.
            if (cells.back().empty())
                cells.pop_back();
            ThreadRow(cells, complete, item);
            cells.assign(1, {});
            complete = false;
        } else {
            cells.back().push_back(item);
        }
    }
    // Values left over at the end belong to a row that never got its label.
    if (cells.size() > 1 || !cells.front().empty()) {
        // An empty last cell has a filled one before it, since cells are added only after filled
        // ones, so the position of the last real item can always be found.
        const Thread_Item& last = cells.back().empty() ? cells[cells.size() - 2].back() : cells.back().back();
        ErrorAt(
            last.file, last.line, true, ASM_ERROR, MSG_THREAD_ROW,
            "An entry row must give hsr, lsr, transitionB, transitionA, pin, flag1, flag0, load and matches, "
            "then the thread label");
    }
    m_threadItems.clear();
    int32_t id = 0;
    std::string text;
    if (m_entryTables.CheckAllEntriesDefined(id, text) != 0)
        Error(id, "%s", text.c_str());
    // Marks this table as checked, so CheckAfterParse does not report its undefined entries a
    // second time. The list is resized first because tables may have been added since the last
    // check.
    m_threadTableChecked.resize(m_entryTables.Tables().size(), false);
    for (size_t i = 0; i < m_entryTables.Tables().size(); ++i)
        if (m_entryTables.Tables()[i].get() == table)
            m_threadTableChecked[i] = true;
    // The current table is given up only now, after the check for undefined entries has run.
    m_entryTables.ClearCurrent();
}

// Validates one row and adds it as an entry. Nothing is added when a cell is malformed; the
// message is placed at the label, which closes the row.
void Asm_Parse_Context::ThreadRow(const std::vector<std::vector<Thread_Item>>& cells, bool complete,
                                  const Thread_Item& label) {
    const char* rowText =
        "An entry row must give hsr, lsr, transitionB, transitionA, pin, flag1, flag0, load and "
        "matches, then the thread label";
    // One cell for the hsr values and eight for link, the two transitions, pin, two flags, load
    // and matches.
    if (cells.size() != 9) {
        ErrorAt(label.file, label.line, true, ASM_ERROR, MSG_THREAD_ROW, rowText);
        return;
    }
    // -1 is the "don't care" in each condition, the same value an X cell gets below.
    Asm_Entry_Conditions c{{-1, -1, -1}, -1, -1, -1, -1, -1, -1};
    // HSR: X, or up to three numbers joined by "or", filling the last slots.
    std::vector<int32_t> hsr;
    bool bad = false;
    const std::vector<Thread_Item>& first = cells[0];
    // A lone X leaves the list empty, so the three slots keep their -1.
    if (!(first.size() == 1 && first[0].token == KW_X)) {
        for (size_t i = 0; i < first.size(); ++i) {
            // Numbers sit at even places and "or" at odd ones: "1 or 4" is number, or, number.
            const bool wantNumber = i % 2 == 0;
            if (wantNumber ? first[i].token != TK_NUMBER : first[i].token != KW_OR)
                bad = true;
            else if (wantNumber)
                hsr.push_back(first[i].number);
        }
        // An even count means a dangling "or", as in "1 or", and more than three numbers do not
        // fit the slots.
        if (first.empty() || first.size() % 2 == 0 || hsr.size() > 3)
            bad = true;
    }
    int32_t values[8];
    // The loop stops at the first bad cell and leaves the rest of `values` unset, so the test on
    // `bad` must come before any of them is read.
    for (size_t i = 1; i < 9 && !bad; ++i) {
        const std::vector<Thread_Item>& cell = cells[i];
        if (cell.size() != 1 || (cell[0].token != TK_NUMBER && cell[0].token != KW_X))
            bad = true;
        else
            values[i - 1] = cell[0].token == KW_X ? -1 : cell[0].number;
    }
    if (bad) {
        ErrorAt(label.file, label.line, true, ASM_ERROR, MSG_THREAD_ROW, rowText);
        return;
    }
    // The numbers are aligned to the end: 4 and 5 fill slots 1 and 2, and slot 0 stays -1. A
    // number outside -1 to 7 becomes 99, because narrowing to 8 bits could turn it into a valid
    // one, such as 257 into 1.
    for (size_t i = 0; i < hsr.size(); ++i)
        c.hsr[3 - hsr.size() + i] = static_cast<int8_t>(hsr[i] < -1 || hsr[i] > 7 ? 99 : hsr[i]);
    // The same guard for the two-valued columns: 256 would narrow to 0, so it is replaced by 99,
    // which stays recognisable as out of range.
    auto small = [](int32_t v) { return static_cast<int8_t>(v < -1 || v > 1 ? 99 : v); };
    c.link = small(values[0]);
    c.m1 = small(values[1]);
    c.m2 = small(values[2]);
    // The pin is tested before it is narrowed, so it gets a message of its own.
    if (values[3] < -1 || values[3] > 1) {
        ErrorAt(label.file, label.line, true, ASM_ERROR, MSG_PIN_VALUE,
                "An entry table pin must either be 0 (low), 1 (high) or X.\n");
        return;
    }
    c.pin = small(values[3]);
    c.flag1 = small(values[4]);
    c.flag0 = small(values[5]);
    const int32_t load = values[6];
    const int32_t matches = values[7];
    // Load may be X, but matches must be given: an X arrives as -1 and is refused.
    if (load < -1 || load > 1 || (matches != 0 && matches != 1)) {
        ErrorAt(label.file, label.line, true, ASM_ERROR, MSG_THREAD_ROW,
                "An entry row's load must be 0, 1 or X and its matches 0 or 1");
        return;
    }
    // Two load values select a preload pair and X passes 3; the range test above leaves no other
    // case.
    const int32_t preload = load == -1 ? 3 : load == 0 ? ENTRY_PRELOAD_FIRST_PAIR : ENTRY_PRELOAD_SECOND_PAIR;
    const int32_t match = matches == 1 ? ENTRY_MATCH_ENABLED : ENTRY_MATCH_DISABLED;

    std::string thread = label.text;
    // A plain label inside a using region means a thread of that class, so it is mangled with the
    // class name. If the mangling fails, the plain label is used.
    if (!complete && m_usingOpen && m_class != GLOBAL_CLASS) {
        char buffer[1024];
        if (Text::MangleName(m_class.c_str(), label.text.c_str(), buffer, sizeof buffer) == 0)
            thread = buffer;
    }
    File_Name path;
    path.set(label.file.c_str());
    int32_t id = 0;
    std::string text;
    // Whatever AddEntryByConditions refuses is reported with its own id and text at the label's
    // line.
    if (m_entryTables.AddEntryByConditions(c, preload, match, thread, path, label.line, id, text) != 0)
        ErrorAt(label.file, label.line, true, ASM_ERROR, id, text.c_str());
}

// ---------------------------------------------------------------------------------------------------------
// Function ends and the checks after the parse.

void Asm_Parse_Context::CheckForCFuncViolations() {
    // Checks that control cannot run past the end of the function just closed. It must be called
    // right after the TAG_MIMIC_END tag was added, as the function is taken to be the tags from
    // the latest begin to the end of the store.
    const Asm_Tag_Store& tags = m_codeTags.Tags();
    size_t begin = tags.size();
    for (size_t i = tags.size(); i-- > 0;)
        if (tags[i].kind == TAG_MIMIC_BEGIN) {
            begin = i;
            break;
        }
    if (tags.empty() || tags.back().kind != TAG_MIMIC_END || begin == tags.size())
        TheScreen().FatalInternalError("Bad start to CheckForCFuncViolations()", "");
    // After the loop q is the function's last opcode and r the one before it, or null when the
    // function is that short. Both point into the tag store, so no tag may be added while they are
    // in use.
    const Asm_Opcode_Flags* q = nullptr;
    const Asm_Opcode_Flags* r = nullptr;
    for (size_t i = begin + 1; i < tags.size(); ++i)
        if (tags[i].kind == TAG_OPCODE) {
            r = q;
            q = &tags[i].summary;
        }
    // A function without opcodes has nothing to judge, and inline code is not checked.
    if (!q || m_inline)
        return;
    // The last opcode closes the function if it ends the thread, or if it returns or jumps away
    // with a flush.
    if (q->end || (q->ret && q->flush) || (q->gotoAlways && q->flush))
        return;
    // Without a flush the opcode after a return or goto still runs, so such a jump is right in the
    // second to last place.
    if (r && ((r->ret && !r->flush) || (r->gotoAlways && !r->flush)))
        return;
    // What is left is a jump in the last place without flush, or in the second to last with flush,
    // or no jump at all. The last opcode is named first when both are at fault.
    if (q->ret)
        Warning(MSG_FLOW_RETURN, "Program flow crosses function end (change last 'return' opcode to flush)");
    else if (q->gotoAlways)
        Warning(MSG_FLOW_GOTO, "Program flow crosses function end (change last 'goto' opcode to flush)");
    else if (r && r->ret)
        Warning(MSG_END_RETURN,
                "Function ends with non-return (change second to last 'return' opcode to no-flush)");
    else if (r && r->gotoAlways)
        Warning(MSG_END_GOTO,
                "Function ends with non-return (change second to last 'goto' opcode to no-flush)");
    else
        Warning(MSG_END_NON_RETURN, "Function ends with non-return");
}

// Completes the using regions, warns of doubtful calls and reports unclosed pairs. CheckAfterParse
// calls it last; it needs the full list of tags.
int32_t Asm_Parse_Context::CheckTagsAtEnd() {
    InitDeclarations();
    const int32_t errorsBefore = m_helper.errors;
    Asm_Tag_Store& tags = const_cast<Asm_Tag_Store&>(m_codeTags.Tags());
    // Each using region: the end takes its begin's class, and both the name of its first code label.
    std::vector<size_t> open;
    // The indexes of open regions form a stack, so an end pairs with the innermost begin and a
    // label counts for the region it directly stands in.
    for (size_t i = 0; i < tags.size(); ++i) {
        Asm_Tag& t = tags[i];
        if (t.kind == TAG_USING_BEGIN) {
            open.push_back(i);
        } else if (t.kind == TAG_USING_END && !open.empty()) {
            const Asm_Tag_Detail& b = tags[open.back()].Detail();
            Asm_Tag_Detail& x = t.EditDetail();
            x.cls = b.cls;
            x.name = b.name;
            open.pop_back();
        } else if (t.kind == TAG_CODE_LABEL && !open.empty() && tags[open.back()].Detail().name.empty()) {
            // Only the first label is taken, because the name is no longer empty afterwards. The
            // end tag copies it later in the same pass, since it follows the labels in tag order.
            tags[open.back()].EditDetail().name = t.Detail().label;
        }
    }
    // Calls of plain names that are also functions, once per name from the first using region on.
    bool afterUsing = false;
    std::vector<std::string> warned;
    std::unordered_map<std::string, bool> functionNames;
    for (const Asm_Tag& t : tags) {
        // Never reset: calls after the first region count even when they stand outside any region.
        if (t.kind == TAG_USING_BEGIN)
            afterUsing = true;
        if (!afterUsing || t.kind != TAG_OPCODE || !t.summary.call || t.Detail().callLabel.empty())
            continue;
        const std::string& name = t.Detail().callLabel;
        // A mangled name already says which class it belongs to, so it cannot be mistaken for a
        // global function.
        if (Text::IsMangled(name.c_str()))
            continue;
        bool global = false;
        // Remembers the answer per name, negative ones too, so a function called many times is
        // looked up once.
        const auto known = functionNames.find(name);
        if (known == functionNames.end())
            global = functionNames[name] = m_codeTags.IsGlobalFunctionName(name);
        else
            global = known->second;
        if (!global)
            continue;
        bool seen = false;
        for (const std::string& w : warned)
            seen = seen || w == name;
        if (seen)
            continue;
        warned.push_back(name);
        const std::string text =
            "Duplicate name of a global function call and a member function, '" + name + "'";
        // Opcode tags are stored with an empty file name, so the file comes from the opcode; the
        // tag's own file serves only when no opcode is linked.
        const std::string& file =
            t.opcode >= 0 ? m_tags[static_cast<size_t>(t.opcode)].file.str() : t.Detail().file.str();
        ErrorAt(file, t.line, true, ASM_WARNING, MSG_DUPLICATE_FUNCTION_NAME, text.c_str());
    }
    // Each number is a row of g_tagPairTable whose start is still open. The message carries no
    // position, as a missing end has none.
    for (int32_t row : m_codeTags.OpenPairsAtEnd(m_inline))
        m_helper.ReportMessage(ASM_ERROR, false, kAsmMsgMissingEnd, "Bad %s, missing end (must be in pairs)",
                               g_tagPairTable[static_cast<size_t>(row)].name);
    return m_helper.errors != errorsBefore ? 1 : 0;
}

// Checks what can be judged only once all functions, labels and tables are known. Returns 1 when
// it raised the error count, else 0.
int32_t Asm_Parse_Context::CheckAfterParse() {
    InitDeclarations();
    const int32_t errorsBefore = m_helper.errors;
    // Entries may name threads, never functions.
    int32_t counter = kEntryIteratorStart;
    const Asm_Entry_Table* table = nullptr;
    int32_t index = 0;
    // Walks the entries of all tables through one counter; a result of 0 means another entry was
    // delivered in `table` and `index`.
    while (m_entryTables.GetNextEntry(counter, table, index) == 0) {
        const Entry_Record& e = table->entries[static_cast<size_t>(index)];
        char cls[1024], plain[1024];
        bool member = false;
        bool global = false;
        // Only a name that can be split into class and plain name is compared with the labels,
        // which hold the two parts separately.
        if (Text::DemangleName(e.thread.c_str(), cls, plain, sizeof plain, false) == 0) {
            for (const Asm_Label& l : m_labelList)
                member = member || (l.kind == OBJ_MEMBER_FUNCTION && l.cls == cls && l.name == plain);
        }
        // The begin tags are searched as well, by the full label; their class decides whether the
        // function is global or a member.
        for (const Asm_Tag& t : m_codeTags.Tags())
            if (t.kind == TAG_MIMIC_BEGIN && t.Detail().label == e.thread) {
                if (t.Detail().cls == GLOBAL_CLASS || t.Detail().cls.empty())
                    global = true;
                else
                    member = true;
            }
        // A name found both ways gets one message, the member one.
        if (member)
            ErrorAt(e.file.path(), e.line, true, ASM_ERROR, MSG_ENTRY_MEMBER_FUNCTION,
                    "An entry cannot be a member function");
        else if (global)
            ErrorAt(e.file.path(), e.line, true, ASM_ERROR, MSG_ENTRY_GLOBAL_FUNCTION,
                    "An entry cannot be a global function");
    }
    // Every table must be complete: the ones no closing check saw are checked now.
    m_threadTableChecked.resize(m_entryTables.Tables().size(), false);
    // Catches tables that EndThreadTable did not mark as checked, so each table is checked once.
    for (size_t i = 0; i < m_entryTables.Tables().size(); ++i) {
        if (m_threadTableChecked[i])
            continue;
        const Asm_Entry_Table& t = *m_entryTables.Tables()[i];
        // The check takes no table argument and works on the current one, so this existing table
        // is selected first by its own name, class, file and type.
        m_entryTables.GetOrCreateEntryTable(t.tableName, t.className, t.declFile, t.type);
        int32_t id = 0;
        std::string text;
        if (m_entryTables.CheckAllEntriesDefined(id, text) != 0)
            m_helper.ReportMessage(ASM_ERROR, false, id, "%s", text.c_str());
        m_threadTableChecked[i] = true;
    }
    // The result can be dropped, since the error count compared below already includes what this
    // call reports.
    CheckTagsAtEnd();
    return m_helper.errors != errorsBefore ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------------------
// The object writer's input.

void Asm_Parse_Context::TakeObject(Asm_Object& object) {
    // Moves the parse results into the object, which owns them from then on. CheckAfterParse reads
    // the labels, tags and tables, so it must have run before this, and the context's lists should
    // not be read afterwards.
    InitDeclarations();
    object.classes = std::move(m_classes);
    object.labels = std::move(m_labelList);
    object.opcodes = std::move(m_tags);
    object.tags = std::move(m_codeTags.Tags());
    object.dispatchTables = std::move(m_dispatchTables);
    object.entryTables = std::move(m_entryTables);
    // The switches are copied one by one and stay valid in the context, unlike the moved lists.
    for (int32_t i = 0; i < kOptimizationCount; ++i)
        object.optEnabled[static_cast<size_t>(i)] = m_optEnabled[static_cast<size_t>(i)];
    object.sameChannelFrameBase = std::move(m_decl.sameChannelFrameBase);
}
