/*
 * Turns the argument list into an Invocation. ParseCommandLine decides whether the arguments
 * belong to the window, to a program option or to a command, and hands a command's arguments to
 * ParseCommand. ParseCommand reads each argument after the command word as an option of the form
 * --name, --name=value or --name value, and lets the option's fill routine write it into the
 * Invocation. It then checks the combinations no single option can see, such as which secret comes
 * from standard input. Each failure is thrown as a UsageError, which carries the command when it
 * is known.
 */
#include "cli/CommandLineParser.h"

#include "cli/OptionOverrides.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace sealbright::cli {
namespace {

// What the program's own options ask for; nothing for any other argument.
std::optional<Invocation::Kind> ProgramOption(std::string_view argument) {
    if (argument == "--help") {
        return Invocation::Kind::ProgramHelp;
    }
    if (argument == "--version") {
        return Invocation::Kind::ProgramVersion;
    }
    return std::nullopt;
}

// Reads one command's options into a fresh Invocation of kind Run. An option that sets CommandHelp
// stops the reading at once, before the checks at the end.
Invocation ParseCommand(const CommandInfo& info, const std::vector<std::string>& arguments) {
    Invocation invocation;
    invocation.kind = Invocation::Kind::Run;
    invocation.command = info.command;
    // Each error names the command, so a throw site only supplies its text.
    const auto fail = [&](const std::string& message) -> UsageError {
        return UsageError(message, info.command);
    };
    if (info.command == CommandName::Chain) {
        // Until --days gives another.
        invocation.parameters.ValidityCA = kChainUserDays;
    }
    if (info.command == CommandName::Renew) {
        // Until --days gives another: the old certificate's own lifetime.
        invocation.parameters.ValidityCA.clear();
    }
    // Index 0 is the command word itself, which the caller found with FindCommand.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!argument.starts_with("--")) {
            throw fail("unexpected argument '" + argument + "'");
        }
        // Without '=', equals is npos and substr(0, npos) keeps the whole argument: '--days=30'
        // gives the name '--days', and '--yes' gives '--yes'.
        const std::size_t equals = argument.find('=');
        const std::string_view name = std::string_view(argument).substr(0, equals);
        // The lookup is given the command's groups, and a found option is still checked against
        // them below.
        const OptionInfo* option = FindOption(name, info.groups);
        if (option == nullptr) {
            throw fail("unknown option '" + std::string(name) + "'");
        }
        // The groups form a bit mask: an option applies only when its group bit is among the
        // command's.
        if ((info.groups & option->group) == 0) {
            throw fail("option '" + std::string(name) + "' does not apply to '" + info.name + "'");
        }
        std::string value;
        // An option with no value description is a flag, so '--yes=1' is refused rather than
        // ignored.
        if (option->value == nullptr) {
            if (equals != std::string::npos) {
                throw fail("option '" + std::string(name) + "' takes no value");
            }
        } else if (equals != std::string::npos) {
            // The value is everything after the first '=', even when that is empty: '--x=a=b'
            // gives 'a=b', and '--days=' gives ''.
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size() && FindOption(arguments[i + 1]) == nullptr) {
            // A value that is itself one of the options is taken for a forgotten value;
            // "--common-name=--yes" still gives it.
            value = arguments[++i];
        } else {
            // This is reached by a value-taking option that is last on the line or is followed by
            // another option; option->value says what it expects.
            throw fail("option '" + std::string(name) + "' needs a value (" + option->value + ")");
        }

        // fill parses and stores the value. A KeywordError's text says what the option takes,
        // while an invalid_argument's text stands as the whole message.
        try {
            option->fill(invocation, value);
        } catch (const KeywordError& error) {
            throw fail("option '" + std::string(name) + "' takes " + error.what() + ", not '" +
                       value + "'");
        } catch (const std::invalid_argument& error) {
            throw fail(error.what());
        }
        // Later arguments go unread and the checks below are skipped, so help is given even on an
        // incomplete command line.
        if (invocation.kind == Invocation::Kind::CommandHelp) {
            return invocation;
        }
    }
    // These checks need the whole line, so they run only after every option has been read.
    if (info.command == CommandName::Sign && invocation.signing.csr.empty()) {
        throw fail("'sign' needs the request to sign: --csr FILE");
    }
    if (info.command == CommandName::Import) {
        const ImportRequest& request = invocation.importRequest;
        // The bools add as 0 or 1: '--p12 a.p12 --ca ca.crt' counts 2 and is refused, and so is a
        // line with no source at all.
        const int sources = !request.ca.empty() + !request.p12.empty() + !request.easyRsa.empty() +
                            !request.certificate.empty();
        if (sources != 1) {
            throw fail("'import' takes one of --ca FILE --key FILE, --p12 FILE, --easy-rsa DIR "
                       "and --certificate FILE");
        }
        if (!request.ca.empty() && request.key.empty()) {
            throw fail("'import --ca' needs the authority's key: --key FILE");
        }
        // --key alone, or with --p12 or --easy-rsa, has nothing to be the key of, since the source
        // count above already allows only one.
        if (!request.key.empty() && request.ca.empty() && request.certificate.empty()) {
            throw fail("option '--key' goes with --ca or --certificate");
        }
        if ((request.p12PasswordFile || request.p12PasswordStdin) && request.p12.empty()) {
            throw fail("options '--p12-password-file' and '--p12-password-stdin' go with --p12");
        }
        if ((request.keyPasswordFile && request.keyPasswordStdin) ||
            (request.p12PasswordFile && request.p12PasswordStdin)) {
            throw fail("a password comes from a file or from standard input, not both");
        }
        // Four bools are summed here, so any two of these stdin passwords together are refused.
        if (request.keyPasswordStdin + request.p12PasswordStdin + invocation.passwordStdin +
                invocation.issuerPasswordStdin >
            1) {
            throw fail("standard input holds one password: give the others with their -file "
                       "options");
        }
    }
    // The checks from here on hold for every command, import included.
    if (invocation.passwordFile && invocation.passwordStdin) {
        throw fail("options '--password-file' and '--password-stdin' exclude each other");
    }
    if (invocation.issuerPasswordFile && invocation.issuerPasswordStdin) {
        throw fail(
            "options '--issuer-password-file' and '--issuer-password-stdin' exclude each other");
    }
    if (invocation.pinFile && invocation.pinStdin) {
        throw fail("options '--pin-file' and '--pin-stdin' exclude each other");
    }
    // The message names the password option that clashes. When both are set, it names
    // --password-stdin, and the next check is not reached.
    if (invocation.pinStdin && (invocation.passwordStdin || invocation.issuerPasswordStdin)) {
        throw fail(std::string("options '") +
                   (invocation.passwordStdin ? "--password-stdin" : "--issuer-password-stdin") +
                   "' and '--pin-stdin' exclude each other: standard input holds one secret");
    }
    if (invocation.passwordStdin && invocation.issuerPasswordStdin) {
        throw fail("options '--password-stdin' and '--issuer-password-stdin' exclude each other: "
                   "standard input holds one password");
    }
    return invocation;
}

} // namespace

// All arguments are scanned, not only the first, so 'x --help' counts as a command line and is
// then refused below for its order.
Invocation ParseCommandLine(const std::vector<std::string>& arguments) {
    const bool commandLine = std::any_of(arguments.begin(), arguments.end(), [](const auto& a) {
        return FindCommand(a) != nullptr || ProgramOption(a);
    });
    if (!commandLine) {
        // The window's own options start with "-"; a plain word is a mistyped command.
        if (!arguments.empty() && !arguments.front().starts_with('-')) {
            throw UsageError("unknown command '" + arguments.front() + "'", std::nullopt);
        }
        // An empty list, or one whose first argument starts with '-', yields the
        // default-constructed Invocation.
        return {};
    }
    const std::string& first = arguments.front();
    if (const CommandInfo* info = FindCommand(first)) {
        return ParseCommand(*info, arguments);
    }
    if (const std::optional<Invocation::Kind> kind = ProgramOption(first)) {
        // Both '--version --help' and '--help sign' end here.
        if (arguments.size() > 1) {
            throw UsageError("'" + first + "' takes no other argument", std::nullopt);
        }
        Invocation invocation;
        invocation.kind = *kind;
        return invocation;
    }
    // Here the first argument is neither, though a command or program option comes later: '--yes
    // chain' lands here.
    throw UsageError("the command comes first, before '" + first + "'", std::nullopt);
}

} // namespace sealbright::cli
