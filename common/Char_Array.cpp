/*
 * Holds a duplicated text; Clone passes it through the constructor again, so null stays null.
 */
#include "common/Char_Array.h"

#include "common/Text.h"

Char_Array::Char_Array(const char* text) {
    if (text)
        m_text = Text::DupString(text);
}

Char_Array::~Char_Array() = default;

String_Object* Char_Array::Clone() const {
    return new Char_Array(m_text.get());
}
