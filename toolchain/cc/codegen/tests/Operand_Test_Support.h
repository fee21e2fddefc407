/*
 * Lets a test run the code generator's operand code and compare the outcome as a list of short
 * strings. Recording_Access writes each call it receives as a "// call" line into the object text
 * that also takes the emitted instructions, so line order alone gives the sequence. Trace takes
 * that text apart again: call and error lines are read directly, the rest goes through Eao_Reader,
 * and both streams are merged by line number. Operand_Test connects the recorder to a visitor,
 * sets up operands and busy registers, and reads back the trace, messages and registers. The
 * prefix written by Note and the one Trace looks for must stay the same.
 */
#pragma once
// What the tests of register requests and operand code share: stand-ins for memory access, frames,
// emitters, fields and conditions that write each call with its arguments into the object text and do
// what the test gives, and the object read back as one trace of those calls, the register moves
// (cracked from their words), other instructions, symbol records and "ERROR: " lines, in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/cc/codegen/Access_Services.h"
#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/tests/Codegen_Test_Support.h"

namespace codegen_test {

// The three ids tested here get fixed names; any other id, negative ones included, goes to
// codegen::RegisterName without a range check.
inline std::string RegName(int32_t id) {
    return id == codegen::reg::CHAN_BASE     ? "chanbase"
           : id == codegen::reg::ENGINE_BASE ? "enginebase"
           : id == codegen::reg::ZERO        ? "zero"
                                             : codegen::RegisterName(id);
}

// A null or unnamed symbol becomes "-", so the words after it keep their place in the expected
// text.
inline std::string Sym(const Symbol* s) {
    return s && s->m_name ? s->m_name : "-";
}

// An operand in the calls' text: its memory class, register and offset.
inline std::string Op(const CodeGenOperand& o) {
    // Optional parts appear only when set, so a bitOffset of 0 reads the same as none.
    // bitPositionReg is compared with >= 0 because 0 is itself a register id; a negative value
    // means there is none. A plain operand at offset 4 ends in "offset 4]".
    return "[class " + std::to_string(o.memoryClass) + " reg " + RegName(o.reg) + " offset " +
           std::to_string(o.offset) + (o.postIncrement ? " post-increment" : "") +
           (o.preDecrement ? " pre-decrement" : "") +
           (o.bitOffset ? " bit " + std::to_string(o.bitOffset) : "") +
           (o.bitPositionReg >= 0 ? " bit " + RegName(o.bitPositionReg) : "") + "]";
}

// Each override that changes its operand writes its note first, so the trace shows the operand as
// the caller passed it. The node argument is never recorded.
class Recording_Access : public codegen::Access_Services {
public:
    void LoadFromMemory(G& g, int32_t size, CodeGenOperand& o, IntermediateNode*, int32_t offset, bool member,
                        bool element, bool indexFirst) override {
        Note(g, "LoadFromMemory " + Sym(o.symbol) + " size " + std::to_string(size) + " " + Op(o) + " at " +
                    std::to_string(offset) + Marks(member, element) + (indexFirst ? " index-first" : ""));
        // Must follow the note: Loaded overwrites o.reg, and the text has to show the register
        // that came in.
        Loaded(g, o);
    }
    // The stores only record. They change neither operand and claim or free no register.
    void StoreToMemory(G& g, CodeGenOperand& d, CodeGenOperand& v, IntermediateNode*, int32_t offset,
                       int32_t size, bool zero, bool member, bool element) override {
        Note(g, "StoreToMemory " + Sym(d.symbol) + " " + Op(d) + " value " + RegName(v.reg) + " at " +
                    std::to_string(offset) + " size " + std::to_string(size) + (zero ? " zero" : "") +
                    Marks(member, element));
    }
    void LoadFrameVariable(G& g, int32_t size, CodeGenOperand& o, IntermediateNode*, int32_t offset,
                           bool member, bool element) override {
        Note(g, "LoadFrameVariable " + Sym(o.symbol) + " size " + std::to_string(size) + " " + Op(o) +
                    " at " + std::to_string(offset) + Marks(member, element));
        Loaded(g, o);
    }
    void StoreFrameVariable(G& g, int32_t size, CodeGenOperand& d, CodeGenOperand& v, IntermediateNode*,
                            int32_t offset, bool member, bool element, bool zero) override {
        Note(g, "StoreFrameVariable " + Sym(d.symbol) + " size " + std::to_string(size) + " " + Op(d) +
                    " value " + RegName(v.reg) + " at " + std::to_string(offset) + Marks(member, element) +
                    (zero ? " zero" : ""));
    }
    // As the real one does: the pointer's register is given up and the datum comes back in p.
    void LoadThroughPointer(G& g, CodeGenOperand& o, IntermediateNode*, int32_t size, int32_t byteOffset,
                            bool member, bool element) override {
        Note(g, "LoadThroughPointer " + Op(o) + " size " + std::to_string(size) + " byte " +
                    std::to_string(byteOffset) + Marks(member, element));
        // A register variable keeps its register. For others the free comes before Loaded, so when
        // loadInto is the pointer's own register it ends up claimed; in the other order the loaded
        // value would sit in a free register.
        if (!o.isRegisterVariable)
            g.Registers().Free(o.reg);
        Loaded(g, o);
    }
    void StoreThroughPointer(G& g, CodeGenOperand& d, CodeGenOperand& v, IntermediateNode*, int32_t size,
                             int32_t byteOffset, bool member, bool element, bool zero) override {
        Note(g, "StoreThroughPointer " + Op(d) + " value " + RegName(v.reg) + " size " +
                    std::to_string(size) + " byte " + std::to_string(byteOffset) + Marks(member, element) +
                    (zero ? " zero" : ""));
    }
    void ChannelAddress(G& g, int32_t r, Symbol* s, IntermediateNode*, int32_t offset) override {
        Note(g, "ChannelAddress " + RegName(r) + " " + Sym(s) + " +" + std::to_string(offset));
    }
    void EngineAddress(G& g, int32_t r, Symbol* s, IntermediateNode*, int32_t offset) override {
        Note(g, "EngineAddress " + RegName(r) + " " + Sym(s) + " +" + std::to_string(offset));
    }
    void FrameAddress(G& g, int32_t r, Symbol* s, IntermediateNode*, int32_t offset) override {
        Note(g, "FrameAddress " + RegName(r) + " " + Sym(s) + " +" + std::to_string(offset));
    }
    void CopyMemory(G& g, IntermediateNode*, CodeGenOperand& s, CodeGenOperand& d) override {
        Note(g, "CopyMemory " + Op(s) + " to " + Op(d));
    }
    // Slots are 4 apart whatever the symbol's size: 0, 4, 8 and so on. The offset is also stored
    // in the symbol, which must not be null here although Sym would accept that.
    int32_t AllocateFrameSlot(G& g, Symbol* s) override {
        s->m_location = nextSlot;
        Note(g, "AllocateFrameSlot " + Sym(s) + " " + std::to_string(nextSlot));
        nextSlot += 4;
        return s->m_location;
    }
    // The value is written in hex, and addend, symbol and flags only when present: 255 with addend
    // 2 ends in "0xFF +2".
    int32_t LoadConstant(G& g, IntermediateNode*, int32_t d, int32_t value, int32_t addend, Symbol* s,
                         bool flags) override {
        Note(g, "LoadConstant " + RegName(d) + " " + Hex(value) +
                    (addend ? " +" + std::to_string(addend) : "") + (s ? " " + Sym(s) : "") +
                    (flags ? " flags" : ""));
        return 0;
    }
    // This leaves a "call MoveRegister" entry and emits no instruction. The "move" entries of a
    // trace come from instruction words that other code wrote to the object.
    int32_t MoveRegister(G& g, IntermediateNode*, int32_t d, int32_t s, int32_t operation, int32_t immediate,
                         int32_t addend, Symbol* symbol, bool flags) override {
        Note(g, "MoveRegister " + RegName(d) + " " + RegName(s) + " op " + std::to_string(operation) + " " +
                    std::to_string(immediate) + (addend ? " +" + std::to_string(addend) : "") +
                    (symbol ? " " + Sym(symbol) : "") + (flags ? " flags" : ""));
        return 0;
    }
    int32_t AluRegisterRegister(G& g, IntermediateNode*, int32_t d, int32_t a, int32_t b, int32_t operation,
                                bool invert, bool flags) override {
        Note(g, "AluRegisterRegister " + RegName(d) + " " + RegName(a) + " " + RegName(b) + " op " +
                    std::to_string(operation) + (invert ? " invert" : "") + (flags ? " flags" : ""));
        return 0;
    }
    int32_t AccessVariable(G& g, IntermediateNode*, int32_t size, int32_t r, Symbol* v, int32_t address,
                           int32_t addend, bool read, bool isVolatile) override {
        Note(g, "AccessVariable " + std::to_string(size) + " " + RegName(r) + " " + Sym(v) + " @" +
                    std::to_string(address) + (addend ? " +" + std::to_string(addend) : "") +
                    (read ? " read" : " write") + (isVolatile ? " volatile" : ""));
        return 0;
    }
    // An operand that is neither a channel field nor a cc field is refused with false and leaves
    // nothing in the trace, so a missing "AssignField" entry does not prove that no call was made.
    bool AssignField(G& g, CodeGenOperand& d, CodeGenOperand&, IntermediateNode*) override {
        if (!d.isChannelField && !d.isCcField)
            return false;
        Note(g, "AssignField");
        return true;
    }
    void WriteBitField(G& g, CodeGenOperand& d, CodeGenOperand& v, IntermediateNode*) override {
        Note(g, "WriteBitField " + Op(d) + " value " + RegName(v.reg));
    }
    void WriteSingleBit(G& g, CodeGenOperand& d, CodeGenOperand& v, IntermediateNode*,
                        bool condition) override {
        Note(g, "WriteSingleBit " + Op(d) + " value " + RegName(v.reg) + (condition ? " condition" : ""));
    }
    void ReadBitField(G& g, CodeGenOperand& o, IntermediateNode*) override {
        Note(g, "ReadBitField " + Op(o));
    }
    bool ReadSingleBit(G& g, CodeGenOperand& o, IntermediateNode*, bool keep) override {
        Note(g, "ReadSingleBit " + Op(o) + (keep ? " keep" : ""));
        return false;
    }
    // Turns the condition into a register value. The register comes from the temporary order, so
    // the ones a test has made busy decide which is chosen.
    void ConditionToValue(G& g, IntermediateNode*, CodeGenOperand& c) override {
        Note(g, "ConditionToValue");
        c.isCondition = 0;
        c.inRegister = 1;
        c.reg = g.Registers().Allocate(codegen::order::TEMPORARY, 0);
    }

    // The register a load leaves the value in, claimed; -1 leaves reg alone.
    int32_t loadInto = codegen::reg::P;
    // Offset the next AllocateFrameSlot gives out. Fresh keeps the same recorder, so this count
    // and loadInto carry over unless the test resets them.
    int32_t nextSlot = 0;

private:
    // A negative loadInto leaves the operand as it was and claims nothing. The operand's previous
    // register is not freed here; a load that gives it up must do so beforehand.
    void Loaded(G& g, CodeGenOperand& o) {
        if (loadInto < 0)
            return;
        g.Registers().Claim(loadInto);
        o.reg = loadInto;
    }
    static std::string Marks(bool member, bool element) {
        return std::string(member ? " member" : "") + (element ? " element" : "");
    }
    // The cast prints negative values as their 32-bit pattern: -1 gives 0xFFFFFFFF, ten characters
    // and a terminator, which fits in the 16 bytes.
    static std::string Hex(int32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
        return text;
    }
    // The text is passed as an argument to %s, so a percent sign in a symbol name is not read as a
    // format. It must hold no newline, since Trace takes one call per line.
    static void Note(G& g, const std::string& text) { g.Out().Printf("// call %s\n", text.c_str()); }
};

// The destination and source of an instruction's A bus, by register id; -1 when none matches.
inline void ABus(const ETpuOpcode& op, int32_t& destination, int32_t& source) {
    destination = source = -1;
    // The lowest matching id wins, as the loop stops once destination is set. An id whose lookup
    // gives 0 is passed over.
    for (int32_t id = 0; id <= codegen::reg::P_15_0 && destination < 0; ++id)
        if (codegen::RegisterToFieldValueA(id) != 0 && op.HasValue(codegen::RegisterToFieldValueA(id)))
            destination = id;
    // Uses the other lookup, and its range includes ZERO, so the zero register can be reported as
    // a source.
    for (int32_t id = 0; id <= codegen::reg::ZERO && source < 0; ++id)
        if (codegen::RegisterToFieldValueB(id) != 0 && op.HasValue(codegen::RegisterToFieldValueB(id)))
            source = id;
}

// The instruction's text on one line, its lines joined by " | ".
inline std::string Disassembly(uint32_t word) {
    // DisAsm fills caller-owned buffers through an array of pointers. They start zeroed, so a line
    // it leaves unwritten reads as an empty string.
    constexpr int32_t LINES = 4;
    constexpr size_t SIZE = 256;
    char buffers[LINES][SIZE] = {};
    char* lines[LINES] = {buffers[0], buffers[1], buffers[2], buffers[3]};
    const int32_t count = ETpuOpcode::DisAsm(word, lines, LINES, nullptr, nullptr, SIZE, nullptr);
    std::string text;
    // The second bound keeps the index inside the buffers whatever count is returned.
    for (int32_t i = 0; i < count && i < LINES; ++i) {
        std::string line = buffers[i];
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        // The separator depends on the text gathered so far: "a  " followed by "b" gives "a | b",
        // with no leading bar.
        text += (text.empty() ? "" : " | ") + line;
    }
    return text;
}

// The object as one trace: "call ...", "move to<-from", "op", "def name", "ERROR: ..."; with detail, an
// instruction other than a move is "op " and its disassembly.
inline std::vector<std::string> Trace(const std::string& text, bool detail = false) {
    std::vector<std::pair<int32_t, std::string>> items;
    std::string directives;
    std::istringstream lines(text);
    std::string line;
    // Counts from 1, to be comparable with the line numbers the reader puts in its directives.
    for (int32_t n = 1; std::getline(lines, line); ++n) {
        // rfind with position 0 can only match at the start of the line, which makes it a prefix
        // test.
        if (line.rfind("// call ", 0) == 0)
            items.emplace_back(n, "call " + line.substr(8));
        else if (line.rfind("ERROR: ", 0) == 0)
            items.emplace_back(n, line);
        const bool ours = line.rfind("ERROR: ", 0) == 0 || line.rfind("// call ", 0) == 0;
        directives += ours ? "\n" : line + "\n";
    }
    struct Collect : Eao_Handler {
        void OnDirective(const Eao_Directive& d) override { found.push_back(d); }
        void OnStop(int32_t at, const char* detail) override {
            stops.push_back(std::to_string(at) + " " + (detail ? detail : ""));
        }
        std::vector<Eao_Directive> found;
        std::vector<std::string> stops;
    } c;
    // An object of nothing but call and error lines leaves only newlines here, and the reader is
    // not run on it. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value, so after a failure the trace holds whatever was collected.
    if (directives.find_first_not_of("\n") != std::string::npos) {
        EXPECT_EQ(Eao_Reader::Read(directives, c), 0) << text;
    }
    EXPECT_TRUE(c.stops.empty()) << (c.stops.empty() ? "" : c.stops[0]);
    for (const Eao_Directive& d : c.found) {
        if (d.form == EAO_DEF && !d.arguments.empty())
            items.emplace_back(d.line, "def " + d.arguments[0].text);
        // A def has been added by now and leaves the loop here, as do directives that put nothing
        // in the trace.
        if (d.form != EAO_OPSTART || d.arguments.empty())
            continue;
        ETpuOpcode op;
        op.CrackOpcode(static_cast<uint32_t>(d.arguments[0].number), false);
        int32_t to = -1, from = -1;
        ABus(op, to, from);
        // A word counts as a move when both A bus registers were found and the ALU operation is
        // add. Anything else is an "op".
        if (to >= 0 && from >= 0 && op.HasValue(EIV_ALU_ADD))
            items.emplace_back(d.line, "move " + RegName(to) + "<-" + RegName(from));
        else
            items.emplace_back(d.line, detail
                                           ? "op " + Disassembly(static_cast<uint32_t>(d.arguments[0].number))
                                           : std::string("op"));
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> trace;
    for (auto& [at, item] : items)
        trace.push_back(item);
    return trace;
}

// A visitor over the recording stand-ins, with operands built by hand.
using Log = std::vector<std::string>;

class Operand_Test : public Visitor_Test {
protected:
    void SetUp() override {
        // The base set-up has to run first, since the next line needs its visitor.
        Visitor_Test::SetUp();
        visitor->SetAccessServices(&access);
    }
    // A new visitor, object and console, every register free.
    void Fresh() {
        TearDown();
        console.clear();
        // The register table outlives the visitor, so claims from the previous case are undone by
        // hand. The log is cleared after this loop, so nothing the frees record stays in it.
        for (int32_t id = 0; id < codegen::reg::TRACKED; ++id)
            registers.Free(id);
        registers.log.clear();
        SetUp();
    }
    // A live operand on the stack, its register taken.
    CodeGenOperand& Live(int32_t r, int32_t raw = RT_S24, int32_t memoryClass = 0, bool variable = false) {
        // Successive calls stack up, so the operand made last is on top. Fields not set below keep
        // what Push gave them.
        CodeGenOperand& o = visitor->Push(nullptr);
        o.reg = r;
        o.inRegister = 1;
        o.rawType = raw;
        o.memoryClass = memoryClass;
        o.isRegisterVariable = variable ? 1 : 0;
        // Claimed so that the allocator sees the register as taken, as it would for a real
        // operand.
        registers.Claim(r);
        return o;
    }
    // Claims registers without pushing an operand for them.
    void Busy(std::initializer_list<int32_t> ids) {
        for (int32_t id : ids)
            registers.Claim(id);
    }
    // Every temporary busy but those given.
    void AllTemporariesBusyBut(std::initializer_list<int32_t> except) {
        // The exceptions are merely skipped, not freed: one that is already busy stays busy.
        for (int32_t i = 0; i < codegen::order::TEMPORARY.count; ++i) {
            const int32_t id = codegen::order::TEMPORARY.ids[i];
            if (std::find(except.begin(), except.end(), id) == except.end())
                registers.Claim(id);
        }
    }
    Log Regs() {
        Log out;
        // Goes from the bottom of the stack up, so the last entry is the top operand.
        for (int32_t i = 0; i < visitor->operandCount; ++i)
            out.push_back(RegName(visitor->operands[i].reg));
        return out;
    }
    // The message ids in the order reported, "W" before a warning's.
    Log Messages() {
        Log out;
        // Static, so it is compiled once and outlives the iterators that refer to it. "CC WARNING
        // [12]" gives "W12" and "CC ERROR [12]" gives "12".
        static const std::regex message("CC (ERROR|WARNING) \\[(\\d+)\\]");
        for (auto it = std::sregex_iterator(console.begin(), console.end(), message);
             it != std::sregex_iterator(); ++it)
            out.push_back(((*it)[1] == "WARNING" ? "W" : "") + (*it)[2].str());
        return out;
    }
    // The qualified name is needed because this member hides the free function. Instructions other
    // than moves appear as a bare "op"; for their disassembly, call the free function with detail
    // set.
    Log Trace() { return codegen_test::Trace(Object()); }
    // The busy tracked registers.
    Log BusyRegisters() {
        Log out;
        // The result is in id order, not the order of claiming, and ids from TRACKED upwards are
        // not looked at.
        for (int32_t id = 0; id < codegen::reg::TRACKED; ++id)
            if (registers.InUse(id))
                out.push_back(RegName(id));
        return out;
    }

    // The visitor is given this object's address, so settings such as loadInto can be changed
    // between calls and take effect at the next load.
    Recording_Access access;
};

} // namespace codegen_test
