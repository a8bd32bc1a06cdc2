// The command line the evaluation tools share (ekg-eval, holter-eval):
//   <tool> <record-folder> <output-folder> [record ...] [--option N ...]
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ekgeval {

// A count on a command line: decimal digits only (no sign, no blanks), at most maxDigits of them.
bool parseCount(const std::string& text, long long& value, std::size_t maxDigits = 18);

// A record is named by its bare name, as in RECORDS: the input and output files are built from it, so a
// name with a folder part or ".." could reach files outside both folders.
bool isBareRecordName(const std::string& name);

// A help request: "--help" or "-h" anywhere on the command line. The tool then prints its usage on standard
// output and exits 0, whatever else the line holds.
bool asksForHelp(const std::vector<std::string>& args);

// "--name N" anywhere on the command line; N a count of at most maxDigits digits.
struct CountOption {
    std::string name;
    long long* value;
    std::size_t maxDigits = 18;
};

struct RecordCommandLine {
    std::string folder;
    std::string outFolder;
    std::vector<std::string> records; // the folder's RECORDS list when none is named
};

// Reads the command line into `line` and creates the output folder. Returns 0 when all is sound, else
// the exit code after a message on stderr (prefixed by the tool's name): usage() (2) after an unknown
// option, a bad option value or too few arguments; 2 for a record name that is not bare; 1 for a record
// folder without records or an output folder that cannot be created, which are input and output the tool
// cannot use, as a record it cannot read.
int parseRecordCommandLine(const std::string& tool, const std::vector<std::string>& args,
                           const std::vector<CountOption>& options, const std::function<int()>& usage,
                           RecordCommandLine& line);

} // namespace ekgeval
