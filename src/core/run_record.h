// What a run did, recorded where it happens: how it ended (completed, refused, stopped at an error
// with the message shown, ended from the interrupt prompt, a fatal error, a signal) and what it
// changed: the tables emptied with their records, the table made afresh, the tables passed over
// and why, the index files built, and whether the counters file was rewritten. The program
// reports it once the terminal is restored, and writes it to the system log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace core {

enum class Ending {
    Unfinished,           // the program failed in a way of its own before the run ended
    Completed,            // the completion line was shown
    RefusedConfirmation,  // any answer but "Y" to "Please CONFIRM"
    RefusedToBegin,       // "Q" at the begin-or-quit prompt
    OpenErrorAnsweredNo,  // an open error's "Retry? (Y/N)" answered N
    ErrorMessage,         // an error whose message line ends the program
    FatalError,           // the fatal line, or "disk full" not answered to go on
    InterruptPrompt,      // the interrupt prompt answered with anything but Y or T
    EndSignal,            // a signal whose default ends the program
};

struct RunRecord {
    struct CountedTable {
        std::string name;  // as formed, as the program names it
        std::int64_t records;
    };
    struct PassedOver {
        std::string name;
        std::string why;
    };

    Ending ending = Ending::Unfinished;
    std::string procedure;  // where the run ended (not for Completed and the refusals)
    int line = 0;
    std::string message;  // the message or fatal line that was shown

    std::vector<CountedTable> emptied;
    std::vector<std::string> replaced;  // made afresh, empty, with another table's fields
    std::vector<PassedOver> passed_over;
    std::vector<std::string> indexes_built;
    std::vector<PassedOver> names_refused;  // files not opened because their name leads out of the shop
    bool counters_rewritten = false;
    double first_invoice = 0;  // when rewritten: the first invoice number the shop will issue
    // The record that the run has started changing the shop was made (and stands until the run
    // completes).
    bool changes_started = false;
    // When the run found an earlier run's record unfinished: who started that one when, as far as
    // the record says ("2026-12-22 10:30:15 by clerk (process 4242)", "when and by whom is not
    // recorded"), and the same as a sentence says it ("started at 2026-12-22 10:30:15 by ...").
    // Empty when no earlier run stood unfinished.
    std::string interrupted_run;
    std::string interrupted_run_started;
    // Files whose lease the kernel broke while the run held them exclusive: another program may
    // have written to them meanwhile.
    std::vector<std::string> written_elsewhere;

    void table_emptied(const std::string& name, std::int64_t records) { emptied.push_back({name, records}); }
    // A file counted once however often the run comes to it (the tables opened again at the end),
    // by its name without regard to the case of its letters, as DOS names it.
    void table_replaced(const std::string& name) { once(replaced, name); }
    void table_passed_over(const std::string& name, const std::string& why);
    void index_built(const std::string& name) { once(indexes_built, name); }
    void name_refused(const std::string& name, const std::string& why);
    void lease_broken(const std::string& name) { once(written_elsewhere, name); }

    bool changed_anything() const {
        return !emptied.empty() || !replaced.empty() || !indexes_built.empty() || counters_rewritten;
    }
    std::int64_t records_erased() const;

private:
    static void once(std::vector<std::string>& names, const std::string& name);
    static void once(std::vector<PassedOver>& files, const std::string& name, const std::string& why);
};

}  // namespace core
