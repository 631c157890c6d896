#include "ui/work_area_model.h"

#include "table/work_area.h"
#include "table/table_ops.h"
#include "ui/stored_text.h"

#include <QMetaObject>

#include <algorithm>
#include <climits>

namespace pelorix::ui {

WorkAreaModel::WorkAreaModel(int area, QObject* parent)
    : QAbstractTableModel(parent), workArea_(workAreaAt(area)) {
    if (workArea_ == nullptr) return;
    // A grid has at most INT_MAX rows; a table file holds fewer records.
    records_ = static_cast<int>(std::min<int64_t>(workArea_->recCount(), INT_MAX));
    for (int pos = 1; pos <= workArea_->visibleCount(); ++pos) {
        const FieldDesc* f = workArea_->visibleField(pos);
        Column c;
        c.name = fromStoredText(f->name);
        c.cell = CellField{f->type, static_cast<int>(f->len), static_cast<int>(f->dec)};
        // Numbers in text form show their digits as the file holds them
        // (asterisks included), not a number formatted again.
        c.stored = (f->type == 'N' || f->type == 'F') && !f->memo;
        fields_.push_back(std::move(c));
    }
}

int WorkAreaModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : records_; }

int WorkAreaModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

void WorkAreaModel::readRow(int row, CachedRow& into) const {
    into.row = row;
    into.cells.assign(fields_.size(), QString());
    if (error_) return;
    try {
        workArea_->goTo(row + 1);
        ++recordsRead_;
        for (size_t k = 0; k < fields_.size(); ++k) {
            const Column& c = fields_[k];
            const int pos = static_cast<int>(k) + 1;
            into.cells[k] = c.stored ? fromStoredText(workArea_->fieldBytes(pos))
                                     : fromStoredText(cellText(c.cell, workArea_->getField(pos)));
        }
    } catch (const ErrorBreak& e) {
        // The installed handler has had its say; the viewer ends on it.
        error_ = e;
        into.cells.assign(fields_.size(), QString());
        QMetaObject::invokeMethod(const_cast<WorkAreaModel*>(this), &WorkAreaModel::readFailed,
                                  Qt::QueuedConnection);
    }
}

const WorkAreaModel::CachedRow& WorkAreaModel::rowCells(int row) const {
    CachedRow& slot = cache_[static_cast<size_t>(row) % kCachedRows];
    if (slot.row != row) readRow(row, slot);
    return slot;
}

QVariant WorkAreaModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    switch (role) {
        case Qt::DisplayRole: return rowCells(index.row()).cells[static_cast<size_t>(index.column())];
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
