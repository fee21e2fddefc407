// The tests' stand-in for the preprocessor: copies its input to the "-out=" file with line markers in
// the preprocessor's form. "#include" lines are followed (markers with flags 1 and 2, then an empty
// line for the include itself), other directive lines become empty lines. A line holding
// FAKE_CPP_WARNING or FAKE_CPP_ERROR makes it print a message line of that grade; an error also makes
// it exit with 1; one holding FAKE_CPP_LONG_MARKER is preceded by a marker of flag 3 with a name of
// 2000 characters. The first line printed counts the arguments it got.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool g_failed = false;

// Every '\', every pair of them and every '/' becomes a doubled backslash, as in the markers of
// included files.
std::string MarkerName(const std::string& path) {
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\' && i + 1 < path.size() && path[i + 1] == '\\') {
            ++i;
            out += "\\\\";
        } else if (path[i] == '\\' || path[i] == '/') {
            out += "\\\\";
        } else {
            out += path[i];
        }
    }
    return out;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return true;
}

void Process(const std::string& path, const std::string& name, std::ostream& out, int depth) {
    std::vector<std::string> lines;
    if (depth > 20 || !ReadLines(path, lines)) {
        std::printf("CPP ERROR 110 file \"%s\" line 1: Cannot open source file '%s'\n", name.c_str(),
                    path.c_str());
        g_failed = true;
        return;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const int number = static_cast<int>(i + 1);
        if (line.find("FAKE_CPP_WARNING") != std::string::npos) {
            std::printf("CPP WARNING 130 file \"%s\" line %d: test warning\n", name.c_str(), number);
        }
        if (line.find("FAKE_CPP_ERROR") != std::string::npos) {
            std::printf("CPP ERROR 200 file \"%s\" line %d: test error\n", name.c_str(), number);
            g_failed = true;
        }
        if (line.find("FAKE_CPP_LONG_MARKER") != std::string::npos) {
            // A marker naming a file by a name longer than any buffer for it.
            out << "# " << number << " \"" << std::string(2000, 'x') << "\" 3\n";
        }
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line.compare(first, 8, "#include") == 0) {
            const size_t open = line.find('"', first);
            const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close != std::string::npos) {
                std::string included = line.substr(open + 1, close - open - 1);
                if (!included.empty() && included[0] != '/') {
                    included = FolderOf(path) + included;
                }
                const std::string marked = MarkerName(included);
                out << "# 1 \"" << marked << "\" 1\n";
                Process(included, marked, out, depth + 1);
                out << "# " << number << " \"" << name << "\" 2\n\n";
                continue;
            }
        }
        if (first != std::string::npos && line[first] == '#') {
            out << "\n";
        } else {
            out << line << "\n";
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string input;
    std::string output;
    std::printf("fake preprocessor: %d arguments\n", argc - 1);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-out=", 5) == 0) {
            output = argv[i] + 5;
        } else if (argv[i][0] != '-' && input.empty()) {
            input = argv[i];
        }
    }
    if (input.empty() || output.empty()) {
        std::printf("CPP ERROR 100 file \"\" line 1: missing input or output\n");
        return 1;
    }
    std::ostringstream text;
    text << "# 1 \"" << input << "\"\n";
    Process(input, input, text, 0);
    std::ofstream out(output, std::ios::binary);
    out << text.str();
    return g_failed ? 1 : 0;
}
