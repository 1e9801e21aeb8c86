// The installer's Windows resources, linked into this test and read back as Windows reads them:
// the version block, the one manifest, and the icon Qt looks up for its windows. Windows only.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<char> ownVersionBlock()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    std::vector<char> block(GetFileVersionInfoSizeW(path, &ignored));
    if (block.empty() || !GetFileVersionInfoW(path, 0, static_cast<DWORD>(block.size()), block.data())) {
        block.clear();
    }
    return block;
}

// A string of the US English, Unicode table; "(missing)" when the value is absent.
std::wstring versionString(std::vector<char>& block, const std::wstring& name)
{
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = L"\\StringFileInfo\\040904b0\\" + name;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length)) return L"(missing)";
    return length == 0 ? std::wstring() : std::wstring(static_cast<const wchar_t*>(value));
}

TEST(WindowsResources, VersionBlockNamesTheChannel)
{
    std::vector<char> block = ownVersionBlock();
    ASSERT_FALSE(block.empty());

    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    ASSERT_EQ(length, sizeof(Translation));
    EXPECT_EQ(translation->language, 0x409);
    EXPECT_EQ(translation->codePage, 1200);

    EXPECT_EQ(versionString(block, L"ProductName"), std::wstring(L"setup_") + QUENVIK_CHANNEL);
    EXPECT_EQ(versionString(block, L"OriginalFilename"), std::wstring(L"setup_") + QUENVIK_CHANNEL + L".exe");
    EXPECT_EQ(versionString(block, L"FileVersion"), L"0.0.0.0");
    EXPECT_EQ(versionString(block, L"ProductVersion"), L"0.0.0.0");
    for (const wchar_t* empty : {L"CompanyName", L"FileDescription", L"LegalCopyright"}) {
        EXPECT_EQ(versionString(block, empty), L"") << empty;
    }

    VS_FIXEDFILEINFO* fixed = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS | fixed->dwFileVersionLS | fixed->dwProductVersionMS | fixed->dwProductVersionLS, 0u);
}

BOOL CALLBACK countName(HMODULE, LPCWSTR, LPWSTR, LONG_PTR count)
{
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

TEST(WindowsResources, ExactlyOneManifestRequiringAdministrator)
{
    int manifests = 0;
    EnumResourceNamesW(nullptr, MAKEINTRESOURCEW(24), countName, reinterpret_cast<LONG_PTR>(&manifests));
    ASSERT_EQ(manifests, 1) << "a second manifest, such as a toolchain's default one, would shadow ours";

    const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const auto* text = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    const std::string manifest(text, SizeofResource(nullptr, found));
    EXPECT_NE(manifest.find(R"(level="requireAdministrator" uiAccess="false")"), std::string::npos);
    EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"), std::string::npos);
}

TEST(WindowsResources, ApplicationIconLoads)
{
    EXPECT_NE(LoadIconW(GetModuleHandleW(nullptr), L"IDI_ICON1"), nullptr);
    const HANDLE large = LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1", IMAGE_ICON, 48, 48, 0);
    EXPECT_NE(large, nullptr);
}

}  // namespace
