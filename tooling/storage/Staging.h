#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace sealbright {

// New files of one operation, put in place together or not at all.
//
// Each new file is written under a temporary name beside the file it replaces: a hidden name
// ".sealbright-<random>-<name>" that no name field can take (they must not start with "."),
// created exclusively and never through a link. Commit() flushes the new files to disk and
// renames them into place; until then the old files stay untouched. Before a file is replaced
// its old version is kept under a temporary name (a hard link: same bytes, same mode) and the
// replacement is noted in the journal "./.sealbright-journal". Removing the journal is the
// commit point: an operation that ends without it, or a process that dies before it, leaves the
// folders as they were - the object's destructor puts the old files back at once, and
// RecoverInterruptedOperation() does it for a process that died.
//
// The caller holds the working folder's FolderLock for the object's whole life.
class Staging {
public:
    Staging() = default;
    ~Staging(); // rolls back whatever was not committed
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    // Creates the empty file `temporary` (a TemporaryNameFor `target`) for a command to write
    // into, with `mode` less the umask. Commit() puts it in place at `target` when `putInPlace`,
    // and removes it otherwise. Throws FileError.
    void Create(const std::string& temporary, const std::string& target, mode_t mode,
                bool putInPlace = true);
    // Writes `text` to a new file and puts it in place at `target` at once (where a command
    // must find it), keeping the old one until Commit(); refuses a target that exists and is
    // not a regular file, or that the user may not write. Throws FileError or InputError.
    void ReplaceNow(const std::string& target, std::string_view text);
    // Flushes every created file and the folders to disk and puts the files in place. Throws
    // FileError; the old files are then back in place.
    void Commit();

private:
    struct Replacement {
        std::string target;
        std::string kept; // the old file's temporary name; empty when there was none
        bool done = false;
    };

    void Replace(const std::string& temporary, const std::string& target);
    // The replacement of `target`, its old file (when there is one) kept under a temporary name.
    Replacement Keep(const std::string& target);
    // Journals the replacements from `first` on.
    void WriteJournal(std::size_t first) const;
    // Notes a folder outside the working folder that gets a temporary file, before it gets it.
    void NoteFolder(const std::string& folder);
    void ForgetFolders() noexcept;
    void RollBack() noexcept;

    struct Created {
        std::string temporary;
        std::string target;
        bool putInPlace;
    };
    std::vector<Created> created_;
    std::vector<Replacement> replacements_;
    std::vector<std::string> folders_;
    bool committed_ = false;
};

// What an operation of a process that died left: puts back the old files of a replacement that
// had not reached its commit, and removes every temporary file in the working folder, the
// certificate folder and each folder outside them that the operation had noted (an export's
// target folder) before it wrote there. Called with the FolderLock held, before an operation
// touches anything.
void RecoverInterruptedOperation();

} // namespace sealbright
