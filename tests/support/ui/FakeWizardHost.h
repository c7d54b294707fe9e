// A main window as small as the pages need: it records what they ask of it, pumps the event
// loop when asked to, and its ExecuteNext moves on (asks LeavePage) only when the page's
// CanNext allows it.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/wizard/Base.h"

namespace drak::test {

class TFakeWizardHost : public ui::IWizardHost {
 public:
  void ShowProgress() override {
    progressVisible = true;
    ++progressShows;
  }
  void HideProgress() override { progressVisible = false; }
  void SetProgressRange(double min, double max) override {
    progressMin = min;
    progressMax = max;
  }
  void SetProgressPosition(double value) override {
    progressPosition = value;
    if (onProgress) onProgress();
  }
  void ShowPopup(const QString& message, const QString& title) override {
    events.push_back("ShowPopup " + title.toStdString() + " | " + message.toStdString());
    popups.emplace_back(message, title);
    popupVisible = true;
  }
  void HidePopup() override {
    events.push_back("HidePopup");
    ++hidePopups;
    popupVisible = false;
  }
  void ExecuteNext() override {
    ++executeNextCalls;
    if (page && page->CanNext()) {
      page->LeavePage();
      ++movedNext;
    }
  }
  void ProcessMessages() override {
    ++pumps;
    if (onPump) onPump();
    QCoreApplication::processEvents();
  }
  void ProcessMessagesWhileMeasuring() override { ProcessMessages(); }
  bool LeavingBackward() const override { return backward; }

  // The page that ExecuteNext asks; none: ExecuteNext only counts.
  ui::TfrmWizardBase* page = nullptr;
  bool backward = false;  // what LeavePage is told about the move

  // "ShowPopup <title> | <message>" and "HidePopup", in the order they were asked.
  std::vector<std::string> events;
  std::vector<std::pair<QString, QString>> popups;  // message, title
  int hidePopups = 0;
  bool popupVisible = false;
  bool progressVisible = false;
  int progressShows = 0;
  double progressMin = -1, progressMax = -1, progressPosition = -1;
  int pumps = 0;
  int executeNextCalls = 0;
  int movedNext = 0;
  std::function<void()> onProgress;
  std::function<void()> onPump;
};

}  // namespace drak::test
