// The check of an index file's page 0: key length, keys per page (fewer than fit is a note), entry
// size, root and page count against each other and against the file's length; and its stored key
// expression against the table: it compiles on the table's fields and gives keys of the stored
// kind and length. Page 0's bytes: data/index_file.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check/findings.h"
#include "data/index_file.h"
#include "data/key_expression.h"
#include "platform/files.h"

namespace check {

// The values of page 0 when the tree can be walked by them; otherwise nothing, and the findings
// say which value is wrong.
std::optional<data::IndexHeader> check_index_header(platform::File& file, FileFindings& findings);

// The stored expression compiled against the table's fields, when it gives the keys that page 0
// describes. An expression other than the one the run builds is a problem too; the run's in other
// letter case (names match without regard to case) is a note.
std::optional<data::KeyExpression> check_index_key(const data::IndexHeader& header, const std::vector<data::Field>& fields,
                                                   const std::string& catalogue_expression, FileFindings& findings);

}  // namespace check
