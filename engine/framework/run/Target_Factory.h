#pragma once
// The classes the object manager creates for the build script's target types. The framework cannot
// name the engines built on it, so each subsystem registers the creator of its target class here; a
// class without a creator is not linked into the program.

#include <cstdint>
#include <functional>
#include <memory>

class Top_Obj_Mgr;
class Top_Target;

enum Target_Class : int32_t {
    TARGET_CLASS_MC33816,    // Mc33816SimTarget, type 146
    TARGET_CLASS_TPU_SIM,    // Tpu_Sim_Target, type 147
    TARGET_CLASS_ETPU_SIM,   // ETpu_Sim_Target, type 148
    TARGET_CLASS_ETPU_MODEL, // ETpuModelTarget, type 148 with a reference-model sub-type
    TARGET_CLASS_ETPU_DBG,   // ETpuDbgTarget, type 149
    TARGET_CLASS_SIM12,      // Sim12_Target, type 150
    TARGET_CLASS_SIM32,      // Sim_Cpu32, type 151
    TARGET_CLASS_BDM32,      // Bdm32_Target, type 153
    TARGET_CLASS_TB32,       // Test_Bed32, type 155
    TARGET_CLASS_ETPU_TB,    // TestBedETpu, type 157
    TARGET_CLASS_COUNT,
};

// What a creator is given besides the manager.
struct Target_Request {
    int32_t slot = -5;
    int32_t subType = 0;
    const char* name = "";
    int32_t port = 0;           // the debug-interface port of type 153
    int32_t simulatorSlot = -5; // the two targets a test bed compares
    int32_t hardwareSlot = -5;
    bool logMode = false; // the eTPU test bed replays its log
};

class Target_Factory {
public:
    using Creator = std::function<std::unique_ptr<Top_Target>(Top_Obj_Mgr&, const Target_Request&)>;
    // 0 and the chosen port, or 1 when none was chosen.
    using Port_Picker = std::function<int32_t(int32_t& port)>;

    // The framework's own classes are registered; the engines register theirs.
    Target_Factory();

    void SetCreator(Target_Class kind, Creator creator);
    bool HasCreator(Target_Class kind) const;
    // Null when the class has no creator or the creator made nothing.
    std::unique_ptr<Top_Target> Create(Target_Class kind, Top_Obj_Mgr& manager,
                                       const Target_Request& request);

    // The windowed client installs the dialog; without one no port is chosen.
    void SetPortPicker(Port_Picker picker) { m_portPicker = std::move(picker); }
    int32_t PickPort(int32_t& port);

private:
    Creator m_creators[TARGET_CLASS_COUNT];
    Port_Picker m_portPicker;
};
