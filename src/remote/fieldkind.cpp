/*
 * Translates column kinds to wire names and back by searching one shared table, so both directions
 * agree.
 */
#include "remote/fieldkind.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<FieldKind, const char*>, 8> kKindNames = {{
    {FieldKind::Text, "text"},
    {FieldKind::Memo, "memo"},
    {FieldKind::Int16, "int16"},
    {FieldKind::Int32, "int32"},
    {FieldKind::Identity, "identity"},
    {FieldKind::Double, "double"},
    {FieldKind::DateTime, "datetime"},
    {FieldKind::Boolean, "boolean"},
}};

} // namespace

QString kindName(FieldKind kind)
{
    for (const auto& [k, name] : kKindNames) {
        if (k == kind)
            return QString::fromLatin1(name);
    }
    return QString();
}

// The match is case-sensitive: "text" is found, "Text" is not. On failure *kind keeps its old
// value; a null kind only tests the name.
bool kindFromName(const QString& name, FieldKind* kind)
{
    for (const auto& [k, text] : kKindNames) {
        if (name == QLatin1String(text)) {
            if (kind)
                *kind = k;
            return true;
        }
    }
    return false;
}
