#pragma once
// The directive writer of both object producers. Every directive is written with its closing
// semicolon, numbers in the format of their form (addresses and opcode values in hexadecimal with
// "0x"), names bare and strings in double quotes; a pragma text runs to the line end, which the
// writer adds. The layout between directives (blanks, line ends, comments, banners) is the
// producer's, through Raw.
//
// Write refuses (result 1, nothing written) values that do not fit the form or that the reader
// would not give back as they are: a name that is empty, holds other characters than letters,
// digits, '_' and '$', or reads as a number; a string or text with a line end; a string holding
// a double quote that no backslash keeps, or one that both holds an escaped quote and ends in a
// backslash. A string that ends in a backslash (a folder) reads back only when nothing else with a
// double quote follows on its line, so producers end that line after it.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "toolchain/asm/eao/Eao_Format.h"

class Eao_Writer {
public:
    explicit Eao_Writer(std::string& out) : m_out(out) {}

    int32_t Write(Eao_Form form, const Eao_Value* values, size_t count);
    int32_t Write(Eao_Form form, const std::vector<Eao_Value>& values) {
        return Write(form, values.data(), values.size());
    }
    int32_t Write(Eao_Form form, std::initializer_list<Eao_Value> values = {}) {
        return Write(form, values.begin(), values.size());
    }
    int32_t Write(const Eao_Directive& directive) { return Write(directive.form, directive.arguments); }
    void Raw(std::string_view text) { m_out.append(text); }

    // A number as its shape letter writes it: the "%d", "%02d", "0x%x", "0x%X", "0x%08x", "0x%08X" and
    // "0x%02x" of the format table.
    static void AppendNumber(std::string& out, char shape, int32_t value);
    static bool IsName(std::string_view text);
    static bool IsString(std::string_view text);

private:
    std::string& m_out;
};
