/*
 * Shows a columnar result through m_order, a list of source row numbers, so sorting and filtering
 * rearrange or shorten that list and leave the data untouched. Sorting, filters and the distinct
 * values of a column all compare the whole-number keys from sortKeys, so they agree on which
 * values are equal. setReport and clear start afresh; changing a filter rebuilds the list from all
 * source rows and then applies the current sorting again.
 */
#include "info/reportgridmodel.h"

#include <QCollator>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

namespace {

int kindRank(qint64 eingang)
{
    // Other values give 0 and an empty text, so they sort before "AN" (1) and "VON" (2).
    return eingang == 1 ? 1 : (eingang == 2 ? 2 : 0);
}

// Doubles as whole numbers of the same order.
qint64 doubleKey(double value)
{
    // Turns negative zero into positive zero, whose bits differ, so that both get one key.
    if (value == 0)
        value = 0;
    qint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // The bits of negative doubles grow with their magnitude, the wrong way round. Flipping all
    // but the sign bit reverses them: -1.0 becomes 0xC00FFFFFFFFFFFFF and -2.0 becomes
    // 0xBFFFFFFFFFFFFFFF, which is smaller as a signed number.
    return bits >= 0 ? bits : bits ^ std::numeric_limits<qint64>::max();
}

bool isText(FieldKind kind)
{
    return kind == FieldKind::Text || kind == FieldKind::Memo;
}

} // namespace

ReportGridModel::ReportGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void ReportGridModel::clear(int columns)
{
    beginResetModel();
    m_columns.clear();
    for (int i = 0; i < columns; ++i)
        m_columns.append(ReportColumn{});
    m_data.reset();
    m_order.clear();
    // clear() alone keeps the memory, which is large after a big report.
    m_order.shrink_to_fit();
    m_filters.assign(std::size_t(columns), std::nullopt);
    m_ranks.clear();
    m_sortColumn = -1;
    endResetModel();
}

void ReportGridModel::setReport(QList<ReportColumn> columns,
                                std::shared_ptr<const ColumnarResult> data)
{
    beginResetModel();
    m_columns = std::move(columns);
    m_data = std::move(data);
    m_filters.assign(std::size_t(m_columns.size()), std::nullopt);
    // Indexed by the result's field, not by the report's column, so columns showing the same field
    // share one ranking. Empty means not yet computed.
    m_ranks.assign(m_data ? std::size_t(m_data->columnCount()) : 0, {});
    m_sortColumn = -1;
    m_order.resize(std::size_t(sourceRowCount()));
    // At first each shown row is the source row of the same number.
    std::iota(m_order.begin(), m_order.end(), 0);
    endResetModel();
}

QString ReportGridModel::sourceText(int col, qint32 row) const
{
    // The row is one of the result, not a shown one. Field and Kind columns read m_data, which
    // must be set.
    const ReportColumn& column = m_columns.at(col);
    switch (column.source) {
    case ReportColumn::Source::Field:
        return m_data->text(column.field, row);
    case ReportColumn::Source::Kind:
        switch (kindRank(m_data->integer(column.field, row))) {
        case 1:
            return QStringLiteral("AN");
        case 2:
            return QStringLiteral("VON");
        default:
            return QString();
        }
    case ReportColumn::Source::Constant:
        return column.constant;
    }
    return QString();
}

QString ReportGridModel::cellText(int row, int col) const
{
    if (!m_data || row < 0 || std::size_t(row) >= m_order.size() || col < 0 ||
        col >= m_columns.size())
        return QString();
    // With m_order = {4, 9}, shown row 1 reads source row 9.
    return sourceText(col, m_order[std::size_t(row)]);
}

QString ReportGridModel::valueText(int col, qint32 sourceRow) const
{
    // Bypasses m_order, so the filter list can also show values whose rows are currently hidden.
    return sourceText(col, sourceRow);
}

void ReportGridModel::ensureRanks(int field) const
{
    std::vector<qint32>& ranks = m_ranks[std::size_t(field)];
    const ColumnarResult::Column& column = m_data->column(field);
    // Runs once per field and report, at the first sort or filter that needs it; collation is too
    // slow to repeat for each row.
    if (!ranks.empty() || column.texts.isEmpty())
        return;
    QCollator collator;
    std::vector<qint32> byText(std::size_t(column.texts.size()));
    std::iota(byText.begin(), byText.end(), 0);
    std::sort(byText.begin(), byText.end(), [&](qint32 a, qint32 b) {
        return collator.compare(column.texts.at(a), column.texts.at(b)) < 0;
    });
    ranks.resize(byText.size());
    // Inverts the sorted list. Texts {c, a, b} sort as indices {1, 2, 0}, which gives the ranks
    // {2, 0, 1}: the text with code 0 comes last.
    for (std::size_t i = 0; i < byText.size(); ++i)
        ranks[std::size_t(byText[i])] = qint32(i);
}

std::vector<qint64> ReportGridModel::sortKeys(int col) const
{
    // One whole number per result row that orders as the column's values do; nulls first.
    constexpr qint64 kNull = std::numeric_limits<qint64>::min();
    const qsizetype total = sourceRowCount();
    std::vector<qint64> keys(std::size_t(total), 0);
    const ReportColumn& column = m_columns.at(col);
    // Equal keys throughout: sorting changes nothing and the filter list has a single value.
    if (column.source == ReportColumn::Source::Constant)
        return keys;
    const ColumnarResult::Column& data = m_data->column(column.field);
    if (column.source == ReportColumn::Source::Kind) {
        for (qsizetype row = 0; row < total; ++row)
            keys[std::size_t(row)] = kindRank(m_data->integer(column.field, row));
        return keys;
    }
    if (isText(data.info.kind)) {
        ensureRanks(column.field);
        const std::vector<qint32>& ranks = m_ranks[std::size_t(column.field)];
        for (qsizetype row = 0; row < total; ++row) {
            const qint32 code = data.codes[std::size_t(row)];
            // A negative code stands for null; others index the field's texts and through them the
            // ranks.
            keys[std::size_t(row)] = code < 0 ? kNull : ranks[std::size_t(code)];
        }
        return keys;
    }
    for (qsizetype row = 0; row < total; ++row) {
        const auto r = std::size_t(row);
        if (data.nulls[r])
            keys[r] = kNull;
        else if (data.info.kind == FieldKind::Double)
            keys[r] = doubleKey(data.doubles[r]);
        else
            keys[r] = data.ints[r];
    }
    return keys;
}

void ReportGridModel::sortRows(int col, Qt::SortOrder order)
{
    if (col < 0 || col >= m_columns.size())
        return;
    m_sortColumn = col;
    m_sortOrder = order;
    if (!m_data)
        return;
    emit layoutAboutToBeChanged();
    // Works on the current m_order, so rows that a filter hides stay hidden and an earlier sorting
    // remains visible among equal values.
    sortOrder(sortKeys(col));
    emit layoutChanged();
}

void ReportGridModel::sortOrder(const std::vector<qint64>& keys)
{
    // Sorting (key, position) pairs keeps rows of equal value in their order.
    std::vector<std::pair<qint64, qint32>> entries(m_order.size());
    // Rows {4, 7, 9} with keys 5, 3, 5 give (5,0), (3,1), (5,2). Ascending this becomes {7, 4, 9},
    // descending {4, 9, 7}.
    for (std::size_t i = 0; i < m_order.size(); ++i)
        entries[i] = {keys[std::size_t(m_order[i])], qint32(i)};
    if (m_sortOrder == Qt::AscendingOrder)
        std::sort(entries.begin(), entries.end());
    else
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            // Only the key runs backwards; positions still rise, or equal rows would be turned
            // round.
            return a.first > b.first || (a.first == b.first && a.second < b.second);
        });
    std::vector<qint32> sorted(m_order.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        sorted[i] = m_order[std::size_t(entries[i].second)];
    m_order = std::move(sorted);
}

std::vector<qint32> ReportGridModel::distinctValues(int col) const
{
    std::vector<qint32> rows;
    if (!m_data || col < 0 || col >= m_columns.size())
        return rows;
    // Keys cover all source rows, so the list offers values that other columns' filters hide at
    // the moment.
    const std::vector<qint64> keys = sortKeys(col);
    std::vector<std::pair<qint64, qint32>> entries(keys.size());
    for (std::size_t row = 0; row < keys.size(); ++row)
        entries[row] = {keys[row], qint32(row)};
    std::sort(entries.begin(), entries.end());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Each value is represented by its lowest source row. Keys 7, 3, 7, 3 sort to (3,1),
        // (3,3), (7,0), (7,2) and give {1, 0}.
        if (i == 0 || entries[i].first != entries[i - 1].first)
            rows.push_back(entries[i].second);
    }
    return rows;
}

qsizetype ReportGridModel::indexOfValue(int col, const std::vector<qint32>& distinct,
                                        qint32 sourceRow) const
{
    if (!m_data || col < 0 || col >= m_columns.size() || sourceRow < 0 ||
        sourceRow >= sourceRowCount())
        return -1;
    const std::vector<qint64> keys = sortKeys(col);
    const qint64 wanted = keys[std::size_t(sourceRow)];
    // The binary search needs the list in key order, as distinctValues returns it for the same
    // column. With keys 7, 3, 7, 3 and the list {1, 0}, source row 2 is found at index 1 though it
    // is not listed itself.
    const auto found =
        std::lower_bound(distinct.begin(), distinct.end(), wanted,
                         [&](qint32 row, qint64 key) { return keys[std::size_t(row)] < key; });
    if (found == distinct.end() || keys[std::size_t(*found)] != wanted)
        return -1;
    return found - distinct.begin();
}

void ReportGridModel::setFilter(int col, std::optional<qint32> sourceRow)
{
    if (col < 0 || col >= m_columns.size())
        return;
    if (sourceRow && (*sourceRow < 0 || *sourceRow >= sourceRowCount()))
        return;
    // A source row stands for its value; an empty optional removes the filter. Filters of other
    // columns stay in force.
    m_filters[std::size_t(col)] = sourceRow;
    beginResetModel();
    rebuildOrder();
    endResetModel();
}

std::optional<qint32> ReportGridModel::filter(int col) const
{
    if (col < 0 || std::size_t(col) >= m_filters.size())
        return std::nullopt;
    return m_filters[std::size_t(col)];
}

void ReportGridModel::rebuildOrder()
{
    m_order.clear();
    const qsizetype total = sourceRowCount();
    std::vector<std::pair<std::vector<qint64>, qint64>> filters;
    for (int col = 0; col < m_columns.size(); ++col) {
        if (const auto row = m_filters[std::size_t(col)]) {
            std::vector<qint64> keys = sortKeys(col);
            // The keys of each filtered column are made once, with the one that a row must match.
            const qint64 wanted = keys[std::size_t(*row)];
            filters.emplace_back(std::move(keys), wanted);
        }
    }
    for (qint32 row = 0; row < total; ++row) {
        // A row must pass every filter; with none set all_of is true and all rows are shown.
        const bool shown = std::all_of(filters.begin(), filters.end(), [row](const auto& filter) {
            return filter.first[std::size_t(row)] == filter.second;
        });
        if (shown)
            m_order.push_back(row);
    }
    m_order.shrink_to_fit();
    // The list is back in source order here, so the last sorting is applied again; orders from
    // earlier sorts are not kept.
    if (m_sortColumn >= 0)
        sortOrder(sortKeys(m_sortColumn));
}

int ReportGridModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : int(m_order.size());
}

int ReportGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ReportGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return cellText(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(m_columns.at(index.column()).alignment);
    return {};
}

QVariant ReportGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_columns.size())
        return m_columns.at(section).heading;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ReportGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without the editable flag no view can start an editor on a cell.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
