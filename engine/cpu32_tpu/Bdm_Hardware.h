/*
 * Declares a two-layer driver for a target held in background mode. The base class keeps the port
 * number, the bit delay, the error state, the counters and the optional memory cache, and offers
 * frame, stop, go and step operations; the derived class supplies the byte, word and bypass
 * transfers, register access and board settings. The memory and bypass calls are virtual, so code
 * holding only the base can move data without knowing the board. The write calls return nothing,
 * so their failures have to be looked up in the shared error count and flag.
 */
#pragma once
// The CPU32 background-debug protocol over one parallel port: 17-bit command and response frames,
// register and memory commands with retries, recovery of a broken link, stopping, starting and
// single-stepping the processor, and calibration of the bit timing.

#include <cstdint>
#include <memory>

struct Mem_Access_Data;
struct Run_Timer;
class Project_Section_Reader;
class Project_Section_Writer;
class Bdm32_Target;

namespace bdm_frame {
// A response has 17 bits, with bit 16 as status above 16 bits of data. NOT_READY is the status bit
// with zero data, COMPLETE has it clear, and FAILED_READ sets all 17 bits, so it lies outside the
// range of a 16-bit data value.
constexpr uint32_t NOT_READY = 0x10000;
constexpr uint32_t COMPLETE = 0xFFFF;
constexpr uint32_t FAILED_READ = 0x1FFFF;
constexpr uint32_t NOP = 0x0000;
constexpr uint32_t GO = 0x0C00;
constexpr uint32_t READ_SYSTEM = 0x2580;
constexpr uint32_t WRITE_SYSTEM = 0x2480;
// The register number fits in bits 2 to 0 and bit 3 chooses address registers, so reading D5 is
// 0x2185 and reading A5 is 0x218D. Clearing bit 8 turns a read into the matching write, here
// 0x2080.
constexpr uint32_t READ_D = 0x2180;
constexpr uint32_t READ_A = 0x2188;
constexpr uint32_t WRITE_D = 0x2080;
constexpr uint32_t WRITE_A = 0x2088;
// Bits 7 and 6 carry the operand size, 0 for a byte and 1 for a word, which is the whole
// difference between 0x1900 and 0x1940. The writes have bit 8 clear.
constexpr uint32_t READ_BYTE = 0x1900;
constexpr uint32_t READ_WORD = 0x1940;
constexpr uint32_t WRITE_BYTE = 0x1800;
constexpr uint32_t WRITE_WORD = 0x1840;
// System-register codes.
constexpr uint32_t PC = 0x0;
constexpr uint32_t VBR = 0xA;
constexpr uint32_t SR = 0xB;
constexpr uint32_t USP = 0xC;
constexpr uint32_t SSP = 0xD;
constexpr uint32_t SFC = 0xE;
constexpr uint32_t DFC = 0xF;
constexpr int32_t FIRST_DELAY = 55;
constexpr uint32_t CACHE_BYTES = 0x80000;
} // namespace bdm_frame

// The instrumentation counters, in their order.
namespace bdm_count {
// The values index m_counters directly and COUNT gives that array its size, so a new counter has
// to go before COUNT.
enum : uint32_t {
    REG_SET_READS,
    REG_SET_WRITES,
    PC_READS,
    PC_WRITES,
    READS_8,
    WRITES_8,
    READS_16,
    WRITES_16,
    READS_32,
    WRITES_32,
    IMAGE_READS,
    IMAGE_WRITES,
    IMAGE_BYTES_READ,
    IMAGE_BYTES_WRITTEN,
    BYPASS_READS,
    BYPASS_WRITES,
    BYPASS_BYTES_READ,
    BYPASS_BYTES_WRITTEN,
    CONFIG_READS,
    CONFIG_WRITES,
    TIMER_READS,
    TIMER_WRITES,
    RESETS,
    STEPS,
    FRAMES,
    COUNT
};
} // namespace bdm_count

// The board configuration record.
struct Bdm_Board_Config {
    double revision = 0;
    uint8_t pldBit = 0;
    uint8_t busSize = 0; // 0 byte, 1 word
    uint32_t waitStates = 0;
    // The same default as m_clockHz in Bdm32_Hardware, so a fresh record and a fresh object agree.
    uint32_t clockHz = 16777216;
};

// Only seven address registers are in the array, because A7 exists twice on this processor and is
// held as ssp and usp.
struct Bdm_Registers {
    uint32_t pc = 0, vbr = 0, ssp = 0, usp = 0, sfc = 0, dfc = 0;
    uint32_t a[7] = {};
    uint32_t d[8] = {};
    uint32_t sr = 0;
};

class Bdm_Top_Hardware {
public:
    Bdm_Top_Hardware(uint32_t owner, int32_t port);
    virtual ~Bdm_Top_Hardware();
    virtual uint32_t ReadByte(uint32_t address, int32_t space) = 0;
    virtual uint32_t ReadWord(uint32_t address, int32_t space) = 0;
    virtual void WriteByte(uint32_t address, uint32_t value, int32_t space) = 0;
    virtual void WriteWord(uint32_t address, uint32_t value, int32_t space) = 0;
    // Whole byte pairs from an even address.
    virtual int32_t BypassRead(uint32_t address, uint32_t length, uint8_t* bytes) = 0;
    virtual int32_t BypassWrite(uint32_t address, uint32_t length, const uint8_t* bytes) = 0;
    // The base answers 1 and leaves the record alone, so a board class that does not override this
    // keeps the caller's values unchanged.
    virtual int32_t ReadBoardConfiguration(Bdm_Board_Config& /*out*/) { return 1; }
    virtual int32_t WriteBoardConfiguration(const Bdm_Board_Config& /*in*/) { return 1; }
    virtual int32_t BypassRangeCheck(uint32_t /*first*/, uint32_t /*last*/) { return 0; }
    virtual int32_t Calibrate(int32_t flag) = 0;
    virtual int32_t Reset();

    bool HasPort() const { return m_port != -1; }
    int32_t GetPort() const { return m_port; }
    uint32_t GetErrorCount() const { return m_errors; }
    uint8_t GetErrorFlag() const { return m_errorFlag; }
    int32_t GetSendDelay() const { return m_delay; }
    void SetSendDelay(int32_t delay) { m_delay = delay; }
    uint32_t GetReadyWaitCount() const { return m_readyWaits; }
    // The index is not checked; it has to be below bdm_count::COUNT.
    uint32_t GetCounter(uint32_t which) const { return m_counters[which]; }
    void ClearCounters();
    bool BypassAvailable() const { return m_bypass != 0; }
    bool OwnBoard() const { return m_ownBoard != 0; }
    bool Jumper0() const { return m_jumper0 != 0; }
    bool Jumper1() const { return m_jumper1 != 0; }
    int32_t RevisionMajor() const { return m_revisionMajor; }
    uint8_t RevisionMinor() const { return m_revisionMinor; }
    uint8_t RevisionBuild() const { return m_revisionBuild; }

    // One frame, counted.
    uint32_t Shift(uint32_t data, int32_t bits = 17);
    uint8_t Status();
    void WriteData(uint8_t value);
    // 0 when ready, 1 on timeout.
    int32_t ReadyWait();
    int32_t bdm_resync(int32_t flag);
    void Stop();
    uint32_t Go();
    bool IsRunning();
    int32_t Step();
    int32_t ResetPulse();

    // The memory cache (target addresses 0 to 0x7FFFF).
    void CacheEnter();
    void CacheLeave();
    bool CacheInUse() const { return m_cache != nullptr; }

    int32_t BlockRead(uint32_t address, uint32_t length, int32_t space, uint8_t* bytes, uint8_t* faults);
    int32_t BlockWrite(const uint8_t* bytes, uint32_t length, int32_t space, uint32_t start, uint8_t* faults);

protected:
    void Count(uint32_t which, uint32_t by = 1) { m_counters[which] += by; }
    // Count and flag change together. Comparing the count before and after an operation shows
    // whether that operation failed, which the flag alone cannot tell once it is set.
    void Fail() {
        ++m_errors;
        m_errorFlag = 1;
    }
    static void WaitMs(uint32_t ms);

    uint32_t m_errors = 0;
    uint8_t m_errorFlag = 0;
    // Null means that no cache is active, and CacheInUse tests nothing else. Sole ownership frees
    // the buffer with the object and also makes the class non-copyable.
    std::unique_ptr<uint8_t[]> m_cache;
    uint32_t m_owner = 0;
    int32_t m_port = -1;
    uint8_t m_bypass = 0;
    uint8_t m_ownBoard = 0;
    uint8_t m_jumper0 = 0;
    uint8_t m_jumper1 = 0;
    int32_t m_revisionMajor = 99;
    uint8_t m_revisionMinor = 98;
    uint8_t m_revisionBuild = 90;
    uint32_t m_readyWaits = 7000;
    uint32_t m_counters[bdm_count::COUNT] = {};
    int32_t m_delay = bdm_frame::FIRST_DELAY;
    uint32_t m_cacheUses = 0;
    uint8_t m_bypassReads = 0;
    uint8_t m_bypassWrites = 0;
};

class Bdm32_Hardware : public Bdm_Top_Hardware {
public:
    // A constructor has no return value, so the outcome is delivered through the success
    // reference, which the caller has to test before using the object.
    Bdm32_Hardware(Bdm32_Target* target, uint32_t owner, int32_t port, bool& success);

    uint32_t ReadByte(uint32_t address, int32_t space) override;
    uint32_t ReadWord(uint32_t address, int32_t space) override;
    void WriteByte(uint32_t address, uint32_t value, int32_t space) override;
    void WriteWord(uint32_t address, uint32_t value, int32_t space) override;
    int32_t BypassRead(uint32_t address, uint32_t length, uint8_t* bytes) override;
    int32_t BypassWrite(uint32_t address, uint32_t length, const uint8_t* bytes) override;
    int32_t Calibrate(int32_t flag) override;
    int32_t Reset() override;
    int32_t BypassRangeCheck(uint32_t first, uint32_t last) override;
    int32_t ReadBoardConfiguration(Bdm_Board_Config& out) override;
    int32_t WriteBoardConfiguration(const Bdm_Board_Config& in) override;

    // Programs the board timer between the record's start and stop addresses (chip selects 1 and 2).
    int32_t SetTimer(const Run_Timer& timer);
    // The mask maps any argument onto the two entries: 0 and 2 give the first, 1 and -1 the
    // second.
    uint32_t GetTimerAddress(int32_t which) const { return m_timerAddress[which & 1]; }
    // The board configuration's project section.
    void SaveSettings(Project_Section_Writer& writer);
    int32_t LoadSettings(Project_Section_Reader& reader);
    // The identification of the system's own board, run by every reset.
    void IdentifyBoard();
    // Returned by value, so changing the result does not change the stored settings.
    Bdm_Board_Config StoredConfiguration() const;

    uint32_t GetOneReg(uint32_t command);
    void PutOneReg(uint32_t command, uint32_t value);
    // The error flag.
    int32_t ReadRegisterSet(Bdm_Registers& out);
    int32_t WriteRegisterSet(const Bdm_Registers& in);
    // -1 when the read failed.
    int64_t ReadPc();
    void WriteSfcAndDfc();
    // The framework's request; its fault flag is the error flag.
    void MemAccess(Mem_Access_Data& request);

private:
    void Control(uint8_t value);
    uint32_t ReadMemory(uint32_t command, uint32_t address);
    void WriteMemory(uint32_t command, uint32_t address, uint32_t value);

    uint32_t m_timerAddress[2] = {256, 256};
    // These four fields have the same names and defaults as members of Bdm_Board_Config; the
    // record's revision has no counterpart among them.
    uint8_t m_pldBit = 0;
    uint8_t m_busSize = 0;
    uint32_t m_waitStates = 0;
    uint32_t m_clockHz = 16777216;
    // A plain pointer that this class does not delete.
    Bdm32_Target* m_target = nullptr;
    // Function code 5 is supervisor data space in the 68000 family; both the source and the
    // destination code start there.
    uint32_t m_sfc = 5;
    uint32_t m_dfc = 5;
};
