#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A text as one word for a POSIX shell: in single quotes, each single quote inside closed, escaped and reopened.
inline std::string ShellQuote(const std::string& text)
{
  std::string quoted = "'";
  for (const char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A file's whole content (empty when it cannot be read), e.g. what a command wrote to a redirected output.
inline std::string ReadWholeFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
