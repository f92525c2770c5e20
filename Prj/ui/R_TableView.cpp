/*
 * Has the "name" column painted by the table's own IconedCell; the drawer captures this, so the
 * table must stay in place.
 */
#include "Prj/ui/R_TableView.h"

namespace ostrand {

R_TableView::R_TableView() = default;

void R_TableView::awakeFromNib() {
  setCellDrawer("name",
                [this](platform::ui::CellPainter& painter, const platform::ui::Rect& frame, int row,
                       const std::string& text) { cell_.drawInteriorWithFrame(painter, frame, row, text); });
}

}  // namespace ostrand
