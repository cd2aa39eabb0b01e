#include "service/PgConnection.h"

#include "service/Sql.h"

#include <cstdlib>

#include <libpq-fe.h>

#include "kit/PrintableText.h"

namespace bh {
namespace {

// "?" placeholders (outside quotes) as PostgreSQL's "$1", "$2", ...; a numbered "?N" (a value used
// twice) keeps its number.
std::string Numbered(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    int next = 0;
    // Holds the quote character that is open, or 0. A doubled quote inside a text closes and
    // reopens it at once, so the text stays protected.
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            if (c == quote) quote = 0;
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += '$';
            // A numbered placeholder does not advance the counter: "?2, ?" becomes "$2, $1", while
            // "?, ?" becomes "$1, $2".
            if (i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') continue;  // its digits follow
            out += std::to_string(++next);
        } else {
            out += c;
        }
    }
    return out;
}

std::string FirstLine(const std::string& text) {
    const auto end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

std::string WithConnectTimeout(const std::string& url) {
    if (url.find("connect_timeout=") != std::string::npos) return url;
    return url + (url.find('?') == std::string::npos ? "?" : "&") +
           "connect_timeout=" + std::to_string(PG_CONNECT_TIMEOUT_SECONDS);
}

bool Open(PgConnection& c, std::string& error) {
    c.channel.reset();
    c.link.reset();
    c.prepared.clear();
    c.lastAttempt = std::chrono::steady_clock::now();
    try {
        c.link = std::make_unique<pqxx::connection>(WithConnectTimeout(c.url));
        c.channel = std::make_unique<pqxx::nontransaction>(*c.link, "store");
        return true;
    } catch (const std::exception& e) {
        c.channel.reset();
        c.link.reset();
        // libpq's message quotes parts of an address it misread; the shown form then stands alone.
        const std::string shown = RedactedDatabaseUrl(c.url);
        error = "cannot connect to " + shown + (shown.starts_with('<') ? std::string() : ": " + FirstLine(e.what()));
        c.lastError = error;
        return false;
    }
}

}  // namespace

std::string RedactedDatabaseUrl(std::string_view url) {
    // Read as libpq reads it, so that what it takes for a password (a %-escaped key, a keyword
    // form, a password option in the query) is never shown, and anything it cannot read is shown
    // not at all: its message may quote the address.
    char* why = nullptr;
    PQconninfoOption* options = PQconninfoParse(std::string(url).c_str(), &why);
    if (why != nullptr) PQfreemem(why);
    if (options == nullptr) return "<a database address libpq cannot read>";
    const bool uri = url.starts_with("postgres://") || url.starts_with("postgresql://");
    std::string shown;
    bool misread = false;
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (o->val == nullptr) continue;
        const std::string_view keyword = o->keyword;
        std::string_view value = o->val;
        // An '@' left in the host, port or database name ended a user:password that libpq read
        // otherwise (an unescaped '/' in the password): pieces of the password sit in those values.
        if (uri && (keyword == "host" || keyword == "hostaddr" || keyword == "port" || keyword == "dbname") &&
            value.find('@') != std::string_view::npos)
            misread = true;
        const bool secret = (o->dispchar != nullptr && o->dispchar[0] == '*') || keyword.find("password") != std::string_view::npos;
        // libpq reads a database name that is itself an address (a URI, or keywords) as one.
        std::string nested;
        if (keyword == "dbname" && (value.starts_with("postgres://") || value.starts_with("postgresql://") ||
                                    value.find('=') != std::string_view::npos)) {
            nested = RedactedDatabaseUrl(value);
            if (nested.starts_with('<')) misread = true;
            value = nested;
        }
        if (secret) value = "***";
        if (!shown.empty()) shown += ' ';
        shown += keyword;
        shown += '=';
        if (!value.empty() && value.find_first_of(" \t\\'") == std::string_view::npos) {
            shown += value;
        } else {
            shown += '\'';
            for (const char c : value) {
                if (c == '\'' || c == '\\') shown += '\\';
                shown += c;
            }
            shown += '\'';
        }
    }
    PQconninfoFree(options);
    if (misread)
        return "<a database address with an '@' outside USER:PASSWORD (a '/' in a password is written %2F)>";
    return text::Printable(shown);
}

// Looks only at the local objects and sends nothing, so a link that died unnoticed still counts as
// ready until a statement fails on it.
bool PgConnection::Ready() {
    if (link && channel) return true;
    // Within the interval it gives up at once, so callers don't each wait for a connection timeout
    // while the server is down.
    if (std::chrono::steady_clock::now() - lastAttempt < PG_RECONNECT_INTERVAL) {
        lastError = "the database is away";
        return false;
    }
    std::string error;
    return Open(*this, error);
}

void PgConnection::Lost(const std::string& why) {
    lastError = FirstLine(why);
    lastState.clear();
    // Keeps the rest of a broken transaction from running on a new link, where each statement
    // would take effect by itself.
    failedSinceBegin = true;
    channel.reset();
    link.reset();
    prepared.clear();
}

void PgConnection::Caught(const std::exception& e) {
    if (dynamic_cast<const pqxx::broken_connection*>(&e)) {
        Lost(e.what());
        // A link lost inside a transaction means nothing was committed, so it may run again.
        // Outside one the statement may have taken effect, so it is not marked.
        lostBeforeCommit = inTransaction;
        return;
    }
    lastError = FirstLine(e.what());
    lastState.clear();
    failedSinceBegin = true;
    if (const auto* sql = dynamic_cast<const pqxx::sql_error*>(&e)) lastState = sql->sqlstate();
    // libpqxx 6 leaves the state out of some of its own error classes: name it from the class.
    if (lastState.empty()) {
        if (dynamic_cast<const pqxx::serialization_failure*>(&e)) lastState = "40001";
        else if (dynamic_cast<const pqxx::deadlock_detected*>(&e)) lastState = "40P01";
        else if (dynamic_cast<const pqxx::unique_violation*>(&e)) lastState = "23505";
    }
}

// The SQL text stays, because it is the key under which the statement is given back.
void PgStatement::Reset() {
    values.clear();
    isNull.clear();
    rows = pqxx::result();
    row = 0;
    ran = false;
    failed = false;
}

// Indexes count from 1 to 64; one outside that range makes the statement fail until it is reset.
// Binding index 3 first makes room for three values and leaves 1 and 2 as NULL.
void PgStatement::Bind(int index, std::string value, bool null) {
    if (index < 1 || index > 64) {
        failed = true;
        return;
    }
    const auto at = static_cast<std::size_t>(index - 1);
    if (values.size() <= at) {
        values.resize(at + 1);
        isNull.resize(at + 1, true);
    }
    values[at] = std::move(value);
    isNull[at] = null;
}

// The first call runs the statement and later ones only move through its rows. False means either
// no more rows or a failure, and the failed flag tells which.
bool PgStatement::Step(PgConnection& c) {
    if (failed) return false;
    if (!ran) {
        ran = true;
        // Outside a transaction an earlier failure must not block the next statement.
        if (!c.inTransaction) c.failedSinceBegin = false;
        if (c.failedSinceBegin) {  // the transaction is aborted already (or its link was lost)
            failed = true;
            return false;
        }
        if (!c.Ready()) {
            c.failedSinceBegin = true;
            // Nothing was sent, so running the work again cannot apply it twice.
            c.lostBeforeCommit = true;
            failed = true;
            return false;
        }
        try {
            auto name = c.prepared.find(sql);
            if (name == c.prepared.end()) {
                std::string fresh = "s" + std::to_string(++c.nextName);
                c.link->prepare(fresh, Numbered(sql));
                name = c.prepared.emplace(sql, std::move(fresh)).first;
            }
            // The pointers borrow from the bound values, which must stay unchanged until the call
            // returns; a null pointer is sent as SQL NULL.
            std::vector<const char*> pointers(values.size());
            for (std::size_t i = 0; i < values.size(); ++i) pointers[i] = isNull[i] ? nullptr : values[i].c_str();
            rows = c.channel->exec_prepared(name->second, pqxx::prepare::make_dynamic_params(pointers));
            c.changes = static_cast<int64_t>(rows.affected_rows());
            row = 0;
        } catch (const std::exception& e) {
            c.Caught(e);
            failed = true;
        }
        if (failed) return false;
    }
    // The counter is one ahead of the current row: with two rows it goes to 1, then 2, and the
    // third call returns false with the last row still readable.
    if (row >= rows.size()) return false;
    ++row;
    return true;
}

// The view points into the stored result and ends with a reset. NULL reads as empty text, so ask
// ColumnIsNull to tell them apart.
std::string_view PgStatement::Column(int column) const {
    if (row == 0 || row > rows.size()) return {};
    const pqxx::field f = rows[static_cast<pqxx::result::size_type>(row - 1)][column];
    return std::string_view(f.c_str(), f.size());
}

bool PgStatement::ColumnIsNull(int column) const {
    if (row == 0 || row > rows.size()) return true;
    return rows[static_cast<pqxx::result::size_type>(row - 1)][column].is_null();
}

// The caller owns the statement until GivePgStatementBack. Spares are kept by SQL text, so one
// text can have several statements in use at once.
PgStatement* TakePgStatement(PgConnection& c, std::string_view sql) {
    auto& spare = c.idle[std::string(sql)];
    if (!spare.empty()) {
        PgStatement* s = spare.back().release();
        spare.pop_back();
        return s;
    }
    auto* s = new PgStatement;
    s->sql = std::string(sql);
    return s;
}

void GivePgStatementBack(PgConnection& c, PgStatement* statement) {
    // Resetting before storing frees the result and keeps old values from reaching the next user.
    statement->Reset();
    c.idle[statement->sql].emplace_back(statement);
}

std::unique_ptr<PgConnection> ConnectPostgres(const std::string& url, std::string& error) {
    auto c = std::make_unique<PgConnection>();
    c->url = url;
    if (!Open(*c, error)) return nullptr;
    return c;
}

bool PgExec(PgConnection& c, const char* script, std::string& error) {
    if (!c.Ready()) {
        error = c.lastError;
        return false;
    }
    try {
        c.channel->exec(script);
        return true;
    } catch (const std::exception& e) {
        c.Caught(e);
    }
    error = c.lastError;
    return false;
}

// Clears what the last transaction left behind before anything is sent. A reading transaction sees
// one snapshot throughout, so its queries agree with each other.
bool PgBegin(PgConnection& c, bool writes, bool serializable) {
    c.failedSinceBegin = false;
    c.lostBeforeCommit = false;
    c.lastState.clear();
    c.inTransaction = false;
    std::string error;
    const char* begin = !writes        ? "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"
                        : serializable ? "BEGIN ISOLATION LEVEL SERIALIZABLE"
                                       : "BEGIN ISOLATION LEVEL READ COMMITTED";
    if (PgExec(c, begin, error)) {
        c.inTransaction = true;
        return true;
    }
    // BEGIN itself failed, so none of the work ran and it may be tried again.
    c.lostBeforeCommit = true;
    return false;
}

bool PgCommit(PgConnection& c) {
    // A rollback that reaches the server leaves lastState alone, so PgRetryable can still be asked
    // afterwards.
    if (c.failedSinceBegin) {
        PgRollback(c);
        return false;
    }
    // Cleared before COMMIT is sent, so that Caught does not mark a link lost during it as one
    // that may be retried.
    c.inTransaction = false;
    c.lostBeforeCommit = false;  // from here a lost link leaves the outcome unknown: never run again
    if (!c.Ready()) return false;
    try {
        const pqxx::result r = c.channel->exec("COMMIT");
        (void)r;
        return true;
    } catch (const std::exception& e) {
        c.Caught(e);  // a serialization failure at commit: nothing was committed; a lost link: unknown
    }
    return false;
}

void PgRollback(PgConnection& c) {
    c.inTransaction = false;
    // Without a link there is nothing to undo here: the server rolls back when the session ends.
    if (!c.link || !c.channel) return;
    try {
        c.channel->exec("ROLLBACK");
    } catch (const std::exception& e) {
        if (dynamic_cast<const pqxx::broken_connection*>(&e)) c.Lost(e.what());
    }
}

// A unique violation counts too, since another transaction may have inserted the row first and a
// second run can then see it. A rerun must repeat the whole transaction, not just the failed
// statement.
bool PgRetryable(const PgConnection& c) {
    return c.lostBeforeCommit || c.lastState == "40001" || c.lastState == "40P01" || c.lastState == "23505";
}

}  // namespace bh
