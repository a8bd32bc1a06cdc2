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
// the exit code: usage() after a bad option value or too few arguments, 2 after a message on stderr
// (prefixed by the tool's name) for no records, a record name that is not bare or an output folder that
// cannot be created.
int parseRecordCommandLine(const std::string& tool, const std::vector<std::string>& args,
                           const std::vector<CountOption>& options, const std::function<int()>& usage,
                           RecordCommandLine& line);

} // namespace ekgeval
