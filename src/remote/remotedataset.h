#pragma once

#include "remote/columnarresult.h"
#include "remote/fieldkind.h"
#include "remote/remoteconnection.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

struct FieldDef
{
    QString name;
    FieldKind kind;
    int size = 0; // text(n): n
};

// A named statement with its SQL text, named text parameters and declared
// result fields. Open holds the whole result (the answer's typed columns); rows
// are read forward from the first. Field and parameter names bind ignoring
// letter case.
class RemoteDataset
{
public:
    RemoteDataset(QString name, RemoteConnection* connection, const QStringList& sqlLines,
                  QList<FieldDef> fields);

    QString name() const { return m_name; }
    RemoteConnection* connection() const { return m_connection; }
    // The SQL lines joined with line breaks.
    QString sql() const;
    void setSql(const QString& sql);
    QList<FieldDef> fields() const { return m_fields; }

    void close();
    bool active() const { return m_active; }
    void setParam(const QString& name, const QString& value);
    // Runs the statement; fails (RemoteError) when a declared field's column is missing.
    void open();
    // Opens as open() does, with the answer asked for in the columns form: the way to open a
    // result of many rows.
    void openColumns();
    // The result of openColumns() (null otherwise); it outlives close().
    std::shared_ptr<const ColumnarResult> columns() const
    {
        return m_openedAsColumns ? m_result : nullptr;
    }
    // Runs the statement without a result; the dataset stays closed.
    void execute();

    // 0 when closed or never opened.
    int recordCount() const;
    void first();
    void next();
    bool eof() const;

    // The current row's field in its default text form: numbers in general
    // format, date-times as regional short date + long time, null as "".
    QString fieldText(const QString& field) const;
    int fieldInt(const QString& field) const;
    QVariant fieldValue(const QString& field) const;
    bool fieldIsNull(const QString& field) const;

    // First row whose field equals the text exactly (case-sensitive); it
    // becomes the current row.
    bool locate(const QString& field, const QString& value);
    // Makes the row at that position (from 0, in the order of the result) the current row;
    // a position outside the result changes nothing.
    void moveTo(int row);

private:
    void openAnswer(AnswerForm form);
    int fieldIndex(const QString& field) const;
    int columnOf(const QString& field) const;
    qsizetype rowTotal() const { return m_result ? m_result->rowCount() : 0; }
    QVariant valueAt(qsizetype row, int column) const { return m_result->value(column, row); }

    QString m_name;
    RemoteConnection* m_connection;
    QString m_sql;
    QList<FieldDef> m_fields;
    ParamMap m_params;
    bool m_active = false;
    std::shared_ptr<const ColumnarResult> m_result;
    bool m_openedAsColumns = false;
    QList<int> m_fieldColumns; // declared field index -> result column
    int m_row = 0;
    bool m_eof = true;
};
