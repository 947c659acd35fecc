// command_result.h: runs a shell command for a test and gives back its exit
// status, its standard output and its standard error (through a file the
// caller names, so that a large stderr cannot block the pipe).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

struct CommandResult {
    int status;  // the exit status, or -1 when the command did not exit
    std::string out, err;
};

inline CommandResult RunCommand(const std::string& command, const std::string& errPath) {
    FILE* p = popen((command + " 2>" + errPath).c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while (p && (n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int status = p ? pclose(p) : -1;
    std::ifstream in(errPath);
    std::stringstream err;
    err << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, err.str()};
}
