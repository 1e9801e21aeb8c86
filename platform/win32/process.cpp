// Processes in the Windows back end: CreateProcessW, and the start of a program by the logged-on
// user's shell.
#include "platform/process.h"

#include <utility>

#include <windows.h>
#include <exdisp.h>
#include <servprov.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlobj.h>

#include "platform/win32/native.h"

namespace platform {
namespace {

// Quotes one argument so that CommandLineToArgvW, and the C runtime's parse of the command line
// alike, give it back unchanged: backslashes double only where a quote follows them.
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

// Owns one reference to a COM interface.
template <typename Interface>
class ComPointer {
public:
    ComPointer() = default;
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;
    ComPointer(ComPointer&& other) noexcept : m_interface(other.m_interface) { other.m_interface = nullptr; }
    ~ComPointer()
    {
        if (m_interface != nullptr) m_interface->Release();
    }

    Interface* operator->() const { return m_interface; }
    explicit operator bool() const { return m_interface != nullptr; }
    // For the calls that hand out a new reference.
    Interface** put() { return &m_interface; }
    void** putVoid() { return reinterpret_cast<void**>(&m_interface); }

private:
    Interface* m_interface = nullptr;
};

// COM on this thread while it lives. A thread that is already in another apartment (the GUI
// thread of Qt is in a single-threaded one) stays there; the calls work from either kind.
class ComApartment {
public:
    ComApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment()
    {
        if (SUCCEEDED(m_result)) CoUninitialize();
    }

private:
    HRESULT m_result;
};

// A VARIANT holding a string or a number, for the shell's automation calls.
class Variant {
public:
    explicit Variant(const std::u16string& text)
    {
        VariantInit(&m_value);
        m_value.vt = VT_BSTR;
        m_value.bstrVal = SysAllocStringLen(wide(text), static_cast<UINT>(text.size()));
    }
    explicit Variant(long number)
    {
        VariantInit(&m_value);
        m_value.vt = VT_I4;
        m_value.lVal = number;
    }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&m_value); }

    const VARIANT& get() const { return m_value; }

private:
    VARIANT m_value;
};

// The dispatch object of the desktop's window in the logged-on user's shell; null when no shell
// has registered one. *shellProcess gets the process of that window.
ComPointer<IDispatch> desktopWindow(DWORD* shellProcess)
{
    ComPointer<IShellWindows> windows;
    ComPointer<IDispatch> desktop;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                windows.putVoid()))) {
        return desktop;
    }
    VARIANT desktopFolder;
    VariantInit(&desktopFolder);
    desktopFolder.vt = VT_I4;
    desktopFolder.lVal = CSIDL_DESKTOP;
    VARIANT noRoot;
    VariantInit(&noRoot);
    long window = 0;
    if (windows->FindWindowSW(&desktopFolder, &noRoot, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop.put()) != S_OK) {
        return ComPointer<IDispatch>();
    }
    GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<INT_PTR>(window)), shellProcess);
    return desktop;
}

// The shell's automation object behind the desktop window's current view; null when a step of
// the way is missing.
ComPointer<IShellDispatch2> desktopShellDispatch(DWORD* shellProcess)
{
    ComPointer<IShellDispatch2> shell;
    const ComPointer<IDispatch> desktop = desktopWindow(shellProcess);
    ComPointer<IServiceProvider> services;
    ComPointer<IShellBrowser> browser;
    ComPointer<IShellView> view;
    ComPointer<IDispatch> background;
    ComPointer<IShellFolderViewDual> folderView;
    ComPointer<IDispatch> application;
    const bool found =
        desktop && SUCCEEDED(desktop->QueryInterface(IID_IServiceProvider, services.putVoid())) &&
        SUCCEEDED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.putVoid())) &&
        SUCCEEDED(browser->QueryActiveShellView(view.put())) &&
        SUCCEEDED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.putVoid())) &&
        SUCCEEDED(background->QueryInterface(IID_IShellFolderViewDual, folderView.putVoid())) &&
        SUCCEEDED(folderView->get_Application(application.put())) &&
        SUCCEEDED(application->QueryInterface(IID_IShellDispatch2, shell.putVoid()));
    return found ? std::move(shell) : ComPointer<IShellDispatch2>();
}

// The start where no user's shell can be reached: this process's own ShellExecuteW.
bool startThroughOwnShellExecute(const std::u16string& program, const std::u16string& workingFolder)
{
    const std::u16string quoted = u"\"" + program + u"\"";
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", wide(quoted), L"", wide(workingFolder), SW_SHOWNORMAL);
    // Values above 32 mean success.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace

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

LaunchRoute launchProgram(const std::u16string& program, const std::u16string& workingFolder)
{
    const ComApartment apartment;
    DWORD shellProcess = 0;
    const ComPointer<IShellDispatch2> shell = desktopShellDispatch(&shellProcess);
    if (!shell) {
        return startThroughOwnShellExecute(program, workingFolder) ? LaunchRoute::Direct : LaunchRoute::NotStarted;
    }
    // The user's click gave this process the foreground; the program may take it over.
    AllowSetForegroundWindow(shellProcess);
    const Variant file(program);
    const HRESULT result = shell->ShellExecute(file.get().bstrVal, Variant(u"").get(), Variant(workingFolder).get(),
                                               Variant(u"open").get(), Variant(SW_SHOWNORMAL).get());
    // S_FALSE is the shell's "could not start it".
    return result == S_OK ? LaunchRoute::UserShell : LaunchRoute::NotStarted;
}

bool startProgram(const std::u16string& program, const std::vector<std::u16string>& arguments)
{
    const HANDLE process = spawn(program, arguments, INVALID_HANDLE_VALUE);
    if (process == nullptr) return false;
    CloseHandle(process);
    return true;
}

}  // namespace platform
