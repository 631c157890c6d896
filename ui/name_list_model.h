// A list of names as a one-column grid model, read-only.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <string>
#include <vector>

namespace pelorix::ui {

class NameListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // An empty `heading` shows no header text.
    explicit NameListModel(QString heading, QObject* parent = nullptr);

    const std::vector<std::string>& names() const { return names_; }
    void setNames(std::vector<std::string> names);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QString heading_;
    std::vector<std::string> names_;
};

}  // namespace pelorix::ui
