/*
 * Keeps one 16-bit attribute word per address of a target's memory, together with the loaded code
 * blocks, the entry table description and the memory-tool request. A load goes in order:
 * ClearForLoad empties the words and blocks, AddCodeBlock collects copies, and FinishLoad writes
 * them to the target, marks what was loaded and classifies the code. ReportFailedBlocks and
 * WriteCodeReport then read the outcome kept in each block. MarkWord adds coverage bits to the
 * same words, and GetCoverageState and AllCodeExecuted read them back.
 */
#include "engine/framework/memory/Top_Mem_Map.h"

#include "common/Replaced_File.h"
#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/framework/memory/Mem_Map_Target_Link.h"
#include "engine/scripting/Project_Section.h"
#include "platform/win/Files.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace {

namespace pf = project_file;

// The fallback answers when no settings are attached to the screen, so each caller picks the
// behaviour it wants without them: the alerts pass 1, the load options 0.
int32_t FlagIs(uint32_t id, int32_t fallback) {
    Screen_Settings_Link* settings = TheScreen().GetSettingsLink();
    return settings ? settings->is(id) : fallback;
}

constexpr uint32_t kInferredCoverageCode = 0xC94536EE;

constexpr const char* kInferredExecuted =
    "In certain cases an event vector may be marked as covered by inference.\n"
    "An event vector should be marked as covered by inference ONLY when\n"
    "the event vector would normally never be executed.\n\n"
    "For instance, if HSR's 1, 2 and 4 are not used\n"
    "then testing of HSR 1 may be considered sufficient testing for HSR's 2 and 4.\n\n"
    "The problem is that an event vector that has been marked as covered by inference\n"
    "has also been executed.  That dog won't hunt.\n";

constexpr const char* kFailedBlock =
    "Problems encountered writing a code block.\n"
    "The block is at address 0x%04X, len=0x%04X\n"
    "and the actual write error may be around address 0x%04X\n"
    "On a debugger this points to a problem with the target hardware;\n"
    "otherwise the code image probably does not fit in the memory map of the selected target.\n"
    "\r\nNote that this message can be disabled in the \"Messages\" dialog box.\r\n"
    "Select the \"Messages\" sub-menu from the \"Options\" menu.";

} // namespace

Top_Mem_Map::Top_Mem_Map(Top_Obj_Mgr& manager, int32_t targetIndex, uint32_t attributeCount,
                         int32_t partnerId)
    : Top_Partner(manager, targetIndex, partnerId, 0), m_memTool(std::make_unique<Mem_Tool_Data>()),
      m_attributes(std::make_unique<uint16_t[]>(attributeCount)), m_attributeCount(attributeCount) {
    ResetEntryTable();
    ClearFlags();
}

Top_Mem_Map::~Top_Mem_Map() = default;

int32_t Top_Mem_Map::vtp_GetLineCount(const Partner_View&) {
    // One line stands for 16 addresses, so 0x4000 words give 1024 lines. From 0x8000 words on the
    // count stays at 2048, which is also 0x8000 / 16, so the cap sets in without a jump.
    return m_attributeCount < 0x8000 ? static_cast<int32_t>(m_attributeCount / 16) : 2048;
}

int32_t Top_Mem_Map::TargetFamily() const {
    return m_target ? m_target->GetTargetFamily() : 0;
}

const char* Top_Mem_Map::TargetName(int32_t index) const {
    // A missing target or a null name becomes an empty string, so callers need no null check.
    const char* name = m_target ? m_target->GetTargetName(index) : nullptr;
    return name ? name : "";
}

// ---- Attribute words -------------------------------------------------------------------------------

int32_t Top_Mem_Map::SetWordFlags(uint32_t address, bool isCode, bool isFlow, bool isEntry) {
    if (address >= m_attributeCount) {
        return 1;
    }
    // The word is assigned, not merged: coverage, loaded and entry table marks already at this
    // address are lost. It therefore has to run before the steps that add those marks.
    m_attributes[address] = static_cast<uint16_t>(
        (isCode ? mem_attr::CODE : 0) | (isFlow ? mem_attr::FLOW : 0) | (isEntry ? mem_attr::ENTRY : 0));
    return 0;
}

void Top_Mem_Map::MarkWord(uint32_t address, int32_t kind, uint16_t& word) {
    if (m_attributeCount == 0) {
        word = 0;
        return;
    }
    // An address past the end is charged to the last word instead of being refused, so marks from
    // beyond the map gather there.
    if (address >= m_attributeCount) {
        address = m_attributeCount - 1;
    }
    uint16_t& w = m_attributes[address];
    switch (kind) {
    case MARK_EXECUTED:
        w |= mem_attr::EXECUTED;
        break;
    case MARK_TAKEN:
        w |= mem_attr::TAKEN;
        break;
    case MARK_NOT_TAKEN:
        w |= mem_attr::NOT_TAKEN;
        break;
    case MARK_ENTRY_TAKEN:
        // An entry marked as covered by inference is not supposed to run. If it does, the user is
        // warned when the alert is on, and ENTRY_TAKEN stays clear, so the entry goes on showing
        // as inferred.
        if (w & mem_attr::ENTRY_INFERRED) {
            if (FlagIs(mem_map_flags::ALERT_ON_COVERAGE_FAILURE, 1)) {
                TheScreen().m_currentCode = kInferredCoverageCode;
                TheScreen().Warning(kInferredExecuted, "");
            }
        } else {
            w |= mem_attr::ENTRY_TAKEN;
        }
        break;
    case MARK_ENTRY_INFERRED:
        w |= mem_attr::ENTRY_INFERRED;
        break;
    default:
        break;
    }
    // The caller gets the whole updated word, also for an unknown kind, which changes nothing.
    word = w;
}

int32_t Top_Mem_Map::GetCoverageState(uint32_t address) const {
    if (address >= m_attributeCount) {
        return 1;
    }
    const uint16_t w = m_attributes[address];
    // Addresses without code give 0, except on ETPU_SIM, where the other bits are examined
    // regardless of the CODE mark.
    if (!(w & mem_attr::CODE) && TargetFamily() != target_type::ETPU_SIM) {
        return 0;
    }
    if (w & mem_attr::ENTRY) {
        // Taken is tested before inferred, so a word holding both bits gives 7. An entry with
        // neither gives 1.
        return (w & mem_attr::ENTRY_TAKEN) ? 7 : (w & mem_attr::ENTRY_INFERRED) ? 6 : 1;
    }
    if (w & mem_attr::FLOW) {
        const bool taken = (w & mem_attr::TAKEN) != 0;
        const bool notTaken = (w & mem_attr::NOT_TAKEN) != 0;
        // A flow word is complete, 7, only when both outcomes were seen. Taken alone gives 3, not
        // taken alone 4, and neither gives 2, even if EXECUTED is set.
        return taken && notTaken ? 7 : taken ? 3 : notTaken ? 4 : 2;
    }
    return (w & mem_attr::EXECUTED) ? 7 : 1;
}

void Top_Mem_Map::ClearFlags() {
    for (uint32_t i = 0; i < m_attributeCount; ++i) {
        m_attributes[i] = 0;
    }
    m_codeExtent = 0;
}

void Top_Mem_Map::ClearCoverage() {
    for (uint32_t i = 0; i < m_attributeCount; ++i) {
        // Only the coverage bits go; the marks that describe the loaded code stay, so a new
        // coverage run needs no reload.
        m_attributes[i] &= static_cast<uint16_t>(~mem_attr::COVERAGE);
    }
}

void Top_Mem_Map::MarkLoaded(uint32_t address, uint32_t count) {
    // The end is computed in 64 bits: address 0xFFFFFFF0 with count 0x20 would wrap to 0x10 in 32
    // bits and end the loop at once. Words beyond the map are skipped.
    for (uint64_t a = address; a < static_cast<uint64_t>(address) + count && a < m_attributeCount; ++a) {
        m_attributes[a] |= mem_attr::LOADED;
    }
}

void Top_Mem_Map::MarkCodeIfLoaded(uint32_t address) {
    if (address < m_attributeCount) {
        uint16_t& w = m_attributes[address];
        // Entry table words are loaded too but hold vectors, not instructions, so they must not
        // become code.
        if ((w & mem_attr::LOADED) && !(w & mem_attr::IN_ENTRY_TABLE)) {
            w |= mem_attr::CODE;
        }
    }
}

bool Top_Mem_Map::AllCodeExecuted() {
    for (uint32_t i = 0; i < m_attributeCount; ++i) {
        if ((m_attributes[i] & mem_attr::CODE) && !(m_attributes[i] & mem_attr::EXECUTED)) {
            // The address is kept for whoever reports the failure. When all code has run, the
            // member keeps its former value.
            m_firstUnexecuted = i;
            return false;
        }
    }
    return true;
}

int32_t Top_Mem_Map::CheckAddressSpace(uint32_t spaceMask, int32_t& space, const char* detail) {
    // The space number is the position of the lowest set bit: mask 0x20 gives 5. It is stored even
    // when the call fails, so mask 0x6 leaves 1 in space and still returns 1; callers must test
    // the result.
    space = spaceMask ? std::countr_zero(spaceMask) : 0;
    if (spaceMask == 0) {
        TheScreen().Warning("This address space is not valid in this situation", detail ? detail : "");
        return 1;
    }
    if (std::popcount(spaceMask) > 1) {
        TheScreen().Warning("Only a single address space is valid in this situation", detail ? detail : "");
        return 1;
    }
    return 0;
}

// ---- Entry table -----------------------------------------------------------------------------------

int32_t Top_Mem_Map::SetEntryTable(uint32_t base, int32_t function, bool isStandard) {
    // All arguments are checked before anything changes, so a refused call leaves the marks and
    // the description as they were. ClearFlags wipes the marks, so they have to be set after
    // ClearForLoad and before FinishLoad, which uses them to keep the table out of the code.
    if (base > MAX_ENTRY_TABLE_BASE || base % 0x200 != 0) {
        TheScreen().Warning(
            "Bad entry table address encountered in the code image.\nThe entry table address must "
            "be between 0 and 0xFE00 and must be on a 0x200 boundary",
            "");
        return 1;
    }
    if (function < 0 || function >= ETPU_FUNCTIONS) {
        TheScreen().Warning(
            "Bad entry table function number encountered while setting the etpu entry table type (std/alt)",
            "");
        return 1;
    }
    // A map smaller than the entry table keeps the description without the marks it has no words for.
    for (uint32_t i = 0; i < 32; ++i) {
        // Each function owns 64 bytes, 32 entries of 2 bytes. With base 0x200 and function 3 the
        // marks go to 0x2C0, 0x2C2 and so on up to 0x2FE.
        const uint32_t address = base + 64 * static_cast<uint32_t>(function) + 2 * i;
        if (address >= m_attributeCount) {
            break;
        }
        uint16_t& w = m_attributes[address];
        w |= mem_attr::IN_ENTRY_TABLE;
        if (isStandard) {
            w |= mem_attr::STANDARD_ENTRY;
        } else {
            w &= static_cast<uint16_t>(~mem_attr::STANDARD_ENTRY);
        }
    }
    m_entryTableBase = base;
    // 0 means standard and 1 alternate; -1, set by ResetEntryTable, means that no type was given
    // for the function.
    m_entryTableTypes[function] = isStandard ? 0 : 1;
    return 0;
}

void Top_Mem_Map::ResetEntryTable() {
    for (int32_t& type : m_entryTableTypes) {
        type = -1;
    }
    m_entryTableBase = 0;
}

int32_t Top_Mem_Map::GetEntryTableType(int32_t function) const {
    return function >= 0 && function < ETPU_FUNCTIONS ? m_entryTableTypes[function] : -1;
}

void Top_Mem_Map::InferEntryCoverage(uint32_t ifAddress, uint32_t thenAddress, int32_t ifThread,
                                     int32_t thenThread) {
    // Addresses are checked against both the 16-bit range and the size of the map, as they index
    // the attribute words below.
    if (ifAddress > 0xFFFE || thenAddress > 0xFFFE || ifAddress >= m_attributeCount ||
        thenAddress >= m_attributeCount) {
        TheScreen().InternalError("Invalid parameter, Top_Mem_Map::InferEntryCoverage()", "");
        return;
    }
    if (ifAddress == thenAddress) {
        TheScreen().ScriptVerifyFailure(
            "Event vector cannot infer itself.\nThe \"If\" entry was identical to "
            "\"Then\" entry,\nand this is not allowed.",
            "");
        return;
    }
    const uint16_t ifWord = m_attributes[ifAddress];
    uint16_t& thenWord = m_attributes[thenAddress];
    // Both words must be entries as well as name the same thread; an address that is no entry ends
    // in the same message.
    if (ifThread != thenThread || !(ifWord & mem_attr::ENTRY) || !(thenWord & mem_attr::ENTRY)) {
        TheScreen().ScriptVerifyFailure("Inferred event vector entries must point to the same thread.\nThe "
                                        "\"If\" entry points to a different "
                                        "thread from the  \"Then\" entry,\nand this is not allowed.",
                                        "");
        return;
    }
    if (thenWord & mem_attr::ENTRY_TAKEN) {
        TheScreen().ScriptVerifyFailure(
            "Execution of an inferred event vector entries is a verification failure\nbecause the intent is "
            "that "
            "inferred events coverage will not be executed.\nBut this inferred event vector has already been "
            "executed\nso the test fails.",
            "");
        return;
    }
    // Inference needs an "If" entry that has already been taken. If it has not, the call changes
    // nothing and reports nothing, so it must come after the event has run.
    if (ifWord & mem_attr::ENTRY_TAKEN) {
        thenWord |= mem_attr::ENTRY_INFERRED;
    }
}

// ---- Address breakpoints ---------------------------------------------------------------------------

int32_t Top_Mem_Map::AddAddressBkpnt(uint32_t address) {
    // The target toggles the breakpoint. The address is remembered only when the target returns 0,
    // and it is the one SaveSettings writes to the project.
    if (!m_target || m_target->ToggleAddressBkpnt(address) != 0) {
        return 1;
    }
    m_lastBkpntAddress = address;
    return 0;
}

void Top_Mem_Map::ClearAddressBkpnts() {
    if (m_target) {
        m_target->ClearAddressBkpnts();
    }
}

// ---- Loaded code blocks ----------------------------------------------------------------------------

void Top_Mem_Map::AddCodeBlock(const uint8_t* bytes, int32_t length, int32_t space, uint32_t address,
                               int32_t kind) {
    // An empty or null block is dropped without a message. Otherwise the bytes are copied, so the
    // caller may free its buffer, and the map can write the block again later.
    if (length <= 0 || !bytes) {
        return;
    }
    CodeLoadBlocks block;
    block.space = space;
    block.kind = kind;
    block.address = address;
    block.length = length;
    block.failingAddress = address;
    block.bytes = std::make_unique<uint8_t[]>(static_cast<size_t>(length));
    std::memcpy(block.bytes.get(), bytes, static_cast<size_t>(length));
    m_codeBlocks.push_back(std::move(block));
}

int32_t Top_Mem_Map::GetCodeBlock(int32_t n, const uint8_t*& bytes, uint32_t& address, int32_t& length,
                                  int32_t& kind) const {
    if (n < 0 || static_cast<size_t>(n) >= m_codeBlocks.size()) {
        return 1;
    }
    const CodeLoadBlocks& block = m_codeBlocks[static_cast<size_t>(n)];
    // The pointer still belongs to the map and is valid until ClearForLoad discards the blocks.
    bytes = block.bytes.get();
    address = block.address;
    length = block.length;
    kind = block.kind;
    return 0;
}

int32_t Top_Mem_Map::GetCodeBlockKind(uint32_t address) const {
    for (const CodeLoadBlocks& block : m_codeBlocks) {
        // One unsigned comparison tests both ends. For a block at 0x100 of length 0x40, address
        // 0x13F gives 0x3F and matches, while 0xFC wraps to 0xFFFFFFFC and does not. When blocks
        // overlap, the first one added wins.
        if (address - block.address < static_cast<uint32_t>(block.length)) {
            return block.kind;
        }
    }
    return 0;
}

uint32_t Top_Mem_Map::FindCodeBlock(int32_t kind, int32_t n) const {
    for (const CodeLoadBlocks& block : m_codeBlocks) {
        // The short circuit lowers n only on blocks of the wanted kind, so n = 1 finds the second
        // of that kind. The value 0xFFFFFFFF means there is none.
        if (block.kind == kind && n-- == 0) {
            return block.address;
        }
    }
    return 0xFFFFFFFF;
}

void Top_Mem_Map::ClearForLoad() {
    ClearFlags();
    m_codeBlocks.clear();
}

int32_t Top_Mem_Map::WriteBackCodeBlocks(bool force) {
    const int32_t family = TargetFamily();
    // The eTPU families write their data blocks back only on request.
    const bool etpu = family == target_type::ETPU_SIM || family == target_type::ETPU_TB;
    for (CodeLoadBlocks& block : m_codeBlocks) {
        bool write;
        // For eTPU data blocks the setting alone decides, even when force is set. Elsewhere data
        // blocks are written each time, and other kinds when forced or when the rewrite setting is
        // on.
        if (block.kind == CODE_BLOCK_DATA && etpu) {
            write = FlagIs(mem_map_flags::ELF_FILE_LOAD_GLOBAL_DATA, 0) != 0;
        } else {
            write =
                force || FlagIs(mem_map_flags::RE_WRITE_CODE_ON_RESET, 0) || block.kind == CODE_BLOCK_DATA;
        }
        if (!write) {
            // A skipped block counts as correct so that it is not reported as failed, but its
            // addresses get no LOADED mark here.
            block.writtenCorrectly = 1;
            continue;
        }
        const size_t length = static_cast<size_t>(block.length);
        // The write goes from a scratch copy: a sign-extended dock rewrites the bytes it keeps.
        std::vector<uint8_t> image(block.bytes.get(), block.bytes.get() + length);
        std::vector<uint8_t> faults(length, 0);
        int32_t result = vmm_WriteImage(image.data(), static_cast<uint32_t>(length), block.space,
                                        block.address, faults.data());
        // The range is marked before the result is examined, so a block that fails still counts as
        // loaded memory.
        MarkLoaded(block.address, static_cast<uint32_t>(length));
        // The block starts out as failed at its own first address; the continue statements below
        // leave it so, and only a clean read-back sets it correct.
        block.writtenCorrectly = 0;
        block.failingAddress = block.address;
        size_t bad = length;
        for (size_t i = 0; i < length; ++i) {
            if (faults[i]) {
                bad = i;
                break;
            }
        }
        if (result != 0 || bad != length) {
            // With a faulted byte the failing address is exact: index 5 in a block at 0x100 gives
            // 0x105. If the write failed without flagging a byte, the block's start stands in.
            if (bad != length) {
                block.failingAddress = block.address + static_cast<uint32_t>(bad);
            }
            continue;
        }
        std::vector<uint8_t> back(length, 0);
        // The fault array is reused, so it must be cleared before the read adds its own faults.
        std::fill(faults.begin(), faults.end(), 0);
        vmm_ReadImage(block.address, static_cast<uint32_t>(length), block.space, back.data(), faults.data());
        for (size_t i = 0; i < length; ++i) {
            // The comparison is with the scratch image as the write left it, not with block.bytes,
            // because the write may have changed the bytes it was given.
            if (faults[i] || back[i] != image[i]) {
                bad = i;
                break;
            }
        }
        if (bad != length) {
            block.failingAddress = block.address + static_cast<uint32_t>(bad);
            continue;
        }
        block.writtenCorrectly = 1;
    }
    return 0;
}

void Top_Mem_Map::FinishLoad() {
    // The write-back comes first because it sets the LOADED marks that the code marking and the
    // extent below depend on.
    WriteBackCodeBlocks(true);
    for (const CodeLoadBlocks& block : m_codeBlocks) {
        if (!block.writtenCorrectly) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "The block at address 0x%04X, len=0x%04X failed at address 0x%04X\n", block.address,
                          static_cast<uint32_t>(block.length), block.failingAddress);
            m_loadFailed = 1;
            // The lines are appended, so several failed blocks build up one text.
            m_loadFailureText += text;
        }
    }
    const int32_t family = TargetFamily();
    if (family == target_type::ETPU_SIM || family == target_type::ETPU_TB) {
        // Instructions are taken at every fourth address over 64 KB, so only those words receive
        // CODE. Other families keep the CODE marks they already have.
        for (uint32_t a = 0; a < 0x10000; a += 4) {
            MarkCodeIfLoaded(a);
        }
    }
    m_codeExtent = 0;
    // The search runs down from the top, and the extent is one past the last loaded address: with
    // 0x1FF as the highest, it is 0x200. It stays 0 when nothing was loaded.
    for (uint32_t i = m_attributeCount; i > 0; --i) {
        if (m_attributes[i - 1] & mem_attr::LOADED) {
            m_codeExtent = i;
            break;
        }
    }
    // This pass must follow the code marking, as only CODE words are classified. Without a target
    // both answers stay false and no flow bit is added.
    for (uint32_t i = 0; i < m_attributeCount; ++i) {
        if (!(m_attributes[i] & mem_attr::CODE)) {
            continue;
        }
        bool first = false;
        bool second = false;
        if (m_target) {
            m_target->vtt_ClassifyOpcode(i, first, second);
        }
        if (first) {
            m_attributes[i] |= mem_attr::FLOW;
        }
        if (second) {
            m_attributes[i] |= mem_attr::FLOW2;
        }
    }
}

void Top_Mem_Map::ReportFailedBlocks() {
    for (const CodeLoadBlocks& block : m_codeBlocks) {
        if (block.writtenCorrectly) {
            continue;
        }
        if (FlagIs(mem_map_flags::ALERT_ON_CODE_LOAD_FAILURE, 1)) {
            char text[1024];
            std::snprintf(text, sizeof text, kFailedBlock, block.address, static_cast<uint32_t>(block.length),
                          block.failingAddress);
            TheScreen().Warning(text, "");
        }
        // Only the first failed block is shown, and the return applies with the alert off too, so
        // a load gives one message at most.
        return;
    }
}

int32_t Top_Mem_Map::WriteCodeReport(const char* fileName) const {
    // Written beside the name and renamed over it when whole.
    Replaced_File report;
    FILE* file = fileName ? report.Open(fileName) : nullptr;
    if (!file) {
        TheScreen().Warning("Unable to open Code Load report file", fileName);
        return 1;
    }
    for (const CodeLoadBlocks& block : m_codeBlocks) {
        std::fprintf(file, "CodeBlock Addr=0x%04X,  size=0x%04X, ", block.address,
                     static_cast<uint32_t>(block.length));
        if (block.writtenCorrectly) {
            std::fputs("Block loaded successfully\n", file);
        } else {
            std::fprintf(file, "Block load failed at addr 0x%04X\n", block.failingAddress);
        }
    }
    // The report takes its final name only here; until then the file is incomplete, so a failed
    // commit is reported as a write error.
    if (!report.Commit()) {
        TheScreen().Warning("Unable to write Code Load report file", fileName);
        return 1;
    }
    return 0;
}

// ---- Project section -------------------------------------------------------------------------------

void Top_Mem_Map::SaveSettings(Project_Section_Writer& writer) const {
    const uint32_t n = static_cast<uint32_t>(GetTargetIndex());
    // The target index numbers the section, so each target's memory has its own; the request's
    // settings are nested in it.
    writer.StartSection(pf::TOP_MEMORY, n);
    writer.WriteU32(pf::LAST_ADDR_BKPNT, 0, m_lastBkpntAddress);
    m_memTool->SaveSettings(writer);
    writer.EndSection(pf::TOP_MEMORY, n);
}

int32_t Top_Mem_Map::LoadSettings(Project_Section_Reader& reader) {
    // Reads until the end of its own section, which gives 0. An end command for another section is
    // passed over, and running out of commands first gives 1.
    while (reader.NextCommand() == 0) {
        switch (reader.GetCommandId()) {
        case CMD_END_OBJECT_SETTINGS:
            if (reader.GetIntArg(0) == pf::TOP_MEMORY) {
                return 0;
            }
            break;
        case CMD_SET_U32: {
            const int32_t id = reader.GetIntArg(0);
            if (id == pf::LAST_ADDR_BKPNT) {
                m_lastBkpntAddress = reader.GetUnsignedArg(2);
            } else {
                // The arguments are id, index and value. The result is ignored, so a setting with
                // an unknown id is skipped and the rest of the section still loads.
                m_memTool->LoadU32(id, reader.GetIntArg(1), reader.GetUnsignedArg(2));
            }
            break;
        }
        case CMD_SET_STRING:
            m_memTool->LoadString(reader.GetIntArg(0), reader.GetStringArg(2));
            break;
        default:
            break;
        }
    }
    return 1;
}
