// divuvod-sampleshop [--notes N] [--variant] [--] DIR: writes a plausible installation into DIR
// (made when missing) for trying out and measuring the utility.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "platform/shown_escaped.h"
#include "shop.h"

namespace {

// The cap keeps the cast to std::uint32_t in main lossless, and usage prints the same constant, so
// help text and check agree.
constexpr unsigned long most_notes = 10000000;

void usage(std::ostream& out) {
    out << "usage: divuvod-sampleshop [--notes N] [--variant] [--] DIR\n"
           "Writes a sample shop into DIR (made when missing), to try divuvod out on.\n"
           "  --notes N    fill the notes table with N generated records (up to "
        << most_notes
        << ")\n"
           "  --variant    also write QOR254.EXE, so that the ledger is re-initialised too\n"
           "  -h, --help   this text\n"
           "  --           the end of the options: what follows is DIR\n";
}

// A usage mistake: one line that names it (shown escaped, as typed words may hold any byte) and
// points at the help, exit code 2.
int mistake(const std::string& what) {
    std::cerr << "divuvod-sampleshop: " << platform::shown_escaped(what) << " (see --help)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> dir;
    sampleshop::ShopOptions options;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An empty word or a lone "-" has fewer than two characters and so counts as the
        // directory; after "--" even "-x" does.
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            if (dir) return mistake("one directory only, and " + arg + " is a second");
            dir = arg;
        } else if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return std::cout.flush() ? 0 : 1;
        } else if (arg == "--variant") {
            options.variant = true;
        } else if (arg == "--notes") {
            if (i + 1 == argc) return mistake("--notes needs a number");
            const char* number = argv[++i];
            char* end = nullptr;
            const unsigned long n = std::strtoul(number, &end, 10);
            // strtoul itself would skip blanks and take a sign, so the first character must be a
            // digit: " 5" and "+5" are refused, and so is an empty word. "12x" fails because the
            // scan stops at the x, and an overflowing number comes back as ULONG_MAX, above the
            // cap.
            if (*number < '0' || *number > '9' || *end != '\0' || n > most_notes)
                return mistake("--notes takes a number up to " + std::to_string(most_notes) + ", not " + number);
            options.generated_notes = static_cast<std::uint32_t>(n);
        } else if (arg == "--") {
            options_ended = true;
        } else {
            return mistake("unknown option " + arg);
        }
    }
    if (!dir) return mistake("no directory given");
    try {
        // Must come before write_shop, whose file streams create no directories. Missing parents
        // are made too, and an existing directory is no error.
        std::filesystem::create_directories(*dir);
        sampleshop::write_shop(*dir, options);
    } catch (const std::exception& e) {
        // The message can contain the path as typed, hence the escaping here too.
        std::cerr << "divuvod-sampleshop: " << platform::shown_escaped(e.what()) << "\n";
        return 1;
    }
    return 0;
}
