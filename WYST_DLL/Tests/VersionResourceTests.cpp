// The version resource of the Windows DLL, read the way Windows reads it for
// the file's properties.
#if defined(_WIN32)
#include "WystTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <windows.h>

namespace {

std::string text(const std::vector<char>& info, const std::string& name)
{
    void* value = nullptr;
    UINT length = 0;
    const std::string path = "\\StringFileInfo\\040904B0\\" + name;
    // A missing entry gives a marker text rather than a null pointer, so a failed comparison
    // prints something readable instead of crashing.
    if (!::VerQueryValueA(info.data(), path.c_str(), &value, &length) || value == nullptr) {
        return "(missing)";
    }
    return static_cast<const char*>(value);
}

TEST(VersionResource, CarriesTheProjectVersionAndNames)
{
    DWORD unused = 0;
    // Size 0 means the DLL has no version resource. The error code goes into the failure message.
    const DWORD size = ::GetFileVersionInfoSizeA(WYST_DLL_PATH, &unused);
    ASSERT_GT(size, 0u) << "no version resource in " WYST_DLL_PATH ", error " << ::GetLastError();
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoA(WYST_DLL_PATH, 0, size, info.data()));

    void* fixedValue = nullptr;
    UINT length = 0;
    // The root path "\\" gives the fixed VS_FIXEDFILEINFO block.
    ASSERT_TRUE(::VerQueryValueA(info.data(), "\\", &fixedValue, &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(fixedValue);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    for (const auto& [high, low] : {std::pair{fixed->dwFileVersionMS, fixed->dwFileVersionLS},
                                    std::pair{fixed->dwProductVersionMS, fixed->dwProductVersionLS}}) {
        // In each version pair, the MS word holds major in its high half and minor in its low
        // half. The LS word holds patch in its high half and 0 in its low half. File and product
        // versions must agree.
        EXPECT_EQ(HIWORD(high), WYST_VERSION_MAJOR);
        EXPECT_EQ(LOWORD(high), WYST_VERSION_MINOR);
        EXPECT_EQ(HIWORD(low), WYST_VERSION_PATCH);
        EXPECT_EQ(LOWORD(low), 0);
    }
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    // The text entries carry only three parts, major.minor.patch, with no fourth part.
    const std::string version = std::to_string(WYST_VERSION_MAJOR) + "." + std::to_string(WYST_VERSION_MINOR) + "." +
                                std::to_string(WYST_VERSION_PATCH);
    EXPECT_EQ(text(info, "FileVersion"), version);
    EXPECT_EQ(text(info, "ProductVersion"), version);
    EXPECT_EQ(text(info, "ProductName"), "WYST data library");
    EXPECT_EQ(text(info, "OriginalFilename"), "WYST_DLL.dll");
    // The description only has to contain the phrase, so its wording may change around it.
    EXPECT_NE(text(info, "FileDescription").find("ventilation therapy devices"), std::string::npos);
}

} // namespace
#endif
