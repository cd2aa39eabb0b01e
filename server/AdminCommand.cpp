#include "server/AdminCommand.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <optional>

#include "server/ServerOptions.h"
#include "server/StoreFiles.h"
#include "service/BackendService.h"
#include "service/Operators.h"

namespace bh::server {

namespace {

// One line of standard input without its line end; empty optional at the end of input.
std::optional<std::string> ReadLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// One line typed at the terminal with the echo off, the prompt on standard error.
std::optional<std::string> ReadHidden(const char* prompt) {
    std::cerr << prompt << std::flush;
    termios old{};
    const bool tty = tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    auto line = ReadLine();
    if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    return line;
}

// The new password: typed twice at a terminal, else the first line of standard input.
std::optional<std::string> NewPassword(const std::string& name, std::string& why) {
    std::optional<std::string> password;
    if (isatty(STDIN_FILENO)) {
        password = ReadHidden(("new password for " + name + ": ").c_str());
        const auto again = password ? ReadHidden("the same again: ") : std::nullopt;
        if (password && again && *password != *again) {
            why = "the two passwords differ; nothing was changed";
            return std::nullopt;
        }
        if (!again) password.reset();
    } else {
        password = ReadLine();
    }
    if (!password) {
        why = "no password was given (standard input ended); nothing was changed";
        return std::nullopt;
    }
    if (!OperatorPasswordOk(*password, why)) return std::nullopt;
    return password;
}

}  // namespace

int RunAdminCommand(const AdminCommand& command) {
    const auto fail = [](const std::string& line) {
        std::cerr << "brinehulk-server admin: " << line << '\n';
        return 1;
    };
    std::string why;
    if (!OperatorNameOk(command.name, why)) return fail(why);
    const auto role = ParseOperatorRole(command.role);
    if (!role) return fail("--role must be viewer or admin");
    std::string hash;
    if (command.action != "remove") {
        const auto password = NewPassword(command.name, why);
        if (!password) return fail(why);
        hash = HashOperatorPassword(*password);
        if (hash.empty()) return fail("the password could not be hashed (libsodium failed)");
    }

    BackendServiceConfig config;
    config.databasePath = command.dataDir / SERVER_DB_FILE_NAME;
    config.databaseUrl = command.databaseUrl;
    config.seedExamples = false;
    if (command.databaseUrl.empty())
        if (std::string refusal = CheckStoreFiles(command.dataDir); !refusal.empty())
            return fail("cannot open the store: " + refusal);
    std::string error;
    const auto service = BackendService::Open(std::move(config), error);
    if (!service) return fail("cannot open the store: " + error);
    if (command.databaseUrl.empty())
        if (std::string failed = StampStore(command.dataDir); !failed.empty()) std::cerr << "brinehulk-server admin: " << failed << '\n';

    Operators operators(*service, OperatorSettings{});
    StoreOutcome outcome = StoreOutcome::Fault;
    std::string done;
    if (command.action == "add") {
        outcome = operators.Add(command.name, *role, hash, why);
        done = "operator " + command.name + " added (role " + OperatorRoleName(*role) + ")";
    } else if (command.action == "passwd") {
        outcome = operators.SetPassword(command.name, hash, why);
        done = "the password of operator " + command.name + " is changed; its console sessions have ended";
    } else if (command.action == "remove") {
        outcome = operators.Remove(command.name, why);
        done = "operator " + command.name + " removed; its console sessions have ended";
    } else {
        return fail("unknown action " + command.action + " (add, passwd or remove)");
    }
    if (outcome == StoreOutcome::Refused) return fail(why);
    if (outcome == StoreOutcome::Fault) return fail("the store failed; nothing was changed");
    const std::string place = command.databaseUrl.empty() ? (command.dataDir / SERVER_DB_FILE_NAME).string() : "--db";
    operators.Audit("(command line)", "operator." + command.action, command.name, command.action == "add" ? command.role : "",
                    "local");
    std::cerr << "brinehulk-server admin: " << done << " in " << place << '\n';
    return 0;
}

}  // namespace bh::server
