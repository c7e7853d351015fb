// Names a station user planted in a shop (through the settings and the counters file, which name
// the tables) at every output of the checker: the check's and the plan's text, the plan's summary,
// the progress line on a terminal and the messages on standard error show their control bytes
// escaped, and the JSON documents carry them as JSON escapes, each name's bytes exactly. Then what
// a station user can plant under the names of the run's own files (the shop's lock, the record of
// a started run, the counters' and the repair's temporaries) and of the program files whose
// presence the run asks for: the check and the plan say what stands there and what the run and
// the repair will do with it.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "check/command.h"
#include "check/json_report.h"
#include "check/progress.h"
#include "check_reports.h"
#include "support/fixture_shop.h"
#include "support/headless.h"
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

// What a station user plants under a name of the shop: a link to a file outside, a link that
// dangles outside, a FIFO, or a second name of a file outside.
enum class Planted { Link, Dangling, Fifo, HardLink };

struct PlantedKind {
    Planted planted;
    const char* label;
    const char* words;  // what the check and the plan call it
    int dos_error;      // of the run's open
};

const PlantedKind planted_kinds[] = {
    {Planted::Link, "a link outside", "a link that leads outside the shop", 3},
    {Planted::Dangling, "a dangling link", "a link that leads outside the shop", 3},
    {Planted::Fifo, "a FIFO", "not a regular file: a FIFO", 5},
    {Planted::HardLink, "a hard link",
     "a file with more than one name (a hard link), whose other name may stand outside the shop", 3},
};

// A shop that a complete run has left sound, beside a directory outside that holds one file.
struct ShopBesideOutside {
    ShopBesideOutside() : shop(h.dir) {
        checktest::complete_run(h);
        outside.write("victim", std::string("outside\n"));
    }
    const std::string& dir() const { return h.dir.path(); }
    void plant(const std::string& name, Planted planted) const {
        const std::string at = h.dir.file(name);
        switch (planted) {
            case Planted::Link: ASSERT_EQ(symlink(outside.file("victim").c_str(), at.c_str()), 0); break;
            case Planted::Dangling: ASSERT_EQ(symlink(outside.file("none").c_str(), at.c_str()), 0); break;
            case Planted::Fifo: ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); break;
            case Planted::HardLink: ASSERT_EQ(link(outside.file("victim").c_str(), at.c_str()), 0); break;
        }
    }
    // What stands under the name, as lstat sees it ("" for nothing).
    std::string kind_at(const std::string& name) const {
        namespace fs = std::filesystem;
        switch (fs::symlink_status(h.dir.file(name)).type()) {
            case fs::file_type::not_found: return "";
            case fs::file_type::symlink: return "link";
            case fs::file_type::fifo: return "fifo";
            case fs::file_type::regular: return "file";
            default: return "other";
        }
    }
    testsupport::Headless h;
    testsupport::FixtureShop shop;
    testsupport::TempDir outside;
};

struct Commanded {
    int exit_code;
    std::string out;
};

Commanded command(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    check::Progress quiet(nullptr);
    const int code = check::run_command(args, out, err, quiet);
    return {code, out.str()};
}

// A report's lines of the shop as a whole, wrapped at 80 columns, joined again.
std::string unwrapped(std::string report) {
    for (std::size_t at; (at = report.find("\n               ")) != std::string::npos;) report.replace(at, 16, " ");
    return report;
}

// The shop's lock: every run and every repair is refused at its start, and it is kept. The check
// lists it as damage (what stands there is a planted name, as everywhere, and no repair mends
// it), the plan foresees the refusal with the line the run shows, and the repair checks the shop
// and says why it repaired nothing.
TEST(PlantedRunFiles, TheShopsLockThatTheRunRefusesIsNamedAndTheRefusalForeseen) {
    for (const PlantedKind& k : planted_kinds) {
        SCOPED_TRACE(k.label);
        ShopBesideOutside s;
        s.plant("DIVUVOD.LCK", k.planted);
        const std::string words = k.words;
        const std::string refusal = "divuvod: the shop cannot be locked for the run: DIVUVOD.LCK is " + words +
                                    ": remove it, and the next run makes it afresh";

        const checktest::Reported check = checktest::check_dir(s.dir());
        EXPECT_EQ(check.exit_code, 1) << check.report;
        EXPECT_EQ(check.line("DIVUVOD.LCK"), "DIVUVOD.LCK     DAMAGED: " + words +
                                                 ": every run and every repair is refused at its start until it is "
                                                 "removed (a run makes it afresh)");

        const checktest::Reported plan = checktest::plan_of(s.dir());
        EXPECT_EQ(plan.exit_code, 1) << plan.report;
        EXPECT_EQ(plan.line("DIVUVOD.LCK"),
                  "DIVUVOD.LCK     " + words + ": the run is refused at its start, showing \"" + refusal + "\"");
        EXPECT_EQ(plan.line("S-DEFINE.DAT"), "S-DEFINE.DAT    not reached: the run stops at DIVUVOD.LCK first");
        EXPECT_EQ(plan.line("SALES.DBF"), "SALES.DBF       not reached: the run stops at DIVUVOD.LCK first");
        EXPECT_NE(plan.report.find("\ndivuvod-check: a run is refused at its start (DIVUVOD.LCK): 0 records erased"),
                  std::string::npos)
            << plan.report;
        const testsupport::JsonValue json = testsupport::parse_json(command({"--plan", "--json", s.dir()}).out);
        EXPECT_EQ(json["exit"].number, 1);
        EXPECT_EQ(json["stops_at"].string, "DIVUVOD.LCK");
        EXPECT_EQ(json["files"].array.front()["kind"].string, "lock");
        EXPECT_EQ(json["files"].array.front()["message"].string, refusal);

        const Commanded repair = command({"--repair", s.dir()});
        EXPECT_EQ(repair.exit_code, 1) << repair.out;
        EXPECT_NE(unwrapped(repair.out).find("\ndivuvod-check: nothing repaired: " + refusal.substr(9) + "\n"),
                  std::string::npos)
            << repair.out;
        EXPECT_EQ(repair.out.find("while it works"), std::string::npos) << repair.out;
        // Kept as it stands, and nothing outside touched.
        EXPECT_EQ(s.kind_at("DIVUVOD.LCK"), k.planted == Planted::Fifo ? "fifo"
                                            : k.planted == Planted::HardLink ? "file"
                                                                               : "link");
        EXPECT_EQ(s.outside.read("victim"), std::vector<std::uint8_t>({'o', 'u', 't', 's', 'i', 'd', 'e', '\n'}));
        EXPECT_FALSE(s.outside.has("none"));
    }
}

// The record of a started run: the run refuses to write it, so it stops at line 59 until the
// name is removed. The check and the plan name it with the run's message, and never take it for
// the record of an unfinished run to be finished by running again, which could not get past it;
// nor does the repair, which rebuilds and leaves the damage named.
TEST(PlantedRunFiles, TheRecordOfARunThatTheRunRefusesIsNamedNeverAsAnUnfinishedRun) {
    for (const PlantedKind& k : planted_kinds) {
        SCOPED_TRACE(k.label);
        ShopBesideOutside s;
        s.plant("DIVUVOD.RUN", k.planted);
        const std::string message = "Proc DIVUVOD line 59, open error DIVUVOD.RUN (" + std::to_string(k.dos_error) + ")";

        const checktest::Reported check = checktest::check_dir(s.dir());
        EXPECT_EQ(check.exit_code, 1) << check.report;
        EXPECT_EQ(check.line("DIVUVOD.RUN"), "DIVUVOD.RUN     DAMAGED: " + std::string(k.words) +
                                                 ": the run stops at line 59 as it records its start, showing \"" +
                                                 message + "\"; remove it");
        const checktest::Reported plan = checktest::plan_of(s.dir());
        EXPECT_EQ(plan.exit_code, 1) << plan.report;
        EXPECT_EQ(plan.line("DIVUVOD.RUN"),
                  "DIVUVOD.RUN     " + std::string(k.words) + ": the run stops here, showing \"" + message + "\"; remove it");
        const Commanded repair = command({"--repair", s.dir()});
        EXPECT_EQ(repair.exit_code, 1) << repair.out;
        EXPECT_EQ(checktest::line_of(repair.out, "DIVUVOD.RUN"), check.line("DIVUVOD.RUN"));
        for (const std::string& report : {check.report, plan.report, repair.out}) {
            EXPECT_EQ(report.find("did not complete"), std::string::npos) << report;
            EXPECT_EQ(report.find("run divuvod again"), std::string::npos) << report;
        }
        EXPECT_EQ(testsupport::parse_json(command({"--json", s.dir()}).out)["run"]["state"].string, "none");
    }
}

// The counters' temporary is made afresh: a link there, to a file outside or dangling, is removed
// as a name first, and the plan says so as it does of a file there, the run completing.
TEST(PlantedRunFiles, ALinkUnderTheCountersTemporaryIsRemovedFirstInThePlanToo) {
    for (const Planted planted : {Planted::Link, Planted::Dangling}) {
        SCOPED_TRACE(planted == Planted::Link ? "a link outside" : "a dangling link");
        ShopBesideOutside s;
        s.plant("DIVUVOD.$$$", planted);
        const checktest::Reported plan = checktest::plan_of(s.dir());
        EXPECT_EQ(plan.exit_code, 0) << plan.report;
        EXPECT_EQ(plan.line("CP.DAT"),
                  "CP.DAT          rewritten with the ZSLAST counters; 0 other variables dropped; a symbolic link "
                  "under the name of its temporary DIVUVOD.$$$ is removed first");
        EXPECT_NE(plan.report.find("\ndivuvod-check: a run completes: "), std::string::npos) << plan.report;
        EXPECT_TRUE(testsupport::parse_json(command({"--plan", "--json", s.dir()}).out)["stops_at"].is(testsupport::JsonValue::Type::Null));
    }
}

// The repair's temporary of an index file: whatever stands there but a directory is not used, and
// the next repair of its table removes it as a name (never following it), which the check, the
// repair's plan and the repair say.
TEST(PlantedRunFiles, WhatStandsUnderARepairsTemporaryIsNamedAndRemovedAsAName) {
    const struct {
        const char* label;
        std::function<void(const ShopBesideOutside&)> plant;
        const char* kind;
    } cases[] = {
        {"a file", [](const ShopBesideOutside& s) { s.h.dir.write("SALENOTE.NDX.REPAIR", std::string("old")); }, "a file"},
        {"a link outside", [](const ShopBesideOutside& s) { s.plant("SALENOTE.NDX.REPAIR", Planted::Link); },
         "a symbolic link"},
        {"a dangling link", [](const ShopBesideOutside& s) { s.plant("SALENOTE.NDX.REPAIR", Planted::Dangling); },
         "a symbolic link"},
        {"a FIFO", [](const ShopBesideOutside& s) { s.plant("SALENOTE.NDX.REPAIR", Planted::Fifo); }, "a FIFO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ShopBesideOutside s;
        const std::vector<std::uint8_t> index = s.h.dir.read("SALENOTE.NDX");
        c.plant(s);
        const std::string line = "SALENOTE.NDX.REPAIR  not used (" + std::string(c.kind) +
                                 " in the place of the repair's temporary of SALENOTE.NDX, which the next repair "
                                 "of its table removes as a name)";
        const checktest::Reported check = checktest::check_dir(s.dir());
        EXPECT_EQ(check.exit_code, 0) << check.report;
        EXPECT_EQ(check.line("SALENOTE.NDX.REPAIR"), line);

        const Commanded planned = command({"--repair", "--plan", s.dir()});
        EXPECT_EQ(planned.exit_code, 0) << planned.out;
        EXPECT_EQ(checktest::line_of(planned.out, "SALENOTE.NDX.REPAIR"), line + "; would be removed as a name");
        const testsupport::JsonValue json = testsupport::parse_json(command({"--repair", "--plan", "--json", s.dir()}).out);
        bool named = false;
        for (const testsupport::JsonValue& f : json["files"].array) {
            if (f["file"].string != "SALENOTE.NDX.REPAIR") continue;
            named = true;
            EXPECT_EQ(f["kind"].string, "temporary");
            EXPECT_EQ(f["state"].string, "not_used");
            EXPECT_EQ(f["repair"].string, "would be removed as a name");
        }
        EXPECT_TRUE(named);
        EXPECT_NE(s.kind_at("SALENOTE.NDX.REPAIR"), "");

        const Commanded repaired = command({"--repair", s.dir()});
        EXPECT_EQ(repaired.exit_code, 0) << repaired.out;
        EXPECT_EQ(checktest::line_of(repaired.out, "SALENOTE.NDX.REPAIR"), line + "; removed as a name");
        EXPECT_EQ(s.kind_at("SALENOTE.NDX.REPAIR"), "");
        EXPECT_EQ(s.h.dir.read("SALENOTE.NDX"), index);  // sound, so not rebuilt
        EXPECT_EQ(s.outside.read("victim"), std::vector<std::uint8_t>({'o', 'u', 't', 's', 'i', 'd', 'e', '\n'}));
        EXPECT_FALSE(s.outside.has("none"));
        EXPECT_EQ(checktest::check_dir(s.dir()).line("SALENOTE.NDX.REPAIR"), "");
    }
}

// QOR.EXE decides whether the ledger is re-initialised: a link outside under its name is taken as
// not there, and the plan and the check say so. A ledger not used is not used whatever stands
// under its name, and its line names a link that leads outside.
TEST(PlantedRunFiles, TheProgramFilesAndTheUnusedLedgerAreNamedAsTheyStand) {
    {
        ShopBesideOutside s;
        s.plant("QOR.EXE", Planted::Link);
        const std::string why = "neither QOR.EXE nor QOR254.EXE is there: QOR.EXE is a link that leads outside the "
                                "shop, taken as not there";
        EXPECT_EQ(checktest::plan_of(s.dir()).line("LEDGER.DBF"), "LEDGER.DBF      passed over: " + why);
        const checktest::Reported check = checktest::check_dir(s.dir());
        EXPECT_EQ(check.exit_code, 0) << check.report;
        EXPECT_EQ(check.line("LEDGER.DBF"), "LEDGER.DBF      not used (not touched by the run: " + why + ")");
    }
    {
        ShopBesideOutside s;
        ASSERT_EQ(std::remove(s.h.dir.file("LEDGER.DBF").c_str()), 0);
        s.plant("LEDGER.DBF", Planted::Link);
        const checktest::Reported check = checktest::check_dir(s.dir());
        EXPECT_EQ(check.exit_code, 0) << check.report;
        EXPECT_EQ(check.line("LEDGER.DBF"),
                  "LEDGER.DBF      not used (not touched by the run: neither QOR.EXE nor QOR254.EXE is there; a link "
                  "that leads outside the shop stands there)");
        EXPECT_EQ(checktest::plan_of(s.dir()).line("LEDGER.DBF"),
                  "LEDGER.DBF      passed over: neither QOR.EXE nor QOR254.EXE is there");
    }
}

// Without readable settings nothing can be checked: exit status 2, in text and JSON, also where
// the line names the link that stands there as damage.
TEST(PlantedRunFiles, SettingsThatLeadOutsideLeaveTheCheckUndone) {
    ShopBesideOutside s;
    ASSERT_EQ(std::remove(s.h.dir.file("S-DEFINE.DAT").c_str()), 0);
    s.plant("S-DEFINE.DAT", Planted::Link);
    const checktest::Reported check = checktest::check_dir(s.dir());
    EXPECT_EQ(check.exit_code, 2);
    EXPECT_EQ(check.report,
              "S-DEFINE.DAT    DAMAGED: a link that leads outside the shop\n"
              "divuvod-check: could not check: S-DEFINE.DAT, which names the shop's tables, is a link that leads "
              "outside the shop\n");
    const Commanded json = command({"--json", s.dir()});
    EXPECT_EQ(json.exit_code, 2);
    EXPECT_EQ(testsupport::parse_json(json.out)["exit"].number, 2);
}

}  // namespace
