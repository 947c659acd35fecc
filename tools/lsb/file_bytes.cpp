// file_bytes.cpp: whole-file reading and the shared command line (see file_bytes.h).
#include "tools/lsb/file_bytes.h"

#include <cstdio>
#include <cstring>

#include "io/safe_output.h"

// Reads a file into memory and sorts a tool's arguments into input and output paths. Each function
// reports through its return value: an empty optional for a refused file, or a status that is
// negative when the tool should continue.
std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!ReadInputFile(path.c_str(), bytes, reason)) return std::nullopt;
    return bytes;
}

int ParseInputAndOutput(int argc, char** argv, const char* tool, const char* usage,
                        std::string& input, std::string& output) {
    // The first fault ends the loop, so a later --help is not reached. `input` must come in empty,
    // or the first FILE counts as a second one.
    std::string wrong;
    bool outputGiven = false;
    for (int i = 1; i < argc && wrong.empty(); i++) {
        if (strcmp(argv[i], "--help") == 0) {
            fputs(usage, stdout);
            return 0;
        }
        if (strcmp(argv[i], "-o") == 0) {
            if (i + 1 == argc)
                wrong = "-o OUT: OUT is missing";
            else if (outputGiven)
                wrong = std::string("more than one -o: ") + argv[i + 1];
            // Takes the next argument whatever it looks like, so "-o -x" names the output "-x".
            // Without -o, `output` keeps the caller's value.
            output = i + 1 < argc ? argv[++i] : "";
            outputGiven = true;
        } else if (argv[i][0] == '-') {
            wrong = std::string("unknown option: ") + argv[i];
        } else if (!input.empty()) {
            wrong = std::string("more than one FILE: ") + argv[i];
        } else {
            input = argv[i];
        }
    }
    if (wrong.empty() && input.empty()) wrong = "no FILE";
    if (wrong.empty()) return -1;
    fprintf(stderr, "%s: %s\n", tool, QuoteText(wrong).c_str());
    fputs(usage, stderr);
    return 2;
}
