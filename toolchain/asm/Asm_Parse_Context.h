#pragma once
// What the grammar's actions work on: the token stream with the texts the actions need, the opcode
// under construction, the running PC and the code tags, and the class, label and variable lists that
// declarations fill.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/Copied_Ptr.h"
#include "engine/etpu/ETpuOpcode.h"
#include "toolchain/asm/Asm_Alu_Reduce.h"
#include "toolchain/asm/Asm_Declarations.h"
#include "toolchain/asm/Asm_Driver.h"
#include "toolchain/asm/Asm_Entry_Tables.h"
#include "toolchain/asm/Asm_Scanner.h"
#include "toolchain/asm/Asm_Tokens.h"
#include "toolchain/asm/BisonHelper.h"
#include "toolchain/asm/eao/Eao_Shared_Text.h"

struct Asm_Object;

// Trivial, so that the parser's stacks may be copied as bytes: a token's text lives in the context.
struct Asm_Parse_Value {
    int32_t number;
    int32_t token; // index into the context's token ring
};

enum Asm_Parse_Message : int32_t {
    ASM_MSG_SYNTAX_ERROR = 20000,
    ASM_MSG_RAM8_ALIGN = 48214,
    ASM_MSG_RAM32_ALIGN = 14591,
    ASM_MSG_RAM24_ALIGN = 63226,
    ASM_MSG_ONLY_ZERO_RAM = 15438,
    ASM_MSG_ONLY_NUMBER = 31594,
    ASM_MSG_UNCONDITIONAL_TEST = 10479,
    ASM_MSG_BRANCH_CONDITION = 17317,
    ASM_MSG_P_FLAG = 49214,
    ASM_MSG_SEMAPHORE = 40416,
    ASM_MSG_BAD_FORMAT = 65177,
    ASM_MSG_FORMAT_INLINE = 71577,
    ASM_MSG_FORCE_INLINE = 37608,
    ASM_MSG_MISSING_FUNC_LABEL = 18290,
    ASM_MSG_P_BIT_RANGE = 23202,
    ASM_MSG_P31_24_BIT_RANGE = 72157,
    ASM_MSG_GOTO_LEAVES = 61255,
    ASM_MSG_UNKNOWN_REFERENCE = 65651,
    ASM_MSG_NO_ADDRESS = 24258,
    ASM_MSG_USING_LABEL = 51074,
    ASM_MSG_OTHER_USING = 62931,
    ASM_MSG_OUTSIDE_USING = 16899,
    ASM_MSG_RAM_VARIABLE = 25201,
    ASM_MSG_CHANNEL_OVERFLOW = 58660,
    ASM_MSG_ENGINE_OVERFLOW = 31576,
    ASM_MSG_GLOBAL_OVERFLOW = 68083,
    ASM_MSG_MUST_USE_P31_0 = 14434,
    ASM_MSG_MUST_USE_P = 22847,
    ASM_MSG_MUST_USE_P31_24 = 64637,
    // Ours: a RAM access of no known size.
    ASM_MSG_RAM_NO_SIZE = 31851,
};

// A label or variable that declarations (or tests) make known.
struct Asm_Symbol {
    enum Kind : int32_t { CODE_LABEL = 0, VAR32 = 32, VAR24 = 24, VAR8 = 8, OTHER = 1 };
    std::string cls; // empty or the global class for globals
    std::string name;
    int32_t kind = CODE_LABEL;
    int32_t address = 0; // byte address of a variable
    bool engine = false;
    std::string function; // the mimicked C function of a code label
};

// One opcode of the code, at its PC, with the label references of its fields.
struct Asm_Code_Tag {
    struct Field_Label {
        int32_t field;
        ETpuSymbolRef symbol;
    };
    uint32_t pc = 0;
    uint32_t word = 0;
    int32_t line = 0;
    Eao_Shared_Text file; // the opcodes of one file share its name
    // What the object writer needs of the fitted opcode.
    bool forced = false;    // the value was forced
    bool breakable = false; // ends the thread
    int32_t format = -1;    // the forced format, -1 for none
    Eao_Shared_Text block;  // the opcode block, empty for a forced value

    const ETpuSymbolRef* Label(int32_t field) const {
        if (m_labels)
            for (const Field_Label& l : *m_labels)
                if (l.field == field)
                    return &l.symbol;
        return nullptr;
    }
    void AddLabel(int32_t field, const ETpuSymbolRef& symbol) { m_labels.Make().push_back({field, symbol}); }

private:
    // Most opcodes refer to no label: the list is made for the ones that do.
    Copied_Ptr<std::vector<Field_Label>> m_labels;
};

// A deque: growing never copies the opcodes already there.
using Asm_Code_Store = std::deque<Asm_Code_Tag>;

class Asm_Parse_Context : public Asm_Source_Position {
public:
    static constexpr const char* GLOBAL_CLASS = "OV6B2D_NAMELESS_CLASS";
    static constexpr uint32_t LABEL_PLACEHOLDER = 0x3FFF;
    static constexpr size_t TOKEN_RING = 64;

    struct Token {
        int32_t token = 0;
        int32_t number = 0;
        std::string text;
    };

    Asm_Parse_Context(BisonHelper& helper, Asm_Scanner& scanner);

    // Parses the whole input of the scanner; 0 when it was accepted.
    int32_t Parse();

    // The grammar's side.
    int32_t Lex(Asm_Parse_Value& value);
    const Token& TokenAt(int32_t index) const { return m_ring[static_cast<size_t>(index) % TOKEN_RING]; }
    void SyntaxError(bool atEnd, const std::vector<int32_t>& expected);
    void ParserMessage(const char* text);
    void Label(int32_t token);
    void BeginUnit(int32_t unitToken);
    void Word(int32_t token);
    void ItemBreak();
    void EndUnit();
    void Nop() {}
    void ForcedOpcode(uint32_t word);
    void ForcedOpcodeName(int32_t token);
    void SetForcedFormat(int32_t token);
    void SetOriginalSourcePosition(int32_t fileToken, int32_t line);

    // The scanner's position, or the one "#pragma original_src_file" set.
    bool Position(std::string& file, int32_t& line) const override;
    bool SourceLine(int32_t line, std::string& text) const override {
        return m_scanner.SourceLine(line, text);
    }
    std::vector<std::pair<int32_t, std::string>> History() const override { return m_scanner.History(); }
    void StatementError();
    void StatementEnd();
    // CompleteInstruction: 0, or 1 when the statement failed.
    int32_t CompleteInstruction(bool forced, uint32_t forcedWord);

    // The actions of the instruction statements.
    int32_t SetFieldNumber(int32_t field, uint32_t value);
    void SetPFlagBit(int32_t pBit, int32_t flag);
    void TestPBit(int32_t bit, int32_t reg);
    void SetBranchLabel(const std::string& label, bool isCall);
    void SetFieldLabelFromName(const std::string& scope, const std::string& label, int32_t field,
                               int32_t extra);
    void SetAddressOfOperand(const std::string& name, int32_t extra);
    std::string MangleLabelName(int32_t field, const std::string& cls, const std::string& label) const;
    // 0 or 1, with the message id and text of the first rule the opcode breaks.
    int32_t PostParseFixup(const char*& text, int32_t& id);

    // The RAM operands.
    int32_t SetRamLabel(const std::string& name, int32_t offset);
    int32_t SetPram(const char*& text, int32_t base, int32_t size, int32_t field, int32_t address,
                    const std::string& cls, const std::string& name, int32_t byteOffset);
    void SetRamAddress(int32_t address, int32_t field);

    // What declarations provide; tests fill these.
    std::deque<Asm_Symbol>& Symbols() { return m_symbols; }
    void SetCurrentClass(const std::string& cls) { m_class = cls; }
    void SetUsingOpen(bool open, bool labelled) {
        m_usingOpen = open;
        m_usingNeedsLabel = open && !labelled;
    }
    void SetMimicFunction(const std::string& name) {
        m_mimicFunction = name;
        m_mimicNeedsLabel = !name.empty();
    }
    void SetFragment(bool on) { m_fragment = on; }
    void SetInlineAssembly(bool on) { m_inline = on; }
    void SetSizeCheck(bool on) { m_sizeCheck = on; }

    ETpuOpcode& Opcode() { return m_opcode; }
    // The ALU operand list of the current statement.
    Asm_Alu_Operands& AluOperands() { return m_alu; }
    const Asm_Code_Store& Tags() const { return m_tags; }
    Asm_Code_Store& Tags() { return m_tags; }
    const std::vector<std::pair<std::string, uint32_t>>& Labels() const { return m_labels; }
    uint32_t Pc() const { return m_pc; }
    // A progress line after each opcode; no option of the driver asks for it yet.
    void SetProgress(bool on) { m_progress = on; }

    // The text of the syntax-error message for a lexeme and the tokens the parser could shift.
    static std::string SyntaxErrorText(const std::string& lexeme, bool atEnd,
                                       const std::vector<int32_t>& expected);

    // Declarations, tables, thread tables and code pragmas; entry tables, code tags and scopes.
    // Token arguments are indexes into the token ring, -1 where a part is absent.
    void BeginClassDeclaration(int32_t nameToken);
    void EndClassDeclaration();
    void DeclFlag(int32_t flagToken);
    void DeclType(int32_t kind);
    void DeclareName(int32_t nameToken);
    void EndDeclaration();
    void BeginUsing(int32_t nameToken);
    void EndUsing();
    void DefineCodeLabel(const std::string& name);
    void ConstantTableHead(int32_t registerToken, int32_t nameToken, int32_t count);
    void DeclareConstantTable();
    void BeginConstantTable();
    void ConstantElement(int32_t value);
    void EndConstantTable();
    // A call of a constant table with the register it is expected to load.
    void UseConstantTable(const std::string& table, int32_t registerToken);
    void BeginJumpTable(int32_t nameToken);
    void JumpDestination(int32_t nameToken, bool global);
    void EndJumpTable();
    void DispatchListLabel(int32_t nameToken);
    void DispatchListEnd();
    void MimicStart(bool fragment);
    void MimicEnd();
    void CoherentBegin();
    void CoherentEnd();
    void MarkerPragma(int32_t kind);
    void DisableOptimization(int32_t id);
    void OptimizationVerifyEnd(int32_t first, int32_t second);
    void RegionPragma(int32_t startEnd, int32_t saveRestore, int32_t what, int32_t nameToken);
    void WctlPragma(int32_t kind, int32_t classToken, int32_t threadToken, int32_t steps, int32_t stepsWord,
                    int32_t rams, int32_t ramsWord);
    void ExcludeWctl(int32_t classToken, int32_t nameToken);
    void LoopIterations(int32_t count);
    void VerifyCodeSize(int32_t classToken, int32_t nameToken, int32_t size, int32_t unitToken);
    void VerifyMemorySize(int32_t nameToken, int32_t size, int32_t unitToken);
    void SameChannelFrameBase(int32_t classToken, int32_t functionToken);
    void ExportAutodefMacro(int32_t nameToken, int32_t valueToken);
    void ExportAutodefText(int32_t textToken);
    // Messages and tags of a statement whose end needs a look ahead take the place of its start.
    void HoldPosition();
    void ReleasePosition();
    void BeginThreadTable(int32_t typeToken, int32_t nameToken);
    void ThreadTableItem(int32_t token);
    void EndThreadTable();
    // The checks after the parse: entries naming functions, undefined entries, the tag list.
    // 1 when one of them reported an error.
    int32_t CheckAfterParse();
    int32_t CheckTagsAtEnd();
    void CheckForCFuncViolations();

    const std::vector<Asm_Class>& Classes() const { return m_classes; }
    const std::deque<Asm_Label>& LabelList() const { return m_labelList; }
    const std::vector<Asm_Dispatch_Table>& DispatchTables() const { return m_dispatchTables; }
    const Asm_Tag_List& CodeTags() const { return m_codeTags; }
    const Asm_Entry_Tables& EntryTables() const { return m_entryTables; }
    bool OptimizationEnabled(int32_t id) const;
    // The test pragmas. VerifyWarning and VerifyError answer true when the run must end.
    bool VerifyWarning(int32_t id);
    bool VerifyError(int32_t id);
    void VerifyOpcode(uint32_t expected, uint32_t mask);
    void VerifyVersion(int32_t relationToken, int32_t versionToken, int32_t messageToken);
    void VerifySlide(int32_t formatToken, uint32_t expected, uint32_t mask, uint32_t combine);
    void IterativeSlideTest(int32_t labelToken);
    void ResetSlideTable();
    // 1 when the opcode does not slide or combine into the formats of the slide table as expected.
    int32_t VerifySlide(const ETpuOpcode& opcode);
    // Hands the collections to the object writer; the context is spent afterwards.
    void TakeObject(Asm_Object& object);

private:
    // The words of one operation. The storage of the tokens and their texts is kept from one
    // statement to the next, so that reading a statement allocates nothing once it has run warm.
    struct Item {
        std::vector<Token> tokens;
        size_t count = 0;
        size_t size() const { return count; }
        bool empty() const { return count == 0; }
        const Token& operator[](size_t i) const { return tokens[i]; }
        const Token& back() const { return tokens[count - 1]; }
        const Token* begin() const { return tokens.data(); }
        const Token* end() const { return tokens.data() + count; }
        void Add(const Token& t) {
            if (count == tokens.size())
                tokens.emplace_back();
            Token& slot = tokens[count++];
            slot.token = t.token;
            slot.number = t.number;
            slot.text.assign(t.text);
        }
    };
    struct Cursor;

    void UnnumberedError(const char* text);
    void Error(int32_t id, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Warning(int32_t id, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool SetValue(int32_t value);
    bool MatchPlain(int32_t group, size_t& at);
    bool ChannelItem(Cursor& c);
    bool RamItem(Cursor& c);
    bool FlowItem(Cursor& c);
    bool RamAccess(Cursor& c);
    bool RamMemory(Cursor& c, int32_t& address, int32_t& storage, int32_t& size, std::string& name,
                   int32_t& offset, int32_t& stc);
    bool BranchCondition(Cursor& c);
    void RamOperand(bool read, int32_t reg, int32_t address, int32_t storage, int32_t size,
                    const std::string& name, int32_t offset, int32_t stc, bool zero);
    const Asm_Symbol* FindSymbol(const std::string& name) const;
    void ClearStatement();
    // The ALU sub-instruction (Asm_Alu_Statement.cpp).
    void AluUnit();
    void AluExpression(const Item& item);

    BisonHelper& m_helper;
    Asm_Scanner& m_scanner;
    Token m_ring[TOKEN_RING];
    uint32_t m_next = 0;
    int32_t m_lastToken = -1;
    bool m_syntaxSent = false;

    int32_t m_unit = 0;
    std::vector<Item> m_items;
    size_t m_itemCount = 0;
    std::string m_key;
    std::string m_file;
    std::string m_firstFile;
    bool m_positionOverride = false;
    std::string m_overrideFile;
    int32_t m_overrideLine = 0;

    ETpuOpcode m_opcode;
    bool m_statementError = false;
    // The ALU operands of the statement, kept from one statement to the next.
    Asm_Alu_Operands m_alu;
    uint32_t m_pc = 0;
    bool m_progress = false;
    int32_t m_opcodeCount = 0;
    Asm_Code_Store m_tags;
    std::vector<std::pair<std::string, uint32_t>> m_labels;
    std::deque<Asm_Symbol> m_symbols; // a long source has many labels: growing copies none

    std::string m_class = GLOBAL_CLASS;
    bool m_usingOpen = false;
    bool m_usingNeedsLabel = false;
    bool m_usingWarned = false;
    std::string m_mimicFunction;
    bool m_mimicNeedsLabel = false;
    int32_t m_fillInLabels = 0;
    bool m_fragment = false;
    bool m_inline = false;
    bool m_sizeCheck = true;

    // Declarations, tables and pragmas; entry tables and code tags.
    struct Thread_Item {
        int32_t token;
        int32_t number;
        std::string text;
        std::string file;
        int32_t line;
    };
    void InitDeclarations();
    // After a syntax error: the declaration or class declaration it stopped is closed.
    void AbandonDeclaration();
    void AddOpcodeTag(size_t opcodeIndex, const Asm_Opcode_Summary& summary);
    Asm_Tag& AddCodeTag(int32_t kind, bool stepBack = false);
    std::string TokenText(int32_t token) const { return token < 0 ? std::string() : TokenAt(token).text; }
    Asm_Label* FindLabel(const std::string& cls, const std::string& name);
    // The records of that class and name, oldest first.
    std::vector<size_t> LabelsOfKey(const std::string& cls, const std::string& name) const;
    Asm_Class* FindClass(const std::string& name);
    Asm_Class& AddClass(const std::string& name);
    size_t AddDispatchTable(const std::string& cls, const std::string& name, int32_t address, int32_t kind);
    void AddLabelRecord(const std::string& cls, int32_t kind, int32_t value, const std::string& name);
    int32_t ChooseSlot(int32_t kind);
    void EmitBuiltOpcode();
    void ThreadRow(const std::vector<std::vector<Thread_Item>>& cells, bool complete,
                   const Thread_Item& label);
    void ErrorAt(const std::string& file, int32_t line, bool positioned, Asm_Severity severity, int32_t id,
                 const char* text);
    void TagPosition(std::string& file, int32_t& line);

    bool m_declarationsReady = false;
    bool m_holding = false;
    bool m_heldOverride = false;
    std::string m_heldFile;
    int32_t m_heldLine = 0;
    std::vector<Asm_Class> m_classes; // the global class first; newest last
    std::deque<Asm_Label> m_labelList;
    // Labels by class and name (all records of that name), and the code labels defined in each scope.
    // The records by the hash of their class and name: a node of two numbers for each, where a key of its
    // own would take a text and a list.
    std::unordered_multimap<size_t, size_t> m_labelIndex;
    std::unordered_set<std::string> m_codeLabelKeys;
    std::vector<Asm_Dispatch_Table> m_dispatchTables;
    std::vector<std::string> m_scopes;
    Asm_Declaration_State m_decl;
    Asm_Tag_List m_codeTags;
    Asm_Entry_Tables m_entryTables;
    std::vector<Thread_Item> m_threadItems;
    std::vector<bool> m_threadTableChecked;
    std::array<bool, 18> m_optEnabled{};
    Asm_Opcode_Summary m_lastOpcode;
    bool m_haveOpcode = false;

    // The test pragmas.
    struct Slide_Entry {
        int32_t format = kETpuNoFormat; // unused
        uint32_t expected = 0;
        uint32_t mask = 0xFFFFFFFFu;
        uint32_t combine = 0xFFFFFFFFu; // a slide test; else the word to combine with
    };
    bool StopRun();
    // True, with the error reported, when the text holds a double quote.
    bool QuoteInObjectString(const std::string& text);
    // The slide check of a completed instruction, once per set of slide data.
    void CheckSlide(const ETpuOpcode& opcode);
    std::array<Slide_Entry, kETpuFormatCount> m_slides{};
    bool m_slideData = false;
    bool m_slideChecked = false;
    uint32_t m_verifiedWord = 0;
    bool m_verifiedWordKnown = false;
};

// Inline, so that the parser reads a token, and adds a word, without a call of its own.
inline int32_t Asm_Parse_Context::Lex(Asm_Parse_Value& value) {
    const uint32_t index = m_next++;
    Token& t = m_ring[index % TOKEN_RING];
    value.token = static_cast<int32_t>(index % TOKEN_RING);
    if (!m_syntaxSent) {
        m_syntaxSent = true;
        t.token = m_helper.syntax == ASM_SYNTAX_ORV ? TK_SYNTAX_ORV : TK_SYNTAX_FS;
        t.number = 0;
        t.text.clear();
        value.number = 0;
        return t.token;
    }
    // The scanner writes into the slot's own storage, so that no token allocates once the ring has run
    // warm.
    t.token = m_scanner.Lex(t.number, t.text);
    value.number = t.number;
    m_lastToken = value.token;
    // "X" is a keyword from the start of a thread table to its closing brace.
    if (t.token == KW_THREAD_TABLE)
        m_scanner.SetThreadTable(true);
    else if (t.token == '}')
        m_scanner.SetThreadTable(false);
    return t.token;
}

inline void Asm_Parse_Context::Word(int32_t token) {
    if (m_itemCount == 0)
        ItemBreak();
    m_items[m_itemCount - 1].Add(TokenAt(token));
}

// The parse seam of the driver: the grammar over the preprocessed stream.
class Asm_Grammar_Parser : public Asm_Source_Parser {
public:
    void Parse(BisonHelper& helper, FILE* preprocessed, const char* path) override;
};
