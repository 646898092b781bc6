/*
 * Registers on a SQLite connection the text collation and the functions by which statements
 * compare, match, fold and measure text as SQL Server does. registerSqlServerText() makes one
 * TextCollator for them all: the collation owns it, while the functions here reach it as their
 * user data and only read it. A NULL argument gives NULL in each SQL function defined here. A bad
 * pattern or escape becomes an SQL error of the running statement.
 */
#include "sqlservertext.h"

#include "exactsum.h"
#include "functionsupport.h"
#include "likepattern.h"
#include "sqlserverfunctions.h"
#include "textcollation.h"
#include "utf8.h"
#include "warehousetables.h"

#include <sqlite3.h>

#include <stdexcept>

namespace brelo::server {

namespace {

using sqlitefunctions::textOf;

// The lengths are in bytes and the texts need not end in a zero byte, hence the views. Indexes are
// sorted by this answer, so a change in compare() makes existing ones wrong until they are
// rebuilt.
int collate(void* context, int lengthA, const void* a, int lengthB, const void* b)
{
    const auto* collator = static_cast<const TextCollator*>(context);
    return collator->compare(
        std::string_view(static_cast<const char*>(a), static_cast<size_t>(lengthA)),
        std::string_view(static_cast<const char*>(b), static_cast<size_t>(lengthB)));
}

// SQLite calls this when the collation is replaced or the connection closes.
void destroyCollator(void* context)
{
    delete static_cast<TextCollator*>(context);
}

void likeFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    // like(pattern, text [, escape]) is what SQLite makes of "text LIKE pattern [ESCAPE e]".
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return sqlite3_result_null(context);
    const auto* collator = static_cast<const TextCollator*>(sqlite3_user_data(context));
    // The parsed pattern is kept with the first argument; SQLite can hand it back for the next
    // rows while that argument is constant, and gives null otherwise.
    auto* pattern = static_cast<LikePattern*>(sqlite3_get_auxdata(context, 0));
    if (!pattern) {
        std::optional<char32_t> escape;
        if (argc == 3) {
            std::vector<char32_t> chars;
            decodeUtf8(textOf(argv[2]), &chars);
            // Counted in code points: an empty ESCAPE or one of two characters is refused.
            if (chars.size() != 1)
                return sqlitefunctions::resultError(context,
                                                    "the ESCAPE of LIKE must be one character");
            escape = chars.front();
        }
        try {
            pattern = new LikePattern(textOf(argv[0]), escape, *collator);
        } catch (const std::invalid_argument& e) {
            // Caught here because an exception must not pass through SQLite's C code.
            return sqlitefunctions::resultError(context, e.what());
        }
        sqlite3_set_auxdata(context, 0, pattern,
                            [](void* p) { delete static_cast<LikePattern*>(p); });
        // SQLite may delete the pattern at once when memory is short, so the pointer is fetched
        // again instead of used on.
        pattern = static_cast<LikePattern*>(sqlite3_get_auxdata(context, 0));
        if (!pattern)
            return sqlite3_result_error_nomem(context);
    }
    sqlite3_result_int(context, pattern->matches(textOf(argv[1])) ? 1 : 0);
}

void caseFunction(sqlite3_context* context, sqlite3_value* value, bool toUpper)
{
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return sqlite3_result_null(context);
    const auto* collator = static_cast<const TextCollator*>(sqlite3_user_data(context));
    const std::string_view text = textOf(value);
    const std::string result = toUpper ? collator->upper(text) : collator->lower(text);
    // SQLITE_TRANSIENT makes SQLite copy the text, which ends with this function.
    sqlite3_result_text(context, result.data(), static_cast<int>(result.size()), SQLITE_TRANSIENT);
}

// LEN: characters (UTF-16 code units, as SQL Server counts them) without trailing blanks.
void lenFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(context);
    const std::string_view text = withoutTrailingBlanks(textOf(argv[0]));
    int64_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Counts each byte that does not continue a character; a four-byte lead counts again
        // below. So a, é and an emoji give 1 + 1 + 2 = 4.
        if ((byte & 0xC0) != 0x80)
            ++units;
        if ((byte & 0xF8) == 0xF0)
            ++units; // outside the BMP: a surrogate pair
    }
    sqlite3_result_int64(context, units);
}

// brelo_search_key(text): the article search index's form of a text (TextCollator::searchKey).
void searchKeyFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(context);
    const auto* collator = static_cast<const TextCollator*>(sqlite3_user_data(context));
    sqlitefunctions::resultText(context, collator->searchKey(textOf(argv[0])));
}

// brelo_search_query(pattern [, escape]): the index query that narrows "... LIKE pattern".
void searchQueryFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (sqlitefunctions::anyNull(argc, argv))
        return sqlite3_result_null(context);
    std::optional<char32_t> escape;
    if (argc == 2) {
        std::vector<char32_t> chars;
        decodeUtf8(textOf(argv[1]), &chars);
        if (chars.size() != 1)
            return sqlite3_result_error(context, "the ESCAPE of LIKE must be one character", -1);
        escape = chars.front();
    }
    const auto* collator = static_cast<const TextCollator*>(sqlite3_user_data(context));
    const std::string query = LikePattern::searchIndexQuery(textOf(argv[0]), escape, *collator);
    // The statement that asks runs only for a pattern that has such a query.
    if (query.empty())
        return sqlite3_result_error(context, "the pattern gives the search index nothing", -1);
    sqlitefunctions::resultText(context, query);
}

} // namespace

void registerSqlServerText(sqlite3* db)
{
    auto* collator = new TextCollator();
    if (sqlite3_create_collation_v2(db, kTextCollation, SQLITE_UTF8, collator, collate,
                                    destroyCollator) != SQLITE_OK) {
        // sqlite3_create_collation_v2() does not call the destructor when it fails, so the
        // collator is deleted here. After success the connection owns it, and a later error must
        // not delete it.
        delete collator;
        throw std::runtime_error(std::string("cannot register the text collation: ") +
                                 sqlite3_errmsg(db));
    }
    // The two like entries replace SQLite's own, so the LIKE operator runs likeFunction().
    sqlitefunctions::registerFunctions(
        db, collator,
        {
            {"like", 2, likeFunction},
            {"like", 3, likeFunction},
            {"upper", 1,
             [](sqlite3_context* c, int, sqlite3_value** v) { caseFunction(c, v[0], true); }},
            {"lower", 1,
             [](sqlite3_context* c, int, sqlite3_value** v) { caseFunction(c, v[0], false); }},
            {"len", 1, lenFunction},
            {"brelo_search_key", 1, searchKeyFunction},
            {"brelo_search_query", 1, searchQueryFunction},
            {"brelo_search_query", 2, searchQueryFunction},
        });
    // Shares the collator without owning it, so this comes after the collation, which keeps it
    // alive.
    registerSqlServerFunctions(db, collator);
    registerExactSumFunctions(db);
}

} // namespace brelo::server
