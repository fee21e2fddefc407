/*
 * Holds the register set, peripheral window and stack walking that CPU32 targets share. Setting
 * requests enter at vtt_SettingxAccess, which sorts them by id into registers, peripheral
 * registers, cache counts or the base class. Registers are kept in members and fetched again
 * through vtt_RefreshRegisters when m_stale is set, so code that reads them has to deal with that
 * mark first. Peripheral reads pass through a byte cache that can answer while a scope opened by
 * vtt_CacheScope is active. The stack functions read memory through the same entry point and
 * follow A6 from frame to frame.
 */
#include "engine/cpu32_tpu/Top_Cpu32.h"

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/cpu32_tpu/Cpu32_Child.h"
#include "engine/cpu32_tpu/Dis_Asm_Cpu32.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/trace/Dis_Asm_Data.h"
#include "engine/framework/windows/Universal_Access_Data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

namespace r = cpu32_reg;

// The peripheral window of one sub-type: its first address, its size in bytes, and the offset
// inside it at which GetSystemClock finds its module. For MC68336, 0xFFF000 + 2560 gives 0xFFFA00,
// and the other named processors arrive at the same address from their own bases.
struct Sub_Type_Window {
    int32_t subType;
    int32_t base;
    uint32_t size;
    int32_t simOffset;
};
constexpr Sub_Type_Window kWindows[] = {
    {target_sub_type::DEFAULT, 0xFFF000, 16, 0},      {target_sub_type::MC68331, 0xFFF900, 1280, 256},
    {target_sub_type::MC68332, 0xFFFA00, 1536, 0},    {target_sub_type::MC68336, 0xFFF000, 4096, 2560},
    {target_sub_type::MC68338, 0xFFF400, 3584, 1536}, {target_sub_type::MC68376, 0xFFF000, 4096, 2560},
};

// The 30 placeholders stand in the same order as the rows of MakeRegisterFields, so a register
// added, removed or moved here needs the same change there.
constexpr const char* kRegisterTemplate = "PC  %000000%  VBR %000000%\r\n"
                                          "SSP %000000%  USP %000000%\r\n"
                                          "SFC %000000%  DFC %000000%\r\n"
                                          "A0  %000000%  D0  %000000%\r\n"
                                          "A1  %000000%  D1  %000000%\r\n"
                                          "A2  %000000%  D2  %000000%\r\n"
                                          "A3  %000000%  D3  %000000%\r\n"
                                          "A4  %000000%  D4  %000000%\r\n"
                                          "A5  %000000%  D5  %000000%\r\n"
                                          "A6  %000000%  D6  %000000%\r\n"
                                          "A7  %000000%  D7  %000000%\r\n"
                                          "sr  %00%  %00%  IPM=%%\r\n"
                                          "X=%%  N=%%  Z=%%  V=%%  C=%%\r\n";

// The setting id names the register that RegisterAccess serves and the shift says where the field
// starts in it, which lets several rows share the status register.
constexpr Universal_Access_Data Field(uint32_t type, int32_t setting, uint32_t shift = 0) {
    Universal_Access_Data d;
    d.type = type;
    d.settingId = setting;
    d.valueKind = uad_kind::V32;
    d.bitShift = shift;
    return d;
}

// Shows bit 13 of the status register as a word: 0 picks "User" and 1 picks "Supv", with the keys
// in the same order.
constexpr Universal_Access_Data SupervisorField() {
    Universal_Access_Data d = Field(uad_type::STRING1, r::REG_SR, 13);
    d.texts[0] = "User";
    d.texts[1] = "Supv";
    d.texts[2] = "????";
    d.keys[0] = 'u';
    d.keys[1] = 's';
    return d;
}

constexpr std::array<Universal_Access_Data, Top_Cpu32::REGISTER_FIELDS> MakeRegisterFields() {
    std::array<Universal_Access_Data, Top_Cpu32::REGISTER_FIELDS> rows{};
    size_t i = 0;
    for (int32_t id : {r::REG_PC, r::REG_VBR, r::REG_SSP, r::REG_USP, r::REG_SFC, r::REG_DFC}) {
        rows[i++] = Field(uad_type::U32, id);
    }
    // Address and data registers alternate because the template prints An and Dn side by side on
    // one line.
    for (int32_t n = 0; n < 8; ++n) {
        rows[i++] = Field(uad_type::U32, r::REG_A0 + n);
        rows[i++] = Field(uad_type::U32, r::REG_D0 + n);
    }
    rows[i++] = Field(uad_type::U16, r::REG_SR);
    rows[i++] = SupervisorField();
    rows[i++] = Field(uad_type::U4, r::REG_SR, 8);
    // From the highest bit down, to match X, N, Z, V, C in the template: X is bit 4 and C is bit
    // 0.
    for (uint32_t bit : {4u, 3u, 2u, 1u, 0u}) {
        rows[i++] = Field(uad_type::U1, r::REG_CCR, bit);
    }
    return rows;
}

constexpr std::array<Universal_Access_Data, Top_Cpu32::REGISTER_FIELDS> kRegisterFields =
    MakeRegisterFields();
// Points into the table above. Both have static storage, so the pointers that vtp_GetWindowFormat
// hands out stay good for the whole run.
constexpr auto kRegisterPointers = MakeFieldPointers(kRegisterFields);

// Any width other than the 8-bit and 16-bit ids counts as four bytes, and MemoryIdOf falls back to
// the 32-bit id in the same way.
uint32_t WidthBytes(int32_t width) {
    return width == r::PERIPHERAL_8 ? 1 : width == r::PERIPHERAL_16 ? 2 : 4;
}

int32_t MemoryIdOf(uint32_t bytes) {
    return bytes == 1 ? setting_id::MEMORY_8 : bytes == 2 ? setting_id::MEMORY_16 : setting_id::MEMORY_32;
}

} // namespace

// ---- Cpu32_Dump ----

namespace {

constexpr char kDumpLine[] = "%s %s %s\r\n";
constexpr size_t DUMP_LINE_LENGTH = sizeof kDumpLine - 1;
constexpr auto kDumpFormat = [] {
    std::array<char, Cpu32_Dump::LINES * DUMP_LINE_LENGTH + 1> text{};
    for (size_t line = 0; line < Cpu32_Dump::LINES; ++line) {
        for (size_t i = 0; i < DUMP_LINE_LENGTH; ++i) {
            text[line * DUMP_LINE_LENGTH + i] = kDumpLine[i];
        }
    }
    return text;
}();

} // namespace

const char* Cpu32_Dump::vtp_GetTextFormat() {
    return kDumpFormat.data();
}

int32_t Cpu32_Dump::vtp_RenderText(char* buffer, size_t size) {
    if (!buffer || size == 0) {
        return 1;
    }
    // Emptied first, so a caller that gets 1 for a missing target still holds a valid string.
    buffer[0] = '\0';
    Top_Target* target = GetManager().GetTarget(GetTargetIndex());
    if (!target) {
        return 1;
    }
    size_t used = 0;
    uint32_t address = static_cast<uint32_t>(m_start);
    for (int32_t i = 0; i < LINES; ++i) {
        Dis_Asm_Data record;
        record.address = address;
        target->GetDisAsm().vda_OneOpcode(record);
        const int n = std::snprintf(buffer + used, size - used, "\r\n%s: %-12s %-20s %s",
                                    record.Text(Dis_Asm_Data::T_ADDRESS), record.Text(Dis_Asm_Data::T_BYTES),
                                    record.Text(Dis_Asm_Data::T_TEXT), record.Text(Dis_Asm_Data::T_SYMBOLS));
        // snprintf returns the length it wanted, so a result that reaches the space left means the
        // line was cut and the window is full. Going on only below that limit keeps used smaller
        // than size, and size - used cannot wrap.
        if (n < 0 || static_cast<size_t>(n) >= size - used) {
            used = size - 1;
            break;
        }
        used += static_cast<size_t>(n);
        // A line that could not be read still moves on, so the window always shows twenty lines.
        address += static_cast<uint32_t>(record.step > 0 ? record.step : 2);
    }
    return 0;
}

// ---- Top_Cpu32 ----

Top_Cpu32::Top_Cpu32(Top_Obj_Mgr& manager, int32_t slot, int32_t partnerId, int32_t subType,
                     std::unique_ptr<Top_Mem_Map> memMap)
    : Top_Target(manager, slot, partnerId, subType, std::move(memMap),
                 std::make_unique<Dis_Asm_Cpu32>(manager, slot), nullptr) {
    // Address registers are reached through pointers, so that A7 can stand for either stack
    // pointer. It starts on the supervisor one, and vtt_SelectStackPointer moves it later.
    for (size_t i = 0; i < m_aRegs.size(); ++i) {
        m_a[i] = &m_aRegs[i];
    }
    m_a[7] = &m_ssp;
    bool known = false;
    for (const Sub_Type_Window& window : kWindows) {
        if (window.subType == subType) {
            m_peripheralBase = window.base;
            m_peripheralSize = window.size;
            m_simOffset = window.simOffset;
            known = true;
        }
    }
    if (!known) {
        TheScreen().InternalError("Missing target sub-type", "");
    }
    // One image byte and one valid mark for each byte of the window, so both vectors share an
    // index. Zero marks mean that nothing has been read yet.
    m_image.assign(m_peripheralSize, 0);
    m_valid.assign(m_peripheralSize, 0);
    for (size_t i = 0; i < g_cpu32ViewTable.size(); ++i) {
        const Cpu32_View_Row& row = g_cpu32ViewTable[i];
        // A view keeps the index of its table row, and rows for other sub-types leave their entry
        // empty. Title, partner id and offset come from the row itself, while fields and layout
        // come from Cpu32ViewFormat.
        if (row.subType == subType) {
            const Cpu32_View_Row& format = Cpu32ViewFormat(static_cast<int32_t>(i));
            m_views[i] =
                std::make_unique<Perphl_Partner>(manager, slot, row.partnerId, row.moduleOffset,
                                                 format.fieldCount, format.fields, format.layout, row.title);
        }
    }
    namespace st = target_sub_type;
    // On the other sub-types m_tpuParRam stays null, so code that uses it has to test it.
    if (subType == st::MC68332 || subType == st::MC68336 || subType == st::MC68376) {
        m_tpuParRam = std::make_unique<Cpu32_Tpu_Par_Ram>(manager, slot, subType, m_peripheralSize);
    }
    m_instrumentation = std::make_unique<Cpu32_Instrmnt>(manager, slot);
    m_dump = std::make_unique<Cpu32_Dump>(manager, slot);
}

Top_Cpu32::~Top_Cpu32() {
    m_dump.reset();
    m_tpuParRam.reset();
    m_instrumentation.reset();
    for (auto& view : m_views) {
        view.reset();
    }
}

int32_t Top_Cpu32::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                       const char*& text, int32_t& option, uint32_t) {
    return Cpu32WindowFormat(kRegisterPointers, kRegisterTemplate, fields, count, text, option);
}

// Builds the register from separate members: with supervisor 1, mask 7 and m_flags[2] set, the sum
// is 0x2000 + 0x0700 + 0x0004 = 0x2704. vtt_WriteStatusFlags takes it apart at the same bit
// positions, so the two must change together.
uint16_t Top_Cpu32::PackStatusRegister() const {
    return static_cast<uint16_t>(m_flags[0] | (m_flags[1] << 1) | (m_flags[2] << 2) | (m_flags[3] << 3) |
                                 (m_x << 4) | ((m_mask & 7) << 8) | (m_supervisor << 13) | (m_trace << 14));
}

void Top_Cpu32::vtt_WriteStatusFlags(uint32_t value) {
    m_flags[0] = value & 1;
    m_flags[1] = (value >> 1) & 1;
    m_flags[2] = (value >> 2) & 1;
    m_flags[3] = (value >> 3) & 1;
    m_x = (value >> 4) & 1;
    m_mask = (value >> 8) & 7;
    // Goes through the selector instead of setting m_supervisor directly, because A7 has to change
    // stacks along with the bit.
    vtt_SelectStackPointer((value >> 13) & 1);
    m_trace = (value >> 14) & 1;
}

// Switching moves the pointer and copies no value: each stack pointer keeps its own content while
// the other is active. A value other than 1 selects the user stack.
void Top_Cpu32::vtt_SelectStackPointer(uint32_t supervisor) {
    m_supervisor = supervisor == 1 ? 1 : 0;
    m_a[7] = m_supervisor ? &m_ssp : &m_usp;
}

// This version has nothing to fetch, so it clears the marks and succeeds. An override reports
// failure with 1, on which RegisterAccess refuses the request.
int32_t Top_Cpu32::vtt_RefreshRegisters() {
    m_dirty = 0;
    m_stale = 0;
    m_pcStale = 0;
    return 0;
}

int32_t Top_Cpu32::RegisterAccess(Setting_Access_Data& data) {
    // Writes refresh too, since a later refresh could otherwise replace the value just written. It
    // has to come before m_dirty is set, because the refresh clears that mark.
    if (m_stale && vtt_RefreshRegisters() == 1) {
        data.valid = 0;
        return 1;
    }
    const bool write = data.direction != 0;
    if (write) {
        m_dirty = 1;
    }
    const int32_t id = data.id;
    // The two end markers of the id range name no register here and go to the base class.
    if (id == r::FIRST || id == r::LAST) {
        return Top_Target::vtt_SettingxAccess(data);
    }
    uint32_t* cell = nullptr;
    switch (id) {
    case r::REG_PC:
        cell = &m_pc;
        break;
    case r::REG_VBR:
        cell = &m_vbr;
        break;
    case r::REG_USP:
        cell = &m_usp;
        break;
    case r::REG_SSP:
        cell = &m_ssp;
        break;
    case r::REG_SFC:
        cell = &m_sfc;
        break;
    case r::REG_DFC:
        cell = &m_dfc;
        break;
    case r::REG_SR:
        if (write) {
            vtt_WriteStatusFlags(WrittenValue(data));
        } else {
            PutValue(data, PackStatusRegister());
        }
        return 0;
    case r::REG_CCR:
        if (write) {
            // The upper byte is taken from the present register, so mask and mode survive: with
            // 0x2704 in place, writing 0x1F gives 0x271F.
            vtt_WriteStatusFlags((PackStatusRegister() & 0xFF00u) | (WrittenValue(data) & 0xFFu));
        } else {
            PutValue(data, PackStatusRegister() & 0xFFu);
        }
        return 0;
    default:
        // Relies on the data register ids lying below REG_A0 and on both groups being numbered
        // without gaps. Going through m_a makes A7 the active stack pointer.
        cell = id >= r::REG_A0 ? m_a[static_cast<size_t>(id - r::REG_A0)]
                               : &m_d[static_cast<size_t>(id - r::REG_D0)];
        break;
    }
    if (write) {
        *cell = WrittenValue(data);
    } else {
        PutValue(data, *cell);
    }
    return 0;
}

int32_t Top_Cpu32::PeripheralAccess(Setting_Access_Data& data) {
    // The address packs two offsets, the module's in the upper half and the register's in the
    // lower. 0x0A000004 means module 2560 and register 4, which with base 0xFFF000 is address
    // 0xFFFA04.
    const int32_t moduleOffset = static_cast<int32_t>(data.address >> 16);
    const int32_t registerOffset = static_cast<int32_t>(data.address & 0xFFFF);
    if (data.direction != 0) {
        if (WritePeripheralRegister(data.id, moduleOffset, registerOffset, WrittenValue(data)) != 0) {
            data.valid = 0;
            return 1;
        }
        return 0;
    }
    uint32_t value = 0;
    if (ReadPeripheralCache(data.id, moduleOffset, registerOffset, value) != 0) {
        data.valid = 0;
        return 1;
    }
    PutValue(data, value);
    return 0;
}

int32_t Top_Cpu32::vtt_SettingxAccess(Setting_Access_Data& data) {
    const int32_t id = data.id;
    if (id >= r::FIRST && id <= r::LAST) {
        return RegisterAccess(data);
    }
    if (id >= r::PERIPHERAL_8 && id <= r::PERIPHERAL_32) {
        return PeripheralAccess(data);
    }
    if (id > r::PERIPHERAL_32 && id <= r::PERIPHERAL_LAST) {
        return PeripheralValueAccess(data);
    }
    if (id == r::CACHE_HITS || id == r::CACHE_MISSES) {
        // A write to a count is accepted and changes nothing.
        if (data.direction == 0) {
            PutValue(data, static_cast<uint32_t>(id == r::CACHE_HITS ? m_cacheHits : m_cacheMisses));
        }
        return 0;
    }
    // The other counts are the background-debug cable's; a target without one has none.
    if (id >= r::INSTRUMENT_FIRST && id <= r::INSTRUMENT_LAST) {
        data.valid = 0;
        return 1;
    }
    return Top_Target::vtt_SettingxAccess(data);
}

// The return value is 0 in every case, so usable is what tells a caller whether the space can be
// accessed. The names are literals and must not be freed.
int32_t Top_Cpu32::vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) {
    switch (space) {
    case 1:
        name = "User Data Space";
        break;
    case 2:
        name = "User Program Space";
        break;
    case 5:
        name = "Supervisor Data Space";
        break;
    case 6:
        name = "Supervisor Program Space";
        break;
    case 0:
    case 3:
    case 4:
    case 7:
        name = "Unused";
        usable = false;
        return 0;
    default:
        name = "Invalid Function Code";
        usable = false;
        return 0;
    }
    usable = true;
    return 0;
}

void Top_Cpu32::vtt_ClassifyOpcode(uint32_t, bool& isCall, bool& isBranch) {
    isCall = false;
    isBranch = false;
}

// With evenWhenFree false, a target that is running freely is left alone and the caller works with
// the values last fetched. vtt_GetPC passes true and so refreshes in that state as well.
void Top_Cpu32::RefreshIfStale(bool evenWhenFree) {
    if (m_stale && (evenWhenFree || !vtt_IsFreeRunning(false))) {
        vtt_RefreshRegisters();
    }
}

int32_t Top_Cpu32::vtt_GetPC() {
    RefreshIfStale(true);
    return static_cast<int32_t>(m_pc);
}

int32_t Top_Cpu32::vtt_GetFramePointer() {
    RefreshIfStale(false);
    return static_cast<int32_t>(*m_a[6]);
}

bool Top_Cpu32::ReadStackLong(uint32_t address, uint32_t& value) {
    Setting_Access_Data request(setting_id::MEMORY_32, 0);
    request.index = STACK_SPACE;
    request.address = address;
    // Both the return code and the valid mark have to agree before the value is used. On failure
    // the caller's variable is left as it was.
    if (vtt_SettingxAccess(request) != 0 || !request.valid) {
        return false;
    }
    value = request.value32;
    return true;
}

bool Top_Cpu32::FrameNotBuilt() {
    int32_t slot = -1;
    int32_t line = -1;
    int32_t entry = -1;
    int32_t start = -1;
    int32_t end = -1;
    // Without line information the frame is taken as built. Otherwise it counts as built from
    // start up to but not including end: with 0x1004 and 0x1020, a PC of 0x1000 or 0x1020 gives
    // true and 0x1004 gives false.
    if (AddressToSourceLine(static_cast<int32_t>(m_pc), slot, line, entry, start, end) != 0) {
        return false;
    }
    return m_pc < static_cast<uint32_t>(start) || m_pc >= static_cast<uint32_t>(end);
}

int32_t Top_Cpu32::vtt_GetFramePointerAt(uint32_t address, uint32_t frame) {
    RefreshIfStale(false);
    // Before the function has set up its frame, A6 still holds the caller's, so it is the answer
    // itself. In other cases the caller's A6 is read from the long word that the frame points to.
    if (address == m_pc && FrameNotBuilt()) {
        return static_cast<int32_t>(*m_a[6]);
    }
    uint32_t saved = 0;
    return ReadStackLong(frame, saved) ? static_cast<int32_t>(saved) : NO_ADDRESS;
}

int32_t Top_Cpu32::vtt_GetReturnAddress() {
    RefreshIfStale(false);
    // A call pushes the return address, and the frame set-up then pushes the old A6 below it and
    // points A6 there. With A6 at 0x5000 the return address is at 0x5004; without a frame it is
    // still on top of the stack.
    const uint32_t at = FrameNotBuilt() ? *m_a[7] : *m_a[6] + 4;
    uint32_t value = 0;
    return ReadStackLong(at, value) ? static_cast<int32_t>(value) : NO_ADDRESS;
}

int32_t Top_Cpu32::vtt_GetCallerFrame(uint32_t frame, uint32_t& callerFrame, uint32_t& address) {
    uint32_t saved = 0;
    uint32_t back = 0;
    // The return address is read first, and if that fails both outputs stay untouched. If just the
    // saved frame cannot be read, the address is still delivered and callerFrame becomes
    // NO_ADDRESS.
    if (!ReadStackLong(frame + 4, back)) {
        return NO_ADDRESS;
    }
    address = back;
    callerFrame = ReadStackLong(frame, saved) ? saved : static_cast<uint32_t>(NO_ADDRESS);
    return static_cast<int32_t>(back);
}

void Top_Cpu32::vtt_CacheScope(int32_t cacheKind, int32_t delta) {
    if (cacheKind != CACHE_KIND_PERIPHERAL) {
        return;
    }
    m_cacheScopes += delta;
    // Scopes nest, and the marks are cleared when the count goes from 0 to 1. An inner scope keeps
    // what the outer one has read, while a new outermost scope starts with fresh reads.
    if (delta > 0 && m_cacheScopes == 1) {
        std::fill(m_valid.begin(), m_valid.end(), 0);
    }
}

int32_t Top_Cpu32::ReadPeripheralCache(int32_t width, int32_t moduleOffset, int32_t registerOffset,
                                       uint32_t& value) {
    const uint32_t bytes = WidthBytes(width);
    const int64_t position = static_cast<int64_t>(moduleOffset) + registerOffset;
    // Any settings request can name a position: one outside the window is refused, not served.
    if (position < 0 || position + bytes > m_peripheralSize) {
        TheScreen().InternalError("offset > size Top_Cpu32::ReadPeripheralCache();", "");
        return 1;
    }
    const size_t at = static_cast<size_t>(position);
    // Outside a scope each read goes to the target. Inside one, all bytes of the value must be
    // marked, so a long word of which two bytes were read earlier is still a miss.
    bool hit = m_cacheScopes != 0;
    for (uint32_t i = 0; i < bytes && hit; ++i) {
        hit = m_valid[at + i] != 0;
    }
    if (hit) {
        ++m_cacheHits;
        value = 0;
        for (uint32_t i = 0; i < bytes; ++i) {
            value = (value << 8) | m_image[at + i];
        }
        return 0;
    }
    ++m_cacheMisses;
    Setting_Access_Data request(MemoryIdOf(bytes), 0);
    request.index = PERIPHERAL_SPACE;
    request.address = static_cast<uint32_t>(m_peripheralBase) + static_cast<uint32_t>(position);
    // The qualified call goes straight to the base class memory access and bypasses any override
    // of vtt_SettingxAccess.
    if (Top_Target::vtt_SettingxAccess(request) != 0 || !request.valid) {
        return 1;
    }
    value = bytes == 1 ? request.value8 : bytes == 2 ? request.value16 : request.value32;
    for (uint32_t i = 0; i < bytes; ++i) {
        // Stored with the highest byte first, the order in which the hit path joins them: the
        // 16-bit value 0x1234 is kept as 0x12 and then 0x34. A narrower read inside it can
        // therefore be served later.
        m_image[at + i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
        m_valid[at + i] = 1;
    }
    return 0;
}

int32_t Top_Cpu32::WritePeripheralRegister(int32_t width, int32_t moduleOffset, int32_t registerOffset,
                                           uint32_t value) {
    const uint32_t bytes = WidthBytes(width);
    Setting_Access_Data request(MemoryIdOf(bytes), 1);
    request.index = PERIPHERAL_SPACE;
    request.address = static_cast<uint32_t>(m_peripheralBase) + static_cast<uint32_t>(moduleOffset) +
                      static_cast<uint32_t>(registerOffset);
    // Fills the field of each width, so the request carries the value whichever memory id was
    // chosen.
    PutValue(request, value);
    return Top_Target::vtt_SettingxAccess(request) != 0 || !request.valid ? 1 : 0;
}

uint32_t Top_Cpu32::WrittenValue(const Setting_Access_Data& data) {
    switch (data.valueKind) {
    case uad_kind::V8:
        return data.value8;
    case uad_kind::V16:
        return data.value16;
    case uad_kind::BIT1:
        // A window's bit field carries its value in the flag bits only.
        return data.Bit1();
    default:
        return data.value32;
    }
}

// The caller may read any width, so all are filled: 0x12345678 gives 0x78, 0x5678, 0x345678 and
// the full value. The flag bits are set just for a bit field.
void Top_Cpu32::PutValue(Setting_Access_Data& data, uint32_t value) {
    data.value8 = static_cast<uint8_t>(value);
    data.value16 = static_cast<uint16_t>(value);
    data.value24 = value & 0xFFFFFF;
    data.value32 = value;
    if (data.valueKind == uad_kind::BIT1) {
        data.SetBit1(value);
    }
}

// The frequency is 4 * crystal * (y + 1), doubled by x and multiplied by four by w. With 0x3F00
// and a 32768 Hz crystal, w and x are 0 and y is 63, giving 8388608 Hz.
uint64_t Cpu32SystemClockHz(uint16_t synthesizer, uint32_t crystal) {
    const uint32_t w = (synthesizer >> 15) & 1;
    const uint32_t x = (synthesizer >> 14) & 1;
    const uint32_t y = (synthesizer >> 8) & 0x3F;
    // 64 bits: a crystal above 2 MHz takes the product past 32.
    return (uint64_t{1} << (2 * w + x)) * 4u * crystal * (y + 1u);
}

int32_t Top_Cpu32::GetSystemClock(uint64_t& hertz, Time96& period) {
    uint32_t synthesizer = 0;
    if (ReadPeripheralCache(r::PERIPHERAL_16, m_simOffset, 4, synthesizer) != 0) {
        return 1;
    }
    const uint64_t f = Cpu32SystemClockHz(static_cast<uint16_t>(synthesizer), GetReferenceClock());
    // A reference clock of 0 makes the product 0, which must not reach the division below. Neither
    // output has been written at this point.
    if (f == 0) {
        return 1;
    }
    hertz = f;
    // The period in femtoseconds, rounded down: 8388608 Hz gives 119209289. The upper word becomes
    // nonzero below about 232831 Hz, where the period no longer fits in 32 bits.
    const uint64_t femtoseconds = 1000000000000000ull / f;
    period = Time96{0, static_cast<uint32_t>(femtoseconds >> 32), static_cast<uint32_t>(femtoseconds), 0};
    return 0;
}

bool Top_Cpu32::CompareRegisters(Top_Cpu32& first, Top_Cpu32& second) {
    // Both sides are brought up to date first, as a stale copy would show a difference that the
    // targets do not have.
    for (Top_Cpu32* target : {&first, &second}) {
        if (target->m_stale) {
            target->vtt_RefreshRegisters();
        }
    }
    if (first.m_pc != second.m_pc || first.m_vbr != second.m_vbr || first.m_ssp != second.m_ssp ||
        first.m_usp != second.m_usp || first.PackStatusRegister() != second.PackStatusRegister()) {
        return false;
    }
    // The register values are compared and not m_a, whose pointers lead into each object's own
    // members and would differ every time. A7 is covered by the two stack pointers above.
    return first.m_d == second.m_d && first.m_aRegs == second.m_aRegs;
}
