/*
 * Lists the folder's certificates for the list command. It checks --expiring, takes a read lock on
 * the folder, reads the inventory and filters it, then writes either an indented text tree or a
 * JSON array to the log. Read problems are shown one message each, and the readable entries are
 * still listed, but the result becomes Failed.
 */
#include "cli/ListCommand.h"

#include "inventory/Inventory.h"
#include "plan/PlanExecution.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace sealbright::cli {
namespace {

// Names separated by ", " with nothing before the first: {"a", "b"} gives "a, b", and an empty
// list gives "".
std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// The hex digits carry no sign, so a negative serial gets a leading minus here.
std::string Serial(const CertificateFacts& facts) {
    return (facts.serialNegative ? "-" : "") + facts.serialHex;
}

// "leaf, valid, 396 days left", "leaf, expired 3 days ago".
std::string StateText(const InventoryEntry& entry) {
    std::string text = RoleName(entry.role) + ", " + StatusName(entry.status);
    if (entry.status == Status::Revoked && !entry.revocationReason.empty()) {
        text += " (" + entry.revocationReason + ")";
    }
    // An expired entry's daysLeft is zero or negative, so its negation counts the days since the
    // end: -3 gives " 3 days ago", 0 gives " today".
    if (entry.status == Status::Expired) {
        const long long ago = -entry.daysLeft;
        return text + (ago == 0
                           ? " today"
                           : " " + std::to_string(ago) + (ago == 1 ? " day ago" : " days ago"));
    }
    return text + ", " + std::to_string(entry.daysLeft) +
           (entry.daysLeft == 1 ? " day left" : " days left");
}

std::string TreeText(const std::vector<InventoryEntry>& entries) {
    std::string text;
    for (const InventoryEntry& entry : entries) {
        // Four spaces per level of depth: a depth-2 entry is indented 8 spaces and its fields 10.
        const std::string indent(4 * static_cast<std::size_t>(entry.depth), ' ');
        const std::vector<std::string> names = NamesOf(entry.facts);
        text += indent + entry.name + " (" + StateText(entry) + ")\n";
        const auto field = [&](const char* label, const std::string& value) {
            text += indent + "  " + label + value + "\n";
        };
        field("subject  ", entry.facts.subject.text);
        field("names    ", names.empty() ? "none" : Joined(names));
        // A keyPlace of "token:NAME" shows the token's label; substr(6) drops the six characters
        // of "token:".
        field("key      ", entry.facts.key.Description() +
                               (entry.keyPlace.starts_with("token:")
                                    ? ", on the token '" + entry.keyPlace.substr(6) + "'"
                                    : std::string()));
        field("serial   ", Serial(entry.facts));
        field("valid    ", IsoTime(entry.facts.notBefore) + " to " + IsoTime(entry.facts.notAfter));
        field("file     ", entry.facts.path);
    }
    return text;
}

std::string JsonText(const std::vector<InventoryEntry>& entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const InventoryEntry& entry : entries) {
        nlohmann::ordered_json object;
        object["name"] = entry.name;
        object["role"] = RoleName(entry.role);
        object["subject"] = entry.facts.subject.text;
        // An entry without an issuer is written as JSON null rather than an empty string.
        object["issuer"] = entry.issuer.empty() ? nlohmann::ordered_json(nullptr)
                                                : nlohmann::ordered_json(entry.issuer);
        object["names"] = NamesOf(entry.facts);
        object["key_type"] = entry.facts.key.Description();
        object["key"] = entry.keyPlace;
        object["serial"] = Serial(entry.facts);
        object["not_before"] = IsoTime(entry.facts.notBefore);
        object["not_after"] = IsoTime(entry.facts.notAfter);
        object["days_left"] = entry.daysLeft;
        object["status"] = StatusName(entry.status);
        object["file"] = entry.facts.path;
        list.push_back(std::move(object));
    }
    // Names and subjects are UTF-8 as the reader gives them; anything else is replaced rather
    // than written as a document no parser reads.
    return list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Accepts the whole text only as a decimal number from 0 to 100000: "30" gives 30, while "", "-1",
// "30d" and "100001" give nullopt. from_chars also fails on overflow, and the end check rejects
// anything left after the digits.
std::optional<long long> WholeDays(const std::string& text) {
    long long days = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || days < 0 ||
        days > 100000) {
        return std::nullopt;
    }
    return days;
}

} // namespace

ListEnd RunList(const Invocation& invocation, OperationLog& log, UserDialogs& dialogs,
                std::time_t now) {
    const ListRequest& request = invocation.listRequest;
    std::optional<long long> within;
    if (request.expiringDays) {
        within = WholeDays(*request.expiringDays);
        if (!within) {
            dialogs.ShowMessage(
                "The days of --expiring must be a whole number from 0 to 100000: \"" +
                *request.expiringDays + "\".");
            return ListEnd::Failed;
        }
    }
    // Without the read lock the command ends Failed before any file is read.
    const std::optional<FolderLock> lock = LockFolderToRead(dialogs);
    if (!lock) {
        return ListEnd::Failed;
    }
    Inventory inventory = ReadInventory(now);
    for (const std::string& problem : inventory.problems) {
        dialogs.ShowMessage(problem + ".");
    }
    std::vector<InventoryEntry> listed;
    // With --expiring, an entry is kept when it ends within that many days of now, counted in
    // seconds: 30 allows notAfter up to now + 2,592,000. An ended certificate gives a negative
    // difference, so it is kept unless it is revoked or superseded. Without --expiring every entry
    // is kept.
    for (InventoryEntry& entry : inventory.entries) {
        // A revoked or renewed certificate needs no renewal.
        const bool replaced = entry.status == Status::Revoked || entry.status == Status::Superseded;
        if (!within || (!replaced && entry.facts.notAfter - now <= *within * 86400)) {
            listed.push_back(std::move(entry));
            if (within) {
                listed.back().depth = 0; // without its issuers, nothing to stand under
            }
        }
    }
    if (request.json) {
        log.Append(JsonText(listed));
    } else if (!listed.empty()) {
        std::string text = TreeText(listed);
        // listed is not empty here, and TreeText ends every entry's lines with "\n", so the last
        // character is that newline, and it is dropped before the text goes to the log.
        text.pop_back();
        log.Append(text);
    } else if (!within) {
        log.Append("No certificate in Certs");
    }
    // Read problems take precedence over both Listed and Expiring.
    if (!inventory.problems.empty()) {
        return ListEnd::Failed;
    }
    // Expiring only when --expiring was given and at least one entry matched.
    return within && !listed.empty() ? ListEnd::Expiring : ListEnd::Listed;
}

} // namespace sealbright::cli
