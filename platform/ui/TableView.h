// A table view filled by a data source, as the original's: the table asks
// for the number of rows and for each cell's value by column identifier and
// row. A column may draw an icon before its text (the data source gives the
// icon's real path, or nothing).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

class TableView;

class TableDataSource {
 public:
  virtual ~TableDataSource() = default;
  virtual int numberOfRows(TableView& table) = 0;
  virtual std::string objectValue(TableView& table, const std::string& column, int row) = 0;
  // The icon drawn before the text, for columns that have one.
  virtual std::optional<std::string> iconPath(TableView& /*table*/, const std::string& /*column*/,
                                              int /*row*/) {
    return std::nullopt;
  }
};

class TableView : public View {
 public:
  struct Column {
    std::string identifier;
    std::string title;
    bool hasIcon = false;
  };

  void addColumn(std::string identifier, std::string title = {}, bool has_icon = false);
  const std::vector<Column>& columns() const { return columns_; }
  void setDataSource(TableDataSource* source) { source_ = source; }
  TableDataSource* dataSource() const { return source_; }

  // Asks the data source again (the peer redraws from it).
  void reloadData();

  // Every cell's text, row by row, in column order: what the table shows.
  std::vector<std::vector<std::string>> rows();

 protected:
  std::unique_ptr<ViewPeer> createPeer(Backend& backend) override;

 private:
  std::vector<Column> columns_;
  TableDataSource* source_ = nullptr;
};

}  // namespace platform::ui
