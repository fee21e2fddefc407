/*
 * Runs an eTPU simulator in lock step with a reference and reports the registers that differ. The
 * reference is either a second target or, in log mode, a text log of register changes replayed
 * into this object's own m_regs. Step and vtt_Stop both lead to Compare, which first reads the log
 * or records the live reference to one, then aligns the simulator once after a reset, and last
 * compares the two images. m_log, m_logTime and m_regs serve both directions: when recording,
 * m_regs holds the values last written. vtt_Reset closes the log, so the next compare starts it
 * again from the top.
 */
#include "engine/etpu/sim/TestBedETpu.h"

#include "common/File_Name.h"
#include "common/Screen.h"
#include "common/Setting_Id.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/time/TimeText.h"

#include <cinttypes>
#include <cstring>
#include <string>

namespace {

// The form sets how Record prints a value: eight or six hex digits, or a decimal flag. ReadLog
// only tells flags from hex, so the digit count doesn't matter when reading.
enum Register_Form : uint8_t { FORM_HEX8, FORM_HEX6, FORM_FLAG };

// One row ties a log key to a field of the register image. Exactly one of word and flag is set in
// a row, and Get and Put choose by testing word.
struct Lock_Step_Register {
    // The key in the log, matched exactly by ReadLog; renaming one makes existing logs unreadable
    // for that register.
    const char* name;
    // Used only in the "Expect" notes, never in the log.
    const char* shortName;
    Register_Form form;
    // Applied to words by Put and to every value by Record; for chanReg, 0x25 & 0x1F is logged as
    // 0x000005.
    uint32_t mask;
    uint32_t ETpuRegisterImage::*word;
    uint8_t ETpuRegisterImage::*flag;
};

// The log's registers, in the order they are written.
constexpr Lock_Step_Register kRegisters[TestBedETpu::REGISTERS] = {
    {"p", "p", FORM_HEX8, 0xFFFFFFFF, &ETpuRegisterImage::p, nullptr},
    {"diob", "diob", FORM_HEX6, 0xFFFFFF, &ETpuRegisterImage::diob, nullptr},
    {"sr", "sr", FORM_HEX6, 0xFFFFFF, &ETpuRegisterImage::sr, nullptr},
    {"a", "a", FORM_HEX6, 0xFFFFFF, &ETpuRegisterImage::a, nullptr},
    {"b", "b", FORM_HEX6, 0xFFFFFF, &ETpuRegisterImage::b, nullptr},
    {"c", "c", FORM_HEX6, 0xFFFFFF, &ETpuRegisterImage::cReg, nullptr},
    {"d", "d", FORM_HEX6, 0xFFFFFF, &ETpuRegisterImage::d, nullptr},
    {"returnAddr", "rar", FORM_HEX8, 0xFFFFFFFF, &ETpuRegisterImage::rar, nullptr},
    {"chanReg", "chan", FORM_HEX6, 0x1F, &ETpuRegisterImage::chan, nullptr},
    {"zFlag", "z_flag", FORM_FLAG, 1, nullptr, &ETpuRegisterImage::z},
    {"cFlag", "c_flag", FORM_FLAG, 1, nullptr, &ETpuRegisterImage::c},
    {"nFlag", "n_flag", FORM_FLAG, 1, nullptr, &ETpuRegisterImage::n},
    {"vFlag", "v_flag", FORM_FLAG, 1, nullptr, &ETpuRegisterImage::v},
    {"macBusyFlag", "mb_flag", FORM_FLAG, 1, nullptr, &ETpuRegisterImage::mbsy},
    {"macZFlag", "mz_flag", FORM_FLAG, 1, nullptr, &ETpuRegisterImage::mz},
    {"macCFlag", "mc_flag", FORM_FLAG, 1, nullptr, &ETpuRegisterImage::mc},
    {"macNFlag", "mn_flag", FORM_FLAG, 1, nullptr, &ETpuRegisterImage::mn},
    {"macVFlag", "mv_flag", FORM_FLAG, 1, nullptr, &ETpuRegisterImage::mv},
    {"mach", "mach", FORM_HEX6, 0xFFFFFF, &ETpuRegisterImage::mach, nullptr},
    {"macl", "macl", FORM_HEX6, 0xFFFFFF, &ETpuRegisterImage::macl, nullptr},
};

uint32_t Get(const ETpuRegisterImage& image, const Lock_Step_Register& r) {
    return r.word ? image.*r.word : image.*r.flag;
}

// Words are cut to the row's mask and flags to their lowest bit, so an image filled through here
// compares equal to a masked value.
void Put(ETpuRegisterImage& image, const Lock_Step_Register& r, uint32_t value) {
    if (r.word) {
        image.*r.word = value & r.mask;
    } else {
        image.*r.flag = static_cast<uint8_t>(value & 1u);
    }
}

// Like the log's rows, a row sets either word or flag. The code is what AddMismatch leaves on the
// screen object for that register.
struct Compared_Register {
    const char* name;
    uint32_t code;
    uint32_t ETpuRegisterImage::*word;
    uint8_t ETpuRegisterImage::*flag;
};

constexpr Compared_Register kCompared[] = {
    {"diob", 0xD012C074, &ETpuRegisterImage::diob, nullptr},
    {"sr", 0x7B13FA7D, &ETpuRegisterImage::sr, nullptr},
    {"a", 0xAACAAC7C, &ETpuRegisterImage::a, nullptr},
    {"b", 0xBBAFD881, &ETpuRegisterImage::b, nullptr},
    {"c", 0xCC7DB762, &ETpuRegisterImage::cReg, nullptr},
    {"d", 0xDDB85972, &ETpuRegisterImage::d, nullptr},
    {"returnAddr", 0xAE314878, &ETpuRegisterImage::rar, nullptr},
    {"chanReg", 0xD8539FDE, &ETpuRegisterImage::chan, nullptr},
    {"zFlag", 0x90EF76E1, nullptr, &ETpuRegisterImage::z},
    {"cFlag", 0xE9F50991, nullptr, &ETpuRegisterImage::c},
    {"nFlag", 0x30764434, nullptr, &ETpuRegisterImage::n},
    {"vFlag", 0x7801C3D2, nullptr, &ETpuRegisterImage::v},
    {"macBusyFlag", 0x46DBDF44, nullptr, &ETpuRegisterImage::mbsy},
};

// Kept apart from kCompared because these registers are compared only once the MDU has been seen
// busy and is idle again.
constexpr Compared_Register kComparedMac[] = {
    {"macZFlag", 0x1BE13CED, nullptr, &ETpuRegisterImage::mz},
    {"macCFlag", 0xCF3ED65D, nullptr, &ETpuRegisterImage::mc},
    {"macNFlag", 0x67F7A6CF, nullptr, &ETpuRegisterImage::mn},
    {"macVFlag", 0x9A320C22, nullptr, &ETpuRegisterImage::mv},
    {"mach", 0xB8789A01, &ETpuRegisterImage::mach, nullptr},
    {"macl", 0x2C74F9FE, &ETpuRegisterImage::macl, nullptr},
};

// Appends one paragraph to reasons, so a single report can list several registers. The form must
// take a string and then two unsigned values. m_currentCode is overwritten each time, so after
// several mismatches it holds the code of the last one.
void AddMismatch(std::string& reasons, const char* name, const char* form, uint32_t sim, uint32_t ref,
                 uint32_t code) {
    char text[160];
    std::snprintf(text, sizeof text, form, name, sim, ref);
    reasons += text;
    TheScreen().m_currentCode = code;
}

// Six digits is a minimum width, not a limit: a returnAddr of 0x12345678 still prints in full.
constexpr const char* kParagraph6 = "%s Mismatch,\n   SIM=0x%06X\n   BDM=0x%06X\n";
constexpr const char* kParagraph8 = "%s Mismatch,\n   SIM=0x%08X\n   BDM=0x%08X\n";

} // namespace

TestBedETpu::TestBedETpu(Top_Obj_Mgr& manager, int32_t slot, int32_t simulatorSlot, int32_t referenceSlot)
    : Top_ETpu_Target(manager, slot, TYPE, SUB_TYPE, std::make_unique<TestBedETpu_Mem_Map>(manager, slot),
                      nullptr, nullptr),
      m_simulatorSlot(simulatorSlot), m_referenceSlot(referenceSlot), m_lastMismatch(Time96::Saturation()) {
    SetPriority(PRIORITY);
    vtt_SetClockPeriod(CLOCK_PERIOD);
}

TestBedETpu::~TestBedETpu() {
    CloseLog();
}

void TestBedETpu::CloseLog() {
    if (m_log) {
        std::fclose(m_log);
        m_log = nullptr;
    }
}

// The slot must hold a target, as the result of GetTarget is used at once. The pointer starts out
// null, and callers test for that before using it.
Top_ETpu_Target* TestBedETpu::Simulator() {
    Top_ETpu_Target* target = nullptr;
    GetManager().GetTarget(m_simulatorSlot)->vtt_GetETpuTarget(target);
    return target;
}

// In log mode this object is its own reference: ReadLog fills m_regs, and Compare then reads them
// back through Regs() as it would another target's.
Top_ETpu_Target* TestBedETpu::Reference() {
    if (IsLogMode()) {
        return this;
    }
    Top_ETpu_Target* target = nullptr;
    GetManager().GetTarget(m_referenceSlot)->vtt_GetETpuTarget(target);
    return target;
}

// The log is named after the simulator's executable with the extension replaced, so recording and
// replay find the same file. Fails without a simulator or while no executable name is set.
bool TestBedETpu::GetLogFileName(File_Name& out) {
    Top_ETpu_Target* simulator = Simulator();
    if (!simulator) {
        return false;
    }
    File_Name executable;
    simulator->GetExecutableFileName(executable);
    if (!executable.is_set()) {
        return false;
    }
    return out.replace_ext(executable, "LockStepLog") == 0;
}

// Compares at the current time before moving on by two clock periods, so the state at the starting
// time is checked too.
int32_t TestBedETpu::Step(int32_t& /*stopReason*/) {
    Compare();
    Time96 time = GetTime();
    Time96::AddProduct(time, GetClockPeriod(), 2);
    SetTime(time);
    return 0;
}

// A stop can fall between two steps, so the state is compared once more, but only when both clocks
// agree; otherwise the images would belong to different moments. If a mismatch was already
// reported at this time, Compare returns at once and it isn't reported twice.
void TestBedETpu::vtt_Stop() {
    Top_ETpu_Target* simulator = Simulator();
    if (simulator && GetTime() == simulator->GetTime()) {
        Compare();
    }
    Top_ETpu_Target::vtt_Stop();
}

int32_t TestBedETpu::vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) {
    Top_ETpu_Target* simulator = Simulator();
    // The second test keeps the call from coming back here without end when the simulator's slot
    // leads to this object.
    if (!simulator || simulator == this) {
        return Top_ETpu_Target::vtt_GetAddressSpaceName(space, name, usable);
    }
    return simulator->vtt_GetAddressSpaceName(space, name, usable);
}

// Only the name is stored; no code is loaded into this target.
int32_t TestBedETpu::vtt_LoadCode(const char* path) {
    SetFileName(setting_id::CODE_NAME, path);
    return 0;
}

int32_t TestBedETpu::vtt_ReadPinStates(uint32_t (&states)[4]) {
    std::memset(states, 0, sizeof states);
    return 1;
}

void TestBedETpu::vtt_Reset() {
    Top_ETpu_Target::vtt_Reset();
    // In log mode m_regs is the reference, so it needs defined values for registers the log hasn't
    // set yet.
    if (IsLogMode()) {
        ETpuRegisterImage& r = m_regs;
        r.p = 0xFFFFFFFF;
        r.diob = r.sr = r.a = r.b = r.cReg = r.d = r.mach = r.macl = 0xFFFFFF;
        r.rar = static_cast<uint32_t>(NO_ADDRESS);
        r.z = r.c = r.n = r.v = r.mz = r.mc = r.mn = r.mv = 1;
    }
    // The other targets reset after this one (slots from the highest down), so the simulator takes the
    // reference's image at the first compare, once both have reset.
    m_startPending = 1;
    // Holds back the MAC comparison until the MDU has been busy again after this reset.
    m_macSeen = 0;
    // None yet: a cleared time of 0 would skip every compare at time 0.
    m_lastMismatch = Time96::Saturation();
    CloseLog();
    m_logTime = Time96{};
    // ReadLog sets this to -1 on opening and adds one per line, so it is the zero-based index of
    // the last line read.
    m_lineNumber = -2;
    m_missingReported = 0;
}

// Copies the reference's start values into the simulator, so that differing reset values in these
// registers aren't reported as mismatches. Words other than p are cut to 24 bits and flags to one.
// rar, chan and mbsy are not copied and keep the simulator's own values.
void TestBedETpu::StartEqual(Top_ETpu_Target& simulator, const ETpuRegisterImage& reference) {
    ETpuRegisterImage& s = simulator.Regs();
    s.p = reference.p;
    s.diob = reference.diob & 0xFFFFFF;
    s.sr = reference.sr & 0xFFFFFF;
    s.a = reference.a & 0xFFFFFF;
    s.b = reference.b & 0xFFFFFF;
    s.cReg = reference.cReg & 0xFFFFFF;
    s.d = reference.d & 0xFFFFFF;
    s.z = reference.z & 1u;
    s.c = reference.c & 1u;
    s.n = reference.n & 1u;
    s.v = reference.v & 1u;
    s.mz = reference.mz & 1u;
    s.mc = reference.mc & 1u;
    s.mn = reference.mn & 1u;
    s.mv = reference.mv & 1u;
    s.mach = reference.mach & 0xFFFFFF;
    s.macl = reference.macl & 0xFFFFFF;
}

void TestBedETpu::Compare() {
    // Lets a run go on after a mismatch: the compare is skipped at the reported time, and Step
    // then moves past it.
    if (GetTime() == m_lastMismatch) {
        return;
    }
    Top_ETpu_Target* simulator = Simulator();
    Top_ETpu_Target* reference = Reference();
    if (!simulator || !reference) {
        return;
    }
    // Sampled before the images are compared, and kept until the next reset.
    if (simulator->vtt_IsMduBusy()) {
        m_macSeen = 1;
    }
    // Must come before StartEqual and CompareImages, since in log mode the reference's registers
    // are only brought up to this time here.
    if (IsLogMode()) {
        ReadLog(*simulator);
    } else {
        Record(*reference);
    }
    if (m_startPending) {
        m_startPending = 0;
        StartEqual(*simulator, reference->Regs());
    }
    std::string reasons;
    CompareImages(*simulator, reference->Regs(), reasons);
    Screen& screen = TheScreen();
    if (!reasons.empty()) {
        m_lastMismatch = GetTime();
        std::string text =
            "!!!! CONFORMANCE MISMATCH !!!!\n\nZevevi's model doesn't equal Orvanta's\n\nREASON:  ";
        text += reasons;
        if (IsLogMode()) {
            char line[48];
            // Gives the last line read, counted from one. With a time line, one register and the
            // next time line read, m_lineNumber went from -1 to 2 and this prints 3, which is the
            // later time line that ended the reading.
            std::snprintf(line, sizeof line, "\nLog File Line: %d", m_lineNumber + 1);
            text += line;
            TimeText own;
            TimeText sim;
            text += "\nAt LOG Time: ";
            text += FormatTime(own, GetTime(), TIME_UNIT_US, 1, 3, false, false, nullptr);
            text += "\nAt SIM Time: ";
            text += FormatTime(sim, simulator->GetTime(), TIME_UNIT_US, 1, 3, false, false, nullptr);
        }
        screen.BehaviorVerifyFailure(text.c_str(), "");
    }
    bool first = false;
    // The note is written whether or not the compare found a mismatch, but only inside a thread.
    if (screen.IsLogging() && screen.GetReportMode() == 1 && simulator->vtt_IsInThread(first)) {
        std::string file;
        int32_t line = 0;
        if (!SourceOf(*simulator, file, line)) {
            screen.UserNote("", "");
        } else if (file.empty()) {
            screen.UserNote("cross-check done", "");
        } else {
            char note[512];
            std::snprintf(note, sizeof note, "File \"%s\", line %d : cross-check done", file.c_str(), line);
            screen.UserNote(note, "");
        }
    }
}

// Returns false when the simulator's PC has no source line. A true result with an empty file means
// the line was found but its file name was not, so callers handle three cases.
bool TestBedETpu::SourceOf(Top_ETpu_Target& simulator, std::string& file, int32_t& line) {
    int32_t slot = -1;
    if (simulator.AddressToSource(simulator.vtt_GetPC(), slot, line) != 0) {
        return false;
    }
    File_Name path;
    file.clear();
    if (GetManager().GetPartnerFileName(slot, path) == 0 && path.is_set()) {
        file = path.path();
    }
    return true;
}

// Outside a thread nothing is compared, and reasons stays as it was passed in.
void TestBedETpu::CompareImages(Top_ETpu_Target& simulator, const ETpuRegisterImage& r,
                                std::string& reasons) {
    bool first = false;
    if (!simulator.vtt_IsInThread(first)) {
        return;
    }
    const ETpuRegisterImage& s = simulator.Regs();

    // p is left out while vtt_IsInThread sets first; the other registers are compared even then.
    if (!first && s.p != r.p) {
        AddMismatch(reasons, "p", kParagraph8, s.p, r.p, 0xBE28053D);
    }
    // Only the reference's flag is cut to its lowest bit here; the simulator's is taken as stored.
    auto compare = [&](const Compared_Register& c) {
        const uint32_t sim = c.word ? s.*c.word : s.*c.flag;
        const uint32_t ref = c.word ? r.*c.word : (r.*c.flag & 1u);
        if (sim != ref) {
            AddMismatch(reasons, c.name, kParagraph6, sim, ref, c.code);
        }
    };
    for (const Compared_Register& c : kCompared) {
        compare(c);
    }
    // While the MDU is busy its results are still changing, and before its first use they carry
    // nothing to check.
    if (!simulator.vtt_IsMduBusy() && m_macSeen) {
        for (const Compared_Register& c : kComparedMac) {
            // For mn both sides are cut to the lowest bit, unlike in compare, so it is handled
            // here and skipped below.
            if (c.flag == &ETpuRegisterImage::mn) {
                const uint32_t sim = s.mn & 1u;
                const uint32_t ref = r.mn & 1u;
                if (sim != ref) {
                    AddMismatch(reasons, c.name, kParagraph6, sim, ref, c.code);
                }
                continue;
            }
            compare(c);
        }
    }
}

// Applies the log's lines up to the current time to m_regs. The file stays open between calls, so
// each call carries on where the last one stopped.
void TestBedETpu::ReadLog(Top_ETpu_Target& simulator) {
    Screen& screen = TheScreen();
    if (!m_log) {
        m_lineNumber = -1;
        File_Name path;
        if (GetLogFileName(path)) {
            m_log = std::fopen(path.path(), "r");
        }
        if (!m_log) {
            // Tried again at every compare, but said once until the next reset.
            if (!m_missingReported) {
                m_missingReported = 1;
                screen.Error("Unable to open the Lock-Step log file for reading:\n",
                             path.path() ? path.path() : "");
            }
            return;
        }
    }
    char line[8092];
    // The time is tested before a line is taken, so a future time line ends the loop with its
    // registers still unread. With entries at 100 and 200, a call at 150 applies those of 100,
    // reads the line for 200 and stops; the registers after it wait for a call at 200 or later.
    while (GetTime() >= m_logTime && std::fgets(line, sizeof line, m_log)) {
        ++m_lineNumber;
        size_t length = std::strlen(line);
        // Strips both line-end characters, so logs with either kind of line ending read alike.
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) {
            line[--length] = '\0';
        }
        int32_t high = 0;
        int32_t middle = 0;
        int32_t low = 0;
        if (std::sscanf(line, "time=%d %d %d", &high, &middle, &low) == 3) {
            m_logTime = Time96{static_cast<uint32_t>(high), static_cast<uint32_t>(middle),
                               static_cast<uint32_t>(low)};
            continue;
        }
        bool known = false;
        if (line[0] == ' ') {
            const char* equals = std::strchr(line, '=');
            for (const Lock_Step_Register& r : kRegisters) {
                const size_t nameLength = std::strlen(r.name);
                // The length must match as well as the letters, or "c" would accept "cFlag". In "
                // sr=0x000012" the equals sign is at index 3, and 3 - 1 gives the 2 letters of
                // "sr".
                if (!equals || static_cast<size_t>(equals - line - 1) != nameLength ||
                    std::strncmp(line + 1, r.name, nameLength) != 0) {
                    continue;
                }
                unsigned value = 0;
                int flag = 0;
                // %x accepts the 0x prefix that Record writes. If the value can't be read, known
                // stays false and the line is reported below.
                if (r.form == FORM_FLAG ? std::sscanf(equals + 1, "%d", &flag) == 1
                                        : std::sscanf(equals + 1, "%x", &value) == 1) {
                    known = true;
                    const uint32_t v = r.form == FORM_FLAG ? static_cast<uint32_t>(flag) : value;
                    Put(m_regs, r, v);
                    bool first = false;
                    if (screen.IsLogging() && screen.GetReportMode() == 1 &&
                        simulator.vtt_IsInThread(first)) {
                        std::string file;
                        int32_t source = 0;
                        char note[512] = "";
                        if (SourceOf(simulator, file, source)) {
                            if (file.empty()) {
                                std::snprintf(note, sizeof note, "Expect %s = 0x%x", r.shortName,
                                              Get(m_regs, r));
                            } else {
                                std::snprintf(note, sizeof note, "File \"%s\", Line %d : Expect %s = 0x%x",
                                              file.c_str(), source, r.shortName, Get(m_regs, r));
                            }
                        }
                        screen.UserNote(note, "");
                    }
                }
                // The names are unique, so no later row can match once this one has.
                break;
            }
        }
        if (!known) {
            screen.Error("Unrecognized line found in Lock Step Log file:\n\n", line);
        }
    }
}

// Writes the reference's registers that changed since the last write, in the form ReadLog reads.
// If no name is available or the file can't be opened, it returns silently and the next compare
// tries again.
void TestBedETpu::Record(const Top_ETpu_Target& reference) {
    if (!m_log) {
        File_Name path;
        if (!GetLogFileName(path)) {
            return;
        }
        // Opening for writing empties an existing log, so each reset followed by a compare
        // replaces the earlier recording.
        m_log = std::fopen(path.path(), "wt");
        if (!m_log) {
            return;
        }
        // Every new log starts with all the registers, so that its replay knows each of them.
        m_writeAll = 1;
        m_logWritten = 0;
    }
    const ETpuRegisterImage& r = reference.Regs();
    bool wrote = false;
    for (const Lock_Step_Register& reg : kRegisters) {
        const uint32_t value = Get(r, reg) & reg.mask;
        if (!m_writeAll && value == Get(m_regs, reg)) {
            continue;
        }
        // The time line is written just before the first changed register of a moment, so times
        // without changes leave no trace. m_logWritten forces it for a new log, where m_logTime
        // may already equal the current time.
        if (!m_logWritten || GetTime() != m_logTime) {
            m_logWritten = 1;
            m_logTime = GetTime();
            std::fprintf(m_log, "time=%u %u %u\n", m_logTime.high, m_logTime.middle, m_logTime.low);
        }
        switch (reg.form) {
        case FORM_HEX8:
            std::fprintf(m_log, " %s=0x%08X\n", reg.name, value);
            break;
        case FORM_HEX6:
            std::fprintf(m_log, " %s=0x%06X\n", reg.name, value);
            break;
        case FORM_FLAG:
            std::fprintf(m_log, " %s=%d\n", reg.name, static_cast<int32_t>(value));
            break;
        }
        // Remembers the written value, so the next call logs this register only if it changes
        // again.
        Put(m_regs, reg, value);
        wrote = true;
    }
    m_writeAll = 0;
    if (wrote) {
        // Flushed after each group of changes, so the log on disk is current even if the run ends
        // abruptly.
        std::fflush(m_log);
    }
}
