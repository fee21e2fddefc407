/*
 * Keeps the value or address of a repeated subexpression in a register, so that it is computed
 * once for a run of statements. CacheCommonSubexpression finds out which register is free, then
 * tries the statement's candidates in turn: each is scored, its symbols are collected, and its
 * occurrences are counted up to the first point that could change it. When one pays, the same walk
 * runs again with mark set and notes on the nodes where the register is stored, used and released.
 * Both walks must take the same path, or the marking walk would miss its target count.
 */
#include "toolchain/cc/codegen/Cse_Code.h"

#include <cstdio>
#include <utility>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/codegen/Code_Register_Allocator.h"
#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace codegen {

namespace {

// This test and some of those below are ranges over the node enumeration: a kind inserted into a
// range changes the answer and, through it, what may be cached.
bool IsVariableLeaf(const IntermediateNode* n) {
    return n->kind >= IN_SYMBOL && n->kind <= IN_SYMBOL_WITH_OFFSET_STRUCT_REF;
}

bool IsBinaryKind(int32_t kind) {
    return kind >= IN_ADD_OP && kind <= IN_SHIFT_RIGHT_OP;
}

bool IsMduKind(int32_t kind) {
    return (kind >= IN_MUL_OP && kind <= IN_MOD_OP) || (kind >= IN_ASSIGN_MUL && kind <= IN_ASSIGN_MOD);
}

bool IsAssignmentKind(int32_t kind) {
    return kind >= IN_ASSIGNMENT && kind <= IN_ASSIGN_BITWISE_XOR;
}

bool IsStepKind(int32_t kind) {
    switch (kind) {
    case IN_IF_STATEMENT:
    case IN_IF_ELSE_STATEMENT:
    case IN_FOR_LOOP_STATEMENT:
    case IN_WHILE_LOOP_STATEMENT:
    case IN_DO_WHILE_LOOP_STATEMENT:
    case IN_SWITCH_STATEMENT:
    case IN_STATE_SWITCH_STATEMENT:
        return true;
    default:
        return false;
    }
}

bool IsLoopKind(int32_t kind) {
    return kind == IN_FOR_LOOP_STATEMENT || kind == IN_WHILE_LOOP_STATEMENT ||
           kind == IN_DO_WHILE_LOOP_STATEMENT;
}

// The child at the index is written (or has its address taken) rather than read.
bool ChildIsLvalue(const IntermediateNode* parent, int32_t index) {
    if (index != 0)
        return false;
    const int32_t k = parent->kind;
    return IsAssignmentKind(k) || (k >= IN_PRE_INCREMENT && k <= IN_POST_DECREMENT) || k == IN_UNARY_ADDRESS;
}

bool IsVolatileNode(const IntermediateNode* n) {
    // The type itself and the one behind its typedefs are both asked, so a volatile hidden in a
    // typedef is found as well.
    const SymbolType* t = n->type;
    return t && (t->IsVolatile() || SymbolType::SkipTypedefs(t)->IsVolatile());
}

// Side effects, volatile nodes, bit arrays and leaves without a symbol in the subtree.
struct Subtree_Facts {
    bool sideEffects = false;
    bool isVolatile = false;
    bool bitArray = false;
    bool leafWithoutSymbol = false;
    int32_t memory = 0;
    int32_t registers = 0;
    int32_t constants = 0;
};

// The results are added to what f already holds, so each caller starts with a fresh record.
void Gather(const IntermediateNode* n, Subtree_Facts& f) {
    const int32_t k = n->kind;
    if ((k >= IN_PRE_INCREMENT && k <= IN_POST_DECREMENT) || IsAssignmentKind(k) || k == IN_FUNCTION_CALL ||
        k == IN_INLINE_ASM_GROUP)
        f.sideEffects = true;
    if (IsVolatileNode(n))
        f.isVolatile = true;
    if (n->rawType == RT_BIT_ARRAY)
        f.bitArray = true;
    if (IsVariableLeaf(n)) {
        if (!n->symbol)
            f.leafWithoutSymbol = true;
        else if (n->symbol->m_isRegister)
            ++f.registers;
        else
            ++f.memory;
    } else if (k == IN_CONST && n->value != 1) {
        // The constant 1 is left out: with x in memory, x + 1 scores 1 and is refused, while x + 5
        // scores 1.75.
        ++f.constants;
    }
    for (const IntermediateNode* c = n->FirstChild(); c; c = c->Next())
        Gather(c, f);
}

int32_t PointeeSize(const IntermediateNode* n) {
    const SymbolType* t = SymbolType::SkipTypedefs(n->type);
    return t ? t->m_size : 0;
}

// A block without declarations of its own carries the scope around it.
bool DeclaresVariables(const IntermediateNode* block) {
    const ScopeBlock* scope = block->Scope();
    if (!scope || !(scope->m_locals || scope->m_statics || scope->m_parameters))
        return false;
    // The nearest enclosing node with a scope decides: if it is the same scope object, the
    // declarations belong to that outer block.
    for (const BaseNode* up = block->GetParent(); up; up = up->GetParent())
        if (const ScopeBlock* outer = static_cast<const IntermediateNode*>(up)->Scope())
            return outer != scope;
    return true;
}

bool HasCacheMark(const IntermediateNode* n) {
    const Cc_Code_Fields& code = std::as_const(*n).Code();
    return code.cacheUse || code.cacheStore;
}

bool AddTo(Symbol** list, int32_t& count, Symbol* s) {
    // A full list stays as it is and the answer is false.
    if (count >= Cc_Code_Fields::LIST_SIZE)
        return false;
    list[count++] = s;
    return true;
}

class Candidate_Search {
public:
    Candidate_Search(const uint8_t* optimisations, int32_t wanted, bool skipUnderMdu)
        : m_optimisations(optimisations), m_wanted(wanted), m_skipUnderMdu(skipUnderMdu) {}

    bool Visit(IntermediateNode* n, bool lvalue, bool underMdu) {
        // Nested statements are not searched from here, and a subtree already marked as cached is
        // not offered again.
        if (n->kind == IN_STATEMENT || n->kind == IN_COMPOUND_STATEMENT || HasCacheMark(n))
            return false;
        Cse_Candidate c;
        // A node is counted only once its score has passed, so the increment has to stay behind
        // the scoring. Parents come before their children: number 1 is the first outermost
        // candidate, and higher numbers lead on to its parts and to later siblings.
        if (!(m_skipUnderMdu && underMdu) && ScoreCseCandidate(m_optimisations, n, lvalue, c) &&
            ++m_count == m_wanted) {
            found = c;
            return true;
        }
        const bool mdu = underMdu || IsMduKind(n->kind);
        // Of these kinds only the first operand is evaluated in every case. A store in an arm that
        // is skipped at run time would leave the register without the value for the uses after it.
        const bool firstOnly =
            n->kind == IN_CONDITIONAL || n->kind == IN_LOGICAL_AND || n->kind == IN_LOGICAL_OR;
        int32_t index = 0;
        for (IntermediateNode* child = n->FirstChild(); child; child = child->Next(), ++index) {
            if (Visit(child, ChildIsLvalue(n, index), mdu))
                return true;
            if (firstOnly)
                break;
        }
        return false;
    }

    Cse_Candidate found;

private:
    const uint8_t* m_optimisations;
    int32_t m_wanted;
    bool m_skipUnderMdu;
    int32_t m_count = 0;
};

class Occurrence_Walk {
public:
    explicit Occurrence_Walk(Cse_Walk& walk) : m_walk(walk) {}

    // False when the walk ends.
    bool Visit(IntermediateNode* n, bool lvalue) {
        Cse_Walk& w = m_walk;
        // A subtree held in another cache register is passed over whole, and the walk goes on
        // behind it.
        if (n != w.candidate && HasCacheMark(n))
            return true;
        // The reach grows with each find: after one occurrence the fifth statement ends the walk,
        // after two the eighth. Nested statements count too.
        if (n->kind == IN_STATEMENT && ++w.statements > 3 * w.occurrences + 1)
            return false;
        if (w.occurrences > 0) {
            // Nothing can spoil the value before the first occurrence has put it in the register.
            // An assignment's target is visited before its right side, so at x = x + y the walk
            // ends before that x + y is counted.
            if (IsCseKill(w, n, lvalue)) {
                if (w.mark)
                    AddTo(n->Code().releaseOnEntry, n->Code().releaseOnEntryCount, w.temporary);
                return false;
            }
            if (IsStepKind(n->kind) && !m_inStep) {
                // Anything in it that could change the value ends the walk before it.
                if (Kills(n, lvalue)) {
                    if (w.mark)
                        AddTo(n->Code().releaseOnEntry, n->Code().releaseOnEntryCount, w.temporary);
                    return false;
                }
                // The flag covers the outermost step; steps nested in it are walked like ordinary
                // children, as the check above has already looked through them.
                m_inStep = true;
                const bool go = Children(n);
                m_inStep = false;
                // The last use lies in a step whose parts may be repeated or skipped, so the
                // register is released after the whole step and not at that use.
                if (m_targetInStep) {
                    AddTo(n->Code().releaseAfter, n->Code().releaseAfterCount, w.temporary);
                    return false;
                }
                return go;
            }
        }
        if (IsSameExpression(n, w.candidate)) {
            // The store belongs at the candidate's own node, so an equal expression met earlier
            // ends the walk with a count of 0.
            if (w.occurrences == 0 && n != w.candidate)
                return false;
            ++w.occurrences;
            if (w.mark) {
                Cc_Code_Fields& code = n->Code();
                (w.occurrences == 1 ? code.cacheStore : code.cacheUse) = w.temporary;
                // With a target of 3 the first match stores, the second and third use the
                // register, and the walk ends at the third, where the release is noted.
                if (w.occurrences == w.target) {
                    if (m_inStep)
                        m_targetInStep = true;
                    else
                        AddTo(code.releaseAfter, code.releaseAfterCount, w.temporary);
                    return false;
                }
            }
            // The operands of a match are not visited, since the match counts as a whole.
            return true;
        }
        // The returned expression may itself hold an occurrence, so the children are still walked;
        // WalkCseOccurrences then stops behind this statement.
        if (n->kind == IN_RETURN_STATEMENT)
            returned = true;
        return Children(n);
    }

    bool returned = false;

private:
    bool Children(IntermediateNode* n) {
        int32_t index = 0;
        for (IntermediateNode* c = n->FirstChild(); c; c = c->Next(), ++index)
            if (!Visit(c, ChildIsLvalue(n, index)))
                return false;
        return true;
    }
    // Looks through a whole subtree in advance, where Visit tests a node as it reaches it.
    bool Kills(const IntermediateNode* n, bool lvalue) const {
        if (IsCseKill(m_walk, n, lvalue))
            return true;
        // A loop's later iterations read what its own increments and assignments left.
        int32_t index = 0;
        for (const IntermediateNode* c = n->FirstChild(); c; c = c->Next(), ++index)
            if (Kills(c, ChildIsLvalue(n, index)))
                return true;
        return false;
    }

    Cse_Walk& m_walk;
    bool m_inStep = false;
    bool m_targetInStep = false;
};

} // namespace

bool ScoreCseCandidate(const uint8_t* optimisations, const IntermediateNode* n, bool lvalue,
                       Cse_Candidate& candidate) {
    candidate = {};
    candidate.node = const_cast<IntermediateNode*>(n);
    // Three switches admit the three forms separately: computed values, element addresses and
    // loads through a pointer.
    const bool expressions = optimisations[0x21] != 0;
    const bool addresses = optimisations[0x22] != 0;
    const bool loads = optimisations[0x23] != 0;
    if (IsBinaryKind(n->kind) && expressions) {
        Subtree_Facts f;
        Gather(n, f);
        if (f.sideEffects || f.isVolatile)
            return false;
        // Two memory variables score 2, a memory variable with the constant 5 scores 1.75, and
        // four registers score 2. Three registers or fewer without any memory variable drop to 0,
        // with or without constants.
        double score = 0.5 * f.registers + f.memory + 0.75 * f.constants;
        if (f.memory == 0 && f.registers <= 3)
            score = 0;
        candidate.isExpr = true;
        candidate.score = score;
        return score > 1;
    }
    if (n->kind == IN_ARRAY_REF && addresses) {
        Subtree_Facts f;
        Gather(n, f);
        // With plain int24 elements, a[i] has two variables and passes, while a[3] has one and
        // does not. Whether the element is read or written is not asked, because its address is
        // the same for both.
        if (f.sideEffects || f.isVolatile || f.bitArray || f.memory + f.registers <= 1)
            return false;
        candidate.isAddr = true;
        candidate.score = f.memory + f.registers;
        return true;
    }
    // What is cached here is the value read, so a written target is excluded, and at most 3 bytes
    // are allowed, the width of a 24-bit register. A node without a type has size 0 and passes
    // this test.
    if (n->kind == IN_UNARY_INDIRECTION && loads && !lvalue && PointeeSize(n) <= 3) {
        Subtree_Facts f;
        Gather(n, f);
        if (f.sideEffects || f.isVolatile || f.leafWithoutSymbol)
            return false;
        candidate.isLoad = true;
        candidate.score = 2;
        return true;
    }
    return false;
}

bool FindCseCandidate(const uint8_t* optimisations, IntermediateNode* statement, int32_t n, bool underMdu,
                      Cse_Candidate& found) {
    // Candidates are numbered from 1; a caller goes through them by raising n until the answer is
    // false.
    if (!statement || n < 1)
        return false;
    // A loop's own clauses run again on every iteration, in an order of their own: no candidate there.
    IntermediateNode* content = statement->FirstChild();
    if (!content || IsLoopKind(content->kind))
        return false;
    Candidate_Search search(optimisations, n, underMdu);
    if (!search.Visit(content, false, false))
        return false;
    found = search.found;
    return true;
}

// Compares kind, content and operands node by node, in their written order: a + b and b + a count
// as different.
bool IsSameExpression(const IntermediateNode* a, const IntermediateNode* b) {
    if (!a || !b)
        return a == b;
    if (a == b)
        return true;
    if (a->kind != b->kind)
        return false;
    if (IsVariableLeaf(a) && (a->symbol != b->symbol || a->value != b->value))
        return false;
    // The raw type must agree too, as the same constant at another width can lead to another
    // result.
    if (a->kind == IN_CONST && (a->value != b->value || a->rawType != b->rawType))
        return false;
    if (a->kind == IN_TYPE_CONVERSION && a->rawType != b->rawType)
        return false;
    if ((a->kind == IN_MEMBER_REF_DOT || a->kind == IN_MEMBER_REF_PTR) &&
        (a->type != b->type || a->rawType != b->rawType || a->value != b->value || a->symbol != b->symbol))
        return false;
    const IntermediateNode* x = a->FirstChild();
    const IntermediateNode* y = b->FirstChild();
    for (; x && y; x = x->Next(), y = y->Next())
        if (!IsSameExpression(x, y))
            return false;
    // Both operand lists must end together, otherwise one node has an operand more than the other.
    return !x && !y;
}

void CollectCseSymbols(Cse_Walk& walk) {
    walk.symbols.clear();
    walk.readsChannel = walk.readsBase = walk.readsMemory = walk.readsThroughPointer = false;
    // A list of open nodes takes the place of recursion. The order of the visits does not matter,
    // since flags are only set and symbols only added; a symbol read twice is listed twice.
    std::vector<const IntermediateNode*> pending{walk.candidate};
    while (!pending.empty()) {
        const IntermediateNode* n = pending.back();
        pending.pop_back();
        if (!n)
            continue;
        // An element of a named array is no pointer's: only a store to an element or to its index
        // reaches it. What a pointer reads, any store to memory may reach.
        const IntermediateNode* base = n->FirstChild();
        const bool namedArray =
            n->kind == IN_ARRAY_REF && base && IsVariableLeaf(base) && base->rawType == RT_ARRAY;
        if (n->kind == IN_UNARY_INDIRECTION || n->kind == IN_MEMBER_REF_PTR ||
            (n->kind == IN_ARRAY_REF && !namedArray))
            walk.readsThroughPointer = true;
        if (n->kind == IN_UNARY_INDIRECTION || n->kind == IN_MEMBER_REF_PTR || n->kind == IN_ARRAY_REF)
            walk.readsMemory = true;
        if (IsVariableLeaf(n) && n->symbol) {
            const Symbol* s = n->symbol;
            walk.symbols.push_back(s);
            if (s->m_isChannelRelative)
                walk.readsChannel = true;
            if (s->m_isRegister &&
                (s->m_location == reg::ERTA || s->m_location == reg::ERTB || s->m_location == reg::CHAN))
                walk.readsBase = true;
            if (!s->m_isRegister)
                walk.readsMemory = true;
        }
        for (const IntermediateNode* c = n->FirstChild(); c; c = c->Next())
            pending.push_back(c);
    }
}

bool IsCseKill(const Cse_Walk& w, const IntermediateNode* n, bool lvalue) {
    const int32_t k = n->kind;
    if (IsVariableLeaf(n) && n->symbol) {
        const Symbol* s = n->symbol;
        // A mention of the chan variable is enough, even a read. With another channel selected, a
        // channel-relative variable lies in other memory, so the held value would belong to the
        // wrong channel.
        if (s->m_isRegister && s->m_location == reg::CHAN && (w.readsChannel || w.readsBase))
            return true;
        if (lvalue) {
            for (const Symbol* read : w.symbols)
                if (read == s)
                    return true;
            // A variable written may be what a pointer of the candidate reaches.
            if (w.readsThroughPointer && !s->m_isRegister)
                return true;
        }
    }
    // A label can be reached by a jump that never filled the register, and a goto leaves the path
    // being counted. A call or inline assembly may change what the candidate reads.
    if (k == IN_INLINE_ASM_GROUP || k == IN_INLINE_ASM_LINE || k == IN_LABEL_STATEMENT ||
        k == IN_GOTO_STATEMENT || k == IN_FUNCTION_CALL)
        return true;
    if (k == IN_COMPOUND_STATEMENT && DeclaresVariables(n))
        return true;
    // inMdu means that the value is held in MACH or MACL, which a multiplication or division
    // overwrites.
    if (w.inMdu && (IsMduKind(k) || k == IN_POST_INCREMENT || k == IN_POST_DECREMENT))
        return true;
    // A store through a pointer, to an element or to a member may reach any memory the candidate reads.
    if (lvalue && (k == IN_UNARY_INDIRECTION || k == IN_ARRAY_REF || k == IN_MEMBER_REF_DOT ||
                   k == IN_MEMBER_REF_PTR || (IsVariableLeaf(n) && n->rawType == RT_ARRAY)))
        return w.readsMemory;
    return false;
}

int32_t WalkCseOccurrences(Cse_Walk& walk, IntermediateNode* statement) {
    // Both counters restart on each call, so that the marking walk begins in the same state as the
    // counting walk.
    walk.statements = 0;
    walk.occurrences = 0;
    Occurrence_Walk visit(walk);
    for (IntermediateNode* s = statement; s; s = s->Next()) {
        if (!visit.Visit(s, false) || visit.returned)
            break;
    }
    return walk.occurrences;
}

// The result is -1 when the optimisation is off, there is no statement or no register can be had.
// A register number does not mean that something was cached: it is also returned when the
// candidates run out.
int32_t Cse_Code::CacheCommonSubexpression(IntermediateNodeCodeGenAction& g, IntermediateNode* statement) {
    ParseHelper& helper = g.Helper();
    const uint8_t* optimisations = helper.settings.optimisations;
    if (!optimisations[0x20] || !statement)
        return -1;
    Code_Registers& registers = g.Registers();
    int32_t reg = registers.AllocateRegisterVariable();
    bool probed = false;
    if (reg >= 0) {
        // The register is given back at once: the request only finds out which one is available.
        registers.Free(reg);
    } else {
        // The fallback borrows a temporary, and only one value cached that way may be live, so a
        // second request gives up here.
        if (g.nonVolatileTemporaryLive)
            return -1;
        reg = registers.Allocate(order::TEMPORARY, Code_Register_Allocator::NOT_B_BUS);
        if (reg < 0)
            return -1;
        registers.Free(reg);
        probed = true;
    }
    const bool mac = reg == reg::MACH || reg == reg::MACL;
    for (int32_t n = 1;; ++n) {
        Cse_Candidate c;
        if (!FindCseCandidate(optimisations, statement, n, mac, c))
            return reg;
        Cse_Walk count;
        count.candidate = c.node;
        count.inMdu = mac;
        count.isLoad = c.isLoad;
        CollectCseSymbols(count);
        const int32_t occurrences = WalkCseOccurrences(count, statement);
        // A score of 2, such as a load, pays from the second occurrence; a score of 1.75 needs a
        // third.
        if (!((c.score > 1.8 && occurrences > 1) || occurrences > 2))
            continue;
        if (helper.messages.verbosity >= 9)
            helper.Printf("dup_cnt = %d, isExpr=%d,isAddr=%d,isLoad=%d, score = %f, file=%s, cand line=%d\n",
                          static_cast<int>(occurrences), c.isExpr ? 1 : 0, c.isAddr ? 1 : 0, c.isLoad ? 1 : 0,
                          c.score, statement->sourceFile ? statement->sourceFile->name.c_str() : "",
                          static_cast<int>(c.node->line));
        char name[32];
        // The counter outlives the call, which keeps the names of successive temporaries apart.
        // The prefix has 12 characters and the number at most 11, so the name fits its buffer.
        std::snprintf(name, sizeof name, "__temp_zelt_%04d", static_cast<int>(m_temporaries++));
        Symbol* temporary = g.Parking().NewVariable(name, c.node->type ? c.node->type : g.Parking().U24());
        temporary->m_isRegister = 1;
        temporary->m_location = reg;
        if (probed) {
            // The fallback temporary is recorded in g, where the next call sees that one is live.
            ++temporary->m_useCount;
            g.nonVolatileTemporaryLive = 1;
            g.probedTemporary = temporary;
        }
        // The copy keeps the symbols and flags gathered for the count, so the same nodes end the
        // walk. Its target is the count just found, which puts the release at the last occurrence
        // or behind the step around it.
        Cse_Walk mark = count;
        mark.mark = true;
        mark.target = occurrences;
        mark.temporary = temporary;
        WalkCseOccurrences(mark, statement);
        return reg;
    }
}

} // namespace codegen
