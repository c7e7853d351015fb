// Why the run leaves a table as it is, in the words that the run's report and the checker's plan
// share: what refused its open ("held by another program", "open in another program",
// "read-only"), or why the file opened is no table the run can use.
#pragma once

#include <string>

#include "data/table_layout.h"
#include "platform/file_service.h"

namespace data {

// The words for what refused an open; empty for None.
std::string refusal_words(platform::Refusal refusal);
// Why a table whose open came out so is passed over. memo_name: its memo file, as formed.
std::string why_passed_over(TableOpen outcome, platform::Refusal refusal, const std::string& memo_name);
// Why a structure copy makes no table: the new table could not be created, or it could (and stays
// behind empty) but its memo file could not; refusal: what refused the creation that failed.
std::string why_no_copy(bool table_created, platform::Refusal refusal, const std::string& memo_name);

}  // namespace data
