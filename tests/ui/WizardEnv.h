// What the main-window tests share: a private environment per test, an answered question box,
// test pages with settable answers, and ways to let the event loop run.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "support/TempDir.h"
#include "ui/Dialogs.h"
#include "ui/wizard/Base.h"

namespace drak::test {

// Points HOME, the configuration folder, the Wine prefix, the ODBC folder and the temporary
// folder into a fresh folder, so no real installation or setting is found; puts them back after.
class PrivateEnvironment {
 public:
  PrivateEnvironment() {
    for (const char* name : kNames) {
      const char* old = std::getenv(name);
      FOld.emplace_back(old ? std::optional<std::string>(old) : std::nullopt);
      const std::string dir = FDir / name;
      std::filesystem::create_directories(dir);
      setenv(name, dir.c_str(), 1);
    }
  }
  ~PrivateEnvironment() {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (FOld[i])
        setenv(kNames[i], FOld[i]->c_str(), 1);
      else
        unsetenv(kNames[i]);
    }
  }
  const TempDir& Dir() const { return FDir; }

 private:
  static constexpr const char* kNames[] = {"HOME", "XDG_CONFIG_HOME", "WINEPREFIX", "ODBCSYSINI",
                                           "TMPDIR"};
  TempDir FDir;
  std::vector<std::optional<std::string>> FOld;
};

// Answers every question box with a set answer and records what was asked and shown.
class AnsweredDialogs {
 public:
  AnsweredDialogs() {
    ui::DialogSeam seam;
    seam.askYesNo = [this](const QString& text, const QString& caption, ui::TMsgIcon icon) {
      Questions.push_back(text);
      Captions.push_back(caption);
      Icons.push_back(icon);
      return Answer;
    };
    seam.showMessage = [this](const QString& text, const QString&, ui::TMsgIcon) {
      Messages.push_back(text);
    };
    seam.browseFolder = [](const QString&, const QString&) { return std::optional<QString>(); };
    FOld = ui::SetDialogSeam(seam);
  }
  ~AnsweredDialogs() { ui::SetDialogSeam(FOld); }

  bool Answer = false;
  std::vector<QString> Questions;
  std::vector<QString> Captions;
  std::vector<ui::TMsgIcon> Icons;
  std::vector<QString> Messages;

 private:
  ui::DialogSeam FOld;
};

// Runs the event loop until the application is about to wait for new events, that is until it
// goes idle (the main window's idle update runs first: it connected earlier).
inline void RunUntilIdle() {
  QEventLoop loop;
  auto* dispatcher = QAbstractEventDispatcher::instance();
  const auto c = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop,
                                  [&loop] { loop.quit(); });
  loop.exec();
  QObject::disconnect(c);
}

// Posts a call; Ran() tells whether the message queue has been pumped since.
class PumpProbe {
 public:
  void Arm() {
    FRan = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { FRan = true; }, Qt::QueuedConnection);
  }
  bool Ran() const { return FRan; }

 private:
  bool FRan = false;
};

// A page whose answers a test sets, and which writes what is asked of it into a shared log.
class TTestPage : public ui::TfrmWizardBase {
 public:
  TTestPage(ui::IWizardHost& host, const QString& caption, std::vector<std::string>& log,
            QWidget* parent)
      : TfrmWizardBase(host, caption, parent), FLog(log) {}

  bool Previous = true, Next = true, Close = true, Skip = false;
  enum class Throw { None, Error, Abort } LeaveThrows = Throw::None;

 protected:
  bool DoCanPrevious() override { return Previous; }
  bool DoCanNext() override { return Next; }
  bool DoCanClose() override { return Close; }
  bool DoSkipPage() override {
    Note("Skip");
    return Skip;
  }
  void DoInitPage() override { Note(Globals ? "Init" : "Init without store"); }
  void DoEnterPage() override { Note("Enter"); }
  void DoLeavePage() override {
    Note("Leave");
    if (LeaveThrows == Throw::Error) throw std::runtime_error("Kan de pagina niet verlaten");
    if (LeaveThrows == Throw::Abort) throw EAbort();
  }

 private:
  void Note(const char* what) { FLog.push_back(Caption().toStdString() + "." + what); }
  std::vector<std::string>& FLog;
};

}  // namespace drak::test
