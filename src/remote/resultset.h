#pragma once

#include "remote/fieldkind.h"

#include <QList>
#include <QString>
#include <QVariant>

struct ResultColumn
{
    QString name;
    FieldKind kind = FieldKind::Memo;
    int size = 0; // declared length of a text column, 0 otherwise
};

// The values of an answer row by row, copied out of it (ColumnarResult::toRows) for callers that
// want plain values. Values are QString (text, memo), qint64 (int16, int32, identity), double,
// QDateTime (local), bool, or an invalid QVariant for null.
struct ResultSet
{
    QList<ResultColumn> columns;
    QList<QList<QVariant>> rows;
};
