/*
 * Models the types of debug symbols as a graph of nodes and answers three kinds of question about
 * it: what a kind code stands for, whether two graphs have the same structure, and how a type
 * reads as text. Nodes are joined by base, parameter and member links, while a separate next-type
 * link strings them into the list that DeleteTypeList frees. Comparison and printing both recurse
 * over the graph, which may contain cycles, so each carries a stack of what it is currently
 * inside. The stacks belong to a single call, and neither operation changes the nodes.
 */
#include "engine/debuginfo/SymbolType.h"

#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

namespace {

// Short names for the group bits, so that each row of the table below fits on one line.
constexpr uint16_t S = KG_SIGNED;
constexpr uint16_t U = KG_UNSIGNED;
constexpr uint16_t I = KG_INTEGER;
constexpr uint16_t B8 = KG_8BIT;
constexpr uint16_t B16 = KG_16BIT;
constexpr uint16_t B24 = KG_24BIT;
constexpr uint16_t B32 = KG_32BIT;
constexpr uint16_t F = KG_FLOAT;
constexpr uint16_t FR = KG_FRACT;

// Indexed directly by kind code, so a row must sit at the position equal to its code. The group
// tests know only what a row states: the 64-bit kinds are integers with no sign or width group,
// kinds 24 and 25 are fractional without a sign group, and the accum kinds have a sign group but
// no fractional one.
constexpr TypeKindRow g_kindTable[] = {
    {0, nullptr, 0},
    {1, "void", 0},
    {2, nullptr, U},
    {3, "bool", U | I},
    {4, "int8", S | I | B8},
    {5, "uint8", U | I | B8},
    {6, "int16", S | I | B16},
    {7, "uint16", U | I | B16},
    {8, "sint24", S | I | B24},
    {9, "uint24", U | I | B24},
    {10, "sint32", S | I | B32},
    {11, "uint32", U | I | B32},
    {12, "sint64", I},
    {13, "uint64", I},
    {14, nullptr, S | I | B8},
    {15, nullptr, U | I | B8},
    {16, "float", F},
    {17, "double", F},
    {18, "sfract8", S | FR},
    {19, "ufract8", U | FR},
    {20, "sfract16", S | FR},
    {21, "ufract16", U | FR},
    {22, "sfract24", S | FR},
    {23, "ufract24", U | FR},
    {24, "sfract32", FR},
    {25, "ufract32", FR},
    {26, "saccum8_7", S},
    {27, "uaccum8_8", U},
    {28, "saccum8_15", S},
    {29, "uaccum8_16", U},
    {30, nullptr, 0},
    {31, "pointer", 0},
    {32, "array", 0},
    {33, "struct", 0},
    {34, "union", 0},
    {35, nullptr, 0},
    {36, "enum", 0},
    {37, nullptr, 0},
    {38, nullptr, 0},
    {39, nullptr, 0},
    {40, "function", 0},
    {41, nullptr, 0},
    {42, nullptr, 0},
    {43, nullptr, 0},
    {44, nullptr, 0},
    {45, "label", 0},
    {46, nullptr, 0},
    {47, "eTPU class", 0},
    {48, "<_eTPU_thread>", 0},
    {49, "<_eTPU_fragment>", 0},
    {50, "_eTPU_matches_disabled", 0},
    {51, "_eTPU_matches_enabled", 0},
    {52, "_eTPU_preload_low", 0},
    {53, "_eTPU_preload_high", 0},
    {54, "_eTPU_entry_table", 0},
    {55, "<_eTPU_constant_table>", I | B24},
    {56, nullptr, 0},
    {57, "_Bool_bit_array", 0},
};

// Evaluated at compile time: a row that is missing, added or moved stops the build instead of
// shifting every lookup after it. The size test comes first because the loop would otherwise index
// past a table that is too short.
constexpr bool KindTableIsValid() {
    if (sizeof(g_kindTable) / sizeof(g_kindTable[0]) != TYPE_KIND_LAST + 1)
        return false;
    for (uint32_t i = 0; i <= TYPE_KIND_LAST; ++i)
        if (g_kindTable[i].code != i)
            return false;
    return true;
}
static_assert(KindTableIsValid(), "kind table rows out of place");

// A kind beyond the table belongs to no group, so the range test must come before the lookup.
bool InGroup(uint32_t kind, uint16_t group) {
    return kind <= TYPE_KIND_LAST && (g_kindTable[kind].groups & group);
}

// Pairs under comparison: meeting one again means the graphs agree along that cycle.
using PairStack = std::vector<std::pair<const SymbolType*, const SymbolType*>>;

// Declared ahead because the helpers below recurse back into it for base types, parameters and
// members.
bool SameType(const SymbolType* a, const SymbolType* b, bool attrs, int32_t pass, bool skipRet,
              PairStack& active);

// Compares the return type, then the parameters pairwise by position. It does not look at the
// kind, name or attributes of the two nodes themselves; that is left to the caller.
bool SameSignature(const SymbolType* a, const SymbolType* b, bool attrs, int32_t pass, bool skipRet,
                   PairStack& active) {
    if (a == nullptr && b == nullptr)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    // The flag travels with the recursion, so when return types are skipped, those of function
    // types nested in the parameters are skipped as well.
    if (!skipRet && !SameType(a->m_baseType, b->m_baseType, attrs, pass, skipRet, active))
        return false;
    // A parameter node stands for its parameter's type: two nodes are never the same object.
    auto parameterType = [](const SymbolType* p) { return p->m_kind == KIND_PARAMETER ? p->m_baseType : p; };
    const SymbolType* pa = a->m_nextParameter;
    const SymbolType* pb = b->m_nextParameter;
    for (; pa != nullptr && pb != nullptr; pa = pa->m_nextParameter, pb = pb->m_nextParameter)
        if (!SameType(parameterType(pa), parameterType(pb), attrs, pass, skipRet, active))
            return false;
    // Both lists must end together: (int16, int16) against (int16) leaves pa set and pb null,
    // which is a mismatch.
    return pa == nullptr && pb == nullptr;
}

bool BaseIsVoid(const SymbolType* t) {
    return t->m_baseType != nullptr && t->m_baseType->m_kind == KIND_VOID;
}

// Decides for two distinct, non-null nodes whose typedefs SameType has already removed and whose
// pair is already on the active stack. Calling it directly would lose the cycle protection.
bool SameKindAndContents(const SymbolType* a, const SymbolType* b, bool attrs, int32_t pass, bool skipRet,
                         PairStack& active) {
    const bool pointerAndArray = (a->m_kind == KIND_POINTER && b->m_kind == KIND_ARRAY) ||
                                 (a->m_kind == KIND_ARRAY && b->m_kind == KIND_POINTER);
    // An array and a pointer match when their element types do, whatever the array length. The
    // kinds of the two bases must already agree, so the rule further down that lets void match
    // everything does not apply here: pointer to void and array of int8 differ.
    if (pointerAndArray) {
        if (a->m_baseType == nullptr || b->m_baseType == nullptr ||
            a->m_baseType->m_kind != b->m_baseType->m_kind)
            return false;
        return SameType(a->m_baseType, b->m_baseType, attrs, pass, skipRet, active);
    }
    if (a->m_kind != b->m_kind)
        return false;
    // Below 30 the kind alone decides; names and sizes are not compared.
    if (a->m_kind < 30)
        return true;
    switch (a->m_kind) {
    case KIND_POINTER:
    case KIND_MEMBER:
        // A void base on either side matches every other base, so pointer to void equals pointer
        // to struct. The test reads the direct base, so a typedef of void does not count as void
        // here.
        if (BaseIsVoid(a) || BaseIsVoid(b))
            return true;
        return SameType(a->m_baseType, b->m_baseType, attrs, pass, skipRet, active);
    case KIND_ARRAY:
        // A length of -1 acts as unknown and matches every length: -1 against 10 goes on to
        // compare the elements, while 8 against 10 fails at once.
        if (a->m_length != -1 && b->m_length != -1 && a->m_length != b->m_length)
            return false;
        return SameType(a->m_baseType, b->m_baseType, attrs, pass, skipRet, active);
    case KIND_STRUCT:
    case KIND_UNION:
    case KIND_ENUM: {
        // Comparing sizes first is a cheap way out before the member walk. The names of the
        // struct, union or enum are not compared, and neither are the names or offsets of
        // KIND_MEMBER nodes, so two differently named structs with the same size and the same
        // sequence of member types are equal.
        if (a->m_size != b->m_size)
            return false;
        const SymbolType* ma = a->m_nextMember;
        const SymbolType* mb = b->m_nextMember;
        for (; ma != nullptr && mb != nullptr; ma = ma->m_nextMember, mb = mb->m_nextMember)
            if (!SameType(ma, mb, attrs, pass, skipRet, active))
                return false;
        return ma == nullptr && mb == nullptr;
    }
    case KIND_FUNCTION:
        return SameSignature(a, b, attrs, pass, skipRet, active);
    case KIND_LITERAL:
        // Enum literals, unlike struct members, must agree in both name and value. A literal
        // without a name matches no other node.
        return a->m_name != nullptr && b->m_name != nullptr && std::strcmp(a->m_name, b->m_name) == 0 &&
               a->m_literalValue == b->m_literalValue;
    case KIND_LABEL:
    case KIND_STRING:
    case KIND_MATCHES_DISABLED:
    case KIND_MATCHES_ENABLED:
    case KIND_PRELOAD_LOW:
    case KIND_PRELOAD_HIGH:
    case KIND_ENTRY_TABLE:
    case KIND_ETPU_THREAD:
    case KIND_ETPU_FRAGMENT:
    case KIND_CONSTANT_TABLE:
        return true;
    // The remaining kinds match only when both sides are the same node, which SameType has tested
    // before coming here.
    default:
        return false;
    }
}

bool SameType(const SymbolType* a, const SymbolType* b, bool attrs, int32_t pass, bool skipRet,
              PairStack& active) {
    // Typedefs are removed before anything is compared, so attributes set on a typedef node itself
    // play no part in the result.
    a = SymbolType::SkipTypedefs(a);
    b = SymbolType::SkipTypedefs(b);
    if (a == nullptr && b == nullptr)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    if (a == b)
        return true;
    if (attrs && (a->m_attribute1 != b->m_attribute1 || a->m_attribute2 != b->m_attribute2))
        return false;
    // Without this a struct holding a pointer to its own type would recurse forever. Comparing two
    // such structs A and B pushes (A, B); their pointer members lead back to (A, B), which is
    // taken as equal, and the remaining members decide the result.
    for (const auto& pair : active)
        if (pair.first == a && pair.second == b)
            return true;
    active.emplace_back(a, b);
    const bool same = SameKindAndContents(a, b, attrs, pass, skipRet, active);
    // Only pairs still being compared may stay on the stack. A finished pair that turned out
    // different would otherwise count as equal when met again.
    active.pop_back();
    return same;
}

void Spaces(std::ostream& os, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        os << ' ';
}

void NamePart(std::ostream& os, const SymbolType* t) {
    os << '<' << (t->m_name ? t->m_name : "") << '>';
}

void NameOrAnonymous(std::ostream& os, const SymbolType* t) {
    os << '<' << (t->m_name ? t->m_name : "ANONYMOUS") << '>';
}

// A node met again since the last member on the print path would print forever (cyclic typedefs or
// pointers); cycles through members end by the indent rule instead.
bool OnPrintPath(const std::vector<const SymbolType*>& path, const SymbolType* t) {
    // Searches from the newest node back, so the nearest member ends the search and nodes printed
    // before it may appear again.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if ((*it)->m_kind == KIND_MEMBER)
            return false;
        if (*it == t)
            return true;
    }
    return false;
}

// Settings of one Print call, handed unchanged through the whole recursion. Without expandMembers
// a struct, union or eTPU class is printed by name only.
struct PrintOptions {
    bool showSizes;
    bool multiLine;
    bool expandMembers;
};

void PrintType(std::ostream& os, const SymbolType* t, int32_t indent, const PrintOptions& opt,
               std::vector<const SymbolType*>& path);

// Prints the parameters and the return type itself through nested PrintType calls. PrintType
// therefore must not follow the base link of a function, or the return type would appear twice.
void PrintFunction(std::ostream& os, const SymbolType* t, int32_t indent, const PrintOptions& opt,
                   std::vector<const SymbolType*>& path) {
    if (t->m_name != nullptr)
        os << '<' << t->m_name << "> ";
    os << "function with parameter(s) of type ";
    if (opt.multiLine)
        os << '\n';
    if (t->m_nextParameter == nullptr) {
        if (opt.multiLine)
            Spaces(os, indent + 2);
        os << "<void>";
        if (opt.multiLine)
            os << '\n';
    }
    for (const SymbolType* p = t->m_nextParameter; p != nullptr; p = p->m_nextParameter) {
        // The list may hold parameter nodes, which are replaced by the type they wrap, or plain
        // type nodes, which are printed as they are.
        if (p->m_kind != KIND_PARAMETER) {
            PrintType(os, p, indent + 2, opt, path);
        } else if (p->m_baseType != nullptr) {
            PrintType(os, p->m_baseType, indent + 2, opt, path);
        } else {
            Spaces(os, indent + 2);
            os << "unknown param ";
        }
        if (!opt.multiLine)
            os << ", ";
    }
    if (opt.multiLine)
        Spaces(os, indent);
    else
        os << ' ';
    os << "and return type ";
    if (opt.multiLine)
        os << '\n';
    if (t->m_baseType != nullptr) {
        PrintType(os, t->m_baseType, indent + 2, opt, path);
    } else {
        Spaces(os, indent + 2);
        os << "<void>";
    }
}

// Writes the text of one node only. For kinds that lead on to another type it ends in words such
// as "to" or "of", and PrintType continues with the next node: an unnamed pointer to a type named
// int16 gives "<> pointer to " and then "<int16>". Struct members and function parts are the
// exception and are printed from here by recursion.
void PrintKindText(std::ostream& os, const SymbolType* t, int32_t indent, const PrintOptions& opt,
                   std::vector<const SymbolType*>& path) {
    switch (t->m_kind) {
    case KIND_BIT:
    case KIND_BOOL_BIT_ARRAY:
        NamePart(os, t);
        if (t->m_kind == KIND_BIT)
            os << " 1 bit at offset = " << t->m_offset;
        else
            os << " _Bool bit array length = " << t->m_length;
        if (opt.showSizes)
            os << " , unit size = " << t->m_size << " bytes";
        break;
    case KIND_POINTER:
        NamePart(os, t);
        os << " pointer ";
        if (opt.showSizes)
            os << "(size = " << t->m_size << ") ";
        os << "to ";
        break;
    case KIND_ARRAY:
        NamePart(os, t);
        os << " array of " << t->m_length;
        if (opt.showSizes)
            os << " (total size = " << t->m_size << ") ";
        os << "of ";
        break;
    case KIND_STRUCT:
    case KIND_UNION:
    case KIND_ETPU_CLASS:
        NameOrAnonymous(os, t);
        os << ' ';
        if (opt.showSizes)
            os << "of size " << t->m_size << ' ';
        os << (t->m_kind == KIND_ETPU_CLASS ? "eTPU class" : "struct/union");
        if (opt.expandMembers) {
            os << " of" << (opt.multiLine ? '\n' : ' ');
            for (const SymbolType* m = t->m_nextMember; m != nullptr; m = m->m_nextMember)
                PrintType(os, m, indent + 2, opt, path);
        } else if (opt.multiLine) {
            os << '\n';
        }
        break;
    case KIND_SUBRANGE:
        NamePart(os, t);
        os << " subrange from " << t->m_lowBound << " to " << t->m_highBound << " of ";
        break;
    case KIND_ENUM:
        NameOrAnonymous(os, t);
        os << " enumeration with literals: ";
        break;
    case KIND_TAG:
        NamePart(os, t);
        os << " tag of ";
        break;
    case KIND_SET:
        NamePart(os, t);
        os << " set of ";
        break;
    case KIND_TYPEDEF:
        NamePart(os, t);
        os << " type of ";
        break;
    case KIND_FUNCTION:
        PrintFunction(os, t, indent, opt, path);
        break;
    case KIND_MEMBER:
        NamePart(os, t);
        os << " is member at offset " << t->m_offset << " of type ";
        break;
    case KIND_BITFIELD:
        NameOrAnonymous(os, t);
        os << " is bitfield at offset " << t->m_offset << " of size " << t->m_size << " of type ";
        if (t->m_standalone)
            os << " (standalone)";
        break;
    case KIND_LITERAL:
        NamePart(os, t);
        os << " == " << t->m_literalValue << ", ";
        break;
    case KIND_ETPU_THREAD:
        os << "<_eTPU_thread>";
        break;
    case KIND_ETPU_FRAGMENT:
        os << "<_eTPU_fragment>";
        break;
    case KIND_CONSTANT_TABLE:
        os << "<_eTPU_constant_table>";
        break;
    default:
        NamePart(os, t);
        if (opt.showSizes)
            os << " - size = " << t->m_size;
        break;
    }
}

// Follows a chain of nodes in a loop and recurses only where the graph branches, at members and
// parameters. The indent is counted even when everything goes on one line, because the depth limit
// for members depends on it.
void PrintType(std::ostream& os, const SymbolType* t, int32_t indent, const PrintOptions& opt,
               std::vector<const SymbolType*>& path) {
    const size_t mark = path.size();
    // A node already on the path ends the output quietly, after the text that led to it.
    while (t != nullptr && !OnPrintPath(path, t)) {
        path.push_back(t);
        if (opt.multiLine)
            Spaces(os, indent);
        PrintKindText(os, t, indent, opt, path);
        if (opt.multiLine)
            os << '\n';
        // An enum steps into its literals, which then follow one another at the same indent: an
        // enum at indent 0 has all its literals at 2.
        if (t->m_kind == KIND_ENUM && t->m_nextMember != nullptr) {
            t = t->m_nextMember;
            indent += 2;
        } else if (t->m_kind == KIND_LITERAL && t->m_nextMember != nullptr) {
            t = t->m_nextMember;
        } else if (t->m_baseType != nullptr && t->m_kind != KIND_FUNCTION &&
                   !(t->m_kind == KIND_MEMBER && indent >= 20)) {
            t = t->m_baseType;
            indent += 2;
        } else {
            break;
        }
    }
    // Removes only what this call pushed, so that a type used by one parameter or member is still
    // printed in full for the next.
    path.resize(mark);
}

} // namespace

SymbolType::SymbolType(uint32_t kind) : m_kind(kind) {}

// Copies the node, not the graph: base, parameter and member links point to the same nodes as in
// the original, and only the attachment is cloned. The name is shared without ownership, so a copy
// must not be used after an original that owns the name is deleted. The copy is in no type list
// until it is linked into one, since taking over the next-type link would have two nodes lead into
// the same list.
SymbolType::SymbolType(const SymbolType& other)
    : m_kind(other.m_kind), m_baseType(other.m_baseType), m_pendingBase(other.m_pendingBase),
      m_nextParameter(other.m_nextParameter), m_pendingParameter(other.m_pendingParameter),
      m_nextMember(other.m_nextMember), m_pendingMember(other.m_pendingMember),
      m_attachment1(other.m_attachment1 ? other.m_attachment1->Clone() : nullptr), m_name(other.m_name),
      m_ownsName(0), m_size(other.m_size), m_offset(other.m_offset), m_lowBound(other.m_lowBound),
      m_highBound(other.m_highBound), m_length(other.m_length), m_literalValue(other.m_literalValue),
      m_builtIn(other.m_builtIn), m_internal(other.m_internal), m_standalone(other.m_standalone),
      m_reserved1(other.m_reserved1), m_reservedFlag1(other.m_reservedFlag1),
      m_reservedFlag2(other.m_reservedFlag2), m_reserved2(other.m_reserved2), m_reserved3(other.m_reserved3),
      m_reservedFlag3(other.m_reservedFlag3), m_attribute1(other.m_attribute1),
      m_attribute2(other.m_attribute2), m_nextType(nullptr), m_memberSymbol(other.m_memberSymbol),
      m_isNamedRegister(other.m_isNamedRegister), m_access(other.m_access),
      m_declarationLine(other.m_declarationLine), m_wordOffset(other.m_wordOffset),
      m_structStart(other.m_structStart), m_isStateSwitch(other.m_isStateSwitch),
      m_isChannelField(other.m_isChannelField), m_registerNumber(other.m_registerNumber),
      m_alignment(other.m_alignment) {}

// An owned name must come from new[]. Nodes reached through the base, parameter and member links
// are left alone, as several types may point to them.
SymbolType::~SymbolType() {
    if (m_ownsName)
        delete[] m_name;
}

// Starting at this node lets an empty list take the same path as a filled one. The node may bring
// a chain of its own, which stays attached, but it must not be in the list already: appending the
// current tail again would link it to itself, and every later walk would never end.
void SymbolType::AddParameter(SymbolType* node) {
    SymbolType* last = this;
    while (last->m_nextParameter != nullptr)
        last = last->m_nextParameter;
    last->m_nextParameter = node;
}

int32_t SymbolType::CountParameters() const {
    int32_t n = 0;
    for (const SymbolType* p = m_nextParameter; p != nullptr; p = p->m_nextParameter)
        ++n;
    return n;
}

// Works like AddParameter on the member links. After a copy both nodes share one member list, so
// appending through either changes both, unless the list was empty when the copy was made.
void SymbolType::AddMember(SymbolType* node) {
    SymbolType* last = this;
    while (last->m_nextMember != nullptr)
        last = last->m_nextMember;
    last->m_nextMember = node;
}

int32_t SymbolType::CountMembers() const {
    int32_t n = 0;
    for (const SymbolType* m = m_nextMember; m != nullptr; m = m->m_nextMember)
        ++n;
    return n;
}

// Returns the first match in list order. Unnamed members are passed over and their own contents
// are not searched.
SymbolType* SymbolType::FindMember(const char* name) const {
    if (name == nullptr)
        return nullptr;
    for (SymbolType* m = m_nextMember; m != nullptr; m = m->m_nextMember)
        if (m->m_name != nullptr && std::strcmp(m->m_name, name) == 0)
            return m;
    return nullptr;
}

const TypeKindRow* SymbolType::KindTable() {
    return g_kindTable;
}

// Null means either a code past the table or a row without a name, so callers must be ready for
// it.
const char* SymbolType::KindName(uint32_t kind) {
    return kind <= TYPE_KIND_LAST ? g_kindTable[kind].name : nullptr;
}

// The sign tests accept null and look only at the node given; a typedef is not followed to its
// base.
bool SymbolType::IsSignedKind(const SymbolType* type) {
    return type != nullptr && InGroup(type->m_kind, KG_SIGNED);
}
bool SymbolType::IsUnsignedKind(const SymbolType* type) {
    return type != nullptr && InGroup(type->m_kind, KG_UNSIGNED);
}
bool SymbolType::IsIntegerKind(uint32_t kind) {
    return InGroup(kind, KG_INTEGER);
}
bool SymbolType::Is8BitKind(uint32_t kind) {
    return InGroup(kind, KG_8BIT);
}
bool SymbolType::Is16BitKind(uint32_t kind) {
    return InGroup(kind, KG_16BIT);
}
bool SymbolType::Is24BitKind(uint32_t kind) {
    return InGroup(kind, KG_24BIT);
}
bool SymbolType::Is32BitKind(uint32_t kind) {
    return InGroup(kind, KG_32BIT);
}
bool SymbolType::IsFloatKind(uint32_t kind) {
    return InGroup(kind, KG_FLOAT);
}
bool SymbolType::IsFractKind(uint32_t kind) {
    return InGroup(kind, KG_FRACT);
}

// Gives the first node that is not a typedef, or null when the chain ends without one. For a
// looping chain it returns a node that is still a typedef, so callers cannot rely on the result
// being resolved. With A to B and back to A, the first step reaches B and the second reaches A
// while slow moves to B; the walk goes on until both meet.
const SymbolType* SymbolType::SkipTypedefs(const SymbolType* type) {
    // The slow pointer trails at half speed; meeting it means the chain loops.
    const SymbolType* slow = type;
    bool moveSlow = false;
    while (type != nullptr && type->m_kind == KIND_TYPEDEF) {
        type = type->m_baseType;
        if (moveSlow)
            slow = slow->m_baseType;
        moveSlow = !moveSlow;
        if (type == slow)
            return type;
    }
    return type;
}

// Two nulls count as the same type, a null and a node do not. Each query starts with an empty
// stack, so no assumption carries over from an earlier one.
bool SymbolType::IsSameType(const SymbolType* a, const SymbolType* b, bool compareAttributes,
                            int32_t passThrough, bool skipReturnType) {
    PairStack active;
    return SameType(a, b, compareAttributes, passThrough, skipReturnType, active);
}

// Expects the function nodes themselves: typedefs and pointers around the two arguments are not
// removed, though those inside the signature are handled by SameType.
bool SymbolType::IsSameSignature(const SymbolType* a, const SymbolType* b, bool compareAttributes,
                                 int32_t passThrough, bool skipReturnType) {
    PairStack active;
    return SameSignature(a, b, compareAttributes, passThrough, skipReturnType, active);
}

void SymbolType::Print(std::ostream& os, int32_t indent, bool showSizes, bool multiLine,
                       bool expandMembers) const {
    // The stream may arrive in hex mode, so sizes and offsets are forced to decimal and the
    // caller's format is put back afterwards.
    const std::ios_base::fmtflags flags = os.flags();
    os << std::dec;
    std::vector<const SymbolType*> path;
    PrintType(os, this, indent, PrintOptions{showSizes, multiLine, expandMembers}, path);
    os.flags(flags);
}

// Frees the nodes linked by next-type and nothing they merely point to. Every pointer into the
// list is invalid afterwards, including links from types kept elsewhere. A null head does nothing.
void DeleteTypeList(SymbolType* head) {
    while (head != nullptr) {
        // The link must be read before the delete, since it is part of the node being freed.
        SymbolType* next = head->m_nextType;
        delete head;
        head = next;
    }
}
