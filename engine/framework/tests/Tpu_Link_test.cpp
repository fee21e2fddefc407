// The indexed name lists of a test-vector file against the plain sorted list they stand for: the same
// order and the same first match ignoring case, through insertions, exact and case-variant
// duplicates, replacements and removals.

#include "engine/framework/stimulus/Tpu_Link.h"

#include "common/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The list as a plain walk keeps it: before the first name not smaller, first match in list order.
class Plain_List {
public:
    // Order is by byte value and so depends on case, while Index() ignores case. A new name goes
    // ahead of an equal one, so the latest duplicate is found first.
    void Insert(const std::string& name, int id) {
        size_t at = 0;
        while (at < m_items.size() && std::strcmp(m_items[at].name.c_str(), name.c_str()) < 0)
            ++at;
        m_items.insert(m_items.begin() + long(at), {name, id});
    }
    int Find(const std::string& name) const {
        const size_t at = Index(name);
        return at < m_items.size() ? m_items[at].id : 0;
    }
    // Gives the entry straight after the first match, whatever its name. After the first five
    // inserts below the ids stand as 2, 4, 5, 3, 1, so "b" matches "B" with id 4 and the answer is
    // 5, an "a".
    int FindNext(const std::string& name) const {
        const size_t at = Index(name);
        return at + 1 < m_items.size() ? m_items[at + 1].id : 0;
    }
    bool Remove(const std::string& name) {
        const size_t at = Index(name);
        if (at >= m_items.size())
            return false;
        m_items.erase(m_items.begin() + long(at));
        return true;
    }
    std::vector<int> Order() const {
        std::vector<int> ids;
        for (const auto& item : m_items)
            ids.push_back(item.id);
        return ids;
    }

private:
    struct Item {
        std::string name;
        int id;
    };
    // Returns the size of the list when nothing matches, which the callers test for.
    size_t Index(const std::string& name) const {
        size_t at = 0;
        while (at < m_items.size() && Text::CompareNoCase(m_items[at].name.c_str(), name.c_str()) != 0)
            ++at;
        return at;
    }
    std::vector<Item> m_items;
};

struct Tagged : Tpu_Link {
    Tagged(const std::string& name, int tag) : Tpu_Link(name.c_str()), id(tag) {}
    int id;
};

// 0 stands for no entry, so tags have to start at 1. The cast needs every link in these lists to
// be a Tagged.
int IdOf(const Tpu_Link* link) {
    return link ? static_cast<const Tagged*>(link)->id : 0;
}

std::vector<int> Order(const Tpu_Link_List& list) {
    std::vector<int> ids;
    for (const Tpu_Link* link = list.First(); link; link = link->GetNext())
        ids.push_back(IdOf(link));
    return ids;
}

enum Op { INSERT, REPLACE, REMOVE };
struct Step {
    Op op;
    const char* name;
};

} // namespace

TEST(Tpu_Link_List, AnswersAsThePlainListDoes) {
    // REPLACE is what a vector file's command does: remove the first match, then insert.
    const Step steps[] = {
        {INSERT, "b"},    {INSERT, "A"},   {INSERT, "a"},   {INSERT, "B"},       {INSERT, "a"},
        {INSERT, "_x"},   {INSERT, "Z"},   {INSERT, "ab"},  {INSERT, "AB"},      {INSERT, "aB"},
        {INSERT, "a~"},   {INSERT, "[q]"}, {REPLACE, "ab"}, {REPLACE, "St1"},    {REPLACE, "st1"},
        {REPLACE, "ST1"}, {REMOVE, "A"},   {REMOVE, "a"},   {REMOVE, "missing"}, {INSERT, "a"},
        {REPLACE, "Ab"},  {REMOVE, "b"},   {INSERT, "b"},   {REMOVE, "AB"},      {REMOVE, "ab"},
        {REMOVE, "ab"},   {REPLACE, "_X"}, {INSERT, "zz"},  {REMOVE, "Z"},       {REMOVE, "zZ"},
    };
    // '[' and '_' lie between the upper-case and lower-case letters in ASCII, so their place shows
    // which order the list uses. '[' and '{' differ by 0x20 just as 'A' and 'a' do, but are not
    // case variants.
    const char* queries[] = {"a",   "A", "b",  "B",  "ab", "aB",  "Ab",  "AB",  "_x", "_X",     "st1",
                             "St1", "z", "zz", "a~", "A~", "[q]", "[Q]", "{q}", "",   "missing"};
    Tpu_Link_List list;
    Plain_List plain;
    int id = 0;
    for (const Step& step : steps) {
        const std::string name = step.name;
        if (step.op == REMOVE) {
            EXPECT_EQ(list.Remove(step.name) == 0, plain.Remove(name)) << name;
        } else {
            if (step.op == REPLACE) {
                EXPECT_EQ(list.Remove(step.name) == 0, plain.Remove(name)) << name;
            }
            ++id;
            list.InsertSorted(new Tagged(name, id));
            plain.Insert(name, id);
        }
        // Fatal, since once the orders differ, every later step and query would fail as well.
        ASSERT_EQ(Order(list), plain.Order()) << "after " << name;
        for (const char* q : queries) {
            EXPECT_EQ(IdOf(list.Find(q)), plain.Find(q)) << q << " after " << name;
            EXPECT_EQ(IdOf(list.FindNext(q)), plain.FindNext(q)) << q << " after " << name;
        }
    }
}

TEST(Tpu_Link_List, UnlinkTakesOnlyItsOwnEntries) {
    Tpu_Link_List list, other;
    auto* a = new Tagged("a", 1);
    auto* b = new Tagged("b", 2);
    auto* stranger = new Tagged("a", 3);
    list.InsertSorted(a);
    list.InsertSorted(b);
    other.InsertSorted(stranger);
    // The entry is looked for by its address, not its name: this list has an "a" too, and it must
    // stay.
    EXPECT_EQ(list.Unlink(stranger), -1);
    EXPECT_EQ(Order(list), (std::vector<int>{1, 2}));
    EXPECT_EQ(list.Unlink(a), 0);
    // Unlink hands the entry back alive. That makes it legal to pass `a` again here, to be
    // refused, and to insert it once more below.
    EXPECT_EQ(list.Unlink(a), -1);
    EXPECT_EQ(Order(list), (std::vector<int>{2}));
    EXPECT_EQ(list.Find("A"), nullptr);
    // Back in, it takes its place again.
    list.InsertSorted(a);
    EXPECT_EQ(Order(list), (std::vector<int>{1, 2}));
    EXPECT_EQ(list.Find("A"), a);
}
