#include "booking/lookupedit.h"

#include <algorithm>

LookupEdit::LookupEdit(QWidget* parent) : QLineEdit(parent) {}

void LookupEdit::clearLookup()
{
    m_entries.clear();
}

void LookupEdit::addLookup(const QString& display, const QString& value)
{
    auto less = [](const Entry& entry, const QString& text) {
        return entry.display.compare(text, Qt::CaseInsensitive) < 0;
    };
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), display, less);
    if (at != m_entries.end() && at->display == display)
        return;
    m_entries.insert(at, Entry{display, value.isEmpty() ? display : value});
}

QStringList LookupEdit::lookupItems() const
{
    QStringList items;
    items.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        items << entry.display;
    return items;
}

QString LookupEdit::lookupValue(const QString& display) const
{
    for (const Entry& entry : m_entries) {
        if (entry.display == display)
            return entry.value;
    }
    return QString();
}
