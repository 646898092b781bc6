/*
 * Adds decimal quantities without rounding and offers the arithmetic to SQL as two scalar
 * functions and an aggregate. A sum is a sign and a magnitude in limbs of nine decimal digits,
 * with the point on a limb boundary. Both add overloads reduce a quantity to integer digits and a
 * power of ten, which addDecimal aligns with the stored limbs. Changes end in normalize(), and
 * text() relies on the form it leaves. The scalar functions take their sum as text, while the
 * aggregate holds its sum in SQLite's aggregate context until the final call.
 */
#include "exactsum.h"

#include "functionsupport.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace brelo::server {

namespace {

// A limb holds 0 to 999999999, so two limbs and a carry make at most 1999999999, which fits in 32
// bits.
constexpr uint32_t kBase = 1000000000;
constexpr uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

uint32_t limbAt(const std::vector<uint32_t>& limbs, size_t i)
{
    return i < limbs.size() ? limbs[i] : 0;
}

// The highest limb that differs decides. Both numbers must have equally many limbs after the
// point, which addDecimal arranges first.
int compareMagnitudes(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    for (size_t i = std::max(a.size(), b.size()); i-- > 0;) {
        if (limbAt(a, i) != limbAt(b, i))
            return limbAt(a, i) < limbAt(b, i) ? -1 : 1;
    }
    return 0;
}

void addMagnitude(std::vector<uint32_t>& to, const std::vector<uint32_t>& other)
{
    // One limb more than the longer number takes the last carry; if none comes it stays zero and
    // normalize() drops it.
    to.resize(std::max(to.size(), other.size()) + 1, 0);
    uint32_t carry = 0;
    for (size_t i = 0; i < to.size(); ++i) {
        const uint32_t sum = to[i] + limbAt(other, i) + carry;
        carry = sum >= kBase ? 1 : 0;
        to[i] = sum - carry * kBase;
    }
}

// `from` -= `other`, where `from` is the larger.
void subtractMagnitude(std::vector<uint32_t>& from, const std::vector<uint32_t>& other)
{
    int64_t borrow = 0;
    for (size_t i = 0; i < from.size(); ++i) {
        // Signed 64 bits, since the difference can fall below zero: 0 - 1 gives limb 999999999 and
        // a borrow of 1. A borrow out of the top limb would be lost, hence the condition on
        // `from`.
        int64_t difference = int64_t(from[i]) - limbAt(other, i) - borrow;
        borrow = difference < 0 ? 1 : 0;
        from[i] = static_cast<uint32_t>(difference + borrow * kBase);
    }
}

// Writes leading zeros too, so 5 becomes "000000005".
void appendLimb(std::string& out, uint32_t limb)
{
    char digits[9];
    for (int i = 8; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + limb % 10);
        limb /= 10;
    }
    out.append(digits, sizeof digits);
}

// The limbs of a run of digits, least significant first, the run as long as a whole number of
// limbs.
void readLimbs(std::string_view digits, std::vector<uint32_t>& limbs)
{
    // Cuts from the right: "1234567890" gives 234567890, then 1.
    for (size_t end = digits.size(); end > 0;) {
        const size_t start = end >= 9 ? end - 9 : 0;
        uint32_t limb = 0;
        for (size_t i = start; i < end; ++i)
            limb = limb * 10 + static_cast<uint32_t>(digits[i] - '0');
        limbs.push_back(limb);
        end = start;
    }
}

// An empty run is refused, so fromText rejects "", "-", ".5" and "12.".
bool allDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::optional<ExactSum> ExactSum::fromText(std::string_view text)
{
    ExactSum sum;
    if (!text.empty() && text.front() == '-') {
        sum.m_negative = true;
        text.remove_prefix(1);
    }
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    std::string fraction;
    if (point != std::string_view::npos) {
        fraction = std::string(text.substr(point + 1));
        if (!allDigits(fraction))
            return std::nullopt;
        // Zeros on the right keep each digit's place: "3" becomes "300000000", where an unpadded
        // limb of 3 would mean 0.000000003.
        fraction.append((9 - fraction.size() % 9) % 9, '0');
    }
    if (!allDigits(whole))
        return std::nullopt;
    // The fraction is read first because the lowest limbs come first; its limb count then fixes
    // the point.
    readLimbs(fraction, sum.m_limbs);
    sum.m_fractionLimbs = sum.m_limbs.size();
    readLimbs(whole, sum.m_limbs);
    sum.normalize();
    return sum;
}

bool ExactSum::add(double quantity)
{
    if (!std::isfinite(quantity))
        return false;
    // The shortest digits that read back as the quantity, as "d.ddde±x".
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, quantity, std::chars_format::scientific);
    const std::string_view form(text, static_cast<size_t>(written.ptr - text));
    const size_t e = form.find('e');
    // 0.25 is written "2.5e-01": digits 25, count 2, exponent -1, hence 25 × 10^-2. The shortest
    // form has at most 17 digits, which fit in 64 bits.
    uint64_t digits = 0;
    int count = 0;
    for (const char c : form.substr(0, e)) {
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + static_cast<uint64_t>(c - '0');
            ++count;
        }
    }
    const int exponent = std::atoi(std::string(form.substr(e + 1)).c_str());
    addDecimal(form.front() == '-', digits, exponent - (count - 1));
    return true;
}

void ExactSum::add(int64_t quantity)
{
    // Negating the smallest int64_t directly would overflow, so one is added before the negation
    // and again afterwards, unsigned.
    const uint64_t magnitude =
        quantity < 0 ? uint64_t(-(quantity + 1)) + 1 : static_cast<uint64_t>(quantity);
    addDecimal(quantity < 0, magnitude, 0);
}

void ExactSum::addDecimal(bool negative, uint64_t digits, int exponent)
{
    if (digits == 0)
        return;
    // digits × 10^exponent as limbs with `fraction` of them after the point.
    const size_t fraction = exponent < 0 ? (static_cast<size_t>(-exponent) + 8) / 9 : 0;
    // The power of ten left once the point sits on a limb boundary, never negative. For 25 ×
    // 10^-2, fraction is 1 and shift 7, giving the limb 250000000; for exponent 20, two zero limbs
    // and a factor of 100.
    const size_t shift = static_cast<size_t>(exponent + 9 * static_cast<int>(fraction));
    std::vector<uint32_t> addend(shift / 9, 0);
    // The product can reach about 1.8 × 10^27, beyond 64 bits.
    unsigned __int128 scaled = static_cast<unsigned __int128>(digits) * kPowersOfTen[shift % 9];
    while (scaled != 0) {
        addend.push_back(static_cast<uint32_t>(scaled % kBase));
        scaled /= kBase;
    }
    // The number with fewer limbs after the point gets zeros at its low end, so equal indexes have
    // equal weight below.
    if (fraction > m_fractionLimbs) {
        m_limbs.insert(m_limbs.begin(), fraction - m_fractionLimbs, 0);
        m_fractionLimbs = fraction;
    } else {
        addend.insert(addend.begin(), m_fractionLimbs - fraction, 0);
    }
    // Equal signs add. Otherwise the smaller magnitude is taken from the larger, whose sign the
    // result keeps.
    if (m_limbs.empty() || negative == m_negative) {
        m_negative = negative;
        addMagnitude(m_limbs, addend);
    } else if (compareMagnitudes(m_limbs, addend) >= 0) {
        subtractMagnitude(m_limbs, addend);
    } else {
        subtractMagnitude(addend, m_limbs);
        m_limbs = std::move(addend);
        m_negative = negative;
    }
    normalize();
}

// Gives each value one form: no zero limb at the top or at the end of the fraction, and zero
// without limbs or sign. Fewer limbs may be stored than m_fractionLimbs says: 10^-18 is the single
// limb 1 with m_fractionLimbs 2.
void ExactSum::normalize()
{
    while (!m_limbs.empty() && m_limbs.back() == 0)
        m_limbs.pop_back();
    size_t zeros = 0;
    while (zeros < m_fractionLimbs && zeros < m_limbs.size() && m_limbs[zeros] == 0)
        ++zeros;
    m_limbs.erase(m_limbs.begin(), m_limbs.begin() + static_cast<long>(zeros));
    m_fractionLimbs -= zeros;
    if (m_limbs.empty()) {
        m_fractionLimbs = 0;
        m_negative = false;
    }
}

std::string ExactSum::text() const
{
    if (m_limbs.empty())
        return "0";
    std::string out = m_negative ? "-" : "";
    if (m_limbs.size() > m_fractionLimbs) {
        out += std::to_string(m_limbs.back());
        for (size_t i = m_limbs.size() - 1; i-- > m_fractionLimbs;)
            appendLimb(out, m_limbs[i]);
    } else {
        out += '0';
    }
    if (m_fractionLimbs > 0) {
        out += '.';
        // Zero limbs just after the point may not be stored, so limbAt supplies them. The lowest
        // limb is not zero, so the trimming below stops before the point.
        for (size_t i = m_fractionLimbs; i-- > 0;)
            appendLimb(out, limbAt(m_limbs, i));
        out.erase(out.find_last_not_of('0') + 1);
    }
    return out;
}

std::optional<double> ExactSum::value() const
{
    const std::string written = text();
    errno = 0;
    // glibc reads any number of digits and rounds once, to the nearest double.
    const double result = std::strtod(written.c_str(), nullptr);
    // ERANGE can also mean a result too close to zero; that one is returned as it is.
    if (errno == ERANGE && std::isinf(result))
        return std::nullopt;
    return result;
}

namespace {

using sqlitefunctions::resultError;
using sqlitefunctions::resultText;

const char kNoNumber[] = "Menge is not a number";
const char kNotFinite[] = "Menge is not a finite number";

// Adds a quantity; false, with the function's error given, when it is none.
bool addQuantity(sqlite3_context* context, ExactSum& sum, sqlite3_value* quantity)
{
    switch (sqlite3_value_type(quantity)) {
    case SQLITE_INTEGER:
        sum.add(static_cast<int64_t>(sqlite3_value_int64(quantity)));
        return true;
    case SQLITE_FLOAT:
        if (sum.add(sqlite3_value_double(quantity)))
            return true;
        resultError(context, kNotFinite);
        return false;
    // NULL, blobs and text land here, even text that looks like a number.
    default:
        resultError(context, kNoNumber);
        return false;
    }
}

std::optional<ExactSum> sumOf(sqlite3_context* context, sqlite3_value* value)
{
    std::optional<ExactSum> sum;
    if (sqlite3_value_type(value) == SQLITE_TEXT)
        sum = ExactSum::fromText(sqlitefunctions::textOf(value));
    if (!sum)
        resultError(context, "the stock holds a sum that is no decimal");
    return sum;
}

void exactAdd(sqlite3_context* context, int, sqlite3_value** argv)
{
    std::optional<ExactSum> sum = sumOf(context, argv[0]);
    if (sum && addQuantity(context, *sum, argv[1]))
        resultText(context, sum->text());
}

void exactValue(sqlite3_context* context, int, sqlite3_value** argv)
{
    const std::optional<ExactSum> sum = sumOf(context, argv[0]);
    if (!sum)
        return;
    if (const std::optional<double> value = sum->value())
        return sqlite3_result_double(context, *value);
    resultError(context, "the stock's sum of Menge is beyond the range of FLOAT");
}

// SQLite hands this out as zeroed bytes and runs no constructor or destructor, so the sum is a
// pointer that totalStep fills and totalFinal deletes.
struct TotalState
{
    ExactSum* sum;
    bool failed;
};

void totalStep(sqlite3_context* context, int, sqlite3_value** argv)
{
    auto* state = static_cast<TotalState*>(sqlite3_aggregate_context(context, sizeof(TotalState)));
    if (!state)
        return sqlite3_result_error_nomem(context);
    if (state->failed)
        return;
    if (!state->sum)
        state->sum = new ExactSum();
    state->failed = !addQuantity(context, *state->sum, argv[0]);
}

// Also when the statement stops early: SQLite finalizes every aggregate it began.
void totalFinal(sqlite3_context* context)
{
    // Size 0 allocates nothing: the state is null when no row was stepped, and the total is "0".
    auto* state = static_cast<TotalState*>(sqlite3_aggregate_context(context, 0));
    ExactSum* sum = state ? state->sum : nullptr;
    // After a failed step no result is set, which leaves the step's error in place.
    if (!state || !state->failed)
        resultText(context, sum ? sum->text() : std::string("0"));
    delete sum;
}

} // namespace

void registerExactSumFunctions(sqlite3* db)
{
    sqlitefunctions::registerFunctions(
        db, nullptr, {{"brelo_exact_add", 2, exactAdd}, {"brelo_exact_value", 1, exactValue}});
    // An Entry carries a single function pointer, but an aggregate needs a step and a final
    // function, so this one is registered directly.
    if (sqlite3_create_function_v2(db, "brelo_exact_total", 1,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   nullptr, totalStep, totalFinal, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot register brelo_exact_total: ") +
                                 sqlite3_errmsg(db));
}

} // namespace brelo::server
