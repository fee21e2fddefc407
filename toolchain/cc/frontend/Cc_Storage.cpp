/*
 * Gives variables their addresses in three byte-mapped regions: global memory, engine-relative
 * memory and the channel frame. File-level variables are placed one at a time as they arrive,
 * while a frame is cleared, its symbols are gathered in a list, and the list is then placed in
 * passes by size. Small frame variables may end up relative to an alias symbol covering their
 * word. String literals become global arrays and take the same path as ordinary globals. Regions,
 * counters and owned symbols sit in the helper's storage state, so the order of calls affects the
 * addresses.
 */
#include "toolchain/cc/frontend/Cc_Storage.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "toolchain/cc/frontend/Cc_Declarations.h"
#include "toolchain/cc/frontend/Cc_Front_End.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace cc {

namespace {

// The buffer comes from new[] and belongs to whoever takes the pointer, here a Symbol's name or
// its owner name. The text must not be null, since strlen reads it.
char* CopyText(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// A symbol with no type left after the typedefs gives -1, so callers catch it with the same test
// for a negative size that catches incomplete types.
int32_t SizeOf(const Symbol* symbol) {
    const SymbolType* t = SkipTypedefs(symbol->m_type);
    return t ? t->m_size : -1;
}

bool IsAggregate(const SymbolType* t) {
    return t && (t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION);
}

bool IsArray(const SymbolType* t) {
    return t && t->m_kind == KIND_ARRAY;
}

// Matches the text anywhere inside the symbol's name, not just as the whole name. A symbol without
// a name is no stack base.
bool IsStackBase(const Symbol* symbol) {
    return symbol->m_name && std::strstr(symbol->m_name, STACKBASE_NAME) != nullptr;
}

// FASTACCESS with no split into a 24-bit slot: the rule of both file-level regions.
int32_t PlaceFileLevel(ParseHelper& helper, Cc_Region& region, Symbol* symbol, int32_t size) {
    SymbolType* t = SkipTypedefs(symbol->m_type);
    return PlaceInByteMap(region.Map(), CC_FASTACCESS, region.length, region.highWater, size, true,
                          IsAggregate(t), IsArray(t), false, t, Cc_Layout_Rules::From(helper.settings));
}

// Makes a new type on each call, so widening one alias cannot alter another's type. The uint24
// form covers the three bytes after a word start, the uint32 form the whole word.
SymbolType* NewAliasType(ParseHelper& helper, bool word) {
    SymbolType* t = helper.declarations.NewType(word ? KIND_UINT32 : KIND_UINT24, word ? 4 : 3);
    t->m_name = word ? "uint32" : "uint24";
    return t;
}

// A missing name gives an empty string rather than null, because the result goes straight into
// CopyText.
const char* FrameOwner(ParseHelper& helper, const SymbolType* classType) {
    if (classType)
        return classType->m_name ? classType->m_name : "";
    const Symbol* function = helper.declaring.currentFunction;
    return function && function->m_name ? function->m_name : "";
}

} // namespace

// Keeps the buffer and zeroes it, so a pointer from Map() stays valid. Without a map only the
// high-water mark is reset.
void Cc_Region::Clear() {
    if (map)
        std::memset(map.get(), 0, static_cast<size_t>(length));
    highWater = 0;
}

uint8_t* Cc_Region::Map() {
    if (!map) {
        map = std::make_unique<uint8_t[]>(static_cast<size_t>(length));
        Clear();
    }
    return map.get();
}

Cc_Storage_State::Cc_Storage_State() {
    frame.Map();
}

// Defined here, where Symbol is a complete type: the unique_ptr vectors delete their symbols, and
// the header only forward-declares the class.
Cc_Storage_State::~Cc_Storage_State() = default;

void AllocateGlobalVariable(ParseHelper& helper, Symbol* symbol) {
    if (!symbol || !symbol->m_type)
        return;
    if (symbol->m_isEngineRelative) {
        AllocateEngineVariable(helper, symbol);
        return;
    }
    const int32_t size = SizeOf(symbol);
    // An incomplete type has no extent to place. The location -1 records that, without a message.
    if (size < 0) {
        symbol->m_location = -1;
        return;
    }
    Cc_Region& region = helper.declaring.storage.global;
    region.Map();
    int32_t address = 0;
    // A type of size 0 gets address 0 and takes no space in the map, so it can share that address
    // with a real variable.
    if (size > 0) {
        address = PlaceFileLevel(helper, region, symbol, size);
        if (address < 0)
            helper.ReportMessage(530, nullptr, CC_SEV_ERROR, 0,
                                 "cannot allocate space for '%s'; out of global memory",
                                 symbol->m_name ? symbol->m_name : "");
    }
    if (helper.messages.verbosity >= 9)
        helper.Printf("global var '%s' allocated at 0x%x\n", symbol->m_name ? symbol->m_name : "",
                      static_cast<unsigned>(address));
    // After a failed placement this stores the negative address, so the failure shows in the
    // symbol as well as in the message.
    symbol->m_location = address;
}

void AllocateEngineVariable(ParseHelper& helper, Symbol* symbol) {
    if (!symbol || !symbol->m_type || !symbol->m_isEngineRelative)
        return;
    const int32_t size = SizeOf(symbol);
    if (size < 0) {
        symbol->m_location = -1;
        return;
    }
    Cc_Region& region = helper.declaring.storage.engine;
    region.Map();
    int32_t address = 0;
    if (size > 0) {
        address = PlaceFileLevel(helper, region, symbol, size);
        if (address < 0)
            helper.ReportMessage(960, nullptr, CC_SEV_ERROR, 0,
                                 "cannot allocate space for '%s'; out of engine-relative memory",
                                 symbol->m_name ? symbol->m_name : "");
    }
    symbol->m_location = address;
}

// Has to run before the next frame's symbols are gathered, since it empties their list too. The
// alias counter and ownedAliases are left alone: earlier alias symbols stay alive, and a later
// frame does not reuse their names.
void ClearChannelFrame(ParseHelper& helper) {
    helper.declaring.storage.frame.Clear();
    helper.declaring.channelFrame.clear();
    helper.declaring.storage.channelAliases.clear();
}

void AllocateChannelFrame(ParseHelper& helper, SymbolType* classType) {
    // A copy: placing a symbol never changes the list, but a caller's callback might.
    const std::vector<Symbol*> list = helper.declaring.channelFrame;
    auto pass = [&](auto selects) {
        for (Symbol* s : list)
            if (s && selects(s))
                AllocateChannelVariable(helper, s, classType);
    };
    // A symbol of size 0 or less matches none of the three size passes, so unless it is a stack
    // base its location stays as it was.
    pass([](const Symbol* s) { return !IsStackBase(s) && SizeOf(s) >= 3; });
    pass([](const Symbol* s) { return !IsStackBase(s) && SizeOf(s) == 2; });
    pass([](const Symbol* s) { return !IsStackBase(s) && SizeOf(s) == 1; });
    pass([](const Symbol* s) { return IsStackBase(s); });
}

void AllocateChannelVariable(ParseHelper& helper, Symbol* symbol, SymbolType* classType) {
    if (!symbol)
        return;
    SymbolType* type = SkipTypedefs(symbol->m_type);
    if (!type || type->m_size < 1) {
        symbol->m_location = -1;
        return;
    }
    // A code constant takes no frame space. Clearing the flag keeps it from being treated as
    // channel-relative.
    if (symbol->m_isCodeConstant) {
        symbol->m_isChannelRelative = 0;
        return;
    }
    Cc_Storage_State& storage = helper.declaring.storage;
    Cc_Region& frame = storage.frame;
    const Cc_Layout_Rules rules = Cc_Layout_Rules::From(helper.settings);
    const int32_t mode = helper.settings.packStatic;
    const int32_t size = type->m_size;
    int32_t offset = -1;
    const bool isBool = type->m_kind == KIND_BIT || type->m_kind == KIND_BOOLEAN;
    // Outside ANSI mode a boolean is first tried with the boolean flag set. If that finds no
    // place, the general placement below gets its turn before an error is reported.
    if (isBool && !helper.settings.ansi)
        offset = PlaceInByteMap(frame.Map(), mode, frame.length, frame.highWater, size, false, false, false,
                                true, type, rules);
    if (offset < 0)
        offset = PlaceInByteMap(frame.Map(), mode, frame.length, frame.highWater, size, false,
                                IsAggregate(type), IsArray(type), false, type, rules);
    if (offset < 0) {
        helper.ReportMessage(905, nullptr, CC_SEV_ERROR, 0,
                             "cannot allocate space for '%s'; out of channel memory",
                             symbol->m_name ? symbol->m_name : "");
        symbol->m_location = -1;
        return;
    }
    // These are addressed directly by their frame offset. A 16-bit variable that is no array goes
    // on to an alias even on a word start; an 8-bit one does so only off a word start.
    if (size >= 3 || IsArray(type) || (size == 1 && offset % 4 == 0)) {
        symbol->m_location = offset;
        return;
    }
    const int32_t word = offset / 4 * 4;
    Symbol* alias = nullptr;
    for (Symbol* a : storage.channelAliases) {
        if (a->m_location / 4 * 4 != word)
            continue;
        alias = a;
        // An alias starts at its word or one byte later, so only a uint24 alias can lie above the
        // variable. Example: the alias is at 5 with a child at 1 (frame byte 6), and a variable
        // arrives at 4. The alias moves to 4 as uint32 and the child's offset becomes 2, which is
        // still byte 6.
        if (offset < a->m_location) {
            // The variable lies below the alias: it widens to the whole word.
            a->m_location = word;
            a->m_type = NewAliasType(helper, true);
            for (int32_t i = 0; i < a->m_aliasChildCount; ++i)
                if (Symbol* attached = a->GetAliasChild(i))
                    attached->m_location += 1;
        }
        break;
    }
    if (!alias) {
        char name[32];
        std::snprintf(name, sizeof name, CHANNEL_ALIAS_FORMAT, static_cast<int>(storage.aliasCounter++));
        auto made = std::make_unique<Symbol>(CopyText(name), 1);
        alias = made.get();
        const bool onWordStart = offset % 4 == 0;
        alias->m_type = NewAliasType(helper, onWordStart);
        // Offset 6 gives a uint24 alias at 5, offset 8 a uint32 alias at 8.
        alias->m_location = onWordStart ? offset : word + 1;
        alias->m_isChannelRelative = 1;
        alias->m_ownerName.reset(CopyText(FrameOwner(helper, classType)));
        alias->m_storageClass = CC_SC_STATIC;
        storage.ownedAliases.push_back(std::move(made));
        storage.channelAliases.push_back(alias);
    }
    Symbol::AttachAliasMember(alias, symbol);
    // From here on the location is relative to the alias, not to the frame: a variable at 6 under
    // an alias at 5 gets 1.
    symbol->m_location = offset - alias->m_location;
}

int32_t ChannelFrameSize(const ParseHelper& helper) {
    return helper.declaring.storage.frame.highWater;
}

int32_t GlobalMemoryHighWater(const ParseHelper& helper) {
    return helper.declaring.storage.global.highWater;
}

int32_t EngineMemoryHighWater(const ParseHelper& helper) {
    return helper.declaring.storage.engine.highWater;
}

bool ReleaseChannelAlias(ParseHelper& helper, Symbol* alias) {
    auto& owned = helper.declaring.storage.ownedAliases;
    for (auto it = owned.begin(); it != owned.end(); ++it) {
        if (it->get() == alias) {
            // Released before the erase, so that destroying the list entry does not delete the
            // symbol. The alias list of the current frame still holds the pointer, so the caller
            // must keep the symbol alive until that frame is cleared.
            it->release();
            owned.erase(it);
            return true;
        }
    }
    return false;
}

// Equal strings are not merged: each call makes a new symbol with the next number.
Symbol* MakeGlobalString(ParseHelper& helper, const SymbolValue& value) {
    Cc_Storage_State& storage = helper.declaring.storage;
    const uint8_t* bytes = nullptr;
    uint32_t count = 0;
    // A byte value keeps its own count. Plain text counts its terminating zero, so "abc" gives 4
    // bytes. If neither form is present, the array has length 0.
    if (value.GetBytes(bytes, count) != 0) {
        const char* text = nullptr;
        if (value.GetString(text) == 0 && text) {
            bytes = reinterpret_cast<const uint8_t*>(text);
            count = static_cast<uint32_t>(std::strlen(text)) + 1;
        }
    }
    const uint32_t charKind = helper.settings.signedChar ? KIND_SINT8 : KIND_UINT8;
    SymbolType* element = helper.declarations.NewType(charKind, 1);
    element->m_name = BasicKindName(charKind, true);
    SymbolType* array = helper.declarations.NewType(KIND_ARRAY, 0);
    array->m_baseType = element;
    array->m_length = static_cast<int32_t>(count);
    array->m_size = static_cast<int32_t>(count) * ElementStride(element, helper);

    char name[32];
    std::snprintf(name, sizeof name, GLOBAL_STRING_FORMAT, static_cast<int>(storage.stringCounter++));
    auto made = std::make_unique<Symbol>(CopyText(name), 1);
    Symbol* symbol = made.get();
    storage.strings.push_back(std::move(made));
    symbol->m_type = array;
    symbol->m_isStatic = 1;
    symbol->m_storageClass = CC_SC_STATIC;
    auto* initial = new SymbolValue();
    initial->SetBytes(bytes, count);
    symbol->m_initialValues = initial;
    symbol->m_initializerCount = 1;
    // The type must be set by now, because a symbol without one is skipped. Placement comes before
    // the directives so that they are written with the address already known.
    AllocateGlobalVariable(helper, symbol);
    helper.FrontEnd().WriteSymbolDirectives(helper, symbol);
    return symbol;
}

} // namespace cc
