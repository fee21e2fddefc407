#pragma once
// What the eTPU disassembly text needs from its caller: a way to name branch destinations, and a bounded
// text cursor for the field text routines. The simulator's disassembler adapts its line record to the
// lookup; the tool chain's listings adapt their own label tables; a null lookup names every destination
// "addr_0x...".

#include <cstddef>
#include <cstdint>

class ETpuLabelLookup {
public:
    // True when some label names the byte address.
    virtual bool HasLabel(uint32_t address) const = 0;
    // 0 with the first label of the address copied into at most size - 1 characters (demangled when asked);
    // 1 when there is none or it cannot be copied.
    virtual int32_t FindLabel(uint32_t address, char* text, size_t size, bool demangle) const = 0;
    // True when every branch destination is to print as "<dst>", so that code compares independently
    // of where it lies.
    virtual bool PlaceholderDestinations() const { return false; }

protected:
    ~ETpuLabelLookup() = default;
};

// Names from a user's executable (labels, RAM symbols) are cut to this many characters in the
// disassembly text, so that no instruction line outgrows the line buffers of its callers.
constexpr size_t kETpuMaxNameLength = 100;

// The callers' line buffers: 1024 characters hold every line that the text routines can build.
constexpr size_t kETpuDisAsmLineSize = 1024;
constexpr int32_t kETpuDisAsmMaxLines = 8;

// Entry-table types of DisAsmEntryWord.
enum ETpuEntryTableType : int32_t {
    ETT_STANDARD = 0,
    ETT_ALTERNATE = 1,
    ETT_UNKNOWN = 2,
};

// snprintf for the disassembly text: the same text and result for every format, with %s, %c, %d, %u, %x,
// %X and %% (a 0 flag without a width allowed) written by hand, since every instruction line is made of
// them; any other directive, and a null string, go to snprintf itself.
[[gnu::format(printf, 3, 4)]] int ETpuFormatText(char* buffer, size_t size, const char* format, ...);

// Appends formatted text to a caller's buffer, never past its end; a cut is remembered, so that a caller
// that must not lose text can tell.
class ETpuTextCursor {
public:
    ETpuTextCursor(char* text, size_t size) : m_text(text), m_size(size) { Clear(); }

    void Clear() {
        m_length = 0;
        m_cut = false;
        if (m_size != 0) {
            m_text[0] = '\0';
        }
    }
    [[gnu::format(printf, 2, 3)]] void Append(const char* format, ...);
    void AppendText(const char* text);
    const char* Text() const { return m_text; }
    char* Data() { return m_text; }
    size_t Length() const { return m_length; }
    size_t Size() const { return m_size; }
    bool WasCut() const { return m_cut; }
    // Rewrites the character at a position already written (the item separators).
    void Replace(size_t position, char c) {
        if (position < m_length) {
            m_text[position] = c;
        }
    }

private:
    char* m_text;
    size_t m_size;
    size_t m_length = 0;
    bool m_cut = false;
};
