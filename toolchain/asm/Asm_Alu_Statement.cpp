// The ALU sub-instruction of both syntaxes: an optional condition, the destination, the expression
// (handed to the reduction in postfix order) and the plain values such as the flag sampling.

#include <algorithm>
#include <initializer_list>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/asm/Asm_Alu_Statement.h"
#include "toolchain/asm/Asm_Keywords.h"
#include "toolchain/asm/Asm_Parse_Context.h"
#include "toolchain/asm/Asm_Tokens.h"

namespace {

using Token = Asm_Parse_Context::Token;

// A name that is a keyword of the own syntax stands for it, so both syntaxes meet in one kind.
int32_t KindOf(const Token& t) {
    // Only TK_NAME words are looked up; any other token keeps the scanner's kind, and a name that
    // is no keyword stays TK_NAME. Callers can therefore compare against KW_ codes whichever
    // syntax the source uses.
    if (t.token == TK_NAME) {
        const int32_t k = LookupKeyword(t.text, false, ASM_SYNTAX_ORV);
        if (k != ASM_NO_KEYWORD)
            return k;
    }
    return t.token;
}

struct Destination {
    int32_t kind;
    int32_t abd;
};

// AluExpression scans this table with 0 standing for "not found", so a row whose field value is 0
// could not be told from an unknown destination.
constexpr Destination kDestinations[] = {
    {KW_P, EIV_ABD_P},
    {KW_DIOB, EIV_ABD_DIOB},
    {KW_SR, EIV_ABD_SR},
    {KW_A, EIV_ABD_A},
    {KW_ERTA, EIV_ABD_ERTA},
    {KW_ERTB, EIV_ABD_ERTB},
    {KW_TCR1, EIV_ABD_TCR1},
    {KW_TCR2, EIV_ABD_TCR2},
    {KW_P_31_24, EIV_ABD_P_31_24},
    {KW_P_23_16, EIV_ABD_P_23_16},
    {KW_P_15_8, EIV_ABD_P_15_8},
    {KW_P_7_0, EIV_ABD_P_7_0},
    {KW_P_31_16, EIV_ABD_P_31_16},
    {KW_P_15_0, EIV_ABD_P_15_0},
    {KW_TICKRATE, EIV_ABD_TICKRATE},
    {KW_NIL, EIV_ABD_NIL},
    {KW_B, EIV_ABD_B},
    {KW_CREG, EIV_ABD_CREG},
    {KW_D, EIV_ABD_D},
    {KW_TOOTHPROGRAM, EIV_ABD_TOOTHPROGRAM},
    {KW_LINK, EIV_ABD_LINK},
    {KW_CHAN, EIV_ABD_CHAN},
    {KW_MACH, EIV_ABD_MACH},
    {KW_MACL, EIV_ABD_MACL},
    {KW_RETURNADDR, EIV_ABD_RETURNADDR},
    {KW_MAC, EIV_ABD_MAC},
};

// Infix words to postfix operand tokens. The cast of a cast group applies to its first term; the
// additive terms after it and the group's closing parenthesis follow ("(s8) b + 1" gives b s8 1 +
// reduce).
class Postfix {
public:
    // Keeps pointers and a reference, copying nothing: the words and the operand list must outlive
    // the conversion. The range is half open, `end` itself is not read.
    Postfix(const Token* begin, const Token* end, Asm_Alu_Operands& out)
        : m_at(begin), m_end(end), m_out(out) {}

    // True when the words form one expression; `stop` is the word it could not take.
    bool Convert(const Token*& stop) {
        // A complete expression followed by more words also fails: for "a b" Or() takes a, and b
        // becomes the stop word.
        const bool ok = Or() && m_at == m_end;
        stop = m_at;
        return ok;
    }

private:
    // The 0 given at the end matches no operator or bracket, so the operator loops and Accept()
    // need no end test of their own.
    int32_t Peek() const { return m_at < m_end ? KindOf(*m_at) : 0; }
    bool Accept(int32_t kind) {
        if (Peek() != kind)
            return false;
        ++m_at;
        return true;
    }
    void Emit(int32_t kind, const Token& t) { m_out.Append(kind, 0, t.text.c_str()); }
    void EmitMark() { m_out.Append(ASM_ALU_REDUCE, 0, "reduce"); }

    // One left-associative precedence level. Each operator is emitted once its right operand is
    // out, so "a | b | c" gives a b | c |. `next` is the level that binds tighter.
    template <typename Next> bool Binary(Next next, std::initializer_list<int32_t> ops) {
        if (!(this->*next)())
            return false;
        for (;;) {
            const int32_t k = Peek();
            if (std::find(ops.begin(), ops.end(), k) == ops.end())
                return true;
            const Token& op = *m_at++;
            if (!(this->*next)())
                return false;
            Emit(k, op);
        }
    }

    // The levels run from the loosest binding here to the tightest in Unary(), each calling the
    // next: "a | b & c" gives a b c & |. A new operator has to be placed at the level of its
    // precedence.
    bool Or() { return Binary(&Postfix::Xor, {'|'}); }
    bool Xor() { return Binary(&Postfix::And, {'^'}); }
    bool And() { return Binary(&Postfix::Shift, {'&'}); }
    bool Shift() { return Binary(&Postfix::Additive, {TK_SHL, TK_SHR, TK_ROR}); }
    bool Additive() { return SignedTerm(nullptr) && AdditiveTail(); }
    // Kept apart from the first term so that a cast group can put its cast between that term and
    // the ones that follow.
    bool AdditiveTail() {
        while (Peek() == '+' || Peek() == '-') {
            const Token& op = *m_at++;
            if (!Multiplicative())
                return false;
            Emit(KindOf(op), op);
        }
        return true;
    }
    // A leading minus covers the whole first term; a cast follows it.
    bool SignedTerm(const Token* cast) {
        // The order of the output matters: the term, then its minus, then the cast. In a cast
        // group "-a * b" with s8 gives a b * - s8, so the cast sees the negated product.
        const Token* minus = Peek() == '-' ? m_at++ : nullptr;
        if (!Multiplicative())
            return false;
        if (minus)
            Emit('-', *minus);
        if (cast)
            Emit(cast->token, *cast);
        return true;
    }
    bool Multiplicative() { return Binary(&Postfix::Power, {'*', '/', '%'}); }
    // A chain of powers groups from the left like the other binary operators: a, b and c give a b
    // pow c pow.
    bool Power() { return Binary(&Postfix::Unary, {TK_POW}); }
    bool Unary() {
        // Each group and each complement goes one level deeper; a source nests far less.
        if (++m_depth > kMaxDepth)
            return false;
        // The depth is given back on failure too, so it counts only the levels currently open.
        const bool ok = UnaryBody();
        --m_depth;
        return ok;
    }
    bool UnaryBody() {
        if (Peek() == '~') {
            // The operand comes from Unary() again, so complements may be stacked, and a bit
            // suffix binds tighter than the complement: ~ on "a" with bit 3 gives a 3 reduce, the
            // bit operator, then ~.
            const Token& op = *m_at++;
            if (!Unary())
                return false;
            Emit('~', op);
            return true;
        }
        return Primary() && BitSuffix();
    }
    bool BitSuffix() {
        while (Peek() == TK_BIT) {
            const Token& op = *m_at++;
            // The bit number is a full expression in its own parentheses; the mark emitted after
            // it closes that group before the bit operator is applied.
            if (!Accept('(') || !Or() || !Accept(')'))
                return false;
            EmitMark();
            Emit(TK_BIT, op);
            // The exchange partner is always the carry flag.
            if (Accept(TK_SWAP) && !Accept(KW_CFLAG))
                return false;
        }
        return true;
    }
    bool Primary() {
        if (m_at == m_end)
            return false;
        const Token& t = *m_at;
        const int32_t k = KindOf(t);
        // TK_MAX enters the list as an ordinary number with the value 0x800000, so the reduction
        // can fold it like any other constant. Its source text is kept for the trace.
        if (k == TK_NUMBER || k == TK_MAX) {
            ++m_at;
            m_out.Append(TK_NUMBER, k == TK_MAX ? 0x800000u : static_cast<uint32_t>(t.number),
                         t.text.c_str());
            return true;
        }
        int32_t abs = 0, bbs = 0;
        // Only the yes or no of the register lookup counts here; the two bus values it fills in
        // are dropped. The carry flag and the MAC pair are accepted by their kind alone.
        if (AsmAluRegister(k, abs, bbs) || k == KW_CFLAG || k == KW_MAC) {
            ++m_at;
            Emit(k, t);
            return true;
        }
        if (k == '(') {
            ++m_at;
            const int32_t c = Peek();
            // A cast counts only as the first word inside the parenthesis. After it just a signed
            // term and additive terms are taken, so a shift or "&" at this level fails at the
            // closing parenthesis unless it has parentheses of its own.
            if (c == TK_CAST_S8 || c == TK_CAST_U8 || c == TK_CAST_S16 || c == TK_CAST_U16 ||
                c == TK_CAST_S24 || c == TK_CAST_U24) {
                const Token* cast = m_at++;
                if (!SignedTerm(cast) || !AdditiveTail())
                    return false;
            } else if (!Or()) {
                return false;
            }
            if (!Accept(')'))
                return false;
            EmitMark();
            return true;
        }
        // A bar where an operand is expected opens an absolute value. The inside is read with
        // Xor(), because Or() would take the closing bar for an operator; "|a|" gives a abs.
        if (k == '|') {
            ++m_at;
            if (!Xor() || !Accept('|'))
                return false;
            m_out.Append(KW_ABS, 0, "abs");
            return true;
        }
        if (k == KW_ABS) {
            ++m_at;
            if (!Accept('(') || !Or() || !Accept(')'))
                return false;
            Emit(KW_ABS, t);
            return true;
        }
        return false;
    }

    // One nested group passes through every precedence level again, so this limit is what bounds
    // the recursion. An expression that goes deeper is rejected as a syntax error.
    static constexpr int32_t kMaxDepth = 200;

    const Token* m_at;
    const Token* m_end;
    Asm_Alu_Operands& m_out;
    int32_t m_depth = 0;
};

} // namespace

// Appends to `out` without clearing it, and on failure leaves the tokens emitted so far; the
// caller has to start with an empty list and clear it after a false result.
bool AsmAluPostfix(const Token* begin, const Token* end, Asm_Alu_Operands& out, const Token*& stop) {
    return Postfix(begin, end, out).Convert(stop);
}

// Takes the items of the sub-instruction in order: plain values first, then the single-word flag
// sampling, and whatever is left as the one expression. The first failing expression ends the
// loop.
void Asm_Parse_Context::AluUnit() {
    bool haveExpression = false;
    for (size_t i = 0; i < m_itemCount; ++i) {
        const Item& item = m_items[i];
        if (item.empty() || MatchPlain(EIG_ARITH, i))
            continue;
        if (item.size() == 1) {
            // Only the formats with the size and condition field, and those of the MDU operations,
            // sample the flags through CCSV.
            const bool wide = m_opcode.HasField(EIF_ASCE) || m_opcode.IsMduOp();
            // The narrow formats have values only for plain save and discard; the 8 and 16 bit
            // samplings use the CCSV value in both cases. 0 means the word is no sampling word and
            // the item goes on to the expression.
            const int32_t k = KindOf(item[0]);
            const int32_t flags = k == KW_SAMPLEFLAGS     ? (wide ? EIV_CCSV_DEFAULT : EIV_CCS_SAVE)
                                  : k == KW_DISCARDFLAGS  ? (wide ? EIV_CCSV_DISCARD : EIV_CCS_DISCARD)
                                  : k == KW_SAMPLEFLAGS8  ? EIV_CCSV_SAVE8
                                  : k == KW_SAMPLEFLAGS16 ? EIV_CCSV_SAVE16
                                                          : 0;
            if (flags != 0) {
                SetValue(flags);
                continue;
            }
        }
        if (!haveExpression) {
            haveExpression = true;
            AluExpression(item);
            if (m_statementError)
                return;
            continue;
        }
        // One expression per sub-instruction.
        m_helper.ReportMessage(ASM_ERROR, true, ASM_MSG_SYNTAX_ERROR, "syntax error, near '%s'",
                               item[0].text.size() >= 256 ? "???" : item[0].text.c_str());
        m_statementError = true;
        return;
    }
}

void Asm_Parse_Context::AluExpression(const Item& item) {
    const Token* at = item.begin();
    const Token* end = item.end();
    // Gives 0 for a position at or past the end, so the look-ahead tests below fail by themselves
    // on a statement that is cut short.
    auto kind = [&](const Token* t) { return t < end ? KindOf(*t) : 0; };
    // When the fault lies past the last word, the last word is shown instead. This relies on a
    // non-empty item, which AluUnit ensures by skipping empty ones.
    auto syntaxError = [&](const Token* t) {
        const Token& shown = t < end ? *t : item.back();
        m_helper.ReportMessage(ASM_ERROR, true, ASM_MSG_SYNTAX_ERROR, "syntax error, near '%s'",
                               shown.text.size() >= 256 ? "???" : shown.text.c_str());
        m_statementError = true;
    };

    // if [!]cFlag|z|n then
    if (kind(at) == KW_IF || m_unit == KW_ALU_IF) {
        // With the KW_ALU_IF unit the condition may start without its own "if", but the "then" is
        // still required.
        if (kind(at) == KW_IF)
            ++at;
        const bool negated = kind(at) == '!';
        if (negated)
            ++at;
        const int32_t flag = kind(at);
        // There is no value for a negated n, so "if !n then" gets 0 and ends as a syntax error,
        // like an unknown flag.
        const int32_t value = flag == KW_CFLAG           ? (negated ? EIV_ASCE_IF_C0 : EIV_ASCE_IF_C1)
                              : flag == KW_Z             ? (negated ? EIV_ASCE_IF_Z0 : EIV_ASCE_IF_Z1)
                              : flag == KW_N && !negated ? EIV_ASCE_IF_N1
                                                         : 0;
        if (value == 0 || kind(at + 1) != KW_THEN)
            return syntaxError(at);
        // Steps over the flag and "then": in "if !z then p = a" the position moves from z to p.
        at += 2;
        if (!SetValue(value))
            return;
    }

    const int32_t destination = kind(at);
    // The "=" is tested before the destination, so a statement lacking both is reported at the
    // word after the destination.
    if (kind(at + 1) != '=')
        return syntaxError(at + 1);
    int32_t abd = 0;
    for (const Destination& d : kDestinations)
        if (d.kind == destination)
            abd = d.abd;
    if (abd == 0)
        return syntaxError(at);
    if (!SetValue(abd))
        return;
    at += 2;

    // [register +] &name: the address of a code label or variable as the immediate.
    const size_t left = static_cast<size_t>(end - at);
    // `left` counts the words after the "=": "&name" has 2, "p + &name" has 4. Any other length or
    // shape goes to the general expression.
    if ((left == 2 && kind(at) == '&') || (left == 4 && kind(at + 1) == '+' && kind(at + 2) == '&')) {
        const Token* name = end - 1;
        if (left == 4) {
            int32_t abs = 0, bbs = 0;
            // The added register must have an A-bus value; one known only to the B-bus is refused
            // here.
            if (!AsmAluRegister(kind(at), abs, bbs) || abs == 0)
                return syntaxError(at);
            m_alu.Append(kind(at), 0, at->text.c_str());
        }
        SetAddressOfOperand(name->text, 0);
        // This path never reaches ReduceAluOperands, which would empty the list, so the register
        // has to be removed here or it would stand in front of the next expression's operands.
        m_alu.ClearAluOperands();
        // An ALU operation already set in the opcode is kept; the add is filled in only when there
        // is none.
        if (!m_opcode.HasField(EIF_ALU))
            SetValue(EIV_ALU_ADD);
        return;
    }

    const Token* stop = nullptr;
    if (!AsmAluPostfix(at, end, m_alu, stop)) {
        // The operands emitted before the stop word must not leak into the next expression.
        m_alu.ClearAluOperands();
        return syntaxError(stop);
    }
    std::string statement;
    int32_t line = 0;
    const int32_t verbosity = m_helper.verbosity;
    // The statement text and line serve only the trace, so at lower verbosity they stay empty and
    // 0.
    if (verbosity > 6) {
        // The number messages give, the text of the line the scanner is on.
        std::string file;
        int32_t scanned = 0;
        m_scanner.Position(file, scanned);
        m_scanner.SourceLine(scanned, statement);
        Position(file, line);
    }
    // A non-zero result means tokens remained that no folding, bus or pattern could absorb.
    if (m_alu.ReduceAluOperands(verbosity, m_helper, m_opcode, line, statement.c_str()) != 0)
        Error(ASM_MSG_ALU_UNRESOLVED, "Unable to resolve the ALU Source");
    // A refused field value has already been reported by the reduction; only the failure of the
    // statement is recorded here.
    if (m_alu.Refused())
        m_statementError = true;
    return;
}
