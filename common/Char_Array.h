#pragma once
// A text carried by a String_List entry, such as a macro's replacement text.

#include <memory>

#include "common/String_Object.h"

class Char_Array : public String_Object {
public:
    // A null text stays null.
    explicit Char_Array(const char* text);
    ~Char_Array() override;
    String_Object* Clone() const override;

    const char* text() const { return m_text.get(); }

private:
    std::unique_ptr<char[]> m_text;
};
