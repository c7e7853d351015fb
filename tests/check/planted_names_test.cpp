// Names a station user planted in a shop (through the settings and the counters file, which name
// the tables) at every output of the checker: the check's and the plan's text, the plan's summary,
// the progress line on a terminal and the messages on standard error show their control bytes
// escaped, and the JSON documents carry them as JSON escapes, each name's bytes exactly.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "check/command.h"
#include "check/json_report.h"
#include "check/progress.h"
#include "check_reports.h"
#include "support/fixture_shop.h"
#include "support/index_bytes.h"
#include "support/json_value.h"
#include "support/memfile_builder.h"
#include "support/temp_dir.h"

namespace {

// A name that would set the terminal's title, and one with a line end and a C1 control in UTF-8
// (eight bytes, the longest base name a DOS name keeps).
const std::string title_name = "\x1b]2;OWN\x07";
const std::string line_end_c1_name = "N\n\xc2\x9b" "2JAB";

std::vector<std::uint8_t> with_variable(std::vector<std::uint8_t> file, const std::string& name, const std::string& text) {
    file.pop_back();  // the end byte
    const std::vector<std::uint8_t> record = testsupport::MemFileBuilder().character(name, text).bytes();
    file.insert(file.end(), record.begin(), record.end());
    return file;
}

// The fixture shop with the monthly sales table named by the settings as title_name (standing
// there when `present`), and the table the run makes afresh named by the counters file as
// line_end_c1_name.
struct PlantedShop {
    explicit PlantedShop(bool present = true) : shop(dir) {
        if (present) {
            EXPECT_EQ(std::rename(dir.file("MSALES.DBF").c_str(), dir.file(title_name + ".DBF").c_str()), 0);
        }
        dir.write("S-DEFINE.DAT", with_variable(shop.settings_without("FILE7"), "FILE7", title_name));
        dir.write("CP.DAT", with_variable(shop.old_counters(), "FILE5", line_end_c1_name));
    }
    testsupport::TempDir dir;
    testsupport::FixtureShop shop;
};

// Every byte of a text report is printable ASCII or the line end of one of its lines.
void expect_printable_lines(const std::string& report) {
    for (std::size_t i = 0; i < report.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(report[i]);
        EXPECT_TRUE((c >= 0x20 && c < 0x7F) || c == '\n') << "byte " << i << " is " << int(c) << ":\n" << report;
    }
}

TEST(PlantedNames, TheCheckShowsThemEscaped) {
    PlantedShop p;
    p.dir.write("MSDATE.NDX", testsupport::single_leaf_index("mdate+\"" + title_name + "\"", 8, false, {}));
    const checktest::Reported check = checktest::check_dir(p.dir.path());
    expect_printable_lines(check.report);
    EXPECT_EQ(check.line("\\x1b]2;OWN\\x07.DBF"), "\\x1b]2;OWN\\x07.DBF  ok (1 record)") << check.report;
    EXPECT_EQ(check.line("N\\x0a\\xc2\\x9b2JAB.DBF"), "N\\x0a\\xc2\\x9b2JAB.DBF  missing") << check.report;
    // A message that quotes a planted text keeps its quotes.
    const std::string damage = "MSDATE.NDX      DAMAGED: page 0: key expression \"mdate+\"\\x1b]2;OWN\\x07\"\" at offset 24;";
    EXPECT_EQ(check.line("MSDATE.NDX").substr(0, damage.size()), damage) << check.report;
}

TEST(PlantedNames, ThePlanShowsThemEscaped) {
    PlantedShop p;
    const checktest::Reported plan = checktest::plan_of(p.dir.path());
    expect_printable_lines(plan.report);
    EXPECT_EQ(plan.line("\\x1b]2;OWN\\x07.DBF"), "\\x1b]2;OWN\\x07.DBF  emptied: its 1 record erased") << plan.report;
    EXPECT_EQ(plan.line("N\\x0a\\xc2\\x9b2JAB.DBF"),
              "N\\x0a\\xc2\\x9b2JAB.DBF  created: an empty table with the fields of SALES.DBF")
        << plan.report;
    EXPECT_EQ(plan.line("N\\x0a\\xc2\\x9b2JAB.DBT"), "N\\x0a\\xc2\\x9b2JAB.DBT  created: one empty block") << plan.report;
}

// The table the settings name is not there: the plan's line, the message the run would show, the
// files not reached and the summary name it, escaped each time.
TEST(PlantedNames, ThePlanThatStopsAtOneNamesItEscaped) {
    PlantedShop p(false);
    const checktest::Reported plan = checktest::plan_of(p.dir.path());
    expect_printable_lines(plan.report);
    EXPECT_EQ(plan.line("\\x1b]2;OWN\\x07.DBF"),
              "\\x1b]2;OWN\\x07.DBF  missing: the run stops here, showing \"Proc DIVUVOD line 114, open error "
              "\\x1b]2;OWN\\x07.DBF (2)\"")
        << plan.report;
    EXPECT_EQ(plan.line("MSDATE.NDX"), "MSDATE.NDX      not reached: the run stops at \\x1b]2;OWN\\x07.DBF first")
        << plan.report;
    const std::string summary = "divuvod-check: a run stops at line 114 (\\x1b]2;OWN\\x07.DBF): 8 records erased";
    EXPECT_NE(plan.report.find("\n" + summary), std::string::npos) << plan.report;
}

// The same shops as JSON: a document of plain ASCII whose strings are the names' bytes.
TEST(PlantedNames, JsonCarriesTheirBytesExactly) {
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "the table there" : "the table missing");
        PlantedShop p(present);
        platform::FileSystem files(p.dir.path());
        check::Progress quiet(nullptr);
        std::ostringstream check_out, plan_out;
        check::report_check(check::check_shop(files, quiet), true, check_out);
        check::report_plan(check::plan_run(files), true, plan_out);
        for (const std::string& doc : {check_out.str(), plan_out.str()}) {
            expect_printable_lines(doc);
            EXPECT_NE(doc.find("\"file\":\"\\u001b]2;OWN\\u0007.DBF\""), std::string::npos) << doc;
            EXPECT_NE(doc.find("\"file\":\"N\\u000a\\u00c2\\u009b2JAB.DBF\""), std::string::npos) << doc;
            const testsupport::JsonValue parsed = testsupport::parse_json(doc);
            std::vector<std::string> names;
            for (const testsupport::JsonValue& f : parsed["files"].array) names.push_back(f["file"].string);
            EXPECT_NE(std::find(names.begin(), names.end(), title_name + ".DBF"), names.end());
            EXPECT_NE(std::find(names.begin(), names.end(), line_end_c1_name + ".DBF"), names.end());
        }
        const std::size_t stop = plan_out.str().find("\"stops_at\":\"\\u001b]2;OWN\\u0007.DBF\"");
        EXPECT_EQ(stop != std::string::npos, !present) << plan_out.str();
    }
}

// The progress line on a terminal, the name of the file walked in it escaped.
TEST(PlantedNames, TheProgressLineShowsThemEscaped) {
    int terminal = -1, program_side = -1;
    ASSERT_EQ(openpty(&terminal, &program_side, nullptr, nullptr, nullptr), 0);
    std::FILE* stream = fdopen(program_side, "w");
    ASSERT_NE(stream, nullptr);
    {
        check::Progress progress(stream);
        progress.start(title_name + ".DBF", 200000);
        progress.advance(100000);
        progress.finish();
    }
    std::fclose(stream);
    std::string shown;
    char buffer[512];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
    close(terminal);
    EXPECT_EQ(shown,
              "\rdivuvod-check: \\x1b]2;OWN\\x07.DBF   0%"
              "\rdivuvod-check: \\x1b]2;OWN\\x07.DBF  50%"
              "\r\x1b[K");
}

// The messages on standard error: a word typed, a directory's name; in JSON the same as its
// error, the bytes exactly.
TEST(PlantedNames, MessagesShowThemEscaped) {
    testsupport::TempDir dir;
    const std::string missing = dir.path() + "/" + title_name;
    const struct {
        std::vector<std::string> args;
        std::string err;
        std::string error;  // of the JSON document
    } cases[] = {
        {{"--" + title_name}, "divuvod-check: unknown option --\\x1b]2;OWN\\x07 (see --help)\n",
         "unknown option --" + title_name},
        {{dir.path(), line_end_c1_name}, "divuvod-check: one directory at most, and N\\x0a\\xc2\\x9b2JAB is a second (see --help)\n",
         "one directory at most, and " + line_end_c1_name + " is a second"},
        {{missing}, "divuvod-check: " + dir.path() + "/\\x1b]2;OWN\\x07 is not a directory\n", missing + " is not a directory"},
    };
    for (const auto& c : cases) {
        for (const bool json : {false, true}) {
            std::vector<std::string> args = c.args;
            if (json) args.insert(args.begin(), "--json");
            std::ostringstream out, err;
            check::Progress quiet(nullptr);
            EXPECT_EQ(check::run_command(args, out, err, quiet), check::exit_could_not_run) << c.err;
            EXPECT_EQ(err.str(), c.err);
            if (json) {
                EXPECT_EQ(testsupport::parse_json(out.str())["error"].string, c.error) << out.str();
            } else {
                EXPECT_EQ(out.str(), "");
            }
        }
    }
}

}  // namespace
