// Findings about the files of a shop, and the table of their states.
#include "check/findings.h"

namespace check {

namespace {
// Caps problems and notes separately for each file, so a badly broken file cannot fill the report.
constexpr std::size_t problems_kept = 50;
}

const std::vector<StateName>& state_names() {
    // Built once on the first call and never changed, so the references name_of returns stay
    // valid.
    static const std::vector<StateName> names = {
        {FileState::Sound, "ok", "ok"},
        {FileState::Damaged, "damaged", "damaged"},
        {FileState::Missing, "missing", "missing"},
        {FileState::NotUsed, "not_used", "not used"},
        {FileState::Held, "held", "held by another program"},
        {FileState::OpenElsewhere, "open_elsewhere", "open in another program"},
        {FileState::NotChecked, "not_checked", "not checked"},
        {FileState::Repaired, "repaired", "repaired"},
    };
    return names;
}

namespace {
const StateName& name_of(FileState state) {
    for (const StateName& n : state_names())
        if (n.state == state) return n;
    // A state with no row would be shown as the first row, "ok".
    return state_names().front();
}
}  // namespace

const char* state_id(FileState state) { return name_of(state).id; }
const char* state_words(FileState state) { return name_of(state).words; }

const char* kind_name(FileKind kind) {
    switch (kind) {
        case FileKind::Settings: return "settings";
        case FileKind::Counters: return "counters";
        case FileKind::Table: return "table";
        case FileKind::Memo: return "memo";
        case FileKind::Index: return "index";
        case FileKind::Temporary: return "temporary";
        case FileKind::Lock: return "lock";
    }
    return "";
}

void FileFindings::problem(Place place, std::string text) {
    // Set even when the text below is dropped, so the state never depends on the cap.
    state = FileState::Damaged;
    // With 53 problems, 50 are kept and more_problems ends at 3.
    if (problems.size() < problems_kept) problems.push_back({place, std::move(text)});
    else ++more_problems;
}

void FileFindings::note(Place place, std::string text) {
    // Past the cap a note is dropped uncounted; the state stays as it was.
    if (notes.size() < problems_kept) notes.push_back({place, std::move(text)});
}

void FileFindings::settle() {
    // Damage outranks use elsewhere: a Damaged file that is also Held stays Damaged.
    if (state == FileState::Sound && used_elsewhere != FileState::Sound) state = used_elsewhere;
}

std::size_t StateCounts::of(FileState state) const {
    for (const auto& [s, n] : by_state)
        if (s == state) return n;
    return 0;
}

StateCounts count_states(const std::vector<FileFindings>& files) {
    StateCounts counts;
    // Each state gets a row at zero first, since the loop below only adds to existing rows.
    for (const StateName& n : state_names()) counts.by_state.emplace_back(n.state, 0);
    // Two Sound files and one Damaged give 2, 1 and zeros, with files at 3.
    for (const FileFindings& f : files)
        for (auto& [s, n] : counts.by_state) n += s == f.state;
    counts.files = files.size();
    return counts;
}

}  // namespace check
