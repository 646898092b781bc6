#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

// Named values of one list item, in the order they were set.
using NamedValues = QList<QPair<QString, QString>>;

// The item's value for a name (compared ignoring case), or an empty text.
QString namedValue(const NamedValues& values, const QString& name);

// Replaces every "<#NAME>" in the template by the value of NAME, or by nothing
// when there is none. Inserted values are not searched for placeholders again.
QString fillTemplate(const QString& itemTemplate, const NamedValues& values);

// The colour of a markup colour name: the "gc" names (ignoring case), "#rrggbb"
// or a plain colour name; an invalid colour for anything else.
QColor miniHtmlColor(const QString& name);

// Turns the small markup of list items into Qt rich text for QTextDocument.
// Known: <b> <i> <br/> <font size=".." color=".." face=".."> with their closing
// tags, and <//>, which closes the tag opened last. Font sizes are points.
// Unknown tags are dropped; a stray '<' stays as text; spaces are kept as
// written. Open tags are closed at the end.
QString miniHtmlToRichText(const QString& markup);
