/*
 * Turns the text of one wave command into a tree of states and loops, then plays that tree onto
 * the pins as periods pass. The constructor does all the parsing: ParseList recurses once per
 * parenthesis, and a failure goes through Fail, whose m_error unwinds the recursion. A good parse
 * ends in Start, which puts the first state on the pins. After that the caller drives Advance,
 * with m_lines as an explicit call stack holding one line per open list.
 */
#include "engine/framework/stimulus/Tpu_Wave.h"

#include "common/Text.h"
#include "engine/framework/stimulus/Tpu_Group.h"
#include "engine/framework/stimulus/Tpu_Vector.h"

#include <cstdio>
#include <cstring>

namespace {

// Names are cut to this length before lookup, so a name and its terminator fit in a fresh name
// chunk.
constexpr size_t kMaxStateName = 64;
constexpr size_t kNameChunk = 1u << 16;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool EndsToken(char c) {
    return c == '\0' || IsSpace(c) || c == '(' || c == ')';
}

} // namespace

Tpu_Wave::Tpu_Wave(uint32_t (&pins)[4], Tpu_Vector& vector, Tpu_Wave* next, const char* text)
    : m_next(next), m_vector(vector), m_text(text ? text : "") {
    const char* p = m_text;
    while (IsSpace(*p)) {
        ++p;
    }
    size_t length = 0;
    while (p[length] && !IsSpace(p[length])) {
        ++length;
    }
    // Only the stored copy is cut to 63 characters; m_pos still skips the whole word, so parsing
    // resumes at the first state.
    const size_t kept = length < MAX_GROUP_NAME ? length : MAX_GROUP_NAME;
    std::memcpy(m_groupName, p, kept);
    m_groupName[kept] = '\0';
    m_pos = p + length;
    SkipWhite();

    m_group = m_vector.FindGroup(m_groupName);
    if (!m_group) {
        // m_pos already stands behind the group name, so BAD TEXT shows the word after it; the
        // name itself is on the WAVE COMMAND line.
        Fail("Undefined wave command name");
        return;
    }
    m_root = ParseList(0);
    if (m_error) {
        m_root = nullptr;
        m_items.clear();
        return;
    }
    Start(pins);
}

Tpu_Wave::~Tpu_Wave() = default;

void Tpu_Wave::SkipWhite() {
    while (IsSpace(*m_pos)) {
        ++m_pos;
    }
}

// Items point at each other, so their addresses must hold while the list grows; a deque keeps them
// when appending at the end, a vector would not.
Tpu_Time_State* Tpu_Wave::NewItem() {
    return &m_items.emplace_back();
}

// Copies the name into the newest chunk and opens another when the terminator would no longer fit.
// Growing m_nameChunks moves only the owning pointers, so names handed out earlier stay valid as
// long as the wave.
const char* Tpu_Wave::StoreName(const char* p, size_t length) {
    if (m_nameChunks.empty() || m_chunkUsed + length + 1 > kNameChunk) {
        m_nameChunks.push_back(std::make_unique<char[]>(kNameChunk));
        m_chunkUsed = 0;
    }
    char* name = m_nameChunks.back().get() + m_chunkUsed;
    std::memcpy(name, p, length);
    name[length] = '\0';
    m_chunkUsed += length + 1;
    return name;
}

// Reports up to 18 characters from m_pos, so callers leave m_pos on the offending text. It only
// sets m_error; the caller still has to return.
void Tpu_Wave::Fail(const char* message) {
    char bad[19] = "";
    if (m_pos) {
        size_t n = 0;
        while (n < 18 && m_pos[n] && !IsSpace(m_pos[n])) {
            bad[n] = m_pos[n];
            ++n;
        }
        bad[n] = '\0';
    }
    char detail[256];
    std::snprintf(detail, sizeof detail, "\r\nWAVE COMMAND:  %s.\r\nBAD TEXT:   %s", m_groupName, bad);
    m_vector.NotePosition(m_pos ? m_pos : m_text);
    m_vector.discard(message, detail);
    m_error = 1;
}

// Reads items up to a right parenthesis or the end of the text, each one a state name or a
// parenthesised list followed by its count. "(H 2 L 3) 4" gives one loop item of count 4 whose
// sub-list holds two states, 20 periods in all. Depth 0 to 99 allows 100 nested lists, which is
// exactly MAX_LINES, so Push needs no bound check.
Tpu_Time_State* Tpu_Wave::ParseList(int32_t depth) {
    if (depth > MAX_DEPTH) {
        Fail("The maximum test vector loop depth of 100 was exceeded.");
        return nullptr;
    }
    Tpu_Time_State* first = nullptr;
    Tpu_Time_State* last = nullptr;
    while (*m_pos && *m_pos != ')') {
        Tpu_Time_State* item = NewItem();
        (last ? last->m_next : first) = item;
        last = item;
        if (*m_pos == '(') {
            ++m_pos;
            SkipWhite();
            item->m_sub = ParseList(depth + 1);
            if (m_error) {
                return nullptr;
            }
            if (!item->m_sub) {
                // The empty sub-list has been reported.
                return nullptr;
            }
        } else {
            // Digits do not end a name: "HL 5" is state HL for 5 periods, while "HL5" is looked up
            // as one name.
            size_t length = 0;
            while (!EndsToken(m_pos[length])) {
                ++length;
            }
            const size_t kept = length < kMaxStateName ? length : kMaxStateName;
            item->m_name = StoreName(m_pos, kept);
            if (m_vector.BuildStateMasks(m_group, item->m_name, item->m_andMask, item->m_orMask) != 0) {
                Fail("Undefined state or bits/state is not equal to bits/group.");
                return nullptr;
            }
            m_pos += length;
            SkipWhite();
        }
        if (*m_pos == '*') {
            item->m_count = Tpu_Time_State::NO_COUNT;
            item->m_forever = 1;
            ++m_pos;
        } else if (*m_pos >= '0' && *m_pos <= '9') {
            // Each digit is checked before the next is added, so value stays below 2^32 and the
            // 64-bit product cannot overflow.
            uint64_t value = 0;
            const char* digit = m_pos;
            while (*digit >= '0' && *digit <= '9') {
                value = value * 10 + static_cast<uint64_t>(*digit - '0');
                // The largest count stays apart from the mark of a count without end.
                if (value >= Tpu_Time_State::NO_COUNT) {
                    Fail("The repeat count is too large; the largest is 4294967294.");
                    return nullptr;
                }
                ++digit;
            }
            m_pos = digit;
            item->m_count = static_cast<uint32_t>(value);
            item->m_forever = 0;
        } else {
            Fail("Missing loop repeat count.");
            return nullptr;
        }
        // A loop that takes no time would spin inside one step: for ever, or for its count.
        if (item->m_sub && !item->m_forever && item->m_count == 0) {
            Fail("A loop repeat count of 0 is not allowed.");
            return nullptr;
        }
        if (item->m_sub && !Tpu_Time_State::ListLastsTime(item->m_sub)) {
            Fail("A loop whose states all last no time is not allowed.");
            return nullptr;
        }
        SkipWhite();
    }
    if (!first) {
        Fail(depth > 0 ? "A loop was encountered with no states."
                       : "No state commands found in test vector.");
        return nullptr;
    }
    if (*m_pos == ')') {
        if (depth == 0) {
            Fail("A right parenthesis was encountered without a matching left parenthesis.");
            return nullptr;
        }
        ++m_pos;
        SkipWhite();
        return first;
    }
    if (depth > 0) {
        Fail("A left parenthesis was encountered without a matching right parenthesis.");
        return nullptr;
    }
    return first;
}

// ---- Playing ----------------------------------------------------------------------------------------

void Tpu_Wave::Push(const Tpu_Time_State* item) {
    Tpu_Time_Thread* parent = m_depth > 0 ? &m_lines[m_depth - 1] : nullptr;
    m_lines[m_depth++].Start(parent, item);
}

void Tpu_Wave::Start(uint32_t (&pins)[4]) {
    m_depth = 0;
    Push(m_root);
    Descend();
    m_lines[m_depth - 1].Apply(pins);
}

// Opens loops until the top line stands on a plain state. A line arriving at a loop with a spent
// count of 0 takes that loop's count first; otherwise its count is left alone.
int32_t Tpu_Wave::Descend() {
    for (;;) {
        Tpu_Time_Thread& line = m_lines[m_depth - 1];
        const Tpu_Time_State* item = line.m_item;
        if (!item->IsLoop()) {
            return 1;
        }
        if (line.m_count == 0) {
            line.m_count = item->m_count;
            line.m_forever = item->m_forever;
        }
        Push(item->m_sub);
    }
}

// Returns 1 at the end of the list and 0 after moving on. The line's count must be spent, since
// Descend loads a loop's count only over 0.
int32_t Tpu_Wave::NextItem() {
    Tpu_Time_Thread& line = m_lines[m_depth - 1];
    const Tpu_Time_State* next = line.m_item->m_next;
    if (!next) {
        return 1;
    }
    line.m_item = next;
    if (!next->IsLoop()) {
        line.m_count = next->m_count;
        line.m_forever = next->m_forever;
    } else {
        Descend();
    }
    return 0;
}

// Closes the finished list and either replays it or steps past its loop, climbing further while
// the outer lists end too. The count includes the pass just ended: a count of 3 goes 3, 2, 1, and
// the third return finds c at 1 and moves on. Returns 1 when the root list is done.
int32_t Tpu_Wave::EndLoop() {
    for (;;) {
        --m_depth;
        if (m_depth == 0) {
            return 1;
        }
        Tpu_Time_Thread& enclosing = m_lines[m_depth - 1];
        const uint32_t c = enclosing.m_count;
        // A loop without end never counts down to its last pass.
        if (!enclosing.m_forever) {
            enclosing.m_count = c - 1;
        }
        if (enclosing.m_forever || c != 1) {
            Push(enclosing.m_item->m_sub);
            Descend();
            return 0;
        }
        if (NextItem() == 0) {
            return 0;
        }
    }
}

// elapsed must not exceed RemainingCount(): the subtraction is unsigned, and only an exact 0 ends
// a state. Callers also stop once IsActive() is false.
void Tpu_Wave::Advance(uint32_t elapsed, uint32_t (&pins)[4]) {
    Tpu_Time_Thread& line = m_lines[m_depth - 1];
    line.m_count -= elapsed;
    if (line.m_count != 0) {
        return;
    }
    if (line.m_forever) {
        // Reloading the mark lets an endless state outlast 2^32 periods; the pins already show it.
        line.m_count = Tpu_Time_State::NO_COUNT;
        return;
    }
    if (NextItem() == 1 && EndLoop() == 1) {
        m_active = 0;
        m_depth = 1; // the last line stays readable; its count is spent
        return;
    }
    m_lines[m_depth - 1].Apply(pins);
}
