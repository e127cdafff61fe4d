/*
 * Checks on Windows that the settings path sits in the local application data folder, and that
 * ListFolder returns entries in FindFirstFileW's order, converted to UTF-8.
 */
#include "platform/UserFolder.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <string>
#include <vector>
#include <windows.h>

TEST(UserFolder, SettingsPathIsTheProductInTheLocalApplicationDataFolder)
{
  wchar_t local[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local)));
  // Both sides are compared as std::filesystem::path, so differing separators do not fail the
  // check; the next line then requires backslashes in the returned text.
  EXPECT_EQ(std::filesystem::path(SettingsPath("QuilloTarvel")), std::filesystem::path(local) / "QuilloTarvel");
  EXPECT_TRUE(SettingsPath("QuilloTarvel").ends_with("\\QuilloTarvel"));
}

TEST(UserFolder, ListsEntriesInTheSystemsOrderAsUtf8)
{
  TempFolder temp("userfolder");
  const std::filesystem::path root(temp.Path());
  // "Mix ü" and a name outside the Basic Multilingual Plane, made through the wide-character calls.
  const std::vector<std::wstring> names = {L"A.fxp", L"b.FXP", L".fxp", L"Mix \u00fc.fxp", L"\U0001F3B8.fxp"};
  for (const std::wstring& name : names)
    std::ofstream(root / name) << "x";
  std::filesystem::create_directory(root / "sub");

  std::vector<std::string> systemOrder;
  WIN32_FIND_DATAW entry{};
  // The expected list is made with the wide-character search and each name is converted to UTF-8,
  // so a name outside the Basic Multilingual Plane is compared byte for byte.
  HANDLE search = FindFirstFileW((root / "*").wstring().c_str(), &entry);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do
  {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..")
    {
      const std::u8string utf8 = std::filesystem::path(name).u8string();
      systemOrder.emplace_back(utf8.begin(), utf8.end());
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);

  const auto listed = ListFolder(temp.Path());
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, systemOrder);
  // Five files plus the folder "sub" make six; the dot-file counts as an entry.
  EXPECT_EQ(listed->size(), 6u);
  EXPECT_NE(std::find(listed->begin(), listed->end(), "Mix \xC3\xBC.fxp"), listed->end());
  EXPECT_FALSE(ListFolder(temp.Path() + "/missing").has_value());
  // A lone 0xC3 byte is not valid UTF-8, so the path cannot be converted and the listing gives no
  // value.
  EXPECT_FALSE(ListFolder(temp.Path() + "/\xC3").has_value()); // not UTF-8
}
