/*
 * Builds eTPU entry tables, which assign a thread to each combination of entry conditions, and
 * hands them to the code generator. A table comes either from an initializer that pairs
 * condition-set strings with threads, or from the if-else chain of an eTPU function, whose
 * conditions are reduced to masks with one bit per entry. Both ways open a slot with
 * BeginEntryTable, describe it with SetEntryTableInfo, fill its entries, check that none is
 * missing, and only then raise the count of tables. They share the current table in
 * helper.entryTables, and an entry keeps the first thread it gets.
 */
#include "toolchain/cc/frontend/Cc_Entry_Tables.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/Text.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Classes.h"
#include "toolchain/cc/frontend/Cc_Functions.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/CodeGenerator.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace cc {

namespace {

// clang-format off
constexpr const char* kStandardNames[ENTRY_COUNT] = {
    "1xxx00x", "1xxx01x", "1xxx10x", "1xxx11x", "2xxxxxx", "3xxxxxx", "4xxxxxx", "5xxxxxx",
    "6xxxxxx", "7xxxxxx", "0111x0x", "0111x1x", "000100x", "000101x", "000110x", "000111x",
    "001000x", "001001x", "001010x", "001011x", "001100x", "001101x", "001110x", "001111x",
    "010000x", "010001x", "010010x", "010011x", "0101x0x", "0101x1x", "0110x0x", "0110x1x",
};
// The position in the list is the entry number and has to agree with the bit positions of the
// masks below. Entry 4, for example, is "2xxxxxx" in a standard table and "145xxxxxx" in an
// alternate one.
constexpr const char* kAlternateNames[ENTRY_COUNT] = {
    "23xxx00x", "23xxx01x", "23xxx10x", "23xxx11x", "145xxxxxx", "67xxxxxx", "01000xx", "01001xx",
    "0x10000", "0x10010", "0x10001", "0x10011", "0x10100", "0x10110", "0x10101", "0x10111",
    "0x01000", "0x01010", "0x01001", "0x01011", "0x01100", "0x01110", "0x01101", "0x01111",
    "0x11000", "0x11010", "0x11001", "0x11011", "0x11100", "0x11110", "0x11101", "0x11111",
};
// clang-format on

enum Condition_Variable : int32_t { CV_HSR, CV_LSR, CV_M1, CV_M2, CV_PIN, CV_FLAG0, CV_FLAG1, CV_NONE };

// Rows of the other variables by value 0 and 1, standard then alternate; flag1 has no standard row.
constexpr uint32_t kHsrRows[2][8] = {
    {0, 0x0000000F, 0x00000010, 0x00000020, 0x00000040, 0x00000080, 0x00000100, 0x00000200},
    {0, 0x00000010, 0x0000000F, 0x0000000F, 0x00000010, 0x00000010, 0x00000020, 0x00000020},
};
// Indexed by table kind, variable and value; bit i stands for entry i. In a standard table m1 == 1
// reads 0xC0FF0C00, which selects the entries 10, 11, 16 to 23, 30 and 31. The hsr rows are
// placeholders, since hsr has its own table above.
constexpr uint32_t kRows[2][CV_NONE][2] = {
    {{0, 0},
     {0xFF000C00, 0x00FFF000},
     {0x3F00F000, 0xC0FF0C00},
     {0xCF0F0000, 0x30F0FC00},
     {0x03333003, 0x0CCCC00C},
     {0x55555405, 0xAAAAA80A},
     {0, 0}},
    {{0, 0},
     {0x000000C0, 0x00000000},
     {0x00FF00C0, 0xFF00FF00},
     {0x0000FFC0, 0xFFFF0000},
     {0x0F0F0F43, 0xF0F0F08C},
     {0x55555505, 0xAAAAAA0A},
     {0x33333300, 0xCCCCCC00}},
};

// Indexed by Condition_Variable, so the order must follow that enum. The text is used as a format
// with the constant as its one argument.
constexpr const char* kRangeTexts[CV_NONE] = {
    "constant value of %d out of range for condition 'hsr'",
    "constant value of %d out of range for condition 'channel.lsr'",
    "constant value of %d out of range for condition 'm1'",
    "constant value of %d out of range for condition 'm2'",
    "constant value of %d out of range for condition 'channel.pin'",
    "constant value of %d out of range for condition 'channel.flag0'",
    "constant value of %d out of range for condition 'channel.flag1'",
};

constexpr const char* kNoEvents =
    "no events (hsr, lsr, m1, m2) in entry condition set; this entry may yield unexpected results";
constexpr const char* kIllegalOperator =
    "Illegal operator found in entry condition expression; only ||, &&, !, == and != allowed";
constexpr const char* kCompareConstant = "entry condition must be compared to a constant";

// Entries chosen by hsr: the first ten in a standard table and the first six in an alternate one.
// ProcessEntryCondition uses these masks to check the order of the conditions.
constexpr uint32_t kStandardHsrEntries = 0x000003FF;
constexpr uint32_t kAlternateHsrEntries = 0x0000003F;
// Bits 8 to 27. ProcessEntryCondition tests them only for an alternate table.
constexpr uint32_t kMiddleEntries = 0x0FFFFF00;

// Declared apart from the definition to carry the format attribute, which lets the compiler check
// the arguments against the format: the format is parameter 5 and its values start at 6.
void Report(ParseHelper& helper, int32_t id, int32_t severity, const IntermediateNode* at, const char* format,
            ...) __attribute__((format(printf, 5, 6)));

void Report(ParseHelper& helper, int32_t id, int32_t severity, const IntermediateNode* at, const char* format,
            ...) {
    va_list arguments;
    va_start(arguments, format);
    helper.VReportMessage(id, at ? at->sourceFile : nullptr, severity, at ? at->line : 0, format, arguments);
    va_end(arguments);
}

// Passes a null node through as null, so callers can test the child alone.
IntermediateNode* Child(const IntermediateNode* node, int32_t index) {
    return node ? static_cast<IntermediateNode*>(node->GetChild(index)) : nullptr;
}

// The new node takes its raw type, position and source text from like, so that messages about a
// rewritten condition still point at the user's text. Without like the type is RT_S24 and no
// position is set.
IntermediateNode* NewNode(ParseHelper& helper, int32_t kind, const IntermediateNode* like) {
    IntermediateNode* node = helper.Nodes().New<IntermediateNode>(
        kind, like ? static_cast<int32_t>(like->rawType) : static_cast<int32_t>(RT_S24));
    if (like) {
        node->line = like->line;
        node->sourceFile = like->sourceFile;
        node->ShareSourceText(*like);
    }
    return node;
}

// Moves every child of from to to, in order.
void MoveChildren(IntermediateNode* from, IntermediateNode* to) {
    while (BaseNode* c = from->RemoveChild(0))
        to->AddChild(c);
}

// Tests only the shape of the node. A symbol with an unrelated name passes here and is refused
// later, when VariableOf does not know it.
bool IsVariableNode(const IntermediateNode* node) {
    return node &&
           (node->kind == IN_SYMBOL || node->kind == IN_MEMBER_REF_DOT || node->kind == IN_MEMBER_REF_PTR);
}

// Recognizes a condition variable by its exact name, either as a plain symbol or as a member of
// the channel structure. hsr, m1 and m2 have no member form. CV_NONE stands for everything else.
Condition_Variable VariableOf(const IntermediateNode* node) {
    struct Name {
        const char* symbol;
        const char* member;
        Condition_Variable variable;
    };
    static constexpr Name kNames[] = {
        {"hsr", nullptr, CV_HSR},         {"m1", nullptr, CV_M1},     {"m2", nullptr, CV_M2},
        {"__LSR__", "LSR", CV_LSR},       {"__PIN__", "PIN", CV_PIN}, {"__FLAG0__", "FLAG0", CV_FLAG0},
        {"__FLAG1__", "FLAG1", CV_FLAG1},
    };
    if (!node)
        return CV_NONE;
    if (node->kind == IN_SYMBOL) {
        const char* name = node->symbol ? node->symbol->m_name : nullptr;
        for (const Name& n : kNames)
            if (name && std::strcmp(name, n.symbol) == 0)
                return n.variable;
        return CV_NONE;
    }
    // For a member reference the name is looked up on its type record. The channel flag has to be
    // set there, so that a user's own member called PIN does not count.
    const SymbolType* member = node->type;
    if (!member || !member->m_isChannelField || !member->m_name)
        return CV_NONE;
    for (const Name& n : kNames)
        if (n.member && std::strcmp(member->m_name, n.member) == 0)
            return n.variable;
    return CV_NONE;
}

// ok is false when the condition cannot be used. event tells whether the condition needs one of
// hsr, lsr, m1 or m2 to occur, which an entry normally should.
struct Evaluation {
    bool ok = true;
    bool event = false;
};

// Works in two passes over the condition tree. Evaluate rewrites the tree in place, pushes
// negations down to the comparisons and stores a mask in each comparison; Mask then combines
// these. Mask is meaningful only after Evaluate returned ok, and it knows no negation.
class Condition_Evaluator {
public:
    Condition_Evaluator(ParseHelper& helper, bool alternate) : m_helper(helper), m_alternate(alternate) {}

    Evaluation Evaluate(IntermediateNode* node) {
        if (!node)
            return {false, false};
        if (IsVariableNode(node)) {
            // Alone, a variable asks for its value being set.
            IntermediateNode* variable = NewNode(m_helper, node->kind, node);
            // The node itself becomes a wrapper around "variable != 0", because its parent goes on
            // pointing at it. For m1 this gives m1 != 0, which Compare reads as m1 being 1. A bare
            // hsr is refused there, since 0 is outside its range.
            variable->symbol = node->symbol;
            variable->type = node->type;
            variable->value = node->value;
            variable->isLvalue = node->isLvalue;
            // The children must move before the test is added: Mask accepts a wrapper only with
            // exactly one child.
            MoveChildren(node, variable);
            IntermediateNode* zero = NewNode(m_helper, IN_CONST, node);
            IntermediateNode* test = NewNode(m_helper, IN_NOT_EQUALS_TEST, node);
            test->AddChild(variable);
            test->AddChild(zero);
            node->kind = IN_NO_OP;
            node->symbol = nullptr;
            node->type = nullptr;
            node->AddChild(test);
            return Evaluate(node);
        }
        switch (node->kind) {
        case IN_LOGICAL_NOT:
            return Negate(node);
        case IN_LOGICAL_AND:
        case IN_LOGICAL_OR:
        case IN_NO_OP:
        case IN_SEQUENCE_POINT:
            return Operands(node);
        case IN_EQUALS_TEST:
        case IN_NOT_EQUALS_TEST:
            return Compare(node);
        default:
            Report(m_helper, 941, CC_SEV_ERROR, node, "%s", kIllegalOperator);
            return {false, false};
        }
    }

    // AND intersects the entry sets and OR joins them. In a standard table m1 == 1 && m2 == 1
    // gives 0xC0FF0C00 & 0x30F0FC00 = 0x00F00C00, the entries 10, 11 and 20 to 23.
    uint32_t Mask(const IntermediateNode* node) {
        if (!node)
            return 0;
        switch (node->kind) {
        case IN_LOGICAL_AND:
            return Mask(Child(node, 0)) & Mask(Child(node, 1));
        case IN_LOGICAL_OR:
            return Mask(Child(node, 0)) | Mask(Child(node, 1));
        case IN_EQUALS_TEST:
        case IN_NOT_EQUALS_TEST:
            // For a comparison this is the mask that Compare left there, no longer an operand's
            // value.
            return static_cast<uint32_t>(node->value);
        case IN_NO_OP:
        case IN_SEQUENCE_POINT:
            if (node->CountChildren() == 1)
                return Mask(Child(node, 0));
            Report(m_helper, 941, CC_SEV_ERROR, node, "Invalid entry condition expression");
            return 0;
        default:
            Report(m_helper, 941, CC_SEV_ERROR, node, "%s", kIllegalOperator);
            return 0;
        }
    }

private:
    // Removes one negation by changing what is below it, then evaluates the changed node again.
    // The recursion ends at a comparison, so no logical negation is left for Mask after success.
    Evaluation Negate(IntermediateNode* node) {
        IntermediateNode* operand = Child(node, 0);
        if (IsVariableNode(operand)) {
            // !m1 turns into m1 == 0: the variable already is child 0, and the new constant
            // becomes child 1.
            node->kind = IN_EQUALS_TEST;
            node->AddChild(NewNode(m_helper, IN_CONST, node));
            return Evaluate(node);
        }
        if (operand && (operand->kind == IN_NO_OP || operand->kind == IN_SEQUENCE_POINT) &&
            operand->CountChildren() == 1) {
            // A wrapper of one operand negates through to it.
            node->RemoveChild(0);
            node->AddChild(operand->RemoveChild(0));
            return Evaluate(node);
        }
        if (!operand) {
            Report(m_helper, 947, CC_SEV_ERROR, node, "invalid ! (logical negation) in entry expression");
            return {false, false};
        }
        switch (operand->kind) {
        case IN_LOGICAL_NOT: {
            // The double negation stands for what it negates.
            node->RemoveChild(0);
            // If the inner negation has no operand, the wrapper stays empty, and its evaluation
            // then fails on the null child.
            IntermediateNode* inner = Child(operand, 0);
            if (inner)
                node->AddChild(operand->RemoveChild(0));
            node->kind = IN_NO_OP;
            return Evaluate(node);
        }
        case IN_LOGICAL_AND:
        case IN_LOGICAL_OR: {
            node->RemoveChild(0);
            // De Morgan's rule: !(a && b) becomes !a || !b, and the other way round. Each operand
            // gets a negation node of its own, which the evaluation below resolves in turn.
            node->kind = operand->kind == IN_LOGICAL_AND ? IN_LOGICAL_OR : IN_LOGICAL_AND;
            while (BaseNode* c = operand->RemoveChild(0)) {
                IntermediateNode* negation =
                    NewNode(m_helper, IN_LOGICAL_NOT, static_cast<IntermediateNode*>(c));
                negation->AddChild(c);
                node->AddChild(negation);
            }
            return Evaluate(node);
        }
        case IN_EQUALS_TEST:
        case IN_NOT_EQUALS_TEST:
            // Flipping the comparison is enough: !(m1 == 1) becomes m1 != 1. The former negation
            // node stays as a wrapper, so the parent's pointer remains valid.
            operand->kind = operand->kind == IN_EQUALS_TEST ? IN_NOT_EQUALS_TEST : IN_EQUALS_TEST;
            node->kind = IN_NO_OP;
            return Evaluate(node);
        default:
            Report(m_helper, 947, CC_SEV_ERROR, node, "invalid ! (logical negation) in entry expression");
            return {false, false};
        }
    }

    // Evaluates both operands before it looks at either result, so that errors on both sides are
    // reported in one run.
    Evaluation Operands(IntermediateNode* node) {
        Evaluation first = Evaluate(Child(node, 0));
        Evaluation second;
        const bool two = node->CountChildren() > 1;
        if (two)
            second = Evaluate(Child(node, 1));
        if (!first.ok || !second.ok)
            return {false, false};
        switch (node->kind) {
        case IN_LOGICAL_AND:
            // With AND one event is enough, since both sides have to hold for the entry.
            return {true, first.event || second.event};
        case IN_LOGICAL_OR:
            // With OR each side can select entries by itself, so each needs an event of its own.
            // Missing one is only a warning, and the condition stays usable.
            if (!first.event || !second.event) {
                Report(m_helper, 932, CC_SEV_WARNING, node, "%s", kNoEvents);
                return {true, false};
            }
            return {true, true};
        default:
            return {true, first.event};
        }
    }

    // Accepts the constant on either side, so 1 == m1 works like m1 == 1. Two variables or two
    // constants are refused. On success the node's value holds the mask of the entries it selects.
    Evaluation Compare(IntermediateNode* node) {
        IntermediateNode* left = Child(node, 0);
        IntermediateNode* right = Child(node, 1);
        IntermediateNode* variable = nullptr;
        IntermediateNode* constant = nullptr;
        if (IsVariableNode(left)) {
            if (!right || right->kind != IN_CONST) {
                Report(m_helper, 938, CC_SEV_ERROR, node, "%s", kCompareConstant);
                return {false, false};
            }
            variable = left;
            constant = right;
        } else if (IsVariableNode(right)) {
            if (!left || left->kind != IN_CONST) {
                Report(m_helper, 944, CC_SEV_ERROR, node, "%s", kCompareConstant);
                return {false, false};
            }
            variable = right;
            constant = left;
        } else {
            Report(m_helper, 941, CC_SEV_ERROR, node, "invalid entry condition found");
            return {false, false};
        }
        const Condition_Variable which = VariableOf(variable);
        if (which == CV_NONE) {
            Report(m_helper, 944, CC_SEV_ERROR, node, "unknown entry condition");
            return {false, false};
        }
        const int32_t c = constant->value;
        const bool equals = node->kind == IN_EQUALS_TEST;
        const int32_t t = m_alternate ? 1 : 0;
        uint32_t mask = 0;
        if (which == CV_HSR) {
            // hsr ranges from 1 to 7; a comparison with 0 is refused, so the first column of the
            // hsr rows is never read.
            if (c < 1 || c > 7) {
                Report(m_helper, 940, CC_SEV_ERROR, node, kRangeTexts[which], c);
                return {false, false};
            }
            if (equals) {
                mask = kHsrRows[t][c];
            } else {
                // Joins the rows of the other values. In a standard table hsr != 2 gives 0x3EF. In
                // an alternate table it gives 0x3F, because 2 and 3 share a row and 3 still
                // selects those entries.
                for (int32_t v = 1; v <= 7; ++v)
                    if (v != c)
                        mask |= kHsrRows[t][v];
            }
            node->value = static_cast<int32_t>(mask);
            return {true, true};
        }
        if (c < 0 || c > 1) {
            Report(m_helper, 940, CC_SEV_ERROR, node, kRangeTexts[which], c);
            return {false, false};
        }
        // Refused here because flag1 has no mask in a standard table; it would otherwise select no
        // entry at all.
        if (which == CV_FLAG1 && !m_alternate) {
            Report(m_helper, 932, CC_SEV_ERROR, node, "a standard entry table does not use flag1");
            return {false, false};
        }
        // With only two values, "not c" is the other one: m1 != 0 gives 1 and m1 != 1 gives 0.
        const int32_t value = equals ? c : 1 - c;
        node->value = static_cast<int32_t>(kRows[t][which][value]);
        // lsr, m1 and m2 are events only when asked to be 1; the pin and the flags merely describe
        // a state. hsr has returned above and counts as an event either way.
        const bool event = (which == CV_LSR || which == CV_M1 || which == CV_M2) && value == 1;
        return {true, event};
    }

    ParseHelper& m_helper;
    bool m_alternate;
};

// A thread begins at a label whose text contains the mark, at whatever position.
bool ContainsThreadMark(const IntermediateNode* node) {
    return node->kind == IN_LABEL_STATEMENT && node->LabelText() &&
           std::strstr(node->LabelText(), THREAD_LABEL_MARK) != nullptr;
}

// Calls of the library functions with these ids, in order, from the thread up to the next thread label.
void CollectCalls(const IntermediateNode* node, const IntermediateNode* start, int32_t first, int32_t second,
                  std::vector<int32_t>& calls, bool& stopped) {
    // stopped is shared through the whole recursion, so one thread label found deep in the tree
    // also ends the scan in the enclosing calls.
    if (!node || stopped)
        return;
    // The start node may itself carry a thread label; without this exception the scan would end
    // before it began.
    if (node != start && ContainsThreadMark(node)) {
        stopped = true;
        return;
    }
    // For a library call the raw type carries the id of the function, which is what goes into the
    // list.
    if (node->kind == IN_FUNCTION_CALL && (node->rawType == first || node->rawType == second))
        calls.push_back(node->rawType);
    for (const IntermediateNode* c = node->FirstChild(); c && !stopped; c = c->Next())
        CollectCalls(c, start, first, second, calls, stopped);
}

// Ids of the library functions that switch matches off or on and choose the preload; they are
// compared with the raw type of a call.
constexpr int32_t kMatchDisable = 35;
constexpr int32_t kMatchEnable = 36;
constexpr int32_t kPreloadLow = 38;
constexpr int32_t kPreloadHigh = 39;

// The finished record goes to the code generator, which writes its directives.
void HandToGenerator(ParseHelper& helper) {
    // Translates the table into the generator's own record, entry by entry at the same index, so
    // entry numbers stay the same on both sides.
    const Cc_Entry_Table_Record& table = helper.entryTables.Current();
    EntryTableRecord record;
    record.encoding = table.type;
    record.pinDirection = table.pinDirection;
    record.functionNumber = table.cfsr;
    record.className = table.className;
    record.tableName = table.tableName;
    for (size_t i = 0; i < table.entries.size(); ++i) {
        const Cc_Entry& e = table.entries[i];
        record.entries[i].match = e.matchesEnabled ? 1 : 0;
        record.entries[i].preload = e.preload;
        record.entries[i].label = e.thread;
        record.entries[i].line = e.line;
        // The record has room for one file name, so the first entry that knows its file decides.
        if (e.file && record.sourceFile.empty())
            record.sourceFile = e.file->name;
    }
    helper.Generator().WriteEntryTable(helper, helper.ObjectFile(), record);
}

// The functions that fill a table ask this first and do nothing when no valid slot is open.
bool InRange(const ParseHelper& helper) {
    const Cc_Entry_State& state = helper.entryTables;
    return state.current >= 0 && state.current < ENTRY_TABLE_LIMIT;
}

} // namespace

// A type other than alternate is treated as standard. An entry number out of range gives null, so
// callers that compare the text must stay within ENTRY_COUNT.
const char* ConditionSetName(int32_t type, int32_t entry) {
    if (entry < 0 || entry >= ENTRY_COUNT)
        return nullptr;
    return type == ENTRY_TABLE_ALTERNATE ? kAlternateNames[entry] : kStandardNames[entry];
}

// Must come before the table is described or filled. It clears the slot, so nothing survives from
// a table given up halfway. An index out of range leaves the current slot as it was.
void BeginEntryTable(ParseHelper& helper, int32_t index) {
    Cc_Entry_State& state = helper.entryTables;
    if (index < 0 || index >= ENTRY_TABLE_LIMIT)
        return;
    state.current = index;
    state.tables[static_cast<size_t>(index)] = Cc_Entry_Table_Record();
}

// Null names become empty ones. Both callers in this file pass -1 as cfsr when no function number
// is known.
void SetEntryTableInfo(ParseHelper& helper, const char* className, const char* tableName, int32_t type,
                       int32_t pinDirection, int32_t cfsr) {
    if (!InRange(helper))
        return;
    Cc_Entry_Table_Record& table = helper.entryTables.Current();
    table.className = className ? className : "";
    table.tableName = tableName ? tableName : "";
    table.type = type;
    table.pinDirection = pinDirection;
    table.cfsr = cfsr;
}

// Fills the one entry whose name equals the condition set exactly, taking the match and preload
// settings from the parameter types of the thread. An unknown or already filled set is reported
// and changes nothing.
void DefineEntryByConditionSet(ParseHelper& helper, const char* conditionSet, int32_t line,
                               const Symbol* thread) {
    if (!InRange(helper))
        return;
    Cc_Entry_Table_Record& table = helper.entryTables.Current();
    const char* text = conditionSet ? conditionSet : "";
    int32_t entry = -1;
    for (int32_t i = 0; i < ENTRY_COUNT && entry < 0; ++i)
        if (std::strcmp(ConditionSetName(table.type, i), text) == 0)
            entry = i;
    if (entry < 0) {
        helper.ReportMessage(944, nullptr, CC_SEV_ERROR, line, "invalid condition set %s found", text);
        return;
    }
    Cc_Entry& e = table.entries[static_cast<size_t>(entry)];
    if (e.defined) {
        helper.ReportMessage(934, nullptr, CC_SEV_ERROR, line, "condition set %s already covered", text);
        return;
    }
    e.defined = true;
    e.line = line;
    int32_t current = 0;
    // When no file is current, the last one read serves for the position.
    e.file = helper.PositionSource() ? helper.PositionSource()->CurrentFile(current) : nullptr;
    if (!e.file && helper.PositionSource())
        e.file = helper.PositionSource()->LastFile(current);
    e.thread = thread && thread->m_name ? thread->m_name : "";
    // These values remain for a thread without parameters: matches enabled and the preload left
    // open.
    e.matchesEnabled = true;
    e.preload = PRELOAD_UNSPECIFIED;
    const SymbolType* function = thread ? SkipTypedefs(thread->m_type) : nullptr;
    const SymbolType* first = function ? function->m_nextParameter : nullptr;
    if (first) {
        // The first parameter's type decides about matches and the second about the preload. Only
        // the exact "disabled" and "low" kinds switch; another type counts as enabled or high.
        e.matchesEnabled = UnderlyingTypeKind(first) != KIND_MATCHES_DISABLED;
        if (const SymbolType* second = first->m_nextParameter)
            e.preload = UnderlyingTypeKind(second) == KIND_PRELOAD_LOW ? PRELOAD_LOW : PRELOAD_HIGH;
    }
}

// Reports each missing entry by its number, so one run lists the whole gap.
void CheckEntryTableComplete(ParseHelper& helper) {
    if (!InRange(helper))
        return;
    const Cc_Entry_Table_Record& table = helper.entryTables.Current();
    for (int32_t i = 0; i < ENTRY_COUNT; ++i)
        if (!table.entries[static_cast<size_t>(i)].defined)
            helper.ReportMessage(942, nullptr, CC_SEV_ERROR, 0, "Entry vector %d not defined", i);
}

// Reads the items as pairs of a condition-set string and a thread. The first malformed pair ends
// the work before the count is raised, so the next table starts over in the same slot.
void ProcessEntryTableInitializer(ParseHelper& helper, Symbol* table,
                                  const std::vector<IntermediateNode*>& items, int32_t line) {
    if (!table || !table->m_type || items.empty())
        return;
    const Cc_Declaration_State& declared = helper.declarations;
    // The class that Class::table selected names the table when the symbol is not a mangled member.
    const SymbolType* selected = helper.lookup.selectedClass;
    // The name is copied before the selection is dropped, since it is still needed below.
    std::string selectedName = selected && selected->m_name ? selected->m_name : "";
    DropClassSelection(helper);
    // 0, 0 and -2 mean that the qualifier was not given. The error does not end the function, so
    // that mistakes in the entries are reported in the same run.
    if (declared.entryTableType == 0 || declared.pinDirection == 0 || declared.cfsrValue == -2)
        helper.ReportMessage(942, nullptr, CC_SEV_ERROR, line,
                             "entry table qualifiers are not fully defined");

    const char* name = table->m_name ? table->m_name : "";
    std::string className;
    std::string tableName;
    // Each buffer has room for the whole name with its terminator, as the split into class and
    // member is not known beforehand.
    const size_t size = std::strlen(name) + 1;
    std::unique_ptr<char[]> scope(new char[size]);
    std::unique_ptr<char[]> rest(new char[size]);
    if (Text::IsMangled(name) && Text::DemangleName(name, scope.get(), rest.get(), size, false) == 0) {
        className = scope.get();
        tableName = rest.get();
    } else {
        // Without a mangled name the class comes from the selection, or else the table's own name
        // serves for both.
        className = selectedName.empty() ? name : selectedName;
        tableName = name;
    }

    if (helper.declaring.function.entryTables >= ENTRY_TABLE_LIMIT) {
        helper.ReportMessage(946, nullptr, CC_SEV_ERROR, line,
                             "too many entry tables have been defined in this file");
        return;
    }
    BeginEntryTable(helper, helper.declaring.function.entryTables);
    // Any type other than alternate, including one that was not given, is built as a standard
    // table.
    const int32_t type =
        declared.entryTableType == ENTRY_TABLE_ALTERNATE ? ENTRY_TABLE_ALTERNATE : ENTRY_TABLE_STANDARD;
    SetEntryTableInfo(helper, className.c_str(), tableName.c_str(), type, declared.pinDirection,
                      declared.cfsrValue == -2 ? -1 : declared.cfsrValue);

    size_t i = 0;
    // Skips the markers that braces leave in the list and returns the next real item, or null at
    // the end.
    const auto next = [&]() -> IntermediateNode* {
        while (i < items.size() && items[i] &&
               (items[i]->kind == IN_INITIALIZER_LIST_START || items[i]->kind == IN_INITIALIZER_LIST_END))
            ++i;
        return i < items.size() ? items[i++] : nullptr;
    };
    while (IntermediateNode* condition = next()) {
        if (condition->kind != IN_CONST || condition->rawType != RT_CONST_CHAR_PTR) {
            helper.ReportMessage(944, condition->sourceFile, CC_SEV_ERROR, condition->line,
                                 "invalid entry vector condition set string");
            return;
        }
        IntermediateNode* vector = next();
        // A condition without a thread after it, as in a list with an odd number of items.
        if (!vector) {
            helper.ReportMessage(945, nullptr, CC_SEV_ERROR, 0, "invalid entry vector");
            return;
        }
        const Symbol* thread = vector->symbol;
        // A thread may appear as a plain name or in the form of a call; both have to carry a
        // function pointer type.
        const bool named = (vector->kind == IN_SYMBOL || vector->kind == IN_FUNCTION_CALL) &&
                           vector->rawType == RT_FUNCTION_PTR && thread && thread->m_type;
        const SymbolType* function = named ? SkipTypedefs(thread->m_type) : nullptr;
        // A plain function is refused: the return type has to be the eTPU thread kind, looked at
        // through typedefs.
        if (!function || function->m_kind != KIND_FUNCTION ||
            UnderlyingTypeKind(function->m_baseType) != KIND_ETPU_THREAD) {
            helper.ReportMessage(945, vector->sourceFile, CC_SEV_ERROR, vector->line, "invalid entry vector");
            return;
        }
        DefineEntryByConditionSet(helper, condition->LabelText() ? condition->LabelText() : "",
                                  condition->line, thread);
    }
    CheckEntryTableComplete(helper);
    HandToGenerator(helper);
    // Raised only after the generator has the table, which makes the slot permanent.
    ++helper.declaring.function.entryTables;
}

int32_t EntryTableCount(const ParseHelper& helper) {
    return helper.declaring.function.entryTables;
}

bool IsEtpuFunctionName(const ParseHelper& helper, const char* name) {
    return name && helper.pragmas.FindEtpuFunction(name) >= 0;
}

void BeginEtpuFunction(ParseHelper& helper, Symbol* function) {
    Cc_Entry_State& state = helper.entryTables;
    state.threads.clear();
    state.plainIfs = state.finalElses = state.ifElses = 0;
    state.functionRow = function && function->m_name ? helper.pragmas.FindEtpuFunction(function->m_name) : -1;
    helper.declaring.function.pragmaRow = state.functionRow;
}

int32_t IsStandardEntryTable(const ParseHelper& helper) {
    const int32_t row = helper.entryTables.functionRow;
    const auto& functions = helper.pragmas.etpuFunctions;
    if (row < 0 || static_cast<size_t>(row) >= functions.size())
        return 1;
    return functions[static_cast<size_t>(row)].tableType == 0 ? 0 : 1;
}

// Only an if at scope depth 1 of an eTPU function selects entries; one nested deeper is ordinary
// code.
bool InEntryConditionContext(const ParseHelper& helper) {
    return helper.declaring.etpuFunction && ScopeDepth(helper) == 1;
}

// The number is the count of threads recorded so far, so the label must be made before its thread
// is recorded. Two calls without a record between them give the same label.
std::string NextThreadLabel(const ParseHelper& helper) {
    const Symbol* function = helper.declaring.currentFunction;
    const char* name = function && function->m_name ? function->m_name : "";
    char label[1100];
    std::snprintf(label, sizeof label, THREAD_LABEL_FORMAT, name,
                  static_cast<int>(helper.entryTables.threads.size()));
    return label;
}

// A null condition marks the thread of a final else, which later takes the entries left over. The
// commands in the thread's code are scanned now, and only their outcome is stored.
void RecordThreadEntry(ParseHelper& helper, const std::string& label, IntermediateNode* condition,
                       int32_t line, const Cc_File_Ref* file, const IntermediateNode* thread) {
    Cc_Thread_Entry entry;
    entry.label = label;
    entry.condition = condition;
    entry.line = line;
    entry.file = file;
    entry.matchesEnabled = ScanThreadMatchSetting(helper, thread) != 0;
    entry.preload = ScanThreadPreload(helper, thread);
    helper.entryTables.threads.push_back(std::move(entry));
}

// Matches are enabled unless a command says otherwise, and the last command wins. A disable
// followed by an enable gives 1 and one warning, since each command after the first is reported.
int32_t ScanThreadMatchSetting(ParseHelper& helper, const IntermediateNode* thread) {
    std::vector<int32_t> calls;
    bool stopped = false;
    CollectCalls(thread, thread, kMatchDisable, kMatchEnable, calls, stopped);
    int32_t enabled = 1;
    for (size_t i = 0; i < calls.size(); ++i) {
        enabled = calls[i] == kMatchEnable ? 1 : 0;
        if (i > 0)
            helper.ReportMessage(930, nullptr, CC_SEV_WARNING, 0,
                                 enabled
                                     ? "too many enable/disable matches in thread commands found; matches "
                                       "enabled per last setting"
                                     : "too many enable/disable matches in thread commands found; matches "
                                       "disabled per last setting");
    }
    return enabled;
}

// Works like the match scan, but without a command the preload stays unspecified.
int32_t ScanThreadPreload(ParseHelper& helper, const IntermediateNode* thread) {
    std::vector<int32_t> calls;
    bool stopped = false;
    CollectCalls(thread, thread, kPreloadLow, kPreloadHigh, calls, stopped);
    int32_t preload = PRELOAD_UNSPECIFIED;
    for (size_t i = 0; i < calls.size(); ++i) {
        preload = calls[i] == kPreloadLow ? PRELOAD_LOW : PRELOAD_HIGH;
        if (i > 0)
            helper.ReportMessage(
                935, nullptr, CC_SEV_WARNING, 0,
                preload == PRELOAD_LOW
                    ? "too many preload_pXX() thread commands found; preload low per last setting"
                    : "too many preload_pXX() thread commands found; preload high per last setting");
    }
    return preload;
}

// Builds the table of a finished eTPU function from its recorded threads. False means that the
// limit on tables was reached and nothing was built; errors in single conditions are reported but
// still give true.
bool BuildFunctionEntryTable(ParseHelper& helper, const Symbol* function, int32_t line) {
    Cc_Entry_State& state = helper.entryTables;
    if (helper.declaring.function.entryTables >= ENTRY_TABLE_LIMIT) {
        helper.ReportMessage(946, nullptr, CC_SEV_ERROR, line,
                             "too many entry tables have been defined in this file");
        return false;
    }
    BeginEntryTable(helper, helper.declaring.function.entryTables);
    const char* name = function && function->m_name ? function->m_name : "";
    int32_t type = ENTRY_TABLE_STANDARD;
    int32_t pin = 0;
    int32_t cfsr = -1;
    const auto& functions = helper.pragmas.etpuFunctions;
    if (state.functionRow >= 0 && static_cast<size_t>(state.functionRow) < functions.size()) {
        const Cc_Etpu_Function& row = functions[static_cast<size_t>(state.functionRow)];
        type = row.tableType == 0 ? ENTRY_TABLE_ALTERNATE : ENTRY_TABLE_STANDARD;
        pin = row.etpdMode;
        cfsr = row.functionNumber;
    }
    SetEntryTableInfo(helper, name, name, type, pin, cfsr);
    // Goes from the last recorded thread to the first. The order matters because an entry stays
    // with the first thread that claims it. A thread without a condition takes everything still
    // free, so a condition handled after it would find no entry left.
    for (auto it = state.threads.rbegin(); it != state.threads.rend(); ++it) {
        if (it->condition)
            ProcessEntryCondition(helper, *it);
        else
            FillDefaultEntries(helper, *it);
    }
    CheckEntryTableComplete(helper);
    HandToGenerator(helper);
    ++helper.declaring.function.entryTables;
    return true;
}

// Gives the thread the entries its condition selects, apart from those already taken. Evaluation
// rewrites the condition tree, so this should run once for a thread.
void ProcessEntryCondition(ParseHelper& helper, const Cc_Thread_Entry& entry) {
    if (!InRange(helper))
        return;
    Cc_Entry_Table_Record& table = helper.entryTables.Current();
    const bool alternate = table.type == ENTRY_TABLE_ALTERNATE;
    Condition_Evaluator evaluator(helper, alternate);
    const Evaluation result = evaluator.Evaluate(entry.condition);
    if (!result.ok)
        return;
    if (!result.event)
        helper.ReportMessage(932, entry.file, CC_SEV_WARNING, entry.line, "%s", kNoEvents);
    const uint32_t mask = evaluator.Mask(entry.condition);
    // The parts can be valid and still exclude each other: m1 == 1 && m1 == 0 gives 0xC0FF0C00 &
    // 0x3F00F000 = 0 in a standard table.
    if (mask == 0) {
        helper.ReportMessage(941, entry.file, CC_SEV_ERROR, entry.line,
                             "Invalid entry condition expression - no entry vectors valid");
        return;
    }
    const uint32_t hsrEntries = alternate ? kAlternateHsrEntries : kStandardHsrEntries;
    // Tested before the flag below is updated, so a condition that covers both hsr and other
    // entries does not warn about itself.
    if ((mask & hsrEntries) && table.nonHsrSeen)
        helper.ReportMessage(
            933, entry.file, CC_SEV_WARNING, entry.line,
            "HSR condition expressions should come before other events in the if-else array; this "
            "entry may yield unexpected results");
    if (mask & ~hsrEntries)
        table.nonHsrSeen = true;
    if (alternate && (mask & kMiddleEntries))
        table.middleUsed = true;
    bool assigned = false;
    for (int32_t i = 0; i < ENTRY_COUNT; ++i) {
        Cc_Entry& e = table.entries[static_cast<size_t>(i)];
        // An entry claimed earlier is passed over without a message, which gives the if-else chain
        // its priority.
        if (!(mask & (1u << i)) || e.defined)
            continue;
        e.defined = true;
        e.thread = entry.label;
        e.matchesEnabled = entry.matchesEnabled;
        e.preload = entry.preload;
        e.line = entry.line;
        e.file = entry.file;
        assigned = true;
    }
    // An error only when nothing was left to claim, so the thread could never be entered. A
    // partial overlap is normal in a chain.
    if (!assigned)
        helper.ReportMessage(934, entry.file, CC_SEV_ERROR, entry.line,
                             "entries covered by these conditions previously covered");
}

// Gives the thread all entries that are still free, with no message if there are none. It has to
// come after the threads with conditions.
void FillDefaultEntries(ParseHelper& helper, const Cc_Thread_Entry& entry) {
    if (!InRange(helper))
        return;
    for (Cc_Entry& e : helper.entryTables.Current().entries) {
        if (e.defined)
            continue;
        e.defined = true;
        e.thread = entry.label;
        e.matchesEnabled = entry.matchesEnabled;
        e.preload = entry.preload;
        e.line = entry.line;
        e.file = entry.file;
    }
}

} // namespace cc
