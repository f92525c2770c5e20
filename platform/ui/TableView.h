// A table view filled by a data source, as the original's: the table asks
// for the number of rows and for each cell's value by column identifier and
// row. A column may draw an icon before its text (the data source gives the
// icon's real path, or nothing).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

class TableView;

// What a column that draws its cells itself (the original's custom cells)
// draws with; rectangles are in the cell's coordinates, vertical axis down.
class CellPainter {
 public:
  virtual ~CellPainter() = default;
  // The platform's icon for the file or folder at real_path, scaled into rect.
  virtual void drawFileIcon(const std::string& real_path, const Rect& rect) = 0;
  // One line of text in the default attributes, clipped to rect.
  virtual void drawText(const std::string& text, const Rect& rect) = 0;
};

// Draws the cell of row inside frame; text is the data source's value.
using CellDrawer = std::function<void(CellPainter&, const Rect& frame, int row, const std::string& text)>;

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
    CellDrawer drawer;  // empty: the toolkit's own text (and icon) cell
  };

  void addColumn(std::string identifier, std::string title = {}, bool has_icon = false);
  const std::vector<Column>& columns() const { return columns_; }
  // Gives a column a cell that draws itself; unknown identifiers are ignored.
  void setCellDrawer(const std::string& column, CellDrawer drawer);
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
