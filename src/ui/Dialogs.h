// Every question box, message box and folder dialog of the wizard goes through here, so tests
// can answer them.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <optional>

namespace drak::ui {

enum class TMsgIcon { Question, Warning, Error, Information };

struct DialogSeam {
  // Answers a Yes/No question; true for Yes.
  std::function<bool(const QString& text, const QString& caption, TMsgIcon icon)> askYesNo;
  // Shows a message with an OK button.
  std::function<void(const QString& text, const QString& caption, TMsgIcon icon)> showMessage;
  // Picks a folder; nullopt when the user cancels.
  std::function<std::optional<QString>(const QString& title, const QString& startFolder)>
      browseFolder;
};

// Installs answers for tests; members left empty use the real dialogs. Returns the old seam.
DialogSeam SetDialogSeam(DialogSeam seam);

// A message box without owner window, Yes and No, No as the default button.
bool AskYesNo(const QString& text, const QString& caption, TMsgIcon icon);
void ShowMessage(const QString& text, const QString& caption, TMsgIcon icon);
std::optional<QString> BrowseForFolder(const QString& title, const QString& startFolder);

// The application's default error report: the error's message in a message box; EAbort silent.
void ShowException(const std::exception& e);
// The same for a caught error of any kind; one that is no std::exception is reported as an
// unknown error.
void ShowException(const std::exception_ptr& error);

}  // namespace drak::ui
