#include "ui/work_area_model.h"

#include "base/file_names.h"
#include "table/code_page_files.h"
#include "table/work_area.h"
#include "table/table_ops.h"
#include "ui/stored_text.h"

#include <QMetaObject>

#include <algorithm>

namespace pelorix::ui {

WorkAreaModel::WorkAreaModel(int area, QObject* parent)
    : QAbstractTableModel(parent), workArea_(workAreaAt(area)) {
    if (workArea_ == nullptr) return;
    DeclaredCodePage declared = declaredCodePage(stripExtension(workArea_->fileName()));
    page_ = declared.page;
    notice_ = std::move(declared.notice);
    records_ = std::max<int64_t>(workArea_->recCount(), 0);
    for (int pos = 1; pos <= workArea_->visibleCount(); ++pos) {
        const FieldDesc* f = workArea_->visibleField(pos);
        Column c;
        c.name = fromStoredText(f->name, page_);
        c.cell = CellField{f->type, static_cast<int>(f->len), static_cast<int>(f->dec)};
        // Numbers in text form show their digits as the file holds them
        // (asterisks included), not a number formatted again.
        c.stored = (f->type == 'N' || f->type == 'F') && !f->memo;
        fields_.push_back(std::move(c));
    }
}

int64_t WorkAreaModel::lastFirst(int rows) const { return std::max<int64_t>(0, records_ - std::max(rows, 0)); }

void WorkAreaModel::setWindow(int64_t first, int rows) {
    // The row count is clamped first because lastFirst() depends on it. With 100 records, a
    // request for first 95 and 20 rows becomes first 80, showing records 81 to 100.
    rows = static_cast<int>(std::clamp<int64_t>(rows, 0, records_));
    first = std::clamp<int64_t>(first, 0, lastFirst(rows));
    const bool moved = first != first_;
    const int kept = std::min(rows, rows_);
    if (rows < rows_) {
        beginRemoveRows({}, rows, rows_ - 1);
        rows_ = rows;
        endRemoveRows();
    }
    // Changed before rows are inserted, so the views read new rows at the new position. Rows kept
    // from before are announced by dataChanged below, and only if the window moved.
    first_ = first;
    if (rows > rows_) {
        beginInsertRows({}, rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
    }
    if (moved && kept > 0 && columnCount() > 0) emit dataChanged(index(0, 0), index(kept - 1, columnCount() - 1));
}

int WorkAreaModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int WorkAreaModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

void WorkAreaModel::readRecord(int64_t recNo, CachedRecord& into) const {
    into.recNo = recNo;
    into.cells.assign(fields_.size(), QString());
    if (error_) return;
    try {
        workArea_->goTo(recNo);
        ++recordsRead_;
        for (size_t k = 0; k < fields_.size(); ++k) {
            const Column& c = fields_[k];
            const int pos = static_cast<int>(k) + 1;
            into.cells[k] = c.stored ? fromStoredText(workArea_->fieldBytes(pos), page_)
                                     : fromStoredText(cellText(c.cell, workArea_->getField(pos)), page_);
        }
    } catch (const ErrorBreak& e) {
        // The installed handler has had its say; the viewer ends on it.
        error_ = e;
        into.cells.assign(fields_.size(), QString());
        QMetaObject::invokeMethod(const_cast<WorkAreaModel*>(this), &WorkAreaModel::readFailed,
                                  Qt::QueuedConnection);
    }
}

const WorkAreaModel::CachedRecord& WorkAreaModel::recordCells(int64_t recNo) const {
    // Each record has one possible slot: records 1 and 257 share slot 1 and replace each other.
    // Record numbers start at 1, so 0 marks an unused slot. The returned reference is good only
    // until its slot is refilled.
    CachedRecord& slot = cache_[static_cast<size_t>(recNo) % kCachedRecords];
    if (slot.recNo != recNo) readRecord(recNo, slot);
    return slot;
}

QVariant WorkAreaModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    switch (role) {
        case Qt::DisplayRole:
            return recordCells(first_ + index.row() + 1).cells[static_cast<size_t>(index.column())];
        case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        default: return {};
    }
}

QVariant WorkAreaModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section >= 0 && section < columnCount()) {
        if (role == Qt::DisplayRole) return fields_[static_cast<size_t>(section)].name;
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags WorkAreaModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Never editable: the viewer only looks.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace pelorix::ui
