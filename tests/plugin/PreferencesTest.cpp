/*
 * Tests how preferences are turned into text and read back, how JSON values are converted to
 * integers and numbers, and how the plug-in handles its per-user folder. The helpers remove that
 * folder under the test data home so each test starts without it. Constructing a probe creates the
 * folder and reads preferences.json. SavePreferences writes the file but never creates the folder.
 */
#include "plugin/Preferences.h"

#include "plugin/JsonValues.h"
#include "tests/plugin/QuilloTarvelProbe.h"
#include "tests/support/TempUserFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <string>

TEST(Preferences, ReadingKeepsTheFieldsReadBeforeAnErrorExceptTheColourMode)
{
  struct Case
  {
    std::string text;
    Preferences expected;
  };
  // Fields are {dark, tilt, dbRange}, with defaults {0, 0.0, -120}. On an error, fields read
  // earlier are kept, except dark, which is reset. For example, with no "dbRange", dark 2 and tilt
  // 3.25 are read, the error resets dark to 0, and the result is {0, 3.25, -120}.
  const Case cases[] = {
      {"", {0, 0.0, -120}}, // a missing file reads as empty input
      {"{\"dark\":2,\"dbRange\":-90,\"tilt\":1.5}", {2, 1.5, -90}},
      {"{\"dark\":1.9,\"tilt\":-4.5,\"dbRange\":-90}", {1, -4.5, -90}},
      {"{\"dark\":-1.9,\"tilt\":0,\"dbRange\":-60.99}", {-1, 0.0, -60}},
      {"{\"dark\":true,\"tilt\":2,\"dbRange\":false}", {1, 2.0, 0}},
      {"{\"dark\":2,\"dbRange\":-90}", {0, 0.0, -120}},                 // no "tilt": dark read, then lost
      {"{\"dark\":2,\"tilt\":3.25}", {0, 3.25, -120}},                  // no "dbRange": the tilt stays
      {"{\"dark\":\"2\",\"tilt\":0,\"dbRange\":-120}", {0, 0.0, -120}}, // a string for "dark"
      {"{\"dark\":2,\"tilt\":true,\"dbRange\":-90}", {0, 0.0, -120}},   // the tilt only from a number
      {"{\"dark\":2,\"tilt\":null,\"dbRange\":-90}", {0, 0.0, -120}},
      {"{\"dark\":2,\"tilt\":1,\"dbRange\":-90} x", {0, 0.0, -120}}, // trailing text: not JSON
      {"{\"dark\":2,\"tilt\":1,\"dbRange\":-90,\"more\":[1]}", {2, 1.0, -90}},
      {"[1,2,3]", {0, 0.0, -120}},
      {"{\"dark\":1e300,\"tilt\":-1e300,\"dbRange\":-1e300}",
       {std::numeric_limits<int32_t>::max(), -1e300, std::numeric_limits<int32_t>::lowest()}},
      {" \n{\"dark\":1,\"tilt\":0.5,\"dbRange\":-100}\n", {1, 0.5, -100}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PreferencesFromText(c.text), c.expected) << c.text;
}

TEST(Preferences, TextIsCompactWithSortedKeysAndWholeTiltsWithPointZero)
{
  // Keys come out in alphabetical order, and a whole tilt is written as 0.0 so that it stays a
  // floating-point number.
  EXPECT_EQ(PreferencesToText({}), "{\"dark\":0,\"dbRange\":-120,\"tilt\":0.0}");
  EXPECT_EQ(PreferencesToText({2, -4.5, -90}), "{\"dark\":2,\"dbRange\":-90,\"tilt\":-4.5}");
  const Preferences odd{1, 0.1, -7};
  // The round trip must reproduce 0.1 exactly, not just approximately.
  EXPECT_EQ(PreferencesFromText(PreferencesToText(odd)), odd);
}

TEST(JsonValues, IntegersFromNumbersAndBooleansNumbersOnlyFromNumbers)
{
  using nlohmann::json;
  EXPECT_EQ(JsonInt32(json(7)), 7);
  // Fractions are truncated toward zero.
  EXPECT_EQ(JsonInt32(json(-3.99)), -3);
  EXPECT_EQ(JsonInt32(json(true)), 1);
  // 4294967301 is 2^32 + 5, and it wraps to 5.
  EXPECT_EQ(JsonInt32(json(4294967301LL)), 5); // as the library converts an integer
  // Doubles outside the int32 range are clamped to its limits.
  EXPECT_EQ(JsonInt32(json(1e10)), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(JsonInt32(json(-1e10)), std::numeric_limits<int32_t>::lowest());
  EXPECT_THROW(JsonInt32(json("5")), json::type_error);
  EXPECT_THROW(JsonInt32(json()), json::type_error);
  EXPECT_THROW(JsonInt32(json::array()), json::type_error);

  EXPECT_EQ(JsonNumber(json(3)), 3.0);
  EXPECT_EQ(JsonNumber(json(2.5)), 2.5);
  // The largest unsigned 64-bit value is converted to a double and is not refused.
  EXPECT_EQ(JsonNumber(json(18446744073709551615ULL)), 18446744073709551615.0);
  // Unlike JsonInt32, JsonNumber refuses booleans.
  EXPECT_THROW(JsonNumber(json(true)), json::type_error);
  EXPECT_THROW(JsonNumber(json("1")), json::type_error);
  EXPECT_THROW(JsonNumber(json()), json::type_error);
}

namespace
{
// The plug-in's per-user folder inside this test program's data folder, removed so that each test starts without
// it.
std::string missingUserFolder()
{
  // remove_all does nothing if the folder is already missing.
  const std::string folder = TestDataHome() + "/QuilloTarvel";
  std::filesystem::remove_all(folder);
  return folder;
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// next construction reads it.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string readText(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}
} // namespace

TEST(Preferences, ConstructionMakesTheMissingFolderAndReadsTheFile)
{
  const std::string folder = missingUserFolder();
  {
    QuilloTarvelProbe p;
    // Comparing as paths lets either separator match.
    EXPECT_EQ(std::filesystem::path(p.UserFolder()), std::filesystem::path(folder)); // "\\" or "/" between
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(p.mPreferences, Preferences{});
  }
  writeText(folder + "/preferences.json", R"({"dark":1.9,"tilt":-4.5,"dbRange":-90})");
  // A temporary probe is constructed only to read the file just written.
  EXPECT_EQ(QuilloTarvelProbe().mPreferences, (Preferences{1, -4.5, -90}));
  writeText(folder + "/preferences.json", R"({"dark":2,"dbRange":-90})");
  // Because "dbRange" is missing, the read fails and every field falls back to its default.
  EXPECT_EQ(QuilloTarvelProbe().mPreferences, Preferences{});
}

TEST(Preferences, SavedFileReadsBackAndAMissingFolderWritesNothing)
{
  const std::string folder = missingUserFolder();
  QuilloTarvelProbe p;
  p.SavePreferences({2, -4.5, -90});
  EXPECT_EQ(readText(folder + "/preferences.json"), R"({"dark":2,"dbRange":-90,"tilt":-4.5})");
  EXPECT_EQ(p.LoadPreferences(), (Preferences{2, -4.5, -90}));
  p.SavePreferences({});
  EXPECT_EQ(readText(folder + "/preferences.json"), R"({"dark":0,"dbRange":-120,"tilt":0.0})");

  // The save does not make the folder; nothing is written and nothing is reported.
  std::filesystem::remove_all(folder);
  // With the folder removed, the save creates nothing.
  p.SavePreferences({1, 0.0, -60});
  EXPECT_FALSE(std::filesystem::exists(folder));
}
