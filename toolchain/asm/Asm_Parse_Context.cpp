/*
 * Turns scanned assembly statements into opcodes for the object writer. The words of a statement
 * are gathered as items in m_items; EndUnit matches them against value tables built from the eTPU
 * tables' own texts, then against hand-written forms for flags, RAM and branches. A match sets
 * fields of the one pending m_opcode. CompleteInstruction corrects it in PostParseFixup, fits it
 * to a word, stores it as a tag at m_pc and clears the statement; m_statementError keeps a failed
 * statement from getting that far. Asm_Grammar_Parser::Parse drives a run and leaves the result in
 * helper.object.
 */
#include "toolchain/asm/Asm_Parse_Context.h"

#include <algorithm>
#include <bitset>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/asm/Asm_Keywords.h"
#include "toolchain/asm/Asm_Object.h"
#include "toolchain/asm/Asm_Tokens.h"
#include "toolchain/asm/eao/Eao_Opcode_Block.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/ETpuFitText.h"
#include "toolchain/fitting/ETpuPram.h"

namespace {

const ETpuTables& T() {
    static const ETpuTables& tables = TheETpuTables();
    return tables;
}

std::string TokenDisplay(int32_t token) {
    if (token == 0)
        return "[end of file]";
    if (token == 256)
        return "[error]";
    // The names are listed from code 7 up, so the index is token - 7: code 10 takes entry 3, the
    // newline.
    if (token >= 7 && token <= 13) {
        static const char* const controls[] = {"'\\a'", "'\\b'", "'\\t'", "'\\n'", "'\\v'", "'\\f'", "'\\r'"};
        return controls[token - 7];
    }
    if (token >= 32 && token < 127)
        return std::string(1, static_cast<char>(token));
    if (token < 257)
        return "char " + std::to_string(token);
    return AsmTokenText(token);
}

// One token as the value tables compare it: a name that is a keyword of the own syntax stands for that
// keyword, so that both syntaxes and every synonym meet in one key.
void AppendKey(std::string& key, int32_t token, int32_t number, const std::string& text) {
    // A name is written as I, its text and a space. The space ends the name, so the names ab and c
    // give a different key from a and bc.
    if (token == TK_NAME) {
        const int32_t k = LookupKeyword(text, false, ASM_SYNTAX_ORV);
        if (k != ASM_NO_KEYWORD)
            token = k;
        else {
            key += 'I';
            key += text;
            key += ' ';
            return;
        }
    }
    // Four bytes for the number or the token: the keys are compared, never shown.
    const uint32_t n = token == TK_NUMBER ? static_cast<uint32_t>(number) : static_cast<uint32_t>(token);
    char bytes[1 + sizeof n];
    // The leading letter keeps a number apart from a token with the same value: the number 44 and
    // the comma, which is token 44, must not meet in one key.
    bytes[0] = token == TK_NUMBER ? '#' : 'K';
    std::memcpy(bytes + 1, &n, sizeof n);
    key.append(bytes, sizeof bytes);
}

// The plain values of one disassembly group, by the key of their text. The keys of the operations
// before each comma of a text are entries too, marked as extended, so that a search for the longest
// run of operations stops at the first run that no text starts with.
struct Plain_Key {
    std::vector<int32_t> values; // empty for a key that only begins longer texts
    bool extended = false;
};
struct Value_Table {
    std::unordered_map<std::string, Plain_Key> byKey;
    // The tokens that texts start with (names and numbers aside): most operations start with none of them.
    std::bitset<ASM_TOKEN_TEXTS> firstTokens;

    // Returns the value list of the key for the caller to fill or replace; a new key starts with
    // an empty list. The beginnings are marked as extended without getting values, so they let a
    // search go on but never count as a match themselves.
    std::vector<int32_t>& Add(const std::string& key, int32_t firstToken,
                              const std::vector<std::string>& beginnings) {
        if (firstToken >= 0 && firstToken < ASM_TOKEN_TEXTS)
            firstTokens.set(static_cast<size_t>(firstToken));
        for (const std::string& b : beginnings)
            byKey[b].extended = true;
        return byKey[key].values;
    }
};

// The token that stands for a word in the keys: a name that is a keyword of the own syntax is that keyword.
int32_t KeyToken(int32_t token, const std::string& text) {
    // Makes the same substitution as AppendKey. The two must agree, or the first-token filter
    // would turn away texts whose keys are in the table.
    if (token != TK_NAME)
        return token;
    const int32_t k = LookupKeyword(text, false, ASM_SYNTAX_ORV);
    return k != ASM_NO_KEYWORD ? k : TK_NAME;
}

// The key of a text, the token of its first word and the keys of the operations before each of its commas.
std::string KeyOfText(const char* text, int32_t syntax, int32_t* firstToken = nullptr,
                      std::vector<std::string>* beginnings = nullptr) {
    // Scans the text with a helper and scanner of its own, whose output is swallowed, so building
    // a key neither prints messages nor moves the read position of the source being assembled.
    BisonHelper helper;
    helper.syntax = syntax;
    helper.verbosity = 0;
    helper.SetConsole([](std::string_view) {});
    Asm_Scanner scanner(helper);
    scanner.PushText(text, "");
    std::string key;
    Asm_Token_Value v;
    for (int32_t token = scanner.Lex(v); token != 0; token = scanner.Lex(v)) {
        // The key as it stands before the comma is a beginning. The text "matchA = ertA, set
        // MatchEnableLatchA" therefore gives one beginning, the key of "matchA = ertA".
        if (token == ',' && beginnings)
            beginnings->push_back(key);
        if (key.empty() && firstToken)
            *firstToken = KeyToken(token, v.text);
        AppendKey(key, token, v.number, v.text);
    }
    return key;
}

bool Plain(int32_t field) {
    // The branch, the return and the RAM access have forms of their own.
    switch (field) {
    case EIF_BCC:
    case EIF_BCF:
    case EIF_JC:
    case EIF_RTN:
    case EIF_RD:
    case EIF_FLC_FLAGS:
    case EIF_FLC_FLAGS2:
        return false;
    // Matched by text whatever the tables say about suppressing its plain text.
    case EIF_FLS:
        return true;
    default:
        return T().FieldPlainTextSuppressed(field) == 0;
    }
}

// Freescale spellings of own-syntax operations.
struct Fs_Word {
    const char* word;
    const char* text;
};
// The right column must be the text of a value in the tables, since the word takes over the values
// found under that text's key. A word whose text matches nothing is left out of the tables without
// a message.
constexpr Fs_Word kFsWords[] = {
    {"clr_mrla", "clear MatchRecognitionLatchA"},
    {"clr_mrlb", "clear MatchRecognitionLatchB"},
    {"clr_tdla", "clear TransitionDetectionLatchA"},
    {"clr_tdlb", "clear TransitionDetectionLatchB"},
    {"clr_tdl", "clear TransitionDetectionLatches"},
    {"clr_lsr", "clear LinkServiceRequest"},
    {"clr_mrle", "clear MatchEnableLatches"},
    {"clr_mrlea", "clear MatchEnableLatchA"},
    {"clr_mrleb", "clear MatchEnableLatchB"},
    {"write_mera", "matchA = ertA, set MatchEnableLatchA"},
    {"write_merb", "matchB = ertB, set MatchEnableLatchB"},
    {"enable_output_buffer", "enable output buffer"},
    {"disable_output_buffer", "disable output buffer"},
    {"disable_mtsr_enable_cc", "DisableServicingContinuousCapture"},
    {"clear flag0", "clear ChannelFlag0"},
    {"set flag0", "set ChannelFlag0"},
    {"clear flag1", "clear ChannelFlag1"},
    {"set flag1", "set ChannelFlag1"},
    {"pin = high", "CurrentOutputPin = high"},
    {"pin = low", "CurrentOutputPin = low"},
    {"pin = opaca", "CurrentOutputPin = opacA"},
    {"pin = opacb", "CurrentOutputPin = opacB"},
};

// Built once, on the first call, and indexed by group. Scanning every value text in both syntaxes
// is costly, so the result is kept for the life of the program.
const Value_Table& Plain_Values(int32_t group) {
    static const auto tables = [] {
        auto t = std::make_unique<Value_Table[]>(5);
        for (int32_t field = 1; field <= EIF_NOP; ++field) {
            const int32_t g = T().FieldGroup(field);
            // Fields outside the groups that the five tables cover are passed over, as are those
            // Plain excludes because they are parsed by hand.
            if (g <= EIG_NONE || g > EIG_FLOW || !Plain(field))
                continue;
            for (int32_t value = 1; value < kETpuValueCount; ++value) {
                if (T().FieldOfValue(value) != field || T().IsTrapValue(value))
                    continue;
                const char* text = T().ValueText(value);
                if (!text || !*text || std::strstr(text, "RESERVED"))
                    continue;
                // The Freescale scanner reads some of the same words as tokens of its own.
                for (int32_t syntax : {ASM_SYNTAX_ORV, ASM_SYNTAX_FS}) {
                    int32_t first = -1;
                    std::vector<std::string> beginnings;
                    const std::string key = KeyOfText(text, syntax, &first, &beginnings);
                    std::vector<int32_t>& values = t[static_cast<size_t>(g)].Add(key, first, beginnings);
                    // Both syntaxes often give the same key for a text, and the value must then be
                    // listed once. Different values under one key stay together in the list, and
                    // MatchPlain chooses among them.
                    if (std::find(values.begin(), values.end(), value) == values.end())
                        values.push_back(value);
                }
            }
        }
        for (const Fs_Word& w : kFsWords) {
            const std::string own = KeyOfText(w.text, ASM_SYNTAX_ORV);
            for (int32_t g = EIG_CHANNEL; g <= EIG_FLOW; ++g) {
                auto found = t[static_cast<size_t>(g)].byKey.find(own);
                if (found != t[static_cast<size_t>(g)].byKey.end() && !found->second.values.empty()) {
                    // The list is copied before Add runs: Add may insert into the same map, and a
                    // rehash would make the iterator found invalid. The assignment then replaces
                    // the word's list as a whole.
                    const std::vector<int32_t> values = found->second.values;
                    int32_t first = -1;
                    std::vector<std::string> beginnings;
                    const std::string key = KeyOfText(w.word, ASM_SYNTAX_FS, &first, &beginnings);
                    t[static_cast<size_t>(g)].Add(key, first, beginnings) = values;
                }
            }
        }
        return t;
    }();
    return tables[static_cast<size_t>(group)];
}

// The fit trace's line of an opcode at one stage.
void TraceStage(const char* stage, const ETpuOpcode& op) {
    if (!etpu_fit::FitTrace())
        return;
    char fields[etpu_fit::kFieldPrintSize + 1];
    etpu_fit::FieldPrint(op, fields, sizeof fields);
    std::printf("%-20s %s\n", stage, fields);
}

// Maps the key of a condition's text to its value. emplace keeps the first entry, so of two values
// with the same key the lower one is used.
const std::unordered_map<std::string, int32_t>& Branch_Conditions() {
    static const auto table = [] {
        std::unordered_map<std::string, int32_t> t;
        for (int32_t value = 1; value < kETpuValueCount; ++value) {
            if (T().FieldOfValue(value) != EIF_BCC || T().IsTrapValue(value))
                continue;
            const char* text = T().ValueText(value);
            if (text && *text)
                for (int32_t syntax : {ASM_SYNTAX_ORV, ASM_SYNTAX_FS})
                    t.emplace(KeyOfText(text, syntax), value);
        }
        return t;
    }();
    return table;
}

// Gives the width in bits, or 0 for a token that is no type. Callers use the 0 as the test for
// whether a type stands there.
int32_t SizeOfType(int32_t token) {
    switch (token) {
    case KW_INT32:
    case KW_U32:
        return 32;
    case KW_INT24:
    case KW_U24:
    case KW_S24:
        return 24;
    case KW_INT8:
    case KW_U8:
    case KW_S8:
        return 8;
    default:
        return 0;
    }
}

int32_t RsizOf(int32_t bits) {
    return bits == 32 ? EIV_RSIZ_INT32 : bits == 24 ? EIV_RSIZ_INT24 : bits == 8 ? EIV_RSIZ_INT8 : 0;
}

constexpr const char kPFlagText[] =
    "Invalid P Flag Operation.\nWhen writing channel flags using bits in the P regiser,\nflag0 must be "
    "written "
    "with bit 24, 26, or 28\nand flag1 must be written with P bit 25, 27, or 29.\nExample: flag10 = p2928.";

} // namespace

// ---------------------------------------------------------------------------------------------------------
// A read position in one operation's words.

struct Asm_Parse_Context::Cursor {
    // Held by reference: the item must stay in place while the cursor is in use.
    const Item& item;
    size_t at = 0;
    explicit Cursor(const Item& i) : item(i) {}
    bool End() const { return at >= item.size(); }
    // Returns 0 past the end. The scanner uses 0 for the end of input, so no word of an item
    // compares equal to it and the forms can look ahead without testing the length.
    int32_t Peek(size_t ahead = 0) const { return at + ahead < item.size() ? item[at + ahead].token : 0; }
    // At the end this is the last word, so that a message can still name one. The item must not be
    // empty, which EndUnit sees to by skipping empty items.
    const Token& Current() const { return item[at < item.size() ? at : item.size() - 1]; }
    // Moves on when the word matches and otherwise leaves the position alone, so alternatives can
    // be tried one after another.
    bool Accept(int32_t token) {
        if (Peek() != token)
            return false;
        ++at;
        return true;
    }
};

Asm_Parse_Context::Asm_Parse_Context(BisonHelper& helper, Asm_Scanner& scanner)
    : m_helper(helper), m_scanner(scanner) {
    InitDeclarations();
}

// ---------------------------------------------------------------------------------------------------------
// Messages.

std::string Asm_Parse_Context::SyntaxErrorText(const std::string& lexeme, bool atEnd,
                                               const std::vector<int32_t>& expected) {
    // The end of input takes priority over the lexeme, and a lexeme of 256 characters or more is
    // shown as question marks. These are escaped because two of them before a quote would form a
    // trigraph.
    std::string text = atEnd                  ? "syntax error, unexpected EOF encountered"
                       : lexeme.size() >= 256 ? "syntax error, near '\?\?\?'"
                                              : "syntax error, near '" + lexeme + "'";
    const size_t n = std::min<size_t>(expected.size(), 100);
    // Three expected tokens a, b and c read as ", expected 'a', 'b', or 'c'". A single one gets no
    // "or", and at most 100 are listed.
    for (size_t i = 0; i < n; ++i) {
        text += i == 0 ? ", expected " : ", ";
        if (i + 1 == n && n > 1)
            text += "or ";
        text += "'" + TokenDisplay(expected[i]) + "'";
    }
    return text;
}

void Asm_Parse_Context::SyntaxError(bool atEnd, const std::vector<int32_t>& expected) {
    // m_lastToken is negative until a token has been read, and the message then has an empty
    // lexeme.
    m_helper.ReportMessage(
        ASM_ERROR, true, ASM_MSG_SYNTAX_ERROR, "%s",
        SyntaxErrorText(m_lastToken >= 0 ? TokenAt(m_lastToken).text : std::string(), atEnd, expected)
            .c_str());
}

void Asm_Parse_Context::ParserMessage(const char* text) {
    // The parser's own report of a full stack.
    const char* shown = std::strcmp(text, "memory exhausted") == 0 ? "yacc stack overflow" : text;
    m_helper.ReportMessage(ASM_ERROR, true, ASM_MSG_SYNTAX_ERROR, "%s", shown);
}

// For failures without a message id. The flag makes CompleteInstruction skip both the fixup and
// the fit, so the statement yields no opcode.
void Asm_Parse_Context::UnnumberedError(const char* text) {
    m_helper.PrintErrorBlock(text, "");
    m_statementError = true;
}

void Asm_Parse_Context::Error(int32_t id, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    m_helper.VReportMessage(ASM_ERROR, true, id, format, arguments);
    va_end(arguments);
}

void Asm_Parse_Context::Warning(int32_t id, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    m_helper.VReportMessage(ASM_WARNING, true, id, format, arguments);
    va_end(arguments);
}

// ---------------------------------------------------------------------------------------------------------
// Statements.

void Asm_Parse_Context::Label(int32_t token) {
    DefineCodeLabel(TokenAt(token).text);
}

// Starts the items of a unit afresh; a unitToken of 0 stands for a statement part without a unit
// word. Items left over from before are dropped by resetting the count.
void Asm_Parse_Context::BeginUnit(int32_t unitToken) {
    m_unit = unitToken;
    m_itemCount = 0;
    ItemBreak();
}

void Asm_Parse_Context::ItemBreak() {
    // Items are reused from statement to statement: the vector grows when needed and never shrinks
    // here, and a reused item just has its count zeroed. Loops must therefore stop at m_itemCount,
    // because m_items can hold old items behind it.
    if (m_itemCount == m_items.size())
        m_items.emplace_back();
    m_items[m_itemCount++].count = 0;
}

// Sets the field that the value belongs to. A refusal, such as a field that is already taken, is
// reported here, so callers can return false without a message of their own.
bool Asm_Parse_Context::SetValue(int32_t value) {
    const char* message = nullptr;
    if (m_opcode.SetFieldValue(value, message) != 0) {
        UnnumberedError(message ? message : "The sub-instruction field has already been set");
        return false;
    }
    return true;
}

// Tries to read the items from index at onwards as one plain value. On a match, at is moved to the
// last item used, and the caller's loop steps on from there.
bool Asm_Parse_Context::MatchPlain(int32_t group, size_t& at) {
    const Value_Table& table = Plain_Values(group);
    // The longest run of operations that spells one value wins: some value texts hold commas.
    size_t bestEnd = 0;
    const std::vector<int32_t>* best = nullptr;
    std::string& key = m_key;
    key.clear();
    // A quick refusal: if no text of the group starts with this token, no key has to be built.
    // Names and numbers skip the test, because a name may stand for a keyword.
    if (!m_items[at].empty()) {
        const int32_t first = m_items[at][0].token;
        if (first != TK_NAME && first != TK_NUMBER && first >= 0 && first < ASM_TOKEN_TEXTS &&
            !table.firstTokens.test(static_cast<size_t>(first)))
            return false;
    }
    // Joins up to six items, with a comma key between them. For "matchA = ertA, set
    // MatchEnableLatchA" the first item alone is found as a beginning, the second round finds the
    // full text, and at ends on the second item.
    for (size_t end = at; end < m_itemCount && end < at + 6; ++end) {
        if (end > at)
            AppendKey(key, ',', 0, ",");
        for (const Token& t : m_items[end])
            AppendKey(key, t.token, t.number, t.text);
        const auto found = table.byKey.find(key);
        if (found == table.byKey.end())
            break;
        // Remembered and not returned at once, since a longer run may still match. If the longer
        // attempt fails, this shorter one stands.
        if (!found->second.values.empty()) {
            best = &found->second.values;
            bestEnd = end;
        }
        if (!found->second.extended)
            break;
    }
    if (!best)
        return false;
    at = bestEnd;
    // Of two values with one text (the return of either flow field) the first free one is set.
    for (int32_t value : *best) {
        // A soft value may be replaced, so its field counts as free.
        const int32_t field = T().FieldOfValue(value);
        if (!m_opcode.HasField(field) || m_opcode.Slot(field).soft)
            return SetValue(value);
    }
    // Every candidate field is taken. Setting the first one again goes through SetValue, which
    // reports the clash.
    return SetValue(best->front());
}

// Reads the gathered items as operations of the unit whose word opened them. Plain texts are tried
// first and the special forms after them, and the first item that fits neither ends the unit.
void Asm_Parse_Context::EndUnit() {
    const int32_t unit = m_unit;
    m_unit = 0;
    // ALU expressions have a parser of their own that takes over the items as a whole.
    if (unit == KW_ALU || unit == KW_AU || unit == KW_ALU_IF || unit == KW_MDU) {
        AluUnit();
        return;
    }
    // The Freescale access words name the size of the access they start.
    const int32_t ramSize = unit == KW_P_ACCESS_8    ? 8
                            : unit == KW_P_ACCESS_24 ? 24
                            : unit == KW_P_ACCESS_32 ? 32
                                                     : 0;
    if (ramSize != 0 && !m_opcode.HasField(EIF_RSIZ) && !SetValue(RsizOf(ramSize)))
        return;
    for (size_t i = 0; i < m_itemCount; ++i) {
        const Item& item = m_items[i];
        if (item.empty())
            continue;
        // Without a unit word both the channel and the flow table are tried. RAM items have no
        // table search here and go straight to RamItem.
        const int32_t group = unit == KW_CHAN ? EIG_CHANNEL : unit == KW_SEQ ? EIG_FLOW : EIG_RAM;
        if (unit == 0) {
            if (MatchPlain(EIG_CHANNEL, i) || MatchPlain(EIG_FLOW, i))
                continue;
        } else if (group != EIG_RAM && MatchPlain(group, i)) {
            continue;
        }
        Cursor c(item);
        bool done = false;
        // Without a unit word three forms are tried in turn. The cursor goes back to 0 before the
        // second and the third, because a form that fails may already have consumed some words.
        if (unit == KW_CHAN)
            done = ChannelItem(c);
        else if (unit == KW_SEQ)
            done = FlowItem(c);
        else if (unit == 0)
            done = ChannelItem(c) || (c.at = 0, FlowItem(c)) || (c.at = 0, RamItem(c));
        else
            done = RamItem(c);
        // A form must use up the whole item; words left behind it are a syntax error.
        if (done && !c.End())
            done = false;
        if (!done) {
            // Skipped when a more exact message has already marked the statement, so that one
            // mistake does not give two errors.
            if (!m_statementError) {
                const Token& at = c.End() ? item.back() : c.Current();
                m_helper.ReportMessage(ASM_ERROR, true, ASM_MSG_SYNTAX_ERROR, "syntax error, near '%s'",
                                       at.text.size() >= 256 ? "???" : at.text.c_str());
            }
            m_statementError = true;
            return;
        }
    }
}

// Reads "flag0 = P bit(n)" and "flag1 = P bit(n)", or flag10 with a pair word. It returns false
// when the item has some other shape, and true once the form is recognised, even if SetPFlagBit
// then refuses the bit.
bool Asm_Parse_Context::ChannelItem(Cursor& c) {
    // A channel flag written from a bit of P.
    const int32_t first = c.Peek();
    int32_t flag = first == KW_FLAG0 || first == KW_CHANNELFLAG0   ? 0
                   : first == KW_FLAG1 || first == KW_CHANNELFLAG1 ? 1
                   : first == KW_FLAG10                            ? 10
                                                                   : -1;
    if (flag < 0)
        return false;
    ++c.at;
    if (!c.Accept('='))
        return false;
    if (flag == 10) {
        const int32_t pair = c.Peek();
        // The higher bit of the pair goes to flag 1 and the lower one to flag 0: p2928 puts bit 29
        // in flag 1 and bit 28 in flag 0.
        const int32_t high = pair == KW_P2928 ? 29 : pair == KW_P2726 ? 27 : pair == KW_P2524 ? 25 : 0;
        if (high == 0)
            return false;
        ++c.at;
        SetPFlagBit(high, 1);
        SetPFlagBit(high - 1, 0);
        return true;
    }
    if (!c.Accept(KW_P) || !c.Accept(TK_BIT) || !c.Accept('(') || c.Peek() != TK_NUMBER)
        return false;
    const int32_t bit = c.Current().number;
    ++c.at;
    if (!c.Accept(')'))
        return false;
    SetPFlagBit(bit, flag);
    return true;
}

// Returns false for an item that is no RAM operation or whose value was refused. It returns true
// when an error with an id was given, since the item was understood and a syntax error would only
// repeat the fault.
bool Asm_Parse_Context::RamItem(Cursor& c) {
    // Semaphores.
    if (c.Accept(KW_LOCK)) {
        if (!c.Accept(KW_SEMAPHORE) || c.Peek() != TK_NUMBER)
            return false;
        const int32_t n = c.Current().number;
        ++c.at;
        if (n < 0 || n > 3) {
            Error(ASM_MSG_SEMAPHORE, "Invalid Semaphore Number (valid range is 0 to 3)");
            return true;
        }
        // The number is added to EIV_SMPR_0, so the four semaphore values must stay consecutive in
        // the value enumeration.
        return SetValue(EIV_FL_LOCK) && SetValue(EIV_SMPR_0 + n);
    }
    const int32_t lock = c.Peek();
    // The same holds for the lock words: KW_LOCK_G0 to KW_LOCK_G3 must be consecutive tokens, in
    // the order of the semaphore values.
    if (lock >= KW_LOCK_G0 && lock <= KW_LOCK_G3) {
        ++c.at;
        return SetValue(EIV_FL_LOCK) && SetValue(EIV_SMPR_0 + (lock - KW_LOCK_G0));
    }
    if (c.Accept(KW_FREE)) {
        // The word semaphore is optional here, so the result of Accept is ignored.
        c.Accept(KW_SEMAPHORE);
        return SetValue(EIV_FL_FREE);
    }
    // The diob step of a zero read, written after it.
    if (c.Peek() == TK_DEC && c.Peek(1) == KW_DIOB) {
        c.at += 2;
        return SetValue(EIV_STC_PRE_DEC);
    }
    if (c.Peek() == KW_DIOB && c.Peek(1) == TK_INC) {
        c.at += 2;
        return SetValue(EIV_STC_POST_INC);
    }
    return RamAccess(c);
}

// Reads one memory operand: a storage token with its number, a variable name, or a cast pointer.
// An address of -1 means that no number was given, and storage is the address field the number
// belongs in. The outputs are reset first, so a form sets just what it names.
bool Asm_Parse_Context::RamMemory(Cursor& c, int32_t& address, int32_t& storage, int32_t& size,
                                  std::string& name, int32_t& offset, int32_t& stc) {
    address = -1;
    storage = 0;
    size = 0;
    offset = 0;
    stc = 0;
    name.clear();
    const int32_t t = c.Peek();
    if (t == TK_PRAM || t == TK_ENG || t == TK_SPRM) {
        address = c.Current().number;
        storage = t == TK_PRAM ? EIF_AID_6_0 : t == TK_ENG ? EIF_AID_6_0_ENGINE : EIF_AID_7_0;
        ++c.at;
        return true;
    }
    if (t == TK_NAME) {
        name = c.Current().text;
        ++c.at;
        // A name may have one class in front and a numeric offset behind: the words Cls::var + 4
        // give the name "Cls::var" and the offset 4. The joined name is what FindSymbol splits
        // again.
        if (c.Accept(TK_SCOPE)) {
            if (c.Peek() != TK_NAME)
                return false;
            name += "::" + c.Current().text;
            ++c.at;
        }
        if (c.Accept('+')) {
            if (c.Peek() != TK_NUMBER)
                return false;
            offset = c.Current().number;
            ++c.at;
        }
        return true;
    }
    // *((storage type *) address)
    if (!c.Accept('*') || !c.Accept('(') || !c.Accept('('))
        return false;
    // The storage words are keywords of the own syntax only.
    auto storageWord = [&](int32_t keyword, const char* text) {
        if (c.Accept(keyword))
            return true;
        if (c.Peek() == TK_NAME && Text::CompareNoCase(c.Current().text.c_str(), text) == 0) {
            ++c.at;
            return true;
        }
        return false;
    };
    // The storage word is optional. With one, a numeric address follows the cast; without one, the
    // address comes from diob, and storage stays 0.
    storage = storageWord(KW_CHANNEL, "channel") ? EIF_AID_6_0
              : storageWord(KW_GLOBAL, "global") ? EIF_AID_7_0
              : storageWord(KW_ENGINE, "engine") ? EIF_AID_6_0_ENGINE
                                                 : 0;
    size = SizeOfType(c.Peek());
    if (size == 0)
        return false;
    ++c.at;
    if (!c.Accept('*') || !c.Accept(')'))
        return false;
    // With int24 as the type, *((channel int24 *) 5) gives size 24 and address 5. *((int24 *)
    // diob++) gives size 24, the address -1 and a post-increment step.
    if (storage != 0) {
        if (c.Peek() != TK_NUMBER)
            return false;
        address = c.Current().number;
        ++c.at;
    } else if (c.Accept(TK_DEC)) {
        if (!c.Accept(KW_DIOB))
            return false;
        stc = EIV_STC_PRE_DEC;
    } else if (c.Accept(KW_DIOB)) {
        stc = c.Accept(TK_INC) ? EIV_STC_POST_INC : EIV_STC_NO_CHANGE;
    } else {
        return false;
    }
    return c.Accept(')');
}

// Reads an access in either direction: a register on the left makes it a read, memory on the left
// makes it a write. The words are first taken apart into locals, and RamOperand sets the opcode
// fields once the form is complete.
bool Asm_Parse_Context::RamAccess(Cursor& c) {
    auto reg = [](int32_t t) {
        return t == KW_P || t == KW_P_31_0 || t == KW_P_31_24 || t == KW_DIOB ? t : 0;
    };
    int32_t address = 0, storage = 0, size = 0, offset = 0, stc = 0;
    std::string name;
    // diob can also start the step form, so the equals sign behind the register is checked before
    // anything is consumed.
    if (const int32_t r = reg(c.Peek()); r != 0 && c.Peek(1) == '=') {
        c.at += 2;
        // A zero read: the register takes 0 of the size.
        if (c.Peek() == '(' && SizeOfType(c.Peek(1)) != 0 && c.Peek(2) == ')' && c.Peek(3) == TK_NUMBER) {
            size = SizeOfType(c.Peek(1));
            const int32_t zero = c.item[c.at + 3].number;
            c.at += 4;
            if (zero != 0) {
                Error(ASM_MSG_ONLY_ZERO_RAM,
                      "Only valid number here is zero (because it is a RAM and not an ALU)");
                return true;
            }
            RamOperand(true, r, -1, 0, size, "", 0, 0, true);
            return true;
        }
        if (!RamMemory(c, address, storage, size, name, offset, stc))
            return false;
        RamOperand(true, r, address, storage, size, name, offset, stc, false);
        return true;
    }
    if (!RamMemory(c, address, storage, size, name, offset, stc) || !c.Accept('='))
        return false;
    // Zero is the one number that can be written to memory, through a field of its own. No
    // register takes part, so the register argument is 0.
    if (c.Peek() == TK_NUMBER) {
        const int32_t zero = c.Current().number;
        ++c.at;
        if (zero != 0) {
            Error(ASM_MSG_ONLY_ZERO_RAM,
                  "Only valid number here is zero (because it is a RAM and not an ALU)");
            return true;
        }
        RamOperand(false, 0, address, storage, size, name, offset, stc, true);
        return true;
    }
    const int32_t r = reg(c.Peek());
    if (r == 0)
        return false;
    ++c.at;
    RamOperand(false, r, address, storage, size, name, offset, stc, false);
    return true;
}

void Asm_Parse_Context::RamOperand(bool read, int32_t reg, int32_t address, int32_t storage, int32_t size,
                                   const std::string& name, int32_t offset, int32_t stc, bool zero) {
    // The order matters: direction, zero, register and size are set before the address, because
    // SetRamLabel and SetRamAddress read the size back from the opcode. A refused value stops the
    // rest, as the statement has failed by then.
    if (!SetValue(read ? EIV_RW_READ : EIV_RW_WRITE))
        return;
    if (zero && !SetValue(EIV_ZRO_ZERO))
        return;
    if (reg == KW_DIOB) {
        if (!SetValue(EIV_PD_DIOB))
            return;
    } else if (reg != 0) {
        if (!SetValue(EIV_PD_P))
            return;
        // The part of P that moves gives the size.
        const int32_t portion = reg == KW_P_31_0    ? EIV_RSIZ_INT32
                                : reg == KW_P_31_24 ? EIV_RSIZ_INT8
                                                    : EIV_RSIZ_INT24;
        // A size already present, for instance from a Freescale access word, is kept here.
        // Otherwise the register part decides: p31_0 moves 32 bits, p31_24 moves 8 and plain p
        // moves 24.
        if (!m_opcode.HasField(EIF_RSIZ) && !SetValue(portion))
            return;
        m_opcode.SetPPortion(reg == KW_P_31_0 ? EPP_31_0 : reg == KW_P_31_24 ? EPP_31_24 : EPP_23_0);
    }
    if (size != 0) {
        const int32_t rsiz = RsizOf(size);
        // A type that agrees with the size already set needs nothing more. A type that differs is
        // refused by SetValue, so a 32-bit cast on plain p is an error.
        if (m_opcode.HasValue(rsiz)) {
            // as the register gives it
        } else if (!SetValue(rsiz)) {
            return;
        }
    }
    if (stc != 0 && !SetValue(stc))
        return;
    if (!name.empty()) {
        SetRamLabel(name, offset);
        return;
    }
    // The address is -1 for an access through diob and for a zero read, and no address field is
    // set then.
    if (address >= 0)
        SetRamAddress(address, storage);
}

bool Asm_Parse_Context::BranchCondition(Cursor& c) {
    // The tested condition, up to "==".
    size_t end = c.at;
    while (end < c.item.size() && c.item[end].token != TK_EQ)
        ++end;
    // Without "==", or with nothing in front of it, this is not a condition.
    if (end >= c.item.size() || end == c.at)
        return false;
    const int32_t first = c.Peek();
    int32_t bcc = 0;
    // The test of a P bit is exactly five words: the register, the bit token, an opening
    // parenthesis, the number and a closing parenthesis.
    if ((first == KW_P || first == KW_P_31_24) && end - c.at == 5 && c.Peek(1) == TK_BIT &&
        c.Peek(2) == '(' && c.Peek(3) == TK_NUMBER && c.Peek(4) == ')') {
        const int32_t bit = c.item[c.at + 3].number;
        c.at = end + 1;
        // The bits of p31_24 count from 0 within that byte, so 24 is added: bit 3 of p31_24 is bit
        // 27 of P. TestPBit sets the condition itself, and the -1 tells the code below not to set
        // another.
        TestPBit(first == KW_P_31_24 ? bit + 24 : bit, first);
        bcc = -1;
    } else if (end - c.at == 1 && first == TK_NUMBER) {
        // A constant test: the branch is unconditional.
        if (c.Current().number != 0) {
            Error(ASM_MSG_UNCONDITIONAL_TEST, "Unconditional branch test can only be \"false\"");
            c.at = c.item.size();
            return true;
        }
        bcc = EIV_BCC_FALSE;
    } else {
        std::string key;
        // Other conditions are looked up by the key of their words, built the same way as the keys
        // of the table.
        for (size_t i = c.at; i < end; ++i)
            AppendKey(key, c.item[i].token, c.item[i].number, c.item[i].text);
        const auto& table = Branch_Conditions();
        auto found = table.find(key);
        if (found == table.end())
            return false;
        bcc = found->second;
    }
    c.at = end + 1;
    if (c.Peek() != TK_NUMBER && c.Peek() != KW_TRUE && c.Peek() != KW_FALSE)
        return false;
    // The right side is a truth value, as a word or as the number 0 or 1.
    const int32_t truth = c.Peek() == TK_NUMBER ? c.Current().number : c.Peek() == KW_TRUE ? 1 : 0;
    ++c.at;
    if (truth != 0 && truth != 1) {
        Error(ASM_MSG_BRANCH_CONDITION, "Branch conditions can only be \"true\" or \"false\"");
        c.at = c.item.size();
        return true;
    }
    // True is returned although the value was refused: SetValue has reported it and marked the
    // statement, and FlowItem looks at that mark next.
    if (bcc > 0 && !SetValue(bcc))
        return true;
    return SetValue(truth ? EIV_BCF_TRUE : EIV_BCF_FALSE);
}

// Reads one flow operation. The single-word forms come first; what remains must be a goto or a
// call, with or without an "if" in front.
bool Asm_Parse_Context::FlowItem(Cursor& c) {
    if (c.Accept(KW_END))
        return SetValue(EIV_END_END);
    if (c.Accept(KW_FLUSH))
        return SetValue(EIV_FLS_FLUSH);
    if (c.Accept(KW_NO_FLUSH))
        return SetValue(EIV_FLS_NO_FLUSH);
    if (c.Accept(KW_RETURN))
        return SetValue(EIV_RD_RETURN);
    if (c.Accept(KW_DISPATCH_GOTO))
        return SetValue(EIV_RD_DISPATCH_JUMP);
    if (c.Accept(KW_DISPATCH_CALL))
        return SetValue(EIV_RD_DISPATCH_CALL);
    bool conditional = false;
    if (c.Accept(KW_IF)) {
        if (!BranchCondition(c))
            return false;
        // A condition that has already been reported ends the item here, before the missing
        // remainder could cause a second message.
        if (m_statementError)
            return true;
        if (!c.Accept(KW_THEN))
            return false;
        conditional = true;
    }
    const int32_t jump = c.Peek();
    if (jump != KW_GOTO && jump != KW_CALL)
        return false;
    ++c.at;
    // A jump to the program counter plus p31_24 is a dispatch, the same as the dispatch words
    // above. It cannot carry a condition, so behind an "if" this form is not recognised.
    if (!conditional && c.Peek() == KW_PROGRAMCOUNTER) {
        if (!c.Accept(KW_PROGRAMCOUNTER) || !c.Accept('+') || !c.Accept(KW_P_31_24))
            return false;
        return SetValue(jump == KW_GOTO ? EIV_RD_DISPATCH_JUMP : EIV_RD_DISPATCH_CALL);
    }
    if (c.Peek() != TK_NAME)
        return false;
    const std::string label = c.Current().text;
    ++c.at;
    // A constant lookup table, called with the register it loads: "call Table(p)".
    int32_t tableRegister = 0;
    if (jump == KW_CALL && c.Accept('(')) {
        tableRegister = c.Peek();
        ++c.at;
        if (!c.Accept(')'))
            return false;
    }
    // A jump without a condition is encoded as a test of the constant false for false, which holds
    // every time. The values are set through SetValue, so a second flow operation in the statement
    // is caught as a clash.
    if (!conditional && (!SetValue(EIV_BCC_FALSE) || !SetValue(EIV_BCF_FALSE)))
        return true;
    if (tableRegister != 0) {
        // UseConstantTable takes the place of SetBranchLabel here, as the target is a lookup table
        // and the register has to be passed on with it.
        if (SetValue(EIV_JC_CALL))
            UseConstantTable(label, tableRegister);
        return true;
    }
    if (!SetValue(jump == KW_GOTO ? EIV_JC_GOTO : EIV_JC_CALL))
        return true;
    SetBranchLabel(label, jump == KW_CALL);
    return true;
}

void Asm_Parse_Context::ForcedOpcode(uint32_t word) {
    CompleteInstruction(true, word);
}

void Asm_Parse_Context::ForcedOpcodeName(int32_t token) {
    // A name stands for a constant of the declarations, which this assembler does not keep yet.
    Error(ASM_MSG_UNKNOWN_REFERENCE, "%s is not a known reference in this scope",
          TokenAt(token).text.c_str());
    ClearStatement();
}

// Stores the index of the named format in a field of the pending opcode, so it applies to the
// statement being built and is gone after ClearStatement.
void Asm_Parse_Context::SetForcedFormat(int32_t token) {
    if (m_inline) {
        Error(ASM_MSG_FORMAT_INLINE, "#pragma format not allowed in inline assembly");
        return;
    }
    const int32_t format = T().FormatByName(TokenAt(token).text.c_str());
    if (format == kETpuNoFormat) {
        Error(ASM_MSG_BAD_FORMAT, "Invalid #pragma format");
        return;
    }
    const ETpuFieldSlot& slot = m_opcode.Slot(EIF_FORMAT_FORCED);
    if (slot.present && !slot.soft) {
        UnnumberedError("The sub-instruction field has already been set");
        return;
    }
    const char* message = nullptr;
    m_opcode.ClearField(EIF_FORMAT_FORCED);
    if (m_opcode.SetFieldConst(EIF_FORMAT_FORCED, static_cast<uint32_t>(format), message) != 0)
        UnnumberedError(message ? message : "Constant exceeds maximum allowed by field");
}

void Asm_Parse_Context::SetOriginalSourcePosition(int32_t fileToken, int32_t line) {
    std::string file = TokenAt(fileToken).text;
    // A relative name is taken from the folder of the first source file.
    if (m_firstFile.empty()) {
        int32_t ignored = 0;
        m_scanner.GetFileAndLine(m_firstFile, ignored);
    }
    // A leading slash or backslash, or a colon as the second character as in a drive name, makes
    // the path absolute.
    const bool absolute =
        !file.empty() && (file[0] == '/' || file[0] == '\\' || (file.size() > 1 && file[1] == ':'));
    // With "src/main.sta" as the first file, the name "inc/x.c" becomes "src/inc/x.c". A first
    // file without a folder leaves the name as it is.
    const size_t slash = m_firstFile.find_last_of("/\\");
    if (!absolute && slash != std::string::npos)
        file = m_firstFile.substr(0, slash + 1) + file;
    // From here on Position and CompleteInstruction report this place and no longer the scanner's.
    m_positionOverride = true;
    m_overrideFile = file;
    m_overrideLine = line;
}

bool Asm_Parse_Context::Position(std::string& file, int32_t& line) const {
    if (m_positionOverride) {
        file = m_overrideFile;
        line = m_overrideLine;
        return true;
    }
    return m_scanner.Position(file, line);
}

// Marks the statement as failed and drops a half-read declaration. The opcode fields stay until
// ClearStatement runs.
void Asm_Parse_Context::StatementError() {
    m_statementError = true;
    AbandonDeclaration();
}

void Asm_Parse_Context::StatementEnd() {
    ClearStatement();
    AbandonDeclaration();
}

// Resets what a statement gathers: the opcode fields, the error mark, the items and the ALU
// operands. CompleteInstruction calls it on success and on failure, so nothing leaks into the next
// statement.
void Asm_Parse_Context::ClearStatement() {
    m_opcode.Reset();
    m_statementError = false;
    m_itemCount = 0;
    m_alu.ClearAluOperands();
}

// Returns 0 when an opcode was stored and 1 when the statement produced none. m_pc and the opcode
// count move just in the first case, so a failed statement takes up no address.
int32_t Asm_Parse_Context::CompleteInstruction(bool forced, uint32_t forcedWord) {
    int32_t result = 1;
    if (m_mimicNeedsLabel) {
        Error(ASM_MSG_MISSING_FUNC_LABEL,
              "The required code label following #pragma mimic_c_func_start is missing");
        // A label is made up so that the function has one and the parse can go on. The counter
        // keeps these names distinct from each other.
        const std::string name = "__FILL_IN_FOR_MISSING_FUNC_LABEL_" + std::to_string(m_fillInLabels++);
        DefineCodeLabel(name);
    }
    // With forceNop set, the instruction is replaced by this fixed word and takes the forced path,
    // which skips PostParseFixup.
    if (m_helper.forceNop) {
        forced = true;
        forcedWord = 0x4FFFFFFF;
    }
    if (forced) {
        if (m_inline) {
            Error(ASM_MSG_FORCE_INLINE, "Forcing a specific opcode is not allowed in inline assembly");
        }
        const ETpuFieldSlot& slot = m_opcode.Slot(EIF_OPCODE_FORCED);
        const char* message = nullptr;
        if (slot.present && !slot.soft)
            UnnumberedError("The sub-instruction field has already been set");
        else if (m_opcode.SetFieldConst(EIF_OPCODE_FORCED, forcedWord, message) != 0)
            UnnumberedError(message ? message : "Constant exceeds maximum allowed by field");
    }
    if (etpu_fit::FitTrace())
        std::printf("=============================================================\n");
    TraceStage("Parsed", m_opcode);
    // What the checks of tables and function ends need, before the fit rewrites the fields.
    const Asm_Opcode_Summary summary = SummarizeOpcode(m_opcode);
    uint32_t word = 0;
    // A failed statement goes past both the fixup and the fit. The fit runs after a successful
    // fixup, since it works on the fields as the fixup leaves them.
    if (!m_statementError) {
        const char* text = "Unknown error (please contact factory)";
        int32_t id = 0;
        if (!forced && PostParseFixup(text, id) != 0) {
            if (id != 0)
                Error(id, "%s", text);
            else
                UnnumberedError(text);
        } else {
            const char* arg = "";
            id = 0;
            text = "Unknown error (please contact factory)";
            if (etpu_fit::Fit(m_opcode, id, text, word, arg, forced) != 0) {
                // The text from the fit is itself the format and arg fills its placeholder,
                // whereas a fixup text is printed as plain data through "%s".
                if (id != 0)
                    Error(id, text, arg ? arg : "");
                else
                    UnnumberedError(text);
            } else {
                result = 0;
            }
        }
    }
    if (result == 0) {
        Asm_Code_Tag tag;
        if (m_positionOverride) {
            m_file = m_overrideFile;
            tag.line = m_overrideLine;
        } else {
            m_scanner.GetFileAndLine(m_file, tag.line);
        }
        if (m_firstFile.empty())
            m_firstFile = m_file;
        // Opcodes of one file share its name.
        if (!m_tags.empty() && m_tags.back().file == m_file)
            tag.file = m_tags.back().file;
        else
            tag.file = m_file;
        // Set after the fit, from the tag's own copy of the file name, so that the opcode and its
        // tag agree on the position.
        m_opcode.SetSourcePosition(tag.file.c_str(), tag.line, 0);
        tag.pc = m_pc;
        tag.word = word;
        // Labels are copied into the tag field by field, because m_opcode is cleared at the end of
        // this method and its symbols go with it.
        if (m_opcode.MayHaveSymbols())
            for (int32_t f = 0; f < kETpuFieldCount; ++f)
                if (const ETpuSymbolRef* symbol = m_opcode.Slot(f).symbol.get())
                    tag.AddLabel(f, *symbol);
        tag.forced = m_opcode.IsOpcodeForced();
        // A nonzero result means that no format was forced. The -1 is what the object writer takes
        // as a sign to leave the directive out.
        if (m_opcode.GetForcedFormat(tag.format) != 0)
            tag.format = -1;
        tag.breakable = m_opcode.HasValue(EIV_END_END);
        CheckSlide(m_opcode);
        if (!tag.forced && WriteOpcodeBlock(m_opcode, tag.block) != 0)
            tag.block.clear();
        // The tag must be in m_tags before AddOpcodeTag, which refers to it by index. The PC is
        // advanced after both, so the tag and the calls above see the opcode's own address.
        m_tags.push_back(std::move(tag));
        AddOpcodeTag(m_tags.size() - 1, summary);
        m_pc += 4;
        ++m_opcodeCount;
        if (m_progress)
            m_helper.Printf("\r%d opcodes parsed\r", static_cast<int>(m_opcodeCount));
        // Given once until m_usingWarned is reset, or a region without a label would repeat the
        // warning at each opcode. Inline assembly is exempt.
        if (m_usingNeedsLabel && !m_inline && !m_usingWarned) {
            Warning(ASM_MSG_USING_LABEL,
                    "Following a 'using {' there generally should be a code-label prior to any opcode");
            m_usingWarned = true;
        }
    }
    ClearStatement();
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// Instruction-statement actions.

int32_t Asm_Parse_Context::SetFieldNumber(int32_t field, uint32_t value) {
    const char* message = nullptr;
    // Returns 1 when the number does not fit the field or the field is taken. The message then
    // comes from the opcode if it supplies one.
    if (m_opcode.SetFieldConst(field, value, message) != 0) {
        UnnumberedError(message ? message : "Constant exceeds maximum allowed by field");
        return 1;
    }
    return 0;
}

// Flag 0 takes the even bits and flag 1 the odd ones. Bit 28 to flag 0 gives 353 + 2 = 355, and
// bit 29 to flag 1 gives 357 + 2 = 359. PostParseFixup subtracts the same bases to check the pair,
// so the numbers must change together.
void Asm_Parse_Context::SetPFlagBit(int32_t pBit, int32_t flag) {
    int32_t value = 0;
    if (flag == 0 && (pBit == 24 || pBit == 26 || pBit == 28))
        value = 353 + (pBit - 24) / 2;
    else if (flag == 1 && (pBit == 25 || pBit == 27 || pBit == 29))
        value = 357 + (pBit - 25) / 2;
    if (value == 0) {
        Error(ASM_MSG_P_FLAG, "%s", kPFlagText);
        return;
    }
    SetValue(value);
}

void Asm_Parse_Context::TestPBit(int32_t bit, int32_t reg) {
    // The bit is counted within the whole of P here: the caller has already added 24 for p31_24.
    // Bit 27 gives value 319 + 3 = 322, and bit 8 of p31_24 arrives as 32 and is refused.
    if (bit >= 24 && bit <= 31) {
        SetValue(319 + (bit - 24));
        return;
    }
    if (reg != KW_P && reg != KW_P_31_24)
        TheScreen().FatalInternalError("Bad l_whichReg, BisonHelper::TestPBit()", "");
    if (reg == KW_P)
        Error(ASM_MSG_P_BIT_RANGE,
              "An attempt was made to test a P bit outside its valid range.\nNote that the valid "
              "range for P is 31..24\nand the valid range for P31_24 is 7..0.");
    else {
        Error(ASM_MSG_P31_24_BIT_RANGE,
              "An attempt was made to test a P31_24 bit outside its valid range.\nNote "
              "that the valid range for P is 31..24\nand the valid range for P31_24 is "
              "7..0.");
        m_alu.ClearAluOperands();
    }
}

std::string Asm_Parse_Context::MangleLabelName(int32_t field, const std::string& cls,
                                               const std::string& label) const {
    // Names for other fields, such as the global or the engine address, are returned as they are.
    // So are names of the global class, names that already hold the marker text below, and names
    // that cannot be mangled into the buffer.
    const bool labelField =
        field == EIF_BAF_13_0 || field == EIF_AID_6_0 || field == EIF_AID_2_0 || field == EIF_BBS;
    if (!labelField || !m_helper.mangle || cls.empty() || cls == GLOBAL_CLASS ||
        label.find("_OV613E_") != std::string::npos)
        return label;
    char buffer[1024];
    if (Text::MangleName(cls.c_str(), label.c_str(), buffer, sizeof buffer) != 0)
        return label;
    return buffer;
}

// Works out the name under which the target is known and attaches it to the branch field as a
// symbol. Outside a mimicked function that is the class-mangled name; inside one it depends on
// whether the label belongs to the function.
void Asm_Parse_Context::SetBranchLabel(const std::string& label, bool isCall) {
    std::string name = MangleLabelName(EIF_BAF_13_0, m_class, label);
    if (!m_mimicFunction.empty()) {
        // Local means the function's own label or a code label recorded with this function as its
        // owner.
        bool local = label == m_mimicFunction;
        for (const Asm_Symbol& s : m_symbols)
            local = local ||
                    (s.kind == Asm_Symbol::CODE_LABEL && s.name == label && s.function == m_mimicFunction);
        if (!local) {
            // A label outside the function stays as written.
            name = label;
            // A call is expected to leave the function and a goto is not, so the warning is for
            // the goto. It is given just where mangling is on and a class other than the global
            // one is open.
            if (!isCall && m_helper.mangle && !m_inline && m_class != GLOBAL_CLASS)
                Warning(ASM_MSG_GOTO_LEAVES, "The goto leaves the function (not-optimizeable or analyzable)");
        } else {
            // The three-part name of a code label of the function; calls and a goto to the function itself
            // leave the enclosing part empty.
            const bool self = label == m_mimicFunction;
            char buffer[1024];
            if (Text::MangleName3(m_class == GLOBAL_CLASS ? "" : m_class.c_str(),
                                  isCall || self ? "" : m_mimicFunction.c_str(), label.c_str(), buffer,
                                  sizeof buffer) == 0)
                name = buffer;
        }
    }
    const char* message = nullptr;
    // The field is cleared first, as it may already hold a value. The number stored is 0 and
    // stands in for the address, while the symbol attached below names the real target.
    m_opcode.ClearField(EIF_BAF_13_0);
    if (m_opcode.SetFieldConst(EIF_BAF_13_0, 0, message) != 0) {
        UnnumberedError(message ? message : "The sub-instruction field has already been set");
        return;
    }
    auto symbol = std::make_unique<ETpuSymbolRef>();
    symbol->scope = m_class;
    symbol->name = name;
    m_opcode.SetFieldSymbol(EIF_BAF_13_0, std::move(symbol));
}

void Asm_Parse_Context::SetFieldLabelFromName(const std::string& scope, const std::string& label,
                                              int32_t field, int32_t extra) {
    const std::string name = MangleLabelName(field, scope, label);
    const char* message = nullptr;
    // The B-Bus field starts from a marker constant in place of 0, so a later look at the
    // immediate does not see a plain zero. The symbol is attached after the number, and the opcode
    // then owns it.
    const uint32_t placeholder = field == EIF_BBS ? LABEL_PLACEHOLDER : 0;
    if (m_opcode.SetFieldConst(field, placeholder, message) != 0) {
        UnnumberedError(message ? message : "The sub-instruction field has already been set");
        return;
    }
    auto symbol = std::make_unique<ETpuSymbolRef>();
    symbol->scope = scope;
    symbol->name = name;
    symbol->offset = extra;
    m_opcode.SetFieldSymbol(field, std::move(symbol));
}

void Asm_Parse_Context::SetAddressOfOperand(const std::string& name, int32_t extra) {
    const Asm_Symbol* symbol = FindSymbol(name);
    if (!symbol) {
        Error(ASM_MSG_UNKNOWN_REFERENCE, "%s is not a known reference in this scope", name.c_str());
        return;
    }
    // Names that have no address, such as those recorded as OTHER, are refused before the opcode
    // is touched.
    if (symbol->kind == Asm_Symbol::OTHER) {
        Error(ASM_MSG_NO_ADDRESS, "Cannot take address of %s", name.c_str());
        return;
    }
    // A plain register operand before the address is the A source.
    int32_t abs = 0;
    if (m_alu.GetSingleRegisterSource(abs) == 0 && abs != 0)
        SetValue(abs);
    SetFieldLabelFromName(symbol->cls.empty() ? GLOBAL_CLASS : symbol->cls, symbol->name, EIF_BBS, extra);
}

// Looks a name up as seen from the open class and returns null when it is not visible. With
// Cls::var, the class must match exactly and must be the open one or the global one, so a channel
// variable of another class is not found.
const Asm_Symbol* Asm_Parse_Context::FindSymbol(const std::string& name) const {
    std::string cls, member = name;
    const size_t scope = name.find("::");
    if (scope != std::string::npos) {
        cls = name.substr(0, scope);
        member = name.substr(scope + 2);
    }
    const Asm_Symbol* global = nullptr;
    for (const Asm_Symbol& s : m_symbols) {
        if (s.name != member)
            continue;
        const bool isGlobal = s.cls.empty() || s.cls == GLOBAL_CLASS;
        if (!cls.empty()) {
            if (s.cls == cls && (m_class == cls || isGlobal))
                return &s;
            continue;
        }
        // A member of the open class wins at once. A global of the same name is just remembered
        // and is returned if the whole scan finds no member.
        if (!isGlobal && s.cls == m_class)
            return &s;
        if (isGlobal && !global)
            global = &s;
    }
    return global;
}

// Checks the parsed fields for combinations the opcode cannot have and rewrites some into forms
// that can be encoded. It returns 1 with text and id set, and 0 when the opcode may go on to the
// fit. The numbered steps depend on their order, since later ones read what earlier ones wrote.
int32_t Asm_Parse_Context::PostParseFixup(const char*& text, int32_t& id) {
    ETpuOpcode& op = m_opcode;
    const char* message = nullptr;
    auto fail = [&](int32_t i, const char* t) {
        id = i;
        text = t;
        return 1;
    };
    auto alu = [&] {
        int32_t v = 0;
        return op.GetFieldValue(EIF_ALU, v) == 0 ? v : 0;
    };
    // Gives -1 when there is no immediate, so comparisons with 0 or with a positive range fail for
    // a register or an empty B-Bus.
    auto imm = [&]() -> int64_t {
        return op.HasImmediate() ? static_cast<int64_t>(op.RawValue(EIF_BBS)) : -1;
    };
    auto setImm = [&](uint32_t value) {
        op.ClearField(EIF_BBS);
        op.SetFieldValueAndConst(EIV_BBS_IMM, value, message);
    };
    // Read once: the steps below test the operation as it was parsed, even after step 10 has put
    // another one in the field. imm() in contrast looks at the opcode anew at each call.
    const int32_t a = alu();
    auto aluIs = [&](std::initializer_list<int32_t> values) {
        return std::find(values.begin(), values.end(), a) != values.end();
    };

    // 1
    if (m_fragment && (op.HasValue(EIV_RD_RETURN) || op.HasValue(EIV_RTN_RETURN)))
        return fail(23983, "A 'seq return' has been encountered within a code fragment (not allowed.)");
    // 2
    if (op.HasField(EIF_ERTA_EQ_MATCHA) && op.HasField(EIF_ABS) && !op.HasValue(EIV_ABS_U8_0)) {
        // The read needs the A-Bus for itself, so a register standing there is moved to the B-Bus:
        // P, diob, SR and A have a B-Bus counterpart, and EIV_ABS_U8_0 takes the A-Bus. With
        // another register on the B-Bus there is nowhere to move it.
        if (op.HasField(EIF_BBS) && !op.HasImmediate())
            return fail(
                28862,
                "A read_mer12 has been specified which requires the A-Bus-Source\nBut the A-Bus-Source "
                "is being used for something else,\nAnd the B-Bus is also being used");
        int32_t abs = 0;
        op.GetFieldValue(EIF_ABS, abs);
        const int32_t bbs = abs == EIV_ABS_P      ? EIV_BBS_P
                            : abs == EIV_ABS_DIOB ? EIV_BBS_DIOB
                            : abs == EIV_ABS_SR   ? EIV_BBS_SR
                            : abs == EIV_ABS_A    ? EIV_BBS_A
                                                  : 0;
        if (bbs == 0)
            return fail(
                27872,
                "A read_mer12 has been specified which requires the A-Bus-Source\nBut the A-Bus-Source "
                "is being used for something else,\n(And the B-Bus does not support the A-Bus "
                "register)");
        op.ClearField(EIF_BBS);
        op.SetFieldValue(bbs, message);
        op.ClearField(EIF_ABS);
        op.SetFieldValue(EIV_ABS_U8_0, message);
    }
    // 3
    if (op.HasField(EIF_ERTA_EQ_MATCHA) && !op.HasField(EIF_ERTB_EQ_MATCHB))
        return fail(48844,
                    "A read_mera was found, but read_merb is missing,\nthese must always appear together as "
                    "read_mer12.");
    if (op.HasField(EIF_ERTB_EQ_MATCHB) && !op.HasField(EIF_ERTA_EQ_MATCHA))
        return fail(17441,
                    "A read_merb was found, but read_mera is missing,\nthese must always appear together as "
                    "read_mer12.");
    // Both halves are known to be present here. The A field alone stands for the pair from now on,
    // so the B field is dropped.
    if (op.HasField(EIF_ERTB_EQ_MATCHB))
        op.ClearField(EIF_ERTB_EQ_MATCHB);
    // 4
    const bool cin1 = op.HasValue(EIV_CIN_1);
    if (cin1 && !op.HasField(EIF_BBS) &&
        aluIs({EIV_ALU_ADD, EIV_ALU_ADD_SHL1, EIV_ALU_ADD_SHR1, EIV_ALU_ADD_ROR1})) {
        // An add of 1 arrives as a carry-in with an empty B-Bus. It becomes an immediate 1 and the
        // carry-in is freed.
        op.ClearField(EIF_CIN);
        setImm(1);
    } else if (cin1 && !op.HasValue(EIV_BINV_INVERTED) &&
               (!op.HasField(EIF_BBS) || (imm() == 0 && !op.GetFieldSymbol(EIF_BBS))) &&
               aluIs({EIV_ALU_MUL_U8, EIV_ALU_MUL_U16, EIV_ALU_MUL_U24, EIV_ALU_FRAC_MUL_S8,
                      EIV_ALU_FRAC_MUL_S16, EIV_ALU_FRAC_MUL_U8, EIV_ALU_FRAC_MUL_U16, EIV_ALU_MAC_U24,
                      EIV_ALU_DIVU8, EIV_ALU_DIVU16, EIV_ALU_DIVU24})) {
        // Multiplies and divides are treated the same way, also when the B-Bus holds a literal 0;
        // a 0 that belongs to a label is left alone because its value is not known yet. Running
        // before the test for a zero divisor matters: a divisor of 1 held as carry-in would
        // otherwise be taken for 0.
        op.ClearField(EIF_CIN);
        setImm(1);
    }
    // 5
    if (aluIs({EIV_ALU_DIVU8, EIV_ALU_DIVU16, EIV_ALU_DIVU24}) && imm() == 0)
        return fail(26620, "A divide by constant zero has been detected.");
    // 6
    if (aluIs({EIV_ALU_MUL_S8, EIV_ALU_MUL_U8}) && imm() >= 0x10000 && imm() <= 0xFFFFFF &&
        imm() != 0x800000 && (imm() & 0xFFFF) != 0)
        return fail(30399,
                    "The constant used for the fractional multiply by immediate must be\nbetween 0x10000 and "
                    "0xff0000.\nAdditionally, the lower four nibbles must be zero.");
    // 7
    if (a == EIV_ALU_BIT_CFLAG && op.HasValue(EIV_CIN_1))
        return fail(
            29882,
            "When exchanging a bit with the Carry-Flag\nThe Carry-in bit is ignored.\nBut the chosen "
            "syntax sets the Carry-In bit.\nThe Carry-Flag and Carry-In bit are two different things\n");
    // 8
    if (a == EIV_ALU_ABS_VAL) {
        if (op.HasField(EIF_BBS) && !op.HasImmediate())
            return fail(46014,
                        "The Absolute Value opcode does not support the B-Bus\nIt only operates on the A-Bus "
                        "Source register\n");
        if (op.HasValue(EIV_CIN_1))
            return fail(
                22872, "When finding the Absolute value of a number\nThe Carry-in (CIN) bit is ignored.\nBut "
                       "the chosen syntax asserts the Carry-In bit.");
        if (op.HasValue(EIV_BINV_INVERTED))
            return fail(85938,
                        "When finding the Absolute value of a number\nThe B-Bus-Invert bit (BINV) bit is "
                        "ignored.\nBut the chosen syntax asserts the B-Bus-Invert bit.");
    }
    // 9
    if (a == EIV_ALU_BITSET && op.HasValue(EIV_CIN_1))
        return fail(
            91169,
            "When doing a Bit-Set operation\nThe Carry-in (CIN) bit is ignored.\nBut the chosen syntax "
            "asserts the Carry-In bit.");
    if (a == EIV_ALU_BITCLR && op.HasValue(EIV_CIN_1))
        return fail(43154,
                    "When doing a Bit-Clear operation\nThe Carry-in (CIN) bit is ignored.\nBut the chosen "
                    "syntax asserts the Carry-In bit.");
    // 10
    if (aluIs({EIV_ALU_SHL, EIV_ALU_SHR, EIV_ALU_ROR})) {
        if (op.HasField(EIF_BBS) && !op.HasImmediate()) {
            // Exactly one of the carry-in and the B-Bus inversion must be set. Both or neither
            // means that the source did not use the 2^^(reg+1) form.
            if (op.HasValue(EIV_CIN_1) == op.HasValue(EIV_BINV_INVERTED))
                return fail(69476,
                            "Shifts and rotates by a B-Bus Register must have the form:\n    "
                            "(2^^(B_Bus_Reg+1))\nThe key being the '2' and '1' constants.\nFor example, the "
                            "following is good.\n    alu a = diob <<  (2^^(sr+1))\n");
            // The + 1 of the form is part of the shift operation itself, so the carry-in that
            // stood for it is removed.
            op.ClearField(EIF_CIN);
        } else if (op.HasValue(EIV_CIN_1) && imm() == 0) {
            op.ClearField(EIF_CIN);
        } else if (op.HasImmediate() && !op.GetFieldSymbol(EIF_BBS)) {
            const int64_t by = imm();
            if (by != 1 && by != 2 && by != 4 && by != 8 && by != 16)
                return fail(94159, "Only shift/rotate values of 1, 2, 4, 8, and 16 are allowed here");
            // The shift operations start at a distance of 2, so a shift by 1 is done by the add
            // that shifts its result, adding 0.
            if (by == 1) {
                op.ClearField(EIF_ALU);
                op.SetFieldValue(a == EIV_ALU_SHL   ? EIV_ALU_ADD_SHL1
                                 : a == EIV_ALU_SHR ? EIV_ALU_ADD_SHR1
                                                    : EIV_ALU_ADD_ROR1,
                                 message);
                setImm(0);
            } else {
                // The operation shifts by 2 to the power of the immediate plus 1: a distance of 8
                // is stored as 2 because 2^(2+1) = 8, and 16 is stored as 3.
                setImm(by == 2 ? 0 : by == 4 ? 1 : by == 8 ? 2 : 3);
            }
        }
    }
    // 11
    if (aluIs({EIV_ALU_OR, EIV_ALU_XOR, EIV_ALU_AND, EIV_ALU_BIT_CFLAG, EIV_ALU_SHL, EIV_ALU_SHR, EIV_ALU_ROR,
               EIV_ALU_ABS_VAL, EIV_ALU_BITSET, EIV_ALU_BITCLR}) &&
        op.HasValue(EIV_CIN_1) && (!op.HasField(EIF_BBS) || imm() == 0)) {
        // The carry-in stands for the constant 1 here too: an OR with carry-in and an empty B-Bus
        // becomes an OR with the immediate 1.
        setImm(1);
        op.ClearField(EIF_CIN);
    }
    // 12
    if (op.HasField(EIF_FLC_FLAGS) || op.HasField(EIF_FLC_FLAGS2)) {
        int32_t f0 = 0, f1 = 0;
        op.GetFieldValue(EIF_FLC_FLAGS, f0);
        op.GetFieldValue(EIF_FLC_FLAGS2, f1);
        // Brings both flag values to a pair index. For p2928 they are 355 and 359, so both indexes
        // are 2 and the combined value is 349 + 2 = 351. Bit 28 with bit 25 gives 2 and 0 and is
        // refused, as is a flag written alone.
        const int32_t i0 = f0 - 353, i1 = f1 - 357;
        if (f0 == 0 || f1 == 0 || i0 != i1 || i0 < 0 || i0 > 2)
            return fail(
                80868,
                "An attempt was made to write the channel flags using bits in the P register.\nbut "
                "when doing so, both channel flag 0, and channel flag 1 must be written.\nIn addition, "
                "they must be written using the following adjacent bit pairs:\n   flag10 = p2928\n   "
                "flag10 = p2726\n   flag10 = p2524\n");
        // Two fields are replaced by one value that writes both flags, so both must be cleared.
        op.ClearField(EIF_FLC_FLAGS);
        op.ClearField(EIF_FLC_FLAGS2);
        if (op.SetFieldValue(349 + i0, message) != 0)
            return fail(0, message);
    }
    // 13
    if (op.IsMduOp() && (op.HasValue(EIV_CCS_SAVE) || op.HasValue(EIV_CCSV_SAVE8) ||
                         op.HasValue(EIV_CCSV_SAVE16) || op.HasValue(EIV_CCSV_DEFAULT)))
        return fail(55815,
                    "The Condition Codes (CCS) is asserted such that the Zero (Z),\nCarry (C), Negative (N), "
                    "and overflow(V) flags get saved.\nBut MDU Operations have their own similar set of "
                    "flags\n(MZ, MC, MN, and MV) that get saved automatically and cannot be quisced.\nSo the "
                    "assertion of ccs is invalid\n");
    // 14
    if (op.HasValue(EIV_ABS_U24_0) && op.HasValue(EIV_BINV_INVERTED) && !op.HasField(EIF_BBS) &&
        !op.HasField(EIF_CIN)) {
        // The inverse of nothing on the B-Bus is written as the constant it stands for, 24
        // one-bits.
        op.ClearField(EIF_BINV);
        setImm(0xFFFFFF);
    }
    TraceStage("Post Parse Fixup", op);
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// RAM operands.

int32_t Asm_Parse_Context::SetRamLabel(const std::string& name, int32_t offset) {
    // Resolves a variable name and sets the address fields of a RAM access. The size has to be in
    // the opcode already, except for a write of zero, which may take the size of the variable.
    const Asm_Symbol* symbol = FindSymbol(name);
    const size_t scope = name.find("::");
    if (!symbol) {
        // Three causes get three messages: a class named inside another class's region, a class
        // named outside a region, and a plain name that is not known.
        if (scope != std::string::npos && m_usingOpen) {
            const std::string cls = name.substr(0, scope);
            Error(ASM_MSG_OTHER_USING,
                  "Channel variable %s::%s\naccessed from a different using {} region (%s!=%s)", cls.c_str(),
                  name.substr(scope + 2).c_str(), m_class.c_str(), cls.c_str());
        } else if (scope != std::string::npos) {
            Error(ASM_MSG_OUTSIDE_USING,
                  "Channel variable %s accessed outside of a 'using %s { <code> }' region",
                  name.substr(scope + 2).c_str(), name.substr(0, scope).c_str());
        } else {
            Error(ASM_MSG_RAM_VARIABLE, "Unrecognized RAM variable, %s", name.c_str());
        }
        return 1;
    }
    if (symbol->kind != Asm_Symbol::VAR32 && symbol->kind != Asm_Symbol::VAR24 &&
        symbol->kind != Asm_Symbol::VAR8) {
        Error(ASM_MSG_RAM_VARIABLE, "Non-variable reference '%s' used in RAM operation", name.c_str());
        return 1;
    }
    // The symbol kind is passed where a bit count is expected, so the variable kinds must keep the
    // values 32, 24 and 8. Any other value ends the run here.
    const int32_t size = RsizOf(symbol->kind);
    if (size == 0)
        TheScreen().FatalInternalError("Bad type resolution, SetRamLabel()", "");
    // A 24-bit variable lies in the last three bytes of its four-byte word, hence the byte offset
    // of 1. SetRamAddress requires the same: such an address leaves 1 when divided by 4.
    const int32_t byteOffset = symbol->kind == Asm_Symbol::VAR24 ? 1 : 0;
    const bool channel = !symbol->cls.empty() && symbol->cls != GLOBAL_CLASS;
    // Added in 64 bits so that a large offset cannot wrap around and pass the limits. Channel and
    // engine variables end at 511 and globals at 1023: a channel variable at 508 with offset 4
    // reaches 512 and is refused.
    const int64_t a = static_cast<int64_t>(symbol->address) + offset;
    if (channel && !symbol->engine && a > 511) {
        Error(ASM_MSG_CHANNEL_OVERFLOW, "Channel Variable Address Overflow");
        return 1;
    }
    if (symbol->engine && a > 511) {
        Error(ASM_MSG_ENGINE_OVERFLOW, "Engine Variable Address Overflow");
        return 1;
    }
    if (!channel && !symbol->engine && a >= 1024) {
        Error(ASM_MSG_GLOBAL_OVERFLOW, "Global Variable Address Overflow");
        return 1;
    }
    int32_t rsiz = size;
    int32_t present = 0;
    if (m_opcode.GetFieldValue(EIF_RSIZ, present) == 0 && !m_opcode.Slot(EIF_RSIZ).soft) {
        // The access and the variable disagree in size. With m_sizeCheck on, the message names the
        // register that fits the variable; with it off, the size of the access is used.
        if (present != size) {
            if (m_sizeCheck) {
                if (size == EIV_RSIZ_INT32)
                    Error(ASM_MSG_MUST_USE_P31_0,
                          "Access of variable '%s' is 32-bits and therefore must use p31_0", name.c_str());
                else if (size == EIV_RSIZ_INT24)
                    Error(ASM_MSG_MUST_USE_P,
                          "Access of variable '%s' is 24-bits and therefore must use p or diob",
                          name.c_str());
                else
                    Error(ASM_MSG_MUST_USE_P31_24,
                          "Access of variable '%s' is 8-bits and therefore must use p31_24", name.c_str());
                return 1;
            }
            rsiz = present;
        }
    } else if (m_opcode.HasValue(EIV_PD_DIOB)) {
        // diob moves 24 bits, so it settles the size when none was named.
        rsiz = EIV_RSIZ_INT24;
    } else if (!m_opcode.HasValue(EIV_ZRO_ZERO)) {
        // Nothing names the size of this access; the address checks below need one.
        Error(ASM_MSG_RAM_NO_SIZE,
              "The size of the access of variable '%s' is not known (name p31_0, p31_24, p or diob)",
              name.c_str());
        return 1;
    }
    if (symbol->engine && channel)
        TheScreen().FatalInternalError("An engine variable found in the channel frame", "");
    // The owner of the variable picks the address field: engine first, then channel, then global.
    const int32_t field = symbol->engine ? EIF_AID_6_0_ENGINE : channel ? EIF_AID_6_0 : EIF_AID_7_0;
    // SetRamLabelAndPram
    const std::string cls = symbol->cls.empty() ? GLOBAL_CLASS : symbol->cls;
    const std::string mangled = MangleLabelName(field, cls, symbol->name);
    const char* text = nullptr;
    // The variable's own address is not passed: the name carries it, and the offset is added to it
    // later. For a 24-bit variable with offset 4 the call gets the offset 4 and the address 5,
    // which includes the byte offset.
    if (SetPram(text, offset, rsiz, field, offset + byteOffset, cls, mangled, byteOffset) != 0) {
        UnnumberedError(text ? text : "Unknown error (please contact factory)");
        return 1;
    }
    return 0;
}

int32_t Asm_Parse_Context::SetPram(const char*& text, int32_t base, int32_t size, int32_t field,
                                   int32_t address, const std::string& cls, const std::string& name,
                                   int32_t byteOffset) {
    return etpu_fit::SetPram(m_opcode, text, base, size, field, address, cls, name, byteOffset);
}

// Sets a numeric address given in bytes. The size must be known first because the alignment rule
// depends on it, and RamOperand sets it before calling here.
void Asm_Parse_Context::SetRamAddress(int32_t address, int32_t field) {
    if (field != EIF_AID_7_0 && field != EIF_AID_6_0 && field != EIF_AID_6_0_ENGINE)
        TheScreen().FatalInternalError(
            "The only fields whose address can be set are EIF_AID_7_0 and EIF_AID_6_0", "");
    int32_t size = 0;
    if (m_opcode.GetFieldValue(EIF_RSIZ, size) != 0) {
        Error(ASM_MSG_RAM_NO_SIZE,
              "The size of this RAM access is not known (name p31_0, p31_24, p or diob, or the type)");
        return;
    }
    // 8-bit and 32-bit accesses start on a multiple of 4, and 24-bit ones a byte later: 8 suits
    // the first two and 9 the last.
    if (size == EIV_RSIZ_INT8 && address % 4 != 0)
        Error(ASM_MSG_RAM8_ALIGN, "Eight-bit (byte) RAM accesses must be alligned on a double-even address "
                                  "boundary\nSuch as addressess 0, 4, 8, 0xC, 0x10, etc ...");
    else if (size == EIV_RSIZ_INT32 && address % 4 != 0)
        Error(ASM_MSG_RAM32_ALIGN, "Thirty two bit RAM accesses must be alligned on a double-even address "
                                   "boundary\nSuch as addressess 0, 4, 8, 0xC, 0x10, etc ...");
    else if (size == EIV_RSIZ_INT24 && address % 4 != 1)
        Error(ASM_MSG_RAM24_ALIGN, "Twenty four bit RAM accesses must be alligned on a single-odd address "
                                   "boundary\nSuch as addressess 1, 5, 9, 0xD, 0x11, etc ...");
    // The field counts words of four bytes. The division drops the byte part, so the 24-bit
    // address 5 and the 32-bit address 4 both give 1.
    SetFieldNumber(field, static_cast<uint32_t>(address) / 4);
}

// ---------------------------------------------------------------------------------------------------------
// The parse seam.

void Asm_Grammar_Parser::Parse(BisonHelper& helper, FILE* preprocessed, const char* path) {
    // Chosen before the first statement is read, since fitting depends on it. A target of 2
    // selects version 2, and other values select version 1.
    etpu_fit::SetETpuVersion(helper.target == 2 ? 2 : 1);
    Asm_Scanner scanner(helper);
    // Errors in opening the file already need a position, so the scanner serves as the source
    // until the context exists.
    helper.SetPositionSource(&scanner);
    if (scanner.PushFile(preprocessed, path, nullptr)) {
        Asm_Parse_Context context(helper, scanner);
        // The context takes over because it knows the position set by SetOriginalSourcePosition,
        // which the scanner does not.
        helper.SetPositionSource(&context);
        context.Parse();
        // A failed test expectation ends the run where it stands.
        if (!helper.stopRun && context.CheckAfterParse() != 0)
            helper.failure = true;
        // Made after the parse whether or not there were errors, so the writer finds the
        // collections. If the file cannot be pushed, helper.object is not touched.
        helper.object = std::make_shared<Asm_Object>();
        context.TakeObject(*helper.object);
    }
    // Scanner and context are locals of this method. The pointer must be reset before they go out
    // of reach, or a later message would read a dead object.
    helper.SetPositionSource(nullptr);
}
