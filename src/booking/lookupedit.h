#pragma once

#include <QLineEdit>
#include <QStringList>

// An input field with a lookup list: display entries kept in ascending order
// without regard to case and without duplicates, each with an optional value.
class LookupEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit LookupEdit(QWidget* parent = nullptr);

    void clearLookup();
    // Adds a display entry with its value (the entry itself when empty).
    void addLookup(const QString& display, const QString& value = QString());
    QStringList lookupItems() const;
    QString lookupValue(const QString& display) const;

    void setLookupEnabled(bool enabled) { m_lookupEnabled = enabled; }
    bool lookupEnabled() const { return m_lookupEnabled; }

private:
    struct Entry
    {
        QString display;
        QString value;
    };
    QList<Entry> m_entries;
    bool m_lookupEnabled = true;
};
