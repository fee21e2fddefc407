#pragma once
// The answers of the fit part of a join test: whether the sub-instructions of a list, combined, fit with
// the opcode group they would join. A pass that tries the same pairs of opcodes again and again along
// its walks asks each distinct pair once.
//
// The answer is kept under the contents of both sides (each opcode's state, the numbers of its slots and
// their labels), which is all that combining and fitting read, so an edit of the chain never makes an
// answer stale: an edited opcode simply has another key.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class Atom;
class AtomStack;

class Join_Fit_Memo {
public:
    // Fits as Atom::IsJoinAble's last step decides it: the list's atoms combined and fitted with first's
    // group. atoms are the list's, oldest first, each an opcode atom with its opcode.
    bool Fits(const AtomStack& list, const std::vector<Atom*>& atoms, const Atom* first);

    // The key of a group is made once while the same group is asked about: the caller says when the
    // group it asks about may have changed.
    void ForgetGroup() { m_group = nullptr; }
    // Until set again, the key of the list asked about is kept in (or, when not empty, taken from) the
    // caller's string: a caller that knows the list unchanged since asks with the same string.
    void KeepListKey(std::string* key) { m_listKey = key; }

    // A number for the group that starts at first, the same for every group of the same contents and
    // register reads and writes: all that the join tests read of the group they would join.
    uint32_t GroupId(const Atom* first);

    size_t Size() const { return m_answers.size(); }

private:
    // The key of first's group (the atoms the group's combination reads) and of the list's opcodes.
    void MakeKey(const std::vector<Atom*>& list, const Atom* first);

    const Atom* m_group = nullptr;
    std::string* m_listKey = nullptr;
    std::string m_groupKey;
    std::string m_key; // kept to reuse its buffer
    std::unordered_map<std::string, bool> m_answers;
    std::unordered_map<std::string, uint32_t> m_groupIds;
};
