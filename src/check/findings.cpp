// Findings about the files of a shop.
#include "check/findings.h"

namespace check {

namespace {
constexpr std::size_t problems_kept = 50;
}

const char* kind_name(FileKind kind) {
    switch (kind) {
        case FileKind::Settings: return "settings";
        case FileKind::Counters: return "counters";
        case FileKind::Table: return "table";
        case FileKind::Memo: return "memo";
        case FileKind::Index: return "index";
    }
    return "";
}

const char* state_name(FileState state) {
    switch (state) {
        case FileState::Sound: return "ok";
        case FileState::Damaged: return "damaged";
        case FileState::Missing: return "missing";
        case FileState::Held: return "held";
        case FileState::NotUsed: return "not used";
        case FileState::Repaired: return "repaired";
    }
    return "";
}

void FileFindings::problem(std::string text) {
    state = FileState::Damaged;
    if (problems.size() < problems_kept) problems.push_back(std::move(text));
    else ++more_problems;
}

}  // namespace check
