/*
 * Turns the inputs of a booking view into shelf movements and has them saved. The three booking
 * functions share one path: the checks run first and the first failure returns its message, then
 * the attempt supplies key and date, then saveMovements() sends the rows. attempt.confirmed()
 * comes last, so a save that raises or is turned down for lack of stock keeps its key for a repeat
 * with the same inputs. Rows that take stock off carry Eingang 2 and the negated quantity, rows
 * that put it on carry 1 and the quantity as entered.
 */
#include "booking/bookings.h"

#include "booking/quantityedit.h"
#include "common/errors.h"
#include "common/text.h"
#include "remote/artikelregalplatzbewegungen.h"
#include "remote/movementmanager.h"
#include "remote/tdm2.h"

namespace {

const QString kArtikelNichtGewaehlt = QStringLiteral("Artikel wurde nicht gewählt");
const QString kMengeUnplausibel = QStringLiteral("Mengenangabe fehlt oder unplausibel");
const QString kRegalplatzFehlt = QStringLiteral("Angabe zum Regalplatz fehlt");
const QString kLagerFehlt = QStringLiteral("Angabe zum Lager fehlt");
const QString kRegalplatzUnbekannt = QStringLiteral("Dieser Regalplatz existiert nicht");
// Stands as the Nummerkomplett of both rows of a relocation, where the other bookings put the
// receipt or order number.
const QString kUmlagerung = QStringLiteral("Umlagerung");

// Opens an existence check with one parameter and returns its record count;
// the dataset is closed again either way.
int countOf(RemoteDataset& check, const QString& param, const QString& value)
{
    // The parameter is set while the dataset is closed, so that the open below runs with this
    // value and not with the one of an earlier check.
    check.close();
    check.setParam(param, value);
    check.open();
    const int count = check.recordCount();
    check.close();
    return count;
}

// Nothing here ties the sign of menge to eingang; the caller must pass both to match. A removal of
// 5 comes in as eingang 2 and menge -5.
TArtikelRegalplatzBewegungen* newMovement(const QDateTime& moment, const QString& artikel,
                                          const QString& lager, const QString& regalplatz,
                                          const QString& nummer, const QString& benutzer,
                                          int eingang, double menge)
{
    auto* movement = new TArtikelRegalplatzBewegungen;
    movement->setDatumUhrzeit(moment);
    movement->setArtikelnummer(artikel);
    movement->setLager(lager);
    movement->setRegalplatz(regalplatz);
    movement->setNummerkomplett(nummer);
    movement->setBenutzer(benutzer);
    movement->setEingang(eingang);
    movement->setMenge(menge);
    return movement;
}

} // namespace

QString overdrawText()
{
    return QStringLiteral("Sie versuchen mehr als den Bestand zu entnehmen");
}

QString bookPutAway(const PutAwayInput& input, TDM2& dm, MovementManager* manager,
                    const QString& benutzer, PutAwayAttempt& attempt)
{
    if (input.artikel.isEmpty())
        return kArtikelNichtGewaehlt;
    const qint64 menge = leadingWholeNumber(input.menge);
    // Only 0 is refused here, whereas removal and relocation refuse everything below 1.
    if (menge == 0)
        return QStringLiteral("Mengenangabe fehlt");
    if (countOf(dm.xdsCheckArtikelnummer, QStringLiteral("PArtikelnummer"), input.artikel) < 1)
        return QStringLiteral("Artikel existiert nicht");
    if (input.regalplatz.isEmpty())
        return kRegalplatzFehlt;
    if (!dm.XDSRegalplaetze.locate(QStringLiteral("Regalplatz"), input.regalplatz))
        return kRegalplatzUnbekannt;
    // With a single warehouse the text is not checked and goes into the row as it stands. The view
    // matches this: it enables the warehouse field only from two warehouses on.
    if (dm.XDSLager.recordCount() > 1 && !dm.XDSLager.locate(QStringLiteral("Lager"), input.lager))
        return kLagerFehlt;
    // The receipt is optional. When given it must match exactly one record, so a number found
    // twice is refused like one not found.
    if (!input.wareneingang.isEmpty() &&
        countOf(dm.xdscheckWareneingang, QStringLiteral("PNummerkomplett"), input.wareneingang) !=
            1)
        return QStringLiteral("Dieser Wareneingang existiert nicht");

    // Must come before attempt.moment() is read, since keyFor() also sets the moment when it makes
    // a new key. It is a statement of its own because C++ does not fix the order in which call
    // arguments are evaluated.
    const QString key = attempt.keyFor(input, benutzer);
    saveMovements(manager,
                  {newMovement(attempt.moment(), input.artikel, input.lager, input.regalplatz,
                               input.wareneingang, benutzer, 1, double(menge))},
                  {}, key);
    // Reached only when saveMovements() did not raise; otherwise the key stays for the next try.
    attempt.confirmed();
    return QString();
}

QString bookRemoval(const RemovalInput& input, TDM2& dm, MovementManager* manager,
                    const QString& benutzer, RemovalAttempt& attempt)
{
    if (input.artikel.isEmpty())
        return kArtikelNichtGewaehlt;
    const qint64 menge = leadingWholeNumber(input.menge);
    if (menge <= 0)
        return kMengeUnplausibel;
    if (input.regalplatz.isEmpty())
        return kRegalplatzFehlt;
    if (input.lager.isEmpty())
        return kLagerFehlt;
    // The requirement and the row must name the same article, so both use this trimmed text. The
    // attempt compares the inputs untrimmed.
    const QString artikel = trimBlanks(input.artikel);
    // The order is optional too, but here one match or more will do.
    if (!input.auftrag.isEmpty() &&
        countOf(dm.XDScheckauftrag, QStringLiteral("PNummerkomplett"), input.auftrag) < 1)
        return QStringLiteral("Dieser Auftrag existiert nicht");
    // Compares with the stock figure the view passed in, which may be out of date. If 8 are asked
    // for and the view says 10, this check passes even when another client has left only 5; the
    // requirement below covers that case.
    if (menge > leadingWholeNumber(input.bestand))
        return overdrawText();

    // The server checks again, inside the write, that the shelf location still holds it.
    const StockRequirement requirement{artikel, input.lager, input.regalplatz, double(menge)};
    const QString key = attempt.keyFor(input, benutzer);
    try {
        saveMovements(manager,
                      {newMovement(attempt.moment(), artikel, input.lager, input.regalplatz,
                                   trimBlanks(input.auftrag), benutzer, 2, -double(menge))},
                      {requirement}, key);
    } catch (const InsufficientStockError&) {
        // Nothing was confirmed, so the key stays with these inputs; a changed quantity gets a new
        // one.
        return overdrawText();
    }
    attempt.confirmed();
    return QString();
}

QString bookRelocation(const RelocationInput& input, TDM2& dm, MovementManager* manager,
                       const QString& benutzer, RelocationAttempt& attempt)
{
    if (input.artikel.isEmpty())
        return kArtikelNichtGewaehlt;
    const qint64 menge = leadingWholeNumber(input.menge);
    if (menge <= 0)
        return kMengeUnplausibel;
    if (input.ziel.isEmpty())
        return QStringLiteral("Angabe zum Ziel-Regalplatz fehlt");
    // The target field keeps its text, so a scan may have been appended to the last target.
    const QString ziel = trimBlanks(input.ziel);
    if (!dm.XDSRegalplaetze.locate(QStringLiteral("Regalplatz"), ziel))
        return kRegalplatzUnbekannt;
    if (input.regalplatz.isEmpty())
        return kRegalplatzFehlt;
    if (input.lager.isEmpty())
        return kLagerFehlt;
    if (menge > leadingWholeNumber(input.bestand))
        return overdrawText();

    const QString key = attempt.keyFor(input, benutzer);
    // The rows take the article from the current stock row; input.artikel is only tested for being
    // filled. Moving 4 pieces writes -4 at the source and +4 at the target.
    TArtikelRegalplatzBewegungen* off =
        newMovement(attempt.moment(), input.rowArtikelnummer, input.lager, input.regalplatz,
                    kUmlagerung, benutzer, 2, -double(menge));
    TArtikelRegalplatzBewegungen* onto =
        newMovement(attempt.moment(), input.rowArtikelnummer, input.rowLager, ziel, kUmlagerung,
                    benutzer, 1, double(menge));
    // Names the same article, warehouse and shelf location as the row that takes stock off, the
    // only place that loses any.
    const StockRequirement requirement{input.rowArtikelnummer, input.lager, input.regalplatz,
                                       double(menge)};
    try {
        saveMovements(manager, {off, onto}, {requirement}, key);
    } catch (const InsufficientStockError&) {
        return overdrawText();
    }
    attempt.confirmed();
    return QString();
}
