/*
 * Presents a vector of names to Qt views as one read-only column. setNames() replaces the whole
 * list inside a model reset, and the views then ask again for counts and texts.
 */
#include "ui/name_list_model.h"

#include "ui/stored_text.h"

namespace pelorix::ui {

NameListModel::NameListModel(QString heading, QObject* parent)
    : QAbstractTableModel(parent), heading_(std::move(heading)) {}

void NameListModel::setNames(std::vector<std::string> names) {
    beginResetModel();
    // The swap must lie between the two reset calls, since views drop their old indexes and
    // selection there.
    names_ = std::move(names);
    endResetModel();
}

int NameListModel::rowCount(const QModelIndex& parent) const {
    // Names have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(names_.size());
}

int NameListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant NameListModel::data(const QModelIndex& index, int role) const {
    // Rejects rows outside the list, so the vector access below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    if (role != Qt::DisplayRole) return {};
    // Converted on each read; names() still returns the stored form.
    return fromStoredText(names_[static_cast<size_t>(index.row())]);
}

QVariant NameListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole) return heading_;
    // Vertical headers thus get Qt's default row numbers, counted from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags NameListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace pelorix::ui
