// The sample shop that divuvod-sampleshop writes: every table of the catalogue opens through the
// data layer with the fields its key expressions name, empties and closes with the exact lengths;
// the settings and counters files restore; the options change what they say.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "core/runtime.h"
#include "data/memory_file.h"
#include "data/table_ops.h"
#include "data/work_areas.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/shop_runtime.h"
#include "support/variables.h"

namespace {

// The program is built beside the tests directory of the build tree.
std::string sampleshop_program() {
    // The path is taken from the running test binary, not the working directory, so the tests can
    // be started from anywhere. It relies on Linux's /proc: a binary at build/tests/x loses its
    // file name and then its directory, which gives build/divuvod-sampleshop.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "divuvod-sampleshop").string();
}

// Forks, runs the program in the child and waits for it. The result is the program's own exit
// status, 127 when it could not be started, or -1 when a signal ended it, so a crash cannot pass
// for a refusal with status 2.
int run_sampleshop(const std::vector<std::string>& args) {
    const std::string program = sampleshop_program();
    // This failure is not fatal: the run goes on, execv fails in the child and the caller sees 127
    // instead of the status it expects.
    if (!std::filesystem::exists(program)) ADD_FAILURE() << "build the divuvod-sampleshop target first: " << program;
    const pid_t pid = fork();
    if (pid == 0) {
        // The argument pointers borrow the strings of program and args, which outlive the execv
        // call. The list must end with a null pointer.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached when execv fails. _exit leaves without running exit handlers or flushing buffers
        // copied from the parent, which would otherwise print test output twice.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using Shop = testsupport::DataShop;

// The tables as the run names them, with the fields that their key expressions use.
const std::map<std::string, std::map<std::string, char>> catalogue = {
    {"INVENT", {{"PROD_CODE", 'C'}, {"PROD_DESC", 'C'}}},
    {"SALES", {{"DATE", 'D'}, {"TRANS_NO", 'N'}, {"SOLD_TO", 'C'}, {"SOLD_TONO", 'N'}, {"PROD_CODE", 'C'}}},
    {"SALETEMP", {}},
    {"SALENOTE", {{"NOTE_INVO", 'N'}, {"NOTE_CUNO", 'N'}}},
    {"RECEIVE", {{"DATE", 'D'}}},
    {"YEARLY", {{"MDATE", 'D'}}},
    {"UPSCOD", {{"U_DATE", 'D'}, {"U_ALTNO", 'N'}, {"U_TONA", 'C'}}},
    {"ledger", {{"CU_NAME", 'C'}, {"CU_NO", 'N'}, {"LD_DATE", 'D'}}},
    {"MSALES", {{"MDATE", 'D'}}},
    {"SERIAL", {{"PROD_CODE", 'C'}}},
    {"customer", {{"CU_NAME", 'C'}, {"CU_CPU", 'C'}, {"CU_ZIP", 'C'}, {"CU_NO", 'N'}, {"CU_NOTE", 'M'}}},
    {"vendor", {{"CU_NAME", 'C'}, {"CU_CPU", 'C'}, {"CU_ZIP", 'C'}, {"CU_NO", 'N'}}},
    {"credit", {{"DATE", 'D'}, {"TRANS_NO", 'N'}}},
    {"adjust", {{"DATE", 'D'}}},
};

TEST(SampleShop, EveryTableOpensWithItsKeyFieldsAndEmptiesExactly) {
    Shop shop;
    ASSERT_EQ(run_sampleshop({shop.dir.path(), "--variant"}), 0);
    EXPECT_TRUE(shop.dir.has("salenote.dbf"));
    EXPECT_FALSE(shop.dir.has("SALENOTE.DBF"));
    EXPECT_TRUE(shop.files.exists("QOR254.EXE"));
    for (const auto& [table, key_fields] : catalogue) {
        data::use_table(shop.rt, table);
        data::Table* t = shop.areas.current();
        ASSERT_NE(t, nullptr) << table;
        EXPECT_GT(t->record_count, 0u) << table;
        for (const auto& [name, kind] : key_fields) {
            const auto f = std::find_if(t->fields.begin(), t->fields.end(), [&](const data::Field& x) { return x.name == name; });
            ASSERT_NE(f, t->fields.end()) << table << " lacks " << name;
            EXPECT_EQ(f->kind, kind) << table << "." << name;
        }
        const std::string host = shop.files.root() + "/" + shop.files.locate(t->formed_name).in_shop();
        const std::uint32_t header_length = t->header_length;
        const bool memo = t->memo.has_value();
        data::empty_table(shop.rt);
        data::close_table(shop.rt);
        EXPECT_EQ(std::filesystem::file_size(host), header_length + 1u) << table;
        if (memo) {
            EXPECT_EQ(std::filesystem::file_size(shop.files.root() + "/" + shop.files.locate(table + ".DBT").in_shop()), 512u) << table;
        }
    }
    EXPECT_TRUE(shop.errors.reports.empty());
}

TEST(SampleShop, SettingsAndCountersRestore) {
    Shop shop;
    ASSERT_EQ(run_sampleshop({shop.dir.path()}), 0);
    // Without --variant no file may match the pattern, the counterpart of the QOR254.EXE check in
    // the test above.
    EXPECT_FALSE(shop.files.exists("QOR*.EXE"));
    core::ProcedureCall call(shop.rt.memory, "DIVUVOD");
    data::restore_memory_file_replacing(shop.rt, core::Value::character("S-DEFINE.DAT"));
    const std::pair<const char*, const char*> settings[] = {
        {"FILE1", "SALES"}, {"FILE2", "SALEDATE"}, {"FILE3", "INVENT"}, {"FILE4", "INVCODE"},
        {"FILE5", "SALETEMP"}, {"FILE6", "INVDESC"}, {"FILE7", "MSALES"}, {"FILE8", "MSDATE"},
        {"ZS_COLOR1", "W+/B,N/W"}, {"ZS_COLOR2", "GR+/B"},
    };
    for (const auto& [name, value] : settings) {
        const core::Value* v = shop.rt.memory.find(name);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->text, value);
    }
    ASSERT_NE(shop.rt.memory.find("ZS_HEADING"), nullptr);
    // Counted before CP.DAT is restored, since that adds further variables. The 12 are the ten
    // settings above, ZS_HEADING and one more.
    EXPECT_EQ(shop.rt.memory.names().size(), 12u);  // one variable more than the run reads

    EXPECT_EQ(shop.dir.read("CP.DAT").size(), 161u);
    data::restore_memory_file(shop.rt, core::Value::character("CP.DAT"));
    const core::Value* all = shop.rt.memory.find("ZSLASTALL");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->width, 13);
    EXPECT_EQ(all->decimals, 2);
    ASSERT_NE(shop.rt.memory.find("ZSLASTDAY"), nullptr);
    EXPECT_EQ(testsupport::variable(shop.rt.memory, "ZSLASTDAY").kind, core::Kind::Date);
    EXPECT_NE(shop.rt.memory.find("ZSLASTCUS"), nullptr);
    EXPECT_NE(shop.rt.memory.find("ZSLASTINV"), nullptr);
}

TEST(SampleShop, GeneratedNotes) {
    Shop shop;
    ASSERT_EQ(run_sampleshop({shop.dir.path(), "--notes", "5000"}), 0);
    data::use_table(shop.rt, "SALENOTE");
    ASSERT_NE(shop.areas.current(), nullptr);
    EXPECT_EQ(shop.areas.current()->record_count, 5000u);
    // The size is exact although the table is still open: header, 5000 whole records and one end
    // byte.
    EXPECT_EQ(std::filesystem::file_size(shop.dir.file("salenote.dbf")),
              shop.areas.current()->header_length + 5000u * shop.areas.current()->record_length + 1);
}

TEST(SampleShop, BadArgumentsAreRefused) {
    testsupport::TempDir dir;
    // In order: no directory, an option without its number, a negative count, a count too large, a
    // number with trailing letters, an unknown option and a second directory.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {dir.path(), "--notes"}, {dir.path(), "--notes", "-1"}, {dir.path(), "--notes", "10000001"},
             {dir.path(), "--notes", "12x"}, {dir.path(), "--colour"}, {dir.path(), dir.path()}})
        EXPECT_EQ(run_sampleshop(args), 2) << args.size();
    // The refusals must come before anything is written, so the directory is still empty after all
    // seven runs.
    EXPECT_TRUE(dir.snapshot().empty());
}

}  // namespace
