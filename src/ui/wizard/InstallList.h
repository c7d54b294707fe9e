// TInstallList: the installation search's view of a page's lvInstalls and of the page itself.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

#include "core/install/InstallSearch.h"

class QFontMetrics;
class QLineEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace drak::ui {

class IWizardHost;

// Sets up a list view as an installation list: report style, read-only, one whole row selected
// at a time, no sorting (rows stay in the order they were added), no hot tracking. The first
// column takes firstWidth pixels; the column given by stretchColumn takes the remaining width;
// fixedWidths, when given, fixes the width of every other column (0: leave as it is).
// rightAligned lists the columns whose header and cells are right-aligned.
void SetupInstallListView(QTreeWidget* list, const QStringList& captions, int stretchColumn,
                          const QList<int>& fixedWidths, const QList<int>& rightAligned = {});

// Shortens a folder path to `width` pixels by leaving out its middle ("…"): the start stays,
// and so do the last two names (an installation's folder and its data folder) where they fit,
// so that two installations below one long folder can still be told apart.
QString ElideFolderPath(const QString& path, const QFontMetrics& metrics, int width);

// Shows the installation lists' cells shortened in the middle, the folder column through
// ElideFolderPath; the whole text is the cell's tooltip.
void ElideInstallListInTheMiddle(QTreeWidget* list, int folderColumn);

// Puts an ellipsis button ("…") inside the right end of a folder box, as part of the box; it
// takes no focus of its own.
QToolButton* AddEllipsisButton(QLineEdit* edit, const char* objectName);

// Bridges TInstallationSearch to the widgets: rows go into `list` (caption in column 0,
// sub-item k in column k + 1), the popup and the message pump go to the window, and the busy
// flag is the page's own (FBusy). The adapter owns nothing; the list, the window and the flag
// must outlive it.
class TInstallList : public IInstallationList, public ISearchHost {
 public:
  TInstallList(QTreeWidget* list, IWizardHost& host, bool& busy);

  // IInstallationList
  int RowCount() const override;
  std::string RowFolder(int row) const override;
  int AddRow(const std::string& licence, const std::string& folder) override;
  void AppendSubItem(int row, const std::string& text) override;
  int SelectedRow() const override;
  void SelectRow(int row) override;  // -1 clears the selection

  // ISearchHost
  void ShowPopup(const std::string& message, const std::string& title) override;
  void HidePopup() override;
  void ProcessMessages() override;
  bool Busy() const override { return FBusy; }
  void SetBusy(bool busy) override { FBusy = busy; }

  // Texts of a row as the pages read them back: column 0 is the caption, column k + 1 is
  // sub-item k. Empty for a row or column that does not exist.
  QString RowText(int row, int column) const;

 private:
  QTreeWidgetItem* Row(int row) const;

  QTreeWidget* FList;
  IWizardHost& FHost;
  bool& FBusy;
};

}  // namespace drak::ui
