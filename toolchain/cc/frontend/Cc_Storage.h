#pragma once
// Storage allocation: every variable of a source file gets its place. Globals go to the file's global
// data memory, _ENGINE variables to engine-relative memory, the variables of an eTPU function or of an
// _eTPU_class to a channel frame, where 8- and 16-bit variables off a word start are reached through
// channel aliases. String literals become anonymous global char arrays. Offsets are relative to
// their region; the linker fixes them up.
//
// Owners: the alias symbols this state makes stay owned here unless a caller enters one into a list
// of the symbol model (ReleaseChannelAlias); the string symbols are owned here for good. Their types
// belong to the declaration state.

#include <cstdint>
#include <memory>
#include <vector>

#include "toolchain/cc/frontend/Cc_Layout.h"

class ParseHelper;
class Symbol;
class SymbolType;
class SymbolValue;

namespace cc {

// One placement region: a byte map, made on first use where the region says so, and its high-water
// mark.
struct Cc_Region {
    explicit Cc_Region(int32_t regionLength) : length(regionLength) {}
    void Clear();
    uint8_t* Map();

    int32_t length;
    int32_t highWater = 0;
    std::unique_ptr<uint8_t[]> map;
};

struct Cc_Storage_State {
    Cc_Storage_State();
    ~Cc_Storage_State();
    Cc_Storage_State(const Cc_Storage_State&) = delete;
    Cc_Storage_State& operator=(const Cc_Storage_State&) = delete;

    Cc_Region global{GLOBAL_REGION_LENGTH};
    Cc_Region engine{ENGINE_REGION_LENGTH};
    // Made with the state; cleared at each eTPU-function definition and each class.
    Cc_Region frame{FRAME_REGION_LENGTH};
    // The aliases made for the current frame, in creation order.
    std::vector<Symbol*> channelAliases;
    // "_OV_CHAN_ALIAS_%d" and "OV_GLOBAL_STRING_%d", per compilation.
    int32_t aliasCounter = 0;
    int32_t stringCounter = 0;
    std::vector<std::unique_ptr<Symbol>> ownedAliases;
    std::vector<std::unique_ptr<Symbol>> strings;
};

// The region names of the symbols: "__STACKBASE" and the alias prefix.
inline constexpr const char* STACKBASE_NAME = "__STACKBASE";
inline constexpr const char* CHANNEL_ALIAS_FORMAT = "_OV_CHAN_ALIAS_%d";
inline constexpr const char* GLOBAL_STRING_FORMAT = "OV_GLOBAL_STRING_%d";

// A global variable: global data memory, or engine-relative memory for an _ENGINE one. At verbosity 9
// the placement is printed on the console.
void AllocateGlobalVariable(ParseHelper& helper, Symbol* symbol);
// An engine-relative variable (others are left alone).
void AllocateEngineVariable(ParseHelper& helper, Symbol* symbol);
// The channel frame starts empty: byte map, frame size, channel-frame list and alias list.
void ClearChannelFrame(ParseHelper& helper);
// Places every symbol of the channel-frame list (ParseHelper::declaring.channelFrame): those of 3
// bytes or more, then 2, then 1, then "__STACKBASE". classType: the class whose frame this is, or
// null for the current function's.
void AllocateChannelFrame(ParseHelper& helper, SymbolType* classType);
// One channel-frame symbol, with the alias it needs.
void AllocateChannelVariable(ParseHelper& helper, Symbol* symbol, SymbolType* classType);
// The high-water mark of the channel frame: the frame size once allocated.
int32_t ChannelFrameSize(const ParseHelper& helper);
int32_t GlobalMemoryHighWater(const ParseHelper& helper);
int32_t EngineMemoryHighWater(const ParseHelper& helper);
// Gives up this state's ownership of an alias symbol for a caller that enters it into a list of the
// symbol model; false when the state did not own it.
bool ReleaseChannelAlias(ParseHelper& helper, Symbol* alias);
// An anonymous global char array holding the string's bytes (a byte-string value), placed in global
// memory; its directives carry the string as initial value. The symbol is owned here.
Symbol* MakeGlobalString(ParseHelper& helper, const SymbolValue& value);

} // namespace cc
