/*
 * Turns one declarator and its base type into a symbol or typedef of the current scope and decides
 * which list holds it. DeclareSymbol has the declarator's type built first, then checks it, looks
 * for earlier uses of the name, applies register and eTPU rules, and last either completes an
 * existing symbol or creates and places a new one. The helpers above it compare types, make
 * private copies before a shared type would be changed, and word the messages. A null current
 * scope means file level throughout, and that choice separates the file's table from a block's
 * locals and statics. The steps depend on their order, since later ones read the type and storage
 * class that earlier ones may have replaced.
 */
#include "toolchain/cc/frontend/Cc_Declare_Symbol.h"

#include <cstring>
#include <memory>
#include <sstream>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Debug_Directives.h"
#include "toolchain/cc/frontend/Cc_Declarations.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/CodeGenerator.h"
#include "toolchain/cc/frontend/NamedRegisters.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace cc {

namespace {

// Register numbers below this have their width checked against the register row when a symbol is
// bound; the two base registers below get rules of their own instead.
constexpr int32_t kOrdinaryRegisters = 26;
constexpr int32_t kChanBase = 27;
constexpr int32_t kEngineBase = 28;
// The one targetCode value on which the engine base register is accepted.
constexpr int32_t kEtpu2 = 4;
constexpr size_t kTypeTextMax = 2047;

// Takes the name, then the earlier type, then the new one, in that order at each use.
const char* kConflict = "conflicting definitions of '%s' found, previous type '%s', now '%s'";
const char* kEtpuConflict = "conflicting definitions of '%s' found - any eTPU-C function prototypes should "
                            "come after the #pragma ETPU_function";
const char* kHidden = "another identifier with the name '%s' and matching name space has been found in an "
                      "outer scope, and is thus now hidden";

// Tags have their own name space in C, so a struct S and a variable S can share a scope. These
// kinds must therefore not count as clashes with an ordinary name.
bool IsTagOrClass(const SymbolType* t) {
    return t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION || t->m_kind == KIND_ENUM ||
           t->m_kind == KIND_ETPU_CLASS;
}

// A bit-field counts as a member only while it is not standalone; a standalone one is treated as
// an ordinary type.
bool IsMemberRecord(const SymbolType* t) {
    return t->m_kind == KIND_MEMBER || (t->m_kind == KIND_BITFIELD && !t->m_standalone);
}

bool IsOrdinaryType(const SymbolType* t) {
    return !IsTagOrClass(t) && !IsMemberRecord(t);
}

// Types without a name have a null m_name and match nothing, so the test must come before strcmp.
bool Named(const SymbolType* t, const char* name) {
    return t->m_name && std::strcmp(t->m_name, name) == 0;
}

// An ordinary type (typedef, enumerator) of the name in the current scope alone.
SymbolType* FindOrdinaryTypeHere(ParseHelper& helper, const char* name) {
    // Inside a block only that block's own list counts. Returning null at its end, rather than
    // going on to the file's types, is what lets a block reuse a name from further out.
    if (ScopeBlock* scope = helper.lookup.currentScope) {
        for (SymbolType* t = scope->m_types; t; t = t->m_nextType)
            if (Named(t, name) && IsOrdinaryType(t))
                return t;
        return nullptr;
    }
    // The index has to catch up with the symbol tables before it is asked, or types added since
    // its last use would be missed.
    helper.lookup.types.Sync(helper.Symbols());
    return helper.lookup.types.First(name, IsOrdinaryType);
}

// The result comes from new char[] and belongs to whoever receives it. The length plus one carries
// the terminator across, so "ab" copies three bytes.
char* CopyText(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// The attribute makes the compiler check arguments against the format. Positions count from one
// and include helper, so the format is fifth and its arguments start at six; adding a parameter
// before them means changing both numbers.
void Report(ParseHelper& helper, const ParseNode* at, int32_t id, int32_t severity, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

void Report(ParseHelper& helper, const ParseNode* at, int32_t id, int32_t severity, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    helper.VReportMessage(id, at ? at->sourceFile : nullptr, severity, at ? at->line : 0, format, arguments);
    va_end(arguments);
}

// Falls back on the global table when no unit's table is current, so file-level declarations still
// have a list to go into.
SymbolTable* FileTable(ParseHelper& helper) {
    return helper.CurrentTable() ? helper.CurrentTable() : helper.Symbols().GetGlobalTable();
}

// Looks through typedefs on the return type but not on the function itself; callers that may hold
// a typedef of a function skip it first.
bool IsThreadReturn(const SymbolType* function) {
    return function && function->m_kind == KIND_FUNCTION &&
           UnderlyingTypeKind(function->m_baseType) == KIND_ETPU_THREAD;
}

// Used after a full type comparison has failed, to tell a clash in the return type alone from one
// in the parameters. Either side being null or not a function gives false.
bool SameParameters(const SymbolType* a, const SymbolType* b) {
    a = SkipTypedefs(a);
    b = SkipTypedefs(b);
    return a && b && a->m_kind == KIND_FUNCTION && b->m_kind == KIND_FUNCTION &&
           SymbolType::IsSameSignature(a, b, false, 1, true);
}

// A private copy of a type that only its symbol or member uses.
SymbolType* PrivateCopy(ParseHelper& helper, const SymbolType* type) {
    // The copied link would still point into the list the original stands in, so it is cleared.
    // The declaration state then owns the copy, and callers must not free it.
    auto* copy = new SymbolType(*type);
    copy->m_nextType = nullptr;
    return helper.declarations.Adopt(copy);
}

// Placement stores a bit number in the type itself, so two variables sharing one type would
// overwrite each other's bit. Typedefs are skipped first, because the copy has to be the bit type
// and not a name for it.
SymbolType* PrivateBool(ParseHelper& helper, const SymbolType* type) {
    SymbolType* copy = PrivateCopy(helper, SkipTypedefs(type));
    copy->m_size = 1;
    copy->m_offset = 0; // the bit number, which placement writes
    return copy;
}

} // namespace

// Keeps only the first printed line, so that a struct's body does not spill into a message, and
// cuts it at the maximum. A null type or an empty first line gives "<unknown>".
std::string TypeText(const SymbolType* type) {
    if (!type)
        return "<unknown>";
    std::ostringstream text;
    type->Print(text, 0, false, false, false);
    std::string s = text.str();
    const size_t end = s.find('\n');
    if (end != std::string::npos)
        s.resize(end);
    if (s.size() > kTypeTextMax)
        s.resize(kTypeTextMax);
    return s.empty() ? "<unknown>" : s;
}

// Gives the byte within a four-byte word where a value starts: 2 for 16 bits (2 + 2 = 4) and 1 for
// 24 bits (1 + 3 = 4), with 0 for 8 and 32 bits. An array answers for its element, so an extern
// array of int24 gives 1. A kind of no listed width is judged by its size, so a three-byte struct
// also gives 1; other sizes use the type's own word offset.
int32_t ExternBytePosition(const SymbolType* type) {
    const SymbolType* t = SkipTypedefs(type);
    if (t && t->m_kind == KIND_ARRAY)
        t = ArrayBaseElement(t);
    if (!t)
        return 0;
    const uint32_t k = t->m_kind;
    if (SymbolType::Is8BitKind(k) || t->m_size == 1)
        return 0;
    if (SymbolType::Is16BitKind(k) || t->m_size == 2)
        return 2;
    if (SymbolType::Is24BitKind(k) || t->m_size == 3)
        return 1;
    if (SymbolType::Is32BitKind(k) || t->m_size == 4)
        return 0;
    return t->m_wordOffset;
}

// The type is recorded even when there is no object file, so the order of typeDirectivesWritten
// does not depend on output being on. framed puts an empty line's newline before and after the
// directives.
void WriteTypeDirectives(ParseHelper& helper, SymbolType* type, bool framed) {
    if (!type)
        return;
    FILE* object = helper.ObjectFile();
    if (object && framed)
        std::fputc('\n', object);
    helper.declaring.typeDirectivesWritten.push_back(type);
    WriteTypeDirectives(type, object, 0);
    if (object && framed)
        std::fputc('\n', object);
}

// On return type holds the declared type, which may be a private copy and not what the declarator
// gave. Null does not always mean an error: a typedef returns null after being listed, and so does
// an extern whose object is already defined. Errors found before placement leave the scope's lists
// as they were, though an earlier symbol or a reserved register may already have changed.
Symbol* DeclareSymbol(ParseHelper& helper, const NamedRegisterRow* namedRegister, ParseNode* declarator,
                      SymbolType*& type, bool isTypedef, int32_t storageClass, bool engine, bool isParameter,
                      bool hasInitializer) {
    Cc_Declare_State& state = helper.declaring;
    ScopeBlock* const scope = helper.lookup.currentScope;
    const bool fileLevel = scope == nullptr;

    // 1. The declarator.
    Cc_Declarator_Info info;
    // Cleared first so that a flag left by an earlier declarator cannot suppress the general
    // message for this one.
    helper.expressions.declaratorReported = false;
    SymbolType* declared =
        DeclaratorToType(helper, declarator, type, isParameter, false, hasInitializer, info);
    if (!declared || !info.name) {
        // A failed bound or derivation limit was reported there.
        if (!helper.expressions.declaratorReported)
            Report(helper, declarator, 210, CC_SEV_ERROR, "invalid declaration");
        return nullptr;
    }
    type = declared;
    const char* name = info.name.get();

    // A Class::table definition at file level defines the class's own entry-table member: a global of
    // the plain name would stand beside it, hide nothing and clash with another class's table.
    if (Symbol* member = info.classMember; member && fileLevel && !isTypedef && !isParameter &&
                                           UnderlyingTypeKind(member->m_type) == KIND_ENTRY_TABLE) {
        // The definition must itself be an entry table, and only one definition may carry an
        // initializer. The member is returned as it stands, with no new symbol and no list entry.
        if (UnderlyingTypeKind(type) != KIND_ENTRY_TABLE ||
            (hasInitializer && member->m_initializerCount > 0)) {
            Report(helper, declarator, 300, CC_SEV_ERROR, kConflict, name, TypeText(member->m_type).c_str(),
                   TypeText(type).c_str());
            return nullptr;
        }
        return member;
    }

    // 2. Constant tables belong in global or static objects.
    if ((isTypedef || engine || isParameter) && ContainsConstantTable(type))
        Report(helper, declarator, 992, CC_SEV_ERROR,
               "_eTPU_constant_table type can be declared global or static only");

    // 3. A known size.
    const SymbolType* underlying = SkipTypedefs(type);
    const bool isArray = underlying && underlying->m_kind == KIND_ARRAY;
    // An unsized array passes at file level, where a later declaration may complete it, and in a
    // block only with an initializer to count. So "int a[];" in a block is refused while "int a[]
    // = {1, 2};" goes on.
    if (!(type->m_size >= 1 || storageClass == CC_SC_EXTERN || type->m_kind == KIND_FUNCTION ||
          type->m_kind == KIND_ENTRY_TABLE || (isArray && (fileLevel || hasInitializer)))) {
        Report(helper, declarator, 301, CC_SEV_ERROR, "unknown storage size for '%s'", name);
        return nullptr;
    }

    // 4. Functions.
    const bool isFunction = type->m_kind == KIND_FUNCTION;
    // Only no storage class, static or extern can go with a function; auto and the register
    // classes are refused.
    if (isFunction && storageClass != CC_SC_NONE && storageClass != CC_SC_STATIC &&
        storageClass != CC_SC_EXTERN) {
        Report(helper, declarator, 333, CC_SEV_ERROR, "invalid storage class for function declaration");
        return nullptr;
    }

    // 5. The same scope.
    Symbol* earlier = FindDeclaredSymbol(helper, name, CC_FIND_NON_LABELS, isParameter);
    // Typedefs and enumerators share the ordinary name space with objects and functions, so a name
    // is new only when neither lookup finds it.
    SymbolType* ordinary = FindOrdinaryTypeHere(helper, name);
    const bool isNew = !earlier && !ordinary;
    // Hiding is legal, so this only warns and the declaration goes on. Functions are exempt.
    if (isNew && !isFunction &&
        (FindSymbolInScopeChain(scope, helper, name, CC_NS_ORDINARY, helper.lookup.selectedClass) ||
         LookupIdentifier(name, helper, CC_NS_ORDINARY)))
        Report(helper, declarator, 310, CC_SEV_WARNING, kHidden, name);

    // 6. Named registers. A shared type (a typedef's, another declarator's) is not flagged itself.
    // The specifiers may have flagged a type of their own already; a named-register typedef they
    // hand over as it is.
    const bool bindsRegister = storageClass == CC_SC_NAMED_REGISTER && namedRegister &&
                               (!type->m_isNamedRegister || helper.declarations.Owns(type));
    if (bindsRegister) {
        // The fit is tested before the type is copied and flagged, so a refused declaration leaves
        // no register binding behind.
        if (type->m_size > namedRegister->size) {
            Report(helper, declarator, 314, CC_SEV_ERROR,
                   "the symbol '%s' does not fit in the named register '%s'", name, namedRegister->name);
            return nullptr;
        }
        if (isArray) {
            Report(helper, declarator, 315, CC_SEV_ERROR,
                   "the array symbol '%s' cannot be placed in a named register '%s'", name,
                   namedRegister->name);
            return nullptr;
        }
        // Only file-level objects reserve the register. Typedefs and parameters merely name it,
        // and block variables do not take it for the whole unit.
        if (fileLevel && !isTypedef && !isParameter) {
            RegisterAllocator& registers =
                state.registers ? *state.registers : helper.Generator().Registers();
            if (registers.IsAllocatable(namedRegister->id) && !registers.Reserve(namedRegister->id))
                Report(helper, declarator, 316, CC_SEV_ERROR,
                       "the named register '%s' cannot be declared multiple times (it is 'allocatable')",
                       namedRegister->name);
        }
        // The binding is written into a copy, since flagging a shared type would put every other
        // variable of that type in the same register.
        type = PrivateCopy(helper, type);
        type->m_isNamedRegister = 1;
        type->m_registerNumber = namedRegister->id;
    } else if (storageClass != CC_SC_NAMED_REGISTER && type->m_isNamedRegister) {
        // The type brought its register from a typedef. A written storage class would contradict
        // that, so only a declaration without one passes, and it then takes the named-register
        // class that the later steps test.
        if (storageClass != CC_SC_NONE) {
            Report(helper, declarator, 333, CC_SEV_ERROR,
                   "storage class clashes with underlying named register storage class");
            return nullptr;
        }
        storageClass = CC_SC_NAMED_REGISTER;
    }

    // 7. The return type of an eTPU function.
    if (isFunction && state.etpuFunctionNames.count(name)) {
        // A wrong return type only draws a warning, because the return type is replaced in either
        // case.
        if (UnderlyingTypeKind(type->m_baseType) != KIND_VOID)
            Report(helper, declarator, 920, CC_SEV_WARNING, "eTPU function return type must be void");
        SymbolType* thread = helper.declarations.NewType(KIND_ETPU_THREAD, 0);
        // The name is a string literal, so m_ownsName is left clear, unlike for the typedef names
        // copied further down.
        thread->m_name = "_eTPU_thread";
        type->m_baseType = thread;
    }

    Symbol* symbol = nullptr;
    bool listed = false;
    if (storageClass == CC_SC_EXTERN) {
        // 8. extern: an earlier global of the name.
        SymbolTableManager& tables = helper.Symbols();
        Symbol* found = tables.FindGlobalByName(name);
        if (!found)
            found = tables.FindEngineRelByName(name);
        if (found) {
            bool same = SymbolType::IsSameType(found->m_type, type, true, 1, false);
            if (!same && SameParameters(found->m_type, type) &&
                (IsThreadReturn(SkipTypedefs(found->m_type)) || IsThreadReturn(type))) {
                Report(helper, declarator, 937, CC_SEV_WARNING, kEtpuConflict, name);
                same = true;
            }
            if (!same) {
                Report(helper, declarator, 300, CC_SEV_ERROR, kConflict, name,
                       TypeText(found->m_type).c_str(), TypeText(type).c_str());
                return nullptr;
            }
            // The object is already defined in full, so a later extern adds nothing and must not
            // turn it back into a declaration.
            if (!found->m_declarationOnly)
                return nullptr;
            if (!found->m_type || found->m_type->m_size < 0)
                found->m_type = type;
            symbol = found;
            listed = true;
        }
    } else if (isTypedef) {
        // 9. Typedefs.
        if (!isNew) {
            // Any earlier use of the name in this scope is refused, even a typedef of the same
            // type.
            Report(helper, declarator, 300, CC_SEV_ERROR, "symbol name '%s' already in use in this scope",
                   name);
            return nullptr;
        }
        if (engine)
            Report(helper, declarator, 1, CC_SEV_ERROR,
                   "_ENGINE address space qualifier not supported in typedefs yet");
        // Not adopted by the declaration state: the scope or file table it is added to takes it.
        // Size, register, word offset and qualifiers are copied up from the base so that code
        // reading the typedef directly, as the size and register steps here do, need not skip it
        // first.
        auto* named = new SymbolType(KIND_TYPEDEF);
        named->m_name = CopyText(name);
        named->m_ownsName = 1;
        named->m_baseType = type;
        named->m_size = type->m_size;
        named->m_isNamedRegister = type->m_isNamedRegister;
        named->m_registerNumber = type->m_registerNumber;
        named->m_wordOffset = type->m_wordOffset;
        named->m_isStateSwitch = type->m_isStateSwitch;
        named->SetConst(type->IsConst());
        named->SetVolatile(type->IsVolatile());
        named->m_declarationLine = declarator ? declarator->line : 0;
        if (scope) {
            scope->AddType(named);
        } else {
            // Only file-level typedefs have their directives written here; a block's typedef is
            // just listed.
            FileTable(helper)->AddType(named);
            WriteTypeDirectives(helper, named, false);
        }
        return nullptr;
    } else {
        // 10. Every other storage class, parameters included.
        if (!isNew && (!fileLevel || !earlier)) {
            // In a block every repeat is an error. At file level a repeated symbol goes on to the
            // compatibility check, and only a clash with a type alone is refused here.
            Report(helper, declarator, 300, CC_SEV_ERROR,
                   "a symbol with name '%s' is already declared in this scope", name);
            return nullptr;
        }
        if (earlier) {
            bool compatible;
            if (storageClass == CC_SC_STATIC)
                compatible = isFunction && earlier->m_storageClass == CC_SC_STATIC &&
                             UnderlyingTypeKind(earlier->m_type) == KIND_FUNCTION;
            else
                compatible = earlier->m_storageClass != CC_SC_STATIC;
            if (compatible) {
                const bool engineAlike = (earlier->m_isEngineRelative != 0) == engine;
                if (SymbolType::IsSameType(earlier->m_type, type, false, 1, false)) {
                    // With equal types the address space still decides: an engine-relative object
                    // and a plain one of the same type are different objects.
                    compatible = engineAlike;
                } else if (SameParameters(earlier->m_type, type) &&
                           (IsThreadReturn(SkipTypedefs(earlier->m_type)) || IsThreadReturn(type))) {
                    Report(helper, declarator, 937, CC_SEV_WARNING, kEtpuConflict, name);
                } else {
                    compatible = false;
                }
            }
            // A second initialized definition would give the object two initial values.
            if (compatible && hasInitializer && earlier->m_initializerCount > 0)
                compatible = false;
            if (!compatible) {
                Report(helper, declarator, 300, CC_SEV_ERROR, kConflict, name,
                       TypeText(earlier->m_type).c_str(), TypeText(type).c_str());
                return nullptr;
            }
            // Both declarations are complete, as in "int a; int a;", so the first symbol serves
            // and its placement is kept. An unsized or declaration-only symbol goes on to take the
            // new type.
            if (earlier->m_type && earlier->m_type->m_size >= 0 && !earlier->m_declarationOnly)
                return earlier;
            earlier->m_type = type;
            if (!isFunction && earlier->m_declarationOnly) {
                // The address was the extern's byte position; the definition gets placed.
                earlier->m_declarationOnly = 0;
                earlier->m_location = -1;
            }
            // The symbol already stands in the file's list, so marking it listed keeps step 12
            // from adding it a second time.
            if (!isParameter) {
                symbol = earlier;
                listed = true;
            }
        }
    }

    // 11. Parameters: the parameter step lists them.
    if (isParameter && !symbol) {
        // Handed back without being put on any list, so the caller must take ownership.
        auto* parameter = new Symbol(CopyText(name), 1);
        parameter->m_type = type;
        parameter->m_storageClass = storageClass;
        // A new symbol may live in a register until its address is taken.
        parameter->m_mayBeRegister = 1;
        if (storageClass == CC_SC_NAMED_REGISTER) {
            parameter->m_isRegister = 1;
            parameter->m_location = type->m_registerNumber;
        }
        parameter->m_declarationLine = declarator ? declarator->line : 0;
        return parameter;
    }

    // 12. The symbol completed: earlier, attached to the identifier, or new.
    std::unique_ptr<Symbol> fresh;
    // A symbol already attached to the identifier node is reused, so that uses holding that
    // pointer see the completed symbol. Only a wholly new one is held by fresh, which frees it if
    // a later check returns early.
    if (!symbol) {
        symbol = info.symbol;
        if (!symbol) {
            fresh = std::make_unique<Symbol>(CopyText(name), 1);
            symbol = fresh.get();
            symbol->m_mayBeRegister = 1;
        }
    }
    symbol->m_type = type;
    if (engine)
        symbol->m_isEngineRelative = 1;

    if (type->m_isNamedRegister) {
        if (storageClass == CC_SC_STATIC || storageClass == CC_SC_EXTERN) {
            Report(helper, declarator, 302, CC_SEV_ERROR, "invalid storage class for a register variable");
            return nullptr;
        }
        const int32_t reg = type->m_registerNumber;
        // The width is checked again here because a register that came with a typedef did not pass
        // the check in step 6.
        if (reg < kOrdinaryRegisters) {
            const NamedRegisterRow* row = FindNamedRegisterById(reg);
            if (row && row->size < type->m_size) {
                helper.ReportMessage(
                    310, nullptr, CC_SEV_ERROR, 0,
                    "illegal named register type association (type does not fit in register)");
                return nullptr;
            }
        }
        symbol->m_isRegister = 1;
        symbol->m_isNamedRegister = 1;
        symbol->m_location = reg;
        if (reg == kChanBase) {
            // The owner name is built from the variable's own, so a variable p gets
            // "_OV_ChanBaseVar_p".
            const std::string owner = std::string("_OV_ChanBaseVar_") + symbol->m_name;
            symbol->m_ownerName.reset(CopyText(owner.c_str()));
            // The variable is made const through a copy, since other declarations may share the
            // type. Both type and the symbol must then be pointed at the copy.
            if (!type->IsConst()) {
                type = PrivateCopy(helper, type);
                type->SetConst(true);
                symbol->m_type = type;
            }
        } else if (reg == kEngineBase && helper.settings.targetCode != kEtpu2) {
            Report(helper, declarator, 916, CC_SEV_ERROR,
                   "the engine base register is not available on this target");
        }
    }
    symbol->m_storageClass = storageClass;
    if (storageClass == CC_SC_EXTERN) {
        // An extern's location holds its byte position within a word and not an address; a later
        // definition at file level resets it to -1.
        symbol->m_declarationOnly = 1;
        symbol->m_location = ExternBytePosition(type);
    }
    if (UnderlyingTypeKind(type) == KIND_BIT) {
        // Comes after the extern location is set and before placement, so the list receives a
        // symbol whose bit type is already its own.
        type = PrivateBool(helper, type);
        symbol->m_type = type;
    }
    if (!fileLevel && type->m_size < 0 && storageClass != CC_SC_EXTERN && !isFunction &&
        !(isArray && hasInitializer)) {
        Report(helper, declarator, 301, CC_SEV_ERROR, "storage size unknown at point where it must be known");
        return nullptr;
    }
    const SymbolType* past = SkipTypedefs(type);
    // Const may stand on the typedef or on the type beneath it, so both are asked. A file-level
    // const without static is left out, because other units may refer to it by name.
    if ((type->IsConst() || (past && past->IsConst())) && past && past->m_kind < 30 &&
        storageClass != CC_SC_EXTERN && (!fileLevel || storageClass == CC_SC_STATIC))
        symbol->m_isCodeConstant = 1;

    // Placement: flags, and the list for a symbol that has none yet.
    enum { GLOBALS, LOCALS, STATICS } list;
    // The branches set the flags for every symbol, but the chosen list is used only for one not
    // listed yet. Functions come first, so that a prototype inside a block is not taken for an
    // automatic variable.
    if (isFunction) {
        symbol->m_declarationOnly = 1;
        symbol->m_isStatic = 1;
        list = fileLevel ? GLOBALS : LOCALS;
    } else if (!fileLevel && storageClass != CC_SC_STATIC && storageClass != CC_SC_EXTERN) {
        // Takes block variables of every class but static and extern, register-bound ones
        // included.
        list = LOCALS;
    } else if (!fileLevel && storageClass == CC_SC_STATIC && state.etpuFunction && state.threadFunction) {
        // A static in an eTPU thread function lives in the channel frame, so it is
        // channel-relative instead of static. It is queued in declaration order for the frame
        // allocation, with the function as its owner, or an empty name when there is none.
        symbol->m_isChannelRelative = 1;
        const char* owner =
            state.currentFunction && state.currentFunction->m_name ? state.currentFunction->m_name : "";
        symbol->m_ownerName.reset(CopyText(owner));
        symbol->m_isPrivate = state.privateStaticFrame ? 1 : 0;
        state.channelFrame.push_back(symbol);
        list = STATICS;
    } else if (fileLevel && symbol->m_isRegister) {
        // A file-level register variable is listed as a global but gets no static flag, as it
        // takes no memory.
        list = GLOBALS;
    } else {
        symbol->m_isStatic = 1;
        list = fileLevel ? GLOBALS : STATICS;
    }
    if (!listed) {
        symbol->m_declarationLine = declarator ? declarator->line : 0;
        // Ownership passes to the list the symbol is about to join. For a symbol that came from
        // the identifier node, fresh is empty and this does nothing.
        fresh.release();
        if (list == GLOBALS) {
            FileTable(helper)->AddSymbol(symbol);
            // File-level symbols must also enter the name index, or lookups that go through it
            // would not find them. Block symbols are added to their scope alone.
            helper.lookup.nameIndex.Add(symbol->m_name, symbol);
        } else if (list == LOCALS) {
            scope->AddLocal(symbol);
        } else {
            scope->AddStatic(symbol);
        }
    }
    return symbol;
}

} // namespace cc
