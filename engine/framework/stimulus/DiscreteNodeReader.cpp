/*
 * Decides once per bound node whether its value can be taken straight from target memory, then
 * fetches it at each step. Prepare screens the expression text and the symbol, PlanWalk turns the
 * index list into an offset, a kind and a size, and Prepare then picks the base and the address
 * space; giving up at any of these points leaves the node with the evaluator. Read branches on
 * that stored base: ReadDirect adds the run-time base to the offset and takes the bytes from the
 * window or, failing that, from the memory map. Prepare must run before ValueOf, because it
 * creates the value object used there.
 */
#include "engine/framework/stimulus/DiscreteNodeReader.h"

#include "engine/debuginfo/BaseTrans.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/views/Symbol_Evaluator.h"
#include "engine/scripting/Target_Tables.h"

#include <cstring>
#include <typeinfo>

namespace {

constexpr int32_t kNoChannel = 32;
// Bounds the type chain and the index list alike, so a chain that loops or a list without its
// closing -1 ends the walk and leaves the node to the evaluator.
constexpr int32_t kWalkLimit = 64;

// What the expression text selects beyond its name sends the node to the evaluator.
bool IsPlainName(const char* text) {
    if (!text) {
        return false;
    }
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    // Blank text names nothing, and a leading @, * or & asks for something other than the named
    // symbol's own value.
    if (*text == '\0' || *text == '@' || *text == '*' || *text == '&') {
        return false;
    }
    // The direct path follows only the index list, never the text, so a member access or subscript
    // written in the text, as in "a.b" or "a[2]", has to be parsed by the evaluator.
    if (std::strchr(text, '.') || std::strstr(text, "->")) {
        return false;
    }
    return !(std::strchr(text, '[') && std::strchr(text, ']'));
}

SymbolType* SkipTypedefsAndTags(SymbolType* type) {
    for (int32_t hops = 0; type && (type->m_kind == KIND_TYPEDEF || type->m_kind == KIND_TAG); ++hops) {
        // Null here makes PlanWalk refuse the node, just as a chain that ends without a type does.
        if (hops >= kWalkLimit) {
            return nullptr;
        }
        type = type->m_baseType;
    }
    return type;
}

// The kinds read straight from memory, with the bytes they take.
uint32_t DirectSize(const SymbolType& type) {
    switch (type.m_kind) {
    case KIND_SINT8:
    case KIND_UINT8:
    case KIND_SCHAR:
    case KIND_UCHAR:
        return 1;
    case KIND_SINT16:
    case KIND_UINT16:
        return 2;
    case KIND_SINT24:
    case KIND_UINT24:
        return 3;
    case KIND_SINT32:
    case KIND_UINT32:
    case KIND_FLOAT:
        return 4;
    case KIND_DOUBLE:
        return 8;
    case KIND_ENUM:
        // An enum's width comes from the debug information; a width outside 1 to 4 bytes has no
        // direct read.
        return type.m_size >= 1 && type.m_size <= 4 ? static_cast<uint32_t>(type.m_size) : 0;
    default:
        // Zero means no direct read, for instance when the index list stops at a whole structure
        // or array; PlanWalk turns it into a refusal.
        return 0;
    }
}

} // namespace

Discrete_Node_Reader::Discrete_Node_Reader() = default;
Discrete_Node_Reader::~Discrete_Node_Reader() = default;

// With the symbol gone, Read returns 1 until the next Prepare. The value object is kept for that
// next binding.
void Discrete_Node_Reader::Reset() {
    m_symbol = nullptr;
    m_base = Base::EVALUATOR;
    m_window = Mem_Window{};
    m_windowSpace = -1;
    m_seen = false;
}

void Discrete_Node_Reader::Prepare(Symbol* symbol, const char* expression, const int32_t* indexList,
                                   int32_t channel, int32_t addressMode, Top_Target& target,
                                   Top_Obj_Mgr& manager) {
    if (!m_value) {
        m_value = std::make_unique<SymbolValue>();
    }
    m_symbol = symbol;
    m_expression = expression;
    m_indexList = indexList;
    m_channel = channel;
    m_addressMode = addressMode;
    // The evaluator is the starting choice, so each early return below leaves a node that can
    // still be read.
    m_base = Base::EVALUATOR;
    m_window = Mem_Window{};
    m_windowSpace = -1;
    m_seen = false;
    // The null test must come first because the later terms use the symbol, and PlanWalk comes
    // last because it fills in the size, kind and offset.
    if (!symbol || !IsPlainName(expression) || symbol->m_isRegister || symbol->m_constantValue ||
        symbol->m_isConstant || !PlanWalk(symbol, indexList)) {
        return;
    }
    // The evaluator's choice of base and address space, made once.
    const int32_t type = manager.GetTargetFamily(target.GetTargetIndex());
    // Only the evaluator is given the address mode; ReadDirect does not look at it, so these modes
    // cannot take the direct path.
    if (type == target_type::SIM33816 && (addressMode == 2 || addressMode == 3)) {
        return;
    }
    m_spaceRule = type == target_type::ETPU_TB ? Space::BY_IDLE : Space::FIXED;
    m_space = type == target_type::SIM33816 || type == target_type::ETPU_SIM || type == target_type::ETPU_DBG
                  ? 5
                  : 6;
    // Stands after the family's choice because it overrides it: an entry table is read in space 6
    // whatever was picked above.
    if (symbol->m_role == SYMBOL_ROLE_ENTRY_TABLE) {
        m_spaceRule = Space::FIXED;
        m_space = 6;
    }
    // A channel of -1 means that none is bound, and the target's current frame pointer then serves
    // as the frame.
    const Base frame = channel != -1 ? Base::CHANNEL : Base::FRAME;
    Base base = symbol->m_isAbsolute ? Base::ZERO : frame;
    if (type == target_type::ETPU_DBG && symbol->m_isChannelRelative) {
        base = frame;
    }
    // The order of these tests sets the precedence: a symbol marked both engine-relative and
    // absolute gets the engine base, and a channel-relative one gets the frame whatever else is
    // marked.
    if (type == target_type::ETPU_SIM || type == target_type::ETPU_TB) {
        if (symbol->m_isChannelRelative) {
            base = frame;
        } else if (symbol->m_isEngineRelative) {
            base = Base::ENGINE;
        } else if (symbol->m_isAbsolute) {
            base = Base::ZERO;
        } else {
            // The outermost scope's frame base is read from the frame: left to the evaluator.
            return;
        }
    }
    // ReadDirect puts 24-bit values together by hand and needs the byte order for that. A family
    // outside the table must not index it and counts as big-endian.
    const int32_t family = target.GetFamily();
    m_little = family >= 0 && family < kTargetTypeCount && g_tgtSettingsTable[family].littleEndian != 0;
    // Set last, so IsDirect turns true only when offset, size, space and byte order are all
    // settled.
    m_base = base;
}

// The element the index list reaches through arrays and structures, and a kind read from memory.
bool Discrete_Node_Reader::PlanWalk(Symbol* symbol, const int32_t* indexList) {
    SymbolType* type = SymbolType::SkipTypedefs(symbol->m_type);
    uint32_t offset = static_cast<uint32_t>(symbol->m_location);
    // A null list or one that starts with -1 takes no step, and the symbol itself is the element
    // read.
    for (int32_t i = 0; indexList && indexList[i] != -1; ++i) {
        if (i >= kWalkLimit) {
            return false;
        }
        type = SkipTypedefsAndTags(type);
        if (!type) {
            return false;
        }
        const int32_t selector = indexList[i];
        if (type->m_kind == KIND_ARRAY) {
            // Refusing a length of zero here also guards the division below.
            if (type->m_length <= 0 || selector < 0 || selector >= type->m_length) {
                return false;
            }
            // The size is that of the whole array, so 32 bytes over 4 elements give a stride of 8,
            // and selector 2 adds 16 to the offset.
            offset += static_cast<uint32_t>(type->m_size / type->m_length) * static_cast<uint32_t>(selector);
            type = type->m_baseType;
        } else if (type->m_kind == KIND_STRUCT || type->m_kind == KIND_UNION) {
            SymbolType* member = type->m_nextMember;
            // The members form a list that starts at the structure's own link, so selector 0 is
            // the first member and selector 1 the one after it.
            for (int32_t n = 0; member && n < selector; ++n) {
                member = member->m_nextMember;
            }
            // A bit field shares its bytes with other members, and a read of whole bytes cannot
            // separate it.
            if (!member || member->m_builtIn || member->m_kind == KIND_BITFIELD) {
                return false;
            }
            offset += static_cast<uint32_t>(member->m_offset);
            type = member->m_baseType;
        } else {
            return false;
        }
    }
    type = SymbolType::SkipTypedefs(type);
    if (!type || type->m_kind == KIND_TYPEDEF) {
        return false;
    }
    m_size = DirectSize(*type);
    m_kind = type->m_kind;
    m_offset = offset;
    return m_size != 0;
}

bool Discrete_Node_Reader::ReadWindow(Top_Target& target, int32_t space, uint32_t address, uint8_t* bytes) {
    // Cleared before anything can fail, so Unchanged never vouches for a value that this read did
    // not deliver.
    m_seen = false;
    if (space != m_windowSpace || !m_window.Holds(address, m_size) || !m_window.Current()) {
        m_windowSpace = space;
        Mem_Map_Sim* map = target.GetMemMap().vmm_GetSimMap();
        // A map of another kind may read its image otherwise than its storage holds it.
        if (!map || typeid(*map) != typeid(Mem_Map_Sim) ||
            !map->ResolveWindow(space, address, false, m_window) || !m_window.Holds(address, m_size)) {
            // False sends ReadDirect to the memory map's own read, and the node is then read at
            // every step.
            m_window = Mem_Window{};
            return false;
        }
    }
    std::memcpy(bytes, m_window.At(address), m_size);
    // Only a node whose address and space are fixed may skip reads. With a frame, channel or
    // engine base the address can move while the old block's write count stands still.
    if (m_base == Base::ZERO && m_spaceRule == Space::FIXED) {
        m_seen = true;
        m_seenWrites = *m_window.writes;
        m_seenAddress = address;
        std::memcpy(m_seenBytes, bytes, m_size);
    }
    return true;
}

int32_t Discrete_Node_Reader::ReadDirect(Top_Target& target, Discrete_Raw& raw) {
    uint32_t base = 0;
    switch (m_base) {
    case Base::FRAME:
        base = static_cast<uint32_t>(target.vtt_GetFramePointer());
        break;
    case Base::CHANNEL: {
        int32_t function = 0;
        int32_t frame = 0;
        if (target.vtt_GetChannelInfo(m_channel, function, frame) != 0) {
            return 1;
        }
        base = static_cast<uint32_t>(frame);
        break;
    }
    case Base::ENGINE: {
        // One request for every read: a request's file name would allocate for each new one.
        static Setting_Access_Data request;
        // The request is static and still holds the previous answer, so its fields are set anew
        // before each access.
        request.id = setting_id::ETPU_ENGINE_BASE;
        request.direction = 0;
        request.valueKind = 0;
        request.index = kNoChannel;
        request.valid = 1;
        request.value32 = 0;
        base = target.vtt_SettingxAccess(request) == 0 && request.valid ? request.value32 : 0;
        break;
    }
    default:
        break;
    }
    const int32_t space = m_spaceRule == Space::BY_IDLE && target.vtt_IsIdle() ? 6 : m_space;
    // The sum wraps at 32 bits, which makes negative locations work: location -4 is 0xFFFFFFFC,
    // and with base 0x1000 it gives 0xFFC.
    const uint32_t address = m_offset + base;
    // Zeroed and eight bytes long because the first two and four bytes are copied out below even
    // when the value is only one byte wide.
    uint8_t bytes[8] = {};
    if (!ReadWindow(target, space, address, bytes)) {
        uint8_t faults[8] = {};
        if (target.GetMemMap().vmm_ReadImage(address, m_size, space, bytes, faults) != 0) {
            return 1;
        }
    }
    const BaseTrans& trans = target.GetTranslator();
    uint16_t half;
    uint32_t word;
    std::memcpy(&half, bytes, 2);
    std::memcpy(&word, bytes, 4);
    half = trans.TransUShort(half);
    word = trans.TransUInt(word);
    // Bytes 12 34 56 (hexadecimal) give 0x123456 on a big-endian target and 0x563412 on a
    // little-endian one.
    const uint32_t triple = m_little ? (uint32_t{bytes[2]} << 16 | uint32_t{bytes[1]} << 8 | bytes[0])
                                     : (uint32_t{bytes[0]} << 16 | uint32_t{bytes[1]} << 8 | bytes[2]);
    raw.kind = m_kind;
    raw.high = 0;
    switch (m_kind) {
    case KIND_SINT8:
    case KIND_SCHAR:
        // Both names for a signed byte are reported as one kind, so equal values compare equal in
        // Discrete_Raw.
        raw.kind = KIND_SINT8;
        raw.word = bytes[0];
        break;
    case KIND_UINT8:
    case KIND_UCHAR:
        raw.kind = KIND_UINT8;
        raw.word = bytes[0];
        break;
    case KIND_SINT16:
    case KIND_UINT16:
        raw.word = half;
        break;
    case KIND_SINT24:
        // Bit 23 is the sign and is carried into the top byte: 0x800000 becomes 0xFF800000, while
        // 0x7FFFFF stays as it is.
        raw.word = (triple & 0x800000u) ? triple | 0xFF000000u : triple;
        break;
    case KIND_UINT24:
        raw.word = triple;
        break;
    case KIND_FLOAT: {
        float f;
        std::memcpy(&f, bytes, 4);
        f = trans.TransFloat(f);
        // Copies the bits, since an assignment would convert the number to an integer.
        std::memcpy(&raw.word, &f, 4);
        break;
    }
    case KIND_DOUBLE: {
        double d;
        std::memcpy(&d, bytes, 8);
        d = trans.TransDouble(d);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        // The double 1.0 has the bits 0x3FF0000000000000, so word becomes 0 and high becomes
        // 0x3FF00000.
        raw.word = static_cast<uint32_t>(bits);
        raw.high = static_cast<uint32_t>(bits >> 32);
        break;
    }
    case KIND_ENUM:
        raw.kind = KIND_SINT32;
        raw.word = m_size == 1   ? bytes[0]
                   : m_size == 2 ? half
                   : m_size == 3 ? ((triple & 0x800000u) ? triple | 0xFF000000u : triple)
                                 : word;
        break;
    default:
        raw.word = word;
        break;
    }
    return 0;
}

int32_t Discrete_Node_Reader::Read(Top_Target& target, Top_Obj_Mgr& manager, Discrete_Raw& raw) {
    // The state after Reset, or after Prepare was given no symbol. On each failing path raw is
    // left as the caller passed it.
    if (!m_symbol) {
        return 1;
    }
    if (m_base != Base::EVALUATOR) {
        return ReadDirect(target, raw);
    }
    SymbolValue& v = *m_value;
    if (Evaluate(v, m_expression, m_symbol, m_channel, m_addressMode, nullptr, nullptr, 0, 0, nullptr,
                 nullptr, target, manager, m_indexList, nullptr, 0, nullptr, nullptr, 0) != 0) {
        return 1;
    }
    raw.kind = v.m_kind;
    raw.word = v.m_word;
    raw.high = v.m_high;
    return 0;
}

int32_t Discrete_Node_Reader::ValueOf(const Discrete_Raw& raw, float& value) {
    // Borrows the value object that Read hands to the evaluator as scratch space; neither relies
    // on what the other left in it.
    SymbolValue& v = *m_value;
    v.m_kind = raw.kind;
    v.m_word = raw.word;
    v.m_high = raw.high;
    v.ConvertTo(KIND_FLOAT);
    return v.GetFloat(value) == 0 ? 0 : 1;
}
