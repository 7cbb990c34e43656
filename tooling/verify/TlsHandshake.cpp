#include "verify/TlsHandshake.h"

#include "base/FileError.h"
#include "base/Paths.h"
#include "base/ReadError.h"
#include "base/ScratchFolder.h"
#include "base/TextLines.h"
#include "inventory/Hierarchy.h"
#include "openssl/OpenSSLProgram.h"
#include "parameters/CertificatePaths.h"
#include "process/RunAndCapture.h"
#include "storage/FolderLock.h"
#include "verify/Verdicts.h"
#include "x509/CertificateReader.h"
#include "x509/PrivateKey.h"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

namespace sealbright {
namespace {

using Clock = std::chrono::steady_clock;

// "openssl s_server" on a thread of its own: started at construction, stopped (its process
// group ended by the runner) at the deadline or at destruction, and waited for at destruction.
class TlsServer {
public:
    TlsServer(Command command, Clock::time_point deadline) {
        thread_ = std::thread([this, deadline, command = std::move(command)] {
            RunOptions options;
            options.cancel = &stop_;
            options.deadline = deadline;
            options.onOutput = [this](std::string_view piece) {
                const std::lock_guard lock(mutex_);
                output_.append(piece);
                changed_.notify_all();
            };
            const RunResult result = RunAndCapture(command, options);
            const std::lock_guard lock(mutex_);
            ended_ = true;
            if (!result.Succeeded() && result.ending != RunEnding::Cancelled &&
                result.ending != RunEnding::TimedOut) {
                output_ += "\n" + DescribeEnding(result);
            }
            changed_.notify_all();
        });
    }
    ~TlsServer() {
        stop_.Cancel();
        thread_.join();
    }
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // The port of its "ACCEPT <address>:<port>" line; 0 when it ended or the deadline passed
    // first, with what it said in `said`.
    int Port(Clock::time_point deadline, std::string& said) {
        std::unique_lock lock(mutex_);
        while (true) {
            const std::size_t accept = output_.find("ACCEPT ");
            const std::size_t end = output_.find('\n', accept);
            if (accept != std::string::npos && end != std::string::npos) {
                const std::string line = output_.substr(accept, end - accept);
                const std::size_t colon = line.rfind(':');
                return colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
            }
            if (ended_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
                said = output_;
                return 0;
            }
        }
    }

private:
    CancelToken stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    bool ended_ = false;
    std::thread thread_;
};

std::string FailureText(const RunResult& result, std::vector<std::string_view> markers) {
    if (result.ending == RunEnding::Cancelled || result.ending == RunEnding::TimedOut) {
        return "no answer within the time limit";
    }
    // The markers in the order they are preferred.
    for (const std::string_view marker : markers) {
        for (const std::string_view line : NonBlankLines(result.output)) {
            if (line.find(marker) != std::string_view::npos) {
                return std::string(line);
            }
        }
    }
    const std::vector<std::string_view> lines = NonBlankLines(result.output);
    return lines.empty() ? DescribeEnding(result) : std::string(lines.back());
}

bool IsLoopback(const std::string& address) {
    return address.starts_with("127.") &&
           address.find_first_not_of("0123456789.") == std::string::npos;
}

} // namespace

HandshakeClients FindHandshakeClients(const std::vector<std::string>& folders) {
    return {FindProgram("gnutls-cli", folders), FindProgram("curl", folders)};
}

bool HandshakeResult::Passed() const {
    return error.empty() && revocation.empty() && EveryFoundAccepted(verdicts);
}

HandshakeResult TestHandshake(const CertParameters& parameters, std::string_view name,
                              const HandshakeClients& clients, const CancelToken* cancel,
                              std::chrono::milliseconds limit, const std::string& host) {
    HandshakeResult result;
    // One deadline for every command of the handshake, kept by the runner.
    const Clock::time_point deadline = DeadlineIn(limit);

    const std::string certificate = CertificatePath(name);
    const std::string key = KeyPath(name);
    // Everything s_server needs, read first: a key that cannot be opened, or a file that is not
    // what it should be, is said in words rather than as the server's exit status. The chain is
    // the certificate's issuers as the folder's hierarchy finds them: the root that the clients
    // trust, and the authorities between, which the server (and a client of a mutual handshake)
    // presents.
    std::optional<CertificateFacts> facts;
    std::vector<CertificateFacts> between;
    std::string root;
    try {
        facts = ReadCertificate(certificate);
        Hierarchy hierarchy = Hierarchy::OfFolder();
        const std::vector<const Authority*> issuers = hierarchy.IssuersOf(*facts);
        const CertificateFacts& top = issuers.empty() ? *facts : issuers.back()->facts;
        if (!top.selfSigned) {
            result.error = IssuerMissingMessage(top);
            return result;
        }
        root = issuers.empty() ? certificate : CertificatePath(issuers.back()->name);
        for (std::size_t i = 0; i + 1 < issuers.size(); ++i) {
            between.push_back(issuers[i]->facts);
        }
        // A certificate of the chain that its issuer revoked fails the handshake, whatever the
        // clients, which read no CRL here, say.
        std::vector<const CertificateFacts*> chain{&*facts};
        for (const CertificateFacts& authority : between) {
            chain.push_back(&authority);
        }
        for (const CertificateFacts* checked : chain) {
            if (const Standing standing = hierarchy.StandingOf(*checked); standing.revoked) {
                result.revocation =
                    checked->path + " is " +
                    (standing.Superseded()     ? std::string("superseded")
                     : standing.reason.empty() ? std::string("revoked")
                                               : "revoked (" + standing.reason + ")");
                break;
            }
        }
        const PrivateKey opened = OpenPrivateKey(key, parameters.KeyPasswd);
        if (!opened.Belongs(*facts)) {
            result.error = DisplayPath(key) + " is not the key of " + DisplayPath(certificate);
            return result;
        }
    } catch (const ReadError& problem) {
        result.error = problem.what();
        if (problem.Problem() == ReadProblem::NeedsPassword) {
            result.error += " (the key password field, or --password-file)";
        }
        return result;
    }
    // The host the clients ask for, and the address of the server they connect to.
    std::string address = "127.0.0.1";
    bool byAddress = false;
    const GeneralNames names = facts->subjectAltNames.value_or(GeneralNames{});
    if (!names.dns.empty()) {
        result.host = names.dns.front();
        if (result.host.starts_with("*.")) {
            result.host.replace(0, 1, "sealbright-handshake");
        }
    } else if (!names.ip.empty()) {
        result.host = names.ip.front();
        if (!IsLoopback(result.host)) {
            result.error = DisplayPath(certificate) + " is for the address " + result.host +
                           ", outside 127.0.0.0/8: no handshake is tried there";
            return result;
        }
        address = result.host;
        byAddress = true;
    } else {
        result.error = DisplayPath(certificate) + " has no DNS name or IP address to ask for";
        return result;
    }
    result.mutual = facts->HasPurpose(kClientAuthOid);
    if (!host.empty()) {
        result.host = host;
    }

    std::optional<ScratchFolder> scratch;
    try {
        scratch.emplace();
    } catch (const FileError& failure) {
        result.error = "cannot make a temporary folder: " + std::string(failure.what());
        return result;
    }
    const std::optional<std::string> password =
        parameters.KeyPasswd.empty() ? std::nullopt
                                     : std::optional<std::string>(parameters.KeyPasswd + "\n");
    // The clients of a mutual handshake read the key unencrypted, from the private temporary
    // folder, as they take no password on standard input.
    std::string clientKey = key;
    // What the server presents besides its certificate: the authorities between it and the root.
    const std::string serverChain = scratch->Path() + "/server-chain.pem";
    // What the clients of a mutual handshake present: the certificate and its chain, in one file.
    const std::string clientChain = scratch->Path() + "/client-chain.pem";
    for (const bool client : {false, true}) {
        if (client && !result.mutual) {
            continue;
        }
        const std::string& path = client ? clientChain : serverChain;
        std::ofstream chain(path, std::ios::binary);
        if (client) {
            chain << facts->pem;
        }
        for (const CertificateFacts& authority : between) {
            chain << authority.pem;
        }
        if (!chain.flush()) {
            result.error = "cannot write " + path;
            return result;
        }
    }
    if (result.mutual && password) {
        clientKey = scratch->Path() + "/client.key";
        std::vector<std::string> arguments = {OpenSSLProgram(), "pkey",  "-in",  key,
                                              "-passin",        "stdin", "-out", clientKey};
        const RunResult opened = RunCancellable({arguments, password}, cancel, deadline);
        if (!opened.Succeeded()) {
            result.error =
                "cannot open the key " + DisplayPath(key) + " (" + FailureText(opened, {}) + ")";
            return result;
        }
    }

    std::vector<std::string> serve = {OpenSSLProgram(), "s_server",   "-accept",    address + ":0",
                                      "-cert",          certificate,  "-key",       key,
                                      "-www",           "-no-CApath", "-no-CAstore"};
    if (!between.empty()) {
        serve.insert(serve.end(), {"-cert_chain", serverChain});
    }
    if (password) {
        serve.insert(serve.end(), {"-pass", "stdin"});
    }
    if (result.mutual) {
        serve.insert(serve.end(), {"-Verify", "2", "-CAfile", root, "-verify_return_error"});
    }
    TlsServer server(Command{serve, password}, deadline);
    std::string said;
    const int port = server.Port(deadline, said);
    if (port == 0) {
        // OpenSSL's own reason ("...:SSL routines:...:ee key too small"), then how it ended.
        const std::vector<std::string_view> lines = NonBlankLines(said);
        std::string reason;
        for (const std::string_view line : lines) {
            if (reason.empty() && line.find(":error:") != std::string_view::npos) {
                reason = std::string(line.substr(line.rfind(':') + 1));
            }
        }
        const std::string ending = lines.empty() ? std::string() : std::string(lines.back());
        result.error =
            "openssl s_server did not start" +
            (reason.empty() ? (ending.empty() ? std::string() : ": " + ending)
                            : ": " + reason + (ending.empty() ? "" : " (" + ending + ")"));
        return result;
    }
    const std::string portText = std::to_string(port);

    // OpenSSL's own client.
    {
        ClientVerdict verdict{"OpenSSL s_client", "openssl", true, false, {}};
        std::vector<std::string> arguments = {OpenSSLProgram(),
                                              "s_client",
                                              "-connect",
                                              address + ":" + portText,
                                              "-verify_return_error",
                                              byAddress ? "-verify_ip" : "-verify_hostname",
                                              result.host,
                                              "-CAfile",
                                              root,
                                              "-no-CApath",
                                              "-no-CAstore",
                                              "-brief",
                                              "-ign_eof"};
        if (!byAddress) {
            arguments.insert(arguments.end(), {"-servername", result.host});
        }
        if (result.mutual) {
            arguments.insert(arguments.end(), {"-cert", certificate, "-key", clientKey});
            if (!between.empty()) {
                arguments.insert(arguments.end(), {"-cert_chain", serverChain});
            }
        }
        const RunResult run =
            RunCancellable({arguments, std::string("GET / HTTP/1.0\r\n\r\n")}, cancel, deadline);
        verdict.accepted = run.Succeeded() &&
                           run.output.find("Verification: OK") != std::string::npos &&
                           run.output.find("HTTP/1.0 200") != std::string::npos;
        verdict.verdict =
            verdict.accepted ? "OK" : FailureText(run, {"verify error:", "error:", "errno="});
        result.verdicts.push_back(verdict);
    }
    // GnuTLS.
    {
        ClientVerdict verdict{
            "GnuTLS gnutls-cli", "gnutls-bin", !clients.gnutlsCli.empty(), false, {}};
        if (verdict.found) {
            std::vector<std::string> arguments = {
                clients.gnutlsCli,   address,    "--port", portText, "--x509cafile", root,
                "--verify-hostname", result.host};
            if (!byAddress) {
                arguments.insert(arguments.end(), {"--sni-hostname", result.host});
            }
            if (result.mutual) {
                // gnutls-cli takes the certificate and its chain from one file.
                arguments.insert(arguments.end(),
                                 {"--x509certfile", clientChain, "--x509keyfile", clientKey});
            }
            const RunResult run = RunCancellable({arguments, std::string()}, cancel, deadline);
            verdict.accepted = run.Succeeded() &&
                               run.output.find("- Handshake was completed") != std::string::npos;
            verdict.verdict =
                verdict.accepted ? "OK" : FailureText(run, {"*** ", "- Status:", "Error"});
        }
        result.verdicts.push_back(verdict);
    }
    // curl, which reads no configuration file (-q) and trusts no system certificate folder.
    {
        ClientVerdict verdict{"curl", "curl", !clients.curl.empty(), false, {}};
        if (verdict.found) {
            std::vector<std::string> arguments = {
                clients.curl, "-q", "--silent", "--show-error",  "--output",  "/dev/null",
                "--cacert",   root, "--capath", scratch->Path(), "--noproxy", "*"};
            std::string url;
            if (byAddress) {
                url = "https://" + result.host + ":" + portText + "/";
            } else {
                arguments.insert(arguments.end(),
                                 {"--resolve", result.host + ":" + portText + ":" + address});
                url = "https://" + result.host + ":" + portText + "/";
            }
            if (result.mutual) {
                arguments.insert(arguments.end(), {"--cert", clientChain, "--key", clientKey});
            }
            arguments.push_back(url);
            const RunResult run = RunCancellable({arguments, std::nullopt}, cancel, deadline);
            verdict.accepted = run.Succeeded();
            verdict.verdict = verdict.accepted ? "OK" : FailureText(run, {"curl: ("});
        }
        result.verdicts.push_back(verdict);
    }
    return result;
}

OperationOutcome HandshakeOperation(const CertParameters& parameters, std::string_view name,
                                    OperationLog& log, UserDialogs& dialogs,
                                    const CancelToken* cancel, const HandshakeClients& clients) {
    const std::optional<FolderLock> lock = LockFolderToRead(dialogs);
    if (!lock) {
        return {};
    }
    log.SetHeading("Test TLS handshake ...");
    log.Repaint();
    const HandshakeResult result = TestHandshake(parameters, name, clients, cancel);
    if (cancel != nullptr && cancel->IsCancelled()) {
        log.Append("Operation cancelled while trying to test the TLS handshake");
        return {};
    }
    if (!result.error.empty()) {
        log.Append("Cannot test the handshake: " + result.error);
        return {};
    }
    log.Append(std::string(result.mutual ? "Mutual handshake" : "Handshake") + " with " +
               DisplayPath(CertificatePath(name)) + " for " + result.host);
    for (const ClientVerdict& verdict : result.verdicts) {
        log.Append(verdict.name + ": " +
                   (verdict.found ? verdict.verdict
                                  : "not found (Debian package " + verdict.package + ")"));
    }
    if (!result.revocation.empty()) {
        log.Append("Handshake rejected: " + result.revocation);
    }
    return {result.Passed(), {}};
}

} // namespace sealbright
