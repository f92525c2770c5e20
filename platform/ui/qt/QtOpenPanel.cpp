#include "platform/ui/qt/QtOpenPanel.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QTimer>

#include "platform/foundation/SystemRoot.h"
#include "platform/ui/OpenPanel.h"

namespace platform::ui {
namespace {

class AcceptedItemsFilter : public QSortFilterProxyModel {
 public:
  explicit AcceptedItemsFilter(const OpenPanelRequest& request) : request_(request) {}

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* model = qobject_cast<QFileSystemModel*>(sourceModel());
    if (model == nullptr) return true;
    QModelIndex index = model->index(row, 0, parent);
    if (model->isDir(index)) return true;
    return openPanelAccepts(request_, model->filePath(index).toStdString());
  }

 private:
  const OpenPanelRequest& request_;
};

class ApplicationFileDialog : public QFileDialog {
 public:
  explicit ApplicationFileDialog(const OpenPanelRequest& request) : request_(request) {}
  const QString& chosen() const { return chosen_; }

  void accept() override {
    QStringList files = selectedFiles();
    if (files.size() == 1) {
      std::string path = files.front().toStdString();
      if (openPanelAccepts(request_, path)) {
        chosen_ = files.front();
        QDialog::accept();
        return;
      }
      if (!QFileInfo(files.front()).isDir()) return;  // not a choice this panel offers
    }
    QFileDialog::accept();  // moves into the folder
  }

 private:
  const OpenPanelRequest& request_;
  QString chosen_;
};

}  // namespace

std::optional<std::string> runQtOpenPanel(const OpenPanelRequest& request,
                                          const std::function<void(QWidget*)>& shown) {
  ApplicationFileDialog dialog(request);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setWindowTitle(QString::fromStdString(request.title.empty() ? std::string("Open") : request.title));
  dialog.setProxyModel(new AcceptedItemsFilter(request));  // the dialog takes ownership
  if (!request.directory.empty()) dialog.setDirectory(QString::fromStdString(realPath(request.directory)));
  QTimer::singleShot(0, &dialog, [&dialog, &shown] { shown(&dialog); });
  if (dialog.exec() != QDialog::Accepted || dialog.chosen().isEmpty()) return std::nullopt;
  return logicalPath(dialog.chosen().toStdString());
}

}  // namespace platform::ui
