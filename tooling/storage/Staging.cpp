#include "storage/Staging.h"

#include "base/FileError.h"
#include "base/InputError.h"
#include "base/Paths.h"
#include "base/ReadError.h"
#include "base/RegularFile.h"
#include "base/TemporaryNames.h"
#include "base/TextLines.h"
#include "base/UniqueFd.h"
#include "base/WriteAll.h"
#include "parameters/CertificatePaths.h"
#include "storage/NewFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace sealbright {
namespace {

constexpr const char* kJournal = "./.sealbright-journal";
// The folders outside the working folder and the certificate folder that hold temporary files
// of the running operation, one per line: the export's target folder.
constexpr const char* kFolderList = "./.sealbright-folders";

// A new file's bytes on disk (its name is the folder's, flushed after the rename).
void FlushData(const std::string& path, const std::string& shown) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.IsOpen() || ::fdatasync(file.Get()) != 0) {
        throw FileError(errno, shown);
    }
}

void FlushFolder(const std::string& folder) {
    UniqueFd file(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!file.IsOpen() || ::fsync(file.Get()) != 0) {
        throw FileError(errno, DisplayPath(folder));
    }
}

bool IsWorkingFolder(const std::string& folder) {
    return folder == "." || folder == kCertificateFolder;
}

// Appends `text` to a file of the working folder in one write, and flushes it before anything
// that the line announces happens. A file it makes has its name flushed too: a flush of the file
// alone need not keep its name, and recovery finds the file by its name.
void AppendDurably(const char* path, std::string_view text) {
    UniqueFd file(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat info {};
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0) {
        throw FileError(errno, DisplayPath(path));
    }
    if (!WriteAll(file.Get(), text)) {
        throw FileError(errno, DisplayPath(path));
    }
    if (::fsync(file.Get()) != 0 || ::close(file.Release()) != 0) {
        throw FileError(errno, DisplayPath(path));
    }
    if (info.st_size == 0) {
        FlushFolder(FolderOf(path));
    }
}

// The journal's lines: the target, a tab, the old file's temporary name or nothing.
std::string JournalText(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text;
    for (const auto& [target, kept] : entries) {
        text.append(target).append("\t").append(kept).append("\n");
    }
    return text;
}

// One of the files that recovery reads (the journal, the folder list); empty when there is none, or
// when it is no regular file: recovery then does what the rest allows.
std::string ReadRecoveryFile(const char* path) {
    try {
        return ReadRegularFile(path, 1024 * 1024, DisplayPath(path));
    } catch (const ReadError&) {
        return {};
    }
}

// Whether the new file `temporary` holds what `target` holds already, bytes and mode: a record or
// its attributes that the command read and left as they were (`openssl ca -gencrl` does not
// change them). Putting it in place would change nothing but cost a flush.
bool SameAsTarget(const std::string& temporary, const std::string& target) {
    struct stat made {};
    struct stat old {};
    if (::lstat(temporary.c_str(), &made) != 0 || ::lstat(target.c_str(), &old) != 0 ||
        !S_ISREG(made.st_mode) || !S_ISREG(old.st_mode) || made.st_size != old.st_size ||
        (made.st_mode & 07777) != (old.st_mode & 07777)) {
        return false;
    }
    constexpr std::size_t kCompared = 256 * 1024 * 1024;
    try {
        return ReadRegularFile(temporary, kCompared, temporary) ==
               ReadRegularFile(target, kCompared, target);
    } catch (const ReadError&) {
        return false;
    }
}

void RemoveTemporaryFiles(const std::string& folder) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        return;
    }
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(directory)) {
        if (IsTemporaryName(entry->d_name)) {
            leftovers.push_back(folder + "/" + entry->d_name);
        }
    }
    ::closedir(directory);
    for (const std::string& path : leftovers) {
        ::unlink(path.c_str());
    }
}

} // namespace

Staging::~Staging() {
    if (!committed_) {
        RollBack();
    }
}

void Staging::Create(const std::string& temporary, const std::string& target, mode_t mode,
                     bool putInPlace) {
    NoteFolder(FolderOf(temporary));
    UniqueFd file(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.IsOpen()) {
        throw FileError(errno, DisplayPath(target));
    }
    created_.push_back({temporary, target, putInPlace});
}

void Staging::ReplaceNow(const std::string& target, std::string_view text) {
    struct stat old {};
    mode_t mode = 0666;
    if (::lstat(target.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) {
            throw InputError(DisplayPath(target) + " is not a regular file");
        }
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            throw FileError(errno, DisplayPath(target));
        }
        mode = old.st_mode & 07777;
    }
    NewFile file(TemporaryNameFor(target), mode, DisplayPath(target));
    if (old.st_mode != 0) {
        file.SetMode(mode);
    }
    file.Write(text);
    file.Close(false);
    Replace(file.Path(), target);
    file.Keep();
}

void Staging::Commit() {
    try {
        // The folders that get a new name, each flushed once before the commit point: those of
        // the files put in place now and of those ReplaceNow put in place before (the request
        // configuration, in the working folder). The journal was flushed when it was written.
        std::vector<std::string> folders;
        const auto addFolder = [&folders](const std::string& target) {
            if (const std::string folder = FolderOf(target);
                std::find(folders.begin(), folders.end(), folder) == folders.end()) {
                folders.push_back(folder);
            }
        };
        for (const Replacement& replacement : replacements_) {
            addFolder(replacement.target);
        }
        const std::size_t first = replacements_.size();
        for (Created& file : created_) {
            // Removed with the files that were never to be put in place.
            if (file.putInPlace && SameAsTarget(file.temporary, file.target)) {
                file.putInPlace = false;
            }
            if (file.putInPlace) {
                FlushData(file.temporary, DisplayPath(file.target));
                addFolder(file.target);
                replacements_.push_back(Keep(file.target));
            }
        }
        // One journal write for every replacement, flushed before the first rename.
        WriteJournal(first);
        std::size_t next = first;
        for (const Created& file : created_) {
            if (file.putInPlace) {
                if (::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
                    throw FileError(errno, DisplayPath(file.target));
                }
                replacements_[next++].done = true;
            }
        }
        for (const std::string& folder : folders) {
            FlushFolder(folder);
        }
        // The commit point: from here on the new files stay.
        // (None when every new file held what its target held.)
        if (::unlink(kJournal) != 0 && errno != ENOENT) {
            throw FileError(errno, DisplayPath(kJournal));
        }
        committed_ = true;
    } catch (...) {
        RollBack();
        throw;
    }
    // The old versions go only once the journal's removal is on disk.
    ::fsync(UniqueFd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)).Get());
    for (const Created& file : created_) {
        if (!file.putInPlace) {
            ::unlink(file.temporary.c_str());
        }
    }
    for (const Replacement& replacement : replacements_) {
        if (!replacement.kept.empty()) {
            ::unlink(replacement.kept.c_str());
        }
    }
    ForgetFolders();
}

Staging::Replacement Staging::Keep(const std::string& target) {
    Replacement replacement{target, {}, false};
    if (Exists(target)) {
        replacement.kept = TemporaryNameFor(target);
        if (::link(target.c_str(), replacement.kept.c_str()) != 0) {
            throw FileError(errno, DisplayPath(target));
        }
    }
    return replacement;
}

void Staging::NoteFolder(const std::string& folder) {
    if (IsWorkingFolder(folder) ||
        std::find(folders_.begin(), folders_.end(), folder) != folders_.end()) {
        return;
    }
    // Absolute, so that the record means the same folder whatever the working folder is later.
    char* absolute = ::realpath(folder.c_str(), nullptr);
    if (absolute == nullptr) {
        throw FileError(errno, DisplayPath(folder));
    }
    const std::string path(absolute);
    std::free(absolute);
    if (path.find('\n') != std::string::npos) {
        throw InputError("The folder " + path + " has a line break in its name");
    }
    AppendDurably(kFolderList, path + "\n");
    folders_.push_back(folder);
}

void Staging::ForgetFolders() noexcept {
    if (!folders_.empty()) {
        ::unlink(kFolderList);
        folders_.clear();
    }
}

void Staging::Replace(const std::string& temporary, const std::string& target) {
    // A file this operation has replaced already (the configuration, written for each level of
    // the chain): its original is kept and journalled, and is what a failure puts back.
    for (Replacement& replacement : replacements_) {
        if (replacement.target == target && replacement.done) {
            if (::rename(temporary.c_str(), target.c_str()) != 0) {
                throw FileError(errno, DisplayPath(target));
            }
            return;
        }
    }
    replacements_.push_back(Keep(target));
    WriteJournal(replacements_.size() - 1);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        throw FileError(errno, DisplayPath(target));
    }
    replacements_.back().done = true;
}

void Staging::WriteJournal(std::size_t first) const {
    // Lines appended in one write, flushed before the renames they announce: a crash can cut
    // short only a line of a file not yet replaced.
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::size_t i = first; i < replacements_.size(); ++i) {
        entries.emplace_back(replacements_[i].target, replacements_[i].kept);
    }
    if (!entries.empty()) {
        AppendDurably(kJournal, JournalText(entries));
    }
}

void Staging::RollBack() noexcept {
    for (auto replacement = replacements_.rbegin(); replacement != replacements_.rend();
         ++replacement) {
        if (replacement->done) {
            if (replacement->kept.empty()) {
                ::unlink(replacement->target.c_str());
            } else {
                ::rename(replacement->kept.c_str(), replacement->target.c_str());
            }
        } else if (!replacement->kept.empty()) {
            ::unlink(replacement->kept.c_str());
        }
    }
    ::unlink(kJournal);
    for (const Created& file : created_) {
        ::unlink(file.temporary.c_str());
    }
    replacements_.clear();
    created_.clear();
    ForgetFolders();
}

void RecoverInterruptedOperation() {
    const std::string journal = ReadRecoveryFile(kJournal);
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::size_t start = 0; start < journal.size();) {
        const std::size_t end = journal.find('\n', start);
        if (end == std::string::npos) {
            break; // a line cut short by the crash: its file was never replaced
        }
        const std::string line = journal.substr(start, end - start);
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) {
            entries.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        }
        start = end + 1;
    }
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const auto& [target, kept] = *entry;
        if (kept.empty()) {
            ::unlink(target.c_str());
        } else if (Exists(kept)) {
            ::rename(kept.c_str(), target.c_str());
        }
    }
    ::unlink(kJournal);
    // Every folder the operation wrote to: a temporary file of an export may be a key without
    // its password.
    const std::string folders = ReadRecoveryFile(kFolderList);
    for (const std::string_view folder : SplitLines(folders)) {
        if (!folder.empty()) {
            RemoveTemporaryFiles(std::string(folder));
        }
    }
    RemoveTemporaryFiles(".");
    RemoveTemporaryFiles(kCertificateFolder);
    RemoveTemporaryFiles(std::string(kCertificateFolder) + "/export");
    ::unlink(kFolderList);
}

} // namespace sealbright
