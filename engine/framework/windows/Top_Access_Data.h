#pragma once
// The live fields of a register, configuration or memory window. A field copies its descriptor when
// bound, reads its value through the target's setting access, formats it, takes or refuses each typed
// character, parses the edited text back and writes the value with a read-modify-write of its own bits.
//
// Decisions:
// - vuad_Format writes no terminator and never more than the room it is given, so a window can check
//   its text limit before every field and re-render a field in place.
// - A text the target returns is copied into the field's buffer at the read; the target's pointer is
//   not kept past the request.
// - A parse that finds no number writes nothing.

#include "common/File_Name.h"
#include "common/UInt128.h"
#include "engine/framework/windows/Reg_Win_Commands.h"
#include "engine/framework/time/Time96.h"
#include "engine/framework/windows/Universal_Access_Data.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class Setting_Access_Data;
class Top_Obj_Mgr;
class Top_Target;

class Top_Access_Data : public Universal_Access_Data {
public:
    static constexpr size_t TEXT_SIZE = 400;
    // The window command that toggles a bit field or cycles an enumeration.
    static constexpr int32_t TOGGLE_COMMAND = reg_win_command::TOGGLE;

    // The field class of a type, unbound; type 26 and types above 31 are unrecoverable.
    static std::unique_ptr<Top_Access_Data> Create(uint32_t type);
    // Created by the descriptor's type and bound.
    static std::unique_ptr<Top_Access_Data> CreateBound(const Universal_Access_Data& descriptor,
                                                        Top_Obj_Mgr& manager, int32_t targetIndex);
    // The bits of the value a type shows (four words, most significant first); unrecoverable for a type
    // outside the table.
    static UInt128 TypeMask(uint32_t type);

    Top_Access_Data();
    virtual ~Top_Access_Data();
    Top_Access_Data(const Top_Access_Data&) = delete;
    Top_Access_Data& operator=(const Top_Access_Data&) = delete;

    // True when a file change is pending, with the target and setting that hold the file.
    virtual bool vuad_GetFileRef(int32_t& targetIndex, int32_t& settingId);
    // The field's text at output, at most room characters, no terminator; the end of what was written.
    virtual char* vuad_Format(char* output, size_t room);
    // Over a field that is not available (output at its first column): its width in blanks with a '-' in
    // the middle. Nothing otherwise.
    virtual void vuad_FormatBlank(char* output);
    // Offers a typed character (1-255) or a window command; text is the window's rendered text and column
    // the caret's column in it. True when taken; commit asks the window to write the field.
    virtual bool vuad_IsValidChar(int32_t command, char* text, int32_t column, bool& commit);
    // Reads the field's characters back out of the rendered text and writes the value.
    virtual uint32_t vuad_ParseText(const char* text);
    virtual void vuad_Bind(const Universal_Access_Data& descriptor, Top_Obj_Mgr& manager,
                           int32_t targetIndex);
    // Writes the value (shifted into the field's bits) over the setting's other bits.
    virtual void vuad_WriteValue(const UInt128& value);
    // The field's bits of the setting in value; the result is its least significant word. path, when
    // given, receives the request's file name.
    virtual uint32_t vuad_ReadValue(UInt128& value, File_Name* path);
    // 0 with the code location of the field under the view's selection; 1 when the field has none.
    virtual int32_t vuad_GetLocation(uint32_t selection, uint32_t& address, Time96& time, uint8_t& found);

    // Placement in the rendered text, set by the window.
    void SetColumns(int32_t first, int32_t last) {
        m_firstColumn = first;
        m_lastColumn = last;
    }
    int32_t GetFirstColumn() const { return m_firstColumn; }
    int32_t GetLastColumn() const { return m_lastColumn; }
    int32_t GetWidth() const { return m_lastColumn - m_firstColumn + 1; }
    void SetRowPlace(int32_t row, int32_t ordinal) {
        m_row = row;
        m_ordinal = ordinal;
    }
    int32_t GetRow() const { return m_row; }
    int32_t GetOrdinal() const { return m_ordinal; }

    bool IsAvailable() const { return m_available != 0; }
    bool IsEditable() const { return m_editable != 0; }
    int32_t GetTextCount() const { return m_textCountMinusOne + 1; }
    int32_t GetTargetIndex() const { return m_targetIndex; }
    Top_Obj_Mgr* GetManager() const { return m_manager; }
    // The text of the last read (a target's text or a time text); never null.
    const char* GetLastText() const { return m_lastText; }

protected:
    Top_Target& Target() const;
    void FillRequest(Setting_Access_Data& request, int32_t direction) const;
    // Formats into a scratch text and copies at most room characters of it.
    static char* Put(char* output, size_t room, const char* text);
    // The characters of the field in the rendered text (at most its width), terminated, into buffer.
    size_t FieldText(const char* text, char* buffer, size_t size) const;
    // In place over the field's own columns of the rendered text.
    void RenderInPlace(char* text);

    int32_t m_textCountMinusOne = -1;
    uint8_t m_available = 1;
    uint8_t m_editable = 1;
    char m_text[TEXT_SIZE] = {};
    const char* m_lastText = "";

private:
    Top_Obj_Mgr* m_manager = nullptr;
    int32_t m_targetIndex = 0;
    int32_t m_firstColumn = 0;
    int32_t m_lastColumn = -1;
    int32_t m_row = 0;
    int32_t m_ordinal = 0;
};

// Hexadecimal fields: the text form of the type, hexadecimal digits typed, parsed back as hexadecimal.
class Top_Hex_Data : public Top_Access_Data {
public:
    char* vuad_Format(char* output, size_t room) override;
    bool vuad_IsValidChar(int32_t command, char* text, int32_t column, bool& commit) override;
    uint32_t vuad_ParseText(const char* text) override;
};

class U1_Data : public Top_Hex_Data {
public:
    char* vuad_Format(char* output, size_t room) override;
    bool vuad_IsValidChar(int32_t command, char* text, int32_t column, bool& commit) override;
};

// Two binary digits, high bit first.
class _2Bit_Data : public U1_Data {
public:
    char* vuad_Format(char* output, size_t room) override;
    bool vuad_IsValidChar(int32_t command, char* text, int32_t column, bool& commit) override;
    uint32_t vuad_ParseText(const char* text) override;
};

class U4_Data : public Top_Hex_Data {};
class U5_Data : public Top_Hex_Data {};
class U8_Data : public Top_Hex_Data {};
class U9_Data : public Top_Hex_Data {};
class U10_Data : public Top_Hex_Data {};
class U12_Data : public Top_Hex_Data {};
class U15_Data : public Top_Hex_Data {};
class U16_Data : public Top_Hex_Data {};
class U20_Data : public Top_Hex_Data {};
class U24_Data : public Top_Hex_Data {};
class U32_Data : public Top_Hex_Data {};
class U64_Data : public Top_Hex_Data {};
class U128_Data : public Top_Hex_Data {};

// A line address of its own: always available, written into the field rather than the target.
class Address_Data : public Top_Hex_Data {
public:
    char* vuad_Format(char* output, size_t room) override;
    void vuad_WriteValue(const UInt128& value) override;
    uint32_t vuad_ReadValue(UInt128& value, File_Name* path) override;
    uint32_t GetAddress() const { return m_address; }
    void SetAddress(uint32_t address) { m_address = address; }

private:
    uint32_t m_address = 0;
};

// One display character of the low byte.
class Char_Data : public Top_Hex_Data {
public:
    char* vuad_Format(char* output, size_t room) override;
    bool vuad_IsValidChar(int32_t command, char* text, int32_t column, bool& commit) override;
    uint32_t vuad_ParseText(const char* text) override;
};

// An enumeration: the text chosen by the value; a key or the cycle command writes a new value.
class String_Data : public Top_Hex_Data {
public:
    char* vuad_Format(char* output, size_t room) override;
    bool vuad_IsValidChar(int32_t command, char* text, int32_t column, bool& commit) override;
    uint32_t vuad_ParseText(const char* text) override;
    // The text shown for a value, or for an unavailable value.
    const char* TextFor(uint32_t value, bool available) const;
};

// "XXXX" while the target has no context address; it stays available and editable either way.
class ContextAddrData : public Top_Hex_Data {
public:
    char* vuad_Format(char* output, size_t room) override;
    int32_t vuad_GetLocation(uint32_t selection, uint32_t& address, Time96& time, uint8_t& found) override;
};

class File_Name_Data : public Top_Access_Data {
public:
    bool vuad_GetFileRef(int32_t& targetIndex, int32_t& settingId) override;
    char* vuad_Format(char* output, size_t room) override;
    bool vuad_IsValidChar(int32_t command, char* text, int32_t column, bool& commit) override;

private:
    File_Name m_file;
    uint8_t m_changed = 0;
};

// The text the target returns, or (type 31) a time text.
class Random_Data : public Top_Access_Data {
public:
    char* vuad_Format(char* output, size_t room) override;
    bool vuad_IsValidChar(int32_t command, char* text, int32_t column, bool& commit) override;
};

class Int_Data : public Top_Access_Data {
public:
    char* vuad_Format(char* output, size_t room) override;
    bool vuad_IsValidChar(int32_t command, char* text, int32_t column, bool& commit) override;
    uint32_t vuad_ParseText(const char* text) override;
};

class F64_Data : public Top_Access_Data {
public:
    char* vuad_Format(char* output, size_t room) override;
    bool vuad_IsValidChar(int32_t command, char* text, int32_t column, bool& commit) override;
};
