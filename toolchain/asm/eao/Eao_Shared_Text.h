#pragma once
// A text that its copies share: the opcodes of a program name few files and repeat few words, and a
// long source keeps a file name and an opcode block for each of its opcodes until the object is written.
// One pointer wide, so that a record of an opcode stays small.

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

class Eao_Shared_Text {
public:
    Eao_Shared_Text() = default;
    Eao_Shared_Text(std::string text) { *this = std::move(text); }
    Eao_Shared_Text(const Eao_Shared_Text& other) : m_rep(other.m_rep) {
        if (m_rep)
            m_rep->refs.fetch_add(1, std::memory_order_relaxed);
    }
    Eao_Shared_Text(Eao_Shared_Text&& other) noexcept : m_rep(std::exchange(other.m_rep, nullptr)) {}
    ~Eao_Shared_Text() { Release(); }

    Eao_Shared_Text& operator=(const Eao_Shared_Text& other) {
        Eao_Shared_Text copy(other);
        std::swap(m_rep, copy.m_rep);
        return *this;
    }
    Eao_Shared_Text& operator=(Eao_Shared_Text&& other) noexcept {
        std::swap(m_rep, other.m_rep);
        return *this;
    }
    Eao_Shared_Text& operator=(std::string text) {
        Release();
        if (!text.empty())
            m_rep = new Rep{std::move(text), {1}};
        return *this;
    }

    const std::string& str() const { return m_rep ? m_rep->text : Empty(); }
    operator const std::string&() const { return str(); }
    const char* c_str() const { return str().c_str(); }
    size_t size() const { return str().size(); }
    bool empty() const { return !m_rep; }
    void clear() { Release(); }

    friend bool operator==(const Eao_Shared_Text& a, std::string_view b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& out, const Eao_Shared_Text& t) { return out << t.str(); }

private:
    struct Rep {
        const std::string text;
        std::atomic<uint32_t> refs;
    };
    static const std::string& Empty() {
        static const std::string none;
        return none;
    }
    void Release() {
        if (m_rep && m_rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete m_rep;
        m_rep = nullptr;
    }

    Rep* m_rep = nullptr;
};
