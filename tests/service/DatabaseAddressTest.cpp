// The database address as a log line or an error shows it: whatever libpq would take for a
// password never appears, however the address spells it, and the rest stays readable.
#include <gtest/gtest.h>

#include <string>

#include "service/Sql.h"

namespace bh::test {
namespace {

TEST(DatabaseAddressTest, NoSpellingOfAPasswordIsShown) {
    const struct {
        const char* address;
        const char* shows;  // a piece the operator still sees; empty when nothing of it may show
    } cases[] = {
        {"postgres://app:SECRET@127.0.0.1:5432/brinehulk", "host=127.0.0.1"},
        {"postgresql://app:SECRET@[::1]:5/brinehulk?sslmode=disable", "sslmode=disable"},
        {"postgres://?pass%77ord=SECRET", "password=***"},  // libpq decodes the key
        {"postgres://app@h/db?password=SECRET&application_name=x", "application_name=x"},
        {"postgres://app:SE%2FCRET@h/db", "user=app"},
        {"host=h user=app password=SECRET dbname=db", "dbname=db"},
        {"host=h password='SECRET with blanks'", "host=h"},
        {"dbname='postgres://app:SECRET@h/db' host=h", "host=h"},  // a database name libpq expands
        {"postgres://a:b@h/d?sslpassword=SECRET", "sslpassword=***"},
        // An unescaped '/' ends libpq's user part early: pieces of the password land elsewhere.
        {"postgres://app:SEC/RET@h/db", ""},
        {"postgres://app:SECRET/x@h/db", ""},
        {"postgres://h/db?passwd=SECRET", ""},  // not an address libpq reads
        {"host=h SECRET", ""},
    };
    for (const auto& c : cases) {
        const std::string shown = RedactedDatabaseUrl(c.address);
        EXPECT_EQ(shown.find("SEC"), std::string::npos) << c.address << " -> " << shown;
        EXPECT_EQ(shown.find("RET"), std::string::npos) << c.address << " -> " << shown;
        if (*c.shows) {
            EXPECT_NE(shown.find(c.shows), std::string::npos) << c.address << " -> " << shown;
        }
        EXPECT_EQ(shown.find('\n'), std::string::npos) << c.address;
    }
}

TEST(DatabaseAddressTest, ShownValuesStayOnOneLine) {
    const std::string shown = RedactedDatabaseUrl("host=h application_name='a\nb\x1b[31m'");
    EXPECT_EQ(shown, "host=h application_name=a\\x0ab\\x1b[31m");
}

}  // namespace
}  // namespace bh::test
