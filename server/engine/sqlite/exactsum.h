#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace brelo::server {

// A sum of quantities kept exactly, for the stock table (sqlitederived.h). Each quantity counts
// as the shortest decimal that reads back as its double, the number the client sent (the double
// nearest 0.1 counts as 0.1), and those decimals are added without rounding, so 0.1 + 0.2 - 0.3
// is 0 and taking a movement out again leaves no rest. value() rounds the sum once to the nearest
// double. Every finite double can be added: the sum grows to as many digits as its quantities
// need (a few for quantities of a warehouse, some 650 at most).
class ExactSum
{
public:
    // The sum that text() wrote: "[-]digits[.digits]"; nothing for any other text.
    static std::optional<ExactSum> fromText(std::string_view text);

    // False, and nothing added, when the quantity is not finite.
    bool add(double quantity);
    void add(int64_t quantity);

    // "0", "12", "-0.3", "1000000000000000.1": no exponent, no trailing zeros after the point.
    std::string text() const;
    // The sum rounded once to the nearest double (halves to even); nothing when it is beyond the
    // range of a double.
    std::optional<double> value() const;

private:
    // Adds `digits` × 10^`exponent`, negated when `negative`.
    void addDecimal(bool negative, uint64_t digits, int exponent);
    void normalize();

    bool m_negative = false;
    // The magnitude in base 10^9, least significant first; the lowest m_fractionLimbs of them
    // are after the point.
    std::vector<uint32_t> m_limbs;
    size_t m_fractionLimbs = 0;
};

// Registers on a connection what the stock table's triggers and its filling use:
// brelo_exact_add(sum, quantity) (the text of sum + quantity), brelo_exact_value(sum) (the
// double) and the aggregate brelo_exact_total(quantity) (the text of the quantities' sum). A
// quantity that is no finite number, a sum beyond the range of a double and a text that is no
// sum are errors. Throws std::runtime_error.
void registerExactSumFunctions(sqlite3* db);

} // namespace brelo::server
