// The real programs on one shop at the same time: a second run is refused before its first question
// with one line naming the first, whether the first waits at its question, builds its index files or
// shows COMPLETE, and so is a repair; a run beside a repair at work is refused as well; the check and
// the plan name the run in progress; the first run completes. A run killed in the middle is named by the check and the plan until the next run, whose
// report says that it completed the interrupted one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/pty_dialogue.h"
#include "support/pty_screen.h"
#include "support/temp_dir.h"

namespace {

using testsupport::PtyScreen;
using testsupport::TempDir;

std::string user() {
    const passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_name : std::to_string(getuid());
}

struct Checked {
    int exit_code = -1;
    std::string out;  // standard output and error, the wrapped lines joined
};

// divuvod-check with the arguments, on the shop.
Checked check(const TempDir& shop, const std::string& args = "") {
    const std::string command = "'" DIVUVOD_CHECK "' " + args + " '" + shop.path() + "' 2>&1";
    Checked c;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return c;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) c.out.append(buffer, n);
    const int status = pclose(p);
    c.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The lines of the shop as a whole as one each, however the report wrapped them.
    for (std::size_t at; (at = c.out.find("\n               ")) != std::string::npos;) c.out.replace(at, 16, " ");
    return c;
}

void write_shop(const TempDir& dir, const char* options = "") {
    ASSERT_EQ(std::system(("'" DIVUVOD_SAMPLESHOP "' " + std::string(options) + " '" + dir.path() + "' >/dev/null").c_str()), 0);
}

std::string named(const PtyScreen& holder) {
    return "another run is working on this shop: process " + std::to_string(holder.pid()) + " of user " + user() +
           ", since ";
}

// A second run on the shop: refused at once, with exit code 1, before its first question, its one
// line naming the holder.
void expect_refused(const TempDir& dir, const PtyScreen& holder) {
    PtyScreen second({DIVUVOD_BINARY}, dir.path());
    EXPECT_EQ(second.wait_exit(), 1) << second.dump();
    EXPECT_NE(second.output().find("divuvod: " + named(holder)), std::string::npos) << second.dump();
    EXPECT_EQ(second.output().find("Please CONFIRM"), std::string::npos) << second.dump();
}

void complete(PtyScreen& pty) {
    ASSERT_NO_FATAL_FAILURE(testsupport::answer_up_to_the_invoice_number(pty));
    pty.send("1000\r");
    ASSERT_TRUE(pty.wait_for_text(21, "COMPLETE", PtyScreen::Duration{60000})) << pty.dump();
    EXPECT_EQ(pty.wait_exit(), 0) << pty.dump();
}

TEST(OneRunAtATime, ASecondRunARepairTheCheckAndThePlanFindTheShopTakenFromTheFirstQuestion) {
    TempDir dir;
    write_shop(dir);
    PtyScreen first({DIVUVOD_BINARY}, dir.path());
    ASSERT_TRUE(first.wait_for_text(7, "Please CONFIRM ... [ ]")) << first.dump();
    const auto before = dir.snapshot();

    expect_refused(dir, first);
    const Checked repair = check(dir, "--repair");
    EXPECT_EQ(repair.exit_code, 1) << repair.out;
    EXPECT_NE(repair.out.find("nothing repaired"), std::string::npos) << repair.out;
    // The repair's plan and its JSON say the same: nothing, while the run holds the shop.
    const Checked repair_plan = check(dir, "--repair --plan");
    EXPECT_EQ(repair_plan.exit_code, 1) << repair_plan.out;
    EXPECT_NE(repair_plan.out.find("\ndivuvod-check: nothing would be repaired: the shop is not free\n"), std::string::npos)
        << repair_plan.out;
    for (const char* args : {"--repair --json", "--repair --plan --json"}) {
        const Checked repair_json = check(dir, args);
        const std::string planned = std::string(args).find("--plan") != std::string::npos ? "true" : "false";
        EXPECT_NE(repair_json.out.find("\"repair\":{\"planned\":" + planned +
                                       ",\"rebuilt\":0,\"left\":0,\"refused\":\"the shop is not free\"}"),
                  std::string::npos)
            << args << ": " << repair_json.out;
    }
    const Checked checked = check(dir);
    EXPECT_EQ(checked.exit_code, 1) << checked.out;
    EXPECT_EQ(checked.out.rfind("divuvod-check: " + named(first), 0), 0u) << checked.out;
    const Checked plan = check(dir, "--plan");
    EXPECT_EQ(plan.exit_code, 1) << plan.out;
    EXPECT_EQ(plan.out.rfind("divuvod-check: no plan: " + named(first), 0), 0u) << plan.out;
    const Checked json = check(dir, "--json");
    EXPECT_NE(json.out.find("\"run\":{\"state\":\"in_progress\""), std::string::npos) << json.out;
    EXPECT_EQ(dir.snapshot(), before);

    ASSERT_NO_FATAL_FAILURE(complete(first));
    EXPECT_EQ(check(dir).exit_code, 0);
}

TEST(OneRunAtATime, TwoRunsStartedAtTheSameMomentOneIsRefusedTheOtherCompletes) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        TempDir dir;
        write_shop(dir);
        std::optional<PtyScreen> runs[2];
        runs[0].emplace(std::vector<std::string>{DIVUVOD_BINARY}, dir.path());
        runs[1].emplace(std::vector<std::string>{DIVUVOD_BINARY}, dir.path());
        int refused = -1;
        for (int tries = 0; tries < 500 && refused < 0; ++tries)
            for (int i = 0; i < 2 && refused < 0; ++i)
                if (runs[i]->wait_exit(PtyScreen::Duration{10}) == 1) refused = i;
        ASSERT_GE(refused, 0) << runs[0]->dump() << runs[1]->dump();
        PtyScreen& other = *runs[1 - refused];
        EXPECT_NE(runs[refused]->output().find("divuvod: " + named(other)), std::string::npos) << runs[refused]->dump();
        ASSERT_NO_FATAL_FAILURE(complete(other));
        EXPECT_EQ(check(dir).exit_code, 0);
    }
}

TEST(OneRunAtATime, ARunInItsBuildsOrShowingCompleteKeepsTheShop) {
    TempDir dir;
    write_shop(dir, "--notes 300000");
    PtyScreen first({DIVUVOD_BINARY}, dir.path());
    ASSERT_NO_FATAL_FAILURE(testsupport::answer_up_to_the_invoice_number(first));
    first.send("1000\r");
    ASSERT_TRUE(first.wait_for_text(12, "\u25BA")) << first.dump();  // the sales tables, the notes table next
    expect_refused(dir, first);
    ASSERT_TRUE(first.wait_for_text(21, "COMPLETE", PtyScreen::Duration{60000})) << first.dump();
    expect_refused(dir, first);
    EXPECT_EQ(first.wait_exit(), 0) << first.dump();
    EXPECT_EQ(check(dir).exit_code, 0);
}

// A repair at work (stopped by the test once it holds the shop) keeps a run out; let go on, it
// completes.
TEST(OneRunAtATime, ARunBesideARepairIsRefused) {
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        TempDir dir;
        write_shop(dir, "--notes 300000");  // its old index files are damaged: the repair rebuilds them
        const pid_t repair = fork();
        ASSERT_GE(repair, 0);
        if (repair == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(DIVUVOD_CHECK, DIVUVOD_CHECK, "--repair", dir.path().c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string holder = "program=divuvod-check --repair\nprocess=" + std::to_string(repair) + "\n";
        for (int look = 0; look < 20000 && !caught; ++look) {
            const std::vector<std::uint8_t> text = dir.has("DIVUVOD.LCK") ? dir.read("DIVUVOD.LCK") : std::vector<std::uint8_t>{};
            if (std::string(text.begin(), text.end()).rfind(holder, 0) == 0) {
                kill(repair, SIGSTOP);
                caught = true;
            } else {
                usleep(100);
            }
        }
        if (caught) {
            PtyScreen run({DIVUVOD_BINARY}, dir.path());
            EXPECT_EQ(run.wait_exit(), 1) << run.dump();
            EXPECT_NE(run.output().find("divuvod: another program (divuvod-check --repair) is working on this shop: "
                                        "process " + std::to_string(repair) + " of user " + user()),
                      std::string::npos)
                << run.dump();
            kill(repair, SIGCONT);
        }
        int status = 0;
        waitpid(repair, &status, 0);
        if (caught) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    }
    EXPECT_TRUE(caught) << "the repair was never seen holding the shop";
}

TEST(UnfinishedRun, AKilledRunIsNamedUntilTheNextRunCompletesIt) {
    TempDir dir;
    write_shop(dir, "--notes 300000");
    PtyScreen killed({DIVUVOD_BINARY}, dir.path());
    ASSERT_NO_FATAL_FAILURE(testsupport::answer_up_to_the_invoice_number(killed));
    killed.send("1000\r");
    ASSERT_TRUE(killed.wait_for_text(12, "\u25BA")) << killed.dump();
    killed.signal(SIGKILL);
    EXPECT_EQ(killed.wait_exit(), 128 + SIGKILL);

    const std::string started = "a run started at ";
    const std::string by = " by " + user() + " (process " + std::to_string(killed.pid()) + ")";
    for (const char* args : {"", "--plan"}) {
        SCOPED_TRACE(args);
        const Checked c = check(dir, args);
        EXPECT_EQ(c.exit_code, 1) << c.out;
        EXPECT_NE(c.out.find("divuvod-check: " + started), std::string::npos) << c.out;
        EXPECT_NE(c.out.find(by), std::string::npos) << c.out;
        EXPECT_NE(c.out.find("did not complete: run divuvod again to finish it"), std::string::npos) << c.out;
    }
    const Checked json = check(dir, "--json");
    EXPECT_NE(json.out.find("\"run\":{\"state\":\"unfinished\""), std::string::npos) << json.out;
    // A repair, and its plan, leave the index files to the run that finishes the killed one.
    const auto before = dir.snapshot();
    for (const char* args : {"--repair", "--repair --plan"}) {
        SCOPED_TRACE(args);
        const Checked c = check(dir, args);
        EXPECT_EQ(c.exit_code, 1) << c.out;
        const std::string declined = std::string(args) == "--repair" ? "nothing repaired" : "nothing would be repaired";
        EXPECT_NE(c.out.find("\ndivuvod-check: " + declined + ": run divuvod again to finish the unfinished run\n"),
                  std::string::npos)
            << c.out;
        EXPECT_EQ(c.out.find("rebuil"), std::string::npos) << c.out;
    }
    EXPECT_EQ(dir.snapshot(), before);

    PtyScreen next({DIVUVOD_BINARY}, dir.path());
    ASSERT_NO_FATAL_FAILURE(complete(next));
    EXPECT_NE(next.output().find("It completed an interrupted run, started at "), std::string::npos) << next.dump();
    EXPECT_EQ(check(dir).exit_code, 0);
}

}  // namespace
