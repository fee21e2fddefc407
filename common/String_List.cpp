/*
 * Keeps a chain in which the object a caller holds is the head and the data starts at its m_next;
 * an entry owns its successor, its text and its object. Insertion and removal work on the
 * predecessor of the affected place, so the head needs no special case. Texts are copied in and
 * objects cloned, and pointers handed out by lookups and iteration belong to the entry and die
 * with it. Iteration keeps no state in the list: the caller sets a position to 0 through first and
 * passes it to repeated calls, which walk again from the front.
 */
#include "common/String_List.h"

#include <cstring>

#include "common/Char_Array.h"
#include "common/String_Object.h"
#include "common/Text.h"

namespace {

// Only A to Z are folded; other bytes are taken as unsigned, so those above 127 sort after ASCII.
int Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : static_cast<unsigned char>(c);
}

// Orders "_x" before "a", as a comparison of the lower-case forms does.
int32_t CompareLowered(const char* a, const char* b) {
    // Null sorts as an empty text, ahead of the others.
    a = a ? a : "";
    b = b ? b : "";
    for (;; ++a, ++b) {
        // '_' is 95 and 'A' becomes 97, so "_x" against "A" gives -2. Folding to upper case would
        // give 95 - 65 = 30 and reverse the order.
        int diff = Lower(*a) - Lower(*b);
        if (diff != 0 || *a == 0)
            return diff;
    }
}

// A null text matches nothing, not even another null, although CompareNoCase alone would treat
// both as empty and equal.
bool SameNoCase(const char* a, const char* b) {
    return a && b && Text::CompareNoCase(a, b) == 0;
}

std::unique_ptr<String_Object> CloneOf(const String_Object* object) {
    return std::unique_ptr<String_Object>(object ? object->Clone() : nullptr);
}

} // namespace

String_List::String_List() : m_head(1) {}

String_List::String_List(const char* text, const String_Object* object)
    : m_head(0), m_text(Text::DupString(text)), m_object(CloneOf(object)) {}

String_List::~String_List() {
    // Unlinked one by one, so that a long list does not recurse once per entry.
    while (m_next) {
        std::unique_ptr<String_List> entry = std::move(m_next);
        // The successor is taken out before entry is destroyed, so the entry's own destructor
        // finds nothing left to unlink.
        m_next = std::move(entry->m_next);
    }
}

// Returns the head itself for an empty list, so appending needs no extra test.
String_List* String_List::Last() {
    String_List* entry = this;
    while (entry->m_next)
        entry = entry->m_next.get();
    return entry;
}

// previous must have a successor. That entry is freed on return, along with its text and object.
void String_List::Unlink(String_List* previous) {
    std::unique_ptr<String_List> entry = std::move(previous->m_next);
    previous->m_next = std::move(entry->m_next);
}

void String_List::add(const char* text, const String_Object* object, int32_t mode) {
    String_List* previous = nullptr;
    switch (mode) {
    case ADD_FRONT:
        previous = this;
        break;
    case ADD_BACK:
        previous = Last();
        break;
    case ADD_SORTED:
        previous = this;
        // Stops at the first entry that is not smaller, so a text equal to existing ones goes in
        // front of them. The place is right only if the list is already in this order.
        while (previous->m_next && CompareLowered(previous->m_next->text(), text) < 0)
            previous = previous->m_next.get();
        break;
    default:
        return;
    }
    auto entry = std::make_unique<String_List>(text, object);
    // The new entry must take over the rest of the chain first; assigning previous->m_next before
    // that would destroy the rest.
    entry->m_next = std::move(previous->m_next);
    previous->m_next = std::move(entry);
}

int32_t String_List::add_unique(const char* text, const Char_Array* object) {
    if (find(text, nullptr) == 0)
        return 1;
    add(text, object, ADD_BACK);
    return 0;
}

// text must not point into an entry of this list, because equal entries are freed before it is
// copied.
void String_List::add_recent(const char* text, int32_t maximum, int32_t mode) {
    String_List* previous = this;
    while (previous->m_next) {
        const char* entryText = previous->m_next->text();
        // After an unlink previous stays put, since the following entry has moved up behind it and
        // must be tested too.
        if (text && entryText && std::strcmp(entryText, text) == 0)
            Unlink(previous);
        else
            previous = previous->m_next.get();
    }
    if (maximum > 0) {
        // Leaves room for the new entry: with maximum 3 and 5 entries, n runs 5, 4, 3 and two
        // entries remain.
        for (int32_t n = count(); n >= maximum && n > 0; --n) {
            String_List* beforeLast = this;
            while (beforeLast->m_next->m_next)
                beforeLast = beforeLast->m_next.get();
            Unlink(beforeLast);
        }
    }
    add(text, nullptr, mode);
}

int32_t String_List::find(const char* text, String_Object** object) const {
    for (const String_List* entry = m_next.get(); entry; entry = entry->m_next.get()) {
        if (SameNoCase(entry->text(), text)) {
            if (object)
                *object = entry->object();
            return 0;
        }
    }
    return 1;
}

int32_t String_List::remove(const char* text) {
    for (String_List* previous = this; previous->m_next; previous = previous->m_next.get()) {
        if (SameNoCase(previous->m_next->text(), text)) {
            Unlink(previous);
            return 0;
        }
    }
    return 1;
}

int32_t String_List::remove_first() {
    if (!m_next)
        return 1;
    Unlink(this);
    return 0;
}

int32_t String_List::replace(const char* text, const char* newText) {
    for (String_List* entry = m_next.get(); entry; entry = entry->m_next.get()) {
        if (SameNoCase(entry->text(), text)) {
            entry->m_text = Text::DupString(newText);
            // The old text is already freed here, so newText must not be the text of this entry.
            entry->m_object = std::make_unique<Char_Array>(newText);
            return 0;
        }
    }
    return 1;
}

const char* String_List::first_text() const {
    return m_next ? m_next->text() : nullptr;
}

int32_t String_List::count() const {
    int32_t n = 0;
    for (const String_List* entry = m_next.get(); entry; entry = entry->m_next.get())
        ++n;
    return n;
}

void String_List::clear() {
    while (m_next)
        Unlink(this);
}

void String_List::copy(const String_List& other) {
    // Without this test, clearing would empty the source before it is read.
    if (&other == this)
        return;
    clear();
    append_list(other);
}

void String_List::append_list(const String_List& other) {
    // Appending a list to itself takes the entries it had when the call began.
    int32_t n = other.count();
    String_List* last = Last();
    const String_List* entry = other.m_next.get();
    for (int32_t i = 0; i < n; ++i, entry = entry->m_next.get()) {
        // Texts alone are carried over; the new entries have no object.
        last->m_next = std::make_unique<String_List>(entry->text(), nullptr);
        last = last->m_next.get();
    }
}

// The list must not be empty. With 3 entries, position 0 gives the first; position 3 stops at the
// third and returns 1. The position advances in either case.
int32_t String_List::Step(int32_t& position, const String_List*& entry) const {
    int32_t steps = position++;
    entry = m_next.get();
    for (int32_t i = 0; i < steps; ++i) {
        if (!entry->m_next)
            return 1;
        entry = entry->m_next.get();
    }
    return 0;
}

int32_t String_List::next(int32_t& position, const char*& text) const {
    if (!m_next) {
        text = nullptr;
        return 1;
    }
    const String_List* entry;
    int32_t result = Step(position, entry);
    text = entry->text();
    return result;
}

int32_t String_List::next_object(int32_t& position, String_Object*& object, const char** text) const {
    if (!m_next) {
        object = nullptr;
        if (text)
            *text = nullptr;
        return 1;
    }
    const String_List* entry;
    int32_t result = Step(position, entry);
    object = entry->object();
    if (text)
        *text = entry->text();
    return result;
}

int32_t String_List::next_of_two(const String_List& second, int32_t& position, const char*& text) const {
    int32_t n = count();
    if (position < n)
        return next(position, text);
    // With 2 entries here, position 2 becomes 0 in the second list and comes back as 3.
    int32_t inSecond = position - n;
    int32_t result = second.next(inSecond, text);
    position = inSecond + n;
    return result;
}

void String_List::add_trailing_slashes() {
    for (String_List* entry = m_next.get(); entry; entry = entry->m_next.get()) {
        const char* text = entry->text();
        size_t length = text ? std::strlen(text) : 0;
        // An empty folder stands for the current one; a separator would make it the root.
        if (length == 0 || text[length - 1] == '\\' || text[length - 1] == '/')
            continue;
        auto extended = std::make_unique<char[]>(length + 2);
        std::memcpy(extended.get(), text, length);
        extended[length] = '\\';
        extended[length + 1] = 0;
        // text points into the old buffer, so that is released only after its characters have been
        // copied.
        entry->m_text = std::move(extended);
    }
}
