// The words for a table passed over.
#include "data/passed_over.h"

namespace data {

// Turns the outcome of a failed open or creation into a short phrase for the report. refusal_words
// gives the bare cause; the other two functions use it as the whole reason or append it in
// brackets to their own sentence. Its empty string means there is no cause to name, and both test
// for that, so empty brackets never appear.
std::string refusal_words(platform::Refusal refusal) {
    switch (refusal) {
        case platform::Refusal::None: return "";
        case platform::Refusal::Permission: return "read-only";
        case platform::Refusal::NotRegular: return "not a regular file";
        case platform::Refusal::Locked: return "held by another program";
        case platform::Refusal::OpenElsewhere: return "open in another program";
        case platform::Refusal::LeadsOutside: return "a link that leads outside the shop";
        case platform::Refusal::HardLinked: return "a file with more than one name (a hard link)";
    }
    return "";
}

std::string why_passed_over(TableOpen outcome, platform::Refusal refusal, const std::string& memo_name) {
    switch (outcome) {
        case TableOpen::Opened: return "";
        case TableOpen::OpenErrorGivenUp: {
            const std::string words = refusal_words(refusal);
            // An open that failed with Refusal::None still needs a reason, so it gets the general
            // one.
            return words.empty() ? "access denied" : words;
        }
        // These files did open, so refusal has no say here.
        case TableOpen::HeaderCutShort:
        case TableOpen::NotATableVersion:
        case TableOpen::HeaderLengthTooSmall:
        case TableOpen::DescriptorsCutShort:
        case TableOpen::RecordTooLong: return "not a dBASE III table";
        case TableOpen::MemoNotOpened: {
            const std::string words = refusal_words(refusal);
            return "its memo file " + memo_name + " cannot be opened" + (words.empty() ? "" : " (" + words + ")");
        }
    }
    return "";
}

std::string why_no_copy(bool table_created, platform::Refusal refusal, const std::string& memo_name) {
    const std::string words = refusal_words(refusal);
    const std::string because = words.empty() ? "" : " (" + words + ")";
    // Once the table exists, refusal is that of its memo file.
    if (table_created) return "left empty (0 bytes): its memo file " + memo_name + " cannot be created" + because;
    return "cannot be replaced" + because;
}

}  // namespace data
