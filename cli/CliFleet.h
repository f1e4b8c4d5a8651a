#ifndef TESSARLINK_CLI_CLIFLEET_H
#define TESSARLINK_CLI_CLIFLEET_H

#include <cstddef>
#include <string>
#include <string_view>

// The rules of a command over several adapters at once, apart from the sessions that run it.

// Expands a --name-template for the adapter at position number (1-based, as the ports stand on
// the command line) with its own address (AddressText's form): {n} and {address}; every other
// "{" is a mistake. False with a message then, name unchanged.
bool ExpandNameTemplate(std::string_view nameTemplate, std::size_t number, std::string_view address,
                        std::string& name, std::string& error);

// Checks that the template gives every one of count adapters a name the adapter can hold (as
// `set local_name=` checks it), before any port is opened: an address always has the same
// length, so the result's size does not depend on which adapter it is. False with a message.
bool CheckNameTemplate(std::string_view nameTemplate, std::size_t count, std::string& error);

// How bad an exit code is, for the worst of several: an interrupt, then 1 (what the adapter
// holds is not known), 3 (it holds something other than was written), 2 (refused: the adapter
// was left as it was, but not set up), 4 (done, but not every setting was reported), 0.
int ExitSeverity(int code);
int WorseExit(int a, int b);

// The result word of a port's line on the error stream: "done", "verification failed", ...
std::string ExitResultText(int code);

// A port's messages for the error stream: each line as "tessarlink-cli: PORT: line", a leading
// "tessarlink-cli: " of the line dropped, so that every line of that port starts alike.
std::string PortLines(const std::string& port, std::string_view text);
// The messages among them (the program's lines and what is listed under them, not its notes),
// without the program's prefix, on one line, for the JSON "error".
std::string PortMessage(std::string_view text);

#endif
