#include "support/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/TempDir.h"

namespace vitrel {
namespace test {

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options)
{
    ChildResult result;
    TempDir capture;
    std::string outPath = capture.path() + "/out";
    std::string errPath = capture.path() + "/err";

    int inputPipe[2] = {-1, -1};
    if (options.feedInput && ::pipe(inputPipe) != 0)
        return result;
    pid_t pid = ::fork();
    if (pid < 0) {
        if (options.feedInput) {
            ::close(inputPipe[0]);
            ::close(inputPipe[1]);
        }
        return result;
    }
    if (pid == 0) {
        if (options.feedInput) {
            ::dup2(inputPipe[0], 0);
            ::close(inputPipe[0]);
            ::close(inputPipe[1]);
        }
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setpgid(0, 0);
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
            ::_exit(127);
        for (const auto& variable : options.env)
            ::setenv(variable.first.c_str(), variable.second.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }

    // The input is written from a thread of its own, so that a child that reads slowly, or
    // not at all, cannot hold the wait up; a child that ends unread breaks the pipe, which
    // then only fails the write (SIGPIPE is ignored from then on in the test process).
    std::thread feeder;
    if (options.feedInput) {
        ::close(inputPipe[0]);
        ::signal(SIGPIPE, SIG_IGN);
        feeder = std::thread([fd = inputPipe[1], &input = options.input] {
            size_t done = 0;
            while (done < input.size()) {
                ssize_t n = ::write(fd, input.data() + done, input.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            ::close(fd);
        });
    }

    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(options.timeoutSeconds * 1000));
    if (options.whileRunning)
        options.whileRunning(pid);

    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (feeder.joinable())
        feeder.join();
    if (!result.timedOut && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

std::string shellBytes(const std::string& commandLine)
{
    std::string output;
    FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

std::string shellOutput(const std::string& commandLine)
{
    std::string output = shellBytes(commandLine);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

std::string withoutMesaWarnings(const std::string& text)
{
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        if (line.rfind("Warning: extension", 0) != 0)
            kept += line;
        start = end;
    }
    return kept;
}

} // namespace test
} // namespace vitrel
