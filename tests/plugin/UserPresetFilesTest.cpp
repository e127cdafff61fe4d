/*
 * Checks how user preset names become files and how the preset folder is listed, first on the pure
 * functions and then through the plug-in probe. The pure tests pass names and folder entries
 * straight in. The probe tests first reset the folder with emptyUserFolder and write files into
 * it, then compare mUserPresetNames and parameter values before and after saving, scanning and
 * loading. Refused names are also checked against a snapshot of the whole data home, so a write
 * that escaped the folder would show up anywhere below it.
 */
#include "plugin/UserPresetFiles.h"

#include "platform/UserFolder.h"
#include "tests/plugin/QuilloTarvelProbe.h"
#include "tests/support/TempUserFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

using namespace std::string_literals;

TEST(UserPresetFiles, NamesThatWouldLeaveTheFolderAreRefused)
{
  struct Case
  {
    std::string name;
    bool safe;
  };
  // The empty name is accepted because it still names the file ".fxp". "a..b" is refused even
  // though it has no separator, so any ".." inside a name is refused. The "s" suffix on "a\0b"
  // keeps the NUL; a plain literal would stop at it and test "a".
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
    // Both functions must agree on every case: a name IsSafePresetName refuses yields no path at
    // all.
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
  // The suffix match is case-sensitive ("b.FXP" is dropped) and removes only the last ".fxp"
  // ("d.fxp.fxp" gives "d.fxp"). Entries without the dot ("fxp") or with something after it
  // ("c.fxp.bak") are skipped.
  EXPECT_EQ(UserPresetNames({"A.fxp", "b.FXP", ".fxp", "c.fxp.bak", "d.fxp.fxp", "preferences.json", "fxp", "e.fxp"}),
            (std::vector<std::string>{"A", "", "d.fxp", "e"}));
  EXPECT_TRUE(UserPresetNames({}).empty());
}

namespace
{
// Removes and recreates the QuilloTarvel folder under the test data home, so each test starts with
// no preset files, and returns its path.
std::string emptyUserFolder()
{
  const std::string folder = TestDataHome() + "/QuilloTarvel";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  return folder;
}

// One byte is enough for the file to be listed, but it is not a preset the plug-in wrote.
void touch(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

// Every path below the data folder, relative to it.
std::set<std::string> everythingIn(const std::string& root)
{
  std::set<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    paths.insert(std::filesystem::relative(entry.path(), root).string());
  return paths;
}
} // namespace

TEST(UserPresetFiles, ListingTakesTheFolderAsItIs)
{
  const std::string folder = emptyUserFolder();
  for (const char* name : {"A.fxp", "b.FXP", ".fxp", "c.fxp.bak", "d.fxp.fxp"})
    touch(folder + "/" + name);
  QuilloTarvelProbe p;
  p.ScanUserPresets();
  // The multiset first checks the names regardless of order; the loop below then checks the order
  // against ListFolder.
  std::multiset<std::string> names(p.mUserPresetNames.begin(), p.mUserPresetNames.end());
  EXPECT_EQ(names, (std::multiset<std::string>{"", "A", "d.fxp"}));
  // In the order the system lists the folder.
  std::vector<std::string> inFolderOrder;
  const auto entries = ListFolder(folder);
  ASSERT_TRUE(entries);
  for (const std::string& entry : *entries)
    if (entry == "A.fxp" || entry == ".fxp" || entry == "d.fxp.fxp")
      inFolderOrder.push_back(entry.substr(0, entry.size() - 4));
  EXPECT_EQ(p.mUserPresetNames, inFolderOrder);

  // A folder that is missing is made; an unreadable one lists nothing.
  std::filesystem::remove_all(folder);
  p.ScanUserPresets();
  EXPECT_TRUE(p.mUserPresetNames.empty());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(UserPresetFiles, SavedPresetsAreListedAndLoadBack)
{
  const std::string folder = emptyUserFolder();
  QuilloTarvelProbe p;
  // Set before saving so that the second probe below can only hold 150 if it loaded the file.
  p.GetParam(1)->Set(150.0);
  ASSERT_TRUE(p.SaveUserPreset("My Mix"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/My Mix.fxp"));
  EXPECT_EQ(p.mUserPresetNames, std::vector<std::string>{"My Mix"});
  ASSERT_TRUE(p.SaveUserPreset(""));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/.fxp"));
  EXPECT_EQ(std::multiset<std::string>(p.mUserPresetNames.begin(), p.mUserPresetNames.end()),
            (std::multiset<std::string>{"", "My Mix"}));

  QuilloTarvelProbe other;
  ASSERT_TRUE(other.LoadUserPreset("My Mix"));
  EXPECT_EQ(other.GetParam(1)->Value(), 150.0);
  EXPECT_FALSE(other.LoadUserPreset("Nobody"));
  // A file that is not ours changes nothing.
  touch(folder + "/Foreign.fxp");
  other.GetParam(1)->Set(50.0);
  EXPECT_FALSE(other.LoadUserPreset("Foreign"));
  EXPECT_EQ(other.GetParam(1)->Value(), 50.0);
}

TEST(UserPresetFiles, NamesLeadingOutOfTheFolderWriteAndReadNothing)
{
  const std::string folder = emptyUserFolder();
  std::filesystem::create_directory(folder + "/a"); // so that "a/b" would have somewhere to go
  QuilloTarvelProbe p;
  ASSERT_TRUE(p.SaveUserPreset("Safe"));
  // Taken after the one good save, so every refused save below must leave the whole tree exactly
  // as it is here.
  const std::set<std::string> before = everythingIn(TestDataHome());

  for (const std::string& name : {"../x"s, "a/b"s, "a\\b"s, "/abs"s, ".."s, "../.."s, "a\0b"s, "line\nbreak"s})
  {
    EXPECT_FALSE(p.SaveUserPreset(name)) << name;
    EXPECT_EQ(everythingIn(TestDataHome()), before) << name;
    EXPECT_EQ(p.mUserPresetNames, std::vector<std::string>{"Safe"}) << name; // the listing follows as usual
  }

  // Files that such names would reach are not read either.
  p.SaveProgramAsFXP(TestDataHome() + "/x.fxp");
  p.SaveProgramAsFXP(folder + "/a/b.fxp");
  p.GetParam(2)->Set(-70.0);
  for (const char* name : {"../x", "a/b"})
  {
    EXPECT_FALSE(p.LoadUserPreset(name)) << name;
    EXPECT_EQ(p.GetParam(2)->Value(), -70.0) << name;
  }
}
