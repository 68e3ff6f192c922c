#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vitrel {
namespace test {

// What a finished child process left behind.
struct ChildResult {
    int status = -1;       // the exit status, or -1 when it was killed or did not start
    bool timedOut = false;  // true when it had to be killed after the time limit
    std::string out;        // everything it wrote to standard output
    std::string err;        // everything it wrote to standard error
};

// How to start a child process.
struct ChildOptions {
    std::string workingDirectory;                            // empty: the test's own
    std::vector<std::pair<std::string, std::string>> env;   // set in the child on top of ours
    double timeoutSeconds = 30;
    // Written to the child's standard input through a pipe, which is then closed; without
    // it the child reads the test's own standard input.
    bool feedInput = false;
    std::string input;
    // Called in the parent once the child runs, with its process id; for example to wait for
    // its window and send it a key. The child is killed when the time limit passes.
    std::function<void(int pid)> whileRunning;
};

// Runs argv[0] (a path) with the arguments argv, collects its output and waits for its end.
ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Runs a shell command line with /bin/sh -c and returns its standard output byte for byte;
// empty when it fails.
std::string shellBytes(const std::string& commandLine);

// The same, trimmed of final line breaks.
std::string shellOutput(const std::string& commandLine);

// Drops the lines Mesa prints on standard output for an extension override it cannot honour
// fully ("Warning: extension ... cannot be disabled").
std::string withoutMesaWarnings(const std::string& text);

} // namespace test
} // namespace vitrel
