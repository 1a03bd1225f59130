// File-system helpers: case-insensitive name lookup, whole-file reads,
// atomic replacement, free space and the program's own folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dz {

// The entry of path's folder whose name matches path's last component
// without regard to ASCII case: path itself when it exists as written, else
// the first such entry, else path unchanged (a new file gets the name as
// written).
std::string FindFileNoCase(const std::string& path);
// The same lookup of name in directory: the existing entry's path, or an
// empty string when there is none.
std::string FindFileNoCase(const std::string& directory, const std::string& name);

bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);

constexpr size_t kNoReadLimit = static_cast<size_t>(-1);

// The whole file (looked up without regard to case); false when it cannot
// be opened or read completely, or when it holds more than maxBytes (then
// *tooLarge is set, out is empty and nothing past maxBytes is read).
bool ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes = kNoReadLimit,
                   bool* tooLarge = nullptr);
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes = kNoReadLimit,
                   bool* tooLarge = nullptr);
// Up to n bytes from the start of the file (fewer when it is shorter); false
// when it does not open or a read fails.
bool ReadFilePrefix(const std::string& path, size_t n, std::vector<uint8_t>& out);
// Reads from an open descriptor until count bytes or the end of the file;
// got receives the bytes read. False when a read fails.
bool ReadFromFd(int fd, void* buffer, size_t count, size_t& got);

// Why a write failed, from the error of the step that failed.
enum class WriteFault : uint8_t {
  kNone,
  kDiskFull,     // no space left (or the quota is used up)
  kNotWritable,  // the folder or file may not be written
  kFolderGone,   // the folder no longer exists
  kOther,        // an input/output error or anything else
};
WriteFault WriteFaultOf(int err);

// The steps of replacing a file and of probing a folder, one object so that
// a test can make any step fail (override it) without touching permissions.
// The default object is stateless; create one where it is needed.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Replaces path (an existing file of that name in another case is the
  // one replaced) with data: a temporary file in the same folder, with the
  // old file's mode (a new file: 0666 less the umask), written, synced,
  // closed, renamed over path, then the folder synced. On any failure the
  // temporary file is removed and the old file is unchanged. 0 on success,
  // -1 when no temporary file can be created, -2 when a later step fails.
  // The cause of the last failure (kNone after a success) is kept for the
  // writer's message: LastWriteFault() of the game.
  int ReplaceFile(const std::string& path, const void* data, size_t size);

  // Creates a new file from pattern (ending in "XXXXXX"), open for writing;
  // the descriptor and its name, or -1.
  virtual int CreateUniqueFile(const std::string& pattern, std::string& path);
  // A temporary file in dir for ReplaceFile.
  virtual int CreateTemp(const std::string& dir, std::string& tempPath);
  virtual bool WriteAll(int fd, const uint8_t* data, size_t size);
  virtual bool SetMode(int fd, unsigned mode);
  virtual bool SyncFile(int fd);
  virtual bool CloseFile(int fd);
  virtual bool RenameFile(const std::string& from, const std::string& to);
  virtual void RemoveFile(const std::string& path);
  virtual void SyncDir(const std::string& dir);
  // Free bytes for an unprivileged writer in dir, or -1.
  virtual int64_t FreeBytes(const std::string& dir);

 private:
  void NoteWriteFault(WriteFault f);
};

// Removes what ReplaceFile leaves behind when the program is killed inside
// a write: regular files directly in dir named like its temporary files
// (".dztmp-" and six characters of mkstemp's set), last changed at least
// minAgeSeconds ago (a copy of the game running in the same folder may be
// writing a newer one). Nothing else is touched. Returns how many went.
int RemoveStaleTempFiles(const std::string& dir, int minAgeSeconds = 60);

// The file layer the writers use: the one a test installed, else the real
// one (each game has its own; without a game, a plain FileSystem).
FileSystem& CurrentFileSystem();
void SetCurrentFileSystem(FileSystem* fs);
// The cause of the game's last failed replacement (kNone after a success,
// kOther without a game).
WriteFault LastWriteFault();

// CurrentFileSystem().ReplaceFile(path, data, size) == 0.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, FileSystem& fs);

// Folder part of a path, with its trailing '/', or "./".
std::string DirectoryOf(const std::string& path);

// Free bytes for an unprivileged user on the file system holding path;
// -1 when it cannot be queried.
int64_t FreeBytes(const std::string& path);

// The folder of the running program file, ending with '/'.
std::string ExecutableDirectory();

// dir with a trailing '/' added when missing (empty stays empty).
std::string WithTrailingSlash(const std::string& dir);

}  // namespace dz
