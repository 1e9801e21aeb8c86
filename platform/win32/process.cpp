// Processes in the Windows back end: the wide command line, and CreateProcessW.
#include "platform/process.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/native.h"

namespace platform {
namespace {

// Quotes one argument so that CommandLineToArgvW gives it back unchanged: backslashes double only
// where a quote follows them.
void appendQuoted(const std::u16string& argument, std::u16string* commandLine)
{
    commandLine->push_back(u'"');
    std::size_t backslashes = 0;
    for (const char16_t unit : argument) {
        if (unit == u'\\') {
            ++backslashes;
            continue;
        }
        commandLine->append(unit == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
        backslashes = 0;
        commandLine->push_back(unit);
    }
    commandLine->append(2 * backslashes, u'\\');
    commandLine->push_back(u'"');
}

// Starts program; its process handle, or null. output, when given, becomes its standard output.
HANDLE spawn(const std::u16string& program, const std::vector<std::u16string>& arguments, HANDLE output)
{
    std::u16string commandLine;
    appendQuoted(program, &commandLine);
    for (const std::u16string& argument : arguments) {
        commandLine.push_back(u' ');
        appendQuoted(argument, &commandLine);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (output != INVALID_HANDLE_VALUE) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(wide(program), wide(commandLine.data()), nullptr, nullptr,
                        output != INVALID_HANDLE_VALUE, 0, nullptr, nullptr, &startup, &process)) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

}  // namespace

std::vector<std::u16string> commandLineArguments(int /*argc*/, char** /*argv*/)
{
    std::vector<std::u16string> arguments;
    int count = 0;
    wchar_t** wideArguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wideArguments == nullptr) return arguments;
    for (int k = 0; k < count; ++k) {
        arguments.emplace_back(reinterpret_cast<const char16_t*>(wideArguments[k]));
    }
    LocalFree(wideArguments);
    return arguments;
}

int runProgram(const std::u16string& program, const std::vector<std::u16string>& arguments,
               const std::u16string& outputFile)
{
    HANDLE output = INVALID_HANDLE_VALUE;
    if (!outputFile.empty()) {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        output = CreateFileW(wide(outputFile), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output == INVALID_HANDLE_VALUE) return -1;
    }
    const HANDLE process = spawn(program, arguments, output);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    if (process == nullptr) return -1;
    DWORD exitCode = 0;
    const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    return ended ? static_cast<int>(exitCode) : -1;
}

bool launchProgram(const std::u16string& program, const std::u16string& workingFolder)
{
    const std::u16string quoted = u"\"" + program + u"\"";
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", wide(quoted), L"", wide(workingFolder), SW_SHOWNORMAL);
    // Values above 32 mean success.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

bool startProgram(const std::u16string& program, const std::vector<std::u16string>& arguments)
{
    const HANDLE process = spawn(program, arguments, INVALID_HANDLE_VALUE);
    if (process == nullptr) return false;
    CloseHandle(process);
    return true;
}

}  // namespace platform
