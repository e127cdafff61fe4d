#include "plugin/UserPresetFiles.h"

#include <gtest/gtest.h>
#include <string>

using namespace std::string_literals;

TEST(UserPresetFiles, NamesThatWouldLeaveTheFolderAreRefused)
{
  struct Case
  {
    std::string name;
    bool safe;
  };
  const Case cases[] = {
      {"My Mix", true},
      {"", true}, // file ".fxp", listed as an empty name
      {"Vocal (bright) #2", true},
      {"Grüße", true},
      {".hidden", true},
      {"a.b", true},
      {"../x", false},
      {"a/b", false},
      {"a\\b", false},
      {"/abs", false},
      {"/abs/x", false},
      {"..", false},
      {"a..b", false},
      {"x/", false},
      {"a\0b"s, false},
      {"line\nbreak", false},
      {"tab\there", false},
      {"del\x7f", false},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(IsSafePresetName(c.name), c.safe) << '"' << c.name << '"';
    EXPECT_EQ(UserPresetPath("/folder", c.name).has_value(), c.safe) << '"' << c.name << '"';
  }
}

TEST(UserPresetFiles, PathIsFolderSlashNameDotFxp)
{
  EXPECT_EQ(UserPresetPath("/home/u/.local/share/QuilloTarvel", "My Mix"),
            "/home/u/.local/share/QuilloTarvel/My Mix.fxp");
  EXPECT_EQ(UserPresetPath("/f", ""), "/f/.fxp");
  // Without a folder there is nowhere to write: never the root folder.
  EXPECT_EQ(UserPresetPath("", "Mix"), std::nullopt);
}

TEST(UserPresetFiles, ListingKeepsEntriesEndingInDotFxpInFolderOrder)
{
  EXPECT_EQ(UserPresetNames({"A.fxp", "b.FXP", ".fxp", "c.fxp.bak", "d.fxp.fxp", "preferences.json", "fxp", "e.fxp"}),
            (std::vector<std::string>{"A", "", "d.fxp", "e"}));
  EXPECT_TRUE(UserPresetNames({}).empty());
}
