/*
 * Produces the title and text lines of a channel's frame window. Each call works out the channel
 * from the view and looks the target up again, so only the title text is kept between calls. For
 * the lines, the target resolves the channel to a frame address, a function and a symbol list; a
 * heading comes first, then the symbols with their values read relative to that frame.
 */
#include "engine/framework/views/ContextFrame.h"

#include "common/Flat_Static_File.h"
#include "common/Text.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/views/LocalVariables.h"
#include "engine/framework/views/View_Lines.h"

#include <cstdio>

namespace {

constexpr int32_t kSymbolRoom = 512;
constexpr int32_t kNameColumn = 40;
constexpr size_t kNameSize = 512;

} // namespace

const char* ContextFrame::vtp_GetTitle(const Partner_View& view) {
    const int32_t channel = ChannelOf(view);
    // Room for the rest of the title beside the longest name.
    char name[TITLE_SIZE - 40] = {};
    Top_Target* target = GetManager().GetTarget(GetTargetIndex());
    // A missing target, a failed lookup and an empty name all fall back to the number, such as
    // "Channel 5".
    if (!target || target->vtt_GetPinName(channel, name, sizeof name) != 0 || name[0] == '\0') {
        std::snprintf(name, sizeof name, "Channel %d", channel);
    }
    std::snprintf(m_title, sizeof m_title, " Channel Frame:    %s @ %d", name, channel);
    return m_title;
}

int32_t ContextFrame::vtp_GetLines(const Partner_View& view, Flat_Static_File& lines, int32_t first,
                                   int32_t last) {
    using view_lines::Put;
    lines.OpenWriteableLines(last - first + 1, LocalVariables::LINE_WIDTH);
    Top_Target* target = GetManager().GetTarget(GetTargetIndex());
    uint32_t frame = 0;
    int32_t function = 0;
    Symbol* symbols[kSymbolRoom];
    Symbol* functionSymbol = nullptr;
    ScopeBlock* scope = nullptr;
    int32_t count = 0;
    if (!target || target->FindContextSymbols(ChannelOf(view), frame, function, symbols, functionSymbol, scope,
                                              count, kSymbolRoom, -1) != 0) {
        // The message fills every requested line, so it shows wherever the window is scrolled.
        for (int32_t j = first; j <= last; ++j) {
            Put(lines, first, last, j,
                "Un-initialized or invalid channel function number or channel frame base address");
        }
        return 0;
    }
    const char* name = functionSymbol && functionSymbol->m_name ? functionSymbol->m_name : "UNKNOWN";
    char scopePart[kNameSize];
    char rest[kNameSize];
    // A mangled name yields its class part for the heading; if demangling fails, the raw name is
    // shown as a function.
    if (Text::IsMangled(name) && Text::DemangleName(name, scopePart, rest, sizeof scopePart, true) == 0) {
        Put(lines, first, last, 0, "ETPU class %s [cfsr 0x%x] channel context @ 0x%03X", scopePart,
            static_cast<uint32_t>(function), frame);
    } else {
        Put(lines, first, last, 0, "ETPU function %s [0x%x] channel context @ 0x%03X", name,
            static_cast<uint32_t>(function), frame);
    }
    int32_t j = 1;
    for (int32_t i = 0; i < count && j <= last; ++i) {
        Symbol* symbol = symbols[i];
        if (symbol->m_role == SYMBOL_ROLE_ENTRY_TABLE) {
            continue;
        }
        const char* shown = symbol->m_name ? symbol->m_name : "";
        if (Text::IsMangled(shown) && Text::DemangleName(shown, scopePart, rest, sizeof scopePart, true) == 0) {
            shown = rest;
        }
        if (!symbol->m_type) {
            // The name is both padded and cut to 40 characters, which keeps the equals signs
            // aligned.
            Put(lines, first, last, j++, "%-*.*s= Invalid", kNameColumn, kNameColumn, shown);
            continue;
        }
        // The symbol's location is an offset from the channel frame: frame 0x100 and location 8
        // give address 0x108.
        LocalVariables::output_symbol_data(
            &lines, nullptr, 0, 0, j, first, last, shown, symbol, symbol->m_type,
            frame + static_cast<uint32_t>(symbol->m_location), 0, -1, 0, 0, 2, 10, target->GetTranslator(), 0,
            nullptr, target->GetMemMap(), *target, 5, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
            nullptr, 0, nullptr);
    }
    return 0;
}
