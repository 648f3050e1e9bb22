// The resources of VeskDNS.exe as Windows reads them: version record, manifest and icon group.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it relies on.
#include <winver.h>

#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/windows/text_windows.hpp"
#include "windows/win_test_util.hpp"

namespace vesk {
namespace {

// Checks the resources inside VeskDNS.exe without running it. Two fixtures open the same path by
// separate routes: ProgramResources maps the file and hands out raw resource bytes, while
// VersionRecord copies the version block into a buffer that the version API then searches. The
// manifest test picks tags and attributes out of the XML with regular expressions. The icon test
// reads the group's directory first and follows the id in each entry to the image it describes, so
// directory and images must agree.
const std::wstring& programPath() {
  static const std::wstring path = (wintest::exeDir() / L"VeskDNS.exe").wstring();
  return path;
}

// The program loaded as data, for its resources.
class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mapped this way, none of the program's code runs and its imports are not loaded, yet
    // resource lookups work on the handle.
    module_ = LoadLibraryExW(programPath().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot load " << narrow(programPath());
  }
  void TearDown() override {
    // TearDown runs even after the assertion in SetUp has failed, and then there is no module to
    // free.
    if (module_) FreeLibrary(module_);
  }
  // The view points into the mapped module, so it must not be used after TearDown. A resource that
  // is not found gives an empty view, which callers have to check before reading.
  std::string_view bytes(const wchar_t* type, const wchar_t* name) {
    // FindResourceW takes the name before the type, the reverse of this helper's own parameters.
    HRSRC res = FindResourceW(module_, name, type);
    if (!res) return {};
    HGLOBAL data = LoadResource(module_, res);
    return {static_cast<const char*>(LockResource(data)), SizeofResource(module_, res)};
  }
  HMODULE module_ = nullptr;
};

class VersionRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(programPath().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    data_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(programPath().c_str(), 0, size, data_.data()));
  }
  // Looks a key up in the table for language 0000 and code page 04B0, the pair the translation
  // test expects. A missing key gives nullopt, which stays distinct from a value that is present
  // but empty.
  std::optional<std::wstring> string(const std::wstring& key) {
    void* p = nullptr;
    UINT chars = 0;
    const std::wstring path = L"\\StringFileInfo\\000004b0\\" + key;
    if (!VerQueryValueW(data_.data(), path.c_str(), &p, &chars) || !p) return std::nullopt;
    return std::wstring(static_cast<const wchar_t*>(p));
  }
  // VerQueryValueW returns pointers into this buffer, so it must stay unchanged while they are in
  // use.
  std::vector<char> data_;
};

TEST_F(VersionRecord, FixedPart) {
  VS_FIXEDFILEINFO* info = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(data_.data(), L"\\", reinterpret_cast<void**>(&info), &size));
  ASSERT_GE(size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
  // Each DWORD packs two 16-bit parts, the higher first: 0x00000003 is 0 and 3, 0x00020000 is 2
  // and 0, together 0.3.2.0.
  EXPECT_EQ(info->dwFileVersionMS, 0x00000003u) << "0.3";
  EXPECT_EQ(info->dwFileVersionLS, 0x00020000u) << "2.0";
  EXPECT_EQ(info->dwProductVersionMS, 0u);
  EXPECT_EQ(info->dwProductVersionLS, 0u);
  // Only flags whose bit is also set in the mask are valid, hence the AND.
  EXPECT_EQ(info->dwFileFlags & info->dwFileFlagsMask, 0u);
  EXPECT_EQ(info->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VersionRecord, OneNeutralStringTableWithoutAFileVersion) {
  struct Translation {
    WORD language, codePage;
  }* t = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&t), &size));
  // One language and code page pair takes 4 bytes; a second translation would make this 8 and
  // fail.
  ASSERT_EQ(size, sizeof(Translation)) << "one translation";
  EXPECT_EQ(t->language, 0x0000);
  EXPECT_EQ(t->codePage, 0x04B0);

  EXPECT_EQ(string(L"Comments"), L"Vesk DNS for Windows");
  EXPECT_EQ(string(L"FileDescription"), L"Vesk DNS");
  EXPECT_EQ(string(L"ProductName"), L"Vesk DNS");
  EXPECT_EQ(string(L"ProductVersion"), L"0.3.2");
  EXPECT_EQ(string(L"FileVersion"), std::nullopt);
  // A missing key and a blank value both end as an empty string here, so either fails; the wording
  // itself is not pinned.
  EXPECT_FALSE(string(L"CompanyName").value_or(L"").empty());
  EXPECT_FALSE(string(L"LegalCopyright").value_or(L"").empty());
}

// Every element of a name in an XML text, as attribute maps. Enough for a manifest.
std::vector<std::map<std::string, std::string>> elements(const std::string& xml,
                                                         const std::string& name) {
  std::vector<std::map<std::string, std::string>> out;
  // Only opening and self-closing tags match, as a closing tag has a slash before the name. A '>'
  // inside an attribute value would cut the match short.
  const std::regex element("<" + name + "\\b([^>]*)>");
  const std::regex attribute("([A-Za-z:]+)=\"([^\"]*)\"");
  for (std::sregex_iterator e(xml.begin(), xml.end(), element), end; e != end; ++e) {
    std::map<std::string, std::string> attrs;
    // The inner iterator refers to this string, so it needs a named copy that outlives the loop.
    const std::string inner = (*e)[1];
    for (std::sregex_iterator a(inner.begin(), inner.end(), attribute); a != end; ++a) {
      attrs[(*a)[1]] = (*a)[2];
    }
    out.push_back(std::move(attrs));
  }
  return out;
}

std::string elementText(const std::string& xml, const std::string& name) {
  std::smatch m;
  // The word boundary keeps a search for dpiAware from matching the tag dpiAwareness. The first
  // match wins, and no match gives an empty string.
  const std::regex re("<" + name + "\\b[^>]*>([^<]*)</" + name + ">");
  return std::regex_search(xml, m, re) ? m[1].str() : "";
}

TEST_F(ProgramResources, ManifestAsWindowsReadsIt) {
  const std::string xml(bytes(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1)));
  ASSERT_FALSE(xml.empty()) << "no manifest with id 1";

  const auto identities = elements(xml, "assemblyIdentity");
  // Both entries are indexed below, so a wrong count has to stop the test. Document order matters:
  // the program's own identity comes first, the common controls second.
  ASSERT_EQ(identities.size(), 2u);
  EXPECT_EQ(identities[0].at("type"), "win32");
  EXPECT_EQ(identities[0].at("version"), "0.3.2.0");
  EXPECT_EQ(identities[0].at("processorArchitecture"), "*");
  EXPECT_TRUE(std::regex_match(identities[0].at("name"), std::regex("[a-z]+(\\.[A-Za-z]+)+")));
  const std::map<std::string, std::string> commonControls{
      {"type", "win32"},
      {"name", "Microsoft.Windows.Common-Controls"},
      {"version", "6.0.0.0"},
      {"processorArchitecture", "*"},
      {"publicKeyToken", "6595b64144ccf1df"},
      {"language", "*"}};
  EXPECT_EQ(identities[1], commonControls);

  std::vector<std::string> os;
  for (const auto& e : elements(xml, "supportedOS")) os.push_back(e.at("Id"));
  EXPECT_EQ(
      os, (std::vector<std::string>{
              "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
              "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}));

  EXPECT_EQ(elementText(xml, "dpiAware"), "true");
  EXPECT_EQ(elementText(xml, "dpiAwareness"), "permonitorv2,system");
  const auto level = elements(xml, "requestedExecutionLevel");
  ASSERT_EQ(level.size(), 1u);
  // Whole maps are compared, so an additional attribute fails as well as a changed one.
  EXPECT_EQ(level[0], (std::map<std::string, std::string>{{"level", "requireAdministrator"},
                                                          {"uiAccess", "false"}}));
}

#pragma pack(push, 2)
// Packing to 2 keeps the entry at its stored 14 bytes; default alignment would pad it to 16 and
// shift each entry after the first.
struct GroupIconEntry {  // GRPICONDIRENTRY
  BYTE width, height, colors, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(ProgramResources, OneIconGroupOfSixSquare32BitImages) {
  const std::string_view group = bytes(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(1));
  ASSERT_GE(group.size(), 6u);
  WORD header[3];
  std::memcpy(header, group.data(), sizeof header);
  EXPECT_EQ(header[0], 0) << "reserved";
  EXPECT_EQ(header[1], 1) << "icons";
  ASSERT_EQ(header[2], 6) << "images";
  // Six entries of 14 bytes after the 6-byte header make 90 bytes, which also keeps the reads in
  // the loop within the group.
  ASSERT_EQ(group.size(), 6 + 6 * sizeof(GroupIconEntry));

  std::vector<int> sides;
  for (int i = 0; i < 6; ++i) {
    GroupIconEntry e;
    std::memcpy(&e, group.data() + 6 + i * sizeof e, sizeof e);
    // A byte cannot hold 256, so the format stores that side as 0.
    const int side = e.width == 0 ? 256 : e.width;
    sides.push_back(side);
    EXPECT_EQ(e.width, e.height) << side << " px: square";
    EXPECT_EQ(e.bitCount, 32) << side << " px";
    EXPECT_EQ(e.planes, 1) << side << " px";

    // The image itself: PNG for 256 px, else a 32-bit DIB of the same side.
    const std::string_view image = bytes(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(e.id));
    ASSERT_EQ(image.size(), e.bytes) << side << " px";
    if (image.substr(0, 8) == "\x89PNG\r\n\x1a\n") {
      const auto* p = reinterpret_cast<const unsigned char*>(image.data());
      // The PNG width is big-endian at offset 16, after the signature and the header chunk's
      // length and type: bytes 0, 0, 1, 0 give 256.
      const unsigned width = (p[16] << 24) | (p[17] << 16) | (p[18] << 8) | p[19];
      EXPECT_EQ(width, static_cast<unsigned>(side));
      EXPECT_EQ(p[24], 8) << "8 bits per channel";
      EXPECT_EQ(p[25], 6) << "RGBA";
    } else {
      BITMAPINFOHEADER bih;
      ASSERT_GE(image.size(), sizeof bih);
      std::memcpy(&bih, image.data(), sizeof bih);
      EXPECT_EQ(bih.biWidth, side);
      // The height in an icon's DIB counts the colour rows and the mask rows together, so a 32 px
      // image states 64.
      EXPECT_EQ(bih.biHeight, 2 * side) << "image and mask";
      EXPECT_EQ(bih.biBitCount, 32);
    }
  }
  EXPECT_EQ(sides, (std::vector<int>{256, 128, 64, 48, 32, 16}));

  // And Windows makes icons of it at the sizes it asks for.
  for (int side : {16, 32, 48, 256}) {
    HANDLE icon = LoadImageW(module_, MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, 0);
    EXPECT_NE(icon, nullptr) << side << " px";
    // Loaded without LR_SHARED, the icon belongs to the caller and has to be destroyed here.
    if (icon) DestroyIcon(static_cast<HICON>(icon));
  }
}

}  // namespace
}  // namespace vesk
