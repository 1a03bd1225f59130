// The game's file routines: results 0 for success and -1 for failure,
// transfers of at most 65535 bytes a call, open modes by a small flag set,
// the data-file open that retries with a message, and the disk checks done
// before saving. Names are looked up without regard to case.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace dz {

class FileSystem;
enum class WriteFault : uint8_t;

using FileHandle = int;
constexpr FileHandle kInvalidFileHandle = -1;

// FileOpen flags.
enum : int {
  kFileWrite = 0x01,
  kFileRead = 0x02,
  kFileCreateNew = 0x04,      // alone: create, fail when it exists
  kFileTruncate = 0x08,       // alone: open existing and cut to length 0
  kFileCreateAlways = 0x0C,   // both: create, replacing an existing file
  kFileReadWrite = 0x10,      // overrides bits 0 and 1
  kFileDataMode = 0x20,       // no effect
};

// Data-file modes of OpenDataFile and their flags.
constexpr int kDataFileModeFlags[4] = {0x22, 0x30, 0x29, 0x2D};

FileHandle FileOpen(const std::string& name, int flags);
// Closes a handle (-1 when it was not valid).
int FileClose(FileHandle h);
// Reads count & 0xFFFF bytes: 0 when the read succeeded (also when the end
// of file cut it short), -1 when it failed.
int ReadFileBlock(FileHandle h, void* buffer, uint32_t count);
int FileRead(FileHandle h, void* buffer, uint32_t count);
// Reads exactly count bytes (any size): 0, or -1 on failure or a short read.
int ReadFileExact(FileHandle h, void* buffer, uint32_t count);
// Writes count & 0xFFFF bytes: 0 or -1 (a short write is a failure).
int WriteFileBlock(FileHandle h, const void* buffer, uint32_t count);
int FileWrite(FileHandle h, const void* buffer, uint32_t count);
// The file length (low 32 bits); 0 for an invalid handle.
uint32_t FileSize(FileHandle h);
// how bit 0: from the current position; else bit 1: from the end; else from
// the start. Returns the new position (low 32 bits), 0xFFFFFFFF on failure.
uint32_t FileSeek(FileHandle h, int32_t distance, int how);
int IsFileAtEnd(FileHandle h);
int TruncateFileAt(FileHandle h, uint32_t position);

// Free bytes on the file system holding path, at most 2147483647; 0 when
// it cannot be queried.
int32_t DiskFreeBytes(const std::string& path);
// 0 when a uniquely named file (prefix "rus") can be created for writing in
// directory (it is then removed again); 1 when the directory cannot be
// used, 2 when no file can be created in it.
int TestDirectoryWritable(const std::string& directory);
int TestDirectoryWritable(const std::string& directory, FileSystem& fs);
// TestDirectoryWritable with messages 11031 (result 1) and, when checkWrite
// is not 0, 11032 (result 2); -1 after a message, else 0.
// The text naming why the game's last file replacement failed: the disk is
// full (2582), the folder may not be written (11032), the folder is gone
// (2612); otherText for any other cause.
int WriteFaultText(int otherText);
int WriteFaultText(WriteFault fault, int otherText);

int CheckDiskReady(const std::string& directory, int checkWrite);
int CheckDiskReady(const std::string& directory, int checkWrite, FileSystem& fs);

int GetDataDirectory(int ignored, std::string& out);
int GetDataDirectoryAlt(int ignored, std::string& out);

// directory + name opened in mode 0 to 3 (read, update, rewrite, create);
// seven attempts, each failure shown (string 10009 for reading, 10010 for
// writing). The handle, or -1.
FileHandle OpenDataFile(const std::string& directory, const std::string& name, int mode);
// 0 when directory + name opens for reading, else -1; no message.
int DataFileExists(const std::string& directory, const std::string& name);

// The file routines' timed messages go to the game's boxes through
// ShellUp().ShowFileMessage (the map-side box for the data-file messages,
// the general one for the disk checks); until the game's boxes exist, the
// host's message box is used.

}  // namespace dz
