/*
 * Writes a range of target memory to a file as S-records, Intel hex, a readable image or C
 * initialiser text. The four dumps share one course: Tool_File finds the name and opens the file,
 * then a loop reads a line with ReadLine, formats it, writes it, reports progress and looks for a
 * stop request. The file is finished by Tool_File's destructor, so each return path closes it. The
 * result tells only whether a file was opened: 1 without a name or after a failed open, otherwise
 * 0, even when a memory fault or write error ended the dump early.
 */
#include "engine/framework/memory/Mem_Tool.h"

#include "common/File_Name.h"
#include "common/Replaced_File.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/framework/memory/Mem_Tool_Data.h"
#include "engine/framework/memory/Orv_Thread.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/File_Id.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kLineBytes = 16;
constexpr uint32_t kHexRecordBytes = 21;
// "S3", count, address, 16 data bytes and the checksum.
constexpr size_t kSrecordLimit = 56;
static_assert(2 + 2 + 8 + 2 * kLineBytes + 2 <= kSrecordLimit, "an S-record line outgrows its buffer");
// The longest line comes from CStructLine with 16 hex bytes and the address: 13 + 16 * 6 = 109
// characters.
constexpr size_t kLineSize = 256;

// Writes two digits and returns the place after them. It adds no terminator, so the caller must
// end the string before it is used as one.
char* PutHex(char* p, uint8_t byte) {
    const Text_Tables& tables = Text::Tables();
    const auto c = static_cast<char>(byte);
    *p++ = static_cast<char>(tables.at(TEXT_HIGH_HEX_DIGIT, c));
    *p++ = static_cast<char>(tables.at(TEXT_LOW_HEX_DIGIT, c));
    return p;
}

// The target's file of the id; without a name (HasName false) the tool ends with nothing shown.
class Tool_File {
public:
    // writeError is kept as a pointer and used as late as the close, so it must outlive this
    // object; the dumps pass string literals.
    Tool_File(Top_Target& target, int32_t fileId, const char* writeError) : m_writeError(writeError) {
        bool isSet = false;
        if (target.GetFileName(fileId, m_name, isSet, false) != 0) {
            m_name.set("");
        }
    }
    ~Tool_File() { Close(); }
    Tool_File(const Tool_File&) = delete;
    Tool_File& operator=(const Tool_File&) = delete;

    bool HasName() const { return !m_name.is_empty(); }
    const char* Name() const { return m_name.path(); }
    // A new file is written beside the old one and renamed over it at the close, so that a run cut
    // short or a full disk leaves the old file whole; an appended file keeps what it held anyway.
    bool Open(bool append) {
        // An appended file bypasses m_replaced, whose stream then stays null; Close relies on that
        // to tell the two kinds apart.
        m_file = append ? std::fopen(m_name.path(), "a") : m_replaced.Open(m_name.path());
        return m_file != nullptr;
    }
    // False, after the tool's warning, when the line could not be written; later writes then fail too.
    bool Line(const char* text) { return Write("%s\n", text); }
    // Needs a successful Open, as m_file goes straight to fprintf. The first failure warns and
    // sets m_failed, so later calls return false without a second warning. Line passes its text as
    // an argument and not as the format because an image line's text column may hold a percent
    // sign.
    template <typename... Args> bool Write(const char* format, Args... args) {
        if (m_failed) {
            return false;
        }
        if (std::fprintf(m_file, format, args...) < 0 || std::ferror(m_file) != 0) {
            Fail();
            return false;
        }
        return true;
    }
    // What stdio still held reaches the file here, so a full disk may show only now.
    void Close() {
        if (m_file == nullptr) {
            return;
        }
        FILE* file = m_file;
        // Cleared before the work is done, so that a second Close, such as the destructor's, finds
        // nothing to do.
        m_file = nullptr;
        if (m_replaced.Stream()) {
            // Only a write error discards the new file. A dump ended by a memory fault or a stop
            // request leaves m_failed false, so the lines written so far replace the old file.
            if (m_failed) {
                m_replaced.Discard();
            } else if (!m_replaced.Commit()) {
                Fail();
            }
            return;
        }
        const bool closed = std::fclose(file) == 0;
        // The close of an appended file can fail after a write already has; the test keeps that to
        // one warning.
        if (!closed && !m_failed) {
            Fail();
        }
    }

private:
    void Fail() {
        m_failed = true;
        TheScreen().Warning(m_writeError, m_name.path());
    }

    File_Name m_name;
    FILE* m_file = nullptr;
    Replaced_File m_replaced;
    const char* m_writeError;
    bool m_failed = false;
};

// Reads a line; a read that fails without naming its bytes marks them all. True when any byte faulted.
bool ReadLine(Top_Mem_Map& map, uint32_t address, uint32_t count, uint32_t space, uint8_t* bytes,
              uint8_t* faults) {
    std::memset(bytes, 0, count);
    std::memset(faults, 0, count);
    const int32_t result = map.vmm_ReadImage(address, count, static_cast<int32_t>(space), bytes, faults);
    // The marks count on their own: a byte flagged by the map makes the line faulty even when the
    // result is 0.
    const bool named = std::any_of(faults, faults + count, [](uint8_t f) { return f != 0; });
    if (result != 0 && !named) {
        std::memset(faults, 1, count);
        return true;
    }
    return named;
}

// Bytes per unit of a width code.
uint32_t UnitBytes(uint32_t widthCode) {
    switch (widthCode) {
    case 1:
        return 2;
    case 2:
        return 4;
    case 3:
        return 8;
    // Code 0 and unknown codes become bytes. The unit must never be 0, because the line loops
    // advance by it and would not end.
    default:
        return 1;
    }
}

uint64_t UnitValue(const uint8_t* bytes, uint32_t width, bool lsbFirst) {
    uint64_t value = 0;
    for (uint32_t n = 0; n < width; ++n) {
        // The value is built from its most significant byte down, so lsbFirst walks the bytes from
        // the end: 12 34 gives 0x1234, or 0x3412 with lsbFirst.
        const uint8_t byte = bytes[lsbFirst ? width - 1 - n : n];
        value = value << 8 | byte;
    }
    return value;
}

// Bytes of a line starting at the address: a line of byte units that starts off a 16-byte boundary
// stops at the next one.
uint32_t LineCount(uint64_t remaining, uint32_t address, uint32_t unit) {
    auto count = static_cast<uint32_t>(std::min<uint64_t>(remaining, kLineBytes));
    // A byte dump from 0x1005 gets a first line of 11 bytes and continues at 0x1010. Wider units
    // are not realigned; their lines keep the offset of the start address.
    if (unit == 1 && address % kLineBytes != 0) {
        count = std::min(count, kLineBytes - address % kLineBytes);
    }
    return count;
}

void ImageLine(char* line, uint32_t address, const uint8_t* bytes, const uint8_t* faults, uint32_t count,
               uint32_t unit, bool lsbFirst) {
    char* p = line + std::snprintf(line, kLineSize, "%08X: ", address);
    uint32_t index = 0;
    for (uint32_t at = 0; at < count; ++index) {
        // Counts units, not bytes: a full line of bytes has three gaps, one of 2-byte units has
        // one, and wider units have none.
        if (index == 4 || index == 8 || index == 12) {
            *p++ = ' ';
        }
        // The last bytes of a line too short for a whole unit are shown as bytes.
        const uint32_t width = count - at >= unit ? unit : 1;
        // One faulty byte hides its whole unit, since the value would be partly made up of zeros.
        // The dots take as many characters as the value would, which keeps the columns aligned.
        const bool faulty = std::any_of(faults + at, faults + at + width, [](uint8_t f) { return f != 0; });
        const uint64_t value = UnitValue(bytes + at, width, lsbFirst);
        const size_t room = kLineSize - static_cast<size_t>(p - line);
        switch (width) {
        case 1:
            p += faulty ? std::snprintf(p, room, ".. ")
                        : std::snprintf(p, room, "%02X ", static_cast<uint32_t>(value));
            break;
        case 2:
            p += faulty ? std::snprintf(p, room, "...... ")
                        : std::snprintf(p, room, "0x%04X ", static_cast<uint32_t>(value));
            break;
        case 4:
            p += faulty ? std::snprintf(p, room, ".......... ")
                        : std::snprintf(p, room, "0x%08X ", static_cast<uint32_t>(value));
            break;
        default:
            p += faulty ? std::snprintf(p, room, ".................. ")
                        : std::snprintf(p, room, "0x%016" PRIX64 " ", value);
            break;
        }
        at += width;
    }
    *p++ = '|';
    *p++ = ' ';
    // The text column goes byte by byte in memory order, whatever the unit and byte order. Only
    // the faulty bytes of a hidden unit are forced to dots; the others show if they are printable
    // ASCII.
    for (uint32_t n = 0; n < count; ++n) {
        *p++ = faults[n] == 0 && bytes[n] >= 32 && bytes[n] <= 126 ? static_cast<char>(bytes[n]) : '.';
    }
    *p = '\0';
}

void CStructLine(char* line, uint32_t address, const uint8_t* bytes, uint32_t count, uint32_t unit,
                 bool lsbFirst, bool showAddress, bool hex) {
    char* p = line;
    if (showAddress) {
        p += std::snprintf(line, kLineSize, "/*%08X*/ ", address);
    }
    for (uint32_t at = 0; at < count;) {
        const uint32_t width = count - at >= unit ? unit : 1;
        const uint64_t value = UnitValue(bytes + at, width, lsbFirst);
        const size_t room = kLineSize - static_cast<size_t>(p - line);
        // In decimal, one- and two-byte values come out unsigned, because they are widened with
        // zeros first: 0xFF prints 255. Four- and eight-byte values come out signed, so 0xFFFFFFFF
        // prints -1.
        const auto low = static_cast<uint32_t>(value);
        switch (width) {
        case 1:
            p += hex ? std::snprintf(p, room, " 0x%02X,", low)
                     : std::snprintf(p, room, " %3d,", static_cast<int32_t>(low));
            break;
        case 2:
            p += hex ? std::snprintf(p, room, " 0x%04X,", low)
                     : std::snprintf(p, room, " %5d,", static_cast<int32_t>(low));
            break;
        case 4:
            p += hex ? std::snprintf(p, room, " 0x%08X,", low)
                     : std::snprintf(p, room, " %10d,", static_cast<int32_t>(low));
            break;
        default:
            p += hex ? std::snprintf(p, room, " 0x%016" PRIX64 ",", value)
                     : std::snprintf(p, room, " %20" PRId64 ",", static_cast<int64_t>(value));
            break;
        }
        at += width;
    }
    *p = '\0';
}

// The format names the address with %X.
void AbortText(const char* format, uint32_t address) {
    char text[160];
    std::snprintf(text, sizeof text, format, address);
    TheScreen().Warning(text, "");
}

constexpr const char* kSrecordAborted =
    "Write to SRecord file aborted because there were errors encountered around address %X.";
constexpr const char* kIntelHexAborted =
    "Write to IHEX file aborted because there were errors encountered around address %X.";
constexpr const char* kImageAborted =
    "Write to Orvanta Image file aborted because there were errors encountered around address %X.";
constexpr const char* kCStructAborted =
    "Write to C Data Structure file aborted because there were errors encountered around address %X.";

} // namespace

int32_t Mem_Tool::DumpSrecord(const Mem_Tool_Data& request, Orv_Thread* worker) {
    Tool_File out(m_target, SRECORD_NAME, "Error writing to SRecord file. ");
    if (!out.HasName()) {
        return 1;
    }
    if (!out.Open(false)) {
        TheScreen().Warning("Unable to open Srecord file for writing. ", out.Name());
        return 1;
    }
    const uint64_t length = request.length;
    uint64_t remaining = length;
    uint32_t address = request.start;
    uint8_t bytes[kLineBytes];
    uint8_t faults[kLineBytes];
    char line[kSrecordLimit + 1];
    while (remaining > 0) {
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(remaining, kLineBytes));
        // A single faulty byte ends the dump before its line is written, so the file holds no
        // made-up data. The warning names the start of the line, not the byte.
        if (ReadLine(m_map, address, count, request.space, bytes, faults)) {
            AbortText(kSrecordAborted, address);
            break;
        }
        // The count field covers what follows it: four address bytes, the data and one checksum
        // byte. A full line of 16 gives 0x15.
        char* p = line + std::snprintf(line, sizeof line, "S3%02X%08X", count + 5, address);
        for (uint32_t n = 0; n < count; ++n) {
            p = PutHex(p, bytes[n]);
        }
        *p = '\0';
        // The checksum is the ones' complement of the low byte of the sum over count, address and
        // data, so the S3 is skipped. One byte 0xFF at 0x1000 sums to 06 + 10 + FF = 0x115 and
        // gives EA. The string has to be terminated before this call.
        p = PutHex(p, static_cast<uint8_t>(~Text::HexPairSum(line + 2)));
        *p = '\0';
        if (!out.Line(line)) {
            break;
        }
        remaining -= count;
        Orv_Thread::ReportProgress(worker, length - remaining, length);
        // Steps a full line even after a short one; only the last line can be short, and the loop
        // then ends.
        address += kLineBytes;
        if (Orv_Thread::IsStopRequested(worker)) {
            break;
        }
    }
    return 0;
}

int32_t Mem_Tool::DumpIntelHex(const Mem_Tool_Data& request, Orv_Thread* worker) {
    Tool_File out(m_target, IHEX_NAME, "Error writing to IHEX file. ");
    if (!out.HasName()) {
        return 1;
    }
    if (!out.Open(false)) {
        TheScreen().Warning("Unable to open Intel-Hex file for writing. ", out.Name());
        return 1;
    }
    const uint64_t length = request.length;
    uint64_t remaining = length;
    uint32_t address = request.start;
    uint8_t bytes[kHexRecordBytes];
    uint8_t faults[kHexRecordBytes];
    char line[kLineSize];
    bool ended = false;
    while (remaining > 0 && !ended) {
        // Data records carry just 16 address bits, so each 64 KB segment starts with a type 04
        // record holding the upper 16. The checksum is the two's complement of the byte sum: for
        // segment 0x0001, 02 + 04 + 01 = 7 gives F9.
        std::snprintf(line, sizeof line, ":02000004%04X", address >> 16);
        if (!out.Write("%s%02X\n", line, static_cast<uint8_t>(-Text::HexPairSum(line + 1)))) {
            break;
        }
        do {
            // A record must not cross into the next segment, where its 16-bit address would wrap.
            // At 0x1FFF8 only 8 bytes are left, so 8 are written; the address becomes 0x20000, the
            // inner loop ends and a new segment record follows.
            const uint32_t segmentLeft = 0x10000 - (address & 0xFFFF);
            const auto count = static_cast<uint32_t>(
                std::min<uint64_t>({remaining, uint64_t{segmentLeft}, uint64_t{kHexRecordBytes}}));
            if (ReadLine(m_map, address, count, request.space, bytes, faults)) {
                AbortText(kIntelHexAborted, address);
                // A break leaves only the inner loop; ended stops the outer one from starting
                // another segment.
                ended = true;
                break;
            }
            char* p = line + std::snprintf(line, sizeof line, ":%02X%04X00", count, address & 0xFFFF);
            for (uint32_t n = 0; n < count; ++n) {
                p = PutHex(p, bytes[n]);
            }
            *p = '\0';
            if (!out.Write("%s%02X\n", line, static_cast<uint8_t>(-Text::HexPairSum(line + 1)))) {
                ended = true;
                break;
            }
            address += count;
            remaining -= count;
            Orv_Thread::ReportProgress(worker, length - remaining, length);
            if (Orv_Thread::IsStopRequested(worker)) {
                ended = true;
                break;
            }
        } while (remaining > 0 && (address & 0xFFFF) != 0);
    }
    return 0;
}

int32_t Mem_Tool::DumpImage(const Mem_Tool_Data& request, Orv_Thread* worker) {
    Tool_File out(m_target, IMAGE_NAME, "Error writing to Orvanta Image file. ");
    if (!out.HasName()) {
        return 1;
    }
    if (!out.Open(request.append != 0)) {
        TheScreen().Warning("Unable to open Orvanta Image file for writing. ", out.Name());
        return 1;
    }
    const uint32_t unit = UnitBytes(request.imageWidth);
    const bool lsbFirst = request.lsbFirst != 0;
    const uint64_t length = request.length;
    uint64_t remaining = length;
    uint32_t address = request.start;
    bool sawFault = false;
    uint32_t faultAddress = 0;
    uint8_t bytes[kLineBytes];
    uint8_t faults[kLineBytes];
    char line[kLineSize];
    while (remaining > 0) {
        const uint32_t count = LineCount(remaining, address, unit);
        const bool lineFault = ReadLine(m_map, address, count, request.space, bytes, faults);
        // Keeps the first faulty byte of the whole dump. The search always finds one, because
        // ReadLine marks every byte when the map names none.
        if (lineFault && !sawFault) {
            sawFault = true;
            faultAddress = address + static_cast<uint32_t>(std::find_if(faults, faults + count,
                                                                        [](uint8_t f) { return f != 0; }) -
                                                           faults);
        }
        ImageLine(line, address, bytes, faults, count, unit, lsbFirst);
        if (!out.Line(line)) {
            break;
        }
        remaining -= count;
        Orv_Thread::ReportProgress(worker, length - remaining, length);
        address += count;
        // Tested after the line is written, so the faulty line is in the file, with dots, even
        // when imageOption1 ends the dump there. Without that option the dump goes on past faults.
        if ((lineFault && request.imageOption1 != 0) || Orv_Thread::IsStopRequested(worker)) {
            break;
        }
    }
    // imageOption2 alone decides on the warning, which comes once, after the loop.
    if (sawFault && request.imageOption2 != 0) {
        AbortText(kImageAborted, faultAddress);
    }
    return 0;
}

int32_t Mem_Tool::DumpCStruct(const Mem_Tool_Data& request, Orv_Thread* worker) {
    Tool_File out(m_target, CSTRUCT_NAME, "Error writing to C Data Structure file. ");
    if (!out.HasName()) {
        return 1;
    }
    if (!out.Open(request.append != 0)) {
        TheScreen().Warning("Unable to open C Data Structure file for writing. ", out.Name());
        return 1;
    }
    const char* spaceName = nullptr;
    bool usable = false;
    // A failed lookup, a null name and an empty name are treated alike, so the header always has
    // text for the space.
    if (m_target.vtt_GetAddressSpaceName(static_cast<int32_t>(request.space), spaceName, usable) != 0 ||
        spaceName == nullptr || spaceName[0] == '\0') {
        spaceName = "Unknown";
    }
    const uint32_t unit = UnitBytes(request.cStructWidth);
    const bool lsbFirst = request.lsbFirst != 0;
    const uint64_t length = request.length;
    // A blank line sets the new block off from what the file already held. On failure Write has
    // shown the warning, so there is nothing more to report.
    if (request.append != 0 && !out.Write("%s", "\n")) {
        return 0;
    }
    // The stop address is inclusive: start 0x1000 with length 0x20 gives 0x101F.
    if (!out.Write("/* C Data Structure File,           milo says hi*/\n/*    Address space:   %s */\n"
                   "/*    Endian ordering: %s */\n/*    Start address:   0x%04X */\n"
                   "/*    Stop  address:   0x%04X */\n/*    Total bytes:     0x%X (%d)*/\n\n",
                   spaceName, lsbFirst ? "Least significant first" : "Most significant first", request.start,
                   request.start + request.length - 1, request.length,
                   static_cast<int32_t>(request.length))) {
        return 0;
    }
    uint64_t remaining = length;
    uint32_t address = request.start;
    uint32_t printed = 0;
    bool failed = false;
    bool writeFailed = false;
    uint8_t bytes[kLineBytes];
    uint8_t faults[kLineBytes];
    char line[kLineSize];
    while (remaining > 0) {
        const uint32_t count = LineCount(remaining, address, unit);
        // Unlike the image dump, a faulty line is left out altogether, since C source has no way
        // to show a missing value.
        if (ReadLine(m_map, address, count, request.space, bytes, faults)) {
            failed = true;
            break;
        }
        CStructLine(line, address, bytes, count, unit, lsbFirst, request.cStructAddress != 0,
                    request.cStructHex != 0);
        if (!out.Line(line)) {
            writeFailed = true;
            break;
        }
        printed += count;
        remaining -= count;
        Orv_Thread::ReportProgress(worker, length - remaining, length);
        address += count;
        // A stop sets neither failed nor writeFailed, so the closing comment is still written,
        // with printed giving the bytes that reached the file's lines.
        if (Orv_Thread::IsStopRequested(worker)) {
            break;
        }
    }
    // After a memory fault the address still points at the line that could not be read, as it
    // advances only after a successful write. The closing comment is left out then, and also after
    // a write error, which has had its own warning.
    if (failed) {
        AbortText(kCStructAborted, address);
    } else if (!writeFailed) {
        out.Write(
            "\n/* C Data structure file succesfully printed */\n/* 0x%X (%d) bytes of data printed */\n",
            printed, static_cast<int32_t>(printed));
    }
    return 0;
}
