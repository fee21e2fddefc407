// The actions of the statements that are not instructions: classes and using blocks, label and data
// declarations with their slots, code labels, constant lookup tables, jump tables, dispatch lists,
// mimicked C functions, coherent regions and the code pragmas.

#include <algorithm>
#include <cstring>

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/asm/Asm_Messages.h"
#include "toolchain/asm/Asm_Parse_Context.h"
#include "toolchain/asm/Asm_Tokens.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/link/optimiser/table/Optimization_Table.h"

// name, allowed in a class declaration, in a using block, globally, destination register
const std::array<Asm_Label_Info_Row, 9> g_labelInfoTable = {{
    {OBJ_MEMBER_FUNCTION, "MemberFunction", true, false, false, 0},
    {OBJ_CODE_LABEL, "CodeLabel", false, true, true, 0},
    {OBJ_P_TABLE, "p table", false, false, true, KW_P},
    {OBJ_A_TABLE, "a table", false, false, true, KW_A},
    {OBJ_SR_TABLE, "sr table", false, false, true, KW_SR},
    {OBJ_DIOB_TABLE, "diob table", false, false, true, KW_DIOB},
    {OBJ_U32, "u32", true, false, true, 0},
    {OBJ_U24, "u24", true, false, true, 0},
    {OBJ_U8, "u8", true, false, true, 0},
}};

// Returns the index of the first row whose kind differs from its position, or -1 when the rows
// stand in order. DeclareName uses a kind directly as an index into this table, so a row moved or
// inserted out of step with the OBJ_ values would apply the wrong permissions; InitDeclarations
// stops with a fatal error instead.
int32_t FirstLabelKindOutOfOrder() {
    for (size_t i = 0; i < g_labelInfoTable.size(); ++i)
        if (g_labelInfoTable[i].kind != static_cast<int32_t>(i))
            return static_cast<int32_t>(i);
    return -1;
}

namespace {

// A number stands for a kind of problem and not for one place: the lookup table limits, for
// instance, are reported with the same numbers by DeclareConstantTable and BeginConstantTable.
enum : int32_t {
    MSG_DUPLICATE_CLASS = 26105,
    MSG_NOT_A_CLASS = 66468,
    MSG_MIMIC_OPEN_AT_USING = 12690,
    MSG_MIMIC_OPEN_AT_USING_END = 64019,
    MSG_NOT_IN_CLASS = 52567,
    MSG_NOT_GLOBAL = 39420,
    MSG_NOT_IN_USING = 17418,
    MSG_DUPLICATE_LABEL = 89518,
    MSG_NO_SLOT = 28982,
    MSG_DUPLICATE_CODE_LABEL = 37866,
    MSG_MEMBER_NOT_DECLARED = 58878,
    MSG_TOO_MANY_ELEMENTS_DECLARED = 45944,
    MSG_TOO_FEW_ELEMENTS_DECLARED = 92739,
    MSG_TABLE_REGISTER = 42014,
    MSG_ALREADY_DEFINED = 51955,
    MSG_TABLE_SIZE = 38503,
    MSG_TABLE_IN_CLASS = 16681,
    MSG_TOO_FEW_ELEMENTS = 48354,
    MSG_TOO_MANY_ELEMENTS = 91179,
    MSG_TABLE_UNDECLARED = 53715,
    MSG_TABLE_CALL_REGISTER = 24142,
    MSG_JUMP_TABLE_EXISTS = 50427,
    MSG_JUMP_NO_OPCODE = 60554,
    MSG_JUMP_NOT_DISPATCH = 12081,
    MSG_JUMP_DISPATCH_CALL = 57945,
    MSG_JUMP_NO_FLUSH = 55147,
    MSG_JUMP_DUPLICATE = 12452,
    MSG_JUMP_TOO_MANY = 21557,
    MSG_DISPATCH_LIST = 54535,
    MSG_MIMIC_INLINE = 60514,
    MSG_MIMIC_NO_OPCODES = 17207,
    MSG_MIMIC_NO_START = 77653,
    MSG_MIMIC_MANGLING = 98342,
    MSG_COHERENT = 70307,
    MSG_BAD_OPTIMIZATION = 13393,
    MSG_SAME_FRAME_BASE = 23741,
    MSG_STEPS_FIRST = 51916,
    MSG_STEPS_SECOND = 40429,
    MSG_SIZE_UNIT = 68386,
    MSG_DATA_NOT_GLOBAL = 41802,
    MSG_EXTERN_IN_CLASS = 91944,
};

// The byte limits ChooseSlot works within. Slots are handed out in words of 4 bytes, so 512 bytes
// give a class 128 words and 1024 bytes give the global variables 256.
constexpr int32_t kClassFrameBytes = 512;
constexpr int32_t kGlobalBytes = 1024;
// A lookup dispatch takes its index from one byte of p, which can select entries 0 to 255, so 256
// elements is the most it can reach.
constexpr int32_t kMaxLookupElements = 256;
constexpr int32_t kMaxJumpDestinations = 256;
// The longest name accepted for a table entry. The buffers for those names are 64 bytes larger, so
// that a name of exactly 1024 characters still fits with its terminator and passes the length
// test.
constexpr size_t kMaxIntermediateName = 1024;

// Maps the register named in a table statement to the table kind stored with its label. For
// another token the result is OBJ_NONE, which matches no table kind, so UseConstantTable then
// reports a register mismatch.
int32_t TableKindOfRegister(int32_t token) {
    switch (token) {
    case KW_P:
        return OBJ_P_TABLE;
    case KW_A:
        return OBJ_A_TABLE;
    case KW_SR:
        return OBJ_SR_TABLE;
    case KW_DIOB:
        return OBJ_DIOB_TABLE;
    default:
        return OBJ_NONE;
    }
}

// The ALU destination each element opcode of a table writes to. The p table has no case of its own
// and is served by the default.
int32_t DestinationOfTable(int32_t kind) {
    switch (kind) {
    case OBJ_A_TABLE:
        return EIV_ABD_A;
    case OBJ_SR_TABLE:
        return EIV_ABD_SR;
    case OBJ_DIOB_TABLE:
        return EIV_ABD_DIOB;
    default:
        return EIV_ABD_P;
    }
}

// The kinds that occupy bytes in a frame and so need ChooseSlot. The other kinds are recorded with
// value 0 and, where they get an address, receive it when they are defined.
bool IsVariable(int32_t kind) {
    return kind == OBJ_U32 || kind == OBJ_U24 || kind == OBJ_U8;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Lists.

void Asm_Parse_Context::InitDeclarations() {
    // Runs its body once. The statement actions call this first, so whichever statement comes
    // first in a source does the setup and their order does not matter.
    if (m_declarationsReady)
        return;
    m_declarationsReady = true;
    if (FirstLabelKindOutOfOrder() >= 0)
        TheScreen().FatalInternalError("Bug in table g_labelInfoTable[]", "");
    m_classes.push_back({GLOBAL_CLASS, true, {}});
    // The global class is the bottom of the scope stack. EndUsing leaves this entry in place and
    // reads the top of the stack without testing for empty.
    m_scopes.assign(1, GLOBAL_CLASS);
    m_optEnabled.fill(true);
    // The helper can turn inline mode on here but not off, so a mode that was set earlier
    // survives.
    m_inline = m_inline || m_helper.inlineMode;
}

// A linear search by exact name, null when the class is unknown. Use the pointer at once and do
// not keep it across AddClass, which grows the same container.
Asm_Class* Asm_Parse_Context::FindClass(const std::string& name) {
    for (Asm_Class& c : m_classes)
        if (c.name == name)
            return &c;
    return nullptr;
}

// Does not look for an existing class of that name. Callers first make sure with FindClass that
// the name is new, since a second entry would be hidden behind the first in later searches.
Asm_Class& Asm_Parse_Context::AddClass(const std::string& name) {
    m_classes.push_back({name, false, {}});
    return m_classes.back();
}

namespace {
// Joins two names with a separator byte so that different pairs give different keys: "ab" with "c"
// and "a" with "bc" would both read "abc" without it. DefineCodeLabel nests the call to build a
// key out of class, function and label.
std::string LabelKey(const std::string& cls, const std::string& name) {
    std::string key;
    key.reserve(cls.size() + name.size() + 1);
    key.append(cls).push_back('\x01');
    key.append(name);
    return key;
}

// Compares a label with a joined key without building a second string. For class "Pwm" and name
// "Go" the key has 3 + 1 + 2 = 6 characters, with the separator at index 3 and the name from index
// 4.
bool HasKey(const Asm_Label& label, const std::string& key) {
    const size_t c = label.cls.size();
    return c + 1 + label.name.size() == key.size() && key.compare(0, c, label.cls) == 0 && key[c] == '\x01' &&
           key.compare(c + 1, std::string::npos, label.name) == 0;
}
} // namespace

// Returns the positions in m_labelList of the records with this class and name, empty when there
// are none. The index holds only hashes, and different names can share a hash, so HasKey confirms
// each candidate. Several records for one name are normal, for example an extern declaration
// followed by the real one.
std::vector<size_t> Asm_Parse_Context::LabelsOfKey(const std::string& cls, const std::string& name) const {
    const std::string key = LabelKey(cls, name);
    std::vector<size_t> records;
    const auto [first, last] = m_labelIndex.equal_range(std::hash<std::string>{}(key));
    for (auto it = first; it != last; ++it)
        if (HasKey(m_labelList[it->second], key))
            records.push_back(it->second);
    // Entries with equal hashes come in no promised order. Sorting puts the records in the order
    // of their declaration, which FindLabel depends on.
    std::sort(records.begin(), records.end());
    return records;
}

// Gives the earliest record of the name, or null. The pointer leads into m_labelList, so fetch it
// again after AddLabelRecord, as BeginConstantTable does by taking the back of the list.
Asm_Label* Asm_Parse_Context::FindLabel(const std::string& cls, const std::string& name) {
    const std::vector<size_t> records = LabelsOfKey(cls, name);
    return records.empty() ? nullptr : &m_labelList[records.front()];
}

// Returns an index and not a reference, because later tables are added to the same list. The parse
// state and the owning class both keep that index. Destinations start empty and are filled in by
// the table statements. A class that is not yet known is created here to own the table.
size_t Asm_Parse_Context::AddDispatchTable(const std::string& cls, const std::string& name, int32_t address,
                                           int32_t kind) {
    m_dispatchTables.push_back({cls, name, address, {}, kind});
    const size_t index = m_dispatchTables.size() - 1;
    Asm_Class* owner = FindClass(cls);
    if (!owner)
        owner = &AddClass(cls);
    owner->dispatchTables.push_back(index);
    return index;
}

void Asm_Parse_Context::TagPosition(std::string& file, int32_t& line) {
    // When an override is set, it replaces the scanner's own position for labels and tags.
    if (m_positionOverride) {
        file = m_overrideFile;
        line = m_overrideLine;
        return;
    }
    m_scanner.GetFileAndLine(file, line);
}

// Records a label in two parallel views: m_labelList for the declarations and m_symbols for the
// operands. Each call appends one entry to both, so right afterwards the back of each list is the
// same label, which DefineCodeLabel uses. The volatile, engine and extern flags are read from
// m_decl, so call this before EndDeclaration clears them.
void Asm_Parse_Context::AddLabelRecord(const std::string& cls, int32_t kind, int32_t value,
                                       const std::string& name) {
    Asm_Label label;
    label.cls = cls;
    label.kind = kind;
    label.value = value;
    label.name = name;
    std::string file;
    TagPosition(file, label.line);
    if (!m_labelList.empty() && m_labelList.back().file == file)
        label.file = m_labelList.back().file;
    else
        label.file = file;
    label.isVolatile = m_decl.isVolatile;
    label.engine = m_decl.engine;
    label.external = m_decl.external;
    // The size before the push is the position the new record is about to take, so this line has
    // to stay ahead of the push_back.
    m_labelIndex.emplace(std::hash<std::string>{}(LabelKey(cls, name)), m_labelList.size());
    m_labelList.push_back(std::move(label));

    // The view the operand actions look names up in.
    Asm_Symbol symbol;
    symbol.cls = cls;
    symbol.name = name;
    symbol.kind = kind == OBJ_U32                                         ? Asm_Symbol::VAR32
                  : kind == OBJ_U24                                       ? Asm_Symbol::VAR24
                  : kind == OBJ_U8                                        ? Asm_Symbol::VAR8
                  : kind == OBJ_CODE_LABEL || kind == OBJ_MEMBER_FUNCTION ? Asm_Symbol::CODE_LABEL
                                                                          : Asm_Symbol::OTHER;
    symbol.address = value;
    symbol.engine = m_decl.engine;
    // Only code labels belong to a mimicked function. DefineCodeLabel overwrites this field,
    // because the label that opens a function is not local to it.
    if (kind == OBJ_CODE_LABEL)
        symbol.function = m_mimicFunction;
    m_symbols.push_back(std::move(symbol));
}

// An id out of range counts as disabled. Before InitDeclarations has run the flags are not filled
// yet, so a valid id then counts as enabled, which is also the value the setup gives it.
bool Asm_Parse_Context::OptimizationEnabled(int32_t id) const {
    if (id < 0 || id >= kOptimizationCount)
        return false;
    return !m_declarationsReady || m_optEnabled[static_cast<size_t>(id)];
}

// ---------------------------------------------------------------------------------------------------------
// Classes and declarations.

void Asm_Parse_Context::BeginClassDeclaration(int32_t nameToken) {
    InitDeclarations();
    std::string name = TokenText(nameToken);
    // After the error the class is declared under a changed name, so that its members go into a
    // fresh class and do not mix with those of the first. With the counter at 0, a second "Pwm"
    // becomes "Pwm_DUPLICATE_0__".
    if (FindClass(name)) {
        Error(MSG_DUPLICATE_CLASS, "The following class has already been declared: %s", name.c_str());
        name += "_DUPLICATE_" + std::to_string(m_decl.duplicateClasses++) + "__";
    }
    AddClass(name);
    // From here DeclareName and ChooseSlot work on declaringClass. The current class m_class is
    // left alone, since a class declaration opens no code scope.
    m_decl.inClassDeclaration = true;
    m_decl.declaringClass = name;
}

void Asm_Parse_Context::EndClassDeclaration() {
    EndDeclaration();
    m_decl.inClassDeclaration = false;
    m_decl.declaringClass.clear();
}

// Drops whatever declaration is under way. If a class declaration is open it is closed too, so
// that the statements that follow are not taken for its members.
void Asm_Parse_Context::AbandonDeclaration() {
    if (m_decl.inClassDeclaration)
        EndClassDeclaration();
    else
        EndDeclaration();
}

// Flags add up over the words of one statement and apply to the names in it until EndDeclaration.
// An extern inside a class is reported and not recorded, so the variable goes on to get a normal
// slot.
void Asm_Parse_Context::DeclFlag(int32_t flagToken) {
    InitDeclarations();
    if (flagToken == KW_EXTERN) {
        if (m_decl.inClassDeclaration)
            Error(MSG_EXTERN_IN_CLASS, "Cannot declare a variable to be extern within a class declaration");
        else
            m_decl.external = true;
    } else if (flagToken == KW_VOLATILE) {
        m_decl.isVolatile = true;
    } else if (flagToken == KW_ENGINE) {
        m_decl.engine = true;
    }
}

// Sets the kind for the names that follow. A refused kind becomes OBJ_NONE, which makes
// DeclareName skip those names in silence, so the statement gives one error and not one per name.
// A MemberFunction in a using block passes here and is refused by DeclareName with the message for
// scope blocks.
void Asm_Parse_Context::DeclType(int32_t kind) {
    InitDeclarations();
    if (kind == OBJ_MEMBER_FUNCTION && !m_decl.inClassDeclaration && !m_usingOpen) {
        Error(MSG_DATA_NOT_GLOBAL, "Data of this type is not allowed globally");
        kind = OBJ_NONE;
    }
    m_decl.kind = kind;
}

void Asm_Parse_Context::EndDeclaration() {
    // Only the declaration part resets; the rest of the state spans statements.
    m_decl.kind = OBJ_NONE;
    // Flags left over from one statement would change the next one: a kept engine flag, for
    // example, would move the following variables into the other set of slots.
    m_decl.isVolatile = false;
    m_decl.engine = false;
    m_decl.external = false;
}

// Finds the first free place for a variable and returns its byte address, or -1 when none is left.
// A u32 takes a whole word, a u24 bytes 1 to 3 and a u8 byte 0, so a u24 and a u8 can share a
// word. Declared in the order u8, u24, u32, u8, u24, the variables land at 0, 1, 4, 8 and 9.
int32_t Asm_Parse_Context::ChooseSlot(int32_t kind) {
    const std::string& cls = m_decl.inClassDeclaration ? m_decl.declaringClass : m_class;
    const int32_t limit = m_decl.inClassDeclaration ? kClassFrameBytes : kGlobalBytes;
    // Which kinds sit at each byte, for the variables of this class and engine flag.
    std::vector<uint8_t> taken(static_cast<size_t>(limit), 0);
    // One bit per kind, so that a byte's mark also tells what occupies it.
    constexpr uint8_t U32 = 1, U24 = 2, U8 = 4;
    for (const Asm_Label& l : m_labelList) {
        // Extern variables carry a placeholder address and must not block a real slot. Engine and
        // non-engine variables are placed independently of each other, so one of each may have
        // address 0.
        if (l.cls != cls || l.external || l.engine != m_decl.engine || !IsVariable(l.kind))
            continue;
        if (l.value < 0 || l.value >= limit)
            continue;
        const size_t at = static_cast<size_t>(l.value);
        if (l.kind == OBJ_U32)
            for (size_t b = at; b < at + 4 && b < taken.size(); ++b)
                taken[b] |= U32;
        else if (l.kind == OBJ_U24)
            for (size_t b = at; b < at + 3 && b < taken.size(); ++b)
                taken[b] |= U24;
        else
            taken[at] |= U8;
    }
    // Takes the lowest word that fits, so a later small variable fills a gap left by earlier ones.
    // The last word tried starts at limit - 4, which is 508 for a class.
    for (int32_t word = 0; word + 4 <= limit; word += 4) {
        const size_t w = static_cast<size_t>(word);
        if (kind == OBJ_U32) {
            // A u32 needs the whole word. A u8 is only placed on byte 0 and a u24 only on bytes 1
            // to 3, so each is looked for just where it can be.
            if ((taken[w] & (U32 | U8)) == 0 &&
                ((taken[w + 1] | taken[w + 2] | taken[w + 3]) & (U32 | U24)) == 0)
                return word;
        } else if (kind == OBJ_U24) {
            // A u8 on byte 0 does not stand in the way; only another u24 or a u32 does.
            if ((taken[w + 1] & U24) == 0 && (taken[w] & U32) == 0)
                return word + 1;
        } else if ((taken[w] & (U8 | U32)) == 0) {
            return word;
        }
    }
    return -1;
}

// Declares one name with the kind and flags that DeclType and DeclFlag left in m_decl. It checks
// that the kind is allowed in the present context, looks for a clash with earlier records, chooses
// an address and adds the record. A list of names in one statement calls it once for each.
void Asm_Parse_Context::DeclareName(int32_t nameToken) {
    InitDeclarations();
    const int32_t kind = m_decl.kind;
    // No kind means that the type was refused, and that error is already out. The test also keeps
    // the index into g_labelInfoTable in range.
    if (kind < 0 || kind >= OBJ_NONE)
        return;
    const std::string name = TokenText(nameToken);
    const Asm_Label_Info_Row& row = g_labelInfoTable[static_cast<size_t>(kind)];
    // The contexts are tested from the innermost outwards: a class declaration first, then a using
    // block, and the global rule only when neither is open.
    if (m_decl.inClassDeclaration) {
        if (!row.inClassDeclaration) {
            Error(MSG_NOT_IN_CLASS, "Not allowed to declare this type within a class");
            return;
        }
    } else if (m_usingOpen) {
        if (!row.inUsingBlock) {
            Error(MSG_NOT_IN_USING, "Unable to add a reference of this data within a scope block");
            return;
        }
    } else if (!row.global) {
        Error(MSG_NOT_GLOBAL, "Unable to declare this data type globally");
        return;
    }
    const std::string cls = m_decl.inClassDeclaration ? m_decl.declaringClass : m_class;
    for (size_t i : LabelsOfKey(cls, name)) {
        const Asm_Label& l = m_labelList[i];
        // A name may be repeated if the kind is the same and at least one side is extern. So
        // "extern u24 X" and "u24 X" go together in either order, while two plain "u24 X" or an
        // "extern u8 X" beside a "u24 X" are duplicates.
        if (l.kind != kind || (!l.external && !m_decl.external)) {
            Error(MSG_DUPLICATE_LABEL, "Duplicate Label: '%s'", name.c_str());
            // One clash is enough to report. The record is still added below, so later uses of the
            // name find a declaration.
            break;
        }
    }
    int32_t value = 0;
    if (IsVariable(kind)) {
        if (m_decl.external) {
            value = kind == OBJ_U24 ? 1 : 0;
        } else {
            value = ChooseSlot(kind);
            if (value < 0) {
                Error(MSG_NO_SLOT, "No slots available for a variable");
                // Without a slot no record is made, so the name stays undeclared.
                return;
            }
        }
    }
    AddLabelRecord(cls, kind, value, name);
}

// ---------------------------------------------------------------------------------------------------------
// Using blocks and code labels.

void Asm_Parse_Context::BeginUsing(int32_t nameToken) {
    InitDeclarations();
    const std::string name = TokenText(nameToken);
    // An unknown class is added after the error, so that the block has a class to work in and its
    // end finds the matching scope.
    if (!FindClass(name)) {
        Error(MSG_NOT_A_CLASS, "\"%s\" is not a previously-declared class ", name.c_str());
        AddClass(name);
    }
    if (m_decl.mimicOpen)
        Error(MSG_MIMIC_OPEN_AT_USING,
              "A pragma mimic_c_func_start is open on start of using <ClassName> {} block");
    // The stack lets using blocks nest: EndUsing takes the top off and goes back to the class of
    // the block around it.
    m_scopes.push_back(name);
    SetCurrentClass(name);
    SetUsingOpen(true, false);
    AddCodeTag(TAG_USING_BEGIN).EditDetail().cls = name;
}

void Asm_Parse_Context::EndUsing() {
    InitDeclarations();
    if (m_decl.mimicOpen)
        Error(MSG_MIMIC_OPEN_AT_USING_END,
              "A pragma mimic_c_func_start is open on end of using <ClassName> {} block");
    // The global class stays at the bottom, so a surplus end of block leaves the parser in the
    // global scope with a valid back().
    if (m_scopes.size() > 1)
        m_scopes.pop_back();
    SetCurrentClass(m_scopes.back());
    // Ending an inner block still leaves a using block open as long as a scope other than the
    // global one remains.
    SetUsingOpen(m_scopes.size() > 1, true);
    AddCodeTag(TAG_USING_END);
}

// Defines a label at the present PC. If the name was declared as a MemberFunction, that record
// receives its address; otherwise a new code label is recorded. Both cases add a code tag. The
// first label after MimicStart also gives the mimicked function its name.
void Asm_Parse_Context::DefineCodeLabel(const std::string& name) {
    InitDeclarations();
    // Has to be read before m_mimicNeedsLabel is cleared just below, since the rest of the method
    // depends on it.
    const bool startsFunction = m_mimicNeedsLabel;
    m_labels.emplace_back(name, m_pc);
    m_mimicNeedsLabel = false;
    m_usingNeedsLabel = false;

    // The opening label names the function and is visible at class level, so it has no enclosing
    // function. The labels after it are local to the function.
    const std::string function = startsFunction ? std::string() : m_mimicFunction;
    const std::string cls = m_class;
    // Uniqueness is judged by class, function and name together: "Loop" may stand in two mimicked
    // functions of a class, but only once in each.
    if (!m_codeLabelKeys.insert(LabelKey(LabelKey(cls, function), name)).second)
        Error(MSG_DUPLICATE_CODE_LABEL, "Duplicate code label");
    // The current class is searched first. If it has no member function of that name, the global
    // class is tried.
    Asm_Label* member = FindLabel(cls, name);
    if (!member || member->kind != OBJ_MEMBER_FUNCTION)
        member = FindLabel(GLOBAL_CLASS, name);
    const bool isMember = member && member->kind == OBJ_MEMBER_FUNCTION;
    if (isMember) {
        member->memberMark = 1;
        member->defined = true;
        // Up to now the declared member had the value 0 from DeclareName; this is its real
        // address.
        member->value = static_cast<int32_t>(m_pc);
    } else {
        AddLabelRecord(cls, OBJ_CODE_LABEL, static_cast<int32_t>(m_pc), name);
        // Both back() calls reach the record just added, because AddLabelRecord appends to the two
        // lists together.
        m_labelList.back().defined = true;
        m_symbols.back().function = function;
    }
    Asm_Tag& tag = AddCodeTag(TAG_CODE_LABEL);
    tag.EditDetail().cls = cls;
    tag.EditDetail().name = function;
    tag.EditDetail().label = name;
    char buffer[kMaxIntermediateName];
    // The global class is passed as an empty class name. The tag's buffer is set only when the
    // name could be mangled within the buffer's size.
    if (Text::MangleName3(cls == GLOBAL_CLASS ? "" : cls.c_str(), function.c_str(), name.c_str(), buffer,
                          sizeof buffer) == 0)
        tag.EditDetail().buffer = buffer;

    if (startsFunction) {
        m_mimicFunction = name;
        m_decl.mimicName = name;
        // Searches backwards for the most recent begin tag, the one MimicStart made, because only
        // now is it known whether the function is a declared member.
        for (size_t i = m_codeTags.Tags().size(); i-- > 0;)
            if (m_codeTags.Tags()[i].kind == TAG_MIMIC_BEGIN) {
                m_codeTags.Tags()[i].EditDetail().n1 = isMember ? 1 : 0;
                break;
            }
        // A class that no declaration or using block made known has no members to check against.
        if (cls != GLOBAL_CLASS && !isMember && FindClass(cls))
            Error(MSG_MEMBER_NOT_DECLARED, "Member function must be declared as such within the class "
                                           "declaration\nusing the MemberFunction <Name>;");
    }
}

// ---------------------------------------------------------------------------------------------------------
// Opcodes that tables make.

void Asm_Parse_Context::EmitBuiltOpcode() {
    // A failure has been reported where the statement went wrong.
    CompleteInstruction(false, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Constant lookup tables.

void Asm_Parse_Context::ConstantTableHead(int32_t registerToken, int32_t nameToken, int32_t count) {
    // Stores the head of a lookup table statement without judging it. DeclareConstantTable and
    // BeginConstantTable both read these fields, so the head has to come before either. The table
    // is marked as not open until BeginConstantTable has accepted it.
    InitDeclarations();
    m_decl.constantOpen = false;
    m_decl.constantName = TokenText(nameToken);
    m_decl.constantKind = TableKindOfRegister(registerToken);
    m_decl.constantDeclared = count;
    m_decl.constantGiven = 0;
}

void Asm_Parse_Context::DeclareConstantTable() {
    // Handles a table declaration that has no elements. A repeat is accepted without a new record
    // if register and size agree with the first. Each way out ends the declaration, so that its
    // flags do not reach the next statement.
    InitDeclarations();
    const int32_t count = m_decl.constantDeclared;
    if (count > kMaxLookupElements) {
        Error(
            MSG_TOO_MANY_ELEMENTS_DECLARED,
            "The Lookup table must contain between 2 and 256 elements.\nThis table is declared as having %d "
            "elements which is too many.",
            static_cast<int>(count));
        EndDeclaration();
        return;
    }
    if (count < 2) {
        Error(
            MSG_TOO_FEW_ELEMENTS_DECLARED,
            "The Lookup table must contain between 2 and 256 elements.\nThis table is declared as having %d "
            "elements which is too few.",
            static_cast<int>(count));
        EndDeclaration();
        return;
    }
    const std::string& name = m_decl.constantName;
    if (Asm_Label* before = FindLabel(GLOBAL_CLASS, name);
        before && before->kind >= OBJ_P_TABLE && before->kind <= OBJ_DIOB_TABLE) {
        if (before->kind != m_decl.constantKind)
            Error(MSG_TABLE_REGISTER,
                  "This destination register for the table-lookup being created\ndoes not "
                  "match the register destination of the previous declaration,\n");
        else if (before->elements != count)
            Error(MSG_TABLE_SIZE,
                  "The size of the table being created is %d elements\nwhich does not match the previously "
                  "declared size which was %d elements\n",
                  static_cast<int>(count), static_cast<int>(before->elements));
        EndDeclaration();
        return;
    }
    if (m_usingOpen) {
        Error(MSG_NOT_IN_USING, "Unable to add a reference of this data within a scope block");
    } else {
        // The address stays 0 until BeginConstantTable defines the table. The element count is
        // kept to be compared with later declarations and with the definition.
        AddLabelRecord(GLOBAL_CLASS, m_decl.constantKind, 0, name);
        m_labelList.back().elements = count;
    }
    EndDeclaration();
}

void Asm_Parse_Context::BeginConstantTable() {
    // Starts the definition of a lookup table: it checks the head against an earlier declaration,
    // registers the table and emits the dispatch opcode. The elements follow through
    // ConstantElement and the statement finishes in EndConstantTable.
    InitDeclarations();
    const int32_t count = m_decl.constantDeclared;
    const std::string name = m_decl.constantName;
    // Stays false on each early return, so that after a refused head the elements are merely
    // counted and EndConstantTable does nothing. One bad head thus gives one error and no opcodes.
    m_decl.constantOpen = false;
    if (count > kMaxLookupElements) {
        Error(
            MSG_TOO_MANY_ELEMENTS_DECLARED,
            "The Lookup table must contain between 2 and 256 elements.\nThis table is declared as having %d "
            "elements which is too many.",
            static_cast<int>(count));
        return;
    }
    if (count < 2) {
        Error(
            MSG_TOO_FEW_ELEMENTS_DECLARED,
            "The Lookup table must contain between 2 and 256 elements.\nThis table is declared as having %d "
            "elements which is too few.",
            static_cast<int>(count));
        return;
    }
    Asm_Label* before = FindLabel(GLOBAL_CLASS, name);
    if (before && before->kind >= OBJ_P_TABLE && before->kind <= OBJ_DIOB_TABLE) {
        if (before->kind != m_decl.constantKind) {
            Error(MSG_TABLE_REGISTER,
                  "This destination register for the table-lookup being created\ndoes not "
                  "match the register destination of the previous declaration,\n");
            return;
        }
        // A table may be declared repeatedly but defined only once.
        if (before->defined) {
            Error(MSG_ALREADY_DEFINED, "A symbol with the name '%s' has already been defined", name.c_str());
            return;
        }
        if (before->elements != count) {
            Error(MSG_TABLE_SIZE,
                  "The size of the table being created is %d elements\nwhich does not match the previously "
                  "declared size which was %d elements\n",
                  static_cast<int>(count), static_cast<int>(before->elements));
            return;
        }
    }
    if (m_class != GLOBAL_CLASS) {
        Error(MSG_TABLE_IN_CLASS,
              "Unable to create a constant lookup table within a class's scope.\nInstead, "
              "these must be created globally");
        return;
    }
    // Taken before the dispatch opcode is emitted, so the table's address is that of its dispatch.
    // Code that uses the table goes there and not to the first element.
    const int32_t address = static_cast<int32_t>(m_pc);
    m_decl.constantTable = AddDispatchTable(GLOBAL_CLASS, name, address, DISPATCH_CONSTANT_TABLE);
    // A table needs no earlier declaration. The record made here must come before EndDeclaration,
    // as it takes over the flags of the statement.
    if (!before) {
        AddLabelRecord(GLOBAL_CLASS, m_decl.constantKind, address, name);
        before = &m_labelList.back();
        before->elements = count;
    }
    before->value = address;
    before->defined = true;
    // A definition overrides an earlier extern declaration of the same table.
    before->external = false;
    EndDeclaration();
    {
        // The table's own label, at its dispatch opcode.
        Asm_Tag& tag = AddCodeTag(TAG_CODE_LABEL);
        tag.EditDetail().cls = GLOBAL_CLASS;
        tag.EditDetail().label = name;
        tag.EditDetail().buffer = name;
    }
    // One opcode below the table, right before the table's own dispatch: at address 0 no opcode stands
    // in front of it.
    AddCodeTag(TAG_DISPATCH_BEGIN, true);
    // Set only once the head has passed its checks and the begin tag is placed; from now on
    // ConstantElement emits opcodes.
    m_decl.constantOpen = true;
    // The dispatch: the PC advances by the index in the top byte of p.
    ClearStatement();
    SetValue(EIV_RD_DISPATCH_JUMP);
    SetValue(EIV_FLS_FLUSH);
    EmitBuiltOpcode();
}

// Emits one opcode per element, which puts the constant in the table's register and returns to the
// caller. The opcodes follow the dispatch in index order. With 4 bytes each, as CoherentEnd counts
// them, a table at 0x100 has its dispatch there, element 0 at 0x104 and element 2 at 0x10C.
void Asm_Parse_Context::ConstantElement(int32_t value) {
    if (!m_decl.constantOpen) {
        ++m_decl.constantGiven;
        return;
    }
    const int32_t index = m_decl.constantGiven++;
    // Elements past the limit make no opcode but are still counted, so EndConstantTable reports
    // the number really given. A declared size is at most 256, so such a table ends with the error
    // for too many elements.
    if (index >= kMaxLookupElements)
        return;
    char name[kMaxIntermediateName + 64];
    if (Text::MangleJumpTable(m_decl.constantName.c_str(), "JumpTable", index, name, sizeof name) != 0 ||
        std::strlen(name) > kMaxIntermediateName)
        TheScreen().FatalInternalError("Intermediate Jump Table class & label too Long: %s\n",
                                       m_decl.constantName.c_str());
    // The position in this list is the index that selects the element, so names must be added in
    // source order.
    m_dispatchTables[m_decl.constantTable].destinations.push_back(name);
    {
        Asm_Tag& tag = AddCodeTag(TAG_CODE_LABEL);
        tag.EditDetail().cls = GLOBAL_CLASS;
        tag.EditDetail().label = name;
        tag.EditDetail().buffer = name;
    }
    ClearStatement();
    const char* message = nullptr;
    SetValue(DestinationOfTable(m_decl.constantKind));
    SetValue(EIV_ALU_ADD);
    SetValue(EIV_ABS_U24_0);
    // The registers hold 24 bits, so a negative constant is cut to its 24-bit form: -1 becomes
    // 0xFFFFFF and -2 becomes 0xFFFFFE.
    if (m_opcode.SetFieldValueAndConst(EIV_BBS_IMM, static_cast<uint32_t>(value) & 0xFFFFFFu, message) != 0)
        UnnumberedError(message ? message : "Constant exceeds maximum allowed by field");
    SetValue(EIV_RD_RETURN);
    SetValue(EIV_FLS_FLUSH);
    EmitBuiltOpcode();
}

void Asm_Parse_Context::EndConstantTable() {
    // Closes the table and compares the count in its head with the elements found. After a refused
    // head it returns quietly, as the cause has been reported already.
    const int32_t declared = m_decl.constantDeclared;
    const int32_t given = m_decl.constantGiven;
    if (!m_decl.constantOpen)
        return;
    m_decl.constantOpen = false;
    // Placed before the counts are compared, so that the begin tag has its end even when the
    // number of elements is wrong.
    AddCodeTag(TAG_DISPATCH_END);
    if (given < declared)
        Error(
            MSG_TOO_FEW_ELEMENTS,
            "The constant lookup table has too few elements.\nIt was declared as having %d elements but only "
            "%d elements were found",
            static_cast<int>(declared), static_cast<int>(given));
    else if (given > declared)
        Error(MSG_TOO_MANY_ELEMENTS,
              "The constant lookup table has too many elements.\nIt was declared as having only %d elements "
              "but "
              "%d elements were found",
              static_cast<int>(declared), static_cast<int>(given));
}

// Points the opcode now being built at a lookup table. A declaration is enough, because the opcode
// gets a reference to the table's name and not its address, so the definition may come later in
// the source.
void Asm_Parse_Context::UseConstantTable(const std::string& table, int32_t registerToken) {
    InitDeclarations();
    const Asm_Label* label = FindLabel(GLOBAL_CLASS, table);
    if (!label || label->kind < OBJ_P_TABLE || label->kind > OBJ_DIOB_TABLE) {
        Error(MSG_TABLE_UNDECLARED, "Constant tables must be declared before they can be accessed");
        return;
    }
    // The result arrives in the register the table was declared with, so a call that names another
    // register would read the wrong one.
    if (TableKindOfRegister(registerToken) != label->kind) {
        Error(
            MSG_TABLE_CALL_REGISTER,
            "The register returned by the constant table\ndoes not match the expected register in the call.");
        return;
    }
    auto symbol = std::make_unique<ETpuSymbolRef>();
    symbol->scope = GLOBAL_CLASS;
    symbol->name = table;
    const char* message = nullptr;
    // The field has to be present before a symbol is attached to it; one the statement has already
    // set is left as it is.
    if (!m_opcode.HasField(EIF_BAF_13_0))
        m_opcode.SetFieldConst(EIF_BAF_13_0, 0, message);
    m_opcode.SetFieldSymbol(EIF_BAF_13_0, std::move(symbol));
}

// ---------------------------------------------------------------------------------------------------------
// Jump tables.

void Asm_Parse_Context::BeginJumpTable(int32_t nameToken) {
    // Starts a jump table. Unlike a lookup table it emits no dispatch of its own but belongs to
    // the opcode just before it, which has to be a dispatch_goto with flush. A failed check leaves
    // jumpOpen false, and then JumpDestination and EndJumpTable do nothing.
    InitDeclarations();
    const std::string name = TokenText(nameToken);
    m_decl.jumpOpen = false;
    m_decl.jumpDestinations.clear();
    for (const Asm_Dispatch_Table& t : m_dispatchTables)
        if (t.kind == DISPATCH_JUMP_TABLE && t.cls == m_class && t.name == name) {
            Error(MSG_JUMP_TABLE_EXISTS, "A jump table named '%s' already exists", name.c_str());
            return;
        }
    // Tested first, because m_lastOpcode tells nothing until an opcode has been made.
    if (!m_haveOpcode) {
        Error(MSG_JUMP_NO_OPCODE,
              "A jump table must follow a 'seq dispatch_goto, flush.' opcode\nProblem: there "
              "are no opcodes prior to the jump table.");
        return;
    }
    // A dispatch_call is let through here so that the next test can name that exact mistake.
    if (!m_lastOpcode.dispatchJump && !m_lastOpcode.dispatchCall) {
        Error(MSG_JUMP_NOT_DISPATCH,
              "A jump table must follow a 'seq dispatch_goto, flush.' opcode\nProblem: the "
              "opcode prior to the JumpTable is a non-dispatch");
        return;
    }
    if (m_lastOpcode.dispatchCall) {
        Error(MSG_JUMP_DISPATCH_CALL,
              "A jump table must follow a 'seq dispatch_goto, flush.' opcode.\nProblem: "
              "the prior opcode is a dispatch_call, not a dispatch_goto");
        return;
    }
    if (!m_lastOpcode.flush) {
        Error(MSG_JUMP_NO_FLUSH,
              "A jump table's 'seq dispatch_goto, flush' opcode must use 'flush'.\nProblem: "
              "the dispatch_goto uses 'no_flush.'");
        return;
    }
    // The dispatch is already behind the PC, so this is the address of the first entry. A lookup
    // table's address is that of its dispatch opcode instead.
    const int32_t address = static_cast<int32_t>(m_pc);
    m_decl.jumpTable = AddDispatchTable(m_class, name, address, DISPATCH_JUMP_TABLE);
    // Without its begin tag the writer would never print the table: it stands before the dispatch.
    std::string file;
    int32_t line = -3;
    TagPosition(file, line);
    m_codeTags.InsertDispatchTag(address, file, line);
    m_decl.jumpOpen = true;
}

// Emits one flushed goto per destination, in index order, each under a generated label made from
// the table name, the destination and the index. The global flag picks a destination in the global
// class and keeps it out of the current class and function.
void Asm_Parse_Context::JumpDestination(int32_t nameToken, bool global) {
    if (!m_decl.jumpOpen)
        return;
    const std::string label = TokenText(nameToken);
    Asm_Dispatch_Table& table = m_dispatchTables[m_decl.jumpTable];
    for (const std::string& d : m_decl.jumpDestinations)
        if (d == label) {
            Error(MSG_JUMP_DUPLICATE,
                  "The Jump Tables '%s' destination has already been used, duplicate destinations are not "
                  "supported.",
                  table.name.c_str());
            return;
        }
    const int32_t index = static_cast<int32_t>(table.destinations.size());
    // Index 256 is the 257th destination and gives the error. The empty entry added below moves
    // the size on, so the 258th and later ones are dropped without repeating the message;
    // EndJumpTable trims these entries off.
    if (index >= kMaxJumpDestinations) {
        if (index == kMaxJumpDestinations)
            Error(MSG_JUMP_TOO_MANY, "A jump table can only have 256 destinations, but this limit has been "
                                     "exceeded.");
        table.destinations.emplace_back();
        return;
    }
    m_decl.jumpDestinations.push_back(label);
    char name[kMaxIntermediateName + 64];
    if (Text::MangleJumpTable(table.name.c_str(), label.c_str(), index, name, sizeof name) != 0 ||
        std::strlen(name) > kMaxIntermediateName)
        TheScreen().FatalInternalError("Intermediate Jump Table class & label too Long: %s\n",
                                       table.name.c_str());
    table.destinations.push_back(name);
    {
        Asm_Tag& tag = AddCodeTag(TAG_CODE_LABEL);
        tag.EditDetail().cls = m_class;
        tag.EditDetail().label = name;
        tag.EditDetail().buffer = name;
    }
    ClearStatement();
    SetValue(EIV_BCC_FALSE);
    SetValue(EIV_BCF_FALSE);
    SetValue(EIV_JC_GOTO);
    SetValue(EIV_FLS_FLUSH);
    // The destination field is set, so that the object writer gives the linker its label.
    const char* message = nullptr;
    m_opcode.SetFieldConst(EIF_BAF_13_0, 0, message);
    // The destination as its code label is named: with the class and function, or global.
    auto symbol = std::make_unique<ETpuSymbolRef>();
    symbol->scope = global ? GLOBAL_CLASS : m_class;
    symbol->name = label;
    // The reference must carry the name under which the code label will be known. Without
    // mangling, for a global destination or when the mangling fails, that is the plain label.
    if (!global && m_helper.mangle) {
        char three[kMaxIntermediateName + 64];
        if (Text::MangleName3(m_class == GLOBAL_CLASS ? "" : m_class.c_str(), m_mimicFunction.c_str(),
                              label.c_str(), three, sizeof three) == 0)
            symbol->name = three;
    }
    m_opcode.SetFieldSymbol(EIF_BAF_13_0, std::move(symbol));
    EmitBuiltOpcode();
}

void Asm_Parse_Context::EndJumpTable() {
    if (!m_decl.jumpOpen)
        return;
    m_decl.jumpOpen = false;
    // Removes the empty entries JumpDestination added past the limit, so 256 names at most are
    // left.
    if (m_dispatchTables[m_decl.jumpTable].destinations.size() > static_cast<size_t>(kMaxJumpDestinations))
        m_dispatchTables[m_decl.jumpTable].destinations.resize(kMaxJumpDestinations);
    AddCodeTag(TAG_DISPATCH_END);
}

// ---------------------------------------------------------------------------------------------------------
// Dispatch lists.

void Asm_Parse_Context::DispatchListLabel(int32_t nameToken) {
    // Names one destination of a dispatch list. The first label creates the table and later ones
    // join it. No opcodes are emitted: the list only tells which code labels the dispatch before
    // it can reach.
    InitDeclarations();
    if (!m_decl.dispatchListOpen) {
        m_decl.dispatchListOpen = true;
        m_decl.dispatchListMade = false;
    }
    if (!m_decl.dispatchListMade) {
        char name[64 + 2 * kMaxIntermediateName];
        // The list has no name in the source, so one is made from the class and the PC: class
        // "Pwm" at 0x1A4 gives "_DT_Pwm_1a4_".
        std::snprintf(name, sizeof name, "_DT_%s_%x_", m_class.c_str(), static_cast<unsigned>(m_pc));
        const int32_t address = static_cast<int32_t>(m_pc);
        m_decl.dispatchList = AddDispatchTable(m_class, name, address, DISPATCH_LIST);
        std::string file;
        int32_t line = -3;
        TagPosition(file, line);
        m_codeTags.InsertDispatchTag(address, file, line);
        m_decl.dispatchListMade = true;
    }
    const std::string label = TokenText(nameToken);
    char mangled[kMaxIntermediateName + 64];
    if (Text::MangleName3(m_class == GLOBAL_CLASS ? "" : m_class.c_str(), m_mimicFunction.c_str(),
                          label.c_str(), mangled, sizeof mangled) != 0 ||
        std::strlen(mangled) > kMaxIntermediateName)
        TheScreen().FatalInternalError("Intermediate Pragma Dispatch Table class & label too Long: %s\n",
                                       label.c_str());
    // Stored in mangled form, with class and function, which is the form DispatchListEnd looks up.
    m_dispatchTables[m_decl.dispatchList].destinations.push_back(mangled);
}

void Asm_Parse_Context::DispatchListEnd() {
    InitDeclarations();
    // An end without a preceding label has no table to close and is refused.
    if (!m_decl.dispatchListOpen || !m_decl.dispatchListMade) {
        Error(MSG_DISPATCH_LIST, "bad #pragma dispatch end");
        return;
    }
    m_decl.dispatchListOpen = false;
    // The labels usually stand between the list and its end, so they can be checked only here. The
    // loop goes on after an error, so each one that is absent is reported.
    for (const std::string& label : m_dispatchTables[m_decl.dispatchList].destinations)
        if (!m_codeTags.IsCodeLabelDefined(label)) {
            Error(MSG_DISPATCH_LIST,
                  "#pragma dispatch_list_end encountered, but code label '%s' has not been "
                  "encountered",
                  label.c_str());
        }
    AddCodeTag(TAG_DISPATCH_END);
}

// ---------------------------------------------------------------------------------------------------------
// Mimicked C functions and coherent regions.

void Asm_Parse_Context::MimicStart(bool fragment) {
    // Opens a mimicked C function. Its name is not known yet: the next code label supplies it
    // through DefineCodeLabel, and MimicEnd writes the final name into the begin tag.
    InitDeclarations();
    if (m_inline) {
        Error(MSG_MIMIC_INLINE, "#pragma mimic_c_func_start/end not allowed in inline assembly");
        return;
    }
    AddCodeTag(TAG_MIMIC_BEGIN).EditDetail().cls = m_class;
    m_decl.mimicOpen = true;
    // MimicEnd compares this with the PC to find out whether the function has opcodes.
    m_decl.mimicStart = static_cast<int32_t>(m_pc);
    m_decl.mimicName.clear();
    m_mimicFunction.clear();
    // Makes the next label the function's name and not a label inside it.
    m_mimicNeedsLabel = true;
    SetFragment(fragment);
}

void Asm_Parse_Context::MimicEnd() {
    InitDeclarations();
    if (m_inline) {
        Error(MSG_MIMIC_INLINE, "#pragma mimic_c_func_start/end not allowed in inline assembly");
        return;
    }
    // Errors from here on do not return early. The end tag is still made and the state reset, so
    // that the next function starts from a clean state; only the closing check is left out.
    bool failed = false;
    std::string name = m_decl.mimicName;
    if (!m_decl.mimicOpen) {
        Error(MSG_MIMIC_NO_START, "#pragma mimic_c_func_end missing prior mimic_c_func_start");
        name = "__INVALID_NAME__";
        failed = true;
    } else if (static_cast<int32_t>(m_pc) == m_decl.mimicStart) {
        Error(MSG_MIMIC_NO_OPCODES, "#pragma mimic_c_func_start/end must have opcodes");
        failed = true;
    }
    std::string mangled = name;
    // A function of the global class keeps its plain name; another one gets its class mangled in.
    if (m_class != GLOBAL_CLASS) {
        char buffer[kMaxIntermediateName];
        if (Text::MangleName(m_class.c_str(), name.c_str(), buffer, sizeof buffer) != 0) {
            Error(MSG_MIMIC_MANGLING, "#pragma mimic_c_func_end unknown mangling error");
            failed = true;
        } else {
            mangled = buffer;
        }
    }
    Asm_Tag& end = AddCodeTag(TAG_MIMIC_END);
    end.EditDetail().cls = m_class;
    end.EditDetail().label = mangled;
    // The latest begin tag gets the same label as the end tag, so that the two ends of the
    // function can be matched.
    for (size_t i = m_codeTags.Tags().size(); i-- > 0;)
        if (m_codeTags.Tags()[i].kind == TAG_MIMIC_BEGIN) {
            m_codeTags.Tags()[i].EditDetail().label = mangled;
            break;
        }
    // Saved because the reset just below clears the flag the closing check depends on.
    const bool wasOpen = m_decl.mimicOpen;
    m_decl.mimicOpen = false;
    m_decl.mimicName.clear();
    m_mimicFunction.clear();
    m_mimicNeedsLabel = false;
    SetFragment(false);
    if (wasOpen && !failed)
        CheckForCFuncViolations();
}

void Asm_Parse_Context::CoherentBegin() {
    InitDeclarations();
    // An address of 0 or more marks the region as open; -1 means there is none.
    m_decl.coherentStart = static_cast<int32_t>(m_pc);
    AddCodeTag(TAG_COHERENT_BEGIN);
}

void Asm_Parse_Context::CoherentEnd() {
    InitDeclarations();
    // Two opcodes of 4 bytes each: a region that begins at 0x40 has to end at 0x48. The start is
    // cleared in either case, so a second end without a new begin is an error.
    if (m_decl.coherentStart < 0 || static_cast<int32_t>(m_pc) != m_decl.coherentStart + 8)
        Error(MSG_COHERENT, "Coherent Regions must consist of two opcodes");
    else
        AddCodeTag(TAG_COHERENT_END);
    m_decl.coherentStart = -1;
}

// ---------------------------------------------------------------------------------------------------------
// Code pragmas.

void Asm_Parse_Context::MarkerPragma(int32_t kind) {
    InitDeclarations();
    AddCodeTag(kind);
    // Besides its tag, the start of an atomic region leaves a flag in the declaration state, which
    // EndDeclaration does not clear.
    if (kind == TAG_ATOMIC_BEGIN)
        m_decl.atomicPending = true;
}

void Asm_Parse_Context::DisableOptimization(int32_t id) {
    // The setup has to come first here: it fills the flags with true and would undo this change if
    // it ran later. The flag then stays off for the statements that follow.
    InitDeclarations();
    if (id < 0 || id >= kOptimizationCount) {
        Error(MSG_BAD_OPTIMIZATION, "Invalid optimization ID found");
        return;
    }
    m_optEnabled[static_cast<size_t>(id)] = false;
}

void Asm_Parse_Context::OptimizationVerifyEnd(int32_t first, int32_t second) {
    InitDeclarations();
    Asm_Tag& tag = AddCodeTag(TAG_OPT_VERIFY_END);
    tag.EditDetail().n1 = first;
    tag.EditDetail().n2 = second;
}

void Asm_Parse_Context::RegionPragma(int32_t startEnd, int32_t saveRestore, int32_t what, int32_t nameToken) {
    InitDeclarations();
    // The tag kinds are computed from their order: save begin, save end, restore begin, restore
    // end. The end of a restore is therefore the base plus 3, and both groups of four must keep
    // this order.
    int32_t kind = what == KW_RAR_CHUNK ? TAG_SAVE_RAR_BEGIN : TAG_SAVE_LOCAL_BEGIN;
    if (saveRestore == KW_RESTORE)
        kind += 2;
    if (startEnd == KW_END)
        kind += 1;
    AddCodeTag(kind).EditDetail().name = TokenText(nameToken);
}

void Asm_Parse_Context::WctlPragma(int32_t kind, int32_t classToken, int32_t threadToken, int32_t steps,
                                   int32_t stepsWord, int32_t rams, int32_t ramsWord) {
    InitDeclarations();
    bool ok = true;
    if (TokenText(stepsWord) != "steps") {
        Error(MSG_STEPS_FIRST, "Invalid 'steps' string");
        ok = false;
    }
    if (TokenText(ramsWord) != "rams") {
        Error(MSG_STEPS_SECOND, "Invalid 'steps' string");
        ok = false;
    }
    if (!ok)
        return;
    Asm_Tag& tag = AddCodeTag(kind);
    tag.EditDetail().text1 = TokenText(classToken);
    tag.EditDetail().text2 = TokenText(threadToken);
    tag.EditDetail().n1 = steps;
    tag.EditDetail().n2 = rams;
}

void Asm_Parse_Context::ExcludeWctl(int32_t classToken, int32_t nameToken) {
    InitDeclarations();
    Asm_Tag& tag = AddCodeTag(TAG_EXCLUDE_WCTL);
    // A single name is the function of the global class.
    if (nameToken < 0) {
        tag.EditDetail().text1 = GLOBAL_CLASS;
        tag.EditDetail().text2 = TokenText(classToken);
    } else {
        tag.EditDetail().text1 = TokenText(classToken);
        tag.EditDetail().text2 = TokenText(nameToken);
    }
}

void Asm_Parse_Context::LoopIterations(int32_t count) {
    InitDeclarations();
    AddCodeTag(TAG_LOOP_ITERATIONS).EditDetail().n1 = count;
}

namespace {
// The size in bytes, or -1 for a unit that is none of "word(s)" and "byte(s)".
int32_t SizeInBytes(int32_t size, const std::string& unit) {
    // A word is 4 bytes, so 3 words give 12 while 12 bytes stay 12.
    if (unit == "word" || unit == "words")
        return size * 4;
    if (unit == "byte" || unit == "bytes")
        return size;
    return -1;
}
} // namespace

void Asm_Parse_Context::VerifyCodeSize(int32_t classToken, int32_t nameToken, int32_t size,
                                       int32_t unitToken) {
    // Records the limit in bytes together with the function it applies to; nothing is measured at
    // this point. With one name only, that name is a function of the global class.
    InitDeclarations();
    const int32_t bytes = SizeInBytes(size, TokenText(unitToken));
    if (bytes < 0) {
        Error(MSG_SIZE_UNIT, "Invalid size string - 'bytes' or 'words' expected");
        return;
    }
    Asm_Tag& tag = AddCodeTag(TAG_VERIFY_CODE_SIZE);
    if (nameToken < 0) {
        tag.EditDetail().text1 = GLOBAL_CLASS;
        tag.EditDetail().text2 = TokenText(classToken);
    } else {
        tag.EditDetail().text1 = TokenText(classToken);
        tag.EditDetail().text2 = TokenText(nameToken);
    }
    tag.EditDetail().n1 = bytes;
}

void Asm_Parse_Context::VerifyMemorySize(int32_t nameToken, int32_t size, int32_t unitToken) {
    InitDeclarations();
    const int32_t bytes = SizeInBytes(size, TokenText(unitToken));
    if (bytes < 0) {
        Error(MSG_SIZE_UNIT, "Invalid size string - 'bytes' or 'words' expected");
        return;
    }
    Asm_Tag& tag = AddCodeTag(TAG_VERIFY_MEMORY_SIZE);
    tag.EditDetail().text1 = TokenText(nameToken);
    tag.EditDetail().n1 = bytes;
}

void Asm_Parse_Context::SameChannelFrameBase(int32_t classToken, int32_t functionToken) {
    InitDeclarations();
    std::string name = TokenText(classToken);
    if (functionToken >= 0) {
        char buffer[kMaxIntermediateName];
        if (Text::MangleName(name.c_str(), TokenText(functionToken).c_str(), buffer, sizeof buffer) == 0)
            name = buffer;
    }
    for (const std::string& n : m_decl.sameChannelFrameBase)
        if (n == name) {
            Error(MSG_SAME_FRAME_BASE, "Duplicate #pragma #pragma same_channel_frame_base <class>");
            return;
        }
    m_decl.sameChannelFrameBase.push_back(name);
}

void Asm_Parse_Context::ExportAutodefMacro(int32_t nameToken, int32_t valueToken) {
    InitDeclarations();
    // If either text holds a quote, no tag is made. The error comes from QuoteInObjectString
    // itself, and the second text is not looked at when the first has failed.
    if (QuoteInObjectString(TokenText(nameToken)) || QuoteInObjectString(TokenText(valueToken)))
        return;
    Asm_Tag& tag = AddCodeTag(TAG_AUTODEF_MACRO);
    tag.EditDetail().text1 = TokenText(nameToken);
    tag.EditDetail().text2 = TokenText(valueToken);
}

void Asm_Parse_Context::ExportAutodefText(int32_t textToken) {
    InitDeclarations();
    if (QuoteInObjectString(TokenText(textToken)))
        return;
    AddCodeTag(TAG_AUTODEF_TEXT).EditDetail().text1 = TokenText(textToken);
}

// Returns true when the text cannot be written, having already reported it, so callers only need
// to return.
bool Asm_Parse_Context::QuoteInObjectString(const std::string& text) {
    // The object format has no escape for a double quote inside a string.
    if (text.find('"') == std::string::npos)
        return false;
    Error(ASM_MSG_QUOTE_IN_STRING, "The object file cannot carry a text holding a double quote: %s",
          text.c_str());
    return true;
}
