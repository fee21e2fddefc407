/*
 * Runs one complete link from a command line to an exit code, driven by the private class near the
 * middle. LinkerMain builds that object, which parses the arguments into a plain record, checks
 * them into the shared Link_Run, names the outputs, expands the object patterns, refuses outputs
 * that would overwrite inputs, and then runs the passes in order. The passes are called through a
 * table of function pointers, and the small adapters here bind each entry to the optimiser, the
 * loader or a writer. Errors do not stop the run at once: they set a sticky flag in Link_Run, and
 * later steps test it before they start. Locating must come before the code image is filled, and
 * filling before the SCM and defines outputs that read its results.
 */
#include "toolchain/link/Linker_Main.h"
#include "toolchain/fitting/ETpuFit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/OrvCmdLine.h"
#include "common/Text.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "platform/win/Files.h"
#include "toolchain/common/Tc_Option_Table.h"
#include "toolchain/common/Tc_Paths.h"
#include "toolchain/common/Tc_Reporter.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/link/Link_Auto_Struct.h"
#include "toolchain/link/Link_Cod_Import.h"
#include "toolchain/link/Link_Defines.h"
#include "toolchain/link/Link_Exe_Output.h"
#include "toolchain/link/Link_Init_Data.h"
#include "toolchain/link/Link_Listing.h"
#include "toolchain/link/Link_Map_File.h"
#include "toolchain/link/Link_Object_Loader.h"
#include "toolchain/link/Link_Pragma_Write.h"
#include "toolchain/link/Link_Process.h"

namespace {

// What the search of the command line finds, before any of it is checked.
struct Link_Arguments {
    bool version = false;
    Tc_Value verb;
    std::vector<std::string> suppress;
    std::vector<std::string> warnDis;
    bool strict = false;
    Tc_Value sysConfig;
    Tc_Value imp;
    Tc_Value impData;
    Tc_Value impDataEnd;
    bool impOptOff = false;
    bool errorLibOff = false;
    Tc_Value out;
    bool elfOff = false;
    bool etdbgOff = false;
    bool elfgd = false;
    // The name and the off switch are kept apart, here and for the idata, scm, ana and or outputs,
    // so that CheckOptions can see both given at once and report the contradiction.
    Tc_Value definesName;
    bool definesOff = false;
    Tc_Value gm;
    // Holds whatever follows the bare option text: empty for the default name, "-" for off,
    // "=name" for a chosen name. CheckOptions tells the forms apart.
    Tc_Value autoStruct;
    Tc_Value idataName;
    bool idataOff = false;
    Tc_Value scmName;
    bool scmOff = false;
    bool data8 = false;
    Tc_Value anaName;
    bool anaOff = false;
    bool lst = false;
    Tc_Value lstDir;
    bool lstInSrc = false;
    bool map = false;
    Tc_Value mapName;
    Tc_Value target;
    Tc_Value etba;
    Tc_Value codeSize;
    Tc_Value fillOpcode;
    bool optOff = false;
    bool optDbg = false;
    // One entry for each -OptEn= given. The first readable one turns the other optimisations off,
    // so the list as a whole says which ones stay on.
    std::vector<std::string> optEn;
    // The id of the error this link is meant to produce. ExitCode then turns the usual result
    // round, so that exactly that error counts as success.
    Tc_Value verErr;
    bool exactWctl = false;
    bool wctlOff = false;
    bool exactWcl = false;
    bool gxs = false;
    bool lstAddrOff = false;
    bool lstAsmable = false;
    bool pwOff = false;
    bool symTable = false;
    bool orOff = false;
    Tc_Value orName;
};

constexpr Tc_Usage_Layout kLayout = {
    "\n"
    "This ZELT linker creates an executable image file\n"
    "from one or more eTPU Annotated Object (.EAO) files.\n"
    "\n"
    "Example command line:\n"
    "    ZELT_link.exe  <ObjectFile1> <objectFile2> <Options>\n"
    "\n"
    "Options:\n"
    "\n",
    "",
    0,
    23,
};

// In the order of the usage text. The rank orders the search: an option is searched before any whose
// text begins with it, since a search takes the first argument that begins with the option's text.
Tc_Option_Table Options(Link_Arguments& a) {
    using K = Tc_Arg;
    // The table holds the addresses of the fields of a, so the record passed in must outlive the
    // table and must not move between building it and searching with it. Rows of kind SHOWN carry
    // no target and serve the usage text; rows whose description is null are searched but not
    // listed.
    return Tc_Option_Table(
        kLayout,
        {
            {"-h", "", K::SHOWN, {}, "Prints this help listing"},
            {"-man", "", K::SHOWN, {}, "Opens the linker's manual"},
            {"-man=", "<manual>", K::SHOWN, {}, "Options: toolkit,comp,link,asmfs,asmov,eduzuro,vrex"},
            {"-version", "", K::NONE, &a.version, "Prints the version information"},
            {"-verb=", "<Num>", K::VALUE, &a.verb, "Console message verbosity, 1..9, 1=least, 5=default."},
            {"-verbSuppress=", "<TYPE>", K::EACH, &a.suppress,
             "Message Suppress - BANNER, SUMMARY, WARNING, ERROR"},
            {"-warnDis=", "<Id>", K::EACH, &a.warnDis, "Identification number of the warning to suppress"},
            {"-strict", "", K::NONE, &a.strict, "Treat any warnings as errors such that the link fails"},
            {"", "<objectFile(s)>", K::SHOWN, {}, "One or more object files to link", 0, false, true},
            {"-sysConfig=", "<Name>", K::VALUE, &a.sysConfig,
             "Load and process the specified System Config file"},
            {"-Imp=", "<Name.cod>", K::VALUE, &a.imp, "Import legacy (.COD) executable code file"},
            {"-ImpData=", "<Bytes>", K::VALUE, &a.impData,
             "Amount of Data RAM to allocate for the imported .COD"},
            {"-ImpDataEnd=", "<Bytes>", K::VALUE, &a.impDataEnd,
             "If specified, it represents the upper boundary to\n"
             "which ZELT-compiled code global variables may be\n"
             "allocated (this allows for a split .COD memory alloc)"},
            {"-ImpOpt-", "", K::NONE, &a.impOptOff, "Disable optimizations for imported (.COD) executables"},
            {"-ErrorLib-", "", K::NONE, &a.errorLibOff,
             "Disables import of the default error handling library"},
            {"-out=", "<BaseName>", K::VALUE, &a.out,
             "Base name for output files\n"
             "(BaseName.elf, BaseName_defines.h, BaseName_idata.c,\n"
             " BaseName_scm.c, ...)",
             0, false, true},
            {"-elf-", "", K::NONE, &a.elfOff, "Suppress generation of the ELF/DWARF executable file"},
            {"-etdbg-", "", K::NONE, &a.etdbgOff, "Suppress generation of entry table debug data"},
            {"-elfgd", "", K::NONE, &a.elfgd, "Output an ELF file segment for the global data"},
            {"-defines=", "<Name>", K::VALUE, &a.definesName,
             "#define's header file to produce (override default)"},
            {"-defines-", "", K::NONE, &a.definesOff, "Suppress generation of the #define header file"},
            {"-GM=", "<STRING>", K::VALUE, &a.gm, "Global Mnemonic str prepended to auto-header #defines"},
            // Every form of -autostruct is one search: its value tells them apart.
            {"-autostruct", "", K::VALUE, &a.autoStruct, "Generate the auto-struct host i/f file (default)",
             1},
            {"-autostruct=", "<Name>", K::SHOWN, {}, "Generate the auto-struct host i/f file (user name)"},
            {"-autostruct-", "", K::SHOWN, {}, "Supress generation of the auto-struct file"},
            {"-idata=", "<Name>", K::VALUE, &a.idataName,
             "Initialized data 'C,H' files to produce (override default)"},
            {"-idata-", "", K::NONE, &a.idataOff, "Suppress generation of the initialized datafiles"},
            {"-scm=", "<Name>", K::VALUE, &a.scmName,
             "SCM code image 'C,H' files to produce (override default)"},
            {"-scm-", "", K::NONE, &a.scmOff, "Suppress generation of the SCM code image 'C,H' files"},
            {"-data8", "", K::NONE, &a.data8, "Output SCM and init-data in 8-bit chunks (def is 32)"},
            {"-ana=", "<Name>", K::VALUE, &a.anaName, "Analyses file to produce (override default)"},
            {"-ana-", "", K::NONE, &a.anaOff, "Suppress generation of the analyses file"},
            {"-lst", "", K::NONE, &a.lst, "Generate .lst (list) files for each contributing src file", 1},
            {"-lst=", "<DirName>", K::VALUE, &a.lstDir,
             "Generate .lst files and place them in directory <DirName>"},
            {"-lstInSrc", "", K::NONE, &a.lstInSrc,
             "Generate .lst files and place them in src file directory"},
            {"-map", "", K::NONE, &a.map, "Generate .map file of data/code location info (default)", 1},
            {"-map=", "<Name>", K::VALUE, &a.mapName,
             "Generate .map file of data/code location info (user name)"},
            {"-target=", "<TARGET>", K::VALUE, &a.target, "Link for processor target (E.g., ETPU1, ETPU2)", 0,
             false, true},
            {"-etba=", "<ADDR>", K::VALUE, &a.etba, "Entry Table Base Address, in hexadecimal (e.g. 0x2C00)"},
            {"-CodeSize=", "<BYTES>", K::VALUE, &a.codeSize, "SCM Code Memory size in bytes (e.g. 0x3000)"},
            {"-FillOpcode=", "<Val>", K::VALUE, &a.fillOpcode, "Fill opcode, unused SCM memory set to this"},
            {"-opt-", "", K::NONE, &a.optOff, "Disable optimizations (default is enabled)"},
            {"-optDbg", "", K::NONE, &a.optDbg, "Reduced optimizations to make debugging easier"},
            // Accepted, not listed.
            {"-OptEn=", "", K::EACH, &a.optEn, nullptr},
            {"-VerErr=", "", K::VALUE, &a.verErr, nullptr},
            {"-ExactWctl", "", K::NONE, &a.exactWctl, nullptr},
            {"-wctl-", "", K::NONE, &a.wctlOff, nullptr},
            {"-ExactWcl", "", K::NONE, &a.exactWcl, nullptr},
            {"-gxs", "", K::NONE, &a.gxs, nullptr},
            {"-lstAddr-", "", K::NONE, &a.lstAddrOff, nullptr, 2},
            {"-lstasmable", "", K::NONE, &a.lstAsmable, nullptr, 2},
            {"-pw-", "", K::NONE, &a.pwOff, nullptr},
            {"-SymTable", "", K::NONE, &a.symTable, nullptr},
            {"-or-", "", K::NONE, &a.orOff, nullptr},
            {"-or=", "", K::VALUE, &a.orName, nullptr},
        });
}

constexpr const char kManual[] = "linker_ref_manual.chm";

// Compares without regard to case, so -target=etpu2 and -target=ETPU2 are the same.
bool Is(const std::string& value, const char* word) {
    return Text::CompareNoCase(value.c_str(), word) == 0;
}

// Hexadecimal, with or without "0x"; false when no digit reads. A value past 32 bits stays out of range
// instead of wrapping into it.
bool ReadHex(const std::string& text, uint32_t& value) {
    char* end = nullptr;
    // Reading stops at the first character that is no hexadecimal digit and the rest is ignored,
    // so "3000h" gives 0x3000. On failure value is left as the caller set it, which the callers
    // use as their default.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 16);
    if (end == text.c_str())
        return false;
    // A plain cast would turn 100000800 into 0x800, which the code-size check would accept. Held
    // at 0xFFFFFFFF, it is refused there as too large.
    value = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    return true;
}

// C integer syntax: decimal, 0x hexadecimal or leading-0 octal.
bool ReadCInteger(const std::string& text, int32_t& value) {
    char* end = nullptr;
    // Base 0 lets the prefix choose: "256", "0x100" and "0400" all give 256.
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (end == text.c_str())
        return false;
    // Clamping keeps an oversized number oversized, so the callers' upper limit of 0x400 still
    // refuses it instead of seeing a small wrapped value.
    value = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    return true;
}

// Decimal first; what does not read as a non-zero decimal is read as hexadecimal.
bool ReadId(const std::string& text, int32_t& id) {
    const long long decimal = std::strtoll(text.c_str(), nullptr, 10);
    // Zero means either that no decimal digits were found or that the number is zero, so both go
    // on to the hexadecimal reading. "FF" reads as 0 in decimal and becomes 255; "0x1F" stops
    // after its leading 0 and becomes 31; "0" stays 0 and returns true, so callers have to refuse
    // a zero id themselves.
    if (decimal != 0) {
        id = static_cast<int32_t>(decimal);
        return true;
    }
    uint32_t hex = 0;
    if (!ReadHex(text, hex))
        return false;
    id = static_cast<int32_t>(hex);
    return true;
}

// Decides whether two names reach the same file on disk. An empty name matches nothing, not even
// another empty one, so outputs and inputs without a name never collide.
bool SameFile(const File_Name& a, const File_Name& b) {
    if (a.is_empty() || b.is_empty() || !*a.path() || !*b.path())
        return false;
    const std::string fa = win::GetFullPathName(win::HostPath(a.path()).c_str());
    const std::string fb = win::GetFullPathName(win::HostPath(b.path()).c_str());
    // The text comparison also works for files that do not exist yet. The file system is asked
    // afterwards, because two different spellings or links can still lead to one file.
    if (fa == fb)
        return true;
    std::error_code ignored;
    // The error code form does not throw: when the files cannot be examined it returns false,
    // which means they are not the same file.
    return std::filesystem::equivalent(fa, fb, ignored);
}

// The default name: the base with another extension and a text after its name.
File_Name Derived(const File_Name& base, const char* ext, const char* appended) {
    File_Name withExt;
    // The extension is replaced first and the text then goes after the name, so the base
    // "demo.eao" with "h" and "_defines" gives "demo_defines.h". Without a text the result is just
    // the base with the new extension.
    withExt.replace_ext(base, ext);
    if (!appended)
        return withExt;
    File_Name name;
    name.append_name(withExt, appended);
    return name;
}

// Wraps raw argument text in a File_Name without adding an extension or checking that the file
// exists.
File_Name Named(const std::string& text) {
    File_Name name;
    name.set(text.c_str());
    return name;
}

// A C file named without extension is a ".c" file.
File_Name CFile(const std::string& text) {
    File_Name name = Named(text);
    // An extension given by the user is kept, so -scm=image gives "image.c" while -scm=image.cpp
    // stays as it is.
    if (!name.has_ext()) {
        File_Name withExt;
        withExt.replace_ext(name, "c");
        return withExt;
    }
    return name;
}

// The header always follows the C file, including a name chosen by the user: "image.c" is paired
// with "image.h". Both are checked against the inputs.
File_Name Header(const File_Name& cFile) {
    File_Name header;
    header.replace_ext(cFile, "h");
    return header;
}

// Gives the short name used for the object list in the summary and for the titles passed to the
// report writers. A name without a path gives an empty string, never a null pointer.
std::string NameWithoutDirAndExt(const File_Name& file) {
    File_Name name;
    name.remove_ext(file);
    name.strip_dir();
    return name.path() ? name.path() : "";
}

// Stands in the pass table for the average worst-case thread length. Its non-zero result says
// there is no average, and the closing SCM line then leaves that part out.
int32_t NoAverage(Link_Run&, double&, double&) {
    return 1;
}

// Kind 1 starts a translation unit, 2 ends it; both tags carry the object's path.
int32_t UnitTag(Link_Run& run, int32_t kind, const File_Name& file) {
    run.process.optimizer.AddTagAtomLinkTime(file.path(), kind == 1 ? AT_NEW_UNIT : AT_END_UNIT);
    return 0;
}
int32_t LoadObjectFile(Link_Run& run, const File_Name& file) {
    return LoadObjectFiles(run.process, file);
}
// Prepares the global data area for one object file or library and has to run before that unit is
// loaded. The start moves to codDataStart just while the linker has no units yet, so later units
// carry on after the data of earlier ones. The upper bound is set again for each unit.
int32_t StartObjectData(Link_Run& run, const File_Name& file) {
    Global_Data_Context& globals = run.process.globals;
    // Code imported from a .COD file keeps the data below its range; ours ends where it is told.
    if (run.process.linker.units.empty() && run.codImport && run.codDataStart >= 0)
        globals.globalDataBase = run.codDataStart;
    globals.globalDataEnd = run.codDataEnd;
    globals.StartObjectData(file);
    return 0;
}
// CheckMemoryLimits answers true when the data fits, whereas a pass answers 0 for success, hence
// the inversion. Stage 1 runs after loading and passes false; stage 2 runs just before locating
// and passes true.
int32_t GlobalMemoryCheck(Link_Run& run, int32_t stage) {
    return run.process.globals.CheckMemoryLimits(stage == 2) ? 0 : 1;
}
int32_t CheckAndFixPass(Link_Run& run) {
    return CheckAndFix(run.process);
}
int32_t ResolvePass(Link_Run& run) {
    return ResolveThreadsAndReferences(run.process, run.codEntryPosition);
}
// The optimiser's checks that read the chain and change nothing.
int32_t VerifyReductionPass(Link_Run& run, int32_t stage) {
    return run.process.optimizer.VerifyOpcodeReduction(stage);
}
int32_t StateSwitchPass(Link_Run& run) {
    return run.process.optimizer.CheckStateSwitchEnums();
}
int32_t HardCodedPass(Link_Run& run) {
    return run.process.optimizer.WarnHardCodedOpcodes();
}
int32_t ExitsPass(Link_Run& run) {
    return run.process.optimizer.CheckCFunctionExits();
}
int32_t OptimizePass(Link_Run& run) {
    return run.process.optimizer.RunOptimizations();
}
int32_t ResourceRdWrsPass(Link_Run& run) {
    return run.process.optimizer.BuildResourceRdWrs();
}
int32_t ResourcesPass(Link_Run& run) {
    return run.process.optimizer.BuildResources();
}
int32_t LocatePass(Link_Run& run) {
    return LocateAndFixup(run.process, run.codEntryPosition, run.codeSize, run.opcodes);
}
int32_t WctlPass(Link_Run& run) {
    Optimizer& optimizer = run.process.optimizer;
    // The switches are copied in just before the analysis reads them; setting them any later would
    // have no effect on this link.
    optimizer.wctl.disabled = run.wctlOff;
    optimizer.wctl.exact = run.exactWctl;
    return optimizer.AnalyzeWctl();
}
// Answers 1 when at least one worst-case thread-length request is of the verify kind. RunPasses
// asks this when neither the optimiser nor the analyses ran, since such a request then cannot be
// met.
int32_t VerifyWctlAsk(Link_Run& run) {
    const auto& requests = run.process.linker.wctlRequests;
    return std::any_of(requests.begin(), requests.end(),
                       [](const Link_Wctl_Request& r) { return r.kind == LINK_WCTL_VERIFY; })
               ? 1
               : 0;
}
// Builds the code image in memory and leaves two results for later passes: run.image, which
// ScmPass writes out, and run.layout, whose signature and off-range opcode go into the defines
// header. The buffer is sized to the whole code memory and zeroed before it is filled.
int32_t FillPass(Link_Run& run) {
    run.image.assign(run.codeSize, 0);
    return FillCodeImage(run.process, run.process.linker.entryTableBase, run.image.data(), run.codeSize,
                         run.layout);
}
// The executable outputs report through the link, so that a file not written fails it.
Link_Output_Report LinkReport(ETpuLinker& linker) {
    // The returned function holds a reference to the linker, so it must not be kept beyond the
    // linker's life. The text goes through "%s" so that a percent sign in a file name is not taken
    // for a format.
    return [&linker](int32_t id, const std::string& text) {
        linker.ReportLinkMessage(id, LINK_ERROR, LINK_POS_NONE, "%s", text.c_str());
    };
}
// With -elfgd the ELF also carries the global initialised data, as one data block over the used range.
int32_t ElfPass(Link_Run& run) {
    ETpuLinker& linker = run.process.linker;
    if (run.globalDataSegment) {
        const std::vector<Symbol*> globals = InitDataGlobals(run.process);
        std::vector<uint8_t> data(kInitImageSize);
        int32_t low = 0, high = 0;
        Define_Sink none;
        // Called here for the bytes and the used range that it leaves in data, low and high; what
        // goes to the sink is not read afterwards.
        WriteInitDataMacros(none, nullptr, globals.data(), globals.size(), data.data(), low, high, true);
        uint32_t start = 0;
        int32_t length = 0;
        // When no block range results from low and high, nothing is appended and the ELF is
        // written without a global data block. The append has to come before the write below,
        // which takes its contents from the same image.
        if (GlobalDataBlockRange(static_cast<uint32_t>(low), static_cast<uint32_t>(high), start, length))
            linker.image.AppendBlock(5, 2, start, length, data.data());
    }
    return WriteElfDwarfFile(linker.image, run.elfName.path(), run.entryTableDebug, LinkReport(linker));
}
int32_t GxsPass(Link_Run& run) {
    ETpuLinker& linker = run.process.linker;
    return WriteGxsFile(linker.image, CollectGxsRecords(linker, run.process.optimizer), run.gxsName.path(),
                        LinkReport(linker));
}
int32_t InitDataPass(Link_Run& run) {
    return WriteInitDataFiles(run.process, run.initDataName.path(), run.initDataStart, run.data8,
                              run.initData);
}
int32_t ScmPass(Link_Run& run) {
    return WriteScmFiles(run.process, run.scmName.path(), run.codeSize, run.data8, run.image.data());
}
// Gathers the values that the header needs from earlier passes. It depends on FillPass for the
// layout values, and it marks the stack size as known when the optimiser returns 0 for it.
int32_t DefinesPass(Link_Run& run) {
    Defines_Values values;
    values.miscValue = run.layout.signature;
    values.scmOffOpcode = run.layout.scmOffRangeOpcode;
    values.initDataStart = run.initDataStart;
    values.stackKnown = run.process.optimizer.GetStackSize(values.stackSize) == 0;
    return WriteDefinesHeader(run.process, run.definesName.path(), values);
}
int32_t AutoStructPass(Link_Run& run) {
    return WriteAutoStructHeader(run.process, run.autoStructName.path());
}
int32_t PragmaWritePass(Link_Run& run) {
    return WritePragmaWriteFiles(run.process);
}
int32_t MapPass(Link_Run& run) {
    return WriteMapFile(run.process.linker, run.process.optimizer, run.mapName.path(), run.codeSize);
}
int32_t StackArea(Link_Run& run) {
    CheckStackArea(run.process.linker, true);
    return 0;
}

// Connects the configuration reader to the thread-length analysis. The exact flag and the lookup
// are set before the file is read, and both stay in the configuration for LatencyPass.
int32_t SysConfigPass(Link_Run& run) {
    SystemConfig& config = run.process.systemConfig;
    config.exactLatency = run.exactWcl;
    const Optimizer& optimizer = run.process.optimizer;
    // The lambda keeps a reference to the optimiser and outlives this call inside the
    // configuration. That holds because both belong to the same Link_Process.
    config.findThreadWctl = [&optimizer](const std::string& name, Thread_Wctl& figures) {
        // The optimiser takes its outputs in the order ram, status, steps, which differs from the
        // order of the fields in Thread_Wctl. All three are integers, so a swap would compile and
        // give wrong latencies.
        return optimizer.FindThreadWctl(figures.ram, figures.status, figures.steps, name.c_str());
    };
    return ReadSystemConfig(run.process.linker, config, run.sysConfigPath, run.base);
}
int32_t LatencyPass(Link_Run& run) {
    return CheckAllLatencies(run.process.linker, run.process.systemConfig);
}
int32_t ThreadStatsPass(Link_Run& run, int32_t stage) {
    return run.process.optimizer.CollectThreadStats(stage);
}
int32_t AnalysesPass(Link_Run& run) {
    const SystemConfig& config = run.process.systemConfig;
    // The configuration is handed over when -sysConfig= was given and is null otherwise, so the
    // writer can tell a link without one from a link with an empty one.
    return run.process.optimizer.WriteAnalysesHtml(
        run.analysesName.path(), NameWithoutDirAndExt(run.base).c_str(), run.sysConfig ? &config : nullptr);
}
int32_t OptRptPass(Link_Run& run) {
    return run.process.optimizer.WriteOptimizationReport(run.optReportName.path(),
                                                         NameWithoutDirAndExt(run.base).c_str());
}
int32_t PragmaPass(Link_Run& run) {
    return VerifyPragmas(run.process);
}

// Carries one link from arguments to exit code. Its methods run once, in the order that Main calls
// them, and pass their results on through m_run and the linker. The process and the pass table are
// held by reference and must outlive the object.
class Main_Run {
public:
    Main_Run(int32_t argc, const char* const* argv, Link_Process& process, const Link_Passes& passes)
        : m_argc(argc), m_argv(argv), m_p(process), m_l(process.linker), m_run(process, passes),
          m_passes(passes), m_line(argc, argv) {}

    int32_t Main();

private:
    // In a member function the hidden object pointer counts as argument 1, so the format is
    // argument 3 and its values start at 4. In Info, which has no id, each is one lower.
    void Error(int32_t id, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool NoError() const { return m_run.errorFlag == 0; }
    // Merges a pass result into the error flag. A zero result leaves the flag alone, so a later
    // success cannot hide an earlier failure.
    void Fail(int32_t result) {
        if (result != 0)
            m_run.errorFlag = 1;
    }
    int32_t CountArguments(const char* option) const;

    void CheckOptions(const Link_Arguments& a);
    void NameOutputs(const Link_Arguments& a);
    void ExpandObjects();
    void RefuseOutputsOverInputs();
    void RunPasses();
    void Summary();
    int32_t ExitCode();

    int32_t m_argc;
    const char* const* m_argv;
    Link_Process& m_p;
    ETpuLinker& m_l;
    Link_Run m_run;
    const Link_Passes& m_passes;
    OrvCmdLine m_line;
    // Runs parallel to objectArguments: entry i holds the files that argument i matched, and is
    // empty when it matched none. RunPasses relies on the same index for both.
    std::vector<std::vector<File_Name>> m_matches; // per object argument
    std::vector<File_Name> m_inputs;               // every file the link reads
    bool m_listCut = false;                        // the summary list has its " ..."
};

// Reports an error and sets the flag, but returns to the caller. The option checks therefore carry
// on and can report several mistakes in one run, while steps that test NoError are skipped.
void Main_Run::Error(int32_t id, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    m_l.VReportLinkMessage(id, LINK_ERROR, LINK_POS_NONE, format, arguments);
    va_end(arguments);
    m_run.errorFlag = 1;
}

void Main_Run::Info(const char* format, ...) {
    // Progress lines appear at verbosity 5 to 9. Below that the link is quiet apart from its
    // messages and the short summary.
    if (m_l.verbosity < 5 || m_l.verbosity > 9)
        return;
    va_list arguments;
    va_start(arguments, format);
    m_l.VReportLinkMessage(-1, LINK_INFO, LINK_POS_NONE, format, arguments);
    va_end(arguments);
}

// Counts the arguments that begin with the option text, ignoring case and skipping the program
// name. Because it matches a prefix, "-autostruct=a.h" and "-autostruct-" count as two uses of
// "-autostruct".
int32_t Main_Run::CountArguments(const char* option) const {
    int32_t count = 0;
    const size_t n = std::strlen(option);
    for (int32_t i = 1; i < m_argc; ++i)
        if (m_argv[i] && Text::CompareNNoCase(m_argv[i], option, n) == 0)
            ++count;
    return count;
}

int32_t Main_Run::Main() {
    int32_t index = 0;
    const char* bad = nullptr;
    // Checked before anything else, so that no later step has to interpret or match an argument
    // with characters outside ASCII.
    if (!m_line.CheckArgsPrintable(index, bad)) {
        m_l.ReportLinkMessage(
            23889, LINK_ERROR, LINK_POS_NONE,
            "Command line argument %d (%s) has non-ASCII character(s); only ASCII characters "
            "allowed",
            static_cast<int>(index), bad);
        return 1;
    }
    const char* rest = nullptr;
    // The two deprecated options give a warning and the link goes on.
    if (m_line.find("-PragmaWrite", rest) == 0)
        m_l.ReportLinkMessage(66695, LINK_WARNING, LINK_POS_NONE,
                              "-PragmaWrite command line option is deprecated");
    if (m_line.find("-DataSize", rest) == 0)
        m_l.ReportLinkMessage(87359, LINK_WARNING, LINK_POS_NONE,
                              "-DataSize command line option is deprecated");
    // A call without arguments shows the usage text just as a help request does. Help and version
    // both end with 1, so a calling script does not take them for a finished link.
    if (m_argc <= 1 || m_line.help_requested()) {
        m_l.Print(LinkerUsage());
        return 1;
    }
    // Opening the manual ends the run with -1, which sets it apart from the 1 of help, version and
    // failure.
    if (m_line.open_manual(kManual) == 0)
        return -1;

    Link_Arguments a;
    // The temporary table writes what it finds straight into a. After this statement a holds the
    // raw arguments, none of them checked yet.
    Options(a).Search(m_line);
    if (a.version) {
        m_l.Printf("ZELT Linker Version %d.%02d Build %c\n", kLinkVersionMajor, kLinkVersionMinor,
                   kLinkBuild);
        return 1;
    }
    m_l.passLog = !m_p.settings.Is("HtmlAnalysesTimestamps", "Off");
    // The order is fixed. Names depend on the checked options, the collision test needs both the
    // output names and the expanded inputs, and the passes come after it so that a refused output
    // sets the error flag before anything is written.
    CheckOptions(a);
    NameOutputs(a);
    ExpandObjects();
    RefuseOutputsOverInputs();
    RunPasses();
    Summary();
    return ExitCode();
}

// Turns the raw arguments into linker settings and run options. Later checks use earlier results:
// the entry table base is compared with the code size, the .COD rules look at the entry table
// base, and the end of the .COD data is compared with its start. Moving a block can therefore
// change what is accepted.
void Main_Run::CheckOptions(const Link_Arguments& a) {
    Link_Run& r = m_run;
    if (a.verb.found) {
        const long verbosity = std::strtol(a.verb.text.c_str(), nullptr, 10);
        // An invalid value is reported and the present verbosity is kept. Zero is accepted and
        // also silences the summary.
        if (verbosity < 0 || verbosity > 9)
            Error(22616, "Invalid console verbosity, valid range is 0 to 9");
        else
            m_l.verbosity = static_cast<int32_t>(verbosity);
    }
    for (const std::string& word : a.suppress) {
        // Each word maps to one bit, and the bits add up over repeated options. A result of zero
        // marks an unknown word.
        if (const uint32_t bit = Tc_SuppressClass(word.c_str()))
            m_l.suppress |= bit;
        else
            Error(22617,
                  "Verbosity suppression class type specified with -verbSuppress=<TYPE> '%s' not valid",
                  word.c_str());
    }
    if (m_l.verbosity >= 5 && m_l.verbosity <= 9 && !(m_l.suppress & LINK_SUPPRESS_BANNER))
        m_l.Printf("ZELT Linker V%d.%02d%c  eTPU executable image linker\n", kLinkVersionMajor,
                   kLinkVersionMinor, kLinkBuild);

    // Any value, however long, forces the optimiser on.
    const bool forceOptOn = std::getenv("ZELT_FORCE_OPT_ON") != nullptr;
    // The environment variable outranks both the command line and the settings: with it set, -opt-
    // is accepted but does not switch the optimiser off.
    if (!forceOptOn && (a.optOff || m_p.settings.Is("HtmlOptimization", "Force Off")))
        m_l.optimizationMode = LINK_OPT_DISABLED;
    if (a.optDbg) {
        // The conflict is an error even though the debug mode is set below. The rest of the option
        // checks can then go on with a definite mode.
        if (m_l.optimizationMode == LINK_OPT_DISABLED)
            Error(71026, "Optimizations are both disabled and set to 'debug', this is not allowed");
        m_l.optimizationMode = LINK_OPT_DEBUG;
    }

    bool onlyChosen = false;
    for (const std::string& text : a.optEn) {
        uint32_t code = 0;
        if (!ReadHex(text, code)) {
            Error(33724, "Invalid optimization ID passed on the command line argument");
            continue;
        }
        if (m_l.optimizationMode == LINK_OPT_DISABLED) {
            Error(14855, "Cannot have both -opt- and -OptEn=<optId> on the command line");
            continue;
        }
        // The first readable id changes the meaning of the list from "everything" to "these ones".
        // All optimisations but "Coherency Fixup" are switched off once, and each id then switches
        // its own back on. Without the flag a second -OptEn= would undo the first.
        if (!onlyChosen) {
            for (const Optimization_Row& row : m_l.optimizations.Rows())
                if (std::strcmp(row.optName, "Coherency Fixup") != 0)
                    m_l.optimizations.DisableOptimization(row.id);
            onlyChosen = true;
        }
        int32_t id = 0;
        // The number on the command line is a code and not the id that the table uses. The lookup
        // translates it and returns non-zero for an unknown code.
        if (Optimization_Table::LookupOptimizationId(static_cast<int32_t>(code), id) != 0) {
            Error(33724, "Invalid optimization ID found on the command line");
            continue;
        }
        m_l.optimizations.EnableOptimization(id);
    }

    m_l.strict = a.strict;
    if (a.gm.found)
        m_l.globalMnemonic = a.gm.text;
    if (a.codeSize.found) {
        uint32_t size = 0;
        if (!ReadHex(a.codeSize.text, size)) {
            // The size must be a multiple of 0x800 from 0x800 to 0x10000. "-CodeSize=3000" is read
            // as 0x3000 and accepted; 0x1900 leaves a remainder of 0x100 and is refused.
            Error(37525, "Invalid code size command line argument");
        } else if (size < 0x800 || size > 0x10000 || size % 0x800 != 0) {
            Error(71933,
                  "An invalid code size of 0x%03x has been specified on the command line.\nThe code size "
                  "must:\n"
                  "   - be between 2K and 64 K, inclusive\n   - be alligned to a 2K (0x800) boundary",
                  static_cast<unsigned>(size));
            // The link has already failed at this point. A usable size is still needed, because
            // the entry table check below compares against it.
            r.codeSize = 0x1800;
        } else {
            r.codeSize = size;
        }
    }
    // An empty "-etba=" is passed over and leaves the base as it was.
    if (a.etba.found && !a.etba.text.empty()) {
        uint32_t base = 0;
        if (!ReadHex(a.etba.text, base)) {
            // The base must lie inside the code memory and on a 2K boundary. With a code size of
            // 0x3000, 0x2800 is accepted, while 0x3000 is refused because it is already one past
            // the end. Each refused value ends up as 0.
            Error(28913,
                  "Unable to figure out the entry table base address\nfrom the command line argument.");
        } else if (base >= r.codeSize) {
            Error(40458,
                  "An invalid entry table base address of 0x%03X has been specified\nwhich is invalid "
                  "because it "
                  "is outside the code space, 0x%03X",
                  static_cast<unsigned>(base), static_cast<unsigned>(r.codeSize));
            base = 0;
        } else if (base % 0x800 != 0) {
            Error(13665,
                  "An invalid entry table base address of 0x%03X has been specified\nwhich is invalid "
                  "because it "
                  "is not on a 2K (0x800) boundary",
                  static_cast<unsigned>(base));
            base = 0;
        }
        m_l.entryTableBase = base;
    }
    if (a.verErr.found) {
        int32_t id = 0;
        // ReadId accepts "0", but zero in expectedError means that no error is expected, so it is
        // refused here.
        if (ReadId(a.verErr.text, id) && id != 0)
            r.expectedError = id;
        else
            Error(52214, "Bad Verify Error value passed on the command line");
    }
    for (const std::string& text : a.warnDis) {
        int32_t id = 0;
        if (!ReadId(text, id) || id < 1)
            Error(17302, "Bad -WarnDis=<ErrId> passed on the command line");
        else
            m_l.AddDisabledWarning(id);
    }
    r.exactWctl = a.exactWctl;
    r.wctlOff = a.wctlOff;
    r.exactWcl = a.exactWcl;

    const char* argument = nullptr;
    // Arguments that are no options are taken as object files, in their order on the command line.
    // That order is also the loading order.
    for (int32_t position = 0; m_line.next_plain(argument, position) == 0;)
        r.objectArguments.emplace_back(argument);
    // Without -out= a single object file lends its name to the outputs. With several there is no
    // obvious choice, so the first is used to keep the names defined and the link fails.
    if (a.out.found) {
        r.base = Named(a.out.text);
    } else if (!r.objectArguments.empty()) {
        r.base = Named(r.objectArguments.front());
        if (r.objectArguments.size() > 1)
            Error(31053, "No executable image output filename was passed on the command line, HINT: use "
                         "-out=<FileName>");
    }

    r.elf = !a.elfOff;
    r.entryTableDebug = !a.etdbgOff;
    r.globalDataSegment = a.elfgd;
    r.gxs = a.gxs;
    // A name given with -map= also turns the map file on, so -map is not needed beside it.
    if (a.mapName.found) {
        r.map = true;
        r.mapName = Named(a.mapName.text);
    } else if (a.map) {
        r.map = true;
    }
    // The three listing options rank in this order: a named directory, then the source directory,
    // then plain -lst. The first one present decides listingPlace and the others are ignored.
    if (a.lstDir.found && !a.lstDir.text.empty()) {
        r.listings = true;
        r.listingPlace = 1;
        r.listingDir = a.lstDir.text;
        // The directory is later joined to file names as plain text, so it must end in a
        // separator. "out" becomes "out\", and "out/" is left alone.
        if (!tc::IsSeparator(r.listingDir.back()))
            r.listingDir += '\\';
    } else if (a.lstInSrc) {
        r.listings = true;
        r.listingPlace = 2;
    } else if (a.lst) {
        r.listings = true;
        r.listingPlace = 0;
    }
    r.listingAddresses = !a.lstAddrOff;
    r.listingAssemblable = a.lstAsmable;
    r.pragmaWrite = !a.pwOff;

    r.defines = !a.definesOff;
    if (a.definesOff && a.definesName.found)
        Error(54536, "The auto-define file name was both overriden and disabled, hmm, goofy.");
    if (a.autoStruct.found) {
        const std::string& value = a.autoStruct.text;
        // Plain "-autostruct" leaves an empty value and keeps the defaults. "=abc.h" gives the
        // name "abc.h"; a lone "=" or any other text falls through to the error.
        if (value == "-")
            r.autoStruct = false;
        else if (value.size() > 1 && value[0] == '=')
            r.autoStructName = Named(value.substr(1));
        else if (!value.empty())
            Error(31270, "Ill-formed  '-autostruct'  command line parameter.");
        if (CountArguments("-autostruct") > 1)
            Error(31271, "Multiple  '-autostruct'  command line parameters are not allowed.");
    }
    r.initData = !a.idataOff;
    if (a.idataOff && a.idataName.found)
        Error(31432, "The initialized data file name\nwas both overriden and disabled, hmm, goofy.");
    if (a.fillOpcode.found) {
        uint32_t value = 0;
        // The flag is stored beside the value, because any 32-bit value, including 0, can be a
        // fill opcode and none is left to mean "not given".
        if (!ReadHex(a.fillOpcode.text, value)) {
            Error(48558, "Invalid fill opcode argument");
        } else {
            m_l.fillOpcodeGiven = true;
            m_l.fillOpcode = value;
        }
    }
    r.scm = !a.scmOff;
    if (a.scmOff && a.scmName.found)
        Error(67006, "The auto-SCM name was both overriden and disabled, hmm, goofy.");
    r.data8 = a.data8;
    r.symTable = a.symTable || m_p.settings.Is("LinkerSymbolTableFile", "On");

    if (a.imp.found) {
        r.codImport = true;
        r.codPath = Named(a.imp.text);
        // The option search keeps one value, so repeated imports are found by counting the
        // arguments themselves.
        if (CountArguments("-imp=") > 1)
            Error(16865, "Importing of multiple .COD files is not allowed.");
        else if (m_l.entryTableBase != 0)
            Error(19979,
                  "A non-zero entry table base address has been specified\nwhen linking with a legacy .COD "
                  "file");
    }
    if (a.impOptOff && !r.codImport)
        Error(21724,
              "Optimizations for imported executable (.COD) code have been disabled\nbut no file is being "
              "imported. (Vegetarian steak anyone?)");
    // Imported code stays untouched either when its own switch says so or when the optimiser is
    // off for the whole link.
    r.codNoOptimization = a.impOptOff || m_l.optimizationMode == LINK_OPT_DISABLED;
    if (a.impData.found) {
        int32_t value = 0;
        if (!ReadCInteger(a.impData.text, value)) {
            // The amount must be a multiple of 4 and at most 0x400. 0x100 is accepted and becomes
            // the start of our own global data; 0x102 leaves a remainder of 2 and is refused.
            Error(19837, "Invalid imported .COD Data RAM command line argument");
        } else if (value % 4 != 0 || value > 0x400) {
            Error(71933,
                  "An invalid amount of data RAM 0x%x has been allocated to the imported .COD code.\nThe "
                  "data RAM "
                  "allocation must:\n   - be on a quad-byte boundary\n   - be no greater than 0x400",
                  static_cast<unsigned>(value));
        } else {
            r.codDataStart = value;
        }
        if (!r.codImport)
            Error(57326,
                  "Data RAM size for imported executable (.COD) code have been specified,\nbut no file is "
                  "being imported ... Like ordering a cheeseburger, but hold the cheese");
    } else if (r.codImport) {
        // An import needs the size, since without it our global variables could be placed on top
        // of the data of the imported code.
        Error(58912, "The data RAM size to be allocated for imported executable (.COD) is missing from the "
                     "command line");
    }
    if (a.impDataEnd.found) {
        if (!r.codImport || !a.impData.found)
            Error(57326, "No start of available Data RAM specified (-ImpData) or no import file (-Imp)");
        int32_t value = 0;
        if (!ReadCInteger(a.impDataEnd.text, value)) {
            Error(19837, "Invalid imported .COD Data RAM End command line argument");
        } else if (value % 4 != 0 || value > 0x400 || (r.codDataStart != -4 && value < r.codDataStart)) {
            Error(71933,
                  "An invalid data RAM end address 0x%x for linking with an imported .COD code has been "
                  "specified. "
                  " The data RAM end address must: 1) be on a quad-byte boundary, 2) be no greater than "
                  "0x400, and "
                  "3) be greater-equal than the Data RAM start specified with -ImpData",
                  static_cast<unsigned>(value));
        } else {
            r.codDataEnd = value;
        }
    }

    // Analyses can be turned off on the command line or forced off by the settings. Both the file
    // name and the system configuration are refused then, because the latencies are worked out
    // from the analysed thread lengths.
    m_l.analyses = !(a.anaOff || m_p.settings.Is("HtmlAnalysesFile", "Force Off"));
    if (!m_l.analyses && a.anaName.found)
        Error(20047, "The Analyses file name was both overriden and disabled, hmm, goofy.");
    if (a.sysConfig.found) {
        r.sysConfig = true;
        r.sysConfigPath = Named(a.sysConfig.text);
        if (!m_l.analyses)
            Error(14960,
                  "The System Configuration (including WCL) cannot be calculated and verified with analysis "
                  "disabled");
    }
    m_l.optimizationReport = !(a.orOff || m_p.settings.Is("OptimizationReportFile", "Force Off"));
    if (!m_l.optimizationReport && a.orName.found)
        Error(20047, "The Optimization Report file name was both overriden and disabled, hmm, goofy.");
    m_l.errorLib = !a.errorLibOff;

    int32_t variant = LINK_TARGET_ETPU1;
    // When this variable exists, whatever its value, the target is ETPU2 and the -target= argument
    // is not looked at, so even an unknown name there gives no error.
    if (std::getenv("ZELT_ETPU2_TARGET_OVERRIDE") != nullptr) {
        variant = LINK_TARGET_ETPU2;
    } else if (a.target.found) {
        if (Is(a.target.text, "ETPU1")) {
            if (m_l.verbosity >= 6)
                m_l.Printf("\tLinking for eTPU target (-target=ETPU1)\n");
        } else if (Is(a.target.text, "ETPU2")) {
            variant = LINK_TARGET_ETPU2;
            if (m_l.verbosity >= 6)
                m_l.Printf("\tCompiling for eTPU2 target (-target=ETPU2)\n");
        } else {
            Error(73213, "Invalid -target processor '%s' specified.", a.target.text.c_str());
        }
    }
    m_l.instructionFamily = kLinkInstructionFamily;
    m_l.targetVariant = variant;
    // Opcodes are re-encoded for the target's instruction set once their fields are fixed up.
    etpu_fit::SetETpuVersion(variant == LINK_TARGET_ETPU2 ? 2 : 1);
    m_l.target.variant = variant;

    // Without -out= and without object files, the .COD file names the outputs.
    if (r.base.is_empty() && r.codImport)
        r.base = r.codPath;
}

// Gives every output a name, including those that are switched off; the flags decide later which
// are written. The map and auto-struct names may already have been set from the command line, so
// these two are derived just when they are still empty.
void Main_Run::NameOutputs(const Link_Arguments& a) {
    Link_Run& r = m_run;
    const File_Name& base = r.base;
    r.elfName = Derived(base, "elf", nullptr);
    r.gxsName = Derived(base, "gxs", nullptr);
    if (r.mapName.is_empty())
        r.mapName = Derived(base, "map", nullptr);
    r.definesName = a.definesName.found ? Named(a.definesName.text) : Derived(base, "h", "_defines");
    if (r.autoStructName.is_empty())
        r.autoStructName = Derived(base, "h", "_struct");
    r.initDataName = a.idataName.found ? CFile(a.idataName.text) : Derived(base, "c", "_idata");
    r.initDataHeader = Header(r.initDataName);
    r.scmName = a.scmName.found ? CFile(a.scmName.text) : Derived(base, "c", "_scm");
    r.scmHeader = Header(r.scmName);
    r.analysesName = a.anaName.found ? Named(a.anaName.text) : Derived(base, "html", "_ana");
    // This text starts with two underscores where the others have one: the base "demo" gives
    // "demo__or.html".
    r.optReportName = a.orName.found ? Named(a.orName.text) : Derived(base, "html", "__or");
    File_Name symTable;
    // Here the text is added first and the extension replaced afterwards, so "demo.eao" becomes
    // "demo_LinkSymTab.txt".
    symTable.append_name(base, "_LinkSymTab");
    r.symTableName.replace_ext(symTable, "txt");
}

// Resolves the object arguments, which may be patterns, to existing files and collects the files
// the link will read. Nothing is reported here: an argument without a match leaves an empty list,
// and RunPasses turns that into an error.
void Main_Run::ExpandObjects() {
    for (const std::string& argument : m_run.objectArguments) {
        std::vector<File_Name> found;
        File_Name pattern = Named(argument);
        File_Name match;
        if (pattern.find_first(match) == 0) {
            do
                found.push_back(match);
            while (pattern.find_next(match) == 0);
        }
        for (const File_Name& f : found)
            m_inputs.push_back(f);
        // Pushed even when empty, so that the lists keep the same index as the arguments.
        m_matches.push_back(std::move(found));
    }
    if (m_run.codImport)
        m_inputs.push_back(m_run.codPath);
    if (m_run.sysConfig)
        m_inputs.push_back(m_run.sysConfigPath);
}

// An output named like an input would overwrite it, and a failed link would then delete it.
void Main_Run::RefuseOutputsOverInputs() {
    const Link_Run& r = m_run;
    const struct {
        bool written;
        const File_Name& name;
    } outputs[] = {
        {r.elf, r.elfName},
        {r.gxs, r.gxsName},
        {r.map, r.mapName},
        {r.defines, r.definesName},
        {r.autoStruct, r.autoStructName},
        {r.initData, r.initDataName},
        {r.initData, r.initDataHeader},
        {r.scm, r.scmName},
        {r.scm, r.scmHeader},
        {m_l.analyses, r.analysesName},
        {m_l.optimizationReport, r.optReportName},
        {r.symTable, r.symTableName},
    };
    for (const auto& output : outputs) {
        // An output that will not be written cannot harm an input, so its name may match one.
        if (!output.written)
            continue;
        for (const File_Name& input : m_inputs) {
            if (SameFile(output.name, input)) {
                Error(kLinkMsgOutputIsInput, "The output file \"%s\" would overwrite the input file \"%s\"",
                      output.name.path(), input.path());
                // One message for each output is enough, so the search stops at the first input it
                // matches.
                break;
            }
        }
    }
}

// Takes the link through import, loading, checks, optimisation, location, image and outputs. Most
// steps start with a test of NoError, so after a failure the rest falls through with little work.
// Loading does not test it, which lets one run report problems in several object files.
void Main_Run::RunPasses() {
    Link_Run& r = m_run;
    const Link_Passes& p = m_passes;

    if (r.codImport && NoError()) {
        Info("Reading .COD legacy file:     \"%s\"", r.codPath.path());
        Fail(p.importCod(r));
    }

    for (size_t i = 0; i < r.objectArguments.size(); ++i) {
        if (m_matches[i].empty()) {
            Error(44063, "The object file \"%s\" does not exist", r.objectArguments[i].c_str());
            continue;
        }
        for (const File_Name& file : m_matches[i]) {
            const std::string name = NameWithoutDirAndExt(file);
            static constexpr size_t kListLimit = 60;
            if (!m_listCut) {
                // The list shown in the summary stays below 60 characters. A name that would bring
                // it to 60 or more is replaced by " ...", and m_listCut then keeps out later
                // names, even short ones that would still fit.
                const std::string joined = r.objectNames.empty() ? name : r.objectNames + "," + name;
                if (joined.size() < kListLimit) {
                    r.objectNames = joined;
                } else {
                    r.objectNames += " ...";
                    m_listCut = true;
                }
            }
            // Block names still open from the previous file must not carry over into this one.
            m_l.openBlockNames.clear();
            p.startObjectData(r, file);
            // The start and end tags bracket what the load adds to the chain. The end tag is added
            // even after a failed load, so each start has its partner.
            p.addUnitTag(r, 1, file);
            Info("Reading object file:      \"%s\"", file.path());
            Fail(p.loadObject(r, file));
            p.addUnitTag(r, 2, file);
        }
    }
    if (r.objectArguments.empty() && !r.codImport && NoError())
        Error(14902, "No object files were specified on the command line.");

    if (m_l.errorLib && NoError()) {
        const char* relative = m_l.targetVariant == LINK_TARGET_ETPU2 ? "Lib\\_global_error_handler_etpu2.lib"
                                                                      : "Lib\\_global_error_handler.lib";
        File_Name program;
        // The library is looked for in the folder of the running program and not in the working
        // directory, so the link works from any place.
        program.set_module_path();
        File_Name library;
        library.set((tc::FolderOf(program.path() ? program.path() : "") + relative).c_str());
        Info("Reading library file:     \"~\\%s\"", relative);
        BeginLibraryUnit(r, library);
        Fail(p.loadObject(r, library));
        p.addUnitTag(r, 2, library);
    }

    if (NoError()) {
        // The search just needs somewhere to put its text. The message takes the whole argument
        // from m_argv by position instead, so two characters are enough here.
        char unused[2];
        int32_t position = 0;
        if (m_line.next_unused(unused, sizeof unused, position) == 0) {
            const char* argument = m_argv[position] ? m_argv[position] : "";
            // An argument can be left over because the same option was already taken or because no
            // option matches it. The two cases get different messages.
            if (m_line.is_repeated(argument))
                Error(61878, "Duplicate Command Line Argument:\n\t%s", argument);
            else
                Error(38138, "Unrecognized Command Line Argument:\n\t%s", argument);
        } else {
            Fail(p.globalMemoryCheck(r, 1));
        }
    }

    // This pass runs even after earlier errors and can add its own reports. The steps that follow
    // do require an error-free link.
    Fail(p.checkAndFix(r));
    ConfigureAnalysesSettings(m_p.settings, m_p.resources);
    if (NoError())
        Fail(p.resolveThreadsAndReferences(r));

    if (m_l.IsAnalysisRunning() && NoError()) {
        const bool optimizing = m_l.optimizationMode != LINK_OPT_DISABLED;
        // The chain stops at the first pass that fails, so its order is part of the logic. The
        // opcode check and the thread statistics run with stage 0 before the optimiser and with
        // stage 1 after it, which gives the figures before and after. With the optimiser off, its
        // five passes are left out but both rounds of statistics still run.
        const bool ok = p.warnHardCodedOpcodes(r) == 0 && p.checkCFunctionExits(r) == 0 &&
                        p.verifyOpcodeReduction(r, 0) == 0 &&
                        (!m_l.analyses || p.collectThreadStats(r, 0) == 0) &&
                        (!optimizing || (p.checkStateSwitchEnums(r) == 0 && p.runOptimizations(r) == 0 &&
                                         p.verifyOpcodeReduction(r, 1) == 0 && p.buildResourceRdWrs(r) == 0 &&
                                         p.buildResources(r) == 0)) &&
                        (!m_l.analyses || p.collectThreadStats(r, 1) == 0);
        Fail(ok ? 0 : 1);
    }
    m_p.timer.LogElapsed();

    if (NoError()) {
        // Memory is checked again here because the passes in between may have changed what is
        // needed. The thread-length analysis comes after location and is left out when neither
        // analyses nor optimisation run.
        const bool ok = p.globalMemoryCheck(r, 2) == 0 && p.locateAndFixup(r) == 0 &&
                        (!m_l.IsAnalysisRunning() || p.analyzeWctl(r) == 0);
        Fail(ok ? 0 : 1);
        if (ok && !m_l.IsAnalysisRunning() && p.hasVerifyWctlPragma(r) != 0)
            Error(50671,
                  "Source has #pragma verify_wctl and -opt- and -ana- specified on command line.\n      "
                  "(For verify_wctl optimization or analyses must be enabled.)");
    }

    // The scratchpad and stack checks run whether or not there were errors before.
    CheckDualEtpuScratchpad(r);
    Fail(p.checkStackArea(r));
    if (NoError())
        Fail(p.fillCodeImage(r));
    if (r.sysConfig && NoError()) {
        Info("Reading System Config file:  \"%s\"", r.sysConfigPath.path());
        if (p.readSystemConfig(r) == 0) {
            // A latency exceeded fails the link through its error count; the size pragmas still run.
            p.checkLatency(r);
            Fail(p.verifyPragmas(r));
        } else {
            Fail(1);
        }
    } else if (NoError()) {
        Fail(p.verifyPragmas(r));
    }

    // This dump is not tied to NoError, so the symbols can also be inspected after a failed link.
    if (r.symTable && m_l.symbols.DumpToFile(r.symTableName.path()) != 0)
        Error(kLinkMsgSymTableNotWritten, "Unable to write the linker symbol table file \"%s\"",
              r.symTableName.path());
    if (r.map && NoError()) {
        Info("Creating map file:        \"%s\"", r.mapName.path());
        Fail(p.writeMapFile(r));
    }
    if (r.listings && NoError())
        Fail(p.writeListingFiles(r));
    if (r.elf && NoError()) {
        Info("Creating elf/dwarf file:  \"%s\"", r.elfName.path());
        Fail(p.writeElfDwarfFile(r));
    }
    if (r.gxs && NoError()) {
        Info("Creating GXS code file:   \"%s\"", r.gxsName.path());
        Fail(p.writeGxsFile(r));
    }
    if (NoError()) {
        Info("Creating Init Data files: \"%s\"", r.initDataName.path());
        // The pass is called even when the init data files are off; InitDataPass hands that flag
        // on to the writer. The defines and auto-struct headers follow in turn, each one depending
        // on the success of the one before.
        bool ok = p.writeInitDataFiles(r) == 0;
        if (ok && r.defines) {
            Info("Creating Defines file:    \"%s\"", r.definesName.path());
            ok = p.writeDefinesHeader(r) == 0;
        }
        if (ok && r.autoStruct) {
            Info("Creating Auto-Struct file:\"%s\"", r.autoStructName.path());
            ok = p.writeAutoStructHeader(r) == 0;
        }
        Fail(ok ? 0 : 1);
    }
    if (r.pragmaWrite && NoError())
        p.writePragmaWriteFiles(r);
    if (r.scm && NoError()) {
        Info("Creating SCM array files: \"%s\"", r.scmName.path());
        Fail(p.writeScmFiles(r));
    }
    if (NoError()) {
        if (m_l.analyses) {
            Info("Creating analyses file:   \"%s\"", r.analysesName.path());
            Fail(p.writeAnalysesHtml(r));
            m_p.timer.LogElapsed();
        }
        if (m_l.optimizationReport && NoError()) {
            Info("Creating opt. rpt file:   \"%s\"", r.optReportName.path());
            Fail(p.writeOptimizationReport(r));
            m_p.timer.LogElapsed();
        }
        if (NoError()) {
            const int32_t tables = static_cast<int32_t>(m_l.target.entryTables.TableCount());
            // Each opcode takes 4 bytes and each entry table 64. With 1000 opcodes and 2 tables
            // that is 4000 + 128 = 4128 bytes; in a code memory of 0x1800 (6144) bytes the line
            // shows 4.0K/6.0K and 67% used, the percentage being cut and not rounded.
            const int32_t used = 4 * r.opcodes + 64 * tables;
            double steps = 0;
            double ram = 0;
            const std::string average =
                p.averageWctl(r, steps, ram) == 0 ? LinkFormat("Avg WCTL=%1.2f S %1.2f R, ", steps, ram) : "";
            Info("SCM: %d bytes, %d opcodes, %s%d CFSR's, %1.1fK/%1.1fK, %d%% used.", static_cast<int>(used),
                 static_cast<int>(r.opcodes), average.c_str(), static_cast<int>(tables), used / 1024.0,
                 r.codeSize / 1024.0, static_cast<int>(100.0 * used / r.codeSize));
        }
    }
}

// Prints the result line and cleans up after a failure. The result word looks at the error flag
// and at the error count, because some problems, such as an exceeded latency, may show up in the
// count alone. The deletion below looks at the flag.
void Main_Run::Summary() {
    const Link_Run& r = m_run;
    const bool failed = r.errorFlag != 0 || m_l.errorCount != 0;
    const char* result = failed ? "FAILURE" : "Success";
    const char* errorPlural = m_l.errorCount == 1 ? "" : "s";
    const char* warningPlural = m_l.warningCount == 1 ? "" : "s";
    std::string summary;
    if (m_l.errorCount != 0)
        summary = LinkFormat("Link %s ( %d Error%s, %d Warning%s )", result, static_cast<int>(m_l.errorCount),
                             errorPlural, static_cast<int>(m_l.warningCount), warningPlural);
    else if (m_l.warningCount != 0)
        summary =
            LinkFormat("Link %s ( %d Warning%s )", result, static_cast<int>(m_l.warningCount), warningPlural);
    else
        summary = LinkFormat("Link %s", result);
    // A single suppressed message class is enough to drop the result line. Otherwise verbosity 1
    // to 4 prints it plainly, 5 and above sends it as an information message, and 0 prints
    // nothing.
    if (m_l.suppress == 0) {
        const char* elf = failed || !r.elf ? "<nichts>" : r.elfName.path();
        if (m_l.verbosity >= 1 && m_l.verbosity <= 4)
            m_l.Printf("%s : %s --> %s\n", summary.c_str(), r.objectNames.c_str(), elf);
        else if (m_l.verbosity >= 5)
            Info("%s : %s --> %s", summary.c_str(), r.objectNames.c_str(), elf);
    }
    if (r.errorFlag != 0) {
        if (m_l.verbosity != 0)
            m_l.Print("   No output files created due to link failure\n");
        const struct {
            bool written;
            const File_Name& name;
        } deleted[] = {
            {r.elf, r.elfName},         {r.gxs, r.gxsName},
            {r.scm, r.scmName},         {m_l.analyses, r.analysesName},
            {r.defines, r.definesName}, {r.initData, r.initDataName},
        };
        for (const auto& d : deleted) {
            // An output that this link was not asked for is left in place, even if a file of that
            // name exists. A requested one is deleted by name, so a result from an earlier link
            // does not pass for a new one.
            if (!d.written || d.name.is_empty() || !*d.name.path())
                continue;
            bool isInput = false;
            // When RefuseOutputsOverInputs has failed the link, one of these names is an input.
            // Without this test the cleanup would delete the user's own object file.
            for (const File_Name& input : m_inputs)
                isInput = isInput || SameFile(d.name, input);
            if (!isInput)
                win::DeleteFile(d.name.path());
        }
    }
    if (m_l.passLog)
        m_p.timer.LogLine("===================================");
}

int32_t Main_Run::ExitCode() {
    const Link_Run& r = m_run;
    if (r.expectedError != 0) {
        // The expected error must be the last one counted, the sole error, and come without
        // warnings. If the id matches but the counts do not, the result is 1 without the message
        // below.
        if (m_l.lastCountedId == r.expectedError && m_l.errorCount == 1 && m_l.warningCount == 0)
            return 0;
        if (m_l.lastCountedId != r.expectedError)
            m_l.Printf("==========================================================\n"
                       "   The expected error (Expected=%05d, Found=%05d) was not encountered\n"
                       "==========================================================",
                       static_cast<int>(r.expectedError), static_cast<int>(m_l.lastCountedId));
        return 1;
    }
    // Both the flag and the count must be clear, since a message reported directly through the
    // linker can raise the count without setting the flag here.
    return r.errorFlag == 0 && m_l.errorCount == 0 ? 0 : 1;
}

// The symbols of a scope and its nested blocks, at most max, passing over discarded ones.
void CollectScopeSymbols(const ScopeBlock* block, std::vector<const Symbol*>& symbols, size_t max) {
    // An explicit stack replaces recursion, so deep nesting costs heap memory instead of call
    // depth. Blocks are taken from the back, which means the last child is visited first; that
    // matters just when max cuts the walk short.
    std::vector<const ScopeBlock*> pending = {block};
    while (!pending.empty() && symbols.size() < max) {
        const ScopeBlock* b = pending.back();
        pending.pop_back();
        // Parameters, locals and statics are three separate linked lists in each block. The limit
        // is tested inside the lists as well, so the result never exceeds max.
        for (const Symbol* list : {b->m_parameters, b->m_locals, b->m_statics})
            for (const Symbol* s = list; s && symbols.size() < max; s = s->m_next)
                if (!s->IsTrash())
                    symbols.push_back(s);
        for (const ScopeBlock* child = b->m_firstChild; child; child = child->m_nextSibling)
            pending.push_back(child);
    }
}

// Global scratchpad: the scratchpad mark without an engine or channel frame.
bool InGlobalScratchpad(const Symbol& s) {
    return s.m_isScratchpad && !s.m_isEngineRelative && !s.m_isChannelRelative;
}

} // namespace

// The initialisers are matched by position, so their order must be that of the fields of
// Link_Passes. Many of these functions have the same signature, and swapping two of them would
// compile and run the wrong pass.
const Link_Passes kLinkPasses = {
    ImportCodPass,   StartObjectData, UnitTag,       LoadObjectFile,    GlobalMemoryCheck,
    CheckAndFixPass, ResolvePass,     HardCodedPass, ExitsPass,         VerifyReductionPass,
    ThreadStatsPass, StateSwitchPass, OptimizePass,  ResourceRdWrsPass, ResourcesPass,
    LocatePass,      WctlPass,        VerifyWctlAsk, StackArea,         FillPass,
    SysConfigPass,   LatencyPass,     PragmaPass,    MapPass,           WriteLinkListings,
    ElfPass,         GxsPass,         InitDataPass,  DefinesPass,       AutoStructPass,
    PragmaWritePass, ScmPass,         AnalysesPass,  OptRptPass,        NoAverage,
};

const std::string& LinkerUsage() {
    // The text is built on first use and kept for the rest of the program. The record exists just
    // to give the option table its addresses; nothing is searched into it.
    static const std::string text = [] {
        Link_Arguments unused;
        return Options(unused).Usage();
    }();
    return text;
}

// The pass table is a parameter, so a caller can run the same control flow with some passes
// replaced. The results stay in process after the return.
int32_t LinkerMain(int32_t argc, const char* const* argv, Link_Process& process, const Link_Passes& passes) {
    Main_Run run(argc, argv, process, passes);
    return run.Main();
}

// Opens a unit for a library in the same way that the object loop does for a file. The caller
// loads the library afterwards and must then add the end tag, kind 2, itself.
int32_t BeginLibraryUnit(Link_Run& run, const File_Name& library) {
    run.process.linker.openBlockNames.clear();
    run.passes.startObjectData(run, library);
    return run.passes.addUnitTag(run, 1, library);
}

// Warns once for each function that has a symbol in the global scratchpad, whichever of its nested
// blocks holds it. It goes through the global table and each file's table, looking at up to 1000
// function scopes in a table and up to 1000 symbols in a function. It changes nothing in the link
// apart from the reported warnings.
void CheckDualEtpuScratchpad(Link_Run& run) {
    static constexpr int32_t kMaxScopes = 1000;
    static constexpr size_t kMaxSymbols = 1000;
    ETpuLinker& linker = run.process.linker;
    std::vector<const SymbolTable*> tables = {linker.symbols.GetGlobalTable()};
    for (int32_t i = 0; i < linker.symbols.CountTables(); ++i)
        tables.push_back(linker.symbols.FileTable(i));
    for (const SymbolTable* table : tables) {
        std::vector<ScopeBlock*> scopes(kMaxScopes);
        int32_t count = 0;
        table->CollectFunctionScopes(scopes.data(), kMaxScopes, count);
        for (int32_t i = 0; i < count; ++i) {
            const ScopeBlock* scope = scopes[static_cast<size_t>(i)];
            std::vector<const Symbol*> symbols;
            CollectScopeSymbols(scope, symbols, kMaxSymbols);
            bool uses = false;
            for (const Symbol* s : symbols)
                uses = uses || InGlobalScratchpad(*s);
            if (!uses)
                continue;
            // The name comes from the function's symbol, or from the scope's label when there is
            // no named symbol. The last choice is an empty string, because a null pointer must not
            // reach the "%s".
            const char* name = scope->m_functionSymbol && scope->m_functionSymbol->m_name
                                   ? scope->m_functionSymbol->m_name
                                   : (scope->m_labelText ? scope->m_labelText.get() : "");
            linker.ReportLinkMessage(
                71026, LINK_WARNING, LINK_POS_NONE,
                "The function '%s' uses global scratchpad and if it runs simultaneously on "
                "both eTPUs of a dual-eTPU microcontroller data corruption may occur.",
                name);
        }
    }
}
