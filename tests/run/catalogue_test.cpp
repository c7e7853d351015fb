// The catalogue of the re-initialisation sequence: the line numbers of its rows follow one another
// without overlapping, from the checklist labels to the completion line.
#include "run/catalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int completion_line = 163;

// The first line a row uses: its group's marker line when it shows one.
int first_used_line(const run::CatalogueRow& row) { return row.first_line - (row.marker_group ? 1 : 0); }

TEST(Catalogue, EachRowStartsAfterTheLinesOfTheRowBefore) {
    int next_free = run::first_label_line + static_cast<int>(run::checklist().size());
    for (const run::CatalogueRow& row : run::catalogue()) {
        EXPECT_GE(first_used_line(row), next_free) << "row at line " << row.first_line << " overlaps the lines before it";
        next_free = row.first_line + run::lines_taken(row);
    }
    EXPECT_LE(next_free, completion_line) << "the last row runs into the completion line";
}

TEST(Catalogue, GroupMarkersAppearInChecklistOrder) {
    int group = 0;
    for (const run::CatalogueRow& row : run::catalogue()) {
        if (!row.marker_group) continue;
        EXPECT_EQ(row.marker_group, group + 1) << "row at line " << row.first_line;
        group = row.marker_group;
    }
    EXPECT_EQ(group, static_cast<int>(run::checklist().size()));
}

// The line count of a row, worked out by hand for rows whose step lines the sequence's failures
// show: the sales row (marker 72, select 73, open 74, empty 75, copy 76, builds 77 to 80, close
// 81) and the notes row (guard 82, open 83, builds 84 and 85, close 86), the receipts row left open
// (open 88, empty 89, build 90).
TEST(Catalogue, LinesTakenCountEveryStepOfTheRow) {
    struct Case {
        int first_line;
        int lines;
    };
    for (const Case c : {Case{73, 9}, Case{82, 5}, Case{88, 3}, Case{101, 11}, Case{157, 3}}) {
        bool found = false;
        for (const run::CatalogueRow& row : run::catalogue()) {
            if (row.first_line != c.first_line) continue;
            found = true;
            EXPECT_EQ(run::lines_taken(row), c.lines) << "row at line " << c.first_line;
        }
        EXPECT_TRUE(found) << "no row at line " << c.first_line;
    }
}

}  // namespace
