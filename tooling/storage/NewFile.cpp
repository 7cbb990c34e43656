#include "storage/NewFile.h"

#include "base/FileError.h"
#include "base/WriteAll.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sealbright {

NewFile::NewFile(std::string path, mode_t mode, std::string shown)
    : path_(std::move(path)), shown_(std::move(shown)) {
    fd_.Reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd_.IsOpen()) {
        throw FileError(errno, shown_);
    }
}

NewFile::~NewFile() {
    if (!kept_) {
        ::unlink(path_.c_str());
    }
}

void NewFile::SetMode(mode_t mode) {
    if (::fchmod(fd_.Get(), mode) != 0) {
        throw FileError(errno, shown_);
    }
}

void NewFile::Write(std::string_view text) {
    if (!WriteAll(fd_.Get(), text)) {
        throw FileError(errno, shown_);
    }
}

void NewFile::Close(bool flush) {
    if (flush && ::fsync(fd_.Get()) != 0) {
        throw FileError(errno, shown_);
    }
    if (::close(fd_.Release()) != 0) {
        throw FileError(errno, shown_);
    }
}

void NewFile::RenameTo(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
        throw FileError(errno, shown_);
    }
    kept_ = true;
}

} // namespace sealbright
