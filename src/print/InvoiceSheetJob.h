// "打印发票单…": the chosen invoice files put on A4 sheets for printing and
// cutting apart, by the program folder's ofdservice (its `sheet` command),
// into a PDF the user names.
#pragma once

#include <string>
#include <vector>

struct SheetRequest {
    std::vector<std::string> files;  // in the order they go on the sheets
    std::string pdf;                 // where the sheets are written
    int perSheet = 2;                // 2, or 4 for small tickets
    bool summary = true;             // a list of the invoices and their sum first
};

// The command line after the program's name.
std::vector<std::string> SheetArguments(const SheetRequest& request);

// What the user is told once the program has ended: "" when every file went
// on the sheets. `ran` is false when the program could not be started or
// crashed; `errors` is what it wrote to standard error. An empty `pdf` is a
// temporary file the user is not told of.
std::string SheetOutcomeMessage(bool ran, int exitCode, const std::string& errors,
                                const std::string& pdf);
