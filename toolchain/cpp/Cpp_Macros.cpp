/*
 * Keeps macro definitions in an owning list and finds the newest one of a name through an
 * open-addressed hash table. Predefine and Define build a record, let Store copy its tokens and
 * match them to the parameters, and hand it to Insert, which links it in front of the name's older
 * definition. Undefine unlinks the newest record and uncovers the one below it, but frees nothing,
 * so pointers to records and their names hold as long as the table does.
 */
#include "toolchain/cpp/Cpp_Macros.h"

#include <cstdio>
#include <cstring>

#include "toolchain/cpp/Cpp_Lexer.h"
#include "toolchain/cpp/Cpp_Reporter.h"

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Copies the tokens' texts into one block the macro owns.
void Store(Cpp_Macro& m, const std::vector<Cpp_Token>& tokens) {
    size_t total = 0;
    for (const Cpp_Token& t : tokens)
        total += t.len;
    // The texts stand back to back with no terminator between them, so a reader must go by len.
    m.storage = std::make_unique<char[]>(total + 1);
    char* p = m.storage.get();
    m.repl.reserve(tokens.size());
    for (const Cpp_Token& t : tokens) {
        Cpp_Token copy = t;
        std::memcpy(p, t.text, t.len);
        copy.text = p;
        // The white space before a token is not copied into the block, so the copy must not keep a
        // pointer to it.
        copy.ws = nullptr;
        copy.wsLen = 0;
        copy.flags = t.flags & CPP_FLAG_SPACE_AFTER;
        p += t.len;
        m.repl.push_back(copy);
        if (t.code == CPP_HASHHASH)
            m.hasPaste = true;
    }
    // The parameters must be set before this runs. With parameters a and b, the list "b + a" gives
    // {1, -1, 0}; the first match wins.
    m.paramOf.assign(m.repl.size(), -1);
    for (size_t i = 0; i < m.repl.size(); ++i) {
        if (m.repl[i].kind != CPP_KIND_IDENT)
            continue;
        for (size_t k = 0; k < m.params.size(); ++k)
            if (m.params[k] == m.repl[i].view()) {
                m.paramOf[i] = static_cast<int16_t>(k);
                break;
            }
    }
}

std::unique_ptr<Cpp_Macro> Builtin(const char* name, const char* value, uint8_t dynamic) {
    auto m = std::make_unique<Cpp_Macro>();
    m->name = name;
    m->hash = CppHash(name, m->name.size());
    m->predefined = true;
    m->dynamic = dynamic;
    Cpp_Token t;
    t.text = value;
    t.len = static_cast<uint32_t>(std::strlen(value));
    // A leading quote alone decides between string and number. The value may be a local buffer,
    // since Store copies it.
    t.kind = value[0] == '"' ? CPP_KIND_STRING : CPP_KIND_NUMBER;
    t.code = value[0] == '"' ? CPP_STRING : CPP_PP_NUMBER;
    Store(*m, {t});
    return m;
}

} // namespace

Cpp_Macros::Cpp_Macros() {
    // The size has to be a power of two because Lookup masks with size minus one; Grow keeps it so
    // by doubling.
    m_slots.assign(1024, Slot{0, nullptr, nullptr});
}

Cpp_Macros::~Cpp_Macros() = default;

void Cpp_Macros::Predefine(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                           int32_t second) {
    char date[32];
    char time[32];
    // A month outside 1 to 12 becomes "Jan", which keeps the index within kMonths.
    const char* monthName = month >= 1 && month <= 12 ? kMonths[month - 1] : "Jan";
    // The quotes belong to the token's text, and Builtin needs the first one to class it as a
    // string.
    std::snprintf(date, sizeof date, "\"%s %02d %04d\"", monthName, static_cast<int>(day),
                  static_cast<int>(year));
    std::snprintf(time, sizeof time, "\"%02d:%02d:%02d\"", static_cast<int>(hour), static_cast<int>(minute),
                  static_cast<int>(second));
    Insert(Builtin("__STDC__", "1", CPP_DYNAMIC_NONE));
    Insert(Builtin("__STDC_HOSTED__", "0", CPP_DYNAMIC_NONE));
    Insert(Builtin("__STDC_VERSION__", "199901L", CPP_DYNAMIC_NONE));
    Insert(Builtin("__DATE__", date, CPP_DYNAMIC_NONE));
    Insert(Builtin("__TIME__", time, CPP_DYNAMIC_NONE));
    // List does not print the stored texts of these two; their dynamic mark makes it ask for the
    // current value.
    Insert(Builtin("__FILE__", "\"unknown file\"", CPP_DYNAMIC_FILE));
    Insert(Builtin("__LINE__", "0", CPP_DYNAMIC_LINE));
}

Cpp_Macros::Slot* Cpp_Macros::Lookup(const char* name, uint32_t len, uint32_t hash) const {
    const size_t mask = m_slots.size() - 1;
    // Linear probing ends at the name or at a slot never used, and Insert leaves at least half the
    // slots free, so it does end. A slot keeps its name after its last definition is gone;
    // clearing it would cut off names stored further along the probe.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& s = m_slots[i];
        if (!s.name)
            return const_cast<Slot*>(&s);
        if (s.hash == hash && s.name->size() == len && std::memcmp(s.name->data(), name, len) == 0)
            return const_cast<Slot*>(&s);
    }
}

Cpp_Macro* Cpp_Macros::Find(const char* name, uint32_t len, uint32_t hash) const {
    const Slot* s = Lookup(name, len, hash);
    // A slot can have a name and a null newest after Undefine, so both kinds of absence give null.
    return s->name ? s->newest : nullptr;
}

void Cpp_Macros::Grow() {
    std::vector<Slot> old;
    // Lookup works on m_slots, so the new empty table must be in place before the old entries are
    // put back by their stored hashes.
    old.swap(m_slots);
    m_slots.assign(old.size() * 2, Slot{0, nullptr, nullptr});
    for (const Slot& s : old)
        if (s.name)
            *Lookup(s.name->data(), static_cast<uint32_t>(s.name->size()), s.hash) = s;
}

void Cpp_Macros::Insert(std::unique_ptr<Cpp_Macro> macro) {
    // With 1024 slots the 513th name doubles the table, as 513 * 2 exceeds 1024. This comes before
    // Lookup because growing would leave the slot pointer dangling.
    if ((m_used + 1) * 2 > m_slots.size())
        Grow();
    Slot* s = Lookup(macro->name.data(), static_cast<uint32_t>(macro->name.size()), macro->hash);
    if (!macro->name.empty()) {
        const size_t len = macro->name.size();
        // Bits are set and never cleared, so an undefined name can still pass MayBeDefined. "FOO"
        // sets bit 3 of entry 6, since 'F' is 70 and 70 & 63 is 6.
        m_shapes[static_cast<uint8_t>(macro->name[0]) & 63] |= uint64_t{1} << (len < 63 ? len : 63);
    }
    if (!s->name) {
        // This points into the first record of the name, which m_all never drops.
        s->name = &macro->name;
        s->hash = macro->hash;
        ++m_used;
    }
    macro->older = s->newest;
    s->newest = macro.get();
    m_all.push_back(std::move(macro));
}

void Cpp_Macros::Define(std::string_view name, bool functionLike, const std::vector<std::string>& params,
                        const std::vector<Cpp_Token>& tokens, Cpp_Reporter& reporter) {
    const std::string text(name);
    if (text == "defined") {
        reporter.Report(142, CPP_SEV_ERROR, 0, nullptr, "cannot re-define the 'defined' keyword");
        return;
    }
    if (Cpp_Macro* old = Find(name)) {
        if (old->predefined) {
            reporter.Report(143, CPP_SEV_ERROR, 0, nullptr, "cannot re-define predefined macro '%s'",
                            text.c_str());
            return;
        }
        bool same =
            old->functionLike == functionLike && old->params == params && old->repl.size() == tokens.size();
        // Only spellings are compared, so a difference in spacing alone still counts as the same
        // definition.
        for (size_t i = 0; same && i < tokens.size(); ++i)
            same = old->repl[i].view() == tokens[i].view();
        if (same)
            return;
        // The error does not stop the definition: the new record is still inserted and hides the
        // old one.
        reporter.Report(143, CPP_SEV_ERROR, 0, nullptr, "invalid re-definition of macro '%s'", text.c_str());
    }
    auto m = std::make_unique<Cpp_Macro>();
    m->name = text;
    m->hash = CppHash(text.data(), text.size());
    m->functionLike = functionLike;
    m->params = params;
    Store(*m, tokens);
    if (functionLike) {
        // A # in last place is caught before paramOf is read past its end. With parameter x, "# x"
        // passes and "# y" is reported.
        for (size_t i = 0; i < m->repl.size(); ++i)
            if (m->repl[i].code == CPP_HASH && (i + 1 >= m->repl.size() || m->paramOf[i + 1] < 0))
                reporter.Report(
                    150, CPP_SEV_ERROR, 0, nullptr,
                    "function-like macro argument must follow the # operator in the replacement list");
    }
    if (!m->repl.empty() && (m->repl.front().code == CPP_HASHHASH || m->repl.back().code == CPP_HASHHASH))
        reporter.Report(151, CPP_SEV_ERROR, 0, nullptr,
                        "the ## operator cannot be first or last in the replacement list");
    Insert(std::move(m));
}

void Cpp_Macros::Undefine(std::string_view name, Cpp_Reporter& reporter) {
    Slot* s = Lookup(name.data(), static_cast<uint32_t>(name.size()), CppHash(name.data(), name.size()));
    if (!s->name || !s->newest)
        return;
    Cpp_Macro* m = s->newest;
    if (m->predefined) {
        reporter.Report(143, CPP_SEV_ERROR, 0, nullptr, "cannot undefine predefined macro '%s'",
                        m->name.c_str());
        return;
    }
    // The record stays allocated: an expansion in progress may still read its tokens.
    m->alive = false;
    // An older definition, if there is one, becomes visible again.
    s->newest = m->older;
}

std::string Cpp_Macros::List(const Cpp_Dynamic_Values& values, size_t limit) const {
    std::vector<const Cpp_Macro*> alive;
    for (const auto& m : m_all)
        if (m->alive)
            alive.push_back(m.get());
    // Five live records and a limit of 2 start at index 3. The comparison keeps the unsigned
    // subtraction from wrapping.
    size_t first = alive.size() > limit ? alive.size() - limit : 0;
    std::string out;
    for (size_t i = first; i < alive.size(); ++i) {
        const Cpp_Macro& m = *alive[i];
        out += m.name;
        out += '=';
        if (m.dynamic == CPP_DYNAMIC_FILE) {
            out += values.FileValue();
        } else if (m.dynamic == CPP_DYNAMIC_LINE) {
            out += std::to_string(values.LineValue());
        } else {
            for (const Cpp_Token& t : m.repl) {
                out.append(t.text, t.len);
                if (t.space_after())
                    out += ' ';
            }
        }
        out += '\n';
    }
    return out;
}
