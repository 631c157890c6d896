// The records of an open work area as a read-only grid model: one row per
// record, one column per field, the cells as the viewer shows them. Only the
// records the view asks for are read, and only the last few are kept, so
// memory does not grow with the table.
#pragma once

#include "app/cell_display.h"
#include "base/error.h"

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace pelorix {
class WorkArea;
}

namespace pelorix::ui {

class WorkAreaModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The table open in work area `area` (its record count is taken now;
    // the viewer shows a table nobody else writes to).
    explicit WorkAreaModel(int area, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The cell field of a column (0-based), for its width.
    const CellField& field(int column) const { return fields_[static_cast<size_t>(column)].cell; }
    // How many records have been read from the file so far.
    long long recordsRead() const { return recordsRead_; }
    // The first error of the table layer met while reading, if any.
    const std::optional<ErrorBreak>& error() const { return error_; }

signals:
    // Emitted (queued) once, when reading a record has failed.
    void readFailed();

private:
    struct Column {
        QString name;
        CellField cell;
        bool stored = false;  // shown as the bytes stored in the record
    };
    struct CachedRow {
        int row = -1;
        std::vector<QString> cells;
    };
    static constexpr size_t kCachedRows = 128;

    const CachedRow& rowCells(int row) const;
    void readRow(int row, CachedRow& into) const;

    WorkArea* workArea_ = nullptr;
    int records_ = 0;
    std::vector<Column> fields_;
    mutable std::array<CachedRow, kCachedRows> cache_;
    mutable long long recordsRead_ = 0;
    mutable std::optional<ErrorBreak> error_;
};

}  // namespace pelorix::ui
