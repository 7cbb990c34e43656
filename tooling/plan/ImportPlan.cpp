#include "plan/ImportPlan.h"

#include "base/Paths.h"
#include "openssl/ImportCommands.h"
#include "parameters/CertificatePaths.h"
#include "parameters/ParameterChecks.h"
#include "plan/CertificatePlans.h"
#include "record/AuthorityRecord.h"
#include "record/RecordSteps.h"

#include <map>

namespace sealbright {
namespace {

// Where an authority taken in is while the operation runs, for the commands on its record.
struct NewAuthority {
    std::string certificate;
    std::string key;
};

} // namespace

OperationPlan ImportPlan(const CertParameters& parameters, const ImportSet& set) {
    CheckPassword(parameters.KeyPasswd);
    OperationPlan plan;
    plan.heading = "Import ...";
    if (!set.certificates.empty()) {
        plan.files = FilesOf(set.certificates.front().name);
    }
    for (const std::string& ended : set.expired) {
        plan.advice.push_back(ended);
    }

    std::map<std::string, std::string> madeCertificates; // name -> where it is while running
    std::map<std::string, NewAuthority> authorities;
    for (const ImportedCertificate& imported : set.certificates) {
        const std::string certificate = CertificatePath(imported.name);
        const std::string key = KeyPath(imported.name);
        std::string made = certificate;
        if (!imported.present) {
            Step step = CertificateImportStep(imported.facts, certificate, imported.shownSource);
            made = step.madeFile;
            plan.steps.push_back(std::move(step));
            plan.replaced.push_back(certificate);
        }
        madeCertificates[imported.name] = made;
        std::string madeKey;
        if (imported.keyFrom == ImportedCertificate::KeyFrom::File) {
            Step step = KeyImportStep(imported.keySource, imported.keyPassword, key,
                                      parameters.KeyPasswd, imported.facts, imported.shownSource);
            madeKey = step.madeFile;
            plan.steps.push_back(std::move(step));
        } else if (imported.keyFrom == ImportedCertificate::KeyFrom::Pkcs12) {
            std::vector<Step> steps =
                Pkcs12KeySteps(imported.keySource, imported.keyPassword, set.pkcs12Legacy, key,
                               parameters.KeyPasswd, imported.facts, imported.shownSource);
            madeKey = steps.back().madeFile;
            for (Step& step : steps) {
                plan.steps.push_back(std::move(step));
            }
        }
        if (!madeKey.empty()) {
            plan.replaced.push_back(key);
            if (imported.facts.IsCA()) {
                authorities[imported.name] = {made, madeKey};
            }
        }
        plan.closingLines.push_back(
            DisplayPath(certificate) + " taken in from " + imported.shownSource +
            (madeKey.empty() ? std::string() : ", with its key " + DisplayPath(key)));
    }

    // The records, once every file they name is there: easy-rsa's first, then each authority's
    // that signs what was taken in.
    std::map<std::string, OpenedRecord> records;
    const auto openRecord = [&](const std::string& name) -> OpenedRecord* {
        if (const auto found = records.find(name); found != records.end()) {
            return &found->second;
        }
        RecordedAuthority authority;
        authority.name = name;
        // A record is opened for what an authority of the import or of the folder signs; the
        // first such authority of the folder is the plan's issuer, which the operation checks
        // (and asks the password of) before anything runs.
        if (const auto made = authorities.find(name); made != authorities.end()) {
            authority.files = {made->second.certificate, made->second.key,
                               DisplayPath(CertificatePath(name))};
            authority.password = parameters.KeyPasswd;
        } else {
            if (plan.issuer && plan.issuer->files.certificate != CertificatePath(name)) {
                return nullptr;
            }
            if (!plan.issuer) {
                Issuer issuer = ExistingIssuer(name, "the authority that signed it must be there");
                // `openssl ca` keeps a record with the authority's key: a root taken in without
                // it (from a PKCS #12 file) keeps none.
                if (!issuer.token && !Exists(issuer.files.key)) {
                    return nullptr;
                }
                plan.issuer = std::move(issuer);
            }
            authority.files = SigningFilesOf(*plan.issuer);
            authority.password = SigningPassword(authority.files, parameters);
        }
        authority.existing = false;
        if (name == set.recordOf) {
            authority.startFrom = set.record;
            authority.crlNumber = !set.crlNumber.empty();
            authority.crlNumberFrom = set.crlNumber;
            plan.replaced.push_back(RecordPath(name));
            if (authority.crlNumber) {
                plan.replaced.push_back(CrlNumberPath(name));
            }
        }
        OpenedRecord& record = records.emplace(name, OpenRecord(authority)).first->second;
        plan.steps.insert(plan.steps.end(), record.steps.begin(), record.steps.end());
        return &record;
    };
    if (!set.recordOf.empty() && !set.record.empty()) {
        openRecord(set.recordOf);
        plan.closingLines.push_back(DisplayPath(RecordPath(set.recordOf)) + " started from " +
                                    DisplayPath(set.record) + ": " +
                                    std::to_string(set.recordEntries.size()) + " entries");
    }
    for (const ImportedCertificate& imported : set.certificates) {
        if (imported.issuer.empty()) {
            continue;
        }
        if (imported.issuer == set.recordOf &&
            FindEntry(set.recordEntries, imported.facts.serialHex) != nullptr) {
            continue;
        }
        const std::string shownIssuer = DisplayPath(CertificatePath(imported.issuer));
        const std::string shown = DisplayPath(CertificatePath(imported.name));
        if (imported.issuerInFolder || authorities.contains(imported.issuer)) {
            OpenedRecord* record = openRecord(imported.issuer);
            if (record != nullptr) {
                plan.steps.push_back(RecordValidStep(*record, madeCertificates[imported.name],
                                                     shown, imported.facts.serialHex));
                plan.closingLines.push_back(shown + " taken into the record of " + shownIssuer);
                continue;
            }
        }
        plan.closingLines.push_back(shown + " is in no record: the record of " + shownIssuer +
                                    " is kept with its key, which is not in the folder");
    }
    // Every authority taken in with its key keeps a record from now on, empty until it signs:
    // the folder knows its authorities by their records, without reading every certificate.
    for (const ImportedCertificate& imported : set.certificates) {
        if (authorities.contains(imported.name) && !records.contains(imported.name)) {
            openRecord(imported.name);
        }
    }
    plan.closingLines.insert(plan.closingLines.end(), set.notes.begin(), set.notes.end());
    return plan;
}

} // namespace sealbright
