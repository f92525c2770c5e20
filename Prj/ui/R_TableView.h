// The result table of page "3": a table whose "name" column draws its cells
// with an IconedCell. The controller is its data source.
#pragma once

#include "Prj/ui/IconedCell.h"
#include "platform/ui/TableView.h"

namespace ostrand {

class R_TableView : public platform::ui::TableView {
 public:
  R_TableView();
  // Puts the IconedCell into the "name" column (once its columns exist).
  void awakeFromNib();
  IconedCell& iconedCell() { return cell_; }

 private:
  IconedCell cell_;
};

}  // namespace ostrand
