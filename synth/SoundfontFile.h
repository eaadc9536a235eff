#pragma once

#include <cstdint>
#include <string>

// A soundfont file opened once, without blocking, and looked at: whatever
// reads it afterwards (the trial, FluidSynth, its later sample loads) reads
// this open file, even if the path is replaced meanwhile (a pipe put there
// would block a reader for ever).
class SoundfontFile {
public:
    explicit SoundfontFile(const std::string& path);
    ~SoundfontFile();
    SoundfontFile(SoundfontFile&& other) noexcept;
    SoundfontFile& operator=(SoundfontFile&& other) noexcept;
    SoundfontFile(const SoundfontFile&) = delete;
    SoundfontFile& operator=(const SoundfontFile&) = delete;

    // What keeps it from being read as a soundfont before its contents are
    // looked at: "not found", "is a directory", "is not a regular file" (a
    // pipe, a device), "cannot be read (Permission denied)", "is empty".
    // Empty when nothing does.
    const std::string& Problem() const { return problem_; }
    int Fd() const { return fd_; }
    // A name for the open file, for readers that take one: /proc/self/fd/N
    // in this process (the path itself where /proc is not mounted).
    std::string ReadPath() const;
    // The file as it was opened: its size and last change.
    uint64_t Size() const { return size_; }
    int64_t Changed() const { return changed_; }

private:
    std::string path_;
    std::string problem_;
    int fd_ = -1;
    uint64_t size_ = 0;
    int64_t changed_ = 0;
};
