/*
 * Evaluates a short expression on a target's variables, such as a name with at most one operator,
 * and reads, writes or formats the value it reaches. Evaluate takes the target's context, rejects
 * texts with more than one operator, splits off an optional channel prefix, parses the rest, looks
 * the symbol up and works out its storage address. Constants and address-of requests are answered
 * there, and the other variables go on to the LocalVariables formatter. EvaluateText and
 * SetFromText are narrower entries to the same path. One file-wide switch silences the messages
 * written here.
 */
#include "engine/framework/views/Symbol_Evaluator.h"

#include "common/Text.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/views/LocalVariables.h"
#include "engine/scripting/Target_Tables.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Switches the texts that go through Say and the address text of Evaluate. Return codes, constant
// texts and what the formatter writes do not depend on it.
bool g_ownTexts = true;

constexpr size_t kExpressionSize = 256;
constexpr int32_t kFunctionSymbolRoom = 512;
constexpr int32_t kMangledSearchRoom = 256;
// Lies outside 0 to 31, so FindSymbol skips its lookups by function number.
constexpr int32_t kNoFunction = -5;
// Access codes of a setting request.
constexpr uint32_t kAccess16 = 9;
constexpr uint32_t kAccessBit0 = 15;

enum class Operator { NONE, DEREF, ADDRESS, INDEX, MEMBER, ARROW };

// The result of Parse. member points into name, so a copied Parsed would still refer to the buffer
// of the one it was copied from. level is how many steps the formatter goes down from the symbol:
// 1 for a dereference, an index or a member, 2 for "->", which passes the pointer and then the
// member.
struct Parsed {
    Operator op = Operator::NONE;
    int32_t level = 0;
    int32_t index = 0;
    const char* member = nullptr;
    char name[kExpressionSize] = {};
};

// The format may hold one %s at most. Texts without it simply leave the name unused.
void Say(char* buffer, int32_t length, const char* format, const char* name = "") {
    if (g_ownTexts && buffer && length > 0)
        std::snprintf(buffer, static_cast<size_t>(length), format, name);
}

bool IsEtpuSimOrBed(int32_t type) {
    return type == target_type::ETPU_SIM || type == target_type::ETPU_TB;
}

// On a failed access it returns 1 and leaves value as it was, so callers that ignore the result
// depend on the value they set beforehand. The code is used twice: it is sent with the request and
// then tells RegisterField how to read the answer.
int32_t ReadSetting(Top_Target& target, int32_t id, uint32_t code, int32_t channel, uint32_t& value) {
    Setting_Access_Data d(id, 0);
    d.valueKind = code;
    d.index = channel;
    if (target.vtt_SettingxAccess(d) != 0)
        return 1;
    int32_t unit = 0;
    value = LocalVariables::RegisterField(d, static_cast<int32_t>(code), unit);
    return 0;
}

// The access code decides which field of the request carries the value, so code and field must
// stay paired: a bit, the low 16 bits, or all 32.
int32_t WriteSetting(Top_Target& target, int32_t id, uint32_t code, uint32_t value) {
    Setting_Access_Data d(id, 1);
    d.valueKind = code;
    d.index = 32;
    if (code == kAccessBit0)
        d.SetBit1(value);
    else if (code == kAccess16)
        d.value16 = static_cast<uint16_t>(value);
    else
        d.value32 = value;
    return target.vtt_SettingxAccess(d);
}

// Splits the text at its operator, which is replaced by a terminator so that name keeps the
// variable alone. "tab[3]" gives name "tab", index 3 and level 1, and "p->x" gives name "p",
// member "x" and level 2. Evaluate calls BeyondEvaluatorGrammar first, so a second operator need
// not be handled here.
void Parse(const char* rest, Parsed& p) {
    if (*rest == '*') {
        p.op = Operator::DEREF;
        p.level = 1;
        std::snprintf(p.name, sizeof p.name, "%s", rest + 1);
        return;
    }
    if (*rest == '&') {
        p.op = Operator::ADDRESS;
        std::snprintf(p.name, sizeof p.name, "%s", rest + 1);
        return;
    }
    std::snprintf(p.name, sizeof p.name, "%s", rest);
    if (char* open = std::strchr(p.name, '['); open && std::strchr(p.name, ']')) {
        p.op = Operator::INDEX;
        p.level = 1;
        // The index is read as decimal, and text that does not start with a number counts as 0.
        p.index = static_cast<int32_t>(std::strtol(open + 1, nullptr, 10));
        *open = '\0';
        return;
    }
    if (char* dot = std::strchr(p.name, '.')) {
        p.op = Operator::MEMBER;
        p.level = 1;
        *dot = '\0';
        p.member = dot + 1;
        return;
    }
    if (char* arrow = std::strstr(p.name, "->")) {
        p.op = Operator::ARROW;
        p.level = 2;
        *arrow = '\0';
        p.member = arrow + 2;
    }
}

// Symbols may have no name. A null on either side never matches, not even another null.
bool SameName(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

// The variable part of a mangled name.
bool DemangledEquals(const char* mangled, const char* name) {
    if (!Text::IsMangled(mangled))
        return false;
    char scope[kExpressionSize];
    char rest[kExpressionSize];
    return Text::DemangleName(mangled, scope, rest, sizeof rest, true) == 0 && std::strcmp(rest, name) == 0;
}

// What FindSymbol found. Evaluate refuses a symbol reached with a channel when
// mayBeChannelRelative is false.
struct Lookup {
    Symbol* symbol = nullptr;
    bool mayBeChannelRelative = false;
    ScopeBlock* scope = nullptr; // the scope searched, whose outermost frame base an eTPU symbol may use
};

// Searches from the nearest meaning of the name to the widest and stops at the first hit: the
// function's own symbols when no scope is known, the scopes from inner to outer, the global built
// from a mangled scope, the globals of the table that holds the code address, and last the global
// table. Changing the order changes which of several equal names wins.
Lookup FindSymbol(SymbolTableManager& symbols, const char* name, int32_t codeAddress, int32_t function,
                  bool channelGiven) {
    Lookup found;
    // Without a function number (-5) the function-number lookups would match bit 27.
    const bool hasFunction = function >= 0 && function <= 31;
    SymbolTable* addressTable = nullptr;
    ScopeBlock* byAddress = nullptr;
    // A negative code address means that the current execution point must not count, which
    // Evaluate uses when a channel was named.
    if (codeAddress >= 0)
        symbols.FindInnermostScopeByAddress(static_cast<uint32_t>(codeAddress), addressTable, byAddress);
    ScopeBlock* byFunction = nullptr;
    if (hasFunction)
        symbols.FindScopeByFunctionNum(function, byFunction);

    Symbol* frameSymbols[kFunctionSymbolRoom];
    int32_t frameCount = 0;
    if (hasFunction) {
        Symbol* functionSymbol = nullptr;
        ScopeBlock* block = nullptr;
        symbols.FindSymbolsByFunctionNum(function, frameSymbols, functionSymbol, block, frameCount,
                                         kFunctionSymbolRoom);
    }

    Symbol* hit = nullptr;
    // Without a scope the function's symbol list stands in for it. Plain names are tried over the
    // whole list before any name is demangled, so an exact match wins over a demangled one, and
    // the demangling pass stops after 256 symbols.
    if (!byAddress && !byFunction) {
        for (int32_t i = 0; i < frameCount && !hit; ++i)
            if (SameName(frameSymbols[i]->m_name, name))
                hit = frameSymbols[i];
        for (int32_t i = 0; i < frameCount && i < kMangledSearchRoom && !hit; ++i)
            if (DemangledEquals(frameSymbols[i]->m_name, name))
                hit = frameSymbols[i];
        found.mayBeChannelRelative = hit != nullptr;
    }
    // The scope of the function number is preferred to that of the code address.
    found.scope = byFunction ? byFunction : byAddress;
    // Walking from the inner block to its parents lets an inner variable hide an outer one of the
    // same name. Within one block, parameters come before locals and locals before statics.
    for (ScopeBlock* s = found.scope; s && !hit; s = s->m_parent) {
        hit = s->FindParameter(name);
        if (!hit)
            hit = s->FindLocal(name);
        if (!hit)
            hit = s->FindStatic(name);
    }
    // The first frame symbol supplies the scope part of the mangled name. Joined with the wanted
    // name and mangled again, it gives the full name of a global in the same scope.
    if (!hit && frameCount > 0 && Text::IsMangled(frameSymbols[0]->m_name)) {
        char scope[kExpressionSize];
        char rest[kExpressionSize];
        char scoped[2 * kExpressionSize];
        if (Text::DemangleName(frameSymbols[0]->m_name, scope, rest, sizeof scope, true) == 0 &&
            Text::MangleScopedName(scope, name, scoped, sizeof scoped) == 0) {
            hit = symbols.FindGlobalByName(scoped);
            found.mayBeChannelRelative = true;
        }
    }
    // The table that holds the current code is asked before the global table, so its own global
    // wins where both know the name.
    if (!hit && byAddress && addressTable && !channelGiven)
        hit = addressTable->FindGlobal(name);
    if (!hit) {
        hit = symbols.GetGlobalTable()->FindGlobal(name);
        // A global whose type is chan_struct may be reached through a channel even when the symbol
        // itself is not flagged so.
        if (hit && hit->m_type && SameName(hit->m_type->m_name, "chan_struct"))
            found.mayBeChannelRelative = true;
    }
    if (hit && hit->m_isChannelRelative)
        found.mayBeChannelRelative = true;
    found.symbol = hit;
    return found;
}

// The frame base of the outermost scope on an eTPU target: a register, or three bytes at the frame.
uint32_t OutermostFrameBase(Top_Target& target, ScopeBlock* scope, uint32_t framePointer, int32_t space) {
    // No scope, no base symbol or a failed memory read all fall back to the frame pointer, while a
    // failed register read gives 0.
    if (!scope)
        return framePointer;
    ScopeBlock* top = scope;
    // The frame base is taken from the outermost block, so the scope passed in may be any block
    // nested in it.
    while (top->m_parent)
        top = top->m_parent;
    const Symbol* base = top->m_frameBase;
    if (!base)
        return framePointer;
    if (base->m_isRegister) {
        uint32_t value = 0;
        const int32_t row = base->m_location;
        if (ReadSetting(target, target.RegisterIdOf(row), static_cast<uint32_t>(target.RegisterKindOf(row)),
                        32, value) != 0)
            return 0;
        return value;
    }
    uint8_t bytes[3] = {};
    uint8_t faults[3] = {};
    if (target.GetMemMap().vmm_ReadImage(framePointer + static_cast<uint32_t>(base->m_location), 3, space,
                                         bytes, faults) != 0)
        return framePointer;
    // The first byte is the highest: 0x01, 0x02, 0x03 give 0x010203.
    return (uint32_t(bytes[0]) << 16) | (uint32_t(bytes[1]) << 8) | bytes[2];
}

// The MC33816 data bases of address modes 2 and 3; 1 when the mode selects none.
int32_t Mc33816Base(Top_Target& target, int32_t addressMode, uint32_t& base) {
    // The data base is read with the selector set to 0. The selector is read before it is cleared
    // and written back after the read, so that evaluating a variable leaves the target's selection
    // as it was. Keep these four accesses in this order.
    if (addressMode == 2) {
        uint32_t selector = 0;
        ReadSetting(target, setting_id::MC33816_BASE_SELECT, kAccessBit0, 32, selector);
        WriteSetting(target, setting_id::MC33816_BASE_SELECT, kAccessBit0, 0);
        uint32_t value = 0;
        ReadSetting(target, setting_id::MC33816_DATA_BASE, kAccess16, 32, value);
        WriteSetting(target, setting_id::MC33816_BASE_SELECT, kAccessBit0, selector);
        base = value & 0xFFFFu;
        return 0;
    }
    if (addressMode == 3) {
        uint32_t value = 0;
        ReadSetting(target, setting_id::MC33816_REGISTER_BASE, kAccess16, 32, value);
        base = value & 0xFFFFu;
        return 0;
    }
    return 1;
}

// Writes a constant in the requested format: 1 and 2 decimal, 3 hexadecimal, 4 floating point, and
// any other value decimal and hexadecimal with a tab between, so 16 becomes "16", a tab and
// "0x10". A string ignores the format. Constants of other kinds leave the buffer untouched.
void ConstantText(const SymbolValue& constant, int32_t format, char* buffer, int32_t length) {
    if (!buffer || length <= 0)
        return;
    const size_t size = static_cast<size_t>(length);
    if (constant.m_kind == KIND_STRING) {
        const char* text = nullptr;
        if (constant.GetString(text) == 0)
            std::snprintf(buffer, size, "%s", text ? text : "");
        return;
    }
    if (constant.m_kind == KIND_UINT32) {
        const uint32_t v = constant.m_word;
        switch (format) {
        case 1:
        case 2:
            std::snprintf(buffer, size, "%u", v);
            break;
        case 3:
            std::snprintf(buffer, size, "0x%x", v);
            break;
        case 4:
            std::snprintf(buffer, size, "%f", static_cast<double>(v));
            break;
        default:
            std::snprintf(buffer, size, "%u\t0x%x", v, v);
            break;
        }
        return;
    }
    if (constant.m_kind == KIND_UINT16) {
        const auto v = static_cast<unsigned short>(constant.m_word & 0xFFFFu);
        switch (format) {
        case 1:
        case 2:
            std::snprintf(buffer, size, "%hu", v);
            break;
        case 3:
            std::snprintf(buffer, size, "0x%hx", v);
            break;
        case 4:
            std::snprintf(buffer, size, "%f", static_cast<double>(v));
            break;
        default:
            std::snprintf(buffer, size, "%hu\t0x%hx", v, v);
            break;
        }
    }
}

} // namespace

// Returns what must be added to the symbol's location to get its address. An absolute symbol
// starts from 0 and the others from the frame pointer, before the eTPU cases below replace that.
uint32_t StorageBase(Top_Target& target, int32_t targetType, const Symbol& symbol, ScopeBlock* scope,
                     uint32_t framePointer, int32_t space) {
    uint32_t base = symbol.m_isAbsolute ? 0 : framePointer;
    // A channel variable is flagged absolute too; on the hardware eTPU it still lies in its channel's frame.
    if (targetType == target_type::ETPU_DBG && symbol.m_isChannelRelative)
        base = framePointer;
    // The order of these tests matters: a channel variable may be flagged absolute as well, so the
    // channel flag has to be asked first. Only a symbol with none of the three flags is placed by
    // the outermost scope's frame base. If the engine base cannot be read, 0 is used.
    if (IsEtpuSimOrBed(targetType)) {
        if (symbol.m_isChannelRelative) {
            base = framePointer;
        } else if (symbol.m_isEngineRelative) {
            uint32_t engineBase = 0;
            base = ReadSetting(target, setting_id::ETPU_ENGINE_BASE, 0, 32, engineBase) == 0 ? engineBase : 0;
        } else if (symbol.m_isAbsolute) {
            base = 0;
        } else {
            base = OutermostFrameBase(target, scope, framePointer, space);
        }
    }
    return base;
}

// The setting is shared by the whole process and stays until the next call.
void SetEvaluatorOwnTexts(bool on) {
    g_ownTexts = on;
}

bool EvaluatorOwnTexts() {
    return g_ownTexts;
}

// Tells whether the text holds more than the one operator that Parse can split off. "a.b", "*p"
// and "tab[2]" pass, while "a.b.c", "*p[1]" and "tab[2].x" are beyond it. The checks follow the
// order of Parse and must change together with it.
bool BeyondEvaluatorGrammar(const char* text) {
    char expression[kExpressionSize];
    Text::CopyWithoutWhite(text ? text : "", expression, sizeof expression);
    const char* rest = expression;
    // The channel prefix is dropped first, since its dot is no member operator: "@5.a.b" is judged
    // as "a.b". With no dot nothing remains to judge, and Evaluate reports the bad prefix itself.
    if (rest[0] == '@') {
        const char* dot = std::strchr(rest, '.');
        rest = dot ? dot + 1 : rest + std::strlen(rest);
    }
    const std::string_view all(rest);
    auto holdsOperator = [](std::string_view part) {
        return part.find_first_of("[].*&") != std::string_view::npos ||
               part.find("->") != std::string_view::npos;
    };
    if (!all.empty() && (all[0] == '*' || all[0] == '&')) {
        return holdsOperator(all.substr(1));
    }
    // The operators in the order the evaluator looks for them.
    if (const size_t open = all.find('['); open != std::string_view::npos) {
        const size_t close = all.find(']', open);
        if (close == std::string_view::npos) {
            return false; // not an index: the name as written, which no symbol has
        }
        // Nothing may follow the closing bracket. In "tab[3]" it stands at 5 and the length is 6,
        // so the text passes; "tab[3]x" has length 7 and does not.
        return holdsOperator(all.substr(0, open)) || holdsOperator(all.substr(open + 1, close - open - 1)) ||
               close + 1 != all.size();
    }
    if (const size_t dot = all.find('.'); dot != std::string_view::npos) {
        return holdsOperator(all.substr(0, dot)) || holdsOperator(all.substr(dot + 1));
    }
    if (const size_t arrow = all.find("->"); arrow != std::string_view::npos) {
        return holdsOperator(all.substr(0, arrow)) || holdsOperator(all.substr(arrow + 2));
    }
    return false;
}

// Returns 0 on success and nonzero on failure, with the reason in textBuffer where there is one. A
// channel of -1 means none, and indexList must end with -1. foundSymbol, pointerFlag and indexList
// may be null. A write is requested by a non-null writeInteger or writeFloat.
int32_t Evaluate(SymbolValue& result, const char* text, Symbol* givenSymbol, int32_t channel,
                 int32_t addressMode, Symbol** foundSymbol, char* textBuffer, int32_t length, int32_t format,
                 const int32_t* writeInteger, const double* writeFloat, Top_Target& target,
                 Top_Obj_Mgr& manager, const int32_t* indexList, char* pathBuffer, int32_t pathSize,
                 uint8_t* pointerFlag, char* typeText, int32_t typeTextSize) {
    // 1. The target's context.
    int32_t codeAddress = target.vtt_GetPC();
    uint32_t framePointer = static_cast<uint32_t>(target.vtt_GetFramePointer());
    const int32_t type = manager.GetTargetFamily(target.GetTargetIndex());
    int32_t space = 6;
    if (type == target_type::SIM33816 || type == target_type::ETPU_SIM || type == target_type::ETPU_DBG)
        space = 5;
    int32_t function = kNoFunction;
    // A function number is asked for only while the target is not idle. When idle, function keeps
    // kNoFunction and names are looked up by code address and in the global tables.
    if ((type == target_type::ETPU_SIM || type == target_type::ETPU_TB) && !target.vtt_IsIdle()) {
        space = 5;
        framePointer = static_cast<uint32_t>(target.vtt_GetFramePointer());
        function = target.vtt_GetFunctionNumber();
    }
    SymbolTableManager& symbols = target.GetSymbolTables();

    // 2. The text.
    if (BeyondEvaluatorGrammar(text)) {
        Say(textBuffer, length, "Error: expression beyond the evaluator's grammar (one operator at most): %s",
            text ? text : "");
        return 1;
    }
    char expression[kExpressionSize];
    Text::CopyWithoutWhite(text, expression, sizeof expression);
    const char* rest = expression;
    if (expression[0] == '@') {
        if (type != target_type::ETPU_SIM && type != target_type::ETPU_DBG) {
            Say(textBuffer, length, "Error: syntax only available on ETPU target");
            return 1;
        }
        char* dot = std::strchr(expression + 1, '.');
        if (!dot) {
            Say(textBuffer, length, "Error: syntax is @<chan num/name>.<func var name>");
            return 1;
        }
        *dot = '\0';
        const char* channelText = expression + 1;
        // A leading letter means a channel name, which the target resolves; anything else is read
        // as a decimal number. "@5.speed" selects channel 5 and leaves "speed" as the expression.
        // A channel in the text replaces the one passed in.
        if (std::isalpha(static_cast<unsigned char>(channelText[0]))) {
            if (target.vtt_LookupPinName(channelText, channel, 1) != 0) {
                Say(textBuffer, length, "Error: unknown channel name");
                return 1;
            }
        } else {
            channel = static_cast<int32_t>(std::strtol(channelText, nullptr, 10));
        }
        rest = dot + 1;
    }
    const bool channelGiven = channel != -1;
    if (channelGiven) {
        int32_t channelFunction = 0;
        int32_t frameBase = 0;
        if (target.vtt_GetChannelInfo(channel, channelFunction, frameBase) != 0) {
            Say(textBuffer, length,
                "Error: specified channel does not exist or does not reference a function");
            return 1;
        }
        // From here on the channel's own function and frame replace the current ones. The code
        // address is cleared so that the search does not start in the scope where the target
        // happens to stand.
        function = channelFunction;
        framePointer = static_cast<uint32_t>(frameBase);
        codeAddress = -1;
    }
    Parsed parsed;
    Parse(rest, parsed);

    // 3. The symbol.
    Lookup lookup;
    // A given symbol skips the search by name, but the operator parsed from the text still applies
    // to it. lookup.scope stays null, so a base that would come from the outermost scope is the
    // frame pointer instead.
    if (givenSymbol) {
        lookup.symbol = givenSymbol;
        lookup.mayBeChannelRelative = channelGiven;
    } else {
        lookup = FindSymbol(symbols, parsed.name, codeAddress, function, channelGiven);
    }
    Symbol* symbol = lookup.symbol;

    // 4. Channel-relative syntax.
    if (foundSymbol)
        *foundSymbol = symbol;
    // Checked after foundSymbol is set, so the caller gets the symbol even when the channel syntax
    // is refused.
    if (channelGiven && symbol && !lookup.mayBeChannelRelative) {
        Say(textBuffer, length, "Error: this variable cannot be referenced via the channel-relative syntax");
        return 1;
    }
    if (!symbol) {
        Say(textBuffer, length, "UNAVAILABLE");
        return 1;
    }

    // 5. Entry tables live in the code space.
    if (symbol->m_role == SYMBOL_ROLE_ENTRY_TABLE)
        space = 6;

    // 6. Named constants.
    if (symbol->m_constantValue) {
        // A constant has no storage, so an operator or a write is refused before the value is
        // copied out.
        if (parsed.op != Operator::NONE) {
            Say(textBuffer, length, "Error: symbol is a constant & cannot be de-referenced");
            return 1;
        }
        if (writeInteger || writeFloat) {
            Say(textBuffer, length, "Error: symbol is a constant & cannot be written");
            return 1;
        }
        result.Assign(*symbol->m_constantValue);
        ConstantText(*symbol->m_constantValue, format, textBuffer, length);
        Say(typeText, typeTextSize, "constant");
        return 0;
    }

    // 7. Variables.
    // A symbol with nothing to read it as goes to the formatter as it is, which fails it as "Invalid".
    SymbolType* symbolType = SymbolType::SkipTypedefs(symbol->m_type);
    int32_t indexCount = 0;
    // Counts the indexes before the end mark: {2, 1, -1} gives 2, and a null list gives 0.
    while (indexList && indexList[indexCount] != -1)
        ++indexCount;
    const uint32_t kind = symbolType ? symbolType->m_kind : 0;
    // With no type there is nothing to check the operator against, so the checks are skipped and
    // the formatter decides.
    switch (symbolType ? parsed.op : Operator::NONE) {
    case Operator::DEREF:
        if (kind != KIND_POINTER) {
            Say(textBuffer, length, "Error: variable %s must be a pointer type", parsed.name);
            return 1;
        }
        break;
    case Operator::INDEX:
        if (kind != KIND_ARRAY && kind != KIND_BOOL_BIT_ARRAY) {
            Say(textBuffer, length, "Error: variable %s must be an array type", parsed.name);
            return 1;
        }
        break;
    case Operator::MEMBER:
        if (kind != KIND_STRUCT && kind != KIND_UNION && kind != KIND_TAG) {
            Say(textBuffer, length, "Error: variable %s must be a struct/union type", parsed.name);
            return 1;
        }
        break;
    case Operator::ARROW: {
        // Past typedefs, so that a pointer to a typedef'd structure takes "->" as in C.
        const SymbolType* base =
            kind == KIND_POINTER ? SymbolType::SkipTypedefs(symbolType->m_baseType) : nullptr;
        if (!base ||
            (base->m_kind != KIND_STRUCT && base->m_kind != KIND_UNION && base->m_kind != KIND_TAG)) {
            Say(textBuffer, length, "Error: variable %s must be a pointer to a struct/union", parsed.name);
            return 1;
        }
        break;
    }
    default:
        break;
    }

    // 8. The base of the symbol's storage.
    const bool etpu = IsEtpuSimOrBed(type);
    // Location plus base: location 8 in a frame at 0x100 gives 0x108.
    const uint32_t address = static_cast<uint32_t>(symbol->m_location) +
                             StorageBase(target, type, *symbol, lookup.scope, framePointer, space);

    // Address-of ends here with a text only; result is not assigned. A register variable has no
    // address to give, and since an address cannot be written, a write request returns 1.
    if (parsed.op == Operator::ADDRESS && symbolType) {
        if (symbol->m_isRegister) {
            Say(textBuffer, length, "Error: can't take address of register variable '%s'", parsed.name);
            return 1;
        }
        const char* note = "(global address, stack-relative variable)";
        // The flags are asked in the same order as in StorageBase, so that the note names the base
        // that was really used.
        if (etpu && symbol->m_isChannelRelative)
            note = "(global address, channel-relative variable)";
        else if (etpu && symbol->m_isEngineRelative)
            note = "(global address, engine-relative variable)";
        else if (symbol->m_isAbsolute)
            note = "";
        if (g_ownTexts && textBuffer && length > 0)
            std::snprintf(textBuffer, static_cast<size_t>(length), "0x%x %s", address, note);
        return writeInteger || writeFloat ? 1 : 0;
    }

    // The address handed to the formatter can still change. On SIM33816, address modes 2 and 3 put
    // their data base in place of the storage base, and other modes keep the address computed
    // above. A register variable overrides both, because its location is passed on unchanged
    // together with the register flag.
    uint32_t handed = address;
    if (type == target_type::SIM33816) {
        uint32_t dataBase = 0;
        if (Mc33816Base(target, addressMode, dataBase) == 0)
            handed = static_cast<uint32_t>(symbol->m_location) + dataBase;
    }
    uint8_t isRegister = 0;
    if (symbol->m_isRegister) {
        handed = static_cast<uint32_t>(symbol->m_location);
        isRegister = 1;
    }

    // 9. The formatter reads or writes the element the operator and the index list reach.
    uint8_t pointerOut = 0;
    int32_t lineCounter = 0;
    // The two level arguments say where the formatter starts and ends its descent: the operator's
    // own level, then that plus one for each listed index. "*p" with the list {2, -1} gives 1 and
    // 2.
    const int32_t formatted = LocalVariables::output_symbol_data(
        nullptr, textBuffer, length, format, lineCounter, 0, 0, symbol->m_name, symbol, symbolType, handed,
        isRegister, channelGiven ? channel : -1, 0, parsed.level, parsed.level + indexCount, 0,
        target.GetTranslator(), parsed.index, parsed.member, target.GetMemMap(), target, space, writeInteger,
        writeFloat, &result, indexList, pathBuffer, pathSize, &pointerOut, typeText, typeTextSize,
        &result.m_type);
    // Set even when the formatter failed.
    if (pointerFlag)
        *pointerFlag = pointerOut;
    return formatted;
}

// Evaluates with no channel, address mode 0 and format 0, so a constant is shown in decimal and
// hexadecimal. A channel prefix in the text itself still works.
int32_t EvaluateText(SymbolValue& result, const char* text, char* textBuffer, int32_t length,
                     const int32_t* writeInteger, const double* writeFloat, Top_Target& target,
                     Top_Obj_Mgr& manager) {
    return Evaluate(result, text, nullptr, -1, 0, nullptr, textBuffer, length, 0, writeInteger, writeFloat,
                    target, manager, nullptr, nullptr, 0, nullptr, nullptr, 0);
}

// Sets a value from text according to its class: 0 is an expression evaluated on the target, 2 a
// character and 3 a number. Any other class leaves value alone and still returns 0.
int32_t SetFromText(SymbolValue& value, const char* text, int32_t literalClass, Top_Target& target,
                    Top_Obj_Mgr& manager) {
    const char* t = text ? text : "";
    switch (literalClass) {
    case 0:
        return EvaluateText(value, t, nullptr, 0, nullptr, nullptr, target, manager);
    case 2: {
        // The character follows the opening quote, so 'A' gives 65. The test of t[0] keeps an
        // empty text from being read past its end.
        const SymbolValue character(SymbolValue::Signed, KIND_SINT8,
                                    t[0] ? static_cast<int32_t>(static_cast<signed char>(t[1])) : 0);
        value.Assign(character);
        return 0;
    }
    case 3: {
        // Hexadecimal is recognised first because E and F are digits there: 0x1E is the integer
        // 30, while 1e3 is the floating number 1000.
        const bool hex = t[0] && (t[1] == 'x' || t[1] == 'X');
        const bool floating = std::strchr(t, '.') || (!hex && std::strpbrk(t, "eEfF") != nullptr);
        if (floating) {
            const SymbolValue number(std::atof(t));
            value.Assign(number);
            return 0;
        }
        // Hexadecimal text is read unsigned so that all 32 bits survive: 0xFFFFFFFF keeps its bit
        // pattern and is stored as -1.
        const uint32_t bits = hex ? static_cast<uint32_t>(std::strtoul(t, nullptr, 16))
                                  : static_cast<uint32_t>(std::strtol(t, nullptr, 10));
        const SymbolValue number(static_cast<int32_t>(bits));
        value.Assign(number);
        return 0;
    }
    default:
        return 0;
    }
}
