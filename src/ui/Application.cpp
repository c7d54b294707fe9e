// TApplication: event delivery that reports an escaped error instead of ending the program.
#include "ui/Application.h"

#include <QLibraryInfo>
#include <QTranslator>
#include <exception>
#include <stdexcept>

#include "ui/Dialogs.h"

namespace drak::ui {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  InstallQtDutchTranslation();
}

QTranslator* InstallQtDutchTranslation() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QStringLiteral("qtbase_nl"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(translator))
    return translator;
  delete translator;
  return nullptr;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  return DeliverGuarded([&] { return QApplication::notify(receiver, event); });
}

bool DeliverGuarded(const std::function<bool()>& deliver) {
  try {
    return deliver();
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowException(std::runtime_error("Er is een onbekende fout opgetreden."));
  }
  return false;
}

}  // namespace drak::ui
