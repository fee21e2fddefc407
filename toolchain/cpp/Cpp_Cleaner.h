#pragma once
// The first pass over every file the preprocessor reads: trigraphs, continued lines and comments.
// It keeps the line structure: each physical line of the input is one line of the result.

#include <cstdint>
#include <string>
#include <string_view>

class Cpp_Reporter;

enum Cpp_Mode : int32_t { CPP_MODE_NONE = 0, CPP_MODE_ETPUC = 1, CPP_MODE_AUSY = 2 };

class Cpp_Cleaner {
public:
    // The longest joined line; one more character reports error 2.
    static constexpr size_t JOIN_LIMIT = 16384;

    // Cleans text into out; name is the file's name in messages. False when an error was reported,
    // in which case the file must not be preprocessed.
    static bool Clean(std::string_view text, int32_t mode, const char* name, Cpp_Reporter& reporter,
                      std::string& out);
    // The same over the text where it stands: the result is never longer than the text and one new
    // line, and no line is written over before it has been read.
    static bool CleanInPlace(std::string& text, int32_t mode, const char* name, Cpp_Reporter& reporter);

private:
    // Writes the result to `to`, which has room for text.size() + 1 characters and is either the text
    // itself or apart from it.
    static bool CleanInto(std::string_view text, int32_t mode, const char* name, Cpp_Reporter& reporter,
                          char* to, size_t& written);
};
