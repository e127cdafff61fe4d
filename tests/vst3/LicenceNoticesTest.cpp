// The licence and the notices that travel with what we ship: the VST3 bundle and the command-line program carry
// LICENSE, THIRD-PARTY-NOTICES and LICENSES/ as the repository holds them, the notices name every library the two
// load, and each third-party part that the editor page inlines carries its notice inside the page.
#include "editor/EditorPage.h"
#include "platform/Base64.h"
#include "tests/support/ShellText.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const fs::path kSourceDir = TARVEL_SOURCE_DIR;
const fs::path kModule = TARVEL_VST3_MODULE;

// What a shipped artefact is and where it lies.
struct Shipped
{
  const char* name;
  fs::path binary;
  fs::path licenceFolder;
};

std::vector<Shipped> shipped()
{
  std::vector<Shipped> all{{"VST3 module", kModule, kModule.parent_path().parent_path() / "Resources"}};
#ifdef TARVEL_HOST_PROGRAM
  all.push_back({"command-line program", TARVEL_HOST_PROGRAM, fs::path(TARVEL_HOST_PROGRAM).parent_path()});
#endif
#ifdef TARVEL_HOST_EDITOR_PROGRAM
  // The program the command-line host hands its live editor mode over to, beside it.
  all.push_back(
      {"command-line editor program", TARVEL_HOST_EDITOR_PROGRAM, fs::path(TARVEL_HOST_EDITOR_PROGRAM).parent_path()});
#endif
  return all;
}

bool holds(std::string_view text, std::string_view words) { return text.find(words) != std::string_view::npos; }

std::set<std::string> fileNames(const fs::path& folder)
{
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    names.insert(entry.path().filename().string());
  return names;
}

// The libraries the dynamic loader resolves for `binary`, by the names ldd prints (empty when ldd fails).
std::vector<std::string> linkedLibraries(const fs::path& binary)
{
  std::vector<std::string> names;
  FILE* pipe = popen(("ldd " + ShellQuote(binary.string()) + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr)
    return names;
  char line[4096];
  while (fgets(line, sizeof line, pipe) != nullptr)
  {
    // "\tlibfoo.so.1 => /lib/.../libfoo.so.1 (0x...)", or "\t/lib64/ld-linux-x86-64.so.2 (0x...)".
    std::string_view text(line);
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
      continue;
    const auto end = text.find_first_of(" \t\n", begin);
    names.push_back(fs::path(std::string(text.substr(begin, end - begin))).filename().string());
  }
  return pclose(pipe) == 0 ? names : std::vector<std::string>{};
}

// The C library, the compiler's runtime and the sanitizers' runtimes, which the notices name as a group.
bool isSystemRuntime(std::string_view library)
{
  static const std::set<std::string_view> runtime{
      "linux-vdso.so.1", "ld-linux-x86-64.so.2", "libc.so.6",      "libm.so.6",      "libdl.so.2",
      "libpthread.so.0", "librt.so.1",           "libresolv.so.2", "libstdc++.so.6", "libgcc_s.so.1"};
  if (runtime.contains(library))
    return true;
  for (std::string_view sanitizer : {"libasan.so", "libubsan.so", "libtsan.so", "liblsan.so"})
    if (library.starts_with(sanitizer))
      return true;
  return false;
}

std::string editorPage()
{
  std::string page(EditorPageDocumentSize(), '\0');
  page.resize(Base64Decode(EditorPageBase64(), page.data(), page.size()));
  return page;
}

// The text of the inlined block (<script> or <style>) around `at`, with the comment right before its opening
// tag, if any: where an inlined part's notice belongs.
std::string_view blockWithLeadingComment(std::string_view page, std::size_t at)
{
  const auto script = page.rfind("<script", at);
  const auto style = page.rfind("<style", at);
  if (script == std::string_view::npos && style == std::string_view::npos)
    return {};
  const bool isScript = style == std::string_view::npos || (script != std::string_view::npos && script > style);
  std::size_t begin = isScript ? script : style;
  const auto end = page.find(isScript ? "</script>" : "</style>", at);
  const auto beforeTag = page.substr(0, begin).find_last_not_of(" \t\r\n");
  if (beforeTag != std::string_view::npos && page.substr(0, beforeTag + 1).ends_with("-->"))
    begin = page.rfind("<!--", beforeTag);
  return page.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

// The comments in the CSS rule that starts at `at` and ends at `ruleEnd`, and between it and the rule before.
std::string commentsOfRule(std::string_view page, std::size_t at, std::size_t ruleEnd)
{
  const auto previousEnd = page.substr(0, at).find_last_of("}>");
  std::string comments;
  for (auto open = page.find("/*", previousEnd == std::string_view::npos ? 0 : previousEnd); open < ruleEnd;
       open = page.find("/*", open + 2))
  {
    comments.append(page.substr(open, page.find("*/", open + 2) - open));
    comments.push_back('\n');
  }
  return comments;
}

TEST(LicenceNotices, ShippedFoldersCarryTheLicenceAndTheNotices)
{
  const auto texts = fileNames(kSourceDir / "LICENSES");
  ASSERT_FALSE(texts.empty());
  for (const Shipped& artefact : shipped())
  {
    SCOPED_TRACE(std::string(artefact.name) + ": " + artefact.licenceFolder.string());
    for (const char* name : {"LICENSE", "THIRD-PARTY-NOTICES"})
    {
      const std::string copy = ReadWholeFile(artefact.licenceFolder / name);
      EXPECT_FALSE(copy.empty()) << name << " missing";
      EXPECT_TRUE(copy == ReadWholeFile(kSourceDir / name)) << name << " differs from the repository's";
    }
    EXPECT_EQ(fileNames(artefact.licenceFolder / "LICENSES"), texts);
    for (const std::string& name : texts)
      EXPECT_TRUE(ReadWholeFile(artefact.licenceFolder / "LICENSES" / name) ==
                  ReadWholeFile(kSourceDir / "LICENSES" / name))
          << "LICENSES/" << name << " differs from the repository's";
  }
}

TEST(LicenceNotices, LicenceIsGpl3OrLaterAndEveryTextIsReferenced)
{
  const std::string licence = ReadWholeFile(kSourceDir / "LICENSE");
  for (const char* words :
       {"SPDX-License-Identifier: GPL-3.0-or-later",
        "either version 3 of the License, or (at your option)\nany later version",
        "GNU GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007", "END OF TERMS AND CONDITIONS"})
    EXPECT_TRUE(holds(licence, words)) << "LICENSE lacks \"" << words << "\"";
  // Debian's copy of the text, where there is one: ours must be it, unabridged.
  const std::string systemText = ReadWholeFile("/usr/share/common-licenses/GPL-3");
  if (!systemText.empty())
  {
    EXPECT_TRUE(licence.ends_with(systemText)) << "LICENSE does not end with the whole GPL-3.0 text";
  }

  // Every text the notices point to exists, and every text in LICENSES/ is pointed to.
  const std::string notices = ReadWholeFile(kSourceDir / "THIRD-PARTY-NOTICES");
  std::set<std::string> referenced;
  const std::regex reference(R"(LICENSES/([A-Za-z0-9.+-]+\.txt))");
  for (auto it = std::sregex_iterator(notices.begin(), notices.end(), reference); it != std::sregex_iterator(); ++it)
    referenced.insert((*it)[1].str());
  EXPECT_EQ(referenced, fileNames(kSourceDir / "LICENSES"));
}

TEST(LicenceNotices, NoticesNameEveryLibraryTheModuleAndTheProgramLoad)
{
#ifdef _WIN32
  GTEST_SKIP() << "the Windows module loads only DLLs that Windows brings, which scripts/build-windows checks";
#endif
  const std::string notices = ReadWholeFile(kSourceDir / "THIRD-PARTY-NOTICES");
  ASSERT_FALSE(notices.empty());
  for (const Shipped& artefact : shipped())
  {
    SCOPED_TRACE(artefact.name);
    const auto libraries = linkedLibraries(artefact.binary);
    ASSERT_NE(std::find(libraries.begin(), libraries.end(), "libc.so.6"), libraries.end())
        << "ldd " << artefact.binary << " gave no list of libraries";
    for (const std::string& library : libraries)
    {
      if (!isSystemRuntime(library))
      {
        EXPECT_TRUE(holds(notices, library)) << library << " is not named in THIRD-PARTY-NOTICES";
      }
    }
  }
}

TEST(LicenceNotices, EveryInlinedPartOfTheEditorPageCarriesItsNotice)
{
  const std::string pageText = editorPage();
  const std::string_view page = pageText;
  ASSERT_EQ(page.size(), EditorPageDocumentSize());

  // Third-party code inlined as a script or style block, found by a text only it holds; its notice stands in
  // the block or in the comment right before it.
  struct InlinedCode
  {
    const char* part;
    const char* marker;
    std::vector<const char*> notice;
  };
  const InlinedCode inlinedCode[] = {
      {"Bootstrap's style sheet", "--bs-blue:", {"Bootstrap", "Copyright", "Licensed under MIT"}},
      {"Bootstrap's script bundle",
       "Bootstrap's dropdowns require Popper",
       {"Bootstrap", "Copyright", "Licensed under MIT"}},
      {"Popper, in Bootstrap's script bundle",
       "modifiersData",
       {"Popper", "Copyright", "Federico Zivolo", "MIT License"}},
  };
  for (const InlinedCode& code : inlinedCode)
  {
    SCOPED_TRACE(code.part);
    const auto at = page.find(code.marker);
    ASSERT_NE(at, std::string_view::npos) << "not in the page";
    const std::string_view block = blockWithLeadingComment(page, at);
    for (const char* words : code.notice)
      EXPECT_TRUE(holds(block, words)) << "notice lacks \"" << words << "\"";
  }

  // Every inlined font is a font face whose notice, a comment in its rule or right before it, names the family,
  // its copyright and its licence; a font inlined any other way would go unchecked, so there must be none.
  std::size_t fontFaces = 0;
  for (auto at = page.find("@font-face"); at != std::string_view::npos; at = page.find("@font-face", at + 1))
  {
    ++fontFaces;
    const auto ruleEnd = page.find('}', at);
    ASSERT_NE(ruleEnd, std::string_view::npos);
    const std::string_view rule = page.substr(at, ruleEnd - at);
    const auto familyAt = rule.find("font-family:");
    const auto quote = rule.find_first_of("\"'", familyAt);
    ASSERT_TRUE(familyAt != std::string_view::npos && quote != std::string_view::npos) << rule.substr(0, 200);
    const std::string_view family = rule.substr(quote + 1, rule.find(rule[quote], quote + 1) - quote - 1);
    SCOPED_TRACE(std::string(family));
    const std::string notice = commentsOfRule(page, at, ruleEnd);
    for (std::string_view words : {family, std::string_view("Copyright"), std::string_view("SIL Open Font License")})
      EXPECT_TRUE(holds(notice, words)) << "notice lacks \"" << words << "\"";
  }
  std::size_t inlinedFonts = 0;
  for (auto at = page.find("data:font/"); at != std::string_view::npos; at = page.find("data:font/", at + 1))
    ++inlinedFonts;
  EXPECT_GE(fontFaces, 1u);
  EXPECT_EQ(inlinedFonts, fontFaces) << "a font is inlined outside a font face";
}

} // namespace
