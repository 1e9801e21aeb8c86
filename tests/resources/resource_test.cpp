// The installer's Windows resources read back as Windows reads them: the version block, the one
// manifest, the icon Qt looks up for its windows and the third-party notices. Read from this test,
// which links the compiled script, and from the signed installer, whose signature must leave them
// readable. Windows only.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "test_support.h"

namespace {

// The program files whose resources are read: this test's own and the signed installer.
enum class ResourceFile { kThisTest, kSignedInstaller };

// Printed in the tests' names, which must not change from build to build.
void PrintTo(ResourceFile file, std::ostream* out)
{
    *out << (file == ResourceFile::kThisTest ? "this test" : "the signed installer");
}

std::wstring pathOf(ResourceFile file)
{
    if (file == ResourceFile::kSignedInstaller) return std::filesystem::u8path(QUENVIK_SIGNED_INSTALLER).wstring();
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

class WindowsResources : public testing::TestWithParam<ResourceFile> {
protected:
    void SetUp() override
    {
        path_ = pathOf(GetParam());
        module_.reset(LoadLibraryExW(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
        ASSERT_NE(module_, nullptr) << "cannot load the resources of " << path_;
    }

    // The data of a resource; empty when there is none.
    std::string resourceData(LPCWSTR name, LPCWSTR type) const
    {
        const HRSRC found = FindResourceW(module_.get(), name, type);
        if (found == nullptr) return {};
        const auto* data = static_cast<const char*>(LockResource(LoadResource(module_.get(), found)));
        return std::string(data, SizeofResource(module_.get(), found));
    }

    std::wstring path_;
    std::unique_ptr<std::remove_pointer_t<HMODULE>, decltype(&FreeLibrary)> module_{nullptr, &FreeLibrary};
};

std::vector<char> versionBlock(const std::wstring& path)
{
    DWORD ignored = 0;
    std::vector<char> block(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    if (block.empty() || !GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data())) {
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

TEST_P(WindowsResources, VersionBlockNamesTheChannel)
{
    std::vector<char> block = versionBlock(path_);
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

TEST_P(WindowsResources, ExactlyOneManifestRequiringAdministrator)
{
    int manifests = 0;
    EnumResourceNamesW(module_.get(), MAKEINTRESOURCEW(24), countName, reinterpret_cast<LONG_PTR>(&manifests));
    ASSERT_EQ(manifests, 1) << "a second manifest, such as a toolchain's default one, would shadow ours";

    const std::string manifest = resourceData(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    EXPECT_NE(manifest.find(R"(level="requireAdministrator" uiAccess="false")"), std::string::npos);
    EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"), std::string::npos);
}

TEST_P(WindowsResources, ApplicationIconLoads)
{
    const HANDLE large = LoadImageW(module_.get(), L"IDI_ICON1", IMAGE_ICON, 48, 48, 0);
    EXPECT_NE(large, nullptr);
    if (large != nullptr) DestroyIcon(static_cast<HICON>(large));
}

TEST_P(WindowsResources, ThirdPartyNoticesAreTheFileBesideTheInstaller)
{
    const std::string notices = resourceData(L"THIRD_PARTY_NOTICES", MAKEINTRESOURCEW(10));  // RT_RCDATA
    EXPECT_EQ(notices, test_support::readFileBytes(QUENVIK_THIRD_PARTY_NOTICES));
    EXPECT_NE(notices.find("GNU LESSER GENERAL PUBLIC LICENSE"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Files, WindowsResources,
                         testing::Values(ResourceFile::kThisTest, ResourceFile::kSignedInstaller),
                         [](const testing::TestParamInfo<ResourceFile>& file) {
                             return file.param == ResourceFile::kThisTest ? "ThisTest" : "SignedInstaller";
                         });

}  // namespace
