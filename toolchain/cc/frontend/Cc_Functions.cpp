/*
 * Turns the parser's function steps into symbols, scope blocks and intermediate nodes. The head of
 * a definition sets currentFunction and settles whether it is a thread, an eTPU function or an
 * ordinary one. Opening a block pushes a marker on the statement stack, closing it pops back to
 * that marker and forms a compound, and the end of the definition queues a function node and
 * passes the block tree on. The steps share helper.declaring and helper.lookup, which the end step
 * resets, so they must arrive in source order with blocks properly nested.
 */
#include "toolchain/cc/frontend/Cc_Functions.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "common/Text.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Classes.h"
#include "toolchain/cc/frontend/Cc_Declarations.h"
#include "toolchain/cc/frontend/Cc_Declare_Symbol.h"
#include "toolchain/cc/frontend/Cc_Entry_Tables.h"
#include "toolchain/cc/frontend/Cc_Front_End.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Node_Access.h"
#include "toolchain/cc/frontend/Cc_Parser.h"
#include "toolchain/cc/frontend/Cc_Scanner.h"
#include "toolchain/cc/frontend/Cc_Storage.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace cc {

namespace {

// Shared by the demangling buffers and the block names. SplitClassMember passes one size for two
// buffers, so both must keep this length.
constexpr size_t kMangledSize = 1024;

const char* kThreadParameters =
    "eTPU_thread functions take only an _eTPU_matches_disabled or _eTPU_matches_enabled type parameter, or "
    "_eTPU_matches_disabled/_eTPU_matches_enabled and _eTPU_preload_low/_eTPU_preload_high parameters";

// The text must not be null, which is why callers put "" in place of a missing name. The copy
// comes from new[] and belongs to whoever receives it.
char* CopyText(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// The attribute lets the compiler check the arguments against the format: the format is parameter
// 5 and its values start at 6. It sits on a separate declaration because GCC does not accept it
// after the declarator of a definition.
void Report(ParseHelper& helper, int32_t id, int32_t severity, int32_t line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

void Report(ParseHelper& helper, int32_t id, int32_t severity, int32_t line, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    helper.VReportMessage(id, nullptr, severity, line, format, arguments);
    va_end(arguments);
}

// Gives the node the text, line and file of one position taken earlier, so several nodes stamped
// from the same Here agree.
void Stamp(IntermediateNode* node, const Here& here) {
    node->SetSourceText(here.text);
    node->line = here.line;
    node->sourceFile = here.file;
}

// The identifier a declarator declares, or null.
const char* DeclaratorName(const ParseNode* node) {
    // Walks down one child per turn: the last child of a plain declarator, child 1 of a class
    // member definition, child 0 of a function or array part. A missing child ends the loop with
    // null, and the depth limit bounds the walk.
    for (int32_t depth = 0; node && depth < 100000; ++depth) {
        switch (node->kind) {
        case PN_IDENTIFIER:
            return node->Text();
        case PN_declarator:
            node = ChildAt(node, ChildCount(node) - 1);
            break;
        case PN_etpu_class_member_definition:
            node = ChildAt(node, 1);
            break;
        case PN_function_declarator:
        case PN_array_declarator:
            node = ChildAt(node, 0);
            break;
        default:
            return nullptr;
        }
    }
    return nullptr;
}

// The function declarator of a definition's declarator: the outermost function part.
const ParseNode* FunctionDeclarator(const ParseNode* node) {
    // Only the class member wrapper is looked through. A PN_declarator around the function part
    // gives null, so ThreadShapeWritten then answers false.
    if (node && node->kind == PN_etpu_class_member_definition)
        node = ChildAt(node, 1);
    return node && node->kind == PN_function_declarator ? node : nullptr;
}

bool IsMatchesSpecifier(const ParseNode* s) {
    return s && (s->kind == PN_eTPU_matches_disabled || s->kind == PN_eTPU_matches_enabled);
}

bool IsPreloadSpecifier(const ParseNode* s) {
    return s && (s->kind == PN_eTPU_preload_low || s->kind == PN_eTPU_preload_high);
}

// The thread's declarator as written: the name and one matches specifier, or a matches and a
// preload specifier, each parameter's specifiers a single specifier rather than a list.
bool ThreadShapeWritten(const ParseNode* declarator) {
    const ParseNode* function = FunctionDeclarator(declarator);
    // Two children means a name and a parameter part; a declarator without parameters fails here.
    if (!function || ChildCount(function) != 2)
        return false;
    const ParseNode* list = ChildAt(function, 1);
    // A single parameter hangs directly under the function part, without a list node around it, so
    // it needs its own test.
    if (list && list->kind == PN_parameter)
        return IsMatchesSpecifier(ChildAt(list, 0));
    if (!list || list->kind != PN_parameter_list || ChildCount(list) != 2)
        return false;
    const ParseNode* first = ChildAt(list, 0);
    const ParseNode* second = ChildAt(list, 1);
    return first && first->kind == PN_parameter && second && second->kind == PN_parameter &&
           IsMatchesSpecifier(ChildAt(first, 0)) && IsPreloadSpecifier(ChildAt(second, 0));
}

// The parameter kinds alone, which the declarator's conversion checked already (and reported).
bool ThreadKindsValid(const SymbolType* function) {
    // Follows the m_nextParameter chain and accepts a matches kind alone or a matches kind
    // followed by a preload kind; a third parameter fails.
    function = SkipTypedefs(function);
    if (!function || function->m_kind != KIND_FUNCTION)
        return false;
    const SymbolType* first = function->m_nextParameter;
    if (!first)
        return false;
    const uint32_t k1 = UnderlyingTypeKind(first);
    if (k1 != KIND_MATCHES_DISABLED && k1 != KIND_MATCHES_ENABLED)
        return false;
    const SymbolType* second = first->m_nextParameter;
    if (!second)
        return true;
    const uint32_t k2 = UnderlyingTypeKind(second);
    return (k2 == KIND_PRELOAD_LOW || k2 == KIND_PRELOAD_HIGH) && !second->m_nextParameter;
}

// A class member's symbol name split into the class (found by tag) and the member entry.
bool SplitClassMember(ParseHelper& helper, const char* name, SymbolType*& cls, SymbolType*& member) {
    // False means the name is not a class member's at all. True with a null cls means it is
    // mangled but its scope names no eTPU class, which BeginFunctionDefinition reports as a bad
    // declarator. The member can be null even when the class was found.
    cls = nullptr;
    member = nullptr;
    char scope[kMangledSize];
    char rest[kMangledSize];
    if (!name || !Text::IsMangled(name) || Text::DemangleName(name, scope, rest, sizeof scope, true) != 0)
        return false;
    SymbolType* found = LookupIdentifier(scope, helper, CC_NS_TAGS);
    if (!found || found->m_kind != KIND_ETPU_CLASS)
        return true;
    cls = found;
    member = found->FindMember(rest);
    return true;
}

bool Differs(const SymbolType* earlier, const SymbolType* now) {
    // A missing type on either side counts as no difference, so a first definition with nothing
    // declared before it draws no mismatch error.
    return earlier && now && earlier != now && !SymbolType::IsSameType(earlier, now, true, 1, false);
}

SymbolType* ReturnType(const Symbol* function) {
    const SymbolType* t = function ? SkipTypedefs(function->m_type) : nullptr;
    return t && t->m_kind == KIND_FUNCTION ? t->m_baseType : nullptr;
}

// Takes the block into the source file's list of function blocks.
void HandOver(ParseHelper& helper, ScopeBlock* block) {
    auto& owned = helper.declaring.function.blocks;
    for (auto it = owned.begin(); it != owned.end(); ++it) {
        if (it->get() != block)
            continue;
        // The release must come before the erase: erasing an owning pointer would free the block
        // that the table is about to receive. A block that is not in the list is left alone.
        it->release();
        owned.erase(it);
        SymbolTable* table =
            helper.CurrentTable() ? helper.CurrentTable() : helper.Symbols().GetGlobalTable();
        table->AddScope(block);
        return;
    }
}

Symbol* FindStackBase(ScopeBlock* block) {
    // Entries without a type and labels are passed over, so a label that happens to carry the
    // stack base's name is not taken for it.
    auto usable = [](Symbol* s) { return s && s->m_type && UnderlyingTypeKind(s->m_type) != KIND_LABEL; };
    for (Symbol* list : {block->m_parameters, block->m_locals, block->m_statics})
        for (Symbol* s = list; s; s = s->m_next)
            if (s->m_name && std::strcmp(s->m_name, STACKBASE_NAME) == 0 && usable(s))
                return s;
    // Labels are kept on the outermost block, so that list is searched there whatever block was
    // passed in.
    for (Symbol* s = block->GetOutermost()->m_labels; s; s = s->m_next)
        if (s->m_name && std::strcmp(s->m_name, STACKBASE_NAME) == 0 && usable(s))
            return s;
    return nullptr;
}

bool IsNoReturnKind(uint32_t kind) {
    // Functions returning these kinds may run off their end, so CloseBlock gives them no warning
    // about a missing return.
    return kind == KIND_VOID || kind == KIND_ETPU_THREAD || kind == KIND_ETPU_FRAGMENT;
}

} // namespace

bool ReturnValueType(const SymbolType* returnType, int32_t& value) {
    const SymbolType* t = SkipTypedefs(returnType);
    // Set first, so on a false result the caller holds 0; EndFunctionDefinition stores that in
    // rawType even after it has reported the error.
    value = 0;
    if (!t)
        return false;
    switch (t->m_kind) {
    case KIND_VOID:
        value = RT_VOID;
        return true;
    case KIND_BIT:
    case KIND_BOOLEAN:
        value = RT_BOOL;
        return true;
    case KIND_SINT8:
    case KIND_SCHAR:
        value = RT_S8;
        return true;
    case KIND_UINT8:
    case KIND_UCHAR:
        value = RT_U8;
        return true;
    case KIND_SINT16:
        value = RT_S16;
        return true;
    case KIND_UINT16:
        value = RT_U16;
        return true;
    case KIND_SINT24:
        value = RT_S24;
        return true;
    case KIND_UINT24:
        value = RT_U24;
        return true;
    case KIND_SINT32:
        value = RT_S32;
        return true;
    case KIND_UINT32:
        value = RT_U32;
        return true;
    case KIND_SFRACT8:
        value = RT_SFRACT8;
        return true;
    case KIND_UFRACT8:
        value = RT_UFRACT8;
        return true;
    case KIND_SFRACT16:
        value = RT_SFRACT16;
        return true;
    case KIND_UFRACT16:
        value = RT_UFRACT16;
        return true;
    case KIND_SFRACT24:
        value = RT_SFRACT24;
        return true;
    case KIND_UFRACT24:
        value = RT_UFRACT24;
        return true;
    case KIND_POINTER:
        value = RT_POINTER;
        return true;
    case KIND_STRUCT:
    case KIND_UNION:
        value = RT_STRUCT_UNION;
        return true;
    case KIND_ETPU_THREAD:
        value = RT_ETPU_THREAD;
        return true;
    case KIND_ETPU_FRAGMENT:
        value = RT_ETPU_FRAGMENT;
        return true;
    case KIND_ENUM:
        // An enum is returned as the signed type of its size: 1 gives RT_S8, 2 gives RT_S16, 4
        // gives RT_S32, and any other size, 3 included, gives RT_S24.
        value = t->m_size == 1 ? RT_S8 : t->m_size == 2 ? RT_S16 : t->m_size == 4 ? RT_S32 : RT_S24;
        return true;
    default:
        return false;
    }
}

void NoteFunctionDeclarator(ParseHelper& helper, ParseNode* declarator) {
    // Inside a body nothing is noted. Outside, each closed function declarator replaces the one
    // before, so the last one closed ahead of the body is what EndFunctionDefinition finds. The
    // note is taken now because the scanner will stand at the closing brace by then.
    if (helper.declaring.currentFunction)
        return;
    const Here here = Current(helper);
    IntermediateNode* node = helper.Nodes().New<IntermediateNode>(IN_FUNCTION);
    node->SetSourceText(here.text);
    node->line = declarator ? declarator->line : here.line;
    node->sourceFile = here.file;
    helper.declaring.function.pendingFunction = node;
}

void BeginFunctionDefinition(ParseHelper& helper, ParseNode* function, bool implicitInt) {
    Cc_Declare_State& state = helper.declaring;
    Cc_Function_State& functions = state.function;
    // Records where the body's nodes and initializer requests begin and how many errors there
    // were. DropBody later cuts back to these marks, so they must be taken before the head creates
    // anything.
    functions.bodyMarked = true;
    functions.bodyStart = helper.Nodes().Here();
    functions.errorsAtBody = helper.messages.errors;
    functions.initializersAtBody = helper.declarations.initializerRequests.size();
    ParseNode* specifiers = ChildAt(function, 0);
    ParseNode* declarator = ChildAt(function, 1);
    // This and the other early returns below leave currentFunction unset. OpenBlock then opens no
    // block, and EndFunctionDefinition finds no scope and reports 250.
    if (!specifiers) {
        Report(helper, 331, CC_SEV_ERROR, function ? function->line : 0,
               "function definition has no return type");
        return;
    }
    auto& specs = helper.declarations.declSpecs;
    if (specs.empty())
        return;
    // A copy rather than a reference, so changes to the specifier stack while the declarator is
    // processed do not reach it.
    const Cc_DeclSpec spec = specs.back();
    if (!spec.baseType)
        return;
    const int32_t line = declarator ? declarator->line : function->line;
    const char* declaredName = DeclaratorName(declarator);

    // What stood for the function before: the class member's, or the earlier global declaration's.
    SymbolType* cls = helper.lookup.selectedClass;
    // Both are needed, the member form of the declarator and a selected class; otherwise the
    // definition is declared like a global function.
    const bool asMember = declarator && declarator->kind == PN_etpu_class_member_definition && cls;
    Symbol* symbol = nullptr;
    SymbolType* type = spec.baseType;
    const SymbolType* earlierType = nullptr;
    if (asMember) {
        Cc_Declarator_Info info;
        // A member is not declared anew. Its type comes from this declarator and its symbol from
        // the class, so a name the class does not declare leaves symbol null and ends in the error
        // below.
        type = DeclaratorToType(helper, declarator, spec.baseType, false, false, false, info);
        if (type && info.name)
            if (Symbol* member = FindClassMemberFunction(cls, info.name.get())) {
                symbol = member;
                earlierType = member->m_type;
            }
    } else {
        // Fetched before DeclareSymbol, so earlierType is the type that stood before this
        // definition and the 332 check has something to compare with.
        if (Symbol* prior = declaredName ? FindFunctionDeclaration(helper, declaredName) : nullptr)
            earlierType = prior->m_type;
        symbol = DeclareSymbol(helper, spec.namedRegister, declarator, type, spec.typedefFlag,
                               spec.storageClass, spec.engineFlag, false, false);
    }
    // For a member the type just converted is checked, since the symbol still carries the one the
    // class declared.
    const SymbolType* declared = symbol ? SkipTypedefs(asMember ? type : symbol->m_type) : nullptr;
    if (!declared || declared->m_kind != KIND_FUNCTION) {
        // A head with no specifiers whose declarator is no function reads like an unknown type
        // name, so it gets that message instead of the one about the declarator.
        if (implicitInt) {
            if (declaredName)
                Report(helper, 311, CC_SEV_ERROR, line, "unknown (type) identifier '%s' encountered",
                       declaredName);
            else
                Report(helper, 311, CC_SEV_ERROR, line, "unknown (type) identifier encountered");
        } else {
            Report(helper, 330, CC_SEV_ERROR, line, "bad function declarator");
        }
        return;
    }
    // The constness is dropped because the eTPU function case below replaces the return type in
    // place.
    SymbolType* definitionType = const_cast<SymbolType*>(declared);

    symbol->m_location = 0;
    const uint32_t returnKind = UnderlyingTypeKind(definitionType->m_baseType);
    // This error and the two checks after it do not stop the head; the body is still processed.
    if (returnKind == KIND_FUNCTION || returnKind == KIND_ARRAY)
        Report(helper, 335, CC_SEV_ERROR, line, "invalid function return type");
    if (spec.storageClass != CC_SC_NONE && spec.storageClass != CC_SC_STATIC)
        Report(helper, 331, CC_SEV_ERROR, line, "invalid storage class for return value");
    if (implicitInt)
        Report(helper, 340, CC_SEV_WARNING, 0,
               "function defined with no return type, using K&R default of \"int\"");
    // Cleared before the cases split; only the eTPU function case sets it again.
    state.etpuFunction = false;

    const char* name = symbol->m_name ? symbol->m_name : "";
    SymbolType* memberClass = nullptr;
    SymbolType* memberEntry = nullptr;
    const bool mangled = SplitClassMember(helper, name, memberClass, memberEntry);
    Symbol* found = nullptr;

    // The kind of the specifiers decides this case, not the return type the declarator built from
    // them.
    if (UnderlyingTypeKind(spec.baseType) == KIND_ETPU_THREAD) {
        // A thread.
        if (mangled) {
            if (!memberClass) {
                Report(helper, 330, CC_SEV_ERROR, line, "bad function declarator");
                return;
            }
            // When the class's entry holds this very symbol, the type written in the class is the
            // one to compare with.
            if (memberEntry && memberEntry->m_memberSymbol == symbol)
                earlierType = memberEntry->m_baseType ? memberEntry->m_baseType : earlierType;
        } else if (CheckGlobalNameConflict(helper, name, declarator, found) != 0) {
            return;
        }
        // The written form is checked only when the kinds are right. Wrong kinds were reported
        // during conversion, and a second message for the same parameters is avoided.
        if (ThreadKindsValid(definitionType) && !ThreadShapeWritten(declarator))
            Report(helper, 981, CC_SEV_ERROR, line, "%s", kThreadParameters);
        // Set before the mismatch check, so a definition that disagrees with its declaration still
        // gets its body processed.
        state.currentFunction = symbol;
        if (Differs(earlierType, definitionType))
            Report(helper, 332, CC_SEV_ERROR, line,
                   "previous declaration of function %s does not match this definition", name);
        function->symbol = symbol;
        // The symbol and class travel on the parse node; EndFunctionDefinition reads them back
        // from there.
        function->symbolType = memberClass;
        // Only threadFunction is set here. The channel frame, the implicit return and the entry
        // table need etpuFunction as well, so a plain thread gets none of them here.
        state.threadFunction = true;
        symbol->m_declarationOnly = 0;
        helper.lookup.functionIndex.Add(name, symbol);
        return;
    }
    if (mangled && !memberClass) {
        Report(helper, 330, CC_SEV_ERROR, line, "bad function declarator");
        return;
    }
    // Only a name outside any class can match. A member with the same plain name falls through to
    // the ordinary case.
    if (!mangled && state.etpuFunctionNames.count(name)) {
        // An eTPU function: a thread of its own with the channel frame as its data.
        if (UnderlyingTypeKind(definitionType->m_baseType) != KIND_ETPU_THREAD) {
            // The written return type gives way to a thread type. A listed function written as
            // void f() therefore ends with RT_ETPU_THREAD in its node, and one written with an int
            // return gets no missing-return warning.
            SymbolType* thread = helper.declarations.NewType(KIND_ETPU_THREAD, 0);
            thread->m_name = "_eTPU_thread";
            definitionType->m_baseType = thread;
        }
        symbol->m_declarationOnly = 0;
        state.currentFunction = symbol;
        // The frame of the previous eTPU function must be gone before BeginEtpuFunction runs and
        // OpenBlock starts adding this one's parameters.
        ClearChannelFrame(helper);
        function->symbol = symbol;
        function->symbolType = nullptr;
        state.function.pragmaRow = -1;
        BeginEtpuFunction(helper, symbol);
        state.etpuFunction = true;
        state.threadFunction = true;
        helper.lookup.functionIndex.Add(name, symbol);
        return;
    }
    if (!mangled && CheckGlobalNameConflict(helper, name, declarator, found) != 0)
        return;
    // Reached by ordinary functions and by class methods alike, whatever storage class was
    // written.
    symbol->m_isStatic = 1;
    state.currentFunction = symbol;
    if (Differs(earlierType, definitionType))
        Report(helper, 332, CC_SEV_ERROR, line,
               "previous declaration of function %s does not match this definition", name);
    function->symbol = symbol;
    function->symbolType = memberClass;
    state.threadFunction = false;
    symbol->m_declarationOnly = 0;
    helper.lookup.functionIndex.Add(name, symbol);
}

namespace {

// Text::MangleName of the function and SCOPE_BLOCK_FORMAT's part, put together by hand: a block
// opens for every compound statement.
void BlockName(const char* function, int number, char (&name)[kMangledSize]) {
    constexpr std::string_view kMark = "_OV613E_";
    constexpr std::string_view kPart = "SCOPEBLOCK_";
    // Ties the text built by hand to the format macro: if the macro changes, the build stops here
    // instead of producing names that differ.
    static_assert(std::string_view(SCOPE_BLOCK_FORMAT) == "SCOPEBLOCK_%d", "block names changed");
    const std::string_view scope = function ? function : "";
    char digits[16];
    // An int needs at most 11 characters, so 16 are enough and the conversion cannot run out of
    // room.
    const size_t count =
        static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
    // The 11 stands for the leading underscore, the 8 characters of kMark, the closing underscore
    // and the terminator. With a one-digit number the longest function name that fits has 1024 -
    // 11 - 1 - 11 = 1001 characters; a longer one gives an empty block name.
    if (sizeof name < scope.size() + kPart.size() + count + 11) {
        name[0] = '\0';
        return;
    }
    // Function f and number 3 give _f_OV613E_SCOPEBLOCK_3_.
    char* p = name;
    *p++ = '_';
    p = std::copy(scope.begin(), scope.end(), p);
    p = std::copy(kMark.begin(), kMark.end(), p);
    p = std::copy(kPart.begin(), kPart.end(), p);
    p = std::copy(digits, digits + count, p);
    *p++ = '_';
    *p = '\0';
}

} // namespace

void OpenBlock(ParseHelper& helper, ParseNode* block) {
    (void)block;
    Cc_Declare_State& state = helper.declaring;
    Symbol* function = state.currentFunction;
    // No head was accepted, so there is no function to hang a block on.
    if (!function)
        return;
    Cc_Function_State& functions = state.function;
    auto* opened = new ScopeBlock();
    char name[kMangledSize];
    BlockName(function->m_name, static_cast<int>(functions.scopeBlockCounter++), name);
    opened->m_labelText.reset(CopyText(name));

    ScopeBlock* parent = helper.lookup.currentScope;
    // A nested block hangs under its parent. The outermost one is held in functions.blocks until
    // HandOver takes it out, and it starts with an empty channel frame.
    if (parent) {
        parent->AddChild(opened);
        opened->m_parent = parent;
    } else {
        functions.blocks.emplace_back(opened);
        state.channelFrame.clear();
    }
    helper.lookup.currentScope = opened;

    Cc_Lookup_State& lookup = helper.lookup;
    // Parameters wait in their level until a block takes them. The level is closed right after, so
    // a block nested in the body does not receive the same parameters again.
    if (lookup.parameterLevel >= 0) {
        if (const ParseStack<ParamInfo>* level = lookup.InnermostParameterLevel()) {
            for (size_t i = level->Count(); i-- > 0;) {
                ParamInfo* p = level->At(i);
                Symbol* s = p ? p->symbol : nullptr;
                if (!s)
                    continue;
                // Parameters without a symbol are skipped, but one that already sits in a list
                // ends the walk: it and those at lower indexes are not added.
                if (s->m_inList)
                    break;
                opened->AddParameter(s);
                // An eTPU function's parameters live in the channel frame, so they are marked
                // channel relative, named after their owner and collected for
                // AllocateChannelFrame. Arrays keep their type here.
                if (state.etpuFunction) {
                    s->m_isChannelRelative = 1;
                    s->m_ownerName.reset(CopyText(function->m_name ? function->m_name : ""));
                    state.channelFrame.push_back(s);
                } else if (const SymbolType* t = SkipTypedefs(s->m_type); t && t->m_kind == KIND_ARRAY) {
                    // In other functions an array parameter becomes a pointer to its element type,
                    // as C requires; int a[4] turns into a pointer to int. The test looks through
                    // typedefs, so an array hidden behind one is converted too.
                    SymbolType* pointer = helper.declarations.NewType(KIND_POINTER, 3);
                    pointer->m_baseType = t->m_baseType;
                    s->m_type = pointer;
                }
            }
        }
        CloseParameterLevel(helper);
    }

    // Only the function's outer block gets a stack base. Its type is a signed 24-bit integer that
    // carries the name "void *".
    if (state.etpuFunction && !parent) {
        SymbolType* voidPointer = helper.declarations.NewType(KIND_SINT24, 3);
        voidPointer->m_name = "void *";
        auto* stackBase = new Symbol(CopyText(STACKBASE_NAME), 1);
        stackBase->m_type = voidPointer;
        stackBase->m_isChannelRelative = 1;
        stackBase->m_ownerName.reset(CopyText(function->m_name ? function->m_name : ""));
        // Placed among the statics, where FindStackBase meets it when this block closes.
        opened->AddStatic(stackBase);
    }

    const Here here = Current(helper);
    // Marks where this block's statements begin on the shared stack and remembers the line of the
    // opening brace for the compound.
    IntermediateNode* marker = helper.Nodes().New<IntermediateNode>(IN_SCOPE_BOUND);
    marker->line = here.line;
    marker->SetOpeningLine(here.line);
    marker->sourceFile = here.file;
    functions.statements.Push(marker);
}

void CloseBlock(ParseHelper& helper, ParseNode* compound) {
    Cc_Declare_State& state = helper.declaring;
    Cc_Function_State& functions = state.function;
    ScopeBlock* block = helper.lookup.currentScope;
    // A block with m_forMark set stays the current scope, and no compound is built for it.
    if (!block || block->m_forMark)
        return;
    const bool threads = state.etpuFunction && state.threadFunction;
    const bool outermost = block->m_parent == nullptr;
    if (threads && outermost) {
        // The stack base goes in last, behind the parameters and whatever else the body added, and
        // only then is the frame laid out.
        if (Symbol* stackBase = FindStackBase(block))
            state.channelFrame.push_back(stackBase);
        AllocateChannelFrame(helper, nullptr);
    }
    // The outermost block stays current on purpose: EndFunctionDefinition expects to find it
    // there, with no parent.
    if (block->m_parent)
        helper.lookup.currentScope = block->m_parent;

    const Here here = Current(helper);
    IntermediateNode* statement = helper.Nodes().New<IntermediateNode>(IN_COMPOUND_STATEMENT);
    statement->SetScope(block);
    // True for a block directly inside the function's body, at scope depth 2. The return is pushed
    // before the statements are gathered, so it becomes the last child of that thread's compound.
    if (threads && block->m_parent && !block->m_parent->m_parent) {
        // The implicit end of one thread of an eTPU function.
        IntermediateNode* wrapper = helper.Nodes().New<IntermediateNode>(IN_STATEMENT);
        IntermediateNode* ret = helper.Nodes().New<IntermediateNode>(IN_RETURN_STATEMENT);
        Stamp(ret, here);
        Stamp(wrapper, here);
        wrapper->AddChild(ret);
        functions.statements.Push(wrapper);
    }
    IntermediateNode* last = nullptr;
    bool marked = false;
    // Statements come off in reverse and are added at the front, which restores source order. With
    // marker, a, b on the stack, b is popped first and kept as last, then a, and the children read
    // a, b. An inner block has already been folded into one statement, so the first marker met is
    // this block's own.
    while (IntermediateNode* taken = functions.statements.Pop()) {
        if (taken->kind == IN_SCOPE_BOUND) {
            statement->SetOpeningLine(taken->OpeningLine());
            marked = true;
            break;
        }
        if (!last)
            last = taken;
        statement->AddChildFront(taken);
    }
    if (!marked) {
        Report(helper, 252, CC_SEV_ERROR, 0, "no matching start scope bound '{' found");
        return;
    }
    // The compound takes the position of the closing brace; the opening line was copied from the
    // marker above.
    Stamp(statement, here);
    // Left on the expression stack and on the parse node. BuildCompoundStatement picks it up for a
    // nested block, EndFunctionDefinition for the function's body.
    helper.declarations.expressions.Push(statement);
    if (compound)
        compound->intermediate = statement;

    if (outermost) {
        const IntermediateNode* first = last ? last->FirstChild() : nullptr;
        // Only the final statement is judged. A return or goto there settles it, since control
        // does not run on to the brace; otherwise AllPathsReturn decides. An empty body has no
        // last statement and draws the warning when a value is expected.
        const bool jumps = first && (first->kind == IN_RETURN_STATEMENT || first->kind == IN_GOTO_STATEMENT);
        const SymbolType* returnType = ReturnType(state.currentFunction);
        if (!jumps && returnType && !IsNoReturnKind(UnderlyingTypeKind(returnType)) && !AllPathsReturn(last))
            Report(helper, 522, CC_SEV_WARNING, 0,
                   "control leaving non-void function reached without return");
    }
}

namespace {

// The definition's nodes go, and what it left pointing at them: its initializer calls and its
// threads' conditions. The function node in the file-scope queue becomes a copy without its body.
void DropBody(ParseHelper& helper, IntermediateNode* function) {
    Cc_Function_State& functions = helper.declaring.function;
    // The order matters. The function node was made after the mark, so it must be copied before
    // Release frees it, and the copy is adopted only afterwards so that it is not released with
    // the rest. The function pointer is dead once Release has run.
    auto kept = std::make_unique<IntermediateNode>(*function);
    auto& requests = helper.declarations.initializerRequests;
    requests.erase(requests.begin() + static_cast<std::ptrdiff_t>(functions.initializersAtBody),
                   requests.end());
    helper.entryTables.threads.clear();
    helper.Nodes().Release(functions.bodyStart);
    // The queue's last entry still points at the freed node; this puts the copy in its place.
    helper.FileScopeQueue().back() = helper.Nodes().Adopt(std::move(kept));
}

} // namespace

void EndFunctionDefinition(ParseHelper& helper, ParseNode* definition) {
    Cc_Declare_State& state = helper.declaring;
    Cc_Function_State& functions = state.function;
    Symbol* function = definition ? definition->symbol : nullptr;
    SymbolType* cls = definition ? definition->symbolType : nullptr;
    ScopeBlock* block = helper.lookup.currentScope;
    // Read now, because the flags are cleared before the end of this function.
    const bool threads = state.etpuFunction && state.threadFunction;
    IntermediateNode* made = nullptr;
    DropClassSelection(helper);

    // The scope must be the function's own outer block. None at all, or one with a parent, means
    // the head failed or the blocks did not balance.
    if (!block || block->m_parent) {
        Report(helper, 250, CC_SEV_ERROR, 0, "function scoping is wrong");
    } else if (!function) {
        Report(helper, 251, CC_SEV_ERROR, 0, "function failed to compile");
    } else {
        // A thread's or method's symbol is in no list: the block frees it from now on.
        if (!function->m_inList)
            ReleaseClassSymbol(helper, function);
        block->m_functionSymbol = function;
        IntermediateNode* node = helper.Nodes().New<IntermediateNode>(IN_FUNCTION);
        made = node;
        SymbolType* returnType = ReturnType(function);
        int32_t value = 0;
        // An unsupported type is reported, but the node is still built and queued.
        if (!ReturnValueType(returnType, value))
            Report(helper, 1, CC_SEV_ERROR, 0, "the return type of this function call not supported yet");
        node->rawType = value;
        ParseNode* body = ChildAt(definition, ChildCount(definition) - 1);
        // This is the compound CloseBlock made for the outermost block; without one the node has
        // no children.
        if (IntermediateNode* compound = TakeExpressionResult(helper, body)) {
            node->AddChild(compound);
            node->SetOpeningLine(compound->OpeningLine());
        }
        node->symbol = function;
        node->type = function->m_type;
        node->SetETpuClass(cls);
        node->SetScope(block);
        helper.FileScopeQueue().push_back(node);
        // Size 3 passes without a warning, size 4 is the first that draws one.
        if (const SymbolType* r = SkipTypedefs(returnType); r && r->m_size > 3)
            Report(helper, 521, CC_SEV_WARNING, 0,
                   "returning data types of size 4 bytes or larger is inefficient");
        // The noted node supplies the text, line and file of the head, which would otherwise be
        // unknown at the closing brace.
        if (IntermediateNode* pending = functions.pendingFunction) {
            node->ShareSourceText(*pending);
            node->line = pending->line;
            node->sourceFile = pending->sourceFile;
            functions.pendingFunction = nullptr;
        }
        bool handOver = true;
        // Errors are counted over the whole run, so one earlier error anywhere skips the entry
        // table, and the block is then handed over as usual.
        if (threads && helper.messages.errors == 0) {
            // The table is built and counted once, there.
            if (!BuildFunctionEntryTable(helper, function, 0)) {
                handOver = false;
            } else {
                auto& aliases = state.storage.channelAliases;
                // Walking backwards while prepending keeps the aliases in their order: a, b, c are
                // prepended as c, b, a and the list starts a, b, c. Those for which
                // ReleaseChannelAlias returns false are not added.
                for (auto it = aliases.rbegin(); it != aliases.rend(); ++it)
                    if (ReleaseChannelAlias(helper, *it))
                        block->PrependParameter(*it);
            }
        }
        if (handOver)
            HandOver(helper, block);
        else if (function->m_inList)
            // The block stays owned here; it must not outlive the list that frees its symbol.
            block->m_functionSymbol = nullptr;
    }

    // Whatever path was taken, nothing of this definition reaches the next declaration.
    helper.lookup.currentScope = nullptr;
    state.currentFunction = nullptr;
    state.etpuFunction = false;
    state.threadFunction = false;
    state.channelFrame.clear();
    state.storage.channelAliases.clear();
    // Both stacks hold pointers to nodes of this body, so they must be emptied before DropBody
    // releases those nodes.
    functions.statements.Clear();
    helper.declarations.expressions.Clear();
    functions.pendingFunction = nullptr;
    // The body goes only if it added no error and its node is still the last in the queue, since
    // DropBody overwrites that last entry.
    if (made && functions.dropBodies && functions.bodyMarked &&
        helper.messages.errors == functions.errorsAtBody && !helper.FileScopeQueue().empty() &&
        helper.FileScopeQueue().back() == made)
        DropBody(helper, made);
    functions.bodyMarked = false;
}

int32_t ScopeDepth(const ParseHelper& helper) {
    // 0 outside a function, 1 in its outer block, 2 in a block directly inside that, which is
    // where an eTPU function's threads lie.
    int32_t depth = 0;
    for (const ScopeBlock* b = helper.lookup.currentScope; b; b = b->m_parent)
        ++depth;
    return depth;
}

bool AllPathsReturn(const IntermediateNode* statement) {
    // A missing statement does not return, which also covers an if without an else.
    if (!statement)
        return false;
    switch (statement->kind) {
    case IN_RETURN_STATEMENT:
        return true;
    case IN_COMPOUND_STATEMENT:
        // One returning child is enough, wherever it stands among the others.
        for (const IntermediateNode* c = statement->FirstChild(); c; c = c->Next())
            if (AllPathsReturn(c))
                return true;
        return false;
    case IN_IF_ELSE_STATEMENT: {
        const IntermediateNode* condition = statement->FirstChild();
        // The children are the condition, the then part and the else part in that order; both
        // parts must return.
        const IntermediateNode* then = condition ? condition->Next() : nullptr;
        const IntermediateNode* otherwise = then ? then->Next() : nullptr;
        return AllPathsReturn(then) && AllPathsReturn(otherwise);
    }
    case IN_THEN_STATEMENT:
    case IN_ELSE_STATEMENT:
        return AllPathsReturn(statement->FirstChild());
    case IN_STATEMENT: {
        const IntermediateNode* first = statement->FirstChild();
        // For a labelled statement the label comes first and the statement it marks is its next
        // sibling.
        if (first && first->kind == IN_LABEL_STATEMENT)
            return AllPathsReturn(first->Next());
        return AllPathsReturn(first);
    }
    default:
        // Every other kind, a goto included, counts as able to run on, so a return that sits only
        // inside such a statement is not seen.
        return false;
    }
}

void BuildCompoundStatement(ParseHelper& helper, ParseNode* statement) {
    if (!statement || statement->kind != PN_lexical_block || !helper.declaring.currentFunction)
        return;
    // After the first call the parse node holds the wrapper, which is of another kind, so a second
    // call for the same block does nothing.
    IntermediateNode* compound = statement->intermediate;
    if (!compound || compound->kind != IN_COMPOUND_STATEMENT)
        return;
    // Called to take the compound off the expression stack; the result is ignored because the
    // pointer is already at hand.
    TakeExpressionResult(helper, statement);
    IntermediateNode* wrapper = helper.Nodes().New<IntermediateNode>(IN_STATEMENT);
    const Here here = Current(helper);
    wrapper->SetSourceText(here.text);
    wrapper->sourceFile = here.file;
    // The wrapper gets the line of the opening brace, while its text and file come from the
    // current position.
    wrapper->line = compound->OpeningLine();
    wrapper->AddChild(compound);
    statement->intermediate = wrapper;
    // Back on the statement stack, so that closing the enclosing block collects it like any other
    // statement.
    helper.declaring.function.statements.Push(wrapper);
}

bool FunctionStep(ParseHelper& helper, int32_t step, ParseNode* node) {
    // True means the step is finished here; false leaves it open to further handling, as it does
    // for steps this function does not know.
    switch (step) {
    case STEP_FUNCTION_DECLARATOR_CLOSED:
        NoteFunctionDeclarator(helper, node);
        return true;
    case STEP_FUNCTION_HEAD_EXPLICIT:
    case STEP_FUNCTION_HEAD_IMPLICIT:
        BeginFunctionDefinition(helper, node, step == STEP_FUNCTION_HEAD_IMPLICIT);
        return false; // the specifiers of the head go after it
    case STEP_FUNCTION_DEFINITION_COMPLETED:
        EndFunctionDefinition(helper, node);
        return false; // and so do the prototype levels
    case STEP_BLOCK_OPENED:
        OpenBlock(helper, node);
        return true;
    case STEP_BLOCK_CLOSED:
        CloseBlock(helper, node);
        return true;
    case STEP_STATEMENT_SCOPE_CHECKED:
        BuildCompoundStatement(helper, node);
        return true;
    default:
        return false;
    }
}

} // namespace cc
