/*
 * Runs a modal Qt file dialog and returns the accepted choice as a logical path, or nothing on
 * cancel. AcceptedItemsFilter decides which rows are listed, and ApplicationFileDialog decides
 * what the accept button does; both ask openPanelAccepts about the same request. They hold that
 * request by reference, which works because exec returns before runQtOpenPanel does.
 */
#include "platform/ui/qt/QtOpenPanel.h"

#include <QAbstractItemView>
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
    // Folders pass whatever the request says, or the user could not move through them.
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
    // A typed or selected name first, then the item selected in the list:
    // a bundle is a folder, which the dialog itself would only open.
    QStringList files = selectedFiles();
    // An empty candidate stands for no single name and is skipped in the test below.
    for (const QString& candidate : {files.size() == 1 ? files.front() : QString(), selectedInView()}) {
      if (!candidate.isEmpty() && openPanelAccepts(request_, candidate.toStdString())) {
        chosen_ = candidate;
        // Calls QDialog's version to close at once; QFileDialog's would enter a chosen folder. A
        // name that is neither accepted nor a folder leaves the dialog open.
        QDialog::accept();
        return;
      }
    }
    if (files.size() == 1 && QFileInfo(files.front()).isDir()) QFileDialog::accept();  // moves into it
  }

 private:
  QString selectedInView() const {
    for (auto* view : findChildren<QAbstractItemView*>()) {
      if (!view->isVisible() || view->selectionModel() == nullptr) continue;
      auto rows = view->selectionModel()->selectedRows();
      if (rows.size() != 1) continue;
      auto* proxy = qobject_cast<QSortFilterProxyModel*>(view->model());
      // The view's rows belong to the filter, while file paths are known only to the file system
      // model beneath it.
      QModelIndex index = proxy != nullptr ? proxy->mapToSource(rows.front()) : rows.front();
      if (auto* model = qobject_cast<const QFileSystemModel*>(index.model())) return model->filePath(index);
    }
    return {};
  }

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
  // The request speaks in logical paths and Qt in real ones, so the folder is converted here and
  // the result converted back at the end.
  if (!request.directory.empty()) dialog.setDirectory(QString::fromStdString(realPath(request.directory)));
  // A zero timer fires once exec has started its event loop, which is after the dialog is shown.
  QTimer::singleShot(0, &dialog, [&dialog, &shown] { shown(&dialog); });
  if (dialog.exec() != QDialog::Accepted || dialog.chosen().isEmpty()) return std::nullopt;
  return logicalPath(dialog.chosen().toStdString());
}

}  // namespace platform::ui
