// divuvod-sampleshop DIR [--notes N] [--variant]: writes a plausible installation into DIR (made
// when missing) for trying out and measuring the utility.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "shop.h"

namespace {

constexpr unsigned long most_notes = 10000000;

int usage() {
    std::cerr << "usage: divuvod-sampleshop DIR [--notes N] [--variant]\n"
                 "  --notes N   fill the notes table with N generated records (up to "
              << most_notes << ")\n"
                 "  --variant   also write QOR254.EXE, so that the ledger table is re-initialised\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    sampleshop::ShopOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--variant") {
            options.variant = true;
        } else if (arg == "--notes" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || *argv[i] == '-' || n > most_notes) return usage();
            options.generated_notes = static_cast<std::uint32_t>(n);
        } else if (dir.empty() && !arg.empty() && arg[0] != '-') {
            dir = arg;
        } else {
            return usage();
        }
    }
    if (dir.empty()) return usage();
    try {
        std::filesystem::create_directories(dir);
        sampleshop::write_shop(dir, options);
    } catch (const std::exception& e) {
        std::cerr << "divuvod-sampleshop: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
