#pragma once
// A singly linked list of owned texts, each entry optionally carrying an owned String_Object: search
// folders, recent-file lists, build defines, script and source file lists. The head and the entries
// are objects of this one class; the head holds no text.
//
// Lookups ignore case (Text::CompareNoCase); the sorted insertion orders by the lower-case forms, as
// the standard case-insensitive comparison does. Iteration positions are kept by the caller.

#include <cstdint>
#include <memory>

class Char_Array;
class String_Object;

class String_List {
public:
    enum Add_Mode : int32_t { ADD_FRONT = 0, ADD_BACK = 1, ADD_SORTED = 2 };

    String_List();
    // An entry: a copy of text (none for null) and a clone of object (none for null).
    String_List(const char* text, const String_Object* object);
    virtual ~String_List();
    String_List(const String_List&) = delete;
    String_List& operator=(const String_List&) = delete;

    // Modes other than those of Add_Mode add nothing.
    void add(const char* text, const String_Object* object, int32_t mode);
    void add_back(const char* text, int32_t mode) { add(text, nullptr, mode); }
    // 1 when an entry with the text exists already.
    int32_t add_unique(const char* text, const Char_Array* object);
    // Drops every entry equal to text (exactly) and, while maximum > 0, trims the list below maximum
    // from the end before adding text.
    void add_recent(const char* text, int32_t maximum, int32_t mode);

    // 0 and the entry's object (may be null), or 1 when no entry has the text; object may be null.
    int32_t find(const char* text, String_Object** object) const;
    int32_t remove(const char* text);
    int32_t remove_first();
    // The entry's text becomes newText and its object a Char_Array of newText.
    int32_t replace(const char* text, const char* newText);

    const char* first_text() const;
    int32_t count() const;
    void clear();
    void copy(const String_List& other);
    void append_list(const String_List& other);

    void first(int32_t& position) const { position = 0; }
    // Yields the entry at position and advances it; 1 at the end, with the last entry's text (or null
    // when the list is empty).
    int32_t next(int32_t& position, const char*& text) const;
    int32_t next_object(int32_t& position, String_Object*& object, const char** text) const;
    // This list, then the second.
    int32_t next_of_two(const String_List& second, int32_t& position, const char*& text) const;

    void add_trailing_slashes();

    // Of an entry.
    const char* text() const { return m_text.get(); }
    String_Object* object() const { return m_object.get(); }

private:
    // Finds the entry reached from the first by position steps; 1 when the list ended first.
    int32_t Step(int32_t& position, const String_List*& entry) const;
    String_List* Last();
    // Removes the entry that follows previous.
    void Unlink(String_List* previous);

    uint8_t m_head;
    std::unique_ptr<String_List> m_next;
    std::unique_ptr<char[]> m_text;
    std::unique_ptr<String_Object> m_object;
};
