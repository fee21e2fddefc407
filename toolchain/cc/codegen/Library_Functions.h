#pragma once
// The library functions of the eTPU C dialect: the API table (name, id, the compile targets, whether a
// call yields a value) and the code-generation table (id and up to five instruction field values, named
// by field and value text of the instruction model). Row i of both carries the same id; a helper checks
// that when it is made and ends the process when it is not so.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace codegen {

struct Library_Api_Row {
    const char* name;
    int32_t id;
    // Bit 1 the eTPU1 target, 2 the eTPU+ target, 4 the eTPU2 target.
    int32_t targetMask;
    int32_t returnsValue;
};

// One instruction field value by the field's name and the value's text (or description).
struct Library_Field_Name {
    const char* field;
    const char* value;
};

struct Library_Code_Text {
    int32_t id;
    Library_Field_Name fields[5];
};

inline constexpr size_t LIBRARY_ROWS = 183;

const Library_Api_Row* LibraryApiRows(size_t& count);
const Library_Code_Text* LibraryCodeTexts(size_t& count);

// The value id of the field value; 0 when the instruction model has none of that field and text.
int32_t FindFieldValue(const char* field, const char* value);

// The library-function tables and their lookups, with rows a caller adds (tests) answered first.
class LibraryHelper {
public:
    static constexpr int32_t FIELD_COUNT = 5;
    // What a call of a library function sets: the compile targets it exists on and up to five instruction
    // field values, 0 ending them.
    struct Code_Row {
        int32_t id = 0;
        int32_t targetMask = 7;
        int32_t fields[FIELD_COUNT] = {};
    };

    // Over the built-in tables.
    LibraryHelper();
    // Over the tables given, which are checked row by row as the built-in ones are.
    LibraryHelper(const Library_Api_Row* api, size_t apiCount, const Library_Code_Text* code,
                  size_t codeCount);

    // The four lookups: the id of the name (32 when none); a field-value column of the id's row (-1 when
    // no row has the id); the name of the first row with the id (null when none); its returns-value
    // column (0 when none).
    int32_t LookupLibraryFunction(const char* name) const;
    int32_t LibraryFunctionField(int32_t id, int32_t column) const;
    const char* LibraryFunctionName(int32_t id) const;
    int32_t LibraryFunctionKind(int32_t id) const;

    void AddRow(const char* name, int32_t id, int32_t kind);
    void AddRow(const char* name, int32_t id, int32_t kind, int32_t targetMask,
                std::initializer_list<int32_t> fields);
    int32_t Lookup(const char* name) const { return LookupLibraryFunction(name); }
    int32_t Kind(int32_t id) const { return LibraryFunctionKind(id); }
    // The name for messages: "" when none.
    const char* Name(int32_t id) const;
    // The code row of an id; null for one without.
    const Code_Row* CodeRow(int32_t id) const;

private:
    struct Row {
        std::string name;
        int32_t id;
        int32_t kind;
        Code_Row code;
        bool hasCode;
    };
    const Library_Api_Row* m_api;
    size_t m_apiCount;
    std::vector<Code_Row> m_code;
    std::vector<Row> m_added;
};

} // namespace codegen
