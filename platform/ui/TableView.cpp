/*
 * Holds the columns and pulls cell texts from the data source on demand, without caching them.
 * Changes to columns reach the peer through reloadData; setDataSource only stores the pointer, so
 * call reloadData after it when a peer exists. The source is not owned and must outlive its use
 * here.
 */
#include "platform/ui/TableView.h"

namespace platform::ui {

void TableView::addColumn(std::string identifier, std::string title, bool has_icon) {
  columns_.push_back({std::move(identifier), std::move(title), has_icon, {}});
  reloadData();
}

void TableView::setCellDrawer(const std::string& column, CellDrawer drawer) {
  for (auto& c : columns_) {
    if (c.identifier == column) c.drawer = std::move(drawer);
  }
  reloadData();
}

void TableView::reloadData() {
  if (auto* p = static_cast<TableViewPeer*>(madePeer())) p->reload();
}

std::vector<std::vector<std::string>> TableView::rows() {
  std::vector<std::vector<std::string>> result;
  // Without a source the table has no rows, whatever its columns.
  if (source_ == nullptr) return result;
  int count = source_->numberOfRows(*this);
  for (int row = 0; row < count; ++row) {
    std::vector<std::string> cells;
    for (const auto& column : columns_) cells.push_back(source_->objectValue(*this, column.identifier, row));
    result.push_back(std::move(cells));
  }
  return result;
}

std::unique_ptr<ViewPeer> TableView::createPeer(Backend& backend) {
  auto peer = backend.makeTableViewPeer(*this);
  if (peer) peer->reload();
  return peer;
}

}  // namespace platform::ui
