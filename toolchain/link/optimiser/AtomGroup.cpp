/*
 * Chooses a run of atoms from the linker's chain for reports and counts, and keeps plain linked
 * lists of atom pointers. A group first numbers the whole chain, so that an atom's groupIndex is
 * its position in m_entries. A constructor then marks seed atoms, by following execution paths or
 * by scanning the chain, and Close turns the marks into one unbroken range that CountOpcodes and
 * IsMember read. The stacks own their nodes but not the atoms, and count live nodes in one global.
 */
#include "toolchain/link/optimiser/AtomGroup.h"

#include <algorithm>

#include "common/Screen.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Optimizer.h"

bool g_atomGroupExists = false;
int32_t g_liveStackNodes = 0;

namespace {

[[noreturn]] void Fatal(const char* text) {
    LinkFatalEnd(LINK_FATAL_INTERNAL, text);
}

bool IsCallPath(int32_t type) {
    return type == EP_CALL || type == EP_COND_CALL || type == EP_DISPATCH_CALL;
}

} // namespace

void AtomGroup::Number(const Optimizer& optimizer) {
    // The positions are stored in the atoms themselves, so a second group would renumber atoms
    // that the first still looks up.
    if (g_atomGroupExists)
        Fatal("Only one instance of AtomGroup() can be instantiated at a time");
    g_atomGroupExists = true;
    int32_t index = 0;
    for (Atom* a = optimizer.First(); a; a = a->next) {
        a->groupIndex = index++;
        m_entries.push_back({a, 0, 0});
    }
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].atom->groupIndex != static_cast<int32_t>(i))
            Fatal("Bad Ordering");
}

AtomGroup::AtomGroup(const Optimizer& optimizer, int32_t whichBuild) {
    Number(optimizer);
    if (m_entries.empty())
        return;
    Atom* upper = m_entries.back().atom;
    if (whichBuild == 1) {
        const Atom* handler = nullptr;
        // When several atoms match, the last in the chain wins.
        for (const Entry& e : m_entries)
            if (e.atom->CompareLabelName("_Error_handler_entry"))
                handler = e.atom;
        // A link without the error-handler library has no handler: the whole chain is its own code.
        if (handler) {
            // The cut falls before the unit that holds the handler: with its unit tag at index 40,
            // upper is atom 39. A unit tag at index 0 leaves nothing before it, hence the null.
            const Atom* unit = handler;
            while (unit && !unit->IsTagOf(AT_NEW_UNIT))
                unit = unit->prev;
            if (unit && unit->prev)
                upper = unit->prev;
            else if (unit)
                upper = nullptr;
        }
    }
    // Marking the two ends is enough, since Close fills what lies between.
    m_entries.front().member = 1;
    if (upper)
        Mark(upper);
    else
        m_entries.front().member = 0;
    Close();
}

AtomGroup::AtomGroup(const Optimizer& optimizer, Atom* atom) {
    Number(optimizer);
    if (atom->IsThreadOrCFuncStart()) {
        Mark(atom);
        Mark(optimizer.GetThreadsFirstTagMem(atom));
        FollowCode(atom);
    } else if (atom->IsTagOf(AT_SOURCE_FILE_BREAK)) {
        Mark(atom);
        for (Atom* a = atom->next; a && !a->IsTagOf(AT_SOURCE_FILE_BREAK); a = a->next)
            Mark(a);
    } else {
        Fatal("Class AtomGroup::AtomGroup()'s constructor built with a non-thread, non-c-func, "
              "non-source-break "
              "atom");
    }
    Close();
}

AtomGroup::~AtomGroup() {
    g_atomGroupExists = false;
}

void AtomGroup::FollowCode(Atom* start) {
    // A call's successor in the chain stands in for its callee; a kept path leads to its own destination.
    std::vector<const ExePath*> kept;
    for (Atom* at = start; at;) {
        Atom* visit = nullptr;
        for (const ExePath* p = at->OutPaths(); p; p = p->next) {
            // Following a return would pull the callers' code into the group.
            if (p->pathType == EP_RETURN)
                continue;
            Atom* to = IsCallPath(p->pathType) ? p->from->next : p->to;
            if (to == nullptr || Marked(to))
                continue;
            if (visit == nullptr)
                visit = to;
            else
                kept.push_back(p);
        }
        while (visit == nullptr && !kept.empty()) {
            // Another route may have marked this destination since the path was kept, so it is
            // tested again. Marking before each visit is what ends the walk on loops.
            Atom* to = kept.back()->to;
            kept.pop_back();
            if (!Marked(to))
                visit = to;
        }
        if (visit)
            Mark(visit);
        at = visit;
    }
}

void AtomGroup::Close() {
    const int32_t n = static_cast<int32_t>(m_entries.size());
    int32_t lo = -1;
    int32_t hi = -1;
    for (int32_t i = 0; i < n; ++i)
        if (m_entries[static_cast<size_t>(i)].member) {
            if (lo < 0)
                lo = i;
            hi = i;
        }
    if (lo < 0)
        return;
    auto at = [&](int32_t i) { return m_entries[static_cast<size_t>(i)].atom; };
    // When the last member lies inside a function, the range grows to that function's end tag,
    // unless a thread starts within the function.
    if (hi + 1 < n - 1) {
        const Atom* up = at(hi);
        while (up && !up->IsTagOf(AT_FUNCTION_START) && !up->IsTagOf(AT_FUNCTION_END))
            up = up->prev;
        const Atom* down = at(hi);
        while (down && !down->IsTagOf(AT_FUNCTION_START) && !down->IsTagOf(AT_FUNCTION_END))
            down = down->next;
        if (up && down && up->IsTagOf(AT_FUNCTION_START) && down->IsTagOf(AT_FUNCTION_END)) {
            bool thread = false;
            for (const Atom* a = up; a != down; a = a->next)
                thread = thread || a->IsThreadStart();
            if (!thread)
                hi = std::max(hi, down->groupIndex);
        }
    }
    // Closing tags right behind the range join it, but this loop stops short of the chain's last
    // atom: with 10 atoms, hi gets no further than 8.
    while (hi + 1 < n - 1 && (at(hi + 1)->IsTagOf(AT_FUNCTION_END) || at(hi + 1)->IsTagOf(AT_BREAKABLE)))
        ++hi;
    // Atoms between the ends become members even if no path reached them: marks at 3, 7 and 12
    // give 3 to 12.
    for (int32_t i = lo; i <= hi; ++i)
        m_entries[static_cast<size_t>(i)].member = 1;
}

int32_t AtomGroup::CountOpcodes() const {
    int32_t count = 0;
    for (const Entry& e : m_entries)
        if (e.member && e.atom->IsFullOpcode())
            ++count;
    return count;
}

bool AtomGroup::IsMember(const Atom* atom) const {
    const size_t i = static_cast<size_t>(atom->groupIndex);
    // Comparing the pointer too rejects an atom that was not numbered, whose default index 0 would
    // otherwise match the first entry.
    return i < m_entries.size() && m_entries[i].atom == atom && m_entries[i].member != 0;
}

// ------------------------------------------------------------------------------------------------

void AtomStack::Clear() {
    Atom* ignored = nullptr;
    while (Pop(ignored) == 0) {
    }
}

void AtomStack::Push(Atom* atom) {
    m_top = new Node{atom, m_top};
    ++g_liveStackNodes;
}

void AtomStack::PushUnique(Atom* atom) {
    for (const Node* n = m_top; n; n = n->next)
        if (n->atom == atom)
            return;
    Push(atom);
}

// Returns 1 and leaves atom untouched when the list is empty. After pushing A, B, C it yields C,
// or A with fifo set.
int32_t AtomStack::Pop(Atom*& atom) {
    if (m_top == nullptr)
        return 1;
    // Pointing at the link rather than the node lets the same code unlink the head or the tail.
    Node** take = &m_top;
    if (m_fifo)
        while ((*take)->next)
            take = &(*take)->next;
    Node* node = *take;
    *take = node->next;
    atom = node->atom;
    delete node;
    --g_liveStackNodes;
    return 0;
}

std::vector<Atom*> AtomStack::OldestFirst() const {
    std::vector<Atom*> atoms;
    for (const Node* n = m_top; n; n = n->next)
        atoms.push_back(n->atom);
    // The links run from newest to oldest, whatever the fifo setting.
    std::reverse(atoms.begin(), atoms.end());
    return atoms;
}
