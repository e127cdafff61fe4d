#include "platform/FileBytes.h"
#include "platform/WideText.h"

#include <atomic>
#include <limits>
#include <windows.h>

namespace
{
// Closes a file handle on every way out. Win32 file handles have no text mode: bytes go through as they are.
struct File
{
  HANDLE handle;
  ~File()
  {
    if (handle != INVALID_HANDLE_VALUE)
      CloseHandle(handle);
  }
};

std::atomic<unsigned> gTemporaryCounter{0};
} // namespace

bool ReadFileBytes(const std::string& path, IByteChunk& chunk)
{
  chunk.Clear();
  const auto wide = WideFromUtf8(path);
  if (!wide)
    return false;
  // A folder cannot be opened this way; a device or pipe is refused below.
  const File file{CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE || GetFileType(file.handle) != FILE_TYPE_DISK)
    return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.handle, &size) || size.QuadPart > std::numeric_limits<int>::max())
    return false;
  chunk.Resize(static_cast<int>(size.QuadPart));
  int done = 0;
  while (done < chunk.Size())
  {
    DWORD n = 0;
    if (!ReadFile(file.handle, chunk.GetData() + done, static_cast<DWORD>(chunk.Size() - done), &n, nullptr) || n == 0)
      break; // the file shrank while being read: keep what is there
    done += static_cast<int>(n);
  }
  chunk.Resize(done);
  return true;
}

bool WriteFileBytes(const std::string& path, const IByteChunk& chunk)
{
  const std::string temporary =
      path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(gTemporaryCounter.fetch_add(1));
  const auto wideTemporary = WideFromUtf8(temporary);
  const auto widePath = WideFromUtf8(path);
  if (!wideTemporary || !widePath)
    return false;
  bool written = false;
  {
    const File file{
        CreateFileW(wideTemporary->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE)
      return false;
    int done = 0;
    while (done < chunk.Size())
    {
      DWORD n = 0;
      if (!WriteFile(file.handle, chunk.GetData() + done, static_cast<DWORD>(chunk.Size() - done), &n, nullptr) ||
          n == 0)
        break;
      done += static_cast<int>(n);
    }
    written = done == chunk.Size() && FlushFileBuffers(file.handle);
  } // closed here: an open file cannot be deleted or moved
  if (!written)
  {
    DeleteFileW(wideTemporary->c_str());
    return false;
  }
  // Unlike rename on POSIX systems, MoveFileExW only replaces an existing file when told to.
  if (!MoveFileExW(wideTemporary->c_str(), widePath->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
  {
    DeleteFileW(wideTemporary->c_str());
    return false;
  }
  return true;
}
