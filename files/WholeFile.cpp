#include "WholeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Environment.h"
#include "FileSystem.h"
#include "Log.h"
#include "OutputFile.h"

namespace ct {

bool SaveWholeFile(const std::string& path, const void* bytes, size_t length) {
  // The temporary file sits beside the target so the rename stays on one file system.
  const std::string temporary = path + ".tmp" + std::to_string(ProcessId());
  std::FILE* file = OpenFile(temporary, "wb");
  if (file == nullptr) {
    LogError(CantOpenMessage(path, errno));
    return false;
  }
  const size_t written = std::fwrite(bytes, 1, length, file);
  int error = (written == length) ? 0 : errno;
  // On the disk before the rename: a power cut must leave the old file or
  // the new one, never an empty one under the name.
  if (error == 0 && !SyncFile(file)) error = errno;
  if (std::fclose(file) != 0 && error == 0) error = errno;
  if (written != length || error != 0) {
    RemoveFile(temporary);
    LogError(CantMessage("write", path, std::strerror(error != 0 ? error : EIO)));
    return false;
  }
  std::string replaceError;
  if (!ReplaceFileAtomically(temporary, path, replaceError)) {
    RemoveFile(temporary);
    LogError(CantMessage("open", path, replaceError));
    return false;
  }
  SyncFolderOf(path);
  return true;
}

}  // namespace ct
