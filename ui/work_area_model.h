// The records of an open work area as a read-only grid model, one column per
// field, the cells as the viewer shows them. The model holds a window of the
// table: `rows` records from record `first` + 1 on, as many as the grid shows
// at once. Moving through the table moves the window, so the views never hold
// anything per record of the table and only the records shown are read; the
// last few read are kept. Memory therefore does not grow with the table.
#pragma once

#include "app/cell_display.h"
#include "base/code_page.h"
#include "base/error.h"

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelorix {
class WorkArea;
}

namespace pelorix::ui {

class WorkAreaModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The table open in work area `area` (its record count is taken now;
    // the viewer shows a table nobody else writes to). The window starts at
    // the first record and holds no rows until setWindow() sizes it. Names
    // and cells are read in the code page the table declares (its header
    // mark, else its ".cpg"; see declaredCodePage), else as code page 1252.
    explicit WorkAreaModel(int area, QObject* parent = nullptr);

    // Shows `rows` records from record `first` + 1 on (0-based `first`),
    // clamped to the table: rows that stay in the window keep their place
    // (and so the selection), their cells change.
    void setWindow(int64_t first, int rows);
    int64_t first() const { return first_; }
    int64_t recordCount() const { return records_; }
    // The largest `first` at which a window of `rows` rows is still full.
    int64_t lastFirst(int rows) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The cell field of a column (0-based), for its width.
    const CellField& field(int column) const { return fields_[static_cast<size_t>(column)].cell; }
    // The page the text is read in; nullptr when the table declares none.
    const CodePage* codePage() const { return page_; }
    // Why the table's declaration was not taken as it stands (in Portuguese,
    // for the user); empty when there is nothing to say.
    const std::string& codePageNotice() const { return notice_; }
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
    struct CachedRecord {
        int64_t recNo = 0;
        std::vector<QString> cells;
    };
    static constexpr size_t kCachedRecords = 256;

    const CachedRecord& recordCells(int64_t recNo) const;
    void readRecord(int64_t recNo, CachedRecord& into) const;

    WorkArea* workArea_ = nullptr;
    const CodePage* page_ = nullptr;
    std::string notice_;
    int64_t records_ = 0;
    int64_t first_ = 0;
    int rows_ = 0;
    std::vector<Column> fields_;
    mutable std::array<CachedRecord, kCachedRecords> cache_;
    mutable long long recordsRead_ = 0;
    mutable std::optional<ErrorBreak> error_;
};

}  // namespace pelorix::ui
