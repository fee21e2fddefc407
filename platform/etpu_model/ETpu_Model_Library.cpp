// Our stand-in for the eTPU reference-model libraries: the 24 entry points the model target binds,
// backed by a cycle-level simulator engine of the library's eTPU version in an object manager of its
// own. The library carries its own copy of the engine, hidden, so nothing of it meets the host's.
//
// DllWAIT(2, n) moves the engine's clock on by n quarters of a microcycle, the phase. A step's waits,
// three quarters and then one, complete one microcycle of the engine; every other wait only moves the
// phase, so a host that settles the phase before a host-interface write does not run the engine.
//
// Test defects, from the environment: VREX_ETPU_MODEL_FLIP="<register> <bit> <microcycle>" reports
// that register bit flipped from that microcycle on (p, diob, sr, a, b, c or d);
// VREX_ETPU_MODEL_CORRUPT_CODE=1 stores every code word written with bit 0 flipped;
// VREX_ETPU_MODEL_STILL_PHASE=1 shows a phase bit that never changes. They are read at every reset.

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/etpu/ETpuTables.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Top_Obj_Mgr.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifndef VREX_MODEL_SUB_TYPE
#error "the library's eTPU version is not given"
#endif

// Exports a function under its plain C name, and keeps it visible even when the rest of the
// library is built with hidden symbols.
#define MODEL_API extern "C" __attribute__((visibility("default")))

namespace {

// GetState clears this many bytes, so the host's buffer must be at least this large. The last word
// it fills ends at byte 4400 (channel 31: 944 + 108 * 31 + 104, plus 4); the rest stays zero.
constexpr uint32_t kStateBytes = 8848;
// Host addresses from here on reach the data space with this base taken off, so 0x8010 becomes
// data address 0x10. Lower addresses go to the control space.
constexpr uint32_t kPramWindow = 0x8000;
// One bit per address space. With kUnusedSpaceMask (0x17) the masks cover 0xFF without overlap, so
// LayOut gives every one of the eight bits its blocks exactly once.
constexpr uint32_t kCodeSpaceMask = 0x40;
constexpr uint32_t kCtrlSpaceMask = 0x8;
constexpr uint32_t kDataSpaceMask = 0x20;
constexpr uint32_t kNodeSpaceMask = 0x80;
constexpr uint32_t kUnusedSpaceMask = 0x7 | 0x10;
constexpr int32_t kTcrclkPin = 50;
// The pattern of the phase bit over the four quarters of a microcycle.
constexpr uint32_t kPhaseBits[4] = {1, 1, 0, 0};

// A register bit to report wrongly. A negative field means no flip, which is also what an
// unreadable setting leaves behind.
struct Flip {
    int32_t field = -1; // offset in the state record
    uint32_t mask = 0;
    uint64_t from = 0;
};

// Joins one simulated engine to the host's view of it: the phase within a microcycle, the count of
// microcycles since the last reset, and the two output files. The engine pointer comes from
// m_manager and is not deleted here. Apart from Print, methods that touch the engine need Ready()
// to be true, which Device() checks once.
class Model_Device {
public:
    // The message handler is set first, so that whatever the engine reports while it is being made
    // already goes to Message. The simulator target is registered with the factory before
    // add_target asks for that kind.
    Model_Device() {
        TheScreen().SetForm(Screen_Form::Library);
        TheScreen().SetHandler(&Model_Device::Message);
        RegisterETpuSimTarget(m_manager.GetTargetFactory());
        const int32_t slot = m_manager.add_target(target_kind::ETPU_SIM, VREX_MODEL_SUB_TYPE, "Model");
        // No slot, or a target of another type, leaves the pointer null; Ready() then returns
        // false and Device() ends the program.
        m_engine = slot == NO_TARGET ? nullptr : dynamic_cast<ETpu_Sim_Target*>(m_manager.GetTarget(slot));
        if (m_engine) {
            LayOut();
        }
        ReadDefects();
    }
    ~Model_Device() {
        CloseFile(m_vcd);
        CloseFile(s_out);
    }

    bool Ready() const { return m_engine != nullptr; }

    // Clocks() and the start of a flip both count from here, since the microcycle counter returns
    // to zero. A first half step waiting for its last quarter is dropped too.
    void Reset(const char* test) {
        m_engine->vtt_Reset();
        m_phase = 0;
        m_stepPending = false;
        m_microcycles = 0;
        ReadDefects();
        Print("reset for %s\n", test ? test : "");
    }

    // Unit 1 runs count whole microcycles and leaves the phase alone. Unit 2 counts quarters: from
    // phase 0, a wait of 3 gives phase 3 and marks a step as pending, then a wait of 1 gives phase
    // 0 and runs one microcycle. Two waits of 2 also return to phase 0 but run nothing.
    void Wait(uint32_t unit, uint32_t count) {
        if (unit == 1) {
            for (uint32_t n = 0; n < count; ++n) {
                RunMicrocycle();
            }
            m_stepPending = false;
            return;
        }
        if (unit != 2) {
            Print("DllWAIT: unit %u not known\n", unit);
            return;
        }
        // Must be worked out before the next statement overwrites m_stepPending. Any quarter wait
        // other than 3 clears the mark, so waits of 3, 2 and 1 run no microcycle.
        const bool completesStep = m_stepPending && count == 1;
        m_stepPending = count == 3;
        // Wraps over the four quarters: phase 2 and a wait of 3 give 5 & 3 = 1.
        m_phase = (m_phase + count) & 3u;
        if (completesStep) {
            RunMicrocycle();
        }
    }

    // The kind chooses which data member of the request holds the answer; narrower values come
    // back widened with zeros. Addresses from 0xC00 up to the window fall in the block that LayOut
    // marks as faulting.
    uint32_t Read(uint32_t address, uint32_t kind) {
        Mem_Access_Data request;
        if (address >= kPramWindow) {
            request.Set(address - kPramWindow, Top_ETpu_Target::DATA_SPACE, kind);
        } else {
            request.Set(address, Top_ETpu_Target::CONTROL_SPACE, kind);
        }
        m_engine->GetMemMap().vmm_MemAccess(request);
        return kind == MEM_READ_16 ? request.data16 : kind == MEM_READ_8 ? request.data8 : request.data32;
    }
    void Write(uint32_t address, uint32_t kind, uint32_t value) {
        Mem_Access_Data request;
        if (address >= kPramWindow) {
            request.Set(address - kPramWindow, Top_ETpu_Target::DATA_SPACE, kind);
        } else {
            request.Set(address, Top_ETpu_Target::CONTROL_SPACE, kind);
        }
        // All three widths are filled, so the one that kind selects holds the value's low bits:
        // 0x12345678 gives 0x78, 0x5678 and the whole word.
        request.data8 = static_cast<uint8_t>(value);
        request.data16 = static_cast<uint16_t>(value);
        request.data32 = value;
        m_engine->GetMemMap().vmm_MemAccess(request);
    }
    // Reads width bytes, at most 4 because of the buffers, and joins them with the first byte as
    // the most significant: 0x12 then 0x34 gives 0x1234.
    uint32_t ReadSpace(int32_t space, uint32_t address, uint32_t width) {
        uint8_t bytes[4] = {};
        uint8_t faults[4] = {};
        m_engine->GetMemMap().vmm_ReadImage(address, width, space, bytes, faults);
        uint32_t value = 0;
        for (uint32_t k = 0; k < width; ++k) {
            value = (value << 8) | bytes[k];
        }
        return value;
    }
    void WriteSpace(int32_t space, uint32_t address, uint32_t width, uint32_t value) {
        // The flip applies once per write, at the width of that write. Storing a word as two
        // halves therefore changes bit 0 of each half: 0x1234 is stored as 0x1235.
        if (space == Top_ETpu_Target::PROGRAM_SPACE && m_corruptCode) {
            value ^= 1u;
        }
        uint8_t bytes[4] = {};
        uint8_t faults[4] = {};
        for (uint32_t k = 0; k < width; ++k) {
            // The reverse of ReadSpace, most significant byte first. For width 2 the shifts are 8
            // and then 0.
            bytes[k] = static_cast<uint8_t>(value >> (8 * (width - 1 - k)));
        }
        m_engine->GetMemMap().vmm_WriteImage(bytes, width, space, address, faults);
    }

    // Changes one input by reading all the pin words, altering one bit and writing them back, so
    // the other pins keep their levels. Channel pins are bits of word 3 (pin 5 is 0x20); the clock
    // pin is bit 0 of word 1.
    void SetPin(uint32_t pin, uint32_t level) {
        uint32_t pins[4] = {};
        m_engine->vtt_ReadPinStates(pins);
        uint32_t& word = pin == kTcrclkPin ? pins[1] : pins[3];
        const uint32_t bit = pin == kTcrclkPin ? 1u : 1u << (pin & 31);
        word = level ? word | bit : word & ~bit;
        m_engine->vtt_WritePinStates(pins);
        if (m_vcd) {
            // A time line followed by the new level and the signal's character. The characters
            // must match those declared in OpenVcd.
            std::fprintf(m_vcd, "#%llu\n%u%c\n", static_cast<unsigned long long>(Clocks()), level ? 1u : 0u,
                         pin == kTcrclkPin ? '!' : static_cast<char>('"' + (pin & 31)));
        }
    }

    // Two clocks per microcycle. The phase adds nothing, and the result wraps at 32 bits.
    uint32_t Clocks() const { return static_cast<uint32_t>(m_microcycles * 2); }

    // Fills the host's state record, a set of 32-bit words at fixed byte offsets. It is cleared
    // first, so words that have no source here read as zero.
    void GetState(uint8_t* record) {
        std::memset(record, 0, kStateBytes);
        // This word is fetched through the memory map like a host read, while the rest comes
        // straight from the engine object.
        m_internalWord = Read(0x200, MEM_READ_32);
        const ETpuRegisterImage& r = m_engine->Regs();
        // Stores the low byte first whatever the machine's own byte order: 0x01020304 becomes 04
        // 03 02 01.
        auto put = [record](uint32_t offset, uint32_t value) {
            for (uint32_t k = 0; k < 4; ++k) {
                record[offset + k] = static_cast<uint8_t>(value >> (8 * k));
            }
        };
        put(24, r.c & 1u);
        put(28, r.z & 1u);
        put(32, r.n & 1u);
        put(36, r.v & 1u);
        put(40, m_engine->vtt_IsMduBusy() ? 1 : 0);
        put(44, r.mc & 1u);
        put(48, r.mz & 1u);
        put(52, r.mn & 1u);
        put(56, r.mv & 1u);
        put(60, r.pss);
        put(68, m_stillPhase ? 1 : kPhaseBits[m_phase]);
        put(200, m_internalWord);
        put(848, r.p);
        put(852, r.diob);
        put(856, r.a);
        put(860, r.b);
        put(864, r.cReg);
        put(868, r.d);
        put(872, r.sr);
        put(876, r.chan & 31u);
        put(880, r.link & 0xFFu);
        put(884, r.ertA);
        put(888, r.ertB);
        put(892, r.mach);
        put(896, r.macl);
        // Divided by four, as pc is below, to give a code word number instead of a byte address:
        // 0x104 becomes 0x41.
        put(900, r.rar / 4);
        put(904, r.tcr1);
        put(908, r.tcr2);
        put(912, m_engine->vtt_ReadTpr() & 0xFFFFu);
        put(916, r.trr);
        put(920, r.pc / 4);
        const ETpuChannelImage& c = m_engine->Channels();
        const uint32_t outputs = m_engine->Pins()[2];
        for (uint32_t n = 0; n < 32; ++n) {
            // Each channel takes 27 words, so channel 3 starts at 944 + 324 = 1268. The words at
            // 24, 76, 80, 84 and 96 of a block are not written and stay zero.
            const uint32_t at = 944 + 108 * n;
            // The channel flags are kept as masks with one bit per channel; this picks out the bit
            // of channel n.
            auto bit = [n](uint32_t mask) { return (mask >> n) & 1u; };
            put(at + 0, bit(c.mrlA.Get()));
            put(at + 4, bit(c.mrlB.Get()));
            put(at + 8, bit(c.mrleA.Get()));
            put(at + 12, bit(c.mrleB.Get()));
            put(at + 16, bit(c.tdlA.Get()));
            put(at + 20, bit(c.tdlB.Get()));
            put(at + 28, c.captureA[n]);
            put(at + 32, c.captureB[n]);
            put(at + 36, m_engine->ReadMatchA(static_cast<int32_t>(n)));
            put(at + 40, m_engine->ReadMatchB(static_cast<int32_t>(n)));
            // Three masks supply one bit each of a three-bit code: bits 1, 0 and 1 for A2, A1 and
            // A0 give 5.
            put(at + 44, (bit(c.ipacA2.Get()) << 2) | (bit(c.ipacA1) << 1) | bit(c.ipacA0));
            put(at + 48, (bit(c.ipacB2.Get()) << 2) | (bit(c.ipacB1) << 1) | bit(c.ipacB0));
            put(at + 52, c.opacA[n]);
            put(at + 56, c.opacB[n]);
            put(at + 60, m_engine->GetMatchModeA(static_cast<int32_t>(n)));
            put(at + 64, m_engine->GetMatchModeB(static_cast<int32_t>(n)));
            put(at + 68, bit(c.serviceDisable));
            put(at + 72, c.pdcm[n]);
            put(at + 88, bit(outputs));
            put(at + 92, bit(c.outputBufferEnable));
            put(at + 100, bit(c.flag1));
            put(at + 104, bit(c.flag0));
        }
        // Comes after every field is in place, or a later put would overwrite the flipped word.
        // Only the record changes; the engine goes on with its true value.
        if (m_flip.field >= 0 && m_microcycles >= m_flip.from) {
            const uint32_t at = static_cast<uint32_t>(m_flip.field);
            uint32_t value = 0;
            std::memcpy(&value, record + at, 4);
            put(at, value ^ m_flip.mask);
        }
    }

    // Closes the old log before opening the new one. A null or empty path just stops the log, and
    // an existing file is emptied.
    void Redirect(const char* path) {
        CloseFile(s_out);
        s_out = path && *path ? std::fopen(path, "w") : nullptr;
    }
    void OpenVcd(const char* path) {
        CloseFile(m_vcd);
        m_vcd = path && *path ? std::fopen(path, "w") : nullptr;
        if (m_vcd) {
            std::fprintf(m_vcd, "$timescale 1 ns $end\n$scope module etpu $end\n$var wire 1 ! tcrclk $end\n");
            for (int32_t n = 0; n < 32; ++n) {
                // Channel n gets the character n places after the double quote, which makes
                // channel 31 the letter A. The clock's exclamation mark lies just before that run,
                // so no two signals share a character.
                std::fprintf(m_vcd, "$var wire 1 %c chi%d $end\n", '"' + n, n);
            }
            std::fprintf(m_vcd, "$upscope $end\n$enddefinitions $end\n");
        }
    }
    void CloseVcd() { CloseFile(m_vcd); }

    // Static, so that Message can use it without a device. Text is dropped while no log is open,
    // and each message is flushed so that it is in the file even if the host stops abruptly.
    static void Print(const char* format, ...) __attribute__((format(printf, 1, 2))) {
        if (!s_out) {
            return;
        }
        va_list args;
        va_start(args, format);
        std::vfprintf(s_out, format, args);
        va_end(args);
        std::fflush(s_out);
    }

private:
    static int32_t Message(const char* text, const char* caption, int32_t /*kind*/) {
        Print("%s: %s\n", caption ? caption : "", text ? text : "");
        return 1;
    }
    // Takes the pointer by reference and clears it, so closing twice does nothing.
    static void CloseFile(std::FILE*& file) {
        if (file) {
            std::fclose(file);
            file = nullptr;
        }
    }

    // The layout the library's eTPU version has: code and parameter RAM of its sizes, the host registers
    // served by the engine, the pin word; every other address faults.
    void LayOut() {
        uint32_t codeSize = 0;
        uint32_t dataSize = 0;
        bool hasEngineB = false;
        bool isETpu2 = false;
        TheETpuTables().GetMemSizes(VREX_MODEL_SUB_TYPE, codeSize, dataSize, hasEngineB, isETpu2);
        Mem_Map_Sim& map = *m_engine->GetMemMap().vmm_GetSimMap();
        // Covers everything from first to the top of the space with a block that has no storage
        // and faults on every kind of access.
        auto faultBeyond = [&map](uint32_t first, const char* name, uint32_t spaces) {
            map.AddMemBlock(first, 0xFFFFFFFF, name, spaces, nullptr);
            map.SetBlockAttr(name, spaces, MEM_ALL_KINDS, BLOCK_ATTR_BUS_FAULT);
        };
        // Block ends are inclusive, hence the minus one; the faulting block starts at the very
        // next address.
        map.AddMemBlockWithStorage(0, codeSize - 1, "Code", kCodeSpaceMask);
        faultBeyond(codeSize, "UnusedCode", kCodeSpaceMask);
        map.AddMemBlockWithStorage(0, dataSize - 1, "Pram", kDataSpaceMask);
        faultBeyond(dataSize, "UnusedPram", kDataSpaceMask);
        // No storage is given here because the engine answers these accesses itself. GetState's
        // read at 0x200 lands in this block.
        map.AddMemBlock(0, 0xBFF, "Host", kCtrlSpaceMask, nullptr);
        map.SetBlockAttr("Host", kCtrlSpaceMask, MEM_ALL_KINDS, BLOCK_ATTR_INTERNAL);
        faultBeyond(0xC00, "UnusedHost", kCtrlSpaceMask);
        map.AddMemBlockWithStorage(0, 0xFF, "Nodes", kNodeSpaceMask);
        faultBeyond(0x100, "UnusedNodes", kNodeSpaceMask);
        map.AddMemBlock(0, 0xFFFFFFFF, "Unused", kUnusedSpaceMask, nullptr);
        map.SetBlockAttr("Unused", kUnusedSpaceMask, MEM_ALL_KINDS, BLOCK_ATTR_BUS_FAULT);
    }

    // The flip is cleared first, so a variable removed between two resets also removes its defect.
    // For the two switches, unset, empty and "0" mean off and any other text means on.
    void ReadDefects() {
        m_flip = Flip{};
        const char* still = std::getenv("VREX_ETPU_MODEL_STILL_PHASE");
        m_stillPhase = still && *still && std::strcmp(still, "0") != 0;
        const char* corrupt = std::getenv("VREX_ETPU_MODEL_CORRUPT_CODE");
        m_corruptCode = corrupt && *corrupt && std::strcmp(corrupt, "0") != 0;
        const char* flip = std::getenv("VREX_ETPU_MODEL_FLIP");
        if (!flip) {
            return;
        }
        char name[16] = {};
        unsigned bit = 0;
        unsigned long long from = 0;
        // All three parts are required, and a bit above 31 would be an invalid shift. "p 4 100"
        // gives offset 848, mask 0x10 and a start at microcycle 100.
        if (std::sscanf(flip, "%15s %u %llu", name, &bit, &from) != 3 || bit > 31) {
            return;
        }
        // These offsets must stay equal to those GetState uses for the same registers. A name not
        // in the table leaves the flip off.
        static constexpr struct {
            const char* name;
            int32_t offset;
        } kFields[] = {{"p", 848}, {"diob", 852}, {"a", 856}, {"b", 860},
                       {"c", 864}, {"d", 868},    {"sr", 872}};
        for (const auto& f : kFields) {
            if (std::strcmp(f.name, name) == 0) {
                m_flip.field = f.offset;
                m_flip.mask = 1u << bit;
                m_flip.from = from;
            }
        }
    }

    // The one place where the engine is stepped, which keeps the counter equal to the steps taken
    // since the last reset.
    void RunMicrocycle() {
        int32_t stop = 0;
        m_engine->Step(stop);
        ++m_microcycles;
    }

    static inline std::FILE* s_out = nullptr;
    Top_Obj_Mgr m_manager;
    ETpu_Sim_Target* m_engine = nullptr;
    uint32_t m_phase = 0;
    bool m_stepPending = false;
    uint64_t m_microcycles = 0;
    uint32_t m_internalWord = 0;
    bool m_corruptCode = false;
    bool m_stillPhase = false;
    Flip m_flip;
    std::FILE* m_vcd = nullptr;
};

// Makes the device at the first call and keeps it until the process ends. The entry points have no
// way to return a failure, so a missing engine ends the program with a message.
Model_Device* Device() {
    static Model_Device* device = [] {
        auto* made = new Model_Device();
        if (!made->Ready()) {
            std::fprintf(stderr, "The eTPU model could not make its engine\n");
            std::abort();
        }
        return made;
    }();
    return device;
}

} // namespace

MODEL_API void DllR16(uint32_t address, uint32_t* result) {
    *result = Device()->Read(address, MEM_READ_16);
}
MODEL_API void DllR32(uint32_t address, uint32_t* result) {
    *result = Device()->Read(address, MEM_READ_32);
}
MODEL_API void DllW16(uint32_t address, uint32_t value) {
    Device()->Write(address, MEM_WRITE_16, value);
}
MODEL_API void DllW32(uint32_t address, uint32_t value) {
    Device()->Write(address, MEM_WRITE_32, value);
}
// Print needs no device, but the call to Device() makes the engine even when a comment is the
// host's first call.
MODEL_API void DllCOMMENT(const char* text) {
    Device();
    Model_Device::Print("// %s\n", text ? text : "");
}
MODEL_API void DllRunPredfinedTest(const char* name) {
    Device();
    Model_Device::Print("no predefined test %s\n", name ? name : "");
}
// Accepts pins 0 to 31 and the clock pin. Without this check SetPin's masking would turn pin 33
// into pin 1.
MODEL_API void DllSET(uint32_t pin, uint32_t level) {
    if (pin > 31 && pin != kTcrclkPin) {
        Model_Device::Print("DllSET: pin %u not known\n", pin);
        return;
    }
    Device()->SetPin(pin, level);
}
MODEL_API void DllWAIT(uint32_t unit, uint32_t count) {
    Device()->Wait(unit, count);
}
MODEL_API void DllPORTABLE_SLAVE_INITIAL_RESET(const char* test) {
    Device()->Reset(test);
}
MODEL_API void DllGET_SIM_CLKS(uint32_t* count) {
    *count = Device()->Clocks();
}
MODEL_API void DllGET_State(uint8_t* record) {
    Device()->GetState(record);
}
MODEL_API void DllREDIRECT_COUT_TO_FILE(const char* path) {
    Device()->Redirect(path);
}
// The low address bits are dropped, so 0x103 reads the whole word at 0x100. The 16-bit forms round
// down to an even address in the same way.
MODEL_API void DllCodeRd32(uint32_t address, uint32_t* result) {
    *result = Device()->ReadSpace(Top_ETpu_Target::PROGRAM_SPACE, address & ~3u, 4);
}
MODEL_API void DllCodeRd16(uint32_t address, uint32_t* result) {
    *result = Device()->ReadSpace(Top_ETpu_Target::PROGRAM_SPACE, address & ~1u, 2);
}
MODEL_API void DllCodeWr32(uint32_t address, uint32_t value) {
    Device()->WriteSpace(Top_ETpu_Target::PROGRAM_SPACE, address & ~3u, 4, value);
}
MODEL_API void DllCodeWr16(uint32_t address, uint32_t value) {
    Device()->WriteSpace(Top_ETpu_Target::PROGRAM_SPACE, address & ~1u, 2, value & 0xFFFFu);
}
// Addresses here start at 0, without the host window: DllPramRd32(0x10) and DllR32(0x8010) name
// the same data address.
MODEL_API void DllPramRd32(uint32_t address, uint32_t* result) {
    *result = Device()->ReadSpace(Top_ETpu_Target::DATA_SPACE, address & ~3u, 4);
}
MODEL_API void DllPramRd16(uint32_t address, uint32_t* result) {
    *result = Device()->ReadSpace(Top_ETpu_Target::DATA_SPACE, address & ~1u, 2);
}
MODEL_API void DllPramRd8(uint32_t address, uint32_t* result) {
    *result = Device()->ReadSpace(Top_ETpu_Target::DATA_SPACE, address, 1);
}
MODEL_API void DllPramWr32(uint32_t address, uint32_t value) {
    Device()->WriteSpace(Top_ETpu_Target::DATA_SPACE, address & ~3u, 4, value);
}
MODEL_API void DllPramWr16(uint32_t address, uint32_t value) {
    Device()->WriteSpace(Top_ETpu_Target::DATA_SPACE, address & ~1u, 2, value & 0xFFFFu);
}
MODEL_API void DllPramWr8(uint32_t address, uint32_t value) {
    Device()->WriteSpace(Top_ETpu_Target::DATA_SPACE, address, 1, value & 0xFFu);
}
#ifndef VREX_MODEL_WITHOUT_OPEN_VCD
// Can be left out of the build by its macro. DllCloseVCD remains and does nothing when no file is
// open.
MODEL_API void DllOpenVCD(const char* path) {
    Device()->OpenVcd(path);
}
#endif
MODEL_API void DllCloseVCD() {
    Device()->CloseVcd();
}
