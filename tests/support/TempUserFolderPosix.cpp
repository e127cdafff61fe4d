#include "tests/support/TempUserFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace
{
class TempDataHome
{
public:
  TempDataHome()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
    {
      std::perror("tests: cannot make a temporary data folder");
      std::abort(); // never fall back on the real one
    }
    mPath = pattern;
    setenv("XDG_DATA_HOME", mPath.c_str(), 1);
  }
  ~TempDataHome()
  {
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
  }
  const std::string& Path() const { return mPath; }

private:
  std::string mPath;
};

// Made during static initialisation of the test program (this object file is linked into every one).
const TempDataHome& dataHome()
{
  static const TempDataHome home;
  return home;
}
const bool kMadeBeforeMain = (dataHome(), true);
} // namespace

const std::string& TestDataHome() { return dataHome().Path(); }
