#pragma once
// The macro table: every definition in the order it was made (the newest of a name visible), the
// built-in macros, #define and #undef with their checks.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolchain/cpp/Cpp_Token.h"

class Cpp_Reporter;

enum Cpp_Dynamic : uint8_t { CPP_DYNAMIC_NONE = 0, CPP_DYNAMIC_FILE = 1, CPP_DYNAMIC_LINE = 2 };

struct Cpp_Macro {
    std::string name;
    uint32_t hash = 0;
    bool predefined = false;
    bool functionLike = false;
    bool disabled = false; // its expansion is being rescanned
    bool alive = true;     // false once undefined
    bool hasPaste = false;
    uint8_t dynamic = CPP_DYNAMIC_NONE;
    std::vector<std::string> params;
    std::vector<Cpp_Token> repl;  // texts point into storage
    std::vector<int16_t> paramOf; // per replacement token: the parameter it names, or -1
    std::unique_ptr<char[]> storage;
    Cpp_Macro* older = nullptr; // the definition this one shadows
};

// The current values of __FILE__ and __LINE__.
class Cpp_Dynamic_Values {
public:
    virtual ~Cpp_Dynamic_Values() = default;
    virtual std::string FileValue() const = 0; // with its quotes
    virtual int32_t LineValue() const = 0;
};

class Cpp_Macros {
public:
    Cpp_Macros();
    ~Cpp_Macros();
    Cpp_Macros(const Cpp_Macros&) = delete;
    Cpp_Macros& operator=(const Cpp_Macros&) = delete;

    // The built-in macros, dated by the given local time.
    void Predefine(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

    Cpp_Macro* Find(const char* name, uint32_t len, uint32_t hash) const;
    Cpp_Macro* Find(std::string_view name) const {
        return Find(name.data(), static_cast<uint32_t>(name.size()), CppHash(name.data(), name.size()));
    }
    bool IsDefined(std::string_view name) const { return Find(name) != nullptr; }
    // False when no definition was ever made of a name of that first character and length: most
    // names of a text are ruled out before they are hashed.
    bool MayBeDefined(char first, size_t len) const {
        return ((m_shapes[static_cast<uint8_t>(first) & 63] >> (len < 63 ? len : 63)) & 1) != 0;
    }

    // #define at the end of its line; errors are reported through the reporter.
    void Define(std::string_view name, bool functionLike, const std::vector<std::string>& params,
                const std::vector<Cpp_Token>& tokens, Cpp_Reporter& reporter);
    void Undefine(std::string_view name, Cpp_Reporter& reporter);

    // The -macroOnly list: oldest first, at most the newest `limit` definitions.
    std::string List(const Cpp_Dynamic_Values& values, size_t limit) const;

private:
    struct Slot {
        uint32_t hash;
        Cpp_Macro* newest; // null once every definition of the name is gone
        const std::string* name;
    };
    Slot* Lookup(const char* name, uint32_t len, uint32_t hash) const;
    void Insert(std::unique_ptr<Cpp_Macro> macro);
    void Grow();

    std::vector<std::unique_ptr<Cpp_Macro>> m_all; // definition order; undefined records stay (dead)
    std::vector<Slot> m_slots;
    size_t m_used = 0;
    uint64_t m_shapes[64] = {}; // per first character (low six bits): a bit per length, 63 for longer
};
