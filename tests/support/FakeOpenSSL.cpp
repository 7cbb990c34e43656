#include "FakeOpenSSL.h"

#include "TestSupport.h"

#include <cstdlib>
#include <stdexcept>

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

} // namespace sealbright::test
