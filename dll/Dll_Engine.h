#pragma once
// What every export of the engine library shares: the one object manager, built with the library and
// destroyed only when the library is unloaded; the guard that keeps a second call out of the engine
// while one is running (from the host's handler or another thread); the lookups of targets by number
// and name and of files by name; and the copies into the host's buffers, which never write past the
// sizes the library's header publishes.

#include <cstddef>
#include <cstdint>

class Top_Obj_Mgr;
class SourceCodeFile;
class Top_Partner;
class Top_Target;
struct Time96;

namespace dll {

constexpr size_t kFileSize = 261;
constexpr size_t kTextSize = 2048;

Top_Obj_Mgr& Manager();

// Held for the length of an export: false when another export is under way, and the export then does
// nothing and answers 1.
class Engine_Call {
public:
    Engine_Call();
    ~Engine_Call();
    Engine_Call(const Engine_Call&) = delete;
    Engine_Call& operator=(const Engine_Call&) = delete;
    explicit operator bool() const { return m_entered; }

private:
    bool m_entered;
};

// The real target in the slot, null for any other number.
Top_Target* RealTarget(int32_t index);
// The real target of a host's target number taken modulo 128 (its low seven bits).
Top_Target* TargetOfNumber(int number);
// A time as the host's three words, most significant first.
void PutTime(const Time96& time, int* high, int* middle, int* low);
// The real target whose build-script name is the text (letter case aside), from slot 127 down; -5 when
// none.
int32_t FindTarget(const char* name);
// The host's name against one the engine holds, the engine's resolved against the project's folder.
bool IsSameFile(const char* hostName, const char* engineName);
// True when the partner's file is the host's.
bool PartnerHoldsFile(Top_Partner& partner, const char* hostName);

// The mixed-view row where the opcode of a row starts: the source file maps an address to the last of
// the rows its disassembly takes.
int32_t FirstRowOfOpcode(const SourceCodeFile& source, int32_t row);

// A file name whole into a buffer of kFileSize: false, with the buffer emptied, when it does not fit.
bool CopyFileName(char* out, const char* name);
// A text into a buffer of the size, cut to fit.
void CopyText(char* out, const char* text, size_t size);

} // namespace dll
