/*
 * Platform-independent checks: CreateFolder makes only the last level of a path and returns true
 * when that folder already exists; it returns false when the parent is missing, when a file has
 * the name, or when the path is empty.
 */
#include "platform/UserFolder.h"

#include "tests/support/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

// What the settings folder's helpers do alike on every system.

TEST(UserFolder, CreatesOneLevelOnly)
{
  TempFolder temp("userfolder");
  const std::string folder = temp.Path() + "/QuilloTarvel";
  EXPECT_FALSE(FolderExists(folder));
  EXPECT_TRUE(CreateFolder(folder));
  EXPECT_TRUE(FolderExists(folder));
  EXPECT_TRUE(CreateFolder(folder)); // already there
  EXPECT_FALSE(CreateFolder(temp.Path() + "/missing/QuilloTarvel"));
  EXPECT_FALSE(FolderExists(temp.Path() + "/missing"));

  std::ofstream(temp.Path() + "/file") << "x";
  EXPECT_FALSE(FolderExists(temp.Path() + "/file"));
  EXPECT_FALSE(CreateFolder(temp.Path() + "/file"));
  EXPECT_FALSE(CreateFolder(""));
}
