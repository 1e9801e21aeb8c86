// The user's system proxy in the tests (see test_support.h): the current user's Internet settings,
// the binary value "DefaultConnectionSettings" that the control panel writes and WinHTTP reads.
#include <windows.h>

#include <cstdint>
#include <string>

#include "test_support.h"

namespace test_support {

namespace {

const wchar_t kConnections[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
const wchar_t kSettings[] = L"DefaultConnectionSettings";

void appendWord(std::string& bytes, std::uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(char((word >> shift) & 0xFF));
}

void appendText(std::string& bytes, const std::string& text)
{
    appendWord(bytes, std::uint32_t(text.size()));
    bytes += text;
}

// The value's layout: a version, a change counter, the flags (1 direct, 2 a proxy server), then
// the proxy server, the bypass list and the configuration script's address, each with its length.
std::string connectionSettings(const std::string& proxyServer, const std::string& bypass)
{
    constexpr std::uint32_t kVersion = 0x46, kDirect = 1, kProxy = 2;
    std::string bytes;
    appendWord(bytes, kVersion);
    appendWord(bytes, 1);
    appendWord(bytes, kDirect | kProxy);
    appendText(bytes, proxyServer);
    appendText(bytes, bypass);
    appendText(bytes, "");
    bytes.append(32, '\0');
    return bytes;
}

}  // namespace

SystemProxy::SystemProxy(unsigned short port, const std::string& directHost)
{
    const std::string bypass = directHost.empty() ? "<local>" : directHost + ";<local>";
    const std::string settings = connectionSettings("127.0.0.1:" + std::to_string(port), bypass);
    RegSetKeyValueW(HKEY_CURRENT_USER, kConnections, kSettings, REG_BINARY, settings.data(), DWORD(settings.size()));
}

SystemProxy::~SystemProxy() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kConnections, kSettings); }

}  // namespace test_support
