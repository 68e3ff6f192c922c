// Child processes on Windows: CreateProcess with standard output and standard error sent to
// files, and a wait with a time limit.

#include "support/ChildProcess.h"

#include "support/TempDir.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace vitrel {
namespace test {

namespace {

// Converts UTF-8 to UTF-16.
std::wstring wide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring result(static_cast<size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &result[0], length);
    result.pop_back();
    return result;
}

// Quotes one argument the way the C runtime's command-line parser takes it apart again.
std::wstring quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            backslashes++;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Builds an environment block: this process's variables with the given ones set on top.
std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& extra)
{
    // Windows compares variable names without regard to case.
    std::map<std::wstring, std::wstring> variables;
    auto key = [](std::wstring name) {
        for (wchar_t& c : name)
            c = static_cast<wchar_t>(towupper(c));
        return name;
    };
    std::map<std::wstring, std::wstring> names;
    if (wchar_t* current = GetEnvironmentStringsW()) {
        for (const wchar_t* at = current; *at; at += wcslen(at) + 1) {
            std::wstring entry = at;
            size_t equals = entry.find(L'=', 1);  // "=C:=C:\..." entries begin with '='
            if (equals == std::wstring::npos)
                continue;
            std::wstring name = entry.substr(0, equals);
            variables[key(name)] = entry.substr(equals + 1);
            names[key(name)] = name;
        }
        FreeEnvironmentStringsW(current);
    }
    for (const auto& variable : extra) {
        std::wstring name = wide(variable.first);
        variables[key(name)] = wide(variable.second);
        names[key(name)] = name;
    }
    std::wstring block;
    for (const auto& variable : variables)
        block += names[variable.first] + L"=" + variable.second + L'\0';
    block += L'\0';
    return block;
}

// Opens a file the child writes, inheritable.
HANDLE openCapture(const std::string& path)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options)
{
    ChildResult result;
    if (argv.empty())
        return result;
    TempDir capture;
    std::string outPath = capture.path() + "\\out";
    std::string errPath = capture.path() + "\\err";
    HANDLE out = openCapture(outPath);
    HANDLE err = openCapture(errPath);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    // The child reads the fed input from a pipe, or else nothing.
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE feed = INVALID_HANDLE_VALUE;
    if (options.feedInput) {
        if (!CreatePipe(&in, &feed, &inherit, 0))
            return result;
        SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0);
    } else {
        in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
    }

    std::wstring commandLine;
    for (const std::string& argument : argv)
        commandLine += (commandLine.empty() ? L"" : L" ") + quoted(wide(argument));
    std::wstring environment = environmentBlock(options.env);
    std::wstring directory = wide(options.workingDirectory);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    // The program is found from the command line, which also adds ".exe" to a name without it.
    BOOL started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT, &environment[0],
                                  directory.empty() ? nullptr : directory.c_str(), &startup,
                                  &process);
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) {
        if (feed != INVALID_HANDLE_VALUE)
            CloseHandle(feed);
        return result;
    }

    // The input is written from a thread of its own, so that a child that reads slowly, or
    // not at all, cannot hold the wait up; a child that ends unread only fails the write.
    std::thread feeder;
    if (feed != INVALID_HANDLE_VALUE) {
        feeder = std::thread([feed, &input = options.input] {
            size_t done = 0;
            while (done < input.size()) {
                DWORD written = 0;
                DWORD ask = static_cast<DWORD>(std::min<size_t>(input.size() - done, 1u << 20));
                if (!WriteFile(feed, input.data() + done, ask, &written, nullptr) || written == 0)
                    break;
                done += written;
            }
            CloseHandle(feed);
        });
    }

    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(options.timeoutSeconds * 1000));
    if (options.whileRunning)
        options.whileRunning(static_cast<int>(process.dwProcessId));
    for (;;) {
        if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            TerminateProcess(process.hProcess, 255);
            WaitForSingleObject(process.hProcess, INFINITE);
            break;
        }
    }
    if (feeder.joinable())
        feeder.join();
    DWORD status = 0;
    if (!result.timedOut && GetExitCodeProcess(process.hProcess, &status))
        result.status = static_cast<int>(status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

} // namespace test
} // namespace vitrel
