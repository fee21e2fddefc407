#pragma once
// The entry of ZELT_link: the command line settled into the linker and the run's own settings, the
// passes in their fixed order through one table of entry points, the summary line and the exit code.

#include <cstdint>
#include <string>
#include <vector>

#include "common/File_Name.h"
#include "toolchain/link/Code_Image.h"

struct Link_Process;
struct Link_Passes;

// What the entry settles for one run, besides what the linker object keeps.
struct Link_Run {
    Link_Run(Link_Process& p, const Link_Passes& table) : process(p), passes(table) {}

    Link_Process& process;
    const Link_Passes& passes;

    int32_t errorFlag = 0;
    uint32_t codeSize = 0x1800;
    int32_t expectedError = 0;
    bool exactWctl = false;
    bool wctlOff = false;
    bool exactWcl = false;

    File_Name base;
    bool elf = true;
    bool entryTableDebug = true;
    bool globalDataSegment = false;
    bool gxs = false;
    bool map = false;
    bool listings = false;
    int32_t listingPlace = 0; // 0 beside the output base, 1 in listingDir, 2 beside each source
    std::string listingDir;
    bool listingAddresses = true;
    bool listingAssemblable = false;
    bool pragmaWrite = true;
    bool defines = true;
    bool autoStruct = true;
    bool initData = true;
    bool scm = true;
    bool data8 = false;
    bool symTable = false;
    bool codImport = false;
    File_Name codPath;
    bool codNoOptimization = false;
    int32_t codDataStart = -4; // -4: not given
    int32_t codDataEnd = 0x400;
    int32_t codEntryPosition = -1;
    bool sysConfig = false;
    File_Name sysConfigPath;

    File_Name elfName, gxsName, mapName, definesName, autoStructName, initDataName, initDataHeader, scmName,
        scmHeader, analysesName, optReportName, symTableName;

    std::vector<std::string> objectArguments;
    std::string objectNames; // the summary's list
    int32_t opcodes = 0;
    // The code image and what its filling found.
    std::vector<uint8_t> image;
    Image_Layout layout;
    // The start of the global initialised data that the init-data pass gives the defines header.
    int32_t initDataStart = 0;
};

using Link_Pass = int32_t (*)(Link_Run&);
using Link_Stage_Pass = int32_t (*)(Link_Run&, int32_t stage);
using Link_File_Pass = int32_t (*)(Link_Run&, const File_Name& file);
using Link_Tag_Pass = int32_t (*)(Link_Run&, int32_t kind, const File_Name& file);

// The passes of the other parts of the linker, each 0 on success. Those not built yet succeed silently.
struct Link_Passes {
    Link_Pass importCod;
    Link_File_Pass startObjectData;
    Link_Tag_Pass addUnitTag; // kind 1 starts a translation unit, 2 ends it
    Link_File_Pass loadObject;
    Link_Stage_Pass globalMemoryCheck; // modes 1 and 2
    Link_Pass checkAndFix;
    Link_Pass resolveThreadsAndReferences;
    Link_Pass warnHardCodedOpcodes;
    Link_Pass checkCFunctionExits;
    Link_Stage_Pass verifyOpcodeReduction; // 0 before optimisation, 1 after
    Link_Stage_Pass collectThreadStats;    // 0 initial, 1 optimised
    Link_Pass checkStateSwitchEnums;
    Link_Pass runOptimizations;
    Link_Pass buildResourceRdWrs;
    Link_Pass buildResources;
    Link_Pass locateAndFixup;
    Link_Pass analyzeWctl;
    Link_Pass hasVerifyWctlPragma; // 1 when a source asked for it
    Link_Pass checkStackArea;
    Link_Pass fillCodeImage;
    Link_Pass readSystemConfig;
    Link_Pass checkLatency;
    Link_Pass verifyPragmas;
    Link_Pass writeMapFile;
    Link_Pass writeListingFiles;
    Link_Pass writeElfDwarfFile;
    Link_Pass writeGxsFile;
    Link_Pass writeInitDataFiles;
    Link_Pass writeDefinesHeader;
    Link_Pass writeAutoStructHeader;
    Link_Pass writePragmaWriteFiles;
    Link_Pass writeScmFiles;
    Link_Pass writeAnalysesHtml;
    Link_Pass writeOptimizationReport;
    // 0 with the average thread length in steps and RAM accesses, 1 when none is known.
    int32_t (*averageWctl)(Link_Run&, double& steps, double& ram);
};

extern const Link_Passes kLinkPasses;

inline constexpr int32_t kLinkVersionMajor = 2;
inline constexpr int32_t kLinkVersionMinor = 22;
inline constexpr char kLinkBuild = 'B';

// Ids of this linker's own messages that the option and file checks add.
inline constexpr int32_t kLinkMsgOutputIsInput = 61880;
inline constexpr int32_t kLinkMsgSymTableNotWritten = 61881;

const std::string& LinkerUsage();
int32_t LinkerMain(int32_t argc, const char* const* argv, Link_Process& process,
                   const Link_Passes& passes = kLinkPasses);

// The start of the error-handler library's translation unit.
int32_t BeginLibraryUnit(Link_Run& run, const File_Name& library);
// Warns once for each function whose symbols live in global scratchpad memory.
void CheckDualEtpuScratchpad(Link_Run& run);
