/*
 * Holds the state behind one disassembled line, and the labels and destination marks that outlast
 * it. SetRange allocates one byte per address, AddDestinationLabel sets the byte of a branch
 * target, and IsDestination reads it back. Labels live apart from that map in a sorted chain, so
 * they can also name addresses outside the range. LabelAt is the one search through the chain;
 * HasLabel and FindLabel build on it.
 */
#include "engine/framework/trace/Dis_Asm_Data.h"

#include "common/Text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

Dis_Asm_Data::Dis_Asm_Data() {
    // The text array has no initializer, so without this the texts would be read before they are
    // terminated.
    ClearTexts();
}

Dis_Asm_Data::~Dis_Asm_Data() {
    FreeLabels();
    m_rangeMap.reset();
    m_rangeStart = NO_RANGE;
    m_rangeEnd = NO_RANGE;
}

void Dis_Asm_Data::FreeLabels() {
    // One by one: a chain of a million labels must not free itself recursively.
    std::unique_ptr<LabelList> label = std::move(m_labels);
    while (label) {
        // The successor is released from the node before the node is deleted, so each deletion
        // finds an empty next.
        label = std::move(label->next);
    }
}

void Dis_Asm_Data::ClearTexts() {
    for (char* text : texts) {
        text[0] = '\0';
    }
}

void Dis_Asm_Data::SetText(int32_t index, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(texts[index], TEXT_SIZE, format, args);
    va_end(args);
}

int32_t Dis_Asm_Data::SetRange(uint32_t start, uint32_t count) {
    // The last test keeps start + count from wrapping: start 0xFFFFFFF0 accepts a count of 0x0F
    // but refuses 0x10.
    if (m_rangeMap || count < 1 || count > MAX_RANGE || start > 0xFFFFFFFFu - count) {
        return 1;
    }
    m_rangeMap = std::make_unique<uint8_t[]>(count);
    m_rangeStart = start;
    m_rangeEnd = start + count;
    return 0;
}

bool Dis_Asm_Data::IsDestination(uint32_t address) const {
    return m_rangeMap && address >= m_rangeStart && address < m_rangeEnd &&
           m_rangeMap[address - m_rangeStart];
}

int32_t Dis_Asm_Data::AddLabel(uint32_t address, const char* text) {
    auto label = std::make_unique<LabelList>();
    label->address = address;
    const char* source = text != nullptr ? text : "";
    const size_t length = std::strlen(source);
    label->text = std::make_unique<char[]>(length + 1);
    std::memcpy(label->text.get(), source, length + 1);
    std::unique_ptr<LabelList>* place = &m_labels;
    // Walking the links rather than the nodes lets the head and the middle share one insertion.
    // The strict comparison stops before an equal address.
    while (*place && (*place)->address < address) {
        place = &(*place)->next;
    }
    // The rest of the chain must move into the new node first; overwriting the link earlier would
    // delete it.
    label->next = std::move(*place);
    *place = std::move(label);
    return 0;
}

int32_t Dis_Asm_Data::AddDestinationLabel(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%03X", address);
    // The label is added even when the address is outside the range; a result of 1 only means that
    // no byte was marked.
    AddLabel(address, text);
    if (!m_rangeMap || address < m_rangeStart || address >= m_rangeEnd) {
        return 1;
    }
    m_rangeMap[address - m_rangeStart] = 1;
    return 0;
}

const char* Dis_Asm_Data::LabelAt(uint32_t address) const {
    for (const LabelList* label = m_labels.get(); label && label->address <= address;
         label = label->next.get()) {
        if (label->address == address) {
            return label->text.get();
        }
    }
    return nullptr;
}

bool Dis_Asm_Data::HasLabel(uint32_t address) const {
    return LabelAt(address) != nullptr;
}

int32_t Dis_Asm_Data::FindLabel(uint32_t address, char* text, size_t length, bool demangle) const {
    if (text == nullptr || length == 0) {
        return 1;
    }
    const char* label = LabelAt(address);
    if (label == nullptr) {
        // snprintf returns the length it needed without the terminator: address 0x1C gives the 10
        // characters "Addr_0x01C", so length must be at least 11.
        if (std::snprintf(text, length, "Addr_0x%03X", address) >= static_cast<int>(length)) {
            text[0] = '\0';
            return 1;
        }
        return 0;
    }
    if (demangle) {
        const size_t size = std::strlen(label) + 1;
        auto scope = std::make_unique<char[]>(size);
        auto rest = std::make_unique<char[]>(size);
        // When demangling fails, control falls through to the label as stored.
        if (Text::DemangleName(label, scope.get(), rest.get(), size, false) == 0) {
            std::snprintf(text, length, "%s::%s", scope.get(), rest.get());
            return 0;
        }
    }
    std::snprintf(text, length, "%s", label);
    return 0;
}

void Dis_Asm_Data::FillNotAvailable() {
    SetText(T_TEXT, "- Not Available -");
    SetText(T_BYTES, "****");
    SetText(T_MODE, "??");
    SetText(T_SYMBOLS, "free-running, non-preemtive update mode");
}

void Dis_Asm_Data::SetUnsupportedColumns() {
    SetText(T_TEXT, "Unsupported");
    SetText(T_ADDRESS, "Address");
    SetText(T_BYTES, "Bytes");
    SetText(T_MODE, "Mode");
    SetText(T_SYMBOLS, "Symbols");
    // A nonzero step ends the opcode, so a loop over the range moves on two bytes.
    step = 2;
    size = 2;
}
