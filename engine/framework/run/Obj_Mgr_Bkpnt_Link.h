#pragma once
// What the object manager needs of the breakpoint manager.

#include "engine/scripting/Project_Section.h"

#include <cstdint>

class Obj_Mgr_Bkpnt_Link {
public:
    virtual ~Obj_Mgr_Bkpnt_Link() = default;
    virtual void AddStepOutBkpnt(int32_t target, int32_t address) = 0;
    // A breakpoint at the return address of a call that a step over passes; with the release flag
    // its hit ends the step.
    virtual void AddStepOverBkpnt(int32_t /*target*/, int32_t /*address*/, bool /*release*/) {}
    // The user breakpoint at the address is passed once, so that a run from it does not stop there at once.
    virtual void MarkHitAt(int32_t /*target*/, int32_t /*address*/) {}
    // 1 when no suppressed breakpoint of the target is left at the address.
    virtual int32_t ReleaseHits(int32_t /*target*/, int32_t /*address*/) { return 1; }
    // A stop at a breakpoint; 0 when one was handled.
    virtual int32_t HandleBreak(int32_t /*target*/, int32_t /*address*/) { return 1; }
    // Puts the target's breakpoint opcodes into its memory while it runs.
    virtual void InsertBkpntOpcodes(int32_t /*target*/) {}
    // Takes the target's breakpoint opcodes out of its memory (a stopped target shows its own code).
    virtual void RemoveBkpntOpcodes(int32_t /*target*/) {}
    // True when an enabled breaking entry of the target sits at the address.
    virtual bool IsEnabledBkpntAt(int32_t /*target*/, uint32_t /*address*/) { return false; }
    // 0 and the opcode a breakpoint opcode replaced at the address, with whether the breakpoint sits at
    // exactly that address (word-aligned families also match the word holding it); 1 when none did.
    virtual int32_t GetSavedOpcode(int32_t /*target*/, uint32_t /*address*/, uint32_t& /*opcode*/,
                                   bool& exact) {
        exact = false;
        return 1;
    }
    int32_t GetSavedOpcode(int32_t target, uint32_t address, uint32_t& opcode) {
        bool exact = false;
        return GetSavedOpcode(target, address, opcode, exact);
    }
    // The target's breakpoints that do not outlive a stop.
    virtual void RemoveTempBkpnts(int32_t target) = 0;
    // The breakpoints that do not outlive a reset (run to line or address, step out, step over).
    virtual void RemoveOnReset() = 0;
    // Places the remaining breakpoints again.
    virtual void Rebuild() = 0;

    // What a code load and the source views ask; the breakpoint manager fills them.
    virtual void RemoveActionTags(int32_t /*target*/) {}
    virtual void RemoveUserBkpnts(int32_t /*target*/) {}
    virtual void RemoveScriptResumeBkpnts(int32_t /*target*/) {}
    virtual void RemoveScriptBkpnts(int32_t /*target*/) {}
    // 0 when the command comments of the target's source files were taken.
    virtual int32_t ScanSourceTags(int32_t /*target*/) { return 0; }
    virtual void GetBkpntsAtAddress(int32_t /*target*/, uint32_t /*address*/, bool& atAddress, bool& atLine) {
        atAddress = atLine = false;
    }
    virtual void GetBkpntsAtLine(int32_t /*target*/, int32_t /*partnerSlot*/, int32_t /*line*/,
                                 bool& atAddress, bool& atLine) {
        atAddress = atLine = false;
    }
    virtual int32_t ToggleAddressBkpnt(int32_t /*target*/, uint32_t /*address*/) { return 1; }
    virtual int32_t ToggleSourceLineBkpnt(int32_t /*target*/, int32_t /*partnerSlot*/, int32_t /*line*/) {
        return 1;
    }
    // The memory map's clear: the target's assembly breakpoints on addresses without a source line.
    virtual void ClearAddressBkpnts(int32_t /*target*/) {}
    virtual void AddGotoAsmBkpnt(int32_t /*target*/, uint32_t /*address*/) {}
    virtual void AddGotoSourceBkpnt(int32_t /*target*/, int32_t /*partnerSlot*/, int32_t /*line*/) {}
    // What a script asks: a script breakpoint of the partner (by registry slot) on a script line; the
    // toggle of one (0 done); and the end of an at_code_tag_ex wait whose timeout ran out, which drops the
    // target's code-tag breakpoints with its breakpoints suspended meanwhile.
    virtual bool IsScriptBkpnt(int32_t /*partnerSlot*/, int32_t /*line*/) { return false; }
    virtual int32_t ToggleScriptBkpnt(int32_t /*target*/, int32_t /*partnerSlot*/, int32_t /*line*/) {
        return 1;
    }
    virtual void RemoveCodeTagBkpnts(int32_t target) { RemoveScriptResumeBkpnts(target); }
    // The BKPNT_MGR section.
    virtual void SaveSettings(Project_Section_Writer& writer) = 0;
    virtual int32_t RestoreSettings(Project_Section_Reader& reader) = 0;
    // The section inside a target's own section: its breakpoints belong to that target.
    virtual int32_t RestoreSettings(Project_Section_Reader& reader, int32_t /*target*/) {
        return RestoreSettings(reader);
    }
};
