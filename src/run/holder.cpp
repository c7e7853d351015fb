// Who works on a shop, in the files that say it.
#include "run/holder.h"

#include <cstdio>

#include "platform/system_log.h"

namespace run {

namespace {

constexpr std::size_t longest_value = 100;

std::string printable(const std::string& text) {
    std::string out;
    for (const char c : text.substr(0, longest_value)) out += c >= 0x20 && c < 0x7F ? c : '?';
    return out;
}

// A missing key gives an empty text, which holder_words takes as not known and leaves out.
std::string value(const std::multimap<std::string, std::string>& lines, const char* key) {
    const auto at = lines.find(key);
    return at == lines.end() ? std::string() : at->second;
}

}  // namespace

std::string timestamp(const platform::LocalTime& t) {
    // 3781500 hundredths give 37815 seconds, shown as 10:30:15; the remainder keeps the hour below
    // 24.
    const int seconds = static_cast<int>(t.hundredths / 100 % 86400);
    char text[64];
    // holder_words relies on this fixed layout: the date fills the first 10 characters and the
    // time starts at offset 11.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year % 10000, t.month % 100, t.day % 100,
                  seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

Holder this_process(const std::string& program, platform::Clock& clock) {
    return Holder{program, std::to_string(platform::process_id()), platform::user_name(), platform::host_name(),
                  timestamp(clock.now())};
}

std::string holder_lines(const Holder& h, const std::multimap<std::string, std::string>& more) {
    std::string text;
    const std::pair<const char*, const std::string&> fields[] = {
        {"program", h.program}, {"process", h.process}, {"user", h.user}, {"host", h.host}, {"since", h.since}};
    for (const auto& [key, v] : fields) text += std::string(key) + "=" + printable(v) + "\n";
    // Only the values pass through printable; a key is written as given, so it must hold no "=" or
    // newline for read_lines to get it back.
    for (const auto& [key, v] : more) text += key + "=" + printable(v) + "\n";
    return text;
}

std::multimap<std::string, std::string> read_lines(const std::string& bytes) {
    std::multimap<std::string, std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        // A last line without its newline still counts.
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(at, end - at);
        at = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        // The split is at the first "=", so "user=a=b" gives the value "a=b". Repeated keys are
        // all kept, in file order, as the "written_elsewhere" lines of a run's record need.
        lines.emplace(printable(line.substr(0, equals)), printable(line.substr(equals + 1)));
    }
    return lines;
}

Holder holder_of(const std::multimap<std::string, std::string>& lines) {
    return Holder{value(lines, "program"), value(lines, "process"), value(lines, "user"), value(lines, "host"),
                  value(lines, "since")};
}

std::string holder_words(const Holder& h, const platform::LocalTime& now, const std::string& this_host) {
    std::string words;
    const auto add = [&](const std::string& piece) { words += (words.empty() ? "" : " ") + piece; };
    if (!h.process.empty()) add("process " + h.process);
    if (!h.user.empty()) add((words.empty() ? "user " : "of user ") + h.user);
    if (!h.host.empty() && h.host != this_host) add("on " + h.host);
    if (!h.since.empty()) {
        // The date only where it is not today's.
        const std::string today = timestamp(now).substr(0, 10);
        // The length test leaves at least one character after offset 11; a shorter text is shown
        // whole.
        const bool same_day = h.since.size() > 11 && h.since.compare(0, 10, today) == 0;
        words += (words.empty() ? "since " : ", since ") + (same_day ? h.since.substr(11) : h.since);
    }
    return words;
}

}  // namespace run
