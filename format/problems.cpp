// The one table of problem codes: name, severity and the verdict an error
// of each code gives.
#include <kvf/kvf.h>

namespace {

// One row of the table below, which is indexed directly by code. A new code needs its row at the
// matching place: a row left out shifts those after it and leaves the last one zero-filled, with a
// null name. The two verdicts differ where the footer is evidence of the format: "short-file"
// gives not_kvf for a plain file but damaged for an extended one.
struct ProblemKind {
    const char* name;
    KvfSeverity severity;
    KvfVerdict plain_verdict;    // an error in a plain file
    KvfVerdict extended_verdict; // an error in a file with the version 2.0 footer
};

constexpr KvfSeverity error = KVF_SEVERITY_ERROR;
constexpr KvfSeverity warning = KVF_SEVERITY_WARNING;
// Rows of severity warning carry this in both verdict columns, so a warning alone does not mark a
// file as damaged.
constexpr KvfVerdict valid = KVF_VERDICT_VALID;
constexpr KvfVerdict damaged = KVF_VERDICT_DAMAGED;
constexpr KvfVerdict not_kvf = KVF_VERDICT_NOT_KVF;
constexpr KvfVerdict unreadable = KVF_VERDICT_UNREADABLE;

// In the order of KvfProblemCode.
constexpr ProblemKind problem_kinds[KVF_PROBLEM_CODE_COUNT] = {
    {"not-found", error, unreadable, unreadable},
    {"not-a-file", error, unreadable, unreadable},
    {"unreadable-folder", error, unreadable, unreadable},
    {"read-failed", error, unreadable, unreadable},
    {"out-of-memory", error, unreadable, unreadable},
    {"short-file", error, not_kvf, damaged},
    {"implausible-header", error, not_kvf, damaged},
    {"implausible-extended-header", error, damaged, damaged},
    {"image-id-past-end", error, damaged, damaged},
    {"size-mismatch", error, damaged, damaged},
    {"extension-past-end", error, damaged, damaged},
    {"color-correction-past-end", error, damaged, damaged},
    {"postage-stamp-past-end", error, damaged, damaged},
    {"scan-line-table-past-end", error, damaged, damaged},
    {"scan-line-past-end", error, damaged, damaged},
    {"developer-directory-past-end", error, damaged, damaged},
    {"extension-size", warning, valid, valid},
    {"inconsistent-alpha", warning, valid, valid},
    {"bad-date", warning, valid, valid},
    {"undefined-image-type", warning, valid, valid},
    {"color-map-past-end", error, damaged, damaged},
    {"image-data-past-end", error, damaged, damaged},
    {"packet-past-image-end", warning, valid, valid},
    {"index-outside-map", warning, valid, valid},
    {"overlapping-areas", warning, valid, valid},
    {"name-too-long", error, unreadable, unreadable},
};

// Guards every use of the table. The cast to unsigned turns a negative code into a very large
// number, so one comparison rejects both ends of the range.
bool known(KvfProblemCode code) {
    return static_cast<unsigned>(code) < static_cast<unsigned>(KVF_PROBLEM_CODE_COUNT);
}

} // namespace

const char* kvf_problem_code_name(KvfProblemCode code) {
    return known(code) ? problem_kinds[code].name : "unknown";
}

KvfSeverity kvf_problem_severity(KvfProblemCode code) {
    // An unknown code counts as an error, so it is not passed over as a mere warning.
    return known(code) ? problem_kinds[code].severity : error;
}

KvfVerdict kvf_problem_verdict(KvfProblemCode code, int extended) {
    // An unknown code gets the same verdict as a failed read, whatever the kind of file.
    if (!known(code)) return unreadable;
    return extended != 0 ? problem_kinds[code].extended_verdict : problem_kinds[code].plain_verdict;
}

const char* kvf_verdict_name(KvfVerdict verdict) {
    // The switch works on the plain number, and one that has no case falls through to "unknown",
    // so the result is never null.
    switch (static_cast<int>(verdict)) {
    case KVF_VERDICT_VALID: return "valid";
    case KVF_VERDICT_DAMAGED: return "damaged";
    case KVF_VERDICT_NOT_KVF: return "not-kvf";
    case KVF_VERDICT_UNREADABLE: return "unreadable";
    }
    return "unknown";
}

const char* kvf_severity_name(KvfSeverity severity) {
    switch (static_cast<int>(severity)) {
    case KVF_SEVERITY_ERROR: return "error";
    case KVF_SEVERITY_WARNING: return "warning";
    }
    return "unknown";
}
