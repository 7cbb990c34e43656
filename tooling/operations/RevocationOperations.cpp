#include "operations/RevocationOperations.h"

#include "base/Paths.h"
#include "base/ReadError.h"
#include "inventory/Hierarchy.h"
#include "inventory/Inventory.h"
#include "operations/Refusals.h"
#include "parameters/CertificatePaths.h"
#include "parameters/ParameterChecks.h"
#include "plan/CertificatePlans.h"
#include "plan/PlanExecution.h"
#include "record/AuthorityRecord.h"
#include "record/RecordSteps.h"
#include "token/KeyPlace.h"
#include "x509/CertificateReader.h"

#include <algorithm>
#include <ctime>
#include <optional>

namespace sealbright {
namespace {

std::string ReasonList() {
    std::string list;
    for (std::size_t i = 0; i < kRevocationReasons.size(); ++i) {
        list += (i == 0                               ? ""
                 : i + 1 == kRevocationReasons.size() ? " or "
                                                      : ", ") +
                std::string(kRevocationReasons[i]);
    }
    return list;
}

// The record of the authority `issuer` (named `name`), opened for the plan, with its key where
// it lives: a key file opened by the key password of a signing operation, or the token's key.
OpenedRecord OpenAuthorityRecord(const CertParameters& parameters, const std::string& name,
                                 const Issuer& issuer, bool crlNumber) {
    RecordedAuthority authority;
    authority.name = name;
    authority.files = SigningFilesOf(issuer);
    authority.password = SigningPassword(authority.files, parameters);
    authority.crlNumber = crlNumber;
    return OpenRecord(authority);
}

std::string DayOf(std::time_t time) {
    return IsoTime(time).substr(0, 10);
}

} // namespace

bool IsRevocationReason(std::string_view reason) {
    return std::find(kRevocationReasons.begin(), kRevocationReasons.end(), reason) !=
           kRevocationReasons.end();
}

namespace {

OperationOutcome Revoke(const CertParameters& parameters, const std::string& name,
                        const std::string& reason, OperationLog& log, UserDialogs& dialogs,
                        const CancelToken* cancel) {
    if (!IsRevocationReason(reason)) {
        dialogs.ShowMessage("\"" + reason + "\" is no reason for a revocation: give " +
                            ReasonList() + ".");
        return {};
    }
    CheckFileName("certificate name", name);
    const std::optional<FolderLock> lock = LockFolderToWrite(dialogs);
    if (!lock) {
        return {};
    }
    const std::string shown = DisplayPath(CertificatePath(name));
    const CertificateFacts facts = FolderCertificate(name);
    if (facts.selfSigned) {
        dialogs.ShowMessage(shown +
                            " is a root: no authority above it can revoke it. Remove it from the "
                            "trust stores instead.");
        return {};
    }
    // Its issuer and standing as every operation finds them.
    Hierarchy hierarchy = Hierarchy::OfFolder();
    const Authority* issuer = hierarchy.IssuerOf(facts);
    if (issuer == nullptr) {
        dialogs.ShowMessage("The issuer of " + shown + " is not in " +
                            DisplayPath(kCertificateFolder) +
                            ": only the authority whose key signed it can revoke it.");
        return {};
    }
    if (const Standing standing = hierarchy.StandingOf(facts); standing.revoked) {
        dialogs.ShowMessage(
            shown + " is already revoked" +
            (standing.reason.empty() ? std::string() : " (" + standing.reason + ")") +
            ": nothing changed.");
        return {};
    }

    OperationPlan plan;
    plan.heading = "Revoke certificate ...";
    plan.files = FilesOf(name);
    // The issuer's own files sign (a kept copy's, when the authority was renewed with a new key
    // since), into the record of the authority it is.
    plan.issuer =
        ExistingIssuer(issuer->name, "the authority that signed " + shown + " revokes it");
    // A revoked or superseded authority still revokes what it signed.
    plan.issuer->signsCertificates = false;
    const DistinguishedName& subject = facts.subject;
    plan.advice = {"Revoke " + shown + " (serial " + facts.serialHex + ", " +
                   (subject.CommonName().empty() ? subject.text : "CN=" + subject.CommonName()) +
                   ") for " + reason + "? Clients that check the CRL will refuse it."};
    OpenedRecord record = OpenAuthorityRecord(parameters, issuer->recordName, *plan.issuer, false);
    plan.steps = record.steps;
    plan.steps.push_back(
        RecordRevokedStep(record, CertificatePath(name), shown, facts.serialHex, reason));
    plan.closingLines = std::move(record.takenIn);
    plan.closingLines.push_back(shown + " revoked (" + reason + ")");
    plan.closingLines.push_back("Clients learn of it from the next CRL of " +
                                DisplayPath(CertificatePath(issuer->recordName)) +
                                ": publish it now.");
    return ExecuteLockedPlans(*lock, {PlannedLevel{std::move(plan), parameters}}, log, dialogs,
                              cancel);
}

// The plan of the CRL of the authority `name`, or nothing after the message that says why not;
// throws InputError, a refusal, for an authority that cannot sign it.
std::optional<OperationPlan> CrlPlan(const CertParameters& parameters, const std::string& name,
                                     const std::string& crlDays, std::string heading,
                                     UserDialogs& dialogs) {
    const std::string shownCrl = DisplayPath(CrlPath(name));
    OperationPlan plan;
    plan.heading = std::move(heading);
    plan.files = FilesOf(name);
    // The issuer check refuses what cannot sign: a missing certificate or key, no authority, a
    // password that does not open the key.
    plan.issuer = ExistingIssuer(name, "only the authority itself signs its CRL");
    // A CRL is no certificate: an authority revoked or ended since still says what it revoked.
    plan.issuer->signsCertificates = false;
    // Verifiers refuse a CRL of an authority whose keyUsage leaves out cRLSign (RFC 5280
    // 4.2.1.3); the issuer check names a certificate that is missing or does not read.
    try {
        const CertificateFacts authority = ReadCertificate(CertificatePath(name));
        if (!MaySignCrls(authority)) {
            dialogs.ShowMessage(authority.path +
                                " may not sign CRLs: its keyUsage lacks cRLSign, and clients "
                                "would refuse its CRL.");
            return std::nullopt;
        }
    } catch (const ReadError&) {
    }
    std::size_t revoked = 0;
    try {
        revoked = ReadRecord(RecordPath(name), RevokedEntries).size();
    } catch (const ReadError& error) {
        dialogs.ShowMessage(std::string(error.what()) + ".");
        return std::nullopt;
    }
    OpenedRecord record = OpenAuthorityRecord(parameters, name, *plan.issuer, true);
    plan.steps = record.steps;
    plan.steps.push_back(CrlStep(record, CrlPath(name), crlDays));
    plan.closingLines = std::move(record.takenIn);
    const std::time_t next = std::time(nullptr) + std::stoll(crlDays) * 86400;
    plan.closingLines.push_back(shownCrl + " published: " + std::to_string(revoked) +
                                (revoked == 1 ? " revoked certificate" : " revoked certificates") +
                                ", next update by " + DayOf(next));
    return plan;
}

// Whether the folder holds the key of the authority NAME: a key file, or a key on a token.
bool HoldsKey(const std::string& name) {
    return Exists(KeyPath(name)) || Exists(KeyPlacePath(name));
}

} // namespace

bool MaySignCrls(const CertificateFacts& authority) {
    return !authority.keyUsage || authority.keyUsage->Has(KeyUsage::CrlSign);
}

namespace {

OperationOutcome Publish(const CertParameters& parameters, const std::string& name,
                         const std::string& crlDays, OperationLog& log, UserDialogs& dialogs,
                         const CancelToken* cancel) {
    if (!name.empty()) {
        CheckFileName("authority name", name);
    }
    CheckCrlDays(crlDays);
    const std::optional<FolderLock> lock = LockFolderToWrite(dialogs);
    if (!lock) {
        return {};
    }
    std::vector<PlannedLevel> levels;
    if (!name.empty()) {
        std::optional<OperationPlan> plan =
            CrlPlan(parameters, name, crlDays, "Publish CRL ...", dialogs);
        if (!plan) {
            return {};
        }
        levels.push_back(PlannedLevel{std::move(*plan), parameters});
        return ExecuteLockedPlans(*lock, levels, log, dialogs, cancel);
    }
    // Clients that check CRLs check every level (nginx, curl: "unable to get certificate CRL"
    // where one is missing), so every authority of the folder publishes its own: those that keep
    // a record or a key on a token, found without reading the folder's other certificates.
    std::vector<std::string> leftOut;
    const Hierarchy hierarchy = Hierarchy::OfFolder();
    for (const Authority* authority : hierarchy.NamedAuthorities()) {
        const std::string shown = DisplayPath(CertificatePath(authority->name));
        if (!MaySignCrls(authority->facts)) {
            leftOut.push_back(shown + " left out: its keyUsage lacks cRLSign, so it may not sign "
                                      "CRLs");
            continue;
        }
        if (!HoldsKey(authority->name)) {
            leftOut.push_back(shown + " left out: its key is not in " +
                              DisplayPath(kCertificateFolder));
            continue;
        }
        std::optional<OperationPlan> plan = CrlPlan(parameters, authority->name, crlDays,
                                                    "Publish CRL of " + shown + " ...", dialogs);
        if (!plan) {
            return {};
        }
        levels.push_back(PlannedLevel{std::move(*plan), parameters});
    }
    if (levels.empty()) {
        std::string message = "No authority of " + DisplayPath(kCertificateFolder) +
                              " can publish a CRL: generate the root CA first.";
        if (!leftOut.empty()) {
            message = "No authority of " + DisplayPath(kCertificateFolder) + " can publish a CRL:";
            for (std::size_t i = 0; i < leftOut.size(); ++i) {
                message += (i == 0 ? " " : "; ") + leftOut[i];
            }
            message += ".";
        }
        dialogs.ShowMessage(message);
        return {};
    }
    std::vector<std::string>& closing = levels.back().plan.closingLines;
    closing.insert(closing.end(), leftOut.begin(), leftOut.end());
    return ExecuteLockedPlans(*lock, levels, log, dialogs, cancel);
}

} // namespace

OperationOutcome RevokeCertificate(const CertParameters& parameters, const std::string& name,
                                   const std::string& reason, OperationLog& log,
                                   UserDialogs& dialogs, const CancelToken* cancel) {
    return RefusalsAsMessages(
        dialogs, [&] { return Revoke(parameters, name, reason, log, dialogs, cancel); });
}

OperationOutcome PublishCrl(const CertParameters& parameters, const std::string& name,
                            const std::string& crlDays, OperationLog& log, UserDialogs& dialogs,
                            const CancelToken* cancel) {
    return RefusalsAsMessages(
        dialogs, [&] { return Publish(parameters, name, crlDays, log, dialogs, cancel); });
}

} // namespace sealbright
