/*
 * Drives an eTPU model held in a loadable library and presents it as a target to the object
 * manager. A binding table gives each entry point a typed pointer; thin wrappers call through it,
 * and most log the call. Memory requests pass from the memory map to those wrappers by address
 * space. Step() waits the model forward, then RefreshImage() copies its state block into the
 * register, channel and pin images, while SendPins() carries pin changes the other way.
 * Construction binds, resets and tests the model, so code must be loaded after it.
 */
#include "engine/etpu/sim/ETpuModelTarget.h"

#include "common/File_Name.h"
#include "common/Screen.h"
#include "common/Setting_Id.h"
#include "common/Target_Type.h"
#include "engine/etpu/sim/Dis_Asm_ETpu.h"
#include "engine/etpu/sim/TestBedETpu.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/run/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/TopScriptHelper.h"
#include "platform/win/Library.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

constexpr int32_t kIsrScriptKind = 5;
// The number DllSET() takes for TCRCLK, next to 0 to 31 for the channel inputs. SendPins() traces
// the same pin under 64, so the two numbers are not interchangeable.
constexpr int32_t kTcrclkPin = 50;
// Waits of the phase synchronisation before it gives up: the edge comes within four in a sound model.
constexpr int32_t kPhaseWaitLimit = 64;

constexpr const char* kUnloadable =
    "\n||| Unable to load the ETPU DLL Model !!!\n\nThis target uses the ETPU Model from brazil, "
    "EtpuDll.dll.\nIn order to run this model, you must obtain the following file:\n\n\tETpuDll.dll\n\n"
    "And place it into the SAME DIRECTORY AS THE SIMULATOR\n\n\te.g.:  C:\\Vrex\\Gui\\TestFiles\\EtpuDll.dll"
    "\n\n\nTHIS PROBLEM CAN ALSO BE CAUSED BY A CYGWIN PROBLEM!!!\n\nThe only version of cygwin1.dll that "
    "works is 446K (as listed by explorer)\nAnd created on 2000-Nov-22\n";
constexpr const char* kBadSubType = "Invalid target sub type found for the brazil DLL model";

// The first column must equal the row's position, because the wrappers index the table directly.
// The third selects the pointer type that BindETpuModel() fills, so it has to match the entry
// point's real signature: the cast there is unchecked.
constexpr ApiFuncTable kApiRows = {{
    {0, "DllR16", 2},          {1, "DllR32", 2},        {2, "DllW16", 1},
    {3, "DllW32", 1},          {4, "DllCOMMENT", 3},    {5, "DllRunPredfinedTest", 3},
    {6, "DllSET", 1},          {7, "DllWAIT", 1},       {8, "DllPORTABLE_SLAVE_INITIAL_RESET", 3},
    {9, "DllGET_SIM_CLKS", 5}, {10, "DllGET_State", 4}, {11, "DllREDIRECT_COUT_TO_FILE", 3},
    {12, "DllCodeRd32", 2},    {13, "DllCodeRd16", 2},  {14, "DllCodeWr32", 1},
    {15, "DllCodeWr16", 1},    {16, "DllPramRd32", 2},  {17, "DllPramRd16", 2},
    {18, "DllPramRd8", 2},     {19, "DllPramWr32", 1},  {20, "DllPramWr16", 1},
    {21, "DllPramWr8", 1},     {22, "DllOpenVCD", 3},   {23, "DllCloseVCD", 6},
}};

// The diagnostics' test words and masks.
constexpr uint32_t kTestWords[20] = {0x00000000, 0xFFFFFFFF, 0xA5A5A5A5, 0x5A5A5A5A, 0x12345678,
                                     0x87654321, 0xDEADBEEF, 0x0F0F0F0F, 0xF0F0F0F0, 0x13579BDF,
                                     0x2468ACE0, 0x80000001, 0x7FFFFFFE, 0x00FF00FF, 0xFF00FF00,
                                     0x01020408, 0x10204080, 0xCAFEF00D, 0x3C3C3C3C, 0xC3C3C3C3};
constexpr uint16_t kTestHalves[40] = {0x0000, 0xFFFF, 0xA5A5, 0x5A5A, 0x1234, 0x5678, 0x9ABC, 0xDEF0,
                                      0x0F0F, 0xF0F0, 0x1357, 0x9BDF, 0x2468, 0xACE0, 0x8001, 0x7FFE,
                                      0x00FF, 0xFF00, 0x0102, 0x0408, 0x1020, 0x4080, 0xCAFE, 0xF00D,
                                      0x3C3C, 0xC3C3, 0x1111, 0x2222, 0x4444, 0x8888, 0x3333, 0x6666,
                                      0x9999, 0xCCCC, 0x7777, 0xEEEE, 0x1248, 0x8421, 0x0C0C, 0xC0C0};
// XORed into the test patterns so that successive parameter memory passes write different data.
// Test word 0 becomes 0x96C3A50F in the first 32-bit pass and 0x3E1D7B29 in the second, so a
// second write that never lands shows as a mismatch.
constexpr uint32_t kDirectMask = 0x96C3A50F;
constexpr uint32_t kPramMask = 0x3E1D7B29;
constexpr uint16_t kHalfMask = 0x6A93;

// The process's one call log: every model target writes to it, and it stays open once opened.
std::FILE* g_callLog = nullptr;

// Gives the symbolic name that the call log shows for a pin, for example 7 becomes DLL_ETPUCHI7_1.
// The result may point into the caller's buffer, so it is valid only as long as that buffer. Any
// other number ends in Unrecoverable().
const char* PinName(int32_t pin, char (&buffer)[32]) {
    if (pin >= 0 && pin <= 31) {
        std::snprintf(buffer, sizeof buffer, "DLL_ETPUCHI%d_1", pin);
        return buffer;
    }
    if (pin == kTcrclkPin) {
        return "DLL_ETPUA_TCRCLK";
    }
    TheScreen().Unrecoverable("Unsupported or invalid pin type passed to DllSET()", "");
}

// Null marks a sub type without a model library; BindETpuModel() tests for it before it builds a
// path.
const char* LibraryName(int32_t subType) {
    switch (subType) {
    case target_sub_type::ETPU_ONE_ZEVEVI_MODEL:
        return "EtpuDll.dll";
    case target_sub_type::ETPU_TWO_ZEVEVI_MODEL:
        return "Etpu2Dll.dll";
    case target_sub_type::ETPU_TWO_PB_ZEVEVI_MODEL:
        return "Etpu_2pb_Dll.dll";
    default:
        return nullptr;
    }
}

// Takes the program path from the settings, or from the running process's link when the settings
// hold none. The trailing separator is kept so that a file name can be appended: /opt/vrex/sim
// gives /opt/vrex/. A path without any separator gives an empty string, which leaves the library
// name bare.
std::string ProgramFolder() {
    File_Name program;
    TheSettings().GetProgramPath(program);
    std::string path = program.is_set() ? program.path() : "";
    if (path.empty()) {
        std::error_code error;
        path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    }
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

std::string ETpuProgramFolder() {
    return ProgramFolder();
}

// These rows carry no bound functions. Each target binds its own copy, made when the constructor
// initialises m_api from them.
const ApiFuncTable& ApiFuncTableRows() {
    return kApiRows;
}

// A non-empty VREX_ETPU_MODEL_DIR wins, then the system's temporary folder, then /tmp. The
// error_code overload reports a missing temporary folder as a value, so the fallback works without
// catching an exception.
std::string ETpuModelFileFolder() {
    const char* folder = std::getenv("VREX_ETPU_MODEL_DIR");
    if (folder && *folder) {
        return folder;
    }
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : temp.string();
}

std::string ETpuModelFile(const char* name) {
    return (std::filesystem::path(ETpuModelFileFolder()) / name).string();
}

// Opens the call log if needed, loads the library for the sub type and resolves every row of the
// table. Only the first successful open counts: a later target's logPath is ignored and its calls
// go to the log already open. A log that cannot be opened is no obstacle, since DllCOMMENT() then
// skips the file; a missing library or function is fatal.
void BindETpuModel(ApiFuncTable& table, const char* logPath, int32_t subType) {
    Screen& screen = TheScreen();
    if (!g_callLog) {
        g_callLog = std::fopen(logPath, "wt");
        if (!g_callLog) {
            std::fputs("Cannot open output file.\n", stderr);
        }
    }
    const char* name = LibraryName(subType);
    if (!name) {
        screen.Unrecoverable(kBadSubType, "");
    }
    const std::string path = ProgramFolder() + name;
    win::HMODULE library = win::LoadLibraryA(path.c_str());
    if (!library) {
        const std::string file = win::LibraryHostFile(path.c_str());
        screen.Warning("Unable to load the following eTpuDll.dll ", file.c_str());
        screen.Unrecoverable(kUnloadable, file.c_str());
    }
    for (size_t n = 0; n < table.size(); ++n) {
        ApiFuncRow& row = table[n];
        // The wrappers pick rows by constant, so a row out of place would call a different
        // function through the wrong pointer type. This stops that before anything is bound.
        if (row.index != static_cast<int32_t>(n)) {
            screen.FatalInternalError("Bad Table, ApiFuncTable", "");
        }
        const win::FARPROC function = win::GetProcAddress(library, row.name);
        // Each kind has its own pointer member, so the wrapper that later calls the row uses the
        // right argument list. An unknown kind fills nothing and is caught by the Bound() test
        // below.
        switch (row.kind) {
        case 1:
            row.two = reinterpret_cast<Model_Fn_Two>(function);
            break;
        case 2:
            row.result = reinterpret_cast<Model_Fn_Result>(function);
            break;
        case 3:
            row.text = reinterpret_cast<Model_Fn_Text>(function);
            break;
        case 4:
            row.state = reinterpret_cast<Model_Fn_State>(function);
            break;
        case 5:
            row.count = reinterpret_cast<Model_Fn_Count>(function);
            break;
        case 6:
            row.none = function;
            break;
        default:
            break;
        }
        // Checked for every row at bind time, so the wrappers can call through the table without
        // testing pointers.
        if (!row.Bound()) {
            screen.Unrecoverable("Unable to bind with the following function", row.name);
        }
    }
}

// ---- Memory map ------------------------------------------------------------------------------------

ETpuModelMemory::ETpuModelMemory(Top_Obj_Mgr& manager, int32_t slot)
    : Top_Mem_Map(manager, slot, ATTRIBUTE_COUNT, PARTNER_ID) {}

// Serves single accesses in control, data and Nodes space; program memory is reached only through
// the image methods. Control space takes 16 and 32 bits, data space 8 bits as well. Anything else
// is reported through InternalError() and still returns 0, so a caller learns of it from the
// report and not from the result.
int32_t ETpuModelMemory::vmm_MemAccess(Mem_Access_Data& request) {
    ETpuModelTarget& t = *m_model;
    const uint32_t a = request.address;
    if (request.space == Top_ETpu_Target::CONTROL_SPACE) {
        switch (request.kind) {
        case MEM_READ_16:
            request.data16 = static_cast<uint16_t>(t.DllR16(a));
            return 0;
        case MEM_WRITE_16:
            t.DllW16(a, request.data16);
            return 0;
        case MEM_READ_32:
            // The internal word is answered from the copy taken at the last RefreshImage(),
            // without a call into the model. ReadWord() makes the same choice, so both ways of
            // reading agree.
            request.data32 = t.ReadsInternalWord(a, 4) ? t.InternalWord() : t.DllR32(a);
            return 0;
        case MEM_WRITE_32:
            t.DllW32(a, request.data32);
            return 0;
        default:
            TheScreen().InternalError("bad ETPU_CTRL_FC access ETpuModelMemory::vmm_MemAccess()", "");
            return 0;
        }
    }
    if (request.space == Top_ETpu_Target::DATA_SPACE) {
        switch (request.kind) {
        // The model reaches single bytes too, which the parameter commands write.
        case MEM_READ_8:
            request.data8 = static_cast<uint8_t>(t.DllPramRd8(a));
            return 0;
        case MEM_WRITE_8:
            t.DllPramWr8(a, request.data8);
            return 0;
        case MEM_READ_16:
            request.data16 = static_cast<uint16_t>(t.DllPramRd16(a));
            return 0;
        case MEM_WRITE_16:
            t.DllPramWr16(a, request.data16);
            return 0;
        case MEM_READ_32:
            request.data32 = t.DllPramRd32(a);
            return 0;
        case MEM_WRITE_32:
            t.DllPramWr32(a, request.data32);
            return 0;
        default:
            TheScreen().InternalError("bad ETPU_CTRL_FC access ETpuModelMemory::vmm_MemAccess()", "");
            return 0;
        }
    }
    // The pin word in Nodes space, where the vectors put their first states: the target holds it.
    if (request.space == Top_ETpu_Target::NODES_SPACE && request.address == 0 &&
        (request.kind == MEM_READ_128 || request.kind == MEM_WRITE_128)) {
        if (request.kind == MEM_READ_128) {
            t.vtt_ReadPinStates(request.data128);
        } else {
            t.vtt_WritePinStates(request.data128);
        }
        return 0;
    }
    char where[48];
    std::snprintf(where, sizeof where, "space %d, kind %u", request.space, request.kind);
    TheScreen().InternalError("Unsupported access, ETpuModelMemory::vmm_MemAccess()", where);
    return 0;
}

// Reads one aligned word for the image methods. A space it does not serve returns false and leaves
// the word untouched.
bool ETpuModelMemory::ReadWord(int32_t space, uint32_t address, uint32_t& word) {
    ETpuModelTarget& t = *m_model;
    switch (space) {
    case Top_ETpu_Target::PROGRAM_SPACE:
        // The model's form of the breakpoint opcode reads back as the host wrote it.
        word = t.DllCodeRd32(address);
        if (word == ETpuModelTarget::MODEL_BREAKPOINT_OPCODE) {
            word = ETpuModelTarget::BREAKPOINT_OPCODE;
        }
        return true;
    case Top_ETpu_Target::CONTROL_SPACE:
        word = t.ReadsInternalWord(address, 4) ? t.InternalWord() : t.DllR32(address);
        return true;
    case Top_ETpu_Target::DATA_SPACE:
        word = t.DllPramRd32(address);
        return true;
    default:
        return false;
    }
}

// Walks whole aligned words and picks out the requested bytes, since the model is read a word at a
// time here. For address 0x102 and length 4 it reads 0x100 and keeps bytes 2 and 3, then reads
// 0x104 and keeps bytes 0 and 1. A length of zero reads nothing.
int32_t ETpuModelMemory::vmm_ReadImage(uint32_t address, uint32_t length, int32_t space, uint8_t* bytes,
                                       uint8_t* faults) {
    uint32_t done = 0;
    for (uint32_t word = address & ~3u; done < length; word += 4) {
        uint32_t value = 0;
        ReadWord(space, word, value);
        for (uint32_t k = 0; k < 4 && done < length; ++k) {
            if (word + k < address) {
                continue;
            }
            // The target is big-endian: byte 0 of a word is its top byte, so k = 0 shifts by 24
            // and k = 3 by 0. vmm_WriteImage() packs in the same order.
            bytes[done] = static_cast<uint8_t>(value >> (8 * (3 - k)));
            faults[done] = 0;
            ++done;
        }
    }
    return 0;
}

// Splits the range into aligned words and writes each one whole. For address 0x102 and length 4,
// the first word 0x100 takes two bytes at offset 2, and 0x104 takes the other two at offset 0.
int32_t ETpuModelMemory::vmm_WriteImage(uint8_t* bytes, uint32_t length, int32_t space, uint32_t address,
                                        uint8_t* faults) {
    ETpuModelTarget& t = *m_model;
    std::memset(faults, 0, length);
    uint32_t done = 0;
    for (uint32_t word = address & ~3u; done < length; word += 4) {
        uint8_t image[4] = {};
        const uint32_t first = address > word ? address - word : 0;
        const uint32_t count = std::min<uint32_t>(4 - first, length - done);
        // A partly covered word is read first so that its other bytes survive the write. In
        // program space this read already turns the model's breakpoint opcode back into the
        // host's, and the write below converts it again, so a breakpoint in the word is kept.
        if (first != 0 || count != 4) {
            uint8_t old[4] = {};
            if (vmm_ReadImage(word, 4, space, image, old) != 0 || (old[0] | old[1] | old[2] | old[3]) != 0) {
                return 1;
            }
        }
        std::memcpy(image + first, bytes + done, count);
        done += count;
        const uint32_t value =
            (uint32_t{image[0]} << 24) | (uint32_t{image[1]} << 16) | (uint32_t{image[2]} << 8) | image[3];
        switch (space) {
        case Top_ETpu_Target::PROGRAM_SPACE:
            // The model needs its own form of the breakpoint opcode. The comparison is on the
            // complete word, after merging, so a breakpoint written in pieces is converted once
            // its last piece arrives.
            t.DllCodeWr32(word, value == ETpuModelTarget::BREAKPOINT_OPCODE
                                    ? ETpuModelTarget::MODEL_BREAKPOINT_OPCODE
                                    : value);
            break;
        case Top_ETpu_Target::CONTROL_SPACE:
            t.DllCOMMENT("vmm_WriteImage  ETPU_CTRL_FC start");
            t.DllW32(word, value);
            t.DllCOMMENT("vmm_WriteImage  ETPU_CTRL_FC stop");
            break;
        case Top_ETpu_Target::DATA_SPACE:
            t.DllCOMMENT("vmm_WriteImage  ETPU_DATA_FC start");
            // Parameter memory appears in the model's host address range from 0x8000 on, so data
            // address 0x10 is written at 0x8010. ReadWord() reads the same cell through the
            // parameter entry point at 0x10; RunDiagnostics() checks that the two views agree.
            t.DllW32(word + 0x8000, value);
            t.DllCOMMENT("vmm_WriteImage  ETPU_DATA_FC stop");
            break;
        default:
            TheScreen().FatalInternalError("Unsupported FC, ETpuModelMemory::vmm_WriteImage()", "");
        }
    }
    return 0;
}

// ---- Target ----------------------------------------------------------------------------------------

ETpuModelTarget::ETpuModelTarget(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
    : Top_ETpu_Target(manager, slot, TYPE, subType, std::make_unique<ETpuModelMemory>(manager, slot),
                      std::make_unique<Dis_Asm_ETpu>(manager, slot), nullptr),
      m_api(kApiRows) {
    // The memory map reaches the model through this pointer, so it is set before anything can
    // issue an access.
    static_cast<ETpuModelMemory&>(GetMemMap()).SetTarget(this);
    const std::string modelLog = ETpuModelFile("GuiDll.log");
    // Empties the model's log from an earlier run. It is closed again at once because the model
    // gets the file by name further down.
    if (std::FILE* truncated = std::fopen(modelLog.c_str(), "w")) {
        std::fclose(truncated);
    }
    SetPriority(GetPriority() - 1);
    BindETpuModel(m_api, ETpuModelFile("GuiApi.log").c_str(), subType);
    DllPORTABLE_SLAVE_INITIAL_RESET("PostBindReset");
    DllREDIRECT_COUT_TO_FILE(modelLog.c_str());
    DllOpenVCD(ETpuModelFile("GuiApi.vcd").c_str());
    // Runs while the memories hold nothing of value, because the test overwrites the start of both
    // code and parameter memory. Any mismatch ends the start.
    if (RunDiagnostics() != 0) {
        TheScreen().FatalInternalError("Model ETPU Code Rd/Wr Diagnostics", "");
    }
    std::memset(m_history, 0, sizeof m_history);
    SetETpu2(true);
}

// Closes only this target's waveform file. The call log is shared by the process and stays open
// for other targets.
ETpuModelTarget::~ETpuModelTarget() {
    DllCloseVCD();
}

// ---- Wrappers and the call log ----

void ETpuModelTarget::CallLog(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DllCOMMENT(text);
}

// Writes the text to the call log, if one is open, and always hands it to the model.
void ETpuModelTarget::DllCOMMENT(const char* text) {
    if (g_callLog) {
        // The arrow marks a line from CallLog() that already reads as a call; the file gets it
        // without the arrow. Other text is wrapped as a DllCOMMENT call, so the log stays a list
        // of call statements. The model receives the text with the arrow in place.
        if (std::strncmp(text, "--> ", 4) == 0) {
            std::fprintf(g_callLog, "%s\n", text + 4);
        } else {
            std::fprintf(g_callLog, "DllCOMMENT( \"%s\" );\n", text);
        }
        // Flushed after each line, so the log is complete up to the last call even if the model
        // ends the process.
        std::fflush(g_callLog);
    }
    m_api[API_COMMENT].text(text);
}

// The model returns its result through a 32-bit word even for narrow reads, so the wrapper masks
// it to the width asked for.
uint32_t ETpuModelTarget::DllR16(uint32_t address) {
    CallLog("--> DllR16( 0x%X, destvar );", address);
    uint32_t value = 0;
    m_api[API_R16].result(address, &value);
    return value & 0xFFFF;
}

uint32_t ETpuModelTarget::DllR32(uint32_t address) {
    CallLog("--> DllR32( 0x%X, destvar );", address);
    // This value comes back if the model leaves the result unwritten; the other reads start from
    // zero.
    uint32_t value = 0x4FFFFFFF;
    m_api[API_R32].result(address, &value);
    return value;
}

void ETpuModelTarget::DllW16(uint32_t address, uint32_t value) {
    CallLog("--> DllW16(0x%X,0x%X);", address, value);
    m_api[API_W16].two(address, value);
}

void ETpuModelTarget::DllW32(uint32_t address, uint32_t value) {
    CallLog("--> DllW32(0x%X,0x%X);", address, value);
    m_api[API_W32].two(address, value);
}

// PinName() runs while the log line is built, so an invalid pin number stops before the model sees
// it.
void ETpuModelTarget::DllSET(int32_t pin, uint32_t level) {
    char name[32];
    CallLog("--> DllSET( %s, 0x%X );", PinName(pin, name), level);
    m_api[API_SET].two(static_cast<uint32_t>(pin), level);
}

// Writes no log line. Elapsed model time shows in the log only through the clock count that
// VerifyLines() adds after the TCR values.
void ETpuModelTarget::DllWAIT(uint32_t unit, uint32_t count) {
    m_api[API_WAIT].two(unit, count);
}

void ETpuModelTarget::DllPORTABLE_SLAVE_INITIAL_RESET(const char* test) {
    m_api[API_INITIAL_RESET].text(test);
    CallLog("--> DllPORTABLE_SLAVE_INITIAL_RESET( \"%s\" );", test);
}

// Each state read also feeds the log, so the log can be compared with another run without a
// separate call.
void ETpuModelTarget::DllGET_State(ETpuModelState& state) {
    m_api[API_GET_STATE].state(state.bytes);
    VerifyLines(state);
}

// Logs the model's registers as check lines, but only when they change. The program counter line
// brings the flags with it; a change of flags alone writes nothing. TCR1 and TCR2 share a line,
// written when either moves.
void ETpuModelTarget::VerifyLines(const ETpuModelState& state) {
    uint32_t clocks = 0;
    m_api[API_GET_SIM_CLKS].count(&clocks);
    // The state block counts instructions in words, so 0x10 there is byte address 0x40.
    // RefreshImage() scales it the same way.
    const uint32_t pc = state.Word(920) * 4;
    if (pc != m_loggedPc) {
        m_loggedPc = pc;
        CallLog("--> Verify_Pc_P_Diob_A_Sr( 0x%x, 0x%x, 0x%x, 0x%x, 0x%x );", pc, state.Word(848),
                state.Word(852), state.Word(856), state.Word(872));
        CallLog("--> Verify_C_Z_N_V( %x, %x, %x, %x );", state.Word(24), state.Word(28), state.Word(32),
                state.Word(36));
    }
    const uint32_t tcr1 = state.Word(904);
    const uint32_t tcr2 = state.Word(908);
    if (tcr1 != m_loggedTcr1 || tcr2 != m_loggedTcr2) {
        m_loggedTcr1 = tcr1;
        m_loggedTcr2 = tcr2;
        CallLog("--> Verify_Tcr1_Tcr2( 0x%x, 0x%x ); // %d", tcr1, tcr2, static_cast<int32_t>(clocks));
    }
}

void ETpuModelTarget::DllREDIRECT_COUT_TO_FILE(const char* path) {
    CallLog("--> DllREDIRECT_COUT_TO_FILE( \"%s\" );", path);
    m_api[API_REDIRECT_COUT].text(path);
}

uint32_t ETpuModelTarget::DllCodeRd32(uint32_t address) {
    CallLog("--> DllCodeRd32( 0x%X, data );", address);
    uint32_t value = 0;
    m_api[API_CODE_RD32].result(address, &value);
    return value;
}

uint32_t ETpuModelTarget::DllCodeRd16(uint32_t address) {
    CallLog("--> DllCodeRd16( 0x%X, data );", address);
    uint32_t value = 0;
    m_api[API_CODE_RD16].result(address, &value);
    return value & 0xFFFF;
}

void ETpuModelTarget::DllCodeWr32(uint32_t address, uint32_t value) {
    CallLog("--> DllCodeWr32( 0x%X, 0x%X );", address, value);
    m_api[API_CODE_WR32].two(address, value);
}

void ETpuModelTarget::DllCodeWr16(uint32_t address, uint32_t value) {
    CallLog("--> DllCodeWr16( 0x%X, 0x%X );", address, value);
    m_api[API_CODE_WR16].two(address, value);
}

uint32_t ETpuModelTarget::DllPramRd32(uint32_t address) {
    CallLog("--> DllPramRd32( 0x%X, data );", address);
    uint32_t value = 0;
    m_api[API_PRAM_RD32].result(address, &value);
    return value;
}

uint32_t ETpuModelTarget::DllPramRd16(uint32_t address) {
    CallLog("--> DllPramRd16( 0x%X, data );", address);
    uint32_t value = 0;
    m_api[API_PRAM_RD16].result(address, &value);
    return value & 0xFFFF;
}

uint32_t ETpuModelTarget::DllPramRd8(uint32_t address) {
    CallLog("--> DllPramRd8( 0x%X, data );", address);
    uint32_t value = 0;
    m_api[API_PRAM_RD8].result(address, &value);
    return value & 0xFF;
}

void ETpuModelTarget::DllPramWr32(uint32_t address, uint32_t value) {
    CallLog("--> DllPramWr32( 0x%X, 0x%X );", address, value);
    m_api[API_PRAM_WR32].two(address, value);
}

void ETpuModelTarget::DllPramWr16(uint32_t address, uint32_t value) {
    CallLog("--> DllPramWr16( 0x%X, 0x%X );", address, value);
    m_api[API_PRAM_WR16].two(address, value);
}

void ETpuModelTarget::DllPramWr8(uint32_t address, uint32_t value) {
    CallLog("--> DllPramWr8( 0x%X, 0x%X );", address, value);
    m_api[API_PRAM_WR8].two(address, value);
}

void ETpuModelTarget::DllOpenVCD(const char* path) {
    CallLog("--> DllOpenVCD( \"%s\" );", path);
    m_api[API_OPEN_VCD].text(path);
}

void ETpuModelTarget::DllCloseVCD() {
    CallLog("--> DllCloseVCD( );");
    m_api[API_CLOSE_VCD].none();
}

// ---- Diagnostics ----

int32_t ETpuModelTarget::RunDiagnostics() {
    int32_t errors = 0;
    auto check = [&errors](uint32_t found, uint32_t expected) {
        if (found != expected) {
            ++errors;
        }
    };
    DllPORTABLE_SLAVE_INITIAL_RESET("CodeRDWrTest");
    DllCodeWr32(0, 0);
    DllCOMMENT("Start of 32-bit rd/wr test");
    DllSET(0, 0);
    for (uint32_t i = 0; i < 20; ++i) {
        DllCodeWr32(4 * i, kTestWords[i]);
    }
    for (uint32_t i = 0; i < 20; ++i) {
        check(DllCodeRd32(4 * i), kTestWords[i]);
    }
    DllCOMMENT("Start of 16-bit rd/wr test");
    for (uint32_t i = 0; i < 40; ++i) {
        DllCodeWr16(2 * i, kTestHalves[i]);
    }
    for (uint32_t i = 0; i < 40; ++i) {
        check(DllCodeRd16(2 * i), kTestHalves[i]);
    }
    DllCOMMENT("Start of 32-bit PRAM rd/wr test, USING DllW32");
    for (uint32_t i = 0; i < 20; ++i) {
        // The first parameter pass writes through the host range at 0x8000 and reads back both
        // there and through the parameter entry point. Both must match, which proves that the two
        // addresses reach the same cell.
        DllW32(0x8000 + 4 * i, kTestWords[i] ^ kDirectMask);
    }
    for (uint32_t i = 0; i < 20; ++i) {
        check(DllR32(0x8000 + 4 * i), kTestWords[i] ^ kDirectMask);
        check(DllPramRd32(4 * i), kTestWords[i] ^ kDirectMask);
    }
    DllCOMMENT("Start of 32-bit PRAM rd/wr test, USING DllPram");
    for (uint32_t i = 0; i < 20; ++i) {
        DllPramWr32(4 * i, kTestWords[i] ^ kPramMask);
    }
    for (uint32_t i = 0; i < 20; ++i) {
        check(DllPramRd32(4 * i), kTestWords[i] ^ kPramMask);
    }
    DllCOMMENT("Start of 16-bit PRAM rd/wr test, USING DllPram");
    for (uint32_t i = 0; i < 40; ++i) {
        DllPramWr16(2 * i, kTestHalves[i] ^ kHalfMask);
    }
    for (uint32_t i = 0; i < 40; ++i) {
        check(DllPramRd16(2 * i), static_cast<uint16_t>(kTestHalves[i] ^ kHalfMask));
    }
    DllCOMMENT("Start of 8-bit PRAM rd/wr test, USING DllPram");
    for (uint32_t i = 0; i < 40; ++i) {
        // Only the low byte of each masked half is used: half 0 is 0x0000 ^ 0x6A93, so the byte is
        // 0x93.
        DllPramWr8(i, (kTestHalves[i] ^ kHalfMask) & 0xFFu);
    }
    for (uint32_t i = 0; i < 40; ++i) {
        check(DllPramRd8(i), (kTestHalves[i] ^ kHalfMask) & 0xFFu);
    }
    DllCOMMENT("End of function CodeRdWrDiag();");
    return errors;
}

// ---- Stepping ----

int32_t ETpuModelTarget::Step(int32_t& /*stopReason*/) {
    Top_Obj_Mgr& manager = GetManager();
    Obj_Mgr_Bkpnt_Link* breakpoints = manager.GetBkpntLink();
    // Tested before anything moves, so a stop leaves time, model and images as they were. A
    // continued run has to get past the breakpoint by other means, since the same address stops
    // here again.
    if (breakpoints && breakpoints->IsEnabledBkpntAt(GetTargetIndex(), m_regs.pc)) {
        return 2;
    }
    Top_Trace& trace = GetTrace();
    // The trace and the executed mark use the register image of the previous refresh and the time
    // at which this step starts.
    if (trace.Records(TRACE_STEP)) {
        trace.RecordStep(GetTime(), m_regs.pc, m_regs.chan);
    }
    uint16_t word = 0;
    GetMemMap().MarkWord(m_regs.pc, MARK_EXECUTED, word);
    // The step's four waits are split three and one so that the phase bit can be sampled in
    // between. RefreshImage() reads it again after the fourth, and the pair of samples tells the
    // phase.
    DllWAIT(2, 3);
    DllGET_State(m_state);
    m_phaseSample = static_cast<int32_t>(m_state.Word(68) & 1u);
    DllWAIT(2, 1);
    m_vector->step(m_pins);
    // Sent before time advances, so pin changes from the vectors carry the time at which the step
    // began. The second call below covers what RefreshImage() changed and carries the new time.
    SendPins();
    Time96 time = GetTime();
    Time96::AddProduct(time, GetClockPeriod(), 2);
    SetTime(time);
    RefreshImage();
    SendPins();
    // Traced only on a change, so a counter that stands still adds no records.
    if (m_regs.tcr1 != m_tracedTcr1) {
        m_tracedTcr1 = m_regs.tcr1;
        if (trace.Records(TRACE_TCR1)) {
            trace.RecordTcr1(GetTime(), m_regs.tcr1);
        }
    }
    if (m_regs.tcr2 != m_tracedTcr2) {
        m_tracedTcr2 = m_regs.tcr2;
        if (trace.Records(TRACE_TCR2)) {
            trace.RecordTcr2(GetTime(), m_regs.tcr2, 0);
        }
    }
    // Shifts the channel history by one, oldest first so that no entry is overwritten before it is
    // copied. Entry 0 is the channel of the step just done; GetNthChan() reads these four.
    m_history[3] = m_history[2];
    m_history[2] = m_history[1];
    m_history[1] = m_history[0];
    m_history[0] = static_cast<int32_t>(m_regs.chan);
    return 0;
}

// Passes pin changes to the model, the trace and the scope, and does nothing when all four pin
// words are unchanged. Only the channel inputs in word 3 and TCRCLK in bit 0 of word 1 go to the
// model; the rest is logged for the scope.
void ETpuModelTarget::SendPins() {
    if (std::memcmp(m_pins, m_previousPins, sizeof m_pins) == 0) {
        return;
    }
    Top_Trace& trace = GetTrace();
    const bool traced = trace.Records(TRACE_PIN);
    // The XOR leaves a one for each input that changed. From 0x5 to 0x6 it is 0x3, so pin 0 is set
    // to 0, pin 1 to 1, and pin 2 is left alone.
    const uint32_t inputs = m_pins[3] ^ m_previousPins[3];
    for (int32_t n = 0; n < 32; ++n) {
        if (((inputs >> n) & 1u) != 0) {
            const uint32_t level = (m_pins[3] >> n) & 1u;
            DllSET(n, level);
            if (traced) {
                trace.RecordPin(GetTime(), static_cast<uint32_t>(n), level, 0);
            }
        }
    }
    if (((m_pins[1] ^ m_previousPins[1]) & 1u) != 0) {
        const uint32_t level = m_pins[1] & 1u;
        DllSET(kTcrclkPin, level);
        if (traced) {
            trace.RecordPin(GetTime(), 64, level, 3);
        }
    }
    m_scopeData->LogPins(GetTime(), m_pins);
    // Remembered last, because the comparisons above need the old words.
    std::memcpy(m_previousPins, m_pins, sizeof m_pins);
}

// Reads the model's state block and spreads it over the channel image, the register image and the
// pin words. Per-channel flags are turned into 32-bit words with one bit for each channel, built
// from zero on every call. Pin words 0 and 2 are rebuilt here, so a value put there by others
// lasts only until the next refresh; words 1 and 3 are left alone.
void ETpuModelTarget::RefreshImage() {
    DllGET_State(m_state);
    const ETpuModelState& s = m_state;
    ETpuChannelImage& c = m_channels;
    uint32_t bits[6] = {};
    uint32_t ipac[6] = {};
    uint32_t serviceDisable = 0, outputEnable = 0, flag0 = 0, flag1 = 0, outputs = 0;
    for (uint32_t n = 0; n < 32; ++n) {
        const uint32_t bit = 1u << n;
        for (uint32_t k = 0; k < 6; ++k) {
            bits[k] |= (s.Channel(n, 4 * k) & 1u) ? bit : 0;
        }
        c.captureA[n] = s.Channel(n, 28);
        c.captureB[n] = s.Channel(n, 32);
        const int32_t channel = static_cast<int32_t>(n);
        WriteMatchA(s.Channel(n, 36), channel);
        WriteMatchB(s.Channel(n, 40), channel);
        const uint32_t ipacA = s.Channel(n, 44);
        const uint32_t ipacB = s.Channel(n, 48);
        for (uint32_t k = 0; k < 3; ++k) {
            // Splits a three-bit field over three channel words, top bit first. A field of 5,
            // binary 101, sets this channel's bit in the first and third word and clears it in the
            // second.
            ipac[k] |= ((ipacA >> (2 - k)) & 1u) ? bit : 0;
            ipac[3 + k] |= ((ipacB >> (2 - k)) & 1u) ? bit : 0;
        }
        c.opacA[n] = static_cast<uint8_t>(s.Channel(n, 52));
        c.opacB[n] = static_cast<uint8_t>(s.Channel(n, 56));
        const uint32_t tbsA = s.Channel(n, 60);
        const uint32_t tbsB = s.Channel(n, 64);
        // Set only on a difference, so a refresh that finds the same mode does not call the
        // setter.
        if (GetMatchModeA(channel) != tbsA) {
            SetMatchModeA(channel, tbsA);
        }
        if (GetMatchModeB(channel) != tbsB) {
            SetMatchModeB(channel, tbsB);
        }
        c.tbsA[n] = static_cast<uint8_t>(tbsA);
        c.tbsB[n] = static_cast<uint8_t>(tbsB);
        serviceDisable |= (s.Channel(n, 68) & 1u) ? bit : 0;
        c.pdcm[n] = static_cast<uint8_t>(s.Channel(n, 72));
        outputs |= (s.Channel(n, 88) & 1u) ? bit : 0;
        outputEnable |= (s.Channel(n, 92) & 1u) ? bit : 0;
        flag1 |= (s.Channel(n, 100) & 1u) ? bit : 0;
        flag0 |= (s.Channel(n, 104) & 1u) ? bit : 0;
    }
    U32EventReg* latches[6] = {&c.mrlA, &c.mrlB, &c.mrleA, &c.mrleB, &c.tdlA, &c.tdlB};
    // The event registers are written only when their value differs, so an unchanged refresh
    // causes no write to them. The plain words further down have no such test.
    for (uint32_t k = 0; k < 6; ++k) {
        if (latches[k]->Get() != bits[k]) {
            latches[k]->Write(bits[k]);
        }
    }
    if (c.ipacA2.Get() != ipac[0]) {
        c.ipacA2.Write(ipac[0]);
    }
    c.ipacA1 = ipac[1];
    c.ipacA0 = ipac[2];
    if (c.ipacB2.Get() != ipac[3]) {
        c.ipacB2.Write(ipac[3]);
    }
    c.ipacB1 = ipac[4];
    c.ipacB0 = ipac[5];
    c.serviceDisable = serviceDisable;
    c.outputBufferEnable = outputEnable;
    c.flag0 = flag0;
    c.flag1 = flag1;
    m_pins[2] = outputs;
    m_pins[0] = 0;

    ETpuRegisterImage& r = m_regs;
    // The shown program counter lags the model by one refresh: it takes the value saved last time,
    // and the new one waits in m_modelPc. Swapping these two lines would remove the lag.
    // vtt_Reset() clears m_modelPc first, so the first refresh after a reset shows 0.
    r.pc = m_modelPc;
    m_modelPc = s.Word(920) * 4;
    r.rar = s.Word(900) * 4;
    r.p = s.Word(848);
    r.diob = s.Word(852) & 0xFFFFFF;
    r.a = s.Word(856) & 0xFFFFFF;
    r.b = s.Word(860) & 0xFFFFFF;
    r.cReg = s.Word(864) & 0xFFFFFF;
    r.d = s.Word(868) & 0xFFFFFF;
    r.sr = s.Word(872) & 0xFFFFFF;
    r.chan = s.Word(876) & 31u;
    r.link = s.Word(880) & 0xFFu;
    r.ertA = s.Word(884) & 0xFFFFFF;
    r.ertB = s.Word(888) & 0xFFFFFF;
    r.tcr1 = s.Word(904) & 0xFFFFFF;
    r.tcr2 = s.Word(908) & 0xFFFFFF;
    r.trr = s.Word(916) & 0xFFFFFF;
    r.mach = s.Word(892) & 0xFFFFFF;
    r.macl = s.Word(896) & 0xFFFFFF;
    r.c = static_cast<uint8_t>(s.Word(24) & 1u);
    r.z = static_cast<uint8_t>(s.Word(28) & 1u);
    r.n = static_cast<uint8_t>(s.Word(32) & 1u);
    r.v = static_cast<uint8_t>(s.Word(36) & 1u);
    // Saved before the next line replaces the busy flag, so both the old and the new state are
    // known after the refresh.
    m_previousMacBusy = r.mbsy;
    r.mbsy = static_cast<uint8_t>(s.Word(40) & 1u);
    r.mc = static_cast<uint8_t>(s.Word(44) & 1u);
    r.mz = static_cast<uint8_t>(s.Word(48) & 1u);
    r.mn = static_cast<uint8_t>(s.Word(52) & 1u);
    r.mv = static_cast<uint8_t>(s.Word(56) & 1u);
    r.pss = static_cast<uint8_t>(s.Word(60) & 1u);
    r.prss = 0;
    // Written before the pin word is built below, which reads TPR back through vtt_ReadTpr().
    vtt_WriteTpr(s.Word(912) & 0xFFFF);
    // The copy behind InternalWord() and vtt_ReadInternalImage(); both answer as of this refresh.
    m_internalWord = s.Word(200);

    const uint32_t tpr = vtt_ReadTpr();
    // Parity of the current tooth, so the signal toggles at each tooth. With 100 ticks per tooth,
    // TCR2 at 250 is tooth 2 and gives 0, and 350 is tooth 3 and gives 1. The ticks per tooth must
    // not be zero.
    const uint32_t toothBit = (r.tcr2 / GetTicksPerTooth()) & 1u;
    // Bits for the scope: the low bits of TCR1 and TCR2, the tooth parity, and fields of TPR. TPR
    // bits 13 and 14 are merged, so bit 10 is set when either is.
    m_pins[0] = ((r.tcr1 & 1u) << 1) | ((r.tcr2 & 1u) << 2) | ((r.tcr2 & 1u) << 3) | (toothBit << 4) |
                (((tpr >> 15) & 1u) << 8) | (((tpr >> 11) & 1u) << 9) |
                (((tpr >> 13) & 3u) != 0 ? 1u << 10 : 0) | (((tpr >> 12) & 1u) << 11);

    // Derives the phase from the bit sampled after the third wait and the bit now. The pairs 1,1
    // and 1,0 give phases 1 and 2; 0,0 and 0,1 give 3 and 4. Without a sample, marked by -1, the
    // phase is 0 and is shown as INVALID.
    const int32_t p = m_phaseSample;
    const int32_t now = static_cast<int32_t>(s.Word(68) & 1u);
    m_phase = p == 1 ? (now == 1 ? 1 : 2) : p == 0 ? (now == 0 ? 3 : 4) : 0;
}

// Steps the model until its phase bit rises from 0 to 1. Samples of 1, 0, 0, 1 succeed at the last
// one; a bit that is already 1 at the start does not count, since only the edge fixes the
// position. The model moves on during these waits, but the target's time and register image do
// not. False means no edge came within the limit.
bool ETpuModelTarget::SynchronizePhase() {
    ETpuModelState& state = m_state;
    DllWAIT(2, 8);
    DllGET_State(state);
    uint32_t previous = state.Word(68) & 1u;
    for (int32_t n = 0; n < kPhaseWaitLimit; ++n) {
        DllWAIT(2, 1);
        DllGET_State(state);
        const uint32_t current = state.Word(68) & 1u;
        if (previous == 0 && current == 1) {
            return true;
        }
        previous = current;
    }
    return false;
}

void ETpuModelTarget::MoveTimeOneMicrocycle() {
    // As the simulator does in a test bed: the host's write lands one microcycle on, with no engine step.
    Top_Obj_Mgr& manager = GetManager();
    const bool queued = IsInTickCue();
    // The target leaves the cue while its time changes and joins it again afterwards, so that it
    // is queued under the new time. One that was not queued stays out.
    if (queued) {
        manager.RemoveFromTickCue(this);
    }
    Time96 time = GetTime();
    Time96::AddProduct(time, GetClockPeriod(), 2);
    SetTime(time);
    if (queued) {
        manager.AddToTickCue(this);
    }
}

// Resets the model under the name of the loaded executable, then the base target, the images and
// the vectors. The pin words are set after RefreshImage(), which would otherwise overwrite words 0
// and 2.
void ETpuModelTarget::vtt_Reset() {
    File_Name executable;
    GetExecutableFileName(executable);
    std::string test = "NoTestSource";
    if (executable.is_set() && executable.exists()) {
        test = executable.path();
        const size_t slash = test.find_last_of("/\\");
        if (slash != std::string::npos) {
            test.erase(0, slash + 1);
        }
    }
    DllPORTABLE_SLAVE_INITIAL_RESET(test.c_str());
    Top_ETpu_Target::vtt_Reset();
    m_modelPc = 0;
    RefreshImage();
    m_pins[0] = 0x00020000;
    // Bit 0 is set in 39, so TCRCLK starts high; the channel inputs in word 3 start low.
    m_pins[1] = 39;
    m_pins[2] = 0;
    m_pins[3] = 0;
    for (int32_t k = 0; k < 4; ++k) {
        // The complement makes every pin differ from its remembered state, so SendPins() sends all
        // 32 inputs and TCRCLK once and the model starts from known levels.
        m_previousPins[k] = ~m_pins[k];
    }
    SendPins();
    m_vector->Reset(m_pins, m_scopeData.get());
    std::memset(m_history, 0, sizeof m_history);
    // Cleared after RefreshImage(), which has just derived a busy flag and a phase from values
    // that predate the reset.
    m_previousMacBusy = 0;
    m_phase = 0;
    m_phaseSample = -1;
}

// Sets bit 0x40 in the register at control address 0 before the code is loaded, keeping its other
// bits. The bit stays set afterwards; nothing here puts the old value back.
int32_t ETpuModelTarget::vtt_LoadCode(const char* path) {
    DllCOMMENT("Start of ETpuModelTarget::vtt_LoadCode()");
    const uint32_t mcr = DllR32(0);
    DllW32(0, mcr | 0x40);
    const int32_t result = load_code(path);
    DllCOMMENT("End of ETpuModelTarget::vtt_LoadCode()");
    return result;
}

// Step 0 is the latest step and 3 the oldest kept; values outside that range are clamped to the
// nearest end.
int32_t ETpuModelTarget::GetNthChan(int32_t step) {
    return m_history[step < 0 ? 0 : step > 3 ? 3 : step];
}

int32_t ETpuModelTarget::vtt_ReadPinStates(uint32_t (&states)[4]) {
    std::memcpy(states, m_pins, sizeof states);
    return 0;
}

// Changes only the target's copy. The model sees the new inputs at the next SendPins(), which
// compares them with the levels last sent.
int32_t ETpuModelTarget::vtt_WritePinStates(const uint32_t (&states)[4]) {
    std::memcpy(m_pins, states, sizeof m_pins);
    return 0;
}

// Serves the internal word alone and returns 1 for any other range, with the buffers untouched. It
// always writes four bytes and four fault marks, top byte first.
int32_t ETpuModelTarget::vtt_ReadInternalImage(uint32_t offset, uint32_t length, int32_t /*space*/,
                                               uint8_t* bytes, uint8_t* faults) {
    if (!ReadsInternalWord(offset, length)) {
        return 1;
    }
    for (uint32_t k = 0; k < 4; ++k) {
        bytes[k] = static_cast<uint8_t>(m_internalWord >> (8 * (3 - k)));
        faults[k] = 0;
    }
    return 0;
}

// Registers 65 scripts, or none when the factory has no creator for them. A script that cannot be
// added is fatal.
int32_t ETpuModelTarget::vtt_CreateIsrScripts() {
    Top_Obj_Mgr& manager = GetManager();
    if (!manager.GetScriptFactory().HasIsrCreator()) {
        return 0;
    }
    for (int32_t n = 0; n < 65; ++n) {
        char label[16];
        if (n < 64) {
            // Numbers 0 to 31 become Chan0 to Chan31 and 32 to 63 become Data0 to Data31, so 37 is
            // Data5. The last one, 64, is the exception.
            std::snprintf(label, sizeof label, "%s%d", n < 32 ? "Chan" : "Data", n & 31);
        } else {
            std::snprintf(label, sizeof label, "Exception");
        }
        if (manager.AddIsrScript(label, GetTargetIndex(), n, kIsrScriptKind) != 0) {
            TheScreen().FatalInternalError("Unable to create a script isr", "");
        }
    }
    return 0;
}

// Answers the settings that come straight from the pin words and TCR2, and returns false for
// others so that the caller goes on looking. The channel must be 0 to 31, because it is a shift
// count, and ticksPerTooth must not be zero.
bool ReadPinWordSetting(Setting_Access_Data& d, const uint32_t (&pins)[4], uint32_t tcr2, uint32_t ticksPerTooth,
                        int32_t channel) {
    switch (d.id) {
    case setting_id::ETPU_SAMPLED_LSR:
        // The setting is recognised but has no value here. It returns true all the same, so the
        // caller stops instead of asking the base class.
        d.valid = 0;
        return true;
    case setting_id::ETPU_INPUT_PIN:
        d.SetBit1((pins[3] >> channel) & 1u);
        return true;
    case setting_id::ETPU_OUTPUT_PIN:
        d.SetBit1((pins[2] >> channel) & 1u);
        return true;
    case setting_id::ETPU_ANGLE_TICKS:
        // The position within the current tooth: TCR2 at 250 with 100 ticks per tooth gives 50.
        d.value32 = tcr2 % ticksPerTooth;
        return true;
    default:
        return false;
    }
}

// Handles reads for this target's own settings; writes and unknown settings go to the base class.
int32_t ETpuModelTarget::vtt_SettingxAccess(Setting_Access_Data& d) {
    if (d.direction != 0) {
        return Top_ETpu_Target::vtt_SettingxAccess(d);
    }
    // An index of 32 or more stands for the channel of the latest step, and a negative one for
    // channel 0. The result is always 0 to 31, as the shifts in ReadPinWordSetting() require.
    const int32_t channel = d.index >= 32 ? (GetNthChan(0) & 31) : d.index < 0 ? 0 : d.index;
    // Set before the lookup, because ReadPinWordSetting() may clear it again for a setting without
    // a value.
    d.valid = 1;
    if (ReadPinWordSetting(d, m_pins, m_regs.tcr2, GetTicksPerTooth(), channel)) {
        return 0;
    }
    switch (d.id) {
    case setting_id::ETPU_MATCH_A_TEXT:
    case setting_id::ETPU_MATCH_B_TEXT:
    case setting_id::ETPU_CAPTURE_A_TEXT:
    case setting_id::ETPU_CAPTURE_B_TEXT:
        d.text = "------";
        return 0;
    case setting_id::ETPU_PHASE_TEXT: {
        static constexpr const char* kPhases[] = {"INVALID", "T1", "T2", "T3", "T4"};
        d.text = kPhases[m_phase >= 1 && m_phase <= 4 ? m_phase : 0];
        return 0;
    }
    case setting_id::ETPU_MODEL_TEXT:
        switch (GetSubType()) {
        case target_sub_type::ETPU_ONE_ZEVEVI_MODEL:
            d.text = "eTPU1 DLL";
            return 0;
        case target_sub_type::ETPU_TWO_ZEVEVI_MODEL:
            d.text = "eTPU2 DLL";
            return 0;
        case target_sub_type::ETPU_TWO_PB_ZEVEVI_MODEL:
            d.text = "eTPU2P DLL";
            return 0;
        default:
            TheScreen().Unrecoverable(kBadSubType, "");
        }
    default:
        return Top_ETpu_Target::vtt_SettingxAccess(d);
    }
}

// Handles the commands that need the model's own treatment and leaves the rest to the base class.
// Those that return here are finished; those that break go on to the base class as well.
int32_t ETpuModelTarget::DoScriptCommand(TopScriptHelper& parser, int32_t commandId) {
    auto arg = [&](int32_t n) { return parser.GetUnsignedArg(n); };
    // Pin commands take a channel above 31 as 31, whereas the interrupt commands below wrap it
    // with a mask: 33 means channel 31 here and channel 1 there.
    auto clampChannel = [&] { return std::min<uint32_t>(arg(0), 31); };
    // Goes through the memory map like any other host write, so the access is logged by DllW32().
    auto writeHost = [&](uint32_t offset, uint32_t value) {
        Mem_Access_Data request;
        request.Set(offset, CONTROL_SPACE, MEM_WRITE_32);
        request.data32 = value;
        GetMemMap().vmm_MemAccess(request);
    };
    switch (commandId) {
    case CMD_PRINT_TO_TRACE:
        // The text goes to the model and the call log, and then the base class handles the command
        // too.
        DllCOMMENT(parser.GetStringArg(0));
        break;
    case CMD_CLEAR_GLOBAL_EXCEPTION: {
        // The rest of the register as it is: a lone bit 31 would also clear the time-base enable.
        Mem_Access_Data request;
        request.Set(Offsets().mcr, CONTROL_SPACE, MEM_READ_32);
        GetMemMap().vmm_MemAccess(request);
        writeHost(Offsets().mcr, request.data32 | 0x80000000u);
        return 0;
    }
    case CMD_WRITE_CHAN_FUNC: {
        DllCOMMENT("ETPU_WRITE_CHAN_FUNC START");
        const int32_t result = Top_ETpu_Target::DoScriptCommand(parser, commandId);
        DllCOMMENT("ETPU_WRITE_CHAN_FUNC STOP");
        return result;
    }
    case CMD_WRITE_CHAN_HSRR: {
        // The order matters: move time if a test bed is present, line the model up with its phase
        // edge, and only then let the base class write the request. Anything that waits between
        // the edge and the write would make the request land at a different point of the
        // microcycle.
        DllCOMMENT("ETPU_SET_CHAN_HSRR START");
        if (GetManager().HasTestBed()) {
            MoveTimeOneMicrocycle();
        }
        if (!SynchronizePhase()) {
            // Reported, but the request is still written below, at whatever phase the model has
            // reached.
            TheScreen().InternalError("The ETPU model never showed the edge of its microcycle phase, "
                                      "ETpuModelTarget::SynchronizePhase()",
                                      "");
        }
        const int32_t result = Top_ETpu_Target::DoScriptCommand(parser, commandId);
        DllWAIT(2, 2);
        DllCOMMENT("ETPU_SET_CHAN_HSRR STOP");
        return result;
    }
    case CMD_WRITE_CHAN_CPR: {
        DllCOMMENT("ETPU_WRITE_CHAN_CPR START");
        const int32_t result = Top_ETpu_Target::DoScriptCommand(parser, commandId);
        DllCOMMENT("ETPU_WRITE_CHAN_CPR STOP");
        return result;
    }
    case CMD_CLEAR_CHAN_INTR:
        // The word carries only this channel's bit, so the write names no other channel.
        writeHost(Offsets().cisr, 1u << (arg(0) & 31));
        return 0;
    case CMD_CLEAR_CHAN_OVERFLOW_INTR:
        writeHost(Offsets().ciosr, 1u << (arg(0) & 31));
        return 0;
    case CMD_CLEAR_DATA_INTR:
        writeHost(Offsets().cdtrsr, 1u << (arg(0) & 31));
        return 0;
    case CMD_CLEAR_DATA_OVERFLOW_INTR:
        writeHost(Offsets().cdtrosr, 1u << (arg(0) & 31));
        return 0;
    case CMD_WRITE_CHAN_INPUT_PIN: {
        const uint32_t bit = 1u << clampChannel();
        // Only the value 1 raises the pin; anything else lowers it. The level is sent at once and
        // does not wait for the next step.
        m_pins[3] = arg(1) == 1 ? m_pins[3] | bit : m_pins[3] & ~bit;
        SendPins();
        return 0;
    }
    case CMD_WRITE_TCRCLK_PIN:
        m_pins[1] = (m_pins[1] & ~1u) | (arg(0) & 1u);
        SendPins();
        return 0;
    case CMD_WRITE_CHAN_OUTPUT_PIN: {
        const uint32_t bit = 1u << clampChannel();
        // Changes the target's copy and the scope, not the model, since SendPins() sends no
        // outputs. The bit holds until the next RefreshImage() takes the outputs from the model
        // again.
        m_pins[2] = arg(1) == 1 ? m_pins[2] | bit : m_pins[2] & ~bit;
        SendPins();
        return 0;
    }
    // Compares with the output word of the last refresh. A mismatch is reported with the script's
    // location, and the command returns 0 either way.
    case CMD_VERIFY_CHAN_OUTPUT_PIN: {
        const uint32_t channel = clampChannel();
        const uint32_t level = (m_pins[2] >> channel) & 1u;
        const uint32_t expected = arg(1) != 0 ? 1u : 0u;
        if (level != expected) {
            char text[160];
            std::snprintf(text, sizeof text, "verify_chan_output_pin(%u, %u); found %u", channel, expected,
                          level);
            TheScreen().ScriptVerifyFailure(
                text, parser.FormatLocation(GetManager().GetTargetName(GetTargetIndex()), ""));
        }
        return 0;
    }
    default:
        break;
    }
    return Top_ETpu_Target::DoScriptCommand(parser, commandId);
}

// Tells the factory how to build the model target and the test bed that compares two targets. The
// creators capture nothing, so they depend only on the manager and the request passed in.
void RegisterETpuModelTargets(Target_Factory& factory) {
    factory.SetCreator(TARGET_CLASS_ETPU_MODEL, [](Top_Obj_Mgr& manager, const Target_Request& request) {
        return std::unique_ptr<Top_Target>(
            std::make_unique<ETpuModelTarget>(manager, request.slot, request.subType));
    });
    factory.SetCreator(TARGET_CLASS_ETPU_TB, [](Top_Obj_Mgr& manager, const Target_Request& request) {
        // Without a simulator the test bed would compare with the empty target, which is never in a
        // thread, and every run would pass.
        if (request.simulatorSlot == NO_TARGET) {
            TheScreen().Warning("Test bed create failure, no target named \"Sim\" to compare", "");
            return std::unique_ptr<Top_Target>();
        }
        // In log mode the test bed gets no second target, even when the request names a hardware
        // slot.
        const int32_t reference = request.logMode ? NO_TARGET : request.hardwareSlot;
        return std::unique_ptr<Top_Target>(
            std::make_unique<TestBedETpu>(manager, request.slot, request.simulatorSlot, reference));
    });
}
