// brinehulk-server's "admin" command: adds an operator, sets an operator's password or removes one,
// on the store the server itself would open (--data-dir's server.sqlite or --db). The password is
// read from the terminal without echo (twice, to catch a typing slip) or, when standard input is not
// a terminal, as its first line; it is never an argument, never printed and kept only as its
// memory-hard hash. Owns the command's dialogue; the accounts' rules are service/Operators.
#pragma once

#include <filesystem>
#include <string>

namespace bh::server {

struct AdminCommand {
    std::string action;  // "add", "passwd" or "remove"
    std::string name;
    std::string role = "viewer";  // add: "viewer" or "admin"
    std::filesystem::path dataDir;
    std::string databaseUrl;
};

// Runs it; the exit status (0 done, 1 refused or failed, with one line on standard error).
int RunAdminCommand(const AdminCommand& command);

}  // namespace bh::server
