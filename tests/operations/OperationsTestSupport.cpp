#include "OperationsTestSupport.h"

#include "TestSupport.h"
#include "base/FileError.h"
#include "base/InputError.h"
#include "base/UniqueFd.h"
#include "operations/ChainOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <grp.h>
#include <regex>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef SEALBRIGHT_OPENSSL_PROGRAM
#error "SEALBRIGHT_OPENSSL_PROGRAM must name the OpenSSL program found at build time"
#endif

namespace sealbright::test {
namespace {

// A text as one shell word in single quotes.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    return quoted + "'";
}

std::vector<std::string> SplitAtNul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\0', start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return parts;
}

} // namespace

std::string WithTemporaryNamesShown(const std::string& argument) {
    static const std::regex temporary("\\.sealbright-[0-9a-f]{16}-");
    return std::regex_replace(argument, temporary, "new:");
}

std::vector<std::string> WithTemporaryNamesShown(std::vector<std::string> arguments) {
    for (std::string& argument : arguments) {
        argument = WithTemporaryNamesShown(argument);
    }
    return arguments;
}

CertParameters TestParameters() {
    CertParameters parameters;
    parameters.KeySize = "1024";
    parameters.ValidityCA = "730";
    parameters.Country = "DE";
    parameters.State = "Bavaria";
    parameters.Location = "Munich";
    parameters.Organisation = "Sealbright Test";
    parameters.OrganisationalUnit = "Testing";
    parameters.CommonName = "Sealbright Test Root";
    parameters.EmailAddress = "ca@example.test";
    parameters.KeyName = "Key";
    parameters.CAName = "CA";
    parameters.SubCAName = "sub_CA";
    parameters.UserName = "User";
    return parameters;
}

RunResult RunRealOpenSSL(std::vector<std::string> arguments,
                         std::optional<std::string> standardInput) {
    arguments.insert(arguments.begin(), SEALBRIGHT_OPENSSL_PROGRAM);
    return RunAndCapture({std::move(arguments), std::move(standardInput)});
}

std::string RealOpenSSLOutput(std::vector<std::string> arguments) {
    std::string shown;
    for (const std::string& argument : arguments) {
        shown += " " + argument;
    }
    const RunResult result = RunRealOpenSSL(std::move(arguments));
    EXPECT_TRUE(result.Succeeded()) << "openssl" << shown << ": " << DescribeEnding(result) << "\n"
                                    << result.output;
    return result.output;
}

void MakeHierarchy(const CertParameters& parameters) {
    using Operation = OperationOutcome (*)(const CertParameters&, OperationLog&, UserDialogs&,
                                           const CancelToken*);
    for (const Operation operation : {GenerateRootCA, GenerateSubCA, GenerateUserCert}) {
        TextLog log;
        ScriptedDialogs dialogs;
        ASSERT_TRUE(operation(parameters, log, dialogs, nullptr).succeeded) << log.Text();
    }
}

std::vector<std::string> CertificateFolderEntries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("Certs")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

FakeOpenSSL::FakeOpenSSL(const FakeAnswers& answers) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "sealbright-calls-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder for the fake program's records");
    }
    records_ = pattern;
    std::filesystem::permissions(records_, std::filesystem::perms::all);

    // The child has no PATH: everything but the shell's own built-ins is named absolutely.
    std::string script = "#!/bin/sh\n"
                         "records=" +
                         ShellQuoted(records_.string()) +
                         "\n"
                         "n=1\n"
                         "while ! /bin/mkdir \"$records/$n\" 2>/dev/null; do\n"
                         "    n=$((n + 1))\n"
                         "    if [ $n -gt 1000 ]; then exit 99; fi\n"
                         "done\n"
                         "printf '%s\\0' \"$0\" \"$@\" > \"$records/$n/arguments\"\n"
                         "/bin/cat > \"$records/$n/input\"\n"
                         "pwd -P > \"$records/$n/folder\"\n"
                         "out=\n"
                         "previous=\n"
                         "for argument in \"$@\"; do\n"
                         "    if [ \"$previous\" = -out ]; then out=$argument; fi\n"
                         "    previous=$argument\n"
                         "done\n";
    const auto answerBranch = [](const std::string& pattern, const FakeAnswer& answer) {
        std::string branch = pattern + ")\n";
        branch += "    printf '%s' " + ShellQuoted(answer.output) + "\n";
        if (answer.writeOut && answer.unreadable) {
            branch += "    if [ -n \"$out\" ]; then printf made > \"$out\"; fi\n";
        } else if (answer.writeOut) {
            branch += "    if [ -n \"$out\" ]; then " + ShellQuoted(SEALBRIGHT_OPENSSL_PROGRAM) +
                      " \"$@\" < \"$records/$n/input\" > /dev/null 2>&1; fi\n";
        }
        branch += answer.script + "\n";
        branch += "    exit " + std::to_string(answer.exitStatus) + "\n    ;;\n";
        return branch;
    };
    script += "case \"$n\" in\n";
    for (const auto& [key, answer] : answers) {
        if (key.starts_with('#')) {
            script += answerBranch(ShellQuoted(key.substr(1)), answer);
        }
    }
    script += "esac\ncase \"$1\" in\n";
    for (const auto& [key, answer] : answers) {
        if (!key.starts_with('#')) {
            script += answerBranch(ShellQuoted(key), answer);
        }
    }
    // Every other call is the real program's, with the same standard input.
    script += "esac\n"
              "exec " +
              ShellQuoted(SEALBRIGHT_OPENSSL_PROGRAM) + " \"$@\" < \"$records/$n/input\"\n";
    WriteExecutable("openssl", script);
}

FakeOpenSSL::~FakeOpenSSL() {
    std::error_code ignored;
    std::filesystem::remove_all(records_, ignored);
}

std::vector<RecordedCall> FakeOpenSSL::Calls() const {
    std::vector<RecordedCall> calls;
    for (int n = 1; std::filesystem::exists(records_ / std::to_string(n)); ++n) {
        const std::filesystem::path call = records_ / std::to_string(n);
        RecordedCall recorded;
        recorded.arguments = SplitAtNul(ReadFile(call / "arguments"));
        recorded.standardInput = ReadFile(call / "input");
        std::string folder = ReadFile(call / "folder");
        if (folder.ends_with('\n')) {
            folder.pop_back();
        }
        recorded.workingFolder = folder;
        calls.push_back(std::move(recorded));
    }
    return calls;
}

std::string RunUnprivileged(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (pid == 0) {
        readEnd.Reset();
        std::string report;
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 ||
             ::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
             ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0)) {
            report = "cannot drop privileges";
        } else {
            try {
                report = body();
            } catch (const FileError& error) {
                report = std::string("FileError: ") + error.what();
            } catch (const InputError& error) {
                report = std::string("InputError: ") + error.what();
            } catch (const std::exception& error) {
                report = std::string("exception: ") + error.what();
            }
        }
        std::string_view rest = report;
        while (!rest.empty()) {
            const ssize_t written = ::write(writeEnd.Get(), rest.data(), rest.size());
            if (written <= 0) {
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        ::_exit(0);
    }
    writeEnd.Reset();
    std::string report;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(readEnd.Get(), buffer, sizeof buffer)) != 0) {
        if (got > 0) {
            report.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        report += "[the unprivileged child ended abnormally]";
    }
    return report;
}

void RecordingLog::SetHeading(std::string_view heading) {
    events.push_back("SetHeading:" + std::string(heading));
    TextLog::SetHeading(heading);
}

void RecordingLog::Repaint() {
    events.emplace_back("Repaint");
}

// Runs `body` in a forked child that has a mount namespace of its own with a small tmpfs as the
// working folder, and returns what it reported; nullopt when the machine does not allow it.
std::optional<std::string> OnSmallDisk(const std::function<std::string()>& body) {
    int report[2];
    if (::pipe(report) != 0) {
        return std::nullopt;
    }
    UniqueFd readEnd(report[0]);
    UniqueFd writeEnd(report[1]);
    const pid_t child = ::fork();
    if (child < 0) {
        return std::nullopt;
    }
    if (child == 0) {
        readEnd.Reset();
        std::string text = "\x01";
        const std::string here = std::filesystem::current_path();
        if (::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", here.c_str(), "tmpfs", 0, "size=128k,mode=0700") == 0 &&
            ::chdir(here.c_str()) == 0) {
            text = body();
        }
        (void)!::write(writeEnd.Get(), text.data(), text.size());
        ::_exit(0);
    }
    writeEnd.Reset();
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(readEnd.Get(), buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (text == "\x01") {
        return std::nullopt;
    }
    return text;
}

void HandToUnprivilegedUser(const std::filesystem::path& path) {
    if (::geteuid() == 0 && ::chown(path.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
        throw std::runtime_error("cannot hand " + path.string() + " to the unprivileged user");
    }
}

void RecordingLog::Append(std::string_view text) {
    if (!progress_.empty()) {
        events.push_back("Progress:" + progress_);
        progress_.clear();
    }
    events.push_back("Append:" + std::string(text));
    TextLog::Append(text);
}

} // namespace sealbright::test
