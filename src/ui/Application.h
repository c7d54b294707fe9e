// TApplication: the application object of the wizard. What an event handler lets escape ends
// in the application's default error report instead of unwinding out of the event loop.
#pragma once

#include <QApplication>
#include <functional>

class QTranslator;

namespace drak::ui {

class TApplication : public QApplication {
  Q_OBJECT
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Installs Qt's own Dutch texts (standard buttons, the folder dialog): the copy inside the
// program (":/drak/translations"), else the one in Qt's translations folder. Returns the
// installed translator, owned by the application, or nullptr when there is neither.
QTranslator* InstallQtDutchTranslation();

// Runs deliver(); an exception it lets escape is shown by ShowException (EAbort silently), and
// the event then counts as not handled.
bool DeliverGuarded(const std::function<bool()>& deliver);

}  // namespace drak::ui
