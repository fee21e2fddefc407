/*
 * Builds a TPU target with its views and register ports, and answers requests for its settings,
 * types and address spaces. A setting request picks a register port and a byte offset from its id,
 * then a shared tail does the 16-bit read or write. The type name is answered directly, and ids
 * not handled here go on to Top_Target.
 */
#include "engine/cpu32_tpu/Top_Tpu_Target.h"

#include "engine/cpu32_tpu/Tpu_Views.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Setting_Access_Data.h"

namespace {

// One permitted pairing of TPU type and size in bytes.
struct Type_Row {
    int32_t type;
    int32_t bytes;
    const char* name;
};

// A type has one row per size and the same name in each, which lets TypeName stop at its first
// match. Keep the names equal when adding a size.
constexpr Type_Row kTypes[] = {
    {1, 1024, "TPU 1"}, {1, 2048, "TPU 1"}, {2, 2048, "TPU 2"}, {2, 4096, "TPU 2"},
    {2, 8192, "TPU 2"}, {3, 4096, "TPU 3"}, {3, 8192, "TPU 3"},
};

} // namespace

Top_Tpu_Target::Top_Tpu_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t type, int32_t subType,
                               std::unique_ptr<Top_Mem_Map> memMap, std::unique_ptr<Top_Dis_Asm> disAsm,
                               std::unique_ptr<Script_Partner> script)
    : Top_Target(manager, slot, type, subType, std::move(memMap), std::move(disAsm), std::move(script)),
      m_ramView(std::make_unique<Tpu_View>(manager, slot, RAM_VIEW_KIND, tpu_view::ParameterRam)),
      m_hostView(std::make_unique<Tpu_View>(manager, slot, HOST_VIEW_KIND, tpu_view::HostRegisters)),
      m_auView(std::make_unique<Tpu_View>(manager, slot, AU_VIEW_KIND, tpu_view::ArithmeticUnit)),
      m_chanView(std::make_unique<Tpu_Chan_View>(manager, slot, CHAN_VIEW_KIND)),
      m_schedulerView(std::make_unique<Tpu_View>(manager, slot, SCHEDULER_VIEW_KIND, tpu_view::Scheduler)),
      m_sequencerView(std::make_unique<Tpu_View>(manager, slot, SEQUENCER_VIEW_KIND, tpu_view::Sequencer)),
      m_cfsr(manager, slot, tpu_reg::CFSR, tpu_reg::DATA_SPACE),
      m_cpr(manager, slot, tpu_reg::CPR, tpu_reg::DATA_SPACE), m_hsrr(manager, slot, tpu_reg::HSRR),
      m_hsqr(manager, slot, tpu_reg::HSQR, tpu_reg::DATA_SPACE),
      m_cisr(manager, slot, tpu_reg::CISR, tpu_reg::DATA_SPACE),
      m_cier(manager, slot, tpu_reg::CIER, tpu_reg::DATA_SPACE) {}

// Defined here, where Tpu_Views.h is included, because deleting a view through its unique_ptr
// needs the complete type.
Top_Tpu_Target::~Top_Tpu_Target() = default;

// Both values must match in the same row: type 2 with 8192 bytes passes, type 1 with 8192 does
// not.
bool Top_Tpu_Target::IsTypeRow(int32_t type, int32_t bytes) {
    for (const Type_Row& row : kTypes) {
        if (row.type == type && row.bytes == bytes) {
            return true;
        }
    }
    return false;
}

const char* Top_Tpu_Target::TypeName(int32_t type) {
    for (const Type_Row& row : kTypes) {
        if (row.type == type) {
            return row.name;
        }
    }
    return " ? ";
}

// Direction 0 reads into data and any other value writes from it.
int32_t Top_Tpu_Target::vtt_SettingxAccess(Setting_Access_Data& data) {
    const Mem_Reg* port = nullptr;
    uint32_t offset = 0;
    switch (data.id) {
    case tpu_setting::CFSR0:
    case tpu_setting::CFSR0 + 1:
    case tpu_setting::CFSR0 + 2:
    case tpu_setting::CFSR0 + 3:
        port = &m_cfsr;
        // Consecutive ids are consecutive 16-bit words, hence two bytes per step: CFSR0 + 3 gives
        // offset 6. The case labels keep the difference from going negative.
        offset = 2u * static_cast<uint32_t>(data.id - tpu_setting::CFSR0);
        break;
    case tpu_setting::CPR0:
    case tpu_setting::CPR0 + 1:
        port = &m_cpr;
        offset = 2u * static_cast<uint32_t>(data.id - tpu_setting::CPR0);
        break;
    case tpu_setting::HSRR0:
    case tpu_setting::HSRR0 + 1:
        port = &m_hsrr;
        offset = 2u * static_cast<uint32_t>(data.id - tpu_setting::HSRR0);
        break;
    case tpu_setting::HSQR0:
    case tpu_setting::HSQR0 + 1:
        port = &m_hsqr;
        offset = 2u * static_cast<uint32_t>(data.id - tpu_setting::HSQR0);
        break;
    // A single word, so the offset stays 0.
    case tpu_setting::CISR:
        port = &m_cisr;
        break;
    case tpu_setting::CIER:
        port = &m_cier;
        break;
    // Returns before the shared tail because no port is set for it. A write is reported as valid
    // but changes nothing.
    case tpu_setting::TYPE_NAME:
        data.valid = 1;
        if (data.direction == 0) {
            data.text = TypeName(m_tpuType);
        }
        return 0;
    default:
        return Top_Target::vtt_SettingxAccess(data);
    }
    // Reached only from cases that set port, so it is not null here. A new register case must set
    // it too.
    data.valid = 1;
    if (data.direction == 0) {
        data.value16 = port->Read16(offset);
    } else {
        port->Write16(data.value16, offset);
    }
    return 0;
}

int32_t Top_Tpu_Target::vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) {
    static constexpr const char* kNames[8] = {"Unused", "Unused",     "Unused",        "Unused",
                                              "Unused", "Data Space", "Program Space", "Pins"};
    // Guards the eight-entry table; outside 0 to 7 neither output is touched.
    if (space < 0 || space > 7) {
        return 1;
    }
    name = kNames[space];
    // Decided by a threshold, not by the name, so the table and DATA_SPACE must be kept in step.
    usable = space >= tpu_reg::DATA_SPACE;
    return 0;
}
