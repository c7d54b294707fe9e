// TApplication: event delivery that reports an escaped error instead of ending the program.
#include "ui/Application.h"

#include <QLibraryInfo>
#include <QTranslator>
#include <exception>

#include "ui/Dialogs.h"

namespace drak::ui {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  InstallQtDutchTranslation();
}

QTranslator* InstallQtDutchTranslation() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  // The copy inside the program first, then Qt's own folder (a build without the copy).
  for (const QString& folder : {QStringLiteral(":/drak/translations"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
    if (!translator->load(QStringLiteral("qtbase_nl"), folder)) continue;
    if (QCoreApplication::installTranslator(translator)) return translator;
    break;
  }
  delete translator;
  return nullptr;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  return DeliverGuarded([&] { return QApplication::notify(receiver, event); });
}

bool DeliverGuarded(const std::function<bool()>& deliver) {
  try {
    return deliver();
  } catch (...) {
    ShowException(std::current_exception());
  }
  return false;
}

}  // namespace drak::ui
