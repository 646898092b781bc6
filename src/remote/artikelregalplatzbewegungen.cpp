/*
 * Describes how a movement maps to its database table: the table name, the key, and for each
 * column its limits and a function that reads the value out of a movement as a QVariant. The
 * description is built once from the list in makeMapping, and mapping() hands the same constant
 * object to its callers.
 */
#include "remote/artikelregalplatzbewegungen.h"

namespace {

QVariant nullableValue(const NullableText& text)
{
    // A valid QVariant holding even an empty text travels as a text, never as null.
    return text.hasValue() ? QVariant(text.value()) : QVariant();
}

MovementColumn column(const char* name, bool required, int length,
                      QVariant (*read)(const TArtikelRegalplatzBewegungen&))
{
    // Property and column share one name here. The reader is a plain function pointer, so the
    // lambdas passed in must not capture anything.
    MovementColumn result;
    result.property = QString::fromLatin1(name);
    result.column = result.property;
    result.required = required;
    result.length = length;
    result.read = read;
    return result;
}

MovementMapping makeMapping()
{
    using Movement = TArtikelRegalplatzBewegungen;
    MovementMapping mapping;
    mapping.table = QStringLiteral("ArtikelRegalplatzBewegungen");
    mapping.identifier = QStringLiteral("ID");

    MovementColumn id = column("ID", true, 0, [](const Movement& m) { return QVariant(m.ID()); });
    // ID is built ahead of the list because it alone carries these two flags.
    id.noInsert = true;
    id.noUpdate = true;
    mapping.columns = {
        id,
        column("DatumUhrzeit", true, 0,
               [](const Movement& m) {
                   // An invalid QDateTime wrapped in a QVariant would still be a valid QVariant,
                   // so it is turned into an empty one.
                   return m.DatumUhrzeit().isValid() ? QVariant(m.DatumUhrzeit()) : QVariant();
               }),
        column("Artikelnummer", true, 25,
               [](const Movement& m) { return QVariant(m.Artikelnummer()); }),
        column("Lager", true, 50, [](const Movement& m) { return QVariant(m.Lager()); }),
        column("Regalplatz", true, 20, [](const Movement& m) { return QVariant(m.Regalplatz()); }),
        column("Nummerkomplett", false, 10,
               [](const Movement& m) { return nullableValue(m.Nummerkomplett()); }),
        column("Benutzer", false, 50,
               [](const Movement& m) { return nullableValue(m.Benutzer()); }),
        column("Eingang", true, 0, [](const Movement& m) { return QVariant(m.Eingang()); }),
        column("Menge", true, 0, [](const Movement& m) { return QVariant(m.Menge()); }),
    };
    return mapping;
}

} // namespace

const MovementMapping& TArtikelRegalplatzBewegungen::mapping()
{
    // Built on the first call; the reference stays good until the program ends.
    static const MovementMapping instance = makeMapping();
    return instance;
}
