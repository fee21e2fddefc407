// The build script's run: it replaces the whole target set, lays out the simulated memory maps, wires the
// targets, and leaves a report that the user reads when the build fails.

#include "engine/framework/run/Top_Obj_Mgr.h"

#include "common/File_Name.h"
#include "common/Replaced_File.h"
#include "common/Target_Type.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Script_Partner.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/products/Products_Info.h"

#include <cstdio>
#include <string>

namespace {

constexpr int32_t kBuildScriptKind = 1;
// A target type t is the window kind kFirstTypeKind + t.
constexpr int32_t kFirstTypeKind = target_kind::SIM33816 - target_type::SIM33816;

// How many interrupt scripts the families have whose scripts address other targets.
constexpr int32_t kTpuIsrScripts = 16;
constexpr int32_t kETpuIsrScripts = 65;

// After the warning is shown, one of these three codes goes into the screen's m_currentCode. They
// tell an unknown command target from an unknown dock target, and the plain dock command from the
// 24 variant, although both dock commands show the same text.
constexpr uint32_t kCodeTargetNotFound = 0x3B5A7CD7;
constexpr uint32_t kCodeDockNotFound = 0x5D85B4EA;
constexpr uint32_t kCodeDock24NotFound = 0x5F6F03B9;

// The dock commands carry the dock's name in argument 3, where most other block commands have
// their access kinds, so this mask with the low 16 bits set is passed instead.
constexpr uint32_t kAllKinds = 0xFFFF;

// What the target commands of one build leave for the product code.
struct Target_Mix {
    // Counts instantiate commands, including those whose kind names no product. ProductCode()
    // relies on that to tell a lone target from a mix.
    int32_t commands = 0;
    int32_t etpuCommands = 0;
    bool etpuVersion1 = false;
    bool etpuOther = false;
    bool seen[target_kind::ETPU_TB + 1] = {};

    // Instantiate() calls this even when the manager refused the target, so the counts follow the
    // script's commands and not the targets that exist. The range test on kind also keeps the
    // index inside seen[]; a kind outside it is counted but not recorded.
    void Note(int32_t kind, int32_t subType) {
        ++commands;
        if (kind == target_kind::ETPU_SIM || kind == target_kind::ETPU_TB) {
            ++etpuCommands;
            if (Top_Obj_Mgr::SubTypeToVersion(subType) == 1) {
                etpuVersion1 = true;
            } else {
                etpuOther = true;
            }
        }
        // The hex-only target and the two test beds count, but name no product of their own.
        if (kind >= target_kind::SIM33816 && kind <= target_kind::ETPU_TB && kind != target_kind::SIM12 &&
            kind != target_kind::TB32 && kind != target_kind::PPC_TB) {
            seen[kind] = true;
        }
    }

    // The product-table row of the mix, or the fallback when no rule names one.
    int32_t ProductCode(int32_t fallback) const {
        // True for exactly two commands, both eTPU simulators or eTPU test beds. One eTPU
        // simulator beside a 32-bit simulator gives commands 2 and etpuCommands 1, so it is no
        // pair and takes the mixed code 13 or 14.
        const bool pairOfETpus = commands == 2 && etpuCommands == 2;
        if (commands >= 2) {
            // Version 1 is tested first and so decides a mix of versions: a version 1 eTPU with a
            // later one gives 8, and three eTPUs with one of version 1 among them give 13.
            if (etpuVersion1) {
                return pairOfETpus ? 8 : 13;
            }
            if (etpuOther) {
                return pairOfETpus ? 9 : 14;
            }
            return seen[target_kind::SIM32] ? 12 : fallback;
        }
        struct Rule {
            bool applies;
            int32_t code;
        };
        // At most one command gets this far, so no more than one row can apply and the order of
        // the rows does not matter. With no command at all every row is false and the fallback is
        // returned.
        const Rule rules[] = {
            {seen[target_kind::TPU_SIM], 7},
            {seen[target_kind::SIM33816], 2},
            {seen[target_kind::SIM32], 10},
            {seen[target_kind::BDM32], 11},
            {seen[target_kind::DBG_PPC], 6},
            {seen[target_kind::SIM_PPC], 4},
            {etpuVersion1, 8},
            {etpuOther, 9},
            {seen[target_kind::ETPU_DBG], 5},
        };
        for (const Rule& rule : rules) {
            if (rule.applies) {
                return rule.code;
            }
        }
        return fallback;
    }
};

// Runs the commands of one parsed build script against the manager.
class Build_Run {
public:
    // Both arguments are kept as references, so the manager and the parser must outlive the run.
    Build_Run(Top_Obj_Mgr& manager, ScriptHelperParser& parser) : m_manager(manager), m_parser(parser) {}

    // 0 when every command succeeded, else 1 with the failing command current in the parser.
    int32_t Execute() {
        int32_t line = 0;
        // A nonzero result from NextInstruction() ends the loop as success, so a script without
        // commands passes. Commands run in script order, which is why a target has to be
        // instantiated before a later command can name it.
        while (m_parser.NextInstruction(line) == 0) {
            if (Command(m_parser.GetCommandId()) != 0) {
                return 1;
            }
        }
        return 0;
    }

    const Target_Mix& Mix() const { return m_mix; }

private:
    // Apart from the two instantiate commands, argument 0 names an existing target, which is
    // resolved here once for all handlers. A nonzero return stops the script at this command.
    int32_t Command(int32_t id) {
        if (id < CMD_INSTANTIATE_TARGET || id > CMD_CHECK) {
            TheScreen().InternalError("Top_Obj_Mgr::RunBuildScript()", "");
            return 1;
        }
        // Handled before the name lookup because argument 0 is a target type here, and the target
        // does not exist yet.
        if (id == CMD_INSTANTIATE_TARGET || id == CMD_INSTANTIATE_TARGET_EX1) {
            return Instantiate(id);
        }
        const char* name = m_parser.GetStringArg(0);
        const int32_t slot = m_manager.FindTargetByName(name);
        if (slot == NO_TARGET) {
            TheScreen().Warning("Unable to locate the following target in the build script file", name);
            TheScreen().m_currentCode = kCodeTargetNotFound;
            return 1;
        }
        Top_Target& target = *m_manager.GetTarget(slot);
        Mem_Map_Sim* map = target.GetMemMap().vmm_GetSimMap();
        // The test stands before the switch, so it also covers the wiring commands: the source of
        // an interrupt, the master and the target of backdoor scripting must all have a simulated
        // memory map.
        if (!map) {
            TheScreen().Warning("This following build script command TargetName is not a simulation target.\n"
                                "This script command is only valid for simulation targets",
                                name);
            return 1;
        }
        switch (id) {
        case CMD_SET_INTERRUPT:
            return SetInterrupt(slot);
        case CMD_SET_MASTER_SLAVE:
            return SetMasterSlave(slot);
        case CMD_SET_BACKDOOR_SCRIPTING:
            return SetBackdoorScripting(slot);
        default:
            return MemoryCommand(id, *map);
        }
    }

    // The plain form has the arguments type, name; the EX1 form has type, subtype, name. That
    // moves the name from position 1 to position 2, and the plain form gets subtype 0.
    int32_t Instantiate(int32_t id) {
        const bool withSubType = id == CMD_INSTANTIATE_TARGET_EX1;
        const int32_t kind = Top_Obj_Mgr::BuildTargetTypeToKind(static_cast<int32_t>(m_parser.GetIntArg(0)));
        const int32_t subType = withSubType ? static_cast<int32_t>(m_parser.GetIntArg(1)) : 0;
        const char* name = m_parser.GetStringArg(withSubType ? 2 : 1);
        const int32_t slot = m_manager.add_target(kind, subType, name);
        m_mix.Note(kind, subType);
        return slot == NO_TARGET ? 1 : 0;
    }

    // Argument 0 was used up by Command() to find the map, so the block arguments start at 1. The
    // map's own result is returned, and a nonzero one ends the build run.
    int32_t MemoryCommand(int32_t id, Mem_Map_Sim& map) {
        const Script_Command_Args args{m_parser};
        switch (id) {
        case CMD_ADD_MEM_BLOCK:
            return map.AddMemBlockWithStorage(args.U(1), args.U(2), args.S(3), args.E(4));
        case CMD_ADD_NON_MEM_BLOCK:
            return map.AddMemBlock(args.U(1), args.U(2), args.S(3), args.E(4), nullptr);
        case CMD_SET_BLOCK_TO_OFF:
            return map.SetBlockAttr(args.S(1), args.E(2), args.E(3), BLOCK_ATTR_OFF);
        case CMD_SET_BLOCK_OFF_DATA:
            // The cast keeps the low 8 bits of the script's value: 0x1FF is stored as 0xFF. The
            // DATA32 command passes the full 32 bits.
            return map.SetBlockOffData8(args.S(1), args.E(2), static_cast<uint8_t>(args.U(3)));
        case CMD_SET_BLOCK_OFF_DATA32:
            return map.SetBlockOffData(args.S(1), args.E(2), args.U(3));
        case CMD_SET_BLOCK_TO_BUS_FAULT:
            return map.SetBlockAttr(args.S(1), args.E(2), args.E(3), BLOCK_ATTR_BUS_FAULT);
        case CMD_SET_BLOCK_TO_INTERNAL:
            return map.SetBlockAttr(args.S(1), args.E(2), args.E(3), BLOCK_ATTR_INTERNAL);
        case CMD_SET_BLOCK_TO_PRIV_VIOL:
            return map.SetBlockAttr(args.S(1), args.E(2), args.E(3), BLOCK_ATTR_PRIV_VIOLATION);
        case CMD_SET_BLOCK_TO_ADDRS_FAULT:
            return map.SetBlockAttr(args.S(1), args.E(2), args.E(3), BLOCK_ATTR_ADDRESS_FAULT);
        case CMD_SET_BLOCK_TIMING:
            return map.SetBlockAttr(args.S(1), args.E(2), args.E(3), BLOCK_ATTR_TIMING, args.U(4), args.U(5));
        case CMD_SET_BLOCK_TO_DOCK:
        case CMD_SET_BLOCK_TO_DOCK_24: {
            const char* dockName = args.S(3);
            // The dock target must already have been instantiated further up in the script. Its
            // slot number is what the block attribute receives, so NO_TARGET has to be turned away
            // before the cast to unsigned below.
            const int32_t dock = m_manager.FindTargetByName(dockName);
            if (dock == NO_TARGET) {
                TheScreen().Warning("Unable to locate the build script command \"Dock-To\" target", dockName);
                TheScreen().m_currentCode =
                    id == CMD_SET_BLOCK_TO_DOCK ? kCodeDockNotFound : kCodeDock24NotFound;
                return 1;
            }
            return map.SetBlockAttr(args.S(1), args.E(2), kAllKinds,
                                    id == CMD_SET_BLOCK_TO_DOCK ? BLOCK_ATTR_DOCK : BLOCK_ATTR_DOCK_24,
                                    static_cast<uint32_t>(dock), args.U(4));
        }
        case CMD_SET_BLOCK_DOCK_SPACE:
            return map.SetBlockAttr(args.S(1), args.E(2), args.E(3), BLOCK_ATTR_DOCK_SPACE, args.E(4));
        case CMD_CHECK:
            // Writes to the path in argument 1 with no open stream, whereas RunBuildScript()
            // passes its own report stream. A nonzero result fails the build at this line.
            return map.WriteReport(args.S(1), nullptr);
        default:
            TheScreen().InternalError("Top_Obj_Mgr::RunBuildScript()", "");
            return 1;
        }
    }

    // The slot of the target named by the argument, after the warning when there is none.
    int32_t LookUp(int32_t arg, const char* warning) {
        // NO_TARGET is passed back after the warning, and the callers turn it into a failed
        // command without a second message.
        const char* name = m_parser.GetStringArg(arg);
        const int32_t slot = m_manager.FindTargetByName(name);
        if (slot == NO_TARGET) {
            TheScreen().Warning(warning, name);
        }
        return slot;
    }

    // Argument 0 is the source and argument 1 the destination. Both families are checked before
    // the link is stored, so a refused command leaves the source's destination as it was.
    int32_t SetInterrupt(int32_t source) {
        const int32_t destination = LookUp(1, "The following invalid target name was encountered\n"
                                              "for an interrupt destination in the build script\n    ");
        if (destination == NO_TARGET) {
            return 1;
        }
        Settings& settings = TheSettings();
        if (!settings.CanGenerateInterrupts(m_manager.GetTargetFamily(source))) {
            TheScreen().Warning("The following target does not support\nthe generation of interrupts:\n    ",
                                m_manager.GetTargetName(source));
            return 1;
        }
        if (!settings.CanBeInterrupted(m_manager.GetTargetFamily(destination))) {
            TheScreen().Warning("The following target does not support\nbeing interrupted:\n    ",
                                m_manager.GetTargetName(destination));
            return 1;
        }
        m_manager.GetTarget(source)->SetInterruptDestination(destination);
        return 0;
    }

    int32_t SetMasterSlave(int32_t master) {
        const int32_t slave = LookUp(1, "The following invalid target name was encountered\n"
                                        "for an Master/Slave destination in the build script\n    ");
        if (slave == NO_TARGET) {
            return 1;
        }
        Settings& settings = TheSettings();
        const int32_t masterFamily = m_manager.GetTargetFamily(master);
        const int32_t slaveFamily = m_manager.GetTargetFamily(slave);
        Top_Target* masterTarget = m_manager.GetTarget(master);
        Top_Target* slaveTarget = m_manager.GetTarget(slave);
        // The family test comes first, and the short circuit keeps vtt_BindSlave() from being
        // called on a family that cannot be a master. Both refusals give the same warning.
        if (!settings.CanBeMaster(masterFamily) ||
            masterTarget->vtt_BindSlave(slaveTarget, slaveFamily) != 0) {
            TheScreen().Warning("The following target does not support\nbeing the master in a master/slave "
                                "relationship:\n    ",
                                m_manager.GetTargetName(master));
            return 1;
        }
        // The master is already bound when the slave refuses. That half-made link does not last,
        // because the failed command ends the run and RunBuildScript() then removes all targets.
        if (!settings.CanBeSlave(slaveFamily) ||
            slaveTarget->vtt_BindToMaster(masterTarget, masterFamily) != 0) {
            TheScreen().Warning("The following target does not support\nbeing the slave in a master/slave "
                                "relationship:\n    ",
                                m_manager.GetTargetName(slave));
            return 1;
        }
        return 0;
    }

    // Here the destination is argument 2, not 1 as in the other wiring commands; argument 1 is a
    // number handed on to the target.
    int32_t SetBackdoorScripting(int32_t slot) {
        const int32_t destination =
            LookUp(2, "The following invalid target name was encountered\n"
                      "for a Backdoor Scripting destination in the build script\n    ");
        if (destination == NO_TARGET) {
            return 1;
        }
        if (!TheSettings().SupportsBackdoorScripting(m_manager.GetTargetFamily(slot)) ||
            m_manager.GetTarget(slot)->EnableBackdoorScripting(m_parser.GetUnsignedArg(1), destination) !=
                0) {
            TheScreen().Warning("The following target does not support\nBackdoor Scripting:\n    ",
                                m_manager.GetTargetName(slot));
            return 1;
        }
        return 0;
    }

    // The current command's arguments by position.
    struct Script_Command_Args {
        const ScriptHelperParser& parser;
        uint32_t U(int32_t n) const { return parser.GetUnsignedArg(n); }
        // Address spaces and access kinds are enumerations.
        uint32_t E(int32_t n) const { return parser.GetIntArg(n); }
        const char* S(int32_t n) const { return parser.GetStringArg(n); }
    };

    Top_Obj_Mgr& m_manager;
    ScriptHelperParser& m_parser;
    // Filled by Instantiate() while the commands run and read through Mix() once the run is over.
    Target_Mix m_mix;
};

} // namespace

// Adding kFirstTypeKind maps target_type::SIM33816 to target_kind::SIM33816 and the following
// types to the kinds after it, so both enumerations must keep the same order over this range.
// Numbers outside the range are returned unchanged and unchecked.
int32_t Top_Obj_Mgr::BuildTargetTypeToKind(int32_t type) {
    // The scripts' enumeration gives the window kind itself; a bare type number is taken as such too.
    if (type >= target_type::SIM33816 && type <= target_type::ETPU_TB) {
        return kFirstTypeKind + type;
    }
    return type;
}

// The report takes its name from the script, but its place from the project file when there is
// one, else from the script itself. If the name cannot be built, report is reset and 1 is
// returned.
int32_t Top_Obj_Mgr::MakeBuildReportPath(const char* scriptPath, File_Name& report) {
    File_Name script;
    File_Name named;
    char nameExt[File_Name::BUFFER_SIZE];
    if (script.set(scriptPath) != 0 || named.append_name(script, "_build") != 0 ||
        named.replace_ext(named, "report") != 0 || named.get_name_ext(nameExt, sizeof nameExt) != 0) {
        report.reset();
        return 1;
    }
    File_Name project;
    const bool hasProject = TheSettings().GetProjectFileName(project) == 0;
    return report.combine(hasProject ? project : script, nameExt);
}

// When no report path can be made it returns before RunBuildScript(), so the present targets stay.
// The false argument means that the report of a passed build is discarded.
int32_t Top_Obj_Mgr::RunBuildScriptFile(const char* path) {
    File_Name report;
    if (MakeBuildReportPath(path, report) != 0) {
        TheScreen().Warning(
            "Unable to run the build script because the following report file cannot be openned", path);
        return 1;
    }
    return RunBuildScript(path, report.path(), false);
}

bool Top_Obj_Mgr::IsEDuzUroProduct() const {
    // ProductCode() gives 8 or 9 when the script's commands are one or two eTPU simulators or test
    // beds and nothing else. The fallback to the running product can yield them too.
    return m_productCode == 8 || m_productCode == 9;
}

// Works in stages: clear the targets, open the report, parse, run the commands, report the memory
// maps, choose the product code, hand target names to the scripts, then finish the report and
// reset. Once the report is open, a failure only sets a flag, so the later stages still run and
// the targets are removed near the end. Returns 0 for a passed build, else 1.
int32_t Top_Obj_Mgr::RunBuildScript(const char* scriptPath, const char* reportPath, bool keepWhenPassed) {
    // The old targets go before the report is opened, so a report that cannot be opened also
    // leaves the manager without targets.
    RemoveAllTargets();
    // Kept in a string: a long script or report path must not end the program.
    std::string message;
    File_Name scriptFile;
    File_Name reportFile;
    scriptFile.set(scriptPath);
    reportFile.set(reportPath);
    Replaced_File reportOut;
    FILE* report = reportOut.Open(reportFile.path());
    if (!report) {
        TheScreen().Warning(
            "Unable to run the build script because the following report file cannot be openned", reportPath);
        return 1;
    }

    ScriptHelperParser parser(kBuildScriptKind, 0, nullptr, 0, NO_TARGET);
    // A script that does not parse ends like any other failed build: its report is closed and the
    // simulation reset.
    bool failed = parser.ParseFile(scriptFile, reportFile, report) != 0;
    // Created even when parsing failed, because its mix is read further down; an empty mix then
    // gives the fallback product.
    Build_Run run(*this, parser);
    if (!failed) {
        failed = run.Execute() != 0;
    }

    if (failed) {
        // A script that did not parse has no current command; its first error is the failing line.
        const int32_t line = parser.GetLine() >= 0 ? parser.GetLine() : parser.GetFirstErrorLine();
        const std::string lineText = line >= 0 ? std::to_string(line + 1) : std::string("?");
        message = "  Build script error(s) occurred at line " + lineText + "\n  in file " +
                  scriptFile.path() + "\n  for details, see file " + reportFile.path() + "\n";
        std::fprintf(report, "\nABORTED\n  %s", message.c_str());
    }

    bool mapErrors = false;
    int32_t it = NO_TARGET;
    // Goes over the remaining targets even after one map has errors, and also after a failed
    // script, so that the report covers the maps that were built. Targets without a simulated map
    // are passed over.
    while (NextTarget(it) == 0) {
        Mem_Map_Sim* map = GetTarget(it)->GetMemMap().vmm_GetSimMap();
        if (map && map->WriteReport(reportPath, report) != 0) {
            mapErrors = true;
        }
    }
    if (mapErrors) {
        // Appended, so an earlier script error stays in the message. Map errors alone also fail a
        // build whose commands all succeeded.
        message += "Errors in memory map";
        failed = true;
    }

    Settings& settings = TheSettings();
    // A mix that no rule names is taken as the running product.
    const int32_t code = run.Mix().ProductCode(settings.GetRunningProduct());
    if (!failed) {
        // The editions without a project suffix of their own keep the project's extension.
        const char* suffix = TheProductsInfo().GetProjectSuffix(code);
        File_Name project;
        if (suffix[0] != '\0' && settings.GetProjectFileName(project) == 0) {
            settings.SetProjectSuffix(suffix);
        }
    }

    // Makes the names of all targets, its own included, known to the scripts of each target. This
    // has to wait until the commands are done, or a script would miss targets instantiated later.
    // With three targets, an eTPU simulator that has all its scripts gets 3 x (1 + 65) = 198
    // calls.
    int32_t t = NO_TARGET;
    while (NextTarget(t) == 0) {
        Top_Target& target = *GetTarget(t);
        const int32_t family = GetTargetFamily(t);
        const int32_t isrCount = family == target_type::ETPU_SIM  ? kETpuIsrScripts
                                 : family == target_type::TPU_SIM ? kTpuIsrScripts
                                                                  : 0;
        int32_t u = NO_TARGET;
        while (NextTarget(u) == 0) {
            const char* name = GetTargetName(u);
            const int32_t kind = settings.GetScriptKind(GetTarget(u)->GetPartnerId());
            if (target.HasScript()) {
                target.GetScript().AddTargetName(name, kind, u);
            }
            for (int32_t n = 0; n < isrCount; ++n) {
                if (Script_Partner* isr = target.GetIsrScript(n)) {
                    isr->AddTargetName(name, kind, u);
                }
            }
        }
    }

    m_productCode = code;
    std::fprintf(report, "\nABORTED\n  %s", message.c_str());
    // A passed run leaves the name alone: the report there may be that of a run beside this one.
    if (!failed && !keepWhenPassed) {
        reportOut.Discard();
    } else if (!reportOut.Commit()) {
        // A report that cannot be written gives a warning but does not change the build's result.
        TheScreen().Warning("Unable to write the build report file", reportPath);
    }

    if (failed) {
        // Removal waits until here because the map reports above still needed the targets. The
        // warning follows the commit, so the report file it points to has been dealt with by then.
        RemoveAllTargets();
        TheScreen().Warning("Build script terminated.\n", message.c_str());
    } else {
        settings.SetBuildScriptName(scriptFile);
    }
    ResetAll();
    return failed ? 1 : 0;
}
