/*
 * Builds the texts of --version, --help and the short usage line from the command and option
 * tables. A command's help lists only the options whose group shares a bit with the command's
 * groups, each padded into a column before its help text.
 */
#include "cli/UsageText.h"

#ifndef SEALBRIGHT_VERSION
#error "SEALBRIGHT_VERSION must give the project's version"
#endif

namespace sealbright::cli {
namespace {

std::string Synopsis(const CommandInfo& info) {
    return std::string("sealbright ") + info.name + " [options]";
}

// Pads text to a column: "list" at width 11 gets 7 spaces. Text as long as the width or longer
// gets two spaces instead, so the words after it stay separated.
std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    } else {
        text += "  ";
    }
    return text;
}

} // namespace

std::string VersionText() {
    return std::string("sealbright ") + SEALBRIGHT_VERSION + "\n";
}

std::string ShortUsage(std::optional<CommandName> command) {
    if (command) {
        return "Usage: " + Synopsis(Info(*command)) + "\nTry 'sealbright " + Info(*command).name +
               " --help' for its options.\n";
    }
    std::string names;
    for (const CommandInfo& info : Commands()) {
        // Command names joined by "|", as in "[a|b|c]".
        names.append(names.empty() ? "" : "|").append(info.name);
    }
    return "Usage: sealbright [" + names + "] [options]\n" + "Try 'sealbright --help' for more.\n";
}

std::string ProgramHelp() {
    std::string text =
        "Usage: sealbright [COMMAND [options]]\n"
        "\n"
        "Builds a private X.509 hierarchy with the OpenSSL program: a root\n"
        "authority, a subordinate authority that the root signs, and user\n"
        "certificates that the subordinate signs, in ./Certs of the working folder.\n"
        "Without a command, the window starts.\n"
        "\n"
        "Commands:\n";
    for (const CommandInfo& info : Commands()) {
        text += "  " + Padded(info.name, 11) + info.summary + "\n";
    }
    text += "\n"
            "Options:\n"
            "  --help     show this help, or a command's with 'sealbright COMMAND --help'\n"
            "  --version  show the program's version\n"
            "\n"
            "Exit status: 0 when the operation succeeded, 1 when it failed or was refused,\n"
            "2 for a usage error, 130 or 143 when it was stopped by SIGINT or SIGTERM.\n"
            "See sealbright(1).\n";
    return text;
}

std::string CommandHelp(CommandName command) {
    const CommandInfo& info = Info(command);
    std::string text = "Usage: " + Synopsis(info) + "\n\n" + info.summary;
    // A command with a null button gets no mention of the window.
    if (info.button != nullptr) {
        text += std::string(" (the window's \"") + info.button + "\")";
    }
    text += ".\n\nOptions:\n";
    for (const OptionInfo& option : Options()) {
        // groups and group are bit masks; an option is shown when they share at least one bit.
        if ((info.groups & option.group) == 0) {
            continue;
        }
        std::string shown = option.name;
        // An option that takes a value shows its placeholder after the name, and the pair is
        // padded to 22 columns.
        if (option.value != nullptr) {
            shown += std::string(" ") + option.value;
        }
        text += "  " + Padded(shown, 22) + option.help + "\n";
    }
    text += "\nExample:\n  " + std::string(info.example) + "\n";
    return text;
}

} // namespace sealbright::cli
