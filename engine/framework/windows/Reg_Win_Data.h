#pragma once
// The text of a register, configuration or memory window: a template whose '%' pairs are replaced by
// the texts of live window fields, one field per descriptor, and the key commands of the window turned
// into caret movement, in-place editing and writes to the target.
//
// Template: lines separated by "\n"; a field is '%', placeholder characters, '%' ("%%" for an empty
// placeholder); the n-th pair belongs to the n-th descriptor, so the template holds no literal '%'.
// The placeholder only pictures the width: a field takes as many columns as its text.

#include "engine/framework/time/Time96.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class Top_Access_Data;
class Top_Obj_Mgr;
class Universal_Access_Data;

class Reg_Win_Data {
public:
    // Texts are rendered into a buffer of this many characters; a text that comes within three of it is
    // refused before anything is written past it.
    static constexpr size_t RENDER_BUFFER_SIZE = 100000;
    static constexpr size_t RENDER_LIMIT = RENDER_BUFFER_SIZE - 3;

    // One field per descriptor, bound to the manager's target; the template must hold exactly one '%'
    // pair per descriptor (unrecoverable error otherwise, as for a descriptor of unknown type).
    Reg_Win_Data(Top_Obj_Mgr& manager, int32_t targetIndex, const Universal_Access_Data* const* descriptors,
                 int32_t count, const char* windowTemplate, int32_t cacheArgument);
    virtual ~Reg_Win_Data();
    Reg_Win_Data(const Reg_Win_Data&) = delete;
    Reg_Win_Data& operator=(const Reg_Win_Data&) = delete;

    // 0 when the command (reg_win_command, or a typed character) was handled, 1 otherwise.
    virtual int32_t vrwd_DoCommand(int32_t command);
    // The template with every field's text in place; the text stays valid until the next render.
    virtual const char* vrwd_Render();
    // Keeps the selection on a field.
    virtual void vrwd_ClampSelection();

    // The caret: the selected field's first column plus the caret offset.
    int32_t GetCaretColumn() const;
    // Column and row of the caret in the rendered text, and whether the selected field can be edited.
    void GetCaretPos(int32_t& column, int32_t& row, bool& editable) const;
    // The selected field in the rendered text: its start column and row and its width.
    const char* GetFieldPos(int32_t& column, int32_t& row, int32_t& width) const;
    // Selects the field at or after the offset of the rendered text (the one before it unless snap is
    // set, when the offset falls between two fields).
    void SelectAtOffset(int32_t offset, bool snap);
    // The same by column and row, after leaving the field; true when the selection or caret changed.
    bool SelectAtPos(int32_t column, int32_t row, bool snap);
    // The channel of every field: 0-31, or 32 for the channel being serviced.
    void SetChannel(uint32_t channel);
    // True once after a field wrote its value (the windows then refresh).
    bool TakeValueWritten();
    // The selected field's pending file change: its target and setting.
    bool GetSelectedFile(int32_t& targetIndex, int32_t& settingId);
    // The code location of the selected field, for the view's selection.
    int32_t GetSelectedLocation(uint32_t selection, uint32_t& address, Time96& time, uint8_t& found);

    int32_t GetFieldCount() const { return m_count; }
    int32_t GetSelectedIndex() const { return m_selected; }
    int32_t GetCaretOffset() const { return m_caret; }
    void SetSelection(int32_t index, int32_t caret) {
        m_selected = index;
        m_caret = caret;
    }
    Top_Access_Data& GetField(int32_t index) const { return *m_fields[static_cast<size_t>(index)]; }
    const char* GetText() const { return m_text; }
    const char* GetTemplate() const { return m_template; }
    int32_t GetCacheArgument() const { return m_cacheArgument; }
    bool IsEdited() const { return m_edited != 0; }

protected:
    // No fields yet: the memory lines make their descriptors first and then call BuildFields.
    Reg_Win_Data(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t cacheArgument);
    // The fields of the descriptors, bound and placed by the template (the memory lines rebuild theirs).
    void BuildFields(const Universal_Access_Data* const* descriptors, int32_t count,
                     const char* windowTemplate);
    void DestroyFields();
    Top_Obj_Mgr& GetManager() const { return m_manager; }
    int32_t GetTargetIndex() const { return m_targetIndex; }
    // Room for a whole text; the rendered text lives here once rendered.
    char* RenderBuffer();
    // Ends a render whose text has length characters.
    void SetRendered(size_t length);
    // Unrecoverable when a text of length characters would reach the render limit.
    static void CheckRenderRoom(size_t length);
    int32_t FieldWidth(int32_t index) const;

    uint8_t m_lineUpRequest = 0;
    uint8_t m_lineDownRequest = 0;

private:
    // Moves by the field's forward step with the caret at 0; past the end: the last field's last character.
    void StepForward();
    // Moves by the field's back step with the caret on the new field's last character.
    void StepBack();
    void FieldAbove();
    void FieldBelow();
    void WriteEditedField(int32_t index);
    // SelectAtOffset; false when no field is at or after the offset.
    bool FindAtOffset(int32_t offset, bool snap);

    Top_Obj_Mgr& m_manager;
    int32_t m_targetIndex;
    std::unique_ptr<std::unique_ptr<Top_Access_Data>[]> m_fields;
    uint8_t m_edited = 0;
    uint8_t m_valueWritten = 0;
    int32_t m_count = 0;
    int32_t m_selected = 0;
    int32_t m_caret = 0;
    char* m_text;
    std::unique_ptr<char[]> m_buffer;
    size_t m_textLength = 0;
    const char* m_template;
    int32_t m_cacheArgument;
};
