#pragma once
// The compiler's one packing engine: first-fit placement of an object in the byte map of a region
// (a struct or union body, the global data of a file, engine-relative data, a channel frame), the
// placement of one member entry, and the layout of a struct or union body once its members are
// known. The region, its length and the settings that matter come in as arguments, so every caller
// keeps its own byte maps.
//
// A body closes in two halves: whoever owns the member and open-body stacks pops the body and its
// members (put back in declaration order), calls LayOutBody, then writes the type directives and
// pushes the type on the completed-type stack.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>

class ParseHelper;
class SymbolType;
struct Cc_Settings;

namespace cc {

// What a byte-map entry holds.
enum Cc_Byte_Use : uint8_t {
    BYTE_FREE = 0,
    BYTE_DATA = 1,
    BYTE_PADDING = 2,
    BYTE_BOOLS = 16, // up to 23: 16 + the bit number of the newest _Bool packed into the byte
};

inline constexpr int32_t STRUCT_REGION_LENGTH = 1024;
inline constexpr int32_t GLOBAL_REGION_LENGTH = 1024;
inline constexpr int32_t ENGINE_REGION_LENGTH = 512;
inline constexpr int32_t FRAME_REGION_LENGTH = 512;

// The name prefix of unnamed bit-field entries; they are placed, then left out of the member list.
inline constexpr const char* UNNAMED_BITFIELD_PREFIX = "_OV_UNNAMED_BITFIELD_";

// The settings that shape placement besides the mode of each call.
struct Cc_Layout_Rules {
    int32_t packStruct = 0; // CC_PACKTIGHT, CC_FASTACCESS, CC_LEGACY
    int32_t packArray = 0;  // CC_PACKTIGHT, CC_FASTACCESS
    bool ansi = false;

    static Cc_Layout_Rules From(const Cc_Settings& settings);
};

// Where layout messages go: id, severity (Cc_Severity), line (<= 0: the current line) and the
// message table's text with its arguments.
class Cc_Layout_Messages {
public:
    virtual ~Cc_Layout_Messages() = default;
    void Report(int32_t id, int32_t severity, int32_t line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    virtual void VReport(int32_t id, int32_t severity, int32_t line, const char* format,
                         va_list arguments) = 0;
};

// Reports through the message routine of a compilation.
class Cc_Helper_Layout_Messages final : public Cc_Layout_Messages {
public:
    explicit Cc_Helper_Layout_Messages(ParseHelper& helper) : m_helper(helper) {}
    void VReport(int32_t id, int32_t severity, int32_t line, const char* format, va_list arguments) override;

private:
    ParseHelper& m_helper;
};

// Bytes from one array element to the next; negative while the element's size is unknown.
int32_t ArrayElementStride(int32_t elementSize, int32_t packArray);
// In-word position of an array's first element.
int32_t ArrayFirstElementPosition(const SymbolType* element, int32_t packArray);

// Finds room for one object of size bytes in map[0, regionLength) and marks it. mode: CC_PACKTIGHT,
// CC_FASTACCESS or CC_LEGACY. highWater (in/out) is the end of the highest byte taken. noSplit refuses
// the FASTACCESS split of a byte into a 24-bit slot; aggregate: a struct or union; array: an array
// type; boolBit: join a byte of packed _Bool values, whose bit number is then written into the type.
// Returns the offset, or -1 with nothing marked when the object does not fit inside the region.
int32_t PlaceInByteMap(uint8_t* map, int32_t mode, int32_t regionLength, int32_t& highWater, int32_t size,
                       bool noSplit, bool aggregate, bool array, bool boolBit, SymbolType* type,
                       const Cc_Layout_Rules& rules);

// Places one member entry (its base type is the object) and stores the offset in the entry. An
// entry without type or of size 0 or less is left as it is. Returns the stored offset; -1 when the
// entry was not placed or did not fit (error 381 at the current line).
int32_t PlaceMember(SymbolType* member, uint8_t* map, int32_t regionLength, int32_t& highWater, int32_t mode,
                    const Cc_Layout_Rules& rules, Cc_Layout_Messages& messages);

// Lays out a struct or union body: links the valid member entries (declaration order) into body's
// member list, places them, and sets every offset, the body's size and its word offset. bodyLine is
// where messages about the body as a whole stand.
void LayOutBody(SymbolType* body, std::span<SymbolType* const> members, int32_t bodyLine,
                const Cc_Layout_Rules& rules, Cc_Layout_Messages& messages);

} // namespace cc
