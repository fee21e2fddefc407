#pragma once
// A test target whose settings are plain cells, each answered in one view of the setting request as a
// real register would be; every request is logged.

#include "common/Target_Type.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Top_Obj_Mgr.h"

#include "Test_Target.h"

#include <map>
#include <string>
#include <vector>

namespace field_target {

namespace id {
constexpr int32_t REG32 = 900;  // 32-bit view
constexpr int32_t FLAGS = 901;  // the flag bits (1- to 5-bit views)
constexpr int32_t WIDE = 902;   // 128-bit view, and the 64-bit view from its low words
constexpr int32_t TIME = 903;   // the time
constexpr int32_t TEXT = 904;   // a text of the target's
constexpr int32_t FILE = 905;   // a file name
constexpr int32_t NARROW = 906; // 8-, 16- and 24-bit views, one cell each
} // namespace id

class Field_Target : public test_target::Test_Target {
public:
    Field_Target(Top_Obj_Mgr& manager, int32_t slot)
        : Test_Target(manager, slot, target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "fields") {}

    int32_t vtt_SettingxAccess(Setting_Access_Data& data) override {
        log.push_back(data);
        const bool write = data.direction != 0;
        if (unavailable.count(data.id)) {
            data.valid = 0;
            return 0;
        }
        switch (data.id) {
        case id::REG32:
            write ? void(reg32 = data.value32) : void(data.value32 = reg32);
            return 0;
        case id::FLAGS:
            write ? void(flags = data.flagBits) : void(data.flagBits = flags);
            return 0;
        case id::WIDE:
            for (int i = 0; i < 4; ++i) {
                write ? void(wide[i] = data.value128[i]) : void(data.value128[i] = wide[i]);
            }
            if (!write) {
                data.value64[0] = wide[2];
                data.value64[1] = wide[3];
            }
            return 0;
        case id::TIME:
            data.time = time;
            return 0;
        case id::TEXT:
            data.text = text.c_str();
            return 0;
        case id::FILE:
            write ? void(file = data.path.path()) : void(data.path.set(file.c_str()));
            return 0;
        case id::NARROW:
            if (write) {
                v8 = data.value8;
                v16 = data.value16;
                v24 = data.value24;
            } else {
                data.value8 = v8;
                data.value16 = v16;
                data.value24 = v24;
            }
            return 0;
        default:
            if (auto cell = cells.find(data.id); cell != cells.end()) {
                write ? void(cell->second = data.value32) : void(data.value32 = cell->second);
                data.SetBit1(cell->second);
                data.value8 = static_cast<uint8_t>(cell->second);
                if (auto t = texts.find(data.id); t != texts.end()) {
                    data.text = t->second.c_str();
                }
                return 0;
            }
            return Top_Target::vtt_SettingxAccess(data);
        }
    }

    int32_t vtt_GetContextAddress(int32_t fieldId, uint32_t selection, uint32_t& address, Time96& when,
                                  uint8_t& found) override {
        contextAsks.push_back({fieldId, static_cast<int32_t>(selection)});
        address = contextAddress;
        when = time;
        found = 1;
        return contextResult;
    }

    std::vector<Setting_Access_Data> log;
    std::map<int32_t, int> unavailable;
    // Further 32-bit cells (also answered in bit 0 and the 8-bit view), with an optional text.
    std::map<int32_t, uint32_t> cells;
    std::map<int32_t, std::string> texts;
    uint32_t reg32 = 0;
    uint16_t flags = 0;
    uint32_t wide[4] = {};
    Time96 time;
    std::string text;
    std::string file;
    uint8_t v8 = 0;
    uint16_t v16 = 0;
    uint32_t v24 = 0;
    uint32_t contextAddress = 0;
    int32_t contextResult = 0;
    std::vector<std::pair<int32_t, int32_t>> contextAsks;
};

// A manager whose slot 0 holds a Field_Target.
inline Field_Target& AddFieldTarget(Top_Obj_Mgr& manager) {
    fakes::UseScriptDoubles(manager);
    manager.GetTargetFactory().SetCreator(TARGET_CLASS_ETPU_SIM, [](Top_Obj_Mgr& m, const Target_Request& r) {
        return std::make_unique<Field_Target>(m, r.slot);
    });
    const int32_t slot = manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Fields");
    EXPECT_EQ(slot, 0);
    return dynamic_cast<Field_Target&>(*manager.GetTarget(slot));
}

} // namespace field_target
