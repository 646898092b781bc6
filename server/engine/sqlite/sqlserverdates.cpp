// SQL Server's date functions on SQLite, on the stored form "YYYY-MM-DD HH:MM:SS[.zzz]".

#include "functionsupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

namespace brelo::server::sqlitefunctions {

namespace {

// A date and time as the database stores it: "YYYY-MM-DD HH:MM:SS[.zzz]".
struct DateTime
{
    // Negative for dates before 1970. The conversions below round towards the past, so they hold
    // there too.
    int64_t days = 0; // since 1970-01-01
    // Milliseconds since midnight, 0 to 86399999. DATEADD restores this range after adding, and
    // DATEDIFF relies on it when it divides by the length of an hour, minute or second.
    int64_t millis = 0;
};

// Counts years from 1 March, which puts the leap day at the very end of a year. Month and day must
// already be valid. For 1970-01-01 the year becomes 1969, that is era 4, year 369 of the era and
// day 306 of that year, so 584388 + 135080 - 719468 gives 0.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // January and February belong to the year before, as its last two months.
    y -= m <= 2;
    // Integer division truncates towards zero, so a negative year is shifted first to land in the
    // era below: -1 becomes -400 / 400 = -1 instead of 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days before the month, with March as month 0. The fraction reproduces the pattern of 31 and
    // 30 days: 155 / 5 = 31 days lie before April and 308 / 5 = 61 before May.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The leap years repeat after 400 years, which are 146097 days. 719468 is the distance from
    // 0000-03-01 to 1970-01-01.
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil, with the same March years. Day 19782 becomes 739250, that is era 5
// and day 8765 of it, then year 23 and day 365, which is month 11 from March and so 2024-02-29.
void civilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The leap days passed so far are taken out before dividing by 365. For day 8765 this gives
    // 8759 / 365 = 23; without it the result would be 24 and the leap day would slip into the next
    // year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula of daysFromCivil. Values 0 to 9 are March to December, 10 and 11
    // are January and February of the following calendar year.
    const int64_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp + (mp < 10 ? 3 : -9);
    *y = yoe + era * 400 + (*m <= 2);
}

// The month must be 1 to 12, since it indexes the table directly; callers test it first.
int64_t daysInMonth(int64_t y, int64_t m)
{
    static const int64_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Full centuries are leap years only when 400 divides them: 2000 has a 29 February, 1900 does
    // not.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Reads the stored form, and also "YYYYMMDD", for the date functions other than CAST and CONVERT,
// which go through StyledReader. The whole text must fit the form; leftovers or values out of
// range give nullopt.
std::optional<DateTime> parseDateTime(std::string_view text)
{
    text = trimmed(text);
    auto digits = [&](size_t pos, size_t count, int64_t* out) {
        // The length is tested here, so callers may ask for positions beyond the end and simply
        // get false.
        if (pos + count > text.size())
            return false;
        int64_t value = 0;
        for (size_t i = pos; i < pos + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        *out = value;
        return true;
    };
    int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    size_t pos = 0;
    // The dashes decide between the two forms. A dashed text fails the second one at its first
    // dash, and the fields a failed attempt has filled are read again.
    if (digits(0, 4, &y) && text.size() >= 10 && text[4] == '-' && digits(5, 2, &mo) &&
        text[7] == '-' && digits(8, 2, &d)) {
        pos = 10;
    } else if (digits(0, 4, &y) && digits(4, 2, &mo) && digits(6, 2, &d) &&
               (text.size() == 8 || text[8] == ' ' || text[8] == 'T')) {
        pos = 8;
    } else {
        return std::nullopt;
    }
    // The month is tested before daysInMonth uses it as an index. 1753 is the first year of SQL
    // Server's DATETIME.
    if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || y < 1753)
        return std::nullopt;
    if (pos < text.size()) {
        if (text[pos] != ' ' && text[pos] != 'T')
            return std::nullopt;
        ++pos;
        // Hours and minutes have to come together and with two digits each; the length is tested
        // before the colon is looked at.
        if (!digits(pos, 2, &h) || pos + 2 >= text.size() || text[pos + 2] != ':' ||
            !digits(pos + 3, 2, &mi))
            return std::nullopt;
        pos += 5;
        if (pos < text.size()) {
            if (text[pos] != ':' || !digits(pos + 1, 2, &s))
                return std::nullopt;
            pos += 3;
            if (pos < text.size()) {
                if (text[pos] != '.')
                    return std::nullopt;
                ++pos;
                // The first digit after the point is worth 100 ms, the next 10, then 1. Further
                // digits weigh 0 and are dropped, so ".5" is 500 ms and ".1239" is 123 ms.
                int64_t scale = 100;
                for (; pos < text.size(); ++pos) {
                    if (text[pos] < '0' || text[pos] > '9')
                        return std::nullopt;
                    ms += (text[pos] - '0') * scale;
                    scale /= 10;
                }
            }
        }
        // Tested after the fields are read, since two digits alone would let 24:00 or 10:75
        // through.
        if (h > 23 || mi > 59 || s > 59)
            return std::nullopt;
    }
    return DateTime{daysFromCivil(y, mo, d), ((h * 60 + mi) * 60 + s) * 1000 + ms};
}

std::string formatDateTime(const DateTime& value)
{
    int64_t y = 0, m = 0, d = 0;
    civilFromDays(value.days, &y, &m, &d);
    const int64_t ms = value.millis;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                  static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                  static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                  static_cast<long long>(ms / 1000 % 60));
    std::string text = buffer;
    // The fraction appears only when there is one, so whole seconds keep the short form. That form
    // is a prefix of the longer one, and a plain text comparison therefore still sorts the two in
    // order of time.
    if (ms % 1000 != 0) {
        std::snprintf(buffer, sizeof buffer, ".%03lld", static_cast<long long>(ms % 1000));
        text += buffer;
    }
    return text;
}

// On failure the SQL error is already set on the context, so callers only have to return. Numbers
// and blobs fail just like unreadable texts. NULL has to be handled before the call, otherwise it
// would end in the error too.
std::optional<DateTime> dateTimeOf(sqlite3_context* context, sqlite3_value* value)
{
    if (sqlite3_value_type(value) == SQLITE_TEXT) {
        if (auto parsed = parseDateTime(textOf(value)))
            return parsed;
    }
    resultError(context, "conversion failed when converting " + quotedForMessage(textOf(value)) +
                             " to a date and time");
    return std::nullopt;
}

// What CAST and CONVERT read as a date and time, in the styles German sites use: 120 and 23
// ISO ("YYYY-MM-DD", style 0 also "YYYYMMDD"), 104 "D.M.YYYY", 103 "D/M/YYYY", each with an
// optional time ("H:MM[:SS[.fff]]" after a blank or T), and 108 the time alone (on 1900-01-01).
// Style 0 (CAST) takes any of them. Blanks and tabs around do not count.
class StyledReader
{
public:
    // The reader keeps a view of the text, not a copy, so the text must outlive it.
    explicit StyledReader(std::string_view text) : m_text(trimmed(text)) {}

    // Tries the shapes in turn and stops at the first that fits the whole text. Ranges are checked
    // only then, so "31.02.2024" fits the dotted shape and gives nullopt without another attempt.
    // A style not named here reads nothing.
    std::optional<DateTime> read(int style)
    {
        const bool any = style == 0;
        if ((any || style == 23 || style == 120) && date('-', true))
            return result();
        if (any && compactDate())
            return result();
        if ((any || style == 104) && date('.', false))
            return result();
        // The day comes first, also under style 0: "01/02/2024" is 1 February.
        if ((any || style == 103) && date('/', false))
            return result();
        if ((any || style == 108) && timeAlone())
            return result();
        return std::nullopt;
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
    int64_t m_year = 0, m_month = 0, m_day = 0, m_hour = 0, m_minute = 0, m_second = 0,
            m_millis = 0;

    // Between `least` and `most` digits.
    bool number(size_t least, size_t most, int64_t* out)
    {
        size_t count = 0;
        int64_t value = 0;
        // Stopping at `most` digits lets fields without a separator be read one after another: in
        // "20240131" the year takes 2024 and leaves 0131 for month and day.
        while (m_pos < m_text.size() && count < most && m_text[m_pos] >= '0' &&
               m_text[m_pos] <= '9') {
            value = value * 10 + (m_text[m_pos++] - '0');
            ++count;
        }
        *out = value;
        return count >= least;
    }
    // Moves on only when the character matches, so alternatives can be tried in a row, as with the
    // blank or T before a time.
    bool symbol(char c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // The hour may have one digit, the minute and second need two: "8:05" reads, "8:5" does not.
    // Ranges are left to result().
    bool clock()
    {
        if (!number(1, 2, &m_hour) || !symbol(':') || !number(2, 2, &m_minute))
            return false;
        if (symbol(':')) {
            if (!number(2, 2, &m_second))
                return false;
            if (symbol('.')) {
                // The same weights as in parseDateTime, so digits after the third are consumed but
                // add nothing.
                int64_t scale = 100;
                while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
                    m_millis += (m_text[m_pos++] - '0') * scale;
                    scale /= 10;
                }
            }
        }
        return true;
    }
    // The time after a date, or nothing; the text must end there.
    bool timeAfter()
    {
        // At the end of the text there is nothing to read and the time stays at midnight.
        // Otherwise a blank or T must be followed by a readable time.
        if (m_pos < m_text.size() && !((symbol(' ') || symbol('T')) && clock()))
            return false;
        return m_pos == m_text.size();
    }
    // Starts again from the beginning and clears the time, because an earlier attempt may have
    // moved the position or left an hour behind. Year, month and day need no clearing, as a match
    // overwrites all three.
    bool date(char separator, bool yearFirst)
    {
        m_pos = 0;
        m_hour = m_minute = m_second = m_millis = 0;
        if (yearFirst)
            return number(4, 4, &m_year) && symbol(separator) && number(2, 2, &m_month) &&
                   symbol(separator) && number(2, 2, &m_day) && timeAfter();
        return number(1, 2, &m_day) && symbol(separator) && number(1, 2, &m_month) &&
               symbol(separator) && number(4, 4, &m_year) && timeAfter();
    }
    bool compactDate()
    {
        m_pos = 0;
        m_hour = m_minute = m_second = m_millis = 0;
        return number(4, 4, &m_year) && number(2, 2, &m_month) && number(2, 2, &m_day) &&
               timeAfter();
    }
    // SQL Server's base date stands in for the missing date, so "8:05" becomes 1900-01-01
    // 08:05:00.
    bool timeAlone()
    {
        m_pos = 0;
        m_hour = m_minute = m_second = m_millis = 0;
        m_year = 1900;
        m_month = m_day = 1;
        return clock() && m_pos == m_text.size();
    }
    std::optional<DateTime> result() const
    {
        // The month is tested before daysInMonth, which needs 1 to 12.
        if (m_month < 1 || m_month > 12 || m_day < 1 || m_day > daysInMonth(m_year, m_month) ||
            m_year < 1753 || m_hour > 23 || m_minute > 59 || m_second > 59)
            return std::nullopt;
        return DateTime{daysFromCivil(m_year, m_month, m_day),
                        ((m_hour * 60 + m_minute) * 60 + m_second) * 1000 + m_millis};
    }
};

// A date and time as CONVERT writes it in the style.
std::string styledText(const DateTime& value, int style)
{
    int64_t y = 0, m = 0, d = 0;
    civilFromDays(value.days, &y, &m, &d);
    const auto hour = static_cast<long long>(value.millis / 3600000);
    const auto minute = static_cast<long long>(value.millis / 60000 % 60);
    const auto second = static_cast<long long>(value.millis / 1000 % 60);
    char buffer[64];
    switch (style) {
    case 104:
        std::snprintf(buffer, sizeof buffer, "%02lld.%02lld.%04lld", static_cast<long long>(d),
                      static_cast<long long>(m), static_cast<long long>(y));
        break;
    case 103:
        std::snprintf(buffer, sizeof buffer, "%02lld/%02lld/%04lld", static_cast<long long>(d),
                      static_cast<long long>(m), static_cast<long long>(y));
        break;
    case 23:
        std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(y),
                      static_cast<long long>(m), static_cast<long long>(d));
        break;
    case 108:
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", hour, minute, second);
        break;
    // Also serves the styles without a layout of their own, 0 and 120 among them. Milliseconds are
    // not written.
    default:
        std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                      static_cast<long long>(y), static_cast<long long>(m),
                      static_cast<long long>(d), hour, minute, second);
        break;
    }
    return buffer;
}

// sqlserver_convert(value, type, length, style, try): CONVERT with a style, of a date and time
// to a text or of a text to a date and time.
void convertFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    // The style describes the text side of the conversion: how to read it when the target is a
    // date, how to write it when the target is a text.
    const std::string type(textOf(argv[1]));
    const int64_t length = sqlite3_value_int64(argv[2]);
    const int style = sqlite3_value_int(argv[3]);
    const bool tryOnly = sqlite3_value_int(argv[4]) != 0;
    // NULL stays NULL whatever the target type, and must leave here because the steps below treat
    // it as a failed conversion.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(context);
    if (type == "DATETIME" || type == "DATETIME2" || type == "DATE")
        return castToDateTime(context, argv[0], type, style, tryOnly);
    // The value being written is read with style 0, since the given style applies to the output. A
    // number is not taken as a date.
    const auto value = sqlite3_value_type(argv[0]) == SQLITE_TEXT
                           ? StyledReader(textOf(argv[0])).read(0)
                           : std::nullopt;
    if (!value) {
        if (tryOnly)
            return sqlite3_result_null(context);
        return resultError(context, "conversion failed when converting " +
                                        quotedForMessage(textOf(argv[0])) + " to a date and time");
    }
    std::string text = styledText(*value, style);
    // No length: 30 characters, as on SQL Server; MAX (-1): no limit.
    const size_t limit = length > 0 ? static_cast<size_t>(length) : length == 0 ? 30 : text.size();
    // Cutting is a usual way to drop the time: style 120 with length 10 leaves "2024-01-31". Bytes
    // equal characters here, as styledText writes only ASCII.
    if (text.size() > limit)
        text.resize(limit);
    // Fixed-length types are filled with blanks: style 104 in CHAR(12) gets two after
    // "31.01.2024". With MAX the limit is the text's own length, so nothing is added.
    if ((type == "NCHAR" || type == "CHAR") && text.size() < limit)
        text.resize(limit, ' ');
    resultText(context, text);
}

void getdateFunction(sqlite3_context* context, int, sqlite3_value**)
{
    // The clock is read once, so the seconds and the milliseconds belong to the same moment.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const int64_t millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    // The C library counts years from 1900 and months from 0, while daysFromCivil wants the
    // calendar's own numbers.
    const DateTime value{daysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                         ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 +
                             millis};
    resultText(context, formatDateTime(value));
}

// The date parts the translation passes, already in their long names.
enum class Part
{
    Year,
    Quarter,
    Month,
    DayOfYear,
    Day,
    Week,
    Weekday,
    Hour,
    Minute,
    Second,
    Millisecond,
    Unknown
};

// The comparison is exact, including case. Other names give Unknown, which each caller turns into
// its own error.
Part partOf(std::string_view name)
{
    static const std::pair<const char*, Part> parts[] = {{"year", Part::Year},
                                                         {"quarter", Part::Quarter},
                                                         {"month", Part::Month},
                                                         {"dayofyear", Part::DayOfYear},
                                                         {"day", Part::Day},
                                                         {"week", Part::Week},
                                                         {"weekday", Part::Weekday},
                                                         {"hour", Part::Hour},
                                                         {"minute", Part::Minute},
                                                         {"second", Part::Second},
                                                         {"millisecond", Part::Millisecond}};
    for (const auto& [text, part] : parts)
        if (name == text)
            return part;
    return Part::Unknown;
}

void dateaddFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (anyNull(3, argv))
        return sqlite3_result_null(context);
    const Part part = partOf(textOf(argv[0]));
    // SQLite would quietly read a text such as 'abc' as 0 and leave the date unchanged. A float is
    // not refused; SQLite cuts it to its whole part, so 1.9 adds 1.
    if (sqlite3_value_type(argv[1]) == SQLITE_TEXT && !parseInteger(textOf(argv[1])))
        return resultError(context, "DATEADD needs a whole number");
    const int64_t n = sqlite3_value_int64(argv[1]);
    auto value = dateTimeOf(context, argv[2]);
    if (!value)
        return;
    auto addMonths = [&](int64_t months) {
        int64_t y = 0, m = 0, d = 0;
        civilFromDays(value->days, &y, &m, &d);
        // Months are counted from year 0 with January as 0, which makes the carry into the year a
        // plain division. One month after 2024-01-31 is 24288 + 0 + 1 = 24289, that is year 2024
        // and month 2.
        const int64_t total = y * 12 + (m - 1) + months;
        y = total / 12;
        m = total % 12 + 1;
        // A day the target month lacks becomes its last day, so 2024-01-31 plus one month is
        // 2024-02-29.
        d = std::min(d, daysInMonth(y, m));
        value->days = daysFromCivil(y, m, d);
    };
    // Stays 0 for the parts from a day upwards, which change the date directly and leave the time
    // of day alone.
    int64_t millis = 0;
    switch (part) {
    case Part::Year:
        addMonths(n * 12);
        break;
    case Part::Quarter:
        addMonths(n * 3);
        break;
    case Part::Month:
        addMonths(n);
        break;
    case Part::DayOfYear:
    case Part::Day:
    // The weekday adds plain days, as on SQL Server.
    case Part::Weekday:
        value->days += n;
        break;
    case Part::Week:
        value->days += n * 7;
        break;
    case Part::Hour:
        millis = n * 3600000;
        break;
    case Part::Minute:
        millis = n * 60000;
        break;
    case Part::Second:
        millis = n * 1000;
        break;
    case Part::Millisecond:
        millis = n;
        break;
    case Part::Unknown:
        return resultError(context, "DATEADD: this date part is not supported");
    }
    // Whole days are carried into the date. 23:30 plus one hour is 88200000 ms, which is one day
    // and 1800000 ms, so 00:30 on the next day.
    int64_t total = value->millis + millis;
    value->days += total / 86400000;
    total %= 86400000;
    // The remainder is negative when the time goes back past midnight. 00:30 minus one hour leaves
    // -1800000, which becomes 84600000 on the day before, or 23:30.
    if (total < 0) {
        total += 86400000;
        value->days -= 1;
    }
    value->millis = total;
    resultText(context, formatDateTime(*value));
}

// Shared by DATEPART, DATEDIFF and the YEAR, MONTH and DAY functions.
int64_t partValue(const DateTime& value, Part part)
{
    int64_t y = 0, m = 0, d = 0;
    civilFromDays(value.days, &y, &m, &d);
    switch (part) {
    case Part::Year:
        return y;
    case Part::Quarter:
        // Months 1 to 3 give 1, 4 to 6 give 2: May is (5 - 1) / 3 + 1 = 2.
        return (m - 1) / 3 + 1;
    case Part::Month:
        return m;
    case Part::DayOfYear:
        // 1 January is day 1, so 1 March is day 61 in a leap year and 60 otherwise.
        return value.days - daysFromCivil(y, 1, 1) + 1;
    case Part::Day:
        return d;
    case Part::Hour:
        return value.millis / 3600000;
    case Part::Minute:
        return value.millis / 60000 % 60;
    case Part::Second:
        return value.millis / 1000 % 60;
    case Part::Millisecond:
        return value.millis % 1000;
    // Reached for Week, Weekday and Unknown; the callers refuse these or never ask for them.
    default:
        return 0;
    }
}

void datepartFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (anyNull(2, argv))
        return sqlite3_result_null(context);
    const Part part = partOf(textOf(argv[0]));
    // Refused before the date is read, so this message comes first even when the date is
    // unreadable as well.
    if (part == Part::Unknown || part == Part::Week || part == Part::Weekday)
        return resultError(context, "DATEPART: this date part depends on the language settings "
                                    "and is not supported");
    const auto value = dateTimeOf(context, argv[1]);
    if (value)
        sqlite3_result_int64(context, partValue(*value, part));
}

// DATEDIFF counts the boundaries of the part crossed between the two moments.
void datediffFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (anyNull(3, argv))
        return sqlite3_result_null(context);
    const Part part = partOf(textOf(argv[0]));
    // The first date is settled before the second is read, so one call reports one error. The
    // result is the second minus the first and is negative when they are in reverse order.
    const auto a = dateTimeOf(context, argv[1]);
    if (!a)
        return;
    const auto b = dateTimeOf(context, argv[2]);
    if (!b)
        return;
    int64_t result = 0;
    switch (part) {
    case Part::Year:
        // Only the year numbers count: from 2023-12-31 to 2024-01-01 is 1 year, although a single
        // day has passed.
        result = partValue(*b, Part::Year) - partValue(*a, Part::Year);
        break;
    case Part::Quarter:
        // Quarters are numbered through the years, so the fourth of 2023 is 8096, the first of
        // 2024 is 8097 and the difference is 1.
        result = (partValue(*b, Part::Year) * 4 + partValue(*b, Part::Quarter)) -
                 (partValue(*a, Part::Year) * 4 + partValue(*a, Part::Quarter));
        break;
    case Part::Month:
        result = (partValue(*b, Part::Year) * 12 + partValue(*b, Part::Month)) -
                 (partValue(*a, Part::Year) * 12 + partValue(*a, Part::Month));
        break;
    case Part::DayOfYear:
    case Part::Day:
        result = b->days - a->days;
        break;
    case Part::Hour:
        // Each moment is cut to its full hour before subtracting, so 10:59 to 11:00 counts 1 and
        // 10:00 to 10:59 counts 0. Subtracting first would count elapsed time instead. Minutes and
        // seconds work the same way.
        result = (b->days * 24 + b->millis / 3600000) - (a->days * 24 + a->millis / 3600000);
        break;
    case Part::Minute:
        result = (b->days * 1440 + b->millis / 60000) - (a->days * 1440 + a->millis / 60000);
        break;
    case Part::Second:
        result = (b->days * 86400 + b->millis / 1000) - (a->days * 86400 + a->millis / 1000);
        break;
    case Part::Millisecond:
        result = (b->days * 86400000 + b->millis) - (a->days * 86400000 + a->millis);
        break;
    default:
        return resultError(context, "DATEDIFF: this date part depends on the language settings "
                                    "and is not supported");
    }
    sqlite3_result_int64(context, result);
}

// DATEPART with the part fixed, behind the one-argument functions. NULL gives NULL; anything else
// that is not a readable date is an error.
void datePartShortcut(sqlite3_context* context, sqlite3_value* value, Part part)
{
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return sqlite3_result_null(context);
    const auto parsed = dateTimeOf(context, value);
    if (parsed)
        sqlite3_result_int64(context, partValue(*parsed, part));
}

} // namespace

// Used by CONVERT above and by sqlserver_cast, which passes style 0. The result is a text in the
// stored form, so the other date functions can read it again.
void castToDateTime(sqlite3_context* context, sqlite3_value* value, const std::string& type,
                    int style, bool tryOnly)
{
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return sqlite3_result_null(context);
    // Only texts can be dates here; a number or a blob takes the same failure path as an
    // unreadable text.
    const auto parsed = sqlite3_value_type(value) == SQLITE_TEXT
                            ? StyledReader(textOf(value)).read(style)
                            : std::nullopt;
    if (!parsed) {
        if (tryOnly)
            return sqlite3_result_null(context);
        return resultError(context, "conversion failed when converting " +
                                        quotedForMessage(textOf(value)) + " to a date and time");
    }
    DateTime result = *parsed;
    // A DATE keeps the stored form with its time at 00:00:00, so it compares directly with a
    // DATETIME of the same day.
    if (type == "DATE")
        result.millis = 0;
    resultText(context, formatDateTime(result));
}

// The table that registration walks through. The number beside a name is its argument count, which
// the functions rely on when they index argv without a check.
std::vector<Entry> dateFunctions()
{
    return {
        {"getdate", 0, getdateFunction, false},
        {"sqlserver_convert", 5, convertFunction},
        {"sqlserver_dateadd", 3, dateaddFunction},
        {"sqlserver_datediff", 3, datediffFunction},
        {"sqlserver_datepart", 2, datepartFunction},
        {"year", 1,
         [](sqlite3_context* c, int, sqlite3_value** v) { datePartShortcut(c, v[0], Part::Year); }},
        {"month", 1,
         [](sqlite3_context* c, int, sqlite3_value** v) {
             datePartShortcut(c, v[0], Part::Month);
         }},
        {"day", 1,
         [](sqlite3_context* c, int, sqlite3_value** v) { datePartShortcut(c, v[0], Part::Day); }},
    };
}

} // namespace brelo::server::sqlitefunctions
