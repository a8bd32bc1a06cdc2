/*
 * Turns the arguments of a record tool into folders, record names and option values, stopping at
 * the first one it cannot accept. Option values go out through the caller's pointers during the
 * scan, so some may be set although a later argument fails. Names given as arguments and names
 * read from RECORDS pass the same check, and only then is the output folder created, so a refused
 * name leaves no new folder behind.
 */
#include "CommandLine.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace ekgeval {

bool parseCount(const std::string& text, long long& value, std::size_t maxDigits) {
    // std::stoll itself would take leading blanks, a sign and trailing text, hence the digit check
    // first. 18 digits fit a long long; 19 may not, and std::stoll would then throw, so maxDigits
    // must not exceed 18.
    if (text.empty() || text.size() > maxDigits || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoll(text);
    return true;
}

bool isBareRecordName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    // Without the cast, bytes above 0x7F, as in UTF-8 letters, would be negative where char is
    // signed and count as control characters.
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool asksForHelp(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a == "--help" || a == "-h")
            return true;
    return false;
}

int parseRecordCommandLine(const std::string& tool, const std::vector<std::string>& args,
                           const std::vector<CountOption>& options, const std::function<int()>& usage,
                           RecordCommandLine& line) {
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const CountOption* option = nullptr;
        for (const CountOption& o : options)
            if (args[i] == o.name)
                option = &o;
        if (option == nullptr) {
            // Taken as a folder or a record, an option the tool does not know would end as a record it
            // cannot read, and a mistyped option as a failed run.
            if (args[i].size() > 1 && args[i][0] == '-') {
                std::cerr << tool << ": unknown option " << args[i] << "\n";
                return usage();
            }
            positional.push_back(args[i]);
            continue;
        }
        long long value = 0;
        if (i + 1 >= args.size() || !parseCount(args[i + 1], value, option->maxDigits)) {
            std::cerr << tool << ": " << args[i] << " needs a number of 0 or more\n";
            return usage();
        }
        *option->value = value;
        // Skips the value, which would otherwise be taken as a folder or record.
        ++i;
    }
    if (positional.size() < 2)
        return usage();
    line.folder = positional[0];
    line.outFolder = positional[1];
    line.records.assign(positional.begin() + 2, positional.end());
    if (line.records.empty()) {
        // A RECORDS that cannot be opened yields no names and ends in the error below.
        std::ifstream list(line.folder + "/RECORDS");
        std::string name;
        while (line.records.size() < 100000 && list >> name)
            line.records.push_back(name);
    }
    if (line.records.empty()) {
        std::cerr << tool << ": no records in " << line.folder << "\n";
        return 1;
    }
    for (const std::string& record : line.records) {
        if (!isBareRecordName(record)) {
            std::cerr << tool << ": record name \"" << record
                      << "\" is not a bare name (no folder, no \"..\", no control characters)\n";
            return 2;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(line.outFolder, ec);
    if (ec) {
        std::cerr << tool << ": cannot create " << line.outFolder << ": " << ec.message() << "\n";
        return 1;
    }
    return 0;
}

} // namespace ekgeval
