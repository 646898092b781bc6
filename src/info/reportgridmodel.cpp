#include "info/reportgridmodel.h"

#include <QCollator>

#include <algorithm>
#include <numeric>

namespace {

int threeWay(auto a, auto b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int kindRank(qint64 eingang)
{
    return eingang == 1 ? 1 : (eingang == 2 ? 2 : 0);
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
    m_ranks.assign(m_data ? std::size_t(m_data->columnCount()) : 0, {});
    m_sortColumn = -1;
    m_order.resize(std::size_t(sourceRowCount()));
    std::iota(m_order.begin(), m_order.end(), 0);
    endResetModel();
}

QString ReportGridModel::sourceText(int col, qint32 row) const
{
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
    return sourceText(col, m_order[std::size_t(row)]);
}

QString ReportGridModel::valueText(int col, qint32 sourceRow) const
{
    return sourceText(col, sourceRow);
}

void ReportGridModel::ensureRanks(int field) const
{
    std::vector<qint32>& ranks = m_ranks[std::size_t(field)];
    const ColumnarResult::Column& column = m_data->column(field);
    if (!ranks.empty() || column.texts.isEmpty())
        return;
    QCollator collator;
    std::vector<qint32> byText(std::size_t(column.texts.size()));
    std::iota(byText.begin(), byText.end(), 0);
    std::sort(byText.begin(), byText.end(), [&](qint32 a, qint32 b) {
        return collator.compare(column.texts.at(a), column.texts.at(b)) < 0;
    });
    ranks.resize(byText.size());
    for (std::size_t i = 0; i < byText.size(); ++i)
        ranks[std::size_t(byText[i])] = qint32(i);
}

int ReportGridModel::compareRows(int col, qint32 a, qint32 b) const
{
    const ReportColumn& column = m_columns.at(col);
    if (column.source == ReportColumn::Source::Constant)
        return 0;
    if (column.source == ReportColumn::Source::Kind)
        return threeWay(kindRank(m_data->integer(column.field, a)),
                        kindRank(m_data->integer(column.field, b)));

    const ColumnarResult::Column& data = m_data->column(column.field);
    const bool nullA = m_data->isNull(column.field, a);
    const bool nullB = m_data->isNull(column.field, b);
    if (nullA || nullB)
        return threeWay(!nullA, !nullB);
    if (isText(data.info.kind)) {
        const std::vector<qint32>& ranks = m_ranks[std::size_t(column.field)];
        return threeWay(ranks[std::size_t(data.codes[std::size_t(a)])],
                        ranks[std::size_t(data.codes[std::size_t(b)])]);
    }
    if (data.info.kind == FieldKind::Double)
        return threeWay(data.doubles[std::size_t(a)], data.doubles[std::size_t(b)]);
    return threeWay(data.ints[std::size_t(a)], data.ints[std::size_t(b)]);
}

void ReportGridModel::sortRows(int col, Qt::SortOrder order)
{
    if (col < 0 || col >= m_columns.size())
        return;
    m_sortColumn = col;
    m_sortOrder = order;
    if (!m_data)
        return;
    const ReportColumn& column = m_columns.at(col);
    if (column.source == ReportColumn::Source::Field)
        ensureRanks(column.field);
    emit layoutAboutToBeChanged();
    if (order == Qt::AscendingOrder)
        std::stable_sort(m_order.begin(), m_order.end(),
                         [&](qint32 a, qint32 b) { return compareRows(col, a, b) < 0; });
    else
        std::stable_sort(m_order.begin(), m_order.end(),
                         [&](qint32 a, qint32 b) { return compareRows(col, a, b) > 0; });
    emit layoutChanged();
}

std::vector<qint32> ReportGridModel::distinctValues(int col) const
{
    std::vector<qint32> rows;
    if (!m_data || col < 0 || col >= m_columns.size())
        return rows;
    const ReportColumn& column = m_columns.at(col);
    if (column.source == ReportColumn::Source::Field)
        ensureRanks(column.field);
    rows.resize(std::size_t(sourceRowCount()));
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](qint32 a, qint32 b) { return compareRows(col, a, b) < 0; });
    const auto end = std::unique(rows.begin(), rows.end(),
                                 [&](qint32 a, qint32 b) { return compareRows(col, a, b) == 0; });
    rows.erase(end, rows.end());
    rows.shrink_to_fit();
    return rows;
}

void ReportGridModel::setFilter(int col, std::optional<qint32> sourceRow)
{
    if (col < 0 || col >= m_columns.size())
        return;
    if (sourceRow && (*sourceRow < 0 || *sourceRow >= sourceRowCount()))
        return;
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
    for (int col = 0; col < m_columns.size(); ++col) {
        const ReportColumn& column = m_columns.at(col);
        if (m_filters[std::size_t(col)] && column.source == ReportColumn::Source::Field)
            ensureRanks(column.field);
    }
    for (qint32 row = 0; row < total; ++row) {
        bool shown = true;
        for (std::size_t col = 0; col < m_filters.size() && shown; ++col) {
            if (m_filters[col])
                shown = compareRows(int(col), row, *m_filters[col]) == 0;
        }
        if (shown)
            m_order.push_back(row);
    }
    m_order.shrink_to_fit();
    if (m_sortColumn >= 0) {
        const int col = m_sortColumn;
        const bool ascending = m_sortOrder == Qt::AscendingOrder;
        std::stable_sort(m_order.begin(), m_order.end(), [&](qint32 a, qint32 b) {
            const int c = compareRows(col, a, b);
            return ascending ? c < 0 : c > 0;
        });
    }
}

int ReportGridModel::rowCount(const QModelIndex& parent) const
{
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
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
