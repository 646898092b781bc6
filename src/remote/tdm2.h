#pragma once

#include "remote/remoteconnection.h"
#include "remote/remotedataset.h"

#include <QList>
#include <QString>

// The query catalogue: the one connection to the warehouse server and every
// statement the views run, each under its own name. Lives for the whole run.
class TDM2
{
public:
    TDM2();
    TDM2(const TDM2&) = delete;
    TDM2& operator=(const TDM2&) = delete;

    // Declared first: every dataset below runs over it.
    RemoteConnection RemoteDBDatabase1;

    // Master data
    RemoteDataset XDSRegalplaetze;
    RemoteDataset XDSLager;
    RemoteDataset XDSPersonal;
    // Search while typing
    RemoteDataset XDSArtikelsuche;
    RemoteDataset XDSSucheWareneingang;
    RemoteDataset xdsSucheAuftrag;
    // Existence checks
    RemoteDataset xdsCheckArtikelnummer;
    RemoteDataset xdscheckWareneingang;
    RemoteDataset XDScheckauftrag;
    // Login
    RemoteDataset xdsCheckAnmeldung;
    // Stock
    RemoteDataset XDSBA;
    RemoteDataset XDSBestandRegal;
    RemoteDataset xdsBestand;
    RemoteDataset xdsBestandNachRegal;
    // Movements
    RemoteDataset XDSLetzteBewegungen;
    RemoteDataset XDSAlleBewegungen;
    // Statements without result; XDSLoeschung gets its statement at run time.
    RemoteDataset xdsUpdateArtikelueberschrift;
    RemoteDataset XDSLoeschung;

    // Every dataset in the order above.
    QList<RemoteDataset*> datasets();
    // The dataset of that name (exact spelling), or nullptr.
    RemoteDataset* dataset(const QString& name);
};
