#include "operations/OcspOperation.h"

#include "base/FileError.h"
#include "base/InputError.h"
#include "base/Paths.h"
#include "base/ReadError.h"
#include "base/SystemPrograms.h"
#include "inventory/Hierarchy.h"
#include "inventory/Inventory.h"
#include "openssl/ResponderCommands.h"
#include "operations/Refusals.h"
#include "operations/ResponderOutput.h"
#include "parameters/CertificatePaths.h"
#include "parameters/ParameterChecks.h"
#include "plan/PlanExecution.h"
#include "plan/ResponderPlan.h"
#include "record/AuthorityRecord.h"
#include "storage/FolderLock.h"
#include "token/KeyPlace.h"
#include "x509/CertificateReader.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <thread>

namespace sealbright {
namespace {

// How often the records and the responders' certificates are looked at.
constexpr int kWatchMilliseconds = 200;
// How long a responder certificate that could not be made anew waits for the next try.
constexpr std::time_t kRetrySeconds = 600;

// The log of an operation whose responders print from threads of their own.
class LockedLog : public OperationLog {
public:
    explicit LockedLog(OperationLog& target) : target_(target) {}
    void SetHeading(std::string_view heading) override {
        const std::lock_guard lock(mutex_);
        target_.SetHeading(heading);
    }
    void Repaint() override {
        const std::lock_guard lock(mutex_);
        target_.Repaint();
    }
    void Append(std::string_view text) override {
        const std::lock_guard lock(mutex_);
        target_.Append(text);
    }
    void Progress(std::string_view piece) override {
        const std::lock_guard lock(mutex_);
        target_.Progress(piece);
    }

private:
    OperationLog& target_;
    std::mutex mutex_;
};

// The dialogs of what the operation does on its own while it serves: a message goes to the log,
// since nobody waits for it; questions are put as they are.
class LoggedMessages : public UserDialogs {
public:
    LoggedMessages(OperationLog& log, UserDialogs& dialogs) : log_(log), dialogs_(dialogs) {}
    void ShowMessage(const std::string& message) override {
        log_.Append(message);
        busy_ = busy_ || message == kFolderBusyMessage;
    }
    bool Confirm(const std::string& question) override { return dialogs_.Confirm(question); }
    std::optional<std::string> AskPassword(const std::string& question) override {
        return dialogs_.AskPassword(question);
    }
    std::optional<std::string> AskPin(const std::string& question) override {
        return dialogs_.AskPin(question);
    }
    bool busy_ = false;

private:
    OperationLog& log_;
    UserDialogs& dialogs_;
};

// What tells that a file was replaced or changed, as the responder itself looks (its inode, its
// times), and its size.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    off_t size = -1;

    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec &&
               size == other.size;
    }
};

FileStamp StampOf(const std::string& path) {
    struct stat info {};
    FileStamp stamp;
    if (::stat(path.c_str(), &info) == 0) {
        stamp = {info.st_dev, info.st_ino, info.st_mtim, info.st_ctim, info.st_size};
    }
    return stamp;
}

std::string WithoutLeadingZeros(std::string_view serial) {
    const std::size_t first = serial.find_first_not_of('0');
    return std::string(first == std::string_view::npos ? std::string_view("0")
                                                       : serial.substr(first));
}

std::string Address(int port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

// One authority's responder: the OpenSSL program on a thread of its own, which starts, serves
// and reaps it, and what it prints read into log lines.
class Responder {
public:
    Responder(std::string name, int port, OperationLog& log)
        : name_(std::move(name)), port_(port), shown_(DisplayPath(CertificatePath(name_))),
          log_(log) {
        files_ = {RecordPath(name_), CertificatePath(name_), CertificatePath(ResponderName(name_)),
                  KeyPath(ResponderName(name_))};
    }
    ~Responder() { Stop(); }
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    const std::string& Name() const { return name_; }
    int Port() const { return port_; }
    const std::string& ShownAuthority() const { return shown_; }
    const ResponderFiles& Files() const { return files_; }
    bool Listening() const { return listening_.load(); }
    bool Ended() const { return ended_.load(); }
    std::string Ending() const {
        const std::lock_guard lock(mutex_);
        return ending_;
    }

    // Reads which certificate of the folder each serial of the authority is, for the log.
    void ReadNames(const Inventory& inventory) {
        std::map<std::string, std::string> names;
        for (const InventoryEntry& entry : inventory.entries) {
            if (entry.issuer == name_) {
                names[WithoutLeadingZeros(entry.facts.serialHex)] =
                    DisplayPath(CertificatePath(entry.name));
            }
        }
        const std::lock_guard lock(mutex_);
        names_ = std::move(names);
    }

    void Start(const std::string& stdbuf) {
        Stop();
        stop_.Reset();
        listening_ = false;
        ended_ = false;
        recordStamp_ = StampOf(files_.record);
        output_ = std::make_unique<ResponderOutput>(ResponderOutput::Events{
            .listening = [this] { listening_ = true; },
            .answered = [this](const ResponderAnswer& answer) { Answered(answer); },
            .said =
                [this](std::string_view line) { log_.Append(shown_ + ": " + std::string(line)); },
        });
        worker_ = std::thread([this, command = ResponderCommand(files_, port_, stdbuf)] {
            RunOptions options;
            options.cancel = &stop_;
            options.keepOutput = false;
            options.onOutput = [this](std::string_view piece) { output_->Add(piece); };
            const RunResult result = RunAndCapture(command, options);
            {
                const std::lock_guard lock(mutex_);
                ending_ = DescribeEnding(result);
            }
            ended_ = true;
        });
    }

    // Ends the responder's process group and waits until it is reaped.
    void Stop() {
        if (worker_.joinable()) {
            stop_.Cancel();
            worker_.join();
        }
    }

    // Whether the record changed since the responder last read it.
    bool RecordChanged() const { return !(StampOf(files_.record) == recordStamp_); }

    // Makes the responder read its record again: a request of Sealbright's own, whose answer
    // the log leaves out. True once it was answered.
    bool Reread(const CancelToken& cancel) {
        const FileStamp stamp = StampOf(files_.record);
        ++ownRequests_;
        const RunResult result =
            RunCancellable(RereadRequestCommand(files_.authority, port_), &cancel);
        if (!result.Succeeded()) {
            --ownRequests_;
            log_.Append("The OCSP responder of " + shown_ +
                        " could not be made to read its record again: " + DescribeEnding(result) +
                        (result.output.empty() ? std::string() : "\n" + result.output));
            return false;
        }
        recordStamp_ = stamp;
        return true;
    }

    std::time_t renewAt = 0; // when its certificate is to be made anew

private:
    void Answered(const ResponderAnswer& answer) {
        const std::string serial = WithoutLeadingZeros(answer.serial);
        if (serial == "0" && ownRequests_ > 0) {
            --ownRequests_;
            return;
        }
        std::string known;
        {
            const std::lock_guard lock(mutex_);
            if (const auto found = names_.find(serial); found != names_.end()) {
                known = " (" + found->second + ")";
            }
        }
        log_.Append(shown_ + ": serial " + answer.serial + known + ": " + answer.status +
                    (answer.reason.empty() ? std::string() : " (" + answer.reason + ")"));
    }

    std::string name_;
    int port_;
    std::string shown_;
    ResponderFiles files_;
    OperationLog& log_;
    CancelToken stop_;
    std::thread worker_;
    std::unique_ptr<ResponderOutput> output_;
    std::atomic<bool> listening_{false};
    std::atomic<bool> ended_{false};
    std::atomic<int> ownRequests_{0};
    FileStamp recordStamp_;
    mutable std::mutex mutex_;
    std::string ending_;
    std::map<std::string, std::string> names_; // serial without leading zeros -> "Certs/User.crt"
};

// The authorities of the folder a responder answers for without --name, found as crl finds them
// (those that keep a record or a key on a token, Hierarchy::NamedAuthorities), the root first:
// those in force whose key is here; each one left out is named with the reason.
std::vector<std::string> FolderAuthorities(std::time_t now, OperationLog& log) {
    Hierarchy hierarchy = Hierarchy::OfFolder();
    std::vector<std::pair<std::size_t, const Authority*>> found;
    for (const Authority* authority : hierarchy.NamedAuthorities()) {
        found.emplace_back(hierarchy.IssuersOf(authority->facts).size(), authority);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (const auto& [depth, authority] : found) {
        const CertificateFacts& facts = authority->facts;
        if (!facts.MaySignCertificates() || hierarchy.StandingOf(facts).revoked) {
            continue;
        }
        const std::string shown = DisplayPath(CertificatePath(authority->name));
        if (facts.notAfter <= now) {
            log.Append(shown + " is left out: it has ended.");
        } else if (!Exists(KeyPath(authority->name)) && !Exists(KeyPlacePath(authority->name))) {
            log.Append(shown + " is left out: its key is not in " +
                       DisplayPath(kCertificateFolder) +
                       ", and only its own key signs its responder's certificate.");
        } else {
            names.push_back(authority->name);
        }
    }
    return names;
}

// Makes the responder certificate of `authority` anew when it cannot serve; true when it can.
bool PrepareCertificate(const CertParameters& parameters, const std::string& authority,
                        OperationLog& log, UserDialogs& dialogs, const CancelToken& cancel,
                        std::vector<std::string>& written) {
    const std::time_t now = std::time(nullptr);
    const std::string problem = ResponderCertificateProblem(authority, now);
    if (problem.empty()) {
        return true;
    }
    log.Append(problem + ": it is made anew.");
    try {
        // Planned under the folder's lock, once an interrupted operation is put back. A
        // refusal ends the making of this one, not the responders that serve meanwhile.
        const OperationOutcome made = RefusalsAsMessages(dialogs, [&] {
            return ExecutePlans(
                [&] {
                    return std::vector<PlannedLevel>{PlannedLevel{
                        ResponderCertificatePlan(parameters, authority, now), parameters}};
                },
                log, dialogs, &cancel);
        });
        written.insert(written.end(), made.writtenFiles.begin(), made.writtenFiles.end());
        return made.succeeded;
    } catch (const FileError& error) {
        dialogs.ShowMessage(std::string(error.what()) + ".");
    }
    return false;
}

std::time_t RenewalTime(const std::string& authority) {
    try {
        const CertificateFacts responder =
            ReadCertificate(CertificatePath(ResponderName(authority)));
        const CertificateFacts issuer = ReadCertificate(CertificatePath(authority));
        if (responder.notAfter >= issuer.notAfter) {
            return issuer.notAfter; // it ends with the authority, which is renewed first
        }
        return responder.notAfter - kResponderRenewDays * 86400;
    } catch (const ReadError&) {
        return std::time(nullptr);
    }
}

// Waits on `cancel` for up to `milliseconds`; true once it is cancelled.
bool WaitForCancel(const CancelToken& cancel, int milliseconds) {
    pollfd entry{cancel.WaitDescriptor(), POLLIN, 0};
    ::poll(&entry, 1, milliseconds);
    return cancel.IsCancelled();
}

OperationOutcome Serve(const CertParameters& parameters, const OcspChoice& choice,
                       OperationLog& targetLog, UserDialogs& dialogs, const CancelToken& cancel,
                       const std::function<void(const std::vector<ServedAuthority>&)>& serving) {
    LockedLog log(targetLog);
    log.SetHeading("Serve OCSP ...");
    log.Repaint();
    if (choice.port < 1 || choice.port > 65535) {
        dialogs.ShowMessage("The port must be a whole number from 1 to 65535.");
        return {};
    }
    // Read for the names of the certificates in the answers' log lines.
    const Inventory inventory = ReadInventory(std::time(nullptr));
    std::vector<std::string> names;
    if (choice.authority) {
        CheckFileName("authority name", *choice.authority);
        // Refused before a responder certificate is looked for: what is no authority answers for
        // nothing.
        const CertificateFacts authority = FolderCertificate(*choice.authority);
        if (!authority.MaySignCertificates()) {
            dialogs.ShowMessage(authority.path +
                                " is no certificate authority: only an authority's responder "
                                "answers for the certificates it signed.");
            return {};
        }
        names = {*choice.authority};
    } else {
        names = FolderAuthorities(std::time(nullptr), log);
        if (names.empty()) {
            // A root made alone has no record until it signs: nothing to answer for yet.
            dialogs.ShowMessage("No authority of " + DisplayPath(kCertificateFolder) +
                                " can serve OCSP: none keeps a record of what it signed. Make "
                                "the root CA and a certificate under it first, or name the "
                                "authority with --name.");
            return {};
        }
    }
    if (choice.port + static_cast<int>(names.size()) - 1 > 65535) {
        dialogs.ShowMessage("The ports from " + std::to_string(choice.port) + " on do not leave " +
                            std::to_string(names.size()) + " ports, one per authority.");
        return {};
    }

    OperationOutcome outcome;
    for (const std::string& name : names) {
        if (!PrepareCertificate(parameters, name, log, dialogs, cancel, outcome.writtenFiles)) {
            return outcome;
        }
    }

    const std::string stdbuf = FindProgram("stdbuf");
    if (stdbuf.empty()) {
        log.Append("stdbuf (Debian's coreutils) was not found: the answers reach the log only "
                   "some kilobytes at a time.");
    }
    std::vector<std::unique_ptr<Responder>> responders;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto responder =
            std::make_unique<Responder>(names[i], choice.port + static_cast<int>(i), log);
        responder->ReadNames(inventory);
        responder->renewAt = RenewalTime(names[i]);
        responder->Start(stdbuf);
        responders.push_back(std::move(responder));
    }

    bool announced = false;
    bool failed = false;
    LoggedMessages quiet(log, dialogs);
    while (!WaitForCancel(cancel, kWatchMilliseconds)) {
        bool everyOneListens = true;
        for (const std::unique_ptr<Responder>& responder : responders) {
            everyOneListens = everyOneListens && responder->Listening();
            if (responder->Ended()) {
                log.Append("The OCSP responder of " + responder->ShownAuthority() +
                           " ended by itself (" + responder->Ending() + "): is port " +
                           std::to_string(responder->Port()) + " taken by another program?");
                failed = true;
            }
        }
        if (failed) {
            break;
        }
        if (!announced && everyOneListens) {
            announced = true;
            std::vector<ServedAuthority> served;
            for (const std::unique_ptr<Responder>& responder : responders) {
                log.Append(responder->ShownAuthority() + ": OCSP at " + Address(responder->Port()) +
                           ", signed with " + DisplayPath(responder->Files().certificate));
                served.push_back({responder->Name(), responder->Port()});
            }
            log.Append("The OpenSSL program's responder listens on every interface of this "
                       "machine at " +
                       std::string(responders.size() == 1 ? "that port" : "those ports") +
                       ", so other machines reach it too unless a firewall stops them. It "
                       "serves until it is stopped.");
            if (serving) {
                serving(served);
            }
        }
        if (!announced) {
            continue;
        }
        const std::time_t now = std::time(nullptr);
        for (const std::unique_ptr<Responder>& responder : responders) {
            if (responder->RecordChanged()) {
                responder->ReadNames(ReadInventory(now));
                if (responder->Reread(cancel)) {
                    log.Append(DisplayPath(responder->Files().record) +
                               " changed: the responder answers from it from now on.");
                }
            }
            if (now >= responder->renewAt) {
                quiet.busy_ = false;
                if (PrepareCertificate(parameters, responder->Name(), log, quiet, cancel,
                                       outcome.writtenFiles)) {
                    responder->renewAt = RenewalTime(responder->Name());
                    responder->Start(stdbuf);
                    announced = false; // announced again once it listens
                } else {
                    responder->renewAt = now + (quiet.busy_ ? 60 : kRetrySeconds);
                }
            }
        }
    }
    for (const std::unique_ptr<Responder>& responder : responders) {
        responder->Stop();
    }
    log.Append(failed ? "OCSP stopped." : "OCSP stopped: every responder has ended.");
    // It serves until it is stopped: a stop is its cancel, not a success (the command line then
    // ends with the signal's status), and a responder that ended by itself is its failure.
    outcome.succeeded = false;
    return outcome;
}

} // namespace

OperationOutcome
ServeOcsp(const CertParameters& parameters, const OcspChoice& choice, OperationLog& targetLog,
          UserDialogs& dialogs, const CancelToken& cancel,
          const std::function<void(const std::vector<ServedAuthority>&)>& serving) {
    return RefusalsAsMessages(
        dialogs, [&] { return Serve(parameters, choice, targetLog, dialogs, cancel, serving); });
}

} // namespace sealbright
