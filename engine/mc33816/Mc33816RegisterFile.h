#pragma once
// What the four microcores of one MC33816 share: the chip signals, the per-channel and per-core
// configuration registers, the shared configuration registers, the current-sense channels and the
// supply voltages of the analog models. The first core builds it; bound cores refer to the same one, so
// it is held by shared ownership and outlives every core that refers to it.

#include <array>
#include <cstddef>
#include <cstdint>

class Mc33816SimTarget;

// One current-sense input (sense1 to sense4).
struct SenseChannel {
    double resistance = 0.082;
    uint8_t summed = 0;
    uint16_t dacCode = 0;
    double current = 0.0;
    double senseVoltage = 0.0;
    double gain = 5.8;
    double amplified = 0.0;
    double threshold = 0.0;
    int32_t comparator = 0;
    int32_t dacSettle = -1;
    int32_t gainSettle = 0;
    int32_t gainCode = 0;

    void Reset() { *this = SenseChannel(); }
    void Recompute() {
        senseVoltage = current * resistance;
        amplified = senseVoltage * gain;
        comparator = amplified > threshold ? 1 : 0;
    }
    void SetGain(int32_t code) {
        static constexpr double kGains[4] = {5.8, 8.7, 12.6, 19.3};
        gainCode = code;
        gainSettle = 11;
        gain = code >= 0 && code < 4 ? kGains[code] : -1.0;
        Recompute();
    }
    void SetDac(uint32_t value) {
        dacSettle = 16;
        dacCode = static_cast<uint16_t>(value & 0xFFu);
        threshold = dacCode * 5.0 / 255;
        Recompute();
    }
};

struct CoreRegs {
    uint16_t cr = 0;
    uint16_t sr = 0;
    uint16_t entryPoint = 8;
    // The words the core only stores: SPI 0x162/0x164.., 0x163/0x165.., 0x180.., 0x184...
    std::array<uint16_t, 4> config{0, 0, 0x4403, 0x221};
    // Each stored as the register value plus 1.
    std::array<uint32_t, 2> prescaler{1, 1};
    uint8_t clearOnRead = 0;
    uint8_t secondFlag = 0;
    uint8_t crShared = 0;
    uint8_t startLatchSelect = 0;
    uint16_t startSensitivity = 0;
    uint8_t flag1C7 = 0;
    uint16_t diagAddress = 0;
    uint16_t driverDisabledAddress = 0;
    uint16_t swInterruptAddress = 0;
    uint8_t diagWritten = 0;
    uint8_t driverDisabledWritten = 0;
    uint8_t swInterruptWritten = 0;
    uint8_t startBeginInterrupt = 0;
    uint8_t startEndInterrupt = 0;
    uint16_t returnAddress = 0x3FF;
    uint32_t activeKind = 0;
    uint8_t serviceActive = 0;
    uint8_t driverDisabledEnable = 0;
    uint8_t mcuRequest = 0;
    uint8_t secondSource = 0;
    uint16_t rxtx = 0;
};

struct ChanRegs {
    std::array<CoreRegs, 2> core;
    uint8_t checksumDisable = 0;
    uint8_t signatureComplete = 0;
    uint8_t preFlashEnable = 0;
    uint8_t dualUcEnable = 0;
    uint8_t reserved = 0;
    uint8_t checksumIrqEnable = 0;
    uint8_t checksumFailure = 0;
    uint16_t codeWidth = 0;
    uint16_t checksumH = 0;
    uint16_t checksumL = 0;
    uint8_t signaturePending = 1;
};

// The signature restart key: the value that restarts the signature unit of a channel. A 16-bit value of
// our own choosing, distinct from the unlock key.
constexpr uint16_t kSignatureRestartKey = 0x5AA5;
constexpr uint16_t kUnlockKey = 0x7296;

// The keep bytes: five for bits 6, 3, 2, 1 and 0 of the driver status, two that the driver-fault
// register copies, two chip fault flags.
enum Mc33816Keep : int32_t {
    KEEP_STATUS_6 = 0,
    KEEP_STATUS_3 = 1,
    KEEP_STATUS_2 = 2,
    KEEP_STATUS_1 = 3,
    KEEP_STATUS_0 = 4,
    KEEP_FAULT_COPY = 5,
    KEEP_FAULT_WRITE = 6,
    KEEP_CHIP_FAULT = 7,
    KEEP_CHIP_FAULT_IRQ = 8,
    KEEP_COUNT = 9,
};

class Mc33816RegisterFile {
public:
    static constexpr int32_t SIGNALS = 128;
    static constexpr uint32_t FIRST_SHARED = 0x100;
    static constexpr uint32_t SHARED_WORDS = 0x300; // 0x100 to 0x3FF

    Mc33816RegisterFile();
    // Every register and flag to its reset value; the core references stay.
    void Reset();

    // Signal n is bit n mod 32 of word 3 - n / 32; 128 or more reads 0 and is ignored.
    uint32_t GetSignal(int32_t n) const {
        return n < 0 || n >= SIGNALS ? 0u : (signals[3 - n / 32] >> (n % 32)) & 1u;
    }
    void SetSignal(int32_t n, uint32_t value) {
        if (n < 0 || n >= SIGNALS) {
            return;
        }
        const uint32_t bit = 1u << (n % 32);
        uint32_t& word = signals[static_cast<size_t>(3 - n / 32)];
        word = (value & 1u) ? word | bit : word & ~bit;
    }

    // A shared word by its SPI word address (0x100 to 0x3FF).
    uint16_t& Shared(uint32_t address) { return shared[address - FIRST_SHARED]; }
    // The core of a channel: 0 channel 1 core 0 .. 3 channel 2 core 1.
    CoreRegs& Core(int32_t n) { return chan[static_cast<size_t>(n / 2)].core[static_cast<size_t>(n % 2)]; }

    uint32_t signals[4] = {};
    // The cores by sub-ID - 1, and the core that runs the chip update.
    std::array<Mc33816SimTarget*, 5> cores{};
    std::array<ChanRegs, 2> chan;
    std::array<uint16_t, SHARED_WORDS> shared{};
    // The flag bits of the composed shared registers (their per-core bits live in the cores).
    uint16_t driverConfig = 0; // 0x1C5 bits 15 to 5 and 0
    uint16_t driverFault = 0;  // 0x1C7 bits 8, 7, 2, 1, 0
    uint8_t stickyFlags = 0;   // 0x1CD bits 2 and 1
    uint8_t registerLock = 0;  // 0x1CD bit 0
    uint8_t statusFlag1CE = 0; // 0x1CE bit 0
    uint8_t driverStatus = 0;  // 0x1D2 bits 6, 5, 3 to 0
    uint32_t faultCode = 0;    // 0x1D3
    std::array<double, 5> highSideSource{};
    std::array<double, 7> lowSideDrain{};
    std::array<SenseChannel, 4> sense;
    double batteryVoltage = 12.1;
    double boostVoltage = 70.1;
    double boostCapacitance = 4.7e-05;
    std::array<uint8_t, KEEP_COUNT> keep{};
    // Set while a dump reads the registers: no read may change what it reads.
    uint8_t quietReads = 0;
};

// One word of the register image: which field holds it and how it is read and written.
struct InternalRdWrEntry {
    using Read_Op = uint16_t (*)(Mc33816SimTarget& target, void* field, uint16_t mask);
    using Write_Op = void (*)(Mc33816SimTarget& target, uint16_t value, void* field, uint16_t mask);

    uint32_t address = 0;
    void* field = nullptr;
    uint16_t parameter = 0xFFFF;
    Read_Op read = nullptr;
    Write_Op write = nullptr;
};

// A row of the register map: its field found in a register file, and its reset value where the register
// file's reset takes it from the map.
struct InternalRdWrRow {
    uint32_t address;
    void* (*bind)(Mc33816RegisterFile& file);
    uint16_t parameter;
    InternalRdWrEntry::Read_Op read;
    InternalRdWrEntry::Write_Op write;
    int32_t reset; // -1 when the register file's own reset sets the field
};

constexpr uint32_t kFirstInternalWord = 0x80;
constexpr uint32_t kInternalWords = 0x780; // 0x80 to 0x7FF
constexpr int32_t kInternalRdWrRows = 158;
extern const std::array<InternalRdWrRow, kInternalRdWrRows> g_spd816InternalRdWrTable;
