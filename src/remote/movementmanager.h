#pragma once

#include "remote/artikelregalplatzbewegungen.h"
#include "remote/remoteconnection.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>

// Saves stock movements over its own connection and keeps every movement
// handed to it until it is destroyed.
class MovementManager
{
public:
    explicit MovementManager(std::shared_ptr<RemoteConnection> connection);
    ~MovementManager();
    MovementManager(const MovementManager&) = delete;
    MovementManager& operator=(const MovementManager&) = delete;

    // Takes ownership, inserts the movement in a transaction of its own and
    // writes the new ID into it. A refused save throws RemoteError; the
    // movement stays owned here with its ID unchanged and no row remains.
    void Save(TArtikelRegalplatzBewegungen* movement);
    // Takes ownership of all and inserts them in one transaction, in list
    // order: either every row is written or none.
    void SaveAll(const QList<TArtikelRegalplatzBewegungen*>& movements);
    // As SaveAll; the server writes nothing and InsufficientStockError is raised
    // when a requirement does not hold at the moment of the write. With a booking key the
    // save is sent again when its answer is lost, and the server writes a key's save once
    // (see RemoteConnection::save).
    void SaveAll(const QList<TArtikelRegalplatzBewegungen*>& movements,
                 const QList<StockRequirement>& requirements,
                 const QString& bookingKey = QString());

    std::shared_ptr<RemoteConnection> connection() const { return m_connection; }
    // Movements in the manager's keeping, in the order they were handed over.
    QList<TArtikelRegalplatzBewegungen*> movements() const { return m_movements; }

private:
    void take(TArtikelRegalplatzBewegungen* movement);

    std::shared_ptr<RemoteConnection> m_connection;
    QList<TArtikelRegalplatzBewegungen*> m_movements;
    QSet<TArtikelRegalplatzBewegungen*> m_owned;
    QSet<TArtikelRegalplatzBewegungen*> m_saved;
};

// A new connection for saving, not yet connected.
std::shared_ptr<RemoteConnection>
makeSavingConnection(const QString& address, const QString& userName, const QString& password);

// The text of the error raised when a movement is to be saved but no manager exists.
QString noManagerText();

// Saves through the manager. Without one (the start-up connection failed)
// the movement is freed, nothing is written and RemoteError(noManagerText()) is raised.
void saveMovements(MovementManager* manager, const QList<TArtikelRegalplatzBewegungen*>& movements,
                   const QList<StockRequirement>& requirements = {},
                   const QString& bookingKey = QString());
