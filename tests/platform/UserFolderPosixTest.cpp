/*
 * Checks on POSIX how the settings path is chosen from XDG_DATA_HOME and HOME, and that ListFolder
 * returns a folder's entries in readdir's order. ScopedEnv sets or unsets one variable per case
 * and puts it back when it goes out of scope, so each case starts from the same environment.
 */
#include "platform/UserFolder.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace
{
// Sets an environment variable for the test's duration and puts the old value back.
class ScopedEnv
{
public:
  // mName keeps the pointer it was given, so the name must outlive the object; string literals do.
  ScopedEnv(const char* name, const char* value) : mName(name)
  {
    if (const char* old = std::getenv(name))
      mOld = old;
    // A null value unsets the variable, so a case can test an absent variable as well as an empty
    // one.
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv()
  {
    if (mOld)
      setenv(mName, mOld->c_str(), 1);
    else
      unsetenv(mName);
  }

private:
  const char* mName;
  std::optional<std::string> mOld;
};

} // namespace

TEST(UserFolder, SettingsPathFollowsXdgDataHomeElseTheHomeFolder)
{
  struct Case
  {
    const char* xdg;
    const char* home;
    const char* expected;
  };
  // A trailing slash is not repeated in the result, and an empty or relative XDG_DATA_HOME falls
  // back to HOME/.local/share.
  const Case cases[] = {
      {"/tmp/data", "/home/u", "/tmp/data/QuilloTarvel"},
      {"/tmp/data/", "/home/u", "/tmp/data/QuilloTarvel"},
      {nullptr, "/home/u", "/home/u/.local/share/QuilloTarvel"},
      {"", "/home/u", "/home/u/.local/share/QuilloTarvel"},
      {"relative/path", "/home/u", "/home/u/.local/share/QuilloTarvel"}, // only an absolute path counts
  };
  for (const Case& c : cases)
  {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(SettingsPath("QuilloTarvel"), c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
  // With both variables unset, the path can come only from the user database, which may give
  // nothing, so an empty result is accepted.
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  const std::string fromUserDatabase = SettingsPath("QuilloTarvel");
  EXPECT_TRUE(fromUserDatabase.empty() || fromUserDatabase.ends_with("/.local/share/QuilloTarvel"));
}

TEST(UserFolder, ListsEntriesInTheSystemsOrderWithoutDotEntries)
{
  TempFolder temp("userfolder");
  // The names are not filtered by extension or letter case, and the dot-file ".fxp" is kept;
  // together with "sub" that gives seven entries.
  for (const char* name : {"A.fxp", "b.FXP", ".fxp", "c.fxp.bak", "d.fxp.fxp", "preferences.json"})
    std::ofstream(temp.Path() + "/" + name) << "x";
  CreateFolder(temp.Path() + "/sub");

  std::vector<std::string> systemOrder;
  DIR* dir = opendir(temp.Path().c_str());
  // The expected order is readdir's own, minus the "." and ".." entries.
  while (const dirent* entry = readdir(dir))
    if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
      systemOrder.push_back(entry->d_name);
  closedir(dir);

  const auto listed = ListFolder(temp.Path());
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, systemOrder);
  EXPECT_EQ(listed->size(), 7u);
  EXPECT_FALSE(ListFolder(temp.Path() + "/missing").has_value());
}
