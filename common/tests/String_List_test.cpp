/*
 * Exercises String_List, a list of texts that can each carry a String_Object, together with the
 * object types Char_Array and FileNameAndLine. Several tests build a list through the add methods
 * and compare its whole order with a literal through Texts, which walks it by first and next. A
 * walk keeps its state in the caller's position, so first has to run before next. Objects are
 * reached through find or next_object and read with ObjectText.
 */
#include "common/String_List.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Char_Array.h"
#include "common/FileNameAndLine.h"

namespace {

std::vector<std::string> Texts(const String_List& list) {
    std::vector<std::string> out;
    int32_t position;
    list.first(position);
    const char* text = nullptr;
    // The loop runs count() times and ignores the result of next, so a count that disagrees with
    // the entries shows up as a repeated or missing text.
    for (int32_t i = 0; i < list.count(); ++i) {
        list.next(position, text);
        out.push_back(text ? text : "(null)");
    }
    return out;
}

using V = std::vector<std::string>;

const char* ObjectText(const String_Object* object) {
    // dynamic_cast gives null both for a null object and for one of another type, so a null result
    // covers these as well as a Char_Array without text.
    auto* chars = dynamic_cast<const Char_Array*>(object);
    return chars ? chars->text() : nullptr;
}

TEST(StringList, AddModes) {
    String_List sorted;
    for (const char* t : {"b", "A", "c"})
        sorted.add(t, nullptr, String_List::ADD_SORTED);
    EXPECT_EQ(Texts(sorted), (V{"A", "b", "c"}));
    // Sorting compares lower-case forms: "_" (0x5F) sorts before every letter.
    sorted.add("_x", nullptr, String_List::ADD_SORTED);
    // "B" and "b" have the same lower-case form, and the newcomer goes in front of its equal,
    // which gives A, B, b.
    sorted.add("B", nullptr, String_List::ADD_SORTED);
    EXPECT_EQ(Texts(sorted), (V{"_x", "A", "B", "b", "c"}));

    String_List list;
    list.add("middle", nullptr, String_List::ADD_BACK);
    list.add("front", nullptr, String_List::ADD_FRONT);
    list.add_back("back", String_List::ADD_BACK);
    list.add("none", nullptr, 3);
    list.add("none", nullptr, -1);
    EXPECT_EQ(Texts(list), (V{"front", "middle", "back"}));
    EXPECT_STREQ(list.first_text(), "front");
}

TEST(StringList, EntriesOwnClonesOfTheirObjects) {
    String_List list;
    {
        // The object lives only in this block. The lookups below run after it is destroyed, so the
        // list must hold clones and not this pointer.
        Char_Array given("replacement");
        list.add("X", &given, String_List::ADD_BACK);
        list.add("Y", &given, String_List::ADD_SORTED);
    }
    String_Object* object = nullptr;
    ASSERT_EQ(list.find("x", &object), 0);
    EXPECT_STREQ(ObjectText(object), "replacement");
    String_Object* other = nullptr;
    ASSERT_EQ(list.find("Y", &other), 0);
    EXPECT_NE(object, other);
    EXPECT_EQ(list.find("z", &object), 1);
    EXPECT_EQ(list.find("X", nullptr), 0);
    list.add("no object", nullptr, String_List::ADD_BACK);
    // The bogus address 1 marks the variable as unset: find must overwrite it with null for an
    // entry that has no object.
    object = reinterpret_cast<String_Object*>(1);
    EXPECT_EQ(list.find("NO OBJECT", &object), 0);
    EXPECT_EQ(object, nullptr);
}

TEST(StringList, AddUnique) {
    String_List list;
    Char_Array value("1");
    EXPECT_EQ(list.add_unique("Name", &value), 0);
    // The match ignores case, so "NAME" counts as present; the call returns 1 and the first
    // spelling "Name" stays.
    EXPECT_EQ(list.add_unique("NAME", &value), 1);
    EXPECT_EQ(list.add_unique("other", nullptr), 0);
    EXPECT_EQ(Texts(list), (V{"Name", "other"}));
    String_Object* object = nullptr;
    list.find("name", &object);
    EXPECT_STREQ(ObjectText(object), "1");
}

TEST(StringList, AddRecent) {
    String_List list;
    for (int i = 0; i < 10; ++i)
        list.add_back(std::to_string(i).c_str(), String_List::ADD_BACK);
    list.add_recent("new", 10, String_List::ADD_FRONT);
    EXPECT_EQ(Texts(list), (V{"new", "0", "1", "2", "3", "4", "5", "6", "7", "8"}));
    // An entry equal to the text moves to the front instead of trimming.
    list.add_recent("5", 10, String_List::ADD_FRONT);
    EXPECT_EQ(Texts(list), (V{"5", "new", "0", "1", "2", "3", "4", "6", "7", "8"}));

    // Adding "a" at the back removes both exact "a" entries and leaves A, b, a. With a maximum of
    // 2 the list is then cut from the back to one entry, "A", before "c" goes in front.
    String_List dups;
    for (const char* t : {"a", "A", "b", "a"})
        dups.add_back(t, String_List::ADD_BACK);
    dups.add_recent("a", 0, String_List::ADD_BACK); // exact matches only; no maximum
    EXPECT_EQ(Texts(dups), (V{"A", "b", "a"}));
    dups.add_recent("c", 2, String_List::ADD_FRONT); // trims below the maximum first
    EXPECT_EQ(Texts(dups), (V{"c", "A"}));
}

TEST(StringList, RemoveReplaceClear) {
    String_List list;
    for (const char* t : {"one", "Two", "three", "two"})
        list.add_back(t, String_List::ADD_BACK);
    EXPECT_EQ(list.remove("TWO"), 0);
    EXPECT_EQ(Texts(list), (V{"one", "three", "two"}));
    EXPECT_EQ(list.remove("four"), 1);
    EXPECT_EQ(list.replace("THREE", "3"), 0);
    EXPECT_EQ(list.replace("missing", "x"), 1);
    String_Object* object = nullptr;
    // After replace the entry carries a Char_Array with the new text, so the object follows the
    // text.
    ASSERT_EQ(list.find("3", &object), 0);
    EXPECT_STREQ(ObjectText(object), "3");
    EXPECT_EQ(list.remove_first(), 0);
    EXPECT_EQ(Texts(list), (V{"3", "two"}));
    EXPECT_EQ(list.count(), 2);
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.first_text(), nullptr);
    EXPECT_EQ(list.remove_first(), 1);
}

TEST(StringList, CopyAndAppendTakeTextsOnly) {
    String_List source;
    Char_Array value("v");
    source.add("a", &value, String_List::ADD_BACK);
    source.add("b", &value, String_List::ADD_BACK);
    String_List copy;
    copy.add_back("old", String_List::ADD_BACK);
    copy.copy(source);
    EXPECT_EQ(Texts(copy), (V{"a", "b"}));
    String_Object* object = reinterpret_cast<String_Object*>(1);
    copy.find("a", &object);
    EXPECT_EQ(object, nullptr);
    copy.append_list(source);
    EXPECT_EQ(Texts(copy), (V{"a", "b", "a", "b"}));
    // Appending a list to itself has to stop at the original end; following the entries it adds
    // would never finish. Four texts become eight.
    copy.append_list(copy);
    EXPECT_EQ(copy.count(), 8);
    // Copying a list onto itself must keep its entries, which clearing the target first would
    // destroy.
    copy.copy(copy);
    EXPECT_EQ(copy.count(), 8);
}

TEST(StringList, Iteration) {
    String_List list;
    int32_t position = 7;
    const char* text = "x";
    list.first(position);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(list.next(position, text), 1); // empty
    list.add_back("first", String_List::ADD_BACK);
    list.add_back("second", String_List::ADD_BACK);
    list.first(position);
    EXPECT_EQ(list.next(position, text), 0);
    EXPECT_STREQ(text, "first");
    EXPECT_EQ(list.next(position, text), 0);
    EXPECT_STREQ(text, "second");
    // A call past the end returns 1 and leaves text at the last value, so a loop must go by the
    // result and not by text.
    EXPECT_EQ(list.next(position, text), 1);
    EXPECT_STREQ(text, "second");

    String_List withObjects;
    Char_Array value("obj");
    withObjects.add("t", &value, String_List::ADD_BACK);
    String_Object* object = nullptr;
    const char* objectText = nullptr;
    withObjects.first(position);
    EXPECT_EQ(withObjects.next_object(position, object, &objectText), 0);
    EXPECT_STREQ(ObjectText(object), "obj");
    EXPECT_STREQ(objectText, "t");
    EXPECT_EQ(withObjects.next_object(position, object, nullptr), 1);
}

TEST(StringList, IterationOverTwoLists) {
    String_List a, b, empty;
    a.add_back("a1", String_List::ADD_BACK);
    a.add_back("a2", String_List::ADD_BACK);
    b.add_back("b1", String_List::ADD_BACK);
    std::vector<std::string> seen;
    int32_t position;
    a.first(position);
    const char* text = nullptr;
    // One position serves both lists: after the two texts of a, the walk goes on into b.
    while (a.next_of_two(b, position, text) == 0)
        seen.push_back(text);
    EXPECT_EQ(seen, (V{"a1", "a2", "b1"}));
    EXPECT_STREQ(text, "b1");

    seen.clear();
    empty.first(position);
    while (empty.next_of_two(b, position, text) == 0)
        seen.push_back(text);
    EXPECT_EQ(seen, (V{"b1"}));
    a.first(position);
    position = 2;
    EXPECT_EQ(a.next_of_two(empty, position, text), 1);
}

TEST(StringList, TrailingSlashes) {
    String_List list;
    for (const char* t : {"C:\\src", "lib\\", "inc/", ""})
        list.add_back(t, String_List::ADD_BACK);
    list.add_trailing_slashes();
    EXPECT_EQ(Texts(list), (V{"C:\\src\\", "lib\\", "inc/", ""}));
}

TEST(StringList, LongListIsFreedWithoutDeepRecursion) {
    auto list = std::make_unique<String_List>();
    // With one stack frame per entry, freeing 300000 entries could exhaust the stack, so the
    // destructor has to work without nesting that deep.
    for (int i = 0; i < 300000; ++i)
        list->add("x", nullptr, String_List::ADD_FRONT);
    EXPECT_EQ(list->count(), 300000);
    list.reset();
}

TEST(StringObjects, CharArrayAndFileNameAndLineClone) {
    Char_Array none(nullptr);
    EXPECT_EQ(none.text(), nullptr);
    std::unique_ptr<String_Object> noneCopy(none.Clone());
    EXPECT_EQ(ObjectText(noneCopy.get()), nullptr);

    File_Name path;
    path.set("C:\\src\\main.c");
    FileNameAndLine at(path, 12);
    std::unique_ptr<String_Object> copy(at.Clone());
    File_Name out;
    int32_t line = -1;
    ASSERT_EQ(static_cast<FileNameAndLine*>(copy.get())->get(out, line), 0);
    EXPECT_STREQ(out.path(), "C:\\src\\main.c");
    EXPECT_EQ(line, 12);

    File_Name empty;
    // get fails for an empty file name and for a negative line number.
    EXPECT_EQ(FileNameAndLine(empty, 3).get(out, line), 1);
    EXPECT_EQ(FileNameAndLine(path, -1).get(out, line), 1);
}

} // namespace
