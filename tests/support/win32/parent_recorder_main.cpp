// Test helper: a program to launch that writes the file name of the process that started it (its
// parent) into parent.txt in its current folder; the file stays empty when that process is gone
// or is not a Windows program (under Wine, a Linux shell).
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>

namespace {

// The snapshot's entry of process id; false when it has none.
bool findProcess(HANDLE snapshot, DWORD id, PROCESSENTRY32W* entry)
{
    entry->dwSize = sizeof *entry;
    for (BOOL more = Process32FirstW(snapshot, entry); more; more = Process32NextW(snapshot, entry)) {
        if (entry->th32ProcessID == id) return true;
    }
    return false;
}

std::wstring parentName()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return {};
    PROCESSENTRY32W self;
    PROCESSENTRY32W parent;
    const bool found = findProcess(snapshot, GetCurrentProcessId(), &self) &&
                       findProcess(snapshot, self.th32ParentProcessID, &parent);
    CloseHandle(snapshot);
    return found ? parent.szExeFile : L"";
}

}  // namespace

int main()
{
    const std::wstring parent = parentName();
    std::FILE* record = std::fopen("parent.txt", "w");
    if (record == nullptr) return 1;
    std::fputws(parent.c_str(), record);
    std::fclose(record);
    return 0;
}
