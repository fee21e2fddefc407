// The child process of the tests. It works through its arguments in order:
//   --out TEXT     TEXT and a line feed on standard output
//   --err TEXT     TEXT and a line feed on standard error
//   --bytes N      N bytes "abc...zabc..." on standard output
//   --args         every argument after the program, each as "<argument>" on its own line
//   --cwd          the working folder and a line feed
//   --fds          what each open descriptor names, one a line
//   --sleep MS     sleeps
//   --record FILE  writes every argument after the program to FILE, one a line
//   --exit N       ends at once with exit code N
// and exits with 0 at the end.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <dirent.h>
#include <unistd.h>

namespace {

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            std::exit(99);
        done += static_cast<size_t>(n);
    }
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--out" && value) {
            WriteAll(1, std::string(value) + "\n");
            ++i;
        } else if (option == "--err" && value) {
            WriteAll(2, std::string(value) + "\n");
            ++i;
        } else if (option == "--bytes" && value) {
            long n = std::strtol(value, nullptr, 10);
            std::string text;
            for (long k = 0; k < n; ++k)
                text += static_cast<char>('a' + k % 26);
            WriteAll(1, text);
            ++i;
        } else if (option == "--args") {
            for (int k = 1; k < argc; ++k)
                WriteAll(1, std::string("<") + argv[k] + ">\n");
        } else if (option == "--cwd") {
            char buffer[4096];
            if (!::getcwd(buffer, sizeof buffer))
                return 98;
            WriteAll(1, std::string(buffer) + "\n");
        } else if (option == "--fds") {
            DIR* dir = ::opendir("/proc/self/fd");
            if (!dir)
                return 96;
            while (struct dirent* entry = ::readdir(dir)) {
                char target[4096];
                const std::string link = std::string("/proc/self/fd/") + entry->d_name;
                const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
                if (n > 0 && std::atoi(entry->d_name) != ::dirfd(dir))
                    WriteAll(1, std::string(target, static_cast<size_t>(n)) + "\n");
            }
            ::closedir(dir);
        } else if (option == "--sleep" && value) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::strtol(value, nullptr, 10)));
            ++i;
        } else if (option == "--record" && value) {
            // Written aside and renamed, so that a reader never sees half of it.
            std::string temp = std::string(value) + ".part";
            std::FILE* file = std::fopen(temp.c_str(), "w");
            if (!file)
                return 97;
            for (int k = 1; k < argc; ++k)
                std::fprintf(file, "%s\n", argv[k]);
            if (std::fclose(file) != 0 || std::rename(temp.c_str(), value) != 0)
                return 97;
            ++i;
        } else if (option == "--exit" && value) {
            return static_cast<int>(std::strtol(value, nullptr, 10));
        }
    }
    return 0;
}
