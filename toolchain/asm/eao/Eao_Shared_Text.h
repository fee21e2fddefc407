#pragma once
// A text that its copies share: the opcodes of a program name few files and repeat few words, and a
// long source keeps a file name and an opcode block for each of its opcodes until the object is written.

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

class Eao_Shared_Text {
public:
    Eao_Shared_Text() = default;
    Eao_Shared_Text(std::string text) { *this = std::move(text); }
    Eao_Shared_Text& operator=(std::string text) {
        if (text.empty())
            m_text.reset();
        else
            m_text = std::make_shared<const std::string>(std::move(text));
        return *this;
    }

    const std::string& str() const { return m_text ? *m_text : Empty(); }
    operator const std::string&() const { return str(); }
    const char* c_str() const { return str().c_str(); }
    size_t size() const { return str().size(); }
    bool empty() const { return !m_text; }
    void clear() { m_text.reset(); }

    friend bool operator==(const Eao_Shared_Text& a, std::string_view b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& out, const Eao_Shared_Text& t) { return out << t.str(); }

private:
    static const std::string& Empty() {
        static const std::string none;
        return none;
    }
    std::shared_ptr<const std::string> m_text;
};
