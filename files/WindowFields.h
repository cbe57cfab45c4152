#pragma once
// What ct_graph's analysis windows remember between runs (the plateau plan,
// the decay fit's range, the sum-mode menu items): "<data>/ct_graph windows.txt", one "key=value"
// line each, a file of the program's own beside the settings files, which
// it never touches. A missing or unreadable file is no error: the windows
// then show their defaults.
#include <map>
#include <string>

namespace ct {

using WindowFields = std::map<std::string, std::string>;

std::string WindowFieldsPath();  // "<data>/ct_graph windows.txt"

// The fields of `path`; lines without '=' are left out.
WindowFields ReadWindowFields(const std::string& path);

// `fields` into `path`, replacing those keys and keeping the others (each
// window writes only its own); replaced whole (SaveWholeFile). Nothing is
// written when the file holds them already. False on a failed write, which
// the file layer has logged.
bool RememberWindowFields(const std::string& path, const WindowFields& fields);

}  // namespace ct
