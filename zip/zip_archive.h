// The installer's ZIP layer: reads a single-disk ZIP archive (stored and deflated entries,
// traditional PKWARE encryption, "UT" timestamps) and writes its entries below a base folder.
//
// One thread at a time per archive; archives share nothing. While an archive is open, extracting
// an entry also inflates the entries after it on a thread of the archive's own, which reads the
// archive through a second handle opened with the first (so both read the same file, whatever the
// path names later) and uses its data only for an entry whose CRC-32, sizes and local-header
// offset it read alike; with the entry being written, the prefetch holds at most 4.5 MiB. It writes
// nothing, and an entry's result, what it leaves on disk and when are the same as without it;
// when memory or a thread is lacking, entries are extracted without it. Extracting in index
// order gains from it; any other order works as well.
//
// A file written completely is closed while the caller goes on, on up to 4 threads of the
// archive's own (on Windows an antivirus filter scans a file when it is closed, which can take
// milliseconds): at most kZipPendingCloses files at a time, a further one waiting for a place.
// Such a close is the entry's last step: waitZipEntryClosed waits for it and tells whether it
// failed, which makes the entry fail as a failed write does; closeZipArchive waits for them all.
// No extraction meets a file of the same archive still being closed: where one is in the way,
// the extraction waits for the closes first. Closes that prove quick (under 0.1 ms: nothing scans
// the files) are done in line, as they are when a thread is lacking.
//
// A handle must not be used in a child made by fork(): the child has none of the archive's
// threads and would wait for them forever (the installer does not fork). No exception leaves the
// layer's functions. Corrupt or hostile input never crashes the layer and never writes outside
// the base folder through an entry's name, nor does a link that someone planted in the base
// folder lead the extraction out of it: it ends in a result code. ZIP64 records and fields are
// read where their values fit 32 bits (zip writes them when packing a pipe, python's zipfile for
// entries of unknown size); archives of 2 GiB and more, entries of 4 GiB and more, more than 65535
// entries and multi-disk archives are not read.
#pragma once

#include <cstdint>

#include "platform/file_time.h"

// The result of every operation that takes a handle. Values are fixed: callers may store them.
enum ZipResult : std::uint32_t {
    ZipOk = 0,
    ZipErrFile = 0x200,         // archive unreadable, or output file cannot be created
    ZipErrWrite = 0x400,        // writing or closing the output file failed
    ZipErrCorrupt = 0x700,      // entry records unreadable or inconsistent, or unknown method
    ZipErrRead = 0x800,         // the entry's local extra field cannot be read
    ZipErrPassword = 0x1000,    // an encrypted entry's check byte did not match the password
    ZipErrArgs = 0x10000,       // null handle or argument, index out of range
    ZipErrHandleKind = 0x80000, // not a handle made by openZipArchive
    ZipErrInflate = 0x5000000,  // entry data unreadable, corrupt, or failing its CRC-32
};

// An open archive; null stands for none.
typedef struct ZipArchive* ZipArchiveHandle;

// Longest path or name the layer handles, in UTF-16 units with the terminating NUL.
inline constexpr int kZipMaxPath = 260;

// Files of one archive being closed at a time, at most (see waitZipEntryClosed).
inline constexpr int kZipPendingCloses = 8;

// One entry, as getZipEntry describes it.
struct ZipEntryInfo {
    std::int32_t index;  // the entry's index; for the query with index -1, the number of entries
    // Relative name: no drive prefix, no leading separator, no parent-folder step; separators
    // as stored in the archive; NUL-terminated.
    char16_t name[kZipMaxPath];
    std::uint32_t attributes;  // Win32 bits: 0x1 read-only, 0x2 hidden, 0x4 system,
                               // 0x10 directory, 0x20 archive
    platform::FileTime accessTime;    // UTC
    platform::FileTime creationTime;  // UTC
    platform::FileTime writeTime;     // UTC
    std::uint32_t compressedSize;
    std::uint32_t uncompressedSize;
};

// The time given to entries whose DOS date-time is not a calendar time (month 0, 30 February, ...)
// and that carry no "UT" time instead: 1980-01-01 00:00 UTC, the first DOS date.
inline constexpr platform::FileTime kZipInvalidDosTime = 119600064000000000ULL;

// Opens the archive file at path (NUL-terminated) for reading; others may read it meanwhile.
// password: NUL-terminated, used for encrypted entries, or null. The base folder for extraction
// starts as the current folder.
// Returns the handle, or null when memory runs out, the file cannot be opened (missing, denied,
// held open for writing), is 2 GiB or more, holds no end-of-central-directory record in its last 65535 bytes,
// names another disk, has differing entry counts, has a ZIP64 end record whose values differ
// from the end record's (other than its escapes), or would have its central directory end after
// the end record. Data in front of the archive (a stub) is allowed.
ZipArchiveHandle openZipArchive(const char16_t* path, const char* password);

// Sets the folder below which relative targets are extracted; a "\\" is appended when it does not
// end in "\\" or "/".
//   ZipOk
//   ZipErrArgs        null handle or folder
//   ZipErrHandleKind  not an archive handle
//   ZipErrFile        the folder with its separator is 260 units or longer, or memory ran out;
//                     the base folder is then unset and relative targets fail with ZipErrFile
//                     until it is set again
ZipResult setExtractBaseDir(ZipArchiveHandle archive, const char16_t* folder);

// Describes entry index into *info, or with index -1 puts the number of entries into info->index
// (all other fields zero). info->index, info->name[0] and info->uncompressedSize are zero after
// any failure. Entry names are decoded as UTF-8 (invalid bytes become U+FFFD) and cleaned of drive
// prefixes, leading separators and parent-folder steps. An entry whose name ends in a separator
// is a folder (0x10) whatever its external attributes say. Describing the same index again is
// answered from a cache.
//   ZipOk
//   ZipErrArgs        null handle or info, index below -1 or not below the entry count
//   ZipErrHandleKind  not an archive handle
//   ZipErrCorrupt     the central record cannot be reached or read, its name is 260 bytes or
//                     longer, the local header cannot be read or disagrees with the central
//                     record (its name included), the local header and data overlap another
//                     entry's or the central directory, or the method is neither stored (0) nor
//                     deflated (8)
//   ZipErrRead        reading the local extra field failed (one reaching beyond its entry's
//                     span is ZipErrCorrupt), or memory ran out
ZipResult getZipEntry(ZipArchiveHandle archive, std::int32_t index, ZipEntryInfo* info);

// Writes entry index to target (NUL-terminated; relative to the base folder unless it begins with
// a separator or a drive letter and colon), creating the folders it needs. A folder entry only
// creates folders (none when its path is 260 units or longer). A file entry replaces an existing
// file and gets the entry's attributes and, once complete, its three times, and is then handed
// to the archive's closing threads: the entry is done once waitZipEntryClosed says its file
// closed. On a failure after the file was created, it stays with what was written so far and is
// closed before the call returns. Below the base folder, the base
// folder included, no link is followed (platform::createOutputFileBelow): a folder that is a
// symbolic link or junction is neither entered nor made anything in, and a relative target with
// a ".." level is refused; links above the base folder are followed. An absolute target's folders
// are made as its path names them. The file itself is never written through a link. The folders
// below the base folder that an extraction entered stay held for the next one until another base
// folder is set or the archive is closed: on Windows, they cannot be renamed or removed meanwhile.
//   ZipOk             written (for folder entries: whether or not the folders could be made);
//                     a file's close may still fail: see waitZipEntryClosed
//   ZipErrArgs        null handle or target, index out of range
//   ZipErrHandleKind  not an archive handle
//   ZipErrCorrupt, ZipErrRead
//                     the entry cannot be described (as for getZipEntry); nothing is created
//   ZipErrFile        no base folder is set, the output path is 260 units or longer or names
//                     what Windows reads as a device or a stream or refuses as a name
//                     (platform::isPlainPath), a relative target has a ".." level, or the file
//                     cannot be created (in use, denied, read-only, or on Windows an existing
//                     hidden or system file whose bits the entry lacks; a link, a file with
//                     another name too (a hard link), or a link among its folders below the base
//                     folder); it keeps its content. Never for a file that this archive's own
//                     close still held: when the file cannot be created while closes are
//                     pending, they are waited for and the file is tried again, so no close of
//                     the archive is pending when this is returned
//   ZipErrPassword    encrypted entry and the password's check byte does not match
//   ZipErrInflate     the data cannot be read or decompressed, ends before its size or goes on
//                     past it, or its CRC-32 differs from the central record
//   ZipErrWrite       writing failed (a full disk), or memory ran out; a file it created is
//                     closed, with what was written so far
ZipResult extractZipEntry(ZipArchiveHandle archive, std::int32_t index, const char16_t* target);

// Waits until the file that extractZipEntry wrote for entry index is closed, and tells how its
// close went. A caller learns of a failed close here, at the earliest once extractZipEntry has
// returned ZipOk for the entry, or as a whole from closeZipArchive. Any index may be asked, in any
// order, as often as wanted.
//   ZipOk             closed; also for an entry with no file handed over (a folder, a failed or
//                     no extraction)
//   ZipErrArgs        null handle, index out of range
//   ZipErrHandleKind  not an archive handle
//   ZipErrWrite       the system failed the close (data it could not write out after all, or a
//                     filter such as an antivirus refusing the file): the entry failed, as when
//                     a write fails, and its file must not be taken as written. For an entry
//                     extracted more than once, a close of its latest file, or of an earlier one
//                     still being closed then
ZipResult waitZipEntryClosed(ZipArchiveHandle archive, std::int32_t index);

// Waits until every file extracted from the archive is closed, then closes the archive and frees
// everything it holds; the handle is invalid afterwards.
//   ZipOk
//   ZipErrArgs        null handle
//   ZipErrHandleKind  not an archive handle
//   ZipErrWrite       the close of some file extracted from it failed (waitZipEntryClosed tells
//                     which); the archive is closed and freed all the same
ZipResult closeZipArchive(ZipArchiveHandle archive);
