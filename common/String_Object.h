#pragma once
// The object that a String_List entry may carry. Copying an entry copies its object, so every kind
// must be able to copy itself.

class String_Object {
public:
    virtual ~String_Object() = default;
    // A new copy, owned by the caller.
    virtual String_Object* Clone() const = 0;
};
