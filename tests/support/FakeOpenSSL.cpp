/*
 * Builds a shell script that claims a numbered record folder for each run and saves the run's
 * arguments, environment, standard input and physical working folder there, then answers as told.
 * A run is answered first by its call number, then by its first argument, then by "*"; otherwise
 * it becomes the real OpenSSL program, fed the saved input. Calls reads the records back in number
 * order. mkdir claims a number atomically, so runs that overlap get distinct folders.
 */
#include "FakeOpenSSL.h"

#include "base/ShellQuote.h"

#include <utility>

#ifndef SEALBRIGHT_OPENSSL_PROGRAM
#error "SEALBRIGHT_OPENSSL_PROGRAM must name the OpenSSL program found at build time"
#endif

namespace sealbright::test {
namespace {

// Splits at each NUL without yielding an empty last part for a trailing NUL: "a\0b\0" gives
// {"a","b"}, "a\0\0b" gives {"a","","b"}, and empty text gives none.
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

// writeOut is false, so no file is made; the "*" key makes this the branch every call falls to.
FakeAnswers EveryCallRuns(std::string script) {
    return {{"*", FakeAnswer("", 0, false, std::move(script))}};
}

FakeProgram::FakeProgram(std::filesystem::path path, const FakeAnswers& answers)
    : path_(std::move(path)) {
    // Any user must be able to create numbered folders here, including a test that has dropped its
    // privileges.
    std::filesystem::permissions(records_.Path(), std::filesystem::perms::all);

    // The child may have no PATH: everything but the shell's own built-ins is named absolutely.
    // A run's record is whole once its file "whole" is there.
    std::string script = "#!/bin/sh\n"
                         "records=" +
                         ShellQuote(records_.Path().string()) +
                         "\n"
                         "n=1\n"
                         "while ! /bin/mkdir \"$records/$n\" 2>/dev/null; do\n"
                         "    n=$((n + 1))\n"
                         "    if [ $n -gt 1000 ]; then exit 99; fi\n"
                         "done\n"
                         "printf '%s\\0' \"$0\" \"$@\" > \"$records/$n/arguments\"\n"
                         "/bin/cat /proc/$$/environ > \"$records/$n/environment\" 2>/dev/null\n"
                         "/bin/cat > \"$records/$n/input\"\n"
                         "pwd -P > \"$records/$n/folder\"\n"
                         ": > \"$records/$n/whole\"\n"
                         "out=\n"
                         "previous=\n"
                         "for argument in \"$@\"; do\n"
                         "    if [ \"$previous\" = -out ]; then out=$argument; fi\n"
                         "    previous=$argument\n"
                         "done\n";
    // Makes one case arm: print the output, make the "-out" file if asked, run the answer's
    // script, then exit, so a matching arm never reaches the later case or the exec.
    const auto answerBranch = [](const std::string& pattern, const FakeAnswer& answer) {
        std::string branch = pattern + ")\n";
        branch += "    printf '%s' " + ShellQuote(answer.output) + "\n";
        // unreadable matters only together with writeOut; alone it adds nothing.
        if (answer.writeOut && answer.unreadable) {
            branch += "    if [ -n \"$out\" ]; then printf made > \"$out\"; fi\n";
        } else if (answer.writeOut) {
            branch += "    if [ -n \"$out\" ]; then " + ShellQuote(SEALBRIGHT_OPENSSL_PROGRAM) +
                      " \"$@\" < \"$records/$n/input\" > /dev/null 2>&1; fi\n";
        }
        branch += answer.script + "\n";
        branch += "    exit " + std::to_string(answer.exitStatus) + "\n    ;;\n";
        return branch;
    };
    // This case on the run number comes first, so a "#N" answer wins; the '#' is stripped to leave
    // the number as the pattern.
    script += "case \"$n\" in\n";
    for (const auto& [key, answer] : answers) {
        if (key.starts_with('#')) {
            script += answerBranch(ShellQuote(key.substr(1)), answer);
        }
    }
    script += "esac\ncase \"$1\" in\n";
    for (const auto& [key, answer] : answers) {
        if (!key.starts_with('#') && key != "*") {
            script += answerBranch(ShellQuote(key), answer);
        }
    }
    // The shell takes the first matching pattern; "*" sorts before letters in the map, so it is
    // added last rather than in the loop, where it would shadow every named answer.
    if (const auto every = answers.find("*"); every != answers.end()) {
        script += answerBranch("*", every->second);
    }
    // Every other call is the real program's, with the same standard input.
    script += "esac\n"
              "exec " +
              ShellQuote(SEALBRIGHT_OPENSSL_PROGRAM) + " \"$@\" < \"$records/$n/input\"\n";
    WriteExecutable(path_, script);
}

std::vector<RecordedCall> FakeProgram::Calls() const {
    std::vector<RecordedCall> calls;
    // Stops at the first number with no "whole" marker, so a run still recording hides any later
    // runs that have already finished.
    for (int n = 1; std::filesystem::exists(records_.Path() / std::to_string(n) / "whole"); ++n) {
        const std::filesystem::path call = records_.Path() / std::to_string(n);
        RecordedCall recorded;
        recorded.arguments = SplitAtNul(ReadFile(call / "arguments"));
        recorded.environment = SplitAtNul(ReadFile(call / "environment"));
        recorded.standardInput = ReadFile(call / "input");
        std::string folder = ReadFile(call / "folder");
        // Drops the newline pwd ends its output with.
        if (folder.ends_with('\n')) {
            folder.pop_back();
        }
        recorded.workingFolder = folder;
        calls.push_back(std::move(recorded));
    }
    return calls;
}

} // namespace sealbright::test
