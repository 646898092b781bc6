/*
 * Turns movements into table inserts, sends them as one save and writes the returned IDs back into
 * the objects. A save first takes ownership, then rejects movements already saved, builds the
 * inserts and calls the connection. The manager tracks what it owns separately from what it has
 * saved, so a movement whose save failed can be handed over again.
 */
#include "remote/movementmanager.h"

#include "common/errors.h"

#include <limits>

namespace {

EntityInsert insertOf(const TArtikelRegalplatzBewegungen& movement)
{
    const MovementMapping& mapping = TArtikelRegalplatzBewegungen::mapping();
    EntityInsert insert;
    insert.table = mapping.table;
    for (const MovementColumn& column : mapping.columns) {
        if (column.noInsert)
            continue;
        // An invalid value stops the save only in a required column; in others it is passed on and
        // goes out as JSON null.
        const QVariant value = column.read(movement);
        if (column.required && !value.isValid())
            throw RemoteError(
                QStringLiteral("Die Bewegung hat keinen Wert für „%1“").arg(column.property));
        insert.values.append({column.column, value});
    }
    return insert;
}

} // namespace

MovementManager::MovementManager(std::shared_ptr<RemoteConnection> connection)
    : m_connection(std::move(connection))
{
}

MovementManager::~MovementManager()
{
    qDeleteAll(m_movements);
}

void MovementManager::take(TArtikelRegalplatzBewegungen* movement)
{
    // A retry hands over the same pointer again; a second entry in the list would be deleted twice
    // by the destructor.
    if (!m_owned.contains(movement)) {
        m_owned.insert(movement);
        m_movements.append(movement);
    }
}

void MovementManager::Save(TArtikelRegalplatzBewegungen* movement)
{
    SaveAll({movement});
}

void MovementManager::SaveAll(const QList<TArtikelRegalplatzBewegungen*>& movements)
{
    SaveAll(movements, {});
}

void MovementManager::SaveAll(const QList<TArtikelRegalplatzBewegungen*>& movements,
                              const QList<StockRequirement>& requirements,
                              const QString& bookingKey)
{
    QList<TArtikelRegalplatzBewegungen*> batch;
    for (TArtikelRegalplatzBewegungen* movement : movements) {
        if (!movement)
            throw BreloError(QStringLiteral("Keine Bewegung zum Speichern übergeben"));
        // Ownership passes before anything can fail, so nothing handed over leaks.
        take(movement);
        // A pointer listed twice is inserted once: {a, b, a} becomes the batch {a, b}.
        if (!batch.contains(movement))
            batch.append(movement);
    }
    for (TArtikelRegalplatzBewegungen* movement : batch) {
        // A second insert of the same object would write a second row.
        if (m_saved.contains(movement))
            throw RemoteError(
                QStringLiteral("Die Bewegung %1 ist bereits gespeichert").arg(movement->ID()));
    }
    // Tested before the connection, so an empty list succeeds even without one.
    if (batch.isEmpty())
        return;
    if (!m_connection)
        throw RemoteError(noManagerText());

    QList<EntityInsert> inserts;
    inserts.reserve(batch.size());
    for (const TArtikelRegalplatzBewegungen* movement : batch)
        inserts.append(insertOf(*movement));

    // The IDs come back in insert order, and save() throws unless there is one per insert, so
    // index i fits both lists.
    const QList<qint64> ids = m_connection->save(inserts, requirements, bookingKey);
    // All IDs are checked against the 32-bit range before the first is assigned, so a bad one
    // leaves every movement's ID unchanged.
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const qint64 id = ids.at(i);
        if (id < std::numeric_limits<qint32>::min() || id > std::numeric_limits<qint32>::max())
            throw RemoteError(
                QStringLiteral("Der Server hat eine ungültige Kennung vergeben: %1").arg(id));
    }
    for (qsizetype i = 0; i < batch.size(); ++i) {
        batch.at(i)->setID(qint32(ids.at(i)));
        m_saved.insert(batch.at(i));
    }
}

std::shared_ptr<RemoteConnection>
makeSavingConnection(const QString& address, const QString& userName, const QString& password)
{
    // Nothing is sent here; the connection's save() connects on first use.
    auto connection = std::make_shared<RemoteConnection>();
    connection->setServerAddress(address);
    connection->setPassword(password);
    connection->setUserName(userName);
    return connection;
}

QString noManagerText()
{
    return QStringLiteral("Keine Verbindung zum Server: bitte die Einstellungen prüfen");
}

void saveMovements(MovementManager* manager, const QList<TArtikelRegalplatzBewegungen*>& movements,
                   const QList<StockRequirement>& requirements, const QString& bookingKey)
{
    if (!manager) {
        // The set removes repeated pointers, so each movement is deleted once.
        const QSet<TArtikelRegalplatzBewegungen*> unique(movements.cbegin(), movements.cend());
        qDeleteAll(unique);
        throw RemoteError(noManagerText());
    }
    manager->SaveAll(movements, requirements, bookingKey);
}
